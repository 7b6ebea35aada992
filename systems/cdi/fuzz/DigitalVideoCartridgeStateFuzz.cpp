// The cartridge's state loader (its own fields, then both chips) on hostile bytes. A
// refused load must leave the cartridge exactly as it was; an accepted one must run on.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "emukit/testing/FuzzSeeds.hpp"
#include "systems/cdi/DigitalVideoCartridge.hpp"

using namespace vantile;
using namespace vantile::cdi;

namespace {

DigitalVideoCartridge& cartridge() {
    static DigitalVideoCartridge c(std::vector<uint8_t>(DigitalVideoCartridge::romBytes, 0x4E));
    return c;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        DigitalVideoCartridge& c = cartridge();
        c.reset();
        for (int i = 0; i < 64; ++i) c.write(0xE04000 + 2 * 0x30, 0x0800, 0xFFFF);
        c.fmv.vblank(true);
        StateWriter w;
        c.save(w);
        return std::vector<std::vector<uint8_t>>{w.data};
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DigitalVideoCartridge& c = cartridge();
    c.reset();
    StateWriter before;
    c.save(before);
    StateReader r(data, size);
    if (!c.load(r)) {
        StateWriter after;
        c.save(after);
        if (after.data != before.data) __builtin_trap();
        return 0;
    }
    for (uint32_t a : {0xE04000u + 2 * 0x31, 0xE03000u + 2 * 13, 0xE80000u, 0xEFFFFEu}) (void)c.read(a);
    c.write(0xE040DE, 0x0000, 0xFFFF);
    c.write(0xE80002, 0x1234, 0x00FF);
    (void)c.interruptAcknowledge();
    c.fmv.vblank(true);
    c.fmv.vblank(false);
    c.fma.audioTick();
    StateWriter w;
    c.save(w);
    return 0;
}
