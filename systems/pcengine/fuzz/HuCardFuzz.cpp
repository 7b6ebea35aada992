// HuCard preparation and board choice: the input becomes a card image of a size the
// first bytes choose (around the 8 KiB, 384 KiB, 2.5 MiB and 4 MiB limits, with and
// without a 512-byte header), filled with the input repeated. A refused image must be
// an EmulatorError; an accepted one must run two frames.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "emukit/EmulatorError.hpp"
#include "systems/pcengine/PCEngineCore.hpp"

using namespace vantile;
using namespace vantile::pce;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    static const size_t bases[] = {0x2000, 0x4000, 0x60000, 0x80000, 0x100000, 0x280000, 0x400000, 0x1FFF};
    size_t length = bases[data[0] & 7];
    if (data[0] & 8) length += 512;
    if (data[0] & 16) length += 8192;
    const char* names[] = {"game.pce", "Populous.pce", "game.sgx", "x"};
    std::vector<uint8_t> image(length);
    for (size_t i = 0; i < length; ++i) image[i] = data[2 + i % (size - 2)];
    try {
        PCEngineCore core(image, names[data[1] & 3], data[1] & 4);
        core.runFrame();
        core.runFrame();
        (void)core.batteryRAM();
    } catch (const EmulatorError&) {
    }
    return 0;
}
