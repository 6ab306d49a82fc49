// Link faults in the middle of a cut list: the PLC falls silent, spoils replies, answers late,
// the serial device goes away, FINS replies come from a stranger. Whatever happens, no piece is
// booked that the machine did not cut, every booked length is one the machine measured, and the
// list is finished once the link is sound again. A piece may go unbooked only when the console
// could not see its end.

#include "e2e_fixture.h"

#include "sim/machine.h"
#include "widgets/picture_box.h"

#include <QLabel>
#include <QSet>
#include <QTreeWidget>

using namespace widgets;

namespace {

const QJsonArray kList{QJsonArray{"R-1", 2500, 3, 0, 0}, QJsonArray{"R-2", 2000, 1, 0, 0}};
constexpr int kPieces = 4;

// The texts the machine operations may show when a write or the counter reset fails.
const QSet<QString> kWriteFailureTexts{QStringLiteral("Error en PLC para SetPreselection "),
                                       QStringLiteral("Error leyendo serial RR1201"),
                                       QStringLiteral("Error grabando serial RR1201.15 and ON")};

}  // namespace

class HostLinkFaultTest : public HostLinkRunTest {
protected:
    // A free-running machine: it goes on to the next piece right after a cut, so a cut the
    // console could not see during a fault never holds the rest of the list up.
    void SetUp() override
    {
        HostLinkRunTest::SetUp();
        sim->Command(QStringLiteral("cycle free"));
    }

    // Finishes the list on a sound link and checks the books: every row complete, totals made of
    // true lengths, never more pieces booked than cut, at most `hidden` cuts the console missed.
    void FinishList(int hidden)
    {
        sim->Command(QStringLiteral("fault hostlink none"));
        tap.beforeCommand = nullptr;
        // A lost link comes back by the console's own reopening, a few seconds on.
        ASSERT_TRUE(RunUntil([this] { return Panel()->Connected && !Panel()->LinkLost(); }, 40, 200))
            << Panel()->LinkIcon->Hint().toStdString();
        ASSERT_TRUE(RunUntil([this] { return ListComplete(); }, 120))
            << "booked " << BookedPieces() << ", cut " << PiecesCut() << "; "
            << RowTexts(0).join(u'|').toStdString();
        EXPECT_EQ(BookedPieces(), kPieces);
        const int cut = PiecesCut();
        EXPECT_GE(cut, kPieces);
        EXPECT_LE(cut, kPieces + hidden);
        ExpectMeasuredTotals();
        for (const QString& text : dialogs.notices)
            EXPECT_TRUE(kWriteFailureTexts.contains(text)) << text.toStdString();
    }
};

TEST_F(HostLinkFaultTest, PlcFallsSilentDuringTheEndOfAMeasureAndComesBack)
{
    ASSERT_NO_FATAL_FAILURE(StartList(kList));
    ASSERT_TRUE(RunUntil([this] { return BookedPieces() == 1; }, 60));
    // The end of the next piece is on the display when the PLC stops answering.
    ASSERT_TRUE(RunUntil([this] { return window->EndReached; }, 60));
    const int booked = BookedPieces();
    sim->Command(QStringLiteral("fault hostlink noreply always"));
    for (int round = 0; round < 8; ++round) {
        Round();
        ASSERT_LE(BookedPieces(), PiecesCut());
    }
    EXPECT_EQ(BookedPieces(), booked) << "a piece was booked while the PLC was silent";
    // The link shows as lost and the station stays selected: the console reopens it by itself
    // (between two attempts the port is not connected).
    EXPECT_TRUE(Panel()->LinkLost());
    EXPECT_TRUE(window->LinkLostShown);
    EXPECT_EQ(window->ActiveStation, Panel());
    EXPECT_GE(Panel()->FailCount, 8);
    EXPECT_EQ(IconIndex(Panel()->ErrorIcon), 11);
    EXPECT_EQ(Panel()->ErrorIcon->Hint(), QStringLiteral("Packet Error: %1").arg(Panel()->FailCount));

    ASSERT_NO_FATAL_FAILURE(FinishList(2));
}

// Single replies spoiled at the worst moment (the counter read while the end of a measure is on
// the display), and bursts of three spoiled replies now and then, in turn: a wrong frame check,
// an error end code with the data still in it, an error reply without data. Such glitches are
// not a lost link, and no piece whose end the console saw goes unbooked.
TEST_F(HostLinkFaultTest, BurstsOfWrongFrameChecksAndErrorEndCodes)
{
    ASSERT_NO_FATAL_FAILURE(StartList(kList));
    // "fault hostlink KIND COUNT [ARG]": the next COUNT replies spoiled.
    const auto spoil = [this](int kind, int count) {
        static const char* const kinds[] = {"badfcs %1", "errorcode %1 15", "shorterror %1"};
        sim->Command(QStringLiteral("fault hostlink ") + QString::fromLatin1(kinds[kind % 3]).arg(count));
    };
    int spoiled = 0;
    int spoiledAtBooked = -1;  // once per end of measure
    int reads = 0;
    bool lostShown = false;
    tap.beforeCommand = [&](const QString& command) {
        lostShown = lostShown || window->LinkLostShown;
        if (command == QStringLiteral("RD20000002") && window->EndReached &&
            spoiledAtBooked != BookedPieces()) {
            spoiledAtBooked = BookedPieces();
            spoil(spoiled++, 1);
        } else if (command == QStringLiteral("RR12050001") && ++reads % 7 == 0)
            spoil(reads / 7, 3);
    };
    ASSERT_TRUE(RunUntil([&] { return spoiled >= 3 && BookedPieces() >= 2; }, 100))
        << "spoiled " << spoiled << " counter reads, booked " << BookedPieces();
    EXPECT_GT(Panel()->FailCount, 0);
    EXPECT_FALSE(lostShown) << "a glitch of at most three spoiled replies was shown as a lost link";
    ASSERT_NO_FATAL_FAILURE(FinishList(0));
}

// Replies that come after the read has given up (300 ms for a two-word read that waits 210 ms)
// and replies that come late but in time (100 ms). None of it is a lost link, and no piece
// whose end the console saw goes unbooked.
TEST_F(HostLinkFaultTest, RepliesThatComeLate)
{
    ASSERT_NO_FATAL_FAILURE(StartList(kList));
    int late = 0;
    int lateAtBooked = -1;  // once per end of measure
    int reads = 0;
    bool lostShown = false;
    tap.beforeCommand = [&](const QString& command) {
        lostShown = lostShown || window->LinkLostShown;
        if (command == QStringLiteral("RD20000002") && window->EndReached && lateAtBooked != BookedPieces()) {
            lateAtBooked = BookedPieces();
            ++late;
            sim->Command(QStringLiteral("fault hostlink late 1 300"));
        } else if (command == QStringLiteral("RR12050001") && ++reads % 5 == 0) {
            sim->Command(QStringLiteral("fault hostlink late 2 %1").arg(reads % 2 == 0 ? 100 : 300));
        }
    };
    ASSERT_TRUE(RunUntil([&] { return late >= 3 && BookedPieces() >= 2; }, 100))
        << "late counter replies " << late << ", booked " << BookedPieces();
    EXPECT_FALSE(lostShown) << "a few late replies were shown as a lost link";
    ASSERT_NO_FATAL_FAILURE(FinishList(0));
}

// The serial device goes away in the middle of the list; the operator deselects the station, a
// first reconnection fails while the device is still gone, and the next one, once the device is
// back, succeeds. The list then carries on by itself.
TEST_F(HostLinkFaultTest, SerialDeviceDisappearsAndTheOperatorReconnects)
{
    ASSERT_NO_FATAL_FAILURE(StartList(kList));
    ASSERT_TRUE(RunUntil([this] { return BookedPieces() == 1; }, 60));
    const int booked = BookedPieces();

    sim->Command(QStringLiteral("hostlink close"));
    for (int round = 0; round < 4; ++round)
        Round();
    EXPECT_EQ(BookedPieces(), booked);
    EXPECT_GT(Panel()->FailCount, 0);

    ClickPanel();  // off
    EXPECT_FALSE(Panel()->Connected);
    EXPECT_EQ(window->ActiveStation, nullptr);
    ClickPanel();  // on, with the device still gone
    EXPECT_FALSE(Panel()->Connected);
    EXPECT_TRUE(Panel()->LinkIcon->Hint().startsWith(
        QStringLiteral("Fallo conexión; código de error = -1 para PLC:4 Error de comunicación: ")))
        << Panel()->LinkIcon->Hint().toStdString();
    EXPECT_EQ(IconIndex(Panel()->LinkIcon), 2);
    Round();
    ClickPanel();  // off again

    sim->Command(QStringLiteral("hostlink reopen"));
    ClickPanel();  // on
    ASSERT_TRUE(Panel()->Connected) << Panel()->LinkIcon->Hint().toStdString();
    EXPECT_EQ(Panel()->FailCount, 0);
    EXPECT_EQ(IconIndex(Panel()->LinkIcon), 1);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Corvalen Lite ( L1 ) - 0.60a"));
    // The machine went on cutting while the console could not see it.
    ASSERT_NO_FATAL_FAILURE(FinishList(3));
}

// FINS replies from another sender are not the PLC's: the station keeps its last state until the
// PLC itself answers again.
class FinsFaultTest : public EndToEndTest {
protected:
    void SetUp() override
    {
        EndToEndTest::SetUp();
        sim = StartFinsSimulator();
    }
    void TearDown() override
    {
        EndToEndTest::TearDown();
        sim.reset();
    }
    std::unique_ptr<PlcSimHandle> sim;
};

TEST_F(FinsFaultTest, RepliesFromAnotherSenderAreIgnored)
{
    ASSERT_NO_FATAL_FAILURE(
        StartConsole("<estaciones><estacion name=\"ZK 1\" PLC=\"6\" type=\"ZK\" TCPIP=\"" +
                     sim->FinsHost().toLatin1() + "\" id=\"Z1\"/></estaciones>"));
    ASSERT_NE(Panel(), nullptr);
    sim->Command(QStringLiteral("hold cio 0 1"));
    sim->Command(QStringLiteral("hold cio 1 28"));
    ClickPanel();
    ASSERT_TRUE(Panel()->Connected);
    Round();
    EXPECT_EQ(IconIndex(Panel()->GuardIcon), 5);
    EXPECT_EQ(IconIndex(Panel()->RunIcon), 7);

    sim->Command(QStringLiteral("fault fins othersender always"));
    sim->Command(QStringLiteral("hold cio 0 0"));
    sim->Command(QStringLiteral("hold cio 1 0"));
    Round();
    EXPECT_EQ(IconIndex(Panel()->GuardIcon), 5) << "a stranger's reply was taken for the PLC's";
    EXPECT_EQ(IconIndex(Panel()->RunIcon), 7);
    EXPECT_EQ(Panel()->FailCount, 2);
    EXPECT_EQ(IconIndex(Panel()->ErrorIcon), 11);
    EXPECT_TRUE(Panel()->Connected);

    sim->Command(QStringLiteral("fault fins none"));
    Round();
    EXPECT_EQ(IconIndex(Panel()->GuardIcon), 6);
    EXPECT_EQ(IconIndex(Panel()->RunIcon), 8);
    EXPECT_EQ(Panel()->FailCount, 2);
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

// The vendor's library fails the counter read while the end of a measure is on the display.
TEST_F(BuiltInRunTest, VendorLibraryFailsACounterReadAtTheEndOfAMeasure)
{
    ASSERT_NO_FATAL_FAILURE(StartBuiltInStation());
    LoadWorkbook(MakeWorkbook(QStringLiteral("pedido.xls"),
                              {QJsonArray{"Referencia", "Longitud", "Piezas", "Hechas", "Medido"},
                               QJsonArray{"R-1", 1000, 3, 0, 0}}));
    ClickRow(0);
    BuiltInMachine().SetRunning(true);
    ClickRun();
    for (int piece = 0; piece < 3; ++piece) {
        ASSERT_TRUE(RunUntil([this] { return window->EndReached; }, 2000));
        easyCom->failCounterReads = 1;
        ASSERT_TRUE(RunUntil([&] { return BookedPieces() == piece + 1; }, 2000));
    }
    EXPECT_EQ(PiecesCut(), 3);
    EXPECT_EQ(RowTexts(0), (QStringList{"R-1", "1000", "3", "3", "3003"}));
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join(u'\n').toStdString();
}
