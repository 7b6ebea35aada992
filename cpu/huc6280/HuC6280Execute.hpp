/*
 * Runs the processor one instruction at a time: execute fetches an opcode, lets a pending T flag
 * divert it to a memory form, and otherwise switches to a routine for its addressing mode. The
 * routines fetch their own operands through pc, and those that compute pass them to alu, which
 * sets the flags and returns the result for the caller to store. The order of cycle, lc and bus
 * calls is visible to the machine, so moving one changes timing even when the registers end up the
 * same. After a block move stops on its budget, resumeMove has to finish it before the next
 * execute.
 */
#pragma once
// The bodies of BasicHuC6280. Included by HuC6280.cpp for the virtual-bus processor,
// and by a machine that instantiates BasicHuC6280 with its own final bus class.

#include "cpu/huc6280/HuC6280.hpp"

#include <algorithm>
#include <cstdio>

namespace vantile::huc6280 {

// The page registers are cleared first, so the reset vector at 0xFFFE lies in bank 0 at offset
// 0x1FFE, which the two direct reads use. moveBudget and the BRK history keep their values.
template <HuC6280BusType Bus>
void BasicHuC6280<Bus>::power() {
    a = x = y = s = 0;
    mpr.fill(0);
    mpl = 0;
    setP(0x14);
    cs = 12;
    blockMove = moveStopped_ = false;
    uint8_t lo = bus->readPhysical(0, 0x1FFE);
    uint8_t hi = bus->readPhysical(0, 0x1FFF);
    pc = static_cast<uint16_t>(hi << 8 | lo);
}

// The order and width of the fields are the state format and must match load. A stopped block
// move, moveBudget and the BRK history are not part of it, so save between whole instructions.
template <HuC6280BusType Bus>
void BasicHuC6280<Bus>::save(StateWriter& w) const {
    w.u8(a); w.u8(x); w.u8(y); w.u8(s);
    w.u16(pc);
    for (uint8_t m : mpr) w.u8(m);
    w.u8(mpl);
    w.integer(cs);
    w.u8(p());
}

template <HuC6280BusType Bus>
void BasicHuC6280<Bus>::load(StateReader& r) {
    a = r.u8(); x = r.u8(); y = r.u8(); s = r.u8();
    pc = r.u16();
    for (auto& m : mpr) m = r.u8();
    mpl = r.u8();
    // Anything but 3 becomes 12, so cs holds one of the two real speeds whatever the state
    // contains.
    cs = r.integer() == 3 ? 3 : 12;
    setP(r.u8());
    // A move stopped before the load belongs to the replaced state, so it is dropped here and
    // cannot be resumed over the new registers.
    blockMove = moveStopped_ = false;
}

// ---------------------------------------------------------------------------------
// Arithmetic unit

template <HuC6280BusType Bus>
template <ALU op>
uint8_t BasicHuC6280<Bus>::alu(uint8_t v) {
    // Subtraction adds the complement of the operand, with carry set meaning no borrow, so both
    // operations share one sum. The result is returned, not stored: a changes when the caller
    // assigns it.
    if constexpr (op == ALU::adc || op == ALU::sbc) {
        int w = op == ALU::adc ? v : (v ^ 0xFF);
        // Decimal mode costs one more cycle, charged after the operand has been read, and leaves V
        // as it was. low is the sum of the low digits with carry, used to decide whether that
        // digit needs correcting.
        if (fD) {
            cycle();
            int sum = a + w + fC;
            int low = (a & 0x0F) + (w & 0x0F) + fC;
            if constexpr (op == ALU::adc) {
                // 0x58 + 0x46 with carry clear: sum is 0x9E and low is 14, so adding 6 gives 0xA4;
                // that is above 0x9F, so adding 0x60 gives 0x104, which is 04 with carry set. The
                // low digit has to be corrected first, since its carry can push the high digit
                // past 9.
                if (low > 9) sum += 6;
                if (sum > 0x9F) sum += 0x60;
                fC = sum > 0xFF;
            } else {
                // Carry is taken before the corrections, which would disturb it. 0x42 - 0x13 with
                // carry set: w is 0xEC, sum is 0x12F and low is 0x0F, so there is no high borrow
                // but a low one, and taking 6 away leaves 0x29 with carry still set.
                fC = sum > 0xFF;
                if (sum <= 0xFF) sum -= 0x60;
                if (low < 0x10) sum -= 6;
            }
            uint8_t r = static_cast<uint8_t>(sum);
            setZN(r);
            return r;
        }
        int sum = a + w + fC;
        uint8_t r = static_cast<uint8_t>(sum);
        fC = sum > 0xFF;
        // V is set when both inputs share a sign that the result lacks: 0x50 + 0x50 = 0xA0 sets
        // it. For sbc, w is already complemented, so the same test holds.
        fV = (~(a ^ w) & (a ^ r)) & 0x80;
        setZN(r);
        return r;
    } else if constexpr (op == ALU::and_) {
        uint8_t r = a & v; setZN(r); return r;
    } else if constexpr (op == ALU::ora) {
        uint8_t r = a | v; setZN(r); return r;
    } else if constexpr (op == ALU::eor) {
        uint8_t r = a ^ v; setZN(r); return r;
    } else if constexpr (op == ALU::asl) {
        fC = v & 0x80;
        uint8_t r = static_cast<uint8_t>(v << 1); setZN(r); return r;
    } else if constexpr (op == ALU::lsr) {
        fC = v & 1;
        uint8_t r = v >> 1; setZN(r); return r;
    } else if constexpr (op == ALU::rol) {
        // The old carry is shifted in before fC takes the bit shifted out; swapping these two
        // lines would rotate the wrong bit in.
        uint8_t r = static_cast<uint8_t>(v << 1 | fC);
        fC = v & 0x80; setZN(r); return r;
    } else if constexpr (op == ALU::ror) {
        uint8_t r = static_cast<uint8_t>(fC << 7 | v >> 1);
        fC = v & 1; setZN(r); return r;
    } else if constexpr (op == ALU::bit) {
        // N and V copy bits 7 and 6 of the operand, not of the AND. Returning a lets the
        // dispatcher assign the result like any other while the accumulator stays the same.
        fZ = (a & v) == 0; fV = v & 0x40; fN = v & 0x80; return a;
    } else if constexpr (op == ALU::cmp || op == ALU::cpx || op == ALU::cpy) {
        uint8_t reg = op == ALU::cmp ? a : op == ALU::cpx ? x : y;
        // Carry means no borrow: 0x40 against 0x41 clears C and sets N, since the difference is
        // 0xFF. The register is returned unchanged for the caller's assignment.
        fC = reg >= v; fZ = reg == v; fN = static_cast<uint8_t>(reg - v) & 0x80;
        return reg;
    } else if constexpr (op == ALU::dec) {
        uint8_t r = static_cast<uint8_t>(v - 1); setZN(r); return r;
    } else if constexpr (op == ALU::inc) {
        uint8_t r = static_cast<uint8_t>(v + 1); setZN(r); return r;
    } else if constexpr (op == ALU::ld) {
        setZN(v); return v;
    } else if constexpr (op == ALU::trb || op == ALU::tsb) {
        // Z tests a against the old byte, and N and V also come from the old byte, not from the
        // one returned to be written back.
        fZ = (a & v) == 0; fV = v & 0x40; fN = v & 0x80;
        return op == ALU::trb ? static_cast<uint8_t>(v & ~a) : static_cast<uint8_t>(v | a);
    }
}

// ---------------------------------------------------------------------------------
// Addressing modes

template <HuC6280BusType Bus>
template <ALU op>
uint8_t BasicHuC6280<Bus>::immediate() {
    // The operand fetch is the last cycle, so lc goes before it. With the opcode fetch charged by
    // execute, the instruction takes 2 cycles.
    lc();
    cycle();
    return alu<op>(fetch());
}

template <HuC6280BusType Bus>
template <ALU op>
uint8_t BasicHuC6280<Bus>::implied(uint8_t reg) {
    lc();
    cycle();
    return alu<op>(reg);
}

// The indexed address is cut to 8 bits, so it stays in the zero page: 0xF0 with index 0x20 reads
// 0x10. The operand is read before alu runs, which puts the decimal cycle of adc and sbc after the
// lc sample.
template <HuC6280BusType Bus>
template <ALU op>
uint8_t BasicHuC6280<Bus>::zeroPageRead(uint8_t index) {
    cycle();
    uint8_t z = fetch();
    cycle();
    lc();
    cycle();
    return alu<op>(readZP(static_cast<uint8_t>(z + index)));
}

// The index is added before the page register is chosen, so it may carry into another 8 KiB page:
// 0x1FFF + 1 reads 0x2000 through mpr[1]. A sum past 0xFFFF wraps to 0.
template <HuC6280BusType Bus>
template <ALU op>
uint8_t BasicHuC6280<Bus>::absoluteRead(uint8_t index) {
    cycle();
    uint8_t lo = fetch();
    cycle();
    uint8_t hi = fetch();
    cycle();
    lc();
    cycle();
    return alu<op>(read(static_cast<uint16_t>((hi << 8 | lo) + index)));
}

// The index moves the zero-page pointer, not the address it holds. Both the indexed position and
// the pointer's second byte wrap, so a pointer at 0xFF takes its high byte from 0x00.
template <HuC6280BusType Bus>
template <ALU op>
uint8_t BasicHuC6280<Bus>::indirectRead(uint8_t index) {
    cycle();
    uint8_t z = fetch();
    cycle();
    cycle();
    uint16_t pointer = zpWord(static_cast<uint8_t>(z + index));
    cycle();
    lc();
    cycle();
    return alu<op>(read(pointer));
}

// Here y is added to the pointer after it is read, unlike indirectRead, and the 16-bit sum can
// cross into another bank. No extra cycle is charged for crossing a page.
template <HuC6280BusType Bus>
template <ALU op>
uint8_t BasicHuC6280<Bus>::indirectYRead() {
    cycle();
    uint8_t z = fetch();
    cycle();
    cycle();
    uint16_t pointer = zpWord(z);
    cycle();
    lc();
    cycle();
    return alu<op>(read(static_cast<uint16_t>(pointer + y)));
}

// Takes the same cycles as zeroPageRead, but touches no flags. The value is passed in, so one
// routine serves the stores of a, x, y and zero.
template <HuC6280BusType Bus>
void BasicHuC6280<Bus>::zeroPageWrite(uint8_t v, uint8_t index) {
    cycle();
    uint8_t z = fetch();
    cycle();
    lc();
    cycle();
    writeZP(static_cast<uint8_t>(z + index), v);
}

template <HuC6280BusType Bus>
void BasicHuC6280<Bus>::absoluteWrite(uint8_t v, uint8_t index) {
    cycle();
    uint8_t lo = fetch();
    cycle();
    uint8_t hi = fetch();
    cycle();
    lc();
    cycle();
    write(static_cast<uint16_t>((hi << 8 | lo) + index), v);
}

template <HuC6280BusType Bus>
void BasicHuC6280<Bus>::indirectWrite(uint8_t v, uint8_t index) {
    cycle();
    uint8_t z = fetch();
    cycle();
    cycle();
    uint16_t pointer = zpWord(static_cast<uint8_t>(z + index));
    cycle();
    lc();
    cycle();
    write(pointer, v);
}

template <HuC6280BusType Bus>
void BasicHuC6280<Bus>::indirectYWrite(uint8_t v) {
    cycle();
    uint8_t z = fetch();
    cycle();
    cycle();
    uint16_t pointer = zpWord(z);
    cycle();
    lc();
    cycle();
    write(static_cast<uint16_t>(pointer + y), v);
}

// The address is worked out once and used for both the read and the write, with the index wrapping
// inside the zero page. The result goes to memory and the accumulator is left alone.
template <HuC6280BusType Bus>
template <ALU op>
void BasicHuC6280<Bus>::zeroPageModify(uint8_t index) {
    cycle();
    uint8_t z = static_cast<uint8_t>(fetch() + index);
    cycle();
    cycle();
    cycle();
    uint8_t r = alu<op>(readZP(z));
    lc();
    cycle();
    writeZP(z, r);
}

template <HuC6280BusType Bus>
template <ALU op>
void BasicHuC6280<Bus>::absoluteModify(uint8_t index) {
    cycle();
    uint8_t lo = fetch();
    cycle();
    uint8_t hi = fetch();
    uint16_t address = static_cast<uint16_t>((hi << 8 | lo) + index);
    cycle();
    cycle();
    cycle();
    uint8_t r = alu<op>(read(address));
    // The read and the arithmetic come before the sample point, and the write belongs to the last
    // cycle. A device at this address sees exactly one read followed by one write.
    lc();
    cycle();
    write(address, r);
}

// ---------------------------------------------------------------------------------
// Branches, jumps, calls, stack and flags

template <HuC6280BusType Bus>
void BasicHuC6280<Bus>::branch(bool taken) {
    // An untaken branch costs 2 cycles with the opcode and a taken one 4, so lc falls at a
    // different place on each path.
    if (!taken) {
        lc();
        cycle();
        // The offset is still fetched, which moves pc to the next instruction.
        fetch();
        return;
    }
    cycle();
    int8_t offset = static_cast<int8_t>(fetch());
    cycle();
    lc();
    cycle();
    // The offset counts from the byte after the branch: at 0x8000, an offset of 0xFE is -2 from
    // 0x8002 and loops back to 0x8000.
    pc = static_cast<uint16_t>(pc + offset);
}

template <HuC6280BusType Bus>
void BasicHuC6280<Bus>::jumpAbsolute() {
    cycle();
    uint8_t lo = fetch();
    cycle();
    uint8_t hi = fetch();
    lc();
    cycle();
    pc = static_cast<uint16_t>(hi << 8 | lo);
}

// The second pointer byte comes from the next 16-bit address, carrying across pages: a pointer at
// 0x12FF takes its high byte from 0x1300.
template <HuC6280BusType Bus>
void BasicHuC6280<Bus>::jumpIndirect(uint8_t index) {
    cycle();
    uint8_t lo = fetch();
    cycle();
    uint8_t hi = fetch();
    uint16_t pointer = static_cast<uint16_t>((hi << 8 | lo) + index);
    cycles(3);
    uint8_t tlo = read(pointer);
    lc();
    cycle();
    uint8_t thi = read(static_cast<uint16_t>(pointer + 1));
    pc = static_cast<uint16_t>(thi << 8 | tlo);
}

template <HuC6280BusType Bus>
void BasicHuC6280<Bus>::callAbsolute() {
    cycle();
    uint8_t lo = fetch();
    cycle();
    uint8_t hi = fetch();
    // The pushed address is that of the instruction's last byte, not the next instruction: a call
    // at 0x8000 pushes 0x8002, and returnSubroutine adds the 1 that gives 0x8003.
    uint16_t back = static_cast<uint16_t>(pc - 1);
    cycles(3);
    push(static_cast<uint8_t>(back >> 8));
    lc();
    cycle();
    push(static_cast<uint8_t>(back));
    pc = static_cast<uint16_t>(hi << 8 | lo);
}

// Pushes the same kind of return address as callAbsolute, so returnSubroutine ends both: from
// 0x8000 it pushes 0x8001. pc itself still points past the offset when the offset is added.
template <HuC6280BusType Bus>
void BasicHuC6280<Bus>::branchSubroutine() {
    cycle();
    int8_t offset = static_cast<int8_t>(fetch());
    uint16_t back = static_cast<uint16_t>(pc - 1);
    cycles(5);
    push(static_cast<uint8_t>(back >> 8));
    lc();
    cycle();
    push(static_cast<uint8_t>(back));
    pc = static_cast<uint16_t>(pc + offset);
}

template <HuC6280BusType Bus>
void BasicHuC6280<Bus>::returnSubroutine() {
    cycles(4);
    uint8_t lo = pull();
    cycle();
    uint8_t hi = pull();
    lc();
    cycle();
    pc = static_cast<uint16_t>((hi << 8 | lo) + 1);
}

// The stacked address is used as it stands, without the 1 that returnSubroutine adds, because
// interrupt and breakInstruction push pc itself. Restoring P also brings back T, so an instruction
// interrupted right after SET still runs in its memory form.
template <HuC6280BusType Bus>
void BasicHuC6280<Bus>::returnInterrupt() {
    cycles(4);
    setP(pull());
    cycle();
    uint8_t lo = pull();
    lc();
    cycle();
    uint8_t hi = pull();
    pc = static_cast<uint16_t>(hi << 8 | lo);
}

template <HuC6280BusType Bus>
void BasicHuC6280<Bus>::breakInstruction() {
    // The report has to come before the fetch below, while pc is one past the opcode.
    if (brksTraced < brkTraces_) brkReport();
    cycle();
    // Skips the byte after the opcode, so the pushed return address is that of the BRK plus 2.
    fetch();
    cycles(2);
    push(static_cast<uint8_t>(pc >> 8));
    cycle();
    push(static_cast<uint8_t>(pc));
    cycle();
    // Bit 4 is set here and cleared by interrupt, which is how a handler behind vectorIRQ2 can
    // tell a BRK from a request. P is pushed before I, D and T change, so the return restores
    // them.
    push(p() | 0x10);
    fI = true;
    fD = false;
    fT = false;
    cycle();
    uint8_t lo = read(vectorIRQ2);
    lc();
    cycle();
    uint8_t hi = read(vectorIRQ2 + 1);
    pc = static_cast<uint16_t>(hi << 8 | lo);
}

template <HuC6280BusType Bus>
void BasicHuC6280<Bus>::brkReport() {
    ++brksTraced;
    uint16_t at = static_cast<uint16_t>(pc - 1);
    std::fprintf(stderr, "BRK at %02x:%04x, mpr", bankOf(at), at);
    for (uint8_t m : mpr) std::fprintf(stderr, " %02x", m);
    std::fprintf(stderr, "\n  before:");
    // The last entry is the BRK itself, since execute records an instruction before running it.
    // With historyIndex at 70, count is 64 and the walk starts at slot 6, the oldest one still
    // held.
    int64_t count = historyIndex < 64 ? historyIndex : 64;
    for (int64_t i = 0; i < count; ++i) {
        uint32_t h = history[static_cast<size_t>((historyIndex - count + i) % 64)];
        if (i > 0 && i % 8 == 0) std::fprintf(stderr, "\n         ");
        std::fprintf(stderr, " %02x:%04x", h >> 16, h & 0xFFFF);
    }
    std::fprintf(stderr, "\n");
}

// Does not look at fI: the machine decides whether to call it, between instructions. The stack
// layout matches breakInstruction, so returnInterrupt undoes both.
template <HuC6280BusType Bus>
void BasicHuC6280<Bus>::interrupt(uint16_t vector) {
    cycles(4);
    push(static_cast<uint8_t>(pc >> 8));
    cycle();
    push(static_cast<uint8_t>(pc));
    cycle();
    // Pushed before the flags below change. The T bit has to be cleared afterwards, or the
    // handler's first instruction could run in a memory form meant for the interrupted program.
    push(p() & ~0x10);
    fI = true;
    fD = false;
    fT = false;
    cycle();
    uint8_t lo = read(vector);
    lc();
    cycle();
    uint8_t hi = read(static_cast<uint16_t>(vector + 1));
    pc = static_cast<uint16_t>(hi << 8 | lo);
}

template <HuC6280BusType Bus>
void BasicHuC6280<Bus>::pushRegister(uint8_t v) {
    cycle();
    lc();
    cycle();
    push(v);
}

template <HuC6280BusType Bus>
uint8_t BasicHuC6280<Bus>::pullRegister() {
    cycles(2);
    lc();
    cycle();
    uint8_t v = pull();
    setZN(v);
    return v;
}

// Unlike pullRegister, this sets all the flags from the byte, with B forced on. A pulled bit 5
// sets T, so the next instruction may take its memory form.
template <HuC6280BusType Bus>
void BasicHuC6280<Bus>::pullStatus() {
    cycles(2);
    lc();
    cycle();
    setP(pull() | 0x10);
}

template <HuC6280BusType Bus>
uint8_t BasicHuC6280<Bus>::transfer(uint8_t v) {
    lc();
    cycle();
    setZN(v);
    return v;
}

template <HuC6280BusType Bus>
void BasicHuC6280<Bus>::flagInstruction(bool& flag, bool value) {
    // The sample comes before the flag changes, so a machine that looks at fI in lastCycle sees
    // the value from before a CLI or SEI.
    lc();
    cycle();
    flag = value;
}

template <HuC6280BusType Bus>
void BasicHuC6280<Bus>::nop() {
    lc();
    cycle();
}

// ---------------------------------------------------------------------------------
// Instructions of this part

// The memory forms (T set): the operation runs on `target`, the zero-page byte at X,
// in place of the accumulator, and the result goes back there; the accumulator is kept.
template <HuC6280BusType Bus>
template <ALU op>
void BasicHuC6280<Bus>::memoryOperate(uint8_t target, uint8_t v) {
    // alu works on a, so the target is placed there for the length of the operation and the
    // accumulator put back after. The flags of the result stay. The decimal cycle of adc falls
    // before lc here, because the write-back still follows.
    uint8_t kept = a;
    a = target;
    a = alu<op>(v);
    lc();
    cycle();
    writeZP(x, a);
    a = kept;
}

template <HuC6280BusType Bus>
template <ALU op>
void BasicHuC6280<Bus>::memoryImmediate() {
    cycle();
    uint8_t target = readZP(x);
    cycle();
    uint8_t v = fetch();
    memoryOperate<op>(target, v);
}

// x picks the target, and for the indexed opcodes it moves the operand as well: with x = 0x10 and
// operand byte 0x20, the target is zero-page 0x10 and the operand comes from 0x30.
template <HuC6280BusType Bus>
template <ALU op>
void BasicHuC6280<Bus>::memoryZeroPage(uint8_t index) {
    cycle();
    uint8_t target = readZP(x);
    cycle();
    uint8_t z = fetch();
    cycles(2);
    uint8_t v = readZP(static_cast<uint8_t>(z + index));
    memoryOperate<op>(target, v);
}

// The target is read before the operand bytes are fetched, and written back after the operand is
// read. The index may be x or y, but the target stays at x.
template <HuC6280BusType Bus>
template <ALU op>
void BasicHuC6280<Bus>::memoryAbsolute(uint8_t index) {
    cycle();
    uint8_t target = readZP(x);
    cycle();
    uint8_t lo = fetch();
    cycle();
    uint8_t hi = fetch();
    cycles(2);
    uint8_t v = read(static_cast<uint16_t>((hi << 8 | lo) + index));
    memoryOperate<op>(target, v);
}

template <HuC6280BusType Bus>
template <ALU op>
void BasicHuC6280<Bus>::memoryIndirect(uint8_t index) {
    cycle();
    uint8_t target = readZP(x);
    cycle();
    uint8_t z = fetch();
    cycles(2);
    uint16_t pointer = zpWord(static_cast<uint8_t>(z + index));
    cycles(2);
    uint8_t v = read(pointer);
    memoryOperate<op>(target, v);
}

// y is added to the fetched pointer, while x still chooses the target, so both registers matter to
// this form.
template <HuC6280BusType Bus>
template <ALU op>
void BasicHuC6280<Bus>::memoryIndirectY() {
    cycle();
    uint8_t target = readZP(x);
    cycle();
    uint8_t z = fetch();
    cycles(2);
    uint16_t pointer = zpWord(z);
    cycles(2);
    uint8_t v = read(static_cast<uint16_t>(pointer + y));
    memoryOperate<op>(target, v);
}

// Returns false without charging a cycle or fetching anything, so execute can go on to the normal
// switch with the same opcode.
template <HuC6280BusType Bus>
bool BasicHuC6280<Bus>::memoryForm(uint8_t opcode) {
#define VHUC_MEMORY_GROUP(base, OP)                                 \
    case base + 0x09: memoryImmediate<OP>(); return true;           \
    case base + 0x05: memoryZeroPage<OP>(0); return true;           \
    case base + 0x15: memoryZeroPage<OP>(x); return true;           \
    case base + 0x0D: memoryAbsolute<OP>(0); return true;           \
    case base + 0x1D: memoryAbsolute<OP>(x); return true;           \
    case base + 0x19: memoryAbsolute<OP>(y); return true;           \
    case base + 0x01: memoryIndirect<OP>(x); return true;           \
    case base + 0x12: memoryIndirect<OP>(0); return true;           \
    case base + 0x11: memoryIndirectY<OP>(); return true;
    // ORA, AND, EOR and ADC have memory forms here. SBC, CMP and the loads do not: after SET they
    // work on the accumulator as usual.
    switch (opcode) {
        VHUC_MEMORY_GROUP(0x00, ALU::ora)
        VHUC_MEMORY_GROUP(0x20, ALU::and_)
        VHUC_MEMORY_GROUP(0x40, ALU::eor)
        VHUC_MEMORY_GROUP(0x60, ALU::adc)
        default: return false;
    }
#undef VHUC_MEMORY_GROUP
}

// A whole move costs 17 cycles and 6 for each byte, before any the devices add: 14 to fetch the
// operands and save the registers, then 3 to restore them. Addresses are translated for each byte,
// so a move can run across 8 KiB pages and wraps at 64 KiB.
template <HuC6280BusType Bus>
template <Block kind>
void BasicHuC6280<Bus>::blockMoveInstruction(bool resuming) {
    uint16_t source, destination, length;
    bool second = false;
    if (resuming) [[unlikely]] {
        // The operands were fetched and the registers pushed before the stop, so neither may
        // happen again.
        source = moveSource_, destination = moveDestination_, length = moveLength_, second = moveSecond_;
    } else {
        cycle();
        uint8_t sl = fetch();
        cycle();
        uint8_t sh = fetch();
        cycle();
        uint8_t dl = fetch();
        cycle();
        uint8_t dh = fetch();
        cycle();
        uint8_t ll = fetch();
        cycle();
        uint8_t lh = fetch();
        source = static_cast<uint16_t>(sh << 8 | sl);
        destination = static_cast<uint16_t>(dh << 8 | dl);
        length = static_cast<uint16_t>(lh << 8 | ll);
        cycle();
        // y, a and x are saved on the program's own stack and pulled in reverse at the end. A move
        // that writes over those three bytes changes the registers it returns with.
        push(y);
        cycle();
        push(a);
        cycle();
        push(x);
        cycles(4);
        blockMove = true;
    }
    // The bytes moved now: all that are left (a length of 0 moves 65,536), or as many as
    // the budget lasts for (each takes at least 6 cycles).
    const uint32_t left = length ? length : 65536;
    uint32_t now = left;
    // The test for unbounded also keeps the rounding below from overflowing INT64_MAX.
    if (moveBudget != unbounded) [[unlikely]] {
        const int64_t perByte = 6 * int64_t(cs);
        // Rounds up to whole bytes: a budget of 100 at high speed is 18 clocks a byte, so 6 bytes
        // move. The lower bound of 1 makes each call progress even on a budget of 0, and the upper
        // bound stops at the length.
        now = uint32_t(std::clamp<int64_t>((moveBudget + perByte - 1) / perByte, 1, left));
    }
    // At least one byte moves, so this is at most 65,535 and fits the 16-bit moveLength_.
    const uint32_t after = left - now;
    do {
        cycle();
        uint8_t v = read(source);
        cycle();
        write(destination, v);
        if constexpr (kind == Block::tii) {
            ++source; ++destination;
        } else if constexpr (kind == Block::tdd) {
            --source; --destination;
        } else if constexpr (kind == Block::tin) {
            ++source;
        } else if constexpr (kind == Block::tia) {
            ++source;
            // The destination alternates between two neighbouring addresses: from 0x2000 the bytes
            // go to 0x2000, 0x2001, 0x2000 and so on. tai does the same with the source.
            destination = static_cast<uint16_t>(destination + (second ? -1 : 1));
        } else {
            source = static_cast<uint16_t>(source + (second ? -1 : 1));
            ++destination;
        }
        cycles(4);
        // The phase is part of the saved progress: without it, a move stopped after an odd number
        // of bytes would step the wrong way when resumed.
        if constexpr (kind == Block::tia || kind == Block::tai) second = !second;
    } while (--now != 0);
    if (after != 0) [[unlikely]] {
        // blockMove stays true, the registers stay on the stack and lc has not run, so the
        // instruction is still open. The stored length cannot be 0 here, so resuming does not
        // mistake it for 65,536.
        moveStopped_ = true;
        moveKind_ = kind;
        moveSource_ = source, moveDestination_ = destination, moveLength_ = uint16_t(after), moveSecond_ = second;
        return;
    }
    blockMove = false;
    cycle();
    x = pull();
    cycle();
    a = pull();
    lc();
    cycle();
    y = pull();
}

template <HuC6280BusType Bus>
void BasicHuC6280<Bus>::resumeMove() {
    // Cleared first, because the move may set it again: each call is given the full moveBudget, so
    // a long move can take several calls. Call this only while moveStopped is true, since the move
    // fields hold nothing useful otherwise.
    moveStopped_ = false;
    switch (moveKind_) {
        case Block::tii: blockMoveInstruction<Block::tii>(true); break;
        case Block::tdd: blockMoveInstruction<Block::tdd>(true); break;
        case Block::tin: blockMoveInstruction<Block::tin>(true); break;
        case Block::tia: blockMoveInstruction<Block::tia>(true); break;
        case Block::tai: blockMoveInstruction<Block::tai>(true); break;
    }
}

// A read and a write of the same zero-page byte with one bit cleared; for bit 3 the byte is ANDed
// with 0xF7. No flags change, and neither do they in setMemoryBit.
template <HuC6280BusType Bus>
void BasicHuC6280<Bus>::resetMemoryBit(int bit) {
    cycle();
    uint8_t z = fetch();
    cycles(4);
    uint8_t v = readZP(z);
    lc();
    cycle();
    writeZP(z, static_cast<uint8_t>(v & ~(1 << bit)));
}

template <HuC6280BusType Bus>
void BasicHuC6280<Bus>::setMemoryBit(int bit) {
    cycle();
    uint8_t z = fetch();
    cycles(4);
    uint8_t v = readZP(z);
    lc();
    cycle();
    writeZP(z, static_cast<uint8_t>(v | (1 << bit)));
}

template <HuC6280BusType Bus>
void BasicHuC6280<Bus>::branchOnBit(int bit, bool set) {
    cycle();
    uint8_t z = fetch();
    cycle();
    int8_t offset = static_cast<int8_t>(fetch());
    cycles(2);
    lc();
    cycle();
    uint8_t v = readZP(z);
    // The two cycles of a taken branch come after lc, since the byte that decides it is read in
    // the cycle after the sample. The offset counts from the end of the three-byte instruction.
    if (((v >> bit) & 1) == set) {
        cycles(2);
        pc = static_cast<uint16_t>(pc + offset);
    }
}

// The mask is the first operand byte and the address the second. Only Z depends on the mask: N and
// V copy bits 7 and 6 of the memory byte, and the accumulator plays no part.
template <HuC6280BusType Bus>
void BasicHuC6280<Bus>::testZeroPage(uint8_t index) {
    cycle();
    uint8_t mask = fetch();
    cycle();
    uint8_t z = fetch();
    cycles(3);
    lc();
    cycle();
    uint8_t v = readZP(static_cast<uint8_t>(z + index));
    fZ = (mask & v) == 0;
    fV = v & 0x40;
    fN = v & 0x80;
}

template <HuC6280BusType Bus>
void BasicHuC6280<Bus>::testAbsolute(uint8_t index) {
    cycle();
    uint8_t mask = fetch();
    cycle();
    uint8_t lo = fetch();
    cycle();
    uint8_t hi = fetch();
    cycles(3);
    lc();
    cycle();
    uint8_t v = read(static_cast<uint16_t>((hi << 8 | lo) + index));
    fZ = (mask & v) == 0;
    fV = v & 0x40;
    fN = v & 0x80;
}

template <HuC6280BusType Bus>
void BasicHuC6280<Bus>::transferAccumulatorToMPR() {
    cycle();
    uint8_t mask = fetch();
    cycles(2);
    lc();
    cycle();
    // More than one bit may be set, and each chosen page gets the same bank; a mask of 0x04 remaps
    // 0x4000-0x5FFF. The operand is fetched before the change, while the next opcode already goes
    // through the new mapping. A mask of 0 leaves mpl alone too.
    for (int k = 0; k < 8; ++k) {
        if (mask & (1 << k)) {
            mpr[static_cast<size_t>(k)] = a;
            mpl = a;
        }
    }
}

template <HuC6280BusType Bus>
void BasicHuC6280<Bus>::transferMPRToAccumulator() {
    cycle();
    uint8_t mask = fetch();
    cycle();
    lc();
    cycle();
    // Several chosen registers are ANDed together: mask 0x03 with banks 0xF8 and 0xF1 gives 0xF0.
    // A mask of 0 returns what mpl last held, from either transfer direction. No flags change.
    if (mask != 0) {
        uint8_t v = 0xFF;
        for (int k = 0; k < 8; ++k)
            if (mask & (1 << k)) v &= mpr[static_cast<size_t>(k)];
        mpl = v;
    }
    a = mpl;
}

template <HuC6280BusType Bus>
void BasicHuC6280<Bus>::storeImplied(int port) {
    cycle();
    uint8_t v = fetch();
    cycles(2);
    lc();
    bus->store(port, v);
}

// Takes references so one routine serves the three register pairs. The flags stay as they were,
// unlike in transfer.
template <HuC6280BusType Bus>
void BasicHuC6280<Bus>::lastCycleSwap(uint8_t& r1, uint8_t& r2) {
    cycle();
    lc();
    cycle();
    uint8_t t = r1;
    r1 = r2;
    r2 = t;
}

template <HuC6280BusType Bus>
void BasicHuC6280<Bus>::clearRegister(uint8_t& r) {
    lc();
    cycle();
    r = 0;
}

template <HuC6280BusType Bus>
void BasicHuC6280<Bus>::setSpeed(int newCs) {
    cycle();
    // The first cycle still runs at the old speed and the last one at the new: going from low to
    // high, the instruction's cycles cost 12, 12 and 3 clocks.
    cs = newCs;
    lc();
    cycle();
}

template <HuC6280BusType Bus>
void BasicHuC6280<Bus>::setInstruction() {
    lc();
    cycle();
    // Set after execute has cleared T for this instruction, so it holds for the next one.
    fT = true;
}

// ---------------------------------------------------------------------------------
// Dispatch

template <HuC6280BusType Bus>
void BasicHuC6280<Bus>::execute() {
    if (brkTraces_ > 0) {
        // Recorded before anything runs, so the bank is the one the opcode is fetched from, even
        // if the instruction remaps it. Nothing is recorded unless BRK reports are wanted.
        history[static_cast<size_t>(historyIndex % 64)] = static_cast<uint32_t>(bankOf(pc)) << 16 | pc;
        ++historyIndex;
    }
    cycle();
    uint8_t opcode = fetch();
    if (fT) {
        // Cleared before dispatch, so T lasts for one instruction whether or not that opcode has a
        // memory form, and a P pushed by that instruction shows it clear.
        fT = false;
        if (memoryForm(opcode)) return;
    }

// Every result is assigned to a, which suits cmp too because alu returns the accumulator unchanged
// for it. The 0x80 row is missing since its opcodes are stores.
#define VHUC_READ_GROUP(base, OP)                                   \
    case base + 0x01: a = indirectRead<OP>(x); break;               \
    case base + 0x05: a = zeroPageRead<OP>(0); break;               \
    case base + 0x09: a = immediate<OP>(); break;                   \
    case base + 0x0D: a = absoluteRead<OP>(0); break;               \
    case base + 0x11: a = indirectYRead<OP>(); break;               \
    case base + 0x12: a = indirectRead<OP>(0); break;               \
    case base + 0x15: a = zeroPageRead<OP>(x); break;               \
    case base + 0x19: a = absoluteRead<OP>(y); break;               \
    case base + 0x1D: a = absoluteRead<OP>(x); break;
// The indexed cases use x; the 0x0A column works on the accumulator itself.
#define VHUC_SHIFT_GROUP(base, OP)                                  \
    case base + 0x06: zeroPageModify<OP>(0); break;                 \
    case base + 0x0A: a = implied<OP>(a); break;                    \
    case base + 0x0E: absoluteModify<OP>(0); break;                 \
    case base + 0x16: zeroPageModify<OP>(x); break;                 \
    case base + 0x1E: absoluteModify<OP>(x); break;
// The bit number is the high digit of the opcode, plus 8 for the set forms: for bit 3, 0x37 clears
// it, 0xB7 sets it, 0x3F branches when it is clear and 0xBF when it is set.
#define VHUC_BIT_GROUP(n)                                           \
    case 0x07 + 0x10 * n: resetMemoryBit(n); break;                 \
    case 0x87 + 0x10 * n: setMemoryBit(n); break;                   \
    case 0x0F + 0x10 * n: branchOnBit(n, false); break;             \
    case 0x8F + 0x10 * n: branchOnBit(n, true); break;

    switch (opcode) {
        VHUC_READ_GROUP(0x00, ALU::ora)
        VHUC_READ_GROUP(0x20, ALU::and_)
        VHUC_READ_GROUP(0x40, ALU::eor)
        VHUC_READ_GROUP(0x60, ALU::adc)
        VHUC_READ_GROUP(0xA0, ALU::ld)
        VHUC_READ_GROUP(0xC0, ALU::cmp)
        VHUC_READ_GROUP(0xE0, ALU::sbc)
        VHUC_SHIFT_GROUP(0x00, ALU::asl)
        VHUC_SHIFT_GROUP(0x20, ALU::rol)
        VHUC_SHIFT_GROUP(0x40, ALU::lsr)
        VHUC_SHIFT_GROUP(0x60, ALU::ror)
        VHUC_BIT_GROUP(0) VHUC_BIT_GROUP(1) VHUC_BIT_GROUP(2) VHUC_BIT_GROUP(3)
        VHUC_BIT_GROUP(4) VHUC_BIT_GROUP(5) VHUC_BIT_GROUP(6) VHUC_BIT_GROUP(7)

        // STA
        case 0x81: indirectWrite(a, x); break;
        case 0x85: zeroPageWrite(a, 0); break;
        case 0x8D: absoluteWrite(a, 0); break;
        case 0x91: indirectYWrite(a); break;
        case 0x92: indirectWrite(a, 0); break;
        case 0x95: zeroPageWrite(a, x); break;
        case 0x99: absoluteWrite(a, y); break;
        case 0x9D: absoluteWrite(a, x); break;
        // STX, STY, STZ
        case 0x86: zeroPageWrite(x, 0); break;
        // STX is indexed by y, as x is the value being stored.
        case 0x96: zeroPageWrite(x, y); break;
        case 0x8E: absoluteWrite(x, 0); break;
        case 0x84: zeroPageWrite(y, 0); break;
        case 0x94: zeroPageWrite(y, x); break;
        case 0x8C: absoluteWrite(y, 0); break;
        case 0x64: zeroPageWrite(0, 0); break;
        case 0x74: zeroPageWrite(0, x); break;
        case 0x9C: absoluteWrite(0, 0); break;
        case 0x9E: absoluteWrite(0, x); break;
        // LDX, LDY, CPX, CPY
        case 0xA2: x = immediate<ALU::ld>(); break;
        case 0xA6: x = zeroPageRead<ALU::ld>(0); break;
        case 0xB6: x = zeroPageRead<ALU::ld>(y); break;
        case 0xAE: x = absoluteRead<ALU::ld>(0); break;
        case 0xBE: x = absoluteRead<ALU::ld>(y); break;
        case 0xA0: y = immediate<ALU::ld>(); break;
        case 0xA4: y = zeroPageRead<ALU::ld>(0); break;
        case 0xB4: y = zeroPageRead<ALU::ld>(x); break;
        case 0xAC: y = absoluteRead<ALU::ld>(0); break;
        case 0xBC: y = absoluteRead<ALU::ld>(x); break;
        case 0xE0: x = immediate<ALU::cpx>(); break;
        // cpx and cpy return the register they compared, so these assignments leave x and y as
        // they were.
        case 0xE4: x = zeroPageRead<ALU::cpx>(0); break;
        case 0xEC: x = absoluteRead<ALU::cpx>(0); break;
        case 0xC0: y = immediate<ALU::cpy>(); break;
        case 0xC4: y = zeroPageRead<ALU::cpy>(0); break;
        case 0xCC: y = absoluteRead<ALU::cpy>(0); break;
        // BIT, TSB, TRB
        case 0x89: a = immediate<ALU::bit>(); break;
        case 0x24: a = zeroPageRead<ALU::bit>(0); break;
        case 0x34: a = zeroPageRead<ALU::bit>(x); break;
        case 0x2C: a = absoluteRead<ALU::bit>(0); break;
        case 0x3C: a = absoluteRead<ALU::bit>(x); break;
        case 0x04: zeroPageModify<ALU::tsb>(0); break;
        case 0x0C: absoluteModify<ALU::tsb>(0); break;
        case 0x14: zeroPageModify<ALU::trb>(0); break;
        case 0x1C: absoluteModify<ALU::trb>(0); break;
        // INC, DEC
        case 0x1A: a = implied<ALU::inc>(a); break;
        case 0x3A: a = implied<ALU::dec>(a); break;
        case 0xE6: zeroPageModify<ALU::inc>(0); break;
        case 0xF6: zeroPageModify<ALU::inc>(x); break;
        case 0xEE: absoluteModify<ALU::inc>(0); break;
        case 0xFE: absoluteModify<ALU::inc>(x); break;
        case 0xC6: zeroPageModify<ALU::dec>(0); break;
        case 0xD6: zeroPageModify<ALU::dec>(x); break;
        case 0xCE: absoluteModify<ALU::dec>(0); break;
        case 0xDE: absoluteModify<ALU::dec>(x); break;
        case 0xE8: x = implied<ALU::inc>(x); break;
        case 0xC8: y = implied<ALU::inc>(y); break;
        case 0xCA: x = implied<ALU::dec>(x); break;
        case 0x88: y = implied<ALU::dec>(y); break;
        // Branches
        case 0x10: branch(!fN); break;
        case 0x30: branch(fN); break;
        case 0x50: branch(!fV); break;
        case 0x70: branch(fV); break;
        case 0x80: branch(true); break;
        case 0x90: branch(!fC); break;
        case 0xB0: branch(fC); break;
        case 0xD0: branch(!fZ); break;
        case 0xF0: branch(fZ); break;
        // Jumps, calls, returns
        case 0x00: breakInstruction(); break;
        case 0x20: callAbsolute(); break;
        case 0x40: returnInterrupt(); break;
        case 0x44: branchSubroutine(); break;
        case 0x4C: jumpAbsolute(); break;
        case 0x60: returnSubroutine(); break;
        case 0x6C: jumpIndirect(0); break;
        case 0x7C: jumpIndirect(x); break;
        // Stack
        case 0x08: pushRegister(p()); break;
        case 0x48: pushRegister(a); break;
        case 0x5A: pushRegister(y); break;
        case 0xDA: pushRegister(x); break;
        case 0x28: pullStatus(); break;
        case 0x68: a = pullRegister(); break;
        case 0x7A: y = pullRegister(); break;
        case 0xFA: x = pullRegister(); break;
        // Transfers
        case 0xAA: x = transfer(a); break;
        case 0xA8: y = transfer(a); break;
        case 0x8A: a = transfer(x); break;
        case 0x98: a = transfer(y); break;
        case 0xBA: x = transfer(s); break;
        // Not done through transfer, because moving x to s must leave Z and N alone.
        case 0x9A: lc(); cycle(); s = x; break;
        // Flags
        case 0x18: flagInstruction(fC, false); break;
        case 0x38: flagInstruction(fC, true); break;
        case 0x58: flagInstruction(fI, false); break;
        case 0x78: flagInstruction(fI, true); break;
        case 0xD8: flagInstruction(fD, false); break;
        case 0xF8: flagInstruction(fD, true); break;
        case 0xB8: flagInstruction(fV, false); break;
        // This part's own
        case 0x02: lastCycleSwap(x, y); break;
        case 0x22: lastCycleSwap(a, x); break;
        case 0x42: lastCycleSwap(a, y); break;
        case 0x62: clearRegister(a); break;
        case 0x82: clearRegister(x); break;
        case 0xC2: clearRegister(y); break;
        case 0x03: storeImplied(0); break;
        case 0x13: storeImplied(1); break;
        case 0x23: storeImplied(2); break;
        case 0x43: transferMPRToAccumulator(); break;
        case 0x53: transferAccumulatorToMPR(); break;
        case 0x54: setSpeed(12); break;
        case 0xD4: setSpeed(3); break;
        case 0xF4: setInstruction(); break;
        case 0x83: testZeroPage(0); break;
        case 0xA3: testZeroPage(x); break;
        case 0x93: testAbsolute(0); break;
        case 0xB3: testAbsolute(x); break;
        case 0x73: blockMoveInstruction<Block::tii>(); break;
        case 0xC3: blockMoveInstruction<Block::tdd>(); break;
        case 0xD3: blockMoveInstruction<Block::tin>(); break;
        case 0xE3: blockMoveInstruction<Block::tia>(); break;
        case 0xF3: blockMoveInstruction<Block::tai>(); break;
        // Whatever the opcode, this takes one byte and 2 cycles, so the next byte is run as an
        // opcode.
        default: nop(); break;  // NOP and the undefined opcodes
    }
#undef VHUC_READ_GROUP
#undef VHUC_SHIFT_GROUP
#undef VHUC_BIT_GROUP
}

}  // namespace vantile::huc6280
