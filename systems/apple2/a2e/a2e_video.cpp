// The video unit's drawing: the looks and their colour tables, the character ROMs and
// the renderers of text, low, high and double high resolution, in colour and in
// monochrome. The line timer, the dirty marks and the display switches live with the
// bus in a2e.cpp.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "systems/apple2/a2e/a2e.hpp"

namespace vantile::apple2 {

namespace {

// A look: its name, the tint of a monochrome look (0 for colour) and its 16 colours,
// red-green-blue. The monochrome looks tint the first look's colours by luminance.
struct Look {
    // The order of the entries is the mode number given to a2e_video_set_mode. A tint of 0 tells
    // buildClut to use the colour array; with any other tint the entry's own array is not read.
    const char* name;
    uint32_t tint;
    uint32_t colour[16];
};
// Entry 0 must stay a colour look: the tinted looks take their luminances from it, and
// a2e_video_set_mode falls back to it when the mode is out of range.
constexpr Look kLooks[A2E_VIDEO_LOOKS] = {
    {"Color NTSC", 0, {0x000000, 0xFF44FD, 0x14F53C, 0x14CFFD, 0xFF6A3C, 0xFFFFFF, 0xE31E60, 0x604EBD,
                       0x00A360, 0x9C9C9C, 0x9C9C9C, 0xD0C3FF, 0x607203, 0xFFA0D0, 0xD0DD8D, 0x72FFD0}},
    {"NTSC 2", 0, {0x000000, 0xD643FF, 0x3CCC00, 0x3692FF, 0xD87300, 0xF1F1F1, 0x9F1B48, 0x4832EB,
                   0x197544, 0x818181, 0x818181, 0xB89EFF, 0x496500, 0xFB8FBC, 0xBCD600, 0x6CE6B8}},
    {"Color Mega2", 0, {0x000000, 0xDC43E1, 0x40DE00, 0x393DFF, 0xFA7700, 0xFFFFFF, 0xDB1F42, 0x0C11A4,
                        0x1C8231, 0x636363, 0xB3B3B3, 0x7AB3FF, 0x916400, 0xFBA593, 0xFEFE00, 0x67FCA3}},
    {"Green", 0x14F53C, {}},
    {"Amber", 0xFDCF14, {}},
};
// Look colour numbers of the 62 picture colours: low resolution, auxiliary low
// resolution, double high resolution, the ten high-resolution artefacts, then black and
// white for text and monochrome.
constexpr uint8_t kBaseClut[A2E_CLUT_SIZE] = {0, 6, 7, 1, 8, 9, 3, 11, 12, 4, 10, 13, 2, 14, 15, 5,   //
                                              0, 7, 8, 3, 12, 10, 2, 15, 6, 1, 9, 11, 4, 13, 14, 5,   //
                                              0, 6, 12, 4, 8, 9, 2, 14, 7, 1, 10, 13, 3, 11, 15, 5,   //
                                              0, 1, 2, 2, 1, 3, 4, 4, 3, 5, 0, 0, 0, 5};
// Each renderer adds its own colour number to one of these starts, so they must match the layout
// of kBaseClut. The ten artefact colours fill 48 to 57; 58 and 59 only pad the table up to black
// and white.
constexpr int kLores = 0, kAuxLores = 16, kDhires = 32, kHires = 48, kBlack = 60, kWhite = 61;
// Keeps the top two bits of each channel and the whole alpha, so every channel drops to 0, 64, 128
// or 192: 0xFF14CFFD becomes 0xFF00C0C0.
constexpr uint32_t kDarker = 0xFFC0C0C0u;

// Takes channels from 0 to 1 and gives hue in degrees from 0 up to 360, with saturation and value
// from 0 to 1.
void rgb2hsv(double r, double g, double b, double& h, double& s, double& v) {
    const double mx = std::fmax(r, std::fmax(g, b)), mn = std::fmin(r, std::fmin(g, b)), d = mx - mn;
    v = mx;
    // Greys and black have no hue, and this return also keeps the divisions by d and mx below away
    // from zero.
    if (d < 1e-5 || mx <= 0) {
        h = 0, s = 0;
        return;
    }
    s = d / mx;
    // The largest channel picks a third of the colour circle and the other two the place within
    // it. Magenta (1, 0, 1) gives (0 - 1) / 1 = -1, or -60 degrees, which the next line turns into
    // 300.
    h = 60 * (r == mx ? (g - b) / d : g == mx ? (b - r) / d + 2 : (r - g) / d + 4);
    if (h < 0) h += 360;
}

void hsv2rgb(double h, double s, double v, double& r, double& g, double& b) {
    if (s <= 0) {
        r = g = b = v;
        return;
    }
    // A hue of 360 is the same as 0; without the fold it would give sector 6 and land in the
    // default case, which belongs to sector 5.
    const double hh = h >= 360 ? 0 : h / 60;
    const int i = int(hh);
    const double f = hh - i, p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    switch (i) {
    case 0: r = v, g = t, b = p; break;
    case 1: r = q, g = v, b = p; break;
    case 2: r = p, g = v, b = t; break;
    case 3: r = p, g = q, b = v; break;
    case 4: r = t, g = p, b = v; break;
    default: r = v, g = p, b = q; break;
    }
}

// Channels must lie between 0 and 1, since a larger one would spill into the bits of its
// neighbour. Fractions are cut off, not rounded, and alpha is always full.
uint32_t pack(double r, double g, double b) {
    return 0xFF000000u | uint32_t(r * 255.0) << 16 | uint32_t(g * 255.0) << 8 | uint32_t(b * 255.0);
}
int red(uint32_t c) { return int(c >> 16 & 255); }
int green(uint32_t c) { return int(c >> 8 & 255); }
int blue(uint32_t c) { return int(c & 255); }
int luminance(uint32_t c) { return int(0.2126 * red(c) + 0.7152 * green(c) + 0.0722 * blue(c)); }

// A tint scaled by a luminance 0-255 (32897 / 2^23 is about 1/255).
uint32_t tinted(uint32_t tint, int y) {
    if (y == 0) return 0xFF000000u;
    auto channel = [y](int c) { return uint32_t((int64_t(c) * y * 32897) >> 23) & 255; };
    return 0xFF000000u | channel(red(tint)) << 16 | channel(green(tint)) << 8 | channel(blue(tint));
}

// Fills both tables for a mode that must already be in range. The same index means the same
// picture colour in clut and clut_low, so a renderer can swap one for the other at a colour
// change.
void buildClut(a2e_t* m, int mode) {
    const Look& look = kLooks[mode];
    if (!look.tint) {
        for (int i = 0; i < A2E_CLUT_SIZE; ++i) {
            const uint32_t c = look.colour[kBaseClut[i]];
            const double r = red(c) / 255.0, g = green(c) / 255.0, b = blue(c) / 255.0;
            m->clut[i] = pack(r, g, b);
            // The softer colour at colour changes: three quarters of saturation and value.
            double h, s, v, rr, gg, bb;
            rgb2hsv(r, g, b, h, s, v);
            hsv2rgb(h, 0.75 * s, 0.75 * v, rr, gg, bb);
            m->clut_low[i] = pack(rr, gg, bb);
        }
        return;
    }
    // A tint: each colour's luminance of the tint; the softer one half the tint's value.
    double h, s, v, r, g, b;
    rgb2hsv(red(look.tint) / 255.0, green(look.tint) / 255.0, blue(look.tint) / 255.0, h, s, v);
    hsv2rgb(h, s, 0.5 * v, r, g, b);
    const uint32_t soft = pack(r, g, b);
    for (int i = 0; i < A2E_CLUT_SIZE; ++i) {
        m->clut[i] = tinted(look.tint, luminance(kLooks[0].colour[kBaseClut[i]]));
        // Measured on the tinted colour, not on the look's, so the soft colours fall well below
        // half: the tint 0x14F53C itself has a luminance of only 183.
        m->clut_low[i] = tinted(soft, luminance(m->clut[i]));
    }
}

// Fills 560 pixels in both widths: 80 columns of 7 dots, or 40 columns of 7 dots drawn twice.
void renderText(a2e_t* m, uint32_t sw, int line, uint32_t* out) {
    const uint16_t at = a2e_video_text_address(sw, line);
    const bool cols80 = sw & SW_80COL;
    const int columns = cols80 ? 80 : 40;
    // The second character set of a ROM that has one.
    const uint8_t* rom = m->video_rom + (m->rom_bank && m->video_rom_len > A2E_VIDEO_ROM_SIZE ? A2E_VIDEO_ROM_SIZE : 0);
    const uint32_t on = m->clut[kWhite], off = m->clut[kBlack];
    int x = 0;
    for (int k = 0; k < columns; ++k) {
        const int c = cols80 ? k >> 1 : k;
        // In 80 columns two neighbours share one address, the even column in auxiliary memory and
        // the odd one in main memory.
        int ch = (cols80 && !(k & 1)) ? m->aux[at + c] : m->main[at + c];
        // Without the alternate set, codes 0x40-0x7F flash: every 16 frames they move between the
        // 64 codes below and the 64 above, so 0x41 is drawn as 0x01, then as 0x81.
        if (ch >= 0x40 && ch <= 0x7F && !(sw & SW_ALTCHARSET)) ch += (m->frame_count & 16) ? -0x40 : 0x40;
        // A character has eight bytes, one for each line. The ROM holds lit dots as 0, hence the
        // inversion; bit 0 is the leftmost dot and bit 7 is not drawn.
        const uint8_t glyph = uint8_t(~rom[ch * 8 + (line & 7)]);
        for (int b = 0; b < 7; ++b) {
            const uint32_t colour = (glyph >> b) & 1 ? on : off;
            out[x++] = colour;
            if (!cols80) out[x++] = colour;
        }
    }
}

void renderLores(a2e_t* m, uint32_t sw, int line, uint32_t* out) {
    const uint16_t at = a2e_video_text_address(sw, line);
    const bool cols80 = sw & SW_80COL;
    const int columns = cols80 ? 80 : 40;
    int x = 0;
    // Starting from black makes a colour at the left edge begin with its soft shade, as after any
    // other change.
    uint32_t prev = m->clut[0];
    for (int k = 0; k < columns; ++k) {
        const int c = cols80 ? k >> 1 : k;
        const bool auxColumn = cols80 && !(k & 1);
        const uint8_t byte = auxColumn ? m->aux[at + c] : m->main[at + c];
        // Each byte holds two blocks, the low nibble for the upper four lines of its row and the
        // high nibble for the lower four.
        const int nibble = (line & 4) ? byte >> 4 : byte & 15;
        // The auxiliary group is the main one looked up with the nibble rotated left by one bit:
        // auxiliary 1 is the colour of main 2, and auxiliary 8 that of main 1.
        const int group = auxColumn ? kAuxLores : kLores;
        const uint32_t full = m->clut[group + nibble], soft = m->clut_low[group + nibble];
        if (m->monochrome) {
            // The nibble's dots as the screen draws them: full where lit, soft between.
            const unsigned r = (nibble & 1) << 3 | (nibble & 2) << 1 | (nibble & 4) >> 1 | (nibble & 8) >> 3;
            if (cols80) {
                const unsigned dots = r | r << 4;
                for (int s = 0; s < 7; ++s) out[x++] = (dots >> s & 1) ? full : soft;
            } else {
                // The multiplication repeats the pattern four times. A column is 14 dots, three
                // patterns and a half, so odd columns start two dots in and the pattern runs on
                // across the column edge.
                const unsigned dots = (r * 0x1111) >> ((c & 1) ? 2 : 0);
                for (int s = 0; s < 14; ++s) out[x++] = (dots >> s & 1) ? full : soft;
            }
            continue;
        }
        for (int s = 0; s < 7; ++s) {
            // The comparison uses the full colours, so only the first dot of a run is soft and two
            // equal blocks side by side join without a seam.
            const uint32_t colour = prev != full ? soft : full;
            prev = full;
            out[x++] = colour;
            if (!cols80) out[x++] = colour;
        }
    }
}

void renderHires(a2e_t* m, uint32_t sw, int line, uint32_t* out) {
    const uint8_t* row = &m->main[a2e_video_hires_address(sw, line)];
    // Every colour in the tables has full alpha, so 0 matches none of them and the first dot of a
    // line always counts as a change.
    uint32_t prevColour = 0;
    int x = 0;
    if (m->monochrome) {
        const uint32_t on = m->clut[kWhite], off = m->clut[kBlack];
        for (int c = 0; c < 40; ++c)
            for (int k = 0; k < 7; ++k) {
                const uint32_t colour = (row[c] >> k & 1) ? on : off;
                // Only the first of a dot's two pixels is darkened at a change; the second keeps
                // the full colour.
                out[x++] = colour != prevColour ? colour & kDarker : colour;
                out[x++] = colour;
                prevColour = colour;
            }
        return;
    }
    for (int c = 0; c < 40; ++c) {
        const uint32_t cur = row[c], before = c ? row[c - 1] : 0, after = c < 39 ? row[c + 1] : 0;
        // Eleven dots in one word: the last two of the byte before, the seven of this one and the
        // first two of the next, with dot k at bit k + 2. This lets neighbours be tested across
        // byte edges; outside the line they are dark.
        const uint32_t w = ((before >> 5) & 3) | (cur & 0x7F) << 2 | (after & 3) << 9;
        const int h = (cur & 0x80) ? 4 : 0;
        for (int k = 0; k < 7; ++k) {
            const bool on = (w >> (k + 2)) & 1, left = (w >> (k + 1)) & 1, right = (w >> (k + 3)) & 1;
            // Colour follows the dot's odd or even place on the line. A byte has seven dots, so
            // that place flips with each column and the column's parity has to count too.
            const int q = (c & 1) * 2 + (k & 1);
            int index = 0;
            // A lit dot with a lit neighbour is white, and one alone takes its artefact colour. A
            // dark dot between two lit ones takes theirs: in column 0, dots 1-0-1 give index 1
            // three times, an unbroken colour.
            if (on) index = (left || right) ? 9 : 1 + h + q;
            else if (left && right) index = (c & 1) * 2 + h + 2 - (k & 1);
            const uint32_t colour = m->clut[kHires + index];
            const uint32_t shown = colour != prevColour ? m->clut_low[kHires + index] : colour;
            prevColour = colour;
            out[x++] = shown;
            out[x++] = shown;
        }
    }
}

void renderDhires(a2e_t* m, uint32_t sw, int line, uint32_t* out) {
    const uint16_t at = a2e_video_hires_address(sw, line);
    // 560 bits after two leading zeros, then four zeros of run-out.
    uint8_t stream[566] = {};
    for (int k = 0; k < 80; ++k) {
        // The auxiliary byte comes first of each pair, and each byte gives seven dots from bit 0
        // upwards.
        const uint8_t byte = (k & 1) ? m->main[at + (k >> 1)] : m->aux[at + (k >> 1)];
        for (int b = 0; b < 7; ++b) stream[2 + k * 7 + b] = (byte >> b) & 1;
    }
    // Colour once the AN3 sequence asked for it, and only in a colour look.
    if (m->an3_mode && !m->monochrome) {
        for (int x = 0; x < 560; ++x) {
            int v = 0;
            // Four neighbouring bits make a colour number, and a bit's weight depends on its place
            // in the line, not in the window. A pattern that repeats every four dots therefore
            // keeps one colour: with only places 1, 5, 9 and so on lit, v is 1 at every x.
            for (int i = x; i < x + 4; ++i)
                if (stream[i]) v += 1 << ((i & 3) ^ 1);
            out[x] = m->clut[kDhires + v];
        }
    } else {
        for (int x = 0; x < 560; ++x) out[x] = stream[x + 2] ? m->clut[kWhite] : m->clut[kBlack];
    }
}

// The "video" images of the firmware list, in its order: a machine's images go by place.
int videoRomIndex(const char* name, const a2e_rom_t** record = nullptr) {
    int i = 0;
    for (const a2e_rom_t* r = a2e_rom_get_class(a2e_roms(), nullptr, "video"); r && i < A2E_VIDEO_ROMS;
         r = a2e_rom_get_class(a2e_roms(), r, "video"), ++i)
        if (name && std::strcmp(r->name, name) == 0) {
            if (record) *record = r;
            return i;
        }
    return -1;
}

}  // namespace

void a2e_video_draw_line(a2e_t* m, int line) {
    uint32_t sw = m->sw_state;
    if (line >= 160 && (sw & SW_MIXED)) sw |= SW_TEXT;
    uint32_t* out = &m->pixels[line * A2E_WIDTH];
    if (sw & SW_TEXT) renderText(m, sw, line, out);
    else if ((sw & (SW_DHIRES | SW_HIRES | SW_80COL)) == (SW_DHIRES | SW_HIRES | SW_80COL)) renderDhires(m, sw, line, out);
    else if (sw & SW_HIRES) renderHires(m, sw, line, out);
    else renderLores(m, sw, line, out);
    uint32_t* dark = &m->pixels_dark[line * A2E_WIDTH];
    for (int x = 0; x < A2E_WIDTH; ++x) dark[x] = out[x] & kDarker;
}

void a2e_video_render_all(a2e_t* m) {
    a2e_video_mark_all(m);
    for (int l = 0; l < A2E_VISIBLE_LINES; ++l) a2e_video_draw_line(m, l);
}

void a2e_video_full_refresh(a2e_t* m) {
    a2e_video_mark_all(m);
    // A stopped or stepping machine shows the change now; a running one draws it in its
    // next frame.
    if (m->state == 2 || m->state == 3) a2e_video_render_all(m);
}

// The monochrome flag and the tables have to be set before the refresh, because it may draw at
// once and the renderers read both.
void a2e_video_set_mode(a2e_t* m, int mode) {
    if (mode < 0 || mode >= A2E_VIDEO_LOOKS) mode = 0;
    m->color_mode = uint8_t(mode);
    m->monochrome = kLooks[mode].tint ? 1 : 0;
    buildClut(m, mode);
    a2e_video_full_refresh(m);
}

const char* a2e_video_look_name(int mode) { return mode >= 0 && mode < A2E_VIDEO_LOOKS ? kLooks[mode].name : nullptr; }

// Returns 0xAABBGGRR, with red and blue exchanged: 0xFF14CFFD comes out as 0xFFFDCF14. An index
// out of range gives 0, which no real entry equals.
uint32_t a2e_video_clut(const a2e_t* m, int index, bool low) {
    if (index < 0 || index >= A2E_CLUT_SIZE) return 0;
    const uint32_t c = low ? m->clut_low[index] : m->clut[index];  // 0xAARRGGBB inside
    return (c & 0xFF00FF00u) | (c >> 16 & 0xFF) | (c & 0xFF) << 16;
}

// Stores the image without showing it; a2e_video_rom_select does that. The exact length is
// required here, so the copy made there needs no test of its own.
int a2e_video_rom_add(a2e_t* m, const char* name, std::vector<uint8_t> bytes) {
    const a2e_rom_t* r = nullptr;
    const int i = videoRomIndex(name, &r);
    if (i < 0 || bytes.size() != r->len || r->len > A2E_VIDEO_ROM_MAX) {
        std::printf("%s: %s is not a character ROM of %u bytes\n", "a2e_video_rom_add", name ? name : "(none)",
                    r ? r->len : 0);
        return -1;
    }
    m->video_roms[i] = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    return 0;
}

bool a2e_video_rom_has(const a2e_t* m, const char* name) {
    const int i = videoRomIndex(name);
    return i >= 0 && m->video_roms[i];
}

int a2e_video_rom_select(a2e_t* m, const char* name) {
    const a2e_rom_t* r = nullptr;
    const int i = videoRomIndex(name, &r);
    if (i < 0 || !m->video_roms[i]) {
        std::printf("%s: no character ROM %s\n", "a2e_video_rom_select", name ? name : "(none)");
        return -1;
    }
    const std::vector<uint8_t>& image = *m->video_roms[i];
    // Clearing first leaves nothing of a longer ROM behind a shorter one.
    std::memset(m->video_rom, 0, sizeof m->video_rom);
    std::memcpy(m->video_rom, image.data(), image.size());
    m->video_rom_len = uint32_t(image.size());
    m->video_rom_name = r->name;
    a2e_video_full_refresh(m);
    return 0;
}

// Any bank but 0 means the second set. A ROM with a single set returns -1 and changes nothing.
int a2e_video_rom_bank(a2e_t* m, uint8_t bank) {
    if (m->video_rom_len <= A2E_VIDEO_ROM_SIZE) return -1;
    m->rom_bank = bank ? 1 : 0;
    a2e_video_full_refresh(m);
    return 0;
}

}  // namespace vantile::apple2
