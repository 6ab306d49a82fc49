// A Host Link station over a pseudo-terminal against the PLC simulator: connection outcomes,
// machine state, counter, preselection and counter reset.

#include "panel_fixture.h"
#include "support/tapped_serial_link.h"

#include "common/settings.h"
#include "support/plcsim_handle.h"

#include <functional>

namespace {

class HostLinkPanelTest : public PanelTest {
protected:
    HostLinkPanelTest()
    {
        WriteSetting(QStringLiteral("ports"), QStringLiteral("COM1"), sim.PtyPath());
        sim.Command(QStringLiteral("stop"));  // the counter holds still unless a test moves it
    }

    std::unique_ptr<TEasyConnection> Panel(int32_t speedCode = 4)
    {
        auto panel = MakePanel(4);
        panel->SetSerial(0, speedCode);
        return panel;
    }

    std::unique_ptr<TEasyConnection> ConnectedPanel()
    {
        auto panel = Panel();
        panel->Connect();
        EXPECT_TRUE(panel->Connected) << panel->LinkIcon->Hint().toStdString();
        tap.writes.clear();
        return panel;
    }

    int32_t Get(const char* what) { return sim.Get(QString::fromLatin1(what)); }
    void Sim(const char* command) { sim.Command(QString::fromLatin1(command)); }

    SerialTap tap;
    SerialTapInstaller tapInstaller{tap};
    PlcSimHandle sim{PlcSimHandle::Options{}};
};

const QString kFailed = QStringLiteral("Fallo conexión; código de error = -1 para PLC:4 ");
const QString kCommError = QStringLiteral("Error de comunicación: ");

TEST_F(HostLinkPanelTest, ConnectTestsThePlcPutsItInMonitorModeAndReadsTheState)
{
    // The line always runs at 57,600 bit/s; the hint tells the station's configured speed.
    const std::pair<int32_t, QString> speeds[] = {{4, QStringLiteral("57600")}, {1, QStringLiteral("9600")}};
    for (const auto& [code, speed] : speeds) {
        SCOPED_TRACE(speed.toStdString());
        Sim("guard close");
        tap.writes.clear();
        auto panel = Panel(code);
        panel->FailCount = 5;
        panel->Connect();

        EXPECT_TRUE(panel->Connected);
        EXPECT_EQ(panel->ConnectCode, 0);
        EXPECT_EQ(panel->FailCount, 0);
        EXPECT_EQ(IconIndex(panel->LinkIcon), 1);
        EXPECT_EQ(panel->LinkIcon->Hint(), QStringLiteral("Conectado COM:1 a ") + speed);
        EXPECT_EQ(Get("mode"), 2);
        ASSERT_GE(tap.writes.size(), 2);
        EXPECT_EQ(tap.writes[0], QByteArray("@00TS123443*\r\0", 14));
        EXPECT_EQ(tap.writes[1], QByteArray("@00SC0252*\r\0", 12));
        // One state read and nothing after it.
        EXPECT_EQ(tap.Commands(), (QStringList{"TS1234", "SC02", "RR12050001"}));
        EXPECT_TRUE(panel->GuardClosed);
        EXPECT_FALSE(panel->Running);
        EXPECT_EQ(IconIndex(panel->GuardIcon), 5);
        EXPECT_EQ(IconIndex(panel->RunIcon), 8);
        EXPECT_EQ(IconIndex(panel->CounterIcon), 10);
        EXPECT_FALSE(panel->OnSimulatedMachine());
        panel->Disconnect();
    }
}

TEST_F(HostLinkPanelTest, EachFailedConnectShowsItsCauseAndTheNextAttemptRecovers)
{
    struct Case {
        const char* what;
        std::function<void()> arrange;
        QString hint;  // exact, or the beginning when `prefixOnly`
        bool prefixOnly = false;
    };
    const QString missingDevice = settings.Folder() + QStringLiteral("/no-such-line");
    const Case cases[] = {
        {"port cannot be opened",
         [&] { WriteSetting(QStringLiteral("ports"), QStringLiteral("COM1"), missingDevice); },
         // The console's own words are Spanish; the system's reason follows as the system gives it.
         kFailed + kCommError + QStringLiteral("COM1 (%1): no se puede abrir: ").arg(missingDevice), true},
        {"test reply missing (the PLC never answers)", [&] { Sim("fault hostlink noreply always"); },
         kFailed + kCommError + QStringLiteral("Error al testear el PLC @00TS")},
        {"test reply with an error end code", [&] { Sim("fault hostlink errorcode 1 14"); },
         kFailed + kCommError + QStringLiteral("Error al testear el PLC @00TS")},
        {"mode reply missing",
         [&] {
             tap.beforeWrite = [&](int n) {
                 if (n == 2)
                     Sim("fault hostlink noreply 1");
             };
         },
         kFailed + kCommError + QStringLiteral("Error al inicializar el PLC a modo Monitorización")},
        {"mode reply with an error end code",
         [&] {
             tap.beforeWrite = [&](int n) {
                 if (n == 2)
                     Sim("fault hostlink errorcode 1 01");
             };
         },
         kFailed + kCommError + QStringLiteral("Error al inicializar el PLC a modo Monitorización")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto panel = Panel();
        panel->FailCount = 3;
        tap.writes.clear();
        c.arrange();
        panel->Connect();

        EXPECT_FALSE(panel->Connected);
        EXPECT_EQ(panel->ConnectCode, -1);
        EXPECT_EQ(panel->FailCount, 3);
        EXPECT_EQ(IconIndex(panel->LinkIcon), 2);
        if (c.prefixOnly) {
            EXPECT_TRUE(panel->LinkIcon->Hint().startsWith(c.hint)) << panel->LinkIcon->Hint().toStdString();
            EXPECT_GT(panel->LinkIcon->Hint().size(), c.hint.size()) << "the port's message is missing";
        } else {
            EXPECT_EQ(panel->LinkIcon->Hint(), c.hint);
        }
        EXPECT_EQ(IconIndex(panel->GuardIcon), -1);
        EXPECT_TRUE(dialogs.messages.isEmpty());

        // The PLC is back: the same panel connects on its next attempt.
        tap.beforeWrite = {};
        Sim("fault hostlink none");
        WriteSetting(QStringLiteral("ports"), QStringLiteral("COM1"), sim.PtyPath());
        panel->Connect();
        EXPECT_TRUE(panel->Connected) << panel->LinkIcon->Hint().toStdString();
        EXPECT_EQ(panel->FailCount, 0);
        panel->Disconnect();
    }
}

TEST_F(HostLinkPanelTest, StateWordGivesRunningAndGuard)
{
    auto panel = ConnectedPanel();
    struct Case {
        const char* word;
        bool running;
        bool guardClosed;
    };
    for (const Case c : {Case{"0x0400", true, true}, Case{"0x0008", false, false},
                         Case{"0x0408", false, true}, Case{"0xFBF7", true, false}}) {
        SCOPED_TRACE(c.word);
        sim.Command(QStringLiteral("hold cio 1205 ") + QLatin1String(c.word));
        tap.writes.clear();
        panel->RefreshState();
        EXPECT_EQ(panel->Running, c.running);
        EXPECT_EQ(panel->GuardClosed, c.guardClosed);
        EXPECT_EQ(IconIndex(panel->RunIcon), c.running ? 7 : 8);
        EXPECT_EQ(IconIndex(panel->GuardIcon), c.guardClosed ? 5 : 6);
        EXPECT_EQ(tap.Commands(), QStringList{"RR12050001"});
    }
    EXPECT_EQ(panel->FailCount, 0);
}

TEST_F(HostLinkPanelTest, AFailedStateReadKeepsTheFlagsAndCounts)
{
    auto panel = ConnectedPanel();
    Sim("hold cio 1205 0x0408");
    panel->RefreshState();
    ASSERT_FALSE(panel->Running);
    ASSERT_TRUE(panel->GuardClosed);
    Sim("hold cio 1205 0x0400");

    // An error reply (no word) and no reply at all: the flags stay, each failure counts and shows.
    int32_t failures = 0;
    for (const char* fault : {"fault hostlink shorterror 1", "fault hostlink noreply 1"}) {
        SCOPED_TRACE(fault);
        Sim(fault);
        tap.writes.clear();
        panel->RefreshState();
        ++failures;
        EXPECT_FALSE(panel->Running);
        EXPECT_TRUE(panel->GuardClosed);
        EXPECT_EQ(IconIndex(panel->RunIcon), 8);
        EXPECT_EQ(panel->FailCount, failures);
        EXPECT_EQ(IconIndex(panel->ErrorIcon), 11);
        EXPECT_EQ(panel->ErrorIcon->Hint(), QStringLiteral("Packet Error: ") + QString::number(failures));
        EXPECT_EQ(tap.Commands(), QStringList{"RR12050001"});
    }
    EXPECT_TRUE(dialogs.messages.isEmpty());

    panel->RefreshState();  // the PLC answers again
    EXPECT_TRUE(panel->Running);
    EXPECT_TRUE(panel->GuardClosed);
}

TEST_F(HostLinkPanelTest, CounterAndPreselectionReadTwoWordsLowFirst)
{
    auto panel = ConnectedPanel();
    for (int32_t value : {4660, 65536, -1, 150000, 0}) {
        SCOPED_TRACE(value);
        sim.Command(QStringLiteral("counter %1").arg(value));
        sim.Command(QStringLiteral("preselection %1").arg(value == 0 ? 7 : -value));
        tap.writes.clear();
        EXPECT_EQ(panel->GetCounter(), value);
        EXPECT_EQ(panel->GetPreselection(), value == 0 ? 7 : -value);
        EXPECT_EQ(tap.Commands(), (QStringList{"RD20000002", "RD20050002"}));
        EXPECT_EQ(IconIndex(panel->ReadIcon), -1);
    }
    EXPECT_EQ(panel->FailCount, 0);
}

TEST_F(HostLinkPanelTest, FailedReadsAreSilentZeroesAndCount)
{
    auto panel = ConnectedPanel();
    Sim("counter 4660");
    Sim("preselection 400");
    Sim("fault hostlink noreply always");
    EXPECT_EQ(panel->GetCounter(), 0);
    EXPECT_EQ(panel->GetPreselection(), 0);
    EXPECT_EQ(panel->FailCount, 2);
    EXPECT_EQ(IconIndex(panel->ErrorIcon), 11);
    EXPECT_EQ(panel->ErrorIcon->Hint(), QStringLiteral("Packet Error: 2"));
    EXPECT_TRUE(panel->Connected);
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(HostLinkPanelTest, PreselectionIsWrittenAsTwoWordsLowFirst)
{
    auto panel = ConnectedPanel();
    struct Case {
        int32_t value;
        int32_t dm2005;
        int32_t dm2006;
        const char* command;
    };
    const Case cases[] = {
        {400, 0x0190, 0, "WD200501900000"},     {0, 0, 0, "WD200500000000"},
        {65536, 0, 1, "WD200500000001"},        {150000, 0x49F0, 2, "WD200549F00002"},
        {-2, 0xFFFE, 0xFFFF, "WD2005FFFEFFFF"}, {-400, 0xFE70, 0xFFFF, "WD2005FE70FFFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        tap.writes.clear();
        panel->SetPreselection(c.value);
        EXPECT_EQ(tap.Commands(), QStringList{QString::fromLatin1(c.command)});
        EXPECT_EQ(Get("dm 2005"), c.dm2005);
        EXPECT_EQ(Get("dm 2006"), c.dm2006);
        EXPECT_EQ(panel->GetPreselection(), c.value);
        EXPECT_EQ(IconIndex(panel->WriteIcon), -1);
    }
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(HostLinkPanelTest, AFailedPreselectionWriteShowsItsNotice)
{
    auto panel = ConnectedPanel();
    // The PLC refuses the write (an error end code), or does not answer.
    for (const char* fault : {"fault hostlink errorcode 1 15", "fault hostlink noreply 1"}) {
        SCOPED_TRACE(fault);
        dialogs.notices.clear();
        Sim(fault);
        panel->SetPreselection(400);
        EXPECT_EQ(dialogs.notices, QStringList{QStringLiteral("Error en PLC para SetPreselection ")});
        EXPECT_EQ(IconIndex(panel->WriteIcon), -1);
    }
    EXPECT_EQ(panel->FailCount, 0);
}

TEST_F(HostLinkPanelTest, ResetSetsBit15AndKeepsTheOtherBits)
{
    auto panel = ConnectedPanel();
    Sim("cio 1201 0x0007");
    Sim("counter 500");
    panel->ResetCounter();
    EXPECT_EQ(tap.Commands(), (QStringList{"RR12010001", "WR12018007"}));
    // The PLC takes the request: counter cleared, request bit back to 0, the rest kept.
    EXPECT_EQ(Get("counter"), 0);
    EXPECT_EQ(Get("cio 1201"), 0x0007);
    EXPECT_TRUE(dialogs.notices.isEmpty());

    // A request still pending is written again as it is.
    Sim("hold cio 1201 0x8000");
    tap.writes.clear();
    panel->ResetCounter();
    EXPECT_EQ(tap.Commands(), (QStringList{"RR12010001", "WR12018000"}));
    EXPECT_TRUE(dialogs.notices.isEmpty());
}

TEST_F(HostLinkPanelTest, ResetWritesNothingWithoutAWordToChange)
{
    auto panel = ConnectedPanel();
    Sim("cio 1201 0x0007");
    Sim("counter 500");
    struct Case {
        const char* fault;
        int32_t failCountAfter;
    };
    // An error reply carries no word, and no reply at all none either.
    for (const Case c : {Case{"fault hostlink shorterror 1", 1}, Case{"fault hostlink noreply 1", 2}}) {
        SCOPED_TRACE(c.fault);
        dialogs.notices.clear();
        tap.writes.clear();
        Sim(c.fault);
        panel->ResetCounter();
        EXPECT_EQ(dialogs.notices, QStringList{QStringLiteral("Error leyendo serial RR1201")});
        EXPECT_EQ(tap.Commands(), QStringList{"RR12010001"});
        EXPECT_EQ(Get("counter"), 500);
        EXPECT_EQ(panel->FailCount, c.failCountAfter);
    }

    dialogs.notices.clear();
    tap.beforeWrite = [&](int n) {
        if (n == 2)
            Sim("fault hostlink noreply 1");
    };
    tap.writes.clear();
    panel->ResetCounter();
    EXPECT_EQ(dialogs.notices, QStringList{QStringLiteral("Error grabando serial RR1201.15 and ON")});
}

TEST_F(HostLinkPanelTest, NotConnected)
{
    // Never connected: there is no port at all.
    {
        auto panel = Panel();
        EXPECT_EQ(panel->GetCounter(), 0);
        panel->SetPreselection(400);
        EXPECT_TRUE(tap.writes.isEmpty());
        panel->ResetCounter();
        EXPECT_EQ(dialogs.notices, QStringList{QStringLiteral("Error leyendo serial RR1201")});
        panel->RefreshState();
        EXPECT_EQ(panel->FailCount, 2);
    }

    // Disconnected: the port is closed; reads and writes of the value operations send nothing.
    dialogs.notices.clear();
    Sim("preselection 123");
    auto panel = ConnectedPanel();
    panel->Disconnect();
    EXPECT_FALSE(panel->Connected);
    EXPECT_EQ(IconIndex(panel->LinkIcon), -1);
    EXPECT_EQ(IconIndex(panel->GuardIcon), -1);
    EXPECT_EQ(panel->GetCounter(), 0);
    EXPECT_EQ(panel->GetPreselection(), 0);
    panel->SetPreselection(400);
    EXPECT_TRUE(tap.writes.isEmpty());
    EXPECT_EQ(Get("preselection"), 123);
    panel->ResetCounter();
    EXPECT_EQ(dialogs.notices, QStringList{QStringLiteral("Error leyendo serial RR1201")});
    EXPECT_EQ(panel->FailCount, 1);
}

// Exchanges without a good answer, one after the other, lose the link from the fourth on (two
// polls of a silent PLC); three in a row are a glitch. Any good exchange, a successful
// connection or the operator's disconnect takes the loss back. A failed write counts like a
// failed read.
TEST_F(HostLinkPanelTest, FourUnansweredExchangesInARowLoseTheLink)
{
    auto panel = ConnectedPanel();
    const QString lost = QStringLiteral("Estación 1 — SIN COMUNICACIÓN");
    Sim("fault hostlink noreply 3");
    panel->GetCounter();
    panel->SetPreselection(400);
    panel->GetPreselection();
    EXPECT_FALSE(panel->LinkLost());
    EXPECT_EQ(panel->CaptionBar->text(), QStringLiteral("Estación 1"));
    panel->GetCounter();  // answered: the count starts again
    Sim("fault hostlink noreply 4");
    panel->RefreshState();
    panel->GetCounter();
    panel->GetPreselection();
    EXPECT_FALSE(panel->LinkLost());
    panel->GetCounter();
    EXPECT_TRUE(panel->LinkLost());
    EXPECT_EQ(panel->CaptionBar->text(), lost);
    EXPECT_TRUE(panel->Connected);  // the poll reopens it; the operator need not
    EXPECT_FALSE(panel->RetryLostLink()) << "reopened at once, not after its interval";

    panel->GetCounter();
    EXPECT_FALSE(panel->LinkLost());
    EXPECT_EQ(panel->CaptionBar->text(), QStringLiteral("Estación 1"));

    Sim("fault hostlink noreply 4");
    for (int i = 0; i < 4; ++i)
        panel->GetCounter();
    ASSERT_TRUE(panel->LinkLost());
    panel->Disconnect();
    EXPECT_FALSE(panel->LinkLost());
    EXPECT_EQ(panel->CaptionBar->text(), QStringLiteral("Estación 1"));
    EXPECT_FALSE(panel->RetryLostLink());
}

}  // namespace
