// The road of one piece: a cut list worked through against a machine, each finished measure
// booked on its row, the next row started by itself and the run ended after the last row.
// Once against the built-in machine behind the vendor library, once against the PLC simulator
// over a pseudo-terminal with Host Link.

#include "console_fixture.h"

#include "common/settings.h"
#include "support/plcsim_handle.h"

#include <QLabel>
#include <QToolButton>
#include <QTreeWidget>
#include <chrono>

namespace {

// What the test needs of a machine: move its counter as the cut would, and read its memory.
class MachineDriver {
public:
    virtual ~MachineDriver() = default;
    virtual void SetCounter(int32_t cm) = 0;
    virtual int32_t Counter() = 0;
    virtual int32_t Preselection() = 0;
};

class BuiltInDriver final : public MachineDriver {
public:
    void SetCounter(int32_t cm) override { BuiltInMachine().SetCounter(cm); }
    int32_t Counter() override
    {
        BuiltInMachine().Advance(std::chrono::milliseconds(0));  // serves a pending reset
        return BuiltInMachine().Counter();
    }
    int32_t Preselection() override { return BuiltInMachine().Preselection(); }
};

class PlcSimDriver final : public MachineDriver {
public:
    explicit PlcSimDriver(PlcSimHandle& sim) : sim_(sim) {}
    void SetCounter(int32_t cm) override { sim_.Command(QStringLiteral("counter ") + QString::number(cm)); }
    int32_t Counter() override { return sim_.Get(QStringLiteral("counter")); }
    int32_t Preselection() override { return sim_.Get(QStringLiteral("preselection")); }

private:
    PlcSimHandle& sim_;
};

}  // namespace

class RoadOfOnePieceTest : public ConsoleTest {
protected:
    // One finished measure: the counter runs to `measured` and the poll and the check see it;
    // then the piece is cut and the counter starts again (already 10 cm into the next piece
    // when the next poll sees it). The booking clears the counter once more.
    void MeasurePiece(MachineDriver& machine, int32_t measured)
    {
        machine.SetCounter(measured);
        PollAndCheck();
        ASSERT_TRUE(window->EndReached) << "no end of measure at " << measured;
        ASSERT_EQ(window->MeasuredLength, measured);
        machine.SetCounter(10);
        PollAndCheck();
        EXPECT_FALSE(window->EndReached);
        EXPECT_EQ(machine.Counter(), 0);
    }

    void WorkThroughList(TEasyConnection* station, MachineDriver& machine)
    {
        window->StationClick(station);
        ASSERT_TRUE(station->Connected);
        LoadRows(QStringLiteral("pedido.xls"),
                 {QJsonArray{"Referencia", "Longitud (cm)", "Piezas", "Hechas", "Medido (cm)"},
                  QJsonArray{"R-1", 1495, 3, 0, 0}, QJsonArray{"R-2", 800, 2, 0, 0}});
        Select(0);
        window->btnRUNClick(window->btnRUN);
        EXPECT_EQ(window->LabelCuts->text(), QStringLiteral("- / 3"));
        EXPECT_EQ(machine.Preselection(), 1495);

        MeasurePiece(machine, 1502);
        EXPECT_EQ(RowTexts(Row(0)), (QStringList{"R-1", "1495", "3", "1", "1502"}));
        EXPECT_EQ(window->LabelCuts->text(), QStringLiteral("1 / 3"));
        EXPECT_EQ(machine.Preselection(), 1495);

        MeasurePiece(machine, 1499);
        EXPECT_EQ(RowTexts(Row(0)), (QStringList{"R-1", "1495", "3", "2", "3001"}));
        EXPECT_EQ(window->LabelCuts->text(), QStringLiteral("2 / 3"));

        MeasurePiece(machine, 1501);
        EXPECT_EQ(RowTexts(Row(0)), (QStringList{"R-1", "1495", "3", "3", "4502"}));
        // The next row has started by itself.
        EXPECT_EQ(window->CurrentItem, Row(1));
        EXPECT_EQ(window->lvPedidos->selectedItems(), QList<QTreeWidgetItem*>{Row(1)});
        EXPECT_EQ(window->LabelCuts->text(), QStringLiteral("- / 2"));
        EXPECT_EQ(machine.Preselection(), 800);

        MeasurePiece(machine, 800);
        EXPECT_EQ(window->LabelCuts->text(), QStringLiteral("1 / 2"));
        MeasurePiece(machine, 803);
        EXPECT_EQ(RowTexts(Row(1)), (QStringList{"R-2", "800", "2", "2", "1603"}));

        // After the last row: preselection 0, counter cleared, nothing selected, empty label.
        EXPECT_EQ(machine.Preselection(), 0);
        EXPECT_EQ(machine.Counter(), 0);
        EXPECT_TRUE(window->lvPedidos->selectedItems().isEmpty());
        EXPECT_TRUE(window->LabelCuts->text().isEmpty());
        EXPECT_EQ(window->CurrentItem, Row(1));
        EXPECT_EQ(window->MeasuredLength, 0);

        // Nothing more starts.
        machine.SetCounter(2000);
        PollAndCheck();
        EXPECT_FALSE(window->EndReached);
        EXPECT_EQ(RowTexts(Row(1)), (QStringList{"R-2", "800", "2", "2", "1603"}));
        EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join(u'\n').toStdString();
    }
};

TEST_F(RoadOfOnePieceTest, BuiltInMachine)
{
    BuiltInDriver machine;
    WorkThroughList(AddPanel(1), machine);
}

TEST_F(RoadOfOnePieceTest, PlcSimulatorOverHostLink)
{
    PlcSimHandle sim(PlcSimHandle::Options{});
    sim.Command(QStringLiteral("stop"));
    WriteSetting(QStringLiteral("ports"), QStringLiteral("COM1"), sim.PtyPath());
    PlcSimDriver machine(sim);
    WorkThroughList(AddPanel(4), machine);
}
