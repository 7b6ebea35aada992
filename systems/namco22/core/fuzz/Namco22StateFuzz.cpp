// Save states with hostile values, loaded into the synthetic ridgerac and timecrisa sets
// built once per process (with the assembled programs when the build made them). Each
// input is a small edit of one of the machine's own saves at several frame counts
// (StateFuzzer); a refused state must change nothing. A machine that runs takes, as bits
// 6-7 of byte 1 choose (the bits above the save's number), the first line or 4 lines of
// a frame, the two lines into the vertical blank (its interrupt and the picture drawn
// from the loaded scene: 32 of its rows from row 20 x k for k up to 23, 128 from row
// 59 x (k - 24) up to 30, all of them with k 31; the rows are drawn as the whole picture
// draws them, and the picture's clear, mix, gamma and polygons over every row were most
// of such an input, the corpus's usual kind; the fuzzer kept whole pictures for their
// loops' counts of more than 127 rows, which the bands of 128 also reach), or 2 lines
// from line 16 x k, k being bits 1-5 (0 to 31), and
// with k 31 and bits 1-3 of byte 0 all set (bits the machine's number leaves unused) the
// whole frame: a frame of 525 lines under the sanitizers costs many loads, a line of the
// four processors most of one, so the slices are short and whole frames a few of the
// inputs (k is XORed with 0x0A first, so that the fuzzer's favourite byte 0xFF is not a
// frame). A frame costs as much as thirty other inputs and the fuzzer keeps the inputs
// that find something, so a frame that one byte in 128 chose was a quarter of the time.
// A whole state is megabytes (the RAM, the device block, the picture), so nothing is
// copied or compared whole per input: each save has a machine of its own, an edit is
// loaded over the save it holds (Namco22Core::loadStateOver, of the memories only the
// edited bytes copied); the large memories are watched for writes (MemoryWatch.hpp), so
// that a refused state's check and an accepted one's check of its save compare of them
// only the pages written since they matched, and the load back after an input, run or
// not, puts back only those pages before loading the save over with nothing changed
// (everything but the memories loaded whole). One load back in 64 is compared whole.
#include "emukit/Coverage.hpp"
#include "emukit/testing/FuzzSeeds.hpp"
#include "emukit/testing/MemoryWatch.hpp"
#include "emukit/testing/StateFuzz.hpp"
#include "emukit/testing/WatchedLoadBack.hpp"
#include "systems/namco22/core/Namco22Core.hpp"
#include "systems/namco22/core/tests/Namco22SyntheticSets.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace vantile;
using namespace vantile::namco22;

namespace {

using Loaded = vantile::testing::StateFuzzer::Loaded;
using vantile::testing::MemoryWatch;

// The load back of the save a machine holds but for what the input's load and run wrote:
// the watch puts back the pages of its large memories written since they last matched,
// and the load over the state copies the rest whole (of the memories, nothing). A
// machine the watch has not seen yet is loaded whole and its memories learnt (the
// blocks its save compares through a block check, which are the ones the watch keeps;
// the other machines' are at their saves already). One load back in 64 is then compared
// whole with the save, without the watch.
VANTILE_NO_COVERAGE Loaded loadBack(Namco22Core& core, const std::vector<uint8_t>& state) {
    MemoryWatch& watch = MemoryWatch::instance();
    struct Watched {
        const Namco22Core* core;
        std::vector<const uint8_t*> blocks;
    };
    static std::vector<Watched> watched;
    static uint64_t loadsBack = 0;
    auto known = std::find_if(watched.begin(), watched.end(), [&](const Watched& w) { return w.core == &core; });
    if (known == watched.end()) {
        struct Starts final : StateWriter::BlockCheck {
            std::vector<const uint8_t*> at;
            bool same(const uint8_t* block, const uint8_t* expected, size_t count) override {
                at.push_back(block);
                return std::memcmp(block, expected, count) == 0;
            }
        } starts;
        starts.minimum = watch.minimum;
        if (!core.loadState(state) || !core.stateEquals(state, &starts) || !watch.stateEquals(core, state)) std::abort();
        watched.push_back({&core, std::move(starts.at)});
        return Loaded::whole;
    }
    if (!watch.restore(known->blocks)) return core.loadState(state) ? Loaded::whole : Loaded::refused;
    if (!core.loadStateOver(state, 0, 0)) return Loaded::refused;
    if (++loadsBack % 64 == 0 && !core.stateEquals(state)) std::abort();  // not as the whole load
    return Loaded::over;
}

vantile::testing::StateFuzzer& fuzzer() {
    // A machine for each save, so that an edit is loaded over the save its machine holds
    // and put back so (Namco22Core::loadStateOver).
    static vantile::testing::StateFuzzer f(
        2, {4, 30},
        [](int which) -> std::unique_ptr<EmulatorCore> {
            const std::string set = which ? "timecrisa" : "ridgerac";
            return makeNamco22Core(synthetic::archiveOf(set, true, true, synthetic::builtPrograms()), set + ".zip",
                                   CoreContext{}, nullptr);
        },
        true);
    static const bool sliced = [] {
        f.runWith([](EmulatorCore& core, const uint8_t* data, size_t) {
            const int choice = data[1] >> 6, k = ((data[1] >> 1) & 31) ^ 0x0A;
            if (choice == 3 && k == 31 && (data[0] & 0x0E) == 0x0E) core.runFrame();
            else {
                Namco22Board& board = dynamic_cast<Namco22Core&>(core).board();
                if (choice == 3) board.runLines(16 * k, 2);
                else if (choice == 2) {
                    struct Rows {
                        NS22* m;
                        ~Rows() { ns22_picture_rows(m, 0, 480); }
                    } rows{board.m};
                    if (k < 24) ns22_picture_rows(board.m, 20 * k, 20 * k + 32);
                    else if (k < 31) ns22_picture_rows(board.m, 59 * (k - 24), 59 * (k - 24) + 128);
                    board.runLines(Namco22Board::kVBlankLine - 1, 2);
                }
                else board.runFirstLines(choice ? 4 : 1);
                int frames = 0;
                ns22_audio(board.m, &frames);  // the sound made, taken as a frame takes it
            }
        });
        // A refused state's check compares the save as it is written, of the large
        // memories only the pages written since they last matched (MemoryWatch.hpp).
        f.checkWith([](EmulatorCore& core, const std::vector<uint8_t>& state) {
            return MemoryWatch::instance().stateEquals(dynamic_cast<Namco22Core&>(core), state);
        });
        // An accepted state's save, compared with it as it is written: most are the
        // state itself, loaded again with no save of it written. Loaded over the save
        // the machine held, of the pages of its memories unwritten since they matched
        // that save only the edited bytes are compared.
        f.resaveWith([](EmulatorCore& core, const std::vector<uint8_t>& state, const std::vector<uint8_t>* base,
                        size_t from, size_t to) {
            return vantile::testing::resavedAs(dynamic_cast<Namco22Core&>(core), state, base, from, to);
        });
        // The watch puts back only blocks of its minimum size or more; the load over
        // copies the smaller ones whole.
        if (MemoryWatch::instance().minimum > ns22_state_over_whole_below) std::abort();
        f.loadOverWith(
            [](EmulatorCore& core, const std::vector<uint8_t>& state, size_t from, size_t to, bool mustLoad) {
                auto& c = dynamic_cast<Namco22Core&>(core);
                if (mustLoad) return loadBack(c, state);
                return c.loadStateOver(state, from, to) ? Loaded::over : Loaded::refused;
            },
            /*afterRuns*/ true);
        return true;
    }();
    (void)sliced;
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vantile::testing::writeFuzzSeeds([] {
        // Each running seed also across the vertical blank (whole frames, which cost ten
        // times as much, are left to the fuzzer to find: inputs mostly keep their seed's
        // kind).
        auto seeds = fuzzer().seeds();
        const size_t n = seeds.size();
        for (size_t i = 0; i < n; ++i)
            if (seeds[i][0] & 0x80) {
                seeds.push_back(seeds[i]);
                seeds.back()[1] = static_cast<uint8_t>((seeds.back()[1] & 0x3F) | 0x80);
            }
        return seeds;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzzer().run(data, size); }
