// Fetch, prefixes, held code, traps, interrupt shadows, the stack and the edge cases of
// single instructions.
#include "systems/wonderswan/v30mz/tests/V30MZTestBus.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace vantile::ws {
namespace {

using namespace v30;
using testing::Rig;
using testing::TestBus;
constexpr int AX = V30MZ::AX, CX = V30MZ::CX, DX = V30MZ::DX, BX = V30MZ::BX, SP = V30MZ::SP, BP = V30MZ::BP,
              SI = V30MZ::SI, DI = V30MZ::DI;

TEST(V30MZProcessor, ResetStartsAtTheTopAndAddressesWrap) {
    TestBus bus;
    V30MZ cpu(bus);
    cpu.reset();
    bus.load(0xFFFF0, {0xB0, 0x42});  // mov al,0x42
    EXPECT_EQ(cpu.step(), 1);
    EXPECT_EQ(cpu.r[AX] & 0xFF, 0x42);
    EXPECT_EQ(cpu.flags, 0xF002);
    // FFFF:0010 is physical 0: a word at FFFF:000E spans 0xFFFFE and 0x00000.
    EXPECT_EQ(V30MZ::physical(0xFFFF, 0x0010), 0u);
    bus.memory[0x0000] = 0x99;
    cpu.ip = 0x000F;
    bus.load(0xFFFFF, {0xB4});  // mov ah,imm8: the immediate is at FFFF:0010, physical 0
    cpu.step();
    EXPECT_EQ(cpu.r[AX] >> 8, 0x99);
}

TEST(V30MZProcessor, WordOperandWrapsInsideItsSegment) {
    Rig rig;
    rig.bus.memory[Rig::data + 0xFFFF] = 0x34;
    rig.bus.memory[Rig::data + 0x0000] = 0x12;
    rig.bus.memory[Rig::data + 0x10000] = 0xEE;  // not the next byte
    rig.code({0xA1, 0xFF, 0xFF});               // mov ax,[0xFFFF]
    rig.cpu.step();
    EXPECT_EQ(rig.cpu.r[AX], 0x1234);
}

TEST(V30MZProcessor, PrefixesCostNothingAndTheLastSegmentWins) {
    Rig rig;
    rig.cpu.s[V30MZ::CS] = 0x1000;
    rig.bus.memory[0x10000 + 0x0040] = 0x77;  // CS:0040
    rig.code({0x26, 0x26, 0x2E, 0xA0, 0x40, 0x00});  // es: es: cs: mov al,[0x40]
    EXPECT_EQ(rig.cpu.step(), 1);
    EXPECT_EQ(rig.cpu.r[AX] & 0xFF, 0x77);
    rig.code({0xF0, 0x3E, 0x26, 0x90});  // lock ds: es: nop
    EXPECT_EQ(rig.cpu.step(), 1);
}

TEST(V30MZProcessor, HeldCodeRunsUntilAJump) {
    Rig rig;
    rig.code({0x40, 0x40, 0xEB, 0x01, 0x90, 0x40});  // inc ax; inc ax; jmp over a nop; inc ax
    rig.cpu.holdPrefetchedCode();
    rig.bus.load(0x10000, {0x48, 0x48, 0xEB, 0x01, 0x90, 0x48});  // now dec ax in memory
    rig.cpu.step();
    rig.cpu.step();
    EXPECT_EQ(rig.cpu.r[AX], 2) << "held bytes executed";
    rig.cpu.step();  // the jump drops the held code
    rig.cpu.step();
    EXPECT_EQ(rig.cpu.r[AX], 1) << "after the jump memory is read again";
}

// Runs of FF FF (FF /7, a no-operation: the padding of a cartridge run as code) taken at
// once must leave everything as the same number of single steps: registers, memory, the
// last instruction's leftovers, and the instruction after them.
TEST(V30MZProcessor, PaddingRunMatchesSingleSteps) {
    struct Case {
        const char* name;
        uint16_t cs, ip, ss, sp, di;
        int pairs;      // FF FF pairs laid from CS:IP, wrapping in the segment
        uint8_t after;  // the byte after them (FF FF FE is PUSH SI, a step)
        int most;
        int expected;
    };
    const Case cases[] = {
        {"run ended by another instruction", 0x1000, 0x0000, 0x2000, 0x0100, 0x1234, 5, 0x90, 100, 5},
        {"run cut short by the budget", 0x1000, 0x0000, 0x2000, 0x0100, 0x1234, 5, 0x90, 3, 3},
        {"FF FE after the run is PUSH SI", 0x1000, 0x0000, 0x2000, 0x0100, 0x1234, 2, 0xFF, 100, 2},
        {"code and stack wrap in their segments", 0x1000, 0xFFFA, 0x2000, 0x0003, 0xBEEF, 6, 0x90, 100, 6},
        {"stack wraps past the top of memory", 0x1000, 0x0000, 0xFFFF, 0x0020, 0x5A5A, 4, 0x90, 100, 4},
        // Nothing is pushed: a stack laid over the code ahead leaves it alone.
        {"the stack over the code ahead stays unwritten", 0x1000, 0x0000, 0x1000, 0x0010, 0x1234, 8, 0x90, 100, 8},
        {"a lone FF is no run", 0x1000, 0x0001, 0x2000, 0x0100, 0x1234, 0, 0x90, 100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig fast, slow;
        for (Rig* rig : {&fast, &slow}) {
            rig->cpu.s[V30MZ::CS] = c.cs;
            rig->cpu.s[V30MZ::SS] = c.ss;
            rig->cpu.ip = c.ip;
            rig->cpu.r[SP] = c.sp;
            rig->cpu.r[DI] = c.di;
            rig->cpu.r[SI] = 0x4321;
            rig->cpu.interruptShadow = true;  // a step clears it
            rig->cpu.mod = 0;
            const uint32_t base = static_cast<uint32_t>(c.cs) << 4;
            uint16_t at = c.ip;
            if (c.pairs == 0) rig->bus.memory[(base + at++) & 0xFFFFF] = 0xFF;  // FF 90: INC/DEC group, not a push
            for (int i = 0; i < 2 * c.pairs; ++i) rig->bus.memory[(base + at++) & 0xFFFFF] = 0xFF;
            rig->bus.memory[(base + at++) & 0xFFFFF] = c.after;
            rig->bus.memory[(base + at) & 0xFFFFF] = 0xFE;
        }
        EXPECT_EQ(fast.cpu.skipPadding(c.most), c.expected);
        int cycles = 0;
        for (int i = 0; i < c.expected; ++i) cycles += slow.cpu.step();
        EXPECT_EQ(cycles, c.expected) << "a cycle each";
        for (int next = 0; next < 2; ++next) {
            EXPECT_EQ(fast.cpu.r, slow.cpu.r);
            EXPECT_EQ(fast.cpu.s, slow.cpu.s);
            EXPECT_EQ(fast.cpu.ip, slow.cpu.ip);
            EXPECT_EQ(fast.cpu.flags, slow.cpu.flags);
            EXPECT_EQ(fast.cpu.interruptShadow, slow.cpu.interruptShadow);
            EXPECT_EQ(fast.cpu.repeating, slow.cpu.repeating);
            EXPECT_EQ(fast.cpu.mod, slow.cpu.mod);
            EXPECT_EQ(fast.cpu.reg, slow.cpu.reg);
            EXPECT_EQ(fast.cpu.rm, slow.cpu.rm);
            EXPECT_EQ(fast.cpu.overrideSegment, slow.cpu.overrideSegment);
            EXPECT_TRUE(fast.bus.memory == slow.bus.memory);
            // And the instruction after the run, from each.
            EXPECT_EQ(fast.cpu.step(), slow.cpu.step());
        }
    }

    // Where step() has more to do than the push: none taken, nothing changed.
    struct Refusal {
        const char* name;
        void (*set)(Rig&);
    };
    const Refusal refusals[] = {
        {"trap flag", [](Rig& r) { r.cpu.flags |= TF; }},
        {"halted", [](Rig& r) { r.cpu.halted = true; }},
        {"held code", [](Rig& r) { r.cpu.holdPrefetchedCode(); }},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        Rig rig;
        rig.code({0xFF, 0xFF, 0xFF, 0xFF});
        refusal.set(rig);
        const auto regs = rig.cpu.r;
        EXPECT_EQ(rig.cpu.skipPadding(10), 0);
        EXPECT_EQ(rig.cpu.r, regs);
        EXPECT_EQ(rig.cpu.ip, 0);
    }
}

// The same for runs of 00 00 (ADD [BX+SI],AL, code run into zeroed RAM): the byte added
// to may lie in the code ahead.
TEST(V30MZProcessor, ZeroAddRunMatchesSingleSteps) {
    struct Case {
        const char* name;
        uint16_t ds, bx, si;
        uint8_t al, target;  // AL and the byte at DS:BX+SI before the run
        int pairs;
        int most;
        int expected;
    };
    // Code at 1000:0000; DS 1000 puts the byte added to in the code.
    const Case cases[] = {
        {"carries and overflows along the run", 0x3000, 0x0100, 0x0023, 0x37, 0xF0, 6, 100, 6},
        {"run cut short by the budget", 0x3000, 0x0100, 0x0023, 0x37, 0xF0, 6, 4, 4},
        {"adding nothing", 0x3000, 0xFFFF, 0x0002, 0x00, 0x00, 5, 100, 5},
        {"the added byte is the fourth instruction's", 0x1000, 0x0004, 0x0002, 0x01, 0x00, 8, 100, 3},
        {"the added byte is the next instruction's second", 0x1000, 0x0003, 0x0000, 0x80, 0x00, 8, 100, 1},
        {"the add turns the byte ahead into 00", 0x1000, 0x0003, 0x0000, 0x80, 0x80, 8, 100, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig fast, slow;
        for (Rig* rig : {&fast, &slow}) {
            rig->cpu.s[V30MZ::DS] = c.ds;
            rig->cpu.r[BX] = c.bx;
            rig->cpu.r[SI] = c.si;
            rig->cpu.r[AX] = static_cast<uint16_t>(0x5500 | c.al);
            rig->cpu.interruptShadow = true;
            for (int i = 0; i < 2 * c.pairs; ++i) rig->bus.memory[0x10000 + i] = 0x00;
            rig->bus.memory[0x10000 + 2 * c.pairs] = 0x90;
            rig->bus.memory[(static_cast<uint32_t>(c.ds) << 4) + static_cast<uint16_t>(c.bx + c.si)] = c.target;
        }
        EXPECT_EQ(fast.cpu.addZeros(c.most), c.expected);
        int cycles = 0;
        for (int i = 0; i < c.expected; ++i) cycles += slow.cpu.step();
        EXPECT_EQ(cycles, V30MZ::addZeroCycles * c.expected) << "five cycles each";
        for (int next = 0; next < 2; ++next) {
            EXPECT_EQ(fast.cpu.r, slow.cpu.r);
            EXPECT_EQ(fast.cpu.s, slow.cpu.s);
            EXPECT_EQ(fast.cpu.ip, slow.cpu.ip);
            EXPECT_EQ(fast.cpu.flags, slow.cpu.flags);
            EXPECT_EQ(fast.cpu.interruptShadow, slow.cpu.interruptShadow);
            EXPECT_EQ(fast.cpu.mod, slow.cpu.mod);
            EXPECT_EQ(fast.cpu.eaSegment, slow.cpu.eaSegment);
            EXPECT_EQ(fast.cpu.eaOffset, slow.cpu.eaOffset);
            EXPECT_EQ(fast.cpu.overrideSegment, slow.cpu.overrideSegment);
            EXPECT_TRUE(fast.bus.memory == slow.bus.memory);
            EXPECT_EQ(fast.cpu.step(), slow.cpu.step());
        }
    }
    Rig trap;
    trap.cpu.flags |= TF;
    EXPECT_EQ(trap.cpu.addZeros(10), 0) << "a trap after each: steps";
    EXPECT_EQ(trap.cpu.ip, 0);
}

TEST(V30MZProcessor, SingleStepTrap) {
    Rig rig;
    rig.bus.load(4, {0x00, 0x50, 0x00, 0x00});  // vector 1 -> 0000:5000
    rig.cpu.flags = fixedOnes | TF;
    rig.code({0x90, 0x90});
    EXPECT_EQ(rig.cpu.step(), 1 + V30MZ::entryCost + 1) << "the trace trap's entry costs a cycle more than INT's";
    EXPECT_EQ(rig.cpu.ip, 0x5000);
    EXPECT_EQ(rig.cpu.flags & TF, 0);
    EXPECT_EQ(rig.bus.word(Rig::stack + 0xFA), 0x0001) << "pushed ip is the next instruction";
    EXPECT_EQ(rig.bus.word(Rig::stack + 0xFE) & 0xF102, 0xF102) << "pushed flags show TF";

    Rig halt;
    halt.cpu.flags = fixedOnes | TF;
    halt.code({0xF4});
    EXPECT_EQ(halt.cpu.step(), 12);
    EXPECT_TRUE(halt.cpu.halted);
    EXPECT_EQ(halt.cpu.ip, 1) << "HLT does not trap";
    const auto regs = halt.cpu.r;
    EXPECT_EQ(halt.cpu.step(), 1);
    EXPECT_EQ(halt.cpu.r, regs);
    halt.cpu.interrupt(8);
    EXPECT_FALSE(halt.cpu.halted);
}

TEST(V30MZProcessor, InterruptShadows) {
    struct {
        const char* name;
        std::initializer_list<uint8_t> code;
        uint16_t flags;
        bool accepts;
    } cases[] = {
        {"STI with IF clear", {0xFB}, fixedOnes, false},
        {"STI with IF set", {0xFB}, fixedOnes | IF, true},
        {"MOV SS,AX", {0x8E, 0xD0}, fixedOnes | IF, false},
        {"MOV DS,AX", {0x8E, 0xD8}, fixedOnes | IF, true},
        {"POP SS", {0x17}, fixedOnes | IF, false},
        {"CLI after STI", {0xFA}, fixedOnes | IF, false},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.cpu.flags = c.flags;
        rig.cpu.r[AX] = 0x2000;
        rig.code(c.code);
        rig.cpu.step();
        EXPECT_EQ(rig.cpu.acceptsInterrupt(), c.accepts) << c.name;
    }
    Rig rig;  // the shadow lasts one boundary
    rig.cpu.r[AX] = 0x2000;
    rig.code({0x8E, 0xD0, 0x90});
    rig.cpu.flags = fixedOnes | IF;
    rig.cpu.step();
    EXPECT_FALSE(rig.cpu.acceptsInterrupt());
    rig.cpu.step();
    EXPECT_TRUE(rig.cpu.acceptsInterrupt());
}

TEST(V30MZProcessor, InterruptEntryPushesFlagsCsIp) {
    Rig rig;
    rig.bus.load(0x20 * 4, {0x34, 0x12, 0x78, 0x56});
    rig.cpu.flags = 0x0200 | TF | CF;  // fixed bits missing on purpose
    rig.cpu.ip = 0x0123;
    rig.cpu.interrupt(0x20);
    EXPECT_EQ(rig.cpu.ip, 0x1234);
    EXPECT_EQ(rig.cpu.s[V30MZ::CS], 0x5678);
    EXPECT_EQ(rig.cpu.r[SP], 0x00FA);
    EXPECT_EQ(rig.bus.word(Rig::stack + 0xFA), 0x0123);
    EXPECT_EQ(rig.bus.word(Rig::stack + 0xFC), 0x1000);
    EXPECT_EQ(rig.bus.word(Rig::stack + 0xFE), 0xF303);
    EXPECT_EQ(rig.cpu.flags & (TF | IF), 0);
}

TEST(V30MZProcessor, StackInstructions) {
    Rig rig;
    rig.cpu.r[SP] = 0x1000;
    rig.code({0x54});  // push sp
    rig.cpu.step();
    EXPECT_EQ(rig.bus.word(Rig::stack + 0x0FFE), 0x0FFE);

    Rig all;
    all.cpu.r = {1, 2, 3, 4, 0x1000, 6, 7, 8};
    all.code({0x60, 0x31, 0xC0, 0xBC, 0xF0, 0x0F, 0x61});  // pusha; xor ax,ax; mov sp,0x0ff0; popa
    EXPECT_EQ(all.cpu.step(), 9);
    EXPECT_EQ(all.bus.word(Rig::stack + 0x1000 - 10), 0x1000) << "fifth word is SP before";
    all.cpu.step();
    all.cpu.step();
    EXPECT_EQ(all.cpu.step(), 9);
    EXPECT_EQ(all.cpu.r[SP], 0x1000) << "SP not loaded, 16 higher";
    EXPECT_EQ(all.cpu.r[AX], 1);
    EXPECT_EQ(all.cpu.r[DI], 8);

    Rig enter;
    enter.cpu.r[SP] = 0x0100;
    enter.cpu.r[BP] = 0x5555;
    enter.code({0xC8, 0x10, 0x00, 0x00});
    EXPECT_EQ(enter.cpu.step(), 8);
    EXPECT_EQ(enter.cpu.r[BP], 0x00FE);
    EXPECT_EQ(enter.cpu.r[SP], 0x00EE);
    Rig deep;
    deep.code({0xC8, 0x00, 0x00, 33});  // level 33 is level 1
    EXPECT_EQ(deep.cpu.step(), 14);
    EXPECT_EQ(deep.cpu.r[SP], 0x00FC);
}

TEST(V30MZProcessor, BoundChecksSignedLimits) {
    struct {
        uint16_t value;
        bool traps;
    } cases[] = {{0xFFFE, false}, {0x0010, false}, {0xFFFD, true}, {0x0011, true}};
    for (const auto& c : cases) {
        Rig rig;
        rig.bus.load(Rig::data + 0x40, {0xFE, 0xFF, 0x10, 0x00});  // -2 .. 16
        rig.bus.load(5 * 4, {0x00, 0x60, 0x00, 0x00});
        rig.cpu.r[AX] = c.value;
        rig.cpu.ip = 0x20;
        rig.code({0x3E, 0x62, 0x06, 0x40, 0x00});  // ds: bound ax,[0x40]
        int cycles = rig.cpu.step();
        EXPECT_EQ(cycles, c.traps ? 21 + V30MZ::entryCost : 14);
        if (c.traps) {
            EXPECT_EQ(rig.cpu.ip, 0x6000);
            // Past the instruction: a handler that only returns goes on after it.
            EXPECT_EQ(rig.bus.word(Rig::stack + 0xFA), 0x0025) << "pushed ip is the next instruction";
        } else {
            EXPECT_EQ(rig.cpu.ip, 0x25);
        }
    }
}

TEST(V30MZProcessor, DivideAndMultiply) {
    struct {
        const char* name;
        std::initializer_list<uint8_t> code;
        uint16_t ax, dx, bx;
        int cycles;
        bool fault;
        uint16_t axAfter, dxAfter;
    } cases[] = {
        {"DIV by 0", {0xF6, 0xF3}, 0x1234, 0, 0, 16, true, 0x1234, 0},
        {"DIV 9-bit quotient", {0xF6, 0xF3}, 0x0200, 0, 0x0001, 16, true, 0x0200, 0},
        {"DIV", {0xF6, 0xF3}, 0x0107, 0, 0x0010, 15, false, 0x0710, 0},
        {"IDIV 8000/-1", {0xF6, 0xFB}, 0x8000, 0, 0x00FF, 19, true, 0x8000, 0},
        {"IDIV -256/2 does not fit", {0xF6, 0xFB}, 0xFF00, 0, 0x0002, 19, true, 0xFF00, 0},
        {"IDIV -254/2", {0xF6, 0xFB}, 0xFF02, 0, 0x0002, 17, false, 0x0081, 0},
        {"IDIV -7/2", {0xF6, 0xFB}, 0xFFF9, 0, 0x0002, 17, false, 0xFFFD, 0},
        {"IDIV word", {0xF7, 0xFB}, 0xFFF9, 0xFFFF, 0x0002, 24, false, 0xFFFD, 0xFFFF},
        {"DIV word by 0: found as early as a byte's", {0xF7, 0xF3}, 0x1234, 0, 0, 16, true, 0x1234, 0},
        {"IDIV word by 0", {0xF7, 0xFB}, 0x1234, 0, 0, 19, true, 0x1234, 0},
        {"AAM 0", {0xD4, 0x00}, 0x0033, 0, 0, 16, true, 0x0033, 0},
        {"MUL word", {0xF7, 0xE3}, 0x1000, 0, 0x0100, 3, false, 0x0000, 0x0010},
        {"IMUL imm8", {0x6B, 0xC3, 0xFE}, 0, 0, 0x0003, 3, false, 0xFFFA, 0},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.bus.load(0, {0x00, 0x70, 0x00, 0x00});
        rig.cpu.r[AX] = c.ax;
        rig.cpu.r[DX] = c.dx;
        rig.cpu.r[BX] = c.bx;
        rig.code(c.code);
        EXPECT_EQ(rig.cpu.step(), c.cycles + (c.fault ? V30MZ::entryCost : 0)) << c.name << ": a trap adds its entry";
        EXPECT_EQ(rig.cpu.ip == 0x7000, c.fault) << c.name;
        EXPECT_EQ(rig.cpu.r[AX], c.axAfter) << c.name;
        EXPECT_EQ(rig.cpu.r[DX], c.dxAfter) << c.name;
        if (c.fault) {
            EXPECT_EQ(rig.bus.word(Rig::stack + 0xFA), c.code.size()) << c.name;
        }
    }
}

// The divider clears its six flags; the byte forms and AAM by 0 carry CF and OF over from
// the last multiplication; DIV and the word forms set ZF for an exact odd quotient, IDIV of
// a byte sets ZF, SF, PF from its quotient; a quotient of -128 (-32768) traps.
TEST(V30MZProcessor, DividerFlags) {
    struct {
        const char* name;
        bool carryFirst;  // a multiplication needing its high half goes first
        std::initializer_list<uint8_t> code;
        uint16_t ax, dx, bx;
        bool fault;
        uint16_t flagsAfter;  // of CF PF AF ZF SF OF
    } cases[] = {
        {"DIV byte, exact odd", false, {0xF6, 0xF3}, 0x0015, 0, 0x0007, false, ZF},
        {"DIV byte, carried over", true, {0xF6, 0xF3}, 0x0016, 0, 0x0007, false, CF | OF},
        {"DIV byte by 0, carried over", true, {0xF6, 0xF3}, 0x0016, 0, 0x0000, true, CF | OF},
        {"DIV word, nothing carried over", true, {0xF7, 0xF3}, 0x0015, 0, 0x0007, false, ZF},
        {"IDIV byte, flags of the quotient", true, {0xF6, 0xFB}, 0xFFF0, 0, 0x0001, false, SF | PF},
        {"IDIV byte to -128 traps", true, {0xF6, 0xFB}, 0xFF80, 0, 0x0001, true, CF | OF},
        {"IDIV word to -32768 traps", false, {0xF7, 0xFB}, 0x8000, 0xFFFF, 0x0001, true, 0},
        {"AAM 0, top bits of AL clear", true, {0xD4, 0x00}, 0x0033, 0, 0, true, ZF | CF | OF},
        {"AAM 10 clears CF OF AF", true, {0xD4, 0x0A}, 0x0033, 0, 0, false, 0},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.bus.load(0, {0x00, 0x70, 0x00, 0x00});
        rig.cpu.flags = 0xFAFF & ~(TF | IF);
        if (c.carryFirst) {
            rig.cpu.r[AX] = 0x0010;
            rig.code({0xF6, 0xE8});  // imul al: 0x100 needs AH
            rig.cpu.step();
            rig.cpu.flags |= AF | SF | PF;
        }
        rig.cpu.r[AX] = c.ax;
        rig.cpu.r[DX] = c.dx;
        rig.cpu.r[BX] = c.bx;
        const uint16_t start = rig.cpu.ip;
        rig.code(c.code);
        rig.cpu.step();
        EXPECT_EQ(rig.cpu.ip == 0x7000, c.fault) << c.name;
        // A trap's flags are those pushed.
        const uint16_t f = c.fault ? rig.bus.word(Rig::stack + rig.cpu.r[SP] + 4) : rig.cpu.flags;
        EXPECT_EQ(f & (CF | PF | AF | ZF | SF | OF), c.flagsAfter) << c.name << std::hex << " got " << f;
        (void)start;
    }
}

// An interrupt an instruction raises costs the entry on top of the instruction.
TEST(V30MZProcessor, SoftwareInterruptsCostTheirEntry) {
    const struct {
        const char* name;
        std::initializer_list<uint8_t> code;
        int cycles;
    } cases[] = {{"INT3", {0xCC}, 9 + 32}, {"INT imm", {0xCD, 0x21}, 10 + 32}, {"IRET", {0xCF}, 10}};
    for (const auto& c : cases) {
        Rig rig;
        rig.bus.load(3 * 4, {0x00, 0x00, 0x00, 0x40});     // every way on leads to a NOP at 4000:0000
        rig.bus.load(0x21 * 4, {0x00, 0x00, 0x00, 0x40});
        rig.bus.load(Rig::stack + 0x100, {0x00, 0x00, 0x00, 0x40, 0x02, 0xF0});
        rig.bus.load(0x40000, {0x90});
        rig.code(c.code);
        EXPECT_EQ(rig.cpu.step(), c.cycles) << c.name;
        EXPECT_EQ(rig.cpu.step(), 1) << c.name << ": nothing left over for the next step";
    }
}

// With a register operand BOUND reads its limits from memory at a register pair, as LES
// does (62 D7: BX+DI): the timing program's loop with such an operand never traps.
TEST(V30MZProcessor, BoundWithARegisterOperandAddressesAPair) {
    struct {
        uint16_t value;
        bool traps;
    } cases[] = {{0x0001, false}, {0x0002, false}, {0x0000, true}, {0x0003, true}};
    for (const auto& c : cases) {
        Rig rig;
        rig.bus.load(Rig::data + 0x0140, {0x01, 0x00, 0x02, 0x00});  // 1 .. 2 at BX+DI
        rig.bus.load(5 * 4, {0x00, 0x60, 0x00, 0x00});
        rig.cpu.r[DX] = c.value;
        rig.cpu.r[BX] = 0x0100;
        rig.cpu.r[DI] = 0x0040;
        rig.cpu.r[AX] = 0x8000;  // the register after DI: not a limit
        rig.code({0x62, 0xD7});  // bound dx,di
        EXPECT_EQ(rig.cpu.step(), c.traps ? 21 + V30MZ::entryCost : 14) << c.value;
        EXPECT_EQ(rig.cpu.ip, c.traps ? 0x6000 : 2) << c.value;
    }
}

// The flags the multiplier and the divider leave, as the handler of a divide error sees
// them pushed; entered with every flag set (POPF of 0xFAFF) unless given.
TEST(V30MZProcessor, MultiplyAndDivideFlags) {
    struct {
        const char* name;
        std::initializer_list<uint8_t> code;
        uint16_t ax, dx, bx, flagsBefore;
        bool fault;
        uint16_t axAfter, dxAfter, flagsAfter;
    } cases[] = {
        {"MUL word", {0xF7, 0xE3}, 0x1003, 0, 0x0100, 0xF202, false, 0x0300, 0x0010, 0xFA43},
        {"MUL byte small", {0xF6, 0xE3}, 0x0003, 0, 0x0002, 0xFAD7, false, 0x0006, 0, 0xF242},
        {"IMUL byte", {0xF6, 0xEB}, 0x00FF, 0, 0x0080, 0xF202, false, 0x0080, 0, 0xFA43},
        {"IMUL word", {0xF7, 0xEB}, 0x8000, 0, 0x0002, 0xF202, false, 0x0000, 0xFFFF, 0xFA43},
        {"IMUL r16,imm8", {0x6B, 0xC3, 0x02}, 0, 0, 0x0003, 0xFAD7, false, 0x0006, 0, 0xF242},
        {"DIV word 80000000/0", {0xF7, 0xF3}, 0x0000, 0x8000, 0, 0xFAD7, true, 0x0000, 0x8000, 0xF202},
        {"DIV byte 0/0", {0xF6, 0xF3}, 0x0000, 0, 0, 0xFAD7, true, 0x0000, 0, 0xF202},
        {"IDIV byte 0/0", {0xF6, 0xFB}, 0x0000, 0, 0, 0xFAD7, true, 0x0000, 0, 0xF202},
        {"IDIV byte 0/0 from clear", {0xF6, 0xFB}, 0x0000, 0, 0, 0xF202, true, 0x0000, 0, 0xF202},
        {"IDIV word 80000000/0", {0xF7, 0xFB}, 0x0000, 0x8000, 0, 0xFAD7, false, 0x8001, 0x0000, 0xF242},
        {"IDIV byte 8000/0", {0xF6, 0xFB}, 0x8000, 0, 0, 0xFAD7, false, 0x0081, 0, 0xF286},
        {"IDIV word 12345678/0", {0xF7, 0xFB}, 0x5678, 0x1234, 0, 0xF202, true, 0x5678, 0x1234, 0xF202},
        {"DIV clears the flags", {0xF6, 0xF3}, 0x0107, 0, 0x0010, 0xFAD7, false, 0x0710, 0, 0xF202},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.bus.load(0, {0x00, 0x70, 0x00, 0x00});
        rig.cpu.r[AX] = c.ax;
        rig.cpu.r[DX] = c.dx;
        rig.cpu.r[BX] = c.bx;
        rig.cpu.flags = c.flagsBefore;
        rig.code(c.code);
        rig.cpu.step();
        EXPECT_EQ(rig.cpu.ip == 0x7000, c.fault) << c.name;
        EXPECT_EQ(rig.cpu.r[AX], c.axAfter) << c.name;
        EXPECT_EQ(rig.cpu.r[DX], c.dxAfter) << c.name;
        const uint16_t flags = c.fault ? rig.bus.word(Rig::stack + 0xFE) : rig.cpu.flags;
        EXPECT_EQ(flags, c.flagsAfter) << c.name << std::hex << " got " << flags;
    }
}

TEST(V30MZProcessor, CostsAndNoOperations) {
    struct {
        const char* name;
        std::initializer_list<uint8_t> code;
        int cycles;
        uint16_t ipAfter;
    } cases[] = {
        {"CMP [mem],r", {0x38, 0x07}, 2, 2},
        {"ADD [mem],r", {0x00, 0x07}, 3, 2},
        {"ADD r,[mem]", {0x02, 0x07}, 2, 2},
        {"ADD r,[BX+SI]", {0x02, 0x00}, 4, 2},
        {"MOV [BP+DI+8],r", {0x89, 0x43, 0x08}, 3, 3},
        {"LEA r,[BX+SI]", {0x8D, 0x00}, 2, 2},
        {"LEA r,[SI]", {0x8D, 0x04}, 1, 2},
        {"D8 [BX+SI]", {0xD8, 0x00}, 1, 2},
        {"0F", {0x0F, 0x40}, 1, 1},
        {"63", {0x63}, 1, 1},
        {"D8 mod 2", {0xD8, 0x80, 0x34, 0x12}, 1, 4},
        {"FE reg 7", {0xFE, 0x3F}, 3, 2},
        {"FF reg 7", {0xFF, 0xF8}, 1, 2},
        {"LES reg", {0xC4, 0xC0}, 8, 2},
        {"XCHG AL,AH", {0x86, 0xE0}, 3, 2},
        {"LOOP CX=1", {0xE2, 0x10}, 2, 2},
        {"WAIT", {0x9B}, 10, 1},
        {"OUT imm8,AL", {0xE6, 0x02}, 7, 2},
        {"IN AX,imm8", {0xE5, 0x02}, 7, 2},
        {"SALC", {0xD6}, 8, 1},
        {"IN AL,DX", {0xEC}, 6, 1},
        {"IN AL,imm8", {0xE4, 0x02}, 7, 2},
        {"DAA", {0x27}, 10, 1},
        {"DAS", {0x2F}, 11, 1},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.cpu.r[CX] = 1;
        rig.cpu.r[AX] = 0x1234;
        rig.code(c.code);
        EXPECT_EQ(rig.cpu.step(), c.cycles) << c.name;
        EXPECT_EQ(rig.cpu.ip, c.ipAfter) << c.name;
    }
    Rig x;
    x.cpu.r[AX] = 0x1234;
    x.code({0x86, 0xE0});
    x.cpu.step();
    EXPECT_EQ(x.cpu.r[AX], 0x3412);
    Rig loop;
    loop.cpu.r[CX] = 0;
    loop.code({0xE2, 0x10});
    EXPECT_EQ(loop.cpu.step(), 5);
    EXPECT_EQ(loop.cpu.r[CX], 0xFFFF);
    EXPECT_EQ(loop.cpu.ip, 0x12);
    Rig cmp;
    cmp.cpu.r[AX] = 0x00FF;
    cmp.bus.memory[Rig::data] = 0x01;
    cmp.cpu.r[BX] = 0;
    cmp.code({0x38, 0x07});  // cmp [bx],al writes nothing
    cmp.cpu.step();
    EXPECT_EQ(cmp.bus.memory[Rig::data], 0x01);
}

// What an instruction costs after the one before it: a base register just changed holds
// up a memory access (not a sum of two, which takes its cycle anyway, nor LEA, which makes
// none), and an I/O access through DX follows another one a cycle sooner.
TEST(V30MZProcessor, CostsThatDependOnThePreviousInstruction) {
    struct {
        const char* name;
        std::initializer_list<uint8_t> first, second;
        int cycles;  // of the second
    } cases[] = {
        {"ADD SI,2; MOV AL,[SI]", {0x83, 0xC6, 0x02}, {0x8A, 0x04}, 2},
        {"NOP; MOV AL,[SI]", {0x90}, {0x8A, 0x04}, 1},
        {"INC BX; MOV AL,[BX+2]", {0x43}, {0x8A, 0x47, 0x02}, 2},
        {"INC BP; ADD [BP],AL", {0x45}, {0x00, 0x46, 0x00}, 4},
        {"INC DI; MOV AL,[0x0005]", {0x47}, {0xA0, 0x05, 0x00}, 1},
        {"INC DI; MOV AL,[disp16]", {0x47}, {0x8A, 0x06, 0x05, 0x00}, 1},
        {"ADD BX,2; MOV AL,[BX+SI]", {0x83, 0xC3, 0x02}, {0x8A, 0x00}, 3},
        {"ADD SI,2; LEA AX,[SI]", {0x83, 0xC6, 0x02}, {0x8D, 0x04}, 1},
        {"ADD SI,2; MOV AX,SI", {0x83, 0xC6, 0x02}, {0x8B, 0xC6}, 1},
        {"IN AL,DX; IN AL,DX", {0xEC}, {0xEC}, 5},
        {"OUT DX,AL; IN AX,DX", {0xEE}, {0xED}, 5},
        {"IN AL,DX; OUT DX,AX", {0xEC}, {0xEF}, 5},
        {"NOP; IN AL,DX", {0x90}, {0xEC}, 6},
        {"IN AL,imm; OUT DX,AL", {0xE4, 0x40}, {0xEE}, 6},
        {"IN AL,DX; IN AL,imm", {0xEC}, {0xE4, 0x40}, 7},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.code(c.first);
        rig.cpu.step();
        rig.code(c.second);
        EXPECT_EQ(rig.cpu.step(), c.cycles) << c.name;
    }
    // An interrupt entered between the two leaves the handler's first access unheld.
    Rig entered;
    entered.bus.load(8 * 4, {0x00, 0x50, 0x00, 0x10});  // vector 8 -> 1000:5000
    entered.code({0x46});                               // INC SI
    entered.cpu.step();
    entered.cpu.interrupt(8);
    entered.bus.load(0x15000, {0x8A, 0x04});  // MOV AL,[SI]
    EXPECT_EQ(entered.cpu.step(), 1);
}

// A taken conditional jump has the target's first two words at once and the third 4
// cycles later at the latest, 2 after it is wanted at the soonest: what starts before then
// and reaches into it waits (a target at an odd offset brings it a byte closer).
TEST(V30MZProcessor, TheThirdWordAfterATakenJumpComesLate) {
    struct {
        const char* name;
        std::initializer_list<uint8_t> code;  // from offset 0, a JNZ first (taken: ZF is clear)
        std::vector<int> cycles;              // of each step from the JNZ on
    } cases[] = {
        {"DEC, NOP, NOP, then a JZ into the third word",
         {0x75, 0x02, 0x90, 0x90, 0x49, 0x90, 0x90, 0x74, 0x00}, {4, 1, 1, 1, 2}},
        {"DEC, then a JZ within the second word", {0x75, 0x02, 0x90, 0x90, 0x49, 0x74, 0x00}, {4, 1, 1}},
        {"odd target: the fourth NOP reaches the third word",
         {0x75, 0x03, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90}, {4, 1, 1, 1, 2, 1}},
        {"even target: the third word is there for the fifth NOP",
         {0x75, 0x02, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90}, {4, 1, 1, 1, 1, 1}},
        {"a 4-byte ADD at an odd target waits a fetch", {0x75, 0x03, 0x90, 0x90, 0x90, 0x81, 0xC0, 0x34, 0x12},
         {4, 1 + 2}},
        {"a 5-byte MOV at the target waits a fetch", {0x75, 0x02, 0x90, 0x90, 0x26, 0x88, 0x0E, 0x40, 0x00}, {4, 1 + 2}},
        {"NOP, then a 4-byte ADD waits a fetch", {0x75, 0x02, 0x90, 0x90, 0x90, 0x81, 0xC0, 0x34, 0x12}, {4, 1, 1 + 2}},
        {"NOP, NOP, then a 3-byte MOV waits a fetch",
         {0x75, 0x02, 0x90, 0x90, 0x90, 0x90, 0xB8, 0x34, 0x12}, {4, 1, 1, 1 + 2}},
        {"a taken jump waiting for it starts the next wait",
         {0x75, 0x02, 0x90, 0x90, 0x90, 0x90, 0x90, 0x75, 0x00, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90},
         {4, 1, 1, 1, 5, 1, 1, 1, 2}},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.cpu.r[CX] = 5;
        rig.code(c.code);
        std::vector<int> got;
        for (size_t i = 0; i < c.cycles.size(); ++i) got.push_back(rig.cpu.step());
        EXPECT_EQ(got, c.cycles) << c.name;
    }
    // An interrupt entered after the jump ends the wait.
    Rig entered;
    entered.bus.load(8 * 4, {0x06, 0x00, 0x00, 0x10});  // vector 8 -> 1000:0006
    entered.code({0x75, 0x02, 0x90, 0x90, 0x90, 0x90, 0xB8, 0x34, 0x12});
    entered.cpu.step();
    entered.cpu.interrupt(8);
    EXPECT_EQ(entered.cpu.step(), 1);
}

TEST(V30MZProcessor, FlagsLoadAndStore) {
    Rig rig;
    rig.bus.load(Rig::stack + 0xFE, {0xFF, 0x0F});
    rig.cpu.r[SP] = 0xFE;
    rig.code({0x9D, 0x9C});  // popf; pushf
    rig.cpu.step();
    EXPECT_EQ(rig.cpu.flags, 0xFFD7);
    EXPECT_TRUE(rig.cpu.interruptShadow) << "POPF set IF";
    rig.cpu.step();
    EXPECT_EQ(rig.bus.word(Rig::stack + 0xFE), 0xFFD7);
    Rig sahf;
    sahf.cpu.r[AX] = 0xFF00;
    sahf.code({0x9E, 0x9F});
    sahf.cpu.step();
    EXPECT_EQ(sahf.cpu.flags, 0xF0D7);
    sahf.cpu.r[AX] = 0;
    sahf.cpu.step();
    EXPECT_EQ(sahf.cpu.r[AX], 0xD700);
}

TEST(V30MZString, RepeatedMovsRunsInSlicesOf16) {
    Rig rig;
    for (int i = 0; i < 80; ++i) rig.bus.memory[Rig::data + 0x100 + i] = static_cast<uint8_t>(i + 1);
    rig.cpu.r[CX] = 40;
    rig.cpu.r[SI] = 0x100;
    rig.cpu.r[DI] = 0x400;
    rig.cpu.ip = 0x10;
    rig.code({0xF3, 0xA5});
    // The start-up once, then 7 cycles a word.
    EXPECT_EQ(rig.cpu.step(), 5 + 16 * 7);
    EXPECT_TRUE(rig.cpu.repeating);
    EXPECT_EQ(rig.cpu.ip, 0x10);
    EXPECT_EQ(rig.cpu.step(), 16 * 7);
    EXPECT_EQ(rig.cpu.ip, 0x10);
    EXPECT_EQ(rig.cpu.step(), 8 * 7);
    EXPECT_FALSE(rig.cpu.repeating);
    EXPECT_EQ(rig.cpu.ip, 0x12);
    EXPECT_EQ(rig.cpu.r[CX], 0);
    EXPECT_EQ(rig.bus.memory[Rig::data + 0x400 + 79], 80);

    Rig none;
    none.cpu.r[SI] = 5;
    none.code({0xF3, 0xA4});
    EXPECT_EQ(none.cpu.step(), 5);  // a count of 0 costs the start-up alone
    EXPECT_EQ(none.cpu.r[SI], 5);
}

TEST(V30MZString, CompareAndScanStopOnZero) {
    Rig rig;
    rig.bus.load(Rig::data + 0x10, {'a', 'b', 'c', 'd'});
    rig.bus.load(Rig::data + 0x20, {'a', 'b', 'x', 'd'});
    rig.cpu.r[CX] = 4;
    rig.cpu.r[SI] = 0x10;
    rig.cpu.r[DI] = 0x20;
    rig.code({0xF3, 0xA6});
    EXPECT_EQ(rig.cpu.step(), 5 + 3 * 10);
    EXPECT_EQ(rig.cpu.r[CX], 1);
    EXPECT_EQ(rig.cpu.flags & ZF, 0);

    Rig scan;
    scan.bus.load(Rig::data + 0x20, {'q'});
    scan.cpu.r[AX] = 'q';
    scan.cpu.r[CX] = 9;
    scan.cpu.r[DI] = 0x20;
    scan.code({0xF2, 0xAE});
    EXPECT_EQ(scan.cpu.step(), 5 + 9);
    EXPECT_EQ(scan.cpu.r[CX], 8);

    Rig down;  // STOSW with DF moves DI down
    down.cpu.flags = fixedOnes | DF;
    down.cpu.r[DI] = 0x30;
    down.cpu.r[AX] = 0xBEEF;
    down.code({0xAB});
    EXPECT_EQ(down.cpu.step(), 3);
    EXPECT_EQ(down.cpu.r[DI], 0x2E);
    EXPECT_EQ(down.bus.word(Rig::data + 0x30), 0xBEEF);

    Rig seg;  // ES: changes the source only
    seg.cpu.s[V30MZ::ES] = 0x4000;
    seg.bus.memory[0x40000 + 0x10] = 0x66;
    seg.cpu.r[SI] = 0x10;
    seg.cpu.r[DI] = 0x20;
    seg.code({0x26, 0xA4});
    seg.cpu.step();
    EXPECT_EQ(seg.bus.memory[0x40000 + 0x20], 0x66);

    Rig ports;  // OUTSB sends to DX
    ports.cpu.r[DX] = 0x1234;
    ports.bus.memory[Rig::data] = 0x9C;
    ports.code({0x6E});
    EXPECT_EQ(ports.cpu.step(), 5);
    ASSERT_EQ(ports.bus.outputs.size(), 1u);
    EXPECT_EQ(ports.bus.outputs[0].first, 0x1234);
    EXPECT_EQ(ports.bus.outputs[0].second, 0x9C);
}

}  // namespace
}  // namespace vantile::ws

namespace vantile::ws {
namespace {

using testing::Rig;

// One instruction each from a known start: the registers it changes and its cost.
TEST(V30MZProcessor, OpcodeMapSamples) {
    struct Case {
        const char* name;
        std::initializer_list<uint8_t> code;
        int cycles;
        int reg;  // general register checked, or -1 for IP, -2 for CS
        uint16_t value;
    };
    const Case cases[] = {
        {"CBW", {0xB0, 0x80, 0x98}, 1, V30MZ::AX, 0xFF80},
        {"CWD", {0xB8, 0x00, 0x80, 0x99}, 1, V30MZ::DX, 0xFFFF},
        {"XLAT", {0xBB, 0x10, 0x00, 0xB0, 0x02, 0xD7}, 5, V30MZ::AX, 0x00CC},
        {"LES", {0xC4, 0x1E, 0x20, 0x00}, 6, V30MZ::BX, 0x5678},
        {"moffs with SS:", {0x36, 0xA1, 0x00, 0x00}, 1, V30MZ::AX, 0xABCD},
        {"JCXZ taken", {0xB9, 0x00, 0x00, 0xE3, 0x10}, 4, -1, 0x15},
        {"LOOPNE stops on ZF", {0xB9, 0x05, 0x00, 0x31, 0xC0, 0xE0, 0x10}, 3, V30MZ::CX, 4},
        {"CALL far", {0x9A, 0x34, 0x12, 0x00, 0x20}, 10, -2, 0x2000},
        {"CALL rel16", {0xE8, 0x00, 0x01}, 5, -1, 0x0103},
        {"IN AL,imm", {0xE4, 0x40}, 7, V30MZ::AX, 0x005A},
        {"IMUL word sign", {0xB8, 0xFF, 0xFF, 0xBB, 0x02, 0x00, 0xF7, 0xEB}, 3, V30MZ::DX, 0xFFFF},
        {"SALC with carry", {0xF9, 0xD6}, 8, V30MZ::AX, 0x00FF},
        {"NEG", {0xB8, 0x01, 0x00, 0xF7, 0xD8}, 1, V30MZ::AX, 0xFFFF},
        {"POP to memory", {0x8F, 0x06, 0x40, 0x00}, 3, V30MZ::SP, 0x0102},
        {"ENTER level 2", {0xBD, 0x80, 0x00, 0xC8, 0x04, 0x00, 0x02}, 23, V30MZ::SP, 0x00F6},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.bus.memory[Rig::data + 0x12] = 0xCC;                       // XLAT table entry
        rig.bus.load(Rig::data + 0x20, {0x78, 0x56, 0x00, 0x40});      // LES pointer
        rig.bus.load(Rig::stack + 0x0000, {0xCD, 0xAB});               // SS:0000
        rig.bus.load(Rig::stack + 0x0100, {0x02, 0x01});               // popped word
        rig.cpu.r[V30MZ::AX] = 0;
        rig.code(c.code);
        int cycles = 0;
        while (rig.cpu.ip < c.code.size()) {
            const uint16_t before = rig.cpu.ip;
            cycles = rig.cpu.step();
            if (rig.cpu.ip <= before || rig.cpu.s[V30MZ::CS] != 0x1000) break;  // a jump or call
        }
        EXPECT_EQ(cycles, c.cycles) << c.name;
        const uint16_t got = c.reg == -1 ? rig.cpu.ip : c.reg == -2 ? rig.cpu.s[V30MZ::CS] : rig.cpu.r[c.reg];
        EXPECT_EQ(got, c.value) << c.name;
    }
    Rig les;
    les.bus.load(Rig::data + 0x20, {0x78, 0x56, 0x00, 0x40});
    les.code({0xC4, 0x1E, 0x20, 0x00});
    les.cpu.step();
    EXPECT_EQ(les.cpu.s[V30MZ::ES], 0x4000);
    Rig pop;
    pop.bus.load(Rig::stack + 0x0100, {0x02, 0x01});
    pop.code({0x8F, 0x06, 0x40, 0x00});
    pop.cpu.step();
    EXPECT_EQ(pop.bus.word(Rig::data + 0x40), 0x0102);
}

}  // namespace
}  // namespace vantile::ws

namespace vantile::ws {
namespace {

TEST(V30MZProcessor, EndlessPrefixChainStillReturns) {
    testing::Rig rig;
    for (uint32_t i = 0; i < 0x10000; ++i) rig.bus.memory[0x10000 + i] = 0x26;
    EXPECT_EQ(rig.cpu.step(), 0x10000);
    EXPECT_EQ(rig.cpu.ip, 0);
}

}  // namespace
}  // namespace vantile::ws

namespace vantile::ws {
namespace {

// LEA, LES, LDS and the far CALL and JMP given a register operand address memory at the
// field's base plus the register the field names (BX+AX, BX+CX, BP+DX, BP+BX, SI+SP,
// DI+BP, BP+SI, BX+DI), SS for the BP bases.
TEST(V30MZProcessor, RegisterOperandsOfMemoryInstructionsAddressAPair) {
    const struct {
        uint8_t modrm;  // LEA DX with mod 3
        uint16_t offset;
        bool stack;
    } pairs[] = {{0xD0, 0x1111 + 0x0100, false}, {0xD1, 0x1111 + 0x0200, false}, {0xD2, 0x4444 + 0x0300, true},
                 {0xD3, 0x4444 + 0x1111, true},  {0xD4, 0x5555 + 0x0100, false}, {0xD5, 0x6666 + 0x4444, false},
                 {0xD6, 0x4444 + 0x5555, true},  {0xD7, 0x1111 + 0x6666, false}};
    auto setRegisters = [](Rig& rig) {
        rig.cpu.r = {0x0100, 0x0200, 0x0300, 0x1111, 0x0100, 0x4444, 0x5555, 0x6666};
    };
    for (const auto& p : pairs) {
        SCOPED_TRACE(static_cast<int>(p.modrm));
        Rig lea;
        setRegisters(lea);
        lea.code({0x8D, p.modrm});
        EXPECT_EQ(lea.cpu.step(), 1);
        EXPECT_EQ(lea.cpu.r[DX], p.offset);

        Rig les;  // LES BX: the pointer read in the pair's segment
        setRegisters(les);
        les.bus.load((p.stack ? Rig::stack : Rig::data) + p.offset, {0x34, 0x12, 0x78, 0x56});
        les.code({0xC4, static_cast<uint8_t>(p.modrm + 0x08)});
        EXPECT_EQ(les.cpu.step(), 8);
        EXPECT_EQ(les.cpu.r[BX], 0x1234);
        EXPECT_EQ(les.cpu.s[V30MZ::ES], 0x5678);
    }
    Rig call;  // FF D8: CALL FAR [BX+AX]
    call.cpu.r[AX] = 0x0010;
    call.cpu.r[BX] = 0x0030;
    call.bus.load(Rig::data + 0x40, {0x00, 0x05, 0x00, 0x40});
    call.code({0xFF, 0xD8});
    EXPECT_EQ(call.cpu.step(), 14);
    EXPECT_EQ(call.cpu.s[V30MZ::CS], 0x4000);
    EXPECT_EQ(call.cpu.ip, 0x0500);
    EXPECT_EQ(call.bus.word(Rig::stack + 0xFC), 0x0002) << "return address";
    Rig jump;  // FF E8: JMP FAR [BX+AX]
    jump.cpu.r[AX] = 0x0010;
    jump.cpu.r[BX] = 0x0030;
    jump.bus.load(Rig::data + 0x40, {0x00, 0x05, 0x00, 0x40});
    jump.code({0xFF, 0xE8});
    EXPECT_EQ(jump.cpu.step(), 10);
    EXPECT_EQ(jump.cpu.s[V30MZ::CS], 0x4000);
    EXPECT_EQ(jump.cpu.ip, 0x0500);
}

// A far CALL through a pointer the stack runs into reads it after its pushes.
TEST(V30MZProcessor, FarCallReadsItsPointerAfterPushing) {
    Rig rig;
    rig.cpu.r[BP] = 0x00FC;  // the pointer at SS:00FC, where the return address goes
    rig.bus.load(Rig::stack + 0xFC, {0x00, 0x07, 0x00, 0x10});
    rig.code({0xFF, 0x5E, 0x00});  // call far [bp+0]
    rig.cpu.step();
    EXPECT_EQ(rig.cpu.s[V30MZ::CS], 0x1000);
    EXPECT_EQ(rig.cpu.ip, 0x0003) << "the pushed offset, read back as the target";
}

// Encodings with no documented operation, as the chip runs them.
TEST(V30MZProcessor, UndefinedEncodings) {
    Rig shift;  // C0 /6 with a count: the operand cleared, the flags kept
    shift.cpu.r[AX] = 0x101A;
    shift.cpu.flags = 0xF2D7;
    shift.code({0xC0, 0xF0, 0x02, 0xC1, 0xF3, 0x03});
    shift.cpu.r[BX] = 0x501A;
    shift.cpu.step();
    shift.cpu.step();
    EXPECT_EQ(shift.cpu.r[AX], 0x1000);
    EXPECT_EQ(shift.cpu.r[BX], 0x0000);
    EXPECT_EQ(shift.cpu.flags, 0xF2D7);

    Rig test;  // F6 /1 and F7 /1 take no immediate and change nothing
    test.cpu.flags = 0xF202;
    test.cpu.r[AX] = 0xD01A;
    test.code({0xF6, 0xC8, 0xF7, 0xC8, 0x49});
    test.cpu.step();
    EXPECT_EQ(test.cpu.ip, 2);
    test.cpu.step();
    EXPECT_EQ(test.cpu.ip, 4);
    EXPECT_EQ(test.cpu.flags, 0xF202);
    EXPECT_EQ(test.cpu.r[AX], 0xD01A);

    Rig push;  // FE /6 pushes the word register
    push.cpu.r[AX] = 0xFE5A;
    push.code({0xFE, 0xF0});
    push.cpu.step();
    EXPECT_EQ(push.cpu.r[SP], 0x00FE);
    EXPECT_EQ(push.bus.word(Rig::stack + 0xFE), 0xFE5A);

    Rig none;  // FF /7 pushes nothing
    none.cpu.r[AX] = 0x55AA;
    none.code({0xFF, 0xF8});
    EXPECT_EQ(none.cpu.step(), 1);
    EXPECT_EQ(none.cpu.r[SP], 0x0100);
    EXPECT_EQ(none.bus.word(Rig::stack + 0xFE), 0x0000);
}

}  // namespace
}  // namespace vantile::ws
