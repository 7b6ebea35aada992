/*
 * Interprets instruction words against a cycle budget. run adds to the budget, then fetches a
 * word, moves pc past it and hands it to step until the budget is spent. step selects the
 * operation by the top seven bits and moves operands through the register and pointer helpers,
 * many of which have side effects: they can pop or push the stack, step a pointer or call the bus.
 * A write to pc adds its penalty to extraCycles_, which run clears before each step and step
 * charges at the end. p follows from x and y, and is recomputed when needed instead of at each
 * write to them.
 */
#pragma once
// The SSP1601's member definitions, for the file that instantiates it on its bus.

#include "cpu/ssp1601/SSP1601.hpp"

namespace vantile::ssp1601 {

template <class Bus>
void SSP1601<Bus>::reset() {
    x = y = 0;
    a = 0;
    st = 0;
    stackPointer = 0;
    pc = 0x400;
    p = 0;
    r.fill(0);
    ram.fill(0);
    stack.fill(0);
}

template <class Bus>
uint16_t SSP1601<Bus>::programWord(uint16_t w) const { return bus->readProgram(w); }

// The word after the instruction. A member, not a lambda in step(): a closure that is not
// inlined lives on the stack, which the sanitizers set up and check on every instruction.
template <class Bus>
uint16_t SSP1601<Bus>::immediate() {
    uint16_t v = bus->readProgram(pc);  // not through programWord: a call fewer per fetch
    pc = static_cast<uint16_t>(pc + 1);
    return v;
}

// stackPointer is the next free slot and may rest at 6. The push after that wraps to slot 0 and
// overwrites the oldest value.
template <class Bus>
void SSP1601<Bus>::push(uint16_t v) {
    if (stackPointer >= 6) stackPointer = 0;
    stack[stackPointer] = v;
    ++stackPointer;
}

// Undoes push around the same ring: after seven pushes the pointer is 1, so pops return slot 0,
// then slot 5. Popping at 0 does not fail, it returns what slot 5 holds.
template <class Bus>
uint16_t SSP1601<Bus>::pop() {
    stackPointer = stackPointer == 0 ? 5 : static_cast<uint16_t>(stackPointer - 1);
    return stack[stackPointer];
}

// Reading can change state: 5 pops the stack, 7 refreshes p and 15 notifies the bus. Call it once
// for each operand and keep the value. Registers 8 to 14 reach the bus as 0 to 6.
template <class Bus>
uint16_t SSP1601<Bus>::regRead(int reg) {
    switch (reg) {
    case 0: return 0xFFFF;
    case 1: return x;
    case 2: return y;
    case 3: return static_cast<uint16_t>(a >> 16);
    case 4: return st;
    case 5: return pop();
    case 6: return pc;
    case 7:
        p = product();
        return static_cast<uint16_t>(p >> 16);
    case 15:
        bus->accumulatorLowRead();
        return static_cast<uint16_t>(a);
    default: return bus->readExternal(reg - 8);
    }
}

template <class Bus>
void SSP1601<Bus>::regWrite(int reg, uint16_t v) {
    switch (reg) {
    case 0: break;
    case 1: x = v; break;
    case 2: y = v; break;
    case 3: a = (a & 0xFFFF) | uint32_t(v) << 16; break;
    case 4: st = v; break;
    case 5: push(v); break;
    // Writing pc is a jump and costs one cycle more, so a register move into pc takes two.
    case 6:
        pc = v;
        extraCycles_ += 1;
        break;
    // A write to the product is dropped, because p is always derived from x and y.
    case 7: break;
    case 15: a = (a & 0xFFFF0000u) | v; break;
    default: bus->writeExternal(reg - 8, v); break;
    }
}

// Bit 8 of op picks the bank, bits 0-1 the pointer and bits 2-3 the step mode. Pointer 3 has no
// register: the mode bits address words 0 to 3 of the bank directly. The word is read before the
// pointer moves.
template <class Bus>
uint16_t SSP1601<Bus>::pointerRead(int op) {
    int j = (op >> 8) & 1, ri = op & 3, m = (op >> 2) & 3;
    if (ri == 3) return ram[j * 256 + m];
    uint8_t& reg = pointer(op);
    uint16_t v = ram[j * 256 + reg];
    if (m == 1) {
        reg = static_cast<uint8_t>(reg + 1);
    } else if (m >= 2) {
        // Modulo steps: the low st & 7 bits wrap (none: all eight).
        const int delta = m == 2 ? -1 : 1, k = st & 7;
        // With st & 7 = 3 the mask is 7: stepping 0x17 up gives 0x10, and stepping 0x10 down gives
        // 0x17. The bits above the mask stay put.
        const uint8_t mask = k == 0 ? 0xFF : static_cast<uint8_t>((1 << k) - 1);
        reg = static_cast<uint8_t>((reg & ~mask) | ((reg + delta) & mask));
    }
    return v;
}

// Takes the same fields as pointerRead, but the steps here ignore st: modes 1 and 3 both add one
// over all eight bits.
template <class Bus>
void SSP1601<Bus>::pointerWrite(int op, uint16_t v) {
    int j = (op >> 8) & 1, ri = op & 3, m = (op >> 2) & 3;
    if (ri == 3) {
        ram[j * 256 + m] = v;
        return;
    }
    uint8_t& reg = pointer(op);
    ram[j * 256 + reg] = v;
    if (m == 1 || m == 3) reg = static_cast<uint8_t>(reg + 1);
    if (m == 2) reg = static_cast<uint8_t>(reg - 1);
}

// Double indirection: the RAM word is itself a program address and is incremented in RAM, while
// the pointer register stays. A word of 0x1234 yields the program word at 0x1234 and becomes
// 0x1235. Modes other than 0 give 0 and leave RAM alone, except with pointer 3.
template <class Bus>
uint16_t SSP1601<Bus>::pointer2Read(int op) {
    int j = (op >> 8) & 1, ri = op & 3, m = (op >> 2) & 3;
    int index;
    if (ri == 3) index = j * 256 + m;
    else if (m == 0) index = j * 256 + pointer(op);
    else return 0;
    uint16_t w = ram[index];
    ram[index] = static_cast<uint16_t>(w + 1);
    return programWord(w);
}

// Bits 4-7 choose the flag and bit 8 the value it must have: 0x2000 in st is zero, 0x8000 is
// negative. Other codes are never met.
template <class Bus>
bool SSP1601<Bus>::condition(int op) const {
    bool bit8 = (op >> 8) & 1;
    switch ((op >> 4) & 0xF) {
    case 0x0: return true;
    case 0x5: return ((st & 0x2000) != 0) == bit8;
    case 0x7: return ((st & 0x8000) != 0) == bit8;
    default: return false;
    }
}

template <class Bus>
void SSP1601<Bus>::arithmeticFlags(uint32_t result) {
    st &= 0x0FFF;
    if (result == 0) st |= 0x2000;
    else if (result & 0x80000000u) st |= 0x8000;
}

// Clears just the zero and negative bits, where arithmeticFlags clears all of the top four.
template <class Bus>
void SSP1601<Bus>::logicFlags() {
    st &= 0x5FFF;
    if (a == 0) st |= 0x2000;
    else if (a & 0x80000000u) st |= 0x8000;
}

// An instruction may overshoot, leaving cycles negative, and the next call repays it: a two-cycle
// jump under run(1) leaves -1, so run(10) then has 9 to spend.
template <class Bus>
void SSP1601<Bus>::run(int64_t n) {
    cycles += n;
    while (cycles > 0) {
        uint16_t op = bus->readProgram(pc);
        pc = static_cast<uint16_t>(pc + 1);
        extraCycles_ = 0;
        step(op);
    }
    // Brings p up to date with x and y for whoever reads or saves the field between runs.
    p = product();
}

template <class Bus>
void SSP1601<Bus>::step(uint16_t op) {
    int cost = 1;
    int d = (op >> 4) & 0xF, s = op & 0xF;
    switch (op >> 9) {
    case 0x00:
        // The full 32-bit product goes to a; the general path below would move its high half
        // alone. Word 0 does nothing but take its cycle.
        if (op == 0x0037) {
            p = product();
            a = p;
        } else if (op != 0) {
            // The external registers (8-14) straight to the bus, the common case
            // written out here: regRead and regWrite are a call each under the sanitizers.
            const uint16_t v = s >= 8 && s < 15 ? bus->readExternal(s - 8) : regRead(s);
            if (d >= 8 && d < 15) bus->writeExternal(d - 8, v);
            else regWrite(d, v);
        }
        break;
    case 0x01: regWrite(d, pointerRead(op)); break;
    case 0x02: pointerWrite(op, regRead(d)); break;
    case 0x03: a = (a & 0xFFFF) | uint32_t(ram[op & 0x1FF]) << 16; break;
    case 0x04: {
        const uint16_t v = bus->readProgram(pc);
        // pc must be past the immediate before the write, since d may be 6 and replace pc.
        pc = static_cast<uint16_t>(pc + 1);
        if (d >= 8 && d < 15) bus->writeExternal(d - 8, v);
        else regWrite(d, v);
        cost = 2;
        break;
    }
    case 0x05:
        regWrite(d, pointer2Read(op));
        cost = 3;
        break;
    case 0x06:
        pointerWrite(op, immediate());
        cost = 2;
        break;
    case 0x07: ram[op & 0x1FF] = static_cast<uint16_t>(a >> 16); break;
    case 0x09: regWrite(d, pointer(op)); break;
    case 0x0A: pointer(op) = static_cast<uint8_t>(regRead(d)); break;
    case 0x0C: case 0x0D: case 0x0E: case 0x0F: r[(op >> 8) & 7] = static_cast<uint8_t>(op); break;
    // The target word is fetched even if the call is not taken, so pc skips it either way. The
    // pushed pc is therefore the instruction after the call, and a move from register 5 to
    // register 6 returns there.
    case 0x24: {
        uint16_t target = immediate();
        if (condition(op)) {
            push(pc);
            pc = target;
        }
        cost = 2;
        break;
    }
    case 0x25:
        regWrite(d, programWord(static_cast<uint16_t>(a >> 16)));
        cost = 3;
        break;
    case 0x26: {
        const uint16_t target = bus->readProgram(pc);
        pc = static_cast<uint16_t>(pc + 1);
        // condition() with its always case first, written out: most jumps take it.
        if ((op & 0xF0) == 0 || condition(op)) pc = target;
        cost = 2;
        break;
    }
    case 0x48:
        if (condition(op)) {
            switch (op & 7) {
            case 2: a = static_cast<uint32_t>(static_cast<int32_t>(a) >> 1); break;
            case 3: a <<= 1; break;
            case 6: a = 0u - a; break;
            // Absolute value; 0x80000000 negates to itself and stays negative.
            case 7:
                if (static_cast<int32_t>(a) < 0) a = 0u - a;
                break;
            default: break;
            }
            logicFlags();
        }
        break;
    // The product uses the old x and y, and only then are the next pair loaded, so each sum lags
    // its operands by one instruction. The low nibble addresses bank 0 for x, the next nibble bank
    // 1 for y.
    case 0x1B: case 0x4B: case 0x5B: {
        if ((op >> 9) == 0x5B) {
            a = 0;
            st = static_cast<uint16_t>((st & 0x0FFF) | 0x2000);
        } else {
            p = product();
            a = (op >> 9) == 0x1B ? a - p : a + p;
            logicFlags();
        }
        x = pointerRead(op & 0x0F);
        y = pointerRead(((op >> 4) & 0x0F) | 0x100);
        break;
    }
    default: {
        int kind = op >> 13;
        if (kind != 1 && kind < 3) break;
        uint32_t v;
        switch ((op >> 9) & 0xF) {
        case 0x0:
            // a and p enter as full 32-bit operands; other sources fill the high half above a zero
            // low half.
            if (s == 3) v = a;
            else if (s == 7) v = p = product();
            else v = uint32_t(regRead(s)) << 16;
            break;
        case 0x1: v = uint32_t(pointerRead(op)) << 16; break;
        case 0x3: v = uint32_t(ram[op & 0x1FF]) << 16; break;
        case 0x4:
            v = uint32_t(immediate()) << 16;
            cost = 2;
            break;
        case 0x5:
            v = uint32_t(pointer2Read(op)) << 16;
            cost = 3;
            break;
        case 0x9: v = uint32_t(pointer(op)) << 16; break;
        case 0xC: v = uint32_t(op & 0xFF) << 16; break;
        // Unknown operand forms must leave here, before v is used unset, yet still pay their
        // cycles.
        default: cycles -= cost + extraCycles_; return;
        }
        switch (kind) {
        case 1: a -= v; arithmeticFlags(a); break;
        // A compare: the flags are set from the difference and a is kept.
        case 3: arithmeticFlags(a - v); break;
        case 4: a += v; arithmeticFlags(a); break;
        case 5: a &= v; logicFlags(); break;
        case 6: a |= v; logicFlags(); break;
        case 7: a ^= v; logicFlags(); break;
        default: break;
        }
        break;
    }
    }
    cycles -= cost + extraCycles_;
}

// The order and widths must match load. extraCycles_ is left out because run clears it before each
// instruction.
template <class Bus>
void SSP1601<Bus>::save(StateWriter& w) const {
    w.u16(x);
    w.u16(y);
    w.u32(a);
    w.u16(st);
    w.u16(stackPointer);
    w.u16(pc);
    w.u32(p);
    for (uint8_t v : r) w.u8(v);
    for (uint16_t v : ram) w.u16(v);
    for (uint16_t v : stack) w.u16(v);
    w.i64(cycles);
}

// Everything is read into locals first, so a short or rejected state returns before a member is
// touched.
template <class Bus>
void SSP1601<Bus>::load(StateReader& rd) {
    uint16_t nx = rd.u16(), ny = rd.u16();
    uint32_t na = rd.u32();
    uint16_t nst = rd.u16(), nsp = rd.u16(), npc = rd.u16();
    uint32_t np = rd.u32();
    std::array<uint8_t, 8> nr{};
    for (auto& v : nr) v = rd.u8();
    std::array<uint16_t, 512> nram{};
    for (auto& v : nram) v = rd.u16();
    std::array<uint16_t, 6> nstack{};
    for (auto& v : nstack) v = rd.u16();
    int64_t ncycles = rd.i64();
    if (rd.failed()) return;
    // The stack has six slots (the pointer may stand after the last); the budget only
    // ever overshoots by one instruction, so a large one is damage.
    if (nsp > 6 || ncycles < -16 || ncycles > 16) {
        rd.fail();
        return;
    }
    x = nx;
    y = ny;
    a = na;
    st = nst;
    stackPointer = nsp;
    pc = npc;
    p = np;
    r = nr;
    ram = nram;
    stack = nstack;
    cycles = ncycles;
}

}  // namespace vantile::ssp1601
