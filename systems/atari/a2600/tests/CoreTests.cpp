#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <fstream>
#include <iterator>

#include "emukit/EmulatorError.hpp"
#include "emukit/PNG.hpp"
#include "systems/atari/a2600/Atari2600Core.hpp"
#include "systems/atari/a2600/tests/Fixture.hpp"

using namespace vantile;
using namespace vantile::atari2600;
using namespace vantile::atari2600::testing;

namespace {

std::vector<uint8_t> demo() {
    std::ifstream in(VANTILE_A2600_DEMO, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Joystick script: each player steers in a pattern that changes every 50 frames.
uint32_t script(int frame, int player) {
    static constexpr uint32_t moves[6] = {8, 2, 4, 1, 8 | 2, 16};
    return moves[(frame / 50 + player * 3) % 6];
}

uint64_t frameHash(Atari2600Core& core) {
    return fnv(core.framebuffer(), static_cast<size_t>(core.videoWidth()) * core.videoHeight());
}

}  // namespace

TEST(Atari2600Core, DemoIsNTSCJoysticksAndPlaysItsScript) {
    auto rom = demo();
    ASSERT_EQ(rom.size(), 4096u);
    Atari2600Core core(rom, "games/vantile-demo.a26");
    EXPECT_EQ(core.title(), "games/vantile-demo");
    EXPECT_FALSE(core.standard().isPAL);
    EXPECT_EQ(core.cartType(), CartType::k4);
    EXPECT_EQ(core.controllers(), Atari2600Core::Controllers::joysticks);
    EXPECT_EQ(core.videoWidth(), 160);
    EXPECT_EQ(core.videoHeight(), 228);
    EXPECT_NEAR(core.frameRate(), 59.92275101, 1e-6);
    for (int f = 0; f < 600; ++f) {
        core.setInput(0, script(f, 0));
        core.setInput(1, script(f, 1));
        core.runFrame();
        if (f > 0) {
            EXPECT_EQ(core.machine().tia.lastFrameLines, 262) << "frame " << f;
        }
    }
    // The players moved: player 0 starts at column 40, player 1 at 110 (RAM 0x80, 0x81).
    EXPECT_NE(*core.achievementByte(0), 40);
    EXPECT_NE(*core.achievementByte(1), 110);
    EXPECT_TRUE(core.achievementByte(127).has_value());
    EXPECT_FALSE(core.achievementByte(128).has_value());
    // The frame shows the playfield colour and both player colours.
    const uint32_t* fb = core.framebuffer();
    auto pal = core.machine().tia.palette;
    bool pf = false, p0 = false, p1 = false;
    for (int i = 0; i < 160 * 228; ++i) {
        pf |= fb[i] == pal[0xC4 >> 1];
        p0 |= fb[i] == pal[0x1E >> 1];
        p1 |= fb[i] == pal[0x86 >> 1];
    }
    EXPECT_TRUE(pf && p0 && p1);
    // A repeat run gives the same picture.
    Atari2600Core again(rom, "vantile-demo.a26");
    for (int f = 0; f < 600; ++f) {
        again.setInput(0, script(f, 0));
        again.setInput(1, script(f, 1));
        again.runFrame();
    }
    EXPECT_EQ(frameHash(core), frameHash(again));
    if (const char* png = std::getenv("A2600_TEST_PNG")) {
        auto bytes = PNG::encode(core.framebuffer(), core.videoWidth(), core.videoHeight());
        std::ofstream(png, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    std::printf("demo frame hash after 600 frames: %016llx\n", static_cast<unsigned long long>(frameHash(core)));
}

TEST(Atari2600Core, StatesAreDeterministicAndBadStatesLeaveTheGameUnchanged) {
    Atari2600Core core(demo(), "vantile-demo.a26");
    for (int f = 0; f < 30; ++f) core.runFrame();
    auto a = core.saveState();
    ASSERT_TRUE(a);
    auto run = [&] {
        for (int f = 0; f < 300; ++f) {
            core.setInput(0, script(f, 0));
            core.runFrame();
        }
        return frameHash(core) ^ core.machine().cycles();
    };
    uint64_t h = run();
    ASSERT_TRUE(core.loadState(*a));
    EXPECT_EQ(run(), h);

    auto before = core.saveState();
    auto bad = *a;
    bad.resize(bad.size() - 1);
    EXPECT_FALSE(core.loadState(bad));
    EXPECT_FALSE(core.loadState({}));
    EXPECT_EQ(core.saveState(), before);
}

TEST(Atari2600Core, StandardProbe) {
    struct Case {
        int lines;
        const char* name;
        bool pal;
    };
    const Case cases[] = {
        {262, "game.a26", false},        {312, "game.a26", true},         {280, "game.a26", false},
        {280, "Game (Europe).a26", true}, {280, "Game (USA).a26", false},  {312, "Game (USA).a26", true},
        {262, "Game (PAL).a26", false},
    };
    for (const auto& c : cases) {
        Atari2600Core core(frameProgram(c.lines), c.name);
        EXPECT_EQ(core.standard().isPAL, c.pal) << c.lines << " " << c.name;
        core.runFrame();
        core.runFrame();
        EXPECT_EQ(core.machine().tia.lastFrameLines, c.lines);
    }
    // A game that never writes VSYNC gets no votes: NTSC.
    Atari2600Core none(image4K({0x4C, 0x00, 0xF0}), "x.a26");
    EXPECT_FALSE(none.standard().isPAL);
    EXPECT_EQ(Atari2600Core::regionHint("A (Europe)"), std::optional<bool>(true));
    EXPECT_EQ(Atari2600Core::regionHint("A (USA, Europe)"), std::optional<bool>(true));
    EXPECT_EQ(Atari2600Core::regionHint("A (usa)"), std::optional<bool>(false));
    EXPECT_EQ(Atari2600Core::regionHint("A"), std::nullopt);
}

// A game that never sends VSYNC has its frames end a quarter of a field past the
// standard's lines, as a television's picture would roll: each frame is about a frame's
// work. Frames that VSYNC ends within that length keep their own.
TEST(Atari2600Core, FramesWithoutVSyncEndAfterAboutAFrame) {
    Atari2600Core none(image4K({0x85, 0x02, 0x4C, 0x00, 0xF0}), "x.a26");  // WSYNC forever
    ASSERT_FALSE(none.standard().isPAL);
    for (int f = 0; f < 3; ++f) {
        const uint64_t before = none.machine().cycles();
        none.runFrame();
        EXPECT_EQ(none.machine().tia.lastFrameLines, 262 + 262 / 4) << "frame " << f;
        EXPECT_NEAR(static_cast<double>(none.machine().cycles() - before), 327 * 76.0, 76.0) << "frame " << f;
    }
    for (const auto& [lines, name] : {std::pair<int, const char*>{300, "Game (USA).a26"}, {380, "game.a26"}}) {
        Atari2600Core core(frameProgram(lines), name);
        for (int f = 0; f < 3; ++f) core.runFrame();
        EXPECT_EQ(core.machine().tia.lastFrameLines, lines) << name;
    }
}

TEST(Atari2600Core, RefusesWhatNoBoardTakes) {
    struct Case {
        size_t size;
        const char* message;
    };
    const Case cases[] = {
        {0, "x.a26 is empty: it holds no Atari 2600 game."},
        {1, "x.a26 is too small to be an Atari 2600 cartridge."},
        {8448, "x.a26 is a Starpath Supercharger tape image, which needs the Atari 2600's Supercharger (not supported)."},
        {6144, "x.a26 is a Starpath Supercharger tape image, which needs the Atari 2600's Supercharger (not supported)."},
        {4097, "x.a26 is 4097 bytes, a size no supported Atari 2600 cartridge board has."},
        {32768, "x.a26 uses the DPC+ cartridge scheme, which Vantile's Atari 2600 doesn't have."},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> image(c.size, 0);
        // A DPC+ game: 32 KiB with the ARM driver, whose code names the scheme.
        if (c.size == 32768) std::memcpy(&image[0x20], "DPC+", 4);
        try {
            Atari2600Core core(image, "x.a26");
            ADD_FAILURE() << c.size;
        } catch (const EmulatorError& e) {
            EXPECT_EQ(e.description(), c.message);
        }
    }
}

TEST(Atari2600Core, InputWordsReachTheRIOTAndTIA) {
    Atari2600Core core(frameProgram(262), "x.a26");
    core.setInput(0, 1 | 2 | 4);  // up+down cancel, left held
    core.setInput(1, 8 | 16);
    EXPECT_EQ(core.machine().riot.portAInput, 0xB7);
    EXPECT_TRUE(core.machine().tia.fire[1]);
    EXPECT_FALSE(core.machine().tia.fire[0]);
    EXPECT_EQ(core.machine().riot.portBInput, 0x3F);
    core.setInput(2, 4);  // colour toggles once per press
    core.setInput(2, 4);
    EXPECT_EQ(core.machine().riot.portBInput, 0x37);
    core.setInput(2, 1 | 8);  // reset held, left difficulty to A
    EXPECT_EQ(core.machine().riot.portBInput, 0x36 | 0x40);
    core.setInput(3, 0xFF);
    EXPECT_EQ(core.machine().riot.portBInput, 0x36 | 0x40);
}

TEST(Atari2600Core, DPCProgramIsDeterministicAcrossStates) {
    Atari2600Core core(dpcProgram(), "dpc.bin");
    ASSERT_EQ(core.cartType(), CartType::dpc);
    for (int f = 0; f < 10; ++f) core.runFrame();
    auto a = core.saveState();
    auto run = [&] {
        for (int f = 0; f < 300; ++f) core.runFrame();
        return frameHash(core) ^ core.machine().cart.dpc->random ^ core.machine().cycles();
    };
    uint64_t h = run();
    ASSERT_TRUE(core.loadState(*a));
    EXPECT_EQ(run(), h);
    // The music fetcher moved and the picture is not blank.
    EXPECT_NE(core.machine().cart.dpc->counter[5] & 0xFF, 0x40);
    std::vector<int16_t> pcm(4096);
    EXPECT_GT(core.readAudio(pcm.data(), 2048), 0);
}

TEST(Atari2600Core, TonePitchFollowsTheChannelCounters) {
    // AUDC0 4 toggles the output on every channel clock: 2 audio clocks per line,
    // AUDF0 17 divides by 18, so the tone is line rate / 18 (about 872 Hz on NTSC).
    auto rom = frameProgram(262, {0xA9, 0x04, 0x85, 0x15, 0xA9, 0x11, 0x85, 0x17, 0xA9, 0x0F, 0x85, 0x19});
    Atari2600Core core(rom, "tone.a26");
    for (int f = 0; f < 5; ++f) core.runFrame();
    std::vector<int16_t> buf(8192);
    while (core.readAudio(buf.data(), 4096) > 0) {}
    std::vector<int16_t> mono;
    for (int f = 0; f < 120; ++f) {
        core.runFrame();
        int n;
        while ((n = core.readAudio(buf.data(), 4096)) > 0)
            for (int i = 0; i < n; ++i) mono.push_back(buf[2 * i]);
    }
    int rising = 0;
    for (size_t i = 1; i < mono.size(); ++i) rising += mono[i - 1] < 0 && mono[i] >= 0;
    double seconds = static_cast<double>(mono.size()) / 48000.0;
    double expected = 3579545.4545454546 / 228.0 / 18.0;
    EXPECT_NEAR(rising / seconds, expected, expected * 0.01);
    std::printf("tone: %.1f Hz measured, %.1f Hz from the counters\n", rising / seconds, expected);
}

TEST(Atari2600Core, PaddleGamesByChecksum) {
    auto rom = frameProgram(262);
    Atari2600Core joysticks(rom, "x.a26");
    EXPECT_EQ(joysticks.controllers(), Atari2600Core::Controllers::joysticks);
    forceCRC(rom, 0x800, 0x3037638C);
    Atari2600Core paddles(rom, "x.a26");
    EXPECT_EQ(paddles.controllers(), Atari2600Core::Controllers::paddles);
    // Fire on port 0 is paddle button 0 (port A bit 7); left turns the paddle up.
    paddles.setInput(0, 16 | 4);
    EXPECT_EQ(paddles.machine().riot.portAInput, 0x7F);
    paddles.runFrame();
    paddles.setInput(0, 4 | 8);  // both directions: the paddle stays
    double before = paddles.machine().paddles.position[0];
    paddles.runFrame();
    EXPECT_DOUBLE_EQ(paddles.machine().paddles.position[0], before);
    EXPECT_DOUBLE_EQ(before, 0.525);
}

namespace {

// A program that writes pseudo-random values to random TIA registers after random delays,
// with a VSYNC frame every 262 WSYNCs' worth of writes: it stresses every object, the
// write queue and HMOVE at all clocks.
std::vector<uint8_t> tiaStressProgram(uint32_t seed) {
    uint32_t x = seed * 2654435761u + 1;
    auto next = [&] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    std::vector<uint8_t> code = {0xA9, 0x02, 0x85, 0x00, 0x85, 0x02, 0x85, 0x02, 0x85, 0x02, 0xA9, 0x00, 0x85, 0x00};
    while (code.size() < 4000) {
        uint32_t r = next();
        int reg = static_cast<int>(r % 0x2D);
        if (reg == 0x00 || reg == 0x03 || (reg == 0x02 && next() % 4)) reg = 0x2A;
        code.insert(code.end(), {0xA9, static_cast<uint8_t>(next()), 0x85, static_cast<uint8_t>(reg)});
        for (uint32_t n = next() % 6; n; --n) code.push_back(0xEA);
    }
    code.insert(code.end(), {0x4C, 0x00, 0xF0});
    std::vector<uint8_t> img(4096, 0xEA);
    std::copy(code.begin(), code.end(), img.begin());
    img[4092] = 0x00;
    img[4093] = 0xF0;
    return img;
}

}  // namespace

// Digests of picture, sound, RIOT RAM and the saved state every ten frames on programs
// that use every part of the TIA; fixed so that faster drawing paths keep every result.
TEST(Atari2600Core, FingerprintsStayTheSame) {
    struct Case {
        const char* name;
        std::vector<uint8_t> rom;
        int frames;
    };
    std::vector<Case> cases = {
        {"demo", demo(), 600},
        {"dpc", dpcProgram(), 120},
        {"262", frameProgram(262), 60},
        {"280", frameProgram(280), 60},
        {"312", frameProgram(312), 60},
    };
    for (uint32_t seed = 1; seed <= 4; ++seed) cases.push_back({"stress", tiaStressProgram(seed), 60});
    const uint64_t expected[] = {0xdfc7779a5aea629d, 0xb7105b978329f2d8, 0xe9eefba4e8533f08,
                                 0xb0a6f7807aeb284d, 0xff2d0f5873385082, 0x97eded7b9041842f,
                                 0x2e04bfc4d9c3f9e6, 0x50bf9679cc26a27d, 0x3b19749bfe751c88};
    for (size_t i = 0; i < cases.size(); ++i) {
        auto& c = cases[i];
        Atari2600Core core(c.rom, std::string(c.name) + ".a26");
        uint64_t h = 1469598103934665603ull;
        auto mix = [&](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
        std::vector<int16_t> sound(4096);
        for (int f = 0; f < c.frames; ++f) {
            core.setInput(0, script(f, 0));
            core.setInput(1, script(f, 1));
            core.runFrame();
            for (int n; (n = core.readAudio(sound.data(), 2048)) > 0;)
                for (int k = 0; k < 2 * n; ++k) mix(static_cast<uint16_t>(sound[k]));
            if (f % 10 == 9) {
                mix(frameHash(core));
                for (int a = 0; a < 128; ++a) mix(*core.achievementByte(a));
                auto st = core.saveState();
                ASSERT_TRUE(st);
                for (uint8_t b : *st) mix(b);
            }
        }
        EXPECT_EQ(h, expected[i]) << c.name << " " << i;
    }
}

namespace {

// Sets an environment variable for one scope, restoring its absence after.
struct ScopedEnv {
    ScopedEnv(const char* name, const char* value) : name(name) { ::setenv(name, value, 1); }
    ~ScopedEnv() { ::unsetenv(name); }
    const char* name;
};

}  // namespace

TEST(Atari2600Core, PictureWindowChoices) {
    struct Case {
        const char* fullFrame;  // null: unset
        int lines, width, height;
    };
    const Case cases[] = {{nullptr, 262, 160, 228}, {"0", 262, 152, 224}, {"", 262, 160, 228},
                          {"1", 262, 160, 228},     {nullptr, 312, 160, 274}, {"0", 312, 152, 256}};
    for (const auto& c : cases) {
        std::optional<ScopedEnv> env;
        if (c.fullFrame) env.emplace("ATARI2600_FULL_FRAME", c.fullFrame);
        Atari2600Core core(frameProgram(c.lines), "x.a26");
        EXPECT_EQ(core.videoWidth(), c.width) << (c.fullFrame ? c.fullFrame : "unset") << " " << c.lines;
        EXPECT_EQ(core.videoHeight(), c.height) << (c.fullFrame ? c.fullFrame : "unset") << " " << c.lines;
    }
}

// A palette file of at least 256 numbers gives NTSC games numbers 0-127 and PAL games
// 128-255, made opaque; a shorter file, or a missing one, leaves the built-in palette.
TEST(Atari2600Core, PaletteFile) {
    const std::string path = ::testing::TempDir() + "a2600-palette.txt";
    auto write = [&](int count, const char* sep) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        for (int i = 0; i < count; ++i) out << std::hex << (i == 0 ? "+0000000" : "") << (0x100 + i) << sep;
        out << "zz 100000000\n";  // not a number, and past 32 bits: both skipped
    };
    struct Case {
        int count;
        const char* sep;
        int lines;
        uint32_t background;  // colour 0, the program's background
    };
    const Case cases[] = {{256, "\n", 262, 0xFF000100u}, {256, ", ", 312, 0xFF000180u}, {255, " ", 262, 0xFF000000u},
                          {255, " ", 312, 0xFF000000u},  {-1, "", 262, 0xFF000000u}};
    for (const auto& c : cases) {
        std::remove(path.c_str());
        if (c.count >= 0) write(c.count, c.sep);
        ScopedEnv env("ATARI2600_PALETTE_FILE", path.c_str());
        Atari2600Core core(frameProgram(c.lines), "x.a26");
        core.runFrame();
        core.runFrame();
        EXPECT_EQ(core.framebuffer()[core.videoWidth() * 100 + 80], c.background) << c.count << " " << c.lines;
    }
    std::remove(path.c_str());
}

// A state of another board is refused and the running game goes on as it was.
TEST(Atari2600Core, StateOfAnotherBoardIsRefused) {
    auto rom = frameProgram(262);
    std::optional<std::vector<uint8_t>> foreign;
    {
        ScopedEnv env("ATARI2600_CART", "2K");
        Atari2600Core other(rom, "x.a26");
        ASSERT_EQ(other.cartType(), CartType::k2);
        other.runFrame();
        foreign = other.saveState();
    }
    Atari2600Core core(rom, "x.a26");
    ASSERT_EQ(core.cartType(), CartType::k4);
    for (int f = 0; f < 5; ++f) core.runFrame();
    const auto before = core.saveState();
    EXPECT_FALSE(core.loadState(*foreign));
    EXPECT_EQ(core.saveState(), before);
    {
        ScopedEnv env("ATARI2600_CART", "no such board");
        Atari2600Core unforced(rom, "x.a26");
        EXPECT_EQ(unforced.cartType(), CartType::k4);
    }
}

// The 13 address lines: RAM at 0x80 and its stack mirror 0x180, every address mirrored
// every 8 KB; a WSYNC hold runs whole processor cycles that count and advance the timer.
TEST(Atari2600Machine, MirrorsAndTheWSyncHold) {
    const auto rom = image4K({
        0xA9, 0xC8, 0x8D, 0x94, 0x02,  // lda #200 ; sta TIM1T
        0x85, 0x02,                    // sta WSYNC
        0xEA,                          // nop (held until the line starts)
        0xAD, 0x84, 0x02, 0x85, 0x80,  // lda INTIM ; sta $80
        0xA9, 0x5A, 0x8D, 0x81, 0x01,  // lda #$5A ; sta $0181
        0xAD, 0x81, 0x20, 0x85, 0x82,  // lda $2081 ; sta $82
        0xA9, 0x3C, 0x8D, 0xFF, 0x21,  // lda #$3C ; sta $21FF
        0x4C, 0x1C, 0xF0,              // jmp *
    });
    std::vector<uint32_t> palette(128, 0xFF000000u);
    Atari2600Machine m(rom, CartType::k4, 3579545.0, palette.data());
    m.cpu->step();
    m.cpu->step();  // the timer is written in the last cycle of this instruction
    const uint64_t timerWritten = m.cycles();
    m.cpu->step();  // sta WSYNC
    const uint64_t syncWritten = m.cycles();
    m.catchUp();
    const int64_t clockAtSync = m.tia.hctr;
    m.cpu->step();  // nop: its fetch waits for the line's start
    m.catchUp();
    EXPECT_EQ(m.tia.hctr, 6) << "the held fetch is the first cycle of the line";
    m.cpu->step();  // lda INTIM: read in its last cycle
    const uint64_t timerRead = m.cycles();
    for (int i = 0; i < 7; ++i) m.cpu->step();
    EXPECT_EQ(timerRead - syncWritten, (228 - clockAtSync) / 3 + 2 + 4);
    EXPECT_EQ(m.riot.ram[0], 200 - (timerRead - timerWritten)) << "held cycles advance the timer";
    EXPECT_EQ(m.riot.ram[1], 0x5A) << "0x0181 is RAM byte 1";
    EXPECT_EQ(m.riot.ram[2], 0x5A) << "0x2081 is RAM byte 1";
    EXPECT_EQ(m.riot.ram[0x7F], 0x3C) << "0x21FF is RAM byte 127";
}
