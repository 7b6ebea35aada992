/*
 * Carries sound from the emulation thread to the device's render thread through a ring of float
 * frames. push converts and resamples into private buffers, then copies the result into the ring
 * under lock_; render takes frames out under the same lock and applies the volume. flush empties
 * the ring at once but only flags the resampler, whose queue belongs to the emulation thread, so
 * the next push resets it. Starting, stopping and restarting the device are serialised by the
 * separate deviceLock_, which render never takes.
 */
#include "app/session/GameAudioOutput.hpp"

#include <cmath>
#include <cstdio>
#include <numbers>

namespace vantile::session {

namespace Resampler {
const float* table() {
    static const std::vector<float> rows = [] {
        std::vector<float> t(kPhases * kTaps);
        const double pi = std::numbers::pi;
        for (int p = 0; p < kPhases; ++p) {
            double h[kTaps];
            double sum = 0;
            for (int j = 0; j < kTaps; ++j) {
                // Distance from tap j to a read position p/256 of a frame past tap 15. Row 256 is
                // a whole frame on, the same filter as row 0 moved by one tap, so interpolation
                // has an upper row even for the last fraction.
                double d = p / 256.0 + 15 - j;
                double x = pi * 0.92 * d;
                double s = (0.92 * d == 0) ? 1.0 : std::sin(x) / x;
                double u = (d + 16) / 32;
                double w = (u > 0 && u < 1)
                               ? 0.35875 - 0.48829 * std::cos(2 * pi * u) + 0.14128 * std::cos(4 * pi * u) -
                                     0.01168 * std::cos(6 * pi * u)
                               : 0.0;
                h[j] = s * w;
                sum += h[j];
            }
            // Dividing by the sum gives each row a gain of 1 at zero frequency; blending two such
            // rows keeps that gain, so the level does not ripple with the fraction.
            for (int j = 0; j < kTaps; ++j) t[p * kTaps + j] = static_cast<float>(h[j] / sum);
        }
        return t;
    }();
    return rows.data();
}
}  // namespace Resampler

namespace {
inline float dot(const float* a, const float* b) {
    float s = 0;
    for (int i = 0; i < Resampler::kTaps; ++i) s += a[i] * b[i];
    return s;
}
}  // namespace

GameAudioOutput::GameAudioOutput(int sampleRate)
    : sampleRate_(sampleRate), left_(kCapacity, 0.0f), right_(kCapacity, 0.0f), inLeft_(15, 0.0f), inRight_(15, 0.0f) {
    // Builds the table here, so that the first push does not have to pay for it.
    Resampler::table();
}

// The device callback holds this, and the ring vectors are destroyed before device_, being
// declared after it; the device therefore has to be stopped first.
GameAudioOutput::~GameAudioOutput() { stop(); }

void GameAudioOutput::start() {
    std::lock_guard<std::mutex> guard(deviceLock_);
    if (started_) return;
    if (!device_) device_ = std::make_unique<platform::AudioDevice>();
    if (device_->start(sampleRate_, [this](float* l, float* r, int n) { render(l, r, n); })) {
        started_ = true;
        startProblem_.clear();
    } else {
        // Said once in the game's window (the session's message line), not on the
        // terminal: the terminal carries only what the user asked for.
        startProblem_ = "Couldn't start game audio: " + device_->lastError();
    }
}

std::string GameAudioOutput::startProblem() const {
    std::lock_guard<std::mutex> guard(deviceLock_);
    return startProblem_;
}

void GameAudioOutput::stop() {
    std::lock_guard<std::mutex> guard(deviceLock_);
    if (!started_) return;
    device_->stop();
    started_ = false;
}

void GameAudioOutput::handleDeviceChange() {
    std::lock_guard<std::mutex> guard(deviceLock_);
    if (started_ && device_ && !device_->isRunning()) device_->restart();
}

void GameAudioOutput::push(const int16_t* samples, int frames) {
    bool restart;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // The flag is taken and cleared in one locked step, so a flush that arrives later stays
        // pending for the following push.
        restart = resamplerFlushed_;
        resamplerFlushed_ = false;
    }
    if (restart) {
        // 15 silent frames stand in for the history the filter reads before the first real frame,
        // which lands at position 15.
        inLeft_.assign(15, 0.0f);
        inRight_.assign(15, 0.0f);
        inPosition_ = 15.0;
    }
    for (int i = 0; i < frames; ++i) {
        inLeft_.push_back(samples[2 * i] * (1.0f / 32768.0f));
        inRight_.push_back(samples[2 * i + 1] * (1.0f / 32768.0f));
    }
    const double ratio = playbackRatio;
    // The filter at frame i reads i - 15 to i + 16, so the last 16 frames wait for the next push.
    // A first push of 800 frames makes a queue of 815 and a limit of 799; at ratio 1 it yields 784
    // frames.
    const double limit = static_cast<double>(inLeft_.size()) - 16;
    const float* table = Resampler::table();

    // Resample outside the lock so the render thread never waits for the filter.
    outLeft_.clear();
    outRight_.clear();
    while (inPosition_ < limit) {
        size_t i = static_cast<size_t>(inPosition_);
        double f = inPosition_ - static_cast<double>(i);
        // On an exact input frame the sample is copied unfiltered, so a ratio of 1 from a whole
        // position passes the sound through unchanged.
        if (f == 0) {
            outLeft_.push_back(inLeft_[i]);
            outRight_.push_back(inRight_[i]);
        } else {
            // Blends the two nearest phases: f = 0.3 gives phi 76.8, so rows 76 and 77 are mixed
            // with t = 0.8. As f is below 1, p is at most 255 and rowB stays inside the table.
            double phi = f * 256;
            int p = static_cast<int>(phi);
            float t = static_cast<float>(phi - p);
            const float* rowA = table + p * Resampler::kTaps;
            const float* rowB = rowA + Resampler::kTaps;
            const float* l = inLeft_.data() + i - 15;
            const float* r = inRight_.data() + i - 15;
            float la = dot(l, rowA), lb = dot(l, rowB);
            float ra = dot(r, rowA), rb = dot(r, rowB);
            outLeft_.push_back(la + (lb - la) * t);
            outRight_.push_back(ra + (rb - ra) * t);
        }
        inPosition_ += ratio;
    }

    {
        std::lock_guard<std::mutex> guard(lock_);
        for (size_t k = 0; k < outLeft_.size(); ++k) {
            left_[writeIndex_] = outLeft_[k];
            right_[writeIndex_] = outRight_[k];
            writeIndex_ = (writeIndex_ + 1) % kCapacity;
        }
        stored_ += static_cast<int>(outLeft_.size());
        if (stored_ > kCapacity) {  // overrun: the oldest frames are overwritten
            // Skips the reader past what was overwritten: 32000 stored plus 1000 new is 33000, so
            // it moves on by 232 and the ring is exactly full.
            readIndex_ = (readIndex_ + (stored_ - kCapacity)) % kCapacity;
            stored_ = kCapacity;
        }
    }

    // Keep 15 frames of history before the position.
    long c = static_cast<long>(inPosition_) - 15;
    // Only whole frames are dropped, and the fraction survives: position 799.25 drops 784 frames
    // and becomes 15.25, so the next push continues without a jump in phase.
    if (c >= 1) {
        size_t drop = std::min(static_cast<size_t>(c), inLeft_.size());
        inLeft_.erase(inLeft_.begin(), inLeft_.begin() + static_cast<long>(drop));
        inRight_.erase(inRight_.begin(), inRight_.begin() + static_cast<long>(drop));
        inPosition_ -= static_cast<double>(c);
    }
}

void GameAudioOutput::flush() {
    std::lock_guard<std::mutex> guard(lock_);
    readIndex_ = writeIndex_ = stored_ = 0;
    resamplerFlushed_ = true;
}

void GameAudioOutput::render(float* left, float* right, int frames) {
    if (!left || !right) return;
    float gain = volume.load(std::memory_order_relaxed);
    int n;
    {
        std::lock_guard<std::mutex> guard(lock_);
        n = std::min(stored_, frames);
        for (int k = 0; k < n; ++k) {
            left[k] = left_[readIndex_] * gain;
            right[k] = right_[readIndex_] * gain;
            readIndex_ = (readIndex_ + 1) % kCapacity;
        }
        stored_ -= n;
    }
    // n is 0 when the ring is empty, and then the whole buffer is silence; the device never gets
    // unwritten samples.
    for (int k = n; k < frames; ++k) left[k] = right[k] = 0.0f;
}

int GameAudioOutput::storedFrames() const {
    std::lock_guard<std::mutex> guard(lock_);
    return stored_;
}

double GameAudioOutput::queuedSeconds() const { return static_cast<double>(storedFrames()) / sampleRate_; }

}  // namespace vantile::session
