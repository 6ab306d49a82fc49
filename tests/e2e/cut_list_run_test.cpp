// A two-row cut list worked through from start-up to the last piece against a machine that
// measures and cuts by itself: each cut the machine makes is booked once on its row with the
// length the machine measured, and nothing is booked that the machine did not cut.

#include "e2e_fixture.h"

#include "link/easycom_builtin.h"
#include "sim/machine.h"
#include "widgets/picture_box.h"
#include "widgets/seven_segment_display.h"

#include <QLabel>
#include <QThread>
#include <QToolButton>
#include <QTreeWidget>
#include <chrono>

using namespace plc;
using namespace widgets;

namespace {

const QJsonArray kTwoRows{QJsonArray{"R-1", 2500, 2, 0, 0}, QJsonArray{"R-2", 2000, 1, 0, 0}};

// Keeps the distinct texts a label showed, in order.
void NoteLabel(QStringList& seen, const QLabel* label)
{
    if (seen.isEmpty() || seen.last() != label->text())
        seen.append(label->text());
}

}  // namespace

TEST_F(HostLinkRunTest, TwoRowListBookedPieceByPieceFromStartUp)
{
    ASSERT_NO_FATAL_FAILURE(StartList(kTwoRows));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Corvalen Lite ( L1 ) - 0.60a"));
    EXPECT_EQ(sim->Get(QStringLiteral("preselection")), 2500);
    EXPECT_EQ(sim->Get(QStringLiteral("mode")), 2);  // monitor mode, so the writes are taken

    // The operator stops the machine when the job is done: here, the moment the console clears
    // the preselection after the last piece, so the counter it then clears stays at 0.
    tap.beforeCommand = [this](const QString& command) {
        const int last = window->lvPedidos->topLevelItemCount() - 1;
        if (command == QStringLiteral("WD200500000000") && window->CurrentItem == Row(last) && ListComplete())
            sim->Command(QStringLiteral("stop"));
    };

    QStringList labels{window->LabelCuts->text()};
    const bool complete = RunUntil(
        [&] {
            NoteLabel(labels, window->LabelCuts);
            return ListComplete();
        },
        150);
    ASSERT_TRUE(complete) << "booked " << BookedPieces() << " of 3 pieces, the machine cut " << PiecesCut();

    EXPECT_EQ(RowTexts(0), (QStringList{"R-1", "2500", "2", "2", "5002"}));
    EXPECT_EQ(RowTexts(1), (QStringList{"R-2", "2000", "1", "1", "2001"}));
    EXPECT_EQ(PiecesCut(), 3);
    EXPECT_EQ(labels, (QStringList{"- / 2", "1 / 2", "- / 1", ""}));

    // The end of the run: preselection 0, counter cleared, nothing selected, empty label.
    EXPECT_EQ(sim->Get(QStringLiteral("preselection")), 0);
    EXPECT_EQ(sim->Get(QStringLiteral("counter")), 0);
    EXPECT_TRUE(window->lvPedidos->selectedItems().isEmpty());
    EXPECT_TRUE(window->LabelCuts->text().isEmpty());
    const QStringList sent = tap.Commands();
    const qsizetype end = sent.lastIndexOf(QStringLiteral("WD200500000000"));
    ASSERT_GE(end, 0);
    ASSERT_EQ(sent.size(), end + 3) << sent.mid(end).join(u' ').toStdString();
    EXPECT_EQ(sent[end + 1], QStringLiteral("RR12010001"));
    EXPECT_TRUE(sent[end + 2].startsWith(QStringLiteral("WR1201")));
    EXPECT_GE(sent[end + 2].mid(6).toUInt(nullptr, 16), 0x8000u) << "the reset bit was not set";

    // The displays follow: counter 0 and preselection 0, no end-of-measure signal, nothing more
    // booked.
    for (int i = 0; i < 3; ++i)
        Round();
    EXPECT_EQ(window->lcdContadorMts->Text(), QString());
    EXPECT_EQ(window->lcdContadorCts->Text(), QStringLiteral(".0"));
    EXPECT_EQ(window->lcdPreseleccionCts->Text(), QStringLiteral(".0"));
    EXPECT_TRUE(window->lblFinMedicion->isHidden());
    EXPECT_EQ(BookedPieces(), 3);
    EXPECT_EQ(Panel()->FailCount, 0);
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join(u'\n').toStdString();
}

TEST_F(BuiltInRunTest, TwoRowListBookedPieceByPieceFromStartUp)
{
    ASSERT_NO_FATAL_FAILURE(StartBuiltInStation());
    EXPECT_TRUE(Panel()->OnSimulatedMachine());
    EXPECT_EQ(IconIndex(Panel()->RunIcon), 8);  // the machine's run switch is still off

    sim::Machine& machine = BuiltInMachine();
    LoadWorkbook(MakeWorkbook(QStringLiteral("pedido.xls"),
                              {QJsonArray{"Referencia", "Longitud", "Piezas", "Hechas", "Medido"},
                               QJsonArray{"R-1", 1200, 2, 0, 0}, QJsonArray{"R-2", 900, 1, 0, 0}}));
    ClickRow(0);
    machine.SetRunning(true);
    ClickRun();
    EXPECT_EQ(window->LabelCuts->text(), QStringLiteral("- / 2"));
    EXPECT_EQ(machine.Preselection(), 1200);
    easyCom->stopWhen = [this] { return window->CurrentItem == Row(1) && ListComplete(); };

    QStringList labels{window->LabelCuts->text()};
    const bool complete = RunUntil(
        [&] {
            NoteLabel(labels, window->LabelCuts);
            return ListComplete();
        },
        2000);
    ASSERT_TRUE(complete) << "booked " << BookedPieces() << ", cut " << PiecesCut();
    EXPECT_EQ(PiecesCut(), 3);
    EXPECT_EQ(RowTexts(0), (QStringList{"R-1", "1200", "2", "2", "2402"}));
    EXPECT_EQ(RowTexts(1), (QStringList{"R-2", "900", "1", "1", "901"}));
    EXPECT_EQ(labels, (QStringList{"- / 2", "1 / 2", "- / 1", ""}));

    machine.Advance(std::chrono::milliseconds(0));  // the PLC serves the reset request
    EXPECT_FALSE(machine.Running());
    EXPECT_EQ(machine.Preselection(), 0);
    EXPECT_EQ(machine.Counter(), 0);
    EXPECT_TRUE(window->lvPedidos->selectedItems().isEmpty());
    EXPECT_TRUE(window->LabelCuts->text().isEmpty());
    Round();
    EXPECT_EQ(IconIndex(Panel()->RunIcon), 8);
    EXPECT_EQ(window->lcdContadorCts->Text(), QStringLiteral(".0"));
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join(u'\n').toStdString();
}

// The guard is opened while the end of a measure is on the display: the machine holds, cut
// pending; the panel shows it stopped behind an open guard; nothing is booked until the guard is
// closed and the cut made.
TEST_F(HostLinkRunTest, GuardOpenedAtTheEndOfAMeasureHoldsTheBooking)
{
    QJsonArray rows;
    rows.append(QJsonArray{"R-1", 2500, 2, 0, 0});  // (a braced one-row list would copy the row)
    ASSERT_NO_FATAL_FAILURE(StartList(rows));
    EXPECT_EQ(IconIndex(Panel()->GuardIcon), 5);
    ASSERT_TRUE(RunUntil([this] { return window->EndReached; }, 60));
    EXPECT_EQ(IconIndex(Panel()->RunIcon), 7);

    sim->Command(QStringLiteral("guard open"));
    for (int round = 0; round < 6; ++round)
        Round();
    EXPECT_EQ(IconIndex(Panel()->GuardIcon), 6);
    EXPECT_EQ(IconIndex(Panel()->RunIcon), 8);
    EXPECT_TRUE(window->EndReached);
    EXPECT_FALSE(window->lblFinMedicion->isHidden());
    EXPECT_EQ(PiecesCut(), 0);
    EXPECT_EQ(BookedPieces(), 0);

    sim->Command(QStringLiteral("guard close"));
    ASSERT_TRUE(RunUntil([this] { return ListComplete(); }, 100));
    EXPECT_EQ(IconIndex(Panel()->GuardIcon), 5);
    EXPECT_EQ(PiecesCut(), 2);
    EXPECT_EQ(RowTexts(0), (QStringList{"R-1", "2500", "2", "2", "5002"}));
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join(u'\n').toStdString();
}

// A FINS station of type ZK: its guard and run icons follow CIO words 0 and 1 of the PLC; the
// counter and preselection are not read over FINS.
class FinsStationTest : public EndToEndTest {
protected:
    void SetUp() override
    {
        EndToEndTest::SetUp();
        sim = StartFinsSimulator();
        ASSERT_EQ(sim->FinsPort(), 9600);
    }
    void TearDown() override
    {
        EndToEndTest::TearDown();
        sim.reset();
    }
    void StartZkStation()
    {
        StartConsole("<estaciones><estacion name=\"ZK 1\" PLC=\"6\" type=\"ZK\" TCPIP=\"" +
                     sim->FinsHost().toLatin1() + "\" id=\"Z1\"/></estaciones>");
        ASSERT_NE(Panel(), nullptr);
        ClickPanel();
        ASSERT_TRUE(Panel()->Connected) << Panel()->LinkIcon->Hint().toStdString();
        EXPECT_EQ(Panel()->LinkIcon->Hint(), QStringLiteral("Conectado TCP/IP:") + sim->FinsHost());
    }
    void Hold(uint16_t cio0, uint16_t cio1)
    {
        sim->Command(QStringLiteral("hold cio 0 %1").arg(cio0));
        sim->Command(QStringLiteral("hold cio 1 %1").arg(cio1));
    }

    std::unique_ptr<PlcSimHandle> sim;
};

TEST_F(FinsStationTest, ZkIconsFollowTheCioBits)
{
    ASSERT_NO_FATAL_FAILURE(StartZkStation());
    EXPECT_TRUE(window->btnLoad->isEnabled());

    struct Case {
        uint16_t cio0, cio1;
        int guardIcon, runIcon;
    };
    // Guard: CIO 1 bits 2, 3 and 4 all on. Running: CIO 0 bit 0 or bit 1, and only behind a
    // closed guard.
    const Case cases[] = {
        {0x0001, 0x001C, 5, 7}, {0x0002, 0x001C, 5, 7}, {0x0000, 0x001C, 5, 8},
        {0x0003, 0x000C, 6, 8}, {0x0001, 0x0018, 6, 8}, {0xFFFC, 0xFFFF, 5, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "CIO 0 = " << c.cio0 << ", CIO 1 = " << c.cio1);
        Hold(c.cio0, c.cio1);
        Round();
        for (int bit = 0; bit < 12; ++bit)
            EXPECT_EQ(Panel()->Cio0Bits[size_t(bit)], ((c.cio0 >> bit) & 1) != 0) << "CIO 0 bit " << bit;
        for (int bit = 0; bit < 6; ++bit)
            EXPECT_EQ(Panel()->Cio1Bits[size_t(bit)], ((c.cio1 >> bit) & 1) != 0) << "CIO 1 bit " << bit;
        EXPECT_EQ(IconIndex(Panel()->GuardIcon), c.guardIcon);
        EXPECT_EQ(IconIndex(Panel()->RunIcon), c.runIcon);
    }
    // The machine's own bits, once released: running behind a closed guard.
    sim->Command(QStringLiteral("release cio 0"));
    sim->Command(QStringLiteral("release cio 1"));
    sim->Command(QStringLiteral("guard close"));
    Round();
    EXPECT_EQ(IconIndex(Panel()->GuardIcon), 5);
    EXPECT_EQ(IconIndex(Panel()->RunIcon), 7);
    sim->Command(QStringLiteral("guard open"));
    Round();
    EXPECT_EQ(IconIndex(Panel()->GuardIcon), 6);
    EXPECT_EQ(IconIndex(Panel()->RunIcon), 8);

    // No counter over FINS: the displays show 0 and no end of measure.
    EXPECT_EQ(window->lcdContadorCts->Text(), QStringLiteral(".0"));
    EXPECT_TRUE(window->lblFinMedicion->isHidden());
    EXPECT_EQ(Panel()->FailCount, 0);

    // The operator deselects the station: every state icon goes blank.
    ClickPanel();
    EXPECT_FALSE(Panel()->Connected);
    EXPECT_EQ(IconIndex(Panel()->GuardIcon), -1);
    EXPECT_EQ(IconIndex(Panel()->RunIcon), -1);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Corvalen - 1.60a"));
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join(u'\n').toStdString();
}

// The operator picks another row and presses RUN while the banner still shows the end of a
// measure of the running row: that measure belongs to the old row, and the new row is booked
// only with its own pieces.
TEST_F(BuiltInRunTest, RunDuringTheEndOfAMeasureBooksNothingOnTheNewRow)
{
    ASSERT_NO_FATAL_FAILURE(StartBuiltInStation());
    sim::Machine& machine = BuiltInMachine();
    machine.SetCutDwell(60000);  // the cut waits: the banner stays up while the operator acts
    LoadWorkbook(MakeWorkbook(QStringLiteral("pedido.xls"),
                              {QJsonArray{"Referencia", "Longitud", "Piezas", "Hechas", "Medido"},
                               QJsonArray{"P-1001", 1500, 3, 0, 0}, QJsonArray{"P-1004", 1200, 1, 0, 0}}));
    ClickRow(0);
    machine.SetRunning(true);
    ClickRun();
    ASSERT_TRUE(RunUntil([this] { return window->EndReached && !window->lblFinMedicion->isHidden(); }, 2000));
    // The machine runs on past the preselection while the cut waits (2 cm at most); where the
    // poll caught it depends on the clock, not on the console.
    EXPECT_GE(window->MeasuredLength, 1500);
    EXPECT_LE(window->MeasuredLength, 1502);

    machine.SetCutDwell(800);
    ClickRow(1);
    ClickRun();
    EXPECT_EQ(window->CurrentItem, Row(1));
    EXPECT_EQ(machine.Preselection(), 1200);
    easyCom->stopWhen = [this] { return ListComplete() || RowTexts(1)[3] != QStringLiteral("0"); };
    ASSERT_TRUE(RunUntil([this] { return RowTexts(1)[3] != QStringLiteral("0"); }, 2000));

    const QStringList booked = RowTexts(1);
    ASSERT_EQ(booked.size(), 5);
    EXPECT_EQ(booked.mid(0, 4), (QStringList{"P-1004", "1200", "1", "1"}));
    EXPECT_GE(booked[4].toInt(), 1200);  // one piece of the new row's own length
    EXPECT_LE(booked[4].toInt(), 1202);
    EXPECT_EQ(RowTexts(0), (QStringList{"P-1001", "1500", "3", "0", "0"}));
}
