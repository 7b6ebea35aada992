// The 65C02: the public functional test with all 64 KiB as RAM, the costs, decimal mode,
// the zero-page pointer rule, interrupts and sleep.
#include "systems/lynx/LynxSystem.hpp"
#include "systems/lynx/tests/LynxTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace vantile::lynx {
namespace {

namespace fs = std::filesystem;

fs::path testroms() {
    const char* shared = std::getenv("VANTILE_SHARED_DIR");
    return fs::path(shared ? shared : VANTILE_SHARED_DIR) / "testroms" / "6502";
}

// A machine whose processor sees RAM at every address.
struct FlatMachine {
    LynxSystem sys{nullptr, nullptr, 0, "", false};
    LynxCPU& cpu = *sys.cpu;
    uint8_t* ram = sys.ramPointer();
    FlatMachine() {
        for (auto& h : sys.handlers) h = sys.ram.get();
        std::fill(ram, ram + 65536, 0xEA);
        cpu.PC = 0x0200;
        cpu.setPS(0x24);
    }
    // Places bytes at 0x0200 and runs `steps` instructions.
    uint32_t run(std::vector<uint8_t> code, int steps) {
        std::copy(code.begin(), code.end(), ram + 0x200);
        const uint32_t before = sys.gSystemCycleCount;
        for (int i = 0; i < steps; ++i) cpu.update();
        return sys.gSystemCycleCount - before;
    }
};

// The length of the multi-byte no-operations of the published 65C02 map (0 for the
// other opcodes); this part takes each of them as one byte.
int nopLength65C02(uint8_t op) {
    switch (op) {
    case 0x02: case 0x22: case 0x42: case 0x62: case 0x82: case 0xC2: case 0xE2:
    case 0x44: case 0x54: case 0xD4: case 0xF4: return 2;
    case 0x5C: case 0xDC: case 0xFC: return 3;
    default: return 0;
    }
}

// Runs a public test from `start` until an instruction jumps to itself and returns
// where. With `standIns`, the harness carries out what this part lacks: the Rockwell RMB,
// SMB, BBR and BBS (opcodes x7 and xF) and the multi-byte no-operations' lengths.
uint16_t runFunctional(FlatMachine& m, const std::vector<uint8_t>& image, uint16_t start,
                       bool standIns = false) {
    std::copy(image.begin(), image.end(), m.ram);
    m.cpu.PC = start;
    uint32_t last = 0xFFFFFFFF;
    for (long i = 0; i < 200'000'000; ++i) {
        if (m.cpu.PC == last) break;
        last = m.cpu.PC;
        const uint8_t op = m.ram[m.cpu.PC & 0xFFFF];
        if (standIns && (op & 0x07) == 0x07) {
            const uint8_t bit = uint8_t(1u << ((op >> 4) & 7));
            const bool set = (op & 0x80) != 0;
            uint8_t& z = m.ram[m.ram[(m.cpu.PC + 1) & 0xFFFF]];
            if ((op & 0x0F) == 0x07) {
                z = set ? uint8_t(z | bit) : uint8_t(z & ~bit);
                m.cpu.PC = (m.cpu.PC + 2) & 0xFFFF;
            } else {
                const int8_t rel = int8_t(m.ram[(m.cpu.PC + 2) & 0xFFFF]);
                m.cpu.PC = (m.cpu.PC + 3) & 0xFFFF;
                if (((z & bit) != 0) == set) m.cpu.PC = (m.cpu.PC + uint32_t(rel)) & 0xFFFF;
            }
            continue;
        }
        if (standIns) {
            const int length = nopLength65C02(op);
            if (length > 1) {
                m.cpu.PC = (m.cpu.PC + uint32_t(length)) & 0xFFFF;
                continue;
            }
        }
        m.cpu.update();
    }
    return uint16_t(m.cpu.PC);
}

TEST(LynxCPU, FunctionalTestReachesItsSuccessLoop) {
    const auto image = testing::readFile(testroms() / "6502_functional_test.bin");
    if (image.size() != 65536) GTEST_SKIP() << "../shared/testroms/6502 is not present";
    FlatMachine m;
    EXPECT_EQ(runFunctional(m, image, 0x0400), 0x3469);
}

// The extended 65C02 test also checks the Rockwell bit instructions and the multi-byte
// no-operations, which this part takes as one-byte no-operations: with the harness
// standing in for those, every other check passes; unaided, it stops at its first BBR.
TEST(LynxCPU, ExtendedTestPassesAllButTheInstructionsThisPartLacks) {
    const auto image = testing::readFile(testroms() / "65C02_extended_opcodes_test.bin");
    if (image.size() != 65536) GTEST_SKIP() << "../shared/testroms/6502 is not present";
    FlatMachine aided;
    EXPECT_EQ(runFunctional(aided, image, 0x0400, true), 0x24F1);
    FlatMachine plain;
    EXPECT_EQ(runFunctional(plain, image, 0x0400), 0x0733);  // BBR0 at 0x072A fell through
}

TEST(LynxCPU, ResetStateAndStatusPushes) {
    FlatMachine m;
    m.cpu.reset();
    EXPECT_EQ(m.cpu.PS(), 0x26);
    EXPECT_EQ(m.cpu.SP, 0xFFu);
    m.cpu.PC = 0x200;
    m.ram[0x1FF] = 0;
    m.run({0x08}, 1);  // PHP: the pushed copy has bit 4 set, as the public test requires
    EXPECT_EQ(m.ram[0x1FF], 0x36);
    m.ram[0x1FE] = 0x10;
    m.cpu.SP = 0xFD;
    m.cpu.PC = 0x200;
    m.run({0x28, 0x08}, 2);  // PLP of 0x10, PHP
    EXPECT_EQ(m.ram[0x1FE], 0x30);
}

TEST(LynxCPU, CostsAreFixedPerOpcode) {
    struct Case {
        std::vector<uint8_t> code;
        uint32_t flags, clocks, pc;
    };
    const Case cases[] = {
        {{0xD0, 0x10}, 0x24, 6, 0x212},  // BNE taken
        {{0xD0, 0x10}, 0x26, 6, 0x202},  // BNE not taken
        {{0x80, 0x10}, 0x24, 11, 0x212}, // BRA
        {{0x07, 0x05}, 0x24, 6, 0x201},  // RMB0: one byte, nothing else
        {{0x17, 0x05}, 0x24, 21, 0x201}, // RMB1
        {{0x5C, 0x00, 0x00}, 0x24, 36, 0x201},
    };
    for (const auto& c : cases) {
        FlatMachine m;
        m.cpu.setPS(uint8_t(c.flags));
        m.cpu.A = 0x55;
        EXPECT_EQ(m.run(c.code, 1), c.clocks) << int(c.code[0]);
        EXPECT_EQ(m.cpu.PC, c.pc) << int(c.code[0]);
        EXPECT_EQ(m.cpu.A, 0x55u);
    }
}

TEST(LynxCPU, DecimalArithmetic) {
    struct Case {
        uint8_t op, a, m, carryIn, result, carryOut, zero;
    };
    const Case cases[] = {
        {0x69, 0x58, 0x46, 0, 0x04, 1, 0},
        {0x69, 0x99, 0x01, 0, 0x00, 1, 1},
        {0x69, 0x12, 0x34, 0, 0x46, 0, 0},
        {0xE9, 0x12, 0x21, 1, 0x91, 0, 0},
        {0xE9, 0x46, 0x12, 1, 0x34, 1, 0},
        {0xE9, 0x40, 0x13, 0, 0x26, 1, 0},
    };
    for (const auto& c : cases) {
        FlatMachine m;
        m.cpu.setPS(uint8_t(0x28 | c.carryIn));
        m.cpu.A = c.a;
        m.run({c.op, c.m}, 1);
        EXPECT_EQ(m.cpu.A, c.result) << std::hex << int(c.a) << " " << int(c.m);
        EXPECT_EQ(m.cpu.C != 0, c.carryOut != 0);
        EXPECT_EQ(m.cpu.Z != 0, c.zero != 0);
    }
}

TEST(LynxCPU, ZeroPagePointersAndIndirectJumpDoNotWrap) {
    FlatMachine m;
    m.ram[0xFF] = 0x34, m.ram[0x100] = 0x12, m.ram[0x00] = 0x56;
    m.ram[0x1234] = 0x77;
    m.run({0xB2, 0xFF}, 1);  // LDA (0xFF)
    EXPECT_EQ(m.cpu.A, 0x77u);
    FlatMachine j;
    j.ram[0x12FF] = 0x00, j.ram[0x1300] = 0x40, j.ram[0x1200] = 0x99;
    j.run({0x6C, 0xFF, 0x12}, 1);
    EXPECT_EQ(j.cpu.PC, 0x4000u);
}

TEST(LynxCPU, BitImmediateTouchesOnlyZero) {
    FlatMachine m;
    m.cpu.A = 0x01;
    m.run({0x89, 0xC0}, 1);
    EXPECT_EQ(m.cpu.N, 0u);
    EXPECT_EQ(m.cpu.V, 0u);
    EXPECT_NE(m.cpu.Z, 0u);
    FlatMachine z;
    z.cpu.A = 0x01;
    z.ram[0x10] = 0xC0;
    z.run({0x24, 0x10}, 1);
    EXPECT_NE(z.cpu.N, 0u);
    EXPECT_NE(z.cpu.V, 0u);
}

TEST(LynxCPU, RtsWrapsAndWaiSleepsWithoutClocks) {
    FlatMachine m;
    m.ram[0x1FE] = 0xFF, m.ram[0x1FF] = 0xFF;
    m.cpu.SP = 0xFD;
    m.run({0x60}, 1);
    EXPECT_EQ(m.cpu.PC, 0x0000u);

    FlatMachine w;
    w.run({0xCB}, 1);
    EXPECT_EQ(w.sys.gSystemCPUSleep, 1u);
    const uint32_t pc = w.cpu.PC, clock = w.sys.gSystemCycleCount;
    w.cpu.update();
    EXPECT_EQ(w.cpu.PC, pc);
    EXPECT_EQ(w.sys.gSystemCycleCount, clock);
}

TEST(LynxCPU, InterruptsWaitForCliAndRtiRestoresSleep) {
    FlatMachine m;
    m.ram[0xFFFE] = 0x00, m.ram[0xFFFF] = 0x30;
    m.ram[0x3000] = 0x40;  // RTI
    m.cpu.setPS(0x24);
    m.sys.gSystemIRQ = 1;
    m.run({0xEA, 0x58, 0xEA}, 1);
    EXPECT_EQ(m.cpu.PC, 0x201u);  // I set: not taken
    m.cpu.update();               // CLI
    m.cpu.update();               // entry, then RTI
    EXPECT_EQ(m.cpu.PC, 0x202u);  // the address after CLI was pushed

    // An interrupt taken in sleep: RTI of a status with bit 4 clear sleeps again, later.
    FlatMachine s;
    s.ram[0xFFFE] = 0x00, s.ram[0xFFFF] = 0x30;
    s.ram[0x3000] = 0xEA, s.ram[0x3001] = 0x40;
    s.cpu.setPS(0x20);
    s.sys.gSystemCPUSleep = 1;
    s.sys.gCPUWakeupTime = 1000;
    s.sys.gSystemIRQ = 1;
    s.cpu.update();  // entry + NOP
    EXPECT_EQ(s.sys.gSystemCPUSleep, 0u);
    const uint32_t entry = s.sys.gIRQEntryCycle;
    s.cpu.update();  // RTI
    EXPECT_EQ(s.sys.gSystemCPUSleep, 1u);
    EXPECT_EQ(s.sys.gCPUWakeupTime, 1000 + (s.sys.gSystemCycleCount - entry));
}

}  // namespace
}  // namespace vantile::lynx
