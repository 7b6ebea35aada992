#pragma once
// Spectrum helpers for the audio tests: a radix-2 FFT, a windowed magnitude
// spectrum in dB relative to its strongest bin, and a pitch estimate from the
// rising crossings of a periodic wave.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <complex>
#include <numbers>
#include <vector>

namespace vantile::test {

// Goertzel power of one frequency over every `step`th value of a run of samples.
template <class Sample>
double goertzelOver(const std::vector<Sample>& samples, size_t step, double hz, double sampleRate) {
    const double w = 2 * std::numbers::pi * hz / sampleRate, k = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (size_t i = 0; i < samples.size(); i += step) {
        const double s0 = double(samples[i]) + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - k * s1 * s2;
}

// Power of one frequency in the left channel of interleaved stereo samples (Goertzel).
inline double goertzelPower(const std::vector<int16_t>& stereo, double hz, double sampleRate = 48000.0) {
    return goertzelOver(stereo, 2, hz, sampleRate);
}

// Power of one frequency in a run of mono samples.
inline double goertzelPower(const std::vector<float>& mono, double hz, double sampleRate) {
    return goertzelOver(mono, 1, hz, sampleRate);
}

inline void fft(std::vector<std::complex<double>>& a) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        double angle = -2 * std::numbers::pi / static_cast<double>(len);
        std::complex<double> wl(std::cos(angle), std::sin(angle));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w(1);
            for (size_t k = 0; k < len / 2; ++k) {
                auto u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= wl;
            }
        }
    }
}

// Magnitudes of bins 0..n/2 under a 4-term Blackman-Harris window (sidelobes near
// -92 dB, so leakage does not hide what is being measured), in dB below the peak.
inline std::vector<double> spectrumDb(const std::vector<float>& samples) {
    const size_t n = samples.size();
    std::vector<std::complex<double>> a(n);
    double mean = 0;
    for (float s : samples) mean += s;
    mean /= static_cast<double>(n);
    for (size_t i = 0; i < n; ++i) {
        double u = 2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n);
        double w = 0.35875 - 0.48829 * std::cos(u) + 0.14128 * std::cos(2 * u) - 0.01168 * std::cos(3 * u);
        a[i] = (samples[i] - mean) * w;
    }
    fft(a);
    std::vector<double> db(n / 2 + 1);
    double peak = 0;
    for (size_t i = 0; i <= n / 2; ++i) peak = std::max(peak, std::abs(a[i]));
    for (size_t i = 0; i <= n / 2; ++i) db[i] = 20 * std::log10(std::abs(a[i]) / peak + 1e-30);
    return db;
}

// Frequency in Hz of a periodic wave from the first and last of its rising crossings
// of the mid level (between its extremes), each placed by linear interpolation
// between samples; 0 when fewer than two crossings are found.
inline double risingCrossingFrequency(const std::vector<float>& samples, double sampleRate) {
    if (samples.size() < 2) return 0;
    double lo = samples[0], hi = samples[0];
    for (float s : samples) {
        lo = std::min<double>(lo, s);
        hi = std::max<double>(hi, s);
    }
    double mid = (lo + hi) / 2;
    double first = -1, last = -1;
    int64_t crossings = 0;
    for (size_t i = 1; i < samples.size(); ++i) {
        double a = samples[i - 1] - mid, b = samples[i] - mid;
        if (a < 0 && b >= 0) {
            double t = static_cast<double>(i - 1) + a / (a - b);
            if (first < 0) first = t;
            last = t;
            ++crossings;
        }
    }
    if (crossings < 2) return 0;
    return static_cast<double>(crossings - 1) * sampleRate / (last - first);
}

}  // namespace vantile::test
