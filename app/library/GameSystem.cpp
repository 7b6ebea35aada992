/*
 * Builds the fixed table of game systems and finds rows in it by id or by folder name. Each row
 * goes through sys, which turns a flat argument list into a GameSystem; makeTable collects the
 * rows, and GameSystem::all keeps the one table for the rest of the program. Both lookups scan
 * that table and answer a pointer into it, or null, so callers own nothing. The hash at the end
 * covers the fields that sys fills in.
 */
#include "app/library/GameSystem.hpp"

#include <algorithm>

namespace vantile::library {

namespace {
using S = BuiltInSystem;

// No parameter has a default, so a row that leaves one out does not compile. The compiler gives
// less help with order: name, shortName and maker stand side by side, as do screenScraperID and
// achievementsConsole and the closing flags, and swapped values of one type pass unnoticed. In the
// "amiga" row 64 is the screenScraperID and 35 the achievementsConsole, and the final false, true,
// true set diskSets, thumbnailsByTitle and whdload in that order.
GameSystem sys(std::string id, BuiltInSystem core, std::string name, std::string shortName, std::string maker,
               uint32_t color, std::vector<std::string> folders, std::vector<std::string> extensions,
               std::string thumbnails, int screenScraperID, int achievementsConsole, std::vector<std::string> showcase,
               Media media, bool namedByFile, bool picturesInCart, std::vector<std::string> sharedSets, bool diskSets,
               bool thumbnailsByTitle, bool whdload) {
    // The values stand in the order GameSystem takes them. Strings and lists arrive by value and
    // are moved on, each exactly once; the numbers, flags and enum values are copied.
    return GameSystem{std::move(id),         core,         std::move(name),       std::move(shortName),
                      std::move(maker),      color,        std::move(folders),    std::move(extensions),
                      std::move(thumbnails), screenScraperID, achievementsConsole, std::move(showcase),
                      media,                 namedByFile,  picturesInCart,       std::move(sharedSets),
                      diskSets,              thumbnailsByTitle, whdload};
}

// Deliberate departures from the first table of systems:
// - short names are names ("Archimedes", "PET", "CoCo"), never the lower-case id: the screens show them as the
//   system's tag beside games, where an id reads as a folder name;
// - the Saturn also lists a bare .bin, as its core plays one;
// - the X68000 offers only the disk images its core reads (no .88d/.d88/.dup/.hdf), and the Color Computer adds
//   .os9 disks, which its core boots (the launcher tests run every offered extension).
std::vector<GameSystem> makeTable() {
    // Ids must be unique, since named returns the first row that fits. Each id also stands among
    // its own row's folders, so forFolder finds the same system for it. Folder names must be lower
    // case and belong to one row only. Extensions carry no dot and may have two parts ("p8.png");
    // many are shared ("zip", "bin"), so an extension alone does not pick a system. The rows cps1,
    // cps2 and cps3 name each other in sharedSets, so renaming one of these ids means changing all
    // three rows.
    return {
        sys("archimedes", S::archimedes, "Acorn Archimedes", "Archimedes", "Acorn", 0x4A5568, {"archimedes"}, {"adf", "zip"}, "", 0, 0, {}, Media::cartridge, false, false, {}, false, false, false),
        sys("bbcmicro", S::bbcmicro, "BBC Microcomputer System", "BBC Micro", "Acorn · 1981", 0xC62828, {"bbcmicro"}, {"dsd", "img", "ssd", "zip"}, "Acorn - BBC Micro", 37, 0, {}, Media::cartridge, false, false, {}, false, false, false),
        sys("amstradcpc", S::amstradcpc, "Amstrad CPC", "CPC", "Amstrad · 1984", 0xFF7043, {"amstradcpc", "cpc"}, {"cdt", "dsk", "m3u", "sna", "zip"}, "Amstrad - CPC", 65, 37, {"Rick Dangerous ", "Gryzor ", "Barbarian ", "Prince of Persia ", "Head over Heels ", "Bomb Jack "}, Media::cartridge, true, false, {}, false, true, false),
        sys("gx4000", S::gx4000, "Amstrad GX4000", "GX4000", "Amstrad · 1990", 0xE64A19, {"gx4000"}, {"bin", "cdt", "cpr", "dsk", "kcr", "m3u", "sna", "tap", "tar", "voc", "zip"}, "Amstrad - GX4000", 87, 0, {}, Media::cartridge, false, false, {}, false, false, false),
        sys("apple2", S::apple2, "Apple II", "Apple II", "Apple · 1977", 0x6D8B3A, {"apple2"}, {"do", "dsk", "nib", "po"}, "Apple - II", 86, 0, {}, Media::cartridge, false, false, {}, false, false, false),
        sys("atari2600", S::atari2600, "Atari 2600", "2600", "Atari · 1977", 0xC8742E, {"atari2600"}, {"a26", "bin", "zip"}, "Atari - 2600", 26, 25, {"Pitfall! ", "River Raid ", "Space Invaders ", "Adventure "}, Media::cartridge, false, false, {}, false, false, false),
        sys("atari800", S::atari800, "Atari 400/800", "Atari 800", "Atari · 1979", 0x8D6E63, {"atari800"}, {"a52", "atr", "atx", "bin", "car", "cas", "cdm", "rom", "xex", "xfd", "zip"}, "Atari - 8-bit Family", 43, 0, {}, Media::cartridge, false, false, {}, false, false, false),
        sys("atari5200", S::atari5200, "Atari 5200", "5200", "Atari · 1982", 0x6E7B85, {"atari5200"}, {"a52", "bin", "zip"}, "Atari - 5200", 40, 50, {"Pac-Man ", "Star Raiders ", "Defender ", "Galaxian "}, Media::cartridge, false, false, {}, false, false, false),
        sys("atari7800", S::atari7800, "Atari 7800", "7800", "Atari · 1986", 0x9E2A2B, {"atari7800"}, {"a78", "bin", "zip"}, "Atari - 7800", 41, 51, {"Ms. Pac-Man ", "Food Fight ", "Ninja Golf ", "Choplifter! "}, Media::cartridge, false, false, {}, false, false, false),
        sys("atarilynx", S::lynx, "Atari Lynx", "Lynx", "Atari · 1989", 0xE07A1F, {"atarilynx", "lynx"}, {"lnx", "lyx", "o", "zip"}, "Atari - Lynx", 28, 13, {"California Games ", "Chip's Challenge ", "Blue Lightning ", "Klax "}, Media::cartridge, false, false, {}, false, false, false),
        sys("atarijaguar", S::jaguar, "Atari Jaguar", "Jaguar", "Atari · 1993", 0xC8102E, {"atarijaguar", "jaguar"}, {"bin", "j64", "jag", "rom", "zip"}, "Atari - Jaguar", 27, 0, {"Tempest 2000 ", "Alien vs Predator ", "Doom ", "Rayman "}, Media::cartridge, false, false, {}, false, false, false),
        sys("wonderswan", S::wonderswan, "WonderSwan", "WonderSwan", "Bandai · 1999", 0x8A8F98, {"wonderswan"}, {"pc2", "ws", "wsc", "zip"}, "Bandai - WonderSwan", 45, 53, {"Gunpey ", "Klonoa - Moonlight Museum ", "Final Lap 2000 "}, Media::cartridge, false, false, {}, false, false, false),
        sys("wonderswancolor", S::wonderswancolor, "WonderSwan Color", "WonderSwan Color", "Bandai · 2000", 0x1C9AAA, {"wonderswancolor"}, {"pc2", "ws", "wsc", "zip"}, "Bandai - WonderSwan Color", 46, 53, {"Final Fantasy ", "Judgement Silversword ", "Gunpey EX ", "Riviera "}, Media::cartridge, false, false, {}, false, false, false),
        sys("cps1", S::cps1, "Capcom CPS-1", "CPS-1", "Capcom · 1988", 0x2B5CB8, {"cps1"}, {"zip"}, "", 6, 27, {"Street Fighter II': Champion Edition", "Final Fight ", "Strider ", "Ghouls'n Ghosts "}, Media::arcade, false, false, {"cps2", "cps3"}, false, false, false),
        sys("cps2", S::cps2, "Capcom CPS-2", "CPS-2", "Capcom · 1993", 0x2E8F5A, {"cps2"}, {"zip"}, "", 7, 27, {"Street Fighter Alpha 3 ", "Marvel Vs. Capcom", "Super Street Fighter II Turbo ", "Darkstalkers"}, Media::arcade, false, false, {"cps1", "cps3"}, false, false, false),
        sys("cps3", S::cps3, "Capcom CPS-3", "CPS-3", "Capcom · 1996", 0x0F8A8F, {"cps3"}, {"zip"}, "", 8, 27, {"Street Fighter III 3rd Strike", "JoJo's Bizarre Adventure", "Red Earth ", "Street Fighter III: New Generation"}, Media::arcade, false, false, {"cps1", "cps2"}, false, false, false),
        sys("laserdisc", S::laserdisc, "Laserdisc Arcade", "Laserdisc", "Cinematronics · 1983", 0x880E4F, {"laserdisc"}, {"laserdisc"}, "", 49, 0, {}, Media::cartridge, false, false, {}, false, false, false),
        sys("colecovision", S::colecovision, "ColecoVision", "ColecoVision", "Coleco · 1982", 0x2F5D8C, {"coleco", "colecovision"}, {"bin", "col", "cv", "rom", "zip"}, "Coleco - ColecoVision", 48, 44, {"Donkey Kong ", "Zaxxon ", "Venture ", "Lady Bug "}, Media::cartridge, false, false, {}, false, false, false),
        sys("pet", S::pet, "Commodore PET", "PET", "Commodore · 1977", 0x795548, {"pet"}, {"d64", "d80", "p00", "prg", "t64", "tap", "zip"}, "Commodore - PET", 240, 0, {}, Media::cartridge, false, false, {}, false, false, false),
        sys("vic20", S::vic20, "Commodore VIC-20", "VIC-20", "Commodore · 1980", 0x5D4037, {"vic20"}, {"bin", "cmd", "crt", "d2m", "d4m", "d64", "d6z", "d71", "d7z", "d80", "d81", "d82", "d8z", "g41", "g4z", "g64", "g6z", "gz", "lnx", "m3u", "nbz", "nib", "p00", "prg", "t64", "tap", "vfl", "vsf", "x64", "x6z", "zip"}, "Commodore - VIC-20", 73, 0, {}, Media::cartridge, false, false, {}, false, false, false),
        sys("c64", S::c64, "Commodore 64", "C64", "Commodore · 1982", 0x7A6A55, {"c64", "commodore64"}, {"crt", "d64", "d71", "d81", "g64", "m3u", "p00", "prg", "t64", "tap", "x64", "zip"}, "Commodore - 64", 66, 30, {"Impossible Mission ", "Boulder Dash ", "Last Ninja, The ", "International Karate ", "Bubble Bobble ", "Paradroid "}, Media::cartridge, false, false, {}, false, false, false),
        sys("plus4", S::plus4, "Commodore Plus/4", "Plus/4", "Commodore · 1984", 0x6D4C41, {"plus4"}, {"bin", "cmd", "crt", "d2m", "d4m", "d64", "d6z", "d71", "d7z", "d80", "d81", "d82", "d8z", "g41", "g4z", "g64", "g6z", "gz", "lnx", "m3u", "nbz", "nib", "p00", "prg", "t64", "tap", "vfl", "vsf", "x64", "x6z", "zip"}, "Commodore - Plus-4", 99, 0, {}, Media::cartridge, false, false, {}, false, false, false),
        sys("amiga", S::amiga, "Commodore Amiga", "Amiga", "Commodore · 1985", 0x0055AA, {"amiga", "amiga500", "amiga600", "amigademos"}, {"adf", "adz", "ccd", "chd", "cue", "dms", "fdi", "hdf", "hdz", "ipf", "iso", "lha", "m3u", "mds", "nrg", "rp9", "uae", "zip"}, "Commodore - Amiga", 64, 35, {"Shadow of the Beast (", "Turrican II ", "Lemmings (", "Speedball 2 ", "Another World ", "Pinball Dreams "}, Media::cartridge, false, false, {}, false, true, true),
        sys("cdtv", S::amigacdtv, "Commodore CDTV", "CDTV", "Commodore · 1991", 0x546E7A, {"cdtv", "amigacdtv"}, {"adf", "adz", "ccd", "chd", "cue", "dms", "fdi", "hdf", "hdz", "ipf", "iso", "lha", "m3u", "mds", "nrg", "rp9", "uae", "zip"}, "Commodore - CDTV", 129, 0, {}, Media::cartridge, false, false, {}, false, false, false),
        sys("amiga1200", S::amiga1200, "Commodore Amiga 1200", "Amiga 1200", "Commodore · 1992", 0x7F8FA6, {"amiga1200"}, {"adf", "adz", "dms", "fdi", "hdf", "hdz", "ipf", "lha", "m3u", "zip"}, "Commodore - Amiga", 111, 35, {"Banshee ", "Alien Breed 3D (", "Pinball Fantasies ", "Super Stardust ", "Roadkill ", "Chaos Engine, The "}, Media::cartridge, false, false, {}, false, true, true),
        sys("amigacd32", S::amigacd32, "Commodore Amiga CD32", "CD32", "Commodore · 1993", 0x5E35B1, {"amigacd32", "cd32"}, {"ccd", "chd", "cue", "iso", "m3u", "zip"}, "Commodore - CD32", 130, 0, {"Super Stardust ", "Banshee ", "Microcosm ", "Simon the Sorcerer ", "Chaos Engine, The ", "Guardian "}, Media::disc, true, false, {}, false, false, false),
        sys("dragon32", S::dragon32, "Dragon 32", "Dragon 32", "Dragon Data · 1982", 0x2E7D32, {"dragon32"}, {"bin", "cas", "ccc", "rom", "zip"}, "Dragon Data - Dragon 32-64", 91, 0, {}, Media::cartridge, false, false, {}, false, false, false),
        sys("vectrex", S::vectrex, "Vectrex", "Vectrex", "GCE · 1982", 0x3A7BE0, {"vectrex"}, {"bin", "gam", "vec", "zip"}, "GCE - Vectrex", 102, 46, {"Mine Storm ", "Scramble ", "Berzerk ", "Star Trek "}, Media::cartridge, false, false, {}, false, false, false),
        sys("zcode", S::zcode, "Infocom Z-Machine", "Z-Machine", "Infocom", 0x4A5568, {"zcode"}, {"dat", "z1", "z2", "z3", "z4", "z5", "z6", "z7", "z8", "zblorb", "zlb"}, "", 0, 0, {}, Media::cartridge, false, false, {}, false, false, false),
        sys("pico8", S::pico8, "PICO-8", "PICO-8", "Lexaloffle · 2015", 0xFF004D, {"pico8"}, {"p8", "p8.png", "zip"}, "", 234, 0, {"Celeste Classic", "Dank Tomb", "Porklike", "Just One Boss"}, Media::cartridge, true, true, {}, false, false, false),
        sys("odyssey2", S::odyssey2, "Magnavox Odyssey 2", "Odyssey 2", "Magnavox · 1978", 0x455A64, {"odyssey2"}, {"bin", "zip"}, "Magnavox - Odyssey2", 104, 0, {}, Media::cartridge, false, false, {}, false, false, false),
        sys("intellivision", S::intellivision, "Intellivision", "Intellivision", "Mattel · 1979", 0xB08A3E, {"intellivision"}, {"bin", "int", "rom", "zip"}, "Mattel - Intellivision", 115, 45, {"Astrosmash ", "BurgerTime ", "Utopia ", "Night Stalker "}, Media::cartridge, false, false, {}, false, false, false),
        sys("pcengine", S::pcengine, "NEC PC Engine", "PC Engine", "NEC · 1987", 0xE65100, {"pcengine"}, {"ccd", "chd", "cue", "img", "iso", "m3u", "pce", "sgx", "toc", "zip"}, "NEC - PC Engine - TurboGrafx 16", 31, 0, {}, Media::cartridge, false, false, {}, false, false, false),
        sys("pcenginecd", S::pcenginecd, "NEC PC Engine CD", "PC Engine CD", "NEC · 1988", 0xBF360C, {"pcenginecd"}, {"ccd", "chd", "cue", "img", "iso", "m3u", "pce", "sgx", "toc", "zip"}, "NEC - PC Engine CD - TurboGrafx-CD", 114, 0, {}, Media::cartridge, false, false, {}, false, false, false),
        sys("supergrafx", S::supergrafx, "SuperGrafx", "SuperGrafx", "NEC · 1989", 0x1593B5, {"supergrafx"}, {"pce", "sgx", "zip"}, "NEC - PC Engine SuperGrafx", 105, 8, {"Daimakaimura ", "1941 - Counter Attack ", "Aldynes ", "Battle Ace ", "Madou King Granzort "}, Media::cartridge, false, false, {}, false, false, false),
        sys("namco22", S::namco22, "Namco System 22", "System 22", "Namco · 1992", 0x4527A0, {"namco22"}, {"zip"}, "", 56, 0, {}, Media::cartridge, false, false, {}, false, false, false),
        sys("gameandwatch", S::gameandwatch, "Game & Watch", "Game & Watch", "Nintendo · 1980", 0xC79A2B, {"gameandwatch"}, {"mgw", "zip"}, "Handheld Electronic Game", 52, 0, {"Donkey Kong (Nintendo, Multi Screen)", "Mario Bros. (Nintendo, Multi Screen)", "Parachute ", "Octopus "}, Media::cartridge, true, false, {}, false, false, false),
        sys("nes", S::nes, "Nintendo Entertainment System", "NES", "Nintendo · 1983", 0xD03A2E, {"famicom", "fds", "nes"}, {"fds", "nes", "unf", "unif", "zip"}, "Nintendo - Nintendo Entertainment System", 3, 7, {"Super Mario Bros. 3 ", "Super Mario Bros. ", "Legend of Zelda, The ", "Mega Man 2 "}, Media::cartridge, false, false, {}, false, false, false),
        sys("gb", S::gameboy, "Game Boy", "Game Boy", "Nintendo · 1989", 0x8BAC0F, {"gb"}, {"gb", "zip"}, "Nintendo - Game Boy", 9, 4, {"Super Mario Land 2 ", "Legend of Zelda, The - Link's Awakening ", "Tetris "}, Media::cartridge, false, false, {}, false, false, false),
        sys("snes", S::snes, "Super Nintendo", "SNES", "Nintendo · 1990", 0x7B5CC7, {"sfc", "snes", "superfamicom"}, {"fig", "sfc", "smc", "swc", "zip"}, "Nintendo - Super Nintendo Entertainment System", 4, 3, {"Super Mario World ", "Super Metroid ", "Legend of Zelda, The - A Link to the Past "}, Media::cartridge, false, false, {}, false, false, false),
        sys("virtualboy", S::virtualBoy, "Virtual Boy", "Virtual Boy", "Nintendo · 1995", 0xC4151C, {"virtualboy"}, {"vb", "vboy", "zip"}, "Nintendo - Virtual Boy", 11, 28, {"Virtual Boy Wario Land ", "Mario Clash ", "Red Alarm ", "Galactic Pinball ", "Teleroboxer "}, Media::cartridge, false, false, {}, false, false, false),
        sys("gbc", S::gameboycolor, "Game Boy Color", "Game Boy Color", "Nintendo · 1998", 0x2DA8A0, {"gbc"}, {"gb", "gbc", "zip"}, "Nintendo - Game Boy Color", 10, 6, {"Legend of Zelda, The - Link's Awakening DX ", "Wario Land 3 ", "Pokemon - Crystal Version "}, Media::cartridge, false, false, {}, false, false, false),
        sys("gba", S::gba, "Game Boy Advance", "GBA", "Nintendo · 2001", 0x4F5BD5, {"gba"}, {"gba", "zip"}, "Nintendo - Game Boy Advance", 12, 5, {"Metroid Fusion ", "Legend of Zelda, The - The Minish Cap ", "Advance Wars "}, Media::cartridge, false, false, {}, false, false, false),
        sys("cdi", S::cdi, "Philips CD-i", "CD-i", "Philips · 1991", 0x0277BD, {"cdi"}, {"chd", "cue", "iso"}, "Philips - CD-i", 133, 0, {}, Media::cartridge, false, false, {}, false, false, false),
        sys("neogeo", S::neogeo, "Neo Geo", "Neo Geo", "SNK · 1990", 0xC9A227, {"neogeo"}, {"zip"}, "", 142, 27, {"Metal Slug - Super Vehicle-001", "Metal Slug X ", "Garou - Mark of the Wolves", "The King of Fighters '98"}, Media::arcade, false, false, {}, false, false, false),
        sys("ngpc", S::ngpc, "Neo Geo Pocket Color", "NGPC", "SNK · 1999", 0x7B4FA8, {"ngp", "ngpc"}, {"ngc", "ngp", "ngpc", "npc", "zip"}, "SNK - Neo Geo Pocket Color", 82, 14, {"SNK vs. Capcom - The Match of the Millennium ", "Sonic The Hedgehog - Pocket Adventure ", "Metal Slug - 2nd Mission "}, Media::cartridge, false, false, {}, false, false, false),
        sys("sg-1000", S::sg1000, "Sega SG-1000", "SG-1000", "Sega · 1983", 0x3F51B5, {"sg-1000"}, {"68k", "bin", "bms", "chd", "cue", "gen", "gg", "iso", "m3u", "md", "mdx", "ri", "rom", "sg", "sgd", "smd", "sms", "zip"}, "Sega - SG-1000", 109, 0, {}, Media::cartridge, false, false, {}, false, false, false),
        sys("mastersystem", S::mastersystem, "Sega Master System", "Master System", "Sega · 1985", 0xAD1457, {"mastersystem", "sms"}, {"sms", "zip"}, "Sega - Master System - Mark III", 2, 11, {"Alex Kidd in Miracle World ", "Sonic The Hedgehog ", "Wonder Boy III "}, Media::cartridge, false, false, {}, false, false, false),
        sys("megadrive", S::megadrive, "Sega Mega Drive", "Mega Drive", "Sega · 1988", 0x1565C0, {"genesis", "megadrive"}, {"bin", "gen", "md", "smd", "zip"}, "Sega - Mega Drive - Genesis", 1, 1, {"Sonic The Hedgehog 2 ", "Sonic The Hedgehog ", "Streets of Rage 2 "}, Media::cartridge, false, false, {}, false, false, false),
        sys("gamegear", S::gamegear, "Sega Game Gear", "Game Gear", "Sega · 1990", 0x7E57C2, {"gamegear"}, {"68k", "bin", "bms", "chd", "col", "cue", "gen", "gg", "iso", "m3u", "md", "mdx", "rom", "sg", "sgd", "smd", "sms", "zip"}, "Sega - Game Gear", 21, 0, {}, Media::cartridge, false, false, {}, false, false, false),
        sys("segacd", S::segacd, "Sega Mega-CD", "Mega-CD", "Sega · 1991", 0x3949AB, {"megacd", "segacd"}, {"chd", "cue", "iso", "m3u", "zip"}, "Sega - Mega-CD - Sega CD", 20, 9, {"Sonic CD ", "Snatcher ", "Lunar - The Silver Star ", "Final Fight CD "}, Media::disc, false, false, {}, false, false, false),
        sys("model2", S::model2, "Sega Model 2", "Model 2", "Sega · 1993", 0x283593, {"model2"}, {"zip"}, "", 54, 0, {}, Media::cartridge, false, false, {}, false, false, false),
        sys("sega32x", S::sega32x, "Sega 32X", "32X", "Sega · 1994", 0xC62828, {"sega32x"}, {"32x", "zip"}, "Sega - 32X", 19, 10, {"Knuckles' Chaotix ", "Virtua Racing Deluxe ", "Star Wars Arcade ", "Virtua Fighter ", "Doom ", "Space Harrier "}, Media::cartridge, false, false, {}, false, false, false),
        sys("saturn", S::saturn, "Sega Saturn", "Saturn", "Sega · 1994", 0x37474F, {"saturn"}, {"bin", "ccd", "chd", "cue", "iso", "m3u", "zip"}, "Sega - Saturn", 22, 39, {"Panzer Dragoon (", "Sega Rally Championship ", "Virtua Fighter 2 ", "Christmas NiGHTS ", "Radiant Silvergun ", "Astal "}, Media::disc, false, false, {}, false, false, false),
        sys("stv", S::stv, "Sega ST-V", "ST-V", "Sega · 1996", 0x1A237E, {"stv"}, {"zip"}, "", 53, 0, {}, Media::cartridge, false, false, {}, false, false, false),
        sys("x68000", S::x68000, "Sharp X68000", "X68000", "Sharp · 1987", 0x455A64, {"x68000"}, {"2hd", "dim", "hdm", "img", "m3u", "xdf", "zip"}, "Sharp - X68000", 79, 0, {"Akumajou Dracula ", "Gradius II Gofer No Yabou ", "Street Fighter II Champion Edition ", "Bubble Bobble ", "Afterburner II ", "Atomic Runner Chelnov "}, Media::cartridge, false, false, {}, true, false, false),
        sys("zxspectrum", S::zxspectrum, "ZX Spectrum", "ZX Spectrum", "Sinclair · 1982", 0xF4C320, {"spectrum", "zxspectrum"}, {"dsk", "rzx", "scl", "sna", "szx", "tap", "trd", "tzx", "z80", "zip"}, "Sinclair - ZX Spectrum", 76, 59, {"Manic Miner ", "Jet Set Willy ", "Head over Heels ", "Skool Daze ", "Chuckie Egg ", "Jetpac "}, Media::cartridge, true, false, {}, false, true, false),
        sys("coco", S::coco, "TRS-80 Color Computer", "CoCo", "Tandy · 1980", 0x558B2F, {"coco"}, {"bin", "cas", "ccc", "dsk", "jvc", "os9", "rom", "zip"}, "Tandy - TRS-80 Color Computer", 144, 0, {}, Media::cartridge, false, false, {}, false, false, false),
        sys("msx1", S::msx, "MSX1", "MSX", "Various · 1983", 0x00897B, {"msx1"}, {"cas", "col", "di1", "di2", "dmk", "dsk", "fd1", "fd2", "m3u", "mx1", "mx2", "ogv", "ri", "rom", "sc", "sg", "wav", "xsa", "zip"}, "Microsoft - MSX", 113, 0, {}, Media::cartridge, false, false, {}, false, false, false),
        sys("msx2", S::msx2, "MSX2", "MSX2", "Various · 1985", 0x00796B, {"msx2"}, {"cas", "col", "di1", "di2", "dmk", "dsk", "fd1", "fd2", "m3u", "mx1", "mx2", "ogv", "ri", "rom", "sc", "sg", "wav", "xsa", "zip"}, "Microsoft - MSX2", 116, 0, {}, Media::cartridge, false, false, {}, false, false, false),
    };
}

// Works byte by byte on its own copy, so the caller's string stays as it is and the length does
// not change. In the C locale only A to Z are affected: "MegaDrive" becomes "megadrive", while the
// bytes of an accented letter in UTF-8 pass through. That is enough here, as the folder names in
// the table are plain ASCII.
std::string lowered(std::string s) {
    // std::tolower is defined only for EOF and values that fit an unsigned char. A UTF-8 byte such
    // as 0xC3 can be negative as a plain char, so the lambda takes it as unsigned char and casts
    // the result back.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}
}  // namespace

// Rows come in the order written in makeTable. The vector is const and lives until the program
// ends, so pointers to its rows, such as those named and forFolder return, stay valid and can be
// read from several threads without a lock.
const std::vector<GameSystem>& GameSystem::all() {
    // A local static is built at the first call, and concurrent first callers wait until it is
    // complete. Static objects in other files can therefore ask for the table while they are being
    // constructed, whatever the order of initialization. The rows are copied out of makeTable's
    // initializer list, a cost paid only once this way.
    static const std::vector<GameSystem> table = makeTable();
    return table;
}

// Compares ids exactly, case included: "nes" finds its row, "NES" does not. An unknown or empty id
// gives null, so callers must test the result when the id comes from stored data such as a game's
// systemID. The pointer belongs to the table and must not be deleted.
const GameSystem* GameSystem::named(const std::string& id) {
    // The loop variable has to be a reference: with a copy, &s would point to an object that is
    // gone when the function returns.
    for (const auto& s : all())
        if (s.id == id) return &s;
    return nullptr;
}

// Finds the system for a folder name in any ASCII letter case: "Genesis" gives the "megadrive" row
// and "SuperFamicom" the "snes" row. It expects one bare name; a path such as "roms/nes" matches
// nothing, because whole strings are compared. Null means that no row lists the folder. Several
// folders may lead to one system, so a folder name cannot stand in for the id.
const GameSystem* GameSystem::forFolder(const std::string& folder) {
    // Only the argument is lowered, once before the loops, and not the names in the table. A
    // folder entered there with a capital letter would never match.
    std::string key = lowered(folder);
    // The first row that lists the name ends both loops. No name stands in two rows, so the order
    // of the rows does not affect the answer; a name entered twice would hide the later row for
    // that folder.
    for (const auto& s : all())
        for (const auto& f : s.folders)
            if (f == key) return &s;
    return nullptr;
}

}  // namespace vantile::library

// Serves unordered containers, whose rule is that systems that compare equal must hash equal. A
// field that equality ignores must therefore not be added here, while leaving out one that
// equality looks at only brings more collisions. The value rests on the standard library's
// std::hash, which may differ between builds, so it should not be stored in files. An exception in
// here would end the program, because the function is noexcept.
size_t std::hash<vantile::library::GameSystem>::operator()(const vantile::library::GameSystem& s) const noexcept {
    size_t h = std::hash<std::string>{}(s.id);
    // Folds one more value into h. Shifted copies of h enter the sum, so the result depends on the
    // order of the calls, and the sequence below has to be the same for each object. The constant
    // keeps zeros from vanishing: with a 64-bit size_t, h = 0 and v = 0 give 0x9E3779B97F4A7C15
    // instead of 0. Overflow is harmless, as unsigned arithmetic wraps.
    auto mix = [&h](size_t v) { h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2); };
    mix(std::hash<vantile::BuiltInSystem>{}(s.core));
    // The braces hold addresses, so no string is copied. The id is not among them because h
    // already started from it.
    for (const auto* text : {&s.name, &s.shortName, &s.maker, &s.thumbnails}) mix(std::hash<std::string>{}(*text));
    mix(s.color);
    // Items go in one at a time, so their order counts as well as their text. An empty list adds
    // nothing; sharedSets, for instance, has items only in the rows cps1, cps2 and cps3. The text
    // is taken as written, including the space at the end of showcase entries such as "Sonic CD ",
    // so trimming one makes a different value.
    for (const auto* list : {&s.folders, &s.extensions, &s.showcase, &s.sharedSets})
        for (const auto& item : *list) mix(std::hash<std::string>{}(item));
    // Packs two numbers into one step: "nes" gives 3 * 31 + 7 = 100, and with the two swapped it
    // would be 7 * 31 + 3 = 220. The casts come before the multiplication, so the arithmetic is
    // unsigned and has no signed overflow. Different pairs may still share a sum, which a hash
    // allows.
    mix(static_cast<size_t>(s.screenScraperID) * 31 + static_cast<size_t>(s.achievementsConsole));
    mix(static_cast<size_t>(s.media));
    // Each flag has a bit of its own, so each combination gives a different number from 0 to 31.
    // "pico8" has namedByFile and picturesInCart, 1 + 2 = 3; "x68000" has diskSets, 4; "amiga" has
    // thumbnailsByTitle and whdload, 8 + 16 = 24. A further flag would take 32u, as reusing a bit
    // would make two flags look alike.
    mix((s.namedByFile ? 1u : 0u) | (s.picturesInCart ? 2u : 0u) | (s.diskSets ? 4u : 0u) |
        (s.thumbnailsByTitle ? 8u : 0u) | (s.whdload ? 16u : 0u));
    return h;
}
