// Text printing: glyphs of the built-in 4 x 6 font (the boot cartridge's sprite sheet)
// or of a custom font in memory, and the control codes 0-15.
#include "systems/pico8/Pico8.hpp"

#include <algorithm>

namespace vantile::p8::pico8 {

namespace {
// Draws a string into the draw target and moves the cursor kept in console memory. vm::api_print
// sets up one print_context from the attribute, cursor and colour bytes, then loops over the
// string: item handles a glyph or control code, passes code 6 on to command, and returns the index
// to continue from. Positions are 16.16 fixed point inside the context and go back to memory as
// whole bytes at the end, so the next call carries on there. Attributes, positions and colours
// must be set before the first item runs.
int16_t camx(const memory& r) { return int16_t(r[0x5f28] | r[0x5f29] << 8); }
int16_t camy(const memory& r) { return int16_t(r[0x5f2a] | r[0x5f2b] << 8); }
// Parameter digit: 0-9, then letters from 'a' as 10 upwards, so 'g' is 16 and 'z' is 35. Other
// bytes count as 0, as does the 0 that at() gives past the end of the text.
int digit(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 97 && c <= 153) return c - 87;
    return 0;
}
// Strict hexadecimal, unlike digit: the -1 lets the poke commands give up on a malformed address
// or count.
int hexdigit(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

// State of one print call. It refers to the caller's string and machine, so it must not outlive
// them. The constructor leaves attributes, positions and colours unset; init and api_print supply
// them.
struct print_context {
    vm& m;
    const std::string& s;
    bool y_given;
    // Positions are numbers with fractions (16.16) for the whole call; glyphs land on
    // their integer parts.
    int32_t x, y, home_x, saved_y;
    int tallest = 0;
    bool drew_any = false;
    uint32_t attrs;
    bool border, wide, tall, solid, invert, stripey, custom;
    int char_w, wide_w, font_h, line_h, tab_w, right = 128, rows;
    uint32_t fg, bg;
    int last_width = 0;
    bool decoration = false;
    int deco_dx = 0, deco_dy = 0;
    bool stop = false;
    bool no_newline = false;

    print_context(vm& vm_, const std::string& text, bool yg) : m(vm_), s(text), y_given(yg) {}

    uint8_t at(size_t i) const { return i < s.size() ? uint8_t(s[i]) : 0; }

    // A position moved by whole pixels, wrapping as the console's numbers do.
    static int32_t moved(int32_t p, int pixels) { return int32_t(uint32_t(p) + uint32_t(pixels) * 65536u); }

    // Loads one font's metrics, then lets nonzero 4-bit fields of the attribute word replace them.
    // Codes 14 and 15 run this in mid-text, which discards sizes set by the x and y commands.
    void set_font(bool use_custom) {
        custom = use_custom;
        int field_w = (attrs >> 8) & 15, field_h = (attrs >> 12) & 15, field_ww = (attrs >> 16) & 15;
        if (custom) {
            char_w = m.ram[0x5600]; wide_w = m.ram[0x5601]; font_h = m.ram[0x5602];
            rows = std::min<int>(m.ram[0x5602], 8);
        } else {
            char_w = 4; wide_w = 8; font_h = 6; rows = 5;
        }
        if (field_w) char_w = field_w;
        if (field_ww) wide_w = field_ww;
        line_h = field_h ? field_h : font_h;
    }

    void init(uint32_t attr_word) {
        attrs = attr_word;
        border = attrs & 2; wide = attrs & 4; tall = attrs & 8; solid = attrs & 16;
        invert = attrs & 32; stripey = attrs & 64;
        set_font(attrs & 128);
        int t = (attrs >> 20) & 15;
        tab_w = t ? (t + 1) * 4 : 16;
    }

    // Packs a colour for set_pixel: fill pattern in bits 0-15, the low bit of 0x5f33 in bit 24,
    // two colours in bits 16-19 and 20-23. Both nibbles of d go through the table at 0x5f00; d =
    // 35 looks up entries 3 and 2.
    uint32_t word_for(int d) const {
        uint32_t pattern = uint32_t(m.ram[0x5f31] | m.ram[0x5f32] << 8) | uint32_t(m.ram[0x5f33] & 1) << 24;
        return pattern | uint32_t(m.ram[0x5f00 + (d & 15)] & 15) << 16 | uint32_t(m.ram[0x5f00 + ((d >> 4) & 15)] & 15) << 20;
    }

    void scroll(int n) {
        // More rows than the screen holds clear the whole of it.
        n = std::clamp(n, 0, 128);
        uint8_t* t = m.draw_target();
        std::copy(t + n * 64, t + 0x2000, t);
        std::fill(t + (128 - n) * 64, t + 0x2000, uint8_t(0));
    }

    bool glyph_pixel(int code, const uint8_t* inline_rows, int k, int r) const {
        if (inline_rows) return (inline_rows[r] >> k) & 1;
        if (custom) return (m.ram[(0x5600 + 8 * code + r) & 0xffff] >> k) & 1;
        // The built-in sheet has 32 cells of 4 x 6 pixels per row. Codes from 128 take two cells:
        // 128 starts at cell 128 and 129 at cell 130, so k may run to 7.
        int g = code < 128 ? code : 2 * code - 128;
        int col = (g % 32) * 4 + k, row = (g / 32) * 6 + r;
        if (col > 127 || row > 127) return false;
        uint8_t b = m.bios.rom[row * 64 + col / 2];
        return (col & 1 ? b >> 4 : b & 15) != 0;
    }

    void draw_glyph(int code, const uint8_t* inline_rows) {
        // advance is the step to the next glyph, own the width that has pixel data. A built-in
        // glyph widened to 8 has background in columns 4-7; a narrower advance cuts it off.
        int advance = inline_rows ? 8 : code >= 128 ? wide_w : char_w;
        int own = inline_rows ? 8 : code >= 128 ? (custom ? m.ram[0x5601] : 8) : (custom ? m.ram[0x5600] : 4);
        int cols = std::min(advance, own);
        int glyph_h = inline_rows ? 8 : line_h;
        int rows_drawn = inline_rows ? 8 : std::min(rows, line_h);
        int adjust_y = 0;
        if (custom && !inline_rows && m.ram[0x5605]) {
            // Per-glyph adjustment, two codes to a byte with odd codes in the high nibble. The low
            // 3 bits are a signed width change, so 6 means -2; bit 3 lowers the glyph by one
            // pixel.
            int nib = (m.ram[0x5600 + code / 2] >> (code & 1 ? 4 : 0)) & 15;
            int w = nib & 7;
            if (w >= 4) w -= 8;
            advance += w;
            if (nib & 8) adjust_y = 1;
        }
        // Wraps when the glyph would cross the right limit: with limit 128 and advance 4, x = 124
        // fits and 125 wraps. The 64-bit sum keeps a large x from overflowing.
        if ((m.ram[0x5f36] & 0x80) && int64_t(x) + int64_t(advance) * 65536 > int64_t(right) * 65536) {
            y = moved(y, tallest);
            x = home_x;
        }
        tallest = std::max(tallest, glyph_h << (tall ? 1 : 0));
        // Makes room at the bottom: y = 124 with height 6 scrolls by 2 and continues at 122. It
        // must come before gy is worked out, so that the glyph lands on the scrolled row.
        if (!y_given && !(m.ram[0x5f36] & 4) && !(m.ram[0x5f36] & 0x40) && fix_int(y) + tallest > 128) {
            int n = fix_int(y) + tallest - 128;
            scroll(n);
            y = moved(y, -n);
        }
        int gx = fix_int(x) - camx(m.ram) + int((attrs >> 24) & 15) + (decoration ? deco_dx : 0);
        int gy = fix_int(y) - camy(m.ram) + int((attrs >> 28) & 15) + (decoration ? deco_dy : 0);
        if (custom && !inline_rows) { gx += int8_t(m.ram[0x5603]); gy += int8_t(m.ram[0x5604]) + adjust_y; }
        int sw = wide ? 1 : 0, sh = tall ? 1 : 0;
        // The border adds a row above and a column to the left. These cells lie outside the glyph,
        // so they show as background if solid, or as foreground if inverted.
        int start = border ? -1 : 0;
        // Only the cells that reach the screen are visited: a large custom font costs
        // no more than the screen per glyph.
        for (int r = start; r < glyph_h; ++r) {
            int row_y = gy + (r << sh);
            if (row_y + sh < 0) continue;
            if (row_y > 127) break;
            for (int k = start; k < advance; ++k) {
                int col_x = gx + (k << sw);
                if (col_x + sw < 0) continue;
                if (col_x > 127) break;
                // The range tests come first because r and k can be -1 or lie beyond the glyph's
                // data.
                bool on = r >= 0 && r < rows_drawn && k >= 0 && k < cols && glyph_pixel(code, inline_rows, k, r);
                if (invert) on = !on;
                int px = gx + (k << sw), py = gy + (r << sh);
                // A cell covers up to 2 x 2 pixels. With stripes on, just the top left one takes
                // the foreground; the others take the background or stay untouched.
                for (int by = 0; by <= sh; ++by)
                    for (int bx = 0; bx <= sw; ++bx) {
                        bool first = bx == 0 && by == 0;
                        if (on) {
                            if (first || !stripey) m.set_pixel(px + bx, py + by, fg);
                            else if (solid) m.set_pixel(px + bx, py + by, bg);
                        } else if (solid) {
                            m.set_pixel(px + bx, py + by, bg);
                        }
                    }
            }
        }
        drew_any = true;
        // A decoration goes over an earlier glyph, so it leaves the cursor and last_width alone,
        // and the flag covers a single glyph.
        if (decoration) {
            decoration = false;
        } else {
            last_width = advance << sw;
            x = moved(x, last_width);
        }
    }

    // Handles the control or glyph at i; returns the position after it.
    size_t item(size_t i) {
        uint8_t c = at(i);
        if (c >= 16) {
            draw_glyph(c, nullptr);
            return i + 1;
        }
        switch (c) {
        case 0: stop = true; no_newline = true; return s.size();
        case 2: {
            int d = digit(at(i + 1));
            bg = word_for(d);
            solid = true;
            return i + 2;
        }
        case 3: x = moved(x, digit(at(i + 1)) - 16); return i + 2;
        case 4: y = moved(y, digit(at(i + 1)) - 16); return i + 2;
        case 5:
            x = moved(x, digit(at(i + 1)) - 16);
            if (i + 2 < s.size()) { y = moved(y, digit(at(i + 2)) - 16); return i + 3; }
            return i + 2;
        case 6: return command(i + 1);
        case 7: {
            size_t j = i + 1;
            m.play_print_sound(s, j);
            return j;
        }
        case 8: x = moved(x, -last_width); return i + 1;
        case 9:  // to the next tab stop; stops 0 apart (\^s0) leave the cursor where it is
            if (tab_w > 0) {
                const int64_t tab = int64_t(tab_w) * 65536;
                // The doubled modulo keeps the remainder non-negative left of column 0. With
                // 16-pixel stops, x = 5 goes to 16, x = 16 to 32 and x = -3 to 0.
                x = int32_t(uint32_t(x) + uint32_t(tab - (((int64_t(x) % tab) + tab) % tab)));
            }
            return i + 1;
        case 10:
            // Before the first glyph there is no drawn height, so the font's own counts. A further
            // newline straight after steps by line_h, left in tallest.
            y = moved(y, drew_any ? tallest : font_h);
            tallest = line_h;
            x = home_x;
            return i + 1;
        case 11: {
            // Packs two offsets: the low 2 bits for x, the rest for y. 'y' is 34, which gives 2 -
            // 2 and 8 - 8, exactly on top of the previous glyph.
            int d = digit(at(i + 1));
            decoration = true;
            deco_dx = (d & 3) - 2 - last_width;
            deco_dy = (d >> 2) - 8;
            return i + 2;
        }
        case 12: {
            int d = digit(at(i + 1));
            m.ram[0x5f25] = uint8_t(d);
            fg = word_for(d);
            return i + 2;
        }
        case 13: x = home_x; return i + 1;
        case 14: set_font(true); return i + 1;
        case 15: set_font(false); return i + 1;
        default: return i + 1;
        }
    }

    // Handles what follows code 6; a leading '-' switches an attribute off and is ignored by
    // commands that take values. Returns the index after the command, or the end of the text to
    // drop the rest.
    size_t command(size_t i) {
        bool off = false;
        if (at(i) == '-') { off = true; ++i; }
        if (i >= s.size()) return i;
        uint8_t c = at(i);
        auto d1 = [&] { return digit(at(i + 1)); };
        switch (c) {
        case 'w': wide = !off; return i + 1;
        case 't': tall = !off; return i + 1;
        case '=': stripey = !off; return i + 1;
        case 'i': invert = !off; return i + 1;
        case 'b': border = !off; return i + 1;
        case '#': solid = !off; return i + 1;
        case 'p': wide = tall = stripey = !off; return i + 1;
        case 'c':
            m.api_cls(uint8_t(d1()));
            x = fix_from_int(m.ram[0x5f26]);
            y = fix_from_int(m.ram[0x5f27]);
            return i + 2;
        case 'g': x = home_x; y = saved_y; return i + 1;
        case 'h': saved_y = y; home_x = x; return i + 1;
        case 'j':
            x = fix_from_int(4 * d1());
            if (i + 2 < s.size()) { y = fix_from_int(4 * digit(at(i + 2))); return i + 3; }
            return i + 2;
        case 'r': right = 4 * d1(); return i + 2;
        case 's': tab_w = 4 * d1(); return i + 2;
        case 'x': char_w = d1(); wide_w = custom ? char_w : char_w + 4; return i + 2;
        case 'y': line_h = d1(); return i + 2;
        case '.': {
            // i is inside the text here, so the subtraction cannot underflow. With fewer than 8
            // bytes left, the rest is dropped.
            if (s.size() - (i + 1) < 8) return s.size();
            uint8_t rows8[8];
            for (int r = 0; r < 8; ++r) rows8[r] = at(i + 1 + r);
            draw_glyph(0, rows8);
            return i + 9;
        }
        case ':': {
            if (s.size() - (i + 1) < 16) return s.size();
            uint8_t rows8[8];
            for (int r = 0; r < 8; ++r) {
                int hi = digit(at(i + 1 + 2 * r)), lo = digit(at(i + 2 + 2 * r));
                // digit accepts letters beyond 'f', which would not fit a nibble; they count as 0.
                if (hi > 15) hi = 0;
                if (lo > 15) lo = 0;
                rows8[r] = uint8_t(hi << 4 | lo);
            }
            draw_glyph(0, rows8);
            return i + 17;
        }
        case '!': {
            int a = 0;
            for (int k = 1; k <= 4; ++k) {
                int h = hexdigit(at(i + k));
                if (h < 0) return s.size();
                a = a * 16 + h;
            }
            for (size_t k = i + 5; k < s.size(); ++k) m.raw_poke(uint16_t(a + (k - i - 5)), at(k));
            return s.size();
        }
        case '@': {
            int a = 0, n = 0;
            for (int k = 1; k <= 8; ++k) {
                int h = hexdigit(at(i + k));
                if (h < 0) return s.size();
                (k <= 4 ? a : n) = (k <= 4 ? a : n) * 16 + h;
            }
            size_t k = i + 9;
            for (int w = 0; w < n && k < s.size(); ++w, ++k) m.raw_poke(uint16_t(a + w), at(k));
            return k;
        }
        default: return i + 1;
        }
    }
};

// Returns the final x and the bottom of the last line, both 16.16, or nothing if there is no text.
// Without a y, the second argument is the colour and printing starts at the stored cursor.
std::optional<std::pair<int32_t, int32_t>> vm::api_print(std::optional<std::string> os, std::optional<int32_t> ox,
                                                         std::optional<int32_t> oy, std::optional<int32_t> oc) {
    if (!os) return std::nullopt;
    const std::string& s = *os;
    std::optional<int32_t> c = oc;
    bool y_given = oy.has_value();
    if (!y_given) c = ox;
    uint32_t bg_pattern = uint32_t(ram[0x5f31] | ram[0x5f32] << 8) | uint32_t(ram[0x5f33] & 1) << 24;
    if (c) apply_colour(*c);
    print_context p(*this, s, y_given);
    uint32_t attr = uint32_t(ram[0x5f58]) | uint32_t(ram[0x5f59]) << 8 | uint32_t(ram[0x5f5a]) << 16 |
                    uint32_t(ram[0x5f5b]) << 24;
    // Unless bit 0 of 0x5f58 is set, the low byte becomes 2, border alone. The higher bytes, with
    // sizes and offsets, apply either way.
    if (!(ram[0x5f58] & 1)) attr = (attr & ~0xffu) | 2;
    p.init(attr);
    if (y_given) {
        p.x = ox.value_or(0);
        p.y = *oy;
        p.home_x = p.x;
    } else {
        p.x = fix_from_int(ram[0x5f26]);
        p.y = fix_from_int(ram[0x5f27]);
        p.home_x = fix_from_int(ram[0x5f24]);
    }
    p.saved_y = p.y;
    p.fg = uint32_t(ram[0x5f00 + (ram[0x5f25] & 15)] & 15) << 16;
    uint8_t bgc = ram[0x5f00] & 15;
    p.bg = bg_pattern | uint32_t(bgc) << 16 | uint32_t(bgc) << 20;
    size_t i = 0;
    int repeat = 0;
    while (i < s.size() && !p.stop) {
        // Code 1 repeats the next item: for n = 3, repeat becomes 2 and item runs three times at
        // the same i before i moves on. n = 0 skips the next byte.
        if (uint8_t(s[i]) == 1) {
            if (i + 1 >= s.size()) { p.no_newline = true; break; }
            int n = digit(p.at(i + 1));
            if (i + 2 >= s.size()) {
                p.no_newline = true;
                p.x = p.home_x;
                p.y = print_context::moved(p.y, n * p.line_h);
                break;
            }
            i += 2;
            if (n == 0) { ++i; continue; }
            repeat = n - 1;
            continue;
        }
        size_t next = p.item(i);
        if (repeat > 0) { --repeat; continue; }
        i = next;
    }
    // Measured before the closing newline, which sends x back home.
    const int32_t end_x = p.x;
    const int32_t bottom = print_context::moved(p.y, p.tallest);
    if (!p.no_newline && !(ram[0x5f36] & 4)) {
        p.x = p.home_x;
        p.y = print_context::moved(p.y, std::max(p.tallest, p.line_h));
        // A 6-row line still fits at y = 122; y = 124 scrolls by 6 and ends at 118.
        if (!y_given && !(ram[0x5f36] & 0x40) && fix_int(p.y) > 122) {
            p.scroll(6);
            p.y = print_context::moved(p.y, -6);
        }
    }
    ram[0x5f26] = uint8_t(fix_int(p.x));
    ram[0x5f27] = uint8_t(fix_int(p.y));
    ram[0x5f24] = uint8_t(fix_int(p.home_x));
    return std::pair<int32_t, int32_t>{end_x, bottom};
}

std::array<uint8_t, 3> vm::api_cursor(uint8_t x, uint8_t y, std::optional<uint8_t> c) {
    std::array<uint8_t, 3> prev{ram[0x5f26], ram[0x5f27], ram[0x5f25]};
    ram[0x5f26] = x;
    ram[0x5f27] = y;
    ram[0x5f24] = x;
    if (c) ram[0x5f25] = *c;
    return prev;
}

// Parses a tune at i, stores it as a sound effect record and starts it. i ends on the first byte
// that is still text to print, even when nothing is played.
void vm::play_print_sound(const std::string& s, size_t& i) {
    auto at = [&](size_t k) -> uint8_t { return k < s.size() ? uint8_t(s[k]) : 0; };
    int slot = -1;
    if (at(i) >= '0' && at(i) <= '9') {
        slot = at(i) - '0';
        ++i;
        if (at(i) >= '0' && at(i) <= '9') { slot = slot * 10 + (at(i) - '0'); ++i; }
    } else {
        slot = 60;
        // Without a number, takes the highest of slots 63-60 that no channel is playing; if all
        // four are busy, 60 is overwritten.
        for (int c = 63; c >= 60; --c) {
            bool busy = false;
            for (auto& ch : st.channels) busy |= ch.main.sfx == c;
            if (!busy) { slot = c; break; }
        }
    }
    if (slot > 63) {
        // The record would lie past the sound effects; only the text is consumed.
        slot = -1;
    }
    // Record layout: 32 two-byte notes, flags at 64, speed at 65, loop start and end at 66 and 67.
    uint8_t rec[68] = {};
    rec[65] = 4;
    for (;;) {
        uint8_t c = at(i);
        if (c == 'z') { rec[64] = uint8_t(digit(at(i + 1))); i += 2; }
        else if (c == 's') { rec[65] = uint8_t(digit(at(i + 1))); i += 2; }
        else if (c == 'l') { rec[66] = uint8_t(digit(at(i + 1))); rec[67] = uint8_t(digit(at(i + 2))); i += 3; }
        else break;
    }
    // No notes given: one note at speed 16. The word 0x0a2e is pitch 46, instrument 0, volume 5.
    if (i >= s.size()) {
        rec[65] = 16;
        rec[0] = 0x2e;
        rec[1] = 0x0a;
    } else {
        int octave = 3, volume = 5, instrument = 5, effect = 0, n = 0;
        // A letter's index is its semitone, c = 0 to b = 11, with spaces at the sharps.
        static const char names[] = "c d ef g a b";
        while (n < 32 && i < s.size() && at(i) != ' ') {
            uint8_t c = at(i);
            if (c == '.') { ++n; ++i; continue; }
            // Lowering has no floor (a note takes the volume's low 3 bits, so 0 lowered
            // plays at 7); raising stops at 7, so it climbs back from below 0.
            if (c == '<') { --volume; ++i; continue; }
            if (c == '>') { volume = std::min(volume + 1, 7); ++i; continue; }
            if (c == 'x' || c == 'v' || c == 'i') {
                int d = digit(at(i + 1)) & 7;
                (c == 'x' ? effect : c == 'v' ? volume : instrument) = d;
                i += 2;
                continue;
            }
            int semitone = 0;
            for (int k = 0; k < 12; ++k)
                if (names[k] == char(c) && c != ' ') semitone = k;
            ++i;
            if (at(i) == '#') { ++semitone; ++i; }
            else if (at(i) == '-') { --semitone; ++i; }
            if (at(i) >= '0' && at(i) <= '5') { octave = at(i) - '0'; ++i; }
            // 'a' in octave 2 is 9 + 24 = 33, the pitch note_freq plays at 440 Hz.
            int pitch = std::min((semitone + 12 * octave) & 255, 63);
            uint16_t note = uint16_t((instrument & 7) << 6 | pitch | (volume & 7) << 9 | effect << 12);
            rec[2 * n] = uint8_t(note);
            rec[2 * n + 1] = uint8_t(note >> 8);
            ++n;
        }
    }
    if (slot < 0) return;
    std::copy_n(rec, 68, ram.begin() + 0x3200 + 68 * slot);
    // Takes the first idle channel, even one reserved for music; if there is none, -1 leaves the
    // choice to api_sfx.
    int channel = -1;
    for (int c = 0; c < 4; ++c)
        if (st.channels[c].main.sfx < 0) { channel = c; break; }
    api_sfx(slot, channel, 0, 0);
}

}  // namespace vantile::p8::pico8
