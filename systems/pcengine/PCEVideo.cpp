/*
 * Runs a display controller and the colour encoder by events within each scan line: latching the
 * background row, starting the window, comparing the raster counter, ending the window and ending
 * the line. Port writes change registers at once, but the timing ones are copied at the start of a
 * line or frame, so a line in progress keeps its shape. A displayed line is composed whole into
 * colour indices when its window starts. The indices become pixels later, at the window's end or
 * just before a palette change, so that dots already passed keep their old colours. VRAM and
 * sprite table transfers are brought up to each event before it is handled. The vertical state
 * moves on at each line end, and leaving the display state marks the picture as done.
 */
#include "systems/pcengine/PCEVideo.hpp"

#include "emukit/Coverage.hpp"
#include "emukit/Unchecked.hpp"

#include "systems/pcengine/PCEMachine.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace vantile::pce {

namespace {

// Bulk pixel and memory fills, the same steps for every picture: out of the fuzz build's
// coverage hooks, which would trace each pixel's compare.
// The first values by hand, the rest by doubling copies: a plain loop is checked value by
// value under the sanitizers.
template <typename T>
VANTILE_NO_COVERAGE void fillValues(T* to, size_t count, T value) {
    size_t filled = std::min<size_t>(count, 256);
    for (size_t i = 0; i < filled; ++i) to[i] = value;
    while (filled < count) {
        // Copying no more than is already filled keeps source and target apart, as memcpy
        // requires. For 600 values the filled part grows from 256 to 512 to 600.
        const size_t n = std::min(filled, count - filled);
        std::memcpy(to + filled, to, n * sizeof(T));
        filled += n;
    }
}
void fillPixels(uint32_t* to, size_t count, uint32_t value) { fillValues(to, count, value); }
void fillWords(uint16_t* to, size_t count, uint16_t value) { fillValues(to, count, value); }

// A window's pixels at four screen pixels each. Unchecked (emukit/Unchecked.hpp): the
// checks of every load and store were most of drawing a line under the sanitizers; the
// caller checks the ranges (windowAtFourChecked).
VANTILE_NO_COVERAGE VANTILE_UNCHECKED void windowAtFour(uint32_t* out, const uint16_t* indices, int64_t from,
                                                        int64_t upTo, const uint32_t* colours) {
    for (int64_t i = from; i < upTo; ++i, out += 4) {
        const uint32_t colour = colours[indices[i] & 0x1FF];
        out[0] = out[1] = out[2] = out[3] = colour;
    }
}

// windowAtFour after checking what it writes (four pixels from `out` for each index in
// [from, upTo)) and reads (those indices, and all 512 colours an index can name).
void windowAtFourChecked(uint32_t* out, const uint16_t* indices, int64_t from, int64_t upTo,
                         const uint32_t* colours) {
    // An empty or reversed range must leave here, as a negative difference would turn into a huge
    // unsigned size below.
    if (upTo <= from) return;
    const size_t n = size_t(upTo - from);
    checkRange(out, n * 4 * sizeof(uint32_t));
    checkRange(indices + from, n * sizeof(uint16_t));
    checkRange(colours, 512 * sizeof(uint32_t));
    windowAtFour(out, indices, from, upTo, colours);
}

// A window's pixels at any width, clipped to the row.
VANTILE_NO_COVERAGE void windowClipped(uint32_t* row, const uint16_t* indices, int64_t from, int64_t upTo, int64_t x0,
                                       int64_t lineClock, int64_t screenWidth, const uint32_t* colours) {
    for (int64_t i = from; i < upTo; ++i) {
        // Dot i covers lineClock pixels from x0 + i * lineClock: with x0 = 16 and three clocks a
        // dot, dot 10 fills pixels 46 to 48. A dot outside the row ends up with a >= b and draws
        // nothing.
        int64_t a = std::max<int64_t>(x0 + i * lineClock, 0);
        int64_t b = std::min<int64_t>(x0 + (i + 1) * lineClock, screenWidth);
        const uint32_t colour = colours[indices[i] & 0x1FF];
        for (int64_t x = a; x < b; ++x) row[x] = colour;
    }
}


// Master clocks after the line start at which the background row is latched.
int64_t rowLatchClock() {
    // The environment variable is read once, on the first call, and kept for the life of the
    // process. Unset, empty or not starting with a number, it gives 24; text after a number is
    // ignored.
    static const int64_t value = [] {
        const char* text = std::getenv("PCE_BYR_LATCH");
        if (!text || !*text) return int64_t(24);
        char* end = nullptr;
        long long v = std::strtoll(text, &end, 10);
        return end == text ? int64_t(24) : int64_t(v);
    }();
    return value;
}

// Byte c of spreadBits[b] is bit 7 - c of b: one pattern byte as eight pixels.
constexpr std::array<uint64_t, 256> makeSpread() {
    // 0x80, the leftmost dot, sets byte 0, and 0x01 sets byte 7. Each byte holds just 0 or 1, so
    // four patterns shifted by 0 to 3 bits can be ORed into eight four-bit colours without running
    // into each other.
    std::array<uint64_t, 256> t{};
    for (int b = 0; b < 256; ++b)
        for (int c = 0; c < 8; ++c) t[size_t(b)] |= uint64_t((b >> (7 - c)) & 1) << (8 * c);
    return t;
}
constexpr std::array<uint64_t, 256> spreadBits = makeSpread();

}  // namespace

PCEVideo::PCEVideo()
    : PCEVideo(std::vector<uint16_t>(32768, 0), std::vector<uint32_t>(size_t(screenWidth) * screenHeight, 0xFF000000u)) {}

// Takes over both buffers as they are, without resizing or clearing them. They must have the sizes
// the default constructor gives, since the drawing code indexes them by those.
PCEVideo::PCEVideo(std::vector<uint16_t> v, std::vector<uint32_t> s) : vram(std::move(v)), screen(std::move(s)) {
    cram.fill(0x1FF);
    // The converted colours always agree with the table (white here, not black), so a
    // unit read before its first power() shows what its table holds.
    recomputeColours();
}

// Rebuilds the object in place, so every member gets its initial value while its address, its
// buffers and its links to the other units stay. What is to survive is moved out first, because
// destroying the object ends it. The buffers keep their old contents; the dirty rows are carried
// over because they tell power() which part of the kept screen needs blackening.
void PCEVideo::renew() {
    auto* m = machine;
    auto* second = secondary;
    const auto* mix = vpc;
    const bool draws = drawsPicture;
    const int64_t from = dirtyFrom, to = dirtyTo;  // the kept screen's
    std::vector<uint16_t> v = std::move(vram);
    std::vector<uint32_t> s = std::move(screen);
    std::destroy_at(this);
    std::construct_at(this, std::move(v), std::move(s));
    dirtyFrom = from, dirtyTo = to;
    machine = m;
    secondary = second;
    vpc = mix;
    drawsPicture = draws;
}

// Without a machine the clock reads 0, which lets a unit be built and powered on its own.
int64_t PCEVideo::clockNow() const { return machine ? machine->clock : 0; }

void PCEVideo::power() {
    fillWords(vram.data(), vram.size(), 0);
    satb.fill(0);
    cram.fill(0x1FF);
    recomputeColours();
    // Just the rows marked as drawn are blackened, then the range is set to an empty one, from the
    // bottom to 0.
    if (dirtyTo > dirtyFrom)
        fillPixels(screen.data() + size_t(dirtyFrom) * screenWidth, size_t(dirtyTo - dirtyFrom) * screenWidth, 0xFF000000u);
    dirtyFrom = screenHeight, dirtyTo = 0;
    dotClock = 4;
    extraLine = grayscale = false;
    cramAddress = registerIndex = vramReadAddress = vramWriteAddress = 0;
    dataRead = dataWrite = 0;
    addressIncrement = 1;
    collisionEnable = overflowEnable = coincidenceEnable = vblankEnable = false;
    transferVRAMEnable = transferSATBEnable = false;
    collisionPending = overflowPending = coincidencePending = vblankPending = false;
    transferVRAMPending = transferSATBPending = irqLine = false;
    spriteEnable = backgroundEnable = false;
    externalSync = displayOutput = 0;
    dramRefresh = false;
    rasterCompare = backgroundHScroll = backgroundVScroll = backgroundVCounter = 0;
    backgroundVRAMMode = spriteVRAMMode = latchedBackgroundVRAMMode = latchedSpriteVRAMMode = 0;
    backgroundWidth = backgroundHeight = 32;
    characterMode = latchedCharacterMode = false;
    // These give 24 dots before a window of 256, and 3 sync lines, 17 lines before the display and
    // 240 shown, 260 in all.
    hsw = 2; hds = 2; hdw = 31; hde = 4; vsw = 2; vds = 15; vdw = 239; vcr = 4;
    dmaSourceIncrementDown = dmaTargetIncrementDown = satbRepeat = false;
    dmaSource = dmaTarget = dmaLength = satbSource = satbOffset = 0;
    vramDMAActive = satbDMAActive = satbPending = false;
    dmaAccumulated = 0;
    dmaClock = lineStart = clockNow();
    line = 0;
    vstate = VState::sync;
    voffset = 0;
    // The latches are filled from the registers, so both calls must follow the register values and
    // the line start set above.
    frameStart();
    lineBegin();
    nextEvent = noEvent;
}

// ---------------------------------------------------------------------------------
// Ports

void PCEVideo::recomputeIRQ() {
    // The enable bits take no part. They decide whether an event sets its pending flag, so
    // switching one off leaves an interrupt that is already pending in place until the status is
    // read.
    irqLine = collisionPending || overflowPending || coincidencePending || vblankPending || transferVRAMPending ||
              transferSATBPending;
}

// Fetches ahead of the program: the data port hands out the word held in `dataRead`, so a later
// write to the same VRAM address does not show there until the next fetch.
void PCEVideo::prefetch() {
    if (machine) machine->waitForVDCDMA(*this);
    dataRead = vramRead(vramReadAddress);
}

void PCEVideo::writeVDC(int address, uint8_t value) {
    switch (address & 3) {
        case 0: registerIndex = value & 0x1F; return;
        case 1: return;
        default: break;
    }
    const bool high = (address & 3) == 3;
    if (traceVDC) traceLine(diagnosticFormat("VDC reg %llx %s = %02x", (long long)registerIndex, high ? "hi" : "lo", value));
    // Each port write replaces one half of a 16-bit register and keeps the other: 0x56 to the low
    // half of 0x1234 gives 0x1256.
    auto setLow = [&](int64_t& field) { field = (field & ~int64_t(0xFF)) | value; };
    auto setHigh = [&](int64_t& field) { field = (field & 0xFF) | int64_t(value) << 8; };
    switch (registerIndex) {
        case 0: high ? setHigh(vramWriteAddress) : setLow(vramWriteAddress); break;
        case 1:
            high ? setHigh(vramReadAddress) : setLow(vramReadAddress);
            // Either half of the address fetches, so setting both reads VRAM twice and the word
            // fetched last is the one that counts.
            prefetch();
            break;
        case 2:
            if (!high) {
                // The low byte is just held. The high byte completes the word, stores it and moves
                // the address, so the low one has to be written first.
                dataWrite = uint16_t((dataWrite & 0xFF00) | value);
            } else {
                dataWrite = uint16_t((dataWrite & 0x00FF) | value << 8);
                if (machine) machine->waitForVDCDMA(*this);
                // VRAM has 32768 words. A write with address bit 15 set is dropped, which also
                // keeps the index inside the memory, but the address still moves on.
                if (!(vramWriteAddress & 0x8000)) vram[size_t(vramWriteAddress)] = dataWrite;
                vramWriteAddress = (vramWriteAddress + addressIncrement) & 0xFFFF;
            }
            break;
        case 5:
            if (!high) {
                collisionEnable = value & 1;
                overflowEnable = value & 2;
                coincidenceEnable = value & 4;
                vblankEnable = value & 8;
                externalSync = (value >> 4) & 3;
                spriteEnable = value & 0x40;
                backgroundEnable = value & 0x80;
                recomputeIRQ();
            } else {
                displayOutput = value & 3;
                dramRefresh = value & 4;
                static constexpr int64_t increments[4] = {1, 32, 64, 128};
                addressIncrement = increments[(value >> 3) & 3];
            }
            break;
        case 6:
            rasterCompare = high ? (rasterCompare & 0xFF) | int64_t(value & 3) << 8 : (rasterCompare & 0x300) | value;
            break;
        case 7:
            backgroundHScroll =
                high ? (backgroundHScroll & 0xFF) | int64_t(value & 3) << 8 : (backgroundHScroll & 0x300) | value;
            break;
        case 8:
            backgroundVScroll =
                high ? (backgroundVScroll & 0xFF) | int64_t(value & 1) << 8 : (backgroundVScroll & 0x100) | value;
            // The running row counter jumps along with the scroll register. Written after the
            // current line's row was latched, a scroll of 100 shows as row 101 on the next line,
            // because the end of the line adds one first.
            backgroundVCounter = backgroundVScroll;
            break;
        case 9:
            if (!high) {
                // Both access modes wait for vertical blank before the renderer sees them, and the
                // character mode below for the next line. The map size applies to the next line
                // composed.
                backgroundVRAMMode = value & 3;
                spriteVRAMMode = (value >> 2) & 3;
                static constexpr int64_t widths[4] = {32, 64, 128, 128};
                backgroundWidth = widths[(value >> 4) & 3];
                backgroundHeight = (value & 0x40) ? 64 : 32;
                characterMode = value & 0x80;
            }
            break;
        // The horizontal values in this register and the next are picked up by lineBegin(), the
        // vertical ones in registers 12 to 14 by frameStart(), so changing them does not disturb
        // the line or frame under way.
        case 10: high ? (void)(hds = value & 0x7F) : (void)(hsw = value & 0x1F); break;
        case 11: high ? (void)(hde = value & 0x7F) : (void)(hdw = value & 0x7F); break;
        case 12: high ? (void)(vds = value) : (void)(vsw = value & 0x1F); break;
        case 13: vdw = high ? (vdw & 0xFF) | int64_t(value & 1) << 8 : (vdw & 0x100) | value; break;
        case 14:
            if (!high) vcr = value;
            break;
        case 15:
            if (!high) {
                transferSATBEnable = value & 1;
                transferVRAMEnable = value & 2;
                dmaSourceIncrementDown = value & 4;
                dmaTargetIncrementDown = value & 8;
                satbRepeat = value & 0x10;
                recomputeIRQ();
            }
            break;
        case 16: high ? setHigh(dmaSource) : setLow(dmaSource); break;
        case 17: high ? setHigh(dmaTarget) : setLow(dmaTarget); break;
        case 18:
            if (!high) {
                setLow(dmaLength);
            } else {
                // The high byte of the length starts the copy, so source, target, directions and
                // the low byte have to be in place by then. Clearing the remainder makes the first
                // word take its full time.
                setHigh(dmaLength);
                vramDMAActive = true;
                dmaAccumulated = 0;
            }
            break;
        case 19:
            high ? setHigh(satbSource) : setLow(satbSource);
            // Either half asks for a transfer, but it starts at the next vertical blank, which
            // leaves time to write the other half.
            satbPending = true;
            break;
        default: break;
    }
}

uint8_t PCEVideo::readVDC(int address) {
    switch (address & 3) {
        case 0: {
            // Reading the status acknowledges everything: all six flags are gathered first, then
            // cleared along with the interrupt line. A raster match and a vertical blank together
            // read as 0x04 + 0x20 = 0x24.
            uint8_t status = uint8_t(collisionPending | overflowPending << 1 | coincidencePending << 2 |
                                     transferSATBPending << 3 | transferVRAMPending << 4 | vblankPending << 5);
            collisionPending = overflowPending = coincidencePending = vblankPending = false;
            transferVRAMPending = transferSATBPending = irqLine = false;
            return status;
        }
        case 1: return 0;
        case 2: return registerIndex == 2 ? uint8_t(dataRead) : 0;
        default: {
            if (registerIndex != 2) return 0;
            // The high byte is taken out before the prefetch replaces the word. Since this half
            // alone moves the address, a program has to read the low byte first.
            uint8_t v = uint8_t(dataRead >> 8);
            vramReadAddress = (vramReadAddress + addressIncrement) & 0xFFFF;
            prefetch();
            return v;
        }
    }
}

// ---------------------------------------------------------------------------------
// Colour encoder

void PCEVideo::updateColour(int index) {
    uint16_t c = cram[size_t(index)];
    // An entry holds green in bits 6-8, red in 3-5 and blue in 0-2. Levels 0 to 7 are stretched to
    // 0 to 255, rounding down: 3 becomes 109 and 7 becomes 255.
    int red = ((c >> 3) & 7) * 255 / 7, green = ((c >> 6) & 7) * 255 / 7, blue = (c & 7) * 255 / 7;
    if (grayscale) {
        // The weights add up to 1, so white stays 255; pure green at 7 becomes 182.
        int y = int(std::lround(0.2126 * red + 0.7152 * green + 0.0722 * blue));
        red = green = blue = y;
    }
    colours[size_t(index)] = 0xFF000000u | uint32_t(red) << 16 | uint32_t(green) << 8 | uint32_t(blue);
}

void PCEVideo::recomputeColours() {
    for (int i = 0; i < 512; ++i) updateColour(i);
}

void PCEVideo::writeVCE(int address, uint8_t value) {
    switch (address & 7) {
        case 0: {
            static constexpr int64_t clocks[4] = {4, 3, 2, 2};
            dotClock = clocks[value & 3];
            extraLine = value & 4;
            // The second controller has to run at the same dot rate and frame length, as
            // flushWindow() lines up the two units' dots by counting them from the line start. A
            // new dot clock takes effect when a line begins.
            if (secondary) {
                secondary->dotClock = dotClock;
                secondary->extraLine = extraLine;
            }
            bool grey = value & 0x80;
            if (grey != grayscale) {
                // Dots the beam has already passed are drawn in the old colours before the table
                // changes. The order matters, because the indices are looked up in `colours` at
                // the moment they are flushed.
                flushWindow();
                grayscale = grey;
                recomputeColours();
            }
            break;
        }
        case 2: cramAddress = (cramAddress & 0x100) | value; break;
        case 3: cramAddress = (cramAddress & 0xFF) | int64_t(value & 1) << 8; break;
        case 4:
            flushWindow();
            cram[size_t(cramAddress)] = uint16_t((cram[size_t(cramAddress)] & 0x100) | value);
            updateColour(int(cramAddress));
            break;
        case 5:
            flushWindow();
            cram[size_t(cramAddress)] = uint16_t((cram[size_t(cramAddress)] & 0xFF) | (value & 1) << 8);
            updateColour(int(cramAddress));
            if (watchCRAM) cramWatch(cramAddress);
            // The address moves after the high byte alone and wraps from 511 to 0, so a run of low
            // and high pairs fills the table in order.
            cramAddress = (cramAddress + 1) & 0x1FF;
            break;
        default: break;
    }
}

uint8_t PCEVideo::readVCE(int address) {
    switch (address & 7) {
        case 4: return uint8_t(cram[size_t(cramAddress)]);
        case 5: {
            // An entry has nine bits, so just bit 0 of the high byte means anything; the other
            // seven read as ones.
            uint8_t v = uint8_t(0xFE | (cram[size_t(cramAddress)] >> 8));
            cramAddress = (cramAddress + 1) & 0x1FF;
            return v;
        }
        default: return 0xFF;
    }
}

// ---------------------------------------------------------------------------------
// Diagnostics

void PCEVideo::timingReport() const {
    int white = 0;
    for (uint16_t c : cram) white += c == 0x1FF;
    diagnosticLine(diagnosticFormat(
        "PCE line 100: dot clock %lld, hsw %lld hds %lld hdw %lld hde %lld, VSW %lld VDS %lld VDW %lld VCR %lld, "
        "latched %lld %lld %lld %lld, raster IRQs %lld, cram[0] %x cram[100] %x cram[1] %x, white entries %d, "
        "BG %s SP %s\n",
        (long long)dotClock, (long long)hsw, (long long)hds, (long long)hdw, (long long)hde, (long long)vsw,
        (long long)vds, (long long)vdw, (long long)vcr, (long long)latchedVSW, (long long)latchedVDS,
        (long long)latchedVDW, (long long)latchedVCR, (long long)traceRasterIRQs, cram[0], cram[0x100], cram[1], white,
        backgroundEnable ? "on" : "off", spriteEnable ? "on" : "off"));
}

void PCEVideo::traceLine(const std::string& message) const {
    // `traceVDC` is used without a test, so callers must check that it is set. Both ends of the
    // frame range are included.
    if (traceFrame < traceVDC->first || traceFrame > traceVDC->second) return;
    static constexpr const char* names[4] = {"sync", "displayStart", "display", "displayEnd"};
    diagnosticLine(diagnosticFormat("f%lld line %lld (%s +%lld) clk %lld: %s\n", (long long)traceFrame,
                                    (long long)line, names[int(vstate) & 3], (long long)voffset,
                                    (long long)(clockNow() - lineStart), message.c_str()));
}

void PCEVideo::cramWatch(int64_t index) const {
    // As with traceLine(), the caller makes sure that `watchCRAM` is set.
    if (index < watchCRAM->first || index > watchCRAM->second) return;
    const std::string where = machine ? machine->cpuLocation() : std::string("pc 00:0000");
    diagnosticLine(diagnosticFormat("CRAM %03llx = %03x at clock %lld %s\n", (long long)index, cram[size_t(index)],
                                    (long long)clockNow(), where.c_str()));
}

// ---------------------------------------------------------------------------------
// Timing

void PCEVideo::lineBegin() {
    // Copies the horizontal registers so that later writes wait for the next line. They count in
    // units of eight dots: a width of 31 gives 31 * 8 + 8 = 256. A start below 2 counts as 2, so
    // the window begins at dot 24 at the earliest.
    lineClock = dotClock;
    lineHDS = std::max<int64_t>(hds, 2) * 8 + 8;
    lineHDW = hdw * 8 + 8;
    lineHDE = hde * 8 + 8;
    lineHSW = hsw * 8 + 8;
    linePhase = 0;
    rowLatched = false;
    windowWritten = 0;
    windowActive = false;
    latchedCharacterMode = characterMode;
    if (traceTiming && line == 100) timingReport();
}

void PCEVideo::frameStart() {
    ++traceFrame;
    vstate = VState::sync;
    voffset = 0;
    latchedVSW = vsw + 1;
    latchedVDS = vds + 2;
    latchedVDW = vdw + 1;
    latchedVCR = vcr;
    // A display that would run past the frame is shortened so that vertical blank is still
    // reached. With vsw 2, vds 15 and vdw 511 the height becomes 241, and 3 + 17 + 241 ends at 261
    // lines. Large start values can make it negative, which the >= test in advanceVertical() copes
    // with.
    if (latchedVSW + latchedVDS + latchedVDW >= 262) latchedVDW = 258 - vds - vsw;
    // Decided for the whole frame: if both layers are off here, the display lines show the border
    // colour even when a layer is switched on later in the frame.
    latchedBurst = !backgroundEnable && !spriteEnable;
}

void PCEVideo::runEvents(int64_t target) {
    // Handles each event due at or before `target` in turn and leaves the time of the next one in
    // `nextEvent`. With 24 dots before a 256-dot window, four clocks a dot and the default latch,
    // the events fall at 24, 96, 1100 and 1120 clocks into the line, then at its end.
    for (;;) {
        const int64_t start = lineClock * lineHDS;
        int64_t offset;
        int kind;
        if (!rowLatched) {
            kind = 4;
            // The latch must not come after the window start, because composing the line there
            // uses the latched row.
            offset = std::min(start, rowLatchClock());
        } else {
            kind = int(linePhase);
            switch (linePhase) {
                case 0: offset = start; break;
                case 1: offset = std::max(start, lineClock * (lineHDS + lineHDW - 5)); break;
                case 2: offset = lineClock * (lineHDS + lineHDW); break;
                default: offset = lineClocks; break;
            }
        }
        const int64_t time = lineStart + offset;
        if (time > target) {
            nextEvent = time;
            return;
        }
        // The second controller and the transfers are brought to the event's time first, so the
        // line is composed from VRAM as it stands then and the mixing finds the second unit's dots
        // ready.
        if (secondary) secondary->run(time);
        catchUpDMA(time);
        switch (kind) {
            case 4:
                rowLatched = true;
                if (vstate == VState::display) {
                    // The first display line takes its row from the scroll register. Later lines
                    // go on from the counter, which a write to the register can move.
                    if (voffset == 0) backgroundVCounter = backgroundVScroll;
                    latchedRow = backgroundVCounter;
                }
                break;
            case 0:
                linePhase = 1;
                if (vstate == VState::display) {
                    windowActive = true;
                    windowWritten = 0;
                    // Slots are chosen before the line is composed, as renderLine() draws from
                    // them. The whole line is made here, so VRAM, scroll or sprite changes made
                    // while it is displayed show from the next line on.
                    buildSpriteSlots(voffset);
                    if (latchedBurst) {
                        std::fill_n(windowIndices.begin(), std::min<int64_t>(lineHDW, 1024), uint16_t(0x100));
                    } else {
                        renderLine(latchedRow, voffset);
                    }
                }
                break;
            case 1: raiseCoincidence(); break;
            case 2:
                linePhase = 3;
                if (windowActive) flushWindow(std::min<int64_t>(lineHDW, 1024));
                break;
            default:
                // The row is finished while `line`, `lineStart` and the vertical state still
                // describe the line that ends; advancing any of them first would put the border on
                // the wrong row.
                finishRow();
                lineStart += lineClocks;
                ++line;
                advanceVertical();
                // Lines count from 0, so a frame has 262 lines, or 263 with the extra line.
                if (line > (extraLine ? 262 : 261)) {
                    line = 0;
                    frameStart();
                    if (lastShownLines > 0) shownLines = lastShownLines;
                }
                lineBegin();
                break;
        }
    }
}

void PCEVideo::raiseCoincidence() {
    linePhase = 2;
    // Compares before counting. The counter is set to 64 for the line just above the display, so a
    // compare value of 64 + n matches near the end of the line before display line n, in time for
    // a program to change the scroll for it.
    if (rasterCounter == rasterCompare) {
        if (traceVDC)
            traceLine(diagnosticFormat("raster compare matches (counter %lld, RCR %lld, enabled %s)",
                                       (long long)rasterCounter, (long long)rasterCompare,
                                       coincidenceEnable ? "true" : "false"));
        if (coincidenceEnable) {
            coincidencePending = true;
            irqLine = true;
            ++traceRasterIRQs;
        }
    }
    rasterCounter = (rasterCounter + 1) & 0x3FF;
}

void PCEVideo::advanceVertical() {
    // The state advances once a line, and each state ends when its line count reaches the latched
    // length. If the end period runs out before the frame does, sync starts again within the same
    // frame with the same latched lengths.
    const int64_t old = voffset++;
    switch (vstate) {
        case VState::sync:
            if (voffset >= latchedVSW) {
                vstate = VState::displayStart;
                voffset = 0;
            }
            break;
        case VState::displayStart:
            // True at the step into the last line before the display, which is where
            // raiseCoincidence() has to find 64.
            if (old == latchedVDS - 2) rasterCounter = 64;
            if (voffset >= latchedVDS) {
                vstate = VState::display;
                voffset = 0;
                shownFirstLine = line;
                shownLines = 0;
            }
            break;
        case VState::display:
            if (voffset >= latchedVDW) raiseVBlank();
            else backgroundVCounter = (backgroundVCounter + 1) & 0x1FF;
            break;
        case VState::displayEnd:
            if (voffset >= latchedVCR) {
                vstate = VState::sync;
                voffset = 0;
            }
            break;
    }
}

void PCEVideo::raiseVBlank() {
    vstate = VState::displayEnd;
    voffset = 0;
    // The access modes written during the picture take effect here, so no picture is drawn with a
    // mixture of two modes.
    latchedBackgroundVRAMMode = backgroundVRAMMode;
    latchedSpriteVRAMMode = spriteVRAMMode;
    if (traceVDC) traceLine(diagnosticFormat("vertical blank (enabled %s)", vblankEnable ? "true" : "false"));
    if (vblankEnable) {
        vblankPending = true;
        irqLine = true;
    }
    // A requested sprite table transfer runs once. With repeat set, one starts at every vertical
    // blank from the source address then in force.
    if (satbPending || satbRepeat) {
        satbDMAActive = true;
        satbPending = false;
        satbOffset = 0;
    }
    // Set whether or not the interrupt is enabled, as the picture is complete either way.
    pictureDone = true;
}

void PCEVideo::transferDMA(int64_t target) {
    const int64_t perWord = dmaWordClocks();
    if (target - dmaClock <= 0) return;
    // Time that does not fill a whole word is carried over. If a word took 8 clocks, 20 clocks
    // would move two words and keep 4 for the next call.
    dmaAccumulated += target - dmaClock;
    int64_t n = dmaAccumulated / perWord;
    dmaClock = target;
    dmaAccumulated %= perWord;
    while (n-- > 0) {
        // A VRAM copy goes first; a sprite table transfer waits until it is done and then uses
        // what is left of the same time.
        if (vramDMAActive) {
            uint16_t v = vramRead(dmaSource);
            if (!(dmaTarget & 0x8000)) vram[size_t(dmaTarget)] = v;
            dmaSource = (dmaSource + (dmaSourceIncrementDown ? -1 : 1)) & 0xFFFF;
            dmaTarget = (dmaTarget + (dmaTargetIncrementDown ? -1 : 1)) & 0xFFFF;
            // Tested before the count goes down, so a length of n moves n + 1 words and a length
            // of 0 moves one. The register is left at 0xFFFF afterwards.
            if (dmaLength == 0) {
                vramDMAActive = false;
                if (transferVRAMEnable) {
                    transferVRAMPending = true;
                    irqLine = true;
                }
            }
            dmaLength = (dmaLength - 1) & 0xFFFF;
        } else if (satbDMAActive) {
            satb[size_t(satbOffset)] = vramRead((satbSource + satbOffset) & 0xFFFF);
            // 256 words are the 64 sprite entries of four words each.
            if (++satbOffset >= 256) {
                satbDMAActive = false;
                if (transferSATBEnable) {
                    transferSATBPending = true;
                    irqLine = true;
                }
            }
        } else {
            // With nothing to move the words of time are given up, so idle time is not saved for a
            // later transfer.
            break;
        }
    }
}

// ---------------------------------------------------------------------------------
// Line rendering

void PCEVideo::buildSpriteSlots(int64_t displayLine) {
    // Cleared before the enable test, so switching sprites off does not leave the previous line's
    // slots to be drawn.
    slotCount = 0;
    if (!spriteEnable) return;
    const int64_t y = displayLine + 64;
    for (int entry = 0; entry < 64; ++entry) {
        const uint16_t* e = &satb[size_t(entry) * 4];
        static constexpr int64_t heights[4] = {16, 32, 64, 64};
        const int64_t h = heights[(e[3] >> 12) & 3];
        const int64_t top = e[0] & 0x3FF;
        if (y < top || y > top + h - 1) continue;
        const bool wide = e[3] & 0x100;
        int64_t p = (e[2] >> 1) & 0x3FF;
        // Larger sprites are built from aligned groups of 16x16 cells, so the low pattern bits are
        // dropped: pattern 7 as a 32x64 sprite starts at cell 0.
        if (wide) p &= ~int64_t(1);
        if (h == 32) p &= ~int64_t(2);
        if (h == 64) p &= ~int64_t(6);
        Slot s;
        s.x = e[1] & 0x3FF;
        s.y = top;
        s.height = h - 1;
        s.width = 15;
        s.palette = e[3] & 15;
        s.priority = e[3] & 0x80;
        s.hflip = e[3] & 0x800;
        s.vflip = e[3] & 0x8000;
        s.characterMode = e[2] & 1;
        s.first = entry == 0;
        const int64_t f = s.hflip ? 1 : 0;
        const int parts = wide ? 2 : 1;
        for (int part = 0; part < parts; ++part) {
            Slot t = s;
            t.x = s.x + 16 * part;
            // Bit 0 of the cell number tells left from right half, and a horizontal flip swaps
            // them: pattern 4 flipped shows cell 5 on the left and 4 on the right. Narrow sprites
            // keep their number, and their dots are mirrored in renderLine().
            t.pattern = wide ? (p ^ f ^ part) : p;
            slots[size_t(slotCount++)] = t;
            // A line has 16 slots of 16 dots and a wide sprite takes two, so it can lose its right
            // half here. Entries are searched in table order, which leaves out the later ones.
            if (slotCount == 16) {
                if (overflowEnable) {
                    overflowPending = true;
                    irqLine = true;
                }
                return;
            }
        }
    }
}

void PCEVideo::renderLine(int64_t row, int64_t spriteLine) {
    const int64_t n = std::min<int64_t>(lineHDW, 1024);
    if (!backgroundEnable) {
        // Transparent everywhere, so sprites without priority also show when the background is
        // off.
        std::fill_n(bgColour.begin(), n, 0);
        std::fill_n(windowIndices.begin(), n, 0);
    } else {
        const int64_t mapRow = ((row >> 3) & (backgroundHeight - 1)) * backgroundWidth;
        const int64_t charRow = row & 7;
        int64_t i = 0;
        while (i < n) {
            const int64_t x = backgroundHScroll + i;
            const uint16_t entry = vram[size_t((((x >> 3) & (backgroundWidth - 1)) + mapRow) & 0x7FFF)];
            const int64_t character = entry & 0xFFF;
            const uint8_t palette = uint8_t(entry >> 12);
            uint16_t w0 = 0, w1 = 0;
            // A character takes 16 words, so number 0x800 would start at word 32768, past the end
            // of VRAM. Such characters come out as colour 0.
            if (character < 0x800) {
                const int64_t address = charRow + character * 16;
                // In this mode a character has two bit planes instead of four, and the character
                // mode picks which pair. They are used as the two low colour bits, so colours run
                // from 0 to 3.
                if (latchedBackgroundVRAMMode == 3) {
                    w0 = vram[size_t(address + (latchedCharacterMode ? 8 : 0))];
                } else {
                    w0 = vram[size_t(address)];
                    w1 = vram[size_t(address + 8)];
                }
            }
            // The character row's eight colours, one per byte, leftmost first.
            const uint64_t pixels = spreadBits[w0 & 0xFF] | spreadBits[w0 >> 8] << 1 | spreadBits[w1 & 0xFF] << 2 |
                                    spreadBits[w1 >> 8] << 3;
            const uint16_t paletteBits = uint16_t(palette << 4);
            // The first character may start part way in: a scroll of 3 gives five of its dots,
            // after which whole characters follow until the window is full.
            for (int64_t c = x & 7; c < 8 && i < n; ++c, ++i) {
                const uint8_t colour = uint8_t(pixels >> (8 * c));
                bgColour[size_t(i)] = colour;
                // Colour 0 becomes index 0 whatever the palette, so transparent dots share one
                // backdrop colour.
                windowIndices[size_t(i)] = colour ? uint16_t(paletteBits | colour) : 0;
            }
        }
    }
    if (slotCount > 0) {
        // Palette and priority are not cleared, as they are read just where `spColour` is not 0.
        std::fill_n(spColour.begin(), n, 0);
        std::fill_n(spFirst.begin(), n, 0);
    }
    for (int64_t s = 0; s < slotCount; ++s) {
        const Slot& slot = slots[size_t(s)];
        int64_t r = spriteLine + 64 - slot.y;
        if (slot.vflip) r ^= slot.height;
        const int64_t cell = slot.pattern + (r >> 4) * 2;
        // A cell is 64 words and cells lie in pairs, so each 16 lines down adds 2. Cell 0x200
        // would begin at word 32768, beyond VRAM, so it is left out.
        if (cell >= 0x200) continue;
        const int64_t address = (r & 15) + cell * 64;
        uint16_t p0, p1, p2 = 0, p3 = 0;
        // Two planes here instead of four, with the character mode choosing the lower or upper
        // pair; the other two stay zero, which limits the colours to 0 to 3.
        if (latchedSpriteVRAMMode == 1) {
            const int64_t base = address + (slot.characterMode ? 32 : 0);
            p0 = vram[size_t(base)];
            p1 = vram[size_t(base + 16)];
        } else {
            p0 = vram[size_t(address)];
            p1 = vram[size_t(address + 16)];
            p2 = vram[size_t(address + 32)];
            p3 = vram[size_t(address + 48)];
        }
        if ((p0 | p1 | p2 | p3) == 0) continue;
        for (int k = 0; k < 16; ++k) {
            // A sprite x of 32 is the window's first dot, so smaller values slide a sprite in from
            // the left edge.
            const int64_t dot = slot.x - 32 + k;
            if (dot < 0 || dot >= n) continue;
            const int bit = slot.hflip ? k : 15 - k;
            const int colour =
                ((p0 >> bit) & 1) | ((p1 >> bit) & 1) << 1 | ((p2 >> bit) & 1) << 2 | ((p3 >> bit) & 1) << 3;
            if (!colour) continue;
            const size_t d = size_t(dot);
            // The first slot with a visible colour owns the dot, so earlier table entries lie in
            // front. Its priority counts too: a sprite behind the background still hides later
            // ones that would be in front of it.
            if (spColour[d] == 0) {
                spColour[d] = uint8_t(colour);
                spPalette[d] = uint8_t(slot.palette);
                spPriority[d] = slot.priority;
                spFirst[d] = slot.first;
            } else if (spFirst[d] && collisionEnable) {
                collisionPending = true;
                irqLine = true;
            }
        }
    }
    // The background indices are in place; sprite dots in front of it replace them.
    if (slotCount == 0) return;
    for (int64_t i = 0; i < n; ++i) {
        const size_t d = size_t(i);
        // Bit 8 marks a sprite index, which the priority controller also tests: palette 2 with
        // colour 5 gives 0x125. A sprite without priority shows where the background is
        // transparent.
        if (spColour[d] && (spPriority[d] || !bgColour[d]))
            windowIndices[d] = uint16_t(0x100 | spPalette[d] << 4 | spColour[d]);
    }
}

void PCEVideo::flushWindow(int64_t upTo) {
    // Dots before `windowWritten` are on the screen already. Skipping them keeps their old colours
    // and, with two controllers, keeps them from being mixed a second time, since mixing
    // overwrites the indices in place.
    if (!drawsPicture || !windowActive || windowWritten >= upTo) return;
    if (vpc && secondary) {
        const PCEVideo& two = *secondary;
        const int64_t count = two.windowActive ? std::min<int64_t>(two.lineHDW, 1024) : 0;
        for (int64_t i = windowWritten; i < upTo; ++i) {
            // The two windows may begin at different dots. If the first starts at 24 and the
            // second at 32, dot 10 of the first lies over dot 2 of the second; outside the second
            // window its dot counts as 0.
            const int64_t j = i + lineHDS - two.lineHDS;
            const uint16_t b = (j >= 0 && j < count) ? two.windowIndices[size_t(j)] : 0;
            windowIndices[size_t(i)] = vpc->mix(i, windowIndices[size_t(i)], b);
        }
    }
    uint32_t* row = &screen[size_t(line) * screenWidth];
    rowDrawn(line);
    // A window at the earliest start, dot 24, lands on pixel 16. Starting at dot 32 with four
    // clocks a dot moves it to pixel 48.
    const int64_t x0 = 16 + (lineHDS - 24) * lineClock;
    // The fast path does no clipping, so the whole stretch has to lie inside the row; anything
    // else goes through windowClipped().
    if (lineClock == 4 && x0 >= 0 && x0 + 4 * upTo <= screenWidth) {
        windowAtFourChecked(row + x0 + 4 * windowWritten, windowIndices.data(), windowWritten, upTo, colours.data());
        windowWritten = upTo;
        return;
    }
    windowClipped(row, windowIndices.data(), windowWritten, upTo, x0, lineClock, screenWidth, colours.data());
    windowWritten = upTo;
}

void PCEVideo::flushWindow() {
    if (!windowActive || linePhase < 1) return;
    // Finds the dot the beam has reached: 500 clocks into the line at four a dot is dot 125, so
    // with the window at 24 the first 101 dots are drawn. Before the window the result is negative
    // and becomes 0.
    int64_t p = (clockNow() - lineStart) / lineClock - lineHDS;
    p = std::min(p, lineHDW);
    p = std::clamp<int64_t>(p, 0, 1024);
    flushWindow(p);
}

void PCEVideo::finishRow() {
    if (!drawsPicture) return;
    // Updated at each display line's end, so both hold the number of lines shown so far; `voffset`
    // has not moved on yet.
    if (vstate == VState::display) shownLines = lastShownLines = voffset + 1;
    uint32_t* row = &screen[size_t(line) * screenWidth];
    rowDrawn(line);
    // The border is painted once, at the end of the line, so a change to entry 0x100 during the
    // line colours its whole border.
    const uint32_t border = colours[0x100];
    if (vstate == VState::display && windowActive) {
        const int64_t x0 = 16 + (lineHDS - 24) * lineClock;
        // Clamping both edges keeps the fills inside the row when the window starts or ends off
        // the screen. The dots between them were drawn by flushWindow().
        const int64_t left = std::clamp<int64_t>(x0, 0, screenWidth);
        const int64_t right = std::clamp<int64_t>(x0 + lineHDW * lineClock, 0, screenWidth);
        std::fill(row, row + left, border);
        std::fill(row + right, row + screenWidth, border);
    } else {
        std::fill(row, row + screenWidth, border);
    }
}

// ---------------------------------------------------------------------------------
// State

void PCEVideo::save(StateWriter& w, bool memories) const {
    // load() reads the fields in exactly this order, so a change here needs the same change there.
    // The converted colours are left out because they follow from `cram` and `grayscale`.
    if (memories) w.raw(vram.data(), vram.size() * 2);
    w.raw(satb.data(), satb.size() * 2);
    w.raw(cram.data(), cram.size() * 2);
    w.integer(dotClock);
    w.boolean(extraLine); w.boolean(grayscale);
    for (int64_t v : {cramAddress, registerIndex, vramReadAddress, vramWriteAddress, addressIncrement}) w.integer(v);
    w.u16(dataRead); w.u16(dataWrite);
    for (bool b : {collisionEnable, overflowEnable, coincidenceEnable, vblankEnable, transferVRAMEnable,
                   transferSATBEnable, collisionPending, overflowPending, coincidencePending, vblankPending,
                   transferVRAMPending, transferSATBPending, irqLine, spriteEnable, backgroundEnable})
        w.boolean(b);
    w.integer(externalSync); w.integer(displayOutput); w.boolean(dramRefresh);
    for (int64_t v : {rasterCompare, backgroundHScroll, backgroundVScroll, backgroundVCounter, backgroundVRAMMode,
                      spriteVRAMMode, latchedBackgroundVRAMMode, latchedSpriteVRAMMode, backgroundWidth,
                      backgroundHeight})
        w.integer(v);
    w.boolean(characterMode); w.boolean(latchedCharacterMode);
    for (int64_t v : {hsw, hds, hdw, hde, vsw, vds, vdw, vcr}) w.integer(v);
    w.boolean(dmaSourceIncrementDown); w.boolean(dmaTargetIncrementDown); w.boolean(satbRepeat);
    for (int64_t v : {dmaSource, dmaTarget, dmaLength, satbSource}) w.integer(v);
    w.boolean(vramDMAActive); w.boolean(satbDMAActive); w.boolean(satbPending);
    // Times are stored relative to the machine's clock: a line begun 500 clocks ago is written as
    // -500.
    const int64_t now = clockNow();
    w.integer(satbOffset); w.integer(dmaClock - now); w.integer(dmaAccumulated); w.integer(line);
    w.integer(lineStart - now);
    for (int64_t v : {linePhase, int64_t(vstate), voffset, latchedVSW, latchedVDS, latchedVDW, latchedVCR}) w.integer(v);
    w.boolean(latchedBurst); w.integer(rasterCounter);
    for (int64_t v : {lineClock, lineHDS, lineHDW, lineHDE, lineHSW}) w.integer(v);
    w.raw(windowIndices.data(), windowIndices.size() * 2);
    w.integer(windowWritten); w.boolean(windowActive);
    w.integer(slotCount);
    for (const Slot& s : slots) {
        for (int64_t v : {s.x, s.y, s.height, s.width, s.pattern, s.palette}) w.integer(v);
        for (bool b : {s.priority, s.hflip, s.vflip, s.characterMode, s.first}) w.boolean(b);
    }
    w.integer(shownFirstLine); w.integer(shownLines); w.integer(lastShownLines);
    if (memories) w.raw(screen.data(), screen.size() * 4);
}

void PCEVideo::load(StateReader& r, StateMemories& memories) {
    // VRAM, like the screen further down, is just noted here and keeps its old contents until
    // take() is called. The other fields are overwritten straight away, even if the record is
    // refused in the end.
    memories.read(r, vram.data(), vram.size() * 2);
    r.raw(satb.data(), int64_t(satb.size() * 2));
    r.raw(cram.data(), int64_t(cram.size() * 2));
    for (auto& c : cram) c &= 0x1FF;
    dotClock = r.integer();
    extraLine = r.boolean(); grayscale = r.boolean();
    cramAddress = r.integer() & 0x1FF;
    registerIndex = r.integer() & 31;
    vramReadAddress = r.integer() & 0xFFFF;
    vramWriteAddress = r.integer() & 0xFFFF;
    addressIncrement = r.integer();
    dataRead = r.u16(); dataWrite = r.u16();
    for (bool* b : {&collisionEnable, &overflowEnable, &coincidenceEnable, &vblankEnable, &transferVRAMEnable,
                    &transferSATBEnable, &collisionPending, &overflowPending, &coincidencePending, &vblankPending,
                    &transferVRAMPending, &transferSATBPending, &irqLine, &spriteEnable, &backgroundEnable})
        *b = r.boolean();
    externalSync = r.integer() & 3; displayOutput = r.integer() & 3; dramRefresh = r.boolean();
    rasterCompare = r.integer() & 0x3FF;
    backgroundHScroll = r.integer() & 0x3FF;
    backgroundVScroll = r.integer() & 0x1FF;
    backgroundVCounter = r.integer() & 0x1FF;
    backgroundVRAMMode = r.integer() & 3;
    spriteVRAMMode = r.integer() & 3;
    latchedBackgroundVRAMMode = r.integer() & 3;
    latchedSpriteVRAMMode = r.integer() & 3;
    backgroundWidth = r.integer();
    backgroundHeight = r.integer();
    characterMode = r.boolean(); latchedCharacterMode = r.boolean();
    hsw = r.integer() & 0x1F; hds = r.integer() & 0x7F; hdw = r.integer() & 0x7F; hde = r.integer() & 0x7F;
    vsw = r.integer() & 0x1F; vds = r.integer() & 0xFF; vdw = r.integer() & 0x1FF; vcr = r.integer() & 0xFF;
    dmaSourceIncrementDown = r.boolean(); dmaTargetIncrementDown = r.boolean(); satbRepeat = r.boolean();
    dmaSource = r.integer() & 0xFFFF; dmaTarget = r.integer() & 0xFFFF;
    dmaLength = r.integer() & 0xFFFF; satbSource = r.integer() & 0xFFFF;
    vramDMAActive = r.boolean(); satbDMAActive = r.boolean(); satbPending = r.boolean();
    // The stored offsets are added to this, so the machine's clock must already hold its restored
    // value when this unit is loaded.
    const int64_t now = clockNow();
    satbOffset = r.integer() & 255;
    const int64_t dmaOffset = r.integer();
    dmaAccumulated = r.integer();
    line = r.integer();
    const int64_t lineOffset = r.integer();
    linePhase = r.integer();
    const int64_t stateValue = r.integer();
    vstate = stateValue >= 0 && stateValue <= 3 ? VState(stateValue) : VState::displayEnd;
    voffset = r.integer();
    latchedVSW = r.integer(); latchedVDS = r.integer(); latchedVDW = r.integer(); latchedVCR = r.integer();
    latchedBurst = r.boolean(); rasterCounter = r.integer() & 0x3FF;
    lineClock = r.integer(); lineHDS = r.integer(); lineHDW = r.integer(); lineHDE = r.integer(); lineHSW = r.integer();
    r.raw(windowIndices.data(), int64_t(windowIndices.size() * 2));
    windowWritten = r.integer(); windowActive = r.boolean();
    slotCount = r.integer();
    for (Slot& s : slots) {
        for (int64_t* v : {&s.x, &s.y, &s.height, &s.width, &s.pattern, &s.palette}) *v = r.integer();
        for (bool* b : {&s.priority, &s.hflip, &s.vflip, &s.characterMode, &s.first}) *b = r.boolean();
        s.x &= 0x3FF; s.y &= 0x3FF; s.height &= 63; s.pattern &= 0x3FF; s.palette &= 15;
    }
    shownFirstLine = r.integer(); shownLines = r.integer(); lastShownLines = r.integer();
    memories.read(r, screen.data(), screen.size() * 4);
    // The restored picture may have pixels in any row, so the next power() has to blacken the
    // whole screen.
    dirtyFrom = 0, dirtyTo = screenHeight;
    dmaClock = dmaOffset + now;
    lineStart = lineOffset + now;
    nextEvent = noEvent;

    // Beyond the ranges every stored state meets, the fields the renderer uses as map
    // masks, buffer bounds or clock spans are refused outside what the unit itself can
    // reach, so a crafted state can neither index outside the memories nor hold the
    // scheduler in one line for ages.
    auto in = [](int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; };
    // The dot clocks are divisors and must not be 0, and the line sizes follow from what
    // lineBegin() can produce: 127 * 8 + 8 = 1024 dots at most. The latched heights may be
    // negative, since frameStart() can make them so.
    bool valid = (dotClock >= 2 && dotClock <= 4) && (lineClock >= 2 && lineClock <= 4) && in(line, 0, 262) &&
                 in(linePhase, 0, 3) && in(slotCount, 0, 16) && in(windowWritten, 0, 1024) &&
                 (addressIncrement == 1 || addressIncrement == 32 || addressIncrement == 64 ||
                  addressIncrement == 128) &&
                 (backgroundWidth == 32 || backgroundWidth == 64 || backgroundWidth == 128) &&
                 (backgroundHeight == 32 || backgroundHeight == 64) &&
                 in(dmaAccumulated, 0, 64) && in(lineHDS, 24, 1024 + 24) && in(lineHDW, 8, 1024 + 8) &&
                 // The scheduler stands within its line's last event of the clock (a display
                 // starting and ending late in the line holds the line open past its length),
                 // the DMA engine within two lines.
                 in(lineOffset, -std::max<int64_t>(2 * lineClocks, lineClock * (lineHDS + lineHDW)), lineClocks) &&
                 in(dmaOffset, -2 * lineClocks, 0) &&
                 in(voffset, 0, 600) && in(latchedVSW, -600, 600) && in(latchedVDS, -600, 600) &&
                 in(latchedVDW, -600, 600) && in(latchedVCR, -600, 600);
    if (!valid) r.fail();
    // Done for a refused state as well, so the converted colours still match whatever the table
    // now holds.
    recomputeColours();
}

}  // namespace vantile::pce
