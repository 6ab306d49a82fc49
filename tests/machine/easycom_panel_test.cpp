// A vendor-library station (PLC kind 1) and its panel: every call the station makes on the
// library, with its arguments, its buffer and its order, and what the station and the panel make
// of the results. The library stands for the vendor's own (no simulation); behind it the built-in
// machine answers whatever the test does not answer itself.

#include "panel_fixture.h"

#include "console/main_window.h"
#include "run/run.h"

#include <QDomDocument>
#include <QGuiApplication>
#include <QTest>
#include <QToolButton>

#include <array>

namespace {

const QString kStateReads[] = {QStringLiteral("Read_Object_Value(0, 4, 0, own buffer)"),
                               QStringLiteral("Read_Object_Value(0, 0, 1, EasyComBuffer)"),
                               QStringLiteral("Read_Object_Value(0, 1, 0, EasyComBuffer)")};
const QString kCounterRead = QStringLiteral("Read_Object_Value(0, 10, 50, EasyComBuffer)");
const QString kPreselectionRead = QStringLiteral("Read_Object_Value(0, 10, 20, EasyComBuffer)");

Qt::CursorShape CursorShown()
{
    const QCursor* cursor = QGuiApplication::overrideCursor();
    return cursor != nullptr ? cursor->shape() : Qt::ArrowCursor;
}

QStringList StateReads() { return {kStateReads[0], kStateReads[1], kStateReads[2]}; }

class EasyComPanelTest : public PanelTest {
protected:
    EasyComPanelTest() { lib.simulated = false; }

    // A kind-1 station on COM3 at 57,600 bit/s, connected, with its first state read done; the
    // calls so far are forgotten.
    std::unique_ptr<StationPanel> ConnectedPanel()
    {
        StationSettings settings = StationOf(1);
        settings.SetSerial(2, 4);
        auto panel = MakePanel(settings);
        panel->Station()->Connect();
        Advance(0);
        EXPECT_TRUE(panel->Station()->Connected());
        lib.calls.clear();
        return panel;
    }
};

TEST_F(EasyComPanelTest, ConnectOpensThePortShowsTheLinkAndReadsTheStateOnce)
{
    StationSettings settings = StationOf(1);
    settings.SetSerial(2, 4);
    auto panel = MakePanel(settings);
    Station& station = *panel->Station();
    lib.Answer(kStateReads[0], 0, std::vector<uint8_t>(32, 0xA5));  // nothing of the block is used
    lib.Answer(kStateReads[1], 0, {0x00, 0x02});
    lib.Answer(kStateReads[2], 0, {0x01, 0x00});
    lib.during = [&](const QString& call, const void* buffer) {
        if (call.startsWith(QStringLiteral("Open_ComPort"))) {
            // The attempt shows while the library works, under the hourglass.
            EXPECT_EQ(IconIndex(panel->LinkIcon), 0);
            EXPECT_EQ(panel->LinkIcon->Hint(), QStringLiteral("Conectando...."));
            EXPECT_EQ(CursorShown(), Qt::WaitCursor);
            EXPECT_FALSE(station.Connected());
            return;
        }
        EXPECT_EQ(IconIndex(panel->ReadIcon), 3) << call.toStdString();
        if (call == kStateReads[0]) {
            const auto* block = static_cast<const uint8_t*>(buffer);
            for (int i = 0; i < 32; ++i)
                EXPECT_EQ(block[i], 0) << "byte " << i << " of the state block is not cleared";
        }
    };

    station.Connect();
    Advance(0);

    EXPECT_EQ(lib.calls, QStringList{QStringLiteral("Open_ComPort(3, 57600)")} + StateReads());
    EXPECT_TRUE(station.Connected());
    EXPECT_EQ(station.ConnectCode(), 0);
    EXPECT_EQ(station.FailCount(), 0);
    EXPECT_EQ(IconIndex(panel->LinkIcon), 1);
    EXPECT_EQ(panel->LinkIcon->Hint(), QStringLiteral("Conectado COM:3 a 57600"));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    // The first reading shows at once.
    EXPECT_TRUE(station.Flags().guardClosed);
    EXPECT_TRUE(station.Flags().running);
    EXPECT_EQ(IconIndex(panel->GuardIcon), 5);
    EXPECT_EQ(IconIndex(panel->RunIcon), 7);
    EXPECT_EQ(IconIndex(panel->CounterIcon), 10);
    EXPECT_EQ(IconIndex(panel->ReadIcon), -1);
    // The vendor's own library: no simulation banner.
    EXPECT_FALSE(station.OnSimulatedMachine());
    EXPECT_EQ(panel->CaptionBar->text(), QStringLiteral("Estación 1"));
    // Once: the first poll comes a second later.
    Advance(999);
    EXPECT_EQ(lib.calls.size(), 4);
    EXPECT_TRUE(polls.empty());
    Advance(1);
    EXPECT_EQ(polls.size(), 1u);
}

TEST_F(EasyComPanelTest, FailedOpenShowsTheLibraryCodeWithoutErrorText)
{
    StationSettings settings = StationOf(1);
    settings.SetSerial(0, 1);
    auto panel = MakePanel(settings);
    lib.Answer(QStringLiteral("Open_ComPort"), -7);

    panel->Station()->Connect();
    Advance(0);

    EXPECT_EQ(lib.calls, QStringList{QStringLiteral("Open_ComPort(1, 9600)")});
    EXPECT_FALSE(panel->Station()->Connected());
    EXPECT_EQ(panel->Station()->ConnectCode(), -7);
    EXPECT_EQ(panel->Station()->FailCount(), 0);
    EXPECT_EQ(IconIndex(panel->LinkIcon), 2);
    EXPECT_EQ(panel->LinkIcon->Hint(), QStringLiteral("Fallo conexión; código de error = -7 para PLC:1 "));
    EXPECT_EQ(IconIndex(panel->GuardIcon), -1);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    // A station that did not connect is neither polled nor opened again by itself.
    Advance(10 * Station::kPollIntervalMs);
    EXPECT_EQ(lib.calls.size(), 1);
    EXPECT_TRUE(polls.empty());
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(EasyComPanelTest, APortNumberThatDoesNotFitInOneByteIsNotPassedOn)
{
    StationSettings settings = StationOf(1);
    settings.SetSerial(256, 4);  // COM257 would reach the library as COM1
    auto panel = MakePanel(settings);

    panel->Station()->Connect();
    Advance(0);

    EXPECT_TRUE(lib.calls.isEmpty()) << lib.calls.join(u'\n').toStdString();
    EXPECT_FALSE(panel->Station()->Connected());
    EXPECT_EQ(panel->LinkIcon->Hint(), QStringLiteral("Fallo conexión; código de error = -1 para PLC:1 "));
}

TEST_F(EasyComPanelTest, DisconnectClosesThePortEvenWithoutAConnection)
{
    auto panel = MakePanel(StationOf(1));
    panel->Station()->Disconnect();
    EXPECT_EQ(lib.calls, QStringList{QStringLiteral("Close_ComPort()")});
    EXPECT_FALSE(panel->Station()->Connected());

    auto connected = ConnectedPanel();
    connected->Station()->Disconnect();
    Advance(5 * Station::kPollIntervalMs);  // and no poll follows
    EXPECT_EQ(lib.calls, QStringList{QStringLiteral("Close_ComPort()")});
    EXPECT_FALSE(connected->Station()->Connected());
    for (PictureBox* icon :
         {connected->LinkIcon, connected->ReadIcon, connected->WriteIcon, connected->ErrorIcon,
          connected->GuardIcon, connected->RunIcon, connected->CounterIcon})
        EXPECT_FALSE(icon->HasPicture()) << icon->objectName().toStdString();
    EXPECT_EQ(connected->LinkIcon->Hint(), QStringLiteral("Conectado COM:3 a 57600"));
}

// Every poll reads the state, then the counter, then the preselection, each length through the
// shared buffer with the read icon shown.
TEST_F(EasyComPanelTest, PollReadsStateCounterAndPreselectionThroughTheSharedBuffer)
{
    auto panel = ConnectedPanel();
    lib.Answer(kCounterRead, 0, {0x34, 0x12, 0x00, 0x00});
    lib.Answer(kPreselectionRead, 0, {0x9C, 0xFF, 0xFF, 0xFF});
    lib.during = [&](const QString& call, const void*) {
        EXPECT_EQ(IconIndex(panel->ReadIcon), 3) << call.toStdString();
        EXPECT_EQ(IconIndex(panel->WriteIcon), -1) << call.toStdString();
    };

    Advance(Station::kPollIntervalMs);

    EXPECT_EQ(lib.calls, (StateReads() + QStringList{kCounterRead, kPreselectionRead}));
    ASSERT_EQ(polls.size(), 1u);
    EXPECT_EQ(polls[0].number, 1u);
    EXPECT_EQ(polls[0].counter, 0x1234);
    EXPECT_EQ(polls[0].preselection, -100);
    EXPECT_EQ(IconIndex(panel->ReadIcon), -1);

    Advance(Station::kPollIntervalMs);  // and again a poll interval later
    ASSERT_EQ(polls.size(), 2u);
    EXPECT_EQ(polls[1].number, 2u);
}

// A read the library does not do leaves no length, whatever the shared buffer held; the poll ends
// there. Library failures are not failed reads of the PLC's own protocol: FailCount stays 0.
TEST_F(EasyComPanelTest, AFailedReadIsNoLengthNotWhatTheBufferHeld)
{
    const struct {
        QString fails;
        int32_t status;
        std::optional<int32_t> counter, preselection;
        QStringList lengthReads;
    } cases[] = {
        {kCounterRead, 1, std::nullopt, std::nullopt, {kCounterRead}},
        {kPreselectionRead, 2, 1234, std::nullopt, {kCounterRead, kPreselectionRead}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fails.toStdString());
        auto panel = ConnectedPanel();
        machine().SetCounter(1234);
        lib.Answer(c.fails, c.status);
        EasyComBuffer[0] = 0x10;
        EasyComBuffer[1] = 0x27;
        EasyComBuffer[2] = 0;
        EasyComBuffer[3] = 0;
        polls.clear();
        Advance(Station::kPollIntervalMs);
        EXPECT_EQ(lib.calls, StateReads() + c.lengthReads);
        ASSERT_EQ(polls.size(), 1u);
        EXPECT_EQ(polls[0].counter, c.counter);
        EXPECT_EQ(polls[0].preselection, c.preselection);
        EXPECT_EQ(panel->Station()->FailCount(), 0);
        EXPECT_FALSE(panel->ErrorIcon->HasPicture());
        lib.ClearAnswers();
    }
    EXPECT_TRUE(dialogs.messages.isEmpty());
    EXPECT_TRUE(dialogs.notices.isEmpty());
}

// A station that is not connected polls nothing and sends nothing: a write asked of it is told
// as not made.
TEST_F(EasyComPanelTest, NotConnectedPollsNothingAndWritesNothing)
{
    auto panel = MakePanel(StationOf(1));
    Station& station = *panel->Station();
    Advance(5 * Station::kPollIntervalMs);
    const uint64_t preselection = station.WritePreselection(400);
    const uint64_t reset = station.RequestCounterReset();
    EXPECT_EQ(IconIndex(panel->WriteIcon), -1);
    Advance(0);

    EXPECT_TRUE(lib.calls.isEmpty()) << lib.calls.join(u'\n').toStdString();
    EXPECT_TRUE(polls.empty());
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].ticket, preselection);
    EXPECT_EQ(writes[0].kind, WriteKind::Preselection);
    EXPECT_EQ(writes[1].ticket, reset);
    EXPECT_EQ(writes[1].kind, WriteKind::CounterReset);
    for (const WriteDone& write : writes) {
        EXPECT_FALSE(write.made);
        EXPECT_TRUE(write.notice.isEmpty());
    }
    EXPECT_EQ(IconIndex(panel->ReadIcon), -1);
    EXPECT_EQ(IconIndex(panel->WriteIcon), -1);
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

// The preselection goes as a copy of the value, never through the shared buffer, with the write
// icon shown; a status other than 0 is a write the PLC did not take, and says so (and it is
// made again).
TEST_F(EasyComPanelTest, PreselectionIsWrittenFromACopyOfTheValue)
{
    auto panel = ConnectedPanel();
    lib.during = [&](const QString& call, const void*) {
        if (!call.startsWith(QStringLiteral("Write_Object_Value")))
            return;
        EXPECT_EQ(IconIndex(panel->WriteIcon), 4);
        EXPECT_EQ(IconIndex(panel->ReadIcon), -1);
    };
    const struct {
        int32_t value;
        const char* bytes;
        int32_t status;
        const char* notice;
    } cases[] = {
        {400, "90 01 00 00", 0, ""},
        {0, "00 00 00 00", 0, ""},
        {-2, "fe ff ff ff", 0, ""},
        {150000, "f0 49 02 00", -3, "Error en PLC para SetPreselection Write_Object_Value = -3"},
        {1, "01 00 00 00", 12, "Error en PLC para SetPreselection Write_Object_Value = 12"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        lib.ClearAnswers();
        if (c.status != 0)
            lib.Answer(QStringLiteral("Write_Object_Value"), c.status);
        lib.calls.clear();
        writes.clear();
        const uint64_t ticket = panel->Station()->WritePreselection(c.value);
        Advance(0);
        ASSERT_FALSE(lib.calls.isEmpty());
        EXPECT_EQ(lib.calls[0], QStringLiteral("Write_Object_Value(0, 10, 20, 4, own buffer: %1)")
                                    .arg(QString::fromLatin1(c.bytes)));
        // A refused one is made again at the end of the poll right after it, which finds the
        // PLC's preselection other than the console's.
        ASSERT_EQ(writes.size(), c.status == 0 ? 1u : 2u);
        if (c.status != 0) {
            EXPECT_TRUE(writes[1].repeated);
            EXPECT_EQ(writes[1].value, c.value);
        }
        EXPECT_EQ(writes[0].ticket, ticket);
        EXPECT_EQ(writes[0].value, c.value);
        EXPECT_TRUE(writes[0].made);
        EXPECT_EQ(writes[0].taken, c.status == 0);
        EXPECT_EQ(writes[0].notice, QString::fromUtf8(c.notice));
        EXPECT_EQ(IconIndex(panel->WriteIcon), -1);
        if (c.status == 0) {
            EXPECT_EQ(machine().Preselection(), c.value);
        }
    }
    EXPECT_EQ(panel->Station()->FailCount(), 0);
}

// The reset request is one byte of value 1 through the shared buffer, without activity icons.
TEST_F(EasyComPanelTest, CounterResetWritesOneByteOfValueOneThroughTheBuffer)
{
    auto panel = ConnectedPanel();
    lib.during = [&](const QString& call, const void*) {
        if (!call.startsWith(QStringLiteral("Write_Object_Value")))
            return;
        EXPECT_EQ(IconIndex(panel->WriteIcon), -1);
        EXPECT_EQ(IconIndex(panel->ReadIcon), -1);
    };
    const QString reset = QStringLiteral("Write_Object_Value(0, 4, 44, 1, EasyComBuffer: 01)");
    EasyComBuffer[0] = 0x7F;
    machine().SetCounter(1234);
    panel->Station()->RequestCounterReset();
    Advance(0);
    ASSERT_FALSE(lib.calls.isEmpty());
    EXPECT_EQ(lib.calls[0], reset);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].kind, WriteKind::CounterReset);
    EXPECT_TRUE(writes[0].taken);
    EXPECT_TRUE(writes[0].notice.isEmpty());
    EXPECT_EQ(machine().Counter(), 0);

    lib.calls.clear();
    lib.Answer(QStringLiteral("Write_Object_Value"), -5);
    panel->Station()->RequestCounterReset();
    Advance(0);
    ASSERT_FALSE(lib.calls.isEmpty());
    EXPECT_EQ(lib.calls[0], reset);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_FALSE(writes[1].taken);
    EXPECT_EQ(writes[1].notice, QStringLiteral("Error en Write_Object_Value = -5"));
}

// What the operator reads of a write the library refuses: the notice the station gave, shown by
// the window without holding the machine's work.
TEST_F(EasyComPanelTest, TheWindowTellsTheOperatorOfARefusedWrite)
{
    run::Run run(vm.clock);
    console::MainWindow main(run, vm.environment);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    QDomDocument file;
    ASSERT_TRUE(file.setContent(QStringLiteral("<e><s name='Linea 1' Serial='2' Speed='4'/></e>")));
    StationPanel* panel = main.AddStationPanel(file.documentElement().firstChildElement(), 0);
    QTest::mouseClick(panel, Qt::LeftButton, Qt::NoModifier, QPoint(panel->width() - 24, 112));
    Advance(0);
    ASSERT_TRUE(panel->Station()->Connected());

    lib.Answer(QStringLiteral("Write_Object_Value(0, 10, 20"), -3);
    lib.Answer(QStringLiteral("Write_Object_Value(0, 4, 44"), -5);
    QTest::mouseClick(main.btnResetPreselection, Qt::LeftButton);
    QTest::mouseClick(main.btnResetCounter, Qt::LeftButton);
    Advance(0);

    EXPECT_EQ(dialogs.notices,
              (QStringList{QStringLiteral("Error en PLC para SetPreselection Write_Object_Value = -3"),
                           QStringLiteral("Error en Write_Object_Value = -5")}));
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

// The state read: the guard needs status 0; the running value is void only with status 2. The
// 32-byte block's status and content are not looked at.
TEST_F(EasyComPanelTest, StateReadsFollowTheirStatusRules)
{
    struct Case {
        int32_t guardStatus;
        uint16_t guardValue;
        int32_t runStatus;
        uint16_t runValue;
        bool guardAfter;
        bool runningAfter;
    };
    // Flags start as guard open, stopped (the values read at connection).
    const Case cases[] = {
        {0, 0x0200, 0, 0x0001, true, true},
        {0, 0xFDFF, 0, 0xFFFE, false, false},  // only bits 9 and 0 count
        {1, 0x0200, 1, 0x0001, false, true},   // status 1: running still taken
        {0, 0x0200, 2, 0x0001, true, false},   // status 2: running left as it was
        {-1, 0x0200, 3, 0x0001, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.guardStatus << "/" << c.runStatus);
        lib.ClearAnswers();
        lib.Answer(kStateReads[1], 0, {0x00, 0x00});
        lib.Answer(kStateReads[2], 0, {0x00, 0x00});
        auto panel = ConnectedPanel();
        ASSERT_FALSE(panel->Station()->Flags().guardClosed);
        ASSERT_FALSE(panel->Station()->Flags().running);
        lib.ClearAnswers();
        lib.Answer(kStateReads[0], 7);
        lib.Answer(kStateReads[1], c.guardStatus, {uint8_t(c.guardValue & 0xFF), uint8_t(c.guardValue >> 8)});
        lib.Answer(kStateReads[2], c.runStatus, {uint8_t(c.runValue & 0xFF), uint8_t(c.runValue >> 8)});
        Advance(Station::kPollIntervalMs);
        ASSERT_GE(lib.calls.size(), 3);
        EXPECT_EQ(lib.calls.mid(0, 3), StateReads());
        EXPECT_EQ(panel->Station()->Flags().guardClosed, c.guardAfter);
        EXPECT_EQ(panel->Station()->Flags().running, c.runningAfter);
        EXPECT_EQ(IconIndex(panel->GuardIcon), c.guardAfter ? 5 : 6);
        EXPECT_EQ(IconIndex(panel->RunIcon), c.runningAfter ? 7 : 8);
        EXPECT_EQ(IconIndex(panel->ReadIcon), -1);
        EXPECT_EQ(panel->Station()->FailCount(), 0);
    }
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

// A station of a kind the console does not know never connects and never calls the library.
TEST_F(EasyComPanelTest, OtherKindsNeverCallTheLibrary)
{
    for (int32_t kind : {0, 2, 5, 7}) {
        SCOPED_TRACE(kind);
        StationSettings settings = StationOf(kind);
        settings.SetSerial(0, 4);
        auto panel = MakePanel(settings);
        Station& station = *panel->Station();
        station.Connect();
        Advance(0);
        EXPECT_FALSE(station.Connected());
        EXPECT_EQ(IconIndex(panel->LinkIcon), 2);
        EXPECT_EQ(panel->LinkIcon->Hint(), QStringLiteral("Fallo conexión; código de error = -1 para PLC:") +
                                               QString::number(kind) + QLatin1Char(' '));
        writes.clear();
        station.WritePreselection(5);
        station.RequestCounterReset();
        Advance(5 * Station::kPollIntervalMs);
        station.Disconnect();
        EXPECT_FALSE(station.Connected());
        ASSERT_EQ(writes.size(), 2u);
        EXPECT_FALSE(writes[0].made);
        EXPECT_FALSE(writes[1].made);
        EXPECT_TRUE(polls.empty());
    }
    EXPECT_TRUE(lib.calls.isEmpty()) << lib.calls.join(u'\n').toStdString();
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

}  // namespace
