/*
 * Multiplies, divides, and runs a few short register and compare operations. The multiply and
 * divide methods read a word operand first, then work on the full 32-bit destination through a
 * reference into regs, set the flags and add a cycle count that depends on the operand values. A
 * zero divisor leaves through divideByZero with the destination unchanged, and a quotient too
 * large for 16 bits sets V and also keeps the destination.
 */
#pragma once
// MULU, MULS, DIVU, DIVS, MOVEQ, EXG, EOR, CMPM.

#include "cpu/m68000/M68000Access.hpp"

#include <bit>

namespace vantile::m68000 {

template <M68000BusType Bus>
void BasicM68000<Bus>::opMulu(uint16_t op) {
    const uint32_t s = readOperand((op >> 3) & 7, op & 7, 1);
    uint32_t& d = regs[(op >> 9) & 7];
    d = (d & 0xFFFF) * s;
    setLogicFlags(d, 2);
    prefetch();
    // Each set bit of the multiplier costs two cycles: s = 0x00FF takes 34 + 2 * 8 = 50.
    cycles += 34 + 2 * std::popcount(s);
}

template <M68000BusType Bus>
void BasicM68000<Bus>::opMuls(uint16_t op) {
    const uint32_t s = readOperand((op >> 3) & 7, op & 7, 1);
    uint32_t& d = regs[(op >> 9) & 7];
    const int32_t product = int32_t{static_cast<int16_t>(d)} * int32_t{static_cast<int16_t>(s)};
    d = static_cast<uint32_t>(product);
    setLogicFlags(d, 2);
    prefetch();
    // Signed timing counts the places where neighbouring bits differ, with a zero assumed below
    // bit 0. s = 0xFFFF has one such place, giving 36; s = 0x5555 has sixteen, giving 66.
    cycles += 34 + 2 * std::popcount(((s << 1) ^ s) & 0xFFFF);
}

template <M68000BusType Bus>
void BasicM68000<Bus>::opDivu(uint16_t op) {
    const uint32_t divisor = readOperand((op >> 3) & 7, op & 7, 1);
    uint32_t& d = regs[(op >> 9) & 7];
    if (divisor == 0) {
        flagN = flagZ = flagV = flagC = false;
        divideByZero();
        return;
    }
    // The quotient fits 16 bits only if the divisor exceeds the upper word of the dividend. With d
    // = 0x00020000 and divisor 2 it would be 0x10000, so this branch is taken.
    if (divisor <= (d >> 16)) {
        flagV = flagN = true;
        flagZ = flagC = false;
        cycles += 6;
        prefetch();
        return;
    }
    const uint32_t q = d / divisor, r = d % divisor;
    // Must run before d is overwritten, since the time depends on the dividend.
    cycles += divuCycles(d, divisor) - 4;
    d = q | r << 16;
    flagN = (q >> 15) & 1;
    flagZ = q == 0;
    flagV = flagC = false;
    prefetch();
}

template <M68000BusType Bus>
void BasicM68000<Bus>::opDivs(uint16_t op) {
    const int16_t divisor = static_cast<int16_t>(readOperand((op >> 3) & 7, op & 7, 1));
    uint32_t& d = regs[(op >> 9) & 7];
    if (divisor == 0) {
        flagN = flagZ = flagV = flagC = false;
        divideByZero();
        return;
    }
    const int32_t dividend = static_cast<int32_t>(d);
    const int c = divsCycles(dividend, divisor);
    // 64 bits are needed because -2147483648 / -1 does not fit int32_t; the quotient then fails
    // the range check below.
    const int64_t q = int64_t{dividend} / divisor;
    const int64_t r = int64_t{dividend} % divisor;
    if (q < -32768 || q > 32767) {
        flagV = flagN = true;
        flagZ = flagC = false;
    } else {
        // Division truncates toward zero, so the remainder takes the dividend's sign: -7 / 2 gives
        // -3 and -1, stored as 0xFFFFFFFD.
        d = (static_cast<uint32_t>(q) & 0xFFFF) | static_cast<uint32_t>(r) << 16;
        flagN = q < 0;
        flagZ = q == 0;
        flagV = flagC = false;
    }
    cycles += c - 4;
    prefetch();
}

template <M68000BusType Bus>
void BasicM68000<Bus>::opMoveq(uint16_t op) {
    const uint32_t v = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(op & 0xFF)));
    regs[(op >> 9) & 7] = v;
    setLogicFlags(v, 2);
    prefetch();
}

template <M68000BusType Bus>
void BasicM68000<Bus>::opExg(uint16_t op) {
    const int x = (op >> 9) & 7, y = op & 7;
    // Selects two data registers, two address registers, or data register x with address register
    // y.
    switch ((op >> 3) & 0x1F) {
    case 0x08: std::swap(regs[x], regs[y]); break;
    case 0x09: std::swap(regs[8 + x], regs[8 + y]); break;
    default: std::swap(regs[x], regs[8 + y]); break;
    }
    prefetch();
    cycles += 2;
}

template <M68000BusType Bus>
void BasicM68000<Bus>::opEor(uint16_t op) {
    const int size = (op >> 6) & 3;
    const int mode = (op >> 3) & 7, reg = op & 7;
    const uint32_t s = regs[(op >> 9) & 7];
    if (mode == 0) {
        const uint32_t r = regs[reg] ^ s;
        setLogicFlags(r, size);
        prefetch();
        setDSized(reg, r, size);
        if (size == 2) cycles += 4;
        return;
    }
    const uint32_t r = readOperand(mode, reg, size) ^ s;
    setLogicFlags(r, size);
    // The prefetch falls between the operand read and the write-back; eaAddress still holds the
    // address that was read.
    prefetch();
    writeResult(eaAddress, r, size);
}

template <M68000BusType Bus>
void BasicM68000<Bus>::opCmpm(uint16_t op) {
    const int size = (op >> 6) & 3;
    const int x = (op >> 9) & 7, y = op & 7;
    // An odd long source faults with its register moved by one word only; an odd
    // destination faults before its register moves at all.
    auto step = [&](int r, uint32_t oddLong, bool destination) {
        const uint32_t a = regs[8 + r];
        if (size != 0 && (a & 1) && (size == 2 || destination))
            regs[8 + r] += oddLong;
        else
            regs[8 + r] += static_cast<uint32_t>(increment(r, size));
        return a;
    };
    pcAhead = true;
    // The source steps first, so with x == y the second operand lies one element after the first.
    const uint32_t ay = step(y, 2, false);
    const uint32_t s = readSized(ay, size);
    const uint32_t ax = step(x, 0, true);
    const uint32_t d = readSized(ax, size);
    subFlags(s, d, size, false);
    prefetch();
}

}  // namespace vantile::m68000
