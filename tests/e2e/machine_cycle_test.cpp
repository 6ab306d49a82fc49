// What the PLC program must do for the console to book every piece, shown with the console's own
// timers (a poll every second plus the poll's own ≈0.6 s, an end-of-measure check every second)
// against the PLC simulator over Host Link: the console sees the end of a measure only when a
// poll finds the counter at the preselection, so the machine must hold it there for longer than a
// poll period, and must not start the next piece before the console has booked the last one.

#include "e2e_fixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTreeWidget>

#include <functional>

namespace {

QJsonArray Rows(std::initializer_list<QJsonArray> rows)
{
    QJsonArray list;
    for (const QJsonArray& row : rows)
        list.append(row);
    return list;
}

}  // namespace

class MachineCycleTest : public EndToEndTest {
protected:
    static constexpr int kOvershoot = 1;

    void TearDown() override
    {
        EndToEndTest::TearDown();
        sim.reset();
    }

    // A machine at 1000 cm/s running 1 cm past the preselection, with the given options.
    void StartList(const QStringList& machineOptions, const QJsonArray& rows)
    {
        PlcSimHandle::Options options;
        options.extraArgs = QStringList{QStringLiteral("--speed"), QStringLiteral("1000"),
                                        QStringLiteral("--overshoot"), QString::number(kOvershoot)} +
                            machineOptions;
        sim = std::make_unique<PlcSimHandle>(options);
        StartHostLinkConsole(*sim);
        ASSERT_NE(Panel(), nullptr);
        ClickPanel();
        ASSERT_TRUE(Panel()->Connected) << Panel()->LinkIcon->Hint().toStdString();
        QJsonArray sheet;  // appended: a braced list of one QJsonArray is a copy of it for Clang
        sheet.append(QJsonArray{"Referencia", "Longitud (cm)", "Piezas", "Hechas", "Medido (cm)"});
        for (const auto& row : rows)
            sheet.append(row);
        LoadWorkbook(MakeWorkbook(QStringLiteral("pedido.xls"), sheet));
        ClickRow(0);
        ClickRun();
        ASSERT_EQ(window->CurrentItem, Row(0));
    }

    int PiecesCut() { return sim->Get(QStringLiteral("pieces")); }

    // Lets the window's own timers run for up to `ms`, until `done`; the list never holds more
    // pieces than the machine cut.
    bool RunTimers(
        int ms, const std::function<bool()>& done = [] { return false; })
    {
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            const int booked = BookedPieces();
            const int cut = PiecesCut();
            EXPECT_LE(booked, cut) << "a piece was booked that the machine never cut";
            if (booked > cut || done())
                return booked <= cut;
        }
        return false;
    }

    std::unique_ptr<PlcSimHandle> sim;
};

// The default handshake machine holds the counter 4 s: every cut is booked once, on its row,
// with the length the machine measured, and the machine cuts nothing more once the list is done.
// (Link trouble on a loaded test machine, a write's reply later than its time-out, may show a
// write-failure message; the bookings must be right all the same.)
TEST_F(MachineCycleTest, HoldLongerThanAPollBooksEveryPieceOnce)
{
    ASSERT_NO_FATAL_FAILURE(StartList({}, Rows({{"R-1", 600, 2, 0, 0}, {"R-2", 400, 1, 0, 0}})));
    ASSERT_TRUE(RunTimers(90000, [this] { return ListComplete(); }))
        << "booked " << BookedPieces() << ", cut " << PiecesCut();
    EXPECT_EQ(RowTexts(0), (QStringList{"R-1", "600", "2", "2", "1202"}));
    EXPECT_EQ(RowTexts(1), (QStringList{"R-2", "400", "1", "1", "401"}));
    RunTimers(3000);
    EXPECT_EQ(PiecesCut(), 3);
    EXPECT_EQ(sim->Get(QStringLiteral("counter")), 0);
}

// A handshake machine that holds the counter only 0.2 s: sooner or later a cut comes between two
// polls, the console never sees that piece end, never asks for the counter reset, and the
// machine waits for it for ever.
TEST_F(MachineCycleTest, HoldShorterThanAPollStallsTheHandshake)
{
    ASSERT_NO_FATAL_FAILURE(
        StartList({QStringLiteral("--dwell"), QStringLiteral("200")}, Rows({{"R-1", 300, 20, 0, 0}})));
    // Right after a cut the console may not have booked it yet: a stall is a cut left unbooked
    // while the console polls on for 6 s (several poll periods) and nothing moves.
    bool stalled = false;
    QDeadlineTimer deadline(90000);
    while (!stalled && !deadline.hasExpired()) {
        ASSERT_TRUE(RunTimers(30000, [this] { return PiecesCut() > BookedPieces(); }))
            << "every piece was seen";
        const int cut = PiecesCut();
        const int booked = BookedPieces();
        RunTimers(6000);
        stalled = PiecesCut() == cut && BookedPieces() == booked;
    }
    ASSERT_TRUE(stalled) << "the machine went on without the console's reset";
    EXPECT_EQ(PiecesCut(), BookedPieces() + 1);
    EXPECT_EQ(sim->Get(QStringLiteral("counter")), 0);
    EXPECT_TRUE(window->lblFinMedicion->isHidden());
    EXPECT_LT(BookedPieces(), 20);
}

// A free-running machine with a 0.5 s cycle cuts pieces faster than the console can see them.
TEST_F(MachineCycleTest, FreeRunningWithAShortCycleLosesPieces)
{
    ASSERT_NO_FATAL_FAILURE(
        StartList({QStringLiteral("--free-running"), QStringLiteral("--dwell"), QStringLiteral("200")},
                  Rows({{"R-1", 300, 50, 0, 0}})));
    RunTimers(10000);
    const int cut = PiecesCut();
    const int booked = BookedPieces();
    EXPECT_GE(cut - booked, 5) << "cut " << cut << ", booked " << booked;
}
