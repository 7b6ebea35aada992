/*
 * Runs small hand-assembled programs on the CPU over a recording bus and compares registers, cycle
 * counts and bus accesses with expected values. Most tests go through start(), which resets the
 * CPU, arms NMI and empties the log, so what is recorded afterwards belongs to the code under
 * test. They then set flags, raise interrupt lines and call step() for one instruction, interrupt
 * entry or waiting cycle. The later tests snapshot the state, run, restore and run again, or pass
 * it through the 29-byte saved block, expecting identical results.
 */
#include "cpu/mc6809/tests/TestBus.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace vantile;
using namespace vantile::mc6809;
using namespace vantile::mc6809::testing;

namespace {

// Expected bus cycles with noStop false. The value defaults to 0, which is what a read of
// untouched test memory returns.
Cycle Rd(uint16_t a, uint8_t v = 0) { return {Kind::read, a, v, false}; }
Cycle Wr(uint16_t a, uint8_t v) { return {Kind::write, a, v, false}; }

class CPU6809Core : public ::testing::Test {
protected:
    // Declared before the CPU because members are built in declaration order and the CPU is
    // constructed on this bus.
    TestBus bus;
    CPU6809 cpu{bus};

    void SetUp() override {
        bus.cpu = &cpu;
        // Vectors: SWI3 F2, SWI2 F4, FIRQ F6, IRQ F8, SWI FA, NMI FC, reset FE.
        bus.load(0xFFF2, {0x30, 0x00, 0x40, 0x00, 0x60, 0x00, 0x70, 0x00, 0x50, 0x00, 0x80, 0x00, 0x10, 0x00});
    }
    // Resets, arms NMI with LDS #$0800 and leaves PC at 0x1000 with `code` there.
    void start(std::initializer_list<uint8_t> code) {
        bus.load(0x0F00, {0x10, 0xCE, 0x08, 0x00, 0x7E, 0x10, 0x00});  // LDS #$0800; JMP $1000
        bus.load(0x1000, code);
        bus.memory[0xFFFE] = 0x0F;
        bus.memory[0xFFFF] = 0x00;
        cpu.reset();
        cpu.step();
        cpu.step();
        // A failed ASSERT returns from start() alone; the calling test would still go on.
        ASSERT_EQ(cpu.pc, 0x1000);
        // Drops the reset, LDS and JMP cycles, so an expected sequence can begin with the first
        // access at 0x1000.
        bus.log.clear();
    }
    uint64_t stepCycles() {
        uint64_t before = cpu.cycles();
        cpu.step();
        return cpu.cycles() - before;
    }
};

TEST_F(CPU6809Core, ResetSequence) {
    cpu.a = 1;
    cpu.x = 0x1234;
    cpu.s = 0x4321;
    cpu.cc = 0x0F;
    cpu.dp = 0x99;
    cpu.freeRun = true;
    bus.memory[0xFFFF] = 0x00;
    cpu.reset();
    // Four cycles: a dummy read of 0xFFFF, the high and low vector bytes, then another dummy read.
    // The third entry is the real low byte, although it looks the same as the dummies.
    EXPECT_EQ(bus.log, (std::vector<Cycle>{Rd(0xFFFF), Rd(0xFFFE, 0x10), Rd(0xFFFF), Rd(0xFFFF)}));
    EXPECT_EQ(cpu.pc, 0x1000);
    // Reset ORs I (0x10) and F (0x40) into CC and keeps the other bits: 0x0F becomes 0x5F. A, X
    // and S survive as well, while DP is cleared.
    EXPECT_EQ(cpu.cc, 0x5F);
    EXPECT_EQ(cpu.dp, 0);
    EXPECT_EQ(cpu.a, 1);
    EXPECT_EQ(cpu.x, 0x1234);
    EXPECT_EQ(cpu.s, 0x4321);
    EXPECT_FALSE(cpu.freeRun);
    EXPECT_FALSE(cpu.sSet());
    EXPECT_EQ(cpu.cycles(), 4u);
}

TEST_F(CPU6809Core, NMIIsArmedOnlyByLoadingS) {
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        bool arms;
    } cases[] = {
        {"LDS", {0x10, 0xCE, 0x08, 0x00}, true},
        {"LEAS", {0x32, 0x84}, true},
        {"TFR X,S", {0x1F, 0x14}, true},
        {"EXG X,S", {0x1E, 0x14}, false},
        {"PULU with S", {0x37, 0x40}, false},
        {"NOP", {0x12}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bus.memory[0xFFFE] = 0x10;
        bus.memory[0xFFFF] = 0x00;
        for (size_t i = 0; i < c.code.size(); ++i) bus.memory[0x1000 + i] = c.code[i];
        cpu.setNMILine(false);
        // Reset disarms NMI again, so each case starts unarmed. After a case that armed it,
        // dropping the line and resetting must also leave no NMI pending, or the check below would
        // fail.
        cpu.reset();
        cpu.setNMILine(true);
        EXPECT_FALSE(cpu.nmiPending()) << "ignored until S is loaded";
        cpu.setNMILine(false);
        cpu.s = 0x0800;  // a direct write does not arm
        cpu.step();
        // The latch works on the rising edge, so the line had to be low before this call. Whether
        // the edge is remembered depends on the one instruction just run.
        cpu.setNMILine(true);
        EXPECT_EQ(cpu.nmiPending(), c.arms);
    }
}

TEST_F(CPU6809Core, NMIEntryPushesEverything) {
    start({0x12});
    cpu.a = 0xAA;
    cpu.cc = 0x00;
    cpu.setNMILine(true);
    EXPECT_EQ(stepCycles(), 19u);
    // The 19 cycles are two reads of the opcode that will not run, a dummy read, twelve pushes, a
    // dummy, two vector bytes and a dummy. Pushes go downwards from 0x07FF: PC low and high, U, Y,
    // X, DP, B, A and last CC at 0x07F4, stored with E set as 0x80.
    EXPECT_EQ(bus.log, (std::vector<Cycle>{Rd(0x1000, 0x12), Rd(0x1000, 0x12), Rd(0xFFFF, 0x00), Wr(0x07FF, 0x00),
                                           Wr(0x07FE, 0x10), Wr(0x07FD, 0x00), Wr(0x07FC, 0x00), Wr(0x07FB, 0x00),
                                           Wr(0x07FA, 0x00), Wr(0x07F9, 0x00), Wr(0x07F8, 0x00), Wr(0x07F7, 0x00),
                                           Wr(0x07F6, 0x00), Wr(0x07F5, 0xAA), Wr(0x07F4, 0x80), Rd(0xFFFF, 0x00),
                                           Rd(0xFFFC, 0x80), Rd(0xFFFD, 0x00), Rd(0xFFFF, 0x00)}));
    EXPECT_EQ(cpu.pc, 0x8000);
    EXPECT_EQ(cpu.cc, 0xD0);
    EXPECT_FALSE(cpu.nmiPending());
}

TEST_F(CPU6809Core, FIRQPushesPCAndCCOnly) {
    start({0x12});
    cpu.cc = 0x80;  // E set before: the stacked copy has it cleared
    cpu.firqLine = true;
    EXPECT_EQ(stepCycles(), 10u);
    EXPECT_EQ(cpu.pc, 0x6000);
    // Three bytes are stacked, two of PC and one of CC: 0x0800 - 3 = 0x07FD. With E clear in that
    // CC, the RTI below knows to pull three bytes and not twelve.
    EXPECT_EQ(cpu.s, 0x07FD);
    EXPECT_EQ(bus.memory[0x07FD], 0x00);
    EXPECT_EQ(cpu.cc, 0x50);
    // RTI pulls CC (E clear) and PC only.
    bus.load(0x6000, {0x3B});
    cpu.firqLine = false;
    EXPECT_EQ(stepCycles(), 6u);
    EXPECT_EQ(cpu.pc, 0x1000);
}

TEST_F(CPU6809Core, IRQEntryAndPriorities) {
    start({0x12, 0x12});
    cpu.cc = 0x00;
    cpu.irqLine = true;
    cpu.firqLine = true;
    cpu.setNMILine(true);
    cpu.step();
    EXPECT_EQ(cpu.pc, 0x8000) << "NMI first";
    cpu.cc = 0x00;
    cpu.step();
    EXPECT_EQ(cpu.pc, 0x6000) << "then FIRQ";
    cpu.cc = 0x40;  // F masked
    EXPECT_EQ(stepCycles(), 19u);
    EXPECT_EQ(cpu.pc, 0x7000) << "then IRQ";
    EXPECT_EQ(cpu.cc, 0xD0) << "IRQ sets I only (F was already set)";
    cpu.cc = 0x50;
    bus.load(0x7000, {0x12});
    cpu.step();
    EXPECT_EQ(cpu.pc, 0x7001) << "masked lines are not taken";
}

TEST_F(CPU6809Core, IRQLeavesFAlone) {
    start({0x12});
    cpu.cc = 0x00;
    cpu.irqLine = true;
    cpu.step();
    EXPECT_EQ(cpu.cc, 0x90);
}

TEST_F(CPU6809Core, SoftwareInterrupts) {
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        uint16_t vector;
        uint8_t stackedCC, ccAfter;
        int cycles;
    } cases[] = {
        {"SWI", {0x3F}, 0x5000, 0x83, 0xD3, 19},
        {"SWI2", {0x10, 0x3F}, 0x4000, 0x83, 0x83, 20},
        {"SWI3", {0x11, 0x3F}, 0x3000, 0x83, 0x83, 20},
        {"undocumented 3E", {0x3E}, 0x1000, 0x03, 0x03, 19},
        {"undocumented page 2 3E", {0x10, 0x3E}, 0x4000, 0x03, 0x03, 20},
        {"undocumented page 3 3E", {0x11, 0x3E}, 0x6000, 0x03, 0x03, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start({});
        // The code is copied byte by byte because start() takes an initializer list, which cannot
        // be made from a vector at run time.
        for (size_t i = 0; i < c.code.size(); ++i) bus.memory[0x1000 + i] = c.code[i];
        bus.memory[0xFFFE] = 0x10;  // 3E on page 0 goes through the reset vector
        cpu.cc = 0x03;
        EXPECT_EQ(stepCycles(), uint64_t(c.cycles));
        EXPECT_EQ(cpu.pc, c.vector);
        EXPECT_EQ(cpu.s, 0x0800 - 12);
        // CC is the last byte pushed and so lies at the new S, 0x07F4. The documented forms stack
        // 0x03 with E added, 0x83; the 3E forms stack it as it was.
        EXPECT_EQ(bus.memory[0x0800 - 12], c.stackedCC);
        EXPECT_EQ(cpu.cc, c.ccAfter);
        // High byte at the lower address. The stacked PC lies just past the opcode, so a prefixed
        // form pushes 0x1002 and an unprefixed one 0x1001.
        uint16_t pushedPC = static_cast<uint16_t>(bus.memory[0x07FE] << 8 | bus.memory[0x07FF]);
        EXPECT_EQ(pushedPC, 0x1000 + c.code.size());
    }
}

TEST_F(CPU6809Core, CWAIStacksThenWaitsThenFetchesTheVectorOnly) {
    start({0x3C, 0xEF, 0x12});
    cpu.cc = 0x10;
    cpu.irqLine = false;
    EXPECT_EQ(stepCycles(), 16u);
    EXPECT_TRUE(cpu.waitingCWAI());
    EXPECT_EQ(cpu.s, 0x0800 - 12);
    EXPECT_EQ(bus.memory[0x0800 - 12], 0x80) << "E set, I cleared by the immediate";
    bus.log.clear();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(stepCycles(), 1u);
    EXPECT_EQ(bus.log, std::vector<Cycle>(3, Cycle{Kind::idle, 0, 0, false}));
    cpu.irqLine = true;
    bus.log.clear();
    // The registers are already on the stack, so what remains is a dummy read, the two vector
    // bytes and another dummy.
    EXPECT_EQ(stepCycles(), 4u);
    EXPECT_EQ(bus.log, (std::vector<Cycle>{Rd(0xFFFF, 0x00), Rd(0xFFF8, 0x70), Rd(0xFFF9, 0x00), Rd(0xFFFF, 0x00)}));
    EXPECT_EQ(cpu.pc, 0x7000);
    EXPECT_EQ(cpu.cc, 0x90);
    EXPECT_EQ(cpu.s, 0x0800 - 12) << "no second push";
    EXPECT_FALSE(cpu.waitingCWAI());
}

TEST_F(CPU6809Core, CWAILeftByNMIAndFIRQ) {
    for (bool nmi : {true, false}) {
        SCOPED_TRACE(nmi ? "NMI" : "FIRQ");
        start({0x3C, 0xAF});
        // Both masks start set and the operand 0xAF clears them: 0x50 & 0xAF = 0x00. Without that
        // the FIRQ round would stay waiting; NMI cannot be masked.
        cpu.cc = 0x50;
        cpu.firqLine = false;
        cpu.step();
        ASSERT_TRUE(cpu.waitingCWAI());
        if (nmi)
            cpu.setNMILine(true);
        else
            cpu.firqLine = true;
        EXPECT_EQ(stepCycles(), 4u);
        EXPECT_EQ(cpu.pc, nmi ? 0x8000 : 0x6000);
        EXPECT_EQ(cpu.cc & 0x50, 0x50);
        EXPECT_FALSE(cpu.nmiPending());
        cpu.setNMILine(false);
        cpu.firqLine = false;
    }
}

TEST_F(CPU6809Core, SYNCWithMaskedIRQContinues) {
    start({0x13, 0x86, 0x42});
    cpu.cc = 0x10;
    EXPECT_EQ(stepCycles(), 2u);
    EXPECT_TRUE(cpu.waitingSYNC());
    EXPECT_EQ(stepCycles(), 1u);
    EXPECT_TRUE(cpu.waitingSYNC()) << "no line: still waiting";
    cpu.irqLine = true;
    bus.log.clear();
    EXPECT_EQ(stepCycles(), 1u);
    EXPECT_EQ(bus.log, (std::vector<Cycle>{Cycle{Kind::idle, 0, 0, false}}));
    EXPECT_FALSE(cpu.waitingSYNC());
    cpu.step();
    EXPECT_EQ(cpu.a, 0x42) << "execution continues after SYNC";
}

TEST_F(CPU6809Core, SYNCWithUnmaskedIRQTakesIt) {
    start({0x13, 0x12});
    cpu.cc = 0x00;
    cpu.step();
    cpu.irqLine = true;
    // Leaving SYNC and entering the interrupt are separate steps: this one ends the wait, the next
    // does the full 19-cycle entry.
    cpu.step();
    EXPECT_FALSE(cpu.waitingSYNC());
    EXPECT_EQ(stepCycles(), 19u);
    EXPECT_EQ(cpu.pc, 0x7000);
    EXPECT_EQ(bus.memory[0x07FE], 0x10);
    EXPECT_EQ(bus.memory[0x07FF], 0x01) << "returns after SYNC";
}

TEST_F(CPU6809Core, HaltAndCatchFireReadsOnwards) {
    for (uint8_t opcode : {0x14, 0x15, 0xCD}) {
        SCOPED_TRACE(int(opcode));
        // Reset inside start() clears freeRun left by the preceding opcode; otherwise the next one
        // would not be decoded.
        start({});
        bus.memory[0x1000] = opcode;
        EXPECT_EQ(stepCycles(), 1u);
        EXPECT_TRUE(cpu.freeRun);
    }
    cpu.pc = 0xFF00;
    bus.log.clear();
    uint64_t before = cpu.cycles();
    for (int i = 0; i < 1000; ++i) cpu.step();
    EXPECT_EQ(cpu.cycles() - before, 1000u);
    // In free run a step is one read and one PC increment. PC wraps at 16 bits: 0xFF00 + 1000 =
    // 0x102E8, which leaves 0x02E8.
    EXPECT_EQ(cpu.pc, (0xFF00 + 1000) & 0xFFFF);
    EXPECT_EQ(bus.log.size(), 1000u);
    for (const auto& c : bus.log) EXPECT_EQ(c.kind, Kind::read);
    cpu.reset();
    EXPECT_FALSE(cpu.freeRun);
}

// ---- replay support ----

TEST_F(CPU6809Core, NoStopMarksExactlyTheListedCycles) {
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        const char* pattern;  // one character per cycle, '*' when noStop
    } cases[] = {
        {"TFR", {0x1F, 0x01}, ".****."},
        {"EXG", {0x1E, 0x01}, ".******."},
        {"ORCC", {0x1A, 0x00}, ".*."},
        {"ANDCC", {0x1C, 0xFF}, ".*."},
        {"undocumented 38", {0x38, 0xFF}, "..*."},
        {"MUL", {0x3D}, "..********."},
        {"LBSR", {0x17, 0x00, 0x00}, "...***..."},
        {"BSR", {0x8D, 0x00}, "..**..."},
        {"PSHS", {0x34, 0x00}, "..*.."},
        {"PULS", {0x35, 0x00}, "..*.."},
        {"LDA ,X+", {0xA6, 0x80}, "...*.."},
        {"LDA ,X++", {0xA6, 0x81}, "...**.."},
        {"LDA ,-X", {0xA6, 0x82}, "...*.."},
        {"LDA ,--X", {0xA6, 0x83}, "...**.."},
        {"LDA nn,X", {0xA6, 0x89, 0x00, 0x00}, "....**.."},
        {"LDA D,X", {0xA6, 0x8B}, "....**.."},
        {"LDA nn,PCR", {0xA6, 0x8D, 0x00, 0x00}, "....***.."},
        {"LDA [nn,X]", {0xA6, 0x99, 0x00, 0x00}, "....**....."},
        {"STX immediate", {0x8F, 0x00, 0x00}, ".*."},
        {"LDA extended", {0xB6, 0x00, 0x00}, "....."},
        {"ADDD direct", {0xD3, 0x00}, "......"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start({});
        for (size_t i = 0; i < c.code.size(); ++i) bus.memory[0x1000 + i] = c.code[i];
        cpu.x = 0x2000;
        cpu.step();
        std::string seen;
        // One character per logged cycle, so the string length also checks the instruction's cycle
        // count.
        for (const auto& cycle : bus.log) seen += cycle.noStop ? '*' : '.';
        EXPECT_EQ(seen, c.pattern);
        EXPECT_FALSE(cpu.noStop());
        EXPECT_EQ(cpu.instructionStart(), 0x1000);
    }
}

// Over every opcode of the three pages (operands 84 00 00: the ",X" post-byte, a push
// mask of PC and B), noStop is set on exactly as many cycles as the listed instructions
// have and on no cycle of any other instruction.
TEST_F(CPU6809Core, NoStopCyclesOfEveryOpcode) {
    auto page0 = [](int op) {
        switch (op) {
            case 0x17: return 3;                                  // LBSR
            case 0x1A: case 0x1C: case 0x38: case 0x8F: case 0xCF: return 1;  // ORCC, ANDCC, 38, immediate stores
            case 0x1E: return 6;                                  // EXG
            case 0x1F: return 4;                                  // TFR
            case 0x34: case 0x35: case 0x36: case 0x37: return 1; // PSHS, PULS, PSHU, PULU
            case 0x3D: return 8;                                  // MUL
            case 0x8D: return 2;                                  // BSR
        }
        return 0;
    };
    for (int page = 0; page < 3; ++page) {
        for (int op = 0; op < 256; ++op) {
            // 0x10 and 0x11 are prefixes on page 0 and are covered by the other two rounds. The
            // loop variable counts from zero: 1 stands for page 2 (prefix 0x10) and 2 for page 3
            // (prefix 0x11).
            if (page == 0 && (op == 0x10 || op == 0x11)) continue;
            SCOPED_TRACE(::testing::Message() << "page " << page << " opcode 0x" << std::hex << op);
            start({});
            std::vector<uint8_t> code;
            if (page) code.push_back(page == 1 ? 0x10 : 0x11);
            code.insert(code.end(), {static_cast<uint8_t>(op), 0x84, 0x00, 0x00});
            for (size_t i = 0; i < code.size(); ++i) bus.memory[0x1000 + i] = code[i];
            cpu.x = 0x2000;
            cpu.step();
            int marked = 0;
            for (const auto& cycle : bus.log) marked += cycle.noStop;
            // Pages 2 and 3 mark only their immediate stores; a byte with no meaning there
            // runs the next byte (here 0x84, ANDA #) as a page-0 opcode.
            const int expected = page == 0 ? page0(op) : (op == 0x8F || op == 0xCF) ? 1 : 0;
            EXPECT_EQ(marked, expected);
            EXPECT_FALSE(cpu.noStop());
        }
    }
}

TEST_F(CPU6809Core, ReplayFromStateRepeatsTheSameAccesses) {
    // PSHS with a pushed PC, then an IRQ entry: both replayed from snapshots.
    start({0x34, 0xFF, 0x12});
    cpu.cc = 0x00;
    for (int round = 0; round < 2; ++round) {
        if (round == 1) cpu.irqLine = true;
        // Taken after the line is raised, so in the second round the snapshot itself holds the IRQ
        // request and the replay enters the interrupt without help.
        auto snapshot = cpu.state();
        auto memory = bus.memory;
        bus.log.clear();
        cpu.step();
        auto first = bus.log;
        auto after = cpu.state();
        cpu.setState(snapshot);
        // setState() does not cover the bus. Memory has to be put back separately, because the
        // first run pushed onto the stack.
        bus.memory = memory;
        bus.log.clear();
        cpu.step();
        EXPECT_EQ(bus.log, first);
        EXPECT_EQ(cpu.state(), after);
    }
}

// A machine's slice: run until a cycle target, stopping only at a step boundary, then
// throw the slice away and run it again from the snapshot taken at its start.
TEST_F(CPU6809Core, SliceReplayFromItsStartSnapshot) {
    start({0x8E, 0x20, 0x00,        // LDX #$2000
           0xA6, 0x80,              // loop: LDA ,X+
           0xAB, 0x9F, 0x30, 0x00,  // ADDA [$3000]
           0xA7, 0x89, 0x01, 0x00,  // STA $100,X
           0x1E, 0x89,              // EXG A,B
           0x3D,                    // MUL
           0x8C, 0x20, 0x08,        // CMPX #$2008
           0x26, 0xF0});            // BNE loop
    bus.load(0x3000, {0x40, 0x00});
    for (int i = 0; i < 8; ++i) bus.memory[0x2000 + i] = static_cast<uint8_t>(i * 37);
    // The target is an absolute cycle count. A slice ends at the first step boundary at or past it
    // and may overshoot by part of an instruction.
    auto runSlice = [this](uint64_t target) {
        bus.log.clear();
        while (cpu.cycles() < target) {
            // Depends on nothing but the cycle counter and the target, so both runs raise FIRQ
            // before the same step. With 150 cycles, that is the first step starting more than 120
            // cycles in.
            if (cpu.cycles() + 30 > target) cpu.firqLine = true;  // a device raises FIRQ late
            cpu.step();
        }
        return bus.log;
    };
    cpu.cc = 0x00;
    auto snapshot = cpu.state();
    auto memory = bus.memory;
    uint64_t target = cpu.cycles() + 150;
    auto first = runSlice(target);
    auto end = cpu.state();
    // Also restores the cycle counter and the FIRQ level. Without the former the second slice
    // would end at once; without the latter FIRQ would be active from its start.
    cpu.setState(snapshot);
    bus.memory = memory;
    auto second = runSlice(target);
    EXPECT_EQ(second, first);
    EXPECT_EQ(cpu.state(), end);
}

TEST_F(CPU6809Core, InputsAreSetWithoutEdgeDetection) {
    start({0x12});
    // start() armed NMI, so the same low-to-high change through setNMILine() would have left one
    // pending. Here the pending flag is taken as given, in both directions.
    cpu.setInputs({.irq = true, .firq = false, .nmi = true, .nmiPending = false});
    EXPECT_FALSE(cpu.nmiPending());
    EXPECT_EQ(cpu.inputs(), (CPU6809::Inputs{true, false, true, false}));
    cpu.setInputs({.irq = false, .firq = true, .nmi = false, .nmiPending = true});
    EXPECT_TRUE(cpu.nmiPending());
    EXPECT_TRUE(cpu.firqLine);
    EXPECT_FALSE(cpu.irqLine);
}

TEST_F(CPU6809Core, StateRecordCarriesEveryField) {
    start({0x12});
    // Set so that the false written below has something to overwrite; sSet is likewise true after
    // start(). The numeric fields get differing values, so two swapped fields would show.
    cpu.freeRun = true;
    auto st = cpu.state();
    st.a = 1;
    st.b = 2;
    st.x = 3;
    st.y = 4;
    st.u = 5;
    st.s = 6;
    st.pc = 7;
    st.dp = 8;
    st.cc = 9;
    st.irqLine = st.firqLine = st.nmiLine = st.nmiPending = st.waitingSYNC = true;
    st.sSet = st.freeRun = false;
    st.cycles = 12345;
    st.instructionStart = 0x4444;
    cpu.setState(st);
    EXPECT_EQ(cpu.state(), st);
    EXPECT_EQ(cpu.d(), 0x0102);
}

// ---- saved state ----

TEST_F(CPU6809Core, SavedBlockRoundTripsAndKeepsNMIArmed) {
    start({0x3C, 0xFF, 0x12});
    cpu.a = 0x11;
    cpu.y = 0x2233;
    cpu.dp = 0x44;
    cpu.firqLine = true;
    // F is masked so that the raised FIRQ neither pre-empts CWAI nor ends its wait; the operand
    // 0xFF leaves the mask in place.
    cpu.cc = 0x40;
    cpu.step();  // CWAI: waiting
    ASSERT_TRUE(cpu.waitingCWAI());
    StateWriter w;
    cpu.save(w);
    ASSERT_EQ(w.data.size(), 29u);

    TestBus otherBus;
    // Memory is not part of the saved block. The second CPU needs the vectors from this copy to
    // reach 0x8000 at the end.
    otherBus.memory = bus.memory;
    CPU6809 other(otherBus);
    otherBus.cpu = &other;
    other.freeRun = true;  // not in the block: kept
    StateReader r(w.data);
    other.load(r);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.remaining(), 0);
    EXPECT_TRUE(other.freeRun);
    EXPECT_TRUE(other.waitingCWAI());
    EXPECT_TRUE(other.sSet());
    EXPECT_EQ(other.cycles(), cpu.cycles());
    StateWriter again;
    other.save(again);
    EXPECT_EQ(again.data, w.data);
    // The restored CPU honours an NMI edge at once.
    other.freeRun = false;
    // The edge is latched because the armed flag came back with the block; a freshly built CPU
    // would ignore it.
    other.setNMILine(true);
    EXPECT_TRUE(other.nmiPending());
    other.step();
    EXPECT_EQ(other.pc, 0x8000);
}

TEST_F(CPU6809Core, BadSavedBlockIsRefusedAndChangesNothing) {
    start({0x12});
    StateWriter good;
    cpu.save(good);
    CPU6809 target(bus);
    // Marks the target so that a load which stored some fields before refusing the block would
    // show up in the state comparison.
    target.a = 0x77;
    auto before = target.state();

    std::vector<std::vector<uint8_t>> cases;
    // Too short by nine bytes; the next case is entirely empty.
    cases.push_back(std::vector<uint8_t>(good.data.begin(), good.data.begin() + 20));
    cases.push_back({});
    for (int offset : {14, 15, 16, 25, 26, 27, 28}) {
        auto bytes = good.data;
        bytes[offset] = 0xFF;
        cases.push_back(bytes);
    }
    auto both = good.data;
    both[27] = both[28] = 1;  // waiting in CWAI and SYNC at once
    cases.push_back(both);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        StateReader r(cases[i]);
        // The same target takes all the blocks in turn, so a change made by one would also fail
        // the cases after it.
        target.load(r);
        EXPECT_TRUE(r.failed());
        EXPECT_EQ(target.state(), before);
    }
}

}  // namespace
