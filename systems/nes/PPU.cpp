// The NES picture processor: power-on and reset, the dot loop with its whole-group and
// whole-line fast paths, the background fetches and shifters, sprite evaluation and
// fetches, NMI and the I/O latch, and the registers. One file so that the fast paths
// and the dot-by-dot steps they must match share the same inline steps.
#include "systems/nes/PPU.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "systems/nes/Mapper.hpp"

namespace vantile::nes {

namespace {

constexpr uint8_t powerOnPalette[32] = {0x09, 0x01, 0x00, 0x01, 0x00, 0x02, 0x02, 0x0D, 0x08, 0x10, 0x08,
                                        0x24, 0x00, 0x00, 0x04, 0x2C, 0x09, 0x01, 0x34, 0x03, 0x00, 0x04,
                                        0x00, 0x14, 0x08, 0x3A, 0x00, 0x02, 0x00, 0x20, 0x2C, 0x08};

constexpr std::array<uint8_t, 256> makeBitReverse() {
    std::array<uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        uint8_t r = 0;
        for (int b = 0; b < 8; ++b)
            if (i & (1 << b)) r |= static_cast<uint8_t>(0x80 >> b);
        table[i] = r;
    }
    return table;
}
constexpr std::array<uint8_t, 256> bitReverse = makeBitReverse();

// Bit i of a byte to bit 4i of a word: one pattern plane as eight pixel nibbles.
constexpr std::array<uint32_t, 256> makeNibbleSpread() {
    std::array<uint32_t, 256> table{};
    for (int i = 0; i < 256; ++i)
        for (int b = 0; b < 8; ++b)
            if (i & (1 << b)) table[i] |= 1u << (4 * b);
    return table;
}
constexpr std::array<uint32_t, 256> nibbleSpread = makeNibbleSpread();

// The four shift registers to and from their nibble form (for the saved state).
uint16_t registerBits(uint64_t pixels, int plane) {
    uint16_t r = 0;
    for (int j = 0; j < 16; ++j) r |= static_cast<uint16_t>(((pixels >> (4 * j + plane)) & 1) << j);
    return r;
}
uint64_t pixelsFromRegisters(uint16_t low, uint16_t high, uint16_t atLow, uint16_t atHigh) {
    uint64_t p = 0;
    for (int j = 0; j < 16; ++j) {
        uint64_t n = ((low >> j) & 1) | ((high >> j) & 1) << 1 | ((atLow >> j) & 1) << 2 | ((atHigh >> j) & 1) << 3;
        p |= n << (4 * j);
    }
    return p;
}

// Palette RAM index for a $3F00-$3FFF address: $10/$14/$18/$1C mirror $00/$04/$08/$0C.
inline int paletteIndex(int address) {
    int i = address & 0x1F;
    return (i & 0x13) == 0x10 ? i & 0x0F : i;
}

constexpr int64_t framePixels = PPU::width * PPU::height;

}  // namespace

PPU::PPU(NESRegion region, PPUMap& map, Mapper* mapper, std::span<const uint32_t> colours)
    : region(region), map(&map), mapper(mapper), framebuffer(framePixels, 0xFF000000u) {
    switch (region) {
    case NESRegion::ntsc:
        dotLength = 4;
        vblankLine = 241;
        preRenderLine = 261;
        skipsOddDot = true;
        palEmphasis = false;
        ioDecayDots = 36 * 89342;
        cpuCycleClocks = 12;
        break;
    case NESRegion::pal:
    case NESRegion::dendy:
        dotLength = 5;
        vblankLine = region == NESRegion::pal ? 241 : 291;
        preRenderLine = 311;
        skipsOddDot = false;
        palEmphasis = true;
        ioDecayDots = 30 * 106392;
        cpuCycleClocks = region == NESRegion::pal ? 16 : 15;
        break;
    }
    rgb.fill(0xFF000000u);
    std::copy_n(colours.begin(), std::min<size_t>(colours.size(), rgb.size()), rgb.begin());
    powerOn();
}

void PPU::powerOn() {
    oam.fill(0);
    secondaryOAM.fill(0xFF);
    std::copy(std::begin(powerOnPalette), std::end(powerOnPalette), palette.begin());
    spriteLine.fill(0);
    spriteLineHasAny = false;
    std::fill(framebuffer.begin(), framebuffer.end(), 0xFF000000u);
    frameCount = 0;
    scanline = dot = 0;
    oddFrame = false;
    frameReady = false;
    ctrl = mask = 0;
    v = t = 0;
    fineX = 0;
    w = false;
    readBuffer = oamAddr = 0;
    dataReadTime = noDataRead;
    vblank = sprite0Hit = spriteOverflow = suppressVBL = false;
    resetLatch = true;
    ioLatch = 0;
    ioRefresh.fill(0);
    rendering = renderingPending = false;
    renderingDelay = 0;
    oamCorruptRow = -1;
    pendingV = -1;
    pendingVDelay = 0;
    dataFillDots = dataPatchDot = -1;
    delayedWork = false;
    ntLatch = atLatch = patLowLatch = patHighLatch = 0;
    patternAddress = 0;
    bgPixels = 0;
    evalSecIndex = evalCopying = evalFound = 0;
    evalDone = evalFirst = evalOverflowDone = sprite0Next = false;
    oamLatch = 0;
    spritesNext = 0;
    fetchY = fetchTile = fetchAttr = fetchX = fetchLow = 0;
    spriteUnitAttr.fill(0);
    spriteUnitX.fill(0);
    spriteUnitLow.fill(0);
    spriteUnitHigh.fill(0);
    unitCounting = 0;
    unitSprite0 = false;
    unitsPixel = 0;
    nmiOutput = false;
    nmiHistoryTime.fill(std::numeric_limits<int64_t>::min());
    nmiHistoryValue.fill(false);
    nmiHistoryNext = 0;
    skipArmed = false;
    updateColourMode();
}

void PPU::softReset() {
    ctrl = 0;
    mask = 0;
    // Rendering stops the way a $2001 write of 0 stops it.
    if (renderingPending || renderingDelay > 0) {
        renderingPending = false;
        renderingDelay = kRenderingDelay;
        delayedWork = true;
    }
    t = 0;
    fineX = 0;
    w = false;
    readBuffer = 0;
    resetLatch = true;
    updateColourMode();
}

// --- Dot ----------------------------------------------------------------------------

void PPU::tick() { step(); }

void PPU::runTo(int64_t time) {
    // Spans run unless a board must see the fetches dot by dot.
    const bool free = !watched || watchedSpans;
    do {
        // Nothing can change between here and `time` but what the dots themselves do:
        // whole spans of a visible line go at once where no board watches the fetches.
        if (free && !delayedWork && scanline < 240) {
            if (rendering && dot == 1 && time >= nextDotTime + 255 * dotLength) {
                renderLineSpan();
                dot = 257;
                nextDotTime += 256 * dotLength;
                continue;
            }
            if (rendering && (dot & 7) == 1 && dot <= 249 && time >= nextDotTime + 7 * dotLength) {
                // Part of a line, eight dots at a time.
                const bool sprites = spriteLineHasAny && (mask & 0x10);
                if (watched) {
                    if (sprites) renderGroup<true, true>();
                    else renderGroup<false, true>();
                } else {
                    if (sprites) renderGroup<true, false>();
                    else renderGroup<false, false>();
                }
                continue;
            }
            if (rendering && dot >= 265 && dot <= 313 && ((dot - 257) & 7) == 0 &&
                time >= nextDotTime + 7 * dotLength) {
                // One sprite's eight fetch dots of a line cut short by a register access.
                if (watched) fetchSpriteSlot<true>((dot - 257) >> 3, nextDotTime);
                else fetchSpriteSlot<false>((dot - 257) >> 3, nextDotTime);
                dot += 8;
                nextDotTime += 8 * dotLength;
                continue;
            }
            if (rendering && dot == 257 && time >= nextDotTime + 83 * dotLength) {
                if (watched) renderLineTail<true>();
                else renderLineTail<false>();
                nextDotTime += 84 * dotLength;
                dot = 341;
                endOfLine();
                continue;
            }
            if (!rendering) {
                // Rendering off: the line only shows the backdrop, up to `time`.
                const int64_t due = (time - nextDotTime) / dotLength + 1;
                const int n = static_cast<int>(std::min<int64_t>(dotsPerLine - dot, due));
                const int first = std::max(dot, 2), last = std::min(dot + n - 1, 257);
                if (last >= first)
                    std::fill_n(framebuffer.begin() + (scanline << 8) + (first - 2), last - first + 1,
                                paletteColours[backdropIndex()]);
                nextDotTime += n * dotLength;
                dot += n;
                if (dot == dotsPerLine) endOfLine();
                continue;
            }
        }
        if (free && !delayedWork && !rendering && scanline == preRenderLine && dot >= 2 && dot <= 338) {
            // The pre-render line with rendering off does nothing between its first dot
            // and the odd-frame check.
            const int64_t due = (time - nextDotTime) / dotLength + 1;
            const int n = static_cast<int>(std::min<int64_t>(339 - dot, due));
            nextDotTime += n * dotLength;
            dot += n;
            continue;
        }
        if (free && !delayedWork && scanline >= 240 && scanline < preRenderLine &&
            !(scanline == vblankLine && dot <= 1)) {
            // An idle line of the blanking period: nothing happens up to its end.
            const int64_t due = (time - nextDotTime) / dotLength + 1;
            const int n = static_cast<int>(std::min<int64_t>(dotsPerLine - dot, due));
            nextDotTime += n * dotLength;
            dot += n;
            if (dot == dotsPerLine) endOfLine();
            continue;
        }
        step();
        nextDotTime += dotLength;
    } while (time >= nextDotTime);
}

// Dots 1-256 of a visible line with rendering on, as visibleDot would run them one by
// one: the background fetches of each eight-dot group (none of which the pixels of that
// group use) come first, then its pixels; sprite evaluation touches nothing the
// background does and runs after.
template <bool kSprites, bool kWatched>
void PPU::renderBackgroundSpan() {
    uint32_t* const out = framebuffer.data() + (scanline << 8);
    // Background colour index of a pixel nibble: transparent pixels show entry 0.
    static constexpr uint8_t kOpaque[16] = {0, 1, 2, 3, 0, 5, 6, 7, 0, 9, 10, 11, 0, 13, 14, 15};
    const bool showBackground = mask & 0x08, backgroundLeft = mask & 0x02, spritesLeft = mask & 0x04;
    const int shift = 60 - 4 * fineX;
    const uint64_t firstMask = (showBackground && backgroundLeft) ? 15 : 0;
    const uint64_t laterMask = showBackground ? 15 : 0;
    const std::array<uint32_t, 32> colours = paletteColours;
    // Without sprites a pixel's colour follows from its nibble alone.
    uint32_t nibbleColours[16];
    for (int n = 0; n < 16; ++n) nibbleColours[n] = colours[kOpaque[n]];
    uint64_t bits = bgPixels;
    bool hit = sprite0Hit;
    auto pixel = [&](int x, uint64_t nibbleMask) {
        if constexpr (kSprites) {
            int value = kOpaque[(bits >> shift) & nibbleMask];
            if (x >= 8 || spritesLeft) {
                const uint8_t sp = spriteLine[x];
                if (sp) {
                    if ((sp & 0x20) && value && x != 255) hit = true;
                    if (!(value && (sp & 0x10))) value = 0x10 | (sp & 0x0F);
                }
            }
            out[x] = colours[(value & 3) ? value : 0];
        } else {
            out[x] = nibbleColours[(bits >> shift) & nibbleMask];
        }
        bits <<= 4;
    };
    const uint8_t* const* chr = map->chr;
    const uint8_t* const* nt = map->nt;
    const int patternBase = (ctrl & 0x10) ? 0x1000 : 0;
    uint16_t addr = v;
    uint8_t name = ntLatch, attribute = atLatch, low = patLowLatch, high = patHighLatch;
    const int64_t lineTime = nextDotTime;  // dot 1
    for (int group = 0; group < 32; ++group) {
        const int x = 8 * group;
        if constexpr (kWatched) noteA12(0x2000 | (addr & 0xFFF), 0, lineTime + x * dotLength);
        if (group > 0) {
            pixel(x - 1, group == 1 ? firstMask : laterMask);  // dot 8k+1: the previous group's last pixel
            bits = (bits & 0xFFFFFFFF00000000ull) | nibbleSpread[low] | nibbleSpread[high] << 1 |
                   ((attribute & 1) ? 0x44444444u : 0) | ((attribute & 2) ? 0x88888888u : 0);
        }
        name = nt[(addr >> 10) & 3][addr & 0x3FF];
        const int atAddress = 0x23C0 | (addr & 0x0C00) | ((addr >> 4) & 0x38) | ((addr >> 2) & 7);
        attribute = (nt[(atAddress >> 10) & 3][atAddress & 0x3FF] >> (((addr >> 4) & 4) | (addr & 2))) & 3;
        const int pattern = patternBase | name << 4 | (addr >> 12);
        if constexpr (kWatched) noteA12(pattern, 2, lineTime + (x + 4) * dotLength);
        low = chr[pattern >> 10][pattern & 0x3FF];
        high = chr[(pattern + 8) >> 10][(pattern + 8) & 0x3FF];
        if (group == 0) {
            for (int k = 0; k < 7; ++k) pixel(k, firstMask);  // the left edge may be hidden
        } else {
            for (int k = 0; k < 7; ++k) pixel(x + k, laterMask);
        }
        // Coarse X, wrapping into the next name table.
        addr = (addr & 31) == 31 ? static_cast<uint16_t>((addr & ~31) ^ 0x400) : static_cast<uint16_t>(addr + 1);
        patternAddress = static_cast<uint16_t>(pattern);
    }
    bgPixels = serialFill(bits);
    sprite0Hit = hit;
    v = addr;
    ntLatch = name;
    atLatch = attribute;
    patLowLatch = low;
    patHighLatch = high;
    incrementY();
}

// Dots 8k+1 to 8k+8 of a visible line with rendering on, unwatched, as the dots would
// run them: the previous group's last pixel and the reload, this group's four fetches,
// seven pixels, the coarse X step, then sprite evaluation over the same dots.
template <bool kSprites, bool kWatched>
void PPU::renderGroup() {
    static constexpr uint8_t kOpaque[16] = {0, 1, 2, 3, 0, 5, 6, 7, 0, 9, 10, 11, 0, 13, 14, 15};
    const int first = dot;
    uint32_t* const out = framebuffer.data() + (scanline << 8);
    const bool showBackground = mask & 0x08, backgroundLeft = mask & 0x02, spritesLeft = mask & 0x04;
    const int shift = 60 - 4 * fineX;
    const uint64_t firstMask = (showBackground && backgroundLeft) ? 15 : 0;
    const uint64_t laterMask = showBackground ? 15 : 0;
    uint64_t bits = bgPixels;
    auto pixel = [&](int x) {
        int value = kOpaque[(bits >> shift) & (x >= 8 ? laterMask : firstMask)];
        if constexpr (kSprites) {
            if (x >= 8 || spritesLeft) {
                const uint8_t sp = spriteLine[x];
                if (sp) {
                    if ((sp & 0x20) && value && x != 255) sprite0Hit = true;
                    if (!(value && (sp & 0x10))) value = 0x10 | (sp & 0x0F);
                }
            }
        }
        out[x] = paletteColours[(value & 3) ? value : 0];
        bits <<= 4;
    };
    if (first >= 9) {
        pixel(first - 2);
        bits = (bits & 0xFFFFFFFF00000000ull) | nibbleSpread[patLowLatch] | nibbleSpread[patHighLatch] << 1 |
               ((atLatch & 1) ? 0x44444444u : 0) | ((atLatch & 2) ? 0x88888888u : 0);
    }
    if constexpr (kWatched) fetchTime = nextDotTime;
    ntLatch = fetch(0x2000 | (v & 0xFFF), 0);
    if constexpr (kWatched) fetchTime += 2 * dotLength;
    const uint8_t at = fetch(0x23C0 | (v & 0x0C00) | ((v >> 4) & 0x38) | ((v >> 2) & 7), 1);
    atLatch = (at >> (((v >> 4) & 4) | (v & 2))) & 3;
    patternAddress = static_cast<uint16_t>(((ctrl & 0x10) ? 0x1000 : 0) | ntLatch << 4 | (v >> 12));
    if constexpr (kWatched) fetchTime += 2 * dotLength;
    patLowLatch = fetch(patternAddress, 2);
    if constexpr (kWatched) fetchTime += 2 * dotLength;
    patHighLatch = fetch(patternAddress + 8, 3);
    for (int k = 0; k < 7; ++k) pixel(first - 1 + k);
    bgPixels = serialFill(bits);
    incrementX();
    if (first + 7 == 256) incrementY();
    for (int d = first; d < first + 8; ++d) {
        if (d > 64) {
            if (d & 1) {
                oamLatch = oam[oamAddr];
            } else {
                evaluationStep();
            }
        } else if (d == 1 || d == 64) {
            evaluateSprites(d);
        }
    }
    dot = first + 8;
    nextDotTime += 8 * dotLength;
}

void PPU::renderLineSpan() {
    const bool sprites = spriteLineHasAny && (mask & 0x10);
    if (watched) {
        if (sprites) renderBackgroundSpan<true, true>();
        else renderBackgroundSpan<false, true>();
    } else {
        if (sprites) renderBackgroundSpan<true, false>();
        else renderBackgroundSpan<false, false>();
    }
    oamLatch = 0xFF;  // dot 1
    evaluateSprites(64);
    const unsigned height = (ctrl & 0x20) ? 16 : 8;
    for (int d = 65; d <= 256; d += 2) {
        if (!evalDone && evalFound < 8 && evalCopying == 0) {
            // Looking for the next sprite on the line (evaluationStep's search).
            const uint8_t b = oam[oamAddr];
            oamLatch = b;
            secondaryOAM[evalSecIndex & 31] = b;
            const bool first = evalFirst;
            evalFirst = false;
            if (static_cast<unsigned>(scanline - b) < height) {
                if (first) sprite0Next = true;
                ++evalSecIndex;
                evalCopying = 3;
                ++oamAddr;
            } else {
                if (oamAddr >= 0xFC) evalDone = true;  // wraps past 255
                oamAddr += 4;
            }
            continue;
        }
        if (evalDone) {
            // Once evaluation is over each pair of dots reads on, four bytes a step, and
            // reads secondary OAM in place of the write.
            const int left = (257 - d) / 2;
            oamLatch = secondaryOAM[evalSecIndex & 31];
            oamAddr = static_cast<uint8_t>(oamAddr + 4 * left);
            break;
        }
        oamLatch = oam[oamAddr];
        evaluationStep();
    }
}

// The eight dots of sprite slot n (257 + 8n onwards, the first at `time`) of a visible
// line, as fetchSprites runs them dot by dot.
template <bool kWatched>
inline void PPU::fetchSpriteSlot(int n, int64_t time) {
    oamAddr = 0;
    const uint8_t* sp = &secondaryOAM[n * 4];
    fetchY = sp[0];
    fetchTile = sp[1];
    fetchAttr = sp[2];
    fetchX = sp[3];
    oamLatch = sp[3];
    if constexpr (kWatched) {
        // The two name-table fetches a watching board sees.
        fetchTime = time;
        fetch(0x2000 | (v & 0xFFF), 4);
        fetchTime = time + 2 * dotLength;
        fetch(0x2000 | (v & 0xFFF), 4);
    }
    if (kWatched || n < evalFound) {  // empty slots are fetched only for a watching board
        int row = scanline - fetchY;
        int address;
        if (ctrl & 0x20) {
            row &= 15;
            if (fetchAttr & 0x80) row = 15 - row;
            const int tile = (fetchTile & 0xFE) + (row >= 8 ? 1 : 0);
            address = ((fetchTile & 1) ? 0x1000 : 0) + tile * 16 + (row & 7);
        } else {
            row &= 7;
            if (fetchAttr & 0x80) row = 7 - row;
            address = ((ctrl & 0x08) ? 0x1000 : 0) + fetchTile * 16 + row;
        }
        fetchTime = time + 4 * dotLength;
        fetchLow = fetch(address, 5);
        fetchTime = time + 6 * dotLength;
        const uint8_t high = fetch(address + 8, 6);
        if (n < evalFound) {
            loadSpriteUnit(n, fetchAttr, fetchX, fetchLow, high);
            return;
        }
    }
    loadSpriteUnit(n, fetchAttr, fetchX, 0, 0);  // an empty slot loads transparent pixels
}

// Dots 257-340 of a visible line with rendering on, unwatched, as the dots would run
// them: the last pixel, the horizontal copy, the eight sprite fetches, the first two
// tiles of the next line and the two extra name-table fetches.
template <bool kWatched>
void PPU::renderLineTail() {
    outputPixel(255);
    shiftBackground();
    reloadShifters();
    v = static_cast<uint16_t>((v & ~0x41F) | (t & 0x41F));
    const int64_t start = nextDotTime;  // dot 257
    for (int n = 0; n < 8; ++n) fetchSpriteSlot<kWatched>(n, start + 8 * n * dotLength);  // dots 257-320
    for (int d = 321; d <= 336; ++d) {
        if (d >= 322) shiftBackground();
        if (d == 329) reloadShifters();
        if constexpr (kWatched) fetchTime = start + (d - 257) * dotLength;
        fetchStep(d);
    }
    shiftBackground();  // dot 337
    reloadShifters();
    if constexpr (kWatched) fetchTime = start + 80 * dotLength;
    ntLatch = fetch(0x2000 | (v & 0xFFF), 0);
    if constexpr (kWatched) fetchTime = start + 82 * dotLength;
    ntLatch = fetch(0x2000 | (v & 0xFFF), 0);  // dot 339
    oamLatch = secondaryOAM[0];
    unitCounting = 0xFF;
}

inline void PPU::step() {
    fetchTime = nextDotTime;
    if (delayedWork) [[unlikely]] runDelayedWork();

    if (scanline < 240) {
        visibleDot();
    } else if (scanline == preRenderLine) {
        // The odd-frame skip sees a $2001 write two dots before the fetch pipeline does.
        if (dot == 339) skipArmed = renderingDelay >= 1 && renderingDelay <= kRenderingDelay - 2 ? renderingPending : rendering;
        preRenderDot();
    } else if (dot <= 1) {
        if (scanline == vblankLine && dot == 1) {
            if (!suppressVBL) {
                vblank = true;
                setNMI(ctrl & 0x80, nextDotTime);
            }
            suppressVBL = false;
            frameReady = true;
        } else if (scanline == 240 && dot == 0 && watched) {
            mapper->ppuScanlineStart(240, rendering);
        }
    }

    if (++dot >= 340) [[unlikely]] endOfLine();
}

void PPU::runDelayedWork() {
    if (pendingV >= 0) {
        if (--pendingVDelay < 1) {
            const uint16_t before = v;
            v = static_cast<uint16_t>(pendingV);
            pendingV = -1;
            if (rendering && renderingLine()) {
                addressChangedMidFetch(before);
            } else if (watched) {
                mapper->ppuTime = fetchTime;
                mapper->ppuAddressChanged(v & 0x3FFF);
                reportedA12 = -1;
            }
        }
    }
    if (renderingDelay >= 1) {
        if (--renderingDelay == 0) {
            const bool was = rendering;
            if (was != renderingPending && scanline < 240) {
                // The sprite units ran to here as they were; from here the line's sprite
                // pixels are what they shift out from now on.
                const int pixel = std::clamp(dot - 2, 0, 256);
                syncSpriteUnits(pixel, was);
                if (renderingPending && pixel < 256) buildSpriteLine(pixel);
            }
            rendering = renderingPending;
            if (was != rendering && renderingLine()) switchedOnLine(rendering);
        }
    }
    if (dataFillDots >= 0 || dataPatchDot >= 0) dataFillStep();
    delayedWork = pendingV >= 0 || renderingDelay >= 1 || dataFillDots >= 0 || dataPatchDot >= 0;
}

// OAM corruption: the row is the secondary OAM address of the dot rendering stops on
// (two dots a slot while it is cleared, the evaluation's slot rounded up to a sprite,
// the fetches' slot and byte); it is overwritten with row 0 at the first rendering dot
// after rendering resumes (here, or at the pre-render line's start).
void PPU::switchedOnLine(bool on) {
    if (!on) {
        int row = 0;
        if (dot >= 1 && dot <= 64) row = dot / 2;
        else if (dot <= 256) row = ((evalSecIndex + 3) & ~3) & 31;
        else if (dot <= 320) row = (((dot - 257) / 8) * 4 + std::min((dot - 257) % 8, 3)) & 31;
        oamCorruptRow = row;
    } else {
        // Resuming inside the clear of secondary OAM (dots 1-64), the clear drives the
        // secondary OAM address from the dot again, and that address, not the one held
        // since rendering stopped, picks the row the copy lands on.
        if (oamCorruptRow >= 0 && dot >= 1 && dot <= 64) oamCorruptRow = dot / 2;
        corruptOAM();
    }
}

void PPU::corruptOAM() {
    if (oamCorruptRow < 0) return;
    std::copy(oam.begin(), oam.begin() + 8, oam.begin() + 8 * oamCorruptRow);
    oamCorruptRow = -1;
}

void PPU::endOfLine() {
    if (dot == 340) {
        if (scanline == preRenderLine && oddFrame && skipsOddDot && skipArmed) {
            dot = 0;
            scanline = 0;
            oddFrame = false;
            endOfFrame();
        }
        return;
    }
    dot = 0;
    // The line's pixels ran with rendering as it is now (a change syncs the units).
    if (unitsPixel < 256) syncSpriteUnits(256, rendering);
    ++scanline;
    if (scanline == preRenderLine && rendering && oamCorruptRow >= 0) [[unlikely]] corruptOAM();
    if (scanline <= 239) {
        startSpriteLine();
    } else if (scanline > preRenderLine) {
        scanline = 0;
        oddFrame = !oddFrame;
        endOfFrame();
    }
}

void PPU::endOfFrame() {
    ++frameCount;
    startSpriteLine();
}

void PPU::visibleDot() {
    const int d = dot;
    if (!rendering) {
        if (d >= 2 && d <= 257) {
            framebuffer[(scanline << 8) + (d - 2)] = paletteColours[backdropIndex()];
        } else if (d == 0 && watched) {
            mapper->ppuScanlineStart(scanline, rendering);
        }
        return;
    }
    if (d >= 1 && d <= 256) [[likely]] {
        renderingDot(d);
        return;
    }
    if (d == 0) {
        if (watched) mapper->ppuScanlineStart(scanline, rendering);
        return;
    }
    if (d == 257) outputPixel(255);
    backgroundDot(d);
    evaluateSprites(d);
}

// A dot from 1 to 256 of a visible line with rendering on: a pixel, the shifters, one
// step of the fetch cycle and of sprite evaluation.
inline void PPU::renderingDot(int d) {
    if (d >= 2) {
        outputPixel(d - 2);
        shiftBackground();
        if ((d & 7) == 1) reloadShifters();
    }
    fetchStep(d);
    if (d > 64) {
        if (d & 1) {
            oamLatch = oam[oamAddr];
        } else {
            evaluationStep();
        }
    } else if (d == 1 || d == 64) {
        evaluateSprites(d);
    }
}

void PPU::preRenderDot() {
    const int d = dot;
    if (d == 1) {
        vblank = sprite0Hit = spriteOverflow = resetLatch = false;
        if (nmiOutput) setNMI(false, nextDotTime);
    }
    if (!rendering) return;
    backgroundDot(d);
    if (d >= 280 && d <= 304) v = static_cast<uint16_t>((v & ~0x7BE0) | (t & 0x7BE0));
    if (d >= 257 && d <= 320) fetchSprites(preRenderLine, d, true);
    else if (d == 339) unitCounting = 0xFF;
}

// Shifting, the 8-dot fetch cycle and the scroll copies shared by visible and pre-render lines.
void PPU::backgroundDot(int d) {
    if (d >= 2 && d <= 257) {
        shiftBackground();
        if ((d & 7) == 1 && d >= 9) reloadShifters();
    } else if (d >= 322 && d <= 337) {
        shiftBackground();
        if (d == 329 || d == 337) reloadShifters();
    }
    if (d <= 256 || (d >= 321 && d <= 336)) {
        fetchStep(d);
    } else if (d == 257) {
        v = static_cast<uint16_t>((v & ~0x41F) | (t & 0x41F));
    } else if (d == 337 || d == 339) {
        ntLatch = fetch(0x2000 | (v & 0xFFF), 0);
    }
}

void PPU::reloadShifters() {
    uint32_t tile = nibbleSpread[patLowLatch] | nibbleSpread[patHighLatch] << 1 | ((atLatch & 1) ? 0x44444444u : 0) |
                    ((atLatch & 2) ? 0x88888888u : 0);
    bgPixels = (bgPixels & 0xFFFFFFFF00000000ull) | tile;
}

void PPU::fetchStep(int d) {
    switch (d & 7) {
    case 1:
        ntLatch = fetch(0x2000 | (v & 0xFFF), 0);
        break;
    case 3: {
        uint8_t at = fetch(0x23C0 | (v & 0x0C00) | ((v >> 4) & 0x38) | ((v >> 2) & 7), 1);
        atLatch = (at >> (((v >> 4) & 4) | (v & 2))) & 3;
        break;
    }
    case 5:
        patternAddress = static_cast<uint16_t>(((ctrl & 0x10) ? 0x1000 : 0) | ntLatch << 4 | (v >> 12));
        patLowLatch = fetch(patternAddress, 2);
        break;
    case 7:
        patHighLatch = fetch(patternAddress + 8, 3);
        break;
    case 0:
        incrementX();
        if (d == 256) incrementY();
        break;
    default:
        break;
    }
}

void PPU::incrementX() {
    if ((v & 31) == 31) {
        v = static_cast<uint16_t>((v & ~31) ^ 0x400);
    } else {
        ++v;
    }
}

void PPU::incrementY() {
    if ((v & 0x7000) != 0x7000) {
        v += 0x1000;
        return;
    }
    v &= ~0x7000;
    int y = (v >> 5) & 31;
    if (y == 29) {
        y = 0;
        v ^= 0x800;
    } else if (y == 31) {
        y = 0;
    } else {
        ++y;
    }
    v = static_cast<uint16_t>((v & ~0x3E0) | (y << 5));
}

void PPU::outputPixel(int x) {
    int value = 0;
    if ((mask & 0x08) && (x >= 8 || (mask & 0x02))) {
        int nibble = static_cast<int>(bgPixels >> (60 - 4 * fineX)) & 15;
        value = (nibble & 3) ? nibble : 0;
    }
    if (spriteLineHasAny && (mask & 0x10) && (x >= 8 || (mask & 0x04))) {
        uint8_t s = spriteLine[x];
        if (s) {
            if ((s & 0x20) && value && x != 255) sprite0Hit = true;
            if (!(value && (s & 0x10))) value = 0x10 | (s & 0x0F);
        }
    }
    framebuffer[(scanline << 8) + x] = colour(static_cast<uint8_t>(value));
}

uint32_t PPU::colour(uint8_t value) const {
    return paletteColours[(value & 3) ? value : 0];
}

uint8_t PPU::backdropIndex() const {
    return (v & 0x3F00) == 0x3F00 ? static_cast<uint8_t>(paletteIndex(v)) : 0;
}

void PPU::updateColourMode() {
    int e = mask >> 5;
    if (palEmphasis) e = (e & 4) | ((e & 1) << 1) | ((e >> 1) & 1);
    emphasisBase = e * 64;
    colourMask = (mask & 1) ? 0x30 : 0x3F;
    for (int k = 0; k < 32; ++k) paletteColours[k] = rgb[emphasisBase + (palette[k] & colourMask)];
}

inline uint8_t PPU::fetch(int address, int kind) {
    if (watched) {
        const int level = address & 0x1000;
        if (!a12Filter || level != reportedA12) {
            reportedA12 = level;
            mapper->ppuTime = fetchTime;
            return mapper->ppuFetch(address, kind);
        }
    }
    return address < 0x2000 ? map->chr[address >> 10][address & 0x3FF] : map->nt[(address >> 10) & 3][address & 0x3FF];
}

void PPU::noteA12(int address, int kind, int64_t time) {
    const int level = address & 0x1000;
    if (level == reportedA12) return;
    reportedA12 = level;
    mapper->ppuTime = time;
    mapper->ppuFetch(address, kind);
}

int64_t PPU::a12RiseBound(int n) const {
    constexpr int64_t never = std::numeric_limits<int64_t>::max();
    if (n <= 0) return never;
    if (delayedWork) return nextDotTime;  // rendering or the address is about to change
    if (!rendering) return never;         // no fetches until a register write
    // The dots of a rendered line at which A12 can rise after staying low long enough
    // for a counter clock. The background's first pattern fetches (dots 5 and 325) follow
    // the longest lows; 8x16 sprites pick their half per tile, so any sprite slot may.
    static constexpr int kBoth[] = {5, 261, 325};
    static constexpr int kSprites[] = {261};
    static constexpr int kBackground[] = {5, 325};
    static constexpr int kTallSprites[] = {261, 269, 277, 285, 293, 301, 309, 317};
    static constexpr int kTallBoth[] = {5, 261, 269, 277, 285, 293, 301, 309, 317, 325};
    std::span<const int> rises;
    const bool backgroundHigh = ctrl & 0x10, spritesHigh = ctrl & 0x08, tall = ctrl & 0x20;
    if (tall) rises = backgroundHigh ? std::span<const int>(kTallBoth) : std::span<const int>(kTallSprites);
    else if (backgroundHigh && spritesHigh) rises = kBoth;
    else if (spritesHigh) rises = kSprites;
    else if (backgroundHigh) rises = kBackground;
    else return never;  // every fetch is in the lower half
    int line = scanline;
    int64_t dots = -dot;  // from the next dot to the start of `line`
    int frames = 0;
    for (;;) {
        if (line < 240 || line == preRenderLine) {
            for (int d : rises) {
                if (dots + d < 0) continue;
                if (--n == 0) return nextDotTime + (dots + d - frames) * dotLength;  // early by any skipped dots
            }
        }
        dots += dotsPerLine;
        if (++line > preRenderLine) {
            line = 0;
            ++frames;
        }
    }
}

// --- Sprites ------------------------------------------------------------------------

void PPU::evaluateSprites(int d) {
    if (d <= 64) {
        // Secondary OAM is cleared over dots 1-64; nothing sees it before dot 65, so
        // it is cleared at once.
        if (d == 1) {
            oamLatch = 0xFF;
        } else if (d == 64) {
            secondaryOAM.fill(0xFF);
            evalSecIndex = evalCopying = evalFound = 0;
            evalDone = evalOverflowDone = false;
            evalFirst = true;
            sprite0Next = false;
        }
    } else if (d <= 256) {
        if (d & 1) {
            oamLatch = oam[oamAddr];
        } else {
            evaluationStep();
        }
    } else if (d <= 320) {
        fetchSprites(scanline, d, false);
    } else {
        oamLatch = secondaryOAM[0];
        if (d == 339) unitCounting = 0xFF;
    }
}

void PPU::evaluationStep() {
    const uint8_t b = oamLatch;
    const unsigned height = (ctrl & 0x20) ? 16 : 8;
    const bool inRange = static_cast<unsigned>(scanline - b) < height;
    if (evalDone) {
        // Secondary OAM takes no more writes: the write cycle reads it instead (the slot
        // after the last sprite found, or slot 0 once eight were found).
        oamLatch = secondaryOAM[evalSecIndex & 31];
        oamAddr += 4;
    } else if (evalFound < 8) {
        secondaryOAM[evalSecIndex & 31] = b;
        if (evalCopying > 0) {
            ++evalSecIndex;
            if (--evalCopying == 0) {
                ++evalFound;
                if ((oamAddr & 0xFC) == 0xFC) evalDone = true;
            }
            ++oamAddr;
        } else {
            bool first = evalFirst;
            evalFirst = false;
            if (inRange) {
                if (first) sprite0Next = true;
                ++evalSecIndex;
                evalCopying = 3;
                ++oamAddr;
            } else {
                if (oamAddr >= 0xFC) evalDone = true;  // wraps past 255
                oamAddr += 4;
            }
        }
    } else {
        oamLatch = secondaryOAM[0];
        if (evalOverflowDone) {
            oamAddr += 4;
        } else if (evalCopying > 0) {
            ++oamAddr;
            // After the overflowing sprite's last byte the search goes on at byte 0 of the
            // sprite the address has reached.
            if (--evalCopying == 0) {
                evalOverflowDone = true;
                oamAddr &= 0xFC;
            }
        } else if (inRange) {
            spriteOverflow = true;
            evalCopying = 3;
            ++oamAddr;
        } else {
            // The hardware steps diagonally: to the next sprite and the next byte.
            bool last = (oamAddr & 0xFC) == 0xFC;
            oamAddr = static_cast<uint8_t>(((oamAddr + 4) & 0xFC) | ((oamAddr + 1) & 3));
            if (last) evalDone = true;
        }
    }
}

inline int PPU::spritePatternAddress(int line, bool preRender, bool& inRange) const {
    int row = (preRender ? line & 255 : line) - fetchY;
    inRange = row >= 0 && row < ((ctrl & 0x20) ? 16 : 8);
    if (ctrl & 0x20) {
        row &= 15;
        if (fetchAttr & 0x80) row = 15 - row;
        int tile = (fetchTile & 0xFE) + (row >= 8 ? 1 : 0);
        return ((fetchTile & 1) ? 0x1000 : 0) + tile * 16 + (row & 7);
    }
    row &= 7;
    if (fetchAttr & 0x80) row = 7 - row;
    return ((ctrl & 0x08) ? 0x1000 : 0) + fetchTile * 16 + row;
}

void PPU::fetchSprites(int line, int d, bool preRender) {
    const int n = (d - 257) >> 3;
    const int step = (d - 257) & 7;
    const uint8_t* s = &secondaryOAM[n * 4];
    oamAddr = 0;
    switch (step) {
    case 0:
        fetchY = oamLatch = s[0];
        if (watched) fetch(0x2000 | (v & 0xFFF), 4);
        break;
    case 1:
        fetchTile = oamLatch = s[1];
        break;
    case 2:
        fetchAttr = oamLatch = s[2];
        if (watched) fetch(0x2000 | (v & 0xFFF), 4);
        break;
    case 3:
        fetchX = oamLatch = s[3];
        break;
    case 4:
    case 6: {
        oamLatch = s[3];
        // Empty slots are fetched too: boards that count pattern-table accesses see them.
        if (!watched && n >= evalFound && !preRender) {
            if (step == 6) loadSpriteUnit(n, fetchAttr, fetchX, 0, 0);
            break;
        }
        // The pre-render line compares as line 261 & 255 = 5: stale secondary OAM in range
        // of that line reaches the sprite units and shows on line 0.
        bool inRange;
        const int address = spritePatternAddress(line, preRender, inRange);
        if (step == 4) {
            fetchLow = fetch(address, 5);
        } else {
            uint8_t high = fetch(address + 8, 6);
            const bool shown = preRender ? inRange : n < evalFound;
            loadSpriteUnit(n, fetchAttr, fetchX, shown ? fetchLow : 0, shown ? high : 0);
        }
        break;
    }
    default:
        oamLatch = s[3];
        break;
    }
}

// A unit takes what slot n fetched; the line's pixels before it are over (the units ran
// through them while rendering, which the loads need).
void PPU::loadSpriteUnit(int n, uint8_t attr, uint8_t x, uint8_t low, uint8_t high) {
    if (unitsPixel < 256) syncSpriteUnits(256, true);
    if (attr & 0x40) {
        low = bitReverse[low];
        high = bitReverse[high];
    }
    spriteUnitAttr[n] = attr;
    spriteUnitX[n] = x;
    spriteUnitLow[n] = low;
    spriteUnitHigh[n] = high;
    if (n == 0) unitSprite0 = sprite0Next;
}

// The units over the line's pixels from unitsPixel to `to`, rendering on or off all along.
void PPU::syncSpriteUnits(int to, bool on) {
    const int n = to - unitsPixel;
    if (n <= 0) return;
    unitsPixel = to;
    for (int i = 0; i < 8; ++i) {
        int shifts = n;
        if (unitCounting & (1 << i)) {
            if (spriteUnitX[i] >= n) {
                spriteUnitX[i] = static_cast<uint8_t>(spriteUnitX[i] - n);
                continue;
            }
            shifts = n - spriteUnitX[i];
            spriteUnitX[i] = 0;
            unitCounting = static_cast<uint8_t>(unitCounting & ~(1 << i));
        }
        if (on) {
            spriteUnitLow[i] = shifts >= 8 ? 0 : static_cast<uint8_t>(spriteUnitLow[i] << shifts);
            spriteUnitHigh[i] = shifts >= 8 ? 0 : static_cast<uint8_t>(spriteUnitHigh[i] << shifts);
        }
    }
}

// The pixels the units shift out from pixel `from` of the line on, rendering staying on:
// a counting unit starts when its counter runs out, a stopped one at once.
void PPU::buildSpriteLine(int from) {
    if (spriteLineHasAny) spriteLine.fill(0);
    spriteLineHasAny = false;
    for (int i = 0; i < 8; ++i) {
        const uint8_t low = spriteUnitLow[i], high = spriteUnitHigh[i];
        if (!(low | high)) continue;
        const uint8_t attr = spriteUnitAttr[i];
        const uint8_t extra = static_cast<uint8_t>(((attr & 3) << 2) | ((attr & 0x20) ? 0x10 : 0) |
                                                   ((i == 0 && unitSprite0) ? 0x20 : 0));
        const int x = from + ((unitCounting & (1 << i)) ? spriteUnitX[i] : 0);
        for (int k = 0; k < 8 && x + k < 256; ++k) {
            const int p = ((high >> (7 - k)) & 1) << 1 | ((low >> (7 - k)) & 1);
            if (p && !spriteLine[x + k]) {
                spriteLine[x + k] = static_cast<uint8_t>(p | extra);
                spriteLineHasAny = true;
            }
        }
    }
}

// A visible line begins: its sprite pixels, if rendering is on (else where it starts).
void PPU::startSpriteLine() {
    unitsPixel = 0;
    if (rendering) {
        buildSpriteLine(0);
    } else if (spriteLineHasAny) {
        spriteLine.fill(0);
        spriteLineHasAny = false;
    }
}

// --- NMI and the I/O latch -------------------------------------------------------------

int64_t PPU::nextEventTime() const {
    const int64_t frameDots = int64_t(preRenderLine + 1) * dotsPerLine;
    const int64_t here = int64_t(scanline) * dotsPerLine + dot;
    auto dotsUntil = [&](int line, int d) {
        int64_t n = int64_t(line) * dotsPerLine + d - here;
        return n < 0 ? n + frameDots : n;
    };
    // The odd-frame skip can bring the point one dot sooner.
    const int64_t n = std::min(dotsUntil(vblankLine, 1), dotsUntil(preRenderLine, 1));
    return nextDotTime + std::max<int64_t>(0, n - 1) * dotLength;
}

void PPU::setNMI(bool level, int64_t time) {
    if (level == nmiOutput) return;
    nmiOutput = level;
    nmiHistoryTime[nmiHistoryNext] = time;
    nmiHistoryValue[nmiHistoryNext] = level;
    nmiHistoryNext = (nmiHistoryNext + 1) & 3;
}

int64_t PPU::stamp() const {
    return dot + (scanline + frameCount * (preRenderLine + 1)) * dotsPerLine;
}

void PPU::decayLatch() {
    if (!ioLatch) return;
    int64_t now = stamp();
    for (int i = 0; i < 8; ++i)
        if (now - ioRefresh[i] > ioDecayDots) ioLatch &= static_cast<uint8_t>(~(1 << i));
}

void PPU::refreshLatch(uint8_t bits) {
    int64_t now = stamp();
    for (int i = 0; i < 8; ++i)
        if (bits & (1 << i)) ioRefresh[i] = now;
}

// The address a rendering fetch puts on the bus as dot `d` sets the address latch (its
// read is the next dot), with `addr` as v, or -1 where the dot starts no fetch.
int PPU::busAddressAt(int d, uint16_t addr) const {
    if (!(d & 1) || d < 1 || d > 339) return -1;
    if (d <= 255 || (d >= 321 && d <= 335)) {
        switch (d & 7) {
        case 1: return 0x2000 | (addr & 0xFFF);
        case 3: return 0x23C0 | (addr & 0x0C00) | ((addr >> 4) & 0x38) | ((addr >> 2) & 7);
        case 5: return ((ctrl & 0x10) ? 0x1000 : 0) | ntLatch << 4 | (addr >> 12);
        default: return (((ctrl & 0x10) ? 0x1000 : 0) | ntLatch << 4 | (addr >> 12)) + 8;
        }
    }
    if (d >= 257 && d <= 319) {
        const int step = (d - 257) & 7;
        if (step < 4) return 0x2000 | (addr & 0xFFF);
        bool inRange;
        const int address = spritePatternAddress(scanline, scanline == preRenderLine, inRange);
        return step == 4 ? address : address + 8;
    }
    return 0x2000 | (addr & 0xFFF);  // 337, 339
}

// The read half of the fetch whose address was latched at dot `ale` takes `value` in
// place of the byte that fetch read.
void PPU::readHalf(int ale, uint8_t value) {
    if (ale <= 255 || (ale >= 321 && ale <= 335)) {
        switch (ale & 7) {
        case 1: ntLatch = value; break;
        case 3: atLatch = (value >> (((v >> 4) & 4) | (v & 2))) & 3; break;
        case 5: patLowLatch = value; break;
        default: patHighLatch = value; break;
        }
    } else if (ale >= 257 && ale <= 319) {
        const int n = (ale - 257) >> 3, step = (ale - 257) & 7;
        bool inRange;
        spritePatternAddress(scanline, scanline == preRenderLine, inRange);
        if (step == 4) fetchLow = value;
        else if (step == 6) {
            const bool shown = scanline == preRenderLine ? inRange : n < evalFound;
            spriteUnitHigh[n] = !shown ? 0 : (spriteUnitAttr[n] & 0x40) ? bitReverse[value] : value;
        }
    } else {
        ntLatch = value;
    }
}

// v drives address lines 8-13 of the name and attribute fetches straight through, while
// lines 0-7 come from the latch set in the fetch's first dot: v changing as the dot still
// to run begins, the fetch's read half, makes that fetch read the new high bits with the
// old low byte (the cartridge's hybrid addresses test: a $2006 write landing there).
void PPU::addressChangedMidFetch(uint16_t before) {
    if (dot & 1) return;
    const int latched = busAddressAt(dot - 1, before);
    if (latched < 0) return;
    const int high = busAddressAt(dot - 1, v) & 0x3F00;
    if (high == (latched & 0x3F00)) return;
    readHalf(dot - 1, busRead(high | (latched & 0xFF)));
}

// Memory as the bus sees it (no board is told: the rendering fetch of that dot already was).
uint8_t PPU::busRead(int address) const {
    address &= 0x3FFF;
    return address < 0x2000 ? map->chr[address >> 10][address & 0x3FF] : map->nt[(address >> 10) & 3][address & 0x3FF];
}

// The $2007 read's memory access while rendering, run at the start of each dot after the
// read ends: the address latch is set 2 dots on and the read made 4 dots on (from the
// dot the read ends in). Where the rendering fetches use the bus the latch setting loses
// to theirs: a read landing on a fetch's read half takes that fetch's byte; one landing
// on a fetch's latch half reads (and makes that fetch read) from the fetch's high address
// bits with the low byte still on the bus from the read before.
void PPU::dataFillStep() {
    const int d = dot;
    if (dataPatchDot >= 0) {
        // The fetch of the dot before read the address the collision left on the bus.
        const int p = dataPatchDot;
        dataPatchDot = -1;
        readHalf(p, dataPatchValue);
    }
    if (dataFillDots < 0) return;
    ++dataFillDots;
    const bool active = rendering && renderingLine();
    // Dot `d` starts the fetch whose read half is 4 dots after the read's end at stage 3,
    // is that dot at stage 4.
    if (dataFillDots == 2) {
        const int a = active ? busAddressAt(d, v) : -1;
        dataFillPrevious = a >= 0 ? busRead(a) : static_cast<uint8_t>(dataFillAddress);
    } else if (dataFillDots == 3) {
        const int a = active ? busAddressAt(d, v) : -1;
        if (a >= 0) {
            readBuffer = busRead(a);
            ++dataFillDots;  // done: on to the address step
        }
    } else if (dataFillDots == 4) {
        const int a = active ? busAddressAt(d, v) : -1;
        if (a >= 0) {
            const int hybrid = (a & 0x3F00) | dataFillPrevious;
            readBuffer = dataPatchValue = busRead(hybrid);
            dataPatchDot = d;
        } else {
            readBuffer = dataFillIdle;
        }
    } else if (dataFillDots == 5) {
        // The address steps once the access is over.
        dataFillDots = -1;
        advanceAfterData();
    }
}

// --- Registers ------------------------------------------------------------------------

bool PPU::startDataFill(int addr, int64_t time) {
    if (!(rendering && renderingLine())) {
        readBuffer = fetch(addr, 7);
        return false;
    }
    // The unit runs to the dot the read ends in (M2 falling); the fill goes on from there.
    catchUp(accessEnd(time));
    dataFillIdle = fetch(addr, 7);  // a watching board sees the access as before
    dataFillAddress = addr;
    dataFillDots = 0;
    delayedWork = true;
    return true;
}

uint8_t PPU::readRegister(int address, int64_t time) {
    fetchTime = time;
    switch (address & 7) {
    case 2: {
        decayLatch();
        if (scanline == vblankLine && dot == 1) suppressVBL = true;
        // The vertical-blank flag is taken as the read starts (M2 rising), the sprite flags
        // as it ends, 15/8 of a dot later (M2 falling): on the lines where they change (the
        // visible ones, the pre-render line's dot 1) the unit runs on to that point first.
        // Vertical blank neither starts nor ends there.
        uint8_t result = static_cast<uint8_t>((ioLatch & 0x1F) | (vblank ? 0x80 : 0));
        if (scanline < 240 || (scanline == preRenderLine && dot <= 1)) {
            // A flag the unit raises shows a dot after the step that raises it; the clearing
            // at the pre-render line's dot 1 shows at once.
            catchUp(accessEnd(time) - dotLength);
            const bool hit = sprite0Hit, overflow = spriteOverflow;
            catchUp(accessEnd(time));
            result |= static_cast<uint8_t>((hit && sprite0Hit ? 0x40 : 0) | (overflow && spriteOverflow ? 0x20 : 0));
        } else {
            result |= static_cast<uint8_t>((sprite0Hit ? 0x40 : 0) | (spriteOverflow ? 0x20 : 0));
        }
        vblank = false;
        w = false;
        if (nmiOutput) setNMI(false, time);
        ioLatch = static_cast<uint8_t>((ioLatch & 0x1F) | (result & 0xE0));
        refreshLatch(0xE0);
        return result;
    }
    case 4: {
        uint8_t result;
        // While rendering, the evaluation's buffer is taken as the read ends (M2 falling).
        if (rendering && renderingLine()) catchUp(accessEnd(time));
        if (rendering && renderingLine()) {
            result = oamLatch;
        } else {
            result = oam[oamAddr];
            if ((oamAddr & 3) == 2) result &= 0xE3;
        }
        ioLatch = result;
        refreshLatch(0xFF);
        return result;
    }
    case 7: {
        if (dataFillDots >= 0) {
            // A read still under way (reads in consecutive cycles) is cut short: only the
            // newer one fills the buffer, but v steps for both.
            catchUp(accessEnd(time));
            if (dataFillDots >= 0) {
                dataFillDots = -1;
                advanceAfterData();
            }
        }
        const int addr = v & 0x3FFF;
        uint8_t result;
        if (addr < 0x3F00) {
            // A read in the CPU cycle right after another one comes before that one's
            // memory read has reached the buffer: it sees what the first one saw, and
            // only its own fetch lands (a DMA halted on the port, an indexed read
            // crossing a page).
            const int64_t since = time - dataReadTime;
            result = since > 0 && since <= cpuCycleClocks ? dataReadValue : readBuffer;
            dataReadTime = time;
            dataReadValue = result;
            ioLatch = result;
            refreshLatch(0xFF);
            if (startDataFill(addr, time)) return result;
        } else {
            decayLatch();
            result = static_cast<uint8_t>((palette[paletteIndex(addr)] & colourMask) | (ioLatch & 0xC0));
            ioLatch = result;
            refreshLatch(0x3F);
            if (startDataFill(addr & 0x2FFF, time)) return result;
        }
        advanceAfterData();
        return result;
    }
    default:
        decayLatch();
        return ioLatch;
    }
}

void PPU::writeRegister(int address, uint8_t value, int64_t time) {
    fetchTime = time;
    ioLatch = value;
    refreshLatch(0xFF);
    switch (address & 7) {
    case 0:
        if (resetLatch) return;
        ctrl = value;
        t = static_cast<uint16_t>((t & ~0x0C00) | ((value & 3) << 10));
        setNMI((value & 0x80) && vblank, time);
        break;
    case 1: {
        if (resetLatch) return;
        mask = value;
        updateColourMode();
        bool enable = value & 0x18;
        if (enable != renderingPending || renderingDelay > 0) {
            renderingPending = enable;
            renderingDelay = kRenderingDelay;
            delayedWork = true;
        }
        break;
    }
    case 2:
        break;
    case 3:
        oamAddr = value;
        break;
    case 4:
        if (rendering && renderingLine()) {
            // No write; the address steps to the next sprite's first byte.
            oamAddr = static_cast<uint8_t>((oamAddr + 4) & 0xFC);
        } else {
            oam[oamAddr] = (oamAddr & 3) == 2 ? (value & 0xE3) : value;
            ++oamAddr;
        }
        break;
    case 5:
        if (resetLatch) return;
        if (!w) {
            t = static_cast<uint16_t>((t & ~0x1F) | (value >> 3));
            fineX = value & 7;
        } else {
            t = static_cast<uint16_t>((t & ~0x73E0) | ((value & 7) << 12) | ((value >> 3) << 5));
        }
        w = !w;
        break;
    case 6:
        if (resetLatch) return;
        if (!w) {
            t = static_cast<uint16_t>((t & 0xFF) | ((value & 0x3F) << 8));
        } else {
            t = static_cast<uint16_t>((t & 0x7F00) | value);
            // The copy to v reaches the address lines 2 dots after the dot the write ends
            // in (M2 falling, 15/8 of a dot after it starts), where a $2007 access sets the
            // address latch.
            catchUp(accessEnd(time));
            pendingV = t;
            pendingVDelay = 2;
            delayedWork = true;
        }
        w = !w;
        break;
    case 7: {
        if (dataFillDots >= 0) {
            // A read still under way (reads in consecutive cycles) is cut short: only the
            // newer one fills the buffer, but v steps for both.
            catchUp(accessEnd(time));
            if (dataFillDots >= 0) {
                dataFillDots = -1;
                advanceAfterData();
            }
        }
        const int addr = v & 0x3FFF;
        if (addr < 0x2000) {
            int bank = addr >> 10;
            if (map->chrWritable & (1 << bank)) map->chr[bank][addr & 0x3FF] = value;
            if (watched) {
                mapper->ppuTime = time;
                mapper->ppuWriteNotify(addr, value);
            }
        } else if (addr < 0x3F00) {
            int table = (addr >> 10) & 3;
            if (map->ntWritable & (1 << table)) map->nt[table][addr & 0x3FF] = value;
            if (watched) {
                mapper->ppuTime = time;
                mapper->ppuWriteNotify(addr, value);
            }
        } else {
            const int k = paletteIndex(addr);
            palette[k] = value & 0x3F;
            paletteColours[k] = rgb[emphasisBase + (palette[k] & colourMask)];
        }
        advanceAfterData();
        break;
    }
    }
}

void PPU::advanceAfterData() {
    if (rendering && renderingLine()) {
        const uint16_t before = v;
        incrementX();
        incrementY();
        addressChangedMidFetch(before);
        return;
    }
    v = static_cast<uint16_t>((v + ((ctrl & 4) ? 32 : 1)) & 0x7FFF);
    if (watched) {
        mapper->ppuTime = fetchTime;
        mapper->ppuAddressChanged(v & 0x3FFF);
        reportedA12 = -1;
    }
}

// --- State ----------------------------------------------------------------------------

void PPU::save(StateWriter& out) const {
    out.integer(nextDotTime);
    out.integer(scanline);
    out.integer(dot);
    out.boolean(oddFrame);
    out.integer(frameCount);
    out.boolean(frameReady);
    out.integer(ctrl);
    out.integer(mask);
    out.integer(v);
    out.integer(t);
    out.integer(fineX);
    out.boolean(w);
    out.u8(readBuffer);
    out.integer(oamAddr);
    out.boolean(vblank);
    out.boolean(sprite0Hit);
    out.boolean(spriteOverflow);
    out.boolean(suppressVBL);
    out.boolean(resetLatch);
    out.u8(ioLatch);
    out.array(std::span<const int64_t>(ioRefresh));
    out.boolean(rendering);
    out.boolean(renderingPending);
    out.integer(renderingDelay);
    out.integer(pendingV);
    out.integer(pendingVDelay);
    out.raw(oam.data(), oam.size());
    out.raw(secondaryOAM.data(), secondaryOAM.size());
    out.raw(palette.data(), palette.size());
    for (int64_t x : {int64_t(ntLatch), int64_t(atLatch), int64_t(patternAddress), int64_t(patLowLatch),
                      int64_t(patHighLatch), int64_t(registerBits(bgPixels, 0)), int64_t(registerBits(bgPixels, 1)),
                      int64_t(registerBits(bgPixels, 2)), int64_t(registerBits(bgPixels, 3)),
                      int64_t(evalSecIndex), int64_t(evalCopying), int64_t(evalFound)})
        out.integer(x);
    out.boolean(evalDone);
    out.boolean(evalFirst);
    out.boolean(evalOverflowDone);
    out.u8(oamLatch);
    out.boolean(sprite0Next);
    for (int64_t x : {int64_t(spritesNext), int64_t(fetchY), int64_t(fetchTile), int64_t(fetchAttr), int64_t(fetchX),
                      int64_t(fetchLow)})
        out.integer(x);
    for (const auto* unit : {&spriteUnitAttr, &spriteUnitX, &spriteUnitLow, &spriteUnitHigh}) {
        std::vector<int64_t> values(unit->begin(), unit->end());
        out.array(values);
    }
    out.u8(unitCounting);
    out.boolean(unitSprite0);
    out.integer(unitsPixel);
    out.boolean(nmiOutput);
    out.array(std::span<const int64_t>(nmiHistoryTime));
    out.array(std::vector<bool>(nmiHistoryValue.begin(), nmiHistoryValue.end()));
    out.integer(nmiHistoryNext);
    out.boolean(skipArmed);
    out.integer(oamCorruptRow);
    if constexpr (std::endian::native == std::endian::little) {
        out.raw(framebuffer.data(), framebuffer.size() * 4);
    } else {
        for (uint32_t p : framebuffer) out.u32(p);
    }
}

void PPU::load(StateReader& in, int version) {
    if (in.failed()) return;
    // Read into a copy so that a refused state changes nothing. The picture, the last
    // field and most of the bytes, is not copied: it is read in place once the rest is
    // accepted and enough bytes remain for it.
    std::vector<uint32_t> picture = std::move(framebuffer);
    framebuffer.clear();
    PPU next(*this);
    framebuffer = std::move(picture);
    next.readFields(in, version);
    if (in.failed() || !next.fieldsValid() || in.remaining() < framePixels * 4) {
        in.fail();
        return;
    }
    next.framebuffer = std::move(framebuffer);
    if constexpr (std::endian::native == std::endian::little) {
        in.raw(next.framebuffer.data(), framePixels * 4);
    } else {
        for (auto& p : next.framebuffer) p = in.u32();
    }
    *this = std::move(next);
}

namespace {

// Fails the reader unless the array has exactly N entries; masks each to `mask`.
template <typename T, size_t N>
void readUnits(StateReader& in, std::array<T, N>& into, int64_t mask) {
    auto values = in.array<int64_t>();
    if (values.size() != N) {
        in.fail();
        return;
    }
    for (size_t i = 0; i < N; ++i) into[i] = static_cast<T>(values[i] & mask);
}

}  // namespace

void PPU::readFields(StateReader& in, int version) {
    nextDotTime = in.integer();
    int64_t line = in.integer(), position = in.integer();
    oddFrame = in.boolean();
    frameCount = in.integer();
    frameReady = in.boolean();
    ctrl = static_cast<uint8_t>(in.integer());
    mask = static_cast<uint8_t>(in.integer());
    v = static_cast<uint16_t>(in.integer() & 0x7FFF);
    t = static_cast<uint16_t>(in.integer() & 0x7FFF);
    int64_t fine = in.integer();
    w = in.boolean();
    readBuffer = in.u8();
    dataReadTime = noDataRead;
    int64_t address = in.integer();
    vblank = in.boolean();
    sprite0Hit = in.boolean();
    spriteOverflow = in.boolean();
    suppressVBL = in.boolean();
    resetLatch = in.boolean();
    ioLatch = in.u8();
    auto refresh = in.array<int64_t>();
    rendering = in.boolean();
    renderingPending = in.boolean();
    int64_t delay = in.integer();
    int64_t pending = in.integer();
    int64_t pendingDelay = in.integer();
    in.raw(oam.data(), oam.size());
    in.raw(secondaryOAM.data(), secondaryOAM.size());
    in.raw(palette.data(), palette.size());
    for (auto& p : palette) p &= 0x3F;
    ntLatch = static_cast<uint8_t>(in.integer());
    atLatch = static_cast<uint8_t>(in.integer() & 3);
    patternAddress = static_cast<uint16_t>(in.integer() & 0x3FFF);
    patLowLatch = static_cast<uint8_t>(in.integer());
    patHighLatch = static_cast<uint8_t>(in.integer());
    uint16_t bgLow = static_cast<uint16_t>(in.integer());
    uint16_t bgHigh = static_cast<uint16_t>(in.integer());
    uint16_t atLow = static_cast<uint16_t>(in.integer());
    uint16_t atHigh = static_cast<uint16_t>(in.integer());
    bgPixels = pixelsFromRegisters(bgLow, bgHigh, atLow, atHigh);
    int64_t secIndex = in.integer(), copying = in.integer(), found = in.integer();
    evalDone = in.boolean();
    evalFirst = in.boolean();
    evalOverflowDone = in.boolean();
    oamLatch = in.u8();
    sprite0Next = in.boolean();
    spritesNext = static_cast<int>(in.integer() & 0xFF);
    fetchY = static_cast<uint8_t>(in.integer());
    fetchTile = static_cast<uint8_t>(in.integer());
    fetchAttr = static_cast<uint8_t>(in.integer());
    fetchX = static_cast<uint8_t>(in.integer());
    fetchLow = static_cast<uint8_t>(in.integer());
    readUnits(in, spriteUnitAttr, 0xFF);
    readUnits(in, spriteUnitX, 0xFF);
    readUnits(in, spriteUnitLow, 0xFF);
    readUnits(in, spriteUnitHigh, 0xFF);
    // Before version 4 the state kept the line's sprite pixels and the units as fetched.
    std::array<uint8_t, 256> oldLine{}, oldNext{};
    int64_t pixelsDone = 256;
    if (version >= 4) {
        unitCounting = in.u8();
        unitSprite0 = in.boolean();
        pixelsDone = in.integer();
    } else {
        in.raw(oldLine.data(), oldLine.size());
        in.raw(oldNext.data(), oldNext.size());
        in.boolean();
        in.boolean();
    }
    nmiOutput = in.boolean();
    auto historyTime = in.array<int64_t>();
    auto historyValue = in.boolArray();
    int64_t historyNext = in.integer();
    skipArmed = in.boolean();
    const int64_t corruptRow = version >= 3 ? in.integer() : -1;
    if (in.failed()) return;

    // Everything that indexes memory or shifts by a stored amount is range-checked.
    const int64_t lines = preRenderLine + 1;
    bool ok = refresh.size() == 8 && historyTime.size() == 4 && historyValue.size() == 4 && historyNext >= 0 &&
              historyNext <= 3 && position >= 0 && position < dotsPerLine && line >= 0 && line < lines &&
              address >= 0 && address <= 255 && fine >= 0 && fine <= 7 && secIndex >= 0 && secIndex <= 32 &&
              found >= 0 && found <= 8 && copying >= 0 && copying <= 3 && delay >= 0 && delay <= kRenderingDelay &&
              pending >= -1 && pending <= 0x7FFF && pendingDelay >= 0 && pendingDelay <= 2 && nextDotTime >= 0 &&
              frameCount >= 0 && frameCount <= (int64_t(1) << 40) && corruptRow >= -1 && corruptRow <= 31 &&
              pixelsDone >= 0 && pixelsDone <= 256;
    if (!ok) {
        in.fail();
        return;
    }
    scanline = static_cast<int>(line);
    dot = static_cast<int>(position);
    fineX = static_cast<uint8_t>(fine);
    oamAddr = static_cast<uint8_t>(address);
    evalSecIndex = static_cast<int>(secIndex);
    evalCopying = static_cast<int>(copying);
    evalFound = static_cast<int>(found);
    renderingDelay = static_cast<int>(delay);
    pendingV = static_cast<int>(pending);
    pendingVDelay = static_cast<int>(pendingDelay);
    std::copy(refresh.begin(), refresh.end(), ioRefresh.begin());
    std::copy(historyTime.begin(), historyTime.end(), nmiHistoryTime.begin());
    std::copy(historyValue.begin(), historyValue.end(), nmiHistoryValue.begin());
    nmiHistoryNext = static_cast<int>(historyNext);
    oamCorruptRow = static_cast<int>(corruptRow);
    unitsPixel = static_cast<int>(pixelsDone);
    spriteLine.fill(0);
    spriteLineHasAny = false;
    if (version < 4) {
        // The units as loaded, counting; this line goes on with the pixels it had.
        unitCounting = 0xFF;
        for (int i = 0; i < 8; ++i) {
            if (spriteUnitAttr[i] & 0x40) {
                spriteUnitLow[i] = bitReverse[spriteUnitLow[i]];
                spriteUnitHigh[i] = bitReverse[spriteUnitHigh[i]];
            }
            if (i >= evalFound && scanline < 240 && dot > 256) spriteUnitLow[i] = spriteUnitHigh[i] = 0;
        }
        const auto& line = scanline < 240 && dot > 256 ? oldNext : oldLine;
        unitSprite0 = std::any_of(line.begin(), line.end(), [](uint8_t p) { return p & 0x20; });
        if (scanline < 240 && dot <= 256) {
            spriteLine = oldLine;
            spriteLineHasAny = std::any_of(oldLine.begin(), oldLine.end(), [](uint8_t p) { return p != 0; });
        }
    } else if (scanline < 240 && rendering && unitsPixel < 256) {
        buildSpriteLine(unitsPixel);  // the pixels follow from the units
    }
    dataFillDots = dataPatchDot = -1;
    delayedWork = pendingV >= 0 || renderingDelay >= 1;
    updateColourMode();
}

bool PPU::fieldsValid() const {
    // Latch stamps lie in the past (no overflow when the age is taken).
    const int64_t now = stamp();
    for (int64_t s : ioRefresh)
        if (s < 0 || s > now) return false;
    return true;
}

}  // namespace vantile::nes
