/*
 * Lets the user pick a language and applies its file through the host, and holds the start-up
 * notice that points to the localization page. A pick looks for the file in the program folder,
 * then in the installed folder, and last downloads it into the program folder; then the host loads
 * it and the name is made current and stored. While the template language is current, showing the
 * dialog writes the English template and hiding it deletes that file. Paths are made by joining
 * strings, so the folders must be set before a pick.
 */
#include "dialogs/LanguageDialog.h"

#include <filesystem>
#include <system_error>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QSaveFile>
#include <QStatusBar>
#include <QVBoxLayout>

#include "base/Errors.h"
#include "lang/LanguageFile.h"
#include "platform/BusyCursor.h"
#include "platform/Download.h"
#include "platform/QtText.h"
#include "settings/SettingsModel.h"
#include "settings/SettingsStore.h"

namespace mivelo {

namespace {

const char* const LocalizationPage = "MiveloLocalization.html";
constexpr int NoticeStart = 5; // starts counted before this one

// The error_code overload does not throw: a path that cannot be examined counts as absent, and so
// does a directory.
bool FileExists(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

bool SameLetters(const std::string& a, const std::string& b) {
    return QString::compare(ToQString(a), ToQString(b), Qt::CaseInsensitive) == 0;
}

} // namespace

// The result ends in a slash even if the stored value has none, which LanguageFileAddress relies
// on when it cuts that slash off. The empty test comes first because back() needs a character.
std::string WebSiteBase(TSettingsStore& registry) {
    std::string base =
        registry.ReadString(SettingsSection, RegistryValue::WebSiteBase, DefaultWebSiteBase);
    if (base.empty() || base.back() != '/') base += '/';
    return base;
}

// host, registry and downloader are kept as references and must outlive the dialog.
TFormLanguage::TFormLanguage(TLanguageHost& host, TSettingsStore& registry, TDownloader& downloader,
                             QWidget* parent)
    : QDialog(parent), host_(host), registry_(registry), downloader_(downloader) {
    setObjectName(QStringLiteral("FormLanguage"));
    setWindowTitle(QStringLiteral("Mivelo"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    LabelLanguage = new QLabel(ToQString(host_.Messages().Get(TText::LanguagePrompt)), this);
    LabelLanguage->setObjectName(QStringLiteral("LabelLanguage"));
    ComboBoxLanguage = new QComboBox(this);
    ComboBoxLanguage->setObjectName(QStringLiteral("ComboBoxLanguage"));
    ComboBoxLanguage->setMaxVisibleItems(20);
    // The items follow LanguageNames, so an item's index is also its index in that array;
    // FormActivate and ComboBoxLanguageChange depend on it.
    for (const char* name : LanguageNames) ComboBoxLanguage->addItem(QString::fromLatin1(name));
    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setSizeGripEnabled(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 0);
    layout->addWidget(LabelLanguage);
    layout->addWidget(ComboBoxLanguage);
    layout->addStretch(1);
    layout->addWidget(StatusBar);
    setMinimumSize(ClientWidth, ClientHeight);
    // Wide enough for the status texts and the longest name.
    resize(sizeHint().expandedTo(QSize(ClientWidth + 40, ClientHeight)));

    // Only a pick of the user's; setting the item from the current language
    // is no pick.
    connect(ComboBoxLanguage, &QComboBox::activated, this, [this] { ComboBoxLanguageChange(); });
    ShowErrorBox = [this](const std::string& text) {
        QMessageBox::critical(this, QStringLiteral("Mivelo"), ToQString(text));
    };
}

std::string TFormLanguage::LanguageFileAddress(const std::string& fileName) const {
    std::string base = WebSiteBase(registry_);
    base.pop_back(); // its trailing slash; the path brings its own
    return base + "/ini/" + fileName;
}

void TFormLanguage::showEvent(QShowEvent* event) {
    FormActivate();
    QDialog::showEvent(event);
}

void TFormLanguage::hideEvent(QHideEvent* event) {
    FormDeactivate();
    QDialog::hideEvent(event);
}

// Brings the dialog up to date before it appears. A template that cannot be written is reported,
// and the dialog opens all the same.
void TFormLanguage::FormActivate() {
    const std::string current = host_.CurrentLanguage();
    // The dialog speaks the language applied, which may have changed since.
    LabelLanguage->setText(ToQString(host_.Messages().Get(TText::LanguagePrompt)));
    try {
        if (current == TemplateLanguage) host_.WriteEnglishTemplate();
    } catch (const std::exception& e) {
        ShowErrorBox(UserText(e, host_.Messages()));
    }
    // -1 stays when the current language is not in the list, and the combo box then shows no item.
    int selected = -1;
    for (int i = 0; i < LanguageCount; ++i)
        if (SameLetters(LanguageNames[i], current)) selected = i;
    ComboBoxLanguage->setCurrentIndex(selected);
    StatusBar->clearMessage();
}

void TFormLanguage::FormDeactivate() {
    if (host_.CurrentLanguage() != TemplateLanguage) return;
    const std::string path = EnglishTemplatePath(programFolder_);
    std::error_code error;
    // remove returns false without an error when the file does not exist, so a missing template is
    // passed over and only a real failure is reported.
    if (!std::filesystem::remove(path, error) && error)
        ShowErrorBox(host_.Messages().Format(TText::PathFailed, {path, error.message()}));
}

// The contents are checked before the file is opened, so an answer that does not look like a
// language file never touches path.
bool TFormLanguage::DownloadLanguageFile(const std::string& address, const std::string& path) {
    QByteArray body;
    QString reason;
    if (!downloader_.Download(ToQString(address), MaxLanguageFileBytes, body, reason) ||
        !LooksLikeLanguageFile(std::string_view(body.constData(), size_t(body.size()))))
        return false;
    // Written whole or not at all: a failed write leaves no file behind.
    QSaveFile file(ToQString(path));
    // A short write counts as failure too. Without commit, QSaveFile drops its temporary file and
    // leaves path as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(body) != body.size()) return false;
    return file.commit();
}

// The current language changes only after LoadLanguageFile has returned; a pick that fails to load
// leaves the old name current and stored.
void TFormLanguage::ComboBoxLanguageChange() {
    const int item = ComboBoxLanguage->currentIndex();
    // currentIndex is -1 with nothing selected, which must not index LanguageNames.
    if (item < 0 || item >= LanguageCount) return;
    const std::string name = LanguageNames[item];
    const std::string file = name + LanguageExtension;
    std::string path = programFolder_ + file;
    const std::string address = LanguageFileAddress(file);
    if (FileExists(path)) {
        StatusBar->clearMessage();
    } else if (!installedFolder_.empty() && FileExists(installedFolder_ + file)) {
        // Shipped with the program: no download.
        path = installedFolder_ + file;
        StatusBar->clearMessage();
    } else {
        StatusBar->showMessage(
            QString::fromStdString(host_.Messages().Get(TText::LanguagePleaseWait)));
        // No second pick while this one runs.
        ComboBoxLanguage->setEnabled(false);
        bool downloaded = false;
        {
            TBusyCursor busy;
            downloaded = DownloadLanguageFile(address, path);
        }
        ComboBoxLanguage->setEnabled(true);
        if (downloaded) {
            StatusBar->showMessage(
                QString::fromStdString(host_.Messages().Get(TText::LanguageDownloaded)));
        } else {
            // After a failed download the load below is still tried; the missing file makes it
            // raise, which ends the pick there.
            StatusBar->clearMessage();
            const TMessageTable& messages = host_.Messages();
            std::string text = messages.Get(TText::LanguageDownloadFailed);
            (((text += '\n') += address) += "\n\n") += messages.Get(TText::LanguageCheckConnection);
            ShowErrorBox(text);
        }
    }
    try {
        host_.LoadLanguageFile(path);
    } catch (const std::exception& e) {
        ShowErrorBox(UserText(e, host_.Messages()));
        return;
    }
    host_.SetCurrentLanguage(name);
    LabelLanguage->setText(ToQString(host_.Messages().Get(TText::LanguagePrompt)));
    try {
        // A failed store is reported, but the language stays applied for this run.
        registry_.WriteString(SettingsSection, RegistryValue::Language, name);
    } catch (const std::exception& e) {
        ShowErrorBox(UserText(e, host_.Messages()));
    }
}

// Looks the identifier up in the table: 7 gives German, 26 gives Croatian and Serbian, and an
// identifier without an entry gives an empty vector.
std::vector<std::string> LanguagesOfSystem(int systemLanguageId) {
    // Primary language identifiers of the Windows locale model; Croatian and
    // Serbian share one, as do both written forms of Chinese.
    static const struct {
        int Id;
        // An entry with one name leaves the second pointer null, which the loop below skips.
        const char* Names[2];
    } table[] = {
        {2, {"Bulgarian"}},  {ChineseLanguageId, {"Chinese_Simplified", "Chinese_Traditional"}},
        {5, {"Czech"}},      {6, {"Danish"}},
        {7, {"German"}},     {EnglishLanguageId, {"English"}},
        {10, {"Spanish"}},   {12, {"French"}},
        {13, {"Hebrew"}},    {14, {"Magyar"}},
        {16, {"Italian"}},   {17, {"Japanese"}},
        {18, {"Korean"}},    {19, {"Nederlands"}},
        {21, {"Polish"}},    {22, {"Portuguese"}},
        {25, {"Russian"}},   {26, {"Croatian", "Serbian"}},
        {29, {"Swedish"}},   {31, {"Turkce"}},
        {34, {"Ukrainian"}}, {47, {"Macedonian"}},
    };
    std::vector<std::string> names;
    for (const auto& entry : table)
        if (entry.Id == systemLanguageId)
            for (const char* name : entry.Names)
                if (name) names.emplace_back(name);
    return names;
}

// One installed file is enough: for 4 either written form of Chinese will do. An unknown
// identifier or an empty folder gives false.
bool ShippedLanguageMatches(int systemLanguageId, const std::string& installedFolder) {
    if (installedFolder.empty()) return false;
    for (const std::string& name : LanguagesOfSystem(systemLanguageId))
        if (FileExists(installedFolder + name + LanguageExtension)) return true;
    return false;
}

bool ShowLanguageNotice(TSettingsStore& registry, const TMessageTable& messages,
                        int systemLanguageId, const std::string& installedFolder,
                        const std::function<bool(const std::string&)>& askYesNo,
                        const std::function<void(const std::string&)>& openUrl,
                        const std::function<void(const std::string&)>& reportFailure) {
    // The count is raised before the decision. The first start reads 0 and stores 1, the sixth
    // reads 5 and matches NoticeStart, the seventh reads 6; the test is for equality, so higher
    // counts do not match.
    const int starts =
        registry.ReadInteger(SettingsSection, RegistryValue::LocaleMessageCounter, 0);
    try {
        registry.WriteInteger(SettingsSection, RegistryValue::LocaleMessageCounter, starts + 1);
    } catch (const std::exception& e) {
        // The start goes on; the count simply stays.
        if (reportFailure) reportFailure(UserText(e, messages));
    }
    // A user whose language is shipped already reads it.
    if (starts != NoticeStart || ShippedLanguageMatches(systemLanguageId, installedFolder))
        return false;
    // askYesNo and openUrl are called without a test and must be set, unlike reportFailure. An
    // answer of No also counts as shown.
    if (askYesNo(messages.Get(TText::LanguageNotice) + "\n\n" +
                 messages.Get(TText::LanguageNoticeQuestion)))
        openUrl(WebSiteBase(registry) + LocalizationPage);
    return true;
}

} // namespace mivelo
