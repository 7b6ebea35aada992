// Arbitrary bytes loaded as Tom's state record into a busy Tom (GPU running, timer armed,
// interrupts pending, a picture on show): a refused record changes nothing; an accepted
// one saves to a record that loads back to itself, and a halfline then runs (catch-up,
// the display step and the GPU's rest of the budget) without trouble.
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/jaguar/Tom.hpp"

#include <cstdlib>
#include <vector>

using namespace vantile;
using namespace vantile::jaguar;

namespace {

std::vector<uint8_t> save(const Tom& t) {
    StateWriter w;
    t.saveState(w);
    return w.data;
}

// The same record written over `into`, whose storage is kept from input to input: a
// fresh one of this size is a new mapping under the sanitizers.
const std::vector<uint8_t>& saveInto(const Tom& t, std::vector<uint8_t>& into) {
    StateWriter w(std::move(into));
    t.saveState(w);
    into = std::move(w.data);
    return into;
}

struct Busy {
    EventScheduler scheduler;
    JaguarBus bus;
    Tom tom{scheduler, VideoRegion::ntsc};
    Busy() {
        tom.attachBus(&bus);
        tom.configureFramebuffer(320, 240);
        // addq #1, r1 / jr t, -2 / nop: a counting loop in GPU RAM.
        const uint8_t loop[] = {0x08, 0x21, 0xD7, 0xC0, 0xE4, 0x00};
        std::copy(std::begin(loop), std::end(loop), tom.gpuRam().begin());
        tom.gpu().pc = 0xF03000;
        bus.writeLong(0xF02114, 1);
        bus.writeWord(0xF00050, 30);
        bus.writeWord(0xF00052, 4);
        bus.writeByte(0xF000E1, 0x1F);
        tom.raiseInterrupt(Tom::irqVideo);
        tom.vdb = 0;
        tom.vmode = 0x6C1;
        tom.vc = 30;
        tom.drawHalfline();
        tom.presentField();
        tom.m68kCyclesInBatch = 100;
        tom.cyclesIntoHalfline = 300;
        tom.syncGPUTo68K(1);
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        Busy b;
        return std::vector<std::vector<uint8_t>>{save(b.tom)};
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Busy b;
    static std::vector<uint8_t> before, loaded, check;
    saveInto(b.tom, before);
    StateReader r(data, size);
    if (!b.tom.loadState(r)) {
        if (saveInto(b.tom, check) != before) std::abort();
        return 0;
    }
    saveInto(b.tom, loaded);
    StateReader again(loaded);
    if (!b.tom.loadState(again) || saveInto(b.tom, check) != loaded) std::abort();
    b.tom.syncGPUTo68K(1);
    try {
        b.tom.drawHalfline();
    } catch (const BusError&) {
    }
    b.tom.finishGPUHalfline();
    b.tom.advanceHalfline();
    return 0;
}
