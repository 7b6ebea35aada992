#include "emukit/PCMResampler.hpp"
#include "emukit/Coverage.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <map>
#include <mutex>
#include <numbers>
#include <utility>

namespace vantile {

static_assert(std::endian::native == std::endian::little, "the sample record is stored as raw little-endian floats");

namespace {

// Zero-order modified Bessel function of the first kind, by its power series.
double besselI0(double x) {
    double sum = 1, term = 1;
    for (int k = 1;; ++k) {
        double q = x / (2.0 * k);
        term *= q * q;
        sum += term;
        if (!(term > sum * 1e-12)) break;
    }
    return sum;
}

constexpr double beta = 7.3;

// Dot products of one window of both channels with two adjacent table rows: eight
// partial sums per product, lane l taking taps l, l + 8, ..., then added in lane order.
// The lanes are held as two vectors of four (the compiler's own vectorisation of the
// scalar form shuffles more than it multiplies); every lane sees the same operations
// in the same order as the scalar form, so the results are the same to the bit.
struct Dots {
    float leftA, leftB, rightA, rightB;
};

#if defined(__GNUC__)
typedef float Lanes4 __attribute__((vector_size(16)));
inline Lanes4 load4(const float* p) {
    Lanes4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
#endif

// Every output sample: out of the fuzz build's coverage hooks, the same steps each time.
VANTILE_NO_COVERAGE Dots dots(const float* left, const float* right, const float* rowA, const float* rowB, int64_t taps) {
    constexpr int lanes = 8;
    float la[lanes] = {}, lb[lanes] = {}, ra[lanes] = {}, rb[lanes] = {};
    int64_t j = 0;
#if defined(__GNUC__)
    Lanes4 la0{}, la1{}, lb0{}, lb1{}, ra0{}, ra1{}, rb0{}, rb1{};
    for (; j + lanes <= taps; j += lanes) {
        const Lanes4 l0 = load4(left + j), l1 = load4(left + j + 4);
        const Lanes4 r0 = load4(right + j), r1 = load4(right + j + 4);
        const Lanes4 a0 = load4(rowA + j), a1 = load4(rowA + j + 4);
        const Lanes4 b0 = load4(rowB + j), b1 = load4(rowB + j + 4);
        la0 += l0 * a0, la1 += l1 * a1;
        lb0 += l0 * b0, lb1 += l1 * b1;
        ra0 += r0 * a0, ra1 += r1 * a1;
        rb0 += r0 * b0, rb1 += r1 * b1;
    }
    std::memcpy(la, &la0, 16), std::memcpy(la + 4, &la1, 16);
    std::memcpy(lb, &lb0, 16), std::memcpy(lb + 4, &lb1, 16);
    std::memcpy(ra, &ra0, 16), std::memcpy(ra + 4, &ra1, 16);
    std::memcpy(rb, &rb0, 16), std::memcpy(rb + 4, &rb1, 16);
#else
    for (; j + lanes <= taps; j += lanes) {
        for (int l = 0; l < lanes; ++l) {
            la[l] += left[j + l] * rowA[j + l];
            lb[l] += left[j + l] * rowB[j + l];
            ra[l] += right[j + l] * rowA[j + l];
            rb[l] += right[j + l] * rowB[j + l];
        }
    }
#endif
    for (int l = 0; j < taps; ++j, ++l) {
        la[l] += left[j] * rowA[j];
        lb[l] += left[j] * rowB[j];
        ra[l] += right[j] * rowA[j];
        rb[l] += right[j] * rowB[j];
    }
    Dots d{0, 0, 0, 0};
    for (int l = 0; l < lanes; ++l) {
        d.leftA += la[l];
        d.leftB += lb[l];
        d.rightA += ra[l];
        d.rightB += rb[l];
    }
    return d;
}

int16_t toSample(float v) {
    if (v >= 32767.0f) return 32767;
    if (v <= -32768.0f) return -32768;
    if (v != v) return 0;
    return static_cast<int16_t>(v);
}

// The filter of `taps` taps for one pair of rates, in PCMResampler::phases + 1 rows.
std::vector<float> buildTable(double inputRate, double outputRate, int64_t taps) {
    constexpr int phases = PCMResampler::phases;
    const int64_t half = taps / 2;
    const double i0Beta = besselI0(beta);
    const double fc = std::min(inputRate, outputRate) * 0.465 / inputRate;
    std::vector<float> table(static_cast<size_t>((phases + 1) * taps), 0.0f);
    std::vector<double> row(static_cast<size_t>(taps));
    for (int p = 0; p < phases; ++p) {
        double sum = 0;
        for (int64_t j = 0; j < taps; ++j) {
            double d = p / 256.0 + static_cast<double>(half - 1 - j);
            double r = d / static_cast<double>(half);
            double c = 0;
            if (std::fabs(r) < 1) {
                double s = 2 * fc * d;
                double sinc = s == 0 ? 1.0 : std::sin(std::numbers::pi * s) / (std::numbers::pi * s);
                double window = besselI0(beta * std::sqrt(1 - r * r)) / i0Beta;
                c = 2 * fc * sinc * window;
            }
            row[static_cast<size_t>(j)] = c;
            sum += c;
        }
        // Every row sums to 1: unity gain for a constant signal.
        for (int64_t j = 0; j < taps; ++j) table[static_cast<size_t>(p * taps + j)] = static_cast<float>(row[static_cast<size_t>(j)] / sum);
    }
    // The last row is the first moved by one input sample, a neighbour for row 255.
    float* last = &table[static_cast<size_t>(phases * taps)];
    last[0] = 0;
    std::copy(table.begin(), table.begin() + taps - 1, last + 1);
    return table;
}

// Tables are kept for the process, a few pairs of rates at most in practice (the cache
// starts again should a core ever sweep through many).
std::shared_ptr<const std::vector<float>> sharedTable(double inputRate, double outputRate, int64_t taps) {
    // A rate that is no number would break the map's order: its table is its own.
    if (!std::isfinite(inputRate) || !std::isfinite(outputRate))
        return std::make_shared<const std::vector<float>>(buildTable(inputRate, outputRate, taps));
    static std::mutex guard;
    static std::map<std::pair<double, double>, std::shared_ptr<const std::vector<float>>> tables;
    const std::lock_guard<std::mutex> hold(guard);
    if (tables.size() >= 64) tables.clear();
    auto& table = tables[{inputRate, outputRate}];
    if (!table) table = std::make_shared<const std::vector<float>>(buildTable(inputRate, outputRate, taps));
    return table;
}

}  // namespace

PCMResampler::PCMResampler(double inputRate, double outputRate, int64_t maxInputFrames)
    : inputRate_(inputRate), outputRate_(outputRate) {
    const double ratio = inputRate / outputRate;
    step_ = static_cast<uint64_t>(std::llround(ratio * 4294967296.0));
    taps_ = static_cast<int64_t>(std::ceil(64.0 * std::max(ratio, 1.0)));
    if (taps_ % 2) ++taps_;
    half_ = taps_ / 2;
    table_ = sharedTable(inputRate, outputRate, taps_);

    capacity_ = std::max<int64_t>(maxInputFrames, 0) + 2 * taps_;
    // Sized without a fill value by value (much of building a machine in the fuzz build):
    // copies of zeros made once where they reach; clear() zeroes them anyway.
    static const std::vector<float> zeros(size_t(1) << 15);
    for (auto* side : {&left_, &right_}) {
        if (static_cast<size_t>(capacity_) <= zeros.size())
            side->assign(zeros.begin(), zeros.begin() + static_cast<std::ptrdiff_t>(capacity_));
        else
            side->assign(static_cast<size_t>(capacity_), 0.0f);
    }
    clear();
}

void PCMResampler::push(const int16_t* interleaved, int64_t frames) {
    int64_t room = capacity_ - count_;
    int64_t n = std::clamp<int64_t>(frames, 0, room);
    for (int64_t i = 0; i < n; ++i) {
        left_[count_ + i] = interleaved[2 * i] * (1.0f / 32768.0f);
        right_[count_ + i] = interleaved[2 * i + 1] * (1.0f / 32768.0f);
    }
    count_ += n;
}

void PCMResampler::drain(AudioAccumulator& into) {
    while (static_cast<int64_t>(position_ >> 32) + half_ < count_) {
        const int64_t i = static_cast<int64_t>(position_ >> 32);
        const int64_t q = static_cast<int64_t>((position_ >> 24) & 0xFF);
        const float f = static_cast<float>(position_ & 0xFFFFFF) * (1.0f / 16777216.0f);
        const int64_t first = i - half_ + 1;
        const float* rowA = table_->data() + q * taps_;
        Dots d = dots(&left_[static_cast<size_t>(first)], &right_[static_cast<size_t>(first)], rowA, rowA + taps_, taps_);
        float l = (d.leftA + f * (d.leftB - d.leftA)) * 32767.0f;
        float r = (d.rightA + f * (d.rightB - d.rightA)) * 32767.0f;
        into.push(toSample(l), toSample(r));
        position_ += step_;
    }
    // Drop the input the next output no longer needs.
    const int64_t i = static_cast<int64_t>(position_ >> 32);
    if (i >= half_) {
        int64_t n = std::min(i - half_ + 1, count_);
        int64_t keep = count_ - n;
        std::memmove(left_.data(), left_.data() + n, static_cast<size_t>(keep) * sizeof(float));
        std::memmove(right_.data(), right_.data() + n, static_cast<size_t>(keep) * sizeof(float));
        count_ = keep;
        position_ -= static_cast<uint64_t>(n) << 32;
    }
}

void PCMResampler::clear() {
    // All bits zero is 0.0f; memset, where a fill loop value by value is slow in the fuzz
    // build.
    std::memset(left_.data(), 0, left_.size() * sizeof(float));
    std::memset(right_.data(), 0, right_.size() * sizeof(float));
    // half - 1 samples of silent history, so the first output falls on the first
    // sample pushed.
    count_ = half_ - 1;
    position_ = static_cast<uint64_t>(half_ - 1) << 32;
}

void PCMResampler::save(StateWriter& writer) const {
    writer.integer(count_);
    writer.u64(position_);
    writer.raw(left_.data(), static_cast<size_t>(count_) * sizeof(float));
    writer.raw(right_.data(), static_cast<size_t>(count_) * sizeof(float));
}

void PCMResampler::load(StateReader& reader) {
    int64_t count = reader.integer();
    uint64_t position = reader.u64();
    const int64_t whole = static_cast<int64_t>(position >> 32);
    // The filter reads half - 1 samples before the output position, so a position
    // below that would read before the queue.
    if (reader.failed() || count < 0 || count > capacity_ || whole > count || whole < half_ - 1) {
        reader.fail();
        return;
    }
    // The samples are read where they lie in the state (no copy to staging first).
    const size_t bytes = static_cast<size_t>(count) * sizeof(float);
    const uint8_t* left = reader.view(static_cast<int64_t>(bytes));
    const uint8_t* right = reader.view(static_cast<int64_t>(bytes));
    if (reader.failed()) return;
    // All bits zero is 0.0f; memset, where a fill loop value by value is slow in the fuzz
    // build.
    std::memset(left_.data(), 0, left_.size() * sizeof(float));
    std::memset(right_.data(), 0, right_.size() * sizeof(float));
    if (bytes) {
        std::memcpy(left_.data(), left, bytes);
        std::memcpy(right_.data(), right, bytes);
    }
    count_ = count;
    position_ = position;
}

}  // namespace vantile
