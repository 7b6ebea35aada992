// LHA archives and the LH5 decoder: the checked-in fixtures (made with jlha, compared
// with lhasa's extraction when it is installed), headers and streams made by hand for
// the refusals.

#include "systems/amiga/archives/LH5.hpp"
#include "systems/amiga/archives/LHA.hpp"
#include "systems/amiga/tests/AmigaTestSupport.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

namespace vantile::amiga {
namespace {

using testing::readFile;

// The path is pasted together from adjacent string literals, so VANTILE_SOURCE_DIR has to expand
// to a literal, not to a variable.
std::string fixture(const std::string& name) {
    std::string path = VANTILE_SOURCE_DIR "/systems/amiga/tests/fixtures/lha/";
    path += name;
    return path;
}

// One byte per character, so a 0 byte or a byte above 0x7F in the string comes through unchanged
// as long as the string itself was built with its full length.
std::vector<uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

// Runs a call that should be refused and hands back the sentence of the LHAError, so that tests
// compare whole messages. Another exception type is not caught here and fails the test that called
// it.
std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const LHAError& e) {
        return e.what();
    }
    // A call that succeeds gives this text, which matches none of the expected sentences, so a
    // refusal that stops happening shows up as a plain string mismatch.
    return "no error";
}

// A level-0 header: H = 22 + L (method to CRC), data after it.
std::vector<uint8_t> level0(const std::string& method, const std::string& name, const std::vector<uint8_t>& data,
                            uint32_t original = 0xFFFFFFFF, int level = 0) {
    // The first byte counts what follows the first two bytes: method 5, three 32-bit fields 12,
    // attribute, level and name length 3, the name, CRC 2. For "FILE" that is 22 + 4 = 26, and the
    // data starts at 2 + 26 = 28. The checksum in the second byte stays 0, as does the CRC, so the
    // tests that unpack these entries rely on neither being enforced.
    std::vector<uint8_t> h = {uint8_t(22 + name.size()), 0};
    h.insert(h.end(), method.begin(), method.end());
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) h.push_back(uint8_t(v >> (8 * i)));
    };
    put32(uint32_t(data.size()));
    // 0xFFFFFFFF means "same as the data", which suits stored entries. Passing a number lets a
    // header promise a size that its data does not have, as the size limit rows do.
    put32(original == 0xFFFFFFFF ? uint32_t(data.size()) : original);
    put32(0);
    h.push_back(0x20);
    // The level lands at byte 20 (2 + 5 + 12 + 1), the offset that the refusal test overwrites.
    // Adding a field before it would make those edits hit something else.
    h.push_back(uint8_t(level));
    h.push_back(uint8_t(name.size()));
    h.insert(h.end(), name.begin(), name.end());
    h.push_back(0), h.push_back(0);  // CRC
    h.insert(h.end(), data.begin(), data.end());
    return h;
}

// One extended header without its sizes. In the archive it takes content + 3 bytes: the type in
// front and the two-byte size of the next header behind.
struct Ext {
    uint8_t type;
    std::vector<uint8_t> content;
};

// Level 1 (extended headers counted in the packed size) or level 2.
std::vector<uint8_t> withExtensions(int level, const std::string& method, const std::string& name,
                                    const std::vector<Ext>& exts, const std::vector<uint8_t>& data,
                                    int64_t packedOverride = -1) {
    std::vector<uint8_t> ext;
    for (size_t i = 0; i < exts.size(); ++i) {
        ext.push_back(exts[i].type);
        ext.insert(ext.end(), exts[i].content.begin(), exts[i].content.end());
        // Each header ends with the size of the one after it, and 0 ends the chain. For a 9-byte
        // folder followed by the 5-byte name "Intro", the folder header closes with 5 + 3 = 8 and
        // the name header with 0.
        uint16_t next = i + 1 < exts.size() ? uint16_t(exts[i + 1].content.size() + 3) : 0;
        ext.push_back(uint8_t(next)), ext.push_back(uint8_t(next >> 8));
    }
    // The size of the first extended header belongs in the base header, since no earlier extended
    // header can carry it. With no extensions it is 0 and the chain is empty from the start.
    uint16_t first = exts.empty() ? 0 : uint16_t(exts[0].content.size() + 3);
    std::vector<uint8_t> h;
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) h.push_back(uint8_t(v >> (8 * i)));
    };
    // Level 1 counts the extended headers as packed bytes, level 2 counts them in its header size.
    // A reader therefore has to subtract them at level 1 and must not do so at level 2.
    uint32_t packed = uint32_t(data.size() + (level == 1 ? ext.size() : 0));
    // An override makes the packed size disagree with the bytes that follow. Any value from 0 up
    // is used, so -1 has to stay the mark for "no override".
    if (packedOverride >= 0) packed = uint32_t(packedOverride);
    if (level == 1) {
        // 25 is the level-0 count of 22 plus the system byte and the two-byte size of the first
        // extended header. The extended headers themselves are not part of this count.
        h = {uint8_t(25 + name.size()), 0};
        h.insert(h.end(), method.begin(), method.end());
        put32(packed);
        put32(uint32_t(data.size()));
        put32(0);
        h.push_back(0x20), h.push_back(1), h.push_back(uint8_t(name.size()));
        h.insert(h.end(), name.begin(), name.end());
        h.push_back(0), h.push_back(0), h.push_back('A');
        h.push_back(uint8_t(first)), h.push_back(uint8_t(first >> 8));
    } else {
        // The level-2 size is 16 bits wide and covers the whole header, its own two bytes and the
        // extended headers included. The fixed part is 26 bytes, which puts the first extended
        // header's size at bytes 24 and 25. The name argument is not written at this level, so a
        // name has to come in as an extended header of type 1.
        uint16_t total = uint16_t(26 + ext.size());
        h = {uint8_t(total), uint8_t(total >> 8)};
        h.insert(h.end(), method.begin(), method.end());
        put32(packed);
        put32(uint32_t(data.size()));
        put32(0);
        h.push_back(0x20), h.push_back(2), h.push_back(0), h.push_back(0), h.push_back('A');
        h.push_back(uint8_t(first)), h.push_back(uint8_t(first >> 8));
    }
    h.insert(h.end(), ext.begin(), ext.end());
    h.insert(h.end(), data.begin(), data.end());
    return h;
}

// The first archive is taken by value and extended, so the caller's vector stays as it was and can
// be reused, as "good" is in the refusal test.
std::vector<uint8_t> cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// MSB-first bit writer for hand-made LH5 streams.
struct Bits {
    // The bytes so far, with "used" counting the bits taken in the last one. When it is 0 the next
    // bit opens a new byte, so unused low bits of the last byte stay 0.
    std::vector<uint8_t> out;
    int used = 0;
    void put(uint32_t value, int n) {
        // The highest of the n bits goes first. On an empty writer put(1, 5) gives the bits 00001,
        // which is the byte 0x08.
        for (int i = n - 1; i >= 0; --i) {
            if (used == 0) out.push_back(0);
            if (value >> i & 1) out.back() |= uint8_t(0x80 >> used);
            used = (used + 1) & 7;
        }
    }
    // A block whose three codes each stand for one symbol and take no bits.
    void singleSymbolBlock(int blockSize, int codeLengthSymbol, int symbol, int position, int positionBits = 4) {
        // A code table starts with a count of lengths, and a count of 0 means that one symbol
        // number follows instead. The block is 16 + 10 + 18 + 8 = 52 bits with 4-bit position
        // fields and 54 with 5-bit ones. Nothing follows for the symbols themselves, so the block
        // size alone says how often they repeat.
        put(uint32_t(blockSize), 16);
        put(0, 5), put(uint32_t(codeLengthSymbol), 5);
        put(0, 9), put(uint32_t(symbol), 9);
        put(0, positionBits), put(uint32_t(position), positionBits);
    }
};

// The defaults are the 8 KiB window of -lh5-, and 16 with 5 fits -lh7-. The file name passed here
// is the one that appears in the damage sentences the tests expect.
std::vector<uint8_t> lh5(const std::vector<uint8_t>& stream, size_t size, int dictionaryBits = 13,
                         int positionBits = 4) {
    LH5 d(stream.data(), stream.size(), dictionaryBits, positionBits);
    return d.decode(size, "GAME/FILE");
}

// Only the size is listed here; the tests check the bytes of selected files separately. A
// directory has size 0 and its path ends in "/".
struct Expected {
    std::string path;
    bool directory;
    size_t size;
};

// What make-fixtures.sh put in every archive, in jlha's order.
const std::vector<Expected> gameFolder = {
    {"Game/", true, 0},
    {"Game/readme.txt", false, 38594},
    {"Game/Caf\xC3\xA9.info", false, 10},
    {"Game/empty.txt", false, 0},
    {"Game/A rather long file name for an Amiga disk.txt", false, 500},
    {"Game/data/", true, 0},
    {"Game/data/zeros.bin", false, 70000},
    {"Game/data/random.bin", false, 5000},
    {"Game/Game.slave", false, 3000},
};

// The first three archives hold the same folder, so one expected list checks three header levels
// and three methods. zeros.bin is 70,000 bytes, more than the 65,536 of a 16-bit window, so
// decoding it has to carry on past one full window.
TEST(AmigaLHA, FixturesOfEveryLevelAndMethodUnpack) {
    const std::map<std::string, std::vector<Expected>> table = {
        {"level0-lh5.lha", gameFolder},
        {"level1-lh6.lha", gameFolder},
        {"level2-lh7.lha", gameFolder},
        {"level2-lh0.lha",
         {{"Game/Game.slave", false, 3000}, {"Game/Caf\xC3\xA9.info", false, 10}, {"Game/empty.txt", false, 0},
          {"Game/data/random.bin", false, 5000}}},
    };
    for (const auto& [file, expected] : table) {
        SCOPED_TRACE(file);
        auto entries = LHA::extract(readFile(fixture(file).c_str()));
        // The counts must agree before the loop indexes both lists by the same i.
        ASSERT_EQ(entries.size(), expected.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            const auto& e = entries[i];
            EXPECT_EQ(e.path(), expected[i].path);
            EXPECT_EQ(e.isDirectory, expected[i].directory) << e.path();
            EXPECT_EQ(e.data.size(), expected[i].size) << e.path();
            if (e.path() == "Game/data/zeros.bin") {
                EXPECT_EQ(e.data, std::vector<uint8_t>(70000, 0));
            }
            if (e.path() == "Game/Game.slave") {
                // The slave fixture counts upwards and wraps after 255, so byte 256 is 0 again. An
                // assertion stops at the first wrong byte instead of printing up to 3,000
                // failures.
                for (size_t k = 0; k < e.data.size(); ++k) ASSERT_EQ(e.data[k], uint8_t(k)) << k;
            }
            if (e.path() == "Game/Caf\xC3\xA9.info") {
                EXPECT_EQ(e.data, bytesOf("latin one\n"));
                // "Game/Caf" is eight bytes, so index 8 is the accented letter: one byte, 0xE9, in
                // pathBytes, but the two bytes C3 A9 in path().
                EXPECT_EQ(e.pathBytes.back() == 'o' && e.pathBytes[8] == 0xE9, true);
            }
        }
    }
    auto files = AmigaTools::unpackLHA(readFile(fixture("level2-lh0.lha").c_str()));
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(files[1].path, "Game/Caf\xC3\xA9.info");
    // The raw path is 8 + 1 + 5 = 14 bytes, while its UTF-8 form has 15. A length of 15 here would
    // mean that the converted text had been stored as the raw bytes.
    EXPECT_EQ(files[1].pathBytes.size(), 14u);
}

// Every file of every fixture is byte for byte what Debian's lhasa extracts.
TEST(AmigaLHA, FixturesMatchLhasa) {
    // The shell's own lookup decides whether the comparison can run. A machine without the tool
    // skips the test instead of failing it.
    if (std::system("command -v lhasa > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "lhasa is not installed (tools/install-deps.sh installs it); the comparison is skipped";
    for (const char* file : {"level0-lh5.lha", "level1-lh6.lha", "level2-lh7.lha", "level2-lh0.lha"}) {
        SCOPED_TRACE(file);
        // The process number and the archive name keep runs that happen at the same time, and the
        // four archives, in separate folders. The folder is emptied first because a leftover file
        // would spoil the count below.
        std::string dir = std::string(::testing::TempDir()) + "/vantile-lhasa-" + std::to_string(::getpid()) + "-" + file;
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::string command = "lhasa -xqw=\"" + dir + "\" \"" + fixture(file) + "\" > /dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
        int files = 0, onDisk = 0;
        for (const auto& e : LHA::extract(readFile(fixture(file).c_str()))) {
            if (e.isDirectory) continue;
            ++files;
            // The raw bytes are used for the file name, since the comparison expects the extracted
            // name on disk to hold the archive's own 0xE9 byte and not its UTF-8 form.
            std::string path = dir + "/" + std::string(e.pathBytes.begin(), e.pathBytes.end());
            EXPECT_EQ(readFile(path.c_str()), e.data) << e.path();
        }
        // Counting the files on disk catches what the loop above cannot see: a file that lhasa
        // extracted and LHA::extract left out.
        for (const auto& f : std::filesystem::recursive_directory_iterator(dir)) onDisk += f.is_regular_file();
        EXPECT_EQ(files, onDisk);
        std::filesystem::remove_all(dir);
    }
}

TEST(AmigaLHA, HeaderWalkAndPaths) {
    // Level 0: "\" separators, a name cut at its 0 byte, 5 stray bytes at the end.
    auto a = cat(level0("-lh0-", "GAME\\DATA\\FILE", bytesOf("abc")), level0("-lh0-", std::string("NAME\0JUNK", 9), {}));
    // Five bytes are too few for another header, so the walk has to end quietly there. The two
    // complete entries before them must still be returned.
    a.insert(a.end(), 5, 0x55);
    auto entries = LHA::extract(a);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].path(), "GAME/DATA/FILE");
    EXPECT_EQ(entries[0].data, bytesOf("abc"));
    EXPECT_EQ(entries[1].path(), "NAME");

    // Level 2: a directory header with 0xFF between folders and a name header.
    auto dirHeader = Ext{2, {'G', 'a', 'm', 'e', 0xFF, 'd', 'a', 't', 'a'}};
    // The empty name argument shows that the path comes from the extended headers alone. The
    // folder has no separator at its end, so one must be added before "Intro".
    auto l2 = withExtensions(2, "-lh0-", "", {dirHeader, {1, bytesOf("Intro")}}, bytesOf("xy"));
    l2 = cat(l2, withExtensions(2, "-lhd-", "", {{2, bytesOf("Saves")}}, {}));
    entries = LHA::extract(l2);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].path(), "Game/data/Intro");
    EXPECT_FALSE(entries[0].isDirectory);
    EXPECT_EQ(entries[1].path(), "Saves/");
    EXPECT_TRUE(entries[1].isDirectory);
    EXPECT_TRUE(entries[1].data.empty());

    // Level 1: the extended headers' sizes come off the packed size.
    auto l1 = withExtensions(1, "-lh0-", "top", {{2, bytesOf("Dir")}, {0x54, {1, 2, 3, 4}}}, bytesOf("data"));
    entries = LHA::extract(l1);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].path(), "Dir/top");
    EXPECT_EQ(entries[0].data, bytesOf("data"));

    // A stored entry keeps its packed bytes whatever the uncompressed size says.
    entries = LHA::extract(level0("-lh0-", "F", bytesOf("12345"), 2));
    EXPECT_EQ(entries[0].data, bytesOf("12345"));
}

TEST(AmigaLHA, RefusalsAndTheirSentences) {
    auto good = level0("-lh0-", "FILE", bytesOf("hello"));
    auto withLevel = good;
    // Byte 20 is the header level. 3 is refused as a damaged header, not as an unknown method.
    withLevel[20] = 3;
    auto truncatedName = good;
    // The header of "FILE" is 28 bytes long, so 24 bytes end in the middle of the name.
    truncatedName.resize(24);
    auto pastEnd = good;
    // The header is whole, but its packed size of 5 now reaches one byte past the end of the
    // archive.
    pastEnd.pop_back();
    auto secondBad = cat(good, good);
    secondBad[good.size() + 20] = 7;
    // The "Dir" header needs 3 + 3 = 6 bytes, but the packed size is forced to 4, so taking the
    // extended headers off it would go below zero.
    auto extPastPacked = cat(good, withExtensions(1, "-lh0-", "x", {{2, bytesOf("Dir")}}, bytesOf("d"), 4));
    auto extBeyond = withExtensions(2, "-lh0-", "", {{1, bytesOf("name")}}, {});
    extBeyond[24] = 200;  // the first extended header claims 200 bytes
    auto extTooSmall = withExtensions(2, "-lh0-", "", {{1, bytesOf("name")}}, {});
    // An extended header needs at least 3 bytes for its type and the next size. A walk that
    // accepted 2 would read fields that overlap.
    extTooSmall[24] = 2;
    auto shortLevel2 = withExtensions(2, "-lh0-", "", {}, {});
    // The header says 26 bytes and 25 are there. A good entry goes in front, so the sentence must
    // name byte 33, the start of the bad header, and not the start of the archive.
    shortLevel2.resize(25);
    shortLevel2.insert(shortLevel2.begin(), good.begin(), good.end());
    auto pm = good;
    pm[3] = 'p';
    // The row number is traced, so a failure points at its line here. In the row with a 0xFF
    // method byte, the sentence must carry U+FFFD (EF BF BD) in its place to stay valid UTF-8; the
    // digit is written as \x31 because a plain 1 would be read as part of the hex escape.
    const std::vector<std::pair<std::vector<uint8_t>, std::string>> table = {
        {std::vector<uint8_t>(21, '-'), "This is not an LHA archive."},
        {pm, "This is not an LHA archive."},
        {withLevel, "The LHA archive's header at byte 0 is damaged."},
        {truncatedName, "The LHA archive's header at byte 0 is damaged."},
        {pastEnd, "The LHA archive's header at byte 0 is damaged."},
        {secondBad, "The LHA archive's header at byte " + std::to_string(good.size()) + " is damaged."},
        {extPastPacked, "The LHA archive's header at byte " + std::to_string(good.size()) + " is damaged."},
        {extBeyond, "The LHA archive's header at byte 0 is damaged."},
        {extTooSmall, "The LHA archive's header at byte 0 is damaged."},
        {shortLevel2, "The LHA archive's header at byte " + std::to_string(good.size()) + " is damaged."},
        {cat(good, level0("-lh1-", "F", bytesOf("zz"))),
         "The LHA archive uses the -lh1- method, which Vantile cannot unpack."},
        {level0("-lz5-", "F", {}), "The LHA archive uses the -lz5- method, which Vantile cannot unpack."},
        {level0("-l\xFF\x31-", "F", {}), "The LHA archive uses the -l\xEF\xBF\xBD\x31- method, which Vantile cannot unpack."},
        // 60 MB promised by one header is refused before anything is allocated.
        {level0("-lh5-", "BIG", bytesOf("abc"), 60'000'000),
         "The LHA archive's files add up to more than the 50 MB hard disk that Vantile builds for WHDLoad games."},
    };
    for (size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(errorOf([&] { LHA::extract(table[i].first); }), table[i].second);
    }
    // Many entries that add up past the limit are refused too.
    std::vector<uint8_t> many;
    Bits zeros;
    zeros.singleSymbolBlock(0, 0, 0, 0);
    // Each entry promises 26,000,000 bytes, which is under the limit, and the two together
    // 52,000,000, which is over it. A check that looked at one header at a time would let them
    // through.
    for (int i = 0; i < 2; ++i) many = cat(many, level0("-lh5-", "Z" + std::to_string(i), zeros.out, 26'000'000));
    EXPECT_EQ(errorOf([&] { LHA::extract(many); }),
              "The LHA archive's files add up to more than the 50 MB hard disk that Vantile builds for WHDLoad games.");
}

TEST(AmigaLH5, HandMadeStreams) {
    // One block whose every code is a single symbol: 'A' a thousand times, no bits used.
    Bits a;
    a.singleSymbolBlock(1000, 0, 'A', 0);
    EXPECT_EQ(lh5(a.out, 1000), std::vector<uint8_t>(1000, 'A'));

    // 'X', then a match of 256 (symbol 509) at distance 1 in a second block.
    Bits m;
    m.singleSymbolBlock(1, 0, 'X', 0);
    // Symbols from 256 up are matches of length symbol - 253, so 509 copies 256 bytes, the longest
    // there is. Position 0 is distance 1, so the copy keeps reading bytes it has just written, and
    // one 'X' becomes 257.
    m.singleSymbolBlock(1, 0, 509, 0);
    EXPECT_EQ(lh5(m.out, 257), std::vector<uint8_t>(257, 'X'));
    EXPECT_EQ(lh5(m.out, 100), std::vector<uint8_t>(100, 'X'));  // stops at the size asked for

    // A match reaching before the first byte.
    Bits before;
    // Symbol 300 is a match of 47 bytes, but nothing has been written that it could copy.
    before.singleSymbolBlock(1, 0, 300, 0);
    EXPECT_EQ(errorOf([&] { lh5(before.out, 50); }), "GAME/FILE in the LHA archive is damaged.");

    // -lh7-: 17 position symbols with 5-bit counts.
    Bits l7;
    // Position symbol 16 is the highest of the 17. The block holds literals alone, so the symbol
    // is checked with its table and not used for a copy.
    l7.singleSymbolBlock(3, 0, 'Q', 16, 5);
    EXPECT_EQ(lh5(l7.out, 3, 16, 5), std::vector<uint8_t>(3, 'Q'));

    const std::string table = "a code table in the LHA archive is damaged.";
    // Single symbols outside their alphabets (the count-0 check).
    Bits badLengthSymbol, badLiteral, badPosition, badPosition7;
    // Each stream has one symbol above its range: code lengths end at 18, literals and matches at
    // 509, positions at 13 for -lh5- and 16 for -lh7-. The block further down uses 18 and 13, the
    // last valid values, and must decode.
    badLengthSymbol.singleSymbolBlock(1, 25, 'A', 0);
    badLiteral.singleSymbolBlock(1, 0, 511, 0);
    badPosition.singleSymbolBlock(1, 0, 'A', 14);
    badPosition7.singleSymbolBlock(1, 0, 'A', 17, 5);
    EXPECT_EQ(errorOf([&] { lh5(badLengthSymbol.out, 1); }), table);
    EXPECT_EQ(errorOf([&] { lh5(badLiteral.out, 1); }), table);
    EXPECT_EQ(errorOf([&] { lh5(badPosition.out, 1); }), table);
    EXPECT_EQ(errorOf([&] { lh5(badPosition7.out, 1, 16, 5); }), table);
    EXPECT_NO_THROW(lh5([] {
        Bits b;
        b.singleSymbolBlock(1, 18, 'A', 13);
        return b.out;
    }(), 1));

    // Code-length codes that over-fill (three of length 1) and under-fill (one of length 1).
    Bits over, under;
    // Three codes of length 1 claim 3 × 1/2 = 1.5 of the code space and a single one claims 1/2. A
    // usable table fills it exactly. The two bits after the third length are the skip field that
    // belongs at that place.
    over.put(1, 16), over.put(3, 5), over.put(1, 3), over.put(1, 3), over.put(1, 3), over.put(0, 2);
    under.put(1, 16), under.put(1, 5), under.put(1, 3);
    EXPECT_EQ(errorOf([&] { lh5(over.out, 1); }), table);
    EXPECT_EQ(errorOf([&] { lh5(under.out, 1); }), table);
    // A length above 16 (seven and ten set bits).
    Bits tooLong;
    // Three set bits read as 7 and each further set bit adds 1, so ten more give 17, the first
    // length that is too long.
    tooLong.put(1, 16), tooLong.put(1, 5), tooLong.put(0xFFFF, 16);
    EXPECT_EQ(errorOf([&] { lh5(tooLong.out, 1); }), table);
}

TEST(AmigaLH5, StreamsCutShort) {
    // The -lh5- stream of readme.txt in the level-0 fixture: its header is 22 + 15 bytes.
    auto archive = readFile(fixture("level0-lh5.lha").c_str());
    auto entries = LHA::extract(archive);
    // The header byte does not count the first two bytes, so the second entry starts at 2 +
    // archive[0].
    size_t at = 2 + archive[0];  // the directory entry has no data
    ASSERT_EQ(archive[at + 2 + 3], '5');
    size_t dataAt = at + 2 + archive[at];
    // The two low bytes of the packed size are enough, because this file packs to less than 65,536
    // bytes.
    size_t packed = archive[at + 7] | archive[at + 8] << 8;
    std::vector<uint8_t> stream(archive.begin() + long(dataAt), archive.begin() + long(dataAt + packed));
    EXPECT_EQ(lh5(stream, 38594), entries[1].data);
    stream.resize(packed / 2);
    EXPECT_EQ(errorOf([&] { lh5(stream, 38594); }), "GAME/FILE in the LHA archive is damaged.");
    // A stream that needs no more bits than it has, read past its end by the window, decodes.
    Bits a;
    a.singleSymbolBlock(5, 0, 'A', 0);
    // The block is 52 bits, so without its seventh byte 48 remain. The four that go are the
    // position symbol, which a run of literals does not use.
    a.out.resize(a.out.size() - 1);
    EXPECT_EQ(lh5(a.out, 5), std::vector<uint8_t>(5, 'A'));
}

}  // namespace
}  // namespace vantile::amiga
