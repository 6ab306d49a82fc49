#include "feed/outbox.h"

#include <algorithm>

namespace feed {

Outbox::Outbox() = default;

Outbox::~Outbox() { Close(); }

void Outbox::Close()
{
    Flush();
    reader_.Close();
    kept_.Close();
}

bool Outbox::Fail(const QString& problem)
{
    problem_ = problem;
    qWarning("plant feed: %s", qUtf8Printable(problem_));
    return false;
}

bool Outbox::Open(const QString& path, const QString& clientId)
{
    Close();
    problem_.clear();
    cursor_ = written_ = handedOut_ = 0;
    out_.clear();
    acked_.clear();
    // The journal's own writes come first: a read that meets one waits a moment, then tries later.
    if (!reader_.Open(path, record::FeedCursor::kBusyTimeoutMs))
        return Fail(reader_.Problem());
    if (!kept_.Open(path, clientId)) {
        reader_.Close();
        return Fail(kept_.Problem());
    }
    cursor_ = written_ = handedOut_ = kept_.Kept();
    series_ = kept_.Series();
    sinceKept_.start();
    return true;
}

int64_t Outbox::Newest()
{
    if (!reader_.IsOpen())
        return 0;
    return reader_.LastEntryId().value_or(0);
}

std::optional<JournalEntry> Outbox::Entry(int64_t id)
{
    if (!reader_.IsOpen() || id < 1)
        return std::nullopt;
    std::optional<std::vector<JournalEntry>> entries = reader_.EntriesAfter(id - 1, 1);
    if (!entries || entries->empty() || entries->front().id != id)
        return std::nullopt;
    return entries->front();
}

std::vector<JournalEntry> Outbox::Next(int limit)
{
    if (!reader_.IsOpen() || limit <= 0)
        return {};
    std::optional<std::vector<JournalEntry>> entries = reader_.EntriesAfter(handedOut_, limit);
    if (!entries) {
        Fail(reader_.Problem());
        return {};
    }
    for (const JournalEntry& entry : *entries) {
        handedOut_ = entry.id;
        out_.push_back(entry.id);
    }
    return std::move(*entries);
}

bool Outbox::Acknowledge(int64_t id)
{
    if (id > handedOut_)
        return true;  // a confirmation for an entry not out (any more)
    acked_.insert(id);
    // Entries behind the cursor (handed out again by a replay) only wait for their turn.
    while (!out_.empty() && (out_.front() <= cursor_ || acked_.count(out_.front()) != 0)) {
        cursor_ = std::max(cursor_, out_.front());
        acked_.erase(out_.front());
        out_.pop_front();
    }
    // At once when everything handed out is confirmed; while more waits, every kKeepEveryMs.
    if (cursor_ == written_ || (!out_.empty() && sinceKept_.isValid() && sinceKept_.elapsed() < kKeepEveryMs))
        return true;
    return Keep();
}

bool Outbox::Keep()
{
    sinceKept_.start();
    if (!kept_.Keep(cursor_))
        return Fail(kept_.Problem());
    written_ = cursor_;
    return true;
}

bool Outbox::Flush()
{
    if (cursor_ == written_ || !reader_.IsOpen())
        return true;
    return Keep();
}

void Outbox::Rewind()
{
    handedOut_ = cursor_;
    out_.clear();
    acked_.clear();
}

void Outbox::ReplayFrom(int64_t from)
{
    // From the cursor at the latest: the entries after it are not confirmed yet, and the cursor
    // moves only over a run it saw confirmed.
    handedOut_ = std::min({handedOut_, cursor_, std::max<int64_t>(0, from - 1)});
    out_.clear();
    acked_.clear();
}

}  // namespace feed
