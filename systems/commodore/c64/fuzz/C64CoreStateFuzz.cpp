// Hostile core states on the project's own ROMs: the 64 KiB of RAM come from a real
// state, the fuzz bytes are everything before and after it. A refused state must leave
// the core's own state byte for byte.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "systems/commodore/common/fuzz/RamCutStateFuzz.hpp"
#include "systems/commodore/common/testing/CoreTestSupport.hpp"
#include "systems/commodore/c64/C64Core.hpp"

using namespace vantile;
using namespace vantile::c64;

namespace {

// Header (tag and version), game CRC, then the machine's processor state.
constexpr size_t headBytes = 11 + 4 + 20;

std::unique_ptr<C64Core> core() {
    CoreContext c = cbm::testing::firmwareFolder(BuiltInSystem::c64, VANTILE_C64_FIRMWARE);
    // inc $C100, rts at 0xC000, started by SYS.
    std::vector<uint8_t> prg = {0x00, 0xC0, 0xEE, 0x00, 0xC1, 0x60};
    return std::make_unique<C64Core>(prg, "fuzz.prg", c);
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
