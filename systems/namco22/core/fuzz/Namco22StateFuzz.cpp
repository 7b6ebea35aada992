// Save states with hostile values, loaded into the synthetic ridgerac and timecrisa sets
// built once per process (with the assembled programs when the build made them). Each
// input is a small edit of one of the machine's own saves at several frame counts
// (StateFuzzer); a refused state must change nothing. A machine that runs takes the first
// 40, 120 or 240 lines of a frame, or the whole frame, as bits 6-7 of byte 1 choose
// (the bits above the save's number): a frame under the sanitizers costs many loads.
#include "emukit/testing/FuzzSeeds.hpp"
#include "emukit/testing/StateFuzz.hpp"
#include "systems/namco22/core/Namco22Core.hpp"
#include "systems/namco22/core/tests/Namco22SyntheticSets.hpp"

using namespace vantile;
using namespace vantile::namco22;

namespace {

vantile::testing::StateFuzzer& fuzzer() {
    static vantile::testing::StateFuzzer f(2, {4, 30}, [](int which) -> std::unique_ptr<EmulatorCore> {
        const std::string set = which ? "timecrisa" : "ridgerac";
        return makeNamco22Core(synthetic::archiveOf(set, true, true, synthetic::builtPrograms()), set + ".zip", CoreContext{},
                              nullptr);
    });
    static const bool sliced = [] {
        f.runWith([](EmulatorCore& core, const uint8_t* data, size_t) {
            static const int lines[3] = {40, 120, 240};
            const int choice = data[1] >> 6;
            if (choice == 3) core.runFrame();
            else {
                Namco22Board& board = dynamic_cast<Namco22Core&>(core).board();
                board.runFirstLines(lines[choice]);
                int frames = 0;
                ns22_audio(board.m, &frames);  // the sound made, taken as a frame takes it
            }
        });
        return true;
    }();
    (void)sliced;
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        // Each running seed also as a whole frame, where the vertical blank is.
        auto seeds = fuzzer().seeds();
        const size_t n = seeds.size();
        for (size_t i = 0; i < n; ++i)
            if (seeds[i][0] & 0x80) {
                seeds.push_back(seeds[i]);
                seeds.back()[1] |= 0xC0;
            }
        return seeds;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzzer().run(data, size); }
