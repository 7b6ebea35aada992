// OAM DMA and timer reload timing, driven M-cycle by M-cycle on the machine's bus.
#include <gtest/gtest.h>

#include "systems/gameboy/tests/GBFixture.hpp"

namespace vantile::gb {
namespace {

using testing::makeROM;

struct Bus {
    GameBoyCore core{makeROM({}), "clock.gb", BuiltInSystem::gameboy, GameBoyModel::dmg};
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

}  // namespace
}  // namespace vantile::gb
