// Hostile 400/800/XL/XE save states loaded into live machines built once per process: the
// boot disk on the a800, xl and xe models and the test cartridge on the 800. A state of
// another model switches the machine, so mutations of the model field reach every model's
// loader. Each input is a small edit of one of its own saves (StateFuzzer). An accepted
// state runs in one to eight slices of 4 lines (a whole frame under the sanitizers costs
// as much as dozens of loads); a slice that would reach the frame's end runs the rest of
// the frame through the core, and the second save of each machine lies 248 lines into a
// frame, so runs also cross the frame's end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "emukit/testing/FuzzSeeds.hpp"
#include "emukit/testing/StateFuzz.hpp"
#include "systems/atari/a800/Atari800Core.hpp"
#include "systems/atari/a800/tests/programs/Programs800.hpp"

using namespace vantile;

namespace {

CoreContext firmware() {
    CoreContext c;
    c.loadBIOS = [](const std::vector<std::string>& names) -> std::optional<std::vector<uint8_t>> {
        if (names.front() == "ATARIOSB.ROM") return atari800::programs::os800();
        if (names.front() == "ATARIXL.ROM") return atari800::programs::osXL();
        return std::nullopt;
    };
    return c;
}

std::unique_ptr<EmulatorCore> make(int which) {
    static const char* models[] = {"a800", "xl", "xe", "a800"};
    setenv("ATARI_MODEL", models[which], 1);
    std::unique_ptr<atari800::Atari800Core> core;
    if (which == 3) core = std::make_unique<atari800::Atari800Core>(atari800::programs::cartridge(), "fuzz.rom", firmware());
    else core = std::make_unique<atari800::Atari800Core>(atari800::programs::bootATR(), "fuzz.atr", firmware());
    unsetenv("ATARI_MODEL");
    core->clock = [] { return int64_t{0}; };
    return core;
}

constexpr int sliceLines = 4;

void slice(EmulatorCore& core) {
    auto& c = dynamic_cast<atari800::Atari800Core&>(core);
    const int line = c.machine().line;
    if (line + sliceLines >= c.machine().linesPerFrame()) c.runFrame();  // the rest of the frame, ended as the core ends it
    else c.runToLine(line + sliceLines);
}

vantile::testing::StateFuzzer& fuzzer() {
    static vantile::testing::StateFuzzer f(4, {1, 12}, make, vantile::testing::StateFuzzer::Slices{slice, {0, 62}});
    return f;
}

}  // namespace

VANTILE_STATE_FUZZ_ENTRY_POINTS(fuzzer)
