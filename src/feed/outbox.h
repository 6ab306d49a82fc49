#pragma once
// The feed's outbox: the journal's entries the broker has not yet taken, read through a reader of
// its own (the console's writes never wait for the feed), in the journal's order.
//
// The journal keeps, per client id, the id up to which the broker confirmed every entry
// (record::FeedCursor). Entries are handed out in order after that id; a confirmation moves the cursor
// only over a run of confirmed ids with nothing missing before it, so an entry confirmed ahead of
// an earlier one waits for it. After a restart (or Rewind, after a lost connection) the entries
// from the cursor on are handed out again: nothing is skipped; an entry may arrive twice, and
// consumers drop the second by its seq. The cursor is written to the journal when everything
// handed out is confirmed, and while more waits at most every kKeepEveryMs (and by Flush and
// Close): each write is a commit the console's bookings would otherwise meet at every
// confirmation of a backlog; after a crash a little more is sent again.

#include "feed/payload.h"
#include "record/feed_cursor.h"
#include "record/reader.h"

#include <QElapsedTimer>
#include <QString>
#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <vector>

namespace feed {

class Outbox {
public:
    static constexpr int kKeepEveryMs = 250;

    Outbox();
    ~Outbox();
    Outbox(const Outbox&) = delete;
    Outbox& operator=(const Outbox&) = delete;

    // Opens the journal at `path` (already made and brought forward by the journal) and reads the
    // cursor of `clientId`. False when it cannot: Problem() says why.
    bool Open(const QString& path, const QString& clientId);
    void Close();
    QString Problem() const { return problem_; }

    // The journal's identity (see record::JournalReader::Series); empty when it has none.
    QString Series() const { return series_; }
    // The id of the journal's last entry; 0 when it has none or cannot be read.
    int64_t Newest();
    // The entry `id`, when the journal has it.
    std::optional<JournalEntry> Entry(int64_t id);

    // Up to `limit` entries after the last one handed out, in order; none when all are out.
    std::vector<JournalEntry> Next(int limit);
    // The broker took the entry `id`. Moves and keeps the cursor when the run before it is complete.
    // False when the cursor could not be written (it is written again at the next confirmation).
    bool Acknowledge(int64_t id);
    // Hands the unconfirmed entries out again from the cursor on (a connection was lost).
    void Rewind();
    // Hands the entries out again from `from` on, confirmed ones included (the plant asked for
    // them again), or from the cursor when that comes first; the cursor stays where it is.
    void ReplayFrom(int64_t from);
    // Writes the cursor to the journal when it moved since it was last written.
    bool Flush();

    int64_t Cursor() const { return cursor_; }
    // Entries handed out and not yet behind the cursor.
    size_t InFlight() const { return out_.size(); }

private:
    bool Fail(const QString& problem);
    bool Keep();

    record::JournalReader reader_;
    record::FeedCursor kept_;
    QString problem_;
    int64_t cursor_ = 0;       // every entry up to here was confirmed
    int64_t written_ = 0;      // the cursor as last kept in the journal
    int64_t handedOut_ = 0;    // the last entry handed out
    std::deque<int64_t> out_;  // handed out, in order, not yet behind the cursor
    std::set<int64_t> acked_;  // confirmed among them
    QString series_;
    QElapsedTimer sinceKept_;  // since the cursor was last written
};

}  // namespace feed
