#include "systems/virtualboy/VIP.hpp"

#include "emukit/Coverage.hpp"
#include "emukit/SpareBuffers.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vantile::vb {

namespace {
// In cycles of the 20 MHz CPU clock (NOTES.md has the reasons). The display's events from
// a frame's start: the left eye's scan starts (3 ms) and ends (8 ms), the half-frame
// (10 ms), the right eye's scan starts (13 ms) and ends (18 ms).
constexpr int64_t eventTimes[5] = {60000, 160000, 200000, 260000, 360000};
constexpr int64_t blockCycles = 2000;  // drawing one block of 8 rows
constexpr int64_t sboutCycles = 1120;  // SBOUT stays up after a block starts
constexpr int64_t blocksPerFrame = VIP::height / 8;

std::array<int, 768> buildShade() {
    std::array<int, 768> t{};
    for (int i = 0; i < 768; ++i) {
        const double v = std::round(std::sqrt(static_cast<double>(i)) * 25.26 - 0.2527 * i);
        t[static_cast<size_t>(i)] = std::min(static_cast<int>(v), 255);
    }
    const int fixed[][2] = {{0, 0},    {1, 20},   {2, 33},   {3, 42},   {4, 49},   {5, 55},   {6, 61},   {7, 65},
                            {8, 70},   {9, 74},   {10, 78},  {11, 81},  {12, 85},  {14, 91},  {15, 94},  {16, 97},
                            {17, 100}, {21, 111}, {28, 126}, {32, 135}, {36, 142}, {56, 174}, {64, 185}, {112, 239}};
    for (const auto& f : fixed) t[static_cast<size_t>(f[0])] = f[1];
    return t;
}
// A byte of a frame buffer word (four 2-bit pixels, the top one lowest) as four bytes,
// one pixel each.
constexpr std::array<uint32_t, 256> spreadPixels = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t b = 0; b < 256; ++b)
        t[b] = (b & 3) | ((b >> 2) & 3) << 8 | ((b >> 4) & 3) << 16 | ((b >> 6) & 3) << 24;
    return t;
}();

// Transposes an 8 x 8 matrix of bytes, m[i] holding row i in bytes 0-7: swaps the
// off-diagonal blocks of 1, 2 and then 4 bytes.
inline void transpose8x8(uint64_t m[8]) {
    for (int i = 0; i < 8; i += 2) {
        const uint64_t t = ((m[i] >> 8) ^ m[i + 1]) & 0x00FF00FF00FF00FFu;
        m[i + 1] ^= t;
        m[i] ^= t << 8;
    }
    for (int i : {0, 1, 4, 5}) {
        const uint64_t t = ((m[i] >> 16) ^ m[i + 2]) & 0x0000FFFF0000FFFFu;
        m[i + 2] ^= t;
        m[i] ^= t << 16;
    }
    for (int i = 0; i < 4; ++i) {
        const uint64_t t = ((m[i] >> 32) ^ m[i + 4]) & 0x00000000FFFFFFFFu;
        m[i + 4] ^= t;
        m[i] ^= t << 32;
    }
}
}  // namespace

int VIP::shade(int sum) {
    static const std::array<int, 768> table = buildShade();
    return table[static_cast<size_t>(std::clamp(sum, 0, 767))];
}

std::array<int, 4> VIP::brightness() const { return {0, shade(brta), shade(brtb), shade(brta + brtb + brtc)}; }

// Video memory cleared as a copy of a blank one made once (a fill word by word is most of
// building a machine under the sanitizers), in storage of a VIP gone where there is one,
// as are the shown pictures (emukit/SpareBuffers.hpp): fresh ones are new memory under
// the sanitizers, each page faulting in as it is filled.
VIP::VIP() {
    static const std::vector<uint16_t> blank(0x20000, 0);
    SpareBuffers<uint16_t>::copy(vram, blank);
    for (auto& eye : shown) SpareBuffers<uint8_t>::fill(eye, width * height, 0);
}

VIP::~VIP() {
    SpareBuffers<uint16_t>::shared().give(std::move(vram));
    for (auto& eye : shown) SpareBuffers<uint8_t>::shared().give(std::move(eye));
}

void VIP::reset() {
    intpnd = intenb = displayControl = 0;
    xpen = drawing = overtime = sbout = fclk = false;
    frameCounter = 0;
    frameStart = 0;
    eventIndex = 0;
    sboutEnd = none;
    displayBusy = 0;
    if (irqChanged) irqChanged(false);
}

void VIP::updateOutput() {
    if (irqChanged) irqChanged((intpnd & intenb) != 0);
}

int64_t VIP::nextEvent() const {
    int64_t t = eventIndex <= 4 ? frameStart + eventTimes[eventIndex] : frameStart + frameCycles;
    if (drawing) t = std::min(t, nextBlock);
    return std::min(t, sboutEnd);
}

bool VIP::handleEvents(int64_t now) {
    bool started = false;
    for (;;) {
        if (now >= sboutEnd) {
            sbout = false;
            sboutEnd = none;
            continue;
        }
        if (drawing && now >= nextBlock) {
            drawOneBlock();
            continue;
        }
        if (eventIndex <= 4) {
            if (now < frameStart + eventTimes[eventIndex]) break;
            switch (eventIndex++) {
            case 0: displayBusy = drawBuffer == 0 ? 1 : 4; break;
            case 1:
                showEye(0);
                displayBusy = 0;
                intpnd |= 0x0002;
                updateOutput();
                break;
            case 2: fclk = false; break;
            case 3: displayBusy = drawBuffer == 0 ? 2 : 8; break;
            default:
                showEye(1);
                displayBusy = 0;
                intpnd |= 0x0004;
                updateOutput();
                break;
            }
            continue;
        }
        if (now < frameStart + frameCycles) break;
        startFrame();
        started = true;
    }
    return started;
}

void VIP::startFrame() {
    frameStart += frameCycles;
    eventIndex = 0;
    fclk = true;
    uint16_t raised;
    if (frameCounter > 0) {
        --frameCounter;
        raised = 0x0010;
    } else {
        frameCounter = frmcyc;
        if (!xpen) {
            raised = 0x0018;
        } else if (drawing) {
            overtime = true;
            raised = 0x8018;
        } else {
            drawBuffer ^= 1;
            drawing = true;
            drawBlock = 0;
            nextBlock = frameStart;
            raised = 0x0018;
        }
    }
    intpnd |= raised;
    updateOutput();
}

void VIP::drawOneBlock() {
    sbout = true;
    sboutEnd = nextBlock + sboutCycles;
    if (drawBlock == sbcmp) {
        intpnd |= 0x2000;
        updateOutput();
    }
    drawBlockContents(static_cast<int>(drawBlock));
    if (drawBlock == 0) bkcolDrawn = bkcol;
    ++drawBlock;
    nextBlock += blockCycles;
    if (drawBlock >= blocksPerFrame) {
        drawing = false;
        overtime = false;
        intpnd |= 0x4000;
        updateOutput();
    }
}

// The same loops for every picture: without the fuzz build's coverage hooks, and with
// what they call inlined there (VANTILE_VB_FLATTEN).
VANTILE_NO_COVERAGE VANTILE_VB_FLATTEN void VIP::showEye(int eye) {
    shownOn[static_cast<size_t>(eye)] = (displayControl & 0x202) == 0x202;
    shownBrightness[static_cast<size_t>(eye)] = brightness();
    const uint16_t* fb = &vram[static_cast<size_t>((0x10000 * eye + 0x8000 * drawBuffer) / 2)];
    uint8_t* out = shown[static_cast<size_t>(eye)].data();
    // The frame buffer runs down the columns, a word per 8 rows: 8 columns' words of the
    // same rows are spread to a byte a pixel and turned into 8 rows of 8 pixels.
    for (int x = 0; x < width; x += 8) {
        for (int k = 0; k < 28; ++k) {
            uint64_t m[8];
            for (int c = 0; c < 8; ++c) {
                const uint16_t w = fb[32 * (x + c) + k];
                m[c] = spreadPixels[w & 0xFF] | uint64_t{spreadPixels[w >> 8]} << 32;
            }
            transpose8x8(m);
            for (int j = 0; j < 8; ++j) std::memcpy(&out[(8 * k + j) * width + x], &m[j], 8);
        }
    }
}

uint16_t VIP::readRegister(uint32_t offset) const {
    switch (offset & 0x7E) {
    case 0x00: return intpnd;
    case 0x02: return intenb;
    case 0x20:
        return static_cast<uint16_t>((displayControl & 0x702) | (fclk ? 0x80 : 0) | displayBusy << 2 | 0x40);
    case 0x24: return brta;
    case 0x26: return brtb;
    case 0x28: return brtc;
    case 0x2A: return rest;
    case 0x2E: return frmcyc;
    case 0x30: return 0xFFFF;
    case 0x40: {
        uint16_t v = xpen ? 0x0002 : 0;
        if (drawing) v |= (drawBuffer == 0 ? 0x0004 : 0x0008) | static_cast<uint16_t>(drawBlock << 8);
        if (overtime) v |= 0x0010;
        if (sbout) v |= 0x8000;
        return v;
    }
    case 0x44: return 2;
    case 0x48: case 0x4A: case 0x4C: case 0x4E: return spt[((offset & 0x7E) - 0x48) / 2];
    case 0x60: case 0x62: case 0x64: case 0x66: return gplt[((offset & 0x7E) - 0x60) / 2];
    case 0x68: case 0x6A: case 0x6C: case 0x6E: return jplt[((offset & 0x7E) - 0x68) / 2];
    case 0x70: return bkcol;
    default: return 0;
    }
}

void VIP::writeRegister(uint32_t offset, uint16_t value) {
    switch (offset & 0x7E) {
    case 0x02: intenb = value & 0xE01F; updateOutput(); break;
    case 0x04: intpnd &= static_cast<uint16_t>(~value); updateOutput(); break;
    case 0x22:
        if (value & 1) {
            intenb &= 0x7FE0;
            intpnd &= 0x7FE0;
            updateOutput();
        }
        displayControl = value & 0x702;
        break;
    case 0x24: brta = value & 0xFF; break;
    case 0x26: brtb = value & 0xFF; break;
    case 0x28: brtc = value & 0xFF; break;
    case 0x2A: rest = value & 0xFF; break;
    case 0x2E: frmcyc = value & 0xF; break;
    case 0x42:
        if (value & 1) {
            xpen = drawing = overtime = false;
            intenb &= 0x1FFF;
            intpnd &= 0x1FFF;
            updateOutput();
        } else {
            xpen = value & 2;
        }
        sbcmp = (value >> 8) & 31;
        break;
    case 0x48: case 0x4A: case 0x4C: case 0x4E: spt[((offset & 0x7E) - 0x48) / 2] = value & 0x3FF; break;
    case 0x60: case 0x62: case 0x64: case 0x66: gplt[((offset & 0x7E) - 0x60) / 2] = value & 0xFC; break;
    case 0x68: case 0x6A: case 0x6C: case 0x6E: jplt[((offset & 0x7E) - 0x68) / 2] = value & 0xFC; break;
    case 0x70: bkcol = value & 3; break;
    default: break;
    }
}

namespace {
// Byte offset of a window offset in video memory, or -1 for registers and empty space.
inline int64_t memoryOffset(uint32_t o) {
    o &= 0x7FFFE;
    if (o < 0x40000) return o;
    if (o >= 0x78000) return 0x6000 + 0x8000 * ((o - 0x78000) >> 13) + (o & 0x1FFE);
    return -1;
}
}  // namespace

uint16_t VIP::read16(uint32_t offset) const {
    const int64_t m = memoryOffset(offset);
    if (m >= 0) return vram[static_cast<size_t>(m >> 1)];
    if ((offset & 0x7FF80) == 0x5F800) return readRegister(offset & 0x7E);
    return 0;
}

// Four halfwords a load: one check each under the sanitizers (memcmp was a call, and in
// the fuzz build a compare hook too), without the fuzz build's coverage hooks.
VANTILE_NO_COVERAGE uint32_t zeroHalfwords(const uint8_t* p, uint32_t most) {
    uint32_t n = 0;
    for (; most - n >= 4; n += 4) {
        uint64_t w;
        std::memcpy(&w, p + 2 * n, 8);
        if (w != 0) break;
    }
    while (n < most && (p[2 * n] | p[2 * n + 1]) == 0) ++n;
    return n;
}

// By stretches: the empty space at once, then video memory.
uint32_t VIP::zeroRun(uint32_t offset, uint32_t most) const {
    uint32_t o = offset & 0x7FFFE, n = 0;
    while (n < most && o < 0x80000 && (o & 0x7FF80) != 0x5F800) {
        const int64_t m = memoryOffset(o);
        if (m < 0) {  // empty space up to the registers or the character mirrors
            const uint32_t k = std::min(((o < 0x5F800 ? 0x5F800u : 0x78000u) - o) / 2, most - n);
            n += k;
            o += 2 * k;
            continue;
        }
        // Straight video memory to 0x40000, or to the end of an 8 KB character mirror.
        const uint32_t end = o < 0x40000 ? 0x40000u : (o & ~0x1FFFu) + 0x2000;
        const uint32_t k = std::min((end - o) / 2, most - n);
        const uint32_t i = zeroHalfwords(reinterpret_cast<const uint8_t*>(vram.data() + (m >> 1)), k);
        n += i;
        o += 2 * i;
        if (i < k) break;
    }
    return n;
}

void VIP::write16(uint32_t offset, uint16_t value) {
    const int64_t m = memoryOffset(offset);
    if (m >= 0) vram[static_cast<size_t>(m >> 1)] = value;
    else if ((offset & 0x7FF80) == 0x5F800) writeRegister(offset & 0x7E, value);
}

void VIP::write8(uint32_t offset, uint8_t value) {
    const int64_t m = memoryOffset(offset);
    const int shift = 8 * (offset & 1);
    if (m >= 0) {
        uint16_t& w = vram[static_cast<size_t>(m >> 1)];
        w = static_cast<uint16_t>((w & ~(0xFF << shift)) | value << shift);
    } else if ((offset & 0x7FF80) == 0x5F800) {
        writeRegister(offset & 0x7E, static_cast<uint16_t>(value << shift));
    }
}

void VIP::save(StateWriter& w, bool memories) const {
    if (memories) w.raw(vram.data(), vram.size() * 2);
    for (uint16_t v : {intpnd, intenb, displayControl, brta, brtb, brtc, rest, frmcyc}) w.u16(v);
    w.boolean(xpen);
    w.integer(sbcmp);
    w.array(std::span<const uint16_t>(spt));
    w.array(std::span<const uint16_t>(gplt));
    w.array(std::span<const uint16_t>(jplt));
    w.u16(bkcol);
    w.u16(bkcolDrawn);
    w.integer(frameStart);
    w.integer(eventIndex);
    w.boolean(fclk);
    w.u16(displayBusy);
    w.integer(frameCounter);
    w.integer(drawBuffer);
    w.boolean(drawing);
    w.integer(drawBlock);
    w.integer(nextBlock);
    w.boolean(sbout);
    w.integer(sboutEnd == none ? -1 : sboutEnd);
    w.boolean(overtime);
    for (int eye = 0; eye < 2; ++eye) {
        if (memories) w.raw(shown[static_cast<size_t>(eye)].data(), shown[static_cast<size_t>(eye)].size());
        std::array<int32_t, 4> b{};
        for (int i = 0; i < 4; ++i) b[static_cast<size_t>(i)] = shownBrightness[static_cast<size_t>(eye)][static_cast<size_t>(i)];
        w.array(std::span<const int32_t>(b));
        w.boolean(shownOn[static_cast<size_t>(eye)]);
    }
}

namespace {
// A loaded picture's pixels, kept to their two bits as they are copied: one pass over
// them, sixteen at a time where the compiler offers it, and without the fuzz build's
// coverage hooks (not inlined, or they come back with the caller's): byte by byte through
// the vector's iterators, the sanitizers cost more than the masking.
VANTILE_NO_COVERAGE void copyShades(uint8_t* to, const uint8_t* from, size_t count) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i three = _mm_set1_epi8(3);
    for (; i + 16 <= count; i += 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i),
                         _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)), three));
#endif
    for (; i < count; ++i) to[i] = from[i] & 3;
}
}  // namespace

void VIP::load(StateReader& r, int64_t now, StateMemories& later) {
    shownFrom_ = {};
    later.read(r, vram.data(), vram.size() * 2);
    for (uint16_t* v : {&intpnd, &intenb, &displayControl, &brta, &brtb, &brtc, &rest, &frmcyc}) *v = r.u16();
    xpen = r.boolean();
    sbcmp = r.integer();
    const auto s = r.array<uint16_t>(), g = r.array<uint16_t>(), j = r.array<uint16_t>();
    if (!r.ok() || s.size() != 4 || g.size() != 4 || j.size() != 4) {
        r.fail();
        return;
    }
    std::copy(s.begin(), s.end(), spt.begin());
    std::copy(g.begin(), g.end(), gplt.begin());
    std::copy(j.begin(), j.end(), jplt.begin());
    bkcol = r.u16();
    bkcolDrawn = r.u16();
    frameStart = r.integer();
    eventIndex = r.integer();
    fclk = r.boolean();
    displayBusy = r.u16();
    frameCounter = r.integer();
    drawBuffer = r.integer();
    drawing = r.boolean();
    drawBlock = r.integer();
    nextBlock = r.integer();
    sbout = r.boolean();
    const uint64_t end = r.u64();
    sboutEnd = end > static_cast<uint64_t>(none) ? none : static_cast<int64_t>(end);
    overtime = r.boolean();
    // Indices address tables and buffers; times far from the clock would make the next
    // frame run for hours.
    auto near = [&](int64_t t) { return t >= now - frameCycles && t <= now + frameCycles; };
    if (eventIndex < 0 || eventIndex > 5 || drawBuffer < 0 || drawBuffer > 1 || sbcmp < 0 || sbcmp > 31 ||
        frameCounter < 0 || frameCounter > 15 || (drawing && (drawBlock < 0 || drawBlock > 27 || !near(nextBlock))) ||
        !near(frameStart) || (sboutEnd != none && !near(sboutEnd)) || bkcol > 3 || bkcolDrawn > 3) {
        r.fail();
        return;
    }
    for (int eye = 0; eye < 2; ++eye) {
        if (later.inRecord()) shownFrom_[static_cast<size_t>(eye)] = r.view(static_cast<int64_t>(shown[static_cast<size_t>(eye)].size()));
        const auto b = r.array<int32_t>();
        if (!r.ok() || b.size() != 4) {
            r.fail();
            return;
        }
        for (int i = 0; i < 4; ++i) shownBrightness[static_cast<size_t>(eye)][static_cast<size_t>(i)] = std::clamp(b[static_cast<size_t>(i)], 0, 255);
        shownOn[static_cast<size_t>(eye)] = r.boolean();
    }
    updateOutput();
}

void VIP::takeShown() {
    // A stretch the record holds as the picture does is left as it is (the picture's
    // pixels are two bits, so such bytes need no masking): a load back to a state the
    // machine has just left, or of its own save, only reads most of them.
    constexpr size_t stretch = 4096;
    for (size_t eye = 0; eye < 2; ++eye) {
        const uint8_t* from = shownFrom_[eye];
        if (!from) continue;
        uint8_t* to = shown[eye].data();
        for (size_t at = 0, n = shown[eye].size(); at < n; at += stretch) {
            const size_t count = std::min(stretch, n - at);
            if (std::memcmp(to + at, from + at, count) != 0) copyShades(to + at, from + at, count);
        }
    }
    shownFrom_ = {};
}

void VIP::takeShownWithin(const uint8_t* record, size_t from, size_t to) {
    for (size_t eye = 0; eye < 2; ++eye) {
        const uint8_t* picture = shownFrom_[eye];
        if (!picture) continue;
        const size_t at = size_t(picture - record), n = shown[eye].size();
        const size_t lo = std::clamp(from, at, at + n), hi = std::clamp(to, lo, at + n);
        if (hi > lo) copyShades(shown[eye].data() + (lo - at), picture + (lo - at), hi - lo);
    }
    shownFrom_ = {};
}

}  // namespace vantile::vb
