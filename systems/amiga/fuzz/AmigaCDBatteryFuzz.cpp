// Battery data handed to a CD32 core and a CDTV core (built once each on a small disc):
// only the exact sizes are taken, and the data read back always has the machine's size.
#include "emukit/CoreTypes.hpp"
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/amiga/core/AmigaCore.hpp"
#include "systems/amiga/fuzz/CDFuzzSupport.hpp"

#include <cstdlib>

using namespace vantile;

static std::unique_ptr<amiga::AmigaCore> makeCore(BuiltInSystem system) {
    GameLocation::path = amiga::fuzzing::discPath();
    CoreContext c;
    c.system = system;
    c.loadBIOS = [](const std::vector<std::string>& names) -> std::optional<std::vector<uint8_t>> {
        const std::string& n = names.front();
        if (n.find("ext-310") != std::string::npos) return std::vector<uint8_t>(524288, 0xFF);
        if (n.find("ext-130") != std::string::npos) {
            std::vector<uint8_t> rom(262144, 0);
            const char text[] = "CDTV Device Driver";
            std::copy(text, text + 18, rom.begin() + 64);
            return rom;
        }
        std::vector<uint8_t> rom(262144, 0);
        const uint8_t head[] = {0x00, 0x07, 0xFF, 0x00, 0x00, 0xF8, 0x00, 0x08, 0x60, 0xFE};
        std::copy(std::begin(head), std::end(head), rom.begin());
        return rom;
    };
    return std::make_unique<amiga::AmigaCore>(std::vector<uint8_t>(), "disc.cue", c);
}

// Seeds: a CD32 EEPROM image and a CDTV SRAM and memory card image (first byte picks).
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    testing::writeFuzzSeeds([] {
        std::vector<uint8_t> cd32(1 + 1024, 0x5A), cdtv(1 + 264192, 0x33);
        cd32[0] = 0;
        cdtv[0] = 1;
        return std::vector<std::vector<uint8_t>>{cd32, cdtv};
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static auto cd32 = makeCore(BuiltInSystem::amigacd32);
    static auto cdtv = makeCore(BuiltInSystem::amigacdtv);
    if (size < 1) return 0;
    auto& core = (data[0] & 1) ? cdtv : cd32;
    core->setBatteryRAM(std::vector<uint8_t>(data + 1, data + size));
    auto back = core->batteryRAM();
    if (!back || back->size() != ((data[0] & 1) ? 264192u : 1024u)) std::abort();
    return 0;
}
