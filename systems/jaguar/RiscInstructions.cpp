// Decode and execute of one instruction word: opcode in bits 15-10, n in 9-5, d in 4-0.
// Returns the base cycles; memory access adds its own charge.
#include "systems/jaguar/RiscCore.hpp"

#include <bit>

namespace vantile::jaguar {

namespace {
inline int32_t sext16(uint32_t v) { return static_cast<int16_t>(v & 0xFFFF); }
inline int signed5(int n) { return n >= 16 ? n - 32 : n; }
}  // namespace

int RiscCore::execute(uint16_t word) {
    const int opcode = word >> 10;
    const int n = (word >> 5) & 31;
    const int d = word & 31;
    uint32_t* const r = regs_.data() + bankOffset_;
    uint32_t& rd = r[d];
    const uint32_t rn = r[n];
    const uint32_t q = n ? uint32_t(n) : 32;

    auto zn = [this](uint32_t v) { znc_ = (znc_ & flagC) | (v == 0 ? flagZ : 0) | ((v >> 31) ? flagN : 0); };
    auto znc = [this](uint32_t v, bool c) { znc_ = (v == 0 ? flagZ : 0) | (c ? flagC : 0) | ((v >> 31) ? flagN : 0); };

    switch (opcode) {
    case 0: { const uint32_t a = rd; rd = a + rn; znc(rd, rd < a); return 1; }
    case 1: {
        const uint64_t s = uint64_t(rd) + rn + ((znc_ & flagC) ? 1 : 0);
        rd = uint32_t(s);
        znc(rd, s >> 32);
        return 1;
    }
    case 2: { const uint32_t a = rd; rd = a + q; znc(rd, rd < a); return 1; }
    case 3: rd += q; return 1;
    case 4: { const uint32_t a = rd; rd = a - rn; znc(rd, a < rn); return 1; }
    case 5: {
        const uint32_t t = rn + ((znc_ & flagC) ? 1 : 0);
        const uint32_t a = rd;
        rd = a - t;
        znc(rd, a < t);
        return 1;
    }
    case 6: { const uint32_t a = rd; rd = a - q; znc(rd, a < q); return 1; }
    case 7: rd -= q; return 1;
    case 8: { const uint32_t a = rd; rd = 0 - a; znc(rd, a != 0); return 1; }
    case 9: rd &= rn; zn(rd); return 1;
    case 10: rd |= rn; zn(rd); return 1;
    case 11: rd ^= rn; zn(rd); return 1;
    case 12: rd = ~rd; zn(rd); return 1;
    case 13: znc_ = (znc_ & ~flagZ) | (((rd >> n) & 1) ? 0 : flagZ); return 1;
    case 14: rd |= 1u << n; znc_ = (znc_ & flagC) | ((rd >> 31) ? flagN : 0); return 1;
    case 15: rd &= ~(1u << n); zn(rd); return 1;
    case 16: rd = (rd & 0xFFFF) * (rn & 0xFFFF); zn(rd); return 1;
    case 17: rd = uint32_t(sext16(rd) * sext16(rn)); zn(rd); return 1;
    case 18:
        accumulator = int64_t(sext16(rd)) * sext16(rn);
        accumulatorHigh = uint32_t(uint64_t(accumulator) >> 32) & 0xFF;
        return 1;
    case 19: rd = uint32_t(accumulator); zn(rd); return 1;
    case 20:
        accumulator += int64_t(sext16(rd)) * sext16(rn);
        accumulatorHigh = uint32_t(uint64_t(accumulator) >> 32) & 0xFF;
        return 1;
    case 21: {  // DIV
        const uint32_t dividend = rd;
        if (rn == 0) {
            rd = 0xFFFFFFFF;
            remain = dividend;
        } else if (divctrl & 1) {
            const uint64_t x = uint64_t(dividend) << 16;
            const uint64_t quotient = x / rn;
            rd = uint32_t(quotient);
            remain = uint32_t(x - quotient * rn);
        } else {
            rd = dividend / rn;
            remain = dividend % rn;
        }
        return 16;
    }
    case 22: {
        const uint32_t a = rd;
        rd = (a >> 31) ? 0 - a : a;
        znc_ = (a == 0 ? flagZ : 0) | ((a >> 31) ? flagC : 0) | ((rd >> 31) ? flagN : 0);
        return 1;
    }
    case 23:
    case 26: {  // SH, SHA: positive counts shift right, negative left
        const int32_t c = int32_t(rn);
        const uint32_t a = rd;
        bool carry;
        if (c == 0) {
            carry = false;
        } else if (c > 0) {
            if (c >= 32) {
                rd = opcode == 26 ? ((a >> 31) ? 0xFFFFFFFF : 0) : 0;
                carry = a >> 31;
            } else {
                rd = opcode == 26 ? uint32_t(int32_t(a) >> c) : a >> c;
                carry = (a >> (c - 1)) & 1;
            }
        } else if (c <= -32) {
            rd = 0;
            carry = a & 1;
        } else {
            rd = a << -c;
            carry = (a >> (32 + c)) & 1;
        }
        znc(rd, carry);
        return 1;
    }
    case 24: {  // SHLQ by 32 - n
        const uint32_t a = rd;
        rd = n == 0 ? 0 : a << (32 - n);
        znc(rd, (a >> n) & 1);
        return 1;
    }
    case 25: {
        const uint32_t a = rd;
        rd = q == 32 ? 0 : a >> q;
        znc(rd, (a >> (q - 1)) & 1);
        return 1;
    }
    case 27: {
        const uint32_t a = rd;
        rd = uint32_t(int32_t(a) >> (q > 31 ? 31 : q));
        znc(rd, (a >> (q - 1)) & 1);
        return 1;
    }
    case 28: { const uint32_t a = rd; rd = std::rotr(a, int(rn & 31)); znc(rd, a >> 31); return 1; }
    case 29: { const uint32_t a = rd; rd = std::rotr(a, n); znc(rd, a >> 31); return 1; }
    case 30: { const uint32_t v = rd - rn; znc(v, rd < rn); return 1; }
    case 31: {
        const uint32_t s = uint32_t(signed5(n));
        const uint32_t v = rd - s;
        znc(v, rd < s);
        return 1;
    }
    case 33:
        if (isDSP) {
            const int32_t v = int32_t(rd);
            rd = uint32_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
        } else {
            const int32_t v = int32_t(rd);
            rd = uint32_t(v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : v);
        }
        return 1;
    case 34: rd = rn; return 1;
    case 35: rd = uint32_t(n); return 1;
    case 36: regs_[(bankOffset_ ^ 32) + d] = rn; return 1;
    case 37: rd = regs_[(bankOffset_ ^ 32) + n]; return 1;
    case 38: {  // MOVEI: low word first
        const uint32_t lo = fetch(pc);
        const uint32_t hi = fetch(pc + 2);
        pc += 4;
        r[d] = lo | hi << 16;
        return 3;
    }
    case 39: {
        const uint32_t a = rn;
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
    case 56: rd = rn == 0 ? 0 : uint32_t(8 - std::countl_zero(rn)); return 1;
    case 57: return 1;
    case 58: { const uint32_t v = load32(r[14] + rn); r[d] = v; return 2; }
    case 59: { const uint32_t v = load32(r[15] + rn); r[d] = v; return 2; }
    case 60: store32(r[14] + rn, rd); return 2;
    case 61: store32(r[15] + rn, rd); return 2;
    case 62:
        if (!isDSP) {
            const int32_t v = int32_t(rd);
            rd = uint32_t(v < 0 ? 0 : v > 0xFFFFFF ? 0xFFFFFF : v);
        }
        return 1;
    default:  // 32, 42, 48, 63
        return executeChipSpecific(opcode, n, d);
    }
}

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
    const uint32_t saved = pc;
    execute(word);
    pc = saved;
    inDelaySlot_ = false;
}

int RiscCore::executeMMult(int n, int d) {
    const int width = (mtxc & 15) ? (mtxc & 15) : 16;
    const uint32_t stride = (mtxc & 16) ? uint32_t(width) * 4 : 4;
    const uint32_t mask = localRamEnd_ - localRamBase_ - 4;
    uint32_t a = (mtxa & mask) + localRamBase_;
    const int other = bankOffset_ ^ 32;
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
        const uint32_t a = regs_[bankOffset_ + n] & 0xFFFFF8;
        store32(a, hidata);
        store32(a | 4, rd);
        return 2;
    }
    case 63:
        if (n & 1) rd = ((rd << 5) & 0x1E000) | (rd & 0xFF) | ((rd << 10) & 0x3C00000);
        else rd = ((rd >> 5) & 0xF00) | (rd & 0xFF) | ((rd >> 10) & 0xF000);
        return 1;
    default: return 1;
    }
}

}  // namespace vantile::jaguar
