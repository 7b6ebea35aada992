#include "systems/vectrex/VectrexScreen.hpp"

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

}  // namespace

VectrexScreen::VectrexScreen(double viewWidth, double viewHeight)
    : output_(pixels, 0xFF000000u), viewWidth_(viewWidth), viewHeight_(viewHeight), energy_(pixels, 0.0f),
      background_(pixels, 0xFF000000u) {
    lit_.reserve(65536);
    shown_.reserve(65536);
}

void VectrexScreen::deposit(double px, double py, float weight) {
    if (!std::isfinite(px) || !std::isfinite(py) || px < -8 || py < -8 || px > width + 8 || py > height + 8) return;
    const double bx = std::floor(px), by = std::floor(py);
    const int fx = std::min(7, static_cast<int>((px - bx) * 8)), fy = std::min(7, static_cast<int>((py - by) * 8));
    const float* k = &spots()[static_cast<size_t>((fy * 8 + fx) * 25)];
    const int cx = static_cast<int>(bx), cy = static_cast<int>(by);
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
        uint32_t rgb = 0;
        for (int c = 0; c < 3; ++c) {
            const double bc = ((b >> (16 - 8 * c)) & 0xFF) / 255.0;
            const double v = (r * phosphor[static_cast<size_t>(c)] + bc) * 255 + 0.5;
            rgb |= static_cast<uint32_t>(std::clamp(v, 0.0, 255.0)) << (16 - 8 * c);
        }
        output_[static_cast<size_t>(i)] = 0xFF000000u | rgb;
        shown_.push_back(i);
    }
    lit_.clear();
}

}  // namespace vantile::vectrex
