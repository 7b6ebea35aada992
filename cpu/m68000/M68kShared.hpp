#pragma once
// Pure pieces of the 68000 family that the 68000 and 68020 cores compute the same way.

#include <cstdint>

namespace vantile::m68k {

// The 16 condition codes of Bcc, DBcc, Scc and TRAPcc.
inline bool testCondition(int cc, bool n, bool z, bool v, bool c) {
    switch (cc & 15) {
    case 0: return true;
    case 1: return false;
    case 2: return !c && !z;
    case 3: return c || z;
    case 4: return !c;
    case 5: return c;
    case 6: return !z;
    case 7: return z;
    case 8: return !v;
    case 9: return v;
    case 10: return !n;
    case 11: return n;
    case 12: return n == v;
    case 13: return n != v;
    case 14: return !z && n == v;
    default: return z || n != v;
    }
}

// ABCD and SBCD on two bytes with the X flag in: the corrected byte, the decimal carry
// (or borrow) that goes to C and X, and V as the binary result's bit 7 changes through
// the correction. N is bit 7 of `value`; Z is only ever cleared, by a nonzero `value`.
struct BCDResult {
    uint32_t value;
    bool carry;
    bool overflow;
};

inline BCDResult bcdAdd(uint32_t d, uint32_t s, uint32_t xin) {
    const uint32_t t = d + s + xin;
    const uint32_t c = ((d | s) & ~t) | (d & s) | (((t + 0x66) ^ t) >> 1);
    const uint32_t k = c & 0x88;
    const uint32_t r = t + k - (k >> 2);
    return {r & 0xFF, ((((t & ~r) | c) >> 7) & 1) != 0, (((r & ~t) >> 7) & 1) != 0};
}

inline BCDResult bcdSubtract(uint32_t d, uint32_t s, uint32_t xin) {
    const uint32_t t = d - s - xin;
    const uint32_t b = (t & ~(d ^ s)) | (s & ~d);
    const uint32_t k = b & 0x88;
    const uint32_t r = t - k + (k >> 2);
    return {r & 0xFF, ((((r & ~t) | b) >> 7) & 1) != 0, (((t & ~r) >> 7) & 1) != 0};
}

}  // namespace vantile::m68k
