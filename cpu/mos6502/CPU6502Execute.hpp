/*
 * Interprets 6502 instructions one bus access at a time; reads whose value is dropped still stand
 * for cycles the machine sees, so their number, order and addresses matter. execute() first deals
 * with a pending interrupt or a jam, and otherwise fetches an opcode and runs its
 * instruction<Op>() through a table or a switch. There an addressing helper yields an operand or
 * an address, and an operation updates the registers. The read helpers call poll() just before
 * their last access, while the address helpers leave that to the code that finishes the
 * instruction. What poll() finds stays in interruptPending_, so an interrupt is entered between
 * instructions.
 */
#pragma once
// The definitions of BasicCPU6502. Included by CPU6502.cpp for the virtual bus, and by
// machines that instantiate the interpreter on their own final bus class.

#include "cpu/mos6502/CPU6502.hpp"

namespace vantile::mos6502 {

template <class Bus>
void BasicCPU6502<Bus>::powerOn() {
    // S starts at 0 because reset() lowers it by three, which wraps it to 0xFD.
    a = x = y = s = 0;
    pc = 0;
    p = 0x24;
    reset();
}

template <class Bus>
void BasicCPU6502<Bus>::reset() {
    // A jammed CPU runs again from here, and an interrupt caught before the reset is forgotten.
    nmiEdge_ = interruptPending_ = isJammed_ = false;
    read(pc);
    read(pc);
    // The three stack cycles of an interrupt entry, with the writes suppressed.
    read(0x0100 | s--);
    // S is used before it drops and wraps as a byte: from S = 0 the three reads go to 0x0100,
    // 0x01FF and 0x01FE.
    read(0x0100 | s--);
    read(0x0100 | s--);
    p |= flagI;
    uint8_t low = read(0xFFFC);
    uint8_t high = read(0xFFFD);
    pc = static_cast<uint16_t>(high << 8 | low);
}

// ---- addressing ----

template <class Bus>
uint8_t BasicCPU6502<Bus>::readImmediate() {
    // The operand fetch is itself the last cycle, so the poll comes before it.
    poll();
    return fetch();
}

template <class Bus>
uint8_t BasicCPU6502<Bus>::readZeroPage() {
    uint8_t ea = fetch();
    poll();
    return read(ea);
}

// The 6502 reads the unindexed address while it adds the index. The sum is cut to a byte, so the
// access stays in page zero: base 0xF0 with index 0x20 reads 0x10.
template <class Bus>
uint8_t BasicCPU6502<Bus>::readZeroPageIndexed(uint8_t index) {
    uint8_t base = fetch();
    read(base);
    poll();
    return read(static_cast<uint8_t>(base + index));
}

template <class Bus>
uint8_t BasicCPU6502<Bus>::readAbsolute() {
    // Two statements fix the order, low byte first; two fetches inside one expression could run in
    // either order.
    uint8_t low = fetch();
    uint8_t high = fetch();
    poll();
    return read(static_cast<uint16_t>(high << 8 | low));
}

// Costs one more cycle only when the index carries into the high byte. With base 0x12F0 and index
// 0x20 the low bytes add up to 0x110, so 0x1210 is read first, before the carry is applied, and
// then 0x1310.
template <class Bus>
uint8_t BasicCPU6502<Bus>::readAbsoluteIndexed(uint8_t index) {
    uint8_t low = fetch();
    uint8_t high = fetch();
    uint16_t ea = static_cast<uint16_t>((high << 8 | low) + index);
    if (low + index > 0xFF) read(static_cast<uint16_t>(high << 8 | (ea & 0xFF)));
    poll();
    return read(ea);
}

// The pointer is picked from page zero by X, and both of its bytes wrap there: zp 0xF0 with X =
// 0x0F takes the low byte from 0xFF and the high byte from 0x00.
template <class Bus>
uint8_t BasicCPU6502<Bus>::readIndexedIndirect() {
    uint8_t zp = fetch();
    read(zp);
    uint8_t low = read(static_cast<uint8_t>(zp + x));
    uint8_t high = read(static_cast<uint8_t>(zp + x + 1));
    poll();
    return read(static_cast<uint16_t>(high << 8 | low));
}

// Y is added to the pointer's target, not to the pointer. A pointer at 0xFF takes its high byte
// from 0x00, and the extra read on a page crossing is that of readAbsoluteIndexed().
template <class Bus>
uint8_t BasicCPU6502<Bus>::readIndirectIndexed() {
    uint8_t zp = fetch();
    uint8_t low = read(zp);
    uint8_t high = read(static_cast<uint8_t>(zp + 1));
    uint16_t ea = static_cast<uint16_t>((high << 8 | low) + y);
    if (low + y > 0xFF) read(static_cast<uint16_t>(high << 8 | (ea & 0xFF)));
    poll();
    return read(ea);
}

template <class Bus>
uint16_t BasicCPU6502<Bus>::addressZeroPage() {
    return fetch();
}

// The byte cast before widening keeps the result within 0x0000 to 0x00FF.
template <class Bus>
uint16_t BasicCPU6502<Bus>::addressZeroPageIndexed(uint8_t index) {
    uint8_t base = fetch();
    read(base);
    return static_cast<uint8_t>(base + index);
}

// Also gives the pointer of the indirect JMP and the unindexed base that highByteStore() needs.
template <class Bus>
uint16_t BasicCPU6502<Bus>::addressAbsolute() {
    uint8_t low = fetch();
    uint8_t high = fetch();
    return static_cast<uint16_t>(high << 8 | low);
}

// Makes the uncorrected read even without a page crossing, unlike readAbsoluteIndexed(): a write
// cannot be taken back, so the CPU always spends the cycle. Base 0x1200 with index 5 therefore
// reads 0x1205, the final address itself, before it is written.
template <class Bus>
uint16_t BasicCPU6502<Bus>::addressAbsoluteIndexed(uint8_t index) {
    uint8_t low = fetch();
    uint8_t high = fetch();
    uint16_t ea = static_cast<uint16_t>((high << 8 | low) + index);
    read(static_cast<uint16_t>(high << 8 | (ea & 0xFF)));
    return ea;
}

template <class Bus>
uint16_t BasicCPU6502<Bus>::addressIndexedIndirect() {
    uint8_t zp = fetch();
    read(zp);
    uint8_t low = read(static_cast<uint8_t>(zp + x));
    uint8_t high = read(static_cast<uint8_t>(zp + x + 1));
    return static_cast<uint16_t>(high << 8 | low);
}

// The read before the return is unconditional for the same reason as in addressAbsoluteIndexed(),
// so stores take the same time whether or not Y crosses a page.
template <class Bus>
uint16_t BasicCPU6502<Bus>::addressIndirectIndexed() {
    uint8_t zp = fetch();
    uint8_t low = read(zp);
    uint8_t high = read(static_cast<uint8_t>(zp + 1));
    uint16_t ea = static_cast<uint16_t>((high << 8 | low) + y);
    read(static_cast<uint16_t>(high << 8 | (ea & 0xFF)));
    return ea;
}

// SHA, SHX, SHY, TAS: the stored value is ANDed with the base's high byte + 1, and a
// page crossing puts that value on the high address lines. When RDY held the cycle before
// the write (a bus that can tell, `readWasHalted`), that byte has gone from the internal
// bus by the write and the register is stored whole.
template <class Bus>
void BasicCPU6502<Bus>::highByteStore(uint16_t base, uint8_t index, uint8_t value) {
    uint16_t ea = static_cast<uint16_t>(base + index);
    // The high byte is still the base's here, even when the index carries.
    read(static_cast<uint16_t>((base & 0xFF00) | (ea & 0xFF)));
    bool halted = false;
    // The question concerns the read just made, so no other access may come between the two. A bus
    // without this member compiles to the unhalted case.
    if constexpr (requires(Bus& b) { b.readWasHalted(); }) halted = bus_->readWasHalted();
    // A base in page 0xFF gives 0xFF + 1, cut to 0, so zero is stored.
    if (!halted) value &= static_cast<uint8_t>((base >> 8) + 1);
    // With base 0x12F0, index 0x20 and value 0x01, the mask 0x13 leaves 0x01 and the write goes to
    // 0x0110 instead of 0x1310. This must follow the masking, as it uses the masked value.
    if ((base & 0xFF) + index > 0xFF) ea = static_cast<uint16_t>(value << 8 | (ea & 0xFF));
    poll();
    write(ea, value);
}

// Takes two cycles when not taken, three when taken and four when the target lies in another page.
// The offset is signed and counts from the address after the operand, so 0xFB goes back five
// bytes.
template <class Bus>
void BasicCPU6502<Bus>::branch(bool condition) {
    poll();
    int8_t offset = static_cast<int8_t>(fetch());
    if (!condition) return;
    // This cycle has no poll of its own: an interrupt that arrives during a taken branch within
    // one page waits until the next instruction has run.
    read(pc);
    uint16_t target = static_cast<uint16_t>(pc + offset);
    // With PC at 0x12FE and offset 5 the target is 0x1303; the high bytes differ, and the read
    // below goes to 0x1203.
    if ((target ^ pc) & 0xFF00) {
        // A second poll: an interrupt the first one caught stays caught though its line
        // has dropped since.
        const bool caught = interruptPending_;
        poll();
        interruptPending_ = interruptPending_ || caught;
        read(static_cast<uint16_t>((pc & 0xFF00) | (target & 0xFF)));
    }
    pc = target;
}

// ---- interrupts ----

template <class Bus>
void BasicCPU6502<Bus>::interrupt() {
    // These reads replace the opcode and operand fetches. PC does not move, so the return address
    // is the instruction that was about to run.
    read(pc);
    read(pc);
    // 0xCF clears bits 4 and 5 before bit 5 is set again, so B is pushed clear. That is how a
    // handler shared with BRK tells the two apart.
    enterThroughVector(static_cast<uint8_t>((p & 0xCF) | flagU));
}

// Skips the byte after the opcode: a BRK at 0x1000 pushes 0x1002 as its return address.
template <class Bus>
void BasicCPU6502<Bus>::brk() {
    read(pc);
    ++pc;
    enterThroughVector(static_cast<uint8_t>(p | flagB | flagU));
}

// The entry's last five cycles, an interrupt's and BRK's alike: the return address and
// `status` pushed, I set, the vector read.
template <class Bus>
inline void BasicCPU6502<Bus>::enterThroughVector(uint8_t status) {
    // High byte first, so that RTI pulls the low byte first.
    push(static_cast<uint8_t>(pc >> 8));
    push(static_cast<uint8_t>(pc));
    // An NMI latched up to here takes over the entry.
    uint16_t vector = 0xFFFE;
    // An NMI's own entry also gets its vector here, since the latch is still set when interrupt()
    // is called. A BRK or IRQ taken over this way still pushes the status chosen by its caller.
    // Clearing the latch keeps the same edge from being served twice.
    if (nmiEdge_) {
        nmiEdge_ = false;
        vector = 0xFFFA;
    }
    push(status);
    p |= flagI;
    uint8_t low = read(vector);
    // OR works as + 1 because both vectors are even.
    uint8_t high = read(vector | 1);
    pc = static_cast<uint16_t>(high << 8 | low);
}

// Ten reads follow the opcode fetch before the CPU counts as jammed; from then on interruptOrJam()
// repeats the last address.
template <class Bus>
void BasicCPU6502<Bus>::jam() {
    read(pc);
    read(0xFFFF);
    read(0xFFFE);
    read(0xFFFE);
    for (int i = 0; i < 6; ++i) read(0xFFFF);
    interruptPending_ = false;
    isJammed_ = true;
}

// ---- arithmetic ----

template <class Bus>
void BasicCPU6502<Bus>::adcBinary(uint8_t v) {
    // Adding p & flagC as a number relies on C being bit 0.
    unsigned r = a + v + (p & flagC);
    setFlag(flagC, r > 0xFF);
    // Overflow means that both operands have a sign the result lacks: 0x50 + 0x50 gives 0xA0,
    // which sets V and leaves C clear. It is worked out before A is replaced.
    setFlag(flagV, (a ^ r) & (v ^ r) & 0x80);
    a = static_cast<uint8_t>(r);
    setNZ(a);
}

// With decimalEnabled_ false, D can still be set, pushed and pulled but does not change the sum.
template <class Bus>
void BasicCPU6502<Bus>::adc(uint8_t v) {
    if (decimalEnabled_ && (p & flagD))
        adcDecimal(v);
    else
        adcBinary(v);
}

// Subtracting is adding the complement, with C meaning no borrow: 0x50 - 0x10 with C set is 0x50 +
// 0xEF + 1 = 0x140, so A becomes 0x40 and C stays set.
template <class Bus>
void BasicCPU6502<Bus>::sbc(uint8_t v) {
    if (decimalEnabled_ && (p & flagD))
        sbcDecimal(v);
    else
        adcBinary(static_cast<uint8_t>(~v));
}

// Adds digit by digit, as the NMOS part does. 0x58 + 0x46 with C set: the low digits give 15,
// corrected to 0x15; the sum is 0xA5, corrected to 0x105, so A is 0x05 and C is set.
template <class Bus>
void BasicCPU6502<Bus>::adcDecimal(uint8_t v) {
    int c = p & flagC;
    int lo = (a & 0x0F) + (v & 0x0F) + c;
    if (lo > 9) lo = ((lo + 6) & 0x0F) + 0x10;
    int sum = (a & 0xF0) + (v & 0xF0) + lo;
    // Z comes from the plain binary sum: 0x99 + 0x01 leaves A at 0x00 but Z clear, because the
    // binary sum is 0x9A.
    bool z = ((a + v + c) & 0xFF) == 0;
    // N and V are taken after the low digit's correction but before the high digit's, so this must
    // stay above the 0x60 step.
    bool n = sum & 0x80;
    bool overflow = (a ^ sum) & ~(a ^ v) & 0x80;
    if (sum >= 0xA0) sum += 0x60;
    // Drops N, V, Z and C together, which is why the incoming carry was copied first.
    p = static_cast<uint8_t>(p & (flagD | flagI | flagB | flagU));
    if (n) p |= flagN;
    if (overflow) p |= flagV;
    if (z) p |= flagZ;
    if (sum > 0xFF) p |= flagC;
    a = static_cast<uint8_t>(sum);
}

// Only A gets the decimal result; all four flags come from the binary subtraction.
template <class Bus>
void BasicCPU6502<Bus>::sbcDecimal(uint8_t v) {
    int c = p & flagC;
    int lo = (a & 0x0F) - (v & 0x0F) + c - 1;
    // A borrow adjusts the digit and takes 0x10 from the next: 0x12 - 0x05 with C set gives -3
    // here, turned into -9, and 0x10 - 9 leaves 0x07.
    if (lo < 0) lo = ((lo - 6) & 0x0F) - 0x10;
    int r = (a & 0xF0) - (v & 0xF0) + lo;
    // A borrow out of the high digit wraps below zero: 0x00 - 0x01 gives -7, then -0x67, which as
    // a byte is 0x99.
    if (r < 0) r -= 0x60;
    unsigned b = a + static_cast<uint8_t>(~v) + c;
    setFlag(flagC, b > 0xFF);
    setFlag(flagV, (a ^ b) & (a ^ v) & 0x80);
    setNZ(static_cast<uint8_t>(b));
    a = static_cast<uint8_t>(r);
}

// ANDs, then rotates right through C, but C and V do not come out as they would from a plain ROR.
template <class Bus>
void BasicCPU6502<Bus>::arr(uint8_t v) {
    uint8_t t = a & v;
    uint8_t r = static_cast<uint8_t>((t >> 1) | ((p & flagC) << 7));
    // N and Z describe the rotated value even in decimal mode, where A is corrected further below.
    setNZ(r);
    if (!(decimalEnabled_ && (p & flagD))) {
        // In binary mode C is bit 6 of the result and V is bit 6 XOR bit 5: a result of 0x60 sets
        // C and clears V.
        setFlag(flagC, r & 0x40);
        setFlag(flagV, ((r >> 6) ^ (r >> 5)) & 1);
        a = r;
        return;
    }
    setFlag(flagV, (r ^ t) & 0x40);
    // Each digit is judged by its value before the rotation. With t = 0x55 and C clear, r is 0x2A;
    // 5 + 1 exceeds 5, so the low digit becomes 0 without carrying upwards, and the high digit's
    // test adds 0x60, leaving A at 0x80 with C set.
    if ((t & 0x0F) + (t & 0x01) > 5) r = static_cast<uint8_t>((r & 0xF0) | ((r + 6) & 0x0F));
    bool carry = (t & 0xF0) + (t & 0x10) > 0x50;
    setFlag(flagC, carry);
    if (carry) r = static_cast<uint8_t>(r + 0x60);
    a = r;
}

// SLO, RLA, SRE, RRA, DCP and ISC are rare: one function holds their seven modes and six
// operations, chosen at run time, so their bus cycles are compiled once.
template <class Bus>
void BasicCPU6502<Bus>::illegalModify(uint8_t opcode) {
    uint16_t ea;
    // The low five bits choose the mode and the top three the operation: 0xC7 splits into 0x07,
    // zero page, and 6, DCP. The default here is 0x1F, absolute indexed by X.
    switch (opcode & 0x1F) {
        case 0x03: ea = addressIndexedIndirect(); break;
        case 0x07: ea = addressZeroPage(); break;
        case 0x0F: ea = addressAbsolute(); break;
        case 0x13: ea = addressIndirectIndexed(); break;
        case 0x17: ea = addressZeroPageIndexed(x); break;
        case 0x1B: ea = addressAbsoluteIndexed(y); break;
        default: ea = addressAbsoluteIndexed(x); break;
    }
    uint8_t v = read(ea);
    // The 6502 writes the old value back while it computes the new one, so a device register at
    // this address sees two writes.
    write(ea, v);
    uint8_t r;
    // Values 4 and 5 do not arrive, as instruction() sends no opcodes from 0x80 to 0xBF here; the
    // default is 7, ISC.
    switch (opcode >> 5) {
        case 0: r = slo(v); break;
        case 1: r = rla(v); break;
        case 2: r = sre(v); break;
        case 3: r = rra(v); break;
        case 6: r = dcp(v); break;
        default: r = isc(v); break;
    }
    poll();
    write(ea, r);
}

// ---- the unit of work ----

template <class Bus>
void BasicCPU6502<Bus>::step() {
    // One step is a whole instruction, a whole interrupt entry or, once jammed, a single read.
    execute();
}

template <class Bus>
void BasicCPU6502<Bus>::execute() {
    if (interruptPending_ || isJammed_) [[unlikely]] {
        interruptOrJam();
        return;
    }
    const uint8_t opcode = fetch();
    // A bus that inlines its chips' clocks at every access sets `static constexpr bool
    // cpuOpcodeFunctions = true`: each opcode is then a function of its own, called through
    // a table, as one switch holding all those accesses takes the compiler many minutes.
    if constexpr (requires { requires Bus::cpuOpcodeFunctions; }) {
        // Built at compile time with one entry for each byte value, so the index needs no range
        // check.
        static constexpr auto table = opcodeTable<0>(std::make_index_sequence<256>{});
        table[opcode](*this);
    } else {
        switch (opcode) {
// Turns the run-time opcode into a template argument. Each n is pasted without brackets, which
// works because the nested arguments are plain sums such as 0x40 + 16 + 4 + 1.
#define V_CASE(n) \
    case n: instruction<n>(); break;
#define V_CASES4(n) V_CASE(n) V_CASE(n + 1) V_CASE(n + 2) V_CASE(n + 3)
#define V_CASES16(n) V_CASES4(n) V_CASES4(n + 4) V_CASES4(n + 8) V_CASES4(n + 12)
#define V_CASES64(n) V_CASES16(n) V_CASES16(n + 16) V_CASES16(n + 32) V_CASES16(n + 48)
            V_CASES64(0x00) V_CASES64(0x40) V_CASES64(0x80) V_CASES64(0xC0)
#undef V_CASES64
#undef V_CASES16
#undef V_CASES4
#undef V_CASE
        }
    }
}

// Takes the CPU as a parameter, so that the table can hold ordinary function pointers.
template <class Bus>
template <int Op>
void BasicCPU6502<Bus>::opcodeFunction(BasicCPU6502& cpu) {
    cpu.instruction<Op>();
}

// Naming the functions in a constant table makes the compiler generate them wherever this template
// is explicitly instantiated. The returned pointer keeps the table in use.
template <class Bus>
template <int First, int Count>
const void* BasicCPU6502<Bus>::compileOpcodes() {
    static constexpr auto part = opcodeTable<First>(std::make_index_sequence<Count>{});
    return part.data();
}

// The jam is tested first, so no interrupt can wake a jammed CPU. Its one read per call keeps bus
// time moving.
template <class Bus>
void BasicCPU6502<Bus>::interruptOrJam() {
    if (isJammed_) {
        read(0xFFFF);
        return;
    }
    // Cleared before the entry, which does not poll, so at least one instruction of the handler
    // runs before the next interrupt.
    interruptPending_ = false;
    interrupt();
}

// One opcode after its fetch. The switch on the constant keeps only the opcode's own case.
template <class Bus>
template <int Op>
void BasicCPU6502<Bus>::instruction() {
    using C = BasicCPU6502;
    switch (Op) {
// The column groups shared by several instructions.
#define V_READ_GROUP(base, OP)                                    \
    case base + 0x01: OP(readIndexedIndirect()); break;           \
    case base + 0x05: OP(readZeroPage()); break;                  \
    case base + 0x09: OP(readImmediate()); break;                 \
    case base + 0x0D: OP(readAbsolute()); break;                  \
    case base + 0x11: OP(readIndirectIndexed()); break;           \
    case base + 0x15: OP(readZeroPageIndexed(x)); break;          \
    case base + 0x19: OP(readAbsoluteIndexed(y)); break;          \
    case base + 0x1D: OP(readAbsoluteIndexed(x)); break;
// FN is a template argument of modify(), so each operation is bound at compile time, unlike in
// illegalModify().
#define V_MODIFY_GROUP(base, FN)                                            \
    case base + 0x06: modify<&C::FN>(addressZeroPage()); break;            \
    case base + 0x0E: modify<&C::FN>(addressAbsolute()); break;            \
    case base + 0x16: modify<&C::FN>(addressZeroPageIndexed(x)); break;    \
    case base + 0x1E: modify<&C::FN>(addressAbsoluteIndexed(x)); break;
// All 42 opcodes of the six groups go to one function, which decodes Op again at run time.
#define V_ILLEGAL_MODIFY_GROUP(base)                                          \
    case base + 0x03: case base + 0x07: case base + 0x0F: case base + 0x13: \
    case base + 0x17: case base + 0x1B: case base + 0x1F: illegalModify(Op); break;
// These two give LDA and CMP the one-argument form that V_READ_GROUP expects of OP.
#define V_LDA(v) setNZ(a = (v))
#define V_CMP(v) compare(a, (v))

        // The base plus the column offset is the opcode: 0xA0 + 0x1D = 0xBD is LDA absolute,X.
        // Base 0x80 is left out, as its column holds the stores listed below.
        V_READ_GROUP(0x00, ora)
        V_READ_GROUP(0x20, andOp)
        V_READ_GROUP(0x40, eor)
        V_READ_GROUP(0x60, adc)
        V_READ_GROUP(0xA0, V_LDA)
        V_READ_GROUP(0xC0, V_CMP)
        V_READ_GROUP(0xE0, sbc)
        V_MODIFY_GROUP(0x00, asl)
        V_MODIFY_GROUP(0x20, rol)
        V_MODIFY_GROUP(0x40, lsr)
        V_MODIFY_GROUP(0x60, ror)
        V_MODIFY_GROUP(0xC0, dec)
        V_MODIFY_GROUP(0xE0, inc)
        V_ILLEGAL_MODIFY_GROUP(0x00)
        V_ILLEGAL_MODIFY_GROUP(0x20)
        V_ILLEGAL_MODIFY_GROUP(0x40)
        V_ILLEGAL_MODIFY_GROUP(0x60)
        V_ILLEGAL_MODIFY_GROUP(0xC0)
        V_ILLEGAL_MODIFY_GROUP(0xE0)
#undef V_READ_GROUP
#undef V_MODIFY_GROUP
#undef V_ILLEGAL_MODIFY_GROUP

        // Stores.
        case 0x81: store(addressIndexedIndirect(), a); break;
        case 0x85: store(addressZeroPage(), a); break;
        case 0x8D: store(addressAbsolute(), a); break;
        case 0x91: store(addressIndirectIndexed(), a); break;
        case 0x95: store(addressZeroPageIndexed(x), a); break;
        case 0x99: store(addressAbsoluteIndexed(y), a); break;
        case 0x9D: store(addressAbsoluteIndexed(x), a); break;
        case 0x84: store(addressZeroPage(), y); break;
        case 0x8C: store(addressAbsolute(), y); break;
        case 0x94: store(addressZeroPageIndexed(x), y); break;
        case 0x86: store(addressZeroPage(), x); break;
        case 0x8E: store(addressAbsolute(), x); break;
        // X is the register being stored, so Y does the indexing; LDX at 0xB6 is the same.
        case 0x96: store(addressZeroPageIndexed(y), x); break;
        case 0x83: store(addressIndexedIndirect(), a & x); break;
        case 0x87: store(addressZeroPage(), a & x); break;
        case 0x8F: store(addressAbsolute(), a & x); break;
        case 0x97: store(addressZeroPageIndexed(y), a & x); break;

        // Loads of X and Y, LAX.
        case 0xA2: setNZ(x = readImmediate()); break;
        case 0xA6: setNZ(x = readZeroPage()); break;
        case 0xB6: setNZ(x = readZeroPageIndexed(y)); break;
        case 0xAE: setNZ(x = readAbsolute()); break;
        case 0xBE: setNZ(x = readAbsoluteIndexed(y)); break;
        case 0xA0: setNZ(y = readImmediate()); break;
        case 0xA4: setNZ(y = readZeroPage()); break;
        case 0xB4: setNZ(y = readZeroPageIndexed(x)); break;
        case 0xAC: setNZ(y = readAbsolute()); break;
        case 0xBC: setNZ(y = readAbsoluteIndexed(x)); break;
        // A single read fills both registers.
        case 0xA3: setNZ(a = x = readIndexedIndirect()); break;
        case 0xA7: setNZ(a = x = readZeroPage()); break;
        case 0xAF: setNZ(a = x = readAbsolute()); break;
        case 0xB3: setNZ(a = x = readIndirectIndexed()); break;
        case 0xB7: setNZ(a = x = readZeroPageIndexed(y)); break;
        case 0xBF: setNZ(a = x = readAbsoluteIndexed(y)); break;
        case 0xBB: {
            // S is ANDed with the operand and then replaced, so this moves the stack pointer: 0xF3
            // read with S = 0xFD leaves 0xF1 in A, X and S.
            uint8_t t = readAbsoluteIndexed(y) & s;
            a = x = s = t;
            setNZ(t);
            break;
        }

        // Compares of X and Y, BIT.
        case 0xE0: compare(x, readImmediate()); break;
        case 0xE4: compare(x, readZeroPage()); break;
        case 0xEC: compare(x, readAbsolute()); break;
        case 0xC0: compare(y, readImmediate()); break;
        case 0xC4: compare(y, readZeroPage()); break;
        case 0xCC: compare(y, readAbsolute()); break;
        case 0x24: bit(readZeroPage()); break;
        case 0x2C: bit(readAbsolute()); break;

        // Accumulator shifts.
        case 0x0A: implied(); a = asl(a); break;
        case 0x2A: implied(); a = rol(a); break;
        case 0x4A: implied(); a = lsr(a); break;
        case 0x6A: implied(); a = ror(a); break;

        // Implied register and flag instructions.
        case 0xAA: implied(); setNZ(x = a); break;
        case 0xA8: implied(); setNZ(y = a); break;
        case 0x8A: implied(); setNZ(a = x); break;
        case 0x98: implied(); setNZ(a = y); break;
        case 0xBA: implied(); setNZ(x = s); break;
        // The one transfer that leaves N and Z alone.
        case 0x9A: implied(); s = x; break;
        case 0xE8: implied(); setNZ(++x); break;
        case 0xC8: implied(); setNZ(++y); break;
        case 0xCA: implied(); setNZ(--x); break;
        case 0x88: implied(); setNZ(--y); break;
        case 0x18: implied(); p &= ~flagC; break;
        case 0x38: implied(); p |= flagC; break;
        case 0x58: implied(); p &= ~flagI; break;  // polled with the old I
        case 0x78: implied(); p |= flagI; break;
        case 0xB8: implied(); p &= ~flagV; break;
        case 0xD8: implied(); p &= ~flagD; break;
        case 0xF8: implied(); p |= flagD; break;
        case 0xEA: case 0x1A: case 0x3A: case 0x5A: case 0x7A: case 0xDA: case 0xFA: implied(); break;

        // NOPs with operands.
        case 0x80: case 0x82: case 0x89: case 0xC2: case 0xE2: readImmediate(); break;
        case 0x04: case 0x44: case 0x64: readZeroPage(); break;
        case 0x14: case 0x34: case 0x54: case 0x74: case 0xD4: case 0xF4: readZeroPageIndexed(x); break;
        case 0x0C: readAbsolute(); break;
        case 0x1C: case 0x3C: case 0x5C: case 0x7C: case 0xDC: case 0xFC: readAbsoluteIndexed(x); break;

        // Immediate undocumented instructions.
        case 0x0B: case 0x2B: andOp(readImmediate()); setFlag(flagC, a & 0x80); break;
        // AND followed by LSR: C gets the bit shifted out, and N ends up clear since bit 7 is
        // always 0.
        case 0x4B: {
            uint8_t t = a & readImmediate();
            setFlag(flagC, t & 1);
            setNZ(a = t >> 1);
            break;
        }
        case 0x6B: arr(readImmediate()); break;
        // Subtracts without a borrow and sets C as a compare does, ignoring the incoming C and D:
        // A = 0xF0, X = 0x3C and operand 0x10 give X = 0x20 with C set.
        case 0xCB: {
            uint8_t v = readImmediate();
            uint8_t t = a & x;
            setFlag(flagC, t >= v);
            setNZ(x = static_cast<uint8_t>(t - v));
            break;
        }
        case 0xEB: sbc(readImmediate()); break;
        case 0x8B: {
            uint8_t v = readImmediate();
            setNZ(a = (a | 0xEE) & x & v);
            break;
        }
        case 0xAB: {
            // The constant ORed into A differs between parts: 0xEE on the NMOS 6502,
            // 0xFF on the 2A03 (what the NES instruction test programs expect).
            uint8_t v = readImmediate();
            // decimalEnabled_ tells the parts apart here. With 0xFF the old A has no influence,
            // and A and X simply take the operand.
            uint8_t magic = decimalEnabled_ ? 0xEE : 0xFF;
            setNZ(a = x = (a | magic) & v);
            break;
        }

        // High-byte stores.
        case 0x93: {
            // The pointer is read here rather than by addressIndirectIndexed(), because
            // highByteStore() needs the base before Y is added and makes the uncorrected read
            // itself.
            uint8_t zp = fetch();
            uint8_t low = read(zp);
            uint8_t high = read(static_cast<uint8_t>(zp + 1));
            highByteStore(static_cast<uint16_t>(high << 8 | low), y, a & x);
            break;
        }
        case 0x9F: highByteStore(addressAbsolute(), y, a & x); break;
        case 0x9E: highByteStore(addressAbsolute(), y, x); break;
        case 0x9C: highByteStore(addressAbsolute(), x, y); break;
        case 0x9B: {
            uint16_t base = addressAbsolute();
            // S keeps all of A & X; only the copy that is stored goes through the high-byte mask.
            s = a & x;
            highByteStore(base, y, s);
            break;
        }

        // Branches.
        case 0x10: branch(!(p & flagN)); break;
        case 0x30: branch(p & flagN); break;
        case 0x50: branch(!(p & flagV)); break;
        case 0x70: branch(p & flagV); break;
        case 0x90: branch(!(p & flagC)); break;
        case 0xB0: branch(p & flagC); break;
        case 0xD0: branch(!(p & flagZ)); break;
        case 0xF0: branch(p & flagZ); break;

        // Stack and jumps.
        case 0x48: read(pc); poll(); push(a); break;
        // B and bit 5 are set in the pushed copy only; P does not change.
        case 0x08: read(pc); poll(); push(p | flagB | flagU); break;
        case 0x68:
            read(pc);
            // An extra read at the old S, made before pull() moves it.
            read(0x0100 | s);
            poll();
            setNZ(a = pull());
            break;
        case 0x28:
            read(pc);
            read(0x0100 | s);
            poll();  // with the old I
            // B has meaning only in the pushed byte, so it is dropped here, and bit 5 is forced
            // on.
            p = static_cast<uint8_t>((pull() | flagU) & ~flagB);
            break;
        // The high operand byte is read after the pushes, so the pushed PC is the address of the
        // instruction's last byte: a JSR at 0x1000 pushes 0x1002.
        case 0x20: {
            uint8_t low = fetch();
            read(0x0100 | s);
            push(static_cast<uint8_t>(pc >> 8));
            push(static_cast<uint8_t>(pc));
            poll();
            uint8_t high = read(pc);
            pc = static_cast<uint16_t>(high << 8 | low);
            break;
        }
        case 0x60: {
            read(pc);
            read(0x0100 | s);
            uint8_t low = pull();
            uint8_t high = pull();
            uint16_t target = static_cast<uint16_t>(high << 8 | low);
            poll();
            read(target);
            // Makes up for JSR pushing an address one too low: a pulled 0x1002 resumes at 0x1003.
            pc = static_cast<uint16_t>(target + 1);
            break;
        }
        case 0x40: {
            read(pc);
            read(0x0100 | s);
            p = static_cast<uint8_t>((pull() | flagU) & ~flagB);
            uint8_t low = pull();
            poll();  // with the restored I
            uint8_t high = pull();
            pc = static_cast<uint16_t>(high << 8 | low);
            break;
        }
        case 0x4C: {
            uint8_t low = fetch();
            poll();
            // A plain read is enough, as PC is replaced on the next line.
            uint8_t high = read(pc);
            pc = static_cast<uint16_t>(high << 8 | low);
            break;
        }
        case 0x6C: {
            uint16_t pointer = addressAbsolute();
            uint8_t low = read(pointer);
            poll();
            // The pointer's high byte is not incremented: xxFF wraps within its page.
            uint8_t high = read(static_cast<uint16_t>((pointer & 0xFF00) | ((pointer + 1) & 0xFF)));
            pc = static_cast<uint16_t>(high << 8 | low);
            break;
        }
        case 0x00: brk(); break;
        case 0x02: case 0x12: case 0x22: case 0x32: case 0x42: case 0x52:
        case 0x62: case 0x72: case 0x92: case 0xB2: case 0xD2: case 0xF2: jam(); break;
#undef V_LDA
#undef V_CMP
    }
}

// ---- saved state ----

template <class Bus>
void BasicCPU6502<Bus>::saveState(StateWriter& writer) const {
    // The order and width of these fields are the saved format; loadState() must read them in
    // exactly this order. decimalEnabled_ is not among them, so a loaded state runs with the
    // receiving CPU's setting.
    writer.u8(a);
    writer.u8(x);
    writer.u8(y);
    writer.u8(s);
    writer.u16(pc);
    writer.u8(p);
    writer.boolean(irqLine);
    writer.boolean(nmiLine_);
    writer.boolean(nmiEdge_);
    // The unsigned count passes through a signed integer, and the cast in loadState() turns it
    // back into the same value.
    writer.integer(static_cast<int64_t>(cycles_));
    writer.boolean(interruptPending_);
    writer.boolean(isJammed_);
}

// Reads everything into locals and assigns the members only once the whole record has proved good,
// so a short or malformed one cannot leave a mixture of old and new.
template <class Bus>
void BasicCPU6502<Bus>::loadState(StateReader& reader) {
    bool valid = true;
    auto flag = [&] {
        uint8_t v = reader.u8();
        // Only 0 and 1 are accepted. Reading goes on after a bad byte, and the failure is reported
        // once at the end.
        if (v > 1) valid = false;
        return v != 0;
    };
    uint8_t na = reader.u8(), nx = reader.u8(), ny = reader.u8(), ns = reader.u8();
    uint16_t npc = reader.u16();
    uint8_t np = reader.u8();
    // Declarators are initialised from left to right, so the flags are read in the order they were
    // saved.
    bool irq = flag(), nmi = flag(), edge = flag();
    uint64_t ncycles = static_cast<uint64_t>(reader.integer());
    bool pending = flag(), jammed = flag();
    // Marks the reader as failed, so the caller can see the rejection too and the next line
    // returns.
    if (!valid) reader.fail();
    if (reader.failed()) return;  // keep the running state
    a = na;
    x = nx;
    y = ny;
    s = ns;
    pc = npc;
    p = np;
    irqLine = irq;
    nmiLine_ = nmi;
    nmiEdge_ = edge;
    cycles_ = ncycles;
    interruptPending_ = pending;
    isJammed_ = jammed;
}

}  // namespace vantile::mos6502
