// The desktop program. It takes no command-line arguments; every form is
// created once here and lives until the main window closes.
#include <QApplication>

#include "main/UnitMain.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    mivelo::TFormMain formMain;
    formMain.show();
    return app.exec();
}
