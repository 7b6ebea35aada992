// The test HuCards of tests/programs, each checking one part of the console through
// what the program records in work RAM ($2200 on) and what it puts on the screen.

#include "systems/pcengine/tests/PCETestSupport.hpp"

#include <algorithm>
#include <cmath>

namespace {

using namespace vantile;
using namespace vantile::pce;
using namespace vantile::pce::testing;

uint8_t programResult(PCECore& core, int index) { return core.machine().ram[size_t(0x200 + index)]; }

// The published pixel of a display line and dot with the usual 256-dot timing.
uint32_t dotColour(const EmulatorCore& core, int line, int dot) {
    return core.framebuffer()[size_t(line) * 1056 + 16 + 4 * size_t(dot) + 1];
}

constexpr uint32_t red = 0xFFFF0000u;
constexpr uint32_t green = 0xFF00FF00u;
constexpr uint32_t blue = 0xFF0000FFu;
constexpr uint32_t black = 0xFF000000u;

TEST(PCEPrograms, TimerAndInterruptController) {
    auto core = coreFor(programPath("timer_irq.pce"));
    core->runFrame();
    EXPECT_EQ(programResult(*core, 0), 0x04);         // the line shows while disabled
    EXPECT_EQ(programResult(*core, 1) & 0x07, 0x07);  // disable bits read back
    EXPECT_EQ(programResult(*core, 2), 0x00);         // acknowledged
    EXPECT_EQ(programResult(*core, 3), 0x5A);
    auto count = [&] { return programResult(*core, 4) | programResult(*core, 5) << 8; };
    const int before = count();
    const int64_t start = core->machine().clock;
    for (int i = 0; i < 10; ++i) core->runFrame();
    const double expected = double(core->machine().clock - start) / 3072.0;
    EXPECT_NEAR(count() - before, expected, 1.5);
    EXPECT_EQ(programResult(*core, 6), 0xEE);
}

TEST(PCEPrograms, RasterAndVerticalBlankInterrupts) {
    auto core = coreFor(programPath("raster.pce"));
    for (int i = 0; i < 5; ++i) core->runFrame();
    EXPECT_EQ(core->videoHeight(), 240);
    EXPECT_EQ(programResult(*core, 0), 4);  // a frame ends as its vertical blank is raised
    EXPECT_EQ(programResult(*core, 2), 5);  // one raster match per frame
    // Blue down to display line 99, red from line 101 (line 100 turns in the middle).
    for (int line : {0, 50, 99}) EXPECT_EQ(dotColour(*core, line, 128), blue) << line;
    for (int line : {101, 150, 239}) EXPECT_EQ(dotColour(*core, line, 128), red) << line;
}

TEST(PCEPrograms, VramAndSpriteTableDMA) {
    auto core = coreFor(programPath("dma.pce"));
    for (int i = 0; i < 3; ++i) core->runFrame();
    const uint16_t expected[16] = {0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666, 0x7777, 0x8888,
                                   0x9999, 0xAAAA, 0xBBBB, 0xCCCC, 0xDDDD, 0xEEEE, 0xF00F, 0x0FF0};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(programResult(*core, 2 * i) | programResult(*core, 2 * i + 1) << 8, expected[i]) << i;
    EXPECT_EQ(programResult(*core, 32) & 0x10, 0x10);
    EXPECT_EQ(programResult(*core, 33) & 0x08, 0x08);
    const auto& satb = core->machine().video->satb;
    EXPECT_EQ(satb[0], 0x0123);
    EXPECT_EQ(satb[3], 0x1181);
    EXPECT_FALSE(core->machine().video->satbDMAActive);
}

TEST(PCEPrograms, SpriteLimitAndCollision) {
    auto core = coreFor(programPath("sprites.pce"));
    for (int i = 0; i < 3; ++i) core->runFrame();
    EXPECT_EQ(programResult(*core, 0) & 0x03, 0x03);  // collision and overflow
    const PCEVideo& v = *core->machine().video;
    auto colourOf = [&](int palette) { return v.colours[size_t(0x101 + 16 * palette)]; };
    EXPECT_EQ(dotColour(*core, 55, 5), colourOf(0));
    EXPECT_EQ(dotColour(*core, 55, 15), colourOf(0));  // entry 0 wins the shared dot
    EXPECT_EQ(dotColour(*core, 55, 15 * 15 + 5), colourOf(15));
    EXPECT_EQ(dotColour(*core, 55, 15 * 16 + 5), black);  // the 17th is never shown
    EXPECT_EQ(dotColour(*core, 49, 5), black);
    EXPECT_EQ(dotColour(*core, 65, 5), colourOf(0));
    EXPECT_EQ(dotColour(*core, 66, 5), black);
}

TEST(PCEPrograms, PadsThroughTheMultitap) {
    auto core = coreFor(programPath("pads.pce"));
    core->setInput(0, 1u << 0 | 1u << 7);      // up, Run
    core->setInput(1, 1u << 2 | 1u << 4 | 1u << 12);  // left, I; turbo bits are not read
    core->setInput(2, 0xFFF);                   // no third pad on the console
    core->runFrame();
    core->runFrame();
    const uint8_t expected[11] = {0xBE, 0xB7, 0xB7, 0xBE, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF, 0xB0};
    for (int i = 0; i < 11; ++i) EXPECT_EQ(programResult(*core, i), expected[i]) << i;
    // Up and down together read as neither.
    core->setInput(0, 1u << 0 | 1u << 1);
    core->runFrame();
    EXPECT_EQ(programResult(*core, 0), 0xBF);
}

TEST(PCEPrograms, DirectSoundPacedByTheTimer) {
    auto core = coreFor(programPath("psg_dda.pce"));
    std::vector<int16_t> sound;
    for (int i = 0; i < 20; ++i) {
        core->runFrame();
        auto block = drainAudio(*core);
        sound.insert(sound.end(), block.begin(), block.end());
    }
    size_t first = 0, last = 0;
    int crossings = 0;
    for (size_t i = 4800; i + 1 < sound.size() / 2; ++i) {
        if (sound[2 * i] < 0 && sound[2 * i + 2] >= 0) {
            if (!crossings) first = i;
            last = i;
            ++crossings;
        }
    }
    ASSERT_GT(crossings, 50);
    EXPECT_NEAR(48000.0 * (crossings - 1) / double(last - first), 21477272.7 / (2 * 7 * 3072.0), 1.0);
}

TEST(PCEPrograms, BankedBoardOf2Point5MiB) {
    auto image = readFile(programPath("bigboard.pce"));
    ASSERT_EQ(image.size(), 8192u);
    image.resize(0x280000);
    for (size_t bank = 1; bank < 0x280000 / 0x2000; ++bank) image[bank * 0x2000] = uint8_t(0x10 + bank / 64);
    PCECore core(image, "big.pce", false);
    EXPECT_EQ(core.machine().board, Board::banked);
    core.runFrame();
    ASSERT_EQ(programResult(core, 5), 0x5A);
    for (int select = 0; select < 4; ++select) EXPECT_EQ(programResult(core, select), 0x11 + select) << select;
    EXPECT_EQ(programResult(core, 4), 0x14);
}

TEST(PCEPrograms, SuperGrafxPriorityWindows) {
    auto core = coreFor(programPath("priority_sgx.sgx"), true);
    for (int i = 0; i < 3; ++i) core->runFrame();
    EXPECT_EQ(core->system(), BuiltInSystem::supergrafx);
    for (int line : {0, 120}) {
        EXPECT_EQ(dotColour(*core, line, 2), red);
        EXPECT_EQ(dotColour(*core, line, 5), blue);     // only the first controller left of the window
        EXPECT_EQ(dotColour(*core, line, 130), red);
        EXPECT_EQ(dotColour(*core, line, 133), green);  // both from dot 128 on
    }
}

}  // namespace

namespace {

using namespace vantile::pce;
using namespace vantile::pce::testing;

// State A, 300 frames, hash H; load A, 300 frames: the same H and the same state.
TEST(PCEPrograms, SuperGrafxStateDeterminism) {
    auto core = coreFor(programPath("priority_sgx.sgx"), true);
    core->runFrame();
    core->machine().vpc.write(6, 0);
    auto a = *core->saveState();
    auto run = [&] {
        for (int i = 0; i < 300; ++i) core->runFrame();
        return std::make_pair(pictureHash(*core), *core->saveState());
    };
    auto first = run();
    ASSERT_TRUE(core->loadState(a));
    EXPECT_EQ(run(), first);
    auto plain = coreFor(programPath("priority_sgx.sgx"), false);
    EXPECT_FALSE(plain->loadState(a));  // a PC Engine core is another model
}

}  // namespace
