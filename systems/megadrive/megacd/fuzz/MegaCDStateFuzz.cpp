// Save states with hostile values, loaded into a live Mega-CD core built once per
// process: the stand-in firmware on a synthetic disc (a tiny firmware loop when the
// firmware was not assembled). Each input is a small edit of a real save taken while the
// sub program runs its drive, transfers, graphics operations and sound. A whole frame of
// both 68000s under the sanitizers costs several loads, so a running input mostly runs a
// slice of one (the fuzzer's runner): the lines that the frame would run next from the
// saved point, the vertical blank first, 2 << choice of them but at most 32, with the
// choice in byte 1's high three bits; with choice 6 and byte 1's bit 4 the whole frame
// (one running input in sixteen: the whole frames had been most of the program's running
// time; the fuzzer's favourite bytes 0xFF and 0x00 are slices). A refused state's check
// compares the machine's save as it is written, with no copy of it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "emukit/testing/FuzzSeeds.hpp"
#include "emukit/testing/StateFuzz.hpp"
#include "systems/megadrive/MegaDriveCore.hpp"
#include "systems/megadrive/fuzz/FrameSlice.hpp"
#include "systems/megadrive/megacd/SegaCDCore.hpp"
#include "systems/megadrive/megacd/tests/DiscFixture.hpp"

using namespace vantile;

namespace {

void runSlice(EmulatorCore& core, const uint8_t* data, size_t) {
    const unsigned choice = data[1] >> 5;
    if (choice == 6 && (data[1] & 0x10)) core.runFrame();
    else mdfuzz::runLines(dynamic_cast<md::MegaDriveCore&>(core).machine(), std::min(2 << choice, 32));
}

std::vector<uint8_t> firmware() {
    std::vector<uint8_t> bios;
#ifdef VANTILE_MEGACD_PROGRAMS
    std::ifstream in(std::string(VANTILE_MEGACD_PROGRAMS) + "/bios.bin", std::ios::binary);
    bios.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
#endif
    if (bios.empty()) bios = {0x00, 0xFF, 0xFE, 0x00, 0x00, 0x00, 0x00, 0x08, 0x60, 0xFE};  // bra.s *
    return bios;
}

vantile::testing::StateFuzzer& fuzzer() {
    static auto disc = md::testing::openDisc();
    static vantile::testing::StateFuzzer f = [] {
        vantile::testing::StateFuzzer made(1, {5, 50, 100}, [](int) -> std::unique_ptr<EmulatorCore> {
            return md::makeDiscCore(disc, firmware(), "fuzz.cue", md::MegaDriveCore::Region::usa, false);
        });
        made.runWith(runSlice);
        made.checkWith([](EmulatorCore& core, const std::vector<uint8_t>& state) {
            return dynamic_cast<md::MegaDriveCore&>(core).stateEquals(state);
        });
        return made;
    }();
    return f;
}

}  // namespace

VANTILE_STATE_FUZZ_ENTRY_POINTS(fuzzer)
