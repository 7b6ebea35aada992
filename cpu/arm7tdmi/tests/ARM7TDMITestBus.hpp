/*
 * Backs the processor with one byte array that repeats through the address space, and adds the
 * price of each bus access to the cycle count. Tests fill and inspect memory with the peek and
 * poke calls, which cost nothing, then use the SWI fields to choose how a software interrupt is
 * answered and to see what was asked.
 */
#pragma once
// A flat 256 KiB test machine: a non-sequential access costs 2 cycles and a sequential
// one 1, whatever the width, so cycle counts in the tables read as N = 2, S = 1.

#include "cpu/arm7tdmi/ARM7TDMI.hpp"

#include <vector>

namespace vantile::arm7tdmi::testing {

class FlatBus final : public ARM7TDMIBus {
public:
    std::vector<uint8_t> memory = std::vector<uint8_t>(0x40000);
    bool answerSWI = false;
    int lastSWI = -1;
    int swiCount = 0;
    int repeatsLeft = 0;  // answered SWIs that suspend themselves to run again
    // Needed when repeatsLeft is used: handleSWI skips the repeat while this is null.
    ARM7TDMI* cpu = nullptr;

    uint32_t peek32(uint32_t a) const {
        // Drops the low two bits and wraps at 256 KiB, so 0x40006 gives the word at 4, with no
        // rotation for the unaligned address.
        a &= 0x3FFFC;
        return memory[a] | memory[a + 1] << 8 | memory[a + 2] << 16 | uint32_t(memory[a + 3]) << 24;
    }
    void poke32(uint32_t a, uint32_t v) {
        a &= 0x3FFFC;
        for (int i = 0; i < 4; ++i) memory[a + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    void poke16(uint32_t a, uint32_t v) {
        a &= 0x3FFFE;
        memory[a] = static_cast<uint8_t>(v);
        memory[a + 1] = static_cast<uint8_t>(v >> 8);
    }
    uint32_t fetch32(uint32_t a, bool s) override { return read32(a, s); }
    uint32_t fetch16(uint32_t a, bool s) override { return read16(a, s); }
    uint32_t read8(uint32_t a, bool s) override {
        cost(s);
        return memory[a & 0x3FFFF];
    }
    uint32_t read16(uint32_t a, bool s) override {
        cost(s);
        a &= 0x3FFFE;
        return memory[a] | memory[a + 1] << 8;
    }
    uint32_t read32(uint32_t a, bool s) override {
        cost(s);
        return peek32(a);
    }
    void write8(uint32_t a, uint32_t v, bool s) override {
        cost(s);
        memory[a & 0x3FFFF] = static_cast<uint8_t>(v);
    }
    void write16(uint32_t a, uint32_t v, bool s) override {
        cost(s);
        poke16(a, v);
    }
    void write32(uint32_t a, uint32_t v, bool s) override {
        cost(s);
        poke32(a, v);
    }
    bool handleSWI(uint32_t comment) override {
        lastSWI = static_cast<int>(comment);
        ++swiCount;
        // The count drops before the repeat is requested, so the answers stop repeating at 0.
        // answerSWI is returned either way.
        if (repeatsLeft > 0 && cpu) {
            --repeatsLeft;
            cpu->repeatInstruction();
        }
        return answerSWI;
    }

private:
    void cost(bool sequential) { cycles += sequential ? 1 : 2; }
};

}  // namespace vantile::arm7tdmi::testing
