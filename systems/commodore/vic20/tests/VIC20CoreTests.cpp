// The VIC-20 core on the project's own ROMs: media and their refusals, the expansion and
// cartridge tables, PAL/NTSC tags, starting programs, tapes and cartridges, states and
// the demo's picture and tune.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "emukit/Checksums.hpp"
#include "emukit/EmulatorError.hpp"
#include "emukit/PNG.hpp"
#include "emukit/testing/Spectrum.hpp"
#include "systems/commodore/common/testing/CoreChecks.hpp"
#include "systems/commodore/common/testing/CoreTestSupport.hpp"
#include "systems/commodore/vic20/VIC20Core.hpp"

using namespace vantile;
using namespace vantile::vic20;

namespace {

using cbm::testing::frameHash;
using cbm::testing::ownTape;
using cbm::testing::readFile;
using cbm::testing::run;

// The companions take the place of the files found beside a cartridge; without them the core sees
// only the file it is given.
CoreContext standInROMs(std::vector<DiskFile> companions = {}) {
    CoreContext c = cbm::testing::firmwareFolder(BuiltInSystem::vic20, VANTILE_VIC20_FIRMWARE);
    c.companionDisks = std::move(companions);
    return c;
}

std::vector<uint8_t> autostartPRG() { return readFile(std::filesystem::path(VANTILE_VIC20_PROGRAMS) / "autostart.prg"); }

// $0288 holds the page of the screen memory, which moves with the RAM fitted: $1E means $1E00 and
// $10 means $1000. It is read anew on each call, so the view stays right after BASIC has moved the
// screen.
cbm::testing::TextScreen textScreen(VIC20& m) { return {m.ram, m.ram[0x0288] * 256u, 22, 23}; }
bool onScreen(VIC20& m, const std::string& shown) { return textScreen(m).shows(shown); }
std::string screen(VIC20& m) { return textScreen(m).text(); }

// An 8 KiB cartridge image for $A000 with the autostart mark: stores $42 at $1D00 and waits.
std::vector<uint8_t> cartridgeImage() {
    std::vector<uint8_t> c(8192, 0xFF);
    // Both start words point to $A009, straight after the nine bytes of words and mark. The two
    // instructions there take five bytes, so the jump sits at $A00E and goes to itself, leaving
    // the marker for the test to read.
    const uint8_t code[] = {0x09, 0xA0, 0x09, 0xA0, 0x41, 0x30, 0xC3, 0xC2, 0xCD,  // start words, A0CBM
                            0xA9, 0x42, 0x8D, 0x00, 0x1D,                         // lda #$42, sta $1D00
                            0x4C, 0x0E, 0xA0};                                    // jmp $A00E
    std::copy(std::begin(code), std::end(code), c.begin());
    return c;
}

}  // namespace

TEST(VIC20Core, BootsToREADYOnBothStandards) {
    // The name alone picks the standard: no tag gives PAL, (USA) gives NTSC.
    for (const char* name : {"game.prg", "game (USA).prg"}) {
        VIC20Core core(autostartPRG(), name, standInROMs());
        core.fastForwardFrames = 0;
        auto& m = core.machine();
        for (int f = 0; f < 30; ++f) core.runFrame();
        EXPECT_TRUE(onScreen(m, "READY.")) << screen(m);
        // Screen page $1E is that of the machine without added RAM, which shows that neither name
        // made the core fit any.
        EXPECT_EQ(m.ram[0x0288], 0x1E);
    }
}

TEST(VIC20Core, StartsProgramsTapesAndCartridgesTable) {
    auto prg = autostartPRG();
    ASSERT_GT(prg.size(), 10u);
    // The two load-address bytes are cut off because the tape helper takes the address separately.
    std::vector<uint8_t> body(prg.begin() + 2, prg.end());
    // At $A000 with the cartridge mark: started by a reset, not by typing.
    auto cart = cartridgeImage();
    std::vector<uint8_t> prgA000 = {0x00, 0xA0};
    // The start words, mark and code end at byte 17, so the first 64 bytes of the image are
    // enough.
    prgA000.insert(prgA000.end(), cart.begin(), cart.begin() + 64);
    // SYS for machine code elsewhere: inc $1D00, rts at $1C00.
    std::vector<uint8_t> sysPRG = {0x00, 0x1C, 0xEE, 0x00, 0x1D, 0x60};
    // Saved from $1200 on an expanded machine: BASIC's leading zero, "10 SYS5120", and
    // at 5120 ($1400) inc $1D00, rts. A SYS to $1200 would land on the zero.
    std::vector<uint8_t> zeroPRG = {0x00, 0x12, 0x00, 0x0D, 0x12, 0x0A, 0x00, 0x9E, '5', '1', '2', '0', 0x00, 0x00, 0x00};
    // The two address bytes and $200 bytes of program put the next byte at $1200 + $200 = $1400,
    // which is the 5120 the BASIC line calls.
    zeroPRG.resize(2 + 0x200, 0x00);
    zeroPRG.insert(zeroPRG.end(), {0xEE, 0x00, 0x1D, 0x60});
    // Loading at $3643, so its first bytes spell "C64" as a tape container's would:
    // '4' is a two-byte NOP, then inc $1D00, rts.
    std::vector<uint8_t> c64Head = {'C', '6', '4', 0xEA, 0xEE, 0x00, 0x1D, 0x60};
    c64Head.resize(100, 0x00);
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        // For the programs that do inc $1D00, 0xFF wraps to 0x00 after exactly one run. A program
        // that never started leaves 0xFF and one started twice would leave 0x01. The cartridge
        // code stores 0x42 instead.
        uint8_t marker;  // at $1D00, which powers on as 0xFF
        // Text that must be on the screen, or null for the cartridge starts, where nothing is
        // typed.
        const char* shown;
        VIC20Core::Kind kind;
    };
    // The numbers after SYS are the load addresses: $1C00 is 7168 and $3643 is 13891. The kind
    // follows the file's name and not its start, so cart.prg stays a program although a reset
    // starts it.
    const Case cases[] = {
        {"hello.prg", prg, 0x00, "HELLO", VIC20Core::Kind::program},
        {"hello (NTSC).prg", prg, 0x00, "HELLO", VIC20Core::Kind::program},
        {"code.prg", sysPRG, 0x00, "SYS7168", VIC20Core::Kind::program},
        {"zero.prg", zeroPRG, 0x00, "RUN", VIC20Core::Kind::program},
        {"zero (8k).prg", zeroPRG, 0x00, "RUN", VIC20Core::Kind::program},
        {"c64head.prg", c64Head, 0x00, "SYS13891", VIC20Core::Kind::program},
        {"hello.tap", ownTape(0x1001, body), 0x00, "HELLO", VIC20Core::Kind::tape},
        {"cart.prg", prgA000, 0x42, nullptr, VIC20Core::Kind::program},
        {"cart.a0", cart, 0x42, nullptr, VIC20Core::Kind::cartridge},
    };
    for (const auto& c : cases) {
        VIC20Core core(c.file, c.name, standInROMs());
        core.fastForwardFrames = 50;
        EXPECT_EQ(core.kind(), c.kind) << c.name;
        auto& m = core.machine();
        run(core, 120);
        EXPECT_EQ(m.ram[0x1D00], c.marker) << c.name << "\n" << screen(m);
        if (c.shown) EXPECT_TRUE(onScreen(m, c.shown)) << c.name << "\n" << screen(m);
        if (c.kind == VIC20Core::Kind::tape) {
            EXPECT_FALSE(m.tape->motor) << "the stand-in stops the motor after the block";
            // While the motor runs, one call of runFrame may run several machine frames, so the
            // machine's own count gets ahead of the 120 calls made.
            EXPECT_GT(core.framesSincePower(), 120) << "frames ran fast while the motor ran";
        }
    }
}

TEST(VIC20Core, CartridgePartRuleTable) {
    auto part = [](std::vector<uint8_t> f) { return VIC20Core::cartridgePart(f); };
    // Builds a part with its load address in front, low byte first, so the file is two bytes
    // longer than the body.
    auto headed = [](uint16_t address, size_t body) {
        std::vector<uint8_t> f(body + 2, 0x11);
        f[0] = address & 0xFF;
        f[1] = address >> 8;
        return f;
    };
    struct Case {
        std::vector<uint8_t> file;
        std::optional<uint16_t> address;
        size_t size;
    };
    // The length decides whether there is a header. 4,096 and 8,192 bytes are bare images and go
    // to $A000; two bytes more means that a load address comes first, which must then be a
    // cartridge block's. Lengths such as 5,000 fit neither form.
    const Case cases[] = {
        {headed(0x6000, 4096), 0x6000, 4096},   // 4,098 bytes with a $6000 header
        {headed(0x8000, 4096), std::nullopt, 0}, // $80xx is no cartridge block
        {std::vector<uint8_t>(8192, 0), 0xA000, 8192},
        {std::vector<uint8_t>(4096, 0), 0xA000, 4096},
        {headed(0x2000, 16384), 0x2000, 16384},
        {headed(0xA000, 8192), 0xA000, 8192},
        {headed(0x2100, 8192), std::nullopt, 0}, // not on a 4 KiB step
        {std::vector<uint8_t>(5000, 0), std::nullopt, 0},
        {std::vector<uint8_t>(1, 0), std::nullopt, 0},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        auto p = part(cases[i].file);
        // Stops here on a mismatch, because the lines below look inside both optionals.
        ASSERT_EQ(p.has_value(), cases[i].address.has_value()) << i;
        if (p) {
            EXPECT_EQ(p->address, *cases[i].address) << i;
            EXPECT_EQ(p->bytes.size(), cases[i].size) << i;
        }
    }
    // A 16 KiB part at $6000 fills block 3 and loses its second half; a companion at
    // $A000 lands in block 5.
    auto big = headed(0x6000, 16384);
    // Index 2 is the first byte after the load address, so it must turn up at $6000.
    big[2] = 0x42;
    DiskFile companion{"game-a0.a0", std::vector<uint8_t>(8192, 0x5A)};
    // The three bytes of junk.txt are no cartridge part. A companion like that is passed over and
    // doesn't stop the game from loading.
    VIC20Core core(big, "game.60", standInROMs({companion, DiskFile{"junk.txt", {1, 2, 3}}}));
    auto& m = core.machine();
    EXPECT_EQ(m.peek(0x6000), 0x42);
    EXPECT_EQ(m.peek(0xA000), 0x5A);
    // Blocks are 8 KiB, numbered by address / $2000. The 16 KiB from $6000 would reach $9FFF, but
    // $8000 is block 4, which belongs to no cartridge and must stay empty.
    EXPECT_FALSE(m.cartridge[4]);
    EXPECT_FALSE(m.cartridge[1]);
}

TEST(VIC20Core, ExpansionChoiceTable) {
    using E = Expansion;
    // The flags stand for the 3 KiB area, then the blocks at $2000, $4000, $6000 and $A000.
    auto x = [](bool r3, bool b1, bool b2, bool b3, bool b5) { return E{r3, b1, b2, b3, b5}; };
    using Extent = std::optional<std::pair<int64_t, int64_t>>;
    struct Case {
        const char* name;
        Extent extent;
        bool atBlock5;
        const char* ramSwitch;
        E want;
    };
    // The switch beats the name's tag, and the tag beats the start address. At $1001 the length
    // counts too: 3,000 bytes end at 7097, below the screen at $1E00 (7680), while 5,000 end at
    // 9097 and need more RAM. A program at $A000 also gets block 5, on top of what a tag asks for.
    // A switch value that isn't known, such as 32k, gives the plain machine and not the choice by
    // address.
    const Case cases[] = {
        {"Game (16k).prg", Extent{{0x1001, 100}}, false, nullptr, x(0, 1, 1, 0, 0)},
        {"Game (35k).prg", Extent{{0x1001, 100}}, false, nullptr, x(0, 1, 1, 1, 0)},
        {"Game (+3K).prg", Extent{{0x1201, 100}}, false, nullptr, x(1, 0, 0, 0, 0)},
        {"Game (8k).prg", Extent{{0x1001, 100}}, false, nullptr, x(0, 1, 0, 0, 0)},
        {"Game.prg", Extent{{0x1201, 100}}, false, nullptr, x(0, 1, 1, 1, 0)},
        {"Game.prg", Extent{{0x1200, 100}}, false, nullptr, x(0, 1, 1, 1, 0)},
        {"Game.prg", Extent{{0x1001, 3000}}, false, nullptr, x(0, 0, 0, 0, 0)},
        {"Game.prg", Extent{{0x1001, 5000}}, false, nullptr, x(0, 1, 1, 1, 0)},
        {"Game.prg", Extent{{0x0401, 100}}, false, nullptr, x(1, 0, 0, 0, 0)},
        {"Game.prg", Extent{{0x4000, 100}}, false, nullptr, x(0, 1, 1, 1, 0)},
        {"Game.prg", Extent{{0xA000, 100}}, true, nullptr, x(0, 0, 0, 0, 1)},
        {"Game (16k).prg", Extent{{0xA000, 100}}, true, nullptr, x(0, 1, 1, 0, 1)},
        {"Game.tap", std::nullopt, false, nullptr, x(0, 0, 0, 0, 0)},
        {"Game.prg", Extent{{0x1201, 100}}, false, "32k", x(0, 0, 0, 0, 0)},
        {"Game.prg", Extent{{0x1001, 100}}, false, "24K", x(0, 1, 1, 1, 0)},
        {"Game.prg", Extent{{0xA000, 100}}, true, "3k", x(1, 0, 0, 0, 0)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VIC20Core::expansionFor(c.name, c.extent, c.atBlock5, c.ramSwitch), c.want)
            << c.name << " " << (c.ramSwitch ? c.ramSwitch : "");
    // Through the core: a program at $1201 gets RAM at $2000 and BASIC moves there.
    std::vector<uint8_t> big = {0x01, 0x12, 0x00, 0x00};
    VIC20Core core(big, "big.prg", standInROMs());
    EXPECT_TRUE(core.machine().expansion.blk3);
    run(core, 40);
    // $2C is the high byte of BASIC's start. With RAM at $2000, BASIC begins at $1200 and the
    // screen takes $1000, so a program saved for $1201 fits only if both have moved.
    EXPECT_EQ(core.machine().ram[0x2C], 0x12);
    EXPECT_EQ(core.machine().ram[0x0288], 0x10);
}

TEST(VIC20Core, VideoStandardFromNameTagsTable) {
    struct Case {
        const char* name;
        bool ntsc;
    };
    // An explicit (NTSC) wins over the region in the same name, and tags count in small letters
    // too. With no tape passed in, the name is all there is to go by.
    for (auto c : {Case{"game.prg", false}, Case{"game (USA).prg", true}, Case{"game (Europe).prg", false},
                   Case{"game (Europe) (NTSC).prg", true}, Case{"game (jp).prg", true}, Case{"game (UK).prg", false}}) {
        EXPECT_EQ(VIC20Core::ntscFromName(c.name, nullptr), c.ntsc) << c.name;
        VIC20Core core(autostartPRG(), c.name, standInROMs());
        EXPECT_EQ(core.videoWidth(), c.ntsc ? 200 : 224) << c.name;
        EXPECT_EQ(core.videoHeight(), c.ntsc ? 234 : 284) << c.name;
        // The rates are the clock divided by the cycles of a frame: 1108404.5 / (312 x 71) =
        // 50.0363 and 1022727.2 / (261 x 65) = 60.2845.
        EXPECT_NEAR(core.frameRate(), c.ntsc ? 60.2845 : 50.0363, 0.001) << c.name;
    }
}

TEST(VIC20Core, RefusalsTable) {
    struct Case {
        std::vector<uint8_t> file;
        const char* name;
        EmulatorError::Kind kind;
        std::string text;
    };
    // Two bytes are a load address with no program behind it, and 5,000 bytes fit no cartridge
    // form. The texts are compared whole, so a change of wording in the core has to be made here
    // as well.
    const Case cases[] = {
        {{1, 2}, "x.prg", EmulatorError::Kind::unsupportedROM, "x.prg is not a VIC-20 program."},
        {std::vector<uint8_t>(40, 0), "x.tap", EmulatorError::Kind::unsupportedROM,
         "x.tap is not a tape Vantile's Commodore VIC-20 can read."},
        {std::vector<uint8_t>(5000, 0), "x.crt", EmulatorError::Kind::unsupportedROM,
         "x.crt is not a VIC-20 cartridge Vantile can read."},
        {{1, 2, 3}, "x.d64", EmulatorError::Kind::unsupportedROM, "x.d64 is not a VIC-20 tape, program or cartridge."},
    };
    for (const auto& c : cases) {
        try {
            VIC20Core core(c.file, c.name, standInROMs());
            // Reached only when the constructor accepted the file.
            ADD_FAILURE() << c.name;
        } catch (const EmulatorError& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.name;
            EXPECT_EQ(e.description(), c.text);
        }
    }
    // Firmware: the media are checked first, then every ROM must be there and long enough.
    CoreContext none;
    try {
        VIC20Core core(autostartPRG(), "x.prg", none);
        ADD_FAILURE();
    } catch (const EmulatorError& e) {
        EXPECT_EQ(e.kind(), EmulatorError::Kind::missingBIOS);
        EXPECT_EQ(e.description(), VIC20Core::missingROMsText);
    }
    CoreContext shortKernal = standInROMs();
    // A copy of the loader, captured by value below, because the member it came from is replaced
    // on the next line.
    auto full = shortKernal.loadBIOS;
    shortKernal.loadBIOS = [full](const std::vector<std::string>& names) -> std::optional<std::vector<uint8_t>> {
        auto bytes = full(names);
        // Half of the 8 KiB KERNAL: a ROM that is there but too short must be refused just like a
        // missing one.
        if (bytes && names.front().find("kernal") != std::string::npos) bytes->resize(4096);
        return bytes;
    };
    EXPECT_THROW(VIC20Core(autostartPRG(), "x.prg", shortKernal), EmulatorError);
    // Only the other standard's KERNAL: it is taken.
    CoreContext ntscOnly = standInROMs();
    ntscOnly.loadBIOS = [full](const std::vector<std::string>& names) -> std::optional<std::vector<uint8_t>> {
        // The name has no tag, so the core wants the PAL KERNAL first. Every request led by that
        // name fails here, and reaching READY shows that the core asked again for the other one.
        if (names.front() == "vic20_kernal_pal.bin") return std::nullopt;
        return full(names);
    };
    VIC20Core core(autostartPRG(), "x.prg", ntscOnly);
    run(core, 40);
    EXPECT_TRUE(onScreen(core.machine(), "READY."));
}

TEST(VIC20Core, StateRoundTripAndRefusals) {
    auto demo = readFile(VANTILE_VIC20_DEMO);
    ASSERT_GT(demo.size(), 100u);
    VIC20Core core(demo, "demo.prg", standInROMs());
    run(core, 60);
    core.setInput(0, 8);
    cbm::testing::expectStateReplays(core, 300);

    // Another game's state, a damaged one and a truncated one are refused and change nothing.
    VIC20Core other(autostartPRG(), "other.prg", standInROMs());
    run(other, 10);
    auto before = *core.saveState();
    auto truncated = before;
    // Nine bytes short, so the start of the state still reads well and the fault shows only at its
    // end. The load must not have changed the machine by then.
    truncated.resize(truncated.size() - 9);
    // The VIC's line beyond its frame would never end one.
    auto damaged = before;
    const size_t vicAt = 13 + 4 + 20 + 65536 + 1024;  // header, game CRC, processor, RAM, colour RAM
    // The chip's part begins with a four-byte count, 16 registers and the last fetched byte, so
    // the line number comes 21 bytes in.
    const size_t lineAt = vicAt + 4 + 16 + 1;
    damaged[lineAt] = 0x40;
    damaged[lineAt + 1] = 0x01;
    cbm::testing::expectRefused(core, {*other.saveState(), truncated, damaged});
}

TEST(VIC20Core, TapeButtonsAndFastForwardSwitch) {
    auto prg = autostartPRG();
    VIC20Core core(ownTape(0x1001, std::vector<uint8_t>(prg.begin() + 2, prg.end())), "t.tap", standInROMs());
    auto* tape = core.machine().tape.get();
    // The tape core starts with PLAY already down, so the first press below stops the tape.
    ASSERT_TRUE(tape && tape->playing);
    // On port 1, bit 0 is the play button, which acts on the press and not while held. It has to
    // be released with 0 before the next press counts.
    core.setInput(1, 1);
    EXPECT_FALSE(tape->playing);
    core.setInput(1, 1);  // held: no new press
    EXPECT_FALSE(tape->playing);
    core.setInput(1, 0);
    core.setInput(1, 1);
    EXPECT_TRUE(tape->playing);
    tape->position = 30;
    // Bit 1 rewinds: the position set by hand goes back to the start.
    core.setInput(1, 2);
    EXPECT_EQ(tape->position, 0);
    struct Case {
        const char* text;
        std::optional<int64_t> value;
    };
    // One sign is allowed, an empty text or a letter gives none, and a number that is too large is
    // cut to 1,000,000,000 instead of overflowing.
    for (auto c : {Case{"12", 12}, Case{"+3", 3}, Case{"-1", -1}, Case{"", std::nullopt}, Case{"x1", std::nullopt},
                   Case{"99999999999", 1000000000}})
        EXPECT_EQ(parseFrames(c.text), c.value) << c.text;
}

TEST(VIC20Core, DemoPictureJoystickAndTune) {
    auto demo = readFile(VANTILE_VIC20_DEMO);
    ASSERT_GT(demo.size(), 100u);
    struct Case {
        const char* name;
        uint32_t hash;
        double melodyHz;  // the first melody note, $C3: 4 x 60 cycles a step, 16 steps
    };
    for (const Case& c : {Case{"vantile-demo-vic20.prg", 650753603u, 1108404.5 / 3840},
                        Case{"vantile-demo-vic20 (USA).prg", 1521158045u, 1022727.2142857143 / 3840}}) {
        VIC20Core core(demo, c.name, standInROMs());
        auto& m = core.machine();
        // Samples are stereo pairs, so the buffer has two values for each of its 8,192 frames and
        // n frames are n * 2 values below.
        std::vector<int16_t> sound(8192 * 2), melody, steady;
        // held says that the note was already sounding in the frame before. stretchOver is set
        // once the first long stretch has ended, so that steady never joins two separate
        // stretches, whose phase jump would blur the measured pitch.
        bool held = false, stretchOver = false;
        for (int f = 0; f < 300; ++f) {
            core.runFrame();
            int n = core.readAudio(sound.data(), 8192);
            // Read after the frame has run, so the frame in which the note starts also counts,
            // though its first part may still hold the note before. melody takes such frames in;
            // steady leaves them out.
            bool now = m.vic.registers[12] == 0xC3 && m.vic.registers[11] == 0xC3;
            if (now) melody.insert(melody.end(), sound.begin(), sound.begin() + n * 2);
            // The first time the note sounds, after the frame it started in.
            if (now && held && !stretchOver) steady.insert(steady.end(), sound.begin(), sound.begin() + n * 2);
            stretchOver = stretchOver || (!now && !steady.empty());
            held = now;
        }
        // Set the variable to write the pictures out when a hash changes. Its value is put
        // straight in front of the file name, so a folder needs its closing slash.
        if (std::getenv("VIC20_DEMO_PNG")) {
            auto png = PNG::encode(core.framebuffer(), core.videoWidth(), core.videoHeight());
            std::ofstream(std::string(std::getenv("VIC20_DEMO_PNG")) + c.name + ".png", std::ios::binary)
                .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
        }
        // Covers the whole picture after 300 frames. A change in the palette, the visible area or
        // the timing of the drawing can change it, and both standards have their own value.
        EXPECT_EQ(frameHash(core), c.hash) << c.name;
        ASSERT_GT(melody.size(), 4000u) << c.name;
        ASSERT_GT(steady.size(), 20000u) << c.name;
        // Compares the power at the note with that at a pitch 1.3 times higher, so the result
        // doesn't hang on the overall loudness.
        double at = test::goertzelPower(melody, c.melodyHz), off = test::goertzelPower(melody, c.melodyHz * 1.3);
        EXPECT_GT(at, 20 * off) << c.name;
        // The middle voice ($C3 on the 8-cycle divider) an octave below and the bass ($87 on
        // the 16-cycle one: 120 steps) three octaves below sound with it, judged on one
        // unbroken stretch of the note against neighbours clear of the bass's harmonics.
        struct Voice {
            double hz, apart;
        };
        // The middle voice is the bass's fourth harmonic. Its neighbours at 1.12 fall at 4.48 and
        // 3.57 times the bass, between harmonics; 1.3 would put them at 5.2 and 3.08, close to the
        // fifth and third. For the bass itself 1.3 is clear on both sides.
        for (auto v : {Voice{c.melodyHz / 2, 1.12}, Voice{c.melodyHz / 8, 1.3}}) {
            double voice = test::goertzelPower(steady, v.hz);
            EXPECT_GT(voice, 10 * test::goertzelPower(steady, v.hz * v.apart)) << c.name << " " << v.hz;
            EXPECT_GT(voice, 10 * test::goertzelPower(steady, v.hz / v.apart)) << c.name << " " << v.hz;
        }
        EXPECT_GT(cbm::testing::sampleSpan(melody), 4000) << c.name;

        cbm::testing::expectBallFollowsJoystick(core, 0xFD, 0xFE, c.name);
        // Fire turns the border red.
        core.setInput(0, 16);
        // Gives the running program two frames to read the button and write the new border colour.
        run(core, 2);
        EXPECT_EQ(m.vic.registers[15] & 7, 2) << c.name;
    }
}

TEST(VIC20Core, LoadingAStateKeepsTheLastPictureShown) {
    VIC20Core core(autostartPRG(), "x.prg", standInROMs());
    cbm::testing::expectLoadKeepsTheLastPicture(core, [](VIC20Core& c, int colour) {
        auto& r = c.machine().vic.registers[15];
        // Changes only the border's three bits and keeps the background and the inversion bit, so
        // the pictures the check compares differ in the border alone.
        r = static_cast<uint8_t>((r & 0xF8) | colour);
    });
}
