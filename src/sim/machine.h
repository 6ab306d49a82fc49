#pragma once

#include "common/clock.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace sim {

// What the machine does after a cut.
enum class CutCycle {
    // Waits for the console's counter reset request before it measures the next piece, so the
    // console books each piece before the next one starts.
    Handshake,
    // Starts the next piece at once, whether the console has booked the last one or not.
    FreeRunning,
};

struct MachineConfig {
    int speedCmPerSecond = 100;  // feed speed while running
    int overshootCm = 2;         // how far the counter runs past the preselection before it stops
    int cutDwellMs = 4000;       // time the counter is held at the preselection before the cut
    CutCycle cycle = CutCycle::Handshake;
    bool running = true;  // the operator's run switch (start/stop)
    bool guardClosed = true;
};

// Passive model of the measuring and cutting machine and of its PLC memory: time only moves
// when Advance or AdvanceToNow is called.
//
// Status words, rewritten from the model's state whenever the run state or the guard changes
// (and once at construction):
//   IR 1205 bit 3  = 1 while the machine is stopped: the run switch is off or the guard is
//                    open. The pause at the preselection before a cut is not a stop.
//   IR 1205 bit 10 = 1 while the guard is closed.
//   CIO 0 bit 0    = 1 while running (run switch on and guard closed): bit 3 above inverted.
//   CIO 1 bits 2-4 = 1 while the guard is closed (its three switches).
//   DM 1004        = identification word (0x1004 at start, writable).
// Only those bits are rewritten; the other bits of the words keep what was written to them, and
// a raw write to one of those bits stands until the run state or the guard next changes (or
// SetRunning/SetGuardClosed is called). A word given to HoldCio reads the held value whatever
// the model or the front ends write, until ReleaseCio.
//
// Feeding: while running, the counter (DM 2000/2001) grows at the feed speed. With a
// preselection (DM 2005/2006) other than 0, reaching it starts the cut dwell; the counter runs on
// to preselection + overshoot at most and is held there; when the dwell is over the piece is cut
// (PiecesCut + 1) and the cut clears the counter. The dwell, like the feed, only runs while the
// machine runs. A counter reset request (IR 1201 bit 15), a counter set below the preselection or
// a preselection set to 0 cancels a pending cut. The reset request is served by the next Advance,
// Advance(0) included.
//
// Cut cycle, handshake (the default): the machine measures only while a preselection other than
// 0 is set (with 0 it stands, the counter held), and after a cut it waits for the counter reset
// request before it measures the next piece. The console sees the end of a measure only when a
// poll finds the counter at the preselection, so the dwell must be longer than a poll period;
// a shorter one cuts a piece the console never saw, and the machine then waits for a reset that
// never comes.
// Free running: the next piece starts right after the cut, and with preselection 0 the counter
// grows without cuts; a console that polls slower than the cycle loses pieces.
class Machine {
public:
    static constexpr int kWords = 10000;  // word addresses 0..9999 in DM and CIO

    // The machine's time is the clock's (the system's clock when none is given).
    explicit Machine(MachineConfig config = {}, const Clock* clock = nullptr);
    void SetClock(const Clock& clock);
    void Advance(std::chrono::milliseconds elapsed);  // move the machine's time on
    void AdvanceToNow();  // by the clock's time since the last call (0 on the first)

    // PLC memory, 16-bit words. The IR/SR area of Host Link is the CIO area of FINS.
    // Addresses outside 0..9999 read 0 and writes to them are ignored.
    uint16_t ReadDm(int address) const;
    void WriteDm(int address, uint16_t value);
    uint16_t ReadCio(int address) const;
    void WriteCio(int address, uint16_t value);
    void HoldCio(int address, uint16_t value);  // the word reads `value` until released
    void ReleaseCio(int address);
    static bool ValidAddress(int address) { return address >= 0 && address < kWords; }

    // Convenience views of the memory map
    int32_t Counter() const;
    void SetCounter(int32_t cm);  // DM 2000 low, 2001 high
    int32_t Preselection() const;
    void SetPreselection(int32_t cm);  // DM 2005 low, 2006 high
    void RequestCounterReset();        // sets IR 1201 bit 15
    bool Running() const;
    void SetRunning(bool on);  // run switch
    bool GuardClosed() const;
    void SetGuardClosed(bool closed);
    void SetSpeed(int cmPerSecond);
    void SetOvershoot(int cm);
    void SetCutDwell(int ms);
    CutCycle Cycle() const { return config_.cycle; }
    void SetCycle(CutCycle cycle);
    int PiecesCut() const;                                                  // pieces cut since start
    const std::vector<int32_t>& CutLengths() const { return cutLengths_; }  // each piece's counter at its cut

    bool Feeding() const;  // the counter is growing now
    bool CutPending() const { return cutPending_; }
    bool AwaitingReset() const { return awaitingReset_; }  // handshake: cut made, no reset yet

private:
    void UpdateStatus(bool force = false);
    void Step(int64_t ms);
    void StartDwellIfReached();
    void Grow(int64_t ms, std::optional<int64_t> limit);

    MachineConfig config_;
    std::array<uint16_t, kWords> dm_{};
    std::array<uint16_t, kWords> cio_{};
    std::map<int, uint16_t> heldCio_;
    bool Stands() const;  // handshake: no preselection, or waiting for the reset request
    bool cutPending_ = false;
    bool awaitingReset_ = false;
    int64_t dwellLeftMs_ = 0;
    int64_t feedRemainder_ = 0;  // fraction of a centimetre fed, in thousandths
    int pieces_ = 0;
    std::vector<int32_t> cutLengths_;
    std::optional<int> lastStatusKey_;
    const Clock* clock_ = nullptr;
    std::optional<qint64> lastNowMs_;
};

}  // namespace sim
