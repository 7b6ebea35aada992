/*
 * Runs short hand-encoded programs on a Rig, one fresh board per case, and checks registers,
 * memory, flags and clock counts against values worked out by hand. A test presets processor
 * state, places code at 0x40 with load() or a direct copy, advances it with step() or run(), then
 * reads the fields back. The table-driven tests keep their rows in small structs, and the lambdas
 * in them prepare and inspect the processor. Saved-record tests run a longer looping program and
 * compare whole records, so state left out of the comparison by the small cases is covered there.
 */
#include "systems/namco22/NS22Fatal.hpp"
#include "systems/namco22/tms320c25/TMS320C25.hpp"
#include "systems/namco22/tms320c25/tests/TMS320C25TestRig.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <memory>
#include <string>

namespace vantile::namco22 {
namespace {

using namespace testing::enc;
using testing::Rig;

// The masks on this line belong to ST1 and those on the next to ST0. Both are plain uint16_t, so
// the compiler accepts a mask used on the wrong register and the check then looks at an unrelated
// bit.
constexpr uint16_t kC = TMS320C2x::ST1_C, kSXM = TMS320C2x::ST1_SXM, kTC = TMS320C2x::ST1_TC;
constexpr uint16_t kOV = TMS320C2x::ST0_OV, kOVM = TMS320C2x::ST0_OVM, kINTM = TMS320C2x::ST0_INTM;

// --- The encoder against words decoded by hand from the user's guide ---------------------

TEST(TMS320C25Encoder, MatchesHandDecodedWords) {
    // Worked out: 0x04 << 8 gives 0x0400, the indirect bit adds 0x80, kInc is 2 << 4 = 0x20, and a
    // next ARP of 1 adds 0x08 | 1, which makes 0x04A9. Without a next ARP bit 3 stays clear, as in
    // the 0x55A0 case below.
    EXPECT_EQ(ind(ADD(4), kInc, 1), 0x04A9);     // ADD *+,4,AR1
    EXPECT_EQ(ind(MAR, kNone, 0), 0x5588);       // LARP AR0
    EXPECT_EQ(ind(MAR, kInc), 0x55A0);           // MAR *+
    EXPECT_EQ(ind(SACL(0), kInc, 2), 0x60AA);    // SACL *+,0,AR2
    EXPECT_EQ(dir(LAC(0), 0x60), 0x2060);        // LAC 60h
    EXPECT_EQ(BANZ(), 0xFB90);                   // BANZ pma,*-
    EXPECT_EQ(LDPK(6), 0xC806);
    EXPECT_EQ(LALK(4), 0xD401);                  // LALK k,4
    EXPECT_EQ(RPTK(15), 0xCB0F);
    EXPECT_EQ(ind(MAC, kInc), 0x5DA0);           // MAC pma,*+
    EXPECT_EQ(NORM(kInc), 0xCEA2);               // NORM *+
}

// --- Reset, layout, mapping -------------------------------------------------------------------

TEST(TMS320C25Reset, SetsTheDocumentedStatusAndRegisters) {
    Rig r;
    EXPECT_EQ(r.cpu.ST1, 0x07F0);
    EXPECT_EQ(r.cpu.ST0 & 0x0600, 0x0600);  // INTM and the fixed bit
    EXPECT_EQ(r.cpu.TIM, 0xFFFF);
    EXPECT_EQ(r.cpu.PRD, 0xFFFF);
    EXPECT_EQ(r.cpu.IMR, 0xFFC0);
    EXPECT_EQ(r.cpu.block_address_state, 1u);
    // Adding or dropping a saved item changes this count and the size on the next line. The
    // damaged-record test pokes fixed byte offsets, so a new item placed ahead of them needs those
    // offsets moved as well.
    EXPECT_EQ(r.cpu.saved_items().size(), 27u + 1 + 3);
    EXPECT_EQ(r.cpu.saved_size(), TMS320C2x::kCoreRecordSize + 512 + 512 + 64);
    // ARB and TC survive a reset, CNF does not.
    r.cpu.ST1 = 0xF800 | 0x1000 | 0x0180;
    // cnfp() moves the block into program space before the reset, so the two page checks below
    // show that the reset undoes the mapping and not just the status bit. In the wanted value
    // 0xE800 is what survives of 0xF800 once 0x1000 is gone.
    r.cpu.cnfp();
    r.cpu.deviceReset();
    EXPECT_EQ(r.cpu.ST1, 0xE800 | 0x07F0);
    EXPECT_EQ(r.cpu.data.page[2], r.cpu.B0);
    EXPECT_EQ(r.cpu.program.page[0xFF], nullptr);
}

// Passing a ROM makes the Rig set mp_mc_mode to 0 and hand over the pointer before deviceStart().
// The 4096 words cover 0x0000 to 0x0FFF, so 0x1000 is the first address that reads the zero-filled
// RAM again.
TEST(TMS320C25Memory, OnChipLayoutAndInternalRom) {
    std::vector<uint16_t> rom(4096);
    // Each word carries its own address on top of 0xA000, so a read from a wrong address shows up
    // as a wrong value: 0x0123 has to give 0xA123.
    for (unsigned i = 0; i < rom.size(); ++i) rom[i] = static_cast<uint16_t>(0xA000 + i);
    Rig r(rom.data());
    EXPECT_EQ(r.cpu.program.rd(0x0123), 0xA123);
    r.cpu.program.wr(0x0123, 0);  // ROM: dropped
    EXPECT_EQ(rom[0x123], 0xA123);
    EXPECT_EQ(r.cpu.program.rd(0x1000), 0);  // RAM above it
    r.cpu.data_write(0x0010, 0x1234);        // reserved: ignored
    EXPECT_EQ(r.cpu.data_read(0x0010), 0);
    r.cpu.data_write(0x0061, 0x5678);
    EXPECT_EQ(r.cpu.B2[1], 0x5678);
    r.cpu.data_write(0x0305, 0x9ABC);
    EXPECT_EQ(r.cpu.B1[5], 0x9ABC);
    // The Rig maps data pages only below 0x80, so address 0x9000 is served by its read callback,
    // which looks the word up in ext.
    r.ext[0x9000] = 0x4444;  // unmapped: callbacks
    EXPECT_EQ(r.cpu.data_read(0x9000), 0x4444);
}

TEST(TMS320C25Memory, CnfpAndCnfdMoveB0AndStateLoadRestoresTheMapping) {
    Rig r;
    r.cpu.B0[0] = 0xABCD;
    // The callback holds a different word at the same data address as B0[0], so the accumulator
    // tells which of the two was read. LDPK(4) selects 4 * 128 = 0x0200.
    r.ext[0x0200] = 0x5555;
    r.load({CNFP, LDPK(4), dir(LAC(0), 0x00)});
    r.steps(3);
    EXPECT_EQ(r.cpu.ACC, 0x5555u);  // data 0x0200 reaches the callback
    EXPECT_EQ(r.cpu.program.rd(0xFF00), 0xABCD);

    // A second board starts in the reset mapping, with the block in data space. Restoring the
    // record has to rebuild the page pointers from the saved status, as copying registers alone
    // would leave program page 0xFF empty.
    Rig other;
    ASSERT_TRUE(other.cpu.restore_record(r.cpu.save_record()));
    EXPECT_EQ(other.cpu.program.rd(0xFF00), 0xABCD);
    EXPECT_EQ(other.cpu.data.page[2], nullptr);

    // load() sets the PC back to 0x40 and leaves the other registers alone, so CNFD runs in the
    // state the first program left. The block keeps its contents across the move back.
    r.load({CNFD});
    r.step();
    EXPECT_EQ(r.cpu.data_read(0x0200), 0xABCD);
    EXPECT_EQ(r.cpu.program.page[0xFF], nullptr);
}

TEST(TMS320C25Memory, Lst1ThatChangesCnfMovesB0Too) {
    Rig r;
    r.cpu.B0[3] = 0x7777;
    // 0x1180 is the 0x1000 bit plus the two fixed bits 0x0180. The direct operand 0x60 on data
    // page 0 is B2[0], so LST1 loads exactly this word.
    r.cpu.B2[0] = 0x1180;  // CNF set
    r.load({dir(LST1, 0x60)});
    r.step();
    EXPECT_TRUE(r.cpu.ST1 & TMS320C2x::ST1_CNF);
    EXPECT_EQ(r.cpu.program.rd(0xFF03), 0x7777);
    EXPECT_EQ(r.cpu.data.page[2], nullptr);
}

// --- Cycle table --------------------------------------------------------------------------------

struct CycleCase {
    // Printed when the row fails; the tables have no other way to say which row it was.
    const char* what;
    std::vector<uint16_t> code;
    // May be null, which the loop tests before calling it. It receives only the processor, so a
    // row that needs program words or ports belongs in ProgramCase instead.
    std::function<void(TMS320C25&)> setup;
    // Input clocks, four to a machine cycle, for one step(). That step covers a repeat with its
    // whole repeated instruction and also an interrupt entry.
    int clocks;
};

TEST(TMS320C25Cycles, TableOfInstructionClocks) {
    // RPTK n runs the next instruction n + 1 times within the same step: RPTK 3 with ADD is 4 for
    // RPTK, 4 more for the repeat and 4 * 4 for the ADDs, 24 in all. A row that costs nothing
    // needs a second instruction, because step() goes on until at least one clock is spent.
    const std::vector<CycleCase> cases = {
        {"ADD direct", {dir(ADD(0), 0x60)}, nullptr, 4},
        {"LACK", {LACK(1)}, nullptr, 4},
        {"LALK", {LALK(0), 0x1234}, nullptr, 8},
        {"LRLK", {LRLK(3), 0x1234}, nullptr, 8},
        {"BR", {BR, 0x0040}, nullptr, 8},
        {"CALL", {CALL, 0x0040}, nullptr, 8},
        {"RET", {RET}, nullptr, 8},
        {"BANZ", {BANZ(), 0x0040}, nullptr, 8},
        {"SST", {dir(SST, 0x60)}, nullptr, 4},
        {"NORM", {NORM()}, nullptr, 4},
        {"IN", {dir(IN(1), 0x60)}, nullptr, 8},
        {"OUT", {dir(OUT(1), 0x60)}, nullptr, 8},
        {"IDLE", {IDLE}, nullptr, 12},
        {"TBLR from RAM", {dir(TBLR, 0x60)}, [](TMS320C25& c) { c.ACC = 0x1000; }, 16},
        {"TBLR from B0 as program", {dir(TBLR, 0x60)}, [](TMS320C25& c) { c.cnfp(); c.ACC = 0xFF10; }, 12},
        {"TBLW internal operand", {dir(TBLW, 0x60)}, [](TMS320C25& c) { c.ACC = 0x1000; }, 12},
        {"TBLW external operand", {dir(TBLW, 0x00)}, [](TMS320C25& c) { c.ST0 |= 0x10; c.ACC = 0x1000; }, 16},
        {"MAC", {dir(MAC, 0x60), 0x0800}, nullptr, 16},
        {"MACD", {dir(MACD, 0x60), 0x0800}, nullptr, 16},
        {"BLKP", {dir(BLKP, 0x60), 0x0800}, nullptr, 16},
        {"BLKD", {dir(BLKD, 0x60), 0x0300}, nullptr, 12},
        {"unassigned 0xCE10 costs nothing", {0xCE10, LACK(1)}, nullptr, 4},
        {"unassigned 0xD007 costs nothing", {0xD007, LACK(1)}, nullptr, 4},
        {"RPTK 3 with ADD", {RPTK(3), dir(ADD(0), 0x60)}, nullptr, 4 + 4 + 4 * 4},
        {"RPTK 2 with MAC", {RPTK(2), dir(MAC, 0x60), 0x0800}, nullptr, 4 + 4 + 3 * 12},
        {"interrupt entry, then ADD at 0x0002", {LACK(1)}, [](TMS320C25& c) { c.ST0 &= ~kINTM; c.IMR = 1; c.IFR = 1; }, 12 + 4},
    };
    for (const auto& c : cases) {
        Rig r;
        if (c.setup) c.setup(r.cpu);
        // load() takes an initializer_list and cannot accept the vector of a row, so the words are
        // copied and the PC is set by hand, here and in the other table loops.
        uint16_t a = 0x40;
        for (uint16_t w : c.code) r.prog[a++] = w;
        r.cpu.PC = 0x40;
        // step() gives run() a budget of 1 and returns 1 minus the remainder: an instruction of 4
        // clocks leaves -3, hence 4. In the interrupt row the zero-filled word at 0x0002 decodes
        // as ADD, which accounts for the 4 after the entry's 12.
        EXPECT_EQ(r.step(), c.clocks) << c.what;
    }
}

// The execution loop runs the common instructions with their clocks written in place:
// every main-table instruction (but those that add clocks of their own or repeat the next
// one) must still cost what its table entry says.
TEST(TMS320C25Cycles, EveryMainInstructionCostsItsTableClocks) {
    const auto& table = tms320c25_main_table();
    for (unsigned hi = 0; hi < 256; ++hi) {
        // RPT and RPTK, TBLR and TBLW, MACD and MAC, BLKP and BLKD: their cost depends on the
        // operands or on the next instruction, and the cycle table above has rows for them. The
        // 0xCE and 0xDx groups are skipped below because their low or second digit selects the
        // instruction.
        const bool own = hi == 0x4B || hi == 0xCB || hi == 0x58 || hi == 0x59 || hi == 0x5C || hi == 0x5D || hi == 0xFC || hi == 0xFD;
        // An entry of 0 cycles would let the step run on into the following word, so its clocks
        // could not be compared with the table.
        if (hi == 0xCE || (hi & 0xF0) == 0xD0 || own || table[hi].cycles == 0) continue;
        for (uint16_t low : {0x60, 0x88}) {  // direct, and indirect with AR0 stepped
            Rig r;
            r.prog[0x40] = static_cast<uint16_t>(hi << 8 | low);
            // Serves as the second word of two-word instructions; for a branch it is a valid
            // target. For one-word instructions it is not reached, since the budget of 1 is
            // already spent.
            r.prog[0x41] = 0x0040;
            r.cpu.PC = 0x40;
            EXPECT_EQ(r.step(), table[hi].cycles) << std::hex << "opcode " << r.prog[0x40];
        }
    }
}

TEST(TMS320C25Cycles, BudgetOfOneLeavesTheOvershoot) {
    Rig r;
    r.load({LACK(1), LACK(2)});
    // The remainder is the budget minus the clocks used: 1 - 4 = -3. An instruction that has
    // started is finished, so the result can be negative, and the caller has to subtract it from
    // the next budget to keep time.
    EXPECT_EQ(r.cpu.run(1), -3);
    EXPECT_EQ(r.cpu.ACC, 1u);
    // The board carries the overshoot into the next budget: 8 - 3 runs two more.
    EXPECT_EQ(r.cpu.run(8 - 3), -3);
    // From a budget of 5, LACK 2 at 0x41 leaves 1 clock, enough to start the zero word at 0x42.
    // That word is an ADD of data address 0, which reads 0 here, so the accumulator keeps 2 while
    // the PC moves on to 0x43.
    EXPECT_EQ(r.cpu.PC, 0x43);
    EXPECT_EQ(r.cpu.ACC, 2u);
}

// --- Arithmetic and flags -----------------------------------------------------------------------

struct ArithCase {
    const char* what;
    std::vector<uint16_t> code;
    uint32_t acc;
    uint16_t mem;  // data 0x60
    // The set mask is applied first and the clear mask second, so a bit in both ends up clear.
    // Several rows preset C to the opposite of the wanted value, so an instruction that leaves it
    // alone fails: NEG of 0 starts with C clear and wants it set.
    uint16_t st1Set, st1Clear, st0Set;
    uint32_t wantAcc;
    // Use -1 where the row makes no claim about the flag; 0 and 1 are compared exactly.
    int wantC, wantOV;  // -1: not checked
};

TEST(TMS320C25Arithmetic, TableOfResultsAndFlags) {
    // After a subtraction C is clear when there was a borrow: SUBK 1 from 0 wants C 0, SUBK 5 from
    // 5 wants C 1. Overflow sets OV in both modes, and OVM decides between wrapping and
    // saturating: 0x7FFFFFFF + 1 gives 0x80000000 with OVM 0 and stays 0x7FFFFFFF with OVM 1. ADLK
    // shifts the sign-extended -1 left by 4, so 0x100 - 0x10 = 0xF0.
    const std::vector<ArithCase> cases = {
        {"ADD S=4 with SXM", {dir(ADD(4), 0x60)}, 0, 0x8000, kSXM, 0, 0, 0xFFF80000u, -1, 0},
        {"ADD S=4 without SXM", {dir(ADD(4), 0x60)}, 0, 0x8000, 0, kSXM, 0, 0x00080000u, -1, 0},
        {"ADDK overflow, OVM 0", {ADDK(1)}, 0x7FFFFFFF, 0, 0, 0, 0, 0x80000000u, 0, 1},
        {"ADDK overflow, OVM 1", {ADDK(1)}, 0x7FFFFFFF, 0, 0, 0, kOVM, 0x7FFFFFFFu, 0, 1},
        {"SUBK borrow", {SUBK(1)}, 0, 0, 0, 0, 0, 0xFFFFFFFFu, 0, 0},
        {"SUBK to zero", {SUBK(5)}, 5, 0, 0, 0, 0, 0, 1, 0},
        {"SUBK underflow, OVM 1", {SUBK(1)}, 0x80000000u, 0, 0, 0, kOVM, 0x80000000u, 1, 1},
        {"ADDC with carry", {dir(ADDC, 0x60)}, 0xFFFF0000u, 0xFFFF, kC, 0, 0, 0, 1, 0},
        {"SUBB with borrow", {dir(SUBB, 0x60)}, 0, 0, 0, kC, 0, 0xFFFFFFFFu, 0, 0},
        {"NEG of 0", {NEG}, 0, 0, 0, kC, 0, 0, 1, 0},
        {"NEG of 0x80000000, OVM 0", {NEG}, 0x80000000u, 0, kC, 0, 0, 0x80000000u, 0, 1},
        {"NEG of 0x80000000, OVM 1", {NEG}, 0x80000000u, 0, 0, 0, kOVM, 0x7FFFFFFFu, 0, 1},
        {"NEG of 5", {NEG}, 5, 0, kC, 0, 0, 0xFFFFFFFBu, 0, 0},
        {"ABST", {ABST}, 0xFFFFFFFBu, 0, kC, 0, 0, 5, 0, 0},
        {"ADDH overflow, OVM 1", {dir(ADDH, 0x60)}, 0x7FFF0001u, 1, 0, 0, kOVM, 0x7FFF0001u, -1, 1},
        {"ADDH overflow, OVM 0", {dir(ADDH, 0x60)}, 0x7FFF0001u, 1, 0, 0, 0, 0x80000001u, -1, 1},
        {"ADDH carry", {dir(ADDH, 0x60)}, 0xFFFF0000u, 1, 0, kC, 0, 0x00000000u, 1, 0},
        {"SUBH clears C on borrow", {dir(SUBH, 0x60)}, 0x00010005u, 2, kC, 0, 0, 0xFFFF0005u, 0, 0},
        {"SUBS zero-extends", {dir(SUBS, 0x60)}, 0, 0xFFFF, kSXM, 0, 0, 0xFFFF0001u, 0, 0},
        {"ADDS zero-extends", {dir(ADDS, 0x60)}, 0, 0xFFFF, kSXM, 0, 0, 0x0000FFFFu, 0, 0},
        {"LAC sign-extends with SXM", {dir(LAC(1), 0x60)}, 0, 0x8001, kSXM, 0, 0, 0xFFFF0002u, -1, 0},
        {"ZALH", {dir(ZALH, 0x60)}, 0x1111, 0x8001, kSXM, 0, 0, 0x80010000u, -1, 0},
        {"ZALS", {dir(ZALS, 0x60)}, 0x1111, 0x8001, kSXM, 0, 0, 0x00008001u, -1, 0},
        {"ZALR rounds", {dir(ZALR, 0x60)}, 0, 0x1234, 0, 0, 0, 0x12348000u, -1, 0},
        {"SFR keeps the sign with SXM", {SFR}, 0x80000001u, 0, kSXM, 0, 0, 0xC0000000u, 1, 0},
        {"SFR without SXM", {SFR}, 0x80000001u, 0, 0, kSXM, 0, 0x40000000u, 1, 0},
        {"SFL", {SFL}, 0x80000001u, 0, 0, kC, 0, 0x00000002u, 1, 0},
        {"ROL through carry", {ROL}, 0x80000000u, 0, kC, 0, 0, 0x00000001u, 1, 0},
        {"ADLK shifted, sign-extended", {static_cast<uint16_t>(0xD002 | (4 << 8)), 0xFFFF}, 0x100, 0, kSXM, 0, 0,
         0x000000F0u, 1, 0},
        {"ANDK zero-extends", {uint16_t(0xD004), 0x00FF}, 0xFFFFFFFFu, 0, kSXM, 0, 0,
         0x000000FFu, -1, 0},
    };
    for (const auto& c : cases) {
        Rig r;
        r.cpu.ACC = c.acc;
        r.cpu.B2[0] = c.mem;
        // The reset value 0x07F0 already has SXM and C set, so a row that needs either of them off
        // must clear it explicitly.
        r.cpu.ST1 = static_cast<uint16_t>((r.cpu.ST1 | c.st1Set) & ~c.st1Clear);
        r.cpu.ST0 |= c.st0Set;
        uint16_t a = 0x40;
        for (uint16_t w : c.code) r.prog[a++] = w;
        r.cpu.PC = 0x40;
        r.step();
        EXPECT_EQ(r.cpu.ACC, c.wantAcc) << c.what;
        if (c.wantC >= 0) {
            EXPECT_EQ((r.cpu.ST1 & kC) != 0, c.wantC == 1) << c.what;
        }
        if (c.wantOV >= 0) {
            EXPECT_EQ((r.cpu.ST0 & kOV) != 0, c.wantOV == 1) << c.what;
        }
        // Bits 0x0400 of ST0 and 0x0180 of ST1 have to read as ones after every row, whatever the
        // instruction did to the flags beside them.
        EXPECT_TRUE(r.cpu.ST0 & 0x0400) << c.what;
        EXPECT_EQ(r.cpu.ST1 & 0x0180, 0x0180) << c.what;
    }
}

TEST(TMS320C25Arithmetic, NormNormalisesAndCountsTheShifts) {
    Rig r;
    r.cpu.ACC = 1;
    r.cpu.set_arp(2);
    // RPTK 29 runs NORM 30 times, and 1 << 30 is 0x40000000. The shift that reaches this value
    // still reports TC clear; only the extra NORM finds the accumulator normalised, sets TC and
    // leaves the auxiliary register at 30.
    r.load({RPTK(29), NORM(kInc), NORM(kInc)});
    r.step();
    EXPECT_EQ(r.cpu.ACC, 0x40000000u);
    EXPECT_EQ(r.cpu.AR[2], 30);
    EXPECT_FALSE(r.cpu.ST1 & kTC);
    r.step();
    EXPECT_TRUE(r.cpu.ST1 & kTC);
    EXPECT_EQ(r.cpu.AR[2], 30);  // no update once normalised
}

TEST(TMS320C25Arithmetic, SubcRepeatedSixteenTimesDivides) {
    Rig r;
    r.cpu.ACC = 1000;
    r.cpu.B2[0] = 7;
    // Sixteen SUBC steps develop a 16-bit quotient: 1000 / 7 leaves 142 in the low half and the
    // remainder 6 in the high half. Two steps are enough, one for RSXM and one for RPTK together
    // with its repeats.
    r.load({RSXM, RPTK(15), dir(SUBC, 0x60)});
    r.steps(2);
    EXPECT_EQ(r.cpu.ACC & 0xFFFF, 142u);
    EXPECT_EQ(r.cpu.ACC >> 16, 6u);
}

TEST(TMS320C25Arithmetic, StoresOfShiftedAccumulatorAndProduct) {
    Rig r;
    r.cpu.ACC = 0x12345678;
    r.cpu.P = 0x80001234;
    // The product shift mode stays in force until the next SPM, so the order matters. Under mode
    // 3, 0x80001234 >> 6 is 0xFE000048 and its high half is stored; under mode 1 the shift left
    // gives 0x00002468 and its low half is stored.
    r.load({dir(SACH(1), 0x60), SPM(3), dir(SPH, 0x61), SPM(1), dir(SPL, 0x62), SPM(0)});
    r.steps(6);
    EXPECT_EQ(r.cpu.B2[0], 0x2468);  // bits 30-15 of ACC
    EXPECT_EQ(r.cpu.B2[1], 0xFE00);  // P >> 6 with sign extension, high half
    EXPECT_EQ(r.cpu.B2[2], 0x2468);  // (P << 1), low half
}

TEST(TMS320C25Arithmetic, MultiplyAccumulateOverATable) {
    Rig r;
    // Coefficients in program memory, samples in B1 read with *+.
    const int16_t coeffs[4] = {3, -2, 100, -7};
    const int16_t samples[4] = {-5, 11, 9, 1000};
    for (int i = 0; i < 4; ++i) {
        r.prog[0x800 + i] = static_cast<uint16_t>(coeffs[i]);
        r.cpu.B1[i] = static_cast<uint16_t>(samples[i]);
    }
    r.cpu.AR[1] = 0x0300;
    r.cpu.set_arp(1);
    // MAC adds the previous product before it forms the new one, so the sum runs one product
    // behind. After four MACs the accumulator holds -15 - 22 + 900 = 863, and the closing APAC
    // adds the last product, -7000, to reach -6137. PAC at the start clears the accumulator
    // through the zero product.
    r.load({PAC, RPTK(3), ind(MAC, kInc), 0x0800, APAC});  // after reset P = 0, PM = 0
    r.cpu.P = 0;
    r.steps(3);
    int32_t want = 0;
    for (int i = 0; i < 4; ++i) want += coeffs[i] * samples[i];
    EXPECT_EQ(static_cast<int32_t>(r.cpu.ACC), want);
    EXPECT_EQ(r.cpu.AR[1], 0x0304);
    // The repeated MAC and its address word end at 0x43, so the repeat leaves PFC at 0x44. APAC
    // then moves the PC to 0x45, one ahead of it.
    EXPECT_EQ(r.cpu.PFC, r.cpu.PC - 1);  // PFC = PC after the repeat, then APAC
    EXPECT_EQ(r.cpu.RPTC, 0);
}

// --- Moves, tables, ports, multiplies, status: one table of small programs -------------------

struct ProgramCase {
    const char* what;
    std::vector<uint16_t> code;
    // Counts step() calls and not instructions: a repeat and everything it repeats is one.
    int steps;
    // May be null. It gets the whole Rig, so it can also fill program memory, ports and callbacks.
    std::function<void(Rig&)> setup;
    // Must be set in every row, since the loop calls it without a test.
    std::function<void(Rig&)> check;
};

TEST(TMS320C25Handlers, TableOfSmallPrograms) {
    const std::vector<ProgramCase> cases = {
        {"DMOV copies to the next address", {dir(DMOV, 0x60)}, 1, [](Rig& r) { r.cpu.B2[0] = 0x1111; },
         [](Rig& r) { EXPECT_EQ(r.cpu.B2[1], 0x1111); }},
        {"LTD loads T, moves, adds P", {static_cast<uint16_t>(dir(0x3F, 0x60))}, 1,
         [](Rig& r) { r.cpu.B2[0] = 0x0003; r.cpu.P = 10; r.cpu.ACC = 5; },
         [](Rig& r) { EXPECT_EQ(r.cpu.T, 3); EXPECT_EQ(r.cpu.B2[1], 3); EXPECT_EQ(r.cpu.ACC, 15u); }},
        {"MPYK signed 13 bits", {static_cast<uint16_t>(0xA000 | 0x1FFF)}, 1, [](Rig& r) { r.cpu.T = 7; },
         [](Rig& r) { EXPECT_EQ(static_cast<int32_t>(r.cpu.P), -7); }},
        {"MPYU unsigned", {static_cast<uint16_t>(dir(0xCF, 0x60))}, 1,
         [](Rig& r) { r.cpu.T = 0xFFFF; r.cpu.B2[0] = 0xFFFF; }, [](Rig& r) { EXPECT_EQ(r.cpu.P, 0xFFFE0001u); }},
        {"MPY signed", {dir(MPY, 0x60)}, 1, [](Rig& r) { r.cpu.T = 0xFFFF; r.cpu.B2[0] = 0x0002; },
         [](Rig& r) { EXPECT_EQ(r.cpu.P, 0xFFFFFFFEu); }},
        {"LPH", {static_cast<uint16_t>(dir(0x53, 0x60))}, 1, [](Rig& r) { r.cpu.P = 0x11112222; r.cpu.B2[0] = 0xABCD; },
         [](Rig& r) { EXPECT_EQ(r.cpu.P, 0xABCD2222u); }},
        {"BIT 0 tests bit 15", {static_cast<uint16_t>(dir(0x90, 0x60))}, 1, [](Rig& r) { r.cpu.B2[0] = 0x8000; },
         [](Rig& r) { EXPECT_TRUE(r.cpu.ST1 & kTC); }},
        {"CMPR less than", {0xCE51}, 1, [](Rig& r) { r.cpu.AR[0] = 5; r.cpu.AR[0] = 5; r.cpu.set_arp(2); r.cpu.AR[2] = 4; },
         [](Rig& r) { EXPECT_TRUE(r.cpu.ST1 & kTC); }},
        {"LST keeps INTM, sets the fixed bit", {dir(LST, 0x60)}, 1, [](Rig& r) { r.cpu.B2[0] = 0x1805; },
         [](Rig& r) { EXPECT_EQ(r.cpu.ST0, 0x1805 | 0x0400 | 0x0200); }},
        {"RPT from memory repeats RPTC + 1 times", {dir(RPT, 0x60), ADDK(1)}, 1, [](Rig& r) { r.cpu.B2[0] = 0x0104; },
         [](Rig& r) { EXPECT_EQ(r.cpu.ACC, 5u); }},
        {"IN stores the port word", {dir(IN(3), 0x60)}, 1, [](Rig& r) { r.ports[3] = 0x4242; },
         [](Rig& r) { EXPECT_EQ(r.cpu.B2[0], 0x4242); }},
        {"OUT writes the operand", {dir(OUT(9), 0x60)}, 1, [](Rig& r) { r.cpu.B2[0] = 0x9999; },
         [](Rig& r) { EXPECT_EQ(r.portWrites, (std::vector<std::pair<uint16_t, uint16_t>>{{9, 0x9999}})); }},
        {"BLKP copies program words", {RPTK(2), ind(BLKP, kInc), 0x0800}, 1,
         [](Rig& r) { r.cpu.AR[0] = 0x0300; r.prog[0x800] = 1; r.prog[0x801] = 2; r.prog[0x802] = 3; },
         [](Rig& r) { EXPECT_EQ(r.cpu.B1[2], 3); EXPECT_EQ(r.cpu.B1[0], 1); EXPECT_EQ(r.cpu.PFC, 0x43); }},
        {"BLKD copies data words, on-chip too", {RPTK(1), ind(BLKD, kInc), 0x0060}, 1,
         [](Rig& r) { r.cpu.AR[0] = 0x0300; r.cpu.B2[0] = 7; r.cpu.B2[1] = 8; },
         [](Rig& r) { EXPECT_EQ(r.cpu.B1[0], 7); EXPECT_EQ(r.cpu.B1[1], 8); }},
        {"TBLR reads program at ACC", {dir(TBLR, 0x60)}, 1, [](Rig& r) { r.cpu.ACC = 0x1234; r.prog[0x1234] = 0x5678; },
         [](Rig& r) { EXPECT_EQ(r.cpu.B2[0], 0x5678); }},
        {"TBLW writes program at ACC", {dir(TBLW, 0x60)}, 1, [](Rig& r) { r.cpu.ACC = 0x1234; r.cpu.B2[0] = 0x7777; },
         [](Rig& r) { EXPECT_EQ(r.prog[0x1234], 0x7777); }},
        {"MACD moves the operand up", {RPTK(1), ind(MACD, kDec), 0x0800}, 1,
         [](Rig& r) { r.cpu.AR[0] = 0x0061; r.cpu.B2[0] = 2; r.cpu.B2[1] = 3; r.prog[0x800] = 10; r.prog[0x801] = 100; },
         [](Rig& r) {
             // The operands are taken downwards from 0x61. The first pass forms 3 * 10 = 30 and
             // copies 3 to the next address; the second adds that 30, forms 2 * 100 = 200 and
             // copies 2 up. The last product is therefore not yet in the accumulator.
             EXPECT_EQ(r.cpu.B2[2], 3);
             EXPECT_EQ(r.cpu.B2[1], 2);
             EXPECT_EQ(r.cpu.ACC, 30u);
             EXPECT_EQ(r.cpu.P, 200u);
         }},
        {"PSHD then POPD", {dir(0x54, 0x60), dir(0x7A, 0x61)}, 2, [](Rig& r) { r.cpu.B2[0] = 0x3333; },
         [](Rig& r) { EXPECT_EQ(r.cpu.B2[1], 0x3333); }},
        {"CALL and RET", {CALL, 0x0050}, 2, [](Rig& r) { r.prog[0x50] = RET; },
         [](Rig& r) { EXPECT_EQ(r.cpu.PC, 0x42); }},
        {"CALA pushes and jumps to ACC", {0xCE24}, 1, [](Rig& r) { r.cpu.ACC = 0x12345; },
         [](Rig& r) { EXPECT_EQ(r.cpu.PC, 0x2345); EXPECT_EQ(r.cpu.stack[7], 0x41); }},
        {"TRAP keeps INTM", {TRAP}, 1, nullptr,
         [](Rig& r) { EXPECT_EQ(r.cpu.PC, 0x1E); EXPECT_TRUE(r.cpu.ST0 & kINTM); }},
        {"BIOZ with the pin callback at 0 falls through", {0xFA80, 0x0050}, 1,
         [](Rig& r) { r.cpu.bio_in = [] { return uint16_t(0); }; }, [](Rig& r) { EXPECT_EQ(r.cpu.PC, 0x42); }},
        {"BIOZ without a callback branches", {0xFA80, 0x0050}, 1, nullptr, [](Rig& r) { EXPECT_EQ(r.cpu.PC, 0x50); }},
        {"BV clears OV when taken", {0xF080, 0x0050}, 1, [](Rig& r) { r.cpu.ST0 |= kOV; },
         [](Rig& r) { EXPECT_EQ(r.cpu.PC, 0x50); EXPECT_FALSE(r.cpu.ST0 & kOV); }},
        {"BNV clears OV and falls through", {0xF780, 0x0050}, 1, [](Rig& r) { r.cpu.ST0 |= kOV; },
         [](Rig& r) { EXPECT_EQ(r.cpu.PC, 0x42); EXPECT_FALSE(r.cpu.ST0 & kOV); }},
        {"SAR stores before the update", {ind(SAR(1), kInc)}, 1, [](Rig& r) { r.cpu.set_arp(1); r.cpu.AR[1] = 0x0060; },
         [](Rig& r) { EXPECT_EQ(r.cpu.B2[0], 0x0060); EXPECT_EQ(r.cpu.AR[1], 0x0061); }},
        {"LAR into the current AR wins over its update", {ind(LAR(1), kInc)}, 1,
         [](Rig& r) { r.cpu.set_arp(1); r.cpu.AR[1] = 0x0060; r.cpu.B2[0] = 0x4000; },
         [](Rig& r) { EXPECT_EQ(r.cpu.AR[1], 0x4000); }},
        {"writes above 0x8000 reach the callback", {dir(SACL(0), 0x05)}, 1,
         [](Rig& r) { r.cpu.ST0 |= 0x100; r.cpu.ACC = 0xBEEF; },
         [](Rig& r) {
             // Setting 0x100 in ST0 selects data page 256, so the operand address is 256 * 128 + 5
             // = 0x8005, the first region the Rig leaves unmapped.
             EXPECT_EQ(r.ext[0x8005], 0xBEEF);
             EXPECT_EQ(r.cpu.external_access, 0u);  // set from the last operand read, not the write
         }},
    };
    for (const auto& c : cases) {
        Rig r;
        if (c.setup) c.setup(r);
        uint16_t a = 0x40;
        for (uint16_t w : c.code) r.prog[a++] = w;
        r.cpu.PC = 0x40;
        r.steps(c.steps);
        // The check lambdas do not print the row's name themselves, so the trace attaches it to
        // whatever they report. It has to be in scope before check() runs.
        SCOPED_TRACE(c.what);
        c.check(r);
    }
}

TEST(TMS320C25Handlers, XfFollowsTheInstructionsAndReset) {
    Rig r;
    std::vector<int> xf;
    // The callback is attached after the Rig's constructor has done its own reset, so the list
    // begins with the first instruction. The third entry comes from the explicit reset, which
    // drives the pin to 1.
    r.cpu.xf_out = [&](int v) { xf.push_back(v); };
    r.load({0xCE0C, 0xCE0D});
    r.steps(2);
    r.cpu.deviceReset();
    EXPECT_EQ(xf, (std::vector<int>{0, 1, 1}));
}

// A repeated MAC runs as one loop; it must leave what the same MACs one by one leave.
TEST(TMS320C25Arithmetic, RepeatedMacMatchesSingleMacs) {
    for (Mod mod : {kNone, kDec, kInc}) {
        for (unsigned pm = 0; pm < 4; ++pm) {
            for (bool ovm : {false, true}) {
                auto prepare = [&](Rig& r) {
                    for (unsigned i = 0; i < 16; ++i) {
                        // Factors of both signs come up: the coefficients turn negative from the
                        // second word on, and the samples from the fourth.
                        r.prog[0x800 + i] = static_cast<uint16_t>(0x7000 + i * 0x1234);
                        r.cpu.B1[0x80 + i] = static_cast<uint16_t>(0x6000 - i * 0x2345);
                    }
                    // 0x0388 lies in the middle of the 16 filled words at 0x0380 to 0x038F. Eight
                    // steps down end their reads at 0x0381 and eight steps up at 0x038F, so both
                    // directions stay on prepared data.
                    r.cpu.AR[4] = 0x0388;
                    r.cpu.set_arp(4);
                    // Start values chosen this way overflow at the first accumulation when PM is
                    // 0: 0x60000000 + 0x7FFF0000 exceeds the signed range. Both settings of OVM
                    // are therefore put to work, and OV in ST0 is part of the comparison.
                    r.cpu.P = 0x7FFF0000;
                    r.cpu.ACC = 0x60000000;
                    r.cpu.ST1 = static_cast<uint16_t>((r.cpu.ST1 & ~3) | pm);
                    if (ovm) r.cpu.ST0 |= kOVM;
                };
                Rig rep, one;
                prepare(rep);
                prepare(one);
                rep.load({RPTK(7), ind(MAC, mod), 0x0800});
                rep.step();
                std::vector<uint16_t> singles;
                // A repeat advances the coefficient address by itself. Single MACs restart from
                // their own long word, so each has to name its coefficient, 0x0800 to 0x0807.
                for (uint16_t i = 0; i < 8; ++i) {
                    singles.push_back(ind(MAC, mod));
                    singles.push_back(static_cast<uint16_t>(0x0800 + i));
                }
                uint16_t a = 0x40;
                for (uint16_t w : singles) one.prog[a++] = w;
                one.cpu.PC = 0x40;
                one.steps(8);
                const std::string what = "mod " + std::to_string(mod) + " pm " + std::to_string(pm) + " ovm " +
                                         std::to_string(ovm);
                // Besides the results, internal values such as ALU, acc_before and operand_address
                // must agree, because later instructions and the saved record could expose a
                // difference. PC and PFC are left out: the two programs differ in length, ending
                // at 0x43 and 0x50.
                EXPECT_EQ(rep.cpu.ACC, one.cpu.ACC) << what;
                EXPECT_EQ(rep.cpu.P, one.cpu.P) << what;
                EXPECT_EQ(rep.cpu.T, one.cpu.T) << what;
                EXPECT_EQ(rep.cpu.ALU, one.cpu.ALU) << what;
                EXPECT_EQ(rep.cpu.AR[4], one.cpu.AR[4]) << what;
                EXPECT_EQ(rep.cpu.ST0, one.cpu.ST0) << what;
                EXPECT_EQ(rep.cpu.ST1, one.cpu.ST1) << what;
                EXPECT_EQ(rep.cpu.acc_before, one.cpu.acc_before) << what;
                EXPECT_EQ(rep.cpu.operand_address, one.cpu.operand_address) << what;
                EXPECT_EQ(rep.cpu.external_access, one.cpu.external_access) << what;
            }
        }
    }
}

// --- Auxiliary registers, branches, stack -------------------------------------------------------

TEST(TMS320C25Aux, BitReversedStepsAndNextArp) {
    Rig r;
    r.cpu.AR[0] = 0x0008;
    r.cpu.AR[1] = 0x0000;
    r.cpu.set_arp(1);
    r.load({ind(MAR, kBr0Inc), ind(MAR, kBr0Inc), ind(MAR, kBr0Inc), ind(MAR, kBr0Inc), ind(MAR, kBr0Dec, 5)});
    // With AR0 = 8 the carry moves towards the low bits: 8 plus 8 carries out of bit 3 into bit 2
    // and gives 4, then 0xC, and from there the carry passes through bit 2 into bit 1 and gives 2.
    const uint16_t want[4] = {0x0008, 0x0004, 0x000C, 0x0002};
    for (uint16_t w : want) {
        r.step();
        EXPECT_EQ(r.cpu.AR[1], w);
    }
    r.step();
    // The decrement adds the two's complement of AR0 with reversed carries.
    EXPECT_EQ(r.cpu.AR[1], 0xFFFA);
    EXPECT_EQ(r.cpu.arp(), 5u);
    EXPECT_EQ(r.cpu.ST1 >> 13, 1u);  // ARB took the old ARP
}

TEST(TMS320C25Aux, BanzFallsThroughButStillDecrements) {
    Rig r;
    r.cpu.set_arp(3);
    r.cpu.AR[3] = 1;
    // The branch targets itself. The decision uses the value before the decrement: 1 branches and
    // becomes 0, then 0 falls through and wraps to 0xFFFF.
    r.load({BANZ(), 0x0040});
    r.step();
    EXPECT_EQ(r.cpu.PC, 0x40);  // taken
    EXPECT_EQ(r.cpu.AR[3], 0);
    r.step();
    EXPECT_EQ(r.cpu.PC, 0x42);  // falls through
    EXPECT_EQ(r.cpu.AR[3], 0xFFFF);
}

TEST(TMS320C25Aux, SstDirectIgnoresTheDataPage) {
    Rig r;
    r.cpu.ST0 |= 5;  // DP = 5
    r.load({dir(SST, 0x60), dir(SST1, 0x61)});
    r.steps(2);
    EXPECT_EQ(r.cpu.B2[0], r.cpu.ST0);
    EXPECT_EQ(r.cpu.B2[1], r.cpu.ST1);
    // Page 5 starts at 5 * 128 = 0x0280, so an SST that did honour the data page would have
    // written to 0x02E0, which is this word.
    EXPECT_EQ(r.cpu.B0[0xE0], 0);
}

TEST(TMS320C25Aux, StackDuplicatesItsBottomEntry) {
    Rig r;
    // Index 7 is the top and index 0 the bottom. Pushing 99 drops the 10 at the bottom; each pop
    // then leaves the bottom entry in place, so after the eight real entries the value 11 keeps
    // coming and finally fills the whole array.
    for (int i = 0; i < 8; ++i) r.cpu.stack[i] = static_cast<uint16_t>(10 + i);
    r.cpu.push(99);
    const uint16_t want[10] = {99, 17, 16, 15, 14, 13, 12, 11, 11, 11};
    for (uint16_t w : want) EXPECT_EQ(r.cpu.pop(), w);
    for (uint16_t e : r.cpu.stack) EXPECT_EQ(e, 11);
}

TEST(TMS320C25Fatal, DxOpcodesOutsideTheirTableStopTheRun) {
    // Two ways to the same error: a Dx word whose low digit lies beyond the group's table, and an
    // otherwise valid LALK placed under a repeat.
    for (auto code : {std::vector<uint16_t>{0xD008}, std::vector<uint16_t>{RPTK(0), LALK(0), 0x1234}}) {
        Rig r;
        uint16_t a = 0x40;
        for (uint16_t w : code) r.prog[a++] = w;
        r.cpu.PC = 0x40;
        try {
            r.cpu.run(100);
            // Reached only if run() returns normally. Without it a missing exception would pass
            // unnoticed, since the check of the message sits in the handler.
            ADD_FAILURE() << "no fatal error";
        } catch (const ns22_fatal& e) {
            EXPECT_STREQ(e.what(), "Should never get here!\n");
        }
    }
}

TEST(TMS320C25Fatal, FatalMessagesKeepAtMost255Characters) {
    const std::string longText(400, 'x');
    try {
        // The formatted text would be 402 characters long. Only the first 255 are kept, so the
        // number at the end is lost and nothing but x remains.
        ns22_fatalerror("%s %d", longText.c_str(), 5);
    } catch (const ns22_fatal& e) {
        EXPECT_EQ(std::string(e.what()), std::string(255, 'x'));
    }
}

// --- Timer, interrupts, serial, idle, hold ------------------------------------------------------

TEST(TMS320C25Timer, ExpiresInsideATwelveClockStep) {
    for (bool enabled : {false, true}) {
        Rig r;
        r.cpu.TIM = 2;
        r.cpu.PRD = 100;
        if (enabled) {
            r.cpu.IMR = 0x08;
            r.cpu.ST0 &= ~kINTM;
        }
        r.load({RPTK(0), LACK(5)});  // 4 + 4 + 4 clocks
        // Twelve clocks are 3 machine cycles: two bring TIM from 2 to 0 and the third reloads it
        // with 100 and raises flag 0x08. When enabled, the interrupt entry adds 12 clocks, which
        // the timer counts as well, so TIM reads 97. The return address is 0x42, after the
        // repeated instruction.
        EXPECT_EQ(r.step(), enabled ? 24 : 12) << enabled;
        EXPECT_EQ(r.cpu.ACC, 5u);
        if (enabled) {
            EXPECT_EQ(r.cpu.TIM, 97);
            EXPECT_EQ(r.cpu.PC, 0x18);
            EXPECT_EQ(r.cpu.stack[7], 0x42);
            EXPECT_EQ(r.cpu.IFR, 0);
        } else {
            EXPECT_EQ(r.cpu.TIM, 100);
            EXPECT_EQ(r.cpu.IFR, 0x08);
        }
    }
}

TEST(TMS320C25Timer, CountsMachineCyclesAcrossSteps) {
    Rig r;
    r.cpu.TIM = 1000;
    r.load({LACK(0), LALK(0), 1, RPTK(0), LACK(0), dir(ADD(0), 0x60)});
    // 4 + 8 + 12 + 4 clocks = 7 machine cycles.
    EXPECT_EQ(r.cpu.run(28), 0);
    EXPECT_EQ(r.cpu.TIM, 993);
    // Clocks that do not fill a machine cycle are kept here for the next step. 28 is a multiple of
    // 4, so nothing is left over.
    EXPECT_EQ(r.cpu.timer_remainder, 0);
}

TEST(TMS320C25Interrupts, NoneRightAfterEint) {
    Rig r;
    r.cpu.IMR = 1;
    // The request is latched in IFR while interrupts are still masked, so it is already waiting
    // when EINT runs. The instruction after EINT must complete first, which is what lets a handler
    // end with EINT and RET.
    r.cpu.execute_set_input(0, 1);
    r.load({EINT, LACK(1), LACK(2)});
    r.step();
    EXPECT_EQ(r.step(), 4);  // LACK 1, no interrupt
    EXPECT_EQ(r.cpu.ACC, 1u);
    EXPECT_EQ(r.step(), 12 + 4);  // taken now, then the word at 0x0002
    EXPECT_EQ(r.cpu.stack[7], 0x42);
    EXPECT_TRUE(r.cpu.ST0 & kINTM);
    EXPECT_EQ(r.cpu.IFR, 0);
}

TEST(TMS320C25Interrupts, LowestPendingFlagWinsAndStateZeroDoesNothing) {
    Rig r;
    r.cpu.execute_set_input(2, 0);
    EXPECT_EQ(r.cpu.IFR, 0);
    r.cpu.IMR = 0x3F;
    r.cpu.ST0 &= ~kINTM;
    r.cpu.execute_set_input(4, 1);
    r.cpu.execute_set_input(2, 1);
    r.cpu.dr_in = [] { return uint16_t(0x4321); };
    r.load({LACK(0)});
    r.step();
    EXPECT_EQ(r.cpu.stack[7], 0x40);
    EXPECT_EQ(r.cpu.IFR, 0x10);
    // Entering the first interrupt masked further ones, so the mask has to be lifted again before
    // the pending request can be taken.
    r.cpu.ST0 &= ~kINTM;
    r.cpu.PC = 0x40;
    r.step();
    EXPECT_EQ(r.cpu.DRR, 0x4321);  // RINT loads DRR first
    EXPECT_EQ(r.cpu.stack[7], 0x40);
}

TEST(TMS320C25Serial, DxrStartsATransmissionByFrameMode) {
    for (bool frameSync : {false, true}) {
        Rig r;
        uint16_t sent = 0;
        r.cpu.dx_out = [&](uint16_t w) { sent = w; };
        r.cpu.ACC = 0x1234;
        // SACL to data address 1 writes DXR, and that write is what starts the transmission.
        // Without frame sync the transmit flag 0x20 rises at once; with it the processor sets
        // waiting_for_frame and the flag rises only when input 7 arrives.
        r.load({frameSync ? SFSM : RFSM, STXM, dir(SACL(0), 0x01)});
        r.steps(3);
        EXPECT_EQ(r.cpu.DXR, 0x1234);
        EXPECT_EQ(r.cpu.IFR, frameSync ? 0x00 : 0x20) << frameSync;
        EXPECT_EQ(r.cpu.waiting_for_frame, frameSync ? 1 : 0);
        r.cpu.execute_set_input(7, 1);
        EXPECT_EQ(r.cpu.IFR, 0x20);
        EXPECT_EQ(r.cpu.waiting_for_frame, 0);
        // Taking XINT hands DXR to the transmitter.
        r.cpu.IMR = 0x20;
        r.cpu.ST0 &= ~kINTM;
        r.load({LACK(0)});
        r.step();
        EXPECT_EQ(sent, 0x1234);
        EXPECT_EQ(r.cpu.stack[7], 0x40);
    }
}

TEST(TMS320C25Idle, IdleFeedsTheBudgetToTheTimerUntilAnInterrupt) {
    Rig r;
    r.load({IDLE, LACK(7)});
    // IDLE takes 12 clocks and the other 100 go to the timer, so TIM drops by 112 / 4 = 28. The
    // reset value of IMR, 0xFFC0, masks the six interrupt flags, so nothing can wake the processor
    // in these first two runs.
    EXPECT_LE(r.cpu.run(112), 0);
    EXPECT_EQ(r.cpu.idle, 1);
    EXPECT_EQ(r.cpu.TIM, 0xFFFF - 28);
    EXPECT_EQ(r.cpu.PC, 0x41);
    EXPECT_LE(r.cpu.run(400), 0);  // still idle
    EXPECT_EQ(r.cpu.PC, 0x41);
    // The test does not clear INTM itself, although a reset leaves it set; after IDLE the
    // interrupt has to be taken all the same. The saved address 0x41 means that the program
    // resumes behind IDLE.
    r.cpu.IMR = 1;
    r.cpu.execute_set_input(0, 1);
    r.cpu.run(16);
    EXPECT_EQ(r.cpu.idle, 0);
    EXPECT_EQ(r.cpu.stack[7], 0x41);
}

TEST(TMS320C25Hold, HoldStopsTheRunAndReleaseCostsThreeClocks) {
    Rig r;
    int holdLine = 1;
    std::vector<int> holda;
    r.cpu.hold_in = [&] { return static_cast<uint16_t>(holdLine); };
    r.cpu.holda_out = [&](int v) { holda.push_back(v); };
    r.load({LACK(1)});
    // The whole budget is used up by the hold, so the result is 0 and not 100, and no instruction
    // runs.
    EXPECT_EQ(r.cpu.run(100), 0);  // HM = 1 after reset: stopped at once
    EXPECT_EQ(r.cpu.PC, 0x40);
    EXPECT_EQ(r.cpu.hold, 1);
    holdLine = 0;
    // Release takes 3 clocks out of a budget of 2. That is less than one machine cycle, so the
    // timer does not move and the 3 wait in timer_remainder. LACK has still not run.
    EXPECT_EQ(r.cpu.run(2), -1);
    EXPECT_EQ(r.cpu.timer_remainder, 3);
    EXPECT_EQ(r.cpu.hold, 0);
    EXPECT_EQ(holda, (std::vector<int>{1, 0}));
    // With HM = 0 and internal operands the processor keeps running in hold.
    holdLine = 1;
    r.cpu.ST1 &= ~TMS320C2x::ST1_HM;
    r.cpu.external_access = 0;
    r.cpu.run(4);
    EXPECT_EQ(r.cpu.ACC, 1u);
}

// --- Saved record ---------------------------------------------------------------------------------

// A loop of multiply-accumulates, stores through AR1 and a timer interrupt that counts.
void loadBusyProgram(Rig& r) {
    // The products wrap as unsigned arithmetic and are cut to 16 bits, which gives varied but
    // repeatable data without a random generator.
    for (unsigned i = 0; i < 64; ++i) {
        r.prog[0x800 + i] = static_cast<uint16_t>(i * 2654435761u >> 7);
        r.cpu.B1[i] = static_cast<uint16_t>(i * 40503u);
    }
    // Sits at 0x18, the timer's vector. It works on the accumulator of the interrupted loop
    // without saving it, so the moment of each interrupt influences the results. EINT just before
    // RET lets the return run before another interrupt can enter.
    const uint16_t isr[] = {dir(ADD(0), 0x7F), dir(SACL(0), 0x7F), EINT, RET};
    for (unsigned i = 0; i < 4; ++i) r.prog[0x18 + i] = isr[i];
    // The timer expires after PRD + 1 = 38 machine cycles, or 152 clocks, which is shorter than
    // one pass of the loop.
    r.cpu.PRD = 37;
    r.cpu.TIM = 37;
    r.cpu.IMR = 0x08;
    // Two addresses are written out by hand and must follow when an instruction is added or
    // removed. 0x004E is the LRLK right after BANZ, so that branch arrives there whether taken or
    // not, and 0x0044 is the RPTK that begins the loop. LRLK puts AR1 back to 0x0300 for the next
    // pass.
    r.load({EINT, LRLK(1), 0x0300, ind(MAR, kNone, 1), RPTK(15), ind(MAC, kInc), 0x0800, dir(SACH(1), 0x60),
            ADDK(3), ind(SACL(0), kInc), dir(LAC(0), 0x60), NORM(kDec), BANZ(kNone), 0x004E, LRLK(1), 0x0300,
            BR, 0x0044});
}

void runFor(Rig& r, int clocks) {
    // Holds the remainder of the last slice, zero or negative: after -3 the next budget is 994, so
    // overshoots do not add up. It starts from 0 in each call, so two boards stay in step only if
    // they are run with the same calls.
    int32_t carry = 0;
    for (int done = 0; done < clocks; done += 997) carry = r.cpu.run(997 + carry);
}

TEST(TMS320C25State, RoundTripOverAHundredThousandInstructions) {
    Rig a;
    loadBusyProgram(a);
    runFor(a, 300000);
    const auto record = a.cpu.save_record();
    const auto prog = a.prog;
    Rig b;
    // Program memory belongs to the board and is not in the record, so it is copied separately.
    // Copying into the existing vector matters, because the processor's page table points into its
    // storage. The program's stores stay in on-chip memory, which the record does carry.
    std::copy(prog.begin(), prog.end(), b.prog.begin());
    ASSERT_TRUE(b.cpu.restore_record(record));
    EXPECT_EQ(b.cpu.save_record(), record);
    // The loop takes about 244 clocks for 9 instructions and 16 repetitions of MAC: four
    // million clocks run some 150,000 instructions (400,000 counting each repetition).
    runFor(a, 4000000);
    runFor(b, 4000000);
    EXPECT_EQ(a.cpu.save_record(), b.cpu.save_record());
    // Guards against an empty success: if neither board had run, the comparison above would hold
    // as well.
    EXPECT_NE(a.cpu.save_record(), record);
}

TEST(TMS320C25State, DamagedRecordsAreRefusedAndChangeNothing) {
    Rig good;
    loadBusyProgram(good);
    runFor(good, 5000);
    const auto record = good.cpu.save_record();
    struct Damage {
        const char* what;
        // Byte position within the record, tied to its layout. The block address state is a
        // four-byte value stored low byte first, so offset 77 is its lowest byte and 80 its
        // highest.
        size_t offset;
        uint8_t value;
    };
    const Damage damages[] = {
        {"timer remainder 4", 70, 4},  {"idle 2", 71, 2},          {"hold 2", 72, 2},
        {"external access 2", 73, 2},  {"block address state 3", 77, 3}, {"block address high byte", 80, 1},
        {"frame wait 2", 89, 2},       {"MP/MC 2", 90, 2},
    };
    Rig r;
    // This board runs for a different time than the one that made the record. If a refused restore
    // had already copied a field, the comparison with the earlier record could show it.
    loadBusyProgram(r);
    runFor(r, 1234);
    const auto before = r.cpu.save_record();
    for (const auto& d : damages) {
        auto bad = record;
        bad[d.offset] = d.value;
        std::string why;
        EXPECT_FALSE(r.cpu.restore_record(bad, &why)) << d.what;
        EXPECT_FALSE(why.empty()) << d.what;
        EXPECT_EQ(r.cpu.save_record(), before) << d.what;
    }
    for (size_t size : {size_t(0), record.size() - 1, record.size() + 1}) {
        std::vector<uint8_t> bad(record.begin(), record.begin() + std::min(size, record.size()));
        // For the oversized case only record.size() bytes can be copied, and the resize adds one
        // zero byte; for the short ones it changes nothing.
        bad.resize(size, 0);
        EXPECT_FALSE(r.cpu.restore_record(bad)) << size;
        EXPECT_EQ(r.cpu.save_record(), before) << size;
    }
    // The undamaged record is accepted at the end, so the refusals above are due to the damage and
    // earlier failures have not blocked the processor.
    EXPECT_TRUE(r.cpu.restore_record(record));
}

// Every word of the CE and Dx groups: the assigned ones cost their clocks, the others
// do nothing and cost none (the TBLR after them then takes its 16 in the same step).
TEST(TMS320C25Cycles, EveryCeAndDxWordIsAssignedOrFree) {
    auto ce_clocks = [](unsigned low) {
        if (low <= 0x0F) return 4;  // EINT ... FORT
        switch (low) {
        case 0x14: case 0x15: case 0x16: case 0x18: case 0x19: case 0x1B: case 0x1C: case 0x1D:
        case 0x20: case 0x21: case 0x23: case 0x27:
            return 4;
        case 0x1E: case 0x24: case 0x25: case 0x26: return 8;  // TRAP, CALA, BACC, RET
        case 0x1F: return 12;                                  // IDLE
        default: break;
        }
        if (low >= 0x30 && low <= 0x39) return 4;
        if (low >= 0x3C && low <= 0x3F) return 4;
        if (low >= 0x50 && low <= 0x53) return 4;
        // The mask ignores bits 6 to 4, the modify field, so the eight words 0x82, 0x92 and so on
        // up to 0xF2 count as NORM.
        if ((low & 0x8F) == 0x82) return 4;  // NORM with each modify field
        return 0;
    };
    for (unsigned low = 0; low < 256; ++low) {
        Rig r;
        r.cpu.ACC = 0x1000;
        r.load({static_cast<uint16_t>(0xCE00 | low), dir(TBLR, 0x60)});
        const int want = ce_clocks(low);
        // An assigned word uses up the budget of 1 and TBLR is not reached. A free one costs 0, so
        // the same step continues with TBLR, whose 16 clocks rest on the accumulator pointing at
        // RAM at 0x1000.
        EXPECT_EQ(r.step(), want ? want : 16) << std::hex << "opcode 0xce" << low;
    }
    for (unsigned low = 0; low < 8; ++low) {
        Rig r;
        r.cpu.ACC = 0x1000;
        // The words 0xD000 to 0xD006 take a second word and 8 clocks. 0xD007 takes none, so the
        // TBLR must follow it directly; from 0xD008 on the run would stop with the fatal error.
        if (low < 7) r.load({static_cast<uint16_t>(0xD000 | low), 0x0000});  // with its long word
        else r.load({0xD007, dir(TBLR, 0x60)});
        EXPECT_EQ(r.step(), low < 7 ? 8 : 16) << "opcode 0xd00" << low;
    }
}

// Every conditional branch over ACC, C and TC, taken or not; either way the auxiliary
// update of the first word runs and the long word is passed.
TEST(TMS320C25Branches, EveryConditionOverAccCarryAndTc) {
    struct Cond {
        unsigned hi;
        const char* name;
        // States the condition independently of the processor's own code. The accumulator is
        // passed as signed, so INT32_MIN stands for the sign bit alone.
        bool (*holds)(int32_t acc, bool c, bool tc);
    };
    const Cond conds[] = {
        {0xF1, "BGZ", [](int32_t a, bool, bool) { return a > 0; }},
        {0xF2, "BLEZ", [](int32_t a, bool, bool) { return a <= 0; }},
        {0xF3, "BLZ", [](int32_t a, bool, bool) { return a < 0; }},
        {0xF4, "BGEZ", [](int32_t a, bool, bool) { return a >= 0; }},
        {0xF5, "BNZ", [](int32_t a, bool, bool) { return a != 0; }},
        {0xF6, "BZ", [](int32_t a, bool, bool) { return a == 0; }},
        {0x5E, "BC", [](int32_t, bool c, bool) { return c; }},
        {0x5F, "BNC", [](int32_t, bool c, bool) { return !c; }},
        {0xF8, "BBZ", [](int32_t, bool, bool tc) { return !tc; }},
        {0xF9, "BBNZ", [](int32_t, bool, bool tc) { return tc; }},
        {0xFF, "B", [](int32_t, bool, bool) { return true; }},
    };
    for (const Cond& k : conds)
        for (int32_t acc : {-5, 0, 7, INT32_MIN})
            for (bool c : {false, true})
                for (bool tc : {false, true}) {
                    Rig r;
                    r.cpu.ACC = static_cast<uint32_t>(acc);
                    // Both flags are cleared before being set from the loop variables, because a
                    // reset leaves C set and the false cases would otherwise not be tested.
                    r.cpu.ST1 = static_cast<uint16_t>((r.cpu.ST1 & ~(kC | kTC)) | (c ? kC : 0) | (tc ? kTC : 0));
                    r.cpu.set_arp(3);
                    r.cpu.AR[3] = 10;
                    r.load({ind(k.hi, kDec), 0x0050});
                    EXPECT_EQ(r.step(), 8) << k.name;
                    // 0x50 is the long word's target and 0x42 the address behind both words, so a
                    // branch not taken that failed to skip its long word would be caught at 0x41.
                    EXPECT_EQ(r.cpu.PC, k.holds(acc, c, tc) ? 0x50 : 0x42) << k.name << " acc " << acc << " c " << c << " tc " << tc;
                    EXPECT_EQ(r.cpu.AR[3], 9) << k.name;
                }
}

}  // namespace
}  // namespace vantile::namco22
