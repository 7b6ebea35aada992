#include "cpu/sh2/Cache.hpp"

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

void Cache::saveState(StateWriter& w) const {
    for (uint32_t t : tags) w.u32(t);
    for (uint8_t v : age) w.u8(v);
    for (uint8_t v : lines) w.u8(v);
    w.u8(useCounter);
    w.u8(ccr);
}

void Cache::loadState(StateReader& r) {
    Cache c;
    bool ok = true;
    for (uint32_t& t : c.tags) {
        t = r.u32();
        ok = ok && (t & ~0x8007FFFFu) == 0;
    }
    for (uint8_t& v : c.age) v = r.u8();
    for (uint8_t& v : c.lines) v = r.u8();
    c.useCounter = r.u8();
    c.ccr = r.u8();
    if (!r.ok() || !ok) {
        r.fail();
        return;
    }
    *this = c;
}

}  // namespace vantile::sh2
