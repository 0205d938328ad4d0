// Opening fixture files for the widget tests, and saving screenshots.
#pragma once

#include <string>

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QTabBar>
#include <QTabWidget>
#include <QWidget>

#include "base/Caller.h"
#include "base/Errors.h"
#include "base/MessageTable.h"
#include "controls/TextFit.h"
#include "session/FileInfo.h"
#include "session/OpenFile.h"
#include "settings/SettingsStore.h"

namespace mivelo::test {

// A store that cannot be written, as a registry without the rights (its
// file a folder, or another user's); reading it gives the defaults.
class TReadOnlyStore : public TSettingsStore {
public:
    int ReadInteger(const std::string&, const std::string&, int def) override { return def; }
    std::string ReadString(const std::string&, const std::string&,
                           const std::string& def) override {
        return def;
    }
    void WriteInteger(const std::string&, const std::string& name, int) override {
        throw TUserError("cannot write " + name);
    }
    void WriteString(const std::string&, const std::string& name, const std::string&) override {
        throw TUserError("cannot write " + name);
    }
};

inline std::string FixturePath(const std::string& name) {
    return std::string(MIVELO_TEST_DATA) + "/" + name;
}

inline TFileModel OpenFixture(const std::string& name) {
    return OpenFile(FixturePath(name), TAnalysisOptions{}, QuietCaller());
}

inline TFileInfo InfoOf(const TFileModel& model, int tagsEnabled = 1) {
    static const TMessageTable messages;
    return BuildFileInfo(model, messages, YesNoFrom(messages), tagsEnabled);
}

// Returns false when the file could not be written.
inline bool SaveScreenshot(QWidget& widget, const QString& name) {
    return widget.grab().save(QStringLiteral(MIVELO_SCREENSHOTS "/") + name + ".png");
}

// The visible labels, buttons, group titles and tab bars of a window whose
// text needs more room than they have; empty when every text is whole.
// Only the designed controls with translatable texts count: they are the
// ones a language file changes.
inline QStringList ClippedTexts(QWidget& window) {
    QStringList clipped;
    for (QWidget* w : window.findChildren<QWidget*>()) {
        const QVariant tag = w->property("tag");
        if (!w->isVisibleTo(&window) || w->objectName().isEmpty() || !tag.isValid() ||
            (tag.toInt() < 8 && tag.toInt() % 2 != 0))
            continue;
        const QString name = w->objectName();
        bool fits = true;
        if (auto* label = qobject_cast<QLabel*>(w)) {
            if (label->text().isEmpty() || !label->pixmap().isNull()) continue;
            fits = label->wordWrap() ? label->heightForWidth(label->width()) <= label->height()
                                     : label->sizeHint().width() <= label->width();
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            if (button->text().isEmpty() || qobject_cast<QTabBar*>(w->parentWidget())) continue;
            fits = button->sizeHint().width() <= button->width();
        } else if (qobject_cast<QGroupBox*>(w)) {
            // Where the style draws the title, which it cuts at the frame.
            fits = TextFits(w);
        } else if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
            fits = tabs->tabBar()->sizeHint().width() <= tabs->width();
        }
        if (!fits) clipped << name;
    }
    return clipped;
}

} // namespace mivelo::test
