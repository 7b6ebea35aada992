// Save states with hostile values, loaded into a synthetic Dragon's Lair (the project's
// board program, the test disc) built once per process. Each input is a small edit of
// one of the game's own saves (StateFuzzer). A running input (byte 0 bit 7) runs its
// frame only with bits 0-2 at 6 (the machine's choice, unused with one machine): a frame
// under the sanitizers costs as much as several loads, and with every running input
// playing one they kept the corpus and were half of a campaign's time; so one running
// input in eight of byte values taken at random plays it, and not the fuzzer's
// favourite bytes 0xFF and 0x00.
#include "emukit/testing/FuzzSeeds.hpp"
#include "emukit/testing/ProcessFolder.hpp"
#include "emukit/testing/StateFuzz.hpp"
#include "emukit/tests/ZipBuilder.hpp"
#include "systems/laserdisc/LaserdiscCore.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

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

vantile::testing::StateFuzzer& fuzzer() {
    static vantile::testing::StateFuzzer& f = []() -> vantile::testing::StateFuzzer& {
        static vantile::testing::StateFuzzer made(1, {1, 20, 60}, [](int) -> std::unique_ptr<EmulatorCore> {
            return std::make_unique<laserdisc::LaserdiscCore>(folder(), std::nullopt);
        });
        // A refused state's check compares the machine's save as it is written: the
        // picture is most of it, and a save of it then a comparison cost twice as much.
        made.checkWith([](EmulatorCore& core, const std::vector<uint8_t>& state) {
            return dynamic_cast<laserdisc::LaserdiscCore&>(core).stateEquals(state);
        });
        made.runWith([](EmulatorCore& core, const uint8_t* data, size_t) {
            if ((data[0] & 7) == 6) core.runFrame();
        });
        return made;
    }();
    return f;
}

}  // namespace

VANTILE_STATE_FUZZ_ENTRY_POINTS(fuzzer)
