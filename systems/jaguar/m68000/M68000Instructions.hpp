/*
 * Runs one 68000-family instruction per call: execute looks the opcode word up in the decode_
 * table and either does the work in place or hands the word to a routine for its group. Such a
 * routine typically cuts mode, register and size out of the word, takes extension words in stream
 * order, resolves the operand address once, then reads, computes and writes back through it.
 * Registers, sr and pc are shared and changed directly, so the order of fetches, pushes and
 * updates matters. A word that proves to be no instruction ends in rejectedWord; processor
 * exceptions go through dispatch or privilegeViolation.
 */
#pragma once
// The instruction set (included by M68000.hpp). Each routine returns the instruction's
// full 68000 clock count, exceptions it raises itself included.

#include <bit>

namespace vantile::jaguar {

// Branches, DBcc and Scc share this test of the four-bit condition field. Codes come in
// complementary pairs, so an odd code gives the opposite of the even code before it. The signed
// tests compare N with V because an overflow inverts the sign: after the byte compare 0x80 - 0x01
// the result 0x7F has N clear and V set, so code 13 (less than) still holds.
template <typename Bus>
bool M68000<Bus>::evaluateCondition(int cc) const {
    const bool c = sr.carry, v = sr.overflow, z = sr.zero, n = sr.negative;
    switch (cc) {
    case 0: return true;
    case 1: return false;
    case 2: return !c && !z;
    case 3: return c || z;
    case 4: return !c;
    case 5: return c;
    case 6: return !z;
    case 7: return z;
    case 8: return !v;
    case 9: return v;
    case 10: return !n;
    case 11: return n;
    case 12: return n == v;
    case 13: return n != v;
    case 14: return !z && n == v;
    case 15: return z || n != v;
    default: return false;
    }
}

// Adds in 64 bits so that the carry out of a long operand survives to be tested. Overflow needs
// operands of equal sign and a result of the other sign. As bytes, 0x7F + 0x01 gives 0x80 with V
// and N set and C clear, while 0xFF + 0x01 gives 0 with C, X and Z set and V clear.
template <typename Bus>
uint32_t M68000<Bus>::addWithFlags(uint32_t x, uint32_t y, OperandSize size) {
    const uint32_t m = sizeMask(size), s = signBit(size);
    const uint64_t sum = uint64_t(x & m) + uint64_t(y & m);
    const uint32_t r = uint32_t(sum) & m;
    sr.carry = sr.extend = sum > m;
    sr.zero = r == 0;
    sr.negative = (r & s) != 0;
    sr.overflow = ((~(x ^ y)) & (x ^ r) & s) != 0;
    return r;
}

// Computes dst - src, so the argument order decides the borrow. Compares pass setX as false
// because they must leave X alone, while SUB, SUBI and SUBQ copy the borrow into it. As bytes,
// 0x80 - 0x01 gives 0x7F with V set and C clear, and 0x00 - 0x01 gives 0xFF with C set.
template <typename Bus>
uint32_t M68000<Bus>::subWithFlags(uint32_t dst, uint32_t src, OperandSize size, bool setX) {
    const uint32_t m = sizeMask(size), s = signBit(size);
    dst &= m;
    src &= m;
    const uint32_t r = (dst - src) & m;
    sr.carry = dst < src;
    if (setX) sr.extend = sr.carry;
    sr.zero = r == 0;
    sr.negative = (r & s) != 0;
    sr.overflow = ((dst ^ src) & (dst ^ r) & s) != 0;
    return r;
}

// The ipc argument is the address of the opcode word, while pc has moved past that word and past
// any extension word fetched so far. Faults that reject the instruction pass ipc to dispatch;
// traps taken after it completes pass pc, the address of the next instruction.
template <typename Bus>
int M68000<Bus>::execute(uint16_t op, uint32_t ipc) {
    const int mode = (op >> 3) & 7, reg = op & 7, rx = (op >> 9) & 7;
    switch ((*decode_)[op]) {
    case M68kOp::rts: {
        const uint32_t target = popL();
        checkJumpTarget(target, ipc);
        pc = target;
        return 16;
    }
    case M68kOp::rte:
        // The privilege test comes before anything is popped, so a refused RTE leaves the stack as
        // it was. The supervisor forms below likewise test before they fetch or write.
        if (!sr.supervisor) return privilegeViolation(ipc);
        rte();
        checkJumpTarget(pc, ipc);
        return 20;
    case M68kOp::reset:
        if (!sr.supervisor) return privilegeViolation(ipc);
        return 132;
    case M68kOp::nop: return 4;
    case M68kOp::stop:
        if (!sr.supervisor) return privilegeViolation(ipc);
        // The new status is loaded before the processor is marked stopped, so the interrupt mask
        // in the immediate word already applies while it waits.
        loadSR(fetchWord());
        stopped = true;
        return 4;
    case M68kOp::trapv:
        if (sr.overflow) {
            dispatch(7, pc);
            return 34;
        }
        return 4;
    case M68kOp::rtr: {
        const uint16_t w = popW();
        // Only the five condition flags come from the stacked word; the system byte is kept, which
        // is why this form needs no privilege. With SR 0x2704 and a stacked 0xFFFF the result is
        // 0x271F. The flags word lies on top of the return address, so it is popped first.
        sr = StatusRegister(uint16_t((sr.rawValue() & 0xFF00) | (w & 0x1F)));
        const uint32_t target = popL();
        checkJumpTarget(target, ipc);
        pc = target;
        return 20;
    }
    case M68kOp::moveFromUsp:
        if (!sr.supervisor) return privilegeViolation(ipc);
        a[size_t(reg)] = usp;
        return 4;
    case M68kOp::moveToUsp:
        if (!sr.supervisor) return privilegeViolation(ipc);
        usp = a[size_t(reg)];
        return 4;
    case M68kOp::movec: return executeMovec(op, ipc);
    case M68kOp::rtd: {
        // The displacement is fetched while pc still points into this instruction. It is added
        // after the pop, so it discards arguments lying above the return address.
        const int32_t disp = fetchSignedWord();
        const uint32_t target = popL();
        a[7] += uint32_t(disp);
        checkJumpTarget(target, ipc);
        pc = target;
        return 16;
    }
    case M68kOp::extb: {
        const uint32_t v = uint32_t(int32_t(int8_t(d[size_t(reg)])));
        d[size_t(reg)] = v;
        setLogicFlags(v, OperandSize::longWord);
        return 4;
    }
    case M68kOp::linkLong: {
        // The frame is built in a fixed order: save the old register, point it at the saved value,
        // then move the stack pointer. The displacement is added, so a negative one reserves space
        // for locals.
        const uint32_t disp = fetchLong();
        pushL(a[size_t(reg)]);
        a[size_t(reg)] = a[7];
        a[7] += disp;
        return 24;
    }
    case M68kOp::bitField: return executeBitField(op);
    case M68kOp::longMulDiv: return executeLongMulDiv(op);
    case M68kOp::trap: dispatch(32 + (op & 15), pc); return 34;
    case M68kOp::lineA: dispatch(10, ipc); return 34;
    case M68kOp::jsr: {
        // The address is worked out before the push. That fetches any extension words, so pc is
        // then the return address, and a target based on a7 uses the stack pointer as it was
        // before the push.
        const uint32_t target = controlAddress(mode, reg);
        pushL(pc);
        checkJumpTarget(target, pc);
        pc = target;
        return controlTime(ControlFlowInstruction::jsr, mode, reg);
    }
    case M68kOp::jmp: {
        const uint32_t target = controlAddress(mode, reg);
        checkJumpTarget(target, pc);
        pc = target;
        return controlTime(ControlFlowInstruction::jmp, mode, reg);
    }
    case M68kOp::unlk:
        // Moving the stack pointer back to the frame first drops the locals, so the pop then finds
        // the register value that LINK saved.
        a[7] = a[size_t(reg)];
        a[size_t(reg)] = popL();
        return 12;
    case M68kOp::link: {
        const int32_t disp = fetchSignedWord();
        pushL(a[size_t(reg)]);
        a[size_t(reg)] = a[7];
        a[7] += uint32_t(disp);
        return 16;
    }
    case M68kOp::ext: {
        uint32_t& r = d[size_t(reg)];
        // Bit 6 picks word to long; otherwise the low byte is extended to a word and the upper
        // half of the register is kept, so 0x12345680 becomes 0x1234FF80. X is left alone.
        if (op & 0x40) {
            r = uint32_t(int32_t(int16_t(r)));
            sr.negative = (r >> 31) != 0;
            sr.zero = (r & 0xFFFF) == 0;
        } else {
            r = (r & 0xFFFF0000u) | (uint32_t(int32_t(int8_t(r))) & 0xFFFF);
            sr.negative = (r & 0x80) != 0;
            sr.zero = (r & 0xFF) == 0;
        }
        sr.overflow = sr.carry = false;
        return 4;
    }
    case M68kOp::movem: return executeMovem(op);
    case M68kOp::movep: return executeMovep(op);
    case M68kOp::bitStatic: return executeBitOp(op, true);
    case M68kOp::bitDynamic: return executeBitOp(op, false);
    case M68kOp::immediate: return executeImmediate(op, ipc);
    case M68kOp::moveFromSR: {
        // Privileged from the 68010 on; a 68000 lets any program read its SR.
        if (!sr.supervisor && model != CPUModel::m68000) return privilegeViolation(ipc);
        const EffectiveAddress ea = resolveEffectiveAddress(mode, reg, OperandSize::word);
        writeOperand(ea, OperandSize::word, sr.rawValue());
        return mode == 0 ? 6 : 8 + eaTime(mode, reg, false);
    }
    case M68kOp::moveToCCR: {
        const uint32_t v = readOperand(resolveEffectiveAddress(mode, reg, OperandSize::word), OperandSize::word);
        // The operand is read as a word but its upper byte is dropped. Since the system byte
        // cannot change here, sr is assigned directly; the forms that may change that byte go
        // through loadSR.
        sr = StatusRegister(uint16_t((sr.rawValue() & 0xFF00) | (v & 0xFF)));
        return 12 + (mode == 0 ? 0 : eaTime(mode, reg, false));
    }
    case M68kOp::moveToSR: {
        if (!sr.supervisor) return privilegeViolation(ipc);
        const uint32_t v = readOperand(resolveEffectiveAddress(mode, reg, OperandSize::word), OperandSize::word);
        loadSR(uint16_t(v));
        return 12 + (mode == 0 ? 0 : eaTime(mode, reg, false));
    }
    case M68kOp::neg:
    case M68kOp::negx:
    case M68kOp::notOp:
    case M68kOp::clr: return executeUnary(op, (*decode_)[op], ipc);
    case M68kOp::lea:
        // The computed address itself is stored, with no memory operand read and no flags changed.
        a[size_t(rx)] = controlAddress(mode, reg);
        return controlTime(ControlFlowInstruction::lea, mode, reg);
    case M68kOp::chk: return executeChk(op);
    case M68kOp::swap: {
        uint32_t& r = d[size_t(reg)];
        r = (r >> 16) | (r << 16);
        setLogicFlags(r, OperandSize::longWord);
        return 4;
    }
    case M68kOp::pea:
        pushL(controlAddress(mode, reg));
        return controlTime(ControlFlowInstruction::pea, mode, reg);
    case M68kOp::moveq: {
        const uint32_t v = uint32_t(int32_t(int8_t(op & 0xFF)));
        d[size_t(rx)] = v;
        setLogicFlags(v, OperandSize::longWord);
        return 4;
    }
    case M68kOp::illegal:
        // The hook runs before dispatch, so it sees the registers as the program left them, not as
        // they stand on entry to the handler.
        if (illegalOpcodeHook) illegalOpcodeHook(0x4AFC, ipc);
        dispatch(4, ipc);
        return 34;
    case M68kOp::nbcd: return executeNbcd(op);
    case M68kOp::tst: return executeTst(op);
    case M68kOp::dbcc: return executeDbcc(op);
    case M68kOp::scc: return executeScc(op);
    case M68kOp::branch: return executeBranch(op, ipc);
    case M68kOp::quick: return executeQuick(op, ipc);
    case M68kOp::move: return executeMove(op);
    case M68kOp::line8: return executeBitwise(op, false, ipc);
    // The number passed to executeArithmetic selects the group: 0 adds, 1 subtracts, and 2 covers
    // the compares and EOR.
    case M68kOp::line9: return executeArithmetic(op, 1, ipc);
    case M68kOp::lineB: return executeArithmetic(op, 2, ipc);
    case M68kOp::lineC: return executeBitwise(op, true, ipc);
    case M68kOp::lineD: return executeArithmetic(op, 0, ipc);
    case M68kOp::shift: return executeShiftRotate(op);
    case M68kOp::fpu: {
        // An empty result means the coprocessor word was not carried out. Then pc is set back to
        // the opcode, undoing extension words fetched during the attempt, and the line-F vector is
        // taken.
        if (const std::optional<int> cycles = executeFPU(op, ipc)) return *cycles;
        pc = ipc;
        dispatch(11, ipc);
        return 34;
    }
    case M68kOp::mmu: return executeMmu(op, ipc);
    case M68kOp::lineF: dispatch(11, ipc); return 34;
    case M68kOp::needs68020: dispatch(4, ipc); return 34;
    case M68kOp::unimplemented: break;
    }
    return rejectedWord;
}

// ---- data movement and program flow ----

template <typename Bus>
int M68000<Bus>::executeMove(uint16_t op) {
    // MOVE has its own size code (1 byte, 3 word, 2 long), unlike the 0, 1, 2 that other groups
    // cast straight to OperandSize. Its destination field is also reversed, with the register
    // above the mode.
    const int field = (op >> 12) & 3;
    const OperandSize size = field == 1 ? OperandSize::byte : field == 3 ? OperandSize::word : OperandSize::longWord;
    const int smode = (op >> 3) & 7, sreg = op & 7, dmode = (op >> 6) & 7, dreg = (op >> 9) & 7;
    // A PC-relative or immediate destination is no MOVE: the processor rejects the word.
    if (dmode == 7 && dreg >= 2) return rejectedWord;
    // The source is resolved and read before the destination is looked at. Extension words lie in
    // the stream in that order, and when both operands step the same address register, the
    // destination must see the source's change.
    const uint32_t v = readOperand(resolveEffectiveAddress(smode, sreg, size), size);
    const EffectiveAddress dst = resolveEffectiveAddress(dmode, dreg, size);
    if (unwritable(dst, size)) return rejectedWord;
    writeOperand(dst, size, v);
    // A destination mode of 1 is MOVEA, which leaves the flags as they were.
    if (dmode != 1) setLogicFlags(v, size);
    return moveInstructionCycles(smode, sreg, dmode, dreg, size);
}

// Moves the registers named by a mask to or from consecutive memory. The mask word comes straight
// after the opcode, ahead of address extension words, so it has to be fetched before the address
// is resolved. Time is a base for the addressing mode plus 4 clocks per word register or 8 per
// long: three longs through (An)+ cost 12 + 3 * 8 = 36.
template <typename Bus>
int M68000<Bus>::executeMovem(uint16_t op) {
    const bool isLong = op & 0x40;
    const uint32_t step = isLong ? 4 : 2;
    const bool toRegisters = op & 0x400;
    const int mode = (op >> 3) & 7, reg = op & 7;
    const uint16_t mask = fetchWord();
    const int n = std::popcount(mask);
    const int perReg = isLong ? 8 : 4;
    // Predecrement exists only for storing and postincrement only for loading; the opposite
    // pairings are thrown out before memory is touched.
    if (!toRegisters && mode == 3) throw M68kError::unimplementedAddressingMode(mode, reg);
    if (toRegisters && mode == 4) throw M68kError::unimplementedAddressingMode(mode, reg);
    auto loadReg = [&](int i, uint32_t at) {
        // Words are sign-extended to 32 bits for data registers too, so a word load replaces the
        // whole register: 0x8000 arrives as 0xFFFF8000.
        const uint32_t v = isLong ? bus.readLong(at) : uint32_t(int32_t(int16_t(bus.readWord(at))));
        if (i < 8)
            d[size_t(i)] = v;
        else
            a[size_t(i - 8)] = v;
    };
    auto storeReg = [&](uint32_t v, uint32_t at) {
        if (isLong)
            bus.writeLong(at, v);
        else
            bus.writeWord(at, uint16_t(v));
    };
    // In predecrement form the mask is reversed: bit 0 is A7 and bit 15 is D0. Storing downwards
    // in that order still puts the lowest register at the lowest address, so postincrement can
    // load it back. A long store of D0 and D1 has mask 0xC000: bit 14 puts D1 at base - 4, then
    // bit 15 puts D0 at base - 8.
    if (!toRegisters && mode == 4) {
        const uint32_t before = a[size_t(reg)];
        uint32_t at = before;
        for (int i = 0; i < 16; ++i) {
            if (!(mask & (1u << i))) continue;
            at -= step;
            // If the base register is itself in the list, the value stored is the one it had
            // before the instruction; the decremented address is put in the register after the
            // loop.
            const uint32_t v = i < 8 ? (7 - i == reg ? before : a[size_t(7 - i)]) : d[size_t(15 - i)];
            storeReg(v, at);
        }
        a[size_t(reg)] = at;
        return 8 + n * perReg;
    }
    if (toRegisters && mode == 3) {
        uint32_t at = a[size_t(reg)];
        for (int i = 0; i < 16; ++i) {
            if (!(mask & (1u << i))) continue;
            loadReg(i, at);
            at += step;
        }
        // Written after the loads, so when the base register is in the list the final address
        // replaces the value just loaded into it.
        a[size_t(reg)] = at;
        return 12 + n * perReg;
    }
    // The remaining modes need a fixed starting address and leave the base register unstepped.
    // Here the mask runs upwards, with bit 0 for D0 and bit 15 for A7.
    const EffectiveAddress ea = resolveEffectiveAddress(mode, reg, isLong ? OperandSize::longWord : OperandSize::word);
    if (!ea.isMemory()) throw M68kError::unimplementedAddressingMode(mode, reg);
    uint32_t at = ea.value;
    for (int i = 0; i < 16; ++i) {
        if (!(mask & (1u << i))) continue;
        if (toRegisters)
            loadReg(i, at);
        else
            storeReg(i < 8 ? d[size_t(i)] : a[size_t(i - 8)], at);
        at += step;
    }
    int base;
    if (toRegisters) {
        // Both tables are indexed by the addressing category from moveCategory. Loading costs 4
        // clocks more than storing in the modes that both directions share.
        constexpr int mem[12] = {12, 12, 12, 12, 12, 16, 18, 16, 20, 16, 18, 12};
        base = mem[moveCategory(mode, reg)];
    } else {
        constexpr int mem[12] = {8, 8, 8, 8, 8, 12, 14, 12, 16, 8, 8, 8};
        base = mem[moveCategory(mode, reg)];
    }
    return base + n * perReg;
}

// Transfers a register through every other byte address, high byte first, as suits an 8-bit device
// on one half of a 16-bit bus. Storing the long 0x11223344 at address A puts 0x11 at A, 0x22 at
// A+2, 0x33 at A+4 and 0x44 at A+6. Bit 7 selects storing and bit 6 the long form; flags are
// untouched.
template <typename Bus>
int M68000<Bus>::executeMovep(uint16_t op) {
    const int32_t disp = fetchSignedWord();
    const uint32_t at = a[size_t(op & 7)] + uint32_t(disp);
    const int len = (op & 0x40) ? 4 : 2;
    uint32_t& r = d[size_t((op >> 9) & 7)];
    if (op & 0x80) {
        for (int k = 0; k < len; ++k) bus.writeByte(at + uint32_t(2 * k), uint8_t(r >> (8 * (len - 1 - k))));
    } else {
        uint32_t v = 0;
        for (int k = 0; k < len; ++k) v = (v << 8) | bus.readByte(at + uint32_t(2 * k));
        // A word load replaces just the low half of the register.
        r = len == 2 ? ((r & 0xFFFF0000u) | v) : v;
    }
    return len == 2 ? 16 : 24;
}

// Displacements count from ipc + 2 whatever their length: at ipc 0x1000 a word displacement of
// 0x0010 leads to 0x1012. The extension is fetched before the condition is tested, so a branch not
// taken goes on at the next instruction and not in its own displacement.
template <typename Bus>
int M68000<Bus>::executeBranch(uint16_t op, uint32_t ipc) {
    const int cc = (op >> 8) & 15;
    const uint32_t d8 = op & 0xFF;
    uint32_t target;
    bool shortForm = false;
    if (d8 == 0)
        target = ipc + 2 + uint32_t(int32_t(fetchSignedWord()));
    else if (d8 == 0xFF && model != CPUModel::m68000)
        target = ipc + 2 + fetchLong();
    else {
        // On a 68000 0xFF is the short displacement -1.
        target = ipc + 2 + uint32_t(int32_t(int8_t(d8)));
        shortForm = true;
    }
    // Condition code 1, which would read as "never", is BSR in this group. By now pc is past any
    // displacement, so it is the return address.
    if (cc == 1) {
        pushL(pc);
        checkJumpTarget(target, ipc);
        pc = target;
        return 18;
    }
    if (evaluateCondition(cc)) {
        checkJumpTarget(target, ipc);
        pc = target;
        return 10;
    }
    // An untaken branch with an extension word costs 4 clocks more, for the fetch of that word.
    return shortForm ? 8 : 12;
}

// Decrements a 16-bit counter and loops until it passes zero, so a counter of 3 branches three
// times, then falls through with 0xFFFF in its low word. The upper half of the register is kept
// and no flags change.
template <typename Bus>
int M68000<Bus>::executeDbcc(uint16_t op) {
    // The displacement is relative to the address of its own word, so pc has to be saved before
    // the fetch.
    const uint32_t base = pc;
    const int32_t disp = fetchSignedWord();
    // A true condition ends the loop with the counter untouched. The displacement has been fetched
    // by then, so pc stands at the next instruction.
    if (evaluateCondition((op >> 8) & 15)) return 12;
    uint32_t& r = d[size_t(op & 7)];
    const uint16_t low = uint16_t(r);
    r = (r & 0xFFFF0000u) | uint16_t(low - 1);
    if (low == 0) return 14;
    pc = base + uint32_t(disp);
    return 10;
}

// Stores 0xFF when the condition holds and 0 when it does not, leaving the flags alone. The
// register form takes 2 clocks more when the condition is true.
template <typename Bus>
int M68000<Bus>::executeScc(uint16_t op) {
    const int mode = (op >> 3) & 7, reg = op & 7;
    // Scc needs an alterable destination; the PC-relative and immediate words are other
    // instructions (TRAPcc on a 68020), rejected here.
    if (mode == 7 && reg >= 2) throw M68kError::unimplementedAddressingMode(mode, reg);
    const bool holds = evaluateCondition((op >> 8) & 15);
    const EffectiveAddress ea = resolveEffectiveAddress(mode, reg, OperandSize::byte);
    writeOperand(ea, OperandSize::byte, holds ? 0xFF : 0);
    if (mode == 0) return holds ? 6 : 4;
    return 8 + eaTime(mode, reg, false);
}

// ---- arithmetic and logic ----

template <typename Bus>
int M68000<Bus>::executeImmediate(uint16_t op, uint32_t ipc) {
    const int which = (op >> 9) & 7, field = (op >> 6) & 3, mode = (op >> 3) & 7, reg = op & 7;
    // Operations 4 and 7 and size code 3 name no instruction in this group. Of the others, 0 is
    // OR, 1 AND, 2 SUB, 3 ADD, 5 EOR and 6 the compare.
    if (which == 4 || which == 7 || field == 3) return rejectedWord;
    const OperandSize size = OperandSize(field);
    const bool logical = which == 0 || which == 1 || which == 5;
    // For the three logical operations, the mode that would mean an immediate destination stands
    // for the status register: byte size acts on the condition codes, word size on the whole
    // register, and there is no long form.
    if (logical && mode == 7 && reg == 4) {
        auto apply = [&](uint16_t x, uint16_t imm) -> uint16_t {
            return which == 0 ? (x | imm) : which == 1 ? (x & imm) : (x ^ imm);
        };
        if (size == OperandSize::longWord) return rejectedWord;
        if (size == OperandSize::byte) {
            const uint16_t imm = fetchWord() & 0xFF;
            const uint16_t old = sr.rawValue();
            sr = StatusRegister(uint16_t((old & 0xFF00) | (apply(old & 0xFF, imm) & 0xFF)));
            return 20;
        }
        // The byte form above is open to user programs; this one can change the system byte, so it
        // needs supervisor state and tests for it before fetching its operand.
        if (!sr.supervisor) return privilegeViolation(ipc);
        const uint16_t imm = fetchWord();
        loadSR(apply(sr.rawValue(), imm));
        return 20;
    }
    // The immediate comes before the address extension words in the stream, so it is fetched
    // before the address is resolved. A byte immediate still takes up a full word, of which the
    // low half counts.
    uint32_t imm;
    if (size == OperandSize::byte)
        imm = fetchWord() & 0xFF;
    else if (size == OperandSize::word)
        imm = fetchWord();
    else
        imm = fetchLong();
    const EffectiveAddress ea = resolveEffectiveAddress(mode, reg, size);
    const uint32_t v = readOperand(ea, size);
    const bool lg = size == OperandSize::longWord;
    const int ea_ = eaTime(mode, reg, lg);
    uint32_t result;
    switch (which) {
    case 0: result = v | imm; setLogicFlags(result, size); break;
    case 1: result = v & imm; setLogicFlags(result, size); break;
    case 5: result = v ^ imm; setLogicFlags(result, size); break;
    case 3: result = addWithFlags(v, imm, size); break;
    case 2: result = subWithFlags(v, imm, size, true); break;
    default:  // CMPI
        // Run for the flags alone: the difference is dropped, X is kept, and the return skips the
        // write-back.
        subWithFlags(v, imm, size, false);
        return mode == 0 ? (lg ? 14 : 8) : (lg ? 12 : 8) + ea_;
    }
    if (unwritable(ea, size)) return rejectedWord;
    writeOperand(ea, size, result);
    return mode == 0 ? (lg ? 16 : 8) : (lg ? 20 : 12) + ea_;
}

// Serves the add, subtract and compare/EOR lines, told apart by kind. Opmodes 0 to 2 work into a
// data register, 4 to 6 into the addressed operand, and 3 and 7 into an address register.
template <typename Bus>
int M68000<Bus>::executeArithmetic(uint16_t op, int kind, uint32_t ipc) {
    (void)ipc;
    const int opmode = (op >> 6) & 7, mode = (op >> 3) & 7, reg = op & 7, rx = (op >> 9) & 7;
    if (opmode == 3 || opmode == 7) {
        const OperandSize size = opmode == 3 ? OperandSize::word : OperandSize::longWord;
        uint32_t s = readOperand(resolveEffectiveAddress(mode, reg, size), size);
        // Address arithmetic is done on 32 bits, so a word source is sign-extended first: ADDA.W
        // with 0xFFFF subtracts 1. ADDA and SUBA change no flags, whereas CMPA sets them from the
        // full 32-bit comparison.
        if (size == OperandSize::word) s = uint32_t(int32_t(int16_t(s)));
        const int ea = eaTime(mode, reg, size == OperandSize::longWord);
        if (kind == 2) {
            subWithFlags(a[size_t(rx)], s, OperandSize::longWord, false);
            return 6 + ea;
        }
        a[size_t(rx)] = kind == 0 ? a[size_t(rx)] + s : a[size_t(rx)] - s;
        if (size == OperandSize::word) return 8 + ea;
        // A long source from a register or an immediate costs 2 clocks more than the base used for
        // a memory source; the data-register forms below follow the same rule.
        return (mode <= 1 || (mode == 7 && reg == 4) ? 8 : 6) + ea;
    }
    const OperandSize size = OperandSize(opmode & 3);
    const bool lg = size == OperandSize::longWord;
    if (opmode >= 4) {
        if (kind == 2) {
            // CMPM compares through two postincremented registers, source first. If both fields
            // name the same register, the two operands are therefore consecutive items in memory.
            if (mode == 1) {
                const uint32_t src = readOperand(resolveEffectiveAddress(3, reg, size), size);
                const uint32_t dst = readOperand(resolveEffectiveAddress(3, rx, size), size);
                subWithFlags(dst, src, size, false);
                return lg ? 20 : 12;
            }
            const EffectiveAddress ea = resolveEffectiveAddress(mode, reg, size);
            const uint32_t result = (d[size_t(rx)] ^ readOperand(ea, size)) & sizeMask(size);
            writeOperand(ea, size, result);
            setLogicFlags(result, size);
            return mode == 0 ? (lg ? 8 : 4) : (lg ? 12 : 8) + eaTime(mode, reg, lg);
        }
        // Register and address-register modes are not ordinary destinations in these opmodes; they
        // encode the extended forms, on data registers or on predecremented memory. The memory
        // form steps the source before the destination and reuses dst for the write, so the
        // register is stepped once.
        if (mode <= 1) {  // ADDX, SUBX
            uint32_t s, dv;
            EffectiveAddress dst;
            if (mode == 0) {
                s = d[size_t(reg)] & sizeMask(size);
                dst = EffectiveAddress::dataRegister(rx);
                dv = d[size_t(rx)] & sizeMask(size);
            } else {
                s = readOperand(resolveEffectiveAddress(4, reg, size), size);
                dst = resolveEffectiveAddress(4, rx, size);
                dv = readOperand(dst, size);
            }
            const uint32_t m = sizeMask(size), sb = signBit(size), x = sr.extend ? 1 : 0;
            uint32_t result;
            bool carry;
            if (kind == 0) {
                const uint64_t r = uint64_t(dv) + s + x;
                result = uint32_t(r) & m;
                carry = r > m;
                writeOperand(dst, size, result);
                sr.overflow = ((~(dv ^ s)) & (dv ^ result) & sb) != 0;
            } else {
                // The source plus X is summed in 64 bits: with a source of 0xFFFFFFFF and X set,
                // 32 bits would wrap to 0 and lose the borrow.
                const uint64_t need = uint64_t(s) + x;
                result = uint32_t(uint64_t(dv) - need) & m;
                carry = uint64_t(dv) < need;
                writeOperand(dst, size, result);
                sr.overflow = ((dv ^ s) & (dv ^ result) & sb) != 0;
            }
            sr.carry = sr.extend = carry;
            // Z is cleared by a nonzero part but never set, so after a chain of additions it tells
            // whether the whole multi-word number is zero, provided the program set Z before the
            // first step.
            if (result != 0) sr.zero = false;
            sr.negative = (result & sb) != 0;
            return mode == 0 ? (lg ? 8 : 4) : (lg ? 30 : 18);
        }
        const EffectiveAddress ea = resolveEffectiveAddress(mode, reg, size);
        // The addressed operand is the left-hand side, which matters for subtraction: memory minus
        // register, with the result going back to memory.
        const uint32_t m = readOperand(ea, size);
        const uint32_t s = d[size_t(rx)] & sizeMask(size);
        const uint32_t result = kind == 0 ? addWithFlags(m, s, size) : subWithFlags(m, s, size, true);
        writeOperand(ea, size, result);
        return (lg ? 12 : 8) + eaTime(mode, reg, lg);
    }
    const uint32_t s = readOperand(resolveEffectiveAddress(mode, reg, size), size);
    const uint32_t dv = d[size_t(rx)] & sizeMask(size);
    const int ea = eaTime(mode, reg, lg);
    if (kind == 2) {
        subWithFlags(dv, s, size, false);
        return (lg ? 6 : 4) + ea;
    }
    writeDataRegister(rx, size, kind == 0 ? addWithFlags(dv, s, size) : subWithFlags(dv, s, size, true));
    if (!lg) return 4 + ea;
    return (mode <= 1 || (mode == 7 && reg == 4) ? 8 : 6) + ea;
}

// Serves both the AND and the OR line, which also hold the multiplies, divides, decimal arithmetic
// and register exchanges in encodings where a logical operation would make no sense.
template <typename Bus>
int M68000<Bus>::executeBitwise(uint16_t op, bool isAnd, uint32_t ipc) {
    const int opmode = (op >> 6) & 7, mode = (op >> 3) & 7, reg = op & 7, rx = (op >> 9) & 7;
    if (opmode == 3 || opmode == 7) return isAnd ? executeMultiply(op, opmode == 7) : executeDivide(op, opmode == 7);
    if (opmode >= 4 && mode <= 1) {
        if (opmode == 4) return executeBcd(op, isAnd);
        if (!isAnd) return rejectedWord;  // PACK, UNPK
        // EXG swaps full 32-bit registers whatever the size bits say, and touches no flags. Opmode
        // 6 pairs a data with an address register; opmode 5 pairs two of the same kind, chosen by
        // mode.
        if (opmode == 6) {
            std::swap(d[size_t(rx)], a[size_t(reg)]);
        } else if (mode == 0) {
            std::swap(d[size_t(rx)], d[size_t(reg)]);
        } else {
            std::swap(a[size_t(rx)], a[size_t(reg)]);
        }
        return 6;
    }
    const OperandSize size = OperandSize(opmode & 3);
    const bool lg = size == OperandSize::longWord;
    const EffectiveAddress ea = resolveEffectiveAddress(mode, reg, size);
    const uint32_t v = readOperand(ea, size);
    const uint32_t result = (isAnd ? (d[size_t(rx)] & v) : (d[size_t(rx)] | v)) & sizeMask(size);
    // Opmodes below 4 write to the data register and leave the addressed operand alone; the others
    // write the result back to it.
    if (opmode < 4) {
        writeDataRegister(rx, size, result);
        setLogicFlags(result, size);
        if (!lg) return 4 + eaTime(mode, reg, false);
        return (mode <= 1 || (mode == 7 && reg == 4) ? 8 : 6) + eaTime(mode, reg, true);
    }
    writeOperand(ea, size, result);
    setLogicFlags(result, size);
    return (lg ? 12 : 8) + eaTime(mode, reg, lg);
}

// Adds or subtracts a constant from 1 to 8 held in the opcode. A field of 0 stands for 8, since
// adding nothing would be useless.
template <typename Bus>
int M68000<Bus>::executeQuick(uint16_t op, uint32_t ipc) {
    const int field = (op >> 6) & 3, mode = (op >> 3) & 7, reg = op & 7;
    if (field == 3) return rejectedWord;
    const uint32_t data = ((op >> 9) & 7) ? ((op >> 9) & 7) : 8;
    const bool sub = op & 0x100;
    const OperandSize size = OperandSize(field);
    const bool lg = size == OperandSize::longWord;
    const EffectiveAddress ea = resolveEffectiveAddress(mode, reg, size);
    // For an address register the whole 32 bits change whatever the size field says, and the flags
    // stay as they were. In that case ea.value holds the register number, not an address.
    if (ea.kind == EffectiveAddress::Kind::addressRegister) {
        a[ea.value] = sub ? a[ea.value] - data : a[ea.value] + data;
        return 8;
    }
    const uint32_t v = readOperand(ea, size);
    const uint32_t result = sub ? subWithFlags(v, data, size, true) : addWithFlags(v, data, size);
    writeOperand(ea, size, result);
    if (mode == 0) return lg ? 8 : 4;
    return (lg ? 12 : 8) + eaTime(mode, reg, lg);
}

// CLR, NOT, NEG and NEGX share one address resolution and one timing rule. Just the two negations
// change X, since they are subtractions from zero; NEGX also takes X in, which lets it follow NEG
// through a longer number.
template <typename Bus>
int M68000<Bus>::executeUnary(uint16_t op, M68kOp which, uint32_t ipc) {
    const int field = (op >> 6) & 3, mode = (op >> 3) & 7, reg = op & 7;
    if (field == 3) return rejectedWord;
    const OperandSize size = OperandSize(field);
    const bool lg = size == OperandSize::longWord;
    const uint32_t m = sizeMask(size), sb = signBit(size);
    const EffectiveAddress ea = resolveEffectiveAddress(mode, reg, size);
    const int cycles = mode == 0 ? (lg ? 6 : 4) : (lg ? 12 : 8) + eaTime(mode, reg, lg);
    if (which == M68kOp::clr) {
        writeOperand(ea, size, 0);
        sr.carry = sr.overflow = sr.negative = false;
        sr.zero = true;
        return cycles;
    }
    const uint32_t v = readOperand(ea, size);
    if (which == M68kOp::notOp) {
        const uint32_t result = (v ^ m) & m;
        writeOperand(ea, size, result);
        setLogicFlags(result, size);
        return cycles;
    }
    if (which == M68kOp::neg) {
        const uint32_t result = (0u - v) & m;
        writeOperand(ea, size, result);
        sr.zero = result == 0;
        sr.negative = (result & sb) != 0;
        // Operand and result are both negative for one value alone, the most negative number: as a
        // byte, 0x80 negates to 0x80 and sets V. The borrow is set for every operand but zero.
        sr.overflow = (v & result & sb) != 0;
        sr.carry = sr.extend = v != 0;
        return cycles;
    }
    // NEGX: a 68000 sets V only when operand and result are both negative.
    const uint32_t x = sr.extend ? 1 : 0;
    // With X set even a zero operand borrows: as a byte, 0 - 0 - 1 gives 0xFF with C and X set. Z
    // can again just be cleared, as in the other extended operations.
    const uint32_t result = (0u - v - x) & m;
    writeOperand(ea, size, result);
    if (result != 0) sr.zero = false;
    sr.negative = (result & sb) != 0;
    sr.overflow = (v & result & sb) != 0;
    sr.carry = sr.extend = v != 0 || x != 0;
    return cycles;
}

// TST sets flags from the operand and stores nothing. Size code 3 is TAS, whose flags describe the
// byte before bit 7 is set, so a program can tell whether it was the one to claim the byte.
template <typename Bus>
int M68000<Bus>::executeTst(uint16_t op) {
    const int field = (op >> 6) & 3, mode = (op >> 3) & 7, reg = op & 7;
    if (field == 3) {  // TAS
        const EffectiveAddress ea = resolveEffectiveAddress(mode, reg, OperandSize::byte);
        const uint32_t v = readOperand(ea, OperandSize::byte);
        setLogicFlags(v, OperandSize::byte);
        writeOperand(ea, OperandSize::byte, v | 0x80);
        return mode == 0 ? 4 : 10 + eaTime(mode, reg, false);
    }
    const OperandSize size = OperandSize(field);
    setLogicFlags(readOperand(resolveEffectiveAddress(mode, reg, size), size), size);
    return 4 + eaTime(mode, reg, size == OperandSize::longWord);
}

// Checks the low word of a data register against 0 and an upper bound, both as signed 16-bit
// numbers; a value equal to the bound passes. The flags are set before dispatch, so the handler
// can tell from N which limit was broken.
template <typename Bus>
int M68000<Bus>::executeChk(uint16_t op) {
    const int mode = (op >> 3) & 7, reg = op & 7;
    const int16_t bound = int16_t(readOperand(resolveEffectiveAddress(mode, reg, OperandSize::word), OperandSize::word));
    const int16_t n = int16_t(d[size_t((op >> 9) & 7)]);
    const int cycles = 10 + eaTime(mode, reg, false);
    // Z, V and C are undocumented; this is what a 68000 leaves in them.
    sr.zero = n == 0;
    sr.overflow = sr.carry = false;
    if (n < 0) {
        sr.negative = true;
        dispatch(6, pc);
    } else {
        sr.negative = false;
        if (n > bound) dispatch(6, pc);
    }
    return cycles;
}

// ---- multiply, divide, decimal ----

template <typename Bus>
int M68000<Bus>::executeMultiply(uint16_t op, bool isSigned) {
    const int mode = (op >> 3) & 7, reg = op & 7, rx = (op >> 9) & 7;
    const uint32_t s = readOperand(resolveEffectiveAddress(mode, reg, OperandSize::word), OperandSize::word);
    // Both factors are 16 bits and the product fills the whole register, so no multiply here can
    // overflow.
    const uint32_t dv = d[size_t(rx)] & 0xFFFF;
    uint32_t result;
    int n;
    if (isSigned) {
        result = uint32_t(int32_t(int16_t(dv)) * int32_t(int16_t(s)));
        // Signed multiply time depends on how often neighbouring source bits differ, with a 0
        // added below bit 0. For 0xFFFF there is one change, giving 38 + 2 = 40 clocks; the
        // unsigned form counts set bits instead and needs 38 + 32 = 70.
        const uint32_t t = (s << 1) & 0x1FFFF;
        n = std::popcount((t ^ (t >> 1)) & 0xFFFF);
    } else {
        result = dv * s;
        n = std::popcount(s);
    }
    d[size_t(rx)] = result;
    setLogicFlags(result, OperandSize::longWord);
    return 38 + 2 * n + eaTime(mode, reg, false);
}

// Divides a 32-bit register by a 16-bit source, leaving the remainder in the upper half and the
// quotient in the lower: 100007 / 10 gives 0x00072710, remainder 7 and quotient 10000. A zero
// divisor or a quotient too big for 16 bits leaves the register as it was. The time charged is a
// fixed figure for each form, not one that follows the operands.
template <typename Bus>
int M68000<Bus>::executeDivide(uint16_t op, bool isSigned) {
    const int mode = (op >> 3) & 7, reg = op & 7, rx = (op >> 9) & 7;
    const uint32_t s = readOperand(resolveEffectiveAddress(mode, reg, OperandSize::word), OperandSize::word);
    if (s == 0) {
        dispatch(5, pc);
        return 38;
    }
    const int cycles = (isSigned ? 158 : 140) + eaTime(mode, reg, false);
    uint32_t& r = d[size_t(rx)];
    if (!isSigned) {
        const uint32_t q = r / s, rem = r % s;
        if (q > 0xFFFF) {
            // A 68000 reports the overflow with V and N set, C and Z clear.
            sr.overflow = sr.negative = true;
            sr.carry = sr.zero = false;
            return cycles;
        }
        r = (rem << 16) | q;
        sr.negative = (q & 0x8000) != 0;
        sr.zero = q == 0;
    } else {
        // Working in 64 bits keeps the most negative dividend divided by -1 from overflowing on
        // the host; its quotient then simply fails the range test. The remainder takes the sign of
        // the dividend: -7 / 2 gives -3 remainder -1.
        const int64_t dividend = int32_t(r), divisor = int16_t(s);
        const int64_t q = dividend / divisor, rem = dividend % divisor;
        if (q < -32768 || q > 32767) {
            sr.overflow = sr.negative = true;
            sr.carry = sr.zero = false;
            return cycles;
        }
        r = (uint32_t(rem) << 16) | (uint32_t(q) & 0xFFFF);
        sr.negative = q < 0;
        sr.zero = q == 0;
    }
    sr.overflow = sr.carry = false;
    return cycles;
}

// Adds or subtracts two packed decimal digits and X by doing it in binary and correcting digit by
// digit. Adding 0x75 and 0x48 gives 0xBD; the units 5 + 8 pass 9, so 6 makes it 0xC3, then 0x60
// makes it 0x123, stored as 0x23 with carry. Subtracting 0x17 from 0x42 gives 0x2B, and taking off
// 6 leaves 0x25.
template <typename Bus>
int M68000<Bus>::executeBcd(uint16_t op, bool add) {
    const int reg = op & 7, rx = (op >> 9) & 7;
    const bool memory = op & 8;
    uint32_t s, dv;
    EffectiveAddress dst;
    if (!memory) {
        s = d[size_t(reg)] & 0xFF;
        dv = d[size_t(rx)] & 0xFF;
        dst = EffectiveAddress::dataRegister(rx);
    } else {
        s = readOperand(resolveEffectiveAddress(4, reg, OperandSize::byte), OperandSize::byte);
        dst = resolveEffectiveAddress(4, rx, OperandSize::byte);
        dv = readOperand(dst, OperandSize::byte);
    }
    const int x = sr.extend ? 1 : 0;
    int result;
    bool carry;
    // V is undocumented: a 68000 sets it when the decimal correction turns bit 7 on
    // (addition) or off (subtraction).
    if (add) {
        const int binary = int(dv) + int(s) + x;
        int sum = binary;
        if (int(dv & 0xF) + int(s & 0xF) + x > 9) sum += 6;
        // The tens digit is corrected when it passes 9 (an invalid low digit left
        // after the units correction does not count).
        carry = sum >= 0xA0;
        if (carry) sum += 0x60;
        result = sum & 0xFF;
        sr.overflow = (~binary & result & 0x80) != 0;
    } else {
        const int binary = int(dv) - int(s) - x;
        int diff = binary;
        // The units digits are compared with X included, which shows whether the subtraction
        // borrowed from the tens. For 0x10 - 0x25 both corrections apply: -21 - 6 - 96 = -123,
        // stored as 0x85 with a borrow.
        if (int(dv & 0xF) < int(s & 0xF) + x) diff -= 6;
        // The tens digit is corrected only when the binary difference borrowed.
        if (binary < 0) diff -= 0x60;
        carry = diff < 0;
        result = diff & 0xFF;
        sr.overflow = (binary & ~result & 0x80) != 0;
    }
    writeOperand(dst, OperandSize::byte, uint32_t(result));
    sr.carry = sr.extend = carry;
    // Z is cleared but not set, so a string of digit pairs worked through X ends with Z describing
    // the whole number.
    if (result != 0) sr.zero = false;
    sr.negative = (result & 0x80) != 0;
    return memory ? 18 : 6;
}

// Subtracts the operand and X from zero in decimal, which gives the tens complement: 0x25 becomes
// 0x75 with a borrow. A zero operand with X clear needs no correction and stays 0 without a
// borrow, and Z keeps its earlier value then.
template <typename Bus>
int M68000<Bus>::executeNbcd(uint16_t op) {
    const int mode = (op >> 3) & 7, reg = op & 7;
    const EffectiveAddress ea = resolveEffectiveAddress(mode, reg, OperandSize::byte);
    const uint32_t v = readOperand(ea, OperandSize::byte);
    const int x = sr.extend ? 1 : 0;
    const int binary = 0 - int(v) - x;
    int diff = binary;
    if (int(v & 0xF) + x > 0) diff -= 6;
    if (binary < 0) diff -= 0x60;
    const bool borrow = diff < 0;
    const uint32_t result = uint32_t(diff) & 0xFF;
    writeOperand(ea, OperandSize::byte, result);
    sr.overflow = (binary & ~int(result) & 0x80) != 0;
    sr.carry = sr.extend = borrow;
    if (result != 0) sr.zero = false;
    sr.negative = (result & 0x80) != 0;
    return mode == 0 ? 6 : 8 + eaTime(mode, reg, false);
}

// Handles the 32-bit multiply and divide. The extension word names the low or quotient register in
// bits 12 to 14 and the high or remainder register in bits 0 to 2, with bit 11 for signed and bit
// 10 for a 64-bit product or dividend. It comes before the address extension words, so it is
// fetched first.
template <typename Bus>
int M68000<Bus>::executeLongMulDiv(uint16_t op) {
    const int mode = (op >> 3) & 7, reg = op & 7;
    const uint16_t ext = fetchWord();
    const uint32_t s = readOperand(resolveEffectiveAddress(mode, reg, OperandSize::longWord), OperandSize::longWord);
    const size_t dl = (ext >> 12) & 7, dh = ext & 7;
    const bool isSigned = ext & 0x800, wide = ext & 0x400;
    if ((op & 0xFFC0) == 0x4C00) {
        uint64_t p;
        if (isSigned)
            p = uint64_t(int64_t(int32_t(d[dl])) * int64_t(int32_t(s)));
        else
            p = uint64_t(d[dl]) * s;
        const uint32_t low = uint32_t(p);
        d[dl] = low;
        if (wide) {
            d[dh] = uint32_t(p >> 32);
            sr.negative = (p >> 63) != 0;
            sr.zero = p == 0;
            sr.overflow = false;
        } else {
            sr.negative = (low >> 31) != 0;
            sr.zero = low == 0;
            // Without a high register, V reports that the product does not fit in the 32 bits
            // kept. Signed 0x10000 * 0x8000 is 0x80000000, which read back as a signed long is
            // negative, so V is set; the unsigned form accepts it.
            sr.overflow = isSigned ? int64_t(p) != int64_t(int32_t(low)) : (p >> 32) != 0;
        }
        sr.carry = false;
        return 44;
    }
    if (s == 0) {
        dispatch(5, pc);
        return 38;
    }
    if (!isSigned) {
        const uint64_t dividend = wide ? (uint64_t(d[dh]) << 32 | d[dl]) : d[dl];
        const uint64_t q = dividend / s, r = dividend % s;
        // An overflowing quotient returns before either register is written, so the dividend
        // survives. N and Z also keep their old values on this path.
        if (q > 0xFFFFFFFFu) {
            sr.overflow = true;
            sr.carry = false;
            return 78;
        }
        d[dl] = uint32_t(q);
        // In the 32-bit form, naming the same register twice asks for the quotient alone, so the
        // remainder must not overwrite it.
        if (wide || dh != dl) d[dh] = uint32_t(r);
        sr.negative = (q >> 31) & 1;
        sr.zero = q == 0;
    } else {
        const int64_t dividend = wide ? int64_t(uint64_t(d[dh]) << 32 | d[dl]) : int64_t(int32_t(d[dl]));
        const int64_t divisor = int32_t(s);
        // The most negative 64-bit dividend by -1 has no quotient: an overflow.
        if (dividend == INT64_MIN && divisor == -1) {
            sr.overflow = true;
            sr.carry = false;
            return 78;
        }
        const int64_t q = dividend / divisor, r = dividend % divisor;
        if (q < INT32_MIN || q > INT32_MAX) {
            sr.overflow = true;
            sr.carry = false;
            return 78;
        }
        d[dl] = uint32_t(q);
        if (wide || dh != dl) d[dh] = uint32_t(r);
        sr.negative = q < 0;
        sr.zero = q == 0;
    }
    sr.overflow = sr.carry = false;
    return 78;
}

// ---- shifts, bits, bit fields ----

template <typename Bus>
int M68000<Bus>::executeShiftRotate(uint16_t op) {
    // Type 0 is arithmetic, 1 logical, 2 rotate through X and 3 plain rotate. The count is either
    // the low six bits of a register, so 0 to 63, or a constant from 1 to 8 with 0 standing for 8.
    const int field = (op >> 6) & 3;
    if (field == 3) return executeMemoryShift(op);
    const OperandSize size = OperandSize(field);
    const uint32_t m = sizeMask(size), sb = signBit(size);
    const int reg = op & 7;
    const int count = (op & 0x20) ? int(d[size_t((op >> 9) & 7)] & 63) : (((op >> 9) & 7) ? ((op >> 9) & 7) : 8);
    const int type = (op >> 3) & 3;
    const bool left = op & 0x100;
    uint32_t v = d[size_t(reg)] & m;
    bool c = false, overflow = false, x = sr.extend;
    // Moving one bit per pass keeps long counts simple: shifting past the operand's width needs no
    // special case, and c ends up as the last bit moved out.
    for (int i = 0; i < count; ++i) {
        if (left) {
            c = (v & sb) != 0;
            uint32_t in = 0;
            if (type == 2) in = x ? 1 : 0;
            if (type == 3) in = c ? 1 : 0;
            const uint32_t next = ((v << 1) | in) & m;
            // ASL sets V if the sign changed at any step, not just between start and end. The byte
            // 0x40 shifted by 2 goes 0x80, then 0x00: the sign ends as it began, yet V is set.
            if (type == 0 && ((next ^ v) & sb)) overflow = true;
            v = next;
        } else {
            c = (v & 1) != 0;
            uint32_t top = 0;
            if (type == 0) top = v & sb;
            if (type == 2) top = x ? sb : 0;
            if (type == 3) top = c ? sb : 0;
            v = (v >> 1) | top;
        }
        if (type == 2) x = c;
    }
    // A register count can be zero. Then C is cleared, except that rotates through X copy X into
    // it, and X itself is kept; N and Z are still set from the value below.
    if (count == 0) {
        sr.carry = type == 2 ? sr.extend : false;
    } else {
        sr.carry = c;
        // Shifts copy the last bit out to X, and rotates through X leave the bit they carry there.
        // A plain rotate matches neither line and keeps X.
        if (type <= 1) sr.extend = c;
        if (type == 2) sr.extend = x;
    }
    sr.overflow = type == 0 && left && overflow;
    writeDataRegister(reg, size, v);
    sr.negative = (v & sb) != 0;
    sr.zero = v == 0;
    return (size == OperandSize::longWord ? 8 : 6) + 2 * count;
}

// The memory form shifts a word by exactly one place, with its type in bits 9 and 10. The old X is
// taken into the result before the flags are rewritten.
template <typename Bus>
int M68000<Bus>::executeMemoryShift(uint16_t op) {
    const int mode = (op >> 3) & 7, reg = op & 7;
    const EffectiveAddress ea = resolveEffectiveAddress(mode, reg, OperandSize::word);
    const uint32_t v = readOperand(ea, OperandSize::word);
    const int type = (op >> 9) & 3;
    const bool left = op & 0x100;
    uint32_t r;
    bool c;
    if (left) {
        c = (v & 0x8000) != 0;
        uint32_t in = type == 2 ? (sr.extend ? 1 : 0) : type == 3 ? (c ? 1 : 0) : 0;
        r = ((v << 1) | in) & 0xFFFF;
    } else {
        c = (v & 1) != 0;
        uint32_t top = type == 0 ? (v & 0x8000) : type == 2 ? (sr.extend ? 0x8000 : 0) : type == 3 ? (c ? 0x8000 : 0) : 0;
        r = (v >> 1) | top;
    }
    // For a single left shift the sign changes exactly when bits 15 and 14 differ: 0x4000 becomes
    // 0x8000 and sets V.
    sr.overflow = type == 0 && left && (((v >> 15) ^ (v >> 14)) & 1);
    sr.carry = c;
    if (type != 3) sr.extend = c;
    sr.negative = (r & 0x8000) != 0;
    sr.zero = r == 0;
    writeOperand(ea, OperandSize::word, r);
    return 8 + eaTime(mode, reg, false);
}

// Tests one bit and then, by the two-bit operation field, leaves it (0), flips it (1), clears it
// (2) or sets it (3). Z reports the bit as it was before the change, and the other flags are kept.
template <typename Bus>
int M68000<Bus>::executeBitOp(uint16_t op, bool isStatic) {
    const int mode = (op >> 3) & 7, reg = op & 7;
    // An immediate bit number comes before the address extension words, so it is fetched before
    // the address is resolved.
    uint32_t bit = isStatic ? fetchWord() : d[size_t((op >> 9) & 7)];
    // The bit number wraps at the operand size, 32 for a register and 8 for memory, which has byte
    // operands: bit 10 of a memory byte means bit 2.
    bit &= mode == 0 ? 31 : 7;
    const OperandSize size = mode == 0 ? OperandSize::longWord : OperandSize::byte;
    const EffectiveAddress ea = resolveEffectiveAddress(mode, reg, size);
    const uint32_t v = readOperand(ea, size);
    sr.zero = ((v >> bit) & 1) == 0;
    const int which = (op >> 6) & 3;
    if (which == 1) writeOperand(ea, size, v ^ (1u << bit));
    if (which == 2) writeOperand(ea, size, v & ~(1u << bit));
    if (which == 3) writeOperand(ea, size, v | (1u << bit));
    constexpr int regTimes[2][4] = {{6, 8, 10, 8}, {10, 12, 14, 12}};
    constexpr int memTimes[2][4] = {{4, 8, 8, 8}, {8, 12, 12, 12}};
    if (mode == 0) return regTimes[isStatic][which];
    return memTimes[isStatic][which] + eaTime(mode, reg, false);
}

// Bit fields count from the most significant bit: offset 0 is bit 31 of a register or bit 7 of the
// addressed byte. The field is brought down to the low bits of a word, the flags are set, and the
// operation then uses or replaces it. In a register a field may wrap round from bit 0 to bit 31;
// in memory it may start at any bit and reach far from the base address.
template <typename Bus>
int M68000<Bus>::executeBitField(uint16_t op) {
    const int mode = (op >> 3) & 7, reg = op & 7;
    const uint16_t ext = fetchWord();
    // An offset held in a register is a full signed 32-bit number, while one in the extension word
    // runs from 0 to 31.
    const int32_t offset = (ext & 0x800) ? int32_t(d[(ext >> 6) & 7]) : int32_t((ext >> 6) & 31);
    int width = (ext & 0x20) ? int(d[ext & 7] & 31) : int(ext & 31);
    if (width == 0) width = 32;
    // A width of 32 is handled apart because shifting a 32-bit value by 32 is undefined in C++.
    const uint32_t widthMask = width == 32 ? 0xFFFFFFFFu : ((1u << width) - 1);
    const int operation = (op >> 8) & 7;
    const size_t dn = (ext >> 12) & 7;
    uint32_t field;
    uint32_t byteAddress = 0;
    const int bitOffset = int(uint32_t(offset) & 7);
    // Five bytes cover the longest case, 7 bits of lead-in plus 32 bits of field. The window may
    // run past the bytes the field occupies, so a byte that raises a bus error counts as 0 instead
    // of ending the instruction. byteAddress is captured by reference and must be set before the
    // call.
    auto readWindow = [&] {
        uint64_t w = 0;
        for (uint32_t k = 0; k < 5; ++k) {
            uint8_t b = 0;
            try {
                b = bus.readByte(byteAddress + k);
            } catch (const BusError&) {
                b = 0;
            }
            w = (w << 8) | b;
        }
        return w;
    };
    const int rotate = int(uint32_t(offset) & 31);
    if (mode == 0) {
        const uint32_t r = d[size_t(reg)];
        // Rotating by the offset puts the field's first bit at bit 31, which also joins a wrapped
        // field. With 0x12345678, offset 28 and width 8, the rotation gives 0x81234567 and the
        // field is 0x81.
        field = std::rotl(r, rotate) >> (32 - width);
    } else {
        const EffectiveAddress ea = resolveEffectiveAddress(mode, reg, OperandSize::byte);
        if (!ea.isMemory()) throw M68kError::unimplementedAddressingMode(mode, reg);
        // The arithmetic shift rounds down, so negative offsets work with the 0 to 7 bit offset
        // above: -3 gives byte -1 and bit 5, and -8 + 5 = -3.
        byteAddress = ea.value + uint32_t(offset >> 3);
        field = uint32_t(readWindow() >> (40 - bitOffset - width)) & widthMask;
    }
    const uint32_t top = 1u << (width - 1);
    sr.negative = (field & top) != 0;
    sr.zero = field == 0;
    sr.overflow = sr.carry = false;
    auto writeBack = [&](uint32_t value) {
        value &= widthMask;
        if (mode == 0) {
            // The field's bits, most significant first, from register bit 31 - offset on.
            const uint32_t placedMask = std::rotr(widthMask << (32 - width), rotate);
            const uint32_t placed = std::rotr(value << (32 - width), rotate);
            d[size_t(reg)] = (d[size_t(reg)] & ~placedMask) | placed;
            return;
        }
        uint64_t w = readWindow();
        const int shift = 40 - bitOffset - width;
        // Replaces the field's bits in the 40-bit window and keeps the neighbours. Offset 5 and
        // width 6 give a shift of 40 - 5 - 6 = 29.
        w = (w & ~(uint64_t(widthMask) << shift)) | (uint64_t(value) << shift);
        for (uint32_t k = 0; k < 5; ++k) bus.writeByte(byteAddress + k, uint8_t(w >> (32 - 8 * k)));
    };
    switch (operation) {
    case 0: break;
    case 1: d[dn] = field; break;
    case 2: writeBack(~field); break;
    // Sign extension copies the field's top bit into the bits above it; a 32-bit field has none
    // above it to fill.
    case 3: d[dn] = width == 32 ? field : ((field & top) ? (field | ~widthMask) : field); break;
    case 4: writeBack(0); break;
    case 5: {
        // Gives the bit offset of the first set bit, or offset plus width if the field is zero.
        // For width 8 and field 0x10, 27 leading zeros less the 24 above the field gives 3, to
        // which the offset is added.
        const int lead = field == 0 ? width : std::countl_zero(field) - (32 - width);
        d[dn] = uint32_t(offset) + uint32_t(lead);
        break;
    }
    case 6: writeBack(0xFFFFFFFF); break;
    default: {
        // Insertion sets N and Z from the value being inserted, replacing the flags taken above
        // from the old field contents.
        const uint32_t value = d[dn] & widthMask;
        sr.negative = (value & top) != 0;
        sr.zero = value == 0;
        writeBack(value);
        break;
    }
    }
    return 20;
}

// ---- 68020/68030 control ----

template <typename Bus>
int M68000<Bus>::executeMovec(uint16_t op, uint32_t ipc) {
    // Copies between a general register and a control register picked by the low 12 bits of the
    // extension word. Bit 15 selects an address register. An unknown control code takes the
    // illegal-instruction vector before any register changes.
    if (!sr.supervisor) return privilegeViolation(ipc);
    const uint16_t ext = fetchWord();
    uint32_t& general = (ext & 0x8000) ? a[(ext >> 12) & 7] : d[(ext >> 12) & 7];
    const bool toControl = op == 0x4E7B;
    uint32_t* control = nullptr;
    switch (ext & 0xFFF) {
    case 0x000: control = &sfc; break;
    case 0x001: control = &dfc; break;
    case 0x002: control = &cacr; break;
    case 0x800: control = &usp; break;
    case 0x801: control = &vbr; break;
    case 0x802: control = &caar; break;
    case 0x803: control = &msp; break;
    case 0x804: control = &a[7]; break;
    default: dispatch(4, ipc); return 12;
    }
    if (!toControl) {
        general = *control;
        return 12;
    }
    uint32_t v = general;
    const uint32_t code = ext & 0xFFF;
    // The two function-code registers hold three bits, and the cache control register keeps the
    // bits listed for the current model; other bits written are dropped and read back as 0.
    if (code <= 1) v &= 7;
    if (code == 2) v &= model == CPUModel::m68030 ? 0x3313 : 0x0003;
    *control = v;
    return 12;
}

// Stores and returns MMU register contents and passes the enable state and address mask on to the
// bus; no translation tables are walked here. Bits 13 to 15 of the extension word choose the kind
// of operation.
template <typename Bus>
int M68000<Bus>::executeMmu(uint16_t op, uint32_t ipc) {
    const int mode = (op >> 3) & 7, reg = op & 7;
    const uint16_t ext = fetchWord();
    const int format = ext >> 13;
    auto address = [&](uint32_t bytes) { return resolveFPAddress(mode, reg, bytes); };
    // These two formats have no effect here beyond stepping past the operand. Resolving the
    // address consumes its extension words, so the next instruction is found; an address that
    // cannot be resolved is ignored, since nothing is read from it.
    if (format == 1 || format == 4) {
        if (mode >= 2) {
            try {
                address(4);
            } catch (const M68kError&) {
            } catch (const BusError&) {
            }
        }
        return 8;
    }
    if (format != 2 && format != 3) {
        // A format not handled here is treated as an unknown line-F word, with pc returned to the
        // opcode first.
        pc = ipc;
        dispatch(11, ipc);
        return 34;
    }
    // The key takes in the format bits as well as the register number, so register 0 of format 2
    // (key 16) and register 0 of format 3 (key 24) are stored apart.
    const uint16_t key = uint16_t((ext >> 10) & 0x3F);
    const int regField = (ext >> 10) & 7;
    uint32_t length = 4;
    // Operands are 4 bytes except for registers 2 and 3 of format 2, which take 8, and register 0
    // of format 3, which takes 2. The length must be known before the address is resolved, because
    // it is passed to that step.
    if (format == 2 && (regField == 2 || regField == 3)) length = 8;
    if (format == 3 && regField == 0) length = 2;
    const uint32_t at = address(length);
    if (!(ext & 0x200)) {
        uint64_t v = 0;
        for (uint32_t k = 0; k < length; ++k) v = (v << 8) | bus.readByte(at + k);
        mmuRegisters[key] = v;
        if (format == 2 && regField == 0) {
            mmuEnabled = (v >> 31) & 1;
            // Bits 16 to 19 give the number of upper address bits to ignore: 8 makes the mask
            // 0x00FFFFFF. With translation off the mask lets all 32 bits through.
            mmuAddressMask = mmuEnabled ? 0xFFFFFFFFu >> ((v >> 16) & 0xF) : 0xFFFFFFFFu;
            // Decided at compile time, so a bus type without these two members still builds and
            // the state is then kept in the processor alone.
            if constexpr (requires(Bus& b) {
                              b.mmuEnabled = true;
                              b.mmuAddressMask = 0u;
                          }) {
                bus.mmuEnabled = mmuEnabled;
                bus.mmuAddressMask = mmuAddressMask;
            }
        }
    } else {
        const auto it = mmuRegisters.find(key);
        // A register that has not been written reads as zero.
        const uint64_t v = it == mmuRegisters.end() ? 0 : it->second;
        // Bytes go out from the last address to the first, yet the layout stays big-endian,
        // matching the load above: the byte at the lowest address is the most significant.
        for (uint32_t k = length; k-- > 0;) bus.writeByte(at + k, uint8_t(v >> (8 * (length - 1 - k))));
    }
    return 12;
}

}  // namespace vantile::jaguar
