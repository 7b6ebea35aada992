/*
 * Runs instructions against the registers, the flags and a byte-wide bus, and returns what each
 * one cost in cycles. step() collects prefixes, hands the opcode to execute(), then adds trap
 * entries, address waits and the late code word's wait to the cost it gets back. Operand helpers
 * share the mod, reg, rm, eaSegment and eaOffset that decodeModRM() leaves, so decoding has to
 * come before an operand access, and an immediate is fetched after it. Flag rules sit in the
 * arithmetic helpers. skipPadding() and addZeros() run two simple instructions in bulk.
 */
#pragma once
// The V30MZ's instructions. Included once by each .cpp that instantiates a BasicV30MZ.

#include "systems/wonderswan/v30mz/V30MZ.hpp"

#include <algorithm>

namespace vantile::ws {

using namespace v30;

// The first fetch comes from FFFF:0000, physical 0xFFFF0. The registers are cleared before
// dropPrefetchedCode(), because that copies them into priorRegs: the first instruction then sees
// no base register as just changed. multiplySetsZero is a property of the model and stays as the
// owner set it.
template <class Bus>
void BasicV30MZ<Bus>::reset() {
    r.fill(0);
    s = {0, 0xFFFF, 0, 0};
    ip = 0;
    flags = fixedOnes;
    halted = false;
    interruptShadow = false;
    multiplyCarry = false;
    dropPrefetchedCode();
}

// The slow path of fetchQueued(), taken while held bytes remain. They count only as long as CS:IP
// is exactly where the last held fetch left it, so queuedIP moves along with ip.
template <class Bus>
uint8_t BasicV30MZ<Bus>::fetchHeld() {
    if (queuedCount > 0 && s[CS] == queuedCS && ip == queuedIP) {
        uint8_t v = queue[static_cast<std::size_t>(queueStart)];
        ++queueStart;
        --queuedCount;
        ip = static_cast<uint16_t>(ip + 1);
        queuedIP = ip;
        return v;
    }
    // Execution has left the straight run, so the rest is dropped for good: coming back to the
    // same address later reads memory.
    queuedCount = 0;
    uint8_t v = bus->read8(physical(s[CS], ip));
    ip = static_cast<uint16_t>(ip + 1);
    return v;
}

// Has to run before the bank changes, since it reads through the bus. If held code is still in
// use, its unread bytes come first and only the rest is read: after 3 of 16 bytes were used, 13
// are kept and 3 are read from ip + 13 on.
template <class Bus>
void BasicV30MZ<Bus>::holdPrefetchedCode() {
    std::array<uint8_t, 16> held{};
    int kept = 0;
    if (queuedCount > 0 && s[CS] == queuedCS && ip == queuedIP) {
        for (; kept < queuedCount && kept < 16; ++kept) held[static_cast<std::size_t>(kept)] = queue[static_cast<std::size_t>(queueStart + kept)];
    }
    // The cast wraps the offset inside the code segment, as an ordinary fetch would.
    for (int i = kept; i < 16; ++i) held[static_cast<std::size_t>(i)] = bus->read8(physical(s[CS], static_cast<uint16_t>(ip + i)));
    queue = held;
    queueStart = 0;
    queuedCount = 16;
    queuedCS = s[CS];
    queuedIP = ip;
}

// Consumes the ModR/M byte and its displacement, which leaves ip at the immediate, if there is
// one. 0x47 gives mod 1, reg 0, rm 7: [BX + signed byte]. With mod 3 it returns early and
// eaSegment and eaOffset keep their old values, so callers that still need an address use
// registerPairAddress().
template <class Bus>
void BasicV30MZ<Bus>::decodeModRM() {
    uint8_t b = fetchQueued();
    mod = b >> 6;
    reg = (b >> 3) & 7;
    rm = b & 7;
    if (mod == 3) return;
    uint16_t offset = 0;
    int seg = DS;
    if (rm < 4) {
        addressCycles = 2;  // a sum of two registers, and the access it leads to, wait a cycle each
    } else {
        // One base register the previous instruction changed holds up the access a cycle
        // (the sum's own cycle hides it).
        static constexpr int8_t single[4] = {SI, DI, BP, BX};
        const int base = single[rm - 4];
        // rm 6 with mod 0 is a bare 16-bit offset and has no base to wait for. The test compares
        // values, so a register rewritten with the same value counts as unchanged.
        if ((rm != 6 || mod != 0) && r[static_cast<std::size_t>(base)] != priorRegs[static_cast<std::size_t>(base)])
            addressCycles = 1;
    }
    switch (rm) {
    case 0: offset = static_cast<uint16_t>(r[BX] + r[SI]); break;
    case 1: offset = static_cast<uint16_t>(r[BX] + r[DI]); break;
    // Forms based on BP default to the stack segment, the others to DS; a prefix overrides both
    // below.
    case 2: offset = static_cast<uint16_t>(r[BP] + r[SI]); seg = SS; break;
    case 3: offset = static_cast<uint16_t>(r[BP] + r[DI]); seg = SS; break;
    case 4: offset = r[SI]; break;
    case 5: offset = r[DI]; break;
    case 6:
        if (mod == 0) {
            offset = fetch16();
        } else {
            offset = r[BP];
            seg = SS;
        }
        break;
    default: offset = r[BX]; break;
    }
    // A byte displacement is sign-extended and the sum wraps at 64 KiB: BX = 1 with 0xFE gives
    // 0xFFFF.
    if (mod == 1) offset = static_cast<uint16_t>(offset + static_cast<int8_t>(fetchQueued()));
    else if (mod == 2) offset = static_cast<uint16_t>(offset + fetch16());
    eaOffset = offset;
    eaSegment = overrideSegment >= 0 ? overrideSegment : seg;
}

// The instructions that need a memory operand (LEA, LES, LDS, far CALL and JMP) given a
// register one (mod 3) address memory all the same: the base the field names in its
// memory forms (BX, BX, BP, BP, SI, DI, BP, BX) plus the register the field names, in
// that base's default segment.
template <class Bus>
void BasicV30MZ<Bus>::registerPairAddress() {
    // Examples: rm 1 addresses DS:BX + CX, rm 6 addresses SS:BP + SI.
    static constexpr int8_t base[8] = {BX, BX, BP, BP, SI, DI, BP, BX};
    eaOffset = static_cast<uint16_t>(r[static_cast<std::size_t>(base[rm])] + r[static_cast<std::size_t>(rm)]);
    const int seg = (rm == 2 || rm == 3 || rm == 6) ? SS : DS;
    eaSegment = overrideSegment >= 0 ? overrideSegment : seg;
}

// Runs one instruction, or at most 16 elements of a repeated string instruction. The bookkeeping
// around execute() depends on its order: state left by the last step is read or cleared first, and
// the costs gathered on the side are added at the end.
template <class Bus>
int BasicV30MZ<Bus>::step() {
    if (halted) return 1;
    // Cleared here and set again by the instruction itself, so the shadow covers just the one
    // boundary after it.
    interruptShadow = false;
    resumingRepeat = repeating;
    repeating = false;
    // This is the offset of the first prefix, so an unfinished repeat that goes back to it fetches
    // its prefixes again.
    const uint16_t start = ip;
    // The trace trap goes by TF as it was before the instruction: a POPF or IRET that sets TF is
    // not trapped itself, the instruction after it is.
    const uint16_t flagsBefore = flags;
    const std::array<uint16_t, 8> regsBefore = r;
    overrideSegment = -1;
    int rep = 0;
    int prefixes = 0;
    uint8_t op = fetchQueued();
    for (;;) {
        switch (op) {
        case 0x26: overrideSegment = ES; break;
        case 0x2E: overrideSegment = CS; break;
        case 0x36: overrideSegment = SS; break;
        case 0x3E: overrideSegment = DS; break;
        case 0xF2:
        // When both repeat prefixes appear, the later one counts.
        case 0xF3: rep = op; break;
        case 0xF0: break;
        default: goto decoded;
        }
        // 64 Ki prefixes in a row have wrapped round the whole segment: the chain never
        // ends. Give the owner its time back; the next step goes on fetching prefixes.
        if (++prefixes == 0x10000) return prefixes;
        op = fetchQueued();
    }
decoded:
    int cycles = execute(op, rep, start);  // a prefix costs nothing of its own
    // Stored after execute(), because decodeModRM() compares against the older copy. This also
    // overwrites what forgetPriorStep() stored if an interrupt was entered inside execute(), which
    // is why it is called again below.
    priorRegs = regsBefore;
    priorOp = op;
    // An instruction that halts takes no trace trap. trap() books 32 cycles, and the next line
    // adds the one that makes 33.
    if ((flagsBefore & TF) && !halted) {
        trap(1);
        entryCycles += traceEntryCost - entryCost;
    }
    // Nonzero means that the step entered an interrupt, so the handler's first instruction must
    // not wait on registers or code words from before it.
    if (entryCycles) [[unlikely]] {
        cycles += entryCycles;
        entryCycles = 0;
        forgetPriorStep();
    }
    // decodeModRM() writes addressCycles only when there is a wait, so it has to be zero again
    // before the next instruction.
    cycles += addressCycles;
    addressCycles = 0;
    if (lateCodeWait > 0) [[unlikely]]
        cycles += lateCodeStep(start, cycles);
    return cycles;
}

// An instruction run while the jump's third word is on its way: the wait for it when the
// instruction reaches into it, and the time it takes off the wait.
template <class Bus>
int BasicV30MZ<Bus>::lateCodeStep(uint16_t start, int cycles) {
    // The wait starts when the jump ends, so the jump's own cycles do not shorten it.
    if (lateCodeFresh) {  // the jump itself
        lateCodeFresh = false;
        return 0;
    }
    // Example: a jump to 0x100 sets the late word to 0x104 and the wait to 4. A one-cycle
    // instruction ending at 0x102 does not reach it and leaves 3. The next, ending at 0x105, does:
    // it stalls min(3, 2) = 2 cycles. An ip more than 15 bytes past the start means that the
    // instruction jumped, and then nothing is waited for.
    const int stall = static_cast<uint16_t>(ip - start) <= 15 ? lateCodeStall(ip) : 0;
    lateCodeWait = std::max(0, lateCodeWait - cycles - stall);
    return stall;
}

// Checks pairs of bytes through the bus and moves ip over those that are both 0xFF. Trapping,
// halted and held-code states are refused because each needs work per instruction that this loop
// does not do.
template <class Bus>
int BasicV30MZ<Bus>::skipPadding(int most) {
    if (halted || (flags & TF) || queuedCount != 0) return 0;
    const uint32_t code = static_cast<uint32_t>(s[CS]) << 4;
    uint16_t at = ip;
    int done = 0;
    // The second byte is read only when the first matched. The offset wraps at 64 KiB within the
    // segment, and the physical address at 1 MiB.
    while (done < most && bus->read8((code + at) & 0xFFFFF) == 0xFF &&
           bus->read8((code + static_cast<uint16_t>(at + 1)) & 0xFFFFF) == 0xFF) {
        at = static_cast<uint16_t>(at + 2);
        ++done;
    }
    if (done > 0) {
        ip = at;
        lateCodeWait = 0;
        // What the step leaves behind of the last one.
        interruptShadow = false;
        repeating = false;
        overrideSegment = -1;
        // The fields that 0xFF decodes to: mod 3, reg 7, rm 7.
        mod = 3;
        reg = 7;
        rm = 7;
    }
    return done;
}

// The add changes neither BX, SI, DS nor AL, so the target address and the addend are worked out
// once. The code bytes are read anew for each round, because a write may land in them: a nonzero
// AL added to the next opcode byte ends the run there.
template <class Bus>
int BasicV30MZ<Bus>::addZeros(int most) {
    if (halted || (flags & TF) || queuedCount != 0) return 0;
    const uint32_t code = static_cast<uint32_t>(s[CS]) << 4;
    const uint16_t offset = static_cast<uint16_t>(r[BX] + r[SI]);
    const uint32_t target = physical(s[DS], offset);
    const uint8_t al = static_cast<uint8_t>(r[AX]);
    uint16_t at = ip;
    uint8_t last = 0;  // the byte the last add found
    int done = 0;
    while (done < most && bus->read8((code + at) & 0xFFFFF) == 0x00 &&
           bus->read8((code + static_cast<uint16_t>(at + 1)) & 0xFFFFF) == 0x00) {
        at = static_cast<uint16_t>(at + 2);
        // The old byte is kept so that the flags of the last add can be worked out once, after the
        // loop.
        last = bus->read8(target);
        bus->write8(target, static_cast<uint8_t>(last + al));
        ++done;
    }
    if (done > 0) {
        add8(last, al, 0);  // each add sets all six of its flags: the last one's stand
        ip = at;
        lateCodeWait = 0;
        interruptShadow = false;
        repeating = false;
        overrideSegment = -1;
        mod = 0;
        reg = 0;
        rm = 0;
        eaSegment = DS;
        eaOffset = offset;
    }
    return done;
}

// Pushes flags, CS and IP in that order, which IRET undoes in reverse. The flags are pushed before
// TF and IF are cleared, so the return restores them. Vector 5 reads IP from 0x14 and CS from
// 0x16. No cycles are counted here: trap() adds them for the instruction's own interrupts, and for
// requested ones that is left to the caller.
template <class Bus>
void BasicV30MZ<Bus>::interrupt(int vector) {
    push(static_cast<uint16_t>(flags | fixedOnes));
    flags = static_cast<uint16_t>(flags & ~(TF | IF));
    push(s[CS]);
    push(ip);
    const uint32_t at = static_cast<uint32_t>(vector & 0xFF) * 4;
    uint16_t newIP = static_cast<uint16_t>(bus->read8(at) | bus->read8(at + 1) << 8);
    uint16_t newCS = static_cast<uint16_t>(bus->read8(at + 2) | bus->read8(at + 3) << 8);
    ip = newIP;
    s[CS] = newCS;
    // HLT has already moved ip past itself, so the handler returns to the instruction after it.
    halted = false;
    repeating = false;  // a repeat it broke into starts afresh when the handler returns to it
    forgetPriorStep();
}

// ---- arithmetic and flags ----

template <class Bus>
uint8_t BasicV30MZ<Bus>::add8(uint8_t a, uint8_t b, int c) {
    // The sum is formed in a wider type so that the carry out stays visible. 0x7F + 1 = 0x80 sets
    // AF, OF and SF and leaves CF clear.
    unsigned sum = unsigned(a) + b + unsigned(c);
    setFlag(CF, sum > 0xFF);
    // Bit 4 of a ^ b ^ sum is the carry that came out of the low digit.
    setFlag(AF, ((a ^ b ^ sum) & 0x10) != 0);
    // Signed overflow: the operands agree in sign and the sum does not.
    setFlag(OF, ((a ^ sum) & ~(a ^ b) & 0x80) != 0);
    setSZP8(static_cast<uint8_t>(sum));
    return static_cast<uint8_t>(sum);
}

// AF still tells of the carry out of bit 3, and PF covers only the low byte, as in the byte form.
template <class Bus>
uint16_t BasicV30MZ<Bus>::add16(uint16_t a, uint16_t b, int c) {
    unsigned sum = unsigned(a) + b + unsigned(c);
    setFlag(CF, sum > 0xFFFF);
    setFlag(AF, ((a ^ b ^ sum) & 0x10) != 0);
    setFlag(OF, ((a ^ sum) & ~(a ^ b) & 0x8000) != 0);
    setSZP16(static_cast<uint16_t>(sum));
    return static_cast<uint16_t>(sum);
}

// The borrow is part of the signed difference, so it cannot get lost: 0 - 0xFF - 1 = -256 gives
// the result 0 with CF set. Comparisons and NEG take their flags from here too.
template <class Bus>
uint8_t BasicV30MZ<Bus>::sub8(uint8_t a, uint8_t b, int c) {
    int diff = int(a) - int(b) - c;
    setFlag(CF, diff < 0);
    setFlag(AF, ((a ^ b ^ diff) & 0x10) != 0);
    // Signed overflow: the operands differ in sign and the result does not have the sign of `a`.
    setFlag(OF, ((a ^ diff) & (a ^ b) & 0x80) != 0);
    setSZP8(static_cast<uint8_t>(diff));
    return static_cast<uint8_t>(diff);
}

template <class Bus>
uint16_t BasicV30MZ<Bus>::sub16(uint16_t a, uint16_t b, int c) {
    int diff = int(a) - int(b) - c;
    setFlag(CF, diff < 0);
    setFlag(AF, ((a ^ b ^ diff) & 0x10) != 0);
    setFlag(OF, ((a ^ diff) & (a ^ b) & 0x8000) != 0);
    setSZP16(static_cast<uint16_t>(diff));
    return static_cast<uint16_t>(diff);
}

// Shared by OR, AND, XOR and TEST. AF is cleared along with CF and OF; TF, IF and DF stay.
template <class Bus>
void BasicV30MZ<Bus>::logic8(uint8_t v) {
    flags = static_cast<uint16_t>(flags & ~(CF | OF | AF));
    setSZP8(v);
}

template <class Bus>
void BasicV30MZ<Bus>::logic16(uint16_t v) {
    flags = static_cast<uint16_t>(flags & ~(CF | OF | AF));
    setSZP16(v);
}

// `op` is bits 3-5 of the opcode, or the reg field for 0x80-0x83: ADD, OR, ADC, SBB, AND, SUB,
// XOR, CMP. CMP returns `a` unchanged, and its callers also skip the store, so that no write
// reaches the bus.
template <class Bus>
uint8_t BasicV30MZ<Bus>::alu8(int op, uint8_t a, uint8_t b) {
    switch (op & 7) {
    case 0: return add8(a, b, 0);
    case 1: a |= b; logic8(a); return a;
    case 2: return add8(a, b, flags & CF);
    case 3: return sub8(a, b, flags & CF);
    case 4: a &= b; logic8(a); return a;
    case 5: return sub8(a, b, 0);
    case 6: a ^= b; logic8(a); return a;
    default: sub8(a, b, 0); return a;
    }
}

template <class Bus>
uint16_t BasicV30MZ<Bus>::alu16(int op, uint16_t a, uint16_t b) {
    switch (op & 7) {
    case 0: return add16(a, b, 0);
    case 1: a |= b; logic16(a); return a;
    case 2: return add16(a, b, flags & CF);
    case 3: return sub16(a, b, flags & CF);
    case 4: a &= b; logic16(a); return a;
    case 5: return sub16(a, b, 0);
    case 6: a ^= b; logic16(a); return a;
    default: sub16(a, b, 0); return a;
    }
}

// INC and DEC leave CF alone, so that a loop can count between the steps of a multi-word addition.
// add8 overwrites it, hence the save and restore: 0xFF becomes 0 with ZF set and the old CF.
template <class Bus>
uint8_t BasicV30MZ<Bus>::inc8(uint8_t v) {
    uint16_t carry = flags & CF;
    v = add8(v, 1, 0);
    flags = static_cast<uint16_t>((flags & ~CF) | carry);
    return v;
}
template <class Bus>
uint8_t BasicV30MZ<Bus>::dec8(uint8_t v) {
    uint16_t carry = flags & CF;
    v = sub8(v, 1, 0);
    flags = static_cast<uint16_t>((flags & ~CF) | carry);
    return v;
}
template <class Bus>
uint16_t BasicV30MZ<Bus>::inc16(uint16_t v) {
    uint16_t carry = flags & CF;
    v = add16(v, 1, 0);
    flags = static_cast<uint16_t>((flags & ~CF) | carry);
    return v;
}
// Used for the register forms and FF /1. 0x8000 becomes 0x7FFF with OF set, and CF is kept.
template <class Bus>
uint16_t BasicV30MZ<Bus>::dec16(uint16_t v) {
    uint16_t carry = flags & CF;
    v = sub16(v, 1, 0);
    flags = static_cast<uint16_t>((flags & ~CF) | carry);
    return v;
}

// Shifts and rotates run bit by bit over the whole 5-bit count, as the part does.
namespace detail {
// One loop for both widths, with the operations numbered as in the reg field: ROL, ROR, RCL, RCR,
// SHL, SHR, SHL again, SAR. The callers limit `count` to 31. CF is carried in a local through the
// loop and stored once, so a count of 0 gives it back unchanged.
template <class Cpu>
uint32_t shiftSteps(Cpu& cpu, int op, uint32_t value, int count, int width, uint16_t& flags) {
    const uint32_t top = 1u << (width - 1);
    const uint32_t mask = (top << 1) - 1;
    bool cf = flags & CF;
    for (int i = 0; i < count; ++i) {
        const bool msb = value & top, lsb = value & 1;
        switch (op) {
        case 0: cf = msb; value = ((value << 1) | msb) & mask; break;
        case 1: cf = lsb; value = (value >> 1) | (lsb ? top : 0); break;
        // The old CF has to enter at the bottom before the old top bit replaces it. For a byte,
        // 0x80 with CF set becomes 0x01 with CF set, and nine such steps restore both value and
        // CF.
        case 2: value = ((value << 1) | cf) & mask; cf = msb; break;
        case 3: value = (value >> 1) | (cf ? top : 0); cf = lsb; break;
        case 4:
        case 6: cf = msb; value = (value << 1) & mask; break;
        case 5: cf = lsb; value >>= 1; break;
        // SAR puts the sign bit back in at each step: 0x81 becomes 0xC0.
        default: cf = lsb; value = (value >> 1) | (value & top); break;
        }
    }
    (void)cpu;
    flags = static_cast<uint16_t>(cf ? flags | CF : flags & ~CF);
    const bool msbNow = value & top;
    auto set = [&](uint16_t m, bool on) { flags = static_cast<uint16_t>(on ? flags | m : flags & ~m); };
    // Rotates change OF and CF only. Left moves set OF when the new top bit differs from CF, right
    // moves when the top two bits of the result differ.
    switch (op) {
    case 0:
    case 2: set(OF, msbNow != cf); break;
    case 1:
    case 3: set(OF, msbNow != ((value & (top >> 1)) != 0)); break;
    default:
        // Right shifts take OF from the result's top two bits, as the right rotates do:
        // after a move it is the old top bit for SHR by 1 and 0 otherwise.
        if (op == 4 || op == 6) set(OF, msbNow != cf);
        else set(OF, msbNow != ((value & (top >> 1)) != 0));
        set(AF, false);
        set(ZF, value == 0);
        set(SF, msbNow);
        set(PF, parity.even[value & 0xFF]);
        break;
    }
    return value;
}
}  // namespace detail

// The count is taken modulo 32. A count of 0 (CL = 0, 32, 64, ...) moves no bit and keeps
// CF, but still sets the other flags from the unmoved operand as the instruction's own
// rules give them: OF for every one, and ZF, SF, PF with AF cleared for the shifts.
template <class Bus>
uint8_t BasicV30MZ<Bus>::shift8(int op, uint8_t v, int count) {
    // The count is masked before the loop: 33 moves one bit. With 32 the loop does not run, but
    // the flag rules still do.
    return static_cast<uint8_t>(detail::shiftSteps(*this, op & 7, v, count & 31, 8, flags));
}

template <class Bus>
uint16_t BasicV30MZ<Bus>::shift16(int op, uint16_t v, int count) {
    return static_cast<uint16_t>(detail::shiftSteps(*this, op & 7, v, count & 31, 16, flags));
}

// DAA and DAS decide both corrections from the original AL (above 0x99, or CF; a low
// digit above 9, or AF), keep CF and AF when already set, and take OF, as an adder
// would, from the corrected AL against the original.
template <class Bus>
void BasicV30MZ<Bus>::daa() {
    // Both tests look at this copy, so the first correction cannot influence the second. 0x9A gets
    // 0x60 and 0x06 and becomes 0x00 with CF and AF set.
    const uint8_t old = reg8(0);
    int correction = 0;
    if ((flags & CF) || old >= 0x9A) {
        flags |= CF;
        correction += 0x60;
    }
    if ((flags & AF) || (old & 0x0F) >= 0x0A) {
        flags |= AF;
        correction += 0x06;
    }
    const uint8_t al = static_cast<uint8_t>(old + correction);
    // Example: 0x7A + 6 = 0x80 moves from 122 to -128, which is -250, so OF is set.
    const int moved = static_cast<int8_t>(al) - static_cast<int8_t>(old);
    setFlag(OF, moved < -128 || moved > 127);
    setReg8(0, al);
    setSZP8(al);
}

template <class Bus>
void BasicV30MZ<Bus>::das() {
    // As in DAA, but subtracting: 0x23 - 0x15 leaves 0x0E with AF set, and taking 6 away gives
    // 0x08, the decimal difference.
    const uint8_t old = reg8(0);
    int correction = 0;
    if ((flags & CF) || old >= 0x9A) {
        flags |= CF;
        correction += 0x60;
    }
    if ((flags & AF) || (old & 0x0F) >= 0x0A) {
        flags |= AF;
        correction += 0x06;
    }
    const uint8_t al = static_cast<uint8_t>(old - correction);
    const int moved = static_cast<int8_t>(al) - static_cast<int8_t>(old);
    setFlag(OF, moved < -128 || moved > 127);
    setReg8(0, al);
    setSZP8(al);
}

// AAA and AAS set every flag from the adjustment alone, whatever AX holds: adjusted,
// CF, AF, ZF and PF set and SF, OF clear; not adjusted, SF and PF set, the rest clear.
template <class Bus>
void BasicV30MZ<Bus>::asciiAdjust(int step) {
    // `step` is 1 for AAA and -1 for AAS and scales both the 6 added to AL and the 1 added to AH.
    uint8_t al = reg8(0), ah = reg8(4);
    const uint16_t kept = flags & static_cast<uint16_t>(~(CF | PF | AF | ZF | SF | OF));
    if ((al & 0x0F) > 9 || (flags & AF)) {
        // A carry out of AL does not reach AH: AX = 0x00FF becomes 0x0105 under AAA, not 0x0205.
        al = static_cast<uint8_t>(al + 6 * step);
        ah = static_cast<uint8_t>(ah + step);
        flags = kept | CF | AF | ZF | PF;
    } else {
        flags = kept | SF | PF;
    }
    // The high digit of AL is dropped whether an adjustment was made or not.
    setReg8(0, al & 0x0F);
    setReg8(4, ah);
}

template <class Bus>
void BasicV30MZ<Bus>::aaa() { asciiAdjust(1); }

template <class Bus>
void BasicV30MZ<Bus>::aas() { asciiAdjust(-1); }

// `n` is the low four bits of opcodes 0x70-0x7F, and each odd number negates the even one before
// it. After comparing 0x80 with 1, OF is set and SF and CF are clear: 12 (signed less) holds, 2
// (unsigned below) does not.
template <class Bus>
bool BasicV30MZ<Bus>::condition(int n) const {
    const bool of = flags & OF, cf = flags & CF, zf = flags & ZF, sf = flags & SF, pf = flags & PF;
    switch (n & 15) {
    case 0: return of;
    case 1: return !of;
    case 2: return cf;
    case 3: return !cf;
    case 4: return zf;
    case 5: return !zf;
    case 6: return cf || zf;
    case 7: return !cf && !zf;
    case 8: return sf;
    case 9: return !sf;
    case 10: return pf;
    case 11: return !pf;
    case 12: return sf != of;
    case 13: return sf == of;
    case 14: return zf || sf != of;
    default: return !zf && sf == of;
    }
}

// ---- string instructions ----

template <class Bus>
void BasicV30MZ<Bus>::stringOnce(int opcode) {
    // Does one element and moves the index registers; CX and the repeat are the business of
    // string(). A segment prefix changes only the source, since the destination is ES:DI in every
    // form.
    const bool word = opcode & 1;
    const int d = (flags & DF) ? (word ? -2 : -1) : (word ? 2 : 1);
    const int src = dataSegment();
    // The indexes wrap at 64 KiB within their segment, up or down as DF says.
    auto adv = [d](uint16_t& x) { x = static_cast<uint16_t>(x + d); };
    switch (opcode) {
    case 0xA4: setMem8(ES, r[DI], mem8(src, r[SI])); adv(r[SI]); adv(r[DI]); break;
    case 0xA5: setMem16(ES, r[DI], mem16(src, r[SI])); adv(r[SI]); adv(r[DI]); break;
    // The source minus the destination, for the flags alone; nothing is stored.
    case 0xA6: sub8(mem8(src, r[SI]), mem8(ES, r[DI]), 0); adv(r[SI]); adv(r[DI]); break;
    case 0xA7: sub16(mem16(src, r[SI]), mem16(ES, r[DI]), 0); adv(r[SI]); adv(r[DI]); break;
    case 0xAA: setMem8(ES, r[DI], reg8(0)); adv(r[DI]); break;
    case 0xAB: setMem16(ES, r[DI], r[AX]); adv(r[DI]); break;
    case 0xAC: setReg8(0, mem8(src, r[SI])); adv(r[SI]); break;
    case 0xAD: r[AX] = mem16(src, r[SI]); adv(r[SI]); break;
    case 0xAE: sub8(reg8(0), mem8(ES, r[DI]), 0); adv(r[DI]); break;
    case 0xAF: sub16(r[AX], mem16(ES, r[DI]), 0); adv(r[DI]); break;
    case 0x6C: setMem8(ES, r[DI], bus->portIn8(r[DX])); adv(r[DI]); break;
    case 0x6D: setMem16(ES, r[DI], bus->portIn16(r[DX])); adv(r[DI]); break;
    case 0x6E: bus->portOut8(r[DX], mem8(src, r[SI])); adv(r[SI]); break;
    default: bus->portOut16(r[DX], mem16(src, r[SI])); adv(r[SI]); break;
    }
}

// Does at most 16 elements a step, so the owner can deliver an interrupt in the middle of a long
// repeat. REP MOVSB with CX = 20 costs 5 + 16 x 7 = 117 cycles in its first step and 4 x 7 = 28 in
// the second.
template <class Bus>
int BasicV30MZ<Bus>::string(int opcode, int rep, uint16_t start) {
    // Without a repeat prefix CX is neither tested nor changed.
    if (rep == 0) {
        stringOnce(opcode);
        switch (opcode) {
        case 0xA4: case 0xA5: return 5;
        case 0xA6: case 0xA7: return 6;
        case 0xAE: case 0xAF: return 4;
        case 0x6C: case 0x6D: case 0x6E: case 0x6F: return 5;
        default: return 3;
        }
    }
    // Repeated, each element costs more than the single instruction, and the repeat
    // itself 5 cycles once (all a count of 0 costs); a run resumed after a chunk (or
    // after an interrupt between elements) does not pay it again.
    int each;
    switch (opcode) {
    case 0xA4: case 0xA5: each = 7; break;
    case 0xA6: case 0xA7: each = 10; break;
    case 0xAE: case 0xAF: each = 9; break;
    default: each = 6; break;
    }
    const int setup = resumingRepeat ? 0 : 5;
    // With nothing to do, ip is already past the instruction and the flags stay as they were.
    if (r[CX] == 0) return setup;
    // Only the comparing forms look at ZF. For the others F2 and F3 both repeat until CX is 0.
    const bool compares = (opcode >= 0xA6 && opcode <= 0xA7) || opcode >= 0xAE;
    int done = 0;
    bool stopped = false;
    while (done < 16) {
        stringOnce(opcode);
        ++done;
        r[CX] = static_cast<uint16_t>(r[CX] - 1);
        // Tested after CX was counted down, so the element that ends the search is included in the
        // count, and SI and DI already point past it.
        if (compares && ((rep == 0xF3 && !(flags & ZF)) || (rep == 0xF2 && (flags & ZF)))) {
            stopped = true;
            break;
        }
        if (r[CX] == 0) {
            stopped = true;
            break;
        }
    }
    // Elements are left, so ip goes back to the first prefix, and `repeating` tells the next step
    // that the start-up is paid. A CX that reaches 0 on the sixteenth element has set `stopped`,
    // so no empty step follows.
    if (!stopped) {
        ip = start;
        repeating = true;
    }
    return setup + each * done;
}

// ---- the opcode map ----

template <class Bus>
int BasicV30MZ<Bus>::enter() {
    // ENTER 8, 0 with SP = 0x100 pushes BP at 0xFE, makes that the new BP and leaves SP at 0xF6.
    const uint16_t size = fetch16();
    const int level = fetchQueued() & 0x1F;
    push(r[BP]);
    const uint16_t frame = r[SP];
    if (level > 0) {
        // Copies level - 1 frame pointers from the caller's frame, using BP as the moving pointer;
        // its final value is set after the loop. `frame` is then pushed as this level's own
        // pointer.
        for (int i = 1; i < level; ++i) {
            r[BP] = static_cast<uint16_t>(r[BP] - 2);
            push(mem16(SS, r[BP]));
        }
        push(frame);
    }
    r[BP] = frame;
    r[SP] = static_cast<uint16_t>(r[SP] - size);
    return level == 0 ? 8 : level == 1 ? 14 : 4 * level + 15;
}

// The multiplier leaves SF, PF, AF clear and ZF set (on the mono model's chip MUL leaves
// ZF clear); CF and OF tell whether the product needs its high half, and the divider keeps
// that answer for the flags of its byte forms.
template <class Bus>
void BasicV30MZ<Bus>::multiplyFlags(bool high, bool zero) {
    // `zero` is the model's rule for ZF and says nothing about the product. The byte product 0x10
    // x 0x10 = 0x100 needs its high half, so CF and OF are set.
    multiplyCarry = high;
    flags = static_cast<uint16_t>((flags & ~(CF | OF | SF | PF | AF | ZF)) | (zero ? ZF : 0) | (high ? CF | OF : 0));
}

// The divider's flags. It clears all six, then: its byte forms and AAM carry CF and OF over
// from the last multiplication, whether they finish or trap; DIV of a byte and both word
// forms set ZF for a zero remainder with an odd quotient; IDIV of a byte sets ZF, SF and PF
// from its quotient instead.
template <class Bus>
void BasicV30MZ<Bus>::divideFlags(bool carried, uint16_t extra) {
    // Called before a divide trap as well as after a finished division: the trap pushes the flags,
    // so they have to be final by then.
    flags = static_cast<uint16_t>((flags & ~(CF | PF | AF | ZF | SF | OF)) | extra |
                                  (carried && multiplyCarry ? CF | OF : 0));
}

template <class Bus>
uint16_t BasicV30MZ<Bus>::oddExactFlag(uint16_t quotient, uint16_t remainder) {
    // 7 / 7 sets ZF; 8 / 4 does not, as its quotient is even, and neither does 7 / 2, which leaves
    // a remainder.
    return remainder == 0 && (quotient & 1) ? ZF : 0;
}

// IDIV of the most negative dividend by 0 does not trap: the dividend's magnitude
// overflows into its sign, so the range check passes, and the quotient is the all-ones
// magnitude one bit short, negated (0x81 or 0x8001), with a zero remainder.
template <class Bus>
uint16_t BasicV30MZ<Bus>::zeroDivisorOfMinimum(uint16_t quotient) {
    return quotient;
}

// Opcode 0xF6: the reg field picks TEST, no operation, NOT, NEG, MUL, IMUL, DIV or IDIV. The
// operand is read once here, before the immediate that only TEST has.
template <class Bus>
int BasicV30MZ<Bus>::group3byte() {
    decodeModRM();
    const bool m = mod != 3;
    const uint8_t src = getRM8();
    switch (reg) {
    case 0: logic8(src & fetchQueued()); return m ? 2 : 1;
    case 1: return m ? 2 : 1;  // no operation, and no immediate: the next byte is code
    case 2: setRM8(static_cast<uint8_t>(~src)); return m ? 3 : 1;
    // 0 - src gives all the flags: 0x80 stays 0x80 with OF set.
    case 3: setRM8(sub8(0, src, 0)); setFlag(CF, src != 0); return m ? 3 : 1;
    case 4:
    case 5: {
        uint16_t product;
        bool high;
        if (reg == 4) {
            product = static_cast<uint16_t>(reg8(0) * src);
            high = (product >> 8) != 0;
        } else {
            int p = static_cast<int8_t>(reg8(0)) * static_cast<int8_t>(src);
            product = static_cast<uint16_t>(p);
            // The signed product needs AH when it is not its own low byte sign-extended. For 0xFF
            // and 2, IMUL gives -2, which fits, while MUL gives 0x1FE, which does not.
            high = p != static_cast<int8_t>(p);
        }
        r[AX] = product;
        multiplyFlags(high, reg == 5 || multiplySetsZero);
        return m ? 4 : 3;
    }
    case 6: {
        const int cycles = m ? 16 : 15;
        const int trapped = m ? 17 : 16;  // a quotient that does not fit is found early, whatever its width
        // Zero is tested first so that the host never divides by it. AX = 0x0200 by 2 gives 0x100,
        // one too many for AL, and traps with AX unchanged.
        if (src == 0 || r[AX] / src > 0xFF) {
            divideFlags(true, 0);
            // ip is already past the operand, so the handler returns to the next instruction.
            divideError();
            return trapped;
        }
        const uint16_t q = static_cast<uint16_t>(r[AX] / src), rem = static_cast<uint16_t>(r[AX] % src);
        r[AX] = static_cast<uint16_t>(rem << 8 | q);
        divideFlags(true, oddExactFlag(q, rem));
        return cycles;
    }
    default: {
        const int cycles = m ? 18 : 17;
        const int trapped = m ? 20 : 19;
        const int dividend = static_cast<int16_t>(r[AX]), divisor = static_cast<int8_t>(src);
        if (divisor == 0) {
            if (dividend == -0x8000) {
                r[AX] = zeroDivisorOfMinimum(0x81);
                // Clears the flags first; setSZP8 then puts in those of the quotient: 0x81 sets SF
                // and PF.
                divideFlags(false, 0);
                setSZP8(0x81);
                return cycles;
            }
            divideFlags(true, 0);
            divideError();
            return trapped;
        }
        // The divider works on magnitudes: a quotient of -128 does not fit either.
        const int q = divisor == -1 ? -dividend : dividend / divisor;
        if (q < -127 || q > 127) {
            divideFlags(true, 0);
            divideError();
            return trapped;
        }
        // The quotient is rounded toward zero, so the remainder has the dividend's sign: -7 by 2
        // gives -3 and -1, and AX = 0xFFFD.
        const int rem = dividend - q * divisor;
        r[AX] = static_cast<uint16_t>((rem & 0xFF) << 8 | (q & 0xFF));
        divideFlags(false, 0);
        setSZP8(static_cast<uint8_t>(q));
        return cycles;
    }
    }
}

// Opcode 0xF7, the word twin of group3byte(), with DX:AX as product and dividend. After a division
// the quotient is in AX and the remainder in DX.
template <class Bus>
int BasicV30MZ<Bus>::group3word() {
    decodeModRM();
    const bool m = mod != 3;
    const uint16_t src = getRM16();
    switch (reg) {
    case 0: logic16(src & fetch16()); return m ? 2 : 1;
    case 1: return m ? 2 : 1;
    case 2: setRM16(static_cast<uint16_t>(~src)); return m ? 3 : 1;
    case 3: setRM16(sub16(0, src, 0)); setFlag(CF, src != 0); return m ? 3 : 1;
    case 4:
    case 5: {
        uint32_t product;
        bool high;
        if (reg == 4) {
            product = uint32_t(r[AX]) * src;
            high = (product >> 16) != 0;
        } else {
            int32_t p = int32_t(static_cast<int16_t>(r[AX])) * static_cast<int16_t>(src);
            product = static_cast<uint32_t>(p);
            high = p != static_cast<int16_t>(p);
        }
        r[AX] = static_cast<uint16_t>(product);
        r[DX] = static_cast<uint16_t>(product >> 16);
        multiplyFlags(high, reg == 5 || multiplySetsZero);
        return m ? 4 : 3;
    }
    case 6: {
        const int cycles = m ? 24 : 23;
        const int trapped = m ? 17 : 16;  // a quotient that does not fit is found early, whatever its width
        const uint32_t dividend = uint32_t(r[DX]) << 16 | r[AX];
        if (src == 0 || dividend / src > 0xFFFF) {
            divideFlags(false, 0);
            divideError();
            return trapped;
        }
        // `dividend` is a copy, so overwriting AX here does not disturb the remainder taken next.
        r[AX] = static_cast<uint16_t>(dividend / src);
        r[DX] = static_cast<uint16_t>(dividend % src);
        divideFlags(false, oddExactFlag(r[AX], r[DX]));
        return cycles;
    }
    default: {
        const int cycles = m ? 25 : 24;
        const int trapped = m ? 20 : 19;
        // Held in 64 bits because -0x80000000 by -1 gives 0x80000000, which 32 signed bits cannot
        // hold; the range check then traps it.
        const int64_t dividend = static_cast<int32_t>(uint32_t(r[DX]) << 16 | r[AX]);
        const int64_t divisor = static_cast<int16_t>(src);
        if (divisor == 0) {
            if (dividend == -0x80000000LL) {
                r[AX] = zeroDivisorOfMinimum(0x8001);
                r[DX] = 0;
                divideFlags(false, oddExactFlag(r[AX], r[DX]));
                return cycles;
            }
            divideFlags(false, 0);
            divideError();
            return trapped;
        }
        const int64_t q = divisor == -1 ? -dividend : dividend / divisor;
        if (q < -32767 || q > 32767) {
            divideFlags(false, 0);
            divideError();
            return trapped;
        }
        const int64_t rem = dividend - q * divisor;
        r[AX] = static_cast<uint16_t>(q);
        r[DX] = static_cast<uint16_t>(rem);
        divideFlags(false, oddExactFlag(r[AX], r[DX]));
        return cycles;
    }
    }
}

// Opcode 0xFF: INC, DEC, near and far CALL, near and far JMP, PUSH, and /7, which does nothing.
template <class Bus>
int BasicV30MZ<Bus>::group5() {
    decodeModRM();
    const bool m = mod != 3;
    switch (reg) {
    case 0: setRM16(inc16(getRM16())); return m ? 3 : 1;
    case 1: setRM16(dec16(getRM16())); return m ? 3 : 1;
    case 2: {
        // Read before the push, so that a call through SP or through a word just below the stack
        // top uses the old value.
        const uint16_t target = getRM16();
        push(ip);
        ip = target;
        return m ? 6 : 5;
    }
    case 3: {
        if (!m) registerPairAddress();
        // The return address is pushed before the pointer is read: a pointer in the
        // stack's way is read as the pushes left it.
        push(s[CS]);
        push(ip);
        // Both words are read before CS changes, since with a CS prefix the pointer itself lies in
        // that segment.
        const uint16_t offset = mem16(eaSegment, eaOffset);
        const uint16_t segment = mem16(eaSegment, static_cast<uint16_t>(eaOffset + 2));
        s[CS] = segment;
        ip = offset;
        return 14;
    }
    case 4: ip = getRM16(); return m ? 6 : 4;
    case 5: {
        if (!m) registerPairAddress();
        const uint16_t offset = mem16(eaSegment, eaOffset);
        s[CS] = mem16(eaSegment, static_cast<uint16_t>(eaOffset + 2));
        ip = offset;
        return 10;
    }
    case 7:  // no operation
        // Tells the owner that FF FF was run, so skipPadding() may be worth trying.
        if (!m && rm == DI) runHint = 1;
        return 1;
    default:
        // PUSH SP stores the value after the decrement: SP = 0x100 puts 0x00FE at 0xFE.
        if (!m && rm == SP) {
            r[SP] = static_cast<uint16_t>(r[SP] - 2);
            setMem16(SS, r[SP], r[SP]);
        } else {
            push(getRM16());
        }
        return m ? 2 : 1;
    }
}

// Called with ip past the opcode; fetches the operands itself and returns the base cost, leaving
// trap and address cycles to step(). Tests may call it directly.
template <class Bus>
int BasicV30MZ<Bus>::execute(int opcode, int rep, uint16_t start) {
    // Below 0x40 the opcode is regular: bits 3-5 name the operation and the low three bits the
    // operand form. Forms 6 and 7 are other instructions and go on to the switch.
    if (opcode < 0x40 && (opcode & 7) < 6) {
        const int op = (opcode >> 3) & 7;
        switch (opcode & 7) {
        case 0: {
            decodeModRM();
            uint8_t v = alu8(op, getRM8(), reg8(reg));
            if (op != 7) setRM8(v);
            // With a segment prefix the add goes to another address than the DS:BX + SI that
            // addZeros() works on, so no hint is given.
            if (opcode == 0 && mod == 0 && reg == 0 && rm == 0 && overrideSegment < 0) runHint = 2;
            return mod == 3 ? 1 : (op == 7 ? 2 : 3);
        }
        case 1: {
            decodeModRM();
            uint16_t v = alu16(op, getRM16(), r[reg]);
            if (op != 7) setRM16(v);
            return mod == 3 ? 1 : (op == 7 ? 2 : 3);
        }
        case 2: {
            decodeModRM();
            uint8_t v = alu8(op, reg8(reg), getRM8());
            if (op != 7) setReg8(reg, v);
            return mod == 3 ? 1 : 2;
        }
        case 3: {
            decodeModRM();
            uint16_t v = alu16(op, r[reg], getRM16());
            if (op != 7) r[reg] = v;
            return mod == 3 ? 1 : 2;
        }
        case 4: {
            uint8_t v = alu8(op, reg8(0), fetchQueued());
            if (op != 7) setReg8(0, v);
            return 1;
        }
        default: {
            uint16_t v = alu16(op, r[AX], fetch16());
            if (op != 7) r[AX] = v;
            return 1;
        }
        }
    }
    switch (opcode) {
    // The opcode divided by 8 is the segment's number: 0x06 gives 0 (ES), 0x1E gives 3 (DS).
    case 0x06: case 0x0E: case 0x16: case 0x1E: push(s[opcode >> 3]); return 2;
    case 0x07: case 0x17: case 0x1F:
        s[opcode >> 3] = pop();
        // Holds interrupts off for one more instruction, so that SP can be loaded before anything
        // is pushed on the new stack.
        if (opcode == 0x17) interruptShadow = true;
        return 3;
    case 0x27: daa(); return 10;
    case 0x2F: das(); return 11;  // a cycle more than DAA
    case 0x37: case 0x3F: {
        // An adjustment made costs a cycle more.
        const bool adjusts = (reg8(0) & 0x0F) > 9 || (flags & AF);
        if (opcode == 0x37) aaa(); else aas();
        return adjusts ? 10 : 9;
    }
    case 0x40: case 0x41: case 0x42: case 0x43: case 0x44: case 0x45: case 0x46: case 0x47:
        r[opcode & 7] = inc16(r[opcode & 7]);
        return 1;
    case 0x48: case 0x49: case 0x4A: case 0x4B: case 0x4C: case 0x4D: case 0x4E: case 0x4F:
        r[opcode & 7] = dec16(r[opcode & 7]);
        return 1;
    case 0x50: case 0x51: case 0x52: case 0x53: case 0x55: case 0x56: case 0x57: push(r[opcode & 7]); return 1;
    case 0x54:
        r[SP] = static_cast<uint16_t>(r[SP] - 2);
        setMem16(SS, r[SP], r[SP]);
        return 1;
    case 0x58: case 0x59: case 0x5A: case 0x5B: case 0x5C: case 0x5D: case 0x5E: case 0x5F: {
        // The popped value is stored last, so POP SP ends with the word from the stack and not
        // with SP + 2.
        uint16_t v = pop();
        r[opcode & 7] = v;
        return 1;
    }
    case 0x60: {
        // PUSHA stores SP as it was before the first push, unlike PUSH SP.
        const uint16_t sp = r[SP];
        push(r[AX]); push(r[CX]); push(r[DX]); push(r[BX]);
        push(sp);
        push(r[BP]); push(r[SI]); push(r[DI]);
        return 9;
    }
    case 0x61:
        r[DI] = pop(); r[SI] = pop(); r[BP] = pop();
        // The stored SP is read and dropped; SP ends up right through the eight pops alone.
        pop();
        r[BX] = pop(); r[DX] = pop(); r[CX] = pop(); r[AX] = pop();
        return 9;
    case 0x62: {
        decodeModRM();
        // A register operand addresses memory at a register pair, as LES does.
        if (mod == 3) registerPairAddress();
        // Register and bounds are compared as signed words, and both bounds are allowed values.
        const int16_t value = static_cast<int16_t>(r[reg]);
        const int16_t lower = static_cast<int16_t>(mem16(eaSegment, eaOffset));
        const int16_t upper = static_cast<int16_t>(mem16(eaSegment, static_cast<uint16_t>(eaOffset + 2)));
        if (value >= lower && value <= upper) return 14;
        // The trap returns past the instruction: a handler that only returns goes on.
        (void)start;
        trap(5);
        return 21;
    }
    case 0x68: push(fetch16()); return 1;
    case 0x69:
    case 0x6B: {
        decodeModRM();
        const int16_t a = static_cast<int16_t>(getRM16());
        // The byte form is sign-extended: 0xFE multiplies by -2.
        const int16_t b = opcode == 0x69 ? static_cast<int16_t>(fetch16()) : static_cast<int8_t>(fetchQueued());
        const int32_t product = int32_t(a) * b;
        r[reg] = static_cast<uint16_t>(product);
        multiplyFlags(product != static_cast<int16_t>(product), true);
        return mod == 3 ? 3 : 4;
    }
    case 0x6A: push(static_cast<uint16_t>(static_cast<int8_t>(fetchQueued()))); return 1;
    case 0x6C: case 0x6D: case 0x6E: case 0x6F:
    case 0xA4: case 0xA5: case 0xA6: case 0xA7: case 0xAA: case 0xAB: case 0xAC: case 0xAD: case 0xAE: case 0xAF:
        return string(opcode, rep, start);
    case 0x70: case 0x71: case 0x72: case 0x73: case 0x74: case 0x75: case 0x76: case 0x77:
    case 0x78: case 0x79: case 0x7A: case 0x7B: case 0x7C: case 0x7D: case 0x7E: case 0x7F: {
        const int8_t rel = static_cast<int8_t>(fetchQueued());
        if (!condition(opcode & 15)) return 1;
        // If this jump itself reaches into an earlier jump's late word, that wait has to be
        // charged here: the lines below replace it, and lateCodeStep() returns 0 for a fresh jump.
        const int cycles = 4 + (lateCodeWait > 0 ? lateCodeStall(ip) : 0);
        ip = static_cast<uint16_t>(ip + rel);
        // The third word counted from the even address at or below the target: 0x101 gives 0x104.
        lateCodeFrom = static_cast<uint16_t>((ip & ~1) + 4);
        lateCodeWait = lateCodeCycles;
        lateCodeFresh = true;
        return cycles;
    }
    case 0x80: case 0x82: {
        decodeModRM();
        // Taken into a local first, because C++ does not fix the order of function arguments and
        // the bus should see the operand's read before the immediate's.
        uint8_t a = getRM8();
        uint8_t v = alu8(reg, a, fetchQueued());
        if (reg != 7) setRM8(v);
        return mod == 3 ? 1 : (reg == 7 ? 2 : 3);
    }
    case 0x81: case 0x83: {
        decodeModRM();
        uint16_t a = getRM16();
        uint16_t b = opcode == 0x81 ? fetch16() : static_cast<uint16_t>(static_cast<int8_t>(fetchQueued()));
        uint16_t v = alu16(reg, a, b);
        if (reg != 7) setRM16(v);
        return mod == 3 ? 1 : (reg == 7 ? 2 : 3);
    }
    case 0x84: decodeModRM(); logic8(getRM8() & reg8(reg)); return mod == 3 ? 1 : 2;
    case 0x85: decodeModRM(); logic16(getRM16() & r[reg]); return mod == 3 ? 1 : 2;
    case 0x86: {
        decodeModRM();
        // Both sides are read before either is written.
        const uint8_t a = getRM8(), b = reg8(reg);
        setRM8(b);
        setReg8(reg, a);
        return mod == 3 ? 3 : 5;
    }
    case 0x87: {
        decodeModRM();
        const uint16_t a = getRM16(), b = r[reg];
        setRM16(b);
        r[reg] = a;
        return mod == 3 ? 3 : 5;
    }
    case 0x88: decodeModRM(); setRM8(reg8(reg)); return 1;
    case 0x89: decodeModRM(); setRM16(r[reg]); return 1;
    case 0x8A: decodeModRM(); setReg8(reg, getRM8()); return 1;
    case 0x8B: decodeModRM(); r[reg] = getRM16(); return 1;
    case 0x8C: decodeModRM(); setRM16(s[reg & 3]); return mod == 3 ? 1 : 3;
    case 0x8D:
        decodeModRM();
        addressCycles >>= 1;  // the sum alone: no access follows
        if (mod == 3) registerPairAddress();
        r[reg] = eaOffset;
        return 1;
    case 0x8E:
        decodeModRM();
        s[reg & 3] = getRM16();
        if ((reg & 3) == SS) interruptShadow = true;
        return mod == 3 ? 2 : 3;
    case 0x8F: {
        decodeModRM();
        addressCycles >>= 1;  // the sum is made while the stack is read
        // The store comes after the pop, so with SP as the operand the popped value stands.
        const uint16_t v = pop();
        setRM16(v);
        return mod == 3 ? 1 : 3;
    }
    case 0x90: return 1;
    case 0x91: case 0x92: case 0x93: case 0x94: case 0x95: case 0x96: case 0x97: {
        const uint16_t t = r[AX];
        r[AX] = r[opcode & 7];
        r[opcode & 7] = t;
        return 3;
    }
    case 0x98: r[AX] = static_cast<uint16_t>(static_cast<int8_t>(reg8(0))); return 1;
    case 0x99: r[DX] = (r[AX] & 0x8000) ? 0xFFFF : 0; return 1;
    case 0x9A: {
        // The return address is the ip after these four bytes, so they are fetched before anything
        // is pushed.
        const uint16_t offset = fetch16(), segment = fetch16();
        push(s[CS]);
        push(ip);
        s[CS] = segment;
        ip = offset;
        return 10;
    }
    case 0x9B: return 10;
    case 0x9C: push(static_cast<uint16_t>(flags | fixedOnes)); return 2;
    case 0x9D: {
        // Only a change of IF from 0 to 1 delays interrupts by one instruction.
        const bool wasOff = !(flags & IF);
        loadFlags(pop());
        if (wasOff && (flags & IF)) interruptShadow = true;
        return 3;
    }
    // Takes SF, ZF, AF, PF and CF from AH; OF, DF, IF and TF sit in the high byte and stay.
    case 0x9E: flags = static_cast<uint16_t>((flags & 0xFF00) | (reg8(4) & 0xD5) | 0x02); return 4;
    case 0x9F: setReg8(4, static_cast<uint8_t>(flags | 0x02)); return 2;
    case 0xA0: { const uint16_t o = fetch16(); setReg8(0, mem8(dataSegment(), o)); return 1; }
    case 0xA1: { const uint16_t o = fetch16(); r[AX] = mem16(dataSegment(), o); return 1; }
    case 0xA2: { const uint16_t o = fetch16(); setMem8(dataSegment(), o, reg8(0)); return 1; }
    case 0xA3: { const uint16_t o = fetch16(); setMem16(dataSegment(), o, r[AX]); return 1; }
    case 0xA8: logic8(reg8(0) & fetchQueued()); return 1;
    case 0xA9: logic16(r[AX] & fetch16()); return 1;
    case 0xB0: case 0xB1: case 0xB2: case 0xB3: case 0xB4: case 0xB5: case 0xB6: case 0xB7:
        setReg8(opcode & 7, fetchQueued());
        return 1;
    case 0xB8: case 0xB9: case 0xBA: case 0xBB: case 0xBC: case 0xBD: case 0xBE: case 0xBF:
        r[opcode & 7] = fetch16();
        return 1;
    // With an immediate count the sixth operation clears its operand and leaves the flags.
    case 0xC0: {
        decodeModRM();
        const uint8_t v = getRM8();
        // The count is fetched for reg 6 as well, where it has no effect, so that ip ends up past
        // it.
        const uint8_t count = fetchQueued();
        setRM8(reg == 6 ? 0 : shift8(reg, v, count));
        return mod == 3 ? 3 : 5;
    }
    case 0xC1: {
        decodeModRM();
        const uint16_t v = getRM16();
        const uint8_t count = fetchQueued();
        setRM16(reg == 6 ? 0 : shift16(reg, v, count));
        return mod == 3 ? 3 : 5;
    }
    case 0xC2: { const uint16_t n = fetch16(); ip = pop(); r[SP] = static_cast<uint16_t>(r[SP] + n); return 6; }
    case 0xC3: ip = pop(); return 6;
    case 0xC4:
    case 0xC5:
        decodeModRM();
        // Half the address cost remains: 2 becomes 1 and 1 becomes 0.
        addressCycles >>= 1;
        if (mod == 3) {
            registerPairAddress();
            addressCycles = 2;  // measured: 8 cycles with a register operand
        }
        r[reg] = mem16(eaSegment, eaOffset);
        // eaSegment is read before DS is replaced, and eaOffset was fixed at decoding, so LDS
        // SI,[SI] takes both words from the old address.
        s[opcode == 0xC4 ? ES : DS] = mem16(eaSegment, static_cast<uint16_t>(eaOffset + 2));
        return 6;
    case 0xC6: { decodeModRM(); setRM8(fetchQueued()); return 1; }
    case 0xC7: { decodeModRM(); setRM16(fetch16()); return 1; }
    case 0xC8: return enter();
    case 0xC9: r[SP] = r[BP]; r[BP] = pop(); return 3;
    case 0xCA: {
        const uint16_t n = fetch16();
        ip = pop();
        s[CS] = pop();
        r[SP] = static_cast<uint16_t>(r[SP] + n);
        return 9;
    }
    case 0xCB: ip = pop(); s[CS] = pop(); return 8;
    // trap() puts another 32 cycles into entryCycles, so the step costs 41.
    case 0xCC: trap(3); return 9;
    case 0xCD: trap(fetchQueued()); return 10;
    case 0xCE:
        if (flags & OF) {
            trap(4);
            return 13;
        }
        return 6;
    case 0xCF:
        ip = pop();
        s[CS] = pop();
        // No shadow is set, unlike after POPF: an interrupt can be taken right after IRET when the
        // restored IF allows it.
        loadFlags(pop());
        return 10;
    case 0xD0: { decodeModRM(); setRM8(shift8(reg, getRM8(), 1)); return mod == 3 ? 1 : 3; }
    case 0xD1: { decodeModRM(); setRM16(shift16(reg, getRM16(), 1)); return mod == 3 ? 1 : 3; }
    case 0xD2: { decodeModRM(); setRM8(shift8(reg, getRM8(), reg8(1))); return mod == 3 ? 3 : 5; }
    case 0xD3: { decodeModRM(); setRM16(shift16(reg, getRM16(), reg8(1))); return mod == 3 ? 3 : 5; }
    case 0xD4: {
        const uint8_t base = fetchQueued();
        if (base == 0) {
            // ZF tells whether AL's top two bits are clear.
            divideFlags(true, (reg8(0) & 0xC0) == 0 ? ZF : 0);
            divideError();
            return 16;
        }
        // AL = 63 with base 10 gives AH = 6 and AL = 3; S, Z and P describe the new AL.
        const uint8_t al = reg8(0);
        setReg8(4, static_cast<uint8_t>(al / base));
        setReg8(0, static_cast<uint8_t>(al % base));
        flags = static_cast<uint16_t>(flags & ~(CF | OF | AF));
        setSZP8(reg8(0));
        return 16;
    }
    case 0xD5: {
        const uint8_t base = fetchQueued();
        // AH = 6, AL = 3 and base 10 give 60 + 3 = 63. The product is cut to a byte, and the flags
        // are those of the byte addition.
        setReg8(0, add8(reg8(0), static_cast<uint8_t>(reg8(4) * base), 0));
        setReg8(4, 0);
        return 6;
    }
    case 0xD6: setReg8(0, (flags & CF) ? 0xFF : 0x00); return 8;
    case 0xD7: setReg8(0, mem8(dataSegment(), static_cast<uint16_t>(r[BX] + reg8(0)))); return 5;
    case 0xD8: case 0xD9: case 0xDA: case 0xDB: case 0xDC: case 0xDD: case 0xDE: case 0xDF:
        // Decoded just to get past the operand bytes.
        decodeModRM();
        addressCycles = 0;  // nothing is addressed
        return 1;
    case 0xE0: case 0xE1: case 0xE2: {
        const int8_t rel = static_cast<int8_t>(fetchQueued());
        // Counted down without touching a flag. CX = 0 wraps to 0xFFFF, so the loop then runs
        // 65536 times.
        r[CX] = static_cast<uint16_t>(r[CX] - 1);
        bool take = r[CX] != 0;
        if (opcode == 0xE0) take = take && !(flags & ZF);
        if (opcode == 0xE1) take = take && (flags & ZF);
        if (take) ip = static_cast<uint16_t>(ip + rel);
        if (opcode == 0xE2) return take ? 5 : 2;
        return take ? 6 : 3;
    }
    case 0xE3: {
        const int8_t rel = static_cast<int8_t>(fetchQueued());
        if (r[CX] != 0) return 1;
        ip = static_cast<uint16_t>(ip + rel);
        return 4;
    }
    case 0xE4: setReg8(0, bus->portIn8(fetchQueued())); return 7;  // measured: 7, and 5 with the port in DX
    case 0xE5: r[AX] = bus->portIn16(fetchQueued()); return 7;
    case 0xE6: bus->portOut8(fetchQueued(), reg8(0)); return 7;
    case 0xE7: bus->portOut16(fetchQueued(), r[AX]); return 7;
    // The displacement counts from the next instruction: a call at 0x100 with 0x10 pushes 0x103
    // and goes to 0x113.
    case 0xE8: { const uint16_t rel = fetch16(); push(ip); ip = static_cast<uint16_t>(ip + rel); return 5; }
    case 0xE9: { const uint16_t rel = fetch16(); ip = static_cast<uint16_t>(ip + rel); return 4; }
    case 0xEA: {
        const uint16_t offset = fetch16(), segment = fetch16();
        ip = offset;
        s[CS] = segment;
        return 7;
    }
    case 0xEB: { const int8_t rel = static_cast<int8_t>(fetchQueued()); ip = static_cast<uint16_t>(ip + rel); return 4; }
    // Through DX: 6 cycles, 5 straight after another access through DX (the timing
    // program's loops measure both).
    case 0xEC: setReg8(0, bus->portIn8(r[DX])); return portChainCycles();
    case 0xED: r[AX] = bus->portIn16(r[DX]); return portChainCycles();
    case 0xEE: bus->portOut8(r[DX], reg8(0)); return portChainCycles();
    case 0xEF: bus->portOut16(r[DX], r[AX]); return portChainCycles();
    // From here step() returns 1 without fetching until interrupt() clears `halted`.
    case 0xF4: halted = true; return 12;
    case 0xF5: flags ^= CF; return 4;
    case 0xF6: return group3byte();
    case 0xF7: return group3word();
    case 0xF8: flags = static_cast<uint16_t>(flags & ~CF); return 4;
    case 0xF9: flags |= CF; return 4;
    case 0xFA: flags = static_cast<uint16_t>(flags & ~IF); return 4;
    case 0xFB:
        // Only an STI that turns interrupts on holds them off for the next instruction, so
        // repeated STIs do not extend the delay.
        if (!(flags & IF)) interruptShadow = true;
        flags |= IF;
        return 4;
    case 0xFC: flags = static_cast<uint16_t>(flags & ~DF); return 4;
    case 0xFD: flags |= DF; return 4;
    case 0xFE:
        decodeModRM();
        if (reg == 0) setRM8(inc8(getRM8()));
        else if (reg == 1) setRM8(dec8(getRM8()));
        else if (reg == 6) push(getRM16());  // a word push, as FF /6
        return mod == 3 ? 1 : 3;
    case 0xFF: return group5();
    default: return 1;  // 0x0F, 0x63-0x67, 0xF1 and stray prefixes: no operation
    }
}

}  // namespace vantile::ws
