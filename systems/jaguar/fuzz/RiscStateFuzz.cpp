// Arbitrary bytes loaded as a RISC core's state record: a refused record must leave
// the core exactly as it was, an accepted one must save to a record that loads back to itself and
// run a slice in bounded time.
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/jaguar/RiscCore.hpp"

#include <cstdlib>
#include <vector>

using namespace vantile;
using namespace vantile::jaguar;

namespace {

struct Bench {
    Bench() : ram(0x1000, 0) {
        // A small loop touching local RAM, the flags register and the other bank.
        const uint16_t program[] = {
            0x8C21,  // moveq #1, r1
            0x0C22,  // addqt #1, r2
            0xBC41,  // store r1, (r2)  (anywhere: the core bounds every access)
            0x9022,  // moveta r1, r2
            0xD780,  // jr t, back to the addqt
            0xE400,  // nop
        };
        for (size_t i = 0; i < std::size(program); ++i) {
            ram[2 * i] = uint8_t(program[i] >> 8);
            ram[2 * i + 1] = uint8_t(program[i]);
        }
        core.setLocalRam(0xF03000, 0xF04000, ram.data());
        core.flagsRegisterAddress = 0xF02100;
        core.setExternalLoadCycles(2);
        core.pc = 0xF03000;
        core.ctrl = 1;
    }
    std::vector<uint8_t> save() const {
        StateWriter w;
        core.saveState(w);
        return w.data;
    }
    std::vector<uint8_t> ram;
    RiscCore core;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        Bench b;
        std::vector<std::vector<uint8_t>> seeds{b.save()};
        b.core.beginSlice();
        b.core.run(500);
        seeds.push_back(b.save());
        return seeds;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bench b;
    b.core.beginSlice();
    b.core.run(100);
    const auto before = b.save();
    StateReader r(data, size);
    if (!b.core.loadState(r)) {
        if (b.save() != before) std::abort();
        return 0;
    }
    // What was accepted saves to a record that loads back to itself.
    const auto loaded = b.save();
    Bench again;
    StateReader r2(loaded);
    if (!again.core.loadState(r2) || again.save() != loaded) std::abort();
    b.core.run(b.core.cyclesUsed + 845);
    return 0;
}
