// One displayed line: sprites and BGs, graphic pages and text planes through the
// palettes, with priorities, translucency and contrast; and the raster copy and fast
// clear started from the CRTC operation port.

#include "systems/x68000/X68kVideo.hpp"

#include "emukit/HotInline.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

namespace vantile::x68k {

// drawSprites leans on the byte order too: its four-word loads expect a[3] in the top 16 bits.
static_assert(std::endian::native == std::endian::little, "the text planes are spread as little-endian bytes");

namespace {
// Both tables turn a 16-bit value with green on top, then red, then blue, five bits each above bit
// 0, into an opaque colour. rgb takes bit 0 as a shared lowest bit of the three channels; direct
// ignores it, because drawGraphics uses bit 0 of a mixed colour as a mark for translucency.
struct ColourTables {
    std::vector<uint32_t> rgb = std::vector<uint32_t>(65536);
    std::vector<uint32_t> direct = std::vector<uint32_t>(65536);
    // A plane byte as eight bytes of 0 or 1, the leftmost dot first (little-endian).
    std::array<uint64_t, 256> spread{};
    ColourTables() {
        for (uint32_t b = 0; b < 256; ++b)
            for (uint32_t j = 0; j < 8; ++j)
                if (b & (0x80u >> j)) spread[b] |= uint64_t{1} << (8 * j);
        for (uint32_t c = 0; c < 65536; ++c) {
            const uint32_t i = c & 1;
            // Five bits and the shared one make six, and the top two are repeated below them to
            // fill eight: f = 31 gives 255 with i = 1 and 251 with i = 0. Colour 1 comes out as
            // 0x040404, so in rgb only value 0 is black.
            auto wide = [&](uint32_t f) {
                const uint32_t v = (f << 1) | i;
                return (v << 2) | (v >> 4);
            };
            const uint32_t g = (c >> 11) & 31, r = (c >> 6) & 31, b = (c >> 1) & 31;
            rgb[c] = 0xFF000000u | wide(r) << 16 | wide(g) << 8 | wide(b);
            auto five = [](uint32_t f) { return (f << 3) | (f >> 2); };
            direct[c] = 0xFF000000u | five(r) << 16 | five(g) << 8 | five(b);
        }
    }
};
const ColourTables& tables() {
    static const ColourTables t;
    return t;
}
inline bool black(uint32_t c) { return (c & 0xFFFFFF) == 0; }
// A quarter of g plus half of u: two channels of 0xFF give 63 + 127 = 190. The masks drop the bits
// shifted in from the neighbouring channel, and no sum is large enough to carry into the next one.
inline uint32_t halfMix(uint32_t g, uint32_t u) {
    return 0xFF000000u | (((g >> 2) & 0x3F3F3F) + ((u >> 1) & 0x7F7F7F));
}
// A channel of 255 at k = 7 becomes 255 * 7 / 15 = 119. The top byte stays 0xFF, so a colour
// dimmed right down to black still differs from the 0 that stands for an absent dot.
inline uint32_t dimmed(uint32_t c, uint32_t k) {
    return 0xFF000000u | ((((c >> 16) & 0xFF) * k / 15) << 16) | ((((c >> 8) & 0xFF) * k / 15) << 8) | ((c & 0xFF) * k / 15);
}

// A line without translucency or the special priority: each layer's dot through tables
// already dimmed by the contrast, where 0 stands for black. Slots front first: 0 text,
// 1 sprites and BGs, 2 graphics, -1 none.
struct PlainLine {
    const uint8_t* text;
    const uint16_t* sprites;
    const uint16_t* backdrop;
    const uint32_t* graphics;  // colours, or with gfxIndex set palette indices into gfxTable
    const uint16_t* gfxIndex;
    const uint32_t* gfxTable;
    const uint32_t* colours;  // the text palette
    uint32_t plainBack;
    bool bgOn, textIndexZeroShows, textBeforeSprite;
    // Whether the layer holds a dot other than 0 on this line.
    bool textNonzero, spritesNonzero, backdropNonzero, graphicsNonzero;
    size_t width;
    uint32_t* out;
};

inline uint32_t graphicsDot(const PlainLine& in, size_t i) {
    return in.gfxIndex ? in.gfxTable[in.gfxIndex[i] & 0xFF] : in.graphics[i];
}

// Tries one slot for dot i and returns true when the dot is settled. A text or sprite dot that has
// an index but a black colour sets mark: it hides the text or sprite dot behind it, yet lets
// graphics behind it show. Text index 5 with a black entry in front of sprite index 9 thus leaves
// the dot to the graphics or, failing them, the back.
template <int K>
inline bool plainSlot(const PlainLine& in, size_t i, uint32_t back, bool& mark, uint32_t& result) {
    if constexpr (K == 0) {
        if (mark) return false;
        const uint8_t idx = in.text[i];
        if (!idx && !in.textIndexZeroShows) return false;
        if (const uint32_t c = in.colours[idx]) return result = c, true;
        mark = true;
        return false;
    } else if constexpr (K == 1) {
        if (mark) return false;
        const uint16_t idx = in.sprites[i] & 0xFF;
        // result already holds back, so returning true is enough to put the backdrop in front of
        // the slots behind.
        if (!idx) return back && in.textBeforeSprite;
        if (const uint32_t c = in.colours[idx]) return result = c, true;
        mark = true;
        return false;
    } else if constexpr (K == 2) {
        if (const uint32_t c = graphicsDot(in, i)) return result = c, true;
        return false;
    } else {
        return false;
    }
}

// Eight dots of 16 bits whose low bytes are all 0.
inline bool lowBytesZero(const uint16_t* p) {
    // The high bytes don't count because the readers mask these values with 0xFF. Eight values are
    // read, so the caller makes sure that a full step is left.
    uint64_t lo, hi;
    std::memcpy(&lo, p, 8);
    std::memcpy(&hi, p + 4, 8);
    return ((lo | hi) & 0x00FF00FF00FF00FFull) == 0;
}

// A run of one colour, four dots to a store and four stores a step where the compiler
// has vectors.
inline void fillColour(uint32_t* out, size_t n, uint32_t colour) {
    size_t i = 0;
#if defined(__GNUC__)
    typedef uint32_t Lanes4 __attribute__((vector_size(16)));
    const Lanes4 v = {colour, colour, colour, colour};
    for (; i + 16 <= n; i += 16) {
        std::memcpy(out + i, &v, 16), std::memcpy(out + i + 4, &v, 16);
        std::memcpy(out + i + 8, &v, 16), std::memcpy(out + i + 12, &v, 16);
    }
#endif
    for (; i < n; ++i) out[i] = colour;
}

// A, B and C are the slots from front to back and BG says whether a backdrop lies behind them, so
// the buffers of unused layers are never read. The cheapest way is tried first: the whole line in
// one colour, then steps of eight dots, then each dot through the slots. The shortcuts have to
// give the same colours as that last loop.
template <int A, int B, int C, bool BG>
void plainLine(const PlainLine& in) {
    constexpr bool hasText = A == 0 || B == 0 || C == 0, hasSprite = A == 1 || B == 1 || C == 1;
    constexpr bool hasGraphics = A == 2 || B == 2 || C == 2;
    constexpr int spriteAt = A == 1 ? 0 : B == 1 ? 1 : C == 1 ? 2 : 3, graphicsAt = A == 2 ? 0 : B == 2 ? 1 : C == 2 ? 2 : 3;
    constexpr bool spriteBeforeGraphics = hasSprite && hasGraphics && spriteAt < graphicsAt;
    // Where text and sprites are transparent only the backdrop's rule for a clear sprite
    // dot can keep the graphics from showing.
    auto clearDot = [&](uint32_t back, uint32_t g) {
        // With sprites in front of the graphics and text in front of the sprites, a back that is
        // not black wins over the graphics, as in plainSlot<1>.
        if constexpr (!hasGraphics) return back;
        else if constexpr (spriteBeforeGraphics) return (back && in.textBeforeSprite) || !g ? back : g;
        else return g ? g : back;
    };
    // Eight dots at a time where text and sprites are all transparent; where backdrop and
    // graphics are 0 as well, one colour for all eight (or for the whole line).
    const bool chunks = !(hasText && in.textIndexZeroShows);
    const bool textClear = !hasText || !in.textNonzero, spritesClear = !hasSprite || !in.spritesNonzero;
    const bool backClear = !BG || !in.backdropNonzero;
    const bool indexed = in.gfxIndex != nullptr;
    const bool gfxClear = !hasGraphics || !in.graphicsNonzero;
    // Entry 0 of gfxTable can be a visible colour, so indexed graphics take part even where they
    // are all 0. Without an index a graphics dot of 0 is simply absent.
    const uint32_t empty =
        clearDot(BG ? in.colours[0] : in.plainBack, hasGraphics ? (indexed ? in.gfxTable[0] : 0) : 0) | 0xFF000000u;
    if (chunks && textClear && spritesClear && backClear && gfxClear) {
        fillColour(in.out, in.width, empty);
        return;
    }
    if (hasGraphics && indexed && chunks && textClear && spritesClear && backClear) {
        // Only the graphics vary: runs of their colour 0 and their dots over the back.
        const uint32_t back = BG ? in.colours[0] : in.plainBack;
        size_t i = 0;
        for (; i + 8 <= in.width; i += 8) {
            if (lowBytesZero(in.gfxIndex + i)) {
                fillColour(in.out + i, 8, empty);
                continue;
            }
            for (size_t j = i; j < i + 8; ++j) in.out[j] = clearDot(back, in.gfxTable[in.gfxIndex[j] & 0xFF]) | 0xFF000000u;
        }
        for (; i < in.width; ++i) in.out[i] = clearDot(back, in.gfxTable[in.gfxIndex[i] & 0xFF]) | 0xFF000000u;
        return;
    }
    size_t i = 0;
    while (i < in.width) {
        const size_t end = std::min(in.width, i + 8);
        bool clear = chunks && end - i == 8;
        if (hasText && clear && !textClear) {
            uint64_t t;
            std::memcpy(&t, in.text + i, 8);
            clear = t == 0;
        }
        if (hasSprite && clear && !spritesClear) clear = lowBytesZero(in.sprites + i);
        if (clear) {
            const bool backZero = backClear || lowBytesZero(in.backdrop + i);
            if (backZero && (gfxClear || (indexed && lowBytesZero(in.gfxIndex + i)))) {
                for (; i < end; ++i) in.out[i] = empty;
                continue;
            }
            if (hasGraphics && indexed && backZero) {
                // Graphics over the backdrop's colour 0.
                const uint32_t back = BG ? in.colours[0] : in.plainBack;
                if (spriteBeforeGraphics && back && in.textBeforeSprite) {
                    for (; i < end; ++i) in.out[i] = back | 0xFF000000u;
                } else if (!back) {
                    for (; i < end; ++i) in.out[i] = in.gfxTable[in.gfxIndex[i] & 0xFF] | 0xFF000000u;
                } else {
                    for (; i < end; ++i) {
                        const uint32_t g = in.gfxTable[in.gfxIndex[i] & 0xFF];
                        in.out[i] = (g ? g : back) | 0xFF000000u;
                    }
                }
                continue;
            }
            for (; i < end; ++i) {
                const uint32_t back = BG ? in.colours[in.backdrop[i] & 0xFF] : in.plainBack;
                in.out[i] = clearDot(back, hasGraphics ? graphicsDot(in, i) : 0) | 0xFF000000u;
            }
            continue;
        }
        for (; i < end; ++i) {
            const uint32_t back = BG ? in.colours[in.backdrop[i] & 0xFF] : in.plainBack;
            // The back is the result unless a slot replaces it, and || stops at the first slot
            // that settles the dot.
            uint32_t result = back;
            bool mark = false;
            (void)(plainSlot<A>(in, i, back, mark, result) || plainSlot<B>(in, i, back, mark, result) ||
                   plainSlot<C>(in, i, back, mark, result));
            in.out[i] = result | 0xFF000000u;
        }
    }
}

// A 16-colour page's dots of a run (the nibble at `shift` of each word) over the line
// so far: the back page's as they are, a nearer page's where not 0. Eight 16-bit lanes
// at a time where the compiler has vectors. Returns the OR of the dots.
template <bool Back>
uint16_t pageDots(const uint16_t* src, uint16_t* dst, size_t run, int shift) {
    uint16_t any = 0;
    size_t j = 0;
#if defined(__GNUC__)
    typedef uint16_t Lanes8 __attribute__((vector_size(16)));
    Lanes8 anyLanes{};
    for (; j + 8 <= run; j += 8) {
        Lanes8 v, d;
        std::memcpy(&v, src + j, 16);
        v = (v >> shift) & 15;
        if constexpr (!Back) {
            std::memcpy(&d, dst + j, 16);
            const Lanes8 shows = reinterpret_cast<Lanes8>(v != 0);
            v = (v & shows) | (d & ~shows);
        }
        std::memcpy(dst + j, &v, 16);
        // For a nearer page v already holds the merged line, so this OR can carry dots of the
        // pages behind, while the tail loop ORs only this page's. The caller asks only whether the
        // OR over all pages is 0, which comes out the same.
        anyLanes |= v;
    }
    for (int l = 0; l < 8; ++l) any |= anyLanes[l];
#endif
    for (; j < run; ++j) {
        const uint16_t p = static_cast<uint16_t>((src[j] >> shift) & 15);
        dst[j] = Back || p ? p : dst[j];
        any |= p;
    }
    return any;
}

using PlainFn = void (*)(const PlainLine&);
template <size_t... I>
constexpr std::array<PlainFn, 128> plainTable(std::index_sequence<I...>) {
    return {&plainLine<static_cast<int>(I / 16 % 4) - 1, static_cast<int>(I / 4 % 4) - 1, static_cast<int>(I % 4) - 1,
                       (I >= 64)>...};
}
constexpr auto plainLines = plainTable(std::make_index_sequence<128>());
}  // namespace

// Draws one BG layer's row for two uses: the opaque pass copies all its dots to backdrop, the
// normal pass puts only dots with a pattern value over pcgLine. Both go through bgWords, and the
// opaque pass can leave its tiles there for the normal one. A plane is 64 tiles across: 512 dots
// with tiles of 8, 1024 with tiles of 16.
void X68kVideo::drawBG(int layer, bool opaque, int64_t layerRaster, int64_t xOff, int64_t yOff) {
    const uint16_t control = spriteReg[0x404];
    const bool small = (spriteReg[0x408] & 3) == 0;
    const int tile = small ? 8 : 16;
    const int planeMask = small ? 511 : 1023;
    const int select = layer == 0 ? (control >> 1) & 3 : (control >> 4) & 3;
    const uint32_t table = select == 1 ? 0x3000 : 0x2000;
    const int64_t sx = spriteReg[layer == 0 ? 0x400 : 0x402];
    const int64_t sy = spriteReg[layer == 0 ? 0x401 : 0x403];
    const int y = static_cast<int>((yOff + layerRaster + sy) & planeMask);
    const int width = static_cast<int>(timing.width);
    // These marks meet the sprites' priority of 1 to 3 in drawSprites, where the greater wins:
    // priority 1 shows only where no BG drew, 2 also covers layer 1, and 3 covers both.
    const uint8_t mark = layer == 0 ? 2 : 1;
    const int shift = small ? 3 : 4;
    const uint32_t rowBase = table + static_cast<uint32_t>((y >> shift) * 64);
    const int tileRow = y & (tile - 1);
    // Whole tiles of the row (64 to a plane), then the scrolled window.
    const int x0 = static_cast<int>((xOff + sx) & planeMask);
    // With tiles of 8, x0 = 13 and a width of 256, skip is 5 and tiles is (5 + 256 + 7) >> 3 = 33,
    // or 264 dots, enough for the 261 needed. The 32 spare entries of bgWords take the overhang.
    const int skip = x0 & (tile - 1);
    const int tiles = (skip + width + tile - 1) >> shift;
    // The backdrop's layer and row again (the same line's normal pass): tiles at hand.
    const bool decoded = !opaque && bgWordsLayer == layer && bgWordsRaster == layerRaster;
    // Only an opaque pass offers its tiles for reuse. The raster is part of the key because the
    // two passes can run on different rows.
    bgWordsLayer = opaque ? layer : -1;
    bgWordsRaster = layerRaster;
    auto tileWords = [&](uint16_t entry, uint16_t (&words)[4]) VANTILE_HOT_LAMBDA {
        const int row = (entry & 0x8000) ? tile - 1 - tileRow : tileRow;
        const uint32_t pattern = entry & 0xFF;
        if (small) {
            const uint32_t w = pattern * 16 + static_cast<uint32_t>(row * 2);
            words[0] = pcg[w & 0x3FFF], words[1] = pcg[(w + 1) & 0x3FFF], words[2] = words[3] = 0;
        } else {
            // A 16-dot tile keeps its left half in words 0 to 31 and its right half in 32 to 63.
            // Pattern 3, row 5 reads words 202, 203, 234 and 235.
            const uint32_t w = pattern * 64 + static_cast<uint32_t>(row * 2);
            words[0] = pcg[w & 0x3FFF], words[1] = pcg[(w + 1) & 0x3FFF];
            words[2] = pcg[(w + 32) & 0x3FFF], words[3] = pcg[(w + 33) & 0x3FFF];
        }
    };
    auto entryAt = [&](int n) VANTILE_HOT_LAMBDA {
        return pcg[(rowBase + static_cast<uint32_t>(((x0 >> shift) + n) & 63)) & 0x3FFF];
    };
    if (!decoded) {
        // Most rows are empty (no pattern bit, block 0): they need no dots spread out.
        uint32_t dots = 0;  // any pattern bit of the row: without one the normal pass draws nothing
        uint32_t blocks = 0;
        const uint16_t first = entryAt(0);
        // One entry across the row (an empty row's zeros): one tile to look at. The
        // plane's whole row first, 64 entries in a row of the table.
        const uint64_t four = first * 0x0001000100010001ull;
        // Four copies of first in one word compare four entries at once. The reads stay inside
        // pcg: the later table starts at 0x3000 and its 64 rows of 64 entries end at 0x3FFF.
        uint64_t differ = 0;
        for (uint32_t k = 0; k < 64; k += 4) {
            uint64_t w;
            std::memcpy(&w, &pcg[rowBase + k], 8);
            differ |= w ^ four;
        }
        bool uniform = differ == 0;
        if (!uniform) {
            uniform = true;
            for (int n = 1; n < tiles; ++n) uniform &= entryAt(n) == first;
        }
        for (int n = 0; n < (uniform ? 1 : tiles); ++n) {
            const uint16_t entry = entryAt(n);
            uint16_t words[4];
            tileWords(entry, words);
            dots |= words[0] | words[1] | words[2] | words[3];
            blocks |= entry & 0x0F00;
        }
        // A tile with no dots but a block above 0 still gives the backdrop a colour, index block
        // << 4, though the normal pass shows nothing of it. So the two flags are kept apart.
        bgWordsShow = dots != 0;
        bgWordsNonzero = (dots | blocks) != 0;
    }
    // bgWords stays unfilled here, yet the normal pass may still take it as decoded. That does no
    // harm because bgWordsShow is then false as well, and that pass returns before it reads the
    // buffer.
    if (opaque && !bgWordsNonzero) {
        std::fill_n(backdrop.begin(), width, uint16_t{0});
        backdropNonzero = false;
        return;
    }
    if (!opaque && !bgWordsShow) return;
    uint16_t* dst = bgWords.data();
    for (int n = decoded ? tiles : 0; n < tiles; ++n, dst += tile) {
        const uint16_t entry = entryAt(n);
        // Entry 0x0523 means pattern 0x23 in block 5, so its dots become 0x50 to 0x5F.
        const uint16_t block = static_cast<uint16_t>(((entry >> 8) & 15) << 4);
        uint16_t words[4];
        tileWords(entry, words);
        const int count = tile >> 2;
        if (!(words[0] | words[1] | words[2] | words[3])) {
            std::fill_n(dst, tile, block);  // an empty row of the tile: its block's colour 0
        } else if (entry & 0x4000) {
            for (int k = 0; k < count; ++k) {
                // Mirroring reverses the words as well as the nibbles in each: 0x1234 gives the
                // dots 4, 3, 2, 1 here and 1, 2, 3, 4 in the other branch.
                const uint32_t w = words[count - 1 - k];
                uint16_t* d = dst + 4 * k;
                d[0] = static_cast<uint16_t>((w & 15) | block), d[1] = static_cast<uint16_t>(((w >> 4) & 15) | block);
                d[2] = static_cast<uint16_t>(((w >> 8) & 15) | block), d[3] = static_cast<uint16_t>((w >> 12) | block);
            }
        } else {
            for (int k = 0; k < count; ++k) {
                const uint32_t w = words[k];
                uint16_t* d = dst + 4 * k;
                d[0] = static_cast<uint16_t>((w >> 12) | block), d[1] = static_cast<uint16_t>(((w >> 8) & 15) | block);
                d[2] = static_cast<uint16_t>(((w >> 4) & 15) | block), d[3] = static_cast<uint16_t>((w & 15) | block);
            }
        }
    }
    const uint16_t* src = bgWords.data() + skip;
    if (opaque) {
        std::copy_n(src, width, backdrop.begin());
        backdropNonzero = bgWordsNonzero;
        return;
    }
    if (!bgWordsShow) return;
    if (!pcgNonzero) std::fill_n(pcgPri.begin(), width, uint8_t{0});  // the first layer drawn on the line
    pcgNonzero = true;
    uint16_t* line = pcgLine.data();
    uint8_t* pri = pcgPri.data();
    for (int i = 0; i < width; ++i) {
        const uint16_t colour = src[i];
        const bool shows = colour & 15;
        line[i] = shows ? colour : line[i];
        pri[i] = shows ? mark : pri[i];
    }
}

// Fills backdrop and pcgLine for one raster: BG 1 first, BG 0 over it, then the sprites, ranked
// against pcgPri. pcgPri and spriteMask are cleared only once something is drawn, so until then
// they hold an older line's values.
void X68kVideo::drawSprites(int64_t raster) {
    const uint16_t r20 = crtc[20];
    const int k = (((bgHVRes & 12) == 0 && timing.doubleScan) || ((r20 & 12) == 4 && (bgHVRes & 28) == 16)) ? 2 : 1;
    int64_t layerRaster = (k == 2 || (bgHVRes == 1 && (r20 & 12) == 8)) ? raster / 2 : raster;
    // The backdrop's raster can differ from the layers'. With bgHVRes at 1, crtc[20] & 12 at 8 and
    // no double scan, raster 101 gives row 50 for the layers and 101 for the backdrop, and drawBG
    // then has to decode its tiles again.
    int64_t backRaster = ((bgHVRes & 12) == 0 && timing.doubleScan) ? raster / 2 : raster;
    const int64_t vstart = (int64_t{crtc[6]} + 1) / k;
    // vstart is taken off both rasters below and comes back through yOff, so what counts in the
    // end is the raster less bgVStart / k.
    const int64_t yOff = vstart - bgVStart / k;
    const int64_t xOff = (int64_t{crtc[2]} * 8 + 1) - bgHStart;
    layerRaster -= vstart;
    backRaster -= vstart;
    const uint16_t control = spriteReg[0x404];
    const size_t width = static_cast<size_t>(timing.width);
    // Tile and scroll memory may have changed since the last line, so bgWords is reused within one
    // call only.
    bgWordsLayer = -1;
    if (control & 8) drawBG(1, true, backRaster, xOff, yOff);
    else if (control & 1) drawBG(0, true, backRaster, xOff, yOff);
    std::fill_n(pcgLine.begin(), width, uint16_t{0});
    pcgNonzero = false;  // pcgPri is cleared by the first layer that draws
    if (control & 8) drawBG(1, false, layerRaster, xOff, yOff);
    if (control & 1) drawBG(0, false, layerRaster, xOff, yOff);
    bool cleared = false;  // spriteMask (and pcgPri if no BG drew), at the first sprite on the line
    for (uint32_t s = 0; s < 128; ++s) {
        const uint16_t* a = &spriteReg[s * 4];
        if (!(s & 3)) {
            // Four sprites' priority words at once: most sprites are off.
            uint64_t w0, w1, w2, w3;
            std::memcpy(&w0, a, 8), std::memcpy(&w1, a + 4, 8), std::memcpy(&w2, a + 8, 8), std::memcpy(&w3, a + 12, 8);
            // The priority word a[3] is the top quarter of each load, so its low two bits sit at
            // bits 48 and 49. s += 3 and the loop's own step together pass over the four sprites.
            if (!((w0 | w1 | w2 | w3) & 0x0003000000000000ull)) {
                s += 3;
                continue;
            }
        }
        const int p = a[3] & 3;
        if (!p) continue;
        // Positions run 16 ahead: with a[1] at 16 the sprite's top row falls where layerRaster +
        // yOff is 0, and smaller values cut it off at the top. x0 takes off the same 16.
        int64_t row = layerRaster + yOff + 16 - (a[1] & 0x3FF);
        if (row < 0 || row >= 16) continue;
        if (!cleared) {
            std::fill_n(spriteMask.begin(), width, uint8_t{0});
            if (!pcgNonzero) std::fill_n(pcgPri.begin(), width, uint8_t{0});
            cleared = true;
        }
        const uint16_t entry = a[2];
        if (entry & 0x8000) row = 15 - row;
        const uint32_t pattern = entry & 0xFF;
        const int64_t x0 = (a[0] & 0x3FF) - xOff - 16;
        for (int c = 0; c < 16; ++c) {
            const int64_t px = x0 + c;
            if (px < 0 || px >= static_cast<int64_t>(width)) continue;
            const size_t i = static_cast<size_t>(px);
            if (spriteMask[i]) continue;
            const int col = (entry & 0x4000) ? 15 - c : c;
            // Pattern 3, row 5 and column 13 give word 192 + 10 + 32 + 1 = 235, and the dot is its
            // nibble at bits 8 to 11.
            const uint32_t word = pattern * 64 + static_cast<uint32_t>(row * 2 + (col >= 8 ? 32 : 0) + ((col & 4) ? 1 : 0));
            const int nibble = (pcg[word & 0x3FFF] >> (12 - 4 * (col & 3))) & 15;
            if (!nibble) continue;
            if (p > pcgPri[i]) pcgLine[i] = static_cast<uint16_t>(nibble | ((entry >> 8) & 15) << 4), pcgNonzero = true;
            // The dot is taken even if a BG hid this sprite, so a later sprite can't show there
            // whatever its priority. A sprite of priority 1 behind a BG dot thus also keeps out a
            // later one of priority 3.
            spriteMask[i] = 1;
        }
    }
}

// Lays the graphic pages into gfxLine from the back slot 3 to the front slot 0. The result is
// palette indices, 16-bit colours in mode 3, or mixed colours when gfxColours is set. gfxNonzero
// may be false only if the whole line is 0, since the composition then leaves the dots unread.
void X68kVideo::drawGraphics(int line) {
    const size_t width = static_cast<size_t>(timing.width);
    const uint16_t vc2 = vc[2];
    const int mode = vc[0] & 3;
    const bool specialMode = (vc2 & 0x1000) && !(vc2 & 0x800);
    const bool trans = (vc2 & 0x1A00) == 0x1A00 && mode <= 1;
    std::fill_n(gfxLine.begin(), width, uint16_t{0});
    if (specialMode) std::fill_n(special.begin(), width, uint16_t{0});
    gfxColours = false;
    gfxNonzero = false;
    auto put = [&](int k, size_t i, uint16_t p) {
        if (trans) {
            gfxColours = true;
            if (p & 1) {
                if (!(p & 0xFE) && k != 3) return;
                const uint16_t c = gfxPalette[p & 0xFE];
                const uint16_t u = gfxLine[i];
                // The mask clears the bit each channel would push into its neighbour, so two
                // channels of 31 give 15 + 15 = 30. Bit 0 set tells composeLine to mix this dot
                // with the layers too; the solid dots below have it cleared.
                gfxLine[i] = u ? static_cast<uint16_t>((((u >> 1) & 0x7BDE) + ((c >> 1) & 0x7BDE)) | 1) : static_cast<uint16_t>(c | 1);
            } else {
                if (!p && k != 3) return;
                gfxLine[i] = static_cast<uint16_t>(gfxPalette[p & 0xFF] & ~1);
            }
            return;
        }
        if (!p) {
            if (k == 3) {
                gfxLine[i] = 0;
                special[i] = 0;
            } else if (specialMode && special[i]) {
                // An odd dot waits in special and stays there only if no nearer page follows. Here
                // a nearer page is clear, so the waiting dot becomes an ordinary one: 5 from slot
                // 1 under a 0 from slot 0 ends up in gfxLine.
                gfxLine[i] = special[i];
                special[i] = 0;
            }
            return;
        }
        if (specialMode && (p & 1)) {
            special[i] = p;
        } else {
            special[i] = 0;
            gfxLine[i] = p;
        }
    };
    // Without translucency or the special priority a page's dot 0 lets the pages behind
    // show and any other dot covers them; the back page lands on a line of zeros.
    const bool plain = !trans && !specialMode;
    if (crtc[20] & 0x400) {
        if (!(vc2 & 0x10)) return;
        const int k = static_cast<int>(gfxPagePriority[0]);
        const uint32_t y = static_cast<uint32_t>(line + crtc[13]);
        // The large page is stored as four bands of 256 lines, one to a nibble: y = 600 is row 88
        // at shift 8.
        const int shift = static_cast<int>((y >> 8) & 3) * 4;
        const uint16_t* row = &gvram[(y & 0xFF) * 1024];
        if (plain) {
            uint16_t any = 0;
            for (size_t i = 0; i < width; ++i) {
                gfxLine[i] = static_cast<uint16_t>((row[(crtc[12] + i) & 0x3FF] >> shift) & 15);
                any |= gfxLine[i];
            }
            gfxNonzero = any != 0;
            return;
        }
        gfxNonzero = true;
        for (size_t i = 0; i < width; ++i)
            put(k, i, static_cast<uint16_t>((row[(crtc[12] + i) & 0x3FF] >> shift) & 15));
        return;
    }
    if (mode == 2) return;
    if (plain && mode <= 1) {
        uint16_t any = 0;
        bool first = true;  // the back page lands on zeros: its dots go in as they are
        for (int k = 3; k >= 0; --k) {
            if (!(vc2 & (1 << k))) continue;
            const int n = static_cast<int>(gfxPagePriority[static_cast<size_t>(k)]);
            const uint16_t* row = &gvram[((line + crtc[13 + 2 * n]) & 0x1FF) * 512];
            const uint32_t sx = crtc[12 + 2 * n];
            const int shift = 4 * n;
            if (mode == 0) {
                // In runs up to the page's right edge, where it wraps.
                for (size_t i = 0; i < width;) {
                    const uint32_t at = (sx + static_cast<uint32_t>(i)) & 0x1FF;
                    // At a scroll of 100 and a width of 768 the first run has 412 dots and the
                    // second, from the page's left edge, 356.
                    const size_t run = std::min(width - i, size_t{512} - at);
                    const uint16_t* src = row + at;
                    uint16_t* dst = gfxLine.data() + i;
                    any |= first ? pageDots<true>(src, dst, run, shift) : pageDots<false>(src, dst, run, shift);
                    i += run;
                }
                first = false;
            } else {
                // A 256-colour page is a pair: page n gives the low nibble and page n + 1 the high
                // one, each with its own scroll. Nibbles 5 and 0xA make index 0xA5. Slots that
                // name an odd page are passed over, as it is drawn with its partner.
                if (n != 0 && n != 2) continue;
                const uint16_t* row2 = &gvram[((line + crtc[15 + 2 * n]) & 0x1FF) * 512];
                const uint32_t sx2 = crtc[14 + 2 * n];
                for (size_t i = 0; i < width; ++i) {
                    const uint16_t p = static_cast<uint16_t>(((row[(sx + i) & 0x1FF] >> shift) & 15) |
                                                             ((row2[(sx2 + i) & 0x1FF] >> (shift + 4)) & 15) << 4);
                    if (p) gfxLine[i] = p;
                    any |= p;
                }
                first = false;
            }
        }
        gfxNonzero = any != 0;
        return;
    }
    // The paths below don't look at their dots, so the line counts as filled.
    gfxNonzero = true;
    for (int k = 3; k >= 0; --k) {
        if (!(vc2 & (1 << k))) continue;
        const int n = static_cast<int>(gfxPagePriority[static_cast<size_t>(k)]);
        if (mode == 3) {
            const uint16_t* row = &gvram[((line + crtc[13]) & 0x1FF) * 512];
            const uint32_t sx = crtc[12];
            for (size_t i = 0; i < width; ++i) {
                const uint16_t w = row[(sx + i) & 0x1FF];
                if (k == 3 || w) gfxLine[i] = w;
            }
            continue;
        }
        const uint16_t* row = &gvram[((line + crtc[13 + 2 * n]) & 0x1FF) * 512];
        const uint32_t sx = crtc[12 + 2 * n];
        if (mode == 0) {
            for (size_t i = 0; i < width; ++i) put(k, i, static_cast<uint16_t>((row[(sx + i) & 0x1FF] >> (4 * n)) & 15));
        } else {
            if (n != 0 && n != 2) continue;
            const uint16_t* row2 = &gvram[((line + crtc[15 + 2 * n]) & 0x1FF) * 512];
            const uint32_t sx2 = crtc[14 + 2 * n];
            for (size_t i = 0; i < width; ++i) {
                const uint16_t lo = (row[(sx + i) & 0x1FF] >> (4 * n)) & 15;
                const uint16_t hi = (row2[(sx2 + i) & 0x1FF] >> (4 * (n + 1))) & 15;
                put(k, i, static_cast<uint16_t>(lo | hi << 4));
            }
        }
    }
}

// Builds one row of drawing: the layers go into their line buffers first, then the priorities
// become a slot order, then the dots are composed. Lines without translucency or the special
// priority go through plainLines, or are left alone if sameAsDrawn finds the same inputs; the
// others take the loop at the end. The all-0 flags set while drawing the layers steer both
// plainLine and that comparison.
void X68kVideo::composeLine(int line, int64_t raster) {
    const auto& t = tables();
    const size_t width = static_cast<size_t>(timing.width);
    uint32_t* out = drawing.data() + static_cast<size_t>(line) * maxSize;
    const uint16_t r20 = crtc[20];
    const uint16_t vc2 = vc[2];
    const bool spritesOn = vc2 & 0x40;
    const bool textOn = (vc2 & 0x20) && !(r20 & 0x1000);
    const bool gfxOn = !(r20 & 0x800) && (vc2 & 0x1F);
    const bool bgOn = spritesOn && (spriteReg[0x404] & 9);
    if (spritesOn) drawSprites(raster);
    if (!(r20 & 0x800)) drawGraphics(line);
    else std::fill_n(gfxLine.begin(), width, uint16_t{0}), gfxColours = false, gfxNonzero = false;
    if (textOn) {
        // Whole words of the four planes, eight dots at a time, then the scrolled window.
        const uint32_t ty = static_cast<uint32_t>(line + crtc[11]) & 0x3FF;
        const uint32_t sx = crtc[10];
        const uint16_t* p0 = &tvram[ty * 64];
        const auto& spread = t.spread;
        // A scroll of 5 and a width of 512 need (5 + 512 + 15) >> 4 = 33 words, or 528 dots, from
        // which the window starts at dot 5. The word number wraps at 64, the length of a plane's
        // row.
        const uint32_t skip = sx & 15;
        const uint32_t words = (skip + static_cast<uint32_t>(width) + 15) >> 4;
        // Most rows are empty: a look at the four planes' whole rows first.
        uint64_t any = 0;
        for (uint32_t plane = 0; plane < 4; ++plane) {
            uint64_t w[16];
            std::memcpy(w, p0 + plane * 0x10000, sizeof w);
            for (uint64_t v : w) any |= v;
        }
        textNonzero = any != 0;
        uint8_t* dst = textWords.data();
        for (uint32_t n = textNonzero ? 0 : words; n < words; ++n, dst += 16) {
            const uint32_t w = ((sx >> 4) + n) & 0x3F;
            const uint32_t a = p0[w], b = p0[w + 0x10000], c = p0[w + 0x20000], d = p0[w + 0x30000];
            // Each plane adds one bit to every dot's byte, so the shifts of 0 to 3 can't carry
            // into the next dot. The high byte of a word is its left half.
            const uint64_t left = spread[a >> 8] | spread[b >> 8] << 1 | spread[c >> 8] << 2 | spread[d >> 8] << 3;
            const uint64_t right = spread[a & 0xFF] | spread[b & 0xFF] << 1 | spread[c & 0xFF] << 2 | spread[d & 0xFF] << 3;
            std::memcpy(dst, &left, 8);
            std::memcpy(dst + 8, &right, 8);
        }
        if (textNonzero) std::memcpy(textLine.data(), textWords.data() + skip, width);
        else std::fill_n(textLine.begin(), width, uint8_t{0});
    }
    // Slot order, front first: text before sprites before graphics at equal values.
    enum Slot : uint8_t { text, sprite, graphic };
    Slot order[3];
    int slots = 0, textSlot = -1, spriteSlot = -1;
    for (int pr = 0; pr <= 2; ++pr) {
        // A layer gets a slot only if it is on and its priority is 0, 1 or 2. textSlot and
        // spriteSlot stay -1 for a missing layer, which keeps textBeforeSprite false.
        if (textOn && textPriority == pr) textSlot = slots, order[slots++] = text;
        if (spritesOn && spritePriority == pr) spriteSlot = slots, order[slots++] = sprite;
        if (gfxOn && gfxPriority == pr) order[slots++] = graphic;
    }
    const bool textBeforeSprite = textSlot >= 0 && spriteSlot >= 0 && textSlot < spriteSlot;
    const bool textIndexZeroShows = ((vc[1] >> 10) & 3) == 2;
    const int mode = vc[0] & 3;
    // special is filled only when drawGraphics ran, hence the extra test of crtc[20] here.
    const bool specialMode = (vc2 & 0x1000) && !(vc2 & 0x800) && !(r20 & 0x800);
    const bool translucent = (vc2 & 0x1900) == 0x1900 && gfxPriority != 2;
    const uint32_t plainBack = t.rgb[textPalette[0]];

    if (!specialMode && !translucent) {
        if (contrastSeen != contrast || !std::equal(textPalette.begin(), textPalette.end(), paletteSeen.begin()) ||
            !std::equal(gfxPalette.begin(), gfxPalette.end(), paletteSeen.begin() + 256)) {
            std::copy(textPalette.begin(), textPalette.end(), paletteSeen.begin());
            std::copy(gfxPalette.begin(), gfxPalette.end(), paletteSeen.begin() + 256);
            contrastSeen = contrast;
            // A new version makes sameAsDrawn turn down every row that was composed with the older
            // colours.
            ++paletteVersion;
            for (size_t n = 0; n < 256; ++n) {
                const uint32_t tc = t.rgb[textPalette[n]], gc = t.rgb[gfxPalette[n]];
                // Black is tested before dimming, so a colour that the contrast takes down to
                // black still covers what lies behind it.
                textRGB[n] = black(tc) ? 0 : contrast < 15 ? dimmed(tc, contrast) : tc;
                gfxRGB[n] = black(gc) ? 0 : contrast < 15 ? dimmed(gc, contrast) : gc;
            }
        }
        const bool indexed = mode != 3 && !gfxColours;
        if (gfxOn && !indexed) {
            for (size_t i = 0; i < width; ++i) {
                const uint16_t g = gfxLine[i];
                const uint32_t c = !g ? 0 : mode == 3 ? t.rgb[g] : t.direct[g];
                gfxDots[i] = black(c) ? 0 : contrast < 15 ? dimmed(c, contrast) : c;
            }
        }
        int code[3] = {-1, -1, -1};
        for (int s = 0; s < slots; ++s) code[s] = order[s] == text ? 0 : order[s] == sprite ? 1 : 2;
        const size_t function = static_cast<size_t>((bgOn ? 64 : 0) + (code[0] + 1) * 16 + (code[1] + 1) * 4 + (code[2] + 1));
        // The layers the composition reads beyond their all-0 flags.
        const bool textRead = textOn && textNonzero, spritesRead = spritesOn && pcgNonzero;
        const bool backRead = bgOn && backdropNonzero, gfxRead = gfxOn && gfxNonzero;
        // The flags tell which layers' bytes are compared. Without them a line of sprites alone
        // and a line of backdrop alone, both 2 * width bytes, could pass for each other.
        const uint32_t rules = static_cast<uint32_t>(function) | textIndexZeroShows << 7 | textBeforeSprite << 8 |
                               textNonzero << 9 | pcgNonzero << 10 | backdropNonzero << 11 | gfxNonzero << 12 |
                               indexed << 13;
        if (sameAsDrawn(line, rules, width,
                        {{textLine.data(), textRead ? width : 0},
                         {pcgLine.data(), spritesRead ? 2 * width : 0},
                         {backdrop.data(), backRead ? 2 * width : 0},
                         {indexed ? static_cast<const void*>(gfxLine.data()) : gfxDots.data(),
                          gfxRead ? (indexed ? 2 : 4) * width : 0}}))
            return;
        const PlainLine in{textLine.data(), pcgLine.data(), backdrop.data(), gfxDots.data(),
                           indexed ? gfxLine.data() : nullptr, gfxRGB.data(), textRGB.data(),
                           textRGB[0], bgOn, textIndexZeroShows, textBeforeSprite,
                           textNonzero, pcgNonzero, backdropNonzero, gfxNonzero, width, out};
        plainLines[function](in);
        return;
    }
    // The loop below writes this row without recording its inputs. If the row stayed valid, a
    // later plain line equal to the recorded one would be skipped and leave these dots on view.
    drawnLines[static_cast<size_t>(line)].valid = false;

    auto gfxColour = [&](size_t i) -> uint32_t {  // 0 when absent
        const uint16_t g = gfxLine[i];
        uint32_t c;
        if (mode == 3) c = g ? t.rgb[g] : 0;
        else if (gfxColours) c = g ? t.direct[g] : 0;
        else c = t.rgb[gfxPalette[g & 0xFF]];
        return black(c) ? 0 : c;
    };
    // Puts the graphics dot over u, the text, sprite or back colour. Black graphics let u through.
    // A dot with bit 0 set is mixed with u, other dots cover it, and in mode 3 there is no mixing.
    // For indices the mark is not part of the colour: index 7 takes entry 6 and mixes it.
    auto blend = [&](size_t i, uint32_t u) -> uint32_t {
        const uint16_t g = gfxLine[i];
        if (mode == 3) {
            const uint32_t c = g ? t.rgb[g] : 0;
            return c && !black(c) ? c : u;
        }
        if (gfxColours) {
            if (!g) return u;
            uint32_t c = t.direct[g];
            if (g & 1) c = halfMix(c, u);
            return black(c) ? u : c;
        }
        const uint32_t c = t.rgb[gfxPalette[(g & 1) ? (g & 0xFE) : (g & 0xFF)]];
        if (black(c)) return u;
        if (!(g & 1)) return c;
        const uint32_t m = halfMix(c, u);
        return black(m) ? u : m;
    };

    for (size_t i = 0; i < width; ++i) {
        const uint32_t back = bgOn ? t.rgb[textPalette[backdrop[i] & 0xFF]] : plainBack;
        uint32_t result = back;
        // A special dot goes in front of every slot, with its mark bit removed: 5 shows entry 4. A
        // dot of 1 leaves nothing and follows the usual order.
        if (specialMode && (special[i] & 0xFE)) {
            result = t.rgb[gfxPalette[special[i] & 0xFE]];
        } else {
            bool mark = false, passed = false, found = false, fromLayer = false;
            for (int s = 0; s < slots && !found; ++s) {
                switch (order[s]) {
                case text: {
                    if (mark) break;
                    const uint8_t idx = textLine[i];
                    if (!idx && !textIndexZeroShows) break;
                    const uint32_t c = t.rgb[textPalette[idx]];
                    if (!black(c)) result = c, found = fromLayer = true;
                    else mark = true;
                    break;
                }
                case sprite: {
                    if (mark) break;
                    const uint16_t idx = pcgLine[i] & 0xFF;
                    if (!idx) {
                        if (!black(back) && textBeforeSprite) result = back, found = fromLayer = true;
                        break;
                    }
                    const uint32_t c = t.rgb[textPalette[idx]];
                    if (!black(c)) result = c, found = fromLayer = true;
                    else mark = true;
                    break;
                }
                case graphic:
                    // The graphics don't end the search here, so that a text or sprite colour
                    // behind them can still be found to mix with.
                    if (translucent) {
                        passed = true;
                    } else if (const uint32_t g = gfxColour(i)) {
                        result = g, found = true;
                    }
                    break;
                }
            }
            if (translucent) {
                // The text or sprite colour is mixed whether its slot lies in front of the
                // graphics or behind them.
                if (found && fromLayer) result = blend(i, result);
                else if (passed) result = blend(i, back);
                else result = back;
            }
        }
        // Mixing works on full colours, so the contrast comes last here, while the plain way has
        // it in its tables.
        if (contrast < 15) {
            const uint32_t k = contrast;
            result = 0xFF000000u | ((((result >> 16) & 0xFF) * k / 15) << 16) | ((((result >> 8) & 0xFF) * k / 15) << 8) |
                     ((result & 0xFF) * k / 15);
        }
        out[i] = result;
    }
}

// Returns true when the row was last composed from the same rules, width, palettes and layer
// bytes. Otherwise it records the new ones as drawn at once, so the caller has to compose the row
// after a false. A layer given with 0 bytes takes no part, and the rules must account for it.
bool X68kVideo::sameAsDrawn(int line, uint32_t rules, size_t width,
                            std::initializer_list<std::pair<const void*, size_t>> layers) {
    DrawnLine& d = drawnLines[static_cast<size_t>(line)];
    size_t total = 0;
    for (const auto& [data, bytes] : layers) total += bytes;
    if (d.valid && d.rules == rules && d.width == width && d.palettes == paletteVersion && d.layers.size() == total) {
        const uint8_t* at = d.layers.data();
        bool same = true;
        for (const auto& [data, bytes] : layers) {
            if (same && bytes) same = std::memcmp(at, data, bytes) == 0;
            at += bytes;
        }
        if (same) return true;
    }
    d.valid = true;
    d.rules = rules;
    d.width = width;
    d.palettes = paletteVersion;
    d.layers.resize(total);
    uint8_t* at = d.layers.data();
    for (const auto& [data, bytes] : layers) {
        if (bytes) std::memcpy(at, data, bytes);
        at += bytes;
    }
    return false;
}

void X68kVideo::forgetDrawnLines() {
    for (auto& d : drawnLines) d.valid = false;
}

void X68kVideo::rasterCopy() {
    // The high byte names the source and the low byte the target, in blocks of 256 words, which
    // are four rows of 64: 0x0203 copies rows 8 to 11 to rows 12 to 15. Different blocks never
    // overlap, so the order of copying is free.
    const uint32_t s = crtc[22] >> 8, d = crtc[22] & 0xFF;
    for (uint32_t p = 0; p < 4; ++p) {
        if (!(crtc[21] & (1u << p))) continue;
        uint16_t* plane = &tvram[p << 16];
        if (s == d) continue;
        for (uint32_t i = 0; i < 256; ++i) plane[(d * 256 + i) & 0xFFFF] = plane[(s * 256 + i) & 0xFFFF];
    }
}

void X68kVideo::fastClear() {
    uint16_t clear = 0;
    // Bits 0 to 3 each choose one nibble of every word: 0101 clears 0x0F0F and keeps 0xF0F0, so
    // the other pages stay as they are.
    for (int n = 0; n < 4; ++n)
        if (crtc[21] & (1 << n)) clear = static_cast<uint16_t>(clear | (15 << (4 * n)));
    const uint16_t keep = static_cast<uint16_t>(~clear);
    const uint32_t x = crtc[12] & 0x1FF, y = crtc[13] & 0x1FF;
    const uint32_t lines = (crtc[20] & 0xC) == 0 ? 256 : 512;
    static constexpr uint32_t widths[4] = {256, 512, 768, 768};
    const uint32_t w = widths[crtc[20] & 3];
    const bool big = crtc[20] & 0x400;
    for (uint32_t l = 0; l < lines; ++l) {
        uint32_t start = ((y + l) * 512 + x);
        uint32_t count = w;
        if (big) {
            // Rows of the large page are 1024 words long, so each turn of l covers half of one.
            count = 512;
            if (w != 256) start = (y + l) * 512;
        }
        for (uint32_t i = 0; i < count; ++i) gvram[(start + i) & 0x3FFFF] &= keep;
    }
}

}  // namespace vantile::x68k
