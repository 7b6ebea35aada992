// Arbitrary bytes loaded as a saved state into a running Jaguar core (seeded with a real
// state): a refused state changes nothing; an accepted one saves back to itself and a
// frame then runs without trouble.
#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/jaguar/JaguarCore.hpp"

#include <cstdlib>
#include <memory>
#include <vector>

using namespace vantile;
using namespace vantile::jaguar;

namespace {

// A cartridge whose 68000 enables Tom's video interrupt and idles in STOP.
std::vector<uint8_t> idleCart() {
    std::vector<uint8_t> c(0x2020, 0);
    const uint8_t entry[] = {0x00, 0x80, 0x20, 0x00};
    std::copy(std::begin(entry), std::end(entry), c.begin() + 0x404);
    const uint8_t code[] = {0x33, 0xFC, 0x01, 0x01, 0x00, 0xF0, 0x00, 0xE0,  // move.w #$0101,$F000E0
                            0x46, 0xFC, 0x21, 0x00,                          // move.w #$2100,sr
                            0x4E, 0x72, 0x21, 0x00,                          // stop #$2100
                            0x60, 0xFA};                                     // bra.s stop
    std::copy(std::begin(code), std::end(code), c.begin() + 0x2000);
    return c;
}

JaguarCore& running() {
    static auto core = std::make_unique<JaguarCore>(idleCart(), "idle.jag", VideoRegion::ntsc, std::nullopt);
    return *core;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        JaguarCore& c = running();
        for (int i = 0; i < 3; ++i) c.runFrame();
        return std::vector<std::vector<uint8_t>>{*c.saveState()};
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    JaguarCore& c = running();
    const auto before = *c.saveState();
    const std::vector<uint8_t> input(data, data + size);
    if (!c.loadState(input)) {
        if (*c.saveState() != before) std::abort();
        return 0;
    }
    const auto loaded = *c.saveState();
    if (!c.loadState(loaded) || *c.saveState() != loaded) std::abort();
    c.runFrame();
    return 0;
}
