#pragma once
// A flat 16 MiB memory with the console bus's interface: big-endian words and longs,
// odd word and long addresses raise the address error, and an optional window of
// addresses raises the bus error (nothing there).

#include "systems/jaguar/JaguarBus.hpp"

#include <cstdint>
#include <vector>

namespace vantile::jaguar::testing {

class FlatBus final {
public:
    FlatBus() : mem(0x1000000, 0) {}
    std::vector<uint8_t> mem;
    bool overlay = true;
    bool mmuEnabled = false;
    uint32_t mmuAddressMask = 0xFFFFFFFF;
    uint32_t faultBase = 0, faultEnd = 0;  // [base, end) of the 24-bit map is unmapped
    int writes = 0;

    uint8_t peek(uint32_t a) const { return mem[a & 0xFFFFFF]; }
    void poke(uint32_t a, uint8_t v) { mem[a & 0xFFFFFF] = v; }
    void pokeWord(uint32_t a, uint16_t v) {
        poke(a, uint8_t(v >> 8));
        poke(a + 1, uint8_t(v));
    }
    void pokeLong(uint32_t a, uint32_t v) {
        pokeWord(a, uint16_t(v >> 16));
        pokeWord(a + 2, uint16_t(v));
    }

    uint8_t readByte(uint32_t a) {
        check(a, AccessSize::byte, false);
        return mem[a & 0xFFFFFF];
    }
    uint16_t readWord(uint32_t a) {
        check(a, AccessSize::word, false);
        a &= 0xFFFFFF;
        return uint16_t(mem[a] << 8 | mem[(a + 1) & 0xFFFFFF]);
    }
    uint32_t readLong(uint32_t a) {
        check(a, AccessSize::longWord, false);
        a &= 0xFFFFFF;
        if (a <= 0xFFFFFC)
            return uint32_t(mem[a]) << 24 | uint32_t(mem[a + 1]) << 16 | uint32_t(mem[a + 2]) << 8 | mem[a + 3];
        return uint32_t(readWord(a)) << 16 | readWord(a + 2);
    }
    void writeByte(uint32_t a, uint8_t v) {
        check(a, AccessSize::byte, true);
        ++writes;
        mem[a & 0xFFFFFF] = v;
    }
    void writeWord(uint32_t a, uint16_t v) {
        check(a, AccessSize::word, true);
        ++writes;
        pokeWord(a, v);
    }
    void writeLong(uint32_t a, uint32_t v) {
        check(a, AccessSize::longWord, true);
        ++writes;
        pokeLong(a, v);
    }

private:
    void check(uint32_t a, AccessSize s, bool write) const {
        if (s != AccessSize::byte && (a & 1)) throw BusError(BusError::Kind::addressError, a & 0xFFFFFF, s, write);
        const uint32_t x = a & 0xFFFFFF;
        if (x >= faultBase && x < faultEnd) [[unlikely]]
            throw BusError(BusError::Kind::unmapped, x, s, write);
    }
};

}  // namespace vantile::jaguar::testing
