// The 65C02 on a flat 64 KiB bus: the public functional tests, an exhaustive decimal
// table, the cycle model and the trap pair.
#include "systems/apple2/a2e/a2e_cpu.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

using namespace vantile::apple2;

namespace {

// Memory starts zeroed, so an address a test never sets reads as 0. The log fills only while
// logging is on, which keeps the long functional runs from growing it.
struct FlatBus {
    uint8_t mem[65536] = {};
    std::vector<uint32_t> log;
    bool logging = false;
};
// The bus callback is a plain function given as a template argument and holds no bus of its own,
// so the current one is found here. One bus is live at a time: the last Sim built or runImage
// entered.
FlatBus* bus = nullptr;

// The word carries the address in bits 0-15, the data byte in bits 16-23 and flags above. A read
// replaces only the data byte. Logging comes first, so a logged read still holds the data bits it
// arrived with; tests compare just the address.
uint32_t flat(a2e_cpu_t*, uint32_t w) {
    const uint16_t a = uint16_t(w);
    if (bus->logging) bus->log.push_back(w);
    if (w & A2E_BUS_WRITE) bus->mem[a] = uint8_t(w >> 16);
    else w = (w & 0xFF00FFFFu) | (uint32_t(bus->mem[a]) << 16);
    return w;
}

// A file that can't be opened gives an empty vector, not an error.
std::vector<uint8_t> cpuReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// Runs a functional test image from $0400 until the program counter stops moving.
uint16_t runImage(const std::string& file) {
    FlatBus b;
    bus = &b;
    auto image = cpuReadFile(file);
    // The cap keeps an image longer than 64 KiB from running past mem.
    std::copy(image.begin(), image.begin() + std::min<size_t>(image.size(), 65536), b.mem);
    a2e_cpu_t cpu;
    cpu.pc = 0x0400;
    cpu.s = 0xFF;
    cpu.p = A2E_U | A2E_I;
    uint32_t word = 0;
    // Differs from the start address, so the first pass can't be taken for a stopped program.
    uint16_t last = 0xFFFF;
    for (int i = 0; i < 200000000; ++i) {
        // A budget of 0 ends the call after one instruction. A jump or branch to itself then
        // leaves the same pc twice running, which is how these images end, pass or fail. The loop
        // limit bounds a program that never settles.
        cpu.budget = 0;
        word = a2e_cpu_run<flat>(&cpu, word);
        if (cpu.pc == last) break;
        last = cpu.pc;
    }
    return cpu.pc;
}

std::string sharedFile(const char* name) { return std::string(VANTILE_SHARED_DIR) + "/testroms/6502/" + name; }

}  // namespace

TEST(Apple2Cpu, FunctionalTestsReachTheirSuccessLoops) {
    struct Case {
        const char* file;
        // The address of the loop a passing image ends in; a failed check loops at some other
        // address.
        uint16_t success;
    } cases[] = {{"6502_functional_test.bin", 0x3469}, {"65C02_extended_opcodes_test.bin", 0x24F1}};
    for (auto& c : cases) {
        if (!std::filesystem::exists(sharedFile(c.file))) GTEST_SKIP() << "the shared test programs are absent";
        EXPECT_EQ(runImage(sharedFile(c.file)), c.success) << c.file;
    }
}

// Reference: add or subtract digit by digit on valid BCD operands.
TEST(Apple2Cpu, DecimalModeMatchesDigitArithmeticForEveryOperand) {
    for (int sub = 0; sub < 2; ++sub)
        for (int a = 0; a < 100; ++a)
            for (int m = 0; m < 100; ++m)
                for (int c = 0; c < 2; ++c) {
                    a2e_cpu_t cpu;
                    cpu.a = uint8_t((a / 10) << 4 | (a % 10));
                    const uint8_t mb = uint8_t((m / 10) << 4 | (m % 10));
                    // Carry is bit 0 of the status, so c can be ORed in directly.
                    cpu.p = uint8_t(A2E_U | A2E_D | c);
                    // On subtraction a set carry means no borrow: 20 - 1 gives 19 with c = 1 and
                    // 18 with c = 0.
                    int expect = sub ? a - m - (1 - c) : a + m + c;
                    bool carry = sub ? expect >= 0 : expect > 99;
                    // Adding 100 first keeps the remainder from going negative: 0 - 1 becomes 99,
                    // and the lowest case, 0 - 99 - 1 = -100, becomes 0.
                    expect = (expect + 100) % 100;
                    const uint8_t r = sub ? a2e_cpu_sbc(&cpu, mb) : a2e_cpu_adc(&cpu, mb);
                    const uint8_t want = uint8_t((expect / 10) << 4 | (expect % 10));
                    ASSERT_EQ(r, want) << sub << " " << a << " " << m << " " << c;
                    ASSERT_EQ((cpu.p & A2E_C) != 0, carry);
                    ASSERT_EQ((cpu.p & A2E_Z) != 0, want == 0);
                    ASSERT_EQ(cpu.p & A2E_N, want & 0x80);
                    ASSERT_EQ(cpu.p & (A2E_D | A2E_U), A2E_D | A2E_U);
                }
}

TEST(Apple2Cpu, DecimalEdgeCases) {
    struct Case {
        bool sub;
        uint8_t a, m, c, result;
        bool carry, zero;
    } cases[] = {
        {false, 0x19, 0x01, 0, 0x20, false, false},
        {false, 0x99, 0x01, 0, 0x00, true, true},
        {true, 0x20, 0x01, 1, 0x19, true, false},
        {true, 0x01, 0x01, 1, 0x00, true, true},  // Z from the decimal result
        {true, 0x00, 0x01, 1, 0x99, false, false},
    };
    for (auto& t : cases) {
        a2e_cpu_t cpu;
        cpu.a = t.a;
        cpu.p = uint8_t(A2E_D | t.c);
        uint8_t r = t.sub ? a2e_cpu_sbc(&cpu, t.m) : a2e_cpu_adc(&cpu, t.m);
        EXPECT_EQ(r, t.result);
        EXPECT_EQ((cpu.p & A2E_C) != 0, t.carry);
        EXPECT_EQ((cpu.p & A2E_Z) != 0, t.zero);
    }
}

namespace {
struct Sim {
    FlatBus b;
    a2e_cpu_t cpu;
    uint32_t word = 0;
    // Loads the program and makes this Sim's bus the current one, so finish stepping one Sim
    // before building the next.
    Sim(std::initializer_list<uint8_t> program, uint16_t at = 0x0300) {
        bus = &b;
        uint16_t p = at;
        for (auto v : program) b.mem[p++] = v;
        cpu.pc = at;
        cpu.s = 0xFF;
        cpu.p = A2E_U;
    }
    // Executes one instruction; returns its cycles.
    int step() {
        uint64_t before = a2e_cpu_cycles(&cpu);
        cpu.budget = 0;
        bus->logging = true;
        word = a2e_cpu_run<flat>(&cpu, word);
        bus->logging = false;
        // the next fetch closes the count
        return int(a2e_cpu_cycles(&cpu) - before);
    }
};
}  // namespace

TEST(Apple2Cpu, ResetReadsTheVectorAndSetsTheStack) {
    Sim r({});
    r.b.mem[0xFFFC] = 0x00;
    r.b.mem[0xFFFD] = 0x03;
    r.b.mem[0x0300] = 0xEA;
    r.b.logging = true;
    r.cpu.budget = 0;
    // The word from init starts the reset sequence. The same call goes on to run the NOP at the
    // vector's target, so pc ends at $0301.
    r.word = a2e_cpu_run<flat>(&r.cpu, a2e_cpu_init(&r.cpu));
    ASSERT_GE(r.b.log.size(), 2u);
    EXPECT_EQ(uint16_t(r.b.log[0]), 0xFFFC);
    EXPECT_EQ(uint16_t(r.b.log[1]), 0xFFFD);
    EXPECT_EQ(r.cpu.s, 0xFF);
    EXPECT_EQ(r.cpu.p, A2E_U);
    EXPECT_EQ(r.cpu.pc, 0x0301);
}

TEST(Apple2Cpu, CyclesFollowTheTable) {
    struct Case {
        std::vector<uint8_t> program;
        uint8_t x, y;
        int cycles;
    } cases[] = {
        {{0xBD, 0xFF, 0x12}, 1, 0, 5},  // LDA $12FF,X crossing
        {{0xBD, 0x00, 0x12}, 1, 0, 4},
        {{0xB1, 0x80}, 0, 0xFF, 5},     // LDA ($80),Y: never a page cycle
        {{0xEA}, 0, 0, 2},
        {{0x20, 0x00, 0x40}, 0, 0, 6},  // JSR
        {{0x07, 0x10}, 0, 0, 4},        // RMB0 $10 (the table's $x7 count)
        {{0x03}, 0, 0, 1},              // unassigned: one byte, one cycle
        {{0x5C, 0x00, 0x00}, 0, 0, 3},
        {{0x80, 0x10}, 0, 0, 3},        // BRA, same page
        {{0xF0, 0x10}, 0, 0, 2},        // BEQ not taken
        {{0x00, 0x00}, 0, 0, 2},        // BRK (the sequence's five follow)
    };
    for (auto& c : cases) {
        Sim r({});
        std::copy(c.program.begin(), c.program.end(), r.b.mem + 0x0300);
        // The pointer at $80 is $2010; with Y = $FF the read lands at $210F, over a page boundary,
        // yet the count stays 5.
        r.b.mem[0x80] = 0x10;
        r.b.mem[0x81] = 0x20;
        r.cpu.x = c.x;
        r.cpu.y = c.y;
        r.step();  // the first call's fetch starts the count
        SCOPED_TRACE(c.program[0]);
        // Each case has a new processor, so its total is that one instruction's count.
        EXPECT_EQ(int(a2e_cpu_cycles(&r.cpu)), c.cycles);
    }
}

TEST(Apple2Cpu, PageCrossReadsTheNextInstructionAddress) {
    Sim r({0xBD, 0xFF, 0x12});
    r.cpu.x = 1;
    r.step();
    // fetch, two operands, the dummy read of $0303, then $1300
    ASSERT_EQ(r.b.log.size(), 5u);
    // $0303 is the byte after the three-byte LDA; $12FF + 1 then gives $1300.
    EXPECT_EQ(uint16_t(r.b.log[3]), 0x0303);
    EXPECT_EQ(uint16_t(r.b.log[4]), 0x1300);
}

TEST(Apple2Cpu, StackAndStatusBits) {
    // PHP and PLA leave the stack pointer back at $FF, so PHA writes $01FF. PLP then pulls $FF,
    // yet B must read clear in the register.
    Sim r({0x08, 0x68, 0xA9, 0xFF, 0x48, 0x28});  // PHP PLA LDA #$FF PHA PLP
    for (int i = 0; i < 5; ++i) r.step();
    EXPECT_EQ(r.cpu.p & A2E_B, 0);
    EXPECT_EQ(r.cpu.p & A2E_U, A2E_U);
    EXPECT_EQ(r.b.mem[0x01FF], 0xFF);
    Sim q({0x08, 0x68});
    q.step();
    q.step();
    // The pushed status has B and the unused bit set, though B was clear in the register.
    EXPECT_EQ(q.cpu.a, A2E_U | 0x30);
}

TEST(Apple2Cpu, TrapPairStopsTheBatchAfterTheSecondOpcode) {
    Sim r({0xEB, 0xFB, 0x05, 0xEA});
    // The first opcode is the high byte. The budget of 100 would carry on past the pair, so
    // stopping at $0302 shows the trap ended the batch.
    r.cpu.trap_pair = 0xEBFB;
    r.cpu.budget = 100;
    r.word = a2e_cpu_run<flat>(&r.cpu, 0);
    EXPECT_TRUE(r.word & A2E_BUS_TRAP);
    EXPECT_EQ(r.cpu.pc, 0x0302);
}

TEST(Apple2Cpu, DisassemblesModes) {
    char out[64];
    const uint8_t lda[] = {0xBD, 0x34, 0x12};
    EXPECT_EQ(a2e_cpu_disasm_one(lda, 0x300, out, sizeof out, 1), 3);
    EXPECT_STREQ(out, "0300: LDA $1234,X");
    // The branch offset counts from the next instruction: $0300 + 3 - 2 = $0301. The last
    // argument, 0 here, leaves out the address prefix.
    const uint8_t bbr[] = {0x1F, 0x10, 0xFE};
    a2e_cpu_disasm_one(bbr, 0x300, out, sizeof out, 0);
    EXPECT_STREQ(out, "BBR1 1,$0301");
}
