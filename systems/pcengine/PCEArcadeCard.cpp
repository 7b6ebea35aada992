/*
 * Decodes reads and writes of the card's registers and moves its state in and out of a save. The
 * low 13 bits of the offset select the identification bytes, the shift unit or one of four 16-byte
 * page blocks. Data port accesses in both directions go through address(), which also steps the
 * page, so reading a data port can change state. Shifts and rotates happen at the moment their
 * count is written.
 */
#include "systems/pcengine/PCEArcadeCard.hpp"

#include "systems/pcengine/PCEDiagnostics.hpp"

namespace vantile::pce {

std::optional<uint8_t> PCEArcadeCard::read(uint16_t offset) {
    const uint16_t a = offset & 0x1FFF;
    if (a >= 0x1AE0 && a <= 0x1AE3) return uint8_t(aluValue >> (8 * (a - 0x1AE0)));
    if (a == 0x1AE4) return aluShift;
    if (a == 0x1AE5) return aluRotate;
    if (a == 0x1AFD) return 0x00;
    if (a == 0x1AFE) return 0x10;
    if (a == 0x1AFF) return 0x51;
    // Bits 4 and 5 pick the page and bit 6 is ignored: $1A12 and $1A52 both name the low base byte
    // of page 1.
    if ((a & 0x1F80) != 0x1A00) return std::nullopt;
    const int p = (a >> 4) & 3;
    Page& page = pages[size_t(p)];
    switch (a & 0x0F) {
        case 0x0:
        case 0x1: return dram[address(p)];
        case 0x2: return uint8_t(page.base);
        case 0x3: return uint8_t(page.base >> 8);
        case 0x4: return uint8_t(page.base >> 16);
        case 0x5: return uint8_t(page.offset);
        case 0x6: return uint8_t(page.offset >> 8);
        case 0x7: return uint8_t(page.adjust);
        case 0x8: return uint8_t(page.adjust >> 8);
        case 0x9: return page.control;
        default: return std::nullopt;
    }
}

void PCEArcadeCard::write(uint16_t offset, uint8_t value) {
    const uint16_t a = offset & 0x1FFF;
    // The data ports and the two low bytes of the shift register are left out: they
    // are written far too often to follow.
    if (logging && (a & 0x0F) > 1)
        diagnosticLine(diagnosticFormat("[arcade] write %04x = %02x  %s\n", a, value,
                                        debugLocation ? debugLocation().c_str() : ""));
    if (a >= 0x1AE0 && a <= 0x1AE3) {
        const int shift = 8 * (a - 0x1AE0);
        aluValue = (aluValue & ~(0xFFu << shift)) | uint32_t(value) << shift;
        return;
    }
    if (a == 0x1AE4) {
        aluShift = value & 15;
        // The count is a signed nibble: 0 to 7 shift left, 8 to 15 shift right by 16 minus the
        // value, so 15 moves one place right and 8 moves eight.
        if (!(value & 8)) aluValue <<= aluShift;
        else aluValue >>= (16 - aluShift);
        return;
    }
    if (a == 0x1AE5) {
        aluRotate = value & 15;
        const int n = (value & 8) ? 32 - (16 - aluRotate) : aluRotate;  // as a left rotation
        // Shifting a 32-bit value by 32 is undefined, so a zero rotation is skipped. Value 15
        // gives n = 31, which is one place to the right.
        if (n % 32) aluValue = (aluValue << (n % 32)) | (aluValue >> (32 - n % 32));
        return;
    }
    if ((a & 0x1F80) != 0x1A00) return;
    const int p = (a >> 4) & 3;
    Page& page = pages[size_t(p)];
    // Selects what triggers addOffset(): 1 is a write of the low offset byte, 2 of the high one, 3
    // of register $A, whose value is ignored. The new offset byte is stored first, so the sum
    // includes it.
    const int add = (page.control >> 5) & 3;
    switch (a & 0x0F) {
        case 0x0:
        case 0x1: dram[address(p)] = value; break;
        case 0x2: page.base = (page.base & 0xFFFF00) | value; break;
        case 0x3: page.base = (page.base & 0xFF00FF) | int64_t(value) << 8; break;
        case 0x4: page.base = (page.base & 0x00FFFF) | int64_t(value) << 16; break;
        case 0x5:
            page.offset = (page.offset & 0xFF00) | value;
            if (add == 1) addOffset(page);
            break;
        case 0x6:
            page.offset = (page.offset & 0x00FF) | int64_t(value) << 8;
            if (add == 2) addOffset(page);
            break;
        case 0x7: page.adjust = (page.adjust & 0xFF00) | value; break;
        case 0x8: page.adjust = (page.adjust & 0x00FF) | int64_t(value) << 8; break;
        case 0x9: page.control = value & 0x7F; break;
        case 0xA:
            if (add == 3) addOffset(page);
            break;
        default: break;
    }
}

void PCEArcadeCard::save(StateWriter& w, bool memories) const {
    if (memories) w.raw(dram.data(), dram.size());
    for (const Page& p : pages) {
        w.u8(p.control);
        w.integer(p.base);
        w.integer(p.offset);
        w.integer(p.adjust);
    }
    w.u32(aluValue);
    w.u8(aluShift);
    w.u8(aluRotate);
}

void PCEArcadeCard::load(StateReader& r, StateMemories& memories) {
    memories.read(r, dram.data(), dram.size());
    for (Page& p : pages) {
        // The masks restore the widths that write() and address() keep; the field order must match
        // save().
        p.control = r.u8() & 0x7F;
        p.base = r.integer() & 0xFFFFFF;
        p.offset = r.integer() & 0xFFFF;
        p.adjust = r.integer() & 0xFFFF;
    }
    aluValue = r.u32();
    aluShift = r.u8() & 15;
    aluRotate = r.u8() & 15;
}

}  // namespace vantile::pce
