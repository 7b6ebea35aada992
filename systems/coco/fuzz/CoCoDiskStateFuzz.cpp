// Save states of a disk-system core with hostile values: the machine, the controller
// with its engine and PLL, and both drives with their written tracks. Seeds are real
// states taken in the middle of a sector read and after a sector was written back (a
// written track in the drive's list). The RAM block is kept from a valid save; byte 0
// of an input picks the seed and whether to run frames. A refused state must leave the
// core exactly as it was.
#include "systems/coco/fuzz/RamCutStateFuzz.hpp"
#include "systems/coco/tests/CoCoTestSupport.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

using namespace vantile;

namespace {

using coco::fuzzing::Live;

std::vector<uint8_t> disk() {
    auto code = coco::programs::loaded();
    code.resize(3000, 0x12);
    return coco::test::diskImage({{"BIG", "BIN", 2, coco::test::machineCode(0x3000, code, 0x3000)}});
}

Live& live(int which) {
    static Live machines[2];
    Live& m = machines[which];
    if (!m.core) {
        coco::fuzzing::start(
            m, "disk-" + std::to_string(which), {900},
            [] {
                auto core = coco::test::makeCore(BuiltInSystem::coco, disk(), "Big.dsk");
                core->setFastForwardFrames(0);
                return core;
            },
            [which](coco::CoCoCore& core) {
                auto& wd = core.machine().fdc->wd;
                for (int i = 0; i < 900; ++i) {
                    core.runFrame();
                    if (wd.mainState == 4 && wd.curLive.state == 41) break;
                }
                if (which == 1) {
                    // A written track in the drive's list.
                    auto& drive = *core.machine().fdc->drives[0];
                    const auto now = core.machine().diskNow();
                    drive.writeFlux(now, now + chips::microseconds(200), {now + chips::microseconds(100)}, 1);
                }
            });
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
