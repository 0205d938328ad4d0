// The main window driven as a user drives it: open, the trim controls in
// step, the volume, the keyboard, save and close, with the message boxes
// replaced by recorders.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

#include <sys/wait.h>
#include <unistd.h>

#include "controls/TimeSpin.h"
#include "edit/SaveJournal.h"
#include "gui/FileDialogScript.h"
#include "gui/GuiFixtures.h"
#include "gui/PreviewFixtures.h"
#include "io/FileLock.h"
#include "lang/LanguageFile.h"
#include "main/FormMain.h"
#include "main/MainCommands.h"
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
            commands->Caller().ShowInformation = [this](const std::string& t) {
                Informations.push_back(t);
            };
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
        std::vector<std::string> Warnings, Errors, Informations;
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

    static QByteArray Bytes(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The dialog is the real one the command shows.
    static void OnSaveDialog(std::function<void(QFileDialog&)> script) {
        test::OnFileDialog(std::move(script));
    }

    static QString ChosenName(QFileDialog& dialog) {
        auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        return name ? name->text() : QString();
    }

    // The user types a name into the name box.
    static void TypeName(QFileDialog& dialog, const QString& name) {
        auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(edit);
        edit->clear();
        QTest::keyClicks(edit, name);
    }

    // The user picks another type in the dialog's type list.
    static void PickType(QFileDialog& dialog, int index) {
        auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        QVERIFY(types);
        types->setCurrentIndex(index);
        emit types->activated(index);
        emit types->textActivated(types->itemText(index));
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
        QVERIFY(w.form.BitBtnTestBegin->isEnabled());
        QVERIFY(w.form.BitBtnWinAmpGetTrimEnd->isEnabled());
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

    // The time page typed into as a person does: a click into a field, then
    // the digits one key at a time. Every digit goes to the session at once;
    // the field being typed in keeps what was typed.
    void TypedTimesBecomeTheFramesThatAreSaved() {
        TWindow w(dir.path());
        const QString path = test::WriteLongSong(dir.path());
        w.commands->OpenSelectedFile(path);
        QVERIFY(w.Errors.empty());
        const TFileModel& m = w.commands->Session().Model();
        const int frames = m.FrameCount;
        w.form.PageControlTrim->setCurrentIndex(0);
        QApplication::setActiveWindow(&w.form);

        // Each key goes where the focus is when it is pressed.
        const auto keys = [](const QString& text) {
            for (const QChar c : text) QTest::keyClicks(QApplication::focusWidget(), QString(c));
        };
        const auto type = [&](QLineEdit* field, const QString& text) {
            QTest::mouseClick(field, Qt::LeftButton);
            QCoreApplication::processEvents(); // the click's selection of the digits
            keys(text);
        };
        TTimeSpin* begin = w.form.TimeSpinBeginS;
        TTimeSpin* end = w.form.TimeSpinEndS;
        type(end->SecondsField(), QStringLiteral("45"));
        QCOMPARE(end->SecondsField()->text(), QStringLiteral("45"));
        QCOMPARE(end->GetValue(), 45);
        QCOMPARE(w.form.SpinEditEndF->value(), int(SecondsToFrames(m.FirstHeader, 45)));
        // A colon moves on to the seconds, as the time is written.
        type(begin->MinutesField(), QStringLiteral("1:05"));
        QCOMPARE(begin->MinutesField()->text(), QStringLiteral("01"));
        QCOMPARE(begin->SecondsField()->text(), QStringLiteral("05"));
        QCOMPARE(begin->GetValue(), 65);
        const int beginFrames = int(SecondsToFrames(m.FirstHeader, 65));
        QCOMPARE(w.form.SpinEditBeginF->value(), beginFrames);
        // Backspace inside a value edits it like any other field.
        QTest::mouseClick(end->SecondsField(), Qt::LeftButton);
        QCoreApplication::processEvents();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
        QCOMPARE(end->SecondsField()->text(), QStringLiteral("4"));
        keys(QStringLiteral("2"));
        QCOMPARE(end->GetValue(), 42);
        const int endFrames = int(SecondsToFrames(m.FirstHeader, 42));
        QCOMPARE(w.form.SpinEditEndF->value(), endFrames);
        QCOMPARE(begin->GetValue(), 65); // the other control kept its time
        QVERIFY(test::SaveScreenshot(w.form, QStringLiteral("MainCommands-TypedTimes")));

        // Ctrl+S, pressed in the field, saves what was typed.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
        QVERIFY2(w.Errors.empty(), w.Errors.empty() ? "" : w.Errors.front().c_str());
        const TFileModel saved = OpenFile(path.toStdString(), TAnalysisOptions{}, QuietCaller());
        QCOMPARE(int(saved.FrameCount), frames - beginFrames - endFrames);
    }

    // The counts stop at 0 however the user steps down; the empty field
    // (no number) is only what a closed file leaves.
    void TheFrameCountsStopAtZeroAndAClosedFileLeavesThemEmpty() {
        TWindow w(dir.path());
        w.commands->OpenSelectedFile(Copy("silence-tone-silence-lame-64k-mono.mp3", "zero.mp3"));
        w.form.PageControlTrim->setCurrentIndex(1);
        QApplication::setActiveWindow(&w.form);
        QSpinBox* spin = w.form.SpinEditEndF;
        spin->setFocus(Qt::OtherFocusReason);
        const QString estimate = w.form.LabelSpaceSaved->text();
        QTest::keyClick(spin, Qt::Key_Down);
        QTest::keyClick(spin, Qt::Key_PageDown);
        QWheelEvent wheel(QPointF(10, 10), spin->mapToGlobal(QPointF(10, 10)), QPoint(),
                          QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(spin, &wheel);
        QCOMPARE(spin->value(), 0);
        QCOMPARE(spin->text(), QStringLiteral("0"));
        QCOMPARE(w.commands->Session().EndTrim(), 0);
        QCOMPARE(w.form.LabelSpaceSaved->text(), estimate);
        QTest::keyClick(spin, Qt::Key_Up);
        QCOMPARE(w.commands->Session().EndTrim(), 1);

        // Closed with a time of a second and more: every trim field is empty.
        w.form.TimeSpinBeginS->SetValue(2);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!w.form.FileIsOpen());
        for (QSpinBox* frames : {w.form.SpinEditBeginF, w.form.SpinEditEndF})
            QVERIFY2(frames->text().trimmed().isEmpty(), qPrintable(frames->text()));
        QCOMPARE(w.form.TimeSpinBeginS->SecondsField()->text(), QString());
    }

    // A default amplification above 0 raises the bar of every file opened:
    // the one-time warning comes with the first.
    void ADefaultAmplificationWarnsOnOpen() {
        QTemporaryDir own;
        TSettings s = TWindow::Defaults();
        s.TrackBarDefaultAmplification = 2;
        TWindow w(own.path(), s);
        w.commands->OpenSelectedFile(Copy("tone-1k-m9db-44k-mono.mp3", "loud.mp3"));
        QCOMPARE(w.form.TrackBarAmplification->value(), 2);
        QTRY_COMPARE(w.Warnings.size(), size_t{1});
        w.commands->OpenSelectedFile(Copy("tone-1k-m9db-44k-mono.mp3", "loud2.mp3"));
        QTest::qWait(20);
        QCOMPARE(w.Warnings.size(), size_t{1});
    }

    // A store that cannot be written (after a run as another user, or its
    // file a folder) is reported when the window closes; the window closes.
    // A stored position near the screen's lower right corner is pulled back
    // so that half of the window stays on the screen, the level strip's
    // height and a stored larger size counted.
    void AStoredPositionKeepsHalfOfTheWindowOnTheScreen_data() {
        QTest::addColumn<bool>("strip");
        QTest::addColumn<int>("storedHeight");
        QTest::newRow("without the strip") << false << 0;
        QTest::newRow("with the strip") << true << 0;
        QTest::newRow("with the strip, enlarged") << true << 520;
    }
    void AStoredPositionKeepsHalfOfTheWindowOnTheScreen() {
        QFETCH(bool, strip);
        QFETCH(int, storedHeight);
        QTemporaryDir folder;
        const QSize area = QGuiApplication::primaryScreen()->size();
        {
            TIniFile store(folder.filePath("registry.ini").toStdString());
            store.WriteInteger(SettingsSection, RegistryValue::MainFormTop, area.height() - 100);
            store.WriteInteger(SettingsSection, RegistryValue::MainFormLeft, area.width() - 100);
            store.WriteInteger(SettingsSection, "LevelStripVisible", strip ? 1 : 0);
            if (storedHeight > 0)
                store.WriteInteger(SettingsSection, "MainFormHeight", storedHeight);
        }
        TWindow w(folder.path());
        w.commands->FormCreate();
        QCOMPARE(w.form.LevelStripVisible(), strip);
        if (storedHeight > 0) QCOMPARE(w.form.height(), storedHeight);
        const QSize size = w.form.frameGeometry().size();
        QCOMPARE(w.form.y(), area.height() - size.height() / 2);
        QCOMPARE(w.form.x(), area.width() - size.width() / 2);
    }

    void AStoreThatCannotBeWrittenIsReportedAtClose() {
        test::TReadOnlyStore store;
        TFormMain form;
        auto* commands = new TMainCommands(form, store, TWindow::Defaults());
        std::vector<std::string> errors;
        commands->Caller().ShowErrorBox = [&](const std::string& t) { errors.push_back(t); };
        commands->FormCreate();
        form.show();
        commands->FormActivate();
        commands->OpenSelectedFile(Copy("tone-1k-m9db-44k-mono.mp3", "ro.mp3"));
        QTest::keyClick(&form, Qt::Key_L,
                        Qt::ControlModifier); // the level strip's switch is stored
        QCOMPARE(errors.size(), size_t{1});
        QTest::keyClick(&form, Qt::Key_Escape);
        QTest::keyClick(&form, Qt::Key_Escape);
        QVERIFY(!form.isVisible());
        QCOMPARE(errors.size(), size_t{2});
        QVERIFY2(errors[1].find("MainFormTop") != std::string::npos, errors[1].c_str());
    }

    // An in-place save kept open shows the file anew: its tags count again.
    // Another file opened: the bottom line no longer tells of the last one.
    void AfterAnInPlaceSaveTheTagsCountAndAnotherFileClearsTheBottomLine() {
        TWindow w(dir.path());
        w.commands->OpenSelectedFile(Copy("silence-tone-silence-lame-64k-mono.mp3", "tags.mp3"));
        QApplication::setActiveWindow(&w.form);
        w.form.SpinEditBeginF->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_T, Qt::ControlModifier);
        QCOMPARE(w.commands->Session().TagsEnabled(), 0);
        w.form.SpinEditBeginF->setValue(2);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
        QVERIFY(w.Errors.empty());
        QVERIFY(w.form.FileIsOpen());
        QCOMPARE(w.commands->Session().TagsEnabled(), 1);
        QVERIFY(!w.form.LabelSaveProof->text().isEmpty());
        w.commands->OpenSelectedFile(Copy("tone-1k-m9db-44k-mono.mp3", "next.mp3"));
        QVERIFY(w.form.LabelSaveProof->text().isEmpty());
        QVERIFY(w.form.LabelSaveProof->toolTip().isEmpty());
    }

    void AutomaticTrimAndVolumeSetTheControls() {
        QTemporaryDir own; // its registry has never shown the amplification warning
        TWindow w(own.path());
        w.commands->OpenSelectedFile(Copy("silence-tone-silence-lame-64k-mono.mp3", "a.mp3"));
        QTest::mouseClick(w.form.ButtonTrimSilence, Qt::LeftButton);
        QVERIFY(w.form.SpinEditBeginF->value() > 0);
        QVERIFY(w.form.SpinEditEndF->value() > 0);
        QTest::mouseClick(w.form.ButtonAutoVolume, Qt::LeftButton);
        QVERIFY(w.Errors.empty());
        QVERIFY(w.form.PanelVolumeMax->text() != QStringLiteral("?dB"));
        QCOMPARE(w.form.TrackBarAmplification->value(), w.commands->Session().Amplification());
        // The program raised the bar: the one-time warning is due as when the user does.
        QVERIFY(w.form.TrackBarAmplification->value() > 0);
        QTRY_COMPARE(w.Warnings.size(), size_t{1});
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
        // The trim controls keep their values; a second save works on what
        // the first one wrote.
        QCOMPARE(w.form.SpinEditBeginF->value(), 5);
        w.form.SpinEditBeginF->setValue(0);
        w.form.SpinEditEndF->setValue(4);
        w.form.MenuSave->trigger();
        QVERIFY(w.Errors.empty());
        QCOMPARE(w.commands->Session().Model().FrameCount, frames - 9);
        QCOMPARE(w.form.SpinEditEndF->maximum(), frames - 9);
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

    // The same edit through the window and through the command line gives the
    // same bytes: both front ends drive one session.
    void SaveAsThroughTheWindowEqualsTheCommandLine() {
        TWindow w(dir.path());
        const QString source = Copy("silence-tone-silence-lame-64k-mono.mp3", "edit.mp3");
        w.commands->OpenSelectedFile(source);
        QTest::mouseClick(w.form.ButtonTrimSilence, Qt::LeftButton);
        w.form.TrackBarAmplification->setValue(2);
        QTRY_COMPARE(w.Warnings.size(), size_t{1}); // the one-time amplification warning
        w.form.TrackBarFadeOut->setValue(11);

        const QString target = dir.filePath("edit-window.mp3");
        QString proposed, afterTypeChange, filter;
        OnSaveDialog([&](QFileDialog& dialog) {
            proposed = ChosenName(dialog);
            filter = dialog.selectedNameFilter();
            PickType(dialog, 1);
            afterTypeChange = ChosenName(dialog);
            PickType(dialog, 0);
            QVERIFY(test::SaveScreenshot(dialog, QStringLiteral("MainCommands-SaveAsDialog")));
            TypeName(dialog, target);
            static_cast<QDialog&>(dialog).accept(); // as the Save button does
        });
        w.form.MenuSaveAs->trigger();
        QVERIFY2(w.Errors.empty(), w.Errors.empty() ? "" : w.Errors.front().c_str());
        QCOMPARE(proposed, w.commands->ProposedSaveAsName());
        QVERIFY(filter.contains(QStringLiteral("*.mp3")));
        QVERIFY2(afterTypeChange.endsWith(QStringLiteral(".wav")), qPrintable(afterTypeChange));
        QVERIFY(QFile::exists(target));
        // The window proves what it wrote.
        QVERIFY2(w.form.LabelSaveProof->text().startsWith(QStringLiteral("无损：")),
                 qPrintable(w.form.LabelSaveProof->text()));
        QVERIFY(w.form.LabelSaveProof->toolTip().contains(QStringLiteral("global_gain")));
        QVERIFY(test::SaveScreenshot(w.form, QStringLiteral("MainCommands-SaveProof")));

        const QString byCli = dir.filePath("edit-cli.mp3");
        QProcess cli;
        cli.start(QStringLiteral(MIVELO_CLI),
                  {QStringLiteral("save"), source, QStringLiteral("-o"), byCli,
                   QStringLiteral("--auto-trim"), QStringLiteral("--gain"), QStringLiteral("2"),
                   QStringLiteral("--fade-out"), QStringLiteral("11")});
        QVERIFY(cli.waitForFinished(60000));
        QCOMPARE(cli.exitCode(), 0);
        QVERIFY(!Bytes(target).isEmpty());
        QVERIFY(Bytes(target) == Bytes(byCli));
    }

    void SaveAsOntoTheSourceIsRefused() {
        TWindow w(dir.path());
        const QString source = Copy("tone-1k-m9db-44k-mono.mp3", "own.mp3");
        const QByteArray before = Bytes(source);
        w.commands->OpenSelectedFile(source);
        w.form.SpinEditBeginF->setValue(3);
        OnSaveDialog([&](QFileDialog& dialog) {
            dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
            TypeName(dialog, source);
            static_cast<QDialog&>(dialog).accept(); // as the Save button does
        });
        w.form.MenuSaveAs->trigger();
        QCOMPARE(w.Errors.size(), size_t{1});
        QVERIFY(Bytes(source) == before);
        QVERIFY(w.form.FileIsOpen());
    }

    // Esc reaches a running analysis through the core's message pump.
    void EscStopsTheAnalysisOfALongFile() {
        const QByteArray one = Bytes(
            QString::fromStdString(test::FixturePath("silence-tone-silence-lame-64k-mono.mp3")));
        QByteArray many;
        for (int i = 0; i < 400; ++i) many += one; // tens of thousands of frames
        const QString path = dir.filePath("long.mp3");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(many);
        f.close();

        // The stop the user asked for is told as an information, not an
        // error, in the window's language.
        for (const bool english : {false, true}) {
            TWindow w(dir.path());
            if (english) {
                TIniFile file = OpenLanguageFile(MIVELO_LANGUAGE_DIR "/English.Mivelo.ini");
                ApplyMessageTexts(file, w.commands->Caller().Messages());
            }
            QCoreApplication::postEvent(
                &w.form, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
            w.commands->OpenSelectedFile(path);
            QVERIFY(w.Errors.empty());
            QCOMPARE(w.Informations.size(), size_t{1});
            QCOMPARE(QString::fromStdString(w.Informations.front()),
                     english ? QStringLiteral("Stopped at the user's request")
                             : QStringLiteral("用户请求停止"));
            QVERIFY(!w.form.FileIsOpen());
            QVERIFY(w.form.isVisible()); // the Esc stopped the analysis and did nothing else
            QVERIFY(w.form.MenuOpen->isEnabled());
        }
    }

    void ADroppedFileIsOpened() {
        TWindow w(dir.path());
        w.commands->OpenSelectedFile(Copy("tone-1k-m9db-44k-mono.mp3", "first.mp3"));
        const QString second = Copy("silence-tone-silence-lame-64k-mono.mp3", "dropped.mp3");
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(second)});
        // A drop goes to the window that accepted the drag's entry.
        QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(&w.form, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w.form, &drop);
        QCOMPARE(w.form.EditName->text(), QStringLiteral("dropped.mp3"));
        QVERIFY(w.Errors.empty());
    }

    // With a file open and the longest values shown, no label or button text
    // is clipped.
    void EveryTextFitsWithAFileOpen() {
        TWindow w(dir.path());
        w.commands->OpenSelectedFile(Copy("silence-tone-silence-ffmpeg-vbr-mono.mp3", "fit.mp3"));
        QTest::mouseClick(w.form.ButtonAutoVolume, Qt::LeftButton);
        w.form.TrackBarAmplification->setValue(-8);
        w.form.SpinEditBeginF->setValue(w.form.SpinEditBeginF->maximum() / 3);
        w.form.SpinEditEndF->setValue(w.form.SpinEditEndF->maximum() / 3);
        QCoreApplication::processEvents();
        int checked = 0;
        QStringList clipped;
        for (QWidget* c : w.form.findChildren<QWidget*>()) {
            QString text;
            if (auto* label = qobject_cast<QLabel*>(c); label && !label->wordWrap())
                text = label->text();
            else if (auto* button = qobject_cast<QAbstractButton*>(c))
                text = button->text();
            if (text.isEmpty() || !c->isVisibleTo(&w.form)) continue;
            ++checked;
            QSize hint = c->sizeHint();
            if (qobject_cast<QToolButton*>(c)) // a glyph on a square button: the text alone
                hint = QSize(c->fontMetrics().horizontalAdvance(text) + 6,
                             c->fontMetrics().height() + 4);
            if (hint.width() > c->width() || hint.height() > c->height())
                clipped << QStringLiteral("%1 \"%2\" needs %3x%4, has %5x%6")
                               .arg(c->objectName(), text)
                               .arg(hint.width())
                               .arg(hint.height())
                               .arg(c->width())
                               .arg(c->height());
        }
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral("; "))));
        QVERIFY(checked > 15);
        QVERIFY(test::SaveScreenshot(w.form, QStringLiteral("MainCommands-LongestTexts")));
    }

    void KeysOfTheSettingsFileAndTheSwallowedCharacters() {
        TWindow w(dir.path());
        QTemporaryDir folder;
        w.commands->SetProgramFolder(folder.path().toStdString());
        const QString ini = folder.filePath(QStringLiteral("Mivelo.ini"));
        w.commands->OpenSelectedFile(Copy("silence-tone-silence-lame-64k-mono.mp3", "keys.mp3"));
        const int frames = w.commands->Session().Model().FrameCount;

        // "+", "-" and "." never reach a control.
        w.form.SpinEditBeginF->setFocus();
        w.form.SpinEditBeginF->setValue(7);
        for (char c : {'+', '-', '.'}) QTest::keyClicks(w.form.SpinEditBeginF, QString(QChar(c)));
        QCOMPARE(w.form.SpinEditBeginF->value(), 7);

        // Shift+Ctrl+F5 is the end-to-begin key, not the export.
        QTest::keyClick(&w.form, Qt::Key_F5, Qt::ShiftModifier | Qt::ControlModifier);
        QVERIFY(!QFile::exists(ini));
        QCOMPARE(w.form.SpinEditEndF->value(), frames - 7);

        // Shift+F5 exports; Shift+F6 imports what the file says now.
        QTest::keyClick(&w.form, Qt::Key_F5, Qt::ShiftModifier);
        QVERIFY(QFile::exists(ini));
        QVERIFY(w.commands->Session().Settings().CheckBoxCloseAfterSave == false);
        TIniFile file(ini.toStdString(), true);
        file.WriteInteger(SettingsSection, "CheckBoxCloseAfterSave", -1);
        QTest::keyClick(&w.form, Qt::Key_F6, Qt::ShiftModifier);
        QVERIFY(w.Errors.empty());
        QVERIFY(w.commands->Session().Settings().CheckBoxCloseAfterSave);
    }

    // A begin point on a frame that borrows from the cut is flagged; a click
    // moves it back to the clean cut before it.
    void ABorrowingBeginIsFlaggedAndSnapped() {
        TWindow w(dir.path());
        w.commands->OpenSelectedFile(Copy("clean-then-borrowing-lame-64k-mono.mp3", "snap.mp3"));
        QVERIFY(w.form.LabelBorrowWarning->isHidden());
        w.form.SpinEditBeginF->setValue(57);
        QVERIFY(w.form.LabelBorrowWarning->isVisibleTo(&w.form));
        QVERIFY(w.form.LabelSaveProof->isHidden());
        QVERIFY2(w.form.LabelBorrowWarning->toolTip().contains(QStringLiteral("第 40 帧")),
                 qPrintable(w.form.LabelBorrowWarning->toolTip()));
        QVERIFY(test::SaveScreenshot(w.form, QStringLiteral("MainCommands-BorrowWarning")));
        QTest::mouseClick(w.form.LabelBorrowWarning, Qt::LeftButton);
        QCOMPARE(w.form.SpinEditBeginF->value(), 40);
        QVERIFY(w.form.LabelBorrowWarning->isHidden());
        QVERIFY(!w.form.LabelSaveProof->isHidden());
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

    void AnInterruptedSaveIsUndoneWhenTheFileIsOpened() {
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
        // Stopped while moving: the journal holds what the moves overwrote.
        QVERIFY(w.Warnings[0].find("恢复为保存前") != std::string::npos);
        QVERIFY(!QFile::exists(QString::fromStdString(JournalPathOf(path))));
        const TFileModel source = test::OpenFixture("silence-tone-silence-lame-64k-mono.mp3");
        QCOMPARE(w.commands->Session().Model().FrameCount, source.FrameCount);
        QVERIFY(test::SaveScreenshot(w.form, QStringLiteral("SaveRecovery-Undone")));
    }
};

} // namespace mivelo

QTEST_MAIN(mivelo::MainCommandsTest)
#include "MainCommandsQtTest.moc"
