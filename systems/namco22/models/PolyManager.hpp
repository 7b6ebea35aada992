#pragma once
// The polygon engine under the System 22 renderer: a near-plane clipper, triangle and
// quadrilateral set-up that cut primitives into horizontal spans, and deferred execution
// of those spans in work units of up to 32 rows. Nothing runs until `wait`; units of the
// same band of 32 rows run in the order they were queued.

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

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

    PolyManager();
    virtual ~PolyManager() = default;
    PolyManager(const PolyManager&) = delete;
    PolyManager& operator=(const PolyManager&) = delete;

    // The next zeroed record of this frame; primitives queued after it use it.
    sys22_object_data& object_data_next();
    sys22_object_data* object_data_last() { return last_object_; }

    uint32_t render_triangle(const PolyRect& clip, SpanFn fn, void* self, const PolyVertex& a, const PolyVertex& b,
                             const PolyVertex& c);
    uint32_t render_triangle(const PolyRect& clip, UnitFn fn, void* self, const PolyVertex& a, const PolyVertex& b,
                             const PolyVertex& c);
    // A convex quadrilateral with two interpolated parameters (the sprites).
    uint32_t render_polygon4(const PolyRect& clip, SpanFn fn, void* self, const PolyVertex* v);
    uint32_t render_polygon4(const PolyRect& clip, UnitFn fn, void* self, const PolyVertex* v);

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
        std::array<PolyExtent, kRowsPerUnit> extents;
    };
    const WorkUnit& unit(size_t i) const { return units_[i]; }

private:
    struct Primitive {
        sys22_object_data* object;
        SpanFn fn;
        UnitFn unit;
        void* self;
    };
    uint32_t new_primitive(SpanFn fn, UnitFn unit, void* self);
    uint32_t triangle(const PolyRect& clip, SpanFn fn, UnitFn unit, void* self, const PolyVertex& a, const PolyVertex& b,
                      const PolyVertex& c);
    uint32_t polygon4(const PolyRect& clip, SpanFn fn, UnitFn unit, void* self, const PolyVertex* v);
    WorkUnit& new_unit(uint32_t primitive, int32_t y);
    [[gnu::noinline]] void grow_units();
    void work_item_callback(uint32_t index, int thread);
    void reset();

    PolySteps& steps_next();

    std::vector<std::unique_ptr<std::array<sys22_object_data, kObjectsPerChunk>>> object_chunks_;
    // Steps of this frame's UnitFn triangles, in chunks so their addresses hold.
    static constexpr size_t kStepsPerChunk = 1024;
    std::vector<std::unique_ptr<std::array<PolySteps, kStepsPerChunk>>> step_chunks_;
    size_t step_count_ = 0;
    size_t object_count_ = 0;
    sys22_object_data* last_object_ = nullptr;
    std::vector<Primitive> primitives_;
    // Units of this frame are the first unit_count_; the rest are kept from earlier frames.
    std::vector<WorkUnit> units_;
    size_t unit_count_ = 0;
    std::array<uint32_t, kBands> band_heads_{};
    uint32_t runs_ = 0;
};

}  // namespace vantile::namco22
