// Sprite sheet, flags, map and the textured drawing built on them. Every loop visits
// only destination pixels inside the clip rectangle and the screen, so a huge size
// costs no more than a full screen.
#include "systems/pico8/Pico8.hpp"

#include <algorithm>
#include <cmath>

namespace vantile::p8::pico8 {

namespace {
// The two bytes are little-endian and the cast makes the camera signed: 0xff, 0xff gives -1, not
// 65535.
int16_t camx(const memory& r) { return int16_t(r[0x5f28] | r[0x5f29] << 8); }
int16_t camy(const memory& r) { return int16_t(r[0x5f2a] | r[0x5f2b] << 8); }
int nearest(double v) { return int(std::round(v)); }
}  // namespace

// Two texels share a byte, the even x in the low nibble: x=5, y=1 reads the high nibble of byte
// 66. Coordinates off the sheet give colour 0, so callers pass computed positions without checking
// them, and that 0 still goes through their palette lookup.
int vm::sheet_texel(int x, int y) const {
    if (x < 0 || x > 127 || y < 0 || y > 127) return 0;
    const uint8_t* sheet = &ram[ram[0x5f54] == 0x60 ? 0x6000 : 0x0000];
    uint8_t b = sheet[y * 64 + x / 2];
    return x & 1 ? b >> 4 : b & 15;
}

int vm::api_sget(int x, int y) const { return sheet_texel(x, y); }

void vm::api_sset(int x, int y, std::optional<int> c) {
    if (x < 0 || x > 127 || y < 0 || y > 127) return;
    // The colour is mapped through the palette at 0x5f00 before it is stored, so a later sget
    // returns the mapped colour. Without an argument the byte at 0x5f25 supplies it.
    int colour = ram[0x5f00 + ((c ? *c : ram[0x5f25]) & 15)] & 15;
    uint8_t* b = &ram[(ram[0x5f54] == 0x60 ? 0x6000 : 0x0000) + y * 64 + x / 2];
    *b = x & 1 ? uint8_t((*b & 0x0f) | colour << 4) : uint8_t((*b & 0xf0) | colour);
}

value vm::api_fget(std::optional<int> n, std::optional<int> f) const {
    if (!n) return value{};
    int byte = *n >= 0 && *n <= 255 ? ram[0x3000 + *n] : 0;
    if (!f) return value::of_int(byte);
    // Bit numbers wrap modulo 32, negative ones too: -1 becomes 31. The flags fill eight bits, so
    // 8 to 31 read as false.
    int bit = ((*f % 32) + 32) % 32;
    return value::of_bool((byte >> bit) & 1);
}

void vm::api_fset(std::optional<int> n, std::optional<int> f, std::optional<bool> v) {
    if (!n || !f || *n < 0 || *n > 255) return;
    uint8_t& b = ram[0x3000 + *n];
    // With two arguments f is the whole new byte, not a bit number: n=1, f=3 sets bits 0 and 1 and
    // clears the rest.
    if (!v) { b = uint8_t(*f); return; }
    int bit = ((*f % 32) + 32) % 32;
    if (bit > 7) return;
    b = *v ? uint8_t(b | 1 << bit) : uint8_t(b & ~(1 << bit));
}

// A width byte of 0 means 256, which also keeps map_height from dividing by zero.
int vm::map_width() const { return ram[0x5f57] ? ram[0x5f57] : 256; }

int vm::map_height() const {
    // From 0x80 up, the byte at 0x5f56 is the page where the map starts and it runs to the end of
    // memory: 0x80 gives 0x8000 bytes, 128 rows at width 256. Below that the map has 0x2000 bytes,
    // 64 rows at width 128.
    int region = ram[0x5f56] >= 0x80 ? 0x10000 - ram[0x5f56] * 256 : 0x2000;
    return int16_t(region / map_width());
}

// The address is masked to 64 KiB but x and y are not checked against the map: callers do that, or
// wrap them first.
int vm::map_cell(int x, int y) const {
    int w = map_width();
    if (ram[0x5f56] >= 0x80) return ram[(ram[0x5f56] * 256 + x + w * y) & 0xffff];
    // The xor and subtraction put the second half of the map below the first: index 0x0fff lands
    // at 0x2fff, index 0x1000 at 0x1000. That second half shares its bytes with sheet rows 64 to
    // 127 when the sheet is at 0.
    int i = x + w * y;
    return ram[(0x2000 + ((i ^ 0x1000) - 0x1000)) & 0xffff];
}

int vm::api_mget(int x, int y) const {
    if (x < 0 || y < 0 || x >= map_width() || y >= map_height()) return 0;
    return map_cell(x, y);
}

void vm::api_mset(int x, int y, uint8_t v) {
    if (x < 0 || y < 0 || x >= map_width() || y >= map_height()) return;
    int w = map_width();
    // The address sums must stay the same as in map_cell, or mget would not read back what was set
    // here.
    if (ram[0x5f56] >= 0x80) ram[(ram[0x5f56] * 256 + x + w * y) & 0xffff] = v;
    else ram[(0x2000 + (((x + w * y) ^ 0x1000) - 0x1000)) & 0xffff] = v;
}

namespace {
// The destination columns [lo, hi) of a run starting at `start` of `size` pixels that
// can change a pixel: inside both the clip rectangle and the screen.
std::pair<int, int> visible(int start, int size, int clip_lo, int clip_hi) {
    // Both bounds count from `start`, not from the screen edge: start=-3, size=8 under a full clip
    // gives 3 to 8. When nothing shows, hi is at most lo and the callers' loops do not run.
    int lo = std::max({0, clip_lo - start, -start});
    int hi = std::min({size, clip_hi - start, 128 - start});
    return {lo, hi};
}
}  // namespace

void vm::api_spr(int n, int x, int y, std::optional<int32_t> w, std::optional<int32_t> h, bool fx, bool fy) {
    int xs = int16_t(x - camx(ram)), ys = int16_t(y - camy(ram));
    // Sizes are 16.16 numbers of eight-pixel cells: 1.5 is 0x18000 and gives 12 pixels. The
    // product is taken in 64 bits because eight times a large size overflows 32.
    int pw = w ? int16_t((int64_t(*w) * 8) >> 16) : 8;
    int ph = h ? int16_t((int64_t(*h) * 8) >> 16) : 8;
    if (xs + pw < 1 || xs > 127 || ys + ph < 1 || ys > 127 || ph < 1) return;
    int sx = (n % 16) * 8, sy = (n / 16) * 8;
    auto [i0, i1] = visible(xs, pw, ram[0x5f20], ram[0x5f22]);
    auto [j0, j1] = visible(ys, ph, ram[0x5f21], ram[0x5f23]);
    for (int j = j0; j < j1; ++j) {
        // Flipping mirrors the source row and leaves the destination alone, so the clipped range
        // still holds.
        int ty = sy + (fy ? ph - 1 - j : j);
        for (int i = i0; i < i1; ++i) {
            int t = sheet_texel(sx + (fx ? pw - 1 - i : i), ty);
            uint8_t e = ram[0x5f00 + t];
            // A palette entry with bit 0x10 set, or any other above 15, leaves the pixel as it
            // was.
            if (e & 0x10 || e > 15) continue;
            set_pixel(xs + i, ys + j, uint32_t(e) << 16);
        }
    }
}

void vm::api_sspr(int sx, int sy, int sw, int sh, int dx, int dy, std::optional<int> odw, std::optional<int> odh,
                  bool fx, bool fy) {
    int dw = odw ? *odw : sw, dh = odh ? *odh : sh;
    int xs = int16_t(dx - camx(ram)), ys = int16_t(dy - camy(ram));
    // A negative width extends to the left with dx as its last column: dx=20, dw=-8 starts at 13
    // and ends at 20.
    if (dw < -1) xs += dw + 1;
    if (dh < -1) ys += dh + 1;
    // The xor lets a negative size and a requested flip cancel out.
    fx ^= dw < 0;
    fy ^= dh < 0;
    int aw = std::abs(dw), ah = std::abs(dh);
    // The tests of ah and aw also guard the divisions in the loops.
    if (xs > 127 || xs + aw < 1 || ys + ah < 1 || ys > 127 || ah < 1 || aw < 1) return;
    auto [i0, i1] = visible(xs, aw, ram[0x5f20], ram[0x5f22]);
    auto [j0, j1] = visible(ys, ah, ram[0x5f21], ram[0x5f23]);
    for (int j = j0; j < j1; ++j) {
        int jj = fy ? ah - 1 - j : j;
        // Scaling truncates: with sh=8 and ah=16, row 5 reads source row 2.
        int ty = sy + int(int64_t(jj) * sh / ah);
        for (int i = i0; i < i1; ++i) {
            int ii = fx ? aw - 1 - i : i;
            int tx = sx + int(int64_t(ii) * sw / aw);
            int t = sheet_texel(tx, ty);
            uint8_t e = ram[0x5f00 + t];
            if (e & 0x10 || e > 15) continue;
            set_pixel(xs + i, ys + j, uint32_t(e) << 16);
        }
    }
}

void vm::api_map(int cx, int cy, int sx, int sy, std::optional<int> ocw, std::optional<int> och, int layers) {
    int W = map_width(), H = map_height();
    int cw, ch;
    if (!ocw && !och) {
        cw = W;
        // At the default place half the rows are drawn by default, 32 of 64 at width 128, leaving
        // out those that share memory with the sheet.
        ch = ram[0x5f56] >= 0x80 ? H : H / 2;
    } else {
        // If one size is given, the other counts as 0 and nothing is drawn.
        cw = ocw ? *ocw : 0;
        ch = och ? *och : 0;
    }
    int xs = int16_t(sx - camx(ram)), ys = int16_t(sy - camy(ram));
    int64_t pw = int64_t(cw) * 8, ph = int64_t(ch) * 8;
    // The clamp lets the 64-bit size fit an int without changing the result: 1 << 20 reaches past
    // the screen from any 16-bit start.
    auto [i0, i1] = visible(xs, int(std::clamp<int64_t>(pw, -1, 1 << 20)), ram[0x5f20], ram[0x5f22]);
    auto [j0, j1] = visible(ys, int(std::clamp<int64_t>(ph, -1, 1 << 20)), ram[0x5f21], ram[0x5f23]);
    const bool zero_drawn = ram[0x5f36] & 8;
    const int map_w = W * 8, map_h = H * 8;
    for (int j = j0; j < j1; ++j) {
        const int ty = cy * 8 + j;  // cel and screen values are 16-bit: no overflow
        if (ty < 0 || ty >= map_h) continue;
        int last_cell_x = -1;
        bool skip_cell = true;
        int cell = 0, texel_row = 0;
        for (int i = i0; i < i1; ++i) {
            const int tx = cx * 8 + i;
            if (tx < 0 || tx >= map_w) continue;
            // One cell covers eight pixels of the row: look it up once.
            if ((tx >> 3) != last_cell_x) {
                last_cell_x = tx >> 3;
                cell = map_cell(tx >> 3, ty >> 3);
                // One shared flag bit is enough: layers=5 draws a cell with flags 4. Layers 0
                // turns the filter off.
                skip_cell = (layers && !(ram[0x3000 + cell] & layers)) || (cell == 0 && !zero_drawn);
                texel_row = (cell / 16) * 8 + (ty & 7);
            }
            if (skip_cell) continue;
            int t = sheet_texel((cell % 16) * 8 + (tx & 7), texel_row);
            uint8_t e = ram[0x5f00 + t];
            if (e & 0x10 || e > 15) continue;
            set_pixel(xs + i, ys + j, uint32_t(e) << 16);
        }
    }
}

void vm::api_tline(int x0, int y0, int x1, int y1, int32_t mx, int32_t my, std::optional<int32_t> omdx,
                   std::optional<int32_t> omdy, int layers) {
    // Map positions and steps are 16.16 cells, so the default 0x2000 is an eighth of a cell: one
    // texel per pixel.
    int32_t mdx = omdx ? *omdx : 0x2000, mdy = omdy ? *omdy : 0;
    int64_t wm = int64_t(ram[0x5f38] ? ram[0x5f38] : 128) << 16;
    int64_t hm = int64_t(ram[0x5f39] ? ram[0x5f39] : 128) << 16;
    auto wrap = [](int64_t v, int64_t m) { v %= m; return v < 0 ? v + m : v; };
    int64_t u = wrap(mx, wm), v = wrap(my, hm);
    x0 = int16_t(x0 - camx(ram)); x1 = int16_t(x1 - camx(ram));
    y0 = int16_t(y0 - camy(ram)); y1 = int16_t(y1 - camy(ram));
    int dx = x1 - x0, dy = y1 - y0;
    // The ends are cut to one pixel beyond the screen, which bounds the walk to 130 steps however
    // long the line is.
    int x = std::clamp(x0, -1, 128), y = std::clamp(y0, -1, 128);
    int ex = std::clamp(x1, -1, 128), ey = std::clamp(y1, -1, 128);
    bool ymajor = std::abs(dx) < std::abs(dy);
    // Pixels cut from the start still move the texture: x0=-20 starts at -1, so u and v advance by
    // 19 steps at once.
    int64_t skip = std::abs(ymajor ? y - y0 : x - x0);
    u = wrap(u + int64_t(mdx) * skip, wm);
    v = wrap(v + int64_t(mdy) * skip, hm);
    // The other axis is computed from the uncut ends, which keeps the slope. A y-major line has a
    // nonzero dy, so the division holds.
    if (ymajor) x = nearest(x0 + (double(y - y0) / dy) * dx);
    else if (dx != 0) y = nearest(y0 + (double(x - x0) / dx) * dy);
    int W = map_width(), H = map_height();
    // A map of 0x8000 bytes one cell wide is 32768 rows, which the 16-bit height wraps
    // to a negative number: such a map is taken as one row rather than wrapping by it.
    if (H < 1) H = 1;
    for (;;) {
        int cx = (ram[0x5f3a] + int(u >> 16)) % W, cy = (ram[0x5f3b] + int(v >> 16)) % H;
        int cell = map_cell(cx, cy);
        if ((cell || (ram[0x5f36] & 8)) && (!layers || (ram[0x3000 + cell] & layers))) {
            // The top three fraction bits pick the texel: u=0x14000 is cell 1, texel 2.
            int t = sheet_texel((cell % 16) * 8 + int((u >> 13) & 7), (cell / 16) * 8 + int((v >> 13) & 7));
            uint8_t e = ram[0x5f00 + t];
            if (!(e & 0x10) && e <= 15) set_pixel(x, y, uint32_t(e) << 16);
        }
        if (ymajor) {
            // The end is tested after drawing, so both ends are included and a line of no length
            // draws one pixel.
            if (y == ey) break;
            y += dy < 0 ? -1 : 1;
            x = nearest(x0 + (double(y - y0) / dy) * dx);
        } else {
            if (x == ex) break;
            x += dx < 0 ? -1 : 1;
            y = dx ? nearest(y0 + (double(x - x0) / dx) * dy) : y;
        }
        u = wrap(u + mdx, wm);
        v = wrap(v + mdy, hm);
    }
}

}  // namespace vantile::p8::pico8
