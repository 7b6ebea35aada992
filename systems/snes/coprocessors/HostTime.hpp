#pragma once
// The host's wall clock as the cartridge clocks see it. The source is replaceable so
// tests can move the host clock; calendar helpers are proleptic Gregorian.

#include <cstdint>
#include <functional>

namespace vantile::snes {

struct CalendarTime {
    int64_t second = 0, minute = 0, hour = 0, day = 1, month = 1, year = 1970, weekday = 4;
};

// Seconds since 1970-01-01 00:00 UTC. Defaults to the system clock.
std::function<int64_t()>& hostTimeSource();
int64_t hostNow();
// The host's local calendar time for a Unix time (localtime_r).
CalendarTime hostLocalTime(int64_t unixSeconds);

bool isLeapYear(int64_t year);
int64_t daysInMonth(int64_t year, int64_t month);  // 31 for a month outside 1-12
int64_t daysFromCivil(int64_t year, int64_t month, int64_t day);  // days since 1970-01-01
void civilFromDays(int64_t days, int64_t& year, int64_t& month, int64_t& day);

// now − saved in seconds, without overflow, clamped to 0 … a century.
int64_t elapsedSince(int64_t now, int64_t saved);
constexpr int64_t centurySeconds = int64_t{36525} * 86400;

}  // namespace vantile::snes
