// A preview played through the real window and the real sound device into
// a PulseAudio null sink started here, its output captured and measured.
// Skipped when PulseAudio is not installed or does not start.
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSlider>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <cmath>

#include "gui/PreviewFixtures.h"
#include "mpeg/FrameHeader.h"
#include "platform/AudioSink.h"
#include "tags/RiffWave.h"

namespace mivelo {

namespace {

// The loud stretches of a captured stereo stream, in sample frames.
struct TBurst {
    // A half-open range: End is one past the last loud sample frame, so End - Begin is the length.
    size_t Begin = 0;
    size_t End = 0;
};

// Looks at the left channel alone, every other value of the interleaved stream. A sample at or
// above the threshold extends the current burst, or opens a new one after a long enough silence. A
// silent or empty stream gives no bursts.
std::vector<TBurst> Bursts(const std::vector<int16_t>& stereo) {
    std::vector<TBurst> bursts;
    const size_t frames = stereo.size() / 2;
    // A 1 kHz tone crosses zero every 22 samples; quiet runs shorter than a
    // few periods belong to the burst.
    constexpr size_t Gap = 400;
    constexpr int Threshold = 300;
    size_t last = 0;
    bool inside = false;
    for (size_t i = 0; i < frames; ++i) {
        if (std::abs(int(stereo[2 * i])) < Threshold) continue;
        // The distance is measured from the last loud sample: loud at 100 and next at 500 is still
        // one burst, since 400 is not above Gap; next at 501 starts a second one.
        if (!inside || i - last > Gap) {
            bursts.push_back({i, i + 1});
            inside = true;
        }
        bursts.back().End = i + 1;
        last = i;
    }
    return bursts;
}

// The level of the left channel in dB relative to a sample value of 1, not to full scale, so it
// serves for differences between two stretches. The range must not be empty, as the sum is divided
// by its length.
double RmsDb(const std::vector<int16_t>& stereo, size_t begin, size_t end) {
    double sum = 0;
    for (size_t i = begin; i < end; ++i) sum += double(stereo[2 * i]) * stereo[2 * i];
    return 10 * std::log10(sum / double(end - begin));
}

} // namespace

// One PulseAudio server with a null sink serves the tests, and a recorder writes what reaches the
// sink to a file. A test plays sound, ends its recorder so that the file is complete, then looks
// for bursts in it. The server, pactl and the recorders get their surroundings through env; this
// process gets them through its own environment variables.
class PreviewPlaybackTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QProcess server;
    QProcess capture;
    QProcessEnvironment env;

    // True when the command ended within three seconds, without a crash and with exit code 0;
    // initTestCase also uses it to ask whether the server answers yet.
    bool Pactl(const QStringList& args) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("pactl"), args);
        return p.waitForFinished(3000) && p.exitStatus() == QProcess::NormalExit &&
               p.exitCode() == 0;
    }

private slots:
    void initTestCase() {
        for (const char* tool : {"pulseaudio", "pactl", "parec"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QSKIP(qPrintable(QStringLiteral("%1 is not installed").arg(QLatin1String(tool))));
        // Home, settings and runtime folders of its own keep this server apart from one the user
        // may be running.
        const QString home = dir.filePath(QStringLiteral("home"));
        const QString runtime = dir.filePath(QStringLiteral("xdg"));
        QDir().mkpath(home + "/.config");
        QDir().mkpath(runtime);
        // A runtime folder has to belong to its user alone, mode 0700.
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + "/.config");
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        // An inherited address would send pactl and the recorder to another server.
        env.remove(QStringLiteral("PULSE_SERVER"));
        server.setProcessEnvironment(env);
        server.setStandardOutputFile(QProcess::nullDevice());
        server.setStandardErrorFile(dir.filePath(QStringLiteral("pulse.log")));
        // In the foreground the server stays a child that cleanupTestCase can end. The other
        // options keep it alive while no client is connected and stop clients from ending it.
        server.start(QStringLiteral("pulseaudio"),
                     {QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                      QStringLiteral("--disallow-exit")});
        if (!server.waitForStarted(5000)) QSKIP("pulseaudio does not start");
        QElapsedTimer t;
        t.start();
        // The server runs before it accepts clients, so ask until it answers. If the process has
        // already ended there is nothing to wait for, and the tests are skipped early.
        while (!Pactl({QStringLiteral("info")}) && t.elapsed() < 10000) {
            if (server.state() == QProcess::NotRunning) QSKIP("pulseaudio cannot run here");
            QTest::qWait(50);
        }
        if (!Pactl({QStringLiteral("info")})) QSKIP("pulseaudio does not answer");
        // A null sink throws its sound away but keeps time like a real device, and its monitor
        // source, testsink.monitor, can be recorded.
        QVERIFY(Pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                       QStringLiteral("sink_name=testsink")}));
        // The player picks the default device, so the null sink has to be that.
        QVERIFY(Pactl({QStringLiteral("set-default-sink"), QStringLiteral("testsink")}));
        // A low-latency client keeps the null sink from working in long blocks.
        capture.setProcessEnvironment(env);
        capture.setStandardOutputFile(dir.filePath(QStringLiteral("captured.raw")));
        capture.start(QStringLiteral("parec"),
                      {QStringLiteral("-d"), QStringLiteral("testsink.monitor"),
                       QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                       QStringLiteral("--rate=44100"), QStringLiteral("--channels=2"),
                       QStringLiteral("--latency-msec=20")});
        QVERIFY(capture.waitForStarted(5000));
        // This process plays into that server.
        qputenv("PULSE_SERVER", QFile::encodeName("unix:" + runtime + "/pulse/native"));
        // The cookie the server made under its own home; clients show it to be let in.
        qputenv("PULSE_COOKIE", QFile::encodeName(home + "/.config/pulse/cookie"));
        // Time for the recorder to connect, so that the start of the first sound is not lost.
        QTest::qWait(500);
    }

    void cleanupTestCase() {
        // The recorder first, since it is a client of the server.
        for (QProcess* p : {&capture, &server}) {
            if (p->state() == QProcess::NotRunning) continue;
            p->terminate();
            if (!p->waitForFinished(3000)) p->kill();
        }
    }

    void ThePreviewIsHeardWithItsAmplification() {
        test::TPreviewWindow w(dir.path(), TEditSession::DefaultSettings(),
                               test::TPreviewWindow::RealDevice);
        // Should the window ask for the external player because the device failed, the answer is
        // no; the question is kept and reported as the failure.
        w.Answer = false;
        w.commands->OpenSelectedFile(
            test::CopyFixture("tone-1k-m9db-44k-mono.mp3", dir.path(), "tone.mp3"));
        TFormMain& form = w.form;
        TMainCommands* commands = w.commands;
        // Errors and questions; the one-time warning about raising the
        // volume is not this test's.
        const auto firstFailure = [&] {
            if (!w.Errors.empty()) return w.Errors[0];
            return w.Questions.empty() ? std::string() : w.Questions[0];
        };
        form.SpinEditBeginF->setValue(10);
        const TFrameHeader& first = commands->Session().Model().FirstHeader;
        const int frames = 39; // one second (Shift), rounded up to frames
        // 44100 / 1152 is 38.3 frames, hence 39 above: 44928 samples, about 1019 ms.
        const qint64 lengthMs = FramesToMs(first, frames);

        qint64 heardMs[2] = {};
        for (int k = 0; k < 2; ++k) {
            // The first round plays without amplification, the second two steps louder; the two
            // recordings are compared below.
            form.TrackBarAmplification->setValue(k == 0 ? 0 : 2);
            QElapsedTimer t;
            t.start();
            QTest::mouseClick(form.BitBtnTestBegin, Qt::LeftButton, Qt::ShiftModifier);
            // The button stays down only if playing has begun.
            QVERIFY2(form.BitBtnTestBegin->isChecked(), firstFailure().c_str());
            // The button pops up at the real end of the sound, not before.
            QTRY_VERIFY_WITH_TIMEOUT(!form.BitBtnTestBegin->isChecked(),
                                     int(lengthMs) + TQtAudioOutput::EndAllowanceMs + 1000);
            heardMs[k] = t.elapsed();
            qInfo("heard %lld of %lld", heardMs[k], lengthMs);
            // Lets the tail reach the recorder and leaves a silence far longer than the 400
            // samples that Bursts bridges, so the two rounds stay two bursts.
            QTest::qWait(400);
        }
        QVERIFY2(firstFailure().empty(), firstFailure().c_str());
        // 30 ms is a little more than one frame. A button that popped up when the data was handed
        // over, not when it had been heard, would come in far below this.
        for (const qint64 ms : heardMs)
            QVERIFY2(ms >= lengthMs - 30, qPrintable(QString::number(ms)));

        // The recorder has to be gone before the file is read, or its last block could be missing.
        capture.terminate();
        capture.waitForFinished(3000);
        QFile raw(dir.filePath(QStringLiteral("captured.raw")));
        QVERIFY(raw.open(QIODevice::ReadOnly));
        const QByteArray bytes = raw.readAll();
        std::vector<int16_t> stereo(size_t(bytes.size()) / 2);
        // The recorder writes 16-bit little-endian samples, left and right in turn. An odd last
        // byte is dropped by the division, so the copy stays inside both buffers.
        std::memcpy(stereo.data(), bytes.data(), stereo.size() * 2);
        const std::vector<TBurst> bursts = Bursts(stereo);
        QCOMPARE(bursts.size(), size_t(2));
        // What the image holds, decoded: a fresh decoder loses the first
        // frames of a stream cut from the middle to the bit reservoir.
        const auto image = commands->Preview().Preview().Image();
        // The image is a RIFF file; the frames start at this offset, and 0 means that no data was
        // found.
        const uint32_t data = FindRIFFData(image.data(), uint32_t(image.size()));
        QVERIFY(data > 0);
        const TPcmClip clip =
            DecodePreviewFrames(image.subspan(data), {first.SampleRate, 1}, TMessageTable());
        QCOMPARE(clip.Samples.size(), size_t(frames) * 1152);
        std::vector<int16_t> clipStereo;
        // Bursts expects two channels, so each mono sample is written twice.
        for (const int16_t v : clip.Samples) clipStereo.insert(clipStereo.end(), {v, v});
        const std::vector<TBurst> written = Bursts(clipStereo);
        QCOMPARE(written.size(), size_t(1));
        const size_t expected = written[0].End - written[0].Begin;
        // At most three frames may be lost at the start, so at least 36 of the 39 must be loud.
        QVERIFY(expected + 3 * 1152 >= size_t(frames) * 1152);
        for (const TBurst& b : bursts) {
            const size_t length = b.End - b.Begin;
            // One frame, 26 ms, of difference is allowed either way at the edges.
            QVERIFY2(length + 1152 >= expected && length <= expected + 1152,
                     qPrintable(
                         QStringLiteral("%1 samples heard, %2 played").arg(length).arg(expected)));
        }
        // Away from the edges: two gain steps are 3 dB.
        const auto level = [&](const TBurst& b) {
            // Two frames are left out at either end, where the tone fades in or stops and would
            // pull the level down.
            return RmsDb(stereo, b.Begin + 2 * 1152, b.End - 2 * 1152);
        };
        // A step multiplies the amplitude by the fourth root of 2, about 1.5 dB. The level before
        // amplification cancels out in the difference.
        const double gain = level(bursts[1]) - level(bursts[0]);
        QVERIFY2(std::abs(gain - 3.0) <= 0.5, qPrintable(QString::number(gain)));
    }

    // The window's player hands the device a long stretch in parts while it
    // plays: heard as one unbroken tone as long as all parts, the played
    // time moving on with it, one notice at the end.
    void ClipsAddedWhilePlayingAreHeardWithoutABreak() {
        // A recorder and a file of its own, because the preview test ends the shared one to read
        // its recording.
        QProcess again;
        again.setProcessEnvironment(env);
        again.setStandardOutputFile(dir.filePath(QStringLiteral("appended.raw")));
        again.start(QStringLiteral("parec"),
                    {QStringLiteral("-d"), QStringLiteral("testsink.monitor"),
                     QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                     QStringLiteral("--rate=44100"), QStringLiteral("--channels=2"),
                     QStringLiteral("--latency-msec=20")});
        QVERIFY(again.waitForStarted(5000));
        QTest::qWait(300);
        // The phase carries the sine on from where the part before stopped, so that a seam in the
        // recording can come only from the output.
        const auto tone = [](size_t frames, size_t phase) {
            TPcmClip clip;
            clip.Format = {44100, 2};
            for (size_t i = 0; i < frames; ++i) {
                const auto v = static_cast<int16_t>(
                    8000 * std::sin(2 * M_PI * 1000 * double(phase + i) / 44100));
                clip.Samples.insert(clip.Samples.end(), {v, v});
            }
            return clip;
        };
        constexpr size_t Part = 4410 * 2; // 0.2 s
        TQtAudioOutput output;
        int done = 0;
        // Set before Start, so that no notice can go by uncounted.
        output.Done = [&] { ++done; };
        QVERIFY(output.Start(tone(Part, 0)));
        uint64_t played = 0;
        for (int k = 1; k < 5; ++k) {
            // A part lasts 200 ms and one is added about every 100 ms, so the output is ahead by
            // some 100 ms at the first addition and 400 ms at the last, and does not run dry.
            QTest::qWait(100);
            QVERIFY(output.PlayedUs() >= played);
            played = output.PlayedUs();
            QVERIFY(output.Append(tone(Part, k * Part)));
        }
        QTRY_COMPARE_WITH_TIMEOUT(done, 1, 5000);
        // Once the sound is over the output may report 0; any other value has to be close to the
        // full second, five parts of 0.2 s.
        QVERIFY(output.PlayedUs() == 0 || output.PlayedUs() >= 950000);
        QTest::qWait(300);
        again.terminate();
        again.waitForFinished(3000);
        QFile raw(dir.filePath(QStringLiteral("appended.raw")));
        QVERIFY(raw.open(QIODevice::ReadOnly));
        const QByteArray bytes = raw.readAll();
        std::vector<int16_t> stereo(size_t(bytes.size()) / 2);
        std::memcpy(stereo.data(), bytes.data(), stereo.size() * 2);
        const std::vector<TBurst> bursts = Bursts(stereo);
        // A pause of more than 400 samples, about 9 ms, between two parts would have split the
        // tone into several bursts.
        QCOMPARE(bursts.size(), size_t(1));
        const size_t length = bursts[0].End - bursts[0].Begin;
        // Within a frame's length, as the preview's tone.
        QVERIFY2(length + 1152 >= 5 * Part && length <= 5 * Part + 1152,
                 qPrintable(QString::number(length)));
    }
};

} // namespace mivelo

QTEST_MAIN(mivelo::PreviewPlaybackTest)
#include "PreviewPlaybackQtTest.moc"
