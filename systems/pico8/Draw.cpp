// Drawing primitives: the pixel write every drawing function ends in, runs, shapes,
// clipping, camera, palettes and fill patterns.
#include "systems/pico8/Pico8.hpp"

#include <algorithm>
#include <cmath>

namespace vantile::p8::pico8 {

namespace {
// The camera is kept as two signed little-endian 16-bit values; bytes ff ff mean -1.
int16_t camx(const memory& r) { return int16_t(r[0x5f28] | r[0x5f29] << 8); }
int16_t camy(const memory& r) { return int16_t(r[0x5f2a] | r[0x5f2b] << 8); }
int nearest(double v) { return int(std::round(v)); }  // halves away from zero
}  // namespace

// Takes screen coordinates, with the camera already subtracted. The colour word holds the fill
// pattern in bits 0-15, the primary colour in 16-19, the secondary in 20-23 and the transparency
// flag in 24.
void vm::set_pixel(int x, int y, uint32_t colour) {
    // The clip registers can be poked past the screen; the screen bounds hold anyway.
    if (x < ram[0x5f20] || x >= ram[0x5f22] || y < ram[0x5f21] || y >= ram[0x5f23]) return;
    if (x < 0 || x > 127 || y < 0 || y > 127) return;
    // The 4 x 4 pattern starts with its top left pixel at bit 15 and goes row by row. For x = 5, y
    // = 2 this is 15 - 1 - 8 = 6.
    int bit = 15 - (x & 3) - 4 * (y & 3);
    int c;
    // A set pattern bit selects the secondary colour, or leaves the pixel alone if the pattern is
    // transparent.
    if ((colour >> bit) & 1) {
        if (colour & 0x1000000) return;
        c = (colour >> 20) & 15;
    } else {
        c = (colour >> 16) & 15;
    }
    // Two pixels share a byte, the even x in the low nibble, 64 bytes to a row. Pixel (5, 2) is
    // the high nibble of byte 130.
    uint8_t* p = draw_target() + y * 64 + (x >> 1);
    int old = x & 1 ? *p >> 4 : *p & 15;
    uint8_t planes = ram[0x5f5e];
    if (planes) {
        int w = planes & 7, r = planes >> 4;
        // Planes in the write mask take the new colour, reduced by the read mask; the others keep
        // the old one. With planes 0x11, c = 3 and old = 6 the result is 1 | 6 = 7.
        c = (c & r & w) | (old & ~w & 15);
    }
    *p = x & 1 ? uint8_t((*p & 0x0f) | c << 4) : uint8_t((*p & 0xf0) | c);
}

// Both ends are included and may come in either order. In span mode nothing is drawn: the call
// only widens the recorded extent of its row for fill_inverted.
void vm::hline(int x0, int x1, int y, uint32_t colour) {
    if (x0 > x1) std::swap(x0, x1);
    if (span_mode) {
        if (y >= 0 && y < 128) {
            span_left[y] = int16_t(std::min<int>(span_left[y], x0));
            span_right[y] = int16_t(std::max<int>(span_right[y], x1));
        }
        return;
    }
    if (y < ram[0x5f21] || y >= ram[0x5f23]) return;
    x0 = std::max<int>(x0, ram[0x5f20]);
    // The right clip register is exclusive, the loop bound inclusive, hence the 1.
    x1 = std::min<int>(x1, ram[0x5f22] - 1);
    x0 = std::max(x0, 0);
    x1 = std::min(x1, 127);
    if (x0 > x1 || y < 0 || y > 127) return;
    if ((colour & 0xffff) == 0 && ram[0x5f5e] == 0) {
        // No pattern and no bitplane masks: every pixel takes the primary colour, so
        // whole bytes are filled and only the edge nibbles are patched.
        const uint8_t c = (colour >> 16) & 15;
        uint8_t* row = draw_target() + y * 64;
        // An odd start or an even end covers half a byte and must spare its neighbour. For 3 to 8,
        // pixel 3 and pixel 8 are patched alone and bytes 2 and 3 are filled whole.
        if (x0 & 1) { row[x0 >> 1] = uint8_t((row[x0 >> 1] & 0x0f) | c << 4); ++x0; }
        if (!(x1 & 1) && x1 >= x0) { row[x1 >> 1] = uint8_t((row[x1 >> 1] & 0xf0) | c); --x1; }
        if (x1 > x0) std::fill(row + (x0 >> 1), row + (x1 >> 1) + 1, uint8_t(c * 0x11));
        return;
    }
    for (int x = x0; x <= x1; ++x) set_pixel(x, y, colour);
}

// The vertical twin of hline, with the same span mode and the same shortcut for plain colours.
void vm::vline(int x, int y0, int y1, uint32_t colour) {
    if (y0 > y1) std::swap(y0, y1);
    if (span_mode) {
        for (int y = std::max(y0, 0); y <= std::min(y1, 127); ++y) {
            span_left[y] = int16_t(std::min<int>(span_left[y], x));
            span_right[y] = int16_t(std::max<int>(span_right[y], x));
        }
        return;
    }
    if (x < ram[0x5f20] || x >= ram[0x5f22]) return;
    // Clipping may leave y0 above y1; both loops below then do nothing.
    y0 = std::max({y0, int(ram[0x5f21]), 0});
    y1 = std::min({y1, ram[0x5f23] - 1, 127});
    if (x < 0 || x > 127) return;
    if ((colour & 0xffff) == 0 && ram[0x5f5e] == 0) {
        const uint8_t c = (colour >> 16) & 15;
        uint8_t* p = draw_target() + (x >> 1);
        // The column stays in one nibble all the way down, so the mask and the shifted colour are
        // worked out once.
        const uint8_t keep = x & 1 ? 0x0f : 0xf0, put = x & 1 ? uint8_t(c << 4) : c;
        for (int y = y0; y <= y1; ++y) p[y * 64] = uint8_t((p[y * 64] & keep) | put);
        return;
    }
    for (int y = y0; y <= y1; ++y) set_pixel(x, y, colour);
}

// Packs the current pattern and both pen colours into the word set_pixel reads. The colours pass
// through the draw palette here, so a palette change affects later calls only. Pen 0x8c with an
// unchanged palette and no pattern gives 0x8c0000.
uint32_t vm::colour_word(uint8_t pen) const {
    return uint32_t(ram[0x5f31] | ram[0x5f32] << 8) | uint32_t(ram[0x5f33] & 1) << 24 |
           uint32_t(ram[0x5f00 + (pen & 15)] & 15) << 16 | uint32_t(ram[0x5f00 + ((pen >> 4) & 15)] & 15) << 20;
}

void vm::apply_colour(int32_t c) {
    int i = fix_int(c);
    ram[0x5f25] = uint8_t(i);
    // A colour can bring its own fill pattern: bit 0x1000 of the whole part announces it, the 16
    // fraction bits hold it and bit 0x100 makes it transparent. This works only while register
    // 0x5f34 is non-zero.
    if ((i & 0x1000) && ram[0x5f34]) {
        ram[0x5f31] = uint8_t(c);
        ram[0x5f32] = uint8_t(c >> 8);
        ram[0x5f33] = (i & 0x100) ? 1 : 0;
    }
}

// Ignores the clip rectangle and resets it to the full screen; camera, pen and palettes stay.
// Multiplying by 0x11 puts the colour into both nibbles.
void vm::api_cls(uint8_t c) {
    std::fill_n(draw_target(), 0x2000, uint8_t((c & 15) * 0x11));
    ram[0x5f26] = ram[0x5f27] = ram[0x5f24] = 0;
    ram[0x5f20] = ram[0x5f21] = 0;
    ram[0x5f22] = ram[0x5f23] = 128;
}

std::pair<int, int> vm::api_camera(int x, int y) {
    std::pair<int, int> prev{camx(ram), camy(ram)};
    ram[0x5f28] = uint8_t(x); ram[0x5f29] = uint8_t(x >> 8);
    ram[0x5f2a] = uint8_t(y); ram[0x5f2b] = uint8_t(y >> 8);
    return prev;
}

// Returns the old left, top, right and bottom, the last two exclusive. Without a height the other
// numbers are ignored, and the rectangle becomes the full screen, or stays as it was when
// intersecting.
std::array<uint8_t, 4> vm::api_clip(int x, int y, int w, std::optional<int> h, bool intersect) {
    std::array<uint8_t, 4> prev{ram[0x5f20], ram[0x5f21], ram[0x5f22], ram[0x5f23]};
    int bl = 0, bt = 0, br = 128, bb = 128;
    if (intersect) { bl = prev[0]; bt = prev[1]; br = prev[2]; bb = prev[3]; }
    if (!h) {
        ram[0x5f20] = uint8_t(bl); ram[0x5f21] = uint8_t(bt); ram[0x5f22] = uint8_t(br); ram[0x5f23] = uint8_t(bb);
        return prev;
    }
    ram[0x5f20] = uint8_t(std::max(x, bl));
    ram[0x5f21] = uint8_t(std::max(y, bt));
    // A negative size counts as 0 and gives an empty rectangle. A clip of 30 x 40 at (10, 20) is
    // stored as 10, 20, 40, 60.
    ram[0x5f22] = uint8_t(std::min<int>(int16_t(x + std::max(w, 0)), br));
    ram[0x5f23] = uint8_t(std::min<int>(int16_t(y + std::max(*h, 0)), bb));
    return prev;
}

uint8_t vm::api_color(std::optional<uint8_t> c) {
    uint8_t prev = ram[0x5f25];
    ram[0x5f25] = c ? *c : 6;
    return prev;
}

// The pattern is the whole part of the number and the transparency flag its half bit. The old
// setting is returned in the same form, so passing it back restores it.
int32_t vm::api_fillp(int32_t p) {
    int32_t prev = fix_from_int(int16_t(ram[0x5f31] | ram[0x5f32] << 8)) | ((ram[0x5f33] & 1) ? 0x8000 : 0);
    int i = fix_int(p);
    ram[0x5f31] = uint8_t(i);
    ram[0x5f32] = uint8_t(i >> 8);
    ram[0x5f33] = (p & 0x8000) ? 1 : 0;
    return prev;
}

std::optional<uint8_t> vm::api_private_pal(std::optional<uint8_t> c0, std::optional<uint8_t> c1, uint8_t mode) {
    if (c0 && c1) {
        int i = *c0 & 15;
        // Modes 1 and 2 store the new value in full but return only the low four bits of the old
        // one.
        if (mode == 1) { uint8_t p = ram[0x5f10 + i] & 15; ram[0x5f10 + i] = *c1; return p; }
        if (mode == 2) { uint8_t p = ram[0x5f60 + i] & 15; ram[0x5f60 + i] = *c1; return p; }
        uint8_t p = ram[0x5f00 + i] & 15;
        // Bit 0x10 of a draw palette entry is the transparency that api_palt manages, so remapping
        // a colour must keep it.
        ram[0x5f00 + i] = uint8_t((ram[0x5f00 + i] & 0x10) | (*c1 & 15));
        return p;
    }
    // With only a first argument, anything but 0 is ignored; otherwise the call resets all three
    // tables, the transparency and the fill pattern.
    if (c0 && *c0 != 0) return std::nullopt;
    for (int i = 0; i < 16; ++i) {
        ram[0x5f00 + i] = uint8_t(i == 0 ? 0x10 : i);
        ram[0x5f10 + i] = uint8_t(i);
        ram[0x5f60 + i] = 0;
    }
    ram[0x5f31] = ram[0x5f32] = ram[0x5f33] = 0;
    return std::nullopt;
}

// With two arguments one colour is changed and its old flag returned. Otherwise all sixteen flags
// are set from a mask and the old mask is returned.
value vm::api_palt(std::optional<int> c, std::optional<bool> t) {
    int prev = 0;
    for (int i = 0; i < 16; ++i)
        if (ram[0x5f00 + i] & 0x10) prev |= 1 << (15 - i);
    if (c && t) {
        uint8_t& e = ram[0x5f00 + (*c & 15)];
        bool old = e & 0x10;
        e = uint8_t((e & 15) | (*t ? 0x10 : 0));
        return value::of_bool(old);
    }
    // Colour 0 is the highest bit, so the default makes only colour 0 transparent, and a mask of
    // 0x4001 would pick colours 1 and 15.
    int mask = c ? (*c & 0xffff) : 0x8000;
    for (int i = 0; i < 16; ++i) {
        uint8_t& e = ram[0x5f00 + i];
        e = uint8_t((e & 15) | (((mask >> (15 - i)) & 1) ? 0x10 : 0));
    }
    return value::of_int(int16_t(prev));
}

int vm::api_pget(int x, int y) {
    x = int16_t(x - camx(ram));
    y = int16_t(y - camy(ram));
    // Outside the clip rectangle the answer is 0, whatever the screen holds there.
    if (x < ram[0x5f20] || x >= ram[0x5f22] || y < ram[0x5f21] || y >= ram[0x5f23]) return 0;
    if (x < 0 || x > 127 || y < 0 || y > 127) return 0;
    uint8_t b = draw_target()[y * 64 + x / 2];
    return x & 1 ? b >> 4 : b & 15;
}

void vm::api_pset(int x, int y, std::optional<int32_t> c) {
    // The pen changes even if the pixel turns out to be clipped.
    if (c) apply_colour(*c);
    set_pixel(int16_t(x - camx(ram)), int16_t(y - camy(ram)), colour_word(ram[0x5f25]));
}

// Four coordinates draw a line, two continue from the last end point, and fewer forget that point.
// The argument after the coordinates is the colour.
void vm::api_line(std::optional<int32_t> ax0, std::optional<int32_t> ay0, std::optional<int32_t> ax1,
                  std::optional<int32_t> ay1, std::optional<int32_t> c) {
    int x0, y0, x1, y1;
    if (!ax0 || !ay0) {
        // Bit 0 says there is no valid end point. The next call with coordinates then only stores
        // its end and draws nothing.
        ram[0x5f35] |= 1;
        if (ax0) apply_colour(*ax0);
        return;
    }
    if (!ax1 || !ay1) {
        x0 = int16_t(ram[0x5f3c] | ram[0x5f3d] << 8);
        y0 = int16_t(ram[0x5f3e] | ram[0x5f3f] << 8);
        x1 = fix_int(*ax0);
        y1 = fix_int(*ay0);
        if (ax1) apply_colour(*ax1);
    } else {
        x0 = fix_int(*ax0); y0 = fix_int(*ay0); x1 = fix_int(*ax1); y1 = fix_int(*ay1);
        if (c) apply_colour(*c);
    }
    // Stored before the camera is subtracted, so a continued line joins up even if the camera
    // moves in between.
    ram[0x5f3c] = uint8_t(x1); ram[0x5f3d] = uint8_t(x1 >> 8);
    ram[0x5f3e] = uint8_t(y1); ram[0x5f3f] = uint8_t(y1 >> 8);
    if (ram[0x5f35] & 1) {
        ram[0x5f35] &= uint8_t(~1);
        return;
    }
    uint32_t colour = colour_word(ram[0x5f25]);
    x0 = int16_t(x0 - camx(ram)); x1 = int16_t(x1 - camx(ram));
    y0 = int16_t(y0 - camy(ram)); y1 = int16_t(y1 - camy(ram));
    int dx = x1 - x0, dy = y1 - y0;
    // Clamping to one pixel outside the screen keeps the loop to at most 130 steps; set_pixel
    // rejects the outside ones.
    int x = std::clamp(x0, -1, 128), y = std::clamp(y0, -1, 128);
    int ex = std::clamp(x1, -1, 128), ey = std::clamp(y1, -1, 128);
    bool xmajor = std::abs(dx) >= std::abs(dy);
    // Must come before the divisions: once this case is gone, the longer axis has a non-zero
    // difference.
    if (dx == 0 && dy == 0) { set_pixel(x0, y0, colour); return; }
    // The other coordinate comes from the unclamped ends, which keeps the slope. A line from
    // (-100, 0) to (100, 50) starts at x = -1 with y = 24.75, rounded to 25.
    if (xmajor) y = nearest(y0 + (y1 - y0) * (double(x - x0) / dx));
    else x = nearest(x0 + (x1 - x0) * (double(y - y0) / dy));
    for (;;) {
        set_pixel(x, y, colour);
        if (xmajor ? x == ex : y == ey) break;
        if (xmajor) {
            x += ex >= x ? 1 : -1;
            y = nearest(y0 + (y1 - y0) * (double(x - x0) / dx));
        } else {
            y += ey >= y ? 1 : -1;
            x = nearest(x0 + (x1 - x0) * (double(y - y0) / dy));
        }
    }
}

// Paints everything outside the recorded spans. Span mode goes off first, or the hline calls would
// record again instead of drawing.
void vm::fill_inverted() {
    span_mode = false;
    uint32_t colour = colour_word(ram[0x5f25]);
    for (int y = 0; y < 128; ++y) {
        // A row the shape never touched still has left above right and is filled whole. Extents 10
        // to 20 fill 0-9 and 21-127.
        if (span_left[y] <= span_right[y]) {
            if (span_left[y] >= 1) hline(0, span_left[y] - 1, y, colour);
            if (span_right[y] <= 126) hline(span_right[y] + 1, 127, y, colour);
        } else {
            hline(0, 127, y, colour);
        }
    }
}

namespace {
// Inversion needs bit 1 of register 0x5f34 and bit 0x800 in a colour passed with this very call;
// the stored pen cannot ask for it.
bool inverted(const memory& ram, std::optional<int32_t> c) {
    return (ram[0x5f34] & 2) && c && (fix_int(*c) & 0x800);
}
}  // namespace

void vm::api_rect(int x0, int y0, int x1, int y1, std::optional<int32_t> c, bool fill) {
    x0 = int16_t(x0 - camx(ram)); x1 = int16_t(x1 - camx(ram));
    y0 = int16_t(y0 - camy(ram)); y1 = int16_t(y1 - camy(ram));
    int minx = std::min(x0, x1), maxx = std::max(x0, x1), miny = std::min(y0, y1), maxy = std::max(y0, y1);
    if (fill && inverted(ram, c)) {
        int i = fix_int(*c);
        ram[0x5f25] = uint8_t(i);
        if (i & 0x1000) { ram[0x5f31] = uint8_t(*c); ram[0x5f32] = uint8_t(*c >> 8); ram[0x5f33] = (i & 0x100) ? 1 : 0; }
        // Opposite extremes mark each row as empty, so the first recorded run sets both ends.
        span_left.fill(32767);
        span_right.fill(-32768);
        span_mode = true;
        // The colour is not used in span mode; fill_inverted takes it from the pen set above.
        for (int y = std::max(miny, -1); y <= std::min(maxy, 128); ++y) hline(minx, maxx, y, 0);
        fill_inverted();
        return;
    }
    // These returns come before the colour is applied, so an outline wholly off screen leaves the
    // pen alone. A filled one above or below the screen still sets it.
    if (maxx < 0 || minx > 127) return;
    if (!fill && (maxy < 0 || miny > 127)) return;
    if (c) apply_colour(*c);
    uint32_t colour = colour_word(ram[0x5f25]);
    if (fill) {
        for (int y = std::max(miny, -1); y <= std::min(maxy, 128); ++y) hline(minx, maxx, y, colour);
        return;
    }
    hline(minx, maxx, miny, colour);
    hline(minx, maxx, maxy, colour);
    // The horizontal edges already include the corners, so the sides start one row in.
    if (miny + 1 < maxy) {
        vline(minx, miny + 1, maxy - 1, colour);
        vline(maxx, miny + 1, maxy - 1, colour);
    }
}

void vm::api_circ(int x, int y, int r, std::optional<int32_t> c, bool fill) {
    x = int16_t(x - camx(ram));
    y = int16_t(y - camy(ram));
    bool inv = fill && inverted(ram, c);
    if (!inv && (x + r < 0 || x - r > 127 || y + r < 0 || y - r > 127)) return;
    if (c) apply_colour(*c);
    // Has to stand before span mode is switched on, because only fill_inverted switches it off
    // again.
    if (r < 0) return;
    uint32_t colour = colour_word(ram[0x5f25]);
    if (inv) {
        span_left.fill(32767);
        span_right.fill(-32768);
        span_mode = true;
    }
    // Kept in 32 bits: with 16-bit sums a radius near 32767 wraps the error term and
    // the loop would never meet its end.
    int px = r, py = 0, e = 0;
    // Walks one eighth of the circle and mirrors it into the rest. For r = 2 it visits (2, 0) and
    // (2, 1), then px drops below py and the loop ends. Radius 0 gives the centre pixel.
    do {
        if (fill) {
            hline(x - px, x + px, y - py, colour);
            hline(x - px, x + px, y + py, colour);
            hline(x - py, x + py, y - px, colour);
            hline(x - py, x + py, y + px, colour);
        } else {
            set_pixel(x + px, y + py, colour); set_pixel(x - px, y + py, colour);
            set_pixel(x + px, y - py, colour); set_pixel(x - px, y - py, colour);
            set_pixel(x + py, y + px, colour); set_pixel(x - py, y + px, colour);
            set_pixel(x + py, y - px, colour); set_pixel(x - py, y - px, colour);
        }
        py += 1;
        if (e < r - 1) e += 2 * py + 1;
        else { px -= 1; e += 2 * (py - px) + 1; }
    } while (py <= px);
    if (inv) fill_inverted();
}

void vm::api_oval(int x0, int y0, int x1, int y1, std::optional<int32_t> c, bool fill) {
    x0 = int16_t(x0 - camx(ram)); x1 = int16_t(x1 - camx(ram));
    y0 = int16_t(y0 - camy(ram)); y1 = int16_t(y1 - camy(ram));
    int minx = std::min(x0, x1), maxx = std::max(x0, x1), miny = std::min(y0, y1), maxy = std::max(y0, y1);
    bool inv = fill && inverted(ram, c);
    if (!inv && (maxx < 0 || minx > 127 || maxy < 0 || miny > 127)) return;
    if (c) apply_colour(*c);
    uint32_t colour = colour_word(ram[0x5f25]);
    if (inv) {
        span_left.fill(32767);
        span_right.fill(-32768);
        span_mode = true;
    }
    // Centre and radii may fall on half pixels. A radius is at least 1, which keeps the divisions
    // below away from zero.
    float cx = (minx + maxx) / 2.0f, cy = (miny + maxy) / 2.0f;
    float rx = std::max((maxx - minx) / 2.0f, 1.0f), ry = std::max((maxy - miny) / 2.0f, 1.0f);
    // Twice the centre, so X2 - x is the mirror image of x. Between 10 and 15 it is 25, and 13
    // pairs with 12.
    int X2 = int(2 * cx), Y2 = int(2 * cy);
    auto plot4 = [&](int x, int y) {
        set_pixel(x, y, colour); set_pixel(X2 - x, y, colour);
        set_pixel(x, Y2 - y, colour); set_pixel(X2 - x, Y2 - y, colour);
    };
    // The arc is split where its slope reaches 45 degrees, so each loop steps along the axis on
    // which it leaves no gaps. Radii 4 and 3 give bounds of 3.2 and 1.8.
    float bound1 = rx / std::sqrt(ry * ry / (rx * rx) + 1);
    for (int t = 0; t <= bound1; ++t) {
        int x = int(std::ceil(cx + t));
        // The square root is held at 0 or above, since rounding could push its argument just below
        // zero.
        int y = nearest(cy - (ry / rx) * std::sqrt(std::max(0.0f, rx * rx - float(t) * t)));
        if (fill) { vline(x, Y2 - y, y, colour); vline(X2 - x, Y2 - y, y, colour); }
        else plot4(x, y);
    }
    float bound2 = ry / std::sqrt(rx * rx / (ry * ry) + 1);
    for (int t = 0; fill ? t <= bound2 : t < bound2; ++t) {
        int y = int(std::ceil(cy + t));
        int x = nearest(cx - (rx / ry) * std::sqrt(std::max(0.0f, ry * ry - float(t) * t)));
        if (fill) { hline(X2 - x, x, y, colour); hline(X2 - x, x, Y2 - y, colour); }
        else plot4(x, y);
    }
    if (inv) fill_inverted();
}

}  // namespace vantile::p8::pico8
