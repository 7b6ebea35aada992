// Hostile PET states on the project's own ROMs (a 4032, so the CRTC part is in the
// state): the 32 KiB of RAM come from a real state, the fuzz bytes are everything before
// and after it. A refused state must leave the core's own state byte for byte; an
// accepted one must still run a frame, which the board bounds even without a sync.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "systems/commodore/common/fuzz/RamCutStateFuzz.hpp"
#include "systems/commodore/common/testing/CoreTestSupport.hpp"
#include "systems/commodore/pet/PETCore.hpp"

using namespace vantile;
using namespace vantile::pet;

namespace {

// Header (tag and version), game CRC, then the machine's processor state.
constexpr size_t headBytes = 11 + 4 + 20;
constexpr size_t ram = 32768;

std::unique_ptr<PETCore> core() {
    CoreContext c = cbm::testing::firmwareFolder(BuiltInSystem::pet, VANTILE_PET_FIRMWARE);
    // At $1000, started by SYS: CB2 sound from the shift register, then inc $1F00 and rts.
    std::vector<uint8_t> prg = {0x00, 0x10, 0xA9, 0x10, 0x8D, 0x4B, 0xE8, 0xA9, 0x80, 0x8D, 0x48, 0xE8,
                                0xA9, 0x0F, 0x8D, 0x4A, 0xE8, 0xEE, 0x00, 0x1F, 0x60};
    return std::make_unique<PETCore>(prg, "fuzz (4032).prg", c);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    cbm::fuzzing::writeSeed(core, headBytes, ram);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    cbm::fuzzing::testOne(core, headBytes, data, size, ram);
    return 0;
}
