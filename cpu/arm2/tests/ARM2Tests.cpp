// The ARM2 on a flat test bench that logs every access and internal cycle. Programs
// are instruction words placed in memory before reset; the words were produced with
// the Debian ARM assembler (-mcpu=arm2) and are given beside their mnemonics.
#include "cpu/arm2/ARM2.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

using namespace vantile;
using namespace vantile::arm2;

namespace {

struct Access {
    char kind;  // R read32, B read8, W write32, Y write8, I idle
    uint32_t address;
    bool sequential;
    uint32_t value;
};

class Bench final : public ARM2Bus {
public:
    std::vector<uint8_t> memory = std::vector<uint8_t>(0x100000);
    std::set<uint32_t> refused;       // word addresses whose accesses abort
    std::set<uint32_t> userRefused;   // word addresses that abort unless privileged
    std::vector<Access> log;
    int idleCycles = 0;

    bool refuse(uint32_t a) {
        a &= 0x3FFFFFC;
        if (refused.count(a) || (!privileged && userRefused.count(a))) return aborted = true;
        return false;
    }
    uint32_t word(uint32_t a) const {
        a &= 0xFFFFC;
        return memory[a] | memory[a + 1] << 8 | memory[a + 2] << 16 | uint32_t(memory[a + 3]) << 24;
    }
    void put(uint32_t a, uint32_t v) {
        a &= 0xFFFFC;
        for (int i = 0; i < 4; ++i) memory[a + static_cast<uint32_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    }
    uint32_t read32(uint32_t a, bool s) override {
        log.push_back({'R', a, s, 0});
        refuse(a);  // a refused word still shows its bits, so its condition can be tested
        return word(a);
    }
    uint32_t read8(uint32_t a, bool s) override {
        log.push_back({'B', a, s, 0});
        return refuse(a) ? 0 : memory[a & 0xFFFFF];
    }
    void write32(uint32_t a, uint32_t v, bool s) override {
        log.push_back({'W', a, s, v});
        if (!refuse(a)) put(a, v);
    }
    void write8(uint32_t a, uint32_t v, bool s) override {
        log.push_back({'Y', a, s, v});
        if (!refuse(a)) memory[a & 0xFFFFF] = static_cast<uint8_t>(v);
    }
    void idle(int n) override {
        log.push_back({'I', 0, false, static_cast<uint32_t>(n)});
        idleCycles += n;
    }

    // With `direct`, fetches and block transfers may go straight to the 4 KB pieces
    // that nothing in them refuses in the present mode, as a machine's plain RAM does:
    // S cycles cost 1, N cycles 2.
    bool direct = false;
    bool plainPiece(uint32_t a) const {
        if (!direct || a >= memory.size()) return false;
        auto inPiece = [a](uint32_t w) { return (w ^ a) < 0x1000; };
        return std::none_of(refused.begin(), refused.end(), inPiece) &&
               (privileged || std::none_of(userRefused.begin(), userRefused.end(), inPiece));
    }
    const uint8_t* fetchMemory(uint32_t a, int& costS, int& costN) override {
        if (!plainPiece(a)) return nullptr;
        costS = 1, costN = 2;
        return memory.data() + (a & ~0xFFFu);
    }
    uint8_t* blockMemory(uint32_t a, int count, bool) override {
        if (!plainPiece(a) || (a & 0xFFF) + 4u * static_cast<uint32_t>(count) > 0x1000) return nullptr;
        idle(count + 1);
        return memory.data() + a;
    }
    // Every cycle the log holds.
    int64_t cycles() const {
        int64_t n = 0;
        for (const Access& e : log) n += e.kind == 'I' ? e.value : e.sequential ? 1 : 2;
        return n;
    }
};

constexpr uint32_t SVCFlags = 0x0C000003;  // I and F set, SVC mode

struct ARM2Test : ::testing::Test {
    Bench bus;
    ARM2 cpu{bus};

    // Places words from `at` and resets so the program at 0 starts; `at` = 0 by default.
    void load(std::initializer_list<uint32_t> words, uint32_t at = 0) {
        for (uint32_t w : words) bus.put(at, w), at += 4;
    }
    void start() {
        cpu.reset();
        bus.log.clear();
        bus.idleCycles = 0;
    }
    void steps(int n) {
        for (int i = 0; i < n; ++i) cpu.step();
    }
    uint32_t pc() const { return (cpu.r[15] - 8) & 0x3FFFFFC; }  // the next instruction to execute
};

TEST_F(ARM2Test, ResetRunsFromZeroWithThePipelineAhead) {
    load({0xE1A0000F, 0xE1A0100F, 0xE28F2000});  // mov r0,pc; mov r1,pc; add r2,pc,#0
    start();
    steps(3);
    EXPECT_EQ(cpu.r[0], 8u | SVCFlags);
    EXPECT_EQ(cpu.r[1], 12u | SVCFlags);
    EXPECT_EQ(cpu.r[2], 16u);
    EXPECT_TRUE(bus.privileged);
    // Each step fetched one word ahead, sequentially.
    ASSERT_EQ(bus.log.size(), 3u);
    EXPECT_EQ(bus.log[0].address, 8u);
    EXPECT_TRUE(bus.log[0].sequential);
}

TEST_F(ARM2Test, FIQBeatsIRQAndMasksBoth) {
    load({0xE1A00000, 0xE1A00000});  // nops
    load({0xE1A00000}, 0x1C);
    load({0xE1A00000}, 0x20);
    start();
    cpu.fI = cpu.fF = false;
    cpu.irqLine = cpu.firqLine = true;
    steps(1);
    EXPECT_EQ(cpu.mode, 1u);
    EXPECT_TRUE(cpu.fI && cpu.fF);
    EXPECT_EQ(pc(), 0x1Cu);
    steps(2);  // inside the handler neither line is taken again
    EXPECT_EQ(cpu.mode, 1u);
    EXPECT_EQ(pc(), 0x24u);
}

TEST_F(ARM2Test, IRQLinkReturnsToTheInstructionNotExecuted) {
    load({0xE3A00001, 0xE3A01002, 0xE3A02003});  // mov r0,#1; mov r1,#2; mov r2,#3
    load({0xE25EF004}, 0x18);                    // subs pc,lr,#4
    start();
    cpu.setPSR(0x20000000);  // C set, interrupts on, user mode
    steps(1);
    cpu.irqLine = true;
    steps(1);
    EXPECT_EQ(cpu.mode, 2u);
    EXPECT_EQ(cpu.r[14], 0x20000000u | 8u);  // address 4 + 4, old flags and mode
    cpu.irqLine = false;
    steps(1);  // the return
    EXPECT_EQ(cpu.mode, 0u);
    EXPECT_TRUE(cpu.fC);
    EXPECT_FALSE(cpu.fI);
    steps(2);
    EXPECT_EQ(cpu.r[1], 2u);
    EXPECT_EQ(cpu.r[2], 3u);
}

TEST_F(ARM2Test, RefusedFetchAbortsOnlyWhenTheConditionHolds) {
    load({0x03A00001, 0xE3A00002});  // moveq r0,#1 (refused, Z clear); mov r0,#2 (refused)
    bus.refused = {0, 4};
    start();
    steps(1);
    EXPECT_EQ(cpu.mode, 3u);
    EXPECT_EQ(pc(), 4u);  // skipped without an abort
    steps(1);
    EXPECT_EQ(pc(), 0x0Cu);  // prefetch abort vector
    EXPECT_EQ(cpu.r[14] & 0x3FFFFFC, 8u);
}

TEST_F(ARM2Test, BranchesLinkAndWrap) {
    load({0xEA001FFE}, 0);       // b 0x8000
    load({0xEBFFFFFE}, 0x8000);  // bl .
    start();
    steps(2);
    EXPECT_EQ(cpu.r[14], 0x8004u | SVCFlags);
    EXPECT_EQ(pc(), 0x8000u);  // offset field 0xFFFFFE is the branch itself
    // The refill is a non-sequential read, then a sequential one.
    ASSERT_GE(bus.log.size(), 3u);
    EXPECT_FALSE(bus.log[1].sequential);
    EXPECT_TRUE(bus.log[2].sequential);
}

TEST_F(ARM2Test, BankingKeepsUserRegistersAcrossFIQ) {
    start();
    cpu.switchMode(0);
    for (size_t i = 8; i < 15; ++i) cpu.r[i] = 0x100 + static_cast<uint32_t>(i);
    cpu.switchMode(1);
    for (size_t i = 8; i < 15; ++i) cpu.r[i] = 0x200 + static_cast<uint32_t>(i);
    cpu.switchMode(0);
    for (size_t i = 8; i < 15; ++i) EXPECT_EQ(cpu.r[i], 0x100 + i);
    EXPECT_EQ(cpu.fiqBank[0], 0x208u);
    EXPECT_FALSE(bus.privileged);
    // In user mode setPSR changes only the condition flags.
    cpu.setPSR(0xFC000003);
    EXPECT_TRUE(cpu.fN && cpu.fZ && cpu.fC && cpu.fV);
    cpu.setPSR(0x00000001);
    EXPECT_TRUE(cpu.fI && cpu.fF);  // as reset left them
    EXPECT_EQ(cpu.mode, 0u);
}

TEST_F(ARM2Test, SWIReachesTheHookAndVector) {
    load({0xEF0600C0});  // swi 0x600C0
    start();
    std::vector<uint32_t> seen;
    cpu.swiHook = [&](uint32_t c) { seen.push_back(c); };
    steps(1);
    EXPECT_EQ(seen, std::vector<uint32_t>{0x600C0});
    EXPECT_EQ(pc(), 8u);
    EXPECT_EQ(cpu.r[14] & 0x3FFFFFC, 4u);
}

TEST_F(ARM2Test, UndefinedInstructionsTrapWithAnInternalCycle) {
    for (uint32_t word : {0xE7F000F0u, 0xEC000000u, 0xEE000000u, 0xE00000F0u}) {
        SCOPED_TRACE(word);
        load({word});
        start();
        steps(1);
        EXPECT_EQ(pc(), 4u);
        EXPECT_EQ(cpu.r[14] & 0x3FFFFFC, 4u);
        EXPECT_EQ(bus.idleCycles, 1);
    }
}

TEST_F(ARM2Test, PCWritesWithStatus) {
    // movs pc,lr restores everything in SVC mode but only the flags in user mode.
    load({0xE1B0F00E});
    load({0xE1B0F00E}, 0x1000);
    start();
    cpu.r[14] = 0xF0001000u;  // NZCV, interrupts on, user mode, address 0x1000
    steps(1);
    EXPECT_EQ(cpu.psr(), 0xF0000000u);
    EXPECT_EQ(pc(), 0x1000u);
    cpu.r[14] = 0x0C002003u;
    steps(1);
    EXPECT_EQ(cpu.psr(), 0x00000000u);  // flags cleared, I/F/mode kept (user)
    EXPECT_EQ(pc(), 0x2000u);

    // teqp pc,#0x0C000003 sets I and F, clears NZCV, keeps SVC, no jump.
    load({0xE33FF3C3, 0xE1A00000});
    start();
    cpu.setPSR(0xF0000003);
    steps(1);
    EXPECT_EQ(cpu.psr(), SVCFlags);
    EXPECT_EQ(pc(), 4u);
}

TEST_F(ARM2Test, ShifterCases) {
    struct Case {
        uint32_t word, r1, r2;
        bool carryIn;
        uint32_t r0;
        bool carry;
    };
    const Case cases[] = {
        {0xE1B00021, 0x80000001, 0, false, 0, true},           // movs r0,r1,lsr #0 (LSR 32)
        {0xE1B00061, 0x00000003, 0, true, 0x80000001, true},   // movs r0,r1,rrx
        {0xE1B00211, 0x00000001, 32, false, 0, true},          // movs r0,r1,lsl r2 (32)
        {0xE1B00211, 0xFFFFFFFF, 33, true, 0, false},          // lsl 33
        {0xE1B00211, 0x12345678, 0x100, true, 0x12345678, true},  // low byte 0
        {0xE1B00251, 0x80000000, 40, false, 0xFFFFFFFF, true},    // asr r2 (40)
        {0xE1B00271, 0x80000001, 64, false, 0x80000001, true},    // ror by 64
        {0xE1B000C1, 0x80000001, 0, false, 0xC0000000, true},     // asr #1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        load({c.word});
        start();
        cpu.r[1] = c.r1;
        cpu.r[2] = c.r2;
        cpu.fC = c.carryIn;
        steps(1);
        EXPECT_EQ(cpu.r[0], c.r0);
        EXPECT_EQ(cpu.fC, c.carry);
    }
    // add r0,pc,r1,lsl r2: the PC reads 12 ahead with a register shift, one internal cycle.
    load({0xE08F0211});
    start();
    cpu.r[1] = 0;
    cpu.r[2] = 0;
    steps(1);
    EXPECT_EQ(cpu.r[0], 12u);
    EXPECT_EQ(bus.idleCycles, 1);
}

TEST_F(ARM2Test, ArithmeticFlags) {
    struct Case {
        uint32_t word, r1, r2;
        uint32_t r0, nzcv;
    };
    const Case cases[] = {
        {0xE0910002, 0xFFFFFFFF, 1, 0, 0x6},           // adds r0,r1,r2: Z C
        {0xE0910002, 0x7FFFFFFF, 1, 0x80000000, 0x9},  // overflow
        {0xE0510002, 1, 2, 0xFFFFFFFF, 0x8},           // subs: borrow (C clear), N
        {0xE0510002, 2, 2, 0, 0x6},                    // subs equal: Z C
        {0xE0710002, 1, 3, 2, 0x2},                    // rsbs r0,r1,r2
        {0xE0510002, 0x80000000, 1, 0x7FFFFFFF, 0x3},  // subs overflow, C
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        load({c.word});
        start();
        cpu.r[1] = c.r1;
        cpu.r[2] = c.r2;
        steps(1);
        EXPECT_EQ(cpu.r[0], c.r0);
        EXPECT_EQ(cpu.psr() >> 28, c.nzcv);
    }
}

TEST_F(ARM2Test, MultiplyCostsByOperand) {
    const std::pair<uint32_t, int> cases[] = {{3, 1}, {15, 2}, {63, 3}, {0x40000000, 16}, {0x80000000, 16}};
    for (auto [rs, cycles] : cases) {
        load({0xE0100291});  // muls r0,r1,r2
        start();
        cpu.r[1] = 3;
        cpu.r[2] = rs;
        steps(1);
        EXPECT_EQ(bus.idleCycles, cycles) << rs;
        EXPECT_EQ(cpu.r[0], 3 * rs);
    }
}

TEST_F(ARM2Test, SingleTransfers) {
    // ldr r0,[r1] at 0x1002 rotates the word right by 16.
    load({0xE5910000});
    bus.put(0x1000, 0x11223344);
    start();
    cpu.r[1] = 0x1002;
    steps(1);
    EXPECT_EQ(cpu.r[0], 0x33441122u);
    EXPECT_EQ(bus.idleCycles, 1);
    EXPECT_TRUE(cpu.nextFetchN);

    // str pc,[r0] stores address + 12 with the status.
    load({0xE580F000});
    start();
    cpu.r[0] = 0x2000;
    steps(1);
    EXPECT_EQ(bus.word(0x2000), 12u | SVCFlags);

    // ldr r1,[r1],#4: the loaded value wins over the write-back.
    load({0xE4911004});
    bus.put(0x3000, 0xCAFE);
    start();
    cpu.r[1] = 0x3000;
    steps(1);
    EXPECT_EQ(cpu.r[1], 0xCAFEu);

    // ldrt in SVC mode reads as the user and stays privileged.
    load({0xE4B10000});
    bus.userRefused = {0x4000};
    start();
    cpu.r[1] = 0x4000;
    steps(1);
    EXPECT_EQ(pc(), 0x10u);  // data abort
    EXPECT_TRUE(bus.privileged);
    bus.userRefused.clear();

    // A refused load writes back but leaves the destination.
    load({0xE5B10004});  // ldr r0,[r1,#4]!
    bus.refused = {0x5004};
    start();
    cpu.r[0] = 77;
    cpu.r[1] = 0x5000;
    steps(1);
    EXPECT_EQ(cpu.r[0], 77u);
    EXPECT_EQ(cpu.r[1], 0x5004u);
    EXPECT_EQ(pc(), 0x10u);
    EXPECT_EQ(cpu.r[14] & 0x3FFFFFC, 8u);
    bus.refused.clear();

    // An address of 64 MB or more is an address exception, nothing transferred.
    load({0xE5810000});  // str r0,[r1]
    start();
    cpu.r[1] = 0x4000000;
    steps(1);
    EXPECT_EQ(pc(), 0x14u);
    EXPECT_EQ(bus.log.size(), 3u);  // the fetch and the refill only
}

TEST_F(ARM2Test, BlockTransfers) {
    // stmdb r13!,{r0,r13}: r13 is not first, so its new value is stored.
    load({0xE92D2001});
    start();
    cpu.r[0] = 5;
    cpu.r[13] = 0x8000;
    steps(1);
    EXPECT_EQ(bus.word(0x7FF8), 5u);
    EXPECT_EQ(bus.word(0x7FFC), 0x7FF8u);
    // stmdb r13!,{r13,r14}: first, so the old base.
    load({0xE92D6000});
    start();
    cpu.r[13] = 0x8000;
    steps(1);
    EXPECT_EQ(bus.word(0x7FF8), 0x8000u);
    EXPECT_EQ(cpu.r[13], 0x7FF8u);

    // ldmfd r13!,{r0-r3,pc}^ restores the status from the loaded PC word.
    load({0xE8FD800F});
    for (uint32_t i = 0; i < 4; ++i) bus.put(0x6000 + 4 * i, i + 1);
    bus.put(0x6010, 0x20001000);  // C, user mode, 0x1000
    start();
    cpu.r[13] = 0x6000;
    steps(1);
    EXPECT_EQ(cpu.r[3], 4u);
    EXPECT_EQ(cpu.mode, 0u);
    EXPECT_TRUE(cpu.fC);
    EXPECT_EQ(pc(), 0x1000u);
    EXPECT_EQ(cpu.userBank[5], 0u);

    // ldm r0,{r13,r14}^ without the PC loads the user registers.
    load({0xE8D06000});
    bus.put(0x6000, 0xAAA);
    bus.put(0x6004, 0xBBB);
    start();
    cpu.r[0] = 0x6000;
    cpu.r[13] = 0x111;
    steps(1);
    EXPECT_EQ(cpu.r[13], 0x111u);
    EXPECT_EQ(cpu.userBank[5], 0xAAAu);
    EXPECT_EQ(cpu.userBank[6], 0xBBBu);

    // An empty list with write-back moves the base by 4 and transfers nothing.
    load({0xE8A00000});  // stmia r0!,{}
    start();
    cpu.r[0] = 0x100;
    steps(1);
    EXPECT_EQ(cpu.r[0], 0x104u);
    EXPECT_EQ(bus.log.size(), 1u);

    // One refused word: nothing loaded, base written back, data abort.
    load({0xE8B0000E});  // ldmia r0!,{r1,r2,r3}
    bus.refused = {0x6004};
    start();
    cpu.r[0] = 0x6000;
    cpu.r[1] = 9;
    steps(1);
    EXPECT_EQ(cpu.r[1], 9u);
    EXPECT_EQ(cpu.r[0], 0x600Cu);
    EXPECT_EQ(pc(), 0x10u);
}

// The same program on the bench with and without direct fetches and block transfers.
struct DirectRun {
    Bench plain, direct;
    ARM2 plainCPU{plain}, directCPU{direct};

    DirectRun(std::initializer_list<std::pair<uint32_t, std::vector<uint32_t>>> pieces, int steps,
              const std::function<void(ARM2&)>& setUp = {}, std::set<uint32_t> userRefused = {}) {
        direct.direct = true;
        for (const auto& [at, words] : pieces)
            for (size_t i = 0; i < words.size(); ++i) plain.put(at + 4 * static_cast<uint32_t>(i), words[i]);
        direct.memory = plain.memory;
        plain.userRefused = direct.userRefused = userRefused;
        for (ARM2* cpu : {&plainCPU, &directCPU}) {
            cpu->reset();
            if (setUp) setUp(*cpu);
            for (int i = 0; i < steps; ++i) cpu->step();
        }
    }
    void expectSame() const {
        EXPECT_EQ(plainCPU.r, directCPU.r);
        EXPECT_EQ(plainCPU.psr(), directCPU.psr());
        EXPECT_EQ(plainCPU.userBank, directCPU.userBank);
        EXPECT_EQ(plain.memory, direct.memory);
        EXPECT_EQ(plain.cycles(), direct.cycles());
        EXPECT_EQ(plainCPU.instructions, directCPU.instructions);
    }
};

TEST(ARM2DirectTest, CodeRewritingTheWordsAheadRunsWhatThePipelineFetched) {
    // Stores over the next instruction (already fetched: the old one runs) and the one
    // after it (not yet fetched: the new one runs), in the piece being executed.
    DirectRun run({{0,
                    {
                        0xE3A00001,  // mov r0,#1
                        0xE59F1010,  // ldr r1,patch
                        0xE58F1004,  // str r1,[pc,#4]   the word at 0x14
                        0xE50F1004,  // str r1,[pc,#-4]  the word at 0x10
                        0xE2800002,  // add r0,r0,#2
                        0xE2800004,  // add r0,r0,#4
                        0xEAFFFFFE,  // b .
                        0xE2800010,  // patch: add r0,r0,#16
                    }}},
                  10);
    EXPECT_EQ(run.directCPU.r[0], 1u + 2 + 16);
    EXPECT_EQ(run.direct.word(0x10), 0xE2800010u);
    run.expectSame();
}

TEST(ARM2DirectTest, RoutineCopiedByBlockTransferRunsAsCopied) {
    // bl dest (returns 1); copy "mov r0,#42; mov pc,lr" over it with ldmia/stmia; bl
    // dest again: the copy runs, in the piece being executed and in another one.
    struct Case {
        uint32_t dest, bl1, movR3, bl2;
    };
    for (const Case& c : {Case{0x400, 0xEB0000FE, 0xE3A03B01, 0xEB0000F8}, Case{0x1400, 0xEB0004FE, 0xE3A03B05, 0xEB0004F8}}) {
        SCOPED_TRACE(c.dest);
        DirectRun run({{0,
                        {
                            c.bl1,       // bl dest
                            0xE1A05000,  // mov r5,r0
                            0xE3A02C01,  // mov r2,#0x100
                            c.movR3,     // mov r3,#dest
                            0xE89200C0,  // ldmia r2,{r6,r7}
                            0xE88300C0,  // stmia r3,{r6,r7}
                            c.bl2,       // bl dest
                            0xEAFFFFFE,  // b .
                        }},
                       {0x100, {0xE3A0002A, 0xE1A0F00E}},  // mov r0,#42; mov pc,lr
                       {c.dest, {0xE3A00001, 0xE1A0F00E}}},  // mov r0,#1; mov pc,lr
                      14);
        EXPECT_EQ(run.directCPU.r[5], 1u);
        EXPECT_EQ(run.directCPU.r[0], 42u);
        EXPECT_EQ(run.direct.word(c.dest), 0xE3A0002Au);
        run.expectSame();
    }
}

TEST(ARM2DirectTest, UserModeFetchesAreRefusedWhereTheSupervisorsWereNot) {
    // teqp pc,#0 drops to user mode in a piece with a word only the supervisor may read:
    // the words fetched before run, that one aborts (vector 0x0C sets r4).
    DirectRun run({{0, {0xEA0003FE}},                    // b 0x1000
                   {0x0C, {0xE3A04055, 0xEAFFFFFE}},     // mov r4,#0x55; b .
                   {0x1000,
                    {
                        0xE33FF000,  // teqp pc,#0
                        0xE3A00001,  // mov r0,#1
                        0xE3A01002,  // mov r1,#2
                        0xE3A02003,  // mov r2,#3
                        0xE3A03004,  // mov r3,#4   refused to the user
                        0xEAFFFFFE,  // b .
                    }}},
                  10, {}, {0x1010});
    EXPECT_EQ(run.directCPU.r[2], 3u);
    EXPECT_EQ(run.directCPU.r[3], 0u);
    EXPECT_EQ(run.directCPU.r[4], 0x55u);
    EXPECT_EQ(run.directCPU.mode, 3u);
    run.expectSame();
}

TEST(ARM2DirectTest, StoreMultipleFormsStoreAsWordByWord) {
    // The written-back base stored new when not first listed, old when first; the PC
    // with status and 12 ahead; the user bank with ^.
    struct Case {
        uint32_t op;
        const char* text;
    };
    for (const Case& c : {Case{0xE92D2001, "stmdb r13!,{r0,r13}"}, Case{0xE92D6000, "stmdb r13!,{r13,r14}"},
                          Case{0xE8AD3FFF, "stmia r13!,{r0-r13}"}, Case{0xE8ADC001, "stmia r13!,{r0,r14,pc}"},
                          Case{0xE8CD6000, "stmia r13,{r13,r14}^"}, Case{0xE9ED6003, "stmib r13!,{r0,r1,r13,r14}^"},
                          Case{0xE8254006, "stmda r5!,{r1,r2,r14}"}, Case{0xE8A50030, "stmia r5!,{r4,r5}"}}) {
        SCOPED_TRACE(c.text);
        DirectRun run({{0, {c.op, 0xEAFFFFFE}}}, 3, [](ARM2& cpu) {
            for (uint32_t i = 0; i < 15; ++i) cpu.r[i] = 0x1000 * i + 0x40 + i;
            cpu.r[13] = 0x8800;
            cpu.r[5] = 0x9800;
            cpu.userBank = {0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87};
        });
        run.expectSame();
    }
}

TEST_F(ARM2Test, StateRoundTrips) {
    load({0xE3A00005, 0xE1A00000, 0xE1A00000});
    start();
    steps(1);
    cpu.switchMode(1);
    cpu.r[9] = 0x99;
    StateWriter w;
    cpu.save(w);
    Bench other;
    other.memory = bus.memory;
    ARM2 copy(other);
    StateReader r(w.data);
    copy.load(r);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(copy.r, cpu.r);
    EXPECT_EQ(copy.psr(), cpu.psr());
    EXPECT_TRUE(other.privileged);
    StateWriter again;
    copy.save(again);
    EXPECT_EQ(again.data, w.data);
}

}  // namespace
