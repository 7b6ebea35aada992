// The cartridge audio chip's state loader on hostile bytes. A refused load must leave
// the chip exactly as it was; an accepted one must decode, play and save safely.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/cdi/GSC38GG307.hpp"

using namespace vantile;
using namespace vantile::cdi;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        std::vector<std::vector<uint8_t>> seeds;
        GSC38GG307 c;
        c.reset();
        StateWriter w;
        c.save(w);
        seeds.push_back(w.data);
        // A layer II stereo frame header (192 kbit/s, 44.1 kHz) followed by zeros.
        std::vector<uint8_t> packet{0, 0, 1, 0xC0, 0x02, 0x01, 0x0F, 0xFF, 0xFD, 0xA4, 0x00};
        packet.resize(7 + 0x200, 0);
        for (uint8_t b : packet) c.writeData(b);
        c.decodePending();
        c.dspEnable = true;
        StateWriter w2;
        c.save(w2);
        seeds.push_back(w2.data);
        return seeds;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static GSC38GG307 chip;
    chip.reset();
    StateWriter before;
    chip.save(before);
    StateReader r(data, size);
    if (!chip.load(r)) {
        StateWriter after;
        chip.save(after);
        if (after.data != before.data) __builtin_trap();
        return 0;
    }
    std::vector<float> out;
    for (int i = 0; i < 4; ++i) {
        chip.audioTick();
        chip.render(600, out);
        for (int reg = 0; reg < 20; ++reg) (void)chip.readRegister(reg);
    }
    StateWriter w;
    chip.save(w);
    return 0;
}
