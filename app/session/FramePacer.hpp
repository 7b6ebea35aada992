#pragma once
// Paces the emulation loop after each frame: locked to the display when its ticks are
// steady and the game's frame period is within 1 % of a whole number of refreshes,
// else against a host-clock deadline; either way the sound queue is held near 40 ms by
// trimming the rate by at most ±0.5 %.

#include <array>
#include <functional>
#include <optional>

namespace vantile::session {

class VideoFrameSource;

class FramePacer {
public:
    // What the pacer needs of the sound output.
    struct Audio {
        std::function<bool()> started;
        std::function<int()> stored;  // frames queued, read under the output's lock
        std::function<double()> sampleRate;
        std::function<void()> flush;
        std::function<void(double)> setPlaybackRatio;
    };
    // The clock: monotonic seconds (also the display ticks' time base) and an absolute wait.
    struct Clock {
        std::function<double()> now;
        std::function<void(double)> sleepUntil;
    };
    struct Lock {
        double take;
        double period;
        int refreshes;
        double ratio;
    };

    // `mayDrain` tells, under the session's lock, whether a drain wait may go on (the
    // loop runs, the game is not paused and the app is in the foreground).
    FramePacer(VideoFrameSource& frames, Audio audio, std::function<bool()> mayDrain, Clock clock);

    // Starts afresh: the next three frames run unpaced (loop start, after idle passes).
    void restart();
    void pace(double framePeriod);
    std::optional<Lock> displayLock(double framePeriod) const;
    void noteFrameCost(double seconds);

    bool lastFrameLocked() const { return lockTake_.has_value(); }
    double level() const { return level_; }

private:
    void waitForDisplay(const Lock& lock);

    VideoFrameSource& frames_;
    Audio audio_;
    std::function<bool()> mayDrain_;
    Clock clock_;

    double deadline_ = 0;
    double level_ = 0;
    int prefill_ = 3;
    std::optional<double> lockTake_;
    std::array<double, 32> costs_{};
    int costIndex_ = 0;
};

}  // namespace vantile::session
