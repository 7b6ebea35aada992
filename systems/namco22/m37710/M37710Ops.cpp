// The instruction handlers. Each instruction is written once, as a template over the
// width mode (bit 1: M, 8-bit accumulators; bit 0: X, 8-bit index registers) and the
// opcode, and instantiated into twelve 256-entry tables: the main, 0x42 and 0x89
// pages of the four modes. Handlers charge their base cycles (and the direct-page
// cycle) before their first access and the page-crossing cycle as soon as the base
// address is known: the board reads the counter in the middle of instructions.

#include "systems/namco22/m37710/M37710.hpp"

#include <array>
#include <utility>

namespace vantile::namco22 {
namespace {

using C = M37710CPU;

// Addressing modes, named by their offset in the ORA column.
enum AM : int {
    // The values below 0x20 are the low five bits of an opcode, so 0x6D & 0x1F gives ABS. DY lies
    // outside that range on purpose of the split: no opcode column can match it, and LDX and STX
    // name it directly because X is the register they move.
    DXI = 0x01, SR = 0x03, DP = 0x05, DLI = 0x07, IMM = 0x09, ABS = 0x0D, ABL = 0x0F, DIY = 0x11, DI = 0x12,
    SIY = 0x13, DX = 0x15, DLIY = 0x17, AY = 0x19, AX = 0x1D, ALX = 0x1F, DY = 0x100
};

// Tested at compile time on the low five bits to tell the regular accumulator columns from the
// irregular opcodes. Page 0x89 uses the same test for its multiply and divide columns.
constexpr bool isAluMode(int m) {
    switch (m) {
    case DXI: case SR: case DP: case DLI: case IMM: case ABS: case ABL: case DIY: case DI: case SIY: case DX:
    case DLIY: case AY: case AX: case ALX: return true;
    default: return false;
    }
}

// Base cycles of ORA in mode M0X0, by addressing mode.
constexpr int aluBase(int m) {
    // The figures are for 16-bit accumulators. Callers take off what a narrow access saves and add
    // their own extra, as the store, multiply and divide handlers do, so a change here moves the
    // timing of all of them.
    switch (m) {
    case DXI: return 7; case SR: return 5; case DP: return 4; case DLI: return 7; case IMM: return 3;
    case ABS: return 5; case ABL: return 6; case DIY: return 6; case DI: return 6; case SIY: return 8;
    case DX: return 5; case DLIY: return 7; case AY: return 5; case AX: return 5; case ALX: return 6;
    default: return 0;
    }
}

// PB holds the bank already shifted into bits 16 to 23, so an OR forms the address. PC is kept to
// 16 bits: after 0xFFFF it goes to 0x0000 and the bank stays the same.
inline uint32_t fetch8(C& c) {
    const uint32_t v = c.rd8(c.PB | c.PC);
    c.PC = (c.PC + 1) & 0xFFFF;
    return v;
}
inline uint32_t fetch16(C& c) {
    const uint32_t v = c.rd16(c.PB | c.PC);
    c.PC = (c.PC + 2) & 0xFFFF;
    return v;
}
inline uint32_t fetch24(C& c) {
    const uint32_t a = c.PB | c.PC;
    const uint32_t lo = c.rd16(a);
    const uint32_t hi = c.rd8((a + 2) & 0xFFFFFF);
    c.PC = (c.PC + 3) & 0xFFFF;
    return lo | (hi << 16);
}
// S points at the next free byte, so the write comes before the decrement. It is used as a plain
// address, which puts the stack in bank 0, and it wraps from 0x0000 to 0xFFFF.
inline void push8(C& c, uint32_t v) {
    c.wr8(c.S, static_cast<uint8_t>(v));
    c.S = (c.S - 1) & 0xFFFF;
}
// The high byte goes first so that the word lies in memory low byte first. With S = 0x01FF,
// pushing 0x1234 writes 0x12 at 0x01FF and 0x34 at 0x01FE and leaves S = 0x01FD; pull16 then meets
// the 0x34 first.
inline void push16(C& c, uint32_t v) {
    push8(c, v >> 8);
    push8(c, v);
}
inline uint32_t pull8(C& c) {
    c.S = (c.S + 1) & 0xFFFF;
    return c.rd8(c.S);
}
inline uint32_t pull16(C& c) {
    const uint32_t lo = pull8(c);
    return lo | (pull8(c) << 8);
}
// Direct-page modes that call this cost one cycle more when the low byte of D is not zero, that
// is, when the direct page does not start on a 256-byte boundary.
inline void chargeDL(C& c) {
    if (c.D & 0xFF) c.icount -= 1;
}
// Adds the index and charges one cycle if address bits 8 to 15 change. From 0x0120F0 with index
// 0x20 the sum is 0x012110, the XOR is 0x01E0, and the cycle is charged. The sum may carry into
// the next bank: 0x01FFF0 + 0x20 gives 0x020010.
inline uint32_t indexed(C& c, uint32_t base, uint32_t index) {
    const uint32_t ea = base + index;
    if ((base ^ ea) & 0xFF00) c.icount -= 1;
    return ea & 0xFFFFFF;
}
inline uint32_t longPointer(C& c, uint32_t p) { return c.rd16(p) | (static_cast<uint32_t>(c.rd8((p + 2) & 0xFFFFFF)) << 16); }

uint32_t EA_DLI(C& c) {
    chargeDL(c);
    return longPointer(c, (c.D + fetch8(c)) & 0xFFFF);
}
// The sum is returned unmasked; the caller cuts it to 24 bits. Crossing a page costs nothing extra
// here, unlike the 16-bit pointer form indexed by Y.
uint32_t EA_DLIY(C& c) {
    chargeDL(c);
    return longPointer(c, (c.D + fetch8(c)) & 0xFFFF) + c.Y;
}

// Effective address of a data access; the base cycles are already charged.
template <int M>
inline uint32_t ea(C& c) {
    // Working out an address fetches the operand bytes, moves PC and may charge cycles. A handler
    // must therefore call this once per instruction and keep the result, and must call it before
    // fetching an immediate that follows the address bytes.
    if constexpr (M == DP) {
        chargeDL(c);
        return (c.D + fetch8(c)) & 0xFFFF;
    } else if constexpr (M == DX) {
        return (c.D + c.X + fetch8(c)) & 0xFFFF;
    } else if constexpr (M == DY) {
        return (c.D + c.Y + fetch8(c)) & 0xFFFF;
    } else if constexpr (M == DI) {
        chargeDL(c);
        // The pointer is read from bank 0, since the direct page wraps at 16 bits, and the data
        // bank is then put above it.
        return c.DB | c.rd16((c.D + fetch8(c)) & 0xFFFF);
    } else if constexpr (M == DXI) {
        return c.DB | c.rd16((c.D + c.X + fetch8(c)) & 0xFFFF);
    } else if constexpr (M == DIY) {
        chargeDL(c);
        const uint32_t base = c.DB | c.rd16((c.D + fetch8(c)) & 0xFFFF);
        return indexed(c, base, c.Y);
    } else if constexpr (M == DLI) {
        return EA_DLI(c);
    } else if constexpr (M == DLIY) {
        return EA_DLIY(c) & 0xFFFFFF;
    } else if constexpr (M == ABS) {
        return c.DB | fetch16(c);
    } else if constexpr (M == AX) {
        return indexed(c, c.DB | fetch16(c), c.X);
    } else if constexpr (M == AY) {
        return indexed(c, c.DB | fetch16(c), c.Y);
    } else if constexpr (M == ABL) {
        return fetch24(c);
    } else if constexpr (M == ALX) {
        return (fetch24(c) + c.X) & 0xFFFFFF;
    } else if constexpr (M == SR) {
        return (c.S + fetch8(c)) & 0xFFFF;
    } else if constexpr (M == SIY) {
        const uint32_t ptr = c.rd16(c.S + fetch8(c));
        // Pointer plus Y wraps at 16 bits and stays in the data bank, while the direct-page
        // pointer form indexed by Y can run on into the next bank.
        return c.DB | ((ptr + c.Y) & 0xFFFF);
    } else {
        // The condition is false whenever this branch is instantiated, but it depends on M, so the
        // build fails only if a mode without an address, such as IMM, reaches this function.
        static_assert(M == SR, "no effective address");
        return 0;
    }
}

// The width is a template argument, so an 8-bit access touches one byte and never its neighbour,
// which matters when the address is an I/O register. Accumulator and memory instructions pass the
// M width here, index register instructions the X width.
template <bool W8>
inline uint32_t rdw(C& c, uint32_t a) {
    if constexpr (W8) return c.rd8(a);
    else return c.rd16(a);
}
template <bool W8>
inline void wrw(C& c, uint32_t a, uint32_t v) {
    if constexpr (W8) c.wr8(a, static_cast<uint8_t>(v));
    else c.wr16(a, static_cast<uint16_t>(v));
}
// The instruction's length depends on the width: the same opcode takes one immediate byte in 8-bit
// mode and two in 16-bit mode.
template <bool W8>
inline uint32_t immw(C& c) {
    if constexpr (W8) return fetch8(c);
    else return fetch16(c);
}
// The operand of a read in mode M: the immediate or the datum at its address.
template <bool W8, int M>
inline uint32_t operand(C& c) {
    if constexpr (M == IMM) return immw<W8>(c);
    else return rdw<W8>(c, ea<M>(c));
}
// Flags are kept as values and turned into bits when the status is read. Z is set when flag_z is
// 0, and N is bit 7 of flag_n, hence the shift for 16 bits: 0x8000 leaves 0x80. The result must
// already be cut to its width, as a stray carry bit would make a zero look non-zero.
template <bool W8>
inline void setNZ(C& c, uint32_t r) {
    c.flag_z = r;
    c.flag_n = W8 ? r : r >> 8;
}
template <bool W8>
inline void pushw(C& c, uint32_t v) {
    if constexpr (W8) push8(c, v);
    else push16(c, v);
}
template <bool W8>
inline uint32_t pullw(C& c) {
    if constexpr (W8) return pull8(c);
    else return pull16(c);
}

// Decimal add and subtract of one byte of two BCD digits, carrying between the digits:
// a digit whose sum passes 9 carries into the next even when the binary sum already
// carried out of its nibble (08 + 08 = 16, 10 - 09 - 1 = 00; see NOTES.md).
inline uint32_t bcdAdd(uint32_t a, uint32_t b, uint32_t cin, uint32_t& cout) {
    // For 95 + 07 the low digits give 12, adjusted to 0x12, so a ten is carried and the digit is
    // 2. The high part becomes 0x90 + 0x10 + 2 = 0xA2, which passes 0x9F and is adjusted to 0x102:
    // result 02 with carry out.
    int lo = static_cast<int>((a & 0xF) + (b & 0xF) + cin);
    if (lo > 9) lo += 6;
    int r = static_cast<int>((a & 0xF0) + (b & 0xF0)) + (lo > 0xF ? 0x10 : 0) + (lo & 0xF);
    if (r > 0x9F) r += 0x60;
    cout = r > 0xFF ? 1 : 0;
    return static_cast<uint32_t>(r) & 0xFF;
}
// For 05 - 07 the low digit is -2, adjusted to -8, whose low nibble is 8. The total is -0x10 + 8 =
// -8, which is negative, so 0x60 comes off and the low byte is 0x98 with a borrow out.
inline uint32_t bcdSub(uint32_t a, uint32_t b, uint32_t bin, uint32_t& bout) {
    int lo = static_cast<int>(a & 0xF) - static_cast<int>(b & 0xF) - static_cast<int>(bin);
    int r;
    if (lo < 0) {
        lo -= 6;
        r = static_cast<int>(a & 0xF0) - static_cast<int>(b & 0xF0) - 0x10 + (lo & 0xF);
    } else {
        r = static_cast<int>(a & 0xF0) - static_cast<int>(b & 0xF0) + lo;
    }
    if (r < 0) r -= 0x60;
    bout = r < 0 ? 1 : 0;
    return static_cast<uint32_t>(r) & 0xFF;
}

template <bool W8>
inline void adc(C& c, uint32_t& acc, uint32_t v) {
    // Carry lives in bit 8 of flag_c. Other bits of the field may hold leftovers of a sum, so each
    // reader must mask it.
    const uint32_t carry = (c.flag_c >> 8) & 1;
    if (!c.flag_d) {
        const uint32_t s = acc + v + carry;
        if constexpr (W8) {
            c.flag_c = s;
            // Bit 7 is set when the sum's sign differs from the signs of both operands: 0x7F +
            // 0x01 = 0x80 gives 0x81 & 0xFF, so V is set. It needs the old accumulator and has to
            // come before the accumulator is overwritten.
            c.flag_v = (s ^ v) & (s ^ acc);
            acc = s & 0xFF;
        } else {
            // Shifting by 8 brings the carry out of bit 15 from bit 16 to bit 8, and the sign from
            // bit 15 to bit 7, so flag readers need not know the width.
            c.flag_c = s >> 8;
            c.flag_v = ((s ^ v) & (s ^ acc)) >> 8;
            acc = s & 0xFFFF;
        }
        setNZ<W8>(c, acc);
        return;
    }
    uint32_t c1 = 0, c2 = 0;
    if constexpr (W8) {
        const uint32_t r = bcdAdd(acc, v, carry, c1);
        const uint32_t hi = r | (c1 << 8);
        c.flag_v = (hi ^ v) & (hi ^ acc);
        c.flag_c = hi;
        acc = r;
        c.flag_n = r;
        c.flag_z = r;
    } else {
        // The low pair of digits is added first and its carry feeds the high pair. N and V then
        // come from the high byte, while Z looks at the whole word.
        const uint32_t lo = bcdAdd(acc & 0xFF, v & 0xFF, carry, c1);
        const uint32_t h = bcdAdd(acc >> 8, v >> 8, c1, c2);
        const uint32_t hi = h | (c2 << 8);
        c.flag_v = (hi ^ (v >> 8)) & (hi ^ (acc >> 8));
        c.flag_c = hi;
        acc = lo | (h << 8);
        c.flag_n = h;
        c.flag_z = acc;
    }
}

template <bool W8>
inline void sbc(C& c, uint32_t& acc, uint32_t v) {
    // Carry is an inverted borrow: a clear carry takes one more off. Code that wants a plain
    // subtraction sets carry first.
    const uint32_t borrow = 1 - ((c.flag_c >> 8) & 1);
    if (!c.flag_d) {
        const uint32_t s = acc - v - borrow;
        if constexpr (W8) {
            // The subtraction wraps in 32 bits, so a borrow sets the bits above the operand. 0x05
            // - 0x06 gives 0xFFFFFFFF, whose inverse has bit 8 clear, meaning borrow; 0x06 - 0x05
            // gives 1 and leaves carry set.
            c.flag_c = ~s & 0x100;
            c.flag_v = (s ^ acc) & (acc ^ v);
            acc = s & 0xFF;
        } else {
            c.flag_c = (~s >> 8) & 0x100;
            c.flag_v = ((s ^ acc) & (acc ^ v)) >> 8;
            acc = s & 0xFFFF;
        }
        setNZ<W8>(c, acc);
        return;
    }
    uint32_t b1 = 0, b2 = 0;
    if constexpr (W8) {
        const uint32_t r = bcdSub(acc, v, borrow, b1);
        // V as the binary difference leaves it, before the digits are adjusted (the
        // 16-bit form takes it from the adjusted result).
        c.flag_v = ((acc - v - borrow) ^ acc) & (acc ^ v);
        c.flag_c = b1 ? 0 : 0x100;
        acc = r;
        c.flag_n = r;
        c.flag_z = r;
    } else {
        const uint32_t lo = bcdSub(acc & 0xFF, v & 0xFF, borrow, b1);
        const uint32_t h = bcdSub(acc >> 8, v >> 8, b1, b2);
        const uint32_t r = lo | (h << 8);
        c.flag_v = (((h << 8) ^ acc) & (acc ^ v)) >> 8;
        c.flag_c = b2 ? 0 : 0x100;
        acc = r;
        c.flag_n = h;
        c.flag_z = r;
    }
}

template <bool W8>
inline void compare(C& c, uint32_t reg, uint32_t v) {
    // Carry and decimal mode play no part, and neither the register nor V changes. Equal values
    // set both Z and C. Both operands must be zero-extended, since the carry test compares them as
    // unsigned 32-bit numbers.
    const uint32_t d = reg - v;
    c.flag_z = d & (W8 ? 0xFF : 0xFFFF);
    c.flag_n = W8 ? d : d >> 8;
    c.flag_c = reg >= v ? 0x100 : 0;
}

// Shifts, rotates, increments and decrements: 0 ASL, 1 ROL, 2 LSR, 3 ROR, 4 DEC, 5 INC.
template <bool W8, int K>
inline uint32_t rmwOp(C& c, uint32_t v) {
    constexpr uint32_t mask = W8 ? 0xFF : 0xFFFF;
    constexpr int top = W8 ? 7 : 15;
    uint32_t r = 0;
    if constexpr (K == 0) {
        // The bit shifted out has to land in bit 8 of flag_c: bit 7 gets there by a left shift of
        // one, bit 15 by a right shift of seven.
        c.flag_c = W8 ? v << 1 : v >> 7;
        r = (v << 1) & mask;
    } else if constexpr (K == 1) {
        // The old carry is rotated in before the next line replaces it; the right rotate keeps the
        // same order.
        r = ((v << 1) | ((c.flag_c >> 8) & 1)) & mask;
        c.flag_c = W8 ? v << 1 : v >> 7;
    } else if constexpr (K == 2) {
        c.flag_c = v << 8;
        r = v >> 1;
    } else if constexpr (K == 3) {
        r = (v >> 1) | (((c.flag_c >> 8) & 1) << top);
        c.flag_c = v << 8;
    } else if constexpr (K == 4) {
        // Decrement and increment wrap within the width and leave carry alone, so a loop can count
        // with them in the middle of a multi-byte addition.
        r = (v - 1) & mask;
    } else {
        r = (v + 1) & mask;
    }
    setNZ<W8>(c, r);
    return r;
}

// Page 1 is the 0x42 page, which works on B. A reference is returned, so the shared handlers write
// the chosen accumulator in place.
template <int MODE, int PAGE>
inline uint32_t& accOf(C& c) {
    if constexpr (PAGE == 1) return c.B;
    else return c.A;
}
// The byte a narrow accumulator sets aside, kept in bits 8 to 15, so that an OR with the low byte
// gives the full 16-bit value.
template <int MODE, int PAGE>
inline uint32_t& accHighOf(C& c) {
    if constexpr (PAGE == 1) return c.BH;
    else return c.AH;
}

// The eight accumulator operations of the ORA...SBC columns.
template <int MODE, int PAGE, int GROUP, int M>
void alu(C& c) {
    constexpr bool W8 = (MODE & 2) != 0;
    constexpr bool store = GROUP == 4;
    // A narrow access costs one cycle less, and a store to an absolute address indexed by X or Y
    // one more. Absolute indexed by X thus takes 6 cycles to store 16 bits and 4 to load 8, before
    // a page-crossing cycle.
    constexpr int base = aluBase(M) + (store && (M == AY || M == AX) ? 1 : 0) - (W8 ? 1 : 0);
    uint32_t& acc = accOf<MODE, PAGE>(c);
    c.icount -= base;
    if constexpr (store) {
        // A store does not read its target first, so an I/O register sees just the write. It
        // leaves the flags alone.
        const uint32_t a = ea<M>(c);
        wrw<W8>(c, a, acc);
    } else {
        const uint32_t v = operand<W8, M>(c);
        if constexpr (GROUP == 0) {
            acc |= v;
            setNZ<W8>(c, acc);
        } else if constexpr (GROUP == 1) {
            acc &= v;
            setNZ<W8>(c, acc);
        } else if constexpr (GROUP == 2) {
            acc ^= v;
            setNZ<W8>(c, acc);
        } else if constexpr (GROUP == 3) {
            adc<W8>(c, acc, v);
        } else if constexpr (GROUP == 5) {
            acc = v;
            setNZ<W8>(c, acc);
        } else if constexpr (GROUP == 6) {
            compare<W8>(c, acc, v);
        } else {
            sbc<W8>(c, acc, v);
        }
    }
}

template <int MODE, int K, int M, int CYCLES>
void rmwMem(C& c) {
    constexpr bool W8 = (MODE & 2) != 0;
    // CYCLES is the 16-bit cost; the narrow form takes two less, so a direct-page shift costs 7 or
    // 5.
    c.icount -= CYCLES - (W8 ? 2 : 0);
    const uint32_t a = ea<M>(c);
    // The nested calls run inside out: read, operate with the flags set, then write to the same
    // address. The address is worked out once above, because a second call would fetch more
    // operand bytes.
    wrw<W8>(c, a, rmwOp<W8, K>(c, rdw<W8>(c, a)));
}

template <int MODE, int PAGE, int K>
void rmwAcc(C& c) {
    c.icount -= 2;
    uint32_t& acc = accOf<MODE, PAGE>(c);
    acc = rmwOp<(MODE & 2) != 0, K>(c, acc);
}

// LDX, LDY, STX, STY, CPX, CPY. OPK: 0 load, 1 store, 2 compare.
template <int MODE, int OPK, bool ISX, int M, int CYCLES>
void indexOp(C& c) {
    // Index instructions take their width from X, bit 0 of the mode, not from M. In M0X1 a store
    // of X writes one byte although accumulator stores write two.
    constexpr bool W8 = (MODE & 1) != 0;
    c.icount -= CYCLES - (W8 ? 1 : 0);
    uint32_t& r = ISX ? c.X : c.Y;
    if constexpr (OPK == 1) {
        wrw<W8>(c, ea<M>(c), r);
    } else if constexpr (OPK == 0) {
        r = operand<W8, M>(c);
        setNZ<W8>(c, r);
    } else {
        compare<W8>(c, r, operand<W8, M>(c));
    }
}

inline void branch(C& c, bool taken) {
    // The offset is fetched even if the branch is not taken, so PC steps over it. It counts from
    // the next instruction: at 0x8000 an offset of 0xFE gives 0x8002 - 2, a branch to itself.
    const uint32_t d = fetch8(c);
    c.icount -= taken ? 3 : 2;
    if (taken) c.PC = (c.PC + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(d)))) & 0xFFFF;
}

// SEB, CLB (SET true/false) on direct or absolute operands. The operand is read before
// the mask is fetched; the two working words stay behind in im (value) and im2 (mask).
template <int MODE, bool SET, int M, int CYCLES>
void bitSet(C& c) {
    constexpr bool W8 = (MODE & 2) != 0;
    c.icount -= CYCLES - (W8 ? 2 : 0);
    const uint32_t a = ea<M>(c);
    const uint32_t v = rdw<W8>(c, a);
    const uint32_t mask = immw<W8>(c);
    c.im = v;
    c.im2 = mask;
    // The whole datum is written back, including the bits outside the mask. The flags are not
    // changed.
    wrw<W8>(c, a, SET ? (v | mask) : (v & ~mask));
}

// BBS (SET) and BBC: the operand read, then the mask and the offset fetched; im keeps
// the mask and im2 the value.
template <int MODE, bool SET, int M, int CYCLES>
void bitBranch(C& c) {
    constexpr bool W8 = (MODE & 2) != 0;
    c.icount -= CYCLES - (W8 ? 1 : 0);
    const uint32_t a = ea<M>(c);
    const uint32_t v = rdw<W8>(c, a);
    const uint32_t mask = immw<W8>(c);
    const uint32_t d = fetch8(c);
    c.im = mask;
    c.im2 = v;
    // BBS needs all the mask bits set and BBC all of them clear. With mask 0x81 and value 0x80
    // neither branches; with an empty mask both do.
    const bool taken = SET ? (mask & ~v & (W8 ? 0xFF : 0xFFFF)) == 0 : (mask & v) == 0;
    if (taken) {
        c.icount -= 3;
        c.PC = (c.PC + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(d)))) & 0xFFFF;
    }
}

template <int MODE, int M, int CYCLES>
void ldm(C& c) {
    constexpr bool W8 = (MODE & 2) != 0;
    c.icount -= CYCLES - (W8 ? 1 : 0);
    // The address bytes come before the immediate in the instruction, so the address must be
    // worked out first.
    const uint32_t a = ea<M>(c);
    const uint32_t v = immw<W8>(c);
    c.im = v;
    c.im2 = a;
    wrw<W8>(c, a, v);
}

template <int MODE, bool UP>
void blockMove(C& c) {
    constexpr bool W8 = (MODE & 2) != 0;
    constexpr uint32_t xmask = (MODE & 1) ? 0xFF : 0xFFFF;
    // The destination bank comes first in the instruction. One execution moves one byte, and DB is
    // left holding the destination bank, even if the count is zero.
    const uint32_t dst = fetch8(c);
    const uint32_t src = fetch8(c);
    c.DB = dst << 16;
    c.icount -= 7;
    // The count is all of A in every width; it goes back split as the width holds A,
    // else the set-aside high byte would be OR-ed in again on the next execution.
    uint32_t count = c.A | c.AH;
    // A count of zero moves nothing and goes on to the next instruction.
    if (count == 0) return;
    c.wr8(c.DB | c.Y, c.rd8((src << 16) | c.X));
    // The index registers wrap at their own width, so with 8-bit registers the move stays within
    // 256 bytes of each bank.
    c.X = (UP ? c.X + 1 : c.X - 1) & xmask;
    c.Y = (UP ? c.Y + 1 : c.Y - 1) & xmask;
    count = (count - 1) & 0xFFFF;
    // Stepping PC back over the opcode and both bank bytes runs the instruction again, so a long
    // move can be broken off between bytes and resumed from A, X and Y. With A = 2 the first pass
    // leaves 1 and repeats; the second leaves 0, stores 0xFFFF and falls through.
    if (count) c.PC = (c.PC - 3) & 0xFFFF;
    else count = 0xFFFF;
    if constexpr (W8) {
        c.A = count & 0xFF;
        c.AH = count & 0xFF00;
    } else {
        c.A = count;
    }
}

template <int MODE>
void psh(C& c) {
    constexpr bool M8 = (MODE & 2) != 0, X8 = (MODE & 1) != 0;
    // Registers go on the stack from bit 0 up, with the status last, and PUL takes them off in the
    // opposite order. Mask 0x81 with a 16-bit A stacks four bytes and costs 12 + 2 + 2 = 16
    // cycles.
    const uint32_t mask = fetch8(c);
    c.icount -= 12;
    if (mask & 0x01) { pushw<M8>(c, c.A); c.icount -= 2; }
    if (mask & 0x02) { pushw<M8>(c, c.B); c.icount -= 2; }
    if (mask & 0x04) { pushw<X8>(c, c.X); c.icount -= 2; }
    if (mask & 0x08) { pushw<X8>(c, c.Y); c.icount -= 2; }
    if (mask & 0x10) { push16(c, c.D); c.icount -= 2; }
    if (mask & 0x20) { push8(c, c.DB >> 16); c.icount -= 1; }
    if (mask & 0x40) { push8(c, c.PB >> 16); c.icount -= 1; }
    if (mask & 0x80) {
        // The priority level goes under the status byte, matching the order in which PUL, opcode
        // 0x28 and opcode 0x40 take them back.
        push8(c, c.IPL);
        push8(c, c.get_ps());
        c.icount -= 2;
    }
}

// PUL: the widths follow the flags as a pulled status leaves them.
void pul(C& c) {
    const uint32_t mask = fetch8(c);
    c.icount -= 14;
    // The status was stacked last and must come off first, since its M and X bits decide how many
    // bytes the registers below take. That is why this handler tests the flags at run time and is
    // not a template over the mode.
    if (mask & 0x80) {
        c.set_ps(pull8(c));
        c.IPL = pull8(c) & 7;
        c.icount -= 3;
    }
    // Mask bit 0x40 pulls nothing here, so a PSH that stacked the program bank is not undone by
    // the same mask.
    if (mask & 0x20) { c.DB = pull8(c) << 16; c.icount -= 3; }
    if (mask & 0x10) { c.D = pull16(c); c.icount -= 4; }
    if (mask & 0x08) { c.Y = c.flag_x ? pull8(c) : pull16(c); c.icount -= 3; }
    if (mask & 0x04) { c.X = c.flag_x ? pull8(c) : pull16(c); c.icount -= 3; }
    if (mask & 0x02) { c.B = c.flag_m ? pull8(c) : pull16(c); c.icount -= 3; }
    if (mask & 0x01) { c.A = c.flag_m ? pull8(c) : pull16(c); c.icount -= 3; }
    // The new status and level may let a pending line through. The check waits until every
    // register is back and S is final, as an interrupt entry stacks the state.
    c.m37710i_update_irqs();
}

// Declared ahead because the two prefix opcodes on the main page dispatch through these tables,
// which are defined after the handlers they list.
template <int MODE>
const std::array<M37710Handler, 256>& table42();
template <int MODE>
const std::array<M37710Handler, 256>& table89();

// Register instructions shared by the main page and page 0x42 (accumulator B).
template <int MODE, int PAGE, int OP>
bool accRegisterOp(C& c) {
    constexpr bool M8 = (MODE & 2) != 0, X8 = (MODE & 1) != 0;
    uint32_t& acc = accOf<MODE, PAGE>(c);
    uint32_t& accH = accHighOf<MODE, PAGE>(c);
    // The transfers to S and D move all 16 bits even in 8-bit mode, so the set-aside high byte is
    // joined in.
    const auto full = [&] { return M8 ? (acc | accH) : acc; };
    // Writes 16 bits in either width and sets N from bit 15 and Z from the whole word. In 8-bit
    // mode, S = 0x01FF goes to A as 0xFF with 0x0100 set aside.
    const auto put16 = [&](uint32_t v) {
        if constexpr (M8) {
            acc = v & 0xFF;
            accH = v & 0xFF00;
        } else {
            acc = v;
        }
        c.flag_n = v >> 8;
        c.flag_z = v;
    };
    // OP is a template constant, so each instantiation does the work of a single case. The result
    // tells mainOp whether the opcode was handled here or belongs to its own switch.
    switch (OP) {
    case 0x0A: rmwAcc<MODE, PAGE, 0>(c); return true;
    case 0x2A: rmwAcc<MODE, PAGE, 1>(c); return true;
    case 0x4A: rmwAcc<MODE, PAGE, 2>(c); return true;
    case 0x6A: rmwAcc<MODE, PAGE, 3>(c); return true;
    case 0x1A: rmwAcc<MODE, PAGE, 4>(c); return true;
    case 0x3A: rmwAcc<MODE, PAGE, 5>(c); return true;
    case 0x1B: c.icount -= 2; c.S = full() & 0xFFFF; return true;   // TAS
    case 0x3B: c.icount -= 2; put16(c.S); return true;              // TSA
    case 0x5B: c.icount -= 2; c.D = full() & 0xFFFF; return true;   // TAD
    case 0x7B: c.icount -= 2; put16(c.D); return true;              // TDA
    case 0x48: c.icount -= M8 ? 3 : 4; pushw<M8>(c, acc); return true;
    case 0x68: c.icount -= M8 ? 4 : 5; acc = pullw<M8>(c); setNZ<M8>(c, acc); return true;
    case 0x8A: c.icount -= 2; acc = M8 ? (c.X & 0xFF) : c.X; setNZ<M8>(c, acc); return true;  // TXA
    case 0x98: c.icount -= 2; acc = M8 ? (c.Y & 0xFF) : c.Y; setNZ<M8>(c, acc); return true;  // TYA
    // The index width decides what is moved and how the flags are set. In M1X0, an A of 0x34 with
    // 0x1200 set aside gives X = 0x1234.
    case 0xAA: c.icount -= 2; c.X = X8 ? (acc & 0xFF) : full(); setNZ<X8>(c, c.X); return true;  // TAX
    case 0xA8: c.icount -= 2; c.Y = X8 ? (acc & 0xFF) : full(); setNZ<X8>(c, c.Y); return true;  // TAY
    default: return false;
    }
}

template <int MODE, int OP>
void mainOp(C& c) {
    constexpr bool X8 = (MODE & 1) != 0;
    constexpr uint32_t xmask = X8 ? 0xFF : 0xFFFF;
    // Bits 5 to 7 choose the operation and bits 0 to 4 the addressing mode: 0x6D splits into 3 and
    // 0x0D, ADC absolute. 0x89 would split into a store to an immediate, which has no address; it
    // is the prefix of the third page.
    if constexpr (OP != 0x89 && isAluMode(OP & 0x1F)) {
        alu<MODE, 0, (OP >> 5), (OP & 0x1F)>(c);
        return;
    } else {
        if (accRegisterOp<MODE, 0, OP>(c)) return;
        switch (OP) {
        case 0x00:  // BRK
            // PC steps over the byte after the opcode before the interrupt is entered, so
            // execution resumes beyond that byte.
            c.PC = (c.PC + 1) & 0xFFFF;
            c.icount -= 2;
            c.m37710i_interrupt_software(0xFFFA);
            return;
        case 0x02: case 0xEA: c.icount -= 2; return;
        // The last template argument in these cases is the cycle count at 16 bits; the handler
        // takes off the saving of the narrow width itself.
        case 0x04: bitSet<MODE, true, DP, 7>(c); return;
        case 0x0C: bitSet<MODE, true, ABS, 8>(c); return;
        case 0x14: bitSet<MODE, false, DP, 7>(c); return;
        case 0x1C: bitSet<MODE, false, ABS, 8>(c); return;
        case 0x24: bitBranch<MODE, true, DP, 4>(c); return;
        case 0x2C: bitBranch<MODE, true, ABS, 5>(c); return;
        case 0x34: bitBranch<MODE, false, DP, 4>(c); return;
        case 0x3C: bitBranch<MODE, false, ABS, 5>(c); return;
        case 0x06: rmwMem<MODE, 0, DP, 7>(c); return;
        case 0x16: rmwMem<MODE, 0, DX, 8>(c); return;
        case 0x0E: rmwMem<MODE, 0, ABS, 8>(c); return;
        case 0x1E: rmwMem<MODE, 0, AX, 9>(c); return;
        case 0x26: rmwMem<MODE, 1, DP, 7>(c); return;
        case 0x36: rmwMem<MODE, 1, DX, 8>(c); return;
        case 0x2E: rmwMem<MODE, 1, ABS, 8>(c); return;
        case 0x3E: rmwMem<MODE, 1, AX, 9>(c); return;
        case 0x46: rmwMem<MODE, 2, DP, 7>(c); return;
        case 0x56: rmwMem<MODE, 2, DX, 8>(c); return;
        case 0x4E: rmwMem<MODE, 2, ABS, 8>(c); return;
        case 0x5E: rmwMem<MODE, 2, AX, 9>(c); return;
        case 0x66: rmwMem<MODE, 3, DP, 7>(c); return;
        case 0x76: rmwMem<MODE, 3, DX, 8>(c); return;
        case 0x6E: rmwMem<MODE, 3, ABS, 8>(c); return;
        case 0x7E: rmwMem<MODE, 3, AX, 9>(c); return;
        case 0xC6: rmwMem<MODE, 4, DP, 7>(c); return;
        case 0xD6: rmwMem<MODE, 4, DX, 8>(c); return;
        case 0xCE: rmwMem<MODE, 4, ABS, 8>(c); return;
        case 0xDE: rmwMem<MODE, 4, AX, 9>(c); return;
        case 0xE6: rmwMem<MODE, 5, DP, 7>(c); return;
        case 0xF6: rmwMem<MODE, 5, DX, 8>(c); return;
        case 0xEE: rmwMem<MODE, 5, ABS, 8>(c); return;
        case 0xFE: rmwMem<MODE, 5, AX, 9>(c); return;
        case 0x08: c.icount -= 3; push8(c, c.IPL); push8(c, c.get_ps()); return;
        case 0x28:
            c.icount -= 4;
            // The status write may swap the handler set, which takes effect from the next
            // instruction. The pending lines are looked at after the level is loaded too, because
            // both can unmask one.
            c.set_ps(pull8(c));
            c.IPL = pull8(c) & 7;
            c.m37710i_update_irqs();
            return;
        case 0x0B: c.icount -= 4; push16(c, c.D); return;
        case 0x2B: c.icount -= 5; c.D = pull16(c); return;
        case 0x4B: c.icount -= 3; push8(c, c.PB >> 16); return;
        case 0x8B: c.icount -= 3; push8(c, c.DB >> 16); return;
        case 0xAB: {
            c.icount -= 4;
            const uint32_t b = pull8(c);
            c.DB = b << 16;
            c.flag_n = c.flag_z = b;
            return;
        }
        // Each condition tests the place where its flag is kept: bit 7 for N and V, bit 8 for C,
        // and zero or not for Z.
        case 0x10: branch(c, !(c.flag_n & 0x80)); return;
        case 0x30: branch(c, (c.flag_n & 0x80) != 0); return;
        case 0x50: branch(c, !(c.flag_v & 0x80)); return;
        case 0x70: branch(c, (c.flag_v & 0x80) != 0); return;
        case 0x90: branch(c, !(c.flag_c & 0x100)); return;
        case 0xB0: branch(c, (c.flag_c & 0x100) != 0); return;
        case 0xD0: branch(c, c.flag_z != 0); return;
        case 0xF0: branch(c, c.flag_z == 0); return;
        case 0x80: {
            const uint32_t d = fetch8(c);
            c.icount -= 3;
            c.PC = (c.PC + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(d)))) & 0xFFFF;
            return;
        }
        case 0x82: {
            const uint32_t d = fetch16(c);
            c.icount -= 4;
            // A 16-bit offset needs no sign extension, because the sum is cut to 16 bits: 0xFFFD
            // added to 0x8003 gives 0x8000.
            c.PC = (c.PC + d) & 0xFFFF;
            return;
        }
        case 0x18: c.icount -= 2; c.flag_c = 0; return;
        case 0x38: c.icount -= 2; c.flag_c = 0x100; return;
        case 0x58: c.icount -= 2; c.flag_i = 0; c.m37710i_update_irqs(); return;
        case 0x78: c.icount -= 2; c.flag_i = 4; return;
        case 0xB8: c.icount -= 2; c.flag_v = 0; return;
        case 0x20: {
            c.icount -= 5;
            const uint32_t t = fetch16(c);
            // PC is already past the operand, so the stacked word is the address of the next
            // instruction itself. The return at 0x60 loads it without adding one; the two must
            // stay matched.
            push16(c, c.PC);
            c.PC = t;
            return;
        }
        case 0x22: {
            c.icount -= 8;
            const uint32_t t = fetch24(c);
            // The bank goes first, so the long return finds the PC word on top and the bank
            // beneath it.
            push8(c, c.PB >> 16);
            push16(c, c.PC);
            c.PB = t & 0xFF0000;
            c.PC = t & 0xFFFF;
            return;
        }
        case 0x4C: c.icount -= 3; c.PC = fetch16(c); return;
        case 0x5C: {
            c.icount -= 4;
            const uint32_t t = fetch24(c);
            c.PB = t & 0xFF0000;
            c.PC = t & 0xFFFF;
            return;
        }
        case 0x6C: c.icount -= 5; c.PC = c.rd16(fetch16(c)); return;
        // The jump table is read from the program bank, and the index wraps inside that bank. The
        // form above reads its pointer from bank 0.
        case 0x7C: c.icount -= 5; c.PC = c.rd16(c.PB | ((fetch16(c) + c.X) & 0xFFFF)); return;
        case 0xDC: {
            c.icount -= 6;
            const uint32_t t = longPointer(c, fetch16(c));
            c.PB = t & 0xFF0000;
            c.PC = t & 0xFFFF;
            return;
        }
        case 0xFC: {
            c.icount -= 7;
            // The target is read before the return address is pushed, so the push cannot overwrite
            // the table entry being used.
            const uint32_t t = c.rd16(c.PB | ((fetch16(c) + c.X) & 0xFFFF));
            push16(c, c.PC);
            c.PC = t;
            return;
        }
        case 0x40:
            c.icount -= 8;
            // The return from interrupt takes off status, level, PC and bank in that order. The
            // lines are checked last: an entry taken before PC and PB are loaded would stack the
            // wrong return address.
            c.set_ps(pull8(c));
            c.IPL = pull8(c) & 7;
            c.PC = pull16(c);
            c.PB = pull8(c) << 16;
            c.m37710i_update_irqs();
            return;
        case 0x60: c.icount -= 6; c.PC = pull16(c); return;
        case 0x6B:
            c.icount -= 6;
            c.PC = pull16(c);
            c.PB = pull8(c) << 16;
            return;
        case 0x44: blockMove<MODE, false>(c); return;
        case 0x54: blockMove<MODE, true>(c); return;
        case 0x5A: c.icount -= X8 ? 3 : 4; pushw<X8>(c, c.Y); return;
        case 0xDA: c.icount -= X8 ? 3 : 4; pushw<X8>(c, c.X); return;
        case 0x7A: c.icount -= X8 ? 4 : 5; c.Y = pullw<X8>(c); setNZ<X8>(c, c.Y); return;
        case 0xFA: c.icount -= X8 ? 4 : 5; c.X = pullw<X8>(c); setNZ<X8>(c, c.X); return;
        case 0x62: {
            c.icount -= 6;
            // The offset must be fetched in a statement of its own, since the address pushed is
            // relative to PC after the operand.
            const uint32_t d = fetch16(c);
            push16(c, (c.PC + d) & 0xFFFF);
            return;
        }
        case 0xD4: {
            c.icount -= 6;
            chargeDL(c);
            push16(c, c.rd16((c.D + fetch8(c)) & 0xFFFF));
            return;
        }
        case 0xF4: c.icount -= 5; push16(c, fetch16(c)); return;
        case 0x64: ldm<MODE, DP, 4>(c); return;
        case 0x74: ldm<MODE, DX, 5>(c); return;
        case 0x9C: ldm<MODE, ABS, 5>(c); return;
        case 0x9E: ldm<MODE, AX, 5>(c); return;
        case 0x88: c.icount -= 2; c.Y = (c.Y - 1) & xmask; setNZ<X8>(c, c.Y); return;
        case 0xC8: c.icount -= 2; c.Y = (c.Y + 1) & xmask; setNZ<X8>(c, c.Y); return;
        case 0xCA: c.icount -= 2; c.X = (c.X - 1) & xmask; setNZ<X8>(c, c.X); return;
        case 0xE8: c.icount -= 2; c.X = (c.X + 1) & xmask; setNZ<X8>(c, c.X); return;
        case 0x9A: c.icount -= 2; c.S = c.X; return;
        case 0x9B: c.icount -= 2; c.Y = c.X; setNZ<X8>(c, c.Y); return;
        case 0xBB: c.icount -= 2; c.X = c.Y; setNZ<X8>(c, c.X); return;
        case 0xBA: c.icount -= 2; c.X = c.S & xmask; setNZ<X8>(c, c.X); return;
        case 0xC2: {
            const uint32_t m = fetch8(c);
            c.icount -= 3;
            // The mask can clear M and X as well as I: 0x30 selects M0X0. Cleared bits may unmask
            // an interrupt, hence the check, which the setting form below does not need.
            c.set_ps(c.get_ps() & ~m);
            c.m37710i_update_irqs();
            return;
        }
        case 0xE2: {
            const uint32_t m = fetch8(c);
            c.icount -= 3;
            c.set_ps(c.get_ps() | m);
            return;
        }
        // These two opcodes clear and set M, the accumulator width. Decimal mode is changed
        // through the general status instructions and the pulls.
        case 0xD8: c.icount -= 3; c.set_ps(c.get_ps() & ~0x20u); return;
        case 0xF8: c.icount -= 3; c.set_ps(c.get_ps() | 0x20u); return;
        // Bit 0 or bit 1 of stopped records which of the two instructions halted the core. Zeroing
        // the counter gives up the rest of the slice, and now() then stands at the slice's end.
        case 0xCB: c.stopped |= 1; c.icount = 0; return;
        case 0xDB: c.stopped |= 2; c.icount = 0; return;
        case 0xEB: psh<MODE>(c); return;
        case 0xFB: pul(c); return;
        case 0xA0: indexOp<MODE, 0, false, IMM, 3>(c); return;
        case 0xA4: indexOp<MODE, 0, false, DP, 4>(c); return;
        case 0xAC: indexOp<MODE, 0, false, ABS, 5>(c); return;
        case 0xB4: indexOp<MODE, 0, false, DX, 5>(c); return;
        case 0xBC: indexOp<MODE, 0, false, AX, 5>(c); return;
        case 0xA2: indexOp<MODE, 0, true, IMM, 3>(c); return;
        case 0xA6: indexOp<MODE, 0, true, DP, 4>(c); return;
        case 0xAE: indexOp<MODE, 0, true, ABS, 5>(c); return;
        case 0xB6: indexOp<MODE, 0, true, DY, 5>(c); return;
        case 0xBE: indexOp<MODE, 0, true, AY, 5>(c); return;
        case 0x84: indexOp<MODE, 1, false, DP, 4>(c); return;
        case 0x8C: indexOp<MODE, 1, false, ABS, 5>(c); return;
        case 0x94: indexOp<MODE, 1, false, DX, 5>(c); return;
        case 0x86: indexOp<MODE, 1, true, DP, 4>(c); return;
        case 0x8E: indexOp<MODE, 1, true, ABS, 5>(c); return;
        case 0x96: indexOp<MODE, 1, true, DY, 5>(c); return;
        case 0xC0: indexOp<MODE, 2, false, IMM, 3>(c); return;
        case 0xC4: indexOp<MODE, 2, false, DP, 4>(c); return;
        case 0xCC: indexOp<MODE, 2, false, ABS, 5>(c); return;
        case 0xE0: indexOp<MODE, 2, true, IMM, 3>(c); return;
        case 0xE4: indexOp<MODE, 2, true, DP, 4>(c); return;
        case 0xEC: indexOp<MODE, 2, true, ABS, 5>(c); return;
        case 0x42: {
            // The prefix pays two cycles here and the B instruction then its usual cost. IR is
            // replaced by the second byte. Page 0x89 charges nothing for its prefix, so its
            // handlers account for the whole instruction.
            c.icount -= 2;
            const uint32_t op = fetch8(c);
            c.IR = op;
            table42<MODE>()[op](c);
            return;
        }
        case 0x89: {
            const uint32_t op = fetch8(c);
            c.IR = op;
            table89<MODE>()[op](c);
            return;
        }
        default: return;
        }
    }
}

// Page 0x42: the accumulator-B twins. The prefix has charged its 2 cycles.
template <int MODE, int OP>
void page42Op(C& c) {
    if constexpr (OP != 0x89 && isAluMode(OP & 0x1F)) {
        alu<MODE, 1, (OP >> 5), (OP & 0x1F)>(c);
    } else if constexpr (OP == 0x0A || OP == 0x1A || OP == 0x1B || OP == 0x2A || OP == 0x3A || OP == 0x3B ||
                         OP == 0x48 || OP == 0x4A || OP == 0x5B || OP == 0x68 || OP == 0x6A || OP == 0x7B ||
                         OP == 0x8A || OP == 0x98 || OP == 0xA8 || OP == 0xAA) {
        // The result can be ignored, as every opcode in the list above has a case there.
        accRegisterOp<MODE, 1, OP>(c);
    }
    // Every other second byte: the pair is a no-operation costing the prefix's cycles.
}

template <int MODE, int M>
void mpy(C& c) {
    constexpr bool W8 = (MODE & 2) != 0;
    // An immediate multiply costs 3 + 22 = 25 cycles at 16 bits and 16 at 8 bits.
    c.icount -= aluBase(M) + 22 - (W8 ? 9 : 0);
    const uint32_t m = operand<W8, M>(c);
    if constexpr (W8) {
        // The product is twice as wide as the operands: B takes the high half and A the low. 0xFF
        // times 0xFF is 0xFE01, so B = 0xFE, A = 0x01 and N is set. Z covers the whole product,
        // not just A.
        const uint32_t p = (c.A & 0xFF) * m;
        c.A = p & 0xFF;
        c.B = p >> 8;
        c.flag_n = p >> 8;
        c.flag_z = p;
    } else {
        const uint32_t p = c.A * m;
        c.A = p & 0xFFFF;
        c.B = p >> 16;
        // Bit 31 of the product is its sign, and the shift brings it to bit 7, where N is read.
        c.flag_n = p >> 24;
        c.flag_z = p;
    }
    c.flag_c = 0;
}

template <int MODE, int M>
void div(C& c) {
    constexpr bool W8 = (MODE & 2) != 0;
    c.icount -= aluBase(M) + 17 - (W8 ? 1 : 0);
    // B is the high half of the dividend and A the low half, the same layout that the multiply
    // leaves.
    const uint32_t dividend = W8 ? (((c.B & 0xFF) << 8) | (c.A & 0xFF)) : ((c.B << 16) | c.A);
    const uint32_t m = operand<W8, M>(c);
    // Division by zero enters the interrupt at its own vector before A, B or the result flags are
    // touched, and without the closing charge for the division itself.
    if (m == 0) {
        c.m37710i_interrupt_software(0xFFFC);
        return;
    }
    const uint32_t q = dividend / m, r = dividend % m;
    constexpr uint32_t mask = W8 ? 0xFF : 0xFFFF;
    // A quotient too big for A sets V and C and leaves N as it was. At 8 bits, 0x1234 / 0x10 =
    // 0x123 overflows and A keeps 0x23 with 4 in B; 0x1234 / 0x20 gives A = 0x91 and B = 0x14 with
    // V and C clear.
    if (q > mask) {
        c.flag_v = 0x80;
        c.flag_c = 0x100;
    } else {
        c.flag_v = 0;
        c.flag_c = 0;
        c.flag_n = W8 ? q : q >> 8;
    }
    c.A = q & mask;
    c.flag_z = c.A;
    c.B = r;
    // The rest of the cost, charged when a division really took place. An immediate divide comes
    // to 3 + 17 + 23 = 43 cycles at 16 bits and 27 at 8 bits.
    c.icount -= W8 ? 8 : 23;
}

template <int MODE, int OP>
void page89Op(C& c) {
    constexpr bool W8 = (MODE & 2) != 0;
    // The first 32 opcodes multiply and the next 32 divide, both using the addressing columns of
    // the main page.
    if constexpr (OP < 0x20 && isAluMode(OP)) {
        mpy<MODE, OP>(c);
    } else if constexpr (OP >= 0x20 && OP < 0x40 && isAluMode(OP - 0x20)) {
        div<MODE, OP - 0x20>(c);
    } else if constexpr (OP == 0x28) {  // XAB
        c.icount -= 6;
        const uint32_t a = c.A;
        c.A = c.B;
        c.B = a;
        setNZ<W8>(c, c.A);
    } else if constexpr (OP == 0x49) {  // RLA
        const uint32_t n = immw<W8>(c);
        if (n == 0) {
            c.icount -= 1;  // never free: a bank of them must still end a slice
            return;
        }
        constexpr uint32_t bits = W8 ? 8 : 16, mask = W8 ? 0xFF : 0xFFFF;
        // Whole turns change nothing, so the count is reduced before the rotation. At 8 bits, 0x81
        // rotated by 1 or by 9 gives 0x03. The flags are not changed.
        const uint32_t k = n % bits;
        const uint32_t a = c.A & mask;
        if (k) c.A = ((a << k) | (a >> (bits - k))) & mask;
        // The cost follows the full count and not the reduced one: 9 places take 54 cycles though
        // the result equals that of 1.
        c.icount -= static_cast<int32_t>(6 * n);
    } else if constexpr (OP == 0xC2) {  // LDT
        c.icount -= 2;
        c.DB = fetch8(c) << 16;
    } else {
        c.icount -= 2;  // an undefined pair still takes time, so it can end a slice
    }
}

template <int MODE, size_t... I>
constexpr std::array<M37710Handler, 256> makeMain(std::index_sequence<I...>) {
    // The pack expands in order from 0 to 255, so a handler's place in the table is its opcode.
    // Each entry is a separate instantiation with mode and opcode fixed.
    return {&mainOp<MODE, static_cast<int>(I)>...};
}
template <int MODE, size_t... I>
constexpr std::array<M37710Handler, 256> make42(std::index_sequence<I...>) {
    return {&page42Op<MODE, static_cast<int>(I)>...};
}
template <int MODE, size_t... I>
constexpr std::array<M37710Handler, 256> make89(std::index_sequence<I...>) {
    return {&page89Op<MODE, static_cast<int>(I)>...};
}

template <int MODE>
const std::array<M37710Handler, 256>& tableMain() {
    // Built at compile time and kept for the life of the program, so the raw pointers handed out
    // in a handler set stay valid.
    static constexpr auto t = makeMain<MODE>(std::make_index_sequence<256>{});
    return t;
}
template <int MODE>
const std::array<M37710Handler, 256>& table42() {
    static constexpr auto t = make42<MODE>(std::make_index_sequence<256>{});
    return t;
}
template <int MODE>
const std::array<M37710Handler, 256>& table89() {
    static constexpr auto t = make89<MODE>(std::make_index_sequence<256>{});
    return t;
}

template <int MODE>
M37710HandlerSet setOf() {
    return {tableMain<MODE>().data(), table42<MODE>().data(), table89<MODE>().data()};
}

}  // namespace

const M37710HandlerSet& m37710_handler_set(unsigned mode) {
    // The order must match mode(), where M is bit 1 and X is bit 0. The sets are made on the first
    // call, and the returned reference remains valid afterwards; the mask keeps the index within
    // the four.
    static const M37710HandlerSet sets[4] = {setOf<0>(), setOf<1>(), setOf<2>(), setOf<3>()};
    return sets[mode & 3];
}

}  // namespace vantile::namco22
