// Save states with hostile values, loaded into the demo built once per process. Each
// input is a small edit of one of the machine's own saves at several frame counts and
// lines (StateFuzzer). A frame under the sanitizers costs as much as dozens of loads
// over, so an accepted state runs 1 to 8 slices of 2 lines (with slices of 4, running
// was over a third of a campaign's time, nine in ten of its inputs running); the saves
// lie 24 lines into the vertical blank and a quarter and a half of the way down the
// picture, so the longest runs from the first cross the frame's end.
// Each save has a machine of its own, which holds the save when an input starts, so the
// edit is loaded over it (SNESCore::loadStateOver: read and checked whole, of the work,
// video and sound RAM and the picture's two megabytes only the bytes the edit wrote
// copied), and after it the memories are put back where a load or a run wrote them
// (MemoryWatch.hpp) before the save is loaded back over them. A refused state's check
// compares the core's save as it is written, of the memories only what was written
// since they last matched, none kept.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "emukit/Coverage.hpp"
#include "emukit/testing/FuzzSeeds.hpp"
#include "emukit/testing/MemoryWatch.hpp"
#include "emukit/testing/StateFuzz.hpp"
#include "emukit/testing/WatchedLoadBack.hpp"
#include "systems/snes/PPU.hpp"
#include "systems/snes/SNESAPU.hpp"
#include "systems/snes/SNESCore.hpp"

using namespace vantile;
using namespace vantile::snes;

namespace {

std::vector<uint8_t> demo() {
    std::ifstream in(VANTILE_SNES_DEMO, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each machine's memories are watched (MemoryWatch::watchOnly): the sound unit's sample
// ring, also a block of the save, starts where its reading has got to, so it is compared
// whole.
std::unique_ptr<EmulatorCore> make() {
    auto core = std::make_unique<SNESCore>(demo(), "fuzz.sfc");
    static std::vector<const uint8_t*> memories;
    SNESMachine& m = core->console();
    const auto bytes = [](const auto* p) { return reinterpret_cast<const uint8_t*>(p); };
    memories.insert(memories.end(), {bytes(m.wram.data()), bytes(m.ppu->vram.data()), bytes(m.ppu->work.data()),
                                     bytes(m.ppu->framebuffer.data()), bytes(m.apu->smp.ram.data())});
    vantile::testing::MemoryWatch::instance().watchOnly(memories);
    return core;
}

vantile::testing::StateFuzzer& fuzzer() {
    static vantile::testing::StateFuzzer f = [] {
        vantile::testing::StateFuzzer made(
            1, {2, 20, 40}, [](int) { return make(); },
            {[](EmulatorCore& core) { dynamic_cast<SNESCore&>(core).runLines(2); }, {12, 48, 88}});
        made.loadOverWith(
            [](EmulatorCore& core, const std::vector<uint8_t>& state, size_t from, size_t to, bool mustLoad) {
                using Loaded = vantile::testing::StateFuzzer::Loaded;
                auto& snes = dynamic_cast<SNESCore&>(core);
                if (mustLoad) return vantile::testing::loadBackWatched(snes, state);
                if (!snes.loadStateOver(state, from, to, false)) return Loaded::refused;
                return snes.memoriesTakenOver() ? Loaded::over : Loaded::whole;
            },
            /*afterRuns*/ true);
        made.checkWith([](EmulatorCore& core, const std::vector<uint8_t>& state) {
            return vantile::testing::MemoryWatch::instance().stateEquals(dynamic_cast<SNESCore&>(core), state);
        });
        return made;
    }();
    return f;
}

}  // namespace

VANTILE_STATE_FUZZ_ENTRY_POINTS(fuzzer)
