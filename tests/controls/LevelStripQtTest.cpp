// The level strip in the real window: its levels arrive from the background
// scan, its ends and the frame controls follow each other, and it can be
// hidden.
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include "controls/LevelStrip.h"
#include "gui/GuiFixtures.h"
#include "main/MainCommands.h"
#include "main/UnitMain.h"
#include "settings/IniFile.h"

namespace mivelo {

class LevelStripTest : public QObject {
    Q_OBJECT

    struct TWindow {
        explicit TWindow(const QString& folder)
            : registry((folder + "/registry.ini").toStdString()),
              commands(new TMainCommands(form, registry, Settings())) {
            commands->Caller().ShowErrorBox = [this](const std::string& t) { Errors.push_back(t); };
            commands->Caller().ShowWarning = [](const std::string&) {};
            form.show();
            commands->FormActivate();
            if (!form.LevelStripVisible()) commands->ToggleLevelStrip();
        }
        static TSettings Settings() {
            TSettings s = TEditSession::DefaultSettings();
            s.CheckBoxCloseAfterSave = false;
            return s;
        }
        void Open(const char* fixture) {
            commands->OpenSelectedFile(QString::fromStdString(test::FixturePath(fixture)));
            QVERIFY(Errors.empty());
        }
        bool AllKnown() const {
            for (const TLevelColumn& c : form.LevelStrip->Columns())
                if (!c.Known) return false;
            return form.LevelStrip->FrameCount() > 0;
        }
        TIniFile registry;
        TFormMain form;
        TMainCommands* commands;
        std::vector<std::string> Errors;
    };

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
        QTRY_VERIFY_WITH_TIMEOUT(w.AllKnown(), 10000);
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

    void endsAndFrameControlsFollowEachOther() {
        TWindow w(dir.path());
        w.Open("edit-vbr-32k-mono.mp3");
        TLevelStrip& strip = *w.form.LevelStrip;
        const int frames = strip.FrameCount();
        QVERIFY(frames > 100);

        // A click moves the nearer end: the begin, at the left.
        const int x = strip.XOfFrame(frames / 4);

        QTest::mouseClick(&strip, Qt::LeftButton, {}, QPoint(x, strip.height() / 2));
        QCOMPARE(w.form.SpinEditBeginF->value(), strip.FrameAtX(x));
        QCOMPARE(strip.BeginFrames(), w.form.SpinEditBeginF->value());
        // Dragging from the right takes the end along.
        QTest::mousePress(&strip, Qt::LeftButton, {}, QPoint(strip.width() - 2, 10));
        QTest::mouseMove(&strip, QPoint(strip.XOfFrame(frames * 3 / 4), 10));
        QTest::mouseRelease(&strip, Qt::LeftButton, {}, QPoint(strip.XOfFrame(frames * 3 / 4), 10));
        QCOMPARE(w.form.SpinEditEndF->value(),
                 frames - strip.FrameAtX(strip.XOfFrame(frames * 3 / 4)));
        // The frame controls move the ends.
        w.form.SpinEditEndF->setValue(7);
        QCOMPARE(strip.EndFrames(), 7);
        // Keys move the end moved last: a frame, and with Shift a second.
        strip.setFocus();
        const int end = w.form.SpinEditEndF->value();
        QTest::keyClick(&strip, Qt::Key_Left);
        QCOMPARE(w.form.SpinEditEndF->value(), end + 1);
        QTest::mouseClick(&strip, Qt::LeftButton, {}, QPoint(strip.XOfFrame(10), 10));
        const int begin = w.form.SpinEditBeginF->value();
        QTest::keyClick(&strip, Qt::Key_Right, Qt::ShiftModifier);
        const int second =
            static_cast<int>(SecondsToFrames(w.commands->Session().Model().FirstHeader, 1));
        QCOMPARE(w.form.SpinEditBeginF->value(), begin + second);

        QTRY_VERIFY_WITH_TIMEOUT(w.AllKnown(), 10000);
        QVERIFY(test::SaveScreenshot(w.form, QStringLiteral("LevelStrip-Window")));
    }

    // Real files of other projects' test suites, damaged ones among them: each
    // opens (or is refused with its error) and its scan ends.
    void realWorldFilesScanToTheEnd() {
        const QDir corpus(QStringLiteral(MIVELO_CORPUS));
        if (!corpus.exists()) QSKIP("no corpus");
        TWindow w(dir.path());
        int scanned = 0;
        for (const QString& folder : corpus.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QDir d(corpus.filePath(folder));
            for (const QString& name : d.entryList({"*.mp3", "*.wav"}, QDir::Files)) {
                w.Errors.clear();
                w.commands->OpenSelectedFile(d.filePath(name));
                if (!w.form.FileIsOpen()) {
                    QVERIFY2(!w.Errors.empty(), qPrintable(name));
                    continue;
                }
                QTRY_VERIFY2_WITH_TIMEOUT(w.commands->LevelScanDone(), qPrintable(name), 10000);
                ++scanned;
                w.commands->MenuCloseClick();
            }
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
