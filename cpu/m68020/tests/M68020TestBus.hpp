/*
 * Backs the CPU's bus interface with one byte array that a test can fill and inspect directly. The
 * peek and poke helpers reach memory without a trace, while the overridden bus calls use those
 * same helpers and also pass through note(), which records them in order once logging is on. A
 * test can therefore set up code with words(), switch logging on, run the CPU and compare log with
 * a list of expected Access entries.
 */
#pragma once
// A flat 16 MiB memory for the 68020 tests that logs every request.

#include "cpu/m68020/M68020.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace vantile::m68020::test {

// bits is 0 for the kinds that carry no data (c, a, R). For an acknowledge, address holds the
// interrupt level.
struct Access {
    char kind;  // r w f (fetch16) c (chargeFetch) a (acknowledge) R (reset)
    int bits;
    uint32_t address;
    uint32_t value;
    bool operator==(const Access&) const = default;
};

class TestBus final : public M68020Bus {
public:
    std::vector<uint8_t> mem = std::vector<uint8_t>(1 << 24, 0);
    std::vector<Access> log;
    bool logging = false;
    int vectorOffset = 24;  // autovectors
    int resets = 0;
    int64_t lineCharges = 0;  // chargeFetch calls
    std::vector<std::pair<uint32_t, uint8_t>> onReset;  // bytes changed by RESET

    // Only the low 24 bits select a byte, so 0x01000000 reads byte 0. Wider helpers go byte by
    // byte, so they work at odd addresses and wrap at the top. The log keeps the full 32-bit
    // address.
    uint8_t peek8(uint32_t a) const { return mem[a & 0xFFFFFF]; }
    uint16_t peek16(uint32_t a) const { return static_cast<uint16_t>(peek8(a) << 8 | peek8(a + 1)); }
    uint32_t peek32(uint32_t a) const { return static_cast<uint32_t>(peek16(a)) << 16 | peek16(a + 2); }
    void poke8(uint32_t a, uint8_t v) { mem[a & 0xFFFFFF] = v; }
    void poke16(uint32_t a, uint16_t v) {
        poke8(a, static_cast<uint8_t>(v >> 8));
        poke8(a + 1, static_cast<uint8_t>(v));
    }
    void poke32(uint32_t a, uint32_t v) {
        poke16(a, static_cast<uint16_t>(v >> 16));
        poke16(a + 2, static_cast<uint16_t>(v));
    }
    void words(uint32_t a, std::initializer_list<uint16_t> ws) {
        for (uint16_t w : ws) {
            poke16(a, w);
            a += 2;
        }
    }
    void note(char k, int bits, uint32_t a, uint32_t v) {
        if (logging) log.push_back({k, bits, a, v});
    }

    uint8_t read8(uint32_t a) override {
        note('r', 8, a, peek8(a));
        return peek8(a);
    }
    uint16_t read16(uint32_t a) override {
        note('r', 16, a, peek16(a));
        return peek16(a);
    }
    uint32_t read32(uint32_t a) override {
        // A long read makes one entry of 32 bits, not four of 8, because peek32() itself logs
        // nothing.
        note('r', 32, a, peek32(a));
        return peek32(a);
    }
    void write8(uint32_t a, uint8_t v) override {
        note('w', 8, a, v);
        poke8(a, v);
    }
    void write16(uint32_t a, uint16_t v) override {
        note('w', 16, a, v);
        poke16(a, v);
    }
    void write32(uint32_t a, uint32_t v) override {
        note('w', 32, a, v);
        poke32(a, v);
    }
    uint16_t fetch16(uint32_t a) override {
        note('f', 16, a, peek16(a));
        return peek16(a);
    }
    void chargeFetch(uint32_t a) override {
        ++lineCharges;
        note('c', 0, a, 0);
    }
    int interruptAcknowledge(int level) override {
        note('a', 0, static_cast<uint32_t>(level), 0);
        // Level 3 gives vector 24 + 3 = 27 by default.
        return vectorOffset + level;
    }
    void resetInstruction() override {
        ++resets;
        note('R', 0, 0, 0);
        // Poked, so these changes leave no write entries in the log.
        for (auto [a, v] : onReset) poke8(a, v);
    }
};

}  // namespace vantile::m68020::test
