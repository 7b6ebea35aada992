/*
 * Turns register writes into ready-made 32-bit colours and timings, and each line of pixel data
 * into two rows of the picture. drawLine first asks unchanged whether the row would come out the
 * same, then fills black, border and display spans, has decode supply the pixels, and lays the
 * cursor on top. The converted colours, the byte colour table and the row keys are caches: write
 * and convertAll keep them current and raise version. Changing a register field directly bypasses
 * that, and rows may then keep their old contents.
 */
#include "systems/archimedes/VIDC.hpp"

#include <algorithm>
#include <cstring>

namespace vantile::arc {

VIDC::VIDC() : frame(static_cast<size_t>(width * height), 0xFF000000u) {
    stereo.fill(4);
    rgb.fill(0xFF000000u);
    cursorRGB.fill(0xFF000000u);
}

void VIDC::reset() {
    palette.fill(0);
    border = 0;
    cursorColours.fill(0);
    stereo.fill(4);
    // These values give a display of (452 - 132) x 2 = 640 pixels by 294 - 38 = 256 lines. The
    // control value 10 selects rate 16 and 4 bits per pixel, so a line takes 320 bytes.
    timing = {511, 35, 108, 132, 452, 476, 0, 0, 311, 2, 20, 38, 294, 311, 0, 0};
    cursorStartFine = soundFrequency = 0;
    control = 10;
    convertAll();
}

void VIDC::convertAll() {
    for (size_t i = 0; i < 16; ++i) rgb[i] = convert(palette[i]);
    borderRGB = convert(border);
    for (size_t i = 0; i < 4; ++i) cursorRGB[i] = convert(cursorColours[i]);
    byteColoursBits = 0;
    ++version;  // after a reset or a loaded state every row is drawn afresh
}

void VIDC::write(uint32_t value) {
    // The top six bits choose the register, the rest is data.
    const uint32_t reg = value >> 24 & 0xFC;
    // Raised for whatever register is written, even one that does not affect the picture; that
    // costs a redraw but cannot leave a stale row.
    ++version;
    if (reg < 0x40) {
        palette[reg / 4] = static_cast<uint16_t>(value & 0x1FFF);
        rgb[reg / 4] = convert(palette[reg / 4]);
        byteColoursBits = 0;
    } else if (reg == 0x40) {
        border = static_cast<uint16_t>(value & 0x1FFF);
        borderRGB = convert(border);
    } else if (reg >= 0x44 && reg <= 0x4C) {
        // Registers 0x44 to 0x4C fill entries 1 to 3. Entry 0 is not written here, since cursor
        // pixel value 0 is transparent.
        size_t i = (reg - 0x40) / 4;
        cursorColours[i] = static_cast<uint16_t>(value & 0x1FFF);
        cursorRGB[i] = convert(cursorColours[i]);
    } else if (reg >= 0x60 && reg <= 0x7C) {
        // The images are rotated by one: 0x64 lands in entry 0, and 0x60 in entry 7.
        stereo[(reg / 4 - 1) % 8] = value & 7;
    } else if (reg >= 0x80 && reg <= 0xBC) {
        timing[(reg - 0x80) / 4] = value >> 14 & 0x3FF;
        // The horizontal cursor start has one bit more than the other timings, so it is kept a
        // second time at single-pixel precision.
        if (reg == 0x98) cursorStartFine = value >> 13 & 0x7FF;
    } else if (reg == 0xC0) {
        soundFrequency = value & 0xFF;
    } else if (reg == 0xE0) {
        control = value & 0xFFFF;
    }
}

int VIDC::bytesPerLine() const {
    // Horizontal timings count pairs of pixels. An end before the start gives a negative size,
    // returned as 0.
    const int64_t pixels = (timing[4] - timing[3]) * 2;
    const int64_t bytes = pixels * bitsPerPixel() / 8;
    return bytes < 0 ? 0 : static_cast<int>(std::min<int64_t>(bytes, 1 << 20));
}

namespace {
// VIDC pixel sampled by each output column, per pixel rate: rate x (201 + x) / 16.
struct Positions {
    // At rate 16 column 0 samples pixel 201 and each column moves on by one. At rate 8 pixels
    // cover two columns (x = 1 and 2 both give 101), and at rate 24 some are skipped.
    std::array<std::array<int32_t, VIDC::width>, 4> p{};
    Positions() {
        for (size_t r = 0; r < 4; ++r)
            for (int x = 0; x < VIDC::width; ++x) p[r][static_cast<size_t>(x)] = VIDC::rates[r] * (201 + x) / 16;
    }
};
}  // namespace

// A false result also records the new key, so the caller must then draw the row. The line has to
// be 23 to 310 already, as it indexes the 288 keys. Keys start at version 0 and the counter at 1,
// so a row's first drawing is not skipped.
bool VIDC::unchanged(int line, const uint8_t* pixels, const uint8_t* cursor, bool copy) {
    // The same registers, line data and cursor as the row's last drawing give the same
    // row, and its copy below if that drawing made one.
    LineKey& k = lineKeys[static_cast<size_t>(line - 23)];
    // Every byte the display may read: its pixels rounded up to whole bytes.
    const int64_t shown = std::max<int64_t>(0, (timing[4] - timing[3]) * 2);
    const size_t n = pixels ? static_cast<size_t>(std::min<int64_t>((shown * bitsPerPixel() + 7) / 8, 4096)) : 0;
    // The copy test fails only when a copy is wanted now and the last drawing made none.
    const bool same = k.version == version && k.hasPixels == (pixels != nullptr) && k.hasCursor == (cursor != nullptr) &&
                      (copy <= k.copied) && (!pixels || (k.bytes.size() == n && std::memcmp(k.bytes.data(), pixels, n) == 0)) &&
                      (!cursor || std::memcmp(k.cursor.data(), cursor, 8) == 0);
    if (same) return true;
    k.version = version;
    k.hasPixels = pixels != nullptr;
    k.hasCursor = cursor != nullptr;
    k.copied = copy;
    k.bytes.assign(pixels, pixels + n);
    if (cursor) std::copy_n(cursor, 8, k.cursor.begin());
    return false;
}

void VIDC::drawLine(int line, const uint8_t* pixels, const uint8_t* cursor, int field) {
    if (line < 23 || line > 310) return;
    // With control bit 6 set, only field 1 also fills the row below; otherwise both rows are
    // filled.
    const bool copy = !(control & 0x40) || field == 1;
    if (unchanged(line, pixels, cursor, copy)) return;
    uint32_t* row = &frame[static_cast<size_t>((line - 23) * 2 * width)];
    static const Positions positions;  // built on first use, whatever the static order
    const auto& pos = positions.p[control & 3];
    const int off = offset();
    const bool vBorder = line >= timing[10] + 1 && line < timing[13] + 1;
    const bool vDisplay = pixels && line >= timing[11] + 1 && line < timing[12] + 1;
    // With the reset timings the border runs from column 16 to 752 and the display from 70 to 710,
    // ends excluded. The display edges also shift by an offset that depends on the bits per pixel.
    const int64_t hbs = 2 * timing[2], hbe = 2 * timing[5];
    const int64_t ds = off + 2 * timing[3], de = off + 2 * timing[4];
    // Positions rise with x, so each test holds over one run of x: fill by spans.
    const auto first = [&](auto pred) {
        return static_cast<int>(std::partition_point(pos.begin(), pos.end(), pred) - pos.begin());
    };
    int b0 = width, b1 = width;
    if (vBorder) {
        b0 = first([&](int32_t p) { return p <= hbs; });
        b1 = std::max(b0, first([&](int32_t p) { return p <= hbe; }));
    }
    // Without display data the display span is empty at b1, and the border fills everything
    // between b0 and b1. The clamps keep b0 <= d0 <= d1 <= b1, so the fills and the display
    // together cover the row without gaps.
    int d0 = b1, d1 = b1;
    if (vDisplay) {
        d0 = std::clamp(first([&](int32_t p) { return p < ds; }), b0, b1);
        d1 = std::clamp(first([&](int32_t p) { return p < de; }), d0, b1);
    }
    std::fill(row, row + b0, 0xFF000000u);
    std::fill(row + b0, row + d0, borderRGB);
    if (d0 < d1) {
        // First pixel needed from the line's data; it is above 0 when the border edge cuts off the
        // start of the display.
        const int64_t p0 = pos[static_cast<size_t>(d0)] - ds;
        const int count = static_cast<int>(pos[static_cast<size_t>(d1 - 1)] - ds - p0 + 1);
        // At 16 MHz each column is the next pixel: decode straight into the row.
        if ((control & 3) == 2) {
            decode(pixels, p0, count, row + d0);
        } else {
            // At rate 24 the widest row spans pixels 301 to 1452, 1152 in all, which fits the 2048
            // entries of decoded.
            decode(pixels, p0, count, decoded.data());
            for (int x = d0; x < d1; ++x) row[x] = decoded[static_cast<size_t>(pos[static_cast<size_t>(x)] - ds - p0)];
        }
    }
    std::fill(row + d1, row + b1, borderRGB);
    std::fill(row + b1, row + width, 0xFF000000u);
    if (cursor) {
        // The cursor's 32 pixels, over whatever the line shows.
        const int64_t c0 = off + cursorStartFine - 1;
        for (int x = first([&](int32_t p) { return p < c0; }); x < width; ++x) {
            const int64_t p = pos[static_cast<size_t>(x)];
            if (p < c0) continue;
            if (p >= c0 + 32) break;
            const int64_t i = p - c0;
            // Four pixels to a byte, lowest bits first, so the 8 bytes make 32 pixels; value 0
            // lets the line show through.
            const uint32_t c = cursor[i / 4] >> (2 * (i % 4)) & 3;
            if (c) row[x] = cursorRGB[c];
        }
    }
    // Done last so that the lower row has the cursor too.
    if (copy) std::copy(row, row + width, row + width);
}

// For each byte value the table holds its pixels' colours in screen order, so decode can copy a
// byte's worth at once. At 1 bit per pixel it uses all 2048 entries.
void VIDC::buildByteColours(int bits) {
    const int perByte = 8 / bits;
    const uint32_t mask = (1u << bits) - 1;
    for (uint32_t b = 0; b < 256; ++b) {
        uint32_t* out = &byteColours[b * static_cast<uint32_t>(perByte)];
        if (bits == 8) {
            // At 8 bits the low four bits choose a palette entry and the high four replace the top
            // bits of its colours: one of red, two of green, one of blue. Byte 0xFF with entry 15
            // black gives red 8, green 12 and blue 8.
            const uint16_t e = palette[b & 15];
            const uint16_t red = static_cast<uint16_t>((e & 7) | (b >> 4 & 1) << 3);
            const uint16_t green = static_cast<uint16_t>((e >> 4 & 3) | (b >> 5 & 3) << 2);
            const uint16_t blue = static_cast<uint16_t>((e >> 8 & 7) | (b >> 7 & 1) << 3);
            out[0] = convert(static_cast<uint16_t>(red | green << 4 | blue << 8));
        } else {
            // The leftmost pixel is in the lowest bits: at 4 bits per pixel, 0x21 shows colour 1
            // and then colour 2.
            for (int j = 0; j < perByte; ++j) out[j] = rgb[b >> (j * bits) & mask];
        }
    }
    byteColoursBits = bits;
}

namespace {
// Whole bytes of pixels through the table of each byte's colours.
template <int perByte>
void byteRun(const uint8_t* b, int bytes, const uint32_t* table, uint32_t* out) {
    for (int n = 0; n < bytes; ++n, out += perByte) std::memcpy(out, &table[b[n] * perByte], 4 * perByte);
}
}  // namespace

// Single pixels are taken up to a byte boundary, then whole bytes, then the remaining pixels. p
// must not be negative, and the data must reach pixel p + count - 1.
void VIDC::decode(const uint8_t* pixels, int64_t p, int count, uint32_t* out) {
    const int bits = bitsPerPixel();
    if (byteColoursBits != bits) buildByteColours(bits);
    const uint32_t mask = (1u << bits) - 1;
    const int perByte = 8 / bits;
    int k = 0;
    auto one = [&] {
        const int64_t i = p * bits;
        // A pixel value v is looked up as the first pixel of byte v, whose lowest bits are v
        // itself. At 4 bits, pixel 3 is the high half of byte 1.
        out[k++] = byteColours[static_cast<size_t>((pixels[i >> 3] >> (i & 7) & mask) * static_cast<uint32_t>(perByte))];
        ++p;
    };
    while (k < count && p % perByte != 0) one();
    const uint8_t* b = pixels + p / perByte;
    const int whole = (count - k) / perByte;
    switch (perByte) {
    case 1: byteRun<1>(b, whole, byteColours.data(), out + k); break;
    case 2: byteRun<2>(b, whole, byteColours.data(), out + k); break;
    case 4: byteRun<4>(b, whole, byteColours.data(), out + k); break;
    default: byteRun<8>(b, whole, byteColours.data(), out + k); break;
    }
    k += whole * perByte;
    p += static_cast<int64_t>(whole) * perByte;
    while (k < count) one();
}

// Timings 6 and 14 place the cursor and are left out, so moving the pointer does not look like a
// new mode. Palette changes do not show in the key either.
std::vector<int64_t> VIDC::modeKey() const {
    std::vector<int64_t> key;
    for (size_t i = 0; i < 16; ++i)
        if (i != 6 && i != 14 && i != 15) key.push_back(timing[i]);
    key.push_back(control);
    key.push_back(0xFF);
    return key;
}

std::pair<int, int> VIDC::cursorPosition() const {
    // The inverse of the column sampling in Positions, for the same start pixel that drawLine
    // uses. The result is not clamped and can be negative.
    const int64_t x = ((offset() + cursorStartFine) * 16 - 16) / rate() - 201;
    return {static_cast<int>(x), static_cast<int>(timing[14] * 2 - 44)};
}

// Left, top, right and bottom, the last two exclusive. The reset timings give 70, 32, 710 and 544.
std::array<int, 4> VIDC::displayRect() const {
    auto clampTo = [](int64_t v, int hi) { return static_cast<int>(std::clamp<int64_t>(v, 0, hi)); };
    return {clampTo((timing[3] * 32 + offset() * 16) / rate() - 201, width),
            clampTo(timing[11] * 2 - 44, height),
            clampTo((timing[4] * 32 + offset() * 16) / rate() - 201, width),
            clampTo(timing[12] * 2 - 44, height)};
}

const std::array<float, 256>& VIDC::soundLevels() {
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int b = 0; b < 256; ++b) {
            // Bit 0 is the sign, bits 1 to 4 the step and bits 5 to 7 the doubling. Byte 0 gives
            // 33 - 33 = 0, and 0xFE gives (63 << 7) - 33 = 8031, which is 1.0.
            float m = static_cast<float>((((b & 0x1E) | 0x21) << (b >> 5)) - 33) / 8031.0f;
            t[static_cast<size_t>(b)] = (b & 1) ? -m : m;
        }
        return t;
    }();
    return table;
}

// The converted colours and row keys are not saved, as load rebuilds or invalidates them.
void VIDC::save(StateWriter& w, bool memories) const {
    w.array(std::span<const uint16_t>(palette));
    w.u16(border);
    w.array(std::span<const uint16_t>(cursorColours));
    for (int64_t v : stereo) w.integer(v);
    for (int64_t v : timing) w.integer(v);
    w.integer(cursorStartFine);
    w.integer(soundFrequency);
    w.u32(control);
    if (memories) w.raw(frame.data(), frame.size() * 4);
}

void VIDC::load(StateReader& r, StateMemories* memories) {
    auto p = r.array<uint16_t>();
    if (p.size() != 16) return r.fail();
    border = r.u16();
    auto c = r.array<uint16_t>();
    if (c.size() != 4) return r.fail();
    std::copy(p.begin(), p.end(), palette.begin());
    std::copy(c.begin(), c.end(), cursorColours.begin());
    for (auto& v : stereo) {
        v = r.integer();
        // The panning tables have eight entries, so a larger image would index past them.
        if (v < 0 || v > 7) r.fail();
    }
    for (auto& v : timing) {
        v = r.integer();
        if (v < 0 || v > 0x3FF) r.fail();
    }
    cursorStartFine = r.integer();
    soundFrequency = r.integer();
    control = r.u32();
    if (cursorStartFine < 0 || cursorStartFine > 0x7FF || soundFrequency < 0 || soundFrequency > 0xFF ||
        control > 0xFFFF)
        r.fail();
    const auto frameBytes = static_cast<int64_t>(frame.size() * 4);
    if (memories) memories->read(r, frame.data(), size_t(frameBytes));
    else r.raw(frame.data(), frameBytes);
    // Has to follow the register reads, since the colours are worked out from them.
    convertAll();
}

}  // namespace vantile::arc
