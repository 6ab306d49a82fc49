/*
 * Holds a loaded cut sheet as rows, each tagged with a key from a counter that only grows. The row
 * being cut is tracked by that key rather than by position, so sorting the rows never loses it.
 * Start checks a row's cells and marks it running. Book then adds each measured piece to the
 * running row's done and measured cells and says whether the next piece, the next row or the end
 * of the list follows. Sort reorders rows by ASCII-folded text and returns where each row came
 * from.
 */
#include "run/cut_list.h"

#include "common/helpers.h"

#include <algorithm>
#include <limits>

namespace run {

namespace {

// ASCII letters fold to upper case; every other character keeps its value.
inline char16_t FoldAscii(char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - (u'a' - u'A')) : c; }

// The text with its ASCII letters folded; shares the text when there is nothing to fold.
QString FoldedKey(const QString& text)
{
    // Returns early on the first lower-case ASCII letter's absence, so all-upper or non-letter
    // text is never rebuilt.
    const auto lower = std::find_if(text.cbegin(), text.cend(),
                                    [](QChar c) { return c.unicode() >= u'a' && c.unicode() <= u'z'; });
    if (lower == text.cend())
        return text;
    QString key = text;
    for (QChar& c : key)
        c = QChar(FoldAscii(c.unicode()));
    return key;
}

// Order of two folded keys by UTF-16 code unit, a prefix first.
bool KeyLess(QStringView a, QStringView b)
{
    // For example, "AB" sorts before "ABC", and "B" sorts after "ABC".
    const qsizetype n = std::min(a.size(), b.size());
    const char16_t* pa = a.utf16();
    const char16_t* pb = b.utf16();
    for (qsizetype i = 0; i < n; ++i) {
        if (pa[i] != pb[i])
            return pa[i] < pb[i];
    }
    return a.size() < b.size();
}

// A cell that holds a whole number of 1 or more written in plain digits, as the PLC takes it.
struct WholeNumber {
    enum class Reading { Number, NotWhole, TooLarge };
    Reading reading = Reading::NotWhole;
    int32_t value = 0;
};

// "1500,5", "250.7", "0", "-3", a text or an empty cell are not whole numbers of 1 or more;
// plain digits beyond what 32 bits hold (2147483648) are one, too large for the PLC.
WholeNumber ReadWholeNumber(const QString& text)
{
    // Any sign, separator, space or empty text fails here, so toInt below only sees plain digits.
    if (text.isEmpty() ||
        !std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return {};
    bool ok = false;
    const int32_t value = text.toInt(&ok);
    // toInt can only fail on all-digit text by overflow, so failure here means too large;
    // "2147483648" is TooLarge.
    if (!ok)
        return {WholeNumber::Reading::TooLarge, 0};
    // "0" and "000" read as 0 and count as not whole; leading zeros otherwise pass, so "0012" is
    // 12.
    if (value < 1)
        return {};
    return {WholeNumber::Reading::Number, value};
}

}  // namespace

CutListError::CutListError(const QString& reference, const QString& reason)
    : std::runtime_error(QStringLiteral("No se puede anotar la pieza en la fila «%1»: %2.")
                             .arg(reference, reason)
                             .toStdString()),
      reference_(reference), reason_(reason)
{}

QString CutListError::Text() const { return QString::fromStdString(what()); }

// --- The list -----------------------------------------------------------------------------------

void CutList::Load(CutListSheet sheet)
{
    running_.reset();
    captions_ = std::move(sheet.captions);
    widths_ = std::move(sheet.widths);
    rows_.clear();
    rows_.reserve(sheet.rows.size());
    // Load never resets nextKey_, so a key from an earlier list never matches a row of this one;
    // running_ was cleared above for the same reason.
    for (QStringList& cells : sheet.rows)
        rows_.push_back({nextKey_++, std::move(cells)});
}

CutListSheet CutList::Sheet() const
{
    CutListSheet sheet{captions_, widths_, {}};
    sheet.rows.reserve(rows_.size());
    for (const Row& row : rows_)
        sheet.rows.push_back(row.cells);
    return sheet;
}

// QStringList::value gives an empty string for a column past the row's end; index itself must be a
// valid row.
QString CutList::Cell(int index, int column) const { return rows_[size_t(index)].cells.value(column); }

QString CutList::Fault(int index) const
{
    // Checks run in order: the piece count, then the length, then the length against maxLength_.
    // Only the first fault found is reported, and an empty result means none.
    const QString pieces = Cell(index, kPiecesColumn);
    switch (ReadWholeNumber(pieces).reading) {
    case WholeNumber::Reading::Number:
        break;
    case WholeNumber::Reading::NotWhole:
        return QStringLiteral("el número de piezas «%1» no es un número entero de 1 o más").arg(pieces);
    case WholeNumber::Reading::TooLarge:
        return QStringLiteral("el número de piezas «%1» es demasiado grande (como mucho %2)")
            .arg(pieces)
            .arg(std::numeric_limits<int32_t>::max());
    }
    const QString text = Cell(index, kLengthColumn);
    const WholeNumber length = ReadWholeNumber(text);
    switch (length.reading) {
    case WholeNumber::Reading::Number:
        break;
    case WholeNumber::Reading::NotWhole:
        return QStringLiteral("la longitud «%1» no es un número entero de centímetros mayor que 0").arg(text);
    case WholeNumber::Reading::TooLarge:
        return QStringLiteral("la longitud «%1» es demasiado grande para la máquina (como mucho %2 cm)")
            .arg(text)
            .arg(std::numeric_limits<int32_t>::max());
    }
    // The machine maximum is checked only when maxLength_ is set; a length equal to it passes.
    if (maxLength_ && length.value > *maxLength_)
        return QStringLiteral("la longitud «%1» pasa de la máxima que admite la máquina (%2 cm, ajuste "
                              "[machine] max_length)")
            .arg(text)
            .arg(*maxLength_);
    return {};
}

// --- The run ------------------------------------------------------------------------------------

CutRowStart CutList::Start(int index)
{
    CutRowStart start;
    start.row = Key(index);
    // A row without its done count or its measured total has nowhere to book a piece.
    if (Cells(index).size() <= kMeasuredColumn) {
        start.refusal = CutRowStart::Refusal::MissingCells;
        // Fewer cells than the done column means that cell is missing; otherwise only the measured
        // cell is.
        start.fault = Cells(index).size() <= kDoneColumn
                          ? QStringLiteral("la fila no tiene la celda de piezas hechas (columna D)")
                          : QStringLiteral("la fila no tiene la celda del total medido (columna E)");
        return start;
    }
    // Only a whole number of pieces and a whole length in centimetres above 0 go to the
    // machine: anything else would run it with no target or a wrong one.
    start.fault = Fault(index);
    if (!start.fault.isEmpty()) {
        start.refusal = CutRowStart::Refusal::Fault;
        return start;
    }
    // For example, 10 pieces with 10 done is refused as "10 de 10". Each refusal returns before
    // running_ is touched, so a refused row leaves any earlier running row in place.
    if (StrToIntDef0(Cell(index, kPiecesColumn), 0) <= StrToIntDef0(Cell(index, kDoneColumn), 0)) {
        start.refusal = CutRowStart::Refusal::AllPiecesDone;
        start.fault = QStringLiteral("ya tiene hechas todas sus piezas (%1 de %2)")
                          .arg(Cell(index, kDoneColumn), Cell(index, kPiecesColumn));
        return start;
    }
    // The row is marked running only after every check passes.
    running_ = start.row;
    start.length = StrToIntDef0(Cell(index, kLengthColumn), 0);
    return start;
}

std::optional<int> CutList::RunningIndex() const
{
    if (!running_)
        return std::nullopt;
    // A linear search by key, because sorting moves rows; nullopt when no row holds the key.
    const auto found =
        std::find_if(rows_.cbegin(), rows_.cend(), [this](const Row& row) { return row.key == *running_; });
    if (found == rows_.cend())
        return std::nullopt;
    return int(found - rows_.cbegin());
}

bool CutList::RunWantsPieces() const
{
    const std::optional<int> index = RunningIndex();
    // False when nothing runs, or when the running row's done count has reached its piece count.
    return index && StrToIntDef0(Cell(*index, kPiecesColumn), 0) > StrToIntDef0(Cell(*index, kDoneColumn), 0);
}

std::optional<CutBooking> CutList::Book(int32_t measured)
{
    const std::optional<int> index = RunningIndex();
    if (!index)
        return std::nullopt;
    QStringList& cells = rows_[size_t(*index)].cells;
    // Checked again here because the running row's cells are read and written by column below.
    if (cells.size() <= kMeasuredColumn)
        throw CutListError(Cell(*index, kReferenceColumn),
                           QStringLiteral("la fila no tiene la celda del total medido (columna E)"));

    CutBooking booking;
    booking.row = *running_;
    booking.index = *index;
    booking.reference = cells[kReferenceColumn];
    booking.length = StrToIntDef0(cells[kLengthColumn], 0);
    // The piece number is the done count plus one, and CountPiece writes it back as the new done
    // count.
    booking.piece = StrToIntDef0(cells[kDoneColumn], 0) + 1;
    booking.pieces = StrToIntDef0(cells[kPiecesColumn], 0);
    booking.measured = measured;
    booking.tolerance = Tolerance(*index);
    CountPiece(cells, booking.piece, measured);

    // For example, with 3 pieces and 2 done, the piece is 3, which is not below 3, so the next row
    // follows if there is one. running_ is left on the booked row either way.
    if (booking.piece < booking.pieces) {
        booking.then = CutBooking::Then::NextPiece;
    } else if (*index + 1 < RowCount()) {
        booking.then = CutBooking::Then::NextRow;
        booking.nextRow = *index + 1;
    } else {
        booking.then = CutBooking::Then::EndOfList;
    }
    return booking;
}

std::optional<int> CutList::ToleranceColumn() const
{
    // Only columns after the measured total are searched, and the first caption matching "Tol." or
    // "Tolerancia", trimmed and case-insensitive, wins.
    for (int c = kMeasuredColumn + 1; c < captions_.size(); ++c) {
        const QString caption = captions_[c].trimmed();
        if (caption.compare(QStringLiteral("Tol."), Qt::CaseInsensitive) == 0 ||
            caption.compare(QStringLiteral("Tolerancia"), Qt::CaseInsensitive) == 0)
            return c;
    }
    return std::nullopt;
}

std::optional<int32_t> CutList::Tolerance(int index) const
{
    if (const std::optional<int> column = ToleranceColumn()) {
        QString text = Cell(index, *column).trimmed();
        // "±2" and "+- 3" read as 2 and 3. A negative, empty or non-numeric cell, or no tolerance
        // column at all, falls back to defaultTolerance_.
        if (text.startsWith(u'\u00B1'))
            text = text.mid(1).trimmed();
        else if (text.startsWith(QStringLiteral("+-")))
            text = text.mid(2).trimmed();
        bool number = false;
        const int32_t tolerance = text.toInt(&number);
        if (number && tolerance >= 0)
            return tolerance;
    }
    return defaultTolerance_;
}

void CutList::CountPiece(QStringList& cells, int32_t piece, int32_t measured)
{
    // The old total is read before the done cell is overwritten; the measured value is added to
    // it, so the cell holds the sum of all pieces booked.
    const int32_t total = StrToIntDef0(cells[kMeasuredColumn], 0);
    cells[kDoneColumn] = QString::number(piece);
    cells[kMeasuredColumn] = QString::number(total + measured);
}

std::optional<int> CutList::NextRowToStart(const CutBooking& booking) const
{
    // No row to start after a booking that wants another piece, or once the booked row is no
    // longer the one running.
    if (booking.then == CutBooking::Then::NextPiece || !IsRunning(booking.row))
        return std::nullopt;
    const std::optional<int> index = RunningIndex();
    if (!index || *index + 1 >= RowCount())
        return std::nullopt;
    return *index + 1;
}

// --- Sort -----------------------------------------------------------------------------------------

CutList::SortOrder CutList::Clicked(SortOrder current, int column)
{
    // Clicking the same column again flips the direction; a new column starts ascending.
    if (column == current.column)
        return {column, !current.descending};
    return {column, false};
}

std::vector<int> CutList::Sort(SortOrder order)
{
    const int count = RowCount();
    // With fewer than two rows nothing moves, and the empty vector means no mapping.
    if (count < 2)
        return {};

    // Each row's text folded once instead of at every comparison.
    struct Entry {
        QString key;
        int index;
    };
    std::vector<Entry> entries;
    entries.reserve(size_t(count));
    static const QString kNoCell;
    for (int i = 0; i < count; ++i) {
        const QStringList& cells = rows_[size_t(i)].cells;
        // A row too short for the column sorts as an empty key, so it comes first ascending and
        // last descending.
        entries.push_back({FoldedKey(order.column < cells.size() ? cells[order.column] : kNoCell), i});
    }
    const bool descending = order.descending;
    // Descending swaps the arguments rather than negating, so equal keys keep their previous order
    // in both directions.
    std::stable_sort(entries.begin(), entries.end(), [descending](const Entry& a, const Entry& b) {
        return descending ? KeyLess(b.key, a.key) : KeyLess(a.key, b.key);
    });

    std::vector<int> from;
    from.reserve(size_t(count));
    std::vector<Row> sorted;
    sorted.reserve(size_t(count));
    // from[i] is the old index of the row now at i; the keys move with their rows, so running_
    // still finds its row.
    for (const Entry& entry : entries) {
        from.push_back(entry.index);
        sorted.push_back(std::move(rows_[size_t(entry.index)]));
    }
    rows_ = std::move(sorted);
    return from;
}

int CutList::Compare(QStringView a, QStringView b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        // Compares with ASCII letters folded, returning the difference of the first differing code
        // units, or of the lengths. Compare("abc", "ABD") gives 'C' − 'D' = −1, and Compare("ab",
        // "AB") gives 0.
        const int ca = FoldAscii(a[i].unicode());
        const int cb = FoldAscii(b[i].unicode());
        if (ca != cb)
            return ca - cb;
    }
    return int(a.size() - b.size());
}

}  // namespace run
