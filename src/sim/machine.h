#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>

namespace sim {

struct MachineConfig {
    int speedCmPerSecond = 100;   // feed speed while running
    int overshootCm = 2;          // how far the counter runs past the preselection before it stops
    int cutDwellMs = 4000;        // time between reaching the preselection and the cut
    bool running = true;          // the operator's run switch (start/stop)
    bool guardClosed = true;
};

// Passive model of the measuring and cutting machine and of its PLC memory: time only moves
// when Advance or AdvanceToNow is called.
//
// Status words, recomputed from the model's state after every change of that state (run
// switch, guard, feeding starting or stopping) and on every Advance:
//   IR 1205 bit 3  = 1 while the machine is not feeding: run switch off, guard open,
//                    preselection reached (waiting for the cut), or nothing to measure.
//                    Feeding means the counter is growing.
//   IR 1205 bit 10 = 1 while the guard is closed.
//   CIO 0 bit 0    = run switch on and guard closed.
//   CIO 1 bits 2-4 = guard closed (all three guard switches).
//   DM 1004        = identification word (0x1004 at start, writable).
// Only those bits are rewritten; the other bits of the words keep what was written to them.
// A raw write to one of these words stands until the model's own status changes. A word
// given to HoldCio keeps the held value whatever the model or the front ends write, until
// ReleaseCio.
class Machine {
public:
    static constexpr int kWords = 10000;   // word addresses 0..9999 in DM and CIO

    explicit Machine(MachineConfig config = {});
    void Advance(std::chrono::milliseconds elapsed);   // move the machine's time on
    void AdvanceToNow();                                // by the steady-clock time since the last call (0 on the first)

    // PLC memory, 16-bit words. The IR/SR area of Host Link is the CIO area of FINS.
    // Addresses outside 0..9999 read 0 and writes to them are ignored.
    uint16_t ReadDm(int address) const;  void WriteDm(int address, uint16_t value);
    uint16_t ReadCio(int address) const; void WriteCio(int address, uint16_t value);
    void HoldCio(int address, uint16_t value);   // the word reads `value` until released
    void ReleaseCio(int address);
    static bool ValidAddress(int address) { return address >= 0 && address < kWords; }

    // Convenience views of the memory map
    int32_t Counter() const;  void SetCounter(int32_t cm);           // DM 2000 low, 2001 high
    int32_t Preselection() const; void SetPreselection(int32_t cm);  // DM 2005 low, 2006 high
    void RequestCounterReset();                                       // sets IR 1201 bit 15
    bool Running() const;   void SetRunning(bool on);                 // run switch
    bool GuardClosed() const; void SetGuardClosed(bool closed);
    void SetSpeed(int cmPerSecond); void SetOvershoot(int cm); void SetCutDwell(int ms);
    int PiecesCut() const;  // pieces cut since start

    bool Feeding() const;   // the counter is growing now
    bool CutPending() const { return cutPending_; }

private:
    void UpdateStatus(bool force = false);
    void Step(int64_t ms);
    void Grow(int64_t ms, std::optional<int64_t> limit);

    MachineConfig config_;
    std::array<uint16_t, kWords> dm_{};
    std::array<uint16_t, kWords> cio_{};
    std::map<int, uint16_t> heldCio_;
    bool cutPending_ = false;
    int64_t dwellLeftMs_ = 0;
    int64_t feedRemainder_ = 0;   // fraction of a centimetre fed, in thousandths
    int pieces_ = 0;
    std::optional<int> lastStatusKey_;
    std::optional<std::chrono::steady_clock::time_point> lastNow_;
};

}  // namespace sim
