/*
 * Simulates the machine behind the PLC memory: DM and CIO word arrays, plus a 32-bit counter and
 * preselection, each stored as a low/high DM word pair. Run and guard state are mirrored into CIO
 * bits. AdvanceToNow turns clock time into Advance, which first applies a pending counter reset,
 * then lets Step feed the counter at the set speed up to the preselection. A cut then waits out
 * the dwell, counts a piece, records its length and zeroes the counter. In the Handshake cycle the
 * machine then stands until a reset is requested.
 */
#include "sim/machine.h"

#include <algorithm>
#include <limits>

namespace sim {

namespace {
constexpr int kCounterLow = 2000;
constexpr int kPreselectionLow = 2005;
constexpr int kIdentification = 1004;
constexpr uint16_t kIdentificationDefault = 0x1004;
constexpr int kResetWord = 1201;
constexpr uint16_t kResetBit = 1u << 15;
constexpr int kStateWord = 1205;
constexpr uint16_t kStoppedBit = 1u << 3;
constexpr uint16_t kGuardBit = 1u << 10;
constexpr int kRunWord = 0;
constexpr uint16_t kRunBit = 1u << 0;
constexpr int kGuardWord = 1;
constexpr uint16_t kGuardSwitches = (1u << 2) | (1u << 3) | (1u << 4);

uint16_t WithBits(uint16_t word, uint16_t mask, bool on)
{
    return on ? static_cast<uint16_t>(word | mask) : static_cast<uint16_t>(word & ~mask);
}
}  // namespace

// Negative speed, overshoot and dwell values are clamped to 0. The first UpdateStatus call has no
// previous key, so the status bits are always written.
Machine::Machine(MachineConfig config, const Clock* clock) : config_(config), clock_(clock)
{
    config_.speedCmPerSecond = std::max(0, config_.speedCmPerSecond);
    config_.overshootCm = std::max(0, config_.overshootCm);
    config_.cutDwellMs = std::max(0, config_.cutDwellMs);
    dm_[kIdentification] = kIdentificationDefault;
    UpdateStatus();
}

// Out-of-range reads return 0, and out-of-range writes are ignored.
uint16_t Machine::ReadDm(int address) const { return ValidAddress(address) ? dm_[address] : 0; }

void Machine::WriteDm(int address, uint16_t value)
{
    if (ValidAddress(address))
        dm_[address] = value;
}

uint16_t Machine::ReadCio(int address) const
{
    if (!ValidAddress(address))
        return 0;
    // A held value overrides reads only. Writes still land in cio_ and show again after
    // ReleaseCio.
    if (auto held = heldCio_.find(address); held != heldCio_.end())
        return held->second;
    return cio_[address];
}

void Machine::WriteCio(int address, uint16_t value)
{
    if (ValidAddress(address))
        cio_[address] = value;
}

void Machine::HoldCio(int address, uint16_t value)
{
    if (ValidAddress(address))
        heldCio_[address] = value;
}

void Machine::ReleaseCio(int address) { heldCio_.erase(address); }

// Low word first: low 0x0010 and high 0x0001 give 65552, and 0xFFFF/0xFFFF give -1.
int32_t Machine::Counter() const
{
    return static_cast<int32_t>(static_cast<uint32_t>(dm_[kCounterLow]) |
                                (static_cast<uint32_t>(dm_[kCounterLow + 1]) << 16));
}

void Machine::SetCounter(int32_t cm)
{
    const auto raw = static_cast<uint32_t>(cm);
    dm_[kCounterLow] = static_cast<uint16_t>(raw & 0xFFFF);
    dm_[kCounterLow + 1] = static_cast<uint16_t>(raw >> 16);
    // Clears the fraction of a centimetre so feeding restarts from a whole count.
    feedRemainder_ = 0;
    UpdateStatus();
}

int32_t Machine::Preselection() const
{
    return static_cast<int32_t>(static_cast<uint32_t>(dm_[kPreselectionLow]) |
                                (static_cast<uint32_t>(dm_[kPreselectionLow + 1]) << 16));
}

void Machine::SetPreselection(int32_t cm)
{
    const auto raw = static_cast<uint32_t>(cm);
    dm_[kPreselectionLow] = static_cast<uint16_t>(raw & 0xFFFF);
    dm_[kPreselectionLow + 1] = static_cast<uint16_t>(raw >> 16);
    UpdateStatus();
}

// Only sets the bit; the counter is zeroed at the next Advance.
void Machine::RequestCounterReset() { cio_[kResetWord] |= kResetBit; }

bool Machine::Running() const { return config_.running; }

void Machine::SetRunning(bool on)
{
    config_.running = on;
    // Forcing rewrites the status bits even when the state key is unchanged, restoring them if
    // they were overwritten through WriteCio.
    UpdateStatus(true);
}

bool Machine::GuardClosed() const { return config_.guardClosed; }

void Machine::SetGuardClosed(bool closed)
{
    config_.guardClosed = closed;
    UpdateStatus(true);
}

void Machine::SetSpeed(int cmPerSecond)
{
    config_.speedCmPerSecond = std::max(0, cmPerSecond);
    UpdateStatus();
}

void Machine::SetOvershoot(int cm)
{
    config_.overshootCm = std::max(0, cm);
    UpdateStatus();
}

void Machine::SetCutDwell(int ms) { config_.cutDwellMs = std::max(0, ms); }

void Machine::SetCycle(CutCycle cycle)
{
    config_.cycle = cycle;
    // A free-running cycle never waits for a reset.
    if (cycle == CutCycle::FreeRunning)
        awaitingReset_ = false;
}

// Only the Handshake cycle stands: after a cut until a reset, or while the preselection is 0.
bool Machine::Stands() const
{
    return config_.cycle == CutCycle::Handshake && (awaitingReset_ || Preselection() == 0);
}

int Machine::PiecesCut() const { return pieces_; }

// With a preselection of 100 and an overshoot of 3, the machine feeds while the counter is below
// 103. With a preselection of 0, it feeds up to the int32 maximum.
bool Machine::Feeding() const
{
    if (!config_.running || !config_.guardClosed || config_.speedCmPerSecond <= 0 || Stands())
        return false;
    const int64_t preselection = Preselection();
    if (preselection == 0)
        return Counter() < std::numeric_limits<int32_t>::max();
    return static_cast<int64_t>(Counter()) < preselection + config_.overshootCm;
}

void Machine::SetClock(const Clock& clock)
{
    clock_ = &clock;
    // The next AdvanceToNow then steps zero time, so switching clocks feeds nothing.
    lastNowMs_.reset();
}

void Machine::AdvanceToNow()
{
    const qint64 now = (clock_ != nullptr ? *clock_ : SystemClock()).NowMs();
    // The first call advances nothing, and a clock that went backwards counts as zero.
    const qint64 elapsed = lastNowMs_ ? std::max<qint64>(now - *lastNowMs_, 0) : 0;
    lastNowMs_ = now;
    Advance(std::chrono::milliseconds(elapsed));
}

void Machine::Advance(std::chrono::milliseconds elapsed)
{
    // The reset is applied before stepping, so the feed in this call starts from 0.
    if (cio_[kResetWord] & kResetBit) {
        cio_[kResetWord] &= static_cast<uint16_t>(~kResetBit);
        SetCounter(0);
        cutPending_ = false;
        awaitingReset_ = false;
    }
    if (elapsed.count() > 0)
        Step(elapsed.count());
    UpdateStatus();
}

// feedRemainder_ counts thousandths of a centimetre. For example, speed 150 over 10 ms adds 1500,
// which is +1 cm with 500 left over. At the cap the remainder is dropped, and the counter is never
// lowered if it already lies above the cap.
void Machine::Grow(int64_t ms, std::optional<int64_t> limit)
{
    const int64_t start = Counter();
    feedRemainder_ += static_cast<int64_t>(config_.speedCmPerSecond) * ms;
    int64_t next = start + feedRemainder_ / 1000;
    feedRemainder_ %= 1000;
    int64_t cap = std::numeric_limits<int32_t>::max();
    if (limit)
        cap = std::min(cap, *limit);
    if (next >= cap) {
        next = std::max(start, cap);
        feedRemainder_ = 0;
    }
    const auto raw = static_cast<uint32_t>(static_cast<int32_t>(next));
    dm_[kCounterLow] = static_cast<uint16_t>(raw & 0xFFFF);
    dm_[kCounterLow + 1] = static_cast<uint16_t>(raw >> 16);
}

// Dwell and feed both need the machine running: with the guard open or the run switch off
// the machine holds still, a pending cut included.
void Machine::Step(int64_t ms)
{
    while (ms > 0) {
        if (!config_.running || !config_.guardClosed)
            return;
        const int64_t preselection = Preselection();
        const int64_t counter = Counter();
        const int64_t stopAt = preselection + config_.overshootCm;
        // A pending cut is cancelled when the preselection is cleared or the counter is set below
        // it.
        if (cutPending_ && (preselection == 0 || counter < preselection))
            cutPending_ = false;
        if (!cutPending_ && Stands())
            return;
        if (cutPending_) {
            // Feeding continues during the dwell, but only up to preselection + overshoot. With a
            // dwell of 0, the cut happens at once.
            const int64_t chunk = std::min(ms, dwellLeftMs_);
            if (config_.speedCmPerSecond > 0 && chunk > 0)
                Grow(chunk, stopAt);
            dwellLeftMs_ -= chunk;
            ms -= chunk;
            if (dwellLeftMs_ <= 0) {
                cutPending_ = false;
                ++pieces_;
                cutLengths_.push_back(Counter());
                SetCounter(0);
                awaitingReset_ = config_.cycle == CutCycle::Handshake;
            }
            continue;
        }
        if (preselection != 0 && counter >= preselection) {
            StartDwellIfReached();
            continue;
        }
        if (config_.speedCmPerSecond <= 0)
            return;
        if (preselection == 0) {
            Grow(ms, std::nullopt);
            return;
        }
        // Feed up to the moment the counter reaches the preselection, then start the dwell.
        const int64_t missing = (preselection - counter) * 1000 - feedRemainder_;
        const int64_t msToPreselection = (missing + config_.speedCmPerSecond - 1) / config_.speedCmPerSecond;
        const int64_t chunk = std::min(ms, std::max<int64_t>(1, msToPreselection));
        Grow(chunk, stopAt);
        ms -= chunk;
    }
    // Starts the dwell when the time ran out exactly at the preselection.
    StartDwellIfReached();
}

void Machine::StartDwellIfReached()
{
    if (cutPending_ || !config_.running || !config_.guardClosed || Stands())
        return;
    const int32_t preselection = Preselection();
    if (preselection != 0 && Counter() >= preselection) {
        cutPending_ = true;
        dwellLeftMs_ = config_.cutDwellMs;
    }
}

// The key packs guard (1) and running (2). An unchanged key skips the writes, so values put into
// these CIO words by WriteCio stay until the state changes or a caller forces the update.
void Machine::UpdateStatus(bool force)
{
    const bool running = config_.running && config_.guardClosed;
    const int key = (config_.guardClosed ? 1 : 0) | (running ? 2 : 0);
    if (!force && lastStatusKey_ && *lastStatusKey_ == key)
        return;
    lastStatusKey_ = key;
    cio_[kStateWord] = WithBits(cio_[kStateWord], kStoppedBit, !running);
    cio_[kStateWord] = WithBits(cio_[kStateWord], kGuardBit, config_.guardClosed);
    cio_[kRunWord] = WithBits(cio_[kRunWord], kRunBit, running);
    cio_[kGuardWord] = WithBits(cio_[kGuardWord], kGuardSwitches, config_.guardClosed);
}

}  // namespace sim
