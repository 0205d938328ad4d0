// The desktop program. Every form is created once here, in a fixed order,
// and lives until the main window closes; dialogs are shown modally and
// hidden again. `mivelo FILE` opens FILE as the Open command would.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "base/Version.h"
#include "dialogs/AboutDialog.h"
#include "dialogs/AdvancedInfoDialog.h"
#include "dialogs/LanguageDialog.h"
#include "dialogs/OptionsDialog.h"
#include "io/ViewGuard.h"
#include "lang/LanguageFile.h"
#include "main/FormMain.h"
#include "main/Localization.h"
#include "main/MainCommands.h"
#include "main/Startup.h"
#include "platform/DesktopServices.h"
#include "platform/Download.h"
#include "platform/RegistryStore.h"
#include "platform/SystemLanguage.h"
#include "platform/UserFolders.h"
#include "settings/SettingsModel.h"

namespace {

// Without a display Qt would abort with a terse message of its own.
bool DisplayAvailable() {
#if defined(Q_OS_LINUX) || defined(Q_OS_FREEBSD)
    return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY") ||
           std::getenv("QT_QPA_PLATFORM");
#else
    return true;
#endif
}

// --version and --help are answered without a window: scripts, packagers
// and manual-page generators ask them where there is no display.
bool AnsweredWithoutWindow(int argc, char* argv[]) {
    if (argc != 2) return false;
    const std::string_view arg = argv[1];
    if (arg == "--version") {
        std::printf("mivelo %s\n", mivelo::MiveloVersion);
        return true;
    }
    if (arg != "--help" && arg != "-h") return false;
    std::fputs("Usage: mivelo [FILE]\n"
               "The desktop program of Mivelo, the lossless MPEG audio editor: opens FILE (an\n"
               "MP3, MP2 or MPEG audio file, or an MP3 wrapped in RIFF/WAVE) in its window.\n"
               "The same edits run on the command line with mivelo-cli.\n"
               "  --help     show this text and exit\n"
               "  --version  show the version and exit\n",
               stdout);
    return true;
}

} // namespace

int main(int argc, char* argv[]) {
    if (AnsweredWithoutWindow(argc, argv)) return 0;
    if (!DisplayAvailable()) {
        std::fputs("mivelo: no display to show the window on (DISPLAY and WAYLAND_DISPLAY are "
                   "not set).\nRun it without one with QT_QPA_PLATFORM=offscreen, or use "
                   "mivelo-cli for the same edits on the command line.\n",
                   stderr);
        return 1;
    }
    mivelo::PrepareFileSignals();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(mivelo::ProductName));
    QApplication::setApplicationVersion(QString::fromLatin1(mivelo::ProductVersion));
    QApplication::setDesktopFileName(QStringLiteral("mivelo"));
    mivelo::InstallHintTiming();

    // Before the forms: the window's commands use it until the window is gone.
    mivelo::TRegistryStore registry;
    mivelo::TFormMain formMain;
    mivelo::TFormAdvancedInfo formAdvancedInfo(&formMain);
    formMain.SetAdvancedInfoForm(&formAdvancedInfo);

    // The settings start from the defaults, then take what the registry holds.
    mivelo::TFormOptions formOptions(registry, &formMain);
    // The tag code page is the session's to decide, with the language.
    mivelo::TStartupErrors startErrors;
    startErrors.Run([&formOptions] { formOptions.LoadFromRegistry(); });
    mivelo::TFormAbout formAbout(&formMain);

    QObject::connect(formMain.MenuAbout, &QAction::triggered, &formAbout, &QDialog::exec);
    QObject::connect(formMain.ButtonAdvancedInfo, &QPushButton::clicked, &formAdvancedInfo,
                     &QDialog::exec);

    auto* commands = new mivelo::TMainCommands(formMain, registry, formOptions.Settings());
    const std::string programFolder = mivelo::ProgramFolder();
    commands->SetProgramFolder(programFolder);
    commands->SetPreviewPath(mivelo::PreviewPath());
    commands->SetOptionsForm(&formOptions);

    mivelo::TLanguageTexts language(
        {&formMain, commands, &formOptions, &formAdvancedInfo, &formAbout}, registry);
    language.SetProgramFolder(programFolder);
    language.SetInstalledFolder(mivelo::InstalledLanguageFolder());
    commands->WriteEnglishTemplate = [&language] { language.WriteEnglishTemplate(); };
    mivelo::TQtDownloader downloader;
    mivelo::TFormLanguage formLanguage(language, registry, downloader, &formOptions);
    formLanguage.SetProgramFolder(language.ProgramFolder());
    formLanguage.SetInstalledFolder(language.InstalledFolder());
    mivelo::ShowLanguageButton(formOptions, formLanguage);

    // The start-up routine: the texts a language file may translate, the
    // language, its notice, then the texts no language file changes.
    mivelo::StartupTexts(formMain, formAbout);
    // Until the window is shown, what cannot be stored goes to stderr; the
    // program goes on with what it has.
    const auto reportAtStart = [](const std::string& text) {
        std::fprintf(stderr, "mivelo: %s\n", text.c_str());
    };
    language.ReportStoreFailure = reportAtStart;
    language.LoadStartupLanguage(mivelo::SystemLanguageId());
    // The store was read at the first value asked of it; the program goes on
    // with the defaults, in the language just applied.
    for (const std::string& store : registry.ReadFailures())
        reportAtStart(
            commands->Caller().Messages().Format(mivelo::TText::SettingsNotRead, {store}));
    startErrors.ShowAll(language.Messages(), [&formMain](const std::string& text) {
        QMessageBox::critical(&formMain, QStringLiteral("Mivelo"), QString::fromStdString(text));
    });
    mivelo::ShowLanguageNotice(
        registry, language.Messages(), mivelo::SystemLanguageId(), language.InstalledFolder(),
        [&formMain](const std::string& text) {
            return QMessageBox::information(&formMain, QStringLiteral("Mivelo"),
                                            QString::fromStdString(text),
                                            QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
        },
        [](const std::string& url) {
            // The address comes from the registry: only a web page is opened.
            const QString page = QString::fromStdString(url);
            if (mivelo::IsWebAddress(page)) mivelo::DefaultDesktopServices().OpenUrl(page);
        },
        reportAtStart);
    mivelo::StartupFixedTexts(formAbout);
    commands->FormCreate();

    formMain.show();
    commands->FormActivate();
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() > 1)
        QTimer::singleShot(
            0, commands, [commands, path = arguments.at(1)] { commands->OpenSelectedFile(path); });
    return app.exec();
}
