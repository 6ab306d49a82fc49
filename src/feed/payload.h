#pragma once
// What the plant feed sends for a journal entry: a JSON object with "schema": 1, the journal's
// identity as "series" and the entry's journal id as "seq", so a consumer that gets an entry
// twice (after a reconnect the feed sends again what the broker had not confirmed) drops the
// second by series and seq, and a new journal file is a new series, not a clash of seqs.
//   a piece  -> <prefix>/<station>/pieces: series, seq, time (UTC), station, workbook, row,
//               reference, target, measured (cm), piece, pieces
//   an event -> <prefix>/<station>/events: series, seq, time, station, workbook, kind, cause, row,
//               reference, value
// A column the entry does not have is null.
//   the station's state -> <prefix>/<station>/state (retained): schema, online, time, station,
//               name, link (connected | lost | none), simulation, counter, preselection (cm),
//               machine_running, guard_closed, end_of_measure, and the running row (null when
//               none runs): index, reference, length, done, pieces, workbook; and the feed's
//               own: session (the connection's number), birth (true on the connection's first
//               state), connected_since, series, confirmed_seq (up to which the broker confirmed
//               every entry), waiting (entries not yet confirmed). The broker's last will for the
//               console is the same topic with online false and the session of the connection
//               that died.
//   the station's current shift so far -> <prefix>/<station>/shift (retained), so a board opened
//               mid-shift shows the whole shift: schema, station, name, series, time (UTC, when
//               the summary was made), shift {from, to} (local time with its offset: the shift's
//               start, included, and the next one's), pieces (booked in the shift so far), metres
//               (the sum of their measured lengths), out_of_tolerance (pieces booked with a
//               tolerance t whose |measured − target| > t; null when no piece of the shift has a
//               tolerance), deviations (measured − target, cm, of the last 30 pieces at most,
//               oldest first), last_piece (the newest piece's time, UTC) and last_seq (its journal
//               id), both null while the shift has no piece. Sent at each connection, with each
//               booked piece and at each shift start (pieces 0).

#include "feed/feed_settings.h"
#include "record/reader.h"
#include "run/station_state.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <deque>
#include <optional>

namespace feed {

// One entry of the journal as the feed reads it.
using JournalEntry = record::JournalEntry;

inline constexpr int kPayloadSchema = 1;

QByteArray PiecePayload(const JournalEntry& entry, const QString& series = {});
QByteArray EventPayload(const JournalEntry& entry, const QString& series = {});
// The entry's payload, piece or event by its kind.
QByteArray Payload(const JournalEntry& entry, const QString& series = {});

// How the feed itself is doing, carried by the state.
struct FeedStatus {
    int64_t session = 0;
    bool birth = false;
    QString connectedSince;  // ISO 8601, UTC
    QString series;
    int64_t confirmed = 0;
    int64_t waiting = 0;
};

// The station's state, online, at `timeUtc` (ISO 8601).
QByteArray StatePayload(const run::StationState& state, const QString& timeUtc,
                        const FeedStatus& status = {});
// What the broker publishes for a station whose console went away without a word: the will of
// the connection `session` of the journal `series`.
QByteArray OfflinePayload(const QString& stationId, int64_t session = 0, const QString& series = {});

// A station's shift so far, as its summary tells it: the pieces are added in the order they were
// booked.
struct ShiftTally {
    static constexpr int kDeviations = 30;

    QDateTime from;  // the shift, in local time
    QDateTime to;
    int64_t pieces = 0;
    int64_t measuredCm = 0;
    bool toleranceGiven = false;  // some piece was booked with a tolerance
    int64_t outOfTolerance = 0;
    std::deque<int> deviations;  // measured − target of the last kDeviations pieces, oldest first
    QString lastPieceUtc;        // the newest piece's time; empty while there is none
    int64_t lastSeq = 0;         // its journal id

    // Counts a piece after those counted so far.
    void Add(int64_t seq, const QString& timeUtc, int target, int measured, std::optional<int> tolerance);
};

// The summary of `tally`, the shift of the station `stationId` (named `stationName`) in the journal
// `series`, made at `timeUtc` (ISO 8601).
QByteArray ShiftPayload(const ShiftTally& tally, const QString& stationId, const QString& stationName,
                        const QString& series, const QString& timeUtc);

// The station id as one topic level: '/', '+', '#', '%', NUL and the other control characters
// are written %XX (their UTF-8 bytes in upper-case hexadecimal), so different ids always give
// different levels and no id adds or widens a level ("a/b" is "a%2Fb", "a_b" stays "a_b").
QString TopicLevel(const QString& stationId);
// <prefix>/<station as TopicLevel>/<leaf>.
QString Topic(const QString& prefix, const QString& stationId, const QString& leaf);
// Why the feed cannot publish for `stationId` with these settings (an empty id, an id, a client
// id or a prefix MQTT cannot carry); empty when it can. In the operator's words, naming the value.
QString NamesProblem(const FeedSettings& settings, const QString& stationId);
// The topic an entry goes to: pieces or events.
QString EntryTopic(const QString& prefix, const JournalEntry& entry);

}  // namespace feed
