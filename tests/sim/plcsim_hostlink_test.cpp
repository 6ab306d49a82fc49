// plcsim over a pseudo-terminal, spoken to with plain reads and writes.

#include "pty_client.h"
#include "support/plcsim_handle.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

PlcSimHandle::Options StillMachine()
{
    PlcSimHandle::Options options;
    options.extraArgs = {QStringLiteral("--speed"), QStringLiteral("0")};
    return options;
}

std::string Exchange(PtyClient& line, const std::string& body)
{
    line.Send(ConsoleFrame(body));
    return line.ReadReply();
}

}  // namespace

TEST(PlcSimHostLink, ConsoleExchangesGetExactReplies)
{
    PlcSimHandle sim(StillMachine());
    PtyClient line(sim.PtyPath());
    sim.Command(QStringLiteral("counter 4660"));
    sim.Command(QStringLiteral("cio 1201 0x0007"));

    EXPECT_EQ(Exchange(line, "TS1234"), "@00TS123443*\r");
    EXPECT_EQ(sim.Get(QStringLiteral("mode")), 3);
    // Writes are refused in RUN mode, as on the real PLC.
    EXPECT_EQ(Exchange(line, "WD200501900000"), PlcReply("WD01"));
    EXPECT_EQ(sim.Get(QStringLiteral("preselection")), 0);
    EXPECT_EQ(Exchange(line, "SC02"), "@00SC0050*\r");
    EXPECT_EQ(sim.Get(QStringLiteral("mode")), 2);

    EXPECT_EQ(Exchange(line, "RD20000002"), PlcReply("RD0012340000"));
    EXPECT_EQ(Exchange(line, "WD200501900000"), PlcReply("WD00"));
    EXPECT_EQ(sim.Get(QStringLiteral("preselection")), 400);
    EXPECT_EQ(Exchange(line, "RD20050002"), PlcReply("RD0001900000"));
    EXPECT_EQ(Exchange(line, "RR12050001"), PlcReply("RR000400"));
    sim.Command(QStringLiteral("stop"));
    EXPECT_EQ(Exchange(line, "RR12050001"), PlcReply("RR000408"));

    // Counter reset the console's way: read IR 1201, set bit 15, write it back.
    EXPECT_EQ(Exchange(line, "RR12010001"), PlcReply("RR000007"));
    EXPECT_EQ(Exchange(line, "WR12018007"), PlcReply("WR00"));
    EXPECT_EQ(sim.Get(QStringLiteral("counter")), 0);
    EXPECT_EQ(sim.Get(QStringLiteral("cio 1201")), 7);
}

TEST(PlcSimHostLink, SkipsNoiseAndIgnoresOtherUnits)
{
    PlcSimHandle sim(StillMachine());
    PtyClient line(sim.PtyPath());
    line.Send(std::string("\0\n", 2) + "@01TS123442*\r" + std::string(1, '\0'));
    EXPECT_EQ(line.ReadFor(300), "");
    EXPECT_EQ(Exchange(line, "TS1234"), "@00TS123443*\r");
    line.Send("@00RD2000000257*\r");  // wrong FCS
    EXPECT_EQ(line.ReadReply(), PlcReply("RD13"));
    line.Send(ConsoleFrame("QQ"));
    EXPECT_EQ(line.ReadReply(), "@00IC4A*\r");
}

TEST(PlcSimHostLink, FaultsSpoilTheGivenNumberOfReplies)
{
    PlcSimHandle sim(StillMachine());
    PtyClient line(sim.PtyPath());
    sim.Command(QStringLiteral("counter 4660"));
    const std::string good = PlcReply("RD0012340000");

    sim.Command(QStringLiteral("fault hostlink noreply 1"));
    line.Send(ConsoleFrame("RD20000002"));
    EXPECT_EQ(line.ReadFor(300), "");
    EXPECT_EQ(Exchange(line, "RD20000002"), good);

    sim.Command(QStringLiteral("fault hostlink badfcs 2"));
    for (int i = 0; i < 2; ++i) {
        const std::string reply = Exchange(line, "RD20000002");
        ASSERT_EQ(reply.size(), good.size());
        EXPECT_EQ(reply.substr(0, 15), good.substr(0, 15));
        EXPECT_NE(reply.substr(15, 2), good.substr(15, 2));
    }
    EXPECT_EQ(Exchange(line, "RD20000002"), good);

    sim.Command(QStringLiteral("fault hostlink errorcode 1 A3"));
    EXPECT_EQ(Exchange(line, "RD20000002"), PlcReply("RDA312340000"));
    sim.Command(QStringLiteral("fault hostlink shorterror 1 15"));
    EXPECT_EQ(Exchange(line, "RD20000002"), PlcReply("RD15"));
    sim.Command(QStringLiteral("fault hostlink shorterror 1"));
    EXPECT_EQ(Exchange(line, "TS1234"), PlcReply("TS15"));

    sim.Command(QStringLiteral("fault hostlink extrachar 1 X"));
    line.Send(ConsoleFrame("RD20000002"));
    EXPECT_EQ(line.ReadReply(10000, 1), good + "X");
    sim.Command(QStringLiteral("fault hostlink xoff 1"));
    line.Send(ConsoleFrame("RD20000002"));
    EXPECT_EQ(line.ReadReply(10000, 1), good + "\x13");

    // Until cleared
    sim.Command(QStringLiteral("fault hostlink errorcode 01"));
    EXPECT_EQ(Exchange(line, "SC02"), PlcReply("SC01"));
    EXPECT_EQ(Exchange(line, "SC02"), PlcReply("SC01"));
    sim.Command(QStringLiteral("fault hostlink none"));
    EXPECT_EQ(Exchange(line, "SC02"), PlcReply("SC00"));
}

TEST(PlcSimHostLink, LateAndSlowRepliesStillArriveWhole)
{
    PlcSimHandle sim(StillMachine());
    PtyClient line(sim.PtyPath());
    sim.Command(QStringLiteral("fault hostlink late 1 1500"));
    line.Send(ConsoleFrame("TS1234"));
    EXPECT_EQ(line.ReadFor(200), "");  // it cannot come before its delay
    EXPECT_EQ(line.ReadReply(), "@00TS123443*\r");

    sim.Command(QStringLiteral("fault hostlink slow 1 80"));
    line.Send(ConsoleFrame("TS1234"));
    EXPECT_EQ(line.ReadReply(), "@00TS123443*\r");
    EXPECT_GE(line.reads(), 2);  // 13 characters, 80 ms apart, do not come in one piece
}

// A held reply is made when its command comes in and kept; released, the kept replies arrive
// whole and in order, and the next command is answered at once again.
TEST(PlcSimHostLink, HeldRepliesGoOutOnRelease)
{
    PlcSimHandle sim(StillMachine());
    PtyClient line(sim.PtyPath());
    sim.Command(QStringLiteral("counter 4660"));
    sim.Command(QStringLiteral("hold hostlink"));
    line.Send(ConsoleFrame("RD20000002"));
    line.Send(ConsoleFrame("TS1234"));
    ASSERT_TRUE(sim.WaitFor(QStringLiteral("held hostlink"), 2));
    sim.Command(QStringLiteral("counter 1"));
    EXPECT_EQ(sim.Get(QStringLiteral("unread hostlink")), 0);

    EXPECT_EQ(sim.Command(QStringLiteral("release hostlink")), QStringLiteral("2"));
    const std::string tested = "@00TS123443*\r";
    const std::string both = PlcReply("RD0012340000") + tested;
    ASSERT_TRUE(sim.WaitFor(QStringLiteral("unread hostlink"), static_cast<int32_t>(both.size())));
    EXPECT_EQ(line.ReadReply(10000, tested.size()), both);
    EXPECT_EQ(sim.Get(QStringLiteral("held hostlink")), 0);
    EXPECT_EQ(Exchange(line, "RD20000002"), PlcReply("RD0000010000"));
    EXPECT_EQ(sim.Command(QStringLiteral("release hostlink")), QStringLiteral("0"));
}

// Paced at 1100 bit/s (10 ms a character): the reply starts only once the 13 characters of the
// command could have come in, and leaves character by character.
TEST(PlcSimHostLink, LineRatePacesTheReplies)
{
    PlcSimHandle::Options options = StillMachine();
    options.extraArgs << QStringLiteral("--line-rate") << QStringLiteral("1100");
    PlcSimHandle sim(options);
    PtyClient line(sim.PtyPath());
    line.Send(ConsoleFrame("TS1234"));
    EXPECT_EQ(line.ReadFor(80), "");  // it cannot come before the command is in
    EXPECT_EQ(line.ReadReply(), "@00TS123443*\r");
    EXPECT_GE(line.reads(), 2);
    EXPECT_EQ(Exchange(line, "RD20000002"), PlcReply("RD0000000000"));
}

TEST(PlcSimHostLink, ClientsComeAndGoAndTheLineCanBeReopened)
{
    PlcSimHandle sim(StillMachine());
    {
        PtyClient first(sim.PtyPath());
        EXPECT_EQ(Exchange(first, "TS1234"), "@00TS123443*\r");
    }
    {
        PtyClient second(sim.PtyPath());  // the simulator survived the first client's close
        EXPECT_EQ(Exchange(second, "TS12"), PlcReply("TS12"));
    }
    const QString oldTarget = QFileInfo(sim.PtyPath()).symLinkTarget();
    PtyClient old(sim.PtyPath());
    const QString newTarget = sim.Command(QStringLiteral("hostlink reopen"));
    EXPECT_NE(newTarget, oldTarget);
    EXPECT_EQ(QFileInfo(sim.PtyPath()).symLinkTarget(), newTarget);
    // The old line is dead: its master side is gone.
    pollfd p{old.fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 10000), 1);
    EXPECT_TRUE(p.revents & (POLLHUP | POLLERR));
    PtyClient fresh(sim.PtyPath());
    EXPECT_EQ(Exchange(fresh, "TS1234"), "@00TS123443*\r");

    sim.Command(QStringLiteral("hostlink close"));
    EXPECT_FALSE(QFileInfo::exists(sim.PtyPath()));
}

// --serial serves a device as it is; the slave side of a pseudo-terminal stands in for a
// serial port here, and the test talks on the master side.
TEST(PlcSimHostLink, ServesASerialDevice)
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    char name[128];
    ASSERT_EQ(::ptsname_r(master, name, sizeof name), 0);

    PlcSimHandle::Options options;
    options.hostLink = false;
    options.extraArgs = {QStringLiteral("--serial"), QString::fromLocal8Bit(name), QStringLiteral("--speed"),
                         QStringLiteral("0")};
    PlcSimHandle sim(options);
    const std::string frame = ConsoleFrame("RD10040001");
    ASSERT_EQ(::write(master, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
    std::string reply;
    while (reply.find('\r') == std::string::npos) {
        pollfd p{master, POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 10000), 1) << "no reply, got " << reply;
        char buffer[64];
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        ASSERT_GT(n, 0);
        reply.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(reply, PlcReply("RD001004"));
    EXPECT_THROW(sim.Command(QStringLiteral("hostlink reopen")), std::runtime_error);
    // What the far end of a device has not read yet is out of sight.
    EXPECT_THROW(sim.Command(QStringLiteral("get unread hostlink")), std::runtime_error);
    ::close(master);
}
