// Cartridge construction from arbitrary bytes: either the whole file, or a header
// (0x100-0x1FF) and program start written over a valid cartridge. A built core must,
// where byte 0's bit 3 asks for it, run frames without reading out of bounds (a frame
// under the sanitizers costs as much as many cartridge checks, so the fuzzer chooses
// which inputs pay for it).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "emukit/EmulatorError.hpp"
#include "systems/megadrive/MegaDriveCore.hpp"
#include "systems/megadrive/fuzz/FuzzCartridges.hpp"

using namespace vantile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    std::vector<uint8_t> rom;
    if (data[0] & 1) {
        rom.assign(data + 1, data + size);
    } else {
        rom = mdfuzz::cartridge(data[0] >> 1 & 3);
        std::memcpy(rom.data() + 0x100, data + 1, std::min<size_t>(size - 1, rom.size() - 0x100));
    }
    try {
        md::MegaDriveCore core(rom, "fuzz.md", BuiltInSystem::megadrive);
        if (data[0] & 8) {
            core.runFrame();
            core.runFrame();
            int16_t audio[2 * 2048];
            core.readAudio(audio, 2048);
        }
        (void)core.batteryRAM();
    } catch (const EmulatorError&) {
    }
    return 0;
}
