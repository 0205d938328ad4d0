// The window reports what the session reports when another process has the
// file: a save refused at once while someone reads it, and a save that a
// crash interrupted, completed or undone when the file is opened again.
#include <QAction>
#include <QFile>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <sys/wait.h>
#include <unistd.h>

#include "edit/SaveJournal.h"
#include "gui/GuiFixtures.h"
#include "main/MainCommands.h"
#include "main/UnitMain.h"
#include "mpeg/FileLock.h"
#include "settings/IniFile.h"

namespace mivelo {

// Forks a child process that either holds the file open or dies in the middle of a save, and
// checks what the window tells the user afterwards. In the first test the child maps the file and
// signals through a pipe before the parent saves. In the second the child's save stops halfway and
// leaves a journal, which the parent's window finds when it opens the file. Warnings and errors
// are collected in lists instead of being shown as boxes that would block the test.
class SaveRecoveryTest : public QObject {
    Q_OBJECT

    struct TWindow {
        explicit TWindow(const QString& folder)
            : registry((folder + "/registry.ini").toStdString()),
              commands(new TMainCommands(form, registry, Settings())) {
            commands->Caller().ShowWarning = [this](const std::string& t) {
                Warnings.push_back(t);
            };
            commands->Caller().ShowErrorBox = [this](const std::string& t) { Errors.push_back(t); };
            commands->Caller().AskYesNo = [](const std::string&) { return true; };
            form.show();
            commands->FormActivate();
        }
        static TSettings Settings() {
            TSettings s = TEditSession::DefaultSettings();
            // The window must outlive a save so that its messages can still be read.
            s.CheckBoxCloseAfterSave = false;
            return s;
        }
        // Members are built in the order they are declared, so registry and form must stay ahead
        // of commands, which is given both.
        TIniFile registry;
        TFormMain form;
        TMainCommands* commands;
        std::vector<std::string> Warnings, Errors;
    };

    QTemporaryDir dir;

    std::string Copy(const QString& name) {
        const QString target = dir.filePath(name);
        // QFile::copy does not overwrite an existing file, so an earlier copy has to go first.
        QFile::remove(target);
        QFile::copy(
            QString::fromStdString(test::FixturePath("silence-tone-silence-lame-64k-mono.mp3")),
            target);
        // A copy takes over the permissions of its source; a read-only fixture would make the
        // saves fail for the wrong reason.
        QFile(target).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        return target.toStdString();
    }

private slots:
    void ASaveRefusedWhileAnotherProcessReadsTheFile() {
        TWindow w(dir.path());
        const std::string path = Copy("read.mp3");
        w.commands->OpenSelectedFile(QString::fromStdString(path));
        w.form.SpinEditBeginF->setValue(5);
        int ready[2];
        QVERIFY(::pipe(ready) == 0);
        WaitForBackgroundWork(); // the child must not inherit a pending flush
        const pid_t child = ::fork();
        if (child == 0) {
            // The view lives until the child exits half a second later, so the parent's save falls
            // in that time.
            const TMappedFile view = MapFile(path, false, nullptr, TMessageTable{});
            [[maybe_unused]] const ssize_t n = ::write(ready[1], "r", 1);
            ::usleep(500000);
            ::_exit(0);
        }
        char c = 0;
        // Blocks until the child has mapped the file; without it the save could come first and
        // succeed.
        QCOMPARE(::read(ready[0], &c, 1), ssize_t{1});
        w.form.MenuSave->trigger();
        QCOMPARE(w.Errors.size(), size_t{1});
        // rfind with position 0 compares the start of the text only.
        QVERIFY(w.Errors[0].rfind("存取文件被拒绝 (只读？) - ", 0) == 0);
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(ready[0]);
        ::close(ready[1]);
    }

    void AnInterruptedSaveIsCompletedWhenTheFileIsOpened() {
        const std::string path = Copy("crashed.mp3");
        WaitForBackgroundWork(); // the child must not inherit a pending flush
        const pid_t child = ::fork();
        if (child == 0) {
            // Stopped, as by a crash, in the middle of moving the frames.
            TSaveJournal::StopAfterChangesForTesting(6, 4096);
            // Works on a session alone: the child of a fork should not touch the window system.
            TEditSession session(QuietCaller(), TWindow::Settings());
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
        // Proves that the child stopped inside the save. Had the save finished or thrown, the
        // status would be 0.
        QCOMPARE(WEXITSTATUS(status), StoppedForTestingStatus);
        QVERIFY(QFile::exists(QString::fromStdString(JournalPathOf(path))));

        TWindow w(dir.path());
        w.commands->OpenSelectedFile(QString::fromStdString(path));
        QVERIFY(w.Errors.empty());
        QCOMPARE(w.Warnings.size(), size_t{1});
        QVERIFY(w.Warnings[0].find("保存已完成") != std::string::npos);
        QVERIFY(!QFile::exists(QString::fromStdString(JournalPathOf(path))));
        const TFileModel source = test::OpenFixture("silence-tone-silence-lame-64k-mono.mp3");
        // 30 frames fewer than the fixture: the save was completed, not undone.
        QCOMPARE(w.commands->Session().Model().FrameCount, source.FrameCount - 30);
        QVERIFY(test::SaveScreenshot(w.form, QStringLiteral("SaveRecovery-Completed")));
    }
};

} // namespace mivelo

QTEST_MAIN(mivelo::SaveRecoveryTest)
#include "SaveRecoveryQtTest.moc"
