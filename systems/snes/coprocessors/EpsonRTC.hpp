#pragma once
// The Epson real-time clock of SPC7110 boards: sixteen 4-bit registers of decimal time
// and calendar digits behind three ports ($4840 select, $4841 data, $4842 status),
// ticking 2^21 times a second in master-clock time.

#include <array>
#include <cstdint>

#include "emukit/StateSerializer.hpp"

namespace vantile::snes {

class EpsonRTC {
public:
    enum class Mode : int64_t { mode = 0, seek = 1, read = 2, write = 3 };

    explicit EpsonRTC(bool pal);

    int64_t masterFrequency;
    int64_t lastClock = 0, remainder = 0, clocks = 0, seconds = 0, chipSelect = 0;
    Mode mode = Mode::mode;
    int64_t mdr = 0, offset = 0, wait = 0, ready = 0, holdTick = 0;
    int64_t secondLo = 0, secondHi = 0, batteryFailure = 1;
    int64_t minuteLo = 0, minuteHi = 0, resync = 0;
    int64_t hourLo = 0, hourHi = 0, meridian = 0;
    int64_t dayLo = 0, dayHi = 0, dayRAM = 0;
    int64_t monthLo = 0, monthHi = 0, monthRAM = 0;
    int64_t yearLo = 0, yearHi = 0, weekday = 0;
    int64_t hold = 0, calendar = 0, irqFlag = 0, roundSecondsFlag = 0;
    int64_t irqMask = 0, irqDuty = 0, irqPeriod = 0;
    int64_t pause = 0, stop = 0, atime = 0, test = 0;

    void run(int64_t until);
    uint8_t read(uint32_t address, uint8_t mdr);
    void write(uint32_t address, uint8_t value);
    std::array<uint8_t, 16> batteryBytes() const;
    void loadBattery(const uint8_t* bytes, size_t count);
    void setToNow();
    uint8_t rtcRead(int64_t index);
    void rtcWrite(int64_t index, int64_t value);
    void tickSecond();
    void tickMinute();
    void tickHour();
    void tickDay();
    void tickMonth();
    void tickYear();
    void saveState(StateWriter& w) const;
    // `machineClock` bounds `lastClock`: not after it, not more than a year of clocks before.
    void loadState(StateReader& r, int64_t machineClock);
    // Resets the port interface (the SPC7110's power-on); the time is kept.
    void resetInterface(int64_t clock);
};

}  // namespace vantile::snes
