/*
 * Carries out the individual instructions, taking registers, modes and sizes from the opcode word
 * and further fields from extension words. A typical handler fetches its own extension words,
 * reads the operand, computes result and flags through shared helpers, and writes back. The order
 * of these steps matters, because fetchWord moves pc and ea can step an address register.
 * Privileged handlers test supervisor first and leave through faultException(8). The state
 * functions at the end write and read the registers in one fixed sequence.
 */
#pragma once
// Instruction handlers of BasicM68020 (included by M68020Execute.hpp).

#include "cpu/m68000/M68kShared.hpp"
#include "cpu/m68020/M68020.hpp"

namespace vantile::m68020 {

// ---------------------------------------------------------------------------
// Flag helpers

template <M68020BusType Bus>
uint32_t BasicM68020<Bus>::addFlags(uint32_t s, uint32_t d, int size, bool withX, bool keepZ) {
    // Computes d + s in 64 bits so that the carry out of a long is still visible, and returns the
    // sum cut to size. X always follows C here.
    const uint32_t mask = maskOf(size), msb = msbOf(size);
    s &= mask;
    d &= mask;
    uint64_t wide = static_cast<uint64_t>(s) + d + (withX && flagX ? 1 : 0);
    uint32_t r = static_cast<uint32_t>(wide) & mask;
    flagC = flagX = (wide >> (size == 0 ? 8 : size == 1 ? 16 : 32)) & 1;
    // Overflow needs two operands of equal sign and a result of the other sign: byte 0x7F + 0x01
    // gives 0x80 with V and N set and C clear.
    flagV = ((~(s ^ d) & (s ^ r)) & msb) != 0;
    flagN = (r & msb) != 0;
    if (keepZ) {
        // With keepZ, Z is only ever cleared. In a multi-word sum it therefore ends up set only if
        // it was set beforehand and each part was zero.
        if (r) flagZ = false;
    } else {
        flagZ = r == 0;
    }
    return r;
}

// Computes d - s, so the first argument is the one taken away. Pass setX as false for comparisons,
// which must leave X alone.
template <M68020BusType Bus>
uint32_t BasicM68020<Bus>::subFlags(uint32_t s, uint32_t d, int size, bool withX, bool keepZ, bool setX) {
    const uint32_t mask = maskOf(size), msb = msbOf(size);
    s &= mask;
    d &= mask;
    // The borrow is added in 64 bits: s = 0xFFFFFFFF with X set makes 0x100000000, which still
    // compares as greater than any d. In 32 bits it would wrap to 0 and lose the carry.
    uint64_t sub = static_cast<uint64_t>(s) + (withX && flagX ? 1 : 0);
    uint32_t r = static_cast<uint32_t>(static_cast<uint64_t>(d) - sub) & mask;
    flagC = sub > d;
    if (setX) flagX = flagC;
    flagV = (((s ^ d) & (r ^ d)) & msb) != 0;
    flagN = (r & msb) != 0;
    if (keepZ) {
        if (r) flagZ = false;
    } else {
        flagZ = r == 0;
    }
    return r;
}

template <M68020BusType Bus>
void BasicM68020<Bus>::compare(uint32_t s, uint32_t d, int size) {
    subFlags(s, d, size, false, false, false);
}

// ---------------------------------------------------------------------------
// Data movement

template <M68020BusType Bus>
void BasicM68020<Bus>::opMove(uint16_t op, int size) {
    // The source is read completely before the destination address is formed, because its
    // extension words come first and both may step the same register.
    uint32_t v = readOperand((op >> 3) & 7, op & 7, size);
    setLogic(v, size);
    // The destination fields lie the other way round from the source, register above mode. In
    // 0x2218, bits 11 to 9 give register 1 and bits 8 to 6 give mode 0, so (A0)+ goes to D1.
    int dmode = (op >> 6) & 7, dreg = (op >> 9) & 7;
    if (dmode == 0)
        setDSized(dreg, v, size);
    else
        writeData(ea(dmode, dreg, size), size, v);
}

// Leaves the flags alone and fills the whole register, sign-extending a word. The register is
// written last, so the loaded value wins if the source was (An)+ on the same register.
template <M68020BusType Bus>
void BasicM68020<Bus>::opMovea(uint16_t op, int size) {
    uint32_t v = readOperand((op >> 3) & 7, op & 7, size);
    if (size == 1) v = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v)));
    A((op >> 9) & 7) = v;
}

// Moves a register to or from every second byte of memory, high byte first. Storing 0x11223344 at
// a writes 0x11, 0x22, 0x33 and 0x44 at a, a + 2, a + 4 and a + 6.
template <M68020BusType Bus>
void BasicM68020<Bus>::opMovep(uint16_t op) {
    uint32_t a = A(op & 7) + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(fetchWord())));
    int dr = (op >> 9) & 7;
    int opmode = (op >> 6) & 3;
    int n = (opmode & 1) ? 4 : 2;
    if (opmode < 2) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) v = v << 8 | rd8(a + 2u * static_cast<uint32_t>(i));
        // A word load replaces the low half only.
        if (n == 2)
            D(dr) = (D(dr) & 0xFFFF0000u) | v;
        else
            D(dr) = v;
    } else {
        uint32_t v = D(dr);
        for (int i = 0; i < n; ++i) wr8(a + 2u * static_cast<uint32_t>(i), static_cast<uint8_t>(v >> (8 * (n - 1 - i))));
    }
}

template <M68020BusType Bus>
void BasicM68020<Bus>::opMovemToMem(uint16_t op) {
    // The register mask comes before any extension words of the address, so it has to be fetched
    // before ea runs.
    uint16_t mask = fetchWord();
    int size = (op & 0x40) ? 2 : 1;
    uint32_t bytes = size == 2 ? 4 : 2;
    int mode = (op >> 3) & 7, reg = op & 7;
    if (mode == 4) {
        uint32_t original = A(reg);
        uint32_t a = original;
        for (int i = 0; i < 16; ++i) {
            if (!(mask & (1 << i))) continue;
            // In predecrement mode the mask is reversed: bit 0 stands for A7 and bit 15 for D0.
            // Mask 0x8080 stores A0 first and D0 below it, which is the layout opMovemToReg reads
            // upwards.
            int r = 15 - i;
            a -= bytes;
            // If the base register is itself in the list, the value stored is its start value less
            // one operand size, wherever it comes in the list. The register is not updated until
            // the loop ends.
            uint32_t v = r == 8 + reg ? original - bytes : regs[r];
            writeData(a, size, v);
        }
        A(reg) = a;
    } else {
        uint32_t a = ea(mode, reg, size);
        for (int r = 0; r < 16; ++r) {
            if (!(mask & (1 << r))) continue;
            writeData(a, size, regs[r]);
            a += bytes;
        }
    }
    cycles += 4;
}

template <M68020BusType Bus>
void BasicM68020<Bus>::opMovemToReg(uint16_t op) {
    uint16_t mask = fetchWord();
    int size = (op & 0x40) ? 2 : 1;
    uint32_t bytes = size == 2 ? 4 : 2;
    int mode = (op >> 3) & 7, reg = op & 7;
    // Postincrement is handled here and not by ea, which would step by a single operand instead of
    // by the whole list.
    uint32_t a = mode == 3 ? A(reg) : ea(mode, reg, size);
    for (int r = 0; r < 16; ++r) {
        if (!(mask & (1 << r))) continue;
        uint32_t v = readData(a, size);
        // Words are sign-extended to 32 bits for data registers too, unlike an ordinary word move.
        if (size == 1) v = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v)));
        regs[r] = v;
        a += bytes;
    }
    // The final address is stored after the loop, so it replaces any value loaded into the base
    // register from the list.
    if (mode == 3) A(reg) = a;
    cycles += 4;
}

// Only the address is wanted, so the operand itself is not read; memory-indirect modes still read
// their pointer. The flags do not change.
template <M68020BusType Bus>
void BasicM68020<Bus>::opLea(uint16_t op) {
    A((op >> 9) & 7) = ea((op >> 3) & 7, op & 7, 2);
}

template <M68020BusType Bus>
void BasicM68020<Bus>::opPea(uint16_t op) {
    // The address is formed before the push, so a mode based on A7 sees the stack pointer as it
    // was.
    uint32_t a = ea((op >> 3) & 7, op & 7, 2);
    push32(a);
}

template <M68020BusType Bus>
void BasicM68020<Bus>::opMoves(uint16_t op) {
    if (!supervisor) return faultException(8);
    uint16_t ext = fetchWord();
    int size = (op >> 6) & 3;
    uint32_t a = ea((op >> 3) & 7, op & 7, size);
    int rn = ext >> 12;
    // Bit 11 set means register to memory. On a load, an address register takes the sign-extended
    // value, while a data register changes only in its low part.
    if (ext & 0x800) {
        writeData(a, size, regs[rn]);
    } else {
        uint32_t v = readData(a, size);
        if (rn >= 8)
            regs[rn] = static_cast<uint32_t>(signExtend(v, size));
        else
            setDSized(rn, v, size);
    }
}

// ---------------------------------------------------------------------------
// Bits, status register, bounds, test

template <M68020BusType Bus>
void BasicM68020<Bus>::opBit(uint16_t op, bool immediateForm) {
    // An immediate bit number precedes the address's extension words, so it is fetched first.
    uint32_t number = immediateForm ? fetchWord() : D((op >> 9) & 7);
    int type = (op >> 6) & 3;
    int mode = (op >> 3) & 7, reg = op & 7;
    if (mode == 0) {
        // The bit number wraps at 32 in a register and at 8 in memory: number 12 means bit 12 of a
        // data register but bit 4 of a memory byte. Z reports the bit as it was before the change.
        uint32_t bit = 1u << (number & 31);
        flagZ = (D(reg) & bit) == 0;
        if (type == 1) D(reg) ^= bit;
        if (type == 2) D(reg) &= ~bit;
        if (type == 3) D(reg) |= bit;
        return;
    }
    uint8_t bit = static_cast<uint8_t>(1u << (number & 7));
    if (mode == 7 && reg == 4) {
        flagZ = (fetchWord() & bit) == 0;
        return;
    }
    uint32_t a = ea(mode, reg, 0);
    eaAddress = a;
    uint8_t v = rd8(a);
    flagZ = (v & bit) == 0;
    // Type 0 only tests, so it must return before the write-back.
    if (type == 0) return;
    if (type == 1) v ^= bit;
    if (type == 2) v &= static_cast<uint8_t>(~bit);
    if (type == 3) v |= bit;
    wr8(a, v);
}

template <M68020BusType Bus>
void BasicM68020<Bus>::opMoveFromSR(uint16_t op, bool ccrOnly) {
    // Reading the full status register is privileged; reading the condition codes alone is not.
    if (!ccrOnly && !supervisor) return faultException(8);
    uint16_t v = ccrOnly ? ccr() : sr();
    int mode = (op >> 3) & 7, reg = op & 7;
    if (mode == 0)
        setDSized(reg, v, 1);
    else
        writeData(ea(mode, reg, 1), 1, v);
}

template <M68020BusType Bus>
void BasicM68020<Bus>::opMoveToCCR(uint16_t op) {
    setCCR(static_cast<uint16_t>(readOperand((op >> 3) & 7, op & 7, 1)));
    cycles += 6;
}

template <M68020BusType Bus>
void BasicM68020<Bus>::opMoveToSR(uint16_t op) {
    if (!supervisor) return faultException(8);
    // The operand is read before setSR runs, because the new value may switch stacks. A source of
    // (A7)+ thus steps the stack that was in use.
    setSR(static_cast<uint16_t>(readOperand((op >> 3) & 7, op & 7, 1)));
    cycles += 6;
}

template <M68020BusType Bus>
void BasicM68020<Bus>::opChk(uint16_t op) {
    // Compares as signed and traps below 0 or above the bound. With a bound of 10, 11 traps with N
    // clear and -1 traps with N set. The flags are set first so that the stacked status shows
    // them.
    int size = (op & 0x80) ? 1 : 2;
    int32_t bound = signExtend(readOperand((op >> 3) & 7, op & 7, size), size);
    int32_t value = signExtend(D((op >> 9) & 7), size);
    flagZ = value == 0;
    flagV = flagC = false;
    if (value < 0 || value > bound) {
        flagN = value < 0;
        exception(6, 2, pc, instrPC);
    }
    cycles += 4;
}

// Tests a register against a lower and upper bound stored next to each other. Bit 11 of the
// extension word turns the test into one that traps through vector 6 when the value is outside.
template <M68020BusType Bus>
void BasicM68020<Bus>::opCmp2(uint16_t op) {
    uint16_t ext = fetchWord();
    int size = (op >> 9) & 3;
    uint32_t a = ea((op >> 3) & 7, op & 7, size);
    uint32_t lower, upper;
    if (size == 0) {
        lower = rd8(a);
        upper = rd8(a + 1);
    } else if (size == 1) {
        lower = readData(a, 1);
        upper = readData(a + 2, 1);
    } else {
        lower = readData(a, 2);
        upper = readData(a + 4, 2);
    }
    int rn = ext >> 12;
    // An address register is compared in full; a data register contributes only its low part,
    // sign-extended.
    int64_t value = rn >= 8 ? static_cast<int32_t>(regs[rn]) : signExtend(regs[rn], size);
    int64_t lo = signExtend(lower, size), hi = signExtend(upper, size);
    bool out;
    // The order of the bounds decides the kind of comparison. Bytes 0x10 and 0xF0 are 16 and -16
    // when signed, so the range is taken as unsigned, 16 to 240, and a data register byte of 0x80
    // lies inside.
    if (hi >= lo) {
        out = value < lo || value > hi;
    } else {
        uint32_t m = rn >= 8 ? 0xFFFFFFFFu : maskOf(size);
        uint64_t uv = static_cast<uint32_t>(value) & m;
        out = uv < lower || uv > upper;
    }
    flagZ = value == lo || value == hi;
    flagC = out;
    cycles += 10;
    if ((ext & 0x800) && out) exception(6, 2, pc, instrPC);
}

template <M68020BusType Bus>
void BasicM68020<Bus>::opTst(uint16_t op) {
    int size = (op >> 6) & 3;
    setLogic(readOperand((op >> 3) & 7, op & 7, size), size);
}

template <M68020BusType Bus>
void BasicM68020<Bus>::opNbcd(uint16_t op) {
    int mode = (op >> 3) & 7, reg = op & 7;
    uint32_t s;
    if (mode == 0) {
        s = D(reg) & 0xFF;
    } else {
        eaAddress = ea(mode, reg, 0);
        s = rd8(eaAddress);
    }
    // Computes 0 - s - X in binary and then corrects each decimal digit that borrowed. For s =
    // 0x01 with X clear, r ends in 0xFF and t is 0x88, so taking away 0x88 and adding 0x22 leaves
    // 0x99 with C and X set.
    uint32_t r = 0u - s - (flagX ? 1 : 0);
    uint32_t t = (r | s) & 0x88;
    uint32_t c = r - t + (t >> 2);
    flagC = flagX = ((c | r | s) & 0x80) != 0;
    flagV = ((r & ~c) & 0x80) != 0;
    flagN = (c & 0x80) != 0;
    // Z is only cleared, never set, so a chain of bytes tests as zero as a whole.
    if (c & 0xFF) flagZ = false;
    if (mode == 0)
        setDSized(reg, c, 0);
    else
        wr8(eaAddress, static_cast<uint8_t>(c));
    cycles += 4;
}

// ---------------------------------------------------------------------------
// TAS, CAS, CAS2

template <M68020BusType Bus>
void BasicM68020<Bus>::opTas(uint16_t op) {
    // The flags describe the byte before its top bit is set, which is how a program learns whether
    // it was already taken.
    int mode = (op >> 3) & 7, reg = op & 7;
    if (mode == 0) {
        setLogic(D(reg), 0);
        D(reg) |= 0x80;
        return;
    }
    uint32_t a = ea(mode, reg, 0);
    uint8_t v = rd8(a);
    setLogic(v, 0);
    wr8(a, static_cast<uint8_t>(v | 0x80));
    cycles += 4;
}

template <M68020BusType Bus>
void BasicM68020<Bus>::opCas(uint16_t op) {
    uint16_t ext = fetchWord();
    // The size field runs from 1 to 3 here, so 1 is subtracted to get the usual 0 to 2.
    int size = ((op >> 9) & 3) - 1;
    int dc = ext & 7, du = (ext >> 6) & 7;
    uint32_t a = ea((op >> 3) & 7, op & 7, size);
    uint32_t dest = readData(a, size);
    // Compares memory with the Dc register. On a match Du is stored; otherwise Dc receives the
    // memory value, ready for another try. The address is formed once and used for both accesses.
    compare(D(dc), dest, size);
    if (flagZ)
        writeData(a, size, D(du));
    else
        setDSized(dc, dest, size);
    cycles += 6;
}

template <M68020BusType Bus>
void BasicM68020<Bus>::opCas2(uint16_t op) {
    uint16_t ext1 = fetchWord();
    uint16_t ext2 = fetchWord();
    // The long form is recognised by its complete opcode word; other values are treated as word
    // size.
    int size = op == 0x0EFC ? 2 : 1;
    uint32_t a1 = regs[ext1 >> 12], a2 = regs[ext2 >> 12];
    int dc1 = ext1 & 7, du1 = (ext1 >> 6) & 7, dc2 = ext2 & 7, du2 = (ext2 >> 6) & 7;
    // Both operands are read before either is compared, and then both locations are written or
    // neither is.
    uint32_t op1 = readData(a1, size);
    uint32_t op2 = readData(a2, size);
    compare(D(dc1), op1, size);
    // The second comparison runs only if the first matched, so the flags come from the last one
    // made.
    if (flagZ) compare(D(dc2), op2, size);
    if (flagZ) {
        writeData(a1, size, D(du1));
        writeData(a2, size, D(du2));
    } else {
        setDSized(dc1, op1, size);
        setDSized(dc2, op2, size);
    }
    cycles += 12;
}

// ---------------------------------------------------------------------------
// Stack frames and system control

template <M68020BusType Bus>
void BasicM68020<Bus>::opLink(uint16_t op, bool isLong) {
    uint32_t disp = isLong ? immediate(2)
                           : static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(fetchWord())));
    int r = op & 7;
    // For A7 the value pushed is the pointer after the push, not before it.
    uint32_t value = r == 7 ? regs[15] - 4 : A(r);
    push32(value);
    // With SP = 0x2000, A6 and a displacement of -8, the old A6 goes to 0x1FFC, A6 becomes 0x1FFC
    // and SP ends at 0x1FF4.
    A(r) = regs[15];
    regs[15] += disp;
}

template <M68020BusType Bus>
void BasicM68020<Bus>::opUnlk(uint16_t op) {
    int r = op & 7;
    uint32_t a = A(r);
    // SP is set before the register is loaded. If the register is A7, the value from memory must
    // be the one that stays.
    regs[15] = a + 4;
    A(r) = readData(a, 2);
}

template <M68020BusType Bus>
void BasicM68020<Bus>::opRtd() {
    // The displacement is fetched before setPC leaves the instruction stream. It is added after
    // the pop, which drops the caller's arguments above the return address.
    uint32_t disp = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(fetchWord())));
    uint32_t target = pop32();
    regs[15] += disp;
    setPC(target);
    cycles += 6;
}

template <M68020BusType Bus>
void BasicM68020<Bus>::opReset() {
    if (!supervisor) return faultException(8);
    // The next two words are read before the bus is reset, so they hold what was at pc before
    // resetInstruction could change the memory map.
    pfPC = pc;
    pfW0 = busFetch16(pc & addressMask);
    pfW1 = busFetch16((pc + 2) & addressMask);
    pfValid = true;
    bus->resetInstruction();
    cycles += 512;
}

template <M68020BusType Bus>
void BasicM68020<Bus>::opStop() {
    if (!supervisor) return faultException(8);
    // The new status takes effect first, so its interrupt mask decides which interrupt can wake
    // the processor. pc already points past the operand word.
    setSR(fetchWord());
    stopped = true;
}

// ---------------------------------------------------------------------------
// Program control

template <M68020BusType Bus>
void BasicM68020<Bus>::opRts() {
    setPC(pop32());
    cycles += 6;
}

template <M68020BusType Bus>
void BasicM68020<Bus>::opRtr() {
    uint32_t a = regs[15];
    uint16_t c = static_cast<uint16_t>(readData(a, 1));
    // The frame is a status word and a long, six bytes in all. Only the condition codes are
    // restored, so this needs no supervisor mode.
    regs[15] = a + 6;
    uint32_t target = readData(a + 2, 2);
    setCCR(c);
    setPC(target);
    cycles += 6;
}

template <M68020BusType Bus>
void BasicM68020<Bus>::opJsr(uint16_t op) {
    // The target is formed before the push, while A7 is unchanged. By then pc is past the
    // extension words and is the right return address.
    uint32_t target = ea((op >> 3) & 7, op & 7, 2);
    push32(pc);
    setPC(target);
    cycles += 4;
}

template <M68020BusType Bus>
void BasicM68020<Bus>::opJmp(uint16_t op) {
    setPC(ea((op >> 3) & 7, op & 7, 2));
    cycles += 4;
}

// A low byte of 0 means that a 16-bit displacement follows, and 0xFF a 32-bit one; other values
// are the displacement itself. Callers must save pc beforehand, because the target counts from the
// word after the opcode.
template <M68020BusType Bus>
uint32_t BasicM68020<Bus>::branchDisplacement(uint16_t op) {
    uint8_t d8 = op & 0xFF;
    if (d8 == 0) return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(fetchWord())));
    if (d8 == 0xFF) return immediate(2);
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(d8)));
}

template <M68020BusType Bus>
void BasicM68020<Bus>::opBsr(uint16_t op) {
    uint32_t base = pc;
    uint32_t disp = branchDisplacement(op);
    // The return address is pc after the displacement, while the target uses the saved base. A
    // word-size BSR at 0x1000 with displacement 0x10 returns to 0x1004 and jumps to 0x1012.
    push32(pc);
    setPC(base + disp);
    cycles += 3;
}

template <M68020BusType Bus>
void BasicM68020<Bus>::opBcc(uint16_t op) {
    uint32_t base = pc;
    // The displacement is fetched even when the branch is not taken, so that pc moves past it.
    uint32_t disp = branchDisplacement(op);
    if (!condition((op >> 8) & 15)) return;
    setPC(base + disp);
    cycles += 2;
}

template <M68020BusType Bus>
void BasicM68020<Bus>::opDbcc(uint16_t op) {
    uint32_t base = pc;
    uint32_t disp = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(fetchWord())));
    // A true condition ends the loop without touching the counter.
    if (condition((op >> 8) & 15)) {
        cycles += 2;
        return;
    }
    uint32_t& d = D(op & 7);
    uint16_t low = static_cast<uint16_t>(d);
    d = (d & 0xFFFF0000u) | static_cast<uint16_t>(low - 1);
    // Only the low 16 bits count, and the loop ends when they were 0 before the decrement. A
    // counter of 2 branches twice and falls through on the third pass with 0xFFFF.
    if (low == 0) return;
    setPC(base + disp);
    cycles += 2;
}

template <M68020BusType Bus>
void BasicM68020<Bus>::opScc(uint16_t op) {
    uint8_t v = condition((op >> 8) & 15) ? 0xFF : 0x00;
    int mode = (op >> 3) & 7, reg = op & 7;
    if (mode == 0)
        setDSized(reg, v, 0);
    else
        wr8(ea(mode, reg, 0), v);
}

template <M68020BusType Bus>
void BasicM68020<Bus>::opTrapcc(uint16_t op) {
    int opmode = op & 7;
    // The optional operand words are only skipped, but this has to happen before the trap so that
    // the stacked pc is the next instruction.
    if (opmode == 2) fetchWord();
    if (opmode == 3) {
        fetchWord();
        fetchWord();
    }
    if (condition((op >> 8) & 15)) exception(7, 2, pc, instrPC);
}

template <M68020BusType Bus>
void BasicM68020<Bus>::opMovec(uint16_t op) {
    if (!supervisor) return faultException(8);
    uint16_t ext = fetchWord();
    int rn = ext >> 12;
    int code = ext & 0xFFF;
    bool toControl = op & 1;
    uint32_t v = regs[rn];
    uint32_t out = 0;
    // Each case stores if asked and then reads back, so out is used only for moves from a control
    // register. An unknown code raises vector 4 with nothing changed.
    switch (code) {
    case 0x000:
        if (toControl) sfc = v & 7;
        out = sfc;
        break;
    case 0x001:
        if (toControl) dfc = v & 7;
        out = dfc;
        break;
    case 0x002:
        if (toControl) writeCACR(v);
        // Only the two stored bits can be read back; the clear commands leave no trace.
        out = cacr & 3;
        break;
    case 0x800:
        if (toControl) setUSP(v);
        out = usp();
        break;
    case 0x801:
        if (toControl) vbr = v;
        out = vbr;
        break;
    case 0x802:
        if (toControl) caar = v;
        out = caar;
        break;
    case 0x803:
        if (toControl) setMSP(v);
        out = msp();
        break;
    case 0x804:
        if (toControl) setISP(v);
        out = isp();
        break;
    default: return faultException(4);
    }
    if (!toControl) regs[rn] = out;
    cycles += 4;
}

// ---------------------------------------------------------------------------
// Integer arithmetic and logic

template <M68020BusType Bus>
void BasicM68020<Bus>::opLogicToCCR(uint16_t op) {
    uint16_t w = fetchWord();
    // Kind 0 is OR, 1 is AND and anything else is exclusive OR. opLogicToSR uses the same field.
    int kind = (op >> 9) & 7;
    uint16_t c = ccr();
    c = kind == 0 ? (c | w) : kind == 1 ? (c & w) : (c ^ w);
    setCCR(c);
    cycles += 6;
}

template <M68020BusType Bus>
void BasicM68020<Bus>::opLogicToSR(uint16_t op) {
    if (!supervisor) return faultException(8);
    uint16_t w = fetchWord();
    int kind = (op >> 9) & 7;
    uint16_t s = sr();
    s = kind == 0 ? (s | w) : kind == 1 ? (s & w) : (s ^ w);
    // This can leave supervisor mode or change the interrupt mask and stack, so it comes after the
    // operand fetch.
    setSR(s);
    cycles += 6;
}

template <M68020BusType Bus>
void BasicM68020<Bus>::opImmediate(uint16_t op) {
    int size = (op >> 6) & 3;
    int kind = (op >> 9) & 7;
    // The immediate precedes the destination's extension words, so it must be fetched before
    // readOperand.
    uint32_t imm = immediate(size);
    int mode = (op >> 3) & 7, reg = op & 7;
    uint32_t d = readOperand(mode, reg, size);
    uint32_t r;
    switch (kind) {
    case 0: r = d | imm; setLogic(r, size); break;
    case 1: r = d & imm; setLogic(r, size); break;
    case 2: r = subFlags(imm, d, size, false, false); break;
    case 3: r = addFlags(imm, d, size, false, false); break;
    case 5: r = d ^ imm; setLogic(r, size); break;
    // A comparison returns here, because it must not reach the write-back.
    default: compare(imm, d, size); return;
    }
    writeDest(mode, reg, size, r);
}

template <M68020BusType Bus>
void BasicM68020<Bus>::opSingle(uint16_t op) {
    int size = (op >> 6) & 3;
    int kind = (op >> 9) & 7;
    int mode = (op >> 3) & 7, reg = op & 7;
    if (kind == 1) {  // CLR: flags, then a write with no read
        flagN = flagV = flagC = false;
        flagZ = true;
        if (mode == 0)
            setDSized(reg, 0, size);
        else
            writeData(ea(mode, reg, size), size, 0);
        return;
    }
    uint32_t d = readOperand(mode, reg, size);
    uint32_t r;
    if (kind == 0)
        r = subFlags(d, 0, size, true, true);
    else if (kind == 2)
        r = subFlags(d, 0, size, false, false);
    else {
        r = ~d;
        setLogic(r, size);
    }
    writeDest(mode, reg, size, r);
}

template <M68020BusType Bus>
void BasicM68020<Bus>::opExt(uint16_t op) {
    uint32_t& d = D(op & 7);
    switch ((op >> 6) & 7) {
    case 2:
        // The word form leaves the upper half as it was: 0x12340080 becomes 0x1234FF80. The
        // default case extends the same byte to 0xFFFFFF80.
        d = (d & 0xFFFF0000u) | (static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(d))) & 0xFFFF);
        setLogic(d, 1);
        break;
    case 3:
        d = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(d)));
        setLogic(d, 2);
        break;
    default:
        d = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(d)));
        setLogic(d, 2);
        break;
    }
}

template <M68020BusType Bus>
void BasicM68020<Bus>::opQuick(uint16_t op) {
    uint32_t data = (op >> 9) & 7;
    // The 3-bit field codes 1 to 8, with 0 standing for 8.
    if (data == 0) data = 8;
    int size = (op >> 6) & 3;
    int mode = (op >> 3) & 7, reg = op & 7;
    bool sub = op & 0x100;
    // On an address register the full 32 bits change whatever the size field says, and the flags
    // stay as they are.
    if (mode == 1) {
        A(reg) = sub ? A(reg) - data : A(reg) + data;
        return;
    }
    uint32_t d = readOperand(mode, reg, size);
    uint32_t r = sub ? subFlags(data, d, size, false, false) : addFlags(data, d, size, false, false);
    writeDest(mode, reg, size, r);
}

template <M68020BusType Bus>
void BasicM68020<Bus>::opToRegister(uint16_t op) {
    int size = (op >> 6) & 3;
    int dn = (op >> 9) & 7;
    uint32_t s = readOperand((op >> 3) & 7, op & 7, size);
    uint32_t d = D(dn);
    uint32_t r;
    // The top four bits of the opcode choose the operation. The default is the comparison, which
    // returns before the register is written.
    switch (op >> 12) {
    case 8: r = d | s; setLogic(r, size); break;
    case 12: r = d & s; setLogic(r, size); break;
    case 9: r = subFlags(s, d, size, false, false); break;
    case 13: r = addFlags(s, d, size, false, false); break;
    default: compare(s, d, size); return;
    }
    setDSized(dn, r, size);
}

template <M68020BusType Bus>
void BasicM68020<Bus>::opToMemory(uint16_t op) {
    int size = (op >> 6) & 3;
    uint32_t s = D((op >> 9) & 7);
    uint32_t d = readOperand((op >> 3) & 7, op & 7, size);
    uint32_t r;
    switch (op >> 12) {
    case 8: r = d | s; setLogic(r, size); break;
    case 12: r = d & s; setLogic(r, size); break;
    case 9: r = subFlags(s, d, size, false, false); break;
    default: r = addFlags(s, d, size, false, false); break;
    }
    // Writes straight to the address readOperand left behind, so this handler is for memory modes
    // only.
    writeData(eaAddress, size, r);
}

template <M68020BusType Bus>
void BasicM68020<Bus>::opEor(uint16_t op) {
    int size = (op >> 6) & 3;
    int mode = (op >> 3) & 7, reg = op & 7;
    uint32_t r = readOperand(mode, reg, size) ^ D((op >> 9) & 7);
    setLogic(r, size);
    writeDest(mode, reg, size, r);
}

template <M68020BusType Bus>
void BasicM68020<Bus>::opAddressArithmetic(uint16_t op) {
    int size = (op & 0x100) ? 2 : 1;
    uint32_t s = readOperand((op >> 3) & 7, op & 7, size);
    // A word source is sign-extended and then works on all 32 bits. Adding 0xFFFF therefore
    // subtracts 1, and only the comparison sets flags.
    if (size == 1) s = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(s)));
    uint32_t& a = A((op >> 9) & 7);
    switch (op >> 12) {
    case 9: a -= s; break;
    case 13: a += s; break;
    default: compare(s, a, 2); break;
    }
}

template <M68020BusType Bus>
void BasicM68020<Bus>::opCmpm(uint16_t op) {
    int size = (op >> 6) & 3;
    int ay = op & 7, ax = (op >> 9) & 7;
    // The first register is stepped before the second is read. If both are A0 at 0x1000 with size
    // long, the operands come from 0x1000 and 0x1004 and A0 ends at 0x1008.
    uint32_t s = readData(A(ay), size);
    A(ay) += static_cast<uint32_t>(step_(ay, size));
    uint32_t d = readData(A(ax), size);
    A(ax) += static_cast<uint32_t>(step_(ax, size));
    compare(s, d, size);
}

template <M68020BusType Bus>
void BasicM68020<Bus>::opExg(uint16_t op) {
    int x = (op >> 9) & 7, y = op & 7;
    int ri, rj;
    // Address registers sit at 8 to 15 in regs, which is what lets one swap serve all three
    // pairings.
    switch ((op >> 3) & 0x1F) {
    case 0x08: ri = x; rj = y; break;
    case 0x09: ri = 8 + x; rj = 8 + y; break;
    default: ri = x; rj = 8 + y; break;
    }
    std::swap(regs[ri], regs[rj]);
}

template <M68020BusType Bus>
void BasicM68020<Bus>::opExtended(uint16_t op) {
    int size = (op >> 6) & 3;
    int x = (op >> 9) & 7, y = op & 7;
    bool add = (op >> 12) == 13;
    if (!(op & 8)) {
        uint32_t r = add ? addFlags(D(y), D(x), size, true, true) : subFlags(D(y), D(x), size, true, true);
        setDSized(x, r, size);
        return;
    }
    // Memory operands are reached by predecrement, source first, so numbers longer than a register
    // can be worked from their low end upwards. X carries between the steps.
    A(y) -= static_cast<uint32_t>(step_(y, size));
    uint32_t s = readData(A(y), size);
    A(x) -= static_cast<uint32_t>(step_(x, size));
    uint32_t d = readData(A(x), size);
    uint32_t r = add ? addFlags(s, d, size, true, true) : subFlags(s, d, size, true, true);
    writeData(A(x), size, r);
}

// ---------------------------------------------------------------------------
// Multiply and divide

template <M68020BusType Bus>
void BasicM68020<Bus>::opMulWord(uint16_t op, bool isSigned) {
    uint32_t s = readOperand((op >> 3) & 7, op & 7, 1);
    uint32_t& d = D((op >> 9) & 7);
    // The product of two 16-bit values always fits in 32 bits, so nothing is lost: 0xFFFF times
    // 0xFFFF is 0xFFFE0001.
    uint32_t p = isSigned ? static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(d)) *
                                                  static_cast<int32_t>(static_cast<int16_t>(s)))
                          : (d & 0xFFFF) * (s & 0xFFFF);
    d = p;
    setLogic(p, 2);
    cycles += 24;
}

template <M68020BusType Bus>
void BasicM68020<Bus>::opDivu(uint16_t op) {
    uint32_t s = readOperand((op >> 3) & 7, op & 7, 1) & 0xFFFF;
    // Division by zero traps through vector 5 with the register untouched.
    if (s == 0) {
        flagN = flagZ = flagV = flagC = false;
        return exception(5, 2, pc, instrPC);
    }
    cycles += 40;
    uint32_t& d = D((op >> 9) & 7);
    uint32_t q = d / s, r = d % s;
    // A quotient over 16 bits only sets V and leaves the register whole.
    if (q > 0xFFFF) {
        flagV = true;
        flagC = false;
        return;
    }
    // The remainder goes in the upper half: 100003 divided by 10 gives 0x00032710, remainder 3
    // over quotient 10000.
    d = (r << 16) | q;
    flagN = (q & 0x8000) != 0;
    flagZ = q == 0;
    flagV = flagC = false;
}

template <M68020BusType Bus>
void BasicM68020<Bus>::opDivs(uint16_t op) {
    int32_t s = static_cast<int16_t>(readOperand((op >> 3) & 7, op & 7, 1));
    if (s == 0) {
        flagN = flagZ = flagV = flagC = false;
        return exception(5, 2, pc, instrPC);
    }
    cycles += 50;
    uint32_t& d = D((op >> 9) & 7);
    // Dividing in 64 bits avoids the C++ overflow of the most negative long divided by -1. That
    // quotient then fails the range test like other large ones.
    int64_t dividend = static_cast<int32_t>(d);
    int64_t q = dividend / s, r = dividend % s;
    if (q < -32768 || q > 32767) {
        flagV = true;
        flagC = false;
        return;
    }
    // The remainder takes the sign of the dividend, as C++ division does: -7 divided by 2 gives
    // quotient -3 and remainder -1, stored as 0xFFFFFFFD.
    d = (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(q) & 0xFFFF);
    flagN = q < 0;
    flagZ = q == 0;
    flagV = flagC = false;
}

template <M68020BusType Bus>
void BasicM68020<Bus>::opMulL(uint16_t op) {
    uint16_t ext = fetchWord();
    uint32_t s = readOperand((op >> 3) & 7, op & 7, 2);
    cycles += 38;
    int dl = (ext >> 12) & 7, dh = ext & 7;
    bool isSigned = ext & 0x800, wide = ext & 0x400;
    uint64_t p;
    bool fits;
    if (isSigned) {
        int64_t sp = static_cast<int64_t>(static_cast<int32_t>(D(dl))) * static_cast<int32_t>(s);
        p = static_cast<uint64_t>(sp);
        fits = sp == static_cast<int32_t>(static_cast<uint32_t>(p));
    } else {
        p = static_cast<uint64_t>(D(dl)) * s;
        fits = p <= 0xFFFFFFFFu;
    }
    // The low half is stored first, so if both fields name the same register the high half stays.
    D(dl) = static_cast<uint32_t>(p);
    flagC = false;
    if (wide) {
        D(dh) = static_cast<uint32_t>(p >> 32);
        flagN = (p >> 63) != 0;
        flagZ = p == 0;
        flagV = false;
    } else {
        flagN = (p & 0x80000000u) != 0;
        flagZ = static_cast<uint32_t>(p) == 0;
        // Only the 32-bit form can overflow: 0x10000 times 0x10000 leaves 0 in the register with
        // both Z and V set.
        flagV = !fits;
    }
}

template <M68020BusType Bus>
void BasicM68020<Bus>::opDivL(uint16_t op) {
    uint16_t ext = fetchWord();
    uint32_t s = readOperand((op >> 3) & 7, op & 7, 2);
    if (s == 0) {
        flagN = flagZ = flagV = flagC = false;
        return exception(5, 2, pc, instrPC);
    }
    cycles += 70;
    int dq = (ext >> 12) & 7, dr = ext & 7;
    bool isSigned = ext & 0x800, wide = ext & 0x400;
    // Called before any register is written, so an overflow leaves dividend and remainder
    // registers as they were.
    auto overflow = [&] {
        flagV = true;
        flagC = false;
    };
    if (isSigned) {
        int64_t dividend = wide ? static_cast<int64_t>((static_cast<uint64_t>(D(dr)) << 32) | D(dq))
                                : static_cast<int64_t>(static_cast<int32_t>(D(dq)));
        int64_t divisor = static_cast<int32_t>(s);
        // This one quotient does not fit in 64 bits and would be undefined in C++, so it is caught
        // before the division.
        if (dividend == INT64_MIN && divisor == -1) return overflow();
        int64_t q = dividend / divisor, r = dividend % divisor;
        if (q < INT32_MIN || q > INT32_MAX) return overflow();
        // If both fields name the same register, only the quotient is kept.
        if (dr != dq) D(dr) = static_cast<uint32_t>(r);
        D(dq) = static_cast<uint32_t>(q);
        flagN = q < 0;
        flagZ = q == 0;
    } else {
        uint64_t dividend = wide ? (static_cast<uint64_t>(D(dr)) << 32) | D(dq) : D(dq);
        uint64_t q = dividend / s, r = dividend % s;
        if (q > 0xFFFFFFFFu) return overflow();
        if (dr != dq) D(dr) = static_cast<uint32_t>(r);
        D(dq) = static_cast<uint32_t>(q);
        flagN = (q & 0x80000000u) != 0;
        flagZ = q == 0;
    }
    flagV = flagC = false;
}

// ---------------------------------------------------------------------------
// Decimal

template <M68020BusType Bus>
void BasicM68020<Bus>::opBCD(uint16_t op) {
    int x = (op >> 9) & 7, y = op & 7;
    bool add = (op >> 12) == 12;
    uint32_t s, d;
    if (op & 8) {
        // A7 steps by 2 even for a byte so that the stack pointer stays even. The source is read
        // before the second register is stepped, which matters when both are the same.
        A(y) -= y == 7 ? 2 : 1;
        s = rd8(A(y));
        A(x) -= x == 7 ? 2 : 1;
        d = rd8(A(x));
    } else {
        s = D(y) & 0xFF;
        d = D(x) & 0xFF;
        cycles += 2;
    }
    const m68k::BCDResult b = add ? m68k::bcdAdd(d, s, flagX ? 1 : 0) : m68k::bcdSubtract(d, s, flagX ? 1 : 0);
    const uint32_t out = b.value;
    flagC = flagX = b.carry;
    flagV = b.overflow;
    flagN = (out & 0x80) != 0;
    // As in the binary extended forms, a zero byte leaves Z alone.
    if (out) flagZ = false;
    if (op & 8)
        wr8(A(x), static_cast<uint8_t>(out));
    else
        setDSized(x, out, 0);
}

template <M68020BusType Bus>
void BasicM68020<Bus>::opPack(uint16_t op) {
    uint32_t adj = fetchWord();
    int x = (op >> 9) & 7, y = op & 7;
    if (!(op & 8)) {
        uint32_t v = D(y) + adj;
        // Keeps the low digit of each byte: 0x3132 with an adjustment of 0 becomes 0x12. The flags
        // are not changed.
        setDSized(x, (v & 0x0F) | ((v >> 4) & 0xF0), 0);
        return;
    }
    // The source bytes are taken from high address to low, so the second one read is the high
    // byte.
    uint32_t low = rd8(A(y) - 1);
    uint32_t high = rd8(A(y) - 2);
    A(y) -= 2;
    uint32_t v = adj + (high << 8) + low;
    A(x) -= 1;
    wr8(A(x), static_cast<uint8_t>((v & 0x0F) | ((v >> 4) & 0xF0)));
}

template <M68020BusType Bus>
void BasicM68020<Bus>::opUnpk(uint16_t op) {
    uint32_t adj = fetchWord();
    int x = (op >> 9) & 7, y = op & 7;
    if (!(op & 8)) {
        uint32_t s = D(y);
        // Spreads two digits over two bytes and then adds the adjustment: 0x12 becomes 0x0102, and
        // adding 0x3030 gives 0x3132.
        setDSized(x, ((s & 0x0F) | ((s << 4) & 0xF00)) + adj, 1);
        return;
    }
    A(y) -= 1;
    uint32_t b = rd8(A(y));
    uint32_t v = ((b & 0x0F) | ((b << 4) & 0xF00)) + adj;
    wr8(A(x) - 1, static_cast<uint8_t>(v));
    wr8(A(x) - 2, static_cast<uint8_t>(v >> 8));
    A(x) -= 2;
}

// ---------------------------------------------------------------------------
// Shifts, rotates, bit fields

template <M68020BusType Bus>
void BasicM68020<Bus>::opShiftRegister(uint16_t op) {
    int size = (op >> 6) & 3;
    int count = (op >> 9) & 7;
    // With bit 5 set the field names a register whose value is taken modulo 64, so a count of 0 is
    // possible and only sets flags. Without it, 0 means 8.
    if (op & 0x20)
        count = static_cast<int>(D(count) & 63);
    else if (count == 0)
        count = 8;
    int y = op & 7;
    uint32_t r = shift((op >> 3) & 3, (op & 0x100) != 0, D(y), count, size);
    setDSized(y, r, size);
    cycles += 2;
}

template <M68020BusType Bus>
void BasicM68020<Bus>::opShiftMemory(uint16_t op) {
    uint32_t a = ea((op >> 3) & 7, op & 7, 1);
    eaAddress = a;
    uint32_t v = readData(a, 1);
    // Memory shifts are always one bit on a word.
    uint32_t r = shift((op >> 9) & 3, (op & 0x100) != 0, v, 1, 1);
    writeData(a, 1, r);
}

template <M68020BusType Bus>
void BasicM68020<Bus>::opBitfield(uint16_t op) {
    uint16_t ext = fetchWord();
    int type = (op >> 8) & 7;
    // Bit positions count from the most significant bit. An offset from a register is a signed
    // 32-bit value, so a field in memory can start before the operand's address.
    int64_t offset = (ext & 0x800) ? static_cast<int32_t>(D((ext >> 6) & 7)) : (ext >> 6) & 31;
    int width = (ext & 0x20) ? static_cast<int>(D(ext & 7) & 31) : (ext & 31);
    // A width of 0 stands for 32, which needs its own mask because shifting 1u by 32 is undefined.
    if (width == 0) width = 32;
    const uint32_t mask = width == 32 ? 0xFFFFFFFFu : (1u << width) - 1;
    int mode = (op >> 3) & 7, reg = op & 7;
    int dreg = (ext >> 12) & 7;
    uint32_t field;
    uint64_t window = 0;
    uint32_t base = 0;
    int bitOffset = 0, n = 0, rot = 0;
    if (mode != 0) {
        uint32_t a = ea(mode, reg, 0);
        eaAddress = a;
        // The arithmetic shift rounds down, so offset -1 selects the byte before the address and
        // bit 7 of it in this numbering.
        base = a + static_cast<uint32_t>(offset >> 3);
        bitOffset = static_cast<int>(offset & 7);
        // Up to five bytes are needed, 7 + 32 bits at worst, so the window is 40 bits wide with
        // the first byte on top. Offset 6 and width 4 touch two bytes, and the field lies 30 bits
        // up.
        n = (bitOffset + width + 7) >> 3;
        for (int i = 0; i < n; ++i) window |= static_cast<uint64_t>(rd8(base + static_cast<uint32_t>(i))) << (32 - 8 * i);
        field = static_cast<uint32_t>(window >> (40 - bitOffset - width)) & mask;
    } else {
        rot = static_cast<int>(offset & 31);
        uint32_t v = D(reg);
        // Rotating brings the field to the top, so one that runs past bit 0 wraps round to bit 31.
        // The test on rot avoids a shift by 32.
        uint32_t rotated = rot ? (v << rot) | (v >> (32 - rot)) : v;
        field = static_cast<uint32_t>(static_cast<uint64_t>(rotated) >> (32 - width));
    }
    cycles += 6;
    uint32_t insert = D(dreg) & mask;
    // An insert sets N and Z from the new value; the other types use the field as it was.
    uint32_t flagsFrom = type == 7 ? insert : field;
    flagN = (flagsFrom >> (width - 1)) & 1;
    flagZ = flagsFrom == 0;
    flagV = flagC = false;
    uint32_t newField;
    switch (type) {
    case 0: return;
    case 1: D(dreg) = field; return;
    case 3:
        D(dreg) = width == 32 ? field
                              : static_cast<uint32_t>(static_cast<int32_t>(field << (32 - width)) >> (32 - width));
        return;
    case 5: {
        // Counts from the top of the field to the first set bit. If there is none, the result is
        // the offset plus the width.
        int zeros = 0;
        while (zeros < width && !((field >> (width - 1 - zeros)) & 1)) ++zeros;
        int64_t o = mode == 0 ? (offset & 31) : offset;
        D(dreg) = static_cast<uint32_t>(o + zeros);
        return;
    }
    case 2: newField = ~field & mask; break;
    case 4: newField = 0; break;
    case 6: newField = mask; break;
    default: newField = insert; break;
    }
    if (mode != 0) {
        int sh = 40 - bitOffset - width;
        uint64_t m = static_cast<uint64_t>(mask) << sh;
        // Only the field's bits are replaced, and the same n bytes that were read go back, so
        // neighbouring bits and bytes keep their values.
        window = (window & ~m) | (static_cast<uint64_t>(newField) << sh);
        for (int i = 0; i < n; ++i) wr8(base + static_cast<uint32_t>(i), static_cast<uint8_t>(window >> (32 - 8 * i)));
    } else {
        uint32_t v = D(reg);
        uint32_t rotated = rot ? (v << rot) | (v >> (32 - rot)) : v;
        int sh = 32 - width;
        uint32_t m = static_cast<uint32_t>(static_cast<uint64_t>(mask) << sh);
        rotated = (rotated & ~m) | static_cast<uint32_t>(static_cast<uint64_t>(newField) << sh);
        // Turns the register back by the rotation used to read the field.
        D(reg) = rot ? (rotated >> rot) | (rotated << (32 - rot)) : rotated;
    }
}

// ---------------------------------------------------------------------------
// State

template <M68020BusType Bus>
void BasicM68020<Bus>::saveState(StateWriter& w) const {
    // loadState must read the same items in the same order. Modes, mask and condition codes travel
    // inside sr(), and regs[15] is saved as the live stack pointer beside the three slots.
    for (uint32_t r : regs) w.u32(r);
    w.u32(pc);
    w.u32(spUser);
    w.u32(spInterrupt);
    w.u32(spMaster);
    w.integer(stackSel);
    w.u16(sr());
    w.u32(vbr);
    w.u32(cacr);
    w.u32(caar);
    w.u32(sfc);
    w.u32(dfc);
    w.integer(cycles);
    w.integer(irqLevel);
    w.boolean(nmiPending);
    w.boolean(stopped);
    w.boolean(halted);
}

template <M68020BusType Bus>
void BasicM68020<Bus>::loadState(StateReader& r) {
    // Everything is read into locals and checked before the first member changes, so a failed load
    // leaves the processor as it was.
    uint32_t newRegs[16];
    for (uint32_t& v : newRegs) v = r.u32();
    uint32_t newPC = r.u32(), su = r.u32(), si = r.u32(), sm = r.u32();
    int64_t sel = r.integer();
    uint16_t srValue = r.u16();
    uint32_t nvbr = r.u32(), ncacr = r.u32(), ncaar = r.u32(), nsfc = r.u32(), ndfc = r.u32();
    int64_t ncycles = r.integer();
    int64_t level = r.integer();
    bool nmi = r.boolean(), stp = r.boolean(), hlt = r.boolean();
    // The stack selector indexes the three stack slots: it must be the one the saved
    // S and M bits select.
    if (sel < 0 || sel > 2 || sel != stackFor(srValue) || level < 0 || level > 7) r.fail();
    // A count near the ends of the range would overflow as clocks are added.
    constexpr int64_t cycleLimit = int64_t(1) << 62;
    if (ncycles < -cycleLimit || ncycles > cycleLimit) r.fail();
    if (!r.ok()) return;
    std::copy(std::begin(newRegs), std::end(newRegs), regs);
    pc = newPC;
    spUser = su;
    spInterrupt = si;
    spMaster = sm;
    stackSel = static_cast<int>(sel);
    // Only the bits are stored, because the stack pointers and stackSel are already restored and
    // must not be exchanged again.
    storeSRBits(srValue);
    vbr = nvbr;
    cacr = ncacr;
    caar = ncaar;
    sfc = nsfc;
    dfc = ndfc;
    cycles = ncycles;
    irqLevel = static_cast<int>(level);
    nmiPending = nmi;
    stopped = stp;
    halted = hlt;
    // Cache tags, fetch line and prefetched words are not part of the saved state, so they are
    // dropped and filled again by later fetches.
    icValid = 0;
    fetchLine = 0xFFFFFFFF;
    pfValid = false;
}

}  // namespace vantile::m68020
