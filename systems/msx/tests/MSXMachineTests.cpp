// The MSX and MSX2 machines on stand-in firmware: slot selection, the PPI and PSG ports,
// the key click, the joystick ports behind the PSG, bus costs and the clock chip's count.
#include "systems/msx/MSX2Machine.hpp"
#include "systems/msx/MSXMachine.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace vantile::msx {
namespace {

// Stand-in firmware: each image filled with its own byte, so a read shows which one it hit.
std::unique_ptr<MSXMachine> msx1() {
    return std::make_unique<MSXMachine>(std::vector<uint8_t>(16384, 0x00), std::vector<uint8_t>(32768, 0xB1),
                                        std::vector<uint8_t>(16384, 0x1C));
}

std::unique_ptr<MSX2Machine> msx2() {
    return std::make_unique<MSX2Machine>(std::vector<uint8_t>(16384, 0x00), std::nullopt, 0,
                                         std::vector<uint8_t>(32768, 0xB2), std::vector<uint8_t>(16384, 0x1C),
                                         std::vector<uint8_t>(16384, 0x5B));
}

TEST(MSXMachine, PowerOnShowsSlotZeroAndPortA8SelectsRAM) {
    auto m = msx1();
    EXPECT_EQ(m->read(0x0000), 0xB1);
    EXPECT_EQ(m->read(0x7FFF), 0xB1);
    EXPECT_EQ(m->read(0x8000), 0x1C);
    EXPECT_EQ(m->read(0xC000), 0xFF);
    m->portWrite(0xA8, 0xF0);  // pages 2 and 3 on slot 3
    EXPECT_EQ(m->portRead(0xA8), 0xF0);
    m->write(0x8000, 0x42);
    m->write(0xC123, 0x43);
    EXPECT_EQ(m->read(0x8000), 0x42);
    EXPECT_EQ(m->read(0xC123), 0x43);
    EXPECT_EQ(m->read(0x0000), 0xB1);
    m->write(0x0000, 0x99);  // slot 0 is ROM
    EXPECT_EQ(m->ram[0], 0);
}

TEST(MSXMachine, PPIKeyRowsAndClick) {
    auto m = msx1();
    m->keyboard.rows[10] = 0x7E;
    m->portWrite(0xAA, 0x5A);  // row 10
    EXPECT_EQ(m->portRead(0xA9), 0x7E);
    for (uint8_t row : {11, 12, 15}) {
        m->portWrite(0xAA, static_cast<uint8_t>(0x50 | row));
        EXPECT_EQ(m->portRead(0xA9), 0xFF) << int(row);
    }
    m->portWrite(0xAA, 0x50);
    m->portWrite(0xAB, 0x0F);  // bit 7 of port C set: the click on
    EXPECT_EQ(m->portRead(0xAA), 0xD0);
    EXPECT_FLOAT_EQ(m->clickLevel, 0.08f);
    m->portWrite(0xAB, 0x8F);  // a mode word changes nothing
    EXPECT_EQ(m->portC, 0xD0);
    m->portWrite(0xAB, 0x0E);
    EXPECT_EQ(m->portC, 0x50);
    EXPECT_FLOAT_EQ(m->clickLevel, 0.0f);
}

TEST(MSXMachine, JoystickPortFollowsPSGPortBBit6) {
    auto m = msx1();
    m->joystick[0] = joyUp | joyTriggerA;
    m->joystick[1] = joyRight | joyTriggerB;
    auto readPortA = [&] {
        m->portWrite(0xA0, 14);
        return m->portRead(0xA2);
    };
    m->portWrite(0xA0, 7);
    m->portWrite(0xA1, 0x80);  // port A input, port B output
    m->portWrite(0xA0, 15);
    m->portWrite(0xA1, 0x00);
    EXPECT_EQ(readPortA(), 0xFF & ~0x11);
    m->portWrite(0xA0, 15);
    m->portWrite(0xA1, 0x40);
    EXPECT_EQ(readPortA(), 0xFF & ~0x28);
    m->joystick[1] = 0;
    EXPECT_EQ(readPortA(), 0xFF);
}

TEST(MSXMachine, BusCosts) {
    auto m = msx1();
    struct Case {
        const char* what;
        std::function<void()> access;
        int64_t cycles;
    } cases[] = {
        {"opcode fetch", [&] { m->fetch(0); }, 5},
        {"memory read", [&] { m->read(0); }, 3},
        {"memory write", [&] { m->write(0, 0); }, 3},
        {"port read", [&] { m->portRead(0xA8); }, 4},
        {"port write", [&] { m->portWrite(0xAA, 0x50); }, 4},
        {"interrupt acknowledge", [&] { EXPECT_EQ(m->interruptAcknowledge(), 0xFF); }, 7},
        {"internal cycles", [&] { m->internalCycles(6); }, 6},
    };
    for (auto& c : cases) {
        int64_t before = m->frameCycle;
        c.access();
        EXPECT_EQ(m->frameCycle - before, c.cycles) << c.what;
    }
}

TEST(MSX2Machine, ClockCountsOnlyWhileItsTimerRuns) {
    auto m = msx2();
    m->rtc.mode = 0;  // timer off
    int64_t before = m->rtc.cycles;
    for (int i = 0; i < 100; ++i) m->read(0);
    EXPECT_EQ(m->rtc.cycles, before);
    m->rtc.mode = 8;
    for (int i = 0; i < 100; ++i) m->read(0);
    EXPECT_EQ(m->rtc.cycles, before + 300);
    m->portWrite(0xB4, 13);
    EXPECT_EQ(m->portRead(0xB5), 0xF8);  // the mode register, high nibble set
}

TEST(MSX2Machine, PowerOnShowsSlotZeroAndSubslotZeroOfSlotThree) {
    auto m = msx2();
    EXPECT_EQ(m->read(0x0000), 0xB2);
    EXPECT_EQ(m->read(0x8000), 0x1C);
    EXPECT_EQ(m->read(0xC000), 0xFF);
    m->portWrite(0xA8, 0x3F);  // pages 0-2 on slot 3, page 3 on slot 0
    EXPECT_EQ(m->read(0x0000), 0x5B);
    EXPECT_EQ(m->read(0x4000), 0xFF);
    EXPECT_EQ(m->read(0x8000), 0xFF);
    EXPECT_EQ(m->read(0xFFFF), 0xFF);  // page 3 shows slot 0: no subslot register there
}

}  // namespace
}  // namespace vantile::msx
