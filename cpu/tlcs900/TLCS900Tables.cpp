// The main opcode table and the fourteen second-byte tables. The rows (handler, operand
// kinds, cycles) are worked out at compile time from the instruction map's regular rows;
// each row then becomes one function that prepares the operands, runs the handler and
// adds the cycles, so a step costs one indirect call per opcode byte.
#include "cpu/tlcs900/TLCS900.hpp"

#include <utility>

// The handlers and the prefix decoders, in this unit so that every entry inlines them.
#include "cpu/tlcs900/TLCS900Ops.inc"
#include "cpu/tlcs900/TLCS900Decode.inc"

namespace vantile::tlcs900 {

namespace {

using H = void (TLCS900::*)();

// One table row. It is a plain aggregate so that a whole table can be built during constant
// evaluation and its fields reused as template arguments. The operand kinds follow the handler's
// own order: loads and ALU rows name the destination first, while shift, bit and INC/DEC rows name
// the count or bit number first.
struct tlcs900inst {
    H handler = nullptr;
    operand_kind op1 = none;
    operand_kind op2 = none;
    int32_t cycles = 0;
};
using table_rows = std::array<tlcs900inst, 256>;

// Writes rows into a table owned by the caller. A later write replaces an earlier one, so the fill
// goes first, then the regular rows, then the exceptions. There is no bounds check, but the tables
// are constexpr variables, so an index past 255 stops the build.
struct Builder {
    tlcs900inst* t;
    constexpr void set(unsigned code, H h, operand_kind a, operand_kind b, int32_t cycles) { t[code] = {h, a, b, cycles}; }
    // Gives `count` consecutive codes the same row. The codes then differ only in their low bits,
    // which is how a register, a condition or a small constant is encoded: range(0x20, 8, ...)
    // covers 0x20 to 0x27.
    constexpr void range(unsigned first, unsigned count, H h, operand_kind a, operand_kind b, int32_t cycles) {
        for (unsigned i = 0; i < count; ++i) set(first + i, h, a, b, cycles);
    }
};

// Has to run before any other write to a table. It leaves no row with the default null handler,
// which entry() would otherwise call, and whatever the builders do not overwrite ends up at op_DB.
constexpr void fillUndefined(tlcs900inst* t, int32_t cycles) {
    for (int i = 0; i < 256; ++i) t[i] = {&TLCS900::op_DB, none, none, cycles};
}

// ALU handlers indexed [op][form]; op order ADD ADC SUB SBC AND XOR OR CP.
#define ALU_ROW(N)                                                                                               \
    {&TLCS900::op_##N##BRR, &TLCS900::op_##N##BRI, &TLCS900::op_##N##BRM, &TLCS900::op_##N##BMR,               \
     &TLCS900::op_##N##BMI, &TLCS900::op_##N##WRR, &TLCS900::op_##N##WRI, &TLCS900::op_##N##WRM,               \
     &TLCS900::op_##N##WMR, &TLCS900::op_##N##WMI, &TLCS900::op_##N##LRR, &TLCS900::op_##N##LRI,               \
     &TLCS900::op_##N##LRM, &TLCS900::op_##N##LMR}
// Column numbers for aluOps, in the same order as ALU_ROW lists its handlers. The byte, word and
// long groups start at 0, 5 and 10, and each opens with its RR and RI forms; registerTable relies
// on that spacing. The long group has no memory-immediate form, so it is one column shorter.
enum { BRR, BRI, BRM, BMR, BMI, WRR, WRI, WRM, WMR, WMI, LRR, LRI, LRM, LMR };
// The row number is also the operation field of the opcode, so the order cannot change without
// moving instructions. For example, aluOps[2][WRM] is op_SUBWRM, and row 7, the compare, is
// singled out below for its different cycle counts.
constexpr H aluOps[8][14] = {ALU_ROW(ADD), ALU_ROW(ADC), ALU_ROW(SUB), ALU_ROW(SBC),
                         ALU_ROW(AND), ALU_ROW(XOR), ALU_ROW(OR),  ALU_ROW(CP)};
#undef ALU_ROW

#define SHIFT_ROW(F)                                                                                              \
    {&TLCS900::op_RLC##F, &TLCS900::op_RRC##F, &TLCS900::op_RL##F, &TLCS900::op_RR##F, &TLCS900::op_SLA##F,      \
     &TLCS900::op_SRA##F, &TLCS900::op_SLL##F, &TLCS900::op_SRL##F}
// In these arrays the index is the low three bits of the opcode. The suffix gives the width (B, W,
// L) and the form: IR takes the count from an immediate, RR from a register, and M works on
// memory.
constexpr H shiftBIR[8] = SHIFT_ROW(BIR), shiftWIR[8] = SHIFT_ROW(WIR), shiftLIR[8] = SHIFT_ROW(LIR),
        shiftBRR[8] = SHIFT_ROW(BRR), shiftWRR[8] = SHIFT_ROW(WRR), shiftLRR[8] = SHIFT_ROW(LRR),
        shiftBM[8] = SHIFT_ROW(BM), shiftWM[8] = SHIFT_ROW(WM);
#undef SHIFT_ROW

// Memory-source tables (byte, word): block instructions only after the plain (R) prefix.
constexpr void memorySource(tlcs900inst* t, bool word, bool block) {
    // Both widths share one code layout, but codes that a width or prefix lacks keep this fill. In
    // the word table 0x06 and 0x07 stay at op_DB, and without `block` so do 0x10 to 0x17.
    fillUndefined(t, 1);
    Builder b{t};
    if (!word) {
        b.set(0x04, &TLCS900::op_PUSHBM, mem, none, 6);
        b.set(0x06, &TLCS900::op_RLDRM, reg_a, mem, 14);
        b.set(0x07, &TLCS900::op_RRDRM, reg_a, mem, 14);
        if (block) {
            const H ops[8] = {&TLCS900::op_LDI, &TLCS900::op_LDIR, &TLCS900::op_LDD, &TLCS900::op_LDDR,
                              &TLCS900::op_CPI, &TLCS900::op_CPIR, &TLCS900::op_CPD, &TLCS900::op_CPDR};
            // The four moves share block_move_cycles, so changing that constant retimes the byte
            // and word moves together. The compares carry their own numbers, 6 for the single step
            // and 7 for the repeating form.
            const int32_t m = block_move_cycles, cyc[8] = {m, m, m, m, 6, 7, 6, 7};
            for (unsigned i = 0; i < 8; ++i) b.set(0x10 + i, ops[i], none, none, cyc[i]);
        }
        // The operand kinds are the reverse of rows 0x14 and 0x16 in destination(): here the
        // prefix's memory operand is the source.
        b.set(0x19, &TLCS900::op_LDBMM, mem16, mem, 8);
        b.range(0x20, 8, &TLCS900::op_LDBRM, reg8_op, mem, 4);
        b.range(0x30, 8, &TLCS900::op_EXBMR, mem, reg8_op, 6);
        // Compare (k == 7) is cheaper than the other seven because it sets flags and writes
        // nothing back to memory. The same exception returns in the memory-destination rows below.
        for (unsigned k = 0; k < 8; ++k) b.set(0x38 + k, aluOps[k][BMI], mem, imm8, k == 7 ? 5 : 7);
        // A byte multiply yields 16 bits and a byte divide takes a 16-bit dividend, so the
        // register operand is one size wider than the memory operand. The word table uses reg32_op
        // for the same reason.
        b.range(0x40, 8, &TLCS900::op_MULBRM, reg16_pair, mem, 13);
        b.range(0x48, 8, &TLCS900::op_MULSBRM, reg16_pair, mem, 11);
        b.range(0x50, 8, &TLCS900::op_DIVBRM, reg16_pair, mem, 16);
        b.range(0x58, 8, &TLCS900::op_DIVSBRM, reg16_pair, mem, 19);
        // Two codes of the signed divide range cost 24 instead of 19. This has to follow the range
        // call, which would put 19 back; the handler and operands stay as the range set them.
        b.t[0x5B].cycles = b.t[0x5F].cycles = 24;
        b.range(0x60, 8, &TLCS900::op_INCBIM, imm3, mem, 6);
        b.range(0x68, 8, &TLCS900::op_DECBIM, imm3, mem, 6);
        for (unsigned k = 0; k < 8; ++k) b.set(0x78 + k, shiftBM[k], mem, none, 6);
        for (unsigned k = 0; k < 8; ++k) {
            // The operation sits in bits 4 to 6 and bit 3 picks the direction. With k = 5 (XOR),
            // 0xD0 to 0xD7 write the register and 0xD8 to 0xDF write memory.
            b.range(0x80 + 0x10 * k, 8, aluOps[k][BRM], reg8_op, mem, 4);
            b.range(0x88 + 0x10 * k, 8, aluOps[k][BMR], mem, reg8_op, k == 7 ? 4 : 6);
        }
    } else {
        b.set(0x04, &TLCS900::op_PUSHWM, mem, none, 6);
        if (block) {
            const H ops[8] = {&TLCS900::op_LDIW, &TLCS900::op_LDIRW, &TLCS900::op_LDDW, &TLCS900::op_LDDRW,
                              &TLCS900::op_CPIW, &TLCS900::op_CPIRW, &TLCS900::op_CPDW, &TLCS900::op_CPDRW};
            const int32_t m = block_move_cycles, cyc[8] = {m, m, m, m, 6, 7, 6, 7};
            for (unsigned i = 0; i < 8; ++i) b.set(0x10 + i, ops[i], none, none, cyc[i]);
        }
        b.set(0x19, &TLCS900::op_LDWMM, mem16, mem, 8);
        b.range(0x20, 8, &TLCS900::op_LDWRM, reg16_op, mem, 4);
        b.range(0x30, 8, &TLCS900::op_EXWMR, mem, reg16_op, 6);
        // The immediate is as wide as the operation, so each row costs one cycle more than its
        // byte counterpart: 8 against 7, and 6 against 5 for the compare.
        for (unsigned k = 0; k < 8; ++k) b.set(0x38 + k, aluOps[k][WMI], mem, imm16, k == 7 ? 6 : 8);
        b.range(0x40, 8, &TLCS900::op_MULWRM, reg32_op, mem, 16);
        b.range(0x48, 8, &TLCS900::op_MULSWRM, reg32_op, mem, 14);
        b.range(0x50, 8, &TLCS900::op_DIVWRM, reg32_op, mem, 24);
        b.range(0x58, 8, &TLCS900::op_DIVSWRM, reg32_op, mem, 27);
        b.range(0x60, 8, &TLCS900::op_INCWIM, imm3, mem, 6);
        b.range(0x68, 8, &TLCS900::op_DECWIM, imm3, mem, 6);
        for (unsigned k = 0; k < 8; ++k) b.set(0x78 + k, shiftWM[k], mem, none, 6);
        for (unsigned k = 0; k < 8; ++k) {
            b.range(0x80 + 0x10 * k, 8, aluOps[k][WRM], reg16_op, mem, 4);
            b.range(0x88 + 0x10 * k, 8, aluOps[k][WMR], mem, reg16_op, k == 7 ? 4 : 6);
        }
    }
}

constexpr void longSource(tlcs900inst* t) {
    fillUndefined(t, 1);
    Builder b{t};
    // Long memory operands support only this load and the ALU rows below. Multiply, divide, shift,
    // INC/DEC, exchange and immediate codes stay undefined in this table.
    b.range(0x20, 8, &TLCS900::op_LDLRM, reg32_op, mem, 6);
    for (unsigned k = 0; k < 8; ++k) {
        b.range(0x80 + 0x10 * k, 8, aluOps[k][LRM], reg32_op, mem, 6);
        // The long read-modify-write costs 10, while the compare only reads and stays at 6, the
        // same as the register form.
        b.range(0x88 + 0x10 * k, 8, aluOps[k][LMR], mem, reg32_op, k == 7 ? 6 : 10);
    }
}

constexpr void destination(tlcs900inst* t, bool withRet) {
    fillUndefined(t, 1);
    Builder b{t};
    // These prefixes do not fix an operand width, so the second byte does: byte, word and long
    // handlers stand side by side in this table, unlike in the source tables.
    b.set(0x00, &TLCS900::op_LDBMI, mem, imm8, 5);
    b.set(0x02, &TLCS900::op_LDWMI, mem, imm16, 6);
    b.set(0x04, &TLCS900::op_POPBM, mem, none, 7);
    b.set(0x06, &TLCS900::op_POPWM, mem, none, 7);
    b.set(0x14, &TLCS900::op_LDBMM, mem, mem16, 8);
    b.set(0x16, &TLCS900::op_LDWMM, mem, mem16, 8);
    b.range(0x20, 8, &TLCS900::op_LDAW, reg16_op, mem, 4);
    // Here the bit number comes from a register. The rows from 0x80 on are the immediate
    // counterparts, with the bit number in the opcode itself.
    b.set(0x28, &TLCS900::op_ANDCFBRM, reg_a, mem, 6);
    b.set(0x29, &TLCS900::op_ORCFBRM, reg_a, mem, 6);
    b.set(0x2A, &TLCS900::op_XORCFBRM, reg_a, mem, 6);
    b.set(0x2B, &TLCS900::op_LDCFBRM, reg_a, mem, 6);
    b.set(0x2C, &TLCS900::op_STCFBRM, reg_a, mem, 7);
    b.range(0x30, 8, &TLCS900::op_LDAL, reg32_op, mem, 4);
    b.range(0x40, 8, &TLCS900::op_LDBMR, mem, reg8_op, 4);
    b.range(0x50, 8, &TLCS900::op_LDWMR, mem, reg16_op, 4);
    b.range(0x60, 8, &TLCS900::op_LDLMR, mem, reg32_op, 6);
    const H bits[10] = {&TLCS900::op_ANDCFBIM, &TLCS900::op_ORCFBIM, &TLCS900::op_XORCFBIM, &TLCS900::op_LDCFBIM,
                        &TLCS900::op_STCFBIM,  &TLCS900::op_TSETBIM, &TLCS900::op_RESBIM,   &TLCS900::op_SETBIM,
                        &TLCS900::op_CHGBIM,   &TLCS900::op_BITBIM};
    // Seven cycles go to the operations that write memory (STCF, TSET, RES, SET, CHG) and six to
    // those that only read it. The order must match `bits` entry by entry.
    const int32_t bitCycles[10] = {6, 6, 6, 6, 7, 7, 7, 7, 7, 6};
    // Eight codes per operation, one for each bit number. With i = 7, SET takes 0xB8 to 0xBF, so
    // 0xBB acts on bit 3.
    for (unsigned i = 0; i < 10; ++i) b.range(0x80 + 8 * i, 8, bits[i], imm3, mem, bitCycles[i]);
    b.range(0xD0, 16, &TLCS900::op_JPM, cond, mem, 4);
    b.range(0xE0, 16, &TLCS900::op_CALLM, cond, mem, 4);
    // The conditional return needs no memory operand, and its row names none. Only the b0 table
    // asks for it; in the other two destination tables 0xF0 to 0xFF stay undefined.
    if (withRet) b.range(0xF0, 16, &TLCS900::op_RETCC, cond, none, 4);
}

// Register tables: size 0 byte, 1 word, 2 long.
constexpr void registerTable(tlcs900inst* t, int size) {
    fillUndefined(t, 1);
    Builder b{t};
    // Works because the column groups are five apart: base + BRI gives 1, 6 or 11, which are BRI,
    // WRI and LRI. Only the RR and RI columns may be reached this way, since the long group has no
    // MI column.
    const int base = size * 5;  // BRR / WRR / LRR column
    const operand_kind rop = size == 0 ? reg8_op : size == 1 ? reg16_op : reg32_op;
    const operand_kind imm = size == 0 ? imm8 : size == 1 ? imm16 : imm32;
    const H ldrr = size == 0 ? &TLCS900::op_LDBRR : size == 1 ? &TLCS900::op_LDWRR : &TLCS900::op_LDLRR;
    const H ldri = size == 0 ? &TLCS900::op_LDBRI : size == 1 ? &TLCS900::op_LDWRI : &TLCS900::op_LDLRI;
    b.set(0x03, ldri, prefix_reg, imm, size == 0 ? 3 : size == 1 ? 4 : 6);
    b.set(0x04, size == 0 ? &TLCS900::op_PUSHBR : size == 1 ? &TLCS900::op_PUSHWR : &TLCS900::op_PUSHLR, prefix_reg, none,
          size == 2 ? 6 : 4);
    b.set(0x05, size == 0 ? &TLCS900::op_POPBR : size == 1 ? &TLCS900::op_POPWR : &TLCS900::op_POPLR, prefix_reg, none,
          size == 2 ? 6 : 5);
    const H ldc = size == 0 ? &TLCS900::op_LDCBRR : size == 1 ? &TLCS900::op_LDCWRR : &TLCS900::op_LDCLRR;
    const operand_kind creg = size == 0 ? creg8 : size == 1 ? creg16 : creg32;
    // The same handler serves both directions; swapping the operand kinds is what turns a write to
    // the control register into a read from it.
    b.set(0x2E, ldc, creg, prefix_reg, 3);
    b.set(0x2F, ldc, prefix_reg, creg, 3);
    for (unsigned k = 0; k < 8; ++k) {
        int32_t rr = 2;
        // Long SUB and SBC (rows 2 and 3) are charged 7 cycles in the register form, while the
        // other long operations stay at 2.
        if (size == 2 && (k == 2 || k == 3)) rr = 7;
        // Uses only the lower half of each 16-code block. There is no memory form here, so the
        // upper halves hold the loads, short immediates, exchanges and shifts set below.
        b.range(0x80 + 0x10 * k, 8, aluOps[k][base + BRR], rop, prefix_reg, rr);
        // One code per operation, because the register comes from the prefix and the constant
        // follows the opcode. With k = 6, 0xCE is OR with an immediate.
        b.set(0xC8 + k, aluOps[k][base + BRI], prefix_reg, imm, size == 0 ? 3 : size == 1 ? 4 : 6);
    }
    b.range(0x88, 8, ldrr, rop, prefix_reg, 2);
    b.range(0x98, 8, ldrr, prefix_reg, rop, 2);
    // Short form of the load at 0x03: the constant fits in the opcode, so no immediate bytes
    // follow. The compare at 0xD8 is shortened in the same way.
    b.range(0xA8, 8, ldri, prefix_reg, imm3, size == 2 ? 4 : 2);
    b.range(0xD8, 8, aluOps[7][base + BRI], prefix_reg, imm3, 2);
    const H* sir = size == 0 ? shiftBIR : size == 1 ? shiftWIR : shiftLIR;
    const H* srr = size == 0 ? shiftBRR : size == 1 ? shiftWRR : shiftLRR;
    for (unsigned k = 0; k < 8; ++k) {
        b.set(0xE8 + k, sir[k], imm8, prefix_reg, 3);
        b.set(0xF8 + k, srr[k], reg_a, prefix_reg, 3);
    }
    // The long table must leave the function here. Below, `w` is false for anything but a word, so
    // a long table that carried on would receive byte handlers. INC and DEC are therefore set in
    // this branch as well as further down.
    if (size == 2) {
        b.set(0x0C, &TLCS900::op_LINK, prefix_reg, imm16, 8);
        b.set(0x0D, &TLCS900::op_UNLK, prefix_reg, none, 7);
        b.set(0x12, &TLCS900::op_EXTZLR, prefix_reg, none, 3);
        b.set(0x13, &TLCS900::op_EXTSLR, prefix_reg, none, 3);
        b.set(0x14, &TLCS900::op_PAALR, prefix_reg, none, 4);
        b.range(0x60, 8, &TLCS900::op_INCLIR, imm3, prefix_reg, 2);
        b.range(0x68, 8, &TLCS900::op_DECLIR, imm3, prefix_reg, 2);
        return;
    }
    const bool w = size == 1;
    b.set(0x06, w ? &TLCS900::op_CPLWR : &TLCS900::op_CPLBR, prefix_reg, none, 2);
    b.set(0x07, w ? &TLCS900::op_NEGWR : &TLCS900::op_NEGBR, prefix_reg, none, 2);
    b.set(0x08, w ? &TLCS900::op_MULWRI : &TLCS900::op_MULBRI, prefix_reg, imm, w ? 15 : 12);
    b.set(0x09, w ? &TLCS900::op_MULSWRI : &TLCS900::op_MULSBRI, prefix_reg, imm, w ? 13 : 10);
    b.set(0x0A, w ? &TLCS900::op_DIVWRI : &TLCS900::op_DIVBRI, prefix_reg, imm, w ? 23 : 15);
    b.set(0x0B, w ? &TLCS900::op_DIVSWRI : &TLCS900::op_DIVSBRI, prefix_reg, imm, w ? 26 : 18);
    b.set(0x1C, w ? &TLCS900::op_DJNZW : &TLCS900::op_DJNZB, prefix_reg, disp8, 4);
    const H cfI[5] = {w ? &TLCS900::op_ANDCFWIR : &TLCS900::op_ANDCFBIR, w ? &TLCS900::op_ORCFWIR : &TLCS900::op_ORCFBIR,
                      w ? &TLCS900::op_XORCFWIR : &TLCS900::op_XORCFBIR, w ? &TLCS900::op_LDCFWIR : &TLCS900::op_LDCFBIR,
                      w ? &TLCS900::op_STCFWIR : &TLCS900::op_STCFBIR};
    const H cfR[5] = {w ? &TLCS900::op_ANDCFWRR : &TLCS900::op_ANDCFBRR, w ? &TLCS900::op_ORCFWRR : &TLCS900::op_ORCFBRR,
                      w ? &TLCS900::op_XORCFWRR : &TLCS900::op_XORCFBRR, w ? &TLCS900::op_LDCFWRR : &TLCS900::op_LDCFBRR,
                      w ? &TLCS900::op_STCFWRR : &TLCS900::op_STCFBRR};
    const H bitI[5] = {w ? &TLCS900::op_RESWIR : &TLCS900::op_RESBIR, w ? &TLCS900::op_SETWIR : &TLCS900::op_SETBIR,
                       w ? &TLCS900::op_CHGWIR : &TLCS900::op_CHGBIR, w ? &TLCS900::op_BITWIR : &TLCS900::op_BITBIR,
                       w ? &TLCS900::op_TSETWIR : &TLCS900::op_TSETBIR};
    for (unsigned i = 0; i < 5; ++i) {
        // The three groups are eight codes apart but only five long. That keeps 0x2E and 0x2F free
        // for the LDC rows set earlier, and 0x38 onwards for the word-only rows at the end.
        b.set(0x20 + i, cfI[i], imm8, prefix_reg, 3);
        b.set(0x28 + i, cfR[i], reg_a, prefix_reg, 3);
        // TSET (i == 4) both tests and sets the bit, and costs one cycle more than the other four.
        b.set(0x30 + i, bitI[i], imm8, prefix_reg, i == 4 ? 4 : 3);
    }
    b.range(0x40, 8, w ? &TLCS900::op_MULWRR : &TLCS900::op_MULBRR, w ? reg32_op : reg16_pair, prefix_reg, w ? 14 : 11);
    b.range(0x48, 8, w ? &TLCS900::op_MULSWRR : &TLCS900::op_MULSBRR, w ? reg32_op : reg16_pair, prefix_reg, w ? 12 : 9);
    b.range(0x50, 8, w ? &TLCS900::op_DIVWRR : &TLCS900::op_DIVBRR, w ? reg32_op : reg16_pair, prefix_reg, w ? 23 : 15);
    b.range(0x58, 8, w ? &TLCS900::op_DIVSWRR : &TLCS900::op_DIVSBRR, w ? reg32_op : reg16_pair, prefix_reg, w ? 26 : 18);
    // The same two signed divide exceptions as in the byte memory table, here replacing 18. The
    // word table has none.
    if (!w) b.t[0x5B].cycles = b.t[0x5F].cycles = 24;
    b.range(0x60, 8, w ? &TLCS900::op_INCWIR : &TLCS900::op_INCBIR, imm3, prefix_reg, 2);
    b.range(0x68, 8, w ? &TLCS900::op_DECWIR : &TLCS900::op_DECBIR, imm3, prefix_reg, 2);
    b.range(0x70, 16, w ? &TLCS900::op_SCCWR : &TLCS900::op_SCCBR, cond, prefix_reg, 2);
    b.range(0xB8, 8, w ? &TLCS900::op_EXWRR : &TLCS900::op_EXBRR, rop, prefix_reg, 3);
    // The byte table ends here. The rows that follow are word handlers and would otherwise land in
    // it too.
    if (!w) {
        b.set(0x10, &TLCS900::op_DAABR, prefix_reg, none, 4);
        return;
    }
    b.set(0x0E, &TLCS900::op_BS1FRR, reg_a, prefix_reg, 3);
    b.set(0x0F, &TLCS900::op_BS1BRR, reg_a, prefix_reg, 3);
    b.set(0x12, &TLCS900::op_EXTZWR, prefix_reg, none, 3);
    b.set(0x13, &TLCS900::op_EXTSWR, prefix_reg, none, 3);
    b.set(0x14, &TLCS900::op_PAAWR, prefix_reg, none, 4);
    b.set(0x16, &TLCS900::op_MIRRW, prefix_reg, none, 3);
    b.set(0x19, &TLCS900::op_MULAR, prefix_reg, none, 19);
    // The three step sizes use consecutive codes, and the decrementing rows repeat the pattern
    // four codes later. 0x3B and 0x3F are left undefined between and after them.
    b.set(0x38, &TLCS900::op_MINC1, imm16, prefix_reg, 5);
    b.set(0x39, &TLCS900::op_MINC2, imm16, prefix_reg, 5);
    b.set(0x3A, &TLCS900::op_MINC4, imm16, prefix_reg, 5);
    b.set(0x3C, &TLCS900::op_MDEC1, imm16, prefix_reg, 4);
    b.set(0x3D, &TLCS900::op_MDEC2, imm16, prefix_reg, 4);
    b.set(0x3E, &TLCS900::op_MDEC4, imm16, prefix_reg, 4);
}

constexpr void mainTable(tlcs900inst* t) {
    // After the rows below, only 0x01, 0x04, 0x1F and 0x50 to 0x57 still hold this one-cycle fill.
    fillUndefined(t, 1);
    Builder b{t};
    b.set(0x00, &TLCS900::op_NOP, none, none, 2);
    // Pushing the status register reuses the ordinary word push, but popping it has a handler of
    // its own. The pushes and pops of reg_a and the flags below reuse the byte handlers both ways.
    b.set(0x02, &TLCS900::op_PUSHWR, status_reg, none, 3);
    b.set(0x03, &TLCS900::op_POPWSR, status_reg, none, 4);
    b.set(0x05, &TLCS900::op_HALT, none, none, 6);
    b.set(0x06, &TLCS900::op_EI, imm8, none, 3);
    b.set(0x07, &TLCS900::op_RETI, none, none, 12);
    b.set(0x08, &TLCS900::op_LDBMI, mem8, imm8, 5);
    b.set(0x09, &TLCS900::op_PUSHBI, imm8, none, 4);
    b.set(0x0A, &TLCS900::op_LDWMI, mem8, imm16, 6);
    b.set(0x0B, &TLCS900::op_PUSHWI, imm16, none, 5);
    b.set(0x0C, &TLCS900::op_INCF, none, none, 2);
    b.set(0x0D, &TLCS900::op_DECF, none, none, 2);
    b.set(0x0E, &TLCS900::op_RET, none, none, 9);
    b.set(0x0F, &TLCS900::op_RETD, imm16, none, 11);
    b.set(0x10, &TLCS900::op_RCF, none, none, 2);
    b.set(0x11, &TLCS900::op_SCF, none, none, 2);
    b.set(0x12, &TLCS900::op_CCF, none, none, 2);
    b.set(0x13, &TLCS900::op_ZCF, none, none, 2);
    b.set(0x14, &TLCS900::op_PUSHBR, reg_a, none, 3);
    b.set(0x15, &TLCS900::op_POPBR, reg_a, none, 4);
    b.set(0x16, &TLCS900::op_EXBRR, flags, flags, 2);
    b.set(0x17, &TLCS900::op_LDF, imm8, none, 2);
    b.set(0x18, &TLCS900::op_PUSHBR, flags, none, 3);
    b.set(0x19, &TLCS900::op_POPBR, flags, none, 4);
    // Absolute jumps and calls have one handler for both address widths. The operand kind decides
    // how much is fetched, and the 24-bit form costs one cycle more.
    b.set(0x1A, &TLCS900::op_JPI, imm16, none, 5);
    b.set(0x1B, &TLCS900::op_JPI, imm24, none, 6);
    b.set(0x1C, &TLCS900::op_CALLI, imm16, none, 9);
    b.set(0x1D, &TLCS900::op_CALLI, imm24, none, 10);
    b.set(0x1E, &TLCS900::op_CALR, disp16, none, 10);
    b.range(0x20, 8, &TLCS900::op_LDBRI, reg8_op, imm8, 2);
    b.range(0x28, 8, &TLCS900::op_PUSHWR, reg16_op, none, 3);
    b.range(0x30, 8, &TLCS900::op_LDWRI, reg16_op, imm16, 3);
    b.range(0x38, 8, &TLCS900::op_PUSHLR, reg32_op, none, 5);
    b.range(0x40, 8, &TLCS900::op_LDLRI, reg32_op, imm32, 5);
    b.range(0x48, 8, &TLCS900::op_POPWR, reg16_op, none, 4);
    b.range(0x58, 8, &TLCS900::op_POPLR, reg32_op, none, 6);
    // The row's cost is a constant, added whether or not the condition holds, so any extra cost of
    // a taken branch can only come from the handler.
    b.range(0x60, 16, &TLCS900::op_JR, cond, disp8, 2);
    b.range(0x70, 16, &TLCS900::op_JRL, cond, disp16, 2);
    const H prefixes[8] = {&TLCS900::op_80, &TLCS900::op_88, &TLCS900::op_90, &TLCS900::op_98,
                           &TLCS900::op_A0, &TLCS900::op_A8, &TLCS900::op_B0, &TLCS900::op_B8};
    // Prefix rows cost nothing themselves; the row chosen by the second byte carries the cost of
    // the whole instruction. A prefix followed by a 4-cycle load adds 0 + 4.
    for (unsigned i = 0; i < 8; ++i) b.range(0x80 + 8 * i, 8, prefixes[i], none, none, 0);
    b.range(0xC0, 6, &TLCS900::op_C0, none, none, 0);
    b.range(0xD0, 6, &TLCS900::op_D0, none, none, 0);
    b.range(0xE0, 6, &TLCS900::op_E0, none, none, 0);
    b.range(0xF0, 6, &TLCS900::op_F0, none, none, 0);
    // These codes lie between the memory and register prefixes. They replace the one-cycle fill,
    // so they charge nothing here.
    for (unsigned code : {0xC6u, 0xD6u, 0xE6u, 0xF6u}) b.set(code, &TLCS900::op_DB, none, none, 0);
    // Nine codes, not eight: 0xC7 shares the handler with 0xC8 to 0xCF, and the opcode tells the
    // forms apart. The word and long groups do the same, but 0xF7 is an instruction of its own.
    b.range(0xC7, 9, &TLCS900::op_C8, none, none, 0);
    b.range(0xD7, 9, &TLCS900::op_D8, none, none, 0);
    b.range(0xE7, 9, &TLCS900::op_E8, none, none, 0);
    b.set(0xF7, &TLCS900::op_LDX, none, none, 8);
    b.range(0xF8, 8, &TLCS900::op_SWI, imm3, none, 19);
}

template <class Fill>
constexpr table_rows rows(Fill fill) {
    // Value-initialised, then filled through a raw pointer and returned by value. Each fill
    // function starts with fillUndefined, so all 256 rows are overwritten.
    table_rows t{};
    fill(t.data());
    return t;
}
// These have to be namespace-scope constants: entries() takes them by reference as template
// arguments, which requires static storage and values known at compile time.
constexpr table_rows mainRows = rows([](tlcs900inst* t) { mainTable(t); });
constexpr table_rows t80Rows = rows([](tlcs900inst* t) { memorySource(t, false, true); });
constexpr table_rows t88Rows = rows([](tlcs900inst* t) { memorySource(t, false, false); });
// Has the same rows as t88Rows. Equal rows lead to the same entry functions, so the second table
// costs only its pointers. The same goes for 98 and d0, a0 and e0, and b8 and f0.
constexpr table_rows tc0Rows = rows([](tlcs900inst* t) { memorySource(t, false, false); });
constexpr table_rows t90Rows = rows([](tlcs900inst* t) { memorySource(t, true, true); });
constexpr table_rows t98Rows = rows([](tlcs900inst* t) { memorySource(t, true, false); });
constexpr table_rows td0Rows = rows([](tlcs900inst* t) { memorySource(t, true, false); });
constexpr table_rows ta0Rows = rows([](tlcs900inst* t) { longSource(t); });
constexpr table_rows te0Rows = rows([](tlcs900inst* t) { longSource(t); });
constexpr table_rows tb0Rows = rows([](tlcs900inst* t) { destination(t, true); });
constexpr table_rows tb8Rows = rows([](tlcs900inst* t) { destination(t, false); });
constexpr table_rows tf0Rows = rows([](tlcs900inst* t) { destination(t, false); });
constexpr table_rows tc8Rows = rows([](tlcs900inst* t) { registerTable(t, 0); });
constexpr table_rows td8Rows = rows([](tlcs900inst* t) { registerTable(t, 1); });
constexpr table_rows te8Rows = rows([](tlcs900inst* t) { registerTable(t, 2); });

// One row's entry. Flattened: preparation and handler are inlined into it (the queue
// refill and the memory callbacks stay calls). With `code` given, the entry serves that
// opcode alone and stores it itself (the main dispatch leaves that to it), so the
// compiler folds what the opcode selects (register, condition, prefix form).
template <H handler, operand_kind op1, operand_kind op2, int32_t cycles, int code>
[[gnu::flatten]] void entry(TLCS900& c) {
    // Comes before the operands are prepared, because they depend on the opcode. With code -1
    // nothing is stored, so the opcode field must already hold the second byte when the entry is
    // called.
    if constexpr (code >= 0) c.opcode = static_cast<uint8_t>(code);
    // Handlers take no arguments, so the operands reach them through the CPU object. Both must be
    // set up before the call, and each handler relies on having been paired with the right kinds.
    c.prepare_operands<op1, op2>();
    (c.*handler)();
    // Added last, so while the handler and its memory callbacks run, the counter does not yet
    // include this row's cost.
    c.cycles += cycles;
}

// The main table's entries are one per opcode (every prefixed instruction starts there);
// the second-byte tables share an entry among the rows of one form, which keeps the code
// small and measured no slower.
template <const table_rows& T, bool perOpcode, size_t... I>
constexpr exec_table entries(std::index_sequence<I...>) {
    return {{&entry<T[I].handler, T[I].op1, T[I].op2, T[I].cycles, perOpcode ? static_cast<int>(I) : -1>...}};
}
template <const table_rows& T, bool perOpcode = false>
constexpr exec_table entries() {
    return entries<T, perOpcode>(std::make_index_sequence<256>());
}

}  // namespace

// Initialised by position, and the fifteen members are all built as exec_table, so two swapped
// entries would compile and decode wrongly. The order is the main table, then the prefixes by
// rising value. constinit guarantees that no start-up code has to fill it before the first step.
constinit const tlcs900_dispatch dispatch = {
    entries<mainRows, true>(), entries<t80Rows>(), entries<t88Rows>(), entries<t90Rows>(), entries<t98Rows>(),
    entries<ta0Rows>(),        entries<tb0Rows>(), entries<tb8Rows>(), entries<tc0Rows>(), entries<tc8Rows>(),
    entries<td0Rows>(),        entries<td8Rows>(), entries<te0Rows>(), entries<te8Rows>(), entries<tf0Rows>(),
};

}  // namespace vantile::tlcs900
