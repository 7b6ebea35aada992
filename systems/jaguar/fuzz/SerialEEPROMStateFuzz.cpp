// Arbitrary bytes loaded as the cartridge EEPROM's state record: a refused record leaves
// the chip as it was; an accepted one saves to a record that loads back to itself and the
// chip still finishes a command.
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/jaguar/SerialEEPROM.hpp"

#include <cstdlib>
#include <vector>

using namespace vantile;
using namespace vantile::jaguar;

namespace {

std::vector<uint8_t> save(const SerialEEPROM& e) {
    StateWriter w;
    e.saveState(w);
    return w.data;
}

void clockCommand(SerialEEPROM& e, unsigned v, int count) {
    for (int b = count - 1; b >= 0; --b) e.clockIn((v >> b) & 1);
}

// Enabled, one word written, halfway through reading it.
SerialEEPROM busyChip() {
    SerialEEPROM e;
    e.select();
    clockCommand(e, 0x130, 9);  // start, enable writes
    e.select();
    clockCommand(e, 0x145, 9);  // start, write word 5
    clockCommand(e, 0xBEEF, 16);
    e.select();
    clockCommand(e, 0x185, 9);  // start, read word 5
    for (int i = 0; i < 7; ++i) e.clockOut();
    return e;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        return std::vector<std::vector<uint8_t>>{save(SerialEEPROM{}), save(busyChip())};
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SerialEEPROM e = busyChip();
    const auto before = save(e);
    StateReader r(data, size);
    if (!e.loadState(r)) {
        if (save(e) != before) std::abort();
        return 0;
    }
    const auto loaded = save(e);
    SerialEEPROM again;
    StateReader r2(loaded);
    if (!again.loadState(r2) || save(again) != loaded) std::abort();
    // Whatever phase was loaded, a select and a full write command reach `done`.
    for (int i = 0; i < 40; ++i) e.clockIn(i & 1);
    e.select();
    clockCommand(e, 0x145, 9);
    clockCommand(e, 0x1234, 16);
    if (e.phase() != SerialEEPROM::Phase::done || !e.dataOut()) std::abort();
    return 0;
}
