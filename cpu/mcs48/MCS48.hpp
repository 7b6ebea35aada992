/*
 * Runs 8048 code against a bus supplied by the machine. step() settles interrupts, fetches an
 * opcode, advances pc and calls execute(), which charges the cycles through spendCycles() before
 * doing the work. spendCycles() also drives the timer or counter, so an overflow raised there can
 * become an interrupt at the next step(). psw, registerBase and the stack inside ram are tied
 * together: code that changes BS must set registerBase too. powerOn() or reset() is what first
 * sends the port levels to the bus.
 */
#pragma once
// Intel 8048 interpreter counted in machine cycles, one instruction per step(). It owns
// the 64 bytes of internal RAM (register banks and the eight-level stack), the
// timer/event counter and the two interrupt sources; everything else is the bus.

#include "cpu/mcs48/MCS48Bus.hpp"
#include "emukit/StateSerializer.hpp"

#include <array>
#include <cstdint>

namespace vantile::mcs48 {

// Machine cycles of every opcode: two for an operand byte, a jump, call or return, and
// any access to program memory, external memory, a port, BUS or the expander.
inline constexpr std::array<uint8_t, 256> cycleTable = [] {
    std::array<uint8_t, 256> t{};
    // Opcodes not named below, the undefined ones among them, keep this default. Conditional jumps
    // are charged two cycles whether taken or not.
    for (auto& c : t) c = 1;
    const int two[] = {0x02, 0x03, 0x08, 0x09, 0x0A, 0x0C, 0x0D, 0x0E, 0x0F, 0x13, 0x16, 0x23, 0x26, 0x36, 0x3A, 0x39,
                       0x3C, 0x3D, 0x3E, 0x3F, 0x43, 0x46, 0x53, 0x56, 0x76, 0x80, 0x81, 0x83, 0x86, 0x88, 0x89, 0x8A,
                       0x8C, 0x8D, 0x8E, 0x8F, 0x90, 0x91, 0x93, 0x96, 0x98, 0x99, 0x9A, 0x9C, 0x9D, 0x9E, 0x9F, 0xA3,
                       0xB0, 0xB1, 0xB3, 0xB6, 0xC6, 0xD3, 0xE3, 0xE6, 0xF6};
    for (int op : two) t[op] = 2;
    for (int op = 0xB8; op <= 0xBF; ++op) t[op] = 2;  // MOV Rn,#data
    for (int op = 0xE8; op <= 0xEF; ++op) t[op] = 2;  // DJNZ
    // These three sit at the same offsets in each block of 0x20 opcodes; page 7, for example,
    // gives 0xE4, 0xF4 and 0xF2.
    for (int page = 0; page < 8; ++page) {
        t[page * 0x20 + 0x04] = 2;  // JMP
        t[page * 0x20 + 0x14] = 2;  // CALL
        t[page * 0x20 + 0x12] = 2;  // JBb
    }
    return t;
}();

// The 26 opcodes Intel left undefined: one-cycle no-operations.
inline constexpr std::array<uint8_t, 26> undefinedOpcodes = {0x01, 0x06, 0x0B, 0x22, 0x33, 0x38, 0x3B, 0x63, 0x66,
                                                             0x73, 0x82, 0x87, 0x8B, 0x9B, 0xA2, 0xA6, 0xB7, 0xC0,
                                                             0xC1, 0xC2, 0xC3, 0xD6, 0xE0, 0xE1, 0xE2, 0xF3};

inline constexpr uint8_t CY = 0x80;
inline constexpr uint8_t AC = 0x40;
inline constexpr uint8_t F0 = 0x20;
inline constexpr uint8_t BS = 0x10;

// Plain values plus a bus pointer, so a copy is a full snapshot that shares the same bus; load()
// relies on this. Code that sets psw from outside must keep bit 3 clear and registerBase in step
// with BS.
template <MCS48BusType Bus>
class BasicMCS48 final {
public:
    // Bytes written by save(): 64 of RAM, six byte registers, eight flags at one byte each, and
    // six integers at eight bytes each, so 64 + 6 + 8 + 48. A new saved field changes this number.
    static constexpr int stateSize = 126;

    // The bus must outlive the processor. No bus call is made here.
    explicit BasicMCS48(Bus& bus) : bus(&bus) {}

    Bus* bus;

    int pc = 0;      // 12 bits
    int prevPC = 0;  // address of the latest opcode fetched
    uint8_t a = 0;
    uint8_t psw = 0;  // CY AC F0 BS 0 SP(3)
    bool f1 = false;
    int a11 = 0;  // 0 or 0x800: the bank of later JMP and CALL targets
    uint8_t p1 = 0xFF, p2 = 0xFF;
    uint8_t timer = 0;
    int prescaler = 0;   // 0-31
    int t1History = 0;   // T1 samples in counter mode, bit 0 the newest
    uint8_t dbbo = 0xFF;
    bool irqLine = false;  // external interrupt input, driven by the machine
    // Set by a JNI that found the line inactive, and meaningful only at the start of the very next
    // step().
    bool irqPolled = false;
    // Set on entry to either interrupt and cleared by RETR or reset(). While it is set no other
    // interrupt enters, and JMP, CALL and RET stay in the lower 2 KB.
    bool irqInProgress = false;
    // The pending timer interrupt, latched only while that interrupt is enabled. timerFlag below
    // is set by every overflow and is what JTF tests.
    bool timerOverflow = false;
    bool timerFlag = false;
    bool timerIRQEnabled = false;
    bool externalIRQEnabled = false;
    int timeCount = 0;  // 0 stopped, 1 timer, 2 event counter
    // Bytes 0-7 are register bank 0, 8-23 the stack, 24-31 bank 1. Nothing separates them, so
    // indirect writes can reach registers and return addresses.
    std::array<uint8_t, 64> ram{};
    int registerBase = 0;  // 0 or 24, following BS

    // Clears what reset() preserves, then runs it, so the port writes come last. The interrupt
    // line is dropped as well; a machine that holds it active must set it again afterwards.
    void powerOn() {
        a = 0;
        psw = 0;
        timer = 0;
        irqLine = false;
        prescaler = 0;
        t1History = 0;
        ram.fill(0);
        reset();
    }

    // The RESET pin: A, the timer and the RAM stay, as do CY and AC.
    void reset() {
        pc = 0;
        // Clearing BS and the stack pointer here is why registerBase goes to 0 on the next line;
        // the two must agree.
        psw &= 0xC0;
        registerBase = 0;
        f1 = false;
        a11 = 0;
        irqPolled = irqInProgress = timerOverflow = timerFlag = timerIRQEnabled = externalIRQEnabled = false;
        timeCount = 0;
        dbbo = 0xFF;
        p1 = p2 = 0xFF;
        bus->portWrite(1, 0xFF);
        bus->portWrite(2, 0xFF);
    }

    // An interrupt entry when one is due, then one instruction.
    void step() {
        // The external line wins when both sources are due, and the timer's latch stays set for
        // later. irqLine is a level that entry does not clear, so a line still active after RETR
        // enters the handler again.
        if (!irqInProgress) {
            if (irqLine && externalIRQEnabled) {
                spendCycles(2);
                irqInProgress = true;
                int from = pc;
                if (irqPolled) {
                    // The JNI just run saw no interrupt; return to its target as though it had.
                    int operand = (prevPC & 0x800) | ((prevPC + 1) & 0x7FF);
                    // Mirrors jumpIf(): the page comes from the operand's address. For a JNI at
                    // 0x0FF the operand is at 0x100, so an operand of 0x20 gives a return address
                    // of 0x120. prevPC must therefore still point at the JNI here.
                    from = (operand & 0xF00) | bus->programRead(operand);
                }
                pushPCPSW(from);
                pc = 0x003;
            } else if (timerOverflow && timerIRQEnabled) {
                spendCycles(2);
                irqInProgress = true;
                pushPCPSW(pc);
                pc = 0x007;
                // Unlike the external level, this is a one-shot latch; left set, it would start
                // the handler again after RETR.
                timerOverflow = false;
            }
        }
        // Cleared before execute(), so only a JNI run in this step can set it for the next one.
        irqPolled = false;
        prevPC = pc;
        // Advanced before execution, so operand() finds the next byte and page-relative opcodes
        // use the page of the following address.
        pc = advance(pc);
        execute(bus->programRead(prevPC));
    }

    // The field order is the format and must match load(). registerBase is left out because load()
    // derives it from psw.
    void save(StateWriter& w) const {
        w.integer(pc);
        w.integer(prevPC);
        w.u8(a);
        w.u8(psw);
        w.boolean(f1);
        w.integer(a11);
        w.u8(p1);
        w.u8(p2);
        w.u8(timer);
        w.integer(prescaler);
        w.integer(t1History);
        w.u8(dbbo);
        for (bool b : {irqLine, irqPolled, irqInProgress, timerOverflow, timerFlag, timerIRQEnabled, externalIRQEnabled})
            w.boolean(b);
        w.integer(timeCount);
        w.raw(ram.data(), ram.size());
    }

    // Reads the block into a copy and takes it only when every field is in range; a
    // bad block marks the reader failed and leaves the processor as it was.
    void load(StateReader& r) {
        // Starting from a copy keeps the bus pointer, which is not part of the block.
        BasicMCS48 n = *this;
        int64_t v[4];
        v[0] = r.integer();
        v[1] = r.integer();
        n.a = r.u8();
        // Bit 3 has no storage in this model, so it is dropped here just as MOV PSW,A drops it.
        n.psw = r.u8() & 0xF7;
        n.f1 = r.boolean();
        v[2] = r.integer();
        n.p1 = r.u8();
        n.p2 = r.u8();
        n.timer = r.u8();
        v[3] = r.integer();
        int64_t history = r.integer();
        n.dbbo = r.u8();
        n.irqLine = r.boolean();
        n.irqPolled = r.boolean();
        n.irqInProgress = r.boolean();
        n.timerOverflow = r.boolean();
        n.timerFlag = r.boolean();
        n.timerIRQEnabled = r.boolean();
        n.externalIRQEnabled = r.boolean();
        int64_t mode = r.integer();
        r.raw(n.ram.data(), static_cast<int64_t>(n.ram.size()));
        if (!r.ok()) return;
        // The program counter is 12 bits and taken modulo 4 KB; the other fields have no
        // such reading, and one outside what the processor can hold refuses the block.
        if (v[1] < 0 || v[1] > 0xFFF || (v[2] != 0 && v[2] != 0x800) || v[3] < 0 || v[3] > 31 || history < 0 ||
            history > 0xFF || mode < 0 || mode > 2) {
            r.fail();
            return;
        }
        n.pc = static_cast<int>(v[0] & 0xFFF);
        n.prevPC = static_cast<int>(v[1]);
        n.a11 = static_cast<int>(v[2]);
        n.prescaler = static_cast<int>(v[3]);
        n.t1History = static_cast<int>(history);
        n.timeCount = static_cast<int>(mode);
        n.registerBase = (n.psw & BS) ? 24 : 0;
        *this = n;
    }

    // Within the 2 KB bank: bit 11 stays, bits 10-0 wrap.
    static int advance(int address) { return (address & 0x800) | ((address + 1) & 0x7FF); }

private:
    uint8_t& reg(int n) { return ram[registerBase + n]; }
    // The pointer is R0 or R1 of the current bank, cut to six bits: a pointer of 0x45 reaches
    // ram[5]. The mask keeps the index inside ram.
    uint8_t& indirect(int i) { return ram[ram[registerBase + i] & 0x3F]; }

    uint8_t operand() {
        uint8_t v = bus->programRead(pc);
        pc = advance(pc);
        return v;
    }

    // The condition is decided by the caller before the operand is fetched.
    void jumpIf(bool condition) {
        // The page is that of the operand byte, not of the opcode. With the opcode at 0x1FF the
        // operand is at 0x200, so the jump lands in page 2. The operand is fetched even when the
        // jump is not taken, to move pc past it.
        int at = pc;
        uint8_t target = operand();
        if (condition) pc = (at & 0xF00) | target;
    }

    int longTarget(uint8_t opcode, uint8_t low) const {
        // The opcode's top three bits are address bits 10-8: 0x74 with a low byte of 0x12 gives
        // 0x312, or 0xB12 when a11 is 0x800. During an interrupt a11 is ignored but not changed.
        int target = ((opcode >> 5) << 8) | low;
        return irqInProgress ? target : (target | a11);
    }

    // Passes n machine cycles to the bus and to whichever timer mode is active. Every cycle must
    // go through here, interrupt entry included, or the timer and the machine drift apart.
    void spendCycles(int n) {
        bool overflow = false;
        if (timeCount == 0) {
            bus->cyclesPassed(n);
        } else if (timeCount & 1) {
            // The timer ticks once per 32 cycles and the remainder carries over. With prescaler 31
            // and n 2 the total is 33: one tick, and 1 is left. If timer was 0xFF the sum is
            // 0x100, which wraps to 0 and reports an overflow.
            prescaler += n;
            int sum = timer + (prescaler >> 5);
            overflow = sum > 0xFF;
            timer = static_cast<uint8_t>(sum);
            prescaler &= 31;
            bus->cyclesPassed(n);
        } else {
            for (int i = 0; i < n; ++i) {
                // T1 is sampled once per machine cycle, before the bus hears of that cycle, so the
                // bus is advanced one cycle at a time and can change T1 between samples.
                int sample = bus->testRead(1);
                t1History = ((t1History << 1) | (sample & 1)) & 0xFF;
                // The last two samples reading binary 10 mean T1 went from high to low; only that
                // edge counts.
                if ((t1History & 3) == 2 && ++timer == 0) overflow = true;
                bus->cyclesPassed(1);
            }
        }
        if (overflow) {
            timerFlag = true;
            // An overflow while the interrupt is disabled is not remembered, so enabling it later
            // does not trigger a stale entry.
            if (timerIRQEnabled) timerOverflow = true;
        }
    }

    // Stores the low byte, then the PSW flags with address bits 11-8. Pushing 0x345 with psw 0x90
    // puts 0x45 in ram[8] and 0x93 in ram[9], and psw becomes 0x91. The pointer wraps from 7 to 0,
    // so a ninth nested push overwrites the oldest entry.
    void pushPCPSW(int address) {
        int sp = psw & 7;
        ram[8 + 2 * sp] = static_cast<uint8_t>(address);
        ram[9 + 2 * sp] = static_cast<uint8_t>((psw & 0xF0) | ((address >> 8) & 0x0F));
        psw = static_cast<uint8_t>((psw & 0xF0) | ((sp + 1) & 7));
    }

    void pullPC() {
        // The pointer names the next free slot, so it steps back first; 0 wraps to 7.
        int sp = (psw - 1) & 7;
        int address = ram[8 + 2 * sp] | (ram[9 + 2 * sp] << 8);
        // The saved flags land in bits 12-15 and the mask drops them, so RET leaves the current
        // flags alone. Within a handler bit 11 is dropped too.
        pc = address & (irqInProgress ? 0x7FF : 0xFFF);
        psw = static_cast<uint8_t>((psw & 0xF0) | sp);
    }

    void pullPCPSW() {
        int sp = (psw - 1) & 7;
        uint8_t low = ram[8 + 2 * sp], high = ram[9 + 2 * sp];
        // Flags and bank come from the stack but the pointer comes from the pop, so a handler may
        // switch banks freely and RETR undoes it.
        psw = static_cast<uint8_t>((high & 0xF0) | sp);
        pc = (low | (high << 8)) & 0xFFF;
        registerBase = (high & BS) ? 24 : 0;
    }

    void add(uint8_t value, bool withCarry) {
        int c = (withCarry && (psw & CY)) ? 1 : 0;
        // The half carry is worked out on the low nibbles alone. For 0x9C + 0x75 the nibbles give
        // 0x11, setting AC, and the full sum 0x111 sets CY and leaves 0x11 in A. F0, BS and the
        // stack pointer are kept.
        int half = (a & 0x0F) + (value & 0x0F) + c;
        int sum = a + value + c;
        psw = static_cast<uint8_t>((psw & 0x3F) | (sum > 0xFF ? CY : 0) | (half > 0x0F ? AC : 0));
        a = static_cast<uint8_t>(sum);
    }

    // The 8243 protocol on the low half of port 2: operation 0 read, 1 write, 2 OR, 3 AND.
    void expander(int operation, int port) {
        // The command nibble goes out first: an OR to port 6 sends (2 << 2) | 2, which is 0x0A.
        // The upper half of the latch is kept in every step.
        p2 = static_cast<uint8_t>((p2 & 0xF0) | (operation << 2) | (port & 3));
        bus->portWrite(2, p2);
        if (operation == 0) {
            // The low latch bits must be 1 before reading, since a port pin latched at 0 is held
            // low. A's upper nibble ends up zero.
            p2 |= 0x0F;
            bus->portWrite(2, p2);
            a = bus->portRead(2) & 0x0F;
        } else {
            p2 = static_cast<uint8_t>((p2 & 0xF0) | (a & 0x0F));
            bus->portWrite(2, p2);
        }
    }

    void writePort(int port, uint8_t value) {
        (port == 1 ? p1 : p2) = value;
        bus->portWrite(port, value);
    }

    void execute(uint8_t op) {
        // Charged before the work, so MOV A,T and JTF see a tick that falls in their own cycles,
        // and STRT T or STRT CNT pays its cycle under the old mode.
        spendCycles(cycleTable[op]);
        const int n = op & 7;
        const int i = op & 1;
        switch (op) {
        // Moves.
        case 0xF8: case 0xF9: case 0xFA: case 0xFB: case 0xFC: case 0xFD: case 0xFE: case 0xFF: a = reg(n); break;
        case 0xF0: case 0xF1: a = indirect(i); break;
        case 0x23: a = operand(); break;
        case 0xA8: case 0xA9: case 0xAA: case 0xAB: case 0xAC: case 0xAD: case 0xAE: case 0xAF: reg(n) = a; break;
        case 0xA0: case 0xA1: indirect(i) = a; break;
        case 0xB8: case 0xB9: case 0xBA: case 0xBB: case 0xBC: case 0xBD: case 0xBE: case 0xBF: reg(n) = operand(); break;
        case 0xB0: case 0xB1: {
            int address = ram[registerBase + i] & 0x3F;
            ram[address] = operand();
            break;
        }
        // Bit 3 of the PSW reads as 1, though it is stored as 0.
        case 0xC7: a = psw | 0x08; break;
        case 0xD7:
            psw = a & 0xF7;
            registerBase = (a & BS) ? 24 : 0;
            break;
        case 0x42: a = timer; break;
        case 0x62: timer = a; break;
        case 0x28: case 0x29: case 0x2A: case 0x2B: case 0x2C: case 0x2D: case 0x2E: case 0x2F: {
            uint8_t t = reg(n);
            reg(n) = a;
            a = t;
            break;
        }
        case 0x20: case 0x21: {
            uint8_t t = indirect(i);
            indirect(i) = a;
            a = t;
            break;
        }
        case 0x30: case 0x31: {
            uint8_t& m = indirect(i);
            // The old cell is saved because m refers to the RAM byte itself. With A 0x12 and the
            // cell 0x34, A becomes 0x14 and the cell 0x32; the upper nibbles stay.
            uint8_t t = m;
            m = static_cast<uint8_t>((m & 0xF0) | (a & 0x0F));
            a = static_cast<uint8_t>((a & 0xF0) | (t & 0x0F));
            break;
        }
        // pc is already past the opcode, so a MOVP in the last byte of a page reads from the next
        // page. MOVP3 below always uses page 3.
        case 0xA3: a = bus->programRead((pc & 0xF00) | a); break;
        case 0xE3: a = bus->programRead(0x300 | a); break;
        case 0x80: case 0x81: a = bus->externalRead(ram[registerBase + i]); break;
        case 0x90: case 0x91: bus->externalWrite(ram[registerBase + i], a); break;

        // Arithmetic.
        case 0x68: case 0x69: case 0x6A: case 0x6B: case 0x6C: case 0x6D: case 0x6E: case 0x6F: add(reg(n), false); break;
        case 0x60: case 0x61: add(indirect(i), false); break;
        case 0x03: add(operand(), false); break;
        case 0x78: case 0x79: case 0x7A: case 0x7B: case 0x7C: case 0x7D: case 0x7E: case 0x7F: add(reg(n), true); break;
        case 0x70: case 0x71: add(indirect(i), true); break;
        case 0x13: add(operand(), true); break;
        // The increments and decrements of A, registers and RAM leave CY and AC untouched.
        case 0x17: ++a; break;
        case 0x07: --a; break;
        case 0x18: case 0x19: case 0x1A: case 0x1B: case 0x1C: case 0x1D: case 0x1E: case 0x1F: ++reg(n); break;
        case 0x10: case 0x11: ++indirect(i); break;
        case 0xC8: case 0xC9: case 0xCA: case 0xCB: case 0xCC: case 0xCD: case 0xCE: case 0xCF: --reg(n); break;
        case 0x57:
            if ((a & 0x0F) > 9 || (psw & AC)) {
                // Tested before the addition, because a result such as 0xFA + 6 wraps to 0x00 and
                // the high-digit test could no longer see it. A plain 0x9A becomes 0xA0 here, then
                // 0x00 with CY set below, meaning decimal 100. CY is never cleared by this
                // instruction.
                if (a > 0xF9) psw |= CY;
                a = static_cast<uint8_t>(a + 6);
            }
            if ((a >> 4) > 9 || (psw & CY)) {
                a = static_cast<uint8_t>(a + 0x60);
                psw |= CY;
            }
            break;

        // Logic.
        case 0x58: case 0x59: case 0x5A: case 0x5B: case 0x5C: case 0x5D: case 0x5E: case 0x5F: a &= reg(n); break;
        case 0x50: case 0x51: a &= indirect(i); break;
        case 0x53: a &= operand(); break;
        case 0x48: case 0x49: case 0x4A: case 0x4B: case 0x4C: case 0x4D: case 0x4E: case 0x4F: a |= reg(n); break;
        case 0x40: case 0x41: a |= indirect(i); break;
        case 0x43: a |= operand(); break;
        case 0xD8: case 0xD9: case 0xDA: case 0xDB: case 0xDC: case 0xDD: case 0xDE: case 0xDF: a ^= reg(n); break;
        case 0xD0: case 0xD1: a ^= indirect(i); break;
        case 0xD3: a ^= operand(); break;
        case 0x27: a = 0; break;
        case 0x37: a = static_cast<uint8_t>(~a); break;
        case 0x47: a = static_cast<uint8_t>((a << 4) | (a >> 4)); break;
        case 0xE7: a = static_cast<uint8_t>((a << 1) | (a >> 7)); break;
        case 0xF7: {
            // The old carry is taken before psw is overwritten. With A 0x81 and CY clear, CY
            // becomes 1 and A becomes 0x02.
            uint8_t carry = (psw & CY) ? 1 : 0;
            psw = static_cast<uint8_t>((psw & ~CY) | ((a & 0x80) ? CY : 0));
            a = static_cast<uint8_t>((a << 1) | carry);
            break;
        }
        case 0x77: a = static_cast<uint8_t>((a >> 1) | (a << 7)); break;
        case 0x67: {
            uint8_t carry = (psw & CY) ? 0x80 : 0;
            psw = static_cast<uint8_t>((psw & ~CY) | ((a & 1) ? CY : 0));
            a = static_cast<uint8_t>((a >> 1) | carry);
            break;
        }
        case 0x97: psw &= static_cast<uint8_t>(~CY); break;
        case 0xA7: psw ^= CY; break;
        case 0x85: psw &= static_cast<uint8_t>(~F0); break;
        case 0x95: psw ^= F0; break;
        case 0xA5: f1 = false; break;
        case 0xB5: f1 = !f1; break;

        // Jumps, calls, returns.
        case 0x04: case 0x24: case 0x44: case 0x64: case 0x84: case 0xA4: case 0xC4: case 0xE4: {
            uint8_t low = operand();
            pc = longTarget(op, low);
            break;
        }
        case 0xB3: {
            int page = pc & 0xF00;
            pc = page | bus->programRead(page | a);
            break;
        }
        case 0x14: case 0x34: case 0x54: case 0x74: case 0x94: case 0xB4: case 0xD4: case 0xF4: {
            uint8_t low = operand();
            // Pushed after the operand fetch, so the return address is the instruction after the
            // two-byte CALL.
            pushPCPSW(pc);
            pc = longTarget(op, low);
            break;
        }
        case 0x83: pullPC(); break;
        case 0x93:
            irqInProgress = false;
            pullPCPSW();
            break;
        // The register is decremented before the test, so a count of 0 becomes 0xFF and loops 256
        // times.
        case 0xE8: case 0xE9: case 0xEA: case 0xEB: case 0xEC: case 0xED: case 0xEE: case 0xEF: jumpIf(--reg(n) != 0); break;
        case 0xF6: jumpIf(psw & CY); break;
        case 0xE6: jumpIf(!(psw & CY)); break;
        case 0xC6: jumpIf(a == 0); break;
        case 0x96: jumpIf(a != 0); break;
        case 0x36: jumpIf(bus->testRead(0) != 0); break;
        case 0x26: jumpIf(bus->testRead(0) == 0); break;
        case 0x56: jumpIf(bus->testRead(1) != 0); break;
        case 0x46: jumpIf(bus->testRead(1) == 0); break;
        case 0xB6: jumpIf(psw & F0); break;
        case 0x76: jumpIf(f1); break;
        case 0x16: {
            bool was = timerFlag;
            jumpIf(was);
            // Testing the flag consumes it, so each overflow is reported to JTF once at most.
            timerFlag = false;
            break;
        }
        case 0x86: {
            bool line = irqLine;
            // Only a JNI that saw no interrupt arms the return-address correction in step(); one
            // that jumped has already set pc to its target.
            irqPolled = !line;
            jumpIf(line);
            break;
        }
        // The top three opcode bits choose the bit: 0xB2 >> 5 is 5, so it tests bit 5 of A.
        case 0x12: case 0x32: case 0x52: case 0x72: case 0x92: case 0xB2: case 0xD2: case 0xF2: jumpIf((a >> (op >> 5)) & 1); break;

        // Ports and BUS.
        case 0x09: a = p1 & bus->portRead(1); break;
        case 0x0A: a = p2 & bus->portRead(2); break;
        case 0x39: writePort(1, a); break;
        case 0x3A: writePort(2, a); break;
        // The port logic works on the latch, not on the pins, so an input pulled low from outside
        // does not become a latched 0.
        case 0x99: { uint8_t v = operand(); writePort(1, p1 & v); break; }
        case 0x9A: { uint8_t v = operand(); writePort(2, p2 & v); break; }
        case 0x89: { uint8_t v = operand(); writePort(1, p1 | v); break; }
        case 0x8A: { uint8_t v = operand(); writePort(2, p2 | v); break; }
        case 0x08: a = bus->busRead(); break;
        case 0x02:
            dbbo = a;
            bus->busWrite(a);
            break;
        case 0x98: { uint8_t v = operand(); bus->busWrite(bus->busRead() & v); break; }
        case 0x88: { uint8_t v = operand(); bus->busWrite(bus->busRead() | v); break; }
        case 0x0C: case 0x0D: case 0x0E: case 0x0F: expander(0, 4 + (op & 3)); break;
        case 0x3C: case 0x3D: case 0x3E: case 0x3F: expander(1, 4 + (op & 3)); break;
        case 0x8C: case 0x8D: case 0x8E: case 0x8F: expander(2, 4 + (op & 3)); break;
        case 0x9C: case 0x9D: case 0x9E: case 0x9F: expander(3, 4 + (op & 3)); break;

        // Timer, interrupts and modes.
        case 0x55:
            timeCount = 1;
            // A fresh start gives a full 32 cycles to the first tick. The timer value itself is
            // kept.
            prescaler = 0;
            break;
        case 0x45:
            // Seeding the history with the present level keeps a T1 that is already low from
            // counting as an edge. A counter already running keeps its history, so no edge is
            // lost.
            if (!(timeCount & 2)) t1History = bus->testRead(1);
            timeCount = 2;
            break;
        case 0x65: timeCount = 0; break;
        case 0x25: timerIRQEnabled = true; break;
        case 0x35:
            timerIRQEnabled = false;
            // Disabling also discards a pending timer interrupt, but leaves timerFlag for JTF.
            timerOverflow = false;
            break;
        case 0x05: externalIRQEnabled = true; break;
        case 0x15: externalIRQEnabled = false; break;
        case 0xC5:
            psw &= static_cast<uint8_t>(~BS);
            registerBase = 0;
            break;
        case 0xD5:
            psw |= BS;
            registerBase = 24;
            break;
        case 0xE5: a11 = 0; break;
        case 0xF5: a11 = 0x800; break;
        default: break;  // NOP, ENT0 CLK and the undefined opcodes
        }
    }
};

// The processor over the virtual bus, for tests and tools.
using MCS48 = BasicMCS48<MCS48Bus>;
// Includers do not instantiate this version themselves, so they must link with the file that does.
// Other bus types are still instantiated where they are used.
extern template class BasicMCS48<MCS48Bus>;

}  // namespace vantile::mcs48
