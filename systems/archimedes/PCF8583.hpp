#pragma once
// The CMOS RAM and calendar clock on the IOC's I2C lines: 256 bytes, the first seven a
// BCD clock counting hundredths of a second, the rest RISC OS's configuration.

#include "emukit/StateSerializer.hpp"

#include <array>
#include <cstdint>
#include <ctime>
#include <optional>
#include <vector>

namespace vantile::arc {

class PCF8583 {
public:
    enum class State : uint8_t { idle, devsel, reg, datain, readselack, dataout };

    void sdaWrite(bool level);
    void sclWrite(bool level);
    void advance(int64_t cycles) {
        this->cycles += cycles;
        if (this->cycles >= 80000) tickAll();
    }
    // `when` in seconds since 1970, shown in the host's time zone.
    void powerOn(const std::optional<std::vector<uint8_t>>& defaults, std::time_t when);
    void tick();
    void save(StateWriter& w) const;
    void load(StateReader& r);

    std::array<uint8_t, 256> data{};
    State state = State::idle;
    int64_t scl = 0, sdaw = 0, sdar = 1, bits = 0;
    uint8_t shift = 0, devsel = 0, reg = 0;
    int64_t cycles = 0;
    bool written = false;

private:
    void tickAll();
};

}  // namespace vantile::arc
