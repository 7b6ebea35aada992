#include "systems/jaguar/EventScheduler.hpp"

#include <cmath>
#include <limits>

namespace vantile::jaguar {

namespace JaguarClock {
namespace {
uint64_t truncateCycles(double cycles) {
    if (!(cycles > 0)) return 0;
    if (cycles >= 18446744073709551615.0) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(cycles);
}
}  // namespace

uint64_t usecToRiscCycles(VideoRegion r, double us) { return truncateCycles(us * systemHz(r) / 1'000'000.0); }
uint64_t usecToM68kCycles(VideoRegion r, double us) { return truncateCycles(us * m68kHz(r) / 1'000'000.0); }
}  // namespace JaguarClock

void EventScheduler::remove(EventID id) {
    int out = 0;
    for (int i = 0; i < count_; ++i)
        if (entries_[size_t(i)].id != id) entries_[size_t(out++)] = entries_[size_t(i)];
    count_ = out;
}

void EventScheduler::schedule(EventID id, double timeUs) {
    remove(id);
    // After every entry due at or before this time.
    int at = 0;
    while (at < count_ && !(entries_[size_t(at)].timeUs > timeUs)) ++at;
    for (int i = count_; i > at; --i) entries_[size_t(i)] = entries_[size_t(i - 1)];
    entries_[size_t(at)] = {timeUs, id};
    ++count_;
}

void EventScheduler::cancel(EventID id) { remove(id); }

std::optional<double> EventScheduler::scheduledTime(EventID id) const {
    for (int i = 0; i < count_; ++i)
        if (entries_[size_t(i)].id == id) return entries_[size_t(i)].timeUs;
    return std::nullopt;
}

double EventScheduler::timeToNextEvent() const {
    if (count_ == 0) return std::numeric_limits<double>::infinity();
    const double dt = entries_[0].timeUs - nowUs_;
    return dt > 0 ? dt : 0.0;
}

std::optional<EventScheduler::EventID> EventScheduler::dispatchNext() {
    if (count_ == 0) return std::nullopt;
    const Entry first = entries_[0];
    for (int i = 1; i < count_; ++i) entries_[size_t(i - 1)] = entries_[size_t(i)];
    --count_;
    // An event armed in the past runs now: the clock never goes back.
    if (first.timeUs > nowUs_) nowUs_ = first.timeUs;
    return first.id;
}

void EventScheduler::saveState(StateWriter& w) const {
    w.f64(nowUs_);
    w.u32(uint32_t(count_));
    for (int i = 0; i < count_; ++i) {
        w.f64(entries_[size_t(i)].timeUs);
        w.u8(uint8_t(entries_[size_t(i)].id));
    }
}

bool EventScheduler::loadState(StateReader& r) {
    // Microseconds since power on: 1e15 is over thirty years of running.
    constexpr double longestRun = 1e15;
    const double now = r.f64Within(0.0, longestRun);
    const uint32_t count = r.u32();
    if (r.failed() || count > uint32_t(eventCount)) {
        r.fail();
        return false;
    }
    // An unsorted list or a repeated id would make the frame loop dispatch out of
    // order; an infinite time would keep it waiting for ever.
    std::array<Entry, eventCount> loaded{};
    unsigned seen = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const double t = r.f64Within(0.0, longestRun);
        const uint8_t id = r.u8();
        if (r.failed() || id >= eventCount || (seen >> id) & 1 ||
            (i > 0 && t < loaded[i - 1].timeUs)) {
            r.fail();
            return false;
        }
        seen |= 1u << id;
        loaded[i] = {t, EventID(id)};
    }
    nowUs_ = now;
    entries_ = loaded;
    count_ = int(count);
    return true;
}

}  // namespace vantile::jaguar
