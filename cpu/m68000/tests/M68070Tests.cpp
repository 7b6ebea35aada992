// The SCC68070 model: the cost tables built from the carried timing text, and the
// model's step, interrupt sampling, deferred bus errors, long frames and STOP.

#include "cpu/m68000/tests/M68000TestBus.hpp"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace {

using namespace vantile;
using namespace vantile::m68000;
using vantile::m68000::testing::TestBus;

// Counts the rows by their third field, the mnemonic, and then checks what the 65536-entry cost
// table holds. A lost, added or renamed row changes either the total of 420 or one entry of the
// map.
TEST(M68070Timing, TextAndTablesHaveTheirKnownShape) {
    const std::string_view text = M68070Timing::text();
    EXPECT_EQ(text.size(), 9991u);
    // The text ends without a newline; std::getline still delivers that last row, so it is part of
    // the 420.
    EXPECT_NE(text.back(), '\n');
    std::map<std::string, int> rows;
    std::istringstream in{std::string(text)};
    std::string line;
    int total = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string match, mask, mnemonic;
        fields >> match >> mask >> mnemonic;
        ++rows[mnemonic];
        ++total;
    }
    EXPECT_EQ(total, 420);
    const std::map<std::string, int> expected = {
        {"1010", 1}, {"1111", 1}, {"abcd", 5},  {"add", 11},  {"adda", 6},   {"addi", 6},  {"addq", 8},  {"addx", 9},
        {"and", 9},  {"andi", 8}, {"asr", 7},   {"asl", 7},   {"bcc", 3},    {"bchg", 4},  {"bclr", 4},  {"bra", 2},
        {"bset", 4}, {"bsr", 2},  {"btst", 4},  {"chk", 2},   {"clr", 6},    {"cmp", 8},   {"cmpa", 6},  {"cmpi", 6},
        {"cmpm", 6}, {"dbt", 1},  {"dbf", 1},   {"dbcc", 1},  {"divs", 2},   {"divu", 2},  {"eor", 6},   {"eori", 8},
        {"exg", 3},  {"ext", 2},  {"illegal", 1}, {"jmp", 1}, {"jsr", 1},    {"lea", 1},   {"link", 2},  {"lsr", 7},
        {"lsl", 7},  {"move", 76}, {"movea", 6}, {"movem", 12}, {"movep", 4}, {"moveq", 1}, {"muls", 2}, {"mulu", 2},
        {"nbcd", 2}, {"neg", 6},  {"negx", 6},  {"nop", 1},   {"not", 6},    {"or", 9},    {"ori", 8},   {"pea", 1},
        {"reset", 1}, {"ror", 7}, {"rol", 7},   {"roxr", 7},  {"roxl", 7},   {"rte", 1},   {"rtr", 1},   {"rts", 1},
        {"sbcd", 5}, {"st", 2},   {"sf", 2},    {"scc", 2},   {"stop", 1},   {"sub", 11},  {"suba", 6},  {"subi", 6},
        {"subq", 8}, {"subx", 9}, {"swap", 1},  {"tas", 2},   {"trap", 1},   {"trapv", 1}, {"tst", 6},   {"unlk", 2},
    };
    EXPECT_EQ(rows, expected);

    EXPECT_EQ(M68070Timing::handlerCount(), 1699);
    const uint8_t* costs = M68070Timing::cycles();
    int costed = 0, largest = 0;
    for (int w = 0; w < 65536; ++w) {
        // The comparison adds 1 for each opcode word with a nonzero cost, so words without a cost
        // show up only as the gap between 54007 and 65536.
        costed += costs[w] != 0;
        largest = std::max(largest, int{costs[w]});
    }
    EXPECT_EQ(costed, 54007);
    EXPECT_EQ(largest, 181);
    auto [coreOnly, tableOnly] = M68000::scc68070LegalityMismatches();
    EXPECT_TRUE(coreOnly.empty());
    EXPECT_TRUE(tableOnly.empty());
}

TEST(M68070Timing, CostsOfTheBindingRows) {
    // The branch rows show that the displacement byte selects the cost: 0x6200, with a zero byte
    // and a displacement word, costs 14, while 0x62FF costs 13 like the short 0x6F10. A byte of
    // 0xFF is therefore an ordinary short displacement here, not a long form.
    const std::pair<uint16_t, int> costs[] = {
        {0x4E70, 0},  {0x4E72, 13}, {0x4AFC, 4},  {0xA123, 4},  {0xFFFF, 4},  {0x4E75, 15}, {0x6200, 14},
        {0x62FF, 13}, {0x6F10, 13}, {0x6000, 14}, {0x6010, 13}, {0x6100, 22}, {0x6110, 17}, {0xD1C0, 9},
        {0xD1FC, 17}, {0xD1D0, 15}, {0xD0FC, 11}, {0x4E90, 22}, {0x41D0, 11}, {0x4879, 32}, {0x4CA8, 30},
        {0x4C90, 26}, {0xD01F, 11}, {0xD018, 11}, {0x4E7B, 0},  {0x8000, 4},  {0xC100, 10}, {0xCF0F, 31},
        {0xE000, 13}, {0xE0D0, 18}, {0x46D0, 14}, {0x4E60, 7},  {0x4E73, 39}, {0x81C0, 169}, {0x81F9, 181},
        {0x4CBA, 30}, {0x51C8, 14}, {0x57C8, 14},
    };
    for (auto [opcode, cost] : costs) EXPECT_EQ(M68000::scc68070Cost(opcode), cost) << std::hex << opcode;
    EXPECT_EQ(M68000::scc68070VectorCost(0x120), 38);
    EXPECT_EQ(M68000::scc68070VectorCost(2), 126);
    EXPECT_EQ(M68000::scc68070VectorCost(28), 46);
    EXPECT_EQ(M68000::scc68070VectorCost(200), 4);
}

TEST(M68070Timing, BuildSkipsMalformedRowsAndLetsSpecificRowsWin) {
    int handlers = 0;
    // Only the first and fourth rows count. The others fail for a missing field, a non-hexadecimal
    // match word and a cost with trailing characters, and none of them may disturb the table.
    std::vector<uint8_t> t = M68070Timing::build("4e71 ffff nop . . 7\nbad row\n4e7x ffff nop . . 3\n"
                                                 "4e00 ff00 x . . 5\n4e71 ffff nop . . 9p extra",
                                                 &handlers);
    EXPECT_EQ(handlers, 2);
    // 0x4E71 matches both accepted rows; the ffff mask beats the later ff00 row, so the cost stays
    // 7. 0x4E72 matches the ff00 row alone and gets 5.
    EXPECT_EQ(t[0x4E71], 7);
    EXPECT_EQ(t[0x4E72], 5);
}

// A processor and its bus with a program at 0x400, already reset. The vectors the tests use lead
// to 0x900, where a branch to itself keeps the PC, so formalPC() == 0x900 shows that an exception
// was taken. The bus is declared first because the processor is constructed with a reference to
// it.
struct M68070Machine {
    TestBus bus;
    M68000 cpu{bus};
    explicit M68070Machine(std::initializer_list<uint16_t> words) {
        // The bus gets its processor before reset, since reset already makes the bus record wait
        // notes.
        bus.cpu = &cpu;
        bus.program(0x400, words);
        bus.put32(2 * 4, 0x900);   // bus error
        bus.put32(3 * 4, 0x900);   // address error
        bus.put32(14 * 4, 0x900);  // format error
        bus.put32(28 * 4, 0x900);  // level 4
        bus.put16(0x900, 0x60FE);  // bra.s *
        cpu.setModel(M68000Model::scc68070);
        cpu.reset();
    }
};

TEST(M68070Model, ResetNotifiesTheFirstWordsAndLeavesNoSlice) {
    M68070Machine m({0x4E71});
    // The comparison is exact, so it also shows that reset gives no note for the program words at
    // 0x400.
    EXPECT_EQ(m.bus.waitNotes, (std::vector<uint32_t>{0, 2, 4, 6, 8}));
    EXPECT_EQ(m.cpu.runTarget, 0);
}

TEST(M68070Model, InstructionsCostTheirTableEntryPlusWaits) {
    // moveq #3,d0; dbf d0,* ; movem.l d0-d7/a0-a6,-(a7)
    M68070Machine m({0x7003, 0x51C8, 0xFFFE, 0x48E7, 0xFFFE});
    // Set after the constructor's reset, so the single wait per noted word counts only for the
    // instructions stepped below.
    m.bus.programWaits = 1;
    // Single steps inside a long slice, so that no wait state is cut off.
    auto step = [&] {
        m.cpu.runTarget = m.cpu.cycles + 100000;
        m.cpu.step();
        return m.cpu.lastInstructionCycles;
    };
    EXPECT_EQ(step(), 7 + 2);           // moveq: its word and the next one
    EXPECT_EQ(step(), 14 + 3 + 2);      // dbf taken: the displacement and the target
    // With d0 = 3 the loop is taken three times, for 3 to 2, 2 to 1 and 1 to 0. One of these was
    // measured above, two are skipped here, and the next step finds d0 at 0.
    for (int i = 0; i < 2; ++i) step();
    // dbf expires; after the reload its own word is notified again.
    EXPECT_EQ(step(), 14 + 3 + 2);
    // movem, 15 registers: its word, the mask and the word after the mask.
    EXPECT_EQ(step(), M68000::scc68070Cost(uint16_t{0x48E7}) + 15 * 11 + 3);
}

TEST(M68070Model, ProgramWordsAreNotifiedOnceEach) {
    // jmp $1000; at $1000: move.l #$12345678,d0 (two extension words); nop
    M68070Machine m({0x4EF8, 0x1000});
    m.bus.program(0x1000, {0x203C, 0x1234, 0x5678, 0x4E71, 0x4E71}, 0x10000);
    m.bus.put32(4, 0x400);
    // A target one cycle ahead makes run() execute just one instruction, as each costs more than
    // one cycle.
    m.cpu.run(m.cpu.cycles + 1);
    m.bus.waitNotes.clear();
    m.cpu.run(m.cpu.cycles + 1);
    // The fourth note, 0x1006, is the following nop's opcode, fetched ahead. When that nop runs,
    // only 0x1008 is new, which is why the second list has a single entry.
    EXPECT_EQ(m.bus.waitNotes, (std::vector<uint32_t>{0x1000, 0x1002, 0x1004, 0x1006}));
    m.bus.waitNotes.clear();
    m.cpu.run(m.cpu.cycles + 1);
    EXPECT_EQ(m.bus.waitNotes, (std::vector<uint32_t>{0x1008}));
}

TEST(M68070Model, InterruptsAreSampledAtSliceStartsAndAfterSRWrites) {
    // nop; nop; move #$2300,sr; nop...
    M68070Machine m({0x4E71, 0x4E71, 0x4E71, 0x46FC, 0x2300, 0x4E71, 0x4E71});
    m.cpu.setSR(0x2500);
    // Clearing the flag by hand keeps this setup from counting as an SR write, which would itself
    // cause a sample.
    m.cpu.srChanged = false;
    m.cpu.run(m.cpu.cycles + 1);
    m.cpu.setIRQ(6);  // raised while no slice runs: only the next slice start samples it
    // Level 6 is above the mask of 5, so the interrupt would be taken if a plain step sampled it.
    m.cpu.step();
    EXPECT_EQ(m.bus.acknowledged, 0);
    m.cpu.setSR(0x2700);
    m.cpu.srChanged = false;
    m.cpu.setIRQ(4);
    m.cpu.run(m.cpu.cycles + 1);  // mask 7: not taken at the slice start
    EXPECT_EQ(m.bus.acknowledged, 0);
    // The new SR lowers the mask to 3, below the pending level 4. Instruction and interrupt happen
    // in one step, so lastInstructionCycles holds both costs.
    m.cpu.run(m.cpu.cycles + 1);  // move #$2300,sr, then the interrupt at once
    EXPECT_EQ(m.bus.acknowledged, 1);
    EXPECT_EQ(m.cpu.lastInstructionCycles, M68000::scc68070Cost(uint16_t{0x46FC}) + M68000::scc68070VectorCost(28));
    EXPECT_EQ(m.cpu.formalPC(), 0x900u);
    EXPECT_EQ(m.bus.get16(m.cpu.regs[15] + 6), 28 * 4);  // format 0, vector offset
}

TEST(M68070Model, TwoBusErrorsInOneStepPushTwoLongFramesAndVectorOnce) {
    // move.l $F00000,d0: both word reads fault; nop
    M68070Machine m({0x2039, 0x00F0, 0x0000, 0x4E71, 0x4E71});
    m.cpu.run(m.cpu.cycles + 1000);
    EXPECT_EQ(m.cpu.pendingBusErrors, 2);
    EXPECT_EQ(m.cpu.formalPC(), 0x406u);  // the instruction completed and the slice ended
    const int64_t cycles = m.cpu.cycles;
    m.cpu.takeBusErrors();
    EXPECT_EQ(m.cpu.cycles, cycles);
    // Two frames of 34 bytes each lie below the initial stack pointer 0x10000.
    EXPECT_EQ(m.cpu.regs[15], 0x10000u - 68);
    EXPECT_EQ(m.bus.get16(0x10000 - 34 + 6), 0xF008);
    EXPECT_EQ(m.bus.get32(0x10000 - 34 + 2), 0x406u);
    // The frame pushed first, at the higher address, carries the address of the second word read,
    // 0xF00002.
    EXPECT_EQ(m.bus.get32(0x10000 - 34 + 20), 0xF00002u);
    EXPECT_EQ(m.cpu.formalPC(), 0x900u);
}

TEST(M68070Model, OddJumpFaultsAtTheNextStepWithALongFrame) {
    // lea $1001,a0; jmp (a0)
    M68070Machine m({0x41F8, 0x1001, 0x4ED0});
    // The lea and the jmp both complete; the jump only sets oddFetch, and the third step builds
    // the frame with the odd target as its PC.
    m.cpu.step();
    m.cpu.step();
    EXPECT_TRUE(m.cpu.oddFetch);
    m.cpu.step();
    const uint32_t sp = m.cpu.regs[15];
    EXPECT_EQ(sp, 0x10000u - 34);
    EXPECT_EQ(m.bus.get16(sp + 6), 0xF00C);
    EXPECT_EQ(m.bus.get32(sp + 2), 0x1001u);
    EXPECT_EQ(m.cpu.formalPC(), 0x900u);
    // RTE accepts the processor's own long frame.
    m.cpu.setState(0x902, 0x4E73, 0);
    m.cpu.step();
    EXPECT_EQ(m.cpu.regs[15], 0x10000u);
}

// The top four bits of the word at sp + 6 decide how much RTE removes; the low 0x0C is just a
// vector offset.
TEST(M68070Model, RteFrameFormats) {
    struct Case {
        uint16_t format;
        uint32_t popped;  // 0: format error
    };
    for (Case c : {Case{0x0000, 8}, Case{0x8000, 58}, Case{0xF000, 34}, Case{0x2000, 0}}) {
        M68070Machine m({0x4E73});
        const uint32_t sp = 0x8000;
        m.cpu.regs[15] = sp;
        // S stays set in the restored SR, so regs[15] is still the supervisor stack pointer when
        // it is compared.
        m.bus.put16(sp, 0x2700);
        m.bus.put32(sp + 2, 0x900);
        m.bus.put16(sp + 6, c.format | 0x0C);
        m.cpu.step();
        if (c.popped) {
            EXPECT_EQ(m.cpu.regs[15], sp + c.popped) << c.format;
            EXPECT_EQ(m.cpu.formalPC(), 0x900u);
        } else {
            // A rejected frame stays on the stack and a new 8-byte frame goes below it. Its offset
            // word is at sp - 8 + 6 and its PC, the word after RTE, at sp - 8 + 2.
            EXPECT_EQ(m.cpu.regs[15], sp - 8);
            EXPECT_EQ(m.bus.get16(sp - 2), 14 * 4);
            EXPECT_EQ(m.bus.get32(sp - 6), 0x402u);
        }
    }
}

TEST(M68070Model, StopEndsTheSliceAtTheTargetPlusItsCost) {
    M68070Machine m({0x4E72, 0x2000});
    m.cpu.run(1000);
    EXPECT_TRUE(m.cpu.stopped);
    // STOP first uses up the slice to 1000 and then adds its own 13, so the end does not depend on
    // when in the slice it started.
    EXPECT_EQ(m.cpu.cycles, 1000 + 13);
}

TEST(M68070Model, AnInterruptWithoutAVectorUsesTheUninitialisedOne) {
    M68070Machine m({0x4E71, 0x4E71});
    // A zero entry for vector 28 sends the processor to vector 15's handler, yet the frame still
    // names 28.
    m.bus.put32(28 * 4, 0);
    m.bus.put32(15 * 4, 0xA00);
    m.bus.put16(0xA00, 0x60FE);
    m.cpu.setSR(0x2000);
    m.cpu.setIRQ(4);
    m.cpu.run(m.cpu.cycles + 1);
    EXPECT_EQ(m.cpu.formalPC(), 0xA00u);
    EXPECT_EQ(m.bus.get16(m.cpu.regs[15] + 6), 28 * 4);
    EXPECT_EQ(m.cpu.interruptMask, 4);
    // The interrupt alone reaches the target, so no nop is executed in this slice.
    EXPECT_EQ(m.cpu.lastInstructionCycles, M68000::scc68070VectorCost(28));
}

TEST(M68070Model, MovemWordAddsSevenPerRegister) {
    // movem.w d0-d2,(a0)
    M68070Machine m({0x4890, 0x0007});
    m.cpu.regs[8] = 0x2000;
    m.cpu.runTarget = m.cpu.cycles + 1000;
    m.cpu.step();
    EXPECT_EQ(m.cpu.lastInstructionCycles, M68000::scc68070Cost(uint16_t{0x4890}) + 3 * 7);
}

TEST(M68070Model, WaitStatesAreLimitedToTheSlice) {
    M68070Machine m({0x4E71});
    m.cpu.runTarget = m.cpu.now() + 3;
    m.cpu.addWaitStates(10);
    EXPECT_EQ(m.cpu.waitCycles, 3);
    // The first call already used up the 3 cycles left, so 5 more add nothing. A negative count is
    // subtracted from the capped 3, not from the 15 requested.
    m.cpu.addWaitStates(5);
    EXPECT_EQ(m.cpu.waitCycles, 3);
    m.cpu.addWaitStates(-2);
    EXPECT_EQ(m.cpu.waitCycles, 1);
}

}  // namespace
