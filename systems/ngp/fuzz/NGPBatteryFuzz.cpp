// Battery buffers from disk applied to the demo: whatever the bytes, the flash either takes
// the listed pages or stays the cartridge's, and the buffer read back lists only pages
// that differ. Byte 0 bit 0 runs a frame after it (a frame under the sanitizers costs as
// much as many buffers, so the fuzzer chooses which inputs pay for it); the rest is the
// buffer. Seeded with a real save.
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/ngp/NGPCore.hpp"
#include "systems/ngp/fuzz/NGPFuzzCartridges.hpp"

#include <cstdlib>
#include <memory>

using namespace vantile;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("NGP_FIXED_TIME", "0", 1);
    vantile::testing::writeFuzzSeeds([] {
        // Without the frame: mutating byte 0 finds the frames, and few of them stay.
        std::vector<uint8_t> seed{0};
        const auto battery = ngp::fuzzing::savedBattery();
        seed.insert(seed.end(), battery.begin(), battery.end());
        return std::vector<std::vector<uint8_t>>{seed};
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static auto core = std::make_unique<ngp::NGPCore>(ngp::fuzzing::demo(), "demo.ngc");
    // Put back after each frame, so every frame runs from the same place and only what the
    // buffer changes reaches new code: left running, each frame is somewhere new and
    // the corpus fills with inputs that pay for one.
    static const std::vector<uint8_t> start = *core->saveState();
    auto& m = core->machine();
    m.flash = m.original;
    m.refreshFlashPages();
    core->setBatteryRAM(std::vector<uint8_t>(data + 1, data + size));
    const auto back = core->batteryRAM();
    if (!back || back->size() < 24 || (back->size() - 24) % 4100 != 0) std::abort();
    if (data[0] & 1) {
        core->runFrame();
        if (!core->loadState(start)) std::abort();
    }
    return 0;
}
