// The window's keys pressed as a person presses them: into whatever control
// has the focus, once each; every key acts exactly once, the dialogs it
// opens are the real ones.
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "controls/TimeSpin.h"
#include "gui/PreviewFixtures.h"
#include "gui/ProgramFixture.h"

namespace mivelo {

namespace {

// Closes every modal dialog that comes up and counts them by their class.
class TDialogCloser : public QObject {
public:
    TDialogCloser() {
        timer_.setInterval(5);
        connect(&timer_, &QTimer::timeout, this, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            auto* dialog = qobject_cast<QDialog*>(modal);
            if (!dialog) last_ = nullptr; // the same dialog may be shown again
            if (!dialog || dialog == last_) return;
            last_ = dialog;
            Shown << QString::fromLatin1(dialog->metaObject()->className());
            dialog->reject();
        });
        timer_.start();
    }
    QStringList Shown;

private:
    QTimer timer_;
    QPointer<QDialog> last_;
};

} // namespace

class KeyboardTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    // The control that has the focus before the key is pressed.
    static QWidget* Focus(test::TProgram& p, const QString& where) {
        TFormMain& f = p.main;
        if (where == "frame spin") {
            f.PageControlTrim->setCurrentIndex(1);
            return f.SpinEditBeginF;
        }
        if (where == "time field") {
            f.PageControlTrim->setCurrentIndex(0);
            return f.TimeSpinEndS->SecondsField();
        }
        if (where == "button") return f.ButtonAdvancedInfo;
        return f.GroupBoxTrim;
    }

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void eachKeyActsOnce_data() {
        QTest::addColumn<QString>("where");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("dialog");
        for (const char* where : {"frame spin", "time field", "button", "trim group"}) {
            QTest::addRow("F10 in the %s", where)
                << where << int(Qt::Key_F10) << 0 << "mivelo::TFormOptions";
            QTest::addRow("Shift+F10 in the %s", where)
                << where << int(Qt::Key_F10) << int(Qt::ShiftModifier) << "mivelo::TFormOptions";
            QTest::addRow("Ctrl+Shift+S in the %s", where)
                << where << int(Qt::Key_S) << int(Qt::ControlModifier | Qt::ShiftModifier)
                << "QFileDialog";
        }
        QTest::addRow("Ctrl+O with no file")
            << "" << int(Qt::Key_O) << int(Qt::ControlModifier) << "QFileDialog";
    }
    void eachKeyActsOnce() {
        QFETCH(QString, where);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, dialog);
        test::TProgram p(dir.path());
        if (!where.isEmpty()) {
            p.commands->OpenSelectedFile(
                test::CopyFixture("silence-tone-silence-lame-64k-mono.mp3", dir.path(), "k.mp3"));
            QVERIFY(p.Errors.empty());
        }
        QApplication::setActiveWindow(&p.main);
        QWidget* focus = where.isEmpty() ? &p.main : Focus(p, where);
        focus->setFocus(Qt::OtherFocusReason);
        QCOMPARE(QApplication::focusWidget(), focus);
        TDialogCloser closer;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key),
                        Qt::KeyboardModifiers(modifiers));
        QTest::qWait(30); // one that would come back after the first has gone
        QCOMPARE(closer.Shown, QStringList{dialog});
        QVERIFY(p.Errors.empty());
    }

    // Ctrl+S saves in place, Ctrl+Q quits; each of them once.
    void saveAndQuitKeys() {
        test::TProgram p(dir.path());
        const QString path =
            test::CopyFixture("silence-tone-silence-lame-64k-mono.mp3", dir.path(), "s.mp3");
        p.commands->OpenSelectedFile(path);
        const int frames = p.commands->Session().Model().FrameCount;
        QApplication::setActiveWindow(&p.main);
        p.main.PageControlTrim->setCurrentIndex(1);
        p.main.SpinEditBeginF->setFocus(Qt::OtherFocusReason);
        QTest::keyClicks(p.main.SpinEditBeginF, QStringLiteral("3"));
        QTest::keyClick(p.main.SpinEditBeginF, Qt::Key_S, Qt::ControlModifier);
        QVERIFY(p.Errors.empty());
        QCOMPARE(int(OpenFile(path.toStdString(), TAnalysisOptions{}, QuietCaller()).FrameCount),
                 frames - 3);
        QVERIFY(p.main.isVisible());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Q, Qt::ControlModifier);
        QVERIFY(!p.main.isVisible());
    }
};

} // namespace mivelo

QTEST_MAIN(mivelo::KeyboardTest)
#include "KeyboardQtTest.moc"
