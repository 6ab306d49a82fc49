#pragma once
// The plant feed: the console's pieces and events, from its production journal, and the
// measuring station's live state, published to the plant's MQTT broker (Eclipse Paho C++,
// asynchronous: the window and the PLC exchanges never wait for the network).
//
//   <prefix>/<station>/pieces   QoS 1, each booked piece with its journal id as seq
//   <prefix>/<station>/events   QoS 1, the run's events, seq as for the pieces
//   <prefix>/<station>/state    QoS 1, retained: the station's state on change; the broker's last
//                               will puts {"online": false} there when the console goes silent
//
// Store and forward: the journal is the queue. An entry counts as sent when the broker confirms
// it (PUBACK); the outbox keeps the journal's place of the last entry confirmed with every one
// before it, so what the broker has not confirmed is sent again, in order, after a reconnect or
// a restart. A consumer may see an entry twice and drops it by seq.
//
// The feed connects on its own and keeps trying with a growing pause (1 s doubling to 60 s),
// whether the broker is away, unreachable or refuses the login; a refused login is given to the
// operator (ProblemChanged) and the password is never logged.

#include "run/station_state.h"
#include "feed/feed_settings.h"
#include "feed/outbox.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <optional>

namespace mqtt {
class async_client;
}

namespace feed {

class PahoListener;
class PostBox;

class PlantFeed : public QObject {
    Q_OBJECT
public:
    // Entries handed to the broker and not confirmed yet, at most.
    static constexpr int kMaxInFlight = 64;
    static constexpr int kFirstRetryMs = 1000;
    static constexpr int kLastRetryMs = 60000;

    // The feed of the console whose journal is at `journalPath`. Nothing happens before the
    // first SetState with a station: its id names the last will's topic and, unless the settings
    // give one, the client id.
    PlantFeed(FeedSettings settings, QString journalPath, QObject* parent = nullptr);
    // Says the station offline and leaves the broker (waits a second at most).
    ~PlantFeed() override;
    PlantFeed(const PlantFeed&) = delete;
    PlantFeed& operator=(const PlantFeed&) = delete;

    // The journal committed an entry: it goes out at once when the broker is there.
    void EntryWritten();
    // The measuring station's state; published (retained) when it differs from the last one.
    void SetState(const run::StationState& state);

    bool Connected() const { return connected_; }
    // What the operator should know, in Spanish; empty when nothing.
    QString Problem() const { return problem_; }
    // The journal's id up to which the broker confirmed every entry.
    int64_t Cursor() const { return outbox_.Cursor(); }
    const FeedSettings& Settings() const { return settings_; }

signals:
    void ConnectedChanged(bool connected);
    void ProblemChanged(const QString& problem);

private:
    friend class PahoListener;
    void Begin();
    void Connect();
    void OnConnected(int attempt);
    void OnConnectFailed(int attempt, int code, const QString& message);
    void OnLost(const QString& cause);
    void OnDelivered(int64_t id);
    void OnDeliveryFailed(int64_t id);
    void RetryLater();
    void Pump();
    void PublishState();
    // QoS 1; `id` > 0 is a journal entry whose confirmation moves the outbox. False when the
    // client refused it (the link is gone).
    bool Publish(const QString& topic, const QByteArray& payload, bool retained, int64_t id);
    void SetProblem(const QString& problem);
    QString StationTopic(const QString& leaf) const;

    FeedSettings settings_;
    QString journalPath_;
    QString stationId_;  // the station of the last will; empty until the first state
    Outbox outbox_;
    bool outboxOpen_ = false;
    std::optional<run::StationState> state_;
    bool stateSent_ = false;  // state_ is what the broker has
    bool connected_ = false;
    bool connecting_ = false;
    int attempt_ = 0;  // counts connection attempts; late answers to earlier ones are ignored
    int retryMs_ = kFirstRetryMs;
    QString problem_;
    QTimer retry_;
    QTimer sweep_;  // sends what EntryWritten did not (an entry written by another program)

    std::shared_ptr<PostBox> postBox_;  // the way from Paho's threads to this object's
    std::unique_ptr<PahoListener> connectListener_;
    std::unique_ptr<PahoListener> deliveryListener_;
    std::unique_ptr<mqtt::async_client> client_;  // after the listeners: destroyed before them
};

}  // namespace feed
