/*
 * Drives the link label with simulated mouse events and checks what it opens, copies and shows. A
 * test with rows takes them from the function of the same name ending in _data, and QFETCH finds
 * the columns by the names given there. Where the mouse is used, a TFakeDesktopServices records
 * the addresses in Opened, so no browser or mail program starts. Each test makes its own label and
 * sets the state it needs, so the tests do not depend on their order.
 */
#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QtTest>

#include "controls/UrlLabel.h"
#include "platform/DesktopServices.h"

using mivelo::TFakeDesktopServices;
using mivelo::TUrlLabel;

// Qt Test runs the private slots through the meta-object, so a new test needs no registration
// beyond being declared here as a slot.
class TUrlLabelTest : public QObject {
    Q_OBJECT
private slots:
    void construction() {
        TUrlLabel label;
        QCOMPARE(label.cursor().shape(), Qt::PointingHandCursor);
        QVERIFY(label.font().underline());
        QCOMPARE(label.FontColor(), QColor(0, 0, 255));
        QCOMPARE(label.ActiveColor(), QColor(128, 0, 128));
        QCOMPARE(label.CopyItem()->text(), QString("Copy"));
        // The menu must hold the copy action and nothing else: the lists are compared as pointers,
        // so a second action with the same text would fail too.
        QCOMPARE(label.CopyMenu()->actions(), QList<QAction*>{label.CopyItem()});
    }

    // The expected list is empty where the label must refuse. A blank address falls back to the
    // caption, and the caption then has to pass the same checks: "/usr/bin/xterm" is refused just
    // as a file address is.
    void click_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QStringList>("opened");
        QTest::newRow("url") << "https://mivelo.example.org/"
                             << "网页" << QStringList{"https://mivelo.example.org/"};
        QTest::newRow("empty url opens the caption")
            << ""
            << "https://mivelo.example.org/faq" << QStringList{"https://mivelo.example.org/faq"};
        QTest::newRow("blank url opens the caption")
            << "   "
            << "http://example.org" << QStringList{"http://example.org"};
        QTest::newRow("blank caption opens nothing") << ""
                                                     << "   " << QStringList{};
        QTest::newRow("mail with subject")
            << "mailto:info@mivelo.example.org?subject=Mivelo 0.1"
            << "info" << QStringList{"mailto:info@mivelo.example.org?subject=Mivelo 0.1"};
        QTest::newRow("blanks around are kept") << " https://example.org/ "
                                                << "x" << QStringList{" https://example.org/ "};
        QTest::newRow("local file refused") << "file:///etc/passwd"
                                            << "x" << QStringList{};
        QTest::newRow("program path refused") << "C:\\Windows\\System32\\calc.exe"
                                              << "x" << QStringList{};
        QTest::newRow("plain path refused") << ""
                                            << "/usr/bin/xterm" << QStringList{};
        QTest::newRow("script refused") << "javascript:alert(1)"
                                        << "x" << QStringList{};
        QTest::newRow("other scheme refused") << "ftp://example.org/"
                                              << "x" << QStringList{};
        QTest::newRow("web address without host") << "https://"
                                                  << "x" << QStringList{};
    }
    void click() {
        QFETCH(QString, url);
        QFETCH(QString, caption);
        QFETCH(QStringList, opened);
        TFakeDesktopServices desktop;
        TUrlLabel label;
        // The fake is declared before the label and so outlives it, which matters because the
        // label is given its address.
        label.SetDesktopServices(&desktop);
        label.SetURL(url);
        label.setText(caption);
        // The label needs a size before the click, since mouseClick without a position aims at the
        // middle of the widget.
        label.resize(200, 20);
        label.show();
        QSignalSpy clicked(&label, &TUrlLabel::Clicked);
        QTest::mouseClick(&label, Qt::LeftButton);
        QCOMPARE(desktop.Opened, opened);
        // The signal comes once in each row, also when nothing was opened: Clicked tells of the
        // click, not of a successful opening.
        QCOMPARE(clicked.count(), 1);
    }

    void releaseOutsideIsNoClick() {
        TFakeDesktopServices desktop;
        TUrlLabel label;
        label.SetDesktopServices(&desktop);
        label.SetURL("https://example.org/");
        label.resize(100, 20);
        label.show();
        // The button goes down inside the label, 100 wide, and comes up at x = 150, past its right
        // edge. Moving away before letting go must cancel the opening.
        QTest::mousePress(&label, Qt::LeftButton, {}, QPoint(5, 5));
        QTest::mouseRelease(&label, Qt::LeftButton, {}, QPoint(150, 5));
        QVERIFY(desktop.Opened.isEmpty());
    }

    // Just the left button shows the active colour, since the other two do not follow the link.
    void colourWhileHeld_data() {
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<QColor>("held");
        QTest::newRow("left") << Qt::LeftButton << QColor(128, 0, 128);
        QTest::newRow("right") << Qt::RightButton << QColor(0, 0, 255);
        QTest::newRow("middle") << Qt::MiddleButton << QColor(0, 0, 255);
    }
    void colourWhileHeld() {
        QFETCH(Qt::MouseButton, button);
        QFETCH(QColor, held);
        TFakeDesktopServices desktop;
        TUrlLabel label;
        // The left button row is a full click with the caption "x" as the address, so the fake is
        // needed here too.
        label.SetDesktopServices(&desktop);
        label.setText("x");
        label.resize(50, 20);
        label.show();
        QTest::mousePress(&label, button);
        QCOMPARE(label.FontColor(), held);
        QTest::mouseRelease(&label, button);
        QCOMPARE(label.FontColor(), QColor(0, 0, 255));
    }

    void copyItemCopiesTheUrl_data() {
        QTest::addColumn<QString>("url");
        QTest::newRow("url") << "mailto:info@mivelo.example.org";
        QTest::newRow("empty url, not the caption") << "";
    }
    void copyItemCopiesTheUrl() {
        QFETCH(QString, url);
        TUrlLabel label;
        label.setText("https://caption.example.org/");
        label.SetURL(url);
        // A known text goes in first. With an empty address the clipboard must end up empty; if it
        // still held "before", the action did nothing, and if it held the caption, the fallback
        // used for clicks was applied to copying.
        QGuiApplication::clipboard()->setText("before");
        label.CopyItem()->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), url);
    }

    void screenshot() {
        QWidget window;
        window.resize(220, 24);
        // The window owns the label as its parent and deletes it, so there is no delete here.
        auto* label = new TUrlLabel(&window);
        label->setText("https://mivelo.example.org/ 网页");
        label->setGeometry(4, 2, 212, 20);
        window.show();
        // This fails when the picture cannot be saved; the pixels are not compared with anything.
        // MIVELO_SCREENSHOTS has to be a string literal, because it is joined to the file name at
        // compile time.
        QVERIFY(window.grab().save(MIVELO_SCREENSHOTS "/UrlLabel.png"));
    }
};

// QTEST_MAIN makes the application object the widgets need. The moc file is included below because
// the Q_OBJECT class is defined in this source file rather than in a header.
QTEST_MAIN(TUrlLabelTest)
#include "UrlLabelQtTest.moc"
