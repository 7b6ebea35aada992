// Span set-up and deferred execution of the System 22 polygon engine.
#include "systems/namco22/models/PolyManager.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vantile::namco22 {

int zclip_if_less(int n, const PolyVertex* in, PolyVertex* out, double clip, int capacity) {
    int count = 0;
    if (n <= 0) return 0;
    const PolyVertex* prev = &in[n - 1];
    for (int i = 0; i < n; ++i) {
        const PolyVertex* cur = &in[i];
        const bool prev_in = !(prev->p[0] < clip), cur_in = !(cur->p[0] < clip);
        if (prev_in != cur_in && count < capacity) {
            const double t = (clip - prev->p[0]) / (cur->p[0] - prev->p[0]);
            PolyVertex& o = out[count++];
            o.x = prev->x + (cur->x - prev->x) * t;
            o.y = prev->y + (cur->y - prev->y) * t;
            for (int k = 0; k < 4; ++k) o.p[k] = prev->p[k] + (cur->p[k] - prev->p[k]) * t;
        }
        if (cur_in && count < capacity) out[count++] = *cur;
        prev = cur;
    }
    return count;
}

#if defined(__x86_64__) && defined(__GNUC__)
#define NS22_POLY_AVX2 1
#endif

bool host_has_avx2() {
#ifdef NS22_POLY_AVX2
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
#else
    return false;
#endif
}

PolyManager::PolyManager() {
    band_heads_.fill(kNone);
    use_avx2(true);
}

void PolyManager::use_avx2(bool on) { avx2_ = on && host_has_avx2(); }

namespace {
// A record back to all zeros: sixteen bytes a store (the plain assignment clears it a
// word a step with `rep stos`).
inline void clear_record(sys22_object_data& o) {
    static_assert(std::is_trivially_copyable_v<sys22_object_data> && sizeof(sys22_object_data) % 8 == 0);
#if defined(__SSE2__)
    auto* bytes = reinterpret_cast<char*>(&o);
    const __m128i zero = _mm_setzero_si128();
    // Written out, as a loop would be turned back into the `memset`.
    [&]<size_t... I>(std::index_sequence<I...>) {
        (_mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + 16 * I), zero), ...);
    }(std::make_index_sequence<sizeof(o) / 16>{});
    if constexpr (sizeof(o) % 16 != 0) _mm_storel_epi64(reinterpret_cast<__m128i*>(bytes + sizeof(o) - 8), zero);
#else
    o = sys22_object_data{};
#endif
}
}  // namespace

void PolyManager::next_object_chunk() {
    if (object_chunks_used_ == object_chunks_.size()) object_chunks_.push_back(std::make_unique<std::array<sys22_object_data, kObjectsPerChunk>>());
    object_free_ = object_chunks_[object_chunks_used_++]->data();
    object_end_ = object_free_ + kObjectsPerChunk;
}

sys22_object_data& PolyManager::object_data_next() {
    if (object_free_ == object_end_) [[unlikely]]
        next_object_chunk();
    sys22_object_data& o = *object_free_++;
    clear_record(o);
    last_object_ = &o;
    return o;
}

[[gnu::always_inline]] inline PolySteps& PolyManager::steps_next() {
    const size_t chunk = step_count_ / kStepsPerChunk;
    if (chunk >= step_chunks_.size()) step_chunks_.push_back(std::make_unique<std::array<PolySteps, kStepsPerChunk>>());
    return (*step_chunks_[chunk])[step_count_++ % kStepsPerChunk];
}

void PolyManager::next_triangle_chunk() {
    if (triangle_chunks_used_ == triangle_chunks_.size())
        triangle_chunks_.push_back(std::make_unique<std::array<PolyTriangle, kTrianglesPerChunk>>());
    triangle_free_ = triangle_chunks_[triangle_chunks_used_++]->data();
    triangle_end_ = triangle_free_ + kTrianglesPerChunk;
}

[[gnu::always_inline]] inline PolyTriangle& PolyManager::triangle_next() {
    if (triangle_free_ == triangle_end_) [[unlikely]]
        next_triangle_chunk();
    return *triangle_free_++;
}

const PolyExtent* poly_row_params(const PolyExtent* rows, uint32_t count, PolyExtent* out) {
    if (!count || !rows[0].userdata) return rows;
    const PolySteps& steps = *static_cast<const PolySteps*>(rows[0].userdata);
    for (uint32_t i = 0; i < count; ++i) {
        out[i] = rows[i];
        out[i].userdata = nullptr;
        if (rows[i].startx >= rows[i].stopx) continue;
        for (int k = 0; k < 4; ++k) out[i].param[k] = {rows[i].fstart[k], steps.dpdx[k]};
    }
    return out;
}

[[gnu::always_inline]] inline uint32_t PolyManager::new_primitive(SpanFn fn, UnitFn unit, void* self, WalkFn walk) {
    if (!last_object_) object_data_next();
    primitives_.push_back(Primitive{last_object_, fn, unit, walk, self});
    return static_cast<uint32_t>(primitives_.size() - 1);
}

void PolyManager::grow_units() {
    units_.resize(units_.size() + std::max<size_t>(64, units_.size() / 2));
    unit_room_ = units_.size();
}

[[gnu::always_inline]] inline PolyManager::WorkUnit& PolyManager::new_unit(uint32_t primitive, int32_t y) {
    if (unit_count_ == unit_room_) [[unlikely]]
        grow_units();
    WorkUnit& u = units_[unit_count_++];
    u.primitive = primitive;
    u.first_y = y;
    u.chain_word = 0;
    u.piece_count = 0;
    const size_t band = band_of(y);
    u.previous = band_heads_[band];
    band_heads_[band] = static_cast<uint32_t>(unit_count_ - 1);
    return u;
}

namespace {
using d2 = double __attribute__((vector_size(16)));
// A start and step pair into an extent (where it is only 8-byte aligned).
inline void store_pair(PolyExtent& e, int k, d2 pair) {
    static_assert(sizeof(e.param[0]) == sizeof(pair));
    std::memcpy(&e.param[k], &pair, sizeof(pair));
}
}  // namespace

namespace {
using i2 = int64_t __attribute__((vector_size(16)));
using d4 = double __attribute__((vector_size(32)));
using f4 = float __attribute__((vector_size(16)));
constexpr i2 kAbs = {0x7FFFFFFFFFFFFFFF, 0x7FFFFFFFFFFFFFFF};

inline d2 broadcast2(double v) { return d2{v, v}; }
// The lanes of a comparison that hold, as bits 0 and 1.
inline int lanes(i2 mask) {
#if defined(__SSE2__)
    return _mm_movemask_pd(reinterpret_cast<__m128d>(mask));
#else
    return (mask[0] ? 1 : 0) | (mask[1] ? 2 : 0);
#endif
}
// The lanes whose magnitude is below `limit` (not NaN), as bits 0 and 1.
inline int lanes_below(d2 c, double limit) {
    const d2 magnitude = reinterpret_cast<d2>(reinterpret_cast<i2>(c) & kAbs);
    return lanes(magnitude < broadcast2(limit));
}
// poly_round of both lanes.
inline void round_pair(d2 c, int32_t& first, int32_t& second) {
#if defined(__SSE2__)
    if ((lanes(c > -2147483648.0) & lanes(c < 2147483647.0)) == 3) [[likely]] {
        const __m128d x = reinterpret_cast<__m128d>(c - 0.5);
        const __m128i i = _mm_cvttpd_epi32(x);
        const __m128i up = _mm_castpd_si128(_mm_cmplt_pd(_mm_cvtepi32_pd(i), x));
        const uint64_t both = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_sub_epi32(i, _mm_shuffle_epi32(up, 0x08))));
        first = static_cast<int32_t>(static_cast<uint32_t>(both));
        second = static_cast<int32_t>(static_cast<uint32_t>(both >> 32));
        return;
    }
#endif
    first = poly_round(c[0]);
    second = poly_round(c[1]);
}
// (Four-double vectors go by reference: by value they would change the ABI with AVX.)
// A vertex's parameters in the planes' order: 0, 3, 1, 2.
[[gnu::always_inline]] inline void plane_order(const PolyVertex& q, d4& out) {
    d4 p;
    std::memcpy(&p, q.p, sizeof(p));
    out = __builtin_shufflevector(p, p, 0, 3, 1, 2);
}
// Two of a triangle's plane vectors into the pairs they fill side by side.
[[gnu::always_inline]] inline void store_planes(PolyTriangle& tri, PolyTriangle::d2 PolyTriangle::* first, const d4& v) {
    std::memcpy(&(tri.*first), &v, sizeof(v));
}
static_assert(offsetof(PolyTriangle, o12) == offsetof(PolyTriangle, o03) + sizeof(d2) &&
              offsetof(PolyTriangle, dx12) == offsetof(PolyTriangle, dx03) + sizeof(d2) &&
              offsetof(PolyTriangle, dy12) == offsetof(PolyTriangle, dy03) + sizeof(d2));
}  // namespace

template <bool Wide>
[[gnu::always_inline]] inline uint32_t PolyManager::triangle(const PolyRect& clip, SpanFn fn, UnitFn unit, void* self, const PolyVertex& a,
                                                             const PolyVertex& b, const PolyVertex& c) {
    // Sort by y, keeping the order of equal ones.
    const PolyVertex* v[3] = {&a, &b, &c};
    if (v[1]->y < v[0]->y) std::swap(v[0], v[1]);
    if (v[2]->y < v[1]->y) std::swap(v[1], v[2]);
    if (v[1]->y < v[0]->y) std::swap(v[0], v[1]);
    const PolyVertex &t = *v[0], &m = *v[1], &btm = *v[2];

    int32_t y0, y1;
    round_pair(d2{t.y, btm.y}, y0, y1);
    y0 = std::max(y0, clip.min_y);
    y1 = std::min(y1, clip.max_y + 1);
    if (y0 >= y1) return 0;

    // The walker of a span function does not change: asked once for each new one.
    if (unit && unit != walker_unit_) {
        walker_unit_ = unit;
        walker_walk_ = walker(unit);
    }
    const WalkFn walk = unit ? walker_walk_ : nullptr;
    PolyTriangle local;
    PolyTriangle& tri = walk ? triangle_next() : local;
    // The slopes of the edges from the top vertex to the middle and bottom ones, and from
    // the middle to the bottom; 0 for a level edge.
    const d2 top_x = broadcast2(t.x), top_y = broadcast2(t.y);
    const d2 ends_x = {m.x, btm.x}, ends_y = {m.y, btm.y};
    const d2 s_top = reinterpret_cast<d2>(reinterpret_cast<i2>((ends_x - top_x) / (ends_y - top_y)) & ~(ends_y == top_y));
    const double s_mb = btm.y == m.y ? 0.0 : (btm.x - m.x) / (btm.y - m.y);
    tri.edge_x[0] = top_x;
    tri.edge_y[0] = top_y;
    tri.edge_slope[0] = s_top;
    tri.edge_x[1] = d2{m.x, t.x};
    tri.edge_y[1] = d2{m.y, t.y};
    tri.edge_slope[1] = d2{s_mb, s_top[1]};
    tri.clip_min_x = clip.min_x;
    tri.clip_end_x = clip.max_x + 1;

    // The planes of all four parameters at once (each lane as the plain formula).
    const double x1 = t.x, y1d = t.y, x2 = m.x, y2 = m.y, x3 = btm.x, y3 = btm.y;
    // x1 * y2 - x2 * y1 and x2 * y3 - x3 * y2 together.
    const d2 ab = d2{x1, x2} * d2{y2, y3} - d2{x2, x3} * d2{y1d, y2};
    const double c3 = x3 * y1d - x1 * y3;
    const double D = (ab[0] + ab[1]) + c3;
    if constexpr (Wide) {
        d4 o4, dx4, dy4;
        if (std::fabs(D) >= 0.00001) {
            d4 p1, p2, p3;
            plane_order(t, p1);
            plane_order(m, p2);
            plane_order(btm, p3);
            dx4 = ((y3 - y1d) * p2 + (y2 - y3) * p1 + (y1d - y2) * p3) / D;
            dy4 = ((x1 - x3) * p2 + (x3 - x2) * p1 + (x2 - x1) * p3) / D;
            o4 = (c3 * p2 + ab[1] * p1 + ab[0] * p3) / D;
        } else {
            plane_order(t, o4);
            dx4 = dy4 = d4{0, 0, 0, 0};
        }
        store_planes(tri, &PolyTriangle::o03, o4);
        store_planes(tri, &PolyTriangle::dx03, dx4);
        store_planes(tri, &PolyTriangle::dy03, dy4);
    } else {
        const auto pair = [](const PolyVertex& q, int a, int b) { return d2{q.p[a], q.p[b]}; };
        if (std::fabs(D) >= 0.00001) {
            const auto plane = [&](int a, int b, d2& o, d2& dx, d2& dy) {
                const d2 p1 = pair(t, a, b), p2 = pair(m, a, b), p3 = pair(btm, a, b);
                dx = ((y3 - y1d) * p2 + (y2 - y3) * p1 + (y1d - y2) * p3) / D;
                dy = ((x1 - x3) * p2 + (x3 - x2) * p1 + (x2 - x1) * p3) / D;
                o = (c3 * p2 + ab[1] * p1 + ab[0] * p3) / D;
            };
            plane(0, 3, tri.o03, tri.dx03, tri.dy03);
            plane(1, 2, tri.o12, tri.dx12, tri.dy12);
        } else {
            tri.o03 = pair(t, 0, 3);
            tri.o12 = pair(t, 1, 2);
            tri.dx03 = tri.dx12 = tri.dy03 = tri.dy12 = d2{0, 0};
        }
    }
    // The first edge is top to middle above the middle vertex's centre, then middle to bottom.
    // The first row whose centre is at or below m.y: a guess from the ceiling of m.y - 0.5
    // (which is what the rounding works out), then moved until the test itself agrees (the
    // guess's rounding can be a row out).
    int32_t split = y0;
    if (m.y > y0 + 0.5) {
        split = std::clamp(poly_round(m.y), y0, y1);
        while (split > y0 && split - 1 + 0.5 >= m.y) --split;
    }
    while (split < y1 && !(split + 0.5 >= m.y)) ++split;
    tri.split = split;
    // Edge x lie between their vertices' x when the slopes are finite.
    constexpr double kNear = 1073741824.0;
    tri.near = (lanes_below(d2{t.x, m.x}, kNear) & lanes_below(d2{btm.x, s_mb}, kNear) & lanes_below(s_top, kNear)) == 3;
    // Units drawn by a UnitFn take their values narrowed already.
    PolySteps* steps = nullptr;
    if (unit) {
        steps = walk ? &tri.steps : &steps_next();
        steps->dpdx[0] = static_cast<float>(tri.dx03[0]);
        steps->dpdx[1] = static_cast<float>(tri.dx12[0]);
        steps->dpdx[2] = static_cast<float>(tri.dx12[1]);
        steps->dpdx[3] = static_cast<float>(tri.dx03[1]);
    }
    if (walk) {
        // The record and function of the primitive before: its units take these rows where
        // they are the last of their band (nothing else then runs between the two there).
        const bool same = !primitives_.empty() && primitives_.back().walk == walk && primitives_.back().unit == unit &&
                          primitives_.back().self == self && primitives_.back().object == last_object_;
        const uint32_t prim = same ? static_cast<uint32_t>(primitives_.size() - 1) : new_primitive(fn, unit, self, walk);
        // A piece for each band the rows cross; the span function works the rows out.
        for (int32_t y = y0; y < y1;) {
            const int32_t next = std::min(y1, (y & -kRowsPerUnit) + kRowsPerUnit);
            const PolyWalkPiece piece{&tri, y, static_cast<uint32_t>(next - y)};
            const uint32_t head = band_heads_[band_of(y)];
            if (same && head != kNone && units_[head].primitive == prim && units_[head].piece_count < kPiecesPerUnit) {
                WorkUnit& u = units_[head];
                u.pieces[u.piece_count++] = piece;
                u.chain_word += piece.count;
            } else {
                WorkUnit& u = new_unit(prim, y);
                u.pieces[0] = piece;
                u.piece_count = 1;
                u.chain_word = piece.count;
            }
            y = next;
        }
        return 0;
    }
    const uint32_t prim = new_primitive(fn, unit, self, walk);
    uint32_t pixels = 0;
    WorkUnit* u = nullptr;
    uint32_t filled = 0;  // rows of *u so far, written to its chain word when it is done
    for (int32_t y = y0; y < y1; ++y) {
        if (!u || y % kRowsPerUnit == 0) {
            if (u) u->chain_word = filled;
            u = &new_unit(prim, y);
            filled = 0;
        }
        int32_t start, end;
        poly_triangle_row(tri, y, start, end);
        PolyExtent& e = u->extents[filled++];
        e.userdata = steps;
        if (start >= end) {
            // An empty row: no span function reads its parameters.
            e.startx = e.stopx = 0;
            continue;
        }
        e.startx = static_cast<int16_t>(start);
        e.stopx = static_cast<int16_t>(end);
        pixels += static_cast<uint32_t>(end - start);
        d2 s03, s12;
        poly_triangle_values(tri, e.startx, y, s03, s12);
        if (steps) {
            const f4 narrow = {static_cast<float>(s03[0]), static_cast<float>(s12[0]), static_cast<float>(s12[1]), static_cast<float>(s03[1])};
            std::memcpy(e.fstart, &narrow, sizeof(narrow));
            continue;
        }
        store_pair(e, 0, __builtin_shufflevector(s03, tri.dx03, 0, 2));
        store_pair(e, 1, __builtin_shufflevector(s12, tri.dx12, 0, 2));
        store_pair(e, 2, __builtin_shufflevector(s12, tri.dx12, 1, 3));
        store_pair(e, 3, __builtin_shufflevector(s03, tri.dx03, 1, 3));
    }
    if (u) u->chain_word = filled;
    return pixels;
}

// The set-up for each kind of span function, plain and (where built) in AVX2; out of
// line, so the choice between them is a jump.
struct PolyManager::SetUp {
    static uint32_t triangle_avx2(PolyManager& pm, const PolyRect& clip, SpanFn fn, void* self, const PolyVertex& a, const PolyVertex& b,
                         const PolyVertex& c);
    static uint32_t triangle_avx2(PolyManager& pm, const PolyRect& clip, UnitFn fn, void* self, const PolyVertex& a, const PolyVertex& b,
                         const PolyVertex& c);
    static uint32_t triangle_plain(PolyManager& pm, const PolyRect& clip, SpanFn fn, void* self, const PolyVertex& a, const PolyVertex& b,
                          const PolyVertex& c);
    static uint32_t triangle_plain(PolyManager& pm, const PolyRect& clip, UnitFn fn, void* self, const PolyVertex& a, const PolyVertex& b,
                          const PolyVertex& c);
    static uint32_t quad_avx2(PolyManager& pm, const PolyRect& clip, SpanFn fn, UnitFn unit, void* self, const PolyVertex* v);
    static uint32_t quad_plain(PolyManager& pm, const PolyRect& clip, SpanFn fn, UnitFn unit, void* self, const PolyVertex* v);
};

#ifdef NS22_POLY_AVX2
[[gnu::target("avx2"), gnu::noinline]] uint32_t PolyManager::SetUp::triangle_avx2(PolyManager& pm, const PolyRect& clip, SpanFn fn, void* self,
                                                                           const PolyVertex& a, const PolyVertex& b, const PolyVertex& c) {
    return pm.triangle<true>(clip, fn, nullptr, self, a, b, c);
}
[[gnu::target("avx2"), gnu::noinline]] uint32_t PolyManager::SetUp::triangle_avx2(PolyManager& pm, const PolyRect& clip, UnitFn fn, void* self,
                                                                           const PolyVertex& a, const PolyVertex& b, const PolyVertex& c) {
    return pm.triangle<true>(clip, nullptr, fn, self, a, b, c);
}
#endif
[[gnu::noinline]] uint32_t PolyManager::SetUp::triangle_plain(PolyManager& pm, const PolyRect& clip, SpanFn fn, void* self, const PolyVertex& a,
                                                    const PolyVertex& b, const PolyVertex& c) {
    return pm.triangle<false>(clip, fn, nullptr, self, a, b, c);
}
[[gnu::noinline]] uint32_t PolyManager::SetUp::triangle_plain(PolyManager& pm, const PolyRect& clip, UnitFn fn, void* self, const PolyVertex& a,
                                                    const PolyVertex& b, const PolyVertex& c) {
    return pm.triangle<false>(clip, nullptr, fn, self, a, b, c);
}

uint32_t PolyManager::render_triangle(const PolyRect& given, SpanFn fn, void* self, const PolyVertex& a,
                                      const PolyVertex& b, const PolyVertex& c) {
    const PolyRect clip = in_rows(given);
#ifdef NS22_POLY_AVX2
    if (avx2_) return SetUp::triangle_avx2(*this, clip, fn, self, a, b, c);
#endif
    return SetUp::triangle_plain(*this, clip, fn, self, a, b, c);
}

uint32_t PolyManager::render_triangle(const PolyRect& given, UnitFn fn, void* self, const PolyVertex& a,
                                      const PolyVertex& b, const PolyVertex& c) {
    const PolyRect clip = in_rows(given);
#ifdef NS22_POLY_AVX2
    if (avx2_) return SetUp::triangle_avx2(*this, clip, fn, self, a, b, c);
#endif
    return SetUp::triangle_plain(*this, clip, fn, self, a, b, c);
}


[[gnu::always_inline]] inline uint32_t PolyManager::polygon4(const PolyRect& clip, SpanFn fn, UnitFn unit, void* self, const PolyVertex* given) {
    constexpr int n = 4;
    // Copies the extent writes cannot alias, so they stay in registers across the rows.
    PolyVertex v[n];
    std::copy(given, given + n, v);
    const int32_t clip_min_x = clip.min_x, clip_end_x = clip.max_x + 1;
    int top = 0, bot = 0;
    for (int i = 1; i < n; ++i) {
        if (v[i].y < v[top].y) top = i;
        if (v[i].y > v[bot].y) bot = i;
    }
    int32_t y0 = std::max(poly_round(v[top].y), clip.min_y);
    int32_t y1 = std::min(poly_round(v[bot].y), clip.max_y + 1);
    if (y0 >= y1) return 0;

    // Chain 0 walks the following vertices, chain 1 the preceding ones, each in its lane of
    // the vectors below: its edge's top vertex and the differences to its bottom one,
    // worked out once an edge, and the y past which a row's centre moves on to the next
    // edge (infinite once the edge ends at the bottom vertex: the chain stays on it).
    const int dir[2] = {1, n - 1};
    int from[2] = {top, top}, to[2] = {(top + 1) % n, (top + n - 1) % n};
    d2 ex{}, ep0{}, ep1{}, ey{}, edx{}, edp0{}, edp1{}, edy{}, moves_past{};
    auto edge_of = [&](int k, double yc) {
        // Advance to the first edge of non-zero height ending at or below the centre.
        while (from[k] != bot && (v[to[k]].y < yc || v[to[k]].y == v[from[k]].y)) {
            if (to[k] == bot) break;
            from[k] = to[k];
            to[k] = (to[k] + dir[k]) % n;
        }
        const PolyVertex &p = v[from[k]], &q = v[to[k]];
        moves_past[k] = from[k] == bot || to[k] == bot ? std::numeric_limits<double>::infinity() : q.y;
        ex[k] = p.x;
        ep0[k] = p.p[0];
        ep1[k] = p.p[1];
        ey[k] = p.y;
        edx[k] = q.x - p.x;
        edp0[k] = q.p[0] - p.p[0];
        edp1[k] = q.p[1] - p.p[1];
        edy[k] = q.y - p.y;
    };
    edge_of(0, y0 + 0.5);
    edge_of(1, y0 + 0.5);

    const uint32_t prim = new_primitive(fn, unit, self);
    uint32_t pixels = 0;
    WorkUnit* u = nullptr;
    // Both sides single upright edges over all rows, the first parameter fixed along each
    // (a sprite): the rows share their x, ends and first parameter, worked out once, and
    // only the second parameter is taken row by row. With t finite (a height of 1 or more)
    // x + 0 x t and p0 + 0 x t are x and p0, so the rows are those of the loop below.
    const double last_yc = (y1 - 1) + 0.5;
    const auto upright = [&](int k) {
        return !(moves_past[k] < last_yc) && edx[k] == 0 && edp0[k] == 0 && std::fabs(edy[k]) >= 1.0 && std::isfinite(ey[k]);
    };
    if (upright_quads && upright(0) && upright(1)) {
        struct Side {
            double x, p0, p1, y, dp1, dy;
        };
        const auto side = [&](int k) { return Side{ex[k], ep0[k], ep1[k], ey[k], edp1[k], edy[k]}; };
        const bool swapped = ex[1] < ex[0];
        const Side a = side(swapped ? 1 : 0);
        const Side b = side(swapped ? 0 : 1);
        int32_t start = poly_round(a.x), end = poly_round(b.x);
        const double dx = b.x - a.x;
        const double d0 = dx == 0 ? 0.0 : (b.p0 - a.p0) / dx;
        const double from_a = start + 0.5 - a.x;
        double p0 = a.p0 + d0 * from_a;
        const bool clipped = clip_min_x > start;
        const double k = static_cast<double>(clip_min_x) - start;
        if (clipped) {
            p0 += d0 * k;
            start = clip_min_x;
        }
        end = std::min(end, clip_end_x);
        const bool empty = start >= end;
        const int16_t startx = empty ? 0 : static_cast<int16_t>(start), stopx = empty ? 0 : static_cast<int16_t>(end);
        // Sides stored alike give the same second parameter bit for bit (a sprite's v),
        // whose difference is 0 while it is finite (held so by the bounds): the step
        // across is then the same every row.
        const auto bits = [](double v) { return std::bit_cast<uint64_t>(v); };
        constexpr double kBound = 1e100;
        const bool same_sides = bits(a.y) == bits(b.y) && bits(a.dy) == bits(b.dy) && bits(a.p1) == bits(b.p1) &&
                                bits(a.dp1) == bits(b.dp1) && std::fabs(a.y) < kBound && std::fabs(a.p1) < kBound &&
                                std::fabs(a.dp1) < kBound;
        const double same_d1 = dx == 0 ? 0.0 : 0.0 / dx;
        for (int32_t y = y0; y < y1; ++y) {
            if (!u || y % kRowsPerUnit == 0) u = &new_unit(prim, y);
            const double yc = y + 0.5;
            const double pa = a.p1 + a.dp1 * ((yc - a.y) / a.dy);
            double d1 = same_d1;
            if (!same_sides) {
                const double pb = b.p1 + b.dp1 * ((yc - b.y) / b.dy);
                d1 = dx == 0 ? 0.0 : (pb - pa) / dx;
            }
            double p1 = pa + d1 * from_a;
            if (clipped) p1 += d1 * k;
            PolyExtent& e = u->extents[static_cast<size_t>(u->chain_word & 0xFF)];
            ++u->chain_word;
            e.startx = startx;
            e.stopx = stopx;
            e.param[0] = {p0, d0};
            e.param[1] = {p1, d1};
            e.param[2] = {0, 0};
            e.param[3] = {0, 0};
            e.userdata = nullptr;
        }
        return empty ? 0 : static_cast<uint32_t>(end - start) * static_cast<uint32_t>(y1 - y0);
    }
    PolyExtent* e = nullptr;  // the next row of *u
    // The row's centre y + 0.5, stepped by 1 (exact).
    double yc = y0 + 0.5;
    for (int32_t y = y0; y < y1; ++y, yc += 1.0, ++e) {
        if (!u || y % kRowsPerUnit == 0) {
            if (u) u->chain_word = static_cast<uint32_t>(e - u->extents.data());
            u = &new_unit(prim, y);
            e = u->extents.data();
        }
        const d2 ycv = broadcast2(yc);
        // An edge that is left holds while the centre has not passed its end (once
        // found, it has non-zero height).
        if (const int moved = lanes(moves_past < ycv)) [[unlikely]] {
            if (moved & 1) edge_of(0, yc);
            if (moved & 2) edge_of(1, yc);
        }
        // Both chains' x and parameters at the row's centre; then lane 0 holds the left one.
        const d2 t = reinterpret_cast<d2>(reinterpret_cast<i2>((ycv - ey) / edy) & ~(edy == d2{0, 0}));
        d2 x = ex + edx * t, p0 = ep0 + edp0 * t, p1 = ep1 + edp1 * t;
        if (x[1] < x[0]) {
            x = __builtin_shufflevector(x, x, 1, 0);
            p0 = __builtin_shufflevector(p0, p0, 1, 0);
            p1 = __builtin_shufflevector(p1, p1, 1, 0);
        }
        int32_t start, end;
        round_pair(x, start, end);
        // Parameters 0 and 1 of the left end and the right end.
        const d2 left = __builtin_shufflevector(p0, p1, 0, 2), right = __builtin_shufflevector(p0, p1, 1, 3);
        const double dx = x[1] - x[0];
        const d2 d = dx == 0 ? d2{0, 0} : (right - left) / dx;
        d2 p = left + d * (start + 0.5 - x[0]);
        if (clip_min_x > start) {
            const double k = static_cast<double>(clip_min_x) - start;
            p += d * k;
            start = clip_min_x;
        }
        end = std::min(end, clip_end_x);
        if (start >= end) {
            e->startx = e->stopx = 0;
        } else {
            e->startx = static_cast<int16_t>(start);
            e->stopx = static_cast<int16_t>(end);
            pixels += static_cast<uint32_t>(end - start);
        }
        store_pair(*e, 0, __builtin_shufflevector(p, d, 0, 2));
        store_pair(*e, 1, __builtin_shufflevector(p, d, 1, 3));
        store_pair(*e, 2, d2{0, 0});
        store_pair(*e, 3, d2{0, 0});
        e->userdata = nullptr;
    }
    if (u) u->chain_word = static_cast<uint32_t>(e - u->extents.data());
    return pixels;
}

#ifdef NS22_POLY_AVX2
[[gnu::target("avx2"), gnu::noinline]] uint32_t PolyManager::SetUp::quad_avx2(PolyManager& pm, const PolyRect& clip, SpanFn fn, UnitFn unit,
                                                                             void* self, const PolyVertex* v) {
    return pm.polygon4(clip, fn, unit, self, v);
}
#endif
[[gnu::noinline]] uint32_t PolyManager::SetUp::quad_plain(PolyManager& pm, const PolyRect& clip, SpanFn fn, UnitFn unit, void* self,
                                                          const PolyVertex* v) {
    return pm.polygon4(clip, fn, unit, self, v);
}

uint32_t PolyManager::render_polygon4(const PolyRect& given, SpanFn fn, void* self, const PolyVertex* v) {
    const PolyRect clip = in_rows(given);
#ifdef NS22_POLY_AVX2
    if (avx2_) return SetUp::quad_avx2(*this, clip, fn, nullptr, self, v);
#endif
    return SetUp::quad_plain(*this, clip, fn, nullptr, self, v);
}

uint32_t PolyManager::render_polygon4(const PolyRect& given, UnitFn fn, void* self, const PolyVertex* v) {
    const PolyRect clip = in_rows(given);
#ifdef NS22_POLY_AVX2
    if (avx2_) return SetUp::quad_avx2(*this, clip, nullptr, fn, self, v);
#endif
    return SetUp::quad_plain(*this, clip, nullptr, fn, self, v);
}

[[gnu::always_inline]] inline void PolyManager::run_unit(const Primitive& p, const WorkUnit& u, uint32_t count, int thread) const {
    if (u.piece_count)
        p.walk(p.self, u.pieces.data(), u.piece_count, *p.object, thread);
    else if (p.unit)
        p.unit(p.self, u.first_y, u.extents.data(), count, *p.object, thread);
    else
        for (uint32_t i = 0; i < count; ++i) p.fn(p.self, u.first_y + static_cast<int32_t>(i), u.extents[i], *p.object, thread);
}

void PolyManager::work_item_callback(uint32_t index, int thread) {
    while (true) {
        WorkUnit& u = units_[index];
        if (u.previous != kNone) {
            std::atomic_ref<uint32_t> prev(units_[u.previous].chain_word);
            if (prev.load() != 0) {
                const uint32_t old = prev.fetch_or(index << 8);
                if (old != 0) return;  // the earlier unit runs this one when it is done
            }
        }
        run_unit(primitives_[u.primitive], u, u.chain_word & 0xFF, thread);
        const uint32_t old = std::atomic_ref<uint32_t>(u.chain_word).exchange(0);
        const uint32_t next = old >> 8;
        if (!next) return;
        index = next;
    }
}

void PolyManager::wait(const char*) {
    ++runs_;
    if (!unit_count_) {
        primitives_.clear();
        step_count_ = 0;
        triangle_free_ = triangle_end_ = nullptr;
        triangle_chunks_used_ = 0;
        return;
    }
    // On this one thread the units run in the order they were queued, so the one before
    // each in its band is done when it is reached and the chaining has nothing to do.
    // Span functions queue nothing, so the queue is read into locals the calls cannot change.
    WorkUnit* const units = units_.data();
    const Primitive* const primitives = primitives_.data();
    for (WorkUnit *u = units, *end = units + unit_count_; u != end; ++u) {
        const uint32_t count = u->chain_word & 0xFF;
        if (!count) continue;
        if (u->previous != kNone && units[u->previous].chain_word != 0) [[unlikely]] {
            work_item_callback(static_cast<uint32_t>(u - units), 0);
            continue;
        }
        run_unit(primitives[u->primitive], *u, count, 0);
        u->chain_word = 0;
    }
    reset();
}

void PolyManager::reset() {
    band_heads_.fill(kNone);
    unit_count_ = 0;
    step_count_ = 0;
    triangle_free_ = triangle_end_ = nullptr;
    triangle_chunks_used_ = 0;
    primitives_.clear();
    // The last record handed out stays valid as slot 0.
    if (last_object_) {
        sys22_object_data keep = *last_object_;
        sys22_object_data* first = object_chunks_[0]->data();
        *first = keep;
        last_object_ = first;
        object_free_ = first + 1;
        object_end_ = first + kObjectsPerChunk;
        object_chunks_used_ = 1;
    }
}

}  // namespace vantile::namco22
