// The bundled demo as the fixture for pictures, sound, input and save states.

#include "emukit/EmulatorError.hpp"
#include "systems/gba/GBACore.hpp"
#include "systems/gba/tests/GBATestROM.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>

namespace vantile::gba::testing {
namespace {

std::vector<uint8_t> demoROM() {
    std::ifstream f(VANTILE_GBA_DEMO, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

uint64_t fnv(const void* p, size_t n, uint64_t h = 1469598103934665603ull) {
    auto* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    return h;
}

uint64_t pictureHash(GBACore& core) { return fnv(core.framebuffer(), 240 * 160 * 4); }

// Runs frames, hashing picture and sound of every frame.
uint64_t runHashed(GBACore& core, int frames) {
    uint64_t h = 1469598103934665603ull;
    std::vector<int16_t> sound(4096 * 2);
    for (int i = 0; i < frames; ++i) {
        core.runFrame();
        h = fnv(core.framebuffer(), 240 * 160 * 4, h);
        int n = core.readAudio(sound.data(), 4096);
        h = fnv(sound.data(), static_cast<size_t>(n) * 4, h);
    }
    return h;
}

void drainAudio(GBACore& core) {
    std::vector<int16_t> sound(4096 * 2);
    while (core.readAudio(sound.data(), 4096) > 0) {
    }
}

constexpr uint32_t padStart = 1u << 7, padRight = 1u << 3;

TEST(GBADemo, PicturesInBothModes) {
    GBACore core(demoROM(), "vantile-demo.gba");
    for (int i = 0; i < 60; ++i) core.runFrame();
    std::set<uint32_t> colours(core.framebuffer(), core.framebuffer() + 240 * 160);
    EXPECT_GE(colours.size(), 3u);  // checker, sprites
    EXPECT_EQ(pictureHash(core), 235540240431341827ull);

    core.setInput(0, padStart);
    core.runFrame();
    core.setInput(0, 0);
    for (int i = 0; i < 12; ++i) core.runFrame();  // the bitmap takes a few frames to draw
    const uint32_t* fb = core.framebuffer();
    EXPECT_NE(fb[0], fb[239]);  // red grows along x
    EXPECT_NE(fb[0], fb[159 * 240]);
    EXPECT_EQ(pictureHash(core), 8365243765956818819ull);
}

TEST(GBADemo, SoundOnBothSides) {
    GBACore core(demoROM(), "vantile-demo.gba");
    for (int i = 0; i < 30; ++i) core.runFrame();
    std::vector<int16_t> s(4096 * 2);
    int peakL = 0, peakR = 0;
    for (int i = 0; i < 30; ++i) {
        core.runFrame();
        int n = core.readAudio(s.data(), 4096);
        EXPECT_GT(n, 700);
        for (int k = 0; k < n; ++k) {
            peakL = std::max(peakL, std::abs(static_cast<int>(s[2 * k])));
            peakR = std::max(peakR, std::abs(static_cast<int>(s[2 * k + 1])));
        }
    }
    EXPECT_GT(peakL, 2000);
    EXPECT_GT(peakR, 2000);
}

TEST(GBADemo, PadMovesTheSprite) {
    GBACore core(demoROM(), "vantile-demo.gba");
    for (int i = 0; i < 10; ++i) core.runFrame();
    uint16_t x0 = core.machine().ppu.oam[1] & 0x1FF;
    core.setInput(0, padRight);
    for (int i = 0; i < 10; ++i) core.runFrame();
    uint16_t x1 = core.machine().ppu.oam[1] & 0x1FF;
    EXPECT_EQ(x1, x0 + 20);
}

// Saves a state, runs `frames`, loads it and runs them again: the same frames both times.
void expectTheSameFramesAfterReload(GBACore& core, int frames) {
    drainAudio(core);
    auto a = core.saveState();
    ASSERT_TRUE(a);
    uint64_t h1 = runHashed(core, frames);
    ASSERT_TRUE(core.loadState(*a));
    uint64_t h2 = runHashed(core, frames);
    EXPECT_EQ(h1, h2);
}

TEST(GBAState, RoundTripGivesTheSameFrames) {
    GBACore core(demoROM(), "vantile-demo.gba");
    for (int i = 0; i < 20; ++i) core.runFrame();
    expectTheSameFramesAfterReload(core, 300);
}

// A state saved in the middle of a line's drawing goes on as the run it was taken from:
// the picture unit's place in the line comes back with it.
TEST(GBAState, RoundTripWithinALine) {
    GBACore core(demoROM(), "vantile-demo.gba");
    for (int i = 0; i < 20; ++i) core.runFrame();
    GBAMachine& m = core.machine();
    while (m.line != 50 || m.bus.cycles < m.lineStart + 500) m.step();
    m.ppu.runTo(m.bus.cycles);
    ASSERT_GT(m.ppu.drawnX, 0);
    ASSERT_LT(m.ppu.drawnX, GBAPPU::width);
    expectTheSameFramesAfterReload(core, 30);
}

// Offsets into a state with no suspended BIOS calls.
constexpr size_t machineStart = 15;
constexpr size_t afterMemories = machineStart + 8 + 186 + 0x40000 + 0x8000 + 0x400;
constexpr size_t lineAt = afterMemories + 8 + 1 + 4;
constexpr size_t lineStartAt = lineAt + 8;
constexpr size_t requestsAt = lineStartAt + 8 + 1;
constexpr size_t jobCountAt = requestsAt + 1 + 8;
constexpr size_t timersAt = jobCountAt + 8;
constexpr size_t dmaAt = timersAt + 4 * 15;

void put64(std::vector<uint8_t>& s, size_t at, int64_t v) {
    for (int i = 0; i < 8; ++i) s[at + i] = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i));
}
void put32(std::vector<uint8_t>& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST(GBAState, BadStatesAreRefusedAndChangeNothing) {
    GBACore core(demoROM(), "vantile-demo.gba");
    for (int i = 0; i < 20; ++i) core.runFrame();
    auto good = *core.saveState();
    int64_t cycles = core.machine().bus.cycles;
    ASSERT_EQ(good[lineAt], 160);  // the layout the offsets assume

    std::vector<std::pair<const char*, std::vector<uint8_t>>> bad;
    auto with = [&](const char* name, auto edit) {
        auto s = good;
        edit(s);
        bad.emplace_back(name, std::move(s));
    };
    with("extra byte", [](auto& s) { s.push_back(0); });
    with("truncated", [](auto& s) { s.resize(s.size() - 1); });
    with("other game", [](auto& s) { s[11] ^= 1; });
    with("negative line", [](auto& s) { put64(s, lineAt, -1); });
    with("line 228", [](auto& s) { put64(s, lineAt, 228); });
    with("line start far from the clock", [&](auto& s) { put64(s, lineStartAt, cycles - 5000000000LL); });
    with("a display request beyond the three", [](auto& s) { s[requestsAt] = 8; });
    with("nine BIOS jobs", [](auto& s) { put64(s, jobCountAt, 9); });
    with("timer far behind", [&](auto& s) { put64(s, timersAt + 6, cycles - 100000000LL); });
    with("DMA length above the channel's count", [](auto& s) { put32(s, dmaAt + 23, 0x4001); });
    with("DMA 3 length above its count", [](auto& s) { put32(s, dmaAt + 3 * 31 + 23, 0x10001); });
    with("negative clock", [](auto& s) { put64(s, machineStart, -5); });
    // Clocks at the ends of the range: the checks against the clock must not overflow.
    with("most negative clock", [](auto& s) { put64(s, machineStart, INT64_MIN + 391); });
    with("clock beyond 2^60", [](auto& s) { put64(s, machineStart, INT64_MAX - 100); });

    auto before = core.saveState();
    for (auto& [name, s] : bad) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(core.loadState(s));
        EXPECT_EQ(*core.saveState(), *before);
    }
    drainAudio(core);
    uint64_t h = runHashed(core, 2);
    GBACore fresh(demoROM(), "vantile-demo.gba");
    ASSERT_TRUE(fresh.loadState(*before));
    EXPECT_EQ(runHashed(fresh, 2), h);
}

// The fuzz programs' rebuild: a core that has run a game (picture drawn, pad held, sound
// left unread) rebuilt for each cartridge in turn, of other sizes and backup kinds, ends
// as a core built for it does, and runs on as one; one too small or too large is refused
// with the constructor's error and leaves the core as it was.
TEST(GBACore, RebuildIsANewCore) {
    const auto demo = demoROM();
    auto flashDemo = demo;
    const std::string flash = "FLASH1M_V103";
    flashDemo.insert(flashDemo.end(), flash.begin(), flash.end());
    const std::pair<const char*, std::vector<uint8_t>> cartridges[] = {
        {"demo with flash", flashDemo},
        {"small with SRAM", romWithCode({0xE3A00402, 0xE5801000, spin}, 0x400, "SRAM_V113")},
        {"demo", demo},
    };
    GBACore used(demo, "vantile-demo.gba");
    for (const auto& [name, rom] : cartridges) {
        SCOPED_TRACE(name);
        used.setInput(0, padRight);
        for (int i = 0; i < 20; ++i) used.runFrame();
        used.rebuild(rom, std::string(name) + ".gba");
        GBACore fresh(rom, std::string(name) + ".gba");
        EXPECT_EQ(used.title(), fresh.title());
        EXPECT_EQ(*used.saveState(), *fresh.saveState());
        EXPECT_EQ(runHashed(used, 30), runHashed(fresh, 30));
        EXPECT_EQ(*used.saveState(), *fresh.saveState());
        EXPECT_EQ(used.batteryRAM(), fresh.batteryRAM());
    }
    const auto before = *used.saveState();
    EXPECT_THROW(used.rebuild(std::vector<uint8_t>(191, 0), "small.gba"), EmulatorError);
    EXPECT_THROW(used.rebuild(std::vector<uint8_t>(33554433, 0), "large.gba"), EmulatorError);
    EXPECT_EQ(*used.saveState(), before);
}

}  // namespace
}  // namespace vantile::gba::testing
