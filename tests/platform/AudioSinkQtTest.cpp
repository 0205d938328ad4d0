// The internal player on a machine without a sound server: the preview
// fails at once with the question of the external player, never hangs.
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "gui/PreviewFixtures.h"
#include "platform/AudioSink.h"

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
        test::TPreviewWindow w(dir.path(), TEditSession::DefaultSettings(),
                               test::TPreviewWindow::RealDevice);
        w.Answer = false;
        w.commands->OpenSelectedFile(
            test::CopyFixture("tone-1k-m9db-44k-mono.mp3", dir.path(), "tone.mp3"));
        QElapsedTimer t;
        t.start();
        QTest::mouseClick(w.form.BitBtnTestBegin, Qt::LeftButton);
        QVERIFY(t.elapsed() < 5000);
        QCOMPARE(w.Questions.size(), size_t(1));
        QVERIFY(QString::fromStdString(w.Questions[0]).startsWith(QStringLiteral("预览失败")));
        QVERIFY(!w.form.BitBtnTestBegin->isChecked());
        QVERIFY(w.Desktop.OpenedFiles.isEmpty());
        QVERIFY(w.Errors.empty());
    }
};

} // namespace mivelo

QTEST_MAIN(mivelo::AudioSinkTest)
#include "AudioSinkQtTest.moc"
