// Battery images of any length and content (with or without the clock's block) for
// each backup kind; the image read back must never fail.

#include "systems/gba/GBACore.hpp"

#include <cstring>

using namespace vantile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* markers[] = {"SRAM_V", "FLASH_V", "FLASH1M_V", "EEPROM_V"};
    if (size < 1) return 0;
    std::vector<uint8_t> rom(0x400, 0);
    const char* m = markers[data[0] & 3];
    std::memcpy(rom.data() + 0x200, m, std::strlen(m));
    gba::GBACore core(rom, "fuzz.gba");
    std::vector<uint8_t> image(data + 1, data + size);
    if (data[0] & 4) image.resize(data[0] & 8 ? 512 : 8192);
    core.setBatteryRAM(image);
    auto back = core.batteryRAM();
    if (back) core.setBatteryRAM(back);
    core.runFrame();
    return 0;
}
