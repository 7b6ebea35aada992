/*
 * Names the instruction classes that opcode words are sorted into, and declares the lookup table
 * and name function that use them.
 */
#pragma once
// The 68020's classification of every opcode word, computed once for all instances.

#include <cstdint>

namespace vantile::m68020 {

enum class Op20 : uint8_t {
    illegal, lineA, lineF, oriCCR, oriSR, andiCCR, andiSR, eoriCCR, eoriSR, ori, andi, subi, addi, eori, cmpi,
    bitImm, bitReg, movep, cmp2, cas, cas2, moves, moveB, moveW, moveL, moveaW, moveaL, negx, moveFromSR,
    moveFromCCR, chk, lea, clr, neg, moveToCCR, not_, moveToSR, nbcd, swap, pea, extW, extL, extbL, movemToMem,
    tst, tas, movemToReg, mulL, divL, trap, linkW, linkL, unlk, moveToUSP, moveFromUSP, reset, nop, stop, rte,
    rtd, rts, trapv, rtr, movec, jsr, jmp, bkpt, addq, subq, scc, dbcc, trapcc, bra, bsr, bcc, moveq, orToD,
    orToEA, divu, divs, sbcd, pack, unpk, subToD, subToEA, suba, subx, cmp, cmpa, eor, cmpm, andToD, andToEA,
    mulu, muls, abcd, exg, addToD, addToEA, adda, addx, shiftReg, shiftMem, bitfield,
};
// This must equal the number of enumerators in Op20, so a new class means raising it by one.
inline constexpr int op20Count = 104;

// Entries are looked up by the full 16-bit opcode word.
const Op20* m68020DecodeTable();
const char* m68020OpName(Op20 op);

}  // namespace vantile::m68020
