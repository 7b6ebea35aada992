#pragma once
// The RP5C15 calendar clock: two banks of 4-bit registers, a 32 Hz divider with its
// 16 Hz and 1 Hz waves, and the alarm output wired to MFP input 0.

#include "emukit/StateSerializer.hpp"

#include <array>
#include <cstdint>
#include <functional>

namespace vantile::x68k {

// A calendar date and time as the clock takes it (month 1-12, weekday 0 = Sunday).
struct ClockDate {
    int year = 2000, month = 1, day = 1, weekday = 0, hour = 0, minute = 0, second = 0;
    // Seconds since 1970 in the host's time zone.
    static ClockDate local(int64_t secondsSince1970);
};

class RP5C15 {
public:
    static constexpr int64_t tickClocks = 312500;  // 32 ticks a second at 10 MHz

    std::array<std::array<uint8_t, 13>, 2> reg{};
    uint8_t mode = 0, resetRegister = 0;
    uint8_t alarmOn = 1, pulse1Hz = 1, pulse16Hz = 1;
    bool alarmLine = true;
    std::function<void(bool)> onAlarm;
    int64_t ticks = 0;
    int64_t nextTick = tickClocks;

    uint8_t read(int index) const;
    void write(int index, uint8_t value);
    void advance(int64_t clock);
    void setTime(const ClockDate& date);
    void updateAlarmLine();

    void saveState(StateWriter& w) const;
    // `around`: the machine clock now; a next tick more than one tick away is refused.
    void loadState(StateReader& r, int64_t around);

private:
    void checkAlarm();
    void oneSecond();
    int value(int index) const { return reg[0][static_cast<size_t>(index)] + 10 * reg[0][static_cast<size_t>(index + 1)]; }
    void put(int index, int v) {
        reg[0][static_cast<size_t>(index)] = static_cast<uint8_t>(v % 10);
        reg[0][static_cast<size_t>(index + 1)] = static_cast<uint8_t>(v / 10);
    }
};

}  // namespace vantile::x68k
