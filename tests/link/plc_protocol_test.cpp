// The link protocols on their own, without a station panel: each kind's protocol as the factory
// makes it, against plcsim (a pseudo-terminal for Host Link, loopback UDP for FINS) or the
// built-in machine; a kind the console does not know; and a panel whose kind changes.

#include "common/settings.h"
#include "link/easy_connection.h"
#include "link/easycom.h"
#include "link/plc_protocol_factory.h"
#include "link/qt_serial_link.h"
#include "link/qt_udp_link.h"
#include "support/plcsim_handle.h"
#include "support/temp_settings.h"
#include "widgets/picture_box.h"

#include <gtest/gtest.h>

#include <vector>

using namespace plc;
using namespace widgets;

namespace {

// The fields a station panel lends its protocol, and what the protocol reported back.
struct Station {
    int32_t portNumber = 1;
    int32_t baudRate = 57600;
    QString netAddress;
    std::unique_ptr<SerialLink> serialPort;
    std::unique_ptr<UdpLink> udpClient;
    bool guardClosed = false;
    bool running = false;
    std::array<bool, 12> cio0Bits{};
    std::array<bool, 6> cio1Bits{};
    int32_t failCount = 0;

    int linksMade = 0;
    int activityShown = 0;
    std::vector<bool> exchanges;

    PlcStationLink link{portNumber,
                        baudRate,
                        netAddress,
                        serialPort,
                        udpClient,
                        [this] {
                            ++linksMade;
                            return CreateQtSerialLink();
                        },
                        [this] {
                            ++linksMade;
                            return CreateQtUdpLink();
                        },
                        guardClosed,
                        running,
                        cio0Bits,
                        cio1Bits,
                        failCount,
                        [this](bool, bool) { ++activityShown; },
                        [this](bool answered) { exchanges.push_back(answered); }};
};

// Counts every call the vendor library gets.
class CountingEasyCom final : public EasyCom {
public:
    int32_t Open_ComPort(uint8_t, int32_t) override { return Called(); }
    int32_t Close_ComPort() override { return Called(); }
    int32_t Read_Object_Value(int32_t, int32_t, int32_t, void*) override { return Called(); }
    int32_t Write_Object_Value(int32_t, int32_t, int32_t, int32_t, void*) override { return Called(); }
    bool IsSimulated() const override { return false; }
    int calls = 0;

private:
    int32_t Called()
    {
        ++calls;
        return 0;
    }
};

TEST(PlcProtocolOfUnknownKind, DoesNothingAndSendsNothing)
{
    CountingEasyCom library;
    SetEasyCom(&library);
    for (const int32_t kind : {0, 2, 3, 5, 7, -1, 100}) {
        SCOPED_TRACE(kind);
        Station station;
        const std::unique_ptr<PlcProtocol> protocol = MakePlcProtocol(kind, station.link);
        const PlcOpened opened = protocol->Open();
        EXPECT_EQ(opened.code, -1);
        EXPECT_FALSE(opened.simulated);
        EXPECT_EQ(opened.whyNot, QString());
        EXPECT_EQ(protocol->ReadLength(PlcLength::Counter), std::optional<int32_t>(0));
        EXPECT_FALSE(protocol->WritePreselection(400).made);
        EXPECT_FALSE(protocol->RequestCounterReset().made);
        EXPECT_FALSE(protocol->ReadState());
        protocol->Close();
        EXPECT_EQ(station.linksMade, 0);
        EXPECT_EQ(station.serialPort, nullptr);
        EXPECT_EQ(station.udpClient, nullptr);
        EXPECT_EQ(station.activityShown, 0);
        EXPECT_TRUE(station.exchanges.empty());
        EXPECT_EQ(station.failCount, 0);
    }
    EXPECT_EQ(library.calls, 0);
    SetEasyCom(nullptr);
}

TEST(PlcProtocolOfKind1, OpensTheBuiltInMachineWhenChosen)
{
    TempSettings settings;
    SetEasyCom(nullptr);
    WriteSetting("easycom", "machine", "builtin");
    Station station;
    const std::unique_ptr<PlcProtocol> protocol = MakePlcProtocol(1, station.link);
    const PlcOpened opened = protocol->Open();
    EXPECT_EQ(opened.code, 0);
    EXPECT_TRUE(opened.simulated);
    EXPECT_EQ(protocol->ConnectedHint(), "Conectado COM:1 a 57600");
    const PlcWrite write = protocol->WritePreselection(2500);
    EXPECT_TRUE(write.made && write.taken);
    EXPECT_EQ(protocol->ReadLength(PlcLength::Preselection), std::optional<int32_t>(2500));
    EXPECT_TRUE(protocol->ReadState());
    protocol->Close();
    EXPECT_EQ(station.linksMade, 0);  // the library has its own port
    EXPECT_EQ(station.exchanges, (std::vector<bool>{true, true, true}));
}

class HostLinkProtocolAlone : public ::testing::Test {
protected:
    void SetUp() override
    {
        PlcSimHandle::Options options;
        options.extraArgs = {"--stopped"};
        sim = std::make_unique<PlcSimHandle>(options);
        WriteSetting("ports", "COM1", sim->PtyPath());
    }

    TempSettings settings;
    std::unique_ptr<PlcSimHandle> sim;
    Station station;
};

TEST_F(HostLinkProtocolAlone, DoesTheMachineOperationsOnTheSimulatedPlc)
{
    const std::unique_ptr<PlcProtocol> protocol = MakePlcProtocol(4, station.link);
    const PlcOpened opened = protocol->Open();
    ASSERT_EQ(opened.code, 0);
    EXPECT_FALSE(opened.simulated);
    EXPECT_EQ(station.linksMade, 1);
    EXPECT_EQ(sim->Get("mode"), 2);  // monitor mode: writes are taken
    EXPECT_EQ(protocol->ConnectedHint(), "Conectado COM:1 a 57600");

    sim->Command("counter 150000");
    EXPECT_EQ(protocol->ReadLength(PlcLength::Counter), std::optional<int32_t>(150000));
    const PlcWrite preselection = protocol->WritePreselection(-400);
    EXPECT_TRUE(preselection.made && preselection.taken);
    EXPECT_EQ(sim->Get("preselection"), -400);
    EXPECT_EQ(protocol->ReadLength(PlcLength::Preselection), std::optional<int32_t>(-400));
    const PlcWrite reset = protocol->RequestCounterReset();
    EXPECT_TRUE(reset.made && reset.taken);
    EXPECT_EQ(sim->Get("counter"), 0);
    sim->Command("cio 1205 0x0400");
    EXPECT_TRUE(protocol->ReadState());
    EXPECT_TRUE(station.guardClosed);
    EXPECT_TRUE(station.running);
    EXPECT_EQ(station.exchanges, std::vector<bool>(6, true));  // the reset is a read and a write
    EXPECT_EQ(station.failCount, 0);

    // A PLC that stopped answering: no length, the operator's notices, every read counted.
    sim->Command("fault hostlink noreply always");
    station.exchanges.clear();
    EXPECT_EQ(protocol->ReadLength(PlcLength::Counter), std::nullopt);
    const PlcWrite lost = protocol->WritePreselection(500);
    EXPECT_TRUE(lost.made);
    EXPECT_FALSE(lost.taken);
    EXPECT_EQ(lost.notice, "Error en PLC para SetPreselection ");
    EXPECT_EQ(protocol->RequestCounterReset().notice, "Error leyendo serial RR1201");
    EXPECT_EQ(station.exchanges, std::vector<bool>(3, false));
    EXPECT_EQ(station.failCount, 2);

    protocol->Close();
    EXPECT_FALSE(station.serialPort->IsOpen());
}

TEST_F(HostLinkProtocolAlone, PlcThatDoesNotAnswerTheTestIsAConnectionError)
{
    sim->Command("fault hostlink noreply 1");
    const std::unique_ptr<PlcProtocol> protocol = MakePlcProtocol(4, station.link);
    try {
        protocol->Open();
        ADD_FAILURE() << "opened";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Error al testear el PLC @00TS");
    }
    EXPECT_EQ(protocol->Open().code, 0);  // the port left open is opened afresh
    EXPECT_EQ(station.linksMade, 1);
}

TEST(FinsProtocolAlone, ReadsTheCioWordsAndHasNoLengths)
{
    PlcSimHandle::Options options;
    options.hostLink = false;
    options.finsAddress = uniqueLoopbackAddress();  // on port 9600, where the protocol sends
    PlcSimHandle sim(options);
    Station station;
    station.netAddress = sim.FinsHost();
    const std::unique_ptr<PlcProtocol> protocol = MakePlcProtocol(6, station.link);
    ASSERT_EQ(protocol->Open().code, 0);
    EXPECT_EQ(station.linksMade, 1);
    EXPECT_EQ(protocol->ConnectedHint(), "Conectado TCP/IP:" + sim.FinsHost());

    sim.Command("hold cio 0 0x0805");
    sim.Command("hold cio 1 0x0021");
    EXPECT_TRUE(protocol->ReadState());
    EXPECT_EQ(station.cio0Bits, (std::array<bool, 12>{true, false, true, false, false, false, false, false,
                                                      false, false, false, true}));
    EXPECT_EQ(station.cio1Bits, (std::array<bool, 6>{true, false, false, false, false, true}));
    EXPECT_EQ(station.exchanges, (std::vector<bool>{true, true}));

    EXPECT_EQ(protocol->ReadLength(PlcLength::Counter), std::optional<int32_t>(0));
    EXPECT_FALSE(protocol->WritePreselection(400).made);
    EXPECT_FALSE(protocol->RequestCounterReset().made);
    EXPECT_EQ(station.exchanges.size(), 2u);  // none of them is an exchange

    protocol->Close();
    EXPECT_FALSE(station.udpClient->IsConnected());
}

// One station, its kind changed between connects: each connect goes over the link of the kind
// it has then, and a kind taken up again finds its link as it was left.
TEST(PanelOfChangingKind, ConnectsOverTheLinkOfItsCurrentKind)
{
    TempSettings settings;
    PlcSimHandle::Options options;
    options.finsAddress = uniqueLoopbackAddress();
    PlcSimHandle sim(options);
    WriteSetting("ports", "COM1", sim.PtyPath());
    TEasyConnection panel(nullptr);
    panel.Setup(QStringLiteral("Estación"));
    panel.SetSerial(0, 4);
    panel.NetAddress = sim.FinsHost();

    const struct {
        int32_t kind;
        int32_t code;
        QString hint;
    } connects[] = {{6, 0, "Conectado TCP/IP:" + sim.FinsHost()},
                    {4, 0, "Conectado COM:1 a 57600"},
                    {2, -1, QStringLiteral("Fallo conexión; código de error = -1 para PLC:2 ")},
                    {6, 0, "Conectado TCP/IP:" + sim.FinsHost()},
                    {4, 0, "Conectado COM:1 a 57600"}};
    const SerialLink* firstPort = nullptr;
    for (const auto& c : connects) {
        SCOPED_TRACE(c.kind);
        panel.PlcKind = c.kind;
        panel.Connect();
        EXPECT_EQ(panel.ConnectCode, c.code);
        EXPECT_EQ(panel.Connected, c.code == 0);
        EXPECT_EQ(panel.LinkIcon->Hint(), c.hint);
        if (c.kind == 4) {
            ASSERT_NE(panel.SerialPort, nullptr);
            EXPECT_TRUE(panel.SerialPort->IsOpen());
            if (firstPort == nullptr)
                firstPort = panel.SerialPort.get();
            EXPECT_EQ(panel.SerialPort.get(), firstPort);  // made once, kept
        }
        if (c.kind == 6) {
            ASSERT_NE(panel.UdpClient, nullptr);
            EXPECT_TRUE(panel.UdpClient->IsConnected());
        }
        panel.Disconnect();
    }
    EXPECT_EQ(panel.FailCount, 0);
}

}  // namespace
