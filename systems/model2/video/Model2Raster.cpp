// The software rasteriser: draw order, set-up, span generation, texture sampling and
// pixel colour, and the export of the same polygons for the GPU renderer.
#include "systems/model2/video/Model2Geometry.hpp"

#include "systems/model2/video/Model2PictureDiagnostics.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <type_traits>

namespace vantile::model2 {

namespace {

// The smallest normal float. Added to a depth before dividing, it keeps a depth of exactly 0 from
// dividing by zero, and rounding absorbs it at ordinary depths.
constexpr float kTinyDepth = 1.17549435e-38f;

// floor(256 * log2(1 + i / 128)): an 8.8 fixed-point log2 of the mantissa's top bits.
std::array<int32_t, 128> makeLogTable() {
    std::array<int32_t, 128> t{};
    for (int i = 0; i < 128; ++i) t[size_t(i)] = static_cast<int32_t>(std::floor(256.0 * std::log2(1.0 + i / 128.0)));
    return t;
}
// Filled during static initialisation of this translation unit, so lz must not be called from a
// static initialiser elsewhere that could run earlier.
const std::array<int32_t, 128> kLogTable = makeLogTable();

// Inputs up to 64 become 0 and the rest stretch over 0-255, truncated: 65 gives 1, 128 gives 85
// (64 * 255 / 191 = 85.4) and 255 gives 255.
std::array<uint8_t, 256> makeGamma() {
    std::array<uint8_t, 256> g{};
    for (int i = 0; i < 256; ++i) {
        const double v = (double(i) - 64.0) * 255.0 / 191.0;
        g[size_t(i)] = v > 0 ? static_cast<uint8_t>(static_cast<int>(v)) : 0;
    }
    return g;
}

// Blends two 8-bit channels at once, in bits 0-7 and 16-23, with f from 0 (all a) to 256 (all b).
// When b is below a the unsigned difference wraps and the addition wraps it back: a = 240, b = 0,
// f = 128 gives 120. The mask drops the fraction that the upper channel leaves in bits 8-15.
inline uint32_t lerp(uint32_t a, uint32_t b, uint32_t f) { return (a + (((b - a) * f) >> 8)) & 0x00FF00FFu; }

// Float to Int32 for texel positions: NaN and values beyond the range give INT32_MIN.
inline int32_t toTexel(float f) {
    // Written as a negated range test so that NaN, which fails both comparisons, is caught too.
    // The cast below is undefined for values outside int32_t.
    if (!(f > -2147483648.0f && f < 2147483648.0f)) return INT32_MIN;
    return static_cast<int32_t>(f);
}

}  // namespace

const std::array<uint8_t, 256>& Model2Geometry::gammaTable() {
    // Built on the first call, so callers need not care about static initialisation order.
    static const std::array<uint8_t, 256> g = makeGamma();
    return g;
}

// Rounds to the nearest integer with exact halves going down: 2.5 gives 2, 2.6 gives 3, -0.5 gives
// -1. Used as the start and exclusive end of a span, this takes the pixels whose centres lie
// between two edges. A centre exactly on a shared edge goes to one side only, so neighbours
// neither overlap nor leave a gap.
int32_t Model2Geometry::pixelRound(float t) {
    if (std::isnan(t)) return INT32_MIN;
    // 2147483520 is the largest float below 2^31. It and anything above, infinity included,
    // saturate here, before the cast would overflow.
    if (t >= 2147483520.0f) return INT32_MAX;
    if (t <= -2147483648.0f) return INT32_MIN;
    int32_t i = static_cast<int32_t>(t);  // toward zero, then down to the floor
    if (float(i) > t) --i;
    return (t - float(i) > 0.5f && i < INT32_MAX) ? i + 1 : i;
}

// Approximates 256 * log2(z) from the float's bits: the exponent gives the whole part and the top
// seven mantissa bits index the table. For z = 3.0 (1.5 * 2) that is 1 * 256 + kLogTable[64] = 256
// + 149 = 405. A z of 0 gives -127 * 256 = -32512, which selects the finest level.
int32_t Model2Geometry::lz(float z) {
    const uint32_t b = std::bit_cast<uint32_t>(z);
    const uint32_t magnitude = b & 0x7FFFFFFF;
    if ((b >> 31) && magnitude && magnitude <= 0x7F800000) return 0;  // z < 0 (not -0.0, not NaN)
    return (int32_t((b >> 23) & 0xFF) - 127) * 256 + kLogTable[(b >> 16) & 127];
}

// ---- texels and colours -------------------------------------------------------------

namespace {

// One texel of a sheet at texture position (x, y) of a texture at sheet position (ox, oy),
// as its value times 16. A column at or past 1024 folds to the lower half of the
// physical map: X - 1024 and Y XOR 1024, which is bit 17 of the word index.
inline uint32_t sheetTexel(const uint32_t* sheet, int ox, int oy, int x, int y) {
    const uint32_t X = uint32_t(ox + x) & 2047;
    // A word holds a block of texels four wide and two high, four bits each, so a pair of rows
    // takes 256 words. With ox = oy = 0, texel (5, 2) is in word 256 + 1 at shift 8.
    const uint32_t word = ((X & 1023) >> 2) | ((X & 1024) << 7);
    const uint32_t row = ((uint32_t(oy + y) & 2047) >> 1) << 8;
    // Bit 1 of the sheet column picks the halfword, but the place inside its 2x2 block comes from
    // the parity of x and y in the texture, not on the sheet. The two differ when a level's origin
    // is odd.
    const uint32_t shift = ((X >> 1) & 1) * 16 + ((x & 1) ? 0u : 4u) + ((y & 1) ? 0u : 8u);
    return ((sheet[(row ^ word) & 0x7FFFF] >> shift) & 15) << 4;
}

}  // namespace

const uint8_t* Model2Geometry::decodedLevel(const uint32_t* sheet, int ox, int oy, int width, int height) const {
    constexpr int kMaxTexels = 256 * 256;
    constexpr size_t kEntries = 64;
    // Null tells the sampler to read the sheet directly, so an empty or oversized level still
    // works without the cache.
    if (width < 1 || height < 1 || width * height > kMaxTexels) return nullptr;
    for (Decoded& d : decoded_)
        if (d.pass == pass_ && d.sheet == sheet && d.ox == ox && d.oy == oy && d.width == width && d.height == height)
            return d.texels.data();
    // Up to 64 levels, then the oldest is replaced (a sampler holds at most 14 of the newest).
    if (decoded_.size() < kEntries) {
        decoded_.reserve(kEntries);
        decoded_.emplace_back();
        // Room for the largest level at once: an entry then never grows, and a frame
        // allocates nothing once the cache is full.
        decoded_.back().texels.reserve(kMaxTexels);
    }
    Decoded& d = decoded_.size() < kEntries ? decoded_.back() : decoded_[decodedNext_];
    if (decoded_.size() == kEntries) decodedNext_ = (decodedNext_ + 1) % kEntries;
    d.sheet = sheet;
    d.ox = ox;
    d.oy = oy;
    d.width = width;
    d.height = height;
    // The pass number is part of the match above. Raising pass_ makes all older entries stale at
    // once, with no need to clear them.
    d.pass = pass_;
    d.texels.resize(size_t(width) * size_t(height));
    // Row-major with no padding, as bilinear expects when it forms its row pointers. The largest
    // texel value is 240, so a byte holds it.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) d.texels[size_t(y * width + x)] = uint8_t(sheetTexel(sheet, ox, oy, x, y));
    return d.texels.data();
}

// Keeps references to the geometry and the polygon's parameters, so both must outlive the sampler.
Model2Geometry::Sampler::Sampler(const Model2Geometry& geometry, const Model2Extra& ex) : g(geometry), e(ex) {
    const int size = std::min(e.texwidth, e.texheight);
    // The coarsest level is the one whose shorter side is two texels: a side of 32 has bit_width 6
    // and so a maxLevel of 4 (32 >> 4 = 2).
    maxLevel = size > 0 ? std::bit_width(unsigned(size)) - 2 : 0;
    topLevel = std::max(maxLevel, 0);
}

// A level's size and place, worked out the first time a pixel asks for it.
void Model2Geometry::Sampler::prepare(int level) {
    // Slot 0 belongs to level -1, the fine texture, so levels are stored one place up.
    Level& l = levels[level + 1];
    l.asked = true;
    if (level >= 0) {
        l.width = e.texwidth >> level;
        l.height = e.texheight >> level;
        // Each level's origin lies halfway from the previous one to column 2048 and row 1024. For
        // texx = 64 the columns are 64, 1056 and 1552 at levels 0, 1 and 2. This relies on the
        // right shift of a negative value being arithmetic.
        l.ox = ((e.texx - 2048) >> level) & 2047;
        l.oy = ((e.texy - 1024) >> level) & 1023;
        // Neighbouring levels alternate between the two sheets, so the two levels blended in
        // sample come from different ones.
        l.sheet = g.tex_[(level & 1) ? e.sheet1 : e.sheet0];
    } else {
        // This replaces the whole entry, including the flag set above, so the list has to end in
        // true or the level would be prepared again on each read.
        l = {g.tex_[e.sheet1], 128, 128, e.utexx, e.utexy, nullptr, true};
    }
    // With two or more texels each way every position the filter reads lies inside the
    // texture; a one-texel level can step outside it and is read from the sheet.
    if (l.width >= 2 && l.height >= 2) l.decoded = g.decodedLevel(l.sheet, l.ox, l.oy, l.width, l.height);
}

// Filters four texels around (u, v), given in 1/256 texel of level 0. For a see-through polygon
// the result also carries coverage in bits 16-23, from 0 to 128, which the caller compares with
// 0x400000. A level outside the table reads as 0.
uint32_t Model2Geometry::Sampler::bilinear(int level, int32_t u, int32_t v, bool translucent) {
    if (level + 1 >= kLevels) return 0;
    Level& l = levels[level + 1];
    if (!l.asked) prepare(level);
    if (level >= 0) {
        u >>= level;
        v >>= level;
    } else {
        // The fine texture is scaled up by 2 to the power of this shift: utexminlod 0, 1, 2 and 3
        // give factors of 2, 4, 16 and 256. The shift is done unsigned so that large or negative
        // positions wrap.
        const int shift = 1 << e.utexminlod;
        u = static_cast<int32_t>(static_cast<uint32_t>(u) << shift);
        v = static_cast<int32_t>(static_cast<uint32_t>(v) << shift);
    }
    const int width = l.width, height = l.height, ox = l.ox, oy = l.oy;
    if (!l.decoded && (width < 1 || height < 1)) return 0;  // a decoded level has 2 or more each way
    // The bit just above the texture's width tells odd repeats from even ones, and inverting all
    // bits runs the odd ones backwards. With width 32, u = 8192 + 10 lands on 8181, ten steps in
    // from the far edge. It must come before the half-texel offset below, so that the reflection
    // is about the texture's edge.
    if (e.mirrorx && (u & (width << 8))) u = ~u;
    if (e.mirrory && (v & (height << 8))) v = ~v;
    // Half a texel is taken off so that a fraction of 0 falls on a texel's centre: u = 128 reads
    // texel 0 alone.
    u = static_cast<int32_t>(static_cast<uint32_t>(u) - 128u);
    v = static_cast<int32_t>(static_cast<uint32_t>(v) - 128u);
    uint32_t fu = uint32_t(u) & 255, fv = uint32_t(v) & 255;
    // The masks wrap positions only because widths and heights are powers of two, which setup
    // guarantees with 32 << n.
    int x0 = (u >> 8) & (width - 1), x1 = (x0 + 1) & (width - 1);
    int y0 = (v >> 8) & (height - 1), y1 = (y0 + 1) & (height - 1);
    // x1 == 0 means the pair straddles the texture's edge. Without wrapping, the nearer side is
    // taken whole: a fraction of 128 or more means texel 0, less means the last texel, reached
    // with a weight of 256. Mirrored textures come through here too, since setup clears their wrap
    // flag.
    if (!e.wrapx && x1 == 0) {
        if (fu >= 128) {
            x0 = 0;
            x1 = 1;
            fu = 0;
        } else {
            x1 = x0;
            x0 = x0 - 1;
            fu = 256;
        }
    }
    if (!e.wrapy && y1 == 0) {
        if (fv >= 128) {
            y0 = 0;
            y1 = 1;
            fv = 0;
        } else {
            y1 = y0;
            y0 = y0 - 1;
            fv = 256;
        }
    }
    uint32_t t00, t01, t10, t11;
    if (l.decoded) {
        const uint8_t* r0 = l.decoded + y0 * width;
        const uint8_t* r1 = l.decoded + y1 * width;
        t00 = r0[x0];
        t01 = r0[x1];
        t10 = r1[x0];
        t11 = r1[x1];
    } else {
        t00 = sheetTexel(l.sheet, ox, oy, x0, y0);
        t01 = sheetTexel(l.sheet, ox, oy, x1, y0);
        t10 = sheetTexel(l.sheet, ox, oy, x0, y1);
        t11 = sheetTexel(l.sheet, ox, oy, x1, y1);
    }
    if (translucent) {
        // In a see-through texture 240 (a stored 15) is the transparent texel. Solid texels get a
        // coverage of 0x80 in the upper channel. A transparent one borrows its neighbour's value
        // without coverage, so 240 does not bleed into the edge: between 240 and 96 at fu = 64 the
        // result is 0x200060, value 96 with a quarter of full coverage.
        if (t00 != 240) t00 += 0x800000;
        if (t01 != 240) t01 += 0x800000;
        if (t10 != 240) t10 += 0x800000;
        if (t11 != 240) t11 += 0x800000;
        if (t00 == 240) t00 = t01 & 0xFF;
        if (t01 == 240) t01 = t00 & 0xFF;
        if (t10 == 240) t10 = t11 & 0xFF;
        if (t11 == 240) t11 = t10 & 0xFF;
    }
    uint32_t top = lerp(t00, t01, fu), bottom = lerp(t10, t11, fu);
    if (translucent) {
        // A row still at exactly 240 had two transparent texels, so it borrows from the other row
        // in the same way. If both are transparent the result stays 240 with no coverage, and the
        // pixel is dropped.
        if (top == 240) top = bottom & 0xFF;
        if (bottom == 240) bottom = top & 0xFF;
    }
    return lerp(top, bottom, fv);
}


uint32_t Model2Geometry::bilinear(const Model2Extra& e, int level, int32_t u, int32_t v, bool translucent) const {
    // Texture memory may have changed since the last call, so a read outside a drawing pass starts
    // a pass of its own and decodes its levels afresh.
    ++pass_;
    Sampler s(*this, e);
    return s.bilinear(level, u, v, translucent);
}

uint32_t Model2Geometry::colourOf(const Model2Extra& e, int l) const {
    const uint32_t c = pal_[(uint32_t(e.colorbase) & 0x1FFF) ^ 0x1000];
    // The palette word holds three 5-bit channels. Each picks a 256-entry row of the translation
    // table, in blocks starting at 0, 0x2000 and 0x4000, and l is the intensity within the row.
    return colourAt(((c & 31) << 8), 0x2000 + (((c >> 5) & 31) << 8), 0x4000 + (((c >> 10) & 31) << 8), l);
}

uint32_t Model2Geometry::colourAt(uint32_t red, uint32_t green, uint32_t blue, int l) const {
    const auto& g = gammaTable();
    const uint32_t r = g[xlat_[(red + uint32_t(l)) & 0x7FFF] & 0xFF];
    const uint32_t gr = g[xlat_[(green + uint32_t(l)) & 0x7FFF] & 0xFF];
    const uint32_t b = g[xlat_[(blue + uint32_t(l)) & 0x7FFF] & 0xFF];
    // Alpha is set on each colour, so even black is non-zero. The span loops and the colour cache
    // rely on 0 meaning empty.
    return 0xFF000000u | r << 16 | gr << 8 | b;
}

uint32_t Model2Geometry::flatColour(const Model2Extra& e) const { return colourOf(e, e.luma >> 2); }

inline uint32_t Model2Geometry::Sampler::sample(bool see, float z, int32_t u, int32_t v) {
    // 128 units of d make one level, and the low seven bits, doubled, are the blend towards the
    // next. With d = 300 the level is 2 and the weight (300 - 256) * 2 = 88 out of 256.
    const int32_t d = lz(z) - e.texlod;
    const int coarse = d >> 7;
    const int level = coarse < 0 ? 0 : (coarse > topLevel ? topLevel : coarse);
    uint32_t t = bilinear(level, u, v, see);
    if (d >= 1 && coarse < maxLevel) t = lerp(t, bilinear(level + 1, u, v, see), uint32_t(d & 127) * 2);
    else if (e.utex && d < 0) t = lerp(t, bilinear(-1, u, v, see), uint32_t(std::min((-d) >> e.utexminlod, 127)));
    return t;
}

uint32_t Model2Geometry::sample(const Model2Extra& e, bool see, float z, int32_t u, int32_t v) const {
    ++pass_;
    Sampler s(*this, e);
    return s.sample(see, z, u, v);
}

// The one-pixel form of the work done in renderPolygon's span loop, and the two must agree. It
// returns false, leaving colour untouched, when coverage is below half (0x400000 of 0x800000).
bool Model2Geometry::texturedColour(const Model2Extra& e, int renderer, float z, int32_t u, int32_t v, uint32_t& colour) const {
    const bool see = renderer == 3;
    uint32_t t = sample(e, see, z, u, v);
    if (see) {
        if (t < 0x400000) return false;
        t &= 0xFF;
    }
    // A luma table has 128 entries and t >> 1 is at most 120, so the lookup stays within the
    // polygon's own table.
    const uint32_t lv = luma_[(uint32_t(e.lumabase) + (t >> 1)) & 0x7FFF];
    const int l = int(std::min<uint32_t>((lv * uint32_t(e.luma)) >> 8, 63));
    colour = colourOf(e, l);
    return true;
}

// ---- set-up --------------------------------------------------------------------------

bool Model2Geometry::setup(int index, Model2Setup& s) const {
    const Model2Polygon& p = polys[size_t(index)];
    // Turns a stored polygon into screen positions, clip limits and decoded header fields. False
    // means there is nothing to draw, and s may then be only partly filled.
    s.count = std::clamp(p.numVertices, 0, 8);
    const float cx = float(p.center[0]) + float(crtcX);
    const float cy = float(int(crtcY) - p.center[1] + 384);
    for (int k = 0; k < s.count; ++k) {
        // Works on a copy, so the stored vertices stay as they were and a polygon can be set up
        // again for another band or for the GPU export.
        Model2Vertex v = polyVerts[size_t(8 * index + k)];
        const float d = v.z + kTinyDepth;
        v.x = cx + v.x / d;
        v.y = cy - v.y / d;
        // A vertex without a position cannot be placed: the polygon is not drawn.
        if (std::isnan(v.x) || std::isnan(v.y)) return false;
        s.v[size_t(k)] = v;
    }
    // The clip limits are inclusive. The viewport's rows count upward while the screen's count
    // downward, so entries 3 and 1 swap roles: with renderY = 0, a viewport from 100 to 300 covers
    // rows 84 to 284.
    s.clipX0 = std::max(renderX + p.viewport[0], 0);
    s.clipX1 = std::min(renderX + p.viewport[2], 495);
    s.clipY0 = 384 + std::max(renderY - p.viewport[3], -384);
    s.clipY1 = std::min(384 + renderY - p.viewport[1], 383);
    if (s.clipX1 < s.clipX0 || s.clipY1 < s.clipY0) return false;
    const auto& th = p.texheader;
    s.renderer = (th[0] >> 13) & 3;
    Model2Extra& e = s.e;
    e = Model2Extra{};
    // The header byte picks a 128-entry table; the last one, 255, ends at 255 * 128 + 127 =
    // 0x7FFF, the end of the masked range.
    e.lumabase = (th[1] & 0xFF) * 128;
    e.colorbase = (th[3] >> 6) & 0x3FF;
    e.checker = th[0] & 0x8000;
    e.texlod = p.texlod;
    e.luma = p.luma;
    e.header = th;
    if (s.renderer >= 2) {
        e.sheet0 = (th[2] >> 12) & 1;
        e.sheet1 = 1 - e.sheet0;
        e.texwidth = 32 << (th[0] & 7);
        e.texheight = 32 << ((th[0] >> 3) & 7);
        e.texx = (th[2] & 63) * 32;
        e.texy = ((th[2] >> 6) & 31) * 32;
        e.mirrorx = th[0] & 0x100;
        e.mirrory = th[0] & 0x200;
        // Mirroring takes precedence over wrapping. With both bits set, the texture mirrors and
        // the filter holds at its edges.
        e.wrapx = (th[0] & 0x40) && !e.mirrorx;
        e.wrapy = (th[0] & 0x80) && !e.mirrory;
        e.utexminlod = (th[0] >> 10) & 3;
        e.utex = th[0] & 0x1000;
        e.utexx = ((th[2] >> 13) & 1) * 128;
        e.utexy = ((th[2] >> 14) & 3) * 128;
        for (int k = 0; k < s.count; ++k) {
            Model2Vertex& v = s.v[size_t(k)];
            // From here z holds 1/z and u, v hold u/z, v/z, which change linearly across the
            // screen, so the span loop can step them and divide back per pixel. The factor 0.125
            // makes a vertex u of 24 read as texel 3. Flat polygons keep their plain z, so code
            // using s.v must check the renderer first.
            const float q = 1.0f / (v.z + kTinyDepth);
            v.z = q;
            v.u = v.u * q * 0.125f;
            v.v = v.v * q * 0.125f;
        }
    }
    return true;
}

// ---- span generation -----------------------------------------------------------------

template <typename Span>
void Model2Geometry::rasterTriangle(const Model2Vertex& a, const Model2Vertex& b, const Model2Vertex& c, const Model2Setup& s, Span&& span) {
    const Model2Vertex* t = &a;
    const Model2Vertex* m = &b;
    const Model2Vertex* bo = &c;
    // Three conditional swaps sort the vertices by y. Only the pointers move.
    if (m->y < t->y) std::swap(t, m);
    if (bo->y < m->y) std::swap(m, bo);
    if (m->y < t->y) std::swap(t, m);
    const Model2Vertex &T = *t, &M = *m, &B = *bo;
    const int y0 = std::max(s.clipY0, pixelRound(T.y));
    const int y1 = std::min(s.clipY1 + 1, pixelRound(B.y));
    if (y0 >= y1) return;
    drawnY0_ = std::min(drawnY0_, y0);
    drawnY1_ = std::max(drawnY1_, y1 - 1);
    auto slope = [](const Model2Vertex& p, const Model2Vertex& q) {
        // A level edge has no slope to compute; 0 avoids the division.
        return q.y != p.y ? (q.x - p.x) / (q.y - p.y) : 0.0f;
    };
    const float sTB = slope(T, B), sTM = slope(T, M), sMB = slope(M, B);
    const float det = (M.x - T.x) * (B.y - T.y) - (B.x - T.x) * (M.y - T.y);
    float qx[3] = {0, 0, 0}, qy[3] = {0, 0, 0};
    const float at[3] = {T.z, T.u, T.v};
    // det is twice the signed area. For a sliver the gradients stay 0 and the whole triangle takes
    // the top vertex's values, instead of dividing by almost nothing.
    if (std::fabs(det) >= 1e-5f) {
        const float am[3] = {M.z, M.u, M.v}, ab[3] = {B.z, B.u, B.v};
        for (int k = 0; k < 3; ++k) {
            const float dm = am[k] - at[k], db = ab[k] - at[k];
            qx[k] = (dm * (B.y - T.y) - db * (M.y - T.y)) / det;
            qy[k] = (db * (M.x - T.x) - dm * (B.x - T.x)) / det;
        }
    }
    for (int y = y0; y < y1; ++y) {
        const float yc = float(y) + 0.5f;
        const float xa = T.x + sTB * (yc - T.y);
        const float xb = yc < M.y ? T.x + sTM * (yc - T.y) : M.x + sMB * (yc - M.y);
        // The edges may come in either order, so min and max below make winding irrelevant. Edges
        // at 2.3 and 5.6 round to 2 and 6 and cover pixels 2 to 5.
        const int ra = pixelRound(xa), rb = pixelRound(xb);
        const int first = std::max(s.clipX0, std::min(ra, rb));
        const int end = std::min(s.clipX1 + 1, std::max(ra, rb));
        if (first >= end) continue;
        // Values are taken at the centre of the first pixel left after clipping, so a clipped span
        // starts with the right texture position.
        const float px = float(first) + 0.5f - T.x, py = yc - T.y;
        span(y, first, end, at[0] + qx[0] * px + qy[0] * py, at[1] + qx[1] * px + qy[1] * py, at[2] + qx[2] * px + qy[2] * py,
             qx[0], qx[1], qx[2]);
    }
}

// Draws a convex polygon by walking two chains of edges from the top vertex to the bottom one,
// forwards and backwards through the list. Unlike the triangle's, the gradients are worked out per
// row from the two edges, so the vertices need not lie in one plane.
template <typename Span>
void Model2Geometry::rasterPolygon(const Model2Vertex* v, int n, const Model2Setup& s, Span&& span) {
    int top = 0, bottom = 0;
    for (int k = 1; k < n; ++k) {
        if (v[k].y < v[top].y) top = k;
        if (v[k].y > v[bottom].y) bottom = k;
    }
    if (top == bottom) return;
    struct Edge {
        int v1, v2;
        float dxdy, dz, du, dv;
    };
    struct Chain {
        Edge e[8];
        int count = 0, at = 0;
    } chains[2];
    for (int side = 0; side < 2; ++side) {
        Chain& ch = chains[side];
        int i = top;
        while (i != bottom && ch.count < 8) {
            const int j = side == 0 ? (i + 1) % n : (i + n - 1) % n;
            const float dy = v[j].y - v[i].y;
            // Level edges are left out: they cover no rows, and their slope would divide by zero.
            if (dy != 0)
                ch.e[ch.count++] = {i, j, (v[j].x - v[i].x) / dy, (v[j].z - v[i].z) / dy, (v[j].u - v[i].u) / dy, (v[j].v - v[i].v) / dy};
            i = j;
        }
        if (ch.count == 0) return;
    }
    int left = 0;
    {
        const Edge& a = chains[0].e[0];
        const Edge& b = chains[1].e[0];
        // If both first edges end at the same vertex, comparing its x with itself says nothing, so
        // the slopes decide.
        if (a.v2 == b.v2) left = a.dxdy <= b.dxdy ? 0 : 1;
        else left = v[a.v2].x <= v[b.v2].x ? 0 : 1;
    }
    Chain& L = chains[left];
    Chain& R = chains[1 - left];
    const int y0 = std::max(s.clipY0, pixelRound(v[top].y));
    const int y1 = std::min(s.clipY1 + 1, pixelRound(v[bottom].y));
    if (y0 < y1) {
        drawnY0_ = std::min(drawnY0_, y0);
        drawnY1_ = std::max(drawnY1_, y1 - 1);
    }
    for (int y = y0; y < y1; ++y) {
        const float yc = float(y) + 0.5f;
        for (Chain* ch : {&L, &R})
            while (ch->at + 1 < ch->count && yc < v[bottom].y && v[ch->e[ch->at].v2].y < yc) ch->at++;
        const Edge& el = L.e[L.at];
        const Edge& er = R.e[R.at];
        const Model2Vertex& a = v[el.v1];
        const Model2Vertex& b = v[er.v1];
        // Measured from the edge's own start rather than accumulated, so rows can begin anywhere
        // inside the polygon, as clipping and bands require.
        const float dl = yc - a.y, dr = yc - b.y;
        const float xl = a.x + el.dxdy * dl, xr = b.x + er.dxdy * dr;
        const float zl = a.z + el.dz * dl, zr = b.z + er.dz * dr;
        const float ul = a.u + el.du * dl, ur = b.u + er.du * dr;
        const float vl = a.v + el.dv * dl, vr = b.v + er.dv * dr;
        const int rl = pixelRound(xl), rr = pixelRound(xr);
        const int first = std::max(s.clipX0, std::min(rl, rr));
        const int end = std::min(s.clipX1 + 1, std::max(rl, rr));
        if (first >= end) continue;
        // The division cannot be by zero: a non-empty span means the two x values rounded
        // differently, so they differ.
        const float inv = 1.0f / (xr - xl);
        const float sz = (zr - zl) * inv, su = (ur - ul) * inv, sv = (vr - vl) * inv;
        const float off = float(first) + 0.5f - xl;
        span(y, first, end, zl + sz * off, ul + su * off, vl + sv * off, sz, su, sv);
    }
}

void Model2Geometry::solidSpan(int y, int x0, int x1, uint32_t colour, bool checker) {
    int step = 1;
    if (checker) {
        // A checkered polygon draws just the pixels where x + y is odd: on row 2 a span from 4
        // starts at 5 and goes on to 7. The textured loop uses the same rule.
        if (((x0 + y) & 1) == 0) ++x0;
        step = 2;
    }
    uint32_t* d = &dest[size_t(y * kStride)];
    // Polygons arrive front to back, so a pixel already set belongs to something in front and is
    // kept.
    for (int x = x0; x < x1; x += step)
        if (!d[x]) d[x] = colour;
}

// Counts a textured pixel and, at the probe's position, prints how its colour was made.
void Model2Geometry::observe(const Model2Setup& s, int x, int y, float z, int32_t u, int32_t v, uint32_t t, uint32_t shade) {
    const Model2Extra& e = s.e;
    const uint32_t lv = luma_[(uint32_t(e.lumabase) + shade) & 0x7FFF];
    const uint32_t product = lv * uint32_t(e.luma);
    if (Model2PictureDiagnostics::stats) {
        pixelCount[s.renderer == 3 ? 3 : 2] += 1;
        // A product below 256 becomes intensity 0 after the shift by 8.
        if (product < 256) lumaZero += 1;
    }
    if (!Model2PictureDiagnostics::probe || x != Model2PictureDiagnostics::probeX || y != Model2PictureDiagnostics::probeY) return;
    const int l = int(std::min<uint32_t>(product >> 8, 63));
    // Repeats the level and colour arithmetic of Sampler and colourAt to show the values in
    // between, so a change there has to be made here as well.
    const int size = std::min(e.texwidth, e.texheight);
    const int maxLevel = size > 0 ? std::bit_width(unsigned(size)) - 2 : 0;
    const int level = std::clamp((lz(z) - e.texlod) >> 7, 0, std::max(maxLevel, 0));
    const uint32_t c = pal_[(uint32_t(e.colorbase) & 0x1FFF) ^ 0x1000];
    const uint32_t xr = xlat_[(((c & 31) << 8) + uint32_t(l)) & 0x7FFF];
    const uint32_t xg = xlat_[(0x2000 + (((c >> 5) & 31) << 8) + uint32_t(l)) & 0x7FFF];
    const uint32_t xb = xlat_[(0x4000 + (((c >> 10) & 31) << 8) + uint32_t(l)) & 0x7FFF];
    const auto& g = gammaTable();
    std::printf("probe (%d,%d): z %.3f level %d u %d v %d t %08X lumabase %X l %d luma %d colorbase [%03X] %04X -> xlat %04X %04X "
                "%04X -> %02X %02X %02X  tex %dx%d at %d,%d sheet %d  header %04X %04X %04X %04X\n",
                x, y, double(z), level, u, v, t, e.lumabase, l, e.luma, e.colorbase, c & 0x7FFF, xr, xg, xb, g[xr & 0xFF], g[xg & 0xFF],
                g[xb & 0xFF], e.texwidth, e.texheight, e.texx, e.texy, e.sheet0, e.header[0], e.header[1], e.header[2], e.header[3]);
}

void Model2Geometry::renderPolygon(int index) {
    Model2Setup s;
    if (!setup(index, s)) return;
    // A band's pass (renderLines) draws its rows alone: each row is worked out from the
    // polygon's vertices, not from the row above, so they come out as in a whole pass.
    s.clipY0 = std::max(s.clipY0, bandFirst_);
    s.clipY1 = std::min(s.clipY1, bandEnd_ - 1);
    if (s.clipY1 < s.clipY0) return;
    // Counted after clipping but before the next test, so polygons of renderer 1 are counted
    // although they are not drawn. Drawing in bands counts a polygon once for each band it
    // reaches.
    if (Model2PictureDiagnostics::stats) rendererCount[size_t(s.renderer)] += 1;
    if (s.renderer == 1 || s.count < 3) return;
    const Model2Extra& e = s.e;
    if (s.renderer == 0) {
        const uint32_t colour = flatColour(e);
        auto span = [&](int y, int x0, int x1, float, float, float, float, float, float) { solidSpan(y, x0, x1, colour, e.checker); };
        if (s.count == 3) rasterTriangle(s.v[0], s.v[1], s.v[2], s, span);
        else rasterPolygon(s.v.data(), s.count, s, span);
        return;
    }
    // The polygon's colour, looked up once: only the level changes from pixel to pixel.
    const uint32_t c = pal_[(uint32_t(e.colorbase) & 0x1FFF) ^ 0x1000];
    const uint32_t red = (c & 31) << 8, green = 0x2000 + (((c >> 5) & 31) << 8), blue = 0x4000 + (((c >> 10) & 31) << 8);
    const uint8_t* lumaTable = luma_;
    const uint32_t lumabase = uint32_t(e.lumabase), polyLuma = uint32_t(e.luma);
    Sampler sampler(*this, e);
    // The polygon's colour for each intensity step (t >> 1 of 0-120) through its luma
    // table and colour translation, looked up when first used; kept for the next polygon
    // when that has the same colour, luma table and luma (as strips of one model do).
    const std::array<uint32_t, 6> key = {red, green, blue, lumabase, polyLuma, uint32_t(pass_)};
    // The pass number is in the key, so colours looked up in an earlier pass are dropped even if
    // the polygon looks the same.
    if (key != colourKey_) {
        colourKey_ = key;
        colourCache_.fill(0);  // a colour is never 0 (alpha 0xFF): 0 is "not looked up yet"
    }
    uint32_t* colours = colourCache_.data();
    // One span loop for each renderer, so the see-through tests fold away for renderer 2.
    // Diagnostics (counts, the probe) take their own copy of the loop, so that the usual
    // one carries no test for them.
    auto draw = [&](auto seeThrough, auto watched) {
        constexpr bool see = decltype(seeThrough)::value;
        constexpr bool instrumented = decltype(watched)::value;
        auto span = [&](int y, int x0, int x1, float w, float u, float v, float dw, float du, float dv) {
            if (e.checker) {
                // Moving the start by one pixel moves the interpolated values with it, and the
                // doubled gradients below match the step of two.
                if (((x0 + y) & 1) == 0) {
                    ++x0;
                    w += dw;
                    u += du;
                    v += dv;
                }
                dw *= 2;
                du *= 2;
                dv *= 2;
            }
            const int step = e.checker ? 2 : 1;
            // Texel positions are in 1/256 texel: scaled once here rather than per pixel.
            u *= 256.0f;
            v *= 256.0f;
            du *= 256.0f;
            dv *= 256.0f;
            uint32_t* d = &dest[size_t(y * kStride)];
            for (int x = x0; x < x1; x += step, w += dw, u += du, v += dv) {
                // Hidden pixels are skipped before the costly part, the division and texture
                // filtering.
                if (d[x]) continue;
                // w is the interpolated 1/z, so this gives the depth back, and multiplying by it
                // turns u/z into u. toTexel covers the infinities and NaNs that appear when w is
                // 0.
                const float z = 1.0f / w;
                uint32_t t = sampler.sample(see, z, toTexel(u * z), toTexel(v * z));
                if constexpr (see) {
                    if (t < 0x400000) continue;  // see-through: no mark, polygons behind show
                    t &= 0xFF;
                }
                const uint32_t shade = (t >> 1) & 127;
                if constexpr (instrumented) observe(s, x, y, z, toTexel(u * z), toTexel(v * z), t, shade);
                uint32_t colour = colours[shade];
                if (!colour) {
                    const uint32_t product = (lumaTable[(lumabase + shade) & 0x7FFF] * polyLuma) >> 8;
                    colour = colours[shade] = colourAt(red, green, blue, product > 63 ? 63 : int(product));
                }
                d[x] = colour;
            }
        };
        if (s.count == 3) rasterTriangle(s.v[0], s.v[1], s.v[2], s, span);
        else rasterPolygon(s.v.data(), s.count, s, span);
    };
    const bool watched = Model2PictureDiagnostics::stats || Model2PictureDiagnostics::probe;
    if (watched) {
        if (s.renderer == 3) draw(std::true_type{}, std::true_type{});
        else draw(std::false_type{}, std::true_type{});
    } else {
        if (s.renderer == 3) draw(std::true_type{}, std::false_type{});
        else draw(std::false_type{}, std::false_type{});
    }
}

// Later windows first, and within a window nearer keys first, each bucket from its head.
// A polygon keeps the low 8 bits of its window number, so only windows 0-255 can match;
// the polygons are sorted by window in two passes over the keys instead of one pass over
// the keys per window (a list can hold thousands of window commands).
template <typename Fn>
void Model2Geometry::walkDrawOrder(Fn&& fn) const {
    if (polyCount < 1 || maxZ < minZ) return;
    const int top = std::min(curWindow, 255);
    std::array<int, 256> start{};
    auto eachPolygon = [&](auto&& visit) {
        // Walks the depth buckets from nearest to farthest, following each bucket's linked list.
        // Both passes below must visit the same polygons in the same order.
        for (int key = minZ; key <= maxZ; ++key)
            for (int32_t i = sorted[size_t(key)]; i >= 0 && i < polyCount; i = polys[size_t(i)].next)
                if (polys[size_t(i)].window <= top) visit(i);
    };
    eachPolygon([&](int32_t i) { start[polys[size_t(i)].window] += 1; });
    int at = 0;
    // Turns the counts into starting places, highest window first: two polygons in window 2 and
    // three in window 0 start at 0 and 2.
    for (int w = top; w >= 0; --w) {
        const int count = start[size_t(w)];
        start[size_t(w)] = at;
        at += count;
    }
    drawOrder_.resize(size_t(at));
    // Placing polygons in visiting order keeps the nearest first within each window.
    eachPolygon([&](int32_t i) { drawOrder_[size_t(start[polys[size_t(i)].window]++)] = i; });
    for (int32_t i : drawOrder_) fn(int(i));
}

void Model2Geometry::render(uint32_t* out) {
    // Once drawn, the picture is kept, and further calls only copy it over out. An empty list
    // returns without touching out or setting the flag.
    if (!renderDone) {
        if (polyCount < 1) return;
        ++pass_;  // texture memory may have changed since the last drawing pass
        // Only the rows the last pass drew can hold a pixel. Row by row: each row is one
        // short clear rather than one long one.
        for (int y = drawnY0_; y <= drawnY1_; ++y) std::memset(&dest[size_t(y * kStride)], 0, kWidth * sizeof(uint32_t));
        // An empty range, first row above last, so that both row loops do nothing if no polygon
        // reaches the screen.
        drawnY0_ = kHeight;
        drawnY1_ = -1;
        walkDrawOrder([this](int i) { renderPolygon(i); });
        renderDone = true;
    }
    // Rows no polygon reached are clear: `out` keeps them as they are.
    for (int y = drawnY0_; y <= drawnY1_; ++y) {
        const uint32_t* d = &dest[size_t(y * kStride)];
        uint32_t* o = out + y * kWidth;
        for (int x = 0; x < kWidth; ++x) o[x] = d[x] ? d[x] : o[x];  // branch-free: vectorises
    }
}

void Model2Geometry::renderLines(uint32_t* out, int firstLine, int endLine) {
    bandFirst_ = std::clamp(firstLine, 0, kHeight);
    bandEnd_ = std::clamp(endLine, bandFirst_, kHeight);
    // Cleared before, so that render draws rather than copying an earlier picture, and again
    // afterwards, so that a later call does not take this band for the whole picture.
    renderDone = false;
    render(out);
    renderDone = false;
    // Back to the full height, which a plain render call expects.
    bandFirst_ = 0;
    bandEnd_ = kHeight;
}

void Model2Geometry::exportForGPU(std::vector<Model2GPUPolygon>& polygons, std::vector<Model2GPUVertex>& vertices) {
    polygons.clear();
    vertices.clear();
    walkDrawOrder([&](int i) {
        Model2Setup s;
        // Skips what renderPolygon would not draw, so polygon indices count only exported ones.
        if (!setup(i, s) || s.renderer == 1 || s.count < 3) return;
        const Model2Extra& e = s.e;
        Model2GPUPolygon g{};
        g.renderer = s.renderer;
        g.checker = e.checker ? 1 : 0;
        g.clipX0 = float(s.clipX0);
        g.clipY0 = float(s.clipY0);
        // The right and bottom limits become exclusive edges: an inclusive 495 is sent as 496.
        g.clipX1 = float(s.clipX1 + 1);
        g.clipY1 = float(s.clipY1 + 1);
        const bool textured = s.renderer >= 2;
        if (!textured) {
            g.solidColor = flatColour(e);
        } else {
            g.texWidth = e.texwidth;
            g.texHeight = e.texheight;
            g.texX = e.texx;
            g.texY = e.texy;
            g.sheet0 = e.sheet0;
            g.sheet1 = e.sheet1;
            g.flags = (e.wrapx ? 1 : 0) | (e.wrapy ? 2 : 0) | (e.mirrorx ? 4 : 0) | (e.mirrory ? 8 : 0) | (e.utex ? 16 : 0);
            g.utexMinLOD = e.utexminlod;
            g.utexX = e.utexx;
            g.utexY = e.utexy;
            g.texLOD = e.texlod;
            g.luma = e.luma;
            g.lumaBase = e.lumabase;
            const uint32_t c = pal_[(uint32_t(e.colorbase) & 0x1FFF) ^ 0x1000];
            g.colorR = int32_t((c & 31) << 8);
            g.colorG = int32_t(0x2000 | ((c >> 5) & 31) << 8);
            g.colorB = int32_t(0x4000 | ((c >> 10) & 31) << 8);
        }
        const uint32_t index = uint32_t(polygons.size());
        polygons.push_back(g);
        auto vertex = [&](const Model2Vertex& v) {
            // Each vertex carries its polygon's index, so the renderer can find the parameters
            // without a draw call per polygon.
            Model2GPUVertex o{v.x, v.y, 0, 0, 0, index};
            if (textured) {
                // setup left 1/z and u/z here; this undoes it, giving the depth as w and plain
                // texel positions. The lower bound keeps a zero or negative value from producing
                // an infinite or negative w.
                const float w = 1.0f / std::max(v.z, kTinyDepth);
                o.w = w;
                o.u = v.u * w;
                o.v = v.v * w;
            } else {
                o.w = std::max(v.z, 1e-6f);
            }
            return o;
        };
        // A fan around vertex 0, which suits convex polygons: five vertices become three
        // triangles, nine entries in the list.
        for (int k = 1; k + 1 < s.count; ++k) {
            vertices.push_back(vertex(s.v[0]));
            vertices.push_back(vertex(s.v[size_t(k)]));
            vertices.push_back(vertex(s.v[size_t(k + 1)]));
        }
    });
    const size_t n = polygons.size();
    // Spreads the draw order evenly between 0 and 1, the first drawn smallest: four polygons get
    // 0.125, 0.375, 0.625 and 0.875. With none the loop does not run, so n = 0 causes no division.
    for (size_t i = 0; i < n; ++i) polygons[i].order = (float(i) + 0.5f) / float(n);
}

}  // namespace vantile::model2
