// Instruction-boundary logic: interrupt entries in every mode, NMI edges, EI delay,
// HALT, prefix chains, the LD A,I/R quirk, reset and run().

#include "cpu/z80/tests/Z80TestBus.hpp"

#include <gtest/gtest.h>

namespace {

using namespace vantile::z80;
using vantile::z80::testing::TestBus;

// These tests move the CPU one step() at a time, change its interrupt inputs between steps, and
// check where PC lands, what was pushed and how much time passed. Each test gets its own bus and
// CPU, with code at 0x1000 and the stack growing down from 0x8000. The bus is declared before the
// CPU because the CPU is constructed from it.
struct Z80Boundary : ::testing::Test {
    TestBus bus;
    Z80 cpu{bus};
    void SetUp() override {
        cpu.pc = 0x1000;
        cpu.sp = 0x8000;
    }
    // Reads the word at SP, low byte first, so it gives the return address only while nothing else
    // has been pushed or popped since the entry. SP + 1 is computed as an int and does not wrap,
    // so SP must be below 0xFFFF.
    uint16_t stackedPC() const { return static_cast<uint16_t>(bus.memory[cpu.sp] | bus.memory[cpu.sp + 1] << 8); }
    uint64_t stepTime() {
        uint64_t start = cpu.tStates;
        cpu.step();
        return cpu.tStates - start;
    }
};

struct Entry {
    const char* name;
    bool nmi;
    int mode;
    uint8_t vector;
    int tStates;
    uint16_t target;
    const char* calls;
};

class Z80InterruptEntry : public Z80Boundary, public ::testing::WithParamInterface<Entry> {};

// Each entry from a HALT: the return address is the one after HALT; R counts the entry.
TEST_P(Z80InterruptEntry, FromHalt) {
    const Entry& row = GetParam();
    bus.load(0x1000, {0x76});
    bus.load(0x20FE, {0x34, 0x12});  // IM 2 table entry for vector 0xFE with I = 0x20
    cpu.i = 0x20;
    cpu.interruptMode = row.mode;
    cpu.iff1 = cpu.iff2 = true;
    // This step runs HALT itself; the next one is an idle halted cycle, with PC already past the
    // instruction.
    cpu.step();
    ASSERT_TRUE(cpu.halted);
    EXPECT_EQ(stepTime(), 4u);  // halted cycle
    EXPECT_EQ(cpu.pc, 0x1001);

    bus.vector = row.vector;
    if (row.nmi) cpu.setNMILine(true);
    else cpu.irqLine = true;
    uint8_t r = cpu.r;
    // Logging starts only now, so the log holds the entry alone and not the HALT cycles.
    bus.logging = true;
    EXPECT_EQ(stepTime(), static_cast<uint64_t>(row.tStates));
    EXPECT_EQ(bus.log, row.calls);
    EXPECT_FALSE(cpu.halted);
    EXPECT_EQ(cpu.pc, row.target);
    EXPECT_EQ(cpu.wz, row.target);
    // Two bytes are pushed, the high one at 0x7FFF first and then the low one at 0x7FFE.
    EXPECT_EQ(cpu.sp, 0x7FFE);
    EXPECT_EQ(stackedPC(), 0x1001);
    EXPECT_FALSE(cpu.iff1);
    EXPECT_EQ(cpu.iff2, row.nmi);  // NMI keeps IFF2 for RETN
    // R counts in its low seven bits only, so the difference is masked to stay right across a
    // wrap.
    EXPECT_EQ((cpu.r - r) & 0x7F, 1);
    EXPECT_EQ(cpu.q, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, Z80InterruptEntry,
    ::testing::Values(Entry{"nmi", true, 1, 0xFF, 11, 0x0066, "F1001 I1 W7FFF W7FFE"},
                      Entry{"im0_rst38", false, 0, 0xFF, 13, 0x0038, "A I1 W7FFF W7FFE"},
                      Entry{"im0_rst10", false, 0, 0xD7, 13, 0x0010, "A I1 W7FFF W7FFE"},
                      Entry{"im1", false, 1, 0x00, 13, 0x0038, "A I1 W7FFF W7FFE"},
                      Entry{"im2", false, 2, 0xFE, 19, 0x1234, "A I1 W7FFF W7FFE R20FE R20FF"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Z80Boundary, InterruptMode2VectorWrapsAt16Bits) {
    bus.load(0xFFFF, {0x78});
    bus.load(0x0000, {0x56});
    // I = 0xFF and vector 0xFF give table address 0xFFFF. The low byte 0x78 comes from there and
    // the high byte 0x56 from 0x0000, which makes 0x5678.
    cpu.i = 0xFF;
    bus.vector = 0xFF;
    cpu.interruptMode = 2;
    cpu.iff1 = cpu.iff2 = true;
    cpu.irqLine = true;
    cpu.step();
    EXPECT_EQ(cpu.pc, 0x5678);
}

// Mode 0 runs the data-bus byte as an opcode; its operands come from memory at PC.
TEST_F(Z80Boundary, InterruptMode0TakesOperandsFromMemory) {
    bus.load(0x1000, {0x34, 0x12});
    bus.vector = 0xCD;  // CALL 0x1234
    cpu.iff1 = cpu.iff2 = true;
    cpu.irqLine = true;
    bus.logging = true;
    // The 17 T-states of CALL plus 2 for the longer acknowledge cycle, the same surcharge that
    // takes RST from 11 to 13.
    EXPECT_EQ(stepTime(), 19u);
    EXPECT_EQ(bus.log, "A R1000 R1001 I1 W7FFF W7FFE");
    EXPECT_EQ(cpu.pc, 0x1234);
    // The opcode came from the bus and did not advance PC; only the two operand reads did.
    EXPECT_EQ(stackedPC(), 0x1002);
}

TEST_F(Z80Boundary, MaskedInterruptWaitsForIFF1) {
    cpu.irqLine = true;
    EXPECT_EQ(stepTime(), 4u);  // NOP, interrupts disabled
    EXPECT_EQ(cpu.pc, 0x1001);
}

TEST_F(Z80Boundary, InstructionAfterEIRunsBeforeTheInterrupt) {
    bus.load(0x1000, {0xFB, 0xFB, 0x00, 0x00});  // EI EI NOP
    cpu.interruptMode = 1;
    cpu.irqLine = true;
    cpu.step();  // EI
    cpu.step();  // EI again: still no interrupt
    // The second EI starts the delay again, so the interrupt has to wait for the NOP as well.
    EXPECT_EQ(cpu.pc, 0x1002);
    cpu.step();  // NOP
    EXPECT_EQ(cpu.pc, 0x1003);
    cpu.step();
    EXPECT_EQ(cpu.pc, 0x0038);
    EXPECT_EQ(stackedPC(), 0x1003);
}

TEST_F(Z80Boundary, NMIIsTakenRightAfterEI) {
    bus.load(0x1000, {0xFB, 0x00});
    cpu.step();
    cpu.setNMILine(true);
    cpu.step();
    EXPECT_EQ(cpu.pc, 0x0066);
    EXPECT_EQ(stackedPC(), 0x1001);
    // The NMI entry also ends the EI delay; it must not carry over into the handler.
    EXPECT_FALSE(cpu.eiDelay);
    EXPECT_TRUE(cpu.iff2);  // RETN brings the enabled state back
}

TEST_F(Z80Boundary, NMIIsEdgeTriggered) {
    bus.load(0x0066, {0x00, 0x00, 0x00});
    cpu.setNMILine(true);
    // The line is already high, so this call is no rising edge and requests nothing.
    cpu.setNMILine(true);
    cpu.step();
    EXPECT_EQ(cpu.pc, 0x0066);
    cpu.step();
    EXPECT_EQ(cpu.pc, 0x0067);  // held high: no second NMI
    cpu.setNMILine(false);
    EXPECT_FALSE(cpu.nmiPending);
    cpu.setNMILine(true);
    cpu.setNMILine(false);  // lowering does not cancel the latched request
    cpu.step();
    EXPECT_EQ(cpu.pc, 0x0066);
}

TEST_F(Z80Boundary, HaltWithInterruptsDisabledKeepsFetchingAfterHalt) {
    bus.load(0x1000, {0x76});
    cpu.step();
    bus.logging = true;
    for (int k = 0; k < 3; ++k) {
        uint8_t r = cpu.r;
        EXPECT_EQ(stepTime(), 4u);
        EXPECT_EQ(cpu.pc, 0x1001);
        EXPECT_EQ((cpu.r - r) & 0x7F, 1);
    }
    // The halted CPU keeps fetching the byte after HALT and discards it, so PC stays at 0x1001
    // while R goes on counting.
    EXPECT_EQ(bus.log, "F1001 F1001 F1001");
}

TEST_F(Z80Boundary, RKeepsBit7AndWrapsItsLowBits) {
    // The low seven bits go from 0x7F to 0 while bit 7 stays: 0xFF becomes 0x80.
    cpu.r = 0xFF;
    cpu.step();
    EXPECT_EQ(cpu.r, 0x80);
    bus.load(0x1001, {0xED, 0x4F});  // LD R,A writes all eight bits
    cpu.a = 0x7F;
    cpu.step();
    EXPECT_EQ(cpu.r, 0x7F);
}

// DD DD DD 21 nn nn: one prefix per step; an IRQ waits for the instruction's end.
TEST_F(Z80Boundary, PrefixChainsRunOnePrefixPerStep) {
    bus.load(0x1000, {0xDD, 0xDD, 0xFD, 0x21, 0x34, 0x12});
    cpu.interruptMode = 1;
    cpu.iff1 = cpu.iff2 = true;
    uint8_t r = cpu.r;
    // The first step fetches DD and then finds another prefix, so it stops after two fetches and
    // keeps the second in pendingPrefix. The next step replaces that with FD, and the third runs
    // LD IY,nn in 10 T-states.
    EXPECT_EQ(stepTime(), 8u);
    EXPECT_EQ(cpu.pendingPrefix, 0xDD);
    // Raised in the middle of the chain, the request may be taken only after the whole
    // instruction; the stacked 0x1006 checks this.
    cpu.irqLine = true;
    EXPECT_EQ(stepTime(), 4u);
    EXPECT_EQ(cpu.pendingPrefix, 0xFD);
    EXPECT_EQ(stepTime(), 10u);
    EXPECT_EQ(cpu.pendingPrefix, 0);
    EXPECT_EQ(cpu.iy, 0x1234);  // the last prefix decides
    EXPECT_EQ(cpu.ix, 0xFFFF);
    EXPECT_EQ((cpu.r - r) & 0x7F, 4);
    cpu.step();
    EXPECT_EQ(cpu.pc, 0x0038);
    EXPECT_EQ(stackedPC(), 0x1006);
}

struct Quirk {
    const char* name;
    Z80Model model;
    bool nmi;
    uint8_t opcode;
    bool parityInHandler;
};

class Z80LDAIQuirk : public Z80Boundary, public ::testing::WithParamInterface<Quirk> {};

TEST_P(Z80LDAIQuirk, ParityAtTheAcceptedInterrupt) {
    const Quirk& row = GetParam();
    cpu.model = row.model;
    cpu.interruptMode = 1;
    cpu.iff1 = cpu.iff2 = true;
    cpu.i = 0x80;
    bus.load(0x1000, {0xED, row.opcode});
    cpu.step();
    EXPECT_TRUE(cpu.f & FP);  // IFF2 copied
    EXPECT_TRUE(cpu.afterLDAIR);
    if (row.nmi) cpu.setNMILine(true);
    else cpu.irqLine = true;
    cpu.step();
    EXPECT_EQ(cpu.pc, row.nmi ? 0x0066 : 0x0038);
    // On the NMOS model, an interrupt accepted right after the load clears P/V although IFF2 was
    // 1; the CMOS model keeps it. The marker is cleared on both.
    EXPECT_EQ((cpu.f & FP) != 0, row.parityInHandler);
    EXPECT_FALSE(cpu.afterLDAIR);
}

INSTANTIATE_TEST_SUITE_P(Models, Z80LDAIQuirk,
                         ::testing::Values(Quirk{"nmos_irq_ldai", Z80Model::nmos, false, 0x57, false},
                                           Quirk{"nmos_nmi_ldar", Z80Model::nmos, true, 0x5F, false},
                                           Quirk{"cmos_irq_ldai", Z80Model::cmos, false, 0x57, true},
                                           Quirk{"cmos_nmi_ldar", Z80Model::cmos, true, 0x5F, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Z80Boundary, LDAIQuirkLastsOneBoundaryOnly) {
    cpu.iff1 = cpu.iff2 = true;
    cpu.interruptMode = 1;
    bus.load(0x1000, {0xED, 0x57, 0x00});
    cpu.step();
    cpu.step();  // NOP: the boundary passes without an interrupt
    EXPECT_FALSE(cpu.afterLDAIR);
    cpu.irqLine = true;
    cpu.step();
    // The NOP in between used up the marker, so even on the NMOS model the interrupt leaves P/V
    // set.
    EXPECT_TRUE(cpu.f & FP);
}

TEST_F(Z80Boundary, InitialStateAndReset) {
    // A separate CPU is needed because SetUp has already changed pc and sp of the shared one.
    TestBus fresh;
    Z80 z(fresh);
    EXPECT_EQ(z.af(), 0xFFFF);
    EXPECT_EQ(z.bc(), 0xFFFF);
    EXPECT_EQ(z.de(), 0xFFFF);
    EXPECT_EQ(z.hl(), 0xFFFF);
    EXPECT_EQ(z.a2 << 8 | z.f2, 0xFFFF);
    EXPECT_EQ(z.sp, 0xFFFF);
    EXPECT_EQ(z.ix, 0xFFFF);
    EXPECT_EQ(z.iy, 0xFFFF);
    EXPECT_EQ(z.pc, 0);
    EXPECT_EQ(z.model, Z80Model::nmos);

    z.setBC(0x1234);
    z.setHL(0x5678);
    z.a = 0;
    z.pc = 0x4000;
    z.interruptMode = 2;
    z.iff1 = z.halted = z.irqLine = true;
    z.tStates = 99;
    // reset() restores AF, PC, the interrupt mode, IFF1 and the halted state. BC, HL and the
    // T-state count survive, and so does irqLine, which is an input driven from outside.
    z.reset();
    EXPECT_EQ(z.bc(), 0x1234);
    EXPECT_EQ(z.hl(), 0x5678);
    EXPECT_EQ(z.af(), 0xFFFF);
    EXPECT_EQ(z.pc, 0);
    EXPECT_EQ(z.interruptMode, 0);
    EXPECT_FALSE(z.iff1);
    EXPECT_FALSE(z.halted);
    EXPECT_TRUE(z.irqLine);
    EXPECT_EQ(z.tStates, 99u);
}

TEST_F(Z80Boundary, RunStopsAtTheFirstBoundaryAtOrPastTheTarget) {
    bus.load(0x1000, {0x01, 0x00, 0x00});  // LD BC,nn (10 T-states)
    cpu.tStates = 100;
    // The target is an absolute T-state count, so a target equal to or below the current count
    // runs nothing.
    cpu.run(100);
    cpu.run(50);
    EXPECT_EQ(cpu.tStates, 100u);
    EXPECT_EQ(cpu.pc, 0x1000);
    cpu.run(101);
    // Instructions are not split: the 10 T-state load starts at 100, below the target 101, and
    // ends at 110.
    EXPECT_EQ(cpu.tStates, 110u);  // the overshoot stays
    EXPECT_EQ(cpu.pc, 0x1003);
}

}  // namespace
