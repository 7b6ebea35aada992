// Hostile core states on the project's own ROMs: the 64 KiB of RAM come from a real
// state, the fuzz bytes are everything before and after it. A refused state must leave
// the core's own state byte for byte; an accepted one must still run a frame.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "systems/commodore/common/fuzz/RamCutStateFuzz.hpp"
#include "systems/commodore/common/testing/CoreTestSupport.hpp"
#include "systems/commodore/plus4/Plus4Core.hpp"

using namespace vantile;
using namespace vantile::plus4;

namespace {

// Header (tag and version), game CRC, then the machine's processor state.
constexpr size_t headBytes = 13 + 4 + 20;

std::unique_ptr<Plus4Core> core() {
    CoreContext c = cbm::testing::firmwareFolder(BuiltInSystem::plus4, VANTILE_PLUS4_FIRMWARE);
    // At $2000, started by SYS: both voices on, timer 2 running, inc $3000, rts.
    std::vector<uint8_t> prg = {0x00, 0x20, 0xA9, 0x38, 0x8D, 0x11, 0xFF, 0xA9, 0x07, 0x8D, 0x0E, 0xFF,
                                0x8D, 0x0F, 0xFF, 0x8D, 0x02, 0xFF, 0x8D, 0x03, 0xFF, 0xEE, 0x00, 0x30, 0x60};
    return std::make_unique<Plus4Core>(prg, "fuzz.prg", c);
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
