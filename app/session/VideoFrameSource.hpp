#pragma once
// Hands finished pictures from the emulation thread to the video thread through three
// slots, and keeps a smoothed schedule of the display's refresh ticks for pacing.

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace vantile::session {

enum class VideoSmoothing { pixels = 0, sharp = 1, smooth = 2 };

class VideoFrameSource {
public:
    struct Schedule {
        double take;    // media-clock time the video thread takes the latest tick's picture
        double period;  // smoothed refresh period, seconds
        double jitter;  // smoothed absolute deviation of the intervals, seconds
    };
    // What was published with the newest picture, for screens that must not ask the core.
    struct PictureInfo {
        int width = 0;
        int height = 0;
        double aspect = 1.0;
    };
    using FrameBody = std::function<void(const uint32_t* pixels, int width, int height, double aspect)>;

    VideoFrameSource() = default;

    // Emulation thread, once per frame; the pixels are copied before it returns.
    void publish(const uint32_t* pixels, int width, int height, double pixelAspectRatio);
    // Video thread, once per display tick. `body` runs under the lock.
    bool withNextFrame(const FrameBody& body);
    // Whether a picture waits that the video thread has not taken yet.
    bool hasWaitingFrame() const;
    void noteDisplayTick(double deadline, double margin);
    std::optional<Schedule> displaySchedule() const;

    PictureInfo latestPicture() const;

    // The media clock used to stamp pictures; tests may replace it.
    std::function<double()> clock;

private:
    struct Slot {
        std::vector<uint32_t> pixels;
        int width = 0;
        int height = 0;
        double aspect = 1.0;
        double published = 0;
    };
    static constexpr int kSlots = 3;

    mutable std::mutex lock_;
    std::array<Slot, kSlots> slots_;
    int oldest_ = 0;
    int waiting_ = 0;
    int backlogRefreshes_ = 0;
    double tickDeadline_ = 0;
    double tickMargin_ = 0;
    double tickPeriod_ = 0;
    double tickJitter_ = 0.002;
    PictureInfo latest_;
};

}  // namespace vantile::session
