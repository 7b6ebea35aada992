/*
 * Moves a set of registers to or from consecutive memory, as chosen by a 16-bit mask in the
 * extension word. Both methods fetch the mask before resolving the address, because the address
 * may need extension words of its own, then walk the mask from bit 0 up and finish with a
 * prefetch. Addresses advance in a local variable, and a stepping base register is written once,
 * after the loop.
 */
#pragma once
// MOVEM, registers to memory and memory to registers.

#include "cpu/m68000/M68000Access.hpp"

#include <bit>

namespace vantile::m68000 {

template <M68000BusType Bus>
void BasicM68000<Bus>::opMovemToMem(uint16_t op) {
    const uint16_t mask = fetchExtension();
    const bool isLong = op & 0x40;
    const int mode = (op >> 3) & 7, reg = op & 7;
    // When scc() is true the cost grows per register: a long transfer with mask 0x0007 adds 3 * 11
    // = 33.
    if (scc()) instructionCost += std::popcount(mask) * (isLong ? 11 : 7);
    if (mode == 4) {
        displacementLag = false;
        pcAhead = true;
        const uint32_t step = isLong ? 4 : 2;
        uint32_t a = regs[8 + reg];
        if (mask && (a & 1)) fault(a - 2, 0x01);
        // Predecrement reverses the mask: bit 0 is A7 (regs[15]) and bit 15 is D0. A base register
        // in the list is stored with its starting value, since a is written back only after the
        // loop.
        for (int i = 0; i < 16; ++i) {
            if (!(mask & (1 << i))) continue;
            const uint32_t v = regs[15 - i];
            a -= step;
            if (isLong) {
                writeWord(a + 2, static_cast<uint16_t>(v));
                writeWord(a, static_cast<uint16_t>(v >> 16));
            } else {
                writeWord(a, static_cast<uint16_t>(v));
            }
        }
        regs[8 + reg] = a;
    } else {
        uint32_t a = eaCalc(mode, reg, isLong ? 2 : 1);
        displacementLag = false;
        pcAhead = true;
        for (int i = 0; i < 16; ++i) {
            if (!(mask & (1 << i))) continue;
            if (isLong) {
                writeLong(a, regs[i]);
                a += 4;
            } else {
                writeWord(a, static_cast<uint16_t>(regs[i]));
                a += 2;
            }
        }
    }
    prefetch();
}

template <M68000BusType Bus>
void BasicM68000<Bus>::opMovemToReg(uint16_t op) {
    const uint16_t mask = fetchExtension();
    const bool isLong = op & 0x40;
    const int mode = (op >> 3) & 7, reg = op & 7;
    if (scc()) instructionCost += std::popcount(mask) * (isLong ? 11 : 7);
    const bool pcRelative = mode == 7 && (reg == 2 || reg == 3);
    uint32_t a;
    if (mode == 3) {
        a = regs[8 + reg];
    } else {
        a = eaCalc(mode, reg, isLong ? 2 : 1);
    }
    displacementLag = false;
    pcAhead = true;
    auto word = [&](uint32_t at) -> uint32_t {
        if (!pcRelative) return readWord(at);
        if (at & 1) fault(at, 0x12);
        return readPCWord(at);
    };
    for (int i = 0; i < 16; ++i) {
        if (!(mask & (1 << i))) continue;
        if (isLong) {
            uint32_t hi = word(a);
            regs[i] = hi << 16 | word(a + 2);
            a += 4;
        } else {
            // Word loads fill the whole register, data registers included: 0x8000 becomes
            // 0xFFFF8000.
            regs[i] = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(word(a))));
            a += 2;
        }
    }
    // Reads one more word past the last transfer, even for an empty mask; the value is dropped but
    // the access still happens.
    if (!scc()) word(a);
    // Coming after the loop, this replaces a value just loaded into the base register.
    if (mode == 3) regs[8 + reg] = a;
    prefetch();
}

}  // namespace vantile::m68000
