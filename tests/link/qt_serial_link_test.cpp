// The Qt serial port on a real pseudo-terminal, the test playing the device on the master side.

#include "link/errors.h"
#include "link/qt_serial_link.h"
#include "pty_peer.h"
#include "support/temp_settings.h"

#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <termios.h>
#include <unistd.h>

using namespace plc;

namespace {

class QtSerialLinkOnPty : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteSetting("ports", "COM4", peer.SlaveName());
        link->Open("COM4");
        ASSERT_TRUE(link->IsOpen());
    }

    TempSettings settings;
    PtyPeer peer;
    std::unique_ptr<SerialLink> link = CreateQtSerialLink();
};

TEST_F(QtSerialLinkOnPty, AppliesTheHostLinkLineSettings)
{
    termios t{};
    // On the master side the terminal attributes are those of the slave the link opened.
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

TEST_F(QtSerialLinkOnPty, WritesEveryByteIncludingNul)
{
    const QByteArray frame("@00RR1205000147*\r\0", 18);
    link->Write(frame);
    EXPECT_EQ(peer.Received(), frame);
}

// Output held by an XOFF resumes only on XON, not on any other character; a write that cannot
// leave within its time-out fails, drops its bytes and resumes output for the next one.
TEST_F(QtSerialLinkOnPty, OnlyXonResumesOutputAndAStalledWriteResumesIt)
{
    ASSERT_TRUE(peer.Send("\x13x"));  // XOFF, then a character that is no XON
    EXPECT_EQ(link->Read(1), QByteArray("x"));
    EXPECT_THROW(link->Write("ab"), EPortError);
    EXPECT_EQ(peer.Received(), QByteArray());
    link->Write("cd");
    EXPECT_EQ(peer.Received(), QByteArray("cd"));

    ASSERT_TRUE(peer.Send("\x13"));
    ASSERT_TRUE(peer.Send("\x11"));  // XOFF, then XON: output goes on
    link->Write("ef");
    EXPECT_EQ(peer.Received(), QByteArray("ef"));
}

TEST_F(QtSerialLinkOnPty, DiscardUntilQuietDropsInputUntilTheLineFallsQuiet)
{
    std::thread device([&] {
        for (int i = 0; i < 4; ++i) {
            peer.Send("late");
            QThread::msleep(20);
        }
    });
    // Quiet for 300 ms: the four pieces, 20 ms apart, are all dropped.
    EXPECT_EQ(link->DiscardUntilQuiet(300, 0, 3000), 16);
    device.join();
    // Known quiet for long enough and nothing waiting: returns at once, dropping nothing.
    EXPECT_EQ(link->DiscardUntilQuiet(100, 500, 2000), 0);
    // Input already waiting counts as just arrived, however long the line was thought quiet.
    ASSERT_TRUE(peer.Send("stale"));
    EXPECT_EQ(link->DiscardUntilQuiet(100, 500, 2000), 5);
    // A line that never falls quiet is given up on at the cap.
    std::atomic<bool> babbling{true};
    std::thread noise([&] {
        while (babbling) {
            peer.Send("~");
            QThread::msleep(10);
        }
    });
    EXPECT_GT(link->DiscardUntilQuiet(100, 0, 300), 0);
    babbling = false;
    noise.join();
}

TEST_F(QtSerialLinkOnPty, ReadUntilStopsAtTheTerminator)
{
    ASSERT_TRUE(peer.Send("@00RR00ABCD44*\r"));
    EXPECT_EQ(link->ReadUntil(16, "*\r"), QByteArray("@00RR00ABCD44*\r"));
    ASSERT_TRUE(peer.Send("@00RR00"));
    EXPECT_EQ(link->ReadUntil(16, "*\r"), QByteArray("@00RR00"));  // no terminator: the time-out
}

TEST_F(QtSerialLinkOnPty, ReadReturnsWhatArrivedAndKeepsTheRest)
{
    ASSERT_TRUE(peer.Send("@00RR00ABCD44*\rXY"));
    EXPECT_EQ(link->Read(16), QByteArray("@00RR00ABCD44*\rX"));
    EXPECT_EQ(link->Read(5), QByteArray("Y"));  // the spare character stayed buffered
    EXPECT_EQ(link->Read(3), QByteArray());     // nothing: empty after the time-out
    ASSERT_TRUE(peer.Send("12345"));
    EXPECT_EQ(link->Read(2), QByteArray("12"));
    EXPECT_EQ(link->Read(2), QByteArray("34"));
}

TEST_F(QtSerialLinkOnPty, ClearBuffersDropsPendingInput)
{
    ASSERT_TRUE(peer.Send("@00RR00ABCD44*\r"));
    EXPECT_EQ(link->Read(3), QByteArray("@00"));  // the rest now sits in the port's own buffer
    ASSERT_TRUE(peer.Send("late"));
    ::usleep(100000);
    link->ClearBuffers();
    EXPECT_EQ(link->Read(4), QByteArray());
    ASSERT_TRUE(peer.Send("next"));
    EXPECT_EQ(link->Read(4), QByteArray("next"));
}

TEST_F(QtSerialLinkOnPty, ReopenWorksOnTheSameObject)
{
    link->Open("COM4");
    ASSERT_TRUE(peer.Send("ok"));
    EXPECT_EQ(link->Read(2), QByteArray("ok"));
    link->Close();
    EXPECT_FALSE(link->IsOpen());
}

TEST_F(QtSerialLinkOnPty, ClosedPortRaisesPortErrors)
{
    link->Close();
    EXPECT_THROW(link->Write("x"), EPortError);
    EXPECT_THROW(link->Read(1), EPortError);
    EXPECT_THROW(link->ClearBuffers(), EPortError);
}

TEST(QtSerialLink, OpenFailureNamesThePort)
{
    TempSettings settings;
    WriteSetting("ports", "COM9", "/nonexistent/serial-device");
    auto link = CreateQtSerialLink();
    try {
        link->Open("COM9");
        FAIL() << "opened a device that does not exist";
    } catch (const EPortError& e) {
        EXPECT_TRUE(ErrorText(e).contains("COM9")) << e.what();
        EXPECT_TRUE(ErrorText(e).contains("/nonexistent/serial-device")) << e.what();
    }
    EXPECT_FALSE(link->IsOpen());
}

TEST(QtSerialLink, PeerGoneIsAReadError)
{
    TempSettings settings;
    auto peer = std::make_unique<PtyPeer>();
    WriteSetting("ports", "COM5", peer->SlaveName());
    auto link = CreateQtSerialLink();
    link->Open("COM5");
    peer.reset();  // the device side hangs up
    EXPECT_THROW(link->Read(4), EPortError);
}

}  // namespace
