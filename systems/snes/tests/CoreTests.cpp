// The core: construction and refusals, input, battery memory, achievement memory, and
// save states (round trip, and every kind of refused state leaving the game untouched).

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "emukit/EmulatorError.hpp"
#include "systems/snes/PPU.hpp"
#include "systems/snes/SNESAPU.hpp"
#include "systems/snes/tests/CoreFixture.hpp"
#include "systems/snes/tests/ImageBuilder.hpp"

namespace {

using namespace vantile;
using namespace vantile::snes;
using namespace vantile::snes::testing;

TEST(SNESCore, ConstructionFacts) {
    HeaderFields dsp3;
    dsp3.chipset = 0x03;
    dsp3.title = "SD GUNDAM GX";
    try {
        SNESCore core(loROM(dsp3), "x");
        FAIL() << "accepted a DSP-3 cartridge";
    } catch (const EmulatorError& e) {
        EXPECT_EQ(e.description(), "This game needs the DSP-3 cartridge chip, which Vantile does not emulate yet.");
    }
    HeaderFields untitled;
    untitled.title = "";
    SNESCore named(loROM(untitled), "My Game");
    EXPECT_EQ(named.title(), "My Game");
    EXPECT_DOUBLE_EQ(named.frameRate(), 60.098813897440515);
    EXPECT_NEAR(named.pixelAspectRatio(), 292.57142857142856 / 256, 1e-12);
    EXPECT_EQ(named.achievementConsoleID(), 3);
    EXPECT_FALSE(named.achievementByte(0x20000).has_value());
    EXPECT_FALSE(named.achievementByte(0xA0000).has_value());
    EXPECT_FALSE(named.achievementByte(0xA0800).has_value());
    named.console().wram[0x1FFFF] = 0x9C;
    EXPECT_EQ(named.achievementByte(0x1FFFF), 0x9C);
    EXPECT_FALSE(named.batteryRAM().has_value());
    HeaderFields pal;
    pal.region = 2;
    EXPECT_DOUBLE_EQ(SNESCore(loROM(pal), "x").frameRate(), 50.006978908188586);
}

TEST(SNESCore, BatteryMemory) {
    HeaderFields s;
    s.ramCode = 1;  // 2 KiB
    SNESCore core(loROM(s), "x");
    auto ram = core.batteryRAM();
    ASSERT_TRUE(ram.has_value());
    EXPECT_EQ(ram->size(), 2048u);
    core.setBatteryRAM(std::vector<uint8_t>{1, 2, 3});
    EXPECT_EQ((*core.batteryRAM())[2], 3);
    EXPECT_EQ((*core.batteryRAM())[3], 0xFF);  // a short image fills only its own length
    std::vector<uint8_t> big(5000, 7);
    core.setBatteryRAM(big);
    EXPECT_EQ((*core.batteryRAM())[2047], 7);
    core.setBatteryRAM(std::nullopt);
    EXPECT_EQ((*core.batteryRAM())[0], 7);
    // LoROM battery RAM repeats through its pages: $70:0000, $70:0800 and $70:7800.
    auto& m = core.console();
    EXPECT_EQ(m.peek(0x700000), 7);
    core.setBatteryRAM(std::vector<uint8_t>{0x42});
    EXPECT_EQ(m.peek(0x700800), 0x42);
    EXPECT_EQ(m.peek(0x707800), 0x42);
    EXPECT_EQ(*core.achievementByte(0x20000), 0x42);
    EXPECT_FALSE(core.achievementByte(0x20000 + 2048).has_value());
    // The reset button keeps the battery RAM and the buttons held.
    core.setInput(0, 1u << 4);
    core.runFrame();
    core.reset();
    EXPECT_EQ(*core.achievementByte(0x20000), 0x42);
    EXPECT_EQ(m.padButtons[0], 0x8000);
    EXPECT_EQ(m.wram[0], 0x55);
}

TEST(SNESCore, InputPorts) {
    SNESCore core(demoImage(), "demo");
    core.setInput(0, 0xFFF);
    EXPECT_EQ(core.console().padButtons[0], 0xFFF0);
    core.setInput(2, 0xFFF);
    core.setInput(-1, 0xFFF);
    EXPECT_EQ(core.console().padButtons[1], 0);
    core.setInput(1, 1u << 8);  // A
    EXPECT_EQ(core.console().padButtons[1], 0x0080);
}

TEST(SNESCore, StateRoundTripReproducesPictureAndSound) {
    SNESCore core(demoImage(), "demo");
    core.setInput(0, 1u << 3);
    runAndHash(core, 40);
    auto a = core.saveState();
    ASSERT_TRUE(a.has_value());
    uint32_t h = runAndHash(core, 300);
    ASSERT_TRUE(core.loadState(*a));
    EXPECT_EQ(runAndHash(core, 300), h);

    SNESCore other(demoImage(), "demo");
    other.setInput(0, 1u << 3);
    ASSERT_TRUE(other.loadState(*a));
    EXPECT_EQ(runAndHash(other, 300), h);
}

// A state that must be refused: the core returns false and the next frame is the one
// it would have been.
void expectRefused(SNESCore& core, const std::vector<uint8_t>& hostile, const char* what) {
    auto before = *core.saveState();
    uint32_t expected = runAndHash(core, 2);
    ASSERT_TRUE(core.loadState(before));
    EXPECT_FALSE(core.loadState(hostile)) << what;
    EXPECT_EQ(runAndHash(core, 2), expected) << what;
}

TEST(SNESCore, RefusedStatesLeaveTheGameUnchanged) {
    SNESCore core(demoImage(), "demo");
    runAndHash(core, 45);

    // Another game of the same size.
    SNESCore math(programImage("math"), "math");
    runAndHash(math, 2);
    ASSERT_EQ(math.cartridge().romSize, core.cartridge().romSize);
    expectRefused(core, *math.saveState(), "other cartridge of the same size");

    auto extra = *core.saveState();
    extra.push_back(0);
    expectRefused(core, extra, "one extra byte");
    auto shortened = *core.saveState();
    shortened.pop_back();
    expectRefused(core, shortened, "one byte short");

    using Mutation = std::function<void(SNESMachine&)>;
    const std::pair<const char*, Mutation> hostile[] = {
        {"nextEventH far past the line", [](SNESMachine& m) { m.nextEventH = 1'000'000; }},
        {"joypadCounter 40", [](SNESMachine& m) { m.joypadCounter = 40; }},
        {"linesInFrame 100000", [](SNESMachine& m) { m.linesInFrame = 100000; }},
        {"mpyCounter 9", [](SNESMachine& m) { m.mpyCounter = 9; }},
        {"divCounter 17", [](SNESMachine& m) { m.divCounter = 17; }},
        {"apuClock ahead of clock", [](SNESMachine& m) { m.apuClock = m.clock + 1; }},
        {"apuClock a second behind", [](SNESMachine& m) { m.apuClock = m.clock - 21'477'272; }},
        {"lineLength 1400", [](SNESMachine& m) { m.lineLength = 1400; }},
        {"sound target an hour ahead", [](SNESMachine& m) { m.apu->smp.target = m.apu->smp.clock + 3'686'400'000; }},
        {"sound timerLag negative", [](SNESMachine& m) { m.apu->smp.timerLag = -1; }},
        {"sound timerTime past clock", [](SNESMachine& m) { m.apu->smp.timerTime = m.apu->smp.clock + 100; }},
        {"voice brrOffset 0", [](SNESMachine& m) { m.apu->smp.dsp.voices[3].brrOffset = 0; }},
        {"renderedX 300", [](SNESMachine& m) { m.ppu->renderedX = 300; }},
        {"renderedX -1", [](SNESMachine& m) { m.ppu->renderedX = -1; }},
        {"visible line 0", [](SNESMachine& m) {
             m.ppu->lineVisible = true;
             m.ppu->currentLine = 0;
         }},
        {"visible line 240", [](SNESMachine& m) {
             m.ppu->lineVisible = true;
             m.ppu->currentLine = 240;
         }},
    };
    for (const auto& [what, mutate] : hostile) {
        auto good = *core.saveState();
        mutate(core.console());
        auto bad = *core.saveState();
        ASSERT_TRUE(core.loadState(good)) << what;
        expectRefused(core, bad, what);
    }
}

TEST(SNESCore, PictureIsTakenOnlyFromAStateThatLoads) {
    // A load's backup leaves out the picture, which is taken last: a state refused late
    // (an extra byte after everything) must leave the picture and the rest byte for byte
    // as they were, and an accepted one must bring its own picture and work rows.
    SNESCore core(demoImage(), "demo");
    runAndHash(core, 30);
    auto& ppu = *core.console().ppu;
    const auto before = *core.saveState();
    const size_t last = ppu.framebuffer.size() - 1, row = ppu.work.size() / 2;
    ppu.framebuffer[0] ^= 0x00FFFFFF;
    ppu.framebuffer[last] ^= 0x00123456;
    ppu.work[row] ^= 0x00ABCDEF;
    const auto painted = *core.saveState();
    const uint32_t first = ppu.framebuffer[0], end = ppu.framebuffer[last], middle = ppu.work[row];
    ASSERT_TRUE(core.loadState(before));
    EXPECT_NE(ppu.framebuffer[0], first);
    auto refused = painted;
    refused.push_back(0);
    EXPECT_FALSE(core.loadState(refused));
    EXPECT_EQ(*core.saveState(), before);
    ASSERT_TRUE(core.loadState(painted));
    EXPECT_EQ(ppu.framebuffer[0], first);
    EXPECT_EQ(ppu.framebuffer[last], end);
    EXPECT_EQ(ppu.work[row], middle);
    EXPECT_EQ(core.framebuffer()[0], first);
    EXPECT_EQ(*core.saveState(), painted);
    // Refused over the painted machine: the painted picture stays.
    EXPECT_FALSE(core.loadState(std::vector<uint8_t>(before.begin(), before.end() - 1)));
    EXPECT_EQ(*core.saveState(), painted);
    // The comparison with no save written tells the same: a pixel, a byte more or less.
    EXPECT_TRUE(core.stateEquals(painted));
    EXPECT_FALSE(core.stateEquals(before));
    EXPECT_FALSE(core.stateEquals(refused));
    EXPECT_FALSE(core.stateEquals(std::vector<uint8_t>(painted.begin(), painted.end() - 1)));
}

TEST(SNESCore, AcceptedEdgeValuesLoad) {
    SNESCore core(demoImage(), "demo");
    runAndHash(core, 3);
    auto& m = core.console();
    auto good = *core.saveState();
    m.romSpeed = 7;
    m.htime = 0x3FF;
    auto odd = *core.saveState();
    ASSERT_TRUE(core.loadState(good));
    ASSERT_TRUE(core.loadState(odd));
    EXPECT_EQ(m.romSpeed, 8);
    EXPECT_EQ(m.htime, 0x1FF);
}

}  // namespace

namespace {

TEST(SNESCore, DumpFrameList) {
    using vantile::snes::SNESCore;
    EXPECT_EQ(SNESCore::parseDumpFrames("1,,x,3"), (std::set<int64_t>{1, 3}));
    EXPECT_EQ(SNESCore::parseDumpFrames("+5,-2,7a,"), (std::set<int64_t>{5, -2}));
    EXPECT_TRUE(SNESCore::parseDumpFrames(nullptr).empty());
}

}  // namespace

// The fuzz programs run bounded pieces of frames: pieces up to each frame's end leave the
// machine, its picture and its sound exactly where whole frames do.
TEST(SNESCore, FramesRunInPiecesEndWhereWholeFramesDo) {
    SNESCore whole(demoImage(), "demo"), pieces(demoImage(), "demo");
    for (SNESCore* core : {&whole, &pieces}) {
        core->setInput(0, 1u << 3);
        runAndHash(*core, 30);
    }
    for (int frame = 0; frame < 4; ++frame) {
        whole.runFrame();
        int calls = 1;
        while (!pieces.runLines(16)) ++calls;
        EXPECT_GE(calls, 200 / 16) << "frame " << frame;
        EXPECT_EQ(pictureHash(pieces), pictureHash(whole)) << "frame " << frame;
    }
    EXPECT_EQ(*pieces.saveState(), *whole.saveState());
}

// The fuzz program's load over the memories a machine holds (work, video and sound RAM,
// the work rows and the picture shown): of them only the bytes the edit changed are
// copied. Each accepted edit must end byte for byte as the whole load of it does, its
// picture too; a refused one, its bad value read after the memories, must leave the
// machine as it was; the load back needs no snapshot.
TEST(SNESCore, LoadOverTheHeldMemoriesIsTheWholeLoad) {
    SNESCore core(demoImage(), "demo");
    runAndHash(core, 30);
    core.runLines(100);
    const auto good = *core.saveState();
    ASSERT_TRUE(core.loadState(good));
    SNESMachine& m = core.console();
    // Where the save holds what `change` changes: the first byte two saves differ at.
    auto placeOf = [&](const std::function<void()>& change) {
        change();
        const auto changed = *core.saveState();
        EXPECT_TRUE(core.loadState(good));
        return static_cast<size_t>(std::mismatch(good.begin(), good.end(), changed.begin()).first - good.begin());
    };
    const size_t wram = placeOf([&] { m.wram[0x1234] ^= 1; });
    const size_t vram = placeOf([&] { m.ppu->vram[0x2345] ^= 1; });
    const size_t work = placeOf([&] { m.ppu->work[512 * 150 + 7] ^= 1; });
    const size_t shown = placeOf([&] { m.ppu->framebuffer[256 * 100 + 3] ^= 1; });
    const size_t aram = placeOf([&] { m.apu->smp.ram[0x4321] ^= 1; });
    const size_t dot = placeOf([&] { m.hcounter ^= 1; });  // checked after the sound RAM is read
    ASSERT_LT(aram, good.size());
    ASSERT_LT(dot, aram);
    struct Case {
        const char* what;
        std::vector<std::pair<size_t, uint8_t>> bytes;  // set; the range from the first to the last given as changed
        bool longer;                                    // a byte added at the end
        bool loads;
    };
    const Case cases[] = {
        {"a work RAM byte", {{wram, 0x5A}}, false, true},
        {"a video RAM byte", {{vram, 0xA5}}, false, true},
        {"a work row pixel", {{work, 0x33}}, false, true},
        {"a shown pixel", {{shown, 0x77}}, false, true},
        {"a sound RAM byte", {{aram, 0x42}}, false, true},
        {"a work RAM byte and the dot past any line", {{wram, 0x5A}, {dot + 1, 0x7F}}, false, false},
        {"a sound RAM byte, a byte too many", {{aram, 0x42}}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto edited = good;
        for (auto [at, value] : c.bytes) edited[at] = value;
        if (c.longer) edited.push_back(0);
        const size_t from = c.bytes.front().first, to = c.bytes.back().first + 1;
        ASSERT_EQ(core.loadState(edited), c.loads);
        const auto whole = c.loads ? *core.saveState() : good;
        const uint32_t picture = pictureHash(core);
        ASSERT_TRUE(core.loadState(good));
        EXPECT_EQ(core.loadStateOver(edited, from, to, false), c.loads);
        EXPECT_TRUE(core.stateEquals(whole));
        if (c.loads) {
            EXPECT_TRUE(core.memoriesTakenOver());
            EXPECT_EQ(pictureHash(core), picture);
        }
        // Back, with no snapshot: only the changed bytes of the memories copied.
        ASSERT_TRUE(core.loadStateOver(good, from, to, true));
        EXPECT_TRUE(core.stateEquals(good));
    }
    // After lines run, across the frame's end, every memory may differ: all given as changed.
    EXPECT_TRUE(core.runLines(400));
    EXPECT_FALSE(core.stateEquals(good));
    ASSERT_TRUE(core.loadStateOver(good, 0, good.size(), true));
    EXPECT_TRUE(core.stateEquals(good));
    EXPECT_EQ(*core.saveState(), good);
}

// Picture storage is handed from machines gone to new ones: a new machine still starts
// black, whatever the last one showed.
TEST(SNESCore, NewMachineStartsBlackAfterAnotherShowedAPicture) {
    {
        SNESCore shown(demoImage(), "demo");
        runAndHash(shown, 30);
    }
    SNESCore fresh(demoImage(), "demo");
    const uint32_t* p = fresh.framebuffer();
    const size_t n = static_cast<size_t>(fresh.videoWidth() * fresh.videoHeight());
    EXPECT_EQ(std::count(p, p + n, 0xFF000000u), static_cast<std::ptrdiff_t>(n));
}

namespace {

TEST(SNESCore, PixelAspectRatioFollowsThePictureSize) {
    struct Case {
        int64_t width, height;
        double ratio;
    };
    vantile::snes::SNESCore core(vantile::snes::testing::loROM(), "x");
    auto& ppu = *core.console().ppu;
    const double dot = 2048.0 / 7.0;
    for (const Case& c : {Case{256, 224, dot / 256}, Case{512, 448, 2 * dot / 512}, Case{512, 224, dot / 512},
                          Case{256, 239, dot / 256}, Case{512, 478, 2 * dot / 512}}) {
        ppu.frameWidth = c.width;
        ppu.frameHeight = c.height;
        EXPECT_EQ(core.videoWidth(), c.width);
        EXPECT_EQ(core.videoHeight(), c.height);
        EXPECT_NEAR(core.pixelAspectRatio(), c.ratio, 1e-12) << c.width << "x" << c.height;
    }
}

}  // namespace

namespace {

using vantile::snes::SNESMachine;

TEST(SNESCore, PictureAndCounterValuesOutOfRangeAreRefused) {
    using namespace vantile::snes::testing;
    vantile::snes::SNESCore core(demoImage(), "demo");
    runAndHash(core, 5);
    using Mutation = std::function<void(SNESMachine&)>;
    const std::pair<const char*, Mutation> hostile[] = {
        {"frameWidth 300", [](SNESMachine& m) { m.ppu->frameWidth = 300; }},
        {"frameHeight 223", [](SNESMachine& m) { m.ppu->frameHeight = 223; }},
        {"frameHeight 479", [](SNESMachine& m) { m.ppu->frameHeight = 479; }},
        {"hcounter -1", [](SNESMachine& m) { m.hcounter = -1; }},
        {"hcounter 1401", [](SNESMachine& m) { m.hcounter = 1401; }},
        {"vcounter 314", [](SNESMachine& m) { m.vcounter = 314; }},
        {"lineLength 1359", [](SNESMachine& m) { m.lineLength = 1359; }},
    };
    for (const auto& [what, mutate] : hostile) {
        auto good = *core.saveState();
        mutate(core.console());
        auto bad = *core.saveState();
        ASSERT_TRUE(core.loadState(good)) << what;
        expectRefused(core, bad, what);
    }
    // The edges themselves load.
    auto good = *core.saveState();
    core.console().ppu->frameHeight = 478;
    core.console().ppu->frameWidth = 512;
    auto edge = *core.saveState();
    ASSERT_TRUE(core.loadState(good));
    EXPECT_TRUE(core.loadState(edge));
    EXPECT_EQ(core.videoHeight(), 478);
}

}  // namespace
