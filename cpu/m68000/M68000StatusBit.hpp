/*
 * Tests and changes single bits, moves the status register, and checks or adjusts single operands.
 * Methods that modify memory follow a common path: readOperand or eaCalc resolves the operand, the
 * flags are set, the prefetch runs, and the result goes back to eaAddress. TAS is the exception,
 * as a single bus call covers its read and write. Writing the full status register needs
 * supervisor mode, which is tested before the operand is touched.
 */
#pragma once
// BTST, BCHG, BCLR, BSET; MOVE from SR, MOVE to CCR and SR; CHK, NBCD, TST, TAS.

#include "cpu/m68000/M68000Access.hpp"

namespace vantile::m68000 {

template <M68000BusType Bus>
void BasicM68000<Bus>::opBit(uint16_t op, bool immediate) {
    // An immediate bit number is fetched first because its extension word precedes those of the
    // addressing mode.
    uint32_t number = immediate ? fetchExtension() : regs[(op >> 9) & 7];
    const int kind = (op >> 6) & 3;
    const int mode = (op >> 3) & 7, reg = op & 7;
    if (mode == 0) {
        // Bit numbers wrap at 32 in a register and at 8 in memory: number 33 selects register bit
        // 1, or memory bit 1 of the addressed byte.
        const uint32_t bit = number & 31;
        const uint32_t mask = 1u << bit;
        uint32_t& d = regs[reg];
        // Z reports the bit as it was before the change.
        flagZ = (d & mask) == 0;
        prefetch();
        switch (kind) {
        case 0: cycles += 2; break;
        case 1: d ^= mask; cycles += bit < 16 ? 2 : 4; break;
        case 2: d &= ~mask; cycles += bit < 16 ? 4 : 6; break;
        default: d |= mask; cycles += bit < 16 ? 2 : 4; break;
        }
        return;
    }
    uint32_t v = readOperand(mode, reg, 0);
    const uint32_t mask = 1u << (number & 7);
    flagZ = (v & mask) == 0;
    prefetch();
    switch (kind) {
    // BTST returns without a write, so it also works on operands that cannot be written, such as
    // the immediate in mode 7, register 4.
    case 0:
        if (mode == 7 && reg == 4) cycles += 2;
        return;
    case 1: v ^= mask; break;
    case 2: v &= ~mask; break;
    default: v |= mask; break;
    }
    writeByte(eaAddress, static_cast<uint8_t>(v));
}

template <M68000BusType Bus>
void BasicM68000<Bus>::opMoveFromSR(uint16_t op) {
    const int mode = (op >> 3) & 7, reg = op & 7;
    if (mode == 0) {
        setDSized(reg, sr(), 1);
        prefetch();
        cycles += 2;
        return;
    }
    // Only the address is needed, but when scc() is false the destination is also read and the
    // value dropped before the write.
    if (scc())
        eaAddress = eaCalc(mode, reg, 1);
    else
        readOperand(mode, reg, 1);
    prefetch();
    writeWord(eaAddress, sr());
}

template <M68000BusType Bus>
void BasicM68000<Bus>::opMoveToCCR(uint16_t op) {
    uint32_t v = readOperand((op >> 3) & 7, op & 7, 1);
    setCCR(static_cast<uint16_t>(v));
    cycles += 4;
    refill();
}

template <M68000BusType Bus>
void BasicM68000<Bus>::opMoveToSR(uint16_t op) {
    if (!supervisor) {
        trapException(8, pc - 2);
        return;
    }
    uint32_t v = readOperand((op >> 3) & 7, op & 7, 1);
    setSR(static_cast<uint16_t>(v));
    cycles += 4;
    refill();
}

template <M68000BusType Bus>
void BasicM68000<Bus>::opChk(uint16_t op) {
    const int16_t bound = static_cast<int16_t>(readOperand((op >> 3) & 7, op & 7, 1));
    const int16_t value = static_cast<int16_t>(regs[(op >> 9) & 7]);
    flagZ = value == 0;
    flagN = value < 0;
    flagV = flagC = false;
    // Both ends are inclusive, so 0 and the bound itself pass; a negative bound makes even 0 trap.
    if (value >= 0 && value <= bound) {
        prefetch();
        cycles += 6;
        return;
    }
    // The trap replaces the prefetch: the stacked PC is the next instruction's.
    flagN = value < 0;
    // A negative register within the bound takes two cycles more, unless the
    // comparison overflowed.
    cycles += (value < 0 && value <= bound && int{bound} - int{value} <= 32767) ? 10 : 8;
    uint16_t saved = enterSupervisor();
    exceptionFrame(6, pc, saved);
}

template <M68000BusType Bus>
void BasicM68000<Bus>::opNbcd(uint16_t op) {
    const int mode = (op >> 3) & 7, reg = op & 7;
    const uint32_t operand = readOperand(mode, reg, 0);
    // Subtracts in binary, then takes 6 from each digit whose top bit is set in d or the operand.
    // Operand 0x01 with X clear gives 0xFF in the low byte; k = 0x88, k - (k >> 2) = 0x66, and the
    // result is 0x99 with a borrow.
    const uint32_t d = 0u - operand - (flagX ? 1u : 0u);
    const uint32_t c = d | operand;
    const uint32_t k = c & 0x88;
    const uint32_t result = d - k + (k >> 2);
    flagC = flagX = ((result | c) >> 7) & 1;
    flagV = ((d & ~result) >> 7) & 1;
    flagN = (result >> 7) & 1;
    // Bits above the low byte are left over from the 32-bit subtraction, so they are masked off
    // before the test.
    if (result & 0xFF) flagZ = false;
    prefetch();
    if (mode == 0) {
        setDSized(reg, result, 0);
        cycles += 2;
    } else {
        writeByte(eaAddress, static_cast<uint8_t>(result));
    }
}

template <M68000BusType Bus>
void BasicM68000<Bus>::opTst(uint16_t op) {
    const int size = (op >> 6) & 3;
    uint32_t v = readOperand((op >> 3) & 7, op & 7, size);
    setLogicFlags(v, size);
    prefetch();
}

template <M68000BusType Bus>
void BasicM68000<Bus>::opTas(uint16_t op) {
    const int mode = (op >> 3) & 7, reg = op & 7;
    if (mode == 0) {
        // The flags describe the old value, so they are set before bit 7 is.
        setLogicFlags(regs[reg], 0);
        regs[reg] |= 0x80;
        prefetch();
        return;
    }
    uint32_t a = eaCalc(mode, reg, 0);
    eaAddress = a;
    // The bus is called directly here, so the function code and the address mask have to be
    // applied by hand.
    functionCode = fcBase | 1;
    uint8_t b = bus->tas(a & addressMask);
    cycles += 10;
    setLogicFlags(b, 0);
    prefetch();
}

}  // namespace vantile::m68000
