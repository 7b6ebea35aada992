// Any file given to the core under each of its extensions: media recognition, the
// cartridge region, the tape and the disk refusal, and a little of what was built run.
// Byte 0: the extension (bits 0-2), the Dragon 32 (bit 3), and how long the core runs
// (bits 4-7): 0-3 32nds of a frame (bits 4-5); with bits 4-7 all set, for one file in 8
// of those (by the file's hash), a whole frame through the core before them. The
// rest is the file. A frame under the sanitizers costs as much as many constructions, so
// the fuzzer chooses which inputs pay for it, and few of their offspring do: once one
// cartridge ran a frame of its own code, each mutation of it reached new code, and with
// bits 4-7 alone (kept by most mutations, the file being most of an input) nine in ten of
// a campaign's inputs ran a frame, most of its time. None of the seeds runs one.
#include "emukit/EmulatorError.hpp"
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/coco/tests/CoCoTestSupport.hpp"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

using namespace vantile;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        // The demo cartridge and a tape, each built and run for none, one and three
        // 32nds of a frame. None runs a whole frame: the fuzzer finds that choice itself
        // (a whole frame of the tape costs two, as it loads fast-forwarded).
        std::vector<std::vector<uint8_t>> seeds;
        const std::pair<uint8_t, std::vector<uint8_t>> files[] = {
            {1, coco::programs::demo()}, {0, coco::test::casFile("GAME", 2, 0x3000, 0x3000, coco::programs::loaded())}};
        for (const auto& [name, file] : files)
            for (uint8_t run : {0x00, 0x10, 0x30}) {
                seeds.push_back({uint8_t(name | run)});
                seeds.back().insert(seeds.back().end(), file.begin(), file.end());
            }
        return seeds;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 70000) return 0;
    static const char* const names[] = {"g.cas", "g.ccc", "g.rom", "g.bin", "g.dsk", "g", "g.os9", "g.jvc"};
    static const CoreContext context = coco::test::standIns();
    std::vector<uint8_t> file(data + 1, data + size);
    auto region = coco::CoCoCore::cartridgeRegion(file);
    if (region.size() != 32768) __builtin_trap();
    const auto system = (data[0] & 8) ? BuiltInSystem::dragon32 : BuiltInSystem::coco;
    try {
        coco::CoCoCore core(system, file, names[data[0] & 7], context);
        // One frame beyond each asked for while a tape loads: the core's own bound on them
        // is the host's clock, so an input would neither cost nor reach the same twice.
        core.setFastForwardFrames(1);
        auto& machine = core.machine();
        const int run = data[0] >> 4;
        if (run == 15 && (testing::inputHash(data + 1, size - 1) & 7) == 0) core.runFrame();
        machine.runFor(machine.screenFrame / 32 * (run & 3));
    } catch (const EmulatorError&) {
    }
    return 0;
}
