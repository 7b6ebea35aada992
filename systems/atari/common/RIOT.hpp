#pragma once
// The 6532 RAM-I/O-timer: 128 bytes of RAM, two ports with direction registers, an
// interval timer with four prescaler rates and a PA7 edge detector. The owner steps
// the timer once per processor cycle and drives the port inputs.

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>

#include "emukit/StateSerializer.hpp"

namespace vantile::atari {

class RIOT {
public:
    RIOT() = default;

    uint8_t read(int index);
    void write(int index, uint8_t value);
    void reset();
    void checkPA7();
    // One processor cycle.
    void step() {
        wrappedThisCycle = false;
        --prescaler;
        if (timerFlag) {
            --timer;
            if (prescaler <= 0) prescaler = interval;
        } else if (prescaler <= 0) {
            prescaler = interval;
            if (timer > 0) {
                --timer;
            } else {
                timer = 255;
                timerFlag = true;
                wrappedThisCycle = true;
            }
        }
    }

    // n processor cycles, the same as n calls of step().
    void advance(int64_t n) {
        while (n > 0) {
            if (timerFlag) {
                // Past zero the timer counts every cycle; the prescaler keeps cycling.
                timer = static_cast<uint8_t>(timer - n);
                if (prescaler < 1) prescaler = 1;  // the first step reloads it either way
                prescaler = ((prescaler - 1 - n) % interval + interval) % interval + 1;
                wrappedThisCycle = false;
                return;
            }
            if (prescaler < 1 || n < prescaler) {
                if (prescaler < 1) {
                    step();
                    --n;
                    continue;
                }
                prescaler -= n;
                wrappedThisCycle = false;
                return;
            }
            // The prescaler runs out on step `prescaler`.
            n -= prescaler;
            prescaler = interval;
            wrappedThisCycle = false;
            if (timer > 0) {
                // Whole prescaler periods that only count the timer down.
                int64_t whole = std::min<int64_t>(timer - 1, n / interval);
                timer = static_cast<uint8_t>(timer - 1 - whole);
                n -= whole * interval;
            } else {
                timer = 255;
                timerFlag = true;
                wrappedThisCycle = true;
            }
        }
    }

    void saveState(StateWriter& w) const;
    // Refuses an interval other than 1, 8, 64 or 1024 or a prescaler outside 1..interval.
    void loadState(StateReader& r);

    std::array<uint8_t, 128> ram{};
    uint8_t timer = 0;
    int64_t interval = 1024;
    int64_t prescaler = 1;
    bool timerFlag = false;
    bool wrappedThisCycle = false;
    bool pa7Flag = false;
    bool pa7Positive = false;
    bool lastPA7 = true;
    uint8_t outA = 0, ddrA = 0, outB = 0, ddrB = 0;
    uint8_t portAInput = 0xFF, portBInput = 0xFF;
    std::function<void(uint8_t)> portAWritten;

private:
    void portAChanged();
};

}  // namespace vantile::atari
