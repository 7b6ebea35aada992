// Tables over the whole i960 instruction set (costs, which opcodes are built) and the
// interrupt corners the program-level tests do not reach.
#include "systems/model2/cpu/tests/I960TestKit.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

using namespace i960_test;
using namespace i960_test::enc;

namespace {

struct Cost {
    const char* name;
    std::vector<uint32_t> code;  // the instruction and its displacement word, if any
    // What a one-cycle slice reports, which for an instruction of zero cost includes the one after
    // it.
    int32_t cycles;
};

// The cycles one instruction takes: a slice of one cycle runs exactly one instruction.
int32_t cost_of(const Cost& c, bool plain)
{
    Rig rig;
    rig.cpu.set_plain(plain);
    std::vector<uint32_t> code = c.code;
    code.push_back(halt());
    rig.load(code);
    // calls with index 0 looks its target up here, and the halt at 0x2000 gives it somewhere valid
    // to land.
    rig.board.put32(0x430, 0x2000);  // system procedure entry 0
    rig.board.put32(0x2000, halt());
    // Set after load, because load resets the processor. g1 and g2 double as the addresses of
    // synmov and synmovq, which copy from 0x900 to 0x800, clear of the program at 0x1000.
    rig.cpu.set_reg(g(0), 0x3F800000);  // 1.0 as a single; a nonzero divisor
    rig.cpu.set_reg(g(1), 0x800);
    rig.cpu.set_reg(g(2), 0x900);
    rig.cpu.set_reg(g(3), 0x40000000);
    // run finishes the instruction under way and returns the cycles really used, so a one-cycle
    // slice reports 37 for divo. flushreg costs 0, so its slice goes on to the halt and reports 1.
    return rig.run(1);
}

}  // namespace

// The cost of every implemented instruction, run through the plain interpreter and
// through the decoded records: slices are counted in these, so a wrong one shifts all
// of the board's timing.
TEST(I960Timing, EveryInstructionCostsItsFixedCycles)
{
    const uint32_t x = g(0), a = g(1), b = g(2), d = g(4);
    // Branch displacements of 4 count from the branch itself, so taken or not they go on at 0x1004
    // and the condition codes do not decide what comes next. bx, balx and callx name the same
    // 0x1004 outright. The three- and four-word moves, loads and stores start at g8, a register
    // number that is a multiple of four.
    const Cost cases[] = {
        // Control.
        {"b", {ctrl(B, 4)}, 1},
        {"call", {ctrl(CALL, 4)}, 9},
        {"ret", {ret()}, 7},
        {"bal", {ctrl(BAL, 4)}, 5},
        {"bno", {ctrl(BNO, 4)}, 1},
        {"bg", {ctrl(BG, 4)}, 1},
        {"bo", {ctrl(BO, 4)}, 1},
        {"faultg untaken", {ctrl(FAULTG, 4)}, 1},
        // Compare and branch.
        {"testno", {cobr(TESTNO, g(5), 0, 0)}, 1},
        {"teste", {cobr(TESTE, g(5), 0, 0)}, 1},
        {"bbc", {cobr(BBC, 0, a, 4, true)}, 4},
        {"bbs", {cobr(BBS, 0, a, 4, true)}, 4},
        {"cmpobg", {cobr(CMPOBG, a, b, 4)}, 4},
        {"cmpobne", {cobr(CMPOBNE, a, b, 4)}, 4},
        {"cmpibe", {cobr(CMPIBE, a, b, 4)}, 4},
        {"cmpibl", {cobr(CMPIBL, a, b, 4)}, 4},
        // Integer register instructions.
        {"notbit", {reg(NOTBIT, d, x, a)}, 2},
        {"and", {reg(AND, d, x, a)}, 1},
        {"andnot", {reg(ANDNOT, d, x, a)}, 1},
        {"setbit", {reg(SETBIT, d, x, a)}, 2},
        {"notand", {reg(NOTAND, d, x, a)}, 1},
        {"xor", {reg(XOR, d, x, a)}, 1},
        {"or", {reg(OR, d, x, a)}, 1},
        {"nor", {reg(NOR, d, x, a)}, 1},
        {"xnor", {reg(XNOR, d, x, a)}, 1},
        {"not", {reg(NOT, d, x, a)}, 1},
        {"ornot", {reg(ORNOT, d, x, a)}, 1},
        {"clrbit", {reg(CLRBIT, d, x, a)}, 2},
        {"notor", {reg(NOTOR, d, x, a)}, 1},
        {"nand", {reg(NAND, d, x, a)}, 2},
        {"alterbit", {reg(ALTERBIT, d, x, a)}, 2},
        {"addo", {reg(ADDO, d, x, a)}, 1},
        {"addi", {reg(ADDI, d, x, a)}, 1},
        {"subo", {reg(SUBO, d, x, a)}, 1},
        {"subi", {reg(SUBI, d, x, a)}, 1},
        {"shro", {reg(SHRO, d, 3, a, true)}, 1},
        {"shrdi", {reg(SHRDI, d, 3, a, true)}, 1},
        {"shri", {reg(SHRI, d, 3, a, true)}, 1},
        {"shlo", {reg(SHLO, d, 3, a, true)}, 1},
        {"shli", {reg(SHLI, d, 3, a, true)}, 1},
        {"rotate", {reg(ROTATE, d, 3, a, true)}, 1},
        {"cmpo", {reg(CMPO, 0, x, a)}, 1},
        {"cmpi", {reg(CMPI, 0, x, a)}, 1},
        {"concmpo", {reg(CONCMPO, 0, x, a)}, 1},
        {"concmpi", {reg(CONCMPI, 0, x, a)}, 1},
        {"cmpinco", {reg(CMPINCO, d, x, a)}, 2},
        {"cmpinci", {reg(CMPINCI, d, x, a)}, 2},
        {"cmpdeco", {reg(CMPDECO, d, x, a)}, 2},
        {"cmpdeci", {reg(CMPDECI, d, x, a)}, 2},
        {"scanbyte", {reg(SCANBYTE, 0, x, a)}, 2},
        {"chkbit", {reg(CHKBIT, 0, x, a)}, 2},
        {"addc", {reg(ADDC, d, x, a)}, 2},
        {"subc", {reg(SUBC, d, x, a)}, 2},
        {"mov", {reg(MOV, d, x, 0)}, 2},
        {"movl", {reg(MOVL, d, a, 0)}, 2},
        {"movt", {reg(MOVT, g(8), a, 0)}, 3},
        {"movq", {reg(MOVQ, g(8), a, 0)}, 4},
        {"synmov", {reg(SYNMOV, 0, a, b)}, 6},
        {"synmovq", {reg(SYNMOVQ, 0, a, b)}, 12},
        {"spanbit", {reg(SPANBIT, d, x, 0)}, 10},
        {"scanbit", {reg(SCANBIT, d, x, 0)}, 10},
        {"dmovt", {reg(DMOVT, d, x, 0)}, 7},
        {"modac", {reg(MODAC, d, 0, 0, true, true)}, 10},
        {"modpc", {reg(MODPC, d, 0, 0, true, true)}, 10},
        {"calls", {reg(CALLS, 0, 0, 0, true)}, 9},
        {"flushreg is free: the b . after it runs", {reg(FLUSHREG, 0, 0, 0)}, 0 + 1},
        {"emul", {reg(EMUL, d, x, a)}, 37},
        {"ediv", {reg(EDIV, d, x, a)}, 37},
        {"mulo", {reg(MULO, d, x, a)}, 18},
        {"muli", {reg(MULI, d, x, a)}, 18},
        {"remo", {reg(REMO, d, x, a)}, 37},
        {"divo", {reg(DIVO, d, x, a)}, 37},
        {"remi", {reg(REMI, d, x, a)}, 37},
        {"modi", {reg(MODI, d, x, a)}, 37},
        {"divi", {reg(DIVI, d, x, a)}, 37},
        // Memory (MEMA absolute; MEMB with a displacement word).
        {"ldob", {mema(LDOB, d, 0x800)}, 4},
        {"ldib", {mema(LDIB, d, 0x800)}, 4},
        {"stob", {mema(STOB, d, 0x800)}, 2},
        {"stib", {mema(0xC2, d, 0x800)}, 2},
        {"ldos", {mema(LDOS, d, 0x800)}, 4},
        {"ldis", {mema(LDIS, d, 0x800)}, 4},
        {"stos", {mema(STOS, d, 0x800)}, 2},
        {"stis", {mema(0xCA, d, 0x800)}, 2},
        {"ld", {mema(LD, d, 0x800)}, 4},
        {"ld disp", {memb(LD, d, 12), 0x800}, 4},
        {"st", {mema(ST, d, 0x800)}, 2},
        {"st disp", {memb(ST, d, 13, a), 0x10}, 2},
        {"lda", {mema(LDA, d, 0x800)}, 1},
        {"lda disp", {memb(LDA, d, 12), 0x12345}, 1},
        {"bx", {mema(BX, 0, 0x1004)}, 3},
        {"balx", {mema(BALX, d, 0x1004)}, 5},
        {"callx", {mema(CALLX, 0, 0x1004)}, 9},
        {"ldl", {mema(LDL, g(8), 0x800)}, 5},
        {"stl", {mema(STL, g(8), 0x800)}, 3},
        {"ldt", {mema(LDT, g(8), 0x800)}, 6},
        {"stt", {mema(STT, g(8), 0x800)}, 4},
        {"ldq", {mema(LDQ, g(8), 0x800)}, 7},
        {"stq", {mema(STQ, g(8), 0x800)}, 5},
        // Floating point.
        {"cvtir", {reg(CVTIR, d, a, 0)}, 30},
        {"cvtilr", {reg(CVTILR, g(6), a, 0)}, 30},
        {"scalerl", {reg(SCALERL, g(6), 1, g(8), true)}, 30},
        {"scaler", {reg(SCALER, d, 1, x, true)}, 30},
        {"atanr", {reg(ATANR, d, x, x)}, 267},
        {"logepr", {reg(LOGEPR, d, x, x)}, 400},
        {"logr", {reg(LOGR, d, x, x)}, 438},
        {"remr", {reg(REMR, d, x, x)}, 67},
        {"cmpr", {reg(CMPR, 0, x, x)}, 10},
        {"sqrtr", {reg(SQRTR, d, x, 0)}, 104},
        {"expr", {reg(EXPR, d, x, 0)}, 334},
        {"logbnr", {reg(LOGBNR, d, x, 0)}, 37},
        {"roundr", {reg(ROUNDR, d, x, 0)}, 69},
        {"sinr", {reg(SINR, d, x, 0)}, 406},
        {"cosr", {reg(COSR, d, x, 0)}, 406},
        {"tanr", {reg(TANR, d, x, 0)}, 293},
        {"atanrl", {reg(ATANRL, g(6), g(8), g(8))}, 350},
        {"logrl", {reg(LOGRL, g(6), g(8), g(8))}, 438},
        {"cmprl", {reg(CMPRL, 0, g(8), g(8))}, 12},
        {"sqrtrl", {reg(SQRTRL, g(6), g(8), 0)}, 104},
        {"exprl", {reg(EXPRL, g(6), g(8), 0)}, 334},
        {"logbnrl", {reg(LOGBNRL, g(6), g(8), 0)}, 37},
        {"roundrl", {reg(ROUNDRL, g(6), g(8), 0)}, 70},
        {"sinrl", {reg(SINRL, g(6), g(8), 0)}, 441},
        {"cosrl", {reg(COSRL, g(6), g(8), 0)}, 441},
        {"tanrl", {reg(TANRL, g(6), g(8), 0)}, 323},
        {"cvtri", {reg(CVTRI, d, x, 0)}, 33},
        {"cvtril", {reg(CVTRIL, g(6), x, 0)}, 35},
        {"cvtzri", {reg(CVTZRI, d, x, 0)}, 43},
        {"cvtzril", {reg(CVTZRIL, g(6), x, 0)}, 44},
        {"movr", {reg(MOVR, d, x, 0)}, 5},
        {"movrl", {reg(MOVRL, g(6), g(8), 0)}, 6},
        {"movre", {reg(MOVRE, g(12), g(8), 0)}, 8},
        {"cpysre", {reg(CPYSRE, g(6), g(8), g(8))}, 8},
        {"divr", {reg(DIVR, d, x, x)}, 35},
        {"mulr", {reg(MULR, d, x, x)}, 18},
        {"subr", {reg(SUBR, d, x, x)}, 10},
        {"addr", {reg(ADDR, d, x, x)}, 10},
        {"divrl", {reg(DIVRL, g(6), g(8), g(8))}, 77},
        {"mulrl", {reg(MULRL, g(6), g(8), g(8))}, 36},
        {"subrl", {reg(SUBRL, g(6), g(8), g(8))}, 13},
        {"addrl", {reg(ADDRL, g(6), g(8), g(8))}, 13},
    };
    // Both execution paths are held to one table, so a change of timing in just one of them fails
    // here, and the suffix tells which.
    for (bool plain : {true, false}) {
        for (const Cost& c : cases) {
            EXPECT_EQ(cost_of(c, plain), c.cycles) << c.name << (plain ? " (plain)" : " (decoded)");
        }
    }
}

// Which opcodes are built: every major, and every minor of the register majors, either
// runs or stops with the text naming it. Registers are zero, so no built instruction
// stops for another reason (the fault instructions aside, whose text differs).
TEST(I960Faults, EveryOpcodeIsBuiltOrStopsNamingIt)
{
    auto in = [](std::initializer_list<uint32_t> l, uint32_t v) {
        for (uint32_t x : l)
            if (x == v) return true;
        return false;
    };
    // Majors outside these sets must be refused by major number alone, even in the register
    // format: 0x61 stops with "Unhandled 61" for each of its sixteen minors. 0x38 and 0x3F lie
    // outside the ranges beside them, so both count as unbuilt.
    auto major_built = [&](uint32_t m) {
        return in({0x08, 0x09, 0x0A, 0x0B}, m) || (m >= 0x10 && m <= 0x27) || (m >= 0x30 && m <= 0x37) ||
               (m >= 0x39 && m <= 0x3E) || (m >= 0x58 && m <= 0x60) ||
               in({0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6C, 0x6D, 0x6E, 0x70, 0x74, 0x78, 0x79}, m) ||
               in({0x80, 0x82, 0x84, 0x85, 0x86, 0x88, 0x8A, 0x8C, 0x90, 0x92, 0x98, 0x9A, 0xA0, 0xA2, 0xB0, 0xB2, 0xC0,
                   0xC2, 0xC8, 0xCA},
                  m);
    };
    // 0x5B has 0x0005, bits 0 and 2, so 5b.0 and 5b.2 run and the other fourteen stop; 0x58 has
    // 0xFFDF, which leaves out minor 5 alone. A register major added to major_built needs its mask
    // here too, or the default of 0 expects all its minors to stop.
    auto minors = [](uint32_t m) -> uint32_t {  // bit n: minor n is built
        switch (m) {
        case 0x58: return 0xFFDF;
        case 0x59: return 0x7D0F;
        case 0x5A: return 0x50FF;
        case 0x5B: return 0x0005;
        case 0x5C: case 0x5D: case 0x5E: case 0x5F: return 0x1000;
        case 0x60: return 0x0005;
        case 0x64: return 0x0033;
        case 0x65: return 0x0020;
        case 0x66: return 0x2001;
        case 0x67: return 0x00F3;
        case 0x68: return 0x7F2F;
        case 0x69: return 0x7F25;
        case 0x6C: return 0x020F;
        case 0x6D: return 0x0200;
        case 0x6E: return 0x0006;
        case 0x70: return 0x0902;
        case 0x74: return 0x0B02;
        case 0x78: case 0x79: return 0xB800;
        default: return 0;
        }
    };
    // Each path sees 856 words: 216 majors tried once with minor 0, and the 40 register-format
    // majors with 16 minors each.
    for (bool plain : {true, false})
        for (uint32_t m = 0; m < 256; ++m) {
            const bool reg_format = m >= 0x58 && m <= 0x7F;
            for (uint32_t minor = 0; minor < (reg_format ? 16u : 1u); ++minor) {
                Rig rig;
                rig.cpu.set_plain(plain);
                // The major fills the top byte and the minor bits 7 to 10, so 59.2 is 0x59000100.
                // The register-format operand fields stay zero and name register 0.
                rig.load({m << 24 | minor << 7, halt()});
                // This has to follow load, and it also wipes the SP and FP that the reset set up.
                // The integer divides then run with a zero divisor and are expected to carry on
                // without a stop.
                for (int r = 0; r < 32; ++r) rig.cpu.set_reg(r, 0);
                std::string text;
                try {
                    rig.run(1);
                } catch (const m2_fatal& e) {
                    text = e.what();
                }
                char major_text[64], minor_text[64];
                std::snprintf(major_text, sizeof major_text, "I960: 1000: Unhandled %02x\n", m);
                std::snprintf(minor_text, sizeof minor_text, "I960: 1000: Unhandled %02x.%x\n", m, minor);
                std::string want;
                // An empty text means the instruction ran. For 0x65 the mask is 0x0020, so 65.5
                // must run while minor 0 must stop with "Unhandled 65.0".
                if (!major_built(m)) want = major_text;
                else if (reg_format && !((minors(m) >> minor) & 1)) want = minor_text;
                // These majors fault only when their condition holds, and the table does not track
                // AC, so two outcomes pass: running on, or stopping with the fault text. An
                // "Unhandled" text still fails.
                if (m >= 0x18 && m <= 0x1F) want = text.empty() ? "" : "Taking the fault on a FAULT insn not yet supported\n";
                EXPECT_EQ(text, want) << std::hex << "major " << m << " minor " << minor << (plain ? " (plain)" : "");
            }
        }
}

// Interrupt corners: priority 31 is taken even at priority 31; an interrupt taken in the
// interrupted state stacks its frame above SP, otherwise on the interrupt stack; a
// pending priority whose byte holds no vector is cleared without an interrupt; the IAC
// types that do nothing.
TEST(I960Interrupts, PriorityThirtyOneNestedFramesEmptyLevelsAndQuietIacs)
{
    // Both rounds request the same vector at the same priority; what differs is PC bit 13, and
    // with it the stack the frame must land on.
    for (bool interrupted : {true, false}) {
        Rig rig;
        // The interrupt table at 0x200 opens with 36 bytes of pending bits, then has one word per
        // vector from 8 up: 0xF9 is entry 241, at 0x200 + 36 + 964 = 0x5E8. Its priority is 0xF9 /
        // 8 = 31.
        rig.board.put32(0x200 + 36 + 4 * (0xF9 - 8), 0x1400);
        rig.board.put32(0x1400, halt());
        rig.load({halt()});  // reset: priority 31, PC bit 13 set, FP 0x8000, SP 0x8040
        if (!interrupted) {
            // modpc clears the interrupted bit, keeping priority 31.
            rig.board.put(0x1000, {memb(LDA, g(4), 12), 0x2000, reg(MOV, g(5), 0, 0, true),
                                   reg(MODPC, g(5), g(4), g(4)), halt()});
            // Writing memory does not move the processor, so a reset starts the new program at
            // 0x1000. modpc takes g4 = 0x2000 as mask and g5 = 0 as value, so only bit 13 changes.
            // The program needs 1 + 2 + 10 = 13 cycles, and the rest go to the halt.
            rig.cpu.deviceReset();
            rig.run(30);
        }
        // The low byte of this word is the vector for input 0; the synmov below copies the word to
        // 0xFF000004.
        rig.board.put(0x900, {0x000000F9});
        rig.board.put(0x1100, {memb(LDA, g(6), 12), 0xFF000004, memb(LDA, g(7), 12), 0x900,
                               reg(SYNMOV, 0, g(6), g(7)), halt()});
        const uint32_t sp = rig.r(1);
        // Run the ICR set-up from wherever the program is.
        rig.board.put32(rig.cpu.ip(), ctrl(B, int32_t(0x1100 - rig.cpu.ip())));
        rig.run(40);
        rig.cpu.execute_set_input(0, 1);  // vector 0xF9: priority 31
        EXPECT_TRUE(rig.cpu.immediate_pending()) << interrupted;
        rig.run(20);
        EXPECT_EQ(rig.cpu.pip(), 0x1400u) << "the handler runs at priority 31 " << interrupted;
        const uint32_t base = interrupted ? sp : 0x8000;
        // The frame starts 64 bytes past the next 64-byte boundary. SP 0x8040 is aligned already
        // and gives 0x8080, while the interrupt stack at 0x8000 gives 0x8040, so a frame on the
        // wrong stack shows up here.
        EXPECT_EQ(rig.r(31), ((base + 63) & ~63u) + 64) << interrupted;
        // The word at FP - 8 holds the vector less 8, which is its index in the table: 0xF1.
        EXPECT_EQ(rig.board.get32(rig.r(31) - 8), 0xF9u - 8);
    }

    // A pending priority without a vector in its byte: cleared, nothing taken.
    Rig rig;
    // Bit 9 marks priority 9 as pending, while its own byte of vector bits, at 0x204 + 9, is not
    // set.
    rig.board.put32(0x200, 1u << 9);
    rig.board.put(0x1000, {memb(LDA, g(4), 12), 0x001F0000, reg(MOV, g(5), 0, 0, true),
                           reg(MODPC, g(5), g(4), g(4)), halt()});
    // The reset leaves the priority at 31, which holds priority 9 back until modpc writes 0 into
    // the five bits under the mask 0x001F0000.
    rig.cpu.deviceReset();
    rig.run(40);
    EXPECT_EQ(rig.board.get32(0x200), 0u);
    EXPECT_EQ(rig.cpu.cache_depth(), 0);

    // IAC 0x40, 0x89, 0x8F, 0x91 and 0x92 change nothing and stop nothing.
    for (uint32_t type : {0x40u, 0x89u, 0x8Fu, 0x91u, 0x92u}) {
        Rig r2;
        // The type is the top byte of the first word, and synmovq sends all four words to
        // 0xFF000010. A message that stored through its first argument would disturb 0x600, which
        // is checked to be still zero.
        r2.board.put(0xA00, {type << 24, 0x600, 0x700, 0x1100});
        r2.load({memb(LDA, g(10), 12), 0xFF000010, memb(LDA, g(11), 12), 0xA00, reg(SYNMOVQ, 0, g(10), g(11)),
                 mema(LDA, g(0), 7), halt()});
        EXPECT_NO_THROW(r2.run(60)) << std::hex << type;
        // The 7 shows that execution went on to the instruction after synmovq instead of leaving
        // for another address.
        EXPECT_EQ(r2.g(0), 7u) << std::hex << type;
        EXPECT_EQ(r2.board.get32(0x600), 0u) << std::hex << type;
    }
}
