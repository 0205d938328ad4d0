// The level strip in the real window: its levels arrive from the background
// scan, its ends and the frame controls follow each other, and it can be
// hidden.
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWheelEvent>
#include <QtTest>

#include "controls/LevelStrip.h"
#include "edit/CutPoints.h"
#include "gui/GuiFixtures.h"
#include "gui/StripWindow.h"
#include "main/FormMain.h"
#include "main/MainCommands.h"
#include "settings/IniFile.h"
#include "support/CorpusFiles.h"

namespace mivelo {

class LevelStripTest : public QObject {
    Q_OBJECT

    using TWindow = test::TStripWindow;

    QTemporaryDir dir;

private slots:
    void theWindowGrowsByTheStripAndRemembersIt() {
        TWindow w(dir.path());
        QVERIFY(w.form.LevelStrip->isVisible());
        QCOMPARE(w.form.centralWidget()->height(), 361 + TFormMain::StripShift);
        QCOMPARE(w.form.GroupBoxVolume->y(), 228 + TFormMain::StripShift);
        QTest::keyClick(&w.form, Qt::Key_L, Qt::ControlModifier);
        QVERIFY(!w.form.LevelStrip->isVisible());
        QCOMPARE(w.form.centralWidget()->height(), 361);
        QCOMPARE(w.form.GroupBoxVolume->y(), 228);
        QCOMPARE(w.registry.ReadInteger(SettingsSection, "LevelStripVisible", 1), 0);
    }

    void levelsArriveAndShowTheTone() {
        TWindow w(dir.path());
        w.Open("silence-tone-silence-lame-64k-mono.mp3");
        // The scan's progress shows until it has ended.
        QVERIFY(w.form.LevelStrip->Scanning() || w.commands->LevelScanDone());
        QTRY_VERIFY_WITH_TIMEOUT(w.AllKnown(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(w.commands->LevelScanDone(), 10000);
        QVERIFY(!w.form.LevelStrip->Scanning());
        const auto columns = w.form.LevelStrip->Columns();
        const size_t n = columns.size();
        QVERIFY(n > 100);
        QVERIFY(columns[2].PeakDb < -60);
        QVERIFY(columns[n / 2].PeakDb > -30);
        QVERIFY(columns[n - 3].PeakDb < -60);
        // The automatic trim puts the ends where the silence ends.
        QTest::mouseClick(w.form.ButtonTrimSilence, Qt::LeftButton);
        QVERIFY(w.form.LevelStrip->BeginFrames() > 0 && w.form.LevelStrip->EndFrames() > 0);
        QVERIFY(test::SaveScreenshot(w.form, QStringLiteral("LevelStrip-SilenceAtBothEnds")));
        // Closing empties the strip; levels still under way are dropped.
        w.commands->MenuCloseClick();
        QCOMPARE(w.form.LevelStrip->FrameCount(), 0);
    }

    // A click sets the play position and leaves the marks; only a mark that
    // is grabbed moves, and its whole drag is one undo step.
    void aClickSetsThePositionAndOnlyADragMovesAMark() {
        TWindow w(dir.path());
        w.Open("edit-vbr-32k-mono.mp3");
        TLevelStrip& strip = *w.form.LevelStrip;
        const int frames = strip.FrameCount();
        QVERIFY(frames > 100);

        const int x = strip.XOfFrame(frames / 4);
        QTest::mouseClick(&strip, Qt::LeftButton, {}, QPoint(x, strip.height() / 2));
        QCOMPARE(w.form.SpinEditBeginF->value(), 0);
        QCOMPARE(w.form.SpinEditEndF->value(), 0);
        QCOMPARE(strip.PlayPosition(), strip.FrameUnderX(x));

        // The begin mark, grabbed at the left edge, dragged in steps.
        const int to = strip.XOfFrame(frames / 3);
        QTest::mousePress(&strip, Qt::LeftButton, {}, QPoint(strip.XOfFrame(0) + 1, 10));
        QTest::mouseMove(&strip, QPoint((strip.XOfFrame(0) + to) / 2, 10));
        QTest::mouseMove(&strip, QPoint(to, 10));
        QTest::mouseRelease(&strip, Qt::LeftButton, {}, QPoint(to, 10));
        QCOMPARE(w.form.SpinEditBeginF->value(), strip.FrameAtX(to));
        QCOMPARE(strip.BeginFrames(), w.form.SpinEditBeginF->value());
        QCOMPARE(strip.PlayPosition(), strip.FrameUnderX(x)); // a drag is no click
        // Dragging from the right takes the end along.
        const int back = strip.XOfFrame(frames * 3 / 4);
        QTest::mousePress(&strip, Qt::LeftButton, {}, QPoint(strip.width() - 2, 10));
        QTest::mouseMove(&strip, QPoint(back, 10));
        QTest::mouseRelease(&strip, Qt::LeftButton, {}, QPoint(back, 10));
        QCOMPARE(w.form.SpinEditEndF->value(), frames - strip.FrameAtX(back));
        // Undo takes back the drag of the end, then that of the begin.
        QTest::keyClick(&strip, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(w.form.SpinEditEndF->value(), 0);
        QCOMPARE(w.form.SpinEditBeginF->value(), strip.FrameAtX(to));
        QTest::keyClick(&strip, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(w.form.SpinEditBeginF->value(), 0);
        QTest::keyClick(&strip, Qt::Key_Y, Qt::ControlModifier);
        QTest::keyClick(&strip, Qt::Key_Y, Qt::ControlModifier);

        // The frame controls move the ends.
        w.form.SpinEditEndF->setValue(7);
        QCOMPARE(strip.EndFrames(), 7);
        // Keys move the end moved last: a frame, and with Shift a second.
        strip.setFocus();
        const int end = w.form.SpinEditEndF->value();
        QTest::keyClick(&strip, Qt::Key_Left);
        QCOMPARE(w.form.SpinEditEndF->value(), end + 1);
        const int xb = strip.XOfFrame(strip.BeginFrames());
        QTest::mousePress(&strip, Qt::LeftButton, {}, QPoint(xb, 10));
        QTest::mouseRelease(&strip, Qt::LeftButton, {}, QPoint(xb, 10));
        const int begin = w.form.SpinEditBeginF->value();
        QTest::keyClick(&strip, Qt::Key_Right, Qt::ShiftModifier);
        const int second =
            static_cast<int>(SecondsToFrames(w.commands->Session().Model().FirstHeader, 1));
        QCOMPARE(w.form.SpinEditBeginF->value(), begin + second);

        QTRY_VERIFY_WITH_TIMEOUT(w.AllKnown(), 10000);
        QVERIFY(test::SaveScreenshot(w.form, QStringLiteral("LevelStrip-Window")));
    }

    // Enlarged, the window gives every pixel it gains to the strip; the
    // designed controls keep their sizes and places (those below the strip
    // from the bottom edge), and the size is remembered with the position.
    void theEnlargedWindowGivesItsRoomToTheStrip() {
        TWindow w(dir.path());
        w.Open("edit-vbr-32k-mono.mp3");
        QVERIFY(w.form.windowFlags() & Qt::WindowMaximizeButtonHint);
        QVERIFY(w.form.maximumWidth() > 2000);
        const QSize designed = w.form.size();
        QWidget* client = w.form.centralWidget();
        const auto placeOf = [&](QWidget* c) { return c->geometry(); };
        const QRect advanced = placeOf(w.form.ButtonAdvancedInfo);
        const QRect trim = placeOf(w.form.GroupBoxTrim);
        const QRect volume = placeOf(w.form.GroupBoxVolume);
        const QRect fadeOut = placeOf(w.form.GroupBoxFadeOut);
        const int volumeFromBottom = client->height() - volume.top();

        w.form.resize(1100, 700);
        QTRY_COMPARE(w.form.size(), QSize(1100, 700));
        QCOMPARE(placeOf(w.form.ButtonAdvancedInfo), advanced);
        QCOMPARE(placeOf(w.form.GroupBoxTrim), trim);
        QCOMPARE(w.form.GroupBoxVolume->size(), volume.size());
        QCOMPARE(w.form.GroupBoxFadeOut->size(), fadeOut.size());
        QCOMPARE(client->height() - w.form.GroupBoxVolume->y(), volumeFromBottom);
        QCOMPARE(w.form.GroupBoxFadeOut->x(), fadeOut.x());
        const TLevelStrip& strip = *w.form.LevelStrip;
        QCOMPARE(strip.width(), client->width() - 8);
        QCOMPARE(strip.height(), TLevelStrip::StripHeight + (w.form.height() - designed.height()));
        QVERIFY(strip.ShowsWholeFile());
        QTRY_VERIFY_WITH_TIMEOUT(w.AllKnown(), 10000);
        QVERIFY(test::SaveScreenshot(w.form, QStringLiteral("Waveform-Enlarged")));

        // Smaller than designed it does not go.
        w.form.resize(200, 200);
        QTRY_COMPARE(w.form.size(), designed);
        QCOMPARE(placeOf(w.form.GroupBoxVolume), volume);

        // (Within the offscreen screen, which bounds a stored size.)
        w.form.resize(780, 560);
        QTRY_COMPARE(w.form.size(), QSize(780, 560));
        w.commands->FormClose();
        TWindow again(dir.path());
        again.commands->FormCreate();
        QCOMPARE(again.form.size(), QSize(780, 560));
    }

    // Ctrl with the wheel zooms around the pointer down to a few pixels a
    // frame, where each boundary shows whether a cut there is clean and the
    // frames that borrow are marked; the wheel scrolls, the buttons zoom,
    // a double click shows the whole file.
    void zoomDownToSingleFramesAndBack() {
        // Thirty copies of a file whose frames start clean and then borrow.
        QFile fixture(
            QString::fromStdString(test::FixturePath("clean-then-borrowing-lame-64k-mono.mp3")));
        QVERIFY(fixture.open(QIODevice::ReadOnly));
        const QByteArray once = fixture.readAll();
        const QString path = dir.filePath("thirty.mp3");
        QFile long_(path);
        QVERIFY(long_.open(QIODevice::WriteOnly));
        for (int i = 0; i < 30; ++i) long_.write(once);
        long_.close();
        TWindow w(dir.path());
        w.commands->OpenSelectedFile(path);
        w.form.resize(900, 560);
        TLevelStrip& strip = *w.form.LevelStrip;
        QTRY_COMPARE(strip.width(), w.form.centralWidget()->width() - 8);
        QTRY_VERIFY_WITH_TIMEOUT(w.AllKnown(), 10000);
        const int frames = strip.FrameCount();
        QVERIFY(frames > 2000);
        const QPoint at(strip.XOfFrame(frames / 2 + 40) + 1, strip.height() / 2);
        const int32_t under = strip.FrameUnderX(at.x());
        const auto wheel = [&](int notches, Qt::KeyboardModifiers mods) {
            QWheelEvent event(at, strip.mapToGlobal(at), QPoint(), QPoint(0, 120 * notches),
                              Qt::NoButton, mods, Qt::NoScrollPhase, false);
            QApplication::sendEvent(&strip, &event);
        };
        QVERIFY(!strip.AtFrameLevel());
        for (int i = 0; i < 10 && !strip.AtFrameLevel(); ++i) {
            wheel(1, Qt::ControlModifier);
            QCOMPARE(strip.FrameUnderX(at.x()), under);
        }
        QVERIFY(strip.AtFrameLevel());
        QVERIFY(test::SaveScreenshot(w.form, QStringLiteral("Waveform-Frames")));
        for (int i = 0; i < 10; ++i) wheel(1, Qt::ControlModifier);
        QCOMPARE(strip.FramesPerPixel(), 1.0 / TLevelStrip::MaxFramePixels);
        QVERIFY(std::abs(strip.FrameUnderX(at.x()) - under) <= 1);

        // What the user sees at each boundary in sight.
        const TFileModel& m = w.commands->Session().Model();
        const std::vector<uint8_t> clean = CleanCutFlags(m);
        const QImage image = strip.grab().toImage();
        int cleanSeen = 0, borrowSeen = 0;
        for (int32_t j = 0; j < frames; ++j) {
            const int x = strip.XOfFrame(j);
            if (x < 2 || x >= strip.width() - 40) continue;
            const QColor top = image.pixelColor(x, strip.height() / 4);
            const bool green = top.green() > 150 && top.red() < 120;
            QCOMPARE(green, clean[static_cast<size_t>(j)] == 1);
            cleanSeen += green;
            const QColor bottom = image.pixelColor(x + 8, strip.height() - 3);
            const bool orange = bottom.red() > 200 && bottom.green() > 90 && bottom.blue() < 80;
            QCOMPARE(orange, ReservoirReach(m, j) > 0);
            borrowSeen += orange;
        }
        QVERIFY(cleanSeen > 0);
        QVERIFY(borrowSeen > 0);

        // The wheel alone scrolls: toward the user is later.
        const double first = strip.FirstVisibleFrame();
        wheel(-1, Qt::NoModifier);
        QVERIFY(strip.FirstVisibleFrame() > first);
        wheel(1, Qt::NoModifier);
        QCOMPARE(strip.FirstVisibleFrame(), first);
        // The buttons zoom by two.
        const double perPixel = strip.FramesPerPixel();
        QTest::mouseClick(strip.ButtonZoomOut(), Qt::LeftButton);
        QCOMPARE(strip.FramesPerPixel(), perPixel * 2);
        QTest::mouseClick(strip.ButtonZoomIn(), Qt::LeftButton);
        QCOMPARE(strip.FramesPerPixel(), perPixel);
        QTest::mouseDClick(&strip, Qt::LeftButton, {}, QPoint(strip.width() / 2, 10));
        QVERIFY(strip.ShowsWholeFile());
        QCOMPARE(strip.FirstVisibleFrame(), 0.0);
        QCOMPARE(strip.XOfFrame(frames), strip.width() - 1);
    }

    // Real files of other projects' test suites, damaged ones among them: each
    // opens (or is refused with its error) and its scan ends.
    // A stream another program cut on a borrowing frame: its first frame's
    // data begins before the file, and the strip marks it as `info --at 0`
    // reports it, with every other frame as info reports it.
    void aFirstFrameThatBorrowsFromBeforeTheFileIsMarked() {
        const std::string cut = dir.filePath("cut-on-borrowing.mp3").toStdString();
        {
            TEditSession source(QuietCaller(), TWindow::Settings());
            source.Open(test::FixturePath("clean-then-borrowing-lame-64k-mono.mp3"));
            source.SetBeginFrames(57); // borrows 270 bytes from the 2 frames before it
            source.SaveAs(cut);
        }
        TWindow w(dir.path());
        w.commands->OpenSelectedFile(QString::fromStdString(cut));
        QVERIFY(w.Errors.empty());
        TLevelStrip& strip = *w.form.LevelStrip;
        QTRY_VERIFY_WITH_TIMEOUT(w.AllKnown(), 10000);
        QVERIFY(strip.AtFrameLevel()); // 42 frames: several pixels each
        const TFileModel& m = w.commands->Session().Model();
        QVERIFY(BorrowsBeforeFile(m, 0));
        QCOMPARE(ReservoirReach(m, 0), 0);
        const QImage image = strip.grab().toImage();
        QVERIFY(image.save(QStringLiteral(MIVELO_SCREENSHOTS "/Waveform-CutOnBorrowing.png")));
        const int width = strip.XOfFrame(1) - strip.XOfFrame(0);
        QVERIFY(width >= 4);
        int marked = 0;
        for (int32_t j = 0; j < strip.FrameCount(); ++j) {
            const QColor bottom =
                image.pixelColor(strip.XOfFrame(j) + width / 2, strip.height() - 3);
            const bool orange = bottom.red() > 200 && bottom.green() > 90 && bottom.blue() < 80;
            QCOMPARE(orange, ReservoirReach(m, j) > 0 || BorrowsBeforeFile(m, j));
            marked += orange;
        }
        QVERIFY(marked > 1);
    }

    void realWorldFilesScanToTheEnd() {
        const test::TCorpusFiles files = test::CorpusFilesWith({".mp3", ".wav"});
        if (files.Paths.empty()) QSKIP(files.Missing.c_str());
        TWindow w(dir.path());
        int scanned = 0;
        for (const auto& path : files.Paths) {
            const QString name = QString::fromStdString(path.string());
            w.Errors.clear();
            w.commands->OpenSelectedFile(name);
            if (!w.form.FileIsOpen()) {
                QVERIFY2(!w.Errors.empty(), qPrintable(name));
                continue;
            }
            QTRY_VERIFY2_WITH_TIMEOUT(w.commands->LevelScanDone(), qPrintable(name), 10000);
            ++scanned;
            w.commands->MenuCloseClick();
        }
        QVERIFY(scanned > 20);
    }

    void anInPlaceSaveScansTheSavedFile() {
        TWindow w(dir.path());
        const QString path = dir.filePath("save.mp3");
        QFile::remove(path);
        QVERIFY(
            QFile::copy(QString::fromStdString(test::FixturePath("edit-vbr-32k-mono.mp3")), path));
        QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        w.commands->OpenSelectedFile(path);
        const int frames = w.form.LevelStrip->FrameCount();
        w.form.SpinEditBeginF->setValue(20);
        w.form.MenuSave->trigger();
        QVERIFY(w.Errors.empty());
        QCOMPARE(w.form.LevelStrip->FrameCount(), frames - 20);
        QTRY_VERIFY_WITH_TIMEOUT(w.AllKnown(), 10000);
    }
};

} // namespace mivelo

QTEST_MAIN(mivelo::LevelStripTest)
#include "LevelStripQtTest.moc"
