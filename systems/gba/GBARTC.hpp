#pragma once
// The cartridge's real-time clock behind the three-wire port at cartridge offsets
// 0xC4-0xC9. It counts emulated seconds from a stored base, never host time.

#include "emukit/StateSerializer.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace vantile::gba {

class GBARTC {
public:
    static constexpr int64_t startSeconds = 820540800;  // 2026-01-01 00:00:00 from 2000-01-01
    // The clock's time base is kept to years 1900-2199.
    static constexpr int64_t minSeconds = -3155673600;
    static constexpr int64_t maxSeconds = 6311433599;
    static int64_t clampSeconds(int64_t s) { return s < minSeconds ? minSeconds : s > maxSeconds ? maxSeconds : s; }

    struct DateTime {
        int64_t year;
        int month, day, weekday, hour, minute, second;
    };
    static DateTime decompose(int64_t secondsSince2000);
    static int64_t daysFromCivil(int64_t y, int m, int d);

    bool used = false;
    bool readEnable = false;
    uint8_t data = 0, direction = 0, control = 0x40;
    bool chipSelect = false, clock = false;
    uint8_t shift = 0;
    int bitCount = 0;
    bool commandActive = false, reading = false;
    int command = 0, bytesExpected = 0, bytesDone = 0;
    std::vector<uint8_t> output;
    int outputBit = 0;
    uint8_t sioLevel = 0;
    std::array<uint8_t, 6> alarm{};
    int64_t baseSeconds = startSeconds;
    std::vector<uint8_t> pendingWrite;
    bool trace = false;  // developer switch: port writes and received bytes to standard error

    void power();
    void write(uint32_t offset, uint16_t value, int64_t cycles);
    uint16_t read(uint32_t offset) const;
    int64_t currentSeconds(int64_t cycles) const { return clampSeconds(baseSeconds) + cycles / 16777216; }

    void save(StateWriter& w) const;
    void load(StateReader& r);

private:
    void evaluatePins(int64_t cycles);
    void receive(uint8_t b, int64_t cycles);
    void perform(int64_t cycles);
    void setMoment(int64_t days, int hour, int minute, int second, int64_t cycles);
};

}  // namespace vantile::gba
