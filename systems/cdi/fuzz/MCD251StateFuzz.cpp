// The cartridge video chip's state loader on hostile bytes. A refused load must leave
// the chip exactly as it was; an accepted one must decode, display and save safely.

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/cdi/MCD251.hpp"

using namespace vantile;
using namespace vantile::cdi;

namespace {

MCD251& chip() {
    static MCD251 c;
    return c;
}

void exercise(MCD251& c) {
    for (int i = 0; i < 3; ++i) {
        c.framePeriodTick();
        c.vblank(true);
        c.vblank(false);
        for (int col = 0; col < 1536; col += 97)
            for (int line = 0; line < 576; line += 31) (void)c.externalPixel(col, line);
    }
    for (uint8_t b : {0, 0, 1, 0xE0, 0, 9, 0x0F, 0, 0, 1, 0, 0, 0, 1, 0xB7}) c.writeData(b);
    c.decodePending();
    for (int i = 0; i < 0x70; ++i) (void)c.readRegister(i);
    StateWriter w;
    c.save(w);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        std::vector<std::vector<uint8_t>> seeds;
        MCD251 c;
        c.reset();
        {
            StateWriter w;
            c.save(w);
            seeds.push_back(w.data);
        }
        std::ifstream in(std::string(VANTILE_SOURCE_DIR) + "/systems/cdi/mpeg/tests/data/ibp.m1v", std::ios::binary);
        std::vector<uint8_t> es{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        c.writeRegister(0x60, 0x1000);
        c.videoES = std::vector<uint8_t>(es.begin(), es.begin() + std::min<size_t>(es.size(), 9000));
        c.decodePending();
        c.writeRegister(0x61, 0x0200);
        c.vblank(true);
        {
            StateWriter w;
            c.save(w);
            seeds.push_back(w.data);
        }
        return seeds;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    MCD251& c = chip();
    c.reset();
    StateWriter before;
    c.save(before);
    StateReader r(data, size);
    if (!c.load(r)) {
        StateWriter after;
        c.save(after);
        if (after.data != before.data) __builtin_trap();
        return 0;
    }
    exercise(c);
    return 0;
}
