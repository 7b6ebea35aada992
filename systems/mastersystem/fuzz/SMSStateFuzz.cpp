// Save states with hostile values, loaded into live machines built once per process (a
// Master System and a Game Gear, each with a small program and with the bundled demo).
// Each input is a small edit of one of the machine's own saves at several frame counts
// (StateFuzzer).
#include "emukit/testing/FuzzSeeds.hpp"
#include "emukit/testing/StateFuzz.hpp"
#include "systems/mastersystem/SMSCore.hpp"
#include "systems/mastersystem/fuzz/SMSProgram.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

using namespace vantile;

namespace {
std::vector<uint8_t> readFile([[maybe_unused]] const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

vantile::testing::StateFuzzer& fuzzer() {
    static vantile::testing::StateFuzzer f(4, {1, 10, 40}, [](int which) -> std::unique_ptr<EmulatorCore> {
        const bool gg = which & 1;
        std::vector<uint8_t> rom;
#if defined(VANTILE_SMS_DEMO) && defined(VANTILE_GG_DEMO)
        if (which >= 2) rom = readFile(gg ? VANTILE_GG_DEMO : VANTILE_SMS_DEMO);
#endif
        if (rom.empty()) rom = sms::fuzzing::program();
        return std::make_unique<sms::SMSCore>(rom, gg ? "Fuzz.gg" : "Fuzz.sms",
                                                       gg ? BuiltInSystem::gamegear : BuiltInSystem::mastersystem);
    });
    return f;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] { return fuzzer().seeds(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzzer().run(data, size); }
