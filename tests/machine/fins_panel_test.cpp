// A FINS station over loopback UDP against the PLC simulator: connection, the CIO state words
// and the operations that do nothing on this link.

#include "panel_fixture.h"

#include "support/plcsim_handle.h"

namespace {

PlcSimHandle::Options FinsOnly()
{
    PlcSimHandle::Options options;
    options.hostLink = false;
    options.finsAddress = uniqueLoopbackAddress();
    return options;
}

class FinsPanelTest : public PanelTest {
protected:
    FinsPanelTest() { sim.Command(QStringLiteral("stop")); }

    std::unique_ptr<TEasyConnection> Panel(const QString& type = QString())
    {
        auto panel = MakePanel(6);
        panel->MachineType = type;
        panel->NetAddress = sim.FinsHost();
        return panel;
    }

    std::unique_ptr<TEasyConnection> ConnectedPanel(const QString& type = QString())
    {
        auto panel = Panel(type);
        panel->Connect();
        EXPECT_TRUE(panel->Connected) << panel->LinkIcon->Hint().toStdString();
        return panel;
    }

    void Hold(int word, uint16_t value)
    {
        sim.Command(QStringLiteral("hold cio %1 %2").arg(word).arg(value));
    }

    PlcSimHandle sim{FinsOnly()};
};

TEST_F(FinsPanelTest, ConnectReadsDm1004AndShowsTheAddress)
{
    auto panel = Panel();
    panel->FailCount = 4;
    panel->Connect();
    EXPECT_TRUE(panel->Connected);
    EXPECT_EQ(panel->ConnectCode, 0);
    EXPECT_EQ(panel->FailCount, 0);
    EXPECT_EQ(IconIndex(panel->LinkIcon), 1);
    EXPECT_EQ(panel->LinkIcon->Hint(), QStringLiteral("Conectado TCP/IP:") + sim.FinsHost());
    EXPECT_EQ(IconIndex(panel->CounterIcon), 10);

    panel->Disconnect();
    EXPECT_FALSE(panel->Connected);
    EXPECT_EQ(IconIndex(panel->LinkIcon), -1);
    // The client is closed: a state read now fails and counts.
    panel->RefreshState();
    EXPECT_EQ(panel->FailCount, 2);

    // ...and the next Connect opens it again.
    panel->Connect();
    EXPECT_TRUE(panel->Connected);
    EXPECT_EQ(panel->FailCount, 0);
}

TEST_F(FinsPanelTest, NoReplyToTheTestReadFailsWithoutErrorText)
{
    auto panel = Panel();
    panel->FailCount = 4;
    sim.Command(QStringLiteral("fault fins noreply always"));
    panel->Connect();
    EXPECT_FALSE(panel->Connected);
    EXPECT_EQ(panel->ConnectCode, -1);
    EXPECT_EQ(panel->FailCount, 0);  // the failed read counted, and the attempt cleared it
    EXPECT_EQ(IconIndex(panel->LinkIcon), 2);
    EXPECT_EQ(panel->LinkIcon->Hint(), QStringLiteral("Fallo conexión; código de error = -1 para PLC:6 "));
}

TEST_F(FinsPanelTest, AClientErrorEndsInTheHintWithItsMessage)
{
    auto panel = Panel();
    panel->NetAddress.clear();  // a station file without a TCPIP attribute
    panel->FailCount = 4;
    panel->Connect();
    EXPECT_FALSE(panel->Connected);
    EXPECT_EQ(panel->FailCount, 4);
    const QString prefix =
        QStringLiteral("Fallo conexión; código de error = -1 para PLC:6 Error de comunicación: ");
    EXPECT_TRUE(panel->LinkIcon->Hint().startsWith(prefix)) << panel->LinkIcon->Hint().toStdString();
    EXPECT_GT(panel->LinkIcon->Hint().size(), prefix.size());
}

TEST_F(FinsPanelTest, CioWordsFillTheFlagsAndTheIconsOfEachType)
{
    struct Case {
        const char* type;
        uint16_t cio0;
        uint16_t cio1;
        int guardIcon;
        int runIcon;  // -1: not drawn
    };
    const Case cases[] = {
        {"ZK", 0x0001, 0x001C, 5, 7},       {"ZK", 0x0002, 0x001C, 5, 7},
        {"ZK", 0x0000, 0x001C, 5, 8},       {"ZK", 0x0001, 0x0014, 6, 8},  // one guard switch open
        {"ZK", 0xF000, 0xFFC0, 6, 8},                                      // only bits 0-11 and 0-5 count
        {"Q250-RX", 0x000F, 0x0000, 5, -1}, {"Q250-RX", 0x0007, 0x001C, 6, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.type << " " << c.cio0 << "/" << c.cio1);
        Hold(0, c.cio0);
        Hold(1, c.cio1);
        auto panel = ConnectedPanel(QString::fromLatin1(c.type));
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(panel->Cio0Bits[i], ((c.cio0 >> i) & 1) != 0) << "CIO 0 bit " << i;
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(panel->Cio1Bits[i], ((c.cio1 >> i) & 1) != 0) << "CIO 1 bit " << i;
        EXPECT_EQ(IconIndex(panel->GuardIcon), c.guardIcon);
        EXPECT_EQ(IconIndex(panel->RunIcon), c.runIcon);
        if (c.runIcon < 0) {
            EXPECT_EQ(IconIndex(panel->CounterIcon), -1);
        }
        EXPECT_EQ(panel->FailCount, 0);
        panel->Disconnect();
    }
}

TEST_F(FinsPanelTest, EachCioWordUpdatesOnItsOwn)
{
    Hold(0, 0x0003);
    Hold(1, 0x001C);
    auto panel = ConnectedPanel(QStringLiteral("ZK"));
    Hold(0, 0x0000);
    Hold(1, 0x0000);
    sim.Command(QStringLiteral("fault fins noreply 1"));  // the CIO 0 read goes unanswered
    panel->RefreshState();
    EXPECT_TRUE(panel->Cio0Bits[0]);
    EXPECT_TRUE(panel->Cio0Bits[1]);
    EXPECT_FALSE(panel->Cio1Bits[2]);
    EXPECT_EQ(panel->FailCount, 1);
    EXPECT_EQ(IconIndex(panel->ErrorIcon), 11);
    EXPECT_EQ(IconIndex(panel->GuardIcon), 6);
}

TEST_F(FinsPanelTest, CounterAndPreselectionAreNotOnThisLink)
{
    sim.Command(QStringLiteral("counter 500"));
    sim.Command(QStringLiteral("preselection 123"));
    auto panel = ConnectedPanel();
    EXPECT_EQ(panel->GetCounter(), 0);
    EXPECT_EQ(panel->GetPreselection(), 0);
    panel->SetPreselection(400);
    panel->ResetCounter();
    EXPECT_EQ(sim.Get(QStringLiteral("preselection")), 123);
    EXPECT_EQ(sim.Get(QStringLiteral("counter")), 500);
    EXPECT_EQ(IconIndex(panel->ReadIcon), -1);
    EXPECT_EQ(IconIndex(panel->WriteIcon), -1);
    EXPECT_EQ(panel->FailCount, 0);
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

}  // namespace
