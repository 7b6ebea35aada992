/*
 * Drives the headless runner through its public functions and checks what comes out: parsed
 * options and input events, refusal sentences, and the picture, sound and battery files read back
 * from disk. Most runs follow one path: parseArguments gives the options, makeCore builds a core
 * from them, run steps it and writes the files, and slurp loads these for comparison. File tests
 * share one scratch folder per process, so each uses its own file names, and those that check a
 * written or absent save delete any older file first.
 */
#include "tools/HeadlessRunner.hpp"

#include "emukit/EmulatorError.hpp"
#include "emukit/PNG.hpp"
#include "emulation/Emulation.hpp"
#include "emukit/testing/ProcessFolder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace vantile;
using namespace vantile::headless;

namespace {

// Files of the process's own scratch folder, which goes when it ends.
std::string tempPath(const std::string& name) {
    // Made on the first call and kept for the process, so later calls with the same name give the
    // same path.
    static const std::filesystem::path folder = vantile::test::scratchFolder("vantile_run");
    return (folder / name).string();
}

// A file that cannot be opened gives an empty vector, not an error, so callers check the size or
// the decoded result before they index into it.
std::vector<uint8_t> slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

TEST(HeadlessRunner, InputScriptsParseAndSortByFrame) {
    // The entries mix all the separators and stand out of order. Both frame 0 entries must come
    // first, in the order they were written: port 0 with 0x10, then port 1.
    auto events = parseInputScript("30:0:0, 0:0:0x10\n5:2:2 # console reset\n 0:1:1");
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].frame, 0);
    EXPECT_EQ(events[0].mask, 0x10u);
    EXPECT_EQ(events[1].port, 1);
    EXPECT_EQ(events[2].frame, 5);
    EXPECT_EQ(events[3].frame, 30);
    EXPECT_TRUE(parseInputScript("").empty());
    // The upper limits that still pass: port 31, one below maxPorts, and a mask with all 32 bits
    // set. One step beyond either is refused in the next test.
    EXPECT_EQ(parseInputScript("1:31:0xFFFFFFFF")[0].mask, 0xFFFFFFFFu);
}

TEST(HeadlessRunner, BadInputScriptsAreRefused) {
    // In order: too few and too many fields, a frame that is no number, port 32, a mask of 33
    // bits, a negative frame, an empty field, a hex prefix without digits, a frame beyond 64 bits,
    // only separators, and an exponent.
    for (const char* bad : {"1:2", "1:2:3:4", "a:0:1", "1:32:1", "1:0:0x100000000", "-1:0:1", "1::1", "1:0:0x",
                            "99999999999999999999999:0:1", ":::", "1:0:1e3"})
        EXPECT_THROW(parseInputScript(bad), std::invalid_argument) << bad;
}

TEST(HeadlessRunner, ArgumentsNeedOneCoreSource) {
    // Exactly one source is accepted: no source, both at once, and a system without its ROM path
    // are each refused.
    EXPECT_THROW(parseArguments({}), std::invalid_argument);
    EXPECT_THROW(parseArguments({"--stub", "nes", "--system", "nes", "--rom", "x"}), std::invalid_argument);
    EXPECT_THROW(parseArguments({"--system", "nes"}), std::invalid_argument);
    EXPECT_THROW(parseArguments({"--stub", "gameboy2"}), std::invalid_argument);
    EXPECT_THROW(parseArguments({"--stub", "nes", "--frames"}), std::invalid_argument);
    EXPECT_THROW(parseArguments({"--stub", "nes", "--frames", "-3"}), std::invalid_argument);
    // As WxH this is a width of 0 and a height of 10, not the hex number 16.
    EXPECT_THROW(parseArguments({"--stub", "nes", "--size", "0x10"}), std::invalid_argument);
    // Many number parsers accept "nan", and each ordered comparison with it is false, so a plain
    // test for "too small" would not catch it.
    EXPECT_THROW(parseArguments({"--stub", "nes", "--fps", "nan"}), std::invalid_argument);
    EXPECT_THROW(parseArguments({"--stub", "nes", "--bogus"}), std::invalid_argument);
    auto o = parseArguments({"--stub", "famicom", "--frames", "12", "--size", "64x48", "--fps", "50"});
    EXPECT_EQ(o.stub, BuiltInSystem::nes);
    EXPECT_EQ(o.frames, 12);
    EXPECT_EQ(o.stubWidth, 64);
    EXPECT_EQ(o.stubFrameRate, 50.0);
}

TEST(HeadlessRunner, StubRunWritesPictureWithBarsAndHeldCells) {
    // Neither input is released: port 0 holds bit 4 from frame 0 and port 1 holds bit 0 from frame
    // 100, so both still show in the last picture. Without --fps the stub runs at 60, which makes
    // 120 frames 2 seconds.
    auto options = parseArguments({"--stub", "nes", "--frames", "120", "--input", "0:0:0x10,100:1:1", "--png",
                                   tempPath("stub.png"), "--wav", tempPath("stub.wav")});
    auto core = makeCore(options);
    auto figures = run(*core, options);
    EXPECT_EQ(figures.frames, 120);
    EXPECT_DOUBLE_EQ(figures.emulatedSeconds, 2.0);
    // 48000 samples a second at 60 frames a second are 800 per video frame.
    EXPECT_EQ(figures.audioFrames, 120 * 800);
    EXPECT_NE(figures.line().find("frames 120, emulated 2.000 s"), std::string::npos);

    auto image = PNG::decode(slurp(tempPath("stub.png")));
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, 320);
    ASSERT_EQ(image->height, 240);
    auto px = image->argb();
    // Pixels lie row by row, 320 to a row, so (280, 5) is index 1880.
    auto at = [&](int x, int y) { return px[static_cast<size_t>(y * 320 + x)]; };
    // t = 120 scrolls the 40-pixel bars by 60: column 0 shows bar 1 (yellow).
    EXPECT_EQ(at(0, 0), 0xFFFFFF00u);
    EXPECT_EQ(at(280, 5), 0xFFFFFFFFu);  // (280 + 60) / 40 = 8: white again
    // NES pad: 10 buttons, cells 14 x 12. Player 1 holds "a" (bit 4), player 2 "up".
    auto cell = [&](int row, int k) { return at(4 + k * 16, 164 + row * 15); };
    // Cell (0, 4) is read at pixel (68, 164) and cell (1, 0) at (4, 179). Green marks a held
    // button, the dark colour a free one; the neighbours prove that only the wanted bit is lit.
    EXPECT_EQ(cell(0, 4), 0xFF50FF50u);
    EXPECT_EQ(cell(0, 5), 0xFF303848u);
    EXPECT_EQ(cell(1, 0), 0xFF50FF50u);
    EXPECT_EQ(cell(1, 4), 0xFF303848u);

    auto wav = slurp(tempPath("stub.wav"));
    // 44 header bytes and 4 bytes per frame (two 16-bit channels) make 384044. This must hold
    // before the header is cut out by iterator below.
    ASSERT_EQ(wav.size(), 44u + 120 * 800 * 4);
    EXPECT_EQ(std::vector<uint8_t>(wav.begin(), wav.begin() + 44), wavHeader(48000, 120 * 800));
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
}

// The runner takes firmware from --bios DIR, so the sentences that point to the app's
// Settings point there instead; other refusals stay as they are.
TEST(HeadlessRunner, FirmwareSentencesNameTheBiosOption) {
    // The pairs cover the different ways a sentence can mention Settings: a closing request, a
    // remark in brackets and a clause. The last has the same words under another kind of error and
    // must stay untouched, so the text alone may not decide.
    const struct {
        EmulatorError error;
        const char* shown;
    } cases[] = {
        {EmulatorError::missingBIOS("The Atari Lynx needs its boot ROM, lynxboot.img (or the set lynx.zip). Choose the "
                                    "folder it is in in Settings \u25B8 BIOS."),
         "The Atari Lynx needs its boot ROM, lynxboot.img (or the set lynx.zip). Give the folder it is in with --bios DIR."},
        {EmulatorError::missingBIOS("The Atari Lynx's boot ROM in the BIOS folder is not the right one (lynxboot.img, CRC "
                                    "0D973C9D). Choose the folder with the right one in Settings \u25B8 BIOS."),
         "The Atari Lynx's boot ROM in the BIOS folder is not the right one (lynxboot.img, CRC 0D973C9D). Give the folder "
         "with the right one with --bios DIR."},
        {EmulatorError::missingBIOS("The 32X needs its three BIOS ROMs: the set 32x.zip, or 32X_G_BIOS.BIN, 32X_M_BIOS.BIN "
                                    "and 32X_S_BIOS.BIN. Choose the folder they are in in Settings \u25B8 BIOS."),
         "The 32X needs its three BIOS ROMs: the set 32x.zip, or 32X_G_BIOS.BIN, 32X_M_BIOS.BIN and 32X_S_BIOS.BIN. Give "
         "the folder they are in with --bios DIR."},
        {EmulatorError::missingBIOS("Color Computer disks need Disk Extended Color BASIC: disk11.rom, on its own or in the "
                                    "set coco_fdc.zip, in the BIOS folder (Settings \u25B8 BIOS)."),
         "Color Computer disks need Disk Extended Color BASIC: disk11.rom, on its own or in the set coco_fdc.zip, in the "
         "BIOS folder (--bios DIR)."},
        {EmulatorError::missingBIOS("This PET game needs the PET's ROMs, from the folder chosen in Settings \u25B8 BIOS."),
         "This PET game needs the PET's ROMs, from the folder chosen with --bios DIR."},
        {EmulatorError::unsupportedROM("Open Settings \u25B8 BIOS later."), "Open Settings \u25B8 BIOS later."},
    };
    for (const auto& c : cases) EXPECT_EQ(describe(c.error), c.shown);

    // The ZX Spectrum's own sentence, from its factory without firmware.
    const auto tape = tempPath("game.tap");
    // The length comes first, low byte first, and the last byte is the XOR of the three before it:
    // FF ^ 01 ^ 02 = FC. The count of 6 is needed because the second byte is zero and would end a
    // C string. The temporary stream closes at the end of the statement, before the factory reads
    // the file.
    std::ofstream(tape, std::ios::binary).write("\x04\x00\xFF\x01\x02\xFC", 6);  // one block of 4 bytes
    try {
        // The lookup answers each request with an empty optional, as if no firmware were found.
        Emulation::makeCore(BuiltInSystem::zxspectrum, tape,
                            [](const std::vector<std::string>&) -> std::optional<std::vector<uint8_t>> { return {}; });
        ADD_FAILURE() << "built without firmware";
    } catch (const EmulatorError& error) {
        EXPECT_EQ(describe(error), "The ZX Spectrum needs its ROM, zx48.rom, in the BIOS folder (--bios DIR).");
    }
}

TEST(HeadlessRunner, FactoryRefusalsPassThrough) {
    auto rom = tempPath("game.n64");
    std::ofstream(rom) << "not a game";
    auto options = parseArguments({"--system", "n64", "--rom", rom});
    try {
        makeCore(options);
        ADD_FAILURE();
    } catch (const EmulatorError& e) {
        EXPECT_EQ(e.description(), "Nintendo 64 is not in Vantile yet.");
    }
    // The game's path is shared state that stays set after a refusal.
    EXPECT_EQ(GameLocation::path, rom);
    options.romPath = tempPath("missing.bin");
    EXPECT_THROW(makeCore(options), std::runtime_error);
}


// A game in a 7z archive runs as it does in the app: the library's reader takes it, and
// a member larger than the system's largest game is refused naming it and the system.
TEST(HeadlessRunner, ReadsSevenZipArchivesAsTheAppDoes) {
    // A missing tool skips the test instead of failing it.
    if (std::system("command -v 7z >/dev/null 2>&1") != 0) GTEST_SKIP() << "the 7z tool (p7zip-full) is not installed";
    const std::filesystem::path folder = tempPath("7z");
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "in");
    // An NROM cartridge: 16 KiB of program looping at its reset vector, 8 KiB of tiles.
    std::vector<uint8_t> rom = {'N', 'E', 'S', 0x1A, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // The two ones in the header count 16 KiB program banks and 8 KiB tile banks, so the size must
    // match them: 24592 bytes.
    rom.resize(16 + 16384 + 8192, 0);
    rom[16] = 0x4C, rom[17] = 0x00, rom[18] = 0xC0;  // JMP $C000
    // The single bank also appears at $C000, so the vector at $FFFC lies 0x3FFC into it. Its low
    // byte comes first, giving $C000, where the jump stands.
    rom[16 + 0x3FFC] = 0x00, rom[16 + 0x3FFD] = 0xC0;
    std::ofstream(folder / "in" / "Game.nes", std::ios::binary)
        .write(reinterpret_cast<const char*>(rom.data()), std::streamsize(rom.size()));
    std::ofstream(folder / "in" / "Big.nes", std::ios::binary) << "NES\x1a";
    // Growing the file fills it with zeros, so it packs small and only its unpacked size of 65 MiB
    // is over the limit.
    std::filesystem::resize_file(folder / "in" / "Big.nes", 65 << 20);
    auto pack = [&](const std::string& member, const std::string& archive) {
        // Changing into the folder first stores the member under its bare name, which the refusal
        // quotes.
        const std::string command = "cd '" + (folder / "in").string() + "' && 7z a -bd -y -t7z -mx1 '" +
                                    (folder / archive).string() + "' '" + member + "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
    };
    pack("Game.nes", "game.7z");
    pack("Big.nes", "big.7z");

    auto core = makeCore(parseArguments({"--system", "nes", "--rom", (folder / "game.7z").string()}));
    ASSERT_TRUE(core);
    EXPECT_EQ(core->system(), BuiltInSystem::nes);
    try {
        makeCore(parseArguments({"--system", "nes", "--rom", (folder / "big.7z").string()}));
        ADD_FAILURE() << "a member larger than any NES game was read";
    } catch (const EmulatorError& e) {
        EXPECT_EQ(e.description(), "Big.nes in big.7z is larger than any " + displayName(BuiltInSystem::nes) + " game.");
    }
    std::filesystem::remove_all(folder);
}

// --save writes the battery RAM after the last frame as the play session keeps it (the
// core's battery bytes, whole), here of own programs of three systems that write a known
// pattern to their cartridge RAM: byte n of the first page n ^ 0xA5 and the last byte 0x5A
// (NES, Game Boy), byte n = n for the first 64 (GBA SRAM).
TEST(HeadlessRunner, SaveWritesTheBatteryRAMAsTheAppKeepsIt) {
    const struct {
        const char* system;
        const char* rom;
        size_t size;  // 0: any
        bool page;    // the n ^ 0xA5 page and the 0x5A at the end, else 0..63
    } cases[] = {
        {"nes", VANTILE_NES_BATTERY_PROGRAM, 8192, true},
        {"gameboy", VANTILE_GB_BATTERY_PROGRAM, 8192, true},
        {"gba", VANTILE_GBA_SRAM_PROGRAM, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.system);
        ASSERT_TRUE(std::filesystem::exists(c.rom)) << c.rom;
        const std::string out = tempPath(std::string(c.system) + ".sav");
        std::filesystem::remove(out);
        auto options = parseArguments({"--system", c.system, "--rom", c.rom, "--frames", "30", "--save", out});
        auto core = makeCore(options);
        run(*core, options);
        const auto saved = slurp(out);
        // Wrapping the file's bytes in an optional makes a core that reports no battery RAM
        // compare unequal, even if the file is empty.
        ASSERT_EQ(std::optional<std::vector<uint8_t>>(saved), core->batteryRAM());
        if (c.size) EXPECT_EQ(saved.size(), c.size);
        // Guards the indexing below and the call to back().
        ASSERT_GE(saved.size(), 256u);
        // For the page pattern, byte 0 is 0xA5 and byte 255 is 0x5A.
        for (size_t n = 0; n < (c.page ? 256u : 64u); ++n)
            ASSERT_EQ(saved[n], c.page ? (n ^ 0xA5) : n) << "byte " << n;
        if (c.page) EXPECT_EQ(saved.back(), 0x5A);
    }
}

TEST(HeadlessRunner, SaveWithoutBatteryMemoryIsRefused) {
    EXPECT_THROW(parseArguments({"--stub", "nes", "--save"}), std::invalid_argument);
    const std::string out = tempPath("none.sav");
    std::filesystem::remove(out);
    // Parsing accepts a stub with --save; the refusal comes only from run, which has the core at
    // hand.
    auto options = parseArguments({"--stub", "nes", "--frames", "2", "--save", out});
    auto core = makeCore(options);
    try {
        run(*core, options);
        ADD_FAILURE() << "no refusal";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("no battery-backed memory"), std::string::npos) << e.what();
    }
    // A refused save must not leave even an empty file behind.
    EXPECT_FALSE(std::filesystem::exists(out));
}
