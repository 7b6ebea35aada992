/*
 * Carries out floating-point work on host doubles and converts between them and the integer,
 * single and 96-bit extended layouts. The functions keep no state: rounding mode, operands and
 * results all pass through parameters. An operand is converted to a double, handed to operate() or
 * compare(), and the result can then be classified by conditions() or converted back. Extended
 * values are therefore held only to double precision and range while they are being worked on.
 */
#include "systems/jaguar/m68000/M68kFloat.hpp"

#include <bit>
#include <cmath>
#include <numbers>

namespace vantile::jaguar::m68kfloat {

// Nearest mode works from the floor and the distance above it. A tie goes to the even neighbour:
// 2.5 has floor 2 and stays 2, 3.5 has floor 3 and becomes 4, and -2.5 has floor -3 and becomes
// -2. Infinities and NaNs come back unchanged.
double roundToInteger(double v, int mode) {
    if (!std::isfinite(v)) return v;
    switch (mode & 3) {
    case 0: {
        const double f = std::floor(v), diff = v - f;
        if (diff < 0.5) return f;
        if (diff > 0.5) return f + 1;
        return std::fmod(f, 2.0) == 0 ? f : f + 1;  // ties to even
    }
    case 1: return std::trunc(v);
    case 2: return std::floor(v);
    default: return std::ceil(v);
    }
}

int32_t toInteger(double v, int mode, int bytes) {
    if (std::isnan(v)) return 0;
    const double r = roundToInteger(v, mode);
    const double hi = bytes == 1 ? 127.0 : bytes == 2 ? 32767.0 : 2147483647.0;
    // Two's complement reaches one further below zero, so for one byte the range is -128 to 127:
    // 300 gives 127 and -200 gives -128. Infinities survive the rounding and are caught by the
    // same clamps.
    const double lo = -hi - 1.0;
    // Clamp before converting: the conversion of an out-of-range double is undefined.
    if (r >= hi) return int32_t(hi);
    if (r <= lo) return int32_t(lo);
    return int32_t(r);
}

double fromSingleBits(uint32_t bits) { return double(std::bit_cast<float>(bits)); }

uint32_t toSingleBits(double v) { return std::bit_cast<uint32_t>(float(v)); }

double roundToSingle(double v) { return double(float(v)); }

double fromExtended(uint32_t high, uint32_t middle, uint32_t low) {
    const bool negative = (high >> 31) != 0;
    const int e = int((high >> 16) & 0x7FFF);
    const uint64_t m = uint64_t(middle) << 32 | low;
    if (e == 0x7FFF) {
        // The mantissa's top bit is an explicit integer bit, so it is ignored when telling
        // infinity from NaN.
        if ((m & 0x7FFFFFFFFFFFFFFFull) == 0) return negative ? -INFINITY : INFINITY;
        return std::nan("");
    }
    if (m == 0) return negative ? -0.0 : 0.0;
    // The mantissa is read as a 64-bit integer, so the exponent loses the bias 16383 and another
    // 63. For 1.0, e is 16383 and m is 2^63, giving 2^63 x 2^-63 = 1.
    const double magnitude = std::ldexp(double(m), e - 16446);
    return negative ? -magnitude : magnitude;
}

void toExtended(double v, uint32_t out[3]) {
    const uint32_t sign = std::signbit(v) ? 0x80000000u : 0;
    out[1] = out[2] = 0;
    if (std::isinf(v)) {
        out[0] = sign | 0x7FFF0000u;
        return;
    }
    if (std::isnan(v)) {
        out[0] = sign | 0x7FFF0000u;
        out[1] = 0xC0000000u;
        return;
    }
    out[0] = sign;
    if (v == 0) return;
    int exponent = 0;
    // frexp also normalises subnormal doubles, so they come out as ordinary extended numbers. For
    // 1.0 it gives 0.5 and exponent 1, hence biased 0x3FFF and the words 0x3FFF0000, 0x80000000,
    // 0.
    const double fraction = std::frexp(std::fabs(v), &exponent);  // [0.5, 1)
    const int biased = exponent - 1 + 16383;
    if (biased < 1) return;
    const uint64_t mantissa = uint64_t(std::ldexp(fraction, 64));  // significand x 2^63
    out[0] = sign | uint32_t(biased) << 16;
    out[1] = uint32_t(mantissa >> 32);
    out[2] = uint32_t(mantissa);
}

double constant(int number) {
    switch (number) {
    case 0x00: return std::numbers::pi;
    // The standard numbers header has no log10(2), so it is computed.
    case 0x0B: return std::log10(2.0);
    case 0x0C: return std::numbers::e;
    case 0x0D: return std::numbers::log2e;
    case 0x0E: return std::numbers::log10e;
    case 0x30: return std::numbers::ln2;
    case 0x31: return std::numbers::ln10;
    case 0x32: return 1.0;
    case 0x33: return 10.0;
    case 0x34: return 100.0;
    case 0x35: return 1e4;
    case 0x36: return 1e8;
    case 0x37: return 1e16;
    case 0x38: return 1e32;
    case 0x39: return 1e64;
    case 0x3A: return 1e128;
    case 0x3B: return 1e256;
    default: return 0.0;
    }
}

uint8_t conditions(double v) {
    // A NaN reports its own bit alone, whatever its sign. Otherwise bits combine: negative
    // infinity gives 10 and -0.0 gives 12.
    if (std::isnan(v)) return 1;
    uint8_t c = 0;
    if (std::signbit(v)) c |= 8;
    if (v == 0) c |= 4;
    if (std::isinf(v)) c |= 2;
    return c;
}

double getExponent(double v) {
    // ilogb returns special integer codes for zero, infinity and NaN, so those values are passed
    // through before it is called.
    if (v == 0 || !std::isfinite(v)) return v;
    return double(std::ilogb(v));
}

double getMantissa(double v) {
    if (v == 0 || !std::isfinite(v)) return v;
    // Scales the magnitude into [1, 2) and keeps the sign: 12 has exponent 3 and gives 1.5, -12
    // gives -1.5.
    return std::scalbn(v, -std::ilogb(v));
}

double sine(double v) { return std::sin(v); }
double cosine(double v) { return std::cos(v); }

double compare(double d, double s) {
    // Subtracting equal infinities would produce NaN and make them look unordered; a zero with
    // their sign lets conditions() report equality.
    if (std::isinf(d) && std::isinf(s) && std::signbit(d) == std::signbit(s)) return std::signbit(d) ? -0.0 : 0.0;
    return d - s;
}

// s is the source and d the destination; monadic operations ignore d. When the opmode is rejected,
// r is left untouched, so test the return value before using it.
bool operate(int opmode, double s, double d, int roundingMode, double& r) {
    switch (opmode) {
    case 0x00: r = s; return true;
    case 0x01: r = roundToInteger(s, roundingMode); return true;
    case 0x02: r = std::sinh(s); return true;
    case 0x03: r = std::trunc(s); return true;
    case 0x04: case 0x41: case 0x45: r = std::sqrt(s); return true;
    case 0x06: r = std::log1p(s); return true;
    case 0x08: r = std::expm1(s); return true;
    case 0x09: r = std::tanh(s); return true;
    case 0x0A: r = std::atan(s); return true;
    case 0x0C: r = std::asin(s); return true;
    case 0x0D: r = std::atanh(s); return true;
    case 0x0E: r = std::sin(s); return true;
    case 0x0F: r = std::tan(s); return true;
    case 0x10: r = std::exp(s); return true;
    case 0x11: r = std::exp2(s); return true;
    case 0x12: r = std::pow(10.0, s); return true;
    case 0x14: r = std::log(s); return true;
    case 0x15: r = std::log10(s); return true;
    case 0x16: r = std::log2(s); return true;
    case 0x18: case 0x58: case 0x5C: r = std::fabs(s); return true;
    case 0x19: r = std::cosh(s); return true;
    case 0x1A: case 0x5A: case 0x5E: r = -s; return true;
    case 0x1C: r = std::acos(s); return true;
    case 0x1D: r = std::cos(s); return true;
    case 0x1E: r = getExponent(s); return true;
    case 0x1F: r = getMantissa(s); return true;
    case 0x20: case 0x60: case 0x64: r = d / s; return true;
    case 0x21: r = std::fmod(d, s); return true;
    case 0x22: case 0x62: case 0x66: r = d + s; return true;
    case 0x23: case 0x63: case 0x67: r = d * s; return true;
    case 0x24: r = roundToSingle(d / s); return true;
    // Unlike fmod above, the quotient is rounded to nearest, so the result can be negative: 5 by 3
    // gives 2 there and -1 here.
    case 0x25: r = std::remainder(d, s); return true;
    case 0x26: {
        // The scale is clamped first: converting a huge or NaN double to int is undefined.
        const double t = std::trunc(s);
        // Finite nonzero doubles lie between about 2^-1074 and 2^1024, so any shift of 100000
        // already overflows or underflows and the clamp does not change the result.
        const int n = std::isnan(t) ? 0 : t > 100000 ? 100000 : t < -100000 ? -100000 : int(t);
        r = std::isnan(s) ? std::nan("") : std::scalbn(d, n);
        return true;
    }
    case 0x27: r = roundToSingle(d * s); return true;
    case 0x28: case 0x68: case 0x6C: r = d - s; return true;
    default: return false;
    }
}

}  // namespace vantile::jaguar::m68kfloat
