// Game files of any content: a load either fails with EmulatorError or gives a core
// that runs on whatever the header and code say. Every input has its header read; byte 0
// chooses whether the core is built, run and saved (bit 0) and how far it runs (bits
// 1-5: 1 to 31 lines of its first frame, or 31 for the whole frame): building the
// machine and a frame under the sanitizers cost as much as many header reads, so the
// fuzzer chooses which inputs pay for them, and most pay for a few lines; the rest is
// the file.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "emukit/EmulatorError.hpp"
#include "systems/snes/Cartridge.hpp"
#include "systems/snes/SNESCore.hpp"

using namespace vantile;
using namespace vantile::snes;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t inputSize) {
    if (inputSize < 1) return 0;
    const bool run = input[0] & 1;
    const uint8_t* data = input + 1;
    const size_t size = inputSize - 1;
    // Small inputs are stretched into a 32 KB image so the header search is reached.
    std::vector<uint8_t> image(data, data + size);
    if (size >= 2 && size < 0x8000) {
        image.resize(0x8000, 0);
        for (size_t i = 0; i < size && i < 64; ++i) image[0x7FC0 + i] = data[i];
    }
    try {
        Cartridge cart(image);
        if (cart.romSize > (1 << 20) || !run) return 0;
        SNESCore core(image, "fuzz.sfc");
        const int lines = input[0] >> 1 & 31;
        if (lines == 31) core.runFrame();
        else core.runLines(lines + 1);
        static std::vector<uint8_t> state;  // kept: a fresh whole state is a new mapping under the sanitizers
        (void)core.saveStateInto(state);
    } catch (const EmulatorError&) {
    }
    return 0;
}
