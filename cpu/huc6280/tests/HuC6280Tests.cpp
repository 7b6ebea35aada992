// Behaviour the single-step vectors do not cover: block moves, the interrupt sequence,
// power-on, speed changes, the memory-operand mode across an interrupt and the state.

#include "cpu/huc6280/tests/HuC6280TestBus.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>

namespace {

using namespace vantile;
using namespace vantile::huc6280;
using namespace vantile::huc6280::testing;

// Bank 0 at logical 0x0000 and 0xE000 (code), bank 0xF8 at 0x2000 (zero page, stack),
// banks 2 and 3 at 0x4000 and 0x6000 for data.
struct Fixture {
    // Must stay declared above cpu: members are built in declaration order, and cpu's initialiser
    // dereferences this pointer.
    std::unique_ptr<FlatBus> bus = std::make_unique<FlatBus>();
    HuC6280 cpu{*bus};
    Fixture() {
        cpu.mpr = {0, 0xF8, 2, 3, 4, 5, 6, 0};
        cpu.pc = 0x0200;
        // The first push lands at logical 0x21FF, the top of the stack page.
        cpu.s = 0xFF;
    }
    // Uses pc directly as a physical address, which holds only while pc is below 0x2000 and page 0
    // maps bank 0. It leaves pc alone, so the next run() starts at the first byte written.
    void code(std::initializer_list<uint8_t> bytes) {
        uint32_t at = cpu.pc;
        for (uint8_t b : bytes) bus->memory[at++] = b;
    }
    // Translates through the current page registers without logging an access: 0x21FF is page 1,
    // bank 0xF8, so physical 0x1F01FF.
    uint8_t& logical(uint16_t address) { return bus->memory[uint32_t(cpu.mpr[address >> 13]) << 13 | (address & 0x1FFF)]; }
    // Executes one instruction. Only the cycle count and access log start afresh; masterClocks,
    // lastCycleCalls and stores keep accumulating over several runs.
    void run() {
        bus->cycleCount = 0;
        bus->accesses.clear();
        cpu.execute();
    }
};

struct BlockCase {
    const char* name;
    uint8_t opcode;
    uint16_t source, destination, length;
    // Logical addresses in the order the processor must touch them, so a wrong step direction or
    // alternation shows up.
    std::vector<uint16_t> reads, writes;
};

TEST(HuC6280Block, MovesStepSourceAndDestinationByKind) {
    const BlockCase cases[] = {
        {"TII", 0x73, 0x4000, 0x6000, 3, {0x4000, 0x4001, 0x4002}, {0x6000, 0x6001, 0x6002}},
        {"TDD", 0xC3, 0x4002, 0x6002, 3, {0x4002, 0x4001, 0x4000}, {0x6002, 0x6001, 0x6000}},
        {"TIN", 0xD3, 0x4000, 0x6000, 3, {0x4000, 0x4001, 0x4002}, {0x6000, 0x6000, 0x6000}},
        {"TIA", 0xE3, 0x4000, 0x6000, 3, {0x4000, 0x4001, 0x4002}, {0x6000, 0x6001, 0x6000}},
        {"TAI", 0xF3, 0x4000, 0x6000, 4, {0x4000, 0x4001, 0x4000, 0x4001}, {0x6000, 0x6001, 0x6002, 0x6003}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.cpu.a = 0x11; f.cpu.x = 0x22; f.cpu.y = 0x33; f.cpu.setP(0x00);
        f.code({c.opcode, uint8_t(c.source), uint8_t(c.source >> 8), uint8_t(c.destination),
                uint8_t(c.destination >> 8), uint8_t(c.length), uint8_t(c.length >> 8)});
        for (int i = 0; i < 8; ++i) f.logical(uint16_t(0x4000 + i)) = uint8_t(0xA0 + i);
        f.run();
        std::vector<uint16_t> reads, writes;
        for (const auto& access : f.bus->accesses) {
            uint8_t bank = uint8_t(access.address >> 13);
            // Keeps the data banks only; the opcode and its operands are fetched from bank 0 and
            // would otherwise appear among the reads.
            if (bank != 2 && bank != 3) continue;
            uint16_t logical = uint16_t((bank == 2 ? 0x4000 : 0x6000) | (access.address & 0x1FFF));
            (access.write ? writes : reads).push_back(logical);
        }
        EXPECT_EQ(reads, c.reads);
        EXPECT_EQ(writes, c.writes);
        // A fixed 17 cycles plus 6 for each byte: 35 for length 3, 41 for length 4.
        EXPECT_EQ(f.bus->cycleCount, 17 + 6 * c.length);
        EXPECT_EQ(f.bus->lastCycleCalls, 1);
        EXPECT_EQ(f.cpu.a, 0x11); EXPECT_EQ(f.cpu.x, 0x22); EXPECT_EQ(f.cpu.y, 0x33);
        EXPECT_EQ(f.cpu.s, 0xFF);
        EXPECT_EQ(f.cpu.p(), 0x00);
        EXPECT_EQ(f.cpu.pc, 0x0207);
        EXPECT_FALSE(f.cpu.blockMove);
    }
}

TEST(HuC6280Block, LengthZeroMovesWholeSpaceAndSourceWraps) {
    Fixture f;
    // A length of 0 stands for 65536 bytes, hence 17 + 393216 cycles below.
    f.code({0x73, 0x00, 0x40, 0x00, 0x60, 0x00, 0x00});
    f.run();
    EXPECT_EQ(f.bus->cycleCount, 17 + 6 * 65536);
    Fixture g;
    g.code({0xC3, 0x00, 0x00, 0x00, 0x60, 0x02, 0x00});  // TDD from 0x0000: second byte at 0xFFFF
    g.run();
    int reads = 0;
    for (const auto& access : g.bus->accesses)
        if (!access.write && access.address == ((uint32_t(g.cpu.mpr[7]) << 13) | 0x1FFF)) ++reads;
    EXPECT_EQ(reads, 1);
}

TEST(HuC6280Interrupt, SequencePushesPAndTakesVector) {
    Fixture f;
    f.cpu.setP(0x2B);  // T, D, C, Z set
    f.logical(0xFFF8) = 0x34;
    f.logical(0xFFF9) = 0x12;
    // interrupt() is called directly instead of through run(), so the count is cleared by hand.
    f.bus->cycleCount = 0;
    f.cpu.interrupt(vectorIRQ1);
    EXPECT_EQ(f.bus->cycleCount, 8);
    EXPECT_EQ(f.bus->lastCycleCalls, 1);
    // The call comes after seven counted cycles, ahead of the eighth and last.
    EXPECT_EQ(f.bus->cycleAtLastCycle, 7);
    EXPECT_EQ(f.cpu.pc, 0x1234);
    // The return address 0x0200 is pushed high byte first, then P, at descending stack addresses.
    EXPECT_EQ(f.logical(0x21FF), 0x02);
    EXPECT_EQ(f.logical(0x21FE), 0x00);
    EXPECT_EQ(f.logical(0x21FD), 0x2B & ~0x10);  // T kept on the stack, B clear
    EXPECT_EQ(f.cpu.p() & 0x2C, 0x04);           // I set, D and T clear

    // RTI brings T back, so the next instruction runs as a memory-operand form.
    f.code({0x40});
    f.logical(0x1234) = 0x40;
    f.cpu.pc = 0x1234;
    // Pulls P and the return address, so pc is 0x0200 again and the code() call below writes
    // there.
    f.run();
    EXPECT_TRUE(f.cpu.fT);
    f.cpu.x = 0x10;
    // With T set the operand at zero page X replaces A: 0xF0 | 0x0F gives 0xFF in memory, A keeps
    // 0x55, and T is used up by this one instruction.
    f.logical(0x2010) = 0xF0;
    f.code({0x09, 0x0F});  // ORA #$0F on [X]
    f.cpu.a = 0x55;
    f.run();
    EXPECT_EQ(f.logical(0x2010), 0xFF);
    EXPECT_EQ(f.cpu.a, 0x55);
    EXPECT_TRUE(f.cpu.fN);
    EXPECT_FALSE(f.cpu.fT);
}

TEST(HuC6280Interrupt, BreakPushesAddressPlusTwoAndKeepsB) {
    Fixture f;
    f.cpu.setP(0x00);
    // BRK takes its own vector at 0xFFF6, low byte first, giving 0x9000.
    f.logical(0xFFF6) = 0x00;
    f.logical(0xFFF7) = 0x90;
    f.code({0x00, 0xEA});
    f.run();
    EXPECT_EQ(f.cpu.pc, 0x9000);
    EXPECT_EQ(f.logical(0x21FF), 0x02);
    // The pushed address is 0x0202, past the opcode and the byte after it, although BRK itself
    // sits at 0x0200.
    EXPECT_EQ(f.logical(0x21FE), 0x02);
    // B is set in the pushed copy even though P was 0 beforehand, and it stays clear in the live
    // flags.
    EXPECT_EQ(f.logical(0x21FD), 0x10);
    EXPECT_FALSE(f.cpu.fB);
    EXPECT_EQ(f.bus->cycleCount, 8);
}

TEST(HuC6280Power, ResetStateAndVectorFromBankZero) {
    Fixture f;
    // The reset vector at logical 0xFFFE is physical 0x1FFE once page 7 maps bank 0.
    f.bus->memory[0x1FFE] = 0x00;
    f.bus->memory[0x1FFF] = 0xE0;
    // Values unlike the power-on ones, so the checks below prove that power() sets both fields.
    f.cpu.cs = 3;
    f.cpu.mpl = 9;
    f.cpu.power();
    EXPECT_EQ(f.cpu.p(), 0x14);
    EXPECT_EQ(f.cpu.cs, 12);
    EXPECT_EQ(f.cpu.s, 0);
    EXPECT_EQ(f.cpu.mpl, 0);
    EXPECT_EQ(f.cpu.pc, 0xE000);
    for (uint8_t m : f.cpu.mpr) EXPECT_EQ(m, 0);
    EXPECT_EQ(f.bus->cycleCount, 0);
    EXPECT_EQ(f.bus->lastCycleCalls, 0);
}

TEST(HuC6280Speed, SwitchTakesEffectOnThirdCycle) {
    Fixture f;
    f.code({0xD4, 0xEA, 0x54});  // CSH, NOP, CSL
    f.run();
    // CSH still runs two cycles at 12 clocks and only its third at 3, 27 in total; CSL below
    // mirrors this with 18.
    EXPECT_EQ(f.bus->masterClocks, 12 + 12 + 3);
    f.bus->masterClocks = 0;
    f.run();
    EXPECT_EQ(f.bus->masterClocks, 6);
    f.bus->masterClocks = 0;
    f.run();
    EXPECT_EQ(f.bus->masterClocks, 3 + 3 + 12);
}

TEST(HuC6280Special, PageRegistersAndVideoStores) {
    Fixture f;
    f.cpu.a = 0x80;
    f.code({0x53, 0x04, 0x43, 0x00, 0x43, 0x03, 0x53, 0x00, 0x13, 0x5A});
    f.run();  // TAM #4
    // The operand is a bit mask: 4 is bit 2, which selects page register 2.
    EXPECT_EQ(f.cpu.mpr[2], 0x80);
    f.cpu.a = 0;
    f.run();  // TMA #0
    // No register is selected, so A receives the value last written by TAM; A was zeroed first to
    // make that visible.
    EXPECT_EQ(f.cpu.a, 0x80);
    f.run();  // TMA #3
    // Several bits combine by AND: 0 & 0xF8 is 0, where an OR would give 0xF8.
    EXPECT_EQ(f.cpu.a, f.cpu.mpr[0] & f.cpu.mpr[1]);
    auto before = f.cpu.mpr;
    uint8_t latch = f.cpu.mpl;
    f.cpu.a = 0x77;
    f.run();  // TAM #0
    // An empty mask must change neither the page registers nor the latch.
    EXPECT_EQ(f.cpu.mpr, before);
    EXPECT_EQ(f.cpu.mpl, latch);
    f.run();  // ST1 #$5A
    ASSERT_EQ(f.bus->stores.size(), 1u);
    EXPECT_EQ(f.bus->stores[0], std::make_pair(1, uint8_t(0x5A)));
    // Covers ST1 alone, since run() restarts the count.
    EXPECT_EQ(f.bus->cycleCount, 4);
}

TEST(HuC6280State, RoundTripsAndUnknownSpeedBecomesLow) {
    Fixture f;
    f.cpu.a = 1; f.cpu.x = 2; f.cpu.y = 3; f.cpu.s = 4; f.cpu.pc = 0x1234;
    f.cpu.mpr = {9, 8, 7, 6, 5, 4, 3, 2};
    f.cpu.mpl = 0x44; f.cpu.cs = 3; f.cpu.setP(0xA5);
    StateWriter w(64);
    f.cpu.save(w);
    ASSERT_EQ(w.data.size(), size_t(HuC6280::stateSize));
    Fixture g;
    StateReader r(w.data);
    g.cpu.load(r);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(g.cpu.a, 1); EXPECT_EQ(g.cpu.s, 4); EXPECT_EQ(g.cpu.pc, 0x1234);
    EXPECT_EQ(g.cpu.mpr, f.cpu.mpr); EXPECT_EQ(g.cpu.mpl, 0x44);
    EXPECT_EQ(g.cpu.cs, 3); EXPECT_EQ(g.cpu.p(), 0xA5);

    // 7 is neither of the two speeds, 3 and 12, so loading must fall back to 12.
    w.data[15] = 7;  // cs low byte
    StateReader r2(w.data);
    g.cpu.load(r2);
    EXPECT_EQ(g.cpu.cs, 12);
}

}  // namespace
