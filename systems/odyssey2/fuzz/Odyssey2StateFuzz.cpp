// Save states with hostile values, loaded into a core running the picture test cartridge
// on the stand-in firmware. Each input is a small edit of one of its own saves.
#include "emukit/testing/FuzzSeeds.hpp"
#include "emukit/testing/StateFuzz.hpp"
#include "systems/odyssey2/Odyssey2Core.hpp"
#include "systems/odyssey2/tests/O2Programs.hpp"

#include <memory>

using namespace vantile;

namespace {
vantile::testing::StateFuzzer& fuzzer() {
    static vantile::testing::StateFuzzer f(1, {1, 10, 40}, [](int) -> std::unique_ptr<EmulatorCore> {
        return std::make_unique<odyssey2::Odyssey2Core>(odyssey2::testing::pictureCartridge(), "Fuzz.bin",
                                                        odyssey2::testing::standInBIOS(),
                                                        odyssey2::testing::standInCharset());
    });
    return f;
}
}  // namespace

VANTILE_STATE_FUZZ_ENTRY_POINTS(fuzzer)
