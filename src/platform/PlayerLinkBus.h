// The media players of the desktop, asked over the session bus (MPRIS): which
// of them plays, what, and where. Every call is asynchronous with a short
// timeout, so a player that does not answer never holds the window.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "audio/PlayerLink.h"

namespace mivelo {

class TPlayerLink {
public:
    virtual ~TPlayerLink() = default;
    // Starts one poll; Changed follows once its answers are in. Returns at once.
    virtual void Poll() = 0;
    // Asks the chosen player where it plays, in milliseconds; answer gets
    // nothing when no player plays or none answers in time.
    virtual void RequestPosition(std::function<void(std::optional<int64_t>)> answer) = 0;
    const TPlayerChoice& Choice() const { return choice_; }
    void Forget() { choice_.Clear(); }
    std::function<void()> Changed;

protected:
    TPlayerChoice choice_;
};

// Over MPRIS on a D-Bus connection (the session bus by default).
class TMprisPlayerLink : public QObject, public TPlayerLink {
    Q_OBJECT
public:
    // Longest wait for any one answer.
    static constexpr int AnswerTimeoutMs = 100;

    explicit TMprisPlayerLink(const QDBusConnection& connection = QDBusConnection::sessionBus(),
                              QObject* parent = nullptr);
    void Poll() override;
    void RequestPosition(std::function<void(std::optional<int64_t>)> answer) override;
    bool Polling() const { return outstanding_ > 0; }

private:
    void AskPlayers(const QStringList& names);
    void Answered();

    QDBusConnection connection_;
    int outstanding_ = 0;
    quint64 poll_ = 0;
    std::vector<TPlayerAnswer> answers_;
};

} // namespace mivelo
