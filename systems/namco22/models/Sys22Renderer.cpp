// The System 22 span functions, texture tables and scene store.
#include "systems/namco22/models/Sys22Renderer.hpp"

#include "emukit/Coverage.hpp"
#include "emukit/SpareBuffers.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <limits>
#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define NS22_SSE2 1
#endif
// Where the spans built for AVX2 (and BMI2) can be chosen at run time.
#if defined(NS22_SSE2) && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#include <immintrin.h>
#define NS22_HOST_ROWS 1
#define NS22_AVX2 1
#endif

namespace vantile::namco22 {

namespace {
// Where each of a tile's 256 texels is read from under each of the 16 flip and swap
// attributes: the same for every board, built once.
const std::array<std::array<uint8_t, 256>, 16> kTexelAddress = [] {
    std::array<std::array<uint8_t, 256>, 16> t{};
    for (int a = 0; a < 16; ++a)
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                int fx = (a & 4) ? 15 - x : x, fy = (a & 2) ? 15 - y : y;
                if (a & 8) std::swap(fx, fy);
                t[static_cast<size_t>(a)][static_cast<size_t>(y * 16 + x)] = static_cast<uint8_t>(fy * 16 + fx);
            }
    return t;
}();

// v as n entries in its own or spare storage of that size (emukit/SpareBuffers.hpp),
// contents left for the caller to write whole.
template <class T>
void sized(std::vector<T>& v, size_t n) {
    if (v.capacity() != n) v = SpareBuffers<T>::shared().take(n);
    v.resize(n);
}
}  // namespace

// The tables go to the next board built: fresh ones this large fault in page by page.
Namco22Textures::~Namco22Textures() {
    SpareBuffers<uint16_t>::shared().give(std::move(tile_map));
    SpareBuffers<uint8_t>::shared().give(std::move(tile_attr));
}

void Namco22Textures::build(std::span<const uint8_t> textilemap, std::span<const uint8_t> textile,
                          std::span<const uint8_t> sprite, bool rewrite) {
    constexpr size_t kEntries = 0x100000;
    // Every entry is written: the map's words where the region has them, zero past its end.
    sized(tile_map, kEntries);
    sized(tile_attr, kEntries);
    const size_t words = std::min(kEntries, textilemap.size() / 2);
    for (size_t i = 0; i < words; ++i)
        tile_map[i] = static_cast<uint16_t>(textilemap[2 * i] | textilemap[2 * i + 1] << 8);
    std::fill(tile_map.begin() + static_cast<ptrdiff_t>(words), tile_map.end(), uint16_t{0});
    for (size_t i = 0; i < kEntries / 2; ++i) {
        const size_t at = 0x200000 + i;
        const uint8_t b = at < textilemap.size() ? textilemap[at] : 0;
        tile_attr[2 * i] = b >> 4;
        tile_attr[2 * i + 1] = b & 15;
    }
    tiles = textile;
    sprites = sprite;
    address = kTexelAddress;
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
    sys22_scenenode* node = leaf_parent(key);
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
    TexelFetch(const Namco22Textures& t, int texture_bank)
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

// The span's switches are fixed for the whole polygon, so the coverage hooks of the fuzz
// build would mostly trace each pixel going the same way: kept out of them.
VANTILE_NO_COVERAGE void sys22_rows(const Namco22Textures& tex, int32_t first_y, const PolyExtent* unit_rows, uint32_t count,
                                    const sys22_object_data& o) {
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
[[gnu::noinline]] void ss22_span(const Namco22Textures& tex, int alpha_pen, ss22_span_scratch&, uint32_t, int32_t first_y, const PolyExtent* unit_rows, uint32_t count,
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
// The pen of each texel value, (texel >> shift) & mask, by the shift over 2 and the mask
// (3, 15 or 255).
constexpr std::array<std::array<std::array<uint8_t, 256>, 3>, 4> kTexelPens = [] {
    std::array<std::array<std::array<uint8_t, 256>, 3>, 4> t{};
    constexpr unsigned kMasks[3] = {3, 15, 255};
    for (size_t shift = 0; shift < 4; ++shift)
        for (size_t m = 0; m < 3; ++m)
            for (size_t texel = 0; texel < 256; ++texel) t[shift][m][texel] = static_cast<uint8_t>((texel >> (2 * shift)) & kMasks[m]);
    return t;
}();
inline const uint8_t* texel_pens(const PenChoice& pc) {
    return kTexelPens[static_cast<size_t>(pc.shift / 2) & 3][pc.mask == 3 ? 0 : pc.mask == 15 ? 1 : 2].data();
}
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

namespace sse2 {
#include "systems/namco22/models/Ss22RowLoop.inl"
}  // namespace sse2

#if defined(NS22_HOST_ROWS)
// The same loop for hosts with AVX2 and BMI2: three-operand forms and `pext` take about a
// tenth of its instructions away. No FMA: the products and sums stay as the plain loop's.
#define NS22_ROWS_BMI2 1
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,bmi,bmi2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,bmi,bmi2")
// One region for the register allocator: the pixel loop keeps its values in registers.
#pragma GCC optimize("ira-region=one")
#endif
namespace avx2 {
#include "systems/namco22/models/Ss22RowLoop.inl"
}  // namespace avx2
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#undef NS22_ROWS_BMI2
#endif

template <bool Textured, bool Shaded, int Fog, bool BytePens>
void ss22_rows(const Namco22Textures& tex, int alpha_pen, ss22_span_scratch& cache, uint32_t run, int32_t first_y, const PolyExtent* rows, uint32_t count,
               const sys22_object_data& o) {
#if defined(NS22_HOST_ROWS)
    if (cache.host_rows) {
        avx2::ss22_row_loop<Textured, Shaded, Fog, BytePens, false>(tex, alpha_pen, cache, run, first_y, rows, count, o, nullptr, 0);
        return;
    }
#endif
    sse2::ss22_row_loop<Textured, Shaded, Fog, BytePens, false>(tex, alpha_pen, cache, run, first_y, rows, count, o, nullptr, 0);
}
#else
// Elsewhere the plain span draws every row.
template <bool Textured, bool Shaded, int Fog, bool BytePens>
void ss22_rows(const Namco22Textures& tex, int alpha_pen, ss22_span_scratch& cache, uint32_t run, int32_t first_y, const PolyExtent* rows, uint32_t count,
               const sys22_object_data& o) {
    ss22_span<Textured, Shaded, Fog, false, BytePens>(tex, alpha_pen, cache, run, first_y, rows, count, o);
}
#endif

using SpanBody = void (*)(const Namco22Textures&, int, ss22_span_scratch&, uint32_t, int32_t, const PolyExtent*, uint32_t, const sys22_object_data&);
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
using WalkBody = void (*)(const Namco22Textures&, int, ss22_span_scratch&, uint32_t, const PolyWalkPiece*, uint32_t, const sys22_object_data&);
template <SpanBody Body>
void walk_extents(const Namco22Textures& tex, int alpha_pen, ss22_span_scratch& cache, uint32_t run, const PolyWalkPiece* pieces, uint32_t n,
                  const sys22_object_data& o) {
    PolyExtent rows[PolyManager::kRowsPerUnit];
    for (const PolyWalkPiece* pc = pieces; pc != pieces + n; ++pc) {
        for (uint32_t r = 0; r < pc->count; ++r) walked_extent(*pc->triangle, pc->first_y + static_cast<int32_t>(r), rows[r]);
        Body(tex, alpha_pen, cache, run, pc->first_y, rows, pc->count, o);
    }
}
template <bool T, bool S, int F, bool B>
void walk_rows(const Namco22Textures& tex, int alpha_pen, ss22_span_scratch& cache, uint32_t run, const PolyWalkPiece* pieces, uint32_t n,
               const sys22_object_data& o) {
#if defined(NS22_HOST_ROWS)
    if (cache.host_rows) {
        avx2::ss22_row_loop<T, S, F, B, true>(tex, alpha_pen, cache, run, 0, nullptr, 0, o, pieces, n);
        return;
    }
#endif
    sse2::ss22_row_loop<T, S, F, B, true>(tex, alpha_pen, cache, run, 0, nullptr, 0, o, pieces, n);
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

bool sys22_renderer::host_rows_available() {
#if defined(NS22_HOST_ROWS)
    static const bool available = [] {
        __builtin_cpu_init();
        if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("bmi2")) return false;
        // AMD processors before family 0x19 (and Hygon's) run `pext` as a long microcode
        // sequence: there the SSE2 loop is faster.
        unsigned a = 0, b = 0, c = 0, d = 0;
        if (!__get_cpuid(0, &a, &b, &c, &d)) return false;
        const bool amd = b == 0x68747541u, hygon = b == 0x6f677948u;  // "Auth", "Hygo"
        if (hygon) return false;
        if (!amd) return true;
        if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
        unsigned family = (a >> 8) & 0xF;
        if (family == 0xF) family += (a >> 20) & 0xFF;
        return family >= 0x19;
    }();
    return available;
#else
    return false;
#endif
}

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

// One sprite pixel by the plain rule; pixel 0xFF draws nothing.
template <bool Fogged, bool Faded, int Translucent>
inline void sprite_pixel(int pixel, const uint32_t* pens, const FixedBlend& fog, const FixedBlend& fade, uint32_t take, uint32_t keep,
                         int alpha_pen, uint32_t& dest, uint8_t& pri, uint8_t over) {
    if (pixel == 0xFF) return;
    uint32_t c = pens[pixel];
    if constexpr (Fogged) c = fog(c);
    if constexpr (Faded) c = fade(c);
    if constexpr (Translucent == 2)
        c = weigh(c, take, dest, keep);
    else if constexpr (Translucent == 1)
        if (pixel == alpha_pen) c = weigh(c, take, dest, keep);
    dest = c;
    pri = static_cast<uint8_t>((pri & 0xFE) | over);
}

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
        // Held inside the 32 x 32 sprite, so no row or column reads past its bytes.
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
        for (; x < x1; ++x)
            sprite_pixel<Fogged, Faded, Translucent>(src[columns[x - x0]], pens, fog, fade, take, keep, alpha_pen, dest[x], pri[x], over);
    }
}

#ifdef NS22_AVX2
// The sprite rows eight pixels a step (AVX2), the same pixels as above.

// c x keep + add, >> 8, on the channels of eight pixels.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i sprite_blend8(__m256i c, __m256i keep, __m256i add) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lo = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(c, zero), keep), add), 8);
    const __m256i hi = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(c, zero), keep), add), 8);
    return _mm256_or_si256(_mm256_packus_epi16(lo, hi), _mm256_set1_epi32(static_cast<int>(0xFF000000u)));
}

// (c x take + d x keep) >> 8, take + keep = 256.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i sprite_weigh8(__m256i c, __m256i d, __m256i take, __m256i keep) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lo = _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(c, zero), take), _mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), keep)), 8);
    const __m256i hi = _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(c, zero), take), _mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), keep)), 8);
    return _mm256_or_si256(_mm256_packus_epi16(lo, hi), _mm256_set1_epi32(static_cast<int>(0xFF000000u)));
}

// The keep and add lanes of a blend towards a fixed colour: blue, green, red, 0 per pixel.
[[gnu::target("avx2")]] inline void sprite_weights8(const std::array<int, 4>& colour, int f, __m256i& keep, __m256i& add) {
    keep = _mm256_set1_epi16(static_cast<int16_t>(255 - f));
    const __m128i words = _mm_set_epi16(0, static_cast<int16_t>(colour[1] & 0xFF), static_cast<int16_t>(colour[2] & 0xFF),
                                        static_cast<int16_t>(colour[3] & 0xFF), 0, static_cast<int16_t>(colour[1] & 0xFF),
                                        static_cast<int16_t>(colour[2] & 0xFF), static_cast<int16_t>(colour[3] & 0xFF));
    add = _mm256_broadcastsi128_si256(_mm_mullo_epi16(words, _mm_set1_epi16(static_cast<int16_t>(f + 1))));
}

// Bytes of 0xFF then of 0: from offset 8 - n, the first n pixels of a group marked
// transparent (the row's last group, which starts before pixels already drawn).
alignas(16) constexpr uint8_t kSpriteDone[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0};

// What a sprite's groups of eight pixels share.
struct SpriteLanes8 {
    __m256i fog_keep, fog_add, fade_keep, fade_add, take, keep, alpha;
    __m128i ff, fe, over;
};

// Eight pixels of texels t8 (0xFF transparent), read again one by one at t.
template <bool Fogged, bool Faded, int Translucent>
[[gnu::target("avx2"), gnu::always_inline]] inline void sprite_group8(__m128i t8, const uint8_t* t, const uint32_t* pens, uint32_t* dest,
                                                                     uint8_t* pri, const SpriteLanes8& k) {
    const __m128i clear = _mm_cmpeq_epi8(t8, k.ff);
    const int clear_bits = _mm_movemask_epi8(clear);
    if (clear_bits == 0xFF) return;  // all eight transparent
    // Each pen inserted as it is loaded, which keeps few indices live at once.
    const auto pen = [&](int j) { return static_cast<int>(pens[t[j]]); };
    const __m128i low = _mm_insert_epi32(_mm_insert_epi32(_mm_insert_epi32(_mm_cvtsi32_si128(pen(0)), pen(1), 1), pen(2), 2), pen(3), 3);
    const __m128i high = _mm_insert_epi32(_mm_insert_epi32(_mm_insert_epi32(_mm_cvtsi32_si128(pen(4)), pen(5), 1), pen(6), 2), pen(7), 3);
    __m256i c = _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
    if constexpr (Fogged) c = sprite_blend8(c, k.fog_keep, k.fog_add);
    if constexpr (Faded) c = sprite_blend8(c, k.fade_keep, k.fade_add);
    __m256i* const d = reinterpret_cast<__m256i*>(dest);
    if constexpr (Translucent != 0) {
        const __m256i old = _mm256_loadu_si256(d);
        const __m256i w = sprite_weigh8(c, old, k.take, k.keep);
        if constexpr (Translucent == 2)
            c = w;
        else
            c = _mm256_blendv_epi8(c, w, _mm256_cmpeq_epi32(_mm256_cvtepu8_epi32(t8), k.alpha));
        if (clear_bits != 0) c = _mm256_blendv_epi8(c, old, _mm256_cvtepi8_epi32(clear));
    } else if (clear_bits != 0) {
        c = _mm256_blendv_epi8(c, _mm256_loadu_si256(d), _mm256_cvtepi8_epi32(clear));
    }
    _mm256_storeu_si256(d, c);
    // Transparent pixels keep their priority bytes.
    __m128i* const p = reinterpret_cast<__m128i*>(pri);
    const __m128i bytes = _mm_loadl_epi64(p);
    _mm_storel_epi64(p, _mm_blendv_epi8(_mm_or_si128(_mm_and_si128(bytes, k.fe), k.over), bytes, clear));
}

// A row's texels are picked from its 32-byte source row by byte shuffles, 32 columns at
// a time; each eight pixels then take their pens by plain loads (gathers are slower on
// Zen 3). Rows of fewer than eight pixels and factors past one byte take sprite_rows.
template <bool Fogged, bool Faded, int Translucent>
[[gnu::target("avx2")]] void sprite_rows_avx2(int alpha_pen, int32_t first_y, const PolyExtent* rows, uint32_t count,
                                              const sys22_object_data& o) {
    constexpr int kWidth = sys22_renderer::kWidth;
    const uint32_t* pens = o.pens;
    const uint8_t* source = o.sprite_source;
    const int pitch = o.sprite_pitch, flip_x = o.flip_x, flip_y = o.flip_y;
    uint32_t* picture = o.dest;
    uint8_t* priority = o.priority_map;
    SpriteLanes8 k;
    k.fog_keep = k.fog_add = k.fade_keep = k.fade_add = _mm256_setzero_si256();
    if constexpr (Fogged) sprite_weights8(o.fog_color, o.fog_factor, k.fog_keep, k.fog_add);
    if constexpr (Faded) sprite_weights8(o.fade_color, o.fade_factor, k.fade_keep, k.fade_add);
    k.take = _mm256_set1_epi16(static_cast<int16_t>(o.alpha));
    k.keep = _mm256_set1_epi16(static_cast<int16_t>(256 - o.alpha));
    k.alpha = _mm256_set1_epi32(alpha_pen);
    k.ff = _mm_set1_epi8(-1);
    k.fe = _mm_set1_epi8(static_cast<char>(0xFE));
    k.over = _mm_set1_epi8(static_cast<char>(o.over_text & 0xFF));
    const __m256i fifteen = _mm256_set1_epi8(15);
    // Past each table's row the vector steps read up to 31 more entries.
    alignas(32) uint8_t columns[kWidth + 32];
    alignas(32) uint8_t texels[kWidth + 32];
    alignas(32) float steps[kWidth + 32];
    const double row_flip = flip_y;
    // The columns are those of the last row whose ends and u values were these (no row
    // has ends 0, 0).
    uint32_t columns_ends = 0;
    uint64_t columns_u = 0, columns_du = 0;
    for (uint32_t r = 0; r < count; ++r) {
        const PolyExtent& e = rows[r];
        const int x0 = e.startx, x1 = e.stopx;
        if (x0 >= x1 || x1 - x0 > kWidth) continue;  // spans are clipped to the screen
        const int32_t y = first_y + static_cast<int32_t>(r);
        // sat_int held to 0..31: the conversion gives INT_MIN only for NaN and values out
        // of range.
        const double v = e.param[1].start - row_flip;
        int32_t row = _mm_cvttsd_si32(_mm_set_sd(v));
        if (row == std::numeric_limits<int32_t>::min()) [[unlikely]]
            row = sat_int(v);
        row = std::clamp(row, 0, 31);
        const int n = x1 - x0;
        uint32_t ends;
        std::memcpy(&ends, &e.startx, 4);
        const uint64_t u_bits = std::bit_cast<uint64_t>(e.param[0].start), du_bits = std::bit_cast<uint64_t>(e.param[0].dpdx);
        if (ends != columns_ends || u_bits != columns_u || du_bits != columns_du) {
            columns_ends = ends;
            columns_u = u_bits;
            columns_du = du_bits;
            // u stepped one pixel at a time as the plain rows step it, then held to 0..31
            // and truncated 32 at a time: clamping before the conversion gives what
            // clamping fast_int's result does (NaN and below 0 give 0, past 31 give 31).
            float u = static_cast<float>(e.param[0].start - flip_x);
            const float du = static_cast<float>(e.param[0].dpdx);
            for (int i = 0; i < n; ++i, u += du) steps[i] = u;
            for (int k = 0; k < 32; k += 8) _mm256_storeu_ps(steps + n + k, _mm256_setzero_ps());
            const __m256 lowest = _mm256_setzero_ps(), highest = _mm256_set1_ps(31.0f);
            const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
            for (int i = 0; i < n; i += 32) {
                __m256i q[4];
                for (int k = 0; k < 4; ++k)
                    q[k] = _mm256_cvttps_epi32(_mm256_min_ps(_mm256_max_ps(_mm256_load_ps(steps + i + 8 * k), lowest), highest));
                const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(q[0], q[1]), _mm256_packs_epi32(q[2], q[3]));
                _mm256_store_si256(reinterpret_cast<__m256i*>(columns + i), _mm256_permutevar8x32_epi32(bytes, order));
            }
        }
        const uint8_t* src = source + row * pitch;
        uint32_t* dest = picture + y * kWidth + x0;
        uint8_t* pri = priority + y * kWidth + x0;
        if (n < 8) {
            // Too short for a group: one pixel at a time.
            const FixedBlend fog = Fogged ? FixedBlend(o.fog_color, o.fog_factor) : FixedBlend();
            const FixedBlend fade = Faded ? FixedBlend(o.fade_color, o.fade_factor) : FixedBlend();
            const uint32_t take = static_cast<uint32_t>(o.alpha), keep = static_cast<uint32_t>(256 - o.alpha);
            const uint8_t over_byte = static_cast<uint8_t>(o.over_text & 0xFF);
            for (int i = 0; i < n; ++i)
                sprite_pixel<Fogged, Faded, Translucent>(src[columns[i]], pens, fog, fade, take, keep, alpha_pen, dest[i], pri[i], over_byte);
            continue;
        }
        // The row's texels: the low and the high half of the source row in both lanes,
        // each column's byte from the half its bit 4 names.
        const __m256i line = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
        const __m256i low = _mm256_permute2x128_si256(line, line, 0x00), high = _mm256_permute2x128_si256(line, line, 0x11);
        for (int i = 0; i < n; i += 32) {
            const __m256i index = _mm256_load_si256(reinterpret_cast<const __m256i*>(columns + i));
            const __m256i picked = _mm256_blendv_epi8(_mm256_shuffle_epi8(low, index), _mm256_shuffle_epi8(high, index),
                                                      _mm256_cmpgt_epi8(index, fifteen));
            _mm256_store_si256(reinterpret_cast<__m256i*>(texels + i), picked);
        }
        // Groups of eight; the last one ends at the row's end, its pixels drawn already
        // marked transparent.
        int i = 0;
        for (; i + 8 <= n; i += 8)
            sprite_group8<Fogged, Faded, Translucent>(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(texels + i)), texels + i, pens,
                                                      dest + i, pri + i, k);
        if (i < n) {
            const int done = i + 8 - n;
            const __m128i t8 = _mm_or_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(texels + n - 8)),
                                            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kSpriteDone + 8 - done)));
            sprite_group8<Fogged, Faded, Translucent>(t8, texels + n - 8, pens, dest + n - 8, pri + n - 8, k);
        }
    }
}

#endif

using SpriteBody = void (*)(int, int32_t, const PolyExtent*, uint32_t, const sys22_object_data&);
#ifdef NS22_AVX2
template <bool F, bool D>
constexpr std::array<SpriteBody, 3> translucency_variants_avx2{&sprite_rows_avx2<F, D, 0>, &sprite_rows_avx2<F, D, 1>, &sprite_rows_avx2<F, D, 2>};
#endif
// Indexed by fog, fade and translucency.
template <bool F, bool D>
constexpr std::array<SpriteBody, 3> translucency_variants{&sprite_rows<F, D, 0>, &sprite_rows<F, D, 1>, &sprite_rows<F, D, 2>};
constexpr std::array<std::array<SpriteBody, 3>, 4> kSpriteSpans{translucency_variants<false, false>, translucency_variants<false, true>,
                                                                translucency_variants<true, false>, translucency_variants<true, true>};

#ifdef NS22_AVX2
constexpr std::array<std::array<SpriteBody, 3>, 4> kSpriteSpansAvx2{translucency_variants_avx2<false, false>, translucency_variants_avx2<false, true>,
                                                                    translucency_variants_avx2<true, false>, translucency_variants_avx2<true, true>};
#endif

void sprite_unit(bool avx2, int alpha_pen, int32_t first_y, const PolyExtent* e, uint32_t count, const sys22_object_data& o) {
    if (!o.sprite_source) return;
    const size_t translucency = o.alpha == 0xFF ? 0 : (o.alpha_all ? 2 : 1);
    const size_t blends = (o.fog_factor ? 2 : 0) + (o.fade_factor ? 1 : 0);
#ifdef NS22_AVX2
    // Factors of one byte keep every lane sum within 16 bits (the board gives no other).
    const bool lanes_fit = static_cast<unsigned>(o.alpha) <= 255 && static_cast<unsigned>(o.fog_factor) <= 255 &&
                           static_cast<unsigned>(o.fade_factor) <= 255;
    if (avx2 && lanes_fit) {
        kSpriteSpansAvx2[blends][translucency](alpha_pen, first_y, e, count, o);
        return;
    }
#endif
    (void)avx2;
    kSpriteSpans[blends][translucency](alpha_pen, first_y, e, count, o);
}

}  // namespace

void sys22_renderer::renderscanline_sprite(void* self, int32_t y, const PolyExtent& e, const sys22_object_data& o, int) {
    const auto* r = static_cast<sys22_renderer*>(self);
    sprite_unit(r->avx2(), r->alpha_pen, y, &e, 1, o);
}

void sys22_renderer::renderunit_sprite(void* self, int32_t first_y, const PolyExtent* e, uint32_t count, const sys22_object_data& o,
                                       int) {
    const auto* r = static_cast<sys22_renderer*>(self);
    sprite_unit(r->avx2(), r->alpha_pen, first_y, e, count, o);
}

}  // namespace vantile::namco22
