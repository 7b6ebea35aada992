/*
 * Keeps pictures in a ring of three slots and measures the display's refresh from its tick
 * deadlines. oldest_ is the next slot to show and waiting_ the number filled from there, so
 * publish() writes at their sum and withNextFrame() takes from oldest_. One mutex guards both the
 * ring and the tick figures.
 */
#include "app/session/VideoFrameSource.hpp"

#include "platform/Clock.hpp"

#include <cmath>
#include <cstring>

namespace vantile::session {

void VideoFrameSource::publish(const uint32_t* pixels, int width, int height, double pixelAspectRatio) {
    if (width < 0) width = 0;
    if (height < 0) height = 0;
    double now = clock ? clock() : platform::mediaTime();
    std::lock_guard<std::mutex> guard(lock_);
    // With oldest_ 1 and waiting_ 3, the drop gives 2 and 2, and the new picture goes to slot (2 +
    // 2) % 3 = 1, the one just freed.
    if (waiting_ == kSlots) {  // the producer ran ahead: the oldest unshown picture is lost
        oldest_ = (oldest_ + 1) % kSlots;
        --waiting_;
    }
    Slot& slot = slots_[(oldest_ + waiting_) % kSlots];
    size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (slot.pixels.size() != count) slot.pixels.assign(count, 0xFF000000u);
    if (count > 0 && pixels) std::memcpy(slot.pixels.data(), pixels, count * sizeof(uint32_t));
    slot.width = width;
    slot.height = height;
    slot.aspect = pixelAspectRatio;
    slot.published = now;
    ++waiting_;
    latest_ = {width, height, pixelAspectRatio};
}

bool VideoFrameSource::withNextFrame(const FrameBody& body) {
    std::lock_guard<std::mutex> guard(lock_);
    if (waiting_ == 0) {
        backlogRefreshes_ = 0;
        return false;
    }
    if (waiting_ > 1) {
        // A backlog that lasts 8 ticks is cut by one picture so the queue drifts back.
        if (++backlogRefreshes_ >= 8) {
            oldest_ = (oldest_ + 1) % kSlots;
            --waiting_;
            backlogRefreshes_ = 0;
        }
    } else {
        backlogRefreshes_ = 0;
    }
    Slot& slot = slots_[oldest_];
    oldest_ = (oldest_ + 1) % kSlots;
    --waiting_;
    // The pixels are valid only during this call, and a body that calls back into this source
    // would deadlock on lock_.
    body(slot.pixels.data(), slot.width, slot.height, slot.aspect);
    return true;
}

bool VideoFrameSource::hasWaitingFrame() const {
    std::lock_guard<std::mutex> guard(lock_);
    return waiting_ > 0;
}

void VideoFrameSource::noteDisplayTick(double deadline, double margin) {
    std::lock_guard<std::mutex> guard(lock_);
    if (tickDeadline_ > 0) {
        double d = deadline - tickDeadline_;
        // Intervals outside 2 to 100 ms, such as after a pause, leave the averages alone but still
        // move the deadline on.
        if (d > 0.002 && d < 0.1) {
            double base = tickPeriod_ > 0 ? tickPeriod_ : d;
            // With a 16.7 ms period, a 33.4 ms gap gives n = 2 and counts as 16.7 ms.
            double n = std::round(d / base);
            if (n >= 1) d /= n;  // missed ticks: the span counts as one refresh
            if (tickPeriod_ > 0) {
                double e = d - tickPeriod_;
                tickJitter_ += (std::fabs(e) - tickJitter_) * 0.05;
                tickPeriod_ += e * 0.05;
            } else {
                tickPeriod_ = d;
            }
        }
    }
    tickDeadline_ = deadline;
    tickMargin_ = margin;
}

std::optional<VideoFrameSource::Schedule> VideoFrameSource::displaySchedule() const {
    std::lock_guard<std::mutex> guard(lock_);
    if (tickDeadline_ > 0 && tickPeriod_ > 0) return Schedule{tickDeadline_ - tickMargin_, tickPeriod_, tickJitter_};
    return std::nullopt;
}

VideoFrameSource::PictureInfo VideoFrameSource::latestPicture() const {
    std::lock_guard<std::mutex> guard(lock_);
    return latest_;
}

}  // namespace vantile::session
