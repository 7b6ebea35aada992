// Game files with hostile headers: construction either refuses with a sentence or gives
// a cartridge whose every register write and memory access stays in bounds.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "emukit/EmulatorError.hpp"
#include "systems/gameboy/GBCartridge.hpp"

using namespace vantile;
using namespace vantile::gb;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The fuzz bytes are the header; a small body behind it keeps the image short.
    std::vector<uint8_t> rom(data, data + size);
    if (rom.size() > 0x150) rom.resize(std::min<size_t>(rom.size(), 0x150 + 0x10000));
    try {
        GBCartridge cart(rom, "fuzz.gb");
        for (size_t i = 0x150; i + 2 < size && i < 0x150 + 512; i += 3) {
            uint16_t address = static_cast<uint16_t>(data[i] << 8 | data[i + 1]);
            if (address < 0x8000) cart.writeControl(address, data[i + 2]);
            uint16_t ram = static_cast<uint16_t>(0xA000 | (address & 0x1FFF));
            cart.writeRAM(ram, data[i + 2]);
            (void)cart.readRAM(ram);
            (void)cart.readROM(address & 0x7FFF);
        }
    } catch (const EmulatorError&) {
    }
    return 0;
}
