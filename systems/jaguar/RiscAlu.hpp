#pragma once
// The register-only instructions of the GPU and DSP, one template per opcode, shared by
// the general decoder (RiscInstructions.cpp) and the batch loop (RiscCore.cpp) so both
// compute exactly the same results and flags. `Flags` is how the caller keeps Z, C and
// N (PackedFlags or LazyFlags below); `r` is the current bank.
#include "systems/jaguar/RiscCore.hpp"

#include <bit>

namespace vantile::jaguar {

namespace risc {
inline int32_t sext16(uint32_t v) { return static_cast<int16_t>(v & 0xFFFF); }
inline int signed5(int n) { return n >= 16 ? n - 32 : n; }
inline uint32_t zn(uint32_t znc, uint32_t v) { return (znc & RiscCore::flagC) | (v == 0 ? 1u : 0u) | ((v >> 31) << 2); }
inline uint32_t zncOf(uint32_t v, bool c) { return (v == 0 ? 1u : 0u) | (c ? 2u : 0u) | ((v >> 31) << 2); }
// The Z/C/N flags as the general decoder keeps them: the bits of the flags register.
struct PackedFlags {
    uint32_t& znc;
    void setZNC(uint32_t v, bool c) { znc = zncOf(v, c); }
    void setZN(uint32_t v) { znc = zn(znc, v); }
    void setZ(bool z) { znc = (znc & ~1u) | (z ? 1u : 0u); }
    bool carry() const { return (znc & 2) != 0; }
};

// The same flags as the batch loop keeps them, so that setting them costs a move or two:
// Z is "the low 32 bits of `result` are 0", N is "`result` is negative" (a result is
// stored sign-extended) and C is `carry`.
struct LazyFlags {
    int64_t result;
    bool carryBit;
    void setZNC(uint32_t v, bool c) {
        result = int32_t(v);
        carryBit = c;
    }
    void setZN(uint32_t v) { result = int32_t(v); }
    void setZ(bool z) { result = (result & ~int64_t(0xFFFFFFFF)) | (z ? 0 : 1); }
    bool carry() const { return carryBit != 0; }
    uint32_t pack() const {
        return (uint32_t(result) == 0 ? 1u : 0u) | uint32_t(carryBit) << 1 | uint32_t(uint64_t(result) >> 63) << 2;
    }
    static LazyFlags unpack(uint32_t znc) {
        return {((znc & 4) ? int64_t(0xFFFFFFFF00000000ull) : 0) | ((znc & 1) ? 0 : 1), ((znc >> 1) & 1) != 0};
    }
};

// Opcodes the batch loop runs through `alu`: everything that touches only registers,
// the accumulator and the divider (32, 42, 48 and 63 differ between GPU and DSP and
// 51 reads pc: those take the general path).
// The multiply-accumulate's sum is 40 bits wide and wraps there, held sign-extended.
constexpr int64_t wrap40(uint64_t sum) { return int64_t(sum << 24) >> 24; }
constexpr bool isAlu(int op) { return (op <= 37 && op != 32) || op == 56 || op == 57 || op == 62; }
constexpr int aluCycles(int op) { return op == 21 ? 16 : 1; }
// The opcodes whose n is a count 1-32 (0 meaning 32): the batch loop decodes it so.
constexpr bool takesQuick(int op) { return op == 2 || op == 3 || op == 6 || op == 7 || op == 25 || op == 27; }
}  // namespace risc

template <int Op, typename Flags, bool QuickGiven>
[[gnu::always_inline]] inline void RiscCore::alu(uint32_t* r, int n, int d, Flags& f) {
    using namespace risc;
    uint32_t& rd = r[d];
    const uint32_t rn = r[QuickGiven ? n & 31 : n];
    const uint32_t q = QuickGiven ? uint32_t(n) : n ? uint32_t(n) : 32;
    if constexpr (Op == 0) { const uint32_t a = rd; rd = a + rn; f.setZNC(rd, rd < a); }
    else if constexpr (Op == 1) {
        const uint64_t s = uint64_t(rd) + rn + (f.carry() ? 1 : 0);
        rd = uint32_t(s);
        f.setZNC(rd, s >> 32);
    }
    else if constexpr (Op == 2) { const uint32_t a = rd; rd = a + q; f.setZNC(rd, rd < a); }
    else if constexpr (Op == 3) rd += q;
    else if constexpr (Op == 4) { const bool c = __builtin_sub_overflow(rd, rn, &rd); f.setZNC(rd, c); }
    else if constexpr (Op == 5) {
        const uint32_t t = rn + (f.carry() ? 1 : 0);
        const uint32_t a = rd;
        rd = a - t;
        f.setZNC(rd, a < t);
    }
    else if constexpr (Op == 6) { const bool c = __builtin_sub_overflow(rd, q, &rd); f.setZNC(rd, c); }
    else if constexpr (Op == 7) rd -= q;
    else if constexpr (Op == 8) { const uint32_t a = rd; rd = 0 - a; f.setZNC(rd, a != 0); }
    else if constexpr (Op == 9) { rd &= rn; f.setZN(rd); }
    else if constexpr (Op == 10) { rd |= rn; f.setZN(rd); }
    else if constexpr (Op == 11) { rd ^= rn; f.setZN(rd); }
    else if constexpr (Op == 12) { rd = ~rd; f.setZN(rd); }
    else if constexpr (Op == 13) f.setZ(((rd >> n) & 1) == 0);
    else if constexpr (Op == 14) { rd |= 1u << n; f.setZN(rd); }  // never zero: Z clears
    else if constexpr (Op == 15) { rd &= ~(1u << n); f.setZN(rd); }
    else if constexpr (Op == 16) { rd = (rd & 0xFFFF) * (rn & 0xFFFF); f.setZN(rd); }
    else if constexpr (Op == 17) { rd = uint32_t(sext16(rd) * sext16(rn)); f.setZN(rd); }
    else if constexpr (Op == 18) {
        accumulator = int64_t(sext16(rd)) * sext16(rn);
        accumulatorHigh = uint32_t(uint64_t(accumulator) >> 32) & 0xFF;
    }
    else if constexpr (Op == 19) { rd = uint32_t(accumulator); f.setZN(rd); }
    else if constexpr (Op == 20) {
        accumulator = wrap40(uint64_t(accumulator) + uint64_t(int64_t(sext16(rd)) * sext16(rn)));
        accumulatorHigh = uint32_t(uint64_t(accumulator) >> 32) & 0xFF;
    }
    else if constexpr (Op == 21) {  // DIV
        const uint32_t dividend = rd;
        if (rn == 0) {
            rd = 0xFFFFFFFF;
            remain = dividend;
        } else if (divctrl & 1) {
            const uint64_t x = uint64_t(dividend) << 16;
            const uint64_t quotient = x / rn;
            rd = uint32_t(quotient);
            remain = uint32_t(x - quotient * rn);
        } else {
            rd = dividend / rn;
            remain = dividend % rn;
        }
    }
    else if constexpr (Op == 22) {
        const uint32_t a = rd;
        rd = (a >> 31) ? 0 - a : a;  // zero only when a is
        f.setZNC(rd, a >> 31);
    }
    else if constexpr (Op == 23 || Op == 26) {  // SH, SHA: positive counts shift right, negative left
        const int32_t c = int32_t(rn);
        const uint32_t a = rd;
        bool carry;
        if (c == 0) {
            carry = false;
        } else if (c > 0) {
            if (c >= 32) {
                rd = Op == 26 ? ((a >> 31) ? 0xFFFFFFFF : 0) : 0;
                carry = a >> 31;
            } else {
                rd = Op == 26 ? uint32_t(int32_t(a) >> c) : a >> c;
                carry = (a >> (c - 1)) & 1;
            }
        } else if (c <= -32) {
            rd = 0;
            carry = a & 1;
        } else {
            rd = a << -c;
            carry = (a >> (32 + c)) & 1;
        }
        f.setZNC(rd, carry);
    }
    else if constexpr (Op == 24) {  // SHLQ by 32 - n
        const uint32_t a = rd;
        rd = n == 0 ? 0 : a << (32 - n);
        f.setZNC(rd, (a >> n) & 1);
    }
    else if constexpr (Op == 25) {
        const uint32_t a = rd;
        rd = q == 32 ? 0 : a >> q;
        f.setZNC(rd, (a >> (q - 1)) & 1);
    }
    else if constexpr (Op == 27) {
        const uint32_t a = rd;
        rd = uint32_t(int32_t(a) >> (q > 31 ? 31 : q));
        f.setZNC(rd, (a >> (q - 1)) & 1);
    }
    else if constexpr (Op == 28) { const uint32_t a = rd; rd = std::rotr(a, int(rn & 31)); f.setZNC(rd, a >> 31); }
    else if constexpr (Op == 29) { const uint32_t a = rd; rd = std::rotr(a, n); f.setZNC(rd, a >> 31); }
    else if constexpr (Op == 30) { const uint32_t v = rd - rn; f.setZNC(v, rd < rn); }
    else if constexpr (Op == 31) {
        const uint32_t s = uint32_t(signed5(n));
        const uint32_t v = rd - s;
        f.setZNC(v, rd < s);
    }
    else if constexpr (Op == 33) {
        const int32_t v = int32_t(rd);
        if (isDSP) rd = uint32_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
        else rd = uint32_t(v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : v);
    }
    else if constexpr (Op == 34) rd = rn;
    else if constexpr (Op == 35) rd = uint32_t(n);
    else if constexpr (Op == 36) regs_[(bankOffset_ ^ 32) + d] = rn;
    else if constexpr (Op == 37) rd = regs_[(bankOffset_ ^ 32) + n];
    else if constexpr (Op == 56) rd = rn == 0 ? 0 : uint32_t(8 - std::countl_zero(rn));
    else if constexpr (Op == 57) {}
    else if constexpr (Op == 62) {
        if (!isDSP) {
            const int32_t v = int32_t(rd);
            rd = uint32_t(v < 0 ? 0 : v > 0xFFFFFF ? 0xFFFFFF : v);
        }
    }
    else static_assert(risc::isAlu(Op), "not a register-only opcode");
}

// Every register-only opcode, for switch tables: X(op).
#define VANTILE_JAGUAR_ALU_OPS(X)                                                                       \
    X(0) X(1) X(2) X(3) X(4) X(5) X(6) X(7) X(8) X(9) X(10) X(11) X(12) X(13) X(14) X(15) X(16) X(17)  \
    X(18) X(19) X(20) X(21) X(22) X(23) X(24) X(25) X(26) X(27) X(28) X(29) X(30) X(31) X(33) X(34) \
    X(35) X(36) X(37) X(56) X(57) X(62)

}  // namespace vantile::jaguar
