// Hostile core states on the project's own ROMs: the 64 KiB of RAM come from a real
// state, the fuzz bytes are everything before and after it. A refused state must leave
// the core's own state byte for byte; an accepted one must still run a frame.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "systems/commodore/common/fuzz/RamCutStateFuzz.hpp"
#include "systems/commodore/common/testing/CoreTestSupport.hpp"
#include "systems/commodore/vic20/VIC20Core.hpp"

using namespace vantile;
using namespace vantile::vic20;

namespace {

// Header (tag and version), game CRC, then the machine's processor state.
constexpr size_t headBytes = 13 + 4 + 20;

std::unique_ptr<VIC20Core> core() {
    CoreContext c = cbm::testing::firmwareFolder(BuiltInSystem::vic20, VANTILE_VIC20_FIRMWARE);
    // inc $1D00, rts at $1C00, started by SYS; the voices on so the sound runs too.
    std::vector<uint8_t> prg = {0x00, 0x1C, 0xA9, 0xFF, 0x8D, 0x0A, 0x90, 0x8D, 0x0D, 0x90,
                                0xA9, 0x0F, 0x8D, 0x0E, 0x90, 0xEE, 0x00, 0x1D, 0x60};
    return std::make_unique<VIC20Core>(prg, "fuzz.prg", c);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    cbm::fuzzing::writeSeed(core, headBytes);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    cbm::fuzzing::testOne(core, headBytes, data, size);
    return 0;
}
