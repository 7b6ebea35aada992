/*
 * Dispatches one opcode to the handler that carries it out. The 16-bit word is looked up in
 * decode_, which maps it to an Op, and the same word is passed on so that a handler can pull
 * registers, size and addressing mode out of its bits. Handlers share the registers, flags and pc
 * of the BasicM68000 object, and many finish with a prefetch that readies the next opcode. The
 * includes bring in the handler bodies, because a template must be visible in full wherever a new
 * bus type instantiates it.
 */
#pragma once
// The bodies of BasicM68000. Included by M68000.cpp for the virtual-bus M68000, and by
// any machine that instantiates BasicM68000 with its own final bus class.

#include "cpu/m68000/M68000Access.hpp"
#include "cpu/m68000/M68000Arithmetic.hpp"
#include "cpu/m68000/M68000Branch.hpp"
#include "cpu/m68000/M68000DataMovement.hpp"
#include "cpu/m68000/M68000Exceptions.hpp"
#include "cpu/m68000/M68000Movem.hpp"
#include "cpu/m68000/M68000MulDiv.hpp"
#include "cpu/m68000/M68000Shift.hpp"
#include "cpu/m68000/M68000Single.hpp"
#include "cpu/m68000/M68000StatusBit.hpp"
#include "cpu/m68000/M68000System.hpp"

namespace vantile::m68000 {

// Runs an instruction whose opcode has already been fetched, so pc is past that word on entry. An
// Op value without a case would drop out of the switch with nothing done, not even a prefetch, so
// a new enumerator needs a line here.
template <M68000BusType Bus>
void BasicM68000<Bus>::execute(uint16_t op) {
    switch (decode_[op]) {
    // These three save pc - 2, the address of the opcode itself, so that an exception handler can
    // inspect or emulate the instruction.
    case Op::illegal: trapException(4, pc - 2); return;
    case Op::lineA: trapException(10, pc - 2); return;
    case Op::lineF: trapException(11, pc - 2); return;
    // TRAP saves pc, so that RTE resumes after it. The low four bits pick the vector: 0x4E43 gives
    // 32 + 3 = 35.
    case Op::trap: trapException(32 + (op & 15), pc); return;
    case Op::nop: prefetch(); return;
    // Size codes are 0 for byte, 1 for word and 2 for long. MOVE encodes its size differently from
    // the other instructions, so it comes from the Op here.
    case Op::moveB: opMove(op, 0); return;
    case Op::moveW: opMove(op, 1); return;
    case Op::moveL: opMove(op, 2); return;
    case Op::moveaW: opMovea(op, 1); return;
    case Op::moveaL: opMovea(op, 2); return;
    case Op::movep: opMovep(op); return;
    case Op::lea: opLea(op); return;
    case Op::pea: opPea(op); return;
    case Op::swap: opSwap(op); return;
    case Op::extW: opExt(op, false); return;
    case Op::extL: opExt(op, true); return;
    case Op::bitImm: opBit(op, true); return;
    case Op::bitReg: opBit(op, false); return;
    case Op::moveFromSR: opMoveFromSR(op); return;
    case Op::moveToCCR: opMoveToCCR(op); return;
    case Op::moveToSR: opMoveToSR(op); return;
    case Op::chk: opChk(op); return;
    case Op::nbcd: opNbcd(op); return;
    case Op::tst: opTst(op); return;
    case Op::tas: opTas(op); return;
    case Op::movemToMem: opMovemToMem(op); return;
    case Op::movemToReg: opMovemToReg(op); return;
    case Op::bra:
    case Op::bcc: opBcc(op); return;
    case Op::bsr: opBsr(op); return;
    case Op::dbcc: opDbcc(op); return;
    case Op::scc: opScc(op); return;
    case Op::jmp: opJmp(op); return;
    case Op::jsr: opJsr(op); return;
    case Op::rts: opRts(); return;
    case Op::rtr: opRtr(); return;
    case Op::mulu: opMulu(op); return;
    case Op::muls: opMuls(op); return;
    case Op::divu: opDivu(op); return;
    case Op::divs: opDivs(op); return;
    case Op::moveq: opMoveq(op); return;
    case Op::exg: opExg(op); return;
    case Op::eor: opEor(op); return;
    case Op::cmpm: opCmpm(op); return;
    case Op::link: opLink(op); return;
    case Op::unlk: opUnlk(op); return;
    // The flag gives the direction: true copies an address register to the user stack pointer,
    // false copies it back.
    case Op::moveToUSP: opMoveUSP(op, true); return;
    case Op::moveFromUSP: opMoveUSP(op, false); return;
    case Op::reset: opReset(); return;
    case Op::stop: opStop(); return;
    case Op::rte: opRte(); return;
    case Op::trapv: opTrapv(); return;
    case Op::ori:
    case Op::andi:
    case Op::subi:
    case Op::addi:
    case Op::eori:
    case Op::cmpi: opImmediate(op); return;
    case Op::orToD:
    case Op::subToD:
    case Op::cmp:
    case Op::andToD:
    case Op::addToD: opToRegister(op); return;
    case Op::orToEA:
    case Op::subToEA:
    case Op::andToEA:
    case Op::addToEA: opToMemory(op); return;
    case Op::suba:
    case Op::cmpa:
    case Op::adda: opAddressArithmetic(op); return;
    case Op::addq:
    case Op::subq: opQuick(op); return;
    case Op::shiftReg: opShiftRegister(op); return;
    case Op::shiftMem: opShiftMemory(op); return;
    // Operations grouped like this share one body, which tells them apart by opcode bits; opSingle
    // reads bits 9 and 10.
    case Op::negx:
    case Op::clr:
    case Op::neg:
    case Op::not_: opSingle(op); return;
    case Op::subx:
    case Op::addx: opExtended(op); return;
    case Op::sbcd:
    case Op::abcd: opBCD(op); return;
    case Op::oriCCR:
    case Op::andiCCR:
    case Op::eoriCCR: opLogicToCCR(op); return;
    case Op::oriSR:
    case Op::andiSR:
    case Op::eoriSR: opLogicToSR(op); return;
    }
}

}  // namespace vantile::m68000
