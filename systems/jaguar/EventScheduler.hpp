#pragma once
// The console's one time line, in microseconds. Every timed happening (the halfline
// tick, Tom's interval timer, Jerry's two timers, the I2S sample clock, the serial
// port) is an event on it; the frame loop runs the processors between events.
// `JaguarClock` holds the clock rates of both video regions and the conversions from
// microseconds to processor cycles.

#include "emukit/StateSerializer.hpp"

#include <array>
#include <cstdint>
#include <optional>

namespace vantile::jaguar {

enum class VideoRegion : uint8_t { ntsc = 0, pal = 1 };

namespace JaguarClock {

constexpr double systemHz(VideoRegion r) { return r == VideoRegion::pal ? 26'593'900.0 : 26'590'906.0; }
constexpr double m68kHz(VideoRegion r) { return r == VideoRegion::pal ? 13'296'950.0 : 13'295'453.0; }
constexpr double riscCycleNs(VideoRegion r) { return r == VideoRegion::pal ? 37.602608116898985 : 37.6068419782312; }
constexpr double m68kCycleNs(VideoRegion r) { return r == VideoRegion::pal ? 75.20521623379797 : 75.2136839564624; }
constexpr double halflinePeriodUs(VideoRegion r) { return r == VideoRegion::pal ? 32.0 : 31.7778; }
constexpr int halflinesPerField(VideoRegion r) { return r == VideoRegion::pal ? 624 : 524; }
constexpr double fieldRate(VideoRegion r) { return 1'000'000.0 / (halflinePeriodUs(r) * halflinesPerField(r)); }
constexpr double fieldRateNTSC = 60.05445;
constexpr double fieldRatePAL = 50.08013;
// A halfline in system clocks: 845 (NTSC), 851 (PAL).
constexpr double halflineRiscCycles(VideoRegion r) { return r == VideoRegion::pal ? 851.0 : 845.0; }

// Truncated to whole cycles; a negative or not-a-number span is 0 cycles, a span too
// long for 64 bits the largest count (a plain cast would be undefined there).
uint64_t usecToRiscCycles(VideoRegion r, double us);
uint64_t usecToM68kCycles(VideoRegion r, double us);
// The length of `clocks` system clocks in microseconds.
constexpr double riscCyclesToUsec(VideoRegion r, double clocks) { return clocks / systemHz(r) * 1'000'000.0; }

}  // namespace JaguarClock

class EventScheduler {
public:
    enum class EventID : uint8_t { halfline = 0, tomPIT, jerryPIT1, jerryPIT2, i2s, uart };
    static constexpr int eventCount = 6;
    static constexpr std::array<EventID, eventCount> order = {EventID::halfline, EventID::tomPIT,
                                                             EventID::jerryPIT1, EventID::jerryPIT2,
                                                             EventID::i2s, EventID::uart};
    struct Entry {
        double timeUs = 0;
        EventID id = EventID::halfline;
        bool operator==(const Entry&) const = default;
    };

    // (Re)arms `id` at an absolute time; events due at the same time keep the order
    // they were armed in. A time in the past is accepted.
    void schedule(EventID id, double timeUs);
    void cancel(EventID id);
    std::optional<double> scheduledTime(EventID id) const;
    // Microseconds until the earliest event, never negative; infinity when none is armed.
    double timeToNextEvent() const;
    // Pops the earliest event and moves the clock to its time (never backwards: an event
    // armed in the past runs at the current time); none (no change) when empty.
    std::optional<EventID> dispatchNext();

    double nowUs() const { return nowUs_; }
    int size() const { return count_; }
    const Entry& entry(int i) const { return entries_[size_t(i)]; }

    void saveState(StateWriter& w) const;
    // False (and nothing changed) when the record is short, holds more than six
    // entries, an unknown id, a repeated id, a negative or non-finite time, or entries
    // out of time order.
    bool loadState(StateReader& r);

private:
    void remove(EventID id);

    double nowUs_ = 0;
    std::array<Entry, eventCount> entries_{};
    int count_ = 0;
};

}  // namespace vantile::jaguar
