// The Qt serial port on a real pseudo-terminal, the test playing the device on the master side.
// Real time: input and written output come through the port's signals, so the test runs the
// event loop while it waits for them.

#include "link/errors.h"
#include "link/qt_serial_port.h"
#include "pty_peer.h"
#include "support/temp_settings.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <termios.h>
#include <unistd.h>

using namespace plc;

namespace {

class QtSerialPortOnPty : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteSetting("ports", "COM4", peer.SlaveName());
        port->onReadyRead = [this] { ++readyReads; };
        port->onBytesWritten = [this] { ++bytesWritten; };
        port->onError = [this](const QString& error) { errors.append(error); };
        port->Open("COM4");
        ASSERT_TRUE(port->IsOpen());
    }

    // Waits for at least count bytes of input and takes up to maxBytes of it.
    QByteArray Input(qsizetype count, qint64 maxBytes)
    {
        WaitUntil([&] { return port->BytesAvailable() >= count; }, 2000);
        return port->ReadAvailable(maxBytes);
    }
    bool OutputLeft(int waitMs = 2000)
    {
        return WaitUntil([&] { return port->BytesToWrite() == 0; }, waitMs);
    }

    TempSettings settings;
    PtyPeer peer;
    std::unique_ptr<SerialPort> port = CreateQtSerialPort();
    int readyReads = 0;
    int bytesWritten = 0;
    QStringList errors;
};

TEST_F(QtSerialPortOnPty, AppliesTheHostLinkLineSettings)
{
    termios t{};
    // On the master side the terminal attributes are those of the slave the port opened.
    ASSERT_EQ(::tcgetattr(peer.Master(), &t), 0);
    // The pseudo-terminal driver forces 8 data bits without parity whatever is asked, so only
    // the stop bits, the flow control and the speed can be seen here.
    EXPECT_TRUE(t.c_cflag & CSTOPB);
    EXPECT_FALSE(t.c_cflag & CRTSCTS);
    EXPECT_TRUE(t.c_iflag & IXON);
    EXPECT_TRUE(t.c_iflag & IXOFF);
    EXPECT_FALSE(t.c_iflag & IXANY);  // only XON resumes output
    EXPECT_EQ(::cfgetospeed(&t), speed_t(B57600));
    EXPECT_EQ(::cfgetispeed(&t), speed_t(B57600));
}

TEST_F(QtSerialPortOnPty, WritesEveryByteIncludingNulAndTellsWhenTheyLeft)
{
    const QByteArray frame("@00RR1205000147*\r\0", 18);
    port->Write(frame);
    EXPECT_EQ(bytesWritten, 0);  // told later, never from inside the call
    ASSERT_TRUE(WaitUntil([&] { return bytesWritten > 0; }, 2000));
    EXPECT_EQ(port->BytesToWrite(), 0);
    EXPECT_EQ(peer.Received(), frame);
}

// Output held by an XOFF resumes only on XON, not on any other character; output that cannot
// leave is dropped by DropOutput, which resumes output for the next write.
TEST_F(QtSerialPortOnPty, OnlyXonResumesOutputAndDropOutputResumesIt)
{
    ASSERT_TRUE(peer.Send("\x13x"));           // XOFF, then a character that is no XON
    EXPECT_EQ(Input(1, 16), QByteArray("x"));  // the XOFF itself never reaches the reader
    port->Write("ab");
    EXPECT_FALSE(OutputLeft(300));
    EXPECT_EQ(port->BytesToWrite(), 2);
    EXPECT_EQ(peer.Received(), QByteArray());
    port->DropOutput();
    EXPECT_EQ(port->BytesToWrite(), 0);
    port->Write("cd");
    ASSERT_TRUE(OutputLeft());
    EXPECT_EQ(peer.Received(), QByteArray("cd"));

    ASSERT_TRUE(peer.Send("\x13"));
    ASSERT_TRUE(peer.Send("\x11"));  // XOFF, then XON: output goes on
    port->Write("ef");
    ASSERT_TRUE(OutputLeft());
    EXPECT_EQ(peer.Received(), QByteArray("ef"));
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(QtSerialPortOnPty, InputIsToldAndTakenInPieces)
{
    ASSERT_TRUE(peer.Send("@00RR00ABCD44*\rXY"));
    ASSERT_TRUE(WaitUntil([&] { return port->BytesAvailable() == 17; }, 2000));
    EXPECT_GE(readyReads, 1);
    EXPECT_EQ(port->ReadAvailable(16), QByteArray("@00RR00ABCD44*\rX"));
    EXPECT_EQ(port->ReadAvailable(5), QByteArray("Y"));  // the spare character stayed
    EXPECT_EQ(port->ReadAvailable(3), QByteArray());
}

TEST_F(QtSerialPortOnPty, ClearBuffersDropsPendingInput)
{
    ASSERT_TRUE(peer.Send("@00RR00ABCD44*\r"));
    EXPECT_EQ(Input(15, 3), QByteArray("@00"));  // the rest sits in the port's own buffer
    ASSERT_TRUE(peer.Send("late"));
    ASSERT_TRUE(peer.WaitForLinkInput(4));  // and this in the driver's
    port->ClearBuffers();
    EXPECT_EQ(port->BytesAvailable(), 0);
    ASSERT_TRUE(peer.Send("next"));
    EXPECT_EQ(Input(4, 16), QByteArray("next"));
}

TEST_F(QtSerialPortOnPty, ReopenWorksOnTheSameObject)
{
    port->Open("COM4");
    ASSERT_TRUE(peer.Send("ok"));
    EXPECT_EQ(Input(2, 2), QByteArray("ok"));
    port->Close();
    EXPECT_FALSE(port->IsOpen());
}

TEST_F(QtSerialPortOnPty, ClosedPortRaisesPortErrors)
{
    port->Close();
    EXPECT_THROW(port->Write("x"), EPortError);
    EXPECT_THROW(port->ClearBuffers(), EPortError);
    EXPECT_EQ(port->ReadAvailable(1), QByteArray());
    EXPECT_EQ(port->BytesToWrite(), 0);
}

// The port and the device as the settings give it (a device that is not a serial port, such as
// /dev/null, too).
TEST(QtSerialPort, OpenFailureNamesThePort)
{
    TempSettings settings;
    for (const QString& device : {QStringLiteral("/nonexistent/serial-device"), QStringLiteral("/dev/null")}) {
        SCOPED_TRACE(device.toStdString());
        WriteSetting("ports", "COM9", device);
        auto port = CreateQtSerialPort();
        try {
            port->Open("COM9");
            FAIL() << "opened a device that is no serial port";
        } catch (const EPortError& e) {
            EXPECT_TRUE(ErrorText(e).startsWith(QStringLiteral("COM9 (%1): ").arg(device))) << e.what();
        }
        EXPECT_FALSE(port->IsOpen());
    }
}

TEST(QtSerialPort, DeviceGoneIsToldAsAPortError)
{
    TempSettings settings;
    auto peer = std::make_unique<PtyPeer>();
    WriteSetting("ports", "COM5", peer->SlaveName());
    auto port = CreateQtSerialPort();
    QStringList errors;
    port->onError = [&](const QString& error) { errors.append(error); };
    port->Open("COM5");
    peer.reset();  // the device side hangs up
    ASSERT_TRUE(WaitUntil([&] { return !errors.isEmpty(); }, 2000));
    EXPECT_TRUE(errors.first().startsWith("COM5 (")) << errors.first().toStdString();
}

}  // namespace
