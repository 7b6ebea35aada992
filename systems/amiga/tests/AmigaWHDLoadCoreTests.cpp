// The core's WHDLoad branch: model and Kickstart choice, the start-up errors as the
// user sees them, the built disk behind Gayle, write-back through the battery data, and
// the fast start. WHDLoad itself and Kickstart 3.1 are the user's: a placeholder file
// stands in for WHDLoad and the Gayle and take-over test ROMs for the Kickstart.

#include "emukit/EmulatorError.hpp"
#include "systems/amiga/core/AmigaCore.hpp"
#include "systems/amiga/storage/GayleIDE.hpp"
#include "systems/amiga/tests/AmigaArchiveSupport.hpp"
#include "systems/amiga/tests/AmigaTestSupport.hpp"

#include <gtest/gtest.h>
#include <unistd.h>
#include <filesystem>

#include <cstdlib>
#include <functional>
#include <map>

namespace vantile::amiga {
namespace {

using namespace testing;

const std::vector<uint8_t> placeholderWHDLoad = bytesOf("placeholder for the user's WHDLoad program");

CoreContext contextWith(BuiltInSystem system, std::map<std::string, std::vector<uint8_t>> files,
                        std::vector<std::string>* asked = nullptr) {
    CoreContext c;
    c.system = system;
    c.loadBIOS = [files, asked](const std::vector<std::string>& names) -> std::optional<std::vector<uint8_t>> {
        if (asked) asked->push_back(names.front());
        for (const auto& n : names)
            if (auto it = files.find(n); it != files.end()) return it->second;
        return std::nullopt;
    };
    return c;
}

CoreContext whdContext(BuiltInSystem system, const char* rom = VANTILE_AMIGA_GAYLEROM) {
    return contextWith(system, {{"amiga-os-310-a600.rom", readFile(rom)},
                                {"amiga-os-310-a1200.rom", readFile(rom)},
                                {"WHDLoad/C/WHDLoad", placeholderWHDLoad}});
}

std::vector<uint8_t> game(const std::string& extra = "") {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files = {{"Game/", {}},
                                                                        {"Game/Game.slave", bytesOf("slave")},
                                                                        {"Game/data/level", bytesOf("level 1")}};
    if (!extra.empty()) files.push_back({"Game/" + extra, bytesOf(extra)});
    return archiveOf(files);
}

std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const EmulatorError& e) {
        return e.what();
    }
    return "no error";
}

TEST(AmigaWHDLoadCore, ModelsKickstartsAndErrors) {
    std::vector<std::string> asked;
    auto a600 = AmigaCore(game(), "Game.lha", contextWith(BuiltInSystem::amiga,
                                                          {{"amiga-os-310-a600.rom", readFile(VANTILE_AMIGA_GAYLEROM)},
                                                           {"WHDLoad/C/WHDLoad", placeholderWHDLoad}},
                                                          &asked));
    EXPECT_EQ(asked.front(), "amiga-os-310-a600.rom");
    EXPECT_EQ(a600.machine().model, AmigaModel::a600);
    EXPECT_TRUE(a600.machine().ecs);
    EXPECT_EQ(a600.machine().chipSize, 2048u * 1024);
    EXPECT_EQ(a600.diskCount(), 0);
    ASSERT_TRUE(a600.hardDisk());
    ASSERT_TRUE(a600.machine().gayle);
    EXPECT_EQ(a600.machine().gayle->disk, a600.hardDisk());
    EXPECT_TRUE(a600.machine().drives[0].present);
    EXPECT_FALSE(a600.machine().drives[0].image);
    EXPECT_FALSE(a600.machine().drives[1].present);
    EXPECT_EQ(a600.title(), "Game");
    // the built disk holds the game folder and the start-up files, volume "Game"
    const auto& d = a600.hardDisk()->bytes;
    EXPECT_EQ(std::string(d.begin(), d.begin() + 4), "RDSK");
    EXPECT_NE(std::search(d.begin(), d.end(), placeholderWHDLoad.begin(), placeholderWHDLoad.end()), d.end());
    std::string line = "WHDLoad \"Game.slave\" Preload Data=data\n";
    EXPECT_NE(std::search(d.begin(), d.end(), line.begin(), line.end()), d.end());

    // the amiga1200 system builds an A1200 with its own Kickstart; bytes say LHA too
    auto a1200 = AmigaCore(game(), "Game.adf", whdContext(BuiltInSystem::amiga1200));
    EXPECT_EQ(a1200.machine().model, AmigaModel::a1200);
    EXPECT_TRUE(a1200.hardDisk());
    // a floppy A1200 gets an empty IDE interface
    std::vector<uint8_t> adf(AmigaDiskImage::imageSize, 0);
    auto floppy = AmigaCore(adf, "g.adf", whdContext(BuiltInSystem::amiga1200));
    ASSERT_TRUE(floppy.machine().gayle);
    EXPECT_FALSE(floppy.machine().gayle->disk);
    EXPECT_EQ(floppy.machine().read8(0xDA001C), 0xFF);

    // Each refusal names the file and the machine, with the firmware there or not.
    const std::vector<std::pair<std::vector<uint8_t>, std::string>> errors = {
        {std::vector<uint8_t>(30, 0x01), "In Game.lha, this is not an LHA archive, so the Commodore Amiga 500 can't play it."},
        {std::vector<uint8_t>(30, 0x41),
         "In Game.lha, the LHA archive's header at byte 0 is damaged, so the Commodore Amiga 500 can't play it."},
        {archiveOf({{"Game/readme", bytesOf("x")}}),
         "Game.lha holds no WHDLoad slave (a .slave file), so the Commodore Amiga 500 can't play it."},
    };
    for (const auto& e : errors) {
        EXPECT_EQ(errorOf([&] { AmigaCore(e.first, "Game.lha", whdContext(BuiltInSystem::amiga)); }), e.second);
        EXPECT_EQ(errorOf([&] { AmigaCore(e.first, "Game.lha", contextWith(BuiltInSystem::amiga, {})); }), e.second);
    }
    auto noWHDLoad = contextWith(BuiltInSystem::amiga, {{"kick40063.A600", readFile(VANTILE_AMIGA_GAYLEROM)}});
    EXPECT_EQ(errorOf([&] { AmigaCore(game(), "Game.lha", noWHDLoad); }),
              "WHDLoad games need WHDLoad itself: put its C/WHDLoad program in a WHDLoad folder in Settings ▸ BIOS "
              "(the C, Devs, Libs and S folders of an existing WHDLoad installation will do).");
    // the Kickstart is looked for once the game is known to be one
    EXPECT_EQ(errorOf([&] { AmigaCore(game(), "Game.lha", contextWith(BuiltInSystem::amiga, {})); }),
              "WHDLoad games need Kickstart 3.1 from the A600: put amiga-os-310-a600.rom in Settings ▸ BIOS.");
}

// AMIGA_HDF_OUT writes the built disk out as it is; a path that cannot be written is
// passed over and the game still starts.
TEST(AmigaWHDLoadCore, BuiltDiskWrittenOutOnRequest) {
    const auto dir = std::filesystem::temp_directory_path() / ("vantile-hdf-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "built.hdf").string();
    setenv("AMIGA_HDF_OUT", path.c_str(), 1);
    auto core = AmigaCore(game(), "Game.lha", whdContext(BuiltInSystem::amiga));
    EXPECT_EQ(readFile(path.c_str()), core.hardDisk()->bytes);
    setenv("AMIGA_HDF_OUT", (dir / "missing" / "built.hdf").string().c_str(), 1);
    EXPECT_NO_THROW(AmigaCore(game(), "Game.lha", whdContext(BuiltInSystem::amiga)));
    unsetenv("AMIGA_HDF_OUT");
    std::filesystem::remove_all(dir);
}

// The Gayle test ROM, started as the Kickstart of a WHDLoad core, writes six sectors;
// they come back as battery data into a new core of the same archive, not another one.
TEST(AmigaWHDLoadCore, HardDiskWritesTravelAsBatteryData) {
    for (BuiltInSystem system : {BuiltInSystem::amiga, BuiltInSystem::amiga1200}) {
        auto first = AmigaCore(game(), "Game.lha", whdContext(system));
        EXPECT_FALSE(first.batteryRAM());
        for (int f = 0; f < 20 && peek32(first.machine(), 0x400) != 0x444F4E45; ++f) first.runFrame();
        ASSERT_EQ(peek32(first.machine(), 0x400), 0x444F4E45u);
        auto saved = first.batteryRAM();
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->size(), 12u + 6 * 524);
        auto written = std::vector<uint8_t>(first.hardDisk()->bytes.begin() + 5176 * 512,
                                            first.hardDisk()->bytes.begin() + 5182 * 512);

        auto again = AmigaCore(game(), "Game.lha", whdContext(system));
        again.setBatteryRAM(saved);
        EXPECT_EQ(std::vector<uint8_t>(again.hardDisk()->bytes.begin() + 5176 * 512,
                                       again.hardDisk()->bytes.begin() + 5182 * 512),
                  written);
        EXPECT_EQ(again.batteryRAM(), saved);

        auto other = AmigaCore(game("extra"), "Game.lha", whdContext(system));
        auto before = other.hardDisk()->bytes;
        other.setBatteryRAM(saved);
        EXPECT_EQ(other.hardDisk()->bytes, before);
        EXPECT_FALSE(other.batteryRAM());
    }
}

TEST(AmigaWHDLoadCore, FastStartUntilTheGameTakesOver) {
    auto core = AmigaCore(game(), "Game.lha", whdContext(BuiltInSystem::amiga, VANTILE_AMIGA_TAKEOVERROM));
    core.runFrame();
    EXPECT_EQ(core.frameNumber(), 8);
    // only the last frame's sound is left to hand out
    EXPECT_LE(core.machine().audioSamples.size(), 2u * 1000);
    int calls = 1;
    while (!core.machine().takeoverSeen && calls < 100) {
        core.runFrame();
        ++calls;
    }
    ASSERT_TRUE(core.machine().takeoverSeen);
    EXPECT_GE(core.frameNumber(), 121);
    EXPECT_LE(core.frameNumber(), 129);
    int64_t at = core.frameNumber();
    core.runFrame();
    EXPECT_EQ(core.frameNumber(), at + 1);

    ::setenv("AMIGA_NO_FASTSTART", "1", 1);
    auto slow = AmigaCore(game(), "Game.lha", whdContext(BuiltInSystem::amiga, VANTILE_AMIGA_TAKEOVERROM));
    slow.runFrame();
    ::unsetenv("AMIGA_NO_FASTSTART");
    EXPECT_EQ(slow.frameNumber(), 1);
}

}  // namespace
}  // namespace vantile::amiga
