/*
 * Runs one instruction, interrupt entry or waiting cycle per step(). That method settles waits and
 * interrupts first, then fetches an opcode for executePage0(), which sends prefixed opcodes on to
 * executePage2() or executePage3(). The addressing methods consume operand bytes and leave the
 * effective address in ea_, so they must run before the methods that read or write there. Flags
 * stay packed in cc and are updated by small shared helpers. The order of the bus calls is the
 * timing itself: dropping or moving a dummy read changes what the machine sees in a given cycle.
 */
#pragma once
// The definitions of BasicCPU6809. Included by CPU6809.cpp for the virtual bus, and by
// machines that instantiate the interpreter on their own final bus class.

#include "cpu/mc6809/CPU6809.hpp"

namespace vantile::mc6809 {

template <class Bus>
auto BasicCPU6809<Bus>::state() const -> State {
    State st;
    st.a = a;
    st.b = b;
    st.x = x;
    st.y = y;
    st.u = u;
    st.s = s;
    st.pc = pc;
    st.dp = dp;
    st.cc = cc;
    st.irqLine = irqLine;
    st.firqLine = firqLine;
    st.nmiLine = nmiLine_;
    st.nmiPending = nmiPending_;
    st.sSet = sSet_;
    st.waitingCWAI = waitingCWAI_;
    st.waitingSYNC = waitingSYNC_;
    st.freeRun = freeRun;
    st.cycles = cycles_;
    st.instructionStart = instructionStart_;
    return st;
}

// Assigns nmiLine_ directly, because going through setNMILine() could latch an NMI that the saved
// state did not have. ea_ is left alone, since each instruction that uses it computes it first.
template <class Bus>
void BasicCPU6809<Bus>::setState(const State& st) {
    a = st.a;
    b = st.b;
    x = st.x;
    y = st.y;
    u = st.u;
    s = st.s;
    pc = st.pc;
    dp = st.dp;
    cc = st.cc;
    irqLine = st.irqLine;
    firqLine = st.firqLine;
    nmiLine_ = st.nmiLine;
    nmiPending_ = st.nmiPending;
    sSet_ = st.sSet;
    waitingCWAI_ = st.waitingCWAI;
    waitingSYNC_ = st.waitingSYNC;
    freeRun = st.freeRun;
    cycles_ = st.cycles;
    instructionStart_ = st.instructionStart;
}

// Takes four bus cycles and loads pc from 0xFFFE, high byte first. The registers a, b, x, y, u and
// s, the interrupt lines and the cycle count keep their values. With sSet_ cleared, setNMILine()
// latches nothing until S has been loaded again.
template <class Bus>
void BasicCPU6809<Bus>::reset() {
    dp = 0;
    cc |= flagF | flagI;
    freeRun = nmiPending_ = sSet_ = waitingCWAI_ = waitingSYNC_ = noStop_ = false;
    dummy();
    uint8_t high = read(0xFFFE);
    uint8_t low = read(0xFFFF);
    pc = static_cast<uint16_t>(high << 8 | low);
    dummy();
}

// Last stage of hardware and software interrupts and of leaving CWAI. It overwrites pc, so the old
// pc must be on the stack before the call.
template <class Bus>
void BasicCPU6809<Bus>::interruptVector(uint16_t vector) {
    dummy();
    uint8_t high = read(vector);
    uint8_t low = read(static_cast<uint16_t>(vector + 1));
    pc = static_cast<uint16_t>(high << 8 | low);
    dummy();
}

// E is settled before cc is pushed, because opcode 0x3B reads it from the stacked copy to learn
// how much to pull. A fast entry stacks 3 bytes and takes 3 + 3 + 4 = 10 cycles; a full one stacks
// 12 and takes 19.
template <class Bus>
void BasicCPU6809<Bus>::interruptEntry(uint16_t vector, bool fast, uint8_t mask) {
    dummyPC();
    dummyPC();
    dummy();
    if (fast) {
        cc &= ~flagE;
        push16(s, pc);
        push(s, cc);
    } else {
        cc |= flagE;
        pushRegisters(0xFF, false);
    }
    cc |= mask;
    interruptVector(vector);
}

// The tests run in priority order: NMI, then FIRQ, then IRQ. The IRQ and FIRQ lines are levels
// that nothing here clears, so only the mask bits set on entry keep the same request from being
// taken again at the next step. NMI is a latch and is cleared when taken.
template <class Bus>
void BasicCPU6809<Bus>::step() {
    if (waitingSYNC_) [[unlikely]] {
        // Any line ends the wait, masked or not; a masked one just resumes execution.
        if (nmiPending_ || firqLine || irqLine) waitingSYNC_ = false;
        // The step that ends the wait still spends this idle cycle. nmiPending_ stays set, so the
        // next step takes the interrupt.
        idle();
        return;
    }
    if (waitingCWAI_) [[unlikely]] {
        // The state is stacked already: only the vector is fetched.
        if (nmiPending_) {
            waitingCWAI_ = nmiPending_ = false;
            cc |= flagF | flagI;
            interruptVector(0xFFFC);
        } else if (!(cc & flagF) && firqLine) {
            waitingCWAI_ = false;
            cc |= flagF | flagI;
            interruptVector(0xFFF6);
        } else if (!(cc & flagI) && irqLine) {
            waitingCWAI_ = false;
            cc |= flagI;
            interruptVector(0xFFF8);
        } else {
            idle();
        }
        return;
    }
    if (nmiPending_) [[unlikely]] {
        nmiPending_ = false;
        interruptEntry(0xFFFC, false, flagF | flagI);
        return;
    }
    if (firqLine && !(cc & flagF)) [[unlikely]] {
        interruptEntry(0xFFF6, true, flagF | flagI);
        return;
    }
    if (irqLine && !(cc & flagI)) [[unlikely]] {
        interruptEntry(0xFFF8, false, flagI);
        return;
    }
    // Recorded before the fetch moves pc, so that a machine can go back to the first byte, prefix
    // included. Interrupt entries and waiting cycles do not change it.
    instructionStart_ = pc;
    uint8_t opcode = fetch();
    // In free run the fetch above is the whole step: pc moves on by one byte, wrapping at 0xFFFF,
    // and nothing is executed. reset() ends this.
    if (freeRun) [[unlikely]]
        return;
    executePage0(opcode);
}

// ---- addressing ----

template <class Bus>
void BasicCPU6809<Bus>::direct() {
    uint8_t offset = fetch();
    dummy();
    // With dp = 0x20 and offset 0x34 the address is 0x2034.
    ea_ = static_cast<uint16_t>(dp << 8 | offset);
}

template <class Bus>
void BasicCPU6809<Bus>::extended() {
    ea_ = fetch16();
    dummy();
}

// Mode 0, immediate, must be handled by the caller, since it would end up in extended() here.
template <class Bus>
void BasicCPU6809<Bus>::address(int mode) {
    if (mode == 1)
        direct();
    else if (mode == 2)
        indexed();
    else
        extended();
}

template <class Bus>
void BasicCPU6809<Bus>::indexed() {
    uint8_t post = fetch();
    uint16_t* regs[4] = {&x, &y, &u, &s};
    // Bits 5 and 6 of the postbyte pick the register. It is a reference because the auto-increment
    // and auto-decrement forms change the register itself.
    uint16_t& r = *regs[(post >> 5) & 3];
    // With bit 7 clear, the low five bits are the offset. Shifting left by 3 puts their sign in
    // bit 7, and dividing by 8 brings the value back exactly: 0x1F becomes 0xF8, which is -8, and
    // then -1.
    if (!(post & 0x80)) {
        dummyPC();
        dummy();
        // Five-bit signed offset.
        ea_ = static_cast<uint16_t>(r + static_cast<int8_t>(static_cast<uint8_t>(post << 3)) / 8);
        return;
    }
    switch (post & 0x0F) {
        // Increment forms use the old register value as the address; the decrement forms below
        // change the register first. In both, the register has its final value before any indirect
        // read.
        case 0x0:
            dummyPC();
            dummyNoStop();
            dummy();
            ea_ = r;
            r = static_cast<uint16_t>(r + 1);
            break;
        case 0x1:
            dummyPC();
            dummyNoStop();
            dummyNoStop();
            dummy();
            ea_ = r;
            r = static_cast<uint16_t>(r + 2);
            break;
        case 0x2:
            dummyPC();
            dummyNoStop();
            dummy();
            r = static_cast<uint16_t>(r - 1);
            ea_ = r;
            break;
        case 0x3:
            dummyPC();
            dummyNoStop();
            dummyNoStop();
            dummy();
            r = static_cast<uint16_t>(r - 2);
            ea_ = r;
            break;
        case 0x4:
            dummyPC();
            ea_ = r;
            break;
        case 0x5:
            dummyPC();
            dummy();
            // Accumulator offsets are signed: b = 0xFF addresses the byte below r.
            ea_ = static_cast<uint16_t>(r + static_cast<int8_t>(b));
            break;
        case 0x6:
            dummyPC();
            dummy();
            ea_ = static_cast<uint16_t>(r + static_cast<int8_t>(a));
            break;
        case 0x8: {
            int8_t n = static_cast<int8_t>(fetch());
            dummyPC();
            ea_ = static_cast<uint16_t>(r + n);
            break;
        }
        case 0x9: {
            uint16_t nn = fetch16();
            dummyNoStop();
            dummyNoStop();
            dummy();
            ea_ = static_cast<uint16_t>(r + nn);
            break;
        }
        case 0xB:
            dummyPC();
            read(static_cast<uint16_t>(pc + 1));
            dummyNoStop();
            dummyNoStop();
            dummy();
            ea_ = static_cast<uint16_t>(r + d());
            break;
        // Relative to pc after the offset byte. If the opcode is at 0x1000, pc is 0x1003 here, so
        // an offset of -3 addresses 0x1000.
        case 0xC: {
            int8_t n = static_cast<int8_t>(fetch());
            dummy();
            ea_ = static_cast<uint16_t>(pc + n);
            break;
        }
        case 0xD: {
            uint16_t nn = fetch16();
            dummyNoStop();
            dummyNoStop();
            dummyNoStop();
            dummy();
            ea_ = static_cast<uint16_t>(pc + nn);
            break;
        }
        case 0xF:
            ea_ = fetch16();
            dummy();
            break;
        default:  // 7, A, E: no such form
            ea_ = 0;
            break;
    }
    // Bit 4 asks for indirection: the address found so far points to the real one, stored high
    // byte first. The five-bit form returned earlier because bit 4 is its sign.
    if (post & 0x10) {
        uint8_t high = read(ea_);
        uint8_t low = read(static_cast<uint16_t>(ea_ + 1));
        dummy();
        ea_ = static_cast<uint16_t>(high << 8 | low);
    }
}

// ---- arithmetic ----

template <class Bus>
uint8_t BasicCPU6809<Bus>::sub8(uint8_t r, uint8_t m, int carry) {
    // The unsigned subtraction wraps on a borrow, which sets bit 8: 0x10 - 0x20 gives 0xF0 with C
    // set. V is set when the operands differ in sign and the result's sign differs from r. H is
    // left as it was.
    unsigned result = unsigned(r) - m - carry;
    uint8_t v = static_cast<uint8_t>(result);
    setNZ8(v);
    setFlag(flagV, (r ^ m) & (r ^ v) & 0x80);
    setFlag(flagC, result & 0x100);
    return v;
}

template <class Bus>
uint8_t BasicCPU6809<Bus>::add8(uint8_t r, uint8_t m, int carry) {
    // H is the carry into bit 4, found by comparing the sum with the carry-less sum r ^ m. For
    // 0x7F + 0x01 the result is 0x80, with H, N and V set and C clear.
    unsigned result = unsigned(r) + m + carry;
    uint8_t v = static_cast<uint8_t>(result);
    setNZ8(v);
    setFlag(flagH, (r ^ m ^ result) & 0x10);
    setFlag(flagV, (r ^ v) & (m ^ v) & 0x80);
    setFlag(flagC, result & 0x100);
    return v;
}

template <class Bus>
uint16_t BasicCPU6809<Bus>::operand16(int mode) {
    if (mode == 0) return fetch16();
    address(mode);
    // Two statements fix the bus order, high byte first. The cast on the second address wraps
    // 0xFFFF to 0x0000.
    uint8_t high = read(ea_);
    uint8_t low = read(static_cast<uint16_t>(ea_ + 1));
    return static_cast<uint16_t>(high << 8 | low);
}

// Serves both subtraction and comparison: a caller that only compares drops the returned value and
// keeps the flags. The borrow shows up in bit 16 of the 32-bit result. The closing dummyPC() is
// the instruction's last cycle.
template <class Bus>
uint16_t BasicCPU6809<Bus>::subtract16(uint16_t reg, int mode) {
    uint16_t m = operand16(mode);
    uint32_t result = uint32_t(reg) - m;
    uint16_t v = static_cast<uint16_t>(result);
    setNZ16(v);
    setFlag(flagV, (reg ^ m) & (reg ^ v) & 0x8000);
    setFlag(flagC, result & 0x10000);
    dummyPC();
    return v;
}

template <class Bus>
uint16_t BasicCPU6809<Bus>::add16(uint16_t reg, int mode) {
    uint16_t m = operand16(mode);
    uint32_t result = uint32_t(reg) + m;
    uint16_t v = static_cast<uint16_t>(result);
    setNZ16(v);
    setFlag(flagV, (reg ^ v) & (m ^ v) & 0x8000);
    setFlag(flagC, result & 0x10000);
    dummyPC();
    return v;
}

template <class Bus>
uint16_t BasicCPU6809<Bus>::load16(int mode) {
    uint16_t v = operand16(mode);
    logic16(v);
    return v;
}

// N and Z come from the stored value, V is cleared and C is kept, as in the loads.
template <class Bus>
void BasicCPU6809<Bus>::store16(uint16_t value, int mode) {
    logic16(value);
    if (mode == 0) {
        // Undocumented immediate store: only the low byte lands, in the instruction stream.
        fetchNoStop();
        write(pc, static_cast<uint8_t>(value));
        ++pc;
        return;
    }
    address(mode);
    write(ea_, static_cast<uint8_t>(value >> 8));
    write(static_cast<uint16_t>(ea_ + 1), static_cast<uint8_t>(value));
}

template <class Bus>
void BasicCPU6809<Bus>::daa() {
    // Corrects a after a BCD addition, using the H and C flags it left. 0x19 + 0x28 gives 0x41
    // with H set, so 0x06 is added for 0x47. 0x99 + 0x01 gives 0x9A, where both digits need
    // correction: 0x9A + 0x66 = 0x100, so a becomes 0x00 and C is set.
    uint8_t lo = a & 0x0F, hi = a & 0xF0;
    unsigned correction = 0;
    if ((cc & flagH) || lo > 9) correction |= 0x06;
    if ((cc & flagC) || hi > 0x90 || (hi == 0x90 && lo > 9)) correction |= 0x60;
    unsigned result = a + correction;
    a = static_cast<uint8_t>(result);
    // C is only ever set here, so a carry already produced by the addition is not lost.
    if (result & 0x100) cc |= flagC;
    logic8(a);
}

// ---- read-modify-write family ----

template <class Bus>
uint8_t BasicCPU6809<Bus>::readModifyWrite(int operation, uint8_t m) {
    // Computes the result and the flags but makes no bus access, so memory and accumulator forms
    // can share it. Operation 0xE means different things in those two forms and is dealt with by
    // the callers.
    uint8_t r = m;
    switch (operation) {
        // Operation 0x2 depends on C: it complements when C is set and negates otherwise.
        case 0x2:
            if (cc & flagC) goto complement;
            [[fallthrough]];
        case 0x0:
        case 0x1:
            r = static_cast<uint8_t>(-m);
            setNZ8(r);
            // 0x80 has no positive counterpart: its negation is 0x80 again, the one overflow case.
            // C is set for every operand but 0.
            setFlag(flagV, m == 0x80);
            setFlag(flagC, m != 0);
            break;
        case 0x3:
        complement:
            r = static_cast<uint8_t>(~m);
            logic8(r);
            cc |= flagC;
            break;
        case 0x4:
        case 0x5:
            r = m >> 1;
            setNZ8(r);
            setFlag(flagC, m & 1);
            break;
        case 0x6:
            // flagC is bit 0, so shifting it left by 7 puts the old carry in bit 7. With C set,
            // 0x01 becomes 0x80 and C stays set from the bit shifted out.
            r = static_cast<uint8_t>((m >> 1) | ((cc & flagC) << 7));
            setNZ8(r);
            setFlag(flagC, m & 1);
            break;
        case 0x7:
            r = static_cast<uint8_t>((m >> 1) | (m & 0x80));
            setNZ8(r);
            setFlag(flagC, m & 1);
            break;
        case 0x8:
        case 0x9:
            r = static_cast<uint8_t>((m << 1) | (operation == 0x9 ? (cc & flagC) : 0));
            setNZ8(r);
            // V tells whether the sign changes: bit 6 moves into bit 7, so the two are compared.
            // 0x40 becomes 0x80 with V set.
            setFlag(flagV, ((m >> 7) ^ (m >> 6)) & 1);
            setFlag(flagC, m & 0x80);
            break;
        case 0xA:
        case 0xB:
            r = static_cast<uint8_t>(m - 1);
            setNZ8(r);
            setFlag(flagV, m == 0x80);
            // 0xA leaves C alone, so a loop counter can be decremented in the middle of multi-byte
            // arithmetic; 0xB also sets C unless the operand was 0.
            if (operation == 0xB) setFlag(flagC, m != 0);
            break;
        case 0xC:
            r = static_cast<uint8_t>(m + 1);
            setNZ8(r);
            setFlag(flagV, m == 0x7F);
            break;
        case 0xD:
            logic8(m);
            break;
        case 0xF:
            r = 0;
            cc = static_cast<uint8_t>((cc & ~(flagN | flagV | flagC)) | flagZ);
            break;
    }
    return r;
}

// Expects ea_ to be set by the addressing method. Operation 0xE is a jump and uses the address
// itself, with no data access.
template <class Bus>
void BasicCPU6809<Bus>::memoryReadModifyWrite(int operation) {
    if (operation == 0xE) {
        pc = ea_;
        return;
    }
    // Every operation other than the jump reads first, even clear, so a device at that address
    // sees a read before the write.
    uint8_t m = read(ea_);
    // A test writes nothing back; two internal cycles take the place of the internal cycle and
    // write below.
    if (operation == 0xD) {
        dummy();
        dummy();
        readModifyWrite(operation, m);
        return;
    }
    dummyPC();
    write(ea_, readModifyWrite(operation, m));
}

template <class Bus>
void BasicCPU6809<Bus>::accumulatorReadModifyWrite(int operation, uint8_t& reg) {
    if (operation == 0xD) {
        dummy();
        logic8(reg);
        return;
    }
    dummyPC();
    if (operation == 0xE) {
        reg = 0;
        // The mask 0xF1 keeps C and the upper four flags while clearing N, Z and V. Operation 0xF
        // clears C as well.
        cc = static_cast<uint8_t>((cc & 0xF1) | flagZ);
        return;
    }
    reg = readModifyWrite(operation, reg);
}

// ---- accumulator family ----

template <class Bus>
void BasicCPU6809<Bus>::accumulatorOp(uint8_t opcode, bool useB) {
    // Bits 4 and 5 give the mode: 0 immediate, 1 direct, 2 indexed, 3 extended. Opcode 0x96, for
    // example, has mode 1 and operation 0x6, a direct load.
    int mode = (opcode >> 4) & 3;
    int operation = opcode & 0x0F;
    uint8_t& r = useB ? b : a;
    // These operations use 16-bit operands, store or call, so they must leave before the common
    // byte read below; a store must not read its target first.
    switch (operation) {
        case 0x3:
            if (useB)
                setD(add16(d(), mode));
            else
                setD(subtract16(d(), mode));
            return;
        case 0x7:
            logic8(r);
            if (mode == 0) {
                fetch();  // nothing is written
                return;
            }
            address(mode);
            write(ea_, r);
            return;
        case 0xC:
            if (useB)
                setD(load16(mode));
            else
                subtract16(x, mode);
            return;
        case 0xD:
            if (useB) {
                if (mode == 0) {
                    freeRun = true;
                    return;
                }
                store16(d(), mode);
                return;
            }
            if (mode == 0) {
                // Relative call: the offset is added to pc after the operand, which is also the
                // return address that subroutine() pushes.
                int8_t offset = static_cast<int8_t>(fetch());
                dummyNoStop();
                dummyNoStop();
                dummy();
                subroutine(static_cast<uint16_t>(pc + offset));
                return;
            }
            address(mode);
            dummyPC();
            dummy();
            subroutine(ea_);
            return;
        case 0xE:
            if (useB)
                u = load16(mode);
            else
                x = load16(mode);
            return;
        case 0xF:
            store16(useB ? u : x, mode);
            return;
    }
    uint8_t m;
    if (mode == 0) {
        m = fetch();
    } else {
        address(mode);
        m = read(ea_);
    }
    // Operations 0x1 and 0x5 are 0x0 and 0x4 with the result dropped: they only set flags.
    switch (operation) {
        case 0x0: r = sub8(r, m, 0); break;
        case 0x1: sub8(r, m, 0); break;
        // flagC is bit 0, so the masked value is already the 0 or 1 to subtract.
        case 0x2: r = sub8(r, m, cc & flagC); break;
        case 0x4: logic8(r &= m); break;
        case 0x5: logic8(r & m); break;
        case 0x6: logic8(r = m); break;
        case 0x8: logic8(r ^= m); break;
        case 0x9: r = add8(r, m, cc & flagC); break;
        case 0xA: logic8(r |= m); break;
        case 0xB: r = add8(r, m, 0); break;
    }
}

// ---- branches, subroutines, stacks ----

template <class Bus>
bool BasicCPU6809<Bus>::branchCondition(int condition) const {
    // Only the low nibble counts, so callers pass the whole opcode. Each odd condition is the
    // exact opposite of the even one before it.
    bool n = cc & flagN, z = cc & flagZ, v = cc & flagV, c = cc & flagC;
    switch (condition & 0x0F) {
        case 0x0: return true;
        case 0x1: return false;
        case 0x2: return !c && !z;
        case 0x3: return c || z;
        case 0x4: return !c;
        case 0x5: return c;
        case 0x6: return !z;
        case 0x7: return z;
        case 0x8: return !v;
        case 0x9: return v;
        case 0xA: return !n;
        case 0xB: return n;
        // Signed comparison: V corrects N when the subtraction overflowed. Comparing 0x7F with
        // 0xFF (127 with -1) gives 0x80, so N and V are both set and the test for greater or equal
        // holds.
        case 0xC: return n == v;
        case 0xD: return n != v;
        case 0xE: return !z && n == v;
        default: return z || n != v;
    }
}

template <class Bus>
void BasicCPU6809<Bus>::branch(bool taken) {
    // The offset counts from the byte after the instruction. A branch at 0x1000 with offset 0xFE
    // (-2) has pc = 0x1002 and returns to itself. Taken or not, it costs the same cycles.
    int8_t offset = static_cast<int8_t>(fetch());
    dummy();
    if (taken) pc = static_cast<uint16_t>(pc + offset);
}

template <class Bus>
void BasicCPU6809<Bus>::longBranch(bool taken) {
    uint16_t offset = fetch16();
    dummy();
    // Unlike the short form, a taken branch costs one more cycle. The unsigned offset still
    // reaches backwards, as the sum wraps at 16 bits: adding 0xFFFE is the same as subtracting 2.
    if (taken) {
        pc = static_cast<uint16_t>(pc + offset);
        dummy();
    }
}

// pc must already be past the whole instruction, since it is pushed as the return address.
template <class Bus>
void BasicCPU6809<Bus>::subroutine(uint16_t target) {
    push16(s, pc);
    pc = target;
}

// Pushes from pc down to cc, so cc ends up at the lowest address, where pullRegisters() starts.
// Both orders must stay mirrored. The stack pointer is a reference and drops before each byte:
// mask 0xFF takes S from 0x2000 to 0x1FF4. Bit 6 means the other stack pointer.
template <class Bus>
void BasicCPU6809<Bus>::pushRegisters(uint8_t mask, bool onU) {
    uint16_t& sp = onU ? u : s;
    uint16_t other = onU ? s : u;
    if (mask & 0x80) push16(sp, pc);
    if (mask & 0x40) push16(sp, other);
    if (mask & 0x20) push16(sp, y);
    if (mask & 0x10) push16(sp, x);
    if (mask & 0x08) push(sp, dp);
    if (mask & 0x04) push(sp, b);
    if (mask & 0x02) push(sp, a);
    if (mask & 0x01) push(sp, cc);
}

// Pulls in the reverse order, starting with cc. The mask arrives by value, so pulling new flags
// does not alter which registers follow.
template <class Bus>
void BasicCPU6809<Bus>::pullRegisters(uint8_t mask, bool onU) {
    uint16_t& sp = onU ? u : s;
    if (mask & 0x01) cc = pull(sp);
    if (mask & 0x02) a = pull(sp);
    if (mask & 0x04) b = pull(sp);
    if (mask & 0x08) dp = pull(sp);
    if (mask & 0x10) x = pull16(sp);
    if (mask & 0x20) y = pull16(sp);
    if (mask & 0x40) {
        uint16_t v = pull16(sp);
        (onU ? s : u) = v;  // pulling S from U does not arm NMI
    }
    if (mask & 0x80) pc = pull16(sp);
}

// All 12 bytes are pushed whatever the arguments. E goes in before the push so that the stacked cc
// carries it; the masks go in after, so that the stacked cc holds the old ones.
template <class Bus>
void BasicCPU6809<Bus>::softwareInterrupt(uint16_t vector, bool maskInterrupts, bool setE) {
    if (setE) cc |= flagE;
    dummyPC();
    dummy();
    pushRegisters(0xFF, false);
    if (maskInterrupts) cc |= flagF | flagI;
    interruptVector(vector);
}

// ---- register transfers ----

template <class Bus>
uint16_t BasicCPU6809<Bus>::transferRegister(int code, bool exchange168) const {
    switch (code) {
        case 0x0: return d();
        case 0x1: return x;
        case 0x2: return y;
        case 0x3: return u;
        case 0x4: return s;
        case 0x5: return pc;
        case 0x8: return static_cast<uint16_t>(0xFF00 | a);
        case 0x9: return static_cast<uint16_t>(0xFF00 | b);
        // An 8-bit source is widened to 16 bits. With dp = 0x20, transferring it to x gives
        // 0x2020, while an exchange whose first register is x (postbyte 0x1B) gives 0xFF20.
        case 0xA: return static_cast<uint16_t>(exchange168 ? (0xFF00 | cc) : (cc << 8 | cc));
        case 0xB: return static_cast<uint16_t>(exchange168 ? (0xFF00 | dp) : (dp << 8 | dp));
        // Unassigned codes read as all ones.
        default: return 0xFFFF;
    }
}

// 8-bit registers take the low byte of the value. Writing S here does not arm NMI.
template <class Bus>
void BasicCPU6809<Bus>::setTransferRegister(int code, uint16_t value) {
    switch (code) {
        case 0x0: setD(value); break;
        case 0x1: x = value; break;
        case 0x2: y = value; break;
        case 0x3: u = value; break;
        case 0x4: s = value; break;
        case 0x5: pc = value; break;
        case 0x8: a = static_cast<uint8_t>(value); break;
        case 0x9: b = static_cast<uint8_t>(value); break;
        case 0xA: cc = static_cast<uint8_t>(value); break;
        case 0xB: dp = static_cast<uint8_t>(value); break;
        default: break;  // no such register
    }
}

// ---- opcode pages ----

template <class Bus>
void BasicCPU6809<Bus>::executePage0(uint8_t opcode) {
    // Most rows of the opcode table share one addressing mode, so the high nibble alone selects
    // the handler. Rows 0x1 and 0x3 have no such pattern and go to the second switch.
    switch (opcode >> 4) {
        case 0x0:
            direct();
            memoryReadModifyWrite(opcode & 0x0F);
            return;
        case 0x4:
            accumulatorReadModifyWrite(opcode & 0x0F, a);
            return;
        case 0x5:
            accumulatorReadModifyWrite(opcode & 0x0F, b);
            return;
        case 0x6:
            indexed();
            memoryReadModifyWrite(opcode & 0x0F);
            return;
        case 0x7:
            extended();
            memoryReadModifyWrite(opcode & 0x0F);
            return;
        case 0x2:
            branch(branchCondition(opcode));
            return;
        case 0x1:
        case 0x3:
            break;
        default:
            // Bit 6 separates rows 0xC to 0xF, which work on b, from rows 0x8 to 0xB, which work
            // on a.
            accumulatorOp(opcode, opcode & 0x40);
            return;
    }
    switch (opcode) {
        case 0x10:
        case 0x11: {
            // Further prefixes are fetched and skipped; the first one picks the page.
            uint8_t next = fetch();
            while (next == 0x10 || next == 0x11) next = fetch();
            if (opcode == 0x10)
                executePage2(next);
            else
                executePage3(next);
            return;
        }
        case 0x12:
        case 0x1B:
            dummyPC();
            return;
        case 0x13:
            dummyPC();
            // Only the flag is set here; the waiting cycles are spent by later calls of step().
            waitingSYNC_ = true;
            return;
        case 0x14:
        case 0x15:
            freeRun = true;
            return;
        case 0x16:
            longBranch(true);
            return;
        case 0x17: {
            uint16_t offset = fetch16();
            dummyNoStop();
            dummyNoStop();
            dummyNoStop();
            dummy();
            subroutine(static_cast<uint16_t>(pc + offset));
            return;
        }
        case 0x18: {
            // pc does not advance, so this byte also runs as the next opcode. With cc = 0x05 and a
            // byte of 0xFF, the shift gives 0x0A, and bit 2 of cc is also copied to bit 1.
            uint8_t v = read(pc);
            cc = static_cast<uint8_t>(((cc & v) << 1) | ((cc >> 1) & 0x02));
            return;
        }
        case 0x19:
            dummyPC();
            daa();
            return;
        case 0x1A: {
            uint8_t imm = fetchNoStop();
            dummyPC();
            cc |= imm;
            return;
        }
        case 0x1C: {
            uint8_t imm = fetchNoStop();
            dummyPC();
            cc &= imm;
            return;
        }
        case 0x1D:
            dummyPC();
            a = (b & 0x80) ? 0xFF : 0x00;
            // Flags from b suffice for the 16-bit result: a is 0 unless b is negative, so D is
            // zero exactly when b is.
            setNZ8(b);
            return;
        case 0x1E: {
            uint8_t post = fetchNoStop();
            for (int i = 0; i < 5; ++i) dummyNoStop();
            dummy();
            int first = post >> 4, second = post & 0x0F;
            bool first16 = !(first & 0x08);
            // Both values are read before either is written, or one would be lost. The write order
            // matters when D meets its own half: with a = 0x12, b = 0x34 and postbyte 0x08, a
            // first becomes 0x34, then D becomes 0xFF12.
            uint16_t v1 = transferRegister(first, first16);
            uint16_t v2 = transferRegister(second, first16);
            setTransferRegister(second, v1);
            setTransferRegister(first, v2);
            return;
        }
        case 0x1F: {
            uint8_t post = fetchNoStop();
            dummyNoStop();
            dummyNoStop();
            dummyNoStop();
            dummy();
            int second = post & 0x0F;
            setTransferRegister(second, transferRegister(post >> 4, false));
            // A transfer into S counts as loading it, so NMI can be latched from here on.
            if (second == 0x4) sSet_ = true;
            return;
        }
        case 0x30:
        case 0x31: {
            indexed();
            dummy();
            (opcode == 0x30 ? x : y) = ea_;
            // Only the x and y forms touch Z; those for s and u below leave every flag as it was.
            setFlag(flagZ, ea_ == 0);
            return;
        }
        case 0x32:
            indexed();
            dummy();
            s = ea_;
            sSet_ = true;
            return;
        case 0x33:
            indexed();
            dummy();
            u = ea_;
            return;
        case 0x34:
        case 0x36: {
            bool onU = opcode == 0x36;
            uint8_t mask = fetch();
            dummyNoStop();
            dummy();
            // A cycle that reads at the stack pointer before anything is pushed and drops the
            // value. The pull opcodes make the matching read after the last pull.
            read(onU ? u : s);
            pushRegisters(mask, onU);
            return;
        }
        case 0x35:
        case 0x37: {
            bool onU = opcode == 0x37;
            uint8_t mask = fetch();
            dummyNoStop();
            dummy();
            pullRegisters(mask, onU);
            read(onU ? u : s);
            return;
        }
        case 0x38: {
            idle();
            uint8_t imm = fetchNoStop();
            cc &= imm;
            dummyPC();
            return;
        }
        case 0x39:
            dummyPC();
            pc = pull16(s);
            read(s);
            return;
        case 0x3A:
            // b is unsigned here, unlike in the indexed form: 0xFF adds 255.
            x = static_cast<uint16_t>(x + b);
            dummyPC();
            dummy();
            return;
        case 0x3B:
            dummyPC();
            cc = pull(s);
            // E from the cc just pulled tells which frame is on the stack. Mask 0x7E pulls a, b,
            // dp, x, y and u, 9 bytes; with cc and pc that makes the full 12, against 3 for a fast
            // entry.
            if (cc & flagE) pullRegisters(0x7E, false);
            pc = pull16(s);
            read(s);
            return;
        case 0x3C: {
            uint8_t imm = fetch();
            cc &= imm;
            dummyPC();
            dummy();
            cc |= flagE;
            pushRegisters(0xFF, false);
            waitingCWAI_ = true;
            return;
        }
        case 0x3D: {
            dummyPC();
            for (int i = 0; i < 8; ++i) dummyNoStop();
            dummy();
            setD(static_cast<uint16_t>(a * b));
            setFlag(flagZ, d() == 0);
            // C is bit 7 of the low byte, so adding it to a with carry rounds the product to its
            // high byte. 0x0C * 0x64 = 0x04B0, so b = 0xB0 and C is set. b already holds the
            // result here, not the factor.
            setFlag(flagC, b & 0x80);
            return;
        }
        case 0x3E:
            softwareInterrupt(0xFFFE, false, false);
            return;
        case 0x3F:
            softwareInterrupt(0xFFFA, true, true);
            return;
    }
}

// The mode bits sit in the same place as on page 0, and the prefix mostly changes which register
// is used. Conditional branches become long ones with the same condition nibble.
template <class Bus>
void BasicCPU6809<Bus>::executePage2(uint8_t opcode) {
    int mode = (opcode >> 4) & 3;
    if ((opcode & 0xF0) == 0x20) {
        longBranch(branchCondition(opcode));
        return;
    }
    switch (opcode) {
        case 0x3E: softwareInterrupt(0xFFF4, false, false); return;
        case 0x3F: softwareInterrupt(0xFFF4, false, true); return;
        // The result is dropped, which makes this a comparison of D.
        case 0x83: case 0x93: case 0xA3: case 0xB3: subtract16(d(), mode); return;
        case 0x8C: case 0x9C: case 0xAC: case 0xBC: subtract16(y, mode); return;
        case 0x8E: case 0x9E: case 0xAE: case 0xBE: y = load16(mode); return;
        case 0x8F: case 0x9F: case 0xAF: case 0xBF: store16(y, mode); return;
        case 0xC3: case 0xD3: case 0xE3: case 0xF3: setD(add16(d(), mode)); return;
        // Loading S arms NMI, which setNMILine() ignores until then.
        case 0xCE: case 0xDE: case 0xEE: case 0xFE:
            s = load16(mode);
            sSet_ = true;
            return;
        case 0xCF: case 0xDF: case 0xEF: case 0xFF: store16(s, mode); return;
        case 0x87:
        case 0xC7:
            // The operand byte is skipped; only the flags change, according to the register.
            fetch();
            logic8(opcode == 0x87 ? a : b);
            return;
    }
    // No meaning on this page: the byte is skipped and the next one runs as page 0.
    executePage0(fetch());
}

template <class Bus>
void BasicCPU6809<Bus>::executePage3(uint8_t opcode) {
    int mode = (opcode >> 4) & 3;
    switch (opcode) {
        case 0x3E: softwareInterrupt(0xFFF6, false, false); return;
        case 0x3F: softwareInterrupt(0xFFF2, false, true); return;
        case 0x83: case 0x93: case 0xA3: case 0xB3: subtract16(u, mode); return;
        case 0x8C: case 0x9C: case 0xAC: case 0xBC: subtract16(s, mode); return;
        case 0xC3: case 0xD3: case 0xE3: case 0xF3: u = add16(u, mode); return;
        // Only the immediate form exists on this page, so the mode is fixed at 0. With 0x9F, for
        // instance, the switch finds no match.
        case 0x8F: store16(x, 0); return;
        case 0xCF: store16(u, 0); return;
        case 0x87:
        case 0xC7:
            fetch();
            logic8(opcode == 0x87 ? a : b);
            return;
    }
    executePage0(fetch());
}

// ---- saved state ----

template <class Bus>
void BasicCPU6809<Bus>::save(StateWriter& writer) const {
    // The order and widths are the format and must match load(). The cycle count sits between the
    // NMI line and the NMI latch, not at the end.
    writer.u8(a);
    writer.u8(b);
    writer.u16(x);
    writer.u16(y);
    writer.u16(u);
    writer.u16(s);
    writer.u16(pc);
    writer.u8(dp);
    writer.u8(cc);
    writer.boolean(irqLine);
    writer.boolean(firqLine);
    writer.boolean(nmiLine_);
    writer.integer(static_cast<int64_t>(cycles_));
    writer.boolean(nmiPending_);
    writer.boolean(sSet_);
    writer.boolean(waitingCWAI_);
    writer.boolean(waitingSYNC_);
}

template <class Bus>
void BasicCPU6809<Bus>::load(StateReader& reader) {
    bool valid = true;
    // A bad value only marks the block invalid and reading goes on, so the decision is made once,
    // after the last field.
    auto flag = [&] {
        uint8_t v = reader.u8();
        if (v > 1) valid = false;
        return v != 0;
    };
    // Works on a copy, so a refused block cannot leave the CPU half loaded. It starts from the
    // running state because setState() assigns every field, including those not read here.
    State st = state();
    st.a = reader.u8();
    st.b = reader.u8();
    st.x = reader.u16();
    st.y = reader.u16();
    st.u = reader.u16();
    st.s = reader.u16();
    st.pc = reader.u16();
    st.dp = reader.u8();
    st.cc = reader.u8();
    st.irqLine = flag();
    st.firqLine = flag();
    st.nmiLine = flag();
    st.cycles = static_cast<uint64_t>(reader.integer());
    st.nmiPending = flag();
    st.sSet = flag();
    st.waitingCWAI = flag();
    st.waitingSYNC = flag();
    // Waiting in CWAI and in SYNC at once cannot happen.
    if (st.waitingCWAI && st.waitingSYNC) valid = false;
    if (!valid) reader.fail();
    if (reader.failed()) return;  // keep the running state
    setState(st);
}

}  // namespace vantile::mc6809
