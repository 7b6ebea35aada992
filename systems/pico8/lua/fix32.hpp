// The PICO-8 number: a signed 16.16 fixed-point value in one 32-bit word.
// Addition, subtraction and multiplication wrap around; division saturates; the bit,
// shift and rotate operators work on all 32 bits, fraction included. Every operation
// here is bit-exact: cartridges depend on the wraps.
#pragma once

#include <cmath>
#include <cstdint>

namespace vantile::p8 {

class fix32 {
public:
    constexpr fix32() = default;
    // A whole number: only the low 16 bits of n survive as the integer part.
    constexpr fix32(int n) : b(int32_t(uint32_t(n) << 16)) {}
    static constexpr fix32 frombits(int32_t bits) {
        fix32 f;
        f.b = bits;
        return f;
    }
    // d × 65536 truncated toward zero, saturating at the 64-bit limits; NaN gives 0.
    static fix32 fromdouble(double d) {
        double s = d * 65536.0;
        int64_t v;
        if (std::isnan(s)) v = 0;
        else if (s >= 9223372036854775807.0) v = INT64_MAX;
        else if (s <= -9223372036854775808.0) v = INT64_MIN;
        else v = int64_t(s);
        return frombits(int32_t(uint32_t(uint64_t(v))));
    }
    constexpr int32_t bits() const { return b; }
    constexpr uint32_t ubits() const { return uint32_t(b); }
    // Integer part: the word shifted right by 16 with sign (floor).
    constexpr int16_t toint() const { return int16_t(b >> 16); }
    constexpr double todouble() const { return b / 65536.0; }
    constexpr bool iswhole() const { return (b & 0xFFFF) == 0; }

    friend constexpr fix32 operator+(fix32 x, fix32 y) { return frombits(int32_t(x.ubits() + y.ubits())); }
    friend constexpr fix32 operator-(fix32 x, fix32 y) { return frombits(int32_t(x.ubits() - y.ubits())); }
    friend constexpr fix32 operator-(fix32 x) { return frombits(int32_t(0u - x.ubits())); }
    friend constexpr fix32 operator~(fix32 x) { return frombits(~x.b); }
    friend constexpr fix32 operator*(fix32 x, fix32 y) {
        return frombits(int32_t(uint32_t(uint64_t((int64_t(x.b) * int64_t(y.b)) >> 16))));
    }
    friend constexpr fix32 operator/(fix32 x, fix32 y) {
        if (y.b == 0) return frombits(x.b >= 0 ? 0x7FFFFFFF : int32_t(0x80000001));
        if (y.b == 0x10000) return x;
        int64_t q = (int64_t(x.b) * 65536) / int64_t(y.b);
        if (q >= -0x7FFFFFFFll && q <= 0x7FFFFFFFll) return frombits(int32_t(q));
        return frombits(((x.b < 0) != (y.b < 0)) ? int32_t(0x80000001) : 0x7FFFFFFF);
    }
    friend constexpr fix32 operator%(fix32 x, fix32 y) {
        int32_t d = y.b == INT32_MIN ? 0x7FFFFFFF : (y.b < 0 ? -y.b : y.b);
        if (d == 0) return fix32();
        int32_t r = x.b - (x.b / d) * d;
        return frombits(r < 0 ? r + d : r);
    }
    friend constexpr fix32 operator&(fix32 x, fix32 y) { return frombits(x.b & y.b); }
    friend constexpr fix32 operator|(fix32 x, fix32 y) { return frombits(x.b | y.b); }
    friend constexpr fix32 operator^(fix32 x, fix32 y) { return frombits(x.b ^ y.b); }
    // The basic shift: left for counts 0..31, logically right for negative counts.
    friend constexpr fix32 operator<<(fix32 x, int n) {
        if (n > 31) return fix32();
        if (n >= 0) return frombits(int32_t(x.ubits() << n));
        if (-n > 31) return fix32();
        return frombits(int32_t(x.ubits() >> -n));
    }
    // Arithmetic shift right (counts clamp at 31); negative counts shift left.
    friend constexpr fix32 operator>>(fix32 x, int n) {
        if (n >= 0) return frombits(x.b >> (n > 31 ? 31 : n));
        return x << -n;
    }
    friend constexpr bool operator==(fix32 x, fix32 y) { return x.b == y.b; }
    friend constexpr bool operator!=(fix32 x, fix32 y) { return x.b != y.b; }
    friend constexpr bool operator<(fix32 x, fix32 y) { return x.b < y.b; }
    friend constexpr bool operator<=(fix32 x, fix32 y) { return x.b <= y.b; }
    friend constexpr bool operator>(fix32 x, fix32 y) { return x.b > y.b; }
    friend constexpr bool operator>=(fix32 x, fix32 y) { return x.b >= y.b; }

    // Integer division: the quotient of operator/ with its fraction cleared.
    static constexpr fix32 idiv(fix32 x, fix32 y) { return frombits((x / y).b & int32_t(0xFFFF0000)); }
    static constexpr fix32 lshr(fix32 x, fix32 y) {
        int n = y.toint();
        if (n >= 0) return n > 31 ? fix32() : frombits(int32_t(x.ubits() >> n));
        return x << -n;
    }
    static constexpr fix32 shl(fix32 x, fix32 y) { return x << y.toint(); }
    static constexpr fix32 shr(fix32 x, fix32 y) { return x >> y.toint(); }
    static constexpr fix32 rotl(fix32 x, fix32 y) {
        unsigned n = unsigned(y.toint()) & 31;
        return n == 0 ? x : frombits(int32_t((x.ubits() << n) | (x.ubits() >> (32 - n))));
    }
    static constexpr fix32 rotr(fix32 x, fix32 y) {
        unsigned n = unsigned(y.toint()) & 31;
        return n == 0 ? x : frombits(int32_t((x.ubits() >> n) | (x.ubits() << (32 - n))));
    }
    static fix32 pow(fix32 x, fix32 y) { return fromdouble(std::pow(x.todouble(), y.todouble())); }

private:
    int32_t b = 0;
};

}  // namespace vantile::p8
