#pragma once
// The plant feed's work, on a thread of its own: the connection to the plant's broker (Eclipse
// Paho C++, asynchronous), the outbox on the journal, the station's state and what the broker
// says back. Nothing here runs on the window's thread: reading a backlog of thousands of entries
// and keeping the feed's place in the journal never holds up a poll, a booking or a paint.
//
// Each connection is a client of its own: when a connection ends, for whatever reason, its
// client goes with everything it still held, and the next connection sends again from the
// journal's cursor, in order. So nothing queued for an old connection can overtake what is sent
// again, and no state of a client the feed cannot publish from outlives it. A connection that
// takes no confirmation for one and a half keep-alives while something waits for one counts as
// lost, whether the client noticed or not.
//
// The shift summary (retained) is read from the journal at each connection and at each shift
// start, and follows the entries as they go out in between (see ShiftSummary); it goes one at a
// time, as the state does, so a burst of pieces is told by the latest summary.
//
// MQTT 5 first: a PUBACK whose reason code is 0x80 or above is a refusal, and the cursor stays. A
// broker that refuses MQTT 5 is spoken to in MQTT 3.1.1 from then on, where a refused publish
// cannot be told from a confirmed one (the log says so once).
//
// Only the worker's thread calls its functions (PlantFeed queues them there); it is created on
// the window's thread and moved.

#include "feed/feed_settings.h"
#include "feed/outbox.h"
#include "feed/shift_summary.h"
#include "run/station_state.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <optional>

class QSslSocket;

namespace feed {

class PostBox;
struct BrokerConnection;

class FeedWorker : public QObject {
    Q_OBJECT
public:
    // Entries handed to the broker and not confirmed yet, at most; the state goes beside them, one
    // at a time, so the client never holds more than it may send.
    static constexpr int kMaxInFlight = 64;
    static constexpr int kFirstRetryMs = 1000;
    static constexpr int kLastRetryMs = 60000;
    static constexpr int kConnectTimeoutSeconds = 10;
    // A connection that lasts this long is steady: the pause before a retry starts again at
    // kFirstRetryMs, and a notice that another client took the connection over is taken away.
    static constexpr int kSteadyMs = 30000;
    // Replays asked for by the plant, at most one in this time.
    static constexpr int kReplayIntervalMs = 10000;
    // The feed's own fields of the state (entries waiting, last confirmed) go out at most this often.
    static constexpr int kStatusEveryMs = 5000;
    static constexpr int kProgressEveryMs = 100;
    static constexpr int kDropAfterMs = 1000;
    // The will of another journal's connection made this recently tells of another console
    // under the same station id.
    static constexpr qint64 kClashWindowMs = 5 * 60 * 1000;
    // The shift summary looks at the clock at least this often (the next shift's start is
    // awaited on the monotonic clock, which a change of the wall clock does not move), and a
    // summary the journal could not give is read again after it.
    static constexpr int kShiftCheckMs = 60000;

    FeedWorker(FeedSettings settings, QString journalPath);
    ~FeedWorker() override;
    FeedWorker(const FeedWorker&) = delete;
    FeedWorker& operator=(const FeedWorker&) = delete;

    // The journal committed an entry.
    void EntryWritten();
    // The measuring station's state; the first with a station id starts the feed.
    void SetState(const run::StationState& state);
    // The station has no id: nothing can be published for it.
    void NoStation();
    // Says the station offline, leaves the broker (a second at most) and lets go of the journal.
    void Leave();

signals:
    // Connected or not; the cursor; the journal's last entry id.
    void Progress(bool connected, qint64 cursor, qint64 newest);
    // What the operator should know, in Spanish; empty when nothing.
    void ProblemChanged(const QString& problem);

private:
    friend class PahoAnswers;
    enum class Phase { Idle, Connecting, Connected };

    void Begin();
    void Connect();
    void OnConnected(int generation);
    void OnConnectFailed(int generation, int code, int reason, const QString& message);
    void OnLost(int generation, const QString& cause);
    void OnServerDisconnect(int generation, int reason);
    void OnDelivered(int generation, int64_t id);
    void OnDeliveryFailed(int generation, int64_t id, int code, int reason);
    void OnMessage(int generation, const QString& topic, const QByteArray& payload, bool retained);
    // Ends the connection (its client and all it held) and tries again after the pause.
    void Drop(const QString& why);
    // Drop after kDropAfterMs, when the broker's last answers have been taken; nothing more is
    // sent meanwhile.
    void DropLater(const QString& why);
    void RetryLater();
    void Pump();
    void PublishState();
    // Reads the shift around now from the journal (the next PublishShift sends it) and sets the
    // next look at the clock.
    void ReadShift();
    void ArmShiftCheck();
    void OnShiftCheck();
    void PublishShift();
    // QoS 1; `id` > 0 is a journal entry, kStateContext the state, kShiftContext the shift summary.
    // False when the client refused.
    bool Publish(const QString& topic, const QByteArray& payload, bool retained, int64_t id);
    void ArmSilence();
    void ProbeTls();
    void ReportProgress();
    void SetProblem(QString& slot, const QString& problem);
    void EmitProblem();
    QString Topic(const QString& leaf) const;

    FeedSettings settings_;
    QString journalPath_;
    QString stationId_;  // empty until the first state with one
    Outbox outbox_;
    bool outboxOpen_ = false;
    QString series_;
    std::optional<run::StationState> state_;
    bool stateDirty_ = false;     // state_ differs from what the broker has
    bool stateInFlight_ = false;  // a state sent and not yet confirmed
    bool birthDue_ = false;       // the next state is the connection's first
    int64_t statusCursor_ = -1;   // the cursor the last state sent carried
    int64_t newest_ = 0;          // the journal's last entry id, as last read
    int64_t session_ = 0;         // the connection's session number, in its birth and its will
    QString connectedSince_;
    ShiftSummary shift_;
    bool shiftDirty_ = false;     // the summary differs from what the broker has
    bool shiftInFlight_ = false;  // a summary sent and not yet confirmed
    QString shiftProblem_;        // why the journal gave no summary, as last logged

    Phase phase_ = Phase::Idle;
    int generation_ = 0;  // each connection's number; late answers for earlier ones are dropped
    int version_ = 5;     // MQTT 5 until the broker refuses it
    int retryMs_ = kFirstRetryMs;
    bool refused_ = false;   // nothing more goes on this connection (a refusal, a client that refused)
    bool dropping_ = false;  // the connection is being dropped (DropLater)
    QElapsedTimer sinceReplay_;

    // What the operator is told, by cause; the first that is set is shown.
    QString idProblem_;
    QString connectProblem_;
    QString publishProblem_;
    QString takeoverProblem_;
    QString shown_;

    QTimer retry_;
    QTimer silence_;  // no confirmation while one is awaited, or no answer to a connect
    QTimer steady_;
    QTimer sweep_;  // sends what EntryWritten did not (an entry written by another program)
    QTimer status_;
    QTimer progress_;
    QTimer shiftCheck_;  // the next shift's start, or the next look at the clock
    QSslSocket* probe_ = nullptr;

    std::shared_ptr<PostBox> postBox_;
    std::unique_ptr<BrokerConnection> connection_;
};

}  // namespace feed
