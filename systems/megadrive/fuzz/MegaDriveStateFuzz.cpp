// Save states with hostile values, loaded into live machines built once per process: the
// bundled demo, the SRAM and EEPROM test programs and small built-in cartridges (no save
// memory, SRAM, EEPROM, the SVP). Each input is a small edit of one of the machine's own
// saves at several frame counts (StateFuzzer).
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "emukit/testing/FuzzSeeds.hpp"
#include "emukit/testing/StateFuzz.hpp"
#include "systems/megadrive/MegaDriveCore.hpp"
#include "systems/megadrive/fuzz/FuzzCartridges.hpp"

using namespace vantile;

namespace {

std::vector<uint8_t> readFile([[maybe_unused]] const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> image(int which) {
    std::vector<uint8_t> rom;
#if defined(VANTILE_MD_DEMO) && defined(VANTILE_MD_PROGRAMS)
    if (which == 4) rom = readFile(VANTILE_MD_DEMO);
    if (which == 5) rom = readFile(std::string(VANTILE_MD_PROGRAMS) + "/sram.md");
    if (which == 6) rom = readFile(std::string(VANTILE_MD_PROGRAMS) + "/eeprom.md");
#endif
    // Without the built images, the built-in cartridges stand in.
    return rom.empty() ? mdfuzz::cartridge(which % 4) : rom;
}

vantile::testing::StateFuzzer& fuzzer() {
    static vantile::testing::StateFuzzer f(7, {1, 10, 40}, [](int which) -> std::unique_ptr<EmulatorCore> {
        return std::make_unique<md::MegaDriveCore>(image(which), "fuzz.md", BuiltInSystem::megadrive);
    });
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] { return fuzzer().seeds(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzzer().run(data, size); }
