// Save states with hostile values, loaded into zcode cores built once per process (the
// bundled demo and a test story). Each input is a small edit of one of the core's own
// saves at several frame counts (StateFuzzer), loaded into a core showing that save: a
// load redraws the cells that differ from the picture shown, most of an input's cost when
// every load came over one other screen.
#include "emukit/testing/FuzzSeeds.hpp"
#include "emukit/testing/StateFuzz.hpp"
#include "systems/zmachine/ZMachineCore.hpp"

#include <fstream>
#include <iterator>

using namespace vantile;

namespace {
std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

vantile::testing::StateFuzzer& fuzzer() {
    static vantile::testing::StateFuzzer f(2, {1, 30, 90}, [](int which) -> std::unique_ptr<EmulatorCore> {
        const std::string path =
            which == 0 ? std::string(VANTILE_ZMACHINE_DEMO) : std::string(VANTILE_ZMACHINE_STORIES) + "/text.z5";
        return std::make_unique<zmachine::ZMachineCore>(readFile(path), "fuzz.z5");
    }, true);
    // A refused state's check compares the core's save as it is written, with no save made.
    static const bool checked = (f.checkWith([](EmulatorCore& core, const std::vector<uint8_t>& state) {
        return dynamic_cast<zmachine::ZMachineCore&>(core).stateEquals(state);
    }), true);
    (void)checked;
    return f;
}
}  // namespace

VANTILE_STATE_FUZZ_ENTRY_POINTS(fuzzer)
