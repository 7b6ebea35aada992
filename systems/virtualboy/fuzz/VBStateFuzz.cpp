// Save states with hostile values, loaded into a core built once per process on our test
// cartridge. Each input is a small edit of one of its own saves (StateFuzzer), on a
// machine of its own for each save. A frame under the sanitizers costs as much as dozens
// of loads, so a running input mostly runs slices of one (the fuzzer's runner): 1 to 8
// slices of a 128th of a frame as byte 1's high three bits say, or with those at 7 the
// whole frame and its picture for one input in 16 of those (by the hash of its bytes
// after byte 1: with every input at 0xE0 and over, the fuzzer's favourite 0xFF among them,
// and their mutations keeping it, the frames were most of the time). Nine in ten of a
// campaign's inputs run, and those choosing 7 reach the most and so are much of the
// corpus: with slices of 32nds and a frame for one in 8 of them, running was two thirds
// of a campaign's time.
// The machine holds its save when an input starts, so the edit is loaded over it
// (VirtualBoyCore::loadStateOver: read and checked whole, of the video memory, work RAM
// and shown pictures only the bytes the edit wrote copied), and after it the memories are
// put back where a load or a run wrote them (MemoryWatch.hpp) before the save is loaded
// back over them: whole loads compared their half megabyte with the state twice an
// input. A refused state's check compares the core's save as it is written, of the
// memories only what was written since they last matched (VirtualBoyCore::stateEquals
// with the watch), none kept.
#include "emukit/Coverage.hpp"
#include "emukit/testing/FuzzSeeds.hpp"
#include "emukit/testing/MemoryWatch.hpp"
#include "emukit/testing/StateFuzz.hpp"
#include "emukit/testing/WatchedLoadBack.hpp"
#include "systems/virtualboy/VirtualBoyCore.hpp"
#include "systems/virtualboy/tests/VBTestProgram.hpp"

#include <algorithm>
#include <memory>
#include <vector>

using namespace vantile;

namespace {
void runSlices(EmulatorCore& core, const uint8_t* data, size_t size) {
    auto& vb = static_cast<vb::VirtualBoyCore&>(core);
    const int choice = data[1] >> 5;
    if (choice == 7 && (testing::inputHash(data + 2, size - 2) & 15) == 0) {
        vb.runFrame();
        return;
    }
    vb::VirtualBoyMachine& m = vb.machine();
    for (int s = 0; s <= choice; ++s) m.runUntil(m.cpu.cycles + vb::VIP::frameCycles / 128);
}

vantile::testing::StateFuzzer& fuzzer() {
    static vantile::testing::StateFuzzer f = [] {
        vantile::testing::StateFuzzer made(1, {1, 10, 40}, [](int) -> std::unique_ptr<EmulatorCore> {
            return std::make_unique<vb::VirtualBoyCore>(vb::testing::program(), "state.vb");
        });
        made.runWith(runSlices);
        made.checkWith([](EmulatorCore& core, const std::vector<uint8_t>& state) {
            return vantile::testing::MemoryWatch::instance().stateEquals(static_cast<vb::VirtualBoyCore&>(core), state);
        });
        made.loadOverWith(
            [](EmulatorCore& core, const std::vector<uint8_t>& state, size_t from, size_t to, bool mustLoad) {
                using Loaded = vantile::testing::StateFuzzer::Loaded;
                auto& vb = static_cast<vb::VirtualBoyCore&>(core);
                if (!mustLoad) return vb.loadStateOver(state, from, to, false) ? Loaded::over : Loaded::refused;
                return vantile::testing::loadBackWatched(vb, state);
            },
            /*afterRuns*/ true);
        return made;
    }();
    return f;
}
}  // namespace

VANTILE_STATE_FUZZ_ENTRY_POINTS(fuzzer)
