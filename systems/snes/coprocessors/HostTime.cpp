/*
 * Gives the cartridge clocks the host's time and the date arithmetic around it. The current time
 * passes through one replaceable function, so assigning to the reference from hostTimeSource
 * redirects later hostNow calls. The day-count helpers work on plain integers and touch no shared
 * state.
 */
#include "systems/snes/coprocessors/HostTime.hpp"

#include <ctime>

namespace vantile::snes {

std::function<int64_t()>& hostTimeSource() {
    static std::function<int64_t()> source = [] { return static_cast<int64_t>(std::time(nullptr)); };
    return source;
}

int64_t hostNow() { return hostTimeSource()(); }

CalendarTime hostLocalTime(int64_t unixSeconds) {
    std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm tm{};
    CalendarTime c;
    // On failure the default 1970-01-01 comes back, still a valid date.
    if (!localtime_r(&t, &tm)) return c;
    c.second = tm.tm_sec;
    c.minute = tm.tm_min;
    c.hour = tm.tm_hour;
    c.day = tm.tm_mday;
    c.month = tm.tm_mon + 1;
    c.year = int64_t{tm.tm_year} + 1900;
    c.weekday = tm.tm_wday;
    return c;
}

bool isLeapYear(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int64_t daysInMonth(int64_t year, int64_t month) {
    static constexpr int64_t days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 31;
    if (month == 2 && isLeapYear(year)) return 29;
    return days[month - 1];
}

int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
    // Years are counted from March, so a leap day falls at the end and the month formula needs no
    // leap case. 1970-01-01 becomes day 306 of year 1969, which sums to 719468 and returns 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t z, int64_t& year, int64_t& month, int64_t& day) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    day = doy - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    year = yoe + era * 400 + (month <= 2);
}

int64_t elapsedSince(int64_t now, int64_t saved) {
    // A host clock that was set back gives 0, not a negative span.
    if (now <= saved) return 0;
    // Both signs may be extreme: compare in unsigned space to avoid overflow.
    const uint64_t diff = static_cast<uint64_t>(now) - static_cast<uint64_t>(saved);
    return diff > static_cast<uint64_t>(centurySeconds) ? centurySeconds : static_cast<int64_t>(diff);
}

}  // namespace vantile::snes
