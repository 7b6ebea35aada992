/*
 * Turns video memory into pictures in two stages. Each rising edge of horizontal sync ends a scan
 * line: a body line's bytes are fetched and stored with the mode in force at each byte, then the
 * line counter moves on through five vertical zones. Drawing comes later and works from those
 * stored bytes and modes alone, so a mode changed in the middle of a line shows from the right
 * column onward. A mode change therefore has to record the part of the line already scanned before
 * it takes effect. Drawing also keeps a copy of what it last drew, to skip unchanged pairs of
 * lines.
 */
#include "systems/coco/MC6847.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

namespace vantile::coco {

namespace {

constexpr uint32_t kBlack = 0xFF000000u;

// Weights (R, G, B) of the foreground in each of the 14 artifact blends.
constexpr double kWeights[14][3] = {
    {0.157, 0, 0.157}, {0, 0.157, 0},        {1.0, 0.824, 1.0}, {0.824, 1.0, 0.824}, {0.706, 0.236, 0.118},
    {0, 0.197, 0.471}, {1.0, 0.55, 0.393},   {0.275, 0.785, 1.0}, {0, 0.5, 1.0},     {1.0, 0.5, 0},
    {1.0, 0.942, 0.785}, {0.393, 0.942, 1.0}, {0.236, 0, 0},     {0, 0, 0.236},
};

// Colour list entry for each of the 64 six-pixel windows, two pixels each.
constexpr uint8_t kArtifactIndex[128] = {
    0,  0,  0,  0,  0,  6,  0,  2,  5,  7,  5,  7,  1,  3,  1,  11, 8,  6,  8,  14, 8,  9,  8,  9,  4,  4,
    4,  15, 12, 12, 12, 15, 5,  13, 5,  13, 13, 0,  13, 2,  10, 10, 10, 10, 10, 15, 10, 11, 3,  1,  3,  1,
    15, 9,  15, 9,  11, 11, 11, 11, 15, 15, 15, 15, 14, 0,  14, 0,  14, 6,  14, 2,  0,  7,  0,  7,  1,  3,
    1,  11, 9,  6,  9,  14, 9,  9,  9,  9,  15, 4,  15, 15, 12, 12, 12, 15, 2,  13, 2,  13, 2,  0,  2,  2,
    10, 10, 10, 10, 10, 15, 10, 11, 12, 1,  12, 1,  12, 9,  12, 9,  15, 11, 15, 11, 15, 15, 15, 15,
};

// PAL: two vertically adjacent colours of a chroma pair blend into one.
struct Blend {
    // Palette indices of the even line and the odd line below it. Order matters: 3 above 2 gives a
    // different colour from 2 above 3.
    int upper, lower;
    uint32_t color;
};
constexpr Blend kBlends[16] = {
    {3, 2, 0x7C2E81}, {2, 3, 0x6B3E6B}, {7, 6, 0xBE7365}, {6, 7, 0xDE5F6A}, {7, 5, 0x7EA200}, {5, 7, 0x998D3C},
    {5, 6, 0x8280C5}, {6, 5, 0x89809F}, {0, 5, 0x44B71B}, {5, 0, 0x4AF270}, {1, 4, 0xDCD257}, {4, 1, 0xD1F695},
    {0, 6, 0xA68610}, {6, 0, 0x6BBEB3}, {0, 7, 0x91C53B}, {7, 0, 0xADBC22},
};

// Graphics cases 0, 1, 3 and 5 draw 16 pixels from a byte, so 16 bytes fill the 256-pixel line;
// the others draw 8 pixels from a byte and need 32.
int bytesPerRow(uint8_t m) {
    if (!(m & MC6847::AG)) return 32;
    switch ((m >> 4) & 7) {
    case 0: case 1: case 3: case 5: return 16;
    default: return 32;
    }
}

int rowAddress(uint8_t m, int line) {
    if (!(m & MC6847::AG)) return (line / 12) * 32;
    switch ((m >> 4) & 7) {
    case 0: case 1: return (line / 3) * 16;
    case 2: return (line / 3) * 32;
    case 3: return (line / 2) * 16;
    case 4: return (line / 2) * 32;
    case 5: return line * 16;
    default: return line * 32;
    }
}

}  // namespace

// Entries 0-3 and 4-7 are the two four-colour sets, 8-9 and 10-11 the two-colour pairs, 12-13 and
// 14-15 the text pairs, background first. Entry 0 has the same value as 9, and 4 the same as 11,
// which the artifact window below depends on at the picture's edges.
const std::array<uint32_t, 16>& MC6847::palette() {
    static const std::array<uint32_t, 16> colors = [] {
        const uint32_t rgb[16] = {0x30D200, 0xC1E500, 0x4C3AB4, 0x9A3236, 0xBFC8AD, 0x41AF71, 0xC84EF0, 0xD47F00,
                                  0x263016, 0x30D200, 0x263016, 0xBFC8AD, 0x007C00, 0x30D200, 0x6B2700, 0xFFB700};
        std::array<uint32_t, 16> out{};
        for (int i = 0; i < 16; ++i) out[static_cast<size_t>(i)] = 0xFF000000u | rgb[i];
        return out;
    }();
    return colors;
}

// The seven glyph tables of a chip, built once per kind of chip: every MC6847 of a kind
// draws from the same ones.
const std::array<std::vector<uint8_t>, 7>& MC6847::fontsFor(bool t1) {
    const auto make = [](bool forT1) {
        std::array<std::vector<uint8_t>, 7> fonts;
        auto gen = characterGenerator(forT1);
        // 64 glyphs of 12 rows each. The generator must hold at least 1,152 bytes, since table 2
        // below reads 384 more from offset 768.
        fonts[0].assign(gen.begin(), gen.begin() + 768);
        fonts[1].resize(768);
        fonts[2].resize(768);
        fonts[3].resize(768);
        for (int i = 0; i < 768; ++i) {
            fonts[1][i] = static_cast<uint8_t>(~fonts[0][i]);
            // Codes 0-31 (32 * 12 = 384 bytes) come complemented from the generator's second set;
            // codes 32-63 stay as in table 0.
            fonts[2][i] = i < 384 ? static_cast<uint8_t>(~gen[static_cast<size_t>(i + 768)]) : fonts[0][i];
            fonts[3][i] = static_cast<uint8_t>(~fonts[2][i]);
        }
        // The code itself is the pattern, complemented and repeated on the 12 rows: code 5 gives
        // 0xFA.
        fonts[4].resize(128 * 12);
        for (int c = 0; c < 128; ++c)
            for (int r = 0; r < 12; ++r) fonts[4][static_cast<size_t>(c * 12 + r)] = static_cast<uint8_t>(255 - c);
        // Four blocks: bits 3-2 are the upper pair and bits 1-0 the lower, left block first. Code
        // 9 (1001) gives 0xF0 for six rows, then 0x0F for six.
        fonts[5].resize(16 * 12);
        for (int c = 0; c < 16; ++c)
            for (int r = 0; r < 12; ++r) {
                int bits = r < 6 ? c >> 2 : c;
                fonts[5][static_cast<size_t>(c * 12 + r)] = static_cast<uint8_t>(((bits & 2) ? 0xF0 : 0) | ((bits & 1) ? 0x0F : 0));
            }
        // Six blocks, two bits for each four rows, from bits 5-4 down. Code 0x24 (100100) gives
        // 0xF0, then 0x0F, then 0.
        fonts[6].resize(64 * 12);
        for (int c = 0; c < 64; ++c)
            for (int r = 0; r < 12; ++r) {
                int bits = c >> (4 - 2 * (r / 4));
                fonts[6][static_cast<size_t>(c * 12 + r)] = static_cast<uint8_t>(((bits & 2) ? 0xF0 : 0) | ((bits & 1) ? 0x0F : 0));
            }
        return fonts;
    };
    // Both kinds are built on the first call and live until the program ends, so the pointer a
    // chip keeps to its tables stays valid.
    static const std::array<std::vector<uint8_t>, 7> plain = make(false), withT1 = make(true);
    return t1 ? withT1 : plain;
}

MC6847::MC6847(bool isPal, bool isT1)
    : height(isPal ? 293 : 243), linesTop(isPal ? 50 : 25), linesUntilVBlank(isPal ? 299 : 249),
      linesUntilRetrace(isPal ? 293 : 243), fieldSyncFallingEdgeLine(isPal ? 241 : 216), pal(isPal), t1(isT1) {
    // Defaults that do nothing, so the chip can run before its owner connects it. With the clock
    // at 0, setMode finds no elapsed part of a line to record.
    input = [](uint32_t) -> uint8_t { return 0; };
    hsyncOut = fsyncOut = [](bool) {};
    armFieldSync = [](int, bool) {};
    clocksSinceHsync = [] { return 0; };

    fonts_ = &fontsFor(t1);

    // One entry for each value of the low seven mode bits, so that emit looks up the font, masks
    // and colours of a non-graphics mode instead of deciding them for each run of bytes.
    for (int m = 0; m < 128; ++m) {
        Entry e;
        const bool css = m & CSS, inv = m & INV, ext = m & INT_EXT, as = m & AS;
        e.base0 = css ? 14 : 12;
        e.base1 = css ? 15 : 13;
        // Shape in the low nibble, colour in bits 4-6, on background entry 8: byte 0xB5 draws
        // shape 5 in palette entry 3.
        Entry four{5, 15, 4, 7, 8, 0};
        if (!t1) {
            if (!as && !ext) e.font = inv ? 1 : 0;
            else if (!as) e.font = 4, e.mask = 127;
            else if (!ext) e = four;
            else e = Entry{6, 63, 6, 3, 8, css ? 4 : 0};
        } else if (as) {
            e = four;
        } else {
            // GM1 reverses the sense of INV, so the two together cancel out. GM0 selects the
            // lower-case tables only while INV is clear.
            bool inverted = inv != ((m & GM1) != 0);
            bool lower = (m & GM0) && !inv;
            e.font = (lower ? 2 : 0) + (inverted ? 1 : 0);
        }
        entries_[static_cast<size_t>(m)] = e;
    }
    // Must follow the callbacks above, because a changed geometry calls armFieldSync.
    setGeometry(linesTop, 192);
}

void MC6847::powerOn() {
    partialScanlineClocks = 0;
    recordingScanline = false;
    physicalScanline = logicalScanline = 0;
    zone = Zone::topBorder;
    horizontalSync = fieldSync = false;
    // Zeroed so that setGeometry sees a change and does not return early; its check then arms the
    // rise of field sync, which was just set low.
    topBorderScanlines = bodyScanlines = 0;
    setGeometry(linesTop, 192);
    sampleCount.fill(0);
    lineModes.fill(0);
    lineData.fill(0);
    mode = 0;
}

// The new counts are first compared at the end of the current line. nextScanline tests with >=, so
// a zone shortened to less than the lines already passed ends there rather than running on.
void MC6847::setGeometry(int top, int body) {
    if (top == topBorderScanlines && body == bodyScanlines) return;
    topBorderScanlines = top;
    bodyScanlines = body;
    fieldSyncCheck();
}

// Acts on edges only; a repeated level does nothing. The line is recorded before nextScanline,
// which changes the line number and clears the partial clock count that recording needs.
void MC6847::hsync(bool level) {
    if (level && !horizontalSync) {
        if (zone == Zone::body) {
            // A fetch may call back into setMode. With this flag up, setMode only changes the
            // mode, which recordBody reads after each fetch, and does not start a second recording
            // inside this one.
            recordingScanline = true;
            if (partialScanlineClocks < 1) recordBody(mode, logicalScanline, 0, 32);
            else recordPartial(logicalScanline, partialScanlineClocks, 228);
            recordingScanline = false;
        }
        nextScanline();
        fieldSyncCheck();
    }
    if (level != horizontalSync) {
        // The level is tracked even while the output is suppressed, so later edges are still
        // recognised.
        horizontalSync = level;
        if (!syncSuppressed()) hsyncOut(level);
    }
}

void MC6847::nextScanline() {
    ++physicalScanline;
    ++logicalScanline;
    partialScanlineClocks = 0;
    // Vertical blanking lasts 13 lines, which makes a field of 249 + 13 = 262 lines, or 299 + 13 =
    // 312 on PAL.
    if (zone == Zone::vblank) {
        if (logicalScanline >= 13) {
            physicalScanline = logicalScanline = 0;
            zone = Zone::topBorder;
        }
    } else if (physicalScanline >= linesUntilVBlank) {
        zone = Zone::vblank;
        // Nothing to do: retrace lasts until the physical line reaches linesUntilVBlank, tested
        // above.
        logicalScanline = 0;
    } else if (zone == Zone::retrace) {
    } else if (physicalScanline < linesUntilRetrace) {
        if (zone == Zone::topBorder && logicalScanline >= topBorderScanlines) {
            zone = Zone::body;
            logicalScanline = 0;
        } else if (zone == Zone::body && logicalScanline >= bodyScanlines) {
            zone = Zone::bottomBorder;
            logicalScanline = 0;
        }
    } else {
        // Reached from whichever zone is current, so a tall body or top border cannot run on into
        // retrace.
        zone = Zone::retrace;
        logicalScanline = 0;
    }
}

void MC6847::fieldSyncCheck() {
    bool level = physicalScanline < fieldSyncFallingEdgeLine || physicalScanline >= linesUntilVBlank - 1;
    if (level != fieldSync) armFieldSync(212, level);
}

void MC6847::setMode(uint8_t mask, bool on) {
    uint8_t next = on ? static_cast<uint8_t>(mode | mask) : static_cast<uint8_t>(mode & ~mask);
    if (next == mode) return;
    // The bytes already scanned belong to the old mode, so they are recorded before it is
    // replaced. Outside the body there is nothing to record.
    if (zone == Zone::body && !recordingScanline) {
        int c = clocksSinceHsync();
        if (partialScanlineClocks < c) {
            recordingScanline = true;
            recordPartial(logicalScanline, partialScanlineClocks, c);
            recordingScanline = false;
            partialScanlineClocks = c;
        }
    }
    mode = next;
}

// Converts clocks to byte columns, the first column starting at clock 25 and each lasting 4. A
// change at clock 67 records columns 0-9, and the rest of the line starts at (67 - 25) / 4 = 10.
// Both ends round alike, so adjoining pieces neither lose nor repeat a column.
void MC6847::recordPartial(int line, int c0, int c1) {
    int start = std::max(0, (c0 - 25) / 4);
    int end = (c1 - 25) / 4;
    if (end >= 43) end = 42;
    if (start >= end) return;
    recordBody(mode, line, start, end);
}

void MC6847::recordBody(uint8_t m, int line, int c0, int c1) {
    if (line < 0 || line >= 192) return;
    // A piece starting at column 0 begins the line again; a later one appends to what is stored.
    int count = c0 < 1 ? 0 : sampleCount[static_cast<size_t>(line)];
    const bool narrow = bytesPerRow(m) == 16;
    for (int c = c0; c < c1; ++c) {
        // The address is set only at the start of the line. Later pieces continue from where the
        // last fetch stopped, even in a new mode.
        if (c == 0) videoAddress = static_cast<uint16_t>(rowAddress(m, line));
        // 16-byte modes fetch on even columns only, so a full line stores 16 bytes.
        if (narrow && (c & 1)) continue;
        uint8_t byte = fetch ? fetch(fetchContext, videoAddress) : input(videoAddress);
        ++videoAddress;
        if (c < 32 && count < 32) {
            // Taken from the member, not from m, because the fetch may have changed it. Graphics
            // ignore INV and AS, so they are dropped there to keep equal bytes of a line in one
            // run for draw.
            uint8_t sampleMode = (mode & AG) ? static_cast<uint8_t>(mode & ~(INV | AS)) : mode;
            size_t slot = static_cast<size_t>(line * 32 + count);
            lineModes[slot] = sampleMode;
            lineData[slot] = byte;
            ++count;
        }
    }
    sampleCount[static_cast<size_t>(line)] = static_cast<uint8_t>(count);
}

uint32_t MC6847::borderColor(uint8_t m) const {
    const auto& p = palette();
    if (m & AG) return p[(m & CSS) ? 4 : 0];
    if (t1 && (m & GM2)) return p[(m & CSS) ? 7 : 0];
    return p[8];
}

// Draws `count` stored bytes of one mode and returns the number of pixels written, 8 or 16 a byte.
// The caller provides the room and clips the result.
int MC6847::emit(uint8_t m, int start, int count, uint32_t* out, int line) const {
    const auto& p = palette();
    uint32_t* o = out;
    const bool css = m & CSS;
    const uint8_t* data = &lineData[static_cast<size_t>(line * 32 + start)];
    if (m & AG) {
        const uint32_t* four = &p[css ? 4 : 0];
        const uint32_t* two = &p[css ? 10 : 8];
        switch ((m >> 4) & 7) {
        case 0:  // four colours, 4 pixels each
            for (int i = 0; i < count; ++i)
                for (int s = 6; s >= 0; s -= 2) {
                    // Pairs of bits from the left: byte 0x1B gives colours 0, 1, 2, 3.
                    const uint32_t c = four[(data[i] >> s) & 3];
                    o[0] = o[1] = o[2] = o[3] = c;
                    o += 4;
                }
            break;
        case 1: case 3: case 5:  // two colours, 2 pixels a bit
            for (int i = 0; i < count; ++i)
                for (int s = 7; s >= 0; --s) {
                    const uint32_t c = two[(data[i] >> s) & 1];
                    o[0] = o[1] = c;
                    o += 2;
                }
            break;
        case 2: case 4: case 6:  // four colours, 2 pixels each
            for (int i = 0; i < count; ++i)
                for (int s = 6; s >= 0; s -= 2) {
                    const uint32_t c = four[(data[i] >> s) & 3];
                    o[0] = o[1] = c;
                    o += 2;
                }
            break;
        default:  // RG6: a pixel a bit
            for (int i = 0; i < count; ++i)
                for (int s = 7; s >= 0; --s) *o++ = two[(data[i] >> s) & 1];
            break;
        }
        return static_cast<int>(o - out);
    }
    const Entry& e = entries_[m & 0x7F];
    const auto& font = (*fonts_)[static_cast<size_t>(e.font)];
    const uint32_t bg = p[static_cast<size_t>(e.base0)];
    for (int i = 0; i < count; ++i) {
        const uint8_t b = data[i];
        // line % 12 is the glyph row, matching the line / 12 that rowAddress uses for text. A code
        // past the table's end draws a blank row.
        const size_t at = static_cast<size_t>((b & e.mask) * 12 + line % 12);
        const uint8_t row = at < font.size() ? font[at] : 0;
        const uint32_t fg = p[static_cast<size_t>((e.base1 + ((b >> e.shift1) & e.colorMask1)) & 15)];
        for (int s = 7; s >= 0; --s) *o++ = ((row >> s) & 1) ? fg : bg;
    }
    return static_cast<int>(o - out);
}

// Rebuilds the 64 pairs of pixel colours only when the setting or either base colour has changed.
void MC6847::updateColors(uint32_t c0, uint32_t c1) {
    if (artifacting == savedArtifacting_ && c0 == savedC0_ && c1 == savedC1_) return;
    savedArtifacting_ = artifacting;
    savedC0_ = c0;
    savedC1_ = c1;
    uint32_t list[16];
    list[0] = c0;
    list[15] = c1;
    for (int k = 0; k < 14; ++k) {
        // An odd setting swaps neighbouring blends, which exchanges the colours of the two
        // alternating pixel patterns: 101010 uses list entry 9 and 010101 entry 10.
        const double* w = kWeights[k ^ (artifacting & 1)];
        uint32_t c = 0xFF000000u;
        for (int ch = 0; ch < 3; ++ch) {
            int shift = 16 - 8 * ch;
            double a = (c0 >> shift) & 0xFF, b = (c1 >> shift) & 0xFF;
            // Rounded to nearest. Between reds of 38 and 191, a weight of 0.157 gives 0.843 * 38 +
            // 0.157 * 191 = 62.02, so 62.
            c |= static_cast<uint32_t>(static_cast<int>((1 - w[ch]) * a + w[ch] * b + 0.5)) << shift;
        }
        list[1 + k] = c;
    }
    for (int i = 0; i < 128; ++i) expandedColors_[static_cast<size_t>(i)] = list[kArtifactIndex[i]];
}

void MC6847::artifacts(uint32_t* row, uint8_t m) {
    // Only the mode with a pixel for each bit has AG and the three GM bits set, which puts it at
    // 0xF0 or above.
    if (m < 0xF0 || artifacting == 0) return;
    const auto& p = palette();
    const bool css = m & CSS;
    uint32_t fg = p[css ? 11 : 9];
    updateColors(p[css ? 10 : 8], fg);
    // One bit per pixel from two left of the picture to two right of it, then a
    // six-pixel window sliding two pixels at a time.
    uint32_t* active = row + 58;
    uint8_t lit[260];
    // Read in full before the loop below overwrites the pixels. The border has the foreground's
    // value in these modes, so the pixels beyond either edge count as lit.
    for (int k = 0; k < 260; ++k) lit[k] = active[k - 2] == fg ? 1 : 0;
    int index = lit[0] << 3 | lit[1] << 2 | lit[2] << 1 | lit[3];
    for (int px = 0; px < 256; px += 2) {
        // The window covers pixels px - 2 to px + 3, and the middle two are coloured. 63 gives
        // pure foreground and 0 pure background.
        index = ((index << 2) | lit[px + 4] << 1 | lit[px + 5]) & 63;
        active[px] = expandedColors_[static_cast<size_t>(index * 2)];
        active[px + 1] = expandedColors_[static_cast<size_t>(index * 2 + 1)];
    }
}

// Compares only the bytes actually stored; leftovers beyond the count are never drawn.
bool MC6847::lineUnchanged(int l) const {
    const size_t base = static_cast<size_t>(l * 32);
    const size_t n = sampleCount[static_cast<size_t>(l)];
    return drawnCount_[static_cast<size_t>(l)] == n &&
           std::memcmp(&drawnModes_[base], &lineModes[base], n) == 0 &&
           std::memcmp(&drawnData_[base], &lineData[base], n) == 0;
}

// `out` must hold height rows of width pixels. It must also still hold the last picture when the
// same pointer is passed again, since unchanged lines are not rewritten.
void MC6847::draw(uint32_t* out) {
    const auto& p = palette();
    // Borders are copied from one row of their colour: a range each for the sanitizers,
    // where a fill is a store a pixel.
    uint32_t solid[width];
    std::optional<uint32_t> solidColor;
    auto solidOf = [&](uint32_t c) {
        if (solidColor != c) std::fill(solid, solid + width, c);
        solidColor = c;
        return solid;
    };
    auto fillRow = [&](int y, uint32_t c) { std::copy_n(solidOf(c), width, out + y * width); };
    for (int y = 0; y < std::min(height, linesTop); ++y)
        fillRow(y, pal && y < 25 ? kBlack : borderColor(lineModes[0]));
    const int bodyRows = std::min(192, height - linesTop);
    // Room for 32 bytes at 16 pixels each, which a line that changes mode can approach; only 256
    // pixels are copied out.
    uint32_t line[58 + 32 * 16 + 58];
    const bool sameTarget = drawnInto_ == out && drawnArtifacting_ == artifacting;
    for (int l = 0; l < bodyRows; ++l) {
        // Lines are skipped in pairs because PAL blending rewrites both: if just one has changed,
        // the other holds blended colours and has to be drawn afresh too.
        if (sameTarget && (l & 1) == 0 && l + 1 < bodyRows && lineUnchanged(l) && lineUnchanged(l + 1)) {
            ++l;  // both lines are on screen as they are
            continue;
        }
        uint32_t* row = out + (linesTop + l) * width;
        const size_t base = static_cast<size_t>(l * 32);
        std::copy_n(solidOf(borderColor(lineModes[base])), 58, row);
        const int n = std::min<int>(sampleCount[static_cast<size_t>(l)], 32);
        if (n > 0) {
            std::copy(row, row + width, line);
            int x = 58;
            // One emit call for each run of bytes with the same mode.
            for (int i = 0; i < n;) {
                int j = i + 1;
                while (j < n && lineModes[base + static_cast<size_t>(j)] == lineModes[base + static_cast<size_t>(i)]) ++j;
                x += emit(lineModes[base + static_cast<size_t>(i)], i, j - i, line + x, l);
                i = j;
            }
            std::copy(line + 58, line + std::min(x, 314), row + 58);
            // The right border follows the mode of the line's last byte, the left border that of
            // its first.
            std::copy_n(solidOf(borderColor(lineModes[base + static_cast<size_t>(n - 1)])), width - 314, row + 314);
        }
        if (!pal) {
            artifacts(row, lineModes[base]);
        } else if ((l & 1) && artifacting != 0 && l > 0) {
            uint8_t m = lineModes[base];
            if ((m & AS) || ((m & AG) && !(m & GM0))) {
                uint32_t* above = row - width;
                for (int x = 58; x < width; ++x) {
                    if (above[x] == row[x]) continue;
                    // Matched by colour value, and both lines take the blend: entry 3 above entry
                    // 2 becomes 0x7C2E81 on both.
                    for (const auto& b : kBlends) {
                        if (p[static_cast<size_t>(b.upper)] == above[x] && p[static_cast<size_t>(b.lower)] == row[x]) {
                            above[x] = row[x] = 0xFF000000u | b.color;
                            break;
                        }
                    }
                }
            }
        }
    }
    // Saved after drawing, as the reference for the next call's lineUnchanged.
    drawnInto_ = out;
    drawnArtifacting_ = artifacting;
    drawnCount_ = sampleCount;
    drawnModes_ = lineModes;
    drawnData_ = lineData;
    // The bottom border takes its colour from the last byte of the last body line; if that line
    // has no bytes, the rows below are left as they were.
    if (sampleCount[191] > 0) {
        const int n = std::min<int>(sampleCount[191], 32);
        uint32_t c = borderColor(lineModes[191 * 32 + static_cast<size_t>(n - 1)]);
        // On PAL the padding band runs to the frame's end: the generator's last two border
        // lines after it would be a stripe under the black.
        for (int y = linesTop + 192; y < height; ++y) fillRow(y, pal && y >= paddingBottomStart ? kBlack : c);
    }
}

// The order and widths here must match load exactly.
void MC6847::save(StateWriter& w) const {
    w.integer(physicalScanline);
    w.integer(logicalScanline);
    w.integer(static_cast<int>(zone));
    w.boolean(horizontalSync);
    w.boolean(fieldSync);
    w.integer(partialScanlineClocks);
    w.integer(topBorderScanlines);
    w.integer(bodyScanlines);
    w.u8(mode);
    w.u16(videoAddress);
    w.raw(sampleCount.data(), sampleCount.size());
    w.raw(lineModes.data(), lineModes.size());
    w.raw(lineData.data(), lineData.size());
}

// Reads into locals and assigns only after the last check, so a short or rejected state leaves the
// chip as it was.
void MC6847::load(StateReader& r) {
    int64_t physical = r.integer(), logical = r.integer(), z = r.integer();
    bool h = r.boolean(), f = r.boolean();
    int64_t partial = r.integer(), top = r.integer(), body = r.integer();
    uint8_t m = r.u8();
    uint16_t address = r.u16();
    std::array<uint8_t, 192> counts{};
    r.raw(counts.data(), static_cast<int64_t>(counts.size()));
    if (!r.ok()) return;
    const int field = linesUntilVBlank + 13;
    // A count above 32 would draw past the line store; a line outside the field or
    // the body would record outside it.
    bool bad = physical < 0 || physical > field || logical < 0 || logical > field || partial < 0 || partial > 228 ||
               top < 0 || top > field || body < 1 || body > 192 ||
               std::any_of(counts.begin(), counts.end(), [](uint8_t c) { return c > 32; });
    // An unknown zone number becomes the top border instead of failing the load.
    Zone zoneValue = (z >= 0 && z <= 4) ? static_cast<Zone>(z) : Zone::topBorder;
    if (zoneValue == Zone::body && logical >= body) bad = true;
    if (bad) {
        r.fail();
        return;
    }
    std::array<uint8_t, 192 * 32> modes{}, data{};
    r.raw(modes.data(), static_cast<int64_t>(modes.size()));
    r.raw(data.data(), static_cast<int64_t>(data.size()));
    if (!r.ok()) return;
    physicalScanline = static_cast<int>(physical);
    logicalScanline = static_cast<int>(logical);
    zone = zoneValue;
    horizontalSync = h;
    fieldSync = f;
    partialScanlineClocks = static_cast<int>(partial);
    topBorderScanlines = static_cast<int>(top);
    bodyScanlines = static_cast<int>(body);
    mode = m;
    videoAddress = address;
    sampleCount = counts;
    lineModes = modes;
    lineData = data;
    // Not part of the state. The copies of the last drawing need no reset either: the next draw
    // compares them with the loaded lines and redraws the pairs that differ.
    recordingScanline = false;
}

}  // namespace vantile::coco
