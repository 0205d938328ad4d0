/*
 * Checks that the main window, once shown, has exactly the size given by its two client constants.
 */
#include <QtTest>

#include "main/UnitMain.h"

using mivelo::TFormMain;

class TFormMainTest : public QObject {
    Q_OBJECT
private slots:
    void fixedClientSize() {
        TFormMain form;
        form.show();
        QCOMPARE(form.size(), QSize(TFormMain::ClientWidth, TFormMain::ClientHeight));
    }
};

QTEST_MAIN(TFormMainTest)
#include "UnitMainQtTest.moc"
