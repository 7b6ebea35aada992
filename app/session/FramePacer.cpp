/*
 * Decides after each emulated frame how long the loop waits and how fast queued sound is consumed.
 * pace lets the prefill frames through, then drains an overfull sound queue, and otherwise turns
 * the smoothed queue level into a small rate correction. With a steady display the correction goes
 * into the playback ratio and the wait aims at a refresh; without one it stretches the frame
 * deadline.
 */
#include "app/session/FramePacer.hpp"

#include "app/session/VideoFrameSource.hpp"

#include <algorithm>
#include <cmath>

namespace vantile::session {

FramePacer::FramePacer(VideoFrameSource& frames, Audio audio, std::function<bool()> mayDrain, Clock clock)
    : frames_(frames), audio_(std::move(audio)), mayDrain_(std::move(mayDrain)), clock_(std::move(clock)) {
    restart();
}

void FramePacer::restart() {
    deadline_ = clock_.now();
    level_ = 0;
    prefill_ = 3;
    lockTake_.reset();
}

void FramePacer::noteFrameCost(double seconds) {
    costs_[costIndex_] = seconds;
    costIndex_ = (costIndex_ + 1) % static_cast<int>(costs_.size());
}

void FramePacer::pace(double framePeriod) {
    double now = clock_.now();
    if (prefill_ >= 1) {
        --prefill_;
        deadline_ = now;
        lockTake_.reset();
        return;
    }

    double r = 1.0;
    if (audio_.started()) {
        int queued = audio_.stored();
        double rate = audio_.sampleRate();
        if (queued > static_cast<int>(std::floor(rate * 0.2))) {
            // More than 200 ms queued: give it up to 300 ms to drain to 80 ms, else drop it.
            int target = static_cast<int>(std::floor(rate * 0.08));
            double waited = 0;
            while (mayDrain_() && audio_.stored() > target && waited < 0.3) {
                clock_.sleepUntil(clock_.now() + 0.002);
                waited += 0.002;
            }
            if (audio_.stored() > target) audio_.flush();
            deadline_ = clock_.now();
            level_ = audio_.stored();
            lockTake_.reset();
            return;
        }
        level_ += (queued - level_) * 0.05;
        // Half the distance from 40 ms is the correction: at 48 kHz a level of 2160 frames is 5 ms
        // over, so r is 1.0025 and the queue shrinks.
        double excess = ((level_ - rate * 0.04) / rate) * 0.5;
        r = excess >= 0.005 ? 1.005 : 1.0 + std::max(excess, -0.005);
    }

    if (auto lock = displayLock(framePeriod)) {
        audio_.setPlaybackRatio(r * lock->ratio);
        waitForDisplay(*lock);
        return;
    }
    audio_.setPlaybackRatio(1.0);
    lockTake_.reset();
    // Counted from the last deadline, not from now, so one late wake-up is made up in the next
    // frame.
    deadline_ += framePeriod * r;
    if (now < deadline_) {
        clock_.sleepUntil(deadline_);
    } else if (now - deadline_ > 0.1) {
        deadline_ = now;  // too late to catch up: start the timing over
    }
}

std::optional<FramePacer::Lock> FramePacer::displayLock(double framePeriod) const {
    auto schedule = frames_.displaySchedule();
    if (!schedule) return std::nullopt;
    double now = clock_.now();
    if (now - schedule->take >= 3 * schedule->period + 0.05) return std::nullopt;  // ticks stopped
    if (schedule->jitter >= 0.0005) return std::nullopt;
    // At least 1, or a very short frame period would divide by zero below. 60 fps at 144 Hz rounds
    // 2.4 to 2, a ratio of 1.2, and gets no lock.
    int n = std::max(1, static_cast<int>(std::round(framePeriod / schedule->period)));
    double ratio = framePeriod / (schedule->period * n);
    if (std::fabs(ratio - 1) > 0.01) return std::nullopt;
    return Lock{schedule->take, schedule->period, n, ratio};
}

void FramePacer::waitForDisplay(const Lock& lock) {
    double now = clock_.now();
    std::array<double, 32> sorted = costs_;
    std::sort(sorted.begin(), sorted.end());
    // Takes the fourth largest of the 32 kept costs, so up to three slow frames do not widen the
    // margin.
    double margin = std::min(lock.period * lock.refreshes, sorted[sorted.size() - 4] + 0.0015);

    double k;
    if (lockTake_ && *lockTake_ > now - 0.1) {
        // Keeps the cadence of the last target, rounded onto the newest tick's grid.
        k = std::round((*lockTake_ + lock.period * lock.refreshes - lock.take) / lock.period);
    } else {
        // First refresh at least the margin away: with take 10.000, period 0.010, now 10.012 and
        // margin 0.004, 1.6 rounds up to 2 and the target is 10.020.
        k = std::ceil((now + margin - lock.take) / lock.period);
    }
    double target = lock.take + lock.period * k;
    lockTake_ = target;
    double wake = target - margin;
    if (now < wake) clock_.sleepUntil(wake);
    deadline_ = clock_.now();
}

}  // namespace vantile::session
