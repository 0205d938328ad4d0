// The desktop program. It takes no command-line arguments; every form is
// created once here, in the fixed order, and lives until the main window
// closes. Dialogs are shown modally and hidden again.
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>

#include "controls/TTimeEdit.h"
#include "controls/UnitAbout.h"
#include "controls/UnitAdvancedInfo.h"
#include "lang/UnitLanguage.h"
#include "main/Localization.h"
#include "main/MainCommands.h"
#include "main/UnitMain.h"
#include "platform/DesktopServices.h"
#include "platform/Download.h"
#include "platform/RegistryStore.h"
#include "platform/SystemLanguage.h"
#include "settings/SettingsModel.h"
#include "settings/UnitOptions.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Mivelo"));
    QApplication::setApplicationVersion(QStringLiteral(MIVELO_VERSION));

    // Before the forms: the window's commands use it until the window is gone.
    mivelo::TRegistryStore registry;
    mivelo::TFormMain formMain;
    mivelo::TFormAdvancedInfo formAdvancedInfo(&formMain);
    mivelo::TFormOptions formOptions(registry, &formMain);
    try {
        formOptions.LoadFromRegistry();
    } catch (const std::exception& e) {
        QMessageBox::critical(&formMain, QStringLiteral("Mivelo"),
                              QString::fromStdString(e.what()));
    }
    mivelo::TFormAbout formAbout(&formMain);
    formAbout.SetProduct(QStringLiteral("Mivelo"), QStringLiteral(MIVELO_VERSION));
    formMain.SetAdvancedInfoForm(&formAdvancedInfo);

    QObject::connect(formMain.MenuAbout, &QAction::triggered, &formAbout, &QDialog::exec);
    QObject::connect(formMain.ButtonAdvancedInfo, &QPushButton::clicked, &formAdvancedInfo,
                     &QDialog::exec);

    auto* commands = new mivelo::TMainCommands(formMain, registry, formOptions.Settings());
    // The user's data folder: an installed program's own folder is not writable.
    const QString programFolder =
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + '/';
    QDir().mkpath(programFolder);
    commands->SetProgramFolder(programFolder.toStdString());
    commands->SetPreviewPath(
        (QStandardPaths::writableLocation(QStandardPaths::TempLocation) + "/Mivelo preview.mp3")
            .toStdString());
    commands->SetOptionsForm(&formOptions);

    mivelo::TLanguageTexts language(
        {&formMain, commands, &formOptions, &formAdvancedInfo, &formAbout}, registry);
    language.SetProgramFolder(programFolder.toStdString());
    language.SetInstalledFolder(mivelo::InstalledLanguageFolder());
    commands->WriteEnglishTemplate = [&language] { language.WriteEnglishTemplate(); };
    mivelo::TQtDownloader downloader;
    mivelo::TFormLanguage formLanguage(language, registry, downloader, &formOptions);
    formLanguage.SetProgramFolder(language.ProgramFolder());
    formLanguage.SetInstalledFolder(language.InstalledFolder());
    mivelo::ShowLanguageButton(formOptions, formLanguage);

    language.LoadStartupLanguage();
    mivelo::ShowLanguageNotice(
        registry, mivelo::SystemLanguageId(),
        [&formMain](const std::string& text) {
            return QMessageBox::information(&formMain, QStringLiteral("Mivelo"),
                                            QString::fromStdString(text),
                                            QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
        },
        [](const std::string& url) {
            // The address comes from the registry: only a web page is opened.
            const QString page = QString::fromStdString(url);
            if (mivelo::IsWebAddress(page)) mivelo::DefaultDesktopServices().OpenUrl(page);
        });
    commands->FormCreate();
    formMain.show();
    commands->FormActivate();
    return app.exec();
}
