/*
 * Checks where the library looks for its files and which of them it offers as games. The tests
 * point it at a scratch folder, at the tree laid out by the build, or through the environment at a
 * path that is only compared. The folder override and the environment variable are shared by the
 * whole process, so each test puts back what it changed.
 */
#include "systems/vectrex/tests/VectrexTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace vantile;
using namespace vantile::vectrex;
namespace fs = std::filesystem;

TEST(VectrexLibrary, BundledGamesAreTheVecFilesOfGamesInNameOrder) {
    const fs::path folder = test::scratchFolder("vectrex-library");
    test::LibraryFolder files(folder);
    EXPECT_TRUE(VectrexLibrary::bundledGames().empty());  // no Games folder
    // A folder with a game's extension, which must be passed over; making it also creates Games.
    fs::create_directories(folder / "Games" / "folder.vec");
    for (const char* name : {"b.vec", "f.vec", "a.vec", "B.vec", "\xC3\xA9t\xC3\xA9.vec", "notes.txt", "c.VEC", "d.vec.bak"})
        std::ofstream(folder / "Games" / name) << "x";
    std::vector<std::string> names;
    for (const auto& p : VectrexLibrary::bundledGames()) names.push_back(p.filename().string());
    // Capitals before lower case; an accented letter sorts by its decomposed form (é as
    // e and its accent, before f); folders and other extensions are not games.
    EXPECT_EQ(names, (std::vector<std::string>{"B.vec", "a.vec", "b.vec", "\xC3\xA9t\xC3\xA9.vec", "f.vec"}));
}

TEST(VectrexLibrary, TheBuildTreeLaysOutTheDemoAndItsSheet) {
    test::LibraryFolder share;
    const auto games = VectrexLibrary::bundledGames();
    ASSERT_EQ(games.size(), 1u);
    EXPECT_EQ(games[0].filename(), "vantile-demo.vec");
    std::ifstream in(games[0], std::ios::binary);
    // The file must equal the built-in program byte for byte, so the two cannot drift apart.
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(bytes, programs::demo());
    EXPECT_TRUE(VectrexLibrary::overlay("vantile-demo"));
    EXPECT_FALSE(VectrexLibrary::overlay("minestrm"));  // no sheet of a commercial game ships
}

TEST(VectrexLibrary, FolderFollowsTheShareSwitchWithoutAnOverride) {
    test::LibraryFolder keep;  // restores the override afterwards
    VectrexLibrary::folderOverride.reset();
    const char* before = std::getenv("VANTILE_SHARE");
    // The value is copied because the pointer from getenv may not outlive the setenv below.
    const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
    setenv("VANTILE_SHARE", "/opt/elsewhere/share", 1);
    EXPECT_EQ(VectrexLibrary::folder(), fs::path("/opt/elsewhere/share/Vectrex"));
    unsetenv("VANTILE_SHARE");
    // Without the variable the path fixed at build time is used.
    EXPECT_EQ(VectrexLibrary::folder(), fs::path(VANTILE_VECTREX_SHARE));
    if (saved) setenv("VANTILE_SHARE", saved->c_str(), 1);
}
