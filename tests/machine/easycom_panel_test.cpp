// A vendor-library station against a recording library: every call, its arguments and what the
// panel makes of the results.

#include "panel_fixture.h"

#include "link/easycom.h"

#include <QGuiApplication>
#include <cstring>
#include <gmock/gmock.h>
#include <stdexcept>

using namespace plc;

using ::testing::_;
using ::testing::InSequence;
using ::testing::Invoke;
using ::testing::NotNull;
using ::testing::Return;
using ::testing::StrictMock;

namespace {

class MockEasyCom : public EasyCom {
public:
    MockEasyCom() { SetEasyCom(this); }
    ~MockEasyCom() override { SetEasyCom(nullptr); }

    MOCK_METHOD(int32_t, Open_ComPort, (uint8_t port, int32_t baudRate), (override));
    MOCK_METHOD(int32_t, Close_ComPort, (), (override));
    MOCK_METHOD(int32_t, Read_Object_Value, (int32_t zero, int32_t objectCode, int32_t index, void* buffer),
                (override));
    MOCK_METHOD(int32_t, Write_Object_Value,
                (int32_t zero, int32_t objectCode, int32_t index, int32_t length, void* data), (override));
    MOCK_METHOD(bool, IsSimulated, (), (const, override));
};

void* Buffer() { return static_cast<void*>(EasyComBuffer); }

// A read that leaves `bytes` in the buffer and returns `status`.
auto Fills(std::vector<uint8_t> bytes, int32_t status = 0)
{
    return Invoke([bytes, status](int32_t, int32_t, int32_t, void* buffer) {
        std::memcpy(buffer, bytes.data(), bytes.size());
        return status;
    });
}

class EasyComPanelTest : public PanelTest {
protected:
    // A kind-1 panel connected through the mock, with its first state read done.
    std::unique_ptr<TEasyConnection> ConnectedPanel()
    {
        auto panel = MakePanel(1);
        panel->SetSerial(2, 4);
        EXPECT_CALL(lib, Open_ComPort(3, 57600)).WillOnce(Return(0));
        EXPECT_CALL(lib, IsSimulated()).WillRepeatedly(Return(false));
        EXPECT_CALL(lib, Read_Object_Value(0, _, _, _)).Times(3).WillRepeatedly(Return(0));
        panel->Connect();
        EXPECT_TRUE(panel->Connected);
        ::testing::Mock::VerifyAndClearExpectations(&lib);
        return panel;
    }

    StrictMock<MockEasyCom> lib;
};

TEST_F(EasyComPanelTest, ConnectOpensThePortShowsTheLinkAndReadsTheStateOnce)
{
    auto panel = MakePanel(1);
    panel->SetSerial(2, 4);
    panel->FailCount = 4;
    uint8_t* block = nullptr;
    {
        InSequence order;
        EXPECT_CALL(lib, Open_ComPort(3, 57600)).WillOnce(Invoke([&](uint8_t, int32_t) {
            // The attempt shows while the library works, under the hourglass.
            EXPECT_EQ(IconIndex(panel->LinkIcon), 0);
            EXPECT_EQ(panel->LinkIcon->Hint(), QStringLiteral("Conectando...."));
            const QCursor* cursor = QGuiApplication::overrideCursor();
            EXPECT_EQ(cursor != nullptr ? cursor->shape() : Qt::ArrowCursor, Qt::WaitCursor);
            EXPECT_FALSE(panel->Connected);
            return 0;
        }));
        EXPECT_CALL(lib, Read_Object_Value(0, 4, 0, NotNull()))
            .WillOnce(Invoke([&](int32_t, int32_t, int32_t, void* buffer) {
                EXPECT_NE(buffer, Buffer());
                block = static_cast<uint8_t*>(buffer);
                for (int i = 0; i < 32; ++i)
                    EXPECT_EQ(block[i], 0) << "byte " << i << " of the state block is not cleared";
                std::memset(buffer, 0xA5, 32);
                return 0;
            }));
        EXPECT_CALL(lib, Read_Object_Value(0, 0, 1, Buffer())).WillOnce(Fills({0x00, 0x02}));
        EXPECT_CALL(lib, Read_Object_Value(0, 1, 0, Buffer())).WillOnce(Fills({0x01, 0x00}));
    }
    EXPECT_CALL(lib, IsSimulated()).WillRepeatedly(Return(false));

    panel->Connect();

    EXPECT_TRUE(panel->Connected);
    EXPECT_EQ(panel->ConnectCode, 0);
    EXPECT_EQ(panel->FailCount, 0);
    EXPECT_EQ(IconIndex(panel->LinkIcon), 1);
    EXPECT_EQ(panel->LinkIcon->Hint(), QStringLiteral("Conectado COM:3 a 57600"));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    // The first reading shows at once.
    EXPECT_TRUE(panel->GuardClosed);
    EXPECT_TRUE(panel->Running);
    EXPECT_EQ(IconIndex(panel->GuardIcon), 5);
    EXPECT_EQ(IconIndex(panel->RunIcon), 7);
    EXPECT_EQ(IconIndex(panel->CounterIcon), 10);
    EXPECT_EQ(IconIndex(panel->ReadIcon), -1);
    // The vendor's own library: no simulation banner.
    EXPECT_FALSE(panel->OnSimulatedMachine());
    EXPECT_EQ(panel->CaptionBar->text(), QStringLiteral("Estación 1"));
}

TEST_F(EasyComPanelTest, FailedOpenShowsTheLibraryCodeWithoutErrorText)
{
    auto panel = MakePanel(1);
    panel->SetSerial(0, 1);
    panel->FailCount = 3;
    EXPECT_CALL(lib, Open_ComPort(1, 9600)).WillOnce(Return(-7));
    EXPECT_CALL(lib, IsSimulated()).WillRepeatedly(Return(false));

    panel->Connect();

    EXPECT_FALSE(panel->Connected);
    EXPECT_EQ(panel->ConnectCode, -7);
    EXPECT_EQ(panel->FailCount, 0);
    EXPECT_EQ(IconIndex(panel->LinkIcon), 2);
    EXPECT_EQ(panel->LinkIcon->Hint(), QStringLiteral("Fallo conexión; código de error = -7 para PLC:1 "));
    EXPECT_EQ(IconIndex(panel->GuardIcon), -1);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(EasyComPanelTest, AnExceptionInsideConnectEndsInTheHintAndRestoresTheCursor)
{
    auto panel = MakePanel(1);
    panel->SetSerial(0, 4);
    panel->FailCount = 2;
    EXPECT_CALL(lib, Open_ComPort(1, 57600)).WillOnce(Invoke([](uint8_t, int32_t) -> int32_t {
        throw std::runtime_error("puerto ocupado");
    }));
    EXPECT_CALL(lib, IsSimulated()).WillRepeatedly(Return(false));

    panel->Connect();

    EXPECT_FALSE(panel->Connected);
    EXPECT_EQ(panel->ConnectCode, -1);
    EXPECT_EQ(panel->FailCount, 2);  // only an attempt without an exception clears it
    EXPECT_EQ(panel->LinkIcon->Hint(),
              QStringLiteral(
                  "Fallo conexión; código de error = -1 para PLC:1 Error de comunicación: puerto ocupado"));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(EasyComPanelTest, APortNumberThatDoesNotFitInOneByteIsNotPassedOn)
{
    auto panel = MakePanel(1);
    panel->SetSerial(256, 4);  // COM257 would reach the library as COM1

    panel->Connect();  // a StrictMock: any library call fails the test

    EXPECT_FALSE(panel->Connected);
    EXPECT_EQ(panel->LinkIcon->Hint(), QStringLiteral("Fallo conexión; código de error = -1 para PLC:1 "));
}

TEST_F(EasyComPanelTest, DisconnectClosesThePortEvenWithoutAConnection)
{
    auto panel = MakePanel(1);
    EXPECT_CALL(lib, Close_ComPort()).WillOnce(Return(0));
    panel->Disconnect();
    EXPECT_FALSE(panel->Connected);

    auto connected = ConnectedPanel();
    EXPECT_CALL(lib, Close_ComPort()).WillOnce(Return(0));
    connected->Disconnect();
    EXPECT_FALSE(connected->Connected);
    for (PictureBox* icon :
         {connected->LinkIcon, connected->ReadIcon, connected->WriteIcon, connected->ErrorIcon,
          connected->GuardIcon, connected->RunIcon, connected->CounterIcon})
        EXPECT_FALSE(icon->HasPicture());
    EXPECT_EQ(connected->LinkIcon->Hint(), QStringLiteral("Conectado COM:3 a 57600"));
}

TEST_F(EasyComPanelTest, CounterAndPreselectionReadThroughTheSharedBuffer)
{
    auto panel = ConnectedPanel();
    {
        InSequence order;
        EXPECT_CALL(lib, Read_Object_Value(0, 10, 50, Buffer()))
            .WillOnce(Invoke([&](int32_t, int32_t, int32_t, void* buffer) {
                EXPECT_EQ(IconIndex(panel->ReadIcon), 3);
                EXPECT_EQ(IconIndex(panel->WriteIcon), -1);
                const uint8_t bytes[4] = {0x34, 0x12, 0x00, 0x00};
                std::memcpy(buffer, bytes, 4);
                return 0;
            }));
        EXPECT_CALL(lib, Read_Object_Value(0, 10, 20, Buffer())).WillOnce(Fills({0x9C, 0xFF, 0xFF, 0xFF}));
    }
    EXPECT_EQ(panel->GetCounter(), 0x1234);
    EXPECT_EQ(IconIndex(panel->ReadIcon), -1);
    EXPECT_EQ(panel->GetPreselection(), -100);
    EXPECT_EQ(IconIndex(panel->ReadIcon), -1);
}

TEST_F(EasyComPanelTest, AFailedReadGivesZeroNotWhatTheBufferHeld)
{
    auto panel = ConnectedPanel();
    EasyComBuffer[0] = 0x10;
    EasyComBuffer[1] = 0x27;
    EasyComBuffer[2] = 0;
    EasyComBuffer[3] = 0;
    EXPECT_CALL(lib, Read_Object_Value(0, 10, 50, Buffer())).WillOnce(Return(1));
    EXPECT_CALL(lib, Read_Object_Value(0, 10, 20, Buffer())).WillOnce(Return(2));
    EXPECT_EQ(panel->GetCounter(), 0);
    EXPECT_EQ(panel->GetPreselection(), 0);
    EXPECT_EQ(panel->FailCount, 0);  // library failures are not counted
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(EasyComPanelTest, NotConnectedReadsZeroAndWritesNothing)
{
    auto panel = MakePanel(1);
    EXPECT_EQ(panel->GetCounter(), 0);
    EXPECT_EQ(panel->GetPreselection(), 0);
    panel->SetPreselection(400);
    EXPECT_EQ(IconIndex(panel->ReadIcon), -1);
    EXPECT_EQ(IconIndex(panel->WriteIcon), -1);
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

TEST_F(EasyComPanelTest, SetPreselectionWritesACopyOfTheValue)
{
    auto panel = ConnectedPanel();
    struct Case {
        int32_t value;
        std::array<uint8_t, 4> bytes;
        int32_t status;
        QString message;
    };
    const Case cases[] = {
        {400, {0x90, 0x01, 0x00, 0x00}, 0, QString()},
        {0, {0x00, 0x00, 0x00, 0x00}, 0, QString()},
        {-2, {0xFE, 0xFF, 0xFF, 0xFF}, 0, QString()},
        {150000,
         {0xF0, 0x49, 0x02, 0x00},
         -3,
         QStringLiteral("Error en PLC para SetPreselection Write_Object_Value = -3")},
        {1,
         {0x01, 0x00, 0x00, 0x00},
         12,
         QStringLiteral("Error en PLC para SetPreselection Write_Object_Value = 12")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        dialogs.notices.clear();
        EXPECT_CALL(lib, Write_Object_Value(0, 10, 20, 4, NotNull()))
            .WillOnce(Invoke([&](int32_t, int32_t, int32_t, int32_t, void* data) {
                EXPECT_NE(data, Buffer());
                std::array<uint8_t, 4> sent{};
                std::memcpy(sent.data(), data, 4);
                EXPECT_EQ(sent, c.bytes);
                EXPECT_EQ(IconIndex(panel->WriteIcon), 4);
                EXPECT_EQ(IconIndex(panel->ReadIcon), -1);
                return c.status;
            }));
        panel->SetPreselection(c.value);
        EXPECT_EQ(IconIndex(panel->WriteIcon), -1);
        if (c.message.isEmpty())
            EXPECT_TRUE(dialogs.notices.isEmpty());
        else
            EXPECT_EQ(dialogs.notices, QStringList{c.message});
        ::testing::Mock::VerifyAndClearExpectations(&lib);
    }
}

TEST_F(EasyComPanelTest, ResetCounterWritesOneByteOfValueOneThroughTheBuffer)
{
    // Not connected: the reset goes out all the same.
    auto panel = MakePanel(1);
    EasyComBuffer[0] = 0x7F;
    EXPECT_CALL(lib, Write_Object_Value(0, 4, 44, 1, Buffer()))
        .WillOnce(Invoke([](int32_t, int32_t, int32_t, int32_t, void* data) {
            EXPECT_EQ(static_cast<uint8_t*>(data)[0], 1);
            return 0;
        }))
        .WillOnce(Return(-5));
    panel->ResetCounter();
    EXPECT_TRUE(dialogs.notices.isEmpty());
    panel->ResetCounter();
    EXPECT_EQ(dialogs.notices, QStringList{QStringLiteral("Error en Write_Object_Value = -5")});
    EXPECT_EQ(IconIndex(panel->WriteIcon), -1);
}

// RefreshState: the guard needs status 0; the running value is void only with status 2.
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
    // Flags start as guard open, stopped (the values at connection below).
    const Case cases[] = {
        {0, 0x0200, 0, 0x0001, true, true},
        {0, 0xFDFF, 0, 0xFFFE, false, false},  // only bits 9 and 0 count
        {1, 0x0200, 1, 0x0001, false, true},   // status 1: running still taken
        {0, 0x0200, 2, 0x0001, true, false},   // status 2: running left as it was
        {-1, 0x0200, 3, 0x0001, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.guardStatus << "/" << c.runStatus);
        auto panel = ConnectedPanel();
        panel->GuardClosed = false;
        panel->Running = false;
        InSequence order;
        EXPECT_CALL(lib, Read_Object_Value(0, 4, 0, NotNull())).WillOnce(Return(7));
        EXPECT_CALL(lib, Read_Object_Value(0, 0, 1, Buffer()))
            .WillOnce(Fills({uint8_t(c.guardValue & 0xFF), uint8_t(c.guardValue >> 8)}, c.guardStatus));
        EXPECT_CALL(lib, Read_Object_Value(0, 1, 0, Buffer()))
            .WillOnce(Fills({uint8_t(c.runValue & 0xFF), uint8_t(c.runValue >> 8)}, c.runStatus));
        panel->RefreshState();
        EXPECT_EQ(panel->GuardClosed, c.guardAfter);
        EXPECT_EQ(panel->Running, c.runningAfter);
        EXPECT_EQ(IconIndex(panel->GuardIcon), c.guardAfter ? 5 : 6);
        EXPECT_EQ(IconIndex(panel->RunIcon), c.runningAfter ? 7 : 8);
        EXPECT_EQ(IconIndex(panel->ReadIcon), -1);
        EXPECT_TRUE(dialogs.messages.isEmpty());
        ::testing::Mock::VerifyAndClearExpectations(&lib);
    }
}

TEST_F(EasyComPanelTest, OtherKindsNeverCallTheLibrary)
{
    for (int32_t kind : {0, 2, 5, 7}) {
        SCOPED_TRACE(kind);
        auto panel = MakePanel(kind);
        panel->SetSerial(0, 4);
        panel->Connect();
        EXPECT_FALSE(panel->Connected);
        EXPECT_EQ(IconIndex(panel->LinkIcon), 2);
        EXPECT_EQ(panel->LinkIcon->Hint(), QStringLiteral("Fallo conexión; código de error = -1 para PLC:") +
                                               QString::number(kind) + QLatin1Char(' '));
        panel->Connected = true;  // even so, nothing is exchanged
        EXPECT_EQ(panel->GetCounter(), 0);
        EXPECT_EQ(panel->GetPreselection(), 0);
        panel->SetPreselection(5);
        panel->ResetCounter();
        panel->RefreshState();
        panel->Connected = false;
        panel->Disconnect();
        EXPECT_FALSE(panel->Connected);
    }
    EXPECT_TRUE(dialogs.messages.isEmpty());
}

}  // namespace
