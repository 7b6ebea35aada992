#pragma once
// Time on a floppy controller's clock: whole seconds and attoseconds, so that flux
// positions of nanoseconds and processor cycles of any rate share one exact grid.
// Any time at or past 1,000,000,000 s is "never".

#include <cstdint>
#include <compare>
#include <cmath>

namespace vantile::chips {

struct DiskTime {
    static constexpr int64_t atto = 1'000'000'000'000'000'000;
    static constexpr int64_t neverSeconds = 1'000'000'000;
    int64_t seconds = 0, attoseconds = 0;

    static constexpr DiskTime never() { return {neverSeconds, 0}; }
    static constexpr DiskTime zero() { return {0, 0}; }
    constexpr bool isNever() const { return seconds >= neverSeconds; }
    constexpr bool isZero() const { return seconds == 0 && attoseconds == 0; }
    // A time a loader may accept: never, or seconds and attoseconds in range.
    constexpr bool valid() const {
        return (seconds == neverSeconds && attoseconds == 0) ||
               (seconds >= 0 && seconds < neverSeconds && attoseconds >= 0 && attoseconds < atto);
    }

    static constexpr DiskTime fromCycles(int64_t n, int64_t hz) {
        const int64_t s = n >= hz ? n / hz : 0;
        return {s, (n - s * hz) * (atto / hz)};
    }
    static DiskTime fromSeconds(double d) {
        const double f = std::floor(d);
        if (f > 999'999'999.0) return never();
        return {static_cast<int64_t>(f), static_cast<int64_t>((d - f) * 1e18)};
    }
    static constexpr DiskTime fromAttoseconds(int64_t a) { return {a / atto, a % atto}; }
    double toSeconds() const { return static_cast<double>(seconds) + static_cast<double>(attoseconds) * 1e-18; }

    friend constexpr bool operator==(const DiskTime& a, const DiskTime& b) {
        return a.seconds == b.seconds && a.attoseconds == b.attoseconds;
    }
    friend constexpr std::strong_ordering operator<=>(const DiskTime& a, const DiskTime& b) {
        if (auto c = a.seconds <=> b.seconds; c != 0) return c;
        return a.attoseconds <=> b.attoseconds;
    }
    friend constexpr DiskTime operator+(const DiskTime& a, const DiskTime& b) {
        if (a.isNever() || b.isNever()) return never();
        DiskTime r{a.seconds + b.seconds, a.attoseconds + b.attoseconds};
        if (r.attoseconds >= atto) {
            r.attoseconds -= atto;
            ++r.seconds;
        }
        return r.seconds > neverSeconds - 1 ? never() : r;
    }
    friend constexpr DiskTime operator-(const DiskTime& a, const DiskTime& b) {
        if (a.isNever()) return never();
        DiskTime r{a.seconds - b.seconds, a.attoseconds - b.attoseconds};
        if (r.attoseconds < 0) {
            r.attoseconds += atto;
            --r.seconds;
        }
        return r;
    }
    DiskTime& operator+=(const DiskTime& b) { return *this = *this + b; }
    DiskTime& operator-=(const DiskTime& b) { return *this = *this - b; }
    // k times this span, exactly (never stays never).
    constexpr DiskTime times(int64_t k) const {
        if (isNever()) return never();
        const __int128 a = static_cast<__int128>(attoseconds) * k;
        return {seconds * k + static_cast<int64_t>(a / atto), static_cast<int64_t>(a % atto)};
    }
};

constexpr DiskTime microseconds(int64_t us) { return DiskTime::fromAttoseconds(us * 1'000'000'000'000); }
constexpr DiskTime nanoseconds(int64_t ns) { return DiskTime::fromAttoseconds(ns * 1'000'000'000); }

// The one clock of a disk system: the machine. Timers are the user's numbers; a
// controller uses 0 to 3 for its own. An arming replaces a pending one; `after` never
// cancels.
class DiskClock {
public:
    virtual ~DiskClock() = default;
    virtual DiskTime diskNow() const = 0;
    virtual void diskAdjust(int timer, DiskTime after, int64_t param) = 0;
    virtual bool diskArmed(int timer) const = 0;
};

}  // namespace vantile::chips
