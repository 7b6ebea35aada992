// Cartridge layout, memory map, post-boot state, ports, interrupts and both DMA engines.
#include "systems/wonderswan/WSMachine.hpp"
#include "systems/wonderswan/tests/WSTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace vantile::ws {
namespace {

using testing::cartridge;
using testing::Header;
using testing::idle;
using CPU = BasicV30MZ<WSMachine>;

TEST(WSMachine, RomIsLaidAtTheTopOfAPowerOfTwo) {
    std::vector<uint8_t> file(300000);
    for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i * 7);
    WSMachine m(file, false);
    ASSERT_EQ(m.rom.size(), 524288u);
    EXPECT_EQ(m.romMask, 0x7FFFFu);
    EXPECT_EQ(m.rom[224287], 0xFF);
    EXPECT_EQ(m.rom[224288], file[0]);
    EXPECT_EQ(m.read8(0xFFFF0), file[file.size() - 16]);

    std::vector<uint8_t> small(40000, 0x11);
    small[0] = 0x22;
    WSMachine s(small, false);
    ASSERT_EQ(s.rom.size(), 65536u);
    EXPECT_EQ(s.read8(0xF0000 + 25536), 0x22);
    EXPECT_EQ(s.read8(0x20000 + 25536), 0x22) << "every bank reads the same 64 KiB";
    EXPECT_EQ(s.read8(0x30000 + 25536), 0x22);
}

TEST(WSMachine, MemoryMap) {
    WSMachine mono(idle(), false);
    EXPECT_EQ(mono.read8(0x04000), 0x90);
    mono.write8(0x04000, 0x12);
    EXPECT_EQ(mono.ram[0x4000], 0);
    mono.write8(0x03FFF, 0x34);
    EXPECT_EQ(mono.read8(0x03FFF), 0x34);
    EXPECT_EQ(mono.read8(0x10000), 0xFF) << "no SRAM";

    WSMachine colour(idle({.save = 3}), true);
    colour.write8(0x04000, 0x12);
    EXPECT_EQ(colour.read8(0x04000), 0x12);
    ASSERT_EQ(colour.sram.size(), 128u * 1024);
    colour.portOut8(0xC1, 1);
    colour.write8(0x10005, 0xAB);
    EXPECT_EQ(colour.sram[0x10005], 0xAB);
    colour.portOut8(0xC1, 5);  // 128 KiB: bank 5 wraps to bank 1
    EXPECT_EQ(colour.read8(0x10005), 0xAB);
}

TEST(WSMachine, PowerOnState) {
    WSMachine colour(idle(), true);
    EXPECT_EQ(colour.portIn8(0xA0), 0x87);
    EXPECT_EQ(colour.portIn8(0x60), 0x0A);
    colour.portOut8(0xA0, 0x00);
    EXPECT_EQ(colour.portIn8(0xA0), 0x87);
    EXPECT_EQ(colour.cpu.s[CPU::CS], 0xFFFF);
    EXPECT_EQ(colour.cpu.s[CPU::DS], 0xFE00);
    EXPECT_EQ(colour.cpu.r[CPU::AX], 0xFF87);
    EXPECT_EQ(colour.portIn8(0x03), 0xBB);
    EXPECT_EQ(colour.portIn8(0x1C), 0x99);
    WSMachine mono(idle(), false);
    EXPECT_EQ(mono.portIn8(0xA0), 0x85);
    EXPECT_EQ(mono.cpu.r[CPU::SI], 0x023D);
}

TEST(WSMachine, PortDecoding) {
    WSMachine m(idle(), false);
    EXPECT_EQ(m.portIn8(0x1A0), 0x90);
    EXPECT_EQ(m.portIn8(0x1BE), m.portIn8(0xBE)) << "internal EEPROM above port 0x100";
    EXPECT_EQ(m.portIn8(0xBE), 3);
    m.portOut8(0x114, 0x00);
    EXPECT_EQ(m.io[0x14], 0x00);
    EXPECT_EQ(m.portIn8(0x60), 0x90) << "no colour ports on monochrome";
    m.portOut8(0x60, 0xE0);
    EXPECT_EQ(m.io[0x60], 0x0A);
    EXPECT_EQ(m.portIn8(0x6B), 0x90) << "nor the ports above them";
    EXPECT_EQ(m.portIn8(0xCA), 0x80) << "no clock";
    EXPECT_EQ(m.portIn8(0xCB), 0xFF);
    EXPECT_EQ(m.portIn8(0xD0), 0xFF);
    m.portOut8(0xD0, 0x12);
    EXPECT_EQ(m.io[0xD0], 0x12);
    EXPECT_EQ(m.bankRAM, 0xFF);
    EXPECT_EQ(m.portIn8(0xB3), 0x00) << "serial port off";
    m.portOut8(0xB3, 0x80);
    EXPECT_EQ(m.portIn8(0xB3), 0x84) << "serial port on: the send buffer is empty";
    EXPECT_EQ(m.portIn16(0xC0), 0xFFFF);

    WSMachine clock(idle({.clock = 1}), false);
    clock.portOut8(0xD1, 2);
    clock.portOut8(0xC1, 5);
    EXPECT_EQ(clock.bankRAM, 5);
    clock.portOut8(0xC1, 5);
    clock.portOut8(0xD1, 2);
    EXPECT_EQ(clock.bankRAM, 0x205);
    EXPECT_EQ(clock.portIn8(0xD1), 2);
    clock.portOut8(0xCF, 0xFF);
    EXPECT_EQ(clock.bankLinear, 0x3F);
}

TEST(WSMachine, InterruptStatusAndKeypad) {
    WSMachine m(idle(), false);
    m.portOut8(0xB0, 0x0D);
    m.portOut8(0xB2, 0xFF);
    EXPECT_EQ(m.portIn8(0xB0), 0x08);
    m.raise(1);
    m.raise(6);
    EXPECT_EQ(m.portIn8(0xB0), 0x0E);
    EXPECT_EQ(m.portIn8(0xB4), 0x42);
    m.portOut8(0xB6, 0x02);
    EXPECT_EQ(m.irqStatus, 0x40);
    m.portOut8(0xB2, 0xBF);
    EXPECT_EQ(m.irqStatus, 0x40) << "disabling keeps the vertical blank request latched";
    m.portOut8(0xB6, 0x40);
    EXPECT_EQ(m.irqStatus, 0x00);
    m.portOut8(0xB2, 0x00);
    m.raise(7);
    EXPECT_EQ(m.irqStatus, 0x00);

    m.keys = 0x0020;  // X2
    m.portOut8(0xB5, 0x20);
    EXPECT_EQ(m.portIn8(0xB5), 0x22);
    m.keys = 0x0200;  // Start
    m.portOut8(0xB5, 0x70);
    EXPECT_EQ(m.portIn8(0xB5), 0x72);
}

// A latched request outlives its enable bit: it waits in 0xB4, is taken even with its
// enable bit cleared (the enable bits gate only the latching) and goes only when
// acknowledged.
TEST(WSMachine, DisabledRequestStaysLatchedUntilAcknowledged) {
    WSMachine m(cartridge({0xEB, 0xFE}), false);  // jmp $
    m.ram[4 * 0x0E] = 0x00;                                 // vertical blank (0x08 + 6) -> 0000:1000
    m.ram[4 * 0x0E + 1] = 0x10;
    m.ram[0x1000] = 0xEB;  // jmp $
    m.ram[0x1001] = 0xFE;
    m.io[0xB0] = 0x08;
    m.cpu.flags |= v30::IF;
    m.portOut8(0xB2, 0x00);
    m.raise(6);
    EXPECT_EQ(m.portIn8(0xB4), 0x00) << "not latched while disabled";
    m.portOut8(0xB2, 0x40);
    m.raise(6);
    m.portOut8(0xB2, 0x00);
    EXPECT_EQ(m.portIn8(0xB4), 0x40);
    m.execute(50);
    EXPECT_EQ(CPU::physical(m.cpu.s[CPU::CS], m.cpu.ip), 0x1000u) << "taken with its enable bit cleared";
    EXPECT_EQ(m.portIn8(0xB4), 0x40) << "taking it does not acknowledge it";
    m.portOut8(0xB6, 0x40);
    EXPECT_EQ(m.portIn8(0xB4), 0x00);
}

// The serial port sends at once: switched on, its send buffer is empty and the send
// request, a level, comes back as soon as it is acknowledged.
TEST(WSMachine, SerialSendRequestIsALevel) {
    WSMachine m(idle(), false);
    m.portOut8(0xB2, 0x01);
    EXPECT_EQ(m.portIn8(0xB4) & 1, 0) << "port off: nothing to send";
    m.portOut8(0xB3, 0x80);
    EXPECT_EQ(m.portIn8(0xB4) & 1, 1) << "on, its send buffer is empty";
    m.portOut8(0xB6, 0x01);
    EXPECT_EQ(m.portIn8(0xB4) & 1, 1) << "acknowledged, it is latched again at once";
    m.portOut8(0xB2, 0x00);
    m.portOut8(0xB6, 0x01);
    EXPECT_EQ(m.portIn8(0xB4) & 1, 0) << "its enable bit clear, an acknowledge drops it";
}

// A timer whose counter is at 1 runs out and raises its request even with its on bit
// clear, without reloading; from a higher count it does not move while off.
TEST(WSMachine, TimerOffStillRunsOutFromOne) {
    struct {
        const char* name;
        uint8_t control;  // port 0xA2
        uint16_t counter;
        bool frameTimer;
        uint16_t counterAfter;
        bool raised;
    } cases[] = {
        {"line timer off at 1", 0x02, 1, false, 0, true},   {"line timer off at 2", 0x02, 2, false, 2, false},
        {"line timer on at 1", 0x03, 1, false, 5, true},    {"frame timer off at 1", 0x08, 1, true, 0, true},
        {"frame timer off at 3", 0x08, 3, true, 3, false},  {"frame timer on, one-shot", 0x04, 1, true, 0, true},
    };
    for (const auto& c : cases) {
        WSMachine m(idle(), false);
        m.io[0xB2] = 0xA0;
        m.io[c.frameTimer ? 0xA6 : 0xA4] = 5;
        m.io[c.frameTimer ? 0xA7 : 0xA5] = 0;
        m.io[0xA2] = c.control;
        (c.frameTimer ? m.vblankCounter : m.hblankCounter) = c.counter;
        if (c.frameTimer)
            m.runFrame();
        else
            m.runLine();
        EXPECT_EQ(c.frameTimer ? m.vblankCounter : m.hblankCounter, c.counterAfter) << c.name;
        EXPECT_EQ((m.irqStatus & (c.frameTimer ? 0x20 : 0x80)) != 0, c.raised) << c.name;
    }
}

// Each port written with 0x00 and then 0xFF and read back each time (and set to 0 again):
// the bits a port keeps, read-only values and the fixed ones.
TEST(WSMachine, PortsReadBackTheBitsTheHardwareKeeps) {
    struct Range {
        int first, last;
        uint8_t afterZero, afterOnes;
    };
    // The WonderSwan Color in monochrome mode, as after power-on.
    const Range colour[] = {
        {0x00, 0x00, 0x00, 0x3F}, {0x01, 0x01, 0x00, 0x07}, {0x02, 0x02, 0x00, 0x00}, {0x03, 0x03, 0x00, 0xFF},
        {0x04, 0x04, 0x00, 0x1F}, {0x05, 0x05, 0x00, 0x7F}, {0x06, 0x06, 0x00, 0xFF}, {0x07, 0x07, 0x00, 0x77},
        {0x08, 0x14, 0x00, 0xFF}, {0x15, 0x15, 0x00, 0x3F}, {0x16, 0x18, 0x00, 0xFF}, {0x19, 0x19, 0x00, 0x00},
        {0x1A, 0x1A, 0x00, 0xFF}, {0x1B, 0x1B, 0x00, 0x00}, {0x1C, 0x1F, 0x00, 0xFF}, {0x20, 0x27, 0x00, 0x77},
        {0x28, 0x28, 0x00, 0x70}, {0x29, 0x29, 0x00, 0x77}, {0x2A, 0x2A, 0x00, 0x70}, {0x2B, 0x2B, 0x00, 0x77},
        {0x2C, 0x2C, 0x00, 0x70}, {0x2D, 0x2D, 0x00, 0x77}, {0x2E, 0x2E, 0x00, 0x70}, {0x2F, 0x37, 0x00, 0x77},
        {0x38, 0x38, 0x00, 0x70}, {0x39, 0x39, 0x00, 0x77}, {0x3A, 0x3A, 0x00, 0x70}, {0x3B, 0x3B, 0x00, 0x77},
        {0x3C, 0x3C, 0x00, 0x70}, {0x3D, 0x3D, 0x00, 0x77}, {0x3E, 0x3E, 0x00, 0x70}, {0x3F, 0x3F, 0x00, 0x77},
        {0x40, 0x5F, 0x00, 0x00}, {0x60, 0x60, 0x00, 0xFF}, {0x61, 0x61, 0x00, 0x00}, {0x62, 0x62, 0x00, 0xFF},
        {0x63, 0x69, 0x00, 0x00}, {0x6A, 0x6A, 0x00, 0xFF}, {0x6B, 0x6B, 0x00, 0x6F}, {0x6C, 0x7F, 0x00, 0x00},
        {0x80, 0x80, 0x00, 0xFF}, {0x81, 0x81, 0x00, 0x07},
        {0x82, 0x82, 0x00, 0xFF}, {0x83, 0x83, 0x00, 0x07}, {0x84, 0x84, 0x00, 0xFF}, {0x85, 0x85, 0x00, 0x07},
        {0x86, 0x86, 0x00, 0xFF}, {0x87, 0x87, 0x00, 0x07}, {0x88, 0x8C, 0x00, 0xFF}, {0x8D, 0x8D, 0x00, 0x1F},
        {0x8E, 0x8E, 0x00, 0x17}, {0x8F, 0x8F, 0x00, 0xFF}, {0x90, 0x90, 0x00, 0xEF}, {0x91, 0x91, 0x00, 0x0F},
        {0x92, 0x93, 0x00, 0x00}, {0x94, 0x94, 0x00, 0x0F}, {0x95, 0x9D, 0x00, 0xFF}, {0x9E, 0x9E, 0x00, 0x03},
        {0x9F, 0x9F, 0x00, 0x00}, {0xA0, 0xA0, 0x87, 0x8F}, {0xA1, 0xA1, 0x00, 0x00}, {0xA2, 0xA3, 0x00, 0x0F},
        {0xA4, 0xA7, 0x00, 0xFF}, {0xA8, 0xAB, 0x00, 0x00}, {0xAC, 0xAC, 0x00, 0xFF}, {0xAD, 0xAF, 0x00, 0x00},
        {0xB0, 0xB0, 0x00, 0xF8}, {0xB1, 0xB1, 0x00, 0x00}, {0xB2, 0xB2, 0x00, 0xFF}, {0xB3, 0xB3, 0x00, 0xC4}, {0xB4, 0xB4, 0x00, 0x00},
        {0xB5, 0xB5, 0x00, 0x70},
        {0xB6, 0xB6, 0x00, 0x00}, {0xB7, 0xB7, 0x00, 0x10}, {0xB8, 0xB9, 0x00, 0xFF},
    };
    auto check = [](WSMachine& m, int port, uint8_t afterZero, uint8_t afterOnes, const char* model) {
        const auto p = static_cast<uint16_t>(port);
        m.portOut8(p, 0x00);
        EXPECT_EQ(m.portIn8(p), afterZero) << model << " port " << std::hex << port << " after 0x00";
        m.portOut8(p, 0xFF);
        EXPECT_EQ(m.portIn8(p), afterOnes) << model << " port " << std::hex << port << " after 0xFF";
        m.portOut8(p, 0x00);
    };
    WSMachine wsc(idle(), true);
    int next = 0;
    for (const Range& r : colour) {
        ASSERT_EQ(r.first, next) << "the table covers every port in order";
        for (int port = r.first; port <= r.last; ++port) check(wsc, port, r.afterZero, r.afterOnes, "colour");
        next = r.last + 1;
    }
    ASSERT_EQ(next, 0xBA);

    wsc.portOut8(0x60, 0x80);  // colour mode widens the background colour, sprite base and map bases
    for (const Range& r : {Range{0x01, 0x01, 0x00, 0xFF}, Range{0x04, 0x04, 0x00, 0x3F}, Range{0x07, 0x07, 0x00, 0xFF},
                           Range{0x40, 0x40, 0x00, 0xFE}, Range{0x42, 0x42, 0x00, 0x0F}, Range{0x43, 0x43, 0x00, 0x00},
                           Range{0x48, 0x48, 0x00, 0x40}, Range{0x4A, 0x4A, 0x00, 0xFF}, Range{0x4C, 0x4C, 0x00, 0x0F},
                           Range{0x50, 0x50, 0x00, 0x0F}, Range{0x52, 0x52, 0x00, 0x5F}})
        check(wsc, r.first, r.afterZero, r.afterOnes, "colour mode");

    WSMachine ws(idle(), false);
    for (const Range& r : {Range{0x01, 0x01, 0x00, 0x07}, Range{0x04, 0x04, 0x00, 0x1F}, Range{0x07, 0x07, 0x00, 0x77},
                           Range{0x40, 0x40, 0x90, 0x90}, Range{0x52, 0x52, 0x90, 0x90}, Range{0x60, 0x60, 0x90, 0x90}})
        check(ws, r.first, r.afterZero, r.afterOnes, "monochrome");
}

TEST(WSMachine, InterruptDeliveryByPriorityAndHalt) {
    WSMachine m(idle(), false);
    for (int v = 0; v < 256; ++v) {  // vector v -> 0000:0x1000+v, each a HLT
        m.ram[4 * v] = static_cast<uint8_t>(v);
        m.ram[4 * v + 1] = 0x10;
        m.ram[4 * v + 2] = 0;
        m.ram[4 * v + 3] = 0;
    }
    for (int v = 0; v < 256; ++v) m.ram[0x1000 + v] = 0xF4;
    m.io[0xB0] = 0x08;
    m.io[0xB2] = 0x50;
    m.irqStatus = 0x50;
    m.cpu.flags |= v30::IF;
    m.execute(41);  // the entry (40) and the handler's HLT
    EXPECT_EQ(m.cpu.ip, 0x1000 + 0x0E + 1) << "vertical blank (bit 6) before line match (bit 4)";
    EXPECT_TRUE(m.cpu.halted);
    m.irqStatus = 0;
    m.cycleBudget = 0;
    m.execute(100);
    EXPECT_EQ(m.cycleBudget, 0) << "halted with nothing pending: the slice is given up";

    WSMachine h(cartridge({0xF4, 0x40, 0xF4}), false);  // hlt; inc ax; hlt
    h.cpu.flags = 0xF002;  // IF clear
    h.execute(10);
    EXPECT_TRUE(h.cpu.halted);
    const uint16_t ax = h.cpu.r[CPU::AX];
    h.io[0xB2] = 0x80;
    h.irqStatus = 0x80;
    h.execute(10);
    EXPECT_EQ(h.cpu.r[CPU::AX], ax + 1) << "a pending request ends HLT without entering it";
}

// A cartridge that falls into its 0xFF padding (a run of FF /7, no-operations, to the end of the
// image, whose far jump starts it again) or jumps into zeroed RAM (a run of ADD
// [BX+SI],AL) with interrupts coming: the runs taken at once must leave the machine as
// stepping every instruction does, line by line.
TEST(WSMachine, PaddingRunsMatchSingleSteps) {
    struct Case {
        const char* name;
        uint8_t enable;  // port 0xB2
        bool sti;        // taken as the request is pending: one instruction in its shadow, then the entry
        uint16_t di;
        bool ram = false;     // to 0000:3000 in place of the padding
        uint16_t si = 0x0100;  // BX is 0x40: 0x2FD0 adds to the RAM code at 0x3010
    };
    const Case cases[] = {
        {"line timer entered from the padding", 0x80, true, 0x1234},
        {"line timer pending with interrupts off", 0x80, false, 0x1234},
        {"line match, in the padding", 0x10, true, 0xFFFF},
        {"vertical blank and line match", 0x50, true, 0x0000},
        {"line timer entered from zeroed RAM", 0x80, true, 0x1234, true},
        {"zeroed RAM adding to its own code ahead", 0x80, true, 0x1234, true, 0x2FD0},
        {"zeroed RAM with interrupts off", 0x50, false, 0x1234, true},
    };
    for (const Case& c : cases)
        for (bool color : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (color ? ", colour" : ", mono"));
            const auto rom = cartridge(
                {
                    0xEB, 0x07,                                // jmp start
                    0x50, 0xB0, 0xFF, 0xE6, 0xB6, 0x58, 0xCF,  // handler: acknowledge all, iret
                    0xFA, 0x31, 0xC0, 0x8E, 0xD8,              // start: cli; ds = 0
                    0xB8, 0x00, 0x10, 0x8E, 0xD0, 0xBC, 0x00, 0x80,  // the stack in SRAM, 1000:8000
                    0xBB, 0x20, 0x00,                          // vectors 8-15 -> F000:0002
                    0xC7, 0x07, 0x02, 0x00, 0xC7, 0x47, 0x02, 0x00, 0xF0, 0x83, 0xC3, 0x04, 0x83, 0xFB, 0x40, 0x75, 0xEF,
                    0xB0, 0x08, 0xE6, 0xB0,                    // vector base 8
                    0xB0, 0x03, 0xE6, 0xA4, 0xB0, 0x00, 0xE6, 0xA5, 0xB0, 0x03, 0xE6, 0xA2,  // line timer of 3, repeating
                    0xB0, 0x32, 0xE6, 0x03,                    // line match at 50
                    0xB0, c.enable, 0xE6, 0xB2,
                    0xBF, static_cast<uint8_t>(c.di), static_cast<uint8_t>(c.di >> 8),
                    0xBE, static_cast<uint8_t>(c.si), static_cast<uint8_t>(c.si >> 8),
                    0xE4, 0xB4, 0x84, 0xC0, 0x74, 0xFA,        // wait for a request
                    static_cast<uint8_t>(c.sti ? 0xFB : 0x90),  // then into the padding
                    // or jmp 0000:3000
                    uint8_t(c.ram ? 0xEA : 0xFF), uint8_t(c.ram ? 0x00 : 0xFF), uint8_t(c.ram ? 0x30 : 0xFF),
                    uint8_t(c.ram ? 0x00 : 0xFF), uint8_t(c.ram ? 0x00 : 0xFF),
                },
                Header{.save = 0x01});
            WSMachine fast(rom, color), slow(rom, color);
            slow.singleSteps = true;
            for (int line = 1; line <= 3 * WSMachine::linesPerFrame; ++line) {
                fast.runLine();
                slow.runLine();
                // Where each line ends (an interrupt taken a push early or late shows), and
                // now and then the whole machine.
                ASSERT_EQ(fast.cpu.r, slow.cpu.r) << "line " << line;
                ASSERT_EQ(fast.cpu.s, slow.cpu.s) << "line " << line;
                ASSERT_EQ(fast.cpu.ip, slow.cpu.ip) << "line " << line;
                ASSERT_EQ(fast.cpu.flags, slow.cpu.flags) << "line " << line;
                ASSERT_EQ(fast.cycleBudget, slow.cycleBudget) << "line " << line;
                ASSERT_EQ(fast.irqStatus, slow.irqStatus) << "line " << line;
                if (line % 53 == 0) {
                    StateWriter a, b;
                    fast.save(a);
                    slow.save(b);
                    ASSERT_TRUE(a.data == b.data) << "line " << line;
                }
            }
        }
}

TEST(WSMachine, GeneralDMA) {
    WSMachine m(idle(), true);
    m.portOut8(0x60, 0x80);  // colour mode, where the DMA registers read back
    for (int i = 0; i < 8; ++i) m.ram[0x1000 + i] = static_cast<uint8_t>(0xA0 + i);
    const uint8_t setup[][2] = {{0x40, 0x01}, {0x41, 0x10}, {0x42, 0x00}, {0x44, 0x00}, {0x45, 0x20}, {0x46, 0x06}, {0x47, 0x00}};
    for (auto& p : setup) m.portOut8(p[0], p[1]);
    m.cycleBudget = 100;
    m.portOut8(0x48, 0x80);
    EXPECT_EQ(m.cycleBudget, 89) << "length 6 costs 11";
    EXPECT_EQ(m.ram[0x2000], 0xA0);
    EXPECT_EQ(m.ram[0x2005], 0xA5);
    EXPECT_EQ(m.ram[0x2006], 0x00);
    EXPECT_EQ(m.portIn8(0x40), 0x06);
    EXPECT_EQ(m.portIn8(0x44), 0x06);
    EXPECT_EQ(m.portIn8(0x46), 0x00);
    EXPECT_EQ(m.portIn8(0x48), 0x00);

    m.portOut8(0x46, 0x01);
    m.cycleBudget = 100;
    m.portOut8(0x48, 0x80);
    EXPECT_EQ(m.cycleBudget, 100) << "length 1 copies nothing";
}

TEST(WSMachine, SoundDMA) {
    WSMachine m(idle(), true);
    m.portOut8(0x60, 0x80);
    m.portOut8(0x52, 0x80);
    EXPECT_EQ(m.io[0x52], 0x00) << "nothing to send";
    for (int i = 0; i < 4; ++i) m.ram[0x3000 + i] = static_cast<uint8_t>(0x10 + i);
    m.portOut8(0x4A, 0x00);
    m.portOut8(0x4B, 0x30);
    m.portOut8(0x4C, 0x00);
    m.portOut8(0x4E, 0x02);
    m.portOut8(0x4F, 0x00);
    m.portOut8(0x50, 0x00);
    m.portOut8(0x52, 0x8B);  // 24 kHz, repeat
    std::vector<int> seen;
    for (int i = 0; i < 5; ++i) {
        m.soundCycles(128);
        seen.push_back(m.io[0x89]);
    }
    EXPECT_EQ(seen, (std::vector<int>{0x10, 0x11, 0x10, 0x11, 0x10}));
    EXPECT_EQ(m.io[0x52] & 0x80, 0x80);
    m.portOut8(0x52, 0x83);  // no repeat: ends after the length
    m.soundCycles(128 * 3);
    EXPECT_EQ(m.io[0x52] & 0x80, 0x00);
    EXPECT_EQ(m.soundDMALength, 0);
}

// Vertical blank starts as the line counter reaches 144, at the start of horizontal
// blank, not a line start later: a loop timed from the vertical blank interrupt with the
// line counter reads as many lines as it lasts from that moment.
TEST(WSMachine, LoopTimedFromVerticalBlankByTheLineCounter) {
    struct {
        int loops;
        int lines;  // the handler starts 40 cycles after the counter change; its timed read
                    // comes 38 + 5 x loops cycles after it
    } cases[] = {{1, 0}, {40, 0}, {41, 0}, {42, 1}, {93, 1}, {94, 2}};
    for (const auto& c : cases) {
        auto rom = cartridge({
            0xFA, 0x31, 0xC0, 0x8E, 0xD8,              // cli; xor ax,ax; mov ds,ax
            0xC7, 0x06, 0x38, 0x00, 0x00, 0x01,        // vector 0x0E = F000:0100
            0xC7, 0x06, 0x3A, 0x00, 0x00, 0xF0,
            0xB0, 0x08, 0xE6, 0xB0, 0xB0, 0x40, 0xE6, 0xB2,  // base 0x08, vertical blank on
            0xFB, 0xF4, 0xEB, 0xFE,                    // sti; hlt
        });
        const uint8_t handler[] = {
            0xE4, 0x02, 0x88, 0xC3,                    // in al,2; mov bl,al
            0xB9, static_cast<uint8_t>(c.loops), 0x00, 0xE2, 0xFE,  // mov cx,loops; loop $
            0xE4, 0x02, 0x28, 0xD8, 0xA2, 0x00, 0x02,  // in al,2; sub al,bl; mov [0x200],al
            0xB0, 0x01, 0xA2, 0x01, 0x02,              // mov byte [0x201],1
            0xB0, 0x40, 0xE6, 0xB6, 0xFA, 0xEB, 0xFE,  // acknowledge; cli; jmp $
        };
        std::copy(std::begin(handler), std::end(handler), rom.begin() + 0x100);
        WSMachine m(rom, false);
        m.runFrame();
        m.runFrame();
        ASSERT_EQ(m.ram[0x201], 1) << c.loops;
        EXPECT_EQ(m.ram[0x200], c.lines) << c.loops << " loops";
    }
}

TEST(WSMachine, FrameTimingAndLineRequests) {
    WSMachine m(idle(), false);
    m.io[0xB2] = 0xF0;
    m.io[0x03] = 10;
    m.runLine();
    EXPECT_EQ(m.line, 1);
    for (int i = 1; i < 10; ++i) m.runLine();
    EXPECT_EQ(m.irqStatus & 0x10, 0x10) << "line compare on line 10";
    m.irqStatus = 0;
    m.portOut8(0xA4, 3);
    m.portOut8(0xA5, 0);
    m.io[0xA2] = 0x03;  // line timer with reload
    for (int i = 0; i < 3; ++i) m.runLine();
    EXPECT_EQ(m.irqStatus & 0x80, 0x80);
    EXPECT_EQ(m.hblankCounter, 3);
    m.runFrame();
    EXPECT_EQ(m.line, 0);
    EXPECT_EQ(m.irqStatus & 0x40, 0x40) << "vertical blank";
}

}  // namespace
}  // namespace vantile::ws

namespace vantile::ws {
namespace {

TEST(WSMachineDeathTest, TrapPrintsHistoryAndFailsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process reads the switch
    EXPECT_EXIT(
        {
            setenv("WS_TRAP", "F0002-F0002", 1);
            WSMachine m(testing::cartridge({0x90, 0x90, 0x90, 0xEB, 0xFD}), false);
            m.runFrame();
        },
        ::testing::ExitedWithCode(3), "");  // the history goes to standard output
}

}  // namespace
}  // namespace vantile::ws

namespace vantile::ws {
namespace {

// The switches are read once per process, so each check runs in a fresh one, its
// standard output sent to standard error where the death test reads it.
TEST(WSMachineDeathTest, TraceAndPortSwitchesPrint) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            dup2(2, 1);
            setenv("WS_TRACE", "2", 1);
            setenv("WS_PORTS", "1", 1);
            setenv("WS_CLOCKLOG", "", 1);
            WSMachine m(testing::idle({.clock = 1}), false);
            m.runFrame();
            m.runFrame();
            m.portOut8(0xCA, 0x15);
            m.portIn8(0xCB);
            std::fflush(stdout);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        "B0: 00 00 00 00 00 40 .*\nframe 2  F000:0002 halted 1  IF 0  irq 00 enable 00 base 00  disp 00 lcd 01 mode 0A  "
        "A0 85 timers 00 0 0\nclock command 15 \\(\\$CB 00\\)\nclock read ");
}

}  // namespace
}  // namespace vantile::ws
