// The PLC's Host Link and FINS ends on a virtual clock: when their replies leave, how the
// timing faults and held replies come out, and what a fault's count spoils. The bytes of each
// reply are the frames' (hostlink_frames_test, fins_frames_test).

#include "sim/fins_peer.h"
#include "sim/hostlink_peer.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace sim;

namespace {

// "@00" + body + FCS + "*" + CR, and the same with the console's NUL after it.
std::string Reply(const std::string& body)
{
    // The check characters cover "@00" and the body only, so the "*" and CR after them lie outside
    // the sum.
    const std::string text = "@00" + body;
    return text + hostlink::Fcs(text) + "*\r";
}
std::string Command(const std::string& body) { return Reply(body) + '\0'; }

// Members are built in declaration order, so the clock and machine exist before the peer that is
// given references to them, and the peer is destroyed first.
class HostLinkPeerTest : public ::testing::Test {
protected:
    // 4660 is 0x1234, which is why a two-word read from DM 2000 comes back as the words 1234 and
    // 0000.
    HostLinkPeerTest() { machine.SetCounter(4660); }

    // What left the PLC, each piece with the time it left.
    std::vector<std::pair<qint64, std::string>> sent;
    // Joins every piece sent at or after fromMs; from 0 it rebuilds a reply sent a character at a
    // time into one string.
    std::string SentSince(qint64 fromMs) const
    {
        std::string all;
        for (const auto& [at, bytes] : sent) {
            if (at >= fromMs)
                all += bytes;
        }
        return all;
    }

    VirtualClock clock;
    Machine machine{StillMachine(), &clock};
    HostLinkPeer peer{machine, clock,
                      [this](const std::string& bytes) { sent.emplace_back(clock.NowMs(), bytes); }};

    static MachineConfig StillMachine()
    {
        MachineConfig config;
        // With running false, the counter stays where SetCounter put it however far these tests
        // advance the clock.
        config.running = false;
        return config;
    }
};

TEST_F(HostLinkPeerTest, AnswersAtOnceAndLateOrSlowRepliesOnTheClock)
{
    // With no fault the reply leaves inside Receive, before the clock moves, so it is stamped 0.
    peer.Receive(Command("RD20000002"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, 0);
    EXPECT_EQ(sent[0].second, Reply("RD0012340000"));

    HostLinkFault late;
    late.kind = hostlink::FaultKind::Late;
    late.count = 1;
    late.delayMs = 300;
    peer.SetFault(late);
    sent.clear();
    peer.Receive(Command("TS1234"));
    // One millisecond short of the 300 ms delay nothing has left; the next millisecond sends the
    // whole reply in one piece.
    clock.Advance(299);
    EXPECT_TRUE(sent.empty());
    clock.Advance(1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, 300);
    EXPECT_EQ(sent[0].second, "@00TS123443*\r");

    // The copy keeps the count of 1, so only the next reply is slowed.
    HostLinkFault slow = late;
    slow.kind = hostlink::FaultKind::Slow;
    slow.delayMs = 10;
    peer.SetFault(slow);
    sent.clear();
    peer.Receive(Command("TS1234"));
    clock.Advance(1000);
    ASSERT_EQ(sent.size(), 13u);  // a character at a time, 10 ms apart
    // The clock already stands at 300 from the late reply; 13 characters 10 ms apart put the last
    // one at 300 + 12 × 10 = 420.
    EXPECT_EQ(sent.front().first, 300);
    EXPECT_EQ(sent.back().first, 300 + 12 * 10);
    EXPECT_EQ(SentSince(0), "@00TS123443*\r");
}

// Held replies are made when their commands come in (the machine's words as they were then)
// and leave in order when released, a late one still after its delay.
TEST_F(HostLinkPeerTest, HeldRepliesLeaveInOrderOnRelease)
{
    peer.Hold();
    peer.Receive(Command("RD20000002"));
    HostLinkFault late;
    late.kind = hostlink::FaultKind::Late;
    late.count = 1;
    late.delayMs = 50;
    peer.SetFault(late);
    // This held command still uses up the late fault, so after release it waits its 50 ms behind
    // the read that goes at once.
    peer.Receive(Command("TS1234"));
    // The held read was built with the counter at 4660, so this change must not reach it; the new
    // value only shows in the read after release.
    machine.SetCounter(1);
    clock.Advance(100);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(peer.Held(), 2);

    EXPECT_EQ(peer.Release(), 2);
    EXPECT_EQ(SentSince(0), Reply("RD0012340000"));
    clock.Advance(50);
    EXPECT_EQ(SentSince(0), Reply("RD0012340000") + "@00TS123443*\r");
    EXPECT_FALSE(peer.Holding());
    peer.Receive(Command("RD20000002"));
    EXPECT_EQ(sent.back().second, Reply("RD0000010000"));
}

TEST_F(HostLinkPeerTest, AFaultSpoilsItsCountOfRepliesAndACommandForAnotherUnitUsesNone)
{
    HostLinkFault noReply;
    noReply.kind = hostlink::FaultKind::NoReply;
    noReply.count = 2;
    peer.SetFault(noReply);
    // Unit 01 is not this peer's, so the command gets no reply and takes nothing from the fault's
    // count of 2.
    const std::string otherUnit = "@01TS1234" + hostlink::Fcs("@01TS1234") + "*\r";
    peer.Receive(otherUnit);
    peer.Receive(Command("TS1234"));
    peer.Receive(Command("TS1234"));
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(peer.Fault().kind, hostlink::FaultKind::None);
    peer.Receive(Command("TS1234"));
    EXPECT_EQ(SentSince(0), "@00TS123443*\r");
    // Three commands were for unit 00, two of them swallowed by the fault; the command for unit 01
    // is not counted.
    EXPECT_EQ(peer.Answered(), 3);
}

TEST_F(HostLinkPeerTest, DropDiscardsWhatIsOnItsWay)
{
    HostLinkFault late;
    late.kind = hostlink::FaultKind::Late;
    late.delayMs = 50;
    peer.SetFault(late);
    peer.Receive(Command("TS1234"));
    peer.Hold();
    peer.Receive(Command("TS1234"));
    // Drop clears both the held reply and the one still waiting out its delay, so advancing the
    // clock afterwards sends nothing.
    peer.Drop();
    EXPECT_EQ(peer.Held(), 0);
    clock.Advance(1000);
    EXPECT_TRUE(sent.empty());
}

class FinsPeerTest : public ::testing::Test {
protected:
    // A one-word read of CIO `word` with service ID sid.
    static QByteArray Request(uint8_t word, uint8_t sid)
    {
        QByteArray request =
            QByteArray::fromHex(QByteArray("800002000000000100190101B0 0000 00 0001").replace(' ', ""));
        // Byte 9 takes the service ID and byte 14 the CIO word, overwriting those bytes of the
        // template.
        request[9] = char(sid);
        request[14] = char(word);
        return request;
    }

    FinsPeer::Reply Recorder()
    {
        // Each call returns a new callback that stamps the response with the clock's time and
        // keeps which sender the peer chose for it.
        return [this](const QByteArray& datagram, FinsPeer::From from) {
            responses.push_back({clock.NowMs(), datagram, from});
        };
    }

    struct Response {
        qint64 at;
        QByteArray bytes;
        FinsPeer::From from;
    };
    std::vector<Response> responses;
    VirtualClock clock;
    Machine machine{MachineConfig{}, &clock};
    FinsPeer peer{machine, clock};
};

TEST_F(FinsPeerTest, LateAndHeldResponsesLeaveOnTheClock)
{
    machine.HoldCio(1, 0x0022);
    FinsFault late;
    late.kind = FinsFault::Kind::Late;
    late.delayMs = 700;
    peer.SetFault(late);
    peer.Receive(Request(1, 0x19), Recorder());
    // The request after Hold is late too; its 700 ms count from the release at 700, so it arrives
    // at 1400, not at release.
    peer.Hold();
    peer.Receive(Request(1, 0x1A), Recorder());
    clock.Advance(699);
    EXPECT_TRUE(responses.empty());
    clock.Advance(1);
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].at, 700);
    EXPECT_EQ(responses[0].bytes.at(9), char(0x19));
    EXPECT_EQ(responses[0].bytes.right(2), QByteArray::fromHex("0022"));

    EXPECT_EQ(peer.Release(), 1);
    clock.Advance(699);
    EXPECT_EQ(responses.size(), 1u);  // released, still late
    clock.Advance(1);
    ASSERT_EQ(responses.size(), 2u);
    EXPECT_EQ(responses[1].bytes.at(9), char(0x1A));
}

TEST_F(FinsPeerTest, OtherSenderAndCountedFaults)
{
    FinsFault other;
    other.kind = FinsFault::Kind::OtherSender;
    other.count = 1;
    peer.SetFault(other);
    peer.Receive(Request(0, 1), Recorder());
    peer.Receive(Request(0, 2), Recorder());
    ASSERT_EQ(responses.size(), 2u);
    EXPECT_EQ(responses[0].from, FinsPeer::From::OtherSender);
    EXPECT_EQ(responses[1].from, FinsPeer::From::Plc);

    FinsFault noReply;
    noReply.kind = FinsFault::Kind::NoReply;
    noReply.count = 1;
    peer.SetFault(noReply);
    peer.Receive(Request(0, 3), Recorder());
    // Four bytes are fewer than a full header, so this datagram gets no response and is not
    // counted: Answered ends at 4, the fault-swallowed request included.
    peer.Receive(QByteArray::fromHex("C0000200"), Recorder());  // no full header: dropped
    peer.Receive(Request(0, 4), Recorder());
    ASSERT_EQ(responses.size(), 3u);
    EXPECT_EQ(responses[2].bytes.at(9), char(4));
    EXPECT_EQ(peer.Answered(), 4);
}

TEST_F(FinsPeerTest, NoLateResponseAfterThePeerIsGone)
{
    FinsFault late;
    late.kind = FinsFault::Kind::Late;
    late.delayMs = 100;
    {
        FinsPeer shortLived(machine, clock);
        shortLived.SetFault(late);
        // Leaving this scope destroys the peer while its late response is still pending on the
        // shared clock; advancing the clock afterwards must not deliver it.
        shortLived.Receive(Request(0, 1), Recorder());
    }
    clock.Advance(1000);
    EXPECT_TRUE(responses.empty());
}

}  // namespace
