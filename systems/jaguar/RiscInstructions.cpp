// Decode and execute of one instruction word: opcode in bits 15-10, n in 9-5, d in 4-0.
// Returns the base cycles; memory access adds its own charge.
#include "systems/jaguar/RiscAlu.hpp"

namespace vantile::jaguar {

using risc::sext16;
using risc::signed5;

// The register pointer is taken from the bank in force on entry, so one instruction uses a single
// bank throughout. `rd` is a reference into that bank while `rn` is a copy, so a result written
// when n equals d cannot alter the operand already read.
int RiscCore::execute(uint16_t word) {
    const int opcode = word >> 10;
    const int n = (word >> 5) & 31;
    const int d = word & 31;
    uint32_t* const r = regs_.data() + bankOffset_;
    uint32_t& rd = r[d];
    const uint32_t rn = r[n];
    // A quick count of 0 means 32. The indexed loads and stores scale it by four, so n = 1
    // addresses base + 4 and n = 0 addresses base + 128.
    const uint32_t q = n ? uint32_t(n) : 32;

    risc::PackedFlags flags{znc_};
    switch (opcode) {
#define VANTILE_JAGUAR_ALU_CASE(k) \
    case k: alu<k>(r, n, d, flags); return risc::aluCycles(k);
        VANTILE_JAGUAR_ALU_OPS(VANTILE_JAGUAR_ALU_CASE)
#undef VANTILE_JAGUAR_ALU_CASE
    case 38: {  // MOVEI: low word first
        // pc already points at the first immediate word: 0x5678 followed by 0x1234 gives
        // 0x12345678, and adding 4 then reaches the next instruction.
        const uint32_t lo = fetch(pc);
        const uint32_t hi = fetch(pc + 2);
        pc += 4;
        r[d] = lo | hi << 16;
        return 3;
    }
    case 39: {
        const uint32_t a = rn;
        // In local RAM a byte load goes through the 32-bit path and fills the whole register;
        // elsewhere the byte is zero-extended. The word load below and the two narrow stores make
        // the same split.
        const uint32_t v = inLocalRam(a & 0xFFFFFF) ? load32(a) : load8External(a);
        r[d] = v;
        return 2;
    }
    case 40: {
        const uint32_t a = rn;
        const uint32_t v = inLocalRam(a & 0xFFFFFF) ? load32(a) : load16External(a);
        r[d] = v;
        return 2;
    }
    case 41: { const uint32_t v = load32(rn); r[d] = v; return 2; }
    case 43: { const uint32_t v = load32(r[14] + 4 * q); r[d] = v; return 2; }
    case 44: { const uint32_t v = load32(r[15] + 4 * q); r[d] = v; return 2; }
    case 45:
        if (inLocalRam(rn & 0xFFFFFF)) store32(rn, rd);
        else store8External(rn, uint8_t(rd));
        return 2;
    case 46:
        if (inLocalRam(rn & 0xFFFFFF)) store32(rn, rd);
        else store16External(rn, uint16_t(rd));
        return 2;
    case 47: store32(rn, rd); return 2;
    case 49: store32(r[14] + 4 * q, rd); return 2;
    case 50: store32(r[15] + 4 * q, rd); return 2;
    case 51: rd = pc - 2; return 1;
    case 52:
    case 53: return branch(opcode, n, d);
    case 54: return executeMMult(n, d);
    case 55: return executeMTOI(n, d);
    case 58: { const uint32_t v = load32(r[14] + rn); r[d] = v; return 2; }
    case 59: { const uint32_t v = load32(r[15] + rn); r[d] = v; return 2; }
    case 60: store32(r[14] + rn, rd); return 2;
    case 61: store32(r[15] + rn, rd); return 2;
    default:  // 32, 42, 48, 63
        return executeChipSpecific(opcode, n, d);
    }
}

// The order matters: the slot word is fetched before pc moves, and the condition and jump register
// are read before a pending flags write is committed, so that write can affect the slot but not
// this decision. Entry d of the condition table holds one bit per flag combination: with only Z
// set, bit 1 is tested.
int RiscCore::branch(int opcode, int n, int d) {
    const uint32_t slotAddress = pc;
    const uint16_t slot = fetch(slotAddress);
    pc += 2;
    if ((conditionBits_[d] >> znc_) & 1) {
        if (opcode == 52) pc = regs_[bankOffset_ + n] & 0xFFFFFF;
        else pc = (slotAddress + 2 * uint32_t(signed5(n))) & 0xFFFFFF;
    }
    if (pendingFlagsWrite_) commitPendingFlags();
    executeDelaySlot(slot);
    return 2;
}

void RiscCore::executeDelaySlot(uint16_t word) {
    const int opcode = word >> 10;
    if (opcode == 52 || opcode == 53) return;  // a branch in a delay slot is ignored
    if (opcode == 38) {                        // MOVEI is skipped with its two words
        pc += 4;
        return;
    }
    inDelaySlot_ = true;
    // pc already holds where execution continues after the branch, so it is put back whatever the
    // slot instruction does. The slot's base cycles are dropped; the branch's flat 2 stands for
    // both.
    const uint32_t saved = pc;
    execute(word);
    pc = saved;
    inDelaySlot_ = false;
}

// Multiplies packed 16-bit elements from the other register bank, low half first, by the low
// halves of 32-bit words in local RAM. With n = 30 and width 3 the elements are register 30 low,
// 30 high, then 31 low.
int RiscCore::executeMMult(int n, int d) {
    const int width = (mtxc & 15) ? (mtxc & 15) : 16;
    const uint32_t stride = (mtxc & 16) ? uint32_t(width) * 4 : 4;
    // Wraps offsets inside local RAM and keeps them long-aligned, which relies on a power-of-two
    // size: for 4 KB the mask is 0xFFC, so 0xFFC + 4 returns to 0.
    const uint32_t mask = localRamEnd_ - localRamBase_ - 4;
    uint32_t a = (mtxa & mask) + localRamBase_;
    const int other = bankOffset_ ^ 32;
    // Sixteen products can exceed 32 bits, so the sum is 64 bits wide; only its low half is kept,
    // and carry survives.
    int64_t sum = 0;
    for (int i = 0; i < width; ++i) {
        const uint32_t reg = regs_[other + ((n + i / 2) & 31)];
        const int32_t element = (i & 1) ? sext16(reg >> 16) : sext16(reg);
        const int32_t value = sext16(load32(a));
        sum += int64_t(element) * value;
        a = ((a + stride - localRamBase_) & mask) + localRamBase_;
    }
    uint32_t& rd = regs_[bankOffset_ + d];
    rd = uint32_t(sum);
    znc_ = (znc_ & flagC) | (rd == 0 ? flagZ : 0) | ((rd >> 31) ? flagN : 0);
    return width + 1;
}

// Converts a single-precision float to an integer, truncating toward zero. At biased exponent 150
// (127 + 23) the mantissa is already whole; 1.0 has 127, so 0x800000 >> 23 gives 1. Shifts are
// capped at 31 to stay defined.
int RiscCore::executeMTOI(int n, int d) {
    const uint32_t v = regs_[bankOffset_ + n];
    const int e = int((v >> 23) & 0xFF);
    const uint32_t m = (v & 0x7FFFFF) | 0x800000;
    uint32_t result;
    if (e > 150) {
        const int shift = (e < 181 ? e : 181) - 150;
        result = uint32_t(uint64_t(m) << shift);
    } else {
        const int shift = 150 - e;
        result = m >> (shift < 31 ? shift : 31);
    }
    regs_[bankOffset_ + d] = (v >> 31) ? 0 - result : result;
    return 1;
}

int RiscCore::executeChipSpecific(int opcode, int n, int d) {
    uint32_t& rd = regs_[bankOffset_ + d];
    const uint32_t q = n ? uint32_t(n) : 32;
    auto zncSet = [this](uint32_t v, bool c) { znc_ = (v == 0 ? flagZ : 0) | (c ? flagC : 0) | ((v >> 31) ? flagN : 0); };
    if (isDSP) {
        switch (opcode) {
        case 32: {  // SUBQMOD
            const uint32_t a = rd;
            // Bits set in `modulo` keep their old value, so the rest wraps as a ring: modulo
            // 0xFFFFFF00, 0x1204 minus 8 gives 0x12FC. Carry comes from the full subtraction,
            // before masking.
            const uint32_t res = (a & modulo) | ((a - q) & ~modulo);
            rd = res;
            zncSet(res, a < q);
            return 1;
        }
        case 42: rd = uint32_t(accumulator); return 1;  // SAT32S
        case 48: {  // MIRROR
            uint32_t m = 0;
            for (int i = 0; i < 32; ++i) m |= ((rd >> i) & 1) << (31 - i);
            rd = m;
            return 1;
        }
        case 63: {  // ADDQMOD
            const uint32_t a = rd;
            const uint32_t s = a + q;
            const uint32_t res = (s & ~modulo) | (a & modulo);
            rd = res;
            zncSet(res, s < a);
            return 1;
        }
        default: return 1;
        }
    }
    switch (opcode) {
    case 32: {  // SAT8
        const uint32_t old = rd;
        // Tested as signed first, because the unsigned comparison below would clamp a negative
        // value to 255.
        if (int32_t(old) < 0) {
            rd = 0;
            if (negativeSat8Hook) negativeSat8Hook(pc - 2, old);
        } else if (old > 255) {
            rd = 255;
        }
        return 1;
    }
    case 42: {  // LOADP: one external charge for the whole phrase
        const uint32_t rn = regs_[bankOffset_ + n];
        const uint32_t a = rn & 0xFFFFF8;
        // Marks the charge before both loads, so a cost of 5 adds 10 and gets 5 back.
        const int before = extraCycles_;
        hidata = load32(a);
        const uint32_t lo = load32(a | 4);
        regs_[bankOffset_ + d] = lo;
        // Only when both halves were charged, so the refund never goes below zero.
        if ((rn & 0xF00000) != 0xF00000 && extraCycles_ - before >= 2 * externalLoadCycles_)
            extraCycles_ -= externalLoadCycles_;
        return 2;
    }
    case 48: {  // STOREP
        // The phrase address is 8-byte aligned; `hidata` must be loaded beforehand, as it supplies
        // the half at the lower address.
        const uint32_t a = regs_[bankOffset_ + n] & 0xFFFFF8;
        store32(a, hidata);
        store32(a | 4, rd);
        return 2;
    }
    case 63:
        // Odd n spreads the two upper nibbles of a 16-bit value apart, 0xABCD becoming 0x28160CD;
        // even n packs them back.
        if (n & 1) rd = ((rd << 5) & 0x1E000) | (rd & 0xFF) | ((rd << 10) & 0x3C00000);
        else rd = ((rd >> 5) & 0xF00) | (rd & 0xFF) | ((rd >> 10) & 0xF000);
        return 1;
    default: return 1;
    }
}

}  // namespace vantile::jaguar
