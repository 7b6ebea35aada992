// Save states with hostile values loaded into a Color Computer part way through a tape
// load and a Dragon 32 running the demo. The RAM block of a state is kept from a valid
// save; an input is the rest, byte 0 choosing the machine and whether to run frames. A
// refused state must leave the core exactly as it was.
#include "systems/coco/fuzz/RamCutStateFuzz.hpp"
#include "systems/coco/tests/CoCoTestSupport.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>

using namespace vantile;

namespace {

using coco::fuzzing::Live;

Live& live(int which) {
    static Live machines[2];
    Live& m = machines[which];
    if (!m.core) {
        if (which == 0) {
            coco::fuzzing::start(
                m, "coco", {130},
                [] {
                    auto core = coco::test::makeCore(BuiltInSystem::coco,
                                                     coco::test::casFile("GAME", 2, 0x3000, 0x3000, coco::programs::loaded()),
                                                     "game.cas");
                    core->setFastForwardFrames(0);
                    return core;
                },
                [](coco::CoCoCore& core) {
                    for (int i = 0; i < 130; ++i) core.runFrame();
                });
        } else {
            coco::fuzzing::start(
                m, "dragon32", {100},
                [] { return coco::test::makeCore(BuiltInSystem::dragon32, coco::programs::demo(), "vantile-demo.ccc"); },
                [](coco::CoCoCore& core) {
                    for (int i = 0; i < 100; ++i) core.runFrame();
                });
        }
    }
    return m;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    coco::fuzzing::writeSeeds(live);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return coco::fuzzing::testOneInput(live, data, size);
}
