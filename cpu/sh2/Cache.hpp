#pragma once
// The SH7604's 4 KiB cache: 64 sets of four ways of 16-byte lines, with the cache
// control register's modes (CE, OD, TW, CP and the way of the address array). The
// owner's bus looks it up inline on each data access; instruction fetches bypass it.
//
// Replacement: each line keeps the shared use counter's value at its last hit or fill;
// the victim is the way with the most uses since (counter - stamp, modulo 256), the
// lowest way on ties. The hardware keeps six LRU bits per set instead; programs cannot
// tell the two apart except through the address array after many misses.

#include "emukit/StateSerializer.hpp"

#include <array>
#include <cstdint>
#include <cstring>

namespace vantile::sh2 {

class Cache {
public:
    static constexpr int sets = 64, ways = 4, lineSize = 16;
    static constexpr int recordSize = 256 * 4 + 256 + 4096 + 2;

    enum : uint8_t { CE = 0x01, OD = 0x04, TW = 0x08, CP = 0x10 };

    // Tag: bit 31 valid, bits 0-18 address bits 10-28 (fills only set bits 0-16).
    std::array<uint32_t, sets * ways> tags{};
    std::array<uint8_t, sets * ways> age{};
    std::array<uint8_t, sets * ways * lineSize> lines{};
    uint8_t useCounter = 0;
    uint8_t ccr = 0;

    static uint32_t tagOf(uint32_t a) { return 0x80000000u | ((a & 0x07FFFFFF) >> 10); }
    static int setOf(uint32_t a) { return int(a >> 4) & (sets - 1); }
    // BIOS, work RAM low and work RAM high; `a` is the 27-bit address.
    static bool cacheable(uint32_t a) {
        return a >= 0x06000000 || a < 0x00100000 || a - 0x00200000 < 0x00100000;
    }
    int firstWay() const { return (ccr & TW) ? 2 : 0; }
    bool enabled() const { return ccr & CE; }

    // The line holding `a` among the ways in use, stamped as used; null on a miss.
    [[gnu::always_inline]] uint8_t* hit(uint32_t a) {
        uint32_t t = tagOf(a);
        int base = setOf(a) * ways;
        const uint32_t* tag = &tags[base];
        bool low = !(ccr & TW);
        int w;
        if (tag[0] == t && low) w = 0;
        else if (tag[1] == t && low) w = 1;
        else if (tag[2] == t) w = 2;
        else if (tag[3] == t) w = 3;
        else return nullptr;
        age[base + w] = ++useCounter;
        return &lines[(base + w) * lineSize];
    }

    // The way a fill of set `set` replaces: the first invalid way in use, else the
    // one least recently used by the stamps.
    int victim(int set) const {
        int base = set * ways, best = firstWay();
        for (int w = best; w < ways; ++w)
            if (!(tags[base + w] & 0x80000000u)) return w;
        int bestElapsed = -1;
        for (int w = firstWay(); w < ways; ++w) {
            int elapsed = uint8_t(useCounter - age[base + w]);
            if (elapsed > bestElapsed) {
                bestElapsed = elapsed;
                best = w;
            }
        }
        return best;
    }

    // Fills the line of `a` from memory (`read32` of the 27-bit address) and returns it.
    template <class Read32>
    uint8_t* fill(uint32_t a, Read32&& read32) {
        int set = setOf(a), w = victim(set), at = set * ways + w;
        uint8_t* line = &lines[at * lineSize];
        uint32_t from = a & 0x07FFFFF0;
        for (int i = 0; i < lineSize; i += 4) {
            uint32_t v = read32(from + uint32_t(i));
            line[i] = uint8_t(v >> 24);
            line[i + 1] = uint8_t(v >> 16);
            line[i + 2] = uint8_t(v >> 8);
            line[i + 3] = uint8_t(v);
        }
        tags[at] = tagOf(a);
        age[at] = ++useCounter;
        return line;
    }

    // A write below 0x20000000 (by the processor or its DMA) updates the line that holds
    // it, in any way and whatever the modes; it never allocates.
    [[gnu::always_inline]] void update(uint32_t a, uint32_t v, int size) {
        uint32_t t = tagOf(a);
        int base = setOf(a) * ways;
        const uint32_t* tag = &tags[base];
        int w;
        if (tag[0] == t) w = 0;
        else if (tag[1] == t) w = 1;
        else if (tag[2] == t) w = 2;
        else if (tag[3] == t) w = 3;
        else return;
        uint8_t* p = &lines[(base + w) * lineSize + (a & 15)];
        if (size == 4) {
            v = __builtin_bswap32(v);
            std::memcpy(p, &v, 4);
        } else if (size == 2) {
            p[0] = uint8_t(v >> 8);
            p[1] = uint8_t(v);
        } else {
            p[0] = uint8_t(v);
        }
    }

    static uint32_t fromLine(const uint8_t* line, uint32_t a, int size) {
        const uint8_t* p = line + (a & 15);
        if (size == 1) return p[0];
        if (size == 2) return uint32_t(p[0]) << 8 | p[1];
        uint32_t v;
        std::memcpy(&v, p, 4);
        return __builtin_bswap32(v);
    }

    // Associative purge: every way holding the line of `a` becomes invalid.
    void purgeLine(uint32_t a);
    uint32_t readAddressArray(uint32_t a, int size) const;
    // Only long writes act.
    void writeAddressArray(uint32_t a, uint32_t v, int size);
    // A CCR write; CP empties the cache.
    void control(uint8_t v);

    void saveState(StateWriter& w) const;
    // Refuses tags with bits outside the valid bit and bits 0-18; a refused record
    // fails the reader and leaves the cache unchanged.
    void loadState(StateReader& r);
};

}  // namespace vantile::sh2
