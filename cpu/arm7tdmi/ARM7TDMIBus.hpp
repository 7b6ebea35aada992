#pragma once
// The machine side of the ARM7TDMI. Each access returns or takes a 32-bit value and
// adds its own wait-state cost to `cycles`; the processor adds internal cycles to the
// same counter. Data accesses carry the address the processor puts out, aligned or not
// (LDM and STM words come aligned); the machine aligns them as its memories do.

#include <concepts>
#include <cstdint>

namespace vantile::arm7tdmi {

class ARM7TDMIBus {
public:
    virtual ~ARM7TDMIBus() = default;

    virtual uint32_t fetch32(uint32_t address, bool sequential) = 0;
    virtual uint32_t fetch16(uint32_t address, bool sequential) = 0;
    virtual uint32_t read8(uint32_t address, bool sequential) = 0;
    virtual uint32_t read16(uint32_t address, bool sequential) = 0;
    virtual uint32_t read32(uint32_t address, bool sequential) = 0;
    virtual void write8(uint32_t address, uint32_t value, bool sequential) = 0;
    virtual void write16(uint32_t address, uint32_t value, bool sequential) = 0;
    virtual void write32(uint32_t address, uint32_t value, bool sequential) = 0;
    // True when the machine answered the software interrupt itself.
    virtual bool handleSWI(uint32_t comment) = 0;

    int64_t cycles = 0;
};

template <class B>
concept ARM7TDMIBusType = requires(B& bus, uint32_t a, uint32_t v, bool s) {
    { bus.fetch32(a, s) } -> std::convertible_to<uint32_t>;
    { bus.fetch16(a, s) } -> std::convertible_to<uint32_t>;
    { bus.read8(a, s) } -> std::convertible_to<uint32_t>;
    { bus.read16(a, s) } -> std::convertible_to<uint32_t>;
    { bus.read32(a, s) } -> std::convertible_to<uint32_t>;
    bus.write8(a, v, s);
    bus.write16(a, v, s);
    bus.write32(a, v, s);
    { bus.handleSWI(a) } -> std::convertible_to<bool>;
    bus.cycles += 1;
};

}  // namespace vantile::arm7tdmi
