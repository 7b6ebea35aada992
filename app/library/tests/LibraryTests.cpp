/*
 * Checks the firmware lookup and the loading of games from 7z archives against real files on disk.
 * TempFolder makes a folder for one test and deletes it at the end of the scope, make7z packs
 * files written there, and the classes under test then read them back by path. The archive test
 * needs an external tool and is skipped without it.
 */
#include "app/library/BIOSLibrary.hpp"
#include "app/library/SevenZipGames.hpp"

#include "emukit/EmulatorError.hpp"
#include "platform/Files.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace vantile;
namespace fs = std::filesystem;

namespace {
struct TempFolder {
    fs::path path;
    explicit TempFolder(const char* name) {
        // The process id keeps test runs going on at the same time apart; clearing the folder
        // first drops anything an earlier process with the same id left behind.
        path = fs::temp_directory_path() / (std::string("vantile-library-") + name + "-" + std::to_string(getpid()));
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempFolder() { fs::remove_all(path); }
    void write(const fs::path& name, std::vector<uint8_t> bytes) const {
        // A failed ASSERT returns from write alone, so the calling test is marked failed but still
        // runs on without the file.
        ASSERT_TRUE(platform::writeFileAtomically(path / name, bytes));
    }
};

// Packs the folder's given files into a 7z archive with Debian's 7z tool.
bool make7z(const TempFolder& t, const std::string& archive, const std::vector<std::string>& members) {
    if (std::system("command -v 7z >/dev/null 2>&1") != 0) return false;
    // Changing into the folder first lets the members be given by bare name, which is the name the
    // test later expects back.
    std::string command = "cd '" + t.path.string() + "' && 7z a -bd -y '" + archive + "'";
    for (const auto& m : members) command += " '" + m + "'";
    command += " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}
}  // namespace

TEST(BIOSLibrary, FindsTheFirstCandidateIgnoringCaseInTheFolderTree) {
    TempFolder t("bios");
    t.write("SCPH1001.BIN", {1});
    fs::create_directories(t.path / "sub");
    t.write("sub/disksys.rom", {2, 2});
    BIOSLibrary library(t.path);
    EXPECT_EQ(library.load({"missing.rom", "disksys.rom"}), (std::vector<uint8_t>{2, 2}));
    EXPECT_EQ(library.load({"scph1001.bin"}), std::vector<uint8_t>{1});
    EXPECT_FALSE(library.load({"nothing.bin"}));
    EXPECT_FALSE(BIOSLibrary(t.path / "absent").load({"disksys.rom"}));
}

TEST(SevenZipGames, PicksTheVerifiedDumpAndServesTheLoaderHook) {
    TempFolder t("7z");
    t.write("readme.txt", {'r'});
    t.write("Game [b1].nes", {9});
    t.write("Game.nes", {1});
    t.write("Game [!].nes", {7, 7});
    if (!make7z(t, "set.7z", {"readme.txt", "Game [b1].nes", "Game.nes", "Game [!].nes"}))
        GTEST_SKIP() << "the 7z tool (p7zip-full) is not installed";
    auto loaded = SevenZipGames::load((t.path / "set.7z").string());
    EXPECT_EQ(loaded.name, "Game [!].nes");
    EXPECT_EQ(loaded.data, (std::vector<uint8_t>{7, 7}));

    SevenZipGames::install();
    auto viaLoader = ROMLoader::load((t.path / "set.7z").string());
    EXPECT_EQ(viaLoader.name, "Game [!].nes");

    ASSERT_TRUE(make7z(t, "notes.7z", {"readme.txt"}));
    try {
        SevenZipGames::load((t.path / "notes.7z").string());
        FAIL();
    } catch (const EmulatorError& e) {
        EXPECT_EQ(e.description(), "The 7z archive contains no game.");
    }
    // The six signature bytes are right but the file ends after ten bytes, far short of the
    // 32-byte start header, so opening has to fail on the content.
    t.write("broken.7z", {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C, 0, 4, 1, 2});
    try {
        SevenZipGames::load((t.path / "broken.7z").string());
        FAIL();
    } catch (const EmulatorError& e) {
        EXPECT_EQ(e.description(), "Couldn't open the 7z archive.");
    }
}
