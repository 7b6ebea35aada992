// Battery buffers from disk: whatever their length, the save RAM read back is 8 KiB, and
// only an empty buffer leaves a fresh core without one. Byte 0 bit 0: the core then runs
// a frame (a frame under the sanitizers costs as much as many cores built, so the fuzzer
// chooses which inputs pay for it); the rest is the buffer.
#include "systems/virtualboy/VirtualBoyCore.hpp"
#include "systems/virtualboy/tests/VBTestProgram.hpp"

#include <cstdlib>
#include <memory>

using namespace vantile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<uint8_t> rom = vb::testing::program();
    if (size < 1) return 0;
    const bool run = data[0] & 1;
    ++data, --size;
    vb::VirtualBoyCore core(rom, "b.vb");
    core.setBatteryRAM(std::vector<uint8_t>(data, data + size));
    const auto back = core.batteryRAM();
    if (size == 0 ? back.has_value() : (!back || back->size() != 8192)) std::abort();
    if (run) core.runFrame();
    return 0;
}
