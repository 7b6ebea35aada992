// The compute units of the ADSP-21062: ALU (fixed and floating point), multiplier,
// shifter and the multi-function operations. Floats are the IEEE single-precision bit
// patterns held in R0-R15, computed with the host's arithmetic (round to nearest,
// denormals kept: this file is never built with fast-math).
#include "systems/model2/sharc/ADSP21062.hpp"
#include "systems/model2/sharc/SharcFloat.hpp"

#include <cmath>

namespace vantile::model2 {

namespace {

// Indexed by the top seven fraction bits of the operand. Operation 0xC4 places the entry in the
// top eight fraction bits of its result, so the low fifteen bits are always zero there.
constexpr uint8_t recips_mantissa_lookup[128] = {
    0xFF, 0xFC, 0xF8, 0xF4, 0xF0, 0xEC, 0xE8, 0xE4, 0xE0, 0xDE, 0xDA, 0xD6, 0xD4, 0xD0, 0xCC, 0xCA,
    0xC6, 0xC2, 0xC0, 0xBC, 0xBA, 0xB6, 0xB4, 0xB2, 0xAE, 0xAC, 0xA8, 0xA6, 0xA4, 0xA0, 0x9E, 0x9C,
    0x98, 0x96, 0x94, 0x92, 0x8E, 0x8C, 0x8A, 0x88, 0x86, 0x82, 0x80, 0x7E, 0x7C, 0x7A, 0x78, 0x76,
    0x74, 0x72, 0x70, 0x6E, 0x6C, 0x6A, 0x68, 0x66, 0x64, 0x62, 0x60, 0x5E, 0x5C, 0x5A, 0x58, 0x56,
    0x54, 0x52, 0x50, 0x50, 0x4E, 0x4C, 0x4A, 0x48, 0x46, 0x46, 0x44, 0x42, 0x40, 0x3E, 0x3E, 0x3C,
    0x3A, 0x38, 0x38, 0x36, 0x34, 0x32, 0x32, 0x30, 0x2E, 0x2E, 0x2C, 0x2A, 0x28, 0x28, 0x26, 0x24,
    0x24, 0x22, 0x20, 0x20, 0x1E, 0x1E, 0x1C, 0x1A, 0x1A, 0x18, 0x18, 0x16, 0x14, 0x14, 0x12, 0x12,
    0x10, 0x0E, 0x0E, 0x0C, 0x0C, 0x0A, 0x0A, 0x08, 0x08, 0x06, 0x06, 0x04, 0x04, 0x02, 0x02, 0x00,
};

// Indexed by seven bits that start one place higher than in the table above: the lowest exponent
// bit, then the top six fraction bits. The first 64 entries therefore serve even biased exponents
// and the last 64 odd ones, because halving the exponent for a square root leaves a remainder that
// the fraction must absorb.
constexpr uint8_t rsqrts_mantissa_lookup[128] = {
    0x6A, 0x66, 0x64, 0x60, 0x5E, 0x5C, 0x5A, 0x56, 0x54, 0x52, 0x50, 0x4E, 0x4C, 0x4A, 0x46, 0x44,
    0x42, 0x40, 0x3E, 0x3C, 0x3C, 0x3A, 0x38, 0x36, 0x34, 0x32, 0x30, 0x2E, 0x2C, 0x2C, 0x2A, 0x28,
    0x26, 0x26, 0x24, 0x22, 0x20, 0x20, 0x1E, 0x1C, 0x1C, 0x1A, 0x18, 0x16, 0x16, 0x14, 0x14, 0x12,
    0x10, 0x10, 0x0E, 0x0E, 0x0C, 0x0A, 0x0A, 0x08, 0x08, 0x06, 0x06, 0x04, 0x04, 0x02, 0x02, 0x00,
    0xFF, 0xFC, 0xF8, 0xF4, 0xF0, 0xEC, 0xE8, 0xE6, 0xE2, 0xDE, 0xDC, 0xD8, 0xD4, 0xD2, 0xCE, 0xCC,
    0xC8, 0xC6, 0xC4, 0xC0, 0xBE, 0xBC, 0xB8, 0xB6, 0xB4, 0xB2, 0xAE, 0xAC, 0xAA, 0xA8, 0xA6, 0xA4,
    0xA2, 0x9E, 0x9C, 0x9A, 0x98, 0x96, 0x94, 0x92, 0x90, 0x8E, 0x8C, 0x8A, 0x8A, 0x88, 0x86, 0x84,
    0x82, 0x80, 0x7E, 0x7C, 0x7C, 0x7A, 0x78, 0x76, 0x74, 0x74, 0x72, 0x70, 0x6E, 0x6E, 0x6C, 0x6A,
};

constexpr uint32_t SIGN = 0x80000000u, EXP = 0x7F800000u, FRAC = 0x007FFFFFu;

// The tests work on bit patterns, so classifying an operand needs no host floating-point
// comparison. A NaN has an all-ones exponent and a nonzero fraction; with a zero fraction it is an
// infinity.
inline bool is_nan(uint32_t b) { return (b & EXP) == EXP && (b & FRAC); }
inline bool is_inf(uint32_t b) { return (b & 0x7FFFFFFFu) == EXP; }
inline bool exp_zero(uint32_t b) { return (b & EXP) == 0; }
// Turns a denormal into a zero of the same sign and leaves every other pattern alone, for example
// 0x80000001 becomes 0x80000000. Callers choose whether to apply it: the adder and the float
// compare do, fpMul and fpMinmax do not.
inline uint32_t flush(uint32_t b) { return exp_zero(b) ? b & SIGN : b; }
inline float F(uint32_t b) { return sharc_float(b); }
inline uint32_t B(float f) { return sharc_bits(f); }

}  // namespace

// --- fixed point ALU --------------------------------------------------------------

uint32_t ADSP21062::aluFixed(int op, uint32_t x, uint32_t y, int rn, int ra)
{
    sharc_core_state& c = *m_core;
    // The carry-in has to be saved before the next statement clears the low six ASTAT bits, AC
    // among them; otherwise the with-carry operations would always see zero.
    uint32_t old_ac = c.astat & AC;
    c.astat &= ~0x3Fu;
    int64_t exact;
    uint32_t ac = 0;
    switch (op) {
    case 0x01: exact = int64_t(int32_t(x)) + int32_t(y); ac = uint32_t(x + y) < x; break;
    // For subtraction AC means "no borrow". 5 - 3 gives 2, which is <= 5, so AC is set; 3 - 5
    // wraps to 0xFFFFFFFE, which is above 3, so AC stays clear.
    case 0x02: exact = int64_t(int32_t(x)) - int32_t(y); ac = uint32_t(x - y) <= x; break;
    case 0x05: {
        uint32_t ci = old_ac ? 1 : 0;
        exact = int64_t(int32_t(x)) + int32_t(y) + ci;
        uint32_t res = x + y + ci;
        // With a carry-in and y = 0xFFFFFFFF the sum wraps right round to x, so res < x misses a
        // carry that did happen. The second term catches that case.
        ac = res < x || (old_ac && y == 0xFFFFFFFF);
        break;
    }
    case 0x06: {
        uint32_t ci = old_ac ? 1 : 0;
        exact = int64_t(int32_t(x)) - int32_t(y) + ci - 1;
        uint32_t res = x - y + ci - 1;
        // Without a carry-in, subtracting 0xFFFFFFFF and one more takes away 2^32 and lands on x
        // again. The <= test would then report no borrow, so this case is left out and AC stays
        // clear.
        if (old_ac || y != 0xFFFFFFFF) ac = res <= x;
        break;
    }
    case 0x21: exact = int32_t(x); break;
    case 0x22: exact = -int64_t(int32_t(x)); ac = x == 0; break;
    case 0x25: exact = int64_t(int32_t(x)) + (old_ac ? 1 : 0); ac = uint32_t(x + (old_ac ? 1 : 0)) < x; break;
    case 0x26: exact = int64_t(int32_t(x)) + (old_ac ? 1 : 0) - 1; ac = uint32_t(x + (old_ac ? 1 : 0) - 1) <= x; break;
    case 0x29: exact = int64_t(int32_t(x)) + 1; ac = uint32_t(x + 1) < x; break;
    case 0x2A: exact = int64_t(int32_t(x)) - 1; ac = x != 0; break;
    default: exact = 0; break;
    }
    uint32_t res = uint32_t(exact);
    // 0x7FFFFFFF + 1 is 2147483648 exactly but reads back as -2147483648, so AV and the sticky AOS
    // are set. With ALUSAT the result becomes 0x7FFFFFFF. AN and AZ are taken afterwards and so
    // describe the saturated value.
    if (exact != int64_t(int32_t(res))) {
        c.astat |= AV;
        c.stky |= AOS;
        if (c.mode1 & ALUSAT) res = exact > 0 ? 0x7FFFFFFFu : 0x80000000u;
    }
    if (ac) c.astat |= AC;
    if (res & SIGN) c.astat |= AN;
    if (res == 0) c.astat |= AZ;
    c.astat &= ~AF;
    return res;
}

// --- floating point ALU -----------------------------------------------------------

// Overflow and underflow treatment of a floating-point ALU result.
VANTILE_HOT_INLINE uint32_t ADSP21062::fpResult(float r)
{
    sharc_core_state& c = *m_core;
    uint32_t b = B(r);
    if (is_inf(b)) {
        c.astat |= AV;
        c.stky |= AVS;
        // In truncating mode an overflow stops at the largest finite magnitude and keeps its sign.
        if (c.mode1 & TRUNC) b = (b & SIGN) | 0x7F7FFFFF;
    } else if (exp_zero(b)) {
        c.astat |= AZ;
        // A denormal result sets the sticky underflow flag and is then reduced to a signed zero;
        // an exact zero sets only AZ.
        if (b & FRAC) c.stky |= AUS;
        b &= SIGN;
    }
    return b;
}

// One body serves the sum, difference, halved and absolute forms. Halving and the absolute value
// are applied before fpResult, so the flags describe the final value and the absolute forms never
// set AN.
VANTILE_HOT_INLINE uint32_t ADSP21062::fpAdd(uint32_t x, uint32_t y, bool sub, bool halve, bool absolute)
{
    sharc_core_state& c = *m_core;
    c.astat &= ~0x3Fu;
    // Infinities clash when the operation would cancel them: opposite signs in an addition or
    // equal signs in a subtraction. (+inf) - (+inf) has no sign difference and sub is true, so it
    // is invalid; (+inf) + (+inf) is not.
    bool clash = is_inf(x) && is_inf(y) && (((x ^ y) & SIGN) != 0) != sub;
    uint32_t b;
    if (is_nan(x) || is_nan(y) || clash) {
        c.astat |= AI;
        c.stky |= AIS;
        b = 0xFFFFFFFF;
    } else {
        float r = sub ? F(flush(x)) - F(flush(y)) : F(flush(x)) + F(flush(y));
        if (halve) r *= 0.5f;
        if (absolute) r = std::fabs(r);
        b = fpResult(r);
        if (b & SIGN) c.astat |= AN;
    }
    c.astat |= AF;
    return b;
}

// Returns the sum in the low word and the difference in the high word. It does not clear ASTAT, so
// both callers do so first; the flags are shared, and a condition in either result sets them.
uint64_t ADSP21062::addAndSubtract(uint32_t x, uint32_t y)
{
    sharc_core_state& c = *m_core;
    uint32_t sum, diff;
    if (is_nan(x) || is_nan(y)) {
        c.astat |= AI;
        c.stky |= AIS;
        sum = diff = 0xFFFFFFFF;
    } else if (is_inf(x) && is_inf(y)) {
        c.astat |= AV | AI;
        c.stky |= AVS | AIS;
        if (x & SIGN) c.astat |= AN;
        // Of two infinities exactly one result is defined: the sum if the signs agree, the
        // difference if they do not. In both cases it takes the sign of x, and the other result
        // becomes all ones.
        uint32_t inf = (c.mode1 & TRUNC) ? (x & SIGN) | 0x7F7FFFFF : (x & SIGN) | EXP;
        bool same = ((x ^ y) & SIGN) == 0;
        sum = same ? inf : 0xFFFFFFFF;
        diff = same ? 0xFFFFFFFF : inf;
    } else {
        float fx = F(flush(x)), fy = F(flush(y));
        sum = fpResult(fx + fy);
        diff = fpResult(fx - fy);
        if ((sum | diff) & SIGN) c.astat |= AN;
    }
    c.astat |= AF;
    return uint64_t(diff) << 32 | sum;
}

uint32_t ADSP21062::fpAbs(uint32_t x)
{
    sharc_core_state& c = *m_core;
    c.astat &= ~0x3Fu;
    uint32_t b;
    if (is_nan(x)) {
        c.astat |= AI;
        c.stky |= AIS;
        b = 0xFFFFFFFF;
    } else if (exp_zero(x)) {
        b = 0;
        c.astat |= AZ;
    } else {
        b = x & 0x7FFFFFFF;
    }
    // AS records the sign of the operand, which the result no longer shows. It is set for a
    // negative NaN or a negative denormal too.
    if (x & SIGN) c.astat |= AS;
    c.astat |= AF;
    return b;
}

uint32_t ADSP21062::fpMinmax(uint32_t x, uint32_t y, bool max)
{
    sharc_core_state& c = *m_core;
    c.astat &= ~0x3Fu;
    uint32_t b;
    if (is_nan(x) || is_nan(y)) {
        c.astat |= AI;
        c.stky |= AIS;
        b = 0xFFFFFFFF;
    } else {
        float fx = F(x), fy = F(y);
        // On equal operands both forms return y, which decides the sign when +0 meets -0.
        // Denormals are compared at their real value and returned unchanged.
        b = max ? (fx > fy ? x : y) : (fx < fy ? x : y);
        if (F(b) == 0.0f) c.astat |= AZ;
        // These are numeric comparisons, not sign-bit tests, so a result of -0 sets AZ but not AN.
        if (F(b) < 0.0f) c.astat |= AN;
    }
    c.astat |= AF;
    return b;
}

// Exponent scaling shared by SCALB, FIX ... BY and FLOAT ... BY; flags gets AV or AZ.
uint32_t ADSP21062::fpScale(uint32_t value, int32_t scale, uint32_t& flags)
{
    // The sum is 64 bits wide because scale can be a whole register value, and adding to one near
    // the int32 limits would overflow.
    int64_t e = int64_t(scale) + int64_t((value >> 23) & 0xFF) - 127;
    if (e >= 128) {
        flags |= AV;
        return (value & SIGN) | EXP;
    }
    if (e <= -127) {
        flags |= AZ;
        return value & SIGN;
    }
    return (value & ~EXP) | uint32_t(127 + e) << 23;
}

// multi selects the behaviour of the multi-function form: flags are left for computeMulti to
// clear, truncation rounds differently and the scaling flags are merged into ASTAT. In the single
// form a scaling overflow shows only in the saturated result.
uint32_t ADSP21062::fpFix(uint32_t x, int32_t scale, bool scaled, bool multi)
{
    sharc_core_state& c = *m_core;
    uint32_t scale_flags = 0;
    uint32_t v = x;
    if (!multi) c.astat &= ~0x3Fu;
    if (exp_zero(x) && (x & FRAC)) c.stky |= AUS;
    // A NaN is scaled like any other value (its all-ones exponent usually makes it an
    // infinity, which then saturates); only the unscaled NaN converts to 0.
    if (scaled) v = fpScale(x, scale, scale_flags);
    int32_t res = 0;
    // The test uses the original operand, because scaling may already have turned the NaN into an
    // infinity in v.
    if (is_nan(x)) c.astat |= AI;
    if (!is_nan(v)) {
        double d = double(F(flush(v)));
        // In truncating mode the two forms differ for negative values: -1.5 becomes -2 through
        // floor in the single form and -1 through trunc in the multi-function form.
        if (c.mode1 & TRUNC)
            d = multi ? std::trunc(d) : std::floor(d);
        else
            d = sharc_round_even(d);
        res = sharc_saturate_to_int(d);
    }
    if (multi) c.astat |= scale_flags;
    if (res < 0) c.astat |= AN;
    if (res == 0) c.astat |= AZ;
    c.astat |= AF;
    return uint32_t(res);
}

uint32_t ADSP21062::fpFloat(uint32_t x, int32_t scale, bool scaled, bool multi)
{
    sharc_core_state& c = *m_core;
    if (!multi) c.astat &= ~0x3Fu;
    uint32_t flags = 0;
    // The conversion rounds when the integer needs more than 24 significant bits: 16777217 becomes
    // 16777216.0.
    uint32_t b = B(float(int32_t(x)));
    if (scaled) b = fpScale(b, scale, flags);
    c.astat |= flags;
    // The forms differ only for -0, which arises when a negative integer is scaled to nothing. -1
    // scaled by -200 sets AN in the single form but not in the multi-function form; both set AZ.
    if (multi ? F(b) < 0.0f : (b & SIGN) != 0) c.astat |= AN;
    if (exp_zero(b)) c.astat |= AZ;
    c.astat |= AF;
    return b;
}

// Multiplies without flushing, so denormal operands and results keep their value. Flags are only
// added, so computeMul and computeMulti clear the multiplier flags before calling.
VANTILE_HOT_INLINE uint32_t ADSP21062::fpMul(uint32_t x, uint32_t y)
{
    sharc_core_state& c = *m_core;
    // Only a true zero makes the product with infinity invalid; infinity times a denormal is still
    // infinity.
    auto zero = [](uint32_t b) { return (b & 0x7FFFFFFF) == 0; };
    if (is_nan(x) || is_nan(y) || (is_inf(x) && zero(y)) || (is_inf(y) && zero(x))) {
        c.astat |= MI;
        c.stky |= MIS;
        return 0xFFFFFFFF;
    }
    uint32_t b = B(F(x) * F(y));
    if (is_inf(b)) {
        c.astat |= MV;
        c.stky |= MVS;
    }
    // A denormal product raises the underflow flags but is returned as it is, unlike an ALU
    // result, which fpResult reduces to zero.
    if (exp_zero(b) && (b & FRAC)) {
        c.astat |= MU;
        c.stky |= MUS;
    }
    if (b & SIGN) c.astat |= MN;
    return b;
}

void ADSP21062::computeAlu(int op, int rn, int rx, int ry, uint32_t compute)
{
    sharc_core_state& c = *m_core;
    // Both operands are copied before anything is written, so rn may be the same register as rx or
    // ry.
    uint32_t x = c.r[rx], y = c.r[ry];
    auto invalid = [&]() {
        c.astat |= AI;
        c.stky |= AIS;
        return 0xFFFFFFFFu;
    };
    switch (op) {
    case 0x01: case 0x02: case 0x05: case 0x06: case 0x21: case 0x22: case 0x25: case 0x26: case 0x29: case 0x2A:
        c.r[rn] = aluFixed(op, x, y, rn, 0);
        return;
    case 0x0A: {
        c.astat &= ~0x3Fu;
        if (x == y) c.astat |= AZ;
        if (int32_t(x) < int32_t(y)) c.astat |= AN;
        // The top byte of ASTAT holds a history of compares. Each compare moves it down one bit
        // and puts its own x > y outcome in bit 31: a history of 0x80000000 followed by another
        // "greater" becomes 0xC0000000. No register is written.
        uint32_t acc = (c.astat >> 1) & 0x7F000000u;
        if (int32_t(x) > int32_t(y)) acc |= 0x80000000u;
        c.astat = (c.astat & 0x00FFFFFFu & ~AF) | acc;
        return;
    }
    case 0x30:
        c.astat &= ~0x3Fu;
        c.r[rn] = int32_t(x) < 0 && x != SIGN ? uint32_t(-int64_t(int32_t(x))) : x;
        if (x == 0) c.astat |= AZ;
        if (x & SIGN) c.astat |= AS;
        c.astat &= ~AF;
        return;
    case 0x40: case 0x41: case 0x42: case 0x43: case 0x61: case 0x62: case 0x63: {
        uint32_t r;
        int32_t sx = int32_t(x), sy = int32_t(y);
        switch (op) {
        case 0x40: r = x & y; break;
        case 0x41: r = x | y; break;
        case 0x42: r = x ^ y; break;
        case 0x43: r = ~x; break;
        case 0x61: r = uint32_t(sx < sy ? sx : sy); break;
        case 0x62: r = uint32_t(sx > sy ? sx : sy); break;
        default: {
            // The limit is held in 64 bits because the magnitude of 0x80000000 does not fit in 32.
            // With x = -9 and y = 5 the limit is 5 and the result -5.
            int64_t lim = sy < 0 ? -int64_t(sy) : sy;
            int64_t v = sx;
            if (v > lim) v = lim;
            if (v < -lim) v = -lim;
            r = uint32_t(v);
        }
        }
        c.astat &= ~0x3Fu;
        if (r == 0) c.astat |= AZ;
        if (r & SIGN) c.astat |= AN;
        c.astat &= ~AF;
        c.r[rn] = r;
        return;
    }
    case 0x81: c.r[rn] = fpAdd(x, y, false, false, false); return;
    case 0x82: c.r[rn] = fpAdd(x, y, true, false, false); return;
    case 0x89: c.r[rn] = fpAdd(x, y, false, true, false); return;
    case 0x91: c.r[rn] = fpAdd(x, y, false, false, true); return;
    case 0x92: c.r[rn] = fpAdd(x, y, true, false, true); return;
    case 0x8A: {
        c.astat &= ~0x3Fu;
        uint32_t acc = (c.astat >> 1) & 0x7F000000u;
        // An unordered compare sets AI and also enters a one in the history, as "greater" does.
        // Otherwise the operands are flushed first, so a denormal compares equal to zero.
        if (is_nan(x) || is_nan(y)) {
            c.astat |= AI;
            c.stky |= AIS;
            acc |= SIGN;
        } else {
            float fx = F(flush(x)), fy = F(flush(y));
            if (fx == fy) c.astat |= AZ;
            if (fx < fy) c.astat |= AN;
            if (fx > fy) acc |= SIGN;
        }
        c.astat = (c.astat & 0x00FFFFFFu) | acc | AF;
        return;
    }
    case 0xA1: case 0xA2: {
        c.astat &= ~0x3Fu;
        uint32_t r;
        if (is_nan(x)) {
            r = invalid();
        } else {
            r = flush(x);
            // The sign flips after flushing, so negating +0 gives -0 with both AZ and AN set.
            if (op == 0xA2) r ^= SIGN;
            if (exp_zero(x)) c.astat |= AZ;
            if (r & SIGN) c.astat |= AN;
        }
        c.astat |= AF;
        c.r[rn] = r;
        return;
    }
    case 0xB0: c.r[rn] = fpAbs(x); return;
    case 0xBD: {
        c.astat &= ~0x3Fu;
        uint32_t r;
        if (is_nan(x)) {
            r = invalid();
        } else {
            uint32_t flags = 0;
            r = fpScale(x, int32_t(y), flags);
            c.astat |= flags;
            if (r & SIGN) c.astat |= AN;
            if ((r & 0x7FFFFFFF) == 0) c.astat |= AZ;
        }
        c.astat |= AF;
        c.r[rn] = r;
        return;
    }
    case 0xC1: {
        c.astat &= ~0x3Fu;
        uint32_t r;
        if (is_nan(x)) {
            r = invalid();
        } else if ((x & 0x7FFFFFFF) == 0) {
            r = 0xFF800000;
            c.astat |= AV;
        } else if (is_inf(x)) {
            r = 0x7F800000;
            c.astat |= AV;
        } else {
            // The result is a plain integer, not a float: 8.0 has exponent field 130 and yields 3.
            // 0.5 yields -1, the same bits as the NaN result, and only AI tells them apart.
            int32_t e = int32_t((x >> 23) & 0xFF) - 127;
            r = uint32_t(e);
            if (e < 0) c.astat |= AN;
            if (e == 0) c.astat |= AZ;
        }
        c.astat |= AF;
        c.r[rn] = r;
        return;
    }
    case 0xC4: {
        c.astat &= ~0x3Fu;
        uint32_t r;
        if (is_nan(x)) {
            r = invalid();
        } else if ((x & 0x7FFFFFFF) == 0) {
            r = (x & SIGN) | EXP;
            c.astat |= AV;
        } else {
            uint32_t e = (x >> 23) & 0xFF;
            // The new exponent field is 253 minus the old one and the table supplies the fraction.
            // 2.0 has field 128 and gets 125, a value from 0.25 up to just under 0.5. From field
            // 253 upwards the difference would reach zero or less, so the result is a signed zero.
            if (e >= 1 && e <= 252)
                r = (x & SIGN) | (253 - e) << 23 | uint32_t(recips_mantissa_lookup[(x >> 16) & 0x7F]) << 15;
            else
                r = x & SIGN;
        }
        // The all-ones pattern marks an invalid operation and has its sign bit set, so it is kept
        // out of AN. A computed estimate cannot match it, since its low fifteen bits are zero.
        if (r & SIGN && r != 0xFFFFFFFF) c.astat |= AN;
        if ((r & 0x7FFFFFFF) == 0) c.astat |= AZ;
        c.astat |= AF;
        c.r[rn] = r;
        return;
    }
    case 0xC5: {
        c.astat &= ~0x3Fu;
        uint32_t r;
        // The unsigned comparison lets through every pattern with a clear sign bit, plus -0. Other
        // negative operands fall to the all-ones result, and so do NaNs.
        if (x <= 0x80000000u && !is_nan(x)) {
            // The shift halves the exponent and the EXP mask drops the half left over by an odd
            // one. For 4.0 (0x40800000) the difference is 0x3EC00000 and the masked exponent
            // 0x3E800000, so the estimate lies from 0.25 up to just under 0.5.
            r = ((0x5F000000u - ((x >> 1) & 0x3FC00000u)) & EXP) | (x & SIGN) |
                uint32_t(rsqrts_mantissa_lookup[(x >> 17) & 0x7F]) << 15;
        } else {
            r = 0xFFFFFFFF;
        }
        if (x == SIGN) c.astat |= AN;
        if ((r & 0x7FFFFFFF) == 0) c.astat |= AZ;
        if ((x & 0x7FFFFFFF) == 0) c.astat |= AV;
        if (is_nan(x) || (x & SIGN)) {
            c.astat |= AI;
            c.stky |= AIS;
        }
        c.astat |= AF;
        c.r[rn] = r;
        return;
    }
    case 0xC9: c.r[rn] = fpFix(x, 0, false, false); return;
    case 0xD9: c.r[rn] = fpFix(x, int32_t(y), true, false); return;
    case 0xCA: c.r[rn] = fpFloat(x, 0, false, false); return;
    case 0xDA: c.r[rn] = fpFloat(x, int32_t(y), true, false); return;
    case 0xE0: {
        c.astat &= ~0x3Fu;
        uint32_t r;
        if (is_nan(x) || is_nan(y)) {
            r = invalid();
        } else {
            r = (exp_zero(x) ? 0 : x & 0x7FFFFFFF) | (y & SIGN);
            if (exp_zero(x)) c.astat |= AZ;
            if (y & SIGN) c.astat |= AN;
        }
        c.astat |= AF;
        c.r[rn] = r;
        return;
    }
    case 0xE1: c.r[rn] = fpMinmax(x, y, false); return;
    case 0xE2: c.r[rn] = fpMinmax(x, y, true); return;
    case 0xE3: {
        c.astat &= ~0x3Fu;
        uint32_t r;
        if (is_nan(x) || is_nan(y)) {
            r = invalid();
        } else if (exp_zero(x) || exp_zero(y)) {
            r = x & SIGN;
        } else {
            float lim = std::fabs(F(y)), v = F(x);
            // A value within the limits is returned as its original bits; only a clipped one is
            // rebuilt from the float limit.
            r = v > lim ? B(lim) : v < -lim ? B(-lim) : x;
        }
        if (r != 0xFFFFFFFF) {
            if ((r & 0x7FFFFFFF) == 0) c.astat |= AZ;
            if (r & SIGN) c.astat |= AN;
        }
        c.astat |= AF;
        c.r[rn] = r;
        return;
    }
    default: break;
    }
    if (op >= 0x70 && op <= 0x7F) {
        // The second destination sits in the low four bits of op, which is why sixteen consecutive
        // operation codes lead here. The difference is stored last and wins if both destinations
        // are the same register.
        int ra = (compute >> 12) & 0xF;
        c.astat &= ~0x3Fu;
        int64_t s = int64_t(int32_t(x)) + int32_t(y), d = int64_t(int32_t(x)) - int32_t(y);
        uint32_t sum = uint32_t(s), diff = uint32_t(d);
        bool sat = c.mode1 & ALUSAT;
        bool ov = false;
        if (s != int32_t(sum)) {
            ov = true;
            if (sat) sum = s > 0 ? 0x7FFFFFFF : SIGN;
        }
        if (d != int32_t(diff)) {
            ov = true;
            if (sat) diff = d > 0 ? 0x7FFFFFFF : SIGN;
        }
        if (ov) {
            c.astat |= AV;
            c.stky |= AOS;
        }
        // One AC bit covers both results: the first term is the carry of the sum, the second the
        // absence of a borrow in the difference.
        if (uint32_t(x + y) < x || x >= y) c.astat |= AC;
        if (sum == 0 || diff == 0) c.astat |= AZ;
        if ((sum | diff) & SIGN) c.astat |= AN;
        c.astat &= ~AF;
        c.r[rn] = sum;
        c.r[ra] = diff;
        return;
    }
    if (op >= 0xF0) {
        int ra = (compute >> 12) & 0xF;
        c.astat &= ~0x3Fu;
        uint64_t both = addAndSubtract(x, y);
        c.r[rn] = uint32_t(both);
        c.r[ra] = uint32_t(both >> 32);
        return;
    }
    m2_fatalerror("%s: compute: unimplemented ALU operation %02X (%08X, %08X)", "device", op, c.pc, compute);
}

// --- multiplier -----------------------------------------------------------------

void ADSP21062::computeMul(int op, int rn, int rx, int ry, uint32_t compute)
{
    sharc_core_state& c = *m_core;
    c.astat &= ~(MN | MV | MU | MI);
    uint32_t x = c.r[rx], y = c.r[ry];
    uint64_t p;
    switch (op) {
    case 0x14: c.mrf = 0; return;
    case 0x16: c.mrb = 0; return;
    case 0x30: c.r[rn] = fpMul(x, y); return;
    case 0x40: p = uint64_t(x) * y; break;
    case 0x70: p = uint64_t(int64_t(int32_t(x)) * int32_t(y)); break;
    // The accumulator is only read here: the sum goes to rn and mrf keeps its value. The next case
    // does the same with mrb.
    case 0xB0: p = c.mrf + uint64_t(int64_t(int32_t(x)) * int32_t(y)); break;
    case 0xB2: p = c.mrb + uint64_t(int64_t(int32_t(x)) * int32_t(y)); break;
    default:
        m2_fatalerror("%s: compute: multiplier operation %02X not implemented ! (%08X, %08X)", "device", op, c.pc,
                      compute);
    }
    if (p & SIGN) c.astat |= MN;
    int64_t sp = int64_t(p);
    if (sp < -(int64_t(1) << 32) || sp >= (int64_t(1) << 32)) c.astat |= MV;
    // MU is set when the upper word is zero and the lower is not: 3 times 4 leaves 12 and sets it,
    // while 0x10000 times 0x10000 leaves a lower word of zero and sets MV instead.
    if (p >= 1 && p <= 0xFFFFFFFFull) c.astat |= MU;
    c.r[rn] = uint32_t(p);
}

// --- shifter --------------------------------------------------------------------

void ADSP21062::shiftOp(int op, uint32_t count, int rn, int rx, bool immediate, uint32_t compute)
{
    sharc_core_state& c = *m_core;
    c.astat &= ~(SV | SZ | SS);
    uint32_t x = c.r[rx];
    // Field operations pack the position in bits 0-5 and the length in bits 6-11 of count, so
    // 0x208 means position 8, length 8.
    uint32_t pos = count & 0x3F, len = (count >> 6) & 0x3F;
    // Lengths of 32 and more need their own case, because shifting a 32-bit value by 32 or more is
    // undefined in C++.
    auto mask = [](uint32_t n) { return n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1; };
    // Immediate shift counts are signed 8-bit; the register forms take Ry whole.
    int32_t n = immediate ? int32_t(int8_t(count & 0xFF)) : int32_t(count);
    auto refuse = [&]() {
        if (immediate) m2_fatalerror("SHARC: unimplemented shift operation %02X at %08X", op, c.pc);
        m2_fatalerror("%s: compute: shift operation %02X not implemented ! (%08X, %08X)", "device", op, c.pc,
                      compute);
    };
    // Logical shift: positive counts go left, negative right. SV is set for any nonzero left
    // shift, whether or not bits are lost, and counts of 32 or more in either direction give zero.
    auto lshift = [&](uint32_t v, int32_t s) -> uint32_t {
        if (s < 0) return s >= -31 ? v >> -s : 0;
        if (s < 32) {
            if (s > 0) c.astat |= SV;
            return v << s;
        }
        c.astat |= SV;
        return 0;
    };
    uint32_t r;
    switch (op) {
    case 0x00: r = lshift(x, n); break;
    case 0x01:
        if (!immediate) refuse();
        if (n < 0)
            r = uint32_t(int32_t(x) >> (n < -31 ? 31 : -n));
        else
            r = lshift(x, n);
        break;
    case 0x02: {
        // Masking turns a right rotation into the equal left one: -4 becomes 28. Zero is handled
        // apart, since x >> 32 would be undefined.
        uint32_t s = uint32_t(n) & 31;
        r = s ? (x << s) | (x >> (32 - s)) : x;
        if (!immediate && n > 0) c.astat |= SV;
        break;
    }
    case 0x08: {
        int32_t s = int32_t(int8_t(count & 0xFF));
        // The two forms differ: the register form shifts right arithmetically and takes SZ from
        // the merged register, the immediate form shifts right logically and takes SZ from the
        // shifted value alone.
        if (!immediate) {
            if (s < 0) {
                if (s >= -31) c.r[rn] |= uint32_t(int32_t(x) >> -s);
            } else if (s < 32) {
                c.r[rn] |= x << s;
                if (s > 0) c.astat |= SV;
            } else {
                c.astat |= SV;
            }
            if (c.r[rn] == 0) c.astat |= SZ;
            return;
        }
        if (s < -31) {
            c.astat |= SZ;
            return;
        }
        uint32_t v = lshift(x, s);
        c.r[rn] |= v;
        if (v == 0) c.astat |= SZ;
        return;
    }
    case 0x10:
        // The arithmetic shift supplies copies of bit 31 when the field runs past the top. For x =
        // 0x80000000, position 28 and length 8 the result is 0xF8, and SV is set because 36
        // exceeds 32.
        r = (len && pos < 32) ? uint32_t(int32_t(x) >> pos) & mask(len) : 0;
        if (pos + len > 32) c.astat |= SV;
        break;
    case 0x11:
        if (!immediate) refuse();
        r = (len && pos < 32) ? (x & mask(len)) << pos : 0;
        if (pos + len > 32) c.astat |= SV;
        break;
    case 0x12:
        if (len && pos < 32) {
            if (pos + len <= 32) {
                uint32_t field = (x >> pos) & mask(len);
                // The top bit of the field is copied into all higher bits: position 8, length 4 in
                // 0x00000F00 gives 0xF and then 0xFFFFFFFF. A field that runs past bit 31 takes
                // the other branch and is not extended.
                r = len < 32 && (field >> (len - 1)) & 1 ? field | ~mask(len) : field;
            } else {
                r = x >> pos;
            }
        } else {
            r = 0;
        }
        if (pos + len > 32) c.astat |= SV;
        break;
    case 0x13:
        if (!immediate) refuse();
        if (len && pos < 32) {
            uint32_t field = x & mask(len);
            // The sign is extended before the move, so the bits above the deposited field, up to
            // bit 31, are filled with it.
            if (len < 32 && (field >> (len - 1)) & 1) field |= ~mask(len);
            r = field << pos;
        } else {
            r = 0;
        }
        if (pos + len > 32) c.astat |= SV;
        break;
    case 0x19:
        if (len && pos < 32) c.r[rn] |= (x & mask(len)) << pos;
        if (c.r[rn] == 0) c.astat |= SZ;
        if (pos + len > 32) c.astat |= SV;
        return;
    case 0x30: case 0x31: case 0x32: {
        if (op == 0x32 && !immediate) refuse();
        // The bit number is unsigned, so a negative count lands in the out-of-range branch. There
        // x goes to rn unchanged and SV is set.
        uint32_t bit = count;
        r = x;
        if (bit < 32) {
            if (op == 0x30) r |= 1u << bit;
            if (op == 0x31) r &= ~(1u << bit);
            if (op == 0x32) r ^= 1u << bit;
        } else {
            c.astat |= SV;
        }
        break;
    }
    case 0x33: {
        uint32_t bit = count;
        if (bit > 31)
            c.astat |= SV | SZ;
        else if (!((x >> bit) & 1))
            c.astat |= SZ;
        return;
    }
    default: refuse(); return;
    }
    if (r == 0) c.astat |= SZ;
    c.r[rn] = r;
}

// --- multi-function ---------------------------------------------------------------

void ADSP21062::computeMulti(uint32_t compute)
{
    sharc_core_state& c = *m_core;
    int op = (compute >> 16) & 0x3F;
    int rm = (compute >> 12) & 0xF, ra = (compute >> 8) & 0xF;
    // Each source has a two-bit field because each input has its own bank of four registers: R0-R3
    // and R4-R7 feed the multiplier, R8-R11 and R12-R15 the ALU.
    int rxm = (compute >> 6) & 3, rym = 4 + ((compute >> 4) & 3);
    int rxa = 8 + ((compute >> 2) & 3), rya = 12 + (compute & 3);
    if (op == 0) {
        uint32_t v;
        switch (rm) {
        case 0: v = uint32_t(c.mrf); break;
        case 1: v = uint32_t(c.mrf >> 32); break;
        case 4: v = uint32_t(c.mrb); break;
        case 5: v = uint32_t(c.mrb >> 32); break;
        // The error cases have no break, so the switch relies on m2_fatalerror not returning; v
        // would otherwise be used without a value.
        case 2: m2_fatalerror("SHARC: tried to load MR2F\n");
        case 6: m2_fatalerror("SHARC: tried to load MR2B\n");
        default: m2_fatalerror("SHARC: unknown ai %d in mr_to_reg\n", rm);
        }
        setUreg(ra, v);
        c.astat &= ~(MN | MV | MU | MI);
        return;
    }
    if (op == 1) {
        uint32_t v = getUreg(ra);
        switch (rm) {
        case 0: c.mrf = v; break;
        case 1: c.mrf = (c.mrf & 0xFFFFFFFFull) | uint64_t(v) << 32; break;
        case 4: c.mrb = v; break;
        case 5: c.mrb = (c.mrb & 0xFFFFFFFFull) | uint64_t(v) << 32; break;
        case 2: m2_fatalerror("SHARC: tried to write MR2F\n");
        case 6: m2_fatalerror("SHARC: tried to write MR2B\n");
        default: m2_fatalerror("SHARC: unknown ai %d in reg_to_mr\n", rm);
        }
        c.astat &= ~(MN | MV | MU | MI);
        return;
    }
    // The quick version gets the first try, before any flag is touched. When it returns true
    // nothing below runs, so it must have stored both results and the flags itself; false falls
    // back to the general path.
    if ((op == 24 || op == 25) && multiFmulFaddQuick(compute)) return;
    bool known = op == 4 || op == 5 || (op >= 24 && op <= 31) || op >= 48;
    if (!known)
        m2_fatalerror("%s: compute: multi-function opcode %02X not implemented ! (%08X, %08X)", "device", op, c.pc,
                      compute);
    // All four operands are read before either unit stores a result, so a destination may also be
    // a source of the other unit and that unit still sees the old value.
    uint32_t xm = c.r[rxm], ym = c.r[rym], xa = c.r[rxa], ya = c.r[rya];
    // Clears the ALU and multiplier flags together, because fpMul, addAndSubtract and the multi
    // forms of fpFix and fpFloat only add to them.
    c.astat &= ~0x3FFu;
    if (op == 4 || op == 5) {
        c.astat &= ~AF;  // a fixed-point ALU result
        int64_t p = int64_t(int32_t(xm)) * int32_t(ym);
        // The operands are signed fractions with 31 bits after the point, and the shift brings the
        // product back to that format: 0x40000000 squared is 2^60 and becomes 0x20000000, or 0.5 *
        // 0.5 = 0.25.
        uint32_t mres = uint32_t(uint64_t(p) >> 31);
        if (mres & SIGN) c.astat |= MN;
        int64_t exact = op == 4 ? int64_t(int32_t(xa)) + int32_t(ya) : int64_t(int32_t(xa)) - int32_t(ya);
        uint32_t ares = uint32_t(exact);
        if (exact != int32_t(ares)) {
            c.astat |= AV;
            c.stky |= AOS;
        }
        if (op == 4 ? ares < xa : ares <= xa) c.astat |= AC;
        if (ares == 0) c.astat |= AZ;
        if (ares & SIGN) c.astat |= AN;
        c.r[rm] = mres;
        c.r[ra] = ares;
        return;
    }
    // The multiplier flags set here survive the ALU step, since the ALU helpers that clear flags
    // touch only the low six ASTAT bits.
    uint32_t mres = fpMul(xm, ym);
    uint32_t ares = 0, sres = 0;
    switch (op) {
    case 24: ares = fpAdd(xa, ya, false, false, false); break;
    case 25: ares = fpAdd(xa, ya, true, false, false); break;
    case 26: ares = fpFloat(xa, int32_t(ya), true, true); break;
    case 27: ares = fpFix(xa, int32_t(ya), true, true); break;
    case 28: ares = fpAdd(xa, ya, false, true, false); break;
    case 29: ares = fpAbs(xa); break;
    case 30: ares = fpMinmax(xa, ya, true); break;
    case 31: ares = fpMinmax(xa, ya, false); break;
    default: {
        uint64_t both = addAndSubtract(xa, ya);
        ares = uint32_t(both);
        sres = uint32_t(both >> 32);
    }
    }
    c.r[rm] = mres;
    c.r[ra] = ares;
    // From opcode 48 up, the low four opcode bits name the register for the difference. It is
    // written last, so it wins over rm and ra if they coincide.
    if (op >= 48) c.r[(compute >> 16) & 0xF] = sres;
}

// Bit 22 selects a multi-function operation; otherwise bits 20-21 choose the unit, bits 12-19 the
// operation and the low twelve bits three register numbers.
void ADSP21062::executeCompute(uint32_t compute)
{
    if (compute & 0x400000) {
        computeMulti(compute);
        return;
    }
    int unit = (compute >> 20) & 3;
    int op = (compute >> 12) & 0xFF;
    int rn = (compute >> 8) & 0xF, rx = (compute >> 4) & 0xF, ry = compute & 0xF;
    switch (unit) {
    case 0: computeAlu(op, rn, rx, ry, compute); return;
    case 1: computeMul(op, rn, rx, ry, compute); return;
    case 2: {
        // The shifter uses only the upper six bits of the operation field, so bits 12 and 13 of
        // the word have no effect here.
        int shiftop = (op >> 2) & 0x3F;
        uint32_t y = m_core->r[ry];
        // Operations 0x10 to 0x2F take a position and length from the low twelve bits of Ry. The
        // others need all of it, because a shift count is signed and a bit number is checked
        // against its range.
        shiftOp(shiftop, shiftop >= 0x10 && shiftop < 0x30 ? y & 0xFFF : y, rn, rx, false, compute);
        return;
    }
    default: m2_fatalerror("%s: compute: invalid single-function operation %02X", "device", 3);
    }
}

}  // namespace vantile::model2
