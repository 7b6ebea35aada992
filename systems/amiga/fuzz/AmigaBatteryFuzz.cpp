// Battery data handed to a floppy core: the disk-set container with its entries and
// each entry's floppy save data. The core is built once, on two blank disks sharing a key.
#include "emukit/CoreTypes.hpp"
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/amiga/core/AmigaCore.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

using namespace vantile;

static std::unique_ptr<amiga::AmigaCore> makeCore() {
    CoreContext c;
    c.system = BuiltInSystem::amiga;
    c.companionDisks = {{"b.adf", std::vector<uint8_t>(901120, 0)}};
    c.loadBIOS = [](const std::vector<std::string>&) -> std::optional<std::vector<uint8_t>> {
        std::vector<uint8_t> rom(262144, 0);
        const uint8_t head[] = {0x00, 0x07, 0xFF, 0x00, 0x00, 0xF8, 0x00, 0x08, 0x60, 0xFE};
        std::copy(std::begin(head), std::end(head), rom.begin());
        return rom;
    };
    return std::make_unique<amiga::AmigaCore>(std::vector<uint8_t>(901120, 0), "a.adf", c);
}

// Seed: the container of a core whose second disk had a track written.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    testing::writeFuzzSeeds([] {
        auto core = makeCore();
        auto& disk = *core->disks()[1];
        disk.writeTrack(3, disk.encodeTrack(3));
        return std::vector<std::vector<uint8_t>>{*core->batteryRAM()};
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::unique_ptr<amiga::AmigaCore> core = makeCore();
    core->setBatteryRAM(std::vector<uint8_t>(data, data + size));
    (void)core->batteryRAM();
    return 0;
}
