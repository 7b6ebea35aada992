/*
 * Runs the 65C816 one step at a time as templates over the bus type. Ordinary instructions go
 * through execute(), which fetches an opcode and picks a family method; that method forms an
 * address, moves the bytes and applies the operation to the registers. Waiting, stopping, reset
 * and interrupts go through special(). One bus call is one cycle, so the number and order of calls
 * are the timing. Instructions other than WAI and STP call poll() right before their final cycle,
 * and the interrupt flags latched there decide what the next step does.
 */
#pragma once
// The bodies of BasicCPU65816. Included by CPU65816.cpp for the virtual-bus processor,
// and by any owner that instantiates BasicCPU65816 with its own final bus class.

#include "cpu/w65c816/CPU65816.hpp"

namespace vantile::w65c816 {

// ---------------------------------------------------------------------------------
// Lifecycle and sequences

template <CPU65816BusType Bus>
void BasicCPU65816<Bus>::power() {
    // PC is a placeholder: the pending reset sequence loads it from the vector in the next step.
    a = x = y = 0;
    s = 0x01FF;
    d = 0;
    pc = 0;
    pbr = dbr = 0;
    e = true;
    // 0x34 sets M, X and I (0x20 + 0x10 + 0x04) and clears the rest. The mode flag e is set
    // earlier because setP consults it.
    setP(0x34);
    waiting = stopped = nmiPending = irqPending = false;
    resetPending = true;
}

// The order of the tests is the priority. While waiting is set, no pending interrupt is taken; the
// bus has to clear it during the poll in waitCycle first.
template <CPU65816BusType Bus>
void BasicCPU65816<Bus>::special() {
    if (waiting) {
        waitCycle();
    } else if (stopped) {
        idle(pcAddress());
    } else if (resetPending) {
        resetSequence();
    } else if (nmiPending) {
        // Cleared before the sequence runs, because the poll inside interrupt() may latch a new
        // NMI; clearing afterwards would lose that one.
        nmiPending = false;
        interrupt(e ? 0xFFFA : 0xFFEA);
    } else if (irqPending) {
        irqPending = false;
        interrupt(e ? 0xFFFE : 0xFFEE);
    } else {
        execute();
    }
}

template <CPU65816BusType Bus>
void BasicCPU65816<Bus>::resetSequence() {
    // Reset keeps A, the low bytes of X, Y and S, and the N, V, Z and C flags. The mode invariants
    // are set by hand here instead of through setP.
    resetPending = waiting = stopped = false;
    e = true;
    d = 0;
    pbr = dbr = 0;
    flagM = flagX = flagI = true;
    flagD = false;
    s = static_cast<uint16_t>(0x0100 | (s & 0xFF));
    x &= 0xFF;
    y &= 0xFF;
    // PBR was cleared above, so PC alone is the full address, in bank 0. The byte read is dropped.
    bus->cpuRead(pc, CPUSignal::opcode);
    idle(pc);
    for (int k = 0; k < 3; ++k) {  // the pushes of an interrupt, as reads
        // The values are discarded, but S still moves as if three bytes had been pushed: after
        // power() it goes from 0x01FF to 0x01FC.
        read(s);
        s = static_cast<uint16_t>(0x0100 | ((s - 1) & 0xFF));
    }
    uint8_t lo = bus->cpuRead(0xFFFC, CPUSignal::vector);
    poll();
    uint8_t hi = bus->cpuRead(0xFFFD, CPUSignal::vector);
    pc = static_cast<uint16_t>(hi << 8 | lo);
}

template <CPU65816BusType Bus>
void BasicCPU65816<Bus>::interrupt(uint16_t vector) {
    // The opcode is read and dropped without advancing PC, so the address pushed below is that of
    // the instruction to resume at.
    bus->cpuRead(pcAddress(), CPUSignal::opcode);
    idle(pcAddress());
    // Native mode pushes four bytes (PBR, PC high, PC low, P) and emulation mode three. RTI uses
    // the same test on e to pull the matching number.
    if (!e) pushWrapped(pbr);
    pushWrapped(static_cast<uint8_t>(pc >> 8));
    pushWrapped(static_cast<uint8_t>(pc));
    pushWrapped(e ? static_cast<uint8_t>(p() & ~0x10) : p());
    flagD = false;
    // Set before poll(), since the bus raises irqPending only while flagI is clear; otherwise the
    // line that caused this interrupt could be latched again at once.
    flagI = true;
    uint8_t lo = bus->cpuRead(vector, CPUSignal::vector);
    poll();
    uint8_t hi = bus->cpuRead(static_cast<uint16_t>(vector + 1), CPUSignal::vector);
    pc = static_cast<uint16_t>(hi << 8 | lo);
    // The vectors hold 16-bit addresses, so handlers start in bank 0. This comes after the old PBR
    // has been pushed.
    pbr = 0;
}

template <CPU65816BusType Bus>
void BasicCPU65816<Bus>::softwareInterrupt(uint16_t vector) {
    // The fetch moves PC past the signature, so a BRK at 0x8000 pushes 0x8002 as its return
    // address.
    fetchProgram();  // signature byte
    if (!e) pushWrapped(pbr);
    pushWrapped(static_cast<uint8_t>(pc >> 8));
    pushWrapped(static_cast<uint8_t>(pc));
    // Bit 4 is left as it stands, unlike in interrupt(): in emulation mode it reads as 1 and marks
    // the software interrupt.
    pushWrapped(p());
    flagD = false;
    flagI = true;
    uint8_t lo = bus->cpuRead(vector, CPUSignal::vector);
    poll();
    uint8_t hi = bus->cpuRead(static_cast<uint16_t>(vector + 1), CPUSignal::vector);
    pc = static_cast<uint16_t>(hi << 8 | lo);
    pbr = 0;
}

// Spends one cycle per step while waiting and one more when the poll has cleared waiting. A
// wake-up without a pending interrupt simply goes on with the instruction after WAI in the next
// step.
template <CPU65816BusType Bus>
void BasicCPU65816<Bus>::waitCycle() {
    poll();
    idle(pcAddress());
    if (!waiting) idle(pcAddress());
}

// One byte per execution; the instruction repeats itself by stepping PC back onto
// its opcode, so interrupts are taken between bytes.
template <CPU65816BusType Bus>
void BasicCPU65816<Bus>::blockMove(bool increment) {
    // The machine code holds the destination bank first and the source bank second.
    uint8_t destination = fetchProgram();
    uint8_t source = fetchProgram();
    // The move leaves DBR at the destination bank, and the program sees that after the last byte.
    dbr = destination;
    uint32_t to = static_cast<uint32_t>(destination) << 16 | y;
    uint8_t v = read(static_cast<uint32_t>(source) << 16 | x);
    write(to, v);
    idle(to);
    // Adding 0xFFFF steps back by one in 16-bit arithmetic. Both indexes wrap inside their banks:
    // 0x0000 stepped down gives 0xFFFF with no change of bank.
    uint16_t step = increment ? 1 : 0xFFFF;
    // With 8-bit indexes the cast also keeps the high bytes 0, as flagX demands: 0xFF stepped up
    // gives 0x00, not 0x0100.
    if (flagX) {
        x = static_cast<uint8_t>(x + step);
        y = static_cast<uint8_t>(y + step);
    } else {
        x = static_cast<uint16_t>(x + step);
        y = static_cast<uint16_t>(y + step);
    }
    poll();
    idle(to);
    // A is the byte count minus one, in all 16 bits whatever flagM says: 2 moves three bytes, and
    // A ends at 0xFFFF. Going back 3 undoes the opcode and two bank bytes, so the next step runs
    // the same instruction again.
    if (a-- != 0) pc = static_cast<uint16_t>(pc - 3);
}

// ---------------------------------------------------------------------------------
// Arithmetic

template <CPU65816BusType Bus>
template <int W>
inline void BasicCPU65816<Bus>::add(uint32_t operand) {
    // Adds with carry at W bits, 8 or 16. Binary mode is one sum; decimal mode goes digit by digit
    // and adds 6 to skip the six codes above 9. For 0x19 + 0x28 with carry clear, the low digit is
    // 17, corrected to 0x17; the high digit is 0x10 + 0x20 + 0x10 = 0x40, and the result is 0x47.
    constexpr int mask = (1 << W) - 1;
    constexpr int top = 1 << (W - 1);
    const int A = a & mask;
    const int m = static_cast<int>(operand) & mask;
    int r;
    if (!flagD) {
        r = A + m + flagC;
    } else {
        r = (A & 0xF) + (m & 0xF) + flagC;
        if (r > 9) r += 6;
        for (int p = 4; p <= W - 4; p += 4) {
            int digits = (A & (0xF << p)) + (m & (0xF << p)) + (r >= (1 << p) ? (1 << p) : 0);
            // Joins the new digit to the finished lower ones. The carry from below has already
            // been counted in digits, so the mask drops it from r.
            r = digits | (r & ((1 << p) - 1));
            // The top digit is left uncorrected here because flagV below must see it before its
            // correction. With W = 8 the loop runs once and this line does nothing.
            if (p < W - 4 && digits >= (0xA << p)) r += 6 << p;
        }
    }
    // Overflow means both operands have the same sign and the sum another. In decimal, 0x75 + 0x36
    // gives 0xB1 at this point, so V is set; the next line makes it 0x111, for a result of 0x11
    // with carry. The order V, top correction, C therefore matters.
    flagV = ((r ^ A) & ~(m ^ A)) & top;
    if (flagD && r >= (0xA << (W - 4))) r += 6 << (W - 4);
    flagC = r > mask;
    const int result = r & mask;
    // The 8-bit form replaces the low byte of A and keeps the high byte, which XBA can bring back.
    if constexpr (W == 8) {
        setA8(static_cast<uint8_t>(result));
        setNZ8(static_cast<uint8_t>(result));
    } else {
        a = static_cast<uint16_t>(result);
        setNZ16(a);
    }
}

template <CPU65816BusType Bus>
template <int W>
inline void BasicCPU65816<Bus>::subtract(uint32_t operand) {
    constexpr int mask = (1 << W) - 1;
    constexpr int top = 1 << (W - 1);
    const int A = a & mask;
    // Subtracts by adding the complement, so carry set means no borrow. In decimal, 0x42 - 0x15
    // with carry set adds 0xEA: the low digit is 2 + 10 + 1 = 13, no carry, so 6 comes off and
    // leaves 7; the high part is 0x120, and 0x127 yields 0x27 with carry still set.
    const int m = ~static_cast<int>(operand) & mask;
    int r;
    if (!flagD) {
        r = A + m + flagC;
    } else {
        r = (A & 0xF) + (m & 0xF) + flagC;
        if (r <= 0xF) r -= 6;
        for (int p = 4; p <= W - 4; p += 4) {
            int digits = (A & (0xF << p)) + (m & (0xF << p)) + (r >= (1 << p) ? (1 << p) : 0);
            r = digits | (r & ((1 << p) - 1));
            // A digit that produced no carry has borrowed and loses 6. The top digit waits until V
            // has been taken, as in add().
            if (p < W - 4 && digits < (0x10 << p)) r -= 6 << p;
        }
    }
    flagV = ((r ^ A) & ~(m ^ A)) & top;
    // A total below 1 << W means the whole subtraction borrowed. Decimal 0x10 - 0x20 with carry
    // set reaches 0xF0 and drops by 0x60 to 0x90, with C clear.
    if (flagD && r < (1 << W)) r -= 6 << (W - 4);
    flagC = r > mask;
    const int result = r & mask;
    if constexpr (W == 8) {
        setA8(static_cast<uint8_t>(result));
        setNZ8(static_cast<uint8_t>(result));
    } else {
        a = static_cast<uint16_t>(result);
        setNZ16(a);
    }
}

// These four public wrappers run the same arithmetic as the instructions but make no bus call;
// apply8 and apply16 call add and subtract directly.
template <CPU65816BusType Bus>
void BasicCPU65816<Bus>::adc8(uint8_t m) { add<8>(m); }
template <CPU65816BusType Bus>
void BasicCPU65816<Bus>::sbc8(uint8_t m) { subtract<8>(m); }
template <CPU65816BusType Bus>
void BasicCPU65816<Bus>::adc16(uint16_t m) { add<16>(m); }
template <CPU65816BusType Bus>
void BasicCPU65816<Bus>::sbc16(uint16_t m) { subtract<16>(m); }

template <CPU65816BusType Bus>
template <ReadOp OP>
inline void BasicCPU65816<Bus>::apply8(uint8_t v) {
    const uint8_t acc = static_cast<uint8_t>(a);
    if constexpr (OP == ReadOp::ora) {
        setA8(acc | v);
        setNZ8(acc | v);
    } else if constexpr (OP == ReadOp::and_) {
        setA8(acc & v);
        setNZ8(acc & v);
    } else if constexpr (OP == ReadOp::eor) {
        setA8(acc ^ v);
        setNZ8(acc ^ v);
    } else if constexpr (OP == ReadOp::adc) {
        add<8>(v);
    } else if constexpr (OP == ReadOp::lda) {
        setA8(v);
        setNZ8(v);
    } else if constexpr (OP == ReadOp::sbc) {
        subtract<8>(v);
    } else if constexpr (OP == ReadOp::bit) {
        // Z comes from the AND with the accumulator, but N and V are copied from bits 7 and 6 of
        // the operand itself. The immediate form changes Z alone and is handled in readImmediate.
        flagZ = (acc & v) == 0;
        flagN = v & 0x80;
        flagV = v & 0x40;
    } else if constexpr (OP == ReadOp::ldx) {
        // Storing the byte in the 16-bit register clears its high half, which is what flagX
        // requires in this width.
        x = v;
        setNZ8(v);
    } else if constexpr (OP == ReadOp::ldy) {
        y = v;
        setNZ8(v);
    } else {
        // CMP, CPX and CPY end up here. They ignore the incoming carry, decimal mode and V.
        // Comparing 0x10 with 0x20 clears C and takes N and Z from 0xF0, so N is set.
        const uint8_t reg = OP == ReadOp::cmp ? acc : static_cast<uint8_t>(OP == ReadOp::cpx ? x : y);
        flagC = reg >= v;
        setNZ8(static_cast<uint8_t>(reg - v));
    }
}

template <CPU65816BusType Bus>
template <ReadOp OP>
inline void BasicCPU65816<Bus>::apply16(uint16_t v) {
    if constexpr (OP == ReadOp::ora) {
        a |= v;
        setNZ16(a);
    } else if constexpr (OP == ReadOp::and_) {
        a &= v;
        setNZ16(a);
    } else if constexpr (OP == ReadOp::eor) {
        a ^= v;
        setNZ16(a);
    } else if constexpr (OP == ReadOp::adc) {
        add<16>(v);
    } else if constexpr (OP == ReadOp::lda) {
        a = v;
        setNZ16(a);
    } else if constexpr (OP == ReadOp::sbc) {
        subtract<16>(v);
    } else if constexpr (OP == ReadOp::bit) {
        flagZ = (a & v) == 0;
        flagN = v & 0x8000;
        // At this width the two copied bits are 15 and 14 of the operand.
        flagV = v & 0x4000;
    } else if constexpr (OP == ReadOp::ldx) {
        x = v;
        setNZ16(v);
    } else if constexpr (OP == ReadOp::ldy) {
        y = v;
        setNZ16(v);
    } else {
        const uint16_t reg = OP == ReadOp::cmp ? a : (OP == ReadOp::cpx ? x : y);
        flagC = reg >= v;
        setNZ16(static_cast<uint16_t>(reg - v));
    }
}

template <CPU65816BusType Bus>
template <ModifyOp OP>
inline uint8_t BasicCPU65816<Bus>::modify8(uint8_t v) {
    uint8_t r;
    if constexpr (OP == ModifyOp::asl) {
        flagC = v & 0x80;
        r = static_cast<uint8_t>(v << 1);
    } else if constexpr (OP == ModifyOp::lsr) {
        flagC = v & 1;
        r = static_cast<uint8_t>(v >> 1);
    } else if constexpr (OP == ModifyOp::rol) {
        // The old carry must enter the result before the next line replaces it with the bit
        // shifted out; ROR needs the same order.
        r = static_cast<uint8_t>(v << 1 | static_cast<int>(flagC));
        flagC = v & 0x80;
    } else if constexpr (OP == ModifyOp::ror) {
        r = static_cast<uint8_t>(v >> 1 | (flagC ? 0x80 : 0));
        flagC = v & 1;
    } else if constexpr (OP == ModifyOp::inc) {
        r = static_cast<uint8_t>(v + 1);
    } else if constexpr (OP == ModifyOp::dec) {
        r = static_cast<uint8_t>(v - 1);
    } else {
        // TSB and TRB set Z from the AND with the old operand and return early, so that setNZ8
        // does not touch N or overwrite Z with a test of the result.
        flagZ = (a & v & 0xFF) == 0;
        return OP == ModifyOp::tsb ? static_cast<uint8_t>(v | a) : static_cast<uint8_t>(v & ~a);
    }
    setNZ8(r);
    return r;
}

template <CPU65816BusType Bus>
template <ModifyOp OP>
inline uint16_t BasicCPU65816<Bus>::modify16(uint16_t v) {
    uint16_t r;
    if constexpr (OP == ModifyOp::asl) {
        flagC = v & 0x8000;
        r = static_cast<uint16_t>(v << 1);
    } else if constexpr (OP == ModifyOp::lsr) {
        flagC = v & 1;
        r = static_cast<uint16_t>(v >> 1);
    } else if constexpr (OP == ModifyOp::rol) {
        r = static_cast<uint16_t>(v << 1 | static_cast<int>(flagC));
        flagC = v & 0x8000;
    } else if constexpr (OP == ModifyOp::ror) {
        r = static_cast<uint16_t>(v >> 1 | (flagC ? 0x8000 : 0));
        flagC = v & 1;
    } else if constexpr (OP == ModifyOp::inc) {
        r = static_cast<uint16_t>(v + 1);
    } else if constexpr (OP == ModifyOp::dec) {
        r = static_cast<uint16_t>(v - 1);
    } else {
        flagZ = (a & v) == 0;
        return OP == ModifyOp::tsb ? static_cast<uint16_t>(v | a) : static_cast<uint16_t>(v & ~a);
    }
    setNZ16(r);
    return r;
}

// ---------------------------------------------------------------------------------
// Addressing

template <CPU65816BusType Bus>
inline uint32_t BasicCPU65816<Bus>::directIndexed(uint8_t operand, uint16_t index) {
    // With emulation mode and a page-aligned D, the sum stays in the page: D = 0, operand 0xF0 and
    // index 0x20 give 0x0010. In the other cases it wraps at the end of bank 0, and the same
    // numbers give 0x0110.
    if (e && (d & 0xFF) == 0) return (d & 0xFF00) | ((operand + index) & 0xFF);
    return static_cast<uint16_t>(d + operand + index);
}

template <CPU65816BusType Bus>
inline void BasicCPU65816<Bus>::indexIdle(uint32_t base, uint32_t sum, bool reading) {
    // A read with 8-bit indexes skips this cycle if it stays in the page; writes and modifies pay
    // for it regardless. The address shown has the old page with the new low byte: 0x0012F0 + 0x20
    // idles at 0x001210, although the operand is at 0x001310.
    if (!reading || !flagX || (base & 0xFFFF00) != (sum & 0xFFFF00)) idle((base & 0xFFFF00) | (sum & 0xFF));
}

template <CPU65816BusType Bus>
template <typename BasicCPU65816<Bus>::Mode M, typename BasicCPU65816<Bus>::Access A>
inline EffectiveAddress BasicCPU65816<Bus>::address(uint16_t opAddress) {
    // Forms the operand address for mode M, fetching operand bytes and pointers with their cycles
    // in bus order. The access kind A affects only whether indexIdle may skip its cycle. The
    // caller makes the data access and the poll.
    constexpr bool reading = A == Access::read;
    const uint32_t operandAddress = static_cast<uint32_t>(pbr) << 16 | static_cast<uint16_t>(opAddress + 1);
    const uint32_t bank = static_cast<uint32_t>(dbr) << 16;
    if constexpr (M == Mode::dp) {
        uint8_t operand = fetchProgram();
        // Costs a cycle when the low byte of D is not 0; this applies to all the direct page
        // modes.
        directIdle(opAddress);
        return {static_cast<uint16_t>(d + operand), true};
    } else if constexpr (M == Mode::dpX || M == Mode::dpY) {
        uint8_t operand = fetchProgram();
        directIdle(opAddress);
        idle(operandAddress);
        return {directIndexed(operand, M == Mode::dpX ? x : y), true};
    } else if constexpr (M == Mode::dpInd || M == Mode::dpIndY) {
        uint8_t operand = fetchProgram();
        directIdle(opAddress);
        uint16_t pointer = static_cast<uint16_t>(d + operand);
        uint8_t lo = read(pointer);
        // The pointer's second byte wraps in the page under the same condition as in
        // directIndexed. With D = 0 and operand 0xFF, it comes from 0x0000 in emulation mode and
        // 0x0100 in native mode.
        uint16_t second = (e && (d & 0xFF) == 0) ? static_cast<uint16_t>((pointer & 0xFF00) | ((pointer + 1) & 0xFF))
                                                  : static_cast<uint16_t>(pointer + 1);
        uint8_t hi = read(second);
        uint32_t base = bank | hi << 8 | lo;
        if constexpr (M == Mode::dpInd) {
            return {base, false};
        } else {
            // The index can carry into the next bank: 0x12FFFF + 1 is 0x130000. Only the 24-bit
            // limit wraps.
            uint32_t sum = (base + y) & 0xFFFFFF;
            indexIdle(base, sum, reading);
            return {sum, false};
        }
    } else if constexpr (M == Mode::dpXInd) {
        uint8_t operand = fetchProgram();
        directIdle(opAddress);
        idle(operandAddress);
        uint32_t pointer = directIndexed(operand, x);
        uint8_t lo = read(pointer);
        // Here emulation mode alone decides the wrap, even if D is not page-aligned, which differs
        // from the (dp) modes above: a pointer at 0x02FF takes its high byte from 0x0200.
        uint32_t second = e ? (pointer & 0xFF00) | ((pointer + 1) & 0xFF) : (pointer + 1) & 0xFFFF;
        uint8_t hi = read(second);
        return {bank | hi << 8 | lo, false};
    } else if constexpr (M == Mode::dpLong || M == Mode::dpLongY) {
        uint8_t operand = fetchProgram();
        directIdle(opAddress);
        // The three pointer bytes follow each other through bank 0 with no page wrap, in emulation
        // mode too. Adding Y costs no extra cycle.
        uint16_t pointer = static_cast<uint16_t>(d + operand);
        uint8_t lo = read(pointer);
        uint8_t hi = read(static_cast<uint16_t>(pointer + 1));
        uint8_t bk = read(static_cast<uint16_t>(pointer + 2));
        uint32_t target = static_cast<uint32_t>(bk) << 16 | hi << 8 | lo;
        if constexpr (M == Mode::dpLongY) target = (target + y) & 0xFFFFFF;
        return {target, false};
    } else if constexpr (M == Mode::abs || M == Mode::absX || M == Mode::absY) {
        uint8_t lo = fetchProgram();
        uint8_t hi = fetchProgram();
        uint32_t base = bank | hi << 8 | lo;
        if constexpr (M == Mode::abs) {
            return {base, false};
        } else {
            uint32_t sum = (base + (M == Mode::absX ? x : y)) & 0xFFFFFF;
            indexIdle(base, sum, reading);
            return {sum, false};
        }
    } else if constexpr (M == Mode::lng || M == Mode::lngX) {
        uint8_t lo = fetchProgram();
        uint8_t hi = fetchProgram();
        uint8_t bk = fetchProgram();
        uint32_t target = static_cast<uint32_t>(bk) << 16 | hi << 8 | lo;
        // Long indexing has no indexIdle call, so a page crossing costs nothing.
        if constexpr (M == Mode::lngX) target = (target + x) & 0xFFFFFF;
        return {target, false};
    } else if constexpr (M == Mode::sr) {
        uint8_t operand = fetchProgram();
        idle(operandAddress);
        return {static_cast<uint16_t>(s + operand), true};
    } else {
        static_assert(M == Mode::srIndY);
        uint8_t operand = fetchProgram();
        idle(operandAddress);
        uint16_t pointer = static_cast<uint16_t>(s + operand);
        uint8_t lo = read(pointer);
        uint16_t second = static_cast<uint16_t>(pointer + 1);
        uint8_t hi = read(second);
        // This cycle is spent for reads and writes alike, which is why the mode does not go
        // through indexIdle.
        idle(second);
        return {((bank | hi << 8 | lo) + y) & 0xFFFFFF, false};
    }
}

// ---------------------------------------------------------------------------------
// Instruction families

template <CPU65816BusType Bus>
template <ReadOp OP, typename BasicCPU65816<Bus>::Mode M>
inline void BasicCPU65816<Bus>::readOp(uint16_t opAddress) {
    // Relies on the order of ReadOp: from ldx on, the operations take their width from flagX, the
    // earlier ones from flagM. A new operation must be placed on the right side of ldx.
    constexpr bool indexOp = OP >= ReadOp::ldx;
    const bool wide = indexOp ? !flagX : !flagM;
    EffectiveAddress ea = address<M, Access::read>(opAddress);
    if (!wide) {
        // A single data byte makes this read the final cycle, so the poll comes first. The wide
        // path polls between its two reads.
        poll();
        apply8<OP>(read(ea.address));
    } else {
        uint8_t lo = read(ea.address);
        poll();
        // nextAddress honours ea.wrap: a direct page or stack word at 0x00FFFF continues at
        // 0x000000, while an absolute one goes on into the next bank.
        uint8_t hi = read(nextAddress(ea));
        apply16<OP>(static_cast<uint16_t>(hi << 8 | lo));
    }
}

template <CPU65816BusType Bus>
template <ReadOp OP>
inline void BasicCPU65816<Bus>::readImmediate() {
    constexpr bool indexOp = OP >= ReadOp::ldx;
    const bool wide = indexOp ? !flagX : !flagM;
    if (!wide) {
        poll();
        uint8_t v = fetchProgram();
        // An immediate operand has no memory bits to copy, so N and V stay as they were and apply8
        // is bypassed.
        if constexpr (OP == ReadOp::bit) flagZ = (a & v & 0xFF) == 0;
        else apply8<OP>(v);
    } else {
        uint8_t lo = fetchProgram();
        poll();
        uint8_t hi = fetchProgram();
        uint16_t v = static_cast<uint16_t>(hi << 8 | lo);
        if constexpr (OP == ReadOp::bit) flagZ = (a & v) == 0;
        else apply16<OP>(v);
    }
}

template <CPU65816BusType Bus>
template <typename BasicCPU65816<Bus>::Store R, typename BasicCPU65816<Bus>::Mode M>
inline void BasicCPU65816<Bus>::storeOp(uint16_t opAddress) {
    constexpr bool indexReg = R == Store::x || R == Store::y;
    // STZ has no register of its own and takes its width from flagM, like A.
    const bool wide = indexReg ? !flagX : !flagM;
    EffectiveAddress ea = address<M, Access::write>(opAddress);
    uint16_t v = R == Store::a ? a : R == Store::x ? x : R == Store::y ? y : 0;
    if (!wide) {
        poll();
        write(ea.address, static_cast<uint8_t>(v));
    } else {
        write(ea.address, static_cast<uint8_t>(v));
        poll();
        write(nextAddress(ea), static_cast<uint8_t>(v >> 8));
    }
}

template <CPU65816BusType Bus>
template <ModifyOp OP, typename BasicCPU65816<Bus>::Mode M>
inline void BasicCPU65816<Bus>::modifyOp(uint16_t opAddress) {
    EffectiveAddress ea = address<M, Access::modify>(opAddress);
    // The width follows flagM for all of these operations, including INC and DEC on memory.
    if (flagM) {
        uint8_t v = bus->cpuRead(ea.address, CPUSignal::lockedData);
        uint8_t r = modify8<OP>(v);
        // The modify cycle differs by mode: emulation mode writes the old byte back, which a
        // device register would notice as an extra write, while native mode leaves memory alone.
        if (e) bus->cpuIdleWrite(ea.address, v);
        else bus->cpuIdleLocked(ea.address);
        poll();
        bus->cpuWrite(ea.address, r, CPUSignal::lockedData);
    } else {
        uint32_t second = nextAddress(ea);
        uint8_t lo = bus->cpuRead(ea.address, CPUSignal::lockedData);
        uint8_t hi = bus->cpuRead(second, CPUSignal::lockedData);
        uint16_t r = modify16<OP>(static_cast<uint16_t>(hi << 8 | lo));
        bus->cpuIdleLocked(second);
        // The high byte is written first and the low byte last, the reverse of storeOp. Devices
        // that react to the write order depend on this.
        bus->cpuWrite(second, static_cast<uint8_t>(r >> 8), CPUSignal::lockedData);
        poll();
        bus->cpuWrite(ea.address, static_cast<uint8_t>(r), CPUSignal::lockedData);
    }
}

template <CPU65816BusType Bus>
template <ModifyOp OP>
inline void BasicCPU65816<Bus>::modifyAccumulator() {
    // The poll must come before idleOrRefetch, which checks the freshly latched flags to choose
    // between reading the next opcode and an idle cycle.
    poll();
    if (flagM) setA8(modify8<OP>(static_cast<uint8_t>(a)));
    else a = modify16<OP>(a);
    idleOrRefetch();
}

template <CPU65816BusType Bus>
inline void BasicCPU65816<Bus>::branch(bool taken, uint16_t opAddress) {
    if (!taken) {
        poll();
        // The displacement is fetched and dropped, which also moves PC to the next instruction.
        fetchProgram();
        return;
    }
    const uint32_t operandAddress = static_cast<uint32_t>(pbr) << 16 | static_cast<uint16_t>(opAddress + 1);
    int8_t displacement = static_cast<int8_t>(fetchProgram());
    // The displacement is signed and counts from the instruction after the branch; the sum wraps
    // inside the program bank.
    uint16_t target = static_cast<uint16_t>(pc + displacement);
    // Only emulation mode pays for a page crossing. A branch at 0x80F0 with +0x20 counts from
    // 0x80F2 to 0x8112, so it takes this extra cycle.
    if (e && (target & 0xFF00) != (pc & 0xFF00)) idle(operandAddress);
    poll();
    idle(operandAddress);
    pc = target;
}

template <CPU65816BusType Bus>
inline void BasicCPU65816<Bus>::pushRegister(uint16_t value, bool wide, uint16_t opAddress) {
    idle(static_cast<uint32_t>(pbr) << 16 | static_cast<uint16_t>(opAddress + 1));
    // The high byte goes first because the stack grows down, which leaves the word low byte first
    // in memory.
    if (wide) pushWrapped(static_cast<uint8_t>(value >> 8));
    poll();
    pushWrapped(static_cast<uint8_t>(value));
}

template <CPU65816BusType Bus>
inline uint16_t BasicCPU65816<Bus>::pullRegister(bool wide, uint16_t opAddress) {
    const uint32_t operandAddress = static_cast<uint32_t>(pbr) << 16 | static_cast<uint16_t>(opAddress + 1);
    idle(operandAddress);
    idle(operandAddress);
    if (!wide) {
        poll();
        // The narrow result has a zero high byte, so X and Y can take it as it is while flagX is
        // set.
        return pullWrapped();
    }
    uint8_t lo = pullWrapped();
    poll();
    uint8_t hi = pullWrapped();
    return static_cast<uint16_t>(hi << 8 | lo);
}

// ---------------------------------------------------------------------------------
// Dispatch

template <CPU65816BusType Bus>
void BasicCPU65816<Bus>::execute() {
    // Kept because PC moves on during the fetches, while the idle cycles must show addresses
    // counted from the opcode.
    const uint16_t opAddress = pc;
    const uint8_t opcode = bus->cpuRead(pcAddress(), CPUSignal::opcode);
    pc = static_cast<uint16_t>(pc + 1);
    const uint32_t operandAddress = static_cast<uint32_t>(pbr) << 16 | static_cast<uint16_t>(opAddress + 1);

// Operation and mode are template arguments, so each case gets its own compiled handler and the
// mode is not tested at run time.
#define V816_READ(code, OP, MODE) \
    case code: readOp<ReadOp::OP, Mode::MODE>(opAddress); return;
// Eight-row groups share this column layout, so the base picks the operation: 0x60 + 0x0D = 0x6D
// is ADC absolute. Stores are listed singly below, since their immediate slot 0x89 belongs to BIT.
#define V816_READ_GROUP(base, OP)          \
    V816_READ(base + 0x01, OP, dpXInd)     \
    V816_READ(base + 0x03, OP, sr)         \
    V816_READ(base + 0x05, OP, dp)         \
    V816_READ(base + 0x07, OP, dpLong)     \
    case base + 0x09: readImmediate<ReadOp::OP>(); return; \
    V816_READ(base + 0x0D, OP, abs)        \
    V816_READ(base + 0x0F, OP, lng)        \
    V816_READ(base + 0x11, OP, dpIndY)     \
    V816_READ(base + 0x12, OP, dpInd)      \
    V816_READ(base + 0x13, OP, srIndY)     \
    V816_READ(base + 0x15, OP, dpX)        \
    V816_READ(base + 0x17, OP, dpLongY)    \
    V816_READ(base + 0x19, OP, absY)       \
    V816_READ(base + 0x1D, OP, absX)       \
    V816_READ(base + 0x1F, OP, lngX)
#define V816_STORE(code, R, MODE) \
    case code: storeOp<Store::R, Mode::MODE>(opAddress); return;
#define V816_MODIFY(code, OP, MODE) \
    case code: modifyOp<ModifyOp::OP, Mode::MODE>(opAddress); return;
// The effect comes after the poll, so the bus still sees the old flagI. An IRQ that CLI lets in is
// therefore latched one instruction later, and one latched during SEI is still taken after it.
#define V816_IMPLIED(code, ...) \
    case code:                  \
        poll();                 \
        __VA_ARGS__;            \
        idleOrRefetch();        \
        return;

    switch (opcode) {
        V816_READ_GROUP(0x00, ora)
        V816_READ_GROUP(0x20, and_)
        V816_READ_GROUP(0x40, eor)
        V816_READ_GROUP(0x60, adc)
        V816_READ_GROUP(0xA0, lda)
        V816_READ_GROUP(0xC0, cmp)
        V816_READ_GROUP(0xE0, sbc)

        V816_STORE(0x81, a, dpXInd)
        V816_STORE(0x83, a, sr)
        V816_STORE(0x85, a, dp)
        V816_STORE(0x87, a, dpLong)
        V816_STORE(0x8D, a, abs)
        V816_STORE(0x8F, a, lng)
        V816_STORE(0x91, a, dpIndY)
        V816_STORE(0x92, a, dpInd)
        V816_STORE(0x93, a, srIndY)
        V816_STORE(0x95, a, dpX)
        V816_STORE(0x97, a, dpLongY)
        V816_STORE(0x99, a, absY)
        V816_STORE(0x9D, a, absX)
        V816_STORE(0x9F, a, lngX)
        V816_STORE(0x84, y, dp)
        V816_STORE(0x8C, y, abs)
        V816_STORE(0x94, y, dpX)
        V816_STORE(0x86, x, dp)
        V816_STORE(0x8E, x, abs)
        V816_STORE(0x96, x, dpY)
        V816_STORE(0x64, zero, dp)
        V816_STORE(0x74, zero, dpX)
        V816_STORE(0x9C, zero, abs)
        V816_STORE(0x9E, zero, absX)

        case 0xA0: readImmediate<ReadOp::ldy>(); return;
        V816_READ(0xA4, ldy, dp)
        V816_READ(0xAC, ldy, abs)
        V816_READ(0xB4, ldy, dpX)
        V816_READ(0xBC, ldy, absX)
        case 0xA2: readImmediate<ReadOp::ldx>(); return;
        V816_READ(0xA6, ldx, dp)
        V816_READ(0xAE, ldx, abs)
        V816_READ(0xB6, ldx, dpY)
        V816_READ(0xBE, ldx, absY)
        case 0xC0: readImmediate<ReadOp::cpy>(); return;
        V816_READ(0xC4, cpy, dp)
        V816_READ(0xCC, cpy, abs)
        case 0xE0: readImmediate<ReadOp::cpx>(); return;
        V816_READ(0xE4, cpx, dp)
        V816_READ(0xEC, cpx, abs)
        case 0x89: readImmediate<ReadOp::bit>(); return;
        V816_READ(0x24, bit, dp)
        V816_READ(0x2C, bit, abs)
        V816_READ(0x34, bit, dpX)
        V816_READ(0x3C, bit, absX)

        V816_MODIFY(0x06, asl, dp)
        V816_MODIFY(0x0E, asl, abs)
        V816_MODIFY(0x16, asl, dpX)
        V816_MODIFY(0x1E, asl, absX)
        V816_MODIFY(0x26, rol, dp)
        V816_MODIFY(0x2E, rol, abs)
        V816_MODIFY(0x36, rol, dpX)
        V816_MODIFY(0x3E, rol, absX)
        V816_MODIFY(0x46, lsr, dp)
        V816_MODIFY(0x4E, lsr, abs)
        V816_MODIFY(0x56, lsr, dpX)
        V816_MODIFY(0x5E, lsr, absX)
        V816_MODIFY(0x66, ror, dp)
        V816_MODIFY(0x6E, ror, abs)
        V816_MODIFY(0x76, ror, dpX)
        V816_MODIFY(0x7E, ror, absX)
        V816_MODIFY(0xC6, dec, dp)
        V816_MODIFY(0xCE, dec, abs)
        V816_MODIFY(0xD6, dec, dpX)
        V816_MODIFY(0xDE, dec, absX)
        V816_MODIFY(0xE6, inc, dp)
        V816_MODIFY(0xEE, inc, abs)
        V816_MODIFY(0xF6, inc, dpX)
        V816_MODIFY(0xFE, inc, absX)
        V816_MODIFY(0x04, tsb, dp)
        V816_MODIFY(0x0C, tsb, abs)
        V816_MODIFY(0x14, trb, dp)
        V816_MODIFY(0x1C, trb, abs)

        case 0x0A: modifyAccumulator<ModifyOp::asl>(); return;
        case 0x2A: modifyAccumulator<ModifyOp::rol>(); return;
        case 0x4A: modifyAccumulator<ModifyOp::lsr>(); return;
        case 0x6A: modifyAccumulator<ModifyOp::ror>(); return;
        case 0x1A: modifyAccumulator<ModifyOp::inc>(); return;
        case 0x3A: modifyAccumulator<ModifyOp::dec>(); return;

        // Two-cycle register and flag instructions
        V816_IMPLIED(0x18, flagC = false)
        V816_IMPLIED(0x38, flagC = true)
        V816_IMPLIED(0x58, flagI = false)
        V816_IMPLIED(0x78, flagI = true)
        V816_IMPLIED(0xB8, flagV = false)
        V816_IMPLIED(0xD8, flagD = false)
        V816_IMPLIED(0xF8, flagD = true)
        V816_IMPLIED(0xEA, (void)0)
        V816_IMPLIED(0xE8, if (flagX) { x = static_cast<uint8_t>(x + 1); setNZ8(static_cast<uint8_t>(x)); }
                           else { x = static_cast<uint16_t>(x + 1); setNZ16(x); })
        V816_IMPLIED(0xC8, if (flagX) { y = static_cast<uint8_t>(y + 1); setNZ8(static_cast<uint8_t>(y)); }
                           else { y = static_cast<uint16_t>(y + 1); setNZ16(y); })
        V816_IMPLIED(0xCA, if (flagX) { x = static_cast<uint8_t>(x - 1); setNZ8(static_cast<uint8_t>(x)); }
                           else { x = static_cast<uint16_t>(x - 1); setNZ16(x); })
        V816_IMPLIED(0x88, if (flagX) { y = static_cast<uint8_t>(y - 1); setNZ8(static_cast<uint8_t>(y)); }
                           else { y = static_cast<uint16_t>(y - 1); setNZ16(y); })
        V816_IMPLIED(0xAA, if (flagX) { x = a & 0xFF; setNZ8(static_cast<uint8_t>(x)); } else { x = a; setNZ16(x); })
        V816_IMPLIED(0xA8, if (flagX) { y = a & 0xFF; setNZ8(static_cast<uint8_t>(y)); } else { y = a; setNZ16(y); })
        V816_IMPLIED(0x9B, y = x; if (flagX) setNZ8(static_cast<uint8_t>(y)); else setNZ16(y))
        V816_IMPLIED(0xBB, x = y; if (flagX) setNZ8(static_cast<uint8_t>(x)); else setNZ16(x))
        V816_IMPLIED(0xBA, if (flagX) { x = s & 0xFF; setNZ8(static_cast<uint8_t>(x)); } else { x = s; setNZ16(x); })
        V816_IMPLIED(0x8A, if (flagM) { setA8(static_cast<uint8_t>(x)); setNZ8(static_cast<uint8_t>(x)); }
                           else { a = x; setNZ16(a); })
        V816_IMPLIED(0x98, if (flagM) { setA8(static_cast<uint8_t>(y)); setNZ8(static_cast<uint8_t>(y)); }
                           else { a = y; setNZ16(a); })
        V816_IMPLIED(0x9A, s = e ? static_cast<uint16_t>(0x0100 | (x & 0xFF)) : x)
        V816_IMPLIED(0x1B, s = e ? static_cast<uint16_t>(0x0100 | (a & 0xFF)) : a)
        V816_IMPLIED(0x3B, a = s; setNZ16(a))
        V816_IMPLIED(0x5B, d = a; setNZ16(d))
        V816_IMPLIED(0x7B, a = d; setNZ16(a))
        V816_IMPLIED(0xFB, {
            bool carry = flagC;
            flagC = e;
            e = carry;
            if (e) {
                // Entering emulation mode bypasses setP, so its invariants are set here by hand.
                // Going to native mode leaves M and X set until REP or PLP clears them.
                flagM = flagX = true;
                x &= 0xFF;
                y &= 0xFF;
                s = static_cast<uint16_t>(0x0100 | (s & 0xFF));
            }
        })

        case 0xEB:  // XBA
            idle(pcAddress());
            poll();
            idle(pcAddress());
            a = static_cast<uint16_t>(a >> 8 | a << 8);
            // N and Z describe the new low byte whatever flagM says: 0x1234 becomes 0x3412 and the
            // flags come from 0x12.
            setNZ8(static_cast<uint8_t>(a));
            return;
        case 0xC2: {  // REP
            uint8_t mask = fetchProgram();
            poll();
            idle(operandAddress);
            // Going through setP keeps the invariants: in emulation mode M and X come back on even
            // if the mask clears them.
            setP(p() & ~mask);
            return;
        }
        case 0xE2: {  // SEP
            uint8_t mask = fetchProgram();
            poll();
            idle(operandAddress);
            // Setting X cuts X and Y to their low bytes, and a later REP does not bring the high
            // bytes back.
            setP(p() | mask);
            return;
        }
        case 0x42:  // WDM: the second byte is skipped, not read
            pc = static_cast<uint16_t>(pc + 1);
            poll();
            idle(operandAddress);
            return;
        case 0xCB:  // WAI
            idle(pcAddress());
            // Set before waitCycle(), whose poll may clear it again at once if an interrupt is
            // already there.
            waiting = true;
            waitCycle();
            return;
        case 0xDB:  // STP
            idle(pcAddress());
            idle(pcAddress());
            // No poll is made, and later steps spend one idle cycle each in special().
            stopped = true;
            return;

        // Branches
        case 0x10: branch(!flagN, opAddress); return;
        case 0x30: branch(flagN, opAddress); return;
        case 0x50: branch(!flagV, opAddress); return;
        case 0x70: branch(flagV, opAddress); return;
        case 0x90: branch(!flagC, opAddress); return;
        case 0xB0: branch(flagC, opAddress); return;
        case 0xD0: branch(!flagZ, opAddress); return;
        case 0xF0: branch(flagZ, opAddress); return;
        case 0x80: branch(true, opAddress); return;
        case 0x82: {  // BRL
            uint8_t lo = fetchProgram();
            uint8_t hi = fetchProgram();
            poll();
            idle(static_cast<uint32_t>(pbr) << 16 | static_cast<uint16_t>(opAddress + 2));
            // The 16-bit sum needs no sign extension: 0x8003 + 0xFFFD wraps to 0x8000.
            pc = static_cast<uint16_t>(pc + (hi << 8 | lo));
            return;
        }

        // Jumps
        case 0x4C: {  // JMP abs
            uint8_t lo = fetchProgram();
            poll();
            uint8_t hi = fetchProgram();
            pc = static_cast<uint16_t>(hi << 8 | lo);
            return;
        }
        case 0x5C: {  // JML long
            uint8_t lo = fetchProgram();
            uint8_t hi = fetchProgram();
            poll();
            uint8_t bank = fetchProgram();
            pc = static_cast<uint16_t>(hi << 8 | lo);
            // PBR changes after the last fetch, because fetchProgram() still needs the old bank
            // for the operand bytes.
            pbr = bank;
            return;
        }
        case 0x6C: {  // JMP (abs): pointer in bank 0
            uint8_t lo = fetchProgram();
            uint8_t hi = fetchProgram();
            uint16_t pointer = static_cast<uint16_t>(hi << 8 | lo);
            uint8_t tlo = read(pointer);
            poll();
            // The pointer wraps at the end of bank 0, not at a page: for 0xFFFF the high byte
            // comes from 0x0000.
            uint8_t thi = read(static_cast<uint16_t>(pointer + 1));
            pc = static_cast<uint16_t>(thi << 8 | tlo);
            return;
        }
        case 0x7C: {  // JMP (abs,X): pointer in the program bank
            uint8_t lo = fetchProgram();
            uint8_t hi = fetchProgram();
            idle(static_cast<uint32_t>(pbr) << 16 | static_cast<uint16_t>(opAddress + 2));
            // The sum is cut to 16 bits, so the indexed pointer stays in the program bank.
            uint16_t pointer = static_cast<uint16_t>((hi << 8 | lo) + x);
            uint32_t bank = static_cast<uint32_t>(pbr) << 16;
            uint8_t tlo = read(bank | pointer);
            poll();
            uint8_t thi = read(bank | static_cast<uint16_t>(pointer + 1));
            pc = static_cast<uint16_t>(thi << 8 | tlo);
            return;
        }
        case 0xDC: {  // JML [abs]
            uint8_t lo = fetchProgram();
            uint8_t hi = fetchProgram();
            uint16_t pointer = static_cast<uint16_t>(hi << 8 | lo);
            uint8_t tlo = read(pointer);
            uint8_t thi = read(static_cast<uint16_t>(pointer + 1));
            poll();
            uint8_t bank = read(static_cast<uint16_t>(pointer + 2));
            pc = static_cast<uint16_t>(thi << 8 | tlo);
            pbr = bank;
            return;
        }

        // Calls and returns
        case 0x20: {  // JSR abs
            uint8_t lo = fetchProgram();
            uint8_t hi = fetchProgram();
            idle(static_cast<uint32_t>(pbr) << 16 | static_cast<uint16_t>(opAddress + 2));
            // The pushed address is that of the last instruction byte: a JSR at 0x8000 pushes
            // 0x8002, and RTS adds the missing 1.
            uint16_t ret = static_cast<uint16_t>(pc - 1);
            pushWrapped(static_cast<uint8_t>(ret >> 8));
            poll();
            pushWrapped(static_cast<uint8_t>(ret));
            pc = static_cast<uint16_t>(hi << 8 | lo);
            return;
        }
        case 0x22: {  // JSL long
            uint8_t lo = fetchProgram();
            uint8_t hi = fetchProgram();
            // pushFree moves S, so the address just written is kept for the idle cycle that shows
            // it again.
            uint16_t written = s;
            pushFree(pbr);
            idle(written);
            uint8_t bank = fetchProgram();
            uint16_t ret = static_cast<uint16_t>(pc - 1);
            pushFree(static_cast<uint8_t>(ret >> 8));
            poll();
            pushFree(static_cast<uint8_t>(ret));
            // pushFree may leave page 1 even in emulation mode, and S is put back only at the end.
            // From S = 0x0100 the three bytes go to 0x0100, 0x00FF and 0x00FE, and S ends at
            // 0x01FD.
            fixStack();
            pc = static_cast<uint16_t>(hi << 8 | lo);
            pbr = bank;
            return;
        }
        case 0xFC: {  // JSR (abs,X): the return address is pushed before the high byte is read
            uint8_t lo = fetchProgram();
            // Only the low operand byte has been fetched, so PC already points at the last
            // instruction byte and is pushed without the subtraction JSR abs needs.
            pushFree(static_cast<uint8_t>(pc >> 8));
            pushFree(static_cast<uint8_t>(pc));
            uint8_t hi = fetchProgram();
            idle(static_cast<uint32_t>(pbr) << 16 | static_cast<uint16_t>(opAddress + 2));
            uint16_t pointer = static_cast<uint16_t>((hi << 8 | lo) + x);
            uint32_t bank = static_cast<uint32_t>(pbr) << 16;
            uint8_t tlo = read(bank | pointer);
            poll();
            uint8_t thi = read(bank | static_cast<uint16_t>(pointer + 1));
            fixStack();
            pc = static_cast<uint16_t>(thi << 8 | tlo);
            return;
        }
        case 0x60: {  // RTS
            idle(operandAddress);
            idle(operandAddress);
            uint8_t lo = pullWrapped();
            uint8_t hi = pullWrapped();
            poll();
            idle(s);
            // Adds the 1 that JSR left out, wrapping inside the bank; PBR stays as it is.
            pc = static_cast<uint16_t>((hi << 8 | lo) + 1);
            return;
        }
        case 0x6B: {  // RTL
            idle(operandAddress);
            idle(operandAddress);
            uint8_t lo = pullFree();
            uint8_t hi = pullFree();
            poll();
            uint8_t bank = pullFree();
            fixStack();
            pc = static_cast<uint16_t>((hi << 8 | lo) + 1);
            // PBR is taken from the stack after PC was incremented at 16 bits, so a return address
            // of 0xFFFF continues at 0x0000 of the same bank.
            pbr = bank;
            return;
        }
        case 0x40: {  // RTI
            idle(operandAddress);
            idle(operandAddress);
            setP(pullWrapped());
            uint8_t lo = pullWrapped();
            if (e) {
                poll();
                uint8_t hi = pullWrapped();
                pc = static_cast<uint16_t>(hi << 8 | lo);
            } else {
                uint8_t hi = pullWrapped();
                poll();
                uint8_t bank = pullWrapped();
                pc = static_cast<uint16_t>(hi << 8 | lo);
                pbr = bank;
            }
            return;
        }

        // Stack
        case 0x48: pushRegister(a, !flagM, opAddress); return;
        case 0xDA: pushRegister(x, !flagX, opAddress); return;
        case 0x5A: pushRegister(y, !flagX, opAddress); return;
        case 0x08: pushRegister(p(), false, opAddress); return;
        case 0x8B: pushRegister(dbr, false, opAddress); return;
        case 0x4B: pushRegister(pbr, false, opAddress); return;
        case 0x0B:  // PHD
            idle(operandAddress);
            // D is pushed as 16 bits in both modes and through pushFree, so the two bytes may
            // straddle the page 1 boundary in emulation mode before fixStack.
            pushFree(static_cast<uint8_t>(d >> 8));
            poll();
            pushFree(static_cast<uint8_t>(d));
            fixStack();
            return;
        case 0x68:
            if (flagM) {
                uint8_t v = static_cast<uint8_t>(pullRegister(false, opAddress));
                // The 8-bit pull keeps the high byte of A.
                setA8(v);
                setNZ8(v);
            } else {
                a = pullRegister(true, opAddress);
                setNZ16(a);
            }
            return;
        case 0xFA:
            x = pullRegister(!flagX, opAddress);
            if (flagX) setNZ8(static_cast<uint8_t>(x)); else setNZ16(x);
            return;
        case 0x7A:
            y = pullRegister(!flagX, opAddress);
            if (flagX) setNZ8(static_cast<uint8_t>(y)); else setNZ16(y);
            return;
        case 0x28:  // PLP
            setP(static_cast<uint8_t>(pullRegister(false, opAddress)));
            return;
        case 0xAB:  // PLB
            idle(operandAddress);
            idle(operandAddress);
            poll();
            dbr = pullFree();
            fixStack();
            setNZ8(dbr);
            return;
        case 0x2B: {  // PLD
            idle(operandAddress);
            idle(operandAddress);
            uint8_t lo = pullFree();
            poll();
            uint8_t hi = pullFree();
            fixStack();
            d = static_cast<uint16_t>(hi << 8 | lo);
            setNZ16(d);
            return;
        }
        case 0xF4: {  // PEA
            uint8_t lo = fetchProgram();
            uint8_t hi = fetchProgram();
            // PEA pushes its operand as a value and reads no data memory; the width is 16 bits
            // whatever M and X say.
            pushFree(hi);
            poll();
            pushFree(lo);
            fixStack();
            return;
        }
        case 0xD4: {  // PEI: the pointer is never page-wrapped
            uint8_t operand = fetchProgram();
            directIdle(opAddress);
            uint16_t pointer = static_cast<uint16_t>(d + operand);
            uint8_t lo = read(pointer);
            uint8_t hi = read(static_cast<uint16_t>(pointer + 1));
            pushFree(hi);
            poll();
            pushFree(lo);
            fixStack();
            return;
        }
        case 0x62: {  // PER
            uint8_t lo = fetchProgram();
            uint8_t hi = fetchProgram();
            idle(static_cast<uint32_t>(pbr) << 16 | static_cast<uint16_t>(opAddress + 2));
            // The offset counts from the next instruction: PER at 0x8000 with operand 0x0010
            // pushes 0x8013.
            uint16_t v = static_cast<uint16_t>(pc + (hi << 8 | lo));
            pushFree(static_cast<uint8_t>(v >> 8));
            poll();
            pushFree(static_cast<uint8_t>(v));
            fixStack();
            return;
        }

        // Software interrupts and block moves
        case 0x00: softwareInterrupt(e ? 0xFFFE : 0xFFE6); return;
        case 0x02: softwareInterrupt(e ? 0xFFF4 : 0xFFE4); return;
        // 0x44 walks both blocks downwards, so X and Y start at their last bytes; 0x54 walks
        // upwards from the first. Overlapping blocks need the direction that reads each byte
        // before it is overwritten.
        case 0x44: blockMove(false); return;
        case 0x54: blockMove(true); return;
    }
#undef V816_READ
#undef V816_READ_GROUP
#undef V816_STORE
#undef V816_MODIFY
#undef V816_IMPLIED
}

// ---------------------------------------------------------------------------------
// State

template <CPU65816BusType Bus>
void BasicCPU65816<Bus>::saveState(StateWriter& w) const {
    // Field order and widths must match loadState, and the total must stay at stateSize: six
    // words, PBR, DBR, e, P and five flags make 12 + 9 = 21 bytes.
    w.u16(a);
    w.u16(x);
    w.u16(y);
    w.u16(s);
    w.u16(d);
    w.u16(pc);
    w.u8(pbr);
    w.u8(dbr);
    w.boolean(e);
    w.u8(p());
    w.boolean(waiting);
    w.boolean(stopped);
    w.boolean(nmiPending);
    w.boolean(irqPending);
    w.boolean(resetPending);
}

// Everything is read before anything is stored, so a short record changes nothing
// (the owner rejects a failed load; see NOTES.md).
template <CPU65816BusType Bus>
void BasicCPU65816<Bus>::loadState(StateReader& reader) {
    uint16_t na = reader.u16();
    uint16_t nx = reader.u16();
    uint16_t ny = reader.u16();
    uint16_t ns = reader.u16();
    uint16_t nd = reader.u16();
    uint16_t npc = reader.u16();
    uint8_t npbr = reader.u8();
    uint8_t ndbr = reader.u8();
    // Flags accept any nonzero byte as true.
    bool ne = reader.u8() != 0;
    uint8_t np = reader.u8();
    bool nwaiting = reader.u8() != 0;
    bool nstopped = reader.u8() != 0;
    bool nnmi = reader.u8() != 0;
    bool nirq = reader.u8() != 0;
    bool nreset = reader.u8() != 0;
    if (reader.failed()) return;
    a = na;
    x = nx;
    y = ny;
    s = ns;
    d = nd;
    pc = npc;
    pbr = npbr;
    dbr = ndbr;
    e = ne;
    // Runs after e, X, Y and S are stored, because setP reads e and trims the other three to fit
    // the mode. A record with e set and S = 0x0250 is thus loaded with S = 0x0150.
    setP(np);
    waiting = nwaiting;
    stopped = nstopped;
    nmiPending = nnmi;
    irqPending = nirq;
    resetPending = nreset;
}

}  // namespace vantile::w65c816
