#pragma once
// The station's current shift so far, as the feed publishes it on <prefix>/<station>/shift: read
// from the journal in one query when the feed connects (the pieces booked while it was away or
// before the console started are in it) and when a shift starts, then kept up to date from the
// entries the feed hands to the broker, without reading the shift again.
//
// The read counts the pieces among the journal's entries up to its last one at that moment; after
// it an entry counts only when it comes after every entry counted so far. An entry the feed sends
// again (after a reconnect, or a replay the plant asked for) is never counted twice, and a piece
// booked between the read and the feed's next entries is never missed.
//
// Used on the feed's thread only (the journal's reader belongs to the thread that opened it).

#include "feed/feed_settings.h"
#include "feed/payload.h"
#include "record/reader.h"

#include <QDateTime>
#include <QString>
#include <cstdint>

namespace feed {

class ShiftSummary {
public:
    explicit ShiftSummary(ShiftFinder shiftAt);

    // Whether the feed was given the plant's shifts: without them there is no summary.
    bool Enabled() const { return bool(shiftAt_); }

    // Reads the pieces `stationId` booked in the shift around `now` from the journal at `path`.
    // False when the journal cannot be read: Problem() says why, and nothing is known until a
    // read succeeds.
    bool Read(const QString& path, const QString& stationId, const QDateTime& now);
    bool Known() const { return known_; }
    QString Problem() const { return problem_; }
    void Close();

    // An entry the feed hands out, in the journal's order: counted when it is a piece of the
    // station booked in the shift that comes after everything counted. True when it was counted.
    bool Take(const JournalEntry& entry);

    // The shift is no longer the one around `now`: it has ended, or the clock went back before it.
    bool Over(const QDateTime& now) const;
    // Milliseconds from `now` to the next shift's start; 0 when it has begun.
    qint64 MsLeft(const QDateTime& now) const;

    const ShiftTally& Tally() const { return tally_; }

private:
    ShiftFinder shiftAt_;
    record::JournalReader reader_;
    QString stationId_;
    ShiftTally tally_;
    QString fromUtc_;  // the shift as the journal writes times: text order is time order
    QString toUtc_;
    int64_t counted_ = 0;  // every entry up to this id was read or taken
    bool known_ = false;
    QString problem_;
};

}  // namespace feed
