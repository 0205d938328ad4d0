#include "main/Localization.h"

#include <filesystem>
#include <system_error>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolTip>

#include "controls/ControlTag.h"
#include "controls/FormTexts.h"
#include "controls/UnitAbout.h"
#include "controls/UnitAdvancedInfo.h"
#include "controls/UrlLabel.h"
#include "main/MainCommands.h"
#include "main/UnitMain.h"
#include "platform/QtText.h"
#include "settings/IniFile.h"
#include "settings/SettingsModel.h"
#include "settings/SettingsStore.h"
#include "settings/UnitOptions.h"

namespace mivelo {

namespace {

constexpr const char* OpenDialogTitleKey = "OpenDialogTitle";
constexpr const char* SaveDialogTitleKey = "SaveDialogTitle";
constexpr const char* OpenDialogFilterKey = "OpenDialogFilter";
constexpr const char* SaveDialogFilterKey = "SaveDialogFilterM";
// More lines than the memo shows: re-flowed into paragraphs.
constexpr int MemoVisibleLines = 9;

std::string WithSeparator(std::string folder) {
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
    return folder;
}

// The file dialogs' four texts, which live in the main window's section.
struct TDialogText {
    const char* Key;
    QString TMainCommands::*Text;
};
const TDialogText DialogTexts[] = {
    {OpenDialogTitleKey, &TMainCommands::OpenDialogTitle},
    {SaveDialogTitleKey, &TMainCommands::SaveDialogTitle},
    {OpenDialogFilterKey, &TMainCommands::OpenDialogFilter},
    {SaveDialogFilterKey, &TMainCommands::SaveDialogFilter},
};

// The field right of a caption in the same row, the nearest one.
QWidget* FieldAfter(const QLabel* caption) {
    QWidget* nearest = nullptr;
    for (QWidget* w : caption->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (w == caption || w->y() != caption->y() || w->x() < caption->x() + caption->width() - 1)
            continue;
        if (!nearest || w->x() < nearest->x()) nearest = w;
    }
    return nearest;
}

// A translated caption in a placed row that needs more room takes it from
// the field after it, as long as the field keeps a usable width.
void FitCaptions(QWidget* container) {
    constexpr int MinFieldWidth = 24;
    for (QLabel* caption : container->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        const int need = caption->sizeHint().width() - caption->width();
        if (need <= 0 || !IsTranslatableTag(TagOf(caption))) continue;
        QWidget* field = FieldAfter(caption);
        if (!field || field->width() - need < MinFieldWidth) continue;
        caption->resize(caption->width() + need, caption->height());
        field->setGeometry(field->x() + need, field->y(), field->width() - need, field->height());
    }
}

} // namespace

std::string InstalledLanguageFolder() {
    return ToUtf8(QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                  QStringLiteral("/../share/mivelo/lang")) +
                  '/');
}

void ShowLanguageButton(TFormOptions& options, TFormLanguage& language) {
    QObject::connect(options.ButtonLanguage, &QPushButton::clicked, &language, &QDialog::exec);
    options.ButtonLanguage->show();
    options.FitToContents();
}

void PlaceAfter(const QWidget* a, QWidget* b) {
    b->move(a->x() + a->width() + 4, b->y());
}

TLanguageTexts::TLanguageTexts(const TForms& forms, TSettingsStore& registry)
    : forms_(forms), registry_(registry) {}

void TLanguageTexts::SetProgramFolder(const std::string& folder) {
    programFolder_ = WithSeparator(folder);
}

void TLanguageTexts::SetInstalledFolder(const std::string& folder) {
    installedFolder_ = folder.empty() ? folder : WithSeparator(folder);
}

int TLanguageTexts::MenuBarHeight() const {
    const QMenuBar* bar = forms_.Main->menuBar();
    return bar->actions().isEmpty() ? 0 : bar->sizeHint().height();
}

void TLanguageTexts::LoadLanguageFile(const std::string& path) {
    TIniFile file = OpenLanguageFile(path);
    const int h0 = MenuBarHeight();
    TFormAbout& about = *forms_.About;
    // Without a bar a long translated text would hide its end: the bar comes
    // when the text needs it, and stays after a re-flow.
    about.MemoDescription->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    font_ = ReadLanguageFont(file, FontOf(forms_.Main));
    QFont hintFont = QToolTip::font();
    hintFont.setFamilies({ToQString(font_.Name)});
    if (font_.Size > 0) hintFont.setPointSize(font_.Size);
    QToolTip::setFont(hintFont);

    ApplyFormTexts(file, forms_.Main, font_);
    TMainCommands& commands = *forms_.Commands;
    for (const TDialogText& d : DialogTexts)
        commands.*d.Text =
            ToQString(file.ReadString(MainFormSection, d.Key, ToUtf8(commands.*d.Text)));
    TMessageTable& messages = commands.Caller().Messages();
    ApplyMessageTexts(file, messages);
    const QString noFile = ToQString(messages.String(NoFileOpen));
    forms_.Main->SetNoFileOpenText(noFile);
    if (!commands.Session().FileIsOpen())
        forms_.Main->EditName->setText(noFile);
    else // the information's words come from the message table
        forms_.Main->ShowFileInfo(commands.Session().Info());

    ApplyFormTexts(file, forms_.Options, font_);
    ApplyFormTexts(file, forms_.AdvancedInfo, font_);
    ApplyFormTexts(file, &about, font_);
    FitLayouts(h0);
    currentLanguage_ = LanguageNameFromFile(path);
}

void TLanguageTexts::FitLayouts(int menuBarHeightBefore) {
    TFormMain& main = *forms_.Main;
    main.setFixedSize(main.width(), main.height() + MenuBarHeight() - menuBarHeightBefore);
    for (QWidget* rows :
         {static_cast<QWidget*>(main.GroupBoxInfo), main.TabSheetTime, main.TabSheetFrame})
        FitCaptions(rows);
    forms_.Options->FitToContents();

    TFormAbout& about = *forms_.About;
    QPlainTextEdit* memo = about.MemoDescription;
    if (memo->document()->blockCount() > MemoVisibleLines) {
        const std::string text =
            ToUtf8(memo->toPlainText().split(QLatin1Char('\n')).join(QStringLiteral("\r\n")));
        memo->setPlainText(
            ToQString(ReflowMemoText(text)).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    }
    // A caption too long for its place at the right starts where the one
    // above starts, and the link follows it.
    if (about.LabelEMail->sizeHint().width() > about.LabelEMail->width()) {
        about.LabelEMail->setGeometry(about.LabelMainURL->x(), about.LabelEMail->y(),
                                      about.LabelEMail->sizeHint().width(),
                                      about.LabelEMail->height());
        PlaceAfter(about.LabelEMail, about.Url_email);
    }
}

bool TLanguageTexts::LoadStartupLanguage() {
    std::string current;
    try {
        current = CurrentFolder();
    } catch (const std::exception&) {
        // No current folder: the other places are still searched.
    }
    const std::string picked = registry_.ReadString(SettingsSection, RegistryValue::Language, "");
    for (const std::string& path :
         StartupLanguageFiles(current, programFolder_, installedFolder_, picked)) {
        try {
            LoadLanguageFile(path);
            return true;
        } catch (const std::exception&) {
            // The next place.
        }
    }
    return false;
}

void TLanguageTexts::WriteEnglishTemplate() {
    TIniFile file(EnglishTemplatePath(programFolder_));
    WriteLanguageFont(file, FontOf(forms_.Main));
    WriteFormTexts(file, forms_.Main);
    const TMainCommands& commands = *forms_.Commands;
    for (const TDialogText& d : DialogTexts)
        file.WriteString(MainFormSection, d.Key, ToUtf8(commands.*d.Text));
    WriteMessageTexts(file, forms_.Commands->Caller().Messages());
    WriteFormTexts(file, forms_.Options);
    WriteFormTexts(file, forms_.AdvancedInfo);
    WriteFormTexts(file, forms_.About);
    file.WriteString(ToUtf8(forms_.About->objectName()), UrlLabelCopyKey,
                     ToUtf8(forms_.About->UrlLabelMainURL->CopyItem()->text()));
}

} // namespace mivelo
