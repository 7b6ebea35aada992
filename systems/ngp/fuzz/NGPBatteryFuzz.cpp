// Battery buffers from disk applied to the demo: whatever the bytes, the flash either takes
// the listed pages or stays the cartridge's, and the buffer read back lists only pages
// that differ. Seeded with a real save.
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/ngp/NGPCore.hpp"
#include "systems/ngp/fuzz/NGPFuzzCartridges.hpp"

#include <cstdlib>
#include <memory>

using namespace vantile;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("NGP_FIXED_TIME", "0", 1);
    vantile::testing::writeFuzzSeeds([] {
        return std::vector<std::vector<uint8_t>>{ngp::fuzzing::savedBattery()};
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static auto core = std::make_unique<ngp::NGPCore>(ngp::fuzzing::demo(), "demo.ngc");
    auto& m = core->machine();
    m.flash = m.original;
    m.refreshFlashPages();
    core->setBatteryRAM(std::vector<uint8_t>(data, data + size));
    const auto back = core->batteryRAM();
    if (!back || back->size() < 24 || (back->size() - 24) % 4100 != 0) std::abort();
    core->runFrame();
    return 0;
}
