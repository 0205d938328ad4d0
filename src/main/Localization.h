// Language files applied to the whole program: the four translated forms,
// the file dialogs' texts and the message table; the start-up search, the
// English template, and the layout afterwards, so that no translated text is
// clipped.
#pragma once

#include <functional>
#include <string>

#include "dialogs/LanguageDialog.h"
#include "lang/LanguageFile.h"

class QWidget;

namespace mivelo {

class TFormAbout;
class TFormAdvancedInfo;
class TFormMain;
class TFormOptions;
class TMainCommands;
class TSettingsStore;

class TLanguageTexts : public TLanguageHost {
public:
    struct TForms {
        TFormMain* Main;
        TMainCommands* Commands;
        TFormOptions* Options;
        TFormAdvancedInfo* AdvancedInfo;
        TFormAbout* About;
    };

    TLanguageTexts(const TForms& forms, TSettingsStore& registry);

    // Where the user's language files and the template are kept; the folder
    // of the files installed with the program.
    void SetProgramFolder(const std::string& folder);
    void SetInstalledFolder(const std::string& folder);
    const std::string& ProgramFolder() const { return programFolder_; }
    const std::string& InstalledFolder() const { return installedFolder_; }

    void LoadLanguageFile(const std::string& path) override;
    // The first of StartupLanguageFiles that loads, with the language picked
    // last from the registry; at the first start on a system whose language
    // (systemLanguageId) is not Chinese, the installed English file, which
    // becomes the language picked. Errors keep the built-in texts and are not
    // shown. Returns whether a file was applied.
    bool LoadStartupLanguage(int systemLanguageId);
    // A value the start-up cannot store (the language picked): the start
    // goes on.
    std::function<void(const std::string&)> ReportStoreFailure;
    void WriteEnglishTemplate() override;
    std::string CurrentLanguage() const override { return currentLanguage_; }
    void SetCurrentLanguage(const std::string& name) override { currentLanguage_ = name; }
    const TMessageTable& Messages() const override;

private:
    void FitLayouts();

    TForms forms_;
    TSettingsStore& registry_;
    std::string programFolder_;
    std::string installedFolder_;
    std::string currentLanguage_;
    TLanguageFont font_;
};

// The language files installed with the program: share/mivelo/lang beside
// the folder of the program file (in the build tree as after installing).
std::string InstalledLanguageFolder();

// The options dialog's hidden language button shown, opening the dialog:
// otherwise nothing would reach it.
void ShowLanguageButton(TFormOptions& options, TFormLanguage& language);

// b's left edge 4 pixels after a's right edge.
void PlaceAfter(const QWidget* a, QWidget* b);

} // namespace mivelo
