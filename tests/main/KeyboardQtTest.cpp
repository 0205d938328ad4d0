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
#include "settings/IniFile.h"
#include "settings/SettingsModel.h"

namespace mivelo {

namespace {

// Closes every modal dialog that comes up and counts them by their class.
class TDialogCloser : public QObject {
public:
    // A modal dialog's exec() runs its own event loop, and the timer keeps firing inside it. That
    // is how a dialog gets closed while the key press that opened it is still waiting to return.
    TDialogCloser() {
        timer_.setInterval(5);
        connect(&timer_, &QTimer::timeout, this, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            auto* dialog = qobject_cast<QDialog*>(modal);
            if (!dialog) last_ = nullptr; // the same dialog may be shown again
            // A dialog can still be up at the next tick, 5 ms later; comparing it with the last
            // one keeps it from being counted twice.
            if (!dialog || dialog == last_) return;
            last_ = dialog;
            // The class name comes with its namespace, so the expected names are written like
            // "mivelo::TFormOptions".
            Shown << QString::fromLatin1(dialog->metaObject()->className());
            // Rejected, not accepted, so the dialog ends as if cancelled.
            dialog->reject();
        });
        timer_.start();
    }
    // In order of appearance, with repeats kept: a dialog that opens twice gives two entries and
    // fails a comparison with one.
    QStringList Shown;

private:
    QTimer timer_;
    // A QPointer turns null when its dialog is destroyed, so a new dialog created at the same
    // address is not taken for the old one.
    QPointer<QDialog> last_;
};

} // namespace

// The folder lasts as long as the test object, so eachKeyActsOnce and saveAndQuitKeys share it and
// use different file names. keysWaitWhileASaveWrites makes a folder of its own because it prepares
// settings in it.
class KeyboardTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    // The control that has the focus before the key is pressed.
    static QWidget* Focus(test::TProgram& p, const QString& where) {
        TFormMain& f = p.main;
        if (where == "frame spin") {
            // The page has to be in front first, since a widget on a hidden page can't take the
            // focus.
            f.PageControlTrim->setCurrentIndex(1);
            return f.SpinEditBeginF;
        }
        if (where == "time field") {
            f.PageControlTrim->setCurrentIndex(0);
            // The inner line edit is what receives the keys, not the time control around it.
            return f.TimeSpinEndS->SecondsField();
        }
        if (where == "button") return f.ButtonAdvancedInfo;
        return f.GroupBoxTrim;
    }

private slots:
    // Qt Test calls this before the other slots. From here on QStandardPaths points to test
    // locations, away from the user's own folders.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void eachKeyActsOnce_data() {
        QTest::addColumn<QString>("where");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("dialog");
        // Four places times three keys, plus the row after the loop, make 13 rows. Key and
        // modifiers travel as int and are cast back when the key is sent.
        for (const char* where : {"frame spin", "time field", "button", "trim group"}) {
            QTest::addRow("F10 in the %s", where)
                << where << int(Qt::Key_F10) << 0 << "mivelo::TFormOptions";
            QTest::addRow("Shift+F10 in the %s", where)
                << where << int(Qt::Key_F10) << int(Qt::ShiftModifier) << "mivelo::TFormOptions";
            QTest::addRow("Ctrl+Shift+S in the %s", where)
                << where << int(Qt::Key_S) << int(Qt::ControlModifier | Qt::ShiftModifier)
                << "QFileDialog";
        }
        // An empty place means that no file is opened, because the Open command is disabled while
        // one is.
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
        // Focus takes effect only in the active window; without this line focusWidget() could be
        // null and the key would have no target.
        QApplication::setActiveWindow(&p.main);
        QWidget* focus = where.isEmpty() ? &p.main : Focus(p, where);
        focus->setFocus(Qt::OtherFocusReason);
        QCOMPARE(QApplication::focusWidget(), focus);
        // Must exist before the key is sent: keyClick does not return until the modal dialog
        // closes, and nothing else here would close it.
        TDialogCloser closer;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key),
                        Qt::KeyboardModifiers(modifiers));
        // 30 ms leave room for about six ticks of the closer.
        QTest::qWait(30); // one that would come back after the first has gone
        QCOMPARE(closer.Shown, QStringList{dialog});
        QVERIFY(p.Errors.empty());
    }

    // A key that arrives while a save writes (through the message pump the
    // write keeps going) is refused: nothing imported, no dialog, the trim
    // range and the open file as they were; the save ends as it began. The
    // same key works once the save is done.
    void keysWaitWhileASaveWrites_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addRow("Shift+F6 imports") << int(Qt::Key_F6) << int(Qt::ShiftModifier);
        QTest::addRow("F10 options") << int(Qt::Key_F10) << 0;
        QTest::addRow("Ctrl+O open") << int(Qt::Key_O) << int(Qt::ControlModifier);
        QTest::addRow("Ctrl+Shift+S save as")
            << int(Qt::Key_S) << int(Qt::ControlModifier | Qt::ShiftModifier);
        QTest::addRow("Ctrl+S saves again") << int(Qt::Key_S) << int(Qt::ControlModifier);
        QTest::addRow("F5 end to begin") << int(Qt::Key_F5) << 0;
        QTest::addRow("Escape closes") << int(Qt::Key_Escape) << 0;
        QTest::addRow("Ctrl+G cue sheet") << int(Qt::Key_G) << int(Qt::ControlModifier);
    }
    void keysWaitWhileASaveWrites() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QTemporaryDir folder;
        // Written before the program is built, so that it starts with closing after a save turned
        // off and the file is still open for the checks below.
        TIniFile(folder.filePath("registry.ini").toStdString())
            .WriteInteger(SettingsSection, "CheckBoxCloseAfterSave", 0);
        test::TProgram p(folder.path());
        // The value an import would bring in. The artist noted below is compared with the
        // session's after the save to show that no import ran.
        TIniFile(p.ProgramFolder() + "Mivelo.ini")
            .WriteString(SettingsSection, "EditID3Artist", "imported");
        // Long enough for the write to let the window's messages through.
        const QString path = test::WriteLongSong(folder.path());
        p.commands->OpenSelectedFile(path);
        TEditSession& session = p.commands->Session();
        const int frames = session.Model().FrameCount;
        const std::string artist = session.Settings().EditID3Artist;
        QApplication::setActiveWindow(&p.main);
        p.main.PageControlTrim->setCurrentIndex(1);
        p.main.SpinEditBeginF->setFocus(Qt::OtherFocusReason);
        QTest::keyClicks(p.main.SpinEditBeginF, QStringLiteral("3"));

        TDialogCloser closer;
        int sent = 0;
        QTimer probe;
        // An interval of 0 fires whenever the event loop gets a turn, so the first time the write
        // lets messages through is enough.
        probe.setInterval(0);
        connect(&probe, &QTimer::timeout, [&] {
            if (sent > 0 || session.Activity() != TActivity::Writing) return;
            // Counted before the key goes out, because handling that key may run the event loop
            // and enter this lambda again.
            ++sent;
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(key),
                            Qt::KeyboardModifiers(modifiers));
        });
        probe.start();
        // The whole save runs inside this call, and the probe fires from within it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
        probe.stop();
        // Shows that the key really arrived during the write; with no key sent, the checks below
        // would prove nothing.
        QCOMPARE(sent, 1);
        QTest::qWait(30);
        QCOMPARE(closer.Shown, QStringList());
        QVERIFY(p.Errors.empty());
        QCOMPARE(session.Settings().EditID3Artist, artist);
        QVERIFY(session.FileIsOpen());
        // F5 would have moved the end to the begin, which gives frames - 3 here.
        QCOMPARE(p.main.SpinEditEndF->value(), 0);
        // Read afresh from the disk. The begin trim stays at 3 after a save in place, so a second
        // save would cut three more frames and leave frames - 6.
        QCOMPARE(int(OpenFile(path.toStdString(), TAnalysisOptions{}, QuietCaller()).FrameCount),
                 frames - 3);
        QVERIFY(!QFile::exists(QString(path).replace(".mp3", ".cue")));

        // Each row ends with the import, whichever key it sent before: the refusal must end
        // together with the save.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6, Qt::ShiftModifier);
        QCOMPARE(session.Settings().EditID3Artist, std::string("imported"));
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
        // Asked before Ctrl+Q, so that the window's closing below is due to that key and not to
        // the save.
        QVERIFY(p.main.isVisible());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Q, Qt::ControlModifier);
        QVERIFY(!p.main.isVisible());
    }
};

} // namespace mivelo

QTEST_MAIN(mivelo::KeyboardTest)
#include "KeyboardQtTest.moc"
