/*
 * Handles one-operand arithmetic, the extended and decimal forms that chain through X, and logic
 * on the status register. The chained forms take X in and put the new carry back into X, so a long
 * number is processed from its least significant part upward. They only ever clear Z, so a program
 * sets Z before the chain and finds it still set if the whole result is zero. Memory forms of the
 * chained operations step both address registers down before each access.
 */
#pragma once
// NEGX, CLR, NEG, NOT; ADDX, SUBX; ABCD, SBCD; ORI, ANDI, EORI to CCR and SR.

#include "cpu/m68000/M68000Arithmetic.hpp"

namespace vantile::m68000 {

template <M68000BusType Bus>
void BasicM68000<Bus>::opSingle(uint16_t op) {
    const int size = (op >> 6) & 3;
    const int mode = (op >> 3) & 7, reg = op & 7;
    const int kind = (op >> 9) & 3;
    const uint32_t m = detail::sizeMask[size], msb = detail::sizeMsb[size];
    // When scc() is true, CLR to memory only writes. Otherwise it goes on to readOperand and reads
    // the destination before clearing it.
    if (kind == 1 && mode != 0 && scc()) {
        eaAddress = eaCalc(mode, reg, size);
        flagN = flagV = flagC = false;
        flagZ = true;
        prefetch();
        writeResult(eaAddress, 0, size);
        return;
    }
    const uint32_t d = readOperand(mode, reg, size);
    uint32_t r = 0;
    switch (kind) {
    case 0:
        r = (0u - d - (flagX ? 1u : 0u)) & m;
        // Negation borrows unless operand and borrow in are both zero: byte 0x01 gives 0xFF with
        // carry. V is set only for the most negative value, as 0x80 negates to itself.
        flagC = flagX = ((r | d) & msb) != 0;
        flagV = ((r & d) & msb) != 0;
        flagN = (r & msb) != 0;
        if (r) flagZ = false;
        break;
    case 1:
        flagN = flagV = flagC = false;
        flagZ = true;
        break;
    case 2:
        r = (0u - d) & m;
        flagC = flagX = ((r | d) & msb) != 0;
        flagV = ((r & d) & msb) != 0;
        flagN = (r & msb) != 0;
        flagZ = r == 0;
        break;
    default:
        r = ~d & m;
        setLogicFlags(r, size);
        break;
    }
    prefetch();
    if (mode == 0) {
        setDSized(reg, r, size);
        if (size == 2) cycles += 2;
    } else {
        writeResult(eaAddress, r, size);
    }
}

template <M68000BusType Bus>
void BasicM68000<Bus>::opExtended(uint16_t op) {
    const int size = (op >> 6) & 3;
    const int x = (op >> 9) & 7, y = op & 7;
    const bool add = (op >> 12) == 0xD;
    const uint32_t m = detail::sizeMask[size], msb = detail::sizeMsb[size];
    // Both operands are cut to size first, so register bits above it cannot reach the result or
    // flags.
    auto compute = [&](uint32_t s, uint32_t d) {
        s &= m;
        d &= m;
        const uint32_t xin = flagX ? 1u : 0u;
        uint32_t r;
        if (add) {
            r = (d + s + xin) & m;
            // Carry out of the top bit is rebuilt from operands and result: 0xFF + 0x01 as bytes
            // gives r = 0, and (s | d) & ~r = 0xFF has the top bit set.
            flagC = (((s & d) | ((s | d) & ~r)) & msb) != 0;
            flagV = (((r ^ s) & (r ^ d)) & msb) != 0;
        } else {
            r = (d - s - xin) & m;
            flagC = (((s & r) | ((s | r) & ~d)) & msb) != 0;
            flagV = (((s ^ d) & (r ^ d)) & msb) != 0;
        }
        flagX = flagC;
        flagN = (r & msb) != 0;
        if (r) flagZ = false;
        return r;
    };
    if (!(op & 0x0008)) {
        const uint32_t r = compute(regs[y], regs[x]);
        setDSized(x, r, size);
        prefetch();
        if (size == 2) cycles += 4;
        return;
    }
    cycles += 2;
    // References, not copies: with x == y both names are one register and the decrements add up. A
    // byte operation from 0x1004 reads 0x1003, then 0x1002, and writes 0x1002.
    uint32_t& ay = regs[8 + y];
    uint32_t& ax = regs[8 + x];
    pcAhead = true;
    if (size < 2) {
        ay -= static_cast<uint32_t>(increment(y, size));
        const uint32_t s = readSized(ay, size);
        ax -= static_cast<uint32_t>(increment(x, size));
        const uint32_t d = readSized(ax, size);
        const uint32_t r = compute(s, d);
        prefetch();
        writeSized(ax, r, size);
        return;
    }
    // An odd register faults before it moves: the address error names the register
    // minus 2, but the register keeps its value (as a real 68000 does; NOTES.md).
    if (ay & 1) fault(ay - 2, 0x11);
    // A long is read low word first, since the address moves down: from 0x1008 the low word is at
    // 0x1006 and the high word at 0x1004.
    ay -= 2;
    uint32_t s = readWord(ay);
    ay -= 2;
    s |= uint32_t{readWord(ay)} << 16;
    if (ax & 1) fault(ax - 2, 0x11);
    ax -= 2;
    uint32_t d = readWord(ax);
    ax -= 2;
    d |= uint32_t{readWord(ax)} << 16;
    const uint32_t r = compute(s, d);
    // The low word is written before the prefetch and the high word after it, so merging these
    // into one long write would change the bus order.
    writeWord(ax + 2, static_cast<uint16_t>(r));
    prefetch();
    writeWord(ax, static_cast<uint16_t>(r >> 16));
}

template <M68000BusType Bus>
void BasicM68000<Bus>::opBCD(uint16_t op) {
    const int x = (op >> 9) & 7, y = op & 7;
    const bool add = (op >> 12) == 0xC;
    auto compute = [&](uint32_t s, uint32_t d) {
        const uint32_t xin = flagX ? 1u : 0u;
        const m68k::BCDResult b = add ? m68k::bcdAdd(d, s, xin) : m68k::bcdSubtract(d, s, xin);
        flagC = flagX = b.carry;
        flagV = b.overflow;
        flagN = (b.value >> 7) & 1;
        if (b.value) flagZ = false;
        return b.value;
    };
    if (!(op & 0x0008)) {
        const uint32_t r = compute(regs[y] & 0xFF, regs[x] & 0xFF);
        setDSized(x, r, 0);
        prefetch();
        cycles += 2;
        return;
    }
    cycles += 2;
    uint32_t& ay = regs[8 + y];
    uint32_t& ax = regs[8 + x];
    // A7 steps by 2 even for a byte, which keeps the stack pointer even.
    ay -= y == 7 ? 2 : 1;
    const uint32_t s = readByte(ay);
    ax -= x == 7 ? 2 : 1;
    const uint32_t d = readByte(ax);
    const uint32_t r = compute(s, d);
    prefetch();
    writeByte(ax, static_cast<uint8_t>(r));
}

template <M68000BusType Bus>
void BasicM68000<Bus>::opLogicToCCR(uint16_t op) {
    const uint16_t data = fetchExtension();
    uint16_t v = ccr();
    // The field is 0 for ORI and 1 for ANDI; EORI takes the default.
    switch ((op >> 9) & 7) {
    case 0: v |= data; break;
    case 1: v &= data; break;
    default: v ^= data; break;
    }
    setCCR(v);
    cycles += 8;
    refill();
}

template <M68000BusType Bus>
void BasicM68000<Bus>::opLogicToSR(uint16_t op) {
    // Checked before the extension word is fetched, while pc - 2 is still the opcode's address and
    // the status is unchanged.
    if (!supervisor) {
        trapException(8, pc - 2);
        return;
    }
    const uint16_t data = fetchExtension();
    uint16_t v = sr();
    switch ((op >> 9) & 7) {
    case 0: v |= data; break;
    case 1: v &= data; break;
    default: v ^= data; break;
    }
    // The new status is in place before the refill, so the following words are fetched under the
    // new supervisor bit.
    setSR(v);
    cycles += 8;
    refill();
}

}  // namespace vantile::m68000
