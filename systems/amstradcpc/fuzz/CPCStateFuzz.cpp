// Save states with hostile values, loaded into a CPC 6128 core on the stand-in
// firmware whose disc has been written to, so a state carries a changed disc image
// (see StateFuzzing.hpp for the input's shape).
#include "systems/amstradcpc/CPCCore.hpp"
#include "systems/amstradcpc/fuzz/StateFuzzing.hpp"
#include "systems/amstradcpc/programs/Programs.hpp"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

using namespace vantile;
using namespace vantile::cpc;

namespace {

// A one-sided standard .dsk: two tracks of nine 512-byte sectors C1-C9.
std::vector<uint8_t> blankDisc() {
    std::vector<uint8_t> out(256, 0);
    const std::string head = "MV - CPC 3-inch Discs\r\nDisk-Info\r\n";
    std::copy(head.begin(), head.end(), out.begin());
    out[0x30] = 2;
    out[0x31] = 1;
    out[0x33] = 0x13;
    for (int c = 0; c < 2; ++c) {
        std::vector<uint8_t> b(256 + 9 * 512, 0xE5);
        std::fill(b.begin(), b.begin() + 256, 0);
        const std::string info = "Track-Info\r\n";
        std::copy(info.begin(), info.end(), b.begin());
        b[0x10] = static_cast<uint8_t>(c);
        b[0x14] = 2;
        b[0x15] = 9;
        b[0x16] = 0x4E;
        b[0x17] = 0xE5;
        for (int i = 0; i < 9; ++i) {
            b[0x18 + 8 * i] = static_cast<uint8_t>(c);
            b[0x18 + 8 * i + 2] = static_cast<uint8_t>(0xC1 + i);
            b[0x18 + 8 * i + 3] = 2;
        }
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

struct Live {
    std::unique_ptr<CPCCore> core;
    std::vector<uint8_t> good;
};

Live& live() {
    static Live m;
    if (!m.core) {
        m.core = std::make_unique<CPCCore>(blankDisc(), "blank.dsk", std::vector<DiskFile>{},
                                           programs::cpc6128Standin(), programs::amsdosStandin());
        m.core->setAutoRuns({});
        for (int f = 0; f < 20; ++f) m.core->runFrame();
        m.core->machine().fdc.drives[0].disc->writeSector(0, 0, 3, std::vector<uint8_t>(512, 0x42), false);
        m.good = *m.core->saveState();
    }
    return m;
}

// Header and CRC, then the processor (47), then the RAM.
constexpr fuzzing::StateLayout layout{22 + 47};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::writeSeeds(layout, [] { return live().good; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Live& m = live();
    fuzzing::testOne(layout, *m.core, m.good, data, size);
    return 0;
}
