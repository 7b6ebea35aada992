// Battery files of any length and content go into an 8 KiB battery RAM; the image read
// back is always the RAM's size and the game keeps running. Byte 0's low four bits choose
// how far it runs: 0 not at all, 1 to 14 that many lines, 15 a whole frame (a
// frame under the sanitizers costs as much as many battery loads, so the fuzzer chooses
// which inputs pay for it, and most pay for a few lines); the rest is the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "systems/snes/SNESCore.hpp"
#include "systems/snes/tests/ImageBuilder.hpp"

using namespace vantile;
using namespace vantile::snes;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize) {
    if (inputSize < 1) return 0;
    const int run = input[0] & 15;
    const uint8_t* data = input + 1;
    const size_t size = inputSize - 1;
    static SNESCore* core = [] {
        testing::HeaderFields s;
        s.ramCode = 3;
        return new SNESCore(testing::loROM(s), "fuzz.sfc");
    }();
    // Each input starts from the machine as built: after one that ran, its state is
    // loaded again; otherwise only the battery RAM changed, and is put back.
    static const std::vector<uint8_t> pristine = *core->saveState(), blank = *core->batteryRAM();
    static bool ran = false;
    if (ran) {
        if (!core->loadState(pristine)) std::abort();
    } else {
        core->setBatteryRAM(blank);
    }
    ran = run > 0;
    core->setBatteryRAM(std::vector<uint8_t>(data, data + size));
    auto back = core->batteryRAM();
    if (!back || back->size() != 8192) std::abort();
    for (size_t i = 0; i < size && i < 8192; ++i)
        if ((*back)[i] != data[i]) std::abort();
    if (run == 15) core->runFrame();
    else if (run > 0) core->runLines(run);
    return 0;
}
