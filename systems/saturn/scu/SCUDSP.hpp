#pragma once
// The SCU's DSP: a fixed-point coprocessor with a 256-word program RAM, four 64-word
// data RAM banks, a 48-bit ALU, a 32x32 multiplier, its own DMA to the machine bus,
// loops and delayed jumps. The SH-2 loads and starts it through the SCU's ports; the
// scheduler hands it a credit of DSP cycles while it executes.

#include "emukit/StateSerializer.hpp"

#include <array>
#include <set>
#include <cstdint>

namespace vantile::saturn {

// What the DSP reaches outside itself: the machine bus (as the SCU) for its DMA, and
// the SCU's DSP-end interrupt.
class DSPHost {
public:
    virtual ~DSPHost() = default;
    virtual uint16_t dspRead16(uint32_t address) = 0;
    virtual void dspWrite16(uint32_t address, uint16_t value) = 0;
    virtual void dspEnded() = 0;  // ENDI
};

class SCUDSP {
public:
    // Bits of the flags word, as PPAF shows them.
    static constexpr uint32_t EX = 1u << 16, ES = 1u << 17, E = 1u << 18, V = 1u << 19, C = 1u << 20, Z = 1u << 21,
                              S = 1u << 22, T0 = 1u << 23;

    // Everything the saved state holds; loads fill a copy and take it only when whole.
    struct Registers {
        std::array<uint32_t, 256> program{};
        std::array<uint32_t, 256> data{};  // bank b is words b*64 .. b*64+63
        uint8_t pc = 0;
        uint32_t flags = 0;
        uint8_t ra = 0;                 // address of the PDA/PDD ports
        std::array<uint8_t, 4> ct{};    // CT0-CT3, 6 bits
        uint8_t delay = 0;              // pending delay-slot address; 0 when none
        uint8_t top = 0;
        uint16_t lop = 0;               // 12 bits
        int32_t rx = 0, ry = 0;
        int64_t mul = 0;
        int64_t alu = 0;                // ALU value in bits 47-0
        int16_t ph = 0;
        int32_t pl = 0;
        int16_t ach = 0;
        int32_t acl = 0;
        uint32_t ra0 = 0, wa0 = 0;      // DMA addresses in 32-bit words
    };

    explicit SCUDSP(DSPHost& host);

    void reset();
    bool executing() const { return (r_.flags & EX) != 0; }

    // The SCU's ports.
    void programControlWrite(uint32_t value, uint32_t mask);
    uint32_t programControlRead();      // clears E and V
    void programDataWrite(uint32_t value) { r_.program[r_.pc++] = value; }
    void dataAddressWrite(uint32_t value) { r_.ra = static_cast<uint8_t>(value); }
    void dataWrite(uint32_t value) { r_.data[r_.ra++] = value; }
    uint32_t dataRead() { return r_.data[r_.ra++]; }

    // Executes until `cycles` are spent or EX clears.
    void run(int cycles);

    void saveState(StateWriter& w) const;
    // Reads the record into `into`; false (and the reader failed) on a bad one.
    static bool readState(StateReader& r, Registers& into);
    bool loadState(StateReader& r);
    void take(const Registers& regs) { r_ = regs; }

    const Registers& registers() const { return r_; }
    Registers& registers() { return r_; }

    int starts = 0;               // control writes with EX set
    bool log = false;             // SAT_DSPLOG: starts, programs, LOP, M0, END and DMA lines
    std::set<uint32_t> seenPrograms;  // the hashes of the programs the log has shown
    bool nopKeepsALU = false;     // SAT_DSPNOPALT: NOP leaves the ALU alone
    static bool nopKeepsALUFromEnvironment();

private:
    uint32_t sourceValue(unsigned code, bool advance);
    void setDest(unsigned code, uint32_t value);
    void aluOp(uint32_t op);
    void operation(uint32_t op);
    void moveImmediate(uint32_t op);
    int dmaOp(uint32_t op);
    bool condition(uint32_t op) const;
    void jumpTo(uint8_t target);
    void setFlag(uint32_t bit, bool on) { r_.flags = on ? (r_.flags | bit) : (r_.flags & ~bit); }
    void storeAlu32(uint32_t result);
    void logStart(uint32_t value, uint32_t mask);

    DSPHost& host_;
    Registers r_;
    bool updateMul_ = false;
    uint8_t instructionPC_ = 0;  // the address of the instruction running, for the log
};

}  // namespace vantile::saturn
