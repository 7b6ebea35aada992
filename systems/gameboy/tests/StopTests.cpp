// The STOP instruction: a held button makes it a HALT (or nothing, with an interrupt
// waiting), otherwise STOP mode; with KEY1 armed on the Color model, the speed switch and
// its long halt.
#include <gtest/gtest.h>

#include "systems/gameboy/GBCore.hpp"
#include "systems/gameboy/tests/GBFixture.hpp"

namespace vantile::gb {
namespace {

using testing::makeROM;

TEST(Stop, HeldButtonsInterruptsAndTheSpeedSwitch) {
    struct Case {
        const char* what;
        bool colour;
        bool held;
        bool pending;
        bool armSwitch;
        uint16_t pc;  // after the instruction: 0x151 one byte, 0x152 both
        bool stopped, halted, doubleSpeed, dividerReset;
    };
    const Case cases[] = {
        {"nothing held: STOP mode", false, false, false, false, 0x152, true, false, false, true},
        {"nothing held, interrupt waiting: stopped on its first byte", false, false, true, false, 0x151, true, false, false, true},
        {"button held: a HALT", false, true, false, false, 0x152, false, true, false, false},
        {"button held, interrupt waiting: one byte, nothing else", false, true, true, false, 0x151, false, false, false, false},
        {"speed switch: double speed, then halted", true, false, false, true, 0x152, false, true, true, true},
        {"speed switch with an interrupt waiting: not halted", true, false, true, true, 0x151, false, false, true, true},
        {"speed switch not armed: STOP mode", true, false, false, false, 0x152, true, false, false, true},
    };
    for (const Case& c : cases) {
        auto rom = makeROM({.cgbFlag = static_cast<uint8_t>(c.colour ? 0x80 : 0), .program = {0x10, 0x00, 0x00, 0x18, 0xFE}});
        GBCore core(rom, "stop.gb", c.colour ? BuiltInSystem::gameboycolor : BuiltInSystem::gameboy,
                         c.colour ? GBModel::cgb : GBModel::dmg);
        GBMachine& m = core.machine();
        while (m.cpu.pc != 0x150) m.step();
        m.cycleWrite(0xFF00, 0x20);  // the cross selected
        m.setKeys(c.held ? 0x01 : 0x00);
        m.ie = c.pending ? 0x10 : 0x00;
        m.io[0x0F] = 0xF0;
        if (c.armSwitch) m.cycleWrite(0xFF4D, 0x01);
        m.sync();
        for (int i = 0; i < 200; ++i) m.advance(4);  // the divider well away from 0
        m.step();
        EXPECT_EQ(m.cpu.pc, c.pc) << c.what;
        EXPECT_EQ(m.cpu.stopped, c.stopped) << c.what;
        EXPECT_EQ(m.cpu.halted, c.halted) << c.what;
        // Double speed comes 6 cycles after the switch.
        EXPECT_FALSE(m.doubleSpeed) << c.what;
        m.sync();
        m.advance(8);
        EXPECT_EQ(m.doubleSpeed, c.doubleSpeed) << c.what;
        EXPECT_EQ(m.divCounter < 64, c.dividerReset) << c.what << " " << m.divCounter;
        if (c.armSwitch) {
            EXPECT_EQ(m.peek(0xFF4D) & 1, 0) << c.what;
        }
    }
}

TEST(Stop, WithInterruptsDisabledTheDividerRestartsOneMachineCycleLater) {
    // STOP, then a held button wakes it. TAC 0x05 counts on divider bit 3: a divider that
    // passed through 0xFFFC to show the delay would tick TIMA at once.
    struct Case {
        const char* what;
        bool colour, armSwitch, ime;
        uint16_t afterStop, afterWake;  // the divider after the instruction and after waking
        uint8_t tima;                   // TIMA after waking
    };
    const Case cases[] = {
        {"STOP mode, interrupts disabled", false, false, false, 0, 8, 0},
        {"STOP mode, interrupts enabled", false, false, true, 4, 12, 0},
        {"Color STOP mode, interrupts disabled", true, false, false, 0, 8, 0},
        {"speed switch, interrupts disabled", true, true, false, 0, 0, 0},
        {"speed switch, interrupts enabled", true, true, true, 4, 0, 0},
    };
    for (const Case& c : cases) {
        auto rom = makeROM({.cgbFlag = static_cast<uint8_t>(c.colour ? 0x80 : 0), .program = {0x10, 0x00, 0x18, 0xFE}});
        GBCore core(rom, "stop.gb", c.colour ? BuiltInSystem::gameboycolor : BuiltInSystem::gameboy,
                         c.colour ? GBModel::cgb : GBModel::dmg);
        GBMachine& m = core.machine();
        while (m.cpu.pc != 0x150) m.step();
        m.cycleWrite(0xFF00, 0x20);
        m.cycleWrite(0xFF07, 0x05);
        if (c.armSwitch) m.cycleWrite(0xFF4D, 0x01);
        m.ie = 0;
        m.cpu.ime = c.ime;
        m.sync();
        m.divCounter = 0;  // so the reset itself is no falling edge
        m.io[0x05] = 0;
        m.step();
        m.sync();
        EXPECT_EQ(m.divCounter, c.afterStop) << c.what;
        if (c.armSwitch) {
            // No STOP mode to wake from: the divider runs on from where it was.
            EXPECT_EQ(m.dividerDelay, 0) << c.what;
            continue;
        }
        ASSERT_TRUE(m.cpu.stopped) << c.what;
        m.setKeys(0x01);
        m.step();
        m.sync();
        EXPECT_FALSE(m.cpu.stopped) << c.what;
        EXPECT_EQ(m.divCounter, c.afterWake) << c.what;
        EXPECT_EQ(m.io[0x05], c.tima) << c.what;
    }
}

TEST(Stop, TheSpeedSwitchHaltEndsAfterItsCyclesWithoutAnInterrupt) {
    auto rom = makeROM({.cgbFlag = 0x80, .program = {0x10, 0x00, 0x00, 0x18, 0xFE}});
    GBCore core(rom, "stop.gb", BuiltInSystem::gameboycolor, GBModel::cgb);
    GBMachine& m = core.machine();
    while (m.cpu.pc != 0x150) m.step();
    m.cycleWrite(0xFF4D, 0x01);
    m.sync();
    m.step();
    ASSERT_TRUE(m.cpu.halted);
    // For 5 cycles only the divider runs; 6 cycles in, double speed starts.
    m.sync();
    const uint16_t div = m.divCounter;
    const int64_t before = m.totalUnits;
    m.advance(4);
    EXPECT_EQ(m.totalUnits, before);
    EXPECT_FALSE(m.doubleSpeed);
    m.advance(4);
    EXPECT_TRUE(m.doubleSpeed);
    EXPECT_EQ(m.totalUnits - before, 2 + 2);  // one single-speed cycle, then two double-speed ones
    EXPECT_EQ(static_cast<uint16_t>(m.divCounter - div), 8);
    const int64_t start = m.totalUnits;
    while (m.cpu.halted && m.totalUnits - start < 4 * 0x20008) m.step();
    EXPECT_FALSE(m.cpu.halted);
    // 0x20008 cycles at double speed are as many units.
    EXPECT_NEAR(static_cast<double>(m.totalUnits - start), 0x20008, 16);
}

TEST(Stop, LeavingDoubleSpeedBetweenDotsWaitsTwoCycles) {
    struct Case {
        const char* what;
        bool displayOn;
        uint8_t alignment;  // units run with the display on
        int64_t units;      // in the first 4 cycles after the switch
    };
    const Case cases[] = {
        {"display on, switch between dots: 2 cycles frozen", true, 3, 4},
        {"display on, switch on a dot boundary", true, 4, 8},  // the opcode fetch adds 4
        {"display off", false, 3, 8},
    };
    for (const Case& c : cases) {
        auto rom = makeROM({.cgbFlag = 0x80, .program = {0x10, 0x00, 0x18, 0xFE}});
        GBCore core(rom, "stop.gb", BuiltInSystem::gameboycolor, GBModel::cgb);
        GBMachine& m = core.machine();
        while (m.cpu.pc != 0x150) m.step();
        m.doubleSpeed = true;
        m.cycleWrite(0xFF40, c.displayOn ? 0x91 : 0x11);
        m.ie = 0x10;  // a joypad request waits: the switch does not halt
        m.io[0x0F] = 0xF0;
        m.cycleWrite(0xFF4D, 0x01);
        m.sync();
        m.doubleSpeedAlignment = c.alignment;
        m.displayOnSince = m.totalUnits;
        m.step();
        ASSERT_FALSE(m.doubleSpeed) << c.what;
        ASSERT_FALSE(m.cpu.halted) << c.what;
        EXPECT_EQ(m.cpu.pc, 0x151) << c.what;
        const int64_t before = m.totalUnits;
        m.advance(4);
        EXPECT_EQ(m.totalUnits - before, c.units) << c.what;
    }
}

TEST(Stop, StoppedTimePassesAtTheCurrentSpeed) {
    for (bool doubleSpeed : {false, true}) {
        auto rom = makeROM({.cgbFlag = 0x80, .program = {0x10, 0x00, 0x18, 0xFE}});
        GBCore core(rom, "stop.gb", BuiltInSystem::gameboycolor, GBModel::cgb);
        GBMachine& m = core.machine();
        while (m.cpu.pc != 0x150) m.step();
        m.doubleSpeed = doubleSpeed;
        m.cycleWrite(0xFF00, 0x30);  // nothing selected: no button ends STOP
        m.sync();
        m.step();
        ASSERT_TRUE(m.cpu.stopped);
        const int64_t before = m.totalUnits;
        for (int i = 0; i < 100; ++i) m.step();
        // Each stopped slice is 4 processor cycles.
        EXPECT_EQ(m.totalUnits - before, 100 * (doubleSpeed ? 4 : 8)) << (doubleSpeed ? "double" : "single");
    }
}

TEST(Stop, SoundRunsOnWhileStoppedOnlyOnTheColourModel) {
    // Square 1 at about 1 kHz, then STOP with no button line selected (nothing wakes it).
    const std::vector<uint8_t> program = {0x3E, 0x80, 0xE0, 0x26, 0x3E, 0x77, 0xE0, 0x24, 0x3E, 0x11, 0xE0, 0x25,
                                          0x3E, 0xF0, 0xE0, 0x12, 0x3E, 0x7D, 0xE0, 0x13, 0x3E, 0x87, 0xE0, 0x14,
                                          0x3E, 0x30, 0xE0, 0x00, 0x10, 0x00, 0x18, 0xFE};
    for (bool colour : {false, true}) {
        auto rom = makeROM({.cgbFlag = static_cast<uint8_t>(colour ? 0x80 : 0), .program = program});
        GBCore core(rom, "stop.gb", colour ? BuiltInSystem::gameboycolor : BuiltInSystem::gameboy,
                         colour ? GBModel::cgb : GBModel::dmg);
        std::vector<int16_t> sound(4096 * 2);
        for (int f = 0; f < 3; ++f) {
            core.runFrame();
            core.readAudio(sound.data(), 4096);
        }
        ASSERT_TRUE(core.machine().cpu.stopped);
        core.runFrame();
        const int n = core.readAudio(sound.data(), 4096);
        int crossings = 0;
        for (int i = 1; i < n; ++i)
            crossings += (sound[static_cast<size_t>(2 * i)] < 0) != (sound[static_cast<size_t>(2 * i - 2)] < 0);
        if (colour) EXPECT_GT(crossings, 20) << "the square wave keeps playing";
        else EXPECT_LE(crossings, 1) << "the sound clock stands still";
    }
}

TEST(Stop, EnvelopesKeepTheirPaceAfterTheSwitchToDoubleSpeed) {
    // Switch to double speed, then square 1 from volume 8 down, one step per 1/64 s.
    auto rom = makeROM({.cgbFlag = 0x80,
                        .program = {0x3E, 0x01, 0xE0, 0x4D, 0x10, 0x00, 0x3E, 0x80, 0xE0, 0x26, 0x3E, 0x81,
                                    0xE0, 0x12, 0x3E, 0x80, 0xE0, 0x14, 0x18, 0xFE}});
    GBCore core(rom, "speed.gb", BuiltInSystem::gameboycolor, GBModel::cgb);
    GBMachine& m = core.machine();
    while (m.cpu.pc != 0x162) m.step();
    ASSERT_TRUE(m.doubleSpeed);
    ASSERT_EQ(m.apu.envelopeVolume(0), 8);
    // 4 of the 8 steps take 1/16 s, a little under 4 frames.
    const int64_t start = m.totalUnits;
    while (m.totalUnits - start < 8388608 / 16 + 8192 * 2) m.step();
    EXPECT_NEAR(m.apu.envelopeVolume(0), 4, 1);
    for (int f = 0; f < 10; ++f) core.runFrame();
    EXPECT_EQ(m.apu.envelopeVolume(0), 0);
    EXPECT_EQ(m.apu.attention, 0);
}

}  // namespace
}  // namespace vantile::gb
