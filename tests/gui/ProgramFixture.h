// The desktop program's forms, created as the program creates them, over a
// registry store in a temporary folder, with recorders in place of the
// message boxes and a fake in place of the network.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QTemporaryDir>

#include "base/Texts.h"
#include "dialogs/AboutDialog.h"
#include "dialogs/AdvancedInfoDialog.h"
#include "dialogs/LanguageDialog.h"
#include "dialogs/OptionsDialog.h"
#include "main/FormMain.h"
#include "main/Localization.h"
#include "main/MainCommands.h"
#include "main/Startup.h"
#include "platform/Download.h"
#include "settings/IniFile.h"

namespace mivelo::test {

// Builds the main window, its dialogs and the language parts over one shared settings file, then
// shows and activates the window. Settings flow from the registry through the options form into
// the commands; the language object is given the forms and the commands, and the language dialog
// works through that object. Member order matters, since the initialisers hand earlier members to
// later ones. Tests read the outcome from the forms and from Warnings and Errors.
struct TProgram {
    explicit TProgram(const QString& folder, TDownloader* network = nullptr)
        : registry((folder + "/registry.ini").toStdString()), options(registry, &main),
          about(&main), commands(new TMainCommands(main, registry,
                                                   [this] {
                                                       // This lambda runs while commands is being
                                                       // initialised; options is declared above commands,
                                                       // so it is already built and can load the stored
                                                       // settings first.
                                                       options.LoadFromRegistry();
                                                       return options.Settings();
                                                   }())),
          language({&main, commands, &options, &advancedInfo, &about}, registry),
          formLanguage(language, registry, network ? *network : fakeNetwork, &options) {
        const std::string programFolder = (folder + "/program/").toStdString();
        // The folder is created without the closing slash, while the path handed on has one. The
        // commands, the language object and the language dialog must all get the same path.
        QDir().mkpath(folder + "/program");
        commands->SetProgramFolder(programFolder);
        commands->SetPreviewPath((folder + "/preview.mp3").toStdString());
        commands->SetOptionsForm(&options);
        commands->WriteEnglishTemplate = [this] { language.WriteEnglishTemplate(); };
        commands->Caller().ShowWarning = [this](const std::string& t) { Warnings.push_back(t); };
        commands->Caller().ShowErrorBox = [this](const std::string& t) { Errors.push_back(t); };
        // Questions are answered yes and not recorded, so a test cannot tell from the lists that
        // one was asked.
        commands->Caller().AskYesNo = [](const std::string&) { return true; };
        main.SetAdvancedInfoForm(&advancedInfo);
        about.SetProduct(QStringLiteral("Mivelo"), QStringLiteral("2.13"));
        main.setWindowTitle(MainWindowCaption(commands->Caller().Messages()));
        // The credit as the start-up sets it before any language file.
        about.LabelSoftType->setText(QString::fromUtf8(BuiltInText(TText::AboutCredit)));
        language.SetProgramFolder(programFolder);
        formLanguage.SetProgramFolder(programFolder);
        // Shares Errors with the commands' error box, so the list alone does not say which of the
        // two reported.
        formLanguage.ShowErrorBox = [this](const std::string& t) { Errors.push_back(t); };
        ShowLanguageButton(options, formLanguage);
        main.show();
        commands->FormActivate();
    }

    // The shipped language files, as the build tree holds them.
    void UseInstalledFolder() {
        // The language object and the dialog are each told the folder; setting just one would let
        // them differ.
        language.SetInstalledFolder(MIVELO_LANGUAGE_DIR "/");
        formLanguage.SetInstalledFolder(MIVELO_LANGUAGE_DIR "/");
    }
    std::string ProgramFolder() const { return language.ProgramFolder(); }

    // Declared first, so it is destroyed last, after the forms and dialogs built over it.
    TIniFile registry;
    TFormMain main;
    TFormAdvancedInfo advancedInfo{&main};
    TFormOptions options;
    TFormAbout about;
    TMainCommands* commands;
    TLanguageTexts language;
    // Stands above formLanguage, whose initialiser takes it when no network is passed in.
    TFakeDownloader fakeNetwork;
    TFormLanguage formLanguage;
    std::vector<std::string> Warnings, Errors;
};

} // namespace mivelo::test
