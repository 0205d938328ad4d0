/*
 * Builds the main window with its object name, title and fixed size.
 */
#include "main/UnitMain.h"

namespace mivelo {

TFormMain::TFormMain(QWidget* parent) : QMainWindow(parent) {
    setObjectName("FormMain");
    setWindowTitle("Mivelo");
    setFixedSize(ClientWidth, ClientHeight);
}

} // namespace mivelo
