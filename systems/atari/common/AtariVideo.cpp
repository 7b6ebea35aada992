/*
 * Draws the picture one scan line at a time from display-list data and object registers. startLine
 * loads the object graphics, steps the display list and writes the whole line's playfield into pf
 * and hires, one entry per colour clock. Pixels come later: writeGTIA first renders up to the
 * clock of the write, and endLine renders the rest, so a register change in mid-line affects only
 * what lies to its right. In pf, 0 is background, 1-4 are PF0-PF3 and 16-31 are GTIA nibbles.
 * Collisions are gathered while pixels are made, so they too depend on render having reached a
 * clock.
 */
#include "systems/atari/common/AtariVideo.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace vantile::atari {

namespace {

// Rows in one mode line, indexed by the instruction's low nibble. Entries 0 and 1 are blank and
// jump instructions, which set their row counts themselves.
constexpr int scanLines[16] = {0, 0, 8, 10, 8, 16, 8, 16, 8, 4, 4, 2, 1, 2, 1, 1};
// Bytes per mode line at normal width. Each byte covers 160 / modeBytes colour clocks, which the
// pixel loops in drawPlayfield must match: 40 bytes give 4 clocks, 10 bytes give 16.
constexpr int modeBytes[16] = {0, 0, 40, 40, 40, 40, 20, 20, 10, 10, 20, 20, 20, 40, 40, 40};
// Fifths of the normal byte count for each DMACTL width: 40 bytes become 32 narrow, 40 normal or
// 48 wide.
constexpr int widthFactor[4] = {0, 4, 5, 6};
// Window edges in colour clocks, end exclusive. Width 0 gives an empty window, so every pixel is
// clipped.
constexpr int windowStart[4] = {0, 64, 48, 32};
constexpr int windowEnd[4] = {0, 192, 208, 224};
// Colour clocks per graphics bit; size code 2 is the same as code 0.
constexpr int objectWidth[4] = {1, 2, 1, 4};

// ATARI_DLTRACE: the frame whose display-list fetches are printed (diagnostic).
const int64_t traceFrame = [] {
    const char* v = std::getenv("ATARI_DLTRACE");
    return v ? std::atoll(v) : int64_t{-1};
}();

// ATARI_PFDUMP "frame:line": the playfield and registers of that line are printed.
struct PFDump {
    // -1 matches no line number, so the dump stays off when the variable is unset or has no colon.
    int64_t frame = -1;
    int line = -1;
    PFDump() {
        if (const char* v = std::getenv("ATARI_PFDUMP")) {
            const std::string s(v);
            const size_t colon = s.find(':');
            if (colon != std::string::npos) frame = std::atoll(s.substr(0, colon).c_str()), line = std::atoi(s.c_str() + colon + 1);
        }
    }
};
const PFDump pfDump;

// The low 10 bits wrap while the upper 6 stay fixed, as the display-list counter does: 0x07FF + 1
// gives 0x0400, not 0x0800.
uint16_t within1K(uint16_t base, int add) {
    return static_cast<uint16_t>((base & 0xFC00) | ((base + add) & 0x3FF));
}
// Same wrap on 12 bits for screen data: 0x1FF0 + 0x20 gives 0x1010.
uint16_t within4K(uint16_t base, int add) {
    return static_cast<uint16_t>((base & 0xF000) | ((base + add) & 0xFFF));
}

// Which objects show for a given PRIOR (bits 0-3 and bit 5 folded to 0..31), set of
// players present (4 bits) and playfield pixel (0 none, 1-4 PF0-PF3): bits 0-3 the
// players, bits 4-7 the playfields whose colour registers are ORed together.
struct PriorityTable {
    // Computed once for every combination, so a pixel under an object costs one lookup. With
    // player 0 over PF2, PRIOR 1 yields 0x01 (player only) and PRIOR 4 yields 0x40 (playfield
    // only). PRIOR 0 with player 0 over PF0 yields 0x11, both ORed. Conflicting bits can yield 0:
    // PRIOR 9 with the same pair selects nothing, and the pixel gets colour 0.
    uint8_t select[32][16][5];
    PriorityTable() {
        for (int pr = 0; pr < 32; ++pr)
            for (int pm = 0; pm < 16; ++pm)
                for (int f = 0; f < 5; ++f) {
                    bool r0 = pr & 1, r1 = pr & 2, r2 = pr & 4, r3 = pr & 8, m = pr & 16;
                    bool p0 = pm & 1, p1 = pm & 2, p2 = pm & 4, p3 = pm & 8;
                    bool f0 = f == 1, f1 = f == 2, f2 = f == 3, f3 = f == 4;
                    bool s0 = p0 && !((f0 || f1) && (r2 || r3)) && !(r2 && (f2 || f3));
                    // Player 0 hides player 1 unless m is set; then both are selected and their
                    // colours mix. Players 2 and 3 pair up the same way below.
                    bool s1 = p1 && !((f0 || f1) && (r2 || r3)) && !(r2 && (f2 || f3)) && (!p0 || m);
                    bool s2 = p2 && !(p0 || p1) && !((f2 || f3) && (r1 || r2)) && !((f0 || f1) && !r0);
                    bool s3 = p3 && !(p0 || p1) && !((f2 || f3) && (r1 || r2)) && !((f0 || f1) && !r0) && (!p2 || m);
                    bool q3 = f3 && !((p2 || p3) && (r0 || r3)) && !((p0 || p1) && !r2);
                    bool q0 = f0 && !((p2 || p3) && r0) && !((p0 || p1) && (r0 || r1)) && !q3;
                    bool q1 = f1 && !((p2 || p3) && r0) && !((p0 || p1) && (r0 || r1)) && !q3;
                    bool q2 = f2 && !((p2 || p3) && (r0 || r3)) && !((p0 || p1) && !r2) && !q3;
                    select[pr][pm][f] = static_cast<uint8_t>(s0 | s1 << 1 | s2 << 2 | s3 << 3 | q0 << 4 | q1 << 5 |
                                                             q2 << 6 | q3 << 7);
                }
    }
};

// Built on the first call and shared by all instances afterwards.
const PriorityTable& priorityTable() {
    static const PriorityTable table;
    return table;
}

// One entry for each of hues 1-15: angle in degrees, chroma amplitude, and a correction added to
// the luma. Hue 0 has no entry, hence the h - 1 indexing.
struct PaletteTables {
    double hue[15], sat[15], offset[15];
};

std::array<uint32_t, 256> makePalette(const PaletteTables& t) {
    static constexpr double grey[8] = {0.0, 0.19, 0.33, 0.48, 0.64, 0.77, 0.84, 0.96};
    static constexpr double luma[8] = {0.08, 0.2, 0.37, 0.465, 0.615, 0.745, 0.865, 0.965};
    std::array<uint32_t, 256> out{};
    // Diagnostic palette: the low byte of each pixel is the colour register value itself, so a
    // test can read back which colour was chosen.
    if (std::getenv("ATARI_INDEX")) {
        for (uint32_t c = 0; c < 256; ++c) out[c] = 0xFF000000u | c;
        return out;
    }
    constexpr double pi = 3.14159265358979323846;
    for (int c = 0; c < 256; ++c) {
        int l = (c / 2) & 7, h = c / 16;
        double y = grey[l], u = 0, v = 0;
        // Hue 0 keeps u and v at zero and takes its brightness from the separate grey steps.
        if (h > 0) {
            double angle = t.hue[h - 1] * pi / 180.0;
            y = luma[l] + t.offset[h - 1];
            u = t.sat[h - 1] * std::cos(angle);
            v = t.sat[h - 1] * std::sin(angle);
        }
        // Strong chroma can push a channel below 0 or above 1, so it is clamped before being
        // packed; otherwise it would spill into its neighbours.
        auto channel = [](double x) {
            long n = std::lround(x * 255.0);
            return static_cast<uint32_t>(std::clamp<long>(n, 0, 255));
        };
        uint32_t r = channel(y + 1.14 * v), g = channel(y - 0.395 * u - 0.581 * v), b = channel(y + 2.032 * u);
        out[static_cast<size_t>(c)] = 0xFF000000u | r << 16 | g << 8 | b;
    }
    return out;
}

}  // namespace

// Made once on first use, so ATARI_INDEX has no effect if it is set after that.
const std::array<uint32_t, 256>& AtariVideo::palette() {
    static const std::array<uint32_t, 256> p = makePalette(
        {{147.7, 126.0, 109.4, 103.2, 71.9, 42.8, 349.7, 331.7, 302.9, 282.4, 254.2, 224.4, 175.3, 144.2, 135.3},
         {0.398, 0.481, 0.45, 0.475, 0.335, 0.278, 0.227, 0.326, 0.394, 0.46, 0.34, 0.358, 0.273, 0.303, 0.313},
         {0.102, 0.067, 0.029, -0.017, -0.034, -0.064, -0.037, -0.094, -0.039, -0.061, -0.012, -0.016, -0.029, 0.076,
          0.048}});
    return p;
}

const std::array<uint32_t, 256>& AtariVideo::palPalette() {
    static const std::array<uint32_t, 256> p = makePalette(
        {{132.8, 111.7, 99.5, 70.5, 46.2, 22.9, 336.0, 313.0, 290.8, 260.3, 228.3, 209.0, 183.0, 155.1, 132.8},
         {0.34, 0.36, 0.36, 0.35, 0.34, 0.34, 0.35, 0.34, 0.35, 0.35, 0.36, 0.34, 0.31, 0.32, 0.34},
         {0.03, 0.0, -0.02, -0.03, -0.04, -0.05, -0.06, -0.05, -0.04, -0.02, 0.0, 0.01, 0.03, 0.05, 0.03}});
    return p;
}

AtariVideo::AtariVideo() {
    // Forces the table to be built now rather than in the middle of the first rendered line.
    priorityTable();
}

// Returns the registers and display-list state to their start values. The fetched line data and
// the picture are left as they were.
void AtariVideo::reset() {
    dmactl = chactl = 0;
    dlist = 0;
    hscrol = vscrol = pmbase = chbase = nmien = 0;
    instruction = 0;
    nmist = 0x1F;
    mode = 0;
    msc = 0;
    row = 0;
    // Row 0 lies past lastRow -1, so the next visible line fetches a new instruction if
    // display-list DMA is on.
    lastRow = -1;
    previousVScroll = waitingForVBlank = false;
    hposp.fill(0);
    hposm.fill(0);
    sizep.fill(0);
    grafp.fill(0);
    colpm.fill(0);
    colpf.fill(0);
    sizem = grafm = 0;
    colbk = prior = vdelay = gractl = consol = 0;
    mpf.fill(0);
    ppf.fill(0);
    mpl.fill(0);
    ppl.fill(0);
    triggerLatch.fill(false);
}

// Must run before any register write or render for the line, since it rewinds renderedTo and
// replaces pf and hires. Per-line state is cleared first because the DMA steps below only add to
// it.
void AtariVideo::startLine(int ln) {
    renderedTo = 0;
    line = ln;
    dliThisLine = false;
    dmaCycles.fill(false);
    pf.fill(0);
    hires.fill(0);
    lineIsHires = false;
    if (ln >= firstVisibleLine && ln <= lastVisibleLine) {
        playerMissileDMA(ln);
        displayList(ln);
    }
    // Nine memory refresh cycles, 25, 29 up to 57, on every line including blanked ones. A cycle
    // already marked by other DMA stays a single mark.
    for (int c = 25; c <= 57; c += 4) dmaCycles[static_cast<size_t>(c)] = true;
    // Vertical blank ends any unfinished mode line and releases a display list that was waiting
    // for it. dlist itself is kept, so the list goes on from wherever the last jump or register
    // write left it.
    if (ln == vblankLine) {
        ++traceFrameCount;
        row = 0;
        lastRow = -1;
        mode = 0;
        previousVScroll = waitingForVBlank = false;
    }
}

void AtariVideo::playerMissileDMA(int ln) {
    if (!(dmactl & 0x0C)) return;
    const bool single = dmactl & 0x10;
    const int y = single ? ln : ln / 2;
    // One-line resolution needs a 2K area, so it drops one more address bit than the 1K two-line
    // layout.
    const int base = single ? (pmbase & 0xF8) * 256 : (pmbase & 0xFC) * 256;
    const bool even = (ln & 1) == 0;
    // The cycle is taken even if GRACTL keeps the byte from being latched. Player-only DMA takes
    // the missile cycle as well.
    mark(0);
    if (gractl & 1) {
        uint8_t m = fetch(static_cast<uint16_t>(base + (single ? 768 : 384) + y));
        // In two-line resolution, each byte serves an even line and the odd line after it. Keeping
        // the old two bits on the even line moves that missile down by one scan line.
        if (!single && even) {
            for (int i = 0; i < 4; ++i)
                if (vdelay & (1 << i)) m = static_cast<uint8_t>((m & ~(3 << (2 * i))) | (grafm & (3 << (2 * i))));
        }
        grafm = m;
    }
    if (dmactl & 0x08) {
        for (int i = 0; i < 4; ++i) {
            mark(2 + i);
            if (!(gractl & 2)) continue;
            // Same delay for players: the old graphics stay for the even line, though the DMA
            // cycle has already been marked.
            if (!single && even && (vdelay & (0x10 << i))) continue;
            grafp[static_cast<size_t>(i)] =
                fetch(static_cast<uint16_t>(single ? base + 1024 + 256 * i + y : base + 512 + 128 * i + y));
        }
    }
}

// Moves the display list on by one scan line. An instruction is read only when the previous mode
// line has used up its rows; on the other lines the current mode, row and line data carry on.
void AtariVideo::displayList(int) {
    bool fetched = false;
    if (row > lastRow) {
        if (!(dmactl & 0x20) || waitingForVBlank) {
            mode = 0;
            dliThisLine = false;
            row = 0;
            lastRow = 0;
            return;
        }
        instruction = fetch(dlist);
        mark(1);
        dlist = within1K(dlist, 1);
        const int nibble = instruction & 15;
        // Reads the two operand bytes without moving dlist. A jump overwrites dlist anyway, while
        // a screen address load has to step over them itself.
        auto readAddress = [&] {
            uint8_t lo = fetch(dlist);
            uint8_t hi = fetch(within1K(dlist, 1));
            mark(6);
            mark(7);
            return static_cast<uint16_t>(lo | hi << 8);
        };
        if (nibble == 1) {
            const uint16_t target = readAddress();
            dlist = target;
            mode = 0;
            row = 0;
            lastRow = 0;
            // dlist already holds the target here, so after vertical blank the list starts again
            // from that address.
            if (instruction & 0x40) waitingForVBlank = true;
            previousVScroll = false;
        } else if (nibble == 0) {
            mode = 0;
            row = 0;
            // Bits 4-6 hold the blank line count minus one: 0x70 gives lastRow 7, eight blank
            // lines.
            lastRow = (instruction >> 4) & 7;
            previousVScroll = false;
        } else {
            mode = nibble;
            // Without this bit, msc carries on from the end of the previous mode line's data.
            if (instruction & 0x40) {
                msc = readAddress();
                dlist = within1K(dlist, 2);
            }
            const int n = scanLines[mode];
            row = 0;
            lastRow = n - 1;
            const bool vs = instruction & 0x20;
            // The first scrolled line starts part way down: mode 2 with VSCROL 3 shows rows 3-7,
            // five lines. VSCROL is sampled here, so a later write does not change the current
            // mode line.
            if (vs && !previousVScroll) {
                row = vscrol;
                // The row counter has four bits and would run past 15 to 0 before reaching the
                // end. Adding 16 to the last row models that: mode 2 with VSCROL 13 runs rows
                // 13-23, and the glyph lookup masks 16-23 back to 0-7.
                if (vscrol > n - 1) lastRow = n + 15;
            } else if (!vs && previousVScroll) {
                // The first unscrolled line after a scrolled region ends at row VSCROL. With
                // VSCROL 3 it shows rows 0-3, making up for the rows cut from the region's first
                // line.
                lastRow = vscrol;
            }
            previousVScroll = vs;
            // Needs the new mode and msc. The bytes are read once here and reused from lineData
            // for every row of the mode line.
            fetchModeLine();
        }
        fetched = true;
        if (traceFrame == traceFrameCount)
            std::printf("line %3d  dl %04X ins %02X mode %X rows %d-%d dmactl %02X hscrol %X vscrol %X msc %04X chbase %02X "
                        "prior %02X nmien %02X\n",
                        line, dlist, instruction, mode, row, lastRow, dmactl, hscrol, vscrol, msc, chbase, prior, nmien);
    }
    // Display-list interrupts belong to the last row of the mode line, and blank and jump
    // instructions can request them too.
    dliThisLine = row == lastRow && (instruction & 0x80);
    if (mode >= 2) drawPlayfield(fetched);
    ++row;
}

// Horizontal scrolling fetches the next wider size, so there is data to bring in at the edges.
// Wide stays wide, and width 0 stays off.
int AtariVideo::fetchWidth() const {
    int width = dmactl & 3;
    if ((instruction & 0x10) && width != 0 && width < 3) ++width;
    return width;
}

// Mode 2 at normal width reads 5 * 40 / 5 = 40 bytes, or 48 with horizontal scrolling. 48 is the
// largest count, within the 64 entries of lineData. With width 0 nothing is read and msc stays
// put.
void AtariVideo::fetchModeLine() {
    const int count = widthFactor[fetchWidth()] * modeBytes[mode] / 5;
    for (int i = 0; i < count; ++i) lineData[static_cast<size_t>(i)] = fetch(within4K(msc, i));
    msc = within4K(msc, count);
    lineDataCount = count;
}

// Returns the eight pixels of one character's current row. Modes 2-5 choose from 128 glyphs in a
// 1K set, modes 6 and 7 from 64 glyphs in 512 bytes; modes 5 and 7 show each glyph row twice.
uint8_t AtariVideo::characterData(uint8_t code, int m) const {
    int r;
    bool blank = false;
    uint16_t base;
    int index;
    if (m <= 5) {
        base = static_cast<uint16_t>((chbase & 0xFC) << 8);
        index = code & 0x7F;
        if (m == 3) {
            // Mode 3 spreads 8 glyph rows over 10. Codes with both 0x60 bits set are shifted down:
            // rows 0-1 are blank and rows 8-9 show glyph rows 0-1. Other codes leave rows 8-9
            // blank.
            r = row & 15;
            if ((code & 0x60) == 0x60) {
                if (r < 2) blank = true;
                else if (r >= 8) r -= 8;
            } else if (r >= 8) {
                blank = true;
            }
        } else {
            r = (m == 5 ? row / 2 : row) & 7;
        }
    } else {
        base = static_cast<uint16_t>((chbase & 0xFE) << 8);
        index = code & 0x3F;
        r = (m == 7 ? row / 2 : row) & 7;
    }
    // Vertical reflection flips only the glyph row. Which rows are blank was settled above and
    // does not change.
    if (chactl & 4) r = 7 - (r & 7);
    uint8_t data = blank ? 0 : fetch(static_cast<uint16_t>(base + index * 8 + (r & 7)));
    // Blanking comes before inversion, so with both CHACTL bits set a character with bit 7 becomes
    // a solid block, 0xFF.
    if (m <= 3 && (code & 0x80)) {
        if (chactl & 1) data = 0;
        if (chactl & 2) data = static_cast<uint8_t>(~data);
    }
    return data;
}

// Marks the line's playfield DMA cycles, then expands lineData into pf and hires. firstLine is
// true only on the scan line that fetched the instruction, since later rows read no screen data.
void AtariVideo::drawPlayfield(bool firstLine) {
    const int width = fetchWidth();
    const int count = std::clamp(lineDataCount, 0, 64);
    const bool characters = mode <= 7;
    if ((dmactl & 3) && count) {
        // Normal width starts at 48 / 2 - 12 = cycle 12. A 40-byte mode then steps by 2 cycles, a
        // 20-byte mode by 4 and a 10-byte mode by 8.
        const int c0 = windowStart[width] / 2 - 12;
        const int step = 80 / modeBytes[mode];
        const int nameOffset = mode <= 5 ? 1 : 2;
        for (int k = 0; k < count; ++k) {
            const int c = c0 + k * step;
            if (c < 0 || c > 105) continue;
            // Character modes need glyph data on every row and the character codes on the first
            // row only. Bitmap modes take no cycles after their first row.
            if (characters) {
                mark(c);
                if (firstLine && c + nameOffset <= 105) mark(c + nameOffset);
            } else if (firstLine) {
                mark(c);
            }
        }
    }
    // Clipping uses the programmed width, but x starts from the fetched width. Normal width with
    // HSCROL 3 starts at 32 + 3 = 35, so the first 13 clocks fall left of 48 and are dropped.
    const int lo = windowStart[dmactl & 3], hi = windowEnd[dmactl & 3];
    int x = windowStart[width] + ((instruction & 0x10) ? hscrol : 0);
    const bool gtiaMode = prior & 0xC0;
    auto put = [&](uint8_t v) {
        if (x >= lo && x < hi) pf[static_cast<size_t>(x)] = v;
        // Advances even when the pixel is clipped, so the rest of the byte keeps its place.
        ++x;
    };
    // One clock holds two half-width pixels: bit 1 of the pair is the left one, bit 0 the right.
    // The clock itself counts as PF2.
    auto putHires = [&](uint8_t pair) {
        if (x >= lo && x < hi) {
            pf[static_cast<size_t>(x)] = 3;
            hires[static_cast<size_t>(x)] = pair;
        }
        ++x;
    };
    // Each nibble lasts two clocks. The offset of 16 keeps nibble values apart from playfield
    // numbers 0-4.
    auto gtiaByte = [&](uint8_t d) {
        for (int i = 0; i < 2; ++i) put(static_cast<uint8_t>(16 + (d >> 4)));
        for (int i = 0; i < 2; ++i) put(static_cast<uint8_t>(16 + (d & 15)));
    };
    if (mode == 2 || mode == 3 || mode == 15) lineIsHires = !gtiaMode;
    // Gives the same result as the loop below, but works out the glyph row once and writes without
    // clipping, so the whole line must fit. Normal width fits exactly: 48 + 4 * 40 = 208.
    if (mode == 2 && !gtiaMode && x >= lo && x + 4 * count <= hi) {
        // The common text line, whole inside the window: one glyph row per character.
        const int r = (chactl & 4) ? 7 - (row & 7) : (row & 7);
        const int base = ((chbase & 0xFC) << 8) + r;
        std::fill_n(pf.data() + x, 4 * count, uint8_t{3});
        uint8_t* h = hires.data() + x;
        for (int k = 0; k < count; ++k, h += 4) {
            const uint8_t code = lineData[static_cast<size_t>(k)];
            uint8_t d = fetch(static_cast<uint16_t>(base + (code & 0x7F) * 8));
            if (code & 0x80) {
                if (chactl & 1) d = 0;
                if (chactl & 2) d = static_cast<uint8_t>(~d);
            }
            h[0] = d >> 6;
            h[1] = (d >> 4) & 3;
            h[2] = (d >> 2) & 3;
            h[3] = d & 3;
        }
        return;
    }
    for (int k = 0; k < count && x < hi; ++k) {
        const uint8_t code = lineData[static_cast<size_t>(k)];
        switch (mode) {
            case 2:
            case 3:
            case 15: {
                const uint8_t d = mode == 15 ? code : characterData(code, mode);
                if (gtiaMode) gtiaByte(d);
                else
                    for (int s = 6; s >= 0; s -= 2) putHires(static_cast<uint8_t>((d >> s) & 3));
                break;
            }
            case 4:
            case 5: {
                const uint8_t d = characterData(code, mode);
                for (int s = 6; s >= 0; s -= 2) {
                    uint8_t p = (d >> s) & 3;
                    // Pair 3 is the only one affected by the character's bit 7, which switches it
                    // from PF2 to PF3.
                    put(p == 3 ? ((code & 0x80) ? 4 : 3) : p);
                }
                break;
            }
            case 6:
            case 7: {
                const uint8_t d = characterData(code, mode);
                // The top two bits pick the colour and the lower six the glyph: code 0xC1 is glyph
                // 1 in PF3.
                const uint8_t colour = static_cast<uint8_t>((code >> 6) + 1);
                for (int s = 7; s >= 0; --s) put(((d >> s) & 1) ? colour : 0);
                break;
            }
            case 8:
                for (int s = 6; s >= 0; s -= 2)
                    for (int i = 0; i < 4; ++i) put((code >> s) & 3);
                break;
            case 9:
                for (int s = 7; s >= 0; --s)
                    for (int i = 0; i < 2; ++i) put((code >> s) & 1);
                break;
            case 10:
                for (int s = 6; s >= 0; s -= 2)
                    for (int i = 0; i < 2; ++i) put((code >> s) & 3);
                break;
            case 11:
            case 12:
                for (int s = 7; s >= 0; --s) put((code >> s) & 1);
                break;
            default:  // 13, 14
                for (int s = 6; s >= 0; s -= 2) put((code >> s) & 3);
                break;
        }
    }
}

// Finishes the pixels before anything else, so the dump and the next startLine see a complete
// line.
void AtariVideo::endLine() {
    render(lineClocks);
    if (pfDump.frame == traceFrameCount && pfDump.line == line) {
        auto four = [](const std::array<uint8_t, 4>& a) {
            char b[16];
            std::snprintf(b, sizeof b, "%02X %02X %02X %02X", a[0], a[1], a[2], a[3]);
            return std::string(b);
        };
        std::printf("PFDUMP frame %lld line %d prior %02X colpf %s colbk %02X colpm %s grafp %s grafm %02X hposp %s "
                    "hposm %s sizep %s sizem %02X gractl %02X dmactl %02X\n",
                    static_cast<long long>(traceFrameCount), line, prior, four(colpf).c_str(), colbk, four(colpm).c_str(),
                    four(grafp).c_str(), grafm, four(hposp).c_str(), four(hposm).c_str(), four(sizep).c_str(), sizem,
                    gractl, dmactl);
        std::printf("pf ");
        // Only the low digit is printed, so a GTIA value such as 0x13 shows as 3, just like PF2.
        for (int x = shownFrom; x < shownTo; ++x) std::printf("%X", pf[static_cast<size_t>(x)] & 15);
        std::printf("\ndma ");
        for (int c = 0; c < lineCycles; ++c)
            if (dmaCycles[static_cast<size_t>(c)]) std::printf("%d ", c);
        std::printf("\n");
    }
    // Buttons are sampled once per line while latching is on. A press then reads as held until
    // GRACTL is written with bit 2 clear.
    if (gractl & 4)
        for (int i = 0; i < 4; ++i)
            if (triggers[static_cast<size_t>(i)]) triggerLatch[static_cast<size_t>(i)] = true;
}

uint8_t AtariVideo::readANTIC(int reg, int ln, int cycle) const {
    switch (reg & 15) {
        case 15:
            return nmist;
        case 11: {
            if (cycle < 110) return static_cast<uint8_t>(ln / 2);
            const int lines = pal ? 312 : 262;
            return ln + 1 >= lines ? 0 : static_cast<uint8_t>((ln + 1) / 2);
        }
        default:
            return 0xFF;
    }
}

// Nothing is rendered here: pf was filled at the start of the line, so changes to playfield
// registers show from the next line on.
void AtariVideo::writeANTIC(int reg, uint8_t value) {
    switch (reg & 15) {
        case 0: dmactl = value; break;
        case 1: chactl = value; break;
        case 2: dlist = static_cast<uint16_t>((dlist & 0xFF00) | value); break;
        case 3: dlist = static_cast<uint16_t>((dlist & 0x00FF) | value << 8); break;
        case 4: hscrol = value & 15; break;
        case 5: vscrol = value & 15; break;
        case 7: pmbase = value; break;
        case 9: chbase = value; break;
        case 14: nmien = value; break;
        // The value written does not matter; any write restores the idle status.
        case 15: nmist = 0x1F; break;
        default: break;
    }
}

uint8_t AtariVideo::readGTIA(int reg) const {
    reg &= 31;
    const size_t i = static_cast<size_t>(reg & 3);
    if (reg < 4) return mpf[i];
    if (reg < 8) return ppf[i];
    if (reg < 12) return mpl[i];
    if (reg < 16) return ppl[i];
    // Triggers are active low: 0 means pressed, or pressed earlier and still latched.
    if (reg < 20) return (triggers[i] || triggerLatch[i]) ? 0 : 1;
    if (reg == 20) return pal ? 1 : 15;
    return 15;
}

void AtariVideo::writeGTIA(int reg, uint8_t value, int clock) {
    // Pixels left of this clock must use the old register values. The same applies to register 30:
    // collisions up to the clock are recorded first and then cleared with the rest.
    render(clock);
    reg &= 31;
    const size_t i = static_cast<size_t>(reg & 3);
    switch (reg) {
        case 0: case 1: case 2: case 3: hposp[i] = value; break;
        case 4: case 5: case 6: case 7: hposm[i] = value; break;
        case 8: case 9: case 10: case 11: sizep[i] = value & 3; break;
        case 12: sizem = value; break;
        case 13: case 14: case 15: case 16: grafp[static_cast<size_t>(reg - 13)] = value; break;
        case 17: grafm = value; break;
        case 18: case 19: case 20: case 21: colpm[static_cast<size_t>(reg - 18)] = value; break;
        case 22: case 23: case 24: case 25: colpf[static_cast<size_t>(reg - 22)] = value; break;
        case 26: colbk = value; break;
        case 27: prior = value; break;
        case 28: vdelay = value; break;
        case 29:
            gractl = value;
            if (!(value & 4)) triggerLatch.fill(false);
            break;
        case 30:
            mpf.fill(0);
            ppf.fill(0);
            mpl.fill(0);
            ppl.fill(0);
            break;
        default: consol = value; break;
    }
}

void AtariVideo::render(int upTo) {
    const int to = std::min(upTo, lineClocks);
    // A clock at or before the rendered position does nothing, so no pixel is drawn twice in a
    // line.
    if (to <= renderedTo) return;
    renderRange(renderedTo, to);
    renderedTo = to;
}

void AtariVideo::renderRange(int from, int to) {
    // Only the shown clocks 32..223 of the visible lines become pixels; objects and
    // collisions exist only there too.
    if (line < firstVisibleLine || line > lastVisibleLine) return;
    from = std::max(from, shownFrom);
    to = std::min(to, shownTo);
    if (to <= from) return;
    const auto& colours = pal ? palPalette() : palette();
    // Offset so that colour clock x maps straight to out[2 * x] and out[2 * x + 1]; only valid
    // from x = shownFrom up.
    uint32_t* out = screen.data() + (line - firstVisibleLine) * screenWidth - 2 * shownFrom;

    // Colours without objects, by playfield value.
    const int gtia = prior >> 6;
    uint32_t plain[32];
    plain[0] = colours[colbk];
    for (int v = 1; v <= 4; ++v) plain[v] = colours[colpf[static_cast<size_t>(v - 1)]];
    for (int v = 5; v < 16; ++v) plain[v] = plain[0];
    // GTIA nibble colours. With COLBK 0x36, nibble 9 becomes 0x39 in mode 1 (sixteen lumas of one
    // hue) and 0x96 in mode 3 (sixteen hues at one luma). Mode 2 reads the colour registers
    // instead, with 8-15 all giving the background.
    for (int n = 0; n < 16; ++n) {
        uint8_t c;
        if (gtia == 1) c = static_cast<uint8_t>((colbk & 0xF0) | n);
        else if (gtia == 2) c = n < 4 ? colpm[static_cast<size_t>(n)] : n < 8 ? colpf[static_cast<size_t>(n - 4)] : colbk;
        else c = static_cast<uint8_t>((n << 4) | (colbk & 0x0F));
        plain[16 + n] = colours[c];
    }
    // Lit high-resolution pixels take their hue from PF2 and only their luma from PF1: 0x94 with
    // 0x0A gives 0x9A.
    const uint8_t pf1Luma = colpf[1] & 0x0F;
    const uint32_t plainLit = colours[(colpf[2] & 0xF0) | pf1Luma];

    // Objects that can show in this range: left edge, clocks per bit, graphics.
    struct Object {
        int left, unit, index;
        uint8_t graphics;
    };
    Object players[4], missiles[4];
    int playerCount = 0, missileCount = 0;
    // Starts as an empty range, which each overlapping object widens. With no objects it stays
    // empty and the whole run takes the fast path.
    int objectsFrom = to, objectsTo = from;
    for (int i = 0; i < 4; ++i) {
        const uint8_t g = grafp[static_cast<size_t>(i)];
        const int w = objectWidth[sizep[static_cast<size_t>(i)] & 3];
        const int h = hposp[static_cast<size_t>(i)];
        // Objects with no set bits or wholly outside the range are dropped. A player is 8 bits
        // wide, so at 4 clocks per bit it covers 32 clocks.
        if (g && h < to && h + 8 * w > from) {
            players[playerCount++] = {h, w, i, g};
            objectsFrom = std::min(objectsFrom, h);
            objectsTo = std::max(objectsTo, h + 8 * w);
        }
        const uint8_t mg = static_cast<uint8_t>((grafm >> (2 * i)) & 3);
        const int mw = objectWidth[(sizem >> (2 * i)) & 3];
        const int mh = hposm[static_cast<size_t>(i)];
        if (mg && mh < to && mh + 2 * mw > from) {
            missiles[missileCount++] = {mh, mw, i, mg};
            objectsFrom = std::min(objectsFrom, mh);
            objectsTo = std::max(objectsTo, mh + 2 * mw);
        }
    }
    // An object may begin before or end after this range, and those clocks must not be drawn here.
    objectsFrom = std::max(objectsFrom, from);
    objectsTo = std::min(objectsTo, to);

    // Paints clocks that no object covers, without priority or collision work.
    auto plainRun = [&](int a, int b) {
        if (lineIsHires) {
            const uint32_t pf2 = plain[3];
            const uint32_t halves[4][2] = {{pf2, pf2}, {pf2, plainLit}, {plainLit, pf2}, {plainLit, plainLit}};
            for (int x = a; x < b; ++x) {
                const uint8_t v = pf[static_cast<size_t>(x)];
                if (v == 3) {
                    const uint32_t* h = halves[hires[static_cast<size_t>(x)] & 3];
                    out[2 * x] = h[0];
                    out[2 * x + 1] = h[1];
                } else {
                    out[2 * x] = out[2 * x + 1] = plain[v];
                }
            }
        } else {
            for (int x = a; x < b; ++x) out[2 * x] = out[2 * x + 1] = plain[pf[static_cast<size_t>(x)]];
        }
    };
    if (objectsFrom >= objectsTo) {
        plainRun(from, to);
        return;
    }
    // The stretches on either side of the objects are plain; only the middle needs the work per
    // clock.
    plainRun(from, objectsFrom);
    plainRun(objectsTo, to);

    // In this mode the missiles no longer join their players but act together as PF3, in both
    // colour and priority.
    const bool fifth = prior & 0x10;
    // PRIOR bit 5 moves to bit 4 of the index, so PRIOR 0x21 uses table row 17.
    const int priorIndex = (prior & 0x0F) | ((prior & 0x20) ? 16 : 0);
    const auto& table = priorityTable().select[priorIndex];
    for (int x = objectsFrom; x < objectsTo; ++x) {
        const uint8_t v = pf[static_cast<size_t>(x)];
        int pm = 0, mm = 0;
        for (int k = 0; k < playerCount; ++k) {
            const Object& o = players[k];
            const int d = x - o.left;
            // The leftmost pixel is bit 7. A double-width player at 100 seen at clock 105 has d =
            // 5, and 5 / 2 = 2 picks bit 5.
            if (d >= 0 && d < 8 * o.unit && ((o.graphics >> (7 - d / o.unit)) & 1)) pm |= 1 << o.index;
        }
        for (int k = 0; k < missileCount; ++k) {
            const Object& o = missiles[k];
            const int d = x - o.left;
            if (d >= 0 && d < 2 * o.unit && ((o.graphics >> (d < o.unit ? 1 : 0)) & 1)) mm |= 1 << o.index;
        }
        if ((pm | mm) == 0) {
            plainRun(x, x + 1);
            continue;
        }
        const int present = fifth ? pm : (pm | mm);
        int f = (v >= 1 && v <= 4) ? v : 0;
        // Replaces the real playfield for the priority lookup only; collisions below still use v.
        if (fifth && mm) f = 4;
        const uint8_t sel = table[present][f];
        // Several registers may be selected at once, and their values are ORed: 0x24 and 0x42 give
        // 0x66.
        uint8_t colour = 0;
        for (int i = 0; i < 4; ++i) {
            if (sel & (1 << i)) colour |= colpm[static_cast<size_t>(i)];
            if (sel & (16 << i)) colour |= colpf[static_cast<size_t>(i)];
        }
        // Collisions register only on clocks 34-221, slightly less than the drawn width.
        if (x >= 34 && x < 222) {
            int bit = 0;
            // On high-resolution lines a clock counts as PF2 if either half is lit, and dark text
            // background does not collide. GTIA values of 16 and up give no playfield collision.
            if (lineIsHires) bit = (v == 3 && hires[static_cast<size_t>(x)]) ? 4 : 0;
            else if (v >= 1 && v <= 4) bit = 1 << (v - 1);
            for (int i = 0; i < 4; ++i) {
                if (mm & (1 << i)) {
                    mpf[static_cast<size_t>(i)] |= static_cast<uint8_t>(bit);
                    mpl[static_cast<size_t>(i)] |= static_cast<uint8_t>(pm);
                }
                if (pm & (1 << i)) {
                    ppf[static_cast<size_t>(i)] |= static_cast<uint8_t>(bit);
                    // A player never collides with itself, so its own bit is removed. Missiles
                    // keep all the player bits, including that of the player with the same number.
                    ppl[static_cast<size_t>(i)] |= static_cast<uint8_t>(pm & ~(1 << i));
                }
            }
        }
        uint8_t left = colour, right = colour;
        // Text shows through objects: the lit half keeps the object's hue but takes PF1's luma, so
        // 0x46 with 0x0A becomes 0x4A.
        if (lineIsHires && v == 3) {
            const uint8_t h = hires[static_cast<size_t>(x)];
            const uint8_t lit = static_cast<uint8_t>((colour & 0xF0) | pf1Luma);
            if (h & 2) left = lit;
            if (h & 1) right = lit;
        }
        out[2 * x] = colours[left];
        out[2 * x + 1] = colours[right];
    }
}

// The order and types here must match load exactly. pf, hires and the DMA marks are not written
// because startLine rebuilds them, so a state is complete only between lines.
void AtariVideo::save(StateWriter& w) const {
    w.u8(dmactl);
    w.u8(chactl);
    w.u16(dlist);
    for (uint8_t v : {hscrol, vscrol, pmbase, chbase, nmien, nmist, instruction}) w.u8(v);
    w.integer(mode);
    w.u16(msc);
    w.integer(row);
    w.integer(lastRow);
    w.boolean(previousVScroll);
    w.boolean(waitingForVBlank);
    // Needed because the remaining rows of a mode line are drawn from these bytes without fetching
    // them again.
    w.bytes(std::span<const uint8_t>(lineData));
    w.integer(lineDataCount);
    for (size_t i = 0; i < 4; ++i) {
        w.integer(hposp[i]);
        w.integer(hposm[i]);
        w.u8(sizep[i]);
        w.u8(grafp[i]);
        w.u8(colpm[i]);
        w.u8(colpf[i]);
    }
    for (uint8_t v : {sizem, grafm, colbk, prior, vdelay, gractl, consol}) w.u8(v);
    for (const auto* a : {&mpf, &ppf, &mpl, &ppl}) w.bytes(std::span<const uint8_t>(*a));
    w.array(std::vector<bool>(triggerLatch.begin(), triggerLatch.end()));
    w.raw(screen.data(), screen.size() * 4);
}

void AtariVideo::load(StateReader& r) {
    AtariVideo n{Registers{}};  // read into a scratch copy, commit only when everything is sound
    n.dmactl = r.u8();
    n.chactl = r.u8();
    n.dlist = r.u16();
    for (uint8_t* v : {&n.hscrol, &n.vscrol, &n.pmbase, &n.chbase, &n.nmien, &n.nmist, &n.instruction}) *v = r.u8();
    // Same 4-bit limit that writeANTIC applies.
    n.hscrol &= 15;
    n.vscrol &= 15;
    // Keeps the mode within the 16-entry tables it indexes.
    n.mode = static_cast<int>(r.integer() & 15);
    n.msc = r.u16();
    const int64_t rw = r.integer(), last = r.integer();
    // A mode line spans at most 32 rows (vertical scrolling past the end of mode 5).
    if (rw < 0 || rw > 32 || last < -1 || last > 31) r.fail();
    // row may be one past lastRow, waiting for the next fetch, which is why its limit is 32
    // against 31. lastRow -1 is the state after a reset.
    n.row = static_cast<int>(rw);
    n.lastRow = static_cast<int>(last);
    n.previousVScroll = r.boolean();
    n.waitingForVBlank = r.boolean();
    auto data = r.bytes();
    n.lineData = lineData;
    // A block of the wrong size is not an error: the current line data stays in place.
    if (data.size() == 64) std::copy(data.begin(), data.end(), n.lineData.begin());
    // Limited to the 64 entries of lineData.
    n.lineDataCount = static_cast<int>(std::clamp<int64_t>(r.integer(), 0, 64));
    for (size_t i = 0; i < 4; ++i) {
        const int64_t hp = r.integer(), hm = r.integer();
        if (hp < 0 || hp > 255 || hm < 0 || hm > 255) r.fail();
        n.hposp[i] = static_cast<uint8_t>(hp);
        n.hposm[i] = static_cast<uint8_t>(hm);
        n.sizep[i] = r.u8() & 3;
        n.grafp[i] = r.u8();
        n.colpm[i] = r.u8();
        n.colpf[i] = r.u8();
    }
    for (uint8_t* v : {&n.sizem, &n.grafm, &n.colbk, &n.prior, &n.vdelay, &n.gractl, &n.consol}) *v = r.u8();
    for (auto* a : {&n.mpf, &n.ppf, &n.mpl, &n.ppl}) {
        auto b = r.bytes();
        // Collision blocks of the wrong size are read as no collisions.
        if (b.size() == 4) std::copy(b.begin(), b.end(), a->begin());
        else a->fill(0);
    }
    auto latch = r.boolArray();
    for (size_t i = 0; i < 4; ++i) n.triggerLatch[i] = latch.size() == 4 && latch[i];
    // The picture is read straight into place once everything before it is sound and it
    // is all there: a scratch copy of it is a fresh allocation on every load.
    const int64_t pictureBytes = static_cast<int64_t>(screen.size() * 4);
    // Last point at which loading can be refused; up to here no live field has changed, so a bad
    // state leaves the machine as it was.
    if (r.failed() || r.remaining() < pictureBytes) {
        r.fail();
        return;
    }
    dmactl = n.dmactl;
    chactl = n.chactl;
    dlist = n.dlist;
    hscrol = n.hscrol;
    vscrol = n.vscrol;
    pmbase = n.pmbase;
    chbase = n.chbase;
    nmien = n.nmien;
    nmist = n.nmist;
    instruction = n.instruction;
    mode = n.mode;
    msc = n.msc;
    row = n.row;
    lastRow = n.lastRow;
    previousVScroll = n.previousVScroll;
    waitingForVBlank = n.waitingForVBlank;
    lineData = n.lineData;
    lineDataCount = n.lineDataCount;
    hposp = n.hposp;
    hposm = n.hposm;
    sizep = n.sizep;
    grafp = n.grafp;
    colpm = n.colpm;
    colpf = n.colpf;
    sizem = n.sizem;
    grafm = n.grafm;
    colbk = n.colbk;
    prior = n.prior;
    vdelay = n.vdelay;
    gractl = n.gractl;
    consol = n.consol;
    mpf = n.mpf;
    ppf = n.ppf;
    mpl = n.mpl;
    ppl = n.ppl;
    triggerLatch = n.triggerLatch;
    // Comes last, as in save, and overwrites the visible picture directly.
    r.raw(screen.data(), pictureBytes);
}

}  // namespace vantile::atari
