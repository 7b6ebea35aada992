// One instruction at a time against a table of cases, on the mc68000 model unless a
// case names the SCC68070: results, flags, cycles and the bus log of the instruction
// (P program word, R/W data word, b/B data byte). The program starts at 0x400 and
// data lives at 0x2000.

#include "cpu/m68000/tests/M68000TestBus.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace vantile::m68000;
using vantile::m68000::testing::TestBus;

// Even, and clear of the program at $400 and the handler at $800. Cases use D + 1 when they want
// an address error.
constexpr uint32_t D = 0x2000;

// One processor with its own bus, built afresh for each case. `bus` must stay declared before
// `cpu`, whose initializer takes a reference to it. The constructor does not reset the processor:
// the program has to be in memory first, because reset already fills the prefetch queue from it.
struct Rig {
    TestBus bus;
    M68000 cpu{bus};
    // Cost of the one instruction, filled in by runTable before it calls the case's check.
    int64_t cycles = 0;
    explicit Rig(M68000Model model) {
        bus.cpu = &cpu;
        cpu.setModel(model);
        // Vectors 2 to 63 share one handler, so a check recognizes an exception by formalPC() ==
        // $800. Vectors 0 and 1 are left out because they hold the reset stack pointer and program
        // counter.
        for (uint32_t v = 2; v < 64; ++v) bus.put32(4 * v, 0x800);
        bus.put16(0x800, 0x4E71);
    }
    // Bits are X N Z V C from bit 4 down: 0x15 means X, Z and C are set.
    uint16_t ccr() const { return cpu.ccr(); }
};

// A row of the tables below. `setup` may be null, but `check` is called unconditionally and an
// empty std::function would throw, so rows that only measure cycles pass a lambda that does
// nothing.
struct Case {
    const char* what;
    std::vector<uint16_t> code;  // at 0x400
    std::function<void(Rig&)> setup;
    int64_t cycles;  // mc68000 cycles; -1 not checked
    std::function<void(Rig&)> check;
    M68000Model model = M68000Model::mc68000;
};

// Runs each case on a new Rig for exactly one step. The order is fixed: code into memory, reset,
// setup, logging on, step, check. Reset sets the stack pointer and status register, so a setup
// done before it would lose those values.
void runTable(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig r(c.model);
        uint32_t at = 0x400;
        r.bus.program(at, {});
        for (uint16_t w : c.code) {
            r.bus.put16(at, w);
            at += 2;
        }
        // A NOP follows the code so that the prefetch finds a known instruction. For a one-word
        // case it sits at $402 and is already queued by reset, which is why the first program read
        // in such a log is P0404.
        r.bus.put16(at, 0x4E71);
        r.cpu.reset();
        if (c.setup) c.setup(r);
        // Switched on only now, so the fetches of reset and any accesses of setup stay out of the
        // log.
        r.bus.logging = true;
        const int64_t before = r.cpu.cycles;
        r.cpu.step();
        r.bus.logging = false;
        r.cycles = r.cpu.cycles - before;
        if (c.cycles >= 0) EXPECT_EQ(r.cycles, c.cycles);
        c.check(r);
    }
}

}  // namespace

TEST(M68000Instructions, ArithmeticAndLogic) {
    auto none = [](Rig&) {};
    // Where no internal cycles are added, the cost is four per bus access: add.l d0,(a0) makes
    // five and takes 20. Byte operands on A7 move it by 2 instead of 1, which keeps the stack
    // pointer even.
    runTable({
        {"add.w d1,d0", {0xD041}, nullptr, 4, none},
        {"add.l d1,d0", {0xD081}, nullptr, 8, none},
        {"add.l (a0),d0", {0xD090}, [](Rig& r) { r.cpu.regs[8] = D; }, 14, none},
        {"add.l #imm,d0", {0xD0BC, 0x1234, 0x5678}, nullptr, 16,
         [](Rig& r) { EXPECT_EQ(r.cpu.regs[0], 0x12345678u); }},
        {"cmp.l d1,d0", {0xB081}, nullptr, 6, none},
        {"add.l d0,(a0): both writes after the prefetch, low word first", {0xD190},
         [](Rig& r) { r.cpu.regs[8] = D, r.cpu.regs[0] = 0x00010002; }, 20, [](Rig& r) {
             // The long is read high word first but written low word first. Memory starts at zero,
             // so the sum 0x00010002 also shows that each half landed at its own address.
             EXPECT_EQ(r.bus.log, "R2000 R2002 P0404 W2002 W2000 ");
             EXPECT_EQ(r.bus.get32(D), 0x00010002u);
         }},
        {"adda.w d0,a0", {0xD0C0}, nullptr, 8, none},
        {"adda.l (a0),a1", {0xD3D0}, [](Rig& r) { r.cpu.regs[8] = D; }, 14, none},
        {"cmpa.w d0,a0", {0xB0C0}, nullptr, 6, none},
        {"ori.b #imm,d0", {0x0000, 0x0001}, nullptr, 8, none},
        {"addi.l #imm,d0", {0x0680, 0x0000, 0x0001}, nullptr, 16, none},
        {"cmpi.l #imm,d0", {0x0C80, 0x0000, 0x0001}, nullptr, 14, none},
        {"cmpi.l #imm,(a0)", {0x0C90, 0x0000, 0x0001}, [](Rig& r) { r.cpu.regs[8] = D; }, 20, none},
        {"addq.w #1,a0", {0x5248}, nullptr, 8, none},
        {"addq.l #1,d0", {0x5280}, nullptr, 8, none},
        {"addq.b #1,(a0)", {0x5210}, [](Rig& r) { r.cpu.regs[8] = D; }, 12, none},
        {"sub.w -(a0),d0", {0x9060}, [](Rig& r) { r.cpu.regs[8] = D; }, 10, none},
        {"adda.w #$FFFF,a0 leaves the flags", {0xD0FC, 0xFFFF}, [](Rig& r) { r.cpu.setCCR(0x15); }, 12,
         [](Rig& r) {
             // The word source is sign-extended before the add: 0 + 0xFFFFFFFF. Zero extension
             // would give 0x0000FFFF.
             EXPECT_EQ(r.cpu.regs[8], 0xFFFFFFFFu);
             EXPECT_EQ(r.ccr(), 0x15);
         }},
        {"cmpa.w #$8000,a0 compares with $FFFF8000", {0xB0FC, 0x8000}, [](Rig& r) { r.cpu.regs[8] = 0xFFFF8000; },
         -1, [](Rig& r) { EXPECT_TRUE(r.cpu.flagZ); }},
        {"addq.w #8,a0: no word wrap, no flags", {0x5048}, [](Rig& r) { r.cpu.regs[8] = 0xFFFF; }, 8, [](Rig& r) {
             // The whole register takes part even at word size: 0xFFFF + 8 = 0x10007. A word add
             // would have left 7 and set C and X.
             EXPECT_EQ(r.cpu.regs[8], 0x10007u);
             EXPECT_EQ(r.ccr(), 0);
         }},
        {"add.b (a7)+,d0", {0xD01F}, nullptr, -1, [](Rig& r) { EXPECT_EQ(r.cpu.regs[15], 0x10002u); }},
        {"sub.b d0,-(a7)", {0x9127}, nullptr, -1, [](Rig& r) { EXPECT_EQ(r.cpu.regs[15], 0x0FFFEu); }},
        {"addi.w #imm,(a0) odd: address error on the read, no write", {0x0650, 0x0001},
         [](Rig& r) { r.cpu.regs[8] = D + 1; }, -1, [](Rig& r) {
             EXPECT_EQ(r.cpu.faultAddress, D + 1);
             // The immediate at $402 is already queued; consuming it refills the queue from $404
             // before the operand address faults.
             EXPECT_EQ(r.bus.log.substr(0, 6), "P0404 ") << "the immediate consumed first";
             EXPECT_EQ(r.bus.get16(D), 0);
         }},
        {"cmp keeps X", {0xB081}, [](Rig& r) { r.cpu.regs[1] = 1, r.cpu.flagX = false; }, -1, [](Rig& r) {
             // 0 - 1 borrows, which sets C; a subtraction would copy the borrow to X, a compare
             // must not.
             EXPECT_TRUE(r.cpu.flagC);
             EXPECT_FALSE(r.cpu.flagX);
         }},
        {"and.l d0,d0", {0xC080}, [](Rig& r) { r.cpu.regs[0] = 0x80000000, r.cpu.setCCR(0x13); }, 8,
         [](Rig& r) { EXPECT_EQ(r.ccr(), 0x18); }},
    });
}

TEST(M68000Instructions, ShiftsAndRotates) {
    // Captures by value, since the returned setup runs inside runTable after these parameters are
    // gone.
    auto reg = [](uint32_t d0, uint32_t d1, uint16_t ccr = 0) {
        return [=](Rig& r) { r.cpu.regs[0] = d0, r.cpu.regs[1] = d1, r.cpu.setCCR(ccr); };
    };
    auto is = [](uint32_t d0, uint16_t ccr) {
        return [=](Rig& r) {
            EXPECT_EQ(r.cpu.regs[0], d0);
            EXPECT_EQ(r.ccr(), ccr);
        };
    };
    // A shift of n costs 6 + 2n for byte and word and 8 + 2n for long, with a register count taken
    // modulo 64: 67 shifts by 3 and costs 14, while 40 stays 40 and costs 88. ROXL turns through X
    // as well, so a byte is back where it began after 9 places, not 8. A count of 0 clears C for
    // LSL but copies X to it for ROXL.
    runTable({
        {"lsl.l by 40", {0xE3A8}, reg(0xFFFFFFFF, 40, 0x11), 88, is(0, 0x04)},
        {"lsr.l by 64 + 3", {0xE2A8}, reg(0x80, 67), 8 + 2 * 3, is(0x10, 0)},
        {"asl.b #1 of $40", {0xE300}, reg(0x40, 0), 8, is(0x80, 0x0A)},
        {"asl.w #8 of $0080", {0xE140}, reg(0x80, 0), 6 + 16, is(0x8000, 0x0A)},
        {"asr.w #1 of $8001", {0xE240}, reg(0x8001, 0), 8, is(0xC000, 0x19)},
        {"roxl.b by 9", {0xE330}, reg(0x5A, 9, 0x10), 6 + 18, is(0x5A, 0x11)},
        {"rol.w by 16: C from bit 0", {0xE378}, reg(0x0001, 16, 0x10), 6 + 32, is(0x0001, 0x11)},
        {"lsl.w by 0 from a register", {0xE368}, reg(0x8000, 0, 0x13), 6, is(0x8000, 0x18)},
        {"roxl.w by 64 (0): C = X", {0xE370}, reg(0x1234, 64, 0x10), 6, is(0x1234, 0x11)},
        {"lsr.w #8 keeps the upper word", {0xE048}, reg(0x12345678, 0), 6 + 16, is(0x12340056, 0)},
        {"asl (a0) odd: address error on the read", {0xE1D0}, [](Rig& r) { r.cpu.regs[8] = D + 1; }, -1,
         [](Rig& r) {
             // The fault names the operand address, and execution continues at the shared handler.
             EXPECT_EQ(r.cpu.faultAddress, D + 1);
             EXPECT_EQ(r.cpu.formalPC(), 0x800u);
         }},
    });
}

TEST(M68000Instructions, SingleOperandExtendedDecimalAndStatus) {
    auto none = [](Rig&) {};
    // Builds a register-to-register decimal case. Z is set beforehand because these instructions
    // can only clear it: a zero result must leave it set, a nonzero one must clear it.
    auto bcd = [](uint16_t op, uint8_t d, uint8_t s, bool x, uint8_t result, uint16_t ccr) {
        return Case{"abcd/sbcd d1,d0", {op},
                    [=](Rig& r) { r.cpu.regs[0] = d, r.cpu.regs[1] = s, r.cpu.setCCR(x ? 0x14 : 0x04); }, 6,
                    [=](Rig& r) {
                        // All these rows share one title, so a failure prints the operands; the
                        // casts to int make them appear as numbers and not as characters.
                        EXPECT_EQ(r.cpu.regs[0], result) << std::hex << int(d) << " " << int(s);
                        EXPECT_EQ(r.ccr(), ccr) << std::hex << int(d) << " " << int(s);
                    }};
    };
    // Predecrement adds 2 cycles to the bus time: addx.l -(a1),-(a0) makes seven accesses, 28 + 2
    // = 30. In the decimal rows, 0x45 + 0x38 is 0x7D in binary and 0x83 corrected; bit 7 changes
    // on the way, so V and N are set. 0x99 + 0x01 wraps to 0 with C and X set, and Z survives.
    runTable({
        {"neg.b d0", {0x4400}, nullptr, 4, none},
        {"neg.l d0", {0x4480}, nullptr, 6, none},
        {"clr.l d0", {0x4280}, nullptr, 6, none},
        {"not.w (a0)", {0x4650}, [](Rig& r) { r.cpu.regs[8] = D; }, 12, none},
        {"clr.l (a0)", {0x4290}, [](Rig& r) { r.cpu.regs[8] = D; }, 20, none},
        {"negx.l -(a0)", {0x40A0}, [](Rig& r) { r.cpu.regs[8] = D; }, 22, none},
        {"addx.b d1,d0", {0xD101}, nullptr, 4, none},
        {"addx.l d1,d0", {0xD181}, nullptr, 8, none},
        {"addx.w -(a1),-(a0)", {0xD149}, [](Rig& r) { r.cpu.regs[8] = r.cpu.regs[9] = D; }, 18, none},
        {"addx.l -(a1),-(a0): access order", {0xD189},
         [](Rig& r) { r.cpu.regs[8] = D + 0x10, r.cpu.regs[9] = D + 0x20; }, 30,
         [](Rig& r) { EXPECT_EQ(r.bus.log, "R201E R201C R200E R200C W200E P0404 W200C "); }},
        {"addx.l -(a1),-(a0) with A1 odd: the fault names A1 - 2, A1 stays", {0xD189},
         [](Rig& r) { r.cpu.regs[8] = D + 0x10, r.cpu.regs[9] = D + 0x21; }, -1, [](Rig& r) {
             // The low word is read first, at A1 - 2 = $201F. The fault comes before the register
             // is updated and before the second operand is reached, so both address registers keep
             // their values.
             EXPECT_EQ(r.cpu.faultAddress, D + 0x1F);
             EXPECT_EQ(r.cpu.regs[9], D + 0x21);
             EXPECT_EQ(r.cpu.regs[8], D + 0x10);
         }},
        {"add.l (a0)+,d0 with A0 odd: A0 stays", {0xD098}, [](Rig& r) { r.cpu.regs[8] = D + 1; }, -1, [](Rig& r) {
             EXPECT_EQ(r.cpu.faultAddress, D + 1);
             // A long postincrement is not committed when the read faults, whereas the word form
             // in the next case has already added its 2.
             EXPECT_EQ(r.cpu.regs[8], D + 1);
         }},
        {"add.w (a0)+,d0 with A0 odd: A0 advances", {0xD058}, [](Rig& r) { r.cpu.regs[8] = D + 1; }, -1,
         [](Rig& r) { EXPECT_EQ(r.cpu.regs[8], D + 3); }},
        {"abcd d1,d0", {0xC101}, nullptr, 6, none},
        {"abcd -(a1),-(a0)", {0xC109}, [](Rig& r) { r.cpu.regs[8] = r.cpu.regs[9] = D; }, 18, none},
        {"ori #imm,ccr", {0x003C, 0x0000}, nullptr, 20, none},
        {"andi #imm,sr", {0x027C, 0xFFFF}, nullptr, 20, none},
        {"clr.w (a0) reads first on the 68000", {0x4250}, [](Rig& r) { r.cpu.regs[8] = D; }, 12,
         [](Rig& r) { EXPECT_EQ(r.bus.log, "R2000 P0404 W2000 "); }},
        {"clr.w (a0) only writes on the SCC68070", {0x4250}, [](Rig& r) { r.cpu.regs[8] = D; }, -1,
         [](Rig& r) { EXPECT_EQ(r.bus.log, "P0404 W2000 "); }, M68000Model::scc68070},
        {"clr.l (a0) on the SCC68070: low word first", {0x4290}, [](Rig& r) { r.cpu.regs[8] = D; }, -1,
         [](Rig& r) { EXPECT_EQ(r.bus.log, "P0404 W2002 W2000 "); }, M68000Model::scc68070},
        {"clr.l (a0) odd on the SCC68070: a data write fault at address + 2", {0x4290},
         [](Rig& r) { r.cpu.regs[8] = D + 1; }, -1, [](Rig& r) {
             // The low word goes out first, so the faulting address is $2001 + 2 = $2003.
             EXPECT_EQ(r.cpu.faultAddress, D + 3);
             // Bit 4 of the fault information is set for reads and clear for writes. Zero here
             // shows that this model did not read the operand first.
             EXPECT_EQ(r.cpu.faultInfo & 0x10, 0) << "a write";
         }, M68000Model::scc68070},
        {"clr.w (a0) odd on the SCC68070: a data write fault at the address", {0x4250},
         [](Rig& r) { r.cpu.regs[8] = D + 1; }, -1, [](Rig& r) {
             EXPECT_EQ(r.cpu.faultAddress, D + 1);
             EXPECT_EQ(r.cpu.faultInfo & 0x10, 0) << "a write";
         }, M68000Model::scc68070},
        {"negx to zero keeps Z", {0x4000}, [](Rig& r) { r.cpu.setCCR(0x04); }, -1,
         [](Rig& r) { EXPECT_EQ(r.ccr(), 0x04); }},
        {"addx to non-zero clears Z", {0xD101}, [](Rig& r) { r.cpu.regs[1] = 1, r.cpu.setCCR(0x04); }, -1,
         [](Rig& r) { EXPECT_EQ(r.ccr(), 0x00); }},
        {"neg.b of $80", {0x4400}, [](Rig& r) { r.cpu.regs[0] = 0x80; }, -1, [](Rig& r) {
             // 0 - 0x80 gives 0x80 again: the negation overflows and borrows, so X, N, V and C are
             // set, which is 0x1B.
             EXPECT_EQ(r.cpu.regs[0], 0x80u);
             EXPECT_EQ(r.ccr(), 0x1B);
         }},
        {"neg.b of 0", {0x4400}, [](Rig& r) { r.cpu.setCCR(0x11); }, -1, [](Rig& r) { EXPECT_EQ(r.ccr(), 0x04); }},
        bcd(0xC101, 0x45, 0x38, false, 0x83, 0x0A),
        bcd(0xC101, 0x99, 0x01, false, 0x00, 0x15),
        bcd(0xC101, 0x9A, 0x00, false, 0x00, 0x15),
        bcd(0x8101, 0x00, 0x01, false, 0x99, 0x19),
        bcd(0x8101, 0x45, 0x38, false, 0x07, 0x00),
        {"abcd -(a7),-(a7)", {0xCF0F}, nullptr, 18, [](Rig& r) { EXPECT_EQ(r.cpu.regs[15], 0x10000u - 4); }},
        {"eori #$2000,sr drops to user mode", {0x0A7C, 0x2000}, [](Rig& r) { r.cpu.otherSP = 0x9000; }, 20,
         [](Rig& r) {
             // Clearing S exchanges the stack pointers: regs[15] holds the active one and otherSP
             // the inactive one, so $9000 moves in and $10000 moves out.
             EXPECT_FALSE(r.cpu.supervisor);
             EXPECT_EQ(r.cpu.regs[15], 0x9000u);
             EXPECT_EQ(r.cpu.otherSP, 0x10000u);
         }},
        {"andi #imm,sr in user mode: vector 8 at the ANDI", {0x027C, 0x0000},
         [](Rig& r) { r.cpu.setSR(0x0000), r.cpu.regs[15] = 0x9000; }, -1, [](Rig& r) {
             // The setup enters user mode before it writes regs[15], so $9000 goes to the user
             // stack pointer and the supervisor's stays intact for the exception frame.
             EXPECT_TRUE(r.cpu.supervisor);
             EXPECT_EQ(r.cpu.formalPC(), 0x800u);
             // The program counter lies above the stacked status word, at offset 2. It names the
             // ANDI itself, not the instruction after it.
             EXPECT_EQ(r.bus.get32(r.cpu.regs[15] + 2), 0x400u);
         }},
    });
}
