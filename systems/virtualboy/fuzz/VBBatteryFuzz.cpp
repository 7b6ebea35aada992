// Battery buffers from disk: whatever their length, the save RAM read back is 8 KiB, and
// only an empty buffer leaves a fresh core without one. Byte 0 bits 0-2: how many slices
// of a 32nd of a frame the core then runs (a frame under the sanitizers costs as much as
// many cores built, so the fuzzer chooses which inputs pay for it); the rest is the
// buffer. One core serves the inputs that do not run it, its save RAM put back to a
// fresh core's before each; one that ran is built again before the next input.
#include "systems/virtualboy/VirtualBoyCore.hpp"
#include "systems/virtualboy/tests/VBTestProgram.hpp"

#include <cstdlib>
#include <cstring>
#include <memory>

using namespace vantile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<uint8_t> rom = vb::testing::program();
    static std::unique_ptr<vb::VirtualBoyCore> core;
    if (size < 1) return 0;
    const int slices = data[0] & 7;
    ++data, --size;
    if (!core) core = std::make_unique<vb::VirtualBoyCore>(rom, "b.vb");
    vb::VirtualBoyMachine& m = core->machine();
    std::memset(m.sram.data(), 0, m.sram.size());
    m.sramUsed = false;
    core->setBatteryRAM(std::vector<uint8_t>(data, data + size));
    const auto back = core->batteryRAM();
    if (size == 0 ? back.has_value() : (!back || back->size() != 8192)) std::abort();
    if (slices) {
        for (int s = 0; s < slices; ++s) m.runUntil(m.cpu.cycles + vb::VIP::frameCycles / 32);
        core.reset();
    }
    return 0;
}
