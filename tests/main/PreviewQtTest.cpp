// The preview buttons, their keys and the "W" buttons through the real
// window, with a fake sound device, a fake player link and a fake desktop.
#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <cmath>

#include "gui/PreviewFixtures.h"

namespace mivelo {

namespace {

// Drives preview playback through a real main window and reads the outcome from the fakes around
// it. A slot copies a fixture into the shared temporary folder, opens it through the commands
// object and presses buttons or keys. What would have been heard is then in Device->Played, what
// was passed to other programs in Desktop, and messages to the user in Errors, Informations and
// Questions. The end of a clip reaches the window only when a test calls DeliverDone, so the state
// between a stop and its notice can be checked. The link to media players is polled by calling
// TimerTimer.
double RmsDb(const std::vector<int16_t>& samples) {
    double sum = 0;
    for (const int16_t s : samples) sum += double(s) * s;
    // Ten times the logarithm of the mean square, relative to a sample value of 1 and not to full
    // scale, so only differences between two results are meaningful. The list must hold at least
    // one sample that is not zero.
    return 10 * std::log10(sum / double(samples.size()));
}

// The caption's colour while the button can be used.
QColor CaptionColor(QToolButton* button) {
    // The Active group is named explicitly, so the answer does not depend on whether the button is
    // enabled. After a file is closed this gives black although the disabled button is drawn in
    // another colour.
    return button->palette().color(QPalette::Active, QPalette::ButtonText);
}

} // namespace

class PreviewPlayerTest : public QObject {
    Q_OBJECT

    using TWindow = test::TPreviewWindow;

    QTemporaryDir dir;

    QString Copy(const QString& fixture, const QString& name) {
        return test::CopyFixture(fixture.toStdString(), dir.path(), name);
    }
    // Writes long.mp3 with 5000 frames, about 130 seconds at 44.1 kHz, so that player positions of
    // 30 and 60 seconds fall inside the song.
    QString LongSong() { return test::WriteLongSong(dir.path()); }
    // Takes a plain function pointer, so the lambdas passed in must not capture anything. The
    // change is made on top of the default settings, which leaves the others as they are.
    static TSettings With(void (*change)(TSettings&)) {
        TSettings s = TEditSession::DefaultSettings();
        change(s);
        return s;
    }

private slots:
    // A Lyrics3 block larger than the memory image stays out of it: the
    // preview plays the frames instead of finding no room for them.
    void ALargeLyricsBlockLeavesTheFramesRoom() {
        TWindow w(dir.path());
        const QString path = Copy("tone-1k-m9db-44k-mono.mp3", "lyrics.mp3");
        QByteArray block = "LYRICSBEGIN"
                           "IND0000210"
                           "LYR";
        // The size of a field is written as five digits, so 90000 still fits; 100000 would need a
        // sixth and break the layout.
        const int lyrics = 90000;
        block += QByteArray::number(lyrics).rightJustified(5, '0');
        block += QByteArray(lyrics, 'x');
        // Adds fields of 90008 bytes, 3 for the name, 5 for the size and 90000 of text, until the
        // block is at least 1000 bytes larger than the room for the preview image.
        while (block.size() < int(PreviewImageRoom) + 1000) {
            block += "EAL" + QByteArray::number(lyrics).rightJustified(5, '0');
            block += QByteArray(lyrics, 'y');
        }
        // The number is taken before anything is appended, so it counts from LYRICSBEGIN up to
        // here and leaves out its own six digits and the nine of LYRICS200. The Lyrics3Size
        // checked below is the whole block, these 15 bytes included.
        block += QByteArray::number(block.size()).rightJustified(6, '0') + "LYRICS200";
        QFile file(path);
        QVERIFY(file.open(QIODevice::Append));
        file.write(block);
        // Closing writes out what QFile still buffers; the window must find the complete block
        // when it opens the path.
        file.close();
        w.commands->OpenSelectedFile(path);
        QVERIFY(w.Errors.empty());
        QCOMPARE(w.commands->Session().Model().Lyrics3Size, uint32_t(block.size()));
        const int frames = w.commands->Session().Model().FrameCount;
        // Focus is given to a widget in the active window. Without this line focusWidget() could
        // be null and the key below would have no target.
        QApplication::setActiveWindow(&w.form);
        w.form.SpinEditBeginF->setFocus();
        QTest::keyClick(QApplication::focusWidget(), '[');
        // The message may be evaluated even when the check passes, hence the test for an empty
        // list before its first element is read.
        QVERIFY2(w.Informations.empty(), w.Informations.empty() ? "" : w.Informations[0].c_str());
        QVERIFY(w.Errors.empty());
        QCOMPARE(w.Device->Played.size(), size_t(1));
        QCOMPARE(w.PlayedFrames(0), size_t(frames));
    }

    void TheButtonsFormAGroupAndPopUpWhenPlaybackEnds() {
        TWindow w(dir.path());
        // No file: the buttons are off and the keys do nothing.
        QVERIFY(!w.form.BitBtnTestBegin->isEnabled());
        // Sent to the form itself, as no control needs the focus for the bracket keys to work.
        QTest::keyClick(&w.form, '[');
        QVERIFY(w.Device->Played.empty());

        w.commands->OpenSelectedFile(Copy("tone-1k-m9db-44k-mono.mp3", "tone.mp3"));
        const int frames = w.commands->Session().Model().FrameCount;
        QTest::mouseClick(w.form.BitBtnTestBegin, Qt::LeftButton);
        QCOMPARE(w.Device->Played.size(), size_t(1));
        // Five seconds asked, the whole short file played.
        QCOMPARE(w.PlayedFrames(0), size_t(frames));
        QVERIFY(w.form.BitBtnTestBegin->isChecked());

        // The end button while the begin preview plays: only it stays down.
        QTest::keyClick(&w.form, ']');
        QCOMPARE(w.Device->Played.size(), size_t(2));
        QVERIFY(!w.form.BitBtnTestBegin->isChecked());
        QVERIFY(w.form.BitBtnTestEnd->isChecked());
        QVERIFY(test::SaveScreenshot(w.form, QStringLiteral("MainWindowPreviewPlaying")));
        // The notice of the stopped first preview does not end the second.
        QCOMPARE(w.Device->DeliverDone(), 1);
        QVERIFY(w.form.BitBtnTestEnd->isChecked());
        // The clip ends first, then the window is told. The button rises and the device is closed
        // once the notice has been delivered.
        w.Device->FinishClip();
        w.Device->DeliverDone();
        QVERIFY(!w.form.BitBtnTestEnd->isChecked());
        QVERIFY(!w.Device->IsOpen());

        // Pressing a down button again raises it and stops the preview.
        QTest::keyClick(&w.form, '[');
        QVERIFY(w.Device->IsOpen());
        QTest::keyClick(&w.form, '[');
        QVERIFY(!w.form.BitBtnTestBegin->isChecked());
        QVERIFY(!w.Device->IsOpen());
        QVERIFY(w.Errors.empty());
    }

    // Shift+[ is "{" on many keyboards: the key counts, not the character.
    void TheBracketKeysPlayOneSecondWithShift() {
        TWindow w(dir.path());
        w.commands->OpenSelectedFile(Copy("tone-1k-m9db-44k-mono.mp3", "tone.mp3"));
        w.form.SpinEditBeginF->setFocus(Qt::OtherFocusReason);
        // Sent to the spin box, so the box must let the bracket keys through to the preview even
        // while it has the focus.
        QTest::keyClick(w.form.SpinEditBeginF, Qt::Key_BraceLeft, Qt::ShiftModifier);
        QTest::keyClick(w.form.SpinEditBeginF, Qt::Key_BraceRight, Qt::ShiftModifier);
        QCOMPARE(w.Device->Played.size(), size_t(2));
        // One second at 44.1 kHz is 44100 / 1152 = 38.28 frames, rounded up to 39.
        QCOMPARE(w.PlayedFrames(0), size_t(39));
        QCOMPARE(w.PlayedFrames(1), size_t(39));
        QVERIFY(w.form.BitBtnTestEnd->isChecked());
        QVERIFY(!w.form.BitBtnTestBegin->isChecked());
    }

    void WithoutStickyButtonsTheButtonPopsUpAtOnce() {
        TWindow w(dir.path(), With([](TSettings& s) { s.CheckBoxStickyPreviewButtons = false; }));
        w.commands->OpenSelectedFile(Copy("tone-1k-m9db-44k-mono.mp3", "tone.mp3"));
        QTest::mouseClick(w.form.BitBtnTestBegin, Qt::LeftButton);
        // The button is up although the device is still open, so here its state does not tell
        // whether something plays.
        QVERIFY(!w.form.BitBtnTestBegin->isChecked());
        QVERIFY(w.Device->IsOpen());
        // Pressed again: the preview starts anew.
        QTest::mouseClick(w.form.BitBtnTestBegin, Qt::LeftButton);
        QCOMPARE(w.Device->Played.size(), size_t(2));
    }

    void ShiftPlaysOneSecondAndCtrlAddsEightSteps() {
        TWindow w(dir.path());
        w.commands->OpenSelectedFile(Copy("tone-1k-m9db-44k-mono.mp3", "tone.mp3"));
        QTest::mouseClick(w.form.BitBtnTestBegin, Qt::LeftButton, Qt::ShiftModifier);
        QCOMPARE(w.PlayedFrames(0), size_t(39));
        // Eight steps down and Ctrl: heard as the file is.
        w.form.TrackBarAmplification->setValue(-8);
        QTest::mouseClick(w.form.BitBtnTestEnd, Qt::LeftButton,
                          Qt::ShiftModifier | Qt::ControlModifier);
        // Back to 0 for the clips that follow; those started with Ctrl must then be louder than
        // those without.
        w.form.TrackBarAmplification->setValue(0);
        QTest::mouseClick(w.form.BitBtnTestBegin, Qt::LeftButton);
        // Raises the begin button again and stops its clip. It adds nothing to Played, which
        // matters for the indexes used below.
        QTest::mouseClick(w.form.BitBtnTestBegin, Qt::LeftButton);
        QTest::mouseClick(w.form.BitBtnTestEnd, Qt::LeftButton, Qt::ShiftModifier);
        // The key with Ctrl held: its character is a control code.
        QTest::keyClick(&w.form, Qt::Key_BracketLeft, Qt::ControlModifier);
        QTest::keyClick(&w.form, Qt::Key_BracketLeft, Qt::ControlModifier);
        // The clips in order: 0 begin with Shift, 1 end with Shift and Ctrl at slider -8, 2 begin,
        // 3 end with Shift, 4 begin by key with Ctrl. The presses that only stopped a clip are not
        // in the list.
        const auto& played = w.Device->Played;
        QCOMPARE(played.size(), size_t(5));
        // Clips 4 and 2 both start at the begin with the slider at 0 and differ only in Ctrl, so
        // the gain comes from the eight added steps.
        QVERIFY(RmsDb(played[4].Samples) > RmsDb(played[2].Samples) + 6);
        // Ctrl with the bracket key must not have closed the file.
        QVERIFY(w.commands->Session().FileIsOpen());
        QCOMPARE(w.PlayedFrames(1), size_t(39));
        // Clip 1 was played at -8 + 8 = 0 steps and clip 3 at 0. Both are the last second of the
        // file, so their levels must agree to within 0.1 dB.
        QVERIFY(std::abs(RmsDb(played[1].Samples) - RmsDb(played[3].Samples)) < 0.1);
        QVERIFY(RmsDb(played[2].Samples) > RmsDb(played[1].Samples) - 0.1);
    }

    void NothingToPlayIsSaidAndTheButtonPopsUp() {
        // With this setting true the preview plays the part that is cut away, not what remains, so
        // without a trim there is nothing to hear.
        TWindow w(dir.path(), With([](TSettings& s) { s.RadioGroupPreviewPlaysWhat = true; }));
        w.commands->OpenSelectedFile(Copy("tone-1k-m9db-44k-mono.mp3", "tone.mp3"));
        // Nothing is cut at the begin.
        QTest::mouseClick(w.form.BitBtnTestBegin, Qt::LeftButton);
        QCOMPARE(w.Informations, std::vector<std::string>{"无预览。"});
        QVERIFY(!w.form.BitBtnTestBegin->isChecked());
        QVERIFY(w.Device->Played.empty());
        // The hints describe the result, so they go with the cut part.
        QVERIFY(w.form.BitBtnTestBegin->toolTip().isEmpty());
        // Ten frames cut: those are heard.
        w.form.SpinEditBeginF->setValue(10);
        QTest::mouseClick(w.form.BitBtnTestBegin, Qt::LeftButton);
        QCOMPARE(w.PlayedFrames(0), size_t(10));
    }

    void TheExternalPlayerGetsTheFilesUntilTheFileIsClosed() {
        // False selects the external player: the preview is written to a file and passed to the
        // desktop, and the sound device stays unused.
        TWindow w(dir.path(), With([](TSettings& s) { s.RadioGroupPreviewMode = false; }));
        w.commands->OpenSelectedFile(Copy("tone-1k-m9db-44k-mono.mp3", "tone.mp3"));
        QTest::mouseClick(w.form.BitBtnTestBegin, Qt::LeftButton);
        QTest::mouseClick(w.form.BitBtnTestEnd, Qt::LeftButton);
        // Two previews in a row go to two file names, so the second does not overwrite the first,
        // which a player may still be reading.
        QCOMPARE(w.Desktop.OpenedFiles, QStringList({dir.filePath("Mivelo.preview.mp3"),
                                                     dir.filePath("Mivelo.preview.alt.mp3")}));
        QVERIFY(!w.form.BitBtnTestBegin->isChecked());
        QVERIFY(!w.form.BitBtnTestEnd->isChecked());
        QVERIFY(QFile::exists(dir.filePath("Mivelo.preview.alt.mp3")));
        QVERIFY(w.Device->Played.empty());
        // Closing the song also deletes both preview files.
        w.commands->MenuCloseClick();
        QVERIFY(!QFile::exists(dir.filePath("Mivelo.preview.mp3")));
        QVERIFY(!QFile::exists(dir.filePath("Mivelo.preview.alt.mp3")));
    }

    void ADeviceThatCannotPlayOffersTheExternalPlayer() {
        TWindow w(dir.path());
        w.commands->OpenSelectedFile(Copy("tone-1k-m9db-44k-mono.mp3", "tone.mp3"));
        // Set after the file is open, so that the refusal meets the click on the preview button.
        w.Device->Refuse = true;
        QTest::mouseClick(w.form.BitBtnTestBegin, Qt::LeftButton);
        QCOMPARE(w.Questions.size(), size_t(1));
        QVERIFY(QString::fromStdString(w.Questions[0]).startsWith(QStringLiteral("预览失败")));
        QCOMPARE(w.Desktop.OpenedFiles.size(), 1);
        // Accepting the offer changes the setting as well, so later previews go to the external
        // player without another question.
        QVERIFY(!w.commands->Session().Settings().RadioGroupPreviewMode);
        QVERIFY(!w.form.BitBtnTestBegin->isChecked());
    }

    // No program takes the preview file: the window says so.
    void AnExternalPreviewNoProgramPlaysIsReported() {
        TWindow w(dir.path(), With([](TSettings& s) { s.RadioGroupPreviewMode = false; }));
        w.commands->OpenSelectedFile(Copy("tone-1k-m9db-44k-mono.mp3", "tone.mp3"));
        // The fake desktop still records the request but reports that it failed, hence one entry
        // in OpenedFiles and one error.
        w.Desktop.FilesOpen = false;
        QTest::mouseClick(w.form.BitBtnTestBegin, Qt::LeftButton);
        QCOMPARE(w.Desktop.OpenedFiles.size(), 1);
        QCOMPARE(w.Errors.size(), size_t(1));
        QVERIFY2(QString::fromStdString(w.Errors[0])
                     .startsWith(QStringLiteral("没有程序能播放预览文件")),
                 w.Errors[0].c_str());
    }

    // A Layer II file plays in the window as a Layer III one does; the
    // button stays down while it plays.
    void ALayer2FilePlaysInTheWindow() {
        TWindow w(dir.path());
        w.commands->OpenSelectedFile(Copy("layer2_crc_44k_joint_mixed.mp2", "song.mp2"));
        QVERIFY(w.form.BitBtnTestBegin->isEnabled());
        const int frames = w.commands->Session().Model().FrameCount;
        QTest::mouseClick(w.form.BitBtnTestBegin, Qt::LeftButton);
        QVERIFY(w.Questions.empty());
        QVERIFY(w.Errors.empty());
        QVERIFY(w.Desktop.OpenedFiles.isEmpty());
        QCOMPARE(w.Device->Played.size(), size_t(1));
        const TEditSession& session = w.commands->Session();
        // The length is worked out from the first header because the duration of a frame depends
        // on its sample rate. Five seconds at 44.1 kHz are 191.4 frames, so 192 when rounded up.
        const int32_t asked = PreviewLengthFrames(session.Model().FirstHeader,
                                                  session.Settings().SpinEditPreviewLength, false);
        // Stereo: 1152 samples a frame in each channel.
        QCOMPARE(w.Device->Played[0].Samples.size(), size_t(std::min(frames, asked)) * 1152 * 2);
        QVERIFY(w.form.BitBtnTestBegin->isChecked());
    }

    void SavingClosingAndMeasuringStopThePreview() {
        TWindow w(dir.path());
        w.commands->OpenSelectedFile(Copy("tone-1k-m9db-44k-mono.mp3", "tone.mp3"));
        QTest::mouseClick(w.form.BitBtnTestBegin, Qt::LeftButton);
        QVERIFY(w.Device->IsOpen());
        w.commands->SaveAsTo(dir.filePath("out.mp3"), 0);
        // The save closes the device at once, while the button waits for the notice delivered in
        // the next line.
        QVERIFY(!w.Device->IsOpen());
        w.Device->DeliverDone();
        QVERIFY(!w.form.BitBtnTestBegin->isChecked());

        w.commands->OpenSelectedFile(Copy("tone-1k-m9db-44k-mono.mp3", "tone.mp3"));
        QTest::mouseClick(w.form.BitBtnTestEnd, Qt::LeftButton);
        QTest::mouseClick(w.form.ButtonAutoVolume, Qt::LeftButton);
        QVERIFY(!w.Device->IsOpen());
        w.Device->DeliverDone();
        QVERIFY(!w.form.BitBtnTestEnd->isChecked());

        // After the measurement a preview can be started again; this one is there for the closing
        // of the file to stop.
        QTest::mouseClick(w.form.BitBtnTestEnd, Qt::LeftButton);
        QVERIFY(w.Device->IsOpen());
        w.commands->MenuCloseClick();
        QVERIFY(!w.Device->IsOpen());
        w.Device->DeliverDone();
        QVERIFY(!w.form.BitBtnTestEnd->isChecked());
        // Without a file the button is not just up but disabled.
        QVERIFY(!w.form.BitBtnTestEnd->isEnabled());
    }

    void APlayingPlayersPositionSetsTheTrimPoints() {
        TWindow w(dir.path());
        w.commands->OpenSelectedFile(LongSong());
        QCOMPARE(w.commands->Session().Model().FrameCount, 5000);
        // Opening polls at once.
        QVERIFY(w.FakeLink->Polls >= 1);
        QCOMPARE(CaptionColor(w.form.BitBtnWinAmpGetTrimBegin), QColor(Qt::black));
        // Stopped: black, and the buttons do nothing.
        w.FakeLink->Players = {{"org.mpris.MediaPlayer2.fake", TPlaybackStatus::Stopped, ""}};
        w.FakeLink->PositionMs = 60000;
        // Polls directly instead of waiting for the timer, so the window knows the new player
        // state before the click.
        w.commands->Preview().TimerTimer();
        QTest::mouseClick(w.form.BitBtnWinAmpGetTrimBegin, Qt::LeftButton);
        QCOMPARE(w.form.SpinEditBeginF->value(), 0);

        // The address must be that of the open file. For another one the hint would end with that
        // file's name, as it does further down.
        const QString url = QUrl::fromLocalFile(dir.filePath("long.mp3")).toString();
        w.FakeLink->Players[0] = {"org.mpris.MediaPlayer2.fake", TPlaybackStatus::Playing,
                                  url.toStdString()};
        w.commands->Preview().TimerTimer();
        QCOMPARE(CaptionColor(w.form.BitBtnWinAmpGetTrimEnd), QColor(Qt::yellow));
        QCOMPARE(w.form.BitBtnWinAmpGetTrimBegin->toolTip(),
                 QStringLiteral("通过读取媒体播放器的播放位置更新剪裁点"));
        QTest::mouseClick(w.form.BitBtnWinAmpGetTrimBegin, Qt::LeftButton);
        // 60 seconds are 60 * 44100 / 1152 = 2296.9 frames, cut down to the whole frame 2296.
        QCOMPARE(w.form.SpinEditBeginF->value(), 2296);
        QTest::mouseClick(w.form.BitBtnWinAmpGetTrimEnd, Qt::LeftButton);
        // The end trim counts from the end of the file: 5000 - 2296 = 2704 frames.
        QCOMPARE(w.form.SpinEditEndF->value(), 2704);
        QVERIFY(test::SaveScreenshot(w.form, QStringLiteral("MainWindowPlayerLinked")));

        // Paused on another file: it still works, and the hint names it.
        w.FakeLink->Players[0] = {"org.mpris.MediaPlayer2.fake", TPlaybackStatus::Paused,
                                  "file:///music/other%20song.mp3"};
        w.FakeLink->PositionMs = 30000;
        w.commands->Preview().TimerTimer();
        QCOMPARE(CaptionColor(w.form.BitBtnWinAmpGetTrimBegin), QColor(Qt::yellow));
        QVERIFY(
            w.form.BitBtnWinAmpGetTrimBegin->toolTip().endsWith(QStringLiteral("other song.mp3")));
        QTest::mouseClick(w.form.BitBtnWinAmpGetTrimBegin, Qt::LeftButton);
        // 30 * 44100 / 1152 = 1148.4, so frame 1148.
        QCOMPARE(w.form.SpinEditBeginF->value(), 1148);

        // Beyond the file and negative positions.
        w.FakeLink->PositionMs = 3600000;
        // No poll since the position was changed: the click itself asks the player where it is. An
        // hour is about frame 137812, far beyond 5000, so nothing is cut at the end.
        QTest::mouseClick(w.form.BitBtnWinAmpGetTrimEnd, Qt::LeftButton);
        QCOMPARE(w.form.SpinEditEndF->value(), 0);
        w.FakeLink->PositionMs = -5;
        QTest::mouseClick(w.form.BitBtnWinAmpGetTrimBegin, Qt::LeftButton);
        // A negative position is ignored and the value set before stays.
        QCOMPARE(w.form.SpinEditBeginF->value(), 1148);

        // Closing the file stops the poll: black again.
        w.commands->MenuCloseClick();
        QCOMPARE(CaptionColor(w.form.BitBtnWinAmpGetTrimBegin), QColor(Qt::black));
        // Disabled, it looks disabled: the style's grey, not the black of a usable one.
        QVERIFY(!w.form.BitBtnWinAmpGetTrimBegin->isEnabled());
        QVERIFY(w.form.BitBtnWinAmpGetTrimBegin->palette().color(
                    QPalette::Disabled, QPalette::ButtonText) != QColor(Qt::black));
        QVERIFY(test::SaveScreenshot(w.form, QStringLiteral("MainWindowPlayerButtonsDisabled")));
        const int polls = w.FakeLink->Polls;
        // Keeps the event loop running for two intervals and a little more, time enough for a
        // timer that was still active to raise the count.
        QTest::qWait(2 * TPreviewCommands::PollIntervalMs + 50);
        QCOMPARE(w.FakeLink->Polls, polls);
    }
};

} // namespace mivelo

// Supplies main() with the QApplication that widgets need. The moc output is included after it
// because the Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(mivelo::PreviewPlayerTest)
#include "PreviewQtTest.moc"
