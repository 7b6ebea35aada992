/*
 * Runs a 68020 one instruction at a time: step takes an interrupt, idles, or fetches an opcode
 * word and gives it to execute, which picks one handler from the decode table. Handlers reach
 * operands through readOperand, ea and writeDest, which share eaAddress so that an address with
 * side effects is worked out once. Exceptions save the status register, enter supervisor mode,
 * push a frame and end in vectorFetch; opRte undoes this. regs[15] is always the stack pointer in
 * use, while the slots hold the pointers of the other stacks. Time accumulates in cycles, which
 * run compares with its target.
 */
#pragma once
// The bodies of BasicM68020. Included by M68020.cpp for the virtual-bus M68020, and by
// any machine that instantiates BasicM68020 with its own final bus class.

#include "cpu/m68000/M68kShared.hpp"
#include "cpu/m68020/M68020.hpp"

#include <algorithm>
#include <climits>
#include <iterator>
#include <utility>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace vantile::m68020 {

namespace detail {
// The illegal-instruction report switch, read once per process at the first fault.
inline bool faultReportOn() {
    // The static makes getenv run on the first call alone, so changing the variable later has no
    // effect. Its presence counts, not its value.
    static const bool on = std::getenv("M68020_ILLEGAL") != nullptr;
    return on;
}
}  // namespace detail

// ---------------------------------------------------------------------------
// Reset, step, run, cache

template <M68020BusType Bus>
void BasicM68020<Bus>::reset() {
    // Enters supervisor mode on the interrupt stack with the mask at 7, then loads the stack
    // pointer from address 0 and the program counter from address 4.
    nmiPending = stopped = halted = false;
    trace1 = trace0 = false;
    supervisor = true;
    master = false;
    interruptMask = 7;
    // The live pointer is saved to its own slot before the interrupt stack's value replaces it. A
    // stackSel of 1 means the interrupt stack.
    if (stackSel != 1) {
        stackSlot(stackSel) = regs[15];
        regs[15] = spInterrupt;
        stackSel = 1;
    }
    vbr = cacr = 0;
    icValid = 0;
    uint32_t sp = rd32(0, 1);
    uint32_t start = rd32(4 & addressMask, 1);
    regs[15] = sp;
    pc = start;
    // Forgetting the current line and the prefetched words makes the next fetch start afresh at
    // the new pc.
    fetchLine = 0xFFFFFFFF;
    pfValid = false;
    cycles += 40;
}

// Handles one event: an interrupt if one outranks the mask or nmiPending is set, four idle cycles
// if stopped or halted, or else one instruction. lastInstructionCycles records the cost in each
// case.
template <M68020BusType Bus>
void BasicM68020<Bus>::step() {
    const int64_t start = cycles;
    if (interruptMask < irqLevel || nmiPending) {
        stopped = false;
        interruptException();
    } else if (stopped || halted) {
        cycles += 4;
        lastInstructionCycles = 4;
        return;
    } else {
        instrPC = pc;
        // Instructions start on even addresses, so an odd pc raises vector 3 before anything is
        // fetched. ird is cleared because no opcode was read.
        if (pc & 1) [[unlikely]] {
            ird = 0;
            busFaultException(3, pc);
        } else {
            if (traceHook) [[unlikely]] {
                traceHook(*this);
                // The hook is handed the processor itself and may move pc, so the instruction
                // address is taken again.
                instrPC = pc;
            }
            // Tracing depends on trace1 as it was before the instruction. An instruction that
            // turns tracing on is not itself traced, while one that turns it off still is.
            bool traced = trace1;
            uint16_t op = fetchWord();
            ird = op;
            cycles += 2;
            execute(op);
            if (traced && !halted) [[unlikely]]
                exception(9, 2, pc, instrPC);
        }
    }
    lastInstructionCycles = cycles - start;
}

// target is an absolute cycle count, not a duration. Instructions are not split, so cycles can end
// past it: with target 100 and cycles at 98, a 40-cycle instruction ends at 138.
template <M68020BusType Bus>
void BasicM68020<Bus>::run(int64_t target) {
    if (cycles >= target) return;
    while (!halted) {
        step();
        if (cycles >= target) return;
    }
    // Once halted, the remaining time passes in one jump, so the caller's clock still reaches
    // target.
    cycles = target;
}

template <M68020BusType Bus>
void BasicM68020<Bus>::fetchMiss(uint32_t line) {
    fetchLine = line;
    if (cacr & 1) {
        int index = static_cast<int>((line >> 2) & 63);
        // Bit 31 keeps supervisor and user entries apart. It is free because line >> 8 fills just
        // 24 bits.
        uint32_t tag = (line >> 8) | (supervisor ? 0x80000000u : 0);
        if (((icValid >> index) & 1) && icTag[index] == tag) return;
        // With bit 1 of cacr set the cache is frozen: existing entries still hit, but a miss
        // replaces nothing.
        if (!(cacr & 2)) {
            icTag[index] = tag;
            icValid |= uint64_t(1) << index;
        }
    }
    // A bus type may leave out chargeFetch; the requires test then drops the call at compile time.
    if constexpr (requires { bus->chargeFetch(line); }) bus->chargeFetch(line & addressMask);
    charge();
}

// Bits 3 and 2 are commands that clear the whole cache or the entry selected by caar, and they are
// not stored. Writing 9 empties the cache and leaves cacr at 1.
template <M68020BusType Bus>
void BasicM68020<Bus>::writeCACR(uint32_t value) {
    if (value & 8) icValid = 0;
    if (value & 4) icValid &= ~(uint64_t(1) << ((caar >> 2) & 63));
    cacr = value & 3;
}

// ---------------------------------------------------------------------------
// Operand access

template <M68020BusType Bus>
uint32_t BasicM68020<Bus>::readData(uint32_t a, int size) {
    // Sizes are 0 for byte, 1 for word and 2 for long. An odd address is split so that word
    // accesses stay even: a long at 0x1001 is read as the byte at 0x1001, the word at 0x1002 and
    // the byte at 0x1004.
    if (size == 0) return rd8(a);
    if (size == 1) {
        if (!(a & 1)) return rd16(a);
        // A separate statement fixes the bus order, because C++ does not order the two operands of
        // |.
        uint32_t hi = rd8(a);
        return hi << 8 | rd8(a + 1);
    }
    // A long at an even address that is not a multiple of 4 straddles two aligned longwords, hence
    // the 2.
    if (!(a & 1)) return rd32(a, (a & 2) ? 2 : 1);
    uint32_t b0 = rd8(a);
    uint32_t w = rd16(a + 1);
    uint32_t b3 = rd8(a + 3);
    return b0 << 24 | w << 8 | b3;
}

// Uses the same split as readData, high byte first, so an odd long goes out as byte, word, byte at
// rising addresses.
template <M68020BusType Bus>
void BasicM68020<Bus>::writeData(uint32_t a, int size, uint32_t v) {
    if (size == 0) {
        wr8(a, static_cast<uint8_t>(v));
    } else if (size == 1) {
        if (!(a & 1)) {
            wr16(a, static_cast<uint16_t>(v));
        } else {
            wr8(a, static_cast<uint8_t>(v >> 8));
            wr8(a + 1, static_cast<uint8_t>(v));
        }
    } else if (!(a & 1)) {
        wr32(a, v, (a & 2) ? 2 : 1);
    } else {
        wr8(a, static_cast<uint8_t>(v >> 24));
        wr16(a + 1, static_cast<uint16_t>(v >> 8));
        wr8(a + 3, static_cast<uint8_t>(v));
    }
}

// Resolves the indexed modes. For pc-relative use the base must be pc before the extension word is
// fetched. Words are consumed in stream order: format word, base displacement, outer displacement.
template <M68020BusType Bus>
uint32_t BasicM68020<Bus>::indexedAddress(uint32_t base) {
    uint16_t ext = fetchWord();
    auto index = [&] {
        // Bits 15 to 12 number all sixteen registers, data registers first. With bit 11 clear just
        // the low word is used, sign-extended.
        uint32_t x = regs[ext >> 12];
        if (!(ext & 0x0800)) x = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(x)));
        return x << ((ext >> 9) & 3);
    };
    // Brief form. With extension 0x1A04, base 0x1000 and D1 = 0x10, bit 11 takes D1 as a long, the
    // scale bits double it, and the result is 0x1000 + 4 + 0x20 = 0x1024.
    if (!(ext & 0x0100)) {
        cycles += 1;
        return base + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(ext & 0xFF))) + index();
    }
    cycles += 3;
    auto displacement = [&](int code) -> uint32_t {
        if (code == 3) {
            uint32_t hi = fetchWord();
            return hi << 16 | fetchWord();
        }
        if (code == 2) return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(fetchWord())));
        return 0;
    };
    uint32_t bd = displacement((ext >> 4) & 3);
    if (ext & 0x80) base = 0;
    bool indexSuppressed = (ext & 0x40) != 0;
    uint32_t x = indexSuppressed ? 0 : index();
    // These bits choose memory indirection. Zero means none; otherwise the low two bits size the
    // outer displacement with the same codes as the base one.
    int iis = ext & 7;
    if (iis == 0) return bd + base + x;
    uint32_t od = displacement(iis & 3);
    // From 4 up, the pointer is read first and the index added afterwards. Below 4, the index is
    // part of the pointer's own address.
    if (!indexSuppressed && iis >= 4) {
        uint32_t pointer = readData(bd + base, 2);
        return pointer + x + od;
    }
    uint32_t pointer = readData(bd + base + x, 2);
    return pointer + od;
}

// Returns the address for a memory mode and applies its register side effects, so call it once per
// operand and reuse the result. Callers must deal with modes 0 and 1 and the immediate mode (7,
// register 4) themselves: here those would be taken for absolute or pc-relative forms.
template <M68020BusType Bus>
uint32_t BasicM68020<Bus>::ea(int mode, int reg, int size) {
    switch (mode) {
    case 2: return A(reg);
    case 3: {
        uint32_t a = A(reg);
        A(reg) = a + static_cast<uint32_t>(step_(reg, size));
        return a;
    }
    case 4:
        A(reg) -= static_cast<uint32_t>(step_(reg, size));
        cycles += 1;
        return A(reg);
    case 5: return A(reg) + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(fetchWord())));
    case 6: return indexedAddress(A(reg));
    default:
        switch (reg) {
        case 0: return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(fetchWord())));
        case 1: {
            uint32_t hi = fetchWord();
            return hi << 16 | fetchWord();
        }
        case 2: {
            // The displacement counts from its own extension word, so pc is saved before the fetch
            // moves it. A word of 0x0010 at 0x1002 gives 0x1012.
            uint32_t base = pc;
            return base + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(fetchWord())));
        }
        default: return indexedAddress(pc);
        }
    }
}

// A byte immediate still takes a whole extension word, of which the high half is dropped.
template <M68020BusType Bus>
uint32_t BasicM68020<Bus>::immediate(int size) {
    if (size == 0) return fetchWord() & 0xFF;
    if (size == 1) return fetchWord();
    uint32_t hi = fetchWord();
    return hi << 16 | fetchWord();
}

// For memory modes the address stays in eaAddress, and writeDest relies on that to finish a
// read-modify-write without stepping the address register twice.
template <M68020BusType Bus>
uint32_t BasicM68020<Bus>::readOperand(int mode, int reg, int size) {
    if (mode == 0) return D(reg) & maskOf(size);
    if (mode == 1) return A(reg) & maskOf(size);
    if (mode == 7 && reg == 4) return immediate(size);
    uint32_t a = ea(mode, reg, size);
    eaAddress = a;
    return readData(a, size);
}

// Call this only after readOperand with the same mode and register, since eaAddress otherwise
// holds some earlier operand's address.
template <M68020BusType Bus>
void BasicM68020<Bus>::writeDest(int mode, int reg, int size, uint32_t v) {
    if (mode == 0)
        setDSized(reg, v, size);
    else
        writeData(eaAddress, size, v);
}

template <M68020BusType Bus>
bool BasicM68020<Bus>::condition(int cc) const {
    return m68k::testCondition(cc, flagN, flagZ, flagV, flagC);
}

// Serves both register and memory shifts: kind 0 is arithmetic, 1 logical, 2 rotate through X and
// 3 plain rotate. The plain rotate leaves X alone.
template <M68020BusType Bus>
uint32_t BasicM68020<Bus>::shift(int kind, bool left, uint32_t value, int count, int size) {
    const int bits = size == 0 ? 8 : size == 1 ? 16 : 32;
    const uint32_t mask = maskOf(size), msb = msbOf(size);
    value &= mask;
    uint32_t r = value;
    auto bit = [&](int n) { return n >= 0 && n < bits && ((value >> n) & 1) != 0; };
    flagV = false;
    if (count == 0) {
        // A zero count keeps X and clears C, except that the rotate through X copies X into C.
        flagC = kind == 2 ? flagX : false;
    } else {
        switch (kind) {
        case 0:
            if (left) {
                if (count < bits) {
                    r = static_cast<uint32_t>((static_cast<uint64_t>(value) << count) & mask);
                    flagC = flagX = bit(bits - count);
                    // the top count + 1 bits must be all equal
                    int top = count + 1 > bits ? bits : count + 1;
                    // Overflow means the sign bit changed at some point during the shift. Byte
                    // 0x40 shifted left by 1 has topMask 0xC0 and t = 0x40, neither zero nor full,
                    // so V is set.
                    uint32_t topMask = static_cast<uint32_t>(((uint64_t(1) << top) - 1) << (bits - top));
                    uint32_t t = value & topMask;
                    flagV = t != 0 && t != topMask;
                } else {
                    r = 0;
                    // At exactly the operand's width the last bit out is bit 0; beyond that, the
                    // last one out is a zero that was shifted in.
                    flagC = flagX = count == bits ? bit(0) : false;
                    flagV = value != 0;
                }
            } else {
                int64_t s = signExtend(value, size);
                if (count < bits) {
                    r = static_cast<uint32_t>(s >> count) & mask;
                    flagC = flagX = bit(count - 1);
                } else {
                    r = (value & msb) ? mask : 0;
                    flagC = flagX = (value & msb) != 0;
                }
            }
            break;
        case 1:
            if (left) {
                r = count < bits ? static_cast<uint32_t>((static_cast<uint64_t>(value) << count) & mask) : 0;
                flagC = flagX = count < bits ? bit(bits - count) : count == bits ? bit(0) : false;
            } else {
                r = count < bits ? value >> count : 0;
                flagC = flagX = count < bits ? bit(count - 1) : count == bits ? (value & msb) != 0 : false;
            }
            break;
        case 2: {
            // X joins the operand as an extra top bit, so a byte turns in a 9-bit ring and counts
            // repeat every 9. With X clear, 0x80 rotated left once gives 0x100: the result is 0,
            // and C and X are 1.
            int n = count % (bits + 1);
            if (n == 0) {
                flagC = flagX;
                break;
            }
            uint64_t wide = (static_cast<uint64_t>(flagX) << bits) | value;
            uint64_t all = (uint64_t(1) << (bits + 1)) - 1;
            if (!left) n = bits + 1 - n;
            wide = ((wide << n) | (wide >> (bits + 1 - n))) & all;
            r = static_cast<uint32_t>(wide) & mask;
            flagC = flagX = ((wide >> bits) & 1) != 0;
            break;
        }
        default: {
            int n = count % bits;
            // A multiple of the width leaves the value as it is. Skipping it also avoids a 32-bit
            // shift of a 32-bit value, which C++ leaves undefined. C is still taken from the
            // result.
            if (n != 0) {
                int l = left ? n : bits - n;
                r = static_cast<uint32_t>(((static_cast<uint64_t>(value) << l) | (value >> (bits - l))) & mask);
            }
            flagC = left ? (r & 1) != 0 : (r & msb) != 0;
            break;
        }
        }
    }
    setNZ(r, size);
    return r;
}

// ---------------------------------------------------------------------------
// Exceptions

template <M68020BusType Bus>
void BasicM68020<Bus>::vectorFetch(int vector) {
    // Adding four times the vector leaves the low two address bits of vbr unchanged, so testing
    // vbr is enough to pick the access pattern. Vector 8 is at vbr + 0x20.
    uint32_t a = vbr + 4u * static_cast<uint32_t>(vector);
    uint32_t target;
    if (vbr & 1) {
        uint32_t b0 = rd8(a);
        uint32_t w = rd16(a + 1);
        uint32_t b3 = rd8(a + 3);
        target = b0 << 24 | w << 8 | b3;
    } else {
        target = rd32(a, (vbr & 2) ? 2 : 1);
    }
    setPC(target);
}

// Builds the frame downwards from the stack in use, so the caller must already have switched
// stacks through setSR. From the final pointer up it holds the status word, the pc at +2 and the
// format word at +6; format 2 adds the instruction address at +8.
template <M68020BusType Bus>
void BasicM68020<Bus>::pushFrame(int format, int vector, uint32_t stackedPC, uint32_t instructionAddress,
                                 uint16_t srValue) {
    uint32_t sp = regs[15];
    uint32_t top = sp;
    const bool odd = sp & 1;
    if (format == 2) {
        top = sp - 4;
        writeData(top, 2, instructionAddress);
    }
    // The format fills the top four bits and the vector's table offset the rest: format 2 with
    // vector 9 gives 0x2024.
    uint16_t fv = static_cast<uint16_t>((format << 12) | (vector * 4));
    if (odd) {
        wr8(top - 2, static_cast<uint8_t>(fv >> 8));
        wr8(top - 1, static_cast<uint8_t>(fv));
        writeData(top - 6, 2, stackedPC);  // byte, word, byte
        wr8(top - 8, static_cast<uint8_t>(srValue >> 8));
        wr8(top - 7, static_cast<uint8_t>(srValue));
    } else {
        wr16(top - 2, fv);
        writeData(top - 6, 2, stackedPC);
        wr16(top - 8, srValue);
    }
    regs[15] = top - 8;
}

// The old status must be read before setSR and pushed after it, so that the frame lands on the
// supervisor stack yet records the interrupted state. Both trace bits are cleared: 0x8004 becomes
// 0x2004.
template <M68020BusType Bus>
void BasicM68020<Bus>::exception(int vector, int format, uint32_t stackedPC, uint32_t instructionAddress) {
    uint16_t old = sr();
    setSR(static_cast<uint16_t>((old & 0x1FFF) | 0x2000));
    pushFrame(format, vector, stackedPC, instructionAddress, old);
    vectorFetch(vector);
    cycles += 24;
    stopped = false;
}

// Stacks the address of the faulting instruction itself, so a plain return from the handler runs
// it again.
template <M68020BusType Bus>
void BasicM68020<Bus>::faultException(int vector) {
    if ((vector == 4 || vector == 10 || vector == 11) && detail::faultReportOn()) {
        std::string words;
        char buf[8];
        for (uint32_t i = 0; i < 6; ++i) {
            std::snprintf(buf, sizeof buf, "%04X ", busFetch16((instrPC + 2 * i) & addressMask));
            words += buf;
        }
        std::printf("FAULT vector %d at %08X: %s sp %08X d0-d3 %08X %08X %08X %08X a0-a3 %08X %08X %08X %08X\n", vector,
                    instrPC, words.c_str(), regs[15], regs[0], regs[1], regs[2], regs[3], regs[8], regs[9], regs[10],
                    regs[11]);
        std::fflush(stdout);
    }
    exception(vector, 0, instrPC, 0);
}

// Builds a 92-byte frame of format B. opRte drops the same number of bytes for that format, so the
// two sizes must agree.
template <M68020BusType Bus>
void BasicM68020<Bus>::busFaultException(int vector, uint32_t address) {
    uint16_t old = sr();
    setSR(static_cast<uint16_t>((old & 0x1FFF) | 0x2000));
    uint32_t sp = regs[15];
    uint32_t f = sp - 92;
    regs[15] = f;
    uint16_t fv = static_cast<uint16_t>(0xB000 | (vector * 4));
    if (!(sp & 1)) {
        // Zeroing comes first, since it would wipe the fields written below.
        for (uint32_t i = 0; i < 92; i += 2) wr16(f + i, 0);
        wr16(f, old);
        writeData(f + 2, 2, instrPC);
        wr16(f + 6, fv);
        wr16(f + 10, 0x0140);
        writeData(f + 16, 2, address);
    } else {
        for (uint32_t i = 0; i < 92; ++i) wr8(f + i, 0);
        wr8(f, static_cast<uint8_t>(old >> 8));
        wr8(f + 1, static_cast<uint8_t>(old));
        writeData(f + 2, 2, instrPC);
        wr8(f + 6, static_cast<uint8_t>(fv >> 8));
        wr8(f + 7, static_cast<uint8_t>(fv));
        wr8(f + 10, 0x01);
        wr8(f + 11, 0x40);
        writeData(f + 16, 2, address);
    }
    vectorFetch(vector);
    cycles += 40;
    stopped = false;
}

// Treats nmiPending as level 7. The mask is raised to the accepted level, so a request still held
// at that level does not interrupt again: from status 0x2004, level 4 gives 0x2404.
template <M68020BusType Bus>
void BasicM68020<Bus>::interruptException() {
    int level = nmiPending ? 7 : irqLevel;
    nmiPending = false;
    uint16_t old = sr();
    bool wasMaster = master;
    cycles += 6;
    int vector = bus->interruptAcknowledge(level) & 0xFF;
    cycles += 4;
    setSR(static_cast<uint16_t>((old & 0x18FF) | (level << 8) | 0x2000));
    pushFrame(0, vector, pc, 0, old);
    // If the master bit was set, a second frame of format 1 goes on the interrupt stack. Its
    // status word still has the master bit, which leads opRte back to the first frame.
    if (wasMaster) {
        uint16_t s2 = sr();
        setSR(static_cast<uint16_t>(s2 & 0xEFFF));
        pushFrame(1, vector, pc, 0, s2);
    }
    vectorFetch(vector);
    cycles += 20;
}

template <M68020BusType Bus>
void BasicM68020<Bus>::opRte() {
    if (!supervisor) return faultException(8);
    // Loops because a format 1 frame only leads to another: its status word switches back to the
    // master stack, where the next pass pops the real frame.
    for (;;) {
        uint32_t sp = regs[15];
        uint16_t fv = (sp & 1) ? static_cast<uint16_t>(rd8(sp + 6) << 8) : rd16(sp + 6);
        // The format lies in the high byte; the low byte is read for its bus access alone.
        if (sp & 1) rd8(sp + 7);
        int format = fv >> 12;
        uint32_t size;
        switch (format) {
        case 0:
        case 1: size = 8; break;
        case 2: size = 12; break;
        case 9: size = 20; break;
        case 0xA: size = 32; break;
        case 0xB: size = 92; break;
        // An unknown format raises vector 14 with the stack pointer still on the frame.
        default: return faultException(14);
        }
        uint16_t newSR = static_cast<uint16_t>(readData(sp, 1));
        uint32_t newPC = readData(sp + 2, 2);
        // The pointer has to move past the frame before switchStack changes stacks, or the frame
        // would be left behind on the old one.
        regs[15] = sp + size;
        storeSRBits(newSR);
        int target = stackFor(newSR);
        if (target != stackSel) switchStack(target);
        if (format == 1 && master) continue;
        setPC(newPC);
        cycles += 8;
        return;
    }
}

// ---------------------------------------------------------------------------
// Dispatch

template <M68020BusType Bus>
void BasicM68020<Bus>::execute(uint16_t op) {
    // The handler decodes its own fields from op. There is no default case, so a class without a
    // case here would silently do nothing.
    switch (decode_[op]) {
    case Op20::illegal:
    case Op20::bkpt: faultException(4); return;
    case Op20::lineA: faultException(10); return;
    case Op20::lineF: faultException(11); return;
    case Op20::oriCCR:
    case Op20::andiCCR:
    case Op20::eoriCCR: opLogicToCCR(op); return;
    case Op20::oriSR:
    case Op20::andiSR:
    case Op20::eoriSR: opLogicToSR(op); return;
    case Op20::ori:
    case Op20::andi:
    case Op20::subi:
    case Op20::addi:
    case Op20::eori:
    case Op20::cmpi: opImmediate(op); return;
    case Op20::bitImm: opBit(op, true); return;
    case Op20::bitReg: opBit(op, false); return;
    case Op20::movep: opMovep(op); return;
    case Op20::cmp2: opCmp2(op); return;
    case Op20::cas: opCas(op); return;
    case Op20::cas2: opCas2(op); return;
    case Op20::moves: opMoves(op); return;
    case Op20::moveB: opMove(op, 0); return;
    case Op20::moveW: opMove(op, 1); return;
    case Op20::moveL: opMove(op, 2); return;
    case Op20::moveaW: opMovea(op, 1); return;
    case Op20::moveaL: opMovea(op, 2); return;
    case Op20::negx:
    case Op20::clr:
    case Op20::neg:
    case Op20::not_: opSingle(op); return;
    case Op20::moveFromSR: opMoveFromSR(op, false); return;
    case Op20::moveFromCCR: opMoveFromSR(op, true); return;
    case Op20::moveToCCR: opMoveToCCR(op); return;
    case Op20::moveToSR: opMoveToSR(op); return;
    case Op20::chk: opChk(op); return;
    case Op20::nbcd: opNbcd(op); return;
    case Op20::tst: opTst(op); return;
    case Op20::lea: opLea(op); return;
    case Op20::pea: opPea(op); return;
    case Op20::extW:
    case Op20::extL:
    case Op20::extbL: opExt(op); return;
    case Op20::movemToMem: opMovemToMem(op); return;
    case Op20::movemToReg: opMovemToReg(op); return;
    case Op20::tas: opTas(op); return;
    case Op20::mulL: opMulL(op); return;
    case Op20::divL: opDivL(op); return;
    case Op20::linkW: opLink(op, false); return;
    case Op20::linkL: opLink(op, true); return;
    case Op20::unlk: opUnlk(op); return;
    case Op20::reset: opReset(); return;
    case Op20::stop: opStop(); return;
    case Op20::rtd: opRtd(); return;
    case Op20::rte: opRte(); return;
    case Op20::rts: opRts(); return;
    case Op20::rtr: opRtr(); return;
    case Op20::movec: opMovec(op); return;
    case Op20::jsr: opJsr(op); return;
    case Op20::jmp: opJmp(op); return;
    case Op20::scc: opScc(op); return;
    case Op20::dbcc: opDbcc(op); return;
    case Op20::trapcc: opTrapcc(op); return;
    case Op20::bsr: opBsr(op); return;
    case Op20::bra:
    case Op20::bcc: opBcc(op); return;
    case Op20::addq:
    case Op20::subq: opQuick(op); return;
    case Op20::orToD:
    case Op20::subToD:
    case Op20::cmp:
    case Op20::andToD:
    case Op20::addToD: opToRegister(op); return;
    case Op20::orToEA:
    case Op20::subToEA:
    case Op20::andToEA:
    case Op20::addToEA: opToMemory(op); return;
    case Op20::suba:
    case Op20::cmpa:
    case Op20::adda: opAddressArithmetic(op); return;
    case Op20::subx:
    case Op20::addx: opExtended(op); return;
    case Op20::eor: opEor(op); return;
    case Op20::cmpm: opCmpm(op); return;
    case Op20::exg: opExg(op); return;
    case Op20::divu: opDivu(op); return;
    case Op20::divs: opDivs(op); return;
    case Op20::mulu: opMulWord(op, false); return;
    case Op20::muls: opMulWord(op, true); return;
    case Op20::sbcd:
    case Op20::abcd: opBCD(op); return;
    case Op20::pack: opPack(op); return;
    case Op20::unpk: opUnpk(op); return;
    case Op20::shiftReg: opShiftRegister(op); return;
    case Op20::shiftMem: opShiftMemory(op); return;
    case Op20::bitfield: opBitfield(op); return;
    case Op20::swap: {
        uint32_t& d = D(op & 7);
        d = (d << 16) | (d >> 16);
        setLogic(d, 2);
        return;
    }
    case Op20::moveq: {
        // The byte is sign-extended to all 32 bits: 0x70FF loads D0 with 0xFFFFFFFF.
        uint32_t v = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(op & 0xFF)));
        D((op >> 9) & 7) = v;
        setLogic(v, 2);
        return;
    }
    // pc is already past the instruction, so the handler returns to the next one. TRAP #3 uses
    // vector 35.
    case Op20::trap: exception(32 + (op & 15), 0, pc, 0); return;
    case Op20::trapv:
        if (flagV) exception(7, 2, pc, instrPC);
        return;
    case Op20::nop: return;
    case Op20::moveToUSP:
        if (!supervisor) return faultException(8);
        setUSP(A(op & 7));
        return;
    case Op20::moveFromUSP:
        if (!supervisor) return faultException(8);
        A(op & 7) = usp();
        return;
    }
}

}  // namespace vantile::m68020

#include "cpu/m68020/M68020Handlers.hpp"
