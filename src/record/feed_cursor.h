#pragma once
// How far the plant feed has got: for each client of the feed, the id of the journal entry up to
// which the broker confirmed every entry (the journal's feed_cursor table). It is the one thing in
// the journal that another part of the program writes; it goes through a connection of its own,
// so the console's bookings never wait for the feed. Opened, used and destroyed on one thread.
//
// It also gives the journal's identity, its series: a random id the file is given the first time
// a feed opens it (table journal_series, one row), never changed afterwards. The plant tells the
// entries of two journal files (a new file after a disk change, two consoles under one station
// id) apart by it, since each file numbers its entries from 1.

#include <QString>
#include <cstdint>
#include <memory>

namespace record {

class JournalConnection;

class FeedCursor {
public:
    // A write that meets the console's commit waits this long, then fails (and is tried again at
    // the next confirmation): the console's own writes come first.
    static constexpr int kBusyTimeoutMs = 250;

    FeedCursor();
    ~FeedCursor();
    FeedCursor(const FeedCursor&) = delete;
    FeedCursor& operator=(const FeedCursor&) = delete;

    // Opens the journal at `path` (made and brought forward by the console's journal; a journal
    // from before the feed has no cursor and is refused) and reads the cursor of `clientId`: 0
    // while the client has none. False when it cannot: Problem() says why.
    bool Open(const QString& path, const QString& clientId);
    void Close();
    // The entry up to which the broker confirmed everything, as last kept.
    int64_t Kept() const { return kept_; }
    // Keeps `id` as the client's cursor. False with Problem() when it cannot be written.
    bool Keep(int64_t id);
    // The journal's series (a UUID), as read at Open.
    const QString& Series() const { return series_; }
    QString Problem() const;

private:
    bool ReadKept();
    bool ReadSeries();

    std::unique_ptr<JournalConnection> connection_;
    QString clientId_;
    int64_t kept_ = 0;
    QString series_;
};

}  // namespace record
