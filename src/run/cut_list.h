#pragma once
// The cut list the operator works through: the rows of a workbook, the row the machine is
// measuring for (the running row), the booking of each finished piece and the sort by a column.
// No widgets: the main window shows it in lvPedidos and talks to the PLC.
//
// A row holds text cells as the workbook gave them: reference (A), then length (B), pieces (C),
// done (D) and measured total (E); later cells are only shown.

#include <QString>
#include <QStringList>
#include <QStringView>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

namespace run {

// A row's identity while its list is loaded; a key is never given twice, across loads too.
using CutRowKey = uint64_t;

// A cut list as read from a workbook: the header row's captions and column widths (pixels),
// and each row's cells.
struct CutListSheet {
    QStringList captions;
    std::vector<int> widths;
    std::vector<QStringList> rows;
};

// A piece the running row could not take; the poll books nothing and the operator is told.
class CutListError : public std::runtime_error {
public:
    CutListError(const QString& reference, const QString& reason);
    const QString& Reference() const { return reference_; }
    const QString& Reason() const { return reason_; }
    // What the operator reads: "No se puede anotar la pieza en la fila «P1»: <reason>."
    QString Text() const;

private:
    QString reference_;
    QString reason_;
};

// What starting a row did, or why it refused.
struct CutRowStart {
    enum class Refusal {
        None,           // started: the row is the running row
        MissingCells,   // the row ends before its done or its measured cell: nothing to count on
        Fault,          // pieces or length are no whole number above 0 (see fault)
        AllPiecesDone,  // done is already at or past pieces
    };
    Refusal refusal = Refusal::None;
    QString fault;       // MissingCells, Fault, AllPiecesDone: why, in the operator's words
    CutRowKey row = 0;   // the row asked for
    int32_t length = 0;  // None: the length the machine measures each piece to

    bool Started() const { return refusal == Refusal::None; }
};

// One finished piece booked on the running row: what the production record keeps, and what
// the run does next.
struct CutBooking {
    enum class Then {
        NextPiece,  // the row wants more pieces: same preselection, counter cleared
        NextRow,    // the row is complete and another row follows it (nextRow)
        EndOfList,  // the row is complete and was the last one
    };
    CutRowKey row = 0;
    int index = 0;  // the row's place in the list when it was booked
    QString reference;
    int32_t length = 0;  // the row's length: the piece's target
    int32_t piece = 0;   // this piece's number on the row (the done count after it)
    int32_t pieces = 0;
    int32_t measured = 0;  // what the machine measured for this piece
    // How far (cm, either way) the piece may come out from its length: the row's cell under a
    // caption "Tol." or "Tolerancia", else the list's default; nullopt: none.
    std::optional<int32_t> tolerance;
    Then then = Then::NextPiece;
    std::optional<int> nextRow;  // NextRow: the row after it when it was booked
};

class CutList {
public:
    static constexpr int kReferenceColumn = 0;  // A
    static constexpr int kLengthColumn = 1;     // B
    static constexpr int kPiecesColumn = 2;     // C
    static constexpr int kDoneColumn = 3;       // D
    static constexpr int kMeasuredColumn = 4;   // E

    // The order of a sort: a column, ascending or not.
    struct SortOrder {
        int column = 0;
        bool descending = false;
        bool operator==(const SortOrder&) const = default;
    };

    // --- The list -------------------------------------------------------------------------------
    // Replaces the list; a row that was running is no longer (its run ends).
    void Load(CutListSheet sheet);
    // The list as it stands now, done counts and measured totals included.
    CutListSheet Sheet() const;
    const QStringList& Captions() const { return captions_; }
    const std::vector<int>& Widths() const { return widths_; }
    int RowCount() const { return int(rows_.size()); }
    const QStringList& Cells(int index) const { return rows_[size_t(index)].cells; }
    // A cell's text; empty past the row's last cell.
    QString Cell(int index, int column) const;
    CutRowKey Key(int index) const { return rows_[size_t(index)].key; }
    // Why the row cannot go to the machine, in the operator's words; empty when it can.
    QString Fault(int index) const;
    // The longest length the machine takes (cm): a row longer than that is refused by name.
    // nullopt (the default): any length a 32-bit preselection holds.
    void SetMaxLength(std::optional<int32_t> length) { maxLength_ = length; }
    std::optional<int32_t> MaxLength() const { return maxLength_; }
    // The tolerance of a piece whose row gives none (cm, either way); nullopt (the default): none.
    void SetDefaultTolerance(std::optional<int32_t> tolerance) { defaultTolerance_ = tolerance; }
    // The column captioned "Tol." or "Tolerancia" (beyond the five the list counts on, any case,
    // spaces around ignored); nullopt when the list has none.
    std::optional<int> ToleranceColumn() const;
    // The tolerance a piece of the row at `index` gets: its cell under the tolerance column when
    // that is a whole number of centimetres from 0 (written "2", "±2" or "+-2"), else the default.
    std::optional<int32_t> Tolerance(int index) const;

    // --- The run --------------------------------------------------------------------------------
    // Starts the row at `index` unless it is refused; a refused start leaves the running row.
    CutRowStart Start(int index);
    // No row runs any more (the list stays as it is).
    void Stop() { running_.reset(); }
    std::optional<int> RunningIndex() const;
    bool HasRunningRow() const { return running_.has_value(); }
    // Whether a row runs and still wants pieces: a finished row stays the running row until
    // another one starts, with nothing left to make.
    bool RunWantsPieces() const;
    // Whether the row a start or a booking was for is still the running row.
    bool IsRunning(CutRowKey row) const { return running_ == row; }
    // Books one finished piece of `measured` centimetres on the running row: done goes up by one
    // and the measured total by `measured`. nullopt with no row running. Throws CutListError,
    // leaving the row as it was, for a row that cannot take it.
    std::optional<CutBooking> Book(int32_t measured);
    // What a booking does to a row's cells (which reach the measured total's): done becomes
    // `piece` and the measured total grows by `measured`. Book uses it, and so does whoever
    // replays bookings onto a list kept before them.
    static void CountPiece(QStringList& cells, int32_t piece, int32_t measured);
    // After a booking that completed its row: the row to start now, the one after the booked row
    // in the list's present order (the operator may sort while the PLC takes the end of the
    // row). nullopt after a booking that left pieces to make, at the end of the list, or when the
    // booked row no longer runs.
    std::optional<int> NextRowToStart(const CutBooking& booking) const;

    // --- Sort -------------------------------------------------------------------------------------
    // The order after a click on a column header: the same column again reverses, another
    // column sorts ascending.
    static SortOrder Clicked(SortOrder current, int column);
    // Sorts the rows as texts (ASCII letters folded, by UTF-16 code unit, a prefix first),
    // stable; a missing cell counts as empty text. For the Latin-1 characters the operators type
    // the code units are the values of their 8-bit codes: "é" comes after "Z" and "z". Returns the former
    // place of each row in the new order, empty with fewer than two rows (nothing moves). The running row
    // stays running wherever it goes.
    std::vector<int> Sort(SortOrder order);
    // The sort's comparison of two texts: the difference of the first differing characters
    // after folding, or of the lengths.
    static int Compare(QStringView a, QStringView b);

private:
    struct Row {
        CutRowKey key;
        QStringList cells;
    };
    QStringList captions_;
    std::vector<int> widths_;
    std::vector<Row> rows_;
    std::optional<CutRowKey> running_;
    CutRowKey nextKey_ = 1;
    std::optional<int32_t> maxLength_;
    std::optional<int32_t> defaultTolerance_;
};

}  // namespace run
