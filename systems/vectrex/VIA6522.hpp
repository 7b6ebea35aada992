#pragma once
// The Vectrex's 6522: ports, both timers with PB7, the shift register driving CB2, and
// CA2/CB2 as plain outputs. It never runs by itself: the machine hands it the time of
// every access (in half processor cycles) and runs its four timed events when they
// fall due. Everything it drives goes out through the callbacks.

#include "emukit/StateSerializer.hpp"

#include <cstdint>
#include <functional>
#include <limits>

namespace vantile::vectrex {

class VIA6522 {
public:
    static constexpr int64_t none = std::numeric_limits<int64_t>::max();

    std::function<uint8_t()> readPortA = [] { return uint8_t{0xFF}; };
    std::function<uint8_t()> readPortB = [] { return uint8_t{0xFF}; };
    std::function<void(uint8_t)> portBChanged = [](uint8_t) {};
    std::function<void(uint8_t)> portAChanged = [](uint8_t) {};
    std::function<void(bool)> ca2Changed = [](bool) {};
    std::function<void(bool)> cb2Changed = [](bool) {};
    std::function<void(bool)> irqChanged = [](bool) {};

    int64_t time = 0;
    uint8_t outA = 0, outB = 0, ddrA = 0, ddrB = 0;
    uint8_t t1ll = 0xF3, t1lh = 0xB5, t2ll = 0xFF, t2lh = 0xFF;
    uint8_t sr = 0, acr = 0, pcr = 0, ier = 0, ifr = 0;
    bool t1Active = false;
    uint8_t t1PB7 = 1;
    bool t2Active = false;
    int64_t time1 = 0, time2 = 0;
    int64_t shiftCounter = 0;
    bool outCA2 = true, outCB1 = true, outCB2 = true;
    int64_t t1At = none, t2At = none, shiftAt = none, shiftIRQAt = none;

    uint8_t read(int reg, int64_t at);
    void write(int reg, uint8_t value, int64_t at);
    void reset();

    // The timed events; the machine sets `time` to the due time first.
    void timer1Timeout();
    void timer2Timeout();
    void shiftClock();
    void shiftInterrupt();

    uint16_t timer1Count() const;
    uint16_t timer2Count() const;
    int shiftMode() const { return (acr >> 2) & 7; }
    uint8_t portADrive() const { return static_cast<uint8_t>(outA | ~ddrA); }
    uint8_t portBDrive() const;
    void outputIRQ();

    void save(StateWriter& w) const;
    // Refuses (reader failed, fields untouched) a negative time, a shift counter
    // outside 0-16, or due times further than one full timer period from `time`.
    void load(StateReader& r);

private:
    void clearFlags(uint8_t mask);
    void setFlag(uint8_t mask);
    void restartShifter();
    int64_t period1() const { return 2 * (t1lh * 256 + t1ll) + 6; }
};

}  // namespace vantile::vectrex
