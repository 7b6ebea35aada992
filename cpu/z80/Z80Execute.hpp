/*
 * Runs the Z80 instruction set against any bus type, spending time through the bus calls so that
 * memory, port and idle cycles fall in hardware order. At each instruction boundary special()
 * settles prefixes, NMI, interrupts and HALT; otherwise an opcode goes through execute() to a
 * compile-time specialised op<>, which hands the CB, ED and DD/FD prefixes to their own
 * dispatchers. Those dispatchers share the flag helpers, the register file and the hidden state
 * wz, q and prevQ_, which later instructions can observe through the flags. saveState() and
 * loadState() carry that state in one fixed field order.
 */
#pragma once
// The bodies of BasicZ80. Included by Z80.cpp for the virtual-bus Z80, and by any
// machine that instantiates BasicZ80 with its own final bus class.

#include "cpu/z80/Z80.hpp"

namespace vantile::z80 {

// Case lists for the 256-way dispatch switches: F(n) for every opcode n.
#define VZ80_X4(F, n) F((n)) F((n) + 1) F((n) + 2) F((n) + 3)
// Offsets 0, 4, 8 and 12 make the four groups contiguous, so a base of 0x30 yields exactly 0x30 to
// 0x3F.
#define VZ80_X16(F, n) VZ80_X4(F, n) VZ80_X4(F, (n) + 4) VZ80_X4(F, (n) + 8) VZ80_X4(F, (n) + 12)
// Sixteen rows of sixteen give 256 distinct constants, so a switch on a uint8_t built from this
// list needs no default. A repeated row would not compile, because case labels must be unique.
#define VZ80_X256(F)                                                                       \
    VZ80_X16(F, 0x00) VZ80_X16(F, 0x10) VZ80_X16(F, 0x20) VZ80_X16(F, 0x30) VZ80_X16(F, 0x40) \
    VZ80_X16(F, 0x50) VZ80_X16(F, 0x60) VZ80_X16(F, 0x70) VZ80_X16(F, 0x80) VZ80_X16(F, 0x90) \
    VZ80_X16(F, 0xA0) VZ80_X16(F, 0xB0) VZ80_X16(F, 0xC0) VZ80_X16(F, 0xD0) VZ80_X16(F, 0xE0) \
    VZ80_X16(F, 0xF0)

// Only the state set below changes: ix, iy, the general registers, tStates and the level in
// irqLine keep their values, so an interrupt line held active across a reset stays active.
template <Z80BusType Bus>
void BasicZ80<Bus>::reset() {
    wz = 0;
    interruptMode = 0;
    pc = 0;
    i = 0;
    r = 0;
    iff1 = iff2 = false;
    a = f = 0xFF;
    sp = 0xFFFF;
    halted = false;
    q = 0;
    prevQ_ = 0;
    eiDelay = afterLDAIR = nmiPending = false;
    pendingPrefix = 0;
}

// ---------------------------------------------------------------------------------
// Instruction boundary

template <Z80BusType Bus>
bool BasicZ80<Bus>::special() {
    // A prefix left over from a DD/FD chain is finished before NMI or INT is looked at, so no
    // interrupt can split a prefix from its opcode. It is cleared first because executeIndexed()
    // may set it again when yet another prefix follows.
    if (pendingPrefix != 0) {
        bool useIY = pendingPrefix == 0xFD;
        pendingPrefix = 0;
        executeIndexed(useIY);
        return true;
    }
    bool wasLDAIR = afterLDAIR;
    afterLDAIR = false;
    // NMI is tested before INT and ignores iff1. It is latched in nmiPending, so clearing that
    // here makes one request enter the handler once.
    if (nmiPending) {
        nmiPending = false;
        eiDelay = false;
        if (wasLDAIR && model == Z80Model::nmos) f &= static_cast<uint8_t>(~FP);
        nmiEntry();
        return true;
    }
    // Because this is an if/else chain, a pending EI delay skips the INT test for one boundary
    // only. In EI; RET the RET therefore completes before a waiting interrupt is taken, which
    // keeps handlers from nesting on the stack.
    if (eiDelay) {
        eiDelay = false;  // the instruction after EI always runs first
    } else if (irqLine && iff1) {
        if (wasLDAIR && model == Z80Model::nmos) f &= static_cast<uint8_t>(~FP);
        interruptEntry();
        return true;
    }
    // Reached only when no interrupt was accepted. Both entry routines clear halted, and pc
    // already points past the HALT, so the pushed return address resumes after it.
    if (halted) {
        bus->fetch(pc);  // HALT keeps fetching (and refreshing) at the same address
        incR();
        tStates += 4;
        return true;
    }
    // False means the step is still unused and a normal opcode can be fetched; every path that
    // spent time has returned true.
    return false;
}

// The opcode fetched at pc is thrown away and pc does not advance, so the interrupted instruction
// is fetched again after the return. The cost is 4 + 1 + 6 = 11 T-states.
template <Z80BusType Bus>
void BasicZ80<Bus>::nmiEntry() {
    halted = false;
    bus->fetch(pc);
    incR();
    tStates += 4;
    idle(1);
    // iff2 is deliberately left alone: it keeps the enable state from before the NMI, and RETN
    // copies it back into iff1.
    iff1 = false;
    push(pc);
    pc = wz = 0x0066;
    q = 0;
}

// Both flip-flops are cleared, so the handler runs with interrupts off until it executes EI. The
// acknowledge cycle runs in every mode, even in mode 1, which ignores the byte it returns.
template <Z80BusType Bus>
void BasicZ80<Bus>::interruptEntry() {
    halted = false;
    iff1 = iff2 = false;
    uint8_t vector = bus->interruptAcknowledge();
    incR();
    tStates += 6;
    q = 0;
    if (interruptMode == 1) {
        idle(1);
        push(pc);
        pc = wz = 0x0038;
    } else if (interruptMode == 2) {
        idle(1);
        push(pc);
        // The vector byte is used whole, with no masking of bit 0. With i = 0x3F and vector 0xFF
        // the pointer is read from 0x3FFF and 0x4000, low byte first; the casts make 0xFFFF wrap
        // to 0x0000.
        uint16_t address = static_cast<uint16_t>(i << 8 | vector);
        uint8_t lo = rd(address);
        uint8_t hi = rd(static_cast<uint16_t>(address + 1));
        pc = wz = static_cast<uint16_t>(hi << 8 | lo);
    } else {
        execute(vector);  // mode 0: the data-bus byte runs as an opcode, PC unchanged
    }
}

// ---------------------------------------------------------------------------------
// Decoding helpers

template <Z80BusType Bus>
template <int R>
inline uint8_t& BasicZ80<Bus>::reg() {
    // Code 6 means (HL) in Z80 encodings and has no register behind it, so callers must branch to
    // a memory access first. The assertion turns a missed branch into a compile error.
    static_assert(R >= 0 && R <= 7 && R != 6);
    if constexpr (R == 0) return b;
    else if constexpr (R == 1) return c;
    else if constexpr (R == 2) return d;
    else if constexpr (R == 3) return e;
    else if constexpr (R == 4) return h;
    else if constexpr (R == 5) return l;
    else return a;
}

// Under a DD/FD prefix, codes 4 and 5 name the high and low half of the index register instead of
// H and L. Other codes are unaffected.
template <Z80BusType Bus>
template <int R, bool IDX>
inline uint8_t BasicZ80<Bus>::get8(const uint16_t& xy) {
    if constexpr (IDX && R == 4) return static_cast<uint8_t>(xy >> 8);
    else if constexpr (IDX && R == 5) return static_cast<uint8_t>(xy);
    else return reg<R>();
}

// Each half is replaced under a mask so the other half survives: with xy = 0x1234, storing 0xAB
// through code 4 gives 0xAB34.
template <Z80BusType Bus>
template <int R, bool IDX>
inline void BasicZ80<Bus>::set8(uint16_t& xy, uint8_t v) {
    if constexpr (IDX && R == 4) xy = static_cast<uint16_t>((xy & 0x00FF) | v << 8);
    else if constexpr (IDX && R == 5) xy = static_cast<uint16_t>((xy & 0xFF00) | v);
    else reg<R>() = v;
}

// Pair 3 is SP here. PUSH and POP use the same code for AF and so must handle it before calling
// this or setRP().
template <Z80BusType Bus>
template <int P, bool IDX>
inline uint16_t BasicZ80<Bus>::getRP(const uint16_t& xy) const {
    if constexpr (P == 0) return bc();
    else if constexpr (P == 1) return de();
    else if constexpr (P == 2) return getHL<IDX>(xy);
    else return sp;
}

// Writes go to xy only for pair 2 with IDX set; the reference is otherwise unused, which is why
// the plain forms can pass any index register.
template <Z80BusType Bus>
template <int P, bool IDX>
inline void BasicZ80<Bus>::setRP(uint16_t& xy, uint16_t v) {
    if constexpr (P == 0) setBC(v);
    else if constexpr (P == 1) setDE(v);
    else if constexpr (P == 2) setHL<IDX>(xy, v);
    else sp = v;
}

// (HL), or (IX+d)/(IY+d): the displacement read and 5 internal cycles; the address
// goes to MEMPTR.
template <Z80BusType Bus>
template <bool IDX>
inline uint16_t BasicZ80<Bus>::indexedAddress(const uint16_t& xy) {
    // The displacement is signed, so 0xFE means -2, and the sum wraps at 16 bits. This advances pc
    // past the displacement byte, so it must run exactly once per instruction, before any later
    // operand is read.
    if constexpr (IDX) {
        int8_t displacement = static_cast<int8_t>(imm());
        idle(5);
        uint16_t address = static_cast<uint16_t>(xy + displacement);
        wz = address;
        return address;
    } else {
        return hl();
    }
}

// Bits 2-1 of CC choose the flag and bit 0 the wanted state. CC = 3 picks masks[1], FC, and wants
// it set (C); CC = 4 picks FP and wants it clear (PO). JR cc passes only 0 to 3.
template <Z80BusType Bus>
template <int CC>
inline bool BasicZ80<Bus>::condition() const {
    constexpr uint8_t masks[4] = {FZ, FC, FP, FS};
    bool set = (f & masks[CC >> 1]) != 0;
    return (CC & 1) ? set : !set;
}

// ---------------------------------------------------------------------------------
// Flag arithmetic

template <Z80BusType Bus>
inline void BasicZ80<Bus>::alu(int operation, uint8_t v) {
    switch (operation) {
    case 0:    // ADD
    case 1: {  // ADC
        // s is wider than eight bits, so bit 8 is the carry. For 0x7F + 0x01, s = 0x80: a ^ v ^ s
        // = 0xFE has bit 4 set, giving H, and both operands differ in sign from the result, so bit
        // 7 shifted down by 5 sets P/V.
        unsigned s = a + v + (operation == 1 ? (f & FC) : 0u);
        setF(static_cast<uint8_t>(sz53[s & 0xFF] | (s >> 8) | ((a ^ v ^ s) & FH) |
                                  (((a ^ s) & ~(a ^ v) & 0x80) >> 5)));
        a = static_cast<uint8_t>(s);
        break;
    }
    case 2:    // SUB
    case 3:    // SBC
    case 7: {  // CP
        // A borrow wraps the unsigned value, which leaves bit 8 set: 0x00 - 0x01 gives 0xFFFFFFFF,
        // so carry is 1 and the result is 0xFF.
        unsigned s = a - v - (operation == 3 ? (f & FC) : 0u);
        uint8_t flags = static_cast<uint8_t>(((s >> 8) & FC) | ((a ^ v ^ s) & FH) |
                                             (((a ^ s) & (a ^ v) & 0x80) >> 5) | FN);
        if (operation == 7) {
            // CP leaves a untouched and takes bits 5 and 3 from the operand, not from the
            // difference, which is why it cannot share the SUB path below.
            setF(static_cast<uint8_t>(flags | (sz53[s & 0xFF] & (FS | FZ)) | (v & (FY | FX))));
        } else {
            setF(static_cast<uint8_t>(flags | sz53[s & 0xFF]));
            a = static_cast<uint8_t>(s);
        }
        break;
    }
    case 4:
        a &= v;
        // AND sets H, while XOR and OR leave it clear; all three clear carry and report parity in
        // P/V.
        setF(static_cast<uint8_t>(sz53p[a] | FH));
        break;
    case 5:
        a ^= v;
        setF(sz53p[a]);
        break;
    default:
        a |= v;
        setF(sz53p[a]);
        break;
    }
}

// Carry is preserved, unlike in alu(). Overflow can only be 0x7F to 0x80, and a half carry shows
// as a zero low nibble, so both are read from the result alone.
template <Z80BusType Bus>
inline uint8_t BasicZ80<Bus>::inc8(uint8_t v) {
    uint8_t s = static_cast<uint8_t>(v + 1);
    setF(static_cast<uint8_t>(sz53[s] | (f & FC) | (s == 0x80 ? FP : 0) | ((s & 0x0F) == 0 ? FH : 0)));
    return s;
}

// The mirror of inc8(): 0x80 to 0x7F is the one overflow, and a low nibble of 0x0F means it
// borrowed from the high nibble.
template <Z80BusType Bus>
inline uint8_t BasicZ80<Bus>::dec8(uint8_t v) {
    uint8_t s = static_cast<uint8_t>(v - 1);
    setF(static_cast<uint8_t>(sz53[s] | (f & FC) | FN | (s == 0x7F ? FP : 0) |
                              ((s & 0x0F) == 0x0F ? FH : 0)));
    return s;
}

// carry is always 0 or 1 and is ORed straight into bit 0 of the flags. RL and RR need the old
// carry, so f must not change before the switch: 0x02 through RR with carry set gives 0x81 and a
// clear carry.
template <Z80BusType Bus>
inline uint8_t BasicZ80<Bus>::rotate(int operation, uint8_t v) {
    uint8_t result;
    uint8_t carry;
    switch (operation) {
    case 0: result = static_cast<uint8_t>(v << 1 | v >> 7); carry = v >> 7; break;           // RLC
    case 1: result = static_cast<uint8_t>(v >> 1 | v << 7); carry = v & 1; break;            // RRC
    case 2: result = static_cast<uint8_t>(v << 1 | (f & FC)); carry = v >> 7; break;         // RL
    case 3: result = static_cast<uint8_t>(v >> 1 | (f & FC) << 7); carry = v & 1; break;     // RR
    case 4: result = static_cast<uint8_t>(v << 1); carry = v >> 7; break;                    // SLA
    case 5: result = static_cast<uint8_t>(v >> 1 | (v & 0x80)); carry = v & 1; break;        // SRA
    case 6: result = static_cast<uint8_t>(v << 1 | 1); carry = v >> 7; break;                // SLL
    default: result = static_cast<uint8_t>(v >> 1); carry = v & 1; break;                    // SRL
    }
    setF(static_cast<uint8_t>(sz53p[result] | carry));
    return result;
}

// A clear bit sets Z and P/V together. S can only be set when bit 7 is the one tested, since
// tested holds no other bit. Bits 5 and 3 come from xySource because their origin depends on the
// addressing form.
template <Z80BusType Bus>
inline void BasicZ80<Bus>::bitTest(int bit, uint8_t v, uint8_t xySource) {
    uint8_t tested = static_cast<uint8_t>(v & (1 << bit));
    setF(static_cast<uint8_t>((tested & FS) | (xySource & (FY | FX)) | (tested ? FH : (FZ | FH | FP)) | (f & FC)));
}

// Turns a binary result back into packed BCD, using N to tell whether to add or subtract the
// correction. 0x15 + 0x27 leaves 0x3C; the low nibble exceeds 9, so adding 6 gives 0x42. 0x42 -
// 0x15 leaves 0x2D with H set, so subtracting 6 gives 0x27.
template <Z80BusType Bus>
void BasicZ80<Bus>::daa() {
    uint8_t correction = 0;
    uint8_t carry = 0;
    if ((f & FH) || (a & 0x0F) > 9) correction = 6;
    // Both tests read the uncorrected a. For 0x9A they combine to 0x66, and the result wraps to
    // 0x00 with carry set. A carry already set stays set.
    if ((f & FC) || a > 0x99) {
        correction |= 0x60;
        carry = FC;
    }
    uint8_t result = static_cast<uint8_t>((f & FN) ? a - correction : a + correction);
    setF(static_cast<uint8_t>(sz53p[result] | (f & FN) | ((a ^ result) & FH) | carry));
    a = result;
}

// Flags describe the 16-bit result: S and bits 5 and 3 come from its high byte, H from the carry
// out of bit 11, and Z needs all sixteen bits zero. For 0x0FFF + 0x0001, bit 12 of old ^ value ^ s
// is set, giving H.
template <Z80BusType Bus>
void BasicZ80<Bus>::adc16(uint16_t value) {
    uint32_t old = hl();
    uint32_t s = old + value + (f & FC);
    setF(static_cast<uint8_t>(((s >> 8) & (FS | FY | FX)) | ((s >> 16) & FC) | (((old ^ value ^ s) >> 8) & FH) |
                              (((old ^ s) & ~(old ^ value) & 0x8000) >> 13) | ((s & 0xFFFF) == 0 ? FZ : 0)));
    wz = static_cast<uint16_t>(old + 1);
    setHL(static_cast<uint16_t>(s));
}

// Works in 32 bits so that a borrow appears in bit 16: 0x0000 - 0x0001 gives 0xFFFFFFFF, hence
// carry set and HL = 0xFFFF. Overflow requires operands of different sign, the opposite of the
// test in adc16().
template <Z80BusType Bus>
void BasicZ80<Bus>::sbc16(uint16_t value) {
    uint32_t old = hl();
    uint32_t s = old - value - (f & FC);
    setF(static_cast<uint8_t>(((s >> 8) & (FS | FY | FX)) | ((s >> 16) & FC) | (((old ^ value ^ s) >> 8) & FH) |
                              (((old ^ s) & (old ^ value) & 0x8000) >> 13) | ((s & 0xFFFF) == 0 ? FZ : 0) | FN));
    wz = static_cast<uint16_t>(old + 1);
    setHL(static_cast<uint16_t>(s));
}

// ---------------------------------------------------------------------------------
// Unprefixed opcodes (and their DD/FD forms when IDX is set)

template <Z80BusType Bus>
template <int OP, bool IDX>
inline void BasicZ80<Bus>::op(uint16_t& xy) {
    // The opcode's bit fields select the instruction at compile time, so each instantiation keeps
    // a single branch. For example 0x09 splits into x = 0, z = 1, p = 0, odd = 1, which is ADD
    // HL,BC. With IDX set, xy stands in for HL.
    constexpr int x = OP >> 6, y = (OP >> 3) & 7, z = OP & 7, p = y >> 1, odd = y & 1;

    if constexpr (x == 1) {
        // 0x76 sits where LD (HL),(HL) would be. It must be caught before the z == 6 branch, which
        // would otherwise ask reg<>() for code 6 and fail to compile.
        if constexpr (OP == 0x76) {
            halted = true;
        } else if constexpr (z == 6) {
            uint16_t address = indexedAddress<IDX>(xy);
            reg<y>() = rd(address);  // plain H/L beside (IX+d)
        } else if constexpr (y == 6) {
            uint16_t address = indexedAddress<IDX>(xy);
            wr(address, reg<z>());
        } else {
            // Under a prefix both operands may be index halves: DD 65 has y = 4 and z = 5 and
            // copies the low half of ix into its high half.
            set8<y, IDX>(xy, get8<z, IDX>(xy));
        }
    } else if constexpr (x == 2) {
        if constexpr (z == 6) alu(y, rd(indexedAddress<IDX>(xy)));
        else alu(y, get8<z, IDX>(xy));
    } else if constexpr (x == 0) {
        if constexpr (z == 0) {
            if constexpr (y == 1) {  // EX AF,AF'
                std::swap(a, a2);
                std::swap(f, f2);
            } else if constexpr (y == 2) {  // DJNZ e
                idle(1);
                // No flags change. A starting b of 0 wraps to 255 and is non-zero, so the loop
                // runs 256 times.
                b = static_cast<uint8_t>(b - 1);
                int8_t offset = static_cast<int8_t>(imm());
                if (b != 0) {
                    idle(5);
                    // The offset counts from the byte after the displacement, since imm() has
                    // already moved pc. DJNZ at 0x8000 with displacement 0xFE sees pc = 0x8002 and
                    // jumps back to 0x8000.
                    pc = wz = static_cast<uint16_t>(pc + offset);
                }
            } else if constexpr (y == 3) {  // JR e
                int8_t offset = static_cast<int8_t>(imm());
                idle(5);
                pc = wz = static_cast<uint16_t>(pc + offset);
            } else if constexpr (y >= 4) {  // JR cc,e
                // The displacement is read whether or not the jump is taken; skipping it would
                // leave pc on the operand. An untaken jump costs 5 T-states less and leaves wz
                // alone.
                int8_t offset = static_cast<int8_t>(imm());
                if (condition<y - 4>()) {
                    idle(5);
                    pc = wz = static_cast<uint16_t>(pc + offset);
                }
            }
        } else if constexpr (z == 1) {
            if constexpr (odd == 0) {  // LD rr,nn
                setRP<p, IDX>(xy, imm16());
            } else {  // ADD HL,rr
                // Operands are held in 32 bits so that bit 16 keeps the carry: 0xFFFF + 1 gives
                // 0x10000, so carry is 1 and HL becomes 0. S, Z and P/V are kept, unlike in
                // adc16().
                uint32_t old = getHL<IDX>(xy);
                uint32_t v = getRP<p, IDX>(xy);
                idle(7);
                uint32_t s = old + v;
                setF(static_cast<uint8_t>((f & (FS | FZ | FP)) | (s >> 16) | ((s >> 8) & (FY | FX)) |
                                          (((old ^ v ^ s) >> 8) & FH)));
                wz = static_cast<uint16_t>(old + 1);
                setHL<IDX>(xy, static_cast<uint16_t>(s));
            }
        } else if constexpr (z == 2) {
            if constexpr (p < 2) {
                uint16_t address = p == 0 ? bc() : de();
                if constexpr (odd == 0) {  // LD (BC),A / LD (DE),A
                    wr(address, a);
                    // The high byte comes from A and the low byte increments without a carry: A =
                    // 0x12 and BC = 0x34FF give wz = 0x1200. The loads from memory store the full
                    // 16-bit address + 1 instead.
                    wz = static_cast<uint16_t>(a << 8 | ((address + 1) & 0xFF));
                } else {  // LD A,(BC) / LD A,(DE)
                    a = rd(address);
                    wz = static_cast<uint16_t>(address + 1);
                }
            } else {
                uint16_t address = imm16();
                uint16_t next = static_cast<uint16_t>(address + 1);
                if constexpr (p == 2 && odd == 0) {  // LD (nn),HL
                    uint16_t v = getHL<IDX>(xy);
                    wr(address, static_cast<uint8_t>(v));
                    wr(next, static_cast<uint8_t>(v >> 8));
                    wz = next;
                } else if constexpr (p == 2) {  // LD HL,(nn)
                    uint8_t lo = rd(address);
                    uint8_t hi = rd(next);
                    setHL<IDX>(xy, static_cast<uint16_t>(hi << 8 | lo));
                    wz = next;
                } else if constexpr (odd == 0) {  // LD (nn),A
                    wr(address, a);
                    wz = static_cast<uint16_t>(a << 8 | (next & 0xFF));
                } else {  // LD A,(nn)
                    a = rd(address);
                    wz = next;
                }
            }
        } else if constexpr (z == 3) {  // INC rr / DEC rr
            idle(2);
            // The 16-bit steps wrap silently and touch no flags, so a loop counting down BC has to
            // test for zero itself.
            setRP<p, IDX>(xy, static_cast<uint16_t>(getRP<p, IDX>(xy) + (odd ? -1 : 1)));
        } else if constexpr (z == 4 || z == 5) {  // INC r / DEC r
            if constexpr (y == 6) {
                uint16_t address = indexedAddress<IDX>(xy);
                uint8_t v = rd(address);
                idle(1);
                wr(address, z == 4 ? inc8(v) : dec8(v));
            } else {
                uint8_t v = get8<y, IDX>(xy);
                set8<y, IDX>(xy, z == 4 ? inc8(v) : dec8(v));
            }
        } else if constexpr (z == 6) {  // LD r,n
            // Here the immediate follows the displacement, and only 2 idle cycles come after it.
            // indexedAddress() would spend 5 idle cycles before the immediate is read, so the
            // address is worked out separately.
            if constexpr (y == 6 && IDX) {
                int8_t displacement = static_cast<int8_t>(imm());
                uint16_t address = static_cast<uint16_t>(xy + displacement);
                wz = address;
                uint8_t v = imm();
                idle(2);
                wr(address, v);
            } else if constexpr (y == 6) {
                uint8_t v = imm();
                wr(hl(), v);
            } else {
                set8<y, IDX>(xy, imm());
            }
        } else {  // z == 7: accumulator and flag operations
            // The accumulator rotates keep S, Z and P/V, where the CB-prefixed rotates recompute
            // them through rotate().
            constexpr uint8_t keep = FS | FZ | FP;
            if constexpr (y == 0) {  // RLCA
                a = static_cast<uint8_t>(a << 1 | a >> 7);
                // After the rotation the old bit 7 sits in bit 0 of a, which is also the carry
                // position, so a & FC is the new carry.
                setF(static_cast<uint8_t>((f & keep) | (a & (FY | FX)) | (a & FC)));
            } else if constexpr (y == 1) {  // RRCA
                uint8_t carry = a & 1;
                a = static_cast<uint8_t>(a >> 1 | a << 7);
                setF(static_cast<uint8_t>((f & keep) | (a & (FY | FX)) | carry));
            } else if constexpr (y == 2) {  // RLA
                // The outgoing bit is saved before a is overwritten, while the old carry is still
                // in f. With a = 0x80 and carry set, a becomes 0x01 and carry stays set.
                uint8_t carry = a >> 7;
                a = static_cast<uint8_t>(a << 1 | (f & FC));
                setF(static_cast<uint8_t>((f & keep) | (a & (FY | FX)) | carry));
            } else if constexpr (y == 3) {  // RRA
                uint8_t carry = a & 1;
                a = static_cast<uint8_t>(a >> 1 | (f & FC) << 7);
                setF(static_cast<uint8_t>((f & keep) | (a & (FY | FX)) | carry));
            } else if constexpr (y == 4) {
                daa();
            } else if constexpr (y == 5) {  // CPL
                a = static_cast<uint8_t>(~a);
                setF(static_cast<uint8_t>((f & (keep | FC)) | FH | FN | (a & (FY | FX))));
            } else if constexpr (y == 6) {  // SCF
                // Bits 5 and 3 depend on the preceding instruction: when prevQ_ equals f they are
                // copied from a, and when prevQ_ is 0 they are f OR a. This is the reason the
                // dispatchers maintain prevQ_.
                setF(static_cast<uint8_t>((f & keep) | FC | (((prevQ_ ^ f) | a) & (FY | FX))));
            } else {  // CCF
                // H receives the old carry while the carry itself is inverted, so both terms must
                // read f before setF() replaces it.
                setF(static_cast<uint8_t>((f & keep) | ((f & FC) ? FH : 0) | ((f & FC) ^ FC) |
                                          (((prevQ_ ^ f) | a) & (FY | FX))));
            }
        }
    } else {  // x == 3
        if constexpr (z == 0) {  // RET cc
            // The extra cycle is spent before the condition is tested, so an untaken return still
            // costs it but leaves sp and wz unchanged.
            idle(1);
            if (condition<y>()) pc = wz = pop();
        } else if constexpr (z == 1) {
            if constexpr (odd == 0) {  // POP rr
                uint16_t v = pop();
                // Pair code 3 means AF in PUSH and POP, not SP as in setRP().
                if constexpr (p == 3) setAF(v);
                else setRP<p, IDX>(xy, v);
            } else if constexpr (p == 0) {  // RET
                pc = wz = pop();
            } else if constexpr (p == 1) {  // EXX
                std::swap(b, b2);
                std::swap(c, c2);
                std::swap(d, d2);
                std::swap(e, e2);
                std::swap(h, h2);
                std::swap(l, l2);
            } else if constexpr (p == 2) {  // JP (HL)
                // Despite the parentheses in the mnemonic no memory is read: the register value
                // itself becomes pc, and wz is not changed.
                pc = getHL<IDX>(xy);
            } else {  // LD SP,HL
                idle(2);
                sp = getHL<IDX>(xy);
            }
        } else if constexpr (z == 2) {  // JP cc,nn
            uint16_t target = imm16();
            // wz takes the target even if the condition fails, and CALL cc does the same. JR cc
            // updates it only when taken.
            wz = target;
            if (condition<y>()) pc = target;
        } else if constexpr (z == 3) {
            if constexpr (y == 0) {  // JP nn
                pc = wz = imm16();
            } else if constexpr (y == 1) {
                // After DD/FD the displacement comes between CB and the final opcode, so no opcode
                // fetch may happen here; the indexed routine reads both bytes as plain operands.
                if constexpr (IDX) executeIndexedCBWith(xy);
                else executeCB(fetchOpcode());
            } else if constexpr (y == 2) {  // OUT (n),A
                uint8_t n = imm();
                portOut(static_cast<uint16_t>(a << 8 | n), a);
                // Only the low byte increments: a = 0x12 and n = 0xFF give 0x1200. IN A,(n) below
                // carries into the high byte and gives 0x1300.
                wz = static_cast<uint16_t>(a << 8 | ((n + 1) & 0xFF));
            } else if constexpr (y == 3) {  // IN A,(n)
                uint8_t n = imm();
                // The port is saved before the input overwrites a, because both the port's high
                // byte and wz need the old value.
                uint16_t port = static_cast<uint16_t>(a << 8 | n);
                a = portIn(port);
                wz = static_cast<uint16_t>(port + 1);
            } else if constexpr (y == 4) {  // EX (SP),HL
                // Reads go low then high and writes go high then low, with idle cycles between and
                // after; contended memory makes that order visible in the timing. sp itself does
                // not move.
                uint8_t lo = rd(sp);
                uint8_t hi = rd(static_cast<uint16_t>(sp + 1));
                idle(1);
                uint16_t old = getHL<IDX>(xy);
                wr(static_cast<uint16_t>(sp + 1), static_cast<uint8_t>(old >> 8));
                wr(sp, static_cast<uint8_t>(old));
                idle(2);
                wz = static_cast<uint16_t>(hi << 8 | lo);
                setHL<IDX>(xy, wz);
            } else if constexpr (y == 5) {  // EX DE,HL (never indexed)
                std::swap(d, h);
                std::swap(e, l);
            } else if constexpr (y == 6) {  // DI
                iff1 = iff2 = false;
            } else {  // EI
                iff1 = iff2 = true;
                // special() uses this to hold off INT for one boundary although iff1 is already
                // set.
                eiDelay = true;
            }
        } else if constexpr (z == 4) {  // CALL cc,nn
            uint16_t target = imm16();
            wz = target;
            if (condition<y>()) {
                idle(1);
                push(pc);
                pc = target;
            }
        } else if constexpr (z == 5) {
            if constexpr (odd == 0) {  // PUSH rr
                idle(1);
                // Without the p == 3 case, getRP() would push SP in place of AF.
                push(p == 3 ? af() : getRP<p, IDX>(xy));
            } else if constexpr (p == 0) {  // CALL nn
                uint16_t target = imm16();
                wz = target;
                // imm16() has already moved pc past the operand, so pc is the return address. It
                // must be pushed before the target replaces it.
                idle(1);
                push(pc);
                pc = target;
            } else if constexpr (p == 2) {  // ED
                // A preceding DD/FD has no effect on ED instructions: executeED() receives no
                // index register and works on HL.
                executeED(fetchOpcode());
            } else if constexpr (IDX) {  // a further DD/FD: the next step goes on with it
                // Returning instead of recursing bounds the work per step, however long the chain
                // is. For DD FD 21, the first step stores 0xFD and the next one runs LD IY,nn, so
                // the last prefix wins.
                pendingPrefix = static_cast<uint8_t>(OP);
            } else {
                executeIndexed(OP == 0xFD);
            }
        } else if constexpr (z == 6) {  // ALU A,n
            alu(y, imm());
        } else {  // RST p
            idle(1);
            push(pc);
            // The target is encoded in the opcode: 0xFF & 0x38 gives 0x0038, the same address as
            // interrupt mode 1.
            pc = wz = static_cast<uint16_t>(OP & 0x38);
        }
    }
}

// q must be copied before it is cleared, since SCF and CCF read the previous instruction's value
// from prevQ_. Interrupt mode 0 also enters here, with q already zeroed by interruptEntry().
template <Z80BusType Bus>
void BasicZ80<Bus>::execute(uint8_t opcode) {
    prevQ_ = q;
    q = 0;
    uint16_t& xy = ix;  // unused by the HL forms
    switch (opcode) {
#define VZ80_MAIN(n) \
    case (n): op<(n), false>(xy); break;
        VZ80_X256(VZ80_MAIN)
#undef VZ80_MAIN
    }
}

// Both values are cleared because the prefix itself counts as the preceding step, so a prefixed
// SCF or CCF sees prevQ_ = 0. xy is a reference, so results land directly in ix or iy.
template <Z80BusType Bus>
void BasicZ80<Bus>::executeIndexed(bool useIY) {
    q = 0;
    prevQ_ = 0;
    uint16_t& xy = useIY ? iy : ix;
    uint8_t opcode = fetchOpcode();
    switch (opcode) {
#define VZ80_INDEXED(n) \
    case (n): op<(n), true>(xy); break;
        VZ80_X256(VZ80_INDEXED)
#undef VZ80_INDEXED
    }
}

// ---------------------------------------------------------------------------------
// CB prefix

template <Z80BusType Bus>
template <int OP>
inline void BasicZ80<Bus>::cbOp() {
    constexpr int x = OP >> 6, y = (OP >> 3) & 7, z = OP & 7;
    constexpr uint8_t mask = static_cast<uint8_t>(1 << y);
    if constexpr (z == 6) {
        uint16_t address = hl();
        uint8_t v = rd(address);
        // BIT only reads, while the other groups write back after this cycle; that gives BIT
        // b,(HL) its shorter timing.
        idle(1);
        if constexpr (x == 1) {
            bitTest(y, v, static_cast<uint8_t>(wz >> 8));  // bits 5 and 3 leak from MEMPTR
        } else {
            uint8_t result;
            if constexpr (x == 0) result = rotate(y, v);
            else if constexpr (x == 2) result = static_cast<uint8_t>(v & ~mask);
            else result = static_cast<uint8_t>(v | mask);
            wr(address, result);
        }
    } else {
        uint8_t& target = reg<z>();
        // y selects the rotation here but the bit number in the three groups below: 0x40 is BIT
        // 0,B, and 0xC7 is SET 0,A.
        if constexpr (x == 0) target = rotate(y, target);
        else if constexpr (x == 1) bitTest(y, target, target);
        else if constexpr (x == 2) target &= static_cast<uint8_t>(~mask);
        else target |= mask;
    }
}

// Takes an opcode already fetched by the caller and always acts on HL, B to L or A; the indexed CB
// forms do not pass through here.
template <Z80BusType Bus>
void BasicZ80<Bus>::executeCB(uint8_t opcode) {
    q = 0;
    switch (opcode) {
#define VZ80_CB(n) \
    case (n): cbOp<(n)>(); break;
        VZ80_X256(VZ80_CB)
#undef VZ80_CB
    }
}

// Chooses the index register for callers that hold only the prefix; op<>() already has a reference
// and calls the With form directly.
template <Z80BusType Bus>
void BasicZ80<Bus>::executeIndexedCB(bool useIY) {
    executeIndexedCBWith(useIY ? iy : ix);
}

// DDCB/FDCB d op: the fourth byte is a plain read; the result of a rotation or
// RES/SET also lands in a register unless the low bits say (HL).
template <Z80BusType Bus>
void BasicZ80<Bus>::executeIndexedCBWith(uint16_t& xy) {
    q = 0;
    // The displacement precedes the opcode in memory, so the address is known before the operation
    // is. Reading them in the other order would swap their meaning.
    int8_t displacement = static_cast<int8_t>(imm());
    uint16_t address = static_cast<uint16_t>(xy + displacement);
    wz = address;
    uint8_t opcode = imm();
    idle(2);
    uint8_t v = rd(address);
    idle(1);
    int x = opcode >> 6, y = (opcode >> 3) & 7, z = opcode & 7;
    if (x == 1) {
        // Bits 5 and 3 come from the high byte of the effective address. BIT returns here, so
        // there is no write cycle and no register copy.
        bitTest(y, v, static_cast<uint8_t>(address >> 8));
        return;
    }
    uint8_t result;
    if (x == 0) result = rotate(y, v);
    else if (x == 2) result = static_cast<uint8_t>(v & ~(1 << y));
    else result = static_cast<uint8_t>(v | (1 << y));
    wr(address, result);
    // Codes 4 and 5 mean the real H and L, not the index halves. The memory write has already
    // happened, so the register copy is an extra result.
    switch (z) {
    case 0: b = result; break;
    case 1: c = result; break;
    case 2: d = result; break;
    case 3: e = result; break;
    case 4: h = result; break;
    case 5: l = result; break;
    case 7: a = result; break;
    default: break;
    }
}

// ---------------------------------------------------------------------------------
// ED prefix

template <Z80BusType Bus>
inline uint8_t BasicZ80<Bus>::ioFlags(uint8_t v, int k) const {
    // b must already be decremented when this is called. k is the unmasked sum, at most 0x1FE, so
    // exceeding 0xFF is its carry and sets both H and C. N is simply bit 7 of the transferred
    // byte.
    return static_cast<uint8_t>((sz53[b] & (FS | FZ | FY | FX)) | ((v & 0x80) ? FN : 0) | (k > 0xFF ? (FH | FC) : 0) |
                                (sz53p[(k & 7) ^ b] & FP));
}

// Taken when a repeating block instruction goes round again.
template <Z80BusType Bus>
inline void BasicZ80<Bus>::blockRepeat() {
    idle(5);
    // pc is already past the ED prefix and the opcode, so stepping back 2 fetches the whole
    // instruction again. Each round is thus a separate step and an interrupt can be taken between
    // rounds. For LDIR at 0x8000, pc returns to 0x8000 and wz becomes 0x8001.
    pc = static_cast<uint16_t>(pc - 2);
    wz = static_cast<uint16_t>(pc + 1);
    setF(static_cast<uint8_t>((f & ~(FY | FX)) | ((pc >> 8) & (FY | FX))));
}

// INIR/INDR/OTIR/OTDR going round again also rework H and P/V from B.
template <Z80BusType Bus>
inline void BasicZ80<Bus>::blockIORepeat(uint8_t v) {
    // Runs after ioFlags() and blockRepeat(), since it modifies the flags they produced. With b =
    // 0x10, carry set and v = 0x80, t is 0x0F and H is set; its low three bits, 111, have odd
    // parity, so P/V is flipped.
    uint8_t flags = f;
    uint8_t t = b;
    bool half = false;
    if (flags & FC) {
        if (v & 0x80) {
            t = static_cast<uint8_t>(b - 1);
            half = (b & 0x0F) == 0;
        } else {
            t = static_cast<uint8_t>(b + 1);
            half = (b & 0x0F) == 0x0F;
        }
    }
    uint8_t oddParity = static_cast<uint8_t>((sz53p[t & 7] & FP) ^ FP);
    flags = static_cast<uint8_t>((flags & ~(FH | FP)) | (half ? FH : 0) | ((flags & FP) ^ oddParity));
    setF(flags);
}

// dir is +1 or -1 and moves both pointers after the copy. S, Z and C survive, so a loop may carry
// flags across the transfer.
template <Z80BusType Bus>
void BasicZ80<Bus>::ldBlock(int dir, bool repeat) {
    uint8_t v = rd(hl());
    wr(de(), v);
    idle(2);
    setHL(static_cast<uint16_t>(hl() + dir));
    setDE(static_cast<uint16_t>(de() + dir));
    // The count is decremented before the test, so BC = 0 wraps to 0xFFFF and the repeating form
    // copies 65536 bytes.
    uint16_t count = static_cast<uint16_t>(bc() - 1);
    setBC(count);
    // Bits 5 and 3 come from a + v: bit 3 goes straight across but bit 5 takes bit 1 of the sum.
    // If the instruction repeats, blockRepeat() overwrites both from pc.
    uint8_t n = static_cast<uint8_t>(a + v);
    setF(static_cast<uint8_t>((f & (FS | FZ | FC)) | (n & FX) | ((n & 0x02) ? FY : 0) | (count ? FP : 0)));
    if (repeat && count != 0) blockRepeat();
}

// Compares without changing a or carry. Repetition stops on a match or at BC = 0; afterwards Z
// tells whether a match was found and P/V whether BC is still non-zero.
template <Z80BusType Bus>
void BasicZ80<Bus>::cpBlock(int dir, bool repeat) {
    uint8_t v = rd(hl());
    idle(5);
    setHL(static_cast<uint16_t>(hl() + dir));
    uint16_t count = static_cast<uint16_t>(bc() - 1);
    setBC(count);
    uint8_t difference = static_cast<uint8_t>(a - v);
    uint8_t half = (a ^ v ^ difference) & FH;
    // The half borrow is subtracted once more for bits 5 and 3 only: a = 0x10 and v = 0x01 give a
    // difference of 0x0F but n = 0x0E.
    uint8_t n = static_cast<uint8_t>(difference - (half ? 1 : 0));
    setF(static_cast<uint8_t>((sz53[difference] & (FS | FZ)) | half | (n & FX) | ((n & 0x02) ? FY : 0) | FN |
                              (count ? FP : 0) | (f & FC)));
    wz = static_cast<uint16_t>(wz + dir);
    if (repeat && count != 0 && a != v) blockRepeat();
}

// The port is taken from BC before b is decremented, the reverse of outBlock(). b = 0 wraps to
// 255, so the repeating form transfers 256 bytes.
template <Z80BusType Bus>
void BasicZ80<Bus>::inBlock(int dir, bool repeat) {
    idle(1);
    uint16_t port = bc();
    uint8_t v = portIn(port);
    b = static_cast<uint8_t>(b - 1);
    wr(hl(), v);
    setHL(static_cast<uint16_t>(hl() + dir));
    wz = static_cast<uint16_t>(port + dir);
    // Masking c + dir to eight bits before adding v matters: c = 0xFF with dir = 1 contributes 0,
    // not 0x100, which would force a carry.
    setF(ioFlags(v, ((c + dir) & 0xFF) + v));
    if (repeat && b != 0) {
        blockRepeat();
        blockIORepeat(v);
    }
}

template <Z80BusType Bus>
void BasicZ80<Bus>::outBlock(int dir, bool repeat) {
    idle(1);
    uint8_t v = rd(hl());
    b = static_cast<uint8_t>(b - 1);  // the port address carries the decremented B
    portOut(bc(), v);
    setHL(static_cast<uint16_t>(hl() + dir));
    wz = static_cast<uint16_t>(bc() + dir);
    // l is read after HL has stepped, so the flags depend on the updated pointer. wz likewise uses
    // BC with b already decremented.
    setF(ioFlags(v, l + v));
    if (repeat && b != 0) {
        blockRepeat();
        blockIORepeat(v);
    }
}

// Opcodes 0x40 to 0x7F decode by bit fields; the block instructions are listed singly, and what
// remains does nothing beyond clearing q.
template <Z80BusType Bus>
void BasicZ80<Bus>::executeED(uint8_t opcode) {
    q = 0;
    if (opcode >= 0x40 && opcode < 0x80) {
        int y = (opcode >> 3) & 7, p = y >> 1;
        auto regPair = [&]() -> uint16_t { return p == 0 ? bc() : p == 1 ? de() : p == 2 ? hl() : sp; };
        switch (opcode & 7) {
        case 0: {  // IN r,(C); IN (C) only sets flags
            uint16_t port = bc();
            uint8_t v = portIn(port);
            setF(static_cast<uint8_t>(sz53p[v] | (f & FC)));
            // port was saved up front because the input may land in B or C, as with IN C,(C), and
            // wz needs the original address.
            wz = static_cast<uint16_t>(port + 1);
            switch (y) {
            case 0: b = v; break;
            case 1: c = v; break;
            case 2: d = v; break;
            case 3: e = v; break;
            case 4: h = v; break;
            case 5: l = v; break;
            case 7: a = v; break;
            default: break;
            }
            return;
        }
        case 1: {  // OUT (C),r; OUT (C),0
            uint8_t v;
            switch (y) {
            case 0: v = b; break;
            case 1: v = c; break;
            case 2: v = d; break;
            case 3: v = e; break;
            case 4: v = h; break;
            case 5: v = l; break;
            case 7: v = a; break;
            // Code 6 has no register, and the value driven out depends on the chip model: 0x00 for
            // nmos, 0xFF otherwise.
            default: v = model == Z80Model::nmos ? 0x00 : 0xFF; break;
            }
            uint16_t port = bc();
            portOut(port, v);
            wz = static_cast<uint16_t>(port + 1);
            return;
        }
        case 2:  // SBC HL,rr / ADC HL,rr
            idle(7);
            // Odd y selects ADC: 0x42 has y = 0 and is SBC HL,BC, while 0x4A has y = 1 and is ADC
            // HL,BC.
            if (y & 1) adc16(regPair());
            else sbc16(regPair());
            return;
        case 3: {  // LD (nn),rr / LD rr,(nn)
            uint16_t address = imm16();
            uint16_t next = static_cast<uint16_t>(address + 1);
            if (y & 1) {
                uint8_t lo = rd(address);
                uint8_t hi = rd(next);
                uint16_t v = static_cast<uint16_t>(hi << 8 | lo);
                switch (p) {
                case 0: setBC(v); break;
                case 1: setDE(v); break;
                case 2: setHL(v); break;
                default: sp = v; break;
                }
            } else {
                uint16_t v = regPair();
                wr(address, static_cast<uint8_t>(v));
                wr(next, static_cast<uint8_t>(v >> 8));
            }
            wz = next;
            return;
        }
        case 4: {  // NEG
            // Subtracting from zero reuses the SUB flags: 0x80 stays 0x80 with P/V and carry set,
            // and 0x00 gives zero with carry clear.
            uint8_t v = a;
            a = 0;
            alu(2, v);
            return;
        }
        case 5:  // RETN / RETI
            pc = wz = pop();
            // Restores the enable state that nmiEntry() left in iff2. The same line serves RETI
            // and the other encodings in this column.
            iff1 = iff2;
            return;
        case 6:  // IM 0/1/2 (the undocumented encodings included)
            // Only the low two bits of y count: 0x56 has y = 2 and selects mode 1, 0x5E has y = 3
            // and selects mode 2, and y of 4 to 7 repeats the pattern.
            interruptMode = (y & 3) == 2 ? 1 : (y & 3) == 3 ? 2 : 0;
            return;
        default:
            break;
        }
        switch (opcode) {
        case 0x47:  // LD I,A
            idle(1);
            i = a;
            return;
        case 0x4F:  // LD R,A: all eight bits
            idle(1);
            r = a;
            return;
        case 0x57:  // LD A,I
        case 0x5F:  // LD A,R
            idle(1);
            a = opcode == 0x57 ? i : r;
            // P/V exposes iff2, which lets a program save its interrupt state. Setting afterLDAIR
            // lets special() adjust that bit if an interrupt is accepted at the very next
            // boundary.
            setF(static_cast<uint8_t>(sz53[a] | (f & FC) | (iff2 ? FP : 0)));
            afterLDAIR = true;
            return;
        case 0x67: {  // RRD
            uint16_t address = hl();
            uint8_t v = rd(address);
            idle(4);
            // Rotates three nibbles right through the low half of a: a = 0x12 and memory 0x34
            // become 0x14 and 0x23. Memory must be written before a changes.
            wr(address, static_cast<uint8_t>(a << 4 | v >> 4));
            a = static_cast<uint8_t>((a & 0xF0) | (v & 0x0F));
            setF(static_cast<uint8_t>(sz53p[a] | (f & FC)));
            wz = static_cast<uint16_t>(address + 1);
            return;
        }
        case 0x6F: {  // RLD
            uint16_t address = hl();
            uint8_t v = rd(address);
            idle(4);
            // The same rotation to the left: a = 0x12 and memory 0x34 become 0x13 and 0x42.
            wr(address, static_cast<uint8_t>(v << 4 | (a & 0x0F)));
            a = static_cast<uint8_t>((a & 0xF0) | v >> 4);
            setF(static_cast<uint8_t>(sz53p[a] | (f & FC)));
            wz = static_cast<uint16_t>(address + 1);
            return;
        }
        default:
            return;  // ED 77, ED 7F: no operation
        }
    }
    switch (opcode) {
    case 0xA0: ldBlock(1, false); break;
    case 0xA8: ldBlock(-1, false); break;
    case 0xB0: ldBlock(1, true); break;
    case 0xB8: ldBlock(-1, true); break;
    case 0xA1: cpBlock(1, false); break;
    case 0xA9: cpBlock(-1, false); break;
    case 0xB1: cpBlock(1, true); break;
    case 0xB9: cpBlock(-1, true); break;
    case 0xA2: inBlock(1, false); break;
    case 0xAA: inBlock(-1, false); break;
    case 0xB2: inBlock(1, true); break;
    case 0xBA: inBlock(-1, true); break;
    case 0xA3: outBlock(1, false); break;
    case 0xAB: outBlock(-1, false); break;
    case 0xB3: outBlock(1, true); break;
    case 0xBB: outBlock(-1, true); break;
    default: break;  // undefined ED codes: 8 T-states, no effect
    }
}

// ---------------------------------------------------------------------------------
// Saved state

template <Z80BusType Bus>
void BasicZ80<Bus>::saveState(StateWriter& w) const {
    // The field order and widths form the saved format and must match loadState() exactly. prevQ_
    // is left out because execute() and executeIndexed() both set it before any instruction reads
    // it.
    for (uint8_t v : {a, f, b, c, d, e, h, l, a2, f2, b2, c2, d2, e2, h2, l2}) w.u8(v);
    w.u16(ix);
    w.u16(iy);
    w.u16(sp);
    w.u16(pc);
    w.u8(i);
    w.u8(r);
    w.boolean(iff1);
    w.boolean(iff2);
    w.u8(static_cast<uint8_t>(interruptMode));
    w.boolean(halted);
    w.boolean(irqLine);
    w.boolean(nmiLine_);
    w.boolean(nmiPending);
    w.boolean(eiDelay);
    w.boolean(afterLDAIR);
    w.u8(pendingPrefix);
    w.u16(wz);
    w.u8(q);
    w.u64(tStates);
}

// Everything is read into a copy that replaces the CPU only at the end, so a truncated or invalid
// state leaves the running CPU unchanged. Starting from *this keeps the members that are not in
// the stream, such as bus and model.
template <Z80BusType Bus>
void BasicZ80<Bus>::loadState(StateReader& reader) {
    BasicZ80 next = *this;
    bool bad = false;
    auto flag = [&](bool& out) {
        uint8_t v = reader.u8();
        // A flag byte must be exactly 0 or 1. Errors are collected in bad, and reading continues
        // to the last field before they are reported.
        bad |= v > 1;
        out = v != 0;
    };
    for (uint8_t* v : {&next.a, &next.f, &next.b, &next.c, &next.d, &next.e, &next.h, &next.l, &next.a2, &next.f2,
                       &next.b2, &next.c2, &next.d2, &next.e2, &next.h2, &next.l2})
        *v = reader.u8();
    next.ix = reader.u16();
    next.iy = reader.u16();
    next.sp = reader.u16();
    next.pc = reader.u16();
    next.i = reader.u8();
    next.r = reader.u8();
    flag(next.iff1);
    flag(next.iff2);
    uint8_t mode = reader.u8();
    bad |= mode > 2;
    next.interruptMode = mode;
    flag(next.halted);
    flag(next.irqLine);
    flag(next.nmiLine_);
    flag(next.nmiPending);
    flag(next.eiDelay);
    flag(next.afterLDAIR);
    next.pendingPrefix = reader.u8();
    // Only the values op<>() can store are accepted; special() would treat other non-zero values
    // as a DD prefix.
    bad |= next.pendingPrefix != 0 && next.pendingPrefix != 0xDD && next.pendingPrefix != 0xFD;
    next.wz = reader.u16();
    next.q = reader.u8();
    next.prevQ_ = 0;
    next.tStates = reader.u64();
    // Marking the reader as failed tells the caller about bad values the same way as a short read,
    // and the next test then covers both cases.
    if (bad) reader.fail();
    if (reader.failed()) return;
    *this = next;
}

#undef VZ80_X256
#undef VZ80_X16
#undef VZ80_X4

}  // namespace vantile::z80
