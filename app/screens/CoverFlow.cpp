/*
 * Computes where the covers of a row stand, how they turn and where a fling ends. flowGeometry
 * sizes the picture and takes its spacing from FlowSpread; rowPosition turns a drag into a
 * fractional index, from which drawnRange and placeCover derive what is drawn. Nothing is kept
 * between calls, so equal input gives equal output.
 */
#include "app/screens/CoverFlow.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vantile::screens {

const char* label(CoverArt art) {
    // The shell's names, kept as literals so callers may hold the pointer.
    switch (art) {
    case CoverArt::box3d: return "3D boxes";
    case CoverArt::box: return "Box art";
    case CoverArt::snap: return "Screenshots";
    }
    return "3D boxes";
}

CoverArt coverArt(const std::string& name) { return shell::gridArt(name).value_or(CoverArt::box3d); }

long roundAway(double value) {
    // NaN would pass through the clamp, and converting it to an integer is undefined.
    if (std::isnan(value)) return 0;
    double r = std::round(value);  // halves away from zero
    constexpr double lo = static_cast<double>(std::numeric_limits<int>::min());
    constexpr double hi = static_cast<double>(std::numeric_limits<int>::max());
    return static_cast<long>(std::clamp(r, lo, hi));
}

std::optional<FlowSpread> FlowSpread::make(double width, double cover) {
    // Written as a negated comparison so that NaN is refused as well.
    if (!(cover > 0) || !std::isfinite(cover) || !std::isfinite(width)) return std::nullopt;
    FlowSpread s;
    s.cover = cover;
    s.near = 0.72 * cover;
    s.far = 0.42 * cover;
    s.step = 0.4 * cover;
    // Counts the places needed to fill half the width, plus one spare. Width 1000 and cover 200
    // give 416 / 84, rounded up to 5, so 6. The clamp comes before the cast, so a huge width
    // cannot overflow the int.
    double n = std::ceil((0.5 * width + 0.3 * cover - 0.72 * cover) / (0.42 * cover)) + 1;
    s.reach = static_cast<int>(std::clamp(n, 2.0, 12.0));
    return s;
}

std::optional<FlowGeometry> flowGeometry(double w, double h, bool landscape) {
    if (!(w > 0) || !(h > 64) || !std::isfinite(w) || !std::isfinite(h)) return std::nullopt;
    FlowGeometry g;
    g.ratio = landscape ? 1.33 : 0.78;
    // The tighter of width and height decides. An upright cover in 780 × 764 could be 440 high by
    // width and 500 by height, so it is 440.
    g.tall = std::min(0.44 * w / g.ratio, (h - 64) / 1.4);
    auto spread = FlowSpread::make(w, g.ratio * g.tall);
    if (!spread) return std::nullopt;
    g.spread = *spread;
    return g;
}

// Dragging right moves towards lower indices: with a step of 80, a drag of 80 at index 3 gives 2.
double rowPosition(int index, double drag, const FlowSpread& spread) { return index - drag / spread.step; }

DrawnRange drawnRange(double position, int reach, int count) {
    long c = roundAway(position);
    long first = std::max(c - reach, 0L);
    long last = std::min(c + reach, static_cast<long>(count) - 1);
    // Also the way out for a count of 0, where last is -1.
    if (last < first) return {};
    return {static_cast<int>(first), static_cast<int>(last)};
}

CoverPlacement placeCover(int i, double position, const FlowSpread& spread) {
    double d = i - position;
    double a = std::abs(d);
    CoverPlacement p;
    p.reflection = a < 2.5;
    // Turn and shrink are complete one place from the middle; covers further out differ only in
    // offset, order and reflection.
    p.angle = -58.0 * std::clamp(d, -1.0, 1.0);
    p.scale = 1 - 0.16 * std::min(a, 1.0);
    // The first place uses the near spacing and the rest the far one: for a cover of 200, two
    // places away is 144 + 84 = 228. The two parts join at one place, so a moving cover does not
    // jump.
    double offset = std::min(a, 1.0) * spread.near + std::max(a - 1, 0.0) * spread.far;
    p.offset = d < 0 ? -offset : offset;
    p.order = 10 - a;
    return p;
}

int flingTarget(int index, double predictedTranslation, const FlowSpread& spread, int count) {
    if (count <= 0) return 0;
    long n = roundAway(-0.6 * predictedTranslation / spread.step);
    // A predicted -400 with a step of 80 moves 3 places up the row.
    long target = std::clamp(static_cast<long>(index) + n, 0L, static_cast<long>(count) - 1);
    return static_cast<int>(target);
}

std::vector<Strip> perspectiveStrips(double width, double height, double angleDegrees, int strips) {
    std::vector<Strip> out;
    if (strips < 1 || !(width > 0) || !(height > 0)) return out;
    double theta = angleDegrees * 3.14159265358979323846 / 180.0;
    // The focal length is at least twice the width, while Z stays within half the width, so the
    // divisor in project remains positive at any angle.
    double focal = std::max(width, height) / kPerspective;
    auto project = [&](double x, double y, float& px, float& py) {
        double X = x * std::cos(theta), Z = x * std::sin(theta);  // Z grows away from the viewer
        double k = focal / (focal + Z);
        px = static_cast<float>(X * k);
        py = static_cast<float>(y * k);
    };
    out.resize(static_cast<size_t>(strips));
    for (int s = 0; s < strips; ++s) {
        // A strip's right edge is computed exactly as the next strip's left edge, so no seam opens
        // between them.
        double u0 = static_cast<double>(s) / strips, u1 = static_cast<double>(s + 1) / strips;
        double x0 = (u0 - 0.5) * width, x1 = (u1 - 0.5) * width;
        Strip& q = out[static_cast<size_t>(s)];
        project(x0, -height / 2, q.x[0], q.y[0]);
        project(x1, -height / 2, q.x[1], q.y[1]);
        project(x1, height / 2, q.x[2], q.y[2]);
        project(x0, height / 2, q.x[3], q.y[3]);
        q.u0 = static_cast<float>(u0);
        q.u1 = static_cast<float>(u1);
    }
    return out;
}

}  // namespace vantile::screens
