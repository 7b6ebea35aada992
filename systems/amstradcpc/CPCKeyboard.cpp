#include "systems/amstradcpc/CPCKeyboard.hpp"

namespace vantile::cpc {

void CPCKeyboard::reset() {
    pads = {0, 0};
    keys.clear();
    recompute();
}

void CPCKeyboard::recompute() {
    lines.fill(0xFF);
    for (const CPCKey& k : keys)
        if (k.line >= 0 && k.line < 10 && k.bit >= 0 && k.bit < 8)
            lines[static_cast<size_t>(k.line)] &= static_cast<uint8_t>(~(1 << k.bit));
    lines[9] &= static_cast<uint8_t>(~(pads[0] & 0x3F));
    lines[6] &= static_cast<uint8_t>(~(pads[1] & 0x3F));
}

void CPCKeyboard::save(StateWriter& w) const {
    w.u8(pads[0]);
    w.u8(pads[1]);
    w.u32(static_cast<uint32_t>(keys.size()));
    for (const CPCKey& k : keys) w.u8(static_cast<uint8_t>(k.line << 4 | k.bit));
}

void CPCKeyboard::load(StateReader& r) {
    const uint8_t p0 = r.u8(), p1 = r.u8();
    const uint32_t n = r.u32();
    if (r.failed() || n > 80) {
        r.fail();
        return;
    }
    std::set<CPCKey> loaded;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t v = r.u8();
        if ((v >> 4) >= 10 || (v & 15) >= 8) r.fail();
        loaded.insert({v >> 4, v & 15});
    }
    if (r.failed()) return;
    pads = {static_cast<uint8_t>(p0 & 0x3F), static_cast<uint8_t>(p1 & 0x3F)};
    keys = std::move(loaded);
    recompute();
}

}  // namespace vantile::cpc
