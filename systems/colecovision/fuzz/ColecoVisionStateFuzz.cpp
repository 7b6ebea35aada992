// Save states with hostile values, loaded into a machine built once per process (a
// MegaCart with the Super Game Module's ports in use). Each input is a small edit of one
// of the machine's own saves at several frame counts (StateFuzzer).
#include "emukit/testing/FuzzSeeds.hpp"
#include "emukit/testing/StateFuzz.hpp"
#include "systems/colecovision/ColecoVisionCore.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

using namespace vantile;

namespace {
// A BIOS that jumps to the cartridge's start address and sends the NMI there.
std::vector<uint8_t> bios() {
    std::vector<uint8_t> b(8192, 0xFF);
    const uint8_t boot[] = {0x2A, 0x0A, 0x80, 0xE9};  // ld hl,(0x800A); jp (hl)
    std::copy(std::begin(boot), std::end(boot), b.begin());
    const uint8_t nmi[] = {0xC3, 0x21, 0x80};
    std::copy(std::begin(nmi), std::end(nmi), b.begin() + 0x66);
    return b;
}

// 64 KiB MegaCart; the program sits in the last bank.
std::vector<uint8_t> cartridge() {
    std::vector<uint8_t> rom(0x10000, 0);
    uint8_t* p = &rom[0xC000];
    p[0] = 0x55, p[1] = 0xAA, p[10] = 0x30, p[11] = 0x80;
    const uint8_t nmi[] = {0xC3, 0x40, 0x80};
    std::copy(std::begin(nmi), std::end(nmi), p + 0x21);
    const uint8_t start[] = {
        0x31, 0x00, 0x74,                                // ld sp,0x7400
        0x3E, 0xE0, 0xD3, 0xBF, 0x3E, 0x81, 0xD3, 0xBF,  // reg 1 = 0xE0
        0x3E, 0x08, 0xD3, 0x50, 0x3E, 0x0F, 0xD3, 0x51,  // AY volume A = 15
        0x3A, 0xC1, 0xFF, 0xD3, 0xFF, 0xD3, 0x80, 0xDB, 0xFC, 0x3C, 0x18, 0xF4,  // loop
    };
    std::copy(std::begin(start), std::end(start), p + 0x30);
    const uint8_t handler[] = {0xF5, 0xDB, 0xBF, 0xF1, 0xED, 0x45};  // push af; in a,(0xBF); pop af; retn
    std::copy(std::begin(handler), std::end(handler), p + 0x40);
    return rom;
}

vantile::testing::StateFuzzer& fuzzer() {
    static vantile::testing::StateFuzzer f(1, {1, 10, 40}, [](int) -> std::unique_ptr<EmulatorCore> {
        return std::make_unique<coleco::ColecoVisionCore>(cartridge(), "Fuzz.col", bios());
    });
    return f;
}

}  // namespace

VANTILE_STATE_FUZZ_ENTRY_POINTS(fuzzer)
