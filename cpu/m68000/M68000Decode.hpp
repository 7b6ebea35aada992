#pragma once
// The 88 instruction classes of the 68000 and the opcode-to-class table, built once
// per process on first use.

#include <cstdint>
#include <optional>

namespace vantile::m68000 {

enum class Op : uint8_t {
    illegal, lineA, lineF, oriCCR, oriSR, andiCCR, andiSR, eoriCCR, eoriSR, ori, andi, subi, addi, eori, cmpi,
    bitImm, bitReg, movep, moveB, moveW, moveL, moveaW, moveaL, negx, moveFromSR, chk, lea, clr, neg, moveToCCR,
    not_, moveToSR, nbcd, swap, pea, extW, extL, movemToMem, tst, tas, movemToReg, trap, link, unlk, moveToUSP,
    moveFromUSP, reset, nop, stop, rte, rts, trapv, rtr, jsr, jmp, addq, subq, scc, dbcc, bra, bsr, bcc, moveq,
    orToD, orToEA, divu, divs, sbcd, subToD, subToEA, suba, subx, cmp, cmpa, eor, cmpm, andToD, andToEA, mulu,
    muls, abcd, exg, addToD, addToEA, adda, addx, shiftReg, shiftMem,
};

inline constexpr int opCount = 88;

// The class of a raw value, none above 87.
inline std::optional<Op> opFromRaw(int raw) {
    if (raw < 0 || raw >= opCount) return std::nullopt;
    return static_cast<Op>(raw);
}

// The classifier applied to one opcode word.
Op decodeOpcode(uint16_t opcode);

// 65,536 entries indexed by the opcode word; built once (thread-safe) and shared.
const Op* m68000DecodeTable();

}  // namespace vantile::m68000
