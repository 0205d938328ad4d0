// The preview buttons, their keys and the "W" buttons through the real
// window, with a fake sound device, a fake player link and a fake desktop.
#include <QFile>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <cmath>

#include "gui/GuiFixtures.h"
#include "main/MainCommands.h"
#include "main/PreviewCommands.h"
#include "main/UnitMain.h"
#include "platform/DesktopServices.h"
#include "platform/PlayerLinkBus.h"
#include "settings/IniFile.h"

namespace mivelo {

namespace {

double RmsDb(const std::vector<int16_t>& samples) {
    double sum = 0;
    for (const int16_t s : samples) sum += double(s) * s;
    return 10 * std::log10(sum / double(samples.size()));
}

QColor CaptionColor(QToolButton* button) {
    return button->palette().color(QPalette::ButtonText);
}

} // namespace

class PreviewTest : public QObject {
    Q_OBJECT

    struct TWindow {
        explicit TWindow(const QString& folder,
                         TSettings settings = TEditSession::DefaultSettings())
            : registry((folder + "/registry.ini").toStdString()),
              commands(new TMainCommands(form, registry, settings)) {
            commands->Caller().ShowWarning = [this](const std::string& t) {
                Warnings.push_back(t);
            };
            commands->Caller().ShowInformation = [this](const std::string& t) {
                Informations.push_back(t);
            };
            commands->Caller().ShowErrorBox = [this](const std::string& t) { Errors.push_back(t); };
            commands->Caller().AskYesNo = [this](const std::string& t) {
                Questions.push_back(t);
                return Answer;
            };
            auto output = std::make_unique<TFakeAudioOutput>();
            device = output.get();
            commands->Preview().SetAudioOutput(std::move(output));
            auto fakeLink = std::make_unique<TFakePlayerLink>();
            link = fakeLink.get();
            commands->Preview().SetPlayerLink(std::move(fakeLink));
            commands->Preview().SetDesktopServices(&desktop);
            commands->SetPreviewPath((folder + "/Mivelo.preview.mp3").toStdString());
            form.show();
            commands->FormActivate();
        }
        void Open(const QString& path) {
            commands->OpenSelectedFile(path);
            QVERIFY(Errors.empty());
        }
        size_t PlayedFrames(size_t k) const { return device->Played.at(k).Samples.size() / 1152; }

        TIniFile registry;
        TFormMain form;
        TMainCommands* commands;
        TFakeAudioOutput* device = nullptr;
        TFakePlayerLink* link = nullptr;
        TFakeDesktopServices desktop;
        std::vector<std::string> Warnings, Informations, Errors, Questions;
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
    // 5000 copies of one frame of the tone: 44.1 kHz Layer III.
    QString LongSong() {
        const TFileModel m = test::OpenFixture("tone-1k-m9db-44k-mono.mp3");
        QFile source(QString::fromStdString(m.Path));
        source.open(QIODevice::ReadOnly);
        const QByteArray bytes = source.readAll();
        const QByteArray frame = bytes.mid(m.Frames[10].Offset, m.Frames[10].Size);
        const QString path = dir.filePath("long.mp3");
        QFile out(path);
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        for (int k = 0; k < 5000; ++k) out.write(frame);
        return path;
    }
    static TSettings With(void (*change)(TSettings&)) {
        TSettings s = TEditSession::DefaultSettings();
        change(s);
        return s;
    }

private slots:
    void TheButtonsFormAGroupAndPopUpWhenPlaybackEnds() {
        TWindow w(dir.path());
        // No file: the buttons are off and the keys do nothing.
        QVERIFY(!w.form.BitBtnTestBegin->isEnabled());
        QTest::keyClick(&w.form, '[');
        QVERIFY(w.device->Played.empty());

        w.Open(Copy("tone-1k-m9db-44k-mono.mp3", "tone.mp3"));
        const int frames = w.commands->Session().Model().FrameCount;
        QTest::mouseClick(w.form.BitBtnTestBegin, Qt::LeftButton);
        QCOMPARE(w.device->Played.size(), size_t(1));
        // Five seconds asked, the whole short file played.
        QCOMPARE(w.PlayedFrames(0), size_t(frames));
        QVERIFY(w.form.BitBtnTestBegin->isChecked());

        // The end button while the begin preview plays: only it stays down.
        QTest::keyClick(&w.form, ']');
        QCOMPARE(w.device->Played.size(), size_t(2));
        QVERIFY(!w.form.BitBtnTestBegin->isChecked());
        QVERIFY(w.form.BitBtnTestEnd->isChecked());
        QVERIFY(test::SaveScreenshot(w.form, QStringLiteral("MainWindowPreviewPlaying")));
        // The notice of the stopped first preview does not end the second.
        QCOMPARE(w.device->DeliverDone(), 1);
        QVERIFY(w.form.BitBtnTestEnd->isChecked());
        w.device->FinishClip();
        w.device->DeliverDone();
        QVERIFY(!w.form.BitBtnTestEnd->isChecked());
        QVERIFY(!w.device->IsOpen());

        // Pressing a down button again raises it and stops the preview.
        QTest::keyClick(&w.form, '[');
        QVERIFY(w.device->IsOpen());
        QTest::keyClick(&w.form, '[');
        QVERIFY(!w.form.BitBtnTestBegin->isChecked());
        QVERIFY(!w.device->IsOpen());
        QVERIFY(w.Errors.empty());
    }

    void WithoutStickyButtonsTheButtonPopsUpAtOnce() {
        TWindow w(dir.path(), With([](TSettings& s) { s.CheckBoxStickyPreviewButtons = false; }));
        w.Open(Copy("tone-1k-m9db-44k-mono.mp3", "tone.mp3"));
        QTest::mouseClick(w.form.BitBtnTestBegin, Qt::LeftButton);
        QVERIFY(!w.form.BitBtnTestBegin->isChecked());
        QVERIFY(w.device->IsOpen());
        // Pressed again: the preview starts anew.
        QTest::mouseClick(w.form.BitBtnTestBegin, Qt::LeftButton);
        QCOMPARE(w.device->Played.size(), size_t(2));
    }

    void ShiftPlaysOneSecondAndCtrlAddsEightSteps() {
        TWindow w(dir.path());
        w.Open(Copy("tone-1k-m9db-44k-mono.mp3", "tone.mp3"));
        QTest::mouseClick(w.form.BitBtnTestBegin, Qt::LeftButton, Qt::ShiftModifier);
        QCOMPARE(w.PlayedFrames(0), size_t(39));
        // Eight steps down and Ctrl: heard as the file is.
        w.form.TrackBarAmplification->setValue(-8);
        QTest::mouseClick(w.form.BitBtnTestEnd, Qt::LeftButton,
                          Qt::ShiftModifier | Qt::ControlModifier);
        w.form.TrackBarAmplification->setValue(0);
        QTest::mouseClick(w.form.BitBtnTestBegin, Qt::LeftButton);
        QTest::mouseClick(w.form.BitBtnTestBegin, Qt::LeftButton);
        QTest::mouseClick(w.form.BitBtnTestEnd, Qt::LeftButton, Qt::ShiftModifier);
        const auto& played = w.device->Played;
        QCOMPARE(played.size(), size_t(4));
        QCOMPARE(w.PlayedFrames(1), size_t(39));
        QVERIFY(std::abs(RmsDb(played[1].Samples) - RmsDb(played[3].Samples)) < 0.1);
        QVERIFY(RmsDb(played[2].Samples) > RmsDb(played[1].Samples) - 0.1);
    }

    void NothingToPlayIsSaidAndTheButtonPopsUp() {
        TWindow w(dir.path(), With([](TSettings& s) { s.RadioGroupPreviewPlaysWhat = true; }));
        w.Open(Copy("tone-1k-m9db-44k-mono.mp3", "tone.mp3"));
        // Nothing is cut at the begin.
        QTest::mouseClick(w.form.BitBtnTestBegin, Qt::LeftButton);
        QCOMPARE(w.Informations, std::vector<std::string>{"无预览。"});
        QVERIFY(!w.form.BitBtnTestBegin->isChecked());
        QVERIFY(w.device->Played.empty());
        // The hints describe the result, so they go with the cut part.
        QVERIFY(w.form.BitBtnTestBegin->toolTip().isEmpty());
        // Ten frames cut: those are heard.
        w.form.SpinEditBeginF->setValue(10);
        QTest::mouseClick(w.form.BitBtnTestBegin, Qt::LeftButton);
        QCOMPARE(w.PlayedFrames(0), size_t(10));
    }

    void TheExternalPlayerGetsTheFilesUntilTheFileIsClosed() {
        TWindow w(dir.path(), With([](TSettings& s) { s.RadioGroupPreviewMode = false; }));
        w.Open(Copy("tone-1k-m9db-44k-mono.mp3", "tone.mp3"));
        QTest::mouseClick(w.form.BitBtnTestBegin, Qt::LeftButton);
        QTest::mouseClick(w.form.BitBtnTestEnd, Qt::LeftButton);
        QCOMPARE(w.desktop.OpenedFiles, QStringList({dir.filePath("Mivelo.preview.mp3"),
                                                     dir.filePath("Mivelo.preview.alt.mp3")}));
        QVERIFY(!w.form.BitBtnTestBegin->isChecked());
        QVERIFY(!w.form.BitBtnTestEnd->isChecked());
        QVERIFY(QFile::exists(dir.filePath("Mivelo.preview.alt.mp3")));
        QVERIFY(w.device->Played.empty());
        w.commands->MenuCloseClick();
        QVERIFY(!QFile::exists(dir.filePath("Mivelo.preview.mp3")));
        QVERIFY(!QFile::exists(dir.filePath("Mivelo.preview.alt.mp3")));
    }

    void ADeviceThatCannotPlayOffersTheExternalPlayer() {
        TWindow w(dir.path());
        w.Open(Copy("tone-1k-m9db-44k-mono.mp3", "tone.mp3"));
        w.device->Refuse = true;
        QTest::mouseClick(w.form.BitBtnTestBegin, Qt::LeftButton);
        QCOMPARE(w.Questions.size(), size_t(1));
        QVERIFY(QString::fromStdString(w.Questions[0]).startsWith(QStringLiteral("预览失败")));
        QCOMPARE(w.desktop.OpenedFiles.size(), 1);
        QVERIFY(!w.commands->Session().Settings().RadioGroupPreviewMode);
        QVERIFY(!w.form.BitBtnTestBegin->isChecked());
    }

    void ALayer2FileAsksBeforeTheExternalPlayer() {
        TWindow w(dir.path());
        w.Open(Copy("layer2_crc_44k_joint_mixed.mp2", "song.mp2"));
        QVERIFY(w.form.BitBtnTestBegin->isEnabled());
        w.Answer = false;
        QTest::mouseClick(w.form.BitBtnTestBegin, Qt::LeftButton);
        QCOMPARE(w.Questions.size(), size_t(1));
        QVERIFY(QString::fromStdString(w.Questions[0]).contains(QStringLiteral("layer III")));
        QVERIFY(w.desktop.OpenedFiles.isEmpty());
        QVERIFY(!w.form.BitBtnTestBegin->isChecked());
    }

    void SavingClosingAndMeasuringStopThePreview() {
        TWindow w(dir.path());
        w.Open(Copy("tone-1k-m9db-44k-mono.mp3", "tone.mp3"));
        QTest::mouseClick(w.form.BitBtnTestBegin, Qt::LeftButton);
        QVERIFY(w.device->IsOpen());
        w.commands->Session().SaveAs(dir.filePath("out.mp3").toStdString(), 0, w.commands);
        QVERIFY(!w.device->IsOpen());
        w.device->DeliverDone();
        QVERIFY(!w.form.BitBtnTestBegin->isChecked());

        w.Open(Copy("tone-1k-m9db-44k-mono.mp3", "tone.mp3"));
        QTest::mouseClick(w.form.BitBtnTestEnd, Qt::LeftButton);
        QTest::mouseClick(w.form.ButtonAutoVolume, Qt::LeftButton);
        QVERIFY(!w.device->IsOpen());
        w.device->DeliverDone();
        QVERIFY(!w.form.BitBtnTestEnd->isChecked());

        QTest::mouseClick(w.form.BitBtnTestEnd, Qt::LeftButton);
        QVERIFY(w.device->IsOpen());
        w.commands->MenuCloseClick();
        QVERIFY(!w.device->IsOpen());
        w.device->DeliverDone();
        QVERIFY(!w.form.BitBtnTestEnd->isChecked());
        QVERIFY(!w.form.BitBtnTestEnd->isEnabled());
    }

    void APlayingPlayersPositionSetsTheTrimPoints() {
        TWindow w(dir.path());
        w.Open(LongSong());
        QCOMPARE(w.commands->Session().Model().FrameCount, 5000);
        // Opening polls at once.
        QVERIFY(w.link->Polls >= 1);
        QCOMPARE(CaptionColor(w.form.BitBtnWinAmpGetTrimBegin), QColor(Qt::black));
        // Stopped: black, and the buttons do nothing.
        w.link->Players = {{"org.mpris.MediaPlayer2.fake", TPlaybackStatus::Stopped, ""}};
        w.link->PositionMs = 60000;
        w.commands->Preview().TimerTimer();
        QTest::mouseClick(w.form.BitBtnWinAmpGetTrimBegin, Qt::LeftButton);
        QCOMPARE(w.form.SpinEditBeginF->value(), 0);

        const QString url = QUrl::fromLocalFile(dir.filePath("long.mp3")).toString();
        w.link->Players[0] = {"org.mpris.MediaPlayer2.fake", TPlaybackStatus::Playing,
                              url.toStdString()};
        w.commands->Preview().TimerTimer();
        QCOMPARE(CaptionColor(w.form.BitBtnWinAmpGetTrimEnd), QColor(Qt::yellow));
        QCOMPARE(w.form.BitBtnWinAmpGetTrimBegin->toolTip(),
                 QStringLiteral("通过读取 Winamp 的播放位置更新剪裁点"));
        QTest::mouseClick(w.form.BitBtnWinAmpGetTrimBegin, Qt::LeftButton);
        QCOMPARE(w.form.SpinEditBeginF->value(), 2296);
        QTest::mouseClick(w.form.BitBtnWinAmpGetTrimEnd, Qt::LeftButton);
        QCOMPARE(w.form.SpinEditEndF->value(), 2704);
        QVERIFY(test::SaveScreenshot(w.form, QStringLiteral("MainWindowPlayerLinked")));

        // Paused on another file: it still works, and the hint names it.
        w.link->Players[0] = {"org.mpris.MediaPlayer2.fake", TPlaybackStatus::Paused,
                              "file:///music/other%20song.mp3"};
        w.link->PositionMs = 30000;
        w.commands->Preview().TimerTimer();
        QCOMPARE(CaptionColor(w.form.BitBtnWinAmpGetTrimBegin), QColor(Qt::yellow));
        QVERIFY(
            w.form.BitBtnWinAmpGetTrimBegin->toolTip().endsWith(QStringLiteral("other song.mp3")));
        QTest::mouseClick(w.form.BitBtnWinAmpGetTrimBegin, Qt::LeftButton);
        QCOMPARE(w.form.SpinEditBeginF->value(), 1148);

        // Beyond the file and negative positions.
        w.link->PositionMs = 3600000;
        QTest::mouseClick(w.form.BitBtnWinAmpGetTrimEnd, Qt::LeftButton);
        QCOMPARE(w.form.SpinEditEndF->value(), 0);
        w.link->PositionMs = -5;
        QTest::mouseClick(w.form.BitBtnWinAmpGetTrimBegin, Qt::LeftButton);
        QCOMPARE(w.form.SpinEditBeginF->value(), 1148);

        // Closing the file stops the poll: black again.
        w.commands->MenuCloseClick();
        QCOMPARE(CaptionColor(w.form.BitBtnWinAmpGetTrimBegin), QColor(Qt::black));
        const int polls = w.link->Polls;
        QTest::qWait(2 * TPreviewCommands::PollIntervalMs + 50);
        QCOMPARE(w.link->Polls, polls);
    }
};

} // namespace mivelo

QTEST_MAIN(mivelo::PreviewTest)
#include "PreviewQtTest.moc"
