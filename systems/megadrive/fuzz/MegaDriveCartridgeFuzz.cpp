// Cartridge construction from arbitrary bytes: either the whole file, or a header
// (0x100-0x1FF) and program start written over a valid cartridge. A built core must,
// where byte 0's bit 3 asks for it, run without reading out of bounds: a slice of the
// first frame's lines (2 << bits 5-6 of them, 1 << with the SVP, whose DSP's line costs
// as much as eight of the rest; the slices had been twice as long, a fifth of the
// program's time), or, for one running input in 128 (the one whose hash of all its bytes
// says so), the whole first frame and its sound, then a slice of what follows. A frame
// under the sanitizers costs as much as many cartridge checks (the SVP's more still), so
// the fuzzer chooses which inputs pay for a whole one: the whole frames had been half of
// the program's time, first chosen by byte 0's high four bits all set, which the
// fuzzer's favourite byte 0xFF sets, and which an input kept for what its frame reached
// passed on to most of its offspring.
// A core takes cartridge after cartridge: a new core per input spends much of its time
// building and clearing its picture and sound buffers (a core whose picture shows
// nothing drawn or loaded clears it no more). There is one for each built-in
// cartridge that bits 1-2 choose (the whole files too), so a core mostly takes machines
// of the same parts (SRAM, an EEPROM, the SVP) and an input frees as many
// blocks as it allocates: libFuzzer runs an input that allocates more again, to look for
// a leak, which had been much of the time.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "emukit/EmulatorError.hpp"
#include "systems/megadrive/MegaDriveCore.hpp"
#include "systems/megadrive/fuzz/FrameSlice.hpp"
#include "systems/megadrive/fuzz/FuzzCartridges.hpp"

using namespace vantile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int kind = data[0] >> 1 & 3;
    std::vector<uint8_t> rom;
    if (data[0] & 1) {
        rom.assign(data + 1, data + size);
    } else {
        rom = mdfuzz::cartridge(kind);
        std::memcpy(rom.data() + 0x100, data + 1, std::min<size_t>(size - 1, rom.size() - 0x100));
    }
    static std::unique_ptr<md::MegaDriveCore> cores[4];
    auto& core = cores[kind];
    if (!core) core = std::make_unique<md::MegaDriveCore>(mdfuzz::cartridge(kind), "blank.md", BuiltInSystem::megadrive);
    try {
        core->loadCartridge(rom, "fuzz.md");
        if (data[0] & 8) {
            // The first frame whole, with its sound, then a slice of what follows.
            if (mdfuzz::inputHash(data, size) % 128 == 37) {
                core->runFrame();
                int16_t audio[2 * 2048];
                core->readAudio(audio, 2048);
            }
            mdfuzz::runLines(core->machine(), (core->machine().svp ? 1 : 2) << (data[0] >> 5 & 3));
        }
        (void)core->batteryRAM();
    } catch (const EmulatorError&) {
    }
    return 0;
}
