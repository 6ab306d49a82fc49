/*
 * Checks the machine model the simulator serves. It covers the DM and CIO memory, the counter and
 * preselection held in pairs of DM words, the status bits that follow the run switch and the
 * guard, and the feed, overshoot, dwell and cut sequence. Advance moves the model on by a time
 * step. A reset request or a new preselection given between steps takes effect on the next step.
 * In the free-running cycle feeding resumes right after each cut. In the handshake cycle the
 * machine feeds only with a preselection and waits for a counter reset after each cut.
 */
#include "sim/machine.h"

#include <gtest/gtest.h>

using namespace sim;
using namespace std::chrono_literals;

namespace {

// CIO 1205 is the state word; these tests read bit 3 as stopped and bit 10 as guard closed.
constexpr int kStateWord = 1205;
constexpr uint16_t kStopped = 1u << 3;
constexpr uint16_t kGuard = 1u << 10;

// Any cycle not given defaults to the handshake cycle.
MachineConfig Config(int speed, int overshoot, int dwell, CutCycle cycle = CutCycle::Handshake)
{
    MachineConfig config;
    config.speedCmPerSecond = speed;
    config.overshootCm = overshoot;
    config.cutDwellMs = dwell;
    config.cycle = cycle;
    return config;
}

constexpr auto kFree = CutCycle::FreeRunning;

}  // namespace

TEST(Machine, StartsWithIdentificationAndStateWords)
{
    Machine machine;
    EXPECT_EQ(machine.ReadDm(1004), 0x1004);
    EXPECT_EQ(machine.ReadCio(kStateWord), kGuard);
    EXPECT_EQ(machine.ReadCio(0), 0x0001);
    EXPECT_EQ(machine.ReadCio(1), 0x001C);
    EXPECT_EQ(machine.Counter(), 0);
    EXPECT_EQ(machine.PiecesCut(), 0);

    // With the run switch off and the guard open, only the stopped bit is set, and CIO 0 and 1
    // read zero.
    Machine stopped(MachineConfig{.running = false, .guardClosed = false});
    EXPECT_EQ(stopped.ReadCio(kStateWord), kStopped);
    EXPECT_EQ(stopped.ReadCio(0), 0);
    EXPECT_EQ(stopped.ReadCio(1), 0);
}

TEST(Machine, MemoryBoundsAndLengthWords)
{
    Machine machine;
    // Addresses outside 0 to 9999 are ignored on write and read back as 0.
    machine.WriteDm(-1, 5);
    machine.WriteDm(10000, 5);
    machine.WriteCio(10000, 5);
    EXPECT_EQ(machine.ReadDm(-1), 0);
    EXPECT_EQ(machine.ReadDm(10000), 0);
    EXPECT_EQ(machine.ReadCio(10000), 0);
    machine.WriteDm(9999, 0xFFFF);
    EXPECT_EQ(machine.ReadDm(9999), 0xFFFF);

    // 150000 is 0x249F0. Its low word 0x49F0 goes to DM 2000 and its high word 0x0002 to DM 2001.
    machine.SetCounter(150000);
    EXPECT_EQ(machine.ReadDm(2000), 0x49F0);
    EXPECT_EQ(machine.ReadDm(2001), 0x0002);
    // The preselection is a signed 32-bit value, low word in DM 2005 and high word in 2006. -1
    // fills both with 0xFFFF, and 0x0001 in each reads as 0x00010001, which is 65537.
    machine.SetPreselection(-1);
    EXPECT_EQ(machine.ReadDm(2005), 0xFFFF);
    EXPECT_EQ(machine.ReadDm(2006), 0xFFFF);
    EXPECT_EQ(machine.Preselection(), -1);
    machine.WriteDm(2005, 0x0001);
    machine.WriteDm(2006, 0x0001);
    EXPECT_EQ(machine.Preselection(), 65537);
}

TEST(Machine, FreeRunningMeasuresWithoutPreselection)
{
    Machine machine(Config(100, 2, 4000, kFree));
    machine.Advance(1500ms);
    EXPECT_EQ(machine.Counter(), 150);
    // Fractions of a centimetre add up across steps.
    Machine slow(Config(3, 2, 4000, kFree));
    for (int i = 0; i < 10; ++i)
        slow.Advance(100ms);
    EXPECT_EQ(slow.Counter(), 3);
    // With no preselection the free-running machine just keeps feeding: 60 s more adds 6000 cm and
    // cuts no piece.
    machine.Advance(60s);
    EXPECT_EQ(machine.Counter(), 6150);
    EXPECT_EQ(machine.PiecesCut(), 0);
}

TEST(Machine, FreeRunningCutsAfterDwellAndGoesOn)
{
    Machine machine(Config(100, 7, 2000, kFree));
    machine.SetPreselection(300);
    // 300 cm is reached at 3 s and the cut becomes pending. Feeding goes on at full speed through
    // the overshoot, 5 cm in 50 ms, and stops at 307.
    machine.Advance(3s);
    EXPECT_EQ(machine.Counter(), 300);
    EXPECT_TRUE(machine.CutPending());
    machine.Advance(50ms);
    EXPECT_EQ(machine.Counter(), 305);
    machine.Advance(1s);
    EXPECT_EQ(machine.Counter(), 307);  // never past preselection + overshoot
    EXPECT_FALSE(machine.Feeding());
    EXPECT_EQ(machine.PiecesCut(), 0);
    // 3 s + 50 ms + 1 s + 949 ms leaves 1999 ms since 300 was reached, one short of the dwell.
    machine.Advance(949ms);
    EXPECT_EQ(machine.PiecesCut(), 0);
    machine.Advance(1ms);  // dwell over: 2000 ms after reaching 300
    EXPECT_EQ(machine.PiecesCut(), 1);
    EXPECT_EQ(machine.Counter(), 0);
    EXPECT_TRUE(machine.Feeding());
    // The next piece is measured the same way, within one long step too.
    machine.Advance(5s + 5s);
    EXPECT_EQ(machine.PiecesCut(), 3);
    EXPECT_EQ(machine.Counter(), 0);
}

TEST(Machine, StatusWordsFollowRunSwitchAndGuard)
{
    Machine machine(Config(100, 2, 1000, kFree));
    machine.WriteCio(kStateWord, 0x8001);  // other bits of the word are left alone
    // Stopping adds bit 3 to the written bits and the guard bit, clears bit 0 of CIO 0, and the
    // counter no longer moves.
    machine.SetRunning(false);
    EXPECT_EQ(machine.ReadCio(kStateWord), 0x8001 | kStopped | kGuard);
    EXPECT_EQ(machine.ReadCio(0) & 1, 0);
    machine.Advance(2s);
    EXPECT_EQ(machine.Counter(), 0);

    machine.SetRunning(true);
    // An open guard stops the machine even with the run switch on. It sets the stopped bit and
    // clears the guard bit and bits 0x1C of CIO 1.
    machine.SetGuardClosed(false);
    EXPECT_EQ(machine.ReadCio(kStateWord), 0x8001 | kStopped);
    EXPECT_EQ(machine.ReadCio(1) & 0x1C, 0);
    EXPECT_EQ(machine.ReadCio(0) & 1, 0);
    machine.Advance(2s);
    EXPECT_EQ(machine.Counter(), 0);

    // Closing the guard brings the bits back and feeding resumes: 1 s at 100 cm/s gives 100.
    machine.SetGuardClosed(true);
    EXPECT_EQ(machine.ReadCio(kStateWord), 0x8001 | kGuard);
    EXPECT_EQ(machine.ReadCio(1) & 0x1C, 0x1C);
    EXPECT_EQ(machine.ReadCio(0) & 1, 1);
    machine.Advance(1s);
    EXPECT_EQ(machine.Counter(), 100);
}

TEST(Machine, DwellWaitsWhileTheGuardIsOpen)
{
    Machine machine(Config(100, 0, 1000));
    machine.SetPreselection(100);
    // 100 cm is reached at 1 s, so 500 ms of the 1000 ms dwell have run when the guard opens.
    machine.Advance(1500ms);
    EXPECT_TRUE(machine.CutPending());
    machine.SetGuardClosed(false);
    machine.Advance(10s);
    EXPECT_EQ(machine.PiecesCut(), 0);
    machine.SetGuardClosed(true);
    // The dwell was paused, not restarted: the 500 ms left complete it.
    machine.Advance(500ms);
    EXPECT_EQ(machine.PiecesCut(), 1);
}

TEST(Machine, ResetRequestClearsCounterAndBitOnNextAdvance)
{
    Machine machine(Config(100, 2, 1000));
    machine.SetPreselection(100);
    machine.Advance(1200ms);
    ASSERT_TRUE(machine.CutPending());
    // RequestCounterReset sets bit 15 of CIO 1201 at once and keeps its other bits. The counter
    // keeps 102 (100 plus 2 cm of overshoot) until the next Advance, even one of zero time.
    machine.WriteCio(1201, 0x0007);
    machine.RequestCounterReset();
    EXPECT_EQ(machine.ReadCio(1201), 0x8007);
    EXPECT_EQ(machine.Counter(), 102);
    machine.Advance(0ms);
    EXPECT_EQ(machine.ReadCio(1201), 0x0007);
    EXPECT_EQ(machine.Counter(), 0);
    EXPECT_FALSE(machine.CutPending());  // the pending cut went with the reset
    machine.Advance(2s);
    EXPECT_EQ(machine.PiecesCut(), 1);  // the next piece: 1 s to 100 cm, 1 s dwell
}

TEST(Machine, PreselectionZeroCancelsThePendingCut)
{
    Machine machine(Config(100, 0, 1000, kFree));
    machine.SetPreselection(100);
    machine.Advance(1100ms);
    ASSERT_TRUE(machine.CutPending());
    // In the free-running cycle a preselection of 0 drops the pending cut and feeding goes on: 100
    // cm plus 2 s at 100 cm/s gives 300.
    machine.SetPreselection(0);
    machine.Advance(2s);
    EXPECT_EQ(machine.PiecesCut(), 0);
    EXPECT_EQ(machine.Counter(), 300);
}

TEST(Machine, RawStatusWritesStandUntilTheStateChanges)
{
    Machine machine;
    // A raw write to CIO 0 stands through Advance. Only a change of state such as SetRunning
    // recomputes the word, and here that clears bit 0.
    machine.WriteCio(0, 0x000F);
    machine.Advance(100ms);
    EXPECT_EQ(machine.ReadCio(0), 0x000F);
    machine.SetRunning(false);
    EXPECT_EQ(machine.ReadCio(0), 0x000E);

    // HoldCio pins the word against state changes and writes until ReleaseCio, after which it
    // reads 0 again.
    machine.HoldCio(0, 0x000F);
    machine.SetRunning(true);
    machine.SetRunning(false);
    machine.WriteCio(0, 0);
    EXPECT_EQ(machine.ReadCio(0), 0x000F);
    machine.ReleaseCio(0);
    EXPECT_EQ(machine.ReadCio(0), 0);
}

TEST(Machine, NegativeSettingsCountAsZero)
{
    // Negative speed, overshoot and dwell count as zero, so the counter does not move for a whole
    // second.
    Machine machine(Config(-100, -5, -1000));
    machine.SetPreselection(10);
    machine.Advance(1s);
    EXPECT_EQ(machine.Counter(), 0);
    machine.SetSpeed(100);
    // At 100 cm/s, 10 cm takes 100 ms. With no overshoot and no dwell the cut comes on the next
    // step.
    machine.Advance(100ms);  // reaches 10 cm; no overshoot, no dwell
    machine.Advance(1ms);
    EXPECT_EQ(machine.PiecesCut(), 1);
}

TEST(Machine, SpeedZeroHoldsTheCounter)
{
    // Zero speed leaves the machine not feeding with the counter held. A new speed starts it: 200
    // cm in 1 s.
    Machine machine(Config(0, 2, 1000, kFree));
    machine.Advance(5s);
    EXPECT_EQ(machine.Counter(), 0);
    EXPECT_FALSE(machine.Feeding());
    machine.SetSpeed(200);
    machine.Advance(1s);
    EXPECT_EQ(machine.Counter(), 200);
}

// The machine the console drives: it stands without a preselection, holds the counter at the
// preselection for the dwell, cuts, and measures the next piece only after the console's reset.
TEST(Machine, HandshakeCycle)
{
    Machine machine(Config(100, 2, 1000));
    machine.Advance(5s);
    EXPECT_EQ(machine.Counter(), 0);  // no preselection: no cable fed
    EXPECT_FALSE(machine.Feeding());

    machine.SetPreselection(300);
    machine.Advance(1500ms);
    EXPECT_EQ(machine.Counter(), 150);
    machine.SetPreselection(0);  // stops mid-piece, the counter held
    machine.Advance(5s);
    EXPECT_EQ(machine.Counter(), 150);
    // Restoring the preselection resumes from 150, and the other 150 cm take 1.5 s.
    machine.SetPreselection(300);
    machine.Advance(1500ms);
    EXPECT_EQ(machine.Counter(), 300);
    EXPECT_TRUE(machine.CutPending());
    machine.Advance(999ms);
    EXPECT_EQ(machine.Counter(), 302);  // held at preselection + overshoot through the dwell
    EXPECT_EQ(machine.PiecesCut(), 0);
    // The cut comes exactly 1000 ms after the counter reached 300.
    machine.Advance(1ms);
    EXPECT_EQ(machine.PiecesCut(), 1);
    EXPECT_EQ(machine.Counter(), 0);  // the cut cleared it

    machine.Advance(30s);  // waits for the console
    EXPECT_TRUE(machine.AwaitingReset());
    EXPECT_FALSE(machine.Feeding());
    EXPECT_EQ(machine.Counter(), 0);
    EXPECT_EQ(machine.PiecesCut(), 1);

    machine.RequestCounterReset();
    // After the reset the next piece starts from 0: 100 cm in 1 s.
    machine.Advance(1s);
    EXPECT_FALSE(machine.AwaitingReset());
    EXPECT_EQ(machine.Counter(), 100);
    machine.Advance(3s);  // 2 s to 300 cm, 1 s dwell, cut; then waits again
    EXPECT_EQ(machine.PiecesCut(), 2);
    machine.Advance(10s);
    EXPECT_EQ(machine.PiecesCut(), 2);
    EXPECT_EQ(machine.Counter(), 0);
}

TEST(Machine, CycleCanBeSwitchedWhileWaiting)
{
    // One piece takes 1 s to reach 100 cm plus 0.5 s of dwell, so by 1.5 s it is cut and the
    // machine waits.
    Machine machine(Config(100, 0, 500));
    machine.SetPreselection(100);
    machine.Advance(1500ms);
    ASSERT_TRUE(machine.AwaitingReset());
    // Switching to free running ends the wait without any counter reset.
    machine.SetCycle(CutCycle::FreeRunning);
    EXPECT_FALSE(machine.AwaitingReset());
    machine.Advance(3s);  // two more pieces of 1 s + 0.5 s
    EXPECT_EQ(machine.PiecesCut(), 3);
    machine.SetCycle(CutCycle::Handshake);
    // Back in the handshake cycle, the piece under way is finished and cut, and then the machine
    // waits.
    machine.Advance(5s);
    EXPECT_EQ(machine.PiecesCut(), 4);  // finishes the piece under way, then waits
    EXPECT_TRUE(machine.AwaitingReset());
}
