// Arbitrary bytes loaded as Jerry's state record into a busy Jerry (DSP running, timers,
// I2S and the EEPROM in use): a refused record changes nothing; an accepted one saves to a
// record that loads back to itself, and the DSP then runs a half-line without trouble.
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/jaguar/Jerry.hpp"

#include <cstdlib>
#include <vector>

using namespace vantile;
using namespace vantile::jaguar;

namespace {

std::vector<uint8_t> save(const Jerry& j) {
    StateWriter w;
    j.saveState(w);
    return w.data;
}

struct Busy {
    EventScheduler scheduler;
    JaguarBus bus;
    Jerry jerry{scheduler, VideoRegion::ntsc};
    Busy() {
        jerry.attachBus(&bus);
        // addq #1, r1 / jr t, -2 / nop: a counting loop in DSP RAM.
        const uint8_t loop[] = {0x08, 0x21, 0xD7, 0xC0, 0xE4, 0x00};
        std::copy(std::begin(loop), std::end(loop), jerry.dspRam().begin());
        jerry.dsp().pc = 0xF1B000;
        bus.writeWord(0xF10002, 3);
        bus.writeWord(0xF10000, 50);
        bus.writeWord(0xF10020, 0x0009);
        bus.writeWord(0xF1A150, 19);
        bus.writeWord(0xF1A154, 1);
        bus.writeLong(0xF1A114, 1);
        jerry.eeprom().select();
        jerry.startDSPHalfline(845, 31.7778);
        jerry.i2sFired();
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        Busy b;
        return std::vector<std::vector<uint8_t>>{save(b.jerry)};
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Busy b;
    const auto before = save(b.jerry);
    StateReader r(data, size);
    if (!b.jerry.loadState(r)) {
        if (save(b.jerry) != before) std::abort();
        return 0;
    }
    const auto loaded = save(b.jerry);
    StateReader again(loaded);
    if (!b.jerry.loadState(again) || save(b.jerry) != loaded) std::abort();
    b.jerry.startDSPHalfline(845, 31.7778);
    return 0;
}
