/*
 * Lets the user pick the program's language: a picked name is turned into a file found on disk or
 * downloaded, the host loads that file, and then the name becomes current and is stored in the
 * settings. A file that fails to load ends the pick before either of these last steps. While the
 * dialog is shown with English current, the host's English template lies in the program folder;
 * hiding the dialog removes it. Apart from the dialog, a counter of starts decides when to offer
 * the localization page.
 */
#include "lang/UnitLanguage.h"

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

const char* const PleaseWaitText = "请稍候...";
const char* const DownloadedText = "下载成功";
const char* const DownloadFailedText = "无法下载语言文件";
const char* const CheckConnectionText =
    "请确认您已连接到互联网。如果错误仍然存在，您需要稍后再试。";
const char* const NoticeText =
    "Mivelo 有多种可用的语言文件 (Hungarian, Japanese, Polish, German, French, Italian, Russian, "
    "Spanish, Czech, Chinese, Bulgarian, Swedish...)";
const char* const NoticeQuestion = "您想要获取更多信息吗？";
const char* const LocalizationPage = "MiveloLocalization.html";
constexpr int EnglishLanguageId = 9;
constexpr int NoticeStart = 5; // starts counted before this one

// The error_code form makes a path that cannot be examined count as absent instead of throwing; a
// folder of that name counts as absent too.
bool FileExists(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

bool SameLetters(const std::string& a, const std::string& b) {
    return QString::compare(ToQString(a), ToQString(b), Qt::CaseInsensitive) == 0;
}

} // namespace

// The result ends in a slash whatever is stored, an empty value becoming "/". ShowLanguageNotice
// can thus append a page name directly, and LanguageFileAddress can drop the last character
// without a check.
std::string WebSiteBase(TSettingsStore& registry) {
    std::string base =
        registry.ReadString(SettingsSection, RegistryValue::WebSiteBase, DefaultWebSiteBase);
    if (base.empty() || base.back() != '/') base += '/';
    return base;
}

TFormLanguage::TFormLanguage(TLanguageHost& host, TSettingsStore& registry, TDownloader& downloader,
                             QWidget* parent)
    : QDialog(parent), host_(host), registry_(registry), downloader_(downloader) {
    setObjectName(QStringLiteral("FormLanguage"));
    setWindowTitle(QStringLiteral("Mivelo"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    LabelLanguage = new QLabel(QString::fromUtf8("请选择您的语言:"), this);
    LabelLanguage->setObjectName(QStringLiteral("LabelLanguage"));
    ComboBoxLanguage = new QComboBox(this);
    ComboBoxLanguage->setObjectName(QStringLiteral("ComboBoxLanguage"));
    ComboBoxLanguage->setMaxVisibleItems(20);
    // Items keep the order of LanguageNames, so the box's index is also the index into that array.
    // FormActivate and ComboBoxLanguageChange depend on this; a sorted box would load the wrong
    // language.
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

// For "Polish.Mivelo.ini" the result is the base, then "/ini/Polish.Mivelo.ini".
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

// A template that cannot be written is reported, but the current language is still selected
// afterwards.
void TFormLanguage::FormActivate() {
    const std::string current = host_.CurrentLanguage();
    try {
        if (current == TemplateLanguage) host_.WriteEnglishTemplate();
    } catch (const std::exception& e) {
        ShowErrorBox(e.what());
    }
    // A current language that is not in the list leaves -1, which shows the box without a
    // selection.
    int selected = -1;
    for (int i = 0; i < LanguageCount; ++i)
        if (SameLetters(LanguageNames[i], current)) selected = i;
    ComboBoxLanguage->setCurrentIndex(selected);
    StatusBar->clearMessage();
}

// Asks the host again when hiding, so the language in use then decides, not the one the dialog was
// opened with.
void TFormLanguage::FormDeactivate() {
    if (host_.CurrentLanguage() != TemplateLanguage) return;
    const std::string path = EnglishTemplatePath(programFolder_);
    std::error_code error;
    // remove returns false without an error when there was no file, so a missing template is no
    // failure and shows no box.
    if (!std::filesystem::remove(path, error) && error)
        ShowErrorBox(path + " - " + error.message());
}

// The content is checked before anything is written, so a web page sent in place of the file is
// not stored as a language. False covers a failed download, foreign content and a failed write
// alike.
bool TFormLanguage::DownloadLanguageFile(const std::string& address, const std::string& path) {
    QByteArray body;
    QString reason;
    if (!downloader_.Download(ToQString(address), MaxLanguageFileBytes, body, reason) ||
        !LooksLikeLanguageFile(std::string_view(body.constData(), size_t(body.size()))))
        return false;
    // Written whole or not at all: a failed write leaves no file behind.
    QSaveFile file(ToQString(path));
    if (!file.open(QIODevice::WriteOnly) || file.write(body) != body.size()) return false;
    // The data reaches path with this call; returning earlier drops the temporary file and leaves
    // path as it was.
    return file.commit();
}

void TFormLanguage::ComboBoxLanguageChange() {
    const int item = ComboBoxLanguage->currentIndex();
    if (item < 0 || item >= LanguageCount) return;
    const std::string name = LanguageNames[item];
    const std::string file = name + LanguageExtension;
    // The program folder's file wins over the installed one, and it is also where a download is
    // stored, so the next pick of the same language finds it there.
    std::string path = programFolder_ + file;
    const std::string address = LanguageFileAddress(file);
    if (FileExists(path)) {
        StatusBar->clearMessage();
    } else if (!installedFolder_.empty() && FileExists(installedFolder_ + file)) {
        // Shipped with the program: no download.
        path = installedFolder_ + file;
        StatusBar->clearMessage();
    } else {
        StatusBar->showMessage(QString::fromUtf8(PleaseWaitText));
        // No second pick while this one runs.
        ComboBoxLanguage->setEnabled(false);
        bool downloaded = false;
        {
            // The inner block ends the busy cursor's life with the download, before an error box
            // can open.
            TBusyCursor busy;
            downloaded = DownloadLanguageFile(address, path);
        }
        ComboBoxLanguage->setEnabled(true);
        if (downloaded) {
            StatusBar->showMessage(QString::fromUtf8(DownloadedText));
        } else {
            StatusBar->clearMessage();
            ShowErrorBox(std::string(DownloadFailedText) + "\n" + address + "\n\n" +
                         CheckConnectionText);
        }
    }
    try {
        host_.LoadLanguageFile(path);
    } catch (const std::exception& e) {
        ShowErrorBox(e.what());
        return;
    }
    host_.SetCurrentLanguage(name);
    // The language is already in use here, so a failed write is reported and nothing is rolled
    // back.
    try {
        registry_.WriteString(SettingsSection, RegistryValue::Language, name);
    } catch (const std::exception& e) {
        ShowErrorBox(e.what());
    }
}

// The counter goes up at each call, before the language is looked at, so the question comes at one
// call only: the first reads 0 and stores 1, the sixth reads 5, stores 6 and asks. True means that
// the question was put, whatever the answer.
bool ShowLanguageNotice(TSettingsStore& registry, int systemLanguageId,
                        const std::function<bool(const std::string&)>& askYesNo,
                        const std::function<void(const std::string&)>& openUrl) {
    const int starts =
        registry.ReadInteger(SettingsSection, RegistryValue::LocaleMessageCounter, 0);
    registry.WriteInteger(SettingsSection, RegistryValue::LocaleMessageCounter, starts + 1);
    if (starts != NoticeStart || systemLanguageId == EnglishLanguageId) return false;
    if (askYesNo(std::string(NoticeText) + "\n\n" + NoticeQuestion))
        openUrl(WebSiteBase(registry) + LocalizationPage);
    return true;
}

} // namespace mivelo
