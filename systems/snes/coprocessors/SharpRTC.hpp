#pragma once
// The Sharp S-RTC calendar clock: a 4-bit port at $2800 (read) / $2801 (write) that
// streams decimal digits, counted in master clocks while the game runs.

#include <array>
#include <cstdint>

#include "emukit/StateSerializer.hpp"

namespace vantile::snes {

class SharpRTC {
public:
    enum class Mode : int64_t { ready = 0, command = 1, read = 2, write = 3 };

    explicit SharpRTC(bool pal) : clocksPerSecond(pal ? 21281370 : 21477272) {}

    Mode mode = Mode::read;
    int64_t index = -1;
    int64_t second = 0, minute = 0, hour = 0, day = 1, month = 1, year = 0, weekday = 0;
    int64_t clocksPerSecond;
    int64_t lastClock = 0;
    int64_t carry = 0;

    void run(int64_t until);
    uint8_t read(uint32_t address, uint8_t mdr);
    void write(uint32_t address, uint8_t value);
    void setToNow();
    std::array<uint8_t, 16> batteryBytes() const;
    void loadBattery(const uint8_t* bytes, size_t count);
    void saveState(StateWriter& w) const;
    // `machineClock` bounds `lastClock`: not after it, not more than a year of clocks before.
    void loadState(StateReader& r, int64_t machineClock);

    int64_t digit(int64_t i) const;
    void setDigit(int64_t i, int64_t d);
    void advanceSecond();
    void advanceMinute();
    void advanceHour();
    void advanceDay();
    void computeWeekday();
};

}  // namespace vantile::snes
