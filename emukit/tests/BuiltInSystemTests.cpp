/*
 * Checks the functions that describe the built-in systems against a second, hand-written table.
 * One loop walks that table and allBuiltInSystems() in step, comparing names, folders, archive
 * flags, gain and hash, and looking each system up again from its raw value and its folders. The
 * other tests cover what a row by row comparison does not show: folders shared between systems,
 * near misses in the lookups, and the byte length of a non-ASCII name.
 */
#include "emukit/BuiltInSystem.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace vantile;

namespace {

// One system's expected values. A row carries no enum value: its place in the table stands for it,
// so rows must stay in the order of the enum.
struct CatalogueRow {
    // Key for builtInSystem(), and the string whose hash the system must share. It may differ from
    // the folder name: "gameboy" is kept in "gb".
    const char* raw;
    const char* display;
    // Compared as a whole vector, so the order counts as well as the names: nes must give "nes",
    // "famicom", "fds" in that order.
    std::vector<std::string> folders;
    // No row sets both this and zipWhole.
    bool wholeArchive;
    bool zipWhole;
    // Compared for exact equality, with no tolerance, so a changed gain has to be written as the
    // same value here.
    double gain;
};

// The catalogue as published, in declaration order.
const std::vector<CatalogueRow> catalogue = {
    {"apple2", "Apple II", {"apple2"}, false, false, 1.0},
    {"atari2600", "Atari 2600", {"atari2600"}, false, false, 0.5},
    {"nes", "Nintendo Entertainment System", {"nes", "famicom", "fds"}, false, false, 1.0},
    {"gameboy", "Game Boy", {"gb"}, false, false, 1.0},
    {"gameboycolor", "Game Boy Color", {"gbc"}, false, false, 1.0},
    {"mastersystem", "Sega Master System", {"mastersystem"}, false, false, 0.6},
    {"gamegear", "Sega Game Gear", {"gamegear"}, false, false, 0.6},
    {"sg1000", "Sega SG-1000", {"sg-1000"}, false, false, 0.6},
    {"pcengine", "NEC PC Engine", {"pcengine"}, false, false, 1.0},
    {"supergrafx", "NEC SuperGrafx", {"supergrafx"}, false, false, 1.0},
    {"pcenginecd", "NEC PC Engine CD-ROM\xC2\xB2", {"pcenginecd"}, false, false, 1.0},
    {"gba", "Game Boy Advance", {"gba"}, false, false, 1.0},
    {"megadrive", "Sega Mega Drive", {"megadrive", "genesis"}, false, false, 1.0},
    {"segacd", "Sega Mega-CD", {"segacd"}, false, false, 1.0},
    {"snes", "Super Nintendo", {"snes", "sfc"}, false, false, 1.0},
    {"openbor", "OpenBOR", {"openbor"}, false, false, 0.5},
    {"zxspectrum", "ZX Spectrum", {"zxspectrum"}, false, false, 1.0},
    {"gameandwatch", "Game & Watch", {"gameandwatch"}, false, false, 0.55},
    {"n64", "Nintendo 64", {"n64"}, false, false, 1.0},
    {"cps1", "Capcom CPS-1", {"cps1"}, true, false, 0.67},
    {"cps2", "Capcom CPS-2", {"cps2"}, true, false, 0.67},
    {"cps3", "Capcom CPS-3", {"cps3"}, true, false, 0.67},
    {"vectrex", "Vectrex", {"vectrex"}, false, false, 2.1},
    {"msx", "MSX", {"msx1"}, false, false, 0.7},
    {"atari7800", "Atari 7800", {"atari7800"}, false, false, 0.45},
    {"amstradcpc", "Amstrad CPC", {"amstradcpc"}, false, false, 1.0},
    {"gx4000", "Amstrad GX4000", {"gx4000"}, false, false, 1.0},
    {"zcode", "Infocom Z-Machine", {"zcode"}, false, false, 1.0},
    {"wonderswan", "WonderSwan", {"wonderswan"}, false, false, 0.6},
    {"wonderswancolor", "WonderSwan Color", {"wonderswancolor"}, false, false, 0.6},
    {"intellivision", "Mattel Intellivision", {"intellivision"}, false, false, 1.7},
    {"vic20", "Commodore VIC-20", {"vic20"}, false, false, 1.0},
    {"colecovision", "ColecoVision", {"colecovision"}, false, false, 0.95},
    {"c64", "Commodore 64", {"c64"}, false, true, 1.0},
    {"plus4", "Commodore Plus/4", {"plus4"}, false, true, 1.0},
    {"pico8", "PICO-8", {"pico8"}, false, false, 1.2},
    {"laserdisc", "Laserdisc Arcade", {"laserdisc"}, false, false, 1.0},
    {"ngpc", "Neo Geo Pocket Color", {"ngpc", "ngp"}, false, false, 1.0},
    {"neogeo", "Neo Geo", {"neogeo"}, true, false, 1.0},
    {"atari5200", "Atari 5200", {"atari5200"}, false, false, 1.0},
    {"cdi", "Philips CD-i", {"cdi"}, false, false, 1.8},
    {"coco", "TRS-80 Color Computer", {"coco"}, false, false, 0.4},
    {"dragon32", "Dragon 32", {"dragon32"}, false, false, 0.4},
    {"pet", "Commodore PET", {"pet"}, false, false, 1.0},
    {"psx", "Sony PlayStation", {"psx"}, false, false, 1.0},
    {"x68000", "Sharp X68000", {"x68000"}, false, false, 2.0},
    {"atari800", "Atari 400/800", {"atari800"}, false, false, 0.65},
    {"amiga", "Commodore Amiga 500", {"amiga", "amigademos"}, false, false, 1.0},
    {"amiga1200", "Commodore Amiga 1200", {"amiga1200"}, false, false, 1.0},
    {"amigacd32", "Commodore Amiga CD32", {"amigacd32"}, false, false, 1.0},
    {"amigacdtv", "Commodore CDTV", {"cdtv", "amigacdtv"}, false, false, 1.0},
    {"jaguar", "Atari Jaguar", {"atarijaguar"}, false, false, 1.3},
    {"bbcmicro", "BBC Micro", {"bbcmicro"}, false, false, 1.3},
    {"msx2", "MSX2", {"msx2"}, false, false, 0.7},
    {"archimedes", "Acorn Archimedes", {"archimedes"}, false, false, 1.0},
    {"odyssey2", "Magnavox Odyssey 2", {"odyssey2"}, false, false, 0.45},
    {"virtualBoy", "Nintendo Virtual Boy", {"virtualboy"}, false, false, 1.5},
    {"lynx", "Atari Lynx", {"atarilynx"}, false, false, 2.0},
    {"sega32x", "Sega 32X", {"sega32x"}, false, false, 1.0},
    {"saturn", "Sega Saturn", {"saturn"}, false, false, 1.0},
    {"stv", "Sega ST-V", {"stv"}, true, false, 1.0},
    {"model2", "Sega Model 2", {"model2"}, true, false, 1.0},
    {"namco22", "Namco System 22", {"namco22"}, true, false, 2.0},
};

}  // namespace

TEST(BuiltInSystem, EveryEntryMatchesTheCatalogue) {
    // Both sizes are asserted before the loop because it indexes the two lists with one i; a
    // shorter system list would be read past its end. Adding a system means a new row at its enum
    // position and both counts raised.
    ASSERT_EQ(catalogue.size(), 63u);
    const auto& all = allBuiltInSystems();
    ASSERT_EQ(all.size(), 63u);
    for (size_t i = 0; i < catalogue.size(); ++i) {
        const auto& expected = catalogue[i];
        BuiltInSystem s = all[i];
        SCOPED_TRACE(expected.raw);
        // Ties the enum's numeric value to its place in the list: nes is the third row, so its
        // value must be 2. Inserting a system in the middle shifts the ones after it.
        EXPECT_EQ(static_cast<size_t>(s), i);
        EXPECT_EQ(rawValue(s), expected.raw);
        EXPECT_EQ(builtInSystem(expected.raw), s);
        EXPECT_EQ(displayName(s), expected.display);
        EXPECT_EQ(vantileSystems(s), expected.folders);
        EXPECT_EQ(playsWholeArchive(s), expected.wholeArchive);
        EXPECT_EQ(keepsZipWhole(s), expected.zipWhole);
        EXPECT_EQ(outputGain(s), expected.gain);
        // Each folder must lead back to the system, not just the first: "megadrive" and "genesis"
        // both give the Mega Drive.
        for (const auto& folder : expected.folders) EXPECT_EQ(forVantileSystem(folder), s) << folder;
        // The hash must be that of the raw string, not of the enum's number, so reordering the
        // enum leaves it alone while renaming a raw value changes it.
        EXPECT_EQ(std::hash<BuiltInSystem>{}(s), std::hash<std::string>{}(expected.raw));
    }
    EXPECT_EQ(all.front(), BuiltInSystem::apple2);
    EXPECT_EQ(all.back(), BuiltInSystem::namco22);
}

// A folder listed by two systems could lead back to only one of them. insert() reports false in
// second for a name already seen, and the message then names that folder.
TEST(BuiltInSystem, FolderNamesAreUniqueAcrossSystems) {
    std::set<std::string> seen;
    for (auto s : allBuiltInSystems())
        for (const auto& f : vantileSystems(s)) EXPECT_TRUE(seen.insert(f).second) << f;
}

TEST(BuiltInSystem, LookupsAreExactAndCaseSensitive) {
    // Folder names that are not raw values, and raw values that are not folders.
    for (const char* name : {"gb", "msx1", "virtualboy", "famicom", "", "NES", "Nes", " nes"})
        EXPECT_EQ(builtInSystem(name), std::nullopt) << name;
    // The reverse mix-up: "gameboy", "msx", "jaguar" and "lynx" are raw values whose folders are
    // "gb", "msx1", "atarijaguar" and "atarilynx". The trailing space in "nes " shows that input
    // is not trimmed.
    for (const char* name : {"gameboy", "msx", "jaguar", "lynx", "", "NES", "virtualBoy", "nes "})
        EXPECT_EQ(forVantileSystem(name), std::nullopt) << name;
    // For this system the two names differ only in the case of one letter, so a lookup that
    // ignored case would accept the wrong one in both directions.
    EXPECT_EQ(forVantileSystem("virtualboy"), BuiltInSystem::virtualBoy);
    EXPECT_EQ(builtInSystem("virtualBoy"), BuiltInSystem::virtualBoy);
    EXPECT_EQ(builtInSystem("msx"), BuiltInSystem::msx);
    EXPECT_EQ(forVantileSystem("cdtv"), BuiltInSystem::amigacdtv);
    EXPECT_EQ(forVantileSystem("fds"), BuiltInSystem::nes);
}

// size() counts bytes: "NEC PC Engine CD-ROM" takes 20 and the superscript two takes 2 in UTF-8,
// which makes 22. A plain "2" would give 21.
TEST(BuiltInSystem, DisplayNameKeepsTheSuperscriptTwo) {
    EXPECT_EQ(displayName(BuiltInSystem::pcenginecd).size(), 22u);
}
