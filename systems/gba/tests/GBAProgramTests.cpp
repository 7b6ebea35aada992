// The assembled test programs: each leaves a result word (1 pass, 2 fail), the failed
// check's number and a text in external work RAM, read through achievementByte.

#include "systems/gba/GBACore.hpp"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <iterator>
#include <string>

namespace vantile::gba::testing {
namespace {

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

struct Outcome {
    int result = 0;
    std::string text;
};

Outcome runProgram(const std::string& name, int maxFrames = 600) {
    auto rom = readFile(std::string(VANTILE_GBA_PROGRAMS) + "/" + name + ".gba");
    EXPECT_FALSE(rom.empty()) << name;
    if (rom.empty()) return {};
    GBACore core(rom, name);
    Outcome o;
    for (int f = 0; f < maxFrames && o.result == 0; ++f) {
        core.runFrame();
        o.result = *core.achievementByte(0x8000);
    }
    for (uint32_t i = 0; i < 8; ++i) {
        uint8_t c = *core.achievementByte(0x8008 + i);
        if (c) o.text.push_back(static_cast<char>(c));
    }
    return o;
}

TEST(GBAPrograms, Table) {
    for (const char* name : {"t_cpu", "t_thumb", "t_timing", "t_sram", "t_flash", "t_eeprom", "t_fifo", "t_rtc",
                             "t_openbus", "t_pakbus", "t_dmapak", "t_serial", "t_mul", "t_prescale"}) {
        SCOPED_TRACE(name);
        Outcome o = runProgram(name);
        EXPECT_EQ(o.result, 1) << o.text;
        EXPECT_EQ(o.text, "PASS");
    }
}

// Timers started right after VBlankIntrWait through the BIOS's code (t_wait.s), from
// IWRAM and then from ROM: each round's reading of timer 0 at 1, 64, 256 and 1024 cycles a
// count at once, eight more after a delay and 3 (IWRAM) or 10 (ROM) cycles apart, and
// VCOUNT. These are this model's readings, no console's: they fix where the wait's own
// code (the halt loop, the interrupt entry, the handler, the flag check and the return)
// leaves a program against the display and the free-running prescaler. Answered outside
// the BIOS, the wait returned as now to code in IWRAM (231 cycles into line 160) but 12
// cycles later to code in ROM (its SWI fetched and run again there after the handler), and
// the ROM rounds at 64, 256 and 1024 read 0 at once and stepped in the third, fourth and
// second of the eight reads.
TEST(GBAPrograms, TimersStartedAfterTheVBlankWait) {
    auto rom = readFile(std::string(VANTILE_GBA_PROGRAMS) + "/t_wait.gba");
    ASSERT_FALSE(rom.empty());
    GBACore core(rom, "t_wait");
    for (int f = 0; f < 30 && *core.achievementByte(0x8000) == 0; ++f) core.runFrame();
    ASSERT_EQ(*core.achievementByte(0x8000), 1);
    auto half = [&](uint32_t offset) {
        return uint32_t(*core.achievementByte(0x8000 + offset)) | uint32_t(*core.achievementByte(0x8001 + offset)) << 8;
    };
    using Round = std::array<uint32_t, 10>;
    const std::array<Round, 8> want{
        Round{0, 10, 13, 16, 19, 22, 25, 28, 31, 160},     // IWRAM, 1
        Round{0, 0, 0, 0, 0, 0, 1, 1, 1, 160},             // 64
        Round{0, 0, 0, 0, 0, 0, 1, 1, 1, 160},             // 256
        Round{0, 0, 0, 0, 0, 0, 1, 1, 1, 160},             // 1024
        Round{7, 306, 316, 326, 336, 346, 356, 366, 376, 160},  // ROM, 1
        Round{1, 1, 1, 1, 2, 2, 2, 2, 2, 160},             // 64
        Round{1, 1, 1, 1, 1, 2, 2, 2, 2, 160},             // 256
        Round{0, 0, 0, 1, 1, 1, 1, 1, 1, 160},             // 1024
    };
    std::array<Round, 8> got{};
    for (uint32_t p = 0; p < 8; ++p)
        for (uint32_t i = 0; i < 10; ++i) got[p][i] = half(0x10 + 32 * p + 2 * i);
    EXPECT_EQ(got, want);
}

// DISPCNT, object memory and the windows changed from the H-blank interrupt (t_lines.s):
// in a frame after the first, BG0 switched off for line 60 is gone from it and, on again
// for line 70, shows from line 72; switched off for line 90 alone, it is gone for three
// lines (the delay starts afresh as it comes on again); sprite 0 moved in line 40's blank is still at x 0 on
// line 41 and at x 100 from line 42 (the object unit works a line ahead); WIN0, whose
// bottom (240) is never reached, stays open from line 100 through the next frame's lines
// above it; WIN1, its top (140) below its bottom (20), covers lines 140-159 and 0-19.
TEST(GBAPrograms, LineChangesFromTheHBlankInterrupt) {
    auto rom = readFile(std::string(VANTILE_GBA_PROGRAMS) + "/t_lines.gba");
    ASSERT_FALSE(rom.empty());
    GBACore core(rom, "t_lines");
    for (int f = 0; f < 4; ++f) core.runFrame();
    const uint32_t red = 0xFFFF0000, green = 0xFF00FF00, black = 0xFF000000;
    struct Row {
        const char* what;
        int x, y;
        uint32_t colour;
    };
    const Row rows[] = {
        {"BG0 on line 59", 170, 59, red},       {"BG0 off for line 60", 170, 60, black},
        {"... still off on 71", 170, 71, black}, {"BG0 back on line 72", 170, 72, red},
        {"BG0 off for line 90 alone", 170, 90, black}, {"... still off on 92", 170, 92, black},
        {"... back on line 93", 170, 93, red},
        {"sprite at 0 on line 41", 10, 41, green}, {"... not yet at 100", 110, 41, red},
        {"sprite gone from 0 on line 42", 10, 42, red}, {"... at 100", 110, 42, green},
        {"WIN0 open on line 0", 220, 0, black},   {"... and on line 50", 220, 50, black},
        {"WIN1 open on line 10", 190, 10, black}, {"WIN1 closed on line 30", 190, 30, red},
        {"WIN1 open on line 150", 190, 150, black},
    };
    for (const Row& r : rows) EXPECT_EQ(core.framebuffer()[r.y * 240 + r.x] | 0xFF000000u, r.colour) << r.what;
}

// SoundGetJumpList through the BIOS's own code, timed like the public program that checks
// it on the console (t_jumplist.s): the 36 addresses the console's BIOS gives, and timer 0
// reading 0x04DA after the call, started just before it.
TEST(GBAPrograms, SoundGetJumpListGivesTheConsoleAddressesInTheConsoleTime) {
    auto rom = readFile(std::string(VANTILE_GBA_PROGRAMS) + "/t_jumplist.gba");
    ASSERT_FALSE(rom.empty());
    GBACore core(rom, "t_jumplist");
    for (int f = 0; f < 10 && *core.achievementByte(0x8000) == 0; ++f) core.runFrame();
    const uint32_t count = *core.achievementByte(0x8010) | uint32_t(*core.achievementByte(0x8011)) << 8;
    EXPECT_EQ(*core.achievementByte(0x8000), 1) << "check " << int(*core.achievementByte(0x8004))
                                                << " failed (1-36 an entry, 37 the count); timer 0 read 0x"
                                                << std::hex << count;
}

// The nested interrupt dispatcher games use (t_nest.s): timer 1 every 1,500 cycles and
// VBlank, timer requests nesting inside the VBlank routine, sound DMA 1 and 2 running.
// An interrupt taken after the dispatcher's MSR set the I flag overwrites its IRQ-mode
// return state and the program hangs in the dispatcher.
TEST(GBAPrograms, NestedDispatcherCountsEveryInterruptFor3000Frames) {
    auto rom = readFile(std::string(VANTILE_GBA_PROGRAMS) + "/t_nest.gba");
    ASSERT_FALSE(rom.empty());
    GBACore core(rom, "t_nest");
    auto word = [&](uint32_t offset) {
        uint32_t v = 0;
        for (uint32_t i = 0; i < 4; ++i) v |= uint32_t(*core.achievementByte(0x8010 + offset + i)) << (8 * i);
        return v;
    };
    uint32_t heartbeat = 0;
    for (int f = 1; f <= 3000; ++f) {
        core.runFrame();
        if (f % 100 == 0) {
            // The main loop still runs: the processor is not stuck in the dispatcher.
            ASSERT_NE(word(0x10), heartbeat) << "the main loop stopped by frame " << f;
            heartbeat = word(0x10);
        }
    }
    const uint32_t vblanks = word(0x00), timerFirst = word(0x08), timerLatest = word(0x0C);
    EXPECT_GE(vblanks, 2998u);
    EXPECT_LE(vblanks, 3000u);
    // Between two VBlanks exactly (n - 1) frames pass: so many periods of timer 1, give or
    // take the one whose request is in flight.
    const double expected = double(vblanks - 1) * 280896.0 / 1500.0;
    EXPECT_NEAR(double(timerLatest - timerFirst), expected, 1.5);
    EXPECT_GE(word(0x04), timerLatest);
    EXPECT_GT(word(0x14), 1000u) << "timer requests nest inside the VBlank routine";
    // Three levels at most: a timer request, VBlank inside it, a timer request inside that.
    EXPECT_GE(word(0x18), 80u);
    EXPECT_LE(word(0x18), 120u);
    EXPECT_EQ(word(0x1C), 0u) << "no request but VBlank and timer 1";
}

}  // namespace
}  // namespace vantile::gba::testing
