/*
 * Builds each line's picture from display lists in memory and reports the clocks that took. Once
 * per line startDMA draws the current zone through drawScanline and storeByte, then steps to the
 * next line or zone. display then shows the other line buffer, so what is fetched on one line
 * appears on the next. Registers set through write take effect at the next fetch or display that
 * uses them, and writeMode carries over from one object to those after it.
 */
#include "systems/atari/a7800/Maria.hpp"

namespace vantile::atari7800 {

// Leaves readByte alone, so a reader already installed survives a reset.
void Maria::reset() {
    palette.fill(0);
    for (auto& b : lineRAM) b.fill(0);
    activeBuffer = 0;
    writeMode = false;
    dll = dl = 0;
    holey = offset = 0;
    vblank = 0x80;
    dmaOn = false;
    dpp = 0;
    colourKill = characterWidth = kangaroo = false;
    readMode = 0;
    dli = false;
    charbase = 0;
}

bool Maria::write(int reg, uint8_t value) {
    reg &= 31;
    // Colour 0 of all eight palettes is the one background, so it is copied to entries 0, 4, 8 up
    // to 28 and display can look up any entry directly.
    if (reg == 0) {
        for (int i = 0; i < 32; i += 4) palette[i] = value;
        return false;
    }
    // The other multiples of 4 are control registers; the rest index palette directly, so register
    // 5 is colour 1 of palette 1.
    if (reg & 3) {
        palette[reg] = value;
        return false;
    }
    switch (reg) {
    case 0x04: return true;
    case 0x0C: dpp = static_cast<uint16_t>((dpp & 0x00FF) | (value << 8)); break;
    case 0x10: dpp = static_cast<uint16_t>((dpp & 0xFF00) | value); break;
    case 0x14: charbase = static_cast<uint16_t>(value << 8); break;
    case 0x1C: {
        colourKill = value & 0x80;
        // Only 2 and 3 switch DMA; 0 and 1 leave it as it was.
        int dma = (value >> 5) & 3;
        if (dma == 2) dmaOn = true;
        if (dma == 3) dmaOn = false;
        characterWidth = value & 0x10;
        kangaroo = value & 0x04;
        readMode = value & 3;
        break;
    }
    default: break;
    }
    return false;
}

// Reads a three-byte zone entry: flags and offset, then the list's address, high byte first. Bytes
// 0x0F, 0x19, 0x00 give a zone of 16 lines (offset 15 down to 0) with its list at 0x1900.
void Maria::fetchZone() {
    uint8_t b0 = readByte(dll);
    dl = static_cast<uint16_t>(readByte(static_cast<uint16_t>(dll + 1)) << 8 | readByte(static_cast<uint16_t>(dll + 2)));
    holey = (b0 >> 5) & 3;
    offset = b0 & 15;
    dli = b0 & 0x80;
}

Maria::LineResult Maria::startDMA(int line, int lines, uint32_t* row) {
    // The zone list restarts from dpp once per frame, so a dpp changed later in the frame waits
    // for the next one.
    if (line == 16 && dmaOn) {
        dll = dpp;
        fetchZone();
    }
    std::optional<int> cycles;
    if (line >= 16 && line < lines - 5) cycles = drawScanline(row);
    if (line >= 17 && line < lines - 5 && dmaOn) {
        if (offset > 0) {
            --offset;
        } else {
            dll = static_cast<uint16_t>(dll + 3);
            fetchZone();
        }
    }
    // fetchZone sets dli on entering a zone, so the interrupt is reported on the last line of the
    // zone before it, and clearing it here reports it once.
    bool irq = dli;
    dli = false;
    return {cycles, irq};
}

// Writes one graphics byte at x and advances x for the next. The wrap at 256 lets an object that
// starts near 255 come in again at the left edge; positions 160-255 are dropped.
void Maria::storeByte(uint8_t byte, int64_t& x, int pal) {
    x &= 255;
    auto& buf = lineRAM[activeBuffer];
    if (!writeMode) {
        for (int k = 0; k < 4; ++k) {
            int v = (byte >> (6 - 2 * k)) & 3;
            int64_t pos = x + k;
            if (pos > 159) continue;
            // A zero pixel leaves what an earlier object put there, unless kangaroo makes it
            // opaque. With pal 2, byte 0x1B skips one pixel and stores 9, 10 and 11.
            if (v) buf[pos] = static_cast<uint8_t>(v | pal << 2);
            else if (kangaroo) buf[pos] = static_cast<uint8_t>(pal << 2);
        }
        x += 4;
    } else {
        // Two pixels per byte: the low nibble supplies palette bits, the high nibble the colours,
        // and only the colours decide transparency. With pal 4, byte 0xE4 stores 23 and 18.
        int hi = (pal & 4) << 2;
        uint8_t left = static_cast<uint8_t>(hi | (byte & 0x0C) | ((byte >> 6) & 3));
        uint8_t right = static_cast<uint8_t>(hi | ((byte & 3) << 2) | ((byte >> 4) & 3));
        if (x <= 159 && ((byte & 0xC0) || kangaroo)) buf[x] = left;
        if (x + 1 <= 159 && ((byte & 0x30) || kangaroo)) buf[x + 1] = right;
        x += 2;
    }
}

std::optional<int> Maria::drawScanline(uint32_t* row) {
    std::optional<int> result;
    if (dmaOn) {
        int c = 16;
        uint16_t p = dl;
        // The budget is tested before each object and each byte, so c can end somewhat above 425.
        while (c <= 425) {
            uint8_t b1 = readByte(static_cast<uint16_t>(p + 1));
            // With no width and bit 6 clear, the second byte ends the list.
            if ((b1 & 0x1F) == 0 && !(b1 & 0x40)) break;
            uint8_t low = readByte(p), high = readByte(static_cast<uint16_t>(p + 2));
            int pal, width;
            bool indirect = false;
            int64_t x;
            if (b1 & 0x1F) {
                pal = b1 >> 5;
                // The width is stored negated: 0x1D in the low five bits means 3 bytes.
                width = 32 - (b1 & 0x1F);
                x = readByte(static_cast<uint16_t>(p + 3));
                c += 8;
                p = static_cast<uint16_t>(p + 4);
            } else {
                // Only five-byte headers set writeMode; four-byte ones after it, even on later
                // lines, keep it.
                writeMode = b1 & 0x80;
                indirect = b1 & 0x20;
                uint8_t b3 = readByte(static_cast<uint16_t>(p + 3));
                pal = b3 >> 5;
                width = (b3 & 0x1F) ? 32 - (b3 & 0x1F) : 32;
                x = readByte(static_cast<uint16_t>(p + 4));
                c += 10;
                p = static_cast<uint16_t>(p + 5);
            }
            uint16_t base = static_cast<uint16_t>(high << 8 | low);
            for (int i = 0; i < width && c <= 425; ++i) {
                uint16_t addr;
                if (!indirect) {
                    // offset counts down through the zone, so an object's top line lies in the
                    // highest page: base 0xA000 with offset 15 reads from 0xAF00.
                    addr = static_cast<uint16_t>(base + i + offset * 256);
                } else {
                    uint8_t index = readByte(static_cast<uint16_t>(base + i));
                    addr = static_cast<uint16_t>((charbase | index) + offset * 256);
                }
                if (((holey & 2) && (addr & 0x9000) == 0x9000) || ((holey & 1) && (addr & 0x8800) == 0x8800)) continue;
                storeByte(readByte(addr), x, pal);
                if (!indirect) {
                    c += 3;
                } else if (characterWidth) {
                    storeByte(readByte(static_cast<uint16_t>(addr + 1)), x, pal);
                    c += 9;
                } else {
                    c += 6;
                }
            }
        }
        // Looks ahead to the entry startDMA fetches next; its bit 7 is the one fetchZone turns
        // into dli.
        if (offset == 0) c += (readByte(static_cast<uint16_t>(dll + 3)) & 0x80) ? 23 : 6;
        result = c;
    }
    display(row);
    return result;
}

void Maria::display(uint32_t* row) {
    // The buffer just filled waits for the next line; the one filled on the line before is shown
    // and then cleared for reuse.
    activeBuffer ^= 1;
    auto& buf = lineRAM[activeBuffer];
    if (row) {
        uint32_t colour[32];
        for (int k = 0; k < 32; ++k) {
            uint8_t v = palette[k];
            // Keeps the low four bits and drops the hue: 0x4A shows as 0x0A.
            if (colourKill) v &= 0x0F;
            colour[k] = 0xFF000000u | Atari7800Palette::ntsc[v];
        }
        switch (readMode) {
        case 2:
            for (int i = 0; i < 160; ++i) {
                int e = buf[i];
                // Each entry splits into two pixels by regrouping its bits: entry 0x19 gives
                // colours 17 and 18.
                row[2 * i] = colour[((e & 0x12) | ((e >> 3) & 1)) & 31];
                row[2 * i + 1] = colour[((e & 0x10) | ((e & 1) << 1) | ((e >> 2) & 1)) & 31];
            }
            break;
        case 3:
            for (int i = 0; i < 160; ++i) {
                int e = buf[i];
                // Each pixel takes one bit of the entry, choosing colour 0 or 2 of its palette:
                // entry 0x0D gives 12 and 14.
                row[2 * i] = colour[e & 0x1E];
                row[2 * i + 1] = colour[((e & 0x1C) | ((e & 1) << 1)) & 31];
            }
            break;
        default:
            for (int i = 0; i < 160; ++i) row[2 * i] = row[2 * i + 1] = colour[buf[i] & 31];
            break;
        }
    }
    // Must happen even without a row, or old pixels would show through when this buffer is filled
    // again.
    buf.fill(0);
}

void Maria::save(StateWriter& w) const {
    w.raw(palette.data(), 32);
    w.raw(lineRAM[0].data(), 160);
    w.raw(lineRAM[1].data(), 160);
    w.integer(activeBuffer);
    w.boolean(writeMode);
    w.u16(dll);
    w.u16(dl);
    w.integer(holey);
    w.integer(offset);
    w.u8(vblank);
    w.boolean(dmaOn);
    w.u16(dpp);
    w.boolean(colourKill);
    w.boolean(characterWidth);
    w.boolean(kangaroo);
    w.integer(readMode);
    w.boolean(dli);
    w.u16(charbase);
}

void Maria::load(StateReader& r) {
    // Everything is read into a fresh Maria first, so a refused state leaves this one unchanged.
    Maria m;
    r.raw(m.palette.data(), 32);
    r.raw(m.lineRAM[0].data(), 160);
    r.raw(m.lineRAM[1].data(), 160);
    // Masked to 0 or 1 because it indexes lineRAM.
    m.activeBuffer = r.integer() & 1;
    m.writeMode = r.boolean();
    m.dll = r.u16();
    m.dl = r.u16();
    m.holey = r.integer();
    m.offset = r.integer();
    m.vblank = r.u8();
    m.dmaOn = r.boolean();
    m.dpp = r.u16();
    m.colourKill = r.boolean();
    m.characterWidth = r.boolean();
    m.kangaroo = r.boolean();
    m.readMode = r.integer();
    m.dli = r.boolean();
    m.charbase = r.u16();
    // The zone's counters and modes index nothing but must stay in their ranges.
    if (m.holey < 0 || m.holey > 3 || m.offset < 0 || m.offset > 15 || m.readMode < 0 || m.readMode > 3) r.fail();
    if (r.failed()) return;
    // The reader is not part of a state; without this the move below would install the default one
    // that returns 0.
    m.readByte = std::move(readByte);
    *this = std::move(m);
}

}  // namespace vantile::atari7800
