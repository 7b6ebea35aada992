/*
 * Reads the monotonic clock as seconds in a double and sleeps until an absolute point on that same
 * clock.
 */
#include "platform/Clock.hpp"

#include <cerrno>
#include <cmath>
#include <ctime>

namespace vantile::platform {

double mediaTime() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void sleepUntil(double deadline) {
    if (!(deadline > 0)) return;
    timespec ts{};
    double whole = std::floor(deadline);
    ts.tv_sec = static_cast<time_t>(whole);
    ts.tv_nsec = static_cast<long>((deadline - whole) * 1e9);
    if (ts.tv_nsec >= 1000000000L) ts.tv_nsec = 999999999L;
    // EINTR means a signal cut the sleep short; because the deadline is absolute, the same ts is
    // passed again with no remainder to work out.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

}  // namespace vantile::platform
