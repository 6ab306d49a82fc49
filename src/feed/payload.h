#pragma once
// What the plant feed sends for a journal entry: a JSON object with "schema": 1 and the entry's
// journal id as "seq", so a consumer that gets an entry twice (after a reconnect the feed sends
// again what the broker had not confirmed) drops the second by its seq.
//   a piece  -> <prefix>/<station>/pieces: seq, time (UTC), station, workbook, row, reference,
//               target, measured (cm), piece, pieces
//   an event -> <prefix>/<station>/events: seq, time, station, workbook, kind, cause, row,
//               reference, value
// A column the entry does not have is null.
//   the station's state -> <prefix>/<station>/state (retained): schema, online, time, station,
//               name, link (connected | lost | none), simulation, counter, preselection (cm),
//               machine_running, guard_closed, end_of_measure, and the running row (null when
//               none runs): index, reference, length, done, pieces, workbook. The broker's
//               last will for the console is the same topic with online false.

#include "record/reader.h"
#include "run/station_state.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

namespace feed {

// One entry of the journal as the feed reads it.
using JournalEntry = record::JournalEntry;

inline constexpr int kPayloadSchema = 1;

QByteArray PiecePayload(const JournalEntry& entry);
QByteArray EventPayload(const JournalEntry& entry);
// The entry's payload, piece or event by its kind.
QByteArray Payload(const JournalEntry& entry);

// The station's state, online, at `timeUtc` (ISO 8601).
QByteArray StatePayload(const run::StationState& state, const QString& timeUtc);
// What the broker publishes for a station whose console went away without a word.
QByteArray OfflinePayload(const QString& stationId);

// <prefix>/<station>/<leaf>; a station id with '/', '+' or '#' (or none) would change the topic's
// levels: those characters become '_' and an empty id is "_".
QString Topic(const QString& prefix, const QString& stationId, const QString& leaf);
// The topic an entry goes to: pieces or events.
QString EntryTopic(const QString& prefix, const JournalEntry& entry);

}  // namespace feed
