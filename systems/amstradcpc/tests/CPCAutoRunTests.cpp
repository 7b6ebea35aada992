/*
 * Builds small disc images in memory and checks which commands the auto-run types for them, and in
 * which order. The helpers stack up: slots are joined into a directory sector, headers stand for
 * file starts, and both are placed by sector number in an image that DiskImage parses. The first
 * two tests go through such images, to the commands and to the catalogue. The ranking and naming
 * tests skip the disc and pass hand-made entries or bytes, so a failure there points at the
 * scoring or matching rather than at disc reading.
 */
#include "systems/amstradcpc/CPCAutoRun.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

namespace {

using namespace vantile;
using namespace vantile::cpc;
using CPCAutoRun::Entry;
using CPCAutoRun::Kind;

// A one-sided standard .dsk of nine 512-byte sectors a track, numbered from `first`;
// `sectors` fills data-area sectors by their number k (nine a track from the
// directory's cylinder).
std::vector<uint8_t> disc(uint8_t first, const std::map<int, std::vector<uint8_t>>& sectors, int cylinders = 4,
                          int directoryCylinder = 0) {
    std::vector<uint8_t> out(256, 0);
    std::memcpy(out.data(), "MV - CPC 3-inch Discs\r\nDisk-Info\r\n", 34);
    out[0x30] = static_cast<uint8_t>(cylinders);
    out[0x31] = 1;
    // Track size in units of 256 bytes: 0x13 x 256 = 4864 = 256 + 9 x 512.
    out[0x33] = 0x13;
    for (int c = 0; c < cylinders; ++c) {
        std::vector<uint8_t> b(256 + 9 * 512, 0xE5);
        std::fill(b.begin(), b.begin() + 256, 0);
        std::memcpy(b.data(), "Track-Info\r\n", 12);
        b[0x10] = static_cast<uint8_t>(c);
        b[0x14] = 2;
        b[0x15] = 9;
        b[0x16] = 0x4E;
        b[0x17] = 0xE5;
        for (int i = 0; i < 9; ++i) {
            b[0x18 + 8 * i] = static_cast<uint8_t>(c);
            b[0x18 + 8 * i + 2] = static_cast<uint8_t>(first + i);
            b[0x18 + 8 * i + 3] = 2;
            // A 1 KiB block b covers sectors 2b and 2b + 1, so a file in block 2 needs key 4. With
            // the directory on cylinder 2, key 4 lands on cylinder 2 at i = 4; cylinders before
            // the directory give negative numbers and stay filled with 0xE5.
            const auto it = sectors.find((c - directoryCylinder) * 9 + i);
            if (it != sectors.end() && c >= directoryCylinder)
                std::copy_n(it->second.begin(), std::min<size_t>(512, it->second.size()), b.begin() + 256 + 512 * i);
        }
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

// First sector of a file with an AMSDOS header. The checksum covers bytes 0 to 66, so type and
// entry must be set before it is summed. For type 0 and entry 0 the name alone gives 633 = 0x279,
// stored as 0x79, 0x02.
std::vector<uint8_t> header(int type, uint16_t entry) {
    std::vector<uint8_t> h(512, 0);
    std::memcpy(&h[1], "FILE    BIN", 11);
    h[18] = static_cast<uint8_t>(type);
    h[26] = static_cast<uint8_t>(entry);
    h[27] = static_cast<uint8_t>(entry >> 8);
    int sum = 0;
    for (int i = 0; i <= 66; ++i) sum += h[static_cast<size_t>(i)];
    h[67] = static_cast<uint8_t>(sum);
    h[68] = static_cast<uint8_t>(sum >> 8);
    return h;
}

// One 32-byte directory entry with a single block. The name must have at least 11 characters,
// eight for the name padded with spaces and three for the extension, because exactly 11 are
// copied. Block 0 means that the file has no data.
std::vector<uint8_t> slot(const char* name11, uint8_t block, uint8_t user = 0, uint8_t extent = 0) {
    std::vector<uint8_t> s(32, 0);
    s[0] = user;
    std::memcpy(&s[1], name11, 11);
    s[12] = extent;
    s[15] = 4;
    s[16] = block;
    return s;
}

std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    // The directory sector holds 16 entries; 0xE5 in the first byte of the rest marks them unused.
    // More than 16 would be cut off here.
    out.resize(512, 0xE5);
    return out;
}

// Makes an entry without a disc; its contents stay empty unless a test fills them in.
Entry entry(const std::string& name, const std::string& ext, Kind kind, bool hidden = false) {
    Entry e;
    e.name = name;
    e.ext = ext;
    e.kind = kind;
    e.hidden = hidden;
    return e;
}

std::vector<std::string> names(const std::vector<Entry>& list) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e.name + (e.ext.empty() ? "" : "." + e.ext));
    return out;
}

TEST(CPCAutoRun, CommandsForDiscs) {
    // DISC.BAS names GAME.BIN in its text: the loader first, the program it loads after.
    auto basic = header(0, 0);
    const char* text = "LOAD\"game.bin\",&4000";
    // Offset 200 lies past the bytes that the checksum covers, so the header stays valid. The
    // lower-case name must still match GAME.BIN.
    std::memcpy(&basic[200], text, std::strlen(text));
    const auto data = disc(0xC1, {{0, concat({slot("DISC    BAS", 2), slot("GAME    BIN", 3)})},
                                  {4, basic},
                                  {6, header(2, 0x4000)}});
    const auto systemLoader = disc(0x41, {{0, concat({slot("LOADER  BAS", 2)})}, {4, header(0, 0)}}, 4, 2);
    // The only file belongs to user 1, so no run command may come of it.
    const auto systemEmpty = disc(0x41, {{0, concat({slot("OTHER   BAS", 2, 1)})}}, 4, 2);
    const auto unknown = disc(0x11, {});
    std::vector<uint8_t> six;
    std::map<int, std::vector<uint8_t>> sixSectors;
    std::vector<uint8_t> dir;
    for (int i = 0; i < 6; ++i) {
        // The digit plus three spaces pads the name to eight characters, for example "PROG0
        // BIN".
        const std::string n = "PROG" + std::to_string(i) + "   BIN";
        const auto s = slot(n.c_str(), static_cast<uint8_t>(2 + i));
        dir.insert(dir.end(), s.begin(), s.end());
        // Program i sits in block 2 + i, hence sector 4 + 2i: program 5 is at sector 14, on
        // cylinder 1.
        sixSectors[4 + 2 * i] = header(2, 0x100);
    }
    dir.resize(512, 0xE5);
    sixSectors[0] = dir;
    six = disc(0xC1, sixSectors);

    const struct {
        const char* what;
        std::vector<uint8_t> file;
        std::vector<std::string> expected;
    } cases[] = {
        {"data disc, loader and program", data, {"run\"disc.bas\n", "run\"game.bin\n"}},
        {"system disc with a loader", systemLoader, {"run\"loader.bas\n", "|cpm\n"}},
        {"system disc without user-0 files", systemEmpty, {"|cpm\n"}},
        {"unknown sector numbers", unknown, {"|cpm\n"}},
        {"six programs", six, {"run\"prog0.bin\n", "run\"prog1.bin\n", "run\"prog2.bin\n", "run\"prog3.bin\n"}},
    };
    // Six programs give only four runs, and no |cpm follows because the disc has the data format.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CPCAutoRun::commands(DiskImage(c.file), "Game"), c.expected);
    }
}

TEST(CPCAutoRun, CatalogueLeavesOutOtherUsersExtentsDeletedAndDuplicates) {
    // Both text samples are padded with 0x1A, the end-of-text character. The one with a line
    // number must count as BASIC, the other as plain text.
    auto ascii = std::vector<uint8_t>(512, 0x1A);
    std::memcpy(ascii.data(), "  10 PRINT \"hi\"", 15);
    auto prose = std::vector<uint8_t>(512, 0x1A);
    std::memcpy(prose.data(), "Hello there", 11);
    auto hiddenName = slot("SECRET  BIN", 6);
    // Bit 7 of the second extension character hides a file in the directory. It must be masked off
    // again, so that the extension still reads BIN.
    hiddenName[10] |= 0x80;
    // Four of the eight slots must go: OTHER belongs to user 1, PART2 is a later extent, GONE has
    // the deleted mark 0xE5 as its user, and the second LISTING repeats a name.
    const auto file = disc(0xC1, {{0, concat({slot("LISTING    ", 2), slot("OTHER   BAS", 2, 1), slot("PART2   BAS", 2, 0, 1),
                                              slot("GONE    BAS", 2, 0xE5), slot("LISTING    ", 3), slot("README  TXT", 4),
                                              hiddenName, slot("EMPTY   DAT", 0)})},
                                  {4, ascii},
                                  {8, prose},
                                  {12, header(2, 0)}});
    const auto cat = CPCAutoRun::catalogue(DiskImage(file));
    ASSERT_TRUE(cat);
    EXPECT_FALSE(cat->system);
    // This has to be an ASSERT, since the checks below index four entries.
    ASSERT_EQ(names(cat->entries), (std::vector<std::string>{"LISTING", "README.TXT", "SECRET.BIN", "EMPTY.DAT"}));
    const auto& e = cat->entries;
    EXPECT_EQ(e[0].kind, Kind::basic);
    EXPECT_FALSE(e[0].isText);
    // The slot counts 4 records of 128 bytes, 512 in all, but the whole 1 KiB block is expected.
    EXPECT_EQ(e[0].contents.size(), 1024u);
    EXPECT_EQ(e[0].contents[12], 'H');  // upper-cased
    EXPECT_EQ(e[1].kind, Kind::data);
    EXPECT_TRUE(e[1].isText);
    EXPECT_TRUE(e[2].hidden);
    EXPECT_EQ(e[2].ext, "BIN");
    EXPECT_EQ(e[2].kind, Kind::data);  // machine code without an entry address
    EXPECT_FALSE(e[2].isText);
    EXPECT_EQ(e[3].kind, Kind::data);
    EXPECT_TRUE(e[3].contents.empty());
}

TEST(CPCAutoRun, Ranking) {
    // The title ends at the first bracket. One key joins the words and keeps eight characters,
    // STARRAIDII becoming STARRAID; the other takes the initials.
    EXPECT_EQ(CPCAutoRun::titleKeys("Star Raid II (1987)(Publisher)"), (std::vector<std::string>{"STARRAID", "SRI"}));
    // É takes two bytes in UTF-8 and must not be split when the initial is taken.
    EXPECT_EQ(CPCAutoRun::titleKeys("Élan 2"), (std::vector<std::string>{"ÉLAN2", "É2"}));
    EXPECT_TRUE(CPCAutoRun::titleKeys(" (1987)").empty());

    const struct {
        const char* what;
        std::vector<Entry> entries;
        std::string title;
        std::vector<std::string> expected;
    } cases[] = {
        // 50 + 20 + 60 for the BASIC title key against 50 + 20 for the code file.
        {"title key counts for BASIC only",
         {entry("SRI", "BIN", Kind::program), entry("SRI", "BAS", Kind::basic)},
         "Star Raid II (1987)(Publisher)",
         {"SRI.BAS", "SRI.BIN"}},
        // 70 - 40 against 70 + 30 against 70.
        {"hidden loses, a leading dash wins",
         {entry("A", "BIN", Kind::program, true), entry("B", "BIN", Kind::program), entry("-C", "BIN", Kind::program)},
         "X",
         {"-C.BIN", "B.BIN", "A.BIN"}},
        // Without an extension: 80 for BASIC and a name that is also a .BIN, 70 else.
        {"names without extension",
         {entry("CODE", "", Kind::program), entry("LOAD", "", Kind::program), entry("LOAD", "BIN", Kind::data),
          entry("TEXT", "", Kind::basic)},
         "X",
         {"LOAD", "TEXT", "CODE"}},
        {"DISC first, BAK and data files never",
         {entry("MAIN", "BAS", Kind::basic), entry("DISC", "BAS", Kind::basic), entry("OLD", "BAK", Kind::basic),
          entry("PIC", "SCR", Kind::data)},
         "X",
         {"DISC.BAS", "MAIN.BAS"}},
        {"all data: BAS, BIN and bare names in directory order",
         {entry("PIC", "SCR", Kind::data), entry("B", "BIN", Kind::data), entry("A", "", Kind::data),
          entry("C", "BAS", Kind::data)},
         "X",
         {"B.BIN", "A", "C.BAS"}},
    };
    // The entries have no contents, so none names another and each keeps its 50. Equal scores stay
    // in directory order, as LOAD before TEXT shows.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(names(CPCAutoRun::ranked(c.entries, c.title)), c.expected);
    }

    // A program named in another file's text loses the 50; a text file's words do not count.
    auto loader = entry("START", "BAS", Kind::basic);
    auto game = entry("GAME", "BIN", Kind::program);
    auto notes = entry("NOTES", "", Kind::data);
    notes.isText = true;
    const std::string words = "RUN\"START\"";
    notes.contents.assign(words.begin(), words.end());
    const std::string named = "10 LOAD\"!GAME\",&4000";
    loader.contents.assign(named.begin(), named.end());
    // START keeps 50 + 20 = 70, while GAME drops to 20. If the notes counted, START would drop to
    // 20 as well and GAME, first in the list, would lead.
    EXPECT_EQ(names(CPCAutoRun::ranked({game, loader, notes}, "X")), (std::vector<std::string>{"START.BAS", "GAME.BIN"}));
}

TEST(CPCAutoRun, NamingAndClassifying) {
    const auto bytes = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
    const struct {
        Entry e;
        std::string text;
        bool named;
    } cases[] = {
        {entry("GAME", "BIN", Kind::program), "LOAD \"GAME.BIN\"", true},
        {entry("GAME", "BIN", Kind::program), "\"GAME\":CALL", true},
        {entry("GAME", "", Kind::program), "\"!GAME\"", true},
        {entry("GAME", "", Kind::program), "\"GAMES\"", false},
        {entry("GAME", "", Kind::program), "\"GAME", true},
        {entry("GAME", "SCR", Kind::data), "\"GAME\"", false},
        {entry("GAME", "SCR", Kind::data), "GAME.SCR", true},
    };
    // A bare quoted name is enough for a .BIN file or one without extension, whereas GAME.SCR
    // needs its extension in the text. The end of the text closes a name as a quote does, but a
    // further letter, as in GAMES, makes it another name.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.e.isNamed(bytes(c.text)), c.named);
    }
    EXPECT_EQ(CPCAutoRun::classify(header(0, 0)), Kind::basic);
    EXPECT_EQ(CPCAutoRun::classify(header(2, 0x4000)), Kind::program);
    EXPECT_EQ(CPCAutoRun::classify(header(2, 0)), Kind::data);
    EXPECT_EQ(CPCAutoRun::classify(header(6, 0x4000)), Kind::data);
    // 67 spaces sum to 2144 = 0x860, which differs from the stored 0x2020, so this is no header.
    EXPECT_EQ(CPCAutoRun::classify(std::vector<uint8_t>(128, ' ')), Kind::data);
    EXPECT_EQ(CPCAutoRun::classify(std::vector<uint8_t>(128, 0)), Kind::data);  // a zero sum is no header
    // The sought bytes come first, then the text and the start position. Nothing is found for an
    // empty or overlong search or a start past the end; from position 2 the "b" at 1 is passed
    // over for the one at 3.
    EXPECT_FALSE(CPCAutoRun::find({}, bytes("abc"), 0));
    EXPECT_FALSE(CPCAutoRun::find(bytes("abcd"), bytes("abc"), 0));
    EXPECT_EQ(CPCAutoRun::find(bytes("b"), bytes("abcb"), 2), 3u);
    EXPECT_FALSE(CPCAutoRun::find(bytes("b"), bytes("abcb"), 9));
}

}  // namespace
