/*
 * Runs the processor one step per update(): a pending interrupt is entered first, then one opcode
 * is fetched, charged from the cost table and executed by a switch. Small lambdas turn operand
 * bytes into addresses, and the cases combine them with reads, writes and flag helpers. Registers
 * sit in 32-bit fields, so code that changes them masks back to 8 or 16 bits. Flags count as set
 * when nonzero, not only when 1. Interrupt, sleep and clock state lives in the system object and
 * is shared with it. reset() must run before the first update() to load PC from its vector.
 */
#include "systems/lynx/LynxCPU.hpp"

#include "systems/lynx/LynxSystem.hpp"

namespace vantile::lynx {

// Machine clocks per opcode: fixed, whether a branch is taken or a page crossed.
const uint8_t LynxCPU::costs[256] = {
    31, 26, 6,  6, 21, 11, 21, 6,  11, 11, 6,  6, 26, 16, 26, 21,  // 0x
    6,  21, 21, 6, 21, 16, 26, 21, 6,  16, 6,  6, 26, 16, 31, 21,  // 1x
    26, 26, 6,  6, 11, 11, 21, 21, 16, 6,  6,  6, 16, 16, 26, 21,  // 2x
    6,  21, 21, 6, 16, 16, 26, 21, 6,  16, 6,  6, 16, 16, 31, 21,  // 3x
    26, 26, 6,  6, 11, 11, 21, 21, 11, 6,  6,  6, 11, 16, 26, 21,  // 4x
    6,  21, 21, 6, 16, 16, 26, 21, 6,  16, 11, 6, 36, 16, 31, 21,  // 5x
    26, 26, 6,  6, 11, 11, 21, 21, 16, 6,  6,  6, 26, 16, 26, 21,  // 6x
    6,  21, 21, 6, 16, 16, 26, 21, 6,  16, 16, 6, 26, 16, 31, 21,  // 7x
    11, 26, 6,  6, 11, 11, 11, 21, 6,  6,  6,  6, 16, 16, 16, 21,  // 8x
    6,  26, 21, 6, 16, 16, 16, 21, 6,  21, 6,  6, 16, 21, 21, 21,  // 9x
    6,  26, 6,  6, 11, 11, 11, 21, 6,  6,  6,  6, 16, 16, 16, 21,  // Ax
    6,  21, 21, 6, 16, 16, 16, 21, 6,  16, 6,  6, 16, 16, 16, 16,  // Bx
    6,  26, 6,  6, 11, 11, 21, 21, 6,  6,  6,  6, 16, 16, 26, 21,  // Cx
    6,  21, 21, 6, 16, 16, 26, 21, 6,  16, 11, 6, 16, 16, 31, 21,  // Dx
    6,  26, 6,  6, 11, 11, 21, 21, 6,  6,  6,  6, 16, 16, 26, 21,  // Ex
    6,  21, 21, 6, 16, 16, 26, 21, 6,  16, 16, 6, 16, 16, 31, 21,  // Fx
};

// ram is declared before system_ and so is initialised first, which is why it is taken from the
// parameter and not from the member.
LynxCPU::LynxCPU(LynxSystem& system) : ram(system.ramPointer()), system_(system) {}

void LynxCPU::reset() {
    ram = system_.ramPointer();
    opcode = operand = 0;
    A = X = Y = 0;
    SP = 0xFF;
    N = V = B = D = C = 0;
    I = Z = 1;
    system_.gSystemIRQ = 0;
    system_.gSystemNMI = 0;
    system_.gSystemCPUSleep = 0;
    // The start address comes through the system, not from ram, because the vector lies in the top
    // kilobyte.
    PC = system_.peekWord(0xFFFC);
}

// With this split ram is never indexed above 0xFBFF here. Callers wrap their sums to 16 bits
// first.
inline uint8_t LynxCPU::read(uint32_t a) { return a >= 0xFC00 ? system_.peek(a) : ram[a]; }
inline void LynxCPU::write(uint32_t a, uint8_t v) {
    if (a >= 0xFC00) system_.poke(a, v);
    else ram[a] = v;
}
// Low byte first: 0x34 at a and 0x12 at a + 1 give 0x1234.
inline uint32_t LynxCPU::readWord(uint32_t a) {
    if (a >= 0xFC00) return system_.peekWord(a);
    return ram[a] | ram[(a + 1) & 0xFFFF] << 8;
}

void LynxCPU::adc(uint8_t m) {
    if (!D) {
        const uint32_t r = A + m + (C ? 1 : 0);
        // Overflow means both inputs share a sign that the result lacks: 0x50 + 0x50 = 0xA0 sets
        // it.
        V = ((A ^ r) & ~(A ^ m)) & 0x80;
        C = r > 255;
        A = r & 0xFF;
    } else {
        // Decimal digits are added separately. 0x58 + 0x46 with carry: lo is 15, becomes 0x15 and
        // carries, so hi is 0xA0, then 0x100. A ends as 0x05 with C set, for 105.
        uint32_t lo = (A & 0x0F) + (m & 0x0F) + (C ? 1 : 0);
        uint32_t hi = (A & 0xF0) + (m & 0xF0);
        if (lo > 9) {
            lo += 6;
            hi += 0x10;
        }
        // V uses the high digit after the low digit's carry but before its own decimal correction,
        // so this must stay above the next line.
        V = ((A ^ hi) & ~(A ^ m)) & 0x80;
        if (hi > 0x90) hi += 0x60;
        C = hi > 0xFF;
        A = (hi & 0xF0) | (lo & 0x0F);
    }
    setNZ(A);
}

// Carry is an inverted borrow: C clear subtracts one more. V and C come from the binary difference
// even in decimal mode, while N and Z follow the final A.
void LynxCPU::sbc(uint8_t m) {
    const int32_t borrow = C ? 0 : 1;
    const int32_t r = int32_t(A) - m - borrow;
    V = ((A ^ m) & (A ^ uint32_t(r))) & 0x80;
    if (!D) {
        A = uint32_t(r) & 0xFF;
    } else {
        // Decimal 0x10 - 0x20 with C set: lo is 0, hi is -0x10 and becomes 0x90, so A is 0x90,
        // with the borrow shown by C clear.
        int32_t lo = int32_t(A & 0x0F) - (m & 0x0F) - borrow;
        int32_t hi = int32_t(A & 0xF0) - (m & 0xF0);
        if (lo < 0) {
            lo -= 6;
            hi -= 0x10;
        }
        if (hi < 0) hi += 0xA0;
        A = uint32_t((hi & 0xF0) | (lo & 0x0F)) & 0xFF;
    }
    // A negative r has its upper bits set once unsigned, so any borrow clears C.
    C = (uint32_t(r) & 0xFF00) == 0;
    setNZ(A);
}

void LynxCPU::update() {
    LynxSystem& s = system_;
    if (s.gSystemIRQ && !I) {
        push(uint8_t(PC >> 8));
        push(uint8_t(PC));
        // The pushed break bit is clear, which is how opcode 0x40 later tells this entry from a
        // software break.
        push(PS() & ~0x10);
        D = 0;
        I = 1;
        PC = s.peekWord(0xFFFE);
        // The sleep state is saved before it is cleared, so that returning from the handler can
        // resume the sleep.
        s.gSystemCPUSleep_Saved = s.gSystemCPUSleep;
        s.gSystemCPUSleep = 0;
        s.gIRQEntryCycle = s.gSystemCycleCount;
        s.gSystemIRQ = 0;
    } else if (s.gSystemCPUSleep) {
        // No clocks are added while asleep: the caller has to move time on.
        return;
    }

    opcode = fetch();
    // fetch() increments without wrapping, so an opcode at 0xFFFF leaves 0x10000. imm() uses PC as
    // an address directly and needs it wrapped.
    PC &= 0xFFFF;
    // Charged before execution, so a handler reached by this instruction's reads or writes finds
    // the cost already counted.
    s.gSystemCycleCount += costs[opcode];

    // Effective addresses of the modes.
    auto zp = [&] { return uint32_t(fetch()); };
    // Indexing stays in page 0: operand 0xF0 with X = 0x20 gives 0x10, not 0x110.
    auto zpx = [&] { return (fetch() + X) & 0xFF; };
    auto zpy = [&] { return (fetch() + Y) & 0xFF; };
    auto abs = [&] { return fetchWord(); };
    auto absx = [&] { return (fetchWord() + X) & 0xFFFF; };
    auto absy = [&] { return (fetchWord() + Y) & 0xFFFF; };
    // X is added before the pointer is read, choosing which pointer to use; indy adds Y
    // afterwards, to the address it held.
    auto indx = [&] { return zpPointer((fetch() + X) & 0xFF); };
    auto indy = [&] { return (zpPointer(fetch()) + Y) & 0xFFFF; };
    auto ind = [&] { return zpPointer(fetch()); };
    // Returns the operand's address rather than its value, so immediate operands fit the same
    // read(...) form as the other modes.
    auto imm = [&] {
        const uint32_t a = PC;
        PC = (PC + 1) & 0xFFFF;
        return a;
    };
    // Zero-page data always comes from RAM.
    auto rz = [&](uint32_t a) -> uint8_t { return ram[a]; };

    auto asl = [&](uint8_t v) -> uint8_t {
        C = v & 0x80;
        v = uint8_t(v << 1);
        setNZ(v);
        return v;
    };
    auto lsr = [&](uint8_t v) -> uint8_t {
        C = v & 1;
        v >>= 1;
        setNZ(v);
        return v;
    };
    auto rol = [&](uint8_t v) -> uint8_t {
        // The old carry must be taken before C is overwritten: 0x80 rotated left with carry set
        // gives 0x01, and C is set again from bit 7.
        const uint32_t c = C ? 1 : 0;
        C = v & 0x80;
        v = uint8_t(v << 1 | c);
        setNZ(v);
        return v;
    };
    auto ror = [&](uint8_t v) -> uint8_t {
        const uint32_t c = C ? 0x80 : 0;
        C = v & 1;
        v = uint8_t(v >> 1 | c);
        setNZ(v);
        return v;
    };
    auto inc = [&](uint8_t v) -> uint8_t {
        v = uint8_t(v + 1);
        setNZ(v);
        return v;
    };
    auto dec = [&](uint8_t v) -> uint8_t {
        v = uint8_t(v - 1);
        setNZ(v);
        return v;
    };
    // Read-modify-write on RAM in page 0, or through the memory paths elsewhere.
    auto rmwZ = [&](uint32_t a, auto op) { ram[a] = op(ram[a]); };
    // Exactly one read and one write, which matters where an access to the top kilobyte has side
    // effects.
    auto rmw = [&](uint32_t a, auto op) { write(a, op(read(a))); };
    // N and V copy bits 7 and 6 of the operand; only Z depends on A.
    auto bit = [&](uint8_t m) {
        Z = (A & m) == 0;
        N = m & 0x80;
        V = m & 0x40;
    };
    // Z tests the old memory value, before A's bits are set in it. trb does the same before
    // clearing them, and neither touches N or V.
    auto tsb = [&](uint8_t m) -> uint8_t {
        Z = (A & m) == 0;
        return uint8_t(m | A);
    };
    auto trb = [&](uint8_t m) -> uint8_t {
        Z = (A & m) == 0;
        return uint8_t(m & ~A);
    };

    switch (opcode) {
    // Loads and stores.
    case 0xA9: A = read(imm()); setNZ(A); break;
    case 0xA5: A = rz(zp()); setNZ(A); break;
    case 0xB5: A = rz(zpx()); setNZ(A); break;
    case 0xAD: A = read(abs()); setNZ(A); break;
    case 0xBD: A = read(absx()); setNZ(A); break;
    case 0xB9: A = read(absy()); setNZ(A); break;
    case 0xA1: A = read(indx()); setNZ(A); break;
    case 0xB1: A = read(indy()); setNZ(A); break;
    case 0xB2: A = read(ind()); setNZ(A); break;
    case 0xA2: X = read(imm()); setNZ(X); break;
    case 0xA6: X = rz(zp()); setNZ(X); break;
    case 0xB6: X = rz(zpy()); setNZ(X); break;
    case 0xAE: X = read(abs()); setNZ(X); break;
    case 0xBE: X = read(absy()); setNZ(X); break;
    case 0xA0: Y = read(imm()); setNZ(Y); break;
    case 0xA4: Y = rz(zp()); setNZ(Y); break;
    case 0xB4: Y = rz(zpx()); setNZ(Y); break;
    case 0xAC: Y = read(abs()); setNZ(Y); break;
    case 0xBC: Y = read(absx()); setNZ(Y); break;
    case 0x85: ram[zp()] = uint8_t(A); break;
    case 0x95: ram[zpx()] = uint8_t(A); break;
    case 0x8D: write(abs(), uint8_t(A)); break;
    case 0x9D: write(absx(), uint8_t(A)); break;
    case 0x99: write(absy(), uint8_t(A)); break;
    case 0x81: write(indx(), uint8_t(A)); break;
    case 0x91: write(indy(), uint8_t(A)); break;
    case 0x92: write(ind(), uint8_t(A)); break;
    case 0x86: ram[zp()] = uint8_t(X); break;
    case 0x96: ram[zpy()] = uint8_t(X); break;
    case 0x8E: write(abs(), uint8_t(X)); break;
    case 0x84: ram[zp()] = uint8_t(Y); break;
    case 0x94: ram[zpx()] = uint8_t(Y); break;
    case 0x8C: write(abs(), uint8_t(Y)); break;
    case 0x64: ram[zp()] = 0; break;
    case 0x74: ram[zpx()] = 0; break;
    case 0x9C: write(abs(), 0); break;
    case 0x9E: write(absx(), 0); break;

    // Logic and arithmetic: the eight modes of each group.
#define GROUP(base, OP)                          \
    case base + 0x09: OP(read(imm())); break;    \
    case base + 0x05: OP(rz(zp())); break;       \
    case base + 0x15: OP(rz(zpx())); break;      \
    case base + 0x0D: OP(read(abs())); break;    \
    case base + 0x1D: OP(read(absx())); break;   \
    case base + 0x19: OP(read(absy())); break;   \
    case base + 0x01: OP(read(indx())); break;   \
    case base + 0x11: OP(read(indy())); break;   \
    case base + 0x12: OP(read(ind())); break;
#define ORA(m) (A |= (m), setNZ(A))
#define AND(m) (A &= (m), setNZ(A))
#define EOR(m) (A ^= (m), setNZ(A))
#define ADC(m) adc(m)
#define SBC(m) sbc(m)
#define CMP(m) compare(A, m)
        // Each macro uses its operand once, because evaluating it advances PC and may touch
        // hardware. The opcode is base plus mode offset: 0x60 + 0x12 = 0x72 adds through a
        // zero-page pointer.
        GROUP(0x00, ORA)
        GROUP(0x20, AND)
        GROUP(0x40, EOR)
        GROUP(0x60, ADC)
        GROUP(0xC0, CMP)
        GROUP(0xE0, SBC)
#undef GROUP
#undef ORA
#undef AND
#undef EOR
#undef ADC
#undef SBC
#undef CMP
    case 0xE0: compare(X, read(imm())); break;
    case 0xE4: compare(X, rz(zp())); break;
    case 0xEC: compare(X, read(abs())); break;
    case 0xC0: compare(Y, read(imm())); break;
    case 0xC4: compare(Y, rz(zp())); break;
    case 0xCC: compare(Y, read(abs())); break;
    // The immediate form changes Z alone, so it does not use bit().
    case 0x89: Z = (A & read(imm())) == 0; break;
    case 0x24: bit(rz(zp())); break;
    case 0x34: bit(rz(zpx())); break;
    case 0x2C: bit(read(abs())); break;
    case 0x3C: bit(read(absx())); break;
    case 0x04: rmwZ(zp(), tsb); break;
    case 0x0C: rmw(abs(), tsb); break;
    case 0x14: rmwZ(zp(), trb); break;
    case 0x1C: rmw(abs(), trb); break;

    // Shifts, rotates, increments.
#define SHIFTS(base, OP)                        \
    case base + 0x0A: A = OP(uint8_t(A)); break; \
    case base + 0x06: rmwZ(zp(), OP); break;    \
    case base + 0x16: rmwZ(zpx(), OP); break;   \
    case base + 0x0E: rmw(abs(), OP); break;    \
    case base + 0x1E: rmw(absx(), OP); break;
        SHIFTS(0x00, asl)
        SHIFTS(0x20, rol)
        SHIFTS(0x40, lsr)
        SHIFTS(0x60, ror)
#undef SHIFTS
    case 0xE6: rmwZ(zp(), inc); break;
    case 0xF6: rmwZ(zpx(), inc); break;
    case 0xEE: rmw(abs(), inc); break;
    case 0xFE: rmw(absx(), inc); break;
    case 0xC6: rmwZ(zp(), dec); break;
    case 0xD6: rmwZ(zpx(), dec); break;
    case 0xCE: rmw(abs(), dec); break;
    case 0xDE: rmw(absx(), dec); break;
    case 0x1A: A = inc(uint8_t(A)); break;
    case 0x3A: A = dec(uint8_t(A)); break;
    case 0xE8: X = inc(uint8_t(X)); break;
    case 0xC8: Y = inc(uint8_t(Y)); break;
    case 0xCA: X = dec(uint8_t(X)); break;
    case 0x88: Y = dec(uint8_t(Y)); break;

    // Transfers and the stack.
    case 0xAA: X = A; setNZ(X); break;
    case 0xA8: Y = A; setNZ(Y); break;
    case 0x8A: A = X; setNZ(A); break;
    case 0x98: A = Y; setNZ(A); break;
    case 0xBA: X = SP; setNZ(X); break;
    // Unlike the other transfers, this one leaves the flags alone.
    case 0x9A: SP = X; break;
    case 0x48: push(uint8_t(A)); break;
    case 0xDA: push(uint8_t(X)); break;
    case 0x5A: push(uint8_t(Y)); break;
    case 0x08: push(PS() | 0x10); break;  // the pushed status always has its break bit set
    case 0x68: A = pull(); setNZ(A); break;
    case 0xFA: X = pull(); setNZ(X); break;
    case 0x7A: Y = pull(); setNZ(Y); break;
    case 0x28: setPS(pull()); break;

    // Flags.
    case 0x18: C = 0; break;
    case 0x38: C = 1; break;
    // A request already waiting is taken at the start of the next update().
    case 0x58: I = 0; break;
    case 0x78: I = 1; break;
    case 0xB8: V = 0; break;
    case 0xD8: D = 0; break;
    case 0xF8: D = 1; break;

    // Flow.
    case 0x10: branch(!N); break;
    // The displacement byte is consumed even when the branch is not taken. It counts from the
    // following opcode: with PC at 0x0202, 0xFE (-2) leads to 0x0200.
    case 0x30: branch(N); break;
    case 0x50: branch(!V); break;
    case 0x70: branch(V); break;
    case 0x90: branch(!C); break;
    case 0xB0: branch(C); break;
    case 0xD0: branch(!Z); break;
    case 0xF0: branch(Z); break;
    case 0x80: branch(true); break;
    case 0x4C: PC = abs(); break;
    // The pointer's high byte crosses pages normally: a pointer at 0x12FF takes it from 0x1300.
    case 0x6C: PC = readWord(abs()); break;
    case 0x7C: PC = readWord(absx()); break;
    case 0x20: {
        const uint32_t target = fetchWord();
        // The return address pushed is the call's last byte: a call at 0x0200 pushes 0x0202, and
        // opcode 0x60 adds the 1 back.
        const uint32_t last = (PC - 1) & 0xFFFF;
        push(uint8_t(last >> 8));
        push(uint8_t(last));
        PC = target;
        break;
    }
    case 0x60: {
        // Pulled in its own statement because C++ does not fix the order of two pulls within one
        // expression.
        const uint32_t lo = pull();
        PC = ((lo | pull() << 8) + 1) & 0xFFFF;
        break;
    }
    case 0x00: {
        // The byte after the opcode is skipped: a break at 0x0200 returns to 0x0202.
        const uint32_t ret = (PC + 1) & 0xFFFF;
        push(uint8_t(ret >> 8));
        push(uint8_t(ret));
        push(PS() | 0x10);
        D = 0;
        I = 1;
        PC = s.peekWord(0xFFFE);
        break;
    }
    case 0x40: {
        const uint8_t p = pull();
        // Only a hardware interrupt's frame restores sleep; a software break never saved any.
        if (!(p & 0x10)) {
            s.gSystemCPUSleep = s.gSystemCPUSleep_Saved;
            // The wake-up time moves back by the clocks spent in the handler, this opcode
            // included: entry at 1000 and return at 1200 add 200.
            if (s.gSystemCPUSleep) s.gCPUWakeupTime += s.gSystemCycleCount - s.gIRQEntryCycle;
        }
        setPS(p);
        const uint32_t lo = pull();
        // No 1 is added here, since interrupt entry pushes the exact address to resume at.
        PC = lo | pull() << 8;
        break;
    }
    case 0xCB:
    // Both opcodes only set the sleep flag; later updates return early until an unmasked interrupt
    // or a change from outside clears it.
    case 0xDB: s.gSystemCPUSleep = 1; break;
    case 0xEA: break;
    default:
        // Illegal on this part: one byte, its cost, nothing else.
        lynx_log(3, "LynxCPU::Update() - Illegal opcode (%02x) at PC=$%04x.\n", opcode, PC);
        break;
    }
}

bool LynxCPU::saveState(StateWriter& w) {
    bool ok = putTag(w, "C6502::ContextSave");
    // This order is the record's format and must match loadState(). The flags travel packed in one
    // word, and a failed write does not stop the later ones.
    for (uint32_t v : {uint32_t(PS()), A, X, Y, SP, PC, spareWord}) ok &= putWord(w, v);
    return ok;
}

bool LynxCPU::loadState(StateReader& r) {
    if (!getTag(r, "C6502::ContextSave")) return false;
    uint32_t w[7];
    // All seven words are read before a register changes, so a short record leaves the CPU as it
    // was.
    for (uint32_t& v : w)
        if (!getWord(r, v)) return false;
    setPS(uint8_t(w[0]));
    A = w[1] & 0xFF;
    X = w[2] & 0xFF;
    Y = w[3] & 0xFF;
    // Masking keeps stack accesses within page 1 whatever the record holds.
    SP = w[4] & 0xFF;
    PC = w[5] & 0xFFFF;
    spareWord = w[6];
    return true;
}

}  // namespace vantile::lynx
