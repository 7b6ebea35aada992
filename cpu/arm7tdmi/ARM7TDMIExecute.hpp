/*
 * Executes ARM and Thumb opcodes against the bus a machine supplies. step() takes the oldest
 * prefetched opcode, fetches a new one at r15 and hands the old one to executeARM or executeThumb,
 * which decode it and call a handler per instruction group. A handler that jumps goes through a
 * refill, which reloads both pipeline slots, sets r15 and raises `branched` so that step() does
 * not advance r15 as well. Handlers that access data set fetchIsNonSequential, which prices the
 * next opcode fetch. Mode changes go through switchMode, which keeps `r` holding the current
 * mode's registers and the banks holding the others.
 */
#pragma once
// Definitions of BasicARM7TDMI's members. Include once per bus type, in one .cpp.

#include "cpu/arm7tdmi/ARM7TDMI.hpp"

namespace vantile::arm7tdmi {

// Both macros shorten the out-of-class template definitions and are undefined again at the end, so
// they do not leak into the .cpp that includes this.
#define ARM_TEMPLATE template <class Bus>
#define ARM_CLASS BasicARM7TDMI<Bus>

// The fetch comes before the execution, so a store made by this instruction cannot change the
// opcode just fetched. For an ARM instruction at 0x100, r15 is 0x108 on entry, the word at 0x108
// goes into pipe1, and r15 ends at 0x10C unless the instruction branched.
ARM_TEMPLATE inline void ARM_CLASS::step() {
    static_assert(ARM7TDMIBusType<Bus>);
    branched = false;
    // Clearing r13 before the instruction runs discards whatever the previous one wrote there.
    if (r13Void) [[unlikely]]
        r[13] = 0;
    if (armDecodedAhead) [[unlikely]]
        return stepDecodedAsARM();
    uint32_t op = pipe0;
    pipe0 = pipe1;
    // The flag describes this one fetch. It is cleared before execution because the instruction
    // itself may set it again for the following fetch.
    bool seq = !fetchIsNonSequential;
    fetchIsNonSequential = false;
    if (fT) {
        pipe1 = bus->fetch16(r[15] & ~1u, seq);
        executeThumb(op);
        // A refill has already put r15 two opcodes past its target, so adding to it here would
        // skip an instruction.
        if (!branched) r[15] += 2;
    } else {
        pipe1 = bus->fetch32(r[15] & ~3u, seq);
        // The echo path executes the opcode and advances r15 itself, hence the return.
        if (userBankEcho) [[unlikely]]
            return echoUserBank(op);
        executeARM(op);
        if (!branched) r[15] += 4;
    }
}

// A BX-family instruction that switched to Thumb without branching: the next instruction,
// decoded already, runs as ARM; the one after it is the Thumb opcode at the next word.
ARM_TEMPLATE inline void ARM_CLASS::stepDecodedAsARM() {
    // On entry fT is already set although pipe0 holds an ARM opcode. Thumb is switched off while
    // that opcode runs, so that r15 and any refill behave as in ARM state.
    armDecodedAhead = false;
    fT = false;
    // r15 is the pending instruction's address + 8, so this is the word after it. With that
    // instruction at 0x104, r15 is 0x10C and Thumb execution starts at 0x108. It is taken now
    // because executeARM may change r15.
    const uint32_t next = r[15] - 4;
    const uint32_t op = pipe0;
    pipe0 = pipe1;
    const bool seq = !fetchIsNonSequential;
    fetchIsNonSequential = false;
    pipe1 = bus->fetch32(r[15] & ~3u, seq);
    executeARM(op);
    // A taken branch has refilled the pipeline in the state it chose, which must not be overridden
    // with Thumb.
    if (branched) return;
    fT = true;
    refillThumb(next);
}

// The BX encodings with other fields than BX's own (bits 27-23 00010, bit 20 clear, bit 7
// clear, bit 4 set; bits 6 and 5 are ignored), as the earlier suite's branches program
// finds them: Rd (bits 15-12) takes Rm's value, a branch only when it is r15. With bit 21
// set and the mask field (bits 19-16) all ones the Thumb bit comes from Rm's bit 0 (BX);
// with the flags and control bits (19 and 16) set Rm writes the flags and the Thumb bit
// comes from its bit 0 (only the Thumb switch is checked there: the flags are a guess);
// with another mask Rm writes the CPSR's flags (bit 19) and control byte (bit 16) as MSR
// does, the Thumb bit with them; with bit 22 set Rm's bit 0 goes to the SPSR's Thumb bit.
// A switch to Thumb without a branch leaves the next instruction, decoded already, in ARM.
ARM_TEMPLATE inline void ARM_CLASS::branchExchangeFamily(uint32_t op) {
    // Rm is read before a CPSR write can switch banks, while the write to Rd further down lands in
    // the register of the new mode.
    const uint32_t value = r[op & 15], rd = op >> 12 & 15, mask = op >> 16 & 15;
    bool thumb = fT;
    if (op & (1u << 21)) {
        if (op & (1u << 22)) {
            // Modes without an SPSR skip the write; Rd still takes Rm's value below.
            if (uint32_t* p = spsrSlot()) *p = (*p & ~0x20u) | (value & 1) << 5;
        } else if (mask == 15) {
            thumb = value & 1;
        } else if ((mask & 9) == 9) {
            // The low 24 bits are the current ones, so the mode stays as it is. The Thumb bit is
            // carried in `thumb` and applied below.
            setCPSR((cpsr() & 0x00FFFFFF) | (value & 0xFF000000));
            thumb = value & 1;
        } else {
            uint32_t m = 0;
            if (mask & 8) m |= 0xFF000000;
            // User mode may change its flags but not the control byte, so it cannot leave user
            // mode this way.
            if ((mask & 1) && mode != modeUser) m |= 0xFF;
            setCPSR((cpsr() & ~m) | ((value | 0x10) & m));
            thumb = fT;
        }
    }
    if (rd == 15) {
        // refill picks the opcode width from fT, so the state has to be set first.
        fT = thumb;
        return refill(value & ~1u);
    }
    r[rd] = value;
    if (thumb != fT) {
        fT = thumb;
        armDecodedAhead = thumb;
    }
}

// The instruction after an LDM of user registers from a mode with banked ones reads each
// banked register as its own value ORed with the user register's in its first cycle: a
// multiply-accumulate reads only its accumulator there, its factors a cycle later, and a
// swap only its address.
// Registers the instruction does not write keep their own values.
ARM_TEMPLATE inline void ARM_CLASS::echoUserBank(uint32_t op) {
    userBankEcho = false;
    // FIQ has its own r8 to r14, the other banked modes just r13 and r14.
    const uint32_t first = mode == modeFIQ ? 8 : 13;
    const uint32_t m = mode;
    // Bits 0 to 14 set: unless one of the cases below narrows it, the instruction sees the mixed
    // value in whichever banked register it reads.
    uint32_t echoed = 0x7FFF;
    if ((op & 0x0FE000F0) == 0x00200090)
        echoed = 1u << (op >> 12 & 15);
    else if ((op & 0x0FA000F0) == 0x00A00090)
        echoed = 1u << (op >> 12 & 15) | 1u << (op >> 16 & 15);
    else if ((op & 0x0FB00FF0) == 0x01000090)
        echoed = 1u << (op >> 16 & 15);  // a swap's address; its data is read later
    // Indexed like bankedUser: element 0 is r8, element 6 is r14.
    std::array<uint32_t, 7> own{};
    for (uint32_t i = first; i < 15; ++i) {
        own[i - 8] = r[i];
        // An own r13 of 0x1000 and a user r13 of 0x0234 make the instruction read 0x1234. If it
        // does not write r13, the loop at the end puts 0x1000 back.
        if (echoed >> i & 1) r[i] |= bankedUser[i - 8];
    }
    executeARM(op);
    if (!branched) r[15] += 4;
    // After a mode change `r` holds another mode's registers, and the saved values do not belong
    // there.
    if (mode != m) return;
    const uint32_t written = conditionPasses(op >> 28) ? registersWritten(op) : 0;
    for (uint32_t i = first; i < 15; ++i)
        if (!(written >> i & 1)) r[i] = own[i - 8];
}

// The registers an ARM instruction that runs writes (a bit each).
ARM_TEMPLATE inline uint32_t ARM_CLASS::registersWritten(uint32_t op) {
    // These are masks named after the usual field positions. Multiplies keep their destination in
    // bits 19 to 16, which is why MUL and MLA return `rn`.
    const uint32_t rn = 1u << (op >> 16 & 15), rd = 1u << (op >> 12 & 15);
    const bool pre = op >> 24 & 1, wb = op >> 21 & 1, load = op >> 20 & 1;
    switch (op >> 25 & 7) {
    case 0:
        // Bits 7 and 4 both set mark the multiplies, swaps and halfword transfers. Other opcodes
        // of this group are treated like the immediate forms below.
        if ((op & 0x90) == 0x90) {
            if ((op & 0x0FC000F0) == 0x00000090) return rn;
            if ((op & 0x0F8000F0) == 0x00800090) return rn | rd;
            if ((op & 0x0FB00FF0) == 0x01000090) return rd;
            // A load writes Rd; the base changes with post-indexing, or with pre-indexing when the
            // write-back bit is set.
            return (load ? rd : 0) | (!pre || wb ? rn : 0);
        }
        [[fallthrough]];
    case 1:
        if ((op & 0x0FBF0FFF) == 0x010F0000) return rd;  // MRS
        if ((op & 0x01900000) == 0x01000000) return 0;   // tests, MSR, BX
        return rd;
    case 2: case 3: return (load ? rd : 0) | (!pre || wb ? rn : 0);
    case 4: {
        const bool toUser = (op & 0x00408000) == 0x00400000;  // S without r15: the user registers
        return (load && !toUser ? op & 0xFFFF : 0) | (wb ? rn : 0);
    }
    // A branch writes a general register only with its link bit, which puts the return address in
    // r14.
    case 5: return op >> 24 & 1 ? 1u << 14 : 0;
    default: return 0;
    }
}

// The first fetch is non-sequential and the second sequential, and the next step's fetch at a + 8
// continues the run. A target of 0x102 is aligned to 0x100 and r15 becomes 0x108. Clearing
// fetchIsNonSequential overrides what a load set earlier in the same instruction, so handlers set
// that flag before they refill.
ARM_TEMPLATE inline void ARM_CLASS::refillARM(uint32_t target) {
    uint32_t a = target & ~3u;
    pipe0 = bus->fetch32(a, false);
    pipe1 = bus->fetch32(a + 4, true);
    r[15] = a + 8;
    branched = true;
    fetchIsNonSequential = false;
}

// Same scheme with halfwords: a target of 0x203 fetches 0x202 and 0x204 and leaves r15 at 0x206.
// It does not set fT, so the caller must already be in Thumb state or have switched to it.
ARM_TEMPLATE inline void ARM_CLASS::refillThumb(uint32_t target) {
    uint32_t a = target & ~1u;
    pipe0 = bus->fetch16(a, false);
    pipe1 = bus->fetch16(a + 2, true);
    r[15] = a + 4;
    branched = true;
    fetchIsNonSequential = false;
}

// Refetches the executing instruction and the one after it, so the next step runs the same
// instruction again. It relies on r15 still being that instruction's address + 8 (Thumb + 4), so
// it must be called before step() advances r15. For an ARM instruction at 0x100 it reads 0x100 and
// 0x104 and leaves r15 at 0x108.
ARM_TEMPLATE inline void ARM_CLASS::repeatInstruction() {
    if (fT) {
        uint32_t a = r[15] & ~1u;
        pipe0 = bus->fetch16(a - 4, false);
        pipe1 = bus->fetch16(a - 2, true);
        r[15] = a;
    } else {
        uint32_t a = r[15] & ~3u;
        pipe0 = bus->fetch32(a - 8, false);
        pipe1 = bus->fetch32(a - 4, true);
        r[15] = a;
    }
    branched = true;
    fetchIsNonSequential = false;
}

// Works in two halves: the live registers go to the old mode's bank, then the new mode's are
// brought in. bankedUser holds r8 to r12 while FIQ is active, and r13 and r14 of user and system
// mode while another bank is in use. Flags and SPSRs are not touched.
ARM_TEMPLATE inline void ARM_CLASS::switchMode(uint32_t newMode) {
    newMode &= 0x1F;
    if (newMode == mode) return;
    if (mode == modeFIQ) {
        for (int i = 0; i < 7; ++i) bankedFIQ[i] = r[8 + i];
        // The other modes share r8 to r12, so they return whichever mode follows. r13 and r14 are
        // brought in by the second half.
        for (int i = 0; i < 5; ++i) r[8 + i] = bankedUser[i];
    } else if (auto* b = bankFor(mode)) {
        (*b)[0] = r[13];
        (*b)[1] = r[14];
    } else {
        // r13Void still describes the mode being left. Saving the zero that such a mode shows
        // would destroy the real user r13.
        if (!r13Void) bankedUser[5] = r[13];
        bankedUser[6] = r[14];
    }
    // A mode number that names no mode has no r13 (it reads 0, writes are lost: psr2).
    r13Void = !validMode(newMode);
    if (newMode == modeFIQ) {
        // r13 and r14 went to the old mode's bank above, so just the five shared registers remain
        // to be saved.
        for (int i = 0; i < 5; ++i) bankedUser[i] = r[8 + i];
        for (int i = 0; i < 7; ++i) r[8 + i] = bankedFIQ[i];
    } else if (auto* b = bankFor(newMode)) {
        r[13] = (*b)[0];
        r[14] = (*b)[1];
    } else {
        r[13] = r13Void ? 0 : bankedUser[5];
        r[14] = bankedUser[6];
    }
    // Set last, since the saving half above selects its bank by the old mode.
    mode = newMode;
}

// Order matters: the CPSR is read before the switch, while the SPSR and r14 are written after it
// so that they land in the new mode's own copies. An IRQ taken with CPSR 0x30 (user mode, Thumb)
// leaves 0x30 in the IRQ SPSR and a CPSR of 0x92. Callers compute `lr` from r15, since the refill
// replaces it.
ARM_TEMPLATE inline void ARM_CLASS::enterException(uint32_t exceptionMode, uint32_t vector, uint32_t lr) {
    uint32_t old = cpsr();
    // Both flags concern the instruction that was next in the pipeline, which the refill at the
    // vector drops.
    userBankEcho = armDecodedAhead = false;
    switchMode(exceptionMode);
    setSPSR(old);
    r[14] = lr;
    fT = false;
    fI = true;
    // Other exceptions leave the FIQ mask as it was, so a FIQ can still interrupt them.
    if (exceptionMode == modeFIQ) fF = true;
    refillARM(vector);
}

ARM_TEMPLATE inline void ARM_CLASS::powerOnAsBIOS() {
    r.fill(0);
    bankedUser.fill(0);
    bankedFIQ.fill(0);
    // Element 0 of a bank is r13 and element 1 is r14; switchMode loads them on the first entry to
    // that mode.
    bankedIRQ = {0x03007FA0, 0};
    bankedSVC = {0x03007FE0, 0};
    bankedABT = {0, 0};
    bankedUND = {0, 0};
    fN = fZ = fC = fV = fI = fF = fT = false;
    spsrFIQ = spsrIRQ = spsrSVC = spsrABT = spsrUND = 0;
    // The mode is assigned directly: switchMode would first save the live registers into the old
    // mode's bank and overwrite the values just set. System mode's r13 therefore goes into `r`
    // itself.
    mode = modeSystem;
    r13Void = false;
    r[13] = 0x03007F00;
    halted = false;
    // Fills the pipeline as refillARM does, bus cost included. softReset then refills again at its
    // own address, which replaces these two opcodes and adds the cost of two more fetches.
    pipe0 = bus->fetch32(0x08000000, false);
    pipe1 = bus->fetch32(0x08000004, true);
    r[15] = 0x08000008;
    branched = false;
    fetchIsNonSequential = false;
}

// Codes pair up, the odd one being the opposite of the even one before it, down to 14 (true) and
// 15 (false). C means "no borrow" after a compare: 5 against 3 leaves C set and Z clear, so 8
// (unsigned higher) passes. Comparing 1 with 2 leaves N set and V clear, so 11 (signed less)
// passes.
ARM_TEMPLATE inline bool ARM_CLASS::conditionPasses(uint32_t cond) const {
    switch (cond) {
    case 0: return fZ;
    case 1: return !fZ;
    case 2: return fC;
    case 3: return !fC;
    case 4: return fN;
    case 5: return !fN;
    case 6: return fV;
    case 7: return !fV;
    case 8: return fC && !fZ;
    case 9: return !fC || fZ;
    case 10: return fN == fV;
    case 11: return fN != fV;
    case 12: return !fZ && fN == fV;
    case 13: return fZ || fN != fV;
    case 14: return true;
    default: return false;
    }
}

// When the bus answers the call itself, no exception is entered and step() goes on to the next
// instruction, unless the bus has branched.
ARM_TEMPLATE inline void ARM_CLASS::softwareInterrupt(uint32_t comment) {
    if (bus->handleSWI(comment)) return;
    // The return address is the instruction after the call. At 0x200 that is 0x208 - 4 = 0x204 in
    // ARM state and 0x204 - 2 = 0x202 in Thumb state.
    enterException(modeSupervisor, 0x08, fT ? r[15] - 2 : r[15] - 4);
}

// r14 receives the address of the following instruction, computed as for a software interrupt.
ARM_TEMPLATE inline void ARM_CLASS::undefinedInstruction() {
    enterException(modeUndefined, 0x04, fT ? r[15] - 2 : r[15] - 4);
}

// ---- barrel shifter -------------------------------------------------------------

ARM_TEMPLATE inline uint32_t ARM_CLASS::shiftImmediate(uint32_t v, uint32_t type, uint32_t n) {
    switch (type) {
    case 0:
        if (n == 0) {
            shifterCarry = fC;
            return v;
        }
        // The carry is the last bit shifted out: 0x80000001 shifted left by 1 gives 2 and carry 1.
        shifterCarry = v >> (32 - n) & 1;
        return v << n;
    case 1:
        if (n == 0) {
            shifterCarry = v >> 31;
            return 0;
        }
        // Shifting 5 right by 1 gives 2, with the dropped bit 0 as carry 1.
        shifterCarry = v >> (n - 1) & 1;
        return v >> n;
    case 2:
        if (n == 0) {
            shifterCarry = v >> 31;
            // Copies the sign bit everywhere: 0x80000000 gives 0xFFFFFFFF, a positive value gives
            // 0.
            return static_cast<uint32_t>(static_cast<int32_t>(v) >> 31);
        }
        shifterCarry = v >> (n - 1) & 1;
        return static_cast<uint32_t>(static_cast<int32_t>(v) >> n);
    default:
        if (n == 0) {
            shifterCarry = v & 1;
            // The old C enters at the top and bit 0 leaves as the new carry: 3 with C set gives
            // 0x80000001 and carry 1.
            return (fC ? 0x80000000u : 0) | (v >> 1);
        }
        v = (v >> n) | (v << (32 - n));
        // The last bit rotated out at the bottom has arrived in bit 31.
        shifterCarry = v >> 31;
        return v;
    }
}

// The amount is the low byte of a register, 0 to 255. Here 0 means no shift for every type, with
// the carry left at C, unlike in shiftImmediate. Amounts from 32 up need their own branches
// because C++ leaves such shifts undefined.
ARM_TEMPLATE inline uint32_t ARM_CLASS::shiftRegister(uint32_t v, uint32_t type, uint32_t n) {
    if (n == 0) {
        shifterCarry = fC;
        return v;
    }
    switch (type) {
    case 0:
        if (n < 32) {
            shifterCarry = v >> (32 - n) & 1;
            return v << n;
        }
        // At exactly 32 the last bit out is bit 0; beyond that nothing but zeros has been shifted
        // out.
        shifterCarry = n == 32 ? (v & 1) : false;
        return 0;
    case 1:
        if (n < 32) {
            shifterCarry = v >> (n - 1) & 1;
            return v >> n;
        }
        shifterCarry = n == 32 ? (v >> 31) : false;
        return 0;
    case 2:
        if (n < 32) {
            shifterCarry = v >> (n - 1) & 1;
            return static_cast<uint32_t>(static_cast<int32_t>(v) >> n);
        }
        // From 32 up, result and carry are both made of the sign bit.
        shifterCarry = v >> 31;
        return static_cast<uint32_t>(static_cast<int32_t>(v) >> 31);
    default: {
        // A rotate repeats after 32, so 33 acts like 1. A multiple of 32 leaves the value alone
        // but still sets the carry from bit 31.
        uint32_t k = n & 31;
        if (k) v = (v >> k) | (v << (32 - k));
        shifterCarry = v >> 31;
        return v;
    }
    }
}

// ---- ARM state ------------------------------------------------------------------

ARM_TEMPLATE inline void ARM_CLASS::executeARM(uint32_t op) {
    // A failed condition returns with `branched` clear, so step() moves on and the instruction
    // costs its opcode fetch alone.
    if ((op >> 28) != 14 && !conditionPasses(op >> 28)) return;
    // Bits 27 to 25 select the instruction group. Within a group the tests run from specific to
    // general, so their order is part of the decoding.
    switch (op >> 25 & 7) {
    case 0:
        if ((op & 0x90) != 0x90) {
            // The four compare opcodes without their S bit are not data processing; that space
            // holds the status transfers and the branch-exchange forms.
            if ((op & 0x01900000) != 0x01000000) return dataProcessing(op);
            // The mask leaves out bits 23 and 20, which the test above has already shown to be
            // clear. The ordinary BX has to be caught before the bit 4 test, which would match it
            // too.
            if ((op & 0x0F6FFFF0) == 0x012FFF10) {  // BX
                uint32_t target = r[op & 15];
                fT = target & 1;
                return refill(target);
            }
            if (op & 0x10) return branchExchangeFamily(op);
            // MRS ignores its other fields; MSR's register goes through the shifter by an
            // immediate amount (the earlier suite's psr2).
            if ((op & 0x0FB00010) == 0x01000000 || (op & 0x0F20F010) == 0x0120F000) return psrTransfer(op);
            return undefinedInstruction();
        }
        // Bits 6 and 5 give the halfword or signed kind. With both zero the opcode is a multiply
        // or a swap, so halfwordTransfer does not see kind 0.
        if (op & 0x60) return halfwordTransfer(op);
        // The decoder ignores bit 22 of a multiply and bits 23, 21 and 20 of a swap (the
        // earlier suite's multiply and data_swap programs).
        if ((op & 0x0F800090) == 0x00000090) return multiply(op);
        if ((op & 0x0F800090) == 0x00800090) return multiplyLong(op);
        if ((op & 0x0F000F90) == 0x01000090) return swap(op);
        return undefinedInstruction();
    case 1:
        if ((op & 0x01900000) != 0x01000000) return dataProcessing(op);
        if ((op & 0x0F20F000) == 0x0320F000) return psrTransfer(op);
        // The immediate form with bit 21 clear moves Rn to Rd (psr2).
        if ((op & 0x0FA00000) == 0x03000000) {
            const uint32_t rd = op >> 12 & 15, v = r[op >> 16 & 15];
            if (rd == 15) return refill(v);
            r[rd] = v;
            return;
        }
        return undefinedInstruction();
    case 2: return singleDataTransfer(op);
    case 3:
        // Bit 4 set means no transfer exists here; the register-offset forms shift by an immediate
        // amount and keep it clear.
        if (op & 0x10) return undefinedInstruction();
        return singleDataTransfer(op);
    case 4: return blockDataTransfer(op);
    case 5: {
        // Sign-extends the 24-bit field and multiplies it by 4 in one go. A field of 0xFFFFFE
        // gives -8, which cancels r15's lead of 8 and branches to the instruction itself.
        uint32_t offset = static_cast<uint32_t>(static_cast<int32_t>(op << 8) >> 6);
        // The link address is the next instruction, and must be taken before the refill changes
        // r15.
        if (op & (1u << 24)) r[14] = r[15] - 4;
        return refill(r[15] + offset);
    }
    case 7:
        // The number comes from bits 23 to 16, so 0xEF050000 passes 5. The bus thus gets an 8-bit
        // number, as from Thumb code.
        if ((op & 0x0F000000) == 0x0F000000) return softwareInterrupt(op >> 16 & 0xFF);
        return undefinedInstruction();
    default: return undefinedInstruction();
    }
}

// First forms the second operand along with a shifter carry, then computes the result with
// candidate flags in `c` and `v`, and finally commits what the opcode and S bit allow. Nothing is
// written until both operands have been read, so Rd may equal Rn or Rm.
ARM_TEMPLATE inline void ARM_CLASS::dataProcessing(uint32_t op) {
    uint32_t opcode = op >> 21 & 15;
    bool s = op >> 20 & 1;
    uint32_t rn = op >> 16 & 15, rd = op >> 12 & 15;
    uint32_t op1 = r[rn];
    uint32_t op2;
    if (op & (1u << 25)) {
        uint32_t imm = op & 0xFF, rot = (op >> 8 & 15) * 2;
        op2 = rot ? (imm >> rot) | (imm << (32 - rot)) : imm;
        // An unrotated immediate leaves C as it was. With a rotate field of 4 and 0xFF, the value
        // is 0xFF turned right by 8, or 0xFF000000, and the carry is 1.
        shifterCarry = rot ? op2 >> 31 : fC;
    } else if (op & 0x10) {
        // A shift by register takes one more internal cycle, by which time r15 has moved on a
        // word. Both r15 operands therefore read the instruction's address + 12.
        internal(1);
        uint32_t rm = op & 15;
        uint32_t v = r[rm] + (rm == 15 ? 4 : 0);
        if (rn == 15) op1 += 4;
        op2 = shiftRegister(v, op >> 5 & 3, r[op >> 8 & 15] & 0xFF);
    } else {
        op2 = shiftImmediate(r[op & 15], op >> 5 & 3, op >> 7 & 31);
    }

    uint32_t res = 0;
    bool logical = true, write = true;
    bool c = fC, v = fV;
    // Subtraction runs through the same adder as a + ~b + 1, so C set means no borrow: 5 - 3
    // carries out of bit 31, 3 - 5 does not. V is set when both inputs share a sign that the
    // result lacks, as in 0x7FFFFFFF + 1.
    auto add = [&](uint32_t a, uint32_t b, uint32_t carry) {
        uint64_t sum = uint64_t(a) + b + carry;
        uint32_t rr = static_cast<uint32_t>(sum);
        c = sum >> 32;
        v = ((a ^ rr) & ~(a ^ b)) >> 31;
        return rr;
    };
    switch (opcode) {
    case 0: res = op1 & op2; break;
    case 1: res = op1 ^ op2; break;
    case 2: res = add(op1, ~op2, 1); logical = false; break;
    case 3: res = add(op2, ~op1, 1); logical = false; break;
    case 4: res = add(op1, op2, 0); logical = false; break;
    case 5: res = add(op1, op2, fC); logical = false; break;
    // With C clear, one more is subtracted: 5 - 3 gives 1 instead of 2.
    case 6: res = add(op1, ~op2, fC); logical = false; break;
    case 7: res = add(op2, ~op1, fC); logical = false; break;
    // This and the next three opcodes exist for their flags, so `write` is cleared and Rd keeps
    // its value.
    case 8: res = op1 & op2; write = false; break;
    case 9: res = op1 ^ op2; write = false; break;
    case 10: res = add(op1, ~op2, 1); logical = false; write = false; break;
    case 11: res = add(op1, op2, 0); logical = false; write = false; break;
    case 12: res = op1 | op2; break;
    case 13: res = op2; break;
    case 14: res = op1 & ~op2; break;
    default: res = ~op2; break;
    }

    if (rd == 15) {
        if (s) {
            // With S and r15 as destination, the SPSR returns to the CPSR instead of flags being
            // set from the result. It happens before the refill, which needs the restored Thumb
            // bit. User and system mode have no SPSR and keep their CPSR.
            if (privileged()) setCPSR(spsr());
            if (write) refill(res);
        } else if (write) {
            refill(res);
        }
        return;
    }
    if (s) {
        setNZ(res);
        if (logical) {
            // Logical operations take C from the shifter and leave V unchanged.
            fC = shifterCarry;
        } else {
            fC = c;
            fV = v;
        }
    }
    if (write) r[rd] = res;
}

ARM_TEMPLATE inline void ARM_CLASS::psrTransfer(uint32_t op) {
    bool useSPSR = op >> 22 & 1;
    if (!(op & (1u << 21))) {  // MRS
        uint32_t v = useSPSR ? spsr() : cpsr();
        uint32_t rd = op >> 12 & 15;
        if (rd == 15)
            refill(v);
        else
            r[rd] = v;
        return;
    }
    uint32_t value;
    if (op & (1u << 25)) {
        uint32_t imm = op & 0xFF, rot = (op >> 8 & 15) * 2;
        value = rot ? (imm >> rot) | (imm << (32 - rot)) : imm;
    } else {
        const bool savedC = shifterCarry;
        value = shiftImmediate(r[op & 15], op >> 5 & 3, op >> 7 & 31);
        // The shifter is borrowed to form the value, so the carry it left before is put back.
        shifterCarry = savedC;
    }
    uint32_t mask = 0;
    if (op & (1u << 19)) mask |= 0xFF000000;
    // The CPSR stores nothing in bits 8 to 27, so this field and the next matter just for an SPSR.
    if (op & (1u << 18)) mask |= 0x00FF0000;
    if (op & (1u << 17)) mask |= 0x0000FF00;
    if (op & (1u << 16)) mask |= 0x000000FF;
    if (useSPSR) {
        if (uint32_t* p = spsrSlot()) *p = (*p & ~mask) | ((value | 0x10) & mask);  // the mode's top bit too
        return;
    }
    // User mode can change the flags alone; the other bits of the mask are dropped without an
    // exception.
    if (mode == modeUser) mask &= 0xFF000000;
    value |= 0x10;  // the mode's top bit is always set
    bool oldT = fT;
    setCPSR((cpsr() & ~mask) | (value & mask));
    // The prefetched opcodes have the old width, so the pipeline is refilled at the next
    // instruction in the new state. An MSR at 0x100 has r15 at 0x108 and continues at 0x104.
    if (fT != oldT) refill(r[15] - 4);
}

ARM_TEMPLATE inline void ARM_CLASS::multiply(uint32_t op) {
    uint32_t rd = op >> 16 & 15, rn = op >> 12 & 15, rs = op >> 8 & 15, rm = op & 15;
    bool acc = op >> 21 & 1;
    uint32_t res = r[rm] * r[rs] + (acc ? r[rn] : 0);
    // The cost depends on the multiplier RS alone: 0xFFFFFF80 is a sign-extended byte and takes
    // one cycle, plus one when accumulating.
    internal(multiplyCyclesSigned(r[rs]) + (acc ? 1 : 0));
    if (op & (1u << 20)) {
        setNZ(res);
        fC = multiplierArray(true, r[rm], r[rs], acc ? r[rn] : 0, 32).carry;
    }
    // The result is stored after the cycle count and carry are worked out, because Rd may be one
    // of the factors. A result aimed at r15 is dropped.
    if (rd != 15) r[rd] = res;
}

ARM_TEMPLATE inline void ARM_CLASS::multiplyLong(uint32_t op) {
    uint32_t hi = op >> 16 & 15, lo = op >> 12 & 15, rs = op >> 8 & 15, rm = op & 15;
    bool isSigned = op >> 22 & 1, acc = op >> 21 & 1;
    uint64_t res;
    if (isSigned)
        res = static_cast<uint64_t>(int64_t(static_cast<int32_t>(r[rm])) * static_cast<int32_t>(r[rs]));
    else
        res = uint64_t(r[rm]) * r[rs];
    // The accumulator is read as a pair: 1 in the high register and 2 in the low one add
    // 0x100000002.
    const uint64_t accumulator = acc ? (uint64_t(r[hi]) << 32) | r[lo] : 0;
    res += accumulator;
    internal(multiplyCycles(r[rs], isSigned) + (acc ? 2 : 1));
    if (op & (1u << 20)) {
        fN = res >> 63;
        // Z covers the full 64 bits, not just the high word. V is left unchanged.
        fZ = res == 0;
        fC = multiplierArray(isSigned, r[rm], r[rs], accumulator, 64).carry;
    }
    // The low half goes first, so if both fields name one register it ends up with the high half.
    if (lo != 15) r[lo] = static_cast<uint32_t>(res);
    if (hi != 15) r[hi] = static_cast<uint32_t>(res >> 32);
}

ARM_TEMPLATE inline void ARM_CLASS::swap(uint32_t op) {
    uint32_t rn = op >> 16 & 15, rd = op >> 12 & 15, rm = op & 15;
    uint32_t address = r[rn];
    // Read before Rd is written, so Rd and Rm may be the same register and truly exchange with
    // memory. As a stored value, r15 reads the instruction's address + 12.
    uint32_t value = r[rm] + (rm == 15 ? 4 : 0);
    uint32_t loaded;
    if (op & (1u << 22)) {
        loaded = bus->read8(address, false) & 0xFF;
        bus->write8(address, value & 0xFF, false);
    } else {
        // An unaligned load is rotated while the store passes the address on as it is. Loading
        // 0x44332211 at 0x101 yields 0x11443322.
        loaded = loadWord(address, false);
        bus->write32(address, value, false);
    }
    internal(1);
    fetchIsNonSequential = true;
    if (rd == 15)
        refill(loaded);
    else
        r[rd] = loaded;
}

ARM_TEMPLATE inline void ARM_CLASS::halfwordTransfer(uint32_t op) {
    uint32_t rn = op >> 16 & 15, rd = op >> 12 & 15;
    // The immediate offset is split over bits 11 to 8 and 3 to 0; 0xA and 0x5 make 0xA5.
    uint32_t offset = (op & (1u << 22)) ? ((op >> 4 & 0xF0) | (op & 15)) : r[op & 15];
    bool pre = op >> 24 & 1, up = op >> 23 & 1, wb = op >> 21 & 1, load = op >> 20 & 1;
    uint32_t base = r[rn];
    uint32_t updated = up ? base + offset : base - offset;
    uint32_t address = pre ? updated : base;
    // Post-indexing writes the base back whether or not the write-back bit is set.
    bool writeBack = !pre || wb;
    fetchIsNonSequential = true;
    uint32_t sh = op >> 5 & 3;
    if (load) {
        uint32_t v;
        if (sh == 1)
            v = loadHalf(address);
        else if (sh == 2)
            v = static_cast<uint32_t>(static_cast<int8_t>(bus->read8(address, false)));
        else
            v = loadSignedHalf(address);
        internal(1);
        // When the base is also the destination, the loaded value wins.
        if (writeBack && rn != rd) writeBackHalfwordBase(rn, updated, offset, up);
        if (rd == 15)
            refill(v);
        else
            r[rd] = v;
    } else {
        // The store forms with the S bit set (signed byte and halfword, no such stores in
        // ARMv4) store the halfword as STRH does.
        bus->write16(address, r[rd] + (rd == 15 ? 4 : 0), false);
        // Written back after the store, so storing the base register itself stores its old value.
        if (writeBack) writeBackHalfwordBase(rn, updated, offset, up);
    }
}

// A base written back to r15 is recomputed from r15 a word further on (the instruction's
// second cycle) and branches there.
ARM_TEMPLATE inline void ARM_CLASS::writeBackHalfwordBase(uint32_t rn, uint32_t updated, uint32_t offset, bool up) {
    if (rn != 15) {
        r[rn] = updated;
        return;
    }
    // For an instruction at 0x100, r15 is 0x108, and an upward offset of 8 continues at 0x108 + 4
    // + 8 = 0x114.
    refill(up ? r[15] + 4 + offset : r[15] + 4 - offset);
}

ARM_TEMPLATE inline void ARM_CLASS::singleDataTransfer(uint32_t op) {
    uint32_t rn = op >> 16 & 15, rd = op >> 12 & 15;
    uint32_t offset;
    if (op & (1u << 25)) {
        bool savedC = shifterCarry;
        offset = shiftImmediate(r[op & 15], op >> 5 & 3, op >> 7 & 31);
        // Forming an address does not count as a flag-setting shift, so shifterCarry is restored.
        shifterCarry = savedC;
    } else {
        offset = op & 0xFFF;
    }
    bool pre = op >> 24 & 1, up = op >> 23 & 1, byte = op >> 22 & 1, wb = op >> 21 & 1, load = op >> 20 & 1;
    uint32_t base = r[rn];
    uint32_t updated = up ? base + offset : base - offset;
    uint32_t address = pre ? updated : base;
    bool writeBack = !pre || wb;
    fetchIsNonSequential = true;
    if (load) {
        uint32_t v = byte ? (bus->read8(address, false) & 0xFF) : loadWord(address, false);
        internal(1);
        // The write-back is skipped if the load targets the base, which then holds the loaded
        // value.
        if (writeBack && rn != rd) r[rn] = updated;
        // A load into r15 stays in ARM state whatever its bit 0 says; refillARM drops the two low
        // bits.
        if (rd == 15)
            refillARM(v);
        else
            r[rd] = v;
    } else {
        uint32_t v = r[rd] + (rd == 15 ? 4 : 0);
        if (byte)
            bus->write8(address, v & 0xFF, false);
        else
            bus->write32(address, v, false);
        if (writeBack) r[rn] = updated;
    }
}

ARM_TEMPLATE inline void ARM_CLASS::blockDataTransfer(uint32_t op) {
    uint32_t rn = op >> 16 & 15;
    uint32_t list = op & 0xFFFF;
    bool pre = op >> 24 & 1, up = op >> 23 & 1, s = op >> 22 & 1, wb = op >> 21 & 1, load = op >> 20 & 1;
    uint32_t n = static_cast<uint32_t>(__builtin_popcount(list));
    // An empty list transfers r15 alone but moves the base as if 16 registers had been named,
    // which is 64 bytes.
    if (list == 0) {
        list = 0x8000;
        n = 16;
    }
    uint32_t base = r[rn];
    uint32_t address, newBase;
    // The lowest register goes to the lowest address in every form, so the downward ones start at
    // the bottom and also count up. With base 0x100 and three registers, the upward forms start at
    // 0x100 or 0x104 and end with base 0x10C; the downward ones start at 0xF8 or 0xF4 and end with
    // 0xF4.
    if (up) {
        address = pre ? base + 4 : base;
        newBase = base + 4 * n;
    } else {
        newBase = base - 4 * n;
        address = pre ? newBase : newBase + 4;
    }
    fetchIsNonSequential = true;
    // The S bit selects the user registers, except in a load that includes r15, where it asks for
    // the CPSR to be restored.
    bool userBank = s && (!load || !(list & 0x8000));
    uint32_t oldMode = mode;
    // Switching to user mode puts those registers into `r`, so the loop needs no special case.
    // Base and addresses have been computed from the current mode's registers by then.
    if (userBank && mode != modeUser && mode != modeSystem) switchMode(modeUser);

    bool first = true;
    uint32_t pcValue = 0;
    bool loadedPC = false;
    if (load && wb) r[rn] = newBase;  // a loaded base wins over the write-back
    for (uint32_t i = 0; i < 16; ++i) {
        if (!(list & (1u << i))) continue;
        if (load) {
            uint32_t v = bus->read32(address & ~3u, !first);
            // r15 is held back until the loop ends, since jumping needs opcode fetches and perhaps
            // a mode change.
            if (i == 15) {
                pcValue = v;
                loadedPC = true;
            } else {
                r[i] = v;
            }
        } else {
            uint32_t v = r[i] + (i == 15 ? 4 : 0);
            bus->write32(address, v, !first);
            // The base is updated after the first store. If it is the lowest register in the list
            // its old value is stored, otherwise the new one.
            if (first && wb) r[rn] = newBase;
        }
        first = false;
        address += 4;
    }
    // Goes back to the mode the instruction ran in; after a load, the next ARM instruction sees
    // the mixed registers that echoUserBank models.
    if (userBank && mode != oldMode) {
        switchMode(oldMode);
        if (load) userBankEcho = true;
    }
    if (load) {
        internal(1);
        if (loadedPC) {
            // The loaded registers are already in the current mode's bank, and the restored Thumb
            // bit decides how the refill fetches.
            if (s && privileged()) setCPSR(spsr());
            refill(pcValue);
        }
    }
}

// ---- Thumb state ----------------------------------------------------------------

ARM_TEMPLATE inline void ARM_CLASS::executeThumb(uint32_t op) {
    switch (op >> 11) {
    case 0: case 1: case 2: {
        uint32_t rs = op >> 3 & 7, rd = op & 7;
        // Shares the ARM shifter, so an amount of 0 means 32 for LSR and ASR, and LSL by 0 keeps
        // C. V is not changed.
        uint32_t v = shiftImmediate(r[rs], op >> 11 & 3, op >> 6 & 31);
        fC = shifterCarry;
        setNZ(v);
        r[rd] = v;
        return;
    }
    case 3: {
        uint32_t rs = op >> 3 & 7, rd = op & 7;
        // Bit 10 makes the three-bit field an immediate instead of a register number.
        uint32_t operand = (op & 0x400) ? (op >> 6 & 7) : r[op >> 6 & 7];
        uint32_t a = r[rs], res;
        if (op & 0x200) {
            res = a - operand;
            // C is set when no borrow occurs, matching the adder used in ARM state.
            fC = a >= operand;
            fV = ((res ^ a) & (a ^ operand)) >> 31;
        } else {
            uint64_t sum = uint64_t(a) + operand;
            res = static_cast<uint32_t>(sum);
            fC = sum >> 32;
            fV = ((a ^ res) & ~(a ^ operand)) >> 31;
        }
        setNZ(res);
        r[rd] = res;
        return;
    }
    case 4: case 5: case 6: case 7: {
        uint32_t rd = op >> 8 & 7, imm = op & 0xFF, a = r[rd];
        switch (op >> 11 & 3) {
        case 0:
            r[rd] = imm;
            setNZ(imm);
            return;
        case 2: {
            uint64_t sum = uint64_t(a) + imm;
            uint32_t res = static_cast<uint32_t>(sum);
            fC = sum >> 32;
            fV = ((a ^ res) & ~(a ^ imm)) >> 31;
            setNZ(res);
            r[rd] = res;
            return;
        }
        // Compare and subtract share the arithmetic; the test below lets just the subtract store
        // its result.
        default: {
            uint32_t res = a - imm;
            fC = a >= imm;
            fV = ((res ^ a) & (a ^ imm)) >> 31;
            setNZ(res);
            if ((op >> 11 & 3) == 3) r[rd] = res;
            return;
        }
        }
    }
    case 8:
        if (op & 0x400) return thumbHighRegister(op);
        return thumbALU(op);
    case 9: {
        uint32_t rd = op >> 8 & 7;
        fetchIsNonSequential = true;
        // The base is r15 rounded down to a word: at 0x202 r15 is 0x206, and an offset field of 1
        // reads 0x208.
        r[rd] = bus->read32((r[15] + (op & 0xFF) * 4) & ~3u, false);
        internal(1);
        return;
    }
    case 10: case 11: return thumbLoadStoreRegister(op);
    case 12: case 13: case 14: case 15: {
        uint32_t rb = op >> 3 & 7, rd = op & 7;
        bool byte = op & 0x1000, load = op & 0x800;
        // Word offsets count words and byte offsets count bytes, reaching 124 and 31.
        uint32_t offset = (op >> 6 & 31) * (byte ? 1 : 4);
        uint32_t address = r[rb] + offset;
        fetchIsNonSequential = true;
        if (load) {
            r[rd] = byte ? (bus->read8(address, false) & 0xFF) : loadWord(address, false);
            internal(1);
        } else if (byte) {
            bus->write8(address, r[rd] & 0xFF, false);
        } else {
            bus->write32(address, r[rd], false);
        }
        return;
    }
    case 16: case 17: {
        uint32_t rb = op >> 3 & 7, rd = op & 7;
        uint32_t address = r[rb] + (op >> 6 & 31) * 2;
        fetchIsNonSequential = true;
        if (op & 0x800) {
            r[rd] = loadHalf(address);
            internal(1);
        } else {
            bus->write16(address, r[rd] & 0xFFFF, false);
        }
        return;
    }
    case 18: case 19: {
        uint32_t rd = op >> 8 & 7;
        uint32_t address = r[13] + (op & 0xFF) * 4;
        fetchIsNonSequential = true;
        if (op & 0x800) {
            r[rd] = loadWord(address, false);
            internal(1);
        } else {
            bus->write32(address, r[rd], false);
        }
        return;
    }
    case 20: case 21: {
        uint32_t rd = op >> 8 & 7;
        // r15 is even in Thumb state, so clearing bit 1 is enough to align it to a word. No flags
        // change.
        r[rd] = ((op & 0x800) ? r[13] : (r[15] & ~2u)) + (op & 0xFF) * 4;
        return;
    }
    case 22: case 23:
        // Adjusts the stack pointer by up to 508 bytes, bit 7 choosing subtraction.
        if ((op & 0xF00) == 0) {
            uint32_t imm = (op & 0x7F) * 4;
            r[13] = (op & 0x80) ? r[13] - imm : r[13] + imm;
            return;
        }
        if ((op & 0x600) == 0x400) return thumbPushPop(op);
        return undefinedInstruction();
    case 24: case 25: return thumbBlockTransfer(op);
    case 26: case 27: {
        // The two condition codes without a use as a branch are taken out first: 14 is undefined
        // and 15 is the software interrupt.
        uint32_t cond = op >> 8 & 15;
        if (cond == 14) return undefinedInstruction();
        if (cond == 15) return softwareInterrupt(op & 0xFF);
        if (!conditionPasses(cond)) return;
        // A field of 0xFE gives -4, which cancels r15's lead of 4 and loops on the branch itself.
        uint32_t offset = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(op & 0xFF)) * 2);
        return refillThumb(r[15] + offset);
    }
    case 28: {
        // Sign-extends the 11-bit field and doubles it: 0x7FE gives -4.
        uint32_t offset = static_cast<uint32_t>(static_cast<int32_t>(op << 21) >> 20);
        return refillThumb(r[15] + offset);
    }
    case 29: return undefinedInstruction();
    case 30:
        // First half of a long branch with link: r14 temporarily holds r15 plus the upper part of
        // the offset, shifted left by 12. For a call from 0x1000 to 0x2000 the upper part is 0 and
        // r14 becomes 0x1004.
        r[14] = r[15] + static_cast<uint32_t>(static_cast<int32_t>(op << 21) >> 9);
        return;
    default: {
        // Second half: 0x1004 plus the low field 0x7FE doubled gives 0x2000. The target is read
        // before r14 is replaced by the return address, here 0x1004 with bit 0 set (0x1005), so
        // that a BX through it stays in Thumb state.
        uint32_t target = r[14] + (op & 0x7FF) * 2;
        r[14] = (r[15] - 2) | 1;
        return refillThumb(target);
    }
    }
}

ARM_TEMPLATE inline void ARM_CLASS::thumbALU(uint32_t op) {
    uint32_t rd = op & 7, rs = op >> 3 & 7;
    uint32_t a = r[rd], b = r[rs];
    uint32_t res;
    auto addc = [&](uint32_t x, uint32_t y, uint32_t carry) {
        uint64_t sum = uint64_t(x) + y + carry;
        uint32_t rr = static_cast<uint32_t>(sum);
        fC = sum >> 32;
        fV = ((x ^ rr) & ~(x ^ y)) >> 31;
        return rr;
    };
    switch (op >> 6 & 15) {
    case 0: res = a & b; break;
    case 1: res = a ^ b; break;
    case 2: case 3: case 4: case 7: {
        // Maps the opcode's low three bits to the shifter's types: 2, 3, 4 and 7 become LSL, LSR,
        // ASR and ROR. The other entries are not reached from these cases.
        static constexpr uint32_t types[8] = {0, 0, 0, 1, 2, 0, 0, 3};
        internal(1);
        res = shiftRegister(a, types[op >> 6 & 7], b & 0xFF);
        fC = shifterCarry;
        break;
    }
    case 5: res = addc(a, b, fC); break;
    case 6: res = addc(a, ~b, fC); break;
    // This test and the two compares below return early, so Rd is not written.
    case 8: setNZ(a & b); return;
    // Negation is 0 - b, so C ends up set just for b = 0.
    case 9: res = addc(0, ~b, 1); break;
    case 10: setNZ(addc(a, ~b, 1)); return;
    case 11: setNZ(addc(a, b, 0)); return;
    case 12: res = a | b; break;
    case 13:
        // Rd's old value is the multiplier and sets the cycle count, so it is also passed to
        // multiplierArray in that role.
        internal(multiplyCyclesSigned(a));
        res = a * b;
        fC = multiplierArray(true, b, a, 0, 32).carry;
        break;
    case 14: res = a & ~b; break;
    default: res = ~b; break;
    }
    setNZ(res);
    r[rd] = res;
}

ARM_TEMPLATE inline void ARM_CLASS::thumbHighRegister(uint32_t op) {
    // Bit 7 supplies the top bit of Rd, and the source field is already four bits wide, so both
    // reach r0 to r15.
    uint32_t rd = (op & 7) | (op >> 4 & 8), rs = op >> 3 & 15;
    uint32_t v = r[rs];
    switch (op >> 8 & 3) {
    case 0:
        if (rd == 15) return refillThumb(r[15] + v);
        // Adding and moving leave the flags alone here; the compare is the one form that sets
        // them.
        r[rd] += v;
        return;
    case 1: {
        uint32_t a = r[rd], res = a - v;
        fC = a >= v;
        fV = ((res ^ a) & (a ^ v)) >> 31;
        setNZ(res);
        return;
    }
    case 2:
        if (rd == 15) return refillThumb(v);
        r[rd] = v;
        return;
    default:
        // BX: 0x8001 continues in Thumb at 0x8000, while 0x8000 continues in ARM state. The state
        // is set before the refill, which depends on it.
        fT = v & 1;
        return refill(v);
    }
}

ARM_TEMPLATE inline void ARM_CLASS::thumbLoadStoreRegister(uint32_t op) {
    uint32_t rd = op & 7;
    uint32_t address = r[op >> 3 & 7] + r[op >> 6 & 7];
    fetchIsNonSequential = true;
    uint32_t kind = op >> 10 & 3;
    if (!(op & 0x200)) {
        switch (kind) {
        // The stores return from inside the switch; the loads break out to the internal cycle at
        // the end.
        case 0: bus->write32(address, r[rd], false); return;
        case 1: bus->write8(address, r[rd] & 0xFF, false); return;
        case 2: r[rd] = loadWord(address, false); break;
        default: r[rd] = bus->read8(address, false) & 0xFF; break;
        }
    } else {
        switch (kind) {
        case 0: bus->write16(address, r[rd] & 0xFFFF, false); return;
        case 1: r[rd] = static_cast<uint32_t>(static_cast<int8_t>(bus->read8(address, false))); break;
        case 2: r[rd] = loadHalf(address); break;
        default: r[rd] = loadSignedHalf(address); break;
        }
    }
    internal(1);
}

ARM_TEMPLATE inline void ARM_CLASS::thumbPushPop(uint32_t op) {
    uint32_t list = op & 0xFF;
    bool extra = op & 0x100;
    uint32_t count = static_cast<uint32_t>(__builtin_popcount(list));
    fetchIsNonSequential = true;
    if (list == 0 && !extra) {  // an empty list moves r15 and the stack by 16 words
        if (op & 0x800) {
            uint32_t target = bus->read32(r[13] & ~3u, false);
            r[13] += 0x40;
            internal(1);
            return refillThumb(target);
        }
        r[13] -= 0x40;
        // The stored value is r15 + 2, the instruction's address + 6.
        bus->write32(r[13] & ~3u, r[15] + 2, false);
        return;
    }
    if (op & 0x800) {  // POP
        uint32_t address = r[13];
        bool first = true;
        for (uint32_t i = 0; i < 8; ++i) {
            if (!(list & (1u << i))) continue;
            r[i] = bus->read32(address & ~3u, !first);
            first = false;
            address += 4;
        }
        if (extra) {
            // The fetch state stays Thumb whatever bit 0 of the popped value is. The read is
            // sequential if a low register was popped before it.
            uint32_t target = bus->read32(address & ~3u, !first);
            r[13] += 4 * (count + 1);
            internal(1);
            return refillThumb(target);
        }
        r[13] += 4 * count;
        internal(1);
        return;
    }
    // The stack pointer drops by the full size first and the stores then count up. Pushing r0, r1
    // and r14 from 0x1000 puts them at 0xFF4, 0xFF8 and 0xFFC.
    r[13] -= 4 * (count + (extra ? 1 : 0));
    uint32_t address = r[13];
    bool first = true;
    for (uint32_t i = 0; i < 8; ++i) {
        if (!(list & (1u << i))) continue;
        bus->write32(address, r[i], !first);
        first = false;
        address += 4;
    }
    if (extra) bus->write32(address, r[14], !first);
}

ARM_TEMPLATE inline void ARM_CLASS::thumbBlockTransfer(uint32_t op) {
    uint32_t rb = op >> 8 & 7, list = op & 0xFF;
    bool load = op & 0x800;
    fetchIsNonSequential = true;
    if (list == 0) {
        uint32_t base = r[rb];
        // An empty list transfers r15 alone and moves the base by 16 words, as in the ARM form.
        r[rb] = base + 0x40;
        if (load) {
            uint32_t v = bus->read32(base & ~3u, false);
            internal(1);
            refillThumb(v);
        } else {
            bus->write32(base & ~3u, r[15] + 2, false);
        }
        return;
    }
    uint32_t count = static_cast<uint32_t>(__builtin_popcount(list));
    uint32_t address = r[rb], newBase = r[rb] + 4 * count;
    bool first = true;
    if (load) {
        for (uint32_t i = 0; i < 8; ++i) {
            if (!(list & (1u << i))) continue;
            r[i] = bus->read32(address & ~3u, !first);
            first = false;
            address += 4;
        }
        internal(1);
        // A base in the load list keeps the value read from memory.
        if (!(list & (1u << rb))) r[rb] = newBase;
        return;
    }
    for (uint32_t i = 0; i < 8; ++i) {
        if (!(list & (1u << i))) continue;
        // A base that is first in the list is stored unchanged, a later one with its final value.
        // With r1 at 0x100, storing r1 and r2 writes 0x100, but storing r0 and r1 writes 0x108 for
        // r1.
        uint32_t v = (i == rb && !first) ? newBase : r[i];
        bus->write32(address, v, !first);
        first = false;
        address += 4;
    }
    r[rb] = newBase;
}

// ---- state ----------------------------------------------------------------------

ARM_TEMPLATE inline void ARM_CLASS::save(StateWriter& w) const {
    for (uint32_t v : r) w.u32(v);
    w.u32(cpsr() | uint32_t(armDecodedAhead) << 8);  // bits 8-27 of the CPSR read 0
    for (uint32_t v : bankedUser) w.u32(v);
    for (uint32_t v : bankedFIQ) w.u32(v);
    for (const auto* b : {&bankedIRQ, &bankedSVC, &bankedABT, &bankedUND}) {
        w.u32((*b)[0]);
        w.u32((*b)[1]);
    }
    for (uint32_t v : {spsrFIQ, spsrIRQ, spsrSVC, spsrABT, spsrUND}) w.u32(v);
    w.boolean(halted);
    w.boolean(fetchIsNonSequential);
    w.u32(pipe0);
    w.u32(pipe1);
}

ARM_TEMPLATE inline void ARM_CLASS::load(StateReader& rd) {
    for (auto& v : r) v = rd.u32();
    uint32_t c = rd.u32();
    // Flags and mode are set field by field, because setCPSR would call switchMode and shuffle the
    // registers just read between banks.
    fN = c >> 31 & 1;
    fZ = c >> 30 & 1;
    fC = c >> 29 & 1;
    fV = c >> 28 & 1;
    fI = c >> 7 & 1;
    fF = c >> 6 & 1;
    fT = c >> 5 & 1;
    mode = c & 0x1F;
    // The borrowed bit 8 counts just with the Thumb bit set, the state in which that flag has a
    // meaning.
    armDecodedAhead = fT && (c >> 8 & 1);
    // Not stored, since it follows from the mode number.
    r13Void = !validMode(mode);
    for (auto& v : bankedUser) v = rd.u32();
    for (auto& v : bankedFIQ) v = rd.u32();
    for (auto* b : {&bankedIRQ, &bankedSVC, &bankedABT, &bankedUND}) {
        (*b)[0] = rd.u32();
        (*b)[1] = rd.u32();
    }
    for (auto* p : {&spsrFIQ, &spsrIRQ, &spsrSVC, &spsrABT, &spsrUND}) *p = rd.u32();
    halted = rd.boolean();
    fetchIsNonSequential = rd.boolean();
    pipe0 = rd.u32();
    pipe1 = rd.u32();
    branched = false;
}

#undef ARM_TEMPLATE
#undef ARM_CLASS

}  // namespace vantile::arm7tdmi
