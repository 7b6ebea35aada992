// Object memory seen by the processor while the display scans it: its blocking, and on
// the monochrome models the corruption that accesses and 16-bit arithmetic on OAM
// addresses cause during the scan.
#include "systems/gameboy/GBMachine.hpp"

#include <algorithm>

namespace vantile::gb {

// The OAM row the object scan is at (a multiple of 8; 8 after the first pair of objects,
// 160 at the end), or -1 outside the scan. Only the monochrome models corrupt OAM. The
// scan starts as LY turns, four dots before STAT shows mode 2, reads its first object
// three dots later and then moves on a row every 4 dots.
int GBMachine::accessedOAMRow() const {
    if (isCGB || !(io[0x40] & 0x80)) return -1;
    const int dots = lineDot + static_cast<int>(displayUnits >> 1);
    auto row = [](int scanDot) { return scanDot < 3 ? 0 : std::min(160, ((scanDot - 3) / 4 + 1) * 8); };
    if (phase == 0 || (phase == 1 && mode == 2)) return row(dots + lyAheadDots());
    // The scan points at row 0 from the last dots of the line before until it starts.
    const int lineEnd = lineDots - lyAheadDots();
    if (phase == 3 && line < 143 && dots >= lineEnd - 3) return dots < lineEnd ? 0 : row(dots - lineEnd);
    return -1;
}

// Monochrome models: reads are cut off from the dot before the scan, writes from the scan
// on, except in its last dots (the last three objects), up to the end of drawing.
bool GBMachine::oamReadsBlocked() const {
    return (io[0x40] & 0x80) && (mode == 2 || mode == 3 || (phase == 0 && !isCGB) || (lyAhead && phase == 3 && line < 143) ||
                                   (line == 153 && mode == 0 && !isCGB));
}

bool GBMachine::oamWritesBlocked() const {
    if (!(io[0x40] & 0x80)) return false;
    // The first line after switching on has no scan; writes are cut off as it draws
    // (on the Color 2 dots before).
    if (phase == 1 && mode == 0) return dotsLeft - static_cast<int>(displayUnits >> 1) <= (isCGB ? 2 : 0);
    if (mode != 2 && mode != 3) return false;
    if (isCGB || mode == 3 || phase != 1) return true;
    return lineDot + static_cast<int>(displayUnits >> 1) < 77;
}

uint8_t GBMachine::readOAM(uint16_t address) {
    const int offset = address & 0xFF;
    // Writes are cut off 2 dots before drawing starts on the first line; reads are not.
    if (!isCGB && oamWritesBlocked() && !(phase == 1 && mode == 0)) {
        oamBugRead(address);
        return 0xFF;
    }
    // A running OAM DMA holds the whole area, except just before its first byte.
    if (dmaHoldsOAM()) return 0xFF;
    if (oamReadsBlocked()) {
        if (!isCGB && offset < 0xA0) oamBlockedReadCorruption(address);
        return 0xFF;
    }
    if (offset < 0xA0) return oam[static_cast<size_t>(offset)];
    if (!isCGB) return 0x00;
    return static_cast<uint8_t>((offset & 0xF0) | (offset >> 4));
}

void GBMachine::writeOAM(uint16_t address, uint8_t value) {
    const int offset = address & 0xFF;
    if (oamWritesBlocked()) {
        if (!isCGB) oamBug(address);
        return;
    }
    if (dmaIndex < 160 || dmaTail > 0 || (isCGB && oamReadsBlocked())) return;
    if (isCGB) {
        if (offset < 0xA0) oam[static_cast<size_t>(offset)] = value;
        return;
    }
    const int r = accessedOAMRow();
    if (offset >= 0xA0) {
        if (r == 0) oam[static_cast<size_t>(offset & 7)] = value;
        return;
    }
    const int w = offset & 0xF8;
    if (r == 160) {
        // The scan's bus still holds the last row: the written row takes it, the written
        // word keeping its own bits where the last row and its X byte differ.
        const int j = offset & 6;
        uint8_t last[8];
        for (int i = 0; i < 8; ++i) last[i] = oam[static_cast<size_t>(152 + i)];
        const uint8_t x = oam[156];
        for (int i = 0; i < 8; ++i) {
            uint8_t& b = oam[static_cast<size_t>(w + i)];
            if (i == j || i == j + 1) {
                const uint8_t keep = last[i] ^ x;
                b = static_cast<uint8_t>((b & keep) | (last[i] & ~keep));
            } else {
                b = last[i];
            }
        }
    }
    oam[static_cast<size_t>(offset)] = value;
    if (r == 0) {
        // Row 0 on the bus: the first row takes the written row, its first word merged.
        for (int k = 0; k < 2; ++k) {
            const uint8_t b = oam[static_cast<size_t>((offset & 0xFE) + k)], c = oam[static_cast<size_t>(w + k)];
            const uint8_t agree = static_cast<uint8_t>(~(b ^ c));
            oam[static_cast<size_t>(k)] = static_cast<uint8_t>((oam[static_cast<size_t>(k)] & ~agree) | (b & agree));
        }
        for (int i = 2; i < 8; ++i) oam[static_cast<size_t>(i)] = oam[static_cast<size_t>(w + i)];
    }
}

namespace {
uint16_t word(const std::array<uint8_t, 256>& oam, int at) {
    return static_cast<uint16_t>(oam[static_cast<size_t>(at)] | oam[static_cast<size_t>(at + 1)] << 8);
}
void setWord(std::array<uint8_t, 256>& oam, int at, uint16_t v) {
    oam[static_cast<size_t>(at)] = static_cast<uint8_t>(v);
    oam[static_cast<size_t>(at + 1)] = static_cast<uint8_t>(v >> 8);
}
void copyRow(std::array<uint8_t, 256>& oam, int to, int from) {
    for (int i = 0; i < 8; ++i) oam[static_cast<size_t>(to + i)] = oam[static_cast<size_t>(from + i)];
}
}  // namespace

// A write-type access (an OAM write, or 16-bit arithmetic putting an OAM address on the
// bus) while the display scans object memory rewrites the row being scanned from the
// row before.
void GBMachine::oamBug(uint16_t address) {
    if (address < 0xFE00 || address > 0xFEFF) return;
    const int r = accessedOAMRow();
    if (r < 8) return;
    uint16_t a = word(oam, r), b = word(oam, r - 8), c = word(oam, r - 4);
    setWord(oam, r, static_cast<uint16_t>(((a ^ c) & (b ^ c)) ^ c));
    for (int i = 2; i < 8; ++i) oam[static_cast<size_t>(r + i)] = oam[static_cast<size_t>(r - 8 + i)];
}

// A read while reads are cut off but writes are not: at row 0 the first row and the
// addressed one mix, at row 160 the last row spreads into the addressed one.
void GBMachine::oamBlockedReadCorruption(uint16_t address) {
    const int r = accessedOAMRow();
    const int row = address & 0xF8;
    if (r == 0) {
        const uint16_t a = word(oam, 0), w = word(oam, row), v = word(oam, address & 0xFE);
        const uint16_t merged = static_cast<uint16_t>(w | (v & a));
        setWord(oam, row, merged);
        setWord(oam, 0, merged);
        for (int i = 2; i < 8; ++i) oam[static_cast<size_t>(i)] = oam[static_cast<size_t>(row + i)];
    } else if (r == 160) {
        const int j = address & 7;
        const int at = 152 + (address & 6);
        uint16_t p = word(oam, at), q = word(oam, 156);
        const uint16_t w = word(oam, (j == 2 || j == 3) ? (address & 0xFE) : row);
        if (j <= 3) {
            q = static_cast<uint16_t>(q & (w | p));
            p = static_cast<uint16_t>(p & w);
        } else if (j >= 6) {
            q = static_cast<uint16_t>(q & w);
        }
        if (j != 4 && j != 5) setWord(oam, at, static_cast<uint16_t>(q | p));
        copyRow(oam, row, 152);
    }
}

// A read during the scan mixes the rows around the one being scanned.
void GBMachine::oamBugRead(uint16_t address) {
    if (address < 0xFE00 || address > 0xFEFF) return;
    const int r = accessedOAMRow();
    if (r < 8) return;
    const uint16_t a = word(oam, r), b = word(oam, r - 8), c = word(oam, r - 4);
    if ((r & 0x18) == 0x08 || (r & 0x18) == 0x18) {
        const uint16_t v = static_cast<uint16_t>(b | (c & a));
        setWord(oam, r - 8, v);
        setWord(oam, r, v);
    } else if ((r & 0x18) == 0x10) {
        if (r < 0x98) {
            const uint16_t d = word(oam, r - 16);
            const uint16_t v = static_cast<uint16_t>(((a | d | c) & b) | (a & d & c));
            setWord(oam, r - 8, v);
            copyRow(oam, r - 16, r - 8);
        }
    } else if (r < 0x98) {
        const uint16_t d = word(oam, r - 16), e = word(oam, r - 32);
        uint16_t v;
        switch (r) {
        case 0x40: v = static_cast<uint16_t>((((a | d | e | c) | (word(oam, 0x32) & ~word(oam, 0x3A))) & b) | (e & d & c)); break;
        case 0x60: v = static_cast<uint16_t>(((c | a | d | e) & b) | (d & c & e)); break;
        case 0x20: v = static_cast<uint16_t>((d & c & a & e) | ((c | a | d | e) & b)); break;
        default: v = static_cast<uint16_t>((d & c & a & e) | b); break;  // 0x80
        }
        setWord(oam, r - 8, v);
        for (int row : {r - 16, r - 32}) {
            setWord(oam, row, v);
            for (int i = 2; i < 8; ++i) oam[static_cast<size_t>(row + i)] = oam[static_cast<size_t>(r - 8 + i)];
        }
    }
    copyRow(oam, r, r - 8);
    if (r == 0x80) copyRow(oam, 0, r - 8);
}

// A read while the address register steps, during the scan: before the read's own
// corruption, the row before the scanned one mixes with the rows around it and is
// copied two rows back (not at the first four rows nor the last).
void GBMachine::oamBugReadStepping() {
    if (!oamWritesBlocked()) return;
    const int r = accessedOAMRow();
    if (r < 32 || r > 144) return;
    const uint16_t a = word(oam, r - 16), b = word(oam, r - 8), c = word(oam, r), d = word(oam, r - 4);
    setWord(oam, r - 8, static_cast<uint16_t>((b & (a | c | d)) | (a & c & d)));
    copyRow(oam, r - 16, r - 8);
}

}  // namespace vantile::gb
