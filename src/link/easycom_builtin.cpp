/*
 * Answers the vendor library's calls from a simulated machine instead of a serial line. Each read
 * or write first brings the machine up to the present, then matches the object code and index to
 * the counter, the preselection, the reset request or a bit of the machine's state word, and packs
 * numbers little-endian into the caller's buffer. Reads and writes are refused until Open_ComPort
 * succeeds, and again after Close_ComPort. MakeBuiltInEasyCom is this file's only entry point; the
 * object keeps a reference to the machine, so the machine must outlive it.
 */
#include "link/easycom_builtin.h"

#include "link/easycom_status.h"
#include "sim/machine.h"

#include <cstring>

namespace plc {

namespace {

// Machine words behind the state values, as the PLC program keeps them.
constexpr int kStateWord = 1205;
constexpr uint16_t kStoppedBit = 1u << 3;
constexpr uint16_t kGuardClosedBit = 1u << 10;

// Low byte first: 0x0203 is written as the bytes 03 02. The memcpy lets the buffer be unaligned.
void PutLe16(void* buffer, uint16_t value)
{
    const uint8_t bytes[2] = {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8)};
    std::memcpy(buffer, bytes, sizeof bytes);
}

// Stores the two's-complement bits, so -1 becomes FF FF FF FF.
void PutLe32(uint8_t* bytes, int32_t value)
{
    const auto raw = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<uint8_t>(raw >> (8 * i));
}

// The reverse of PutLe32: bytes 01 00 00 00 give 1, and FF FF FF FF give -1.
int32_t GetLe32(const void* buffer)
{
    uint8_t bytes[4];
    std::memcpy(bytes, buffer, sizeof bytes);
    uint32_t raw = 0;
    for (int i = 0; i < 4; ++i)
        raw |= static_cast<uint32_t>(bytes[i]) << (8 * i);
    return static_cast<int32_t>(raw);
}

// The built-in simulated machine behind the library's calls, with the vendor's object codes:
//   10/50 counter (read, 4 bytes LE signed)       10/20 preselection (read and write, 4 bytes)
//   4/44  reset request (write 1 byte, value 1)    4/0   state block (read, 32 bytes)
//   0/1   16-bit value, bit 9 = guard closed       1/0   16-bit value, bit 0 = running
// Guard and running follow the machine's IR 1205, as a Host Link station sees them.
class SimulatedEasyCom final : public EasyCom {
public:
    explicit SimulatedEasyCom(sim::Machine& machine) : machine_(machine) {}

    int32_t Open_ComPort(uint8_t port, int32_t baudRate) override
    {
        // Only port 0 is refused; any other byte counts as open, and no real port is touched.
        if (port == 0)
            return kBadPort;
        if (baudRate <= 0)
            return kBadSpeed;
        open_ = true;
        return kDone;
    }

    int32_t Close_ComPort() override
    {
        open_ = false;
        return kDone;
    }

    int32_t Read_Object_Value(int32_t, int32_t objectCode, int32_t index, void* buffer) override
    {
        if (!open_)
            return kNotOpen;
        if (buffer == nullptr)
            return kBadLength;
        sim::Machine& machine = machine_;
        // Advancing first makes the counter include the time that passed since the last call.
        machine.AdvanceToNow();
        // The state word is read once per call, even for objects that do not use it.
        const uint16_t state = machine.ReadCio(kStateWord);
        if (objectCode == 10 && index == 50) {
            uint8_t bytes[4];
            PutLe32(bytes, machine.Counter());
            std::memcpy(buffer, bytes, sizeof bytes);
            return kDone;
        }
        if (objectCode == 10 && index == 20) {
            uint8_t bytes[4];
            PutLe32(bytes, machine.Preselection());
            std::memcpy(buffer, bytes, sizeof bytes);
            return kDone;
        }
        if (objectCode == 0 && index == 1) {
            // Bit 10 of the state word (guard closed) is moved to bit 9 of the reply, the bit the
            // protocol tests.
            PutLe16(buffer, (state & kGuardClosedBit) ? uint16_t(1u << 9) : uint16_t(0));
            return kDone;
        }
        if (objectCode == 1 && index == 0) {
            // Running is the inverse of stopped bit 3: a state of 0x0008 gives 0, a state of 0
            // gives 1.
            PutLe16(buffer, (state & kStoppedBit) ? uint16_t(0) : uint16_t(1));
            return kDone;
        }
        if (objectCode == 4 && index == 0) {
            // The state block: counter, preselection, then the PLC's status words.
            uint8_t block[32] = {};
            // Layout: bytes 0-3 counter, 4-7 preselection, 8-9 state word, 10-11 CIO word 0, 12-13
            // CIO word 1, and the rest zero. All 32 bytes are copied, so the caller's buffer must
            // hold 32.
            PutLe32(block, machine.Counter());
            PutLe32(block + 4, machine.Preselection());
            PutLe16(block + 8, state);
            PutLe16(block + 10, machine.ReadCio(0));
            PutLe16(block + 12, machine.ReadCio(1));
            std::memcpy(buffer, block, sizeof block);
            return kDone;
        }
        return kUnknownObject;
    }

    int32_t Write_Object_Value(int32_t, int32_t objectCode, int32_t index, int32_t length,
                               void* data) override
    {
        if (!open_)
            return kNotOpen;
        if (data == nullptr)
            return kBadLength;
        sim::Machine& machine = machine_;
        machine.AdvanceToNow();
        if (objectCode == 10 && index == 20) {
            // The length must be exactly 4; anything else changes nothing.
            if (length != 4)
                return kBadLength;
            machine.SetPreselection(GetLe32(data));
            return kDone;
        }
        if (objectCode == 4 && index == 44) {
            if (length != 1)
                return kBadLength;
            uint8_t value = 0;
            std::memcpy(&value, data, 1);
            // Any byte other than 1 is still answered with kDone but resets nothing.
            if (value == 1)
                machine.RequestCounterReset();
            return kDone;
        }
        return kUnknownObject;
    }

    bool IsSimulated() const override { return true; }

private:
    sim::Machine& machine_;
    bool open_ = false;
};

}  // namespace

std::unique_ptr<EasyCom> MakeBuiltInEasyCom(sim::Machine& machine)
{
    return std::make_unique<SimulatedEasyCom>(machine);
}

}  // namespace plc
