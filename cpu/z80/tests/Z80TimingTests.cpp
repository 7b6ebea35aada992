// T-states of every opcode of every table, the order of bus calls of each instruction
// shape, and the rule that a bus call sees the start of its cycle.

#include "cpu/z80/tests/Z80TestBus.hpp"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using namespace vantile::z80;
using vantile::z80::testing::TestBus;

using Table = std::array<uint8_t, 256>;

// Taken conditions flip between the two setups: flags 0x00, BC = 0x0101 and A equal to
// the zeroed memory (NZ, NC, PO and P true; DJNZ, CPIR, INIR and OTIR end, LDIR goes
// round), and flags 0xFF, BC = 0x0202, A = 1 (the other four conditions true; DJNZ and
// every block repeat goes round).
enum class Setup { clear, set };

constexpr uint16_t origin = 0x1000;

struct Machine {
    TestBus bus;
    Z80 cpu{bus};
    explicit Machine(Setup setup) {
        cpu.pc = origin;
        cpu.sp = 0x8000;
        cpu.setHL(0x4000);
        cpu.setDE(0x5000);
        cpu.ix = cpu.iy = 0x6000;
        cpu.a = setup == Setup::clear ? 0x00 : 0x01;
        cpu.f = setup == Setup::clear ? 0x00 : 0xFF;
        cpu.setBC(setup == Setup::clear ? 0x0101 : 0x0202);
    }
    // One step of the bytes at `origin` (operands default to zero): T-states and R delta.
    std::pair<int, int> measure(std::initializer_list<uint8_t> bytes) {
        bus.load(origin, bytes);
        uint64_t start = cpu.tStates;
        uint8_t r = cpu.r;
        cpu.step();
        return {static_cast<int>(cpu.tStates - start), (cpu.r - r) & 0x7F};
    }
};

// Unprefixed opcodes, flags clear. CB, DD, ED and FD run with a following 00.
constexpr Table mainTimes = {
    //  0   1   2   3   4   5   6   7   8   9   A   B   C   D   E   F
     4, 10,  7,  6,  4,  4,  7,  4,  4, 11,  7,  6,  4,  4,  7,  4,  // 0x
     8, 10,  7,  6,  4,  4,  7,  4, 12, 11,  7,  6,  4,  4,  7,  4,  // 1x
    12, 10, 16,  6,  4,  4,  7,  4,  7, 11, 16,  6,  4,  4,  7,  4,  // 2x
    12, 10, 13,  6, 11, 11, 10,  4,  7, 11, 13,  6,  4,  4,  7,  4,  // 3x
     4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4,  // 4x
     4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4,  // 5x
     4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4,  // 6x
     7,  7,  7,  7,  7,  7,  4,  7,  4,  4,  4,  4,  4,  4,  7,  4,  // 7x
     4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4,  // 8x
     4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4,  // 9x
     4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4,  // Ax
     4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4,  // Bx
    11, 10, 10, 10, 17, 11,  7, 11,  5, 10, 10,  8, 10, 17,  7, 11,  // Cx
    11, 10, 10, 11, 17, 11,  7, 11,  5,  4, 10, 11, 10,  8,  7, 11,  // Dx
    11, 10, 10, 19, 17, 11,  7, 11,  5,  4, 10,  4, 10,  8,  7, 11,  // Ex
    11, 10, 10,  4, 17, 11,  7, 11,  5,  6, 10,  4, 10,  8,  7, 11,  // Fx
};

// CB xx.
constexpr Table cbTimes = {
     8,  8,  8,  8,  8,  8, 15,  8,  8,  8,  8,  8,  8,  8, 15,  8,  // 0x RLC RRC
     8,  8,  8,  8,  8,  8, 15,  8,  8,  8,  8,  8,  8,  8, 15,  8,  // 1x RL RR
     8,  8,  8,  8,  8,  8, 15,  8,  8,  8,  8,  8,  8,  8, 15,  8,  // 2x SLA SRA
     8,  8,  8,  8,  8,  8, 15,  8,  8,  8,  8,  8,  8,  8, 15,  8,  // 3x SLL SRL
     8,  8,  8,  8,  8,  8, 12,  8,  8,  8,  8,  8,  8,  8, 12,  8,  // 4x BIT
     8,  8,  8,  8,  8,  8, 12,  8,  8,  8,  8,  8,  8,  8, 12,  8,  // 5x
     8,  8,  8,  8,  8,  8, 12,  8,  8,  8,  8,  8,  8,  8, 12,  8,  // 6x
     8,  8,  8,  8,  8,  8, 12,  8,  8,  8,  8,  8,  8,  8, 12,  8,  // 7x
     8,  8,  8,  8,  8,  8, 15,  8,  8,  8,  8,  8,  8,  8, 15,  8,  // 8x RES
     8,  8,  8,  8,  8,  8, 15,  8,  8,  8,  8,  8,  8,  8, 15,  8,  // 9x
     8,  8,  8,  8,  8,  8, 15,  8,  8,  8,  8,  8,  8,  8, 15,  8,  // Ax
     8,  8,  8,  8,  8,  8, 15,  8,  8,  8,  8,  8,  8,  8, 15,  8,  // Bx
     8,  8,  8,  8,  8,  8, 15,  8,  8,  8,  8,  8,  8,  8, 15,  8,  // Cx SET
     8,  8,  8,  8,  8,  8, 15,  8,  8,  8,  8,  8,  8,  8, 15,  8,  // Dx
     8,  8,  8,  8,  8,  8, 15,  8,  8,  8,  8,  8,  8,  8, 15,  8,  // Ex
     8,  8,  8,  8,  8,  8, 15,  8,  8,  8,  8,  8,  8,  8, 15,  8,  // Fx
};

// ED xx, flags clear, BC = 0x0101, A = 0.
constexpr Table edTimes = {
     8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  // 0x
     8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  // 1x
     8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  // 2x
     8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  // 3x
    12, 12, 15, 20,  8, 14,  8,  9, 12, 12, 15, 20,  8, 14,  8,  9,  // 4x
    12, 12, 15, 20,  8, 14,  8,  9, 12, 12, 15, 20,  8, 14,  8,  9,  // 5x
    12, 12, 15, 20,  8, 14,  8, 18, 12, 12, 15, 20,  8, 14,  8, 18,  // 6x
    12, 12, 15, 20,  8, 14,  8,  8, 12, 12, 15, 20,  8, 14,  8,  8,  // 7x
     8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  // 8x
     8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  // 9x
    16, 16, 16, 16,  8,  8,  8,  8, 16, 16, 16, 16,  8,  8,  8,  8,  // Ax
    21, 16, 16, 16,  8,  8,  8,  8, 21, 16, 16, 16,  8,  8,  8,  8,  // Bx
     8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  // Cx
     8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  // Dx
     8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  // Ex
     8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  // Fx
};

// DD xx (and FD xx), flags clear. DD CB runs as DD CB 00 00 (RLC (IX+0),B); DD DD and
// DD FD end the step with the second prefix pending; DD ED runs as DD ED 00.
constexpr Table indexedTimes = {
     8, 14, 11, 10,  8,  8, 11,  8,  8, 15, 11, 10,  8,  8, 11,  8,  // 0x
    12, 14, 11, 10,  8,  8, 11,  8, 16, 15, 11, 10,  8,  8, 11,  8,  // 1x
    16, 14, 20, 10,  8,  8, 11,  8, 11, 15, 20, 10,  8,  8, 11,  8,  // 2x
    16, 14, 17, 10, 23, 23, 19,  8, 11, 15, 17, 10,  8,  8, 11,  8,  // 3x
     8,  8,  8,  8,  8,  8, 19,  8,  8,  8,  8,  8,  8,  8, 19,  8,  // 4x
     8,  8,  8,  8,  8,  8, 19,  8,  8,  8,  8,  8,  8,  8, 19,  8,  // 5x
     8,  8,  8,  8,  8,  8, 19,  8,  8,  8,  8,  8,  8,  8, 19,  8,  // 6x
    19, 19, 19, 19, 19, 19,  8, 19,  8,  8,  8,  8,  8,  8, 19,  8,  // 7x
     8,  8,  8,  8,  8,  8, 19,  8,  8,  8,  8,  8,  8,  8, 19,  8,  // 8x
     8,  8,  8,  8,  8,  8, 19,  8,  8,  8,  8,  8,  8,  8, 19,  8,  // 9x
     8,  8,  8,  8,  8,  8, 19,  8,  8,  8,  8,  8,  8,  8, 19,  8,  // Ax
     8,  8,  8,  8,  8,  8, 19,  8,  8,  8,  8,  8,  8,  8, 19,  8,  // Bx
    15, 14, 14, 14, 21, 15, 11, 15,  9, 14, 14, 23, 14, 21, 11, 15,  // Cx
    15, 14, 14, 15, 21, 15, 11, 15,  9,  8, 14, 15, 14,  8, 11, 15,  // Dx
    15, 14, 14, 23, 21, 15, 11, 15,  9,  8, 14,  8, 14, 12, 11, 15,  // Ex
    15, 14, 14,  8, 21, 15, 11, 15,  9, 10, 14,  8, 14,  8, 11, 15,  // Fx
};

// DD CB d xx: BIT reads only; rotations, RES and SET write back.
constexpr Table indexedCBTimes = [] {
    Table t{};
    for (int op = 0; op < 256; ++op) t[op] = (op >= 0x40 && op < 0x80) ? 20 : 23;
    return t;
}();

struct Difference {
    std::vector<uint8_t> bytes;
    int tStates;
};

// What changes when the conditions flip (flags 0xFF, BC = 0x0202).
const std::vector<Difference> setTimes = {
    {{0x10}, 13}, {{0x20}, 7}, {{0x28}, 12}, {{0x30}, 7}, {{0x38}, 12},
    {{0xC0}, 5}, {{0xC8}, 11}, {{0xD0}, 5}, {{0xD8}, 11}, {{0xE0}, 5}, {{0xE8}, 11}, {{0xF0}, 5}, {{0xF8}, 11},
    {{0xC4}, 10}, {{0xCC}, 17}, {{0xD4}, 10}, {{0xDC}, 17}, {{0xE4}, 10}, {{0xEC}, 17}, {{0xF4}, 10}, {{0xFC}, 17},
    {{0xED, 0xB0}, 21}, {{0xED, 0xB1}, 21}, {{0xED, 0xB2}, 21}, {{0xED, 0xB3}, 21},
    {{0xED, 0xB8}, 21}, {{0xED, 0xB9}, 21}, {{0xED, 0xBA}, 21}, {{0xED, 0xBB}, 21},
    {{0xDD, 0x10}, 17}, {{0xDD, 0x20}, 11}, {{0xDD, 0x28}, 16}, {{0xFD, 0xC0}, 9}, {{0xFD, 0xC8}, 15},
    {{0xFD, 0xCC}, 21}, {{0xDD, 0xED, 0xB0}, 25},
};

void checkTable(const char* name, const Table& expected, std::vector<uint8_t> prefix, int rIncrement) {
    for (int op = 0; op < 256; ++op) {
        Machine m(Setup::clear);
        std::vector<uint8_t> bytes = prefix;
        if (prefix.size() == 2) bytes.push_back(0x00);  // DD CB d op
        bytes.push_back(static_cast<uint8_t>(op));
        for (size_t k = 0; k < bytes.size(); ++k) m.bus.memory[origin + k] = bytes[k];
        uint64_t start = m.cpu.tStates;
        uint8_t r = m.cpu.r;
        m.cpu.step();
        int spent = static_cast<int>(m.cpu.tStates - start);
        EXPECT_EQ(spent, expected[op]) << name << " opcode " << std::hex << op;
        int rExpected = rIncrement;
        if (prefix.empty() && (op == 0xCB || op == 0xDD || op == 0xED || op == 0xFD)) rExpected = 2;
        if (prefix.size() == 1 && prefix[0] != 0xCB && prefix[0] != 0xED && op == 0xED) rExpected = 3;
        if (prefix.size() == 1 && prefix[0] == 0xED && op == 0x4F) continue;  // LD R,A
        EXPECT_EQ((m.cpu.r - r) & 0x7F, rExpected) << name << " opcode " << std::hex << op;
    }
}

TEST(Z80Timing, UnprefixedTable) { checkTable("main", mainTimes, {}, 1); }
TEST(Z80Timing, CBTable) { checkTable("CB", cbTimes, {0xCB}, 2); }
TEST(Z80Timing, EDTable) { checkTable("ED", edTimes, {0xED}, 2); }
TEST(Z80Timing, DDTable) { checkTable("DD", indexedTimes, {0xDD}, 2); }
TEST(Z80Timing, FDTable) { checkTable("FD", indexedTimes, {0xFD}, 2); }
TEST(Z80Timing, DDCBTable) { checkTable("DDCB", indexedCBTimes, {0xDD, 0xCB}, 2); }
TEST(Z80Timing, FDCBTable) { checkTable("FDCB", indexedCBTimes, {0xFD, 0xCB}, 2); }

TEST(Z80Timing, ConditionsTakenTheOtherWay) {
    for (const Difference& row : setTimes) {
        Machine m(Setup::set);
        for (size_t k = 0; k < row.bytes.size(); ++k) m.bus.memory[origin + k] = row.bytes[k];
        uint64_t start = m.cpu.tStates;
        m.cpu.step();
        EXPECT_EQ(static_cast<int>(m.cpu.tStates - start), row.tStates)
            << "opcode " << std::hex << int(row.bytes[0]) << " " << int(row.bytes.back());
    }
}

// The bus calls of each instruction shape, in order. PC 0x1000, HL 0x4000, DE 0x5000,
// SP 0x8000, IX/IY 0x6000, BC 0x0101 (0x0202 with flags set), operands zero.
struct Sequence {
    std::vector<uint8_t> bytes;
    Setup setup;
    const char* calls;
};

const std::vector<Sequence> sequences = {
    {{0x00}, Setup::clear, "F1000"},
    {{0x34}, Setup::clear, "F1000 R4000 I1 W4000"},
    {{0x36}, Setup::clear, "F1000 R1001 W4000"},
    {{0x02}, Setup::clear, "F1000 W0101"},
    {{0x22}, Setup::clear, "F1000 R1001 R1002 W0000 W0001"},
    {{0x09}, Setup::clear, "F1000 I7"},
    {{0x03}, Setup::clear, "F1000 I2"},
    {{0x10}, Setup::set, "F1000 I1 R1001 I5"},
    {{0x10}, Setup::clear, "F1000 I1 R1001"},
    {{0x18}, Setup::clear, "F1000 R1001 I5"},
    {{0xC0}, Setup::clear, "F1000 I1 R8000 R8001"},
    {{0xC4}, Setup::clear, "F1000 R1001 R1002 I1 W7FFF W7FFE"},
    {{0xCC}, Setup::clear, "F1000 R1001 R1002"},
    {{0xC5}, Setup::clear, "F1000 I1 W7FFF W7FFE"},
    {{0xC1}, Setup::clear, "F1000 R8000 R8001"},
    {{0xFF}, Setup::clear, "F1000 I1 W7FFF W7FFE"},
    {{0xD3}, Setup::clear, "F1000 R1001 O0000"},
    {{0xDB}, Setup::clear, "F1000 R1001 N0000"},
    {{0xE3}, Setup::clear, "F1000 R8000 R8001 I1 W8001 W8000 I2"},
    {{0xF9}, Setup::clear, "F1000 I2"},
    {{0xCB, 0x06}, Setup::clear, "F1000 F1001 R4000 I1 W4000"},
    {{0xCB, 0x46}, Setup::clear, "F1000 F1001 R4000 I1"},
    {{0xED, 0x40}, Setup::clear, "F1000 F1001 N0101"},
    {{0xED, 0x71}, Setup::clear, "F1000 F1001 O0101"},
    {{0xED, 0x42}, Setup::clear, "F1000 F1001 I7"},
    {{0xED, 0x4B}, Setup::clear, "F1000 F1001 R1002 R1003 R0000 R0001"},
    {{0xED, 0x45}, Setup::clear, "F1000 F1001 R8000 R8001"},
    {{0xED, 0x57}, Setup::clear, "F1000 F1001 I1"},
    {{0xED, 0x67}, Setup::clear, "F1000 F1001 R4000 I4 W4000"},
    {{0xED, 0xA0}, Setup::clear, "F1000 F1001 R4000 W5000 I2"},
    {{0xED, 0xB8}, Setup::set, "F1000 F1001 R4000 W5000 I2 I5"},
    {{0xED, 0xA1}, Setup::clear, "F1000 F1001 R4000 I5"},
    {{0xED, 0xB1}, Setup::set, "F1000 F1001 R4000 I5 I5"},
    {{0xED, 0xA2}, Setup::clear, "F1000 F1001 I1 N0101 W4000"},
    {{0xED, 0xAB}, Setup::clear, "F1000 F1001 I1 R4000 O0001"},
    {{0xED, 0xB3}, Setup::set, "F1000 F1001 I1 R4000 O0102 I5"},
    {{0xDD, 0x21}, Setup::clear, "F1000 F1001 R1002 R1003"},
    {{0xDD, 0x34, 0x05}, Setup::clear, "F1000 F1001 R1002 I5 R6005 I1 W6005"},
    {{0xDD, 0x36, 0xFF}, Setup::clear, "F1000 F1001 R1002 R1003 I2 W5FFF"},
    {{0xFD, 0x46, 0x01}, Setup::clear, "F1000 F1001 R1002 I5 R6001"},
    {{0xFD, 0x77, 0x02}, Setup::clear, "F1000 F1001 R1002 I5 W6002"},
    {{0xDD, 0x86, 0x80}, Setup::clear, "F1000 F1001 R1002 I5 R5F80"},
    {{0xDD, 0xE3}, Setup::clear, "F1000 F1001 R8000 R8001 I1 W8001 W8000 I2"},
    {{0xDD, 0xE5}, Setup::clear, "F1000 F1001 I1 W7FFF W7FFE"},
    {{0xDD, 0xCB, 0x03, 0x06}, Setup::clear, "F1000 F1001 R1002 R1003 I2 R6003 I1 W6003"},
    {{0xFD, 0xCB, 0x03, 0x7E}, Setup::clear, "F1000 F1001 R1002 R1003 I2 R6003 I1"},
    {{0xDD, 0xED, 0x40}, Setup::clear, "F1000 F1001 F1002 N0101"},
    {{0xDD, 0xDD}, Setup::clear, "F1000 F1001"},
};

TEST(Z80Timing, BusCallOrderPerInstructionShape) {
    for (const Sequence& row : sequences) {
        Machine m(row.setup);
        for (size_t k = 0; k < row.bytes.size(); ++k) m.bus.memory[origin + k] = row.bytes[k];
        m.bus.logging = true;
        m.cpu.step();
        EXPECT_EQ(m.bus.log, row.calls) << "bytes " << std::hex << int(row.bytes[0]) << " " << int(row.bytes.back());
    }
}

// During a call tStates holds the start of that cycle; T-states the bus adds stay.
TEST(Z80Timing, BusSeesCycleStartAndKeepsWaitStates) {
    Machine m(Setup::clear);
    m.bus.load(origin, {0xCD, 0x00, 0x20});  // CALL 0x2000
    m.bus.cpu = &m.cpu;
    m.bus.timeBase = m.cpu.tStates;
    m.cpu.step();
    EXPECT_EQ(m.bus.times, "0 4 7 10 11 14");
    EXPECT_EQ(m.cpu.tStates - m.bus.timeBase, 17u);

    Machine w(Setup::clear);
    w.bus.load(origin, {0xCD, 0x00, 0x20});
    w.bus.cpu = &w.cpu;
    w.bus.waitStatesPerRead = 2;
    w.bus.timeBase = w.cpu.tStates;
    w.cpu.step();
    EXPECT_EQ(w.bus.times, "0 4 9 14 15 18");
    EXPECT_EQ(w.cpu.tStates - w.bus.timeBase, 21u);
}

}  // namespace
