// Save states with hostile values, loaded into live 32X cores built once per process on
// the stand-in firmware: one with both SH-2s busy (a PWM tone on the master, DMA
// restarted on the slave), one held in reset. Each input is a small edit of one of the
// core's own saves at several frame counts (StateFuzzer), each core kept at its save
// (one per save) so an edit loads over it (StateLoadOver.hpp), and after a run the memory
// watch puts back only the pages written, the 32X's SDRAM, cache RAMs and frame buffers
// watched with the console's memories (their passes over a megabyte after each run had
// been much of the program's time). A frame of both SH-2s under the sanitizers costs
// milliseconds, so a running input mostly runs a slice of one (the fuzzer's runner): the
// lines that the frame would run next from the saved point, the vertical blank first,
// 1 << (choice & 3) of them (1 to 8) but one with choice 7, the choice in byte 1's high
// three bits, so the fuzzer's favourite bytes 0xFF and 0x00 are one-line slices (0xFF's
// had been sixteen lines, half of a campaign's running inputs). One running input in
// 1,024 runs the whole frame: the one whose hash of all its bytes says so. The whole
// frames had been most of some campaigns' time: the fuzzer keeps an input that runs one
// for what it reaches, and with the choice in bytes its mutations mostly leave alone
// (the first two, then the last), that input's offspring ran whole frames too, until
// they were most of the corpus; almost every mutation changes the hash.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "emukit/Coverage.hpp"
#include "emukit/testing/FuzzSeeds.hpp"
#include "emukit/testing/StateFuzz.hpp"
#include "systems/megadrive/32x/Mars32X.hpp"
#include "systems/megadrive/32x/tests/MarsFixture.hpp"
#include "systems/megadrive/fuzz/FrameSlice.hpp"
#include "systems/megadrive/fuzz/StateLoadOver.hpp"

using namespace vantile;

namespace {

// Whether an input runs the whole frame: one in 1,024 by a hash of all its bytes, which
// almost any mutation of it changes.
VANTILE_NO_COVERAGE bool runsWholeFrame(const uint8_t* data, size_t size) {
    return mdfuzz::inputHash(data, size) % 1024 == 677;
}

void runSlice(EmulatorCore& core, const uint8_t* data, size_t size) {
    const unsigned choice = data[1] >> 5;
    mdfuzz::ranSinceLoad() = true;
    if (runsWholeFrame(data, size)) core.runFrame();
    else mdfuzz::runLines(dynamic_cast<md::MegaDriveCore&>(core).machine(), choice == 7 ? 1 : 1 << (choice & 3));
}

vantile::testing::StateFuzzer& fuzzer() {
    static vantile::testing::StateFuzzer f = [] {
        vantile::testing::StateFuzzer made(
            2, {1, 5, 12},
            [](int which) -> std::unique_ptr<EmulatorCore> {
                marstest::Rig rig;
                if (which == 0) marstest::startTonePrograms(rig);
                return std::move(rig.core);
            });
        made.runWith(runSlice);
        // The 32X's memories are watched as the console's are.
        mdfuzz::loadOverHeldStates(made, [](md::MegaDriveCore& core) {
            auto& mars = dynamic_cast<md::Mars32X&>(*core.machine().mars);
            auto bytes = [](const auto& v) {
                return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(v.data()), v.size() * sizeof(v[0]));
            };
            return std::vector<std::span<const uint8_t>>{bytes(mars.sdram), bytes(mars.cacheRAM[0]),
                                                         bytes(mars.cacheRAM[1]), bytes(mars.dram[0]),
                                                         bytes(mars.dram[1])};
        });
        return made;
    }();
    return f;
}

}  // namespace

VANTILE_STATE_FUZZ_ENTRY_POINTS(fuzzer)
