#pragma once
// The cartridge real-time clock behind ports 0xCA (command/status) and 0xCB (data). It
// keeps no running counter: it stores the game's time as an offset in seconds from the
// host's clock (or from WS_FIXED_TIME), so it goes on running while the game is off.

#include "emukit/StateSerializer.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace vantile::ws {

class WSClock {
public:
    int64_t offset = 0;          // clock time minus time base, seconds
    uint8_t configuration = 0x40;  // bit 6: 24-hour mode
    uint16_t alarm = 0;
    uint8_t status = 0x80;
    bool busy = false;
    bool writing = false;
    std::vector<uint8_t> bytes;  // the transfer's bytes
    int64_t index = 0;
    uint8_t data = 0;  // the data port's latch
    int64_t expected = 0;

    void writeCommand(uint8_t command);
    void writeData(uint8_t value);
    uint8_t readData();

    // The 16-byte battery block: "RTC", version 1, configuration, alarm, offset.
    std::array<uint8_t, 16> saved() const;
    // Takes only a 16-byte block starting "RTC" 0x01; anything else changes nothing.
    void restore(const std::vector<uint8_t>& block);

    void save(StateWriter& w) const;
    // Fails the reader for a transfer position outside its bytes or a transfer longer
    // than the clock's longest.
    void load(StateReader& r);

    // WS_FIXED_TIME (seconds since 1970) when set, read once.
    static std::optional<int64_t> fixedTime();
    // The time the offset counts from: the fixed time or the host's, whole seconds.
    static int64_t timeBase();

    struct Components {
        int year = 2000, month = 1, day = 1, weekday = 0, hour = 0, minute = 0, second = 0;
    };
    Components currentComponents() const;

private:
    // Appended to the transfer's bytes (a game reads the clock over and over: a fresh
    // vector per read was most of its cost under the sanitizers).
    void appendDate(const Components& c);
    void appendTime(const Components& c);
    void apply(uint8_t kind);
    int hour(uint8_t byte) const;
    void setTo(const Components& c);
    void endTransfer();

    // The last time broken down and its parts: a game polls the clock many times a second.
    mutable int64_t lastTime_ = 0;
    mutable Components lastComponents_;
    mutable bool haveLast_ = false;
};

}  // namespace vantile::ws
