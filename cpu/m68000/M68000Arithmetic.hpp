/*
 * Computes results and condition codes for two-operand integer instructions. The handlers share
 * one sequence: read the operands, let addFlags, subFlags or setLogicFlags produce the flags where
 * the instruction has any, call prefetch, then write memory, so the queue fetch reaches the bus
 * ahead of the store. Memory destinations are written through the eaAddress that readOperand left
 * behind. Compares run the subtraction and discard its result.
 */
#pragma once
// ADD, SUB, AND, OR, CMP and their address, immediate and quick forms.

#include "cpu/m68000/M68000Access.hpp"

namespace vantile::m68000 {

namespace detail {
// Indexed by the size code 0 to 2; a size field of 3 has no entry, so such opcodes must not reach
// a handler that takes its size from bits 6 and 7.
inline constexpr uint32_t sizeMask[3] = {0xFF, 0xFFFF, 0xFFFFFFFFu};
inline constexpr uint32_t sizeMsb[3] = {0x80, 0x8000, 0x80000000u};
}  // namespace detail

template <M68000BusType Bus>
uint32_t BasicM68000<Bus>::addFlags(uint32_t s, uint32_t d, int size, bool setX) {
    const uint32_t m = detail::sizeMask[size], msb = detail::sizeMsb[size];
    s &= m;
    d &= m;
    const uint32_t r = (d + s) & m;
    // Carry is rebuilt from the top bits because a long sum has no 33rd bit to look at. Byte 0x7F
    // + 0x01 gives 0x80: C stays clear, while V and N are set.
    flagC = (((s & d) | ((s | d) & ~r)) & msb) != 0;
    if (setX) flagX = flagC;
    flagV = (((r ^ s) & (r ^ d)) & msb) != 0;
    flagN = (r & msb) != 0;
    flagZ = r == 0;
    return r;
}

// Computes d - s, so the subtrahend comes first. Compares pass setX as false because they must
// leave X alone. Byte 0 - 1 gives 0xFF with C and N set and V clear.
template <M68000BusType Bus>
uint32_t BasicM68000<Bus>::subFlags(uint32_t s, uint32_t d, int size, bool setX) {
    const uint32_t m = detail::sizeMask[size], msb = detail::sizeMsb[size];
    s &= m;
    d &= m;
    const uint32_t r = (d - s) & m;
    flagC = (((s & r) | ((s | r) & ~d)) & msb) != 0;
    if (setX) flagX = flagC;
    flagV = (((s ^ d) & (r ^ d)) & msb) != 0;
    flagN = (r & msb) != 0;
    flagZ = r == 0;
    return r;
}

template <M68000BusType Bus>
void BasicM68000<Bus>::opToRegister(uint16_t op) {
    const int size = (op >> 6) & 3;
    const int mode = (op >> 3) & 7, reg = op & 7;
    const uint32_t s = readOperand(mode, reg, size);
    const int dn = (op >> 9) & 7;
    const uint32_t d = regs[dn] & detail::sizeMask[size];
    uint32_t r = 0;
    const int line = op >> 12;
    switch (line) {
    case 0x8: r = d | s; setLogicFlags(r, size); break;
    case 0x9: r = subFlags(s, d, size, true); break;
    case 0xB: subFlags(s, d, size, false); break;
    case 0xC: r = d & s; setLogicFlags(r, size); break;
    default: r = addFlags(s, d, size, true); break;
    }
    prefetch();
    if (line != 0xB) setDSized(dn, r, size);
    if (size == 2) {
        if (line == 0xB)
            cycles += 2;
        else
            cycles += (mode <= 1 || (mode == 7 && reg == 4)) ? 4 : 2;
    }
}

// The destination has to be a memory mode: readOperand does not set eaAddress for registers, and
// the write would go to a stale address.
template <M68000BusType Bus>
void BasicM68000<Bus>::opToMemory(uint16_t op) {
    const int size = (op >> 6) & 3;
    const uint32_t s = regs[(op >> 9) & 7] & detail::sizeMask[size];
    const uint32_t d = readOperand((op >> 3) & 7, op & 7, size);
    uint32_t r;
    switch (op >> 12) {
    case 0x8: r = d | s; setLogicFlags(r, size); break;
    case 0x9: r = subFlags(s, d, size, true); break;
    case 0xC: r = d & s; setLogicFlags(r, size); break;
    default: r = addFlags(s, d, size, true); break;
    }
    prefetch();
    writeResult(eaAddress, r, size);
}

template <M68000BusType Bus>
void BasicM68000<Bus>::opAddressArithmetic(uint16_t op) {
    const bool isLong = op & 0x0100;
    const int mode = (op >> 3) & 7, reg = op & 7;
    uint32_t s = readOperand(mode, reg, isLong ? 2 : 1);
    if (!isLong) s = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(s)));
    uint32_t& an = regs[8 + ((op >> 9) & 7)];
    const int line = op >> 12;
    if (line == 0xB) {
        subFlags(s, an, 2, false);
        prefetch();
        cycles += 2;
        return;
    }
    // an is a reference used after the operand read, so a source of (A0)+ with A0 as destination
    // adds to the stepped register. Flags stay untouched, unlike in the compare above.
    an = line == 0xD ? an + s : an - s;
    prefetch();
    cycles += (isLong && mode >= 2 && !(mode == 7 && reg == 4)) ? 2 : 4;
}

template <M68000BusType Bus>
void BasicM68000<Bus>::opImmediate(uint16_t op) {
    const int size = (op >> 6) & 3;
    uint32_t imm;
    if (size == 2) {
        // Immediate words precede the destination's extension words in the instruction stream, so
        // they are consumed before readOperand runs.
        uint32_t hi = fetchExtension();
        imm = hi << 16 | fetchExtension();
    } else {
        imm = fetchExtension() & detail::sizeMask[size];
    }
    const int mode = (op >> 3) & 7, reg = op & 7;
    const uint32_t d = readOperand(mode, reg, size);
    const int kind = (op >> 9) & 7;
    uint32_t r = 0;
    switch (kind) {
    case 0: r = d | imm; setLogicFlags(r, size); break;
    case 1: r = d & imm; setLogicFlags(r, size); break;
    case 2: r = subFlags(imm, d, size, true); break;
    case 3: r = addFlags(imm, d, size, true); break;
    case 5: r = d ^ imm; setLogicFlags(r, size); break;
    default: subFlags(imm, d, size, false); break;
    }
    prefetch();
    if (kind == 6) {
        if (mode == 0 && size == 2) cycles += 2;
        return;
    }
    if (mode == 0) {
        setDSized(reg, r, size);
        if (size == 2) cycles += 4;
    } else {
        writeResult(eaAddress, r, size);
    }
}

template <M68000BusType Bus>
void BasicM68000<Bus>::opQuick(uint16_t op) {
    uint32_t q = (op >> 9) & 7;
    if (q == 0) q = 8;
    const bool sub = op & 0x0100;
    const int size = (op >> 6) & 3;
    const int mode = (op >> 3) & 7, reg = op & 7;
    // Address registers change by all 32 bits whatever the size field says, and this path returns
    // before any flag is set.
    if (mode == 1) {
        uint32_t& an = regs[8 + reg];
        an = sub ? an - q : an + q;
        prefetch();
        cycles += 4;
        return;
    }
    const uint32_t d = readOperand(mode, reg, size);
    const uint32_t r = sub ? subFlags(q, d, size, true) : addFlags(q, d, size, true);
    prefetch();
    if (mode == 0) {
        setDSized(reg, r, size);
        if (size == 2) cycles += 4;
    } else {
        writeResult(eaAddress, r, size);
    }
}

}  // namespace vantile::m68000
