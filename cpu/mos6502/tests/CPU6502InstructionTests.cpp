/*
 * Tests the CPU's instructions from the outside, by setting registers and memory, stepping, and
 * comparing cycles, bus traffic, registers and flags with hand-written tables. Single-opcode tests
 * each build a new bus and CPU, so no state passes from one case to the next. Larger runs execute
 * complete 6502 and NES test programs from a shared folder and are skipped when the files are
 * absent. Since the CPU is a template over its bus, several bus classes here also compare virtual
 * calls, direct calls and the two ways of dispatching opcodes.
 */
#include "cpu/mos6502/CPU6502Execute.hpp"
#include "cpu/mos6502/tests/TestBus.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

using namespace vantile::mos6502;
using namespace vantile::mos6502::testing;

namespace {

struct Fixture {
    TestBus bus;
    CPU6502 cpu;
    explicit Fixture(CPU6502Variant variant = CPU6502Variant::nmos6502) : cpu(bus, variant) { bus.cpu = &cpu; }
    // Sets just PC and S, so tests assign A, X, Y and P as they need. The log is cleared last,
    // which leaves it holding the stepped instruction's bus calls alone.
    void program(uint16_t at, std::initializer_list<uint8_t> code) {
        bus.load(at, code);
        cpu.pc = at;
        cpu.s = 0xFD;
        bus.log.clear();
    }
    uint64_t stepCycles() {
        uint64_t before = cpu.cycles();
        cpu.step();
        return cpu.cycles() - before;
    }
};

// Bus calls per opcode; '*' adds one on a page crossing, B marks the branches (2/3/4).
const char* const kCycleTable[16] = {
    "7 6 11 8 3 3 5 5 3 2 2 2 4 4 6 6",   "B 5* 11 8 4 4 6 6 2 4* 2 7 4* 4* 7 7",
    "6 6 11 8 3 3 5 5 4 2 2 2 4 4 6 6",   "B 5* 11 8 4 4 6 6 2 4* 2 7 4* 4* 7 7",
    "6 6 11 8 3 3 5 5 3 2 2 2 3 4 6 6",   "B 5* 11 8 4 4 6 6 2 4* 2 7 4* 4* 7 7",
    "6 6 11 8 3 3 5 5 4 2 2 2 5 4 6 6",   "B 5* 11 8 4 4 6 6 2 4* 2 7 4* 4* 7 7",
    "2 6 2 6 3 3 3 3 2 2 2 2 4 4 4 4",    "B 6 11 6 4 4 4 4 2 5 2 5 5 5 5 5",
    "2 6 2 6 3 3 3 3 2 2 2 2 4 4 4 4",    "B 5* 11 5* 4 4 4 4 2 4* 2 4* 4* 4* 4* 4*",
    "2 6 2 8 3 3 5 5 2 2 2 2 4 4 6 6",    "B 5* 11 8 4 4 6 6 2 4* 2 7 4* 4* 7 7",
    "2 6 2 8 3 3 5 5 2 2 2 2 4 4 6 6",    "B 5* 11 8 4 4 6 6 2 4* 2 7 4* 4* 7 7",
};

// Runs one opcode with the operand 0x0210 (zero page 0x10 pointing at 0x0310) and the
// index registers at `index`.
uint64_t cyclesOf(uint8_t opcode, uint8_t index, CPU6502Variant variant) {
    // With the index at 0, absolute operands stay at 0x0210 and the (zp),Y target at 0x0310. With
    // 0xFF they become 0x030F and 0x040F, so both cross a page. Zero page indexing wraps instead,
    // 0x10 + 0xFF giving 0x0F, and costs nothing extra.
    Fixture f(variant);
    f.bus.memory[0x10] = 0x10;
    f.bus.memory[0x11] = 0x03;
    f.program(0x0200, {opcode, 0x10, 0x02});
    f.cpu.x = f.cpu.y = index;
    return f.stepCycles();
}

// Bits 7 and 6 of the opcode pick the tested flag: N, V, C or Z in that order. The function then
// gives that flag whichever value makes the branch go the requested way.
uint64_t branchCycles(uint8_t opcode, bool taken, uint16_t at, uint8_t offset) {
    Fixture f;
    f.program(at, {opcode, offset});
    // Bit 5 of the opcode says whether the branch is on a set flag.
    uint8_t flag = (opcode >> 6) == 0 ? 0x80 : (opcode >> 6) == 1 ? 0x40 : (opcode >> 6) == 2 ? 0x01 : 0x02;
    bool onSet = opcode & 0x20;
    // The flag is set when a branch on set should be taken, or a branch on clear should not. BNE
    // (0xD0) has bit 5 clear, so taken leaves P at 0x24, while not taken sets Z and gives 0x26.
    f.cpu.p = static_cast<uint8_t>((taken == onSet) ? (0x24 | flag) : 0x24);
    return f.stepCycles();
}

// The row is the opcode's high digit and the column its low digit, so row 1, column 1 holds "5*"
// for opcode 0x11. Extraction skips any run of spaces, which lets the rows be padded for
// alignment.
TEST(CPU6502Cycles, EveryOpcodeMatchesTheTable) {
    for (int hi = 0; hi < 16; ++hi) {
        std::istringstream row(kCycleTable[hi]);
        for (int lo = 0; lo < 16; ++lo) {
            std::string cell;
            row >> cell;
            uint8_t opcode = static_cast<uint8_t>(hi << 4 | lo);
            SCOPED_TRACE(::testing::Message() << "opcode 0x" << std::hex << int(opcode));
            if (cell == "B") {
                // The offset counts from the address after the branch. From 0x0200, 0x0202 + 0x10
                // = 0x0212 stays in the page and takes 3 cycles; from 0x02F0, 0x02F2 + 0x20 =
                // 0x0312 crosses and takes 4.
                EXPECT_EQ(branchCycles(opcode, false, 0x0200, 0x10), 2u);
                EXPECT_EQ(branchCycles(opcode, true, 0x0200, 0x10), 3u);
                EXPECT_EQ(branchCycles(opcode, true, 0x02F0, 0x20), 4u);
                continue;
            }
            // stoul stops at the first character that is not a digit, so "5*" yields 5 and the
            // star is looked at separately.
            uint64_t base = std::stoul(cell);
            uint64_t crossed = base + (cell.back() == '*' ? 1 : 0);
            for (auto variant : {CPU6502Variant::nmos6502, CPU6502Variant::ricoh2A03}) {
                EXPECT_EQ(cyclesOf(opcode, 0, variant), base);
                // Cells without a star must give the same count here as with index 0. This also
                // catches an extra cycle charged where none belongs, as on stores, which pay for
                // the fix-up read whether or not they cross.
                EXPECT_EQ(cyclesOf(opcode, 0xFF, variant), crossed);
            }
        }
    }
}

// ---- exact bus patterns ----

struct PatternCase {
    const char* name;
    // Address of the first code byte and the starting PC. One case uses 0xFFF8 so that a branch
    // runs past the top of memory.
    uint16_t origin;
    std::vector<uint8_t> code;
    uint8_t a, x, y, s;
    // Address and value pairs stored before the code bytes, so the code wins if the two overlap.
    std::vector<std::pair<uint16_t, uint8_t>> memory;
    // The complete log, from the opcode fetch to the last cycle, dummy reads included. Writes
    // carry their value, while reads are identified by address alone.
    std::vector<Access> expected;
    int pcAfter;  // -1: not checked
};

// Some bytes are decoys for a wrong address. In the first case the pointer's low byte comes from
// 0x12FF and its high byte from 0x1200, giving 0x5634; an access that carried into 0x1300 would
// find 0x99. The SHA, SHX and SHY cases store a register value ANDed with the base address's high
// byte plus one: SHX at 0x0300 with X = 0xFF stores 0xFF & 0x04 = 0x04, and a base in page 0xFF
// wraps that term to 0, so 0 is stored.
const PatternCase kPatterns[] = {
    {"JMP (abs) wraps in its page", 0x0200, {0x6C, 0xFF, 0x12}, 0, 0, 0, 0xFD, {{0x12FF, 0x34}, {0x1200, 0x56}, {0x1300, 0x99}},
     {R(0x200), R(0x201), R(0x202), R(0x12FF), R(0x1200)}, 0x5634},
    {"LDA (zp,X) pointer wraps in page 0", 0x0200, {0xA1, 0xFF}, 0, 0, 0, 0xFD, {{0xFF, 0x34}, {0x00, 0x12}},
     {R(0x200), R(0x201), R(0xFF), R(0xFF), R(0x00), R(0x1234)}, 0x202},
    {"LDA (zp),Y pointer wraps in page 0", 0x0200, {0xB1, 0xFF}, 0, 0, 0, 0xFD, {{0xFF, 0x34}, {0x00, 0x12}},
     {R(0x200), R(0x201), R(0xFF), R(0x00), R(0x1234)}, 0x202},
    {"LDA (zp),Y page crossed", 0x0200, {0xB1, 0x10}, 0, 0, 0x20, 0xFD, {{0x10, 0xF0}, {0x11, 0x12}},
     {R(0x200), R(0x201), R(0x10), R(0x11), R(0x1210), R(0x1310)}, 0x202},
    {"LDA zp,X wraps in page 0", 0x0200, {0xB5, 0xF0}, 0, 0x20, 0, 0xFD, {},
     {R(0x200), R(0x201), R(0xF0), R(0x10)}, 0x202},
    {"LDA abs,X crossing into page 0", 0x0200, {0xBD, 0xF0, 0xFF}, 0, 0x20, 0, 0xFD, {},
     {R(0x200), R(0x201), R(0x202), R(0xFF10), R(0x0010)}, 0x203},
    {"LDA abs,Y no crossing", 0x0200, {0xB9, 0x00, 0x03}, 0, 0, 0x01, 0xFD, {},
     {R(0x200), R(0x201), R(0x202), R(0x0301)}, 0x203},
    {"STA abs,X crossing", 0x0200, {0x9D, 0xF0, 0xFF}, 0x77, 0x20, 0, 0xFD, {},
     {R(0x200), R(0x201), R(0x202), R(0xFF10), W(0x0010, 0x77)}, 0x203},
    {"STA abs,X reads even without crossing", 0x0200, {0x9D, 0x00, 0x03}, 0x77, 0x01, 0, 0xFD, {},
     {R(0x200), R(0x201), R(0x202), R(0x0301), W(0x0301, 0x77)}, 0x203},
    {"STA (zp),Y reads the unfixed address", 0x0200, {0x91, 0x10}, 0x77, 0, 0x01, 0xFD, {{0x10, 0x00}, {0x11, 0x03}},
     {R(0x200), R(0x201), R(0x10), R(0x11), R(0x0301), W(0x0301, 0x77)}, 0x202},
    {"INC abs,X crossing", 0x0200, {0xFE, 0xF0, 0xFF}, 0, 0x20, 0, 0xFD, {{0x0010, 0x41}},
     {R(0x200), R(0x201), R(0x202), R(0xFF10), R(0x0010), W(0x0010, 0x41), W(0x0010, 0x42)}, 0x203},
    {"INC abs writes old then new", 0x0200, {0xEE, 0x00, 0x03}, 0, 0, 0, 0xFD, {{0x0300, 0xFF}},
     {R(0x200), R(0x201), R(0x202), R(0x300), W(0x300, 0xFF), W(0x300, 0x00)}, 0x203},
    {"ASL zp,X", 0x0200, {0x16, 0x80}, 0, 0x05, 0, 0xFD, {{0x85, 0x81}},
     {R(0x200), R(0x201), R(0x80), R(0x85), W(0x85, 0x81), W(0x85, 0x02)}, 0x202},
    {"DCP (zp),Y", 0x0200, {0xD3, 0x10}, 0, 0, 0x01, 0xFD, {{0x10, 0xFF}, {0x11, 0x03}, {0x0400, 0x10}},
     {R(0x200), R(0x201), R(0x10), R(0x11), R(0x0300), R(0x0400), W(0x0400, 0x10), W(0x0400, 0x0F)}, 0x202},
    {"ISC (zp,X)", 0x0200, {0xE3, 0x10}, 0, 0x02, 0, 0xFD, {{0x12, 0x00}, {0x13, 0x05}, {0x0500, 0x7F}},
     {R(0x200), R(0x201), R(0x10), R(0x12), R(0x13), R(0x0500), W(0x0500, 0x7F), W(0x0500, 0x80)}, 0x202},
    {"taken branch crossing the top of memory", 0xFFF8, {0x90, 0x10}, 0, 0, 0, 0xFD, {},
     {R(0xFFF8), R(0xFFF9), R(0xFFFA), R(0xFF0A)}, 0x000A},
    {"taken branch backwards within page", 0x0210, {0xD0, 0xFE}, 0, 0, 0, 0xFD, {},
     {R(0x210), R(0x211), R(0x212)}, 0x0210},
    {"SHA abs,Y crossing puts the value on the high byte", 0x0200, {0x9F, 0x10, 0x45}, 0xFF, 0xFF, 0xFF, 0xFD, {},
     {R(0x200), R(0x201), R(0x202), R(0x450F), W(0x460F, 0x46)}, 0x203},
    {"SHA abs,Y at the top page", 0x0200, {0x9F, 0x10, 0xFF}, 0xFF, 0xFF, 0x01, 0xFD, {},
     {R(0x200), R(0x201), R(0x202), R(0xFF11), W(0xFF11, 0x00)}, 0x203},
    {"SHA (zp),Y uses the pointer's high byte", 0x0200, {0x93, 0x10}, 0x0F, 0xFF, 0x01, 0xFD, {{0x10, 0x00}, {0x11, 0x03}},
     {R(0x200), R(0x201), R(0x10), R(0x11), R(0x0301), W(0x0301, 0x04)}, 0x202},
    {"SHX abs,Y", 0x0200, {0x9E, 0x00, 0x03}, 0, 0xFF, 0x02, 0xFD, {},
     {R(0x200), R(0x201), R(0x202), R(0x0302), W(0x0302, 0x04)}, 0x203},
    {"SHY abs,X crossing", 0x0200, {0x9C, 0xFF, 0x03}, 0, 0x01, 0xFF, 0xFD, {},
     {R(0x200), R(0x201), R(0x202), R(0x0300), W(0x0400, 0x04)}, 0x203},
    {"JSR pushes the address of its last byte", 0x0200, {0x20, 0x34, 0x12}, 0, 0, 0, 0xFD, {},
     {R(0x200), R(0x201), R(0x1FD), W(0x1FD, 0x02), W(0x1FC, 0x02), R(0x202)}, 0x1234},
    {"RTS with the stack wrapping", 0x0200, {0x60}, 0, 0, 0, 0xFE, {{0x01FF, 0x33}, {0x0100, 0x12}},
     {R(0x200), R(0x201), R(0x1FE), R(0x1FF), R(0x100), R(0x1233)}, 0x1234},
    {"RTI with the stack wrapping", 0x0200, {0x40}, 0, 0, 0, 0xFE, {{0x01FF, 0x00}, {0x0100, 0x33}, {0x0101, 0x12}},
     {R(0x200), R(0x201), R(0x1FE), R(0x1FF), R(0x100), R(0x101)}, 0x1233},
    {"PHP pushes B and bit 5", 0x0200, {0x08}, 0, 0, 0, 0xFD, {},
     {R(0x200), R(0x201), W(0x1FD, 0x34)}, 0x201},
    {"PLA", 0x0200, {0x68}, 0, 0, 0, 0xFD, {},
     {R(0x200), R(0x201), R(0x1FD), R(0x1FE)}, 0x201},
    {"BRK", 0x0200, {0x00}, 0, 0, 0, 0xFD, {{0xFFFE, 0x00}, {0xFFFF, 0x80}},
     {R(0x200), R(0x201), W(0x1FD, 0x02), W(0x1FC, 0x02), W(0x1FB, 0x34), R(0xFFFE), R(0xFFFF)}, 0x8000},
    {"JAM", 0x0200, {0x02}, 0, 0, 0, 0xFD, {},
     {R(0x200), R(0x201), R(0xFFFF), R(0xFFFE), R(0xFFFE), R(0xFFFF), R(0xFFFF), R(0xFFFF), R(0xFFFF), R(0xFFFF), R(0xFFFF)}, 0x201},
    {"NOP abs,X crossing reads twice", 0x0200, {0x1C, 0xFF, 0x02}, 0, 0x01, 0, 0xFD, {},
     {R(0x200), R(0x201), R(0x202), R(0x0200), R(0x0300)}, 0x203},
};

// P is not part of a case and keeps the constructor's 0x24. The branch cases depend on this, since
// BCC and BNE are taken with C and Z clear, and so does PHP, which pushes 0x24 with B added, 0x34.
TEST(CPU6502BusPattern, MatchesTheRealPartCycleByCycle) {
    for (const auto& c : kPatterns) {
        SCOPED_TRACE(c.name);
        Fixture f;
        for (auto [addr, value] : c.memory) f.bus.memory[addr] = value;
        // Bytes go straight into the array instead of through the bus calls, so loading adds
        // nothing to the log. The cast wraps an address past 0xFFFF back to 0.
        for (size_t i = 0; i < c.code.size(); ++i) f.bus.memory[static_cast<uint16_t>(c.origin + i)] = c.code[i];
        f.cpu.pc = c.origin;
        f.cpu.a = c.a;
        f.cpu.x = c.x;
        f.cpu.y = c.y;
        f.cpu.s = c.s;
        f.cpu.step();
        EXPECT_EQ(f.bus.log, c.expected);
        if (c.pcAfter >= 0) {
            EXPECT_EQ(f.cpu.pc, c.pcAfter);
        }
    }
}

// S becomes A & X, 0xF7 & 0x7F = 0x77, replacing the 0xFD set by program(). The stored byte is
// that result ANDed with the base's high byte plus one, 0x03 + 1 = 0x04, which leaves 0x04.
TEST(CPU6502BusPattern, TASSetsTheStackPointer) {
    Fixture f;
    f.program(0x0200, {0x9B, 0x00, 0x03});
    f.cpu.a = 0xF7;
    f.cpu.x = 0x7F;
    f.cpu.y = 0;
    f.cpu.step();
    EXPECT_EQ(f.cpu.s, 0x77);
    EXPECT_EQ(f.bus.memory[0x0300], 0x77 & 0x04);
}

// A pull increments S first, so with S at 0xFD the byte comes from 0x01FE. 0x9A has bit 4 set and
// bit 5 clear: dropping the first gives 0x8A and adding the second gives 0xAA.
TEST(CPU6502BusPattern, PLPClearsBAndSetsBit5) {
    Fixture f;
    f.program(0x0200, {0x28});
    f.bus.memory[0x01FE] = 0x9A;
    f.cpu.step();
    EXPECT_EQ(f.cpu.p, 0xAA);
}

// ---- values of arithmetic and undocumented instructions ----

struct ValueCase {
    const char* name;
    CPU6502Variant variant;
    // Each opcode in the table takes an immediate operand, so no data memory has to be prepared.
    uint8_t opcode, operand;
    // Starting registers. P values build on 0x24 (bit 5 and I): 0x25 adds C, 0x2C adds D and 0x2D
    // adds both.
    uint8_t a, x, p;
    // The whole status byte is compared, so a flag the instruction should leave alone is checked
    // too.
    uint8_t expectA, expectX, expectP;
};

constexpr auto NMOS = CPU6502Variant::nmos6502;
constexpr auto RICOH = CPU6502Variant::ricoh2A03;

// The NMOS decimal rows pin flags that don't follow the decimal result. For 99+01, A ends at 0x00
// but Z stays clear, because Z comes from the binary sum 0x9A; N is set from the value before the
// high digit is corrected, 0xA0. For ARR with 0x5A, the rotate gives 0x2D, whose bit 6 is 0 and
// bit 5 is 1: C copies bit 6 and V is their difference, so V alone is added and P becomes 0x64.
const ValueCase kValues[] = {
    {"ADC binary overflow", NMOS, 0x69, 0x50, 0x50, 0, 0x24, 0xA0, 0, 0xE4},
    {"ADC binary carry", NMOS, 0x69, 0x01, 0xFF, 0, 0x24, 0x00, 0, 0x27},
    {"SBC binary borrow", NMOS, 0xE9, 0x01, 0x00, 0, 0x25, 0xFF, 0, 0xA4},
    {"SBC 0xEB alias", NMOS, 0xEB, 0x01, 0x00, 0, 0x25, 0xFF, 0, 0xA4},
    {"decimal 09+01", NMOS, 0x69, 0x01, 0x09, 0, 0x2C, 0x10, 0, 0x2C},
    {"decimal 99+01", NMOS, 0x69, 0x01, 0x99, 0, 0x2C, 0x00, 0, 0xAD},
    {"decimal 58+46+C", NMOS, 0x69, 0x46, 0x58, 0, 0x2D, 0x05, 0, 0xED},
    {"decimal 0F+0F", NMOS, 0x69, 0x0F, 0x0F, 0, 0x2C, 0x14, 0, 0x2C},
    {"decimal 00-01", NMOS, 0xE9, 0x01, 0x00, 0, 0x2D, 0x99, 0, 0xAC},
    {"decimal 32-02-borrow", NMOS, 0xE9, 0x02, 0x32, 0, 0x2C, 0x29, 0, 0x2D},
    {"2A03 ignores D in ADC", RICOH, 0x69, 0x01, 0x09, 0, 0x2C, 0x0A, 0, 0x2C},
    {"2A03 ignores D in SBC", RICOH, 0xE9, 0x01, 0x00, 0, 0x2D, 0xFF, 0, 0xAC},
    {"ARR binary all ones", NMOS, 0x6B, 0xFF, 0xFF, 0, 0x25, 0xFF, 0, 0xA5},
    {"ARR decimal all ones", NMOS, 0x6B, 0xFF, 0xFF, 0, 0x2D, 0x55, 0, 0xAD},
    {"ARR 2A03 stays binary", RICOH, 0x6B, 0xFF, 0xFF, 0, 0x2D, 0xFF, 0, 0xAD},
    {"ARR sets only V", NMOS, 0x6B, 0xFF, 0x5A, 0, 0x24, 0x2D, 0, 0x64},
    {"ANE", NMOS, 0x8B, 0xFF, 0x00, 0xFF, 0x24, 0xEE, 0xFF, 0xA4},
    {"LXA", NMOS, 0xAB, 0x5A, 0x00, 0x00, 0x24, 0x4A, 0x4A, 0x24},
    {"LXA on the 2A03 ORs 0xFF", RICOH, 0xAB, 0x5A, 0x00, 0x00, 0x24, 0x5A, 0x5A, 0x24},
    {"ANE on the 2A03", RICOH, 0x8B, 0xFF, 0x00, 0xFF, 0x24, 0xEE, 0xFF, 0xA4},
    {"SBX", NMOS, 0xCB, 0x10, 0xF0, 0x3C, 0x24, 0xF0, 0x20, 0x25},
    {"SBX borrow ignores D", NMOS, 0xCB, 0x31, 0xF0, 0x3C, 0x2C, 0xF0, 0xFF, 0xAC},
    {"ANC copies N to C", NMOS, 0x0B, 0x80, 0xC0, 0, 0x24, 0x80, 0, 0xA5},
    {"ANC 0x2B alias", NMOS, 0x2B, 0x80, 0xC0, 0, 0x24, 0x80, 0, 0xA5},
    {"ALR", NMOS, 0x4B, 0x03, 0xFF, 0, 0x24, 0x01, 0, 0x25},
    {"CMP equal", NMOS, 0xC9, 0x42, 0x42, 0, 0xE4, 0x42, 0, 0x67},
    {"CMP less sets N keeps V", NMOS, 0xC9, 0x43, 0x42, 0, 0x64, 0x42, 0, 0xE4},
};

// Registers are assigned after program(), which sets PC and S but not these. Y is left alone
// because none of the listed opcodes use it.
TEST(CPU6502Values, ArithmeticAndUndocumentedResults) {
    for (const auto& c : kValues) {
        SCOPED_TRACE(c.name);
        Fixture f(c.variant);
        f.program(0x0200, {c.opcode, c.operand});
        f.cpu.a = c.a;
        f.cpu.x = c.x;
        f.cpu.p = c.p;
        f.cpu.step();
        EXPECT_EQ(f.cpu.a, c.expectA);
        EXPECT_EQ(f.cpu.x, c.expectX);
        EXPECT_EQ(f.cpu.p, c.expectP);
    }
}

// Memory forms of the undocumented read-modify-write set, checked against the
// documented instruction pair each one combines.
TEST(CPU6502Values, CombinedModifyInstructions) {
    // The modified byte is written back and also fed to the second operation, so A, memory and P
    // are all checked. For SLO, 0x81 shifts to 0x02 with the top bit going to C, then A becomes
    // 0x01 | 0x02 = 0x03. For ISC, 0x0F becomes 0x10, and 0x10 - 0x10 leaves A at 0 with Z and C
    // set.
    struct Case {
        uint8_t opcode;
        uint8_t a, memory, p;
        uint8_t expectA, expectMemory, expectP;
    } cases[] = {
        {0x07, 0x01, 0x81, 0x24, 0x03, 0x02, 0x25},  // SLO
        {0x27, 0xFF, 0x80, 0x25, 0x01, 0x01, 0x25},  // RLA
        {0x47, 0x0F, 0x03, 0x24, 0x0E, 0x01, 0x25},  // SRE
        {0x67, 0x10, 0x02, 0x25, 0x91, 0x81, 0xA4},  // RRA: ROR gives 0x81 with C clear
        {0xC7, 0x10, 0x11, 0x24, 0x10, 0x10, 0x27},  // DCP
        {0xE7, 0x10, 0x0F, 0x25, 0x00, 0x10, 0x27},  // ISC
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "opcode 0x" << std::hex << int(c.opcode));
        Fixture f;
        f.program(0x0200, {c.opcode, 0x40});
        f.bus.memory[0x40] = c.memory;
        f.cpu.a = c.a;
        f.cpu.p = c.p;
        f.cpu.step();
        EXPECT_EQ(f.cpu.a, c.expectA);
        EXPECT_EQ(f.bus.memory[0x40], c.expectMemory);
        EXPECT_EQ(f.cpu.p, c.expectP);
    }
}

// ---- the public functional test program ----

// VANTILE_SHARED_DIR in the environment overrides the folder beside the checkout.
std::vector<uint8_t> readShared(const char* relative) {
    // The quoted name is looked up when the test runs; the unquoted one below is a macro fixed at
    // build time, used when the variable is not set.
    const char* env = std::getenv("VANTILE_SHARED_DIR");
    std::ifstream in(std::string(env ? env : VANTILE_SHARED_DIR) + "/" + relative, std::ios::binary);
    // A file that can't be opened comes back as an empty vector, which the callers turn into a
    // skipped test.
    if (!in) return {};
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Runs the program on either instantiation: the library's virtual-bus CPU6502 and a
// machine's own final bus class.
template <class Bus, class CPU>
void runFunctionalTest(const std::vector<uint8_t>& image) {
    // Expects an image of exactly 65536 bytes: the copy has no bound of its own and the caller
    // checks the size first. The bus lives on the heap because it holds the full 64 KiB.
    auto bus = std::make_unique<Bus>();
    std::copy(image.begin(), image.end(), bus->memory);
    CPU cpu(*bus);
    // Execution starts here without power-on, so the seven cycles of that sequence are not part of
    // the total checked at the end.
    cpu.pc = 0x0400;
    cpu.s = 0xFD;
    uint16_t last = 0;
    for (;;) {
        last = cpu.pc;
        cpu.step();
        // The program ends by jumping or branching to its own address, on success and on failure
        // alike, so an unchanged PC means it has stopped. The cycle limit, about twice the
        // expected total, ends a run that gets lost without settling.
        if (cpu.pc == last || cpu.cycles() > 200'000'000) break;
    }
    // Only the address of the loop tells success from failure; any other value shows which check
    // trapped.
    EXPECT_EQ(last, 0x3469) << "trapped at 0x" << std::hex << last << " after " << std::dec << cpu.cycles() << " cycles";
    // The total includes the first pass through the final loop, because the PC is compared after
    // that step has run.
    EXPECT_EQ(cpu.cycles(), 96241367u);
}

// Left open for derivation so that the two classes below share its memory and accessors and differ
// just in what the CPU template can see at compile time.
struct FlatBus : CPU6502Bus {
    uint8_t memory[65536];
    uint8_t read(uint16_t address) override { return memory[address]; }
    void write(uint16_t address, uint8_t value) override { memory[address] = value; }
};
// Being final lets the compiler bind the CPU's read and write calls directly when the template is
// instantiated on this class.
struct FinalFlatBus final : FlatBus {};
struct OpcodeFunctionBus final : FlatBus {
    static constexpr bool cpuOpcodeFunctions = true;
};

// A file of the wrong size is skipped like a missing one. The three runs use virtual calls, a
// final bus and one function per opcode, and all must reach the same address in the same number of
// cycles.
TEST(CPU6502Functional, ReachesTheSuccessLoop) {
    auto image = readShared("testroms/6502/6502_functional_test.bin");
    if (image.size() != 65536) GTEST_SKIP() << "6502_functional_test.bin not found beside the project (../shared)";
    runFunctionalTest<FlatBus, CPU6502>(image);
    runFunctionalTest<FinalFlatBus, BasicCPU6502<FinalFlatBus>>(image);
    runFunctionalTest<OpcodeFunctionBus, BasicCPU6502<OpcodeFunctionBus>>(image);
}

// A machine may have each opcode compiled as its own function (cpuOpcodeFunctions). Both
// ways of dispatching run every opcode, with and without page crossings, in both variants,
// with decimal mode on and with an interrupt due after it, and must give the same bus
// cycles, registers and memory.
template <bool Functions>
struct LoggingBus final {
    // The template argument becomes a compile-time constant of the bus type, so the two
    // instantiations give two separately compiled CPUs.
    static constexpr bool cpuOpcodeFunctions = Functions;
    std::array<uint8_t, 65536> memory{};
    std::vector<Access> log;
    // Has no base class and no virtual functions: the CPU template needs just matching read and
    // write members. Each call is logged before the memory access, so the log keeps bus order.
    uint8_t read(uint16_t address) {
        log.push_back(R(address));
        return memory[address];
    }
    void write(uint16_t address, uint8_t value) {
        log.push_back(W(address, value));
        memory[address] = value;
    }
};

template <bool Functions>
struct OpcodeRun {
    // Must stay ahead of the CPU member, which is constructed from *bus.
    std::unique_ptr<LoggingBus<Functions>> bus = std::make_unique<LoggingBus<Functions>>();
    BasicCPU6502<LoggingBus<Functions>> cpu;
    OpcodeRun(uint8_t opcode, uint8_t index, uint8_t p, CPU6502Variant variant) : cpu(*bus, variant) {
        // The first term repeats in every page, since 256 * 7 is 0 modulo 256; the second shifts
        // each page by 3. Address 0x0210 holds 0x76 and 0x0310 holds 0x79, so a read from the
        // wrong page gives a different value and can show up in the registers.
        for (size_t i = 0; i < bus->memory.size(); ++i) bus->memory[i] = static_cast<uint8_t>(i * 7 + (i >> 8) * 3);
        bus->memory[0xFFFE] = 0x00;
        bus->memory[0xFFFF] = 0x90;
        // Vector and instruction bytes are written after the fill, which would otherwise overwrite
        // them.
        bus->memory[0x0200] = opcode;
        bus->memory[0x0201] = 0x10;
        bus->memory[0x0202] = 0x02;
        cpu.pc = 0x0200;
        cpu.s = 0xFD;
        cpu.a = 0x5A;
        cpu.x = cpu.y = index;
        cpu.p = p;
        cpu.irqLine = !(p & 0x04);
        // The opcode, then whatever follows it (the interrupt entry when one is due).
        int steps = 0;
        // The predicate counts its own calls and returns true on the third, which gives both
        // dispatch forms the same stopping point.
        cpu.stepUntil([&] { return steps++ == 2; });
    }
};

TEST(CPU6502OpcodeFunctions, MatchTheSwitchOnEveryOpcode) {
    for (int opcode = 0; opcode < 256; ++opcode) {
        for (auto variant : {CPU6502Variant::nmos6502, CPU6502Variant::ricoh2A03}) {
            for (uint8_t index : {uint8_t{0x00}, uint8_t{0xFF}}) {
                for (uint8_t p : {uint8_t{0x24}, uint8_t{0xEF}, uint8_t{0x20}}) {
                    SCOPED_TRACE(::testing::Message() << "opcode 0x" << std::hex << opcode << " index 0x" << int(index)
                                                      << " p 0x" << int(p) << (variant == CPU6502Variant::nmos6502 ? " 6502" : " 2A03"));
                    OpcodeRun<false> inSwitch(static_cast<uint8_t>(opcode), index, p, variant);
                    OpcodeRun<true> functions(static_cast<uint8_t>(opcode), index, p, variant);
                    // The log is compared first, so a divergence is reported as bus traffic before
                    // its effect on registers. The assertions stop at the first mismatch, as later
                    // combinations would mostly repeat it.
                    ASSERT_EQ(functions.bus->log, inSwitch.bus->log);
                    ASSERT_EQ(functions.cpu.pc, inSwitch.cpu.pc);
                    ASSERT_EQ(functions.cpu.a, inSwitch.cpu.a);
                    ASSERT_EQ(functions.cpu.x, inSwitch.cpu.x);
                    ASSERT_EQ(functions.cpu.y, inSwitch.cpu.y);
                    ASSERT_EQ(functions.cpu.s, inSwitch.cpu.s);
                    ASSERT_EQ(functions.cpu.p, inSwitch.cpu.p);
                    ASSERT_EQ(functions.cpu.cycles(), inSwitch.cpu.cycles());
                    ASSERT_EQ(functions.cpu.isJammed(), inSwitch.cpu.isJammed());
                    // Compared as a plain boolean so that a failure doesn't print two 64 KiB
                    // arrays.
                    ASSERT_TRUE(functions.bus->memory == inSwitch.bus->memory);
                }
            }
        }
    }
}

// The NES instruction test programs, run on the 2A03 with just the memory map they
// need: 2 KiB RAM, cartridge RAM at 0x6000 (where they report) and NROM program ROM.
// The picture unit's status always reads as "in vertical blank".
struct NROMBus final : CPU6502Bus {
    uint8_t ram[2048] = {};
    uint8_t cartridgeRAM[8192] = {};
    std::vector<uint8_t> prg;
    uint8_t read(uint16_t address) override {
        // The 2 KiB of RAM repeats up to 0x1FFF: 0x0800 & 0x7FF is 0, so it reaches the same byte
        // as 0x0000.
        if (address < 0x2000) return ram[address & 0x7FF];
        // The registers repeat every 8 bytes, so 0x2002, 0x200A and so on all return bit 7 set,
        // and a loop waiting for vertical blank ends at its first read.
        if (address < 0x4000) return (address & 7) == 2 ? 0x80 : 0;
        if (address < 0x6000) return 0;
        if (address < 0x8000) return cartridgeRAM[address - 0x6000];
        // A 16 KiB program appears twice: 0xFFFC becomes 0x7FFC % 0x4000 = 0x3FFC, so the vectors
        // are found at its end. prg must not be empty, or the remainder would divide by zero.
        return prg[(address - 0x8000) % prg.size()];
    }
    // Writes outside the two RAM areas are dropped, so program ROM can't be changed and register
    // writes have no effect.
    void write(uint16_t address, uint8_t value) override {
        if (address < 0x2000)
            ram[address & 0x7FF] = value;
        else if (address >= 0x6000 && address < 0x8000)
            cartridgeRAM[address - 0x6000] = value;
    }
};

TEST(CPU6502Functional, NESInstructionTests) {
    const char* programs[] = {
        "01-basics", "02-implied", "03-immediate", "04-zero_page", "05-zp_xy", "06-absolute",
        "07-abs_xy", "08-ind_x",   "09-ind_y",     "10-branches",  "11-stack", "12-jmp_jsr",
        "13-rts",    "14-rti",     "15-brk",       "16-special",
    };
    for (const char* name : programs) {
        SCOPED_TRACE(name);
        auto file = readShared((std::string("testroms/nes/instr_test-v5/rom_singles/") + name + ".nes").c_str());
        // Skipping returns from the whole test, so the first missing file also ends the programs
        // after it.
        if (file.empty()) GTEST_SKIP() << "instr_test-v5 not found beside the project (../shared)";
        ASSERT_GE(file.size(), 16u);
        // Byte 4 of the header counts 16 KiB program units. Two units need 16 + 32768 = 32784
        // bytes, and the check keeps the copy below within the file. Rejecting zero keeps prg from
        // being empty.
        ASSERT_TRUE(file[4] > 0 && file.size() >= 16u + file[4] * 16384u);
        auto bus = std::make_unique<NROMBus>();
        bus->prg.assign(file.begin() + 16, file.begin() + 16 + file[4] * 16384);
        CPU6502 cpu(*bus, CPU6502Variant::ricoh2A03);
        // Power-on fetches the start address from the reset vector, so the program must already be
        // in prg.
        cpu.powerOn();
        auto& r = bus->cartridgeRAM;
        // Cartridge RAM starts zeroed, and a status of 0 would look like a pass before the program
        // has run. The three signature bytes show that the status is valid, and values from 0x80
        // up mean there is no final result yet.
        auto finished = [&] { return r[1] == 0xDE && r[2] == 0xB0 && r[3] == 0x61 && r[0] < 0x80; };
        while (!finished() && cpu.cycles() < 50'000'000) cpu.step();
        ASSERT_TRUE(finished()) << "no result after " << cpu.cycles() << " cycles";
        // The program's message starts at offset 4 and is printed as a C string. A zero in the
        // last byte ends it inside the array even if the program wrote no terminator.
        r[sizeof r - 1] = 0;
        EXPECT_EQ(r[0], 0) << reinterpret_cast<const char*>(r + 4);
    }
}

}  // namespace
