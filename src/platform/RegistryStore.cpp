#include "platform/RegistryStore.h"

#include <cstdint>

#include <QSettings>

#include "base/Caller.h"
#include "platform/QtText.h"

namespace mivelo {

namespace {

std::string ValueName(const std::string& section, const std::string& name) {
    return section + "\\" + name;
}

} // namespace

TRegistryStore::TRegistryStore() = default;

TRegistryStore::~TRegistryStore() = default;

QSettings& TRegistryStore::Section(const std::string& section) {
    auto& settings = sections_[section];
    if (!settings) {
#ifdef Q_OS_WIN
        settings = std::make_unique<QSettings>(QStringLiteral("HKEY_CURRENT_USER\\Software\\") +
                                                   ToQString(section),
                                               QSettings::NativeFormat);
#else
        // The section is the organisation: its values are the file's top level.
        settings = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                               ToQString(section), QString());
#endif
        if (settings->status() != QSettings::NoError)
            readFailures_.push_back(settings->fileName().toStdString());
    }
    return *settings;
}

int TRegistryStore::ReadInteger(const std::string& section, const std::string& name, int def) {
    const QVariant value = Section(section).value(ToQString(name));
    if (!value.isValid()) return def;
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        // A DWORD holds the 32 bits of the number, whatever its sign.
        return static_cast<int32_t>(static_cast<uint32_t>(value.toLongLong()));
    case QMetaType::QString: {
        int parsed = 0;
        return ParseDecimal(value.toString().toStdString(), parsed) ? parsed : def;
    }
    // A value of another kind (a list, binary data) was not written by this
    // program: it is ignored, as an absent one is.
    default: return def;
    }
}

std::string TRegistryStore::ReadString(const std::string& section, const std::string& name,
                                       const std::string& def) {
    const QVariant value = Section(section).value(ToQString(name));
    if (!value.isValid()) return def;
    switch (value.typeId()) {
    case QMetaType::QString:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: return value.toString().toStdString();
    default: return def;
    }
}

void TRegistryStore::WriteInteger(const std::string& section, const std::string& name, int value) {
    QSettings& settings = Section(section);
    settings.setValue(ToQString(name), value);
    Flush(settings, section, name);
}

void TRegistryStore::WriteString(const std::string& section, const std::string& name,
                                 const std::string& value) {
    QSettings& settings = Section(section);
    settings.setValue(ToQString(name), ToQString(value));
    Flush(settings, section, name);
}

// Written at once, so that a failure is reported by the write that caused it
// and not lost at exit.
void TRegistryStore::Flush(QSettings& settings, const std::string& section,
                           const std::string& name) {
    settings.sync();
    if (settings.status() != QSettings::NoError)
        throw TUserError(TText::SettingNotSaved, {ValueName(section, name)});
}

} // namespace mivelo
