#pragma once
// The Game Boy's processor (SM83), counted in bus cycles. The interpreter only knows
// registers and instructions; every memory access and every internal cycle is a call on
// the bus, which owns the clock: a read or write first brings the rest of the machine
// up to the start of that M-cycle, so the order of accesses and hardware events is the
// console's. The machine (final) is one bus; the processor test bench's flat memory is
// another, so games never pay for the test bench's logging.

#include <concepts>
#include <cstdint>

namespace vantile::gb {

inline constexpr uint8_t flagZ = 0x80;
inline constexpr uint8_t flagN = 0x40;
inline constexpr uint8_t flagH = 0x20;
inline constexpr uint8_t flagC = 0x10;

template <class B>
concept SM83BusType = requires(B& bus, uint16_t address, uint8_t value, int n) {
    // Timed accesses: one M-cycle each.
    { bus.cycleRead(address) } -> std::convertible_to<uint8_t>;
    bus.cycleWrite(address, value);
    // A cycle without a bus access, and one that drives an address (OAM corruption).
    bus.idleCycle();
    bus.addressCycle(address);
    // Runs the time owed and clears it; runs n cycles more.
    bus.sync();
    bus.advance(n);
    // Enabled and requested interrupts (IE & IF & 0x1F): now, as a running processor
    // samples them in the M-cycle of its opcode fetch, and as a halted one samples them in
    // the M-cycle this call runs.
    { bus.pendingInterrupts() } -> std::convertible_to<uint8_t>;
    { bus.interruptsAfterFetch() } -> std::convertible_to<uint8_t>;
    { bus.haltedCycle() } -> std::convertible_to<uint8_t>;
    { bus.interruptEnable() } -> std::convertible_to<uint8_t>;
    { bus.interruptFlags() } -> std::convertible_to<uint8_t>;
    // The dispatch's low-byte push landing on IF: stores it, answers the flags before.
    { bus.pushIntoIF(value) } -> std::convertible_to<uint8_t>;
    // Clears request n late in the dispatch's last cycle.
    bus.acknowledge(n);
    { bus.isColour() } -> std::convertible_to<bool>;
    bus.wake();
    bus.haltEntered();
    bus.afterOpcodeFetch();
    bus.lockUp();
    bus.stopInstruction();
    bus.stoppedSlice();
    // Cycles (a multiple of 4) in which no interrupt request can appear.
    { bus.quietCycles() } -> std::convertible_to<int>;
};

template <class Bus>
class BasicSM83 final {
public:
    explicit BasicSM83(Bus& b) : bus(&b) {}

    uint8_t a = 0, f = 0, b = 0, c = 0, d = 0, e = 0, h = 0, l = 0;
    uint16_t sp = 0xFFFE, pc = 0x0100;
    bool ime = false;
    bool imeToggle = false;
    bool halted = false;
    bool justHalted = false;
    bool haltBug = false;
    bool stopped = false;
    bool locked = false;
    bool ldbbHit = false;  // LD B,B ran: test programs use it as a breakpoint

    uint16_t bc() const { return static_cast<uint16_t>(b << 8 | c); }
    uint16_t de() const { return static_cast<uint16_t>(d << 8 | e); }
    uint16_t hl() const { return static_cast<uint16_t>(h << 8 | l); }
    void setBC(uint16_t v) { b = static_cast<uint8_t>(v >> 8), c = static_cast<uint8_t>(v); }
    void setDE(uint16_t v) { d = static_cast<uint8_t>(v >> 8), e = static_cast<uint8_t>(v); }
    void setHL(uint16_t v) { h = static_cast<uint8_t>(v >> 8), l = static_cast<uint8_t>(v); }

    void resetState() {
        ime = imeToggle = halted = justHalted = haltBug = stopped = locked = false;
        sp = 0xFFFE;
        pc = 0x0100;
    }

    // One instruction, one interrupt dispatch or one slice of a halted, stopped or
    // locked processor.
    void step();

private:
    Bus* bus;

    uint8_t fetch() {
        uint8_t v = bus->cycleRead(pc);
        pc = static_cast<uint16_t>(pc + 1);
        return v;
    }
    uint16_t fetch16() {
        uint8_t lo = fetch();
        return static_cast<uint16_t>(lo | fetch() << 8);
    }
    uint8_t reg(int code) {
        switch (code) {
        case 0: return b;
        case 1: return c;
        case 2: return d;
        case 3: return e;
        case 4: return h;
        case 5: return l;
        case 6: return bus->cycleRead(hl());
        default: return a;
        }
    }
    void setReg(int code, uint8_t v) {
        switch (code) {
        case 0: b = v; break;
        case 1: c = v; break;
        case 2: d = v; break;
        case 3: e = v; break;
        case 4: h = v; break;
        case 5: l = v; break;
        case 6: bus->cycleWrite(hl(), v); break;
        default: a = v; break;
        }
    }
    uint16_t pair(int code) const {  // BC DE HL SP
        switch (code) {
        case 0: return bc();
        case 1: return de();
        case 2: return hl();
        default: return sp;
        }
    }
    void setPair(int code, uint16_t v) {
        switch (code) {
        case 0: setBC(v); break;
        case 1: setDE(v); break;
        case 2: setHL(v); break;
        default: sp = v; break;
        }
    }
    bool condition(int cc) const {
        switch (cc) {
        case 0: return !(f & flagZ);
        case 1: return f & flagZ;
        case 2: return !(f & flagC);
        default: return f & flagC;
        }
    }
    void push(uint16_t v) {
        sp = static_cast<uint16_t>(sp - 1);
        bus->cycleWrite(sp, static_cast<uint8_t>(v >> 8));
        sp = static_cast<uint16_t>(sp - 1);
        bus->cycleWrite(sp, static_cast<uint8_t>(v));
    }
    // A read whose address register steps in the same M-cycle (LD A,(HL+) and (HL-)):
    // the Game Boy's object memory sees both at once.
    uint8_t readStepping(uint16_t address) {
        if constexpr (requires { bus->cycleReadStepping(address); }) return bus->cycleReadStepping(address);
        else return bus->cycleRead(address);
    }
    uint16_t pop() {
        uint8_t lo = bus->cycleRead(sp);
        sp = static_cast<uint16_t>(sp + 1);
        uint8_t hi = bus->cycleRead(sp);
        sp = static_cast<uint16_t>(sp + 1);
        return static_cast<uint16_t>(lo | hi << 8);
    }
    void alu(int op, uint8_t v);
    uint8_t inc8(uint8_t v) {
        uint8_t r = static_cast<uint8_t>(v + 1);
        f = static_cast<uint8_t>((f & flagC) | (r ? 0 : flagZ) | ((v & 0x0F) == 0x0F ? flagH : 0));
        return r;
    }
    uint8_t dec8(uint8_t v) {
        uint8_t r = static_cast<uint8_t>(v - 1);
        f = static_cast<uint8_t>((f & flagC) | flagN | (r ? 0 : flagZ) | ((v & 0x0F) == 0 ? flagH : 0));
        return r;
    }
    uint16_t addSP(uint8_t operand) {
        int8_t offset = static_cast<int8_t>(operand);
        f = static_cast<uint8_t>((((sp & 0x0F) + (operand & 0x0F)) > 0x0F ? flagH : 0) |
                                 (((sp & 0xFF) + operand) > 0xFF ? flagC : 0));
        return static_cast<uint16_t>(sp + offset);
    }
    void executeCB();
    void execute(uint8_t op);
    void dispatchInterrupt(bool fetched);
    void halt();
};

template <class Bus>
void BasicSM83<Bus>::alu(int op, uint8_t v) {
    int r;
    switch (op) {
    case 0:  // ADD
        r = a + v;
        f = static_cast<uint8_t>(((r & 0xFF) ? 0 : flagZ) | (((a & 15) + (v & 15)) > 15 ? flagH : 0) |
                                 (r > 0xFF ? flagC : 0));
        a = static_cast<uint8_t>(r);
        break;
    case 1: {  // ADC
        int carry = (f & flagC) ? 1 : 0;
        r = a + v + carry;
        f = static_cast<uint8_t>(((r & 0xFF) ? 0 : flagZ) | (((a & 15) + (v & 15) + carry) > 15 ? flagH : 0) |
                                 (r > 0xFF ? flagC : 0));
        a = static_cast<uint8_t>(r);
        break;
    }
    case 2:  // SUB
    case 7:  // CP
        r = a - v;
        f = static_cast<uint8_t>(((r & 0xFF) ? 0 : flagZ) | flagN | ((a & 15) < (v & 15) ? flagH : 0) |
                                 (r < 0 ? flagC : 0));
        if (op == 2) a = static_cast<uint8_t>(r);
        break;
    case 3: {  // SBC
        int carry = (f & flagC) ? 1 : 0;
        r = a - v - carry;
        f = static_cast<uint8_t>(((r & 0xFF) ? 0 : flagZ) | flagN | ((a & 15) - (v & 15) - carry < 0 ? flagH : 0) |
                                 (r < 0 ? flagC : 0));
        a = static_cast<uint8_t>(r);
        break;
    }
    case 4:
        a &= v;
        f = static_cast<uint8_t>((a ? 0 : flagZ) | flagH);
        break;
    case 5:
        a ^= v;
        f = a ? 0 : flagZ;
        break;
    default:
        a |= v;
        f = a ? 0 : flagZ;
        break;
    }
}

template <class Bus>
void BasicSM83<Bus>::step() {
    static_assert(SM83BusType<Bus>);
    if (stopped) {
        bus->stoppedSlice();
        return;
    }
    if (locked) {
        bus->advance(4);
        return;
    }
    // A halted processor with nothing requested only lets time pass: the bus may say
    // how many whole slices can go by before anything can raise a request.
    if (halted && !justHalted && !bus->pendingInterrupts()) {
        int skip = bus->quietCycles();
        if (skip > 0) bus->advance(skip);
    }
    // Where in its M-cycle the processor samples the interrupt lines is the bus's: a
    // running one decides after its opcode fetch whether the opcode runs or a dispatch
    // starts; a halted one samples its wake at a point of its own.
    uint8_t pending = 0;
    if (halted) {
        if (justHalted) {
            pending = bus->pendingInterrupts();
            bus->advance(4);
        } else {
            pending = bus->haltedCycle();
        }
    }
    justHalted = false;
    bool oldIME = ime;
    if (imeToggle) {
        ime = !ime;
        imeToggle = false;
    }
    if (!halted) {
        uint8_t op = bus->cycleRead(pc);
        if (oldIME) pending = bus->interruptsAfterFetch();
        if (pending && oldIME) {
            dispatchInterrupt(true);
        } else {
            pc = static_cast<uint16_t>(pc + 1);
            bus->afterOpcodeFetch();
            if (haltBug) {
                pc = static_cast<uint16_t>(pc - 1);
                haltBug = false;
            }
            execute(op);
        }
    } else if (pending) {
        halted = false;
        bus->wake();
        if (oldIME) dispatchInterrupt(false);
    }
    bus->sync();
}

// `fetched`: the opcode fetch the dispatch replaces has been made already.
template <class Bus>
void BasicSM83<Bus>::dispatchInterrupt(bool fetched) {
    if (!fetched) bus->cycleRead(pc);
    pc = static_cast<uint16_t>(pc + 1);
    bus->addressCycle(pc);
    pc = static_cast<uint16_t>(pc - 1);
    bus->addressCycle(sp);
    sp = static_cast<uint16_t>(sp - 1);
    bus->cycleWrite(sp, static_cast<uint8_t>(pc >> 8));
    uint8_t enable = bus->interruptEnable();
    uint8_t flags;
    if (sp != 0xFF10) {
        sp = static_cast<uint16_t>(sp - 1);
        bus->cycleWrite(sp, static_cast<uint8_t>(pc));
        flags = bus->interruptFlags();
    } else {
        sp = 0xFF0F;
        flags = bus->pushIntoIF(static_cast<uint8_t>(pc));
    }
    uint8_t m = enable & flags & 0x1F;
    if (m) {
        int n = __builtin_ctz(m);
        bus->acknowledge(n);
        pc = static_cast<uint16_t>(0x40 + 8 * n);
    } else {
        pc = 0;
    }
    ime = false;
}

template <class Bus>
void BasicSM83<Bus>::halt() {
    // With a request pending and interrupts disabled HALT does not halt: it takes its one
    // M-cycle and the next opcode fetch leaves PC where it is (the HALT bug), so the byte
    // after it runs twice.
    bus->sync();
    if (!ime && bus->pendingInterrupts()) {
        haltBug = true;
        return;
    }
    bus->cycleRead(pc);  // the byte after HALT is read and dropped
    bus->sync();
    if (bus->pendingInterrupts()) {
        if (ime)
            pc = static_cast<uint16_t>(pc - 1);
        else
            haltBug = true;
    } else {
        halted = true;
        bus->haltEntered();
    }
    justHalted = true;
}

template <class Bus>
void BasicSM83<Bus>::executeCB() {
    uint8_t op = fetch();
    int code = op & 7;
    int y = (op >> 3) & 7;
    uint8_t v = reg(code);
    switch (op >> 6) {
    case 0: {
        uint8_t r;
        uint8_t carry;
        switch (y) {
        case 0: carry = v >> 7, r = static_cast<uint8_t>(v << 1 | carry); break;                     // RLC
        case 1: carry = v & 1, r = static_cast<uint8_t>(v >> 1 | carry << 7); break;                 // RRC
        case 2: carry = v >> 7, r = static_cast<uint8_t>(v << 1 | ((f & flagC) ? 1 : 0)); break;     // RL
        case 3: carry = v & 1, r = static_cast<uint8_t>(v >> 1 | ((f & flagC) ? 0x80 : 0)); break;   // RR
        case 4: carry = v >> 7, r = static_cast<uint8_t>(v << 1); break;                              // SLA
        case 5: carry = v & 1, r = static_cast<uint8_t>((v >> 1) | (v & 0x80)); break;                // SRA
        case 6: carry = 0, r = static_cast<uint8_t>(v << 4 | v >> 4); break;                          // SWAP
        default: carry = v & 1, r = static_cast<uint8_t>(v >> 1); break;                              // SRL
        }
        f = static_cast<uint8_t>((r ? 0 : flagZ) | (carry ? flagC : 0));
        setReg(code, r);
        break;
    }
    case 1:  // BIT
        f = static_cast<uint8_t>((f & flagC) | flagH | ((v >> y) & 1 ? 0 : flagZ));
        break;
    case 2: setReg(code, static_cast<uint8_t>(v & ~(1 << y))); break;
    default: setReg(code, static_cast<uint8_t>(v | (1 << y))); break;
    }
}

template <class Bus>
void BasicSM83<Bus>::execute(uint8_t op) {
    // LD r,r' and ALU A,r occupy two regular quarters of the table.
    if (op >= 0x40 && op < 0x80) {
        if (op == 0x76) {
            halt();
            return;
        }
        if (op == 0x40) ldbbHit = true;
        setReg((op >> 3) & 7, reg(op & 7));
        return;
    }
    if (op >= 0x80 && op < 0xC0) {
        alu((op >> 3) & 7, reg(op & 7));
        return;
    }
    switch (op) {
    case 0x00: break;
    case 0x01: case 0x11: case 0x21: case 0x31: setPair(op >> 4, fetch16()); break;
    case 0x02: bus->cycleWrite(bc(), a); break;
    case 0x12: bus->cycleWrite(de(), a); break;
    case 0x22: { uint16_t p = hl(); bus->cycleWrite(p, a); setHL(static_cast<uint16_t>(p + 1)); break; }
    case 0x32: { uint16_t p = hl(); bus->cycleWrite(p, a); setHL(static_cast<uint16_t>(p - 1)); break; }
    case 0x0A: a = bus->cycleRead(bc()); break;
    case 0x1A: a = bus->cycleRead(de()); break;
    case 0x2A: { uint16_t p = hl(); a = readStepping(p); setHL(static_cast<uint16_t>(p + 1)); break; }
    case 0x3A: { uint16_t p = hl(); a = readStepping(p); setHL(static_cast<uint16_t>(p - 1)); break; }
    case 0x03: case 0x13: case 0x23: case 0x33: {
        uint16_t v = pair(op >> 4);
        bus->addressCycle(v);
        setPair(op >> 4, static_cast<uint16_t>(v + 1));
        break;
    }
    case 0x0B: case 0x1B: case 0x2B: case 0x3B: {
        uint16_t v = pair(op >> 4);
        bus->addressCycle(v);
        setPair(op >> 4, static_cast<uint16_t>(v - 1));
        break;
    }
    case 0x04: case 0x0C: case 0x14: case 0x1C: case 0x24: case 0x2C: case 0x3C:
        setReg(op >> 3, inc8(reg(op >> 3)));
        break;
    case 0x05: case 0x0D: case 0x15: case 0x1D: case 0x25: case 0x2D: case 0x3D:
        setReg(op >> 3, dec8(reg(op >> 3)));
        break;
    case 0x34: { uint8_t v = bus->cycleRead(hl()); bus->cycleWrite(hl(), inc8(v)); break; }
    case 0x35: { uint8_t v = bus->cycleRead(hl()); bus->cycleWrite(hl(), dec8(v)); break; }
    case 0x06: case 0x0E: case 0x16: case 0x1E: case 0x26: case 0x2E: case 0x3E:
        setReg(op >> 3, fetch());
        break;
    case 0x36: { uint8_t v = fetch(); bus->cycleWrite(hl(), v); break; }
    case 0x07: { uint8_t carry = a >> 7; a = static_cast<uint8_t>(a << 1 | carry); f = carry ? flagC : 0; break; }
    case 0x0F: { uint8_t carry = a & 1; a = static_cast<uint8_t>(a >> 1 | carry << 7); f = carry ? flagC : 0; break; }
    case 0x17: { uint8_t carry = a >> 7; a = static_cast<uint8_t>(a << 1 | ((f & flagC) ? 1 : 0)); f = carry ? flagC : 0; break; }
    case 0x1F: { uint8_t carry = a & 1; a = static_cast<uint8_t>(a >> 1 | ((f & flagC) ? 0x80 : 0)); f = carry ? flagC : 0; break; }
    case 0x08: {
        uint16_t address = fetch16();
        bus->cycleWrite(address, static_cast<uint8_t>(sp));
        bus->cycleWrite(static_cast<uint16_t>(address + 1), static_cast<uint8_t>(sp >> 8));
        break;
    }
    case 0x09: case 0x19: case 0x29: case 0x39: {
        uint16_t x = hl(), y = pair(op >> 4);
        int r = x + y;
        f = static_cast<uint8_t>((f & flagZ) | (((x & 0x0FFF) + (y & 0x0FFF)) > 0x0FFF ? flagH : 0) |
                                 (r > 0xFFFF ? flagC : 0));
        bus->idleCycle();
        setHL(static_cast<uint16_t>(r));
        break;
    }
    case 0x10: bus->stopInstruction(); break;
    case 0x18: {
        int8_t offset = static_cast<int8_t>(fetch());
        bus->addressCycle(pc);
        pc = static_cast<uint16_t>(pc + offset);
        break;
    }
    case 0x20: case 0x28: case 0x30: case 0x38: {
        int8_t offset = static_cast<int8_t>(fetch());
        if (condition((op >> 3) & 3)) {
            pc = static_cast<uint16_t>(pc + offset);
            bus->addressCycle(pc);
        }
        break;
    }
    case 0x27: {
        int v = a;
        if (!(f & flagN)) {
            if ((f & flagH) || (v & 0x0F) > 9) v += 6;
            if ((f & flagC) || v >= 0xA0) v += 0x60;
        } else {
            if (f & flagH) v = (v - 6) & 0xFF;
            if (f & flagC) v -= 0x60;
        }
        uint8_t nf = f & (flagN | flagC);
        if (v & 0x100) nf |= flagC;
        a = static_cast<uint8_t>(v);
        if (!a) nf |= flagZ;
        f = nf;
        break;
    }
    case 0x2F: a = static_cast<uint8_t>(~a); f |= flagN | flagH; break;
    case 0x37: f = static_cast<uint8_t>((f & flagZ) | flagC); break;
    case 0x3F: f = static_cast<uint8_t>((f & flagZ) | ((f & flagC) ? 0 : flagC)); break;
    case 0xC0: case 0xC8: case 0xD0: case 0xD8:
        bus->idleCycle();
        if (condition((op >> 3) & 3)) {
            pc = pop();
            bus->idleCycle();
        }
        break;
    case 0xC9: pc = pop(); bus->idleCycle(); break;
    case 0xD9: pc = pop(); bus->idleCycle(); ime = true; break;
    case 0xC1: case 0xD1: case 0xE1: setPair(((op >> 4) & 3), pop()); break;
    case 0xF1: { uint16_t v = pop(); a = static_cast<uint8_t>(v >> 8); f = static_cast<uint8_t>(v & 0xF0); break; }
    case 0xC5: case 0xD5: case 0xE5: case 0xF5: {
        uint16_t v = (op == 0xF5) ? static_cast<uint16_t>(a << 8 | f) : pair((op >> 4) & 3);
        bus->addressCycle(sp);
        push(v);
        break;
    }
    case 0xC2: case 0xCA: case 0xD2: case 0xDA: {
        uint16_t target = fetch16();
        if (condition((op >> 3) & 3)) {
            bus->idleCycle();
            pc = target;
        }
        break;
    }
    case 0xC3: { uint16_t target = fetch16(); bus->idleCycle(); pc = target; break; }
    case 0xE9: pc = hl(); break;
    case 0xC4: case 0xCC: case 0xD4: case 0xDC: case 0xCD: {
        uint16_t target = fetch16();
        if (op == 0xCD || condition((op >> 3) & 3)) {
            bus->addressCycle(sp);
            push(pc);
            pc = target;
        }
        break;
    }
    case 0xC7: case 0xCF: case 0xD7: case 0xDF: case 0xE7: case 0xEF: case 0xF7: case 0xFF:
        bus->addressCycle(sp);
        push(pc);
        pc = op & 0x38;
        break;
    case 0xC6: case 0xCE: case 0xD6: case 0xDE: case 0xE6: case 0xEE: case 0xF6: case 0xFE:
        alu((op >> 3) & 7, fetch());
        break;
    case 0xCB: executeCB(); break;
    case 0xE0: { uint8_t n = fetch(); bus->cycleWrite(static_cast<uint16_t>(0xFF00 | n), a); break; }
    case 0xF0: { uint8_t n = fetch(); a = bus->cycleRead(static_cast<uint16_t>(0xFF00 | n)); break; }
    case 0xE2: bus->cycleWrite(static_cast<uint16_t>(0xFF00 | c), a); break;
    case 0xF2: a = bus->cycleRead(static_cast<uint16_t>(0xFF00 | c)); break;
    case 0xEA: { uint16_t address = fetch16(); bus->cycleWrite(address, a); break; }
    case 0xFA: { uint16_t address = fetch16(); a = bus->cycleRead(address); break; }
    case 0xE8: { uint8_t v = fetch(); uint16_t r = addSP(v); bus->idleCycle(); bus->idleCycle(); sp = r; break; }
    case 0xF8: { uint8_t v = fetch(); uint16_t r = addSP(v); bus->idleCycle(); setHL(r); break; }
    case 0xF9: bus->addressCycle(hl()); sp = hl(); break;
    case 0xF3: ime = false; break;
    case 0xFB:
        if (!ime && !imeToggle) imeToggle = true;
        break;
    default:  // 0xD3 0xDB 0xDD 0xE3 0xE4 0xEB 0xEC 0xED 0xF4 0xFC 0xFD
        locked = true;
        bus->lockUp();
        break;
    }
}

}  // namespace vantile::gb
