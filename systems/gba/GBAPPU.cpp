#include "systems/gba/GBAPPU.hpp"

#include "emukit/FillCopies.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cstdio>

namespace vantile::gba {

namespace {
constexpr int objSizes[3][4][2] = {
    {{8, 8}, {16, 16}, {32, 32}, {64, 64}},
    {{16, 8}, {32, 8}, {32, 16}, {64, 32}},
    {{8, 16}, {8, 32}, {16, 32}, {32, 64}},
};

uint32_t widen(uint16_t c) {
    uint32_t r = c & 31, g = c >> 5 & 31, b = c >> 10 & 31;
    r = r << 3 | r >> 2;
    g = g << 3 | g >> 2;
    b = b << 3 | b >> 2;
    return 0xFF000000u | r << 16 | g << 8 | b;
}

int32_t signExtend28(uint32_t v) { return static_cast<int32_t>(v << 4) >> 4; }
}  // namespace

GBAPPU::GBAPPU() { power(); }

GBAPPU::GBAPPU(std::vector<uint8_t>&& vramStorage, std::vector<uint32_t>&& screenStorage)
    : vram(std::move(vramStorage)), screen(std::move(screenStorage)) {
    vram.resize(0x18000);
    screen.resize(width * height);
}

void GBAPPU::power() {
    // memset and copies: a plain loop is checked byte by byte in the fuzz build, and a
    // machine is built per input there.
    std::memset(vram.data(), 0, vram.size());
    palette.fill(0);
    oam.fill(0);
    regs.fill(0);
    enableLatch.fill(0);
    windowOpen = 0;
    referenceWritten = 0;
    place(0, 0);
    greenSwap = greenSwapAtStart = 0;
    greenSwapLine = -1;
    greenSwapChanges.clear();
    refX.fill(0);
    refY.fill(0);
    curX.fill(0);
    curY.fill(0);
    regs[0x20 >> 1] = regs[0x30 >> 1] = 0x100;  // identity PA
    regs[0x26 >> 1] = regs[0x36 >> 1] = 0x100;  // identity PD
    fillByCopies(screen.data(), screen.size(), 0xFF000000u);
}

uint16_t GBAPPU::storedBits(uint32_t offset) {
    if (offset > 0x54 || (offset & 1)) return 0;
    if (offset >= 0x10 && offset < 0x20) return 0x1FF;                     // scroll
    if ((offset & 0xEE) == 0x2A || (offset & 0xEE) == 0x2E) return 0xFFF;  // BGnX_H, BGnY_H
    switch (offset) {
    case 0x02: case 0x06: case 0x4E: return 0;  // unused, VCOUNT (read-only)
    case 0x48: case 0x4A: return 0x3F3F;        // WININ, WINOUT
    case 0x50: return 0x3FFF;                   // BLDCNT
    case 0x52: return 0x1F1F;                   // BLDALPHA
    case 0x54: return 0x1F;                     // BLDY
    default: return 0xFFFF;
    }
}

void GBAPPU::writeRegister16(uint32_t offset, uint16_t value) {
    uint16_t bits = storedBits(offset);
    if (!bits) return;
    uint32_t i = offset >> 1;
    if (offset == 0x004) value = static_cast<uint16_t>((regs[i] & 7) | (value & 0xFFB8));
    regs[i] = value & bits;
    // Switching a layer off, or the display (forced blank on), starts its two-line delay
    // afresh: the latches forget it was on.
    if (offset == 0 && latching)
        for (uint16_t& l : enableLatch) l = static_cast<uint16_t>((l & (value | ~0x1F00u)) | (value & 0x80));
    // Writing a reference point reloads the running point as the next line begins
    // (`lineStarted`; at once where the machine does not drive the lines).
    if ((offset >= 0x28 && offset <= 0x2E) || (offset >= 0x38 && offset <= 0x3E)) {
        const int bg = offset >= 0x38 ? 1 : 0;
        const uint32_t base = bg ? 0x38 : 0x28;
        refX[bg] = signExtend28(regs[base >> 1] | uint32_t(regs[(base + 2) >> 1]) << 16);
        refY[bg] = signExtend28(regs[(base + 4) >> 1] | uint32_t(regs[(base + 6) >> 1]) << 16);
        const unsigned which = (offset - base < 4 ? 1u : 2u) << (2 * bg);
        if (latching)
            referenceWritten = static_cast<uint8_t>(referenceWritten | which);
        else if (which & 0x5)
            curX[bg] = refX[bg];
        else
            curY[bg] = refY[bg];
    }
}

void GBAPPU::advanceAffine() {
    for (int bg = 0; bg < 2; ++bg) {
        curX[bg] += static_cast<int16_t>(regs[(0x22 + 0x10 * bg) >> 1]);
        curY[bg] += static_cast<int16_t>(regs[(0x26 + 0x10 * bg) >> 1]);
    }
}

void GBAPPU::reloadAffine() {
    curX = refX;
    curY = refY;
    referenceWritten = 0;
}

void GBAPPU::hblankStart(int line) {
    if (line >= height) return;
    objectLines[shownObjects].line = -1;  // worked out afresh
    drawSpan(line, 0, width);
    lineDone(line);
}

void GBAPPU::startObjectLine() {
    if (objectLines[shownObjects ^ 1].line == atLine) shownObjects ^= 1;
    workOutObjects(atLine == 227 ? 0 : atLine + 1, objectLines[shownObjects ^ 1]);
}

void GBAPPU::workOutObjects(int line, ObjectLine& o) {
    o.line = -1;
    if (line < height && (regs[0] & 0x9000)) renderObjects(line, o);
}

void GBAPPU::place(int line, int64_t lineStart) {
    atLine = line;
    atLineStart = lineStart;
    drawnX = 0;
    lineEvents = 3;
    for (ObjectLine& o : objectLines) o.line = -1;
    nextEventAt = lineStart;
}

void GBAPPU::advance(int64_t t) {
    for (;;) {
        const int64_t into = t - atLineStart;  // the events of the line's cycles before this are due
        if (!(lineEvents & 1)) {
            if (into <= 0) {
                nextEventAt = atLineStart;
                return;
            }
            if (atLine == 0) reloadAffine();
            lineStarted();
            if (latching) startObjectLine();
            lineEvents |= 1;
        }
        if (!(lineEvents & 2)) {
            if (into <= referenceTakeCycle) {
                nextEventAt = atLineStart + referenceTakeCycle;
                return;
            }
            if (referenceWritten) [[unlikely]]
                takeReferencePoints();
            lineEvents |= 2;
        }
        if (atLine < height && drawnX < width) {
            if (into > firstPixelCycle) {
                const int upto = static_cast<int>(
                    std::min<int64_t>(width, (into - firstPixelCycle + cyclesPerPixel - 1) / cyclesPerPixel));
                if (upto > drawnX) {
                    drawSpan(atLine, drawnX, upto);
                    drawnX = upto;
                    if (drawnX == width) lineDone(atLine);
                }
            }
            if (drawnX < width) {
                nextEventAt = atLineStart + pixelCycle(drawnX);
                return;
            }
        }
        if (into <= lineCycles) {
            nextEventAt = atLineStart + lineCycles;
            return;
        }
        if (atLine < height) advanceAffine();
        atLine = atLine == 227 ? 0 : atLine + 1;
        atLineStart += lineCycles;
        drawnX = 0;
        lineEvents = 0;
    }
}

int GBAPPU::videoRAMAccessCycles(int64_t at, int accesses) {
    // Within the line the unit stands in, its latches are the line's: no need to draw.
    if (at - atLineStart >= lineCycles || !(lineEvents & 1)) runTo(at);
    const int64_t into = at - atLineStart;
    const uint16_t dc = latchedDISPCNT();
    constexpr int64_t lastRead = firstReadCycle + int64_t(cyclesPerPixel) * width;
    if (atLine >= height || into >= lastRead || (dc & 0x80)) return accesses;
    const bool bg2 = dc & 0x400, bg3 = dc & 0x800;
    unsigned busy = 0;  // by the cycle's place among a pixel's four
    switch (dc & 7) {
    case 1: busy = bg2 ? 3 : 0; break;
    case 2: busy = (bg2 ? 3 : 0) | (bg3 ? 12 : 0); break;
    case 3: case 4: case 5: busy = bg2 ? 2 : 0; break;
    default: break;
    }
    if (!busy) return accesses;
    int64_t c = into;
    for (int i = 0; i < accesses; ++i) {
        if (busy == 15 && c >= firstReadCycle && c < lastRead) c = lastRead;
        while (c >= firstReadCycle && c < lastRead && (busy >> ((c - firstReadCycle) & 3) & 1)) ++c;
        ++c;
    }
    return static_cast<int>(c - into);
}

void GBAPPU::lineDone(int line) {
    if (line == traceLine) [[unlikely]]
        std::fprintf(stderr, "line %d: %s\n", line, describe().c_str());
    if (greenSwap || greenSwapLine >= 0) [[unlikely]]
        applyGreenSwap(line, &screen[line * width]);
}

std::string GBAPPU::describe() const {
    auto r = [&](uint32_t offset) { return regs[offset >> 1]; };
    char s[512];
    int n = std::snprintf(s, sizeof s, "DISPCNT %X DISPSTAT %X", r(0), r(4));
    for (int bg = 0; bg < 4; ++bg)
        n += std::snprintf(s + n, sizeof s - n, " BG%dCNT %X (%d,%d)", bg, r(0x08 + 2 * bg), r(0x10 + 4 * bg),
                           r(0x12 + 4 * bg));
    n += std::snprintf(s + n, sizeof s - n, " WIN %X %X %X %X IN %X OUT %X MOSAIC %X BLD %X %X %X", r(0x40), r(0x44),
                       r(0x42), r(0x46), r(0x48), r(0x4A), r(0x4C), r(0x50), r(0x52), r(0x54));
    std::snprintf(s + n, sizeof s - n, " | BG2 pa %d pb %d pc %d pd %d ref %d,%d cur %d,%d", int16_t(r(0x20)),
                  int16_t(r(0x22)), int16_t(r(0x24)), int16_t(r(0x26)), refX[0], refY[0], curX[0], curY[0]);
    return s;
}

void GBAPPU::renderText(int bg, int line, int x0, int x1, uint16_t* out) {
    uint16_t cnt = regs[4 + bg];
    uint32_t charBase = (cnt >> 2 & 3) * 0x4000u;
    uint32_t screenBase = (cnt >> 8 & 31) * 0x800u;
    bool bpp8 = cnt & 0x80;
    int size = cnt >> 14;
    int wide = (size & 1) ? 512 : 256, tall = (size & 2) ? 512 : 256;
    int hofs = regs[(0x10 >> 1) + 2 * bg] & 0x1FF, vofs = regs[(0x12 >> 1) + 2 * bg] & 0x1FF;
    uint16_t mosaic = regs[0x4C >> 1];
    bool mosaicOn = (cnt & 0x40) && (mosaic & 0xFF);
    int mw = mosaicOn ? (mosaic & 15) + 1 : 1, mh = mosaicOn ? (mosaic >> 4 & 15) + 1 : 1;
    int y = (line - line % mh + vofs) & (tall - 1);
    for (int x = x0; x < x1; ++x) {
        int sx = (x - x % mw + hofs) & (wide - 1);
        uint32_t block = 0;
        if (sx >= 256) block += 1;
        if (y >= 256) block += (wide == 512) ? 2 : 1;
        uint32_t entryAddr = screenBase + block * 0x800 + ((y & 255) >> 3) * 64 + ((sx & 255) >> 3) * 2;
        if (entryAddr >= 0x10000) {
            out[x] = transparent;
            continue;
        }
        uint16_t e = vram16(entryAddr);
        int px = sx & 7, py = y & 7;
        if (e & 0x400) px = 7 - px;
        if (e & 0x800) py = 7 - py;
        uint32_t tile = e & 0x3FF;
        uint32_t colour;
        if (bpp8) {
            uint32_t a = charBase + tile * 64 + py * 8 + px;
            if (a >= 0x10000) { out[x] = transparent; continue; }
            colour = vram[a];
            out[x] = colour ? (palette[colour] & 0x7FFF) : transparent;
        } else {
            uint32_t a = charBase + tile * 32 + py * 4 + (px >> 1);
            if (a >= 0x10000) { out[x] = transparent; continue; }
            colour = (vram[a] >> ((px & 1) * 4)) & 15;
            out[x] = colour ? (palette[(e >> 12) * 16 + colour] & 0x7FFF) : transparent;
        }
    }
}

void GBAPPU::renderAffine(int bg, int line, int x0, int x1, uint16_t* out) {
    uint16_t cnt = regs[4 + bg];
    uint32_t charBase = (cnt >> 2 & 3) * 0x4000u;
    uint32_t screenBase = (cnt >> 8 & 31) * 0x800u;
    int size = 128 << (cnt >> 14);
    bool wrap = cnt & 0x2000;
    int i = bg - 2;
    int32_t pa = static_cast<int16_t>(regs[(0x20 + 0x10 * i) >> 1]);
    int32_t pc = static_cast<int16_t>(regs[(0x24 + 0x10 * i) >> 1]);
    int64_t px0 = curX[i], py0 = curY[i];
    int mw = 1;
    if (cnt & 0x40) {
        uint16_t mosaic = regs[0x4C >> 1];
        int m = line % ((mosaic >> 4 & 15) + 1);
        px0 -= int64_t(m) * static_cast<int16_t>(regs[(0x22 + 0x10 * i) >> 1]);
        py0 -= int64_t(m) * static_cast<int16_t>(regs[(0x26 + 0x10 * i) >> 1]);
        mw = (mosaic & 15) + 1;
    }
    for (int x = x0; x < x1; ++x) {
        int col = x - x % mw;
        int tx = static_cast<int>((px0 + int64_t(pa) * col) >> 8), ty = static_cast<int>((py0 + int64_t(pc) * col) >> 8);
        if (wrap) {
            tx &= size - 1;
            ty &= size - 1;
        } else if (tx < 0 || ty < 0 || tx >= size || ty >= size) {
            out[x] = transparent;
            continue;
        }
        uint32_t ea = screenBase + (ty >> 3) * (size >> 3) + (tx >> 3);
        if (ea >= 0x10000) { out[x] = transparent; continue; }
        uint32_t a = charBase + vram[ea] * 64u + (ty & 7) * 8 + (tx & 7);
        uint8_t colour = a < 0x10000 ? vram[a] : 0;
        out[x] = colour ? (palette[colour] & 0x7FFF) : transparent;
    }
}

void GBAPPU::renderBitmap(int mode, int line, int x0, int x1, uint16_t* out) {
    int32_t pa = static_cast<int16_t>(regs[0x20 >> 1]);
    int32_t pc = static_cast<int16_t>(regs[0x24 >> 1]);
    int64_t px0 = curX[0], py0 = curY[0];
    int mw = 1;
    if (regs[6] & 0x40) {
        uint16_t mosaic = regs[0x4C >> 1];
        int m = line % ((mosaic >> 4 & 15) + 1);
        px0 -= int64_t(m) * static_cast<int16_t>(regs[0x22 >> 1]);
        py0 -= int64_t(m) * static_cast<int16_t>(regs[0x26 >> 1]);
        mw = (mosaic & 15) + 1;
    }
    uint32_t page = (regs[0] & 0x10) ? 0xA000 : 0;
    int w = mode == 5 ? 160 : 240, h = mode == 5 ? 128 : 160;
    for (int x = x0; x < x1; ++x) {
        int col = x - x % mw;
        int tx = static_cast<int>((px0 + int64_t(pa) * col) >> 8), ty = static_cast<int>((py0 + int64_t(pc) * col) >> 8);
        if (tx < 0 || ty < 0 || tx >= w || ty >= h) {
            out[x] = transparent;
            continue;
        }
        if (mode == 4) {
            uint8_t c = vram[page + ty * 240 + tx];
            out[x] = c ? (palette[c] & 0x7FFF) : transparent;
        } else {
            uint32_t base = mode == 5 ? page : 0;
            out[x] = vram16(base + (ty * w + tx) * 2) & 0x7FFF;
        }
    }
}

void GBAPPU::renderObjects(int line, ObjectLine& o) {
    o.line = line;
    o.colour.fill(transparent);
    o.priority.fill(4);
    o.semi.fill(0);
    o.window.fill(0);
    o.mosaicPixel.fill(0);
    uint16_t dc = regs[0];
    bool oneD = dc & 0x40;
    bool bitmapMode = (dc & 7) >= 3;
    // The line's object cycles, on the object unit's clock. It looks at OAM an entry
    // ahead of the drawing: a look costs 3 cycles and an affine sprite's parameters 8
    // more, hidden while a sprite draws and spent while none does (the first entry is
    // looked at before the line's cycles start). Drawing costs 1 cycle a plain pixel,
    // 2 an affine one after 10 to set it up; the walk starts at the box's left edge,
    // stepping 1 cycle a pixel left of 0, and stops at 240. A pixel is drawn when its
    // cycles end within the budget.
    const int budget = (dc & 0x20) ? 954 : 1210;
    // The look-ahead passes entry n at lookedAt + 3 * (n - lookedFrom).
    int lookedAt = 0, lookedFrom = 0;
    int drawFree = 0;  // when the sprite being drawn is done
    for (int n = 0; n < 128; ++n) {
        uint16_t a0 = oam[n * 4], a1 = oam[n * 4 + 1], a2 = oam[n * 4 + 2];
        bool affine = a0 & 0x100;
        if (!affine && (a0 & 0x200)) continue;  // hidden
        int shape = a0 >> 14;
        if (shape == 3 || (a0 & 0xC00) == 0xC00) continue;  // no shape 3, no mode 3
        int w = objSizes[shape][a1 >> 14][0], h = objSizes[shape][a1 >> 14][1];
        int bw = w, bh = h;
        if (affine && (a0 & 0x200)) {
            bw *= 2;
            bh *= 2;
        }
        int y = a0 & 0xFF;
        bool objMosaic = a0 & 0x1000;
        uint16_t mosaic = regs[0x4C >> 1];
        int objLine = objMosaic ? line - line % ((mosaic >> 12) + 1) : line;
        int row = (objLine - y) & 0xFF;
        if (row >= bh) continue;
        int x = a1 & 0x1FF;
        if (x >= 240) x -= 512;
        if (x >= width || x + bw <= 0) continue;  // wholly off the line: looked at only
        int mode = a0 >> 10 & 3;
        bool bpp8 = a0 & 0x2000;
        uint32_t tile = a2 & 0x3FF;
        int prio = a2 >> 10 & 3;
        int pal = a2 >> 12;
        int32_t pa = 256, pb = 0, pc = 0, pd = 256;
        if (affine) {
            int g = a1 >> 9 & 31;
            pa = static_cast<int16_t>(oam[g * 16 + 3]);
            pb = static_cast<int16_t>(oam[g * 16 + 7]);
            pc = static_cast<int16_t>(oam[g * 16 + 11]);
            pd = static_cast<int16_t>(oam[g * 16 + 15]);
        }
        int rowStride = oneD ? (w / 8) * (bpp8 ? 2 : 1) : 32;
        // With two-dimensional tiles a 256-colour sprite's tile number ignores bit 0.
        uint32_t base8 = oneD ? tile : tile & ~1u;
        // The sprite waits for the one before; the look-ahead goes on once it starts.
        int start = std::max(lookedAt + 3 * (n - lookedFrom) + (affine ? 8 : 0), drawFree);
        if (start >= budget) break;
        lookedAt = start;
        lookedFrom = n;
        int per = affine ? 2 : 1;
        int first = std::max(0, -x);            // box columns left of 0, stepped past
        int end = std::min(bw, width - x);      // the walk stops at 240
        int onLine = start + (affine ? 10 : 0) + first;
        drawFree = onLine + per * (end - first);
        int last = budget >= onLine ? std::min(end, first + (budget - onLine) / per) : first;
        for (int i = first; i < last; ++i) {
            int sx = x + i;
            int j = i;
            int tx, ty;
            if (affine) {
                int dx = j - bw / 2, dy = row - bh / 2;
                tx = ((pa * dx + pb * dy) >> 8) + w / 2;
                ty = ((pc * dx + pd * dy) >> 8) + h / 2;
                if (tx < 0 || ty < 0 || tx >= w || ty >= h) continue;
            } else {
                tx = (a1 & 0x1000) ? w - 1 - j : j;
                ty = (a1 & 0x2000) ? h - 1 - row : row;
            }
            uint32_t colour;
            if (bpp8) {
                uint32_t t = (base8 + (ty >> 3) * rowStride + (tx >> 3) * 2) & 0x3FF;
                if (bitmapMode && t < 512) continue;  // the bitmap's part of video RAM
                uint32_t addr = 0x10000 + t * 32 + (ty & 7) * 8 + (tx & 7);
                if (addr >= 0x18000) continue;
                uint8_t c = vram[addr];
                if (!c) {
                    if (objMosaic) keepMosaicGap(o, sx, prio);
                    continue;
                }
                colour = 256 + c;
            } else {
                uint32_t t = (tile + (ty >> 3) * rowStride + (tx >> 3)) & 0x3FF;
                if (bitmapMode && t < 512) continue;
                uint32_t addr = 0x10000 + t * 32 + (ty & 7) * 4 + ((tx & 7) >> 1);
                uint8_t c = (vram[addr] >> ((tx & 1) * 4)) & 15;
                if (!c) {
                    if (objMosaic) keepMosaicGap(o, sx, prio);
                    continue;
                }
                colour = 256 + pal * 16 + c;
            }
            if (mode == 2) {
                o.window[sx] = 1;
                continue;
            }
            if (prio < o.priority[sx] || o.colour[sx] == transparent) {
                if (o.colour[sx] != transparent && prio >= o.priority[sx]) continue;
                o.colour[sx] = static_cast<uint16_t>(colour);
                o.priority[sx] = static_cast<uint8_t>(prio);
                o.semi[sx] = mode == 1;
                o.mosaicPixel[sx] = objMosaic;
            }
        }
    }
}

// Horizontal mosaic on the object line, applied as its pixels are drawn (the MOSAIC written
// in the blank before the line counts, as hw-test's sprite-hmosaic shows, though the object
// line was worked out as the line before began): a mosaic pixel not at the start of its
// block shows the pixel before it when that is a mosaic pixel (a gap of a mosaic sprite
// too) of no lower priority, so a block shows its first pixel, a block begun in one mosaic
// sprite runs on over the next one, and a gap at its start runs on as a gap.
void GBAPPU::mosaicObjects(ObjectLine& o, int x0, int x1) const {
    const int mw = (regs[0x4C >> 1] >> 8 & 15) + 1;
    if (mw < 2) return;
    for (int x = std::max(x0, 1); x < x1; ++x) {
        if (x % mw == 0 || !o.mosaicPixel[x] || !o.mosaicPixel[x - 1] || o.priority[x - 1] > o.priority[x]) continue;
        o.colour[x] = o.colour[x - 1];
        o.priority[x] = o.priority[x - 1];
        o.semi[x] = o.semi[x - 1];
    }
}

void GBAPPU::drawSpan(int line, int x0, int x1) {
    uint32_t* dst = &screen[line * width];
    const uint16_t dc = latchedDISPCNT();
    if (dc & 0x80) {
        std::fill(dst + x0, dst + x1, 0xFFFFFFFFu);
        return;
    }
    int mode = dc & 7;
    bool bgOn[4] = {false, false, false, false};
    for (int bg = 0; bg < 4; ++bg) bgOn[bg] = (dc & (0x100 << bg)) && (layerMask >> bg & 1);
    switch (mode) {
    case 0: break;
    case 1: bgOn[3] = false; break;
    case 2: bgOn[0] = bgOn[1] = false; break;
    case 3: case 4: case 5: bgOn[0] = bgOn[1] = bgOn[3] = false; break;
    default: bgOn[0] = bgOn[1] = bgOn[2] = bgOn[3] = false; break;  // modes 6 and 7: none
    }
    for (int bg = 0; bg < 4; ++bg) {
        if (!bgOn[bg]) continue;
        uint16_t* out = bgLine[bg].data();
        if (mode >= 3)
            renderBitmap(mode, line, x0, x1, out);
        else if (mode == 0 || (mode == 1 && bg < 2))
            renderText(bg, line, x0, x1, out);
        else
            renderAffine(bg, line, x0, x1, out);
    }
    ObjectLine& o = objectLines[shownObjects];
    if (!latching && (dc & 0x9000) && o.line != line) renderObjects(line, o);
    bool objOn = (dc & 0x1000) && o.line == line;
    if (objOn) mosaicObjects(o, x0, x1);
    bool objShown = objOn && (layerMask & 16);

    // Windows: per pixel, the enable mask (bits 0-3 BGs, 4 OBJ, 5 effects).
    bool anyWindow = dc & 0xE000;
    uint16_t winin = regs[0x48 >> 1], winout = regs[0x4A >> 1];
    uint8_t mask[width];
    if (!anyWindow) {
        std::fill(mask + x0, mask + x1, 0x3F);
    } else {
        for (int x = x0; x < x1; ++x) mask[x] = winout & 0x3F;
        if ((dc & 0x8000) && objOn)
            for (int x = x0; x < x1; ++x)
                if (o.window[x]) mask[x] = winout >> 8 & 0x3F;
        for (int w = 1; w >= 0; --w) {
            if (!(dc & (0x2000 << w))) continue;
            uint16_t hr = regs[(0x40 >> 1) + w], vr = regs[(0x44 >> 1) + w];
            int left = hr >> 8, right = hr & 0xFF, top = vr >> 8, bottom = vr & 0xFF;
            // A right or bottom edge beyond the screen or before the left or top edge
            // means the screen's edge.
            if (right > width || left > right) right = width;
            if (latching) {
                if (!(windowOpen >> w & 1)) continue;
            } else {
                if (bottom > height || top > bottom) bottom = height;
                if (line < top || line >= bottom) continue;
            }
            uint8_t m = (winin >> (8 * w)) & 0x3F;
            for (int x = std::max(left, x0); x < std::min(right, x1); ++x) mask[x] = m;
        }
    }

    // Layer order: by priority, OBJ ahead of BGs of the same priority, BGs by number.
    int order[4], count = 0;
    for (int p = 0; p < 4; ++p)
        for (int bg = 0; bg < 4; ++bg)
            if (bgOn[bg] && (regs[4 + bg] & 3) == p) order[count++] = bg;
    uint16_t bldcnt = regs[0x50 >> 1], bldalpha = regs[0x52 >> 1];
    int effect = bldcnt >> 6 & 3;
    int eva = std::min(16, bldalpha & 31), evb = std::min(16, bldalpha >> 8 & 31);
    int evy = std::min(16, regs[0x54 >> 1] & 31);
    uint16_t backdrop = palette[0] & 0x7FFF;
    for (int x = x0; x < x1; ++x) {
        // Top two visible layers: ids 0-3 BGs, 4 OBJ, 5 backdrop.
        uint16_t colour[2] = {backdrop, backdrop};
        int layer[2] = {5, 5};
        int found = 0;
        bool objHere = objShown && o.colour[x] != transparent && (mask[x] & 0x10);
        bool objUsed = false;
        for (int k = 0; k < count && found < 2; ++k) {
            int bg = order[k];
            if (objHere && !objUsed && o.priority[x] <= (regs[4 + bg] & 3)) {
                colour[found] = palette[o.colour[x]] & 0x7FFF;
                layer[found++] = 4;
                objUsed = true;
                if (found == 2) break;
            }
            if (!(mask[x] & (1 << bg)) || bgLine[bg][x] == transparent) continue;
            colour[found] = bgLine[bg][x];
            layer[found++] = bg;
        }
        if (found < 2 && objHere && !objUsed) {
            colour[found] = palette[o.colour[x]] & 0x7FFF;
            layer[found++] = 4;
        }
        uint16_t c = colour[0];
        bool effects = mask[x] & 0x20;
        bool semi = layer[0] == 4 && o.semi[x] && (bldcnt & (0x100 << layer[1]));
        bool firstTarget = bldcnt & (1 << layer[0]);
        if (semi || (effects && effect == 1 && firstTarget && (bldcnt & (0x100 << layer[1])))) {
            uint16_t d = colour[1];
            int r = std::min(31, ((c & 31) * eva + (d & 31) * evb) >> 4);
            int g = std::min(31, ((c >> 5 & 31) * eva + (d >> 5 & 31) * evb) >> 4);
            int b = std::min(31, ((c >> 10 & 31) * eva + (d >> 10 & 31) * evb) >> 4);
            c = static_cast<uint16_t>(r | g << 5 | b << 10);
        } else if (effects && firstTarget && effect >= 2) {
            int r = c & 31, g = c >> 5 & 31, b = c >> 10 & 31;
            if (effect == 2) {
                r += ((31 - r) * evy) >> 4;
                g += ((31 - g) * evy) >> 4;
                b += ((31 - b) * evy) >> 4;
            } else {
                r -= (r * evy) >> 4;
                g -= (g * evy) >> 4;
                b -= (b * evy) >> 4;
            }
            c = static_cast<uint16_t>(r | g << 5 | b << 10);
        }
        dst[x] = widen(c);
    }
}

void GBAPPU::applyGreenSwap(int line, uint32_t* dst) {
    const bool written = greenSwapLine == line;
    uint8_t v = written || greenSwapLine > line ? greenSwapAtStart : greenSwap;
    size_t k = 0;
    for (int x = 0; x < width; x += 2) {
        while (written && k < greenSwapChanges.size() && greenSwapChanges[k].first < pixelCycle(x)) v = greenSwapChanges[k++].second;
        if (v) {
            const uint32_t a = dst[x], b = dst[x + 1];
            dst[x] = (a & ~0xFF00u) | (b & 0xFF00u);
            dst[x + 1] = (b & ~0xFF00u) | (a & 0xFF00u);
        }
    }
    if (greenSwapLine < line) greenSwapLine = -1;  // those changes are drawn: a later frame does not see them
}

namespace {
// Register offsets in the order the state keeps them, after DISPCNT, DISPSTAT and the
// backgrounds: windows, mosaic and colour effects.
constexpr uint32_t effectRegisters[] = {0x40, 0x42, 0x44, 0x46, 0x48, 0x4A, 0x4C, 0x50, 0x52, 0x54};
}  // namespace

void GBAPPU::save(StateWriter& w) const {
    w.raw(vram.data(), vram.size());
    for (uint16_t v : palette) w.u16(v);
    for (uint16_t v : oam) w.u16(v);
    w.u16(regs[0]);
    w.u16(regs[2]);
    for (int bg = 0; bg < 4; ++bg) {
        w.u16(regs[4 + bg]);
        w.u16(regs[(0x10 >> 1) + 2 * bg]);
        w.u16(regs[(0x12 >> 1) + 2 * bg]);
    }
    for (int i = 0; i < 2; ++i) {
        for (uint32_t o = 0x20; o <= 0x26; o += 2) w.i32(static_cast<int16_t>(regs[(o + 0x10 * i) >> 1]));
        w.i32(refX[i]);
        w.i32(refY[i]);
        w.i32(curX[i]);
        w.i32(curY[i]);
    }
    for (uint32_t o : effectRegisters) w.u16(regs[o >> 1]);
    for (uint16_t v : enableLatch) w.u16(v);
    w.u8(static_cast<uint8_t>(referenceWritten | unsigned(lineEvents) << 4 | unsigned(windowOpen) << 6));
    w.u8(static_cast<uint8_t>(atLine));
    w.u8(static_cast<uint8_t>(drawnX));
    w.integer(atLineStart);
    w.u8(greenSwap);  // the line's earlier changes are not kept: at most a line draws it as it stands
    w.raw(screen.data(), screen.size() * sizeof(uint32_t));
}

void GBAPPU::load(StateReader& r, int64_t now) {
    r.raw(vram.data(), static_cast<int64_t>(vram.size()));
    for (auto& v : palette) v = r.u16();
    for (auto& v : oam) v = r.u16();
    regs.fill(0);
    regs[0] = r.u16();
    regs[2] = r.u16();
    for (int bg = 0; bg < 4; ++bg) {
        regs[4 + bg] = r.u16();
        regs[(0x10 >> 1) + 2 * bg] = r.u16() & 0x1FF;
        regs[(0x12 >> 1) + 2 * bg] = r.u16() & 0x1FF;
    }
    // Reference points are 28-bit values; the running points move by at most 160 steps
    // of a 16-bit increment a frame, so they stay well inside 32 bits.
    auto fits28 = [](int32_t v) { return v >= -(1 << 27) && v < (1 << 27); };
    for (int i = 0; i < 2; ++i) {
        for (uint32_t o = 0x20; o <= 0x26; o += 2) regs[(o + 0x10 * i) >> 1] = static_cast<uint16_t>(r.i32());
        refX[i] = static_cast<int32_t>(r.u32());
        refY[i] = static_cast<int32_t>(r.u32());
        curX[i] = static_cast<int32_t>(r.u32());
        curY[i] = static_cast<int32_t>(r.u32());
        if (!fits28(refX[i]) || !fits28(refY[i]) || std::abs(int64_t(curX[i])) > (1 << 30) ||
            std::abs(int64_t(curY[i])) > (1 << 30))
            r.fail();
        uint32_t base = 0x28 + 0x10 * i;
        regs[base >> 1] = static_cast<uint16_t>(refX[i]);
        regs[(base + 2) >> 1] = static_cast<uint16_t>(refX[i] >> 16 & 0x0FFF);
        regs[(base + 4) >> 1] = static_cast<uint16_t>(refY[i]);
        regs[(base + 6) >> 1] = static_cast<uint16_t>(refY[i] >> 16 & 0x0FFF);
    }
    for (uint32_t o : effectRegisters) regs[o >> 1] = r.u16() & storedBits(o);
    for (uint16_t& v : enableLatch) v = r.u16();
    const uint8_t written = r.u8();
    referenceWritten = written & 15;
    windowOpen = written >> 6;
    const uint8_t events = written >> 4 & 3;
    const int line = r.u8(), drawn = r.u8();
    const int64_t lineStart = r.integer();
    // The unit is never ahead of the machine, and catches up at least once a frame.
    if (line > 227 || drawn > width || lineStart > now || lineStart < now - 228 * int64_t(lineCycles)) r.fail();
    place(std::min(line, 227), lineStart);
    drawnX = std::min(drawn, width);
    lineEvents = events;
    // The object lines in hand (the line's, and the next one's once the line began) are
    // worked out again from object memory as it stands.
    workOutObjects(atLine, objectLines[shownObjects]);
    if (lineEvents & 1) workOutObjects(atLine == 227 ? 0 : atLine + 1, objectLines[shownObjects ^ 1]);
    greenSwap = r.u8() & 1;
    greenSwapLine = -1;
    greenSwapChanges.clear();
    r.raw(screen.data(), static_cast<int64_t>(screen.size() * sizeof(uint32_t)));
}

}  // namespace vantile::gba
