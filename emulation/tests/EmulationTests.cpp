#include "emulation/Emulation.hpp"
#include "emulation/Systems.hpp"

#include "emukit/EmulatorError.hpp"
#include "emukit/SystemSettings.hpp"

#include "emukit/testing/TestCore.hpp"
#include "emukit/tests/ZipBuilder.hpp"
#include "systems/gameandwatch/bsreader.hpp"
#include "systems/vectrex/VectrexLibrary.hpp"

#include "emukit/testing/ProcessFolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <unistd.h>
#include <fstream>

using namespace vantile;

namespace {

// A game each built system accepts. A system adds its entry when it adds its row to
// the record (Systems.cpp); every other system gets empty bytes and must refuse.
struct FittingInput {
    std::vector<uint8_t> rom;
    std::string name;
};

FittingInput fittingInput(BuiltInSystem system) {
    switch (system) {
    case BuiltInSystem::nes: {
        // The smallest cartridge: 16 KB of program ROM, CHR RAM, reset vector at $8000.
        std::vector<uint8_t> rom = {'N', 'E', 'S', 0x1A, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        rom.resize(16 + 16384, 0xEA);
        rom[16 + 0x3FFC] = 0x00;
        rom[16 + 0x3FFD] = 0x80;
        return {rom, "game.nes"};
    }
    case BuiltInSystem::gameboy:
    case BuiltInSystem::gameboycolor: {
        // 32 KiB of NOPs with a plain header: no controller, no RAM.
        std::vector<uint8_t> rom(32768, 0x00);
        return {rom, "game.gb"};
    }
    case BuiltInSystem::snes: {
        // 32 KB LoROM: the map-mode byte of the header and a reset vector to $8000.
        std::vector<uint8_t> rom(32768, 0);
        rom[0x7FD5] = 0x20;
        rom[0x7FFD] = 0x80;
        return {rom, "game.sfc"};
    }
    case BuiltInSystem::jaguar: {
        // The header up to its entry long (0x802000), then a branch to itself there.
        std::vector<uint8_t> rom(0x2002, 0);
        rom[0x405] = 0x80;
        rom[0x406] = 0x20;
        rom[0x2000] = 0x60;
        rom[0x2001] = 0xFE;
        return {rom, "game.jag"};
    }
    case BuiltInSystem::mastersystem: return {std::vector<uint8_t>(32768, 0), "game.sms"};
    case BuiltInSystem::gamegear: return {std::vector<uint8_t>(32768, 0), "game.gg"};
    case BuiltInSystem::sg1000: return {std::vector<uint8_t>(32768, 0), "game.sg"};
    case BuiltInSystem::msx: return {std::vector<uint8_t>(8192, 0xFF), "game.rom"};
    case BuiltInSystem::msx2: return {std::vector<uint8_t>(8192, 0xFF), "game.rom"};
    case BuiltInSystem::megadrive: {
        // A blank 4 KB cartridge whose reset vector points at an endless loop.
        std::vector<uint8_t> rom(4096, 0);
        rom[2] = 0xFF;
        rom[6] = 0x02;
        rom[0x200] = 0x60;
        rom[0x201] = 0xFE;
        return {rom, "game.md"};
    }
    case BuiltInSystem::gba:
        return {std::vector<uint8_t>(192, 0), "game.gba"};  // the smallest image the core takes
    case BuiltInSystem::atari2600: {
        // 4 KB of NOPs with the reset vector at $F000.
        std::vector<uint8_t> rom(4096, 0xEA);
        rom[0xFFC] = 0x00;
        rom[0xFFD] = 0xF0;
        return {rom, "game.a26"};
    }
    case BuiltInSystem::atari7800: {
        // 4 KB of NOPs at $F000, the reset vector pointing there.
        std::vector<uint8_t> rom(4096, 0xEA);
        rom[0xFFC] = 0x00;
        rom[0xFFD] = 0xF0;
        return {rom, "game.a78"};
    }
    case BuiltInSystem::gx4000: return {std::vector<uint8_t>(16384, 0), "game.cpr"};  // a raw one-page cartridge
    case BuiltInSystem::amstradcpc: {
        // A standard .dsk of one unformatted track.
        std::vector<uint8_t> disc(512, 0);
        const std::string head = "MV - CPC 3-inch Discs\r\nDisk-Info\r\n";
        std::copy(head.begin(), head.end(), disc.begin());
        disc[0x30] = 1;
        disc[0x31] = 1;
        disc[0x33] = 1;
        const std::string track = "Track-Info\r\n";
        std::copy(track.begin(), track.end(), disc.begin() + 256);
        return {disc, "game.dsk"};
    }
    case BuiltInSystem::atari800: return {std::vector<uint8_t>(8192, 0xFF), "game.rom"};  // a raw 8 KB cartridge
    case BuiltInSystem::apple2: return {std::vector<uint8_t>(143360, 0), "game.dsk"};  // a blank 5.25-inch disk
    case BuiltInSystem::zxspectrum: {
        // A tape of one standard block (flag 0xFF, two data bytes, parity).
        std::vector<uint8_t> tape = {4, 0, 0xFF, 1, 2, 0xFC};
        return {tape, "game.tap"};
    }
    // Games that pass their checks, so that the firmware is what is asked for.
    case BuiltInSystem::colecovision: {
        std::vector<uint8_t> cart(8192, 0xFF);  // with the header the BIOS starts
        cart[0] = 0xAA, cart[1] = 0x55;
        return {cart, "game.col"};
    }
    case BuiltInSystem::bbcmicro: return {std::vector<uint8_t>(102400, 0), "game.ssd"};  // a blank 40-track disc
    case BuiltInSystem::archimedes: return {std::vector<uint8_t>(819200, 0), "game.adf"};  // a blank floppy
    case BuiltInSystem::c64: return {{0x01, 0x08, 0x00, 0x00}, "game.prg"};  // an empty BASIC program
    case BuiltInSystem::amiga:
    case BuiltInSystem::amiga1200: return {std::vector<uint8_t>(901120, 0), "game.adf"};  // a blank floppy
    case BuiltInSystem::vic20: return {{0x01, 0x10, 0x00, 0x00}, "game.prg"};  // an empty BASIC program
    case BuiltInSystem::pet: return {{0x01, 0x04, 0x00, 0x00}, "game.prg"};  // an empty BASIC program
    case BuiltInSystem::plus4: return {{0x01, 0x10, 0x00, 0x00}, "game.prg"};  // an empty BASIC program
    case BuiltInSystem::lynx: return {std::vector<uint8_t>(65536, 0xFF), "game.lyx"};  // a bare 64 KiB image
    case BuiltInSystem::intellivision: return {std::vector<uint8_t>(8192, 0), "game.int"};  // a 4K-word dump
    case BuiltInSystem::atari5200: return {std::vector<uint8_t>(16384, 0xFF), "game.a52"};
    case BuiltInSystem::sega32x: {
        std::vector<uint8_t> cart(4096, 0);  // with the console's name in its header
        std::memcpy(cart.data() + 0x100, "SEGA 32X", 8);
        return {cart, "game.32x"};
    }
    case BuiltInSystem::coco: return {std::vector<uint8_t>(8192, 0x12), "game.ccc"};
    case BuiltInSystem::pico8: {
        // A text cartridge with a one-line program.
        const std::string cart = "pico-8 cartridge // http://www.pico-8.com\nversion 41\n__lua__\ncls(1)\n";
        return {std::vector<uint8_t>(cart.begin(), cart.end()), "game.p8"};
    }
    case BuiltInSystem::dragon32: return {std::vector<uint8_t>(8192, 0x12), "game.rom"};
    case BuiltInSystem::x68000: return {std::vector<uint8_t>(1261568, 0), "game.xdf"};  // a blank 1.2 MB floppy
    case BuiltInSystem::vectrex: return {std::vector<uint8_t>(4096, 0x12), "game.vec"};
    case BuiltInSystem::pcengine:
    case BuiltInSystem::supergrafx: {
        // One 8 KiB bank of NOPs whose reset vector points into it.
        std::vector<uint8_t> rom(8192, 0xEA);
        rom[0x1FFE] = 0x00;
        rom[0x1FFF] = 0xE0;
        return {rom, system == BuiltInSystem::supergrafx ? "game.sgx" : "game.pce"};
    }
    case BuiltInSystem::wonderswan:
    case BuiltInSystem::wonderswancolor: {
        // 64 KiB whose last 16 bytes jump to the start of the image (0xF000:0000).
        std::vector<uint8_t> rom(65536, 0x90);
        const uint8_t jump[] = {0xEA, 0x00, 0x00, 0x00, 0xF0};
        std::copy(std::begin(jump), std::end(jump), rom.end() - 16);
        return {rom, system == BuiltInSystem::wonderswancolor ? "game.wsc" : "game.ws"};
    }
    case BuiltInSystem::zcode: {
        // A version 5 story whose first instruction, at 0x40, is quit.
        std::vector<uint8_t> story(128, 0);
        story[0x00] = 5;
        story[0x07] = 0x40;  // initial pc
        story[0x0F] = 0x40;  // static memory
        story[0x40] = 0xBA;
        return {story, "game.z5"};
    }
    case BuiltInSystem::gameandwatch: {
        // A version 7 tar archive holding a coded start script that returns its tick.
        const std::string script = vantile::gw::bsencode("return function() return true end");
        std::vector<uint8_t> tar(512, 0);
        std::memcpy(tar.data(), "main.bs", 7);
        std::snprintf(reinterpret_cast<char*>(tar.data() + 124), 12, "%011o", unsigned(script.size()));
        tar.insert(tar.end(), script.begin(), script.end());
        tar.resize((tar.size() + 511) / 512 * 512 + 1024, 0);
        return {tar, "game.mgw"};
    }
    case BuiltInSystem::ngpc: {
        // The smallest cartridge: a header whose start address is the first flash byte.
        std::vector<uint8_t> rom(64, 0);
        rom[0x1E] = 0x20;
        return {rom, "game.ngc"};
    }
    case BuiltInSystem::virtualBoy: {
        // 1 KiB whose reset address (the image's last 16 bytes) holds BR 0: a loop.
        std::vector<uint8_t> rom(1024, 0x00);
        rom[0x3F0] = 0x00;
        rom[0x3F1] = 0x8A;
        return {rom, "game.vb"};
    }
    case BuiltInSystem::odyssey2:  // a 2 KiB cartridge: the size is judged before the firmware
        return {std::vector<uint8_t>(2048, 0), "game.bin"};
    case BuiltInSystem::stv:  // a set the table knows, whose BIOS set is asked for next
        return {vantile::testing::buildZip({{"readme.txt", {1, 2, 3}}}).bytes, "astrass.zip"};
    case BuiltInSystem::model2:  // a set of the first board, refused by its title
        return {vantile::testing::buildZip({{"readme.txt", {1, 2, 3}}}).bytes, "daytona.zip"};
    default:
        return {{}, "game"};
    }
}

// A Game Boy cartridge that supports the Super Game Boy (flag 0x03, licensee 0x33).
std::vector<uint8_t> superGameBoyCartridge() {
    std::vector<uint8_t> rom(32768, 0x00);
    rom[0x146] = 0x03;
    rom[0x14B] = 0x33;
    return rom;
}

BIOSLoader noBIOS() {
    return [](const std::vector<std::string>&) -> std::optional<std::vector<uint8_t>> { return std::nullopt; };
}

}  // namespace

TEST(Emulation, EverySystemBuildsACoreOrRefusesWithItsSentence) {
    for (auto system : allBuiltInSystems()) {
        SCOPED_TRACE(rawValue(system));
        auto input = fittingInput(system);
        const auto savedPath = GameLocation::path;
        if (system == BuiltInSystem::laserdisc) GameLocation::path.reset();  // a folder the launcher names
        try {
            auto core = Emulation::makeCore(system, input.rom, input.name, noBIOS(), {});
            GameLocation::path = savedPath;
            ASSERT_NE(core, nullptr);
            EXPECT_EQ(core->system(), system);
            EXPECT_GT(core->videoWidth(), 0);
            EXPECT_GT(core->videoHeight(), 0);
        } catch (const EmulatorError& error) {
            GameLocation::path = savedPath;
            if (system == BuiltInSystem::laserdisc) {
                EXPECT_EQ(error.description(), "game: Vantile did not say where the game's folder is.");
                continue;
            }
            if (system == BuiltInSystem::colecovision || system == BuiltInSystem::atari5200 ||
                system == BuiltInSystem::atari800 || system == BuiltInSystem::sega32x ||
                system == BuiltInSystem::odyssey2 || system == BuiltInSystem::zxspectrum ||
                system == BuiltInSystem::lynx ||
                system == BuiltInSystem::apple2 || system == BuiltInSystem::amstradcpc ||
                system == BuiltInSystem::coco || system == BuiltInSystem::dragon32 ||
                system == BuiltInSystem::vectrex || system == BuiltInSystem::intellivision ||
                system == BuiltInSystem::bbcmicro || system == BuiltInSystem::c64 ||
                system == BuiltInSystem::amiga || system == BuiltInSystem::amiga1200 ||
                system == BuiltInSystem::archimedes || system == BuiltInSystem::x68000 ||
                system == BuiltInSystem::vic20 || system == BuiltInSystem::pet ||
                system == BuiltInSystem::plus4 || system == BuiltInSystem::stv) {  // needs firmware, asked for after the game
                EXPECT_EQ(error.kind(), EmulatorError::Kind::missingBIOS);
                continue;
            }
            if (error.description().rfind("C-BIOS", 0) == 0) continue;  // a build without the cbios package
            if (system == BuiltInSystem::model2) {  // an archive without the set's files
                EXPECT_EQ(error.kind(), EmulatorError::Kind::unsupportedROM);
                EXPECT_EQ(error.description(),
                          "daytona.zip is missing ROMs: epr-16720.7, epr-16721.8, epr-16722a.12, epr-16723a.13, epr-16724a.6, "
                          "epr-16725a.7, mpr-16491.32, mpr-16492.33 and 26 more.");
                continue;
            }
            if (system == BuiltInSystem::namco22) {  // bytes that are no archive
                EXPECT_EQ(error.kind(), EmulatorError::Kind::unsupportedROM);
                EXPECT_EQ(error.description(),
                          "game is not a zip file; Namco System 22 games are played from their ROM set's zip file.");
                continue;
            }
            if (system == BuiltInSystem::segacd) {  // a disc core opens its image by path, not from bytes
                EXPECT_NE(error.kind(), EmulatorError::Kind::corrupt);
                continue;
            }
            if (system == BuiltInSystem::pcenginecd || system == BuiltInSystem::cdi ||
                system == BuiltInSystem::saturn || system == BuiltInSystem::amigacd32 ||
                system == BuiltInSystem::amigacdtv) {  // a disc: the launcher gives its path, looked at before the firmware
                EXPECT_EQ(error.description(), "game: the disc image's file wasn't given.");
                continue;
            }
            EXPECT_EQ(error.kind(), EmulatorError::Kind::unsupportedROM);
            EXPECT_EQ(error.description(), displayName(system) + " is not in Vantile yet.");
        }
    }
}

// Files no medium of their system could be, and files of the wrong kind: each refusal is
// one sentence naming the file and the system (or what the file lacks).
TEST(Emulation, RefusalsNameTheFileAndWhatItFailsToBe) {
    constexpr size_t KiB = 1024, MiB = 1024 * KiB;
    using S = BuiltInSystem;
    const std::vector<uint8_t> noZip(100, 0x33);
    const struct {
        S system;
        std::vector<uint8_t> file;
        const char* name;
        std::string sentence;
    } cases[] = {
        {S::model2, noZip, "daytona.zip",
         "daytona.zip is not a zip file; Sega Model 2 games are played from their ROM set's zip file."},
        {S::namco22, noZip, "ridgera.zip",
         "ridgera.zip is not a zip file; Namco System 22 games are played from their ROM set's zip file."},
        {S::gameandwatch, {}, "empty.mgw", "empty.mgw is not a Game & Watch package (Invalid ROM (corrupted file?))."},
        {S::gameandwatch, std::vector<uint8_t>(4096, 0), "other.mgw",
         "other.mgw is not a Game & Watch package (it has no main.bs)."},
        {S::vic20, std::vector<uint8_t>(MiB, 0x01), "big.prg", "big.prg is larger than any Commodore VIC-20 game."},
        {S::vic20, std::vector<uint8_t>(64 * KiB + 3, 0x01), "big.a0", "big.a0 is larger than any Commodore VIC-20 game."},
        {S::pet, std::vector<uint8_t>(64 * KiB + 3, 0x04), "big.prg", "big.prg is larger than any Commodore PET game."},
        {S::pet, std::vector<uint8_t>(2083 * 257 + 1, 0), "big.d80", "big.d80 is larger than any Commodore PET game."},
        {S::coco, std::vector<uint8_t>(MiB + 1, 0x12), "big.ccc", "big.ccc is larger than any TRS-80 Color Computer game."},
        {S::dragon32, std::vector<uint8_t>(4 + 42 * 2 * 10000 + 1, 0), "big.dsk",
         "big.dsk is larger than any Dragon 32 game."},
        {S::apple2, std::vector<uint8_t>(1, 0), "one.dsk", "one.dsk is not an Apple II 5.25-inch disk image (1 byte; 143,360 expected)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            Emulation::makeCore(c.system, c.file, c.name, noBIOS(), {});
            ADD_FAILURE() << "accepted";
        } catch (const EmulatorError& error) {
            EXPECT_EQ(error.kind(), EmulatorError::Kind::unsupportedROM);
            EXPECT_EQ(error.description(), c.sentence);
        }
    }
}

TEST(Emulation, SystemsWithoutAnEmulatorAreRefusedWhateverTheBytes) {
    const std::pair<BuiltInSystem, const char*> refused[] = {
        {BuiltInSystem::openbor, "OpenBOR is not in Vantile yet."},
        {BuiltInSystem::n64, "Nintendo 64 is not in Vantile yet."},
        {BuiltInSystem::psx, "Sony PlayStation is not in Vantile yet."},
    };
    bool asked = false;
    BIOSLoader spy = [&asked](const std::vector<std::string>&) -> std::optional<std::vector<uint8_t>> {
        asked = true;
        return std::nullopt;
    };
    for (auto [system, text] : refused) {
        for (const auto& rom : {std::vector<uint8_t>{}, std::vector<uint8_t>(4096, 0xAB)}) {
            try {
                Emulation::makeCore(system, rom, "game.bin", spy, {DiskFile{"disk2.bin", {1, 2, 3}}});
                ADD_FAILURE() << text;
            } catch (const EmulatorError& error) {
                EXPECT_EQ(error.kind(), EmulatorError::Kind::unsupportedROM);
                EXPECT_EQ(error.description(), text);
            }
        }
    }
    EXPECT_FALSE(asked);
}

// The arcade boards not built yet refuse through their own entries, before they read the
// set, ask for firmware or move the game's location.
TEST(Emulation, ArcadeBoardsNotBuiltRefuseWithTheirSentence) {
    const std::pair<BuiltInSystem, const char*> boards[] = {
        {BuiltInSystem::cps1, "Capcom CPS-1 is not in Vantile yet."},
        {BuiltInSystem::cps2, "Capcom CPS-2 is not in Vantile yet."},
        {BuiltInSystem::cps3, "Capcom CPS-3 is not in Vantile yet."},
        {BuiltInSystem::neogeo, "Neo Geo is not in Vantile yet."},
    };
    const std::vector<uint8_t> zip =
        vantile::testing::buildZip({{"prog.bin", std::vector<uint8_t>(1024, 0x4E)}, {"gfx.bin", {1, 2, 3, 4}, false}}).bytes;
    std::vector<uint8_t> arbitrary(777);
    for (size_t i = 0; i < arbitrary.size(); ++i) arbitrary[i] = uint8_t(i * 37 + 11);
    const std::vector<std::vector<uint8_t>> inputs = {{}, zip, arbitrary};

    bool asked = false;
    BIOSLoader spy = [&asked](const std::vector<std::string>&) -> std::optional<std::vector<uint8_t>> {
        asked = true;
        return std::vector<uint8_t>(131072, 0);
    };
    const auto previousPath = GameLocation::path;
    GameLocation::path = "/games/ROMs/neogeo/set.zip";
    for (auto [system, text] : boards) {
        for (size_t i = 0; i < inputs.size(); ++i) {
            SCOPED_TRACE(rawValue(system) + " input " + std::to_string(i));
            try {
                Emulation::makeCore(system, inputs[i], "set", spy, {});
                ADD_FAILURE() << "built a core";
            } catch (const EmulatorError& error) {
                EXPECT_EQ(error.kind(), EmulatorError::Kind::unsupportedROM);
                EXPECT_EQ(error.description(), text);
                EXPECT_EQ(error.description(), notInVantileText(system));
            }
            EXPECT_EQ(GameLocation::path, "/games/ROMs/neogeo/set.zip");
        }
    }
    EXPECT_FALSE(asked);
    GameLocation::path = previousPath;
}

TEST(Emulation, ScreenSystemIsTheCoresOwnSystem) {
    // Only a Game Boy core in Super Game Boy mode gives another answer.
    vantile::testing::TestCore core(BuiltInSystem::gameboycolor);
    EXPECT_EQ(Emulation::screenSystem(core), BuiltInSystem::gameboycolor);
}

TEST(Emulation, GameBoyRowsBuildCoresAndASuperGameBoyScreensAsSNES) {
    bool saved = GameBoySettings::superGameBoy;
    GameBoySettings::superGameBoy = true;
    auto sgb = Emulation::makeCore(BuiltInSystem::gameboy, superGameBoyCartridge(), "sgb.gb", noBIOS(), {});
    EXPECT_EQ(sgb->system(), BuiltInSystem::gameboy);
    EXPECT_EQ(sgb->videoWidth(), 256);
    EXPECT_EQ(Emulation::screenSystem(*sgb), BuiltInSystem::snes);
    GameBoySettings::superGameBoy = false;
    auto plain = Emulation::makeCore(BuiltInSystem::gameboy, superGameBoyCartridge(), "sgb.gb", noBIOS(), {});
    EXPECT_EQ(plain->videoWidth(), 160);
    EXPECT_EQ(Emulation::screenSystem(*plain), BuiltInSystem::gameboy);
    auto colour = Emulation::makeCore(BuiltInSystem::gameboycolor, superGameBoyCartridge(), "sgb.gb", noBIOS(), {});
    EXPECT_EQ(Emulation::screenSystem(*colour), BuiltInSystem::gameboycolor);
    GameBoySettings::superGameBoy = saved;
    try {
        Emulation::makeCore(BuiltInSystem::gameboy, std::vector<uint8_t>(100), "tiny.gb", noBIOS(), {});
        ADD_FAILURE() << "a 100-byte file was accepted";
    } catch (const EmulatorError& error) {
        EXPECT_EQ(error.description(), "tiny.gb is too small to be a Game Boy cartridge.");
    }
}

TEST(Emulation, OptionSettersStoreIntoTheSystemSettings) {
    Emulation::setVirtualBoyOptions(2);
    EXPECT_EQ(VirtualBoySettings::display, VirtualBoyDisplay::redCyanGlasses);
    Emulation::setVirtualBoyOptions(1);
    EXPECT_EQ(VirtualBoySettings::display, VirtualBoyDisplay::sideBySide);
    Emulation::setVirtualBoyOptions(7);
    EXPECT_EQ(VirtualBoySettings::display, VirtualBoyDisplay::singleView);
    Emulation::setVirtualBoyOptions(2);
    Emulation::setVirtualBoyOptions(0);
    EXPECT_EQ(VirtualBoySettings::display, VirtualBoyDisplay::singleView);

    Emulation::setGameBoyOptions(false, true);
    EXPECT_FALSE(GameBoySettings::superGameBoy);
    EXPECT_TRUE(GameBoySettings::superGameBoyForColour);
    Emulation::setVectrexOptions(false, true);
    EXPECT_FALSE(VectrexSettings::overlays);
    EXPECT_TRUE(VectrexSettings::periodLook);
    Emulation::setModel2Options(3);
    Emulation::setNamco22Options(-2);  // stored unchanged
    EXPECT_EQ(Model2Settings::enhancedScale, 3);
    EXPECT_EQ(Namco22Settings::enhancedScale, -2);

    // Leave the first values for any test after this one.
    Emulation::setGameBoyOptions(GameBoySettings::fromEnvironment("GB_SGB"),
                                 GameBoySettings::fromEnvironment("GB_SGB_COLOR"));
    Emulation::setVectrexOptions(true, false);
    Emulation::setModel2Options(1);
    Emulation::setNamco22Options(1);
}

TEST(Emulation, VectrexBundledGamesListTheGamesFolder) {
    const auto folder = vantile::test::scratchFolder("vantile_vectrex_share");
    std::filesystem::remove_all(folder);
    const auto previous = vectrex::VectrexLibrary::folderOverride;
    vectrex::VectrexLibrary::folderOverride = folder;
    EXPECT_TRUE(Emulation::vectrexBundledGames().empty());  // no Games folder: none, no failure
    std::filesystem::create_directories(folder / "Games");
    for (const char* name : {"Zeta.vec", "alpha.vec", "readme.txt"}) std::ofstream(folder / "Games" / name) << "x";
    EXPECT_EQ(Emulation::vectrexBundledGames(),
              (std::vector<std::string>{(folder / "Games" / "Zeta.vec").string(), (folder / "Games" / "alpha.vec").string()}));
    vectrex::VectrexLibrary::folderOverride = previous;
}

TEST(Emulation, PathEntrySetsTheLocationThenLoadsThenDispatches) {
    auto dir = vantile::test::scratchFolder("vantile_emulation_game");
    auto game = (dir / "vantile_emulation_game.bin").string();
    std::ofstream(game, std::ios::binary) << "bytes";
    GameLocation::path = "earlier";
    try {
        Emulation::makeCore(BuiltInSystem::psx, game, noBIOS());
        ADD_FAILURE();
    } catch (const EmulatorError& error) {
        EXPECT_EQ(error.description(), "Sony PlayStation is not in Vantile yet.");
    }
    EXPECT_EQ(GameLocation::path, game);

    // A file that can't be read fails in the loader, before the refusal, and the
    // location stays set to it.
    auto missing = (dir / "vantile_emulation_missing.bin").string();
    std::filesystem::remove(missing);
    EXPECT_THROW(Emulation::makeCore(BuiltInSystem::n64, missing, noBIOS()), std::exception);
    try {
        Emulation::makeCore(BuiltInSystem::n64, missing, noBIOS());
    } catch (const EmulatorError&) {
        ADD_FAILURE() << "the refusal came before the load";
    } catch (const std::exception&) {
    }
    EXPECT_EQ(GameLocation::path, missing);
}

namespace {

// Bytes this process has read through read() so far, or -1 where the count is unknown.
int64_t bytesReadSoFar() {
    std::ifstream io("/proc/self/io");
    std::string key;
    int64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return -1;
}

}  // namespace

// A disc system's launch hands its core the path: a 6 GB (sparse) image costs no read
// up front, whether the row builds a core (which opens only what it needs) or refuses.
TEST(Emulation, DiscLaunchReadsNoImageBytesUpFront) {
    auto image = (std::filesystem::path(::testing::TempDir()) / "vantile_emulation_disc.chd").string();
    std::ofstream(image, std::ios::binary).close();
    std::filesystem::resize_file(image, int64_t(6) << 30);
    if (bytesReadSoFar() < 0) GTEST_SKIP() << "no /proc/self/io to count reads";
    for (auto system : allBuiltInSystems()) {
        if (!opensDiscByPath(system, "chd")) continue;
        SCOPED_TRACE(rawValue(system));
        const int64_t before = bytesReadSoFar();
        try {
            Emulation::makeCore(system, image, noBIOS());
        } catch (const EmulatorError& error) {
            if (error.kind() == EmulatorError::Kind::unsupportedROM &&
                error.description().find("is not in Vantile yet") != std::string::npos) {
                EXPECT_EQ(error.description(), notInVantileText(system));
            }
        }
        EXPECT_LT(bytesReadSoFar() - before, 1 << 20);
        EXPECT_EQ(GameLocation::path, image);
    }
    std::filesystem::remove(image);
}

// The record holds each system once, in the catalogue's order, and the factory builds
// exactly the systems it holds.
TEST(SystemRecord, OneRowPerBuiltSystemInCatalogueOrder) {
    const auto& all = allBuiltInSystems();
    auto position = [&](BuiltInSystem s) { return std::find(all.begin(), all.end(), s) - all.begin(); };
    const auto rows = Emulation::systemRows();
    ASSERT_FALSE(rows.empty());
    for (size_t i = 1; i < rows.size(); ++i)
        EXPECT_LT(position(rows[i - 1].system), position(rows[i].system)) << rawValue(rows[i].system);
    for (const auto& row : rows) {
        EXPECT_EQ(Emulation::systemRow(row.system), &row);
        EXPECT_NE(row.make, nullptr) << rawValue(row.system);
    }
    for (BuiltInSystem system : all) {
        if (Emulation::isBuilt(system)) continue;
        try {
            Emulation::makeCore(system, std::vector<uint8_t>{}, "game", nullptr);
            ADD_FAILURE() << rawValue(system) << " has no row but was built";
        } catch (const EmulatorError& e) {
            EXPECT_EQ(std::string(e.what()), notInVantileText(system));
        }
    }
}

namespace {

// A game of each system whose cartridge keeps a battery save, built from the fitting
// input with the header's battery fields set.
struct BatteryGame {
    BuiltInSystem system;
    FittingInput input;
    size_t seed = 0;   // a core that shows no save until a game writes one is handed this many bytes first
    bool raw = true;   // the save is the memory itself: bytes changed in it must come back
};

std::vector<BatteryGame> batteryGames() {
    using S = BuiltInSystem;
    std::vector<BatteryGame> games;
    auto add = [&](S system, auto change, size_t seed = 0, bool raw = true) {
        FittingInput input = fittingInput(system);
        change(input.rom);
        games.push_back({system, std::move(input), seed, raw});
    };
    add(S::nes, [](auto& rom) { rom[6] |= 0x02; });  // battery-backed 8 KiB at $6000
    for (S gb : {S::gameboy, S::gameboycolor})
        add(gb, [](auto& rom) { rom[0x147] = 0x03, rom[0x149] = 0x02; });  // MBC1 with 8 KiB of battery RAM
    add(S::gba, [](auto& rom) {
        rom.resize(1024, 0);
        const char id[] = "SRAM_V113";
        std::copy(id, id + 9, rom.begin() + 0x100);
    }, 32768);
    add(S::snes, [](auto& rom) { rom[0x7FD6] = 0x02, rom[0x7FD8] = 0x03; });  // ROM, RAM and battery; 8 KiB
    add(S::megadrive, [](auto& rom) {
        const uint8_t header[] = {'R', 'A', 0xF8, 0x20, 0x00, 0x20, 0x00, 0x01, 0x00, 0x20, 0xFF, 0xFF};
        std::copy(std::begin(header), std::end(header), rom.begin() + 0x1B0);
    });
    for (S ws : {S::wonderswan, S::wonderswancolor}) add(ws, [](auto& rom) { rom[rom.size() - 16 + 11] = 0x01; });
    for (S sega : {S::mastersystem, S::gamegear}) add(sega, [](auto&) {}, 32768);  // the Sega mapper's cartridge RAM
    add(S::pcengine, [](auto&) {}, 2048);  // the backup RAM
    add(S::jaguar, [](auto&) {}, 128);     // the cartridge's serial EEPROM
    add(S::ngpc, [](auto&) {}, 0, false);  // the flash's written pages, in a record of their own
    add(S::virtualBoy, [](auto&) {}, 8192);
    add(S::pico8, [](auto& rom) {
        const std::string cart = "pico-8 cartridge // http://www.pico-8.com\nversion 41\n__lua__\n"
                                 "cartdata(\"vantile_roundtrip\")\ndset(3, 42)\ncls(1)\n";
        rom.assign(cart.begin(), cart.end());
    }, 0, false);
    return games;
}

std::vector<uint8_t> patterned(size_t n) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = uint8_t(i * 37 + 11);
    return bytes;
}

void play(EmulatorCore& core, int frames) {
    int16_t audio[2 * 4096];
    for (int f = 0; f < frames; ++f) {
        core.runFrame();
        while (core.readAudio(audio, 4096) > 0) {
        }
    }
}

}  // namespace

// A battery save a core writes, after some play, loads into a fresh core of the same game
// and is written again byte for byte: what the game stored is what the next start finds.
TEST(Emulation, EveryBatterySaveLoadsBackIntoAFreshCore) {
    for (const auto& game : batteryGames()) {
        SCOPED_TRACE(rawValue(game.system));
        auto first = Emulation::makeCore(game.system, game.input.rom, game.input.name, noBIOS(), {});
        play(*first, 20);
        auto save = first->batteryRAM();
        if (!save && game.seed) {
            first->setBatteryRAM(patterned(game.seed));
            save = first->batteryRAM();
        }
        ASSERT_TRUE(save) << "no battery save";
        ASSERT_FALSE(save->empty());
        if (game.raw) {
            // Bytes a game stored, at both ends and the middle, are kept while it plays on.
            auto stored = *save;
            for (size_t at : {size_t(0), stored.size() / 2, stored.size() - 1}) stored[at] ^= 0x5A;
            first->setBatteryRAM(stored);
            play(*first, 10);
            save = first->batteryRAM();
            ASSERT_TRUE(save);
            for (size_t at : {size_t(0), stored.size() / 2, stored.size() - 1}) EXPECT_EQ((*save)[at], stored[at]) << at;
        } else {
            play(*first, 10);
            save = first->batteryRAM();
            ASSERT_TRUE(save);
        }

        auto second = Emulation::makeCore(game.system, game.input.rom, game.input.name, noBIOS(), {});
        second->setBatteryRAM(save);
        EXPECT_EQ(second->batteryRAM(), save);
    }
}
