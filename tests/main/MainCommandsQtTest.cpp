// The main window driven as a user drives it: open, the trim controls in
// step, the volume, the keyboard, save and close, with the message boxes
// replaced by recorders.
#include <QAction>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <sys/wait.h>
#include <unistd.h>

#include "controls/TTimeEdit.h"
#include "edit/SaveJournal.h"
#include "gui/GuiFixtures.h"
#include "main/MainCommands.h"
#include "main/UnitMain.h"
#include "mpeg/FileLock.h"
#include "settings/IniFile.h"

namespace mivelo {

class MainCommandsTest : public QObject {
    Q_OBJECT

    struct TWindow {
        explicit TWindow(const QString& folder, TSettings settings = Defaults())
            : registry((folder + "/registry.ini").toStdString()),
              commands(new TMainCommands(form, registry, settings)) {
            commands->Caller().ShowWarning = [this](const std::string& t) {
                Warnings.push_back(t);
            };
            commands->Caller().ShowErrorBox = [this](const std::string& t) { Errors.push_back(t); };
            commands->Caller().AskYesNo = [this](const std::string&) { return Answer; };
            commands->SetPreviewPath((folder + "/preview.mp3").toStdString());
            form.show();
            commands->FormActivate();
        }
        static TSettings Defaults() {
            TSettings s = TEditSession::DefaultSettings();
            s.CheckBoxCloseAfterSave = false;
            return s;
        }
        TIniFile registry;
        TFormMain form;
        TMainCommands* commands;
        std::vector<std::string> Warnings, Errors;
        bool Answer = true;
    };

    QTemporaryDir dir;

    QString Copy(const QString& fixture, const QString& name) {
        const QString target = dir.filePath(name);
        QFile::remove(target);
        QFile::copy(QString::fromStdString(test::FixturePath(fixture.toStdString())), target);
        QFile(target).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        return target;
    }

private slots:
    void OpeningShowsTheFileAndTheTrimControlsFollowEachOther() {
        TWindow w(dir.path());
        QVERIFY(!w.form.MenuSave->isEnabled());
        const QString path = Copy("silence-tone-silence-lame-64k-mono.mp3", "song.mp3");
        w.commands->OpenSelectedFile(path);
        QVERIFY(w.Errors.empty());
        QCOMPARE(w.form.EditName->text(), QStringLiteral("song.mp3"));
        QVERIFY(w.form.MenuSave->isEnabled());
        QVERIFY(!w.form.MenuOpen->isEnabled());
        QVERIFY(!w.form.BitBtnTestBegin->isEnabled());
        QVERIFY(!w.form.BitBtnWinAmpGetTrimEnd->isEnabled());
        const int frames = w.commands->Session().Model().FrameCount;
        QCOMPARE(w.form.SpinEditBeginF->maximum(), frames);

        // The value just edited wins; the other gives way.
        w.form.SpinEditEndF->setValue(frames - 5);
        w.form.SpinEditBeginF->setValue(10);
        QCOMPARE(w.form.SpinEditEndF->value(), frames - 10);
        QCOMPARE(w.commands->Session().EndTrim(), frames - 10);
        QVERIFY(w.form.LabelBeginTime->text().startsWith(QStringLiteral("(0.")));
        // A time edit becomes frames, rounded up.
        w.form.SpinEditEndF->setValue(0);
        w.form.TimeSpinBeginS->SetValue(1);
        QCOMPARE(w.form.SpinEditBeginF->value(), 39); // 1 s of 1152-sample frames at 44.1 kHz
        QVERIFY(test::SaveScreenshot(w.form, QStringLiteral("MainCommands-Open")));

        // F5 moves the end to the begin.
        QTest::keyClick(w.form.SpinEditBeginF, Qt::Key_F5);
        QCOMPARE(w.form.SpinEditEndF->value(), frames - 39);
    }

    void AutomaticTrimAndVolumeSetTheControls() {
        TWindow w(dir.path());
        w.commands->OpenSelectedFile(Copy("silence-tone-silence-lame-64k-mono.mp3", "a.mp3"));
        QTest::mouseClick(w.form.ButtonTrimSilence, Qt::LeftButton);
        QVERIFY(w.form.SpinEditBeginF->value() > 0);
        QVERIFY(w.form.SpinEditEndF->value() > 0);
        QTest::mouseClick(w.form.ButtonAutoVolume, Qt::LeftButton);
        QVERIFY(w.Errors.empty());
        QVERIFY(w.form.PanelVolumeMax->text() != QStringLiteral("?dB"));
        QCOMPARE(w.form.TrackBarAmplification->value(), w.commands->Session().Amplification());
        QVERIFY(test::SaveScreenshot(w.form, QStringLiteral("MainCommands-AutoVolume")));
    }

    void SaveInPlaceKeepsTheFileOpenWithItsNewLength() {
        TWindow w(dir.path());
        const QString path = Copy("silence-tone-silence-lame-64k-mono.mp3", "b.mp3");
        w.commands->OpenSelectedFile(path);
        const int frames = w.commands->Session().Model().FrameCount;
        w.form.SpinEditBeginF->setValue(5);
        w.form.MenuSave->trigger();
        QVERIFY(w.Errors.empty());
        QCOMPARE(w.commands->Session().Model().FrameCount, frames - 5);
        QCOMPARE(w.form.SpinEditBeginF->maximum(), frames - 5);
        QVERIFY(w.form.MenuSave->isEnabled());
    }

    void EscClosesTheFileThenTheWindow() {
        TWindow w(dir.path());
        w.commands->OpenSelectedFile(Copy("tone-1k-m9db-44k-mono.mp3", "c.mp3"));
        QVERIFY(w.form.FileIsOpen());
        QTest::keyClick(&w.form, Qt::Key_Escape);
        QVERIFY(!w.form.FileIsOpen());
        QCOMPARE(w.form.SpinEditBeginF->text().trimmed(), QString());
        QVERIFY(w.form.isVisible());
        QTest::keyClick(&w.form, Qt::Key_Escape);
        QVERIFY(!w.form.isVisible());
    }

    void AFailedOpenLeavesNoFileAndShowsTheError() {
        TWindow w(dir.path());
        QFile junk(dir.filePath("junk.mp3"));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write(QByteArray(3000, '\x11'));
        junk.close();
        w.commands->OpenSelectedFile(junk.fileName());
        QCOMPARE(w.Errors.size(), size_t{1});
        QVERIFY(!w.form.FileIsOpen());
        QVERIFY(!w.form.MenuSave->isEnabled());
    }

    void TheCloseQuestionCanKeepTheProgramRunning() {
        TSettings s = TWindow::Defaults();
        s.CheckBoxAskBeforeExiting = true;
        TWindow w(dir.path(), s);
        w.Answer = false;
        w.form.close();
        QVERIFY(w.form.isVisible());
        w.Answer = true;
        w.form.close();
        QVERIFY(!w.form.isVisible());
    }

    void CtrlTSwitchesTheTagsOff() {
        TWindow w(dir.path());
        w.commands->OpenSelectedFile(Copy("silence-tone-silence-lame-64k-mono.mp3", "d.mp3"));
        QTest::keyClick(&w.form, Qt::Key_T, Qt::ControlModifier);
        QCOMPARE(w.commands->Session().TagsEnabled(), 0);
        QTest::keyClick(&w.form, Qt::Key_T, Qt::ControlModifier);
        QCOMPARE(w.commands->Session().TagsEnabled(), 1);
    }

    // The window reports what the session reports when another process has
    // the file: a save refused at once while someone reads it, and a save a
    // crash interrupted, completed when the file is opened again.
    void ASaveRefusedWhileAnotherProcessReadsTheFile() {
        TWindow w(dir.path());
        const std::string path =
            Copy("silence-tone-silence-lame-64k-mono.mp3", "read.mp3").toStdString();
        w.commands->OpenSelectedFile(QString::fromStdString(path));
        w.form.SpinEditBeginF->setValue(5);
        int ready[2];
        QVERIFY(::pipe(ready) == 0);
        WaitForBackgroundWork(); // the child must not inherit a pending flush
        const pid_t child = ::fork();
        if (child == 0) {
            const TMappedFile view = MapFile(path, false, nullptr, TMessageTable{});
            [[maybe_unused]] const ssize_t n = ::write(ready[1], "r", 1);
            ::usleep(500000);
            ::_exit(0);
        }
        char c = 0;
        QCOMPARE(::read(ready[0], &c, 1), ssize_t{1});
        w.form.MenuSave->trigger();
        QCOMPARE(w.Errors.size(), size_t{1});
        QVERIFY(w.Errors[0].rfind("存取文件被拒绝 (只读？) - ", 0) == 0);
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(ready[0]);
        ::close(ready[1]);
    }

    void AnInterruptedSaveIsCompletedWhenTheFileIsOpened() {
        const std::string path =
            Copy("silence-tone-silence-lame-64k-mono.mp3", "crashed.mp3").toStdString();
        WaitForBackgroundWork(); // the child must not inherit a pending flush
        const pid_t child = ::fork();
        if (child == 0) {
            // Stopped, as by a crash, in the middle of moving the frames.
            TSaveJournal::StopAfterChangesForTesting(6, 4096);
            TEditSession session(QuietCaller(), TWindow::Defaults());
            try {
                session.Open(path);
                session.SetTrim(30, 0);
                session.Save();
            } catch (...) {
            }
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        QCOMPARE(WEXITSTATUS(status), StoppedForTestingStatus);
        QVERIFY(QFile::exists(QString::fromStdString(JournalPathOf(path))));

        TWindow w(dir.path());
        w.commands->OpenSelectedFile(QString::fromStdString(path));
        QVERIFY(w.Errors.empty());
        QCOMPARE(w.Warnings.size(), size_t{1});
        QVERIFY(w.Warnings[0].find("保存已完成") != std::string::npos);
        QVERIFY(!QFile::exists(QString::fromStdString(JournalPathOf(path))));
        const TFileModel source = test::OpenFixture("silence-tone-silence-lame-64k-mono.mp3");
        QCOMPARE(w.commands->Session().Model().FrameCount, source.FrameCount - 30);
        QVERIFY(test::SaveScreenshot(w.form, QStringLiteral("SaveRecovery-Completed")));
    }
};

} // namespace mivelo

QTEST_MAIN(mivelo::MainCommandsTest)
#include "MainCommandsQtTest.moc"
