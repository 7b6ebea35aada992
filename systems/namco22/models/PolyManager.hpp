#pragma once
// The polygon engine under the System 22 renderer: a near-plane clipper, triangle and
// quadrilateral set-up that cut primitives into horizontal spans, and deferred execution
// of those spans in work units of up to 32 rows. Nothing runs until `wait`; units of the
// same band of 32 rows run in the order they were queued.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vantile::namco22 {

// Display-list values turned into integers: NaN gives 0, values past the int range give
// its ends, everything else is truncated toward zero.
inline int32_t sat_int(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// The pixel rounding rule of the set-up: an exact .5 rounds down.
inline int32_t poly_round(double c) {
    if (c > -2147483648.0 && c < 2147483647.0) [[likely]] {
        // floor(c) plus one for fractions above a half is the ceiling of c - 0.5 (exact in
        // this range), here by truncation, one higher where that cut a positive fraction.
        const double x = c - 0.5;
        const int32_t t = static_cast<int32_t>(x);
        return t + (static_cast<double>(t) < x ? 1 : 0);
    }
    if (!(c == c)) return 0;
    return c > 0 ? std::numeric_limits<int32_t>::max() : std::numeric_limits<int32_t>::min();
}

struct PolyVertex {
    double x = 0, y = 0;
    double p[4] = {0, 0, 0, 0};
};

// True where this host runs AVX2 (asked once).
bool host_has_avx2();

// Inclusive pixel rectangle.
struct PolyRect {
    int32_t min_x = 0, max_x = -1, min_y = 0, max_y = -1;
    bool empty() const { return min_x > max_x || min_y > max_y; }
};

// The steps of a triangle's four parameters across a row, narrowed to single precision
// as the span functions step them.
struct PolySteps {
    alignas(16) float dpdx[4];
};

// Left uninitialised until set-up fills it: work units hold 32 and are reused. The
// parameters of an empty row (startx == stopx) are not filled. Triangles queued with a
// UnitFn give each row its start values already narrowed (`fstart`) and point
// `userdata` at their steps, leaving `param` unfilled; every other row has `param` and
// an empty userdata.
struct PolyExtent {
    int16_t startx, stopx;
    struct {
        double start, dpdx;
    } param[4];
    void* userdata;
    float fstart[4];
};

// A triangle whose rows its span function works out itself while drawing, rather than
// reading them from extents the set-up filled: what the set-up's rows come from. Rows
// above `split` lie between edge 0 (top to middle vertex) and the long edge, the rest
// between edge 1 (middle to bottom) and the long edge.
struct PolyTriangle {
    using d2 = double __attribute__((vector_size(16)));
    // Per section: the short edge's and the long edge's vertex x and y and slope.
    d2 edge_x[2], edge_y[2], edge_slope[2];
    // The planes, parameters 0 and 3, 1 and 2 (the order the pixel loop holds them in):
    // value = origin + dpdx * x + dpdy * y.
    d2 o03, o12, dx03, dx12, dy03, dy12;
    PolySteps steps;  // dpdx narrowed
    int32_t split;
    int32_t clip_min_x, clip_end_x;
    // The vertices and slopes lie well inside the int range: the rounding needs no checks.
    bool near;
};

// One row of a triangle: its first and end pixel after clipping (start >= end when it is
// empty), as the set-up rounds them, from the section's edges and the row's centre yc
// (y + 0.5). `Near` for triangles whose `near` is set.
// The clip columns come as values, so a caller can hold them in registers across rows.
template <bool Near>
inline void poly_triangle_row_at(int32_t clip_min_x, int32_t clip_end_x, PolyTriangle::d2 edge_x, PolyTriangle::d2 edge_y,
                                 PolyTriangle::d2 edge_slope, double yc, int32_t& start, int32_t& end) {
    int32_t ia, ib;
#if defined(__SSE2__)
    if constexpr (Near) {
        // Both edges at once, the left one first (the rounding keeps the order):
        // truncation of x - 0.5, one up where that cut a positive fraction.
        const __m128d h = reinterpret_cast<__m128d>(edge_x + (yc - edge_y) * edge_slope - 0.5);
        const __m128d other = _mm_shuffle_pd(h, h, 1);
        const __m128d ends = _mm_unpacklo_pd(_mm_min_pd(h, other), _mm_max_pd(h, other));
        const __m128i i = _mm_cvttpd_epi32(ends);
        const __m128i up = _mm_castpd_si128(_mm_cmplt_pd(_mm_cvtepi32_pd(i), ends));
        const uint64_t both = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_sub_epi32(i, _mm_shuffle_epi32(up, 0x08))));
        ia = static_cast<int32_t>(static_cast<uint32_t>(both));
        ib = static_cast<int32_t>(static_cast<uint32_t>(both >> 32));
    } else
#endif
    {
        const int32_t ea = poly_round(edge_x[0] + (yc - edge_y[0]) * edge_slope[0]);
        const int32_t eb = poly_round(edge_x[1] + (yc - edge_y[1]) * edge_slope[1]);
        ia = std::min(ea, eb);
        ib = std::max(ea, eb);
    }
    start = std::max(ia, clip_min_x);
    end = std::min(ib, clip_end_x);
}
template <bool Near>
inline void poly_triangle_row_at(const PolyTriangle& tri, PolyTriangle::d2 edge_x, PolyTriangle::d2 edge_y, PolyTriangle::d2 edge_slope,
                                 double yc, int32_t& start, int32_t& end) {
    poly_triangle_row_at<Near>(tri.clip_min_x, tri.clip_end_x, edge_x, edge_y, edge_slope, yc, start, end);
}

// The same for row y.
template <bool Near>
inline void poly_triangle_row(const PolyTriangle& tri, int32_t y, int32_t& start, int32_t& end) {
    const size_t k = y < tri.split ? 0 : 1;
    poly_triangle_row_at<Near>(tri, tri.edge_x[k], tri.edge_y[k], tri.edge_slope[k], y + 0.5, start, end);
}

inline void poly_triangle_row(const PolyTriangle& tri, int32_t y, int32_t& start, int32_t& end) {
    if (tri.near) [[likely]]
        poly_triangle_row<true>(tri, y, start, end);
    else
        poly_triangle_row<false>(tri, y, start, end);
}

// The four parameters at the centre of pixel x of the row centred on yc (y + 0.5), two at
// a time (0 and 3, 1 and 2), each worked out as origin + dpdx * x + dpdy * y.
inline void poly_triangle_values_at(const PolyTriangle& tri, int32_t x, double yc, PolyTriangle::d2& s03, PolyTriangle::d2& s12) {
    const double sx = x + 0.5;
    s03 = tri.o03 + tri.dx03 * sx + tri.dy03 * yc;
    s12 = tri.o12 + tri.dx12 * sx + tri.dy12 * yc;
}
inline void poly_triangle_values(const PolyTriangle& tri, int32_t x, int32_t y, PolyTriangle::d2& s03, PolyTriangle::d2& s12) {
    poly_triangle_values_at(tri, x, y + 0.5, s03, s12);
}

// Rows of a walked triangle in a work unit.
struct PolyWalkPiece {
    const PolyTriangle* triangle;
    int32_t first_y;
    uint32_t count;
};

// Rows with their double parameters: `rows` itself where they are filled, else `out`
// (room for 32 rows) with them made from the narrowed starts and steps.
const PolyExtent* poly_row_params(const PolyExtent* rows, uint32_t count, PolyExtent* out);

// The per-primitive render record; all fields start at zero for every primitive.
struct sys22_object_data {
    std::array<int, 4> fog_color{};  // a, r, g, b
    const uint32_t* pens = nullptr;
    uint32_t* dest = nullptr;
    uint8_t* priority_map = nullptr;
    int texture_bank = 0;
    int over_text = 0;
    int color_mode = 0;
    bool shade_enable = false, texture_enable = false;
    int fog_factor = 0;
    std::array<int, 4> poly_color{};
    std::array<int, 4> fade_color{};
    int fade_factor = 0;
    bool poly_color_enable = false, depth_cue_enable = false;
    int depth_cue_adjust = 0;
    const uint8_t* depth_cue_table = nullptr;
    bool alpha_all = false;
    int alpha = 0;
    const uint8_t* sprite_source = nullptr;
    int sprite_pitch = 0;
    int flip_x = 0, flip_y = 0;
    // What the frame capture needs besides: the first pen as an index into the pen
    // table, the depth-cue table's number and the sprite's byte offset.
    int pen_index = 0;
    int depth_cue_bank = 0;
    uint32_t sprite_offset = 0;
};

// Clips a polygon to p0 >= clip; returns the number of vertices written to `out`
// (at most n + n/2 for a convex input; `out` holds `capacity`).
int zclip_if_less(int n, const PolyVertex* in, PolyVertex* out, double clip, int capacity);

class PolyManager {
public:
    static constexpr int kRowsPerUnit = 32;
    static constexpr int kBands = 16;
    static constexpr uint32_t kNone = 0xFFFFFFFFu;
    static constexpr size_t kObjectsPerChunk = 341;

    using SpanFn = void (*)(void* self, int32_t y, const PolyExtent& extent, const sys22_object_data& object, int thread);
    // Draws the `count` consecutive rows of one work unit from `first_y` on in one call, so
    // a span function sets up what is fixed for its primitive once per unit.
    using UnitFn = void (*)(void* self, int32_t first_y, const PolyExtent* extents, uint32_t count, const sys22_object_data& object,
                            int thread);
    // Draws the rows of the pieces of walked triangles (of one record) in order, working
    // each row out itself.
    using WalkFn = void (*)(void* self, const PolyWalkPiece* pieces, uint32_t count, const sys22_object_data& object, int thread);
    // Pieces of one primitive's triangles a unit holds: the triangles of one quad or
    // clipped polygon, queued one after another, share units band by band.
    static constexpr uint32_t kPiecesPerUnit = 4;

    PolyManager();
    virtual ~PolyManager() = default;
    PolyManager(const PolyManager&) = delete;
    PolyManager& operator=(const PolyManager&) = delete;

    // The next zeroed record of this frame; primitives queued after it use it.
    sys22_object_data& object_data_next();
    sys22_object_data* object_data_last() { return last_object_; }

    uint32_t render_triangle(const PolyRect& clip, SpanFn fn, void* self, const PolyVertex& a, const PolyVertex& b,
                             const PolyVertex& c);
    // Triangles drawn by a UnitFn for which `walker` names a WalkFn are queued without
    // their rows, which that function works out as it draws them; they count 0 pixels here.
    // Such a triangle queued right after another with the same function and record shares
    // its units.
    uint32_t render_triangle(const PolyRect& clip, UnitFn fn, void* self, const PolyVertex& a, const PolyVertex& b,
                             const PolyVertex& c);
    // A convex quadrilateral with two interpolated parameters (the sprites).
    uint32_t render_polygon4(const PolyRect& clip, SpanFn fn, void* self, const PolyVertex* v);
    uint32_t render_polygon4(const PolyRect& clip, UnitFn fn, void* self, const PolyVertex* v);
    // Quads whose sides are single upright edges (sprites) work out what their rows share
    // once; false takes every row in full (the tests compare the two).
    bool upright_quads = true;
    // For the fuzz programs: primitives queued from now on draw only rows first to last
    // (each as it is drawn without the limit), until all_rows().
    void limit_rows(int32_t first, int32_t last) {
        rows_limited_ = true;
        rows_first_ = first;
        rows_last_ = last;
    }
    void all_rows() { rows_limited_ = false; }
    // Whether rows top to bottom all lie outside the limit, where there is one.
    bool rows_outside(int64_t top, int64_t bottom) const { return rows_limited_ && (bottom < rows_first_ || top > rows_last_); }

    // Triangle and quadrilateral set-up (and a renderer's spans that ask `avx2()`) run in
    // AVX2 where the host has it (asked once); off, they take the plain code, which gives
    // the same values (the tests compare them).
    void use_avx2(bool on);
    bool avx2() const { return avx2_; }

    // Runs every queued unit on this thread, then empties the queue. The label names the
    // caller only.
    void wait(const char* label);

    // Counts the runs of the queue (`wait`); what span functions keep between primitives
    // holds for one run only.
    uint32_t runs() const { return runs_; }
    // Called by span functions entered on their own, outside a run.
    void next_run() { ++runs_; }

    size_t queued_units() const { return unit_count_; }
    size_t queued_primitives() const { return primitives_.size(); }
    uint32_t band_head(int band) const { return band_heads_[static_cast<size_t>(band)]; }

    struct WorkUnit {
        uint32_t chain_word = 0;  // bits 0-7 span count; bits 8+ index of a unit to run next
        uint32_t primitive = 0;
        int32_t first_y = 0;
        uint32_t previous = kNone;
        // Walked triangles' rows, drawn in this order (the extents are then unused).
        uint32_t piece_count = 0;
        std::array<PolyWalkPiece, kPiecesPerUnit> pieces;
        std::array<PolyExtent, kRowsPerUnit> extents;
    };
    const WorkUnit& unit(size_t i) const { return units_[i]; }

protected:
    // The function that draws the triangles of a UnitFn by walking their rows, if any.
    virtual WalkFn walker(UnitFn) const { return nullptr; }

private:
    PolyRect in_rows(const PolyRect& clip) const {
        if (!rows_limited_) return clip;
        PolyRect r = clip;
        r.min_y = std::max(r.min_y, rows_first_);
        r.max_y = std::min(r.max_y, rows_last_);
        return r;
    }
    bool rows_limited_ = false;
    int32_t rows_first_ = 0, rows_last_ = 0;
    struct Primitive {
        sys22_object_data* object;
        SpanFn fn;
        UnitFn unit;
        WalkFn walk;
        void* self;
    };
    void run_unit(const Primitive& p, const WorkUnit& u, uint32_t count, int thread) const;
    PolyTriangle& triangle_next();
    uint32_t new_primitive(SpanFn fn, UnitFn unit, void* self, WalkFn walk = nullptr);
    // `Wide`: the planes in four-double vectors (the AVX2 set-up only).
    template <bool Wide>
    uint32_t triangle(const PolyRect& clip, SpanFn fn, UnitFn unit, void* self, const PolyVertex& a, const PolyVertex& b,
                      const PolyVertex& c);
    // The set-up entries, plain and compiled for AVX2 (x86-64 hosts that have it).
    struct SetUp;
    uint32_t polygon4(const PolyRect& clip, SpanFn fn, UnitFn unit, void* self, const PolyVertex* v);
    WorkUnit& new_unit(uint32_t primitive, int32_t y);
    // The band of row y; rows above 0 count down from the last band.
    static size_t band_of(int32_t y) {
        static_assert(kRowsPerUnit == 32 && (kBands & (kBands - 1)) == 0);
        return static_cast<size_t>((y >> 5) & (kBands - 1));
    }
    [[gnu::noinline]] void grow_units();
    void work_item_callback(uint32_t index, int thread);
    void reset();

    PolySteps& steps_next();
    [[gnu::noinline]] void next_object_chunk();
    [[gnu::noinline]] void next_triangle_chunk();

    std::vector<std::unique_ptr<std::array<sys22_object_data, kObjectsPerChunk>>> object_chunks_;
    // The next free record and the end of its chunk, and the chunks in use this frame.
    sys22_object_data* object_free_ = nullptr;
    sys22_object_data* object_end_ = nullptr;
    size_t object_chunks_used_ = 0;
    // Steps of this frame's UnitFn triangles, in chunks so their addresses hold.
    static constexpr size_t kStepsPerChunk = 1024;
    std::vector<std::unique_ptr<std::array<PolySteps, kStepsPerChunk>>> step_chunks_;
    size_t step_count_ = 0;
    // This frame's walked triangles, in chunks so their addresses hold.
    static constexpr size_t kTrianglesPerChunk = 256;
    std::vector<std::unique_ptr<std::array<PolyTriangle, kTrianglesPerChunk>>> triangle_chunks_;
    PolyTriangle* triangle_free_ = nullptr;
    PolyTriangle* triangle_end_ = nullptr;
    size_t triangle_chunks_used_ = 0;
    sys22_object_data* last_object_ = nullptr;
    std::vector<Primitive> primitives_;
    // Units of this frame are the first unit_count_; the rest are kept from earlier frames.
    std::vector<WorkUnit> units_;
    size_t unit_count_ = 0;
    size_t unit_room_ = 0;  // units_.size(), kept so the check needs no division
    std::array<uint32_t, kBands> band_heads_{};
    // The last span function asked about and its walker.
    UnitFn walker_unit_ = nullptr;
    WalkFn walker_walk_ = nullptr;
    uint32_t runs_ = 0;
    bool avx2_ = false;
};

}  // namespace vantile::namco22
