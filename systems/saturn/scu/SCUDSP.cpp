/*
 * Interprets the SCU DSP's program one instruction at a time against a single Registers block that
 * the SCU's ports, the interpreter and the state record all share. run() fetches a word, picks its
 * class from the top two bits and hands it to operation(), moveImmediate(), dmaOp() or the inline
 * jump, loop and end cases. The value helpers sourceValue() and setDest() carry the side effect of
 * stepping the data bank counters, so the order in which they are called matters. Jumps are
 * delayed: jumpTo() records the following address and the next fetch takes it before the target.
 * Memory and the end interrupt are reached through the host, and a program runs only while EX is
 * set.
 */
#include "systems/saturn/scu/SCUDSP.hpp"

#include <cstdio>

#include <algorithm>
#include <cstdlib>
#include <span>

namespace vantile::saturn {

namespace {
// Flipping the sign bit and subtracting it copies it into the upper bits: for 8 bits, 0xFE becomes
// 0x7E, and less 0x80 that gives -2. Higher bits of v are dropped first, so callers can pass a
// whole opcode. The 32-bit case is separate because shifting a 32-bit value by 32 is undefined.
int32_t signExtend(uint32_t v, int bits) {
    const uint32_t m = 1u << (bits - 1);
    v &= (bits == 32) ? 0xFFFFFFFFu : ((1u << bits) - 1);
    return static_cast<int32_t>((v ^ m) - m);
}
// Byte distance between successive 32-bit words of a DMA, indexed by the opcode's add code. Code 0
// keeps the whole transfer on one address.
constexpr uint32_t dmaSteps[8] = {0, 4, 4, 16, 16, 64, 128, 256};
}  // namespace

// The variable is looked up once per process, and its mere presence turns the option on, whatever
// its value.
bool SCUDSP::nopKeepsALUFromEnvironment() {
    static const bool on = std::getenv("SAT_DSPNOPALT") != nullptr;
    return on;
}

SCUDSP::SCUDSP(DSPHost& host) : host_(host) { nopKeepsALU = nopKeepsALUFromEnvironment(); }

// Clearing the flags also drops EX, so a running program stops here. The start count, log switch
// and ALU option live outside Registers and are kept.
void SCUDSP::reset() {
    // Program and data RAM survive a reset; the registers do not.
    Registers fresh;
    fresh.program = r_.program;
    fresh.data = r_.data;
    r_ = fresh;
}

void SCUDSP::programControlWrite(uint32_t value, uint32_t mask) {
    if (log && starts >= 136 && starts <= 145) [[unlikely]]
        std::printf("DSP control <- %08X mask %08X (pc %02X, flags %08X)\n", value, mask, r_.pc, r_.flags);
    // The program counter is placed in the low byte so that a partial write merges with it: byte
    // lanes outside the mask keep their present value.
    const uint32_t current = (r_.flags & ~0xFFu) | r_.pc;
    const uint32_t merged = (current & ~mask) | (value & mask);
    // Only EX and ES can be changed from this port; the status flags keep their values.
    r_.flags = (r_.flags & ~(EX | ES)) | (merged & (EX | ES));
    // Bit 15 is the load enable for the program counter and is not stored. A full write of
    // 0x00018010 sets pc to 0x10 and starts execution there.
    if ((value & 0x8000) && (mask & 0xFFFF)) r_.pc = static_cast<uint8_t>(merged);
    if (value & EX) {
        ++starts;
        if (log) [[unlikely]]
            logStart(value, mask);
    }
}

// A start's line, and the program the first time it is seen (by a hash of its words).
void SCUDSP::logStart(uint32_t value, uint32_t mask) {
    if (starts >= 128 && starts <= 159)
        std::printf("DSP run %d from pc %02X (control %08X mask %08X)\n", starts, r_.pc, value, mask);
    uint32_t h = 0;
    for (uint32_t w : r_.program) h = h * 31 + w;
    // A program whose hash is already in the set is not listed again, so each hash is printed
    // once.
    if (!seenPrograms.insert(h).second) return;
    std::printf("DSP start %d: pc %02X program %08X:\n", starts, r_.pc, h);
    // Trailing zero words are left out of the listing; an all-zero program lists nothing.
    int last = 255;
    while (last >= 0 && r_.program[size_t(last)] == 0) --last;
    for (int i = 0; i <= last; ++i) std::printf("  %02X %08X\n", i, r_.program[size_t(i)]);
}

uint32_t SCUDSP::programControlRead() {
    // The program counter shows one ahead of the instruction being fetched.
    const uint32_t v = (r_.flags & 0x06FF8000u) | static_cast<uint8_t>(r_.pc + 1);
    // Reading acknowledges the end and overflow flags, so they are cleared only after v has
    // captured them. A second read finds them clear unless the program has set them again.
    r_.flags &= ~(E | V);
    return v;
}

void SCUDSP::run(int cycles) {
    // The credit is tested before each instruction, so a DMA that costs more than what is left
    // still completes.
    while (cycles > 0) {
        if (!(r_.flags & EX)) return;
        updateMul_ = false;
        uint32_t op;
        // A pending slot is fetched without touching pc, which already holds the jump target. The
        // slot is cleared before the instruction executes, because that instruction may itself be
        // a jump and arm a new one.
        if (r_.delay != 0) {
            instructionPC_ = r_.delay;
            op = r_.program[r_.delay];
            r_.delay = 0;
        } else {
            instructionPC_ = r_.pc;
            op = r_.program[r_.pc++];
        }
        int cost = 1;
        switch (op >> 30) {
        case 0: operation(op); break;
        case 1: break;
        case 2: moveImmediate(op); break;
        default:
            switch ((op >> 28) & 3) {
            case 0: cost = dmaOp(op); break;
            case 1:
                // With bits 19-25 all zero the jump is unconditional; otherwise the condition
                // field decides.
                if ((op & 0x03F80000u) == 0 || condition(op)) jumpTo(static_cast<uint8_t>(op));
                break;
            case 2:
                // The counter is tested before it is decremented, so a body runs LOP + 1 times:
                // with LOP at 3, LPS jumps back three times and then falls through to the repeated
                // instruction once more.
                if (r_.lop != 0) {
                    --r_.lop;
                    // LPS repeats the next instruction by jumping back onto itself; BTM
                    // goes back to TOP. Either way the instruction after runs in a slot.
                    const uint8_t target = (op & (1u << 27)) ? static_cast<uint8_t>(r_.pc - 1) : r_.top;
                    jumpTo(target);
                }
                break;
            default:
                if (log) [[unlikely]]
                    std::printf("DSP END at pc %02X lop %X\n", instructionPC_, r_.lop);
                // Both forms stop the DSP, but only this one sets E and raises the interrupt. The
                // flags are settled before the host is called, so the DSP already reads as stopped
                // there.
                if (op & (1u << 27)) {
                    r_.flags |= E;
                    r_.flags &= ~EX;
                    host_.dspEnded();
                } else {
                    r_.flags &= ~EX;
                }
                break;
            }
        }
        // The product is formed after the instruction finishes, so one that loads RX or RY and
        // also moves MUL to P gets the previous product.
        if (updateMul_) r_.mul = static_cast<int64_t>(r_.rx) * static_cast<int64_t>(r_.ry);
        cycles -= cost;
    }
}

// Call this after the fetch has advanced pc, since pc is then the address of the slot instruction.
void SCUDSP::jumpTo(uint8_t target) {
    r_.delay = r_.pc;  // 0 (a jump at 255) means no delay slot
    r_.pc = target;
}

bool SCUDSP::condition(uint32_t op) const {
    // Bit 24 selects whether the flag must be set or clear. Code 3 counts as set when either Z or
    // S is.
    const bool sense = (op >> 24) & 1;
    bool flag;
    switch ((op >> 19) & 0xF) {
    case 1: flag = r_.flags & Z; break;
    case 2: flag = r_.flags & S; break;
    case 3: flag = r_.flags & (Z | S); break;
    case 4: flag = r_.flags & C; break;
    case 8: flag = r_.flags & T0; break;
    // An unlisted code behaves like a flag that is never set.
    default: return !sense;
    }
    return sense ? flag : !flag;
}

// Codes 0-3 read a bank at its counter and leave the counter alone; codes 4-7 read the same word
// and step the counter when `advance` is set. operation() passes false for the X and Y buses so
// that it can step a shared bank just once.
uint32_t SCUDSP::sourceValue(unsigned code, bool advance) {
    switch (code) {
    case 0: case 1: case 2: case 3:
        return r_.data[code * 64 + r_.ct[code]];
    case 4: case 5: case 6: case 7: {
        const unsigned bank = code - 4;
        const uint32_t v = r_.data[bank * 64 + r_.ct[bank]];
        if (advance) r_.ct[bank] = (r_.ct[bank] + 1) & 63;
        return v;
    }
    case 9: return static_cast<uint32_t>(r_.alu);
    // Takes bits 47-16 of the ALU: 0x123456789ABC reads as 0x12345678, while code 9 gives
    // 0x56789ABC.
    case 10: return static_cast<uint32_t>(static_cast<uint64_t>(r_.alu) >> 16);
    default: return 0;
    }
}

void SCUDSP::setDest(unsigned code, uint32_t value) {
    switch (code) {
    case 0: case 1: case 2: case 3:
        if (log && code == 0 && r_.ct[0] >= 60) [[unlikely]]
            std::printf("DSP M0[%d] <- %08X at pc %02X\n", r_.ct[0], value, instructionPC_);
        r_.data[code * 64 + r_.ct[code]] = value;
        // The mask wraps the counter within its bank, so a write at word 63 is followed by word 0
        // of the same bank. Indexing relies on counters staying below 64.
        r_.ct[code] = (r_.ct[code] + 1) & 63;
        break;
    case 4: r_.rx = static_cast<int32_t>(value); break;
    case 5:
        // P is 48 bits wide, so a 32-bit load fills the upper half with copies of the sign.
        r_.pl = static_cast<int32_t>(value);
        r_.ph = (value & 0x80000000u) ? -1 : 0;
        break;
    case 6: r_.ra0 = value; break;
    case 7: r_.wa0 = value; break;
    case 10:
        if (log) [[unlikely]]
            std::printf("DSP LOP <- %08X at pc %02X (ct0 %d)\n", value, instructionPC_, r_.ct[0]);
        r_.lop = value & 0xFFF;
        break;
    case 11: r_.top = static_cast<uint8_t>(value); break;
    case 12: case 13: case 14: case 15: r_.ct[code - 12] = value & 63; break;
    default: break;
    }
}

// The 32-bit operations replace only the low word; bits 47-32 stay as the last 48-bit result left
// them.
void SCUDSP::storeAlu32(uint32_t result) {
    r_.alu = static_cast<int64_t>((static_cast<uint64_t>(r_.alu) & 0x0000FFFF00000000ull) | result);
}

void SCUDSP::aluOp(uint32_t op) {
    const uint32_t pl = static_cast<uint32_t>(r_.pl), acl = static_cast<uint32_t>(r_.acl);
    auto zsc = [&](uint32_t r, bool s, bool c) {
        setFlag(Z, r == 0);
        setFlag(S, s);
        setFlag(C, c);
    };
    switch ((op >> 26) & 0xF) {
    case 0:
        // Without an operation the ALU passes A through at its full width and leaves the flags
        // alone.
        if (!nopKeepsALU) r_.alu = (static_cast<int64_t>(r_.ach) << 32) | acl;
        break;
    case 1: { const uint32_t r = pl & acl; storeAlu32(r); zsc(r, r >> 31, false); break; }
    case 2: {
        // OR marks a negative result as zero too.
        const uint32_t r = pl | acl;
        storeAlu32(r);
        setFlag(C, false);
        setFlag(S, r >> 31);
        setFlag(Z, r == 0 || (r >> 31));
        break;
    }
    case 3: { const uint32_t r = pl ^ acl; storeAlu32(r); zsc(r, r >> 31, false); break; }
    case 4: {
        const uint32_t r = acl + pl;
        storeAlu32(r);
        zsc(r, r >> 31, r >> 31);
        // Signed overflow means the result's sign differs from both operands: 0x7FFFFFFF + 1 gives
        // 0x80000000 and sets V.
        setFlag(V, ((r ^ acl) & (r ^ pl)) >> 31);
        break;
    }
    case 5: {
        const uint32_t r = acl - pl;
        storeAlu32(r);
        zsc(r, r >> 31, r >> 31);
        // Overflow: the operands' signs differ and the result's sign is not the minuend's.
        setFlag(V, ((acl ^ pl) & (acl ^ r)) >> 31);
        break;
    }
    case 6: {
        const int64_t a = (static_cast<int64_t>(r_.ach) << 32) | acl;
        const int64_t p = (static_cast<int64_t>(r_.ph) << 32) | pl;
        // Added as unsigned so that wrapping is defined. Z, S and V are then judged at 48 bits,
        // with bit 47 as the sign.
        const uint64_t sum = static_cast<uint64_t>(a) + static_cast<uint64_t>(p);
        r_.alu = static_cast<int64_t>(sum);
        setFlag(Z, (sum & 0xFFFFFFFFFFFFull) == 0);
        setFlag(S, (sum >> 47) & 1);
        setFlag(C, (sum >> 48) & 1);
        setFlag(V, (((sum ^ static_cast<uint64_t>(a)) & (sum ^ static_cast<uint64_t>(p))) >> 47) & 1);
        break;
    }
    case 8: {
        const uint32_t r = static_cast<uint32_t>(static_cast<int32_t>(acl) >> 1);
        storeAlu32(r);
        zsc(r, r >> 31, acl >> 31);
        break;
    }
    case 9: {
        const uint32_t r = (acl >> 1) | (acl << 31);
        storeAlu32(r);
        if (acl == 0) zsc(0, false, false);
        else { setFlag(Z, false); setFlag(S, acl & 1); setFlag(C, acl & 1); }
        break;
    }
    case 10: {
        const uint32_t r = acl << 1;
        storeAlu32(r);
        zsc(r, (acl >> 30) & 1, acl >> 31);
        break;
    }
    case 11: {
        const uint32_t r = (acl << 1) | (acl >> 31);
        storeAlu32(r);
        if (acl == 0) zsc(0, false, false);
        else { setFlag(Z, false); setFlag(S, (acl >> 30) & 1); setFlag(C, acl >> 31); }
        break;
    }
    case 15: {
        const uint32_t r = (acl << 8) | (acl >> 24);
        storeAlu32(r);
        if (acl == 0) zsc(0, false, false);
        else { setFlag(Z, false); setFlag(S, (acl >> 23) & 1); setFlag(C, (acl >> 24) & 1); }
        break;
    }
    default: break;
    }
}

void SCUDSP::operation(uint32_t op) {
    // The ALU works on A and P as the previous instruction left them. Running it first lets the
    // moves below, and the D1 bus, pick up this instruction's ALU result.
    aluOp(op);

    // X and Y buses read their words first; each bank an MC code names then advances once.
    unsigned advance = 0;
    const unsigned xs = (op >> 20) & 7, ys = (op >> 14) & 7;
    const bool xLoad = (op >> 25) & 1, yLoad = (op >> 19) & 1;
    const unsigned pOp = (op >> 23) & 3, aOp = (op >> 17) & 3;
    const uint32_t xv = sourceValue(xs, false), yv = sourceValue(ys, false);
    // A bus counts as used when it loads RX or RY, or when it feeds P or A; an idle bus must not
    // step a counter.
    const bool xUsed = xLoad || pOp == 3, yUsed = yLoad || aOp == 3;

    if (xLoad) {
        r_.rx = static_cast<int32_t>(xv);
        updateMul_ = true;
    }
    if (pOp == 2) {
        r_.ph = static_cast<int16_t>(static_cast<uint64_t>(r_.mul) >> 32);
        r_.pl = static_cast<int32_t>(r_.mul);
    } else if (pOp == 3) {
        r_.pl = static_cast<int32_t>(xv);
        r_.ph = (xv & 0x80000000u) ? -1 : 0;
    }
    if (yLoad) {
        r_.ry = static_cast<int32_t>(yv);
        updateMul_ = true;
    }
    if (aOp == 1) {
        r_.ach = 0;
        r_.acl = 0;
    } else if (aOp == 2) {
        r_.ach = static_cast<int16_t>(static_cast<uint64_t>(r_.alu) >> 32);
        r_.acl = static_cast<int32_t>(r_.alu);
    } else if (aOp == 3) {
        r_.acl = static_cast<int32_t>(yv);
        r_.ach = (yv & 0x80000000u) ? -1 : 0;
    }
    // Collecting the banks as bits merges duplicates: if both buses name bank 0 at word 5, both
    // read word 5 and the counter moves to 6, not 7.
    if (xUsed && xs >= 4) advance |= 1u << (xs - 4);
    if (yUsed && ys >= 4) advance |= 1u << (ys - 4);
    for (unsigned b = 0; b < 4; ++b)
        if (advance & (1u << b)) r_.ct[b] = (r_.ct[b] + 1) & 63;

    switch ((op >> 12) & 3) {
    case 1: setDest((op >> 8) & 0xF, static_cast<uint32_t>(signExtend(op, 8))); break;
    case 3: setDest((op >> 8) & 0xF, sourceValue(op & 0xF, true)); break;
    default: break;
    }
}

void SCUDSP::moveImmediate(uint32_t op) {
    const unsigned dest = (op >> 26) & 0xF;
    uint32_t value;
    // The conditional form spends bits 19-24 on its condition, so its immediate is 19 bits wide
    // instead of 25. A failed condition leaves the destination untouched.
    if (op & (1u << 25)) {
        if (!condition(op)) return;
        value = static_cast<uint32_t>(signExtend(op, 19));
    } else {
        value = static_cast<uint32_t>(signExtend(op, 25));
    }
    if (dest == 12) {
        // TOP takes the address after this instruction, which is also the delay slot. It has to be
        // saved before jumpTo() overwrites pc.
        r_.top = r_.pc;
        jumpTo(static_cast<uint8_t>(value));
    } else if (dest <= 10) {
        setDest(dest, value);
    }
}

int SCUDSP::dmaOp(uint32_t op) {
    const unsigned addCode = (op >> 15) & 7;
    uint32_t count, step;
    if (op & (1u << 13)) {
        const unsigned code = op & 0xF;
        // The count register is eight bits wide: a larger word in data RAM must not
        // make the transfer run for billions of words.
        count = code <= 7 ? (sourceValue(code, true) & 0xFF) : 0;
        step = addCode ? 4 : 0;
    } else {
        count = op & 0xFF;
        step = dmaSteps[addCode];
    }
    const unsigned bank = (op >> 8) & 3;
    const bool toBus = (op >> 12) & 1, hold = (op >> 14) & 1;
    // The registers count 32-bit words and the bus counts bytes: 0x100 becomes byte address 0x400.
    // The mask keeps 25 bits of the register, which its later growth may exceed.
    const uint32_t base = ((toBus ? r_.wa0 : r_.ra0) & 0x1FFFFFF) * 4;
    if (log) [[unlikely]]
        std::printf("DSP DMA %s bank %u size %X add %u ra0 %08X wa0 %08X hold %d pc %02X opcode %08X\n",
                    toBus ? "RAM->D0" : "D0->RAM", bank, count, step, r_.ra0, r_.wa0, hold ? 1 : 0, instructionPC_, op);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = base + i * step;
        // The index wraps inside the bank: four words from counter 62 use words 62, 63, 0 and 1.
        uint32_t& word = r_.data[bank * 64 + ((r_.ct[bank] + i) & 63)];
        if (toBus) {
            // Each word crosses the bus as two halves, the upper one at the lower address.
            host_.dspWrite16(at & 0x07FFFFFE, static_cast<uint16_t>(word >> 16));
            host_.dspWrite16((at + 2) & 0x07FFFFFE, static_cast<uint16_t>(word));
        } else {
            const uint32_t hi = host_.dspRead16(at & 0x07FFFFFE);
            const uint32_t lo = host_.dspRead16((at + 2) & 0x07FFFFFE);
            word = (hi << 16) | lo;
        }
    }
    if (!hold) {
        uint32_t& address = toBus ? r_.wa0 : r_.ra0;
        // The step is in bytes and the register in words, hence the division: eight words at step
        // 4 advance it by 8. With hold set it keeps the starting address.
        address += count * (step / 4);
    }
    // The data has already moved, so no transfer is left in progress for a program to wait on. The
    // time is charged through the returned cost instead: 16 words cost 17 cycles, and an empty
    // transfer costs 1.
    r_.flags &= ~T0;
    return static_cast<int>(count) + 1;
}

// The order and widths must match readState(). updateMul_ and instructionPC_ are left out because
// run() sets both afresh for each instruction.
void SCUDSP::saveState(StateWriter& w) const {
    w.array(std::span<const uint32_t>(r_.program));
    w.array(std::span<const uint32_t>(r_.data));
    w.u8(r_.pc);
    w.u32(r_.flags);
    w.u8(r_.ra);
    w.array(std::span<const uint8_t>(r_.ct));
    w.u8(r_.delay);
    w.u8(r_.top);
    w.u16(r_.lop);
    w.i32(r_.rx);
    w.i32(r_.ry);
    w.i64(r_.mul);
    w.i64(r_.alu);
    w.i16(r_.ph);
    w.i32(r_.pl);
    w.i16(r_.ach);
    w.i32(r_.acl);
    w.u32(r_.ra0);
    w.u32(r_.wa0);
}

// On failure x may already hold some of the scalar fields, so pass a scratch copy rather than live
// registers.
bool SCUDSP::readState(StateReader& r, Registers& x) {
    const auto program = r.array<uint32_t>();
    const auto data = r.array<uint32_t>();
    if (program.size() != 256 || data.size() != 256) r.fail();
    x.pc = r.u8();
    x.flags = r.u32();
    x.ra = r.u8();
    const auto ct = r.array<uint8_t>();
    if (ct.size() != 4) r.fail();
    x.delay = r.u8();
    x.top = r.u8();
    x.lop = r.u16();
    x.rx = r.i32();
    x.ry = r.i32();
    x.mul = r.i64();
    x.alu = r.i64();
    x.ph = r.i16();
    x.pl = r.i32();
    x.ach = r.i16();
    x.acl = r.i32();
    x.ra0 = r.u32();
    x.wa0 = r.u32();
    // Stops before the contents are examined if a read failed or an array had the wrong length.
    if (!r.ok()) return false;
    for (uint8_t c : ct)
        if (c > 63) r.fail();
    if (x.lop > 0xFFF) r.fail();
    if (!r.ok()) return false;
    // The lengths were checked above, which is what keeps these copies inside the fixed arrays.
    std::copy(program.begin(), program.end(), x.program.begin());
    std::copy(data.begin(), data.end(), x.data.begin());
    std::copy(ct.begin(), ct.end(), x.ct.begin());
    return true;
}

bool SCUDSP::loadState(StateReader& r) {
    // Reading into a local keeps the running DSP unchanged when the record is rejected.
    Registers x;
    if (!readState(r, x)) return false;
    r_ = x;
    return true;
}

}  // namespace vantile::saturn
