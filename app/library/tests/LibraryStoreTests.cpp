/*
 * Takes LibraryStore through scanning, identifying, user changes, saving and reopening, on real
 * files below a temporary folder. The fixture's open replaces the store, rescanAndIdentify runs a
 * whole pass, and advance moves time on so that the delayed write of library.json can happen.
 * Tests therefore advance before they look at that file, and copy lists they want to compare after
 * a reopening. Playlists are kept in a file of their own, which is written at once.
 */
#include "app/library/Fingerprints.hpp"
#include "app/library/RomScanner.hpp"
#include "emukit/Checksums.hpp"

#include "StoreFixture.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstdio>

using namespace vantile;
using namespace vantile::library;
using namespace vantile::library::libtest;
namespace fs = std::filesystem;

namespace {
// Since 31 * i repeats every 256 bytes, the page number i >> 8 is added to make pages differ. With
// seed 1 the bytes begin 1, 32, 63, and byte 256 is 2 instead of 1. Different seeds give different
// contents, and so separate checksums.
std::vector<uint8_t> pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> out(size);
    for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(i * 31 + seed + (i >> 8));
    return out;
}

// A 16-byte header followed by prg units of 16384 bytes and chr units of 8192, so ines(1, 1, 1) is
// 24592 bytes long. Each count is stored in one byte and must not exceed 255.
std::vector<uint8_t> ines(int prg, int chr, uint8_t seed) {
    std::vector<uint8_t> out{'N', 'E', 'S', 0x1A, static_cast<uint8_t>(prg), static_cast<uint8_t>(chr), 0, 0,
                             0,   0,   0,   0,    0,                         0,                         0, 0};
    auto body = pattern(size_t(prg) * 16384 + size_t(chr) * 8192, seed);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::string hex(uint32_t crc) {
    // Eight digits and the closing zero. Small values are padded, so 0xBAD becomes "00000BAD".
    char text[9];
    std::snprintf(text, sizeof text, "%08X", crc);
    return text;
}

// Leaves out a header of `from` bytes; the vector must be at least that long.
uint32_t crcFrom(const std::vector<uint8_t>& bytes, size_t from) {
    return Checksums::crc32(std::span<const uint8_t>(bytes).subspan(from));
}

// Returns a copy, which stays as it is when the store changes, and an empty list for a system
// without games.
std::vector<Game> listOf(const LibraryStore& store, const std::string& system) {
    auto it = store.games().find(system);
    return it == store.games().end() ? std::vector<Game>{} : it->second;
}
}  // namespace

TEST(LibraryStore, EndToEndScanIdentifyKeepUserDataAcrossRescans) {
    if (!libtest::haveTool("zip") || !libtest::haveTool("7z")) GTEST_SKIP() << "needs Debian's zip and 7z";
    StoreFixture f("e2e");
    TestFolder& t = f.t;

    auto tetris = ines(1, 1, 1);
    t.write("ROMs/NES/Tetris (USA).nes", tetris);
    auto zelda = ines(2, 0, 2);
    t.write("stage/Zelda (USA).nes", zelda);
    t.write("stage/readme.txt", "read me");
    ASSERT_TRUE(libtest::shell(t.path / "stage", "7z a '../ROMs/NES/Zelda.7z' 'Zelda (USA).nes' readme.txt"));
    // 4608 bytes, of which the first 512 stand for a copier header that the checksum has to leave
    // out.
    auto mario = pattern(512 + 4096, 3);
    t.write("ROMs/snes/Mario.smc", mario);
    // The "genesis" folder belongs to the system "megadrive": the id begins with the system, while
    // the path keeps the folder's own name.
    auto sonic = pattern(8192, 4);
    t.write("ROMs/genesis/Sonic.md", sonic);
    t.write("ROMs/megadrive/Streets of Rage 2 (USA).bin", pattern(4096, 5));
    auto gb = pattern(32768, 6);
    t.write("stage/Tetris.gb", gb);
    t.folder("ROMs/gb");
    ASSERT_TRUE(libtest::shell(t.path / "stage", "zip -q '../ROMs/gb/Tetris.gb.zip' Tetris.gb readme.txt"));
    // The playlist names both cue sheets and each sheet names a track file. These five files must
    // come out as one game.
    t.write("ROMs/saturn/Game.m3u", "Game (Disc 1).cue\nGame (Disc 2).cue\n");
    t.write("ROMs/saturn/Game (Disc 1).cue", "FILE \"Game (Disc 1).bin\" BINARY\n");
    t.write("ROMs/saturn/Game (Disc 2).cue", "FILE \"Game (Disc 2).bin\" BINARY\n");
    t.write("ROMs/saturn/Game (Disc 1).bin", "x");
    t.write("ROMs/saturn/Game (Disc 2).bin", "x");
    // This is no real archive, so opening it would fail. Games of this system are named by the
    // file name, through the sets table.
    t.write("ROMs/cps1/SF2.zip", "not opened");
    t.write("ROMs/pico8/celeste.p8.png", "png");
    t.write("ROMs/laserdisc/lair.laserdisc/lair.ogv", "video");
    // This file and the three after it must not become games: one in a Media folder, one hidden,
    // one nested too deep and a bare track file for a disc system. The total checked below would
    // show any of them.
    t.write("ROMs/NES/Media/Box.nes", "x");
    t.write("ROMs/NES/.Hidden.nes", "x");
    t.write("ROMs/NES/a/b/c/d/Deep.nes", "x");
    t.write("ROMs/psx/Game.bin", "x");

    // Tetris is a plain file and is listed by its checksum past the 16-byte header. Zelda sits in
    // an archive and is listed by the checksum of the whole member, header included.
    t.write("names/nes.tsv", hex(crcFrom(tetris, 16)) + "\tTetris (USA)\n" + hex(Checksums::crc32(zelda)) +
                                 "\tLegend of Zelda, The (USA)\n00000bad\tNew Game (Europe)\n");
    t.write("names/snes.tsv", hex(crcFrom(mario, 512)) + "\tSuper Mario World (USA)\n");
    // The checksum of Streets of Rage 2 is not in the table, so its name has to come from the
    // title. Two rows share that title, and the region in the file name picks the USA one.
    t.write("names/megadrive.tsv", hex(Checksums::crc32(sonic)) + "\tSonic The Hedgehog (USA, Europe)\n" +
                                       "12345678\tStreets of Rage 2 (USA)\n12345679\tStreets of Rage 2 (Japan)\n");
    t.write("names/gb.tsv", hex(Checksums::crc32(gb)) + "\tTetris (World) (Rev 1)\n");
    t.write("names/cps1.sets.tsv", "sf2\tStreet Fighter II - The World Warrior (World 910522)\n");
    t.write("names/laserdisc.tsv", "00000001\tLair (USA)\n");
    // The title fits the saturn game, yet its row below expects no canonical name: disc systems
    // are not looked up.
    t.write("names/saturn.tsv", "00000002\tGame (Japan)\n");

    LibraryStore& store = f.open();
    f.rescanAndIdentify();

    // An empty optional here means that the field must be absent from the game, not that it goes
    // unchecked.
    struct Row {
        const char* id;
        const char* title;
        std::optional<std::string> canonical;
        std::optional<uint32_t> crc;
        std::optional<std::string> entry;
        std::optional<int64_t> size;
    };
    std::vector<Row> rows{
        {"nes/NES/Tetris (USA).nes", "Tetris (USA)", "Tetris (USA)", crcFrom(tetris, 16), {}, int64_t(tetris.size())},
        {"nes/NES/Zelda.7z", "Zelda", "Legend of Zelda, The (USA)", Checksums::crc32(zelda), "Zelda (USA).nes",
         int64_t(fs::file_size(t.path / "ROMs/NES/Zelda.7z"))},
        {"snes/snes/Mario.smc", "Mario", "Super Mario World (USA)", crcFrom(mario, 512), {}, int64_t(mario.size())},
        {"megadrive/genesis/Sonic.md", "Sonic", "Sonic The Hedgehog (USA, Europe)", Checksums::crc32(sonic), {}, 8192},
        {"megadrive/megadrive/Streets of Rage 2 (USA).bin", "Streets of Rage 2 (USA)", "Streets of Rage 2 (USA)",
         Checksums::crc32(pattern(4096, 5)), {}, 4096},
        {"gb/gb/Tetris.gb.zip", "Tetris", "Tetris (World) (Rev 1)", Checksums::crc32(gb), "Tetris.gb",
         int64_t(fs::file_size(t.path / "ROMs/gb/Tetris.gb.zip"))},
        {"saturn/saturn/Game.m3u", "Game", {}, {}, {}, {}},
        {"cps1/cps1/SF2.zip", "SF2", "Street Fighter II - The World Warrior (World 910522)", {}, {}, {}},
        {"pico8/pico8/celeste.p8.png", "celeste", {}, {}, {}, {}},
        {"laserdisc/laserdisc/lair.laserdisc", "lair", "Lair (USA)", {}, {}, {}},
    };
    EXPECT_EQ(store.gameCount(), int(rows.size()));
    for (const auto& r : rows) {
        const Game* g = f.game(r.id);
        ASSERT_TRUE(g) << r.id;
        EXPECT_EQ(g->title, r.title) << r.id;
        EXPECT_EQ(g->canonical, r.canonical) << r.id;
        EXPECT_EQ(g->crc, r.crc) << r.id;
        EXPECT_EQ(g->entry, r.entry) << r.id;
        EXPECT_EQ(g->size, r.size) << r.id;
        EXPECT_EQ(g->identified, true) << r.id;
    }
    // Identified lists are in sort-key order; systems in catalogue order.
    auto nes = listOf(store, "nes");
    ASSERT_EQ(nes.size(), 2u);
    EXPECT_EQ(nes[0].id, "nes/NES/Zelda.7z");  // "legend of zelda" before "tetris"
    std::vector<std::string> systems;
    for (const auto& s : store.systems()) systems.push_back(s.id);
    EXPECT_EQ(systems, (std::vector<std::string>{"cps1", "laserdisc", "pico8", "nes", "gb", "snes", "megadrive",
                                                 "saturn"}));
    EXPECT_EQ(store.scanStatus(), "");
    EXPECT_EQ(store.folderProblem(), "");

    // The write comes 0.8 s after the pass, once.
    EXPECT_FALSE(fs::exists(store.libraryFile()));
    // The two steps, 0.79 s and then 0.02 s, enclose the delay: no file just before 0.8 s, and a
    // file just after.
    f.advance(0.79);
    EXPECT_FALSE(fs::exists(store.libraryFile()));
    f.advance(0.02);
    ASSERT_TRUE(fs::exists(store.libraryFile()));

    // User data, then files added, removed and renamed.
    store.toggleFavorite(*f.game("nes/NES/Tetris (USA).nes"));
    store.noteLaunched(*f.game("nes/NES/Tetris (USA).nes"));
    // Copied as a number, because the pointer from f.game is not kept across the rescan below.
    double played = *f.game("nes/NES/Tetris (USA).nes")->lastPlayed;
    store.noteLaunched(*f.game("megadrive/genesis/Sonic.md"));
    store.noteLaunched(*f.game("snes/snes/Mario.smc"));
    auto mine = store.createPlaylist("Mine", *f.game("nes/NES/Tetris (USA).nes"));
    ASSERT_TRUE(mine);
    EXPECT_TRUE(store.addToPlaylist(mine->id, *f.game("snes/snes/Mario.smc")));
    fs::remove(t.path / "ROMs/snes/Mario.smc");
    // The id contains the path, so a renamed file is a new game: its checksum still names it, but
    // its play count starts at zero.
    fs::rename(t.path / "ROMs/genesis/Sonic.md", t.path / "ROMs/genesis/Sonic 1.md");
    t.write("ROMs/NES/New.nes", ines(1, 0, 9));
    f.rescanAndIdentify();

    const Game* kept = f.game("nes/NES/Tetris (USA).nes");
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->favorite);
    EXPECT_EQ(kept->playCount, 1);
    EXPECT_EQ(kept->lastPlayed, played);
    EXPECT_EQ(kept->canonical, "Tetris (USA)");
    EXPECT_EQ(kept->crc, crcFrom(tetris, 16));
    EXPECT_FALSE(f.game("snes/snes/Mario.smc"));
    EXPECT_FALSE(f.game("megadrive/genesis/Sonic.md"));
    const Game* renamed = f.game("megadrive/genesis/Sonic 1.md");
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->playCount, 0);
    EXPECT_EQ(renamed->canonical, "Sonic The Hedgehog (USA, Europe)");
    ASSERT_TRUE(f.game("nes/NES/New.nes"));
    EXPECT_EQ(f.game("nes/NES/New.nes")->identified, true);
    ASSERT_EQ(store.lastPlayed().size(), 1u);  // the other two played games left
    EXPECT_EQ(store.lastPlayed()[0].id, "nes/NES/Tetris (USA).nes");
    EXPECT_EQ(store.favorites().size(), 1u);
    // Resolves the playlist's identifiers to games in the library, so one whose file has gone is
    // left out of the result.
    auto shown = store.games(*store.playlist(mine->id));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(store.playlist(mine->id)->games.size(), 2u);  // the identifier stays

    // The game returns under the same identifier: the playlist shows it again.
    t.write("ROMs/snes/Mario.smc", mario);
    f.rescanAndIdentify();
    EXPECT_EQ(store.games(*store.playlist(mine->id)).size(), 2u);
    // Lets the delayed write take place before the store is opened again.
    f.advance(1);

    // Everything survives a restart.
    auto before = store.games();
    f.open();
    EXPECT_EQ(f.store->games(), before);
    EXPECT_EQ(f.store->playlists().size(), 1u);
    EXPECT_EQ(f.store->playlists()[0].id, mine->id);
}

TEST(LibraryStore, DamagedFilesLoseOnlyTheirBadRecords) {
    StoreFixture f("damaged");
    // A complete record that the store accepts; the damaged ones below each differ from it in one
    // respect.
    auto good = [](const std::string& path, const std::string& system = "nes") {
        return nlohmann::json{{"id", system + "/" + path}, {"systemID", system}, {"path", path},
                              {"title", "T"},          {"favorite", true},    {"playCount", 2}};
    };
    nlohmann::json records = nlohmann::json::array();
    records.push_back(good("nes/A.nes"));
    auto noPlays = good("nes/B.nes");
    // A record without a play count is dropped as a whole, not filled in with zero.
    noPlays.erase("playCount");
    records.push_back(noPlays);
    // An absolute path, paths with "..", "." or an empty part, an empty path and a trailing slash.
    // A path has to be relative and made of plain names, or its record is dropped.
    for (const char* bad : {"/etc/passwd", "nes/../../x.nes", "nes/./x.nes", "nes//x.nes", "", "..", "nes/x/"})
        records.push_back(good(bad));
    // The folder is one of nes but the record claims psx, so the two do not agree and the record
    // goes.
    records.push_back(good("nes/C.nes", "psx"));
    records.push_back(good("nes/D.nes"));
    fs::path support = f.t.path / "support/Vantile";
    std::string text = records.dump();
    f.t.write("support/Vantile/library.json", text);
    f.t.write("support/Vantile/playlists.json", "[{\"id\":\"0f8fad5b-d9cb-469f-a165-70867728950e\",\"name\":\"B\","
                                               "\"games\":[\"nes/nes/A.nes\"]},{\"id\":\"nope\",\"name\":\"A\",\"games\":[]},"
                                               "{\"id\":\"1F8FAD5B-D9CB-469F-A165-70867728950E\",\"name\":\"a\",\"games\":[]}]");
    LibraryStore& store = f.open();
    // Of the eleven records the first and the last remain, so a bad record does not end the
    // reading.
    ASSERT_EQ(store.gameCount(), 2);
    EXPECT_TRUE(f.game("nes/nes/A.nes") && f.game("nes/nes/D.nes"));
    // The whole original text is kept next to the file, so the dropped records can still be
    // recovered by hand.
    EXPECT_EQ(f.t.read("support/Vantile/library.json.bad"), text);
    ASSERT_EQ(store.playlists().size(), 2u);
    // The playlist with a malformed id is gone. The other two are ordered by name without regard
    // to case, "a" before "B", and the lower-case id comes back in capitals.
    EXPECT_EQ(store.playlists()[0].name, "a");
    EXPECT_EQ(store.playlists()[1].id, "0F8FAD5B-D9CB-469F-A165-70867728950E");
    EXPECT_TRUE(fs::exists(support / "playlists.json.bad"));

    // A file that does not parse at all survives as .bad; the store starts empty.
    f.store.reset();
    // The earlier copy is removed so that the check below can succeed only on a new one. The store
    // is closed before this, so no write of its own can replace the text put there next.
    fs::remove(support / "library.json.bad");
    f.t.write("support/Vantile/library.json", "[{\"id\": tru");
    EXPECT_EQ(f.open().gameCount(), 0);
    EXPECT_EQ(f.t.read("support/Vantile/library.json.bad"), "[{\"id\": tru");
}

TEST(LibraryStore, VanishedOrUnlistableFoldersKeepTheLibrary) {
    StoreFixture f("vanished");
    f.t.write("ROMs/nes/A.nes", "a");
    f.t.write("ROMs/nes/Sub/B.nes", "b");
    f.t.write("ROMs/snes/C.sfc", "c");
    LibraryStore& store = f.open();
    f.rescanAndIdentify();
    f.advance(1);
    ASSERT_EQ(store.gameCount(), 3);
    store.toggleFavorite(*f.game("nes/nes/Sub/B.nes"));
    f.advance(1);
    std::string file = f.t.read("support/Vantile/library.json");

    // A subfolder and a system folder that cannot be listed keep what they held.
    RomScanner::refuseListingForTesting = [&](const fs::path& p) {
        // Refuses a folder inside a system and a whole system folder, the two levels at which a
        // listing can fail.
        return p == f.t.path / "ROMs/nes/Sub" || p == f.t.path / "ROMs/snes";
    };
    // Shows that the rest of the nes folder is still scanned: three games kept and this one added
    // make four.
    f.t.write("ROMs/nes/New.nes", "n");
    f.rescanAndIdentify();
    // The hook is static and its function refers to this test's fixture, so it has to be cleared
    // before the test ends.
    RomScanner::refuseListingForTesting = nullptr;
    EXPECT_EQ(store.gameCount(), 4);
    ASSERT_TRUE(f.game("nes/nes/Sub/B.nes"));
    EXPECT_TRUE(f.game("nes/nes/Sub/B.nes")->favorite);
    EXPECT_TRUE(f.game("snes/snes/C.sfc"));
    f.advance(1);

    // The whole ROM folder gone: nothing changes, on screen or on disk.
    file = f.t.read("support/Vantile/library.json");
    auto games = store.games();
    uint64_t writes = store.libraryWrites();
    fs::rename(f.t.path / "ROMs", f.t.path / "ROMs-away");
    // Waits just for the scan to end, as there is nothing to identify when the folder is missing.
    store.rescan();
    ASSERT_TRUE(f.until([&] { return !store.scanning(); }));
    f.advance(2);
    EXPECT_EQ(store.folderProblem(), "ROM folder not found");
    EXPECT_EQ(store.games(), games);
    // The counter would show a write that left the same bytes in the file, which comparing the
    // text could not. The 2 s before it are longer than the write delay.
    EXPECT_EQ(store.libraryWrites(), writes);
    EXPECT_EQ(f.t.read("support/Vantile/library.json"), file);
    fs::rename(f.t.path / "ROMs-away", f.t.path / "ROMs");
    f.rescanAndIdentify();
    EXPECT_EQ(store.folderProblem(), "");
}

// The program started once on another games folder (or on its own while a drive is not
// mounted), then on the first again: every favourite and play of the first folder's games
// is back, on screen and in the file.
TEST(LibraryStore, AStartOnAnotherGamesFolderAndBackKeepsFavouritesAndPlays) {
    StoreFixture f("otherfolder");
    for (const char* name : {"ROMs/nes/A.nes", "ROMs/nes/B.nes", "ROMs/gb/C.gb", "ROMs/snes/D.sfc", "ROMs/snes/E.sfc"})
        f.t.write(name, std::string(name));
    f.t.write("Other/nes/Other.nes", "other");
    // Acts as a new start of the program: the old store closes, the folder is chosen as on a
    // command line, and a new store reads the same support folder. The reference returned is good
    // until the next call.
    auto startOn = [&](const std::string& folder) -> LibraryStore& {
        f.store.reset();
        f.roms = std::make_unique<RomFolder>(std::vector<std::string>{"vantile", "--roms", (f.t.path / folder).string()},
                                             f.defaults, [&](const std::string& n) { return f.t.path / "docs" / n; });
        LibraryStore& store = f.open();
        f.rescanAndIdentify();
        f.advance(1);
        return store;
    };
    LibraryStore& first = startOn("ROMs");
    // A is a favourite, B and C are played, D is both and E is neither. That makes two favourites
    // and three recent games, and four games with something to remember.
    first.toggleFavorite(*f.game("nes/nes/A.nes"));
    first.noteLaunched(*f.game("nes/nes/B.nes"));
    first.noteLaunched(*f.game("nes/nes/B.nes"));
    first.noteLaunched(*f.game("gb/gb/C.gb"));
    first.toggleFavorite(*f.game("snes/snes/D.sfc"));
    first.noteLaunched(*f.game("snes/snes/D.sfc"));
    f.advance(1);
    // These three are copies, since the next start destroys the store they come from.
    auto kept = first.games();
    auto favourites = first.favorites();
    auto recent = first.lastPlayed();
    ASSERT_EQ(favourites.size(), 2u);
    ASSERT_EQ(recent.size(), 3u);

    LibraryStore& other = startOn("Other");
    EXPECT_EQ(other.gameCount(), 1);
    EXPECT_TRUE(other.favorites().empty());
    EXPECT_TRUE(other.lastPlayed().empty());
    // User data of games that are not in the present folder is held apart from the library, so it
    // is neither shown nor lost.
    EXPECT_EQ(other.missing().size(), 4u);  // E, never played, needs no record

    // Started on its own on an empty folder, as with a drive not mounted, then back.
    fs::create_directories(f.t.path / "Unmounted");
    // A second start without those games shows that the held records are saved and read again, not
    // merely kept for one run.
    EXPECT_EQ(startOn("Unmounted").gameCount(), 0);
    LibraryStore& back = startOn("ROMs");
    EXPECT_EQ(back.games(), kept);
    EXPECT_EQ(back.favorites(), favourites);
    EXPECT_EQ(back.lastPlayed(), recent);
    EXPECT_FALSE(back.missing().count("nes/nes/Other.nes"));  // nothing of its own kept
    // And what the file holds after the return gives the same library.
    f.open();
    // This time there is no scan after opening, so the lists come from the file alone. With the
    // games back, nothing is left among the missing.
    EXPECT_EQ(f.store->games(), kept);
    EXPECT_TRUE(f.store->missing().empty());
}

TEST(LibraryStore, IdentifiesInBatchesOfSixtyAndWritesOnceAfterThePass) {
    StoreFixture f("batches");
    // One more than a batch, so the pass ends with a batch of a single game.
    for (int i = 0; i < 61; ++i) f.t.write("ROMs/gb/Game " + std::to_string(i) + ".gb", pattern(64, uint8_t(i)));
    LibraryStore& store = f.open();
    std::vector<int> identifiedSeen;
    store.addObserver([&] {
        int n = 0;
        for (const auto& g : listOf(store, "gb")) n += g.identified == true;
        // Observers may be called for other changes as well, so a count is noted when it differs
        // from the one before. The result is the steps, not the number of calls.
        if (identifiedSeen.empty() || identifiedSeen.back() != n) identifiedSeen.push_back(n);
    });
    store.rescan();
    EXPECT_TRUE(store.scanning());
    EXPECT_EQ(store.scanStatus(), "");
    store.rescan();  // dropped while one runs
    f.rescanAndIdentify();
    EXPECT_EQ(identifiedSeen, (std::vector<int>{0, 60, 61}));
    // Sorted by value of the numbers once identified.
    auto list = listOf(store, "gb");
    // Ordered as text, "Game 10" would come right after "Game 1" and take this place.
    EXPECT_EQ(list[2].title, "Game 2");
    EXPECT_EQ(list[10].title, "Game 10");
    // The first batch alone must not cause a write; the delay runs from the end of the pass.
    EXPECT_EQ(store.libraryWrites(), 0u);
    f.advance(0.8);
    EXPECT_EQ(store.libraryWrites(), 1u);
    f.advance(5);
    EXPECT_EQ(store.libraryWrites(), 1u);
}

TEST(LibraryStore, QueriesFavouritesRecentPlaysAndTheWriteAtExit) {
    StoreFixture f("queries");
    for (const char* name : {"b.nes", "A.nes", "c.nes"}) f.t.write(std::string("ROMs/nes/") + name, "x");
    f.t.write("ROMs/gb/Z.gb", "x");
    LibraryStore& store = f.open();
    f.rescanAndIdentify();
    f.advance(1);
    auto all = store.allGames();
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].title, "A");
    EXPECT_EQ(all[3].title, "Z");

    store.toggleFavorite(*f.game("gb/gb/Z.gb"));
    store.toggleFavorite(*f.game("nes/nes/b.nes"));
    auto favs = store.favorites();
    ASSERT_EQ(favs.size(), 2u);
    EXPECT_EQ(favs[0].title, "b");  // library order, not the order of marking

    // Twice within the delay: one write, flag back as it was.
    uint64_t writes = store.libraryWrites();
    store.toggleFavorite(*f.game("nes/nes/A.nes"));
    f.advance(0.5);
    store.toggleFavorite(*f.game("nes/nes/A.nes"));
    f.advance(0.5);
    // One second has passed since the first of the two changes, yet nothing is written: the second
    // change, at 0.5 s, started the delay anew. The write is due at 1.3 s, which the next step
    // reaches.
    EXPECT_EQ(store.libraryWrites(), writes);
    f.advance(0.3);
    EXPECT_EQ(store.libraryWrites(), writes + 1);
    EXPECT_FALSE(f.game("nes/nes/A.nes")->favorite);

    // A copy of a real game under an id the library does not hold, so toggling it has nothing to
    // change.
    Game unknown = *f.game("nes/nes/A.nes");
    unknown.id = "nes/nes/none.nes";
    store.toggleFavorite(unknown);
    EXPECT_EQ(store.libraryWrites(), writes + 1);

    for (const char* id : {"nes/nes/A.nes", "nes/nes/b.nes", "nes/nes/c.nes", "gb/gb/Z.gb"}) store.noteLaunched(*f.game(id));
    EXPECT_EQ(f.game("gb/gb/Z.gb")->playCount, 1);
    EXPECT_EQ(store.lastPlayed().size(), 4u);
    // A stored 2 or 1 shortens the list. 16 leaves the four games there are, and 5 is not an
    // accepted count, so the usual eight applies and again all four show.
    for (auto [stored, expected] : std::vector<std::pair<int, size_t>>{{2, 2}, {5, 4}, {1, 1}, {16, 4}}) {
        f.defaults.set("Last Played Count", stored);
        EXPECT_EQ(store.lastPlayed().size(), expected) << stored;
    }
    f.defaults.set("Last Played Count", 1);
    EXPECT_EQ(store.lastPlayed()[0].id, "gb/gb/Z.gb");  // the latest

    // Quitting right after a change still writes it.
    f.store.reset();
    // No time is advanced between the launches and the closing, so these plays can only have been
    // written by the store as it closed.
    auto reopened = f.open().games();
    int plays = 0;
    for (const auto& [s, list] : reopened)
        for (const auto& g : list) plays += int(g.playCount);
    EXPECT_EQ(plays, 4);
    Game rec;
    rec.lastPlayed = 60;
    // The time is stored as the plain number of seconds, with no shift to another starting point.
    EXPECT_EQ(rec.toJSON()["lastPlayed"].get<double>(), 60.0);
}

TEST(LibraryStore, PlaylistOperations) {
    StoreFixture f("playlists");
    f.t.write("ROMs/nes/A.nes", "x");
    LibraryStore& store = f.open();
    f.rescanAndIdentify();
    Game a = *f.game("nes/nes/A.nes");

    // Numbering starts at 1 even when the bare name is free.
    EXPECT_EQ(store.freePlaylistName("Playlist"), "Playlist 1");
    auto retro = store.createPlaylist("  Retro \n", a);
    ASSERT_TRUE(retro);
    // Blanks and line breaks around a name are cut off before it is compared or kept.
    EXPECT_EQ(retro->name, "Retro");
    EXPECT_EQ(retro->id.size(), 36u);
    // In the 8-4-4-4-12 form of a UUID, index 14 is the first character of the third group, which
    // gives the version; 4 is a random one.
    EXPECT_EQ(retro->id[14], '4');
    EXPECT_FALSE(store.createPlaylist("   ", std::nullopt));
    EXPECT_FALSE(store.createPlaylist("retro", std::nullopt));
    EXPECT_TRUE(store.createPlaylist("Playlist 1", std::nullopt));
    EXPECT_TRUE(store.createPlaylist("playlist 2", std::nullopt));
    // "playlist 2" counts as taken although it is in lower case, so 3 is the first free number.
    EXPECT_EQ(store.freePlaylistName("Playlist"), "Playlist 3");
    EXPECT_TRUE(store.createPlaylist("Äpfel", std::nullopt));
    EXPECT_TRUE(store.createPlaylist("äpfel x", std::nullopt));
    EXPECT_FALSE(store.createPlaylist("ÄPFEL", std::nullopt));  // case folds
    EXPECT_TRUE(store.createPlaylist("Apfel", std::nullopt));   // accents count

    // A playlist may take its own name in another case: the test for a clash leaves out the
    // playlist being renamed.
    EXPECT_TRUE(store.renamePlaylist(retro->id, "RETRO"));
    EXPECT_FALSE(store.renamePlaylist(retro->id, "playlist 1"));
    EXPECT_FALSE(store.renamePlaylist(retro->id, " "));
    EXPECT_FALSE(store.renamePlaylist("00000000-0000-4000-8000-000000000000", "Other"));
    EXPECT_FALSE(store.addToPlaylist(retro->id, a));  // already there
    // Duplicating twice gives "RETRO copy" and then "RETRO copy 2", as the first name is taken by
    // then.
    store.duplicatePlaylist(retro->id);
    store.duplicatePlaylist(retro->id);
    auto copy = std::find_if(store.playlists().begin(), store.playlists().end(),
                             [](const Playlist& p) { return p.name == "RETRO copy"; });
    ASSERT_NE(copy, store.playlists().end());
    EXPECT_EQ(copy->games, std::vector<std::string>{a.id});
    // The id is copied because adding another playlist may move the list and invalidate the
    // iterator.
    std::string copyID = copy->id;
    store.duplicatePlaylist(copyID);
    std::vector<std::string> names;
    for (const auto& p : store.playlists()) names.push_back(p.name);
    // The order ignores case and puts accented letters beside their plain ones, so "Äpfel" stands
    // next to "Apfel" and not after "RETRO".
    EXPECT_EQ(names, (std::vector<std::string>{"Apfel", "Äpfel", "äpfel x", "Playlist 1", "playlist 2", "RETRO",
                                               "RETRO copy", "RETRO copy 2", "RETRO copy copy"}));

    store.removeFromPlaylist(retro->id, a);
    EXPECT_TRUE(store.playlist(retro->id)->games.empty());
    EXPECT_TRUE(store.addToPlaylist(retro->id, a));
    store.deletePlaylist(copyID);
    EXPECT_FALSE(store.playlist(copyID));

    // Read without advancing the time, so changes to playlists must reach the disk at once.
    auto onDisk = nlohmann::json::parse(f.t.read("support/Vantile/playlists.json"));
    ASSERT_EQ(onDisk.size(), store.playlists().size());
    EXPECT_EQ(onDisk[0]["name"], "Apfel");
    f.open();
    // Nine names were listed before one copy was deleted, so eight remain.
    EXPECT_EQ(f.store->playlists().size(), names.size() - 1);
}

// "Last Played Count" holds one of 1, 2, 4, …, 64; nothing stored, or anything else, gives 8.
TEST(LibraryStore, RecentListIsEightLongUnlessACountIsChosen) {
    StoreFixture f("recent-count");
    for (int i = 0; i < 10; ++i) f.t.write("ROMs/nes/g" + std::to_string(i) + ".nes", "x");
    LibraryStore& store = f.open();
    f.rescanAndIdentify();
    f.advance(1);
    for (const auto& g : store.allGames()) store.noteLaunched(g);
    EXPECT_EQ(store.lastPlayed().size(), 8u);
    // 64 is an accepted count but more than the ten games played, so the list simply holds them
    // all.
    f.defaults.set("Last Played Count", 64);
    EXPECT_EQ(store.lastPlayed().size(), 10u);
    // Text is not taken for a number, so this counts as no valid choice and gives eight again.
    f.defaults.set("Last Played Count", "16");
    EXPECT_EQ(store.lastPlayed().size(), 8u);
}
