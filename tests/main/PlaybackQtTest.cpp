// Playing the file in the window through a fake sound device, as a user
// does it: a click on the strip sets where to play from, Space plays, the
// position line moves with the played time and the view follows it, Ctrl+B
// and Ctrl+E put the trim points at the frame under the line, Space stops.
#include <QFile>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include "controls/LevelStrip.h"
#include "gui/GuiFixtures.h"
#include "gui/ProgramFixture.h"
#include "gui/StripWindow.h"
#include "main/FormMain.h"
#include "main/MainCommands.h"
#include "main/PlaybackCommands.h"
#include "settings/IniFile.h"
#include "support/FakeAudioOutput.h"

namespace mivelo {

class PlaybackTest : public QObject {
    Q_OBJECT

    using TWindow = test::TStripWindow;

    QTemporaryDir dir;

    static void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key), mods);
    }

private slots:
    void thePositionMovesAndTheKeysTrimWhereItIs() {
        TWindow w(dir.path());
        w.commands->OpenSelectedFile(
            QString::fromStdString(test::FixturePath("edit-vbr-32k-mono.mp3")));
        QVERIFY(w.Errors.empty());
        w.form.resize(1000, 520);
        TLevelStrip& strip = *w.form.LevelStrip;
        QTRY_COMPARE(strip.width(), w.form.centralWidget()->width() - 8);
        const int frames = strip.FrameCount();
        QCOMPARE(frames, 265);

        // Where to play from: a click, then zoomed in around it.
        QTest::mouseClick(&strip, Qt::LeftButton, {}, QPoint(strip.XOfFrame(50) + 1, 20));
        QCOMPARE(strip.PlayPosition(), 50);
        for (int i = 0; i < 2; ++i) {
            const QPoint at(strip.XOfFrame(50) + 1, 20);
            QWheelEvent zoom(at, strip.mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                             Qt::ControlModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(&strip, &zoom);
        }
        QVERIFY(!strip.ShowsWholeFile());
        w.form.SpinEditBeginF->setFocus();

        Key(Qt::Key_Space);
        QVERIFY(w.commands->Playback().Playback().Playing());
        QVERIFY(!w.output->Played.empty());
        size_t samples = 0;
        for (const TPcmClip& clip : w.output->Played) samples += clip.Samples.size();
        QCOMPARE(samples, size_t(frames - 50) * 1152); // to the end, nothing cut
        QCOMPARE(w.form.SpinEditBeginF->value(), 0);   // Space went to the player

        // 32 kHz MPEG-1: 36 ms a frame.
        w.output->PlayedUsValue = 2000000;
        QTRY_COMPARE(strip.PlayPosition(), 50 + 55);
        Key(Qt::Key_B, Qt::ControlModifier);
        QCOMPARE(w.form.SpinEditBeginF->value(), 105);
        QCOMPARE(strip.BeginFrames(), 105);
        QCOMPARE(strip.XOfFrame(strip.BeginFrames()), strip.XOfFrame(strip.PlayPosition()));
        QVERIFY(test::SaveScreenshot(w.form, QStringLiteral("Playback-Playing")));

        // Far on: the view has followed the line.
        w.output->PlayedUsValue = 7000000;
        QTRY_COMPARE(strip.PlayPosition(), 50 + 194);
        const int x = strip.XOfFrame(strip.PlayPosition());
        QVERIFY2(x >= 0 && x < strip.width(), qPrintable(QString::number(x)));
        Key(Qt::Key_E, Qt::ControlModifier);
        QCOMPARE(w.form.SpinEditEndF->value(), frames - 245);
        QCOMPARE(w.commands->Session().EndTrim(), frames - 245);
        QVERIFY(test::SaveScreenshot(w.form, QStringLiteral("Playback-Followed")));

        // A click while playing plays on from there.
        const size_t clips = w.output->Played.size();
        QTest::mouseClick(&strip, Qt::LeftButton, {}, QPoint(strip.XOfFrame(240) + 1, 20));
        QVERIFY(w.commands->Playback().Playback().Playing());
        QVERIFY(w.output->Played.size() > clips);
        w.output->PlayedUsValue = 36000 * 4;
        QTRY_COMPARE(strip.PlayPosition(), 244);
        Key(Qt::Key_Space);
        QVERIFY(!w.commands->Playback().Playback().Playing());
        QCOMPARE(strip.PlayPosition(), 244); // the line stays where it stopped
        // Each key is a step of its own.
        Key(Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(w.form.SpinEditEndF->value(), 0);
        QCOMPARE(w.form.SpinEditBeginF->value(), 105);

        // From a frame inside the kept range it plays to the range's end.
        Key(Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(w.form.SpinEditEndF->value(), frames - 245);
        QTest::mouseClick(&strip, Qt::LeftButton, {}, QPoint(strip.XOfFrame(200) + 1, 20));
        QCOMPARE(strip.PlayPosition(), 200);
        w.output->Played.clear();
        Key(Qt::Key_Space);
        samples = 0;
        for (const TPcmClip& clip : w.output->Played) samples += clip.Samples.size();
        QCOMPARE(samples, size_t(245 - 200) * 1152);
        // Played out, it ends by itself.
        w.output->FinishClip();
        w.output->DeliverDone();
        QVERIFY(!w.commands->Playback().Playback().Playing());
        QCOMPARE(strip.PlayPosition(), 244);
    }

    // The enlarged window playing, at three zooms, with the built-in texts
    // and with the English language file.
    void screenshotsWhilePlayingInBothLanguages() {
        for (const bool english : {false, true}) {
            QTemporaryDir folder;
            test::TProgram p(folder.path());
            auto device = std::make_unique<TFakeAudioOutput>();
            TFakeAudioOutput* output = device.get();
            p.commands->Playback().SetAudioOutput(std::move(device));
            if (english) p.language.LoadLanguageFile(MIVELO_LANGUAGE_DIR "/English.Mivelo.ini");
            if (!p.main.LevelStripVisible()) p.commands->ToggleLevelStrip();
            p.commands->OpenSelectedFile(
                QString::fromStdString(test::FixturePath("edit-vbr-32k-mono.mp3")));
            QVERIFY(p.Errors.empty());
            p.main.resize(1180, 640);
            TLevelStrip& strip = *p.main.LevelStrip;
            QTRY_COMPARE(strip.width(), p.main.centralWidget()->width() - 8);
            QTRY_VERIFY_WITH_TIMEOUT(p.commands->LevelScanDone(), 10000);
            p.commands->Session().SetTrim(20, 30);
            p.main.SpinEditEndF->setValue(30);
            p.main.SpinEditBeginF->setValue(20);
            const QString language =
                english ? QStringLiteral("English") : QStringLiteral("Chinese");
            QVERIFY(test::SaveScreenshot(p.main, "Waveform-Whole-" + language));
            QTest::mouseClick(&strip, Qt::LeftButton, {}, QPoint(strip.XOfFrame(60) + 1, 20));
            p.main.SpinEditBeginF->setFocus();
            Key(Qt::Key_Space);
            output->PlayedUsValue = 3000000;
            QTRY_COMPARE(strip.PlayPosition(), 60 + 83);
            QVERIFY(test::SaveScreenshot(p.main, "Waveform-Playing-" + language));
            for (int i = 0; i < 3; ++i) QTest::mouseClick(strip.ButtonZoomIn(), Qt::LeftButton);
            QVERIFY(strip.AtFrameLevel());
            QVERIFY(test::SaveScreenshot(p.main, "Waveform-PlayingFrames-" + language));
            Key(Qt::Key_Space);
            QVERIFY(!p.commands->Playback().Playback().Playing());
            if (english)
                QCOMPARE(strip.ButtonZoomIn()->toolTip(), QStringLiteral("Zoom in (Ctrl+wheel)"));
        }
    }

    void spaceWithoutAFileIsTheFocusedButtons() {
        TWindow w(dir.path());
        w.form.SpinEditBeginF->setFocus();
        Key(Qt::Key_Space);
        QVERIFY(!w.commands->Playback().Playback().Playing());
        QVERIFY(w.output->Played.empty());
    }
};

} // namespace mivelo

QTEST_MAIN(mivelo::PlaybackTest)
#include "PlaybackQtTest.moc"
