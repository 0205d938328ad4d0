// The desktop program. It takes no command-line arguments; every form is
// created once here, in the fixed order, and lives until the main window
// closes. Dialogs are shown modally and hidden again.
#include <QApplication>
#include <QPushButton>

#include "controls/TTimeEdit.h"
#include "controls/UnitAbout.h"
#include "controls/UnitAdvancedInfo.h"
#include "main/UnitMain.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Mivelo"));
    QApplication::setApplicationVersion(QStringLiteral(MIVELO_VERSION));

    mivelo::TFormMain formMain;
    mivelo::TFormAdvancedInfo formAdvancedInfo(&formMain);
    mivelo::TFormAbout formAbout(&formMain);
    formAbout.SetProduct(QStringLiteral("Mivelo"), QStringLiteral(MIVELO_VERSION));
    formMain.SetAdvancedInfoForm(&formAdvancedInfo);

    QObject::connect(formMain.MenuAbout, &QAction::triggered, &formAbout, &QDialog::exec);
    QObject::connect(formMain.ButtonAdvancedInfo, &QPushButton::clicked, &formAdvancedInfo,
                     &QDialog::exec);
    QObject::connect(formMain.MenuExit, &QAction::triggered, &formMain, &QWidget::close);

    formMain.TimeSpinBeginS->Clear();
    formMain.TimeSpinEndS->Clear();
    formMain.SetFileControlsState(false, false);
    formMain.show();
    return app.exec();
}
