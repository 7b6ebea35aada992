// Any file given to the core under each of its extensions: media recognition, the
// cartridge region, the tape and the disk refusal, and a few frames of what was built.
#include "emukit/EmulatorError.hpp"
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/coco/tests/CoCoTestSupport.hpp"

#include <cstddef>
#include <cstdint>

using namespace vantile;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        return std::vector<std::vector<uint8_t>>{
            coco::programs::demo(), coco::test::casFile("GAME", 2, 0x3000, 0x3000, coco::programs::loaded())};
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
        for (int i = 0; i < 3; ++i) core.runFrame();
    } catch (const EmulatorError&) {
    }
    return 0;
}
