/*
 * Drives the complete Intellivision core through its public interface: creation with BIOS lookup,
 * controller and stick input, achievement memory, picture, sound, reset and save states. Most
 * checks run the bundled demo for a fixed number of frames and then look into the machine's RAM
 * and registers or hash the framebuffer. They rely on the core being deterministic: the same start
 * and the same inputs have to give the same picture and the same state bytes.
 */
#include "systems/intellivision/IntellivisionCore.hpp"
#include "systems/intellivision/tests/IntvTest.hpp"

#include "emukit/EmulatorError.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace vantile;
using namespace vantile::intv;
using namespace vantile::intv::testing;

namespace {

// Builds a separate machine on each call, so tests share no state.
std::unique_ptr<IntellivisionCore> demoCore() {
    return std::make_unique<IntellivisionCore>(programs::demo(), "vantile-demo.int", programs::exec(), programs::grom());
}

uint32_t hashOf(const IntellivisionCore& core) { return pictureHash(core.framebuffer()); }

// Overwrites eight bytes in place, lowest byte first as the save format has them. The value goes
// through uint64_t so that a negative one shifts as plain bits: -1 writes eight 0xFF bytes.
void put64(std::vector<uint8_t>& s, size_t at, int64_t v) {
    for (int i = 0; i < 8; ++i) s[at + static_cast<size_t>(i)] = uint8_t(uint64_t(v) >> (8 * i));
}

// Strength of one frequency in the left channel.
double goertzel(const std::vector<int16_t>& stereo, int frames, double hz) {
    // The Goertzel recurrence acts as a resonator tuned to hz, giving one frequency in a single
    // pass without a full transform. Dividing by the length makes results comparable: a steady
    // sine of amplitude A at hz gives about A / 2. frames must be above 0, and the sample rate is
    // fixed at 48000.
    const double coefficient = 2 * std::cos(2 * M_PI * hz / 48000);
    double s1 = 0, s2 = 0;
    for (int i = 0; i < frames; ++i) {
        const double s0 = stereo[static_cast<size_t>(2 * i)] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return std::sqrt(s1 * s1 + s2 * s2 - coefficient * s1 * s2) / frames;
}

// ram16 is indexed from address 0x0200, so the variable at 0x302 is element 0x102.
constexpr uint16_t noteIndex = 0x302 - 0x200;  // the demo's variables in 16-bit RAM
constexpr uint16_t ballX = 0x300 - 0x200, ballY = 0x301 - 0x200;

}  // namespace

TEST(IntellivisionCore, FactoryAsksForTheExecutiveThenTheGraphicsROM) {
    const std::string sentence =
        "The Intellivision needs its BIOS, exec.bin and grom.bin. Choose the folder they are in in Settings \xE2\x96\xB8 BIOS.";
    struct Case {
        const char* what;
        bool exec, grom;
        std::vector<uint8_t> game;
        std::vector<std::string> asked;
        std::string error;
    };
    // The lists of names show the order of the checks. The game file is examined before any BIOS
    // is requested, so the one-byte game asks for nothing, and a missing executive ends the search
    // before grom.bin is tried.
    const Case cases[] = {
        {"no executive", false, true, programs::demo(), {"exec.bin"}, sentence},
        {"no graphics ROM", true, false, programs::demo(), {"exec.bin", "grom.bin"}, sentence},
        {"a one-byte game", true, true, {0x12}, {}, "Tiny.int is not a Mattel Intellivision cartridge."},
        {"a game", true, true, programs::demo(), {"exec.bin", "grom.bin"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> asked;
        CoreContext context;
        // Records the names before answering, so a request that fails is listed as well. An empty
        // optional stands for a file that was not found.
        context.loadBIOS = [&](const std::vector<std::string>& names) -> std::optional<std::vector<uint8_t>> {
            asked.insert(asked.end(), names.begin(), names.end());
            if (names == std::vector<std::string>{"exec.bin"} && c.exec) return programs::exec();
            if (names == std::vector<std::string>{"grom.bin"} && c.grom) return programs::grom();
            return std::nullopt;
        };
        try {
            auto core = makeIntellivisionCore(c.game, c.error.empty() ? "Games/Vantile Demo.int" : "Tiny.int", context);
            EXPECT_TRUE(c.error.empty());
            // The title drops the extension but keeps the folder part of the name.
            EXPECT_EQ(core->title(), "Games/Vantile Demo");
            EXPECT_EQ(core->system(), BuiltInSystem::intellivision);
            EXPECT_EQ(core->videoWidth(), 189);
            EXPECT_EQ(core->videoHeight(), 240);
            EXPECT_NEAR(core->frameRate(), 59.92274340431231, 1e-9);
            // Equals 320/189, the factor that makes 189 by 240 pixels fill a 4:3 picture.
            EXPECT_NEAR(core->pixelAspectRatio(), 1.693121693121693, 1e-12);
            EXPECT_EQ(core->framebuffer()[0], 0xFF000000u);
            // The reference form of dynamic_cast throws if the core lacks the interface, so no
            // null check is needed.
            EXPECT_EQ(dynamic_cast<AchievementCore&>(*core).achievementConsoleID(), 45);
        } catch (const EmulatorError& e) {
            EXPECT_EQ(e.description(), c.error);
            EXPECT_EQ(e.kind(), c.exec && c.grom ? EmulatorError::Kind::unsupportedROM : EmulatorError::Kind::missingBIOS);
        }
        EXPECT_EQ(asked, c.asked);
    }
}

TEST(IntellivisionCore, PadMasksBecomeControllerCodes) {
    constexpr uint32_t up = 1, down = 2, left = 4, right = 8, top = 16, lowerLeft = 32, lowerRight = 64;
    // Digits 1 to 9 use bits 7 to 15 and 0 comes after them at bit 16.
    auto key = [](int n) { return n == 0 ? 1u << 16 : 1u << (6 + n); };
    // The lines are active low: idle is 0xFF and a press pulls bits to 0. Parts pressed together
    // combine by AND, so top (0x5F) with key 5 (0xBD) gives 0x1D. Opposite directions cancel
    // before the disc position is chosen: up, down and right together read as right, 0xFD.
    const std::pair<uint32_t, uint8_t> cases[] = {
        {0, 0xFF},
        {up, 0xFB}, {up | right, 0xE9}, {right, 0xFD}, {down | right, 0xEC},
        {down, 0xFE}, {down | left, 0xE6}, {left, 0xF7}, {up | left, 0xE3},
        {up | down, 0xFF}, {up | down | right, 0xFD}, {left | right, 0xFF}, {left | right | up, 0xFB},
        {top, 0x5F}, {lowerLeft, 0x9F}, {lowerRight, 0x3F}, {1u << 19, 0xFF},  // turbo is not read
        {key(1), 0x7E}, {key(2), 0xBE}, {key(3), 0xDE}, {key(4), 0x7D}, {key(5), 0xBD}, {key(6), 0xDD},
        {key(7), 0x7B}, {key(8), 0xBB}, {key(9), 0xDB}, {key(0), 0xB7}, {1u << 17, 0x77}, {1u << 18, 0xD7},
        {top | key(5), 0x1D},
    };
    for (auto [mask, code] : cases) EXPECT_EQ(IntellivisionCore::controllerCode(mask), code) << std::hex << mask;

    // Ports other than 0 and 1 must leave both controllers alone. The read from 0x1FE checks that
    // the program sees port 1 at that address.
    auto core = demoCore();
    core->setInput(1, top);
    core->setInput(0, up);
    core->setInput(2, up | down | left);  // the console port: nothing
    core->setInput(-1, up);
    EXPECT_EQ(core->machine().controllers(), (std::array<uint8_t, 2>{0xFB, 0x5F}));
    EXPECT_EQ(core->machine().read(0x1FE), 0x5F);
}

TEST(IntellivisionCore, AStickReachesAllSixteenDiscPositions) {
    // Clockwise from north in steps of 22.5 degrees. Even entries are the eight directions a pad
    // can give; the odd ones can be reached with a stick.
    const uint8_t codes[16] = {0xFB, 0xEB, 0xE9, 0xF9, 0xFD, 0xED, 0xEC, 0xFC,
                               0xFE, 0xEE, 0xE6, 0xF6, 0xF7, 0xE7, 0xE3, 0xF3};
    auto core = demoCore();
    for (int position = 0; position < 16; ++position) {
        const double angle = position * M_PI / 8;  // clockwise from north; y grows downward
        core->setStick(1, 0.9 * std::sin(angle), -0.9 * std::cos(angle));
        EXPECT_EQ(core->machine().controllers()[1], codes[position]) << position;
        EXPECT_EQ(IntellivisionCore::discCode(position), codes[position]);
    }
    // The stick's position replaces the pad's directions; buttons still add up.
    core->setInput(1, 8 | 16);
    // The loop left the stick at position 15, so the pad's right is ignored and its top button is
    // still added: 0xF3 & 0x5F is 0x53.
    EXPECT_EQ(core->machine().controllers()[1], codes[15] & 0x5F);
    core->setStick(1, 0.3, 0.3);  // under half way: the pad's disc again
    EXPECT_EQ(core->machine().controllers()[1], 0xFD & 0x5F);
    // A NaN coordinate must not be turned into a disc position; the pad's right stays in effect.
    core->setStick(1, std::nan(""), 1);
    EXPECT_EQ(core->machine().controllers()[1], 0xFD & 0x5F);
    core->setStick(2, 1, 0);
    EXPECT_EQ(core->machine().controllers()[0], 0xFF);
}

TEST(IntellivisionCore, AchievementAddressesShowEachWordAsFourBytes) {
    auto core = demoCore();
    auto& m = core->machine();
    m.stic.write(0, 0x01AB);
    m.write(0x0100, 0x5A);
    m.write(0x0200, 0xBEEF);
    struct Case {
        uint32_t address;
        std::optional<uint8_t> byte;
    };
    // A byte's address is 128 + 4 * word address + byte number, with the low byte first and the
    // upper two bytes zero. The 128 addresses before that and those from 0x40080 (128 + 4 * 65536)
    // have no value. Register 0 was written as 0x01AB but shows 0x39AB, since its unused high bits
    // read as ones. The byte at 0x1000 is compared with the machine's own peek, so it follows the
    // demo program.
    const Case cases[] = {
        {0x7F, std::nullopt}, {0x80, 0xAB}, {0x81, 0x39}, {0x82, 0}, {0x83, 0},
        {128 + 4 * 0x100, 0x5A}, {128 + 4 * 0x100 + 1, 0},
        {128 + 4 * 0x200, 0xEF}, {128 + 4 * 0x200 + 1, 0xBE},
        {128 + 4 * 0x1000 + 1, static_cast<uint8_t>(m.peek(0x1000).value_or(0) >> 8)},  // the demo over the executive
        {128 + 4 * 0x5000, 0xFF}, {128 + 4 * 0x5000 + 1, 0xFF}, {128 + 4 * 0x5000 + 2, 0},
        {128 + 4 * 0x0050, 0}, {128 + 4 * 0x3A00, 0}, {128 + 4 * 0x3FFF + 1, 0},
        {128 + 4 * 0xFFFF + 3, 0xFF - 0xFF}, {0x40080, std::nullopt}, {0xFFFFFFFF, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(core->achievementByte(c.address), c.byte) << std::hex << c.address;
}

TEST(IntellivisionCore, DemoPictureDiscAndTune) {
    auto core = demoCore();
    for (int i = 0; i < 10; ++i) core->runFrame();
    // Hashes pinned after looking at the pictures (VANTILE_INTV_PNG=folder writes them).
    writePNG(core->framebuffer(), "demo.png");
    // Any change to the demo, the renderer or the palette changes this hash; look at the written
    // picture before pinning a new one.
    EXPECT_EQ(hashOf(*core), 0xe258b419u) << std::hex << hashOf(*core);

    // The disc moves the ball: east and south for 20 frames, then north-west for 10.
    auto& ram = core->machine().ram16;
    const int x = ram[ballX], y = ram[ballY];
    core->setInput(0, 8 | 2);
    for (int i = 0; i < 20; ++i) core->runFrame();
    EXPECT_EQ(ram[ballX], x + 20);
    EXPECT_EQ(ram[ballY], y + 20);
    core->setInput(0, 1 | 4);
    for (int i = 0; i < 10; ++i) core->runFrame();
    // The extra frame with the disc released lets the last position reach the display registers
    // without moving the ball again.
    core->setInput(0, 0);
    core->runFrame();
    EXPECT_EQ(ram[ballX], x + 10);
    EXPECT_EQ(ram[ballY], y + 10);
    // The mask keeps the horizontal position and drops the register's higher bits.
    EXPECT_EQ(core->machine().stic.registers[0] & 0xFF, x + 10);
    writePNG(core->framebuffer(), "demo-moved.png");
    EXPECT_EQ(hashOf(*core), 0xd717fdb0u) << std::hex << hashOf(*core);

    // The tune: a note every 20 frames, each strongest at its own pitch.
    const double tone = IntellivisionMachine::clock / 8;
    const double pitch[4] = {tone / 254, tone / 214, tone / 170, tone / 143};
    auto fresh = demoCore();
    int frames = 0;
    while (fresh->machine().ram16[noteIndex] != 0 && frames++ < 10) fresh->runFrame();
    ASSERT_LT(frames, 10);  // the first note has started
    std::vector<int16_t> samples(2 * 48000);
    for (int note = 0; note < 4; ++note) {
        SCOPED_TRACE(note);
        // Five skipped frames and fifteen measured ones make up one 20-frame note, so the change
        // of note stays out of the measurement. The first pass skips one frame less.
        for (int i = 0; i < (note == 0 ? 4 : 5); ++i) fresh->runFrame();
        // Empties the audio queue, so that the next read returns the sound of the 15 measured
        // frames alone.
        fresh->readAudio(samples.data(), 48000);
        for (int i = 0; i < 15; ++i) fresh->runFrame();
        const int n = fresh->readAudio(samples.data(), 48000);
        // 15 frames at about 59.92 per second are roughly 12015 samples per channel. Far fewer
        // would make the strengths unreliable, and none would divide by zero.
        ASSERT_GT(n, 11000);
        int best = 0;
        double strengths[4];
        for (int k = 0; k < 4; ++k) {
            strengths[k] = goertzel(samples, n, pitch[k]);
            if (strengths[k] > strengths[best]) best = k;
        }
        EXPECT_EQ(best, note) << strengths[0] << " " << strengths[1] << " " << strengths[2] << " " << strengths[3];
        // The comparison alone would accept silence as note 0, because best starts there and no
        // strength exceeds zero.
        EXPECT_GT(strengths[note], 500);
    }
}

TEST(IntellivisionCore, ResetPowersOnAgain) {
    auto core = demoCore();
    for (int i = 0; i < 20; ++i) core->runFrame();
    std::vector<int16_t> samples(2 * 4096);
    // Reads just 100 of the samples from 20 frames, so sound is still waiting when reset() is
    // called and the 0 below shows that it was discarded.
    EXPECT_GT(core->readAudio(samples.data(), 100), 0);
    core->reset();
    EXPECT_EQ(core->readAudio(samples.data(), 100), 0);
    EXPECT_EQ(core->machine().ram16[ballX], 0);
    EXPECT_EQ(core->machine().cpu.r[7], 0x1000);
}

namespace {
// 300 frames with the disc turning now and then.
void play(IntellivisionCore& core) {
    // Each mask holds from its frame until the next entry: right from frame 20, right and down
    // from frame 60. The sequence is fixed, so two runs from one state can be compared.
    const std::pair<int, uint32_t> inputs[] = {{20, 8}, {60, 8 | 2}, {90, 0}, {150, 1 | 4}, {200, 16}, {260, 0}};
    for (int i = 0; i < 300; ++i) {
        for (auto [at, mask] : inputs)
            if (at == i) core.setInput(0, mask);
        core.runFrame();
    }
    // Input is released again at the end, so that both runs leave the controller in the same
    // position.
    core.setInput(0, 0);
}
}  // namespace

TEST(IntellivisionCore, StateRoundTripAndRefusals) {
    auto core = demoCore();
    for (int i = 0; i < 7; ++i) core->runFrame();
    const auto a = *core->saveState();
    EXPECT_TRUE(core->loadState(a));  // saving and loading at once changes nothing
    EXPECT_EQ(*core->saveState(), a);
    play(*core);
    const uint32_t h = hashOf(*core);
    const auto after = *core->saveState();
    // Going back to the state of frame 7 and playing the same inputs must end in the same picture
    // and the same bytes. A field left out of the save would make the second run drift.
    ASSERT_TRUE(core->loadState(a));
    play(*core);
    EXPECT_EQ(hashOf(*core), h);
    EXPECT_EQ(*core->saveState(), after);

    std::vector<std::pair<std::string, std::vector<uint8_t>>> bad;
    auto other = std::make_unique<IntellivisionCore>(programs::frames(), "frames.bin", programs::exec(), programs::grom());
    // Valid in itself, but made with a different cartridge, so the state has to be tied to its
    // game.
    bad.push_back({"another game", *other->saveState()});
    auto longer = a;
    longer.push_back(0);
    bad.push_back({"one byte appended", longer});
    auto shorter = a;
    shorter.pop_back();
    bad.push_back({"one byte short", shorter});
    bad.push_back({"header only", std::vector<uint8_t>(a.begin(), a.begin() + 25)});
    auto version = a;
    version[17] = 2;
    bad.push_back({"version 2", version});
    // Byte offsets into the save, so a change to the save format means working them out again. The
    // machine's part follows a 25-byte header and begins with the size of the 8-bit RAM; the
    // graphics RAM count comes right after the eight bytes of the time.
    const size_t machine = 25, timeAt = 3057, gramCount = 3065;
    auto small = a;
    small[machine] = 239;
    bad.push_back({"8-bit RAM of 239 bytes", small});
    auto regs = a;
    regs[3029] = 9;
    bad.push_back({"nine registers", regs});
    // One value below the range, one just above its limit of 15154, and one whose low 32 bits are
    // zero, which would pass if the time were narrowed before the check.
    for (int64_t t : {int64_t(-1), int64_t(14934 + 221), int64_t(1) << 40}) {
        auto s = a;
        put64(s, timeAt, t);
        bad.push_back({"time " + std::to_string(t), s});
    }
    auto gram = a;
    gram[gramCount + 1] = 0;  // 512 becomes 0
    bad.push_back({"graphics RAM of no bytes", gram});
    // A refused load must leave the running machine exactly as it was, which is checked after each
    // bad state and not just at the end.
    const auto before = *core->saveState();
    for (const auto& [what, state] : bad) {
        SCOPED_TRACE(what);
        EXPECT_FALSE(core->loadState(state));
        EXPECT_EQ(*core->saveState(), before);
    }
    // The largest overshoot a frame can leave is accepted.
    auto late = a;
    put64(late, timeAt, 14934 + 220);
    EXPECT_TRUE(core->loadState(late));
    // Running a frame shows that the accepted extreme can also be continued from.
    core->runFrame();
}
