/*
 * Shifts or rotates a data register by a variable count, or a memory word by one bit, with shift
 * doing the arithmetic for both.
 */
#pragma once
// ASL, ASR, LSL, LSR, ROXL, ROXR, ROL, ROR.

#include "cpu/m68000/M68000Access.hpp"

namespace vantile::m68000 {

template <M68000BusType Bus>
void BasicM68000<Bus>::opShiftRegister(uint16_t op) {
    const int size = (op >> 6) & 3;
    const int kind = (op >> 3) & 3;
    const bool left = op & 0x0100;
    const int field = (op >> 9) & 7;
    // A register count is taken modulo 64, so 65 shifts by 1; an immediate field of 0 means 8.
    const int count = (op & 0x20) ? static_cast<int>(regs[field] & 63) : (field == 0 ? 8 : field);
    const int dy = op & 7;
    const uint32_t r = shift(kind, left, regs[dy], count, size);
    setDSized(dy, r, size);
    prefetch();
    cycles += (size == 2 ? 4 : 2) + 2 * count;
}

template <M68000BusType Bus>
void BasicM68000<Bus>::opShiftMemory(uint16_t op) {
    const uint32_t v = readOperand((op >> 3) & 7, op & 7, 1);
    const uint32_t r = shift((op >> 9) & 3, op & 0x0100, v, 1, 1);
    prefetch();
    writeWord(eaAddress, static_cast<uint16_t>(r));
}

}  // namespace vantile::m68000
