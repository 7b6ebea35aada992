#pragma once
// The SSP1601 digital signal processor: sixteen general registers (eight of them the
// bus's external registers), eight 8-bit pointer registers into two 256-word RAM
// banks, a six-entry return stack and a 16 x 16 multiplier, interpreted one
// instruction at a time against a cycle budget carried from call to call. The member
// definitions are in SSP1601Execute.hpp, included where the bus instantiates them.
//
// The bus (the Mega Drive's SVP cartridge chip) gives:
//   uint16_t readProgram(uint16_t address);   instruction RAM below 0x400, else ROM
//   uint16_t readExternal(int reg); void writeExternal(int reg, uint16_t value);
//   void accumulatorLowRead();                 a read of AL, which the bus may watch

#include "emukit/StateSerializer.hpp"

#include <array>
#include <cstdint>

namespace vantile::ssp1601 {

template <class Bus>
class SSP1601 final {
public:
    explicit SSP1601(Bus& bus) : bus(&bus) {}
    SSP1601(const SSP1601&) = delete;
    SSP1601& operator=(const SSP1601&) = delete;

    void reset();
    void run(int64_t n);

    uint16_t regRead(int reg);
    void regWrite(int reg, uint16_t value);
    uint16_t pointerRead(int op);
    void pointerWrite(int op, uint16_t value);
    uint16_t pointer2Read(int op);
    uint16_t programWord(uint16_t address) const;
    uint32_t product() const {
        return static_cast<uint32_t>(int32_t(int16_t(x)) * int32_t(int16_t(y))) * 2u;
    }

    void save(StateWriter& w) const;
    // Range-checks the stack pointer and the cycle budget; a bad state fails the
    // reader and leaves the DSP unchanged.
    void load(StateReader& r);

    Bus* bus;
    uint16_t x = 0, y = 0;
    uint32_t a = 0;
    uint16_t st = 0;
    uint16_t stackPointer = 0;
    uint16_t pc = 0x400;
    uint32_t p = 0;
    std::array<uint8_t, 8> r{};
    std::array<uint16_t, 512> ram{};
    std::array<uint16_t, 6> stack{};
    int64_t cycles = 0;

private:
    int extraCycles_ = 0;
    bool condition(int op) const;
    void push(uint16_t value);
    uint16_t pop();
    void logicFlags();
    void arithmeticFlags(uint32_t result);
    uint8_t& pointer(int op) { return r[((op >> 8) & 1) * 4 + (op & 3)]; }
    uint16_t immediate();
    void step(uint16_t op);
};

}  // namespace vantile::ssp1601
