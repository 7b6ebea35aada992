#include "systems/model2/cpu/tests/I960TestKit.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <string>

using namespace i960_test;
using namespace i960_test::enc;

namespace {

struct AluResult {
    uint32_t value, cc;
};

// One REG instruction g2 = op(src1 g0, src2 g1) with the given AC, then a halt.
AluResult alu(RegOp op, uint32_t s1, uint32_t s2, uint32_t ac = 0)
{
    Rig rig;
    rig.load({reg(op, g(2), g(0), g(1)), halt()});
    rig.cpu.set_reg(g(0), s1);
    rig.cpu.set_reg(g(1), s2);
    rig.cpu.set_reg(g(2), 0xCCCCCCCC);
    rig.cpu.set_ac(ac);
    rig.run(200);
    return {rig.g(2), rig.cpu.ac() & 7};
}

std::string fatal_of(Rig& rig, int32_t cycles = 1000)
{
    try {
        rig.run(cycles);
    } catch (const m2_fatal& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(I960Integer, RegisterInstructionsGiveTheirResultsAndConditionCodes)
{
    struct Case {
        const char* name;
        RegOp op;
        uint32_t s1, s2, ac, value, cc;
    };
    const Case cases[] = {
        {"notbit", NOTBIT, 33, 0xF, 0, 0xD, 0},  // bit numbers AND 31
        {"and", AND, 0xFF00, 0x0FF0, 0, 0x0F00, 0},
        {"andnot", ANDNOT, 0xFF00, 0x0FF0, 0, 0x00F0, 0},
        {"setbit", SETBIT, 31, 1, 0, 0x80000001, 0},
        {"notand", NOTAND, 0xFF00, 0x0FF0, 0, 0xF000, 0},
        {"xor", XOR, 0xFF00, 0x0FF0, 0, 0xF0F0, 0},
        {"or", OR, 0xFF00, 0x0FF0, 0, 0xFFF0, 0},
        {"nor", NOR, 0xFF00, 0x0FF0, 0, 0xFFFF000F, 0},
        {"xnor", XNOR, 0xFF00, 0x0FF0, 0, 0xFFFF0F0F, 0},
        {"not", NOT, 0xFF00, 0, 0, 0xFFFF00FF, 0},
        {"ornot", ORNOT, 0xFFFFFF00, 0x0FF0, 0, 0x0FF0 | 0xFF, 0},
        {"clrbit", CLRBIT, 4, 0x31, 0, 0x21, 0},
        {"notor", NOTOR, 0x1, 0xFFFFFFF0, 0, 0xF, 0},
        {"nand", NAND, 0xFF00, 0x0FF0, 0, 0xFFFFF0FF, 0},
        {"alterbit set", ALTERBIT, 3, 0, 2, 8, 2},
        {"alterbit clear", ALTERBIT, 3, 0xF, 0, 7, 0},
        {"addo wraps", ADDO, 1, 0xFFFFFFFF, 0, 0, 0},
        {"subi", SUBI, 5, 3, 0, 0xFFFFFFFE, 0},
        {"shro by 32", SHRO, 32, 0x80000000, 0, 0, 0},
        {"shro", SHRO, 4, 0x80000000, 0, 0x08000000, 0},
        {"shrdi -5 by 1", SHRDI, 1, uint32_t(-5), 0, uint32_t(-2), 0},
        {"shrdi -8 by 2", SHRDI, 2, uint32_t(-8), 0, uint32_t(-2), 0},
        {"shrdi by 32", SHRDI, 32, uint32_t(-5), 0, 0, 0},
        {"shrdi positive", SHRDI, 1, 5, 0, 2, 0},
        {"shri -5 by 1", SHRI, 1, uint32_t(-5), 0, uint32_t(-3), 0},
        {"shri by 40", SHRI, 40, 0x80000000, 0, 0xFFFFFFFF, 0},
        {"shlo by 32", SHLO, 32, 1, 0, 0, 0},
        {"shli", SHLI, 4, 1, 0, 16, 0},
        {"rotate", ROTATE, 33, 0x80000001, 0, 3, 0},
        {"cmpo less", CMPO, 1, 2, 0, 0xCCCCCCCC, 4},
        {"cmpo greater unsigned", CMPO, 0xFFFFFFFF, 2, 0, 0xCCCCCCCC, 1},
        {"cmpi less signed", CMPI, 0xFFFFFFFF, 2, 0, 0xCCCCCCCC, 4},
        {"cmpi equal", CMPI, 7, 7, 0, 0xCCCCCCCC, 2},
        {"concmpo runs", CONCMPO, 1, 2, 0, 0xCCCCCCCC, 2},
        {"concmpo skipped when bit 2 set", CONCMPO, 3, 2, 4, 0xCCCCCCCC, 4},
        {"concmpi", CONCMPI, 3, uint32_t(-2), 0, 0xCCCCCCCC, 1},
        {"cmpinco", CMPINCO, 5, 5, 0, 6, 2},
        {"cmpinci", CMPINCI, uint32_t(-1), 5, 0, 6, 4},
        {"cmpdeco", CMPDECO, 9, 5, 0, 4, 1},
        {"cmpdeci", CMPDECI, 9, 5, 0, 4, 1},
        {"scanbyte hit", SCANBYTE, 0x11223344, 0xAA22BBCC, 0, 0xCCCCCCCC, 2},
        {"scanbyte miss", SCANBYTE, 0x11223344, 0xAABBCCDD, 0, 0xCCCCCCCC, 0},
        {"chkbit set", CHKBIT, 36, 0x10, 0, 0xCCCCCCCC, 2},
        {"chkbit clear", CHKBIT, 3, 0x10, 0, 0xCCCCCCCC, 0},
        {"addc carry in and out", ADDC, 1, 0xFFFFFFFF, 2, 1, 2},
        {"addc overflow", ADDC, 1, 0x7FFFFFFF, 0, 0x80000000, 1},
        {"subc borrow in", SUBC, 1, 5, 2, 3, 0},
        {"subc borrow out", SUBC, 6, 5, 0, 0xFFFFFFFF, 2},
        {"mov", MOV, 0x12345678, 0, 0, 0x12345678, 0},
        {"scanbit", SCANBIT, 0x00010001, 0, 0, 16, 2},
        {"scanbit none", SCANBIT, 0, 0, 0, 0xFFFFFFFF, 0},
        {"spanbit", SPANBIT, 0x7FFFFFFF, 0, 0, 31, 2},
        {"spanbit none", SPANBIT, 0xFFFFFFFF, 0, 0, 0xFFFFFFFF, 0},
        {"dmovt digit", DMOVT, 0x35, 0, 7, 0x35, 0},
        {"dmovt other", DMOVT, 0x41, 0, 0, 0x41, 2},
        {"mulo", MULO, 0x10001, 0x10001, 0, 0x20001, 0},
        {"muli", MULI, uint32_t(-3), 7, 0, uint32_t(-21), 0},
        {"remo", REMO, 7, 30, 0, 2, 0},
        {"remo by 0", REMO, 0, 30, 0, 30, 0},
        {"divo", DIVO, 7, 30, 0, 4, 0},
        {"divo by 0", DIVO, 0, 30, 0, 0, 0},
        {"remi sign of dividend", REMI, 2, uint32_t(-7), 0, uint32_t(-1), 0},
        {"remi by 0", REMI, 0, uint32_t(-7), 0, uint32_t(-7), 0},
        {"remi of the minimum by -1", REMI, uint32_t(-1), 0x80000000, 0, 0, 0},
        {"modi", MODI, 2, uint32_t(-7), 0, 1, 0},
        {"modi positive", MODI, 3, 7, 0, 1, 0},
        {"modi by 0", MODI, 0, 9, 0, 9, 0},
        {"modi of the minimum by -1", MODI, uint32_t(-1), 0x80000000, 0, 0, 0},
        {"divi", DIVI, uint32_t(-2), 7, 0, uint32_t(-3), 0},
        {"divi by 0", DIVI, 0, 7, 0, 0, 0},
        {"divi of the minimum by -1", DIVI, uint32_t(-1), 0x80000000, 0, 0x80000000, 0},
    };
    for (const Case& c : cases) {
        AluResult r = alu(c.op, c.s1, c.s2, c.ac);
        EXPECT_EQ(r.value, c.value) << c.name;
        EXPECT_EQ(r.cc, c.cc) << c.name;
    }
}

TEST(I960Integer, LiteralsModacModpcAndSixtyFourBitResults)
{
    Rig rig;
    rig.load({reg(ADDO, g(2), 31, 1, true, true),  // literals: 31 + 1
              reg(EMUL, g(4), g(0), g(0)),         // 0xFFFFFFFF squared into g4, g5
              reg(EDIV, g(6), g(1), g(4)),         // (g5:g4) / 10 -> g6 rem, g7 quot
              reg(EDIV, g(8), 0, g(4)),            // division by 0: quotient 0
              reg(MODAC, g(9), g(1), g(3)),        // AC = (AC & ~10) | (g3 & 10)
              halt()});
    rig.cpu.set_reg(g(0), 0xFFFFFFFF);
    rig.cpu.set_reg(g(1), 10);
    rig.cpu.set_reg(g(3), 0xFFFFFFFF);
    rig.cpu.set_ac(0x5);
    rig.run(300);
    EXPECT_EQ(rig.g(2), 32u);
    uint64_t square = 0xFFFFFFFFull * 0xFFFFFFFFull;
    EXPECT_EQ(rig.g(4), uint32_t(square));
    EXPECT_EQ(rig.g(5), uint32_t(square >> 32));
    EXPECT_EQ(rig.g(6), uint32_t(square % 10));
    EXPECT_EQ(rig.g(7), uint32_t(square / 10));
    EXPECT_EQ(rig.g(8), uint32_t(square));
    EXPECT_EQ(rig.g(9), 0x5u);  // the old AC
    EXPECT_EQ(rig.cpu.ac(), 0xFu);
}

TEST(I960Integer, MovesWrapRegisterNumbersWithinThirtyTwo)
{
    Rig rig;
    // movq from r30 (g14): r30, r31, r0, r1; ldl into t = 30 stays within r30, r31.
    rig.load({reg(MOVQ, g(0), 30, 0), reg(MOVL, g(4), 31, 0), reg(MOVT, g(8), 7, 0, true),
              mema(LDL, 30, 0x800), halt()});
    rig.board.put(0x800, {0xAAAA0001, 0xAAAA0002});
    rig.cpu.set_reg(30, 0x30);
    rig.cpu.set_reg(31, 0x31);
    rig.cpu.set_reg(0, 0x100);
    rig.cpu.set_reg(1, 0x101);
    rig.run(100);
    EXPECT_EQ(rig.g(0), 0x30u);
    EXPECT_EQ(rig.g(1), 0x31u);
    EXPECT_EQ(rig.g(2), 0x100u);
    EXPECT_EQ(rig.g(3), 0x101u);
    EXPECT_EQ(rig.g(4), 0x31u);   // movl from r31: r31, r0
    EXPECT_EQ(rig.g(5), 0x100u);
    EXPECT_EQ(rig.g(8), 7u);      // a literal fills every register
    EXPECT_EQ(rig.g(10), 7u);
    EXPECT_EQ(rig.r(30), 0xAAAA0001u);
    EXPECT_EQ(rig.r(31), 0xAAAA0002u);
    EXPECT_EQ(rig.r(0), 0x100u);  // untouched by the load
}

TEST(I960Control, BranchesCompareAndBranchTestsAndBal)
{
    Rig rig;
    // 0x1000: cmpibl g0 < g1 ? to 0x1010
    rig.load({
        cobr(CMPIBL, g(0), g(1), 0x10),     // 0x1000: -1 < 1 signed: taken
        mema(LDA, g(5), 0xBAD),              // 0x1004
        halt(),                              // 0x1008
        halt(),                              // 0x100C
        cobr(CMPOBL, g(0), g(1), 0x10),      // 0x1010: 0xFFFFFFFF < 1 unsigned: not taken
        reg(MOV, g(6), 1, 0, true),          // 0x1014
        cobr(BBS, 0, g(2), 0x0C, true),      // 0x1018: bit 0 of g2 set: to 0x1024
        halt(),                              // 0x101C
        halt(),                              // 0x1020
        cobr(TESTE, g(7), 0, 0),             // 0x1024: cc 010 from bbs
        ctrl(BAL, 0x10),                     // 0x1028: to 0x1038, g14 = 0x102C
        mema(LDA, g(8), 0x77),               // 0x102C: after the return
        halt(),                              // 0x1030
        halt(),                              // 0x1034
        memb(BX, 0, 4, 30),                  // 0x1038: bx (g14)
    });
    rig.cpu.set_reg(g(0), 0xFFFFFFFF);
    rig.cpu.set_reg(g(1), 1);
    rig.cpu.set_reg(g(2), 1);
    rig.run(100);
    EXPECT_EQ(rig.g(5), 0u);
    EXPECT_EQ(rig.g(6), 1u);
    EXPECT_EQ(rig.g(7), 1u);
    EXPECT_EQ(rig.r(30), 0x102Cu);
    EXPECT_EQ(rig.g(8), 0x77u);
    EXPECT_EQ(rig.cpu.ip() & ~3u, 0x1030u);
}

// Instructions are decoded once per address: a word changed since, by the board or by
// the program's own store, runs as it is now; the same branch word at two addresses
// sharing a record (16 KiB apart) goes where each one points.
TEST(I960Control, AChangedInstructionWordRunsAsItIsNow)
{
    Rig rig;
    rig.board.put(0x2000, {reg(ADDO, g(1), 2, g(1), true), ctrl(B, 0x1000 - 0x2004)});
    rig.load({reg(ADDO, g(0), 1, g(0), true), ctrl(B, 0x2000 - 0x1004)});
    EXPECT_EQ(rig.run(40), 40);  // ten passes of four cycles
    EXPECT_EQ(rig.g(0), 10u);
    EXPECT_EQ(rig.g(1), 20u);

    rig.board.put32(0x1000, reg(ADDO, g(0), 5, g(0), true));
    rig.run(40);
    EXPECT_EQ(rig.g(0), 60u);
    EXPECT_EQ(rig.g(1), 40u);

    // The loop's second half now stores a new first instruction on every pass.
    rig.board.put(0x2000, {memb(ST, g(3), 12), 0x1000, ctrl(B, 0x1000 - 0x2008)});
    rig.cpu.set_reg(g(3), reg(ADDO, g(0), 7, g(0), true));
    rig.run(25);  // five passes of five cycles: +5 once, then +7
    EXPECT_EQ(rig.g(0), 60u + 5 + 4 * 7);
    EXPECT_EQ(rig.board.get32(0x1000), reg(ADDO, g(0), 7, g(0), true));

    // b +8 at 0x1000 and at 0x5000: the first skips to 0x1008, the second to 0x5008.
    Rig alias;
    alias.board.put(0x5000, {ctrl(B, 8), halt(), reg(ADDO, g(1), 1, g(1), true), halt()});
    alias.load({ctrl(B, 8), halt(), reg(ADDO, g(0), 1, g(0), true), memb(BX, 0, 4, g(2))});
    alias.cpu.set_reg(g(2), 0x5000);
    alias.run(30);
    EXPECT_EQ(alias.g(0), 1u);
    EXPECT_EQ(alias.g(1), 1u);
}

// The decoded records against the plain interpreter: random straight-line programs of
// the decoded instructions (literal and register operands, every address form, RAM,
// unaligned words, the FIFO port and the stalling port, forward branches) mixed with
// interpreted ones, run side by side in odd slices, with RAM as a region and through the
// callbacks. Registers, AC, IP, cycles, RAM and port traffic must agree after each slice.
TEST(I960Control, DecodedRecordsRunAsTheInterpreter)
{
    std::mt19937 rng(960);
    auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
    auto anyReg = [&] {  // g0-g13 and r3-r15: never the frame registers nor the base g14
        const uint32_t k = pick(27);
        return k < 14 ? g(k) : r(3 + k - 14);
    };
    const RegOp alu[] = {ADDO, SUBO, AND, OR, XOR, SHLO, SHRO, MOV, NOTBIT, CMPO, ADDC, ROTATE, SETBIT};
    const uint32_t conds[] = {BG, BE, BGE, BL, BNE, BLE, BO};
    const uint32_t compares[] = {CMPOBG, CMPOBE, CMPOBL, CMPOBNE, CMPIBG, CMPIBE, CMPIBL, CMPIBNE};
    for (int program = 0; program < 60; ++program) {
        // Units of one or two words; a branch skips the unit after it.
        std::vector<std::vector<uint32_t>> units;
        std::vector<int> branchAt;
        for (int k = 0; k < 120; ++k) {
            const uint32_t base = g(14);
            switch (pick(10)) {
            case 0: case 1: case 2: {
                const RegOp op = alu[pick(std::size(alu))];
                const bool l1 = pick(3) == 0, l2 = pick(4) == 0;
                units.push_back({reg(op, anyReg(), l1 ? pick(32) : anyReg(), l2 ? pick(32) : anyReg(), l1, l2)});
                break;
            }
            case 3: {  // lda in each form
                const uint32_t d = anyReg();
                switch (pick(4)) {
                case 0: units.push_back({mema(LDA, d, pick(0x1000), pick(2) ? int32_t(base) : -1)}); break;
                case 1: units.push_back({memb(LDA, d, 4, base)}); break;
                case 2: units.push_back({memb(LDA, d, 12), uint32_t(rng())}); break;
                default: units.push_back({memb(LDA, d, 13, base), pick(0x1000)}); break;
                }
                break;
            }
            case 4: case 5: {  // ld and st to RAM, aligned or not
                const uint32_t major = pick(2) ? LD : ST, d = anyReg();
                const uint32_t off = pick(3) ? pick(0x400) * 4 : pick(0x1000);
                switch (pick(4)) {
                case 0: units.push_back({mema(major, d, off, int32_t(base))}); break;
                case 1: units.push_back({memb(major, d, 4, base)}); break;
                case 2: units.push_back({memb(major, d, 12), 0x4000 + off}); break;
                default: units.push_back({memb(major, d, 13, base), off}); break;
                }
                break;
            }
            case 6: {  // the ports
                const uint32_t port = pick(2) ? Board::FIFO : Board::STALLPORT;
                units.push_back({memb(pick(3) ? LD : ST, anyReg(), 12), port});
                break;
            }
            case 7: {  // interpreted: byte accesses and a compare
                if (pick(2)) units.push_back({mema(pick(2) ? LDOB : STOB, anyReg(), pick(0x1000), int32_t(base))});
                else units.push_back({reg(CMPI, 0, anyReg(), anyReg())});
                break;
            }
            default: {  // a forward branch over the next unit (filled in below)
                branchAt.push_back(int(units.size()));
                units.push_back({0});
                break;
            }
            }
        }
        units.push_back({halt()});
        std::vector<uint32_t> start;  // each unit's address
        uint32_t at = 0x1000;
        for (const auto& u : units) {
            start.push_back(at);
            at += 4 * uint32_t(u.size());
        }
        for (int i : branchAt) {
            const size_t to = std::min(size_t(i) + 2, units.size() - 1);
            const int32_t disp = int32_t(start[to]) - int32_t(start[size_t(i)]);
            switch (pick(3)) {
            case 0: units[size_t(i)][0] = ctrl(B, disp); break;
            case 1: units[size_t(i)][0] = ctrl(conds[pick(std::size(conds))], disp); break;
            default: {
                const bool lit = pick(2);
                units[size_t(i)][0] = cobr(compares[pick(std::size(compares))], lit ? pick(32) : anyReg(), anyReg(), disp, lit);
                break;
            }
            }
        }
        std::vector<uint32_t> code;
        for (const auto& u : units) code.insert(code.end(), u.begin(), u.end());

        std::array<uint32_t, 32> regs;
        for (uint32_t& v : regs) v = pick(4) ? uint32_t(rng()) : pick(40);
        regs[g(14)] = 0x4000;
        const uint32_t ac = pick(8);
        for (bool mapped : {true, false}) {
            SCOPED_TRACE(testing::Message() << "program " << program << (mapped ? " mapped" : " through callbacks"));
            Rig fast(mapped), plain(mapped);
            plain.cpu.set_plain(true);
            for (Rig* rig : {&fast, &plain}) {
                rig->load(code);
                for (uint32_t k = 0; k < 32; ++k) rig->cpu.set_reg(int(k), regs[k]);
                rig->cpu.set_ac(ac);
                for (uint32_t k = 0; k < 8; ++k) rig->board.fifo.push_back(0xF1F00000 + k);
            }
            for (int slice = 0; slice < 40; ++slice) {
                // One word for the stalling port every other slice.
                if (slice % 2) {
                    fast.board.stall_queue.push_back(0x57A10000u + uint32_t(slice));
                    plain.board.stall_queue.push_back(0x57A10000u + uint32_t(slice));
                }
                const int32_t budget = 13 + 6 * (slice % 5);
                ASSERT_EQ(fast.run(budget), plain.run(budget)) << "slice " << slice;
                for (int k = 0; k < 32; ++k) ASSERT_EQ(fast.cpu.reg(k), plain.cpu.reg(k)) << "slice " << slice << " reg " << k;
                ASSERT_EQ(fast.cpu.ac(), plain.cpu.ac()) << "slice " << slice;
                ASSERT_EQ(fast.cpu.ip(), plain.cpu.ip()) << "slice " << slice;
            }
            EXPECT_EQ(fast.board.ram, plain.board.ram);
            EXPECT_EQ(fast.board.fifo_out, plain.board.fifo_out);
            EXPECT_EQ(fast.board.stall_out, plain.board.stall_out);
            EXPECT_EQ(fast.board.log.size(), plain.board.log.size());
            EXPECT_EQ(fast.cpu.ip(), start.back());  // both reached the final halt
        }
    }
}

// Idle loops (a branch to itself, or one addo or subo and the branch back) have their
// iterations counted at once: against the plain interpreter, in slices of every length
// from 1 to 40 cycles and a few long ones, over RAM as a region and through the
// callbacks. Loops that do not qualify (the operand is the register written, another
// instruction, a longer body) run as ever, and a loop word the board changes between
// slices runs as it is now.
TEST(I960Control, IdleLoopsRunAsThePlainInterpreterRunsThem)
{
    struct Case {
        const char* name;
        std::vector<uint32_t> code;  // at 0x1000, the loop at its end
        uint32_t changed;            // the loop's first word from slice 20 on (0: kept)
    };
    const uint32_t loop = ctrl(B, -4);
    const Case cases[] = {
        {"addo literal", {reg(ADDO, g(0), 1, g(0), true), loop}, 0},
        {"addo register", {mema(LDA, g(3), 0x123), reg(ADDO, g(5), g(3), g(5)), loop}, reg(SUBO, g(5), g(3), g(5))},
        {"subo into a local", {reg(SUBO, r(4), 7, r(4), true), loop}, reg(ADDO, r(4), 31, r(4), true)},
        {"addo of the register written", {reg(ADDO, g(2), g(2), g(2)), loop}, reg(ADDO, g(2), 3, g(2), true)},
        {"addo into another register", {reg(ADDO, g(2), 1, g(6), true), loop}, 0},
        {"mov", {reg(MOV, g(1), g(2), 0), loop}, reg(ADDO, g(1), 1, g(1), true)},
        {"and", {reg(AND, g(1), 0x1D, g(1), true), loop}, reg(SUBO, g(1), 1, g(1), true)},
        {"two instructions", {reg(ADDO, g(0), 1, g(0), true), reg(ADDO, g(1), 2, g(1), true), ctrl(B, -8)}, 0},
        {"branch to itself", {reg(ADDO, g(0), 1, g(0), true), ctrl(B, 0)}, 0},
    };
    std::vector<int32_t> budgets;
    for (int32_t n = 1; n <= 40; ++n) budgets.push_back(n);
    for (int32_t n : {64, 1025, 7, 4097, 2}) budgets.push_back(n);
    for (const Case& c : cases)
        for (bool mapped : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.name << (mapped ? " mapped" : " through callbacks"));
            Rig fast(mapped), plain(mapped);
            plain.cpu.set_plain(true);
            for (Rig* rig : {&fast, &plain}) {
                rig->load(c.code);
                for (int k = 0; k < 32; ++k) rig->cpu.set_reg(k, 0x1000u * uint32_t(k) + 5);
            }
            for (size_t slice = 0; slice < budgets.size(); ++slice) {
                if (slice == 20 && c.changed) {
                    const uint32_t at = 0x1000 + 4 * uint32_t(c.code.size() - 2);
                    fast.board.put32(at, c.changed);
                    plain.board.put32(at, c.changed);
                }
                const int32_t used = fast.run(budgets[slice]);
                ASSERT_EQ(used, plain.run(budgets[slice])) << "slice " << slice;
                ASSERT_GE(used, budgets[slice]) << "slice " << slice;
                for (int k = 0; k < 32; ++k) ASSERT_EQ(fast.cpu.reg(k), plain.cpu.reg(k)) << "slice " << slice << " reg " << k;
                ASSERT_EQ(fast.cpu.ip(), plain.cpu.ip()) << "slice " << slice;
                ASSERT_EQ(fast.cpu.pip(), plain.cpu.pip()) << "slice " << slice;
            }
            // Still in the loop, every slice run whole.
            EXPECT_GE(fast.cpu.ip(), 0x1000u);
            EXPECT_LT(fast.cpu.ip(), 0x1000u + 4 * uint32_t(c.code.size()));
        }
}

namespace {

// A loop polling the board's status word, against the plain interpreter: in slices of
// every length from 1 to 40 cycles and a few long ones, over RAM as a region and through
// the callbacks, the status changing between two slices (the loop then leaves at the
// same cycle). `steady` declares the status word to the processor. A loop that
// qualifies reads the port a few times a slice only; any other reads it as ever.
struct PollCase {
    const char* name;
    std::vector<uint32_t> code;  // at 0x1000, then a halt
    uint32_t before, after;      // the status word, then from a late slice on
    bool counted;                // the loop qualifies
};
void expectPollRunsAsPlain(const PollCase& c, void (*steady)(I80960KB&))
{
    for (bool mapped : {true, false})
        for (int32_t shift = 0; shift < 8; ++shift) {
            SCOPED_TRACE(testing::Message() << c.name << (mapped ? " mapped" : " through callbacks") << " shift " << shift);
            // The status changes after a slice of `shift` more cycles, so that some slice
            // ends inside an iteration.
            std::vector<int32_t> budgets;
            for (int32_t n = 1; n <= 40; ++n) budgets.push_back(n);
            for (int32_t n : {64, 1025, 7, 4097, 2, 20000}) budgets.push_back(n);
            if (shift) budgets.push_back(shift);
            const size_t change = budgets.size();
            for (int32_t n : {333, 9, 17}) budgets.push_back(n);
            Rig fast(mapped), plain(mapped);
            plain.cpu.set_plain(true);
            std::vector<uint32_t> code = c.code;
            code.push_back(halt());
            for (Rig* rig : {&fast, &plain}) {
                steady(rig->cpu);
                rig->load(code);
                for (int k = 0; k < 32; ++k) rig->cpu.set_reg(k, 0x1000u * uint32_t(k) + 0x10);
                rig->board.status = c.before;
            }
            for (size_t slice = 0; slice < budgets.size(); ++slice) {
                if (slice == change) fast.board.status = plain.board.status = c.after;
                const int32_t used = fast.run(budgets[slice]);
                ASSERT_EQ(used, plain.run(budgets[slice])) << "slice " << slice;
                for (int k = 0; k < 32; ++k) ASSERT_EQ(fast.cpu.reg(k), plain.cpu.reg(k)) << "slice " << slice << " reg " << k;
                ASSERT_EQ(fast.cpu.ac(), plain.cpu.ac()) << "slice " << slice;
                ASSERT_EQ(fast.cpu.ip(), plain.cpu.ip()) << "slice " << slice;
                ASSERT_EQ(fast.cpu.pip(), plain.cpu.pip()) << "slice " << slice;
            }
            EXPECT_EQ(fast.board.log.size(), plain.board.log.size());
            if (c.counted && mapped) EXPECT_LT(4 * fast.board.status_reads, plain.board.status_reads);
            else EXPECT_EQ(fast.board.status_reads, plain.board.status_reads);
        }
}

}  // namespace

// A status port polled (a byte load of the steady port and a bit test branching back to
// it) has its iterations counted at once. Loops that do not qualify (another register
// tested, a load that writes its own base, a port that is not the steady one, a
// sign-extending load) run as ever.
TEST(I960Control, PolledStatusPortRunsAsThePlainInterpreterRunsIt)
{
    const uint32_t at = Board::STATUS;
    // g14 the port's address, then the loop.
    auto with = [&](std::vector<uint32_t> loop) {
        std::vector<uint32_t> code{memb(LDA, g(14), 12), at};
        code.insert(code.end(), loop.begin(), loop.end());
        return code;
    };
    const PollCase cases[] = {
        {"bbc, absolute", with({memb(LDOB, g(6), 12), at + 2, cobr(BBC, 0, g(6), -8, true)}), 0, 1u << 16, true},
        {"bbs, absolute", with({memb(LDOB, g(6), 12), at + 2, cobr(BBS, 2, g(6), -8, true)}), 4u << 16, 0, true},
        {"bit number in a register", with({mema(LDA, g(3), 5), memb(LDOB, g(6), 12), at + 2, cobr(BBC, g(3), g(6), -8)}),
         0x01 << 16, 0x21 << 16, true},
        {"bit number the loaded byte", with({memb(LDOB, r(5), 12), at + 1, cobr(BBS, r(5), r(5), -8)}), 0x2500, 0x0300, true},
        {"base and offset", with({mema(LDOB, g(6), 3, g(14)), cobr(BBC, 7, g(6), -4, true)}), 0x7Fu << 24, 0xFFu << 24, true},
        {"base and displacement", with({memb(LDOB, g(6), 13, g(14)), 2, cobr(BBC, 1, g(6), -8, true)}), 0, 2u << 16, true},
        {"base alone", with({memb(LDA, g(14), 12), at + 2, memb(LDOB, g(6), 4, g(14)), cobr(BBC, 1, g(6), -4, true)}), 0,
         2u << 16, true},
        {"another register tested", with({memb(LDOB, g(6), 12), at + 2, cobr(BBC, 0, g(7), -8, true)}), 0, 1u << 16, false},
        {"the load writes its base", with({mema(LDOB, g(14), 0, g(14)), cobr(BBC, 0, g(14), -4, true)}), 0, 0, false},
        {"not the steady port", with({memb(LDOB, g(6), 12), Board::FIFO, cobr(BBC, 0, g(6), -8, true)}), 0, 0, false},
        {"ldib", with({memb(LDIB, g(6), 12), at + 2, cobr(BBC, 0, g(6), -8, true)}), 0, 1u << 16, false},
    };
    for (const PollCase& c : cases) expectPollRunsAsPlain(c, [](I80960KB& cpu) { cpu.set_steady_port(Board::STATUS, 4); });
}

// A mailbox word polled (a word load of steady memory, an and, and a compare branching
// back to the load, as a program waits for another board to clear a command) has its
// iterations counted at once. Loops that do not qualify (the and reads its own earlier
// result, the load writes its base, memory that is not declared steady, another
// operation than and) run as ever.
TEST(I960Control, PolledMailboxWordRunsAsThePlainInterpreterRunsIt)
{
    const uint32_t at = Board::STATUS;
    // g7 the mask and g14 the word's address, then the loop.
    auto with = [&](std::vector<uint32_t> loop) {
        std::vector<uint32_t> code{mema(LDA, g(7), 0xFF), memb(LDA, g(14), 12), at};
        code.insert(code.end(), loop.begin(), loop.end());
        return code;
    };
    const PollCase cases[] = {
        {"absolute, masked by a register", with({memb(LD, g(6), 12), at, reg(AND, g(6), g(7), g(6)), cobr(CMPOBNE, 0, g(6), -12, true)}),
         0x02, 0x100, true},
        {"base and offset, masked by a literal", with({mema(LD, g(6), 0, g(14)), reg(AND, g(6), 3, g(6), true), cobr(CMPOBNE, 0, g(6), -8, true)}),
         0x07, 0x04, true},
        {"into another register, until a bit is set", with({memb(LD, g(6), 12), at, reg(AND, g(5), 8, g(6), true), cobr(CMPOBE, 0, g(5), -12, true)}),
         0x10, 0x18, true},
        {"compared with a register", with({mema(LD, g(6), 0, g(14)), reg(AND, g(6), g(7), g(6)), cobr(CMPOBL, g(6), g(7), -8)}),
         0x1F0, 0x1FF, true},
        {"the and reads its own result", with({memb(LD, g(6), 12), at, reg(AND, g(5), g(5), g(6)), cobr(CMPOBNE, 0, g(5), -12, true)}),
         0x3F, 0, false},
        {"the load writes its base", with({mema(LD, g(14), 0, g(14)), reg(AND, g(6), 3, g(14), true), cobr(CMPOBNE, 0, g(6), -8, true)}),
         0, 0, false},
        {"not steady memory", with({memb(LD, g(6), 12), Board::FIFO, reg(AND, g(6), g(7), g(6)), cobr(CMPOBNE, 0, g(6), -12, true)}),
         0, 0, false},
        {"or", with({memb(LD, g(6), 12), at, reg(OR, g(6), g(7), g(6)), cobr(CMPOBNE, 0, g(6), -12, true)}), 0, 0, false},
        {"a register the loop leaves compared", with({memb(LD, g(6), 12), at, reg(AND, g(6), g(7), g(6)), cobr(CMPOBNE, 0, g(8), -12, true)}),
         0x02, 0x100, true},
    };
    for (const PollCase& c : cases) expectPollRunsAsPlain(c, [](I80960KB& cpu) { cpu.set_steady_words(Board::STATUS, 4); });
}

TEST(I960Control, FiveNestedCallsSpillTheFifthFrameAndReturnsRestoreAll)
{
    // main and f1-f4 each set r4 to their number and call the next; f5 hits the
    // breakpoint, then everything returns, each function storing its r4.
    auto fn = [](uint32_t k, uint32_t next) {
        std::vector<uint32_t> f{mema(LDA, 4, 100 + k)};
        if (next) {
            f.push_back(ctrl(CALL, int32_t(next - (0x1000 + 0x40 * k + 4))));
        } else {
            f.push_back(memb(ST, 4, 12));  // the breakpoint ends the slice
            f.push_back(Board::BREAK);
        }
        f.push_back(mema(ST, 4, 0xE00 + 4 * k));
        f.push_back(k == 0 ? halt() : ret());
        return f;
    };
    for (int flush = 0; flush < 2; ++flush) {
        Rig rig;
        for (uint32_t k = 0; k <= 5; ++k) {
            std::vector<uint32_t> f = fn(k, k < 5 ? 0x1000 + 0x40 * (k + 1) : 0);
            if (k == 5 && flush) f.insert(f.begin() + 1, reg(FLUSHREG, 0, 0, 0));
            rig.board.put(0x1000 + 0x40 * k, f);
        }
        rig.cpu.deviceReset();
        rig.run(1000);
        ASSERT_EQ(rig.r(4), 105u);
        EXPECT_EQ(rig.cpu.cache_depth(), flush ? 0 : 5);
        // The fifth call wrote f4's locals to f4's frame, the caller's FP in r0 here.
        uint32_t f4_frame = rig.r(0) & ~63u;
        EXPECT_EQ(rig.board.get32(f4_frame + 16), 104u);
        if (flush) {
            // flushreg wrote the cached levels: the returns read them from memory.
            uint32_t f3_frame = rig.board.get32(f4_frame) & ~63u;
            EXPECT_EQ(rig.board.get32(f3_frame + 16), 103u);
            rig.board.put32(f3_frame + 16, 0x333);
        }
        rig.run(1000);
        EXPECT_EQ(rig.board.get32(0xE00 + 4 * 5), 105u);
        EXPECT_EQ(rig.board.get32(0xE00 + 4 * 4), 104u);
        EXPECT_EQ(rig.board.get32(0xE00 + 4 * 3), flush ? 0x333u : 103u);
        EXPECT_EQ(rig.board.get32(0xE00 + 4 * 2), 102u);
        EXPECT_EQ(rig.board.get32(0xE00 + 4 * 1), 101u);
        EXPECT_EQ(rig.board.get32(0xE00), 100u);
        EXPECT_EQ(rig.cpu.cache_depth(), 0);
        EXPECT_EQ(rig.r(31), 0x8000u);  // back in main's frame
    }
}

TEST(I960Control, CallsThroughTheSystemProcedureTable)
{
    Rig rig;
    rig.board.put32(0x400 + 48 + 4 * 3, 0x1100);
    rig.board.put32(0x400 + 48 + 4 * 4, 0x1102);  // a supervisor entry
    rig.board.put(0x1100, {mema(LDA, g(3), 0x55), ret()});
    rig.load({reg(CALLS, 0, 3, 0, true), reg(CALLS, 0, 4, 0, true), halt()});
    EXPECT_EQ(fatal_of(rig), "I960: system calls that jump into supervisor mode aren't yet supported\n");
    EXPECT_EQ(rig.g(3), 0x55u);
}

namespace {

// Interrupt set-up: the program lowers the priority to 0 (clearing the interrupted
// state), wires vector 0x42 (priority 8) to line 0 and 0x32 (priority 6) to line 1
// through synmov into ICR, then counts in g0 until the breakpoint. Handlers at 0x1400
// (vector 0x42) and 0x1500 (vector 0x32) count in g8 and g9.
struct IrqRig : Rig {
    IrqRig()
    {
        board.put32(0x200 + 36 + 4 * (0x42 - 8), 0x1400);
        board.put32(0x200 + 36 + 4 * (0x32 - 8), 0x1500);
        board.put32(0x900, 0x00003242);  // ICR: line 0 vector 0x42, line 1 0x32
        board.put(0x1400, {reg(ADDO, enc::g(8), 1, enc::g(8), true), memb(ST, enc::g(8), 12), Board::BREAK, ret()});
        board.put(0x1500, {reg(ADDO, enc::g(9), 1, enc::g(9), true), ret()});
        load({
            memb(LDA, enc::g(4), 12), 0x001F2000,     // mask
            reg(MOV, enc::g(5), 0, 0, true),
            reg(MODPC, enc::g(5), enc::g(4), enc::g(4)),        // priority 0, not interrupted
            memb(LDA, enc::g(6), 12), 0xFF000004,
            memb(LDA, enc::g(7), 12), 0x900,
            reg(SYNMOV, 0, enc::g(6), enc::g(7)),
            reg(ADDO, enc::g(0), 1, enc::g(0), true),      // 0x1024: count
            ctrl(B, -4),
        });
        run(40);  // set-up done, counting
    }
    uint32_t pending(int word) const { return board.get32(0x200 + 4 * word); }
};

}  // namespace

TEST(I960Interrupts, SynmovWiresIcrAndAnUnwiredLineDoesNothing)
{
    IrqRig rig;
    EXPECT_EQ(rig.cpu.icr(), 0x3242u);
    for (const auto& a : rig.board.log) EXPECT_FALSE(a.write) << std::hex << a.address;  // no memory written
    EXPECT_EQ((rig.cpu.process_controls() >> 16) & 31, 0u);
    rig.cpu.execute_set_input(2, 1);  // ICR byte 2 is 0
    EXPECT_FALSE(rig.cpu.immediate_pending());
    EXPECT_EQ(rig.pending(0), 0u);
    // Lines beyond 0-3 are refused before anything is recorded.
    rig.cpu.execute_set_input(4, 1);
    rig.cpu.execute_set_input(-1, 1);
    rig.cpu.execute_set_input(1000, 1);
    EXPECT_FALSE(rig.cpu.immediate_pending());
}

TEST(I960Interrupts, ImmediateInterruptIsTakenAtTheNextSliceAndReturnRestoresControls)
{
    IrqRig rig;
    uint32_t counted = rig.g(0);
    rig.cpu.set_ac(0x40000002);
    // Raised from inside a callback mid-slice: the slice goes on counting.
    rig.board.on_read = [&](uint32_t a) {
        if (a == 0x10001234) rig.cpu.execute_set_input(0, 1);
    };
    rig.board.put32(0x1028, memb(LD, g(3), 12));  // the loop reads the board once
    rig.board.put32(0x102C, 0x10001234);
    rig.board.put32(0x1030, ctrl(B, -12));
    rig.cpu.set_reg(g(0), 0);
    rig.run(12);  // the interrupt arrives mid-slice; the slice goes on counting
    EXPECT_TRUE(rig.cpu.immediate_pending());
    EXPECT_EQ(rig.g(8), 0u);
    counted = rig.g(0);
    EXPECT_GE(counted, 2u);
    rig.board.on_read = nullptr;
    rig.run(20);  // the handler runs first, ends the slice at its breakpoint
    EXPECT_EQ(rig.g(8), 1u);
    EXPECT_EQ(rig.g(0), counted);
    EXPECT_EQ((rig.cpu.process_controls() >> 16) & 31, 8u);
    EXPECT_EQ(rig.cpu.process_controls() & 0x2002, 0x2002u);
    // The frame holds the old PC, AC and vector - 8.
    uint32_t fp = rig.r(31);
    EXPECT_EQ(rig.board.get32(fp - 12), 0x40000002u);
    EXPECT_EQ(rig.board.get32(fp - 8), 0x42u - 8);
    rig.cpu.set_ac(0);
    rig.run(20);
    EXPECT_EQ(rig.cpu.ac(), 0x40000002u);
    EXPECT_EQ((rig.cpu.process_controls() >> 16) & 31, 0u);
    EXPECT_GT(rig.g(0), counted);
}

TEST(I960Interrupts, ASecondInterruptIsPostedAndTakenOnReturnFromTheFirst)
{
    IrqRig rig;
    rig.cpu.execute_set_input(0, 1);
    rig.cpu.execute_set_input(1, 1);  // an immediate one waits: posted
    EXPECT_EQ(rig.pending(0), 1u << 6);
    EXPECT_EQ(rig.pending(1 + 0x32 / 32), 1u << (0x32 & 31));
    rig.run(20);  // vector 0x42 taken, breakpoint inside its handler
    EXPECT_EQ(rig.g(8), 1u);
    EXPECT_EQ(rig.g(9), 0u);
    rig.run(30);  // ret restores priority 0, priority 6 is above it: taken
    EXPECT_EQ(rig.g(9), 1u);
    EXPECT_EQ(rig.pending(0), 0u);
    EXPECT_EQ(rig.pending(2), 0u);
}

TEST(I960Interrupts, ModpcAndIacMessagesLookAtPostedInterrupts)
{
    IrqRig rig;
    // Raise the priority to 10, post vector 0x32 (priority 6) by hand, then lower the
    // priority with modpc: the posted interrupt is taken.
    rig.board.put32(0x200, 1u << 6);
    rig.board.put32(0x200 + 4 + 4, 1u << (0x32 & 31));
    rig.board.put32(0xA00, 0x41000000);  // IAC: test pending interrupts
    rig.board.put(0x1800, {
        memb(LDA, g(4), 12), 0x001F0000,
        memb(LDA, g(5), 12), 0x000A0000,
        reg(MODPC, g(5), g(4), g(4)),  // priority 10: nothing yet
        memb(LDA, g(10), 12), 0xFF000010,
        memb(LDA, g(11), 12), 0xA00,
        reg(SYNMOVQ, 0, g(10), g(11)),  // IAC 0x41 at priority 10: still nothing
        reg(MOV, g(5), 0, 0, true),
        reg(MODPC, g(5), g(4), g(4)),  // priority 0: taken now
        halt(),
    });
    rig.cpu.set_reg(g(9), 0);
    rig.board.put(0x1500, {reg(ADDO, g(9), 1, g(9), true), ret()});
    // Jump there from the counting loop.
    rig.board.put32(0x1028, ctrl(B, 0x1800 - 0x1028));
    rig.run(200);
    EXPECT_EQ(rig.g(9), 1u);
    EXPECT_EQ(rig.board.get32(0x200), 0u);

    // IAC 0x41 with the priority already low takes it straight away.
    IrqRig rig2;
    rig2.board.put32(0x200, 1u << 6);
    rig2.board.put32(0x200 + 8, 1u << (0x32 & 31));
    rig2.board.put32(0xA00, 0x41000000);
    rig2.board.put(0x1800, {memb(LDA, g(10), 12), 0xFF000010, memb(LDA, g(11), 12), 0xA00,
                            reg(SYNMOVQ, 0, g(10), g(11)), halt()});
    rig2.board.put32(0x1028, ctrl(B, 0x1800 - 0x1028));
    rig2.run(200);
    EXPECT_EQ(rig2.g(9), 1u);
}

TEST(I960Interrupts, IacMessagesSetControlBlocksOrStop)
{
    Rig rig;
    rig.board.put(0xA00, {0x93000000, 0x600, 0x700, 0x1100});
    rig.board.put(0xA10, {0x80000000, 0xB00, 0, 0});
    rig.board.put(0xA20, {0x12345678, 1, 2, 3});
    rig.board.put(0x1100, {memb(LDA, g(11), 12), 0xA10, reg(SYNMOVQ, 0, g(10), g(11)),
                           memb(LDA, g(11), 12), 0xA20, reg(SYNMOVQ, 0, g(10), g(11))});
    rig.load({memb(LDA, g(10), 12), 0xFF000010, memb(LDA, g(11), 12), 0xA00, reg(SYNMOVQ, 0, g(10), g(11)), halt()});
    EXPECT_EQ(fatal_of(rig), "I960: 1114: IAC 12345678 00000001 00000002 00000003\n");
    EXPECT_EQ(rig.board.get32(0xB00), 0x600u);  // SAT and PRCB as 0x93 set them
    EXPECT_EQ(rig.board.get32(0xB04), 0x700u);
}

TEST(I960Memory, LoadsStoresAndAddressingModes)
{
    Rig rig;
    rig.board.put(0x800, {0x80FF8081, 0x11223344, 0x55667788, 0x99AABBCC});
    rig.load({
        mema(LDOB, g(0), 0x800),
        mema(LDIB, g(1), 0x800),
        mema(LDIS, g(2), 0x802),
        memb(LD, g(3), 7, 4, 5, 2),       // r4 + (r5 << 2)
        memb(LDQ, g(8), 13, 4), 0x0,      // r4 + 0
        memb(LDA, g(4), 5), 0x10,         // the instruction's end + 0x10
        memb(ST, g(3), 14, 0, 5, 3), 0x900,  // (r5 << 3) + 0x900
        mema(STOS, g(0), 0x904),
        halt(),
    });
    rig.cpu.set_reg(4, 0x800);
    rig.cpu.set_reg(5, 1);
    rig.run(100);
    EXPECT_EQ(rig.g(0), 0x81u);
    EXPECT_EQ(rig.g(1), 0xFFFFFF81u);
    EXPECT_EQ(rig.g(2), 0xFFFF80FFu);
    EXPECT_EQ(rig.g(3), 0x11223344u);
    EXPECT_EQ(rig.g(8), 0x80FF8081u);
    EXPECT_EQ(rig.g(11), 0x99AABBCCu);
    EXPECT_EQ(rig.g(4), 0x1020u + 0x10);
    EXPECT_EQ(rig.board.get32(0x908), 0x11223344u);
    EXPECT_EQ(rig.board.get32(0x904) & 0xFFFF, 0x81u);
}

TEST(I960Memory, UnalignedAccessesSplitIntoBytes)
{
    Rig rig(false);  // memory through the callbacks, so every access is seen
    rig.board.log_ram = true;
    rig.board.put(0x800, {0x44332211, 0x88776655});
    rig.board.put(0x1000, {mema(LDOS, g(0), 0x801), mema(LD, g(1), 0x803), mema(ST, g(1), 0x901), halt()});
    rig.cpu.deviceReset();
    rig.board.log.clear();
    rig.run(14);
    EXPECT_EQ(rig.g(0), 0x3322u);
    EXPECT_EQ(rig.g(1), 0x77665544u);
    std::vector<std::pair<uint32_t, uint32_t>> data;
    for (const auto& a : rig.board.log)
        if (a.address < 0x1000 || a.address > 0x1010) data.push_back({a.address, a.size});
    std::vector<std::pair<uint32_t, uint32_t>> expected{{0x801, 1}, {0x802, 1}, {0x803, 1}, {0x804, 1},
                                                        {0x805, 1}, {0x806, 1}, {0x901, 1}, {0x902, 1},
                                                        {0x903, 1}, {0x904, 1}};
    EXPECT_EQ(data, expected);
    EXPECT_EQ(rig.board.get32(0x900), 0x66554400u);
}

TEST(I960Memory, MultiWordTransfersFollowTheBurstFlag)
{
    Rig rig;
    rig.board.fifo = {1, 2, 3, 4};
    rig.load({memb(LDQ, g(0), 12), Board::FIFO, memb(STT, g(0), 12), Board::FIFO, memb(LDL, g(4), 12), 0x800, halt()});
    rig.board.put(0x800, {0xA, 0xB});
    rig.run(100);
    EXPECT_EQ(rig.g(0), 1u);
    EXPECT_EQ(rig.g(3), 4u);
    EXPECT_EQ(rig.g(4), 0xAu);
    EXPECT_EQ(rig.g(5), 0xBu);
    ASSERT_EQ(rig.board.log.size(), 7u);
    for (const auto& a : rig.board.log) EXPECT_EQ(a.address, Board::FIFO);
    EXPECT_EQ(rig.board.fifo_out, (std::vector<uint32_t>{1, 2, 3}));
}

TEST(I960Memory, StalledLoadQuadResumesAtItsThirdWord)
{
    Rig rig;
    rig.board.stall_queue = {0x10, 0x11};
    rig.load({memb(LDQ, g(0), 12), Board::STALLPORT, reg(ADDO, g(5), 1, g(5), true), halt()});
    for (int k = 0; k < 4; ++k) rig.cpu.set_reg(g(k), 0xEEEE);
    int32_t used = rig.run(100);
    EXPECT_EQ(used, 100);  // the stall ends the slice
    EXPECT_EQ(rig.g(0), 0x10u);
    EXPECT_EQ(rig.g(1), 0x11u);
    EXPECT_EQ(rig.g(2), 0xEEEEu);
    EXPECT_EQ(rig.g(3), 0xEEEEu);
    EXPECT_TRUE(rig.cpu.burst_mode());
    EXPECT_EQ(rig.cpu.ip(), 0x1000u);
    rig.run(100);  // still empty: stalls again on the same word
    EXPECT_TRUE(rig.cpu.burst_mode());
    rig.board.log.clear();
    rig.board.stall_queue = {0x12, 0x13};
    rig.run(100);
    EXPECT_FALSE(rig.cpu.burst_mode());
    EXPECT_EQ(rig.g(2), 0x12u);
    EXPECT_EQ(rig.g(3), 0x13u);
    EXPECT_EQ(rig.g(5), 1u);  // went on with the next instruction
    ASSERT_EQ(rig.board.log.size(), 2u);
    EXPECT_EQ(rig.board.log[0].address, Board::STALLPORT + 8);
    EXPECT_EQ(rig.board.log[1].address, Board::STALLPORT + 8);
}

TEST(I960Memory, StalledStoreQuadWritesTheStalledWordAgain)
{
    Rig rig;
    rig.board.stall_burst = false;
    rig.board.refuse_at = 2;  // the third word is refused once
    rig.load({memb(STQ, g(0), 12), Board::STALLPORT, halt()});
    for (int k = 0; k < 4; ++k) rig.cpu.set_reg(g(k), 0x20 + k);
    rig.run(100);
    EXPECT_TRUE(rig.cpu.burst_mode());
    EXPECT_EQ(rig.board.stall_out, (std::vector<uint32_t>{0x20, 0x21}));
    rig.run(100);
    EXPECT_FALSE(rig.cpu.burst_mode());
    EXPECT_EQ(rig.board.stall_out, (std::vector<uint32_t>{0x20, 0x21, 0x22, 0x23}));
    size_t third = 0;
    for (const auto& a : rig.board.log) third += a.write && a.data == 0x22;
    EXPECT_EQ(third, 2u);  // refused, then written again
}

TEST(I960Memory, SingleLoadThatStallsRunsAgainWhole)
{
    Rig rig;
    rig.load({memb(LD, g(0), 12), Board::STALLPORT, halt()});
    rig.cpu.set_reg(g(0), 0x77);
    rig.run(50);
    EXPECT_EQ(rig.g(0), 0x77u);
    EXPECT_FALSE(rig.cpu.burst_mode());
    EXPECT_EQ(rig.cpu.ip(), 0x1000u);
    rig.board.stall_queue = {0x99};
    rig.run(50);
    EXPECT_EQ(rig.g(0), 0x99u);
}

TEST(I960Faults, FatalTextsNameTheInstruction)
{
    struct Case {
        const char* name;
        std::vector<uint32_t> code;
        uint32_t ac;
        const char* text;
    };
    const Case cases[] = {
        {"major below 0x08", {0x02000000}, 0, "I960: 1000: Unhandled 02\n"},
        {"major 0x38", {cobr(0x38, 0, 0, 0)}, 0, "I960: 1000: Unhandled 38\n"},
        {"major above 0xCA", {0xD0000000}, 0, "I960: 1000: Unhandled d0\n"},
        {"minor 58.5", {reg({0x58, 5}, 0, 0, 0)}, 0, "I960: 1000: Unhandled 58.5\n"},
        {"minor 66.1", {reg({0x66, 1}, 0, 0, 0)}, 0, "I960: 1000: Unhandled 66.1\n"},
        {"minor 68.4 (fp)", {reg({0x68, 4}, 0, 0, 0)}, 0, "I960: 1000: Unhandled 68.4\n"},
        {"minor 79.0 (fp)", {reg({0x79, 0}, 0, 0, 0)}, 0, "I960: 1000: Unhandled 79.0\n"},
        {"set_ri", {reg(ADDO, 3, 0, 0, false, false, true)}, 0, "I960: 1000: set_ri on literal?\n"},
        {"set_ri2", {reg(EDIV, 3, 1, 0, true, false, true)}, 0, "I960: 1000: set_ri2 on literal?\n"},
        {"set_ri64", {reg(EMUL, 3, 0, 0, false, false, true)}, 0, "I960: 1000: set_ri64 on literal?\n"},
        {"set_rif", {reg(ADDR, 4, 0, 0, false, false, true)}, 0, "I960: 1000: set_rif on literal?\n"},
        {"set_rifl", {reg(ADDRL, 5, 0, 0, false, false, true)}, 0, "I960: 1000: set_rifl on literal?\n"},
        {"cvtri into a literal", {reg(CVTRI, 0, 0, 0, false, false, true)}, 0, "I960: 1000: set_ri on literal?\n"},
        {"MEMB mode 6", {memb(LD, 0, 6)}, 0, "I960: 1000: unhandled MEMB mode 6\n"},
        {"return mode 3", {reg(MOV, 0, 3, 0, true), ret()}, 0, "I960: 1004: Unsupported return mode 3\n"},
        {"faultno", {ctrl(FAULTNO, 0)}, 0, "Taking the fault on a FAULT insn not yet supported\n"},
        {"faultg", {ctrl(FAULTG, 0)}, 1, "Taking the fault on a FAULT insn not yet supported\n"},
    };
    for (const Case& c : cases) {
        Rig rig;
        std::vector<uint32_t> code = c.code;
        code.push_back(halt());
        rig.load(code);
        rig.cpu.set_ac(c.ac);
        EXPECT_EQ(fatal_of(rig), c.text) << c.name;
    }
    // The fault instructions do nothing when their condition fails.
    Rig rig;
    rig.load({ctrl(FAULTNO, 0), ctrl(FAULTG, 0), mema(LDA, g(0), 9), halt()});
    rig.cpu.set_ac(2);
    EXPECT_EQ(fatal_of(rig, 20), "");
    EXPECT_EQ(rig.g(0), 9u);
}

TEST(I960Faults, ConditionCodeIsWrittenBeforeTheLiteralStop)
{
    Rig rig;
    rig.load({reg(SCANBIT, 3, 0, 0, true, false, true), halt()});
    rig.cpu.set_ac(7);
    EXPECT_EQ(fatal_of(rig), "I960: 1000: set_ri on literal?\n");
    EXPECT_EQ(rig.cpu.ac() & 7, 0u);
}

TEST(I960Reset, ReadsTheControlBlockAndSetsTheFirstFrame)
{
    Rig rig;
    rig.board.put32(0, 0x345);
    rig.board.put32(12, 0x2000);
    rig.cpu.set_reg(5, 9);
    rig.cpu.deviceReset();
    EXPECT_EQ(rig.cpu.ip(), 0x2000u);
    EXPECT_EQ(rig.cpu.process_controls(), 0x001F2002u);
    EXPECT_EQ(rig.cpu.icr(), 0xFF000000u);
    EXPECT_EQ(rig.r(31), 0x8000u);
    EXPECT_EQ(rig.r(1), 0x8040u);
    EXPECT_EQ(rig.r(5), 0u);
    EXPECT_EQ(rig.cpu.state_value(32), 0x345u);
    EXPECT_EQ(rig.cpu.state_value(33), 0x100u);
    EXPECT_EQ(rig.cpu.state_value(36), 0x2000u);
}

TEST(I960Memory, EarlierRegionsKeepTheirAddressesAndMirrorsRepeat)
{
    Rig rig(false);
    std::vector<uint8_t> small(0x100, 0x5A);
    rig.cpu.space(0).add_region(0x2000, 0x20FF, small.data(), 0x100, 0xFF, true, 1);  // first: wins
    rig.cpu.space(0).add_region(0, 0x3FFFF, rig.board.ram.data(), 0x10000, 0xFFFF, true, 1);
    rig.board.put(0x1FFC, {0x11111111});
    rig.board.put(0x2000, {0x22222222});
    rig.board.put(0x2100, {0x33333333});
    rig.board.put(0x0800, {0x44444444});
    rig.board.put(0xFFFC, {0x66554433});
    rig.board.put(0x0000, {0x300});
    rig.load({memb(LD, g(0), 12), 0x1FFC, memb(LD, g(1), 12), 0x2000, memb(LD, g(2), 12), 0x2100,
              memb(LD, g(3), 12), 0x1FFC, memb(LD, g(4), 12), 0x10800, memb(ST, g(3), 12), 0x2010,
              memb(LD, g(5), 12), 0xFFFE, halt()});
    rig.run(200);
    EXPECT_EQ(rig.g(0), 0x11111111u);
    EXPECT_EQ(rig.g(1), 0x5A5A5A5Au);
    EXPECT_EQ(rig.g(2), 0x33333333u);
    EXPECT_EQ(rig.g(3), 0x11111111u);
    EXPECT_EQ(rig.g(4), 0x44444444u);
    EXPECT_EQ(small[0x10], 0x11);
    EXPECT_EQ(rig.board.get32(0x2010), 0u);
    // Across the mirror's end: bytes 0xFFFE, 0xFFFF, then 0x10000 and 0x10001 (RAM 0, 1).
    EXPECT_EQ(rig.g(5), 0x03006655u);
}
