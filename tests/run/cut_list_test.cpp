// The cut list without a window: starting rows, booking pieces through a row and on to the
// next one and the end, the run a load ends, and the order of a sort.

#include "run/cut_list.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace run;

namespace {

using Then = CutBooking::Then;
using Refusal = CutRowStart::Refusal;

const QStringList kCaptions{"Referencia", "Longitud (cm)", "Piezas", "Hechas", "Medido (cm)"};

CutList Loaded(const std::vector<QStringList>& rows)
{
    CutList list;
    list.Load({kCaptions, {62, 128, 100, 100, 100}, rows});
    return list;
}

std::vector<QStringList> AllCells(const CutList& list)
{
    std::vector<QStringList> rows;
    for (int i = 0; i < list.RowCount(); ++i)
        rows.push_back(list.Cells(i));
    return rows;
}

QStringList References(const CutList& list)
{
    QStringList references;
    for (int i = 0; i < list.RowCount(); ++i)
        references << list.Cell(i, CutList::kReferenceColumn);
    return references;
}

}  // namespace

TEST(CutListTest, StartingARowRefusesWhatCannotGoToTheMachine)
{
    const QString pieces = QStringLiteral("el número de piezas «%1» no es un número entero de 1 o más");
    const QString length =
        QStringLiteral("la longitud «%1» no es un número entero de centímetros mayor que 0");
    const QString tooLong =
        QStringLiteral("la longitud «%1» es demasiado grande para la máquina (como mucho 2147483647 cm)");
    const QString done = QStringLiteral("la fila no tiene la celda de piezas hechas (columna D)");
    const QString measured = QStringLiteral("la fila no tiene la celda del total medido (columna E)");
    const QString complete = QStringLiteral("ya tiene hechas todas sus piezas (%1 de 3)");
    struct Case {
        const char* what;
        QStringList row;
        Refusal refusal;
        QString fault;
        int32_t length;  // started: what the machine measures to
    };
    const Case cases[] = {
        {"a fresh row", {"P1", "1500", "3", "0", "0"}, Refusal::None, {}, 1500},
        {"a partly done row", {"P1", "1500", "3", "2", "3001"}, Refusal::None, {}, 1500},
        {"no measured-total cell", {"P1", "1500", "3", "0"}, Refusal::MissingCells, measured, 0},
        {"leading zeros", {"P1", "0800", "1", "0", "0"}, Refusal::None, {}, 800},
        {"no done cell", {"P1", "1500", "3"}, Refusal::MissingCells, done, 0},
        {"reference alone", {"P1"}, Refusal::MissingCells, done, 0},
        {"pieces a text", {"P1", "1500", "tres", "0", "0"}, Refusal::Fault, pieces.arg("tres"), 0},
        {"pieces empty", {"P1", "1500", "", "0", "0"}, Refusal::Fault, pieces.arg(""), 0},
        {"pieces 0 (before the length)", {"P1", "0", "0", "0", "0"}, Refusal::Fault, pieces.arg("0"), 0},
        {"length with a decimal comma",
         {"P1", "1500,5", "3", "0", "0"},
         Refusal::Fault,
         length.arg("1500,5"),
         0},
        {"length negative", {"P1", "-1500", "3", "0", "0"}, Refusal::Fault, length.arg("-1500"), 0},
        {"length beyond 32 bits",
         {"P1", "99999999999", "3", "0", "0"},
         Refusal::Fault,
         tooLong.arg("99999999999"),
         0},
        {"length one past 32 bits",
         {"P1", "2147483648", "3", "0", "0"},
         Refusal::Fault,
         tooLong.arg("2147483648"),
         0},
        {"length the largest 32-bit number",
         {"P1", "2147483647", "3", "0", "0"},
         Refusal::None,
         {},
         2147483647},
        {"pieces beyond 32 bits",
         {"P1", "1500", "2147483648", "0", "0"},
         Refusal::Fault,
         QStringLiteral("el número de piezas «2147483648» es demasiado grande (como mucho 2147483647)"),
         0},
        {"all pieces done", {"P1", "1500", "3", "3", "4500"}, Refusal::AllPiecesDone, complete.arg("3"), 0},
        {"more done than pieces",
         {"P1", "1500", "3", "4", "6000"},
         Refusal::AllPiecesDone,
         complete.arg("4"),
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CutList list = Loaded({{"P0", "100", "1", "0", "0"}, c.row});
        ASSERT_TRUE(list.Start(0).Started());

        const CutRowStart start = list.Start(1);

        EXPECT_EQ(start.refusal, c.refusal);
        EXPECT_EQ(start.fault, c.fault);
        EXPECT_EQ(start.row, list.Key(1));
        EXPECT_EQ(start.length, c.length);
        // A refused start leaves the row that ran before.
        EXPECT_EQ(list.RunningIndex(), std::optional<int>(start.Started() ? 1 : 0));
        EXPECT_EQ(list.Cells(1), c.row);
    }
}

// The integrator's longest length: a row up to it starts, one past it is refused by name; without
// the setting any 32-bit length goes.
TEST(CutListTest, LongestLengthOfTheMachineRefusesLongerRows)
{
    CutList list = Loaded({{"P1", "4000", "1", "0", "0"}, {"P2", "4001", "1", "0", "0"}});
    list.SetMaxLength(4000);
    EXPECT_TRUE(list.Start(0).Started());
    const CutRowStart refused = list.Start(1);
    EXPECT_EQ(refused.refusal, Refusal::Fault);
    EXPECT_EQ(refused.fault,
              QStringLiteral("la longitud «4001» pasa de la máxima que admite la máquina (4000 cm, "
                             "ajuste [machine] max_length)"));
    EXPECT_EQ(list.RunningIndex(), 0);

    list.SetMaxLength(std::nullopt);
    EXPECT_TRUE(list.Start(1).Started());
}

// A piece's tolerance: its row's cell under "Tol." or "Tolerancia" (any column after the five
// counted on) when that is a whole number of centimetres, else the integrator's default.
TEST(CutListTest, APieceTakesItsRowsToleranceOrTheDefault)
{
    const struct {
        const char* caption;  // of column F; empty: the list has five columns
        const char* cell;
        std::optional<int32_t> byDefault;
        std::optional<int32_t> tolerance;
    } cases[] = {
        {"Tol.", "2", std::nullopt, 2},
        {" TOLERANCIA ", "\u00B13", std::nullopt, 3},
        {"Tolerancia", "+-4", 1, 4},
        {"Tol.", "0", 1, 0},
        {"Tol.", "", 1, 1},     // an empty cell: the default
        {"Tol.", "dos", 1, 1},  // no number: the default
        {"Tol.", "-2", std::nullopt, std::nullopt},
        {"Notas", "2", std::nullopt, std::nullopt},  // another column's number is no tolerance
        {"", "", 5, 5},
        {"", "", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.caption) + " / " + c.cell);
        QStringList captions = kCaptions;
        QStringList row{"P1", "1500", "2", "0", "0"};
        if (*c.caption != 0) {
            captions << QString::fromUtf8(c.caption);
            row << QString::fromUtf8(c.cell);
        }
        CutList list;
        list.Load({captions, {62, 128, 100, 100, 100, 60}, {row}});
        list.SetDefaultTolerance(c.byDefault);
        ASSERT_TRUE(list.Start(0).Started());
        const std::optional<CutBooking> booking = list.Book(1501);
        ASSERT_TRUE(booking);
        EXPECT_EQ(booking->tolerance, c.tolerance);
    }
}

TEST(CutListTest, BookingsGoThroughARowOnToTheNextAndTheEnd)
{
    struct Booked {
        int32_t measured;
        QString reference;
        int32_t length;
        int32_t piece;
        Then then;
        std::optional<int> next;  // the row started next
    };
    struct Case {
        const char* what;
        std::vector<QStringList> rows;
        int start;
        std::vector<Booked> bookings;
        std::vector<QStringList> after;
    };
    const Case cases[] = {
        {"two pieces, then the next row",
         {{"P1", "1500", "2", "0", "0", "nota"}, {"P2", "900", "1", "0", "0"}},
         0,
         {{1502, "P1", 1500, 1, Then::NextPiece, {}}, {1499, "P1", 1500, 2, Then::NextRow, 1}},
         {{"P1", "1500", "2", "2", "3001", "nota"}, {"P2", "900", "1", "0", "0"}}},
        {"the last row ends the list",
         {{"P1", "1500", "2", "0", "0"}, {"P2", "900", "1", "0", "0"}},
         1,
         {{901, "P2", 900, 1, Then::EndOfList, {}}},
         {{"P1", "1500", "2", "0", "0"}, {"P2", "900", "1", "1", "901"}}},
        {"a partly done row goes on from its done count",
         {{"P1", "1500", "3", "2", "3001"}},
         0,
         {{1500, "P1", 1500, 3, Then::EndOfList, {}}},
         {{"P1", "1500", "3", "3", "4501"}}},
        {"a row in the middle hands on to the row below it",
         {{"A", "10", "1", "0", "0"}, {"B", "20", "1", "0", "0"}, {"C", "30", "1", "0", "0"}},
         1,
         {{21, "B", 20, 1, Then::NextRow, 2}},
         {{"A", "10", "1", "0", "0"}, {"B", "20", "1", "1", "21"}, {"C", "30", "1", "0", "0"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CutList list = Loaded(c.rows);
        const CutRowStart start = list.Start(c.start);
        ASSERT_TRUE(start.Started());
        for (const Booked& expected : c.bookings) {
            SCOPED_TRACE(expected.piece);
            const std::optional<CutBooking> booking = list.Book(expected.measured);
            ASSERT_TRUE(booking.has_value());
            EXPECT_EQ(booking->row, start.row);
            EXPECT_EQ(booking->index, c.start);
            EXPECT_EQ(booking->reference, expected.reference);
            EXPECT_EQ(booking->length, expected.length);
            EXPECT_EQ(booking->piece, expected.piece);
            EXPECT_EQ(booking->measured, expected.measured);
            EXPECT_EQ(booking->then, expected.then);
            EXPECT_EQ(booking->nextRow, expected.next);
            EXPECT_EQ(list.NextRowToStart(*booking), expected.next);
            // A completed row stays the running row until another starts, with no piece to make.
            EXPECT_TRUE(list.IsRunning(start.row));
            EXPECT_EQ(list.RunWantsPieces(), expected.then == Then::NextPiece);
        }
        EXPECT_EQ(AllCells(list), c.after);
    }
}

// A booking or a start is for the running row only while no load and no other start came in
// between.
TEST(CutListTest, ALoadOrAnotherStartEndsTheRunOfARow)
{
    CutList list = Loaded({{"P1", "1500", "1", "0", "0"}, {"P2", "900", "2", "0", "0"}});
    EXPECT_FALSE(list.Book(1500).has_value());  // nothing running: nothing booked
    EXPECT_FALSE(list.RunWantsPieces());

    const CutRowStart first = list.Start(0);
    EXPECT_TRUE(list.RunWantsPieces());
    const std::optional<CutBooking> booking = list.Book(1500);
    ASSERT_TRUE(booking.has_value());
    ASSERT_EQ(booking->then, Then::NextRow);

    // The operator starts the second row while the PLC takes the end of the first.
    const CutRowStart second = list.Start(1);
    EXPECT_FALSE(list.IsRunning(first.row));
    EXPECT_TRUE(list.RunWantsPieces());
    EXPECT_EQ(list.NextRowToStart(*booking), std::nullopt);

    // The same list loaded again: its rows are new ones, nothing runs.
    list.Load({kCaptions, {}, {{"P1", "1500", "1", "0", "0"}, {"P2", "900", "2", "0", "0"}}});
    EXPECT_FALSE(list.IsRunning(second.row));
    EXPECT_FALSE(list.HasRunningRow());
    EXPECT_FALSE(list.RunWantsPieces());
    EXPECT_NE(list.Key(1), second.row);
    EXPECT_FALSE(list.Book(900).has_value());
    EXPECT_EQ(list.Cells(1), (QStringList{"P2", "900", "2", "0", "0"}));
}

TEST(CutListTest, ClicksOnAColumnSortAsFoldedTextAndReverse)
{
    using Order = CutList::SortOrder;
    struct Click {
        int column;
        Order order;  // after the click
        QStringList references;
    };
    // Texts by UTF-16 code unit after folding ASCII letters: "[" between the upper and lower
    // case letters, accented letters unfolded and after "Z", a prefix first, a missing cell empty;
    // equal keys ("b-2" and "B-2") keep their order either way.
    const std::vector<QStringList> rows{{"b-2", "200", "1", "0", "0"},
                                        {"A-1", "1000", "2", "0", "0"},
                                        {"é", "30", "3", "0", "0"},
                                        {"[x", "200"},
                                        {"B-2", "30"},
                                        {"A-10"},
                                        {"ñ", "5"},
                                        {"Ñ", "5"}};
    const Click clicks[] = {
        {0,
         {0, true},
         {"ñ", "é", "Ñ", "[x", "b-2", "B-2", "A-10", "A-1"}},  // the first click counts as the second
        {0, {0, false}, {"A-1", "A-10", "b-2", "B-2", "[x", "Ñ", "é", "ñ"}},
        {1, {1, false}, {"A-10", "A-1", "b-2", "[x", "B-2", "é", "Ñ", "ñ"}},  // as text: "1000" before "200"
        {1, {1, true}, {"Ñ", "ñ", "B-2", "é", "b-2", "[x", "A-1", "A-10"}},
        {3, {3, false}, {"Ñ", "ñ", "B-2", "[x", "A-10", "é", "b-2", "A-1"}},
    };
    CutList list = Loaded(rows);
    ASSERT_TRUE(list.Start(2).Started());  // é runs
    Order order;
    for (const Click& click : clicks) {
        SCOPED_TRACE(click.column);
        order = CutList::Clicked(order, click.column);
        EXPECT_EQ(order, click.order);
        const QStringList before = References(list);
        const std::vector<int> from = list.Sort(order);

        EXPECT_EQ(References(list), click.references);
        ASSERT_EQ(from.size(), size_t(list.RowCount()));
        for (int i = 0; i < list.RowCount(); ++i)
            EXPECT_EQ(list.Cell(i, 0), before[from[size_t(i)]]);
        ASSERT_TRUE(list.RunningIndex().has_value());
        EXPECT_EQ(list.Cell(*list.RunningIndex(), 0), QStringLiteral("é"));
    }

    // One row or none: nothing moves.
    CutList single = Loaded({{"P1", "1"}});
    EXPECT_TRUE(single.Sort({0, true}).empty());
}
