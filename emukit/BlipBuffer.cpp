#include "emukit/BlipBuffer.hpp"

#include "emukit/Coverage.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <utility>
#include <numbers>

namespace vantile {

static_assert(std::endian::native == std::endian::little, "the cell record is stored as raw little-endian floats");

// The windowed-sinc step kernel, every phase. Built with each buffer, from a fixed
// count of taps whatever the input: no coverage hooks in the fuzz build, where they
// were much of building a small machine.
VANTILE_NO_COVERAGE static void computeKernel(std::vector<float>& kernel, double cutoff) {
    constexpr int kernelPhases = BlipBuffer::kernelPhases, kernelTaps = BlipBuffer::kernelTaps;
    kernel.resize(kernelPhases * kernelTaps);
    const double pi = std::numbers::pi;
    for (int p = 0; p < kernelPhases; ++p) {
        double taps[kernelTaps];
        double sum = 0;
        for (int k = 0; k < kernelTaps; ++k) {
            // Distance from the step's centre, which sits 7 samples after the step.
            double x = (k - 7) - p / 64.0;
            double s = cutoff * x;
            double sinc = std::fabs(s) < 1e-9 ? 1.0 : std::sin(pi * s) / (pi * s);
            double u = (x + 8) * 0.0625;
            double window = (u > 0 && u < 1) ? 0.42 - 0.5 * std::cos(2 * pi * u) + 0.08 * std::cos(4 * pi * u) : 0.0;
            taps[k] = cutoff * sinc * window;
            sum += taps[k];
        }
        // Each phase sums to 1, so a step of d raises the level by exactly d.
        for (int k = 0; k < kernelTaps; ++k) kernel[p * kernelTaps + k] = static_cast<float>(taps[k] / sum);
    }
}

// Built once per cutoff for the process (a machine's buffers share one or two), then
// copied: the sines and cosines were much of building a machine.
static void fillKernel(std::vector<float>& kernel, double cutoff) {
    static std::mutex lock;
    static std::vector<std::pair<double, std::vector<float>>> built;
    std::lock_guard<std::mutex> hold(lock);
    for (const auto& [c, k] : built)
        if (c == cutoff) {
            kernel = k;
            return;
        }
    computeKernel(kernel, cutoff);
    // A few distinct cutoffs in all; the list stays short.
    if (built.size() < 16) built.emplace_back(cutoff, kernel);
}

BlipBuffer::BlipBuffer(double clockRate, int64_t sampleRate, int64_t maxFrameClocks, double highPassHz, double cutoff)
    : clockRate_(clockRate), sampleRate_(sampleRate) {
    timeFactor_ = static_cast<uint64_t>(static_cast<double>(sampleRate) / clockRate * 4294967296.0);
    int64_t f = static_cast<int64_t>(static_cast<double>(sampleRate) * static_cast<double>(maxFrameClocks) / clockRate);
    if (f < 0) f = 0;
    bufferSize_ = 3 * f + 54;
    frameSamples_ = f + 2;
    // A copy of zeros made once where they reach: a fill value by value is much of
    // building a machine in the fuzz build.
    static const std::vector<float> zeros(size_t(1) << 15);
    if (static_cast<size_t>(bufferSize_) <= zeros.size())
        buffer_.assign(zeros.begin(), zeros.begin() + static_cast<std::ptrdiff_t>(bufferSize_));
    else
        buffer_.assign(static_cast<size_t>(bufferSize_), 0.0f);
    lastDeltaPosition_ = static_cast<uint64_t>(bufferSize_ - kernelTaps);
    clockLimit_ = timeFactor_ == 0 ? 0 : ((static_cast<uint64_t>(bufferSize_) << 32) / timeFactor_) + 1;

    fillKernel(kernel_, cutoff);
    highPassCoefficient_ =
        highPassHz > 0 ? static_cast<float>(1.0 - std::exp(-2.0 * std::numbers::pi * highPassHz / static_cast<double>(sampleRate))) : 0.0f;
}

void BlipBuffer::endFrame(int64_t clocks) {
    uint64_t t = offset_ + timeFactor_ * clampClock(clocks);
    available_ += static_cast<int64_t>(t >> 32);
    offset_ = t & 0xFFFFFFFFull;
    int64_t limit = bufferSize_ - frameSamples_ - 32;
    if (available_ > limit) skip(available_ - limit);
}

void BlipBuffer::shiftOut(int64_t n) {
    // The waiting samples plus the kernel tail beyond them; cells past the end of
    // the buffer count as zero (a very long frame can push n past it).
    // Every cell up to the furthest step added is kept as well.
    int64_t keep = std::max(available_ + 17, used_ - n);
    int64_t moved = std::clamp<int64_t>(bufferSize_ - n, 0, keep);
    if (moved > 0) std::memmove(buffer_.data(), buffer_.data() + n, static_cast<size_t>(moved) * sizeof(float));
    // Cells from used_ on were zero already: clear only the stale ones below it.
    const int64_t dirty = std::clamp<int64_t>(used_, moved, bufferSize_);
    std::fill(buffer_.begin() + moved, buffer_.begin() + dirty, 0.0f);
    used_ = std::max<int64_t>(used_ - n, 0);
}

void BlipBuffer::skip(int64_t n) {
    // The dropped steps still count toward the level; the high-pass is not advanced.
    int64_t existing = std::min(n, bufferSize_);
    for (int64_t i = 0; i < existing; ++i) integrator_ += buffer_[i];
    available_ -= n;
    shiftOut(n);
}

int64_t BlipBuffer::read(float* into, int64_t count) {
    if (count <= 0) return 0;
    int64_t n = std::min(available_, count);
    if (n <= 0) return 0;
    float integrator = integrator_;
    float highPass = highPass_;
    const float coefficient = highPassCoefficient_;
    for (int64_t i = 0; i < n; ++i) {
        integrator += buffer_[i];
        into[i] = integrator - highPass;
        highPass += coefficient * (integrator - highPass);
    }
    integrator_ = integrator;
    highPass_ = highPass;
    available_ -= n;
    shiftOut(n);
    return n;
}

void BlipBuffer::clear() {
    // All bits zero is 0.0f; memset, where a fill loop element by element is slow in
    // the fuzz build.
    std::memset(buffer_.data(), 0, buffer_.size() * sizeof(float));
    offset_ = 0;
    available_ = 0;
    used_ = 0;
    integrator_ = 0;
    highPass_ = 0;
}

void BlipBuffer::save(StateWriter& writer) const {
    int64_t cells = liveCells();
    writer.u64(offset_);
    writer.integer(available_);
    writer.f32(integrator_);
    writer.f32(highPass_);
    writer.integer(cells);
    writer.raw(buffer_.data(), static_cast<size_t>(cells) * sizeof(float));
}

namespace {
// Levels beyond any a chip produces are refused with the non-finite ones: summed as
// samples are read, finite but huge values reach infinity and then NaN.
bool sane(float v) { return std::isfinite(v) && std::abs(v) <= 1e9f; }

// The cells are summed into the level as they are read, in this order: cells each in
// range may still add up past it, and then a later record of this buffer would hold a
// level no load takes. No comparison hooks per cell in the fuzz build.
VANTILE_NO_COVERAGE bool levelsStaySane(const float* cells, size_t n, float level) {
    for (size_t i = 0; i < n; ++i) {
        const float v = cells[i];
        level += v;
        if (!sane(v) || !sane(level)) return false;
    }
    return true;
}
}  // namespace

void BlipBuffer::load(StateReader& reader) {
    uint64_t offset = reader.u64();
    int64_t available = reader.integer();
    float integrator = reader.f32();
    float highPass = reader.f32();
    int64_t cells = reader.integer();
    // Only a record this buffer could have written is taken: a fraction-only offset,
    // a waiting count that leaves room for the next frame and the kernel, and exactly
    // the cells that count implies. Anything else would let later deltas or reads run
    // past the buffer.
    bool sound = reader.ok() && offset < (1ull << 32) && available >= 0 &&
                 available <= bufferSize_ - frameSamples_ - kernelTaps &&
                 cells >= std::min(bufferSize_, available + 17) && cells <= bufferSize_ && sane(integrator) &&
                 sane(highPass);
    if (!sound) {
        reader.fail();
        return;
    }
    // Read into a block kept from load to load (a fresh one per load is an allocation and
    // its clearing), checked, then copied. Cleared first: a reader that skips raw blocks
    // leaves it as it is.
    thread_local std::vector<float> front;
    const size_t n = static_cast<size_t>(cells);
    if (front.size() < n) front.resize(n);
    std::memset(front.data(), 0, n * sizeof(float));
    reader.raw(front.data(), cells * static_cast<int64_t>(sizeof(float)));
    if (reader.failed()) return;
    if (!levelsStaySane(front.data(), n, integrator)) {
        reader.fail();
        return;
    }
    std::memcpy(buffer_.data(), front.data(), n * sizeof(float));
    // memset: a fill of floats is a checked store per cell in the fuzz build.
    std::memset(buffer_.data() + cells, 0, (buffer_.size() - n) * sizeof(float));
    offset_ = offset;
    available_ = available;
    used_ = cells;
    integrator_ = integrator;
    highPass_ = highPass;
}

}  // namespace vantile
