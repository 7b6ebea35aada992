// Cartridge construction from arbitrary bytes: either the whole file, or a header
// (0x100-0x1FF) and program start written over a valid cartridge. A built core must,
// where byte 0's bit 3 asks for it, run a frame, and a second where bit 4 asks too,
// without reading out of bounds (a frame under the sanitizers costs as much as many
// cartridge checks, so the fuzzer chooses which inputs pay for it). One core takes
// cartridge after cartridge: a new core per input spends much of its time building and
// clearing its picture and sound buffers.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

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
    static auto core = std::make_unique<md::MegaDriveCore>(mdfuzz::cartridge(0), "blank.md", BuiltInSystem::megadrive);
    try {
        core->loadCartridge(rom, "fuzz.md");
        if (data[0] & 8) {
            core->runFrame();
            if (data[0] & 16) core->runFrame();
            int16_t audio[2 * 2048];
            core->readAudio(audio, 2048);
        }
        (void)core->batteryRAM();
    } catch (const EmulatorError&) {
    }
    return 0;
}
