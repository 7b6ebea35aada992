/*
 * Builds small trees of real files in a temporary folder, hands them to identifyGame and checks
 * which of size, checksum, archive member and name come back, and which must stay empty. A second
 * group checks how AppPaths::documentsFolder turns a name into a path below the folder given by
 * VANTILE_DOCUMENTS. The name table folder and that environment variable belong to the whole
 * process, so the tests that change them move them away or put them back before they end.
 */
#include "app/library/Identification.hpp"
#include "app/library/NameTable.hpp"
#include "emukit/Checksums.hpp"
#include "app/base/AppPaths.hpp"

#include "TestFolder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>

using namespace vantile;
using namespace vantile::library;
using vantile::library::libtest::TestFolder;
namespace fs = std::filesystem;

namespace {
// The id is the system joined to a path that already starts with a folder, so "pico8" with
// "pico8/cart.p8" gives "pico8/pico8/cart.p8".
Game gameAt(const std::string& system, const std::string& path) {
    Game g;
    g.systemID = system;
    g.path = path;
    g.id = system + "/" + path;
    return g;
}
}  // namespace

TEST(Identification, LargeImagesArchivesPipesAndFolders) {
    // The archives are made by these command-line tools. Skipping comes before the name table
    // folder is changed, so a skipped run leaves nothing behind.
    if (!libtest::haveTool("zip") || !libtest::haveTool("7z")) GTEST_SKIP() << "needs Debian's zip and 7z";
    TestFolder t("identify");
    NameTable::setResourceFolder(t.path / "names");
    t.write("names/pcengine.tsv", "00000001\tBig Disc (Japan)\n");
    const GameSystem& pce = *GameSystem::named("pcengine");
    std::vector<uint8_t> small(3000, 0x41);

    // A plain image over the read cap: its size is recorded, nothing is read.
    t.folder("pcengine");
    {
        // Creates an empty file and closes it at the end of the block, because resize_file needs
        // an existing file.
        std::ofstream sparse(t.path / "pcengine/Big Disc.iso", std::ios::binary);
    }
    // Growing the file writes no data, so a file system with holes needs hardly any disk for it.
    // One byte over the cap is the smallest size that must not be read.
    fs::resize_file(t.path / "pcengine/Big Disc.iso", kIdentifyReadCap + 1);
    auto big = identifyGame(gameAt("pcengine", "pcengine/Big Disc.iso"), pce, t.path);
    EXPECT_EQ(big.size, kIdentifyReadCap + 1);
    EXPECT_FALSE(big.crc);
    EXPECT_EQ(big.name, "Big Disc (Japan)");  // by title all the same

    // Archives: the chosen member's listed size decides; a small archive may hold a
    // large member.
    t.write("stage/Track.iso", small);
    // The readme goes into both archives ahead of the image, so taking simply the first member
    // would give the wrong entry.
    t.write("stage/readme.txt", "hello");
    ASSERT_TRUE(libtest::shell(t.path / "stage", "zip -q ../pcengine/Disc.zip readme.txt Track.iso"));
    ASSERT_TRUE(libtest::shell(t.path / "stage", "7z a ../pcengine/Disc.7z readme.txt Track.iso"));
    for (const char* archive : {"pcengine/Disc.zip", "pcengine/Disc.7z"}) {
        // The member is 3000 bytes: a cap of 2000 leaves it named but unread, and the cap of 4000
        // below lets its checksum be taken.
        auto capped = identifyGame(gameAt("pcengine", archive), pce, t.path, 2000);
        EXPECT_EQ(capped.entry, "Track.iso") << archive;
        EXPECT_FALSE(capped.crc) << archive;
        // The size is that of the archive on disk, not the 3000 bytes of the member.
        EXPECT_EQ(capped.size, int64_t(fs::file_size(t.path / archive))) << archive;
        auto read = identifyGame(gameAt("pcengine", archive), pce, t.path, 4000);
        EXPECT_EQ(read.crc, Checksums::crc32(small)) << archive;
        EXPECT_EQ(read.entry, "Track.iso") << archive;
    }
    // A damaged archive: no checksum and no member, still a result.
    t.write("pcengine/Broken.zip", "PK\x03\x04 not really");
    auto broken = identifyGame(gameAt("pcengine", "pcengine/Broken.zip"), pce, t.path);
    // These are optionals, so the test is whether a value is present; a checksum of zero would
    // count as one.
    EXPECT_FALSE(broken.crc || broken.entry);
    EXPECT_TRUE(broken.size);

    // A pipe is never opened; a folder (laserdisc) is named by its title alone.
    ASSERT_EQ(::mkfifo((t.path / "pcengine/pipe.pce").c_str(), 0644), 0);
    // Opening a pipe for reading blocks until something opens it for writing, so an attempt to
    // read it would hang the test here instead of failing it.
    auto pipe = identifyGame(gameAt("pcengine", "pcengine/pipe.pce"), pce, t.path);
    EXPECT_FALSE(pipe.size || pipe.crc);
    t.write("names/laserdisc.tsv", "00000001\tDragon's Lair (USA)\n");
    t.write("laserdisc/dragonslair.laserdisc/track.ogv", "x");
    auto lair = identifyGame(gameAt("laserdisc", "laserdisc/dragonslair.laserdisc"), *GameSystem::named("laserdisc"),
                             t.path);
    // "dragonslair" finds this row although the row has an apostrophe, a space, capitals and a
    // region.
    EXPECT_EQ(lair.name, "Dragon's Lair (USA)");
    EXPECT_FALSE(lair.size || lair.crc || lair.entry);

    // Missing file: named by title, nothing else.
    auto missing = identifyGame(gameAt("pcengine", "pcengine/Big Disc (USA).pce"), pce, t.path);
    // The file says USA and the one row of that title says Japan; the differing region does not
    // prevent the match.
    EXPECT_EQ(missing.name, "Big Disc (Japan)");
    EXPECT_FALSE(missing.size || missing.crc);

    // Systems named by file and disc systems read nothing and look nothing up.
    t.write("pico8/cart.p8", "x");
    // This row would fit the title of the cart, so the empty name below shows that the table was
    // not consulted.
    t.write("names/pico8.tsv", "00000001\tCart\n");
    Identified pico = identifyGame(gameAt("pico8", "pico8/cart.p8"), *GameSystem::named("pico8"), t.path);
    EXPECT_EQ(pico, (Identified{"pico8/pico8/cart.p8", "pico8", {}, {}, {}, {}}));
    // The table folder is set for the whole program, so it is moved off the rows written here
    // before other tests run.
    NameTable::setResourceFolder(t.path / "none");
}

// A cue sheet's size is its disc's: the sheet with the files it names (in any letter
// case), not the few bytes of the sheet alone.
TEST(Identification, ACueSheetWeighsAsItsDisc) {
    TestFolder t("identify-cue");
    const std::string sheet = "FILE \"Track 1.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                              "FILE \"track 2.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n";
    t.write("cdi/Game.cue", sheet);
    t.write("cdi/Track 1.bin", std::vector<uint8_t>(2352 * 3, 1));
    t.write("cdi/Track 2.BIN", std::vector<uint8_t>(2352, 2));
    // No FILE line names this one, so its 5000 bytes must stay out of the sum.
    t.write("cdi/Other.bin", std::vector<uint8_t>(5000, 3));
    auto disc = identifyGame(gameAt("cdi", "cdi/Game.cue"), *GameSystem::named("cdi"), t.path);
    // Three sectors and one sector of 2352 bytes make 9408, plus the length of the sheet. Leaving
    // out "Track 2.BIN", which the sheet spells in lower case, would give 2352 less.
    EXPECT_EQ(disc.size, int64_t(sheet.size() + 2352 * 4));
}

TEST(AppPaths, DocumentsFolderMatchesIgnoringCaseElseCreates) {
    TestFolder t("docs");
    const char* before = std::getenv("VANTILE_DOCUMENTS");
    // The value is copied because setenv may invalidate the pointer from getenv. Afterwards the
    // pointer serves just to tell an unset variable from an empty one.
    std::string saved = before ? before : "";
    ::setenv("VANTILE_DOCUMENTS", t.path.c_str(), 1);
    t.folder("roms");
    // The answer carries the spelling found on disk, not the one asked for.
    EXPECT_EQ(AppPaths::documentsFolder("ROMs"), t.path / "roms");
    EXPECT_EQ(AppPaths::documentsFolder("bios"), t.path / "bios");
    EXPECT_TRUE(fs::is_directory(t.path / "bios"));
    EXPECT_NE(AppPaths::applicationSupport(), t.path);  // not moved by VANTILE_DOCUMENTS
    if (before) ::setenv("VANTILE_DOCUMENTS", saved.c_str(), 1);
    else ::unsetenv("VANTILE_DOCUMENTS");
}

TEST(AppPaths, DocumentsFolderReusesAnyEntryOfThatNameAndStaysPut) {
    const char* before = std::getenv("VANTILE_DOCUMENTS");
    std::string saved = before ? before : "";
    // The folders and files are made first in a fresh folder; then `asked` is looked up and must
    // give the entry spelled `expected`.
    struct Case {
        const char* label;
        std::vector<std::string> folders, files;
        std::string asked, expected;
    } cases[] = {
        {"two spellings: the same one every time", {"Bios", "bios"}, {}, "bios", "Bios"},
        {"a plain file counts", {}, {"ROMS"}, "ROMs", "ROMS"},
        {"nothing there: made", {}, {}, "ROMs", "ROMs"},
    };
    for (const auto& c : cases) {
        // The loop goes by reference, so the address of the case less the start of the array is
        // its index: docs-0, docs-1, docs-2.
        TestFolder t(std::string("docs-") + std::to_string(&c - cases));
        ::setenv("VANTILE_DOCUMENTS", t.path.c_str(), 1);
        for (const auto& f : c.folders) t.folder(f);
        for (const auto& f : c.files) t.write(f, std::string("x"));
        auto first = AppPaths::documentsFolder(c.asked);
        EXPECT_EQ(first, t.path / c.expected) << c.label;
        EXPECT_EQ(AppPaths::documentsFolder(c.asked), first) << c.label;
        // Tests for existence and not for a folder, since in the second case the answer is a plain
        // file.
        EXPECT_TRUE(fs::exists(first)) << c.label;
        // Counts what is there after two lookups. The cases give 2, 1 and 1: an entry may be made
        // just where there was none, and the second call must not add another.
        size_t entries = std::distance(fs::directory_iterator(t.path), fs::directory_iterator());
        EXPECT_EQ(entries, std::max<size_t>(1, c.folders.size() + c.files.size())) << c.label;
    }
    if (before) ::setenv("VANTILE_DOCUMENTS", saved.c_str(), 1);
    else ::unsetenv("VANTILE_DOCUMENTS");
}
