// The Plus/4 core on the project's own ROMs: media and their refusals, PAL/NTSC tags,
// starting programs and tapes (with the Commodore key at the tape-found wait), the
// console buttons, states and the demo's picture and tune.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "emukit/Checksums.hpp"
#include "emukit/EmulatorError.hpp"
#include "emukit/PNG.hpp"
#include "emukit/testing/Spectrum.hpp"
#include "emukit/tests/ZipBuilder.hpp"
#include "systems/commodore/common/testing/CoreChecks.hpp"
#include "systems/commodore/common/testing/CoreTestSupport.hpp"
#include "systems/commodore/common/testing/DiskImageFixture.hpp"
#include "systems/commodore/plus4/Plus4Core.hpp"

using namespace vantile;
using namespace vantile::plus4;

namespace {

using cbm::testing::frameHash;
using cbm::testing::ownTape;
using cbm::testing::readFile;
using cbm::testing::run;

CoreContext standInROMs() { return cbm::testing::firmwareFolder(BuiltInSystem::plus4, VANTILE_PLUS4_FIRMWARE); }

std::vector<uint8_t> autostartPRG() { return readFile(std::filesystem::path(VANTILE_PLUS4_PROGRAMS) / "autostart.prg"); }

// The view reads the 1000 screen codes at $0C00 straight from RAM, so looking at the screen leaves
// the machine's timing alone.
cbm::testing::TextScreen textScreen(Plus4& m) { return {m.ram, 0x0C00, 40, 25}; }
bool onScreen(Plus4& m, const std::string& shown) { return textScreen(m).shows(shown); }
std::string screen(Plus4& m) { return textScreen(m).text(); }


}  // namespace

// The file name alone picks the standard: the untagged one gives a PAL machine, "(USA)" an NTSC
// one. Thirty frames have to be enough for the prompt on both.
TEST(Plus4Core, BootsToREADYOnBothStandards) {
    for (const char* name : {"game.prg", "game (USA).prg"}) {
        Plus4Core core(autostartPRG(), name, standInROMs());
        core.fastForwardFrames = 0;
        auto& m = core.machine();
        for (int f = 0; f < 30; ++f) core.runFrame();
        EXPECT_TRUE(onScreen(m, "READY.")) << screen(m);
    }
}

TEST(Plus4Core, StartsProgramsAndTapesTable) {
    auto prg = autostartPRG();
    ASSERT_GT(prg.size(), 10u);
    // The first two bytes of a PRG are its load address. A tape carries that address apart from
    // the data, so ownTape gets 0x1001 and the bytes after those two.
    std::vector<uint8_t> body(prg.begin() + 2, prg.end());
    // SYS for machine code elsewhere: inc $3000, rts at $2000.
    std::vector<uint8_t> sysPRG = {0x00, 0x20, 0xEE, 0x00, 0x30, 0x60};
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        const char* shown;
        Plus4Core::Kind kind;
    };
    // The first two bytes of sysPRG, 00 20, are $2000 with the low byte first, which is 8192 in
    // decimal; hence "SYS8192" on the screen.
    const Case cases[] = {
        {"hello.prg", prg, "HELLO", Plus4Core::Kind::program},
        {"hello (NTSC).prg", prg, "HELLO", Plus4Core::Kind::program},
        {"code.prg", sysPRG, "SYS8192", Plus4Core::Kind::program},
        // A disk's first program, at its own load address.
        {"hello.d64", cbm::testing::d64Holding(prg), "HELLO", Plus4Core::Kind::program},
        {"code.d64", cbm::testing::d64Holding(sysPRG), "SYS8192", Plus4Core::Kind::program},
        {"hello.tap", ownTape(0x1001, body), "HELLO", Plus4Core::Kind::tape},
        {"hello (USA).tap", ownTape(0x1001, body), "HELLO", Plus4Core::Kind::tape},
    };
    for (const auto& c : cases) {
        Plus4Core core(c.file, c.name, standInROMs());
        core.fastForwardFrames = 50;
        EXPECT_EQ(core.kind(), c.kind) << c.name;
        auto& m = core.machine();
        bool waited = false;
        for (int f = 0; f < 150; ++f) {
            core.runFrame();
            waited = waited || Plus4Core::inFoundWait(m);
        }
        // sysPRG adds one to $3000 and returns, so 1 means that it ran exactly once; 0 would mean
        // never, 2 a second start.
        EXPECT_EQ(m.ram[0x3000], 1) << c.name << "\n" << screen(m);
        EXPECT_TRUE(onScreen(m, c.shown)) << c.name << "\n" << screen(m);
        EXPECT_EQ(core.start(), Plus4Core::Start::typed);
        if (c.kind == Plus4Core::Kind::tape) {
            EXPECT_TRUE(onScreen(m, "FOUND")) << screen(m);
            EXPECT_TRUE(waited) << "the KERNAL waited for the Commodore key";
            EXPECT_FALSE(m.activeTape()->motor) << "the stand-in stops the motor after the block";
            // The loop made 150 runFrame calls, so a higher count shows that some of them ran more
            // than one machine frame.
            EXPECT_GT(core.framesSincePower(), 150) << "frames ran fast while the motor ran";
        }
    }
}

TEST(Plus4Core, DemoPictureJoystickAndTune) {
    auto demo = readFile(VANTILE_PLUS4_DEMO);
    ASSERT_GT(demo.size(), 100u);
    struct Case {
        const char* name;
        uint32_t hash;
    };
    // Each hash belongs to the picture after exactly 300 frames without input, so it has to be
    // compared before the joystick checks, which run more frames.
    for (const Case& c : {Case{"vantile-demo-plus4.prg", 1231033231u}, Case{"vantile-demo-plus4 (USA).prg", 4123276143u}}) {
        Plus4Core core(demo, c.name, standInROMs());
        auto& m = core.machine();
        // Voice 1's first note $307 and voice 2's $207: single clock / 8 / (1023 - value).
        const double single = m.ted.clock / 2;
        // The dividers are 1023 - 775 = 248 and 1023 - 519 = 504. At a single clock of 886724 Hz
        // that is about 447 Hz for the melody and 220 Hz for the bass. The clock is read from the
        // machine, so the NTSC pitches follow by themselves.
        const double melodyHz = single / 8 / (1023 - 0x307), bassHz = single / 8 / (1023 - 0x207);
        std::vector<int16_t> sound(8192 * 2), first;
        for (int f = 0; f < 300; ++f) {
            core.runFrame();
            int n = core.readAudio(sound.data(), 8192);
            // $307 is split over two registers: 0x07 in register 14 and the upper two bits, 3, in
            // the low bits of register 18, whose other bits are masked off. n counts stereo pairs,
            // hence n * 2 values.
            if (m.ted.regs[14] == 0x07 && (m.ted.regs[18] & 3) == 3 && m.ted.regs[15] == 0x07)
                first.insert(first.end(), sound.begin(), sound.begin() + n * 2);
        }
        if (std::getenv("PLUS4_DEMO_PNG")) {
            auto png = PNG::encode(core.framebuffer(), core.videoWidth(), core.videoHeight());
            std::ofstream(std::string(std::getenv("PLUS4_DEMO_PNG")) + c.name + ".png", std::ios::binary)
                .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
        }
        EXPECT_EQ(frameHash(core), c.hash) << c.name;
        ASSERT_GT(first.size(), 4000u) << c.name;
        for (double hz : {melodyHz, bassHz}) {
            // The frames are pieces of several notes, so the peak is judged against its
            // neighbours a major third away on either side.
            double at = test::goertzelPower(first, hz);
            EXPECT_GT(at, 5 * test::goertzelPower(first, hz * 0.8)) << c.name << " " << hz;
            EXPECT_GT(at, 5 * test::goertzelPower(first, hz * 1.25)) << c.name << " " << hz;
        }
        EXPECT_GT(cbm::testing::sampleSpan(first), 4000) << c.name;
        // Player 1 (joystick 2) moves the ball.
        cbm::testing::expectBallFollowsJoystick(core, 0xD8, 0xD9, c.name);
        // Fire turns the border red.
        core.setInput(0, 16);
        run(core, 2);
        EXPECT_EQ(m.ted.regs[25], 0x32) << c.name;
    }
}

TEST(Plus4Core, RefusalsTable) {
    auto zipOf = [](std::vector<std::pair<std::string, std::vector<uint8_t>>> files) {
        std::vector<vantile::testing::ZipMember> members;
        for (auto& [n, d] : files) members.push_back({n, d, false});
        return vantile::testing::buildZip(members).bytes;
    };
    struct Case {
        std::vector<uint8_t> file;
        const char* name;
        std::string text;
    };
    // x.prg is a load address with no data behind it, and x.tap has no tape signature. In the zip
    // neither member can be used, and the message names the archive, not bad.tap.
    const Case cases[] = {
        {{1, 2}, "x.prg", "x.prg is not a Plus/4 tape or program Vantile can read."},
        {std::vector<uint8_t>(40, 0), "x.tap", "x.tap is not a tape Vantile's Commodore Plus/4 can read."},
        {zipOf({{"readme.txt", {1, 2, 3}}, {"bad.tap", {1, 2, 3}}}), "x.zip",
         "x.zip holds no Commodore Plus/4 tape or program Vantile can read."},
        {cbm::testing::Disk(false).image, "x.d64", "x.d64 is a disk whose directory lists no program to start."},
    };
    for (const auto& c : cases) {
        try {
            Plus4Core core(c.file, c.name, standInROMs());
            ADD_FAILURE() << c.name;
        } catch (const EmulatorError& e) {
            EXPECT_EQ(e.kind(), EmulatorError::Kind::unsupportedROM) << c.name;
            EXPECT_EQ(e.description(), c.text);
        }
    }
    // Firmware: the media are checked first, then BASIC and a KERNAL of 16 KiB each.
    auto full = standInROMs().loadBIOS;
    // Wraps the full loader so that chosen ROMs go wrong. drop sees only the first name of a
    // request; if it says yes, a cut of 0 makes the ROM missing, and another cut shortens it to
    // that many bytes.
    auto without = [full](std::function<bool(const std::string&)> drop, size_t cut = 0) {
        CoreContext c = standInROMs();
        c.loadBIOS = [full, drop, cut](const std::vector<std::string>& names) -> std::optional<std::vector<uint8_t>> {
            auto bytes = full(names);
            if (bytes && drop(names.front())) {
                if (!cut) return std::nullopt;
                bytes->resize(cut);
            }
            return bytes;
        };
        return c;
    };
    struct Missing {
        const char* what;
        CoreContext context;
    };
    // Matching "kernal" anywhere in the name catches the PAL and the NTSC ROM, so neither can
    // stand in for the other. 16383 is one byte under 16 KiB, the nearest wrong size, and gives
    // the same message as a missing ROM.
    const Missing missing[] = {
        {"nothing", CoreContext{}},
        {"no BASIC", without([](const std::string& n) { return n == "plus4_basic.bin"; })},
        {"short KERNAL", without([](const std::string& n) { return n.find("kernal") != std::string::npos; }, 16383)},
        {"no KERNAL", without([](const std::string& n) { return n.find("kernal") != std::string::npos; })},
    };
    for (const auto& c : missing) {
        try {
            Plus4Core core(autostartPRG(), "x.prg", c.context);
            ADD_FAILURE() << c.what;
        } catch (const EmulatorError& e) {
            EXPECT_EQ(e.kind(), EmulatorError::Kind::missingBIOS) << c.what;
            EXPECT_EQ(e.description(), Plus4Core::missingROMsText) << c.what;
        }
    }
    // Only the NTSC KERNAL for a PAL game: it is taken.
    Plus4Core core(autostartPRG(), "x.prg", without([](const std::string& n) { return n == "plus4_kernal.bin"; }));
    run(core, 40);
    EXPECT_TRUE(onScreen(core.machine(), "READY.")) << screen(core.machine());
    // The KERNAL that happened to be found must not decide the video standard: the untagged name
    // still gives PAL.
    EXPECT_EQ(core.machine().ted.model, MOS7360::Model::pal);
}

TEST(Plus4Core, VideoStandardTable) {
    struct Case {
        const char* name;
        uint8_t tapeStandard;
        bool ntsc;
    };
    // The tape header's standard, 0 for PAL and 1 for NTSC, counts only when the name has no tag.
    // A region in the name overrules it, as "(Europe)" does with 1, and an explicit "(ntsc)"
    // overrules the region too.
    const Case cases[] = {
        {"game.tap", 0, false},          {"game.tap", 1, true},
        {"game (Europe).tap", 1, false}, {"game (ntsc) (Europe).tap", 0, true},
        {"game (Canada).tap", 0, true},  {"game (Hungary).tap", 1, false},
    };
    auto prg = autostartPRG();
    std::vector<uint8_t> body(prg.begin() + 2, prg.end());
    for (const auto& c : cases) {
        Plus4Core core(ownTape(0x1001, body, c.tapeStandard), c.name, standInROMs());
        EXPECT_EQ(core.machine().ted.model == MOS7360::Model::ntsc, c.ntsc) << c.name << " " << int(c.tapeStandard);
        EXPECT_EQ(core.videoHeight(), c.ntsc ? 240 : 288);
        EXPECT_NEAR(core.frameRate(), c.ntsc ? 59.9227 : 49.8608, 0.001);
        EXPECT_NEAR(core.pixelAspectRatio(), c.ntsc ? 0.8571 : 1.0396, 0.001);
    }
}

TEST(Plus4Core, ZipsTakeTheirTapesInNameOrderElseAProgram) {
    auto prg = autostartPRG();
    std::vector<uint8_t> body(prg.begin() + 2, prg.end());
    auto a = ownTape(0x1001, body), b = ownTape(0x2000, {1, 2, 3});
    // b.tap is stored first and a program lies beside the tapes, so taking the archive's order or
    // preferring programs would both show up below.
    auto zip = vantile::testing::buildZip({{"b.tap", b, false}, {"a.tap", a, false}, {"c.prg", prg, false}}).bytes;
    Plus4Core core(zip, "game.zip", standInROMs());
    EXPECT_EQ(core.kind(), Plus4Core::Kind::tape);
    ASSERT_EQ(core.machine().tapes.size(), 2u);
    // The two tapes differ in length, so the pulse count tells which of them is in the first deck.
    EXPECT_EQ(core.machine().tapes[0]->pulses.size(), cbm::Datassette::make(a, 886724.0)->pulses.size());
    // Console: Next Tape Side moves to b.tap; a held button acts once.
    core.setInput(2, 4);
    // With two decks a second press would wrap back to index 0, so index 1 proves that the
    // repeated value counted once.
    core.setInput(2, 4);
    EXPECT_EQ(core.machine().tapeIndex, 1);
    EXPECT_TRUE(core.machine().activeTape()->playing);

    // z.prg comes first in the archive but is a bare rts that prints nothing, so HELLO shows that
    // b.PRG was taken, by name and in spite of its capital extension.
    auto programs = vantile::testing::buildZip({{"z.prg", {0x00, 0x20, 0x60}, false}, {"b.PRG", prg, false}}).bytes;
    Plus4Core p(programs, "game.zip", standInROMs());
    EXPECT_EQ(p.kind(), Plus4Core::Kind::program);
    run(p, 80);
    EXPECT_TRUE(onScreen(p.machine(), "HELLO")) << screen(p.machine());
}

TEST(Plus4Core, ConsoleButtonsAndTyping) {
    auto prg = autostartPRG();
    Plus4Core core(ownTape(0x1001, std::vector<uint8_t>(prg.begin() + 2, prg.end())), "t.tap", standInROMs());
    auto& m = core.machine();
    auto* tape = m.activeTape();
    ASSERT_TRUE(tape->playing);
    core.setInput(2, 1);
    EXPECT_FALSE(tape->playing);
    core.setInput(2, 1);  // held: no new press
    EXPECT_FALSE(tape->playing);
    core.setInput(2, 0);
    core.setInput(2, 1);
    EXPECT_TRUE(tape->playing);
    // Moved off the start by hand, so that the rewind below has something to undo.
    tape->position = 30;
    core.setInput(2, 2);
    EXPECT_EQ(tape->position, 0);
    core.setInput(2, 0);
    // Player 1 drives joystick 2 until the ports are swapped.
    core.setInput(0, 0x21);
    // Only the joystick's own lines get through: the 0x20 in 0x21 is dropped.
    EXPECT_EQ(m.joysticks[1], 0x01);
    core.setInput(1, 0x04);
    EXPECT_EQ(m.joysticks[0], 0x04);
    core.setInput(2, 8);
    EXPECT_TRUE(core.portsSwapped());
    EXPECT_EQ(m.keyboardJoystickPort, 1);
    // Held directions change ports at once, without a new setInput for either player.
    EXPECT_EQ(m.joysticks[0], 0x01);
    EXPECT_EQ(m.joysticks[1], 0x04);
    core.setInput(0, 0x02);
    EXPECT_EQ(m.joysticks[0], 0x02);
    // Typing: at most ten characters into $0527, their count at $EF.
    core.type("LOAD\rRUN\r");
    EXPECT_EQ(m.ram[0xEF], 9);
    core.type("0123456789ABC");
    EXPECT_EQ(m.ram[0xEF], 10);
    // The second text replaces the first from the start of the buffer: of its 13 characters ten
    // fit, the last being '9'. Had it been appended to the nine already there, '0' would stand
    // here.
    EXPECT_EQ(m.ram[0x0527 + 9], '9');
    // 'A' is the eleventh character; writing it would run over the end of the ten-byte buffer.
    EXPECT_NE(m.ram[0x0527 + 10], 'A');
}

TEST(Plus4Core, StateRoundTripAndRefusals) {
    auto demo = readFile(VANTILE_PLUS4_DEMO);
    ASSERT_GT(demo.size(), 100u);
    Plus4Core core(demo, "demo.prg", standInROMs());
    run(core, 60);
    core.setInput(0, 8);
    cbm::testing::expectStateReplays(core, 300);

    // Another game's state, a truncated and a damaged one are refused and change nothing.
    Plus4Core other(autostartPRG(), "other.prg", standInROMs());
    run(other, 10);
    auto before = *core.saveState();
    auto truncated = before;
    truncated.resize(truncated.size() - 9);
    // The TED's dot off the 4-dot grid.
    auto damaged = before;
    // The sum is 65584, so the byte damaged below is 65617. The sizes follow the order of the
    // saved fields: a field added ahead of the TED's moves the offset, and the test would then
    // damage something else.
    const size_t tedAt = 13 + 4 + 20 + 65536 + 8 + 3;  // header, game CRC, processor, RAM, latch, port, columns
    damaged[tedAt + 33] = 3;
    // A start value out of range.
    auto badStart = before;
    // Counted from the end, 21 bytes back, so the lengths of the fields before it do not matter.
    badStart[badStart.size() - 1 - 4 - 8 - 8] = 2;  // before frames, console and the swap flag
    cbm::testing::expectRefused(core, {*other.saveState(), truncated, damaged, badStart});
}

TEST(Plus4Core, LoadingAStateKeepsTheLastPictureShown) {
    Plus4Core core(autostartPRG(), "x.prg", standInROMs());
    cbm::testing::expectLoadKeepsTheLastPicture(
        core, [](Plus4Core& c, int colour) { c.machine().ted.write(25, static_cast<uint8_t>(0x40 | colour)); });
}
