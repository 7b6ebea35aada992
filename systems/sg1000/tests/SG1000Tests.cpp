// The SG-1000: image checks, memory map, the test program's pictures, sound, pad and
// pause, and save states.
#include "emukit/testing/ForceCRC.hpp"
#include "emukit/Checksums.hpp"
#include "emukit/EmulatorError.hpp"
#include "emukit/PNG.hpp"
#include "emukit/testing/Spectrum.hpp"
#include "systems/sg1000/SG1000Core.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace vantile::sg1000 {
namespace {

// These are offsets for achievementByte, not bus addresses: the same numbering puts the cartridge
// RAM byte at 0x9FFF at 0x5FFF.
constexpr uint32_t frameCountAt = 0x000, pausedAt = 0x001, spriteXAt = 0x002;

// A file that cannot be opened gives an empty vector rather than an error.
std::vector<uint8_t> readFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

using vantile::testing::forceCRC;

uint64_t frameHash(const EmulatorCore& core) { return Checksums::fnv1a(core.framebuffer(), 256 * 192); }

// Writes to the working directory, and only when the environment variable exists; an empty value
// counts as set.
void dumpPNG(const EmulatorCore& core, const std::string& file) {
    if (!std::getenv("VANTILE_DUMP_PNG")) return;
    auto png = PNG::encode(core.framebuffer(), 256, 192);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), long(png.size()));
}

std::unique_ptr<SG1000Core> program() {
    return std::make_unique<SG1000Core>(readFile(VANTILE_SG1000_DEMO), "vantile-test.sg");
}

// Audio is drained after each frame until readAudio returns 0. It counts stereo pairs, so the
// buffer holds two samples for each of the 4096 and the left channel sits at the even indexes,
// scaled to -1..1.
std::vector<float> run(EmulatorCore& core, int frames) {
    std::vector<float> left;
    std::vector<int16_t> buffer(2 * 4096);
    for (int i = 0; i < frames; ++i) {
        core.runFrame();
        int n;
        while ((n = core.readAudio(buffer.data(), 4096)) > 0)
            for (int k = 0; k < n; ++k) left.push_back(buffer[size_t(2 * k)] / 32768.0f);
    }
    return left;
}

// The sizes lie one byte outside the accepted range at either end; 1024 bytes, the smallest image,
// is built further down.
TEST(SG1000Setup, SizeSentencesAndRegion) {
    try {
        SG1000Core(std::vector<uint8_t>(1023), "Tiny.sg");
        FAIL();
    } catch (const EmulatorError& e) {
        EXPECT_EQ(e.description(), "Tiny.sg is too small to be an SG-1000 game.");
    }
    try {
        SG1000Core(std::vector<uint8_t>(65537), "Big.sg");
        FAIL();
    } catch (const EmulatorError& e) {
        EXPECT_EQ(e.description(), "Big.sg is too large to be an SG-1000 game.");
    }
    // Brazil does not exclude 50 Hz here, unlike on the Master System.
    EXPECT_TRUE(SG1000Core::isPAL("Game (Europe, Brazil).sg"));
    EXPECT_FALSE(SG1000Core::isPAL("Game (Europe) (World).sg"));
    SG1000Core pal(std::vector<uint8_t>(1024), "Game (E).sg");
    EXPECT_NEAR(pal.frameRate(), 49.70, 0.01);
    EXPECT_NEAR(SG1000Core(std::vector<uint8_t>(1024), "Game.sg").frameRate(), 59.92, 0.01);
}

// Each image byte holds the number of its 1 KiB block, so a read tells which part of the image is
// mapped. The 40 KiB image ends at 0xA000 and repeats from there, which makes 0xA400 block 1,
// while 0x8000 is block 32 and keeps that value after the write.
TEST(SG1000Machine, MirroredImageAndCartridgeRAMByCRC) {
    std::vector<uint8_t> rom(40 * 1024);
    for (size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<uint8_t>(i >> 10);
    SG1000Core plain(rom, "Plain.sg");
    EXPECT_EQ(plain.machine().rom.size(), 65536u);
    EXPECT_EQ(plain.machine().read(0xA400), 1);  // image byte 0x0400
    plain.machine().write(0x8000, 0x55);
    EXPECT_EQ(plain.machine().read(0x8000), 32);
    plain.machine().write(0xC005, 0x66);
    EXPECT_EQ(plain.machine().read(0xFC05), 0x66);  // 1 KiB mirrored

    // The same image with a listed CRC gets 8 KiB of RAM at 0x8000-0x9FFF. It is visible to
    // achievementByte but is not offered as battery RAM.
    forceCRC(rom, 0x092F29D6);
    SG1000Core withRAM(rom, "Listed.sg");
    EXPECT_EQ(withRAM.machine().cartRAMSize, 8192);
    withRAM.machine().write(0x9FFF, 0x77);
    EXPECT_EQ(withRAM.machine().read(0x9FFF), 0x77);
    EXPECT_EQ(withRAM.machine().read(0xA000), 0);  // ROM again
    EXPECT_EQ(*withRAM.achievementByte(0x5FFF), 0x77);
    EXPECT_FALSE(withRAM.batteryRAM().has_value());
    EXPECT_FALSE(plain.achievementByte(0x4000).has_value());
}

// Pressed buttons read as 0. Port 0xDC holds the first pad in bits 0-5 and the second pad's up and
// down in bits 6-7: 0xFF less 0x21 less 0x80 is 0x5E. Port 0xDD holds the rest of the second pad,
// so right and button 1 clear bits 1 and 2, giving 0xF9.
TEST(SG1000Machine, ControllerPorts) {
    SG1000Core core(std::vector<uint8_t>(1024), "Pads.sg");
    core.setInput(0, padUp | padButton2);
    core.setInput(1, padDown | padRight | padButton1);
    EXPECT_EQ(core.machine().portRead(0xDC), 0x5E);
    EXPECT_EQ(core.machine().portRead(0xDD), 0xF9);
    EXPECT_EQ(core.machine().portRead(0x3F), 0xFF);
}

// The hashes belong to exactly 40 and 104 frames after power-on, so changing either run length
// changes the picture being compared.
TEST(SG1000Program, GraphicsModesPinnedAfterALook) {
    auto core = program();
    run(*core, 40);
    dumpPNG(*core, "sg1000-graphics1.png");
    uint64_t graphics1 = frameHash(*core);
    run(*core, 64);
    dumpPNG(*core, "sg1000-graphics2.png");
    uint64_t graphics2 = frameHash(*core);
    EXPECT_EQ(graphics1, 14448879269441556249ull) << std::hex << graphics1;
    EXPECT_EQ(graphics2, 7520426188869040369ull) << std::hex << graphics2;
}

TEST(SG1000Program, ToneAndPadAndPause) {
    auto core = program();
    run(*core, 20);  // start-up clears the video memory for about 12 frames
    auto sound = run(*core, 20);
    // The tone is the clock divided by 32 times the period: with 254 that is about 440.4 Hz.
    double expected = 3579545.0 / (32.0 * 254);
    EXPECT_NEAR(test::risingCrossingFrequency(sound, 48000), expected, expected * 0.01);

    uint8_t x = *core->achievementByte(spriteXAt);
    core->setInput(0, padLeft);
    run(*core, 5);
    // The sprite moves one pixel per frame. The difference is an int, so x must be at least 5 here
    // for the byte not to wrap.
    EXPECT_EQ(*core->achievementByte(spriteXAt), x - 5);

    // Input 2 is the pause button, and it acts on the press, not on the level. Holding it keeps
    // the program paused, releasing it changes nothing, and a second press resumes the frame
    // counter.
    core->setInput(2, 1);
    run(*core, 1);
    EXPECT_EQ(*core->achievementByte(pausedAt), 1);
    core->setInput(2, 1);  // held: no second interrupt
    run(*core, 3);
    EXPECT_EQ(*core->achievementByte(pausedAt), 1);
    uint8_t frozen = *core->achievementByte(frameCountAt);
    core->setInput(2, 0);
    run(*core, 3);
    EXPECT_EQ(*core->achievementByte(frameCountAt), frozen);
    core->setInput(2, 1);
    run(*core, 3);
    EXPECT_EQ(*core->achievementByte(pausedAt), 0);
    EXPECT_GT(*core->achievementByte(frameCountAt), frozen);
}

TEST(SG1000Program, StateReplaysAndRefusalsLeaveTheCoreUntouched) {
    auto core = program();
    run(*core, 30);
    auto state = *core->saveState();
    // The pad is set once, after the save, and not again after loadState, so the replay relies on
    // the held input outlasting the load.
    core->setInput(0, padRight);
    run(*core, 300);
    uint64_t hash = frameHash(*core);
    auto after = *core->saveState();
    ASSERT_TRUE(core->loadState(state));
    run(*core, 300);
    EXPECT_EQ(frameHash(*core), hash);
    EXPECT_EQ(*core->saveState(), after);

    // Byte 9281 of the state. The tag starts at 4 and the game's identity at 14, which are the
    // bytes the edits below change.
    const size_t frameCycleAt = 4 + 6 + 4 + 4 + 47 + 1024 + 8192;
    auto put = [](std::vector<uint8_t>& s, size_t at, int64_t v) {
        // Little-endian, so -1 becomes eight 0xFF bytes.
        for (int i = 0; i < 8; ++i) s[at + size_t(i)] = uint8_t(uint64_t(v) >> (8 * i));
    };
    std::vector<std::pair<const char*, std::vector<uint8_t>>> bad;
    // Every edit starts from a fresh copy of the good state, so each entry has a single fault.
    auto edit = [&](const char* what, auto change) {
        auto s = state;
        change(s);
        bad.emplace_back(what, std::move(s));
    };
    edit("truncated", [](auto& s) { s.pop_back(); });
    edit("too long", [](auto& s) { s.push_back(0); });
    edit("other tag", [](auto& s) { s[4] = 'X'; });
    edit("other game", [](auto& s) { s[14] ^= 1; });
    edit("negative frame cycle", [&](auto& s) { put(s, frameCycleAt, -1); });
    // One more than the 228 * 262 = 59736 cycles of an NTSC frame.
    edit("frame cycle too large", [&](auto& s) { put(s, frameCycleAt, 59737); });
    {
        auto same = state;
        put(same, frameCycleAt, 0);
        EXPECT_TRUE(core->loadState(same));  // the offset is right
        // Puts the core back to the state that the refusals are compared with.
        ASSERT_TRUE(core->loadState(after));
    }
    for (const auto& [what, s] : bad) {
        EXPECT_FALSE(core->loadState(s)) << what;
        // A load that applied some fields before refusing would show up here.
        EXPECT_EQ(*core->saveState(), after) << what;
    }
}

}  // namespace
}  // namespace vantile::sg1000
