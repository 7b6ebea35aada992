// random numbers.
#include "systems/zmachine/ZMachine.hpp"

#include <sys/random.h>

#include <chrono>

namespace vantile::zmachine {

// Draws numbers from 1 up to a range, either by scrambling a 64-bit state or, after a small
// positive seed, by counting in a repeating cycle that seed() starts.
uint64_t ZRandom::systemSeed() {
    uint32_t value = 0;
    ssize_t got = getrandom(&value, sizeof value, 0);
    if (got != static_cast<ssize_t>(sizeof value))  // no entropy source: the clock will do
        value = static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    // The result lies in 1 to 4294967295, because a state of 0 would stay 0 through all the shifts
    // in next().
    return static_cast<uint64_t>(value % 4294967295u) + 1;
}

int64_t ZRandom::next(int64_t range) {
    int64_t r;
    if (countingTo < 1) {
        uint64_t x = state;
        x ^= x >> 12;
        x ^= x << 25;
        x ^= x >> 27;
        state = x;
        r = static_cast<int64_t>((x * 0x2545F4914F6CDD1Dull) >> 33);
    } else {
        r = counter % countingTo;
        if (r < 0) r += countingTo;
        counter = r + 1;
    }
    return r % range + 1;
}

void ZRandom::seed(int64_t n) {
    if (n == 0) {
        state = systemSeed();
        countingTo = 0;
    } else if (n <= 999) {
        countingTo = n;
        // After seed(3), next(100) returns 1, 2, 3, 1 and so on.
        counter = 0;
    } else {
        state = static_cast<uint64_t>(n) | 1;
        countingTo = 0;
    }
}

}  // namespace vantile::zmachine
