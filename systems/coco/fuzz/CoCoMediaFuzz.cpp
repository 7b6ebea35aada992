// Any file given to the core under each of its extensions: media recognition, the
// cartridge region, the tape and the disk refusal, and a few frames of what was built.
// Byte 0: the extension (bits 0-2), the Dragon 32 (bit 3), a whole frame (bits 4-5 both
// set) and then 32nds of one more (bits 6-7, 0-3): a frame under the sanitizers costs
// as much as many constructions, so the fuzzer chooses which inputs pay for it, and few
// do (inputs keep their seed's byte 0, and up to three frames each were most of a run's
// time); the rest is the file.
#include "emukit/EmulatorError.hpp"
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/coco/tests/CoCoTestSupport.hpp"

#include <cstddef>
#include <utility>
#include <cstdint>

using namespace vantile;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        // The demo cartridge and a tape, each built and run for none and a 32nd of a
        // frame, the demo for a whole one too: a whole frame of the tape costs two (it
        // loads fast-forwarded), which the fuzzer may choose itself.
        std::vector<std::vector<uint8_t>> seeds;
        const std::pair<uint8_t, std::vector<uint8_t>> files[] = {
            {1, coco::programs::demo()}, {0, coco::test::casFile("GAME", 2, 0x3000, 0x3000, coco::programs::loaded())}};
        for (const auto& [name, file] : files)
            for (uint8_t run : {0x00, 0x40, 0x30}) {
                if (name == 0 && run == 0x30) continue;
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
        if ((data[0] & 0x30) == 0x30) core.runFrame();
        auto& machine = core.machine();
        machine.runFor(machine.screenFrame / 32 * (data[0] >> 6));
    } catch (const EmulatorError&) {
    }
    return 0;
}
