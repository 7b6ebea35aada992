/*
 * Manages stack frames, the user stack pointer and the privileged control instructions. The
 * privileged methods test supervisor before changing anything and otherwise raise vector 8 with
 * the address of the opcode. While the processor is in supervisor mode, regs[15] is the active
 * stack pointer and otherSP holds the user one. RTE reloads status and pc from the stack and
 * continues through jump instead of a prefetch.
 */
#pragma once
// LINK, UNLK, MOVE USP, RESET, STOP, RTE, TRAPV.

#include "cpu/m68000/M68000Access.hpp"

namespace vantile::m68000 {

template <M68000BusType Bus>
void BasicM68000<Bus>::opLink(uint16_t op) {
    const int reg = op & 7;
    // Taken from irc before fetchExtension replaces it; where that fetch falls relative to the two
    // pushes depends on scc().
    uint32_t disp = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(irc)));
    if (!scc()) fetchExtension();
    const uint32_t v = regs[8 + reg];  // LINK A7 pushes A7 as it was
    regs[15] -= 4;
    const uint32_t sp = regs[15];
    if (sp & 1) fault(sp, 0x01);
    writeWord(sp, static_cast<uint16_t>(v >> 16));
    writeWord(sp + 2, static_cast<uint16_t>(v));
    if (scc()) fetchExtension();
    // The frame pointer is the stack pointer after the push and before the displacement. LINK
    // A6,#-8 with A7 = 0x1000 stores A6 at 0x0FFC, sets A6 to 0x0FFC and A7 to 0x0FF4.
    regs[8 + reg] = regs[15];
    regs[15] += disp;
    prefetch();
}

template <M68000BusType Bus>
void BasicM68000<Bus>::opUnlk(uint16_t op) {
    const int reg = op & 7;
    const uint32_t a = regs[8 + reg];
    if (a & 1) {
        pcAhead = true;
        fault(a, 0x11);
    }
    regs[15] = a;
    uint32_t hi = readWord(a);
    uint32_t v = hi << 16 | readWord(a + 2);
    regs[15] = a + 4;
    // Assigned after regs[15], so UNLK A7 ends with the value loaded from the stack and not with a
    // + 4.
    regs[8 + reg] = v;
    prefetch();
}

template <M68000BusType Bus>
void BasicM68000<Bus>::opMoveUSP(uint16_t op, bool toUSP) {
    if (!supervisor) {
        trapException(8, pc - 2);
        return;
    }
    if (toUSP)
        otherSP = regs[8 + (op & 7)];
    else
        regs[8 + (op & 7)] = otherSP;
    prefetch();
}

template <M68000BusType Bus>
void BasicM68000<Bus>::opReset() {
    if (!supervisor) {
        trapException(8, pc - 2);
        return;
    }
    // The bus sees the reset 4 cycles in, and the other 124 pass afterwards.
    cycles += 4;
    bus->resetInstruction();
    cycles += 124;
    if (scc()) instructionCost += 154;
    prefetch();
}

template <M68000BusType Bus>
void BasicM68000<Bus>::opStop() {
    if (!supervisor) {
        trapException(8, pc - 2);
        return;
    }
    // The new status word is already waiting in irc, so no fetch is needed. Neither path
    // prefetches, because execution halts here.
    const uint16_t value = irc;
    if (scc()) {
        pc += 4;
        notifyProgramWord();
        stopped = true;
        setSR(value);
        stopWipe = true;
        return;
    }
    setSR(value);
    cycles += 4;
    stopped = true;
}

template <M68000BusType Bus>
void BasicM68000<Bus>::opRte() {
    if (!supervisor) {
        trapException(8, pc - 2);
        return;
    }
    const uint32_t sp = regs[15];
    uint16_t newSR;
    uint32_t newPC;
    if (scc()) {
        // The top four bits of the word at sp + 6 give the frame format, which decides how many
        // bytes to pop: 0x8 releases 58.
        const uint16_t format = readWord(sp + 6) >> 12;
        uint32_t length;
        switch (format) {
        case 0x0: length = 8; break;
        case 0x8: length = 58; break;
        case 0xF: length = 34; break;  // the long frame this processor pushes itself
        // An unknown format raises vector 14 before the status or stack pointer has changed.
        default: trapException(14, pc); return;
        }
        newSR = readWord(sp);
        uint32_t hi = readWord(sp + 2);
        newPC = hi << 16 | readWord(sp + 4);
        regs[15] = sp + length;
    } else {
        newSR = readWord(sp);
        uint32_t hi = readWord(sp + 2);
        newPC = hi << 16 | readWord(sp + 4);
        regs[15] = sp + 6;
    }
    // The stack pointer is advanced before this, because the restored status may leave supervisor
    // mode and make regs[15] the user stack.
    setSR(newSR);
    jump(newPC);
}

template <M68000BusType Bus>
void BasicM68000<Bus>::opTrapv() {
    if (!flagV) {
        prefetch();
        return;
    }
    skipWord();
    uint16_t saved = enterSupervisor();
    exceptionFrame(7, pc - 2, saved);
}

}  // namespace vantile::m68000
