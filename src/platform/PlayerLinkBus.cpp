/*
 * Follows the media players on the D-Bus session through their MPRIS interface without blocking. A
 * poll lists the bus names, asks each player for its properties and collects the answers; when the
 * last call is in, the choice is updated and Changed runs. One counter of open calls tells when
 * that is, and it also holds back a new poll. Position requests go to the chosen player apart from
 * the polls and leave the counter alone.
 */
#include "platform/PlayerLinkBus.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QVariantMap>

namespace mivelo {

namespace {

const QString PlayerPrefix = QStringLiteral("org.mpris.MediaPlayer2.");
const QString PlayerPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString PlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString PropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// A map inside a reply arrives still marshalled.
QVariantMap MapOf(const QVariant& value) {
    if (value.canConvert<QDBusArgument>()) return qdbus_cast<QVariantMap>(value);
    return value.toMap();
}

// Any other text counts as stopped, including the empty one from a player that does not give its
// status.
TPlaybackStatus StatusOf(const QString& status) {
    if (status == QLatin1String("Playing")) return TPlaybackStatus::Playing;
    if (status == QLatin1String("Paused")) return TPlaybackStatus::Paused;
    return TPlaybackStatus::Stopped;
}

} // namespace

TMprisPlayerLink::TMprisPlayerLink(const QDBusConnection& connection, QObject* parent)
    : QObject(parent), connection_(connection) {}

void TMprisPlayerLink::Poll() {
    // The last poll's calls are bounded by their timeout; until they are in,
    // a new poll would only ask twice.
    if (outstanding_ > 0) return;
    if (!connection_.isConnected()) {
        // Without a bus the choice is updated with no answers at all, so a player from an earlier
        // poll does not linger, and Changed runs before Poll returns.
        choice_.Update({});
        if (Changed) Changed();
        return;
    }
    const quint64 poll = ++poll_;
    answers_.clear();
    // The listing itself counts as one open call, so that a poll that finds no player still ends
    // through Answered.
    outstanding_ = 1;
    const QDBusMessage list = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListNames"));
    // As a child of the link the watcher is destroyed with it, so no answer reaches a link that is
    // gone.
    auto* watcher = new QDBusPendingCallWatcher(connection_.asyncCall(list, AnswerTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, poll](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                if (poll != poll_) return;
                const QDBusPendingReply<QStringList> reply = *w;
                QStringList players;
                if (!reply.isError())
                    for (const QString& name : reply.value())
                        if (name.startsWith(PlayerPrefix)) players << name;
                // The players' calls must be counted before the listing is marked as answered.
                // With two players the counter goes from 1 to 3, then to 2, and reaches 0 with the
                // last player. The other way round it would reach 0 at once and update the choice
                // with no answers.
                AskPlayers(players);
                Answered();
            });
}

void TMprisPlayerLink::AskPlayers(const QStringList& names) {
    const quint64 poll = poll_;
    for (const QString& name : names) {
        QDBusMessage get = QDBusMessage::createMethodCall(name, PlayerPath, PropertiesInterface,
                                                          QStringLiteral("GetAll"));
        get << PlayerInterface;
        ++outstanding_;
        auto* watcher =
            new QDBusPendingCallWatcher(connection_.asyncCall(get, AnswerTimeoutMs), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this, poll, name](QDBusPendingCallWatcher* w) {
                    w->deleteLater();
                    if (poll != poll_) return;
                    const QDBusPendingReply<QVariantMap> reply = *w;
                    // No answer in time: skipped for this poll.
                    if (!reply.isError()) {
                        const QVariantMap properties = reply.value();
                        TPlayerAnswer answer;
                        answer.Name = name.toStdString();
                        answer.Status =
                            StatusOf(properties.value(QStringLiteral("PlaybackStatus")).toString());
                        const QVariantMap metadata =
                            MapOf(properties.value(QStringLiteral("Metadata")));
                        answer.Url =
                            metadata.value(QStringLiteral("xesam:url")).toString().toStdString();
                        answers_.push_back(std::move(answer));
                    }
                    // A failed call is counted off as well; otherwise the counter would never
                    // reach 0 and every later poll would be held back.
                    Answered();
                });
    }
}

// Changed runs at the end of each poll, whether or not the choice is a different one.
void TMprisPlayerLink::Answered() {
    if (--outstanding_ > 0) return;
    choice_.Update(answers_);
    if (Changed) Changed();
}

// The answer may come before this call returns, when nothing plays or the bus is gone, or later
// from the event loop. It comes at most once: a link destroyed while the call is open gives none.
void TMprisPlayerLink::RequestPosition(std::function<void(std::optional<int64_t>)> answer) {
    if (!choice_.Playing() || !connection_.isConnected()) return answer(std::nullopt);
    QDBusMessage get =
        QDBusMessage::createMethodCall(QString::fromStdString(choice_.Current()->Name), PlayerPath,
                                       PropertiesInterface, QStringLiteral("Get"));
    get << PlayerInterface << QStringLiteral("Position");
    auto* watcher = new QDBusPendingCallWatcher(connection_.asyncCall(get, AnswerTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [answer = std::move(answer)](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                const QDBusPendingReply<QDBusVariant> reply = *w;
                bool ok = false;
                // ok stays false when the call failed and when the value is not a number, so a
                // real position of 0 differs from no position.
                const qlonglong us = reply.isError() ? 0 : reply.value().variant().toLongLong(&ok);
                if (!ok) return answer(std::nullopt);
                // Microseconds; a negative position stays negative.
                answer(us / 1000);
            });
}

} // namespace mivelo
