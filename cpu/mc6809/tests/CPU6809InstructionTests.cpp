/*
 * Checks instructions one at a time: cycle totals for the opcodes of all three pages, indexed
 * addressing, and register, flag and memory results. Most tests build a new Fixture, set registers
 * directly, place code with program() and call step() once per instruction, without a reset. Large
 * groups are driven by tables, with a trace message naming the failing row. The last part runs one
 * program on two CPUs, one bound to a concrete bus type and one using the virtual interface, and
 * requires the same accesses and final state.
 */
#include "cpu/mc6809/tests/TestBus.hpp"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

using namespace vantile::mc6809;
using namespace vantile::mc6809::testing;

namespace {

struct Fixture {
    // Must come before the CPU, which is constructed on it.
    TestBus bus;
    CPU6809 cpu{bus};
    Fixture() { bus.cpu = &cpu; }
    // Places code, points PC at it and clears the log. Registers, other memory and the cycle
    // counter keep their values, so a test can call it again midway and carry on with the same
    // machine.
    void program(uint16_t at, std::initializer_list<uint8_t> code) {
        bus.load(at, code);
        cpu.pc = at;
        bus.log.clear();
    }
    uint64_t stepCycles() {
        uint64_t before = cpu.cycles();
        cpu.step();
        return cpu.cycles() - before;
    }
};

// ---- cycle counts: every opcode of the three pages ----

// Page 0 with the operand bytes 84 00 00 (indexed post-byte 84 is ",X", one cycle;
// push/pull mask 84 is PC and B), CC = 0 and zeroed memory. "-" marks the prefixes.
const char* const kPage0Cycles[16] = {
    "6 6 6 6 6 6 6 6 6 6 6 6 6 6 3 6",     "- - 2 2 1 1 5 9 2 2 3 2 3 2 8 6",
    "3 3 3 3 3 3 3 3 3 3 3 3 3 3 3 3",     "4 4 4 4 8 8 8 8 4 5 3 6 16 11 19 19",
    "2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2",     "2 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2",
    "6 6 6 6 6 6 6 6 6 6 6 6 6 6 3 6",     "7 7 7 7 7 7 7 7 7 7 7 7 7 7 4 7",
    "2 2 2 4 2 2 2 2 2 2 2 2 4 7 3 3",     "4 4 4 6 4 4 4 4 4 4 4 4 6 7 5 5",
    "4 4 4 6 4 4 4 4 4 4 4 4 6 7 5 5",     "5 5 5 7 5 5 5 5 5 5 5 5 7 8 6 6",
    "2 2 2 4 2 2 2 2 2 2 2 2 3 1 3 3",     "4 4 4 6 4 4 4 4 4 4 4 4 5 5 5 5",
    "4 4 4 6 4 4 4 4 4 4 4 4 5 5 5 5",     "5 5 5 7 5 5 5 5 5 5 5 5 6 6 6 6",
};

// Page 2 and 3 totals (prefix included) of the opcodes with a meaning there.
const std::map<int, int> kPage2Cycles = {
    {0x20, 6}, {0x21, 5}, {0x22, 6}, {0x23, 5}, {0x24, 6}, {0x25, 5}, {0x26, 6}, {0x27, 5},
    {0x28, 6}, {0x29, 5}, {0x2A, 6}, {0x2B, 5}, {0x2C, 6}, {0x2D, 5}, {0x2E, 6}, {0x2F, 5},
    {0x3E, 20}, {0x3F, 20}, {0x83, 5}, {0x93, 7}, {0xA3, 7}, {0xB3, 8}, {0x87, 3}, {0xC7, 3},
    {0x8C, 5}, {0x9C, 7}, {0xAC, 7}, {0xBC, 8}, {0x8E, 4}, {0x9E, 6}, {0xAE, 6}, {0xBE, 7},
    {0x8F, 4}, {0x9F, 6}, {0xAF, 6}, {0xBF, 7}, {0xC3, 5}, {0xD3, 7}, {0xE3, 7}, {0xF3, 8},
    {0xCE, 4}, {0xDE, 6}, {0xEE, 6}, {0xFE, 7}, {0xCF, 4}, {0xDF, 6}, {0xEF, 6}, {0xFF, 7},
};
// Shorter than page 2: no long branches, and no loads or stores of Y and S apart from the two
// immediate stores. Opcodes missing here are expected to be skipped, not to behave as on page 2.
const std::map<int, int> kPage3Cycles = {
    {0x3E, 20}, {0x3F, 20}, {0x83, 5}, {0x93, 7}, {0xA3, 7}, {0xB3, 8}, {0x87, 3}, {0xC7, 3},
    {0x8C, 5}, {0x9C, 7}, {0xAC, 7}, {0xBC, 8}, {0xC3, 5}, {0xD3, 7}, {0xE3, 7}, {0xF3, 8},
    {0x8F, 4}, {0xCF, 4},
};

uint64_t cyclesOf(std::initializer_list<uint8_t> code) {
    // A new machine per call gives zeroed memory and CC = 0, which the tables assume. RTI, for
    // example, pulls a CC of 0, finds E clear and takes the short 6-cycle path.
    Fixture f;
    // Puts both stacks well away from the code at 0x1000, so the push, pull and call opcodes do
    // not touch it.
    f.cpu.s = 0x0800;
    f.cpu.u = 0x0900;
    f.program(0x1000, code);
    return f.stepCycles();
}

TEST(CPU6809Cycles, Page0) {
    for (int hi = 0; hi < 16; ++hi) {
        std::istringstream row(kPage0Cycles[hi]);
        for (int lo = 0; lo < 16; ++lo) {
            std::string cell;
            row >> cell;
            // The prefixes 0x10 and 0x11 have no total of their own; the next test counts them
            // with the opcode that follows.
            if (cell == "-") continue;
            uint8_t opcode = static_cast<uint8_t>(hi << 4 | lo);
            SCOPED_TRACE(::testing::Message() << "opcode 0x" << std::hex << int(opcode));
            // The same three operand bytes serve all opcodes; shorter instructions leave the rest
            // unread or merely peek at it. For PSHS the mask 0x84 means three bytes, so 5 + 3 = 8
            // cycles.
            EXPECT_EQ(cyclesOf({opcode, 0x84, 0x00, 0x00}), std::stoul(cell));
        }
    }
}

TEST(CPU6809Cycles, Pages2And3) {
    for (uint8_t prefix : {0x10, 0x11}) {
        const auto& table = prefix == 0x10 ? kPage2Cycles : kPage3Cycles;
        for (int opcode = 0; opcode < 256; ++opcode) {
            if (opcode == 0x10 || opcode == 0x11) continue;  // further prefixes: own test
            SCOPED_TRACE(::testing::Message() << "prefix 0x" << std::hex << int(prefix) << " opcode 0x" << opcode);
            auto it = table.find(opcode);
            // A byte with no meaning on the page is skipped; the next (84 00: ANDA #0) runs.
            uint64_t expected = it != table.end() ? it->second : 4;
            // For a skipped byte the total is one cycle for the prefix, one for the byte and two
            // for ANDA, which makes 4. With CC = 0 the even long branches are taken and cost 6,
            // the odd ones 5.
            EXPECT_EQ(cyclesOf({prefix, static_cast<uint8_t>(opcode), 0x84, 0x00, 0x00}), expected);
        }
    }
}

TEST(CPU6809Cycles, RepeatedPrefixesCostOneCycleEach) {
    Fixture f;
    f.program(0x1000, {0x10, 0x10, 0x10, 0x8E, 0x12, 0x34});
    // Three prefixes at one cycle each plus three for the load. The extra 0x10 bytes change
    // nothing else: Y is loaded just as with a single prefix.
    EXPECT_EQ(f.stepCycles(), 6u);
    EXPECT_EQ(f.cpu.y, 0x1234);
    EXPECT_EQ(f.cpu.pc, 0x1006);
    // The first prefix picks the page.
    f.program(0x1000, {0x11, 0x10, 0x8C, 0x00, 0x00});
    // S equals the operand 0 while Y still holds 0x1234, so Z can come only from comparing S. The
    // second run swaps this, S = 1 and Y = 0, and expects Z clear; together they rule out CMPY.
    f.cpu.s = 0;
    f.cpu.cc = 0;
    f.cpu.step();
    EXPECT_EQ(f.cpu.cc & 0x04, 0x04) << "CMPS, not CMPY";
    f.cpu.s = 1;
    f.cpu.y = 0;
    f.program(0x1000, {0x11, 0x10, 0x8C, 0x00, 0x00});
    f.cpu.step();
    EXPECT_EQ(f.cpu.cc & 0x04, 0x00);
}

TEST(CPU6809Cycles, SkippedPageByteRunsTheNextOpcode) {
    Fixture f;
    f.program(0x1000, {0x10, 0x01, 0x86, 0x42});
    // One cycle for the prefix, one for the meaningless 0x01 and two for LDA #$42, which runs as a
    // page-0 opcode.
    EXPECT_EQ(f.stepCycles(), 4u);
    EXPECT_EQ(f.cpu.a, 0x42);
    EXPECT_EQ(f.cpu.pc, 0x1004);
}

// ---- indexed addressing: every post-byte form ----

struct IndexedCase {
    uint8_t post;
    // Operand bytes that follow the post-byte; they are also what PC must advance over beyond
    // 0x1002.
    std::vector<uint8_t> extra;
    // Address of the final data read. For the indirect forms it is the pointer's content, not the
    // address where the pointer lies.
    uint16_t ea;
    int cycles;  // LDA total
    // Changes only for the auto-increment and auto-decrement forms; 0x2000 otherwise.
    uint16_t xAfter;
};

// Worked from X=2000, Y=3000, U=4000, S=5000, A=80, B=05 (hex), set in the test below. Accumulator
// offsets are signed: A = 0x80 is -128, so A,X gives 0x1F80. D,X adds 0x8005 and gives 0xA005. PCR
// offsets count from the byte after the operand: 0x1003 + 0x10 = 0x1013 and 0x1004 + 0x100 =
// 0x1104. Indirection costs three more cycles than the direct form, as 4 against 7 for ,X.
const IndexedCase kIndexed[] = {
    {0x05, {}, 0x2005, 5, 0x2000},             // 5-bit +5
    {0x1F, {}, 0x1FFF, 5, 0x2000},             // 5-bit -1
    {0x10, {}, 0x1FF0, 5, 0x2000},             // 5-bit -16
    {0x30, {}, 0x2FF0, 5, 0x2000},             // Y, -16
    {0x80, {}, 0x2000, 6, 0x2001},             // ,X+
    {0x81, {}, 0x2000, 7, 0x2002},             // ,X++
    {0x82, {}, 0x1FFF, 6, 0x1FFF},             // ,-X
    {0x83, {}, 0x1FFE, 7, 0x1FFE},             // ,--X
    {0x84, {}, 0x2000, 4, 0x2000},             // ,X
    {0xA4, {}, 0x3000, 4, 0x2000},             // ,Y
    {0xC4, {}, 0x4000, 4, 0x2000},             // ,U
    {0xE4, {}, 0x5000, 4, 0x2000},             // ,S
    {0x85, {}, 0x2005, 5, 0x2000},             // B,X
    {0x86, {}, 0x1F80, 5, 0x2000},             // A,X (A = -128)
    {0x88, {0xFE}, 0x1FFE, 5, 0x2000},         // n,X
    {0x89, {0x12, 0x34}, 0x3234, 8, 0x2000},   // nn,X
    {0x8B, {}, 0xA005, 8, 0x2000},             // D,X
    {0x8C, {0x10}, 0x1013, 5, 0x2000},         // n,PCR
    {0x8D, {0x01, 0x00}, 0x1104, 9, 0x2000},   // nn,PCR
    {0x8F, {0x12, 0x34}, 0x1234, 6, 0x2000},   // nn
    {0x87, {}, 0x0000, 3, 0x2000},             // no such form
    {0x8A, {}, 0x0000, 3, 0x2000},
    {0x8E, {}, 0x0000, 3, 0x2000},
    // Indirect forms: the pointer at 0x2000 holds 0x5678, at 0x1234 0x9ABC, at 0 0x0102.
    {0x94, {}, 0x5678, 7, 0x2000},             // [,X]
    {0x90, {}, 0x5678, 9, 0x2001},             // [,X+]
    {0x91, {}, 0x5678, 10, 0x2002},            // [,X++]
    {0x9F, {0x12, 0x34}, 0x9ABC, 9, 0x2000},   // [nn]
    {0x97, {}, 0x0102, 6, 0x2000},             // [form 7]
    {0x99, {0x00, 0x00}, 0x5678, 11, 0x2000},  // [nn,X]
};

TEST(CPU6809Indexed, EveryPostByteForm) {
    for (const auto& c : kIndexed) {
        SCOPED_TRACE(::testing::Message() << "post-byte 0x" << std::hex << int(c.post));
        // Built anew per case because the auto-increment forms change X, and leftover operand
        // bytes could affect the next row.
        Fixture f;
        f.cpu.x = 0x2000;
        f.cpu.y = 0x3000;
        f.cpu.u = 0x4000;
        f.cpu.s = 0x5000;
        f.cpu.a = 0x80;
        f.cpu.b = 0x05;
        f.bus.load(0x2000, {0x56, 0x78});
        f.bus.load(0x1234, {0x9A, 0xBC});
        f.bus.load(0x0000, {0x01, 0x02});
        f.bus.memory[0x1000] = 0xA6;
        f.bus.memory[0x1001] = c.post;
        for (size_t i = 0; i < c.extra.size(); ++i) f.bus.memory[0x1002 + i] = c.extra[i];
        f.cpu.pc = 0x1000;
        EXPECT_EQ(f.stepCycles(), uint64_t(c.cycles));
        ASSERT_FALSE(f.bus.log.empty());
        // LDA ends with its data read, so the last logged access shows the effective address
        // without any access to CPU internals.
        EXPECT_EQ(f.bus.log.back().address, c.ea) << "the data read is at the effective address";
        EXPECT_EQ(f.cpu.x, c.xAfter);
        // Opcode and post-byte take PC to 0x1002. The CPU may read the bytes after them, but PC
        // must move past real operands only.
        EXPECT_EQ(f.cpu.pc, 0x1002 + c.extra.size());
    }
}

// Unlike Write, this takes a noStop flag, because the dummy cycles inside address calculation
// carry it and Cycle comparison includes it.
Cycle Read(uint16_t a, uint8_t v = 0, bool ns = false) { return {Kind::read, a, v, ns}; }
Cycle Write(uint16_t a, uint8_t v) { return {Kind::write, a, v, false}; }

TEST(CPU6809Indexed, AutoIncrementAndDOffsetSequences) {
    Fixture f;
    f.cpu.x = 0x2000;
    f.program(0x1000, {0xA6, 0x81});
    f.cpu.step();
    // Even without an operand the byte after the post-byte is read, here 0x1002. Then come three
    // dummy reads of 0xFFFF, the first two marked noStop, and the data read from X before its
    // increment.
    EXPECT_EQ(f.bus.log, (std::vector<Cycle>{Read(0x1000, 0xA6), Read(0x1001, 0x81), Read(0x1002), Read(0xFFFF, 0, true),
                                             Read(0xFFFF, 0, true), Read(0xFFFF), Read(0x2000)}));
    // Set again because ,X++ left it at 0x2002.
    f.cpu.x = 0x2000;
    // The 0x77 lies beyond the instruction. It makes the second look-ahead read at 0x1003
    // recognisable by value; PC does not advance over it. D is 0, so the data still comes from
    // 0x2000.
    f.program(0x1000, {0xA6, 0x8B, 0x00, 0x77});
    f.cpu.step();
    EXPECT_EQ(f.bus.log, (std::vector<Cycle>{Read(0x1000, 0xA6), Read(0x1001, 0x8B), Read(0x1002), Read(0x1003, 0x77),
                                             Read(0xFFFF, 0, true), Read(0xFFFF, 0, true), Read(0xFFFF), Read(0x2000)}));
}

// ---- instruction results ----

struct Regs {
    uint8_t a = 0, b = 0;
    // U and S default to usable stack addresses, so a table row names just the registers that
    // matter. The defaults apply to `out` as well: a row must repeat an input value it expects to
    // be kept.
    uint16_t x = 0, y = 0, u = 0x0900, s = 0x0800;
    uint8_t dp = 0, cc = 0;
    // Compares all eight registers, so an unexpected side effect on one the row does not mention
    // fails too.
    bool operator==(const Regs&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Regs& r) {
    // The int casts matter: a uint8_t would be streamed as a character, not as a number.
    return os << std::hex << "A=" << int(r.a) << " B=" << int(r.b) << " X=" << r.x << " Y=" << r.y << " U=" << r.u
              << " S=" << r.s << " DP=" << int(r.dp) << " CC=" << int(r.cc);
}

// A row holds one instruction; PC and cycle count are not part of it.
struct ResultCase {
    const char* name;
    std::vector<uint8_t> code;
    Regs in, out;
};

// CC bits: E 80, F 40, H 20, I 10, N 08, Z 04, V 02, C 01. ADDA 7F + 01 = 80 carries out of bit 3,
// turns negative and overflows: 20 + 08 + 02 = 2A. SUBA leaves H alone, hence 29 from an input of
// 20. DAA adds 6 to 3C because the low digit exceeds 9, giving 42; with C set it adds 60 and keeps
// C, so 12 becomes 72. MUL copies bit 7 of B into C: 02 x 40 = 0080 sets it, 80 x 80 = 4000 does
// not.
const ResultCase kResults[] = {
    {"ADDA half carry", {0x8B, 0x08}, {.a = 0x08}, {.a = 0x10, .cc = 0x20}},
    {"ADDA overflow", {0x8B, 0x01}, {.a = 0x7F}, {.a = 0x80, .cc = 0x2A}},
    {"SUBA borrow", {0x80, 0x01}, {.a = 0x00, .cc = 0x20}, {.a = 0xFF, .cc = 0x29}},
    {"SBCA with carry", {0x82, 0x01}, {.a = 0x03, .cc = 0x01}, {.a = 0x01}},
    {"CMPA equal keeps A", {0x81, 0x42}, {.a = 0x42}, {.a = 0x42, .cc = 0x04}},
    {"ADCB", {0xC9, 0x0F}, {.b = 0x01, .cc = 0x01}, {.b = 0x11, .cc = 0x20}},
    {"ANDB keeps C, clears V", {0xC4, 0xF0}, {.b = 0x8F, .cc = 0x03}, {.b = 0x80, .cc = 0x09}},
    {"BITA does not store", {0x85, 0x00}, {.a = 0xFF}, {.a = 0xFF, .cc = 0x04}},
    {"EORA", {0x88, 0xFF}, {.a = 0x0F}, {.a = 0xF0, .cc = 0x08}},
    {"ORB", {0xCA, 0x01}, {.b = 0x80}, {.b = 0x81, .cc = 0x08}},
    {"LDB zero", {0xC6, 0x00}, {.b = 0x55, .cc = 0x0B}, {.b = 0x00, .cc = 0x05}},
    {"SUBD", {0x83, 0x00, 0x01}, {}, {.a = 0xFF, .b = 0xFF, .cc = 0x09}},
    {"ADDD overflow", {0xC3, 0x00, 0x01}, {.a = 0x7F, .b = 0xFF}, {.a = 0x80, .b = 0x00, .cc = 0x0A}},
    {"CMPX equal", {0x8C, 0x12, 0x34}, {.x = 0x1234}, {.x = 0x1234, .cc = 0x04}},
    {"LDD", {0xCC, 0x80, 0x01}, {.cc = 0x02}, {.a = 0x80, .b = 0x01, .cc = 0x08}},
    {"LDX", {0x8E, 0x00, 0x00}, {.x = 0x55}, {.cc = 0x04}},
    {"LDU", {0xCE, 0x12, 0x34}, {}, {.u = 0x1234}},
    {"LDY", {0x10, 0x8E, 0xAB, 0xCD}, {}, {.y = 0xABCD, .cc = 0x08}},
    {"LDS", {0x10, 0xCE, 0x07, 0x00}, {}, {.s = 0x0700}},
    {"CMPD", {0x10, 0x83, 0x00, 0x02}, {.b = 0x01}, {.b = 0x01, .cc = 0x09}},
    {"CMPY", {0x10, 0x8C, 0x80, 0x00}, {.y = 0x7FFF}, {.y = 0x7FFF, .cc = 0x0B}},
    {"CMPU", {0x11, 0x83, 0x09, 0x00}, {}, {.cc = 0x04}},
    {"CMPS", {0x11, 0x8C, 0x08, 0x01}, {}, {.cc = 0x09}},
    {"ADDD page 2 duplicate", {0x10, 0xC3, 0x00, 0x01}, {.b = 0x01}, {.b = 0x02}},
    {"ADD to U page 3", {0x11, 0xC3, 0x00, 0x10}, {.u = 0x7FF8}, {.u = 0x8008, .cc = 0x0A}},
    {"DAA 9A", {0x19}, {.a = 0x9A}, {.a = 0x00, .cc = 0x05}},
    {"DAA low digit", {0x19}, {.a = 0x3C}, {.a = 0x42}},
    {"DAA half carry", {0x19}, {.a = 0x31, .cc = 0x20}, {.a = 0x37, .cc = 0x20}},
    {"DAA keeps C", {0x19}, {.a = 0x12, .cc = 0x01}, {.a = 0x72, .cc = 0x01}},
    {"MUL 80x80", {0x3D}, {.a = 0x80, .b = 0x80, .cc = 0x05}, {.a = 0x40, .b = 0x00}},
    {"MUL sets C", {0x3D}, {.a = 0x02, .b = 0x40}, {.a = 0x00, .b = 0x80, .cc = 0x01}},
    {"MUL zero", {0x3D}, {.a = 0x00, .b = 0x40}, {.cc = 0x04}},
    {"SEX negative", {0x1D}, {.b = 0x80, .cc = 0x02}, {.a = 0xFF, .b = 0x80, .cc = 0x0A}},
    {"SEX zero", {0x1D}, {.a = 0x12}, {.cc = 0x04}},
    {"NEGA 80", {0x40}, {.a = 0x80}, {.a = 0x80, .cc = 0x0B}},
    {"NEGA 0", {0x40}, {.cc = 0x01}, {.cc = 0x04}},
    {"NEGA undocumented 41", {0x41}, {.a = 0x01}, {.a = 0xFF, .cc = 0x09}},
    {"undocumented 42 with C is COM", {0x42}, {.a = 0x0F, .cc = 0x01}, {.a = 0xF0, .cc = 0x09}},
    {"undocumented 42 without C is NEG", {0x42}, {.a = 0x01}, {.a = 0xFF, .cc = 0x09}},
    {"COMA", {0x43}, {.a = 0x0F, .cc = 0x02}, {.a = 0xF0, .cc = 0x09}},
    {"LSRA", {0x44}, {.a = 0x01, .cc = 0x0A}, {.a = 0x00, .cc = 0x07}},
    {"LSRA undocumented 45", {0x45}, {.a = 0x80}, {.a = 0x40}},
    {"RORA", {0x46}, {.a = 0x02, .cc = 0x01}, {.a = 0x81, .cc = 0x08}},
    {"ASRA", {0x47}, {.a = 0x81}, {.a = 0xC0, .cc = 0x09}},
    {"ASLA", {0x48}, {.a = 0x40}, {.a = 0x80, .cc = 0x0A}},
    {"ROLA", {0x49}, {.a = 0x80, .cc = 0x01}, {.a = 0x01, .cc = 0x03}},
    {"DECA 80 keeps C", {0x4A}, {.a = 0x80, .cc = 0x01}, {.a = 0x7F, .cc = 0x03}},
    {"undocumented 4B DEC of 0", {0x4B}, {.a = 0x00, .cc = 0x01}, {.a = 0xFF, .cc = 0x08}},
    {"undocumented 4B DEC of 1", {0x4B}, {.a = 0x01}, {.a = 0x00, .cc = 0x05}},
    {"INCA 7F", {0x4C}, {.a = 0x7F}, {.a = 0x80, .cc = 0x0A}},
    {"TSTA", {0x4D}, {.a = 0x00, .cc = 0x03}, {.cc = 0x05}},
    {"undocumented 4E clears A, keeps C", {0x4E}, {.a = 0x55, .cc = 0x0F}, {.cc = 0x05}},
    {"CLRB", {0x5F}, {.b = 0x55, .cc = 0x2B}, {.cc = 0x24}},
    {"INCB", {0x5C}, {.b = 0xFF}, {.cc = 0x04}},
    {"undocumented 18", {0x18, 0xFF}, {.cc = 0x03}, {.cc = 0x06}},
    {"EXG A,CC", {0x1E, 0x8A}, {.a = 0x12, .cc = 0x34}, {.a = 0x34, .cc = 0x12}},
    {"EXG X,Y", {0x1E, 0x12}, {.x = 0x1111, .y = 0x2222}, {.x = 0x2222, .y = 0x1111}},
    {"EXG X,DP reads DP as FF:DP", {0x1E, 0x1B}, {.x = 0x1234, .dp = 0x56}, {.x = 0xFF56, .dp = 0x34}},
    {"EXG DP,X reads DP doubled", {0x1E, 0xB1}, {.x = 0x1234, .dp = 0x56}, {.x = 0x5656, .dp = 0x34}},
    {"EXG A,B", {0x1E, 0x89}, {.a = 1, .b = 2}, {.a = 2, .b = 1}},
    {"EXG D,X", {0x1E, 0x01}, {.a = 0x12, .b = 0x34, .x = 0xABCD}, {.a = 0xAB, .b = 0xCD, .x = 0x1234}},
    {"TFR CC,X", {0x1F, 0xA1}, {.cc = 0x12}, {.x = 0x1212, .cc = 0x12}},
    {"TFR A,X", {0x1F, 0x81}, {.a = 0x12}, {.a = 0x12, .x = 0xFF12}},
    {"TFR X,B", {0x1F, 0x19}, {.x = 0x1234}, {.b = 0x34, .x = 0x1234}},
    {"TFR to undefined drops", {0x1F, 0x16}, {.x = 0x1234}, {.x = 0x1234}},
    {"TFR from undefined reads FFFF", {0x1F, 0x61}, {.x = 0x1234}, {.x = 0xFFFF}},
    {"TFR X,S", {0x1F, 0x14}, {.x = 0x1234}, {.x = 0x1234, .s = 0x1234}},
    {"TFR DP,A", {0x1F, 0xB8}, {.dp = 0x7E}, {.a = 0x7E, .dp = 0x7E}},
    {"ABX unsigned", {0x3A}, {.b = 0xF0, .x = 0x0010}, {.b = 0xF0, .x = 0x0100}},
    {"LEAX zero sets Z", {0x30, 0x84}, {.cc = 0x09}, {.cc = 0x0D}},
    {"LEAX clears Z", {0x30, 0x01}, {.cc = 0x04}, {.x = 0x0001}},
    {"LEAY", {0x31, 0x3F}, {.y = 0x0100}, {.y = 0x00FF}},
    {"LEAU no flags", {0x33, 0xC0}, {.u = 0x0000, .cc = 0x00}, {.u = 0x0000}},
    {"LEAS", {0x32, 0x7F}, {}, {.s = 0x07FF}},
    {"ORCC", {0x1A, 0x50}, {}, {.cc = 0x50}},
    {"ANDCC", {0x1C, 0xAF}, {.cc = 0xFF}, {.cc = 0xAF}},
    {"undocumented 38 ANDCC", {0x38, 0x0F}, {.cc = 0xFF}, {.cc = 0x0F}},
    {"STA immediate writes nothing", {0x87, 0x00}, {.a = 0x80}, {.a = 0x80, .cc = 0x08}},
    {"page 2 87 tests A", {0x10, 0x87, 0x00}, {.a = 0x00, .cc = 0x02}, {.cc = 0x04}},
    {"page 3 C7 tests B", {0x11, 0xC7, 0x00}, {.b = 0x80}, {.b = 0x80, .cc = 0x08}},
};

TEST(CPU6809Results, RegistersAndFlags) {
    for (const auto& c : kResults) {
        SCOPED_TRACE(c.name);
        Fixture f;
        // Copied by hand since program() takes an initializer list and the table holds vectors.
        for (size_t i = 0; i < c.code.size(); ++i) f.bus.memory[0x1000 + i] = c.code[i];
        f.cpu.pc = 0x1000;
        f.cpu.a = c.in.a;
        f.cpu.b = c.in.b;
        f.cpu.x = c.in.x;
        f.cpu.y = c.in.y;
        f.cpu.u = c.in.u;
        f.cpu.s = c.in.s;
        f.cpu.dp = c.in.dp;
        f.cpu.cc = c.in.cc;
        f.cpu.step();
        // Filled by position, so the order must follow the members of Regs. X, Y, U and S share a
        // type, and the compiler would not notice a swap.
        Regs out{f.cpu.a, f.cpu.b, f.cpu.x, f.cpu.y, f.cpu.u, f.cpu.s, f.cpu.dp, f.cpu.cc};
        EXPECT_EQ(out, c.out);
    }
}

TEST(CPU6809Results, MemoryReadModifyWriteDirectExtendedIndexed) {
    // INC in the three memory modes, then JMP, TST and CLR.
    Fixture f;
    // Direct addressing takes its high byte from DP: 0x20 with operand 0x40 is 0x2040, the same
    // cell the extended INC reaches next.
    f.cpu.dp = 0x20;
    f.cpu.x = 0x3000;
    f.bus.load(0x2040, {0x7F});
    f.bus.load(0x3000, {0x01});
    f.program(0x1000, {0x0C, 0x40, 0x7C, 0x20, 0x40, 0x6C, 0x84, 0x6F, 0x84, 0x0D, 0x40, 0x7E, 0x12, 0x34});
    f.cpu.step();
    EXPECT_EQ(f.bus.memory[0x2040], 0x80);
    // Six cycles: opcode, operand, a dummy, the old value, a read of the following byte at 0x1002
    // between read and write, then the result.
    EXPECT_EQ(f.bus.log, (std::vector<Cycle>{Read(0x1000, 0x0C), Read(0x1001, 0x40), Read(0xFFFF), Read(0x2040, 0x7F),
                                             Read(0x1002, 0x7C), Write(0x2040, 0x80)}));
    f.cpu.step();
    EXPECT_EQ(f.bus.memory[0x2040], 0x81);
    f.cpu.step();
    EXPECT_EQ(f.bus.memory[0x3000], 0x02);
    // Sets N, Z, V and C together, so the 0x04 expected after CLR proves that it clears N, V and C
    // and leaves Z set.
    f.cpu.cc = 0x0F;
    f.cpu.step();  // CLR ,X
    EXPECT_EQ(f.bus.memory[0x3000], 0x00);
    EXPECT_EQ(f.cpu.cc, 0x04);
    f.bus.log.clear();
    f.cpu.step();  // TST <$40
    EXPECT_EQ(f.cpu.cc, 0x08);
    // TST has no result to store, so its last cycle is a dummy read where INC would write.
    EXPECT_EQ(f.bus.log.back(), Read(0xFFFF));
    f.cpu.step();  // JMP $1234
    EXPECT_EQ(f.cpu.pc, 0x1234);
}

TEST(CPU6809Results, StoresAndUndocumentedImmediateStore) {
    Fixture f;
    f.cpu.a = 0x12;
    f.cpu.b = 0x34;
    f.cpu.x = 0xABCD;
    f.cpu.dp = 0x20;
    f.program(0x1000, {0xDD, 0x10, 0xB7, 0x30, 0x00, 0x8F, 0x00, 0x00, 0x10, 0xEF, 0x84});
    f.cpu.step();  // STD <$10
    EXPECT_EQ(f.bus.memory[0x2010], 0x12);
    EXPECT_EQ(f.bus.memory[0x2011], 0x34);
    f.cpu.step();  // STA $3000
    EXPECT_EQ(f.bus.memory[0x3000], 0x12);
    f.bus.log.clear();
    f.cpu.step();  // 8F: STX immediate
    // The first operand byte is read and dropped, then the low byte of X, 0xCD, is written over
    // the second one at 0x1007. Flags follow the whole of X: 0xABCD is negative, so CC is 0x08.
    EXPECT_EQ(f.bus.log, (std::vector<Cycle>{Read(0x1005, 0x8F), Read(0x1006, 0x00, true), Write(0x1007, 0xCD)}));
    EXPECT_EQ(f.cpu.pc, 0x1008);
    EXPECT_EQ(f.cpu.cc, 0x08);
    f.cpu.s = 0x0700;
    f.cpu.step();  // STS ,X
    EXPECT_EQ(f.bus.memory[0xABCD], 0x07);
    EXPECT_EQ(f.bus.memory[0xABCE], 0x00);
}

TEST(CPU6809Results, BranchConditions) {
    struct Case {
        uint8_t condition, cc;
        bool taken;
    } cases[] = {
        {0x0, 0x00, true},  {0x1, 0x00, false}, {0x2, 0x00, true},  {0x2, 0x04, false}, {0x2, 0x01, false},
        {0x3, 0x01, true},  {0x3, 0x04, true},  {0x3, 0x00, false}, {0x4, 0x00, true},  {0x4, 0x01, false},
        {0x5, 0x01, true},  {0x6, 0x00, true},  {0x6, 0x04, false}, {0x7, 0x04, true},  {0x8, 0x00, true},
        {0x8, 0x02, false}, {0x9, 0x02, true},  {0xA, 0x00, true},  {0xA, 0x08, false}, {0xB, 0x08, true},
        {0xC, 0x0A, true},  {0xC, 0x08, false}, {0xD, 0x02, true},  {0xD, 0x00, false}, {0xE, 0x00, true},
        {0xE, 0x04, false}, {0xE, 0x08, false}, {0xF, 0x04, true},  {0xF, 0x02, true},  {0xF, 0x0A, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "condition " << int(c.condition) << " cc 0x" << std::hex << int(c.cc));
        Fixture f;
        f.cpu.cc = c.cc;
        // Offset -2 leads back to the branch itself: 0x1002 - 2 = 0x1000. Taken and not taken
        // therefore end at different PCs, although the short form costs 3 cycles either way.
        f.program(0x1000, {static_cast<uint8_t>(0x20 | c.condition), 0xFE});
        EXPECT_EQ(f.stepCycles(), 3u);
        EXPECT_EQ(f.cpu.pc, c.taken ? 0x1000 : 0x1002);
        // The long form on page 2: one more cycle when taken.
        f.cpu.cc = c.cc;
        // Offset 0xFFFC is -4, counted from the end of the four-byte instruction: 0x1004 - 4 =
        // 0x1000.
        f.program(0x1000, {0x10, static_cast<uint8_t>(0x20 | c.condition), 0xFF, 0xFC});
        EXPECT_EQ(f.stepCycles(), c.taken ? 6u : 5u);
        EXPECT_EQ(f.cpu.pc, c.taken ? 0x1000 : 0x1004);
    }
}

TEST(CPU6809Results, SubroutinesAndStack) {
    Fixture f;
    f.cpu.s = 0x0800;
    // BSR +2; (skipped 2 bytes); JSR $2000 at 0x1004 ... RTS at 0x2000
    f.program(0x1000, {0x8D, 0x02, 0x00, 0x00, 0xBD, 0x20, 0x00});
    f.bus.load(0x2000, {0x39});
    f.cpu.step();
    // 0x1002 + 2 = 0x1004, where the JSR is. The address pushed is 0x1002, high byte at the lower
    // address.
    EXPECT_EQ(f.cpu.pc, 0x1004);
    EXPECT_EQ(f.cpu.s, 0x07FE);
    EXPECT_EQ(f.bus.memory[0x07FE], 0x10);
    EXPECT_EQ(f.bus.memory[0x07FF], 0x02);
    f.cpu.step();
    EXPECT_EQ(f.cpu.pc, 0x2000);
    EXPECT_EQ(f.bus.memory[0x07FC], 0x10);
    EXPECT_EQ(f.bus.memory[0x07FD], 0x07);
    f.bus.log.clear();
    f.cpu.step();  // RTS
    EXPECT_EQ(f.cpu.pc, 0x1007);
    // Opcode, the byte after it, the two stacked PC bytes, then one more read at the address S has
    // reached after the pull.
    EXPECT_EQ(f.bus.readAddresses(), (std::vector<uint16_t>{0x2000, 0x2001, 0x07FC, 0x07FD, 0x07FE}));

    // LBSR: 9 cycles, pushes the address after its operand.
    f.program(0x3000, {0x17, 0x01, 0x00});
    EXPECT_EQ(f.stepCycles(), 9u);
    // The offset counts from 0x3003, after the three-byte instruction: 0x3003 + 0x100 = 0x3103.
    EXPECT_EQ(f.cpu.pc, 0x3103);
}

TEST(CPU6809Results, PushAndPullOrder) {
    Fixture f;
    f.cpu.s = 0x0800;
    f.cpu.u = 0x1234;
    f.cpu.x = 0x5566;
    f.cpu.y = 0x7788;
    f.cpu.a = 0x0A;
    f.cpu.b = 0x0B;
    f.cpu.dp = 0x0D;
    f.cpu.cc = 0x0C;
    f.program(0x1000, {0x34, 0xFF, 0x35, 0xFF});
    // Five cycles plus one per byte, with twelve bytes for the full mask.
    EXPECT_EQ(f.stepCycles(), 5u + 12u);
    EXPECT_EQ(f.cpu.s, 0x0800 - 12);
    // From low to high address: CC, A, B, DP, X, Y, U, PC. PC is pushed first and ends on top,
    // holding 0x1002, the address after PSHS.
    const uint8_t expected[12] = {0x0C, 0x0A, 0x0B, 0x0D, 0x55, 0x66, 0x77, 0x88, 0x12, 0x34, 0x10, 0x02};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(f.bus.memory[0x0800 - 12 + i], expected[i]) << i;
    // Cleared so that the values checked after PULS can only have come from the stack.
    f.cpu.a = f.cpu.b = f.cpu.dp = f.cpu.cc = 0;
    f.cpu.x = f.cpu.y = f.cpu.u = 0;
    EXPECT_EQ(f.stepCycles(), 5u + 12u);  // PULS everything, PC last
    // The pull replaced PC with the stacked 0x1002, which is the address of the PULS itself and
    // not the 0x1004 that follows it.
    EXPECT_EQ(f.cpu.pc, 0x1002);
    EXPECT_EQ(f.cpu.u, 0x1234);
    EXPECT_EQ(f.cpu.x, 0x5566);
    EXPECT_EQ(f.cpu.y, 0x7788);
    EXPECT_EQ(f.cpu.d(), 0x0A0B);
    EXPECT_EQ(f.cpu.cc, 0x0C);
    EXPECT_EQ(f.cpu.dp, 0x0D);
    EXPECT_EQ(f.cpu.s, 0x0800);

    // PSHU pushes S in place of U.
    f.cpu.u = 0x0900;
    f.program(0x1000, {0x36, 0x40});
    f.cpu.step();
    EXPECT_EQ(f.bus.memory[0x08FE], 0x08);
    EXPECT_EQ(f.bus.memory[0x08FF], 0x00);
}

TEST(CPU6809Results, RTIPullsOnlyPCWhenEIsClear) {
    Fixture f;
    f.cpu.s = 0x07FD;
    // CC is pulled first and its E bit decides the rest. 0x05 has E clear, so only PC follows and
    // S moves up three bytes to 0x0800.
    f.bus.load(0x07FD, {0x05, 0x12, 0x34});
    f.program(0x1000, {0x3B});
    EXPECT_EQ(f.stepCycles(), 6u);
    EXPECT_EQ(f.cpu.pc, 0x1234);
    EXPECT_EQ(f.cpu.cc, 0x05);
    EXPECT_EQ(f.cpu.s, 0x0800);
    // E set: the whole state, 15 cycles.
    f.cpu.s = 0x07F4;
    // In stacking order: CC with E set, A, B, DP, X, Y, U, PC. The nine additional bytes cost nine
    // more cycles, 6 + 9 = 15.
    f.bus.load(0x07F4, {0x80, 0x0A, 0x0B, 0x0D, 0x11, 0x11, 0x22, 0x22, 0x33, 0x33, 0x45, 0x67});
    f.program(0x1000, {0x3B});
    EXPECT_EQ(f.stepCycles(), 15u);
    EXPECT_EQ(f.cpu.pc, 0x4567);
    EXPECT_EQ(f.cpu.u, 0x3333);
    EXPECT_EQ(f.cpu.d(), 0x0A0B);
}

}  // namespace

#include "cpu/mc6809/CPU6809Execute.hpp"

namespace {

// A machine's own final bus class gets the same interpreter as the virtual CPU6809.
struct FinalLoggingBus final : CPU6809Bus {
    std::array<uint8_t, 65536> memory{};
    // Pairs of access kind and address. The codes 0 read, 1 write and 2 idle must match the
    // numeric values of Kind, because the test compares them as ints.
    std::vector<std::pair<int, uint16_t>> log;
    uint8_t read(uint16_t address) override {
        log.push_back({0, address});
        return memory[address];
    }
    void write(uint16_t address, uint8_t value) override {
        log.push_back({1, address});
        memory[address] = value;
    }
    // Logged at address 0, as the test bus records its idle cycles.
    void idle() override { log.push_back({2, 0}); }
};

TEST(CPU6809FinalBus, SameAccessesAsTheVirtualBus) {
    // LDX #$2000, then a loop from LDA ,X+ to BNE with eight instructions, covering loads, stores,
    // MUL and the stack. It ends when X reaches 0x2010, after 16 passes, and falls into SYNC.
    const std::vector<uint8_t> program = {0x8E, 0x20, 0x00, 0xA6, 0x80, 0x8B, 0x03, 0xA7, 0x89, 0x01, 0x00,
                                          0x3D, 0x34, 0x16, 0x35, 0x16, 0x8C, 0x20, 0x10, 0x26, 0xEE, 0x13};
    FinalLoggingBus finalBus;
    TestBus virtualBus;
    std::copy(program.begin(), program.end(), finalBus.memory.begin() + 0x1000);
    std::copy(program.begin(), program.end(), virtualBus.memory.begin() + 0x1000);
    BasicCPU6809<FinalLoggingBus> direct(finalBus);
    CPU6809 viaTable(virtualBus);
    virtualBus.cpu = &viaTable;
    direct.pc = viaTable.pc = 0x1000;
    // No reset is run, so PC and S are set by hand, identically on both CPUs.
    direct.s = viaTable.s = 0x0800;
    // The program takes 1 + 16 x 8 + 1 = 130 steps. With no interrupt line raised, the other 70
    // are waiting cycles in SYNC, so idle accesses are compared as well.
    for (int i = 0; i < 200; ++i) {
        direct.step();
        viaTable.step();
    }
    // Has to stop the test on a mismatch, since the loop below indexes both logs by the length of
    // one.
    ASSERT_EQ(finalBus.log.size(), virtualBus.log.size());
    for (size_t i = 0; i < finalBus.log.size(); ++i) {
        EXPECT_EQ(finalBus.log[i].first, int(virtualBus.log[i].kind));
        EXPECT_EQ(finalBus.log[i].second, virtualBus.log[i].address);
    }
    // The logs compared above hold no data values; equal final state and memory make up for that.
    EXPECT_EQ(direct.state(), viaTable.state());
    EXPECT_EQ(finalBus.memory, virtualBus.memory);
}

}  // namespace
