// Denise: bitplane words, sprites and colour registers into 32-bit pixels, produced
// lazily up to the beam whenever a register that changes the picture is written.

#include "systems/amiga/machine/AmigaMachine.hpp"

#include <cstdio>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace vantile::amiga {

namespace {

// Collision bits 9 to 14 for the sprite pairs present in set. Pairs 0 and 2 together (set 5) match
// entry 1 of the table and give 1 << 10.
constexpr uint16_t clxSpritePairs(int set) {
    uint16_t v = 0;
    const int pairs[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
    for (int i = 0; i < 6; ++i)
        if ((set >> pairs[i][0] & 1) && (set >> pairs[i][1] & 1)) v |= static_cast<uint16_t>(1 << (9 + i));
    return v;
}

// Eight bits of a plane byte spread to eight pixel bytes (the byte's top bit first in
// memory), so a plane word decodes with two lookups.
constexpr std::array<uint64_t, 256> spreadTable() {
    std::array<uint64_t, 256> t{};
    for (int b = 0; b < 256; ++b)
        for (int i = 0; i < 8; ++i) {
            // The shift follows the host's byte order so that memcpy puts the leftmost pixel at
            // the lowest address: 0x80 becomes a 1 in the first byte on either kind of machine.
            int shift = std::endian::native == std::endian::little ? 8 * i : 8 * (7 - i);
            t[b] |= uint64_t((b >> (7 - i)) & 1) << shift;
        }
    return t;
}
constexpr auto spread = spreadTable();

// Plane words w0..w1 of a line into plane values, sixteen pixels a word: with equal
// playfield delays all planes into one buffer, else odd and even planes apart.
template <int Planes, bool Apart>
void decodeWords(const uint16_t* lineWords, int w0, int w1, uint8_t* pix1, uint8_t* pix2, uint8_t* both) {
    for (int w = w0; w <= w1; ++w) {
        uint64_t a0 = 0, a1 = 0, b0 = 0, b1 = 0;
        for (int q = 0; q < Planes; q += 2) {
            const uint16_t word = lineWords[q * 64 + w];
            // Each plane has 64 words in lineWords. A spread byte is 0 or 1, so shifting by q
            // below 8 sets bit q of each pixel without spilling into its neighbour.
            a0 |= spread[word >> 8] << q;
            a1 |= spread[word & 255] << q;
        }
        for (int q = 1; q < Planes; q += 2) {
            const uint16_t word = lineWords[q * 64 + w];
            b0 |= spread[word >> 8] << q;
            b1 |= spread[word & 255] << q;
        }
        // Only the buffers of the chosen form are written: pix1 and pix2 when apart, both
        // otherwise. The reader must pick by the same delay comparison as the caller of decode.
        if constexpr (Apart) {
            std::memcpy(pix1 + 16 * w, &a0, 8);
            std::memcpy(pix1 + 16 * w + 8, &a1, 8);
            std::memcpy(pix2 + 16 * w, &b0, 8);
            std::memcpy(pix2 + 16 * w + 8, &b1, 8);
        } else {
            const uint64_t c0 = a0 | b0, c1 = a1 | b1;
            std::memcpy(both + 16 * w, &c0, 8);
            std::memcpy(both + 16 * w + 8, &c1, 8);
        }
    }
}

template <bool Apart>
void decodeWords(int planes, const uint16_t* lineWords, int w0, int w1, uint8_t* pix1, uint8_t* pix2, uint8_t* both) {
    // Turns the run-time plane count into a template argument, so the inner loops have fixed
    // bounds. Counts outside 1 to 7 take the eight-plane form.
    switch (planes) {
    case 1: decodeWords<1, Apart>(lineWords, w0, w1, pix1, pix2, both); break;
    case 2: decodeWords<2, Apart>(lineWords, w0, w1, pix1, pix2, both); break;
    case 3: decodeWords<3, Apart>(lineWords, w0, w1, pix1, pix2, both); break;
    case 4: decodeWords<4, Apart>(lineWords, w0, w1, pix1, pix2, both); break;
    case 5: decodeWords<5, Apart>(lineWords, w0, w1, pix1, pix2, both); break;
    case 6: decodeWords<6, Apart>(lineWords, w0, w1, pix1, pix2, both); break;
    case 7: decodeWords<7, Apart>(lineWords, w0, w1, pix1, pix2, both); break;
    default: decodeWords<8, Apart>(lineWords, w0, w1, pix1, pix2, both); break;
    }
}

// The part of the line the frame shows: pixels there go straight into the frame's row
// (shown holds pixel shownFrom), the rest of the line is not kept.
constexpr int shownFrom = 218, shownTo = shownFrom + AmigaMachine::frameWidth;

void fillShown(uint32_t* shown, int from, int to, uint32_t colour) {
    // Clipping comes before the pointers are formed. A fill from 200 to 230 becomes 218 to 230 and
    // writes twelve pixels from shown[0]; one wholly outside leaves from >= to and writes nothing.
    from = std::max(from, shownFrom);
    to = std::min(to, shownTo);
    if (from >= to) return;
    uint32_t* p = shown + (from - shownFrom);
    uint32_t* const e = shown + (to - shownFrom);
    // Sixteen pixels a store group from one vector register: border and background
    // lines are mostly fills.
    typedef uint32_t Quad __attribute__((vector_size(16)));
    const Quad q = {colour, colour, colour, colour};
    for (; e - p >= 16; p += 16) {
        // memcpy lets the vector be stored at an address that is only aligned for a pixel.
        std::memcpy(p, &q, 16);
        std::memcpy(p + 4, &q, 16);
        std::memcpy(p + 8, &q, 16);
        std::memcpy(p + 12, &q, 16);
    }
    std::fill(p, e, colour);
}

// n low-resolution pixels' pairs of colours by their plane values. Out of line, so the
// loop keeps its pointers in registers.
[[gnu::noinline]] void putPairs(const uint8_t* values, int n, const uint64_t* pairs, uint32_t* out) {
    // Each value writes two pixels, so out needs room for 2 * n, and each value must lie inside
    // the table behind pairs.
    const uint8_t* const end = values + n;
    for (; end - values >= 8; values += 8, out += 16)
        for (int i = 0; i < 8; ++i) std::memcpy(out + 2 * i, &pairs[values[i]], 8);
    for (; values < end; ++values, out += 2) std::memcpy(out, &pairs[*values], 8);
}

void putShown(uint32_t* shown, int x, uint32_t colour) {
    // The unsigned comparison tests both ends at once: x = 100 gives -118, which wraps to a huge
    // number and fails.
    if (unsigned(x - shownFrom) < unsigned(AmigaMachine::frameWidth)) shown[x - shownFrom] = colour;
}

}  // namespace

// Chip sets before AGA: colour i, its half-bright colour and the pixel pairs they make.
void AmigaMachine::updateColour(int i) {
    // Multiplying a four-bit channel by 17 repeats its digit, so 10 becomes 170 (0xAA) and 15
    // becomes 255.
    int c = palette[i], r = (c >> 8) & 15, g = (c >> 4) & 15, b = c & 15;
    rgb[i] = 0xFF000000u | uint32_t(r * 17) << 16 | uint32_t(g * 17) << 8 | uint32_t(b * 17);
    rgb[256 + i] =
        0xFF000000u | uint32_t((r >> 1) * 17) << 16 | uint32_t((g >> 1) * 17) << 8 | uint32_t((b >> 1) * 17);
    // The multiplication puts the same colour in both halves of 64 bits, so byte order does not
    // matter. Entries 0 to 63 repeat the 32 colours for plain six-bit plane values, while 64 to
    // 127 form the half-bright table: 32 full colours, then their 32 darker ones.
    pixelPairs[i] = pixelPairs[32 + i] = pixelPairs[64 + i] = rgb[i] * 0x100000001ull;
    pixelPairs[96 + i] = rgb[256 + i] * 0x100000001ull;
}

void AmigaMachine::updatePalette() {
    if (!aga) {
        for (int i = 0; i < 32; ++i) updateColour(i);
    } else {
        for (int i = 0; i < 256; ++i) {
            // The high digit of each channel comes from palette and the low digit from paletteLo:
            // red A in the first and 5 in the second give 0xA5.
            int h = palette[i], l = paletteLo[i];
            int r = ((h >> 4) & 0xF0) | ((l >> 8) & 15), g = (h & 0xF0) | ((l >> 4) & 15), b = ((h & 15) << 4) | (l & 15);
            rgb[i] = 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
        }
        // One shift halves all three channels, and the mask removes the bit that each channel
        // would drop into the one below. These entries follow the 256 colours and serve the
        // half-bright mode.
        for (int i = 0; i < 32; ++i) rgb[256 + i] = ((rgb[i] >> 1) & 0x7F7F7Fu) | 0xFF000000u;
    }
    denise.paletteDirty = false;
}

// Draws from denise.x up to hires, counted in high-resolution pixels and capped at 1024; a
// position already passed returns at once. The registers are sampled on entry and hold for the
// whole stretch, so pixels before a register change must be drawn before the new value is stored.
// denise.x, the window state and the hold-and-modify colour carry over to the next call on the
// line.
void AmigaMachine::renderTo(int hires) {
    settle();
    int end = std::min(hires, 1024);
    if (denise.x >= end) return;
    // The palette is converted only when drawing needs it, so several colour writes at one
    // position cost one conversion. It must precede the reading of rgb[0] below.
    if (denise.paletteDirty) updatePalette();
    const uint32_t border = rgb[0];
    bool vWindow = vpos >= verticalStart() && vpos < verticalStop();
    int planes = numberOfPlanes();
    bool bitplanes = fetchStartCCK >= 0 && planes >= 1 && vWindow;
    // A line without a fetch shows what BPL1DAT writes load into the shifter once one
    // has been written this frame.
    const bool byWrite = !bitplanes && denise.loadedByWrite;
    bool hiresMode = bplcon0 & 0x8000;
    bool dual = bplcon0 & 0x400;
    bool hamBit = bplcon0 & 0x800;
    bool ham6 = hamBit && planes == 6;
    bool ham8 = aga && hamBit && planes == 8;
    bool ehb = planes == 6 && !hamBit && !(bplcon0 & 0x8400) && !(aga && (bplcon2 & 0x200));
    // Without diwhigh the stop has bit 8 forced on, so 0xC1 means 449, while the start stays below
    // 256. Once diwhigh is written, it supplies bit 8 of both.
    int hstart = diwstrt & 0xFF, hstop = (diwstop & 0xFF) | 0x100;
    if (diwhighWritten) {
        hstart = (diwstrt & 0xFF) | ((diwhigh >> 5) & 1) << 8;
        hstop = (diwstop & 0xFF) | ((diwhigh >> 13) & 1) << 8;
    }
    // The scroll is limited to the width of one fetch unit, so in high resolution with the
    // narrowest fetch a scroll of 9 wraps to 1. Wider AGA fetches allow larger scrolls.
    int mask = hiresMode ? 7 : 15;
    if (aga) {
        int f = fmode & 3;
        if (f == 1 || f == 2) mask = hiresMode ? 15 : 31;
        else if (f == 3) mask = hiresMode ? 31 : 63;
    }
    int delay1, delay2;
    if (!aga) {
        delay1 = (bplcon1 & 15) & mask;
        delay2 = ((bplcon1 >> 4) & 15) & mask;
    } else {
        // AGA adds two higher scroll bits per playfield. With mask 63, bplcon1 = 0x0412 gives
        // delay1 = 2 + 16 = 18 and delay2 = 1.
        delay1 = mask & ((bplcon1 & 15) + ((bplcon1 >> 10) & 3) * 16);
        delay2 = mask & (((bplcon1 >> 10) & 0x30) | ((bplcon1 >> 4) & 15));
    }
    // Scroll is given in low-resolution pixels, while high-resolution plane positions count pixels
    // half as wide.
    if (hiresMode) {
        delay1 *= 2;
        delay2 *= 2;
    }
    static constexpr int agaPf2Offsets[8] = {0, 2, 4, 8, 16, 32, 64, 128};
    int pf2Offset = aga ? agaPf2Offsets[(bplcon3 >> 10) & 7] : 8;
    int evenBase = aga ? (bplcon4 & 0xF0) : 16;
    int oddBase = aga ? (bplcon4 & 15) * 16 : 16;
    int xorMask = aga ? (bplcon4 >> 8) : 0;
    // A plane value collides when it equals match in each plane selected by enable. With enable 0,
    // every value matches.
    int match = clxcon & 63, enable = (clxcon >> 6) & 63;
    if (aga) {
        match += (clxcon2 & 3) * 64;
        enable += clxcon2 & 0xC0;
    }
    int pf1p = bplcon2 & 7, pf2p = (bplcon2 >> 3) & 7;
    bool pf2pri = bplcon2 & 0x40;
    // Before AGA, a priority code of 5 or more replaces that playfield's colours with the border
    // colour in dual mode, although its pixels still count as opaque against sprites.
    bool pf1Bad = !aga && pf1p >= 5, pf2Bad = !aga && pf2p >= 5;
    bool borderFeatures = (ecs || aga) && (bplcon0 & 1);
    bool borderBlank = borderFeatures && (bplcon3 & 0x20);
    bool borderSprites = borderFeatures && (bplcon3 & 2);
    bool spritesOn = false;
    if (!switches().noSprites)
        for (bool a : sprArmed) spritesOn |= a;
    // One colour clock spans four high-resolution pixels, so this is the fetch start plus the
    // pipeline latency in the units of x.
    int ds = (fetchStartCCK + fetchLatency) * 4;
    int spriteWidth = 16;
    if (aga) {
        int f = (fmode >> 2) & 3;
        spriteWidth = f == 0 ? 16 : f == 3 ? 64 : 32;
    }
    int spriteRes = aga ? (bplcon3 >> 6) & 3 : 0;

    // Evaluates the sprites at a position; returns the colour and pair or -1.
    auto sprites = [&](int x, int& pairOut, int pfValue, bool hasPf) -> int64_t {
        int lx = x >> 1;
        // counted gathers the pairs for collisions, separately from the colour: the loop goes on
        // after the first visible pair because a hidden pair still collides.
        int counted = 0;
        // The wider type keeps -1 distinct from every 32-bit colour. pairOut is left untouched
        // when nothing is found.
        int64_t colour = -1;
        for (int k = 0; k < 4; ++k) {
            int vals[2] = {0, 0};
            for (int j = 0; j < 2; ++j) {
                int n = 2 * k + j;
                if (!sprArmed[n]) continue;
                int hs = (((sprpos[n] & 0xFF) << 1) | (sprctl[n] & 1)) + 1;
                int o;
                // The offset is in sprite pixels. For x = 210 and hs = 100 it is 5 at low
                // resolution, 10 at setting 2 and 20 at setting 3.
                if (!aga || spriteRes <= 1) o = lx - hs;
                else if (spriteRes == 2) o = x - 2 * hs;
                else o = (x - 2 * hs) * 2;
                if (o < 0 || o >= spriteWidth) continue;
                // Sprite data is left-aligned in 64 bits, so offset 0 reads bit 63 at any width.
                vals[j] = int((sprdata[n] >> (63 - o)) & 1) | int((sprdatb[n] >> (63 - o)) & 1) << 1;
            }
            // The even sprite of a pair takes part in collisions by itself, the odd one only when
            // its clxcon bit is set.
            if (vals[0] || (vals[1] && (clxcon >> (12 + k) & 1))) counted |= 1 << k;
            if (colour < 0 && (vals[0] || vals[1])) {
                pairOut = k;
                // An attached pair joins its two values into one four-bit colour number. Otherwise
                // each pair has its own group of four and the even sprite wins: pair 2 with value
                // 3 and base 16 uses colour 27.
                if (sprctl[2 * k + 1] & 0x80)
                    colour = rgb[(oddBase + vals[0] + 4 * vals[1]) & 255];
                else if (vals[0])
                    colour = rgb[(evenBase + 4 * k + vals[0]) & 255];
                else
                    colour = rgb[(oddBase + 4 * k + vals[1]) & 255];
            }
        }
        if (counted) {
            clxdat |= clxSpritePairs(counted);
            if (hasPf) {
                // Planes at even and odd indices are tested apart. Pair 1 has counted = 2, which
                // sets bit 2 for the first group and bit 6 for the second.
                int w = pfValue ^ match;
                if (!(w & enable & 0x55)) clxdat |= static_cast<uint16_t>(counted << 1);
                if (!(w & enable & 0xAA)) clxdat |= static_cast<uint16_t>(counted << 5);
            }
        }
        return colour;
    };

    // Where armed sprites can show (OCS/ECS and AGA's low-resolution sprites); other
    // sprite resolutions are evaluated everywhere.
    int spriteFrom = 1024, spriteTo = 0;
    // With no armed sprite the range stays at 1024 to 0, which is empty. Otherwise it spans all
    // armed sprites, including the gaps between them, where sprites() simply finds nothing.
    if (spritesOn) {
        for (int n = 0; n < 8; ++n) {
            if (!sprArmed[n]) continue;
            int hs = (((sprpos[n] & 0xFF) << 1) | (sprctl[n] & 1)) + 1;
            if (aga && spriteRes >= 2) {
                spriteFrom = 0;
                spriteTo = 1024;
                break;
            }
            spriteFrom = std::min(spriteFrom, 2 * hs);
            spriteTo = std::max(spriteTo, 2 * (hs + spriteWidth));
        }
    }

    int x = denise.x;
    uint32_t* const shown = shownRow();
    bool hdiw = denise.hdiw;
    // The cache lives for one call only, since the plane count or the words may differ by the next
    // one.
    int cachedWord = -1;
    uint8_t cachedPixels[16];

    // Plain playfields (one playfield, EHB or AGA colours) outside sprites are drawn in
    // runs from plane words decoded sixteen pixels at a time: the planes with the odd
    // scroll in one buffer, the even ones in the other.
    const bool plainPlanes = bitplanes && !dual && !ham6 && !ham8 && !(!aga && pf2p >= 5) && hstart != hstop;
    const int resShift = hiresMode ? 0 : 1;
    // The plane value the shifter gives at x from the loads of BPL1DAT writes: each load
    // shifts its sixteen pixels out (then zeros), each plane parity after its delay.
    auto writtenValue = [&](int at) {
        int v = 0;
        for (int parity = 0; parity < 2; ++parity) {
            const int d = (parity ? delay2 : delay1) << resShift;
            // The cursor counts the loads that have taken effect at this position. It moves both
            // ways, so steady progress along the line is cheap and a changed delay is still
            // handled.
            int& c = denise.loadCursor[parity];
            while (c < planeLoadCount && planeLoads[size_t(c)].x + d <= at) ++c;
            while (c > 0 && planeLoads[size_t(c) - 1].x + d > at) --c;
            if (c == 0) continue;
            const PlaneLoad& load = planeLoads[size_t(c) - 1];
            // The offset is in playfield pixels since the load emerged. In high resolution, a load
            // at 300 with delay 4 read at 310 gives 6, so bit 9 is taken.
            const int o = (at - load.x - d) >> resShift;
            if (o >= 16) continue;
            for (int q = parity; q < planes; q += 2) v |= ((load.words[q] >> (15 - o)) & 1) << q;
        }
        return v;
    };
    const int planeBase = ds + 2;
    // The limit lies one word beyond the fetched ones, which leaves room for a scrolled last word
    // to shift out. Positions there without data read as plane value 0.
    const int pastX = planeBase + ((16 * (fetchWords + 1)) << resShift);
    const unsigned pixelLimit = unsigned(fetchWords) * 16;
    // Plane values of the odd planes and of the even planes, or of both (equal delays).
    alignas(8) uint8_t pix1[64 * 16], pix2[64 * 16], pixBoth[64 * 16];
    int decodedFrom = 0, decodedTo = 0;  // words decoded in this call
    auto decode = [&](int w0, int w1) {
        w0 = std::max(w0, 0);
        w1 = std::min(w1, fetchWords - 1);
        // Later runs in the same call can reuse the buffers if their words lie in the decoded
        // range. That range is replaced rather than merged, so at worst a word is decoded again to
        // the same values.
        if (w0 >= decodedFrom && w1 < decodedTo) return;
        if (w0 <= w1) {
            if (delay1 == delay2)
                decodeWords<false>(planes, lineWords.data(), w0, w1, pix1, pix2, pixBoth);
            else
                decodeWords<true>(planes, lineWords.data(), w0, w1, pix1, pix2, pixBoth);
        }
        decodedFrom = w0;
        decodedTo = w1 + 1;
    };
    // pairs: the colours of a low-resolution pixel pair by plane value, or null.
    auto planeRun = [&](int run, auto colourOf, const uint64_t* pairs) {
        int p0 = (x - planeBase) >> resShift, p1 = (run - 1 - planeBase) >> resShift;
        // The larger delay reaches furthest back and the smaller furthest forward. With p0 = 20
        // and delays 5 and 0, the first word needed is 15 >> 4 = 0, not 1.
        decode((p0 - std::max(delay1, delay2)) >> 4, (p1 - std::min(delay1, delay2)) >> 4);
        const int step = 1 << resShift;
        // Both playfields alike and every pixel inside the fetched words: one lookup a
        // pixel, and the collision test only until it has matched.
        if (delay1 == delay2 && p0 - delay1 >= 0 && unsigned(p1 - delay1) < pixelLimit && run + 1 < 1024) {
            // Consecutive pixels read consecutive plane values; the collision test only
            // looks for the first match.
            const int n = (run - x + step - 1) >> resShift;
            // n is rounded up to whole playfield pixels: a low-resolution run of five positions
            // takes three pairs and ends one past run. The run + 1 < 1024 condition above leaves
            // room for that.
            const uint8_t* sv = pixBoth + (p0 - delay1);
            // clxdat bit 0 stays set once a match is found, so the scan can be skipped from then
            // on.
            if (!(clxdat & 1))
                for (int i = 0; i < n; ++i)
                    if (!((sv[i] ^ match) & enable)) {
                        clxdat |= 1;
                        break;
                    }
            // A run reaching past the shown part is drawn into the spare line first.
            const int runEnd = x + (n << resShift);
            const bool inside = x >= shownFrom && runEnd <= shownTo;
            uint32_t* out = inside ? shown + (x - shownFrom) : lineBuffer.data() + x;
            if (resShift && pairs) {
                putPairs(sv, n, pairs, out);
            } else if (resShift) {
                for (int i = 0; i < n; ++i) {
                    const uint64_t pair = colourOf(sv[i]) * 0x100000001ull;
                    std::memcpy(out + 2 * i, &pair, 8);
                }
            } else {
                for (int i = 0; i < n; ++i) out[i] = colourOf(sv[i]);
            }
            // Only the part that overlaps the visible row is copied from the spare line.
            if (!inside) {
                const int from = std::max(x, shownFrom), to = std::min(runEnd, shownTo);
                if (from < to)
                    std::memmove(shown + (from - shownFrom), lineBuffer.data() + from, size_t(to - from) * 4);
            }
            x += n << resShift;
            return;
        }
        for (; x < run; x += step) {
            int p = (x - planeBase) >> resShift;
            // A position before the first delayed pixel turns into a huge unsigned number, so one
            // comparison with pixelLimit rejects both ends of the fetched data.
            unsigned t1 = unsigned(p - delay1), t2 = unsigned(p - delay2);
            int v = delay1 == delay2 ? (t1 < pixelLimit ? pixBoth[t1] : 0)
                                     : (t1 < pixelLimit ? pix1[t1] : 0) | (t2 < pixelLimit ? pix2[t2] : 0);
            uint32_t colour = colourOf(v);
            if (!((v ^ match) & enable)) clxdat |= 1;
            putShown(shown, x, colour);
            if (resShift) putShown(shown, x + 1, colour);
        }
    };

    // Each pass tries the cheapest method first: a run of decoded planes, then a fill of one
    // colour, then a single pixel step. The first two stop short of window edges and sprites, so
    // the step at the bottom handles those changes.
    while (x < end) {
        if (plainPlanes && hdiw && x >= planeBase) {
            int run = end;
            // A stop of 456 or more does not close the window, and one already behind x cannot
            // close it any more, so neither shortens the run.
            if (hstop < 456 && hstop >= (x >> 1)) run = std::min(run, 2 * hstop);
            if (spritesOn) {
                // Inside the sprite range the run is emptied, which sends the pixel to the slow
                // path. Before it, the run ends one position early because a low-resolution step
                // also covers x + 1.
                if (x + 1 >= spriteFrom && x < spriteTo) run = x;
                else if (x + 1 < spriteFrom) run = std::min(run, spriteFrom - 1);
            }
            if (x >= pastX) {
                // Past the fetched words: the border colour.
                if (run > x) {
                    int step = 1 << resShift;
                    // x advances in whole steps to stay on the playfield's pixel grid. It may pass
                    // the end by one, so the fill is capped here and x is capped when the call
                    // ends.
                    int next = x + ((run - x + step - 1) / step) * step;
                    fillShown(shown, x, std::min(next, 1024), border);
                    x = next;
                    continue;
                }
            } else {
                run = std::min(run, pastX);
                if (run > x) {
                    // The pair tables are filled only for the chip sets before AGA, so AGA passes
                    // null and computes each pair from its colour.
                    if (ehb)
                        planeRun(run, [&](int v) { return v < 32 ? rgb[v] : rgb[256 + (v - 32)]; },
                                 aga ? nullptr : pixelPairs.data() + 64);
                    else if (aga)
                        planeRun(run, [&](int v) { return rgb[(v ^ xorMask) & 255]; }, nullptr);
                    else
                        planeRun(run, [&](int v) { return rgb[v & 31]; }, pixelPairs.data());
                    continue;
                }
            }
        }
        // Runs of one colour without sprites are filled at once.
        bool noSpriteHere = x >= spriteTo || x + 1 < spriteFrom;
        if (!hdiw && (!spritesOn || !borderSprites || noSpriteHere)) {
            // The fill ends where the window opens. At x = 2 * hstart it is empty, and control
            // falls through to the step that sets hdiw; past that point the window cannot open
            // again on this line, so the fill runs to the end.
            int stop = 2 * hstart >= x ? std::min(end, 2 * hstart) : end;
            if (spritesOn && borderSprites && x < spriteFrom) stop = std::min(stop, spriteFrom);
            if (stop > x) {
                fillShown(shown, x, stop, borderBlank ? 0xFF000000u : border);
                x = stop;
                continue;
            }
        } else if (hdiw && !bitplanes && !byWrite && (!spritesOn || noSpriteHere)) {
            // As with the opening edge, an empty fill at the window's stop leaves the closing to
            // the pixel step.
            int stop = (2 * hstop >= x && hstop < 456) ? std::min(end, 2 * hstop) : end;
            if (spritesOn && x < spriteFrom) stop = std::min(stop, spriteFrom);
            if (stop > x) {
                fillShown(shown, x, stop, (borderBlank && !vWindow) ? 0xFF000000u : border);
                x = stop;
                continue;
            }
        }
        int lx = x >> 1;
        // Opening is tested before closing, and equal start and stop positions keep the window
        // shut.
        if (lx == hstart) hdiw = true;
        bool closing = lx == hstop && hstop < 456;
        if (closing || hstart == hstop) hdiw = false;
        uint32_t colour;
        int stepLen = hiresMode ? 1 : 2;
        if (!hdiw) {
            colour = borderBlank ? 0xFF000000u : border;
            // Sprites reach the area outside the window only when the border sprite feature is on.
            if (spritesOn && borderSprites && x + 1 >= spriteFrom && x < spriteTo) {
                int pair = 0;
                int64_t sc = sprites(x, pair, 0, false);
                if (sc >= 0) colour = static_cast<uint32_t>(sc);
            }
        } else if (!bitplanes && !byWrite) {
            colour = (borderBlank && !vWindow) ? 0xFF000000u : border;
            if (spritesOn && x + 1 >= spriteFrom && x < spriteTo) {
                int pair = 0;
                // The call is made even when its colour is discarded, because sprites() also
                // records collisions in clxdat.
                int64_t sc = sprites(x, pair, 0, false);
                if (sc >= 0 && borderSprites && !vWindow) colour = static_cast<uint32_t>(sc);
            }
        } else if (!byWrite && x < ds + 2) {
            colour = border;
            if (spritesOn && x + 1 >= spriteFrom && x < spriteTo) {
                int pair = 0;
                int64_t sc = sprites(x, pair, 0, false);
                // Sprites appear slightly before the first plane pixel: two positions earlier than
                // ds + 2, or four on AGA.
                if (sc >= 0 && x >= (aga ? ds - 2 : ds)) colour = static_cast<uint32_t>(sc);
            }
        } else {
            int p = x - (ds + 2);
            if (!hiresMode) p >>= 1;
            bool opaque = false;
            int fromPf = 1;
            int v = 0;
            bool past = !byWrite && (p >> 4) >= fetchWords + 1;
            if (past) {
                colour = border;
            } else {
                if (byWrite) {
                    v = writtenValue(x);
                } else if (delay1 == delay2) {
                    // Both playfields scrolled alike: slice a word of every plane into
                    // sixteen pixel values once, then look them up.
                    int t = p - delay1;
                    // Before the delayed data arrives, and after the last word, v stays 0.
                    if (t >= 0 && (t >> 4) < fetchWords) {
                        int w = t >> 4;
                        // Sixteen neighbouring pixels share one slice of all planes, so the planes
                        // are read again only when the word changes.
                        if (w != cachedWord) {
                            uint64_t high = 0, low = 0;
                            for (int q = 0; q < planes; ++q) {
                                uint16_t word = lineWords[q * 64 + w];
                                high |= spread[word >> 8] << q;
                                low |= spread[word & 255] << q;
                            }
                            std::memcpy(cachedPixels, &high, 8);
                            std::memcpy(cachedPixels + 8, &low, 8);
                            cachedWord = w;
                        }
                        v = cachedPixels[t & 15];
                    }
                } else {
                    for (int q = 0; q < planes; ++q) {
                        int t = p - ((q & 1) ? delay2 : delay1);
                        if (t >= 0 && (t >> 4) < fetchWords)
                            v |= ((lineWords[q * 64 + (t >> 4)] >> (15 - (t & 15))) & 1) << q;
                    }
                }
                if (dual) {
                    // Even plane indices form playfield 1 and odd ones playfield 2, each packed
                    // into four bits. For v = 6 this gives pf1 = 2 and pf2 = 1.
                    int pf1 = (v & 1) | ((v >> 1) & 2) | ((v >> 2) & 4) | ((v >> 3) & 8);
                    int pf2 = ((v >> 1) & 1) | ((v >> 2) & 2) | ((v >> 3) & 4) | ((v >> 4) & 8);
                    if (!pf1 && !pf2) {
                        colour = border;
                    } else if ((pf2pri && pf2) || (!pf2pri && !pf1)) {
                        // Playfield 2 shows if it has priority and is not transparent, or if
                        // playfield 1 is transparent here. fromPf then selects which priority the
                        // sprites are compared with.
                        colour = pf2Bad ? border : rgb[(pf2Offset + pf2) & 255];
                        opaque = true;
                        fromPf = 2;
                    } else {
                        colour = pf1Bad ? border : rgb[pf1];
                        opaque = true;
                    }
                } else if (!aga && pf2p >= 5 && (v & 16)) {
                    // Before AGA, a high playfield 2 priority code makes any value with bit 4 set
                    // show colour 16, whatever its other bits. Such lines are therefore kept out
                    // of the fast runs.
                    colour = rgb[16];
                    opaque = true;
                } else if (ham8) {
                    // The held colour starts from colour 0 and depends on each pixel to the left,
                    // so this mode is drawn strictly in order and its state outlives the call.
                    if (!denise.hamStarted) {
                        denise.hamR = (rgb[0] >> 16) & 255;
                        denise.hamG = (rgb[0] >> 8) & 255;
                        denise.hamB = rgb[0] & 255;
                        denise.hamStarted = true;
                    }
                    // The low two bits choose the action and the upper six carry the data. v =
                    // 0xB5 replaces the top six bits of blue with those of 0xB4 and keeps its low
                    // two.
                    switch (v & 3) {
                    case 0: {
                        uint32_t c = rgb[v >> 2];
                        denise.hamR = (c >> 16) & 255;
                        denise.hamG = (c >> 8) & 255;
                        denise.hamB = c & 255;
                        break;
                    }
                    case 1: denise.hamB = (v & 0xFC) | (denise.hamB & 3); break;
                    case 2: denise.hamR = (v & 0xFC) | (denise.hamR & 3); break;
                    default: denise.hamG = (v & 0xFC) | (denise.hamG & 3); break;
                    }
                    colour = 0xFF000000u | uint32_t(denise.hamR) << 16 | uint32_t(denise.hamG) << 8 | uint32_t(denise.hamB);
                    opaque = v != 0;
                } else if (ham6) {
                    auto load = [&](int i) {
                        if (aga) {
                            uint32_t c = rgb[i];
                            // Six-plane hold-and-modify works in four-bit channels, so the AGA
                            // colours give only their upper digits.
                            denise.hamR = (c >> 20) & 15;
                            denise.hamG = (c >> 12) & 15;
                            denise.hamB = (c >> 4) & 15;
                        } else {
                            denise.hamR = (palette[i] >> 8) & 15;
                            denise.hamG = (palette[i] >> 4) & 15;
                            denise.hamB = palette[i] & 15;
                        }
                    };
                    if (!denise.hamStarted) {
                        load(0);
                        denise.hamStarted = true;
                    }
                    int d = v & 15;
                    // Bits 4 and 5 choose the action: v = 0x2F sets red to 15, shown as 255, and
                    // leaves green and blue as they were.
                    switch ((v >> 4) & 3) {
                    case 0: load(d); break;
                    case 1: denise.hamB = d; break;
                    case 2: denise.hamR = d; break;
                    default: denise.hamG = d; break;
                    }
                    colour = 0xFF000000u | uint32_t(denise.hamR * 17) << 16 | uint32_t(denise.hamG * 17) << 8 |
                             uint32_t(denise.hamB * 17);
                    opaque = v != 0;
                } else if (ehb) {
                    colour = v < 32 ? rgb[v] : rgb[256 + (v - 32)];
                    opaque = v != 0;
                } else if (aga) {
                    colour = rgb[(v ^ xorMask) & 255];
                    opaque = v != 0;
                } else {
                    colour = rgb[v & 31];
                    // Opacity follows the plane value, not the colour, so a value other than 0
                    // hides low-priority sprites even when its colour equals the background.
                    opaque = (v & 31) != 0;
                }
                if (!((v ^ match) & enable)) clxdat |= 1;
            }
            if (spritesOn && x + 1 >= spriteFrom && x < spriteTo) {
                int pair = 0;
                int64_t sc = sprites(x, pair, v, true);
                if (sc >= 0) {
                    // A sprite pair shows over an opaque pixel only if its number is below the
                    // priority code: code 0 puts all four pairs behind, code 2 lets pairs 0 and 1
                    // in front, and code 4 lets all through.
                    bool wins = !opaque || (fromPf == 2 || !dual ? pair < pf2p : pair < pf1p);
                    if (!dual && opaque) wins = pair < pf2p;
                    if (wins) colour = static_cast<uint32_t>(sc);
                }
            }
        }
        putShown(shown, x, colour);
        // A low-resolution step fills two positions with one colour; high resolution advances one
        // at a time.
        if (stepLen == 2) putShown(shown, x + 1, colour);
        x += stepLen;
    }
    // The cap undoes a last step that went beyond the line, and hdiw is stored so the next call
    // continues with the same window state.
    denise.x = std::min(x, 1024);
    denise.hdiw = hdiw;
}

// Completes a line whose pixels are already in the frame: it finds the row from vpos, doubles it
// where needed and counts the line. Lines outside 26 to 312, or below the frame, are left out.
void AmigaMachine::finishLine() {
    if (switches().lineDumpFrame == hostFrame && switches().lineDumpLine == vpos) [[unlikely]]
        dumpLine();
    if (vpos < 26 || vpos > 312) return;
    int r = (vpos - 26) * 2 + ((interlaced && !lof) ? 1 : 0);
    if (r >= frameHeight) return;
    // The line was drawn into row r; outside interlace the next row repeats it.
    if (!interlaced && r + 1 < frameHeight) {
        std::memcpy(&frame[size_t(r + 1) * frameWidth], &frame[size_t(r) * frameWidth], frameWidth * sizeof(uint32_t));
        // The drawn rows form a half-open range, so the copied row r + 1 extends its end to r + 2.
        drawnRowsFrom = std::min(drawnRowsFrom, r + 1);
        drawnRowsTo = std::max(drawnRowsTo, r + 2);
    }
    ++frameLinesDone;
}

// AMIGA_LINEDUMP: the line's display registers and fetch, then each plane's first words.
void AmigaMachine::dumpLine() const {
    const int planes = numberOfPlanes();
    std::printf("LINE f%lld v%d: planes %d bplcon0 %04X bplcon1 %04X bplcon2 %04X bplcon3 %04X bplcon4 %04X fmode %04X "
                "ddf %02X-%02X fetchStart %d groups %d width %d words %d diw %04X-%04X high %04X(%d)\n",
                static_cast<long long>(hostFrame), vpos, planes, bplcon0, bplcon1, bplcon2, bplcon3, bplcon4, fmode,
                ddfstrt, ddfstop, fetchStartCCK, fetchGroups, fetchWidth, fetchWords, diwstrt, diwstop, diwhigh,
                diwhighWritten ? 1 : 0);
    for (int p = 0; p < planes && p < 8; ++p) {
        // Each plane's words start 64 apart. The six printed are read whatever fetchWords says, so
        // on a short fetch the last ones lie beyond the fetched data.
        const auto w = [&](int i) { return unsigned(lineWords[size_t(p) * 64 + size_t(i)]); };
        std::printf("  plane %d pt %06X: %04X %04X %04X %04X %04X %04X\n", p + 1, bplpt[p] & 0xFFFFFF, w(0), w(1), w(2),
                    w(3), w(4), w(5));
    }
}

}  // namespace vantile::amiga
