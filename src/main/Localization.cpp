#include "main/Localization.h"

#include <filesystem>
#include <system_error>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QToolTip>
#include <algorithm>
#include <exception>

#include "base/Errors.h"
#include "base/MessageTable.h"
#include "base/PathName.h"
#include "controls/ControlTag.h"
#include "controls/FormTexts.h"
#include "controls/LevelStrip.h"
#include "controls/TextFit.h"
#include "controls/UrlLabel.h"
#include "dialogs/AboutDialog.h"
#include "dialogs/AdvancedInfoDialog.h"
#include "dialogs/OptionsDialog.h"
#include "main/FormMain.h"
#include "main/MainCommands.h"
#include "main/Startup.h"
#include "platform/QtText.h"
#include "platform/QtTranslation.h"
#include "settings/IniFile.h"
#include "settings/SettingsModel.h"
#include "settings/SettingsStore.h"

namespace mivelo {

namespace {

constexpr const char* OpenDialogTitleKey = "OpenDialogTitle";
constexpr const char* SaveDialogTitleKey = "SaveDialogTitle";
constexpr const char* OpenDialogFilterKey = "OpenDialogFilter";
constexpr const char* SaveDialogFilterKey = "SaveDialogFilterM";
// More lines than the memo shows: re-flowed into paragraphs.
constexpr int MemoVisibleLines = 9;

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

constexpr int MinFieldWidth = 24;

bool CanShrink(const QWidget* field, int by) {
    return field->width() - by >= std::max(MinFieldWidth, field->minimumWidth());
}

// Placed by hand, not by a layout of its parent.
bool IsPlaced(const QWidget* w) {
    const QLayout* layout = w->parentWidget() ? w->parentWidget()->layout() : nullptr;
    return !layout || layout->indexOf(w) < 0;
}

// A translated caption in a placed row that needs more room takes it from
// the field after it, as long as the field keeps a usable width.
void FitCaptions(QWidget* container) {
    for (QLabel* caption : container->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        const int need = caption->sizeHint().width() - caption->width();
        if (need <= 0 || !IsTranslatableTag(TagOf(caption)) || !IsPlaced(caption)) continue;
        QWidget* field = FieldAfter(caption);
        if (!field || !CanShrink(field, need)) continue;
        caption->resize(caption->width() + need, caption->height());
        field->setGeometry(field->x() + need, field->y(), field->width() - need, field->height());
    }
}

// A placed button too narrow for its text grows to the left, into free room
// or into an edit field there that can spare it.
void FitButtons(QWidget* form) {
    constexpr int Gap = 4;
    for (QPushButton* button : form->findChildren<QPushButton*>()) {
        const int need = button->sizeHint().width() - button->width();
        if (need <= 0 || button->window() != form || !IsTranslatableTag(TagOf(button)) ||
            !IsPlaced(button))
            continue;
        const QRect grown = button->geometry().adjusted(-need, 0, 0, 0);
        if (grown.left() < 0) continue;
        QWidget* field = nullptr;
        bool blocked = false;
        for (QWidget* other :
             button->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (other == button || other->isHidden() ||
                !other->geometry().intersects(grown.adjusted(-Gap, 0, 0, 0)))
                continue;
            const int shrink = other->geometry().right() + 1 + Gap - grown.left();
            blocked = field || !qobject_cast<QLineEdit*>(other) || !CanShrink(other, shrink);
            if (blocked) break;
            field = other;
        }
        if (blocked) continue;
        if (field) field->resize(grown.left() - Gap - field->x(), field->height());
        button->setGeometry(grown);
    }
}

// A dialog placed by hand around a page control grows by what the pages and
// the tabs need: what lies right of the pages' middle at their right edge
// moves, what spans it widens, and what lies below moves down.
void GrowAroundPages(QWidget* form, QTabWidget* pages) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QSize need = pages->minimumSizeHint();
    const int dw = std::max({0, need.width() - pages->width(),
                             pages->tabBar()->sizeHint().width() + 4 - pages->width()});
    const int dh = std::max(0, need.height() - pages->height());
    if (dw == 0 && dh == 0) return;
    const QRect area = pages->geometry();
    for (QWidget* w : form->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (w == pages || w->isWindow()) continue;
        QRect g = w->geometry();
        if (g.top() > area.bottom()) g.translate(0, dh);
        if (g.right() >= area.right() - 1) {
            if (g.left() > area.center().x())
                g.translate(dw, 0);
            else
                g.setRight(g.right() + dw);
        }
        w->setGeometry(g);
    }
    pages->resize(area.width() + dw, area.height() + dh);
    form->setFixedSize(form->width() + dw, form->height() + dh);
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
    programFolder_ = WithTrailingSeparator(folder);
}

void TLanguageTexts::SetInstalledFolder(const std::string& folder) {
    installedFolder_ = folder.empty() ? folder : WithTrailingSeparator(folder);
}

void TLanguageTexts::LoadLanguageFile(const std::string& path) {
    TIniFile file = OpenLanguageFile(path, CurrentLanguageCodePage(currentLanguage_));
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
    // The main form's caption is no form text: its author suffix is a message.
    forms_.Main->setWindowTitle(MainWindowCaption(messages));
    // A value control, which the form walk leaves alone: its text is a message.
    about.LabelSoftType->setText(ToQString(messages.Get(TText::AboutCredit)));
    const QString noFile = ToQString(messages.String(NoFileOpen));
    forms_.Main->SetNoFileOpenText(noFile);
    // The information's words come from the message table.
    if (commands.Session().FileIsOpen()) forms_.Main->ShowFileInfo(commands.Session().Info());

    forms_.Options->ShowMessages(messages);
    if (forms_.Main->LevelStrip)
        forms_.Main->LevelStrip->SetHideText(ToQString(messages.Get(TText::HideLevelStrip)));
    ApplyFormTexts(file, forms_.Options, font_);
    ApplyFormTexts(file, forms_.AdvancedInfo, font_);
    ApplyFormTexts(file, &about, font_);
    FitLayouts();
    currentLanguage_ = LanguageNameFromFile(path);
    // Qt's own buttons and dialogs speak the same language.
    UseQtTranslation(currentLanguage_);
    commands.LanguageApplied(currentLanguage_);
}

const TMessageTable& TLanguageTexts::Messages() const {
    return forms_.Commands->Caller().Messages();
}

void TLanguageTexts::FitLayouts() {
    TFormMain& main = *forms_.Main;
    // The window grows or shrinks with its menu bar's height.
    main.FitWindow();
    for (QWidget* rows :
         {static_cast<QWidget*>(main.GroupBoxInfo), main.TabSheetTime, main.TabSheetFrame})
        FitCaptions(rows);
    FitButtons(&main);
    // What still does not fit in the window's designed places is set smaller.
    ShrinkUntilTextsFit(main);
    GrowAroundPages(forms_.AdvancedInfo, forms_.AdvancedInfo->PageControlInfo);
    FitButtons(forms_.AdvancedInfo);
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
    GrowAroundPages(&about, about.PageControl);
    FitCaptions(&about);
    FitButtons(&about);
    // A caption too long for its place at the right starts where the one
    // above starts, and the link follows it.
    if (about.LabelEMail->sizeHint().width() > about.LabelEMail->width()) {
        about.LabelEMail->setGeometry(about.LabelMainURL->x(), about.LabelEMail->y(),
                                      about.LabelEMail->sizeHint().width(),
                                      about.LabelEMail->height());
        PlaceAfter(about.LabelEMail, about.Url_email);
    }
}

bool TLanguageTexts::LoadStartupLanguage(int systemLanguageId) {
    std::string current;
    try {
        current = CurrentFolder();
    } catch (const std::exception&) {
        // No current folder: the other places are still searched.
    }
    std::string picked = registry_.ReadString(SettingsSection, RegistryValue::Language, "");
    // Told once the language is applied, in that language.
    std::exception_ptr notStored;
    // The first start on a system that does not read the built-in Chinese:
    // the shipped English file, recorded as the language chosen, which the
    // language dialog changes as any other.
    if (picked.empty() && systemLanguageId != ChineseLanguageId && !installedFolder_.empty() &&
        std::filesystem::is_regular_file(installedFolder_ + TemplateLanguage + LanguageExtension)) {
        picked = TemplateLanguage;
        try {
            registry_.WriteString(SettingsSection, RegistryValue::Language, picked);
        } catch (const std::exception&) {
            notStored = std::current_exception();
        }
    }
    bool applied = false;
    for (const std::string& path :
         StartupLanguageFiles(current, programFolder_, installedFolder_, picked)) {
        try {
            LoadLanguageFile(path);
            applied = true;
            break;
        } catch (const std::exception&) {
            // The next place.
        }
    }
    if (notStored && ReportStoreFailure) {
        try {
            std::rethrow_exception(notStored);
        } catch (const std::exception& e) {
            ReportStoreFailure(UserText(e, Messages()));
        }
    }
    return applied;
}

void TLanguageTexts::WriteEnglishTemplate() {
    // An older file there is kept in the code page its name gives it, which
    // is how it is read back; texts that page lacks turn it into UTF-8.
    const std::string path = EnglishTemplatePath(programFolder_);
    TIniFile file(path, false,
                  LanguageCodePage(LanguageNameFromFile(path)).value_or(TCodePage::Western));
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
