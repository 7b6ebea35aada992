#pragma once
// Ricoh RP5C01 clock of the MSX2: BCD time counters, an alarm/control block, 26 nibbles
// of RAM, and a mode register choosing the block. The machine feeds it CPU cycles; one
// second passes per 3,579,545 of them while the timer is enabled.

#include "emukit/StateSerializer.hpp"

#include <array>
#include <cstdint>

namespace vantile::msx {

class RP5C01 {
public:
    static constexpr int64_t cyclesPerSecond = 3579545;

    RP5C01() { powerOn(); }

    // Sets the counters from the host's local time (or the fixed instant of MSX_FIXED_TIME).
    void powerOn();
    uint8_t read() const;
    void write(uint8_t value);
    void tick();
    void setCounter(int index, int value);
    // The machine's cycle feed.
    void addCycles(int64_t n) {
        if (!(mode & 8)) return;
        cycles += n;
        while (cycles >= cyclesPerSecond) {
            cycles -= cyclesPerSecond;
            tick();
        }
    }

    void save(StateWriter& w) const;
    // Refuses (reader failed, chip unchanged) blocks of the wrong size and a cycle count
    // outside one second.
    void load(StateReader& r);

    std::array<std::array<uint8_t, 13>, 2> regs{};
    std::array<uint8_t, 13> ram{};
    uint8_t mode = 8;
    uint8_t resetRegister = 0;
    int64_t selected = 0;
    int64_t cycles = 0;

    static const std::array<std::array<uint8_t, 13>, 2> writeMask;

private:
    int pair(int index) const { return regs[0][static_cast<size_t>(index)] + 10 * regs[0][static_cast<size_t>(index + 1)]; }
};

}  // namespace vantile::msx
