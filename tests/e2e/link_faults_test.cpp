// Link faults in the middle of a cut list, on virtual time: the PLC falls silent, spoils
// replies, answers late, the serial device goes away, FINS replies come from a stranger, the
// vendor's library fails a read. Whatever happens, no piece is booked that the machine did not
// cut, every booked length is one the machine measured, and the list is finished once the link
// is sound again. A piece may go unbooked only when the console could not see its end.

#include "e2e_fixture.h"

#include "support/icon_index.h"
#include "widgets/picture_box.h"

#include <QLabel>
#include <QSet>
#include <QTreeWidget>

using sim::hostlink::FaultKind;

namespace {

const QJsonArray kList = Rows({{"R-1", 2500, 3, 0, 0}, {"R-2", 2000, 1, 0, 0}});
constexpr int kPieces = 4;
constexpr int kOvershoot = 1;

// The texts a write or the counter reset that fails may show.
const QSet<QString> kWriteFailureTexts{QStringLiteral("Error en PLC para SetPreselection "),
                                       QStringLiteral("Error leyendo serial RR1201"),
                                       QStringLiteral("Error grabando serial RR1201.15 and ON")};

class HostLinkFaultTest : public SimulatedPlcTest {
protected:
    // A free-running machine: it goes on to the next piece right after a cut, so a cut the
    // console could not see during a fault never holds the rest of the list up. It holds 4 s at
    // the preselection: a poll spoilt by a fault leaves others that see the end.
    void SetUp() override { RunMachine(4000, kOvershoot, sim::CutCycle::FreeRunning); }

    void StartList(const QJsonArray& rows)
    {
        ASSERT_NO_FATAL_FAILURE(SimulatedPlcTest::StartList(rows));
        QObject::connect(theRun.get(), &run::Run::endOfMeasureChanged, window.get(), [this] {
            if (EndOfMeasureShown())
                ++endsSeen;
        });
    }

    // Finishes the list on a sound link and checks the books: every row complete, totals made of
    // true lengths, never more pieces booked than cut, at most `hidden` cuts the console missed.
    void FinishList(int hidden)
    {
        plc.hostLink.SetFault({});
        tap.beforeCommand = nullptr;
        // A lost link comes back by the console's own reopening, a few seconds on.
        ASSERT_TRUE(RunUntil([this] { return Station().Connected() && !Station().Lost(); }, 10000))
            << Station().LinkHint().toStdString();
        ASSERT_TRUE(RunUntil([this] { return ListComplete(); }, 120000))
            << "booked " << BookedPieces() << ", cut " << PiecesCut() << "; "
            << RowTexts(0).join(u'|').toStdString();
        EXPECT_EQ(BookedPieces(), kPieces);
        const int cut = PiecesCut();
        EXPECT_GE(cut, kPieces);
        EXPECT_LE(cut, kPieces + hidden);
        for (int i = 0; i < window->lvPedidos->topLevelItemCount(); ++i) {
            const QStringList row = RowTexts(i);
            EXPECT_EQ(row[4].toInt(), row[3].toInt() * (row[1].toInt() + kOvershoot))
                << row.join(u'|').toStdString();
        }
        for (const QString& text : dialogs.notices)
            EXPECT_TRUE(kWriteFailureTexts.contains(text)) << text.toStdString();
        EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join(u'\n').toStdString();
    }

    int endsSeen = 0;  // FIN MEDICION came on
};

class FinsFaultTest : public SimulatedPlcTest {};
class VendorLibraryFaultTest : public BuiltInTest {};

}  // namespace

TEST_F(HostLinkFaultTest, PlcFallsSilentDuringTheEndOfAMeasureAndComesBack)
{
    ASSERT_NO_FATAL_FAILURE(StartList(kList));
    ASSERT_TRUE(RunUntil([this] { return BookedPieces() == 1; }, 60000));
    // The end of the next piece is on the display when the PLC stops answering.
    ASSERT_TRUE(RunUntil([this] { return EndOfMeasureShown(); }, 60000));
    const int booked = BookedPieces();
    plc.hostLink.SetFault({FaultKind::NoReply, -1});
    RunFor(8000);
    EXPECT_EQ(BookedPieces(), booked) << "a piece was booked while the PLC was silent";
    // The link shows as lost and the station stays selected: the console reopens it by itself.
    EXPECT_TRUE(Station().Lost());
    EXPECT_TRUE(theRun->LinkLost());
    EXPECT_FALSE(EndOfMeasureShown());
    EXPECT_EQ(window->MeasuringPanel(), Panel());
    EXPECT_GE(Station().FailCount(), plc::Station::kLostAfterMissed);
    EXPECT_EQ(IconIndex(Panel()->ErrorIcon), 11);
    EXPECT_EQ(Panel()->ErrorIcon->Hint(), QStringLiteral("Packet Error: %1").arg(Station().FailCount()));

    ASSERT_NO_FATAL_FAILURE(FinishList(2));
}

// Single replies spoiled at the worst moment (the counter read while the end of a measure is on
// the display), and bursts of three spoiled replies now and then, in turn: a wrong frame check,
// an error end code with the data still in it, an error reply without data. Such glitches are
// not a lost link, and no piece whose end the console saw goes unbooked.
TEST_F(HostLinkFaultTest, BurstsOfWrongFrameChecksAndErrorEndCodes)
{
    ASSERT_NO_FATAL_FAILURE(StartList(kList));
    const auto spoil = [this](int kind, int count) {
        static const FaultKind kinds[] = {FaultKind::BadFcs, FaultKind::ErrorCode, FaultKind::ShortError};
        plc.hostLink.SetFault({kinds[kind % 3], count, "15"});
    };
    int spoiled = 0;
    int spoiledAtBooked = -1;  // once per end of measure
    int reads = 0;
    bool lostShown = false;
    tap.beforeCommand = [&](const QString& command) {
        lostShown = lostShown || theRun->LinkLost();
        if (command == QStringLiteral("RD20000002") && EndOfMeasureShown() &&
            spoiledAtBooked != BookedPieces()) {
            spoiledAtBooked = BookedPieces();
            spoil(spoiled++, 1);
        } else if (command == QStringLiteral("RR12050001") && ++reads % 7 == 0) {
            spoil(reads / 7, 3);
        }
    };
    ASSERT_TRUE(RunUntil([&] { return spoiled >= 3 && BookedPieces() >= 2; }, 200000))
        << "spoiled " << spoiled << " counter reads, booked " << BookedPieces();
    EXPECT_GT(Station().FailCount(), 0);
    EXPECT_FALSE(lostShown) << "a glitch of at most three spoiled replies was shown as a lost link";
    ASSERT_NO_FATAL_FAILURE(FinishList(0));
    EXPECT_EQ(endsSeen, kPieces) << "an end of measure shown was not booked, or shown twice";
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
        lostShown = lostShown || theRun->LinkLost();
        if (command == QStringLiteral("RD20000002") && EndOfMeasureShown() &&
            lateAtBooked != BookedPieces()) {
            lateAtBooked = BookedPieces();
            ++late;
            plc.hostLink.SetFault({FaultKind::Late, 1, "15", '\n', 300});
        } else if (command == QStringLiteral("RR12050001") && ++reads % 5 == 0) {
            plc.hostLink.SetFault({FaultKind::Late, 2, "15", '\n', reads % 2 == 0 ? 100 : 300});
        }
    };
    ASSERT_TRUE(RunUntil([&] { return late >= 3 && BookedPieces() >= 2; }, 200000))
        << "late counter replies " << late << ", booked " << BookedPieces();
    EXPECT_GT(Station().FailCount(), 0);
    EXPECT_FALSE(lostShown) << "a few late replies were shown as a lost link";
    ASSERT_NO_FATAL_FAILURE(FinishList(0));
    EXPECT_EQ(endsSeen, kPieces) << "an end of measure shown was not booked, or shown twice";
}

// The serial device goes away in the middle of the list; the operator deselects the station
// (which ends the run: the row no longer runs), a first reconnection fails while the device is
// still gone, and the next one, once the device is back, succeeds. What the machine cut
// meanwhile is not booked; the list keeps what it booked.
TEST_F(HostLinkFaultTest, SerialDeviceDisappearsAndTheOperatorReconnects)
{
    ASSERT_NO_FATAL_FAILURE(StartList(kList));
    ASSERT_TRUE(RunUntil([this] { return BookedPieces() == 1; }, 60000));
    const int booked = BookedPieces();

    // Long enough for the machine to cut the next piece while the device is gone.
    plc.line.Unplug();
    RunFor(8000);
    EXPECT_EQ(BookedPieces(), booked);
    EXPECT_GT(PiecesCut(), booked);
    EXPECT_GT(Station().FailCount(), 0);

    ClickPanel();  // off
    EXPECT_FALSE(Station().Connected());
    EXPECT_EQ(window->MeasuringPanel(), nullptr);
    EXPECT_EQ(theRun->RunningIndex(), std::nullopt);
    ClickPanel();  // on, with the device still gone
    ASSERT_TRUE(
        RunUntil([this] { return Station().LinkAttempt() != plc::Station::Attempt::Connecting; }, 2000));
    EXPECT_FALSE(Station().Connected());
    EXPECT_TRUE(Station().LinkHint().startsWith(
        QStringLiteral("Fallo conexión; código de error = -1 para PLC:4 Error de comunicación: ")))
        << Station().LinkHint().toStdString();
    EXPECT_EQ(IconIndex(Panel()->LinkIcon), 2);
    RunFor(1000);
    ClickPanel();  // off again

    plc.line.Plug();
    ClickPanel();  // on
    ASSERT_TRUE(RunUntil([this] { return Station().Connected(); }, 2000))
        << Station().LinkHint().toStdString();
    EXPECT_EQ(Station().FailCount(), 0);
    EXPECT_EQ(IconIndex(Panel()->LinkIcon), 1);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Corvalen Lite ( L1 ) - 0.60a"));
    // What the machine cut while the console could not see it is not booked, and nothing is
    // booked on the row that no longer runs.
    RunFor(10000);
    EXPECT_EQ(theRun->RunningIndex(), std::nullopt);
    EXPECT_EQ(BookedPieces(), booked);
    EXPECT_EQ(RowTexts(0), (QStringList{"R-1", "2500", "3", "1", "2501"}));
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join(u'\n').toStdString();
}

// FINS replies from another sender are not the PLC's: the station keeps its last state until the
// PLC itself answers again.
TEST_F(FinsFaultTest, RepliesFromAnotherSenderAreIgnored)
{
    ASSERT_NO_FATAL_FAILURE(StartZkConsole());
    ASSERT_NE(Panel(), nullptr);
    plc.machine.HoldCio(0, 1);
    plc.machine.HoldCio(1, 28);
    ClickPanel();
    ASSERT_TRUE(RunUntil([this] { return Station().Connected(); }, 2000))
        << Station().LinkHint().toStdString();
    ASSERT_TRUE(NextPoll());
    EXPECT_EQ(IconIndex(Panel()->GuardIcon), 5);
    EXPECT_EQ(IconIndex(Panel()->RunIcon), 7);

    plc.fins.SetFault({sim::FinsFault::Kind::OtherSender, -1});
    plc.machine.HoldCio(0, 0);
    plc.machine.HoldCio(1, 0);
    ASSERT_TRUE(NextPoll());
    EXPECT_EQ(plc.network.DroppedFromOtherPorts(), 2);
    EXPECT_EQ(IconIndex(Panel()->GuardIcon), 5) << "a stranger's reply was taken for the PLC's";
    EXPECT_EQ(IconIndex(Panel()->RunIcon), 7);
    EXPECT_EQ(Station().FailCount(), 2);
    EXPECT_EQ(IconIndex(Panel()->ErrorIcon), 11);
    EXPECT_TRUE(Station().Connected());
    EXPECT_FALSE(Station().Lost());

    plc.fins.SetFault({});
    ASSERT_TRUE(NextPoll());
    EXPECT_EQ(IconIndex(Panel()->GuardIcon), 6);
    EXPECT_EQ(IconIndex(Panel()->RunIcon), 8);
    EXPECT_EQ(Station().FailCount(), 2);
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

// The vendor's library fails the counter read while the end of a measure is on the display: the
// poll ends there, the next one sees the machine again, and every piece is booked once.
TEST_F(VendorLibraryFaultTest, CounterReadFailedAtTheEndOfAMeasure)
{
    ASSERT_NO_FATAL_FAILURE(LoadAndSelect(Rows({{"R-1", 1200, 3, 0, 0}})));
    ClickRun();
    for (int piece = 0; piece < 3; ++piece) {
        SCOPED_TRACE(piece);
        ASSERT_TRUE(RunUntil([this] { return EndOfMeasureShown(); }, 30000));
        easyCom.failCounterReads = 1;
        ASSERT_TRUE(RunUntil([&] { return BookedPieces() == piece + 1; }, 30000));
        EXPECT_EQ(easyCom.failCounterReads, 0);
    }
    EXPECT_EQ(PiecesCut(), 3);
    EXPECT_EQ(RowTexts(0), (QStringList{"R-1", "1200", "3", "3", "3603"}));
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join(u'\n').toStdString();
}
