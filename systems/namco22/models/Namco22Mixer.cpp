// System 22 picture composition: mixer registers, pens, depth-cue tables, spot RAM, the
// text layer, Super System 22 sprites, both screen updates and the frame capture.
#include "systems/namco22/models/Namco22Driver.hpp"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define NS22_MIX_SSE2 1
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define NS22_MIX_AVX2 1
#endif

namespace vantile::namco22 {

namespace {

// The first index from `i` on (or `n`) whose byte is `v`. Text covers little of the
// screen, so the mixes look at sixteen priority bytes at a time, then eight.
size_t next_equal(const uint8_t* p, size_t i, size_t n, uint8_t v) {
    using bytes16 = uint8_t __attribute__((vector_size(16)));
    using words2 = uint64_t __attribute__((vector_size(16)));
    for (; i + 16 <= n; i += 16) {
        bytes16 b;
        std::memcpy(&b, p + i, 16);
        const words2 equal = reinterpret_cast<words2>(b == v);
        if (equal[0] | equal[1]) break;
    }
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
    const uint64_t pattern = kOnes * v;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        const uint64_t x = w ^ pattern;
        if ((x - kOnes) & ~x & kHighs) break;  // some byte of x is zero
    }
    while (i < n && p[i] != v) ++i;
    return i;
}

uint32_t argb(int r, int g, int b) {
    return 0xFF000000u | static_cast<uint32_t>(r & 0xFF) << 16 | static_cast<uint32_t>(g & 0xFF) << 8 | static_cast<uint32_t>(b & 0xFF);
}
std::array<int, 4> colour4(const std::array<int, 3>& c) { return {0, c[0], c[1], c[2]}; }
int ch(uint32_t c, int k) { return static_cast<int>((c >> (16 - 8 * k)) & 0xFF); }
uint32_t merge16(uint16_t old, uint16_t data, uint16_t mask) { return static_cast<uint16_t>((old & ~mask) | (data & mask)); }

#ifdef NS22_MIX_SSE2
// Sixteen columns of the text layer at once: `shown` holds the pixels in column order,
// the first in the top four bits. Columns from `run` on and pixels of 15 leave the
// bitmap and priority bytes as they were; the others take base + pixel (15 bits) and
// the priority byte's `keep` bits with `category`.
void text_pixels16(uint64_t shown, int run, uint16_t base, uint8_t keep, uint8_t category, uint16_t* bitmap, uint8_t* priority) {
    const __m128i v = _mm_cvtsi64_si128(static_cast<long long>(__builtin_bswap64(shown)));
    const __m128i low4 = _mm_set1_epi8(0x0F);
    const __m128i pixels = _mm_unpacklo_epi8(_mm_and_si128(_mm_srli_epi16(v, 4), low4), _mm_and_si128(v, low4));
    const __m128i columns = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i drawn = _mm_andnot_si128(_mm_cmpeq_epi8(pixels, low4), _mm_cmplt_epi8(columns, _mm_set1_epi8(static_cast<char>(run))));
    auto* p = reinterpret_cast<__m128i*>(priority);
    const __m128i old_p = _mm_loadu_si128(p);
    const __m128i new_p = _mm_or_si128(_mm_and_si128(old_p, _mm_set1_epi8(static_cast<char>(keep))), _mm_set1_epi8(static_cast<char>(category)));
    _mm_storeu_si128(p, _mm_or_si128(_mm_and_si128(drawn, new_p), _mm_andnot_si128(drawn, old_p)));
    const __m128i zero = _mm_setzero_si128(), base8 = _mm_set1_epi16(static_cast<short>(base)), low15 = _mm_set1_epi16(0x7FFF);
    auto* b = reinterpret_cast<__m128i*>(bitmap);
    const __m128i values[2] = {_mm_unpacklo_epi8(pixels, zero), _mm_unpackhi_epi8(pixels, zero)};
    const __m128i masks[2] = {_mm_unpacklo_epi8(drawn, drawn), _mm_unpackhi_epi8(drawn, drawn)};
    for (int h = 0; h < 2; ++h) {
        const __m128i old_b = _mm_loadu_si128(b + h);
        const __m128i value = _mm_and_si128(_mm_add_epi16(values[h], base8), low15);
        _mm_storeu_si128(b + h, _mm_or_si128(_mm_and_si128(masks[h], value), _mm_andnot_si128(masks[h], old_b)));
    }
}
#endif

// The picture filled with the background and the priority map cleared in one pass, 16
// pixels a step (a plain fill and a byte clear run as two passes over the same rows).
void clear_layers_plain(uint32_t* px, uint8_t* prio, size_t n, uint32_t bg) {
    size_t i = 0;
#ifdef NS22_MIX_SSE2
    const __m128i fill = _mm_set1_epi32(static_cast<int>(bg)), zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        auto* p = reinterpret_cast<__m128i*>(px + i);
        _mm_storeu_si128(p, fill);
        _mm_storeu_si128(p + 1, fill);
        _mm_storeu_si128(p + 2, fill);
        _mm_storeu_si128(p + 3, fill);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(prio + i), zero);
    }
#endif
    for (; i < n; ++i) {
        px[i] = bg;
        prio[i] = 0;
    }
}

#ifdef NS22_MIX_AVX2
// The same, 32 pixels a step.
[[gnu::target("avx2")]] void clear_layers_avx2(uint32_t* px, uint8_t* prio, size_t n, uint32_t bg) {
    const __m256i fill = _mm256_set1_epi32(static_cast<int>(bg)), zero = _mm256_setzero_si256();
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        auto* p = reinterpret_cast<__m256i*>(px + i);
        _mm256_storeu_si256(p, fill);
        _mm256_storeu_si256(p + 1, fill);
        _mm256_storeu_si256(p + 2, fill);
        _mm256_storeu_si256(p + 3, fill);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(prio + i), zero);
    }
    for (; i < n; ++i) {
        px[i] = bg;
        prio[i] = 0;
    }
}
#endif

}  // namespace

namespace {

// Pixels from `p` to `end` one at a time.
inline void gamma_pixels(uint32_t* p, uint32_t* end, const uint32_t* rg, const uint32_t* blue) {
    for (; p != end; ++p) *p = rg[(*p >> 8) & 0xFFFF] | blue[*p & 0xFF];
}

#ifdef NS22_MIX_SSE2
// The four pixels v at p by lookup: the red-green word of a pixel is the low word of its
// lane shifted right 8, blue the low byte of the lane.
inline void gamma_four(uint32_t* p, __m128i v, const uint32_t* rg, const uint32_t* blue) {
    const __m128i s = _mm_srli_epi32(v, 8), b = _mm_and_si128(v, _mm_set1_epi32(0xFF));
    p[0] = rg[_mm_extract_epi16(s, 0)] | blue[_mm_extract_epi16(b, 0)];
    p[1] = rg[_mm_extract_epi16(s, 2)] | blue[_mm_extract_epi16(b, 2)];
    p[2] = rg[_mm_extract_epi16(s, 4)] | blue[_mm_extract_epi16(b, 4)];
    p[3] = rg[_mm_extract_epi16(s, 6)] | blue[_mm_extract_epi16(b, 6)];
}
#endif

// Red and green of a pixel index one table of 65,536 words together, blue (whose words
// carry the top byte) another. (Reading both by AVX2 gathers took a quarter of the
// instructions but ran slower on Zen 3.)
void apply_gamma_plain(uint32_t* px, size_t n, const uint32_t* rg, const uint32_t* blue) {
    // Four pixels a step: the loop's own work is a good part of so short a body.
    const size_t n4 = n & ~size_t{3};
#ifdef NS22_MIX_SSE2
    // Four pixels a vector. Four equal pixels (flat areas, the background) take one
    // lookup, or the result of the last such four when they match it; the fours after
    // such a four that match it too (a flat run averages about 5 fours here) are taken
    // eight pixels a step (and a last four).
    uint32_t flat_in = 0;
    __m128i flat_out = _mm_set1_epi32(static_cast<int>(rg[0] | blue[0]));
    uint32_t* p = px;
    uint32_t* const end4 = px + n4;
    while (p != end4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i first = _mm_shuffle_epi32(v, 0);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(v, first)) == 0xFFFF) {
            if (const uint32_t c = static_cast<uint32_t>(_mm_cvtsi128_si32(v)); c != flat_in) {
                flat_in = c;
                flat_out = _mm_set1_epi32(static_cast<int>(rg[(c >> 8) & 0xFFFF] | blue[c & 0xFF]));
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p), flat_out);
            p += 4;
            for (; end4 - p >= 8; p += 8) {
                const __m128i a = _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), first);
                const __m128i b = _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4)), first);
                if (_mm_movemask_epi8(_mm_and_si128(a, b)) != 0xFFFF) {
                    if (_mm_movemask_epi8(a) == 0xFFFF) {
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), flat_out);
                        p += 4;
                    }
                    break;
                }
                _mm_storeu_si128(reinterpret_cast<__m128i*>(p), flat_out);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 4), flat_out);
            }
            continue;
        }
        gamma_four(p, v, rg, blue);
        p += 4;
    }
#else
    for (size_t i = 0; i < n4; i += 4) {
        const uint32_t p0 = px[i], p1 = px[i + 1], p2 = px[i + 2], p3 = px[i + 3];
        px[i] = rg[(p0 >> 8) & 0xFFFF] | blue[p0 & 0xFF];
        px[i + 1] = rg[(p1 >> 8) & 0xFFFF] | blue[p1 & 0xFF];
        px[i + 2] = rg[(p2 >> 8) & 0xFFFF] | blue[p2 & 0xFF];
        px[i + 3] = rg[(p3 >> 8) & 0xFFFF] | blue[p3 & 0xFF];
    }
#endif
    gamma_pixels(px + n4, px + n, rg, blue);
}

#ifdef NS22_MIX_AVX2
// The same in AVX2: fours as in the plain pass, a flat run's fours after the first
// sixteen pixels a step (and a last eight).
[[gnu::target("avx2")]] void apply_gamma_avx2(uint32_t* px, size_t n, const uint32_t* rg, const uint32_t* blue) {
    uint32_t flat_in = 0;
    __m256i flat_out = _mm256_set1_epi32(static_cast<int>(rg[0] | blue[0]));
    uint32_t* p = px;
    uint32_t* const end4 = px + (n & ~size_t{3});
    while (p != end4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i first = _mm_shuffle_epi32(v, 0);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(v, first)) == 0xFFFF) {
            if (const uint32_t c = static_cast<uint32_t>(_mm_cvtsi128_si32(v)); c != flat_in) {
                flat_in = c;
                flat_out = _mm256_set1_epi32(static_cast<int>(rg[(c >> 8) & 0xFFFF] | blue[c & 0xFF]));
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(flat_out));
            p += 4;
            const __m256i f = _mm256_broadcastd_epi32(first);
            for (; end4 - p >= 16; p += 16) {
                auto* q = reinterpret_cast<__m256i*>(p);
                const __m256i a = _mm256_cmpeq_epi32(_mm256_loadu_si256(q), f);
                const __m256i b = _mm256_cmpeq_epi32(_mm256_loadu_si256(q + 1), f);
                if (_mm256_movemask_epi8(_mm256_and_si256(a, b)) != -1) {
                    if (_mm256_movemask_epi8(a) == -1) {
                        _mm256_storeu_si256(q, flat_out);
                        p += 8;
                    }
                    break;
                }
                _mm256_storeu_si256(q, flat_out);
                _mm256_storeu_si256(q + 1, flat_out);
            }
            continue;
        }
        gamma_four(p, v, rg, blue);
        p += 4;
    }
    gamma_pixels(p, px + n, rg, blue);
}
#endif

}  // namespace

void apply_gamma(uint32_t* px, size_t n, const uint32_t* rg, const uint32_t* blue, bool avx2) {
#ifdef NS22_MIX_AVX2
    if (avx2 && host_has_avx2()) {
        apply_gamma_avx2(px, n, rg, blue);
        return;
    }
#endif
    (void)avx2;
    apply_gamma_plain(px, n, rg, blue);
}

void clear_layers(uint32_t* px, uint8_t* prio, size_t n, uint32_t bg, bool avx2) {
#ifdef NS22_MIX_AVX2
    if (avx2 && host_has_avx2()) {
        clear_layers_avx2(px, prio, n, bg);
        return;
    }
#endif
    (void)avx2;
    clear_layers_plain(px, prio, n, bg);
}

// --- Registers -----------------------------------------------------------------------

void Namco22Driver::fill_scroll() {
    if (screen_frame != scroll_frame) {
        scroll_frame = screen_frame;
        scroll_filled = 0;
    }
    const int end = std::clamp(screen_line, 0, 480);
    for (int l = scroll_filled; l < end; ++l) scroll_lines[static_cast<size_t>(l)] = static_cast<uint16_t>((tilemap_attr[0] + 0xA4) & 0x3FF);
    scroll_filled = std::max(scroll_filled, end);
}

uint16_t Namco22Driver::sys22_tilemapattr_r(int reg) const {
    reg &= 7;
    if (reg == 5) return 0x8000;
    if (reg == 7) return 0;
    return tilemap_attr[static_cast<size_t>(reg)];
}

void Namco22Driver::sys22_tilemapattr_w(int reg, uint16_t data, uint16_t mask) {
    reg &= 7;
    if (reg == 0) fill_scroll();
    tilemap_attr[static_cast<size_t>(reg)] = static_cast<uint16_t>(merge16(tilemap_attr[static_cast<size_t>(reg)], data, mask));
}

uint32_t Namco22Driver::sys22s_vics_control_r(uint32_t offset) const {
    offset &= 31;
    if (offset == 0) return 0;
    const uint32_t v = vics_control[offset];
    return (offset == 16 || offset == 20 || offset == 24 || offset == 28) ? v & 0x7FFFFFFFu : v;
}

void Namco22Driver::sys22s_vics_control_w(uint32_t offset, uint32_t data, uint32_t mask) {
    uint32_t& w = vics_control[offset & 31];
    w = (w & ~mask) | (data & mask);
}

uint16_t Namco22Driver::spotram_r(int reg) {
    if ((reg & 3) != 2) return 0;
    const uint16_t v = spot_ram[(spot_address & 0xFFE) / 2];
    spot_address = static_cast<uint16_t>(spot_address + 2);
    return v;
}

void Namco22Driver::spotram_w(int reg, uint16_t data, uint16_t mask) {
    switch (reg & 3) {
        case 0: spot_address = static_cast<uint16_t>(merge16(spot_address, data, mask)); break;
        case 1: {
            uint16_t& e = spot_ram[(spot_address & 0xFFE) / 2];
            e = static_cast<uint16_t>(merge16(e, data, mask));
            spot_address = static_cast<uint16_t>(spot_address + 2);
            break;
        }
        case 3: spot_control = static_cast<uint16_t>(merge16(spot_control, data, mask)); break;
        default: break;
    }
}

uint16_t Namco22Driver::sys22s_czattr_r(int word) const { return cz_attr[static_cast<size_t>(word & 7)]; }

void Namco22Driver::sys22s_czattr_w(int word, uint16_t data, uint16_t mask) {
    word &= 7;
    const uint16_t old = cz_attr[static_cast<size_t>(word)];
    cz_attr[static_cast<size_t>(word)] = static_cast<uint16_t>(merge16(old, data, mask));
    if (word == 4)
        for (int b = 0; b < 4; ++b)
            if ((old ^ cz_attr[4]) & (2 << (4 * b))) cz_dirty[static_cast<size_t>(b)] = true;
}

uint32_t Namco22Driver::sys22s_czram_r(uint32_t offset) const {
    const auto& bank = cz_banks[cz_attr[5] & 3];
    const size_t e = (2 * offset) & 0xFF;
    return static_cast<uint32_t>(bank[e]) << 16 | bank[e + 1];
}

void Namco22Driver::sys22s_czram_w(uint32_t offset, uint32_t data, uint32_t mask) {
    const size_t e = (2 * offset) & 0xFF;
    for (int b = 0; b < 4; ++b) {
        if (cz_attr[4] & (1 << (4 * b))) continue;  // write-protected
        auto& bank = cz_banks[static_cast<size_t>(b)];
        const uint16_t hi = static_cast<uint16_t>(merge16(bank[e], static_cast<uint16_t>(data >> 16), static_cast<uint16_t>(mask >> 16)));
        const uint16_t lo = static_cast<uint16_t>(merge16(bank[e + 1], static_cast<uint16_t>(data), static_cast<uint16_t>(mask)));
        if (hi != bank[e] || lo != bank[e + 1]) cz_dirty[static_cast<size_t>(b)] = true;
        bank[e] = hi;
        bank[e + 1] = lo;
    }
}

// --- Per-frame tables ----------------------------------------------------------------

void Namco22Driver::update_mixer() {
    if (renderer) renderer->wait("update_mixer");
    Mixer& m = mix;
    if (!is_super) {
        m.flags = static_cast<uint16_t>(mixer(0) << 8 | mixer(1));
        m.bg_palbase = (mixer(4) & 0x7F) * 256;
        m.text_palbase = (mixer(7) & 0x7F) * 256;
        for (size_t s = 0; s < 3; ++s)
            for (size_t c = 0; c < 3; ++c) m.shadow[s][c] = mixer(8 + 3 * s + c);
        for (size_t c = 0; c < 3; ++c) m.gain[c] = mixer(0x11 + 2 * c) << 8 | mixer(0x12 + 2 * c);
        for (size_t t = 0; t < 4; ++t) {
            m.fog_mask[t] = mixer(0x84 + t);
            m.fog_color[t] = {mixer(0x100 + t), mixer(0x180 + t), mixer(0x200 + t)};
        }
    } else {
        m.poly_color = {mixer(0), mixer(1), mixer(2)};
        m.poly_color_enable = !(mixer(0) == 0xFF && mixer(1) == 0xFF && mixer(2) == 0xFF);
        m.super_fog = {mixer(5), mixer(6), mixer(7)};
        m.bg_color = {mixer(8), mixer(9), mixer(10)};
        m.spot_factor = mixer(0x0E) << 8 | mixer(0x0D);
        m.translucent_palette = mixer(0x0F);
        m.alpha_pen = mixer(0x10);
        m.poly_alpha = mixer(0x11);
        m.text_alpha_lo = mixer(0x12);
        m.text_alpha_hi = mixer(0x13);
        m.text_alpha_nibble = mixer(0x14);
        m.text_alpha = mixer(0x15);
        m.fade_color = {mixer(0x16), mixer(0x17), mixer(0x18)};
        m.fade_factor = mixer(0x19);
        m.super_flags = mixer(0x1A);
        m.text_palbase = (mixer(0x1B) & 0x7F) * 256;
        m.layers = mixer(0x1F);
    }
    if (renderer) {
        renderer->alpha_pen = is_super ? m.alpha_pen : 0;
        renderer->use_avx2(use_avx2);
        renderer->use_host_rows(use_avx2);
    }
}

void Namco22Driver::update_pens() {
    // Mostly the palette is the one the pens were made from: one comparison of its words
    // costs less than making them again.
    if (!palette_ram.empty() && pens_palette.size() == palette_ram.size() &&
        std::memcmp(pens_palette.data(), palette_ram.data(), palette_ram.size() * sizeof(uint32_t)) == 0)
        return;
    pens_palette.resize(palette_ram.size());
    std::memcpy(pens_palette.data(), palette_ram.data(), palette_ram.size() * sizeof(uint32_t));
    // Four pens per word of each plane, the first in the top byte. (Through locals: each
    // access through the driver is a type check under the sanitizers.)
    const uint32_t* palette = palette_ram.data();
    uint32_t* pen = pens.data();
#ifdef NS22_MIX_SSE2
    // Four words of each plane a step: their bytes interleaved into blue-green-red-0xFF
    // pens, each word's four turned round so its top byte comes first.
    const __m128i ones = _mm_set1_epi8(-1);
    for (size_t w = 0; w < 8192; w += 4) {
        const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(palette + w));
        const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(palette + 0x2000 + w));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(palette + 0x4000 + w));
        const __m128i bg_lo = _mm_unpacklo_epi8(b, g), bg_hi = _mm_unpackhi_epi8(b, g);
        const __m128i ra_lo = _mm_unpacklo_epi8(r, ones), ra_hi = _mm_unpackhi_epi8(r, ones);
        auto* out = reinterpret_cast<__m128i*>(pen + 4 * w);
        _mm_storeu_si128(out, _mm_shuffle_epi32(_mm_unpacklo_epi16(bg_lo, ra_lo), 0x1B));
        _mm_storeu_si128(out + 1, _mm_shuffle_epi32(_mm_unpackhi_epi16(bg_lo, ra_lo), 0x1B));
        _mm_storeu_si128(out + 2, _mm_shuffle_epi32(_mm_unpacklo_epi16(bg_hi, ra_hi), 0x1B));
        _mm_storeu_si128(out + 3, _mm_shuffle_epi32(_mm_unpackhi_epi16(bg_hi, ra_hi), 0x1B));
    }
#else
    for (size_t w = 0; w < 8192; ++w) {
        const uint32_t r = palette[w], g = palette[0x2000 + w], b = palette[0x4000 + w];
        for (size_t k = 0; k < 4; ++k) {
            const int shift = 24 - 8 * static_cast<int>(k);
            pen[4 * w + k] = 0xFF000000u | ((r >> shift) & 0xFF) << 16 | ((g >> shift) & 0xFF) << 8 | ((b >> shift) & 0xFF);
        }
    }
#endif
}

void Namco22Driver::update_depth_cue_tables() {
    for (size_t b = 0; b < 4; ++b) {
        if (!cz_dirty[b]) continue;
        auto& table = cz_tables[b];
        const int r = (cz_attr[4] & (2 << (4 * b))) ? 0xFF : 0;
        int first_v = 0, first_j = 0, last_v = 0, last_j = 0;
        for (int i = 0; i < 256; ++i) {
            const int j = i ^ r;
            const int v = std::min<int>(cz_banks[b][static_cast<size_t>(j)], 0x2000);
            if (i == 0) {
                first_v = last_v = v;
                first_j = last_j = j;
            } else if (v > last_v) {
                std::fill(table.begin() + last_v, table.begin() + v, static_cast<uint8_t>(j));
                last_v = v;
                last_j = j;
            }
        }
        std::fill(table.begin(), table.begin() + first_v, static_cast<uint8_t>(first_j));
        std::fill(table.begin() + std::min(last_v, 0x2000), table.end(), static_cast<uint8_t>(last_j));
        cz_dirty[b] = false;
    }
}

// --- Frame trigger -------------------------------------------------------------------

bool Namco22Driver::frame_housekeeping() {
    if (screen_frame > scene_ready_frame && list_end_seen) scene_ready = 0;
    list_end_seen = 0;
    return simulation_due();
}

bool Namco22Driver::simulation_due() const {
    return scene_ready && slave_enabled && (!is_super || (mixer(0x1F) & 1));
}

// --- Text layer ----------------------------------------------------------------------

void Namco22Driver::draw_text_layer() {
    draw_text_layer_only();
    if (is_super) sys22s_mix_text_layer(4);
    else sys22_mix_text_layer();
}

void Namco22Driver::draw_text_layer_only() {
    fill_scroll();
    clear_text_spans();
    std::array<uint16_t, 1024> scroll;
    scroll.fill(scroll_lines[0]);
    const uint16_t* lines = scroll_lines.data();
    const size_t attr1 = tilemap_attr[1];
    for (size_t k = 0; k < 480; ++k) scroll[(attr1 + 4 + k) & 0x3FF] = lines[k];
    const int vscroll = static_cast<int>(attr1 & 0x3FF);
    const int category = is_super ? 4 : 2, mask = is_super ? 4 : 3;
    // Characters whose 128 bytes are all 0xFF draw nothing: whole tiles of them are
    // stepped over. Worked out for the characters the map shows, when first met (-1
    // until then): a frame shows few of the 1,024.
    // (Through a local: each access through the driver is a type check under the
    // sanitizers.)
    std::array<int8_t, 1024> blank_char;
    blank_char.fill(-1);
    const uint32_t* text = text_ram.data();
    uint16_t* bitmap = text_bitmap.data();
    uint8_t* priority = priority_map.data();
    const int palbase = mix.text_palbase;
    auto blank = [&](size_t c) {
        if (blank_char[c] < 0) {
            uint32_t all = 0xFFFFFFFFu;
            for (size_t w = 0; w < 32; ++w) all &= text[c * 32 + w];
            blank_char[c] = all == 0xFFFFFFFFu ? 1 : 0;
        }
        return blank_char[c] != 0;
    };
    // Map rows of blank characters only draw nothing at any scroll: their lines are
    // skipped. Worked out for the rows shown, when first met (-1 until then).
    std::array<int8_t, 64> blank_row;
    blank_row.fill(-1);
    auto row_blank = [&](size_t r) {
        if (blank_row[r] < 0) {
            bool all = true;
            for (size_t column = 0; column < 64 && all; ++column) {
                const size_t n = 0xF000 + r * 64 + column;
                all = blank((text[n / 2] >> ((n & 1) ? 0 : 16)) & 0x3FF);
            }
            blank_row[r] = all ? 1 : 0;
        }
        return blank_row[r] != 0;
    };
    for (int y = rows_first; y < rows_end; ++y) {
        const int R = y + vscroll;
        if (row_blank(static_cast<size_t>((R >> 4) & 63))) continue;
        TextSpan& span = text_spans[static_cast<size_t>(y)];
        int X = scroll[static_cast<size_t>(R & 0x3FF)];
        const size_t row_base = static_cast<size_t>((R >> 4) & 63) * 64;
        const size_t at0 = static_cast<size_t>(y * kWidth);
        // One character at a time: the columns up to the character's right edge (or the
        // picture's) share its entry and its row of sixteen 4-bit pixels.
        for (int x = 0; x < kWidth;) {
            const int run = std::min(16 - (X & 15), kWidth - x);
            const size_t n = 0xF000 + row_base + static_cast<size_t>((X >> 4) & 63);
            const auto entry = static_cast<uint16_t>(text[n / 2] >> ((n & 1) ? 0 : 16));
            if (!blank(entry & 0x3FF)) {
                span.from = std::min(span.from, static_cast<uint16_t>(x));
                span.to = static_cast<uint16_t>(x + run);
                const int fy = (entry & 0x800) ? 15 - (R & 15) : (R & 15);
                const size_t w = (static_cast<size_t>(entry & 0x3FF) * 128 + static_cast<size_t>(fy * 8)) / 4;
                const uint64_t row = static_cast<uint64_t>(text[w]) << 32 | text[w + 1];  // pixel 0 in the top bits
                const int flip = (entry & 0x400) ? 15 : 0;
                const size_t at = at0 + static_cast<size_t>(x);
#ifdef NS22_MIX_SSE2
                if (x + 16 <= kWidth) {
                    // The character's pixels in the order shown from column X & 15 on.
                    uint64_t shown = row;
                    if (flip) {
                        shown = __builtin_bswap64(shown);
                        shown = (shown >> 4 & 0x0F0F0F0F0F0F0F0Full) | (shown & 0x0F0F0F0F0F0F0F0Full) << 4;
                    }
                    shown <<= 4 * (X & 15);
                    text_pixels16(shown, run, static_cast<uint16_t>((entry >> 12) * 16 + palbase), static_cast<uint8_t>(mask),
                                  static_cast<uint8_t>(category), bitmap + at, priority + at);
                    x += run;
                    X += run;
                    continue;
                }
#endif
                for (int k = 0; k < run; ++k) {
                    const int fx = flip ^ ((X + k) & 15);
                    const int pixel = static_cast<int>(row >> (60 - 4 * fx)) & 15;
                    if (pixel == 15) continue;
                    bitmap[at + static_cast<size_t>(k)] = static_cast<uint16_t>(((entry >> 12) * 16 + pixel + palbase) & 0x7FFF);
                    priority[at + static_cast<size_t>(k)] = static_cast<uint8_t>((priority[at + static_cast<size_t>(k)] & mask) | category);
                }
            }
            x += run;
            X += run;
        }
    }
}

void Namco22Driver::sys22_mix_text_layer() {
    const size_t row0 = static_cast<size_t>(rows_first) * kWidth, rows = static_cast<size_t>(rows_end - rows_first) * kWidth;
    const bool shadows = (mix.flags & 0x100) != 0;
    // Through locals: each access through the driver is a type check under the sanitizers.
    const uint8_t* prio = priority_map.data();
    const uint16_t* text = text_bitmap.data();
    const uint32_t* pen = pens.data();
    uint32_t* out_pixels = picture.data();
    // Text pixels come in runs inside the rows' text spans: each run is taken whole
    // before looking for the next. The spans were cleared for the picture, so only the
    // rows drawn have any.
    for (size_t y = static_cast<size_t>(rows_first); y < static_cast<size_t>(rows_end); ++y) {
        const TextSpan span = text_spans[y];
        const size_t row = y * kWidth, end = row + span.to;
        for (size_t i = next_equal(prio, row + span.from, end, 2); i < end; i = next_equal(prio, i, end, 2)) {
            for (; i < end && prio[i] == 2; ++i) {
                const uint16_t t = text[i];
                const int low = t & 0xFF;
                if (shadows && low >= 0xFC && low <= 0xFE) {
                    const auto& m = mix.shadow[static_cast<size_t>(low - 0xFC)];
                    const uint32_t c = out_pixels[i];
                    out_pixels[i] = argb(std::min((ch(c, 0) * m[0]) >> 8, 255), std::min((ch(c, 1) * m[1]) >> 8, 255),
                                         std::min((ch(c, 2) * m[2]) >> 8, 255));
                } else {
                    out_pixels[i] = pen[t & 0x7FFF];
                }
            }
        }
    }
    const auto& g = mix.gain;
    const bool gains = !(g[0] == 0x100 && g[1] == 0x100 && g[2] == 0x100);
    const bool lift = g[0] > 0x100 || g[1] > 0x100 || g[2] > 0x100;
    // Gains and gamma per channel level, as three tables of output bits.
    const auto& gamma = regions[4];
    std::array<std::array<uint32_t, 256>, 3> out;
    for (size_t k = 0; k < 3; ++k)
        for (int v = 0; v < 256; ++v) {
            int c = v;
            if (gains) {
                if (lift && c == 0 && g[k] > 0x100) c = 1;
                c = std::clamp((c * g[k]) >> 8, 0, 255);
            }
            const size_t at = k * 256 + static_cast<size_t>(c);
            out[k][static_cast<size_t>(v)] = static_cast<uint32_t>(at < gamma.size() ? gamma[at] : c) << (16 - 8 * k);
        }
    // Red and green together through one table (kept while their levels stay), as on
    // Super System 22; blue with the top byte.
    if (gamma_red_green.empty() || !std::equal(out[0].begin(), out[0].end(), gamma_red_green_levels.begin()) ||
        !std::equal(out[1].begin(), out[1].end(), gamma_red_green_levels.begin() + 256)) {
        gamma_red_green.resize(0x10000);
        for (size_t rg = 0; rg < 0x10000; ++rg) gamma_red_green[rg] = out[0][rg >> 8] | out[1][rg & 0xFF];
        std::copy(out[0].begin(), out[0].end(), gamma_red_green_levels.begin());
        std::copy(out[1].begin(), out[1].end(), gamma_red_green_levels.begin() + 256);
    }
    std::array<uint32_t, 256> blue;
    for (size_t v = 0; v < 256; ++v) blue[v] = 0xFF000000u | out[2][v];
    apply_gamma(picture.data() + row0, rows, gamma_red_green.data(), blue.data(), use_avx2);
}

namespace {
// The Super System 22 text pixel as it comes out of the spot table, pen and fade.
struct SuperText {
    bool spot_dark = false;  // a spot value of 0x80 or more
    int spot = 0;
    uint32_t colour = 0;
    int pen_value = 0;
};
}  // namespace

void Namco22Driver::sys22s_mix_text_layer(int value) {
    const uint32_t cs = is_super ? static_cast<const Namco22SDriver*>(this)->chipselect : 0;
    const bool spot_on = (spot_control & 1) && (cs & 0xC000);
    const int spot_factor = mix.spot_factor > 0x100 ? (mix.spot_factor & 0xFF) : 0;
    const bool fade = (mix.super_flags & 2) && mix.fade_factor;
    const uint8_t wanted = static_cast<uint8_t>(value);
    // Through locals: each access through the driver is a type check under the sanitizers.
    const uint16_t* text = text_bitmap.data();
    const uint32_t* pen = pens.data();
    uint32_t* out_pixels = picture.data();
    auto one = [&](size_t i) {
        const uint16_t t = text[i];
        uint32_t c;
        int pen_value;
        if (spot_on) {
            const int s = spot_ram[(static_cast<size_t>((mix.text_palbase >> 8) & 3) + 4 * static_cast<size_t>(t & 0xFF)) & 2047] & 0xFF;
            if (s >= 0x80) {
                if (value == 6) {
                    const int f = 256 - (((s & 0x7F) * spot_factor) >> 7);
                    const uint32_t d = out_pixels[i];
                    out_pixels[i] = argb((ch(d, 0) * f) >> 8, (ch(d, 1) * f) >> 8, (ch(d, 2) * f) >> 8);
                }
                return;
            }
            c = pen[static_cast<size_t>(mix.text_palbase | s) & 0x7FFF];
            pen_value = s;
        } else {
            c = pen[t & 0x7FFF];
            pen_value = t;
        }
        if (fade) c = blend_argb(c, colour4(mix.fade_color), mix.fade_factor);
        const int a = mix.text_alpha;
        if (a && ((pen_value & 0x0F) == (mix.text_alpha_nibble & 0x0F) ||
                  ((pen_value & 0xFF) >= mix.text_alpha_lo && (pen_value & 0xFF) <= mix.text_alpha_hi))) {
            const uint32_t d = out_pixels[i];
            c = argb((ch(c, 0) * (255 - a) + ch(d, 0) * (a + 1)) >> 8, (ch(c, 1) * (255 - a) + ch(d, 1) * (a + 1)) >> 8,
                     (ch(c, 2) * (255 - a) + ch(d, 2) * (a + 1)) >> 8);
        }
        out_pixels[i] = c;
    };
    const uint8_t* prio = priority_map.data();
    // Without spot, fade or alpha a text pixel is its pen.
    const bool plain = !spot_on && !fade && !mix.text_alpha;
    // Text pixels come in runs inside the rows' text spans: each run is taken whole
    // before looking for the next. The spans were cleared for the picture, so only the
    // rows drawn have any.
    for (size_t y = static_cast<size_t>(rows_first); y < static_cast<size_t>(rows_end); ++y) {
        const TextSpan span = text_spans[y];
        const size_t row = y * kWidth, end = row + span.to;
        for (size_t i = next_equal(prio, row + span.from, end, wanted); i < end; i = next_equal(prio, i, end, wanted)) {
            if (plain)
                for (; i < end && prio[i] == wanted; ++i) out_pixels[i] = pen[text[i] & 0x7FFF];
            else
                for (; i < end && prio[i] == wanted; ++i) one(i);
        }
    }
}

// --- Sprites (Super System 22) -------------------------------------------------------

void Namco22Driver::draw_sprites() {
    const uint32_t w0 = sprite_ram[0], w1 = sprite_ram[1], w2 = sprite_ram[2], w3 = sprite_ram[3];
    const int base = static_cast<int>(w0 & 0xFFFF), last = static_cast<int>(w1 >> 16);
    const int xoffs = static_cast<int>((w1 & 0xFFFF) + (w2 & 0xFFFF) + 45);
    const int yoffs = static_cast<int>(w3 >> 16) + ((w0 & 0x40000) ? 42 : 21);
    const int doubling = (w0 & 0x40000) ? 0 : 1;
    const int count = gametype == 0 ? 0 : last - base + 1;
    if (count >= 1 && count <= 1023 && !(w0 & 0x10000))
        draw_sprite_group(false, 0x1000 + 4 * static_cast<uint32_t>(base), 0x8000 + 2 * static_cast<uint32_t>(base), count, xoffs, yoffs, doubling);

    const uint32_t c12 = vics_control[12];
    const int vdouble = (c12 & 0x4000000) ? 0 : 1;
    int count1 = static_cast<int>((vics_control[16] >> 4) & 0x1FF);
    if (gametype == 15) count1 = 1 + (byte_of(vics_data, vics_control[18] & 0x4000));
    if (!(c12 & 0x1000000) && count1)
        draw_sprite_group(true, (vics_control[18] & 0xFFFC) / 4, (vics_control[22] & 0xFFFC) / 4, count1, xoffs, yoffs, vdouble);
    bool disable;
    int count2;
    if (gametype == 0) {
        const size_t at = (vics_control[18] & 0xFFFC) / 4;
        const uint32_t first = at < vics_data.size() ? vics_data[at] : 0x10000;
        const uint32_t second = at + 1 < vics_data.size() ? vics_data[at + 1] : 0;
        disable = (first & 0x10000) != 0;
        count2 = static_cast<int>(second >> 16) + 1;
    } else {
        disable = (c12 & 0x1000000) != 0;
        count2 = static_cast<int>((vics_control[24] >> 4) & 0x1FF);
    }
    if (!disable && count2)
        draw_sprite_group(true, (vics_control[26] & 0xFFFC) / 4, (vics_control[30] & 0xFFFC) / 4, count2, xoffs, yoffs, vdouble);
}

void Namco22Driver::draw_sprite_group(bool vics, uint32_t list, uint32_t attrs, int count, int xoffs, int yoffs, int doubling) {
    const std::vector<uint32_t>& mem = vics ? vics_data : sprite_ram;
    for (int k = 0; k < count; ++k) {
        const size_t s = list + 4 * static_cast<size_t>(k), a = attrs + 2 * static_cast<size_t>(k);
        // Sprites whose words lie outside their memory are skipped.
        if (s + 4 > mem.size() || a + 2 > mem.size()) continue;
        const uint32_t s0 = mem[s], s1 = mem[s + 1], s2 = mem[s + 2], s3 = mem[s + 3], a0 = mem[a], a1 = mem[a + 1];
        if (!(s1 >> 16) || !(s1 & 0xFFFF)) continue;
        const int cols = ((s2 >> 4) & 7) ? static_cast<int>((s2 >> 4) & 7) : 8;
        const int rows = (s2 & 7) ? static_cast<int>(s2 & 7) : 8;
        const bool fx = (s2 & 0x80) != 0, fy = (s2 & 0x08) != 0;
        const int sx = static_cast<int>(s1 >> 16), sy = static_cast<int>(s1 & 0xFFFF);
        const int W = cols * sx - 1, H = rows * sy - 1;
        const size_t win = (s2 >> 24) & 7;
        const uint32_t A = sprite_ram[0x80 + 2 * win], B = sprite_ram[0x81 + 2 * win];
        sys22_scenenode* n = renderer->new_scenenode(a0 & 0xFFFFFF, sys22_scenenode_type::sprite);
        sys22_sprite& p = n->sprite;
        p.x_pos = (fx ? W : 0) - xoffs - ((s2 & 0x200) ? W : 0) + static_cast<int>(s0 >> 16);
        p.y_pos = ((fy ? H : 0) - yoffs - ((s2 & 0x100) ? H : 0) + static_cast<int>(s0 & 0xFFFF)) * (1 << doubling);
        p.clip_min_x = static_cast<int>(A >> 16) - xoffs;
        p.clip_max_x = static_cast<int16_t>(A & 0xFFFF) - xoffs;
        p.clip_min_y = static_cast<int>(B >> 16) - yoffs;
        p.clip_max_y = static_cast<int16_t>(B & 0xFFFF) - yoffs;
        p.size_x = fx ? -sx : sx;
        p.size_y = (fy ? -sy : sy) * (1 << doubling);
        p.flip_x = fx;
        p.flip_y = fy;
        p.columns = cols;
        p.rows = rows;
        p.translucency = static_cast<int>((s3 >> 8) & 0xFF);
        p.tile = static_cast<int>(s3 >> 16);
        p.color = static_cast<int>((a1 >> 16) & 0xFF);
        p.cz = static_cast<int>(a1 & 0xFF);
        p.above_text = p.cz == 0xFE;
        p.fade_enable = (a1 & 0x8000) != 0;
        p.link_type = static_cast<int>((s2 >> 16) & 0xFF);
    }
}

void Namco22Driver::render_sprite(const sys22_sprite& s) {
    PolyRect clip;
    clip.min_x = std::max(s.clip_min_x, 0);
    clip.max_x = std::min(s.clip_max_x, kWidth - 1);
    clip.min_y = std::max(s.clip_min_y, 0);
    clip.max_y = std::min(s.clip_max_y, kHeight - 1);
    // Scale 16.16 of a 32-pixel sprite; sizes are 16-bit (doubled 17-bit), so this fits.
    const int scale_x = static_cast<int>((static_cast<int64_t>(s.size_x) * 65536) >> 5);
    const int scale_y = static_cast<int>((static_cast<int64_t>(s.size_y) * 65536) >> 5);
    int n = 0;
    for (int row = 0; row < s.rows; ++row)
        for (int col = 0; col < s.columns; ++col, ++n) {
            int code = s.tile + n;
            if (s.link_type != 0xFF) code = s.tile + half_of(sprite_ram, 0x400 + static_cast<size_t>(n + 4 * s.link_type));
            poly3d_drawsprite(code, s.color, s.x_pos + col * s.size_x, s.y_pos + row * s.size_y, scale_x, scale_y, s.flip_x, s.flip_y, s.cz, s.above_text, s.fade_enable, 255 - s.translucency, clip);
        }
}

void Namco22Driver::poly3d_drawsprite(int code, int color, int x, int y, int scale_x, int scale_y, int flip_x, int flip_y,
                                      int cz, int above_text, bool fade_enable, int alpha, const PolyRect& clip) {
    const int64_t w = (static_cast<int64_t>(scale_x) * 32 + 0x8000) >> 16, h = (static_cast<int64_t>(scale_y) * 32 + 0x8000) >> 16;
    const size_t sprite_count = textures.sprites.size() / 1024;
    if (!w || !h || !sprite_count || !renderer) return;
    // A sprite wholly above or below the rows of a band draws nothing there: left before
    // its set-up, a row's margin either side (the capture takes every one).
    if (!capturing && renderer->rows_outside(y + std::min<int64_t>(h, 0) - 1, y + std::max<int64_t>(h, 0) + 1)) return;
    sys22_object_data& o = renderer->object_data_next();
    o.dest = picture.data();
    o.priority_map = priority_map.data();
    o.over_text = 2 | above_text;
    o.sprite_pitch = 32;
    o.flip_x = flip_x;
    o.flip_y = flip_y;
    o.pen_index = 256 * (color & 0x7F);
    o.pens = pens.data() + o.pen_index;
    o.sprite_offset = static_cast<uint32_t>((static_cast<size_t>(static_cast<unsigned>(code)) % sprite_count) * 1024);
    o.sprite_source = textures.sprites.data() + o.sprite_offset;
    if (fade_enable || (mix.super_flags & 2)) {
        o.fade_color = colour4(mix.fade_color);
        o.fade_factor = mix.fade_factor;
    }
    if (!(color & 0x80) && cz >= 1) {
        o.fog_factor = cz;
        o.fog_color = colour4(mix.super_fog);
    }
    o.alpha = alpha;
    o.alpha_all = (color & 0x7F) != mix.translucent_palette;
    PolyVertex v[4];
    const double xs[4] = {0, 1, 1, 0}, ys[4] = {0, 0, 1, 1};
    for (int k = 0; k < 4; ++k) {
        v[k].x = x + xs[k] * static_cast<double>(w);
        v[k].y = y + ys[k] * static_cast<double>(h);
        v[k].p[0] = 32 * xs[k];
        v[k].p[1] = 32 * ys[k];
    }
    if (capturing) {
        capture_sprite(o, v, clip);
        return;
    }
    if (clip.empty()) return;
    renderer->render_polygon4(clip, &sys22_renderer::renderunit_sprite, renderer.get(), v);
}

// --- Screen updates ------------------------------------------------------------------

int Namco22Driver::screen_update() { return is_super ? screen_update_sys22s() : screen_update_sys22(); }

Namco22Driver::RowsOnly::RowsOnly(Namco22Driver& driver, int first, int end, bool renderer_too) : d(driver) {
    d.rows_first = std::clamp(first, 0, kHeight);
    d.rows_end = std::clamp(end, d.rows_first, kHeight);
    if (renderer_too && d.renderer) d.renderer->limit_rows(d.rows_first, d.rows_end - 1);
}

// Whole again however the update ends (a fault throws).
Namco22Driver::RowsOnly::~RowsOnly() {
    if (d.renderer) d.renderer->all_rows();
    d.rows_first = 0;
    d.rows_end = kHeight;
}

int Namco22Driver::screen_update_rows(int first, int end) {
    const RowsOnly rows(*this, first, end, true);
    return screen_update();
}

int Namco22Driver::screen_update_sys22() {
    const size_t row0 = static_cast<size_t>(rows_first) * kWidth, rows = static_cast<size_t>(rows_end - rows_first) * kWidth;
    const bool due = frame_housekeeping();
    update_mixer();
    update_pens();
    clear_layers(picture.data() + row0, priority_map.data() + row0, rows, pens[static_cast<size_t>(mix.bg_palbase | 0xFF)], use_avx2);
    clear_text_spans();
    if (due) {
        simulate_slavedsp();
        if (renderer) renderer->wait("draw_polygons");
    }
    render_scene();
    draw_text_layer();
    return 0;
}

int Namco22Driver::screen_update_sys22s() {
    const size_t row0 = static_cast<size_t>(rows_first) * kWidth, rows = static_cast<size_t>(rows_end - rows_first) * kWidth;
    const bool due = frame_housekeeping();
    update_mixer();
    update_pens();
    update_depth_cue_tables();
    uint32_t bg = argb(mix.bg_color[0], mix.bg_color[1], mix.bg_color[2]);
    if ((mix.super_flags & 1) && mix.fade_factor) bg = blend_argb(bg, colour4(mix.fade_color), mix.fade_factor) | 0xFF000000u;
    clear_layers(picture.data() + row0, priority_map.data() + row0, rows, bg, use_avx2);
    clear_text_spans();
    const int L = mix.layers;
    if (L & 4) draw_text_layer();
    if (L & 2) draw_sprites();
    if ((L & 1) && due) {
        simulate_slavedsp();
        if (renderer) renderer->wait("draw_polygons");
    }
    render_scene();
    if (L & 4) sys22s_mix_text_layer(6);
    // The output tables' bytes 0x100-0x3FF, four to a mixer word (the first in its top byte).
    std::array<uint8_t, 768> levels;
    if (mixer_ram.size() >= 0x100) {
        for (size_t w = 0; w < 192; ++w) {
            const uint32_t x = mixer_ram[0x40 + w];
            for (size_t k = 0; k < 4; ++k) levels[4 * w + k] = static_cast<uint8_t>(x >> (24 - 8 * k));
        }
    } else {
        for (size_t v = 0; v < 768; ++v) levels[v] = mixer(0x100 + v);
    }
    std::array<uint8_t, 512> red_green;
    std::copy_n(levels.begin(), 512, red_green.begin());
    if (gamma_red_green.empty() || red_green != gamma_red_green_bytes) {
        gamma_red_green.resize(0x10000);
        for (size_t rg = 0; rg < 0x10000; ++rg)
            gamma_red_green[rg] = static_cast<uint32_t>(red_green[rg >> 8]) << 16 | static_cast<uint32_t>(red_green[256 + (rg & 0xFF)]) << 8;
        gamma_red_green_bytes = red_green;
    }
    std::array<uint32_t, 256> blue;
    for (size_t v = 0; v < 256; ++v) blue[v] = 0xFF000000u | levels[512 + v];
    apply_gamma(picture.data() + row0, rows, gamma_red_green.data(), blue.data(), use_avx2);
    return 0;
}

}  // namespace vantile::namco22
