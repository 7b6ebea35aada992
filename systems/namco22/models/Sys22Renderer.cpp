// The System 22 span functions, texture tables and scene store.
#include "systems/namco22/models/Sys22Renderer.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <limits>
#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define NS22_SSE2 1
#endif

namespace vantile::namco22 {

void Sys22Textures::build(std::span<const uint8_t> textilemap, std::span<const uint8_t> textile,
                          std::span<const uint8_t> sprite, bool rewrite) {
    constexpr size_t kEntries = 0x100000;
    tile_map.assign(kEntries, 0);
    tile_attr.assign(kEntries, 0);
    for (size_t i = 0; i < kEntries && 2 * i + 1 < textilemap.size(); ++i)
        tile_map[i] = static_cast<uint16_t>(textilemap[2 * i] | textilemap[2 * i + 1] << 8);
    for (size_t i = 0; i < kEntries / 2; ++i) {
        const size_t at = 0x200000 + i;
        const uint8_t b = at < textilemap.size() ? textilemap[at] : 0;
        tile_attr[2 * i] = b >> 4;
        tile_attr[2 * i + 1] = b & 15;
    }
    tiles = textile;
    sprites = sprite;
    for (int a = 0; a < 16; ++a)
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                int fx = (a & 4) ? 15 - x : x, fy = (a & 2) ? 15 - y : y;
                if (a & 8) std::swap(fx, fy);
                address[static_cast<size_t>(a)][static_cast<size_t>(y * 16 + x)] = static_cast<uint8_t>(fy * 16 + fx);
            }
    if (rewrite)
        for (size_t i = 0; i < kEntries; ++i)
            if (!(tile_attr[i] & 1)) tile_map[i] = static_cast<uint16_t>((tile_map[i] & 0x3FFF) | 0x8000);
}

sys22_renderer::~sys22_renderer() = default;

void sys22_renderer::grow_nodes() {
    node_blocks_.push_back(std::make_unique<sys22_scenenode[]>(kNodeBlock));
    sys22_scenenode* block = node_blocks_.back().get();
    for (size_t i = 0; i < kNodeBlock; ++i) {
        block[i].next = free_list_;
        free_list_ = &block[i];
    }
}

sys22_scenenode* sys22_renderer::alloc_node(sys22_scenenode_type type) {
    if (!free_list_) grow_nodes();
    sys22_scenenode* n = free_list_;
    free_list_ = n->next;
    // Only what the walk and the draw read of this kind starts at zero: an inner node's
    // children, a quad's or a sprite's fields (a leaf's children are never looked at).
    switch (type) {
        case sys22_scenenode_type::inner: n->child = {}; break;
        case sys22_scenenode_type::quad: n->quad = sys22_quad{}; break;
        case sys22_scenenode_type::sprite: n->sprite = sys22_sprite{}; break;
        default: *n = sys22_scenenode{}; break;
    }
    n->type = type;
    n->next = nullptr;
    n->key = 0;
    return n;
}

size_t sys22_renderer::free_nodes() const {
    size_t k = 0;
    for (const sys22_scenenode* n = free_list_; n; n = n->next) ++k;
    return k;
}

sys22_scenenode* sys22_renderer::new_scenenode(uint32_t key, sys22_scenenode_type type) {
    sys22_scenenode* node = &root_;
    for (int level = 0; level < 5; ++level) {
        const size_t nib = (key >> (20 - 4 * level)) & 15;
        if (!node->child[nib]) node->child[nib] = alloc_node(sys22_scenenode_type::inner);
        node = node->child[nib];
    }
    const size_t nib = key & 15;
    sys22_scenenode* n = alloc_node(type);
    n->key = key & 0xFFFFFF;
    n->next = node->child[nib];
    node->child[nib] = n;
    return n;
}

namespace {

struct PenChoice {
    int offset, shift, mask;
};

PenChoice pen_choice(int mode) {
    if (mode & 4) return {(mode & 8) ? 0xFC : 0xEC, 2 * (3 - (mode & 3)), 3};
    if (mode & 2) return {(mode & 8) ? 0xF0 : 0xE0, (mode & 1) ? 0 : 4, 15};
    return {0, 0, 255};
}

// The top byte of a picture pixel carries nothing, so colours are worked on as red and
// blue in one word and green in another, and written with an opaque top byte.

// c weighted wc against o weighted wo, wc + wo = 256.
inline uint32_t weigh(uint32_t c, uint32_t wc, uint32_t o, uint32_t wo) {
    const uint32_t rb = (((c & 0xFF00FF) * wc + (o & 0xFF00FF) * wo) >> 8) & 0xFF00FF;
    const uint32_t g = (((c & 0xFF00) * wc + (o & 0xFF00) * wo) >> 8) & 0xFF00;
    return 0xFF000000u | rb | g;
}

// A blend towards a colour fixed for the whole span.
struct FixedBlend {
    uint32_t orb = 0, og = 0, wc = 256;
    FixedBlend() = default;
    FixedBlend(const std::array<int, 4>& o, int f) {
        const uint32_t colour = static_cast<uint32_t>((o[1] & 0xFF) << 16 | (o[2] & 0xFF) << 8 | (o[3] & 0xFF));
        const uint32_t wo = static_cast<uint32_t>(f + 1);
        orb = (colour & 0xFF00FF) * wo;
        og = (colour & 0xFF00) * wo;
        wc = static_cast<uint32_t>(255 - f);
    }
    uint32_t operator()(uint32_t c) const {
        return 0xFF000000u | ((((c & 0xFF00FF) * wc + orb) >> 8) & 0xFF00FF) | ((((c & 0xFF00) * wc + og) >> 8) & 0xFF00);
    }
};

inline uint32_t shade(uint32_t c, int32_t s) {
    if (s <= 0) return 0xFF000000u;
    if (s <= 256) {
        const uint32_t us = static_cast<uint32_t>(s);
        return 0xFF000000u | ((((c & 0xFF00FF) * us) >> 8) & 0xFF00FF) | ((((c & 0xFF00) * us) >> 8) & 0xFF00);
    }
    // Brightening: each channel saturates on its own.
    uint32_t out = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const int64_t v = std::min<int64_t>((static_cast<int64_t>((c >> shift) & 0xFF) * s) >> 8, 255);
        out |= static_cast<uint32_t>(v) << shift;
    }
    return out;
}

// The shade value of a brightness: 4 x it, held to 0..4 x 16383 (0 and below give black,
// every channel saturates alike past the top, and 4 x a larger value could overflow).
inline int32_t shade_of(int32_t brightness) { return 4 * std::clamp(brightness, 0, 16383); }

inline uint32_t multiply(uint32_t c, const std::array<int, 4>& m) {
    uint32_t out = 0xFF000000u;
    for (int k = 1; k < 4; ++k) {
        const int shift = 24 - 8 * k;
        const int v = std::clamp((static_cast<int>((c >> shift) & 0xFF) * m[static_cast<size_t>(k)]) >> 8, 0, 255);
        out |= static_cast<uint32_t>(v) << shift;
    }
    return out;
}

// Truncation toward zero of a span value; out of range or NaN saturate as sat_int does.
// On x86 the truncating conversion gives 0x80000000 for NaN and out of range values, so
// only that one result needs a second look.
inline int32_t fast_int(float v) {
#ifdef NS22_SSE2
    const int32_t i = _mm_cvtt_ss2si(_mm_set_ss(v));
    if (i != std::numeric_limits<int32_t>::min()) [[likely]]
        return i;
    return sat_int(v);
#else
    if (v > -2.1e9f && v < 2.1e9f) return static_cast<int32_t>(v);
    return sat_int(v);
#endif
}

// The texture tables held in locals for a span (the picture writes could alias them).
struct TexelFetch {
    const uint16_t* map;
    const uint8_t* attr;
    const uint8_t* tiles;
    size_t size;
    const std::array<uint8_t, 256>* address;
    uint32_t bank;
    TexelFetch(const Sys22Textures& t, int texture_bank)
        : map(t.tile_map.data()), attr(t.tile_attr.data()), tiles(t.tiles.data()), size(t.tiles.size()), address(t.address.data()),
          bank((static_cast<uint32_t>(texture_bank) & 15) << 16) {}
    int operator()(int32_t tu, int32_t tv) const {
        const uint32_t index = bank | (static_cast<uint32_t>(tv >> 4) & 0xFF) << 8 | (static_cast<uint32_t>(tu >> 4) & 0xFF);
        const size_t off = static_cast<size_t>(map[index]) * 256 + address[attr[index] & 15][static_cast<size_t>((tv & 15) << 4 | (tu & 15))];
        return off < size ? tiles[off] : 0;
    }
};

}  // namespace

namespace {

void sys22_rows(const Sys22Textures& tex, int32_t first_y, const PolyExtent* unit_rows, uint32_t count, const sys22_object_data& o) {
    PolyExtent filled[PolyManager::kRowsPerUnit];
    const PolyExtent* rows = poly_row_params(unit_rows, count, filled);
    constexpr int kWidth = sys22_renderer::kWidth;
    const PenChoice pc = pen_choice(o.color_mode);
    const uint32_t* pens = o.pens + pc.offset;
    const uint8_t over = static_cast<uint8_t>(o.over_text & 0xFF);
    const FixedBlend fog = o.fog_factor ? FixedBlend(o.fog_color, o.fog_factor) : FixedBlend();
    const bool fogged = o.fog_factor != 0, shaded = o.shade_enable, textured = o.texture_enable;
    const uint32_t flat = pens[0];
    const TexelFetch texel(tex, o.texture_bank);
    const int shift = pc.shift, mask = pc.mask;
    for (uint32_t r = 0; r < count; ++r) {
    const PolyExtent& e = rows[r];
    const int32_t y = first_y + static_cast<int32_t>(r);
    float ooz = static_cast<float>(e.param[0].start), uoz = static_cast<float>(e.param[1].start);
    float voz = static_cast<float>(e.param[2].start), ioz = static_cast<float>(e.param[3].start);
    const float dooz = static_cast<float>(e.param[0].dpdx), duoz = static_cast<float>(e.param[1].dpdx);
    const float dvoz = static_cast<float>(e.param[2].dpdx), dioz = static_cast<float>(e.param[3].dpdx);
    uint32_t* dest = o.dest + y * kWidth;
    uint8_t* pri = o.priority_map + y * kWidth;
    const int x1 = e.stopx;
    for (int x = e.startx; x < x1; ++x) {
        const float w = 1.0f / ooz;
        uint32_t c = flat;
        if (textured) c = pens[(texel(fast_int(uoz * w), fast_int(voz * w)) >> shift) & mask];
        if (fogged) c = fog(c);
        if (shaded) c = shade(c, shade_of(fast_int(ioz * w)));
        dest[x] = c;
        pri[x] = static_cast<uint8_t>((pri[x] & 0xFE) | over);
        ooz += dooz;
        uoz += duoz;
        voz += dvoz;
        ioz += dioz;
    }
    }
}

}  // namespace

void sys22_renderer::renderscanline_poly(void* self, int32_t y, const PolyExtent& e, const sys22_object_data& o, int) {
    sys22_rows(static_cast<sys22_renderer*>(self)->textures_, y, &e, 1, o);
}

void sys22_renderer::renderunit_poly(void* self, int32_t first_y, const PolyExtent* e, uint32_t count, const sys22_object_data& o,
                                     int) {
    sys22_rows(static_cast<sys22_renderer*>(self)->textures_, first_y, e, count, o);
}

namespace {

// The Super System 22 span with its main switches fixed: texture, shading and the kind of
// fog (0 none, 1 fixed factor, 2 per-pixel depth cue).
template <bool Textured, bool Shaded, int Fog, bool Extra, bool BytePens = false>
[[gnu::noinline]] void ss22_span(const Sys22Textures& tex, int alpha_pen, ss22_span_scratch&, uint32_t, int32_t first_y, const PolyExtent* unit_rows, uint32_t count,
               const sys22_object_data& o) {
    PolyExtent filled[PolyManager::kRowsPerUnit];
    const PolyExtent* rows = poly_row_params(unit_rows, count, filled);
    const PenChoice pc = pen_choice(o.color_mode);
    const uint32_t* pens = o.pens + pc.offset;
    const uint8_t over = static_cast<uint8_t>(o.over_text & 0xFF);
    const FixedBlend fog = Fog == 1 ? FixedBlend(o.fog_color, o.fog_factor) : FixedBlend();
    const FixedBlend fade = o.fade_factor ? FixedBlend(o.fade_color, o.fade_factor) : FixedBlend();
    const uint32_t fog_colour = static_cast<uint32_t>((o.fog_color[1] & 0xFF) << 16 | (o.fog_color[2] & 0xFF) << 8 | (o.fog_color[3] & 0xFF));
    const std::array<int, 4> poly_color{0, o.poly_color[1], o.poly_color[2], o.poly_color[3]};
    const bool translucent = o.alpha != 0;
    const uint32_t keep = static_cast<uint32_t>(255 - o.alpha), take = static_cast<uint32_t>(o.alpha + 1);
    const uint32_t flat = pens[0];
    const TexelFetch fetch(tex, o.texture_bank);
    const int shift = pc.shift, mask = pc.mask;
    const uint8_t* cue_table = o.depth_cue_table;
    const int cue_adjust = o.depth_cue_adjust;
    const bool coloured = o.poly_color_enable, faded = o.fade_factor != 0, all = o.alpha_all;
    int cue_level = -1;
    bool cue_on = false;
    uint32_t cue_keep = 0, cue_rb = 0, cue_g = 0;
    uint32_t tile_index = 0xFFFFFFFFu;
    size_t tile_base = 0;
    const uint8_t* tile_address = nullptr;
    for (uint32_t r = 0; r < count; ++r) {
    const PolyExtent& e = rows[r];
    const int32_t y = first_y + static_cast<int32_t>(r);
    float ooz = static_cast<float>(e.param[0].start), uoz = static_cast<float>(e.param[1].start);
    float voz = static_cast<float>(e.param[2].start), ioz = static_cast<float>(e.param[3].start);
    const float dooz = static_cast<float>(e.param[0].dpdx), duoz = static_cast<float>(e.param[1].dpdx);
    const float dvoz = static_cast<float>(e.param[2].dpdx), dioz = static_cast<float>(e.param[3].dpdx);
    uint32_t* dest = o.dest + y * sys22_renderer::kWidth;
    uint8_t* pri = o.priority_map + y * sys22_renderer::kWidth;
    const int x1 = e.stopx;
    for (int x = e.startx; x < x1; ++x) {
        const float w = 1.0f / ooz;
        int texel = 0;
        uint32_t c = flat;
        if constexpr (Textured) {
            const int32_t tu = fast_int(uoz * w), tv = fast_int(voz * w);
            // Neighbouring pixels mostly stay in one tile: look its entry up once a run.
            const uint32_t index = fetch.bank | (static_cast<uint32_t>(tv >> 4) & 0xFF) << 8 | (static_cast<uint32_t>(tu >> 4) & 0xFF);
            if (index != tile_index) {
                tile_index = index;
                tile_base = static_cast<size_t>(fetch.map[index]) * 256;
                tile_address = fetch.address[fetch.attr[index] & 15].data();
            }
            const size_t off = tile_base + tile_address[static_cast<size_t>((tv & 15) << 4 | (tu & 15))];
            texel = off < fetch.size ? fetch.tiles[off] : 0;
            if constexpr (BytePens)
                c = pens[texel];
            else
                c = pens[(texel >> shift) & mask];
        }
        if constexpr (Shaded) c = shade(c, shade_of(fast_int(ioz * w)));
        if constexpr (Fog == 2) {
            // The cue level changes slowly across a span: its weights are worked out once
            // per level.
            const int k = std::clamp(fast_int(w) >> 8, 0, 0x1FFF);
            if (k != cue_level) {
                cue_level = k;
                const int f = cue_adjust + cue_table[k];
                const int ff = std::min(f, 255);
                cue_on = f > 0;
                cue_keep = static_cast<uint32_t>(255 - ff);
                cue_rb = (fog_colour & 0xFF00FF) * static_cast<uint32_t>(ff + 1);
                cue_g = (fog_colour & 0xFF00) * static_cast<uint32_t>(ff + 1);
            }
            if (cue_on)
                c = 0xFF000000u | ((((c & 0xFF00FF) * cue_keep + cue_rb) >> 8) & 0xFF00FF) | ((((c & 0xFF00) * cue_keep + cue_g) >> 8) & 0xFF00);
        } else if constexpr (Fog == 1) {
            c = fog(c);
        }
        if constexpr (Extra) {
            if (coloured) c = multiply(c, poly_color);
            if (faded) c = fade(c);
            if (translucent && (all || texel == alpha_pen)) c = weigh(c, keep, dest[x], take);
        }
        dest[x] = c;
        pri[x] = static_cast<uint8_t>((pri[x] & 0xFE) | over);
        ooz += dooz;
        if constexpr (Textured) {
            uoz += duoz;
            voz += dvoz;
        }
        if constexpr (Shaded) ioz += dioz;
    }
    }
}

using f4 = float __attribute__((vector_size(16)));
using i4 = int32_t __attribute__((vector_size(16)));
using i2 = int64_t __attribute__((vector_size(16)));

alignas(16) constexpr uint8_t kZeroTile[256] = {};
// The bytes of a row of n (1 to 8) priority bytes in a word, and what of the word stays.
constexpr std::array<uint64_t, 9> kPrioritySpan = [] {
    std::array<uint64_t, 9> t{};
    for (size_t n = 1; n <= 8; ++n) t[n] = ~0ull >> (8 * (8 - n));
    return t;
}();
constexpr std::array<uint64_t, 9> kPriorityKeep = [] {
    std::array<uint64_t, 9> t{};
    for (size_t n = 0; n <= 8; ++n) t[n] = ~kPrioritySpan[n] | 0xFEFEFEFEFEFEFEFEull;
    return t;
}();

// The priority bytes of a row longer than a word or near the picture's right edge: eight
// at a time while whole words fit inside the row, then byte by byte. Out of line, so the
// pixel loop's registers stay as they are.
[[gnu::noinline]] void priority_row(uint8_t* pri, int x0, int x1, uint8_t over) {
    int x = x0;
    if constexpr (std::endian::native == std::endian::little) {
        const uint64_t over8 = 0x0101010101010101ull * over;
        for (; x + 8 <= x1; x += 8) {
            uint64_t word;
            std::memcpy(&word, pri + x, 8);
            word = (word & 0xFEFEFEFEFEFEFEFEull) | over8;
            std::memcpy(pri + x, &word, 8);
        }
    }
    for (; x < x1; ++x) pri[x] = static_cast<uint8_t>((pri[x] & 0xFE) | over);
}

#ifdef NS22_SSE2
// A walked triangle's row y as the set-up would have stored it.
void walked_extent(const PolyTriangle& tri, int32_t y, PolyExtent& e) {
    e.userdata = const_cast<PolySteps*>(&tri.steps);
    int32_t start, end;
    poly_triangle_row(tri, y, start, end);
    if (start >= end) {
        e.startx = e.stopx = 0;
        return;
    }
    e.startx = static_cast<int16_t>(start);
    e.stopx = static_cast<int16_t>(end);
    PolyTriangle::d2 s03, s12;
    poly_triangle_values(tri, e.startx, y, s03, s12);
    e.fstart[0] = static_cast<float>(s03[0]);
    e.fstart[1] = static_cast<float>(s12[0]);
    e.fstart[2] = static_cast<float>(s12[1]);
    e.fstart[3] = static_cast<float>(s03[1]);
}

// The narrowed values at pixel x of the row centred on yc of a walked triangle, in the lanes 1/z, i/z,
// u/z, v/z.
inline f4 poly_triangle_starts(const PolyTriangle& tri, int32_t x, double yc) {
    PolyTriangle::d2 s03, s12;
    poly_triangle_values_at(tri, x, yc, s03, s12);
    return f4{static_cast<float>(s03[0]), static_cast<float>(s03[1]), static_cast<float>(s12[0]), static_cast<float>(s12[1])};
}

// The Super System 22 span without the extra stages, on whole rows: 1/z, u/z, v/z and i/z
// are stepped together in one vector (each lane adds as the plain span does), and all
// four products with 1/z truncated at once. Shading and the fog or cue blend work on the
// four channels of a pixel as 16-bit lanes, without branches. A row with a value the
// truncation cannot take (NaN, out of the int range) is drawn again by the plain span,
// which saturates.
// Rows come as extents or, with `Walk`, are worked out here from the pieces' triangles.
template <bool Textured, bool Shaded, int Fog, bool BytePens, bool Walk>
void ss22_row_loop(const Sys22Textures& tex, int alpha_pen, ss22_span_scratch& cache, uint32_t run, int32_t first_y, const PolyExtent* rows,
                   uint32_t count, const sys22_object_data& o, const PolyWalkPiece* pieces, uint32_t piece_count) {
    const PenChoice pc = pen_choice(o.color_mode);
    const uint32_t* pens = o.pens + pc.offset;
    // One register for the pen table, not its base and offset apart.
    asm("" : "+r"(pens));
    uint32_t* const picture = o.dest;
    uint8_t* const priority = o.priority_map;
    const uint8_t over = static_cast<uint8_t>(o.over_text & 0xFF);
    const uint32_t fog_colour = static_cast<uint32_t>((o.fog_color[1] & 0xFF) << 16 | (o.fog_color[2] & 0xFF) << 8 | (o.fog_color[3] & 0xFF));
    const __m128i zero = _mm_setzero_si128();
    const __m128i fog_words = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(fog_colour)), zero);
    // The blend towards the fog colour as c * keep + add, >> 8; 256 and 0 leave c as it is.
    // The top byte's lane always comes out 0xFF.
    const __m128i colour_lanes = _mm_setr_epi16(-1, -1, -1, 0, -1, -1, -1, 0), opaque = _mm_setr_epi16(0, 0, 0, 0xFF00, 0, 0, 0, 0xFF00);
    auto blend_weights = [&](int f, __m128i& keep, __m128i& add) {
        keep = _mm_and_si128(_mm_set1_epi16(static_cast<int16_t>(255 - f)), colour_lanes);
        add = _mm_or_si128(_mm_mullo_epi16(fog_words, _mm_set1_epi16(static_cast<int16_t>(f + 1))), opaque);
    };
    // In the scratch: each pixel reads them as operands.
    __m128i& keep = *reinterpret_cast<__m128i*>(cache.keep);
    __m128i& add = *reinterpret_cast<__m128i*>(cache.add);
    keep = _mm_and_si128(_mm_set1_epi16(256), colour_lanes);
    add = opaque;
    if constexpr (Fog == 1) blend_weights(o.fog_factor, keep, add);
    // Adding this with saturation and taking it off again holds a lane to at most 255.
    const __m128i kFF00 = _mm_set1_epi16(static_cast<int16_t>(0xFF00));
    const TexelFetch fetch(tex, o.texture_bank);
    // The bank's part of the tile map, and the last tile start that still has 256 texels.
    const uint16_t* bank_map = fetch.map + fetch.bank;
    const uint8_t* bank_attr = fetch.attr + fetch.bank;
    asm("" : "+r"(bank_map), "+r"(bank_attr));
    const ptrdiff_t last_full = static_cast<ptrdiff_t>(fetch.size) - 256;
    const int shift = pc.shift, mask = pc.mask;
    const uint8_t* const cue_table = o.depth_cue_table;
    const int cue_adjust = o.depth_cue_adjust;
    // No raw level (w >> 8 of a pixel) matches the first.
    int cue_level = -1, cue_raw = std::numeric_limits<int32_t>::min();
    uint64_t tile_key = ~0ull;
    const uint8_t* tile_texels = kZeroTile;
    const uint8_t* tile_address = fetch.address[0].data();
    alignas(16) uint8_t partial[256];
    const __m128i bad = _mm_set1_epi32(std::numeric_limits<int32_t>::min());
    const uint64_t over8 = 0x0101010101010101ull * over;
    // The brightness lane held to 0..16383 (4 x that is the most shading tells apart;
    // NaN gives 0); NaN elsewhere becomes -inf, which the conversion finds out of range.
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const __m128 low = _mm_setr_ps(-kInf, 0.0f, -kInf, -kInf), high = _mm_setr_ps(kInf, 16383.0f, kInf, kInf);
    // Walked triangles a piece at a time; extents in one go.
    for (uint32_t piece = 0; piece < (Walk ? piece_count : 1u); ++piece) {
    const PolyTriangle* tri = nullptr;
    if constexpr (Walk) {
        tri = pieces[piece].triangle;
        first_y = pieces[piece].first_y;
        count = pieces[piece].count;
        // The row loop takes triangles with `near` set and clip columns of 16 bits, whose
        // rows' ends are those an extent would hold; others go through extents.
        if (!tri->near || tri->clip_min_x < std::numeric_limits<int16_t>::min() || tri->clip_end_x > std::numeric_limits<int16_t>::max())
            [[unlikely]] {
            PolyExtent walked[PolyManager::kRowsPerUnit];
            for (uint32_t r = 0; r < count; ++r) walked_extent(*tri, first_y + static_cast<int32_t>(r), walked[r]);
            ss22_row_loop<Textured, Shaded, Fog, BytePens, false>(tex, alpha_pen, cache, run, first_y, walked, count, o, nullptr, 0);
            // That call left its own weights in the scratch: no level is known now.
            cue_level = -1, cue_raw = std::numeric_limits<int32_t>::min();
            continue;
        }
    }
    // Triangles from the set-up give their values narrowed already.
    const PolySteps* const steps = Walk ? &tri->steps : count ? static_cast<const PolySteps*>(rows[0].userdata) : nullptr;
    const f4 narrow_step = steps ? __builtin_shufflevector(*reinterpret_cast<const f4*>(steps->dpdx), *reinterpret_cast<const f4*>(steps->dpdx), 0, 3, 1, 2)
                                 : f4{};
    // The row's picture and priority rows step with it.
    uint32_t* dest = picture + static_cast<ptrdiff_t>(first_y) * sys22_renderer::kWidth;
    uint8_t* pri = priority + static_cast<ptrdiff_t>(first_y) * sys22_renderer::kWidth;
    const int32_t end_y = first_y + static_cast<int32_t>(count);
    // Walked rows: the section's edges are held while its rows last, and the row's centre
    // y + 0.5 is stepped (exactly) rather than converted each row.
    PolyTriangle::d2 edge_x{}, edge_y{}, edge_slope{};
    double yc = first_y + 0.5;
    // The picture's stores could alias the triangle's integer fields: they are read once.
    int32_t split = 0, clip_min_x = 0, clip_end_x = 0;
    if constexpr (Walk) {
        split = tri->split, clip_min_x = tri->clip_min_x, clip_end_x = tri->clip_end_x;
        const size_t k = first_y < split ? 0 : 1;
        edge_x = tri->edge_x[k], edge_y = tri->edge_y[k], edge_slope = tri->edge_slope[k];
    }
    for (int32_t y = first_y; y != end_y; ++y, yc += 1.0, dest += sys22_renderer::kWidth, pri += sys22_renderer::kWidth) {
        // Lanes 1/z, i/z, u/z, v/z.
        f4 p, d;
        int x0, x1;
        if constexpr (Walk) {
            if (y == split) edge_x = tri->edge_x[1], edge_y = tri->edge_y[1], edge_slope = tri->edge_slope[1];
            // Walked triangles here have `near` set and clip columns of 16 bits, so the
            // row's ends are those an extent would hold.
            poly_triangle_row_at<true>(clip_min_x, clip_end_x, edge_x, edge_y, edge_slope, yc, x0, x1);
            if (x0 >= x1) continue;
            p = poly_triangle_starts(*tri, x0, yc);
            d = narrow_step;
        } else {
            const PolyExtent& e = rows[y - first_y];
            x0 = e.startx;
            x1 = e.stopx;
            if (x0 >= x1) continue;
            if (steps) {
                std::memcpy(&p, e.fstart, sizeof(p));
                p = __builtin_shufflevector(p, p, 0, 3, 1, 2);
                d = narrow_step;
            } else {
                p = f4{static_cast<float>(e.param[0].start), static_cast<float>(e.param[3].start), static_cast<float>(e.param[1].start),
                       static_cast<float>(e.param[2].start)};
                d = f4{static_cast<float>(e.param[0].dpdx), static_cast<float>(e.param[3].dpdx), static_cast<float>(e.param[1].dpdx),
                       static_cast<float>(e.param[2].dpdx)};
            }
        }
        // The priority bytes of the row first, so little stays live across the pixels;
        // most rows are short, so eight at a time in a word.
        if (std::endian::native == std::endian::little && x1 - x0 <= 8 && x0 + 8 <= sys22_renderer::kWidth) {
            const size_t n = static_cast<size_t>(x1 - x0);
            uint64_t word;
            std::memcpy(&word, pri + x0, 8);
            word = (word & kPriorityKeep[n]) | (over8 & kPrioritySpan[n]);
            std::memcpy(pri + x0, &word, 8);
        } else {
            priority_row(pri, x0, x1, over);
        }
        __m128i out_of_range = zero;
        // Counted up to 0 from the row's end: one register for the place and the count.
        uint32_t* const row_end = dest + x1;
        for (ptrdiff_t i = x0 - x1; i != 0; ++i) {
            const float w = 1.0f / p[0];
            f4 q = p * w;
            q[0] = w;
            p += d;
            // Lanes: 1/z, brightness, u, v; the conversion gives INT32_MIN for NaN and
            // values out of range, and such a row is redrawn.
            const __m128i v = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(reinterpret_cast<__m128>(q), low), high));
            out_of_range = _mm_or_si128(out_of_range, _mm_cmpeq_epi32(v, bad));
            uint32_t pen = 0;
            if constexpr (Textured) {
                // u in the low half, v in the high half; the bits naming the tile are
                // compared with the last pixel's before its entry is looked up.
                const uint64_t uv = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v)));
                if ((uv & 0x00000FF000000FF0ull) != tile_key) {
                    tile_key = uv & 0x00000FF000000FF0ull;
                    // The key's u bits shifted down to 0-7 and its v bits to 8-15.
                    const uint32_t index = static_cast<uint32_t>(tile_key >> 4) | static_cast<uint32_t>(tile_key >> 28);
                    const size_t base = static_cast<size_t>(bank_map[index]) * 256;
                    tile_address = fetch.address[bank_attr[index] & 15].data();
                    if (static_cast<ptrdiff_t>(base) <= last_full) [[likely]] {
                        tile_texels = fetch.tiles + base;
                    } else if (base >= fetch.size) {
                        tile_texels = kZeroTile;
                    } else {
                        // The last tile of data that ends inside it: the rest reads 0.
                        std::fill(std::begin(partial), std::end(partial), uint8_t{0});
                        std::copy(fetch.tiles + base, fetch.tiles + fetch.size, partial);
                        tile_texels = partial;
                    }
                }
                const int texel = tile_texels[tile_address[(static_cast<uint32_t>(uv >> 28) & 0xF0u) | (static_cast<uint32_t>(uv) & 15u)]];
                if constexpr (BytePens)
                    pen = static_cast<uint32_t>(texel);
                else
                    pen = static_cast<uint32_t>((texel >> shift) & mask);
            }
            if constexpr (Fog == 2) {
                const int raw = _mm_cvtsi128_si32(v) >> 8;
                if (raw != cue_raw) {
                    cue_raw = raw;
                    const int k = std::clamp(raw, 0, 0x1FFF);
                    if (k != cue_level) {
                        cue_level = k;
                        const int f = cue_adjust + cue_table[k];
                        if (f > 0) {
                            blend_weights(std::min(f, 255), keep, add);
                        } else {
                            keep = _mm_and_si128(_mm_set1_epi16(256), colour_lanes);
                            add = opaque;
                        }
                    }
                }
            }
            uint32_t c = pens[pen];
            if constexpr (Shaded || Fog != 0) {
                __m128i px;
                if constexpr (Shaded) {
                    // s = 4 x the brightness; (c << 8) x s >> 16 is c x s >> 8, then at most 255.
                    const __m128i s = _mm_slli_epi16(_mm_shufflelo_epi16(v, 0xAA), 2);
                    px = _mm_mulhi_epu16(_mm_unpacklo_epi8(zero, _mm_cvtsi32_si128(static_cast<int>(c))), s);
                    px = _mm_subs_epu16(_mm_adds_epu16(px, kFF00), kFF00);
                } else {
                    px = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(c)), zero);
                }
                if constexpr (Fog != 0) {
                    px = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(px, keep), add), 8);
                    c = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(px, px)));
                } else {
                    c = 0xFF000000u | static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(px, px)));
                }
            }
            row_end[i] = c;
        }
        if (_mm_movemask_epi8(out_of_range)) [[unlikely]]
        {
            if constexpr (Walk) {
                PolyExtent walked;
                walked_extent(*tri, y, walked);
                ss22_span<Textured, Shaded, Fog, false, BytePens>(tex, alpha_pen, cache, run, y, &walked, 1, o);
            } else {
                ss22_span<Textured, Shaded, Fog, false, BytePens>(tex, alpha_pen, cache, run, y, rows + (y - first_y), 1, o);
            }
        }
    }
    }
}
template <bool Textured, bool Shaded, int Fog, bool BytePens>
void ss22_rows(const Sys22Textures& tex, int alpha_pen, ss22_span_scratch& cache, uint32_t run, int32_t first_y, const PolyExtent* rows, uint32_t count,
               const sys22_object_data& o) {
    ss22_row_loop<Textured, Shaded, Fog, BytePens, false>(tex, alpha_pen, cache, run, first_y, rows, count, o, nullptr, 0);
}
#else
// Elsewhere the plain span draws every row.
template <bool Textured, bool Shaded, int Fog, bool BytePens>
void ss22_rows(const Sys22Textures& tex, int alpha_pen, ss22_span_scratch& cache, uint32_t run, int32_t first_y, const PolyExtent* rows, uint32_t count,
               const sys22_object_data& o) {
    ss22_span<Textured, Shaded, Fog, false, BytePens>(tex, alpha_pen, cache, run, first_y, rows, count, o);
}
#endif

using SpanBody = void (*)(const Sys22Textures&, int, ss22_span_scratch&, uint32_t, int32_t, const PolyExtent*, uint32_t, const sys22_object_data&);
template <bool T, bool S, bool E>
constexpr std::array<SpanBody, 3> fog_variants = E ? std::array<SpanBody, 3>{&ss22_span<T, S, 0, true>, &ss22_span<T, S, 1, true>, &ss22_span<T, S, 2, true>}
                                                   : std::array<SpanBody, 3>{&ss22_rows<T, S, 0, false>, &ss22_rows<T, S, 1, false>, &ss22_rows<T, S, 2, false>};
// Textured spans whose texels pick among 256 pens.
template <bool S, bool E>
constexpr std::array<SpanBody, 3> byte_pen_variants = E ? std::array<SpanBody, 3>{&ss22_span<true, S, 0, true, true>, &ss22_span<true, S, 1, true, true>,
                                                                                  &ss22_span<true, S, 2, true, true>}
                                                        : std::array<SpanBody, 3>{&ss22_rows<true, S, 0, true>, &ss22_rows<true, S, 1, true>,
                                                                                  &ss22_rows<true, S, 2, true>};
constexpr std::array<std::array<SpanBody, 3>, 4> kSs22BytePenSpans{byte_pen_variants<false, false>, byte_pen_variants<false, true>,
                                                                   byte_pen_variants<true, false>, byte_pen_variants<true, true>};
// Indexed by texture, shading and the extra stages (polygon colour, fade, translucency).
constexpr std::array<std::array<SpanBody, 3>, 8> kSs22Spans{
    fog_variants<false, false, false>, fog_variants<false, false, true>, fog_variants<false, true, false>, fog_variants<false, true, true>,
    fog_variants<true, false, false>,  fog_variants<true, false, true>,  fog_variants<true, true, false>,  fog_variants<true, true, true>};

#ifdef NS22_SSE2
// Walked triangles: the pixel loop works the rows out itself; the spans with the extra
// stages take them as the set-up's extents would have given them.
using WalkBody = void (*)(const Sys22Textures&, int, ss22_span_scratch&, uint32_t, const PolyWalkPiece*, uint32_t, const sys22_object_data&);
template <SpanBody Body>
void walk_extents(const Sys22Textures& tex, int alpha_pen, ss22_span_scratch& cache, uint32_t run, const PolyWalkPiece* pieces, uint32_t n,
                  const sys22_object_data& o) {
    PolyExtent rows[PolyManager::kRowsPerUnit];
    for (const PolyWalkPiece* pc = pieces; pc != pieces + n; ++pc) {
        for (uint32_t r = 0; r < pc->count; ++r) walked_extent(*pc->triangle, pc->first_y + static_cast<int32_t>(r), rows[r]);
        Body(tex, alpha_pen, cache, run, pc->first_y, rows, pc->count, o);
    }
}
template <bool T, bool S, int F, bool B>
void walk_rows(const Sys22Textures& tex, int alpha_pen, ss22_span_scratch& cache, uint32_t run, const PolyWalkPiece* pieces, uint32_t n,
               const sys22_object_data& o) {
    ss22_row_loop<T, S, F, B, true>(tex, alpha_pen, cache, run, 0, nullptr, 0, o, pieces, n);
}
template <bool T, bool S, bool E>
constexpr std::array<WalkBody, 3> walk_fog_variants =
    E ? std::array<WalkBody, 3>{&walk_extents<&ss22_span<T, S, 0, true>>, &walk_extents<&ss22_span<T, S, 1, true>>,
                                &walk_extents<&ss22_span<T, S, 2, true>>}
      : std::array<WalkBody, 3>{&walk_rows<T, S, 0, false>, &walk_rows<T, S, 1, false>, &walk_rows<T, S, 2, false>};
template <bool S, bool E>
constexpr std::array<WalkBody, 3> walk_byte_pen_variants =
    E ? std::array<WalkBody, 3>{&walk_extents<&ss22_span<true, S, 0, true, true>>, &walk_extents<&ss22_span<true, S, 1, true, true>>,
                                &walk_extents<&ss22_span<true, S, 2, true, true>>}
      : std::array<WalkBody, 3>{&walk_rows<true, S, 0, true>, &walk_rows<true, S, 1, true>, &walk_rows<true, S, 2, true>};
constexpr std::array<std::array<WalkBody, 3>, 4> kSs22BytePenWalks{walk_byte_pen_variants<false, false>, walk_byte_pen_variants<false, true>,
                                                                   walk_byte_pen_variants<true, false>, walk_byte_pen_variants<true, true>};
constexpr std::array<std::array<WalkBody, 3>, 8> kSs22Walks{
    walk_fog_variants<false, false, false>, walk_fog_variants<false, false, true>, walk_fog_variants<false, true, false>,
    walk_fog_variants<false, true, true>,   walk_fog_variants<true, false, false>, walk_fog_variants<true, false, true>,
    walk_fog_variants<true, true, false>,   walk_fog_variants<true, true, true>};
#endif

// Which of the tables' entries draws a record: byte pens or not, the row and the fog kind.
struct BodyChoice {
    bool byte_pens;
    size_t row, fog;
};
BodyChoice body_choice(const sys22_object_data& o) {
    const bool cue = o.depth_cue_enable && o.depth_cue_table;
    const size_t fog = cue ? 2 : (o.fog_factor != 0 ? 1 : 0);
    const bool extra = o.poly_color_enable || o.fade_factor != 0 || o.alpha != 0;
    if (o.texture_enable && pen_choice(o.color_mode).mask == 255) return {true, (o.shade_enable ? 2u : 0u) + (extra ? 1u : 0u), fog};
    return {false, (o.texture_enable ? 4u : 0u) + (o.shade_enable ? 2u : 0u) + (extra ? 1u : 0u), fog};
}

}  // namespace

PolyManager::WalkFn sys22_renderer::walker(UnitFn fn) const {
#ifdef NS22_SSE2
    if (fn == &sys22_renderer::renderunit_poly_ss22) return &sys22_renderer::renderwalk_poly_ss22;
#endif
    (void)fn;
    return nullptr;
}

void sys22_renderer::renderwalk_poly_ss22(void* self, const PolyWalkPiece* pieces, uint32_t count, const sys22_object_data& o, int) {
#ifdef NS22_SSE2
    auto* r = static_cast<sys22_renderer*>(self);
    // Chosen once per record and run, as for the units with extents.
    if (&o != r->walk_object_ || r->runs() != r->walk_run_) {
        const BodyChoice c = body_choice(o);
        r->walk_object_ = &o;
        r->walk_run_ = r->runs();
        r->walk_body_ = reinterpret_cast<void (*)()>(c.byte_pens ? kSs22BytePenWalks[c.row][c.fog] : kSs22Walks[c.row][c.fog]);
    }
    reinterpret_cast<WalkBody>(r->walk_body_)(r->textures_, r->alpha_pen, r->scratch_, r->walk_run_, pieces, count, o);
#else
    (void)self, (void)pieces, (void)count, (void)o;
#endif
}

void sys22_renderer::renderscanline_poly_ss22(void* self, int32_t y, const PolyExtent& e, const sys22_object_data& o, int thread) {
    static_cast<sys22_renderer*>(self)->next_run();
    renderunit_poly_ss22(self, y, &e, 1, o, thread);
}

void sys22_renderer::renderunit_poly_ss22(void* self, int32_t first_y, const PolyExtent* e, uint32_t count,
                                          const sys22_object_data& o, int) {
    auto* r = static_cast<sys22_renderer*>(self);
    // The units of one primitive mostly follow each other, and a record does not change
    // within a run: its span function is chosen once.
    if (&o == r->body_object_ && r->runs() == r->body_run_) {
        reinterpret_cast<SpanBody>(r->body_)(r->textures_, r->alpha_pen, r->scratch_, r->body_run_, first_y, e, count, o);
        return;
    }
    const BodyChoice c = body_choice(o);
    const SpanBody body = c.byte_pens ? kSs22BytePenSpans[c.row][c.fog] : kSs22Spans[c.row][c.fog];
    r->body_object_ = &o;
    r->body_run_ = r->runs();
    r->body_ = reinterpret_cast<void (*)()>(body);
    body(r->textures_, r->alpha_pen, r->scratch_, r->runs(), first_y, e, count, o);
}

namespace {

// Sprite rows; the record's fields are held in locals since the picture writes could
// alias them.
// Translucent: 0 none, 1 pixels of the alpha pen only, 2 every pixel.
template <bool Fogged, bool Faded, int Translucent>
void sprite_rows(int alpha_pen, int32_t first_y, const PolyExtent* rows, uint32_t count, const sys22_object_data& o) {
    constexpr int kWidth = sys22_renderer::kWidth;
    const uint8_t over = static_cast<uint8_t>(o.over_text & 0xFF);
    const FixedBlend fog = Fogged ? FixedBlend(o.fog_color, o.fog_factor) : FixedBlend();
    const FixedBlend fade = Faded ? FixedBlend(o.fade_color, o.fade_factor) : FixedBlend();
    const uint32_t take = static_cast<uint32_t>(o.alpha), keep = static_cast<uint32_t>(256 - o.alpha);
    const uint32_t* pens = o.pens;
    const uint8_t* source = o.sprite_source;
    const int pitch = o.sprite_pitch, flip_x = o.flip_x, flip_y = o.flip_y;
    uint32_t* picture = o.dest;
    uint8_t* priority = o.priority_map;
    // The sprite column of each pixel; the rows of a sprite mostly share their start, end
    // and step, and then the columns worked out for the first.
    alignas(16) uint8_t columns[kWidth];
#ifdef NS22_SSE2
    const __m128i zero4 = _mm_setzero_si128(), ff4 = _mm_set1_epi32(0xFF), alpha4 = _mm_set1_epi32(alpha_pen);
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const uint32_t over4 = 0x01010101u * over;
    // Factors of one byte keep every lane sum within 16 bits (the board gives no other).
    const bool lanes_fit = static_cast<unsigned>(o.alpha) <= 255 && static_cast<unsigned>(o.fog_factor) <= 255 &&
                           static_cast<unsigned>(o.fade_factor) <= 255;
    // c x keep + add, >> 8, on the channels of four pixels.
    const auto blend4 = [&](__m128i c, __m128i keep, __m128i add) {
        const __m128i lo = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(c, zero4), keep), add), 8);
        const __m128i hi = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(c, zero4), keep), add), 8);
        return _mm_or_si128(_mm_packus_epi16(lo, hi), opaque);
    };
    const auto weights = [&](const std::array<int, 4>& colour, int f, __m128i& keep, __m128i& add) {
        keep = _mm_set1_epi16(static_cast<int16_t>(255 - f));
        const __m128i words = _mm_set_epi16(0, static_cast<int16_t>(colour[1] & 0xFF), static_cast<int16_t>(colour[2] & 0xFF),
                                            static_cast<int16_t>(colour[3] & 0xFF), 0, static_cast<int16_t>(colour[1] & 0xFF),
                                            static_cast<int16_t>(colour[2] & 0xFF), static_cast<int16_t>(colour[3] & 0xFF));
        add = _mm_mullo_epi16(words, _mm_set1_epi16(static_cast<int16_t>(f + 1)));
    };
    __m128i fog_keep = zero4, fog_add = zero4, fade_keep = zero4, fade_add = zero4;
    if constexpr (Fogged) weights(o.fog_color, o.fog_factor, fog_keep, fog_add);
    if constexpr (Faded) weights(o.fade_color, o.fade_factor, fade_keep, fade_add);
    const __m128i take4 = _mm_set1_epi16(static_cast<int16_t>(take)), keep4 = _mm_set1_epi16(static_cast<int16_t>(keep));
    const auto weigh4 = [&](__m128i c, __m128i d) {
        const __m128i lo = _mm_srli_epi16(
            _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(c, zero4), take4), _mm_mullo_epi16(_mm_unpacklo_epi8(d, zero4), keep4)), 8);
        const __m128i hi = _mm_srli_epi16(
            _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(c, zero4), take4), _mm_mullo_epi16(_mm_unpackhi_epi8(d, zero4), keep4)), 8);
        return _mm_or_si128(_mm_packus_epi16(lo, hi), opaque);
    };
#endif
    int columns_x0 = 0, columns_x1 = 0;
    uint32_t columns_u = 0, columns_du = 0;
    for (uint32_t r = 0; r < count; ++r) {
        const PolyExtent& e = rows[r];
        const int x0 = e.startx, x1 = e.stopx;
        if (x0 >= x1 || x1 - x0 > kWidth) continue;  // spans are clipped to the screen
        const int32_t y = first_y + static_cast<int32_t>(r);
        const int row = std::clamp(sat_int(e.param[1].start - flip_y), 0, 31);
        const float u0 = static_cast<float>(e.param[0].start - flip_x);
        const float du = static_cast<float>(e.param[0].dpdx);
        const uint32_t u_bits = std::bit_cast<uint32_t>(u0), du_bits = std::bit_cast<uint32_t>(du);
        if (x0 != columns_x0 || x1 != columns_x1 || u_bits != columns_u || du_bits != columns_du) {
            columns_x0 = x0;
            columns_x1 = x1;
            columns_u = u_bits;
            columns_du = du_bits;
            float u = u0;
            for (int i = 0; i < x1 - x0; ++i, u += du) columns[i] = static_cast<uint8_t>(std::clamp(fast_int(u), 0, 31));
        }
        const uint8_t* src = source + row * pitch;
        uint32_t* dest = picture + y * kWidth;
        uint8_t* pri = priority + y * kWidth;
        int x = x0;
#ifdef NS22_SSE2
        // Four pixels at a time, the channels as 16-bit lanes; transparent pixels keep
        // the picture and priority bytes they had.
        for (; lanes_fit && x + 4 <= x1; x += 4) {
            const uint8_t* col = columns + (x - x0);
            const uint32_t b0 = src[col[0]], b1 = src[col[1]], b2 = src[col[2]], b3 = src[col[3]];
            if ((b0 & b1 & b2 & b3) == 0xFF) continue;  // all four transparent
            const uint32_t four = b0 | b1 << 8 | b2 << 16 | b3 << 24;
            const auto pen = [&](uint32_t b) { return _mm_cvtsi32_si128(static_cast<int>(pens[b])); };
            __m128i c = _mm_unpacklo_epi64(_mm_unpacklo_epi32(pen(b0), pen(b1)), _mm_unpacklo_epi32(pen(b2), pen(b3)));
            if constexpr (Fogged) c = blend4(c, fog_keep, fog_add);
            if constexpr (Faded) c = blend4(c, fade_keep, fade_add);
            uint32_t* const d = dest + x;
            const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
            const __m128i lanes = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(four)), zero4), zero4);
            if constexpr (Translucent != 0) {
                const __m128i w = weigh4(c, old);
                if constexpr (Translucent == 2) {
                    c = w;
                } else {
                    const __m128i m = _mm_cmpeq_epi32(lanes, alpha4);
                    c = _mm_or_si128(_mm_and_si128(m, w), _mm_andnot_si128(m, c));
                }
            }
            uint32_t bytes;
            std::memcpy(&bytes, pri + x, 4);
            // Four drawn pixels (no byte of 0xFF, the usual case inside a sprite) need no
            // mask of what stays.
            if (((b0 + 1) | (b1 + 1) | (b2 + 1) | (b3 + 1)) <= 0xFF) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d), c);
                bytes = (bytes & 0xFEFEFEFEu) | over4;
                std::memcpy(pri + x, &bytes, 4);
                continue;
            }
            const __m128i clear = _mm_cmpeq_epi32(lanes, ff4);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_or_si128(_mm_andnot_si128(clear, c), _mm_and_si128(clear, old)));
            const uint32_t keep_bytes = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_cmpeq_epi8(_mm_cvtsi32_si128(static_cast<int>(four)), _mm_set1_epi8(-1))));
            bytes = (bytes & (keep_bytes | 0xFEFEFEFEu)) | (over4 & ~keep_bytes);
            std::memcpy(pri + x, &bytes, 4);
        }
#endif
        for (; x < x1; ++x) {
            const int pixel = src[columns[x - x0]];
            if (pixel == 0xFF) continue;
            uint32_t c = pens[pixel];
            if constexpr (Fogged) c = fog(c);
            if constexpr (Faded) c = fade(c);
            if constexpr (Translucent == 2)
                c = weigh(c, take, dest[x], keep);
            else if constexpr (Translucent == 1)
                if (pixel == alpha_pen) c = weigh(c, take, dest[x], keep);
            dest[x] = c;
            pri[x] = static_cast<uint8_t>((pri[x] & 0xFE) | over);
        }
    }
}

using SpriteBody = void (*)(int, int32_t, const PolyExtent*, uint32_t, const sys22_object_data&);
// Indexed by fog, fade and translucency.
template <bool F, bool D>
constexpr std::array<SpriteBody, 3> translucency_variants{&sprite_rows<F, D, 0>, &sprite_rows<F, D, 1>, &sprite_rows<F, D, 2>};
constexpr std::array<std::array<SpriteBody, 3>, 4> kSpriteSpans{translucency_variants<false, false>, translucency_variants<false, true>,
                                                                translucency_variants<true, false>, translucency_variants<true, true>};

void sprite_unit(int alpha_pen, int32_t first_y, const PolyExtent* e, uint32_t count, const sys22_object_data& o) {
    if (!o.sprite_source) return;
    const size_t translucency = o.alpha == 0xFF ? 0 : (o.alpha_all ? 2 : 1);
    kSpriteSpans[(o.fog_factor ? 2 : 0) + (o.fade_factor ? 1 : 0)][translucency](alpha_pen, first_y, e, count, o);
}

}  // namespace

void sys22_renderer::renderscanline_sprite(void* self, int32_t y, const PolyExtent& e, const sys22_object_data& o, int) {
    sprite_unit(static_cast<sys22_renderer*>(self)->alpha_pen, y, &e, 1, o);
}

void sys22_renderer::renderunit_sprite(void* self, int32_t first_y, const PolyExtent* e, uint32_t count, const sys22_object_data& o,
                                       int) {
    sprite_unit(static_cast<sys22_renderer*>(self)->alpha_pen, first_y, e, count, o);
}

}  // namespace vantile::namco22
