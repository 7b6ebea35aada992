/*
 * Builds small game folders on disk, scans them and compares the relative paths, ids and titles
 * that come back. The cases cover which files count as games, which are hidden because a playlist
 * or cue sheet names them, and how links and folders that can't be listed are treated. RomFolder,
 * which decides where the games folder is, gets a test of its own with settings kept in a file.
 */
#include "app/library/FolderLocation.hpp"
#include "app/library/RomFolder.hpp"
#include "app/library/RomScanner.hpp"
#include "platform/UserDefaults.hpp"

#include "TestFolder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace vantile;
using namespace vantile::library;
using vantile::library::libtest::TestFolder;
namespace fs = std::filesystem;

namespace {
// A system that is absent and one with no games both come back as an empty list, so tests that
// care about the difference look at r.games directly.
std::vector<std::string> paths(const RomScanner::Result& r, const std::string& system) {
    std::vector<std::string> out;
    auto it = r.games.find(system);
    if (it != r.games.end())
        for (const auto& g : it->second) out.push_back(g.path);
    return out;
}

// The pointer refers into the result, which must outlive it.
const Game* find(const RomScanner::Result& r, const std::string& path) {
    for (const auto& [id, list] : r.games)
        for (const auto& g : list)
            if (g.path == path) return &g;
    return nullptr;
}
}  // namespace

TEST(RomScanner, FindsGamesByFolderAndExtension) {
    TestFolder t("scan");
    t.write("loose.nes", "x");  // top-level files are never games
    t.write("NES/Tetris (USA).NES", "x");
    t.write("NES/Zip (USA).nes.zip", "x");
    t.write("NES/Seven (USA).nes.7z", "x");
    t.write("NES/Double.zip.zip", "x");
    t.write("NES/.hidden.nes", "x");
    t.write("NES/notes.txt", "x");
    // Three folders below the system's folder are still searched; the fourth, which holds Deep4,
    // is not.
    t.write("NES/a/b/c/Deep3.nes", "x");
    t.write("NES/a/b/c/d/Deep4.nes", "x");
    t.write("NES/Media/Box.nes", "x");
    t.write("NES/downloaded_media/Box.nes", "x");
    t.write("unknown/Game.nes", "x");
    t.write("apple2/Game.7z", "x");
    t.write("pico8/celeste.p8.png", "x");
    t.write("cps1/sf2.zip", "x");
    t.write("genesis/Sonic.md", "x");
    t.write("megadrive/Sonic.md", "x");
    t.write("megadrive/Alex.bin", "x");
    t.folder("gba");
    // A folder whose name ends in .laserdisc is itself the game, whatever it contains: ace holds
    // just a text file and is still listed. The plain folder "notes" is not.
    t.write("laserdisc/lair.laserdisc/lair.ogv", "x");
    t.write("laserdisc/ace.laserdisc/ace.txt", "x");
    t.write("laserdisc/notes/readme.txt", "x");
    // A pipe has a matching name but is no regular file, so it must not show up. Links to files do
    // count, under the link's own name, unless their target is gone.
    ASSERT_EQ(::mkfifo((t.path / "NES/pipe.nes").c_str(), 0644), 0);
    fs::create_symlink(t.path / "NES/Tetris (USA).NES", t.path / "NES/Linked.nes");
    fs::create_symlink(t.path / "nowhere.nes", t.path / "NES/Dangling.nes");

    std::vector<std::string> progress;
    auto r = RomScanner::scan(t.path, [&](const std::string& name) { progress.push_back(name); });

    // The order follows the title and not the path: Deep3 comes first although its path starts
    // with "NES/a".
    EXPECT_EQ(paths(r, "nes"), (std::vector<std::string>{"NES/a/b/c/Deep3.nes", "NES/Double.zip.zip",
                                                         "NES/Linked.nes", "NES/Seven (USA).nes.7z",
                                                         "NES/Tetris (USA).NES", "NES/Zip (USA).nes.zip"}));
    struct Case {
        const char* path;
        const char* id;
        const char* title;
    };
    // The id is the system's id, a slash and the relative path with its case kept, hence
    // "nes/NES/...". The title loses the game's extension along with the archive's around it, but
    // Double.zip.zip loses just one ".zip".
    for (auto c : std::vector<Case>{{"NES/Tetris (USA).NES", "nes/NES/Tetris (USA).NES", "Tetris (USA)"},
                                    {"NES/Zip (USA).nes.zip", "nes/NES/Zip (USA).nes.zip", "Zip (USA)"},
                                    {"NES/Seven (USA).nes.7z", "nes/NES/Seven (USA).nes.7z", "Seven (USA)"},
                                    {"NES/Double.zip.zip", "nes/NES/Double.zip.zip", "Double.zip"},
                                    {"pico8/celeste.p8.png", "pico8/pico8/celeste.p8.png", "celeste"},
                                    {"cps1/sf2.zip", "cps1/cps1/sf2.zip", "sf2"},
                                    {"laserdisc/lair.laserdisc", "laserdisc/laserdisc/lair.laserdisc", "lair"}}) {
        const Game* g = find(r, c.path);
        ASSERT_TRUE(g) << c.path;
        EXPECT_EQ(g->id, c.id);
        EXPECT_EQ(g->title, c.title);
        // A scan sets path, id and title alone; identification, size and play data must still be
        // unset.
        EXPECT_FALSE(g->identified || g->canonical || g->crc || g->size || g->lastPlayed || g->favorite);
    }
    EXPECT_EQ(paths(r, "apple2"), std::vector<std::string>{});
    // A folder that exists gets an entry even when no game in it qualifies, while a system without
    // a folder gets none.
    EXPECT_TRUE(r.games.count("apple2") && r.games.count("gba"));
    EXPECT_FALSE(r.games.count("snes"));
    // Two folder names feed one system here. Both Sonic games have the same title, and the one
    // under "genesis" comes first.
    EXPECT_EQ(paths(r, "megadrive"),
              (std::vector<std::string>{"megadrive/Alex.bin", "genesis/Sonic.md", "megadrive/Sonic.md"}));
    EXPECT_EQ(paths(r, "laserdisc"),
              (std::vector<std::string>{"laserdisc/ace.laserdisc", "laserdisc/lair.laserdisc"}));
    EXPECT_TRUE(std::find(progress.begin(), progress.end(), "Nintendo Entertainment System") != progress.end());
    EXPECT_TRUE(r.unreadable.empty());
}

TEST(RomScanner, PlaylistsAndCueSheetsHideTheirFiles) {
    TestFolder t("sheets");
    // The playlist hides both cue sheets, and those sheets, though hidden, still hide their own
    // tracks. Names are compared without case or folder: "sub/Game (Disc 2).bin" hides the file
    // that really lies in Deeper.
    t.write("saturn/Game.m3u", "# comment\n   \nGame (Disc 1).cue\r\nDisc2/Game (Disc 2).cue\n");
    t.write("saturn/Game (Disc 1).cue", "file \"Game (Disc 1) (Track 1).bin\" BINARY\nFILE Bare.bin BINARY\n");
    t.write("saturn/Disc2/GAME (DISC 2).CUE", "  FILE \"sub/Game (Disc 2).bin\" BINARY\n");
    t.write("saturn/Game (Disc 1) (Track 1).bin", "x");
    t.write("saturn/Deeper/Game (Disc 2).bin", "x");
    t.write("saturn/Bare.cue", "x");
    t.write("saturn/Other.cue", std::string("FILE \"Hidden.iso\"\xFF\n"));  // not UTF-8: no references
    t.write("saturn/Hidden.iso", "x");
    // A playlist named by another playlist stays visible, so Game.m3u and Outer.m3u are both
    // listed.
    t.write("saturn/Outer.m3u", "Game.m3u\n");
    auto r = RomScanner::scan(t.path);
    EXPECT_EQ(paths(r, "saturn"), (std::vector<std::string>{"saturn/Bare.cue", "saturn/Game.m3u",
                                                            "saturn/Hidden.iso", "saturn/Other.cue",
                                                            "saturn/Outer.m3u"}));
    std::unordered_set<std::string> refs;
    // Three near misses and a hit: the first line never closes its quote, the second has no blank
    // after FILE, and the third gives "b.bin", in lower case and without its folder.
    RomScanner::addReferences("FILE \"only one quote\nFILE\"x.bin\"\nFILE \"A/B.BIN\" x\n", true, refs);
    EXPECT_EQ(refs, (std::unordered_set<std::string>{"b.bin"}));
    EXPECT_EQ(RomScanner::matchingExtension("celeste.p8.png", {"p8", "p8.png", "zip"}), "p8.png");
    EXPECT_EQ(RomScanner::matchingExtension("game.tar.gz", {"gz", "tar"}), "gz");
    // A name without a dot has no extension, even if the whole name equals one, and an empty
    // extension matches nothing.
    EXPECT_FALSE(RomScanner::matchingExtension("nes", {"nes", ""}));
}

// The Saturn's core plays a bare track file (finding a sheet beside it), so the shelf
// lists one; a track a sheet names is still hidden behind its sheet.
TEST(RomScanner, SaturnListsABareBinButNotASheetsTrack) {
    TestFolder t("saturnbin");
    t.write("saturn/Game.cue", "FILE \"Game (Track 1).bin\" BINARY\n");
    t.write("saturn/Game (Track 1).bin", "x");
    t.write("saturn/Loose.bin", "x");
    auto r = RomScanner::scan(t.path);
    EXPECT_EQ(paths(r, "saturn"), (std::vector<std::string>{"saturn/Game.cue", "saturn/Loose.bin"}));
}

TEST(RomScanner, ReportsFoldersItCannotList) {
    TestFolder t("unreadable");
    t.write("nes/Sub/Game.nes", "x");
    t.write("nes/Top.nes", "x");
    // The hook is static and its lambda refers to t, so it has to be cleared before this test
    // ends, or a later scan would call it with a dead reference.
    RomScanner::refuseListingForTesting = [&](const fs::path& p) { return p == t.path / "nes/Sub"; };
    auto r = RomScanner::scan(t.path);
    RomScanner::refuseListingForTesting = nullptr;
    EXPECT_EQ(paths(r, "nes"), std::vector<std::string>{"nes/Top.nes"});
    // The refused folder is reported relative to the games folder, and the games beside it are
    // still listed.
    EXPECT_EQ(r.unreadable, std::vector<std::string>{"nes/Sub"});
    EXPECT_TRUE(RomScanner::scan(t.path / "missing").games.empty());
}

TEST(RomFolder, LaunchArgumentChosenFolderAndDefault) {
    TestFolder t("romfolder");
    platform::UserDefaults defaults(t.path / "settings.json");
    // Stands in for the lookup of the user's documents folder: it creates the folder asked for, so
    // the default ends up at docs/ROMs.
    auto documents = [&](const std::string& name) {
        fs::create_directories(t.path / "docs" / name);
        return t.path / "docs" / name;
    };
    // The first --roms wins over the second. It also outranks the settings, so useDefault below
    // leaves the folder unchanged.
    RomFolder launched({"vantile", "--roms", "/games/roms", "--roms", "/other"}, defaults, documents);
    EXPECT_EQ(launched.url(), "/games/roms");
    EXPECT_FALSE(launched.isDefault());
    launched.useDefault();
    EXPECT_EQ(launched.url(), "/games/roms");

    // A --roms with no value after it is ignored, and the default applies.
    RomFolder last({"vantile", "--roms"}, defaults, documents);
    EXPECT_TRUE(last.isDefault());
    EXPECT_EQ(last.url(), t.path / "docs/ROMs");

    fs::path chosen = t.folder("Chosen");
    last.choose(chosen);
    EXPECT_FALSE(last.isDefault());
    EXPECT_EQ(last.url(), chosen);
    // The choice is stored as a plain path. The objects created below share this defaults object,
    // which is how they see it as a new run would.
    EXPECT_EQ(defaults.string(RomFolder::bookmarkKeyName), chosen.string());

    // Next run: the stored folder resolves while it exists...
    RomFolder next({}, defaults, documents);
    EXPECT_EQ(next.url(), chosen);
    // ...and, once gone, is still answered (so a rescan finds it missing) and stays stored.
    fs::remove_all(chosen);
    RomFolder gone({}, defaults, documents);
    EXPECT_EQ(gone.url(), chosen);
    EXPECT_FALSE(gone.isDefault());
    gone.useDefault();
    EXPECT_TRUE(gone.isDefault());
    EXPECT_EQ(gone.url(), t.path / "docs/ROMs");
}

// Playlists end lines at every kind of line break; cue sheets name files only in quotes.
TEST(RomScanner, SheetLinesAndLongestExtensions) {
    std::unordered_set<std::string> refs;
    // The breaks between the names are U+2028, CR, vertical tab, U+0085 and LF. The literal is
    // split because a hex escape takes in every hex digit after it: "\xA8B" would swallow the B of
    // "B.cue". The indented comment and the line of blanks add nothing.
    RomScanner::addReferences("A.cue\xE2\x80\xA8" "B.cue\rC.cue\x0b" "D.cue\xC2\x85" "E.cue\n  # x\n \t \n", false, refs);
    EXPECT_EQ(refs, (std::unordered_set<std::string>{"a.cue", "b.cue", "c.cue", "d.cue", "e.cue"}));
    refs.clear();
    // Blanks before the keyword and its case don't matter, but the name needs both quotes, so
    // T2.bin and the unclosed x are left out.
    RomScanner::addReferences("  file \"Dir/T 1.BIN\" BINARY\nFILE T2.bin BINARY\nFILE \"x\n", true, refs);
    EXPECT_EQ(refs, (std::unordered_set<std::string>{"t 1.bin"}));
    EXPECT_EQ(RomScanner::matchingExtension("game.tar.gz", {"gz", "tar"}), "gz");
    EXPECT_EQ(RomScanner::matchingExtension("celeste.p8.png", {"p8", "p8.png", "zip"}), "p8.png");
    EXPECT_FALSE(RomScanner::matchingExtension("nes", {"nes"}));
    EXPECT_FALSE(RomScanner::matchingExtension("game.", {""}));
}

// A link back to a folder above (a loop), or to the folder itself, is followed once: each
// game of the folder is listed once, not once for every turn round the loop.
TEST(RomScanner, FolderLinksThatLoopAreFollowedOnce) {
    TestFolder t("loop");
    t.write("NES/Game.nes", "x");
    t.write("NES/sub/Other.nes", "x");
    // One link leads up to the system folder from below, the other is a relative link to the
    // folder it lies in. Following either again would list Game.nes a second time under a longer
    // path.
    fs::create_symlink(t.path / "NES", t.path / "NES/sub/loop");
    fs::create_symlink(".", t.path / "NES/self");
    auto r = RomScanner::scan(t.path, nullptr);
    EXPECT_EQ(paths(r, "nes"), (std::vector<std::string>{"NES/Game.nes", "NES/sub/Other.nes"}));
    EXPECT_TRUE(r.unreadable.empty());
}

// A linked folder is followed only inside the games folder, and never into another
// system's folder: each game is listed once, under its own system, and a link to the
// machine's root lists nothing of other programs.
TEST(RomScanner, FolderLinksStayInsideTheGamesFolderAndTheirSystem) {
    TestFolder t("links");
    t.write("gb/Own.gb", "x");
    t.write("nes/Game.nes", "x");
    t.write("nes/Game.zip", "x");
    // Not a NES extension, so nes doesn't list it; it would turn up under gb if the link "deep"
    // were followed.
    t.write("nes/sub/Other.gb", "x");
    t.write("shared/Extra.gb", "x");
    fs::create_symlink("../nes", t.path / "gb/toNes");
    fs::create_symlink("/", t.path / "gb/root");
    // The one link that is followed: its target lies inside the games folder and belongs to no
    // system. Its game is listed by the path through the link, gb/shared/Extra.gb.
    fs::create_symlink("../shared", t.path / "gb/shared");
    fs::create_symlink(t.path / "nes/sub", t.path / "gb/deep");
    auto r = RomScanner::scan(t.path, nullptr);
    EXPECT_EQ(paths(r, "gb"), (std::vector<std::string>{"gb/shared/Extra.gb", "gb/Own.gb"}));  // by title
    EXPECT_EQ(paths(r, "nes"), (std::vector<std::string>{"nes/Game.nes", "nes/Game.zip"}));
    // Links that are passed over are not errors, so they must not appear among the unreadable
    // folders.
    EXPECT_TRUE(r.unreadable.empty());
}
