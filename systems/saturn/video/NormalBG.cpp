// The four normal backgrounds NBG0-NBG3: maps of 8 x 8 or 16 x 16 characters addressed
// through pattern name data, or (NBG0 and NBG1) bitmaps; palette dots of 16, 256 or 2048
// colours through colour RAM, or RGB555 / 32-bit RGB dots. NBG0 and NBG1 scroll in 1/256
// dot steps with zoom, line scroll and vertical cell scroll; NBG2 and NBG3 by whole dots.
// A transparent dot writes nothing, so its priority stays 0.
#include "systems/saturn/video/VDP2.hpp"

#include <algorithm>
#include <array>

namespace vantile::saturn {

namespace {

// Where a dot of a character row or a bitmap comes from, decoded into colour and value.
struct Dot {
    uint32_t colour;  // 0x00RRGGBB
    uint32_t index;   // colour RAM index (palette dots)
    uint32_t value;   // palette dot value; 0 is transparent
    bool rgb;
    bool opaque;
};

constexpr uint32_t cellBytes[8] = {32, 64, 128, 128, 256, 256, 256, 256};

}  // namespace

VDP2::Special VDP2::special(int n) const {
    const uint16_t codes = reg(0x026);
    return {(reg(0x0EA) >> (2 * n)) & 3, (reg(0x0EE) >> (2 * n)) & 3,
            uint8_t(((reg(0x024) >> n) & 1) ? codes >> 8 : codes & 0xFF)};
}

uint8_t VDP2::specialPriority(const Special& sp, uint8_t priority, uint32_t value, bool rgb, bool spPriority) const {
    if (sp.priorityMode == 1) return uint8_t((priority & 6) | spPriority);
    if (sp.priorityMode == 2 && !rgb) return uint8_t((priority & 6) | (spPriority && ((sp.code >> ((value >> 1) & 7)) & 1)));
    return priority;
}

uint8_t VDP2::specialCC(const Special& sp, uint8_t baseCC, uint32_t value, uint32_t index, bool rgb, bool spCC) const {
    if (!(baseCC & 0x80)) return baseCC;
    bool keep = true;
    if (sp.ccMode == 1) keep = spCC;
    else if (sp.ccMode == 2) keep = rgb || (spCC && ((sp.code >> ((value >> 1) & 7)) & 1));
    else if (sp.ccMode == 3) keep = rgb || cramFlag(index);
    return keep ? baseCC : uint8_t(baseCC & 0x7F);
}

namespace {

// A line scroll or vertical cell scroll table entry laid out as the scroll register pair:
// the integer in bits 26-16, the fraction in bits 15-8; with 8 fraction bits.
int32_t scrollEntry(uint32_t w) { return int32_t((w >> 8) & 0x7FFFF); }

}  // namespace

const int32_t* VDP2::verticalCellScroll(int n, int width) {
    // The vertical cell scroll table is shared by NBG0 and NBG1 when both read it: the
    // cycle pattern's codes 12 and 13 say how the entries interleave.
    int stride = 0, offset = 0, before = 0;
    bool own = false;
    for (uint32_t r = 0x010; r <= 0x01E; r += 2) {
        for (int s = 12; s >= 0; s -= 4) {
            const int code = (reg(r) >> s) & 15;
            if (code == 12 + n) {
                own = true;
                offset = before;
            }
            if (code == 12 || code == 13) {
                ++stride;
                ++before;
            }
        }
    }
    if (!own) {
        const bool both = (reg(0x09A) & 0x101) == 0x101;
        stride = both ? 2 : 1;
        offset = both ? n : 0;
    }
    uint32_t a = (uint32_t(reg(0x09C)) << 17) + uint32_t(offset) * 4 + uint32_t(reg(0x09E)) * 2;
    int32_t* values = cellScroll_[n].data();
    const int count = std::min((width >> 3) + 1, int(cellScroll_[n].size()));
    for (int k = 0; k < count; ++k) {
        values[k] = scrollEntry(v32(a & 0x7FFFC));
        a += uint32_t(stride) * 4;
    }
    return values;
}

void VDP2::drawNBG(int n, int y, int width) {
    const uint8_t priority = uint8_t((reg(n < 2 ? 0x0F8 : 0x0FA) >> (n & 1 ? 8 : 0)) & 7);
    const uint16_t chr = reg(n < 2 ? 0x028 : 0x02A);
    const bool bitmap = n < 2 && (chr >> (n ? 9 : 1)) & 1;
    if (priority == 0 || !hasVRAMAccess(n, bitmap)) return;

    const uint32_t count = n == 0 ? (chr >> 4) & 7 : n == 1 ? (chr >> 12) & 3 : n == 2 ? (chr >> 1) & 1 : (chr >> 5) & 1;
    const bool bigCells = (chr >> (n & 1 ? (n == 1 ? 8 : 4) : 0)) & 1;
    const uint8_t ratio = uint8_t((reg(n < 2 ? 0x108 : 0x10A) >> (n & 1 ? 8 : 0)) & 31);
    const uint8_t baseCC = uint8_t(((reg(0x0EC) >> n) & 1 ? 0x80 : 0) | (count >= 3 ? 0x40 : 0) | ratio);
    const bool drawTransparent = (reg(0x020) >> (8 + n)) & 1;
    const uint32_t cramOffset = ((reg(0x0E4) >> (4 * n)) & 7) * 256;
    const Special sp = special(n);

    // Scroll state, with 8 fraction bits.
    int32_t x, yPos, step = 256, baseY = 0;
    if (n >= 2) {
        const uint32_t r = 0x090 + 4 * uint32_t(n - 2);
        x = int32_t(reg(r) & 0x7FF) << 8;
        yPos = (y + int32_t(reg(r + 2) & 0x7FF)) * 256;
    } else {
        const uint32_t r = 0x070 + 0x10 * uint32_t(n);
        x = int32_t(reg(r) & 0x7FF) << 8 | reg(r + 2) >> 8;
        baseY = int32_t(reg(r + 4) & 0x7FF) << 8 | reg(r + 6) >> 8;
        const int32_t zoomX = int32_t(reg(r + 8) & 7) << 8 | reg(r + 10) >> 8;
        int32_t zoomY = int32_t(reg(r + 12) & 7) << 8 | reg(r + 14) >> 8;
        if (zoomY == 0) zoomY = 256;
        step = zoomX ? zoomX : 256;
        yPos = baseY + y * zoomY;
    }
    const uint32_t control = n < 2 ? (reg(0x09A) >> (8 * n)) & 0xFF : 0;
    if (control & 0x0E) {
        // Line scroll: one table entry per 2^k lines, of the enabled items in order x, y, zoom.
        const uint32_t items = ((control >> 1) & 1) + ((control >> 2) & 1) + ((control >> 3) & 1);
        uint32_t a = (uint32_t(reg(0x0A0 + 4 * n)) << 17 | uint32_t(reg(0x0A2 + 4 * n) & 0xFFFE) << 1) +
                     uint32_t(y >> ((control >> 4) & 3)) * items * 4;
        if (control & 2) {
            x += scrollEntry(v32(a));
            a += 4;
        }
        if (control & 4) {
            yPos = baseY + scrollEntry(v32(a));
            a += 4;
        }
        if (control & 8) {
            const int32_t zoom = int32_t(v32(a) & 0x7FF00) >> 8;
            if (zoom) step = zoom;
        }
    }
    const int32_t* cellScroll =
        (control & 1) && !((reg(0x022) >> n) & 1) ? verticalCellScroll(n, width) : nullptr;

    uint32_t* colours = lineColour[n].data();
    uint8_t* priorities = linePriority[n].data();
    uint8_t* ccs = lineCC[n].data();

    // Writes one decoded dot with the special priority and colour calculation rules.
    auto put = [&](int sx, const Dot& d, bool spPriority, bool spCC) {
        if (!d.opaque && !drawTransparent) return;
        colours[sx] = d.colour;
        priorities[sx] = specialPriority(sp, priority, d.value, d.rgb, spPriority);
        ccs[sx] = specialCC(sp, baseCC, d.value, d.index, d.rgb, spCC);
    };
    // The value of palette dot i of a character row (or bitmap) starting at byte address a.
    auto paletteValue = [&](uint32_t a, uint32_t i) -> uint32_t {
        if (count == 0) {
            const uint8_t b = v8(a + (i >> 1));
            return i & 1 ? b & 15 : b >> 4;
        }
        return count == 1 ? v8(a + i) : v16(a + 2 * i) & 0x7FF;
    };
    // Fetches dot i of a character row (or bitmap) starting at byte address a.
    auto fetch = [&](uint32_t a, uint32_t i, uint32_t paletteBase) -> Dot {
        Dot d{};
        switch (count) {
        case 0:
        case 1:
        case 2: d.value = paletteValue(a, i); break;
        case 3: {
            const uint16_t w = v16(a + 2 * i);
            return {rgb555(w), 0, 0, true, bool(w & 0x8000)};
        }
        default: {
            const uint32_t w = v32(a + 4 * i);  // flag, blue, green, red
            return {(w & 0xFF) << 16 | (w & 0xFF00) | ((w >> 16) & 0xFF), 0, 0, true, bool(w & 0x80000000u)};
        }
        }
        d.index = (count == 1 ? (paletteBase & 0x700) | d.value : paletteBase + d.value) + cramOffset;
        if (count == 2) d.index = d.value + cramOffset;
        d.colour = cramColour(d.index);
        d.opaque = d.value != 0;
        return d;
    };

    if (bitmap) {
        const uint32_t size = (chr >> (n ? 10 : 2)) & 3;
        const uint32_t bitmapWidth = size < 2 ? 512 : 1024, heightMask = size & 1 ? 0x1FF : 0xFF;
        const uint32_t base = ((reg(0x03C) >> (4 * n)) & 7) * 0x20000;
        const uint8_t bits = uint8_t(reg(0x02C) >> (n ? 8 : 0));
        const uint32_t palette = uint32_t(bits & 7) * 256;
        for (int sx = 0; sx < width; ++sx, x += step) {
            const int32_t yy = yPos + (cellScroll ? cellScroll[sx >> 3] : 0);
            const uint32_t row = uint32_t(yy >> 8) & heightMask;
            const uint32_t i = (uint32_t(x >> 8) & (bitmapWidth - 1)) + row * bitmapWidth;
            put(sx, fetch(base, i, palette), bits & 0x20, bits & 0x10);
        }
        return;
    }

    const uint16_t pnc = reg(0x030 + 2 * uint32_t(n));
    const bool oneWord = pnc & 0x8000;
    const uint32_t planeSize = (reg(0x03A) >> (2 * n)) & 3;
    const uint32_t planeW = planeSize & 1 ? 1024 : 512, planeH = planeSize & 2 ? 1024 : 512;
    const uint32_t planeMask = planeSize == 0 ? 0 : planeSize == 1 ? 1 : 3;
    const uint32_t mapOffset = ((reg(0x03C) >> (4 * n)) & 7) << 6;
    const uint16_t pl0 = reg(0x040 + 4 * uint32_t(n)), pl1 = reg(0x042 + 4 * uint32_t(n));
    const uint32_t planes[4] = {pl0 & 0x3Fu, (pl0 >> 8) & 0x3Fu, pl1 & 0x3Fu, (pl1 >> 8) & 0x3Fu};
    const uint32_t pageSize = bigCells ? (oneWord ? 0x800 : 0x1000) : (oneWord ? 0x2000 : 0x4000);
    const uint32_t cb = cellBytes[count], rowBytes = cb / 8;

    // The pattern name and character row are read again only when the map column of
    // 8 dots (or the line, with vertical cell scroll) changes; the row's 8 dots are then
    // decoded at once into what each writes, unless the row, palette and flags are those
    // of the last decoded one (repeated and empty characters).
    struct Decoded {
        uint32_t colour;
        uint8_t priority, cc;
        bool shown;
    };
    // Two decoded rows are kept, so a background alternating between a character and an
    // empty one decodes each once.
    std::array<std::array<Decoded, 8>, 2> decodedRows{};
    uint32_t decodedAddr[2] = {~0u, ~0u}, decodedPalette[2] = {0, 0}, decodedFlags[2] = {0, 0};
    bool decodedAny[2] = {false, false};  // whether the row shows any dot
    int older = 0;
    const Decoded* rowDots = decodedRows[0].data();
    bool rowAny = false;
    uint32_t lastKey = ~0u, rowAddr = 0, palette = 0, lastWord = 0, lastCellRow = ~0u;
    bool hflip = false, spPriority = false, spCC = false;
    // Decodes a pattern name word into the row of 8 dots it shows on map row mapY.
    auto select = [&](uint32_t word, uint32_t mapX, uint32_t mapY) {
        uint32_t character;
        bool vflip;
        if (oneWord) {
            const uint16_t w = uint16_t(word);
            palette = count == 0 ? ((pnc >> 1) & 0x70) | (w >> 12) : (w >> 8) & 0x70;
            if (pnc & 0x4000) {
                vflip = hflip = false;
                character = bigCells ? (uint32_t(w & 0xFFF) << 2) | (pnc & 3)
                                     : (w & 0xFFFu) | ((uint32_t(pnc) << 10) & 0x7000);
            } else {
                vflip = w & 0x800;
                hflip = w & 0x400;
                character = bigCells ? (uint32_t(w & 0x3FF) << 2) | (pnc & 3) | (((pnc >> 2) & 7u) << 12)
                                     : (w & 0x3FFu) | ((uint32_t(pnc) << 10) & 0x7C00);
            }
            spPriority = pnc & 0x200;
            spCC = pnc & 0x100;
        } else {
            const uint32_t w = word;
            vflip = w & 0x80000000u;
            hflip = w & 0x40000000u;
            spPriority = w & 0x20000000u;
            spCC = w & 0x10000000u;
            palette = (w >> 16) & 0x7F;
            character = w & 0x7FFF;
        }
        if (bigCells) {
            const uint32_t cx = (mapX & 15) ^ (hflip ? 15 : 0), cy = (mapY & 15) ^ (vflip ? 15 : 0);
            rowAddr = (((cy >> 2) & 2) | (cx >> 3)) * cb + character * 32 + (cy & 7) * rowBytes;
        } else {
            rowAddr = character * 32 + ((mapY & 7) ^ (vflip ? 7 : 0)) * rowBytes;
        }
        const uint32_t flags = uint32_t(hflip) | uint32_t(spPriority) << 1 | uint32_t(spCC) << 2;
        int e = -1;
        for (int i = 0; i < 2; ++i)
            if (rowAddr == decodedAddr[i] && palette == decodedPalette[i] && flags == decodedFlags[i]) e = i;
        if (e < 0) {
            e = older;
            older ^= 1;
            decodedAddr[e] = rowAddr, decodedPalette[e] = palette, decodedFlags[e] = flags;
            decodedAny[e] = false;
            // An empty 16-colour row (a blank character) shows nothing when not drawn.
            const bool empty = count == 0 && !drawTransparent && (rowAddr & 3) == 0 && v32(rowAddr) == 0;
            if (empty)
                for (Decoded& d : decodedRows[size_t(e)]) d.shown = false;
            for (uint32_t c = 0; c < 8 && !empty; ++c) {
                // A transparent dot that is not drawn needs no colour.
                if (count <= 2 && !drawTransparent && paletteValue(rowAddr, c ^ (hflip ? 7 : 0)) == 0) {
                    decodedRows[size_t(e)][c].shown = false;
                    continue;
                }
                const Dot d = fetch(rowAddr, c ^ (hflip ? 7 : 0), palette * 16);
                decodedRows[size_t(e)][c] = {d.colour, specialPriority(sp, priority, d.value, d.rgb, spPriority),
                                             specialCC(sp, baseCC, d.value, d.index, d.rgb, spCC),
                                             d.opaque || drawTransparent};
                decodedAny[e] |= d.opaque || drawTransparent;
            }
        } else if (e == older) {
            older ^= 1;  // the other one is now the older
        }
        rowDots = decodedRows[size_t(e)].data();
        rowAny = decodedAny[e];
    };
    const uint32_t s = bigCells ? 4 : 3, cellsPerRow = bigCells ? 32 : 64;
    if (step == 256 && !cellScroll) {
        // Unzoomed without vertical cell scroll: the map row is the line's own, so the
        // plane, page row and cell row are worked out once and each 8-dot column is one pass.
        const uint32_t mapY = uint32_t(yPos >> 8) & (2 * planeH - 1);
        const uint32_t xMask = 2 * planeW - 1;
        const uint32_t pageRow = ((mapY & (planeH - 1)) >> 9) * (planeW >> 9);
        const uint32_t top = mapY >= planeH ? 2 : 0;
        const uint32_t pageLeft = ((planes[top] | mapOffset) & ~planeMask) + pageRow;
        const uint32_t pageRight = ((planes[top + 1] | mapOffset) & ~planeMask) + pageRow;
        const uint32_t cellBase = ((mapY & 0x1FF) >> s) * cellsPerRow;
        for (int sx = 0; sx < width;) {
            const uint32_t mapX = uint32_t(x >> 8) & xMask;
            const uint32_t page = (mapX >= planeW ? pageRight : pageLeft) + ((mapX & (planeW - 1)) >> 9);
            const uint32_t at = page * pageSize + (cellBase + ((mapX & 0x1FF) >> s)) * (oneWord ? 2 : 4);
            const uint32_t word = oneWord ? v16(at) : v32(at);
            const uint32_t cellRow = mapY | (bigCells ? (mapX & 8) << 20 : 0);
            if (word != lastWord || cellRow != lastCellRow) {
                lastWord = word, lastCellRow = cellRow;
                select(word, mapX, mapY);
            }
            const int first = int(mapX & 7), run = std::min(8 - first, width - sx);
            if (rowAny) {
                for (int i = 0; i < run; ++i) {
                    const Decoded& d = rowDots[first + i];
                    if (!d.shown) continue;
                    colours[sx + i] = d.colour;
                    priorities[sx + i] = d.priority;
                    ccs[sx + i] = d.cc;
                }
            }
            sx += run;
            x += run * 256;
        }
        return;
    }
    for (int sx = 0; sx < width; ++sx, x += step) {
        const int32_t yy = yPos + (cellScroll ? cellScroll[sx >> 3] : 0);
        const uint32_t mapY = uint32_t(yy >> 8) & (2 * planeH - 1);
        const uint32_t mapX = uint32_t(x >> 8) & (2 * planeW - 1);
        const uint32_t key = (mapX >> 3) | mapY << 12;
        if (key != lastKey) {
            lastKey = key;
            const uint32_t plane = planes[(mapY >= planeH ? 2 : 0) + (mapX >= planeW ? 1 : 0)];
            const uint32_t page = ((plane | mapOffset) & ~planeMask) + ((mapY & (planeH - 1)) >> 9) * (planeW >> 9) +
                                  ((mapX & (planeW - 1)) >> 9);
            const uint32_t cell = ((mapY & 0x1FF) >> s) * cellsPerRow + ((mapX & 0x1FF) >> s);
            // The same name word on the same line as the last column: the same decoded row.
            const uint32_t word = oneWord ? v16(page * pageSize + cell * 2) : v32(page * pageSize + cell * 4);
            const uint32_t cellRow = mapY | (bigCells ? (mapX & 8) << 20 : 0);
            if (word != lastWord || cellRow != lastCellRow) {
                lastWord = word, lastCellRow = cellRow;
                select(word, mapX, mapY);
            }
        }
        const Decoded& d = rowDots[mapX & 7];
        if (!d.shown) continue;
        colours[sx] = d.colour;
        priorities[sx] = d.priority;
        ccs[sx] = d.cc;
    }
}

}  // namespace vantile::saturn
