// The memory map, soft switches, language card, paddles and speaker, driven by small
// programs placed in RAM of a machine on the stand-in firmware.
#include <gtest/gtest.h>

#include "Apple2TestSupport.hpp"

using namespace vantile;
using namespace vantile::apple2;
using namespace vantile::apple2::test;

namespace {

struct Machine {
    std::unique_ptr<a2e_t> m = std::make_unique<a2e_t>();
    Machine() {
        const auto fw = standIns();
        a2e_init(m.get(), fw.rom.data(), fw.video.data(), fw.p5.data());
    }
    // Runs `program` at $0300 until it reaches its final JMP * (at most a frame or two).
    void run(std::vector<uint8_t> program) {
        program.insert(program.end(), {0x4C, 0, 0});
        const uint16_t end = uint16_t(0x0300 + program.size() - 3);
        program[program.size() - 2] = uint8_t(end), program[program.size() - 1] = uint8_t(end >> 8);
        for (size_t i = 0; i < program.size(); ++i) m->main[0x0300 + i] = program[i];
        m->cpu_state &= ~A2E_BUS_RESET;
        m->cpu.pc = 0x0300;
        for (int i = 0; i < 8 && m->cpu.pc != end; ++i) a2e_run(m.get());
        ASSERT_EQ(m->cpu.pc, end);
    }
};

}  // namespace

TEST(Apple2Machine, AuxiliaryMemorySwitches) {
    Machine a;
    // STA $C005 (RAMWRT); LDA #$AB; STA $2000; STA $C004; LDA $2000; STA $10
    a.run({0x8D, 0x05, 0xC0, 0xA9, 0xAB, 0x8D, 0x00, 0x20, 0x8D, 0x04, 0xC0, 0xAD, 0x00, 0x20, 0x85, 0x10});
    EXPECT_EQ(a.m->aux[0x2000], 0xAB);
    EXPECT_EQ(a.m->main[0x2000], 0x00);
    EXPECT_EQ(a.m->main[0x10], 0x00);
    // 80STORE + PAGE2 (+ HIRES): display pages are auxiliary whatever RAMRD/RAMWRT say.
    // STA $C001; LDA $C055; LDA $C057; LDA #$5A; STA $0400; STA $2100; LDA $C054; STA $C000
    a.run({0x8D, 0x01, 0xC0, 0xAD, 0x55, 0xC0, 0xAD, 0x57, 0xC0, 0xA9, 0x5A, 0x8D, 0x00, 0x04, 0x8D, 0x00, 0x21,
           0xAD, 0x54, 0xC0, 0x8D, 0x00, 0xC0});
    EXPECT_EQ(a.m->aux[0x0400], 0x5A);
    EXPECT_EQ(a.m->aux[0x2100], 0x5A);
    EXPECT_EQ(a.m->main[0x0400] == 0x5A, false);
}

TEST(Apple2Machine, LanguageCard) {
    struct Case {
        std::vector<uint8_t> switches;  // LDA/STA of $C08x
        bool writes, readsRam;
        uint8_t c011, c012;
    } cases[] = {
        {{0xAD, 0x83, 0xC0, 0xAD, 0x83, 0xC0}, true, true, 0x80, 0x80},
        {{0xAD, 0x83, 0xC0, 0x8D, 0x83, 0xC0, 0xAD, 0x83, 0xC0}, false, true, 0x80, 0x80},  // a write between
        {{0xAD, 0x8B, 0xC0, 0xAD, 0x8B, 0xC0}, true, true, 0x00, 0x80},                      // bank 1
        {{0xAD, 0x83, 0xC0, 0xAD, 0x83, 0xC0, 0xAD, 0x80, 0xC0}, false, true, 0x80, 0x80},  // even: write off
        {{0xAD, 0x81, 0xC0, 0xAD, 0x81, 0xC0}, true, false, 0x80, 0x00},                    // ROM read, RAM write
    };
    for (const auto& c : cases) {
        Machine a;
        std::vector<uint8_t> p = {0xAD, 0x82, 0xC0};  // from ROM reads, RAM not written (reset writes RAM)
        p.insert(p.end(), c.switches.begin(), c.switches.end());
        // LDA #$77; STA $E000; LDA $C011; STA $10; LDA $C012; STA $11; LDA $E000; STA $12
        p.insert(p.end(), {0xA9, 0x77, 0x8D, 0x00, 0xE0, 0xAD, 0x11, 0xC0, 0x85, 0x10, 0xAD, 0x12, 0xC0, 0x85, 0x11,
                           0xAD, 0x00, 0xE0, 0x85, 0x12});
        a.run(p);
        EXPECT_EQ(a.m->main[0xE000] == 0x77, c.writes);
        EXPECT_EQ(a.m->main[0x10] & 0x80, c.c011);
        EXPECT_EQ(a.m->main[0x11] & 0x80, c.c012);
        EXPECT_EQ(a.m->main[0x12], c.readsRam ? a.m->main[0xE000] : a.m->rom[0x2000]);
    }
}

TEST(Apple2Machine, InternalC800RomFollowsC3Access) {
    Machine a;
    a.m->card_rom[0x800] = 0x11;
    a.m->rom[0x800] = 0x22;
    // LDA $C800; STA $10; LDA $C300; LDA $C800; STA $11; LDA $CFFF; LDA $C800; STA $12
    a.run({0xAD, 0x00, 0xC8, 0x85, 0x10, 0xAD, 0x00, 0xC3, 0xAD, 0x00, 0xC8, 0x85, 0x11, 0xAD, 0xFF, 0xCF, 0xAD, 0x00,
           0xC8, 0x85, 0x12});
    EXPECT_EQ(a.m->main[0x10], 0x11);
    EXPECT_EQ(a.m->main[0x11], 0x22);
    EXPECT_EQ(a.m->main[0x12], 0x11);
}

TEST(Apple2Machine, PaddleTimersAndKeyboardStrobe) {
    Machine a;
    a.m->paddle[0] = 0;
    a.m->paddle[1] = 255;
    a.m->paddle[2] = 1;
    a2e_keypress(a.m.get(), 'A');
    // LDA $C070; LDA $C064; STA $10; LDA $C065; STA $11; LDA $C000; STA $12; LDA $C010; LDA $C000; STA $13
    a.run({0xAD, 0x70, 0xC0, 0xAD, 0x64, 0xC0, 0x85, 0x10, 0xAD, 0x65, 0xC0, 0x85, 0x11, 0xAD, 0x00, 0xC0, 0x85, 0x12,
           0xAD, 0x10, 0xC0, 0xAD, 0x00, 0xC0, 0x85, 0x13});
    EXPECT_EQ(a.m->main[0x10] & 0x80, 0);
    EXPECT_EQ(a.m->main[0x11] & 0x80, 0x80);
    EXPECT_EQ(a.m->main[0x12], 0xC1);
    EXPECT_EQ(a.m->main[0x13], 0x41);
    EXPECT_EQ(a2e_read_one(a.m.get(), 0xC000), 0);  // no soft switch, no strobe change
    // Paddle 0 at 0 never runs; 255 runs 2,868 cycles and 1 runs 11, both from the $C070 read.
    ASSERT_TRUE(a.m->paddles_enabled);
    EXPECT_EQ(a.m->timer[a.m->paddle_timer[0]].due, 0u);
    EXPECT_EQ(a.m->timer[a.m->paddle_timer[1]].due - a.m->timer[a.m->paddle_timer[2]].due, 2868u - 11u);
}

TEST(Apple2Machine, SpeakerClicksAreStampedInCycles) {
    Machine a;
    a.m->click_count = 0;
    // LDA $C030; NOP; LDA $C030; JMP $C030 (reads its target too)
    a.run({0xAD, 0x30, 0xC0, 0xEA, 0xAD, 0x30, 0xC0});
    ASSERT_EQ(a.m->click_count, 2u);
    EXPECT_EQ(a.m->clicks[1] - a.m->clicks[0], 6u);  // NOP 2 + the next LDA's 4
    EXPECT_LT(a.m->level, 0);
}

TEST(Apple2Machine, FramesAre17030Cycles) {
    Machine a;
    a.run({});
    const uint64_t c0 = a2e_cycles(a.m.get());
    const uint32_t f0 = a.m->frame_count;
    for (int i = 0; i < 10; ++i) a2e_run(a.m.get());
    EXPECT_EQ(a.m->frame_count - f0, 10u);
    EXPECT_NEAR(double(a2e_cycles(a.m.get()) - c0), 170300.0, 10.0);
}

TEST(Apple2Machine, UnhandledTrapStopsAfterItsNumber) {
    Machine a;
    a.m->main[0x300] = 0xEB, a.m->main[0x301] = 0xFB, a.m->main[0x302] = 0x05;
    a.m->cpu_state &= ~A2E_BUS_RESET;
    a.m->cpu.pc = 0x0300;
    a2e_run(a.m.get());
    EXPECT_EQ(a.m->state, 2);
    EXPECT_EQ(a.m->cpu.pc, 0x0303);
}

// A snapshot cut short anywhere is refused, and the machine refusing it stays as it was.
TEST(Apple2Machine, SnapshotCutShortAnywhereIsRefusedWhole) {
    auto core = makeCore(demoDisk(), "Game.dsk");
    runFrames(*core, 120);
    const auto snapshot = a2e_state_save(&core->machine());
    runFrames(*core, 3);
    const auto before = a2e_state_save(&core->machine());
    ASSERT_NE(snapshot, before);
    const size_t cuts[] = {0, 3, 7, 8, 12, 40, 71, 200, 600, 65'000, 140'000, 300'000, 900'000, snapshot.size() / 2,
                           snapshot.size() - 1000, snapshot.size() - 1};
    for (size_t cut : cuts) {
        if (cut >= snapshot.size()) continue;
        SCOPED_TRACE(cut);
        EXPECT_FALSE(a2e_state_load(&core->machine(), snapshot.data(), cut));
        EXPECT_EQ(a2e_state_save(&core->machine()), before);
    }
    EXPECT_TRUE(a2e_state_load(&core->machine(), snapshot.data(), snapshot.size()));
    EXPECT_EQ(a2e_state_save(&core->machine()), snapshot);
}

// The I/O page's reads: status bytes on top of the key without its strobe, the strobe
// read with the any-key-down flag, and writes that change nothing there.
TEST(Apple2Machine, StatusReadsKeyboardAndInertWrites) {
    struct Case {
        const char* what;
        bool keyDown;
        std::vector<uint8_t> program;  // ends with the value in A
        uint8_t a;
    } cases[] = {
        {"$C013 with RAMRD off shows the key", false, {0xAD, 0x13, 0xC0}, 0x41},
        {"$C014 after RAMWRT on", false, {0x8D, 0x05, 0xC0, 0xAD, 0x14, 0xC0, 0x8D, 0x04, 0xC0}, 0xC1},
        {"$C016 after ALTZP on", false, {0x8D, 0x09, 0xC0, 0xAD, 0x16, 0xC0, 0x8D, 0x08, 0xC0}, 0xC1},
        {"$C017 after SLOTC3ROM on", false, {0x8D, 0x0B, 0xC0, 0xAD, 0x17, 0xC0}, 0xC1},
        {"$C018 after 80STORE on", false, {0x8D, 0x01, 0xC0, 0xAD, 0x18, 0xC0}, 0xC1},
        {"$C015 after INTCXROM on", false, {0x8D, 0x07, 0xC0, 0xAD, 0x15, 0xC0, 0x8D, 0x06, 0xC0}, 0xC1},
        {"$C010 with no key held", false, {0xAD, 0x10, 0xC0}, 0x41},
        {"$C010 with a key held", true, {0xAD, 0x10, 0xC0}, 0xC1},
        {"$C000 after the strobe is cleared", true, {0xAD, 0x10, 0xC0, 0xAD, 0x00, 0xC0}, 0x41},
        {"$C000 with its strobe", false, {0xAD, 0x00, 0xC0}, 0xC1},
        // Switch addresses with no read of their own give the floating bus, not the key.
        {"$C005 read", false, {0xAD, 0x05, 0xC0}, 0x3C},
        {"$C00C read", false, {0xAD, 0x0C, 0xC0}, 0x3C},
        // A paddle read is the timer's bit alone.
        {"paddle at 0 after $C070", false, {0xAD, 0x70, 0xC0, 0xAD, 0x64, 0xC0}, 0x00},
        {"paddle at 255 after $C070", false, {0xAD, 0x70, 0xC0, 0xAD, 0x65, 0xC0}, 0x80},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Machine a;
        // Every byte the scan can show (text page, blank, program's end) reads $3C.
        std::fill(a.m->main + 0x0380, a.m->main + 0xC000, 0x3C);
        a.m->paddle[0] = 0, a.m->paddle[1] = 255;
        a2e_keypress(a.m.get(), 'A');
        a.m->keydown = c.keyDown;
        a.run(c.program);
        EXPECT_EQ(a.m->cpu.a, c.a);
    }
    // A button written by software stays as the front end set it; $C073 takes any value
    // and the standard auxiliary 64 KiB stays in use.
    Machine a;
    // LDA #$80; STA $C061; LDA #$05; STA $C073; STA $C005; LDA #$3C; STA $2000; STA $C004
    a.run({0xA9, 0x80, 0x8D, 0x61, 0xC0, 0xA9, 0x05, 0x8D, 0x73, 0xC0, 0x8D, 0x05, 0xC0, 0xA9, 0x3C, 0x8D, 0x00, 0x20,
           0x8D, 0x04, 0xC0});
    EXPECT_EQ(a.m->sw[0x61], 0x00);
    EXPECT_EQ(a.m->sw[0x73], 0x05);
    EXPECT_EQ(a.m->aux[0x2000], 0x3C);
    EXPECT_EQ(a.m->main[0x2000], 0x00);
}

// INC $C030 reads and writes the speaker: two flips, level as it was. A full list
// counts the flip as dropped, and the level still flips.
TEST(Apple2Machine, SpeakerFlipsTwiceInOneInstructionAndDropsPastItsList) {
    Machine a;
    a.m->click_count = 0;
    const float level = a.m->level;
    a.run({0xEE, 0x30, 0xC0});
    ASSERT_EQ(a.m->click_count, 2u);
    EXPECT_LE(a.m->clicks[0], a.m->clicks[1]);
    EXPECT_EQ(a.m->level, level);
    a.m->click_count = A2E_MAX_CLICKS;
    a.m->click_dropped = 0;
    a.run({0xAD, 0x30, 0xC0});
    EXPECT_EQ(a.m->click_count, uint32_t(A2E_MAX_CLICKS));
    EXPECT_EQ(a.m->click_dropped, 1u);
    EXPECT_EQ(a.m->level, -level);
}
