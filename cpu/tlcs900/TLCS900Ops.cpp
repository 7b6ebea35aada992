// TLCS-900/H instruction handlers: arithmetic, logic, multiply/divide, loads, stack,
// block moves, control flow, bit and shift instructions.
#include "cpu/tlcs900/TLCS900.hpp"

namespace vantile::tlcs900 {

namespace {

// Carries out the effect of each instruction once its operands have been prepared. Handlers find
// register operands through the op1/op2 slots, memory addresses in ea1/ea2 and immediates in
// imm1/imm2, then write the result back and rebuild the flag byte in sr. Small templates hold the
// arithmetic once per operand size, and macros stamp out the named handlers from them. Control
// flow goes through pc and prefetch_refill, which must change together or the queue would keep
// serving bytes from the old path. Handlers add to cycles just the extra cost that depends on the
// outcome, such as a taken jump or a shift count.
template <class T>
constexpr T top = static_cast<T>(T(1) << (sizeof(T) * 8 - 1));

// S and Z for a result of any width. S copies the top bit, so 0x80 as a byte gives S, while 0x0080
// as a word gives neither flag.
template <class T>
uint8_t sz(T r) {
    return static_cast<uint8_t>((r & top<T> ? FLAG_S : 0) | (r == 0 ? FLAG_Z : 0));
}
// Even parity sets V: 0x03 has two one bits and returns FLAG_V, 0x07 has three and returns 0. Zero
// counts as even.
uint8_t parity(uint32_t v) { return (std::popcount(v) & 1) ? 0 : FLAG_V; }

// Operand slots and memory by size.
template <class T>
T get(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}
// Writes sizeof(T) bytes and leaves the rest of the long register as it was; a byte result never
// clears the bits above it.
template <class T>
void put(uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof(T));
}
// Picks the first-operand pointer by width. Operand preparation must have set the slot of exactly
// this width, since the three pointers are separate fields and a stale one would address another
// register.
template <class T>
uint8_t* slot1(TLCS900& c) {
    if constexpr (sizeof(T) == 1) return c.op1_reg8;
    else if constexpr (sizeof(T) == 2) return c.op1_reg16;
    else return c.op1_reg32;
}
template <class T>
uint8_t* slot2(TLCS900& c) {
    if constexpr (sizeof(T) == 1) return c.op2_reg8;
    else if constexpr (sizeof(T) == 2) return c.op2_reg16;
    else return c.op2_reg32;
}
// Words and longs are assembled from byte reads, low byte first, and each byte address is masked
// to 24 bits on its own. A word at 0xFFFFFF therefore takes its high byte from address 0.
template <class T>
T rd(TLCS900& c, uint32_t a) {
    if constexpr (sizeof(T) == 1) return c.RDMEM(a);
    else if constexpr (sizeof(T) == 2) return c.RDMEMW(a);
    else return c.read_dword_unaligned(a);
}
// Counterpart of rd: bytes go out in ascending address order, low byte first, with the same 24-bit
// wrap on each.
template <class T>
void wr(TLCS900& c, uint32_t a, T v) {
    if constexpr (sizeof(T) == 1) c.WRMEM(a, v);
    else if constexpr (sizeof(T) == 2) c.WRMEMW(a, v);
    else c.WRMEML(a, v);
}

// The enumerators are passed as template arguments by the macro below. CP computes like SUB, but
// its callers drop the result.
enum Alu : unsigned { ADD, ADC, SUB, SBC, AND, XOR, OR, CP };

// Computes one two-operand operation and replaces the flag byte, returning the result for the
// caller to store. It touches neither registers nor memory apart from F, so the same code serves
// register, immediate and memory forms.
template <class T>
T alu(TLCS900& c, unsigned k, T a, T b) {
    // Long operations leave H clear, and the long logic operations leave V clear as well, because
    // the terms guarded by this are skipped and f starts without those bits.
    constexpr bool isLong = sizeof(T) == 4;
    // The incoming carry has to be read before setF replaces the flags at the end; only ADC and
    // SBC use it.
    const unsigned cin = c.F() & FLAG_C;
    // Just the two bits outside the named flags survive; S, Z, H, V, N and C start at zero, so
    // each case needs to set only what applies.
    uint8_t f = c.F() & 0x28;
    T r;
    switch (k) {
    case ADD:
    case ADC: {
        r = static_cast<T>(a + b + (k == ADC ? cin : 0));
        f |= sz(r);
        // a ^ b ^ r exposes the carry that entered each bit, and bit 4 of it is the half carry.
        // For 0x0F + 0x01 = 0x10 the value is 0x1E, so H is set.
        if (!isLong) f |= (a ^ b ^ r) & FLAG_H;
        // Overflow means the result's sign differs from both operands. 0x7F + 0x01 = 0x80 sets V;
        // 0xFF + 0x01 = 0x00 does not.
        if ((r ^ a) & (r ^ b) & top<T>) f |= FLAG_V;
        // An unsigned wrap leaves r below a. With a carry in, r can also equal a: 0x10 + 0xFF + 1
        // comes back to 0x10 and has carried, which the plain comparison would miss.
        const bool carry = k == ADD ? r < a : (r < a || (cin && r == a));
        if (carry) f |= FLAG_C;
        break;
    }
    case SUB:
    case SBC:
    case CP: {
        r = static_cast<T>(a - b - (k == SBC ? cin : 0));
        f |= r & top<T> ? FLAG_S : 0;
        if (k == SBC ? r == 0 : a == b) f |= FLAG_Z;
        if (!isLong) f |= (a ^ b ^ r) & FLAG_H;
        // Subtraction overflows only when the operands differ in sign and the result's sign
        // differs from a: 0x80 - 0x01 = 0x7F sets V.
        if ((r ^ a) & (b ^ a) & top<T>) f |= FLAG_V;
        f |= FLAG_N;
        // b + cin can itself wrap to zero, so that case is tested separately. With a = 0x05, b =
        // 0xFF and carry set, the first test compares 5 < 0 and fails, yet a borrow did occur.
        const bool borrow = k == SBC ? (a < static_cast<T>(b + cin) || (b == static_cast<T>(~T(0)) && cin)) : a < b;
        if (borrow) f |= FLAG_C;
        break;
    }
    case AND:
        r = static_cast<T>(a & b);
        // AND is the one logic operation that sets H; XOR and OR leave it clear. N and C end up
        // clear for all three.
        f |= sz(r) | FLAG_H | (isLong ? 0 : parity(r));
        break;
    case XOR:
        r = static_cast<T>(a ^ b);
        f |= sz(r) | (isLong ? 0 : parity(r));
        break;
    default:
        r = static_cast<T>(a | b);
        f |= sz(r) | (isLong ? 0 : parity(r));
        break;
    }
    // Flags are stored in one go, after every use of the old carry. Callers that must keep C, such
    // as INC and DEC, restore it after this call.
    c.setF(f);
    return r;
}

// register <- register/immediate/memory
template <class T, unsigned K>
void aluRR(TLCS900& c) {
    const T r = alu<T>(c, K, get<T>(slot1<T>(c)), get<T>(slot2<T>(c)));
    if (K != CP) put<T>(slot1<T>(c), r);
}
template <class T, unsigned K>
void aluRI(TLCS900& c) {
    const T r = alu<T>(c, K, get<T>(slot1<T>(c)), static_cast<T>(c.imm2));
    if (K != CP) put<T>(slot1<T>(c), r);
}
// Memory is the source and the register the destination, so the only bus access is the read at
// ea2.
template <class T, unsigned K>
void aluRM(TLCS900& c) {
    const T b = rd<T>(c, c.ea2);
    const T r = alu<T>(c, K, get<T>(slot1<T>(c)), b);
    if (K != CP) put<T>(slot1<T>(c), r);
}
// Read-modify-write at ea1. CP performs the read alone, which matters where a write to the address
// would have an effect of its own.
template <class T, unsigned K>
void aluMR(TLCS900& c) {
    const T r = alu<T>(c, K, rd<T>(c, c.ea1), get<T>(slot2<T>(c)));
    if (K != CP) wr<T>(c, c.ea1, r);
}
template <class T, unsigned K>
void aluMI(TLCS900& c) {
    const T r = alu<T>(c, K, rd<T>(c, c.ea1), static_cast<T>(c.imm2));
    if (K != CP) wr<T>(c, c.ea1, r);
}

// The 3-bit count field encodes 8 as 0: fields 1 to 7 stand for themselves, and 0 gives 8.
unsigned count8(uint32_t imm) { return (imm & 7) ? (imm & 7) : 8; }

}  // namespace

#define ALU_FORMS(NAME, K)                                              \
    void TLCS900::op_##NAME##BRR() { aluRR<uint8_t, K>(*this); }        \
    void TLCS900::op_##NAME##BRI() { aluRI<uint8_t, K>(*this); }        \
    void TLCS900::op_##NAME##BRM() { aluRM<uint8_t, K>(*this); }        \
    void TLCS900::op_##NAME##BMR() { aluMR<uint8_t, K>(*this); }        \
    void TLCS900::op_##NAME##BMI() { aluMI<uint8_t, K>(*this); }        \
    void TLCS900::op_##NAME##WRR() { aluRR<uint16_t, K>(*this); }       \
    void TLCS900::op_##NAME##WRI() { aluRI<uint16_t, K>(*this); }       \
    void TLCS900::op_##NAME##WRM() { aluRM<uint16_t, K>(*this); }       \
    void TLCS900::op_##NAME##WMR() { aluMR<uint16_t, K>(*this); }       \
    void TLCS900::op_##NAME##WMI() { aluMI<uint16_t, K>(*this); }       \
    void TLCS900::op_##NAME##LRR() { aluRR<uint32_t, K>(*this); }       \
    void TLCS900::op_##NAME##LRI() { aluRI<uint32_t, K>(*this); }       \
    void TLCS900::op_##NAME##LRM() { aluRM<uint32_t, K>(*this); }       \
    void TLCS900::op_##NAME##LMR() { aluMR<uint32_t, K>(*this); }
ALU_FORMS(ADD, ADD)
ALU_FORMS(ADC, ADC)
ALU_FORMS(SUB, SUB)
ALU_FORMS(SBC, SBC)
ALU_FORMS(AND, AND)
ALU_FORMS(XOR, XOR)
ALU_FORMS(OR, OR)
ALU_FORMS(CP, CP)
#undef ALU_FORMS

// INC/DEC #3: byte forms keep C; word and long registers change no flag.
void TLCS900::op_INCBIR() {
    // alu rewrites C along with the other flags, so it is saved here and merged back after the
    // result is stored. Incrementing 0xFF gives 0x00 with Z and H set and C as it was before.
    const uint8_t c = F() & FLAG_C;
    const uint8_t r = alu<uint8_t>(*this, ADD, r8(op2_reg8), static_cast<uint8_t>(count8(imm1)));
    w8(op2_reg8, r);
    setF(static_cast<uint8_t>((F() & ~FLAG_C) | c));
}
void TLCS900::op_DECBIR() {
    const uint8_t c = F() & FLAG_C;
    const uint8_t r = alu<uint8_t>(*this, SUB, r8(op2_reg8), static_cast<uint8_t>(count8(imm1)));
    w8(op2_reg8, r);
    setF(static_cast<uint8_t>((F() & ~FLAG_C) | c));
}
// Plain wrapping arithmetic that bypasses alu, which is what keeps F untouched: 0xFFFF plus 1
// becomes 0 without setting Z.
void TLCS900::op_INCWIR() { w16(op2_reg16, static_cast<uint16_t>(r16(op2_reg16) + count8(imm1))); }
void TLCS900::op_DECWIR() { w16(op2_reg16, static_cast<uint16_t>(r16(op2_reg16) - count8(imm1))); }
void TLCS900::op_INCLIR() { w32(op2_reg32, r32(op2_reg32) + count8(imm1)); }
void TLCS900::op_DECLIR() { w32(op2_reg32, r32(op2_reg32) - count8(imm1)); }
void TLCS900::op_INCBIM() {
    const uint8_t c = F() & FLAG_C;
    WRMEM(ea2, alu<uint8_t>(*this, ADD, RDMEM(ea2), static_cast<uint8_t>(count8(imm1))));
    setF(static_cast<uint8_t>((F() & ~FLAG_C) | c));
}
void TLCS900::op_DECBIM() {
    const uint8_t c = F() & FLAG_C;
    WRMEM(ea2, alu<uint8_t>(*this, SUB, RDMEM(ea2), static_cast<uint8_t>(count8(imm1))));
    setF(static_cast<uint8_t>((F() & ~FLAG_C) | c));
}
// Unlike the word register form, the memory form goes through alu and updates S, Z, H, V and N;
// only C is carried over.
void TLCS900::op_INCWIM() {
    const uint8_t c = F() & FLAG_C;
    WRMEMW(ea2, alu<uint16_t>(*this, ADD, RDMEMW(ea2), static_cast<uint16_t>(count8(imm1))));
    setF(static_cast<uint8_t>((F() & ~FLAG_C) | c));
}
void TLCS900::op_DECWIM() {
    const uint8_t c = F() & FLAG_C;
    WRMEMW(ea2, alu<uint16_t>(*this, SUB, RDMEMW(ea2), static_cast<uint16_t>(count8(imm1))));
    setF(static_cast<uint8_t>((F() & ~FLAG_C) | c));
}

namespace {
// Two's complement negation with the flags of 0 - a. C is set for every non-zero input.
template <class T>
T neg(TLCS900& c, T a) {
    const T r = static_cast<T>(0 - a);
    uint8_t f = static_cast<uint8_t>((c.F() & 0x28) | sz(r) | ((a ^ r) & FLAG_H) | FLAG_N);
    // The most negative value has no positive counterpart and returns unchanged: negating 0x80 as
    // a byte gives 0x80 with V set.
    if (a == top<T>) f |= FLAG_V;
    if (a != 0) f |= FLAG_C;
    c.setF(f);
    return r;
}
}  // namespace
void TLCS900::op_NEGBR() { w8(op1_reg8, neg<uint8_t>(*this, r8(op1_reg8))); }
void TLCS900::op_NEGWR() { w16(op1_reg16, neg<uint16_t>(*this, r16(op1_reg16))); }
// Only H and N are raised; S, Z, V and C keep their old values even though the register changes.
void TLCS900::op_CPLBR() {
    w8(op1_reg8, static_cast<uint8_t>(~r8(op1_reg8)));
    setF(F() | FLAG_H | FLAG_N);
}
void TLCS900::op_CPLWR() {
    w16(op1_reg16, static_cast<uint16_t>(~r16(op1_reg16)));
    setF(F() | FLAG_H | FLAG_N);
}

// Turns the binary result of a BCD addition or subtraction back into two decimal digits, using the
// H, N and C that operation left. After 0x19 + 0x28 = 0x41 with H set, the adjustment is 0x06 and
// the register becomes 0x47. DAA must therefore run before anything else disturbs those flags.
void TLCS900::op_DAABR() {
    const uint8_t v = r8(op1_reg8);
    const uint8_t f = F();
    const unsigned lo = v & 0x0F, hi = v & 0xF0;
    unsigned adj;
    // 0x06 corrects the low digit, 0x60 the high one, 0x66 both. A set C forces the high
    // correction, a set H the low one; otherwise digits above 9 decide. 0x9A needs both, because
    // fixing its low digit carries into the high one.
    if (f & FLAG_C) adj = (lo < 10 && !(f & FLAG_H)) ? 0x60 : 0x66;
    else if (f & FLAG_H) adj = v < 0x9A ? 0x06 : 0x66;
    else if (v < 0x90 && lo >= 10) adj = 0x06;
    else if (hi >= 0x90 && lo >= 10) adj = 0x66;
    else if (hi >= 0xA0 && lo < 10) adj = 0x60;
    else adj = 0;
    // N is kept because it records the direction of the preceding operation and selects
    // subtraction or addition of adj just below.
    uint8_t nf = f & (FLAG_N | 0x28);
    uint8_t nv;
    bool carry;
    if (f & FLAG_N) {
        nv = static_cast<uint8_t>(v - adj);
        carry = nv > v;
    } else {
        nv = static_cast<uint8_t>(v + adj);
        carry = nv < v;
    }
    // A carry already set stays set; the adjustment can only add one. 0x9A + 0x66 wraps to 0x00,
    // so C becomes set there even if it was clear.
    if ((f & FLAG_C) || carry) nf |= FLAG_C;
    nf |= sz(nv) | ((nv ^ v) & FLAG_H) | parity(nv);
    w8(op1_reg8, nv);
    setF(nf);
}

// The slot's first byte is the low half of the word, so reading a byte through the word pointer
// and writing a word clears the upper half.
void TLCS900::op_EXTZWR() { w16(op1_reg16, r8(op1_reg16)); }
void TLCS900::op_EXTZLR() { w32(op1_reg32, r16(op1_reg32)); }
// The signed cast before widening copies bit 7 upwards: 0x80 becomes 0xFF80, 0x7F becomes 0x007F.
void TLCS900::op_EXTSWR() { w16(op1_reg16, static_cast<uint16_t>(static_cast<int8_t>(r8(op1_reg16)))); }
void TLCS900::op_EXTSLR() { w32(op1_reg32, static_cast<uint32_t>(static_cast<int16_t>(r16(op1_reg32)))); }
// Rounds an odd value up to the next even one and leaves even values alone; 0x1235 becomes 0x1236,
// and 0xFFFF wraps to 0.
void TLCS900::op_PAAWR() {
    const uint16_t v = r16(op1_reg16);
    if (v & 1) w16(op1_reg16, static_cast<uint16_t>(v + 1));
}
void TLCS900::op_PAALR() {
    const uint32_t v = r32(op1_reg32);
    if (v & 1) w32(op1_reg32, v + 1);
}
// Reverses the bit order: bit i moves to bit 15 - i, so 0x0001 becomes 0x8000.
void TLCS900::op_MIRRW() {
    const uint16_t v = r16(op1_reg16);
    uint16_t r = 0;
    for (int i = 0; i < 16; ++i)
        if (v & (1u << i)) r = static_cast<uint16_t>(r | (0x8000u >> i));
    w16(op1_reg16, r);
}

namespace {
// Steps a pointer inside a ring by n. The immediate acts as a mask of the offset bits: when all
// are set, the pointer is at the last element and goes back to the start. With mask 7 and n = 1,
// 0x1236 goes to 0x1237 and then to 0x1230.
void minc(TLCS900& c, unsigned n) {
    const uint16_t r = c.r16(c.op2_reg16), m = static_cast<uint16_t>(c.imm1);
    c.w16(c.op2_reg16, static_cast<uint16_t>((r & m) == m ? r - m : r + n));
}
// Mirror of minc: with all mask bits clear the pointer is at the ring's start and jumps to its
// last element, so with mask 7, 0x1230 becomes 0x1237.
void mdec(TLCS900& c, unsigned n) {
    const uint16_t r = c.r16(c.op2_reg16), m = static_cast<uint16_t>(c.imm1);
    c.w16(c.op2_reg16, static_cast<uint16_t>((r & m) == 0 ? r + m : r - n));
}
}  // namespace
void TLCS900::op_MINC1() { minc(*this, 1); }
void TLCS900::op_MINC2() { minc(*this, 2); }
void TLCS900::op_MINC4() { minc(*this, 4); }
void TLCS900::op_MDEC1() { mdec(*this, 1); }
void TLCS900::op_MDEC2() { mdec(*this, 2); }
void TLCS900::op_MDEC4() { mdec(*this, 4); }

// MUL/MULS: byte into a word register, word into a long register; no flags.
namespace {
// The multiplicand is the low byte of the destination word, and the product overwrites the whole
// word. With a = 0xFF and b = 2, the unsigned result is 0x01FE and the signed one 0xFFFE.
void mulB(TLCS900& c, uint8_t b, bool sign) {
    const uint8_t a = c.r8(c.op1_reg16);
    const uint16_t p = sign ? static_cast<uint16_t>(static_cast<int8_t>(a) * static_cast<int8_t>(b))
                            : static_cast<uint16_t>(a * b);
    c.w16(c.op1_reg16, p);
}
void mulW(TLCS900& c, uint16_t b, bool sign) {
    const uint16_t a = c.r16(c.op1_reg32);
    // Widening one factor to 32 bits first matters in both branches: two unsigned words promoted
    // to int could exceed its range, as 0xFFFF * 0xFFFF does.
    const uint32_t p = sign ? static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(a)) * static_cast<int16_t>(b))
                            : static_cast<uint32_t>(a) * b;
    c.w32(c.op1_reg32, p);
}
// Divides the word register by a byte, leaving the quotient in the low byte and the remainder in
// the high byte. Of the flags, only V is changed. Division by zero does not trap; it stores a
// fixed pattern and sets V.
void divB(TLCS900& c, uint8_t s, bool sign) {
    const uint16_t d = c.r16(c.op1_reg16);
    uint8_t f = c.F() & ~FLAG_V;
    uint16_t out;
    if (s == 0) {
        // The zero-divisor pattern is the dividend's low byte on top and its inverted high byte
        // below: 0x1234 gives 0x34ED.
        out = static_cast<uint16_t>((d << 8) | ((d >> 8) ^ 0xFF));
        f |= FLAG_V;
    } else if (!sign) {
        uint32_t q, r;
        // Once the quotient would reach 512, a different formula supplies quotient and remainder.
        // For d = 0x1000 and s = 4, the excess is 2048 over 252, so q = 511 - 8 = 503 and r = 32 +
        // 4 = 36, stored as 0x24F7 with V set. s is at most 255 here, so 256 - s is never zero.
        if (d >= s * 512u) {
            q = 511 - (d - s * 512u) / (256u - s);
            r = (d - s * 512u) % (256u - s) + s;
        } else {
            q = d / s;
            r = d % s;
        }
        if (q > 255) f |= FLAG_V;
        out = static_cast<uint16_t>(((r & 0xFF) << 8) | (q & 0xFF));
    } else {
        const int32_t dd = static_cast<int16_t>(d), ss = static_cast<int8_t>(s);
        // C++ division truncates toward zero and the remainder takes the dividend's sign: -7 / 2
        // gives -3 and -1, stored as 0xFFFD.
        const int32_t q = dd / ss, r = dd % ss;
        if (q > 255) f |= FLAG_V;
        out = static_cast<uint16_t>(((static_cast<uint32_t>(r) & 0xFF) << 8) | (static_cast<uint32_t>(q) & 0xFF));
    }
    c.w16(c.op1_reg16, out);
    c.setF(f);
}
// Same layout one size up: quotient in the low word, remainder in the high word. When the quotient
// does not fit, its low 16 bits are still stored and V reports it.
void divW(TLCS900& c, uint16_t s, bool sign) {
    const uint32_t d = c.r32(c.op1_reg32);
    uint8_t f = c.F() & ~FLAG_V;
    uint32_t out;
    if (s == 0) {
        // Zero divisor again yields a pattern instead of a trap: 0x12345678 becomes 0x5678EDCB.
        out = (d << 16) | ((d >> 16) ^ 0xFFFF);
        f |= FLAG_V;
    } else if (!sign) {
        const uint32_t q = d / s, r = d % s;
        if (q > 0xFFFF) f |= FLAG_V;
        out = (r << 16) | (q & 0xFFFF);
    } else {
        // 64-bit so that the most negative dividend over -1 stays defined.
        const int64_t dd = static_cast<int32_t>(d), ss = static_cast<int16_t>(s);
        const int64_t q = dd / ss, r = dd % ss;
        if (q > 0xFFFF) f |= FLAG_V;
        out = ((static_cast<uint32_t>(r) & 0xFFFF) << 16) | (static_cast<uint32_t>(q) & 0xFFFF);
    }
    c.w32(c.op1_reg32, out);
    c.setF(f);
}
}  // namespace
void TLCS900::op_MULBRR() { mulB(*this, r8(op2_reg8), false); }
void TLCS900::op_MULBRI() { mulB(*this, static_cast<uint8_t>(imm2), false); }
void TLCS900::op_MULBRM() { mulB(*this, RDMEM(ea2), false); }
void TLCS900::op_MULSBRR() { mulB(*this, r8(op2_reg8), true); }
void TLCS900::op_MULSBRI() { mulB(*this, static_cast<uint8_t>(imm2), true); }
void TLCS900::op_MULSBRM() { mulB(*this, RDMEM(ea2), true); }
void TLCS900::op_MULWRR() { mulW(*this, r16(op2_reg16), false); }
void TLCS900::op_MULWRI() { mulW(*this, static_cast<uint16_t>(imm2), false); }
void TLCS900::op_MULWRM() { mulW(*this, RDMEMW(ea2), false); }
void TLCS900::op_MULSWRR() { mulW(*this, r16(op2_reg16), true); }
void TLCS900::op_MULSWRI() { mulW(*this, static_cast<uint16_t>(imm2), true); }
void TLCS900::op_MULSWRM() { mulW(*this, RDMEMW(ea2), true); }
void TLCS900::op_DIVBRR() { divB(*this, r8(op2_reg8), false); }
void TLCS900::op_DIVBRI() { divB(*this, static_cast<uint8_t>(imm2), false); }
void TLCS900::op_DIVBRM() { divB(*this, RDMEM(ea2), false); }
void TLCS900::op_DIVSBRR() { divB(*this, r8(op2_reg8), true); }
void TLCS900::op_DIVSBRI() { divB(*this, static_cast<uint8_t>(imm2), true); }
void TLCS900::op_DIVSBRM() { divB(*this, RDMEM(ea2), true); }
void TLCS900::op_DIVWRR() { divW(*this, r16(op2_reg16), false); }
void TLCS900::op_DIVWRI() { divW(*this, static_cast<uint16_t>(imm2), false); }
void TLCS900::op_DIVWRM() { divW(*this, RDMEMW(ea2), false); }
void TLCS900::op_DIVSWRR() { divW(*this, r16(op2_reg16), true); }
void TLCS900::op_DIVSWRI() { divW(*this, static_cast<uint16_t>(imm2), true); }
void TLCS900::op_DIVSWRM() { divW(*this, RDMEMW(ea2), true); }

// Multiply-accumulate step: adds the signed product of the words at XDE and XHL of the current
// bank to the destination, wrapping at 32 bits. XHL then moves down by 2 for the next term, while
// XDE stays put. H, N and C are left alone.
void TLCS900::op_MULAR() {
    const int16_t a = static_cast<int16_t>(RDMEMW(xde[regbank]));
    const int16_t b = static_cast<int16_t>(RDMEMW(xhl[regbank]));
    const uint32_t r = r32(op1_reg32) + static_cast<uint32_t>(static_cast<int32_t>(a) * b);
    w32(op1_reg32, r);
    xhl[regbank] -= 2;
    setF(static_cast<uint8_t>((F() & ~(FLAG_S | FLAG_Z | FLAG_V)) | sz(r)));
}

// Hands the stored opcode to the trap hook; with no hook installed the instruction has no effect
// here.
void TLCS900::op_DB() {
    if (trap_hook) trap_hook(trap_context, opcode);
}
void TLCS900::op_NOP() {}

// ---- Loads, exchanges, stack ----
void TLCS900::op_LDBRR() { w8(op1_reg8, r8(op2_reg8)); }
void TLCS900::op_LDWRR() { w16(op1_reg16, r16(op2_reg16)); }
void TLCS900::op_LDLRR() { w32(op1_reg32, r32(op2_reg32)); }
void TLCS900::op_LDBRI() { w8(op1_reg8, static_cast<uint8_t>(imm2)); }
void TLCS900::op_LDWRI() { w16(op1_reg16, static_cast<uint16_t>(imm2)); }
void TLCS900::op_LDLRI() { w32(op1_reg32, imm2); }
void TLCS900::op_LDBRM() { w8(op1_reg8, RDMEM(ea2)); }
void TLCS900::op_LDWRM() { w16(op1_reg16, RDMEMW(ea2)); }
void TLCS900::op_LDLRM() { w32(op1_reg32, read_dword_unaligned(ea2)); }
void TLCS900::op_LDBMR() { WRMEM(ea1, r8(op2_reg8)); }
void TLCS900::op_LDWMR() { WRMEMW(ea1, r16(op2_reg16)); }
void TLCS900::op_LDLMR() { WRMEML(ea1, r32(op2_reg32)); }
void TLCS900::op_LDBMI() { WRMEM(ea1, static_cast<uint8_t>(imm2)); }
void TLCS900::op_LDWMI() { WRMEMW(ea1, static_cast<uint16_t>(imm2)); }
// Memory to memory: the value is read from ea2 before anything is written to ea1, so no register
// is involved.
void TLCS900::op_LDBMM() { WRMEM(ea1, RDMEM(ea2)); }
void TLCS900::op_LDWMM() { WRMEMW(ea1, RDMEMW(ea2)); }
// Loads the computed address itself, without any memory access; the word form keeps its low 16
// bits.
void TLCS900::op_LDAW() { w16(op1_reg16, static_cast<uint16_t>(ea2)); }
void TLCS900::op_LDAL() { w32(op1_reg32, ea2); }
// The LDC forms are the same plain copies as LD; which register is meant was settled when the
// slots were pointed.
void TLCS900::op_LDCBRR() { w8(op1_reg8, r8(op2_reg8)); }
void TLCS900::op_LDCWRR() { w16(op1_reg16, r16(op2_reg16)); }
void TLCS900::op_LDCLRR() { w32(op1_reg32, r32(op2_reg32)); }
// Fetches its own operands instead of using prepared ones. The three discarded RDOP calls still
// have to happen, since they move pc and the queue past the bytes around the address and the data.
// The address is a single byte, so the target lies in 0x00 to 0xFF.
void TLCS900::op_LDX() {
    RDOP();
    const uint8_t address = RDOP();
    RDOP();
    const uint8_t data = RDOP();
    RDOP();
    WRMEM(address, data);
}
// The bank field in SR holds three bits while four banks exist, so SR stores imm1 & 7 and regbank
// just the low two. bank_changed must follow, or the short register codes would still point into
// the old bank.
void TLCS900::op_LDF() {
    sr = (sr & ~0x700u) | ((imm1 & 7) << 8);
    regbank = imm1 & 3;
    bank_changed();
}
void TLCS900::op_INCF() {
    // The field counts modulo 8, so 7 goes on to 0.
    const uint32_t rfp = (((sr >> 8) & 7) + 1) & 7;
    sr = (sr & ~0x700u) | (rfp << 8);
    regbank = rfp & 3;
    bank_changed();
}
void TLCS900::op_DECF() {
    // Adding 7 modulo 8 subtracts one without going negative: 0 becomes 7, which selects bank 3.
    const uint32_t rfp = (((sr >> 8) & 7) + 7) & 7;
    sr = (sr & ~0x700u) | (rfp << 8);
    regbank = rfp & 3;
    bank_changed();
}
// The first value must be held in a local, because writing op1 destroys it before op2 can receive
// it.
void TLCS900::op_EXBRR() {
    const uint8_t a = r8(op1_reg8);
    w8(op1_reg8, r8(op2_reg8));
    w8(op2_reg8, a);
}
void TLCS900::op_EXWRR() {
    const uint16_t a = r16(op1_reg16);
    w16(op1_reg16, r16(op2_reg16));
    w16(op2_reg16, a);
}
// Memory is read before it is overwritten, and the register is changed last, as its old value is
// what goes out to memory.
void TLCS900::op_EXBMR() {
    const uint8_t m = RDMEM(ea1);
    WRMEM(ea1, r8(op2_reg8));
    w8(op2_reg8, m);
}
void TLCS900::op_EXWMR() {
    const uint16_t m = RDMEMW(ea1);
    WRMEMW(ea1, r16(op2_reg16));
    w16(op2_reg16, m);
}
void TLCS900::op_PUSHBR() { push8(r8(op1_reg8)); }
void TLCS900::op_PUSHWR() { push16(r16(op1_reg16)); }
// The value is read before push32 lowers XSP, so pushing XSP itself stores the value it had before
// the instruction.
void TLCS900::op_PUSHLR() { push32(r32(op1_reg32)); }
void TLCS900::op_PUSHBI() { push8(static_cast<uint8_t>(imm1)); }
void TLCS900::op_PUSHWI() { push16(static_cast<uint16_t>(imm1)); }
void TLCS900::op_PUSHBM() {
    // ea1 was computed earlier, so lowering XSP first does not move the source, even when the
    // address was derived from XSP.
    xsp -= 1;
    const uint8_t v = RDMEM(ea1);
    WRMEM(xsp, v);
}
void TLCS900::op_PUSHWM() {
    xsp -= 2;
    const uint16_t v = RDMEMW(ea1);
    WRMEMW(xsp, v);
}
void TLCS900::op_POPBR() {
    const uint8_t v = RDMEM(xsp);
    w8(op1_reg8, v);
    xsp += 1;
}
void TLCS900::op_POPWR() {
    const uint16_t v = RDMEMW(xsp);
    w16(op1_reg16, v);
    xsp += 2;
}
void TLCS900::op_POPLR() {
    const uint32_t v = read_dword_unaligned(xsp);
    w32(op1_reg32, v);
    xsp += 4;
}
// XSP is advanced before SR is replaced. set_sr also switches the register bank, and the pending
// check is raised because the new SR may hold a different interrupt mask.
void TLCS900::op_POPWSR() {
    const uint16_t v = RDMEMW(xsp);
    xsp += 2;
    set_sr(v);
    irq_check_pending = 1;
}
void TLCS900::op_POPBM() {
    WRMEM(ea1, RDMEM(xsp));
    xsp += 1;
}
void TLCS900::op_POPWM() {
    WRMEMW(ea1, RDMEMW(xsp));
    xsp += 2;
}
// Opens a stack frame: saves the frame register, points it at the saved copy, then moves XSP by a
// signed offset. From XSP = 0x6C00 with offset -8, the register becomes 0x6BFC and XSP 0x6BF4.
void TLCS900::op_LINK() {
    push32(r32(op1_reg32));
    w32(op1_reg32, xsp);
    xsp += static_cast<uint32_t>(static_cast<int16_t>(imm2));
}
// Undoes LINK whatever XSP has become, since the frame register alone locates the saved value.
// With it at 0x6BFC, the old value is reloaded and XSP returns to 0x6C00.
void TLCS900::op_UNLK() {
    xsp = r32(op1_reg32);
    w32(op1_reg32, read_dword_unaligned(xsp));
    xsp += 4;
}

// ---- Block transfers and compares ----
namespace {
// Moves a single element, steps both pointers and counts BC down. The repeating forms do not loop
// here: they rewind pc so that the same instruction runs again, which hands control back to the
// caller between elements with all progress held in registers.
template <class T>
void blockMove(TLCS900& c, bool up, bool repeat) {
    const uint32_t src = c.r32(c.op2_reg32), dst = c.r32(c.op1_reg32);
    wr<T>(c, dst, rd<T>(c, src));
    // The downward step is the size negated as a 32-bit value, so the plain addition below wraps
    // to a subtraction.
    const uint32_t step = up ? sizeof(T) : static_cast<uint32_t>(-static_cast<int32_t>(sizeof(T)));
    c.w32(c.op2_reg32, src + step);
    c.w32(c.op1_reg32, dst + step);
    // BC is decremented before it is tested, so a starting value of 0 becomes 0xFFFF and the
    // repeating form moves 65,536 elements. The upper half of XBC is preserved.
    const uint16_t bc = static_cast<uint16_t>(c.xbc[c.regbank] - 1);
    c.xbc[c.regbank] = (c.xbc[c.regbank] & 0xFFFF0000u) | bc;
    // V means that elements remain, not overflow; S, Z and C pass through unchanged.
    c.setF(static_cast<uint8_t>((c.F() & ~(FLAG_H | FLAG_V | FLAG_N)) | (bc ? FLAG_V : 0)));
    if (repeat && bc) {
        // The instruction is two bytes long, so stepping back by 2 lands on its first byte. The
        // queue has already advanced past it and must be refilled from the rewound pc.
        c.pc -= 2;
        c.cycles += c.tlcs900_ldxx_repeat_cycles();
        c.prefetch_refill = 1;
    }
}
// Compares A or WA with one element, then steps the pointer and BC even on a match. After a
// successful search the pointer is thus one element beyond the hit, with Z set.
template <class T>
void blockCompare(TLCS900& c, bool up, bool repeat) {
    const uint32_t address = c.r32(c.op2_reg32);
    const T element = rd<T>(c, address);
    const uint32_t step = up ? sizeof(T) : static_cast<uint32_t>(-static_cast<int32_t>(sizeof(T)));
    c.w32(c.op2_reg32, address + step);
    const uint16_t bc = static_cast<uint16_t>(c.xbc[c.regbank] - 1);
    c.xbc[c.regbank] = (c.xbc[c.regbank] & 0xFFFF0000u) | bc;
    const T value = static_cast<T>(c.xwa[c.regbank]);
    // C survives the comparison, unlike with CP, and V again reports whether BC is still non-zero.
    uint8_t f = static_cast<uint8_t>((c.F() & (FLAG_C | 0x28)) | FLAG_N);
    if (value == element) f |= FLAG_Z;
    if (static_cast<T>(value - element) & top<T>) f |= FLAG_S;
    if (bc) f |= FLAG_V;
    c.setF(f);
    // Repetition ends on a match or when BC runs out; Z tells the two apart, since BC may reach 0
    // on the matching element too.
    if (repeat && bc && value != element) {
        c.pc -= 2;
        c.cycles += c.tlcs900_ldxx_repeat_cycles();
        c.prefetch_refill = 1;
    }
}
}  // namespace
void TLCS900::op_LDI() { blockMove<uint8_t>(*this, true, false); }
void TLCS900::op_LDIR() { blockMove<uint8_t>(*this, true, true); }
void TLCS900::op_LDD() { blockMove<uint8_t>(*this, false, false); }
void TLCS900::op_LDDR() { blockMove<uint8_t>(*this, false, true); }
void TLCS900::op_LDIW() { blockMove<uint16_t>(*this, true, false); }
void TLCS900::op_LDIRW() { blockMove<uint16_t>(*this, true, true); }
void TLCS900::op_LDDW() { blockMove<uint16_t>(*this, false, false); }
void TLCS900::op_LDDRW() { blockMove<uint16_t>(*this, false, true); }
void TLCS900::op_CPI() { blockCompare<uint8_t>(*this, true, false); }
void TLCS900::op_CPIR() { blockCompare<uint8_t>(*this, true, true); }
void TLCS900::op_CPD() { blockCompare<uint8_t>(*this, false, false); }
void TLCS900::op_CPDR() { blockCompare<uint8_t>(*this, false, true); }
void TLCS900::op_CPIW() { blockCompare<uint16_t>(*this, true, false); }
void TLCS900::op_CPIRW() { blockCompare<uint16_t>(*this, true, true); }
void TLCS900::op_CPDW() { blockCompare<uint16_t>(*this, false, false); }
void TLCS900::op_CPDRW() { blockCompare<uint16_t>(*this, false, true); }

// ---- Control flow ----
void TLCS900::op_JPI() { jump(imm1); }
// The target is already in ea2 and the condition comes from the stored opcode. A jump not taken
// costs no extra cycles and leaves the queue valid.
void TLCS900::op_JPM() {
    if (condition_true(opcode)) {
        jump(ea2);
        cycles += tlcs900_jp_true_cycles();
    }
}
void TLCS900::op_JR() { op_JPM(); }
void TLCS900::op_JRL() { op_JPM(); }
// By now the operand bytes have been fetched and pc has moved past them, so it is the return
// address.
void TLCS900::op_CALLI() {
    push32(pc);
    jump(imm1);
}
void TLCS900::op_CALR() {
    push32(pc);
    jump(ea1);
}
void TLCS900::op_CALLM() {
    if (condition_true(opcode)) {
        push32(pc);
        jump(ea2);
        cycles += tlcs900_call_true_cycles();
    }
}
// The decrement comes before the test, so a counter of 0 wraps to 0xFF and the loop runs 256
// times. Flags are untouched, so a loop can carry C across iterations.
void TLCS900::op_DJNZB() {
    const uint8_t v = static_cast<uint8_t>(r8(op1_reg8) - 1);
    w8(op1_reg8, v);
    if (v) {
        jump(ea2);
        cycles += tlcs900_djnz_true_cycles();
    }
}
void TLCS900::op_DJNZW() {
    const uint16_t v = static_cast<uint16_t>(r16(op1_reg16) - 1);
    w16(op1_reg16, v);
    if (v) {
        jump(ea2);
        cycles += tlcs900_djnz_true_cycles();
    }
}
// Stores 1 or 0 and overwrites the whole operand, not just its lowest bit.
void TLCS900::op_SCCBR() { w8(op2_reg8, condition_true(opcode) ? 1 : 0); }
void TLCS900::op_SCCWR() { w16(op2_reg16, condition_true(opcode) ? 1 : 0); }
void TLCS900::op_RET() {
    const uint32_t target = read_dword_unaligned(xsp);
    xsp += 4;
    jump(target);
}
// The extra cycles are charged only when the return is taken; otherwise XSP and pc are left alone.
void TLCS900::op_RETCC() {
    if (condition_true(opcode)) {
        op_RET();
        cycles += tlcs900_call_true_cycles();
    }
}
// Pops the return address first and then moves XSP by a signed amount, which lets the callee drop
// arguments pushed before the call.
void TLCS900::op_RETD() {
    op_RET();
    xsp += static_cast<uint32_t>(static_cast<int16_t>(imm1));
}
// Pops SR and then pc, the reverse of the order in which SWI pushes them. Both values are read
// before set_sr and jump take effect, and the request check is marked as pending and deferred.
void TLCS900::op_RETI() {
    const uint16_t s = RDMEMW(xsp);
    xsp += 2;
    const uint32_t target = read_dword_unaligned(xsp);
    xsp += 4;
    set_sr(s);
    jump(target);
    irq_check_pending = 1;
    irq_check_defer = 1;
}
// Saves pc and SR and jumps through one of eight long vectors at 0xFFFF00: number 3 reads its
// target from 0xFFFF0C. SR itself is not altered.
void TLCS900::op_SWI() {
    push32(pc);
    push16(static_cast<uint16_t>(sr));
    jump(read_dword_unaligned(0xFFFF00 + 4 * (imm1 & 7)));
}
void TLCS900::op_HALT() { halted = 1; }
// Replaces the three-bit interrupt mask in SR bits 12 to 14 and leaves the rest. The check is
// marked as both pending and deferred, as RETI does.
void TLCS900::op_EI() {
    sr = (sr & ~0x7000u) | ((imm1 & 7) << 12);
    irq_check_pending = 1;
    irq_check_defer = 1;
}

// ---- Carry flag ----
void TLCS900::op_RCF() { setF(F() & ~(FLAG_H | FLAG_N | FLAG_C)); }
void TLCS900::op_SCF() { setF(static_cast<uint8_t>((F() & ~(FLAG_H | FLAG_N)) | FLAG_C)); }
// XOR flips C after N is cleared; H is left as it was, unlike in RCF and SCF.
void TLCS900::op_CCF() { setF(static_cast<uint8_t>((F() & ~FLAG_N) ^ FLAG_C)); }
// C becomes the inverse of Z, and Z itself is kept.
void TLCS900::op_ZCF() { setF(static_cast<uint8_t>((F() & ~(FLAG_N | FLAG_C)) | ((F() & FLAG_Z) ? 0 : FLAG_C))); }

// ---- Bits ----
namespace {
enum CarryOp { ANDCF, ORCF, XORCF, LDCF, STCF };
// Moves a bit between a value and C; returns the value (changed only by STCF).
template <class T>
T carryOp(TLCS900& c, CarryOp k, T v, unsigned bit) {
    // The caller masks bit to the operand's width, so the shift stays in range.
    const bool b = (v >> bit) & 1;
    const bool cf = c.F() & FLAG_C;
    bool nc = cf;
    switch (k) {
    case ANDCF: nc = cf && b; break;
    case ORCF: nc = cf || b; break;
    case XORCF: nc = cf != b; break;
    case LDCF: nc = b; break;
    // STCF returns early because it moves C into the value and must leave the flags alone; every
    // other kind falls through to update C.
    case STCF: return static_cast<T>(cf ? (v | (T(1) << bit)) : (v & ~(T(1) << bit)));
    }
    c.setF(static_cast<uint8_t>((c.F() & ~FLAG_C) | (nc ? FLAG_C : 0)));
    return v;
}
// Z is the inverse of the tested bit, H is set and N cleared; S, V and C keep their values.
void bitFlags(TLCS900& c, bool set) {
    c.setF(static_cast<uint8_t>((c.F() & ~(FLAG_Z | FLAG_N)) | FLAG_H | (set ? 0 : FLAG_Z)));
}
}  // namespace

// Register forms always write back, which changes nothing except for STCF. Memory forms write only
// for STCF, so a mere test never triggers a write to the address. The bit number is masked to 7
// for bytes and 15 for words.
#define CARRY_FORMS(NAME, K)                                                                               \
    void TLCS900::op_##NAME##BIR() { w8(op2_reg8, carryOp<uint8_t>(*this, K, r8(op2_reg8), imm1 & 7)); }  \
    void TLCS900::op_##NAME##WIR() { w16(op2_reg16, carryOp<uint16_t>(*this, K, r16(op2_reg16), imm1 & 15)); } \
    void TLCS900::op_##NAME##BRR() { w8(op2_reg8, carryOp<uint8_t>(*this, K, r8(op2_reg8), r8(op1_reg8) & 7)); } \
    void TLCS900::op_##NAME##WRR() { w16(op2_reg16, carryOp<uint16_t>(*this, K, r16(op2_reg16), r8(op1_reg8) & 15)); } \
    void TLCS900::op_##NAME##BIM() {                                                                       \
        const uint8_t v = RDMEM(ea2);                                                                      \
        const uint8_t r = carryOp<uint8_t>(*this, K, v, imm1 & 7);                                         \
        if (K == STCF) WRMEM(ea2, r);                                                                      \
    }                                                                                                      \
    void TLCS900::op_##NAME##BRM() {                                                                       \
        const uint8_t v = RDMEM(ea2);                                                                      \
        const uint8_t r = carryOp<uint8_t>(*this, K, v, r8(op1_reg8) & 7);                                 \
        if (K == STCF) WRMEM(ea2, r);                                                                      \
    }
CARRY_FORMS(ANDCF, ANDCF)
CARRY_FORMS(ORCF, ORCF)
CARRY_FORMS(XORCF, XORCF)
CARRY_FORMS(LDCF, LDCF)
CARRY_FORMS(STCF, STCF)
#undef CARRY_FORMS

void TLCS900::op_RESBIR() { w8(op2_reg8, static_cast<uint8_t>(r8(op2_reg8) & ~(1u << (imm1 & 7)))); }
void TLCS900::op_SETBIR() { w8(op2_reg8, static_cast<uint8_t>(r8(op2_reg8) | (1u << (imm1 & 7)))); }
void TLCS900::op_CHGBIR() { w8(op2_reg8, static_cast<uint8_t>(r8(op2_reg8) ^ (1u << (imm1 & 7)))); }
// A byte register's bits 8-15 read as clear.
void TLCS900::op_BITBIR() { bitFlags(*this, (static_cast<uint32_t>(r8(op2_reg8)) >> (imm1 & 15)) & 1); }
// The flags must come from the old value; testing after the set would always find the bit at 1.
void TLCS900::op_TSETBIR() {
    bitFlags(*this, (r8(op2_reg8) >> (imm1 & 7)) & 1);
    w8(op2_reg8, static_cast<uint8_t>(r8(op2_reg8) | (1u << (imm1 & 7))));
}
void TLCS900::op_RESWIR() { w16(op2_reg16, static_cast<uint16_t>(r16(op2_reg16) & ~(1u << (imm1 & 15)))); }
void TLCS900::op_SETWIR() { w16(op2_reg16, static_cast<uint16_t>(r16(op2_reg16) | (1u << (imm1 & 15)))); }
void TLCS900::op_CHGWIR() { w16(op2_reg16, static_cast<uint16_t>(r16(op2_reg16) ^ (1u << (imm1 & 15)))); }
void TLCS900::op_BITWIR() { bitFlags(*this, (r16(op2_reg16) >> (imm1 & 15)) & 1); }
void TLCS900::op_TSETWIR() {
    bitFlags(*this, (r16(op2_reg16) >> (imm1 & 15)) & 1);
    w16(op2_reg16, static_cast<uint16_t>(r16(op2_reg16) | (1u << (imm1 & 15))));
}
// The memory forms read and write the whole byte, even if the bit already has the wanted value.
// RES, SET and CHG leave F alone.
void TLCS900::op_RESBIM() { WRMEM(ea2, static_cast<uint8_t>(RDMEM(ea2) & ~(1u << (imm1 & 7)))); }
void TLCS900::op_SETBIM() { WRMEM(ea2, static_cast<uint8_t>(RDMEM(ea2) | (1u << (imm1 & 7)))); }
void TLCS900::op_CHGBIM() { WRMEM(ea2, static_cast<uint8_t>(RDMEM(ea2) ^ (1u << (imm1 & 7)))); }
void TLCS900::op_BITBIM() { bitFlags(*this, (RDMEM(ea2) >> (imm1 & 7)) & 1); }
void TLCS900::op_TSETBIM() {
    // One read serves both the test and the write-back, so the flags and the stored byte agree on
    // the same old value.
    const uint8_t v = RDMEM(ea2);
    bitFlags(*this, (v >> (imm1 & 7)) & 1);
    WRMEM(ea2, static_cast<uint8_t>(v | (1u << (imm1 & 7))));
}
// Finds the lowest set bit: 0x0050 gives 4. A zero word has none, so V is set and the destination
// keeps its old content.
void TLCS900::op_BS1FRR() {
    const uint16_t v = r16(op2_reg16);
    if (!v) {
        setF(F() | FLAG_V);
        return;
    }
    setF(F() & ~FLAG_V);
    w8(op1_reg8, static_cast<uint8_t>(std::countr_zero(v)));
}
// Searches from the top instead: 0x0050 has nine leading zeros, so the result is 15 - 9 = 6. Zero
// is handled as in the forward search.
void TLCS900::op_BS1BRR() {
    const uint16_t v = r16(op2_reg16);
    if (!v) {
        setF(F() | FLAG_V);
        return;
    }
    setF(F() & ~FLAG_V);
    w8(op1_reg8, static_cast<uint8_t>(15 - std::countl_zero(v)));
}
// Rotates three digits left through the register's low nibble and the memory byte. A register of
// 0x12 with memory 0x34 becomes 0x13 and 0x42; the register's high nibble stays. S, Z and V
// describe the new register value.
void TLCS900::op_RLDRM() {
    const uint8_t a = r8(op1_reg8), m = RDMEM(ea2);
    const uint8_t na = static_cast<uint8_t>((a & 0xF0) | (m >> 4));
    WRMEM(ea2, static_cast<uint8_t>((m << 4) | (a & 0x0F)));
    w8(op1_reg8, na);
    setF(static_cast<uint8_t>((F() & 0x28) | sz(na) | parity(na)));
}
// The opposite rotation: 0x12 with memory 0x34 becomes 0x14 and 0x23.
void TLCS900::op_RRDRM() {
    const uint8_t a = r8(op1_reg8), m = RDMEM(ea2);
    const uint8_t na = static_cast<uint8_t>((a & 0xF0) | (m & 0x0F));
    WRMEM(ea2, static_cast<uint8_t>((a << 4) | (m >> 4)));
    w8(op1_reg8, na);
    setF(static_cast<uint8_t>((F() & 0x28) | sz(na) | parity(na)));
}

// ---- Shifts and rotates ----
template <class T>
T TLCS900::shift(unsigned kind, T v, unsigned count) {
    // Only the low four bits count, and 0 means 16. A register count of 0x10 therefore also shifts
    // 16 times.
    count &= 15;
    if (!count) count = 16;
    bool cf = F() & FLAG_C;
    for (unsigned i = 0; i < count; ++i) {
        // Both end bits are captured before v changes, since the new C must come from the old
        // value.
        const bool hi = v & top<T>, lo = v & 1;
        switch (kind) {
        case 0: v = static_cast<T>((v << 1) | hi); cf = hi; break;
        case 1: v = static_cast<T>((v >> 1) | (lo ? top<T> : 0)); cf = lo; break;
        // RL and RR pass through C, so the old cf enters the value before it is replaced. 0x81
        // with C clear becomes 0x02 with C set, where RLC would give 0x03.
        case 2: v = static_cast<T>((v << 1) | cf); cf = hi; break;
        case 3: v = static_cast<T>((v >> 1) | (cf ? top<T> : 0)); cf = lo; break;
        // Left arithmetic and left logical shifts behave identically, so kinds 4 and 6 share this
        // code.
        case 4:
        case 6: v = static_cast<T>(v << 1); cf = hi; break;
        // Putting the old top bit back keeps the sign: 0x82 becomes 0xC1, where the logical shift
        // gives 0x41.
        case 5: v = static_cast<T>((v >> 1) | (v & top<T>)); cf = lo; break;
        default: v = static_cast<T>(v >> 1); cf = lo; break;
        }
    }
    setF(static_cast<uint8_t>((F() & 0x28) | sz(v) | parity(v) | (cf ? FLAG_C : 0)));
    cycles += tlcs900_shift_cycles(static_cast<uint8_t>(count));
    return v;
}
// The template body lives in this source file, while the inline wrappers in the header call it
// from wherever they are used. These instantiations provide the symbols the linker needs.
template uint8_t TLCS900::shift<uint8_t>(unsigned, uint8_t, unsigned);
template uint16_t TLCS900::shift<uint16_t>(unsigned, uint16_t, unsigned);
template uint32_t TLCS900::shift<uint32_t>(unsigned, uint32_t, unsigned);

// Register forms take the count from the immediate or from a byte register; memory forms shift by
// exactly one bit. K is the kind number that shift switches on, so the two must stay in step.
#define SHIFT_FORMS(NAME, K)                                                                           \
    void TLCS900::op_##NAME##BIR() { w8(op2_reg8, shift<uint8_t>(K, r8(op2_reg8), imm1)); }           \
    void TLCS900::op_##NAME##WIR() { w16(op2_reg16, shift<uint16_t>(K, r16(op2_reg16), imm1)); }      \
    void TLCS900::op_##NAME##LIR() { w32(op2_reg32, shift<uint32_t>(K, r32(op2_reg32), imm1)); }      \
    void TLCS900::op_##NAME##BRR() { w8(op2_reg8, shift<uint8_t>(K, r8(op2_reg8), r8(op1_reg8))); }   \
    void TLCS900::op_##NAME##WRR() { w16(op2_reg16, shift<uint16_t>(K, r16(op2_reg16), r8(op1_reg8))); } \
    void TLCS900::op_##NAME##LRR() { w32(op2_reg32, shift<uint32_t>(K, r32(op2_reg32), r8(op1_reg8))); } \
    void TLCS900::op_##NAME##BM() { WRMEM(ea2, shift<uint8_t>(K, RDMEM(ea2), 1)); }                   \
    void TLCS900::op_##NAME##WM() { WRMEMW(ea2, shift<uint16_t>(K, RDMEMW(ea2), 1)); }
SHIFT_FORMS(RLC, 0)
SHIFT_FORMS(RRC, 1)
SHIFT_FORMS(RL, 2)
SHIFT_FORMS(RR, 3)
SHIFT_FORMS(SLA, 4)
SHIFT_FORMS(SRA, 5)
SHIFT_FORMS(SLL, 6)
SHIFT_FORMS(SRL, 7)
#undef SHIFT_FORMS

}  // namespace vantile::tlcs900
