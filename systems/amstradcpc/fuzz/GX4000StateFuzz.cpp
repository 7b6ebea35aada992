// Save states with hostile values, loaded into the demo cartridge's core part way
// through its start (see StateFuzzing.hpp for the input's shape).
#include "systems/amstradcpc/GX4000Core.hpp"
#include "systems/amstradcpc/fuzz/StateFuzzing.hpp"
#include "systems/amstradcpc/programs/Programs.hpp"

#include <algorithm>
#include <cstdlib>
#include <memory>

using namespace vantile;
using namespace vantile::cpc;

namespace {

struct Live {
    std::unique_ptr<GX4000Core> core;
    std::vector<uint8_t> good;
};

Live& live() {
    static Live m;
    if (!m.core) {
        m.core = std::make_unique<GX4000Core>(programs::demoCartridge(), "vantile-demo.cpr");
        for (int f = 0; f < 20; ++f) m.core->runFrame();
        m.good = *m.core->saveState();
    }
    return m;
}

// Header and CRC, then the processor (47), then the RAM.
constexpr fuzzing::StateLayout layout{18 + 47};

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
