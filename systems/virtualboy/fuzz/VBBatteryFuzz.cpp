// Battery buffers from disk: whatever their length, the save RAM read back is 8 KiB, and
// only an empty buffer leaves a fresh core without one.
#include "systems/virtualboy/VirtualBoyCore.hpp"
#include "systems/virtualboy/tests/VBTestProgram.hpp"

#include <cstdlib>
#include <memory>

using namespace vantile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<uint8_t> rom = vb::testing::program();
    vb::VirtualBoyCore core(rom, "b.vb");
    core.setBatteryRAM(std::vector<uint8_t>(data, data + size));
    const auto back = core.batteryRAM();
    if (size == 0 ? back.has_value() : (!back || back->size() != 8192)) std::abort();
    core.runFrame();
    return 0;
}
