/*
 * Turns the mode and register fields of an opcode into addresses and values for the instruction
 * handlers. readOperand sends memory operands through eaCalc and leaves the address in eaAddress,
 * so that a later write can reuse it without stepping registers or consuming extension words
 * again. Throughout, irc holds the next program word and pc is that word's address; jump restores
 * this state after a change of flow. The shifter sets the flags along with its result, while the
 * divide helpers just return cycle counts.
 */
#pragma once
// Effective addresses, operand reads, queue reloads, conditions, the shifter and the
// divide timings.

#include "cpu/m68000/M68000.hpp"
#include "cpu/m68000/M68kShared.hpp"

#include <bit>

namespace vantile::m68000 {

// Size is 0 for byte, 1 for word and 2 for long. Every mode outside 2 to 6 is decoded as mode 7,
// so register operands have to be dealt with before the call, as readOperand does.
template <M68000BusType Bus>
uint32_t BasicM68000<Bus>::eaCalc(int mode, int reg, int size) {
    uint32_t& an = regs[8 + reg];
    switch (mode) {
    case 2: return an;
    case 3: {
        uint32_t a = an;
        // A long at an odd address faults before the register moves (as a real
        // 68000 does; NOTES.md).
        if (size < 2 || !(a & 1)) an += static_cast<uint32_t>(increment(reg, size));
        return a;
    }
    case 4:
        cycles += 2;
        an -= static_cast<uint32_t>(increment(reg, size));
        if (size < 2) pcAhead = true;
        return an;
    case 5: {
        // The sum is formed first because fetchExtension replaces irc. The displacement is
        // sign-extended and the addition wraps: 0xFFFE becomes 0xFFFFFFFE, which gives an - 2.
        uint32_t a = an + static_cast<uint32_t>(static_cast<int16_t>(irc));
        fetchExtension();
        displacementLag = true;
        return a;
    }
    case 6: {
        cycles += 2;
        uint32_t a = an + index(irc);
        fetchExtension();
        displacementLag = true;
        return a;
    }
    default:
        switch (reg) {
        case 0: {
            uint32_t a = static_cast<uint32_t>(static_cast<int16_t>(irc));
            fetchExtension();
            return a;
        }
        case 1: {
            uint32_t hi = fetchExtension();
            uint32_t lo = fetchExtension();
            return hi << 16 | lo;
        }
        case 2: {
            uint32_t a = pc + static_cast<uint32_t>(static_cast<int16_t>(irc));
            fetchExtension();
            displacementLag = true;
            return a;
        }
        default: {
            cycles += 2;
            uint32_t a = pc + index(irc);
            fetchExtension();
            displacementLag = true;
            return a;
        }
        }
    }
}

template <M68000BusType Bus>
uint32_t BasicM68000<Bus>::readOperand(int mode, int reg, int size) {
    static constexpr uint32_t mask[3] = {0xFF, 0xFFFF, 0xFFFFFFFFu};
    if (mode == 0) return regs[reg] & mask[size];
    if (mode == 1) return regs[8 + reg] & mask[size];
    if (mode == 7 && reg >= 2) {
        if (reg == 4) {
            if (size < 2) return fetchExtension() & mask[size];
            uint32_t hi = fetchExtension();
            return hi << 16 | fetchExtension();
        }
        uint32_t a = eaCalc(mode, reg, size);
        eaAddress = a;
        if (size == 0) {
            functionCode = fcBase | 2;
            uint8_t b = bus->read8(a & addressMask);
            cycles += 4;
            return b;
        }
        // One check covers a long too, since a + 2 has the same parity as a.
        if (a & 1) fault(a, 0x12);
        uint32_t hi = readPCWord(a);
        if (size == 1) return hi;
        return hi << 16 | readPCWord(a + 2);
    }
    uint32_t a = eaCalc(mode, reg, size);
    eaAddress = a;
    return readSized(a, size);
}

template <M68000BusType Bus>
void BasicM68000<Bus>::jump(uint32_t a) {
    if (scc()) {
        pc = a - 2;
        refilling = true;
        pc = a;
        fetchIRC(a);
        ir = irc;
        pc = a + 2;
        fetchIRC(a + 2);
        refilling = false;
        return;
    }
    if (a & 1) fault(a, 0x12);
    pc = a;
    fetchIRC(a);
    // The first word has to move to ir before the second fetch overwrites irc.
    ir = irc;
    pc = a + 2;
    fetchIRC(a + 2);
}

template <M68000BusType Bus>
bool BasicM68000<Bus>::condition(int cc) const {
    return m68k::testCondition(cc, flagN, flagZ, flagV, flagC);
}

template <M68000BusType Bus>
uint32_t BasicM68000<Bus>::shift(int kind, bool left, uint32_t value, int count, int size) {
    const int w = 8 << size;
    const uint64_t mask = (uint64_t{1} << w) - 1;
    const uint64_t msb = uint64_t{1} << (w - 1);
    uint64_t v = value & mask;
    uint64_t r = v;
    flagV = false;
    if (count == 0) {
        // A zero count leaves X alone; the rotates through X copy it to C and the other kinds
        // clear C.
        flagC = kind == 2 ? flagX : false;
        setNZ(static_cast<uint32_t>(r), size);
        return static_cast<uint32_t>(r);
    }
    switch (kind) {
    case 0:  // ASL / ASR
        if (left) {
            if (count < w) {
                // The top count + 1 bits must all be equal for V to stay clear.
                uint64_t top = v >> (w - 1 - count);
                // Byte 0x60 shifted by 1: top is 0x60 >> 6 = 1 and ones is 3, so V is set,
                // matching the sign change to 0xC0.
                uint64_t ones = (uint64_t{1} << (count + 1)) - 1;
                flagV = top != 0 && top != ones;
                flagC = flagX = (v >> (w - count)) & 1;
                r = (v << count) & mask;
            } else {
                flagV = v != 0;
                flagC = flagX = count == w ? (v & 1) : false;
                r = 0;
            }
        } else {
            bool sign = v & msb;
            if (count < w) {
                flagC = flagX = (v >> (count - 1)) & 1;
                r = v >> count;
                if (sign) r |= mask & ~(mask >> count);
            } else {
                flagC = flagX = sign;
                r = sign ? mask : 0;
            }
        }
        break;
    case 1:  // LSL / LSR
        if (count <= w) {
            if (left) {
                flagC = flagX = (v >> (w - count)) & 1;
                r = (v << count) & mask;
            } else {
                flagC = flagX = (v >> (count - 1)) & 1;
                r = v >> count;
            }
        } else {
            flagC = flagX = false;
            r = 0;
        }
        break;
    case 2: {  // ROXL / ROXR over w + 1 bits
        int n = count % (w + 1);
        // After whole turns of w + 1 places the value and X are unchanged, but C still has to be
        // copied from X.
        if (n == 0) {
            flagC = flagX;
            break;
        }
        uint64_t full = v | (uint64_t(flagX) << w);  // w + 1 bits, X on top
        const uint64_t fullMask = (uint64_t{1} << (w + 1)) - 1;
        if (left)
            full = ((full << n) | (full >> (w + 1 - n))) & fullMask;
        else
            full = ((full >> n) | (full << (w + 1 - n))) & fullMask;
        flagC = flagX = (full >> w) & 1;
        r = full & mask;
        break;
    }
    default: {  // ROL / ROR
        int n = count % w;
        if (n != 0) r = left ? ((v << n) | (v >> (w - n))) & mask : ((v >> n) | (v << (w - n))) & mask;
        // C comes from the result even when n is 0: byte 0x81 rotated left by 8 is unchanged and
        // sets C. X is not touched.
        flagC = left ? (r & 1) : (r & msb) != 0;
        break;
    }
    }
    setNZ(static_cast<uint32_t>(r), size);
    return static_cast<uint32_t>(r);
}

template <M68000BusType Bus>
int BasicM68000<Bus>::divuCycles(uint32_t dividend, uint32_t divisor) {
    if (divisor <= (dividend >> 16)) return 10;
    int m = 38;
    uint32_t h = divisor << 16;
    uint32_t d = dividend;
    for (int i = 0; i < 15; ++i) {
        bool carry = d & 0x80000000u;
        d <<= 1;
        // A carry means the doubled remainder exceeds 32 bits and so exceeds h; the wrapped
        // subtraction still gives the right remainder. With dividend 0 and divisor 1 the other
        // path runs 15 times: 38 + 30 = 68, or 136 cycles.
        if (carry) {
            d -= h;
        } else {
            m += 2;
            if (d >= h) {
                d -= h;
                m -= 1;
            }
        }
    }
    return 2 * m;
}

template <M68000BusType Bus>
int BasicM68000<Bus>::divsCycles(int32_t dividend, int16_t divisor) {
    int m = 6;
    if (dividend < 0) m += 1;
    uint32_t ad = dividend < 0 ? 0u - static_cast<uint32_t>(dividend) : static_cast<uint32_t>(dividend);
    uint32_t av = divisor < 0 ? static_cast<uint32_t>(-static_cast<int32_t>(divisor)) : static_cast<uint32_t>(divisor);
    av &= 0xFFFF;
    // This also returns for a zero divisor, which keeps the division below from dividing by zero.
    if (av <= (ad >> 16)) return 2 * (m + 2);
    uint32_t q = ad / av;
    m += 55;
    if (divisor >= 0) m += dividend >= 0 ? -1 : 1;
    // Each clear bit from 15 down to 1 of the quotient's magnitude costs two cycles. For 100 / 7
    // the quotient 14 has 12 such bits: 6 + 55 - 1 + 12 = 72, or 144 cycles.
    for (int b = 15; b >= 1; --b)
        if (!((q >> b) & 1)) ++m;
    return 2 * m;
}

}  // namespace vantile::m68000
