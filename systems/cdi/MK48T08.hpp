#pragma once
// The player's battery-backed 8 KiB RAM with its calendar clock in the top bytes.
// The counters run in the fields; `data` is what the processor sees, refreshed from
// the counters unless the software froze it (R) or is setting the time (W).

#include <array>
#include <cstdint>
#include <ctime>
#include <vector>

#include "emukit/StateSerializer.hpp"

namespace vantile::cdi {

class MK48T08 {
public:
    static constexpr int size = 8192;
    static constexpr int stateBytes = size + 9;

    MK48T08();

    // The host's local calendar time, two BCD digits per register.
    void setClock(std::time_t when);
    void countersToRAM();
    // Only an image of exactly 8,192 bytes is taken. Where its clock registers hold a
    // time (as every battery image the chip gives does) the clock runs on from it, so the
    // image loads back byte for byte; other bytes there leave the running clock.
    void loadRAM(const std::vector<uint8_t>& image);
    void tick();
    void write(int address, uint8_t value);
    uint8_t read(int address) const { return data[static_cast<size_t>(address & (size - 1))]; }

    void save(StateWriter& w) const;
    // Reads everything first; a short input leaves the chip as it was.
    bool load(StateReader& r);

    std::array<uint8_t, size> data{};
    uint8_t control = 0, seconds = 0, minutes = 0, hours = 0, day = 0, date = 0, month = 0, year = 0, century = 0;

private:
    void loadCountersFromRAM();
    bool holdsTime() const;
    uint8_t monthLength() const;
};

}  // namespace vantile::cdi
