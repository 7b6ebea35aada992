/*
 * Changes the program flow by condition, displacement, address or popped return address. On entry
 * pc is the address of the word after the opcode and irc holds that word, so displacements are
 * added to pc as it stands. Taken branches leave the displacement in irc, since the queue reload
 * in jump replaces it; paths that fall through must drop it with skipWord before prefetch. scc()
 * selects different bus sequences and skips the odd-target checks made here.
 */
#pragma once
// Bcc, BRA, BSR, DBcc, Scc, JMP, JSR, RTS, RTR.

#include "cpu/m68000/M68000Access.hpp"

namespace vantile::m68000 {

template <M68000BusType Bus>
void BasicM68000<Bus>::opBcc(uint16_t op) {
    const uint32_t base = pc;
    const uint8_t byte = static_cast<uint8_t>(op);
    const int cc = (op >> 8) & 15;
    if (cc == 0 || condition(cc)) {
        cycles += 2;
        uint32_t disp;
        // A zero byte means that a word displacement follows. With the opcode at 0x1000, base is
        // 0x1002, so byte 0xFE (-2) branches to itself.
        if (byte) {
            disp = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(byte)));
        } else {
            disp = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(irc)));
            if (scc()) notifyProgramWord();
        }
        jump(base + disp);
        return;
    }
    cycles += 4;
    if (!byte) skipWord();
    prefetch();
}

template <M68000BusType Bus>
void BasicM68000<Bus>::opBsr(uint16_t op) {
    const uint32_t base = pc;
    const uint8_t byte = static_cast<uint8_t>(op);
    cycles += 2;
    uint32_t disp, ret;
    if (byte) {
        disp = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(byte)));
        ret = base;
    } else {
        disp = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(irc)));
        ret = base + 2;
        if (scc()) notifyProgramWord();
    }
    // The return address is on the stack before an odd target is checked, whereas opJmp checks
    // before its push.
    push32(ret);
    const uint32_t target = base + disp;
    if (!scc() && (target & 1)) {
        pc = target;
        fault(target, 0x12);
    }
    jump(target);
}

template <M68000BusType Bus>
void BasicM68000<Bus>::opDbcc(uint16_t op) {
    const uint32_t base = pc;
    if (condition((op >> 8) & 15)) {
        cycles += 4;
        skipWord();
        prefetch();
        return;
    }
    uint32_t& d = regs[op & 7];
    const uint16_t count = static_cast<uint16_t>(d);
    const uint32_t target = base + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(irc)));
    if (!scc() && count != 0 && (target & 1)) {
        // The odd target faults before the counter is written back.
        pcAhead = true;
        cycles += 2;
        fault(target, 0x12);
    }
    // Just the low word counts. A start value of 2 branches twice and then falls through with
    // 0xFFFF left there, so a loop body runs count + 1 times.
    d = (d & 0xFFFF0000u) | static_cast<uint16_t>(count - 1);
    cycles += 2;
    if (scc()) instructionCost += 3;
    if (count == 0) {
        skipWord();
        prefetch();
        cycles += 4;
        return;
    }
    if (scc()) notifyProgramWord();
    jump(target);
}

template <M68000BusType Bus>
void BasicM68000<Bus>::opScc(uint16_t op) {
    const bool taken = condition((op >> 8) & 15);
    const uint8_t value = taken ? 0xFF : 0x00;
    const int mode = (op >> 3) & 7, reg = op & 7;
    if (mode == 0) {
        setDSized(reg, value, 0);
        prefetch();
        if (taken) cycles += 2;
        return;
    }
    // Either path leaves the address in eaAddress for the write; the second also performs a byte
    // read whose value is discarded.
    if (scc())
        eaAddress = eaCalc(mode, reg, 0);
    else
        readOperand(mode, reg, 0);
    prefetch();
    writeByte(eaAddress, value);
}

// JMP and JSR take their target from irc without consuming it (but for abs.L); the
// queue reload replaces irc.
template <M68000BusType Bus>
void BasicM68000<Bus>::opJmp(uint16_t op) {
    const int mode = (op >> 3) & 7, reg = op & 7;
    uint32_t target;
    switch (mode) {
    case 2: target = regs[8 + reg]; break;
    case 5: target = regs[8 + reg] + static_cast<uint32_t>(static_cast<int16_t>(irc)); cycles += 2; break;
    case 6: target = regs[8 + reg] + index(irc); cycles += 6; break;
    default:
        switch (reg) {
        case 0: target = static_cast<uint32_t>(static_cast<int16_t>(irc)); cycles += 2; break;
        case 1: {
            uint32_t hi = fetchExtension();
            // The low word stays in irc, so pc + 2 is the return address for this form as for
            // those with one extension word.
            target = hi << 16 | irc;
            break;
        }
        case 2: target = pc + static_cast<uint32_t>(static_cast<int16_t>(irc)); cycles += 2; break;
        default: target = pc + index(irc); cycles += 6; break;
        }
    }
    if (scc() && mode != 2) notifyProgramWord();
    if ((op & 0x0040) == 0) {
        // JSR
        const uint32_t ret = mode == 2 ? pc : pc + 2;
        if (scc()) {
            pc = target - 2;
            refilling = true;
            pc = target;
            fetchIRC(target);
            refilling = false;
            push32(ret);
            ir = irc;
            pc = target + 2;
            refilling = true;
            fetchIRC(target + 2);
            refilling = false;
            return;
        }
        if (target & 1) {
            pcAhead = mode != 2;
            fault(target, 0x12);
        }
        pc = target - 2;
        pc = target;
        fetchIRC(target);
        // The push sits between the two queue fetches, which is why this path does not use jump:
        // the order on the bus is target word, stack, target + 2.
        push32(ret);
        ir = irc;
        pc = target + 2;
        fetchIRC(target + 2);
        return;
    }
    // An odd absolute long target stacks the address of the instruction's second word.
    if (mode == 7 && reg == 1 && (target & 1) && !scc()) displacementLag = true;
    jump(target);
}

template <M68000BusType Bus>
void BasicM68000<Bus>::opJsr(uint16_t op) {
    opJmp(op);
}

template <M68000BusType Bus>
void BasicM68000<Bus>::opRts() {
    const uint32_t sp = regs[15];
    uint32_t hi = readWord(sp);
    uint32_t lo = readWord(sp + 2);
    // The stack pointer moves after both reads and before jump, so an odd return address faults
    // with the stack already popped.
    regs[15] = sp + 4;
    jump(hi << 16 | lo);
}

template <M68000BusType Bus>
void BasicM68000<Bus>::opRtr() {
    const uint32_t sp = regs[15];
    uint16_t ccrWord = readWord(sp);
    uint32_t hi = readWord(sp + 2);
    uint32_t lo = readWord(sp + 4);
    regs[15] = sp + 6;
    // The condition codes are replaced once all three words have been read.
    setCCR(ccrWord);
    jump(hi << 16 | lo);
}

}  // namespace vantile::m68000
