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

// Each element of `out` becomes the sum of the elements of `image` from `radius` before
// to `radius` after it, first along the rows (into `rows`), then along the columns;
// clipped at the edges.
template <typename T>
void boxBlur(const std::vector<T>& image, std::vector<T>& rows, std::vector<T>& out, int radius) {
    const int w = VectrexScreen::width, h = VectrexScreen::height;
    blurPass(image.data(), rows.data(), radius, h, w, 1, w);
    blurPass(rows.data(), out.data(), radius, w, h, w, 1);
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
struct Sum3 {
    float r = 0, g = 0, b = 0;
    Sum3& operator+=(const Sum3& o) { r += o.r, g += o.g, b += o.b; return *this; }
    Sum3& operator-=(const Sum3& o) { r -= o.r, g -= o.g, b -= o.b; return *this; }
};

uint32_t opaque(float r, float g, float b) {
    auto channel = [](float c) { return static_cast<uint32_t>(std::clamp(c * 255.0f + 0.5f, 0.0f, 255.0f)); };
    return 0xFF000000u | channel(r) << 16 | channel(g) << 8 | channel(b);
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
// samples) or along columns.
template <class T>
void stretchSamples(const T* src, int w, const Taps* taps, int outW, int outH, bool alongRows, float* out);

template <class T>
std::vector<float> stretchPass(const T* src, int w, int h, int to, bool alongRows) {
    const auto taps = tentTaps(alongRows ? w : h, to);
    const int outW = alongRows ? to : w, outH = alongRows ? h : to;
    std::vector<float> out(static_cast<size_t>(outW) * static_cast<size_t>(outH) * 4);
    stretchSamples(src, w, taps.data(), outW, outH, alongRows, out.data());
    return out;
}

template <class T>
VANTILE_NO_COVERAGE void stretchSamples(const T* src, int w, const Taps* taps, int outW, int outH, bool alongRows,
                                        float* out) {
    for (int y = 0; y < outH; ++y)
        for (int x = 0; x < outW; ++x) {
            const Taps& t = taps[static_cast<size_t>(alongRows ? x : y)];
            const float* weights = t.weights.data();
            const size_t count = t.weights.size();
            float acc[4] = {};
            for (size_t k = 0; k < count; ++k) {
                const size_t sx = alongRows ? static_cast<size_t>(t.first) + k : static_cast<size_t>(x);
                const size_t sy = alongRows ? static_cast<size_t>(y) : static_cast<size_t>(t.first) + k;
                const T* p = &src[(sy * static_cast<size_t>(w) + sx) * 4];
                for (size_t c = 0; c < 4; ++c) acc[c] += weights[k] * static_cast<float>(p[c]);
            }
            float* d = &out[(static_cast<size_t>(y) * static_cast<size_t>(outW) + static_cast<size_t>(x)) * 4];
            for (size_t c = 0; c < 4; ++c) d[c] = acc[c];
        }
}

VANTILE_NO_COVERAGE void toBytes(const float* from, uint8_t* to, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const float v = from[i] + 0.5f;
        to[i] = static_cast<uint8_t>(v < 0 ? 0.0f : v > 255 ? 255.0f : v);
    }
}

// RGBA bytes stretched to outW × outH; the pass order keeps the intermediate picture
// the smaller of the two (a 1 × 16 M picture would otherwise need gigabytes).
std::vector<uint8_t> resample(const std::vector<uint8_t>& rgba, int inW, int inH, int outW, int outH) {
    std::vector<float> result;
    if (static_cast<uint64_t>(outW) * static_cast<uint64_t>(inH) <= static_cast<uint64_t>(inW) * static_cast<uint64_t>(outH)) {
        const auto rows = stretchPass(rgba.data(), inW, inH, outW, true);
        result = stretchPass(rows.data(), outW, inH, outH, false);
    } else {
        const auto columns = stretchPass(rgba.data(), inW, inH, outH, false);
        result = stretchPass(columns.data(), inW, outH, outW, true);
    }
    std::vector<uint8_t> out(result.size());
    toBytes(result.data(), out.data(), out.size());
    return out;
}

}  // namespace

VectrexScreen::VectrexScreen(double viewWidth, double viewHeight)
    : output_(pixels, 0xFF000000u), viewWidth_(viewWidth), viewHeight_(viewHeight), energy_(pixels, 0.0f),
      background_(pixels, 0xFF000000u), filter_(pixels) {
    lit_.reserve(65536);
    shown_.reserve(65536);
}

std::optional<std::vector<uint8_t>> VectrexScreen::decode(std::span<const uint8_t> png) {
    auto image = PNG::decode(png, maxOverlayPixels);
    if (!image || image->width < 1 || image->height < 1) return std::nullopt;
    // Premultiplied before stretching, so clear pixels lend no colour to their neighbours.
    for (size_t i = 0; i + 3 < image->rgba.size(); i += 4) {
        const unsigned a = image->rgba[i + 3];
        for (size_t c = 0; c < 3; ++c) image->rgba[i + c] = static_cast<uint8_t>((image->rgba[i + c] * a + 127) / 255);
    }
    // A picture of the screen's own size is used as it is.
    if (image->width == width && image->height == height) return std::move(image->rgba);
    return resample(image->rgba, image->width, image->height, width, height);
}

void VectrexScreen::setOverlay(std::optional<std::span<const uint8_t>> png) {
    std::optional<std::vector<uint8_t>> rgba;
    if (png) rgba = decode(*png);
    if (!rgba && plain_) {
        // Already the plain background: only the pixels the beam lit differ from it.
        for (int32_t i : shown_) output_[static_cast<size_t>(i)] = background_[static_cast<size_t>(i)];
        shown_.clear();
        return;
    }
    std::fill(background_.begin(), background_.end(), 0xFF000000u);
    std::fill(filter_.begin(), filter_.end(), Tint{});
    if (rgba) computeOverlay(*rgba);
    plain_ = !rgba;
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
    for (size_t i = 0; i < static_cast<size_t>(pixels); ++i) {
        const float a = rgba[4 * i + 3] / 255.0f;
        float c[3];
        for (size_t k = 0; k < 3; ++k) {
            c[k] = rgba[4 * i + k] / 255.0f;
            if (a > 0) c[k] /= a;
            c[k] = std::clamp(c[k], 0.0f, 1.0f);
        }
        const float mx = std::max({c[0], c[1], c[2]}), mn = std::min({c[0], c[1], c[2]});
        const float sat = mx - mn;
        colour[i] = {c[0], c[1], c[2]};
        alpha[i] = a;
        if (a > 0.02f && a < 0.85f && mx > 0.05f && sat > 0.05f) {
            const float w = std::min(4 * sat, 1.0f);
            weight[i] = w;
            tint[i] = {c[0] / mx * w, c[1] / mx * w, c[2] / mx * w};
        } else {
            weight[i] = 0;
            tint[i] = {};
        }
    }
    boxBlur(tint, rows, spreadTint, 24);
    boxBlur(weight, rowWeights, spreadWeight, 24);
    for (size_t i = 0; i < static_cast<size_t>(pixels); ++i) {
        const float a = alpha[i];
        const Sum3 c = colour[i];
        if (a >= 0.85f) {
            background_[i] = opaque(c.r, c.g, c.b);
            filter_[i] = {0, 0, 0};
        } else if (a > 0.02f) {
            const float m = std::max({c.r, c.g, c.b}), w = weight[i];
            const Sum3 own = w > 0 ? Sum3{tint[i].r / w, tint[i].g / w, tint[i].b / w} : Sum3{1, 1, 1};
            const float sw = spreadWeight[i];
            const Sum3 spread = sw > 0.01f ? Sum3{spreadTint[i].r / sw, spreadTint[i].g / sw, spreadTint[i].b / sw}
                                           : Sum3{1, 1, 1};
            const float k = std::clamp((m - 0.25f) * 4, 0.0f, 1.0f);
            const float dim = 1 - a * (1 - m);
            auto mix = [&](float o, float s) { return (w * o + (1 - w) * (k + (1 - k) * s)) * dim; };
            filter_[i] = {mix(own.r, spread.r), mix(own.g, spread.g), mix(own.b, spread.b)};
            background_[i] = opaque(a * c.r * 0.5f, a * c.g * 0.5f, a * c.b * 0.5f);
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
