// Interrupt acceptance, the TMP95C061 peripherals, whole programs and the state block.
#include "cpu/tlcs900/TMP95C061.hpp"
#include "cpu/tlcs900/tests/TLCS900TestSupport.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

using namespace vantile::tlcs900::testing;
using vantile::tlcs900::TMP95C061;

namespace {

constexpr uint32_t SYSTEM_ORG = 0x200000;
constexpr uint32_t HANDLER = 0x300000;
uint32_t iff(const Machine& m) { return (m.reg(1) >> 12) & 7; }

// ---- Interrupts ----

TEST(TLCS900Interrupts, OneInstructionRunsAfterEi) {
    Machine m;
    Asm a(SYSTEM_ORG);
    a.ldByte8(0x71, 0x05).ei(0).nop().nop();
    m.boot(a);
    m.vector(0x2C, HANDLER);
    m.step();
    vt_tlcs900_set_input(m.cpu, 7, 1);  // INT4 at level 5
    m.step();                           // EI
    m.step();                           // the NOP after it runs first
    EXPECT_EQ(m.reg(0), SYSTEM_ORG + 6);
    m.step();
    EXPECT_EQ(m.reg(5), 0x100u - 6);
    EXPECT_EQ(m.dword(0x100 - 4), SYSTEM_ORG + 6);
    EXPECT_EQ(m.word(0x100 - 6), 0x8800u);  // SR as it was, IFF 0
    EXPECT_EQ(iff(m), 6u);
    EXPECT_EQ(vt_tlcs900_read8(m.cpu, 0x71), 0x05);  // request taken
    EXPECT_EQ(m.reg(0), HANDLER + 1);                 // and the handler's first NOP ran
}

TEST(TLCS900Interrupts, MaskFourTakesLevelFourNotThree) {
    Machine m;
    Asm a(SYSTEM_ORG);
    a.ldByte8(0x71, 0x43).ei(4);  // INT4 level 3, INT5 level 4
    m.boot(a);
    m.vector(0x2C, HANDLER);
    m.vector(0x30, HANDLER + 0x100);
    m.step();
    m.step();
    vt_tlcs900_set_input(m.cpu, 7, 1);
    for (int i = 0; i < 4; ++i) m.step();
    EXPECT_LT(m.reg(0), HANDLER);
    vt_tlcs900_set_input(m.cpu, 8, 1);
    m.step();
    EXPECT_EQ(m.reg(0), HANDLER + 0x101);
    EXPECT_EQ(iff(m), 5u);
    EXPECT_EQ(vt_tlcs900_read8(m.cpu, 0x71), 0x4B);  // INT4 still waiting
}

TEST(TLCS900Interrupts, LevelSixMasksEverything) {
    Machine m;
    Asm a(SYSTEM_ORG);
    a.ldByte8(0x71, 0x06).ei(0);
    m.boot(a);
    m.vector(0x2C, HANDLER);
    m.step();
    m.step();
    vt_tlcs900_set_input(m.cpu, 7, 1);
    m.step();
    m.step();
    EXPECT_EQ(m.reg(0), HANDLER + 1);
    EXPECT_EQ(iff(m), 7u);
}

TEST(TLCS900Interrupts, NmiIgnoresTheMaskAndPushesSixBytes) {
    Machine m;
    Asm a(SYSTEM_ORG);
    m.boot(a);
    m.vector(0x20, HANDLER);
    vt_tlcs900_set_input(m.cpu, 0, 1);
    EXPECT_EQ(m.step(), 18 + 2);
    EXPECT_EQ(m.reg(5), 0x100u - 6);
    EXPECT_EQ(iff(m), 7u);
    EXPECT_EQ(m.dword(0xFC), SYSTEM_ORG);
    EXPECT_EQ(m.reg(0), HANDLER + 1);
}

TEST(TLCS900Interrupts, EqualLevelsGoToTheLowerVector) {
    Machine m;
    Asm a(SYSTEM_ORG);
    a.ldByte8(0x71, 0x33).ei(0);
    m.boot(a);
    m.vector(0x2C, HANDLER);
    m.vector(0x30, HANDLER + 0x100);
    m.step();
    vt_tlcs900_set_input(m.cpu, 8, 1);
    vt_tlcs900_set_input(m.cpu, 7, 1);
    m.step();
    m.step();
    m.step();
    EXPECT_EQ(m.reg(0), HANDLER + 1);
}

TEST(TLCS900Interrupts, HaltEndsOnARequest) {
    Machine m;
    Asm a(SYSTEM_ORG);
    a.ldByte8(0x71, 0x01).ei(0).halt();
    m.boot(a);
    m.vector(0x2C, HANDLER);
    for (int i = 0; i < 4; ++i) m.step();
    EXPECT_EQ(vt_tlcs900_halted(m.cpu), 1u);
    EXPECT_EQ(m.step(), 8);
    vt_tlcs900_set_input(m.cpu, 7, 1);
    m.step();
    EXPECT_EQ(vt_tlcs900_halted(m.cpu), 0u);
    EXPECT_EQ(m.dword(0xFC), SYSTEM_ORG + 6);  // returns after the HALT
}

TEST(TLCS900Interrupts, TimerMatchWaitsForSomethingToAskForACheck) {
    Machine m;
    Asm a(SYSTEM_ORG);
    a.ldByte8(0x22, 1).ldByte8(0x24, 0x01).ldByte8(0x73, 0x05).ldByte8(0x20, 0x81).ei(0);
    const uint32_t loop = a.here();
    a.jr(T, loop);
    m.boot(a);
    m.vector(0x40, HANDLER);
    vt_tlcs900_run(m.cpu, 1000);
    EXPECT_NE(vt_tlcs900_read8(m.cpu, 0x73) & 0x08, 0);
    EXPECT_EQ(m.reg(0), loop);
    vt_tlcs900_set_input(m.cpu, 15, 0);  // any input call asks for a check
    m.step();
    EXPECT_EQ(m.reg(0), HANDLER + 1);
}

// ---- Peripherals ----

TEST(TMP95C061Timers, TregZeroMatchesEvery256Ticks) {
    Machine m;
    Asm a(SYSTEM_ORG);
    a.jr(T, SYSTEM_ORG);
    m.boot(a);
    vt_tlcs900_write8(m.cpu, 0x22, 0);
    vt_tlcs900_write8(m.cpu, 0x24, 0x01);  // prescaler / 128
    vt_tlcs900_write8(m.cpu, 0x20, 0x81);
    EXPECT_EQ(vt_tlcs900_run(m.cpu, 32765), 32765);
    EXPECT_EQ(vt_tlcs900_read8(m.cpu, 0x73) & 0x08, 0);
    vt_tlcs900_run(m.cpu, 5);
    EXPECT_NE(vt_tlcs900_read8(m.cpu, 0x73) & 0x08, 0);
}

TEST(TMP95C061Timers, PrescalerTicksAndSixteenBitMode) {
    TMP95C061 t(6144000);
    t.trun = 0x81;
    t.t01mod = 0x01;
    t.treg[0] = 0;
    t.timer_prescaler = 100;
    t.cycles = 300;  // 100 -> 400 crosses 128, 256 and 384
    t.tlcs900_handle_timers();
    EXPECT_EQ(t.timer_count[0], 3);

    TMP95C061 u(6144000);
    u.trun = 0x03;
    u.t01mod = 0x40;  // 16-bit: timer 1 counts timer 0's matches
    u.treg[0] = 2;
    u.treg[1] = 3;
    u.timer_ticks[0] = 2 + 512;
    u.tlcs900_handle_timers();
    EXPECT_EQ(u.inte[3], 0x80);  // timer 1 only
    EXPECT_EQ(u.timer_count[0], 0);
    EXPECT_EQ(u.timer_count[1], 0);
}

TEST(TMP95C061Timers, FlipFlopWritesDrivePortA) {
    Machine m;
    m.boot(Asm(SYSTEM_ORG));
    vt_tlcs900_write8(m.cpu, 0x25, 0x00);  // invert both
    vt_tlcs900_write8(m.cpu, 0x25, 0x00);
    EXPECT_EQ(m.portA, (std::vector<uint8_t>{0x04, 0x0C, 0x08, 0x00}));
    EXPECT_EQ(vt_tlcs900_read8(m.cpu, 0x25), 0xCC);
    vt_tlcs900_write8(m.cpu, 0x2D, 0x00);  // all pins from the latch (0x0F), outputs 2 and 3
    EXPECT_EQ(m.portA.back(), 0x0C);
}

TEST(TMP95C061AD, ConversionEndsAfter160CyclesAndSetsItsFlags) {
    Machine m;
    m.boot(Asm(SYSTEM_ORG));  // NOPs, 2 states each
    vt_tlcs900_set_analog(m.cpu, 0, 0x2A5);
    vt_tlcs900_write8(m.cpu, 0x6D, 0x04);
    EXPECT_EQ(vt_tlcs900_read8(m.cpu, 0x6D), 0x40);
    for (int i = 0; i < 79; ++i) m.step();
    EXPECT_EQ(vt_tlcs900_read8(m.cpu, 0x6D), 0x40);
    m.step();
    EXPECT_EQ(vt_tlcs900_read8(m.cpu, 0x6D), 0x80);
    EXPECT_NE(vt_tlcs900_read8(m.cpu, 0x70) & 0x80, 0);
    EXPECT_EQ(vt_tlcs900_read8(m.cpu, 0x61), 0xA9);  // high byte: only the end flag goes
    EXPECT_EQ(vt_tlcs900_read8(m.cpu, 0x6D), 0x00);
    EXPECT_NE(vt_tlcs900_read8(m.cpu, 0x70) & 0x80, 0);
    EXPECT_EQ(vt_tlcs900_read8(m.cpu, 0x60), 0x7F);  // low byte clears the request
    EXPECT_EQ(vt_tlcs900_read8(m.cpu, 0x70) & 0x80, 0);
}

// A processor as built holds 0 on every analog input; only its machine sets any other.
TEST(TMP95C061AD, AnalogInputsReadZeroUntilSet) {
    Machine m;
    m.boot(Asm(SYSTEM_ORG));
    vt_tlcs900_write8(m.cpu, 0x6D, 0x17);  // start, scan channels 3 down to 0
    for (int i = 0; i < 80; ++i) m.step();
    ASSERT_EQ(vt_tlcs900_read8(m.cpu, 0x6D) & 0xC0, 0x80);
    for (uint32_t channel = 0; channel < 4; ++channel) {
        EXPECT_EQ(vt_tlcs900_read8(m.cpu, 0x61 + 2 * channel), 0x00) << channel;
        EXPECT_EQ(vt_tlcs900_read8(m.cpu, 0x60 + 2 * channel), 0x3F) << channel;
    }
}

TEST(TMP95C061Interrupts, RequestBitsOnlyClearWhenWrittenZero) {
    Machine m;
    m.boot(Asm(SYSTEM_ORG));
    vt_tlcs900_set_input(m.cpu, 7, 1);
    vt_tlcs900_set_input(m.cpu, 8, 1);
    EXPECT_EQ(vt_tlcs900_read8(m.cpu, 0x71), 0x88);
    vt_tlcs900_write8(m.cpu, 0x71, 0x88);
    EXPECT_EQ(vt_tlcs900_read8(m.cpu, 0x71), 0x88);
    vt_tlcs900_write8(m.cpu, 0x71, 0x00);
    EXPECT_EQ(vt_tlcs900_read8(m.cpu, 0x71), 0x00);
}

TEST(TMP95C061Interrupts, Int0InLevelAndEdgeMode) {
    Machine m;
    Asm a(SYSTEM_ORG);
    a.halt();
    m.boot(a);
    vt_tlcs900_write8(m.cpu, 0x7B, 0x04);  // level mode
    vt_tlcs900_set_input(m.cpu, 2, 1);
    EXPECT_EQ(vt_tlcs900_read8(m.cpu, 0x70), 0x08);
    vt_tlcs900_set_input(m.cpu, 2, 0);
    EXPECT_EQ(vt_tlcs900_read8(m.cpu, 0x70), 0x00);
    vt_tlcs900_write8(m.cpu, 0x7B, 0x06);  // edge mode
    m.step();
    EXPECT_EQ(vt_tlcs900_halted(m.cpu), 1u);
    vt_tlcs900_set_input(m.cpu, 2, 1);  // masked by IFF 7, still ends the halt
    EXPECT_EQ(vt_tlcs900_halted(m.cpu), 0u);
    EXPECT_EQ(vt_tlcs900_read8(m.cpu, 0x70), 0x08);
}

// DMA channel 0 on INT4, count 0: nothing while IFF is 7, then 65536 byte transfers.
TEST(TMP95C061MicroDma, CountZeroMeans65536AndNothingBeforeEi) {
    Machine m;
    Asm a(SYSTEM_ORG);
    a.ld(XWA, 0x100000u).ldc(0x00, XWA);  // DMAS0
    a.ld(XWA, 0x400000u).ldc(0x10, XWA);  // DMAD0
    a.ld(WA, uint16_t(0)).ldc(0x20, WA);  // DMAC0
    a.ld(A, 0x00).ldc(0x22, A);           // DMAM0: byte, destination counts up
    a.ldByte8(0x7C, 0x0B);                // start on INT4
    const uint32_t wait = a.here();
    a.jr(T, wait);
    a.ei(0);
    const uint32_t loop = a.here();
    a.jr(T, loop);
    m.boot(a);
    m.mem[0x100000] = 1;
    while (m.reg(0) != wait) m.step();
    vt_tlcs900_set_input(m.cpu, 7, 1);
    for (int i = 0; i < 10; ++i) m.step();
    EXPECT_EQ(m.mem[0x400000], 0);
    m.setReg(0, wait + 2);  // on to EI: the waiting request is the first transfer
    int transfers = 0;
    while (m.mem[0x400000] == 0) m.step();
    ++transfers;
    for (; transfers < 65536; ++transfers) {
        EXPECT_EQ(vt_tlcs900_read8(m.cpu, 0x79) & 0x08, 0);
        vt_tlcs900_set_input(m.cpu, 7, 0);
        vt_tlcs900_set_input(m.cpu, 7, 1);
        m.step();
        if (HasFailure()) break;
    }
    EXPECT_NE(vt_tlcs900_read8(m.cpu, 0x79) & 0x08, 0);
    // Mode 0: the source stays, the destination counts up.
    for (int i = 0; i < 65536; ++i) ASSERT_EQ(m.mem[0x400000 + i], 1) << i;
    EXPECT_EQ(m.mem[0x410000], 0);
}

// ---- Whole programs ----
// Each writes its check number to 0xF0 before the check and 0x600D at 0x600000 at the end.
constexpr uint32_t FAIL = 0x2F0000;

struct Program {
    Asm a{SYSTEM_ORG};
    uint8_t check = 0;
    Program() { a.ld(XSP, 0x7F0000u); }
    void expectA(uint8_t v) {
        a.ldByte8(0xF0, ++check).alui(CP, A, v).jrl(NZ, FAIL);
    }
    void expect(R16 r, uint16_t v) {
        a.ldByte8(0xF0, ++check).alui(CP, r, v).jrl(NZ, FAIL);
    }
    void expect(R32 r, uint32_t v) {
        a.ldByte8(0xF0, ++check).alui(CP, r, v).jrl(NZ, FAIL);
    }
    void pass() {
        a.ldWord24(0x600000, 0x600D);
        const uint32_t end = a.here();
        a.jr(T, end);
    }
};

void runProgram(Machine& m, Program& p, int32_t budget = 200000) {
    p.pass();
    Asm fail(FAIL);
    fail.jr(T, FAIL);
    m.load(fail);
    m.boot(p.a);
    vt_tlcs900_run(m.cpu, budget);
    EXPECT_EQ(m.word(0x600000), 0x600D) << "failed check " << int(m.mem[0xF0]);
}

TEST(TLCS900Programs, Arithmetic) {
    Machine m;
    Program p;
    auto& a = p.a;
    a.ld(A, 0x19).ld(B, 0x28).alu(ADD, A, B).db({0xC9, 0x10});  // DAA
    p.expectA(0x47);
    a.ld(WA, uint16_t(1234)).ld(BC, uint16_t(1000)).alu(SUB, WA, BC);
    p.expect(WA, 234);
    a.ld(WA, uint16_t(0x00FF)).ld(B, 0x10).mul(WA, B);
    p.expect(WA, 0x0FF0);
    a.div(WA, B);
    p.expect(WA, 0x00FF);
    a.ld(XWA, 0xFFFFFFFFu).alui(ADD, XWA, 1u).alui(ADC, XWA, 0u);
    p.expect(XWA, 1u);
    a.ld(A, 0x81).shift(RLC, A, 1);
    p.expectA(0x03);
    a.ld(A, 0x80).inc(A, 0);  // + 8
    p.expectA(0x88);
    a.ld(B, 5).ld(A, 0);
    const uint32_t loop = a.here();
    a.inc(A, 3).djnz(B, loop);
    p.expectA(15);
    runProgram(m, p);
}

TEST(TLCS900Programs, BlockMoves) {
    Machine m;
    Program p;
    auto& a = p.a;
    a.ld(XHL, 0x100000u).ld(XDE, 0x110000u).ld(BC, uint16_t(300)).ldir();
    p.expect(BC, 0);
    p.expect(XHL, 0x100000u + 300);
    a.ld(XHL, 0x110000u + 299).db({0x83, 0x21});  // LD A,(XHL)
    p.expectA(static_cast<uint8_t>(299 * 5));
    a.ld(XHL, 0x110000u).ld(BC, uint16_t(300)).ld(A, static_cast<uint8_t>(77 * 5)).cpir();
    p.expect(XHL, 0x110000u + 78);
    a.ld(XHL, 0x100000u).ld(XDE, 0x120000u).ld(BC, uint16_t(50)).ldirw();
    p.expect(XDE, 0x120000u + 100);
    for (int i = 0; i < 300; ++i) m.mem[0x100000 + i] = static_cast<uint8_t>(i * 5);
    runProgram(m, p);
}

TEST(TLCS900Programs, CallsReturnsAndBanks) {
    Machine m;
    Program p;
    auto& a = p.a;
    constexpr uint32_t SUB1 = 0x250000, SWI_HANDLER = 0x260000;
    a.ld(A, 0x11).call(SUB1);  // SUB1 switches to bank 1, loads A there, comes back
    p.expectA(0x11);
    a.incf();
    p.expectA(0x99);
    a.decf().ld(XBC, 0x12345678u).push(XBC).ld(XBC, 0u).pop(XBC);
    p.expect(XBC, 0x12345678u);
    a.ld(A, 0).swi(3);
    p.expectA(0x5A);
    a.callcc(NZ, FAIL);  // the check just matched: not taken
    Asm sub(SUB1);
    sub.incf().ld(A, 0x99).decf().ret();
    m.load(sub);
    Asm swi(SWI_HANDLER);
    swi.ld(A, 0x5A).reti();
    m.load(swi);
    m.vector(0x0C, SWI_HANDLER);
    runProgram(m, p);
}

// Timer 0 matches start DMA channel 0 (words from a source counting up to one fixed
// destination, like a port); the end of its
// count raises INTTC0, whose handler marks completion.
TEST(TLCS900Programs, TimerFeedsMicroDma) {
    Machine m;
    Program p;
    auto& a = p.a;
    constexpr uint32_t TC0 = 0x270000;
    a.ld(XWA, 0x100000u).ldc(0x00, XWA);  // DMAS0
    a.ld(XWA, 0x130000u).ldc(0x10, XWA);  // DMAD0
    a.ld(WA, uint16_t(16)).ldc(0x20, WA);
    a.ld(A, 0x09).ldc(0x22, A);      // word, source up
    a.ldByte8(0x7C, 0x10);           // start: timer 0
    a.ldByte8(0x79, 0x04);           // INTTC0 level 4
    a.ldByte8(0x22, 2).ldByte8(0x24, 0x01).ldByte8(0x20, 0x81);
    a.ld(A, 0).ei(0);
    const uint32_t wait = a.here();
    a.ei(0).alui(CP, A, 1).jr(NZ, wait);  // EI asks for an interrupt check each round
    a.ld(XHL, 0x130000u).db({0x93, 0x20});  // LD WA,(XHL): the last word moved
    p.expect(WA, 0xBBAA ^ 15);
    Asm tc0(TC0);
    tc0.ld(A, 1).reti();
    m.load(tc0);
    m.vector(0x74, TC0);
    for (int i = 0; i < 16; ++i) {
        const uint16_t v = static_cast<uint16_t>(0xBBAA ^ i);
        m.mem[0x100000 + 2 * i] = static_cast<uint8_t>(v);
        m.mem[0x100001 + 2 * i] = static_cast<uint8_t>(v >> 8);
    }
    runProgram(m, p, 40000);
}

// ---- Run loop ----

// A long run leaves out the per-step interrupt and peripheral checks while none can be
// due, and lets the timers catch up only on the step of a prescaler tick; whatever makes
// the checks due in the middle of it (an on-chip write, EI, HALT, an input raised from a
// memory callback) must take effect on the same step as when the processor is run one
// step at a time, where every step makes all the checks.
TEST(TLCS900RunLoop, OneLongRunMatchesSingleSteps) {
    struct Case {
        const char* name;
        void (*build)(Machine& m, Asm& a);
    };
    const Case cases[] = {
        {"timer interrupts taken at EI, then HALT with the timer running on",
         [](Machine& m, Asm& a) {
             a.ldByte8(0x22, 3).ldByte8(0x24, 0x01).ldByte8(0x73, 0x05).ldByte8(0x20, 0x81);
             const uint32_t loop = a.here();
             a.ei(0).alui(ADD, B, 1).alui(CP, B, 120).jr(NZ, loop).halt();
             Asm h(HANDLER);
             h.inc(C, 1).reti();
             m.load(h);
             m.vector(0x40, HANDLER);  // INTT0
         }},
        {"the prescaler stopped and started by the program",
         [](Machine& m, Asm& a) {
             a.ldByte8(0x22, 2).ldByte8(0x24, 0x01).ldByte8(0x73, 0x05);
             const uint32_t loop = a.here();
             a.ldByte8(0x20, 0x81).ld(E, 9);  // prescaler and timer 0 on
             const uint32_t on = a.here();
             a.djnz(E, on).ei(0).ldByte8(0x20, 0x01).ld(E, 5);  // prescaler off: timer 0 waits
             const uint32_t off = a.here();
             a.djnz(E, off).jr(T, loop);
             Asm h(HANDLER);
             h.inc(C, 1).reti();
             m.load(h);
             m.vector(0x40, HANDLER);
         }},
        {"micro-DMA on timer 0, re-armed by its end interrupt, another channel idle",
         [](Machine& m, Asm& a) {
             for (uint32_t i = 0; i < 0x100; ++i) m.mem[0x100000 + i] = static_cast<uint8_t>(i * 7);
             a.ld(XWA, 0x100000u).ldc(0x00, XWA);  // DMAS0
             a.ld(XWA, 0x130000u).ldc(0x10, XWA);  // DMAD0
             a.ld(WA, uint16_t(5)).ldc(0x20, WA);  // DMAC0
             a.ld(A, 0x08).ldc(0x22, A);            // bytes, source up
             a.ldByte8(0x7C, 0x10).ldByte8(0x7D, 0x0A);  // channel 0 on timer 0, channel 1 on INT0
             a.ldByte8(0x79, 0x04);                      // INTTC0 level 4
             a.ldByte8(0x22, 1).ldByte8(0x24, 0x01).ldByte8(0x20, 0x81).ei(0);
             const uint32_t loop = a.here();
             a.alui(ADD, B, 1).stAbs(0x1000, B).ei(0).jr(T, loop);  // EI asks for the interrupt check
             Asm h(HANDLER);
             h.ld(WA, uint16_t(5)).ldc(0x20, WA).ldByte8(0x7C, 0x10).inc(C, 1).reti();
             m.load(h);
             m.vector(0x74, HANDLER);
         }},
        {"A/D conversions started mid-run",
         [](Machine& m, Asm& a) {
             a.ldByte8(0x70, 0x50).ei(0);  // INTAD level 5
             const uint32_t loop = a.here();
             a.ldByte8(0x6D, 0x04).ld(E, 40);
             const uint32_t wait = a.here();
             a.djnz(E, wait).jr(T, loop);
             Asm h(HANDLER);
             h.ldAbs(A, 0x61).inc(C, 1).reti();  // reading the result clears the end flag
             m.load(h);
             m.vector(0x70, HANDLER);
         }},
        {"an input raised by a write callback",
         [](Machine& m, Asm& a) {
             m.onWrite = [](Machine& mm, uint32_t address) {
                 if (address == 0x1000) vt_tlcs900_set_input(mm.cpu, 7, 1);
                 if (address == 0x1001) vt_tlcs900_set_input(mm.cpu, 7, 0);
             };
             a.ldByte8(0x71, 0x05).ei(0);  // INT4 level 5
             const uint32_t loop = a.here();
             a.ld(A, 1).stAbs(0x1000, A).alui(ADD, B, 1).stAbs(0x1001, A).jr(T, loop);
             Asm h(HANDLER);
             h.inc(C, 1).reti();
             m.load(h);
             m.vector(0x2C, HANDLER);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Machine once, stepped;
        for (Machine* m : {&once, &stepped}) {
            Asm a(SYSTEM_ORG);
            c.build(*m, a);
            m->boot(a);
        }
        const int32_t total = vt_tlcs900_run(once.cpu, 6000);
        int32_t done = 0;
        while (done < total) done += stepped.step();
        EXPECT_EQ(done, total);
        EXPECT_GT(once.xbc() & 0xFF, 3u) << "the handler ran only " << (once.xbc() & 0xFF) << " times";
        std::vector<uint8_t> a(vt_tlcs900_state_size(once.cpu)), b(a.size());
        vt_tlcs900_save(once.cpu, a.data());
        vt_tlcs900_save(stepped.cpu, b.data());
        EXPECT_EQ(a, b);
        EXPECT_TRUE(once.mem == stepped.mem);
    }
}

// Inside a run of quiet steps a repeated block move runs its repeats itself. Cut by run
// limits of several lengths (many inside a repeat), by an interrupt raised from a write
// callback in the middle of one, by timer ticks, and by a move that overwrites its own
// code, it must leave the processor, memory and cycle count as single steps do after
// every run.
std::map<const Machine*, std::vector<uint8_t>> savedInWrites;
TEST(TLCS900RunLoop, RepeatedBlockMovesMatchSingleSteps) {
    struct Case {
        const char* name;
        void (*build)(Machine& m, Asm& a);
    };
    constexpr uint32_t SRC = 0x100000, DST = 0x140000;
    const Case cases[] = {
        {"LDIR, an input raised by a write part way through",
         [](Machine& m, Asm& a) {
             for (uint32_t i = 0; i < 0x900; ++i) m.mem[SRC + i] = static_cast<uint8_t>(i * 13 + 1);
             m.onWrite = [](Machine& mm, uint32_t address) {
                 if (address == DST + 0x321) vt_tlcs900_set_input(mm.cpu, 7, 1);
                 if (address == DST + 0x322) vt_tlcs900_set_input(mm.cpu, 7, 0);
             };
             a.ldByte8(0x71, 0x05).ei(0);  // INT4 level 5
             const uint32_t loop = a.here();
             a.ld(XHL, SRC).ld(XDE, DST).ld(BC, uint16_t(0x900)).ldir().alui(ADD, B, 1).jr(T, loop);
             Asm h(HANDLER);
             h.inc(C, 1).stAbs(0x2000, C).reti();
             m.load(h);
             m.vector(0x2C, HANDLER);
         }},
        // A state saved from a write callback has the timers caught up to the store, which
        // needs the loop's count of the repeats before it.
        {"LDDRW through XIX and XIY, timer 0 interrupts, states saved from a write callback",
         [](Machine& m, Asm& a) {
             for (uint32_t i = 0; i < 0x1000; ++i) m.mem[SRC + i] = static_cast<uint8_t>(i * 5 + 3);
             m.onWrite = [](Machine& mm, uint32_t address) {
                 if ((address & 0xFF) != 0x41 || address < DST) return;
                 auto& saved = savedInWrites[&mm];
                 const size_t at = saved.size();
                 saved.resize(at + vt_tlcs900_state_size(mm.cpu));
                 vt_tlcs900_save(mm.cpu, saved.data() + at);
             };
             a.ldByte8(0x22, 3).ldByte8(0x24, 0x01).ldByte8(0x73, 0x05).ldByte8(0x20, 0x81).ei(0);
             const uint32_t loop = a.here();
             a.ld(XIY, SRC + 0xFFE).ld(XIX, DST + 0xFFE).ld(BC, uint16_t(0x700)).db({0x95, 0x13}).ei(0).jr(T, loop);
             Asm h(HANDLER);
             h.inc(C, 1).reti();
             m.load(h);
             m.vector(0x40, HANDLER);  // INTT0
         }},
        // The stores reach the instruction well into the move, inside a run of quiet steps.
        {"LDIR turned into LDDR by its own store",
         [](Machine& m, Asm& a) {
             a.ld(XHL, SRC).ld(BC, uint16_t(0x80));
             const uint32_t move = a.here() + 5;
             a.ld(XDE, move - 0x40).ldir().alui(ADD, B, 1).halt();
             for (uint32_t i = 0; i < 0x80; ++i) m.mem[SRC + i] = static_cast<uint8_t>(0x40 + i);
             m.mem[SRC + 0x40] = 0x83;
             m.mem[SRC + 0x41] = 0x13;
         }},
        {"LDIRW storing a NOP over its own prefix",
         [](Machine& m, Asm& a) {
             a.ld(XHL, SRC).ld(BC, uint16_t(0x40));
             const uint32_t move = a.here() + 5;
             a.ld(XDE, move - 0x40).ldirw().alui(ADD, B, 1).halt();
             m.mem[SRC + 0x40] = 0x00;  // NOP, then 0x11 (SCF) runs on into the rest
             m.mem[SRC + 0x41] = 0x11;
         }},
        // Every on-chip store ends the quiet steps; the last one stops the prescaler, so the
        // timers' catch-up before it must see the cycles of the repeats before it.
        {"LDIR wrapping into the on-chip registers, the timers running",
         [](Machine& m, Asm& a) {
             a.ldByte8(0x22, 3).ldByte8(0x24, 0x01).ldByte8(0x20, 0x81);
             a.ld(XHL, SRC).ld(XDE, 0x1000000u - 0x60).ld(BC, uint16_t(0x81)).ldir().halt();
             m.mem[SRC + 0x80] = 0x01;  // TRUN: timer 0 on, the prescaler off
         }},
    };
    const int32_t budgets[] = {1, 2, 7, 13, 100, 3, 1000, 5, 20000, 6, 40000};
    size_t savedBytes = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        savedInWrites.clear();
        Machine once, stepped;
        for (Machine* m : {&once, &stepped}) {
            Asm a(SYSTEM_ORG);
            c.build(*m, a);
            m->boot(a);
        }
        for (int32_t budget : budgets) {
            SCOPED_TRACE(budget);
            const int32_t ran = vt_tlcs900_run(once.cpu, budget);
            int32_t done = 0;  // a run stops at the first step that reaches its budget
            while (done < budget) done += stepped.step();
            ASSERT_EQ(ran, done);
            std::vector<uint8_t> a(vt_tlcs900_state_size(once.cpu)), b(a.size());
            vt_tlcs900_save(once.cpu, a.data());
            vt_tlcs900_save(stepped.cpu, b.data());
            ASSERT_EQ(a, b);
            ASSERT_TRUE(once.mem == stepped.mem);
            ASSERT_EQ(savedInWrites[&once], savedInWrites[&stepped]);
        }
        savedBytes += savedInWrites[&once].size();
    }
    savedInWrites.clear();
    EXPECT_GT(savedBytes, 0u);
}

// Halted steps with nothing to check are counted together up to the run's end or the
// prescaler's next tick. Woken by an input raised between runs with the timers running,
// with the prescaler stopped, with the interrupts masked while a timer drives port A, and with
// micro-DMA or an A/D conversion pending (both keep every step), runs of many lengths
// must leave the processor, memory, port A and the cycle count as single steps do.
TEST(TLCS900RunLoop, HaltedStepsMatchSingleSteps) {
    struct Case {
        const char* name;
        void (*build)(Machine& m, Asm& a);
        bool raiseInput;  // INT4 raised and dropped between runs
        bool (*ran)(const Machine& m);  // what the case must have done
    };
    const auto woken = [](const Machine& m) { return (m.xbc() & 0xFF00) != 0; };
    const Case cases[] = {
        {"timer 0 running, its interrupts and INT4 taken when an input asks for the checks",
         [](Machine& m, Asm& a) {
             a.ldByte8(0x22, 3).ldByte8(0x24, 0x01).ldByte8(0x73, 0x05).ldByte8(0x71, 0x04).ldByte8(0x20, 0x81);
             const uint32_t loop = a.here();
             a.ei(0).halt().alui(ADD, B, 1).jr(T, loop);
             Asm h(HANDLER);
             h.inc(C, 1).reti();
             m.load(h);
             m.vector(0x40, HANDLER);  // INTT0
             m.vector(0x2C, HANDLER);
         },
         true, [](const Machine& m) { return (m.xbc() & 0xFF00) != 0 && (m.xbc() & 0xFF) > 1; }},
        {"INT4 raised between runs, the prescaler stopped with timer 0 on",
         [](Machine& m, Asm& a) {
             a.ldByte8(0x71, 0x05).ldByte8(0x24, 0x01).ldByte8(0x20, 0x01).ei(0);
             const uint32_t loop = a.here();
             a.halt().alui(ADD, B, 1).jr(T, loop);
             Asm h(HANDLER);
             h.inc(C, 1).reti();
             m.load(h);
             m.vector(0x2C, HANDLER);
         },
         true, woken},
        {"interrupts masked, timer 1 flipping port A on timer 0's matches",
         [](Machine& m, Asm& a) {
             a.ldByte8(0x22, 2).ldByte8(0x23, 3).ldByte8(0x24, 0x02).ldByte8(0x25, 0x03).ldByte8(0x73, 0x55);
             a.ldByte8(0x20, 0x83).ei(7).halt().alui(ADD, B, 1).halt();
         },
         true, [](const Machine& m) { return m.portA.size() > 10; }},
        {"micro-DMA armed on timer 0",
         [](Machine& m, Asm& a) {
             for (uint32_t i = 0; i < 0x100; ++i) m.mem[0x100000 + i] = static_cast<uint8_t>(i * 7);
             a.ld(XWA, 0x100000u).ldc(0x00, XWA).ld(XWA, 0x130000u).ldc(0x10, XWA);
             a.ld(WA, uint16_t(40)).ldc(0x20, WA).ld(A, 0x08).ldc(0x22, A);
             a.ldByte8(0x7C, 0x10).ldByte8(0x22, 1).ldByte8(0x24, 0x01).ldByte8(0x20, 0x81).ei(0);
             const uint32_t loop = a.here();
             a.halt().alui(ADD, B, 1).jr(T, loop);
         },
         true, [](const Machine& m) { return m.mem[0x130000] == uint8_t(39 * 7); }},  // the last of 40 bytes
        {"A/D conversions repeating under HALT",
         [](Machine& m, Asm& a) {
             a.ldByte8(0x70, 0x50).ldByte8(0x6D, 0x24).ei(0);
             const uint32_t loop = a.here();
             a.halt().alui(ADD, B, 1).jr(T, loop);
             Asm h(HANDLER);
             h.ldAbs(A, 0x61).inc(C, 1).reti();
             m.load(h);
             m.vector(0x70, HANDLER);
         },
         false, woken},
    };
    // Long runs, then many short ones ending at every offset from a tick.
    std::vector<int32_t> budgets = {1, 2, 7, 8, 9, 13, 100, 3, 480, 35, 515, 1000, 5, 4000, 6, 20000, 17, 40000};
    for (int32_t i = 0; i < 400; ++i) budgets.push_back(1 + i * 7919 % 613);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Machine once, stepped;
        for (Machine* m : {&once, &stepped}) {
            Asm a(SYSTEM_ORG);
            c.build(*m, a);
            m->boot(a);
        }
        int round = 0;
        for (int32_t budget : budgets) {
            SCOPED_TRACE(budget);
            if (c.raiseInput)
                for (Machine* m : {&once, &stepped}) vt_tlcs900_set_input(m->cpu, 7, round & 1);
            ++round;
            const int32_t ran = vt_tlcs900_run(once.cpu, budget);
            int32_t done = 0;  // a run stops at the first step that reaches its budget
            while (done < budget) done += stepped.step();
            ASSERT_EQ(ran, done);
            std::vector<uint8_t> a(vt_tlcs900_state_size(once.cpu)), b(a.size());
            vt_tlcs900_save(once.cpu, a.data());
            vt_tlcs900_save(stepped.cpu, b.data());
            ASSERT_EQ(a, b);
            ASSERT_EQ(once.portA, stepped.portA);
        }
        EXPECT_TRUE(once.mem == stepped.mem);
        EXPECT_TRUE(c.ran(once));
    }
}

// The same memory behind callbacks only, and behind page tables the processor fetches
// from and moves blocks through itself. The pages lie in another order than the addresses
// (every page's neighbour is elsewhere) and a few are left to the callbacks; one write
// callback takes a page out of the tables part way through the run. Jumps, calls and
// returns (to code across a page's end too), block moves across pages and over their own
// code, and micro-DMA must leave both processors and memories alike after runs of every
// length.
struct ShuffledMemory {
    static constexpr uint32_t shuffle = 0x5A5;  // page p lies at page p ^ shuffle of the bytes
    std::vector<uint8_t> bytes = std::vector<uint8_t>(1u << 24);
    std::vector<uint8_t*> readPages = std::vector<uint8_t*>(4096), writePages = std::vector<uint8_t*>(4096);
    vt_tlcs900* cpu;
    int64_t callbackReads = 0, callbackWrites = 0;
    uint32_t unmapOnWrite = 0;  // a store here takes its page, 0x140 pages on, out of the tables

    explicit ShuffledMemory(bool paged) {
        cpu = vt_tlcs900_create(this, &ShuffledMemory::read, &ShuffledMemory::write);
        if (!paged) return;
        for (uint32_t p = 0; p < 4096; ++p) {
            if (p % 7 == 3) continue;  // left to the callbacks
            readPages[p] = &bytes[at(p << 12)];
            if (p % 5 != 1) writePages[p] = readPages[p];  // some read directly, written through the callback
        }
        vt_tlcs900_set_pages(cpu, readPages.data(), writePages.data());
    }
    ~ShuffledMemory() { vt_tlcs900_destroy(cpu); }
    ShuffledMemory(const ShuffledMemory&) = delete;
    ShuffledMemory& operator=(const ShuffledMemory&) = delete;

    static uint32_t at(uint32_t a) { return (((a >> 12) ^ shuffle) << 12 | (a & 0xFFF)) & 0xFFFFFF; }
    static uint8_t read(void* c, uint32_t a) {
        auto* m = static_cast<ShuffledMemory*>(c);
        ++m->callbackReads;
        return m->bytes[at(a)];
    }
    static void write(void* c, uint32_t a, uint8_t v) {
        auto* m = static_cast<ShuffledMemory*>(c);
        ++m->callbackWrites;
        m->bytes[at(a)] = v;
        if ((a & 0xFFFFFF) == m->unmapOnWrite) {
            m->readPages[((a >> 12) + 0x140) & 0xFFF] = nullptr;
            m->writePages[((a >> 12) + 0x140) & 0xFFF] = nullptr;
        }
    }
    void put(uint32_t a, const std::vector<uint8_t>& data) {
        for (size_t i = 0; i < data.size(); ++i) bytes[at(a + static_cast<uint32_t>(i))] = data[i];
    }
    void put(const Asm& a) { put(a.org, a.bytes); }
    void vector(uint32_t slot, uint32_t target) {
        put(0xFFFF00 + slot, {uint8_t(target), uint8_t(target >> 8), uint8_t(target >> 16), 0});
    }
};

TEST(TLCS900Memory, PageTablesMatchTheCallbacks) {
    struct Case {
        const char* name;
        void (*build)(ShuffledMemory& m, Asm& a);
    };
    constexpr uint32_t SRC = 0x100F80, DST = 0x140FC0;  // moves that cross pages
    const Case cases[] = {
        {"loads, stores, calls and block moves across pages, timer interrupts",
         [](ShuffledMemory& m, Asm& a) {
             std::vector<uint8_t> data(0x3000);
             for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 13 + 1);
             m.put(SRC, data);
             m.unmapOnWrite = DST + 0x123;  // the source's page 0x100 + 1 leaves the tables
             a.ldByte8(0x22, 3).ldByte8(0x24, 0x01).ldByte8(0x73, 0x05).ldByte8(0x20, 0x81).ei(0);
             a.ld(XSP, 0x103FF2u);
             const uint32_t loop = a.here();
             a.ld(XHL, SRC).ld(XDE, DST).ld(BC, uint16_t(0x1800)).ldir();
             a.ld(XIY, SRC + 0x2FFE).ld(XIX, DST + 0x2FFE).ld(BC, uint16_t(0x700)).db({0x95, 0x13});  // LDDRW
             a.ldAbs(A, 0x0FFF).alui(ADD, A, 1).stAbs(0x0FFF, A).push(XHL).call(0x310FFD).ei(0).jr(T, loop);
             Asm h(HANDLER);
             h.inc(C, 1).reti();
             m.put(h);
             Asm f(0x310FFD);  // fetched across a page's end
             f.inc(B, 1).ret();
             m.put(f);
             m.vector(0x40, HANDLER);  // INTT0
         }},
        {"LDIR over its own code, repeated across a page's end",
         [](ShuffledMemory& m, Asm& a) {
             Asm code(0x120FF1);  // the LDIR at 0x120FFE
             code.ld(XHL, SRC).ld(BC, uint16_t(0x80));
             const uint32_t move = code.here() + 5;
             code.ld(XDE, move - 0x40).ldir().alui(ADD, B, 1).halt();
             std::vector<uint8_t> data(0x80);
             for (uint32_t i = 0; i < 0x80; ++i) data[i] = static_cast<uint8_t>(0x40 + i);
             data[0x40] = 0x83;
             data[0x41] = 0x13;  // LDIR becomes LDDR
             m.put(SRC, data);
             m.put(code);
             a.jp(code.org);
         }},
        {"micro-DMA from one page into another, timer 0 driving it",
         [](ShuffledMemory& m, Asm& a) {
             std::vector<uint8_t> data(0x100);
             for (uint32_t i = 0; i < 0x100; ++i) data[i] = static_cast<uint8_t>(i * 7);
             m.put(SRC, data);
             a.ld(XWA, SRC).ldc(0x00, XWA).ld(XWA, DST).ldc(0x10, XWA).ld(WA, uint16_t(0xF0)).ldc(0x20, WA);
             a.ld(A, 0x00).ldc(0x22, A);  // bytes, destination up
             a.ldByte8(0x7C, 0x10).ldByte8(0x22, 1).ldByte8(0x24, 0x01).ldByte8(0x20, 0x81).ei(0);
             const uint32_t loop = a.here();
             a.alui(ADD, B, 1).stAbs(0x1000, B).ei(0).jr(T, loop);
         }},
    };
    const int32_t budgets[] = {1, 2, 7, 13, 100, 3, 1000, 5, 20000, 6, 40000, 515, 100000};
    int64_t pagedReads = 0, allReads = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShuffledMemory viaCallbacks(false), paged(true);
        for (ShuffledMemory* m : {&viaCallbacks, &paged}) {
            Asm a(SYSTEM_ORG);
            c.build(*m, a);
            m->put(a);
            m->vector(0, SYSTEM_ORG);
            vt_tlcs900_reset(m->cpu);
        }
        for (int32_t budget : budgets) {
            SCOPED_TRACE(budget);
            ASSERT_EQ(vt_tlcs900_run(viaCallbacks.cpu, budget), vt_tlcs900_run(paged.cpu, budget));
            std::vector<uint8_t> a(vt_tlcs900_state_size(paged.cpu)), b(a.size());
            vt_tlcs900_save(viaCallbacks.cpu, a.data());
            vt_tlcs900_save(paged.cpu, b.data());
            ASSERT_EQ(a, b);
        }
        EXPECT_TRUE(viaCallbacks.bytes == paged.bytes);
        pagedReads += paged.callbackReads;
        allReads += viaCallbacks.callbackReads;
    }
    EXPECT_LT(pagedReads * 2, allReads);  // the tables took most of the reads
}

// ---- State block ----

TEST(TLCS900State, SaveThenLoadIntoAFreshProcessorRunsOnIdentically) {
    Machine m;
    Program p;
    auto& a = p.a;
    a.ldByte8(0x22, 3).ldByte8(0x24, 0x01).ldByte8(0x20, 0x81).ldByte8(0x73, 0x03).ei(0);
    a.ld(XHL, 0x100000u).ld(XDE, 0x110000u).ld(BC, uint16_t(2000)).ldir();
    a.incf().ld(XWA, 0x1234u).ld(XIZ, 0x777u);
    const uint32_t loop = a.here();
    a.inc(A, 1).jr(T, loop);
    Asm h(HANDLER);
    h.db({0xC1, 0x00, 0x70, 0x61}).reti();  // INC 1,(0x7000)
    m.load(h);
    m.vector(0x40, HANDLER);
    m.boot(p.a);
    vt_tlcs900_set_analog(m.cpu, 1, 0x155);
    vt_tlcs900_write8(m.cpu, 0x6D, 0x35);  // scan, repeat, start
    vt_tlcs900_run(m.cpu, 6001);

    const size_t size = vt_tlcs900_state_size(m.cpu);
    std::vector<uint8_t> block(size);
    vt_tlcs900_save(m.cpu, block.data());

    Machine copy;
    copy.mem = m.mem;
    ASSERT_EQ(vt_tlcs900_load(copy.cpu, block.data(), block.size()), 1);
    vt_tlcs900_set_analog(copy.cpu, 1, 0x155);
    std::vector<uint8_t> again(size);
    vt_tlcs900_save(copy.cpu, again.data());
    EXPECT_EQ(again, block);
    for (int32_t i : {0, 1, 2, 3, 4, 5, 16, 20, 24, 28}) EXPECT_EQ(copy.reg(i), m.reg(i));
    for (uint32_t r = 0; r < 0x80; ++r)
        if (r < 0x50 || r > 0x67) {
            EXPECT_EQ(vt_tlcs900_read8(copy.cpu, r), vt_tlcs900_read8(m.cpu, r)) << r;
        }

    int32_t c1 = 0, c2 = 0;
    for (int i = 0; i < 50; ++i) {
        c1 += vt_tlcs900_run(m.cpu, 997);
        c2 += vt_tlcs900_run(copy.cpu, 997);
    }
    EXPECT_EQ(c1, c2);
    EXPECT_TRUE(m.mem == copy.mem);
    vt_tlcs900_save(m.cpu, block.data());
    vt_tlcs900_save(copy.cpu, again.data());
    EXPECT_EQ(again, block);
}

TEST(TLCS900State, DamagedBlocksAreRefusedAndChangeNothing) {
    struct Bad {
        const char* name;
        size_t offset;
        std::vector<uint8_t> bytes;
    };
    const std::vector<Bad> bad = {
        {"regbank 4", 289, {4, 0, 0, 0}},
        {"prefetch_pos 4", 280, {4}},
        {"prefetch_refill 2", 278, {2}},
        {"irq_check_defer 9", 279, {9}},
        {"halted 2", 285, {2, 0, 0, 0}},
        {"irq_check_pending", 266, {0, 1, 0, 0}},
        {"nmi_pending", 274, {2, 0, 0, 0}},
        {"input level", 202 + 4 * 7, {5, 0, 0, 0}},
        {"timer ticks negative", 170, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"timer ticks huge", 170 + 4, {0xFF, 0xFF, 0xFF, 0x7F}},
        {"unused timer ticks", 170 + 4 * 6, {1, 0, 0, 0}},
        {"ad_cycles_left", 270, {0x00, 0x00, 0x10, 0x00}},
        {"DMAC above 16 bits", 128 + 4, {0, 0, 1, 0}},
        {"DMAM above 8 bits", 144 + 8, {0, 1, 0, 0}},
        {"prescaler above 24 bits", 160, {0, 0, 0, 1}},
        {"tff1", 329, {2}},
        {"tff3", 330, {0xFF}},
    };
    Machine m;
    m.boot(Asm(SYSTEM_ORG));
    vt_tlcs900_run(m.cpu, 100);
    std::vector<uint8_t> good(vt_tlcs900_state_size(m.cpu));
    vt_tlcs900_save(m.cpu, good.data());
    ASSERT_EQ(good.size(), 403u);
    for (const auto& b : bad) {
        SCOPED_TRACE(b.name);
        Machine fresh;
        fresh.boot(Asm(0x123400));
        std::vector<uint8_t> before(good.size()), after(good.size());
        vt_tlcs900_save(fresh.cpu, before.data());
        std::vector<uint8_t> block = good;
        std::copy(b.bytes.begin(), b.bytes.end(), block.begin() + static_cast<std::ptrdiff_t>(b.offset));
        EXPECT_EQ(vt_tlcs900_load(fresh.cpu, block.data(), block.size()), 0);
        vt_tlcs900_save(fresh.cpu, after.data());
        EXPECT_EQ(after, before);
    }
    EXPECT_EQ(vt_tlcs900_load(m.cpu, good.data(), good.size() - 1), 0);
    EXPECT_EQ(vt_tlcs900_load(m.cpu, good.data(), good.size()), 1);
}

}  // namespace
