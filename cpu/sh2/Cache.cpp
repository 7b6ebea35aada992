#include "cpu/sh2/Cache.hpp"

#include <bit>
#include <cstring>

namespace vantile::sh2 {

void Cache::purgeLine(uint32_t a) {
    uint32_t t = 0x80000000u | ((a >> 10) & 0x1FFFF);
    int base = setOf(a) * ways;
    for (int w = 0; w < ways; ++w)
        if (tags[base + w] == t) tags[base + w] = 0;
}

uint32_t Cache::readAddressArray(uint32_t a, int size) const {
    uint32_t tag = tags[setOf(a) * ways + (ccr >> 6)];
    uint32_t word = (tag & 0x80000000u) ? 4 | (tag & 0x7FFFF) << 10 : 0;
    if (size == 4) return word;
    if (size == 2) return (a & 2) ? word & 0xFFFF : word >> 16;
    return uint8_t(word >> (24 - 8 * (a & 3)));
}

void Cache::writeAddressArray(uint32_t a, uint32_t v, int size) {
    if (size != 4) return;
    tags[setOf(a) * ways + (ccr >> 6)] = (v & 4) ? 0x80000000u | ((v >> 10) & 0x7FFFF) : 0;
}

void Cache::control(uint8_t v) {
    ccr = uint8_t(v & ~CP);  // CP acts once and reads back clear
    if (v & CP) tags.fill(0);
}

// The tags as little-endian words, then the ages and the lines' bytes: blocks of the
// record, written and read whole (a value at a time, the lines' 4 KiB are most of a
// save's fields under the sanitizers).
void Cache::saveState(StateWriter& w) const {
    if constexpr (std::endian::native == std::endian::little) {
        w.raw(tags.data(), sizeof tags);
    } else {
        for (uint32_t t : tags) w.u32(t);
    }
    w.raw(age.data(), age.size());
    w.raw(lines.data(), lines.size());
    w.u8(useCounter);
    w.u8(ccr);
}

void Cache::loadState(StateReader& r) {
    Cache c;
    bool ok = true;
    auto block = [&](void* into, size_t count) {
        if (const uint8_t* from = r.view(int64_t(count))) std::memcpy(into, from, count);
    };
    if constexpr (std::endian::native == std::endian::little) {
        block(c.tags.data(), sizeof c.tags);
    } else {
        for (uint32_t& t : c.tags) t = r.u32();
    }
    for (uint32_t t : c.tags) ok = ok && (t & ~0x8007FFFFu) == 0;
    block(c.age.data(), c.age.size());
    block(c.lines.data(), c.lines.size());
    c.useCounter = r.u8();
    c.ccr = r.u8();
    if (!r.ok() || !ok) {
        r.fail();
        return;
    }
    *this = c;
}

}  // namespace vantile::sh2
