#pragma once
// The machine side of the 8048: program memory, external data memory, the two ports,
// BUS, the test pins and the passage of time. The processor reports an instruction's
// machine cycles through `cyclesPassed` before any other access of that instruction,
// so every read sees the machine after those cycles.

#include <concepts>
#include <cstdint>

namespace vantile::mcs48 {

class MCS48Bus {
public:
    virtual ~MCS48Bus() = default;

    // 12-bit program address (bit 11 is the memory bank).
    virtual uint8_t programRead(int address) = 0;
    // MOVX: the full 8 bits of R0 or R1.
    virtual uint8_t externalRead(int address) = 0;
    virtual void externalWrite(int address, uint8_t value) = 0;
    // Port 1 or 2: the pin levels (the processor ANDs them with its latch).
    virtual uint8_t portRead(int port) = 0;
    // Every change of a port latch, also the reset's and the expander's.
    virtual void portWrite(int port, uint8_t value) = 0;
    virtual uint8_t busRead() = 0;
    virtual void busWrite(uint8_t value) = 0;
    // Pin 0 is T0, 1 is T1: 0 low, 1 high.
    virtual int testRead(int pin) = 0;
    // 1 or 2 machine cycles have just elapsed.
    virtual void cyclesPassed(int cycles) = 0;
};

// What `BasicMCS48<Bus>` needs of a bus type; a `final` machine gets inlined calls.
template <class B>
concept MCS48BusType = requires(B& bus, int n, uint8_t v) {
    { bus.programRead(n) } -> std::convertible_to<uint8_t>;
    { bus.externalRead(n) } -> std::convertible_to<uint8_t>;
    bus.externalWrite(n, v);
    { bus.portRead(n) } -> std::convertible_to<uint8_t>;
    bus.portWrite(n, v);
    { bus.busRead() } -> std::convertible_to<uint8_t>;
    bus.busWrite(v);
    { bus.testRead(n) } -> std::convertible_to<int>;
    bus.cyclesPassed(n);
};

}  // namespace vantile::mcs48
