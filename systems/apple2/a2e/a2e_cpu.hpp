/*
 * Interprets instructions while passing one 32-bit bus word back and forth with the callback: the
 * core puts address, data and cycle flags in, and the returned word brings the data read and any
 * reset or interrupt request. run acts on those requests between instructions, step fetches the
 * opcode, forms the effective address and does the operand's read and write, and operate computes
 * the result. The first run has to start from the word a2e_cpu_init returns, which asks for a
 * reset. Later runs should get the word the previous one returned, since requests not yet served
 * live in it.
 */
#pragma once
// The machine's 65C02 (Rockwell flavour: RMB/SMB/BBR/BBS, no WAI/STP). Every bus
// cycle goes through one callback given as a template argument, so the per-cycle call
// is direct. The whole state lives in the record, so a batch may stop after any
// instruction and resume later.
#include <cstddef>
#include <cstdint>

namespace vantile::apple2 {

// Bus word: bits 0-15 address, 16-23 data, 24-31 request flags.
constexpr uint32_t A2E_BUS_WRITE = 1u << 24;
constexpr uint32_t A2E_BUS_FETCH = 1u << 25;
// RESET, IRQ and NMI are requests: rd and wr carry them along in the word until reset or interrupt
// deals with them. WRITE, FETCH and TRAP describe a single cycle or fetch and are set by the core.
constexpr uint32_t A2E_BUS_RESET = 1u << 26;
constexpr uint32_t A2E_BUS_IRQ = 1u << 27;
constexpr uint32_t A2E_BUS_NMI = 1u << 28;
constexpr uint32_t A2E_BUS_TRAP = 1u << 29;

// The values are the real bit positions in P, and the code relies on it: nz copies bit 7 of a
// result straight into N, and additions use P & A2E_C as the number 0 or 1.
enum : uint8_t { A2E_C = 1, A2E_Z = 2, A2E_I = 4, A2E_D = 8, A2E_B = 16, A2E_U = 32, A2E_V = 64, A2E_N = 128 };

struct a2e_cpu_t {
    uint16_t pc = 0;
    uint8_t a = 0, x = 0, y = 0, s = 0, p = 0;
    uint8_t ir = 0;
    uint8_t pending = 0;  // 0 none, 1 IRQ, 2 the $FFFA request, 3 BRK
    uint8_t cycle = 0;    // cycles of the instruction under way since its opcode fetch
    // Tested after an instruction has run, so a batch started with 2 runs three instructions, and
    // one started with 0 still runs one. A callback that sets it to 0 ends the batch after the
    // instruction under way.
    uint32_t budget = 0;  // instructions still allowed in this batch
    // Two opcodes that trap when fetched one after the other, the first in the high byte: 0xEBFB
    // stands for $EB then $FB. 0 turns the test off.
    uint16_t trap_pair = 0;
    // The last four opcodes fetched, newest in the low byte; operand bytes don't enter it.
    uint32_t history = 0;
    // Cycles up to and including the latest opcode fetch; `cycle` holds those since, so the
    // current time is the sum of both.
    uint64_t total = 0;
    void* param = nullptr;
};

using a2e_cpu_bus_fn = uint32_t (*)(a2e_cpu_t*, uint32_t);

// Descriptor bits of the opcode table.
struct a2e_cpu_op_t {
    // Not necessarily terminated, so print it with a limit of four characters. An empty name marks
    // an unassigned opcode.
    char name[4];
    // Bits 8-11 hold the addressing mode that step switches on, bits 12-13 the length in bytes;
    // the flags below sit above them.
    uint32_t desc;
};
extern const a2e_cpu_op_t a2e_cpu_op[256];
// Step pads an instruction with idle cycles up to this count. $48 (PHA) has 3: the fetch, the push
// and one idle cycle.
extern const uint8_t a2e_cpu_cycle_table[256];
constexpr uint32_t A2E_OP_BRANCH = 1u << 14;
constexpr uint32_t A2E_OP_READ = 1u << 20;
constexpr uint32_t A2E_OP_WRITE = 1u << 21;
inline int a2e_cpu_mode(uint8_t op) { return (a2e_cpu_op[op].desc >> 8) & 15; }
inline int a2e_cpu_length(uint8_t op) { return (a2e_cpu_op[op].desc >> 12) & 3; }

// Leaves the registers, budget and cycle total alone; the registers a reset changes are set when
// the returned word reaches a2e_cpu_run.
inline uint32_t a2e_cpu_init(a2e_cpu_t* cpu) {
    cpu->pending = 0;
    cpu->cycle = 0;
    return A2E_BUS_RESET;
}
inline uint64_t a2e_cpu_cycles(const a2e_cpu_t* cpu) { return cpu->total + cpu->cycle; }

// Decimal ADC and SBC (SBC adds the nine's complement); shared with the tests' table.
uint8_t a2e_cpu_adc(a2e_cpu_t* cpu, uint8_t m);
// Subtraction as addition, with C set meaning no borrow: $42 - $13 becomes $42 + $86 + 1, which
// gives $29 and C set.
uint8_t a2e_cpu_sbc(a2e_cpu_t* cpu, uint8_t m);

// Formats one instruction; returns its length (1-3).
int a2e_cpu_disasm_one(const uint8_t* bytes, uint16_t address, char* out, size_t size, unsigned flags);

template <a2e_cpu_bus_fn Bus>
class a2e_cpu_exec {
public:
    a2e_cpu_exec(a2e_cpu_t* c, uint32_t w) : c_(c), w_(w) {}
    uint32_t run();

private:
    a2e_cpu_t* c_;
    uint32_t w_;

    // Clears the old address and data but keeps the request flags, so a request raised in
    // mid-instruction survives until run looks at it.
    [[gnu::always_inline]] uint8_t rd(uint16_t a) {
        ++c_->cycle;
        w_ = (w_ & 0xFF000000u & ~(A2E_BUS_WRITE | A2E_BUS_FETCH | A2E_BUS_TRAP)) | a;
        w_ = Bus(c_, w_);
        return static_cast<uint8_t>(w_ >> 16);
    }
    void wr(uint16_t a, uint8_t v) {
        ++c_->cycle;
        w_ = (w_ & 0xFF000000u & ~A2E_BUS_FETCH) | A2E_BUS_WRITE | (uint32_t(v) << 16) | a;
        w_ = Bus(c_, w_);
    }
    // Advances the clock without calling the bus, so the callback sees the time gone by at its
    // next call.
    void idle() { ++c_->cycle; }
    // S is eight bits wide, so the stack wraps within $0100-$01FF: a push at S = $00 writes $0100
    // and leaves S at $FF.
    void push(uint8_t v) {
        wr(uint16_t(0x100 | c_->s), v);
        --c_->s;
    }
    uint8_t pull() {
        ++c_->s;
        return rd(uint16_t(0x100 | c_->s));
    }
    uint8_t imm() { return rd(c_->pc++); }
    uint16_t imm16() {
        // The low byte is fetched in a statement of its own because C++ doesn't fix the order of
        // two calls inside one expression.
        uint16_t lo = imm();
        return uint16_t(lo | (imm() << 8));
    }
    void nz(uint8_t v) { c_->p = uint8_t((c_->p & ~(A2E_N | A2E_Z)) | (v & 0x80) | (v ? 0 : A2E_Z)); }
    void flag(uint8_t f, bool on) { c_->p = on ? uint8_t(c_->p | f) : uint8_t(c_->p & ~f); }

    void reset();
    void interrupt();
    bool step();  // false when the fetch recognised a trap
    uint8_t operate(uint8_t op, uint8_t m, int& extra);
    void branch(bool take, int& extra);
};

template <a2e_cpu_bus_fn Bus>
void a2e_cpu_exec<Bus>::reset() {
    // Not done through rd, which would keep A2E_BUS_RESET in the word and make run reset again
    // after the next instruction.
    ++c_->cycle;
    w_ = (w_ & 0xFF000000u & ~(A2E_BUS_WRITE | A2E_BUS_RESET | A2E_BUS_FETCH | A2E_BUS_TRAP)) | 0xFFFC;
    w_ = Bus(c_, w_);
    uint16_t lo = uint8_t(w_ >> 16);
    c_->pc = uint16_t(lo | (rd(0xFFFD) << 8));
    c_->s = 0xFF;
    c_->p = A2E_U;
    c_->pending = 0;
}

template <a2e_cpu_bus_fn Bus>
void a2e_cpu_exec<Bus>::interrupt() {
    // B in the pushed P is how a handler tells BRK from an IRQ, as both go through $FFFE.
    c_->p = c_->pending == 3 ? uint8_t(c_->p | A2E_B) : uint8_t(c_->p & ~A2E_B);
    const uint16_t vector = c_->pending == 2 ? 0xFFFA : 0xFFFE;
    w_ &= ~A2E_BUS_IRQ;
    push(uint8_t(c_->pc >> 8));
    push(uint8_t(c_->pc));
    push(c_->p);
    c_->p |= A2E_I;
    if (c_->pending == 3) c_->p &= uint8_t(~A2E_D);
    uint16_t lo = rd(vector);
    c_->pc = uint16_t(lo | (rd(uint16_t(vector + 1)) << 8));
    c_->pending = 0;
}

template <a2e_cpu_bus_fn Bus>
void a2e_cpu_exec<Bus>::branch(bool take, int& extra) {
    // The offset is fetched even when the branch isn't taken, or PC would stop on the operand.
    int8_t off = int8_t(imm());
    if (!take) return;
    uint16_t target = uint16_t(c_->pc + off);
    // The page is compared with that of the next instruction: from $10F0 an offset of $20 reaches
    // $1110 and costs 2 extra cycles, while one of $08 costs 1.
    extra += ((target ^ c_->pc) & 0xFF00) ? 2 : 1;
    c_->pc = target;
}

template <a2e_cpu_bus_fn Bus>
uint32_t a2e_cpu_exec<Bus>::run() {
    if (w_ & A2E_BUS_RESET) reset();
    for (;;) {
        // A BRK left pending by the previous instruction, perhaps in an earlier batch, goes first:
        // both tests leave a nonzero pending alone.
        if ((w_ & A2E_BUS_IRQ) && !(c_->p & A2E_I) && !c_->pending) c_->pending = 1;
        if ((w_ & A2E_BUS_NMI) && !(c_->p & A2E_I) && !c_->pending) c_->pending = 2;
        if (c_->pending) interrupt();
        // On a trap PC already points past the second opcode, and the budget isn't charged for it.
        if (!step()) return w_;
        if (c_->budget == 0) return w_;
        --c_->budget;
        if (w_ & A2E_BUS_RESET) reset();
    }
}

template <a2e_cpu_bus_fn Bus>
bool a2e_cpu_exec<Bus>::step() {
    ++c_->cycle;
    w_ = (w_ & 0xFF000000u & ~(A2E_BUS_WRITE | A2E_BUS_TRAP)) | A2E_BUS_FETCH | c_->pc;
    w_ = Bus(c_, w_);
    // Moved over only after the callback returns, so total + cycle is right during the fetch too.
    // From here cycle counts what follows the fetch, hence the - 1 where the wanted count is
    // worked out.
    c_->total += c_->cycle;
    c_->cycle = 0;
    const uint8_t op = uint8_t(w_ >> 16);
    c_->pc++;
    c_->ir = op;
    c_->history = (c_->history << 8) | op;
    if (c_->trap_pair && uint16_t(c_->history) == c_->trap_pair) {
        w_ |= A2E_BUS_TRAP;
        // Forgotten so that the opcodes of this pair can't form part of another match.
        c_->history = 0;
        return false;
    }
    const uint32_t desc = a2e_cpu_op[op].desc;
    const int mode = (desc >> 8) & 15;
    int extra = 0;
    uint16_t ea = 0;
    uint8_t m = 0;
    // Operand bytes must be read exactly once, either here or in operate; otherwise PC ends up
    // inside or beyond the next instruction.
    switch (mode) {
    case 1: m = imm(); break;
    case 2: ea = imm(); break;
    // Indexing stays in page zero: $F0,X with X = $20 addresses $10.
    case 3: ea = uint8_t(imm() + c_->x); break;
    case 4: ea = uint8_t(imm() + c_->y); break;
    case 5: ea = imm16(); break;
    case 6:
    case 7: {
        uint16_t base = imm16();
        ea = uint16_t(base + (mode == 6 ? c_->x : c_->y));
        if ((ea ^ base) & 0xFF00) {
            rd(c_->pc);  // the page-crossing cycle reads the next opcode's address
            extra = 1;
        }
        break;
    }
    case 8: {
        uint8_t zp = uint8_t(imm() + c_->x);
        uint16_t lo = rd(zp);
        ea = uint16_t(lo | (rd(uint8_t(zp + 1)) << 8));
        break;
    }
    case 9: {
        uint16_t base = imm16();
        uint16_t ptr = uint16_t(base + c_->x);
        if ((ptr ^ base) & 0xFF00) {
            idle();
            extra = 1;
        }
        uint16_t lo = rd(ptr);
        ea = uint16_t(lo | (rd(uint16_t(ptr + 1)) << 8));
        break;
    }
    case 10:
    case 12: {
        uint8_t zp = imm();
        uint16_t lo = rd(zp);
        ea = uint16_t(lo | (rd(uint8_t(zp + 1)) << 8));
        if (mode == 10) ea = uint16_t(ea + c_->y);
        break;
    }
    case 11: {
        uint16_t ptr = imm16();
        uint16_t lo = rd(ptr);
        // The pointer's high byte comes from the next full address, across a page if need be:
        // ($10FF) takes it from $1100.
        ea = uint16_t(lo | (rd(uint16_t(ptr + 1)) << 8));
        break;
    }
    default: break;  // implied, relative (the instruction reads its own operand)
    }
    if (desc & A2E_OP_READ) {
        m = rd(ea);
        if (op == 0xFE && ea == 0xC083 && c_->x == 0) m = rd(ea);  // the language card sees two reads
    }
    const uint8_t result = operate(op, m, extra);
    // Operate's result counts only for opcodes with this flag; for the others its return value of
    // 0 is ignored.
    if (desc & A2E_OP_WRITE) {
        if (op == 0xE6 || op == 0xF6 || op == 0xEE || op == 0xFE || op == 0xC6 || op == 0xD6 || op == 0xCE ||
            op == 0xDE)
            rd(c_->pc);  // INC and DEC read the next byte between their read and write
        wr(ea, result);
    }
    if (op == 0x4C || op == 0x6C || op == 0x7C) c_->pc = ea;  // jumps read their target, then go there
    // Internal cycles up to the instruction's count.
    // (BRK's count includes the interrupt sequence that follows it.)
    const int want = op == 0x00 ? 1 : a2e_cpu_cycle_table[op] - 1 + extra;
    while (c_->cycle < want) idle();
    return true;
}

template <a2e_cpu_bus_fn Bus>
uint8_t a2e_cpu_exec<Bus>::operate(uint8_t op, uint8_t m, int& extra) {
    a2e_cpu_t& c = *c_;
    auto cmp = [&](uint8_t r) {
        // C means no borrow: comparing $10 with $20 clears it, and the difference $F0 sets N.
        flag(A2E_C, r >= m);
        nz(uint8_t(r - m));
    };
    auto adc = [&](uint8_t v) {
        if (c.p & A2E_D) {
            c.a = a2e_cpu_adc(c_, v);
            return;
        }
        unsigned sum = c.a + v + (c.p & A2E_C);
        // Overflow means both operands share a sign that the sum lacks: $50 + $50 = $A0 sets V but
        // not C.
        flag(A2E_V, (~(c.a ^ v) & (c.a ^ sum) & 0x80) != 0);
        flag(A2E_C, sum > 0xFF);
        c.a = uint8_t(sum);
        nz(c.a);
    };
    auto sbc = [&](uint8_t v) {
        if (c.p & A2E_D) {
            c.a = a2e_cpu_sbc(c_, v);
            return;
        }
        // D is clear here, so adc takes its binary path. $50 - $30 with C set is $50 + $CF + 1 =
        // $120: A becomes $20 and C stays set.
        adc(uint8_t(~v));
    };
    auto asl = [&](uint8_t v) { flag(A2E_C, v & 0x80); v = uint8_t(v << 1); nz(v); return v; };
    auto lsr = [&](uint8_t v) { flag(A2E_C, v & 1); v = uint8_t(v >> 1); nz(v); return v; };
    // The result is formed before flag overwrites C, because the old carry moves into bit 0.
    auto rol = [&](uint8_t v) { uint8_t r = uint8_t((v << 1) | (c.p & A2E_C)); flag(A2E_C, v & 0x80); nz(r); return r; };
    auto ror = [&](uint8_t v) { uint8_t r = uint8_t((v >> 1) | ((c.p & A2E_C) << 7)); flag(A2E_C, v & 1); nz(r); return r; };
    const uint8_t lo = op & 0x0F;
    if (lo == 0x07) {  // RMBn / SMBn
        // The opcode's high digit holds the bit number and, in its top bit, the choice: $17 clears
        // bit 1, $97 sets it.
        const int bit = (op >> 4) & 7;
        return op & 0x80 ? uint8_t(m | (1 << bit)) : uint8_t(m & ~(1 << bit));
    }
    if (lo == 0x0F) {  // BBRn / BBSn: zero-page byte already read, then the offset
        const int bit = (op >> 4) & 7;
        const bool set = (m >> bit) & 1;
        branch((op & 0x80) ? set : !set, extra);
        return 0;
    }
    switch (op) {
    // loads, stores, transfers
    case 0xA9: case 0xA5: case 0xB5: case 0xAD: case 0xBD: case 0xB9: case 0xA1: case 0xB1: case 0xB2:
        c.a = m; nz(m); return 0;
    case 0xA2: case 0xA6: case 0xB6: case 0xAE: case 0xBE: c.x = m; nz(m); return 0;
    case 0xA0: case 0xA4: case 0xB4: case 0xAC: case 0xBC: c.y = m; nz(m); return 0;
    case 0x85: case 0x95: case 0x8D: case 0x9D: case 0x99: case 0x81: case 0x91: case 0x92: return c.a;
    case 0x86: case 0x96: case 0x8E: return c.x;
    case 0x84: case 0x94: case 0x8C: return c.y;
    case 0x64: case 0x74: case 0x9C: case 0x9E: return 0;
    case 0xAA: c.x = c.a; nz(c.x); return 0;
    case 0xA8: c.y = c.a; nz(c.y); return 0;
    case 0x8A: c.a = c.x; nz(c.a); return 0;
    case 0x98: c.a = c.y; nz(c.a); return 0;
    case 0xBA: c.x = c.s; nz(c.x); return 0;
    // Unlike the other transfers, this one leaves N and Z as they were.
    case 0x9A: c.s = c.x; return 0;
    // logic and arithmetic
    case 0x09: case 0x05: case 0x15: case 0x0D: case 0x1D: case 0x19: case 0x01: case 0x11: case 0x12:
        c.a |= m; nz(c.a); return 0;
    case 0x29: case 0x25: case 0x35: case 0x2D: case 0x3D: case 0x39: case 0x21: case 0x31: case 0x32:
        c.a &= m; nz(c.a); return 0;
    case 0x49: case 0x45: case 0x55: case 0x4D: case 0x5D: case 0x59: case 0x41: case 0x51: case 0x52:
        c.a ^= m; nz(c.a); return 0;
    case 0x69: case 0x65: case 0x75: case 0x6D: case 0x7D: case 0x79: case 0x61: case 0x71: case 0x72:
        adc(m); return 0;
    case 0xE9: case 0xE5: case 0xF5: case 0xED: case 0xFD: case 0xF9: case 0xE1: case 0xF1: case 0xF2:
        sbc(m); return 0;
    case 0xC9: case 0xC5: case 0xD5: case 0xCD: case 0xDD: case 0xD9: case 0xC1: case 0xD1: case 0xD2:
        cmp(c.a); return 0;
    case 0xE0: case 0xE4: case 0xEC: cmp(c.x); return 0;
    case 0xC0: case 0xC4: case 0xCC: cmp(c.y); return 0;
    case 0x89: flag(A2E_Z, (c.a & m) == 0); return 0;
    case 0x24: case 0x34: case 0x2C: case 0x3C:
        // N and V take bits 7 and 6 of the operand itself, not of the AND; the immediate form
        // above changes just Z.
        c.p = uint8_t((c.p & 0x3F) | (m & 0xC0));
        flag(A2E_Z, (c.a & m) == 0);
        return 0;
    case 0x04: case 0x0C: flag(A2E_Z, (c.a & m) == 0); return uint8_t(m | c.a);
    case 0x14: case 0x1C: flag(A2E_Z, (c.a & m) == 0); return uint8_t(m & ~c.a);
    // read-modify-write
    case 0x06: case 0x16: case 0x0E: case 0x1E: return asl(m);
    case 0x46: case 0x56: case 0x4E: case 0x5E: return lsr(m);
    case 0x26: case 0x36: case 0x2E: case 0x3E: return rol(m);
    case 0x66: case 0x76: case 0x6E: case 0x7E: return ror(m);
    case 0xE6: case 0xF6: case 0xEE: case 0xFE: m++; nz(m); return m;
    case 0xC6: case 0xD6: case 0xCE: case 0xDE: m--; nz(m); return m;
    case 0x0A: rd(c.pc); c.a = asl(c.a); return 0;
    case 0x4A: rd(c.pc); c.a = lsr(c.a); return 0;
    case 0x2A: rd(c.pc); c.a = rol(c.a); return 0;
    case 0x6A: rd(c.pc); c.a = ror(c.a); return 0;
    case 0x1A: rd(c.pc); c.a++; nz(c.a); return 0;
    case 0x3A: rd(c.pc); c.a--; nz(c.a); return 0;
    case 0xE8: rd(c.pc); c.x++; nz(c.x); return 0;
    case 0xC8: rd(c.pc); c.y++; nz(c.y); return 0;
    case 0xCA: rd(c.pc); c.x--; nz(c.x); return 0;
    case 0x88: rd(c.pc); c.y--; nz(c.y); return 0;
    // flags
    case 0x18: rd(c.pc); c.p &= uint8_t(~A2E_C); return 0;
    case 0x38: rd(c.pc); c.p |= A2E_C; return 0;
    case 0x58: rd(c.pc); c.p &= uint8_t(~A2E_I); return 0;
    case 0x78: rd(c.pc); c.p |= A2E_I; return 0;
    case 0xB8: rd(c.pc); c.p &= uint8_t(~A2E_V); return 0;
    case 0xD8: rd(c.pc); c.p &= uint8_t(~A2E_D); return 0;
    case 0xF8: rd(c.pc); c.p |= A2E_D; return 0;
    case 0xEA: rd(c.pc); return 0;
    // stack
    case 0x48: push(c.a); return 0;
    case 0xDA: push(c.x); return 0;
    case 0x5A: push(c.y); return 0;
    // B and bit 5 are set in the pushed copy only: P = $21 goes out as $31, and PLP brings back
    // $21.
    case 0x08: push(uint8_t(c.p | 0x30)); return 0;
    case 0x68: c.a = pull(); nz(c.a); return 0;
    case 0xFA: c.x = pull(); nz(c.x); return 0;
    case 0x7A: c.y = pull(); nz(c.y); return 0;
    case 0x28: c.p = uint8_t((pull() & ~A2E_B) | A2E_U); return 0;
    // branches
    case 0x10: branch(!(c.p & A2E_N), extra); return 0;
    case 0x30: branch(c.p & A2E_N, extra); return 0;
    case 0x50: branch(!(c.p & A2E_V), extra); return 0;
    case 0x70: branch(c.p & A2E_V, extra); return 0;
    case 0x90: branch(!(c.p & A2E_C), extra); return 0;
    case 0xB0: branch(c.p & A2E_C, extra); return 0;
    case 0xD0: branch(!(c.p & A2E_Z), extra); return 0;
    case 0xF0: branch(c.p & A2E_Z, extra); return 0;
    case 0x80: {
        int8_t off = int8_t(imm());
        // Spends the taken branch's cycle as a bus read, which the table's count of 3 includes, so
        // only a page crossing adds one.
        rd(c.pc);
        uint16_t target = uint16_t(c.pc + off);
        if ((target ^ c.pc) & 0xFF00) extra += 1;
        c.pc = target;
        return 0;
    }
    // jumps and calls
    case 0x20: {
        uint16_t lo = imm();
        rd(uint16_t(0x100 | c.s));
        push(uint8_t(c.pc >> 8));
        push(uint8_t(c.pc));
        // The high byte is read last, while PC still points at it, so the address pushed is that
        // of the call's last byte. For a JSR at $2000 that is $2002, and RTS adds 1 to return to
        // $2003.
        c.pc = uint16_t(lo | (rd(c.pc) << 8));
        return 0;
    }
    case 0x60: {
        uint16_t lo = pull();
        uint16_t hi = pull();
        c.pc = uint16_t((lo | (hi << 8)) + 1);
        return 0;
    }
    case 0x40: {
        rd(c.pc);
        c.p = uint8_t((pull() & ~A2E_B) | A2E_U);
        uint16_t lo = pull();
        c.pc = uint16_t(lo | (pull() << 8));
        return 0;
    }
    case 0x00:
        // Skips the byte after BRK, so the address pushed is the opcode's plus 2.
        imm();
        // The pushes and the vector are left to interrupt, which run calls before the next fetch;
        // if the batch ends first, the record keeps the request.
        c.pending = 3;
        w_ |= A2E_BUS_IRQ;
        return 0;
    default: {  // unassigned opcodes: no-operations of 1, 2 or 3 bytes
        // The jumps $4C, $6C and $7C land here too, but they have names and step sets their PC.
        // Unnamed opcodes must still consume their operands: $02 skips one byte, $5C two.
        if (a2e_cpu_op[op].name[0] == 0) {
            if (op == 0x02 || op == 0x22 || op == 0x42 || op == 0x44 || op == 0x54 || op == 0x62 || op == 0x82 ||
                op == 0xC2 || op == 0xD4 || op == 0xDB || op == 0xE2 || op == 0xF4)
                imm();
            else if (op == 0x5C || op == 0xDC || op == 0xFC) {
                imm();
                imm();
            }
        }
        return 0;
    }
    }
}

// Runs from the given bus word until the budget is spent or a trap is fetched.
template <a2e_cpu_bus_fn Bus>
uint32_t a2e_cpu_run(a2e_cpu_t* cpu, uint32_t word) {
    return a2e_cpu_exec<Bus>(cpu, word).run();
}

}  // namespace vantile::apple2
