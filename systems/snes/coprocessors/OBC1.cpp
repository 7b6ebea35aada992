/*
 * Redirects a few register addresses into a sprite table in cartridge RAM, at a position set by
 * two selector registers that are also stored in RAM, which lets power rebuild the decoded fields.
 */
#include "systems/snes/coprocessors/OBC1.hpp"

namespace vantile::snes {

void OBC1::power() {
    basePointer = (at(0x1FF5) & 1) ? 0x1800 : 0x1C00;
    address = at(0x1FF6) & 0x7F;
    shift = (at(0x1FF6) & 3) * 2;
}

uint8_t OBC1::read(uint32_t a) {
    a &= 0x1FFF;
    if (a >= 0x1FF0 && a <= 0x1FF3) return at(basePointer + 4 * address + (a & 3));
    if (a == 0x1FF4) return at(basePointer + 0x200 + (address >> 2));
    return at(a);
}

void OBC1::write(uint32_t a, uint8_t value) {
    a &= 0x1FFF;
    if (a >= 0x1FF0 && a <= 0x1FF3) {
        at(basePointer + 4 * address + (a & 3)) = value;
    } else if (a == 0x1FF4) {
        // Four entries share a byte and only the selected pair of bits changes: entry 5 uses byte
        // 1, bits 2 and 3.
        uint8_t& b = at(basePointer + 0x200 + (address >> 2));
        b = static_cast<uint8_t>((b & ~(3 << shift)) | ((value & 3) << shift));
    } else {
        if (a == 0x1FF5) basePointer = (value & 1) ? 0x1800 : 0x1C00;
        if (a == 0x1FF6) {
            address = value & 0x7F;
            shift = (value & 3) * 2;
        }
        at(a) = value;
    }
}

void OBC1::saveState(StateWriter& w) const {
    w.integer(address);
    w.integer(basePointer);
    w.integer(shift);
}

void OBC1::loadState(StateReader& r) {
    address = r.integer() & 0x7F;
    basePointer = r.integer() == 0x1800 ? 0x1800 : 0x1C00;
    // Keeps the shift even and within 0 to 6.
    shift = r.integer() & 6;
}

}  // namespace vantile::snes
