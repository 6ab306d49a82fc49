#pragma once
// What the plant feed sends for a journal entry: a JSON object with "schema": 1 and the entry's
// journal id as "seq", so a consumer that gets an entry twice (after a reconnect the feed sends
// again what the broker had not confirmed) drops the second by its seq.
//   a piece  -> <prefix>/<station>/pieces: seq, time (UTC), station, workbook, row, reference,
//               target, measured (cm), piece, pieces
//   an event -> <prefix>/<station>/events: seq, time, station, workbook, kind, cause, row,
//               reference, value
// A column the entry does not have is null.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

namespace feed {

// One entry of the journal table as the feed reads it.
struct JournalEntry {
    int64_t id = 0;
    QString timeUtc;
    QString stationId;
    QString workbook;
    QString kind;
    QString cause;  // empty: none
    std::optional<int> row;
    QString reference;  // meaningful when row is set
    std::optional<int> target;
    std::optional<int> measured;
    std::optional<int> piece;
    std::optional<int> pieces;
    std::optional<int64_t> value;

    bool IsPiece() const { return kind == QStringLiteral("piece"); }
};

inline constexpr int kPayloadSchema = 1;

QByteArray PiecePayload(const JournalEntry& entry);
QByteArray EventPayload(const JournalEntry& entry);
// The entry's payload, piece or event by its kind.
QByteArray Payload(const JournalEntry& entry);

// <prefix>/<station>/<leaf>; a station id with '/', '+' or '#' (or none) would change the topic's
// levels: those characters become '_' and an empty id is "_".
QString Topic(const QString& prefix, const QString& stationId, const QString& leaf);
// The topic an entry goes to: pieces or events.
QString EntryTopic(const QString& prefix, const JournalEntry& entry);

}  // namespace feed
