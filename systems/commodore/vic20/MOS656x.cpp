/*
 * Draws the picture of a VIC video chip, four pixels per cycle, and mixes its four voices into a
 * stream of level changes, for a PAL and an NTSC model. drawCycle takes its pixels from a cache of
 * eight dots, which buildDots refills when their key changes, while endOfLine moves the row
 * counters and opens or closes the display area. stepVoices sums the voices and hands the result
 * to sendLevel, which passes on only the difference from the last level. save and load share one
 * field order, so a change to one needs the same change in the other.
 */
#include "systems/commodore/vic20/MOS656x.hpp"

#include <algorithm>
#include <cmath>

namespace vantile::vic20 {

namespace {

constexpr std::array<uint32_t, 16> palPalette = {0x000000, 0xFFFFFF, 0x8B3518, 0x78D1FF, 0xAA43A9, 0x63D17D,
                                                 0x4F2EA9, 0xD1E75B, 0xAB7616, 0xE2B5B1, 0xD5A1C2, 0xBDF8DE,
                                                 0xD3AAFB, 0xC0EFA1, 0xA2A3D9, 0xFEF5BE};
constexpr std::array<uint32_t, 16> ntscPalette = {0x000000, 0xFFFFFF, 0x6B381B, 0x95C8E5, 0x8A5062, 0x76B09E,
                                                  0x372E6B, 0xD1DA9D, 0x916E3E, 0xE4AE98, 0xD59A9C, 0xB3EEEC,
                                                  0xD3A8D5, 0xBDE8BB, 0x8096CE, 0xFFF2BA};
// Powers of two that all divide 32, so a single counter, soundPhase, serves the four voices and
// each one's prescaler is a bit mask of it.
constexpr std::array<int32_t, 4> dividers = {16, 8, 4, 32};

bool pal(MOS656x::Model m) { return m == MOS656x::Model::pal6561; }

}  // namespace

// Members are initialised in the order the class declares them, so the timing fields and the
// visible size must be declared before pixels and audio, which read them. A PAL frame is 71 * 312
// = 22152 cycles, about 50 frames a second at this clock.
MOS656x::MOS656x(Model m)
    : model(m),
      cyclesPerLine(pal(m) ? 71 : 65),
      linesPerFrame(pal(m) ? 312 : 261),
      clock(pal(m) ? 1108404.5 : 1022727.2142857143),
      visibleWidth(pal(m) ? 224 : 200),
      visibleHeight(pal(m) ? 284 : 234),
      firstVisiblePixel(pal(m) ? 32 : 12),
      pixels(static_cast<size_t>(visibleWidth) * visibleHeight, 0xFF000000),
      // Room for two frames: a frame ends within one instruction of its last line, and
      // the whole buffer is cleared behind every read.
      audio(clock, 48000, static_cast<int64_t>(cyclesPerLine) * linesPerFrame * 2, 4.0, 0.94) {
    const auto& table = pal(m) ? palPalette : ntscPalette;
    for (size_t i = 0; i < 16; ++i) palette[i] = 0xFF000000 | table[i];
}

void MOS656x::reset() {
    registers.fill(0);
    verticalDisplay = fetching = false;
    line = cycle = column = halfCycle = shiftPixels = rowsDone = charLine = rowStart = 0;
    voiceCounter.fill(0);
    soundPhase = 0;
    voiceShift.fill(0);
    // All zeros would lock up the noise register: its feedback, an exclusive or of two bits, would
    // shift in zeros for ever.
    noiseLFSR = 0x7FFFF8;
    noiseOut = false;
    dotsKey = 0xFFFFFFFF;
    findRow();
}

void MOS656x::drawCycle() {
    const int64_t x0 = cycle * 4 - firstVisiblePixel;
    int sp = static_cast<int>(shiftPixels);
    // Outside the visible width nothing is drawn, but the dots still run out; otherwise a
    // character begun left of the edge would appear shifted.
    if (x0 <= -4 || x0 >= visibleWidth) {
        shiftPixels = sp > 4 ? sp - 4 : 0;
        return;
    }
    uint32_t* out = rowPixels + x0;
    const uint8_t r15 = registers[15];
    const uint32_t border = palette[r15 & 7];
    uint32_t dots[4] = {border, border, border, border};
    if (sp != 0) {
        // The character's eight dots are worked out once and kept while the colour
        // registers stay as they were.
        const uint32_t key = dotsKeyNow();
        if (key != dotsKey) buildDots(key);
        // The first dot not yet shown. With 8 left it is dot 0, with 4 left dot 4; with 1 left
        // only dot 7 is taken and the other three pixels stay border.
        const int k0 = 8 - sp;
        if (sp >= 4 && x0 >= 0 && x0 + 4 <= visibleWidth) {
            out[0] = charDots[k0];
            out[1] = charDots[k0 + 1];
            out[2] = charDots[k0 + 2];
            out[3] = charDots[k0 + 3];
            shiftPixels = sp - 4;
            return;
        }
        for (int i = 0; i < sp && i < 4; ++i) dots[i] = charDots[k0 + i];
        shiftPixels = sp > 4 ? sp - 4 : 0;
    }
    if (x0 >= 0 && x0 + 4 <= visibleWidth) {
        out[0] = dots[0];
        out[1] = dots[1];
        out[2] = dots[2];
        out[3] = dots[3];
    } else {
        for (int64_t i = 0; i < 4; ++i)
            if (x0 + i >= 0 && x0 + i < visibleWidth) out[i] = dots[i];
    }
}

void MOS656x::buildDots(uint32_t key) {
    dotsKey = key;
    const uint8_t r15 = registers[15];
    const uint32_t border = palette[r15 & 7];
    // Background and character swap places in inverted mode.
    const bool normal = r15 & 8;
    const uint32_t background = palette[r15 >> 4], character = palette[shiftColour & 7];
    const unsigned bits = shift;
    if (shiftColour & 8) {
        const uint32_t colours[4] = {normal ? background : character, border, normal ? character : background,
                                     palette[registers[14] >> 4]};
        // k & 6 gives both dots of a pair the same two bits. In normal mode the pattern 0x1B,
        // binary 00 01 10 11, becomes two dots each of background, border, character and the
        // colour from register 14.
        for (int k = 0; k < 8; ++k) charDots[static_cast<size_t>(k)] = colours[(bits >> (6 - (k & 6))) & 3];
    } else {
        const uint32_t colours[2] = {normal ? background : character, normal ? character : background};
        for (int k = 0; k < 8; ++k) charDots[static_cast<size_t>(k)] = colours[(bits >> (7 - k)) & 1];
    }
}

void MOS656x::endOfLine() {
    bool stillDisplaying = false;
    if (verticalDisplay) {
        column = 0;
        fetching = false;
        ++charLine;
        if (charLine >= ((registers[3] & 1) ? 16 : 8)) {
            ++rowsDone;
            charLine = 0;
            rowStart += registers[2] & 0x7F;
            if (rowsDone >= ((registers[3] >> 1) & 0x3F)) verticalDisplay = false;
        }
        stillDisplaying = verticalDisplay;
    }
    ++line;
    findRow();
    if (line >= linesPerFrame) {
        line = 0;
        findRow();
        frameDone = true;
        // A display still open at the end of the frame is closed, except when register 1 is 0:
        // then it runs on into the new frame with its row counters unchanged.
        if (stillDisplaying) {
            if (registers[1] != 0) verticalDisplay = false;
            return;
        }
    }
    if (!stillDisplaying && line == 2 * registers[1] && (registers[3] & 0x7E)) {
        verticalDisplay = true;
        column = 0;
        rowsDone = charLine = rowStart = 0;
    }
}

void MOS656x::sendLevel() {
    volumeSent = registers[14] & 15;
    // level is at most 4 and the volume at most 15, so the amplitude is at most 0.5. Two voices
    // high at volume 15 give 30 / 60 * 0.5 = 0.25.
    float amplitude = static_cast<float>(level * volumeSent) / 60.0f * 0.5f;
    if (amplitude != levelSent) {
        audio.addDelta(audioClock, amplitude - levelSent);
        levelSent = amplitude;
    }
}

void MOS656x::stepVoices(unsigned wrapped) {
    for (size_t v = 0; v < 4; ++v) {
        if (!(wrapped & (1u << v))) continue;
        uint8_t reg = registers[10 + v];
        voiceCounter[v] = 1 + (reg & 0x7F);
        if (v < 3) {
            uint8_t old = voiceShift[v];
            // A voice that is on takes in the inverse of its top bit: from 0 that is eight ones,
            // then eight zeros, a square wave of sixteen steps. One that is off takes in zeros.
            voiceShift[v] = static_cast<uint8_t>((old << 1) | (((reg & 0x80) && !(old & 0x80)) ? 1 : 0));
        } else if (reg & 0x80) {
            bool bit = ((noiseLFSR >> 22) ^ (noiseLFSR >> 17)) & 1;
            noiseOut = bit;
            noiseLFSR = ((noiseLFSR & 0x3FFFFF) << 1) | (bit ? 1u : 0u);
        }
    }
    int64_t sum = 0;
    for (size_t v = 0; v < 3; ++v)
        if (registers[10 + v] & 0x80) sum += voiceShift[v] & 1;
    if ((registers[13] & 0x80) && noiseOut) ++sum;
    level = sum;
    sendLevel();
}

void MOS656x::save(StateWriter& w) const {
    w.array(std::span<const uint8_t>(registers));
    w.u8(lastFetch);
    w.integer(line);
    w.integer(cycle);
    w.boolean(frameDone);
    w.boolean(verticalDisplay);
    w.integer(rowsDone);
    w.integer(charLine);
    w.integer(rowStart);
    w.boolean(fetching);
    w.integer(column);
    w.integer(columnsThisLine);
    w.integer(halfCycle);
    for (uint8_t b : {matrixByte, colourNibble, shift, shiftColour}) w.u8(b);
    w.integer(shiftPixels);
    w.u8(pendingShift);
    w.u8(pendingColour);
    w.array(std::span<const int32_t>(voiceCounter));
    std::array<int32_t, 4> prescale{};
    // With soundPhase at 21 the four values are 5, 5, 1 and 21; load takes the phase back from the
    // last.
    for (size_t v = 0; v < 4; ++v) prescale[v] = soundPhase & (dividers[v] - 1);
    w.array(std::span<const int32_t>(prescale));
    w.array(std::span<const uint8_t>(voiceShift));
    w.u32(noiseLFSR);
    w.boolean(noiseOut);
    w.integer(level);
    w.f32(levelSent);
    w.u8(potX);
    w.u8(potY);
}

// Everything is read into locals and checked first, so a short or invalid state leaves the chip as
// it was.
void MOS656x::load(StateReader& r) {
    auto regs = r.array<uint8_t>();
    uint8_t fetched = r.u8();
    int64_t ln = r.integer(), cy = r.integer();
    bool done = r.boolean(), vertical = r.boolean();
    int64_t rows = r.integer(), cl = r.integer(), rs = r.integer();
    bool fetchingNow = r.boolean();
    int64_t col = r.integer(), cols = r.integer(), half = r.integer();
    uint8_t mb = r.u8(), cn = r.u8(), sh = r.u8(), sc = r.u8();
    int64_t sp = r.integer();
    uint8_t ps = r.u8(), pc = r.u8();
    auto counters = r.array<int32_t>();
    auto prescale = r.array<int32_t>();
    auto shifts = r.array<uint8_t>();
    uint32_t lfsr = r.u32();
    bool nout = r.boolean();
    int64_t lv = r.integer();
    float sent = r.f32Within(-1.0f, 1.0f);
    uint8_t px = r.u8(), py = r.u8();
    if (r.failed()) return;
    bool ok = regs.size() == 16 && counters.size() == 4 && prescale.size() == 4 && shifts.size() == 3;
    ok = ok && ln >= 0 && ln < linesPerFrame && cy >= 0 && cy < cyclesPerLine;
    ok = ok && rows >= 0 && rows <= 64 && cl >= 0 && cl < 16 && rs >= 0 && rs <= 64 * 127;
    ok = ok && col >= 0 && col <= 64 && cols >= 0 && cols <= 64 && (half == 0 || half == 1);
    ok = ok && sp >= 0 && sp <= 8 && lv >= 0 && lv <= 4;
    // The prescalers count together, so each is the noise voice's modulo its divider.
    for (size_t v = 0; ok && v < 4; ++v)
        ok = counters[v] >= 0 && counters[v] <= 128 && prescale[v] >= 0 && prescale[v] < dividers[v] &&
             prescale[v] == (prescale[3] & (dividers[v] - 1));
    if (!ok) {
        r.fail();
        return;
    }
    std::copy(regs.begin(), regs.end(), registers.begin());
    lastFetch = fetched;
    line = ln;
    cycle = cy;
    frameDone = done;
    verticalDisplay = vertical;
    rowsDone = rows;
    charLine = cl;
    rowStart = rs;
    fetching = fetchingNow;
    column = col;
    columnsThisLine = cols;
    halfCycle = half;
    matrixByte = mb;
    colourNibble = cn & 15;
    shift = sh;
    shiftColour = sc & 15;
    shiftPixels = sp;
    pendingShift = ps;
    pendingColour = pc & 15;
    std::copy(counters.begin(), counters.end(), voiceCounter.begin());
    soundPhase = prescale[3];
    std::copy(shifts.begin(), shifts.end(), voiceShift.begin());
    noiseLFSR = lfsr;
    noiseOut = nout;
    level = lv;
    levelSent = sent;
    // No 4-bit volume equals 0xFF, so the restored volume counts as not yet sent.
    volumeSent = 0xFF;
    dotsKey = 0xFFFFFFFF;
    findRow();
    potX = px;
    potY = py;
    audioClock = 0;
    audio.clear();
}

}  // namespace vantile::vic20
