// Any file as a cartridge: construction (size checks, backup-memory marker search)
// and one frame of whatever code it holds.

#include "emukit/EmulatorError.hpp"
#include "systems/gba/GBACore.hpp"

using namespace vantile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> rom(data, data + size);
    try {
        gba::GBACore core(rom, "fuzz.gba");
        core.runFrame();
        (void)core.batteryRAM();
    } catch (const EmulatorError&) {
    }
    return 0;
}
