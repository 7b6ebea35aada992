#include "emukit/ROMLoader.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <system_error>

#include "emukit/EmulatorError.hpp"
#include "emukit/UTF8.hpp"
#include "emukit/ZipReader.hpp"
#include "emukit/tests/ZipBuilder.hpp"

using namespace vantile;
using namespace vantile::testing;
namespace fs = std::filesystem;

namespace {

// Runs `body` and returns the EmulatorError it throws; fails the test if it throws
// nothing or something else.
EmulatorError errorOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const EmulatorError& error) {
        return error;
    }
    ADD_FAILURE() << "no EmulatorError thrown";
    return EmulatorError::corrupt("");
}

class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "vantile-romload-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
        path_ = pattern;
    }
    ~TempDir() { fs::remove_all(path_); }
    std::string file(const std::string& name, const std::vector<uint8_t>& bytes) const {
        const fs::path p = path_ / name;
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return p.string();
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

}  // namespace

// --- Reading good archives -------------------------------------------------------------

TEST(ZipReading, StoredAndDeflatedMembersOfAnArcadeSetAreReadByName) {
    const auto program = pattern(70000, 1);
    const auto tiles = std::vector<uint8_t>(50000, 0x5A);  // very compressible
    const auto sound = pattern(1234, 3);
    const auto zip = buildZip({
        {"sfa/", {}, false},
        {"sfa/SFZ.03C", program, true},
        {"sfa/sfz.14m", tiles, true},
        {"SOUND.01", sound, false},
        {"empty.bin", {}, false},
        {"cover.PNG", bytesOf("not a picture"), false},
    });
    const auto contents = ROMLoader::zipContents(zip.bytes);
    ASSERT_EQ(contents.size(), 4u);  // the folder and the empty member are left out
    EXPECT_EQ(contents.at("sfz.03c"), program);
    EXPECT_EQ(contents.at("sfz.14m"), tiles);
    EXPECT_EQ(contents.at("sound.01"), sound);
    EXPECT_EQ(contents.at("cover.png"), bytesOf("not a picture"));
}

TEST(ZipReading, GameMemberIsTheLargestThatIsNoDocumentEarliestWinningATie) {
    struct Case {
        const char* what;
        std::vector<ZipMember> members;
        std::string name;
    };
    const std::vector<Case> cases = {
        {"text file larger than the game", {{"readme.txt", pattern(2048, 1)}, {"Game.nes", pattern(1024, 2)}}, "Game.nes"},
        {"equal sizes: first in the directory", {{"b.sms", pattern(512, 1)}, {"a.sms", pattern(512, 2)}}, "b.sms"},
        {"folder stripped from the name", {{"roms/Game.SFC", pattern(600, 1), false}}, "Game.SFC"},
        {"no extension counts as a game", {{"info.nfo", pattern(900, 1)}, {"GAME", pattern(10, 2)}}, "GAME"},
        {"pictures, patches and saves skipped",
         {{"a.PNG", pattern(9000, 1)}, {"b.ips", pattern(9000, 2)}, {"c.srm", pattern(9000, 3)}, {"d.gb", pattern(8, 4)}},
         "d.gb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto zip = buildZip(c.members);
        const auto loaded = ROMLoader::loadFromZip(zip.bytes);
        EXPECT_EQ(loaded.name, c.name);
        for (const auto& m : c.members) {
            if (ZipReader::fileName(m.name) == c.name) {
                EXPECT_EQ(loaded.data, m.data);
            }
        }
    }
}

TEST(ZipReading, EndRecordSearchCoversTheLongestCommentAndNoFurther) {
    EXPECT_EQ(errorOf([] { ROMLoader::zipContents(std::vector<uint8_t>(21, 0)); }).description(), "Not a zip file.");

    const auto empty = buildZip({});
    ASSERT_EQ(empty.bytes.size(), 22u);
    EXPECT_TRUE(ROMLoader::zipContents(empty.bytes).empty());
    EXPECT_EQ(errorOf([&] { ROMLoader::loadFromZip(empty.bytes); }).description(), "The zip file contains no game.");

    const auto game = pattern(300, 9);
    const auto longComment = buildZip({{"g.nes", game}}, std::string(65535, 'c'));
    EXPECT_EQ(ROMLoader::loadFromZip(longComment.bytes).data, game);

    // The same end record pushed one byte further from the end is out of reach.
    auto tooFar = longComment.bytes;
    tooFar.push_back(0);
    EXPECT_EQ(errorOf([&] { ROMLoader::loadFromZip(tooFar); }).description(), "Not a zip file.");
}

TEST(ZipReading, InvalidUTF8InNamesBecomesReplacementCharacters) {
    const auto zip = buildZip({{"caf\xE9.nes", pattern(40, 1)}, {"ok\xF0\x9F\x98\x80.gb", pattern(20, 2)}});
    const auto contents = ROMLoader::zipContents(zip.bytes);
    EXPECT_TRUE(contents.count("caf\xEF\xBF\xBD.nes"));
    EXPECT_TRUE(contents.count("ok\xF0\x9F\x98\x80.gb"));

    struct Case { std::string in, out; };
    for (const Case& c : std::vector<Case>{
             {"plain", "plain"},
             {"\xC3\xA9", "\xC3\xA9"},
             {"\xE2\x82", "\xEF\xBF\xBD"},                      // cut short: one replacement
             {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
             {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},              // overlong
             {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
             {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
         })
        EXPECT_EQ(UTF8::repaired(c.in), c.out) << c.in;
}

TEST(ZipReading, HighlyCompressedRealMembersStayUnderTheRatioCeiling) {
    // Deflate's best case (long runs) is close to the ceiling; it must still load.
    const std::vector<uint8_t> zeros(2 << 20, 0);
    const auto zip = buildZip({{"zeros.bin", zeros}});
    EXPECT_EQ(ROMLoader::loadFromZip(zip.bytes).data, zeros);
}

TEST(ZipReading, ArchivesMadeByTheZipToolAreRead) {
    if (std::system("command -v zip >/dev/null 2>&1") != 0) GTEST_SKIP() << "the zip tool is not installed";
    TempDir dir;
    const auto game = pattern(200000, 4);
    const auto text = bytesOf(std::string(5000, 'r'));
    dir.file("Game.md", game);
    dir.file("readme.txt", text);
    const std::string in = dir.path().string();
    // Deflated, stored, and streamed from a pipe (sizes in trailing data descriptors).
    ASSERT_EQ(std::system(("cd '" + in + "' && zip -q -9 -fd deflated.zip Game.md readme.txt && zip -q -0 stored.zip Game.md readme.txt"
                           " && cat Game.md | zip -q -fd streamed.zip - ").c_str()), 0);
    for (const char* name : {"deflated.zip", "stored.zip"}) {
        SCOPED_TRACE(name);
        const auto loaded = ROMLoader::load(in + "/" + name);
        EXPECT_EQ(loaded.name, "Game.md");
        EXPECT_EQ(loaded.data, game);
    }
    EXPECT_EQ(ROMLoader::load(in + "/streamed.zip").data, game);

    // The whole set too: members with trailing descriptors don't count as overlapping.
    std::ifstream file(in + "/deflated.zip", std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
    const auto contents = ROMLoader::zipContents(bytes);
    EXPECT_EQ(contents.at("game.md"), game);
    EXPECT_EQ(contents.at("readme.txt"), text);
}

// --- Damaged and hostile archives ------------------------------------------------------

namespace {

BuiltZip sampleSet() {
    return buildZip({
        {"roms/Game.bin", pattern(4096, 7), true},
        {"data.bin", pattern(1000, 8), false},
        {"readme.txt", bytesOf(std::string(300, 't')), false},
    });
}

}  // namespace

TEST(ZipDamage, EveryTruncationIsRefusedAsCorrupt) {
    const auto zip = sampleSet();
    for (size_t length = 0; length < zip.bytes.size(); ++length) {
        const std::vector<uint8_t> cut(zip.bytes.begin(), zip.bytes.begin() + length);
        for (int call = 0; call < 2; ++call) {
            try {
                if (call == 0) {
                    ROMLoader::loadFromZip(cut);
                } else {
                    ROMLoader::zipContents(cut);
                }
                ADD_FAILURE() << "truncated to " << length << " bytes and still read";
            } catch (const EmulatorError& e) {
                EXPECT_EQ(e.kind(), EmulatorError::Kind::corrupt) << length;
            }
        }
    }
}

TEST(ZipDamage, DamagedFieldsGiveTheirSentence) {
    using Kind = EmulatorError::Kind;
    struct Case {
        const char* what;
        std::function<void(BuiltZip&)> damage;
        std::string sentence;
        bool wholeSet = false;  // zipContents instead of loadFromZip
    };
    const std::vector<Case> cases = {
        {"directory offset past the end", [](BuiltZip& z) { z.put32(z.endRecord + 16, 0xFFFFFFF0); },
         "The zip file's directory is damaged."},
        {"more entries than records", [](BuiltZip& z) { z.put16(z.endRecord + 10, 60000); },
         "The zip file's directory is damaged."},
        {"directory record signature", [](BuiltZip& z) { z.bytes[z.directoryRecords[1]] = 'X'; },
         "The zip file's directory is damaged."},
        {"name running past the end", [](BuiltZip& z) { z.put16(z.directoryRecords[2] + 28, 0xFFFF); },
         "The zip file's directory is damaged."},
        {"local header offset past the end", [](BuiltZip& z) { z.put32(z.directoryRecords[0] + 42, 0xFFFFFFFF); },
         "The zip file is damaged."},
        {"local header signature", [](BuiltZip& z) { z.bytes[z.localHeaders[0] + 2] = 9; }, "The zip file is damaged."},
        {"compressed size overflowing", [](BuiltZip& z) { z.put32(z.directoryRecords[0] + 20, 0xFFFFFFFF); },
         "The zip file is truncated."},
        {"local name length overflowing", [](BuiltZip& z) { z.put16(z.localHeaders[0] + 26, 0xFFFF); },
         "The zip file is truncated."},
        {"stored size past the end", [](BuiltZip& z) { z.put32(z.directoryRecords[1] + 24, 0x00FFFFFF); },
         "The zip file is truncated.", true},
        {"member claiming 4 GiB", [](BuiltZip& z) { z.put32(z.directoryRecords[0] + 24, 0xFFFFFFFF); },
         "roms/Game.bin is too large to unpack (more than 1 GiB)."},
        {"member beyond deflate's ratio", [](BuiltZip& z) { z.put32(z.directoryRecords[0] + 24, z.get32(z.directoryRecords[0] + 20) * 1032 + 1); },
         "The zip file is damaged: roms/Game.bin claims a size it can't unpack to."},
        {"checksum", [](BuiltZip& z) { z.bytes[z.directoryRecords[0] + 16] ^= 1; },
         "roms/Game.bin is damaged (checksum mismatch)."},
        {"checksum of a member nobody asked for", [](BuiltZip& z) { z.bytes[z.directoryRecords[2] + 16] ^= 1; },
         "readme.txt is damaged (checksum mismatch).", true},
        {"stored data changed", [](BuiltZip& z) { z.bytes[z.localHeaders[1] + 30 + 8 + 10] ^= 0x40; },
         "data.bin is damaged (checksum mismatch).", true},
        {"deflate stream broken", [](BuiltZip& z) { z.bytes[z.localHeaders[0] + 30 + 13] = 0xFF; z.bytes[z.localHeaders[0] + 31 + 13] = 0xFF; },
         "Couldn't unpack roms/Game.bin."},
        {"deflate gives more than the size", [](BuiltZip& z) { z.put32(z.directoryRecords[0] + 24, 4095); },
         "Couldn't unpack roms/Game.bin."},
        {"deflate gives less than the size", [](BuiltZip& z) { z.put32(z.directoryRecords[0] + 24, 4097); },
         "Couldn't unpack roms/Game.bin."},
        {"method 14", [](BuiltZip& z) { z.put16(z.directoryRecords[0] + 10, 14); },
         "The zip file uses a compression method Vantile can't read."},
        {"encrypted member", [](BuiltZip& z) { z.put16(z.directoryRecords[0] + 8, 1); },
         "roms/Game.bin is encrypted, and Vantile can't read encrypted zip files."},
        {"parent-folder name", [](BuiltZip& z) { std::copy_n("../G", 4, z.bytes.begin() + z.directoryRecords[0] + 46); },
         "The zip file holds a member with an unsafe name."},
        {"parent folder inside a name", [](BuiltZip& z) { std::copy_n("r/..", 4, z.bytes.begin() + z.directoryRecords[0] + 46); },
         "The zip file holds a member with an unsafe name."},
        {"absolute name", [](BuiltZip& z) { z.bytes[z.directoryRecords[1] + 46] = '/'; },
         "The zip file holds a member with an unsafe name."},
        {"drive letter", [](BuiltZip& z) { std::copy_n("C:", 2, z.bytes.begin() + z.directoryRecords[1] + 46); },
         "The zip file holds a member with an unsafe name."},
        {"backslash parent folder", [](BuiltZip& z) { std::copy_n("..\\a", 4, z.bytes.begin() + z.directoryRecords[1] + 46); },
         "The zip file holds a member with an unsafe name."},
        {"name with a NUL", [](BuiltZip& z) { z.bytes[z.directoryRecords[1] + 47] = 0; },
         "The zip file holds a member with an unsafe name."},
        {"duplicate names", [](BuiltZip& z) { std::copy_n("data.bin", 8, z.bytes.begin() + z.directoryRecords[2] + 46); z.put16(z.directoryRecords[2] + 28, 8); },
         "The zip file's directory lists a member twice."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto zip = sampleSet();
        c.damage(zip);
        const EmulatorError error = errorOf([&] {
            if (c.wholeSet) ROMLoader::zipContents(zip.bytes); else ROMLoader::loadFromZip(zip.bytes);
        });
        EXPECT_EQ(error.kind(), Kind::corrupt);
        EXPECT_EQ(error.description(), c.sentence);
        if (c.wholeSet) continue;
        // As a file the user chose for a system, the same damage is said of the file by
        // its name, with the system no game of which it gives; a member's size over the
        // system's largest is refused from the directory first.
        const EmulatorError named = errorOf([&] { ROMLoader::loadGame(zip.bytes, "set.zip", BuiltInSystem::nes); });
        const std::string text = named.description();
        if (named.kind() == Kind::unsupportedROM) {
            EXPECT_EQ(text, "Game.bin in set.zip is larger than any Nintendo Entertainment System game.");
            continue;
        }
        EXPECT_EQ(named.kind(), Kind::corrupt);
        EXPECT_TRUE(text.rfind("set.zip", 0) == 0 || text.rfind("In set.zip, ", 0) == 0) << text;
        const std::string tail = ", so no Nintendo Entertainment System game can be read from it.";
        EXPECT_TRUE(text.size() > tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0) << text;
        EXPECT_EQ(text.find(". "), std::string::npos) << text;
    }
    EXPECT_EQ(errorOf([&] { ROMLoader::loadGame(std::vector<uint8_t>(100, 7), "x.zip", BuiltInSystem::gba); })
                  .description(),
              "x.zip lacks the directory that ends every zip file, so no Game Boy Advance game can be read from it.");
    EXPECT_EQ(errorOf([&] { ROMLoader::loadGame(buildZip({{"notes.txt", {1}}}).bytes, "x.zip", BuiltInSystem::gba); })
                  .description(),
              "x.zip holds no Game Boy Advance game: it lacks a file that could be one.");
    EXPECT_EQ(errorOf([&] { ROMLoader::checkWholeArchive(std::vector<uint8_t>(100, 7), "x.zip", BuiltInSystem::c64); })
                  .description(),
              "x.zip lacks the directory that ends every zip file, so no Commodore 64 game can be read from it.");
    EXPECT_EQ(errorOf([&] { ROMLoader::checkWholeArchive(std::vector<uint8_t>(100, 7), "x.zip", BuiltInSystem::model2); })
                  .description(),
              "x.zip is not a zip file; Sega Model 2 games are played from their ROM set's zip file.");
}

TEST(ZipDamage, ZipBombsAreRefusedBeforeAnythingIsUnpacked) {
    // Overlapping members: many directory records sharing one compressed run.
    const std::vector<uint8_t> zeros(1 << 20, 0);
    auto one = buildZip({{"a.bin", zeros}});
    std::vector<uint8_t> bomb(one.bytes.begin(), one.bytes.begin() + one.directoryRecords[0]);
    const std::vector<uint8_t> record(one.bytes.begin() + one.directoryRecords[0], one.bytes.begin() + one.endRecord);
    const size_t directory = bomb.size();
    const int copies = 300;
    for (int i = 0; i < copies; ++i) {
        auto r = record;
        r[46] = uint8_t('A' + i % 26);  // distinct names
        r[47] = uint8_t('a' + i / 26);
        bomb.insert(bomb.end(), r.begin(), r.end());
    }
    BuiltZip z{bomb, {}, {}, bomb.size()};
    const std::vector<uint8_t> end = {0x50, 0x4B, 5, 6, 0, 0, 0, 0};
    z.bytes.insert(z.bytes.end(), end.begin(), end.end());
    for (int i = 0; i < 2; ++i) { z.bytes.push_back(uint8_t(copies)); z.bytes.push_back(uint8_t(copies >> 8)); }
    for (uint32_t v : {uint32_t(z.bytes.size() - 12 - directory), uint32_t(directory)})
        for (int i = 0; i < 4; ++i) z.bytes.push_back(uint8_t(v >> (8 * i)));
    z.bytes.push_back(0);
    z.bytes.push_back(0);
    EXPECT_EQ(errorOf([&] { ROMLoader::zipContents(z.bytes); }).description(),
              "The zip file is damaged: its members overlap.");
    EXPECT_EQ(ROMLoader::loadFromZip(z.bytes).data, zeros);  // one member is no bomb

    // Members that each pass the ceilings but add up to more than the set ceiling.
    auto big = buildZip({{"a.bin", pattern(100, 1)}, {"b.bin", pattern(100, 2)}});
    for (size_t r : big.directoryRecords) {
        big.put32(r + 20, 1 << 20);
        big.put32(r + 24, 600u << 20);
    }
    EXPECT_EQ(errorOf([&] { ROMLoader::zipContents(big.bytes); }).description(),
              "The zip file unpacks to more than 1 GiB, more than any game set holds.");
}

// --- Loading by path and by system ------------------------------------------------------

class ROMLoaderFiles : public ::testing::Test {
protected:
    void TearDown() override { ROMLoader::sevenZipLoader = nullptr; }
    TempDir dir;
};

TEST_F(ROMLoaderFiles, PlainFilesAndZipArchivesByExtension) {
    const auto game = pattern(5000, 1);
    const auto plain = dir.file("Game.nes", game);
    EXPECT_EQ(ROMLoader::load(plain).data, game);
    EXPECT_EQ(ROMLoader::load(plain).name, "Game.nes");

    const auto zipped = dir.file("Set.ZIP", buildZip({{"inner/Game.gb", game}}).bytes);
    const auto loaded = ROMLoader::load(zipped);
    EXPECT_EQ(loaded.name, "Game.gb");
    EXPECT_EQ(loaded.data, game);

    const auto empty = dir.file("empty.bin", {});
    EXPECT_TRUE(ROMLoader::load(empty).data.empty());

    try {
        ROMLoader::load((dir.path() / "missing.nes").string());
        ADD_FAILURE() << "a missing file loaded";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
        EXPECT_NE(std::string(e.what()).find("missing.nes"), std::string::npos);
    }
    EXPECT_THROW(ROMLoader::load(dir.path().string()), std::system_error);
}

TEST_F(ROMLoaderFiles, SevenZipGoesToTheHookOrIsRefused) {
    const auto path = dir.file("game.7z", {'7', 'z'});
    const EmulatorError refused = errorOf([&] { ROMLoader::load(path); });
    EXPECT_EQ(refused.kind(), EmulatorError::Kind::unsupportedROM);
    EXPECT_EQ(refused.description(), "7z archives are not read: game.7z.");

    std::string seen;
    int64_t seenLimit = 0;
    BuiltInSystem seenSystem = BuiltInSystem::apple2;
    ROMLoader::sevenZipLoader = [&](const std::string& p, int64_t limit, BuiltInSystem system) {
        seen = p;
        seenLimit = limit;
        seenSystem = system;
        return ROMLoader::Loaded{{1, 2, 3}, "inside.nes"};
    };
    const auto loaded = ROMLoader::load(path, BuiltInSystem::nes);
    EXPECT_EQ(seen, path);
    EXPECT_EQ(seenLimit, *ROMLoader::largestImage(BuiltInSystem::nes));  // for the hook to check before unpacking
    EXPECT_EQ(seenSystem, BuiltInSystem::nes);
    EXPECT_EQ(loaded.name, "inside.nes");
    EXPECT_EQ(loaded.data, (std::vector<uint8_t>{1, 2, 3}));

    ROMLoader::sevenZipLoader = [](const std::string&, int64_t, BuiltInSystem) -> ROMLoader::Loaded {
        throw EmulatorError::corrupt("The 7z archive contains no game.");
    };
    EXPECT_EQ(errorOf([&] { ROMLoader::load(path); }).description(), "The 7z archive contains no game.");
}

TEST_F(ROMLoaderFiles, SystemsThatTakeArchivesWhole) {
    const auto game = pattern(700, 2);
    const auto zipBytes = buildZip({{"a.rom", game}}).bytes;
    const auto zip = dir.file("mslug.zip", zipBytes);
    const auto sevenZip = dir.file("mslug.7z", {'7', 'z'});
    const auto disk = dir.file("Disk.D64", game);
    const auto nested = dir.file("Disk.zip", zipBytes);

    for (BuiltInSystem arcade : {BuiltInSystem::neogeo, BuiltInSystem::cps2, BuiltInSystem::namco22}) {
        const auto whole = ROMLoader::load(zip, arcade);
        EXPECT_EQ(whole.data, zipBytes);
        EXPECT_EQ(whole.name, "mslug.zip");
        const EmulatorError e = errorOf([&] { ROMLoader::load(sevenZip, arcade); });
        EXPECT_EQ(e.kind(), EmulatorError::Kind::unsupportedROM);
        EXPECT_EQ(e.description(), "mslug.7z is not a zip file; " + displayName(arcade) +
                                       " games are played from their ROM set's zip file.");
    }

    EXPECT_EQ(ROMLoader::load(nested, BuiltInSystem::c64).data, zipBytes);
    EXPECT_EQ(ROMLoader::load(disk, BuiltInSystem::c64).data, game);
    EXPECT_EQ(ROMLoader::load(nested, BuiltInSystem::nes).data, game);  // others open the zip

    const auto laserdisc = ROMLoader::load((dir.path() / "nothing-here" / "dragon.txt").string(), BuiltInSystem::laserdisc);
    EXPECT_TRUE(laserdisc.data.empty());
    EXPECT_EQ(laserdisc.name, "dragon.txt");
}

namespace {

// Bytes this process has read through read() so far.
int64_t bytesReadSoFar() {
    std::ifstream io("/proc/self/io");
    std::string key;
    int64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return -1;
}

}  // namespace

// A disc system's image is only checked to exist: a 6 GB (sparse) image costs no read;
// the same file on a cartridge system, or a PC Engine CD's HuCard, is still read.
TEST_F(ROMLoaderFiles, DiscImagesAreHandedOnByPathUnread) {
    const auto image = (dir.path() / "Big Game (Disc 1).chd").string();
    dir.file("Big Game (Disc 1).chd", {});
    fs::resize_file(image, int64_t(6) << 30);
    if (bytesReadSoFar() < 0) GTEST_SKIP() << "no /proc/self/io to count reads";

    for (BuiltInSystem disc : {BuiltInSystem::segacd, BuiltInSystem::pcenginecd, BuiltInSystem::saturn,
                               BuiltInSystem::cdi, BuiltInSystem::amigacd32, BuiltInSystem::amigacdtv}) {
        SCOPED_TRACE(rawValue(disc));
        const int64_t before = bytesReadSoFar();
        const auto loaded = ROMLoader::load(image, disc);
        EXPECT_LT(bytesReadSoFar() - before, 1 << 20);
        EXPECT_TRUE(loaded.data.empty());
        EXPECT_EQ(loaded.name, "Big Game (Disc 1).chd");

        try {
            ROMLoader::load((dir.path() / "gone.cue").string(), disc);
            ADD_FAILURE() << "a missing image was accepted";
        } catch (const std::system_error& e) {
            EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
            EXPECT_NE(std::string(e.what()).find("gone.cue"), std::string::npos);
        }
        EXPECT_THROW(ROMLoader::load(dir.path().string(), disc), std::system_error);
    }

    const auto game = pattern(3000, 4);
    const auto hucard = dir.file("Game.PCE", game);
    EXPECT_EQ(ROMLoader::load(hucard, BuiltInSystem::pcenginecd).data, game);
    const auto zipped = dir.file("Game.zip", buildZip({{"game.pce", game}}).bytes);
    EXPECT_EQ(ROMLoader::load(zipped, BuiltInSystem::pcenginecd).data, game);
    const auto cartridge = dir.file("Game.md", game);
    EXPECT_EQ(ROMLoader::load(cartridge, BuiltInSystem::megadrive).data, game);
}

// Media no real cartridge, disk or program could be, by system and file name: one byte
// over the largest is refused from the size alone (sparse files), the largest is read.
TEST_F(ROMLoaderFiles, EachMediumsLargestSizeByNameAndSystem) {
    constexpr int64_t KiB = 1024, MiB = 1024 * KiB;
    using S = BuiltInSystem;
    const struct {
        S system;
        const char* name;
        int64_t largest;  // -1: no limit
    } cases[] = {
        {S::c64, "Game.prg", 64 * KiB + 2},
        {S::c64, "Game.bin", 64 * KiB + 2},  // any other name is read as a program
        {S::c64, "Game.p00", 64 * KiB + 28},
        {S::c64, "Game.d64", 802 * 257},
        {S::c64, "Game.t64", 16 * MiB + 64 * KiB + 2},
        {S::c64, "Game.tap", 20 + 5400 * 10000 * 2},  // 90 minutes of pulses, half waves
        {S::plus4, "Game.prg", 64 * KiB + 2},
        {S::plus4, "Game.tap", 20 + 5400 * 10000 * 2},  // 90 minutes of pulses, half waves
        {S::vic20, "Game.prg", 64 * KiB + 2},
        {S::vic20, "Game.p00", 64 * KiB + 28},
        {S::vic20, "Game.a0", 64 * KiB + 2},  // cartridges: a load address and 64 KiB at most
        {S::vic20, "Game.tap", 20 + 5400 * 10000 * 2},  // 90 minutes of pulses, half waves
        {S::vic20, "Game.zip", -1},
        {S::pet, "Game.prg", 64 * KiB + 2},
        {S::pet, "Game.d64", 802 * 257},
        {S::pet, "Game.d80", 2083 * 257},
        {S::pet, "Game.d82", 4166 * 257},
        {S::pet, "Game.t64", 16 * MiB + 64 * KiB + 2},
        {S::pet, "Game.tap", 20 + 5400 * 10000 * 2},  // 90 minutes of pulses, half waves
        {S::bbcmicro, "Game.ssd", 200 * KiB},
        {S::bbcmicro, "Game.img", 200 * KiB},
        {S::bbcmicro, "Game.dsd", 400 * KiB},
        {S::coco, "Game.dsk", 4 + 42 * 2 * 10000},
        {S::coco, "Game.ccc", MiB},
        {S::coco, "Game.cas", 5400 * 3000 / 8},  // 90 minutes at 3,000 baud
        {S::dragon32, "Game.cas", 5400 * 3000 / 8},
        {S::dragon32, "Game.rom", MiB},
        {S::dragon32, "Game.jvc", 4 + 42 * 2 * 10000},
        {S::intellivision, "Game.int", 256 * KiB + 1},
        {S::archimedes, "Game.adf", 1600 * KiB},
        {S::amiga, "Game.adf", 2 * 901120},  // a high-density disk
        {S::amiga1200, "Game.adz", 2 * MiB},
        {S::x68000, "Game.dim", 256 + 170 * 9 * KiB},
        {S::virtualBoy, "Game.vb", 16 * MiB},
        {S::wonderswan, "Game.ws", 16 * MiB},
        {S::wonderswancolor, "Game.wsc", 16 * MiB},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.system)) + " " + c.name);
        const auto limit = ROMLoader::largestImage(c.system, ROMLoader::extension(c.name));
        if (c.largest < 0) {
            EXPECT_FALSE(limit);
            continue;
        }
        ASSERT_TRUE(limit);
        EXPECT_EQ(*limit, c.largest);
        // A Commodore tape is read as far as its header says, which here is all of it.
        const bool tape = ROMLoader::headerBytes(c.system, c.name) > 0;
        auto head = [&](int64_t size) {
            std::vector<uint8_t> h;
            if (!tape) return h;
            const std::string tag = "C64-TAPE-RAW";
            h.assign(tag.begin(), tag.end());
            h.resize(20, 0);
            for (int i = 0; i < 4; ++i) h[size_t(16 + i)] = uint8_t(uint64_t(size - 20) >> (8 * i));
            return h;
        };
        const auto path = dir.file(c.name, head(c.largest + 1));
        fs::resize_file(path, c.largest + 1);
        EXPECT_EQ(errorOf([&] { ROMLoader::load(path, c.system); }).description(),
                  std::string(c.name) + " is larger than any " + displayName(c.system) + " game.");
        dir.file(c.name, head(c.largest));
        fs::resize_file(path, c.largest);
        EXPECT_EQ(int64_t(ROMLoader::load(path, c.system).data.size()), c.largest);
    }
}

// Every system with a largest image refuses a file or zip member one byte over it from
// its size alone: nothing of the file is read and nothing is unpacked.
TEST_F(ROMLoaderFiles, ImagesOverTheSystemsLargestAreRefusedUnread) {
    if (bytesReadSoFar() < 0) GTEST_SKIP() << "no /proc/self/io to count reads";
    int limited = 0;
    for (BuiltInSystem system : allBuiltInSystems()) {
        const auto limit = ROMLoader::largestImage(system);
        if (!limit) continue;
        EXPECT_FALSE(opensDiscByPath(system, "pce"));
        SCOPED_TRACE(rawValue(system));
        ++limited;
        const std::string expected = " is larger than any " + displayName(system) + " game.";

        const auto big = dir.file("Big.pce", {});
        fs::resize_file(big, *limit + 1);  // sparse: costs no disk
        int64_t before = bytesReadSoFar();
        auto error = errorOf([&] { ROMLoader::load(big, system); });
        EXPECT_EQ(error.kind(), EmulatorError::Kind::unsupportedROM);
        EXPECT_EQ(error.description(), "Big.pce" + expected);
        EXPECT_LT(bytesReadSoFar() - before, 1 << 16);

        // A zip member whose directory entry claims one byte more than the limit: its
        // 100 real bytes would fail the unpacking with another sentence.
        auto zip = buildZip({{"big.rom", pattern(100, 1)}});
        zip.put32(zip.directoryRecords[0] + 24, uint32_t(*limit + 1));
        const auto zipped = dir.file("Big.zip", zip.bytes);
        error = errorOf([&] { ROMLoader::load(zipped, system); });
        EXPECT_EQ(error.description(), "big.rom in Big.zip" + expected);
    }
    EXPECT_EQ(limited, 41);

    // At the limit a file is read once, into a buffer of its own size.
    const int64_t limit = *ROMLoader::largestImage(BuiltInSystem::atari5200);
    const auto game = pattern(size_t(limit), 9);
    const auto path = dir.file("Game.a52", game);
    const int64_t before = bytesReadSoFar();
    const auto loaded = ROMLoader::load(path, BuiltInSystem::atari5200);
    EXPECT_EQ(loaded.data, game);
    EXPECT_EQ(loaded.data.capacity(), game.size());
    EXPECT_LT(bytesReadSoFar() - before, limit + 4096);
}

// A zip inside a zip is opened as an archive, one level deep, on every system that takes
// its game from a zip: the core gets the game, never the inner archive's bytes. Deeper
// archives and a 7z inside a zip are refused with a sentence naming both files.
TEST_F(ROMLoaderFiles, AnArchiveInsideAZipIsOpenedOnceOrRefused) {
    using S = BuiltInSystem;
    const auto game = pattern(3000, 7);
    const auto inner = buildZip({{"Game.bin", game}}).bytes;
    const auto outer = dir.file("outer.zip", buildZip({{"inner.zip", inner}}).bytes);
    // Known only by its bytes: a zip named as a cartridge.
    const auto disguised = dir.file("disguised.zip", buildZip({{"game.a26", inner}}).bytes);
    for (S system : {S::atari2600, S::gba, S::megadrive, S::vectrex, S::intellivision, S::jaguar, S::nes}) {
        SCOPED_TRACE(rawValue(system));
        for (const auto& path : {outer, disguised}) {
            const auto loaded = ROMLoader::load(path, system);
            EXPECT_EQ(loaded.name, "Game.bin");
            EXPECT_EQ(loaded.data, game);
        }
        const auto deep = dir.file("deep.zip", buildZip({{"inner.zip", buildZip({{"deeper.zip", inner}}).bytes}}).bytes);
        EXPECT_EQ(errorOf([&] { ROMLoader::load(deep, system); }).description(),
                  "inner.zip inside deep.zip holds another archive, deeper.zip; no " + displayName(system) +
                      " game is read from an archive that deep.");
        const std::vector<uint8_t> sevenZip = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C, 0, 4, 1, 2, 3, 4};
        const auto holding7z = dir.file("holds.zip", buildZip({{"game.7z", sevenZip}}).bytes);
        const EmulatorError refused = errorOf([&] { ROMLoader::load(holding7z, system); });
        EXPECT_EQ(refused.kind(), EmulatorError::Kind::unsupportedROM);
        EXPECT_EQ(refused.description(), "holds.zip holds game.7z, an archive Vantile opens only as a file of its own, "
                                         "so no " + displayName(system) + " game is read from it.");
    }
    // The inner archive's own damage names both files.
    const auto cut = dir.file("cut.zip", buildZip({{"inner.zip", std::vector<uint8_t>(inner.begin(), inner.end() - 30)}}).bytes);
    const std::string sentence = errorOf([&] { ROMLoader::load(cut, S::gba); }).description();
    EXPECT_NE(sentence.find("inner.zip inside cut.zip"), std::string::npos) << sentence;
}

// A member's start, stored or deflated, is unpacked no further than asked; asking for all
// of it (or more) is the CRC-checked whole. A Commodore tape in a zip is read as far as its
// header says, and one whose start is no tape is left out unread.
TEST(ZipReader, TheStartOfAMemberAndTapesByTheirHeader) {
    std::vector<uint8_t> data(100000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7 + i / 256);
    for (bool deflate : {false, true}) {
        SCOPED_TRACE(deflate ? "deflated" : "stored");
        const auto zip = buildZip({{"a.bin", data, deflate}}).bytes;
        const auto entry = ZipReader::entries(zip).at(0);
        for (int64_t count : {int64_t(0), int64_t(20), int64_t(65536), int64_t(100000), int64_t(200000)}) {
            const auto start = ZipReader::extractFirst(entry, zip, count);
            const size_t n = size_t(std::min<int64_t>(count, int64_t(data.size())));
            EXPECT_EQ(start, std::vector<uint8_t>(data.begin(), data.begin() + long(n))) << count;
        }
    }
    std::vector<uint8_t> tape(20 + 5000, 0x30);
    std::memcpy(tape.data(), "C64-TAPE-RAW", 12);
    tape[16] = 4, tape[17] = tape[18] = tape[19] = 0;  // four bytes of pulses, then what the header does not count
    const auto zip = buildZip({{"game.tap", tape}, {"noise.tap", std::vector<uint8_t>(200000, 0)}}).bytes;
    const auto contents = ROMLoader::zipContents(zip, BuiltInSystem::c64);
    EXPECT_EQ(contents.at("game.tap"), std::vector<uint8_t>(tape.begin(), tape.begin() + 24));
    EXPECT_EQ(contents.count("noise.tap"), 0u);
    EXPECT_EQ(ROMLoader::zipContents(zip).at("game.tap"), tape);  // without a system, whole
}

// A device gives no size. Where its start shows how the core judges the whole (a NES file
// that is no iNES game or disk, an Amiga file that is no archive, a zip that does not start
// as one), it is read no further than the core needs to refuse it as it would the whole;
// else to the system's bound and refused past it, in the one read of its bytes.
TEST_F(ROMLoaderFiles, ADeviceIsReadOnlyAsFarAsItsStartDecides) {
    using S = BuiltInSystem;
    if (!fs::exists("/dev/zero") || bytesReadSoFar() < 0) GTEST_SKIP() << "no /dev/zero or /proc/self/io";
    struct Case {
        S system;
        const char* name;
        int64_t handed;        // the bytes the core is handed, or -1 where the loader refuses
        std::string sentence;  // the loader's refusal
    };
    const Case cases[] = {
        {S::nes, "Zero.nes", 17, {}},
        {S::nes, "Zero.fds", 17, {}},
        {S::amiga, "zero", 2 * 901120 + 1, {}},
        {S::amiga1200, "Zero.adz", 2 * 901120 + 1, {}},
        // Named as an archive, it is read to the bound: the core takes it as one whatever its start.
        {S::amiga, "Zero.lha", -1, "Zero.lha is larger than any Commodore Amiga 500 game."},
        // The core takes any bytes up to its bound.
        {S::gba, "Zero.gba", -1, "Zero.gba is larger than any Game Boy Advance game."},
        {S::nes, "Zero.zip", -1,
         "Zero.zip lacks the directory that ends every zip file, so no Nintendo Entertainment System game can be read "
         "from it."},
        {S::c64, "Zero.zip", -1,
         "Zero.zip lacks the directory that ends every zip file, so no Commodore 64 game can be read from it."},
        {S::model2, "zero.zip", -1, "zero.zip is not a zip file; Sega Model 2 games are played from their ROM set's zip file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rawValue(c.system) + " " + c.name);
        const fs::path link = dir.path() / c.name;
        fs::remove(link);
        fs::create_symlink("/dev/zero", link);
        const int64_t before = bytesReadSoFar();
        if (c.handed >= 0) {
            const auto loaded = ROMLoader::load(link.string(), c.system);
            EXPECT_EQ(int64_t(loaded.data.size()), c.handed);
            EXPECT_EQ(loaded.data, std::vector<uint8_t>(size_t(c.handed), 0));
            EXPECT_LT(bytesReadSoFar() - before, c.handed + 4096);
            continue;
        }
        EXPECT_EQ(errorOf([&] { ROMLoader::load(link.string(), c.system); }).description(), c.sentence);
        const int64_t read = bytesReadSoFar() - before;
        if (c.system == S::gba) {
            EXPECT_GE(read, (32 << 20) + 1);  // once, to one byte past the bound
            EXPECT_LT(read, (32 << 20) + 4096);
        } else if (c.system != S::amiga) {
            EXPECT_LT(read, 4096);
        }
    }
}
