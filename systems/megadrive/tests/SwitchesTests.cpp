// The one developer switch of a plain cartridge core: SCD_DUMP_MAIN writes the work RAM
// at the listed frames, checked in a child process that has the switch set.

#include "CoreFixture.hpp"

#include "systems/megadrive/DeveloperSwitches.hpp"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

using namespace mdtest;

namespace {

TEST(MegaDriveSwitches, FrameListSkipsWhatIsNotANumber) {
    struct Case {
        const char* text;
        std::vector<int64_t> frames;
    } cases[] = {{nullptr, {}}, {"", {}}, {"7", {7}}, {"1,x,30,,4", {1, 30, 4}}, {"2,3o,+5", {2, 5}}};
    for (const Case& c : cases) EXPECT_EQ(switches::decimalList(c.text), c.frames) << (c.text ? c.text : "(none)");
}

TEST(MegaDriveSwitches, ACartridgeCoreDumpsItsWorkRAMAtTheListedFrames) {
    // move.w #0x1234,(0xFF0000).l, then wait: the work RAM starts 12 34 after the first frame.
    auto rom = cartridge({0x33FC, 0x1234, 0x00FF, 0x0000, 0x60FE});
    if (std::getenv("VANTILE_MD_SWITCH_CHILD")) {
        MegaDriveCore core(rom, "game.md", BuiltInSystem::megadrive);
        for (int f = 0; f < 4; ++f) core.runFrame();
        return;
    }
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("vantile-md-switches-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::string command = "VANTILE_MD_SWITCH_CHILD=1 SCD_DUMP_MAIN=2,x,3,9 SCD_DUMP_DIR=" + dir.string() + " " +
                          fs::read_symlink("/proc/self/exe").string() +
                          " --gtest_filter=MegaDriveSwitches.ACartridgeCoreDumpsItsWorkRAMAtTheListedFrames > " +
                          (dir / "out.txt").string() + " 2>&1";
    // The child runs one test of this program: a shard number handed down would leave it none.
    unsetenv("GTEST_TOTAL_SHARDS");
    unsetenv("GTEST_SHARD_INDEX");
    ASSERT_EQ(std::system(command.c_str()), 0);
    struct Dump {
        const char* name;
        bool present;
    } dumps[] = {{"mainram_1.bin", false}, {"mainram_2.bin", true}, {"mainram_3.bin", true}, {"mainram_9.bin", false}};
    for (const Dump& d : dumps) {
        ASSERT_EQ(fs::exists(dir / d.name), d.present) << d.name;
        if (!d.present) continue;
        auto ram = readFile((dir / d.name).string());
        ASSERT_EQ(ram.size(), 65536u) << d.name;
        EXPECT_EQ(ram[0], 0x12) << d.name;
        EXPECT_EQ(ram[1], 0x34) << d.name;
    }
    fs::remove_all(dir);
}

}  // namespace
