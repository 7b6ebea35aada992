/*
 * Carries out the 68000's data-transfer instructions on the register file and the bus. A handler
 * picks its fields out of the opcode word, reads an operand or computes an address, stores the
 * result and refills the instruction queue with prefetch. irc holds the next extension word, so it
 * is used first and fetchExtension then moves past it. The order of steps matters: a faulting
 * access leaves the handler at once, and the fault handling works from the registers and flags as
 * they then stand.
 */
#pragma once
// MOVE, MOVEA, MOVEP, LEA, PEA, SWAP, EXT.

#include "cpu/m68000/M68000Access.hpp"

namespace vantile::m68000 {

// The destination field holds its register in bits 11-9 and its mode in bits 8-6, the reverse of
// the source. Opcode 0x2081 gives smode 0, sreg 1, dmode 2, dreg 0: D1 to (A0). Size codes are 0
// byte, 1 word, 2 long.
template <M68000BusType Bus>
void BasicM68000<Bus>::opMove(uint16_t op, int size) {
    const int smode = (op >> 3) & 7, sreg = op & 7;
    const bool oldN = flagN, oldZ = flagZ, oldV = flagV, oldC = flagC;
    // Comes before any use of irc for the destination, since the source's extension words stand
    // first in the instruction stream.
    const uint32_t v = readOperand(smode, sreg, size);
    const int dmode = (op >> 6) & 7, dreg = (op >> 9) & 7;
    uint32_t& an = regs[8 + dreg];
    // A long written to an odd address faults part-way through the flag update: with
    // a register or immediate source the (An) and (An)+ forms have changed no flag yet
    // and the others only N and Z; with a memory source (An) and (An)+ have the flags
    // of the low word. An absolute destination has all four set from the value, except
    // (xxx).L from a memory source, whose write comes before the flags of the high word.
    auto writeSized = [&](uint32_t a, uint32_t value, int sz) {
        if (sz == 2 && (a & 1) && !scc() && dmode != 7) {
            const bool registerSource = smode <= 1 || (smode == 7 && sreg == 4);
            if (dmode == 2 || dmode == 3) {
                if (registerSource) {
                    flagN = oldN;
                    flagZ = oldZ;
                    flagV = oldV;
                    flagC = oldC;
                } else {
                    // A value of 0x00018000 sets N here from its low word 0x8000, while as a long
                    // it would clear N.
                    setLogicFlags(value, 1);
                }
            } else if (registerSource) {
                flagV = oldV;
                flagC = oldC;
            }
        }
        this->writeSized(a, value, sz);
    };
    switch (dmode) {
    case 0:
        setLogicFlags(v, size);
        setDSized(dreg, v, size);
        prefetch();
        return;
    case 2:
        setLogicFlags(v, size);
        displacementLag = false;
        // With pcAhead alone set, routeFault stacks pc + 2 should the write fault.
        pcAhead = true;
        writeSized(an, v, size);
        prefetch();
        return;
    case 3:
        setLogicFlags(v, size);
        displacementLag = false;
        pcAhead = true;
        writeSized(an, v, size);
        // After the write, so that a write that faults leaves An where it was.
        an += static_cast<uint32_t>(increment(dreg, size));
        prefetch();
        return;
    case 4:
        setLogicFlags(v, size);
        if (size == 2 && (an & 1) && !scc()) {
            // An odd long destination faults after the prefetch read, with An and the
            // instruction register unchanged.
            skipWord();
            fault(an - 2, 0x01);
        }
        prefetch();
        if (size == 0) {
            // A7 moves by 2 even for a byte, which keeps the stack pointer even.
            an -= dreg == 7 ? 2 : 1;
            writeByte(an, static_cast<uint8_t>(v));
        } else if (size == 1) {
            an -= 2;
            writeWord(an, static_cast<uint16_t>(v));
        } else {
            const uint32_t old = an;
            // An steps down in two halves, so a fault shows how far the move got. From 0x1000 the
            // low word goes to 0x0FFE, then the high word to 0x0FFC.
            an = old - 2;
            if ((old - 4) & 1) fault(old - 2, 0x01);
            writeWord(old - 2, static_cast<uint16_t>(v));
            an = old - 4;
            writeWord(old - 4, static_cast<uint16_t>(v >> 16));
        }
        return;
    case 5: {
        uint32_t a = an + static_cast<uint32_t>(static_cast<int16_t>(irc));
        fetchExtension();
        // With both set, the -2 and +2 in routeFault cancel and a fault stacks pc as it stands.
        displacementLag = pcAhead = true;
        setLogicFlags(v, size);
        writeSized(a, v, size);
        prefetch();
        return;
    }
    case 6: {
        cycles += 2;
        uint32_t a = an + index(irc);
        fetchExtension();
        displacementLag = pcAhead = true;
        setLogicFlags(v, size);
        writeSized(a, v, size);
        prefetch();
        return;
    }
    default:
        if (dreg == 0) {
            uint32_t a = static_cast<uint32_t>(static_cast<int16_t>(irc));
            fetchExtension();
            setLogicFlags(v, size);
            writeSized(a, v, size);
            prefetch();
            return;
        }
        {
            const bool memorySource = smode >= 2 && !(smode == 7 && sreg == 4);
            uint32_t hi = fetchExtension();
            if (!scc() && memorySource) {
                // The 68000 overlaps the write with the fetch of the low address word;
                // a long's flags are still those of its low word when that write faults.
                const uint32_t a = hi << 16 | irc;
                setLogicFlags(v, size == 2 && (a & 1) ? 1 : size);
                writeSized(a, v, size);
                fetchExtension();
                prefetch();
                return;
            }
            uint32_t lo = fetchExtension();
            setLogicFlags(v, size);
            writeSized(hi << 16 | lo, v, size);
            prefetch();
        }
        return;
    }
}

// A word source is sign-extended and replaces the full register: 0x8000 gives 0xFFFF8000. The
// flags are left alone, unlike in opMove.
template <M68000BusType Bus>
void BasicM68000<Bus>::opMovea(uint16_t op, int size) {
    uint32_t v = readOperand((op >> 3) & 7, op & 7, size);
    if (size == 1) v = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v)));
    regs[8 + ((op >> 9) & 7)] = v;
    prefetch();
}

// Transfers alternate bytes, high byte first. Writing the long 0x11223344 puts 0x11 at a, 0x22 at
// a + 2, 0x33 at a + 4 and 0x44 at a + 6.
template <M68000BusType Bus>
void BasicM68000<Bus>::opMovep(uint16_t op) {
    uint32_t a = regs[8 + (op & 7)] + static_cast<uint32_t>(static_cast<int16_t>(irc));
    fetchExtension();
    const int dn = (op >> 9) & 7;
    switch ((op >> 6) & 3) {
    case 0: {
        uint32_t hi = readByte(a);
        uint32_t lo = readByte(a + 2);
        regs[dn] = (regs[dn] & 0xFFFF0000u) | hi << 8 | lo;
        break;
    }
    case 1: {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = v << 8 | readByte(a + 2 * i);
        regs[dn] = v;
        break;
    }
    case 2:
        writeByte(a, static_cast<uint8_t>(regs[dn] >> 8));
        writeByte(a + 2, static_cast<uint8_t>(regs[dn]));
        break;
    default:
        for (int i = 0; i < 4; ++i) writeByte(a + 2 * i, static_cast<uint8_t>(regs[dn] >> (24 - 8 * i)));
        break;
    }
    prefetch();
}

// The address of a control mode as LEA and PEA compute it.
template <M68000BusType Bus>
uint32_t BasicM68000<Bus>::controlAddress(int mode, int reg) {
    // The decoder's control set admits modes 2, 5, 6 and 7 with registers 0 to 3, so the outer
    // default stands for mode 7 and the inner one for d8(PC,Xn).
    switch (mode) {
    case 2: return regs[8 + reg];
    case 5: {
        uint32_t a = regs[8 + reg] + static_cast<uint32_t>(static_cast<int16_t>(irc));
        fetchExtension();
        return a;
    }
    case 6: {
        cycles += 2;
        uint32_t a = regs[8 + reg] + index(irc);
        fetchExtension();
        cycles += 2;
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
            // A separate statement fixes the order, high word first, which the operands of one
            // expression would not.
            uint32_t hi = fetchExtension();
            return hi << 16 | fetchExtension();
        }
        case 2: {
            // Computed before fetchExtension, while pc is still the address of the displacement
            // word, the base that PC-relative modes use.
            uint32_t a = pc + static_cast<uint32_t>(static_cast<int16_t>(irc));
            fetchExtension();
            return a;
        }
        default: {
            cycles += 2;
            uint32_t a = pc + index(irc);
            fetchExtension();
            cycles += 2;
            return a;
        }
        }
    }
}

template <M68000BusType Bus>
void BasicM68000<Bus>::opLea(uint16_t op) {
    uint32_t a = controlAddress((op >> 3) & 7, op & 7);
    regs[8 + ((op >> 9) & 7)] = a;
    prefetch();
}

template <M68000BusType Bus>
void BasicM68000<Bus>::opPea(uint16_t op) {
    const int mode = (op >> 3) & 7, reg = op & 7;
    uint32_t a = controlAddress(mode, reg);
    // The absolute forms push before the prefetch and the other modes after it, which decides how
    // far the queue has moved when the push faults.
    if (mode == 7 && reg <= 1) {
        push32(a);
        prefetch();
    } else {
        prefetch();
        push32(a);
    }
}

template <M68000BusType Bus>
void BasicM68000<Bus>::opSwap(uint16_t op) {
    uint32_t& d = regs[op & 7];
    d = d >> 16 | d << 16;
    setLogicFlags(d, 2);
    prefetch();
}

template <M68000BusType Bus>
void BasicM68000<Bus>::opExt(uint16_t op, bool isLong) {
    uint32_t& d = regs[op & 7];
    if (isLong) {
        d = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(d)));
        setLogicFlags(d, 2);
    } else {
        // Extends the low byte into the low word and keeps the upper half: 0x12340080 becomes
        // 0x1234FF80 with N set.
        uint32_t w = static_cast<uint16_t>(static_cast<int16_t>(static_cast<int8_t>(d)));
        d = (d & 0xFFFF0000u) | w;
        setLogicFlags(w, 1);
    }
    prefetch();
}

}  // namespace vantile::m68000
