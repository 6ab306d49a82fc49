#include "feed/outbox.h"

namespace feed {

Outbox::Outbox() = default;

Outbox::~Outbox() = default;

void Outbox::Close()
{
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
    return true;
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
    if (id <= cursor_ || id > handedOut_)
        return true;  // a second confirmation, or one for an entry not out (any more)
    acked_.insert(id);
    while (!out_.empty() && acked_.count(out_.front()) != 0) {
        cursor_ = out_.front();
        acked_.erase(out_.front());
        out_.pop_front();
    }
    if (cursor_ == written_)
        return true;
    if (!kept_.Keep(cursor_))
        return Fail(kept_.Problem());
    written_ = cursor_;
    return true;
}

void Outbox::Rewind()
{
    handedOut_ = cursor_;
    out_.clear();
    acked_.clear();
}

}  // namespace feed
