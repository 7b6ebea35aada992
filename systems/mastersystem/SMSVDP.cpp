/*
 * Moves the beam through the lines and turns video memory into an ARGB picture. Near the end of a
 * line evaluateSprites picks the next line's sprites; beginLine takes them over and has the line
 * rendered, and flushOutput copies it to the screen up to the beam. Register and colour writes
 * flush first, so pixels the beam has passed keep their old look. Setting an interrupt flag,
 * reading the status or writing a register raises irqChanged, the sign that interruptLine may have
 * a new answer.
 */
#include "systems/mastersystem/SMSVDP.hpp"

#include "emukit/FillCopies.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace vantile::sms {

namespace {
constexpr uint32_t argb(int r, int g, int b) {
    return 0xFF000000u | static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b);
}
// Two bits each for red, green and blue from the bottom up; 3 * 85 = 255 is full brightness.
constexpr uint32_t masterSystemColour(int c) { return argb((c & 3) * 85, ((c >> 2) & 3) * 85, ((c >> 4) & 3) * 85); }

// Byte p (little-endian, pixel p) holds bit 7 - p of the pattern byte, or bit p flipped.
constexpr std::array<uint64_t, 256> makeSpread(bool flipped) {
    // For b = 0x80 the plain table sets byte 0 and the flipped one byte 7.
    std::array<uint64_t, 256> t{};
    for (int b = 0; b < 256; ++b)
        for (int p = 0; p < 8; ++p)
            if ((b >> (flipped ? p : 7 - p)) & 1) t[static_cast<size_t>(b)] |= uint64_t(1) << (8 * p);
    return t;
}
static_assert(std::endian::native == std::endian::little, "pixel bytes are stored as little-endian words");
constexpr std::array<uint64_t, 256> planeSpread = makeSpread(false);
constexpr std::array<uint64_t, 256> planeSpreadFlipped = makeSpread(true);
}  // namespace

SMSVDP::SMSVDP(Kind kind, bool ggMode, bool pal)
    : kind(kind), ggMode(ggMode), pal(pal), totalLines(pal ? 313 : 262) {
    // The screen needs its size before reset, which blackens drawnRows_ rows of it, at first all
    // 240.
    screen.resize(size_t(screenWidth) * screenHeight);
    reset();
}

void SMSVDP::reset() {
    std::memset(vram.data(), 0, vram.size());  // one call: a fill byte by byte is checked per byte
    cram.fill(0);
    lineIndices.fill(0);
    colours.fill(0xFF000000u);
    // Uses the old drawnRows_, so it has to run before that is zeroed.
    fillBlack(std::span(screen).first(size_t(drawnRows_) * screenWidth));
    drawnRows_ = 0;
    static constexpr uint8_t initial[16] = {0x36, 0x80, 0xFF, 0xFF, 0xFF, 0xFF, 0xFB, 0x00,
                                            0x00, 0x00, 0xFF, 0, 0, 0, 0, 0};
    std::copy(std::begin(initial), std::end(initial), regs.begin());
    address = code = 0;
    latch = false;
    readBuffer = cramLatch = 0;
    frameIntPending = lineIntPending = spriteOverflow = spriteCollision = false;
    line = lineCycle = 0;
    lineCounter = 255;
    latchedXScroll = latchedVScroll = hCounterLatch = 0;
    lineReady = false;
    outputX = 0;
    collisionPixel = -1;
    nextSpriteCount = spriteCount = 0;
    hasLegacyPixels = false;
    // Comes last because the next event depends on lineReady and lineCycle; with no line ready it
    // is at 210, not 171.
    nextEvent_ = nextEventAfter(lineCycle);
}

// The priority and taken flags and the legacy pixels may keep old contents, since rendering fills
// them before they are read.
void SMSVDP::rebuild(Kind newKind, bool newGGMode, bool newPAL) {
    kind = newKind;
    ggMode = newGGMode;
    pal = newPAL;
    totalLines = pal ? 313 : 262;
    // What reset leaves alone, as a new chip has it.
    pictureDone = false;
    nextSpriteX = nextSpriteRow = spriteX = spriteRow = {};
    irqChanged = false;
    reset();
}

void SMSVDP::fillBlack(std::span<uint32_t> pixels) { fillByCopies(pixels.data(), pixels.size(), 0xFF000000u); }

// The taller pictures need both register 0 bits and exactly one of M1 and M3; every other mix
// gives 192 lines.
int SMSVDP::activeLines() const {
    if ((regs[0] & 0x06) != 0x06) return 192;
    bool m1 = regs[1] & 0x10, m3 = regs[1] & 0x08;
    if (m1 && !m3) return 224;
    if (m3 && !m1) return 240;
    return 192;
}

// Stops at each event on the way, so a long step skips none. From cycle 209, 5 cycles run the
// events at 210, 211 and 213 and end at 214. The event at 228 sets lineCycle back to 0 and the
// rest of the step goes on in the next line.
void SMSVDP::advanceSlow(int cycles) {
    while (cycles > 0) {
        int next = nextEventAfter(lineCycle);
        int step = std::min(cycles, next - lineCycle);
        lineCycle += step;
        cycles -= step;
        if (lineCycle == next) event(next);
    }
    // advance compares against this cached value, so it must be renewed after any change of
    // lineCycle or lineReady.
    nextEvent_ = nextEventAfter(lineCycle);
}

void SMSVDP::event(int position) {
    switch (position) {
    case 171:
        // At three pixels per two cycles the 256 pixels are out by cycle 171, so the rest of the
        // row is written before the line is closed.
        flushOutput(256);
        lineReady = false;
        hasLegacyPixels = false;
        break;
    case 210:
        if (line == activeLines()) {
            frameIntPending = true;
            irqChanged = true;
        }
        // Sets the scroll for the next line; a write to register 8 after this cycle waits one line
        // more.
        latchedXScroll = regs[8];
        break;
    case 211:
        if (line <= activeLines()) {
            if (lineCounter == 0) {
                lineCounter = regs[10];
                lineIntPending = true;
                irqChanged = true;
            } else {
                --lineCounter;
            }
        } else {
            lineCounter = regs[10];
        }
        break;
    case 213:
        evaluateSprites(line + 1 == totalLines ? 0 : line + 1);
        break;
    default:  // 228: the next line
        if (++line == totalLines) line = 0;
        lineCycle = 0;
        if (line == activeLines()) pictureDone = true;
        beginLine();
        break;
    }
}

void SMSVDP::beginLine() {
    // Vertical scroll is taken once per frame, so a change in mid-picture shows from the next
    // frame.
    if (line == 0) latchedVScroll = regs[9];
    int limit = (regs[0] & 0x04) ? activeLines() : 192;
    if (line >= limit) {
        lineReady = false;
        return;
    }
    spriteCount = nextSpriteCount;
    spriteX = nextSpriteX;
    spriteRow = nextSpriteRow;
    renderLine();
    lineReady = true;  // the only way into a row's pixels (flushOutput)
    drawnRows_ = std::max(drawnRows_, line + 1);
    outputX = 0;
}

// Reads registers and VRAM for the whole line at its start, so later writes to them show from the
// next line. Only the colours are looked up as the beam moves.
void SMSVDP::renderLine() {
    collisionPixel = -1;
    hasLegacyPixels = false;
    // The backdrop comes from the second palette, entries 16 to 31.
    const uint8_t backdrop = static_cast<uint8_t>(16 + (regs[7] & 15));
    if (!(regs[1] & 0x40)) {
        lineIndices.fill(backdrop);
        return;
    }
    if (!(regs[0] & 0x04)) {
        renderLegacyLine(backdrop);
        return;
    }

    bool m1 = regs[1] & 0x10, m3 = regs[1] & 0x08;
    bool extended = (regs[0] & 0x02) && (m1 != m3);
    // The taller modes have a 32-row map (wrap at 256) at 0x0700, 0x1700, 0x2700 or 0x3700.
    // Otherwise it has 28 rows (wrap at 224); register 2 at 0xFF puts it at 0x3800.
    int base = extended ? 0x0700 + ((regs[2] >> 2) & 3) * 0x1000 : (regs[2] << 10) & 0x3800;
    int wrap = extended ? 256 : 224;
    // Register 0 bit 6 keeps the top two tile rows from scrolling sideways.
    int hscroll = ((regs[0] & 0x40) && line < 16) ? 0 : latchedXScroll;
    // A scroll of 19 gives fine 3 and coarse 2: pixels 0 to 2 show the backdrop and map column 30
    // starts at x = 3.
    int fine = hscroll & 7, coarse = hscroll >> 3;
    for (int x = 0; x < fine; ++x) {
        lineIndices[static_cast<size_t>(x)] = backdrop;
        priorityFlags_[static_cast<size_t>(x)] = 0;
    }
    for (int c = 0; c < 32; ++c) {
        // Register 0 bit 7 keeps the eight rightmost columns from scrolling vertically.
        int vscroll = ((regs[0] & 0x80) && c >= 24) ? 0 : latchedVScroll;
        int y = (line + vscroll) % wrap;
        int entryAddress = base + (y >> 3) * 64 + ((c - coarse) & 31) * 2;
        int entry = vram[static_cast<size_t>(entryAddress & 0x3FFF)] |
                    vram[static_cast<size_t>((entryAddress + 1) & 0x3FFF)] << 8;
        int r = y & 7;
        if (entry & 0x400) r = 7 - r;
        // Needs no address mask: tile 511, row 7 ends at byte 16383, the last of VRAM.
        const uint8_t* row = &vram[static_cast<size_t>((entry & 0x1FF) * 32 + r * 4)];
        // All eight pixels at once: each plane byte spread to one bit per pixel byte.
        const auto& spread = (entry & 0x200) ? planeSpreadFlipped : planeSpread;
        uint64_t colours8 = spread[row[0]] | spread[row[1]] << 1 | spread[row[2]] << 2 | spread[row[3]] << 3;
        // Adds 16 to each pixel for the second palette. No byte carries into the next, as 15 + 16
        // = 31.
        uint64_t indices8 = colours8 + ((entry & 0x800) ? 0x1010101010101010ull : 0);
        uint64_t priority8 = 0;
        if (entry & 0x1000) {
            // 1 in each byte whose colour is not zero.
            uint64_t nonZero = (colours8 | colours8 >> 1 | colours8 >> 2 | colours8 >> 3) & 0x0101010101010101ull;
            priority8 = nonZero;
        }
        int x0 = fine + 8 * c;
        // With fine scroll the last column is cut at the right edge: fine 3 puts it at x = 251
        // with 5 pixels left, where an 8-byte copy would overrun the arrays.
        int count = std::min(8, 256 - x0);
        if (count == 8) {
            std::memcpy(&lineIndices[static_cast<size_t>(x0)], &indices8, 8);
            std::memcpy(&priorityFlags_[static_cast<size_t>(x0)], &priority8, 8);
        } else {
            for (int p = 0; p < count; ++p) {
                lineIndices[static_cast<size_t>(x0 + p)] = static_cast<uint8_t>(indices8 >> (8 * p));
                priorityFlags_[static_cast<size_t>(x0 + p)] = static_cast<uint8_t>(priority8 >> (8 * p));
            }
        }
    }

    if (spriteCount >= 1) {
        takenFlags_.fill(false);
        int zoom = regs[1] & 1;
        int width = zoom ? 16 : 8;
        // Earlier sprites win. A pixel is marked taken even where a priority tile hides it, so it
        // still blocks later sprites and still collides with them.
        for (int s = 0; s < spriteCount; ++s) {
            const uint8_t* row = &vram[static_cast<size_t>(spriteRow[static_cast<size_t>(s)])];
            for (int px = 0; px < width; ++px) {
                int x = spriteX[static_cast<size_t>(s)] + px;
                // Sprites shifted left by 8 can start below 0; pixels off either edge are neither
                // drawn nor tested for collision.
                if (x < 0 || x > 255) continue;
                int bit = 7 - (px >> zoom);
                int colour = ((row[0] >> bit) & 1) | ((row[1] >> bit) & 1) << 1 | ((row[2] >> bit) & 1) << 2 |
                             ((row[3] >> bit) & 1) << 3;
                if (colour == 0) continue;
                auto ux = static_cast<size_t>(x);
                if (takenFlags_[ux]) {
                    // Keeps the leftmost overlap, the first one the beam will meet.
                    if (collisionPixel < 0 || x < collisionPixel) collisionPixel = x;
                } else {
                    takenFlags_[ux] = true;
                    if (!priorityFlags_[ux]) lineIndices[ux] = static_cast<uint8_t>(16 + colour);
                }
            }
        }
    }
    // Comes after the sprites so that it covers them too; collisions found in this column still
    // count.
    if (regs[0] & 0x20) std::fill(lineIndices.begin(), lineIndices.begin() + 8, backdrop);
}

// Draws the older tile modes in fixed colours, straight to ARGB, since colour RAM has no part in
// them. With M1 or M3 set the line is plain backdrop.
void SMSVDP::renderLegacyLine(uint8_t backdrop) {
    uint32_t back = tmsColour(regs[7] & 15);
    legacyPixels.fill(back);
    hasLegacyPixels = true;
    if (line < 192 && !(regs[1] & 0x18)) {
        int nameBase = ((line >> 3) * 32 + regs[2] * 1024) & 0x3FE0;
        bool graphics2 = regs[0] & 0x02;
        for (int c = 0; c < 32; ++c) {
            int name = vram[static_cast<size_t>(nameBase + c)];
            int pattern, colour;
            if (graphics2) {
                int tile = ((line >> 6) << 8) | name;
                int pAddr = ((((regs[4] & 4) << 11) + (tile & (0xFF | (regs[4] & 3) << 8)) * 8) & 0x3FF8) + (line & 7);
                int cAddr = ((((regs[3] & 0x80) << 6) + (tile & (7 | (regs[3] & 0x7F) << 3)) * 8) & 0x3FF8) + (line & 7);
                pattern = vram[static_cast<size_t>(pAddr)];
                colour = vram[static_cast<size_t>(cAddr)];
            } else {
                pattern = vram[static_cast<size_t>(((regs[4] & 7) << 11) + name * 8 + (line & 7))];
                // One colour byte serves eight names in a row: names 16 to 23 use byte 2.
                colour = vram[static_cast<size_t>(regs[3] * 64 + (name >> 3))];
            }
            for (int p = 0; p < 8; ++p) {
                int nibble = (pattern & (0x80 >> p)) ? colour >> 4 : colour & 15;
                legacyPixels[static_cast<size_t>(c * 8 + p)] = nibble ? tmsColour(nibble) : back;
            }
        }
    }
    // States hold lineIndices but not legacyPixels, so after a load in mid-line the rest of the
    // line is drawn from these.
    lineIndices.fill(backdrop);
}

void SMSVDP::evaluateSprites(int n) {
    nextSpriteCount = 0;
    if (!(regs[0] & 0x04)) return;
    int active = activeLines();
    if (n >= active) return;
    // The table holds 64 Y bytes first, then pairs of X and tile from offset 128.
    int table = (regs[5] << 7) & 0x3F00;
    int patterns = (regs[6] << 11) & 0x2000;
    bool tall = regs[1] & 0x02;
    int zoom = regs[1] & 1;
    int height = (tall ? 16 : 8) << zoom;
    for (int i = 0; i < 64; ++i) {
        int y = vram[static_cast<size_t>(table + i)];
        // Y = 0xD0 ends the list, but only in the 192-line picture; in the taller ones it is an
        // ordinary position.
        if (active == 192 && y == 0xD0) break;
        int row = (n - y - 1) & 255;
        if (row >= height) continue;
        // A ninth sprite on the line is not drawn; it sets the overflow flag and ends the search.
        if (nextSpriteCount == 8) {
            spriteOverflow = true;
            break;
        }
        int r = row >> zoom;
        int tile = vram[static_cast<size_t>(table + 129 + 2 * i)];
        // Tall sprites use an even tile above the odd one after it: tile 4 at row 10 becomes tile
        // 5, row 2.
        if (tall) {
            if (r < 8) {
                tile &= 0xFE;
            } else {
                tile |= 1;
                r -= 8;
            }
        }
        int x = vram[static_cast<size_t>(table + 128 + 2 * i)];
        auto k = static_cast<size_t>(nextSpriteCount++);
        nextSpriteRow[k] = (patterns | (tile * 32 + r * 4)) & 0x3FFC;
        nextSpriteX[k] = (regs[0] & 0x08) ? x - 8 : x;
    }
}

void SMSVDP::flushOutput() {
    if (!lineReady) return;
    // The collision is reported slightly after its pixel is drawn: pixel 0 at cycle 8, pixel 100
    // at cycle 75.
    if (collisionPixel >= 0 && lineCycle * 3 >= 2 * collisionPixel + 23) {
        spriteCollision = true;
        collisionPixel = -1;
    }
    flushOutput(std::min(lineCycle * 3 / 2, 256));
}

void SMSVDP::flushOutput(int x) {
    if (!lineReady || line >= screenHeight) return;
    // A collision near the right edge would be due after cycle 171 (pixel 255 at 178), when the
    // line is already closed, so the last flush reports it.
    if (x >= 256 && collisionPixel >= 0) {
        spriteCollision = true;
        collisionPixel = -1;
    }
    // Pixels already written stay as they are; a colour change acts only from outputX on.
    if (x <= outputX) return;
    uint32_t* row = &screen[static_cast<size_t>(line * screenWidth)];
    // Through plain pointers (x is at most 256, the arrays' size): the arrays' checked
    // accessors are calls per pixel in the fuzz build.
    if (hasLegacyPixels) {
        const uint32_t* legacy = legacyPixels.data();
        for (int i = outputX; i < x; ++i) row[i] = legacy[i];
    } else {
        const uint32_t* palette = colours.data();
        const uint8_t* indices = lineIndices.data();
        for (int i = outputX; i < x; ++i) row[i] = palette[indices[i] & 31];
    }
    outputX = x;
}

void SMSVDP::writeControl(uint8_t b) {
    if (!latch) {
        latch = true;
        // The first byte changes the low address bits at once, before the second arrives.
        address = (address & 0x3F00) | b;
        return;
    }
    latch = false;
    address = (address & 0xFF) | (b & 0x3F) << 8;
    code = b >> 6;
    if (code == 0) {
        // Code 0 reads ahead, so the next readData returns this byte and the address already
        // points to the one after.
        readBuffer = vram[static_cast<size_t>(address)];
        address = (address + 1) & 0x3FFF;
    } else if (code == 2) {
        int reg = b & 15;
        if (reg > 10) return;
        // The register value is the first byte of the pair: 0x05 then 0x8A sets register 10 to 5.
        // The flush must come before the store.
        flushOutput();
        regs[static_cast<size_t>(reg)] = static_cast<uint8_t>(address);
        irqChanged = true;
    }
}

void SMSVDP::writeData(uint8_t v) {
    latch = false;
    if (code == 3) {
        flushOutput();
        if (!ggMode) {
            cram[static_cast<size_t>(address & 31)] = v & 0x3F;
            updateColour(address & 31);
        } else if (!(address & 1)) {
            // A Game Gear colour takes two writes: the even byte waits here and the odd one stores
            // both. Address 5 stores bytes 4 and 5, which are colour 2.
            cramLatch = v;
        } else {
            cram[static_cast<size_t>((address & 63) - 1)] = cramLatch;
            cram[static_cast<size_t>(address & 63)] = v & 0x0F;
            updateColour((address >> 1) & 31);
        }
    } else {
        vram[static_cast<size_t>(address)] = v;
    }
    // Written data also lands in the read buffer, so a read straight after returns it.
    readBuffer = v;
    address = (address + 1) & 0x3FFF;
}

uint8_t SMSVDP::readStatus() {
    // Brings the collision flag up to the beam before it is reported.
    flushOutput();
    uint8_t s = 0x1F;
    if (spriteOverflow) s |= 0x40;
    if (spriteCollision) s |= 0x20;
    // The frame flag is set at cycle 210 but shows only from 213. A read in between neither
    // reports it nor clears it.
    if (frameIntPending && !(line == activeLines() && lineCycle < 213)) {
        s |= 0x80;
        frameIntPending = false;
    }
    // Clearing the latch makes the next control byte count as a first byte.
    lineIntPending = spriteOverflow = spriteCollision = latch = false;
    irqChanged = true;
    return s;
}

uint8_t SMSVDP::vCounter(int l) const {
    int active = activeLines();
    int v;
    if (active == 224) {
        if (!pal) v = l < 235 ? l : l + 250;
        else v = l < 256 ? l : (l < 259 ? l - 256 : l - 57);
    } else if (active == 240) {
        if (!pal) v = l;
        else v = l < 256 ? l : (l < 267 ? l - 256 : l - 57);
    } else {
        if (!pal) v = l < 219 ? l : l + 250;
        else v = l < 243 ? l : l + 199;
    }
    return static_cast<uint8_t>(v);
}

uint32_t SMSVDP::tmsColour(int n) {
    static constexpr uint8_t codes[16] = {0x00, 0x00, 0x08, 0x0C, 0x10, 0x30, 0x01, 0x3C,
                                          0x02, 0x03, 0x05, 0x0F, 0x04, 0x33, 0x15, 0x3F};
    return masterSystemColour(codes[n & 15]);
}

void SMSVDP::updateColour(int i) {
    if (!ggMode) {
        colours[static_cast<size_t>(i)] = masterSystemColour(cram[static_cast<size_t>(i)]);
    } else {
        // Red is the low nibble of the first byte, green its high nibble, blue the second byte:
        // 0x2F gives red 255 and green 34.
        int lo = cram[static_cast<size_t>(2 * i)], hi = cram[static_cast<size_t>(2 * i + 1)];
        colours[static_cast<size_t>(i)] = argb((lo & 15) * 17, (lo >> 4) * 17, (hi & 15) * 17);
    }
}

void SMSVDP::refreshAllColours() {
    for (int i = 0; i < 32; ++i) updateColour(i);
}

// load reads the fields in this same order. Colours and the next event are left out, as load works
// them out again.
void SMSVDP::save(StateWriter& w) const {
    w.raw(vram.data(), vram.size());
    w.raw(cram.data(), cram.size());
    w.array(std::span<const uint8_t>(regs));
    w.integer(address);
    w.integer(code);
    w.boolean(latch);
    w.u8(readBuffer);
    w.u8(cramLatch);
    w.boolean(frameIntPending);
    w.boolean(lineIntPending);
    w.boolean(spriteOverflow);
    w.boolean(spriteCollision);
    w.integer(line);
    w.integer(lineCycle);
    w.integer(lineCounter);
    w.u8(latchedXScroll);
    w.u8(latchedVScroll);
    w.u8(hCounterLatch);
    w.raw(lineIndices.data(), lineIndices.size());
    w.boolean(lineReady);
    w.integer(outputX);
    w.integer(collisionPixel);
    w.integer(nextSpriteCount);
    for (size_t i = 0; i < 8; ++i) {
        w.integer(nextSpriteX[i]);
        w.integer(nextSpriteRow[i]);
    }
    w.integer(spriteCount);
    for (size_t i = 0; i < 8; ++i) {
        w.integer(spriteX[i]);
        w.integer(spriteRow[i]);
    }
    w.raw(screen.data(), screen.size() * 4);
}

// Memories, registers and flags are overwritten as they are read; the beam position, line and
// sprites wait in locals until every check has passed.
void SMSVDP::load(StateReader& r) {
    auto inRange = [](int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; };
    r.raw(vram.data(), static_cast<int64_t>(vram.size()));
    r.raw(cram.data(), static_cast<int64_t>(cram.size()));
    auto loadedRegs = r.array<uint8_t>();
    if (loadedRegs.size() == 16) std::copy(loadedRegs.begin(), loadedRegs.end(), regs.begin());
    else r.fail();
    address = static_cast<int>(r.integer() & 0x3FFF);
    code = static_cast<int>(r.integer() & 3);
    latch = r.boolean();
    readBuffer = r.u8();
    cramLatch = r.u8();
    frameIntPending = r.boolean();
    lineIntPending = r.boolean();
    spriteOverflow = r.boolean();
    spriteCollision = r.boolean();
    int64_t newLine = r.integer(), newCycle = r.integer(), newCounter = r.integer();
    if (!inRange(newLine, 0, totalLines - 1) || !inRange(newCycle, 0, cyclesPerLine - 1) ||
        !inRange(newCounter, 0, 255))
        r.fail();
    latchedXScroll = r.u8();
    latchedVScroll = r.u8();
    hCounterLatch = r.u8();
    std::array<uint8_t, 256> indices{};
    r.raw(indices.data(), 256);
    for (uint8_t v : indices)
        if (v > 31) r.fail();
    bool newReady = r.boolean();
    int64_t newOutputX = r.integer(), newCollision = r.integer(), newNextCount = r.integer();
    if (!inRange(newOutputX, 0, 256) || !inRange(newCollision, -1, 255) || !inRange(newNextCount, 0, 8)) r.fail();
    // Sprite X is a table byte, possibly shifted left by 8; rows are 4-byte aligned VRAM addresses.
    auto readSprites = [&](std::array<int, 8>& xs, std::array<int, 8>& rows) {
        for (size_t i = 0; i < 8; ++i) {
            int64_t x = r.integer(), row = r.integer();
            // Rows index VRAM without a further mask when drawn; the highest, 0x3FFC, still leaves
            // room for its four bytes.
            if (!inRange(x, -8, 255) || (row & ~int64_t(0x3FFC)) != 0) r.fail();
            if (r.ok()) {
                xs[i] = static_cast<int>(x);
                rows[i] = static_cast<int>(row);
            }
        }
    };
    std::array<int, 8> nx{}, nr{}, cx{}, cr{};
    readSprites(nx, nr);
    int64_t newCount = r.integer();
    if (!inRange(newCount, 0, 8)) r.fail();
    readSprites(cx, cr);
    // Marks all rows before the screen is read, so a later reset clears them even if this load
    // fails.
    drawnRows_ = screenHeight;
    r.raw(screen.data(), static_cast<int64_t>(screen.size() * 4));
    if (r.failed()) return;
    line = static_cast<int>(newLine);
    lineCycle = static_cast<int>(newCycle);
    lineCounter = static_cast<int>(newCounter);
    lineIndices = indices;
    lineReady = newReady;
    outputX = static_cast<int>(newOutputX);
    collisionPixel = static_cast<int>(newCollision);
    nextSpriteCount = static_cast<int>(newNextCount);
    nextSpriteX = nx;
    nextSpriteRow = nr;
    spriteCount = static_cast<int>(newCount);
    spriteX = cx;
    spriteRow = cr;
    hasLegacyPixels = false;
    refreshAllColours();
    nextEvent_ = nextEventAfter(lineCycle);
}

}  // namespace vantile::sms
