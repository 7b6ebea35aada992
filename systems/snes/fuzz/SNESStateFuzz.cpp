// Save states with hostile values, loaded into the demo built once per process. Each
// input is a small edit of one of the machine's own saves at several frame counts and
// lines (StateFuzzer). A frame under the sanitizers costs as much as a dozen loads, so an
// accepted state runs 1 to 8 slices of 4 lines; the saves lie 24 lines into the vertical
// blank and a quarter and a half of the way down the picture, so runs cross the frame's
// end. Each save has a machine of its own, and an edit of it is loaded over it (and the
// save back over the edit, after a run too): of the picture's two megabytes only the
// edited bytes and the lines drawn since are copied (SNESCore::loadStateOver).
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <span>
#include <vector>

#include "emukit/testing/FuzzSeeds.hpp"
#include "emukit/testing/StateFuzz.hpp"
#include "systems/snes/SNESCore.hpp"

using namespace vantile;
using namespace vantile::snes;

namespace {

std::vector<uint8_t> demo() {
    std::ifstream in(VANTILE_SNES_DEMO, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

vantile::testing::StateFuzzer& fuzzer() {
    static vantile::testing::StateFuzzer f = [] {
        vantile::testing::StateFuzzer made(
            1, {2, 20, 40},
            [](int) -> std::unique_ptr<EmulatorCore> { return std::make_unique<SNESCore>(demo(), "fuzz.sfc"); },
            {[](EmulatorCore& core) { dynamic_cast<SNESCore&>(core).runLines(4); }, {6, 24, 44}});
        made.loadOverWith([](EmulatorCore& core, const std::vector<uint8_t>& state, size_t from, size_t to, bool) {
            using Loaded = vantile::testing::StateFuzzer::Loaded;
            auto& snes = dynamic_cast<SNESCore&>(core);
            static std::vector<size_t> changed;  // the offsets, kept from input to input
            changed.clear();
            for (size_t i = from; i < to; ++i) changed.push_back(i);
            if (!snes.loadStateOver(state, changed)) return Loaded::refused;
            return snes.pictureTakenOver() ? Loaded::over : Loaded::whole;
        }, true);
        // A refused state's check compares the save as it is written: no save of the
        // picture's megabytes for it.
        made.checkWith([](EmulatorCore& core, const std::vector<uint8_t>& state) {
            return dynamic_cast<SNESCore&>(core).stateEquals(state);
        });
        return made;
    }();
    return f;
}

}  // namespace

VANTILE_STATE_FUZZ_ENTRY_POINTS(fuzzer)
