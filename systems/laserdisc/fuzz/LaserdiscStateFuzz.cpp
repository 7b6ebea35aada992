// Save states with hostile values, loaded into a synthetic Dragon's Lair (the project's
// board program, the test disc), a machine for each save built once per process. Each
// input is a small edit of one of the game's own saves (StateFuzzer).
// A whole frame under the sanitizers costs as much as a dozen loads over (the sound's
// resampling, the picture's copy or fill and the board's field), so a running input
// (byte 0 bit 7) mostly runs the first 1 to 8 32nds of the next field on the board alone
// (byte 0's bits 0-2, which choose no machine with one machine), reaching the player's
// reads of the disc from 3 of them; one running input in 16 runs the whole frame, the
// one whose hash of all its bytes says so, so the fuzzer's mutations of an input kept for
// what its frame reached mostly run slices. (Before, one running input in eight of the
// byte values, 6 in bits 0-2, ran the frame, and the others did not run at all.)
// The machine holds its save when an input starts, so the edit is loaded over it
// (LaserdiscCore::loadStateOver: read and checked whole, of the picture, all but a few
// kilobytes of a state's megabyte and a half, only the bytes the edit wrote copied), and
// the save is loaded back over the edit the same way once the watch (MemoryWatch.hpp)
// has put back the picture's pages written since. A refused state's check and an
// accepted one's save compare the core's save as it is written, of the picture only the
// pages written since it last matched (and, for the save, the edited bytes). Whole loads
// and comparisons of the picture had been most of an input's time.
#include "emukit/Coverage.hpp"
#include "emukit/testing/FuzzSeeds.hpp"
#include "emukit/testing/MemoryWatch.hpp"
#include "emukit/testing/ProcessFolder.hpp"
#include "emukit/testing/StateFuzz.hpp"
#include "emukit/testing/WatchedLoadBack.hpp"
#include "emukit/tests/ZipBuilder.hpp"
#include "systems/laserdisc/LaserdiscCore.hpp"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <unistd.h>
#include <vector>

using namespace vantile;
namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The game folder, made once in the temporary directory (removed at exit; those of
// runs stopped by a report are removed at the next start).
std::string folder() {
    static const std::string path = [] {
        const std::string prefix = "vantile-ld-fuzz-";
        vantile::test::removeFoldersOfEndedProcesses(fs::temp_directory_path(), prefix);
        const fs::path root = fs::temp_directory_path() / (prefix + std::to_string(::getpid()));
        const fs::path game = root / "lair.laserdisc";
        fs::create_directories(game / "video");
        fs::create_directories(root / "roms");
        std::vector<testing::ZipMember> members;
        for (int i = 1; i <= 4; ++i)
            members.push_back({"dl_f_u" + std::to_string(i) + ".bin",
                               i == 1 ? readAll(VANTILE_LASERDISC_BOARD) : std::vector<uint8_t>(16, 0), false});
        const auto zip = testing::buildZip(members).bytes;
        std::ofstream(root / "roms" / "lair.zip", std::ios::binary)
            .write(reinterpret_cast<const char*>(zip.data()), static_cast<std::streamsize>(zip.size()));
        fs::copy_file(fs::path(VANTILE_LASERDISC_MEDIA) / "lair.m2v", game / "video" / "lair.m2v",
                      fs::copy_options::overwrite_existing);
        fs::copy_file(fs::path(VANTILE_LASERDISC_MEDIA) / "lair.ogg", game / "video" / "lair.ogg",
                      fs::copy_options::overwrite_existing);
        std::ofstream(game / "lair.txt") << "video\n0 lair.m2v\n";
        static const fs::path made = root;
        std::atexit([] {
            std::error_code e;
            fs::remove_all(made, e);
        });
        return game.string();
    }();
    return path;
}

// A machine whose picture the watch keeps (its storage stays for the machine's life).
std::unique_ptr<EmulatorCore> make() {
    auto core = std::make_unique<laserdisc::LaserdiscCore>(folder(), std::nullopt);
    static std::vector<const uint8_t*> pictures;
    pictures.push_back(reinterpret_cast<const uint8_t*>(core->framebuffer()));
    vantile::testing::MemoryWatch::instance().watchOnly(pictures);
    return core;
}

// For a step about to write most of the machine's picture (a whole frame or load): its
// pages made writable at once, not a fault for each of their hundreds.
void writingPicture(laserdisc::LaserdiscCore& ld) {
    vantile::testing::MemoryWatch::instance().writingAll(reinterpret_cast<const uint8_t*>(ld.framebuffer()));
}

void run(EmulatorCore& core, const uint8_t* data, size_t size) {
    auto& ld = dynamic_cast<laserdisc::LaserdiscCore&>(core);
    if ((vantile::testing::inputHash(data, size) & 15) == 0) {
        writingPicture(ld);
        ld.runFrame();
        return;
    }
    const auto slice = static_cast<uint64_t>(laserdisc::DragonsLairBoard::cyclesPerField / 32);
    ld.board().runFieldStart(slice * (1 + (data[0] & 7)));
}

// Each shortcut takes the whole path one time in 64 (the edit's load over compared with
// its whole load, whole loads back after it, or a comparison of the whole save), so that
// a fault the shortcut would hide still shows. Counted, not by the input: the same
// whatever it is.
VANTILE_NO_COVERAGE bool wholeTurn(uint64_t& count) { return ++count % 64 == 0; }

vantile::testing::StateFuzzer& fuzzer() {
    using vantile::testing::MemoryWatch;
    static vantile::testing::StateFuzzer& f = []() -> vantile::testing::StateFuzzer& {
        // The interrupt comes 2,078 cycles into the field after the 53rd, so short runs
        // from that save reach it; from the others it lies beyond a field's first quarter.
        static vantile::testing::StateFuzzer made(1, {1, 20, 53, 60}, [](int) { return make(); });
        made.runWith(run);
        made.checkWith([](EmulatorCore& core, const std::vector<uint8_t>& state) {
            static uint64_t checks = 0;
            auto& ld = dynamic_cast<laserdisc::LaserdiscCore&>(core);
            return wholeTurn(checks) ? ld.stateEquals(state) : MemoryWatch::instance().stateEquals(ld, state);
        });
        // An accepted state's save, compared with it as it is written: most are the state
        // itself, loaded again with no save of it written. Loaded over the save the
        // machine held, of the picture's pages unwritten since they matched that save only
        // the edited bytes are compared.
        made.resaveWith([](EmulatorCore& core, const std::vector<uint8_t>& state, const std::vector<uint8_t>* base,
                           size_t from, size_t to) {
            static uint64_t resaves = 0;
            auto& ld = dynamic_cast<laserdisc::LaserdiscCore&>(core);
            if (wholeTurn(resaves)) return ld.stateEquals(state);
            return vantile::testing::resavedAs(ld, state, base, from, to);
        });
        made.loadOverWith(
            [](EmulatorCore& core, const std::vector<uint8_t>& state, size_t from, size_t to, bool mustLoad) {
                using Loaded = vantile::testing::StateFuzzer::Loaded;
                auto& ld = dynamic_cast<laserdisc::LaserdiscCore&>(core);
                if (mustLoad) return vantile::testing::loadBackWatched(ld, state);
                static uint64_t loads = 0;
                if (wholeTurn(loads)) {
                    // The load over, then the whole load of the same state, which must
                    // take it or refuse it alike and leave the save the load over left.
                    static std::vector<uint8_t> over;
                    const bool tookOver = ld.loadStateOver(state, from, to) && ld.saveStateInto(over);
                    writingPicture(ld);
                    const bool took = ld.loadState(state);
                    if (took != tookOver || (took && !ld.stateEquals(over))) std::abort();
                    return took ? Loaded::whole : Loaded::refused;
                }
                return ld.loadStateOver(state, from, to) ? Loaded::over : Loaded::refused;
            },
            /*afterRuns*/ true);
        return made;
    }();
    return f;
}

}  // namespace

VANTILE_STATE_FUZZ_ENTRY_POINTS(fuzzer)
