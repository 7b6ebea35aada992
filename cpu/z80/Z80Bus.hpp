#pragma once
// The machine side of the Z80: one call per bus access, in program order. The CPU
// adds an access's T-states to `tStates` after the call returns, so during a call the
// counter holds the time at which that cycle starts, and anything the machine adds
// (wait states, contention) stays in the count.

#include <concepts>
#include <cstdint>

namespace vantile::z80 {

class Z80Bus {
public:
    virtual ~Z80Bus() = default;

    // Opcode fetch (M1): opcodes, prefixes, the dummy fetch of HALT and NMI. 4 T-states.
    virtual uint8_t fetch(uint16_t address) = 0;
    // Any other memory read. 3 T-states.
    virtual uint8_t read(uint16_t address) = 0;
    // Memory write. 3 T-states.
    virtual void write(uint16_t address, uint8_t value) = 0;
    // IN with the full 16-bit port address. 4 T-states.
    virtual uint8_t portRead(uint16_t port) = 0;
    // OUT. 4 T-states.
    virtual void portWrite(uint16_t port, uint8_t value) = 0;
    // Cycles with no bus access; `count` T-states.
    virtual void internalCycles(int count) = 0;
    // Maskable interrupt acknowledge: the byte on the data bus. 6 T-states.
    virtual uint8_t interruptAcknowledge() = 0;
};

// What `BasicZ80<Bus>` needs of a bus type. A machine whose bus class is `final`
// (or has no virtual functions at all) gets direct, inlinable calls.
template <class B>
concept Z80BusType = requires(B& bus, uint16_t address, uint8_t value, int count) {
    { bus.fetch(address) } -> std::convertible_to<uint8_t>;
    { bus.read(address) } -> std::convertible_to<uint8_t>;
    bus.write(address, value);
    { bus.portRead(address) } -> std::convertible_to<uint8_t>;
    bus.portWrite(address, value);
    bus.internalCycles(count);
    { bus.interruptAcknowledge() } -> std::convertible_to<uint8_t>;
};

}  // namespace vantile::z80
