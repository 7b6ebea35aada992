/*
 * Designs a windowed-sinc low-pass once, then makes three output frames from every two input
 * frames by applying one of the filter's three phases per output. Results go into a ring that is
 * drained separately, so the two sides may work in different block sizes. Both classes save their
 * running state and end up cleared when a load is refused.
 */
#include "systems/snes/Resampler32to48.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace vantile::snes {

namespace {

// Sums the power series of the Bessel function I0, each term being the last times (z / 2k)
// squared, until a term falls to 1e-12 of the sum. For z = 0 the result is 1.
double besselI0(double z) {
    double sum = 1, term = 1;
    for (int k = 1;; ++k) {
        double f = z / (2.0 * k);
        term *= f * f;
        sum += term;
        if (term <= 1e-12 * sum) break;
    }
    return sum;
}

// Clamps before the cast, since converting an out-of-range float is undefined. The fraction is
// dropped towards zero: -1.9 gives -1.
int16_t toInt16(float v) {
    if (v >= 32767.0f) return 32767;
    if (v <= -32768.0f) return -32768;
    return static_cast<int16_t>(v);
}

}  // namespace

Resampler32to48::Resampler32to48() {
    double h[192];
    const double beta = 8.6, i0beta = besselI0(beta);
    for (int n = 0; n < 192; ++n) {
        double t = n - 95.5;
        double s = std::sin(0.9686577348568529 * t) / (M_PI * t);
        double u = 2.0 * n / 191.0 - 1.0;
        double w = besselI0(beta * std::sqrt(std::max(0.0, 1.0 - u * u))) / i0beta;
        h[n] = s * w;
    }
    // Each phase is scaled to sum to 1 on its own, so a constant input comes out at the same level
    // from all three.
    for (int p = 0; p < 3; ++p) {
        double sum = 0;
        for (int k = 0; k < 64; ++k) sum += h[3 * k + p];
        for (int k = 0; k < 64; ++k) coefficients[64 * p + k] = static_cast<float>(h[3 * k + p] / sum);
    }
}

void Resampler32to48::process(const int16_t* input, int64_t frames, SampleFIFO& into) {
    for (int64_t i = 0; i < frames; ++i) {
        // The position moves backwards and each sample is stored twice, 64 apart, so the 64 values
        // from pos onwards run newest to oldest without wrapping, even at pos = 63.
        historyPosition = historyPosition == 0 ? 63 : historyPosition - 1;
        const size_t pos = static_cast<size_t>(historyPosition);
        float l = input[2 * i], r = input[2 * i + 1];
        history[pos] = history[pos + 64] = l;
        history[128 + pos] = history[192 + pos] = r;
        auto frame = [&](int p) {
            float sl = 0, sr = 0;
            const float* c = &coefficients[64 * p];
            const float* hl = &history[pos];
            const float* hr = &history[128 + pos];
            for (int k = 0; k < 64; ++k) {
                sl += c[k] * hl[k];
                sr += c[k] * hr[k];
            }
            into.push(toInt16(sl), toInt16(sr));
        };
        // Output m sits at 2m on a grid three times as fine as the input, so the phases run 0, 2,
        // 1. The first two fall due with one input frame and the third with the next; pending
        // carries that across calls.
        if (pending == 0) {
            frame(0);
            frame(2);
            pending = 1;
        } else {
            frame(1);
            pending = 0;
        }
    }
}

void Resampler32to48::save(StateWriter& w) const {
    w.integer(historyPosition);
    w.integer(pending);
    w.raw(history.data(), sizeof(float) * history.size());
}

void Resampler32to48::load(StateReader& r) {
    uint64_t position = static_cast<uint64_t>(r.integer());
    uint64_t p = static_cast<uint64_t>(r.integer());
    if (position > 63 || p > 1) r.fail();
    decltype(history) loaded{};
    r.raw(loaded.data(), static_cast<int64_t>(sizeof(float) * loaded.size()));
    // The history holds 16-bit samples, each channel's 64 twice over (see process): a
    // value past them (or not a number) would reach the output's conversion to 16 bits.
    for (size_t i = 0; i < loaded.size() && !r.failed(); ++i) {
        const float v = loaded[i];
        if (!(v >= -32768.0f && v <= 32767.0f) || v != std::trunc(v) || v != loaded[i ^ 64]) r.fail();
    }
    if (r.failed()) {
        clear();
        return;
    }
    history = loaded;
    historyPosition = static_cast<int64_t>(position);
    pending = static_cast<int64_t>(p);
}

// Returns frames, not values, so into needs room for twice as many. A negative maxFrames reads
// nothing.
int64_t SampleFIFO::read(int16_t* into, int64_t maxFrames) {
    int64_t n = std::min(count, std::max<int64_t>(maxFrames, 0));
    for (int64_t i = 0; i < n; ++i) {
        into[2 * i] = storage[static_cast<size_t>(readPosition) * 2];
        into[2 * i + 1] = storage[static_cast<size_t>(readPosition) * 2 + 1];
        readPosition = (readPosition + 1) % capacity;
    }
    count -= n;
    return n;
}

void SampleFIFO::save(StateWriter& w) const {
    w.integer(count);
    if constexpr (std::endian::native == std::endian::little) {
        // The ring in at most two blocks: value by value is most of a save's cost.
        const int64_t first = std::min(count, capacity - readPosition);
        w.raw(storage.data() + readPosition * 2, static_cast<size_t>(first) * 4);
        w.raw(storage.data(), static_cast<size_t>(count - first) * 4);
        return;
    }
    for (int64_t i = 0; i < count; ++i) {
        int64_t slot = (readPosition + i) % capacity;
        w.i16(storage[static_cast<size_t>(slot) * 2]);
        w.i16(storage[static_cast<size_t>(slot) * 2 + 1]);
    }
}

void SampleFIFO::load(StateReader& r) {
    // Clearing first puts the loaded frames at slot 0 onwards, wherever they were saved from, and
    // leaves the queue empty if the count is refused.
    clear();
    int64_t n = r.integer();
    if (n < 0 || n > capacity || n * 4 > r.remaining()) {
        r.fail();
        return;
    }
    if constexpr (std::endian::native == std::endian::little) {
        r.raw(storage.data(), n * 4);
        count = n;
        return;
    }
    for (int64_t i = 0; i < n; ++i) {
        int16_t left = r.i16();
        push(left, r.i16());
    }
}

}  // namespace vantile::snes
