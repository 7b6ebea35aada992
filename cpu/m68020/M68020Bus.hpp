#pragma once
// The machine side of the 68020. Addresses arrive already masked with the processor's
// addressMask; word and long requests and fetch16 come at even addresses only (a long
// may be at 4n+2). The processor charges its own bus cycles; a machine that wants an
// access to take longer calls addWaitStates while serving it.

#include <concepts>
#include <cstdint>

namespace vantile::m68020 {

class M68020Bus {
public:
    virtual ~M68020Bus() = default;
    virtual uint8_t read8(uint32_t address) = 0;
    virtual uint16_t read16(uint32_t address) = 0;
    // Default: two word reads, high word first; the second address wraps at 32 bits.
    virtual uint32_t read32(uint32_t address) {
        uint32_t hi = read16(address);
        return hi << 16 | read16(address + 2);
    }
    virtual void write8(uint32_t address, uint8_t value) = 0;
    virtual void write16(uint32_t address, uint16_t value) = 0;
    virtual void write32(uint32_t address, uint32_t value) {
        write16(address, static_cast<uint16_t>(value >> 16));
        write16(address + 2, static_cast<uint16_t>(value));
    }
    // Instruction-stream words (opcodes, extension words, the RESET capture).
    virtual uint16_t fetch16(uint32_t address) { return read16(address); }
    // The instruction stream entered a long word the cache did not supply.
    virtual void chargeFetch(uint32_t address) {}
    // Returns the vector number (low 8 bits used); 24 + level is the autovector.
    virtual int interruptAcknowledge(int level) = 0;
    virtual void resetInstruction() = 0;
};

// What BasicM68020<Bus> needs of a bus type; read32, write32, fetch16 and chargeFetch
// are optional (a bus without them gets the defaults above).
template <class B>
concept M68020BusType = requires(B& bus, uint32_t address, uint8_t b, uint16_t w, int level) {
    { bus.read8(address) } -> std::convertible_to<uint8_t>;
    { bus.read16(address) } -> std::convertible_to<uint16_t>;
    bus.write8(address, b);
    bus.write16(address, w);
    { bus.interruptAcknowledge(level) } -> std::convertible_to<int>;
    bus.resetInstruction();
};

}  // namespace vantile::m68020
