#pragma once
// The plant feed: the console's pieces and events, from its production journal, and the
// measuring station's live state, published to the plant's MQTT broker. The work is done on a
// thread of its own (FeedWorker): the window, the PLC exchanges and the bookings never wait for
// the network nor for the feed's reads of the journal.
//
//   <prefix>/<station>/pieces   QoS 1, each booked piece with the journal's series and its id as seq
//   <prefix>/<station>/events   QoS 1, the run's events, series and seq as for the pieces
//   <prefix>/<station>/state    QoS 1, retained: the station's state on change, and how the feed is
//                               doing; each connection's first is its birth; the broker's last will
//                               puts {"online": false} there, with the session, when the console
//                               goes silent
//   <prefix>/<station>/shift    QoS 1, retained: the current shift so far (pieces, metres, out of
//                               tolerance, the last deviations), at each connection, with each
//                               piece and at each shift start; the shifts are handed in with the
//                               settings (FeedSettings::shiftAt)
//   <prefix>/<station>/replay   taken from the broker: a request to send the entries again from a
//                               seq of this journal's series
//
// Store and forward: the journal is the queue. An entry counts as sent when the broker confirms
// it; what the broker has not confirmed is sent again, in order, after a reconnect or a restart.
// A consumer may see an entry twice and drops it by series and seq.
//
// The feed connects on its own and keeps trying with a growing pause (1 s doubling to 60 s). What
// the operator should know (a refused login or publish, an untrusted broker, another client
// taking the connection, a station id MQTT cannot carry, a plant that has received nothing for
// longer than the alarm setting while entries wait) comes through ProblemChanged; the password is
// never logged.

#include "common/clock.h"
#include "feed/feed_settings.h"
#include "run/station_state.h"

#include <QObject>
#include <QString>
#include <QThread>
#include <atomic>
#include <cstdint>
#include <memory>

namespace feed {

class FeedWorker;

class PlantFeed : public QObject {
    Q_OBJECT
public:
    // A console whose station never gets an id within this time has no feed (it is told why).
    static constexpr int kStationGraceMs = 10000;

    // The feed of the console whose journal is at `journalPath`. Nothing goes to the broker before
    // the first SetState with a station: its id names the topics and, unless the settings give
    // one, the client id. The alarm for a plant that receives nothing runs on `clock`.
    PlantFeed(FeedSettings settings, QString journalPath, QObject* parent = nullptr);
    PlantFeed(FeedSettings settings, QString journalPath, Clock& clock, QObject* parent = nullptr);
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
    // The journal's id up to which the broker confirmed every entry, as last reported.
    int64_t Cursor() const { return cursor_; }
    // Entries of the journal the broker has not confirmed yet, as last reported.
    int64_t Waiting() const { return newest_ > cursor_ ? newest_ - cursor_ : 0; }
    const FeedSettings& Settings() const { return settings_; }

signals:
    void ConnectedChanged(bool connected);
    void ProblemChanged(const QString& problem);

private:
    void OnProgress(bool connected, qint64 cursor, qint64 newest);
    void OnWorkerProblem(const QString& problem);
    void CheckSilence();
    void UpdateProblem();

    FeedSettings settings_;
    Clock& clock_;
    QThread thread_;
    FeedWorker* worker_;  // lives on thread_, deleted as it ends
    bool connected_ = false;
    int64_t cursor_ = 0;
    int64_t newest_ = 0;
    bool stationSeen_ = false;
    bool begun_ = false;
    QString workerProblem_;
    QString problem_;
    // The plant has received nothing since (clock ms) while entries wait; -1 while none wait.
    qint64 waitingSinceMs_ = -1;
    bool silent_ = false;
    std::unique_ptr<Timer> silence_;
    std::unique_ptr<Timer> stationGrace_;
};

}  // namespace feed
