// Save states with hostile values, loaded into live machines built once per process: the
// same program on a Game Boy, a Game Boy Color and a Super Game Boy (whose block is in
// its state), and the bundled demo. Each input is a small edit of one of the machine's
// own saves at several frame counts (StateFuzzer). A frame under the sanitizers costs as
// much as many loads, so a running input mostly runs slices of one (the fuzzer's runner):
// byte 1's high five bits choose 1 to 8 32nds of a frame (their low three bits, plus one),
// or with 31 the whole frame and its sound (a frame's inputs reach code the slices do not,
// so the fuzzer favours them: one choice in 32 keeps them few).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include "emukit/testing/FuzzSeeds.hpp"
#include "emukit/testing/StateFuzz.hpp"
#include "systems/gameboy/GBCore.hpp"

using namespace vantile;
using namespace vantile::gb;

namespace {
std::vector<uint8_t> program() {
    std::vector<uint8_t> rom(65536, 0);
    rom[0x101] = 0xC3, rom[0x102] = 0x50, rom[0x103] = 0x01;
    rom[0x146] = 0x03, rom[0x147] = 0x03, rom[0x149] = 0x02, rom[0x14B] = 0x33;
    // Sound on with a negating sweep; then a loop that counts, scrolls by LY, runs an OAM
    // DMA from video RAM (whose bus the picture shares), every 64th pass STOPs until a
    // button comes, and retriggers square 1 so the saves catch sweep calculations and
    // trigger holds under way.
    const uint8_t code[] = {0x3E, 0x10, 0xE0, 0xFF,  // the joypad interrupt ends a HALT a held button made of STOP
                            0x3E, 0x80, 0xE0, 0x26, 0x3E, 0x1F, 0xE0, 0x10, 0x3E, 0xF0, 0xE0, 0x12,
                            0x3E, 0x87, 0xE0, 0x14, 0x21, 0x00, 0xC0, 0x34, 0xF0, 0x44, 0xE0, 0x43,
                            0x3E, 0x80, 0xE0, 0x46, 0x3E, 0x10, 0xE0, 0x00, 0x7E, 0xE6, 0x3F, 0x20,
                            0x02, 0x10, 0x00, 0x3E, 0x87, 0xE0, 0x14, 0x18, 0xE3};
    std::memcpy(&rom[0x150], code, sizeof code);
    return rom;
}

std::vector<uint8_t> readFile([[maybe_unused]] const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void runSlices(EmulatorCore& core, const uint8_t* data, size_t) {
    const int choice = data[1] >> 3;
    if (choice == 31) {
        core.runFrame();
        return;
    }
    // Never past where a whole frame stops (a loaded state may be near it already).
    GBMachine& m = dynamic_cast<GBCore&>(core).machine();
    constexpr int64_t limit = 4 * GBMachine::frameUnitsLength + 1;
    const int64_t end = std::min(limit, m.frameUnits + GBMachine::frameUnitsLength / 32 * ((choice & 7) + 1));
    while (m.frameUnits < end) m.step();
}

vantile::testing::StateFuzzer& fuzzer() {
    static vantile::testing::StateFuzzer f(4, {1, 10, 40}, [](int which) -> std::unique_ptr<EmulatorCore> {
        std::vector<uint8_t> demo;
#ifdef VANTILE_GB_DEMO
        if (which == 3) demo = readFile(VANTILE_GB_DEMO);
#endif
        if (!demo.empty()) return std::make_unique<GBCore>(demo, "demo.gb", BuiltInSystem::gameboy);
        return std::make_unique<GBCore>(program(), "fuzz.gb", BuiltInSystem::gameboy,
                                             static_cast<GBModel>(which % 3));
    });
    static const bool sliced = (f.runWith(runSlices), true);
    (void)sliced;
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] { return fuzzer().seeds(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzzer().run(data, size); }
