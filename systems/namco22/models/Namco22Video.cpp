// System 22 video: direct polygons, the slave DSP's display list done in software, the
// depth-ordered scene and its projection, mixer, pens, text layer, Super System 22
// sprites, depth cue and spot, both screen updates and the frame capture for the GPU.
#include "systems/namco22/NS22Fatal.hpp"
#include "systems/namco22/models/Namco22Driver.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define NS22_VIDEO_SSE2 1
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define NS22_VIDEO_AVX2 1
#endif

namespace vantile::namco22 {

namespace {

int32_t sext(uint32_t v, int bits) { return static_cast<int32_t>(v << (32 - bits)) >> (32 - bits); }

float fraction(uint32_t w) { return static_cast<float>(static_cast<int16_t>(w & 0xFFFF)) / 32767.0f; }

float dspfloat(uint32_t w) {
    float v = static_cast<float>(static_cast<int16_t>(w & 0xFFFF));
    const int e = static_cast<int>((w >> 16) & 0x3F);
    for (int k = e; k < 46; ++k) v *= 0.5f;
    return v;
}

int32_t clamp_int(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// std::min(sat_int(v), 0x1FFFFF) for a float, the usual values (0 to 0x1FFFFF) with two
// compares.
int32_t depth_of(float v) {
    if (v < 2097152.0f && v > -2147483648.0f) [[likely]]
        return static_cast<int32_t>(v);
    if (!(v == v)) return 0;
    return v > 0 ? 0x1FFFFF : INT32_MIN;
}

// sat_int(std::min(v, 2097151.0) + 0.5) with one compare for the usual values.
int32_t fog_depth_of(double v) {
    if (v <= 2097151.0 && v > -2147483648.5) [[likely]]
        return static_cast<int32_t>(v + 0.5);
    if (!(v == v)) return 0;
    return v > 0 ? 2097151 : INT32_MIN;
}

std::array<int, 4> colour4(const std::array<int, 3>& c) { return {0, c[0], c[1], c[2]}; }

constexpr PolyRect kScreen{0, 639, 0, 479};

PolyRect intersect(int64_t x0, int64_t x1, int64_t y0, int64_t y1) {
    PolyRect r;
    r.min_x = clamp_int(std::max<int64_t>(x0, kScreen.min_x));
    r.max_x = clamp_int(std::min<int64_t>(x1, kScreen.max_x));
    r.min_y = clamp_int(std::max<int64_t>(y0, kScreen.min_y));
    r.max_y = clamp_int(std::min<int64_t>(y1, kScreen.max_y));
    return r;
}

// A vertex in front of the near plane as the screen takes it: x and y over z about the
// centre, 1/z, and u, v and the brightness (each at its texel's or level's middle) over z.
PolyVertex project_vertex(double dcx, double dcy, double x, double y, double z, double u, double v, double bri) {
    const double w = 1.0 / z;
    return PolyVertex{dcx + x * w, dcy - y * w, {w, (u + 0.5) * w, (v + 0.5) * w, (bri + 0.5) * w}};
}

// The four vertices of a quad projected into `out` when all lie in front of the near
// plane; false (nothing written) otherwise.
bool project_quad(const sys22_quad_vertex* s, double dcx, double dcy, PolyVertex* out) {
    if (!(s[0].z >= 0.00001 && s[1].z >= 0.00001 && s[2].z >= 0.00001 && s[3].z >= 0.00001)) return false;
#ifdef NS22_VIDEO_SSE2
    // x and y, u and v as pairs of doubles; the same operations as `project_vertex`.
    const __m128d centre = _mm_set_pd(dcy, dcx), half = _mm_set1_pd(0.5);
    for (size_t k = 0; k < 4; ++k) {
        const __m128d w = _mm_set1_pd(1.0 / static_cast<double>(s[k].z));
        const __m128d xy = _mm_cvtps_pd(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(&s[k].x))));
        const __m128d t = _mm_mul_pd(xy, w);
        _mm_storeu_pd(&out[k].x, _mm_move_sd(_mm_sub_pd(centre, t), _mm_add_pd(centre, t)));  // x + tx, y - ty
        const __m128d uv = _mm_mul_pd(_mm_add_pd(_mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&s[k].u))), half), w);
        const __m128d bri = _mm_mul_sd(_mm_add_sd(_mm_cvtsi32_sd(half, s[k].bri), half), w);
        _mm_storeu_pd(&out[k].p[0], _mm_unpacklo_pd(w, uv));
        _mm_storeu_pd(&out[k].p[2], _mm_shuffle_pd(uv, bri, 1));
    }
#else
    for (size_t k = 0; k < 4; ++k) out[k] = project_vertex(dcx, dcy, s[k].x, s[k].y, s[k].z, s[k].u, s[k].v, s[k].bri);
#endif
    return true;
}

#ifdef NS22_VIDEO_AVX2
// The same with each vertex in AVX registers of four doubles: x, y, z and u, v,
// brightness. The same operations in the same order (negating y * w is exact).
[[gnu::target("avx2")]] bool project_quad_avx2(const sys22_quad_vertex* s, double dcx, double dcy, PolyVertex* out) {
    const __m128 xyz = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    __m256d a[4];
    __m256d front = _mm256_castsi256_pd(_mm256_set1_epi32(-1));
    for (size_t k = 0; k < 4; ++k) {
        a[k] = _mm256_cvtps_pd(_mm_and_ps(_mm_loadu_ps(&s[k].x), xyz));
        front = _mm256_and_pd(front, _mm256_cmp_pd(a[k], _mm256_set1_pd(0.00001), _CMP_GE_OQ));
    }
    if (!(_mm256_movemask_pd(front) & 4)) return false;
    const __m256d one = _mm256_set1_pd(1.0), half = _mm256_set1_pd(0.5), centre = _mm256_set_pd(0, 0, dcy, dcx);
    const __m256d flip_y = _mm256_set_pd(0.0, 0.0, -0.0, 0.0);
    for (size_t k = 0; k < 4; ++k) {
        const __m256d w = _mm256_div_pd(one, _mm256_permute4x64_pd(a[k], 0xAA));
        const __m256d xy = _mm256_add_pd(centre, _mm256_mul_pd(a[k], _mm256_xor_pd(w, flip_y)));
        _mm_storeu_pd(&out[k].x, _mm256_castpd256_pd128(xy));
        const __m256d uvb = _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&s[k].u)));
        const __m256d p = _mm256_mul_pd(_mm256_add_pd(uvb, half), w);
        _mm256_storeu_pd(out[k].p, _mm256_blend_pd(_mm256_permute4x64_pd(p, 0x90), w, 1));
    }
    return true;
}

const bool kHostAVX2 = host_has_avx2();
#endif

}  // namespace

// --- Start-up ------------------------------------------------------------------------

void Namco22Driver::video_start() {
    init_tables();
    for (auto& row : camera_matrix) row.fill(0);
    for (int i = 0; i < 4; ++i) camera_matrix[static_cast<size_t>(i)][static_cast<size_t>(i)] = 1;
    std::fill(palette_ram.begin(), palette_ram.begin() + 8192, 0u);
    const bool rewrite = gametype == 2 || gametype == 6 || gametype == 7 || gametype == 10;
    textures.build(regions[1], regions[2], regions[3], rewrite);
    std::fill(text_bitmap.begin(), text_bitmap.end(), 0);
    renderer = std::make_unique<sys22_renderer>(textures);
    draw_direct_poly = [this](std::span<const uint16_t, kDirectWords> w) { add_direct_poly(w); };
}

void Namco22SDriver::init_tables() {
    Namco22Driver::init_tables();
    std::fill(spot_ram.begin(), spot_ram.end(), 0);
    for (auto& b : cz_banks) b.fill(0);
    for (auto& t : cz_tables) t.fill(0);
    cz_dirty.fill(true);
}

// --- Direct polygons -----------------------------------------------------------------

void Namco22Driver::add_direct_poly(std::span<const uint16_t, kDirectWords> w) {
    if (!renderer) return;
    if (is_super && !(mixer(0x1F) & 1)) return;
    if (pending_direct_count >= 0 && pending_direct_count < static_cast<int32_t>(kPendingDirectPolys))
        std::copy(w.begin(), w.end(), pending_direct.begin() + static_cast<ptrdiff_t>(pending_direct_count++) * kDirectWords);
    make_direct_node(w);
}

void Namco22Driver::make_direct_node(std::span<const uint16_t, kDirectWords> w) {
    const uint32_t key = static_cast<uint32_t>(w[1] & 0xFFF) << 12 | (w[0] & 0xFFF);
    sys22_scenenode* n = renderer->new_scenenode(key, sys22_scenenode_type::quad);
    sys22_quad& q = n->quad;
    if (is_super) {
        q.color_mode = (w[2] >> 4) & 15;
        q.texture_bank = w[2] & 15;
    } else {
        q.color_mode = w[4] >> 12;
        q.texture_bank = w[5] >> 12;
    }
    q.color = w[2] >> 8;
    q.fog_index = (w[3] >> 2) & 0x1FFF;
    q.fog_select = w[3] & 3;
    for (size_t k = 0; k < 4; ++k) {
        const uint16_t* a = &w[4 + 6 * k];
        sys22_quad_vertex& v = q.vertex[k];
        v.u = is_super ? a[0] >> 4 : a[0] & 0xFFF;
        v.v = is_super ? a[1] >> 4 : a[1] & 0xFFF;
        v.x = static_cast<float>(static_cast<int16_t>(a[2]));
        v.y = -static_cast<float>(static_cast<int16_t>(a[3]));
        v.bri = a[4] >> 8;
        if (a[5] == 0) {
            v.z = 65536.0f;
        } else {
            float z = static_cast<float>(a[5]);
            for (int e = a[4] & 0x3F; e < 46; ++e) z *= 0.5f;
            v.z = z;
        }
    }
    q.direct = 1;
    q.clip_top = q.clip_bottom = -240;
    q.clip_left = q.clip_right = -320;
}

// --- Slave DSP simulation ------------------------------------------------------------

void Namco22Driver::matrix3d_apply_reflection(Matrix& m) const {
    if (!(mirror_flags & 0x30)) return;
    const float sx = (mirror_flags & 0x10) ? -1.0f : 1.0f, sy = (mirror_flags & 0x20) ? -1.0f : 1.0f;
    for (auto& row : m) {
        row[0] *= sx;
        row[1] *= sy;
    }
}

void Namco22Driver::simulate_slavedsp() {
    if (!renderer) return;
    simulation_work = 0;
    auto word = [this](uint32_t k) { return dsp_ram[k]; };
    uint32_t i = is_super ? 0x304 : 0x2FF;
    while (i <= 0x7FFF) {
        const uint16_t code = static_cast<uint16_t>(word(i));
        if (gametype == 11 && code == 0xFFF8) {
            pdp_handle_commands(static_cast<uint16_t>(i));
            i += 88;
            continue;  // a packet past the end of DSP RAM ends the walk at the loop test
        }
        if (i + 1 > 0x7FFF) break;
        const uint32_t len = word(i + 1) & 0xFFFF;
        if ((i + 2) + len > 0x7FFE) break;
        const uint32_t data = i + 2;
        switch (len) {
            case 0x0A:
                for (uint32_t c = 0; c < 3; ++c)
                    for (uint32_t r = 0; r < 3; ++r) camera_matrix[r][c] = fraction(word(data + 1 + 3 * c + r));
                matrix3d_apply_reflection(camera_matrix);
                break;
            case 0x0D: slavesim_handle_200002(data, code); break;
            case 0x10:
                object_attributes = word(data + 1) & 0xFFFFFF;
                object_depth_shift = word(data + 2) & 0xFFFFFF;
                object_pen_mode = static_cast<int32_t>((word(data + 3) >> 21) & 7);
                break;
            case 0x15: slavesim_handle_bb0003(data); break;
            default: return;
        }
        const uint32_t link = word(i + 3 + len) & 0x7FFF;
        if (link != i + len + 4 || link == 0x7FFF) return;
        i = i + len + 4;
    }
}

void Namco22Driver::slavesim_handle_bb0003(uint32_t data) {
    auto d = [this, data](uint32_t k) { return dsp_ram[(data + k) & 0x7FFF]; };
    ambient_level = static_cast<int32_t>(d(1) >> 16);
    diffuse_level = static_cast<int32_t>(d(1) & 0xFFFF);
    light_vector = {fraction(d(2)), fraction(d(3)), fraction(d(4))};
    base_priority = static_cast<int32_t>(d(3) >> 16);
    view_x = sext((d(5) >> 16) & 0xFFF, 12);
    view_y = sext(d(5) & 0xFFF, 12);
    focal_length = dspfloat(d(6));
    clip_right = sat_int(focal_length * dspfloat(d(7)) - 0.5f);
    clip_left = sat_int(focal_length * dspfloat(d(8)) - 0.5f);
    clip_top = sat_int(focal_length * dspfloat(d(9)) - 0.5f);
    clip_bottom = sat_int(focal_length * dspfloat(d(10)) - 0.5f);
    mirror_flags = static_cast<uint8_t>((d(2) >> 16) & 0x30);
    cull_inverted = ((mirror_flags & 0x10) != 0) != ((mirror_flags & 0x20) != 0);
    if (mirror_flags & 0x10) std::swap(clip_left, clip_right);
    if (mirror_flags & 0x20) std::swap(clip_top, clip_bottom);
    for (uint32_t c = 0; c < 3; ++c)
        for (uint32_t r = 0; r < 3; ++r) camera_matrix[r][c] = fraction(d(12 + 3 * c + r));
    matrix3d_apply_reflection(camera_matrix);
    object_attributes = 0;
    object_pen_mode = 0;
    object_depth_shift = 0;
}

void Namco22Driver::slavesim_handle_200002(uint32_t data, uint32_t code) {
    if (code != 5 && code <= 0x44) return;
    auto d = [this, data](uint32_t k) { return dsp_ram[(data + k) & 0x7FFF]; };
    Matrix o{};
    for (uint32_t i = 0; i < 3; ++i) {
        o[i][0] = fraction(d(1 + i));
        o[i][1] = fraction(d(4 + i));
        o[i][2] = fraction(d(7 + i));
    }
    o[3] = {static_cast<float>(sext(d(10) & 0xFFFFFF, 24)), static_cast<float>(sext(d(11) & 0xFFFFFF, 24)),
            static_cast<float>(sext(d(12) & 0xFFFFFF, 24)), 1.0f};
    Matrix m{};
    for (size_t r = 0; r < 4; ++r)
        for (size_t c = 0; c < 4; ++c) {
            float s = 0;
            for (size_t k = 0; k < 4; ++k) s += o[r][k] * camera_matrix[k][c];
            m[r][c] = s;
        }
    blit_polyobject(code, m);
}

void Namco22Driver::blit_polyobject(uint32_t code, const Matrix& m) {
    uint32_t a = code == 5 ? point_ram_base() : point_read(code) & 0xFFFFFF;
    shade_count = shade_cursor = 0;
    while (simulation_work < kMaxSimulationWords) {
        ++simulation_work;
        uint32_t w = point_read(a++) & 0xFFFFFF;
        if (code == 5) {
            if (w == 0xFFFFFF) break;
        } else if (w & 0x800000) {
            break;
        }
        const uint32_t len = point_read(w) & 0xFFFFFF;
        if (len > 256) break;
        blit_quads(w + 1, len, m);
    }
    object_pen_mode &= ~2;
}

void Namco22Driver::read_point_words(uint32_t address, uint32_t* out, size_t count) const {
    const uint32_t a = address & 0xFFFFFF, base = point_ram_base();
    if (a + count <= point_rom.size()) {
        std::copy_n(point_rom.begin() + a, count, out);
    } else if (a >= point_rom.size() && (a & 0xFFFE0000u) == base && ((a + count - 1) & 0xFFFE0000u) == base &&
               a + count - base <= point_ram.size()) {
        for (size_t i = 0; i < count; ++i) out[i] = static_cast<uint32_t>(static_cast<int32_t>(point_ram[a - base + i] << 8) >> 8);
    } else {
        for (size_t i = 0; i < count; ++i) out[i] = point_read(address + static_cast<uint32_t>(i));
    }
}

void Namco22Driver::blit_quads(uint32_t address, uint32_t count, const Matrix& m) {
    const uint32_t end = address + count;
    const uint32_t base = point_ram_base();
    const size_t rom_words = point_rom.size(), ram_words = point_ram.size();
    constexpr uint32_t kWords = 25;
    auto in_ram_at = [&](uint32_t at, uint32_t words) {
        return at >= rom_words && (at & 0xFFFE0000u) == base && ((at + words - 1) & 0xFFFE0000u) == base && at + words - base <= ram_words;
    };
    // Every packet starts before `end`: all of them lie in point RAM when the block and
    // the longest packet after its last word do.
    const bool block_in_ram = in_ram_at(address & 0xFFFFFF, count + kWords);
    uint32_t a = address;
    while (a < end && simulation_work < kMaxSimulationWords) {
        // The longest packet's words at once (reading past a shorter one changes nothing):
        // in place where they all lie in point RAM (the quad's vertex words sign-extended
        // where they are read; the other words are read below bit 24 only), else copied.
        std::array<uint32_t, kWords> copy;
        const uint32_t* w;
        const uint32_t at = a & 0xFFFFFF;
        const bool in_ram = block_in_ram || in_ram_at(at, kWords);
        if (in_ram) {
            w = point_ram.data() + (at - base);
        } else {
            read_point_words(a, copy.data(), kWords);
            w = copy.data();
        }
        const uint32_t s = w[0] & 0xFFFFFF, f = w[1] & 0xFFFFFF;
        simulation_work += s + 1;
        switch (s) {
            case 0x0D: register_normals(a + 2, m); break;
            case 0x10:
                shade_count = shade_cursor = 0;
                register_normals(a + 5, m);
                break;
            case 0x18: blit_single_quad_words(w[3], &w[5], m, w[4], w[2], f, in_ram); break;
            case 0x17: blit_single_quad_words(w[3], &w[4], m, 0, w[2], f, in_ram); break;
            default: return;
        }
        const uint32_t next = a + s + 1;
        if ((f & 0x800000) && next != end) return;
        a = next;
    }
}

void Namco22Driver::register_normals(uint32_t address, const Matrix& m) {
    std::array<float, 3> l{};
    for (size_t j = 0; j < 3; ++j)
        for (size_t i = 0; i < 3; ++i) l[j] += light_vector[i] * camera_matrix[i][j];
    for (int k = 0; k < 4; ++k, address += 3) {
        const float n[3] = {fraction(point_read(address)), fraction(point_read(address + 1)), fraction(point_read(address + 2))};
        float dot = 0;
        for (size_t j = 0; j < 3; ++j) {
            float nj = 0;
            for (size_t i = 0; i < 3; ++i) nj += n[i] * m[i][j];
            dot += nj * l[j];
        }
        const float d = std::max(0.0f, dot);
        // The table holds 128 values; normals beyond those are ignored.
        if (shade_count < 0 || shade_count >= kMaxShades) continue;
        const float v = static_cast<float>(ambient_level) + d * static_cast<float>(diffuse_level);
        normal_shades[static_cast<size_t>(shade_count++)] = static_cast<uint8_t>(sat_int(v) & 0xFF);
    }
}

void Namco22Driver::blit_single_quad(uint32_t color, uint32_t address, const Matrix& m, uint32_t shift, uint32_t flags,
                                     uint32_t format) {
    std::array<uint32_t, 20> words;
    read_point_words(address, words.data(), words.size());
    blit_single_quad_words(color, words.data(), m, shift, flags, format);
}

void Namco22Driver::blit_single_quad_words(uint32_t color, const uint32_t* words, const Matrix& m, uint32_t shift, uint32_t flags,
                                           uint32_t format, bool ram_words) {
    // Each vertex times the matrix, the rows as vectors (lane 3 is not used); the sums in
    // the order x, y, z, translation of the plain product. The nearest and farthest z as
    // the vertices in turn would give them (a vertex replaces the one kept only when
    // nearer, or farther).
    std::array<std::array<float, 4>, 4> v;
    float zmin = 0, zmax = 0;
#ifdef NS22_VIDEO_SSE2
    const __m128 r0 = _mm_loadu_ps(m[0].data()), r1 = _mm_loadu_ps(m[1].data()), r2 = _mm_loadu_ps(m[2].data()),
                 r3 = _mm_loadu_ps(m[3].data());
    // The twelve coordinates converted four at a time, then each spread over a vector.
    __m128i ci[3] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(words + 8)), _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + 12)),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + 16))};
    if (ram_words)
        for (__m128i& w : ci) w = _mm_srai_epi32(_mm_slli_epi32(w, 8), 8);
    const __m128 c[3] = {_mm_cvtepi32_ps(ci[0]), _mm_cvtepi32_ps(ci[1]), _mm_cvtepi32_ps(ci[2])};
    auto spread = [&c](int i) {
        const __m128 w = c[i / 4];
        switch (i & 3) {
            case 0: return _mm_shuffle_ps(w, w, 0x00);
            case 1: return _mm_shuffle_ps(w, w, 0x55);
            case 2: return _mm_shuffle_ps(w, w, 0xAA);
            default: return _mm_shuffle_ps(w, w, 0xFF);
        }
    };
    __m128 t[4];
    for (int k = 0; k < 4; ++k) {
        const __m128 xy = _mm_add_ps(_mm_mul_ps(spread(3 * k), r0), _mm_mul_ps(spread(3 * k + 1), r1));
        t[k] = _mm_add_ps(_mm_add_ps(xy, _mm_mul_ps(spread(3 * k + 2), r2)), r3);
    }
    // min_ps(a, b) is a < b ? a : b, lane by lane: the vertices in turn.
    const __m128 nearest = _mm_min_ps(t[3], _mm_min_ps(t[2], _mm_min_ps(t[1], t[0])));
    const __m128 farthest = _mm_max_ps(t[3], _mm_max_ps(t[2], _mm_max_ps(t[1], t[0])));
    zmin = _mm_cvtss_f32(_mm_movehl_ps(nearest, nearest));
    zmax = _mm_cvtss_f32(_mm_movehl_ps(farthest, farthest));
    if (zmax < 0) return;
    if (flags & 0x20)
        for (size_t k = 0; k < 4; ++k) _mm_storeu_ps(v[k].data(), t[k]);
#else
    auto coordinate = [words, ram_words](size_t i) {
        return static_cast<float>(ram_words ? sext(words[i], 24) : static_cast<int32_t>(words[i]));
    };
    for (size_t k = 0; k < 4; ++k) {
        const size_t a = 8 + 3 * k;
        const float x = coordinate(a), y = coordinate(a + 1), z = coordinate(a + 2);
        for (size_t j = 0; j < 3; ++j) v[k][j] = x * m[0][j] + y * m[1][j] + z * m[2][j] + m[3][j];
        if (k == 0 || v[k][2] < zmin) zmin = v[k][2];
        if (k == 0 || v[k][2] > zmax) zmax = v[k][2];
    }
    if (zmax < 0) return;
#endif
    if (flags & 0x20) {
        using Vec = std::array<float, 4>;
        auto cross = [](const Vec& a, const Vec& b) {
            return Vec{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0], 0};
        };
        auto dot = [](const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
        const float c1 = dot(v[2], cross(v[1], v[0])), c2 = dot(v[0], cross(v[3], v[2]));
        if (cull_inverted ? (c1 <= 0 && c2 <= 0) : (c1 >= 0 && c2 >= 0)) return;
    }
    const float zmin0 = std::max(zmin, 0.0f);
    float rep = zmin0;
    switch ((flags >> 8) & 3) {
        case 1: rep = zmax; break;
        case 2:
        case 3: rep = (zmin0 + zmax) / 2; break;
        default: break;
    }
    int64_t depth;
    int p = base_priority & 7;
    if (!(shift & 0x200000)) {
        depth = depth_of(rep + 0.5f) + static_cast<int64_t>(sext(shift & 0x3FFFF, 18));
        p += static_cast<int>((shift >> 18) & 7);
    } else {
        depth = shift & 0x1FFFFF;
    }
    if (object_depth_shift & 0x200000) {
        depth = object_depth_shift & 0x1FFFFF;
    } else {
        depth += sext(object_depth_shift & 0x3FFFF, 18);
        p += static_cast<int>((object_depth_shift >> 18) & 7);
    }
    depth = std::clamp<int64_t>(depth, 0, 0x1FFFFF);
    const uint32_t key = static_cast<uint32_t>(p & 7) << 21 | static_cast<uint32_t>(depth);

    // The vertices' brightness: the registered normals' shades in turn, else the texel
    // words' or the colour's. Worked out in locals: the node's stores could alias members.
    std::array<int, 4> bri;
    if (const int count = shade_count; count > 0) {
        // Shade (count < 5 ? cursor : cursor / 4) % count for each vertex, the cursor
        // stepping by one (never below 0): one division, then the remainder stepped.
        int cursor = shade_cursor;
        int r = (count < 5 ? cursor : cursor / 4) % count;
        for (size_t k = 0; k < 4; ++k) {
            bri[k] = normal_shades[static_cast<size_t>(r)];
            ++cursor;
            if ((count < 5 || (cursor & 3) == 0) && ++r == count) r = 0;
        }
        shade_cursor = cursor;
    } else if (format & 0x40) {
        for (size_t k = 0; k < 4; ++k) bri[k] = static_cast<int>((words[k] >> 16) & 0xFF);
    } else {
        bri.fill(static_cast<int>((color >> 16) & 0xFF));
    }
    // Every field of the quad is set below; the registers it takes are read first (its
    // stores could alias them).
    sys22_scenenode* n = renderer->new_quad_node(key);
    const float focal = focal_length;
    const int32_t attributes = static_cast<int32_t>(object_attributes), pen_mode = object_pen_mode;
    const std::array<int32_t, 6> view = {view_x, view_y, clip_top, clip_bottom, clip_left, clip_right};
    sys22_quad& q = n->quad;
    std::memcpy(&q.view_x, view.data(), sizeof view);
    q.texture_bank = static_cast<int32_t>((words[1] >> 12) & 15);
    q.color = static_cast<int32_t>((color >> 8) & 0xFF);
    q.color_mode = static_cast<int32_t>((words[0] >> 12) & 15);
    q.fog_index = fog_depth_of(static_cast<double>(zmax)) >> 8;
    q.fog_select = static_cast<int32_t>((flags >> 10) & 3);
    q.object_attributes = attributes;
    q.object_pen_mode = pen_mode;
    q.direct = 0;
#ifdef NS22_VIDEO_SSE2
    // x and y times the focal length (z times 1, as it is), u as lane 3, then v and the
    // brightness: a vertex is two stores.
    static_assert(sizeof(sys22_quad_vertex) == 24 && offsetof(sys22_quad_vertex, u) == 12);
    const __m128 scale = _mm_set_ps(1.0f, 1.0f, focal, focal);
    const __m128i low12 = _mm_set1_epi32(0xFFF);
    const __m128i uv01 = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(words)), low12);
    const __m128i uv23 = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(words + 4)), low12);
    const __m128i b = _mm_set_epi32(bri[3], bri[2], bri[1], bri[0]);
    const __m128 u = _mm_shuffle_ps(_mm_castsi128_ps(uv01), _mm_castsi128_ps(uv23), _MM_SHUFFLE(2, 0, 2, 0));
    const __m128i vs = _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(uv01), _mm_castsi128_ps(uv23), _MM_SHUFFLE(3, 1, 3, 1)));
    const __m128i vb[2] = {_mm_unpacklo_epi32(vs, b), _mm_unpackhi_epi32(vs, b)};
    for (int k = 0; k < 4; ++k) {
        sys22_quad_vertex& qv = q.vertex[static_cast<size_t>(k)];
        const __m128 xyz = _mm_mul_ps(t[k], scale);
        __m128 zu;  // z, z, u, u
        switch (k) {
            case 0: zu = _mm_shuffle_ps(xyz, u, _MM_SHUFFLE(0, 0, 2, 2)); break;
            case 1: zu = _mm_shuffle_ps(xyz, u, _MM_SHUFFLE(1, 1, 2, 2)); break;
            case 2: zu = _mm_shuffle_ps(xyz, u, _MM_SHUFFLE(2, 2, 2, 2)); break;
            default: zu = _mm_shuffle_ps(xyz, u, _MM_SHUFFLE(3, 3, 2, 2)); break;
        }
        _mm_storeu_ps(&qv.x, _mm_shuffle_ps(xyz, zu, _MM_SHUFFLE(2, 0, 1, 0)));
        if (k & 1)
            _mm_storeh_pd(reinterpret_cast<double*>(&qv.v), _mm_castsi128_pd(vb[k / 2]));
        else
            _mm_storel_epi64(reinterpret_cast<__m128i*>(&qv.v), vb[k / 2]);
    }
#else
    for (size_t k = 0; k < 4; ++k) {
        sys22_quad_vertex& qv = q.vertex[k];
        qv.x = v[k][0] * focal;
        qv.y = v[k][1] * focal;
        qv.z = v[k][2];
        qv.u = static_cast<int32_t>(words[2 * k] & 0xFFF);
        qv.v = static_cast<int32_t>(words[2 * k + 1] & 0xFFF);
        qv.bri = bri[k];
    }
#endif
}

// --- Scene walk and projection -------------------------------------------------------

void Namco22Driver::render_scene() {
    pending_direct_count = 0;
    if (!renderer) return;
    const QuadFrame frame = quad_frame();
    renderer->walk_scene([this, &frame](sys22_scenenode& n) {
        switch (n.type) {
            case sys22_scenenode_type::quad: poly3d_drawquad(n.quad, frame); break;
            case sys22_scenenode_type::sprite: render_sprite(n.sprite); break;
            default: ns22_fatalerror("invalid node->type\n");
        }
    });
    renderer->wait("render_scene");
}

Namco22Driver::QuadFrame Namco22Driver::quad_frame() const {
    QuadFrame f;
    if (!is_super) return f;
    if (mix.super_flags & 1) {
        f.fade_color = colour4(mix.fade_color);
        f.fade_factor = mix.fade_factor;
    }
    f.poly_color = colour4(mix.poly_color);
    f.poly_color_enable = mix.poly_color_enable;
    f.alpha = mix.poly_alpha;
    f.translucent_palette = mix.translucent_palette;
    f.fog_color = colour4(mix.super_fog);
    for (size_t t = 0; t < 4; ++t) {
        const int b = (cz_attr[6] >> (2 * t)) & 3;
        QuadFrame::Cue& c = f.cue[t];
        c.on = (cz_attr[4] & (4 << (4 * b))) != 0;
        const uint16_t aw = cz_attr[static_cast<size_t>(b)];
        c.delta = (aw & 0x8000) ? static_cast<int>(aw & 0xFF) - 256 : static_cast<int>(aw & 0xFF);
        c.bank = b;
        c.table = cz_tables[static_cast<size_t>(b)].data();
    }
    return f;
}

void Namco22Driver::poly3d_drawquad(const sys22_quad& q, const QuadFrame& f) {
    // The quads of an object share their view and clip registers, so the last quad's
    // rectangle and centre are kept with the six words they came from.
    static_assert(offsetof(sys22_quad, clip_right) == offsetof(sys22_quad, view_x) + 5 * sizeof(int32_t));
    if (!quad_view.known || std::memcmp(&q.view_x, quad_view.words.data(), sizeof quad_view.words) != 0) {
        quad_view.known = true;
        std::memcpy(quad_view.words.data(), &q.view_x, sizeof quad_view.words);
        const int64_t cx = 320 + static_cast<int64_t>(q.view_x), cy = 240 + static_cast<int64_t>(q.view_y);
        quad_view.clip = intersect(cx + q.clip_left, cx - q.clip_right - 1, cy + q.clip_top, cy - q.clip_bottom - 1);
        quad_view.cx = static_cast<double>(cx);
        quad_view.cy = static_cast<double>(cy);
    }
    const PolyRect& clip = quad_view.clip;
    const double dcx = quad_view.cx, dcy = quad_view.cy;
    const auto& s = q.vertex;
    // The usual quads are made in place, each vertex once (no clearing first).
    if (q.direct) {
        auto at = [&](size_t k) {
            const double z = s[k].z;
            return PolyVertex{static_cast<double>(s[k].x + static_cast<float>(dcx)), static_cast<double>(static_cast<float>(dcy) - s[k].y),
                              {z, (s[k].u + 0.5) * z, (s[k].v + 0.5) * z, (s[k].bri + 0.5) * z}};
        };
        const PolyVertex v[4] = {at(0), at(1), at(2), at(3)};
        draw_quad_vertices(q, 4, v, clip, f);
        return;
    }
    auto projected = [dcx, dcy](double x, double y, double z, double u, double v, double bri) {
        return project_vertex(dcx, dcy, x, y, z, u, v, bri);
    };
    // Wholly in front of the near plane, the clip would give the four vertices as they are.
    // They are made in place, each once (the storage is not cleared first).
    alignas(16) unsigned char storage[4 * sizeof(PolyVertex)];
    auto* out = reinterpret_cast<PolyVertex*>(storage);
#ifdef NS22_VIDEO_AVX2
    if (use_avx2 && kHostAVX2 ? project_quad_avx2(s.data(), dcx, dcy, out) : project_quad(s.data(), dcx, dcy, out)) {
#else
    if (project_quad(s.data(), dcx, dcy, out)) {
#endif
        draw_quad_vertices(q, 4, out, clip, f);
        return;
    }
    PolyVertex in[4], v[8];
    for (size_t k = 0; k < 4; ++k) in[k] = PolyVertex{s[k].x, s[k].y, {s[k].z, static_cast<double>(s[k].u), static_cast<double>(s[k].v), static_cast<double>(s[k].bri)}};
    const int n = zclip_if_less(4, in, v, 0.00001, 6);
    if (n < 3) return;
    for (int k = 0; k < n; ++k) v[k] = projected(v[k].x, v[k].y, v[k].p[0], v[k].p[1], v[k].p[2], v[k].p[3]);
    draw_quad_vertices(q, n, v, clip, f);
}

void Namco22Driver::draw_quad_vertices(const sys22_quad& q, int n, const PolyVertex* v, const PolyRect& clip, const QuadFrame& f) {
    sys22_object_data& o = renderer->object_data_next();
    o.dest = picture.data();
    o.priority_map = priority_map.data();
    o.pen_index = 256 * (q.color & 0x7F);
    o.texture_enable = o.shade_enable = true;
    o.texture_bank = q.texture_bank;
    o.color_mode = q.color_mode;
    o.over_text = ((q.color_mode & 7) == 1 ? 1 : 0) | (is_super ? 2 : 0);
    const bool fog = !(q.color & 0x80);
    if (!is_super) {
        if (fog) {
            const int t = q.fog_select & 3;
            const int c = t & mix.fog_mask[static_cast<size_t>(t)];
            o.fog_color = colour4(mix.fog_color[static_cast<size_t>(c)]);
            o.fog_factor = byte_of(cz_ram, static_cast<size_t>((q.fog_index & 0x1FFF) + 8192 * t));
        }
    } else {
        o.fade_color = f.fade_color;  // zero (as the record starts) without the fade
        o.fade_factor = f.fade_factor;
        o.poly_color = f.poly_color;
        o.poly_color_enable = f.poly_color_enable;
        o.alpha = f.alpha;
        o.alpha_all = (q.color & 0x7F) != f.translucent_palette;
        if (const QuadFrame::Cue& c = f.cue[static_cast<size_t>(q.fog_select & 3)]; fog && c.on) {
            o.fog_color = f.fog_color;
            if (q.direct) {
                o.fog_factor = std::clamp(c.table[q.fog_index & 0x1FFF] + c.delta, 0, 255);
            } else {
                o.depth_cue_enable = true;
                o.depth_cue_table = c.table;
                o.depth_cue_bank = c.bank;
                o.depth_cue_adjust = c.delta;
            }
        }
    }
    if (q.object_pen_mode) {
        o.texture_enable = false;
        o.color_mode = 0;
        if (!(q.object_pen_mode & 6)) {
            o.pen_index += ((q.color & 0x60) | 0x1F) & (q.object_attributes >> 16);
        } else {
            o.pen_index = q.object_attributes & 0x7FFF;
            o.shade_enable = false;
        }
    }
    if (q.object_attributes & 0x800000) {
        o.fog_factor = 0;
        o.depth_cue_enable = false;
    }
    o.pens = pens.data() + o.pen_index;

    if (capturing) {
        capture_quad(o, n, v, clip);
        return;
    }
    if (clip.empty()) return;
    const auto fn = is_super ? &sys22_renderer::renderunit_poly_ss22 : &sys22_renderer::renderunit_poly;
    for (int k = 1; k + 1 < n; ++k) renderer->render_triangle(clip, fn, renderer.get(), v[0], v[k], v[k + 1]);
}

}  // namespace vantile::namco22
