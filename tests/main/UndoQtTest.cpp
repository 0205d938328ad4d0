// Undo and redo in the main window, driven by keys as a user drives them:
// digits typed into the trim controls, the amplification moved with the
// arrow keys, the tags switched off, then Ctrl+Z, Ctrl+Shift+Z and Ctrl+Y.
#include <QAction>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include "gui/GuiFixtures.h"
#include "main/FormMain.h"
#include "main/MainCommands.h"
#include "settings/IniFile.h"

namespace mivelo {

// Sends key presses to a shown main window and compares snapshots of what the user sees before and
// after undo and redo. A snapshot is a TShown, taken by Shown() from the trim boxes, the slider,
// the tag switch and the label of saved space. The first test records one after each kind of edit
// and walks back through them, then partly forward. The second shows that a save into the same
// file puts an end to undoing.
class UndoTest : public QObject {
    Q_OBJECT

    struct TWindow {
        explicit TWindow(const QString& folder)
            : registry((folder + "/registry.ini").toStdString()),
              commands(new TMainCommands(form, registry, Defaults())) {
            commands->Caller().ShowWarning = [](const std::string&) {};
            commands->Caller().ShowErrorBox = [this](const std::string& t) { Errors.push_back(t); };
            commands->Caller().AskYesNo = [](const std::string&) { return true; };
            // Keeps preview files in the test's own folder.
            commands->SetPreviewPath((folder + "/preview.mp3").toStdString());
            form.show();
            // Key presses go to the widget with the focus, so the window has to be on screen
            // before a test sets one.
            QVERIFY(QTest::qWaitForWindowExposed(&form));
            commands->FormActivate();
        }
        static TSettings Defaults() {
            TSettings s = TEditSession::DefaultSettings();
            s.CheckBoxCloseAfterSave = false;
            // Lets MenuSave write over the file without asking first.
            s.CheckBoxOverwriteAsk = false;
            return s;
        }
        // What the user sees of the edit.
        struct TShown {
            int Begin, End, Amplification, Tags;
            QString Saved;
            // Compares all five members, so an undo that restores a value but leaves the label
            // stale is noticed too.
            bool operator==(const TShown&) const = default;
        };
        TShown Shown() const {
            return {form.SpinEditBeginF->value(), form.SpinEditEndF->value(),
                    form.TrackBarAmplification->value(), commands->Session().TagsEnabled(),
                    form.LabelSpaceSaved->text()};
        }
        // Sends the key to whatever has the focus, as a keyboard would; a test must have focused a
        // control before.
        void Key(int key, Qt::KeyboardModifiers mods = Qt::ControlModifier) {
            QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key), mods);
        }
        TIniFile registry;
        TFormMain form;
        TMainCommands* commands;
        std::vector<std::string> Errors;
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
    void KeysStepBackAndForwardThroughTheEdits() {
        TWindow w(dir.path());
        w.commands->OpenSelectedFile(Copy("lame-vbr-rg-mono.mp3", "song.mp3"));
        QVERIFY(w.Errors.empty());
        w.form.PageControlTrim->setCurrentIndex(1);
        const TWindow::TShown opened = w.Shown();

        w.form.SpinEditBeginF->setFocus();
        w.form.SpinEditBeginF->selectAll();
        // Typing replaces the selected value in two changes, first 2 and then 25. Together they
        // must be one step for undo.
        QTest::keyClicks(w.form.SpinEditBeginF, QStringLiteral("25"));
        const TWindow::TShown typed = w.Shown();
        QCOMPARE(typed.Begin, 25);
        w.form.SpinEditEndF->setFocus();
        w.form.SpinEditEndF->selectAll();
        QTest::keyClicks(w.form.SpinEditEndF, QStringLiteral("7"));
        const TWindow::TShown ended = w.Shown();
        w.form.TrackBarAmplification->setFocus();
        QTest::keyClick(w.form.TrackBarAmplification, Qt::Key_Right);
        QTest::keyClick(w.form.TrackBarAmplification, Qt::Key_Right);
        const TWindow::TShown louder = w.Shown();
        QCOMPARE(louder.Amplification, opened.Amplification + 2);
        // Ctrl+T switches the tags while the slider keeps the focus.
        w.Key(Qt::Key_T);
        const TWindow::TShown untagged = w.Shown();
        QVERIFY(untagged.Tags != louder.Tags);
        QVERIFY(test::SaveScreenshot(w.form, QStringLiteral("Undo-Edited")));

        // Each control's run of changes is one step, the tag switch another.
        const std::vector<TWindow::TShown> back = {louder, ended, typed, opened};
        for (const TWindow::TShown& expected : back) {
            w.Key(Qt::Key_Z);
            QVERIFY(w.Shown() == expected);
        }
        // The controls could look right while the session kept the old values, so the session is
        // asked as well.
        QCOMPARE(w.commands->Session().BeginTrim(), opened.Begin);
        QCOMPARE(w.commands->Session().Amplification(), opened.Amplification);
        w.Key(Qt::Key_Z); // nothing left: a beep, no change
        QVERIFY(w.Shown() == opened);

        w.Key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(w.Shown() == typed);
        // Ctrl+Y goes on where Ctrl+Shift+Z stopped: both keys step through the same list, from
        // opened to typed to ended.
        w.Key(Qt::Key_Y);
        QVERIFY(w.Shown() == ended);
        // After a redo the label must show the estimate for the restored trim, not the one from
        // before it.
        QCOMPARE(w.form.LabelSpaceSaved->text(),
                 QString::fromStdString(w.commands->Session().Estimate().LabelSpaceSaved));
        QCOMPARE(w.commands->Session().EndTrim(), 7);
    }

    void AnInPlaceSaveIsFinalAndTheStatusLineSaysSo() {
        TWindow w(dir.path());
        const QString path = Copy("lame-vbr-rg-mono.mp3", "saved.mp3");
        w.commands->OpenSelectedFile(path);
        const int frames = w.commands->Session().Model().FrameCount;
        w.form.SpinEditBeginF->setFocus();
        w.form.SpinEditBeginF->selectAll();
        QTest::keyClicks(w.form.SpinEditBeginF, QStringLiteral("4"));
        w.form.MenuSave->trigger();
        QVERIFY(w.Errors.empty());
        // The model now describes the saved file, which has lost the four trimmed frames.
        QCOMPARE(w.commands->Session().Model().FrameCount, frames - 4);
        const QString status = w.form.LabelSaveProof->text();
        // The expected start is taken from the window's own message table, so the check does not
        // depend on the language.
        QVERIFY2(status.startsWith(QString::fromStdString(
                     w.commands->Caller().Messages().String(SavedInPlaceFinal))),
                 qPrintable(status));
        w.form.SpinEditBeginF->setFocus();
        w.Key(Qt::Key_Z);
        // Ctrl+Z neither changes the 4 in the box nor brings back the frames, which are gone from
        // the file.
        QCOMPARE(w.form.SpinEditBeginF->value(), 4);
        QCOMPARE(w.commands->Session().Model().FrameCount, frames - 4);
        QVERIFY(test::SaveScreenshot(w.form, QStringLiteral("Undo-SavedInPlace")));
    }
};

} // namespace mivelo

QTEST_MAIN(mivelo::UndoTest)
#include "UndoQtTest.moc"
