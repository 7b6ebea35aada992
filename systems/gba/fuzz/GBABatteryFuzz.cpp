// Battery images of any length and content (with or without the clock's block) for
// each backup kind; the image read back must never fail. One core per kind is built once
// per process (building one under the sanitizers costs as much as many battery images),
// and a frame runs where the input asks for it (bit 4). The program only halts: it never
// touches the backup memory, so a frame of instructions would add nothing but time.

#include "systems/gba/GBACore.hpp"

#include <cstring>
#include <memory>

using namespace vantile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* markers[] = {"SRAM_V", "FLASH_V", "FLASH1M_V", "EEPROM_V"};
    static std::unique_ptr<gba::GBACore> cores[4];
    if (size < 1) return 0;
    auto& core = cores[data[0] & 3];
    if (!core) {
        std::vector<uint8_t> rom(0x400, 0);
        const uint8_t halt[] = {0x00, 0x00, 0x02, 0xEF};  // swi 0x02 (Halt) with no interrupt enabled
        std::memcpy(rom.data(), halt, sizeof halt);
        const char* m = markers[data[0] & 3];
        std::memcpy(rom.data() + 0x200, m, std::strlen(m));
        core = std::make_unique<gba::GBACore>(rom, "fuzz.gba");
    }
    std::vector<uint8_t> image(data + 1, data + size);
    if (data[0] & 4) image.resize(data[0] & 8 ? 512 : 8192);
    core->setBatteryRAM(image);
    auto back = core->batteryRAM();
    if (back) core->setBatteryRAM(back);
    if (data[0] & 16) core->runFrame();
    return 0;
}
