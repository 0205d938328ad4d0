// The player link over a private session bus started here: a fake MPRIS
// player in this process, one that never answers, and a real player when one
// is installed. Skipped when dbus-daemon is missing.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QProcess>
#include <QSemaphore>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QToolButton>

#include "gui/PreviewFixtures.h"
#include "platform/PlayerLinkBus.h"

namespace mivelo {

// What a media player tells of itself; Qt answers the property calls.
class TFakePlayer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
    Q_PROPERTY(qlonglong Position READ Position)
    Q_PROPERTY(QVariantMap Metadata READ Metadata)
public:
    QString PlaybackStatus() const { return Status; }
    qlonglong Position() const { return PositionUs; }
    QVariantMap Metadata() const { return {{QStringLiteral("xesam:url"), Url}}; }
    QString Status = QStringLiteral("Playing");
    // In microseconds, as MPRIS gives its times: 60000000 is one minute.
    qlonglong PositionUs = 0;
    QString Url;
};

// A thread that never runs its event loop: calls to objects living in it are
// never answered.
class TStuckThread : public QThread {
public:
    // Keeps run() waiting until the test lets it go; a QThread must not be destroyed while it
    // still runs.
    QSemaphore Release;

protected:
    void run() override { Release.acquire(); }
};

namespace {

// The caption colour is how the window shows that a player can be asked: yellow while one plays or
// is paused, black otherwise.
QColor CaptionColor(QToolButton* button) {
    return button->palette().color(QPalette::ButtonText);
}

} // namespace

// The tests share one bus daemon, started in initTestCase and ended in cleanupTestCase. Each opens
// connections under names of its own, puts a player on the bus and reads the result from the
// window: the caption colour and the two trim fields. The window asks the players asynchronously,
// so results are awaited with the QTRY macros, which keep the event loop running.
class PlayerLinkBusTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QProcess bus;
    QString address;

    // Qt keeps a connection under its name until disconnectFromBus. Different names give separate
    // connections, so the window and a fake player meet over the bus as two programs would,
    // although both live in this process.
    QDBusConnection Connect(const QString& name) {
        return QDBusConnection::connectToBus(address, name);
    }

    // The real window on the player link over connection.
    struct TWindow : test::TPreviewWindow {
        // The window takes over the link; Link is a borrowed pointer to the same object, for tests
        // that need to see whether a poll is under way. The fake sound device keeps the tests off
        // the real one.
        TWindow(const QString& folder, const QDBusConnection& connection)
            : TPreviewWindow(folder, TEditSession::DefaultSettings(), FakeDevice,
                             std::make_unique<TMprisPlayerLink>(connection)),
              Link(dynamic_cast<TMprisPlayerLink*>(&commands->Preview().PlayerLink())) {}
        bool Yellow() { return CaptionColor(form.BitBtnWinAmpGetTrimBegin) == QColor(Qt::yellow); }
        TMprisPlayerLink* Link;
    };

    // 5000 frames of about 26.12 ms, some 130 s, so that positions such as 1:00 lie well inside
    // the song.
    QString LongSong() { return test::WriteLongSong(dir.path()); }

private slots:
    // A skip in here also skips the tests that follow, since they cannot run without the bus.
    void initTestCase() {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty()) QSKIP("dbus-daemon is not installed");
        // Without forking the daemon stays a child of this process and can be ended in
        // cleanupTestCase. It prints its address on standard output, which is read below.
        bus.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                           QStringLiteral("--print-address=1")});
        if (!bus.waitForStarted(5000)) QSKIP("dbus-daemon does not start");
        QElapsedTimer t;
        // The daemon counts as started before it has printed anything, so wait up to five seconds
        // for a full line; after that the address stays empty and the tests are skipped.
        t.start();
        while (!bus.canReadLine() && t.elapsed() < 5000) bus.waitForReadyRead(100);
        address = QString::fromUtf8(bus.readLine()).trimmed();
        if (address.isEmpty()) QSKIP("dbus-daemon gives no address");
    }

    void cleanupTestCase() {
        // Also reached after a skip, when there may be no daemon to end.
        if (bus.state() == QProcess::NotRunning) return;
        bus.terminate();
        if (!bus.waitForFinished(3000)) bus.kill();
    }

    void APlayingOrPausedPlayersPositionSetsTheTrimPoints() {
        TWindow w(dir.path(), Connect(QStringLiteral("link1")));
        QDBusConnection playerBus = Connect(QStringLiteral("player1"));
        TFakePlayer player;
        // A frame lasts 1152 / 44100 s, so 60000 ms is 2296.9 frames, cut to 2296. The end field
        // counts from the other end of the song: 5000 - 2296 = 2704.
        player.PositionUs = 60000000; // 1:00.000
        QVERIFY(playerBus.registerObject(QStringLiteral("/org/mpris/MediaPlayer2"), &player,
                                         QDBusConnection::ExportAllProperties));
        QVERIFY(playerBus.registerService(QStringLiteral("org.mpris.MediaPlayer2.fake")));

        w.commands->OpenSelectedFile(LongSong());
        QCOMPARE(w.commands->Session().Model().FrameCount, 5000);
        // Opening the file does not wait for a player; the captions turn yellow after a poll has
        // been answered.
        QTRY_VERIFY_WITH_TIMEOUT(w.Yellow(), 1000);
        QTest::mouseClick(w.form.BitBtnWinAmpGetTrimBegin, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(w.form.SpinEditBeginF->value(), 2296, 1000);
        QTest::mouseClick(w.form.BitBtnWinAmpGetTrimEnd, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(w.form.SpinEditEndF->value(), 2704, 1000);

        // Paused works.
        player.Status = QStringLiteral("Paused");
        player.PositionUs = 30000000;
        // The captions are yellow already, so waiting for yellow would pass before a poll has seen
        // the paused state. Two intervals leave time for a fresh one.
        QTest::qWait(2 * TPreviewCommands::PollIntervalMs);
        QVERIFY(w.Yellow());
        QTest::mouseClick(w.form.BitBtnWinAmpGetTrimBegin, Qt::LeftButton);
        // 30000 ms is 1148.4 frames, cut to 1148.
        QTRY_COMPARE_WITH_TIMEOUT(w.form.SpinEditBeginF->value(), 1148, 1000);

        // Stopped does not.
        player.Status = QStringLiteral("Stopped");
        QTRY_VERIFY_WITH_TIMEOUT(!w.Yellow(), 1000);
        // Had the click been obeyed, 10 s would have given 382. Nothing is expected to change, so
        // there is no condition to wait for, just a fixed time in which a late answer would show
        // up.
        player.PositionUs = 10000000;
        QTest::mouseClick(w.form.BitBtnWinAmpGetTrimBegin, Qt::LeftButton);
        QTest::qWait(300);
        QCOMPARE(w.form.SpinEditBeginF->value(), 1148);

        // Leaving the bus turns the captions black within a second.
        player.Status = QStringLiteral("Playing");
        QTRY_VERIFY_WITH_TIMEOUT(w.Yellow(), 1000);
        // The object stays registered; it is the name leaving the bus that the link has to notice.
        playerBus.unregisterService(QStringLiteral("org.mpris.MediaPlayer2.fake"));
        QElapsedTimer left;
        left.start();
        QTRY_VERIFY_WITH_TIMEOUT(!w.Yellow(), 1000);
        QVERIFY(left.elapsed() < 1000);
        QVERIFY(w.Errors.empty());
        QDBusConnection::disconnectFromBus(QStringLiteral("player1"));
    }

    void APlayerThatNeverAnswersDoesNotHoldTheWindow() {
        TWindow w(dir.path(), Connect(QStringLiteral("link2")));
        QDBusConnection muteBus = Connect(QStringLiteral("mute"));
        TStuckThread stuck;
        stuck.start();
        TFakePlayer mute;
        // Qt hands a D-Bus call to the thread its object lives in. This one runs no event loop, so
        // the call stays queued and the caller sees a player that is on the bus but silent.
        mute.moveToThread(&stuck);
        QVERIFY(muteBus.registerObject(QStringLiteral("/org/mpris/MediaPlayer2"), &mute,
                                       QDBusConnection::ExportAllProperties));
        QVERIFY(muteBus.registerService(QStringLiteral("org.mpris.MediaPlayer2.mute")));
        QDBusConnection playerBus = Connect(QStringLiteral("player2"));
        TFakePlayer player;
        player.PositionUs = 60000000;
        QVERIFY(playerBus.registerObject(QStringLiteral("/org/mpris/MediaPlayer2"), &player,
                                         QDBusConnection::ExportAllProperties));
        QVERIFY(playerBus.registerService(QStringLiteral("org.mpris.MediaPlayer2.fake")));

        w.commands->OpenSelectedFile(LongSong());
        // The mute player may cost a poll its whole timeout before the other player's state
        // counts, hence a bound of several timeouts.
        QTRY_VERIFY_WITH_TIMEOUT(w.Yellow(), 3 * TMprisPlayerLink::AnswerTimeoutMs + 200);
        // Start from a moment without a poll under way, so that the one begun by hand below is the
        // one measured.
        QTRY_VERIFY_WITH_TIMEOUT(!w.Link->Polling(), 1000);
        // A poll returns at once; its answers are in within the bound, the
        // mute player's by its timeout.
        QElapsedTimer t;
        t.start();
        w.commands->Preview().TimerTimer();
        QVERIFY2(t.elapsed() < TMprisPlayerLink::AnswerTimeoutMs,
                 qPrintable(QString::number(t.elapsed())));
        // The mute player's answer is still outstanding, which proves that TimerTimer did not wait
        // for it.
        QVERIFY(w.Link->Polling());
        QTRY_VERIFY_WITH_TIMEOUT(!w.Link->Polling(), 2 * TMprisPlayerLink::AnswerTimeoutMs + 100);
        // The poll cannot be over before the mute player's timeout has run out; an earlier end
        // would mean that it had not been asked.
        QVERIFY(t.elapsed() >= TMprisPlayerLink::AnswerTimeoutMs);
        // One player's timeout does not spoil the answer of the other, which still plays.
        QVERIFY(w.Yellow());
        QTest::mouseClick(w.form.BitBtnWinAmpGetTrimBegin, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(w.form.SpinEditBeginF->value(), 2296, 1000);

        // Only the mute player left: it is skipped, the captions go black.
        playerBus.unregisterService(QStringLiteral("org.mpris.MediaPlayer2.fake"));
        QTRY_VERIFY_WITH_TIMEOUT(!w.Yellow(), 1000);
        // The window kept running its events all along.
        QElapsedTimer spin;
        spin.start();
        QTest::qWait(50);
        QVERIFY(spin.elapsed() < 1000);
        // The object goes off the bus before its connection is closed and before it is destroyed
        // at the end of the test.
        muteBus.unregisterObject(QStringLiteral("/org/mpris/MediaPlayer2"));
        QDBusConnection::disconnectFromBus(QStringLiteral("mute"));
        QDBusConnection::disconnectFromBus(QStringLiteral("player2"));
        // Lets run() return, so that wait() ends and the thread has finished before its object is
        // destroyed.
        stuck.Release.release();
        stuck.wait();
    }

    void WithoutABusTheCaptionsStayBlack() {
        // A name Qt does not know gives a connection that is not connected, as on a machine
        // without a session bus.
        TWindow w(dir.path(), QDBusConnection(QStringLiteral("no such connection")));
        w.commands->OpenSelectedFile(LongSong());
        // Polls by hand instead of waiting for the timer. With no bus to ask, the captions stay
        // black and the click leaves the field at 0 without an error.
        w.commands->Preview().TimerTimer();
        QVERIFY(!w.Yellow());
        QTest::mouseClick(w.form.BitBtnWinAmpGetTrimBegin, Qt::LeftButton);
        QCOMPARE(w.form.SpinEditBeginF->value(), 0);
        QVERIFY(w.Errors.empty());
    }

    void ARealPlayer() {
        const QString audacious = QStandardPaths::findExecutable(QStringLiteral("audacious"));
        if (audacious.isEmpty()) QSKIP("audacious is not installed");
        const QString song = LongSong();
        QProcess player;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Puts the player on the private bus, where the window looks for it, and not on the user's
        // session bus.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        // Its own settings, away from the user's.
        env.insert(QStringLiteral("HOME"), dir.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());
        env.remove(QStringLiteral("DISPLAY"));
        player.setProcessEnvironment(env);
        // It talks of the sound devices it does not find.
        player.setStandardOutputFile(QProcess::nullDevice());
        player.setStandardErrorFile(QProcess::nullDevice());
        player.start(audacious, {QStringLiteral("-H"), song});
        if (!player.waitForStarted(5000)) QSKIP("audacious does not start");
        // A failed check or a skip returns from the function at once; the guard ends the player on
        // those paths too.
        const auto stop = qScopeGuard([&] {
            player.terminate();
            if (!player.waitForFinished(3000)) player.kill();
        });
        QDBusConnection control = Connect(QStringLiteral("control"));
        const QString name = QStringLiteral("org.mpris.MediaPlayer2.audacious");
        QElapsedTimer t;
        t.start();
        // The process runs well before its name is on the bus; calls sent earlier would find no
        // receiver.
        while (!control.interface()->isServiceRegistered(name) && t.elapsed() < 10000)
            QTest::qWait(100);
        if (!control.interface()->isServiceRegistered(name))
            QSKIP("audacious does not join the bus (it may refuse to run here)");
        const auto call = [&](const QString& method, const QVariantList& args = {}) {
            QDBusMessage m = QDBusMessage::createMethodCall(
                name, QStringLiteral("/org/mpris/MediaPlayer2"),
                QStringLiteral("org.mpris.MediaPlayer2.Player"), method);
            m.setArguments(args);
            // Blocking is fine here: the player is a process of its own and does not need this
            // thread's event loop to answer, as the fakes do.
            return control.call(m, QDBus::Block, 3000);
        };
        // Paused at 1:00.000: a position that stays put.
        call(QStringLiteral("Pause"));
        // The variant must hold a 64-bit integer, the type MPRIS uses for times; a plain int would
        // go out as a 32-bit argument of another D-Bus type.
        call(QStringLiteral("Seek"), {QVariant::fromValue(qlonglong(60000000))});
        // Gives the player time to carry out the jump before the window reads the position.
        QTest::qWait(300);

        TWindow w(dir.path(), Connect(QStringLiteral("link3")));
        w.commands->OpenSelectedFile(song);
        QTRY_VERIFY_WITH_TIMEOUT(w.Yellow(), 2000);
        QTest::mouseClick(w.form.BitBtnWinAmpGetTrimBegin, Qt::LeftButton);
        // The same frames as with the fake player at one minute: 2296 from the start, 2704 from
        // the end.
        QTRY_COMPARE_WITH_TIMEOUT(w.form.SpinEditBeginF->value(), 2296, 2000);
        QTest::mouseClick(w.form.BitBtnWinAmpGetTrimEnd, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(w.form.SpinEditEndF->value(), 2704, 2000);
        // It plays this very file: the hint names no other.
        QCOMPARE(w.form.BitBtnWinAmpGetTrimBegin->toolTip(),
                 QStringLiteral("通过读取媒体播放器的播放位置更新剪裁点"));
        call(QStringLiteral("Stop"));
        QTRY_VERIFY_WITH_TIMEOUT(!w.Yellow(), 2000);
        QDBusConnection::disconnectFromBus(QStringLiteral("control"));
    }
};

} // namespace mivelo

// The window needs a full GUI application, and the answers from the bus need its event loop.
QTEST_MAIN(mivelo::PlayerLinkBusTest)
#include "PlayerLinkBusQtTest.moc"
