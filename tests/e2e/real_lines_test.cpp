// The console on the system's clock against plcsim, over the transports the plant uses: Host
// Link over a real pseudo-terminal, FINS over loopback UDP. These prove the transports end to
// end; what the console does with what they carry is tested on virtual time beside them.

#include "e2e_fixture.h"

#include "support/icon_index.h"
#include "support/wait_until.h"
#include "widgets/picture_box.h"
#include "widgets/seven_segment_display.h"

#include <QLabel>
#include <QToolButton>
#include <QTreeWidget>

namespace {

class HostLinkOverPty : public PlcSimTest {
protected:
    int PiecesCut() { return sim->Get(QStringLiteral("pieces")); }
    // Runs the event loop until `done` or timeoutMs; the list never holds more pieces than the
    // machine cut.
    bool RunUntil(const std::function<bool()>& done, int timeoutMs)
    {
        bool overbooked = false;
        const bool came = WaitUntil(
            [&] {
                overbooked = BookedPieces() > PiecesCut();
                return overbooked || done();
            },
            timeoutMs);
        EXPECT_FALSE(overbooked) << "a piece was booked that the machine never cut";
        return came && !overbooked;
    }
};

class FinsOverUdp : public PlcSimTest {
protected:
    void Hold(uint16_t cio0, uint16_t cio1)
    {
        sim->Command(QStringLiteral("hold cio 0 %1").arg(cio0));
        sim->Command(QStringLiteral("hold cio 1 %1").arg(cio1));
    }
};

}  // namespace

// A two-row list from start-up to its last piece, every frame through a real serial port: a
// machine at 2000 cm/s that holds 0.6 s at the preselection and runs 1 cm past it.
TEST_F(HostLinkOverPty, TwoRowListBookedPieceByPieceFromStartUp)
{
    ASSERT_NO_FATAL_FAILURE(
        StartHostLinkConsole({QStringLiteral("--speed"), QStringLiteral("2000"), QStringLiteral("--dwell"),
                              QStringLiteral("600"), QStringLiteral("--overshoot"), QStringLiteral("1")}));
    ASSERT_NE(Panel(), nullptr);
    ClickPanel();
    ASSERT_TRUE(WaitUntil([this] { return Station().Connected(); }, 5000))
        << Station().LinkHint().toStdString();
    EXPECT_EQ(sim->Get(QStringLiteral("mode")), 2);  // monitor mode, so the writes are taken
    ASSERT_NO_FATAL_FAILURE(LoadWorkbook(
        MakeList(QStringLiteral("pedido.xls"), Rows({{"R-1", 300, 2, 0, 0}, {"R-2", 200, 1, 0, 0}}))));
    ClickRow(0);
    // The operator stops the machine the moment the console clears the preselection after the
    // last piece.
    tap.beforeCommand = [this](const QString& command) {
        if (command == QStringLiteral("WD200500000000") && ListComplete())
            sim->Command(QStringLiteral("stop"));
    };
    ClickRun();
    ASSERT_TRUE(RunUntil([this] { return ListComplete(); }, 20000))
        << "booked " << BookedPieces() << ", cut " << PiecesCut();
    EXPECT_EQ(RowTexts(0), (QStringList{"R-1", "300", "2", "2", "602"}));
    EXPECT_EQ(RowTexts(1), (QStringList{"R-2", "200", "1", "1", "201"}));

    // The end of the run on the line: preselection 0 and the counter reset request, then polls.
    ASSERT_TRUE(NextPoll());
    ASSERT_TRUE(NextPoll());
    EXPECT_EQ(PiecesCut(), 3);
    EXPECT_EQ(sim->Get(QStringLiteral("preselection")), 0);
    EXPECT_EQ(sim->Get(QStringLiteral("counter")), 0);
    ExpectHostLinkRunEnded(tap.Commands());
    EXPECT_EQ(window->lcdContadorCts->Text(), QStringLiteral(".00"));
    EXPECT_EQ(window->lcdPreseleccionCts->Text(), QStringLiteral(".00"));
    EXPECT_EQ(Station().FailCount(), 0);
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join(u'\n').toStdString();
    EXPECT_TRUE(dialogs.notices.isEmpty()) << dialogs.notices.join(u'\n').toStdString();
}

// The serial device goes away (the pseudo-terminal is closed, its name removed) and comes back
// under the same name: the real serial port tells the console, which shows the link lost and
// reopens the new device by itself.
TEST_F(HostLinkOverPty, SerialDeviceGoneAndBackIsReopenedByItself)
{
    ASSERT_NO_FATAL_FAILURE(StartHostLinkConsole({}));
    ClickPanel();
    ASSERT_TRUE(WaitUntil([this] { return Station().Connected(); }, 5000))
        << Station().LinkHint().toStdString();
    ASSERT_TRUE(NextPoll());

    sim->Command(QStringLiteral("hostlink close"));
    ASSERT_TRUE(WaitUntil([this] { return Station().Lost(); }, 5000));
    EXPECT_EQ(Panel()->CaptionBar->text(), QStringLiteral("Linea 1 — SIN COMUNICACIÓN"));
    EXPECT_TRUE(theRun->LinkLost());
    const qsizetype tests = tap.Commands().count(QStringLiteral("TS1234"));

    sim->Command(QStringLiteral("hostlink reopen"));
    ASSERT_TRUE(WaitUntil([this] { return Station().Connected() && !Station().Lost(); },
                          plc::Station::kRetryIntervalMs + 3000))
        << Station().LinkHint().toStdString();
    EXPECT_EQ(tap.Commands().count(QStringLiteral("TS1234")), tests + 1);
    ASSERT_TRUE(NextPoll());
    EXPECT_TRUE(Station().LastPoll().Complete());
    EXPECT_EQ(Panel()->CaptionBar->text(), QStringLiteral("Linea 1"));
    EXPECT_FALSE(theRun->LinkLost());
    EXPECT_EQ(window->MeasuringPanel(), Panel());
}

// A FINS station of type ZK: its guard and run icons follow CIO words 0 and 1 of the PLC; the
// counter and preselection are not read over FINS.
TEST_F(FinsOverUdp, ZkIconsFollowTheCioBits)
{
    ASSERT_NO_FATAL_FAILURE(StartZkConsole());
    ASSERT_EQ(sim->FinsPort(), 9600);
    ASSERT_NE(Panel(), nullptr);
    ClickPanel();
    ASSERT_TRUE(WaitUntil([this] { return Station().Connected(); }, 5000))
        << Station().LinkHint().toStdString();
    EXPECT_EQ(Station().LinkHint(), QStringLiteral("Conectado TCP/IP:") + sim->FinsHost());
    EXPECT_FALSE(window->btnLoad->isEnabled());  // FINS runs no cut list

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
        ASSERT_TRUE(NextPoll());
        const plc::MachineFlags& flags = Station().Flags();
        for (int bit = 0; bit < 12; ++bit)
            EXPECT_EQ(flags.cio0Bits[size_t(bit)], ((c.cio0 >> bit) & 1) != 0) << "CIO 0 bit " << bit;
        for (int bit = 0; bit < 6; ++bit)
            EXPECT_EQ(flags.cio1Bits[size_t(bit)], ((c.cio1 >> bit) & 1) != 0) << "CIO 1 bit " << bit;
        EXPECT_EQ(IconIndex(Panel()->GuardIcon), c.guardIcon);
        EXPECT_EQ(IconIndex(Panel()->RunIcon), c.runIcon);
    }
    // The machine's own bits, once released: running behind a closed guard.
    sim->Command(QStringLiteral("release cio 0"));
    sim->Command(QStringLiteral("release cio 1"));
    sim->Command(QStringLiteral("guard close"));
    ASSERT_TRUE(NextPoll());
    EXPECT_EQ(IconIndex(Panel()->GuardIcon), 5);
    EXPECT_EQ(IconIndex(Panel()->RunIcon), 7);
    sim->Command(QStringLiteral("guard open"));
    ASSERT_TRUE(NextPoll());
    EXPECT_EQ(IconIndex(Panel()->GuardIcon), 6);
    EXPECT_EQ(IconIndex(Panel()->RunIcon), 8);

    // No counter over FINS: the displays show 0 and no end of measure.
    EXPECT_EQ(window->lcdContadorCts->Text(), QStringLiteral(".00"));
    EXPECT_FALSE(EndOfMeasureShown());
    EXPECT_EQ(Station().FailCount(), 0);

    // The operator deselects the station: every state icon goes blank.
    ClickPanel();
    EXPECT_FALSE(Station().Connected());
    EXPECT_EQ(IconIndex(Panel()->GuardIcon), -1);
    EXPECT_EQ(IconIndex(Panel()->RunIcon), -1);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Corvalen - 1.60a"));
    EXPECT_TRUE(dialogs.messages.isEmpty()) << dialogs.messages.join(u'\n').toStdString();
}
