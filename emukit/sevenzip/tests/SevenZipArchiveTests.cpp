#include "emukit/sevenzip/SevenZipArchive.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "emukit/Checksums.hpp"
#include "emukit/EmulatorError.hpp"
#include "emukit/ROMLoader.hpp"
#include "emukit/sevenzip/SevenZipHeader.hpp"
#include "emukit/sevenzip/sevenzip.h"

using namespace vantile;
namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> pattern(size_t size, uint32_t seed) {
    std::vector<uint8_t> v(size);
    uint32_t x = seed * 2654435761u + 1;
    for (auto& byte : v) {
        x ^= x << 13; x ^= x >> 17; x ^= x << 5;
        byte = uint8_t(x);
    }
    return v;
}

// Text-like data that compresses, with x86 call opcodes so the BCJ filters have work.
std::vector<uint8_t> codeLike(size_t size, uint32_t seed) {
    auto v = pattern(size, seed);
    for (size_t i = 0; i < size; ++i) v[i] = (i % 7 == 0) ? 0xE8 : uint8_t('a' + v[i] % 6);
    return v;
}

std::vector<uint8_t> readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The signature header of an archive's bytes: where its header starts and how long it
// is, and, after the header was edited, its length and both checksums written anew.
struct SignatureHeader {
    std::vector<uint8_t>& bytes;
    uint64_t get64(size_t at) const {
        uint64_t v = 0;
        for (int i = 7; i >= 0; --i) v = v << 8 | bytes[at + size_t(i)];
        return v;
    }
    void put32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(v >> (8 * i));
    }
    size_t start() const { return 32 + size_t(get64(12)); }
    size_t length() const { return size_t(get64(20)); }
    void reseal(size_t length) {
        for (int i = 0; i < 8; ++i) bytes[20 + size_t(i)] = uint8_t(uint64_t(length) >> (8 * i));
        put32(28, Checksums::crc32(std::span(bytes.data() + start(), length)));
        put32(8, Checksums::crc32(std::span(bytes.data() + 12, 20)));
    }
};

bool haveSevenZip() { return std::system("command -v 7z >/dev/null 2>&1") == 0; }

// A folder of member files and the archives made from it with the 7z tool.
class SevenZipFixture : public ::testing::Test {
protected:
    void SetUp() override {
        if (!haveSevenZip()) GTEST_SKIP() << "the 7z tool (p7zip-full) is not installed";
        std::string pattern = (fs::temp_directory_path() / "vantile-7z-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        fs::create_directories(dir / "in" / "Roms");
    }
    void TearDown() override {
        ROMLoader::sevenZipLoader = nullptr;
        sevenzip::limits() = sevenzip::Limits{};
        if (!dir.empty()) fs::remove_all(dir);
    }

    void put(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream(dir / "in" / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        members[name] = bytes;
    }

    // Archives everything in "in" with the given switches; returns the archive's path.
    std::string archive(const std::string& name, const std::string& switches) {
        const fs::path out = dir / name;
        const std::string command = "cd '" + (dir / "in").string() + "' && 7z a -bd -y -t7z " + switches + " '" +
                                    out.string() + "' . >/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return out.string();
    }

    fs::path dir;
    std::map<std::string, std::vector<uint8_t>> members;
};

}  // namespace

TEST_F(SevenZipFixture, MembersOfEveryCodecComeBackExactly) {
    put("Roms/Game.bin", codeLike(120000, 1));
    put("noise.dat", pattern(70000, 2));
    put("readme.txt", std::vector<uint8_t>(5000, 'r'));
    struct Case { const char* what; const char* switches; };
    const Case cases[] = {
        {"LZMA", "-m0=LZMA"},
        {"LZMA2", "-m0=LZMA2"},
        {"BCJ and LZMA", "-m0=BCJ -m1=LZMA"},
        {"BCJ2", "-mf=BCJ2 -m0=LZMA"},
        {"delta and LZMA2", "-m0=Delta:4 -m1=LZMA2"},
        {"PPMd", "-m0=PPMd"},
        {"BZip2", "-m0=BZip2"},
        {"Deflate", "-m0=Deflate"},
        {"stored", "-m0=Copy"},
        {"not solid", "-ms=off"},
        {"headers uncompressed", "-mhc=off"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto path = archive(std::string(c.what) + ".7z", c.switches);
        const auto archive = SevenZipArchive::open(path);
        ASSERT_TRUE(archive);
        ASSERT_EQ(archive->entries().size(), members.size());  // the Roms folder is not an entry
        // Backwards, so a solid block is read again from the start.
        for (auto it = archive->entries().rbegin(); it != archive->entries().rend(); ++it) {
            SCOPED_TRACE(it->name);
            ASSERT_TRUE(members.count(it->name));
            EXPECT_EQ(it->size, int64_t(members[it->name].size()));
            EXPECT_EQ(it->crc, Checksums::crc32(members[it->name]));  // read from the header database
            const auto bytes = archive->extract(*it);
            ASSERT_TRUE(bytes);
            EXPECT_EQ(*bytes, members[it->name]);
            EXPECT_EQ(archive->extract(*it), bytes);  // again, from the kept copy
        }
        EXPECT_LE(archive->entries().back().index, 3u);  // indices count the folder
    }
}

TEST_F(SevenZipFixture, NamesOutsideTheBasicPlaneAndSpecialCases) {
    const std::string name = "Caf\xC3\xA9 \xF0\x9F\x98\x80.nes";  // é and an emoji
    put(name, pattern(100, 1));
    put("empty.gb", {});
    const auto path = archive("names.7z", "");
    const auto archive = SevenZipArchive::open(path);
    ASSERT_TRUE(archive);
    std::map<std::string, SevenZipArchive::Entry> byName;
    for (const auto& e : archive->entries()) byName[e.name] = e;
    ASSERT_TRUE(byName.count(name));
    EXPECT_EQ(archive->extract(byName[name]), members[name]);
    ASSERT_TRUE(byName.count("empty.gb"));
    EXPECT_EQ(byName["empty.gb"].size, 0);
    EXPECT_FALSE(byName["empty.gb"].crc);  // nothing stored, so no CRC
    EXPECT_FALSE(archive->extract(byName["empty.gb"]));

    // The flat name call: the needed length, whole characters only when cut short.
    sevenzip_archive* handle = sevenzip_open(path.c_str());
    ASSERT_NE(handle, nullptr);
    uint32_t index = 0;
    char buffer[64];
    while (index < sevenzip_count(handle) && (sevenzip_name(handle, index, buffer, sizeof buffer), name != buffer)) ++index;
    ASSERT_LT(index, sevenzip_count(handle));
    EXPECT_EQ(sevenzip_name(handle, index, nullptr, 0), name.size() + 1);
    char small[7];
    std::fill(std::begin(small), std::end(small), 'x');
    sevenzip_name(handle, index, small, 6);
    EXPECT_EQ(std::string(small, 5), "Caf\xC3\xA9");
    EXPECT_EQ(small[5], 'x');  // no NUL when the name doesn't fit
    EXPECT_EQ(sevenzip_is_directory(handle, 999), 0);
    const uint8_t* data = nullptr;
    size_t size = 0;
    EXPECT_EQ(sevenzip_extract(handle, 999, &data, &size), 1);
    sevenzip_close(handle);
    sevenzip_close(nullptr);
}

TEST_F(SevenZipFixture, FoldersOnlyAndFilesThatAreNo7zArchives) {
    fs::create_directories(dir / "in" / "Empty" / "Deeper");
    const auto folders = archive("folders.7z", "");
    const auto archive = SevenZipArchive::open(folders);
    ASSERT_TRUE(archive);
    EXPECT_TRUE(archive->entries().empty());

    std::ofstream(dir / "plain.7z") << "this is not an archive";
    EXPECT_FALSE(SevenZipArchive::open((dir / "plain.7z").string()));
    EXPECT_FALSE(SevenZipArchive::open((dir / "missing.7z").string()));
    EXPECT_FALSE(SevenZipArchive::open(std::vector<uint8_t>{}));
}

TEST_F(SevenZipFixture, DamagedArchivesNeverGiveWrongBytes) {
    put("Game.md", codeLike(200000, 5));
    const auto path = archive("good.7z", "-m0=LZMA2");
    const auto good = readFile(path);

    // Every cut either fails to open or fails to unpack; none crashes.
    for (size_t length = 0; length < good.size(); length += std::max<size_t>(1, good.size() / 300)) {
        const auto archive = SevenZipArchive::open(std::span(good.data(), length));
        if (!archive) continue;
        for (const auto& e : archive->entries()) EXPECT_FALSE(archive->extract(e)) << length;
    }
    // A flipped byte in the packed data is caught by the decoder or the stored CRC.
    for (size_t at : {size_t(40), size_t(1000), good.size() / 2}) {
        auto bad = good;
        bad[at] ^= 0x55;
        const auto archive = SevenZipArchive::open(bad);
        ASSERT_TRUE(archive) << at;
        ASSERT_EQ(archive->entries().size(), 1u);
        EXPECT_FALSE(archive->extract(archive->entries()[0])) << at;
    }
}

TEST_F(SevenZipFixture, EncryptedArchivesAreRefused) {
    put("Game.nes", pattern(1000, 6));
    const auto dataOnly = SevenZipArchive::open(archive("secret.7z", "-psecret"));
    ASSERT_TRUE(dataOnly);
    ASSERT_EQ(dataOnly->entries().size(), 1u);
    EXPECT_FALSE(dataOnly->extract(dataOnly->entries()[0]));
    EXPECT_FALSE(SevenZipArchive::open(archive("hidden.7z", "-psecret -mhe=on")));
}

TEST_F(SevenZipFixture, HookLoadsTheGameThroughTheROMLoader) {
    // The game library installs a reader like this one; the loader hands .7z paths to it.
    put("Roms/Tetris (USA).gb", pattern(32768, 7));
    put("readme.txt", std::vector<uint8_t>(40000, 't'));
    const auto path = archive("tetris.7z", "");
    ROMLoader::sevenZipLoader = [](const std::string& p, int64_t, BuiltInSystem) {
        const auto archive = SevenZipArchive::open(p);
        if (!archive) throw EmulatorError::corrupt("Couldn't open the 7z archive.");
        for (const auto& e : archive->entries()) {
            if (e.size == 0 || ROMLoader::isNotGameExtension(ROMLoader::extension(e.name))) continue;
            auto bytes = archive->extract(e);
            if (!bytes) throw EmulatorError::corrupt("Couldn't unpack " + e.name + ".");
            return ROMLoader::Loaded{std::move(*bytes), ROMLoader::fileName(e.name)};
        }
        throw EmulatorError::corrupt("The 7z archive contains no game.");
    };
    const auto loaded = ROMLoader::load(path, BuiltInSystem::gameboy);
    EXPECT_EQ(loaded.name, "Tetris (USA).gb");
    EXPECT_EQ(loaded.data, members["Roms/Tetris (USA).gb"]);
}

TEST_F(SevenZipFixture, CeilingsOnCoderMemoryFileCountAndMemberSize) {
    put("Game.bin", codeLike(300000, 9));
    put("b.txt", std::vector<uint8_t>(2000, 'b'));
    put("c.txt", std::vector<uint8_t>(20, 'c'));
    const std::string lzma = archive("lzma.7z", "-m0=LZMA:d=1m"), lzma2 = archive("lzma2.7z", "-m0=LZMA2:d=1m"),
                      ppmd = archive("ppmd.7z", "-m0=PPMd:mem=1m"), copy = archive("copy.7z", "-m0=Copy -mhc=off");
    for (const auto& path : {lzma, lzma2, ppmd, copy}) EXPECT_TRUE(SevenZipArchive::open(path)) << path;

    sevenzip::limits().maxDictionary = 64 << 10;  // less than these archives ask for
    for (const auto& path : {lzma, lzma2, ppmd}) EXPECT_FALSE(SevenZipArchive::open(path)) << path;
    EXPECT_TRUE(SevenZipArchive::open(copy));

    sevenzip::limits() = {};
    sevenzip::limits().maxFiles = 2;
    EXPECT_FALSE(SevenZipArchive::open(lzma2));

    sevenzip::limits() = {};
    sevenzip::limits().maxMemberSize = 5000;
    const auto archive = SevenZipArchive::open(lzma2);
    ASSERT_TRUE(archive);
    for (const auto& e : archive->entries()) EXPECT_EQ(bool(archive->extract(e)), e.size <= 5000) << e.name;
}

// Over a gigabyte unpacked: refused before any decoding, like a zip member.
TEST_F(SevenZipFixture, MembersOverTheCeilingAreRefusedLong) {
    {
        std::ofstream big(dir / "in" / "huge.bin", std::ios::binary);
        big.seekp((int64_t(1) << 30) + 1);
        big.put(0);
    }
    put("small.bin", pattern(100, 8));
    const auto archive = SevenZipArchive::open(this->archive("huge.7z", "-mx=1 -m0=LZMA2 -ms=off"));
    fs::remove(dir / "in" / "huge.bin");
    ASSERT_TRUE(archive);
    for (const auto& e : archive->entries()) {
        if (e.name == "huge.bin") {
            EXPECT_GT(e.size, int64_t(1) << 30);
            EXPECT_FALSE(archive->extract(e));
        } else {
            EXPECT_EQ(archive->extract(e), members[e.name]);
        }
    }
}

// Archive properties (which no writer emits) make decoders step through the header
// differently; an archive with them is refused rather than read two ways.
TEST_F(SevenZipFixture, ArchivePropertiesInTheHeaderAreRefused) {
    put("Game.bin", codeLike(3000, 4));
    const std::string path = archive("plain.7z", "-m0=Copy -mhc=off");
    ASSERT_TRUE(SevenZipArchive::open(path));
    auto bytes = readFile(path);
    ASSERT_GE(bytes.size(), 32u);
    SignatureHeader header{bytes};
    const size_t start = header.start(), length = header.length();
    ASSERT_EQ(start + length, bytes.size());
    ASSERT_EQ(bytes[start], 0x01);  // a plain header
    // kArchiveProperties with one empty property of type 0x19, then its end.
    const uint8_t properties[] = {0x02, 0x19, 0x00, 0x00};
    bytes.insert(bytes.begin() + std::ptrdiff_t(start) + 1, std::begin(properties), std::end(properties));
    header.reseal(length + 4);
    EXPECT_FALSE(SevenZipArchive::open(std::span<const uint8_t>(bytes)));
}

// A member name holding a lone UTF-16 surrogate (which the decoder cannot convert) is
// listed with U+FFFD in its place; the archive still opens and the game inside still
// comes out.
TEST_F(SevenZipFixture, ALoneSurrogateInANameBecomesAReplacementCharacter) {
    put("Game1.nes", codeLike(3000, 5));
    put("Other.nes", codeLike(2000, 6));
    const std::string path = archive("surrogate.7z", "-m0=Copy -mhc=off");
    auto bytes = readFile(path);
    SignatureHeader header{bytes};
    const size_t start = header.start(), length = header.length();
    ASSERT_EQ(bytes[start], 0x01);  // a plain header
    // "1" in UTF-16LE inside "Game1.nes" becomes a high surrogate with no low one after it.
    const uint8_t one[] = {'e', 0, '1', 0, '.', 0};
    auto at = std::search(bytes.begin() + std::ptrdiff_t(start), bytes.end(), std::begin(one), std::end(one));
    ASSERT_NE(at, bytes.end());
    at[2] = 0x00;
    at[3] = 0xD8;
    header.reseal(length);

    const auto opened = SevenZipArchive::open(std::span<const uint8_t>(bytes));
    ASSERT_TRUE(opened);
    std::map<std::string, SevenZipArchive::Entry> byName;
    for (const auto& e : opened->entries()) byName[e.name] = e;
    const std::string repaired = "Game\xEF\xBF\xBD.nes";
    ASSERT_TRUE(byName.count(repaired));
    EXPECT_EQ(opened->extract(byName[repaired]), members["Game1.nes"]);
    ASSERT_TRUE(byName.count("Other.nes"));
    EXPECT_EQ(opened->extract(byName["Other.nes"]), members["Other.nes"]);
}
