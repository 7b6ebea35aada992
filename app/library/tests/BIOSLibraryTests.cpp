/*
 * Exercises firmware lookup by name and by checksum, the status reported for a row, and the choice
 * of the firmware folder. Three tests run on a small table whose checksums are computed from
 * generated bytes, so no real firmware is needed. The library keeps an index of checksums between
 * calls. A test that changes files on disk therefore has to call reset() before a lookup by
 * checksum can see them, while lookups by name read the folder as it stands. The full table and
 * the folder setting are checked on their own.
 */
#include "app/library/BIOSLibrary.hpp"
#include "platform/UserDefaults.hpp"

#include "TestFolder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <set>

using namespace vantile;
using namespace vantile::library;
using vantile::library::libtest::TestFolder;
namespace fs = std::filesystem;

namespace {
// The content depends on the seed alone: seed 1 starts 13, 20, 27, seed 2 starts 26, 33, 40. Files
// of equal size but different seeds therefore differ in checksum, which the tests need to tell a
// right file from a wrong one.
std::vector<uint8_t> bytes(size_t size, uint8_t seed) {
    std::vector<uint8_t> out(size);
    for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(seed * 13 + i * 7 + (i >> 5));
    return out;
}

// A small stand-in for the known table whose checksums come from bytes the test writes.
struct Firmware {
    // Member order matters here: the table's checksums are computed from the byte vectors, and the
    // library is built from the table, so each must be declared before what uses it. The library's
    // closure holds this, so a Firmware must stay where it was built.
    TestFolder t{"bios"};
    // cdU and cdE are both 64 bytes long, so size cannot separate them and the checksum has to.
    std::vector<uint8_t> cdU = bytes(64, 1), cdE = bytes(64, 2), a5200 = bytes(48, 3), ipl = bytes(32, 4),
                         whd = bytes(40, 5), neo = bytes(16, 6);
    std::vector<BIOSFile> table;
    BIOSLibrary library;
    Firmware()
        : table{{"Sega Mega-CD", "bios_CD_U.bin", "", 64, BIOSLibrary::md5(cdU), {}},
                {"Sega Mega-CD", "bios_CD_E.bin", "", 64, BIOSLibrary::md5(cdE), {}},
                {"Atari 5200", "5200.rom", "", 48, BIOSLibrary::md5(a5200), {}},
                {"Sharp X68000", "x68000/iplrom.dat", "", 32, BIOSLibrary::md5(ipl), {}},
                {"Commodore Amiga 500", "WHDLoad/C/WHDLoad", "", 40, BIOSLibrary::md5(whd), {}},
                {"SNK Neo Geo", "neo-epo.bin", "", 16, BIOSLibrary::md5(neo), std::string("neogeo.zip")}},
          library([this] { return t.path; }, table) {}
    std::optional<std::vector<uint8_t>> load(std::vector<std::string> names) { return library.load(names); }
};

// Size of the first row with that name, or -1. No row has a size of zero or less, so -1 cannot
// pass for a real one.
int64_t rows_size_of(const std::vector<BIOSFile>& known, const std::string& name) {
    for (const auto& f : known)
        if (f.name == name) return f.size;
    return -1;
}

// Puts 512 filler bytes before the image, so the 48 bytes of a5200 become 560. The filler is not
// zero, so a lookup that returned the header too would show up in the comparison.
std::vector<uint8_t> withHeader(const std::vector<uint8_t>& image) {
    std::vector<uint8_t> out(512 + image.size(), 0xEE);
    std::copy(image.begin(), image.end(), out.begin() + 512);
    return out;
}
}  // namespace

// Each case starts from an empty folder and an empty index, writes its files, and compares what
// load() returns; nullopt means nothing was accepted.
TEST(BIOSLibrary, LookupCases) {
    Firmware f;
    struct File {
        std::string name;
        std::vector<uint8_t> bytes;
    };
    struct Case {
        const char* what;
        std::vector<File> files;
        std::vector<std::string> request;
        std::optional<std::vector<uint8_t>> expected;
    };
    // Pads with zeros at the end. With one extra byte a5200 has 49 bytes, which is neither the
    // row's 48 nor 48 plus a 512-byte header.
    auto plus = [](std::vector<uint8_t> b, size_t extra) {
        b.resize(b.size() + extra, 0);
        return b;
    };
    // In the wrong-size case the named file has 10 bytes where the row says 64. That stops the
    // checksum search, so us.bin is passed over although its content is right, and load() moves on
    // to fallback.bin, which has no row and so may have any size.
    std::vector<Case> cases{
        {"name, any letter case", {{"BIOS_CD_U.BIN", f.cdU}}, {"bios_CD_U.bin"}, f.cdU},
        {"relative path, one folder", {{"X68000/IPLROM.DAT", f.ipl}}, {"x68000/iplrom.dat"}, f.ipl},
        {"relative path, two folders", {{"whdload/c/whdload", f.whd}}, {"WHDLoad/C/WHDLoad"}, f.whd},
        {"empty components are dropped", {{"X68000/IPLROM.DAT", f.ipl}}, {"/x68000//iplrom.dat"}, f.ipl},
        {"checksum shortcut for the first name", {{"sub/us.bin", f.cdU}}, {"bios_CD_U.bin"}, f.cdU},
        {"no shortcut for a later name", {{"sub/us.bin", f.cdU}}, {"other.bin", "bios_CD_U.bin"}, std::nullopt},
        {"named file of the wrong size: no shortcut, later candidates",
         {{"bios_CD_U.bin", bytes(10, 0)}, {"us.bin", f.cdU}, {"fallback.bin", bytes(5, 5)}},
         {"bios_CD_U.bin", "fallback.bin"},
         bytes(5, 5)},
        {"512-byte header: the image alone", {{"5200.ROM", withHeader(f.a5200)}}, {"5200.rom"}, f.a5200},
        {"one byte too many: refused", {{"5200.rom", plus(f.a5200, 1)}}, {"5200.rom"}, std::nullopt},
        {"no row: any size", {{"lynx.zip", bytes(3, 9)}}, {"lynx.zip"}, bytes(3, 9)},
        {"empty list", {{"BIOS_CD_U.BIN", f.cdU}}, {}, std::nullopt},
        {"two levels below: found by checksum", {{"a/b/us.bin", f.cdU}}, {"bios_CD_U.bin"}, f.cdU},
        {"three levels below: not", {{"a/b/c/us.bin", f.cdU}}, {"bios_CD_U.bin"}, std::nullopt},
        {"hidden copies are never hashed", {{".us.bin", f.cdU}, {".a/us.bin", f.cdU}}, {"bios_CD_U.bin"}, std::nullopt},
        {"nothing outside the folder", {{"BIOS_CD_U.BIN", f.cdU}}, {"../bios/BIOS_CD_U.BIN", "..", "."}, std::nullopt},
        {"a folder is no file", {{"X68000/IPLROM.DAT", f.ipl}}, {"x68000"}, std::nullopt},
    };
    for (const auto& c : cases) {
        fs::remove_all(f.t.path);
        fs::create_directories(f.t.path);
        // Without this the index of the previous case would still answer for the 64-byte size, and
        // a case could pass or fail on files that are gone.
        f.library.reset();
        for (const auto& file : c.files) f.t.write(file.name, file.bytes);
        EXPECT_EQ(f.load(c.request), c.expected) << c.what;
    }

    // Walk order: names sorted by character code, a subfolder at its place; first wins.
    fs::remove_all(f.t.path);
    f.library.reset();
    f.t.write("b.bin", f.cdU);
    f.t.write("A/x.bin", f.cdU);
    // Both files hold the same bytes, so only the order decides: 'A' is 65 and 'b' is 98, hence
    // the subfolder is walked before b.bin.
    EXPECT_EQ(f.library.pathByChecksum(f.table[0]), (f.t.path / "A/x.bin").string());
    EXPECT_EQ(f.library.path(""), f.t.path.string());

    // Opening a FIFO for reading normally waits for a writer, and there is none, so a lookup that
    // did so would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo((f.t.path / "pipe.bin").c_str(), 0644), 0);
    EXPECT_FALSE(f.load({"pipe.bin"}));  // never opened for a blocking read
}

TEST(BIOSLibrary, ChecksumIndexHoldsUntilReset) {
    Firmware f;
    auto& t = f.t;
    t.write("Sega CD E.bin", f.cdE);
    // No file has the table's name, so this goes through the checksum and indexes the 64-byte
    // files as a side effect. The steps below depend on that index.
    EXPECT_EQ(f.load({"bios_CD_E.bin"}), f.cdE);
    // Files added or removed after their size was indexed are not seen until reset();
    // a recorded path that has gone simply fails to read.
    t.write("late.bin", f.cdE);
    fs::remove(t.path / "Sega CD E.bin");
    // The index still names the removed file and does not turn to late.bin, which has the same
    // content.
    EXPECT_EQ(f.library.pathByChecksum(f.table[1]), (t.path / "Sega CD E.bin").string());
    EXPECT_EQ(f.load({"bios_CD_E.bin"}), std::nullopt);
    t.write("other/us.bin", f.cdU);  // same size: not seen either
    EXPECT_EQ(f.load({"bios_CD_U.bin"}), std::nullopt);
    // A copy under the table's name is found at once.
    t.write("BIOS_CD_E.bin", f.cdE);
    EXPECT_EQ(f.load({"bios_CD_E.bin"}), f.cdE);
    // With the named copy gone, late.bin is the one file left that holds cdE, so the lookups after
    // reset() can only be answered by checksum.
    fs::remove(t.path / "BIOS_CD_E.bin");
    f.library.reset();
    EXPECT_EQ(f.load({"bios_CD_E.bin"}), f.cdE);
    EXPECT_EQ(f.load({"bios_CD_U.bin"}), f.cdU);
    EXPECT_EQ(f.library.pathByChecksum(f.table[1]), (t.path / "late.bin").string());
}

TEST(BIOSLibrary, StatusFoundMissingDiffersWithContainers) {
    if (!libtest::haveTool("zip")) GTEST_SKIP() << "needs Debian's zip";
    Firmware f;
    auto& t = f.t;
    using K = BIOSLibrary::Status::Kind;
    // Asking for the status also indexes the row's size, here with the folder still empty.
    EXPECT_EQ(f.library.status(f.table[0]).kind, K::missing);

    // It has the 16 bytes the row asks for, so the result must be differs on account of the
    // checksum, not the size.
    auto wrong = bytes(16, 77);
    t.write("stage/NEO-EPO.BIN", wrong);
    // Zipping from inside the stage folder stores the member without a folder in its name. Its
    // upper-case name must still match the row.
    ASSERT_TRUE(libtest::shell(t.path / "stage", "zip -q ../neogeo.zip NEO-EPO.BIN"));
    t.write("neo-epo.bin", f.neo);  // a right loose copy does not count over the container
    EXPECT_EQ(f.library.status(f.table[5]), (BIOSLibrary::Status{K::differs, BIOSLibrary::md5(wrong)}));
    t.write("neogeo.zip", "damaged");  // then the loose file decides
    EXPECT_EQ(f.library.status(f.table[5]).kind, K::found);

    t.write("bios_CD_E.bin", bytes(64, 99));
    // A file under the right name with the wrong content reports its own checksum.
    EXPECT_EQ(f.library.status(f.table[1]), (BIOSLibrary::Status{K::differs, BIOSLibrary::md5(bytes(64, 99))}));
    t.write("elsewhere/e.bin", f.cdE);
    f.library.reset();
    // A right copy under another name outweighs the wrong file that carries the row's name.
    EXPECT_EQ(f.library.status(f.table[1]).kind, K::found);
    t.write("renamed.bin", f.cdU);
    EXPECT_EQ(f.library.status(f.table[0]).kind, K::missing);  // its size was indexed before
    f.library.reset();
    EXPECT_EQ(f.library.status(f.table[0]).kind, K::found);
    EXPECT_EQ(BIOSLibrary::md5(std::vector<uint8_t>{}), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(BIOSLibrary, KnownTableAndFolderChoice) {
    const auto& known = BIOSLibrary::knownFiles();
    // An assertion, because the checks below index into the table.
    ASSERT_EQ(known.size(), 96u);
    std::set<std::string> ids;
    std::regex md5("^[0-9a-f]{32}$");
    for (const auto& f : known) {
        // The id joins system and name, so two systems may share a file name without clashing
        // here.
        EXPECT_TRUE(ids.insert(f.id()).second) << f.id();
        // The Spectrum, Apple II, CPC and Vectrex ROMs are known by name and size alone.
        if (f.system == "Sinclair ZX Spectrum" || f.system == "Apple II" || f.system == "Amstrad CPC 6128" ||
            f.system == "Vectrex")
            EXPECT_TRUE(f.md5.empty()) << f.id();
        else
            EXPECT_TRUE(std::regex_match(f.md5, md5)) << f.id();
        EXPECT_GT(f.size, 0) << f.id();
    }
    EXPECT_EQ(rows_size_of(known, "zx48.rom"), 16384);
    EXPECT_EQ(rows_size_of(known, "zx128.rom"), 32768);
    // Keeps table order, so [0] and [1] below pin which system comes first among rows that share a
    // name.
    auto rows = [&](const std::string& name) {
        std::vector<BIOSFile> out;
        for (const auto& f : known)
            if (f.name == name) out.push_back(f);
        return out;
    };
    for (const char* shared : {"amiga-os-130.rom", "WHDLoad/C/WHDLoad"}) {
        auto r = rows(shared);
        ASSERT_EQ(r.size(), 2u) << shared;
        EXPECT_EQ(r[0].size, r[1].size);
        EXPECT_EQ(r[0].md5, r[1].md5);
    }
    EXPECT_EQ(rows("amiga-os-130.rom")[1].system, "Commodore CDTV");
    EXPECT_EQ(rows("WHDLoad/C/WHDLoad")[0].size, 161031);
    EXPECT_EQ(rows("x68000/cgrom.dat")[0].size, 786432);
    EXPECT_EQ(rows("saa5050")[0].size, 960);
    EXPECT_EQ(known.front().id(), "Mattel Intellivision/exec.bin");
    EXPECT_EQ(known[3].id(), "Sega Mega-CD/bios_CD_U.bin");
    EXPECT_EQ(rows("cpc6128.rom")[0].size, 32768);
    EXPECT_EQ(rows("amsdos.rom")[0].size, 16384);
    EXPECT_EQ(known.back().id(), "Vectrex/exec_rom.bin");
    EXPECT_EQ(rows("exec_rom.bin")[0].size, 8192);
    // With 96 rows this is index 88, the first of the last eight.
    EXPECT_EQ(known[known.size() - 8].id(), "Sinclair ZX Spectrum/zx48.rom");
    EXPECT_EQ(rows("neo-epo.bin")[0].container, "neogeo.zip");
    int playstation = 0;
    for (const auto& f : known) playstation += f.system == "Sony PlayStation";
    EXPECT_EQ(playstation, 3);

    TestFolder t("biosdir");
    platform::UserDefaults defaults(t.path / "settings.json");
    auto documents = [&](const std::string& name) { return t.path / "docs" / name; };
    // The flag comes last, without a folder after it, and so leaves the default in place.
    BIOSDirectory plain({"vantile", "--bios"}, defaults, documents);
    int resets = 0;
    // Set after construction, so only choose() and useDefault() are counted, one call each.
    plain.changed = [&] { ++resets; };
    EXPECT_TRUE(plain.isDefault());
    EXPECT_EQ(plain.url(), t.path / "docs/bios");
    plain.choose(t.folder("mine"));
    EXPECT_FALSE(plain.isDefault());
    EXPECT_EQ(plain.url(), t.path / "mine");
    plain.useDefault();
    EXPECT_TRUE(plain.isDefault());
    EXPECT_EQ(resets, 2);
    // The folder on the command line wins over the setting, and it need not exist.
    BIOSDirectory given({"vantile", "--bios", "/firmware"}, defaults, documents);
    EXPECT_FALSE(given.isDefault());
    EXPECT_EQ(given.url(), "/firmware");
}

TEST(BIOSLibrary, RowsWithoutChecksumAreFoundByNameAndSize) {
    TestFolder t("biosplain");
    // With no checksum in the row there is nothing to compare content with, so neither a copy
    // under another name nor the state differs can come up.
    std::vector<BIOSFile> table{{"Sinclair ZX Spectrum", "zx48.rom", "", 64, "", std::nullopt}};
    BIOSLibrary library([&] { return t.path; }, table);
    using K = BIOSLibrary::Status::Kind;
    EXPECT_EQ(library.status(table[0]).kind, K::missing);
    t.write("other.bin", bytes(64, 1));  // the right size under another name is not looked for
    EXPECT_EQ(library.status(table[0]).kind, K::missing);
    EXPECT_FALSE(library.load({"zx48.rom"}));
    // One byte short gives missing, not differs.
    t.write("ZX48.ROM", bytes(63, 1));
    EXPECT_EQ(library.status(table[0]).kind, K::missing);
    EXPECT_FALSE(library.load({"zx48.rom"}));
    // The seed differs from the earlier files to show that content plays no part. No reset() is
    // needed, since the name is looked up afresh.
    t.write("ZX48.ROM", bytes(64, 2));
    EXPECT_EQ(library.status(table[0]), (BIOSLibrary::Status{K::found, ""}));
    EXPECT_EQ(library.load({"zx48.rom"}), bytes(64, 2));
}
