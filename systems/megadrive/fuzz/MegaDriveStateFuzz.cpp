// Save states with hostile values, loaded into live machines built once per process: the
// bundled demo, the SRAM and EEPROM test programs and small built-in cartridges (no save
// memory, SRAM, EEPROM, the SVP). Each input is a small edit of one of the machine's own
// saves at several frame counts (StateFuzzer), each machine kept at its save (one per
// save) so an edit loads over it (StateLoadOver.hpp), and each of the 21 saves keeps its
// edited copy (a save is a megabyte, copied again for most inputs with fewer copies). An
// accepted state's save is compared with it as it is written, of the memories only the
// pages written since they matched compared whole. A whole frame under the sanitizers
// costs several loads (the SVP's many), so a running input mostly runs a slice of one
// (the fuzzer's runner): the lines that the frame would run next from the saved point,
// the vertical blank first, 2 << choice of them but at most 16 and two with choice 7,
// the choice in byte 1's high three bits, so the fuzzer's favourite bytes 0xFF and 0x00
// both run two lines (0xFF's had been 32, the runs most of a campaign's time). One
// running input in 1,024 runs the whole frame: the one whose hash of all its bytes says
// so. The whole frames, the SVP's above all, had been most of some campaigns' time (four
// fifths of one): the fuzzer keeps an input that runs one for what it reaches, and with
// the choice in bytes its mutations mostly leave alone (byte 1 and the last), that
// input's offspring ran whole frames too; almost every mutation changes the hash.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "emukit/testing/FuzzSeeds.hpp"
#include "emukit/testing/MemoryWatch.hpp"
#include "emukit/testing/StateFuzz.hpp"
#include "emukit/testing/WatchedLoadBack.hpp"
#include "systems/megadrive/MegaDriveCore.hpp"
#include "systems/megadrive/fuzz/FrameSlice.hpp"
#include "systems/megadrive/fuzz/FuzzCartridges.hpp"
#include "systems/megadrive/fuzz/StateLoadOver.hpp"

using namespace vantile;

namespace {

void runSlice(EmulatorCore& core, const uint8_t* data, size_t size) {
    const unsigned choice = data[1] >> 5;
    mdfuzz::ranSinceLoad() = true;
    if (mdfuzz::inputHash(data, size) % 1024 == 677) core.runFrame();
    else {
        // The SVP's lines cost many of another machine's, and its code is much of what a
        // run finds, so its slices are an eighth as long (its whole frame as above).
        md::MegaDriveMachine& m = dynamic_cast<md::MegaDriveCore&>(core).machine();
        const int lines = choice == 7 ? 2 : std::min(2 << choice, 16);
        mdfuzz::runLines(m, m.svp ? std::max(lines / 8, 1) : lines);
    }
}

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
    static vantile::testing::StateFuzzer f = [] {
        vantile::testing::StateFuzzer made(
            7, {1, 10, 40},
            [](int which) -> std::unique_ptr<EmulatorCore> {
                return std::make_unique<md::MegaDriveCore>(image(which), "fuzz.md", BuiltInSystem::megadrive);
            });
        made.runWith(runSlice);
        // Inputs go among all 21 saves: each keeps its edited copy (megabytes copied again
        // for most inputs otherwise).
        made.keepEditedSaves(7 * 3);
        mdfuzz::loadOverHeldStates(made, {}, /*ownOnly*/ true);
        // An accepted state's save, compared with it as it is written (most are the state
        // itself, loaded again with no save of megabytes written for it); loaded over the
        // save the machine held, of the memories' pages unwritten since they matched that
        // save only the edited bytes are compared.
        made.resaveWith([](EmulatorCore& core, const std::vector<uint8_t>& state, const std::vector<uint8_t>* base,
                           size_t from, size_t to) {
            return vantile::testing::resavedAs(dynamic_cast<md::MegaDriveCore&>(core), state, base, from, to);
        });
        return made;
    }();
    return f;
}

}  // namespace

VANTILE_STATE_FUZZ_ENTRY_POINTS(fuzzer)
