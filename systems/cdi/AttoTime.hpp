#pragma once
// The board's time value: whole seconds and attoseconds (0 ≤ attoseconds < 10^18).
// Products and quotients go through 128 bits, so no conversion overflows however long
// a session runs. `never` is the largest second count with no fraction.

#include <compare>
#include <cstdint>
#include <limits>

namespace vantile::cdi {

struct AttoTime {
    static constexpr int64_t perSecond = 1'000'000'000'000'000'000;
    // One cycle of the 15 MHz processor clock.
    static constexpr int64_t cyclePeriod = 66'666'666'666;

    int64_t seconds = 0;
    int64_t attoseconds = 0;

    static constexpr AttoTime zero() { return {0, 0}; }
    static constexpr AttoTime never() { return {std::numeric_limits<int64_t>::max(), 0}; }
    constexpr bool isNever() const { return seconds == std::numeric_limits<int64_t>::max(); }

    static constexpr AttoTime fromAttoseconds(__int128 as) {
        return {static_cast<int64_t>(as / perSecond), static_cast<int64_t>(as % perSecond)};
    }
    static constexpr AttoTime fromCycles(int64_t cycles) {
        return fromAttoseconds(static_cast<__int128>(cycles) * cyclePeriod);
    }
    constexpr __int128 totalAttoseconds() const {
        return static_cast<__int128>(seconds) * perSecond + attoseconds;
    }
    // Truncated; never gives the largest count.
    constexpr int64_t cycles() const {
        if (isNever()) return std::numeric_limits<int64_t>::max();
        const __int128 c = totalAttoseconds() / cyclePeriod;
        if (c > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
        return static_cast<int64_t>(c);
    }
    // A field pair a state may carry: a fraction in range, seconds not negative.
    constexpr bool isValid() const { return seconds >= 0 && attoseconds >= 0 && attoseconds < perSecond; }

    friend constexpr AttoTime operator+(AttoTime a, AttoTime b) {
        if (a.isNever() || b.isNever()) return never();
        AttoTime r{a.seconds + b.seconds, a.attoseconds + b.attoseconds};
        if (r.attoseconds >= perSecond) {
            r.attoseconds -= perSecond;
            r.seconds += 1;
        }
        return r;
    }
    friend constexpr AttoTime operator-(AttoTime a, AttoTime b) {
        AttoTime r{a.seconds - b.seconds, a.attoseconds - b.attoseconds};
        if (r.attoseconds < 0) {
            r.attoseconds += perSecond;
            r.seconds -= 1;
        }
        return r;
    }
    friend constexpr bool operator==(const AttoTime&, const AttoTime&) = default;
    friend constexpr std::strong_ordering operator<=>(const AttoTime& a, const AttoTime& b) {
        if (auto c = a.seconds <=> b.seconds; c != 0) return c;
        return a.attoseconds <=> b.attoseconds;
    }
};

}  // namespace vantile::cdi
