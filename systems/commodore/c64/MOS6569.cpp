/*
 * Emulates a raster video chip one cycle at a time and paints its picture into a pixel buffer.
 * Each tick runs the counters, memory fetches and bus signal for the current cycle, while painting
 * lags behind: drawnTo marks the first cycle of the line not yet painted, and drawUpTo catches up
 * in one run using the registers as they stand. So anything that alters a register, sprite data or
 * a border flag the painter reads must catch up first. Runs go to a fast text painter, a general
 * eight-pixel painter or a per-pixel one with sprites, guided by per-cycle tables built once in
 * the constructor. Interrupt sources gather in irqLatch and reach the owner through updateIRQ.
 */
#include "emukit/FillCopies.hpp"
#include "emukit/HotInline.hpp"
#include "emukit/SpareBuffers.hpp"
#include "systems/commodore/c64/MOS6569.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace vantile::c64 {

const std::array<uint8_t, 65536> MOS6569::zeros{};

namespace {

// Lane masks: per graphics byte, all ones where its bit (from bit 7 down) is set.
struct EightMasks {
    // The masks let textSpan pick colours without branching, four pixels at a time. For the byte
    // 0x81, entries 0 and 7 are all ones and the six between are zero.
    uint32_t bits[256][8];
    EightMasks() {
        for (int v = 0; v < 256; ++v)
            for (int i = 0; i < 8; ++i) bits[v][i] = ((v >> (7 - i)) & 1) ? 0xFFFFFFFFu : 0;
    }
};
const EightMasks eightMasks;

inline void fillEight(uint32_t* out, uint32_t c) {
    for (int i = 0; i < 8; ++i) out[i] = c;
}

}  // namespace

// Besides the model's timing, this builds tables indexed by cycle number, which starts at 1, so
// entry 0 is not a real cycle. The frame rate follows from the figures: PAL runs 63 * 312 = 19656
// cycles a frame at about 985248 Hz, or roughly 50.1 frames a second, and NTSC 65 * 263 = 17095 at
// about 1022727 Hz, or 59.8.
MOS6569::MOS6569(Model m) : model(m) {
    bool pal = m == Model::pal6569;
    cyclesPerLine = pal ? 63 : 65;
    linesPerFrame = pal ? 312 : 263;
    maxX = pal ? 504 : 512;
    clock = pal ? 17734472.0 / 18.0 : 14318181.0 / 14.0;
    visibleHeight = pal ? 272 : 247;
    firstVisibleLine = pal ? 16 : 22;
    cycleX.fill(0);
    pAccessSprite.fill(-1);
    sAccessSprite.fill(-1);
    baSprites.fill(0);
    for (int c = 1; c <= cyclesPerLine; ++c) {
        // Gives the x coordinate of each cycle's first pixel. On PAL cycle 13 starts at 500, so
        // its eight pixels run 500 to 503 and then 0 to 3, and cycle 14 starts at 4. The NTSC line
        // has 65 * 8 = 520 pixels but only 512 coordinates, so cycle 63 repeats the 388 of cycle
        // 62 and the count goes on from there.
        if (pal) cycleX[c] = (404 + 8 * (c - 1)) % 504;
        else if (c <= 62) cycleX[c] = (412 + 8 * (c - 1)) % 512;
        else cycleX[c] = c == 63 ? 388 : (c == 64 ? 396 : 404);
    }
    for (int c = 1; c <= cyclesPerLine; ++c) {
        uint8_t bits = 0;
        if (c >= 16 && c <= 55) bits |= graphicsCycle;
        // Cycles with nothing but the graphics, character pointer and BA work of steps 6 and 7.
        if (c >= 11 && c <= 57 && c != 14 && c != 16 && c != 55 && c != 56 && c != cyclesPerLine) bits |= plainCycle;
        cycleBits[static_cast<size_t>(c)] = bits;
    }
    // Sprites 0 to 2 are fetched at the end of a line and sprites 3 to 7 at the start of the next.
    // On PAL the pointer cycles are 58, 60 and 62, then 1, 3, 5, 7 and 9, each followed by the
    // cycle for the second and third data bytes.
    int firstLow = pal ? 58 : 60;
    for (int n = 0; n < 8; ++n) {
        int p = n < 3 ? firstLow + 2 * n : 1 + 2 * (n - 3);
        pAccessSprite[p] = n;
        sAccessSprite[p + 1] = n;
        // BA must drop three cycles before a sprite's pointer cycle and stay low through its data
        // cycle. For sprite 3, p is 1, so c runs from -2 to 2 and wraps on PAL to cycles 61, 62,
        // 63, 1 and 2.
        for (int c = p - 3; c <= p + 1; ++c) {
            int cc = c < 1 ? c + cyclesPerLine : c;
            baSprites[cc] |= static_cast<uint8_t>(1 << n);
        }
    }
    for (int c = 1; c <= cyclesPerLine; ++c) {
        const int n = pAccessSprite[c] >= 0 ? pAccessSprite[c] : sAccessSprite[c];
        if (n >= 0) cycleSprite[c] = static_cast<uint8_t>(1 << n);
        // Outside the line events and the bad-line BA window: a sprite access cycle is otherwise quiet.
        if (((c >= 3 && c <= 10) || (c >= 59 && c < cyclesPerLine)) && n >= 0) cycleBits[c] |= spriteCycle;
    }
    // Works out once where each cycle's eight pixels land in the picture and where the border
    // edges cut them, so the painters need not test coordinates pixel by pixel.
    for (int c = 1; c <= cyclesPerLine; ++c) {
        const int x0 = cycleX[c];
        int column = x0 - firstVisibleX;
        if (column < 0) column += maxX;
        cycleColumn[c] = column;
        cycleHidden[c] = column >= visibleWidth && column + 8 <= maxX;
        for (int csel = 0; csel < 2; ++csel) {
            // Offset of an edge inside the eight pixels, or 8 when it lies elsewhere. With edge
            // 24, cycle 16 starts at x 20 and gets 4; cycle 17 starts at 28, so k is negative,
            // wraps to a large number and gives 8.
            auto within = [&](int edge) {
                int k = edge - x0;
                if (k < 0) k += maxX;
                return static_cast<uint8_t>(k > 7 ? 8 : k);
            };
            edgeRight[csel][c] = within(csel ? 344 : 335);
            edgeLeft[csel][c] = within(csel ? 24 : 31);
            // An open cycle lies wholly inside the row, does not wrap and holds neither border
            // edge. The fast paths rely on this to write eight pixels without bounds checks and to
            // treat the border flags as constant.
            cycleOpen[csel][c] = !cycleHidden[c] && column + 8 <= visibleWidth && x0 + 8 <= maxX &&
                                 edgeRight[csel][c] == 8 && edgeLeft[csel][c] == 8;
        }
    }
    // In the storage of an earlier chip's picture where there is one: a new one this
    // large faults in page by page, and fuzz programs build machines by the dozen.
    const size_t n = static_cast<size_t>(visibleWidth) * 272;
    // The buffer has 272 rows for either model, the larger of the two heights, so a buffer given
    // back by one model also fits the other and any row below visibleHeight is in bounds.
    pixels = SpareBuffers<uint32_t>::shared().take(n);
    pixels.resize(n);
    fillByCopies(pixels.data(), n, 0xFF000000u);
    reset();
}

// A temporary whose picture is elsewhere, such as the copy in load when a state is rejected, hands
// back an empty vector here and not the machine's picture.
MOS6569::~MOS6569() { SpareBuffers<uint32_t>::shared().give(std::move(pixels)); }

void MOS6569::reset() {
    regs.fill(0);
    spriteX.fill(0);
    line = 0;
    cycle = 1;
    drawnTo = 1;
    vc = vcBase = rc = vmli = 0;
    displayState = badLine = denSeenOnLine30 = false;
    rasterCompare = 0;
    rasterIRQDoneLine = -1;
    irqLatch = irqEnable = 0;
    collisionSS = collisionSB = 0;
    irqLine = false;
    mainBorder = verticalBorder = true;
    dmaMask = displayMask = shiftingMask = spriteMCFlipMask = spriteXFlipMask = 0;
    expandFFMask = 0xFF;
    mc.fill(0);
    mcBase.fill(0);
    ba = true;
}

// Calls the owner only when the line changes level, so it can be run after any change to irqLatch
// or irqEnable, and must be, or the line would go stale.
void MOS6569::updateIRQ() {
    bool irq = (irqLatch & irqEnable & 0x0F) != 0;
    if (irq != irqLine) {
        irqLine = irq;
        irqChanged(irq);
    }
}

// Fires at most once per line: rasterIRQDoneLine remembers the line already handled, so rewriting
// the compare register with the same value after an acknowledge does not latch it again. Cycle 1
// of each line clears that memory.
void MOS6569::rasterCompareCheck() {
    if (line == rasterCompare && rasterIRQDoneLine != line) {
        rasterIRQDoneLine = line;
        irqLatch |= 0x01;
        updateIRQ();
    }
}

void MOS6569::evaluateBadLine() {
    if (line == 48 && (regs[0x11] & 0x10)) denSeenOnLine30 = true;
    if (line >= 48 && line <= 247) {
        badLine = denSeenOnLine30 && (line & 7) == (regs[0x11] & 7);
        if (badLine) displayState = true;
    } else {
        badLine = false;
    }
}

void MOS6569::dmaCheck() {
    for (int n = 0; n < 8; ++n) {
        uint8_t bit = static_cast<uint8_t>(1 << n);
        if ((regs[0x15] & bit) && !(dmaMask & bit) && regs[static_cast<size_t>(1 + 2 * n)] == (line & 0xFF)) {
            dmaMask |= bit;
            mcBase[n] = 0;
            if (regs[0x17] & bit) expandFFMask &= static_cast<uint8_t>(~bit);
        }
    }
}

// Runs the cycle held in cycle and then moves on, so between ticks cycle names the one about to
// run. The steps share state within the cycle: the sprite checks must come before BA, which reads
// dmaMask, and the sprite counters must be reloaded at 58 before the fetch of that same cycle.
void MOS6569::tickFull() {
    const int c = cycle;
    const int l = line;
    // 1. Raster interrupt.
    if (c == 1) {
        rasterIRQDoneLine = -1;
        if (l != 0) rasterCompareCheck();
    } else if (c == 2 && l == 0) {
        rasterCompareCheck();
    }
    // 2. Bad line: its inputs change only with the line here; register writes evaluate it themselves.
    if (c == 1) evaluateBadLine();
    // 3. Cycle events.
    switch (c) {
        case 14:
            // vcBase moves on only at cycle 58 with rc at 7, so the lines of one character row
            // restart from the same matrix position. A bad line restarts the row count at 0.
            vc = vcBase;
            vmli = 0;
            if (badLine) rc = 0;
            break;
        case 16:
            // Fetching a row moves mc on by three, and a set flip-flop accepts that as the new
            // base. After 21 rows the base is 21 * 3 = 63, which ends the fetching. With the
            // flip-flop clear the base stays put and the same row is fetched again.
            for (int n = 0; n < 8; ++n) {
                uint8_t bit = static_cast<uint8_t>(1 << n);
                if (expandFFMask & bit) {
                    mcBase[n] = mc[n];
                    // The display stays on until cycle 58, so the last row fetched is still shown.
                    if (mcBase[n] == 63) dmaMask &= static_cast<uint8_t>(~bit);
                }
            }
            break;
        case 55:
            // The toggle has to come before the check. In the other order a sprite starting here
            // would have its freshly cleared flip-flop set again, and its first row would not be
            // doubled.
            expandFFMask ^= regs[0x17];
            dmaCheck();
            break;
        case 56: dmaCheck(); break;
        case 58:
            // Pixels of the earlier cycles must be painted with the old displayMask before the
            // loop below changes it.
            drawUpTo(58);
            for (int n = 0; n < 8; ++n) {
                uint8_t bit = static_cast<uint8_t>(1 << n);
                mc[n] = mcBase[n];
                if (dmaMask & bit) {
                    if (regs[static_cast<size_t>(1 + 2 * n)] == (l & 0xFF)) displayMask |= bit;
                } else {
                    displayMask &= static_cast<uint8_t>(~bit);
                }
            }
            // After the eighth row the display goes idle and vcBase takes the position reached,
            // ready for the next character row. If the line is bad the display stays on and the
            // second branch wraps rc from 7 to 0.
            if (rc == 7 && !badLine) {
                displayState = false;
                vcBase = vc;
            } else if (displayState) {
                rc = (rc + 1) & 7;
            }
            break;
        default: break;
    }
    // 4. Sprite pointer and first data byte.
    if (int n = pAccessSprite[c]; n >= 0) {
        // The pointers sit in the last eight bytes of the 1 KB matrix block and are read whether
        // or not the sprite is active. With 0x15 in register 0x18, sprite 0's pointer is at 0x400
        // + 0x3F8 = 0x7F8. A pointer of 13 then places the data at 13 * 64 = 832.
        spritePointer[n] = fetch((regs[0x18] >> 4) * 0x400 + 0x3F8 + n);
        if (dmaMask & (1 << n)) {
            // The painter copies spriteData when a sprite starts, so a start in an earlier cycle
            // has to be painted before the data is replaced. The assignment also zeroes the low 16
            // bits, which lets the next step add its two bytes with an OR.
            drawUpTo(c);
            spriteData[n] = static_cast<uint32_t>(fetch(spritePointer[n] * 64 + mc[n])) << 16;
            mc[n] = (mc[n] + 1) & 63;
        }
    }
    // 5. Second and third sprite data bytes.
    if (int n = sAccessSprite[c]; n >= 0 && (dmaMask & (1 << n))) {
        drawUpTo(c);
        uint8_t first = fetch(spritePointer[n] * 64 + mc[n]);
        mc[n] = (mc[n] + 1) & 63;
        uint8_t second = fetch(spritePointer[n] * 64 + mc[n]);
        mc[n] = (mc[n] + 1) & 63;
        spriteData[n] |= static_cast<uint32_t>(first) * 256 + second;
        lastFetch = second;
    }
    // 6. Graphics access.
    if (cycleBits[static_cast<size_t>(c)] & graphicsCycle) graphicsAccess(c - 16);
    // 7. Character pointers and BA.
    if (badLine && c >= 15 && c <= 54 && vmli < 40)
        matrixLine[static_cast<size_t>(vmli)] =
            static_cast<uint16_t>(fetch((regs[0x18] >> 4) * 0x400 + vc) | ((colourRAM[vc & 0x3FF] & 0x0F) << 8));
    // For a bad line BA drops at cycle 12, three cycles before the first pointer fetch at 15.
    // Otherwise it is low only inside the window of a sprite whose fetching is on.
    ba = (badLine && c >= 12 && c <= 54) ? false : (dmaMask & baSprites[c]) == 0;
    // 8. Pixels: drawn now only while a collision can interrupt; otherwise later in a run.
    if (irqEnable & 0x06) drawUpTo(c + 1);
    // 9. Vertical border at the end of the line.
    if (c == cyclesPerLine) {
        // The whole line must be painted before the border flag changes and before line and
        // drawnTo move on, since drawUpTo works within a single line.
        drawUpTo(c + 1);
        bool rsel = regs[0x11] & 0x08;
        if (l == (rsel ? 251 : 247)) verticalBorder = true;
        else if (l == (rsel ? 51 : 55) && (regs[0x11] & 0x10)) verticalBorder = false;
    }
    // 10. Advance.
    if (++cycle > cyclesPerLine) {
        cycle = 1;
        drawnTo = 1;
        if (++line >= linesPerFrame) {
            line = 0;
            frameDone = true;
            vcBase = 0;
            denSeenOnLine30 = false;
        }
    }
}

// The bottom test comes first, and the vertical border opens only with display enable set. The
// main border opens only if the vertical one is off, so a line above or below the window keeps its
// border all the way across.
void MOS6569::leftEdge(int top, int bottom) {
    if (line == bottom) verticalBorder = true;
    else if (line == top && (regs[0x11] & 0x10)) verticalBorder = false;
    if (!verticalBorder) mainBorder = false;
}

// Gives the colour of one pixel and whether it counts as foreground, which decides sprite priority
// and collisions. Pixels outside the 320 of the matrix, including those uncovered by horizontal
// scroll, are plain background. With scroll 3, x 34 gives p 7, the last pixel of column 0. The
// colours must agree with decodeCell, which paints the same cells where no sprite is near.
void MOS6569::graphicsPixel(int x, int& colour, bool& foreground) const {
    int p = x - (regs[0x16] & 7) - 24;
    int b0 = regs[0x21] & 15;
    if (p < 0 || p > 319) {
        colour = b0;
        foreground = false;
        return;
    }
    size_t k = static_cast<size_t>(p / 8);
    uint8_t g = graphicsLine[k];
    int d = displayColumn[k] ? matrixLine[k] : 0;
    int cn = (d >> 8) & 15, code = d & 0xFF;
    bool bit = (g >> (7 - (p & 7))) & 1;
    int pair = (g >> (6 - 2 * ((p & 7) / 2))) & 3;
    // 0x1B in register 0x11 with MCM off gives mode 0, and 0x3B gives mode 2.
    int mode = ((regs[0x11] >> 4) & 6) | ((regs[0x16] >> 4) & 1);  // ECM BMM MCM
    switch (mode) {
        case 0:
            colour = bit ? cn : b0;
            foreground = bit;
            break;
        case 1:
            // In this mode bit 3 of the cell's colour picks the format cell by cell, which leaves
            // colours 0 to 7 for the cell itself.
            if (!(cn & 8)) {
                colour = bit ? (cn & 7) : b0;
                foreground = bit;
            } else {
                static constexpr int reg[4] = {0x21, 0x22, 0x23, 0};
                colour = pair == 3 ? (cn & 7) : (regs[static_cast<size_t>(reg[pair])] & 15);
                foreground = pair >= 2;
            }
            break;
        case 2:
            colour = bit ? (code >> 4) : (code & 15);
            foreground = bit;
            break;
        case 3:
            colour = pair == 0 ? b0 : pair == 1 ? (code >> 4) : pair == 2 ? (code & 15) : cn;
            foreground = pair >= 2;
            break;
        case 4:
            colour = bit ? cn : (regs[static_cast<size_t>(0x21 + (code >> 6))] & 15);
            foreground = bit;
            break;
        // Modes 5 to 7 show black, yet the foreground flag is still worked out from the graphics
        // data, so sprites go on colliding with shapes that cannot be seen.
        case 5:
            colour = 0;
            foreground = (cn & 8) ? (pair >> 1) != 0 : bit;
            break;
        case 6:
            colour = 0;
            foreground = bit;
            break;
        default:
            colour = 0;
            foreground = (pair >> 1) != 0;
            break;
    }
}

// Decodes all eight pixels of column k at once, either from two colours picked by single bits or
// from four picked by bit pairs that each cover two pixels. The caller keeps k within 0 to 39 and
// passes b0 already masked to four bits.
void MOS6569::decodeCell(int mode, int k, int b0, uint32_t* out) const {
    const unsigned g = graphicsLine[static_cast<size_t>(k)];
    const int d = displayColumn[static_cast<size_t>(k)] ? matrixLine[static_cast<size_t>(k)] : 0;
    const int cn = (d >> 8) & 15, code = d & 0xFF;
    int two[2], four[4];
    bool pairs = false;
    switch (mode) {
        case 0: two[0] = b0, two[1] = cn; break;
        case 1:
            if (!(cn & 8)) {
                two[0] = b0, two[1] = cn & 7;
            } else {
                four[0] = b0, four[1] = regs[0x22] & 15, four[2] = regs[0x23] & 15, four[3] = cn & 7;
                pairs = true;
            }
            break;
        case 2: two[0] = code & 15, two[1] = code >> 4; break;
        case 3:
            four[0] = b0, four[1] = code >> 4, four[2] = code & 15, four[3] = cn;
            pairs = true;
            break;
        case 4: two[0] = regs[static_cast<size_t>(0x21 + (code >> 6))] & 15, two[1] = cn; break;
        default: two[0] = two[1] = 0; break;
    }
    if (pairs) {
        for (int i = 0; i < 8; i += 2) out[i] = out[i + 1] = palette[static_cast<size_t>(four[(g >> (6 - i)) & 3])];
    } else {
        const uint32_t c0 = palette[static_cast<size_t>(two[0])], c1 = palette[static_cast<size_t>(two[1])];
        for (int i = 0; i < 8; ++i) out[i] = ((g >> (7 - i)) & 1) ? c1 : c0;
    }
}

// Inlined into its one caller: it runs on every cycle.
VANTILE_HOT inline void MOS6569::drawPlain(int cyc, int x0, int y, bool visible, int left, int right, int top, int bottom) {
    // Where in these eight pixels the border edges fall (8 for nowhere), from the cycle's tables.
    const size_t c = static_cast<size_t>(cyc);
    // The table row is recovered from the edge position, so right must be one of the two values
    // drawUpTo passes, 344 or 335.
    const bool csel = right == 344;
    const int kr = edgeRight[csel][c], kl = edgeLeft[csel][c];
    const int column = cycleColumn[c];
    // Pixels right of the picture (and not wrapping round into it) only move the flip-flops;
    // the two edges are never in the same eight pixels.
    if (!visible || cycleHidden[c]) {
        if (kr < 8) mainBorder = true;
        if (kl < 8) leftEdge(top, bottom);
        return;
    }
    const int b0 = regs[0x21] & 15;
    const uint32_t backC = palette[static_cast<size_t>(b0)];
    uint32_t* row = &pixels[static_cast<size_t>(y * visibleWidth)];
    const bool inside = column + 8 <= visibleWidth;
    // The common case: no border edge in these pixels and all of them in the row.
    if (inside && kr == 8 && kl == 8) {
        uint32_t* out = row + column;
        // The main border shows the border colour. The vertical border alone only blanks the
        // graphics to the background colour.
        if (mainBorder || verticalBorder) {
            const uint32_t c = mainBorder ? palette[static_cast<size_t>(regs[0x20] & 15)] : backC;
            for (int i = 0; i < 8; ++i) out[i] = c;
            return;
        }
        const int mode = ((regs[0x11] >> 4) & 6) | ((regs[0x16] >> 4) & 1);
        const int p0 = x0 - (regs[0x16] & 7) - 24;
        if (mode == 0 && x0 + 8 <= maxX && p0 >= 0 && p0 + 8 <= 320) {
            // Standard text: one bit per pixel, the foreground colour from each cell's colour byte.
            const int cell = p0 >> 3, off = p0 & 7;
            // With scroll the eight pixels span two cells: at offset 3, five come from the first
            // and three from the second. At offset 0 the second index repeats the first, because
            // p0 312 is cell 39 and cell 40 would be past the end of the arrays.
            const size_t a = static_cast<size_t>(cell), b = static_cast<size_t>(off ? cell + 1 : cell);
            const unsigned bits = ((static_cast<unsigned>(graphicsLine[a]) << 8) | graphicsLine[b]) << off;
            const uint32_t fa = palette[static_cast<size_t>(displayColumn[a] ? (matrixLine[a] >> 8) & 15 : 0)];
            const uint32_t fb = palette[static_cast<size_t>(displayColumn[b] ? (matrixLine[b] >> 8) & 15 : 0)];
            for (int i = 0; i < 8; ++i)
                out[i] = (bits & (0x8000u >> i)) ? (i < 8 - off ? fa : fb) : backC;
            return;
        }
    }
    // Straight into the row unless the eight pixels leave it.
    uint32_t spill[8];
    uint32_t* px = inside ? row + column : spill;
    int k = 0;
    while (k < 8) {
        if (k == kr) mainBorder = true;
        if (k == kl) leftEdge(top, bottom);
        int end = 8;
        // Stops the stretch at the next border edge so that the flags are constant within it. With
        // the left edge at offset 4, pixels 0 to 3 are painted as border, then leftEdge runs and 4
        // to 7 are painted as it decided.
        if (kr > k && kr < end) end = kr;
        if (kl > k && kl < end) end = kl;
        if (mainBorder || verticalBorder) {
            const uint32_t c = mainBorder ? palette[static_cast<size_t>(regs[0x20] & 15)] : backC;
            for (; k < end; ++k) px[k] = c;
            continue;
        }
        const int mode = ((regs[0x11] >> 4) & 6) | ((regs[0x16] >> 4) & 1);
        const int xs = (regs[0x16] & 7) + 24;
        // Each 8-pixel cell decoded once into its colours.
        uint32_t colours[16];
        const int p0 = x0 + k - xs;
        // Taken when every pixel of the stretch falls inside the matrix and x does not wrap. At x
        // 28 without scroll p0 is 4, so four pixels come from cell 0 and four from cell 1; the
        // upper bound of 320 keeps cell + 1 valid.
        if (x0 + end <= maxX && p0 >= 0 && p0 + (end - k) <= 320) {
            const int cell = p0 >> 3, off = p0 & 7;
            decodeCell(mode, cell, b0, colours);
            if (off + (end - k) > 8) decodeCell(mode, cell + 1, b0, colours + 8);
            for (int i = 0; k < end; ++k, ++i) px[k] = colours[off + i];
            continue;
        }
        int cell = -1;
        // Slow path for stretches partly outside the matrix or across the x wrap. With scroll 3, x
        // 24 to 26 give p -3 to -1 and show background. A cell is decoded again only when the
        // pixel moves into another one.
        for (; k < end; ++k) {
            int x = x0 + k;
            if (x >= maxX) x -= maxX;
            const int p = x - xs;
            if (p < 0 || p > 319) {
                px[k] = backC;
                continue;
            }
            if ((p >> 3) != cell) {
                cell = p >> 3;
                decodeCell(mode, cell, b0, colours);
            }
            px[k] = colours[p & 7];
        }
    }
    if (inside) return;
    // Keeps only the pixels that fall in the row; those past maxX reappear at its left end.
    for (k = 0; k < 8; ++k) {
        int col = column + k;
        if (col >= maxX) col -= maxX;
        if (col < visibleWidth) row[col] = px[k];
    }
}

namespace {

// Paints count pixels of standard text from matrix pixel p. The caller guarantees that the range
// stays within 0 to 320, that out has room in the row, and that no border edge or sprite touches
// it. From p 4 with count 16, it paints four pixels of cell 0, all of cell 1 and four of cell 2.
inline void textSpan(const MOS6569& v, uint32_t* out, int p, int count, uint32_t backC) {
    const auto& palette = MOS6569::palette;
    const auto& displayColumn = v.displayColumn;
    const auto& matrixLine = v.matrixLine;
    const auto& graphicsLine = v.graphicsLine;
    using Four = uint32_t __attribute__((vector_size(16)));
    const Four vback = {backC, backC, backC, backC};
    auto foreground = [&](size_t k) {
        return palette[static_cast<size_t>(displayColumn[k] ? (matrixLine[k] >> 8) & 15 : 0)];
    };
    // Part of a cell, pixel by pixel.
    auto partial = [&](int n) {
        const size_t k = static_cast<size_t>(p >> 3);
        const int off = p & 7;
        const uint32_t fg = foreground(k);
        const unsigned g = graphicsLine[k];
        for (int i = 0; i < n; ++i) out[i] = ((g >> (7 - off - i)) & 1) ? fg : backC;
        p += n;
        out += n;
    };
    const int endP = p + count;
    if (p & 7) partial(std::min(8 - (p & 7), count));
    // Whole cells, eight pixels at a time through the lane masks.
    for (size_t k = static_cast<size_t>(p >> 3), last = static_cast<size_t>(endP >> 3); k < last; ++k, out += 8) {
        const uint32_t fg = foreground(k);
        const Four vdiff = {fg ^ backC, fg ^ backC, fg ^ backC, fg ^ backC};
        const uint32_t* masks = eightMasks.bits[graphicsLine[k]];
        for (int h = 0; h < 8; h += 4) {
            Four on;
            // The copies avoid alignment demands: the masks and the row are plain 32-bit arrays,
            // while the vector type would expect 16-byte alignment. XOR with the masked difference
            // then yields the foreground where the lane is all ones and the background where it is
            // zero.
            std::memcpy(&on, masks + h, sizeof on);
            const Four lanes = vback ^ (vdiff & on);
            std::memcpy(out + h, &lanes, sizeof lanes);
        }
    }
    if (p < endP) {
        // The loop above moved only out, so p has to be brought to the start of the last cell
        // before the remainder is painted.
        p = std::max(p, endP & ~7);
        if (p < endP) partial(endP - p);
    }
}

}  // namespace

// Paints the cycles from drawnTo up to but not including end. Deferring works because graphicsLine
// and matrixLine keep a whole line by column, and the line is finished before the next one refills
// them. drawnTo moves first, so if irqChanged reads a collision register during painting, the
// nested call finds nothing left to do.
void MOS6569::drawUpTo(int end) {
    if (drawnTo >= end) return;
    int c = drawnTo;
    drawnTo = end;
    // Registers and the line stay as they are through the run.
    // The NTSC picture runs past the last line into the first ones of the next frame.
    int y = line - firstVisibleLine;
    if (y < 0) y += linesPerFrame;
    static constexpr int lefts[2] = {31, 24}, rights[2] = {335, 344}, bottoms[2] = {247, 251}, tops[2] = {55, 51};
    const int csel = (regs[0x16] >> 3) & 1, rsel = (regs[0x11] >> 3) & 1;
    const int left = lefts[csel], right = rights[csel], bottom = bottoms[rsel], top = tops[rsel];
    const bool visible = drawing && y < visibleHeight;
    // Border flags carry over into later lines and sprites can collide off the picture, so an
    // unpainted run may be cut short only when no sprite is displayed or shifting.
    if (!visible && !displayMask && !shiftingMask) {
        // Nothing drawn and no sprite: only the border flip-flops move.
        for (; c < end; ++c) {
            if (edgeRight[static_cast<size_t>(csel)][static_cast<size_t>(c)] < 8) mainBorder = true;
            if (edgeLeft[static_cast<size_t>(csel)][static_cast<size_t>(c)] < 8) leftEdge(top, bottom);
        }
        return;
    }
    const uint32_t backC = palette[static_cast<size_t>(regs[0x21] & 15)];
    const uint32_t borderC = palette[static_cast<size_t>(regs[0x20] & 15)];
    const bool text = (regs[0x11] & 0x60) == 0 && (regs[0x16] & 0x10) == 0;
    const int xs = (regs[0x16] & 7) + 24;
    uint32_t* row = visible ? &pixels[static_cast<size_t>(y * visibleWidth)] : nullptr;
    const auto& open = cycleOpen[static_cast<size_t>(csel)];
    if (!displayMask && !shiftingMask) {
        // No sprite in the run (one only starts shifting out once displayed).
        for (; c < end; ++c) {
            const int x0 = cycleX[static_cast<size_t>(c)];
            // row cannot be null in this branch: an invisible run without sprites has already
            // returned above.
            if (open[static_cast<size_t>(c)]) {
                uint32_t* out = row + cycleColumn[static_cast<size_t>(c)];
                if (mainBorder || verticalBorder) {
                    // The following open cycles show the same colour.
                    const uint32_t colour = mainBorder ? borderC : backC;
                    fillEight(out, colour);
                    // Leaves c on the last cycle filled, so the outer loop steps to the first one
                    // not yet handled.
                    for (; c + 1 < end && open[static_cast<size_t>(c + 1)]; ++c) fillEight(out += 8, colour);
                    continue;
                }
                const int p0 = x0 - xs;
                if (text && p0 >= 0 && p0 + 8 <= 320) {
                    // The following cycles of the same kind drawn with it, cell by cell. Two
                    // open cycles in a row are side by side on the line and in the picture
                    // (neither wraps round), and their flip-flops stay as they are.
                    int last = c, q = p0 + 8;
                    while (last + 1 < end && open[static_cast<size_t>(last + 1)] && q + 8 <= 320) {
                        ++last;
                        q += 8;
                    }
                    textSpan(*this, out, p0, q - p0, backC);
                    c = last;
                    continue;
                }
            }
            drawPlain(c, x0, y, visible, left, right, top, bottom);
        }
        return;
    }
    // Whether a displayed sprite starts in the eight pixels from x0.
    auto spriteStarts = [this](int x0) {
        // Walks the set bits of displayMask and measures the distance with wrapping: on PAL, X 2
        // seen from x0 500 is 6 pixels ahead. An X such as 505, which the PAL line never reaches,
        // can also answer true; that costs only the slower painter, which then finds no match.
        for (uint8_t m = displayMask; m; m &= static_cast<uint8_t>(m - 1)) {
            int d = spriteX[static_cast<size_t>(std::countr_zero(m))] - x0;
            if (d < 0) d += maxX;
            if (d < 8) return true;
        }
        return false;
    };
    for (; c < end; ++c) {
        const int x0 = cycleX[static_cast<size_t>(c)];
        // Sprites matter when one is shifting out or a displayed one starts in these pixels.
        const bool spritesHere = shiftingMask != 0 || spriteStarts(x0);
        // The common cases: eight pixels all in the row, no border edge among them, and
        // either border or standard text wholly inside the graphics.
        if (!spritesHere && visible && open[static_cast<size_t>(c)]) {
            uint32_t* out = row + cycleColumn[static_cast<size_t>(c)];
            if (mainBorder || verticalBorder) {
                fillEight(out, mainBorder ? borderC : backC);
                continue;
            }
            const int p0 = x0 - xs;
            if (text && p0 >= 0 && p0 + 8 <= 320) {
                // As above, up to the next cycle in which a sprite starts.
                int last = c, q = p0 + 8;
                while (last + 1 < end && open[static_cast<size_t>(last + 1)] && q + 8 <= 320 &&
                       !spriteStarts(cycleX[static_cast<size_t>(last + 1)])) {
                    ++last;
                    q += 8;
                }
                textSpan(*this, out, p0, q - p0, backC);
                c = last;
                continue;
            }
        }
        if (!spritesHere) drawPlain(c, x0, y, visible, left, right, top, bottom);
        else drawWithSprites(x0, y, visible, left, right, top, bottom);
    }
}

// Handles one pixel at a time in a fixed order: border flags, graphics, sprites, collisions, and
// the border colour on top. Collisions are therefore found under the main border and on unpainted
// lines as well. Under the vertical border the graphics are skipped, so nothing there counts as
// foreground.
void MOS6569::drawWithSprites(int x0, int y, bool visible, int left, int right, int top, int bottom) {
    for (int k = 0; k < 8; ++k) {
        int x = x0 + k;
        if (x >= maxX) x -= maxX;
        if (x == right) mainBorder = true;
        if (x == left) leftEdge(top, bottom);
        int colour = regs[0x21] & 15;
        bool foreground = false;
        if (!verticalBorder) graphicsPixel(x, colour, foreground);
        {
            uint8_t present = 0;
            int spriteColour = 0;
            bool behind = false;
            for (int n = 0; n < 8; ++n) {
                uint8_t bit = static_cast<uint8_t>(1 << n);
                if (!(shiftingMask & bit)) {
                    // A waiting sprite starts only on the exact pixel that matches its X. It then
                    // shifts out its own copy of the data, so fetching the next row cannot disturb
                    // the one being shown.
                    if (!(displayMask & bit) || x != spriteX[n]) continue;
                    shiftingMask |= bit;
                    spriteShift[n] = spriteData[n];
                    spritePixelsShown[n] = 0;
                    spriteXFlipMask &= static_cast<uint8_t>(~bit);
                    spriteMCFlipMask &= static_cast<uint8_t>(~bit);
                }
                bool multi = regs[0x1C] & bit;
                int code;
                if (multi) {
                    // A multicolour pair is sampled only at its start, when both flip-flops are
                    // clear, and held while its two bits are shifted out. It covers two pixels, or
                    // four when the sprite is X-expanded.
                    if (!(spriteMCFlipMask & bit) && !(spriteXFlipMask & bit))
                        spriteCurrentPair[n] = (spriteShift[n] >> 22) & 3;
                    code = static_cast<int>(spriteCurrentPair[n]);
                } else {
                    code = (spriteShift[n] >> 23) & 1;
                }
                bool hold = false;
                if (regs[0x1D] & bit) {
                    // In an expanded sprite every other pixel holds the shift register, so each
                    // bit lasts two pixels and the 24 bits span 48.
                    hold = !(spriteXFlipMask & bit);
                    spriteXFlipMask ^= bit;
                }
                if (!hold) {
                    // Masking before the shift keeps the register within 24 bits, a range load
                    // insists on.
                    spriteShift[n] = (spriteShift[n] & 0x7FFFFF) << 1;
                    ++spritePixelsShown[n];
                    if (multi) spriteMCFlipMask ^= bit;
                }
                if (spritePixelsShown[n] >= 24 && !((regs[0x1D] & bit) && (spriteXFlipMask & bit)))
                    shiftingMask &= static_cast<uint8_t>(~bit);
                if (code == 0) continue;
                int c;
                if (multi) c = code == 1 ? regs[0x25] : code == 2 ? regs[static_cast<size_t>(0x27 + n)] : regs[0x26];
                else c = regs[static_cast<size_t>(0x27 + n)];
                // The lowest-numbered sprite with a visible pixel decides both the colour and the
                // priority. If sprite 0 is set behind the foreground, the foreground shows even
                // where sprite 1 would lie in front of it.
                if (!present) {
                    spriteColour = c & 15;
                    behind = regs[0x1B] & bit;
                }
                present |= bit;
            }
            if (present) {
                // True when at least two bits are set. The interrupt is latched only for the first
                // collision since the register was last read; later ones just add their bits until
                // a read clears it.
                if (present & (present - 1)) {
                    if (collisionSS == 0) {
                        irqLatch |= 0x04;
                        updateIRQ();
                    }
                    collisionSS |= present;
                }
                if (foreground) {
                    if (collisionSB == 0) {
                        irqLatch |= 0x02;
                        updateIRQ();
                    }
                    collisionSB |= present;
                    if (!behind) colour = spriteColour;
                } else {
                    colour = spriteColour;
                }
            }
        }
        if (mainBorder) colour = regs[0x20] & 15;
        if (visible) {
            int column = x - firstVisibleX;
            if (column < 0) column += maxX;
            if (column < visibleWidth)
                pixels[static_cast<size_t>(y * visibleWidth + column)] = palette[static_cast<size_t>(colour & 15)];
        }
    }
}

// Registers repeat every 64 addresses, and bits with no function read as ones. The current line
// appears as its low byte in 0x12 and its ninth bit in bit 7 of 0x11. Reading 0x1E or 0x1F clears
// the register, which also lets the next collision latch its interrupt again.
uint8_t MOS6569::read(int address) {
    int r = address & 63;
    // The interrupt latch and the collision registers are set by drawing.
    if (r == 0x19 || r == 0x1E || r == 0x1F) drawUpTo(cycle);
    switch (r) {
        case 0x11: return static_cast<uint8_t>((regs[0x11] & 0x7F) | ((line & 0x100) ? 0x80 : 0));
        case 0x12: return static_cast<uint8_t>(line & 0xFF);
        case 0x16: return regs[0x16] | 0xC0;
        case 0x18: return regs[0x18] | 0x01;
        case 0x19: return static_cast<uint8_t>(irqLatch | 0x70 | (irqLine ? 0x80 : 0));
        case 0x1A: return irqEnable | 0xF0;
        case 0x1E: {
            uint8_t v = collisionSS;
            collisionSS = 0;
            return v;
        }
        case 0x1F: {
            uint8_t v = collisionSB;
            collisionSB = 0;
            return v;
        }
        default:
            if (r >= 0x20 && r <= 0x2E) return regs[static_cast<size_t>(r)] | 0xF0;
            if (r >= 0x2F) return 0xFF;
            return regs[static_cast<size_t>(r)];
    }
}

void MOS6569::write(int address, uint8_t value) {
    int r = address & 63;
    // Cycles already run must be painted with the old values. If cycle 30 has just run, cycle is
    // 31, so the new value shows from cycle 31 on.
    drawUpTo(cycle);
    switch (r) {
        case 0x11:
            regs[0x11] = value;
            rasterCompare = (rasterCompare & 0xFF) | ((value & 0x80) << 1);
            // The scroll and enable bits may have changed, so a line can become bad or stop being
            // bad midway. The compare check likewise lets a value equal to the current line
            // interrupt at once.
            evaluateBadLine();
            rasterCompareCheck();
            return;
        case 0x12:
            rasterCompare = (rasterCompare & 0x100) | value;
            rasterCompareCheck();
            return;
        case 0x13:
        case 0x14:
        case 0x1E:
        case 0x1F: return;
        case 0x17:
            // Switching Y expansion off sets the sprite's flip-flop. Left clear, it would stay so,
            // since the toggle at cycle 55 no longer touches it, and the sprite would repeat one
            // row without ever reaching its end.
            expandFFMask |= static_cast<uint8_t>(~value);
            regs[0x17] = value;
            return;
        case 0x19:
            // Writing a one clears that source and zeros leave theirs pending: 0x01 acknowledges
            // only the raster interrupt.
            irqLatch &= static_cast<uint8_t>(~(value & 0x0F));
            updateIRQ();
            return;
        case 0x1A:
            irqEnable = value & 0x0F;
            updateIRQ();
            return;
        default:
            if (r >= 0x2F) return;
            regs[static_cast<size_t>(r)] = value;
            // Sprite X has nine bits: the even registers below 0x10 hold the low eight, and
            // register 0x10 holds the ninth bit of all eight sprites. Each write replaces its own
            // part and keeps the other.
            if (r < 0x10 && !(r & 1)) spriteX[r / 2] = (spriteX[r / 2] & 0x100) | value;
            if (r == 0x10)
                for (int n = 0; n < 8; ++n) spriteX[n] = (spriteX[n] & 0xFF) | (((value >> n) & 1) << 8);
            return;
    }
}

void MOS6569::save(StateWriter& w) const {
    // The cycles already run but not yet drawn are drawn first, so the state is that of a
    // chip drawing every cycle at once; nothing a program sees changes by it.
    const_cast<MOS6569*>(this)->drawUpTo(cycle);
    // The fields carry no names, so load must read them in this same order and with the same
    // types. drawnTo is not written, because after the catch-up above it equals cycle.
    w.raw(regs.data(), regs.size());
    for (int v : spriteX) w.integer(v);
    w.integer(line);
    w.integer(cycle);
    w.boolean(frameDone);
    w.boolean(ba);
    w.u8(lastFetch);
    for (int v : {bank, vc, vcBase, rc, vmli}) w.integer(v);
    for (bool b : {displayState, badLine, denSeenOnLine30}) w.boolean(b);
    w.integer(rasterCompare);
    w.integer(rasterIRQDoneLine);
    w.u8(irqLatch);
    w.u8(irqEnable);
    w.boolean(irqLine);
    w.u8(collisionSS);
    w.u8(collisionSB);
    for (uint16_t v : matrixLine) w.u16(v);
    w.raw(graphicsLine.data(), graphicsLine.size());
    for (bool b : displayColumn) w.boolean(b);
    w.boolean(mainBorder);
    w.boolean(verticalBorder);
    for (uint8_t v : {dmaMask, displayMask, expandFFMask, shiftingMask, spriteMCFlipMask, spriteXFlipMask}) w.u8(v);
    for (size_t n = 0; n < 8; ++n) {
        w.integer(mc[n]);
        w.integer(mcBase[n]);
        w.integer(spritePointer[n]);
        w.u32(spriteData[n]);
        w.u32(spriteShift[n]);
        w.integer(spritePixelsShown[n]);
        w.u32(spriteCurrentPair[n]);
    }
}

// Works in three stages: read every field, check the ranges, and only then replace this chip.
// Values used as indices are either masked or range-checked, as later ticks and painting use them
// without further tests.
void MOS6569::load(StateReader& r) {
    // Read into a copy so a damaged state leaves this chip as it was.
    struct Fields {
        std::array<uint8_t, 64> regs;
        std::array<int64_t, 8> spriteX;
        int64_t line, cycle, bank, vc, vcBase, rc, vmli, rasterCompare, rasterIRQDoneLine;
    } f{};
    // The picture stays the machine's: moved aside, so the copy does not duplicate it.
    std::vector<uint32_t> picture = std::move(pixels);
    MOS6569 n = *this;
    // Put back before anything is read, so the early return on a bad state still leaves the
    // picture in place.
    pixels = std::move(picture);
    r.raw(f.regs.data(), 64);
    for (int64_t& v : f.spriteX) v = r.integer();
    f.line = r.integer();
    f.cycle = r.integer();
    n.frameDone = r.boolean();
    n.ba = r.boolean();
    n.lastFetch = r.u8();
    for (int64_t* v : {&f.bank, &f.vc, &f.vcBase, &f.rc, &f.vmli}) *v = r.integer();
    for (bool* b : {&n.displayState, &n.badLine, &n.denSeenOnLine30}) *b = r.boolean();
    f.rasterCompare = r.integer();
    f.rasterIRQDoneLine = r.integer();
    n.irqLatch = r.u8();
    n.irqEnable = r.u8();
    n.irqLine = r.boolean();
    n.collisionSS = r.u8();
    n.collisionSB = r.u8();
    bool bad = false;
    for (uint16_t& v : n.matrixLine) {
        v = r.u16();
        bad |= v > 0x0FFF;
    }
    r.raw(n.graphicsLine.data(), 40);
    for (bool& b : n.displayColumn) b = r.boolean();
    n.mainBorder = r.boolean();
    n.verticalBorder = r.boolean();
    for (uint8_t* v : {&n.dmaMask, &n.displayMask, &n.expandFFMask, &n.shiftingMask, &n.spriteMCFlipMask,
                       &n.spriteXFlipMask})
        *v = r.u8();
    for (size_t s = 0; s < 8; ++s) {
        n.mc[s] = static_cast<int>(r.integer() & 63);
        n.mcBase[s] = static_cast<int>(r.integer() & 63);
        n.spritePointer[s] = static_cast<int>(r.integer() & 0xFF);
        n.spriteData[s] = r.u32();
        n.spriteShift[s] = r.u32();
        int64_t shown = r.integer();
        n.spriteCurrentPair[s] = r.u32();
        // shown is tested at full width, before it is narrowed for storage.
        bad |= n.spriteData[s] > 0xFFFFFF || n.spriteShift[s] > 0xFFFFFF || shown < 0 || shown > 24 ||
               n.spriteCurrentPair[s] > 3;
        n.spritePixelsShown[s] = static_cast<int>(shown & 31);
    }
    for (int64_t v : f.spriteX) bad |= v < 0 || v > 0x1FF;
    bad |= f.line < 0 || f.line >= linesPerFrame || f.cycle < 1 || f.cycle > cyclesPerLine;
    // vmli may be 40, one past the last column, because the pointer fetch tests for it before
    // indexing.
    bad |= f.vc < 0 || f.vc > 0x3FF || f.vcBase < 0 || f.vcBase > 0x3FF || f.rc < 0 || f.rc > 7 || f.vmli < 0 ||
           f.vmli > 40;
    bad |= f.rasterCompare < 0 || f.rasterCompare > 0x1FF || f.rasterIRQDoneLine < -1 ||
           f.rasterIRQDoneLine >= linesPerFrame || n.irqLatch > 0x0F || n.irqEnable > 0x0F;
    if (bad) r.fail();
    if (r.failed()) return;
    n.regs = f.regs;
    for (size_t s = 0; s < 8; ++s) n.spriteX[s] = static_cast<int>(f.spriteX[s]);
    n.line = static_cast<int>(f.line);
    n.cycle = static_cast<int>(f.cycle);
    n.bank = static_cast<int>(f.bank & 3);
    n.vc = static_cast<int>(f.vc);
    n.vcBase = static_cast<int>(f.vcBase);
    n.rc = static_cast<int>(f.rc);
    n.vmli = static_cast<int>(f.vmli);
    n.rasterCompare = static_cast<int>(f.rasterCompare);
    n.rasterIRQDoneLine = static_cast<int>(f.rasterIRQDoneLine);
    // Save painted everything before the current cycle, so painting resumes exactly there.
    n.drawnTo = n.cycle;
    // The picture, the memories and the wiring are the machine's, not the state's.
    n.pixels = std::move(pixels);
    *this = std::move(n);
}

}  // namespace vantile::c64
