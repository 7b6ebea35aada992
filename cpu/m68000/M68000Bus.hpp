#pragma once
// The machine side of the 68000: one call per bus access, in program order. While a
// call runs, the processor's `functionCode` holds the access's function code and its
// `cycles` (mc68000) or `now` (scc68070) the time at which the access starts; the
// processor adds the access's 4 cycles after the call returns. A machine signals a
// bus error by setting the processor's `busErrorPending` before it returns.

#include <concepts>
#include <cstdint>

namespace vantile::m68000 {

class M68000Bus {
public:
    virtual ~M68000Bus() = default;

    virtual uint8_t read8(uint32_t address) = 0;
    // Data reads and exception vectors; the address is always even.
    virtual uint16_t read16(uint32_t address) = 0;
    virtual void write8(uint32_t address, uint8_t value) = 0;
    virtual void write16(uint32_t address, uint16_t value) = 0;
    // The read-modify-write cycle of TAS: returns the byte read. Writing it back with
    // bit 7 set is the machine's decision.
    virtual uint8_t tas(uint32_t address) = 0;
    // Returns the vector number to use (autovector of a level: 24 + level).
    virtual int interruptAcknowledge(int level) = 0;
    // The RESET instruction pulses the reset line.
    virtual void resetInstruction() = 0;
    // Program-space reads of the mc68000 model and PC-relative operands of both models.
    virtual uint16_t readProgram16(uint32_t address) { return read16(address); }
    // Program-space reads of the scc68070 model.
    virtual uint16_t fetchProgram16(uint32_t address) { return readProgram16(address); }
    // scc68070: the program word at this address is charged; answer with addWaitStates.
    virtual void programWaitStates(uint32_t address) {}
};

// What `BasicM68000<Bus>` needs of a bus type. readProgram16, fetchProgram16 and
// programWaitStates are optional: a bus without them gets the defaults above.
template <class B>
concept M68000BusType = requires(B& bus, uint32_t address, uint8_t b, uint16_t w, int level) {
    { bus.read8(address) } -> std::convertible_to<uint8_t>;
    { bus.read16(address) } -> std::convertible_to<uint16_t>;
    bus.write8(address, b);
    bus.write16(address, w);
    { bus.tas(address) } -> std::convertible_to<uint8_t>;
    { bus.interruptAcknowledge(level) } -> std::convertible_to<int>;
    bus.resetInstruction();
};

}  // namespace vantile::m68000
