// Arbitrary bytes loaded as the EEPROM's state record: a refused record leaves the chip as
// it was; an accepted one saves to a record that loads back to itself, and the rest of the
// input then drives the three lines.
#include "chips/eeprom93c46/EEPROM93C46.hpp"
#include "emukit/testing/FuzzSeeds.hpp"

#include <cstdlib>
#include <vector>

using namespace vantile;
using vantile::chips::EEPROM93C46;

namespace {

std::vector<uint8_t> save(const EEPROM93C46& e) {
    StateWriter w;
    e.saveState(w);
    return w.data;
}

void clockBits(EEPROM93C46& e, unsigned v, int count) {
    for (int b = count - 1; b >= 0; --b) {
        bool di = (v >> b) & 1;
        e.write(true, false, di);
        e.write(true, true, di);
    }
}

// Enabled, one word written, partway through reading it.
EEPROM93C46 busyChip() {
    EEPROM93C46 e;
    clockBits(e, 0x130, 9);  // start, enable writes
    e.write(false, false, false);
    clockBits(e, 0x145, 9);  // start, write word 5
    clockBits(e, 0xBEEF, 16);
    e.write(false, false, false);
    clockBits(e, 0x185, 9);  // start, read word 5
    clockBits(e, 0, 7);
    return e;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        return std::vector<std::vector<uint8_t>>{save(EEPROM93C46{}), save(busyChip())};
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EEPROM93C46 e = busyChip();
    const auto before = save(e);
    StateReader r(data, size);
    if (!e.loadState(r)) {
        if (save(e) != before) std::abort();
        return 0;
    }
    const auto loaded = save(e);
    EEPROM93C46 again;
    StateReader r2(loaded);
    if (!again.loadState(r2) || save(again) != loaded) std::abort();
    for (auto i = static_cast<size_t>(r.position()); i < size; ++i) e.write(data[i] & 1, data[i] & 2, data[i] & 4);
    // Whatever was loaded, deselecting leaves the line ready.
    e.write(false, false, false);
    if (!e.dataOut()) std::abort();
    return 0;
}
