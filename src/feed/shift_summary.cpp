/*
 * Keeps a station's shift tally in two steps. Read counts the shift's pieces from the journal up
 * to its last entry and remembers that id. Take then adds later entries one at a time, so nothing
 * is taken until a Read succeeds.
 */
#include "feed/shift_summary.h"

namespace feed {

namespace {

// A moment as the journal writes it (ISO 8601 in UTC, milliseconds).
QString JournalTime(const QDateTime& moment) { return moment.toUTC().toString(Qt::ISODateWithMs); }

}  // namespace

ShiftSummary::ShiftSummary(ShiftFinder shiftAt) : shiftAt_(std::move(shiftAt)) {}

bool ShiftSummary::Read(const QString& path, const QString& stationId, const QDateTime& now)
{
    // Cleared first, so any failed read leaves nothing known and Take refuses every entry.
    known_ = false;
    if (!Enabled())
        return false;
    if (!reader_.IsOpen() && !reader_.Open(path)) {
        problem_ = reader_.Problem();
        return false;
    }
    const ShiftSpan shift = shiftAt_(now);
    // A finder that gives an invalid or empty span, such as one whose end equals its start, fails
    // the read.
    if (!shift.from.isValid() || !shift.to.isValid() || shift.to <= shift.from) {
        problem_ = QStringLiteral("no shift around %1").arg(now.toString(Qt::ISODate));
        return false;
    }
    // The journal's last entry first: the read counts the pieces up to it, the entries the feed
    // hands out after it are taken one by one.
    const std::optional<int64_t> last = reader_.LastEntryId();
    ShiftTally tally;
    tally.from = shift.from;
    tally.to = shift.to;
    if (!last || !reader_.ReadPieces(
                     stationId, shift.from, shift.to,
                     [&tally](record::BookedPiece&& piece) {
                         tally.Add(piece.id, piece.timeUtc, piece.target, piece.measured, piece.tolerance);
                         return true;
                     },
                     *last)) {
        problem_ = reader_.Problem();
        return false;
    }
    stationId_ = stationId;
    tally_ = std::move(tally);
    fromUtc_ = JournalTime(shift.from);
    toUtc_ = JournalTime(shift.to);
    // Entries the feed later hands out with this id or a lower one were already in the read, and
    // Take refuses them.
    counted_ = *last;
    known_ = true;
    problem_.clear();
    return true;
}

void ShiftSummary::Close()
{
    reader_.Close();
    known_ = false;
}

bool ShiftSummary::Take(const JournalEntry& entry)
{
    if (!known_ || entry.id <= counted_)
        return false;
    // The mark moves for every newer entry, piece or not, so an entry sent again is never counted
    // twice.
    counted_ = entry.id;
    // The shift's start is included and the next one's is excluded. A missing target or measure
    // counts as 0.
    if (!entry.IsPiece() || entry.stationId != stationId_ || entry.timeUtc < fromUtc_ ||
        entry.timeUtc >= toUtc_)
        return false;
    tally_.Add(entry.id, entry.timeUtc, entry.target.value_or(0), entry.measured.value_or(0),
               entry.tolerance);
    return true;
}

bool ShiftSummary::Over(const QDateTime& now) const { return now >= tally_.to || now < tally_.from; }

qint64 ShiftSummary::MsLeft(const QDateTime& now) const
{
    return std::max<qint64>(0, now.msecsTo(tally_.to));
}

}  // namespace feed
