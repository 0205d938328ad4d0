// The internal player on a machine without a sound server: the preview
// fails at once with the question of the external player, never hangs.
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "gui/GuiFixtures.h"
#include "main/MainCommands.h"
#include "main/PreviewCommands.h"
#include "main/UnitMain.h"
#include "platform/AudioSink.h"
#include "platform/DesktopServices.h"
#include "platform/PlayerLinkBus.h"
#include "settings/IniFile.h"

namespace mivelo {

class AudioSinkTest : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

private slots:
    void initTestCase() {
        // Before the sound system is first used: a server that is not there.
        qputenv("PULSE_SERVER", QFile::encodeName("unix:" + dir.filePath("no-server")));
    }

    void NoSoundServerMeansThePreviewCannotPlay() {
        TQtAudioOutput output;
        TPcmClip clip;
        clip.Format = {44100, 2};
        clip.Samples.assign(44100 * 2, 0);
        QElapsedTimer t;
        t.start();
        QVERIFY(!output.Start(clip));
        QVERIFY(t.elapsed() < 5000);
        output.Stop();
        QVERIFY(!output.IsOpen());
    }

    void TheWindowOffersTheExternalPlayer() {
        TIniFile registry(dir.filePath("registry.ini").toStdString());
        TFormMain form;
        auto* commands = new TMainCommands(form, registry, TEditSession::DefaultSettings());
        std::vector<std::string> questions, errors;
        commands->Caller().AskYesNo = [&](const std::string& t) {
            questions.push_back(t);
            return false;
        };
        commands->Caller().ShowErrorBox = [&](const std::string& t) { errors.push_back(t); };
        TFakeDesktopServices desktop;
        commands->Preview().SetDesktopServices(&desktop);
        commands->Preview().SetPlayerLink(std::make_unique<TFakePlayerLink>());
        commands->SetPreviewPath(dir.filePath("Mivelo.preview.mp3").toStdString());
        form.show();
        commands->FormActivate();
        const QString song = dir.filePath("tone.mp3");
        QFile::copy(QString::fromStdString(test::FixturePath("tone-1k-m9db-44k-mono.mp3")), song);
        commands->OpenSelectedFile(song);
        QElapsedTimer t;
        t.start();
        QTest::mouseClick(form.BitBtnTestBegin, Qt::LeftButton);
        QVERIFY(t.elapsed() < 5000);
        QCOMPARE(questions.size(), size_t(1));
        QVERIFY(QString::fromStdString(questions[0]).startsWith(QStringLiteral("预览失败")));
        QVERIFY(!form.BitBtnTestBegin->isChecked());
        QVERIFY(desktop.OpenedFiles.isEmpty());
        QVERIFY(errors.empty());
    }
};

} // namespace mivelo

QTEST_MAIN(mivelo::AudioSinkTest)
#include "AudioSinkQtTest.moc"
