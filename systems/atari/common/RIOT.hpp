#pragma once
// The 6532 RAM-I/O-timer: 128 bytes of RAM, two ports with direction registers, an
// interval timer with four prescaler rates and a PA7 edge detector. The owner steps
// the timer once per processor cycle and drives the port inputs.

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
