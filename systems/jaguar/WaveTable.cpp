/*
 * Computes eight waveforms into one array on the first call and hands out that same array
 * afterwards. A single loop fills entry i of every table from a shared phase t, and the noise
 * generator starts from a fixed value, so each run gives the same samples.
 */
#include "systems/jaguar/WaveTable.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vantile::jaguar {

namespace {

int32_t sample(double v) {
    return static_cast<int32_t>(std::trunc(std::clamp(v, -32768.0, 32767.0)));
}

std::array<int32_t, WaveTable::sampleCount> build() {
    constexpr double pi = std::numbers::pi;
    constexpr int n = WaveTable::samplesPerTable;
    std::array<int32_t, WaveTable::sampleCount> out{};
    // A linear congruential generator gives the two noise tables; it steps twice per entry.
    uint32_t x = 625341585u;
    // Keeps the top 24 bits of a state that wraps at 32. The order of the draws matters: r1 feeds
    // table 5 and r2 table 7.
    const auto next = [&x] {
        x = x * 1664525u + 1013904223u;
        return static_cast<double>(x >> 8) / 16777216.0;  // [0, 1)
    };
    for (int i = 0; i < n; ++i) {
        // Runs from 1/128 to 1, so the triangle peaks at i = 63 with 16383 and ends at -16383.
        const double t = (i + 1) / 128.0;
        const double r1 = next();
        const double r2 = next();
        // A triangle from -1 through +1 at t = 0.5.
        const double tri = (t <= 0.5 ? 4 * t - 1 : 3 - 4 * t) * 16383;
        const double sine = std::sin(2 * pi * t);
        const float chirpPhase = static_cast<float>((t + 15 * t * t) * 2 * pi);
        const float chirp = std::sin(chirpPhase);
        // A narrow pulse around entry 63: 32767 there, then 24575, 16383 and 8191 on either side,
        // and zero beyond.
        const int k = std::abs(i - 63);
        out[0 * n + i] = sample(tri);
        out[1 * n + i] = sample(sine * 32767);
        out[2 * n + i] = sample(sine * 32767 * (i + 1) / 100);
        out[3 * n + i] = sample((sine + std::sin(4 * pi * t)) * 16383.5);
        out[4 * n + i] = sample(static_cast<double>(chirp) * 32767);
        out[5 * n + i] = sample(tri + (2 * r1 - 1) * 1700);
        out[6 * n + i] = sample(k < 4 ? (1 - 0.25 * k) * 32767 : 0.0);
        out[7 * n + i] = sample((2 * r2 - 1) * 16000);
    }
    return out;
}

}  // namespace

const std::array<int32_t, WaveTable::sampleCount>& WaveTable::longs() {
    // A function-local static is initialised exactly once, even under concurrent first calls.
    static const std::array<int32_t, sampleCount> table = build();
    return table;
}

}  // namespace vantile::jaguar
