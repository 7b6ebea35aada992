// OAM DMA and timer reload timing, driven M-cycle by M-cycle on the machine's bus.
#include <gtest/gtest.h>

#include "systems/gameboy/tests/GBFixture.hpp"

namespace vantile::gb {
namespace {

using testing::makeROM;

struct Bus {
    GBCore core{makeROM({}), "clock.gb", BuiltInSystem::gameboy, GBModel::dmg};
    GBMachine& m = core.machine();
    Bus() {
        m.cycleWrite(0xFF40, 0x00);  // display off: object memory is the processor's
        m.oam[0] = 0x12;
        m.wram[0] = 0x34;  // what a transfer from 0xC000 copies there
    }
    void idle(int cycles) {
        for (int i = 0; i < cycles; ++i) m.idleCycle();
    }
};

// The write is M-cycle 0; a transfer holds object memory from M-cycle 2 for 160 M-cycles.
TEST(OAMDMA, HoldsObjectMemoryForItsLengthFromTheSecondCycleAfterTheWrite) {
    for (int at : {1, 2, 100, 161, 162}) {
        Bus b;
        b.m.cycleWrite(0xFF46, 0xC0);
        b.idle(at - 1);
        const bool held = at >= 2 && at <= 161;
        EXPECT_EQ(b.m.cycleRead(0xFE00), held ? 0xFF : at == 1 ? 0x12 : 0x34) << "M-cycle " << at;
    }
}

// A transfer started while another runs takes over two cycles later, the old one holding
// object memory meanwhile; it then lasts its full length.
TEST(OAMDMA, RestartKeepsObjectMemoryHeldAndRunsItsFullLength) {
    for (int at : {1, 2, 161, 162}) {
        Bus b;
        b.m.cycleWrite(0xFF46, 0xC0);
        b.idle(50);
        b.m.cycleWrite(0xFF46, 0xC0);
        b.idle(at - 1);
        EXPECT_EQ(b.m.cycleRead(0xFE00), at <= 161 ? 0xFF : 0x34) << "M-cycle " << at << " after the restart";
    }
}

// TIMA overflows at an edge, reads 0 for an M-cycle, then takes TMA: a write in the
// overflow cycle cancels the reload, one in the reload cycle is lost, and a TMA write in
// the reload cycle lands in TIMA too.
TEST(Timer, ReloadCycleIgnoresTIMAWritesAndPassesTMAWrites) {
    struct Case {
        int reg;     // 0x05 TIMA, 0x06 TMA
        int cycle;   // M-cycles after the overflow edge
        uint8_t tima;
    };
    const Case cases[] = {{0x05, -1, 0x80}, {0x05, 0, 0x7F}, {0x05, 1, 0xFE}, {0x05, 2, 0x7F},
                          {0x06, 0, 0x7F}, {0x06, 1, 0x7F}, {0x06, 2, 0xFE}};
    for (const Case& c : cases) {
        Bus b;
        b.m.cycleWrite(0xFF06, 0xFE);
        b.m.cycleWrite(0xFF07, 0x05);  // 262,144 Hz: an edge every 4 M-cycles
        b.m.cycleWrite(0xFF04, 0x00);  // the divider starts at 0 here: the edge lands 4 M-cycles on
        b.m.cycleWrite(0xFF05, 0xFF);
        b.idle(2 + c.cycle);
        b.m.cycleWrite(static_cast<uint16_t>(0xFF00 + c.reg), 0x7F);
        EXPECT_EQ(b.m.cycleRead(0xFF05), c.tima) << "write to " << std::hex << c.reg << std::dec << " at M-cycle "
                                                   << c.cycle;
    }
}

// The timer's request comes as its reload's M-cycle starts. A running processor, which
// samples a T-cycle into its fetch's M-cycle, dispatches in that M-cycle; a halted one
// samples its wake 2 T-cycles sooner, a T-cycle before its M-cycle ends, and so enters
// the handler an M-cycle later on the monochrome models (gbmicrotest's int_timer_halt
// against int_timer_nops). The Color samples both at the M-cycle's start: the same.
TEST(Timer, AHaltedProcessorTakesTheRequestAnMCycleAfterARunningOne) {
    for (GBModel model : {GBModel::dmg, GBModel::cgb}) {
        int64_t handlerAt[2] = {};
        for (bool halt : {false, true}) {
            std::vector<uint8_t> program = {0xF3, 0x3E, 0x04, 0xE0, 0xFF, 0xAF, 0xE0, 0x0F,  // DI, IE timer, IF 0
                                            0x3E, 0xFC, 0xE0, 0x05, 0x3E, 0x05, 0xE0, 0x07,  // TIMA 0xFC, TAC 262 kHz
                                            0xE0, 0x04, 0xFB, halt ? uint8_t{0x76} : uint8_t{0x00}};  // DIV, EI, HALT or NOP
            program.insert(program.end(), 64, 0x00);
            GBCore core(makeROM({.program = program}), "timer.gb",
                        model == GBModel::cgb ? BuiltInSystem::gameboycolor : BuiltInSystem::gameboy, model);
            GBMachine& m = core.machine();
            bool halted = false;
            for (int i = 0; i < 200 && m.cpu.pc != 0x50; ++i) {
                m.step();
                halted |= m.cpu.halted;
            }
            ASSERT_EQ(m.cpu.pc, 0x50);
            EXPECT_EQ(halted, halt);
            handlerAt[halt] = m.totalUnits;
        }
        const int64_t unitsPerMCycle = 8;
        EXPECT_EQ(handlerAt[1] - handlerAt[0], model == GBModel::cgb ? 0 : unitsPerMCycle)
            << (model == GBModel::cgb ? "cgb" : "dmg");
    }
}

// The serial clock is divided from the divider: a transfer ends on the clock's eighth
// fall, wherever in the clock's period SC was written.
TEST(Serial, TransferEndsOnTheDividersClockNotAFixedTimeAfterTheWrite) {
    std::vector<int> ends;
    for (int start : {0, 10, 30, 60}) {
        Bus b;
        b.m.cycleWrite(0xFF0F, 0x00);
        b.m.cycleWrite(0xFF04, 0x00);
        b.idle(start);
        b.m.cycleWrite(0xFF02, 0x81);
        int cycle = start + 1;
        while (!(b.m.cycleRead(0xFF0F) & 0x08) && cycle < 2000) ++cycle;
        EXPECT_EQ(b.m.cycleRead(0xFF01), 0xFF);
        EXPECT_EQ(b.m.cycleRead(0xFF02) & 0x80, 0);
        ends.push_back(cycle);
    }
    for (int end : ends) EXPECT_EQ(end, ends[0]) << "M-cycles from the DIV write to the serial interrupt";
    EXPECT_LE(ends[0], 8 * 128 + 64);
}

// The Super Game Boy's start-up program sends the header bit by bit, a set bit one
// M-cycle quicker; the Color's takes longer for a monochrome cartridge.
TEST(StartState, DividerFollowsTheStartUpProgramsLength) {
    // `checksum` goes into the header's global checksum, which no other header byte covers.
    auto divider = [](uint8_t checksum, GBModel model, uint8_t cgbFlag = 0) {
        auto rom = makeROM({.cgbFlag = cgbFlag});
        rom[0x14F] = checksum;
        GBCore core(rom, "div.gb", model == GBModel::cgb ? BuiltInSystem::gameboycolor : BuiltInSystem::gameboy,
                         model);
        return static_cast<int>(core.machine().divCounter);
    };
    EXPECT_EQ(divider(0x00, GBModel::sgb) - divider(0x01, GBModel::sgb), 4);
    EXPECT_EQ(divider(0x00, GBModel::sgb) - divider(0x70, GBModel::sgb), 12);
    EXPECT_EQ(divider(0x00, GBModel::dmg), divider(0x70, GBModel::dmg));
    EXPECT_EQ(divider(0x00, GBModel::dmg), 0xABCC);
    EXPECT_EQ(divider(0x00, GBModel::cgb), 0x2678);
    EXPECT_EQ(divider(0x00, GBModel::cgb, 0x80), 0x1EA0);
}

TEST(StartState, DisplayHandsOverInVerticalBlank) {
    // Where the start-up program leaves the display: the monochrome models on line 153
    // with LY already 0, the Color on line 144 (148 with a monochrome game). Counted in
    // dots: until LY or STAT's mode first changes, and until the first frame is handed off.
    // The monochrome models' vertical blank ends 4 dots before line 0, in mode 0
    // (gbmicrotest's poweron_stat_005 and _006 read mode 1, then mode 0).
    struct Case {
        const char* what;
        GBModel model;
        uint8_t cgbFlag;
        uint8_t ly, stat;
        int firstChange;  // dots
        uint8_t lyThen, modeThen;
        int firstFrame;  // dots
    };
    const Case cases[] = {
        {"dmg", GBModel::dmg, 0x00, 0, 0x85, 55, 0, 0, 59 + 144 * 456},
        {"sgb", GBModel::sgb, 0x00, 0, 0x85, 295, 0, 0, 299 + 144 * 456},
        {"cgb", GBModel::cgb, 0x80, 144, 0x81, 284, 145, 1, 284 + 9 * 456 + 144 * 456},
        {"cgb, monochrome game", GBModel::cgb, 0x00, 148, 0x81, 96, 149, 1, 96 + 5 * 456 + 144 * 456},
    };
    for (const Case& c : cases) {
        GBCore core(makeROM({.cgbFlag = c.cgbFlag, .program = {0x18, 0xFE}}), "start.gb",
                    c.model == GBModel::cgb ? BuiltInSystem::gameboycolor : BuiltInSystem::gameboy, c.model);
        GBMachine& m = core.machine();
        EXPECT_EQ(m.io[0x44], c.ly) << c.what;
        EXPECT_EQ(m.io[0x41], c.stat) << c.what;
        int dots = 0;
        while (m.io[0x44] == c.ly && (m.io[0x41] & 3) == 1 && dots < 1000) m.advance(1), ++dots;
        EXPECT_EQ(dots, c.firstChange) << c.what;
        EXPECT_EQ(m.io[0x44], c.lyThen) << c.what;
        EXPECT_EQ(m.io[0x41] & 3, c.modeThen) << c.what;
        while (!m.frameReady && dots < 80000) m.advance(1), ++dots;
        EXPECT_EQ(dots, c.firstFrame) << c.what;
    }
}

// Releasing a JOYP select line takes a moment on the monochrome models: for 48 units
// (6 M-cycles) after releasing the directions, 24 (3) after releasing the buttons, both
// old and new lines select, while JOYP shows the new bits. The Color switches at once.
TEST(Joypad, ReleasedSelectLineKeepsSelectingForAMomentOnMonochrome) {
    struct Case {
        uint8_t from, to;
        uint8_t key;  // pressed, joypad line order: bit 0 right ... bit 4 A
        int mCycles;  // reads after the write that still see the old line
    };
    const Case cases[] = {{0x20, 0x10, 0x01, 5}, {0x10, 0x20, 0x10, 2}};
    for (const Case& c : cases)
        for (GBModel model : {GBModel::dmg, GBModel::cgb}) {
            GBCore core(makeROM({}), "joyp.gb", model == GBModel::cgb ? BuiltInSystem::gameboycolor : BuiltInSystem::gameboy,
                             model);
            GBMachine& m = core.machine();
            m.setKeys(c.key);
            m.cycleWrite(0xFF00, c.from);
            ASSERT_EQ(m.cycleRead(0xFF00) & 0x0F, 0x0E) << "the key shows on its own line";
            m.cycleWrite(0xFF00, c.to);
            const int expected = model == GBModel::dmg ? c.mCycles : 0;
            int held = 0;
            for (int i = 0; i < 10; ++i) {
                const uint8_t v = m.cycleRead(0xFF00);
                EXPECT_EQ(v & 0x30, c.to) << "JOYP shows the new select bits";
                if ((v & 0x0F) != 0x0F) held = i + 1;
            }
            EXPECT_EQ(held, expected) << (model == GBModel::dmg ? "dmg " : "cgb ") << std::hex << int(c.from);
        }
}

}  // namespace
}  // namespace vantile::gb
