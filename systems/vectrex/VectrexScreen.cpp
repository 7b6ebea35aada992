#include "systems/vectrex/VectrexScreen.hpp"

#include "emukit/Coverage.hpp"
#include "emukit/PNG.hpp"
#include "emukit/SpareBuffers.hpp"

#include <algorithm>
#include <cmath>


namespace vantile::vectrex {

namespace {

constexpr std::array<float, 3> phosphor = {0.94f, 0.97f, 1.0f};

const std::array<float, 2049>& response() {
    static const auto table = [] {
        std::array<float, 2049> t{};
        for (int i = 0; i <= 2048; ++i) t[i] = static_cast<float>(1 - std::exp(-i / 256.0));
        return t;
    }();
    return table;
}

// 64 kernels of 5 × 5, one per eighth-of-a-pixel phase: a Gaussian of σ 0.75 pixel.
const std::array<float, 1600>& spots() {
    static const auto table = [] {
        std::array<float, 1600> t{};
        for (int fy = 0; fy < 8; ++fy)
            for (int fx = 0; fx < 8; ++fx) {
                float* k = &t[static_cast<size_t>((fy * 8 + fx) * 25)];
                double sum = 0;
                for (int dy = -2; dy <= 2; ++dy)
                    for (int dx = -2; dx <= 2; ++dx) {
                        const double ex = dx + 0.5 - fx / 8.0, ey = dy + 0.5 - fy / 8.0;
                        const double w = std::exp(-(ex * ex + ey * ey) / 1.125);
                        k[(dy + 2) * 5 + dx + 2] = static_cast<float>(w);
                        sum += w;
                    }
                for (int i = 0; i < 25; ++i) k[i] = static_cast<float>(k[i] / sum);
            }
        return t;
    }();
    return table;
}

// The picture-wide loops below take the same branches for any overlay worth the name:
// they are out of the fuzz build's coverage (VANTILE_NO_COVERAGE), which would otherwise
// cost most of a decoded sheet.

// One pass of the box blur over `lines` lines of `length` elements.
template <typename T>
VANTILE_NO_COVERAGE void blurPass(const T* in, T* out, int radius, int lines, int length, int along, int across) {
    for (int line = 0; line < lines; ++line) {
        const size_t base = static_cast<size_t>(line) * static_cast<size_t>(across);
        const T* from = in + base;
        T* to = out + base;
        const size_t step = static_cast<size_t>(along);
        T sum{};
        for (int k = 0; k < radius && k < length; ++k) sum += from[static_cast<size_t>(k) * step];
        for (int k = 0; k < length; ++k) {
            if (k + radius < length) sum += from[static_cast<size_t>(k + radius) * step];
            if (k - radius - 1 >= 0) sum -= from[static_cast<size_t>(k - radius - 1) * step];
            to[static_cast<size_t>(k) * step] = sum;
        }
    }
}

// blurPass down the columns, all columns at once a row at a time rather than one column
// after another (a row apart in memory each step): each column's running sum takes the
// same additions and subtractions in the same order.
template <typename T>
VANTILE_NO_COVERAGE void blurColumns(const T* in, T* out, int radius, int w, int h) {
    std::vector<T> sums(static_cast<size_t>(w));
    T* sum = sums.data();
    const size_t line = static_cast<size_t>(w);
    for (int k = 0; k < radius && k < h; ++k) {
        const T* from = in + static_cast<size_t>(k) * line;
        for (size_t x = 0; x < line; ++x) sum[x] += from[x];
    }
    for (int k = 0; k < h; ++k) {
        if (k + radius < h) {
            const T* from = in + static_cast<size_t>(k + radius) * line;
            for (size_t x = 0; x < line; ++x) sum[x] += from[x];
        }
        if (k - radius - 1 >= 0) {
            const T* from = in + static_cast<size_t>(k - radius - 1) * line;
            for (size_t x = 0; x < line; ++x) sum[x] -= from[x];
        }
        T* to = out + static_cast<size_t>(k) * line;
        for (size_t x = 0; x < line; ++x) to[x] = sum[x];
    }
}

// Each element of `out` becomes the sum of the elements of `image` from `radius` before
// to `radius` after it, first along the rows (into `rows`), then along the columns;
// clipped at the edges.
template <typename T>
void boxBlur(const std::vector<T>& image, std::vector<T>& rows, std::vector<T>& out, int radius) {
    const int w = VectrexScreen::width, h = VectrexScreen::height;
    blurPass(image.data(), rows.data(), radius, h, w, 1, w);
    blurColumns(rows.data(), out.data(), radius, w, h);
}

// A picture-sized buffer for one overlay's working, its contents left as they are: from
// the spare ones where there is one (emukit/SpareBuffers.hpp), since each of these is a
// mapping of megabytes whose every page faults in when fresh.
template <typename T>
std::vector<T> scratch() {
    auto v = SpareBuffers<T>::shared().take(VectrexScreen::pixels);
    v.resize(VectrexScreen::pixels);
    return v;
}

// Three channels summed and scaled together, for the blur.
// The per-pixel helpers below are forced inline even in the sanitized build, where the
// compiler would otherwise call each of them for every pixel of every sheet.
struct Sum3 {
    float r = 0, g = 0, b = 0;
    [[gnu::always_inline]] Sum3& operator+=(const Sum3& o) { r += o.r, g += o.g, b += o.b; return *this; }
    [[gnu::always_inline]] Sum3& operator-=(const Sum3& o) { r -= o.r, g -= o.g, b -= o.b; return *this; }
};

// std::clamp, std::max and std::min of three, as written out (no NaN reaches them).
[[gnu::always_inline]] inline float clampTo(float v, float lo, float hi) { return v < lo ? lo : hi < v ? hi : v; }
[[gnu::always_inline]] inline float max3(float a, float b, float c) {
    const float ab = a < b ? b : a;
    return ab < c ? c : ab;
}
[[gnu::always_inline]] inline float min3(float a, float b, float c) {
    const float ab = b < a ? b : a;
    return c < ab ? c : ab;
}

[[gnu::always_inline]] inline uint32_t opaqueChannel(float c) {
    return static_cast<uint32_t>(clampTo(c * 255.0f + 0.5f, 0.0f, 255.0f));
}
[[gnu::always_inline]] inline uint32_t opaque(float r, float g, float b) {
    return 0xFF000000u | opaqueChannel(r) << 16 | opaqueChannel(g) << 8 | opaqueChannel(b);
}

// One axis of a separable tent filter: each output sample weighs the source samples
// within max(1, scale) of its centre, which is linear interpolation when stretching and
// an averaging filter when shrinking.
struct Taps {
    int first = 0;
    std::vector<float> weights;
};

std::vector<Taps> tentTaps(int from, int to) {
    const double scale = static_cast<double>(from) / to;
    const double radius = std::max(1.0, scale);
    std::vector<Taps> taps(static_cast<size_t>(to));
    for (int o = 0; o < to; ++o) {
        const double centre = (o + 0.5) * scale - 0.5;
        const int lo = std::max(0, static_cast<int>(std::ceil(centre - radius)));
        const int hi = std::min(from - 1, static_cast<int>(std::floor(centre + radius)));
        Taps& t = taps[static_cast<size_t>(o)];
        t.first = lo;
        double sum = 0;
        for (int i = lo; i <= hi; ++i) {
            const double w = std::max(0.0, 1.0 - std::abs(i - centre) / radius);
            t.weights.push_back(static_cast<float>(w));
            sum += w;
        }
        for (float& w : t.weights) w = static_cast<float>(sum > 0 ? w / sum : 1.0 / static_cast<double>(t.weights.size()));
        if (t.weights.empty()) {  // only when the source is empty, which decode refuses
            t.first = std::clamp(static_cast<int>(centre + 0.5), 0, from - 1);
            t.weights.push_back(1.0f);
        }
    }
    return taps;
}

// One pass of the filter over RGBA samples: along rows (each row stretched to `to`
// samples) or along columns. Every output sample is written. Its storage comes from the
// spare buffers when one of that size is there (a stretched sheet is megabytes).
template <class T>
void stretchRows(const T* src, int w, const Taps* taps, int outW, int outH, float* out);
template <class T>
void stretchColumns(const T* src, int w, const Taps* taps, int outH, float* out);

template <class T>
std::vector<float> stretchPass(const T* src, int w, int h, int to, bool alongRows) {
    const auto taps = tentTaps(alongRows ? w : h, to);
    const int outW = alongRows ? to : w, outH = alongRows ? h : to;
    const size_t size = static_cast<size_t>(outW) * static_cast<size_t>(outH) * 4;
    auto out = SpareBuffers<float>::shared().take(size);
    out.resize(size);
    if (alongRows) stretchRows(src, w, taps.data(), outW, outH, out.data());
    else stretchColumns(src, w, taps.data(), outH, out.data());
    return out;
}

// Each sample is the sum over its taps in order, from zero, of weight times source: the
// same sums in the same order either way.
template <class T>
VANTILE_NO_COVERAGE void stretchRows(const T* src, int w, const Taps* taps, int outW, int outH, float* out) {
    for (int y = 0; y < outH; ++y) {
        const T* row = src + static_cast<size_t>(y) * static_cast<size_t>(w) * 4;
        float* d = out + static_cast<size_t>(y) * static_cast<size_t>(outW) * 4;
        for (int x = 0; x < outW; ++x, d += 4) {
            const Taps& t = taps[static_cast<size_t>(x)];
            const float* weights = t.weights.data();
            const size_t count = t.weights.size();
            const T* p = row + static_cast<size_t>(t.first) * 4;
            float a0 = 0, a1 = 0, a2 = 0, a3 = 0;
            for (size_t k = 0; k < count; ++k, p += 4) {
                const float weight = weights[k];
                a0 += weight * static_cast<float>(p[0]);
                a1 += weight * static_cast<float>(p[1]);
                a2 += weight * static_cast<float>(p[2]);
                a3 += weight * static_cast<float>(p[3]);
            }
            d[0] = a0, d[1] = a1, d[2] = a2, d[3] = a3;
        }
    }
}

template <class T>
VANTILE_NO_COVERAGE void stretchColumns(const T* src, int w, const Taps* taps, int outH, float* out) {
    const size_t line = static_cast<size_t>(w) * 4;
    for (int y = 0; y < outH; ++y) {
        const Taps& t = taps[static_cast<size_t>(y)];
        const float* weights = t.weights.data();
        const size_t count = t.weights.size();
        const T* first = src + static_cast<size_t>(t.first) * line;
        float* d = out + static_cast<size_t>(y) * line;
        if (count == 2) {  // stretching: two source rows for every output row
            const float w0 = weights[0], w1 = weights[1];
            const T* p1 = first + line;
            for (size_t i = 0; i < line; ++i) {
                float acc = 0;
                acc += w0 * static_cast<float>(first[i]);
                acc += w1 * static_cast<float>(p1[i]);
                d[i] = acc;
            }
            continue;
        }
        for (size_t i = 0; i < line; ++i) {
            float acc = 0;
            const T* p = first + i;
            for (size_t k = 0; k < count; ++k, p += line) acc += weights[k] * static_cast<float>(*p);
            d[i] = acc;
        }
    }
}

VANTILE_NO_COVERAGE void toBytes(const float* from, uint8_t* to, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const float v = from[i] + 0.5f;
        to[i] = static_cast<uint8_t>(v < 0 ? 0.0f : v > 255 ? 255.0f : v);
    }
}

// The last pass, its samples made bytes by toBytes a line at a time instead of kept as a
// picture of floats.
VANTILE_NO_COVERAGE void lastRows(const float* src, int w, const Taps* taps, int outW, int outH, uint8_t* out) {
    std::vector<float> line(static_cast<size_t>(outW) * 4);
    for (int y = 0; y < outH; ++y) {
        stretchRows(src + static_cast<size_t>(y) * static_cast<size_t>(w) * 4, w, taps, outW, 1, line.data());
        toBytes(line.data(), out + static_cast<size_t>(y) * line.size(), line.size());
    }
}

VANTILE_NO_COVERAGE void lastColumns(const float* src, int w, const Taps* taps, int outH, uint8_t* out) {
    std::vector<float> line(static_cast<size_t>(w) * 4);
    for (int y = 0; y < outH; ++y) {
        stretchColumns(src, w, taps + y, 1, line.data());
        toBytes(line.data(), out + static_cast<size_t>(y) * line.size(), line.size());
    }
}

// RGBA bytes stretched to outW × outH; the pass order keeps the intermediate picture
// the smaller of the two (a 1 × 16 M picture would otherwise need gigabytes).
std::vector<uint8_t> resample(const std::vector<uint8_t>& rgba, int inW, int inH, int outW, int outH) {
    auto out = SpareBuffers<uint8_t>::shared().take(static_cast<size_t>(outW) * static_cast<size_t>(outH) * 4);
    out.resize(static_cast<size_t>(outW) * static_cast<size_t>(outH) * 4);
    std::vector<float> between;
    if (static_cast<uint64_t>(outW) * static_cast<uint64_t>(inH) <= static_cast<uint64_t>(inW) * static_cast<uint64_t>(outH)) {
        between = stretchPass(rgba.data(), inW, inH, outW, true);
        lastColumns(between.data(), outW, tentTaps(inH, outH).data(), outH, out.data());
    } else {
        between = stretchPass(rgba.data(), inW, inH, outH, false);
        lastRows(between.data(), inW, tentTaps(inW, outW).data(), outW, outH, out.data());
    }
    SpareBuffers<float>::shared().give(std::move(between));
    return out;
}

}  // namespace

VectrexScreen::VectrexScreen(double viewWidth, double viewHeight)
    : output_(pixels, 0xFF000000u), viewWidth_(viewWidth), viewHeight_(viewHeight), energy_(pixels, 0.0f),
      background_(pixels, 0xFF000000u), filter_(pixels) {
    lit_.reserve(65536);
    shown_.reserve(65536);
}

namespace {
// The sheet's own picture, premultiplied, before stretching.
std::optional<PNG::Image> premultiplied(std::span<const uint8_t> png) {
    auto image = PNG::decode(png, VectrexScreen::maxOverlayPixels);
    if (!image || image->width < 1 || image->height < 1) return std::nullopt;
    // Premultiplied before stretching, so clear pixels lend no colour to their neighbours.
    for (size_t i = 0; i + 3 < image->rgba.size(); i += 4) {
        const unsigned a = image->rgba[i + 3];
        for (size_t c = 0; c < 3; ++c) image->rgba[i + c] = static_cast<uint8_t>((image->rgba[i + c] * a + 127) / 255);
    }
    return image;
}

std::vector<uint8_t> stretched(PNG::Image& image) {
    // A picture of the screen's own size is used as it is.
    const int w = VectrexScreen::width, h = VectrexScreen::height;
    if (image.width == w && image.height == h) return std::move(image.rgba);
    return resample(image.rgba, image.width, image.height, w, h);
}
}  // namespace

std::optional<std::vector<uint8_t>> VectrexScreen::decode(std::span<const uint8_t> png) {
    auto image = premultiplied(png);
    if (!image) return std::nullopt;
    return stretched(*image);
}

void VectrexScreen::setOverlay(std::optional<std::span<const uint8_t>> png) {
    std::optional<PNG::Image> image;
    if (png) image = premultiplied(*png);
    if (!image && plain_) {
        // Already the plain background: only the pixels the beam lit differ from it.
        for (int32_t i : shown_) output_[static_cast<size_t>(i)] = background_[static_cast<size_t>(i)];
        shown_.clear();
        return;
    }
    if (!image) {
        std::fill(background_.begin(), background_.end(), 0xFF000000u);
        std::fill(filter_.begin(), filter_.end(), Tint{});
    } else if (made_.width == image->width && made_.height == image->height && made_.picture == image->rgba) {
        // The picture of the last sheet worked out again (a sheet shown again after the
        // plain background, or the same picture in another file): what it made then.
        SpareBuffers<uint32_t>::copy(background_, made_.background);
        SpareBuffers<Tint>::copy(filter_, made_.filter);
    } else {
        // Kept for next time only when no larger than the screen's own picture.
        const bool keep = int64_t(image->width) * image->height <= pixels;
        made_.width = keep ? image->width : 0;
        made_.height = keep ? image->height : 0;
        if (keep) made_.picture.assign(image->rgba.begin(), image->rgba.end());
        else made_.picture.clear();
        auto rgba = stretched(*image);
        computeOverlay(rgba);  // sets every pixel of both
        SpareBuffers<uint8_t>::shared().give(std::move(rgba));
        if (keep) {
            SpareBuffers<uint32_t>::copy(made_.background, background_);
            SpareBuffers<Tint>::copy(made_.filter, filter_);
        }
    }
    plain_ = !image;
    output_ = background_;
    shown_.clear();
}

VANTILE_NO_COVERAGE void VectrexScreen::computeOverlay(const std::vector<uint8_t>& rgba) {
    // Per pixel: un-premultiplied colour, alpha, and for tinted translucent pixels the
    // tint and its weight, which the blur spreads to darker translucent neighbours.
    // Every element of each is written before it is read.
    auto colour = scratch<Sum3>(), tint = scratch<Sum3>(), rows = scratch<Sum3>(), spreadTint = scratch<Sum3>();
    auto alpha = scratch<float>(), weight = scratch<float>(), rowWeights = scratch<float>(),
         spreadWeight = scratch<float>();
    const uint8_t* from = rgba.data();
    bool tinted = false;
    for (size_t i = 0; i < static_cast<size_t>(pixels); ++i, from += 4) {
        const float a = from[3] / 255.0f;
        float r = from[0] / 255.0f, g = from[1] / 255.0f, b = from[2] / 255.0f;
        if (a > 0) r /= a, g /= a, b /= a;
        r = clampTo(r, 0.0f, 1.0f), g = clampTo(g, 0.0f, 1.0f), b = clampTo(b, 0.0f, 1.0f);
        const float mx = max3(r, g, b), mn = min3(r, g, b);
        const float sat = mx - mn;
        colour[i] = {r, g, b};
        alpha[i] = a;
        if (a > 0.02f && a < 0.85f && mx > 0.05f && sat > 0.05f) {
            const float w = 1.0f < 4 * sat ? 1.0f : 4 * sat;
            weight[i] = w;
            tint[i] = {r / mx * w, g / mx * w, b / mx * w};
            tinted = true;
        } else {
            weight[i] = 0;
            tint[i] = {};
        }
    }
    // With no tinted pixel both blurs are zeros throughout, which is no spread.
    if (tinted) {
        boxBlur(tint, rows, spreadTint, 24);
        boxBlur(weight, rowWeights, spreadWeight, 24);
    }
    for (size_t i = 0; i < static_cast<size_t>(pixels); ++i) {
        const float a = alpha[i];
        const Sum3 c = colour[i];
        if (a >= 0.85f) {
            background_[i] = opaque(c.r, c.g, c.b);
            filter_[i] = {0, 0, 0};
        } else if (a > 0.02f) {
            const float m = max3(c.r, c.g, c.b), w = weight[i];
            const Sum3 own = w > 0 ? Sum3{tint[i].r / w, tint[i].g / w, tint[i].b / w} : Sum3{1, 1, 1};
            const float sw = tinted ? spreadWeight[i] : 0.0f;
            const Sum3 spread = sw > 0.01f ? Sum3{spreadTint[i].r / sw, spreadTint[i].g / sw, spreadTint[i].b / sw}
                                           : Sum3{1, 1, 1};
            const float k = clampTo((m - 0.25f) * 4, 0.0f, 1.0f);
            const float dim = 1 - a * (1 - m);
            filter_[i] = {(w * own.r + (1 - w) * (k + (1 - k) * spread.r)) * dim,
                          (w * own.g + (1 - w) * (k + (1 - k) * spread.g)) * dim,
                          (w * own.b + (1 - w) * (k + (1 - k) * spread.b)) * dim};
            background_[i] = opaque(a * c.r * 0.5f, a * c.g * 0.5f, a * c.b * 0.5f);
        } else {
            background_[i] = 0xFF000000u;
            filter_[i] = Tint{};
        }
    }
    for (auto* v : {&colour, &tint, &rows, &spreadTint}) SpareBuffers<Sum3>::shared().give(std::move(*v));
    for (auto* v : {&alpha, &weight, &rowWeights, &spreadWeight}) SpareBuffers<float>::shared().give(std::move(*v));
}

void VectrexScreen::deposit(double px, double py, float weight) {
    if (!std::isfinite(px) || !std::isfinite(py) || px < -8 || py < -8 || px > width + 8 || py > height + 8) return;
    const double bx = std::floor(px), by = std::floor(py);
    const int fx = std::min(7, static_cast<int>((px - bx) * 8)), fy = std::min(7, static_cast<int>((py - by) * 8));
    const float* k = &spots()[static_cast<size_t>((fy * 8 + fx) * 25)];
    const int cx = static_cast<int>(bx), cy = static_cast<int>(by);
    if (cx >= 2 && cx < width - 2 && cy >= 2 && cy < height - 2) {
        // The whole spot on the screen: no edge to test pixel by pixel.
        float* e = &energy_[static_cast<size_t>((cy - 2) * width + cx - 2)];
        for (int dy = 0; dy < 5; ++dy, e += width, k += 5) {
            const int32_t row = (cy - 2 + dy) * width + cx - 2;
            for (int dx = 0; dx < 5; ++dx) {
                if (e[dx] == 0) lit_.push_back(row + dx);
                e[dx] += weight * k[dx];
            }
        }
        return;
    }
    for (int dy = -2; dy <= 2; ++dy) {
        const int row = cy + dy;
        if (row < 0 || row >= height) continue;
        for (int dx = -2; dx <= 2; ++dx) {
            const int col = cx + dx;
            if (col < 0 || col >= width) continue;
            const int32_t i = row * width + col;
            if (energy_[static_cast<size_t>(i)] == 0) lit_.push_back(i);
            energy_[static_cast<size_t>(i)] += weight * k[(dy + 2) * 5 + dx + 2];
        }
    }
}

void VectrexScreen::draw(const std::vector<std::vector<BeamPoint>>& paths) {
    for (int32_t i : shown_) output_[static_cast<size_t>(i)] = background_[static_cast<size_t>(i)];
    shown_.clear();
    const float share = paths.empty() ? 0.0f : 1.0f / static_cast<float>(paths.size());
    for (const auto& path : paths) {
        double prevX = 0, prevY = 0;
        bool first = true;
        for (const BeamPoint& p : path) {
            const double px = columnOf(p.x), py = rowOf(p.y);
            if (!first && p.intensity != 0 && p.cycles > 0) {
                const float amount = share * p.cycles * (static_cast<float>(p.intensity) / 254.0f) * 9.0f;
                const double d = std::hypot(px - prevX, py - prevY);
                if (d < 0.7) {
                    deposit(px, py, amount);
                } else if (d < 4096) {
                    const int64_t s = static_cast<int64_t>(d / 0.7) + 1;
                    const float each = (amount / static_cast<float>(d)) * static_cast<float>(d / s);
                    for (int64_t j = 0; j <= s; ++j) {
                        const double f = static_cast<double>(j) / static_cast<double>(s);
                        deposit(prevX + (px - prevX) * f, prevY + (py - prevY) * f,
                                j == 0 || j == s ? each / 2 : each);
                    }
                }
            }
            prevX = px;
            prevY = py;
            first = false;
        }
    }
    const auto& curve = response();
    for (int32_t i : lit_) {
        float& e = energy_[static_cast<size_t>(i)];
        const float r = curve[static_cast<size_t>(std::min<double>(static_cast<double>(e) * 256, 2048))];
        e = 0;
        const uint32_t b = background_[static_cast<size_t>(i)];
        const Tint& t = filter_[static_cast<size_t>(i)];
        const float f[3] = {t.r, t.g, t.b};
        uint32_t rgb = 0;
        for (int c = 0; c < 3; ++c) {
            const double bc = ((b >> (16 - 8 * c)) & 0xFF) / 255.0;
            const double v = (r * phosphor[static_cast<size_t>(c)] * f[c] + bc) * 255 + 0.5;
            rgb |= static_cast<uint32_t>(std::clamp(v, 0.0, 255.0)) << (16 - 8 * c);
        }
        output_[static_cast<size_t>(i)] = 0xFF000000u | rgb;
        shown_.push_back(i);
    }
    lit_.clear();
}

}  // namespace vantile::vectrex
