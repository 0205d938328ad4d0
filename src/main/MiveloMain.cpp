// The desktop program. It takes no command-line arguments; every form is
// created once here, in the fixed order, and lives until the main window
// closes. Dialogs are shown modally and hidden again.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>

#include "controls/TTimeEdit.h"
#include "controls/UnitAbout.h"
#include "controls/UnitAdvancedInfo.h"
#include "main/MainCommands.h"
#include "main/UnitMain.h"
#include "mpeg/ViewGuard.h"
#include "platform/RegistryStore.h"
#include "settings/SettingsModel.h"

int main(int argc, char* argv[]) {
    mivelo::PrepareFileSignals();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Mivelo"));
    QApplication::setApplicationVersion(QStringLiteral(MIVELO_VERSION));

    // Before the forms: the window's commands use it until the window is gone.
    mivelo::TRegistryStore registry;
    mivelo::TFormMain formMain;
    mivelo::TFormAdvancedInfo formAdvancedInfo(&formMain);
    mivelo::TFormAbout formAbout(&formMain);
    formAbout.SetProduct(QStringLiteral("Mivelo"), QStringLiteral(MIVELO_VERSION));
    formMain.SetAdvancedInfoForm(&formAdvancedInfo);

    QObject::connect(formMain.MenuAbout, &QAction::triggered, &formAbout, &QDialog::exec);
    QObject::connect(formMain.ButtonAdvancedInfo, &QPushButton::clicked, &formAdvancedInfo,
                     &QDialog::exec);

    mivelo::TSettings settings = mivelo::TEditSession::DefaultSettings();
    try {
        mivelo::LoadSettings(settings, registry);
    } catch (const std::exception& e) {
        QMessageBox::critical(&formMain, QStringLiteral("Mivelo"),
                              QString::fromStdString(e.what()));
    }
    auto* commands = new mivelo::TMainCommands(formMain, registry, settings);
    commands->SetProgramFolder(QCoreApplication::applicationDirPath().toStdString());
    commands->SetPreviewPath(
        (QStandardPaths::writableLocation(QStandardPaths::TempLocation) + "/Mivelo preview.mp3")
            .toStdString());
    commands->FormCreate();
    formMain.show();
    commands->FormActivate();
    return app.exec();
}
