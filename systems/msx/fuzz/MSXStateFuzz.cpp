// MSX save states with hostile values, loaded into a machine built once per process (a
// Konami SCC cartridge, so the SCC block is in its state). Each input is a small edit of
// one of the machine's own saves at several frame counts (StateFuzzer). Firmware: a
// stand-in that jumps into the cartridge, so the target needs no resources.
#include "emukit/testing/FuzzSeeds.hpp"
#include "emukit/testing/StateFuzz.hpp"
#include "systems/msx/MSXCore.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

using namespace vantile;

namespace {
msx::MSXCore::Firmware firmware() {
    msx::MSXCore::Firmware f{std::vector<uint8_t>(32768, 0), std::vector<uint8_t>(16384, 0xFF)};
    // Pages 1 and 2 to the cartridge, page 3 to RAM, then jump to 0x4010.
    const uint8_t boot[] = {0xF3, 0x3E, 0xD4, 0xD3, 0xA8, 0x31, 0x00, 0xF0, 0xC3, 0x10, 0x40};
    std::copy(std::begin(boot), std::end(boot), f.main.begin());
    const uint8_t irq[] = {0xF5, 0xDB, 0x99, 0xF1, 0xFB, 0xC9};  // push af; in a,(0x99); pop af; ei; ret
    std::copy(std::begin(irq), std::end(irq), f.main.begin() + 0x38);
    return f;
}

std::vector<uint8_t> cartridge() {
    std::vector<uint8_t> rom(131072, 0);
    rom[0] = 'A', rom[1] = 'B';
    const uint8_t program[] = {
        0x3E, 0xE0, 0xD3, 0x99, 0x3E, 0x81, 0xD3, 0x99,  // VDP reg 1 = 0xE0
        0x3E, 0x3F, 0x32, 0x00, 0x90,                    // bank 2 = 0x3F: SCC visible
        0x32, 0x00, 0x50, 0x32, 0x00, 0xB0,              // konami SCC bank stores
        0x3E, 0x1F, 0x32, 0x8F, 0x98, 0x32, 0x8A, 0x98,  // enable all, volume of channel 1
        0x3E, 0x40, 0x32, 0x80, 0x98, 0x32, 0x00, 0x98,  // period, a sample
        0xFB, 0x76, 0x3C, 0x32, 0x01, 0x98, 0xD3, 0xA1, 0x18, 0xF6,  // ei; halt; inc a; ...; loop
    };
    std::copy(std::begin(program), std::end(program), rom.begin() + 0x10);
    return rom;
}

vantile::testing::StateFuzzer& fuzzer() {
    static vantile::testing::StateFuzzer f(1, {1, 10, 40}, [](int) -> std::unique_ptr<EmulatorCore> {
        return std::make_unique<msx::MSXCore>(cartridge(), "Fuzz.rom", firmware());
    });
    return f;
}

}  // namespace

VANTILE_STATE_FUZZ_ENTRY_POINTS(fuzzer)
