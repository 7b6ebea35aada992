// Battery files of any length and content go into an 8 KiB battery RAM; the image read
// back is always the RAM's size and the game keeps running.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "systems/snes/SNESCore.hpp"
#include "systems/snes/tests/ImageBuilder.hpp"

using namespace vantile;
using namespace vantile::snes;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static SNESCore* core = [] {
        testing::HeaderFields s;
        s.ramCode = 3;
        return new SNESCore(testing::loROM(s), "fuzz.sfc");
    }();
    core->setBatteryRAM(std::vector<uint8_t>(data, data + size));
    auto back = core->batteryRAM();
    if (!back || back->size() != 8192) std::abort();
    for (size_t i = 0; i < size && i < 8192; ++i)
        if ((*back)[i] != data[i]) std::abort();
    core->runFrame();
    return 0;
}
