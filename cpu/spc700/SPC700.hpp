/*
 * Interprets one instruction per step() call. step() fetches the opcode, first peels off the
 * regular ALU opcodes by splitting it into a three-bit operation and a five-bit addressing mode,
 * and sends everything else through one switch. Small helpers turn each memory access or internal
 * delay into a single bus call, so the number and order of those calls is the instruction's
 * timing, and moving one changes what the bus sees. Flags live as separate bools shared by the
 * helpers and are packed into a byte just for the stack.
 */
#pragma once
// The SPC700, the processor of the Super NES's sound module, counted in bus cycles. The
// interpreter only knows registers and instructions; every memory access and every
// internal cycle is a call on the bus, which owns the clock, the memory and the I/O:
//   uint8_t read(uint16_t address); void write(uint16_t address, uint8_t value);
//   void idle();
// The SNES's sound module (final) is one bus; the test bench's flat logged memory is
// another, so games never pay for the test bench's logging.

#include <concepts>
#include <cstdint>

namespace vantile::spc700 {

template <class B>
concept SPC700BusType = requires(B& bus, uint16_t address, uint8_t value) {
    { bus.read(address) } -> std::convertible_to<uint8_t>;
    bus.write(address, value);
    bus.idle();
};

template <class Bus>
class SPC700 final {
public:
    // Keeps a pointer to the bus, which must outlive the processor. Nothing is read here, so the
    // owner sets pc and the other registers before the first step.
    explicit SPC700(Bus& b) : bus(&b) {}
    SPC700(const SPC700&) = delete;
    SPC700& operator=(const SPC700&) = delete;

    uint16_t pc = 0;
    uint8_t a = 0, x = 0, y = 0, sp = 0;
    bool fN = false, fV = false, fP = false, fB = false, fH = false, fI = false, fZ = false, fC = false;
    // Nothing in this class clears it, so execution resumes once the owner writes false.
    bool halted = false;  // after SLEEP or STOP

    // One instruction; halted, a read and an idle cycle.
    void step();

    // N lands in bit 7 and C in bit 0, so N and C alone give 0x81.
    uint8_t psw() const {
        return static_cast<uint8_t>(fN << 7 | fV << 6 | fP << 5 | fB << 4 | fH << 3 | fI << 2 | fZ << 1 | int(fC));
    }
    void setPSW(uint8_t v) {
        fN = v & 0x80; fV = v & 0x40; fP = v & 0x20; fB = v & 0x10;
        fH = v & 0x08; fI = v & 0x04; fZ = v & 0x02; fC = v & 0x01;
    }

private:
    Bus* bus;

    // One bus cycle each.
    uint8_t rd(uint16_t address) { return bus->read(address); }
    void wr(uint16_t address, uint8_t value) { bus->write(address, value); }
    void io() { bus->idle(); }
    uint8_t fetch() { return rd(pc++); }
    // Reads the byte at pc without moving past it. One-byte instructions spend their second cycle
    // this way, and the bus still sees the access.
    void dummy() { rd(pc); }
    // The P flag picks page 0 or page 1, and the mask keeps indexed addresses inside that page: d
    // = 0xFF plus x = 2 gives 0x01, or 0x101 with P set, with no carry into the next page.
    uint16_t dp(int d) const { return static_cast<uint16_t>((fP ? 0x100 : 0) | (d & 0xFF)); }
    uint16_t fetchWord() {
        // The low byte is fetched in its own statement because C++ leaves the order of the two
        // operands of | open.
        uint8_t lo = fetch();
        return static_cast<uint16_t>(lo | fetch() << 8);
    }
    // The stack stays in page 1 whatever P says. sp points at the next free byte, so push writes
    // first and then decrements, and pop does the reverse; sp wraps from 0x00 to 0xFF.
    void push(uint8_t v) {
        wr(static_cast<uint16_t>(0x100 | sp), v);
        --sp;
    }
    uint8_t pop() {
        ++sp;
        return rd(static_cast<uint16_t>(0x100 | sp));
    }
    void nz(uint8_t v) {
        fN = v & 0x80;
        fZ = v == 0;
    }
    uint8_t adc(uint8_t l, uint8_t r);
    // Adds the complement, so a set carry means no borrow: 5 - 3 with C set is 5 + 0xFC + 1 =
    // 0x102, leaving 2 and C set.
    uint8_t sbc(uint8_t l, uint8_t r) { return adc(l, static_cast<uint8_t>(~r)); }
    // Unlike sbc, ignores the incoming carry and leaves V and H alone.
    void cmp(uint8_t l, uint8_t r) {
        fC = l >= r;
        nz(static_cast<uint8_t>(l - r));
    }
    uint8_t alu(int op, uint8_t l, uint8_t r);
    uint8_t shift(int op, uint8_t v);
    void branch(bool taken);
    uint16_t eaRead(int mode);
};

template <class Bus>
uint8_t SPC700<Bus>::adc(uint8_t l, uint8_t r) {
    // The old carry has to be taken before fC is overwritten. V is set when both inputs share a
    // sign that the result lacks: 0x7F + 0x01 gives 0x80 with V, H and N set and C clear.
    int carry = fC ? 1 : 0;
    int res = l + r + carry;
    fC = res > 255;
    fV = (~(l ^ r) & (l ^ res)) & 0x80;
    fH = (l & 15) + (r & 15) + carry > 15;
    uint8_t v = static_cast<uint8_t>(res);
    nz(v);
    return v;
}

template <class Bus>
uint8_t SPC700<Bus>::alu(int op, uint8_t l, uint8_t r) {
    // The operation numbers are the top three bits of the opcode, except that step() passes 6 for
    // a load. Compare returns l unchanged, so the caller may store the result back into A without
    // harm.
    switch (op) {
    case 0: l |= r; nz(l); return l;
    case 1: l &= r; nz(l); return l;
    case 2: l ^= r; nz(l); return l;
    case 3: cmp(l, r); return l;
    case 4: return adc(l, r);
    case 5: return sbc(l, r);
    default: nz(r); return r;
    }
}

template <class Bus>
uint8_t SPC700<Bus>::shift(int op, uint8_t v) {
    // Callers pass the opcode's top three bits, 0 to 5. The rotates save the old carry before
    // replacing it: ROR of 0x01 with C set gives 0x80 and C set. DEC and INC leave the carry as it
    // was.
    switch (op) {
    case 0: fC = v & 0x80; v = static_cast<uint8_t>(v << 1); break;                 // ASL
    case 1: { bool c = fC; fC = v & 0x80; v = static_cast<uint8_t>(v << 1 | c); break; }  // ROL
    case 2: fC = v & 1; v = static_cast<uint8_t>(v >> 1); break;                    // LSR
    case 3: { bool c = fC; fC = v & 1; v = static_cast<uint8_t>(v >> 1 | c << 7); break; }  // ROR
    case 4: --v; break;                                                             // DEC
    default: ++v; break;                                                            // INC
    }
    nz(v);
    return v;
}

template <class Bus>
void SPC700<Bus>::branch(bool taken) {
    // The displacement is fetched even when the branch is not taken, so pc moves past it and the
    // offset counts from the next instruction. With the opcode at 0x200 and a displacement of 0xFE
    // (-2), pc goes from 0x202 back to 0x200.
    int8_t r = static_cast<int8_t>(fetch());
    if (taken) {
        io();
        io();
        pc = static_cast<uint16_t>(pc + r);
    }
}

// Address of a reading instruction's operand by the low five bits of its opcode,
// all cycles but the final read done.
template <class Bus>
uint16_t SPC700<Bus>::eaRead(int mode) {
    switch (mode) {
    case 0x04: return dp(fetch());
    case 0x14: { uint8_t d = fetch(); io(); return dp(d + x); }
    case 0x05: return fetchWord();
    case 0x15: { uint16_t w = fetchWord(); io(); return static_cast<uint16_t>(w + x); }
    case 0x16: { uint16_t w = fetchWord(); io(); return static_cast<uint16_t>(w + y); }
    case 0x06: dummy(); return dp(x);
    // Both pointer bytes come through dp(), so a pointer starting at the last byte of the page
    // takes its high byte from the page's first.
    case 0x07: {
        uint8_t d = fetch();
        io();
        uint8_t lo = rd(dp(d + x));
        uint8_t hi = rd(dp(d + x + 1));
        return static_cast<uint16_t>(lo | hi << 8);
    }
    // Y is added to the finished pointer, not to its location: pointer bytes 0x10 and 0x02 with y
    // = 5 give 0x0215.
    default: {  // 0x17
        uint8_t d = fetch();
        io();
        uint8_t lo = rd(dp(d));
        uint8_t hi = rd(dp(d + 1));
        return static_cast<uint16_t>((lo | hi << 8) + y);
    }
    }
}

template <class Bus>
void SPC700<Bus>::step() {
    // Checked here rather than on the class, so the bus type may still be incomplete when
    // SPC700<Bus> is named as a member or pointer.
    static_assert(SPC700BusType<Bus>);
    if (halted) {
        // pc stays put, but the two cycles still reach the bus, so its clock keeps running while
        // the processor sleeps.
        rd(pc);
        io();
        return;
    }
    // For example 0x84 splits into group 4 and low 0x04: ADC with a direct-page operand.
    const uint8_t op = fetch();
    const int low = op & 0x1F;
    const int group = op >> 5;

    // Reading ALU instructions on A: OR AND EOR CMP ADC SBC and MOV A.
    if (group != 6 && (low == 0x04 || low == 0x14 || low == 0x05 || low == 0x15 || low == 0x16 || low == 0x06 ||
                       low == 0x07 || low == 0x17 || low == 0x08)) {
        // Group 6 is kept out because its opcodes in these columns are stores of A and a compare
        // of X. Group 7 is the load, which alu() knows as 6.
        int aluOp = group == 7 ? 6 : group;
        uint8_t v = low == 0x08 ? fetch() : rd(eaRead(low));
        a = alu(aluOp, a, v);
        return;
    }
    // Memory-destination ALU instructions.
    if (group <= 5 && (low == 0x09 || low == 0x18 || low == 0x19)) {
        // Groups 6 and 7 use these columns for X and Y moves, hence the limit to group 5. The
        // source operand comes first in the instruction and is read before the destination is even
        // fetched.
        uint16_t dst;
        uint8_t src;
        if (low == 0x09) {
            uint8_t s = fetch();
            src = rd(dp(s));
            dst = dp(fetch());
        } else if (low == 0x18) {
            src = fetch();
            dst = dp(fetch());
        } else {
            dummy();
            src = rd(dp(y));
            dst = dp(x);
        }
        uint8_t d = rd(dst);
        uint8_t r = alu(group, d, src);
        // Compare spends the write's cycle idle, leaving memory untouched.
        if (group == 3) io();
        else wr(dst, r);
        return;
    }

    switch (op) {
    // Shifts, increments, decrements.
    case 0x1C: case 0x3C: case 0x5C: case 0x7C: case 0x9C: case 0xBC:
        dummy();
        a = shift(op >> 5, a);
        return;
    case 0x0B: case 0x2B: case 0x4B: case 0x6B: case 0x8B: case 0xAB: {
        uint16_t ea = dp(fetch());
        // The read is an argument of the write, so it happens first. The same holds for the other
        // memory shifts below.
        wr(ea, shift(op >> 5, rd(ea)));
        return;
    }
    case 0x1B: case 0x3B: case 0x5B: case 0x7B: case 0x9B: case 0xBB: {
        uint8_t d = fetch();
        io();
        uint16_t ea = dp(d + x);
        wr(ea, shift(op >> 5, rd(ea)));
        return;
    }
    case 0x0C: case 0x2C: case 0x4C: case 0x6C: case 0x8C: case 0xAC: {
        uint16_t ea = fetchWord();
        wr(ea, shift(op >> 5, rd(ea)));
        return;
    }
    case 0x1D: dummy(); nz(--x); return;
    case 0x3D: dummy(); nz(++x); return;
    case 0xDC: dummy(); nz(--y); return;
    case 0xFC: dummy(); nz(++y); return;

    // X and Y loads and compares.
    case 0xCD: x = fetch(); nz(x); return;
    case 0xF8: x = rd(dp(fetch())); nz(x); return;
    case 0xF9: { uint8_t d = fetch(); io(); x = rd(dp(d + y)); nz(x); return; }
    case 0xE9: x = rd(fetchWord()); nz(x); return;
    case 0x8D: y = fetch(); nz(y); return;
    case 0xEB: y = rd(dp(fetch())); nz(y); return;
    case 0xFB: { uint8_t d = fetch(); io(); y = rd(dp(d + x)); nz(y); return; }
    case 0xEC: y = rd(fetchWord()); nz(y); return;
    case 0xC8: cmp(x, fetch()); return;
    case 0x3E: cmp(x, rd(dp(fetch()))); return;
    case 0x1E: cmp(x, rd(fetchWord())); return;
    case 0xAD: cmp(y, fetch()); return;
    case 0x7E: cmp(y, rd(dp(fetch()))); return;
    case 0x5E: cmp(y, rd(fetchWord())); return;
    // The flags describe the loaded byte, not the incremented X.
    case 0xBF: dummy(); a = rd(dp(x)); io(); ++x; nz(a); return;

    // Stores.
    case 0xC4: case 0xD4: case 0xC5: case 0xD5: case 0xD6: case 0xC6: case 0xC7: {
        uint16_t ea = eaRead(low);
        // Stores read their target before writing it, and a bus with side effects on reads will
        // notice. The exceptions below are 0xAF, which idles instead, and 0xFA, which goes
        // straight to the write.
        rd(ea);
        wr(ea, a);
        return;
    }
    case 0xD7: {
        // Does not use eaRead() because the idle cycle comes after the pointer reads here, and
        // before them in the loading form.
        uint8_t d = fetch();
        uint8_t lo = rd(dp(d));
        uint8_t hi = rd(dp(d + 1));
        io();
        uint16_t ea = static_cast<uint16_t>((lo | hi << 8) + y);
        rd(ea);
        wr(ea, a);
        return;
    }
    case 0xD8: { uint16_t ea = dp(fetch()); rd(ea); wr(ea, x); return; }
    case 0xCB: { uint16_t ea = dp(fetch()); rd(ea); wr(ea, y); return; }
    case 0xD9: { uint8_t d = fetch(); io(); uint16_t ea = dp(d + y); rd(ea); wr(ea, x); return; }
    case 0xDB: { uint8_t d = fetch(); io(); uint16_t ea = dp(d + x); rd(ea); wr(ea, y); return; }
    case 0xC9: { uint16_t ea = fetchWord(); rd(ea); wr(ea, x); return; }
    case 0xCC: { uint16_t ea = fetchWord(); rd(ea); wr(ea, y); return; }
    case 0xAF: dummy(); io(); wr(dp(x), a); ++x; return;
    case 0x8F: { uint8_t v = fetch(); uint16_t ea = dp(fetch()); rd(ea); wr(ea, v); return; }
    case 0xFA: { uint8_t s = fetch(); uint8_t v = rd(dp(s)); uint16_t ea = dp(fetch()); wr(ea, v); return; }

    // Register moves.
    case 0x7D: dummy(); a = x; nz(a); return;
    case 0xDD: dummy(); a = y; nz(a); return;
    case 0x5D: dummy(); x = a; nz(x); return;
    case 0xFD: dummy(); y = a; nz(y); return;
    case 0x9D: dummy(); x = sp; nz(x); return;
    // The one register move here that leaves N and Z alone.
    case 0xBD: dummy(); sp = x; return;

    // Word instructions.
    case 0x1A: case 0x3A: {
        uint8_t d = fetch();
        int delta = op == 0x3A ? 1 : -1;
        uint8_t lo = rd(dp(d));
        // May reach 256 or -1, and that excess carries into the high byte below. Incrementing
        // 0x00FF writes 0x00, then full = 0x0100 writes 0x01; decrementing 0x0100 writes 0xFF,
        // then 0x00. The low byte is written before the high byte is read.
        int word = lo + delta;
        wr(dp(d), static_cast<uint8_t>(word));
        uint8_t hi = rd(dp(d + 1));
        int full = ((hi << 8) + word) & 0xFFFF;
        wr(dp(d + 1), static_cast<uint8_t>(full >> 8));
        fN = full & 0x8000;
        fZ = full == 0;
        return;
    }
    case 0x5A: case 0x7A: case 0x9A: case 0xBA: {
        uint8_t d = fetch();
        uint8_t lo = rd(dp(d));
        // The compare is one cycle shorter than the add, subtract and load.
        if (op != 0x5A) io();
        uint8_t hi = rd(dp(d + 1));
        int w = lo | hi << 8, ya = y << 8 | a, r;
        if (op == 0x5A) {
            fC = ya >= w;
            r = (ya - w) & 0xFFFF;
            fN = r & 0x8000;
            fZ = r == 0;
            return;
        }
        if (op == 0x7A) {
            // The incoming carry is not added, unlike in adc(). H reports the carry out of bit 11,
            // that is, the half carry of the high byte.
            r = ya + w;
            fC = r > 0xFFFF;
            fV = (~(ya ^ w) & (ya ^ r)) & 0x8000;
            fH = (ya & 0xFFF) + (w & 0xFFF) > 0xFFF;
        } else if (op == 0x9A) {
            // C and H are set when no borrow was needed: 0x1000 - 0x0001 gives 0x0FFF with C set
            // and H clear.
            r = ya - w;
            fC = r >= 0;
            fV = ((ya ^ w) & (ya ^ r)) & 0x8000;
            fH = (ya & 0xFFF) >= (w & 0xFFF);
        } else {
            r = w;
        }
        r &= 0xFFFF;
        a = static_cast<uint8_t>(r);
        y = static_cast<uint8_t>(r >> 8);
        fN = r & 0x8000;
        fZ = r == 0;
        return;
    }
    case 0xDA: {
        uint8_t d = fetch();
        // Only the low byte's address is read ahead of the two writes. No flags change.
        rd(dp(d));
        wr(dp(d), a);
        wr(dp(d + 1), y);
        return;
    }

    // Multiply, divide, decimal adjust, nibble swap.
    case 0xCF: {
        dummy();
        for (int i = 0; i < 7; ++i) io();
        int r = y * a;
        a = static_cast<uint8_t>(r);
        y = static_cast<uint8_t>(r >> 8);
        // N and Z follow the high byte alone: 0x10 * 0x0F = 0x00F0 sets Z although the product is
        // not zero.
        nz(y);
        return;
    }
    case 0x9E: {
        dummy();
        for (int i = 0; i < 10; ++i) io();
        int ya = y << 8 | a;
        // H and V must be computed before A and Y are replaced. V doubles as bit 8 of the
        // quotient, since YA / X reaches 256 exactly when Y >= X.
        fH = (y & 15) >= (x & 15);
        fV = y >= x;
        // In this branch the quotient is at most 511, so A and V together hold it. X = 0 always
        // takes the other branch, where the divisor 256 - X is at least 1, so no division by zero
        // can occur: YA = 0x0123 with X = 0 gives A = 0xFE and Y = 0x23.
        if (y < 2 * x) {
            a = static_cast<uint8_t>(ya / x);
            y = static_cast<uint8_t>(ya % x);
        } else {
            int q = (ya - 512 * x) / (256 - x), m = (ya - 512 * x) % (256 - x);
            a = static_cast<uint8_t>(255 - q);
            y = static_cast<uint8_t>(x + m);
        }
        nz(a);
        return;
    }
    case 0xDF:
        dummy();
        io();
        // Corrects A after adding two decimal bytes: 0x15 + 0x27 = 0x3C becomes 0x42. Adding 0x60
        // leaves the low digit as it was, so the second test is unaffected. C can be set here but
        // not cleared.
        if (fC || a > 0x99) {
            a = static_cast<uint8_t>(a + 0x60);
            fC = true;
        }
        if (fH || (a & 15) > 9) a = static_cast<uint8_t>(a + 6);
        nz(a);
        return;
    case 0xBE:
        dummy();
        io();
        // The mirror image after a subtraction, where a clear C or H means a borrow: 0x42 - 0x15 =
        // 0x2D with H clear becomes 0x27.
        if (!fC || a > 0x99) {
            a = static_cast<uint8_t>(a - 0x60);
            fC = false;
        }
        if (!fH || (a & 15) > 9) a = static_cast<uint8_t>(a - 6);
        nz(a);
        return;
    case 0x9F:
        dummy();
        io();
        io();
        io();
        a = static_cast<uint8_t>(a >> 4 | a << 4);
        nz(a);
        return;

    // Branches.
    case 0x10: branch(!fN); return;
    case 0x30: branch(fN); return;
    case 0x50: branch(!fV); return;
    case 0x70: branch(fV); return;
    case 0x90: branch(!fC); return;
    case 0xB0: branch(fC); return;
    case 0xD0: branch(!fZ); return;
    case 0xF0: branch(fZ); return;
    case 0x2F: branch(true); return;
    case 0x03: case 0x23: case 0x43: case 0x63: case 0x83: case 0xA3: case 0xC3: case 0xE3:
    case 0x13: case 0x33: case 0x53: case 0x73: case 0x93: case 0xB3: case 0xD3: case 0xF3: {
        uint8_t v = rd(dp(fetch()));
        io();
        // The top three opcode bits number the tested bit and 0x10 selects branch-if-clear, so
        // 0x73 branches when bit 3 is 0.
        bool set = v & (1 << (op >> 5));
        branch((op & 0x10) ? !set : set);
        return;
    }
    case 0x2E: { uint8_t v = rd(dp(fetch())); io(); branch(v != a); return; }
    case 0xDE: { uint8_t d = fetch(); io(); uint8_t v = rd(dp(d + x)); io(); branch(v != a); return; }
    case 0x6E: {
        uint16_t ea = dp(fetch());
        // Zero wraps to 0xFF and branches, so a counter starting at 0 loops 256 times. Neither
        // this nor the Y form below touches the flags.
        uint8_t v = static_cast<uint8_t>(rd(ea) - 1);
        wr(ea, v);
        branch(v != 0);
        return;
    }
    case 0xFE: dummy(); io(); --y; branch(y != 0); return;

    // Jumps, calls, returns.
    case 0x5F: pc = fetchWord(); return;
    case 0x1F: {
        uint16_t w = fetchWord();
        io();
        uint16_t ea = static_cast<uint16_t>(w + x);
        uint8_t lo = rd(ea);
        uint8_t hi = rd(static_cast<uint16_t>(ea + 1));
        pc = static_cast<uint16_t>(lo | hi << 8);
        return;
    }
    case 0x3F: {
        uint16_t w = fetchWord();
        io();
        // pc already points past the operand, so it is the return address. The high byte goes
        // first so that a return pops the low byte first.
        push(static_cast<uint8_t>(pc >> 8));
        push(static_cast<uint8_t>(pc));
        io();
        io();
        pc = w;
        return;
    }
    case 0x4F: {
        uint8_t u = fetch();
        io();
        push(static_cast<uint8_t>(pc >> 8));
        push(static_cast<uint8_t>(pc));
        io();
        pc = static_cast<uint16_t>(0xFF00 | u);
        return;
    }
    case 0x01: case 0x11: case 0x21: case 0x31: case 0x41: case 0x51: case 0x61: case 0x71:
    case 0x81: case 0x91: case 0xA1: case 0xB1: case 0xC1: case 0xD1: case 0xE1: case 0xF1: {
        dummy();
        io();
        push(static_cast<uint8_t>(pc >> 8));
        push(static_cast<uint8_t>(pc));
        io();
        // Sixteen vectors run downwards in memory: 0x01 uses 0xFFDE and 0xF1 uses 0xFFC0.
        uint16_t vector = static_cast<uint16_t>(0xFFDE - 2 * (op >> 4));
        uint8_t lo = rd(vector);
        uint8_t hi = rd(static_cast<uint16_t>(vector + 1));
        pc = static_cast<uint16_t>(lo | hi << 8);
        return;
    }
    case 0x0F: {
        dummy();
        push(static_cast<uint8_t>(pc >> 8));
        push(static_cast<uint8_t>(pc));
        push(psw());
        io();
        uint8_t lo = rd(0xFFDE);
        uint8_t hi = rd(0xFFDF);
        pc = static_cast<uint16_t>(lo | hi << 8);
        fB = true;
        fI = false;
        return;
    }
    case 0x6F: {
        dummy();
        io();
        uint8_t lo = pop();
        uint8_t hi = pop();
        pc = static_cast<uint16_t>(lo | hi << 8);
        return;
    }
    case 0x7F: {
        dummy();
        io();
        // Pops in the reverse of the break's pushes: flags, low byte, high byte.
        setPSW(pop());
        uint8_t lo = pop();
        uint8_t hi = pop();
        pc = static_cast<uint16_t>(lo | hi << 8);
        return;
    }

    // Stack.
    case 0x2D: dummy(); push(a); io(); return;
    case 0x4D: dummy(); push(x); io(); return;
    case 0x6D: dummy(); push(y); io(); return;
    case 0x0D: dummy(); push(psw()); io(); return;
    // Pops idle before the stack access, pushes after it. Popping a register sets no flags.
    case 0xAE: dummy(); io(); a = pop(); return;
    case 0xCE: dummy(); io(); x = pop(); return;
    case 0xEE: dummy(); io(); y = pop(); return;
    case 0x8E: dummy(); io(); setPSW(pop()); return;

    // Bits.
    case 0x02: case 0x22: case 0x42: case 0x62: case 0x82: case 0xA2: case 0xC2: case 0xE2:
    case 0x12: case 0x32: case 0x52: case 0x72: case 0x92: case 0xB2: case 0xD2: case 0xF2: {
        uint16_t ea = dp(fetch());
        uint8_t v = rd(ea);
        // Same opcode layout as the bit branches: 0x52 clears bit 2, mask 0x04.
        uint8_t bit = static_cast<uint8_t>(1 << (op >> 5));
        wr(ea, (op & 0x10) ? static_cast<uint8_t>(v & ~bit) : static_cast<uint8_t>(v | bit));
        return;
    }
    case 0x0E: case 0x4E: {
        uint16_t ea = fetchWord();
        uint8_t m = rd(ea);
        // The second read's value is dropped; it is there for its cycle.
        rd(ea);
        // N and Z come from comparing A with the old memory value, not from the byte written. C is
        // unchanged, which is why cmp() is not used.
        nz(static_cast<uint8_t>(a - m));
        wr(ea, op == 0x0E ? static_cast<uint8_t>(m | a) : static_cast<uint8_t>(m & ~a));
        return;
    }
    case 0x0A: case 0x2A: case 0x4A: case 0x6A: case 0x8A: case 0xAA: case 0xCA: case 0xEA: {
        uint16_t w = fetchWord();
        // The operand packs a 13-bit address under a 3-bit bit number: 0x6123 means bit 3 of
        // 0x0123.
        uint16_t ea = w & 0x1FFF;
        int n = w >> 13;
        uint8_t v = rd(ea);
        bool bit = v & (1 << n);
        // The idle cycle belongs to some of these operations and not others, so it cannot be moved
        // out of the switch.
        switch (op) {
        case 0x0A: io(); fC = fC || bit; break;
        case 0x2A: io(); fC = fC || !bit; break;
        case 0x4A: fC = fC && bit; break;
        case 0x6A: fC = fC && !bit; break;
        case 0x8A: io(); fC = fC != bit; break;
        case 0xAA: fC = bit; break;
        case 0xCA:
            io();
            wr(ea, fC ? static_cast<uint8_t>(v | (1 << n)) : static_cast<uint8_t>(v & ~(1 << n)));
            break;
        default: wr(ea, static_cast<uint8_t>(v ^ (1 << n))); break;
        }
        return;
    }

    // Flags and control.
    case 0x60: dummy(); fC = false; return;
    case 0x80: dummy(); fC = true; return;
    // Takes effect from the next dp() call, moving all direct-page accesses to the other page.
    case 0x20: dummy(); fP = false; return;
    case 0x40: dummy(); fP = true; return;
    // Clears the half carry along with the overflow.
    case 0xE0: dummy(); fV = fH = false; return;
    case 0x00: dummy(); return;
    case 0xED: dummy(); io(); fC = !fC; return;
    case 0xA0: dummy(); io(); fI = true; return;
    case 0xC0: dummy(); io(); fI = false; return;
    case 0xEF: case 0xFF: dummy(); io(); halted = true; return;
    default: return;
    }
}

}  // namespace vantile::spc700
