/*
 * Pins down how raw dump names and file contents become something the library can show and look
 * up. Titles turns a dump name into a display title, a region and a comparison key; NameTable
 * reads tab-separated tables from a resource folder and finds names by checksum, set or title;
 * Fingerprints gives the checksums a file may be known under. The table test changes static state,
 * so the order of its steps matters.
 */
#include "app/library/Collation.hpp"
#include "app/library/Fingerprints.hpp"
#include "app/library/NameTable.hpp"
#include "app/library/Titles.hpp"
#include "emukit/Checksums.hpp"

#include "TestFolder.hpp"

#include <gtest/gtest.h>

using namespace vantile;
using namespace vantile::library;
using vantile::library::libtest::TestFolder;

TEST(Titles, DisplayTitles) {
    struct Case {
        const char* name;
        const char* shown;
    };
    // Bracketed tags go first, then a trailing article moves to the front. The article must be a
    // whole word with a capital: ", the" stays, and "Anthology" is not taken for "An". A name made
    // of nothing but a tag is kept, since removing it would leave an empty title.
    for (auto c : std::vector<Case>{
             {"Legend of Zelda, The - A Link to the Past (USA)", "The Legend of Zelda - A Link to the Past"},
             {"Chaos Engine, The", "The Chaos Engine"},
             {"Chaos Engine, the", "Chaos Engine, the"},
             {"Sonic The Hedgehog (USA, Europe) [!]", "Sonic The Hedgehog"},
             {"(Demo)", "(Demo)"},
             {"  Tetris ", "Tetris"},
             {"Tetris [b1] (USA)", "Tetris"},
             {"Boy and His Blob, A (USA)", "A Boy and His Blob"},
             {"Story, An - Part 2 (Japan)", "An Story - Part 2"},
             {"Wars, Anthology", "Wars, Anthology"},
             {"", ""},
         })
        EXPECT_EQ(Titles::display(c.name), c.shown) << c.name;

    // The first bracket that holds a region counts, so "(Rev 1)" is passed over wherever it
    // stands. Languages such as "(En,Fr)" are not regions, and a bracket that is never closed is
    // ignored.
    EXPECT_EQ(Titles::region(std::string("Tetris (USA, Europe) (Rev 1)")), "USA, Europe");
    EXPECT_EQ(Titles::region(std::string("Game (Rev 1) (Japan)")), "Japan");
    EXPECT_FALSE(Titles::region(std::string("Game (En,Fr)")));
    EXPECT_FALSE(Titles::region(std::string("Game (Japan")));
    EXPECT_FALSE(Titles::region(std::nullopt));

    // Keys drop tags, blanks and punctuation, spell "&" as "and" and use lower case, so both
    // spellings meet. Accented letters are kept, with É lowered to é.
    EXPECT_EQ(Titles::titleKey("Sonic & Knuckles (USA)"), "sonicandknuckles");
    EXPECT_EQ(Titles::titleKey("Sonic and Knuckles"), "sonicandknuckles");
    EXPECT_EQ(Titles::titleKey("Pokémon - Édition Bleue"), "pokémonéditionbleue");
}

TEST(NameTable, ParsesTablesAndPicksTheBestRegionByTitle) {
    collation::setLocale("root");
    TestFolder t("names");
    // Nine lines leave four entries: seven digits, a blank in place of the tab, an empty line and
    // a key that isn't hex are each skipped, and 00000001 occurs twice, with the later line
    // winning.
    t.write("nes.tsv",
            "0000abcd\tTetris (Japan)\n"
            "1234567\tSeven digits\n"
            "12345678 Blank not tab\n"
            "\n"
            "DEADBEEF\tTetris (World) (Rev 1)\n"
            "deadbee0\tTetris (USA) (Beta)\n"
            "zzzzzzzz\tNot hex\n"
            "00000001\tOld name\n"
            "00000001\tNew name\r\n");
    // Only the first tab splits a line, so the one after "Final Fight" stays in the name.
    t.write("cps1.sets.tsv", "sf2\tStreet Fighter II (World 910522)\nno tab here\nffight\tFinal Fight\tx\n");
    NameTable::setResourceFolder(t.path);

    auto nes = NameTable::forSystem("nes");
    ASSERT_TRUE(nes);
    EXPECT_EQ(nes->byCRC.size(), 4u);
    EXPECT_EQ(nes->byCRC.at(0xABCD), "Tetris (Japan)");
    EXPECT_EQ(nes->byCRC.at(0xDEADBEEF), "Tetris (World) (Rev 1)");
    // A CR before the LF stays part of the name: the tables use LF alone.
    EXPECT_EQ(nes->byCRC.at(1), "New name\r");
    // Three entries share this title once case and tags are ignored. The lowest regionScore wins:
    // World has 2, Japan 3, and the USA beta 10 in spite of its region.
    EXPECT_EQ(nes->name("TETRIS"), "Tetris (World) (Rev 1)");
    EXPECT_FALSE(nes->name("Old name"));  // replaced by a later line
    EXPECT_FALSE(nes->name("Pac-Man"));

    auto cps1 = NameTable::forSystem("cps1");
    ASSERT_TRUE(cps1);
    EXPECT_EQ(cps1->bySet.at("sf2"), "Street Fighter II (World 910522)");
    EXPECT_EQ(cps1->bySet.at("ffight"), "Final Fight\tx");
    EXPECT_EQ(cps1->bySet.size(), 2u);

    EXPECT_FALSE(NameTable::forSystem("snes"));
    t.write("snes.tsv", "00000001\tLate\n");
    EXPECT_FALSE(NameTable::forSystem("snes"));  // the absence is remembered
    // One invalid byte rejects the whole table, not just the line it is in.
    t.write("gb.tsv", std::string("00000001\tBad \xFF UTF-8\n"));
    EXPECT_FALSE(NameTable::forSystem("gb"));
    EXPECT_FALSE(NameTable::forSystem("../etc"));

    EXPECT_EQ(NameTable::regionScore("Tetris (Japan)"), 3);
    EXPECT_EQ(NameTable::regionScore("Tetris (World) (Rev 1)"), 2);
    EXPECT_EQ(NameTable::regionScore("Tetris (USA) (Beta)"), 10);
    // The resource folder is static, so it would go on pointing at this test's tables after the
    // test ends.
    NameTable::setResourceFolder(t.path / "none");
}

TEST(Fingerprints, CandidatesByHeaderRules) {
    // 1049088 is 1048576 + 512, a dump with a 512-byte copier header. The checksum of the whole
    // file comes first, then the one without the header; at exactly 1048576 bytes just the first
    // remains.
    std::vector<uint8_t> data(1049088);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
    auto all = Checksums::crc32(data);
    auto snes = Fingerprints::candidates("snes", data);
    ASSERT_EQ(snes.size(), 2u);
    EXPECT_EQ(snes[0], all);
    EXPECT_EQ(snes[1], Checksums::crc32(std::span<const uint8_t>(data).subspan(512)));
    data.resize(1048576);
    EXPECT_EQ(Fingerprints::candidates("snes", data).size(), 1u);
    data.resize(16384 * 2 + 512);
    EXPECT_EQ(Fingerprints::candidates("mastersystem", data).size(), 2u);
    data.resize(8192 + 512);
    EXPECT_EQ(Fingerprints::candidates("pcengine", data).size(), 2u);
    EXPECT_EQ(Fingerprints::candidates("supergrafx", data).size(), 2u);
    // The same 8704 bytes give two candidates for the PC Engine but one here: the header rule
    // depends on the system.
    EXPECT_EQ(Fingerprints::candidates("gb", data).size(), 1u);

    std::vector<uint8_t> header{'N', 'E', 'S', 0x1A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    auto bare = Fingerprints::candidates("nes", header);
    // With nothing after the 16-byte header the second checksum covers no bytes and is 0. No third
    // one follows, as the declared size of zero ends exactly at the end of the file.
    EXPECT_EQ(bare, (std::vector<uint32_t>{Checksums::crc32(header), 0}));

    std::vector<uint8_t> ines = header;
    ines[4] = 2;
    ines[5] = 1;
    // Bytes 4 and 5 count units of 16384 and 8192 bytes, so the header declares 40960 bytes of
    // data. The 100 bytes on top make the checksum up to the end differ from the one of the
    // declared size.
    ines.resize(16 + 2 * 16384 + 8192 + 100, 0x5A);
    auto three = Fingerprints::candidates("nes", ines);
    ASSERT_EQ(three.size(), 3u);
    std::span<const uint8_t> s(ines);
    EXPECT_EQ(three[1], Checksums::crc32(s.subspan(16)));
    EXPECT_EQ(three[2], Checksums::crc32(s.subspan(16, 2 * 16384 + 8192)));
    ines[6] = 4;  // a trainer: the data starts 512 bytes later
    auto trained = Fingerprints::candidates("nes", ines);
    // The data now starts at 528 and would end at 41488, past the file's 41076 bytes, so the third
    // candidate falls away.
    ASSERT_EQ(trained.size(), 2u);  // start + size no longer inside the file
    EXPECT_EQ(trained[1], Checksums::crc32(s.subspan(16 + 512)));

    // The last two arguments are a start and an end, not a length: 5 to 5 is empty. Ranges that
    // begin before or end after the data also give 0 and read nothing.
    EXPECT_EQ(Fingerprints::crc(ines, 5, 5), 0u);
    EXPECT_EQ(Fingerprints::crc(ines, -1), 0u);
    EXPECT_EQ(Fingerprints::crc(ines, 0, int64_t(ines.size()) + 1), 0u);
}
