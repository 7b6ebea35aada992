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
std::vector<uint8_t> bytes(size_t size, uint8_t seed) {
    std::vector<uint8_t> out(size);
    for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(seed * 13 + i * 7 + (i >> 5));
    return out;
}

// A small stand-in for the known table whose checksums come from bytes the test writes.
struct Firmware {
    TestFolder t{"bios"};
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

std::vector<uint8_t> withHeader(const std::vector<uint8_t>& image) {
    std::vector<uint8_t> out(512 + image.size(), 0xEE);
    std::copy(image.begin(), image.end(), out.begin() + 512);
    return out;
}
}  // namespace

TEST(BIOSLibrary, LookupCases) {
    Firmware f;
    auto& t = f.t;
    t.write("BIOS_CD_U.BIN", f.cdU);
    t.write("X68000/IPLROM.DAT", f.ipl);
    t.write("whdload/c/whdload", f.whd);
    t.write("lynx.zip", bytes(3, 9));
    t.write("5200.ROM", withHeader(f.a5200));
    EXPECT_EQ(f.load({"bios_CD_U.bin"}), f.cdU);
    EXPECT_EQ(f.load({"x68000/iplrom.dat"}), f.ipl);
    EXPECT_EQ(f.load({"WHDLoad/C/WHDLoad"}), f.whd);
    EXPECT_EQ(f.load({"lynx.zip"}), bytes(3, 9));      // no row: any size
    EXPECT_EQ(f.load({"5200.rom"}), f.a5200);          // header dropped
    EXPECT_FALSE(f.load({}));
    EXPECT_FALSE(f.load({"../bios/BIOS_CD_U.BIN", "..", "."}));
    EXPECT_FALSE(f.load({"x68000"}));                  // a folder is no file
    EXPECT_EQ(f.library.path(""), t.path.string());
    EXPECT_EQ(f.library.path("/x68000//iplrom.dat"), (t.path / "X68000/IPLROM.DAT").string());

    t.write("5200.ROM", [&] { auto b = f.a5200; b.push_back(0); return b; }());
    EXPECT_FALSE(f.load({"5200.rom"}));                // neither size nor size + 512

    ASSERT_EQ(::mkfifo((t.path / "pipe.bin").c_str(), 0644), 0);
    EXPECT_FALSE(f.load({"pipe.bin"}));                // never opened for a blocking read
}

TEST(BIOSLibrary, ChecksumShortcutAndIndex) {
    Firmware f;
    auto& t = f.t;
    // Saved under another name: found by checksum for the first candidate only.
    t.write("Sega CD US.bin", f.cdE);
    t.write("sub/us.bin", f.cdU);
    EXPECT_EQ(f.load({"bios_CD_U.bin"}), f.cdU);
    EXPECT_FALSE(f.load({"other.bin", "bios_CD_U.bin"}));

    // A file of the name but the wrong size: no shortcut, the later candidates serve.
    t.write("bios_CD_U.bin", bytes(10, 0));
    t.write("fallback.bin", bytes(5, 5));
    EXPECT_EQ(f.load({"bios_CD_U.bin", "fallback.bin"}), bytes(5, 5));
    fs::remove(t.path / "bios_CD_U.bin");

    // Walk order: sorted names, first wins; two folder levels deep and no deeper.
    f.library.reset();
    t.write("A/x.bin", f.cdU);
    EXPECT_EQ(f.library.pathByChecksum(f.table[0]), (t.path / "A/x.bin").string());
    t.write("d1/d2/ipl.bin", f.ipl);
    t.write("d1/d2/d3/whd.bin", f.whd);
    t.write(".hidden/neo.bin", f.neo);
    t.write(".neo.bin", f.neo);
    EXPECT_TRUE(f.library.pathByChecksum(f.table[3]));
    EXPECT_FALSE(f.library.pathByChecksum(f.table[4]));
    EXPECT_FALSE(f.library.pathByChecksum(f.table[5]));

    // The index holds until reset(); a copy under the table's name is seen at once.
    t.write("late.bin", f.cdE);
    fs::remove(t.path / "Sega CD US.bin");
    // The recorded path has gone; it simply fails to read.
    EXPECT_EQ(f.library.pathByChecksum(f.table[1]), (t.path / "Sega CD US.bin").string());
    EXPECT_EQ(f.load({"bios_CD_E.bin"}), std::nullopt);
    t.write("BIOS_CD_E.bin", f.cdE);
    EXPECT_EQ(f.load({"bios_CD_E.bin"}), f.cdE);
    fs::remove(t.path / "BIOS_CD_E.bin");
    f.library.reset();
    EXPECT_EQ(f.load({"bios_CD_E.bin"}), f.cdE);
    EXPECT_EQ(f.library.pathByChecksum(f.table[1]), (t.path / "late.bin").string());
}

TEST(BIOSLibrary, StatusFoundMissingDiffersWithContainers) {
    if (!libtest::haveTool("zip")) GTEST_SKIP() << "needs Debian's zip";
    Firmware f;
    auto& t = f.t;
    using K = BIOSLibrary::Status::Kind;
    EXPECT_EQ(f.library.status(f.table[0]).kind, K::missing);

    auto wrong = bytes(16, 77);
    t.write("stage/NEO-EPO.BIN", wrong);
    ASSERT_TRUE(libtest::shell(t.path / "stage", "zip -q ../neogeo.zip NEO-EPO.BIN"));
    t.write("neo-epo.bin", f.neo);  // a right loose copy does not count over the container
    EXPECT_EQ(f.library.status(f.table[5]), (BIOSLibrary::Status{K::differs, BIOSLibrary::md5(wrong)}));
    t.write("neogeo.zip", "damaged");  // then the loose file decides
    EXPECT_EQ(f.library.status(f.table[5]).kind, K::found);

    t.write("bios_CD_E.bin", bytes(64, 99));
    EXPECT_EQ(f.library.status(f.table[1]), (BIOSLibrary::Status{K::differs, BIOSLibrary::md5(bytes(64, 99))}));
    t.write("elsewhere/e.bin", f.cdE);
    f.library.reset();
    EXPECT_EQ(f.library.status(f.table[1]).kind, K::found);
    t.write("renamed.bin", f.cdU);
    EXPECT_EQ(f.library.status(f.table[0]).kind, K::missing);  // its size was indexed before
    f.library.reset();
    EXPECT_EQ(f.library.status(f.table[0]).kind, K::found);
    EXPECT_EQ(BIOSLibrary::md5(std::vector<uint8_t>{}), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(BIOSLibrary, KnownTableAndFolderChoice) {
    const auto& known = BIOSLibrary::knownFiles();
    ASSERT_EQ(known.size(), 88u);
    std::set<std::string> ids;
    std::regex md5("^[0-9a-f]{32}$");
    for (const auto& f : known) {
        EXPECT_TRUE(ids.insert(f.id()).second) << f.id();
        EXPECT_TRUE(std::regex_match(f.md5, md5)) << f.id();
        EXPECT_GT(f.size, 0) << f.id();
    }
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
    EXPECT_EQ(known.back().name, "32X_S_BIOS.BIN");
    EXPECT_EQ(rows("neo-epo.bin")[0].container, "neogeo.zip");
    int playstation = 0;
    for (const auto& f : known) playstation += f.system == "Sony PlayStation";
    EXPECT_EQ(playstation, 3);

    TestFolder t("biosdir");
    platform::UserDefaults defaults(t.path / "settings.json");
    auto documents = [&](const std::string& name) { return t.path / "docs" / name; };
    BIOSDirectory plain({"vantile", "--bios"}, defaults, documents);
    int resets = 0;
    plain.changed = [&] { ++resets; };
    EXPECT_TRUE(plain.isDefault());
    EXPECT_EQ(plain.url(), t.path / "docs/bios");
    plain.choose(t.folder("mine"));
    EXPECT_FALSE(plain.isDefault());
    EXPECT_EQ(plain.url(), t.path / "mine");
    plain.useDefault();
    EXPECT_TRUE(plain.isDefault());
    EXPECT_EQ(resets, 2);
    BIOSDirectory given({"vantile", "--bios", "/firmware"}, defaults, documents);
    EXPECT_FALSE(given.isDefault());
    EXPECT_EQ(given.url(), "/firmware");
}
