// What the console shows and books around an outage of the PLC's link, as the operator meets it:
// nothing read before the link is back is taken for the machine's state, a set-up the PLC never
// got is written again, a PLC that restarted in RUN mode is put back into monitor mode, the link's
// events are kept without a list, and a machine left waiting for a reset is pointed out. On
// virtual time against the simulated PLC, and over a real pseudo-terminal and loopback UDP
// against plcsim.

#include "e2e_fixture.h"

#include "record/journal.h"
#include "record/reader.h"
#include "support/wait_until.h"
#include "widgets/seven_segment_display.h"

#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

using sim::hostlink::FaultKind;

namespace {

const QString kMachineWaits = QStringLiteral("Máquina en espera: pulse puesta a cero del contador");
constexpr int kOutageRunOn = 1;

class OutageTest : public SimulatedPlcTest {
protected:
    void StartList(const QJsonArray& rows)
    {
        ASSERT_NO_FATAL_FAILURE(SimulatedPlcTest::StartList(rows));
        litCounter = window->lcdContadorMts->LitColor();
    }

    // The journal the window writes to, opened in a folder of its own; it outlives the window.
    void OpenJournal()
    {
        ASSERT_TRUE(journal.Open(journalDir.filePath(QStringLiteral("produccion.sqlite"))))
            << journal.Problem().toStdString();
        window->SetProductionRecord(&journal);
    }

    // The kinds of the journal's entries, in order.
    QStringList JournalKinds()
    {
        record::JournalReader reader;
        EXPECT_TRUE(reader.Open(journal.Path())) << reader.Problem().toStdString();
        QStringList kinds;
        if (const auto entries = reader.EntriesAfter(0, 1000)) {
            for (const record::JournalEntry& entry : *entries)
                kinds << entry.kind;
        }
        return kinds;
    }

    bool Live() const { return Station().Connected() && !theRun->LinkLost(); }
    QString Notice() const { return window->lblAvisoMaquina->isHidden() ? QString() : window->lblAvisoMaquina->text(); }

    // The PLC gives no answer for ms; then answers again, but the first counter read after that
    // is lost too. While the link is not shown live the displays are dimmed; once it is, they
    // show the PLC's counter `counterAfter` (the machine stands still) and never FIN MEDICION.
    void SilentFor(qint64 ms, int32_t counterAfter)
    {
        plc.hostLink.SetFault({FaultKind::NoReply, -1});
        RunFor(ms);
        EXPECT_TRUE(theRun->LinkLost());
        bool counterReadLost = false;
        tap.beforeCommand = [&](const QString& command) {
            if (!counterReadLost && command.startsWith(u"RD2000")) {
                counterReadLost = true;
                plc.hostLink.SetFault({FaultKind::NoReply, 1});
            }
        };
        plc.hostLink.SetFault({});
        int stale = 0;
        const auto watch = [&] {
            if (!Live()) {
                if (window->lcdContadorMts->LitColor() == litCounter)
                    ++stale;
                return false;
            }
            if (theRun->Counter() != counterAfter || EndOfMeasureShown() ||
                window->lcdContadorMts->LitColor() != litCounter)
                ++stale;
            return counterReadLost && Station().LastPoll().Complete();
        };
        ASSERT_TRUE(RunUntil(watch, 15000)) << Station().LinkHint().toStdString();
        RunUntil([&] { return watch() && false; }, 3000);  // and some polls after it
        tap.beforeCommand = nullptr;
        EXPECT_EQ(stale, 0) << "a value from before the return was shown as live";
        EXPECT_EQ(theRun->Counter(), counterAfter);
    }

    // Every row's measured total is its done count times the length the machine cuts.
    void ExpectMeasuredTotals()
    {
        for (int i = 0; i < window->lvPedidos->topLevelItemCount(); ++i) {
            const QStringList row = RowTexts(i);
            EXPECT_EQ(row[4].toInt(), row[3].toInt() * (row[1].toInt() + kOutageRunOn)) << row.join(u'|').toStdString();
        }
    }

    enum class Silence { PlcRestartsAtTheEnd, CutAfterTheEndWasSeen, CutInTheMiddleOfAMeasure };
    void SilenceAndReturn(Silence silence);
    void LoseRowTwosPreselection(int unanswered);

    QColor litCounter;
    QTemporaryDir journalDir;
    record::Journal journal;
};

}  // namespace

// The PLC falls silent at a moment of a piece for 7 s, and the first counter read after its
// return is lost as well: what was on the displays before (an end of measure, a counter at the
// length) is never shown as live nor booked, and a machine that waits for a counter reset is
// pointed out on the counter panel until its counter moves.
void OutageTest::SilenceAndReturn(Silence silence)
{
    const int length = silence == Silence::CutInTheMiddleOfAMeasure ? 3000 : 252;
    RunMachine(silence == Silence::PlcRestartsAtTheEnd ? 60000 : 2000, kOutageRunOn);
    ASSERT_NO_FATAL_FAILURE(StartList(Rows({{"R-1", length, 3, 0, 0}})));
    ASSERT_TRUE(RunUntil(
        [&] {
            if (silence == Silence::CutInTheMiddleOfAMeasure)
                return theRun->State() == run::RunState::Measuring && theRun->Counter() > 0 &&
                       theRun->Counter() < length - 100;
            return EndOfMeasureShown();
        },
        20000));
    const int cutBefore = PiecesCut();
    if (silence == Silence::PlcRestartsAtTheEnd) {
        // A restart: the counter starts again at 0 and the machine stands, no piece cut.
        plc.machine.SetRunning(false);
        plc.machine.SetCounter(0);
        plc.machine.SetCutDwell(2000);
    }
    ASSERT_NO_FATAL_FAILURE(SilentFor(7000, 0));
    EXPECT_EQ(PiecesCut(), cutBefore + (silence == Silence::PlcRestartsAtTheEnd ? 0 : 1));
    EXPECT_EQ(BookedPieces(), 0) << "a piece the console never saw measured was booked";

    if (silence == Silence::CutInTheMiddleOfAMeasure) {
        // The end was never seen: a counter that does not move for the waiting time tells.
        EXPECT_EQ(Notice(), QString());
        RunFor(run::Run::kDefaultMachineWaitingMs - 8000);
        EXPECT_EQ(Notice(), QString());
        RunFor(12000);
    }
    EXPECT_EQ(Notice(), kMachineWaits);
    EXPECT_EQ(theRun->Counter(), 0);
    if (silence == Silence::PlcRestartsAtTheEnd)
        plc.machine.SetRunning(true);
    else
        QTest::mouseClick(window->btnResetCounter, Qt::LeftButton);
    ASSERT_TRUE(RunUntil([&] { return theRun->Counter() > 0; }, 5000));
    EXPECT_EQ(Notice(), QString());
    ASSERT_TRUE(RunUntil([&] { return ListComplete(); }, 60000))
        << "booked " << BookedPieces() << ", cut " << PiecesCut();
    ExpectMeasuredTotals();
    EXPECT_EQ(Notice(), QString());
}

TEST_F(OutageTest, APlcRestartHoldingTheEndOfAMeasure) { SilenceAndReturn(Silence::PlcRestartsAtTheEnd); }

TEST_F(OutageTest, ACutWhileSilentAfterTheEndWasSeen) { SilenceAndReturn(Silence::CutAfterTheEndWasSeen); }

TEST_F(OutageTest, AMeasureEndedAndCutWhileSilent) { SilenceAndReturn(Silence::CutInTheMiddleOfAMeasure); }

// Row 2's preselection is lost on the line as the list goes on to it, and the PLC then answers
// nothing for a while (`unanswered` replies, or until the link is lost): the PLC keeps
// preselection 0 and its machine stands; the console writes the row's length again once the PLC
// answers, and the list finishes without the operator.
void OutageTest::LoseRowTwosPreselection(int unanswered)
{
    const QString rowTwo = QStringLiteral("WD200503200000");  // 800 cm
    RunMachine(2000, kOutageRunOn);
    ASSERT_NO_FATAL_FAILURE(StartList(Rows({{"R-1", 350, 1, 0, 0}, {"R-2", 800, 2, 0, 0}})));
    bool lost = false;
    tap.loseCommand = [&](const QString& command) {
        if (lost || command != rowTwo)
            return false;
        lost = true;
        plc.hostLink.SetFault({FaultKind::NoReply, unanswered});
        return true;
    };
    ASSERT_TRUE(RunUntil([&] { return lost; }, 30000));
    tap.loseCommand = nullptr;
    if (unanswered < 0) {
        ASSERT_TRUE(RunUntil([&] { return theRun->LinkLost(); }, 5000));
        RunFor(2000);
        plc.hostLink.SetFault({});
    }
    EXPECT_EQ(plc.machine.Preselection(), 0);
    ASSERT_TRUE(RunUntil([&] { return ListComplete(); }, 30000))
        << "booked " << BookedPieces() << ", PLC preselection " << plc.machine.Preselection() << ", shown "
        << theRun->Preselection();
    ExpectMeasuredTotals();
    EXPECT_EQ(Notice(), QString());
}

TEST_F(OutageTest, ALostSetUpWriteIsWrittenAgainWhenTheFirstGoodAnswerIsACounterRead)
{
    LoseRowTwosPreselection(1);
}

TEST_F(OutageTest, ALostSetUpWriteIsWrittenAgainWhenTheFirstGoodAnswerIsTheStateRead)
{
    LoseRowTwosPreselection(2);
}

TEST_F(OutageTest, ALostSetUpWriteIsWrittenAgainAfterTheLinkWasLost) { LoseRowTwosPreselection(-1); }

// A PLC that does not take the preselection at all is written to again at each poll, and after a
// few polls the operator reads why the machine does not start.
TEST_F(OutageTest, APreselectionThePlcKeepsRefusingIsShown)
{
    RunMachine(2000, kOutageRunOn);
    ASSERT_NO_FATAL_FAILURE(StartList(Rows({{"R-1", 350, 1, 0, 0}, {"R-2", 800, 2, 0, 0}})));
    bool refusing = false;
    tap.loseCommand = [&](const QString& command) {
        refusing = refusing || command == u"WD200503200000";
        return refusing && command.startsWith(u"WD2005");
    };
    ASSERT_TRUE(RunUntil([&] { return refusing; }, 30000));
    ASSERT_TRUE(RunUntil([&] { return !Notice().isEmpty(); }, 20000));
    EXPECT_EQ(Notice(), QStringLiteral("El PLC no toma la preselección: tiene 0 cm y la consola pide 800 cm"));
    const qsizetype writes = tap.Commands().count(QStringLiteral("WD200503200000"));
    RunFor(5000);
    EXPECT_GT(tap.Commands().count(QStringLiteral("WD200503200000")), writes) << "not written again";
    tap.loseCommand = nullptr;
    ASSERT_TRUE(RunUntil([&] { return ListComplete(); }, 30000));
    EXPECT_EQ(Notice(), QString());
}

// The operator clicks the measuring station off and on again in the middle of a row: the row is
// abandoned in the journal, and the run, the buttons and the list agree: nothing is booked until
// RUN, which is offered once the station is connected, and the row goes on from its done count.
TEST_F(OutageTest, AReconnectByTheOperatorEndsTheRowEverywhere)
{
    RunMachine(2000, kOutageRunOn);
    ASSERT_NO_FATAL_FAILURE(StartList(Rows({{"R-1", 350, 4, 0, 0}})));
    ASSERT_NO_FATAL_FAILURE(OpenJournal());
    ASSERT_TRUE(RunUntil([&] { return BookedPieces() == 1; }, 30000));
    ClickPanel();
    ClickPanel();
    ASSERT_TRUE(RunUntil([&] { return Station().Connected(); }, 3000));
    EXPECT_EQ(theRun->RunningIndex(), std::nullopt);
    EXPECT_TRUE(window->btnRUN->isEnabled());
    RunFor(10000);
    EXPECT_EQ(BookedPieces(), 1) << "booked while no row runs";

    const QStringList kinds = JournalKinds();
    ASSERT_FALSE(kinds.isEmpty());
    EXPECT_EQ(kinds.last(), QStringLiteral("run_abandoned")) << kinds.join(u' ').toStdString();

    ASSERT_NO_FATAL_FAILURE(ClickRow(0));
    ASSERT_NO_FATAL_FAILURE(ClickRun());
    ASSERT_TRUE(RunUntil([&] { return ListComplete(); }, 60000)) << "booked " << BookedPieces();
    EXPECT_EQ(JournalKinds().count(QStringLiteral("piece")), 4);  // one before, three after
}

// --- Over a real pseudo-terminal and loopback UDP -------------------------------------------------

namespace {

class OutagePlcSimTest : public PlcSimTest {
protected:
    // plcsim's machine at 1000 cm/s, cutting 300 ms after the preselection; the handshake cycle.
    void StartList(const QJsonArray& rows)
    {
        ASSERT_NO_FATAL_FAILURE(StartHostLinkConsole({QStringLiteral("--dwell"), QStringLiteral("300")}));
        sim->Command(QStringLiteral("speed 1000"));
        sim->Command(QStringLiteral("overshoot 1"));
        ClickPanel();
        ASSERT_TRUE(WaitUntil([&] { return Station().Connected(); }, 5000)) << Station().LinkHint().toStdString();
        ASSERT_NO_FATAL_FAILURE(LoadWorkbook(MakeList(QStringLiteral("pedido.xls"), rows)));
        ASSERT_NO_FATAL_FAILURE(ClickRow(0));
        ASSERT_NO_FATAL_FAILURE(ClickRun());
        ASSERT_EQ(theRun->RunningIndex(), 0);
    }

    // Real time: the list finished within ms.
    bool Finishes(int ms)
    {
        return WaitUntil([&] { return ListComplete(); }, ms);
    }

    QTemporaryDir journalDir;
    record::Journal journal;
};

}  // namespace

// Row 2's preselection is lost on its way to plcsim, and the next two replies are withheld: the
// first good answer is a counter read. The console writes the row's length again.
TEST_F(OutagePlcSimTest, ASetUpWriteLostOnARealLineIsWrittenAgain)
{
    ASSERT_NO_FATAL_FAILURE(StartList(Rows({{"R-1", 350, 1, 0, 0}, {"R-2", 800, 2, 0, 0}})));
    bool lost = false;
    tap.loseCommand = [&](const QString& command) {
        if (lost || command != u"WD200503200000")
            return false;
        lost = true;
        sim->Command(QStringLiteral("fault hostlink noreply 1"));
        return true;
    };
    ASSERT_TRUE(Finishes(20000)) << "booked " << BookedPieces() << ", PLC preselection "
                                 << sim->Get(QStringLiteral("preselection"));
    EXPECT_TRUE(lost);
    EXPECT_EQ(sim->Get(QStringLiteral("pieces")), 3);
}

// plcsim restarts in RUN mode in the middle of the list, so briefly that the link is not lost:
// the console's next write puts it back into monitor mode and the list goes on by itself.
TEST_F(OutagePlcSimTest, APlcRestartedInRunModeIsPutBackIntoMonitorMode)
{
    ASSERT_NO_FATAL_FAILURE(StartList(Rows({{"R-1", 350, 4, 0, 0}})));
    ASSERT_TRUE(WaitUntil([&] { return BookedPieces() == 1; }, 20000));
    sim->Command(QStringLiteral("mode run"));
    ASSERT_TRUE(Finishes(20000)) << "booked " << BookedPieces() << ", mode " << sim->Get(QStringLiteral("mode"));
    EXPECT_EQ(sim->Get(QStringLiteral("mode")), 2);
    EXPECT_TRUE(dialogs.notices.isEmpty()) << dialogs.notices.join(u'|').toStdString();
    EXPECT_EQ(sim->Get(QStringLiteral("pieces")), 4);
}

// A FINS station, which never runs a list, loses its link and gets it back: both events are in
// the journal, without a list, and the operator sees no false alarm about the journal.
TEST_F(OutagePlcSimTest, LinkEventsWithoutAListAreKept)
{
    ASSERT_TRUE(journal.Open(journalDir.filePath(QStringLiteral("produccion.sqlite"))))
        << journal.Problem().toStdString();
    ASSERT_NO_FATAL_FAILURE(StartZkConsole());
    window->SetProductionRecord(&journal);
    ClickPanel();
    ASSERT_TRUE(WaitUntil([&] { return Station().Connected(); }, 5000)) << Station().LinkHint().toStdString();
    sim->Command(QStringLiteral("fault fins noreply"));
    ASSERT_TRUE(WaitUntil([&] { return theRun->LinkLost(); }, 10000));
    sim->Command(QStringLiteral("fault fins none"));
    ASSERT_TRUE(WaitUntil([&] { return !theRun->LinkLost(); }, 10000)) << Station().LinkHint().toStdString();

    EXPECT_TRUE(window->lblSinRegistro->isHidden());
    EXPECT_TRUE(dialogs.notices.isEmpty()) << dialogs.notices.join(u'|').toStdString();
    record::JournalReader reader;
    ASSERT_TRUE(reader.Open(journal.Path())) << reader.Problem().toStdString();
    const auto entries = reader.EntriesAfter(0, 100);
    ASSERT_TRUE(entries.has_value());
    QStringList kinds;
    for (const record::JournalEntry& entry : *entries) {
        kinds << entry.kind;
        EXPECT_EQ(entry.stationId, QStringLiteral("Z1"));
        EXPECT_EQ(entry.workbook, QString());
    }
    EXPECT_EQ(kinds, (QStringList{"link_lost", "link_back"}));
}
