// Line drawing of the V9938: the border, the picture of every display mode, sprite
// modes 1 and 2 with their status bits, and the colour 0 rule.
#include "chips/v9938/V9938.hpp"

#include <algorithm>
#include <cstring>

namespace vantile::chips {

namespace {

// Widens a 3-bit level to 8 bits by repeating its bits, so 0 stays 0 and 7 reaches the full 255.
// For 5 the three parts are 160, 20 and 2, giving 182.
constexpr uint32_t level3(uint32_t c) { return (c << 5) | (c << 2) | (c >> 1); }
constexpr uint32_t rgb3(uint32_t r, uint32_t g, uint32_t b) {
    return 0xFF000000u | level3(r) << 16 | level3(g) << 8 | level3(b);
}

// Wraps an address into the VRAM array. A plain AND can do this only while vramSize is a power of
// two.
constexpr size_t vmask = V9938::vramSize - 1;

// Each bit of a byte doubled, for magnified sprites.
constexpr std::array<uint16_t, 256> doubledBits() {
    // Bit b moves to bits 2b and 2b + 1, so 0b101 becomes 0b110011. spriteMode2 reads magnified
    // rows from this table.
    std::array<uint16_t, 256> t{};
    for (int v = 0; v < 256; ++v)
        for (int b = 0; b < 8; ++b)
            if (v & (1 << b)) t[static_cast<size_t>(v)] |= static_cast<uint16_t>(3 << (2 * b));
    return t;
}
constexpr std::array<uint16_t, 256> doubled = doubledBits();

}  // namespace

// Indexed by the low four bits of a spriteLine_ entry in mode 8. Sprites bypass pen16_ there, so
// changing a pen doesn't change them.
const std::array<uint32_t, 16> V9938::graphic7SpriteColours = {
    rgb3(0, 0, 0), rgb3(0, 0, 2), rgb3(3, 0, 0), rgb3(3, 0, 2), rgb3(0, 6, 0), rgb3(0, 6, 2),
    rgb3(3, 6, 0), rgb3(3, 6, 2), rgb3(7, 4, 2), rgb3(0, 0, 7), rgb3(7, 0, 0), rgb3(7, 0, 7),
    rgb3(0, 7, 0), rgb3(0, 7, 7), rgb3(7, 7, 0), rgb3(7, 7, 7),
};

// The index holds green in its top three bits, then three bits of red and two of blue. Blue has
// four steps, spread over the 0 to 7 range by the small table. Index 0x1F gives red 7, green 0,
// blue 7.
void V9938::setGraphic7Colours() {
    static constexpr uint32_t blue[4] = {0, 2, 4, 7};
    for (uint32_t b = 0; b < 256; ++b) pen256_[b] = rgb3((b >> 2) & 7, (b >> 5) & 7, blue[b & 3]);
}

// Builds display line d in lineBuffer_: left border, picture, right border, then the sprites on
// top. The buffer holds two entries for each dot of a 256-dot line. Pen 0 is changed for the
// duration of the call, so each way out has to put the saved pens back.
void V9938::drawLine(int64_t d) {
    const uint8_t r7 = regs_[7];
    // Colour 0 shows the backdrop unless R#8 bit 5 makes it opaque (Graphic 5 excepted).
    const uint32_t saved16 = pen16_[0], saved256 = pen256_[0];
    // Replacing the pen itself lets the picture loops and the sprite overlay look up colour 0
    // without a test per dot. Mode 6 is left out because its backdrop differs between even and odd
    // dots; its own tables below handle it.
    if (!(regs_[8] & 0x20) && mode_ != 6) {
        pen16_[0] = pen16_[r7 & 15];
        pen256_[0] = pen256_[r7];
    }
    uint32_t* out = lineBuffer_.data();
    // Graphic 5's border alternates the two 2-bit backdrop halves (before the colour 0 rule).
    const uint32_t evenBorder = pen16_[(r7 >> 2) & 3];
    const uint32_t oddBorder = pen16_[r7 & 3];
    // The even or odd choice comes from the distance to the start of the buffer, not to the start
    // of the range, so the left and right borders stay in the same phase.
    auto fillBorder = [&](uint32_t* from, uint32_t* to, uint32_t colour) {
        if (mode_ == 6) {
            for (uint32_t* p = from; p < to; ++p) *p = ((p - out) & 1) ? oddBorder : evenBorder;
        } else {
            std::fill(from, to, colour);
        }
    };
    const uint32_t border = mode_ == 8 ? pen256_[r7] : pen16_[r7 & 15];

    // With the display off or S#2 bit 6 set, the whole line is border. The sprite routines aren't
    // reached, so such a line leaves S#0 as it was.
    if (!(regs_[1] & 0x40) || (status_[2] & 0x40)) {
        fillBorder(out, out + width, border);
        pen16_[0] = saved16;
        pen256_[0] = saved256;
        return;
    }

    // Vertical scroll moves the picture and wraps after 256 lines. The sprite routines get the
    // unscrolled d instead and subtract R#23 from the sprite's Y themselves.
    const int64_t line = (d + regs_[23]) & 0xFF;
    // Graphic 7's backdrop is the 8-bit colour of R#7 in its borders, as when the
    // display is off; the 4-bit pen would give it a second border colour.
    const uint32_t backdrop = pen16_[r7 & 15];
    const uint32_t borderColour = mode_ == 8 ? border : backdrop;
    const bool text = mode_ == 0 || mode_ == 9;
    // Text rows are 480 entries wide, 40 × 6 × 2 or 80 × 6, and are centred in the 512 with 16 on
    // either side.
    const int64_t left = offsetX_ * 2 + (text ? 16 : 0);
    const int64_t pictureWidth = text ? 480 : 512;
    fillBorder(out, out + left, borderColour);
    uint32_t* pic = out + left;
    const size_t fine = static_cast<size_t>(line & 7);
    const size_t patternBase = (static_cast<size_t>(regs_[4]) << 11) & 0x3F800;

    switch (mode_) {
    case 0: {  // Text 1
        const uint32_t fg = pen16_[r7 >> 4];
        const size_t row = static_cast<size_t>(line >> 3);
        for (size_t c = 0; c < 40; ++c) {
            size_t k = (row * 40 + c) % 1024;
            uint8_t name = vram_[((static_cast<size_t>(regs_[2]) << 10) + k) & vmask];
            uint8_t bits = vram_[(patternBase + name * 8u + fine) & vmask];
            for (int j = 0; j < 6; ++j) {
                uint32_t colour = (bits & (0x80 >> j)) ? fg : backdrop;
                *pic++ = colour;
                *pic++ = colour;
            }
        }
        break;
    }
    case 9: {  // Text 2
        const size_t row = static_cast<size_t>(line >> 3);
        const size_t nameBase = (static_cast<size_t>(regs_[2]) << 10) & 0x3F000;
        // The low two bits of R#2 are mask bits here, not address bits. With both set the names
        // span 4096 bytes; with both clear they repeat after 1024.
        const size_t nameMask = 0x3FF | static_cast<size_t>(regs_[2] & 3) << 10;
        const size_t blinkBase = (static_cast<size_t>(regs_[10]) << 14 | static_cast<size_t>(regs_[3]) << 6) & 0x3FE00;
        // Works like the name mask, for a table with one bit per character: 64 bytes with the low
        // bits of R#3 clear, 512 with all three set.
        const size_t blinkMask = 0x3F | static_cast<size_t>(regs_[3] & 7) << 6;
        for (size_t c = 0; c < 80; ++c) {
            size_t k = row * 80 + c;
            uint8_t name = vram_[(nameBase + (k & nameMask)) & vmask];
            uint8_t bits = vram_[(patternBase + name * 8u + fine) & vmask];
            uint32_t fg = pen16_[r7 >> 4], bg = backdrop;
            if (blink_) {
                uint8_t b = vram_[(blinkBase + ((k >> 3) & blinkMask)) & vmask];
                // The leftmost character of a group of eight has the top bit. Character 10 is byte
                // 1, tested with 0x20.
                if (b & (0x80 >> (k & 7))) {
                    fg = pen16_[regs_[12] >> 4];
                    bg = pen16_[regs_[12] & 15];
                }
            }
            for (int j = 0; j < 6; ++j) *pic++ = (bits & (0x80 >> j)) ? fg : bg;
        }
        break;
    }
    case 1: {  // Multicolour
        for (size_t c = 0; c < 32; ++c) {
            // The row offset plus the column stays below 1024, so joining it to the table base
            // with OR gives the same result as adding.
            uint8_t name = vram_[((static_cast<size_t>(line >> 3) * 32 | static_cast<size_t>(regs_[2]) << 10) + c) & vmask];
            uint8_t b = vram_[(patternBase + name * 8u + static_cast<size_t>((line >> 2) & 7)) & vmask];
            std::fill(pic, pic + 8, pen16_[b >> 4]);
            std::fill(pic + 8, pic + 16, pen16_[b & 15]);
            pic += 16;
        }
        break;
    }
    case 2: {  // Graphic 1
        const size_t colourBase = ((static_cast<size_t>(regs_[10]) << 14) & 0x3C000) + static_cast<size_t>(regs_[3]) * 64;
        for (size_t c = 0; c < 32; ++c) {
            uint8_t name = vram_[(static_cast<size_t>(line >> 3) * 32 + static_cast<size_t>(regs_[2]) * 1024 + c) & vmask];
            // One colour byte serves eight consecutive names, so name 0x41 takes byte 8 of the
            // table.
            uint8_t colour = vram_[(colourBase + (name >> 3)) & vmask];
            uint8_t bits = vram_[(patternBase + name * 8u + fine) & vmask];
            uint32_t on = pen16_[colour >> 4], off = pen16_[colour & 15];
            for (int j = 0; j < 8; ++j) {
                uint32_t p = (bits & (0x80 >> j)) ? on : off;
                *pic++ = p;
                *pic++ = p;
            }
        }
        break;
    }
    case 3:
    case 4: drawGraphic23(line, pic); break;
    case 5:
    case 6: {  // Graphic 4 and 5: 128 bytes a line
        size_t start = static_cast<size_t>(regs_[2] & 0x40) << 10 |
                       static_cast<size_t>((((regs_[2] & 31) << 3) | 7) & line) << 7;
        // R#2 bit 5 selects the second 32 KB page, but the first one is shown while blink_ is set,
        // or while R#9 bit 2 is set and S#2 bit 1 is clear. Changing one of these flips pages
        // without touching R#2.
        if ((regs_[2] & 0x20) && ((status_[2] & 0x02) || !(regs_[9] & 0x04)) && !blink_) start += 0x8000;
        if (mode_ == 5) {
            for (size_t i = 0; i < 128; ++i) {
                uint8_t b = vram_[(start + i) & vmask];
                uint32_t hi = pen16_[b >> 4], lo = pen16_[b & 15];
                pic[0] = pic[1] = hi;
                pic[2] = pic[3] = lo;
                pic += 4;
            }
        } else {
            // Colour 0 shows the backdrop half that belongs to the dot's column, so it joins the
            // striped border without a seam. R#8 bit 5 swaps in the real pen 0.
            uint32_t even[4] = {evenBorder, pen16_[1], pen16_[2], pen16_[3]};
            uint32_t odd[4] = {oddBorder, pen16_[1], pen16_[2], pen16_[3]};
            if (regs_[8] & 0x20) even[0] = odd[0] = pen16_[0];
            for (size_t i = 0; i < 128; ++i) {
                uint8_t b = vram_[(start + i) & vmask];
                pic[0] = even[b >> 6];
                pic[1] = odd[(b >> 4) & 3];
                pic[2] = even[(b >> 2) & 3];
                pic[3] = odd[b & 3];
                pic += 4;
            }
        }
        break;
    }
    case 7:
    case 8: {  // Graphic 6 and 7: 256 interleaved bytes a line
        size_t linear = static_cast<size_t>((((regs_[2] & 31) << 3) | 7) & line) << 8;
        if ((regs_[2] & 0x20) && ((status_[2] & 0x02) || !(regs_[9] & 0x04)) && !blink_) linear += 0x10000;
        if (regs_[2] & 0x40) {
            // Coarse picture: 32 bytes of 16 pixels each.
            for (size_t i = 0; i < 32; ++i) {
                if (mode_ == 7) {
                    // Successive blocks read bytes four apart, all from the second bank. The two
                    // halves of the byte alternate across the 16 entries.
                    uint8_t b = vram_[(0x10000 | ((linear >> 1) + 4 * i)) & vmask];
                    for (int k = 0; k < 16; ++k) pic[k] = pen16_[(k & 1) ? (b & 15) : (b >> 4)];
                } else {
                    uint8_t b = vram_[(0x10000 | ((linear >> 1) + i)) & vmask];
                    std::fill(pic, pic + 16, pen256_[b]);
                }
                pic += 16;
            }
        } else {
            // Even bytes in the first bank, odd ones in the second, pair by pair.
            const uint8_t* even = &vram_[(linear >> 1) & vmask];
            // linear is a multiple of 256, so half of it is a multiple of 128 and at most 0xFF80.
            // The 128 bytes read from each pointer therefore stay inside their 64 KB bank, and the
            // OR can't collide with an address bit.
            const uint8_t* odd = &vram_[(0x10000 | (linear >> 1)) & vmask];
            if (mode_ == 7) {
                for (size_t k = 0; k < 128; ++k) {
                    uint8_t b0 = even[k], b1 = odd[k];
                    pic[0] = pen16_[b0 >> 4];
                    pic[1] = pen16_[b0 & 15];
                    pic[2] = pen16_[b1 >> 4];
                    pic[3] = pen16_[b1 & 15];
                    pic += 4;
                }
            } else {
                for (size_t k = 0; k < 128; ++k) {
                    uint32_t c0 = pen256_[even[k]], c1 = pen256_[odd[k]];
                    pic[0] = pic[1] = c0;
                    pic[2] = pic[3] = c1;
                    pic += 4;
                }
            }
        }
        break;
    }
    default:  // no display mode
        std::fill(pic, pic + pictureWidth, pen16_[r7 >> 4]);
        pic += pictureWidth;
        break;
    }
    fillBorder(out + left + pictureWidth, out + width, borderColour);

    // The sprite routines combine what is already in spriteLine_, so it must be zero before they
    // run. Leftovers would show as sprites and count as collisions.
    if (mode_ >= 1 && mode_ <= 8) {
        spriteLine_.fill(0);
        if (!(regs_[8] & 0x02)) {
            if (mode_ <= 3) spriteMode1(d);
            else spriteMode2(d);
            uint32_t* base = out + offsetX_ * 2;
            // Graphic 7 uses its own sprite colours; Graphic 5 splits each dot in two.
            auto overlay = [&](auto paint) {
                for (size_t x = 0; x < 256; x += 8) {
                    uint64_t eight;
                    // Eight entries are tested at once for bit 7, the mark of a visible dot. The
                    // copy avoids reading the bytes through a pointer of another type, and since
                    // the mask is the same in each byte, byte order doesn't matter.
                    std::memcpy(&eight, &spriteLine_[x], 8);
                    if (!(eight & 0x8080808080808080ull)) continue;  // no sprite shows here
                    for (size_t i = x; i < x + 8; ++i) {
                        uint8_t v = spriteLine_[i];
                        if (v & 0x80) paint(base + 2 * i, v);
                    }
                }
            };
            if (mode_ == 8) {
                overlay([&](uint32_t* p, uint8_t v) { p[0] = p[1] = graphic7SpriteColours[v & 15]; });
            } else if (mode_ == 6) {
                overlay([&](uint32_t* p, uint8_t v) {
                    // The 4-bit sprite colour holds two 2-bit pens, left one first. Colour 6
                    // paints pen 1 and then pen 2.
                    p[0] = pen16_[(v >> 2) & 3];
                    p[1] = pen16_[v & 3];
                });
            } else {
                overlay([&](uint32_t* p, uint8_t v) { p[0] = p[1] = pen16_[v & 15]; });
            }
        }
    }
    // This has to come after the sprites, which also look up colours through the altered pens.
    pen16_[0] = saved16;
    pen256_[0] = saved256;
}

// Draws the picture of modes 3 and 4 with one colour byte per pattern row. It relies on drawLine
// having already applied the colour 0 rule to pen16_.
void V9938::drawGraphic23(int64_t line, uint32_t* out) {
    const size_t fine = static_cast<size_t>(line & 7);
    const size_t third = static_cast<size_t>((line >> 6) & 3) * 256;
    const size_t colourBase = (static_cast<size_t>(regs_[10]) << 14 | static_cast<size_t>(regs_[3]) << 6) & 0x3E000;
    // The low bits of R#3, and likewise those of R#4 below, are ANDed with the index. Clearing the
    // upper ones makes the blocks share one table: with the low two bits of R#4 clear, index 261
    // reads pattern 5.
    const size_t colourMask = 7 | static_cast<size_t>(regs_[3] & 0x7F) << 3;
    const size_t patternBase = (static_cast<size_t>(regs_[4]) << 11) & 0x1E000;
    const size_t patternMask = 0xFF | static_cast<size_t>(regs_[4] & 3) << 8;
    const size_t names = static_cast<size_t>(line >> 3) * 32 | static_cast<size_t>(regs_[2]) << 10;
    for (size_t c = 0; c < 32; ++c) {
        size_t index = third + vram_[(names + c) & vmask];
        uint8_t colour = vram_[(colourBase + (index & colourMask) * 8 + fine) & vmask];
        uint8_t bits = vram_[(patternBase + (index & patternMask) * 8 + fine) & vmask];
        uint32_t on = pen16_[colour >> 4], off = pen16_[colour & 15];
        for (int j = 0; j < 8; ++j) {
            uint32_t p = (bits & (0x80 >> j)) ? on : off;
            *out++ = p;
            *out++ = p;
        }
    }
}

// Walks the attribute entries in order and marks dots in spriteLine_, so a lower number lies in
// front. At most four sprites are drawn on a line; the fifth only leaves its number in S#0.
void V9938::spriteMode1(int64_t d) {
    const bool large = regs_[1] & 0x02, magnified = regs_[1] & 0x01;
    const int64_t size = (large ? 16 : 8) * (magnified ? 2 : 1);
    const size_t attributes = (static_cast<size_t>(regs_[5]) << 7 | static_cast<size_t>(regs_[11]) << 15) & 0x3FF80;
    const size_t patterns = static_cast<size_t>(regs_[6]) << 11;
    int onLine = 0;
    int last = 31;
    for (int n = 0; n < 32; ++n) {
        const size_t a = attributes + static_cast<size_t>(n) * 4;
        uint8_t rawY = vram_[a & vmask];
        if (rawY == 208) {
            last = n;
            break;
        }
        int64_t y = (rawY - regs_[23]) & 0xFF;
        if (y > 208) y -= 256;
        if (!(y < d && d <= y + size)) continue;
        if (++onLine == 5) {
            // Bit 6 guards the number, so the first overflow stays recorded until the bit is
            // cleared. The return also skips the update at the end, which would overwrite the
            // number.
            if (!(status_[0] & 0x40)) status_[0] = static_cast<uint8_t>((status_[0] & 0xE0) | 0x40 | n);
            return;
        }
        int64_t row = d - y - 1;
        if (magnified) row >>= 1;
        uint8_t colour = vram_[(a + 3) & vmask];
        int64_t x = vram_[(a + 1) & vmask] - ((colour & 0x80) ? 32 : 0);
        size_t name = vram_[(a + 2) & vmask];
        // A large sprite uses four patterns in a row. The first 16 bytes are its left half and the
        // next 16 its right half, hence the + 16 below.
        if (large) name &= 0xFC;
        size_t at = patterns + name * 8 + static_cast<size_t>(row);
        // The row is aligned to bit 15 for both sizes, so the dot loop can test from 0x8000 down
        // either way.
        uint32_t bits = static_cast<uint32_t>(vram_[at & vmask]) << 8;
        if (large) bits |= vram_[(at + 16) & vmask];
        const int count = large ? 16 : 8;
        // Bit 7 makes the dot visible and bit 6 only records that a sprite has a set bit here.
        // Colour 0 gets just bit 6 unless R#8 bit 5 is set: it can collide, but a later sprite
        // still shows through.
        uint8_t mark = ((colour & 15) || (regs_[8] & 0x20)) ? static_cast<uint8_t>((colour & 15) | 0xC0) : 0x40;
        for (int k = 0; k < count; ++k) {
            if (!(bits & (0x8000u >> k))) continue;
            for (int m = 0; m < (magnified ? 2 : 1); ++m) {
                int64_t p = x + (magnified ? 2 * k + m : k);
                if (p < 0 || p > 255) continue;
                uint8_t& e = spriteLine_[static_cast<size_t>(p)];
                if (e & 0x40) status_[0] |= 0x20;
                if (!(e & 0x80)) e |= mark;
            }
        }
    }
    // Without a fifth sprite, the low bits receive the number of the entry that ended the list, or
    // 31 after a full walk. Bits 7 and 5 are kept.
    if (!(status_[0] & 0x40)) status_[0] = static_cast<uint8_t>((status_[0] & 0xA0) | last);
}

// In Graphic 6 and 7 the sprite tables are found through the interleaved layout.
void V9938::spriteMode2(int64_t d) {
    const bool large = regs_[1] & 0x02, magnified = regs_[1] & 0x01;
    const int64_t size = (large ? 16 : 8) * (magnified ? 2 : 1);
    const size_t attributes = static_cast<size_t>(regs_[11]) << 15 | static_cast<size_t>(regs_[5] & 0xFC) << 7;
    // Dropping bit 2 of R#5 puts the colour table 512 bytes below the attributes when that bit is
    // set. R#5 = 0xEF gives attributes at 0x7600 and colours at 0x7400, for R#11 = 0.
    const size_t colours = static_cast<size_t>(regs_[11]) << 15 | static_cast<size_t>(regs_[5] & 0xF8) << 7;
    const size_t colourMask = 7 | static_cast<size_t>(regs_[5] & 3) << 3;
    const size_t patterns = static_cast<size_t>(regs_[6]) << 11;
    const bool opaque = regs_[8] & 0x20;
    // In an entry, bit 7 is a visible dot, bit 6 a dot that can collide, bit 5 a dot painted by a
    // sprite without CC, and bit 4 a lock against further colour.
    uint8_t* line = spriteLine_.data();
    const bool interleaved = mode_ == 7 || mode_ == 8;
    auto spriteByte = [&](size_t address) {
        // Even addresses map to the first bank and odd ones to the second, at half the address:
        // 0x7601 is read from 0x13B00.
        if (interleaved) address = (address & 1) << 16 | ((address >> 1) & 0xFFFF);
        return vram_[address & vmask];
    };
    int onLine = 0;
    int last = 31;
    bool previousDrawn = false;
    bool collision = false;
    for (int n = 0; n < 32; ++n) {
        const size_t a = attributes + static_cast<size_t>(n) * 4;
        uint8_t rawY = spriteByte(a);
        if (rawY == 216) {
            last = n;
            break;
        }
        int64_t y = (rawY - regs_[23]) & 0xFF;
        if (y > 216) y -= 256;
        if (!(y < d && d <= y + size)) continue;
        if (++onLine == 9) {
            // The collision flag is gathered in a local, so it has to be stored before this early
            // return as well as at the end.
            if (collision) status_[0] |= 0x20;
            if (!(status_[0] & 0x40)) status_[0] = static_cast<uint8_t>((status_[0] & 0xE0) | 0x40 | n);
            return;
        }
        int64_t row = d - y - 1;
        if (magnified) row >>= 1;
        // Colour, CC and the early-clock shift come from a byte per sprite row, 16 for each
        // sprite. A magnified sprite uses each byte for two lines, because row was already halved.
        const uint8_t attr =
            spriteByte(colours + ((static_cast<size_t>(n) & colourMask) << 4) + static_cast<size_t>(row));
        const bool cc = attr & 0x40, collides = !(attr & 0x60);
        const uint8_t colour = attr & 15;
        if (cc && !previousDrawn) continue;  // counted, not drawn; the chain stays broken
        previousDrawn = true;
        const int64_t x = spriteByte(a + 1) - ((attr & 0x80) ? 32 : 0);
        size_t name = spriteByte(a + 2);
        if (large) name &= 0xFC;
        const size_t at = patterns + name * 8 + static_cast<size_t>(row);
        uint32_t bits = large ? static_cast<uint32_t>(spriteByte(at)) << 8 | spriteByte(at + 16) : spriteByte(at);
        // One bit per screen position: position x + k is bit size - 1 - k.
        const uint32_t mask =
            magnified ? (large ? uint32_t(doubled[bits >> 8]) << 16 | doubled[bits & 0xFF] : doubled[bits]) : bits;
        // Clips to the 256 dots before the loops, which then index without a check. At x = 250
        // with size 16, k stops at 6; at x = -20 with size 32 it starts at 20. A sprite wholly off
        // the left edge gives an empty range.
        const int64_t kStart = x < 0 ? -x : 0, kEnd = x + size > 256 ? 256 - x : size;
        const bool paint = colour || opaque;
        if (cc) {
            // Colour combining: set bits add their colour where nothing locked the dot.
            if (!paint) continue;
            for (int64_t k = kStart; k < kEnd; ++k) {
                if (!((mask >> (size - 1 - k)) & 1)) continue;
                uint8_t& e = line[x + k];
                // The colours are joined with OR, so colour 2 over colour 4 shows as 6.
                if (!(e & 0x10)) e |= colour | 0x80;
            }
            continue;
        }
        const uint8_t first = colour | 0xA0;
        // A set bit on an untouched dot: the common case.
        const uint8_t fresh = static_cast<uint8_t>((paint ? first : 0) | (collides ? 0x40 : 0));
        for (int64_t k = kStart; k < kEnd; ++k) {
            uint8_t e = line[x + k];
            const bool set = (mask >> (size - 1 - k)) & 1;
            // Gives what the longer path would for an empty entry, without its tests.
            if (e == 0) {
                if (set) line[x + k] = fresh;
                continue;
            }
            if (set) {
                // A locked dot stays locked; a transparent dot neither draws nor locks.
                if (!(e & 0x10) && paint) e |= (e & 0x20) ? 0x90 : first;
                if (collides) {
                    // Tested before this sprite sets its own bit, otherwise the sprite would
                    // collide with itself.
                    collision |= (e & 0x40) != 0;
                    e |= 0x40;
                }
            } else {
                // A sprite without CC locks the dots earlier sprites drew.
                e |= (e & 0x20) >> 1;
            }
            line[x + k] = e;
        }
    }
    if (collision) status_[0] |= 0x20;
    if (!(status_[0] & 0x40)) status_[0] = static_cast<uint8_t>((status_[0] & 0xA0) | last);
}

}  // namespace vantile::chips
