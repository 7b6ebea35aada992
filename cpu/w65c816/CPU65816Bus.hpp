#pragma once
// The owner's side of the 65C816: every bus cycle is exactly one call, made when the
// cycle happens. The processor keeps no time; the owner charges each call, maps the
// address and latches NMI and IRQ into the processor inside `cpuLastCycle()`.

#include <concepts>
#include <cstdint>

namespace vantile::w65c816 {

// The bus status outputs (VDA, VPA, VPB, MLB) a read or write carries.
namespace CPUSignal {
inline constexpr uint8_t vda = 1;
inline constexpr uint8_t vpa = 2;
inline constexpr uint8_t vpb = 4;
inline constexpr uint8_t mlb = 8;
inline constexpr uint8_t data = vda;             // operands, pointers, stack
inline constexpr uint8_t program = vpa;          // operand bytes in the program stream
inline constexpr uint8_t opcode = vda | vpa;     // opcode fetch
inline constexpr uint8_t vector = vda | vpb;     // interrupt and reset vector bytes
inline constexpr uint8_t lockedData = vda | mlb; // operand of a read-modify-write
}  // namespace CPUSignal

// Addresses are 24-bit: bank << 16 | offset.
class CPU65816Bus {
public:
    virtual ~CPU65816Bus() = default;

    virtual uint8_t cpuRead(uint32_t address, uint8_t signal) = 0;
    virtual void cpuWrite(uint32_t address, uint8_t value, uint8_t signal) = 0;
    // An internal cycle; the address is the one shown on the bus, with no request.
    virtual void cpuIdle(uint32_t address) = 0;
    // The modify cycle of a read-modify-write in emulation mode: the byte just read is
    // written back unchanged.
    virtual void cpuIdleWrite(uint32_t address, uint8_t value) = 0;
    // The modify cycle of a read-modify-write in native mode, memory still locked.
    virtual void cpuIdleLocked(uint32_t address) = 0;
    // Once per instruction or sequence, right before its final bus cycle (not a cycle
    // itself): catch up and latch `nmiPending` / `irqPending` / clear `waiting`.
    virtual void cpuLastCycle() = 0;
};

// What `BasicCPU65816<Bus>` needs of a bus type. A machine whose bus class is `final`
// gets direct, inlinable calls.
template <class B>
concept CPU65816BusType = requires(B& bus, uint32_t address, uint8_t value) {
    { bus.cpuRead(address, value) } -> std::convertible_to<uint8_t>;
    bus.cpuWrite(address, value, value);
    bus.cpuIdle(address);
    bus.cpuIdleWrite(address, value);
    bus.cpuIdleLocked(address);
    bus.cpuLastCycle();
};

}  // namespace vantile::w65c816
