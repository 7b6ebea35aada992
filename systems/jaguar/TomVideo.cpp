// Tom's video side: the halfline counter, the line buffer and its scan-out, the CRY colours.
#include "systems/jaguar/Tom.hpp"
#include "emukit/Coverage.hpp"

#include <algorithm>
#include <cstring>

namespace vantile::jaguar {

namespace {

// The 256 CRY base colours at full intensity, RRGGBB, indexed by colour (C) x 16 + red (R).
constexpr uint32_t cryBase[256] = {
    0x0201FF, 0x0012FF, 0x0022FF, 0x0133FF, 0x0244FF, 0x0455FF, 0x0066FF, 0x0277FF, 0x0088FF, 0x0099FF, 0x00AAFF, 0x0ABBFF, 0x05CCFF, 0x04DDFF, 0x00EEFF, 0x00FFFF,
    0x2100FF, 0x2313FF, 0x2127FF, 0x2239FF, 0x234DFF, 0x2060FF, 0x2073FF, 0x2586FF, 0x219AFF, 0x23ADFF, 0x23C0FF, 0x1FD3FF, 0x27E7FF, 0x21FAFF, 0x13FFF0, 0x00FFDD,
    0x4500FF, 0x4415FF, 0x432CFF, 0x4540FF, 0x4456FF, 0x436BFF, 0x4681FF, 0x4596FF, 0x44ACFF, 0x42C2FF, 0x47D7FF, 0x46ECFF, 0x3CFFFC, 0x27FFE6, 0x12FFD0, 0x0BFFBB,
    0x6700FF, 0x6617FF, 0x662FFE, 0x6647FF, 0x675FFF, 0x6677FF, 0x668EFF, 0x65A6FF, 0x65BFFF, 0x65D6FF, 0x65EEFF, 0x5DFFF8, 0x49FFDF, 0x2DFFC8, 0x14FFB2, 0x00FF99,
    0x8702FF, 0x871BFF, 0x8634FF, 0x874EFF, 0x8768FF, 0x8782FF, 0x879CFF, 0x86B6FF, 0x86D0FF, 0x88EAFF, 0x81FFF9, 0x69FFDF, 0x4FFFC5, 0x2FFFAA, 0x18FF91, 0x00FF77,
    0xA900FF, 0xA91CFF, 0xA937FF, 0xA955FF, 0xA971FF, 0xAA8DFF, 0xA9AAFF, 0xA9C6FF, 0xA8E2FF, 0xAAFFFF, 0x8CFFE3, 0x70FFC6, 0x54FFAA, 0x3AFF8D, 0x18FF70, 0x00FF54,
    0xCB01FF, 0xCB1EFF, 0xCB3DFF, 0xCB5CFF, 0xCA7AFF, 0xCA99FF, 0xCAB8FF, 0xCAD6FF, 0xCBF4FF, 0xB8FFEB, 0x98FFCB, 0x79FFAD, 0x5BFF8F, 0x3FFF70, 0x20FF51, 0x06FF32,
    0xEC03FF, 0xED1FFF, 0xED42FF, 0xEE61FF, 0xED83FF, 0xECA4FF, 0xEDC5FF, 0xECE6FF, 0xE6FFF8, 0xC5FFD6, 0xA5FFB5, 0x83FF94, 0x61FF73, 0x42FF53, 0x24FF32, 0x00FF11,
    0xFF00ED, 0xFF21ED, 0xFF41EC, 0xFE62ED, 0xFF83ED, 0xFFA4ED, 0xFFC5ED, 0xFEE6ED, 0xF7FFE6, 0xD6FFC5, 0xB6FFA4, 0x95FE83, 0x72FF63, 0x52FF40, 0x2DFF21, 0x0DFF02,
    0xFF02CB, 0xFF1FCB, 0xFE3ECA, 0xFF5BCB, 0xFF7ACA, 0xFF98CB, 0xFFB7CB, 0xFED6CB, 0xFEF4CB, 0xEBFFB7, 0xCCFF99, 0xADFF7B, 0x90FF5C, 0x71FF3D, 0x52FF1D, 0x35FF00,
    0xFF02A9, 0xFF1CA9, 0xFF38A9, 0xFF54A9, 0xFF71A9, 0xFF8DA9, 0xFFAAA9, 0xFFC6A9, 0xFFE2A9, 0xFFFFAA, 0xE3FF8D, 0xC6FF71, 0xAAFF54, 0x8CFF38, 0x72FF1E, 0x54FF00,
    0xFF0287, 0xFF1B87, 0xFF3586, 0xFF4D87, 0xFF6787, 0xFE8387, 0xFF9C87, 0xFFB687, 0xFFD087, 0xFFEA87, 0xF8FF82, 0xDFFF68, 0xC4FF4E, 0xAAFF33, 0x92FF1B, 0x77FF00,
    0xFF0066, 0xFF1666, 0xFF3066, 0xFF4666, 0xFF5E66, 0xFF7667, 0xFF8E66, 0xFFA666, 0xFEBE66, 0xFFD666, 0xFFEE67, 0xF8FF5F, 0xE0FF46, 0xC9FE2F, 0xB1FF16, 0x99FF01,
    0xFF0244, 0xFF1444, 0xFF2C44, 0xFF4044, 0xFF5644, 0xFF6B43, 0xFF8143, 0xFF9644, 0xFFAC44, 0xFFC144, 0xFFD744, 0xFFEC44, 0xFBFF40, 0xE5FF2B, 0xCFFF14, 0xBCFF00,
    0xFF0022, 0xFF1521, 0xFF2521, 0xFF3922, 0xFF4E21, 0xFF6122, 0xFF7321, 0xFF8622, 0xFF9A22, 0xFFAC21, 0xFFC021, 0xFED323, 0xFEE720, 0xFFFA21, 0xF1FF10, 0xDDFF00,
    0xFF0000, 0xFF1000, 0xFF2300, 0xFF3300, 0xFF4400, 0xFF5500, 0xFF6601, 0xFF7702, 0xFF8800, 0xFF9900, 0xFFAA00, 0xFFBB00, 0xFECC03, 0xFEDE00, 0xFFEE00, 0xFFFF00,
};

uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

}  // namespace

const std::array<uint32_t, 65536>& Tom::cryTable() {
    // A function-local static: built once, and C++ makes its first use thread-safe.
    static const std::array<uint32_t, 65536> table = [] {
        std::array<uint32_t, 65536> t{};
        for (uint32_t p = 0; p < 65536; ++p) {
            const uint32_t base = cryBase[p >> 8], y = p & 0xFF;
            const uint32_t r = (base >> 16) * y / 255, g = (base >> 8 & 0xFF) * y / 255, b = (base & 0xFF) * y / 255;
            t[p] = r << 16 | g << 8 | b;
        }
        return t;
    }();
    return table;
}

uint32_t Tom::rgb16ToRGB(uint16_t w) {
    return uint32_t(w >> 11) << 19 | uint32_t(w & 0x3F) << 10 | uint32_t(w >> 6 & 0x1F) << 3;
}

void Tom::configureFramebuffer(int width, int height) {
    fbWidth_ = shownWidth_ = std::clamp(width, 0, tvColumns);
    fbHeight_ = std::clamp(height, 0, tvRows);
    spanClocks_ = 4 * fbWidth_;
    columnClocks_ = shownColumnClocks_ = 4;
    widthOpen_ = true;
    framebuffer_.zeroed(size_t(fbWidth_) * size_t(fbHeight_));
    work_.zeroed(size_t(fbWidth_) * size_t(fbHeight_));
}

int Tom::columnClocksFor(size_t pixels) const {
    for (int clocks = 1; clocks <= maxPixelClocks; ++clocks)
        if (size_t(columnsAt(clocks)) * size_t(fbHeight_) == pixels) return clocks;
    return 0;
}

bool Tom::advanceHalfline() {
    cyclesIntoHalfline = 0;
    const uint32_t n = vc & 0x7FF;
    if (n < vp) {
        vc = (n + 1) | (vc & 0x800);
        return false;
    }
    vc = (vc & 0x800) ^ 0x800;
    return true;
}

void Tom::presentField() {
    // Whole pictures: one copy and one clear (the sanitizers check each a buffer at a time).
    framebuffer_.resizeForOverwrite(work_.size());
    if (!work_.empty()) {
        std::memcpy(framebuffer_.data(), work_.data(), work_.size() * sizeof(uint32_t));
        std::memset(work_.data(), 0, work_.size() * sizeof(uint32_t));
    }
    shownWidth_ = fbWidth_;
    shownColumnClocks_ = columnClocks_;
    widthOpen_ = true;
}

void Tom::checkVideoInterrupt() {
    if (vi != 0 && (vc & 0x7FF) == vi) raiseInterrupt(irqVideo);
}

// Every shown line: out of the fuzz build's coverage hooks, the same steps each time. The
// 16-bit fill goes in with memset where its bytes agree, else as a run of copies doubling
// in length: the sanitizers check each a block at a time, a store at a time otherwise.
VANTILE_NO_COVERAGE void Tom::clearLineBuffer() {
    uint8_t* lb = ram_.data() + ObjectProcessor::lineBufferOffset;
    if ((vmode & 6) == 2) {
        std::memset(lb, 0, 2880);
        return;
    }
    const uint16_t fill = (vmode & 0x80) ? bg : 0;
    constexpr size_t bytes = 2 * ObjectProcessor::maxPixels;
    const auto high = uint8_t(fill >> 8), low = uint8_t(fill);
    if (high == low) {
        std::memset(lb, low, bytes);
        return;
    }
    lb[0] = high;
    lb[1] = low;
    for (size_t done = 2; done < bytes; done *= 2) std::memcpy(lb + done, lb, std::min(done, bytes - done));
}

// NTSC sets show their last lines up to halfline 508 when the window ends past the field.
uint16_t Tom::windowEnd() const { return region_ == VideoRegion::ntsc && vp < vde ? 508 : vde; }

bool Tom::drawHalfline() {
    const uint32_t n = vc & 0x7FF;
    if ((vc & 1) || n < vdb || n >= windowEnd()) return false;
    clearLineBuffer();
    op_.processLine(vc);
    scanoutRow(vc);
    return true;
}

void Tom::scanoutRow(uint32_t line) {
    const uint32_t n = line & 0x7FF;
    if (work_.empty() || n < vdb || n < uint32_t(tvTopHalfline) || n >= vde) return;
    const uint32_t row = (n - tvTopHalfline) >> 1;
    if (row >= uint32_t(fbHeight_)) return;
    const int64_t begin = int64_t(hdb1 & 0x3FF) + ((hdb1 & 0x400) ? int64_t(hp) + 1 : 0);
    const int64_t end = hde == 0 ? INT64_MAX : int64_t(hde & 0x3FF) + ((hde & 0x400) ? int64_t(hp) + 1 : 0);
    const int w = ((vmode >> 9) & 7) + 1;
    if (widthOpen_ && (vmode & 1)) {
        // A TV shows every pixel, however many clocks it lasts: the field's first row with
        // video on sets one column per pixel (a later row of another width is sampled at
        // these columns). With video off (the start before a program sets vmode) the
        // picture keeps its width.
        widthOpen_ = false;
        if (w != columnClocks_) {
            columnClocks_ = w;
            fbWidth_ = columnsAt(w);
            work_.zeroed(size_t(fbWidth_) * size_t(fbHeight_));
        }
    }
    const int mode = (vmode >> 1) & 3;
    const bool variable = mode == 0 && (vmode & 0x100);
    scanoutPixels(work_.data() + size_t(row) * size_t(fbWidth_), begin, end, w, mode, variable);
}

// The row's pixels: out of the fuzz build's coverage hooks (each pixel's compares, traced,
// would cost most of a frame).
VANTILE_NO_COVERAGE void Tom::scanoutPixels(uint32_t* out, int64_t begin, int64_t end, int w, int mode,
                                            bool variable) const {
    // Column c shows the clock tvLeftClock + kc (k the field's column clocks): black
    // outside [begin, end) and past the line buffer's last pixel, else pixel
    // (clock - begin) / w, its index stepped along without a division per pixel. The
    // widths and the table are in locals: a member read in the loop is checked against the
    // object's type on every pixel under the sanitizers.
    const uint32_t* cry = cryTable().data();
    const uint8_t* lb = ram_.data() + ObjectProcessor::lineBufferOffset;
    const int64_t width = fbWidth_;
    const int k = columnClocks_;
    const auto firstAtOrPast = [k](int64_t clock) -> int64_t {  // the first column at or after a clock
        return clock <= tvLeftClock ? 0 : (clock - tvLeftClock + k - 1) / k;
    };
    const int64_t from = std::min(width, firstAtOrPast(begin));
    const int64_t to = std::max(from, std::min({width, firstAtOrPast(end),
                                                 firstAtOrPast(begin + int64_t(ObjectProcessor::maxPixels) * w)}));
    if (from) std::memset(out, 0, size_t(from) * sizeof(uint32_t));
    if (to < width) std::memset(out + to, 0, size_t(width - to) * sizeof(uint32_t));
    if (from == to) return;
    const int64_t first = tvLeftClock + k * from - begin;
    const int wholeStep = k / w, remainderStep = k % w;
    const auto columns = [&](auto pixelAt) {
        int64_t i = first / w;
        int remainder = int(first % w);
        for (int64_t c = from; c < to; ++c) {
            out[c] = pixelAt(i);
            i += wholeStep;
            remainder += remainderStep;
            if (remainder >= w) {
                remainder -= w;
                ++i;
            }
        }
    };
    if (mode == 1) {
        columns([&](int64_t i) {
            const uint8_t* p = lb + 4 * i;  // green, red, unused, blue
            return uint32_t(p[1]) << 16 | uint32_t(p[0]) << 8 | p[3];
        });
    } else if (mode == 3) {
        columns([&](int64_t i) { return rgb16ToRGB(be16(lb + 2 * i)); });
    } else if (variable) {
        columns([&](int64_t i) {
            const uint16_t v = be16(lb + 2 * i);
            return (v & 1) ? rgb16ToRGB(v & 0xFFFE) : cry[v];  // the selector bit carries no colour
        });
    } else {
        columns([&](int64_t i) { return cry[be16(lb + 2 * i)]; });
    }
}

// The 68000 runs a whole batch before cyclesIntoHalfline moves on, so its place inside the
// batch counts too (twice its cycles, as for the timer counts and the GPU catch-up):
// otherwise HC stands still while the 68000 polls it.
uint16_t Tom::currentHC() const {
    const uint64_t h = std::min<uint64_t>(cyclesIntoHalfline + 2 * m68kCyclesInBatch, hp);
    return uint16_t((h & 0x3FF) | (vc & 1) << 10);
}

}  // namespace vantile::jaguar
