#include "systems/jaguar/RiscAlu.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <cstdio>

namespace vantile::jaguar {

RiscCore::RiscCore() {
    // Entry cc: bit f set when condition cc holds for flag state f (Z=1, C=2, N=4).
    // Bits of cc: 0 needs Z clear, 1 Z set, 2 the flag clear, 3 it set; bit 4 makes
    // that flag N instead of C.
    for (int cc = 0; cc < 32; ++cc) {
        uint8_t mask = 0;
        for (int f = 0; f < 8; ++f) {
            const bool z = f & 1;
            const bool flag = (cc & 16) ? (f & 4) : (f & 2);
            bool ok = true;
            if ((cc & 1) && z) ok = false;
            if ((cc & 2) && !z) ok = false;
            if ((cc & 4) && flag) ok = false;
            if ((cc & 8) && !flag) ok = false;
            if (ok) mask |= static_cast<uint8_t>(1 << f);
        }
        conditionBits_[cc] = mask;
    }
}

void RiscCore::setFlags(uint32_t value) {
    znc_ = value & 7;
    flagsUpper_ = value & ~7u;
    // Bank 1 is current only while the bank bit is set and interrupts are not masked.
    bankOffset_ = (value & (flagRegPage | flagIMask)) == flagRegPage ? 32 : 0;
}

void RiscCore::setRegisters(const std::vector<uint32_t>& values) {
    std::copy_n(values.begin(), std::min<size_t>(values.size(), 64), regs_.begin());
}

void RiscCore::setLocalRam(uint32_t base, uint32_t end, uint8_t* ptr) {
    resetDecoded();
    localRamPtr_ = ptr;
    localRamBase_ = base;
    setLocalRamEnd(end);
}

void RiscCore::setLocalRamBase(uint32_t base) {
    resetDecoded();
    localRamBase_ = base;
    localRamFetchLimit_ = localRamBase_ < localRamEnd_ ? localRamEnd_ - localRamBase_ - 1 : 0;
}

void RiscCore::setLocalRamEnd(uint32_t end) {
    resetDecoded();
    localRamEnd_ = end;
    localRamFetchLimit_ = localRamBase_ < localRamEnd_ ? localRamEnd_ - localRamBase_ - 1 : 0;
}

void RiscCore::setExternalLoadCycles(int cycles) {
    externalLoadCycles_ = std::clamp(cycles, 0, maxExternalLoadCycles);
}

void RiscCore::commitPendingFlags() {
    uint32_t v = *pendingFlagsWrite_;
    if (flagsWriteHook) v = flagsWriteHook(v);
    setFlags(v);
    pendingFlagsWrite_.reset();
}

uint16_t RiscCore::fetch(uint32_t address) {
    const uint32_t offset = (address & 0xFFFFFF) - localRamBase_;
    if (offset < localRamFetchLimit_ && localRamPtr_)
        return static_cast<uint16_t>(localRamPtr_[offset] << 8 | localRamPtr_[offset + 1]);
    return fetch16Slow(address);
}

int RiscCore::step() {
    if (pendingFlagsWrite_) {
        // A store to the flags register takes effect one instruction late.
        if (pendingFlagsHeld_) pendingFlagsHeld_ = false;
        else commitPendingFlags();
    }
    const uint32_t at = pc;
    const uint16_t word = fetch(at);
    if (traceToStderr) std::fprintf(stderr, "  %06X: %04X\n", at & 0xFFFFFF, word);
    pc = at + 2;
    const int cycles = execute(word) + extraCycles_;
    extraCycles_ = 0;
    cyclesUsed += cycles;
    return cycles;
}

bool RiscCore::run(int64_t budget) {
    LoopDetector loop;
    checkDecoded_ = true;  // the host may have written local RAM since the last call
    while (true) {
        const int64_t limit = std::min(budget, stopAt);
        if (!(ctrl & 1) || cyclesUsed >= limit) return false;
        if (latches != 0 && !(flagsUpper_ & flagIMask) && (interruptEnables() & latches) != 0) return true;
        // The batch loop leaves a held flags write and tracing to the general path.
        if (batchLoop && !pendingFlagsWrite_ && !traceToStderr && runBatch(limit, loop)) continue;
        const uint32_t at = pc;
        step();
        checkDecoded_ = true;
        if (at >= pc && loopShortcut) onBackwardJump(loop, at, limit);
    }
}

void RiscCore::onBackwardJump(LoopDetector& loop, uint32_t at, int64_t budget) {
    const uint32_t h = pc;
    if (h != loop.head || sideEffects != loop.effectsAtHead) {
        loop.head = h;
        loop.effectsAtHead = sideEffects;
        loop.snapshotValid = false;
    } else if (loop.countdown > 0) {
        --loop.countdown;
    } else if (!loop.snapshotValid) {
        snapshotLoop();
        loop.snapshotCycles = cyclesUsed;
        loop.snapshotValid = true;
        loop.countdown = 0;
    } else {
        // One whole iteration since the snapshot, with nothing seen outside the core.
        const int64_t period = cyclesUsed - loop.snapshotCycles;
        const int64_t n = budget > cyclesUsed && period > 0 ? (budget - cyclesUsed) / period : 0;
        if (!pendingFlagsWrite_ && loopStateUnchanged()) {
            cyclesUsed += n * period;  // spinning: spend the budget in whole iterations
            loopIterationsSkipped += n;
            loop.countdown = 0;
        } else if (countedLoopSteps(h, at)) {
            for (int i = 0; i < 64; ++i)
                if ((stepMask_ >> i) & 1) regs_[i] += stepScratch_[i] * uint32_t(n);
            cyclesUsed += n * period;
            loopIterationsSkipped += n;
            loop.countdown = 0;
            loop.snapshotValid = true;
        } else {
            loop.countdown = 64;  // let it run a while before trying again
            loop.snapshotValid = false;
        }
    }
}

void RiscCore::snapshotLoop() {
    std::copy(regs_.begin(), regs_.end(), loopState_.begin());
    const uint32_t more[9] = {znc_, flagsUpper_, remain, hidata, accumulatorHigh, uint32_t(accumulator),
                              uint32_t(uint64_t(accumulator) >> 32), latches, ctrl};
    std::copy(std::begin(more), std::end(more), loopState_.begin() + 64);
}

bool RiscCore::loopStateUnchanged() const {
    const uint32_t more[9] = {znc_, flagsUpper_, remain, hidata, accumulatorHigh, uint32_t(accumulator),
                              uint32_t(uint64_t(accumulator) >> 32), latches, ctrl};
    return std::equal(regs_.begin(), regs_.end(), loopState_.begin()) &&
           std::equal(std::begin(more), std::end(more), loopState_.begin() + 64);
}

// Whether the iteration just run did nothing but advance up to four registers by
// constants that nothing in the loop body reads or writes otherwise.
bool RiscCore::countedLoopSteps(uint32_t head, uint32_t branchAt) {
    for (uint64_t t = stepTouched_; t; t &= t - 1) stepScratch_[std::countr_zero(t)] = 0;
    stepMask_ = stepTouched_ = 0;

    if (pendingFlagsWrite_) return false;
    const uint32_t more[9] = {znc_, flagsUpper_, remain, hidata, accumulatorHigh, uint32_t(accumulator),
                              uint32_t(uint64_t(accumulator) >> 32), latches, ctrl};
    if (!std::equal(std::begin(more), std::end(more), loopState_.begin() + 64)) return false;
    uint64_t changed = 0;
    int changes = 0;
    for (int i = 0; i < 64; i += 4) {
        // Four at a time: most registers are unchanged.
        uint64_t a[2], b[2];
        std::memcpy(a, &regs_[size_t(i)], 16);
        std::memcpy(b, &loopState_[size_t(i)], 16);
        if (((a[0] ^ b[0]) | (a[1] ^ b[1])) == 0) continue;
        for (int k = i; k < i + 4; ++k)
            if (regs_[size_t(k)] != loopState_[size_t(k)]) {
                changed |= uint64_t(1) << k;
                ++changes;
            }
    }
    if (changes == 0 || changes > 4) return false;
    if (!localRamPtr_ || head < localRamBase_ || branchAt < head || branchAt + 3 >= localRamEnd_) return false;

    uint64_t readSet = 0, writeSet = 0;
    const int b = bankOffset_, other = bankOffset_ ^ 32;
    auto bit = [](int r) { return uint64_t(1) << r; };
    auto step = [&](int r, uint32_t delta) {
        stepScratch_[r] += delta;
        stepTouched_ |= bit(r);
    };
    uint32_t p = head;
    bool ended = false;
    for (int count = 0; count < 16 && !ended; ++count) {
        if (p + 1 >= localRamEnd_ || p - localRamBase_ >= localRamEnd_ - localRamBase_) return false;
        if (p > branchAt && p != branchAt + 2) return false;
        const uint32_t off = p - localRamBase_;
        const uint16_t w = uint16_t(localRamPtr_[off] << 8 | localRamPtr_[off + 1]);
        const int op = w >> 10, n = (w >> 5) & 31, d = w & 31;
        uint32_t next = p + 2;
        switch (op) {
        case 0: case 1: case 4: case 5: case 9: case 10: case 11: case 16: case 17: case 23: case 26: case 28:
            readSet |= bit(b + n) | bit(b + d);
            writeSet |= bit(b + d);
            break;
        case 2: case 6: case 8: case 12: case 14: case 15: case 22: case 24: case 25: case 27: case 29:
            readSet |= bit(b + d);
            writeSet |= bit(b + d);
            break;
        case 3: step(b + d, n ? uint32_t(n) : 32); break;
        case 7: step(b + d, 0 - (n ? uint32_t(n) : 32)); break;
        case 13: case 31: readSet |= bit(b + d); break;
        case 30: case 45: case 46: case 47: readSet |= bit(b + n) | bit(b + d); break;
        case 34: case 39: case 40: case 41:
            readSet |= bit(b + n);
            writeSet |= bit(b + d);
            break;
        case 35: case 51: writeSet |= bit(b + d); break;
        case 36:
            readSet |= bit(b + n);
            writeSet |= bit(other + d);
            break;
        case 37:
            readSet |= bit(other + n);
            writeSet |= bit(b + d);
            break;
        case 38:
            if (p == branchAt || p == branchAt + 2) return false;
            writeSet |= bit(b + d);
            next = p + 6;
            break;
        case 43: readSet |= bit(b + 14); writeSet |= bit(b + d); break;
        case 44: readSet |= bit(b + 15); writeSet |= bit(b + d); break;
        case 49: readSet |= bit(b + 14) | bit(b + d); break;
        case 50: readSet |= bit(b + 15) | bit(b + d); break;
        case 52:
            if (p != branchAt) return false;
            readSet |= bit(b + n);
            break;
        case 53:
            if (p != branchAt) return false;
            break;
        case 57: break;
        case 58: readSet |= bit(b + 14) | bit(b + n); writeSet |= bit(b + d); break;
        case 59: readSet |= bit(b + 15) | bit(b + n); writeSet |= bit(b + d); break;
        case 60: readSet |= bit(b + 14) | bit(b + n) | bit(b + d); break;
        case 61: readSet |= bit(b + 15) | bit(b + n) | bit(b + d); break;
        default: return false;
        }
        if (p == branchAt + 2) ended = true;
        p = next;
    }
    if (!ended || stepTouched_ == 0) return false;
    uint64_t stepped = 0;
    for (uint64_t t = stepTouched_; t; t &= t - 1)
        if (stepScratch_[std::countr_zero(t)] != 0) stepped |= bit(std::countr_zero(t));
    if (stepped != changed || ((readSet | writeSet) & changed) != 0) return false;
    for (uint64_t t = changed; t; t &= t - 1) {
        const int i = std::countr_zero(t);
        if (regs_[i] - loopState_[i] != stepScratch_[i]) return false;
    }
    stepMask_ = changed;
    return true;
}

void RiscCore::enterInterrupt(uint32_t vector) {
    if (pendingFlagsWrite_) commitPendingFlags();
    const uint32_t f = flags();
    znc_ = f & 7;
    flagsUpper_ = (f & ~0xFu) | flagIMask;
    bankOffset_ = 0;
    regs_[31] -= 4;
    store32(regs_[31], pc - 2);
    regs_[30] = vector;
    pc = vector;
}

void RiscCore::saveState(StateWriter& w) const {
    w.array(std::span<const uint32_t>(regs_.data(), regs_.size()));
    w.u32(pc);
    w.u32(flags());
    w.u32(ctrl);
    w.u32(hidata);
    w.u32(remain);
    w.u32(divctrl);
    w.u16(mtxc);
    w.u16(mtxa);
    w.i64(accumulator);
    w.u32(accumulatorHigh);
    w.u8(!pendingFlagsWrite_ ? 0 : pendingFlagsHeld_ ? 2 : 1);
    w.u32(pendingFlagsWrite_.value_or(0));
    w.i64(cyclesUsed);
    w.u32(modulo);
}

bool RiscCore::loadState(StateReader& r) {
    // Everything is read and checked first, so a refused record changes nothing.
    // The registers: a u32 count (64) and the values, read into storage of their size.
    std::array<uint32_t, 64> words{};
    if (r.u32() != words.size()) r.fail();
    if constexpr (std::endian::native == std::endian::little) {
        r.raw(words.data(), int64_t(sizeof words));
    } else {
        for (uint32_t& w : words) w = r.u32();
    }
    const uint32_t newPc = r.u32();
    const uint32_t newFlags = r.u32();
    const uint32_t newCtrl = r.u32();
    const uint32_t newHidata = r.u32();
    const uint32_t newRemain = r.u32();
    const uint32_t newDivctrl = r.u32();
    const uint16_t newMtxc = r.u16();
    const uint16_t newMtxa = r.u16();
    const int64_t newAcc = r.i64();
    const uint32_t newAccHigh = r.u32();
    const uint8_t pending = r.u8();
    const uint32_t pendingValue = r.u32();
    const int64_t newCycles = r.i64();
    const uint32_t newModulo = r.u32();
    // A slice resumes from `cyclesUsed`: a negative or huge value would run for hours.
    if (pending > 2 || newCycles < 0 || newCycles > maxCyclesUsed) r.fail();
    // The accumulator is 40 bits and its high byte is 8: a running processor holds no more.
    if (newAcc != risc::wrap40(uint64_t(newAcc)) || newAccHigh > 0xFF) r.fail();
    if (r.failed()) return false;

    std::copy(words.begin(), words.end(), regs_.begin());
    pc = newPc;
    setFlags(newFlags);
    ctrl = newCtrl;
    hidata = newHidata;
    remain = newRemain;
    divctrl = newDivctrl;
    mtxc = newMtxc;
    mtxa = newMtxa;
    accumulator = newAcc;
    accumulatorHigh = newAccHigh;
    if (pending) pendingFlagsWrite_ = pendingValue;
    else pendingFlagsWrite_.reset();
    pendingFlagsHeld_ = pending == 2;
    cyclesUsed = newCycles;
    modulo = newModulo;
    return true;
}

}  // namespace vantile::jaguar

namespace vantile::jaguar {

namespace {
inline uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline void putBe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
}  // namespace

void RiscCore::localCodeWritten(uint32_t offset) {
    // The core's own long store at `offset` (a multiple of 4): its two words decode again.
    if (offset >= decodedHi_ || offset + 4 <= decodedLo_ || decoded_.empty()) return;
    for (uint32_t i = offset / 2; i < offset / 2 + 2 && i + 1 < decoded_.size(); ++i) {
        decoded_[i].label = decodeLabel_;
        decoded_[i].op = 64;
    }
    for (uint32_t o = offset; o < offset + 4 && o < decodedBytes_.size(); ++o) decodedBytes_[o] = localRamPtr_[o];
}

void RiscCore::checkDecoded() {
    // Anyone may have written local RAM while control was outside the batch loop: when
    // the decoded bytes differ, everything decodes again.
    checkDecoded_ = false;
    if (decodedHi_ <= decodedLo_) return;
    if (std::memcmp(localRamPtr_ + decodedLo_, decodedBytes_.data() + decodedLo_, decodedHi_ - decodedLo_) == 0) return;
    for (uint32_t i = decodedLo_ / 2; i < decodedHi_ / 2 && i + 1 < decoded_.size(); ++i) {
        decoded_[i].label = decodeLabel_;
        decoded_[i].op = 64;
    }
    decodedLo_ = decodedHi_ = 0;
}

// The interpreter's hot loop. pc, the cycle count and the Z/C/N flags live in locals
// for a whole batch; the register-only instructions, MOVEI, branches with their delay
// slots, and long loads and stores that land in local RAM or DRAM run here with the
// same results, cycles and side-effect counts as the general path (execute and the
// RiscMemory.cpp accessors). Each word of local RAM is decoded once into `decoded_`
// (its handler's label, n and d; a JR's target), and each handler jumps straight to
// the next one's. Anything else (chip registers, the flags register, the watch window,
// hooks, the chip-specific opcodes) is run by the general path, after which the batch
// ends so that run() sees any change to ctrl, the latches or a held flags write.
// GCC is told not to merge the handlers' tails, so each keeps its own jump to the next.
#if defined(__GNUC__) && !defined(__clang__)
#define VANTILE_OWN_TAILS __attribute__((optimize("no-crossjumping")))
#else
#define VANTILE_OWN_TAILS
#endif
VANTILE_OWN_TAILS bool RiscCore::runBatch(int64_t budget, LoopDetector& loop) {
    uint8_t* const ram = localRamPtr_;
    // Below 16 MiB the addresses of consecutive words need no 24-bit wrap.
    if (!ram || localRamEnd_ > 0x1000000) return false;
    const uint32_t base = localRamBase_;
    const uint32_t fetchLimit = localRamFetchLimit_;
    const uint32_t localSize = localRamBase_ < localRamEnd_ ? localRamEnd_ - localRamBase_ : 0;
    // pc is kept as the entry of its word, the cycle count as what is left of the budget.
    uint32_t off = pc - base;
    if (off >= fetchLimit || (off & 1)) return false;  // odd or outside: the general path fetches
    int64_t left;
    if (__builtin_sub_overflow(budget, cyclesUsed, &left)) return false;  // step() compares instead

    // Handlers by opcode (labels as values); 52, 53 and 38 are refined when decoded.
    static const void* const opLabels[64] = {
        &&alu0, &&alu1, &&alu2, &&alu3, &&alu4, &&alu5, &&alu6, &&alu7,
        &&alu8, &&alu9, &&alu10, &&alu11, &&alu12, &&alu13, &&alu14, &&alu15,
        &&alu16, &&alu17, &&alu18, &&alu19, &&alu20, &&alu21, &&alu22, &&alu23,
        &&alu24, &&alu25, &&alu26, &&alu27, &&alu28, &&alu29, &&alu30, &&alu31,
        &&general, &&alu33, &&alu34, &&alu35, &&alu36, &&alu37, &&movei, &&general,
        &&general, &&load41, &&general, &&load43, &&load44, &&general, &&general, &&store47,
        &&general, &&store49, &&store50, &&general, &&general, &&general, &&general, &&general,
        &&alu56, &&alu57, &&load58, &&load59, &&store60, &&store61, &&alu62, &&general,
    };
    static const void* const jumpLabels[4] = {&&jumpT, &&jumpNE, &&jumpEQ, &&jumpCC};
    static const void* const jrLabels[5] = {&&jrT, &&jrNE, &&jrEQ, &&jrCC, &&jrFar};
    static const void* const slotLabels[65] = {
        &&slotAlu0, &&slotAlu1, &&slotAlu2, &&slotAlu3, &&slotAlu4, &&slotAlu5,
        &&slotAlu6, &&slotAlu7, &&slotAlu8, &&slotAlu9, &&slotAlu10, &&slotAlu11,
        &&slotAlu12, &&slotAlu13, &&slotAlu14, &&slotAlu15, &&slotAlu16, &&slotAlu17,
        &&slotAlu18, &&slotAlu19, &&slotAlu20, &&slotAlu21, &&slotAlu22, &&slotAlu23,
        &&slotAlu24, &&slotAlu25, &&slotAlu26, &&slotAlu27, &&slotAlu28, &&slotAlu29,
        &&slotAlu30, &&slotAlu31, &&slotGeneral, &&slotAlu33, &&slotAlu34, &&slotAlu35,
        &&slotAlu36, &&slotAlu37, &&slotMovei, &&slotGeneral, &&slotGeneral, &&slotLoad41,
        &&slotGeneral, &&slotGeneral, &&slotGeneral, &&slotGeneral, &&slotGeneral, &&slotStore47,
        &&slotGeneral, &&slotGeneral, &&slotGeneral, &&slotGeneral, &&slotNothing, &&slotNothing,
        &&slotGeneral, &&slotGeneral, &&slotAlu56, &&slotAlu57, &&slotLoad58, &&slotLoad59,
        &&slotStore60, &&slotStore61, &&slotAlu62, &&slotGeneral, &&slotDecode,
    };
    const uint32_t count = (fetchLimit + 1) / 2;
    if (decoded_.size() != count + 1) {
        decoded_.assign(count + 1, DecodedWord{&&decode, 0, 64, 0, 0});
        decoded_[count].label = &&end;
        decodedBytes_.assign(localSize, 0);
        decodedLo_ = decodedHi_ = 0;
        decodeLabel_ = &&decode;
        checkDecoded_ = false;
    }
    if (checkDecoded_) checkDecoded();
    DecodedWord* const entries = decoded_.data();

    const uint32_t flagsAt = flagsRegisterAddress ? *flagsRegisterAddress : 0xFFFFFFFF;
    uint8_t* const dram = bus ? bus->dramPtr : nullptr;
    const uint32_t dramWindow = bus ? bus->dramWindow : 0;
    const uint32_t dramCount = bus ? bus->dramCount : 0;
    const uint32_t watchBase = bus ? bus->watchBase : 0, watchSpan = bus ? bus->watchEnd - bus->watchBase : 0;
    const int64_t loadCharge = externalLoadCycles_;
    const bool shortcut = loopShortcut;
    uint32_t* const r = regs_.data() + bankOffset_;
    risc::LazyFlags flags = risc::LazyFlags::unpack(znc_);

    auto offsetOf = [&](const DecodedWord* x) { return uint32_t(x - entries) * 2; };
    // The loop detector's state, kept here while the same loop runs on: a jump back to
    // another head, or after a side effect (which clears `loopHeadEntry`), or with the
    // countdown run out goes to onBackwardJump, which sees the synced count.
    int loopCountdown = 0;
    DecodedWord* loopHeadEntry = nullptr;
    auto loadLoop = [&] {
        loopCountdown = loop.countdown;
        const uint32_t headOffset = loop.head - base;
        loopHeadEntry = shortcut && headOffset < fetchLimit && !(headOffset & 1) && sideEffects == loop.effectsAtHead
                            ? entries + headOffset / 2
                            : nullptr;
    };
    loadLoop();
    // Inlined: label addresses may not leave runBatch's body (clang).
    auto decodeEntry = [&](DecodedWord& x) __attribute__((always_inline)) {
        const uint32_t o = offsetOf(&x);
        const uint16_t w = be16(ram + o);
        const int op = w >> 10, n = int(w >> 5) & 31, d = int(w) & 31;
        x.op = uint8_t(op);
        x.n = uint8_t(risc::takesQuick(op) && n == 0 ? 32 : n);
        x.d = uint8_t(d);
        x.label = opLabels[op];
        // The general handler, read from the table with an index the compiler cannot see
        // through: clang 14 loses a label whose address appears as a constant in the code.
        uint32_t generalIndex = 32;
        asm("" : "+r"(generalIndex));
        const void* const generalLabel = opLabels[generalIndex];
        if (op == 38 && o + 4 >= fetchLimit) x.label = generalLabel;  // its words run past the end
        if (op == 52 || op == 53) {
            const int kind = d <= 2 ? d : 3;
            const uint32_t t = ((base + o + 2 + 2 * uint32_t(risc::signed5(n))) & 0xFFFFFF) - base;
            if (o + 2 >= fetchLimit) {
                x.label = generalLabel;  // no delay slot to fetch here
            } else if (op == 52) {
                x.label = jumpLabels[kind];
            } else if (t < fetchLimit && !(t & 1)) {
                x.label = jrLabels[kind];
                x.target = t / 2 * uint32_t(sizeof(DecodedWord));  // the target's entry
            } else {
                x.label = jrLabels[4];  // leaves local RAM
            }
        }
        decodedBytes_[o] = ram[o];
        decodedBytes_[o + 1] = ram[o + 1];
        if (decodedLo_ >= decodedHi_) decodedLo_ = o, decodedHi_ = o + 2;
        decodedLo_ = std::min(decodedLo_, o);
        decodedHi_ = std::max(decodedHi_, o + 2);
    };

    // Long load or store on the fast paths; false when the general path must do it.
    // With local RAM and the flags register above DRAM's 8 MiB, DRAM is tested first.
    // (`notFirst` sets an address bit that sends every address the usual way otherwise.)
    const uint32_t notFirst = base >= 0x800000 && flagsAt >= 0x800000 ? 0 : 0x800000;
    const uint32_t dramLoadLimit = dramWindow >= 3 ? dramWindow - 3 : 0;    // long starts below it fit
    const uint32_t dramStoreLimit = dramCount >= 3 ? dramCount - 3 : 0;
    auto load = [&](uint32_t address, uint32_t& v) __attribute__((always_inline)) {
        if (!((address | notFirst) & 0x800000)) {
            if ((address & 0x1FFFFC) >= dramLoadLimit) return false;
            v = be32(dram + (address & 0x1FFFFC));
            left -= loadCharge;
            return true;
        }
        const uint32_t a = address & 0xFFFFFF;
        if (a == flagsAt) return false;
        const uint32_t o = a - base;
        if (o < localSize) {
            const uint32_t o4 = o & ~3u;
            v = o4 + 3 >= localSize ? 0 : be32(ram + o4);
            return true;
        }
        // DRAM repeats every 2 MiB below 0x800000; such loads cost the external charge.
        // (Without a bus the window is 0, so nothing passes.)
        if ((address & 0x800000) || (address & 0x1FFFFC) + 3 >= dramWindow) return false;
        v = be32(dram + (address & 0x1FFFFC));
        left -= loadCharge;
        return true;
    };
    auto store = [&](uint32_t address, uint32_t v) __attribute__((always_inline)) {
        if (!((address | notFirst) & 0xE00000)) {
            const uint32_t c = address & 0xFFFFFC;
            if (c - watchBase < watchSpan || c >= dramStoreLimit) return false;
            uint8_t* const p = dram + c;
            if (be32(p) != v) {
                putBe32(p, v);
                ++sideEffects;
                loopHeadEntry = nullptr;  // the next backward jump sees the side effect
            }
            return true;
        }
        const uint32_t a = address & 0xFFFFFF;
        if (a == flagsAt) return false;
        const uint32_t o = a - base;
        if (o < localSize) {
            const uint32_t o4 = o & ~3u;
            if (o4 + 3 >= localSize) return true;
            uint8_t* const p = ram + o4;
            if (be32(p) != v) {
                putBe32(p, v);
                ++sideEffects;
                loopHeadEntry = nullptr;
                localCodeWritten(o4);  // code that stores into itself runs the new words
            }
            return true;
        }
        const uint32_t c = address & 0xFFFFFC;
        if ((address & 0xE00000) || c - watchBase < watchSpan || c + 3 >= dramCount) return false;
        uint8_t* const p = dram + c;
        // An unchanged long is no side effect, so polling loops stay idle.
        if (be32(p) != v) {
            putBe32(p, v);
            ++sideEffects;
            loopHeadEntry = nullptr;
        }
        return true;
    };
    auto sync = [&](uint32_t newPc) {
        loop.countdown = loopCountdown;
        pc = newPc;
        cyclesUsed = budget - left;
        znc_ = flags.pack();
    };
    const int64_t startLeft = left;
    DecodedWord* e = entries + off / 2;
    DecodedWord* s = nullptr;  // a branch's delay slot
    uint32_t target = 0;  // a branch's next pc
    DecodedWord* next = nullptr;
    uint32_t v;
    if (left <= 0) goto out;
    goto *e->label;

#define VANTILE_NEXT(cycles)            \
    do {                                \
        left -= (cycles);               \
        ++e;                            \
        if (left <= 0) goto out;        \
        goto *e->label;                 \
    } while (0)
#define VANTILE_JAGUAR_ALU_HANDLER(k) \
    alu##k: alu<k, risc::LazyFlags, risc::takesQuick(k)>(r, e->n, e->d, flags); VANTILE_NEXT(risc::aluCycles(k));
    VANTILE_JAGUAR_ALU_OPS(VANTILE_JAGUAR_ALU_HANDLER)
#undef VANTILE_JAGUAR_ALU_HANDLER

decode:
    decodeEntry(*e);
    goto *e->label;

movei: {  // low word first
    const uint8_t* const p = ram + offsetOf(e) + 2;
    r[e->d] = uint32_t(be16(p)) | uint32_t(be16(p + 2)) << 16;
    left -= 3;
    e += 3;
    if (left <= 0) goto out;
    goto *e->label;
}
load41: if (!load(r[e->n], v)) goto general; r[e->d] = v; VANTILE_NEXT(2);
load43: if (!load(r[14] + 4 * (e->n ? uint32_t(e->n) : 32), v)) goto general; r[e->d] = v; VANTILE_NEXT(2);
load44: if (!load(r[15] + 4 * (e->n ? uint32_t(e->n) : 32), v)) goto general; r[e->d] = v; VANTILE_NEXT(2);
load58: if (!load(r[14] + r[e->n], v)) goto general; r[e->d] = v; VANTILE_NEXT(2);
load59: if (!load(r[15] + r[e->n], v)) goto general; r[e->d] = v; VANTILE_NEXT(2);
store47: if (!store(r[e->n], r[e->d])) goto general; VANTILE_NEXT(2);
store49: if (!store(r[14] + 4 * (e->n ? uint32_t(e->n) : 32), r[e->d])) goto general; VANTILE_NEXT(2);
store50: if (!store(r[15] + 4 * (e->n ? uint32_t(e->n) : 32), r[e->d])) goto general; VANTILE_NEXT(2);
store60: if (!store(r[14] + r[e->n], r[e->d])) goto general; VANTILE_NEXT(2);
store61: if (!store(r[15] + r[e->n], r[e->d])) goto general; VANTILE_NEXT(2);
#undef VANTILE_NEXT

    // Branches: the condition is decided on the flags before the delay slot, which then
    // runs with pc at the target. `next` is the target's entry, or null when the target
    // is outside local RAM or odd (`target` then holds it).
#define VANTILE_TO_ENTRY(address)                                           \
    do {                                                                   \
        target = (address);                                                \
        const uint32_t t = target - base;                                  \
        next = t < fetchLimit && !(t & 1) ? entries + t / 2 : nullptr;     \
    } while (0)
jumpT: VANTILE_TO_ENTRY(r[e->n] & 0xFFFFFF); goto delaySlot;
jumpNE: if (uint32_t(flags.result) != 0) VANTILE_TO_ENTRY(r[e->n] & 0xFFFFFF); else next = e + 2; goto delaySlot;
jumpEQ: if (uint32_t(flags.result) == 0) VANTILE_TO_ENTRY(r[e->n] & 0xFFFFFF); else next = e + 2; goto delaySlot;
jumpCC:
    if ((conditionBits_[e->d] >> flags.pack()) & 1) VANTILE_TO_ENTRY(r[e->n] & 0xFFFFFF);
    else next = e + 2;
    goto delaySlot;
jrT: next = reinterpret_cast<DecodedWord*>(reinterpret_cast<char*>(entries) + e->target); goto delaySlot;
jrNE: next = uint32_t(flags.result) != 0 ? reinterpret_cast<DecodedWord*>(reinterpret_cast<char*>(entries) + e->target) : e + 2; goto delaySlot;
jrEQ: next = uint32_t(flags.result) == 0 ? reinterpret_cast<DecodedWord*>(reinterpret_cast<char*>(entries) + e->target) : e + 2; goto delaySlot;
jrCC: next = (conditionBits_[e->d] >> flags.pack()) & 1 ? reinterpret_cast<DecodedWord*>(reinterpret_cast<char*>(entries) + e->target) : e + 2; goto delaySlot;
jrFar:
    if ((conditionBits_[e->d] >> flags.pack()) & 1)
        VANTILE_TO_ENTRY((base + offsetOf(e) + 2 + 2 * uint32_t(risc::signed5(e->n))) & 0xFFFFFF);
    else next = e + 2;
    goto delaySlot;

delaySlot:
    left -= 2;
    s = e + 1;
    goto *slotLabels[s->op];
slotDecode:
    decodeEntry(*s);
    goto *slotLabels[s->op];
    // The slot's own base cycles are not charged.
#define VANTILE_JAGUAR_ALU_SLOT(k) \
    slotAlu##k: alu<k, risc::LazyFlags, risc::takesQuick(k)>(r, s->n, s->d, flags); goto afterSlot;
    VANTILE_JAGUAR_ALU_OPS(VANTILE_JAGUAR_ALU_SLOT)
#undef VANTILE_JAGUAR_ALU_SLOT
slotMovei:  // MOVEI is skipped with its two words
    VANTILE_TO_ENTRY((next ? base + offsetOf(next) : target) + 4);
    goto afterSlot;
slotLoad41: if (!load(r[s->n], v)) goto slotGeneral; r[s->d] = v; goto afterSlot;
slotLoad58: if (!load(r[14] + r[s->n], v)) goto slotGeneral; r[s->d] = v; goto afterSlot;
slotLoad59: if (!load(r[15] + r[s->n], v)) goto slotGeneral; r[s->d] = v; goto afterSlot;
slotStore47: if (!store(r[s->n], r[s->d])) goto slotGeneral; goto afterSlot;
slotStore60: if (!store(r[14] + r[s->n], r[s->d])) goto slotGeneral; goto afterSlot;
slotStore61: if (!store(r[15] + r[s->n], r[s->d])) goto slotGeneral; goto afterSlot;
slotNothing:  // a branch in a delay slot is ignored
afterSlot:
    if (!next) {
        // Out of local RAM (or odd): the general path fetches there.
        const uint32_t at = base + offsetOf(e);
        sync(target);
        if (at >= target && shortcut) onBackwardJump(loop, at, budget);
        return true;
    }
    if (next <= e) {
        // (Without the shortcut there is no remembered head.)
        if (__builtin_expect(next == loopHeadEntry && loopCountdown > 0, 1)) {
            --loopCountdown;
        } else if (shortcut) {
            // The detector runs here and the batch goes on: it changes only registers,
            // cyclesUsed and its own state.
            sync(base + offsetOf(next));
            onBackwardJump(loop, base + offsetOf(e), budget);
            left = budget - cyclesUsed;
            loadLoop();
        }
    }
    e = next;
    if (left <= 0) goto out;
    goto *e->label;
#undef VANTILE_TO_ENTRY

out:
    sync(base + offsetOf(e));
    return left != startLeft;

end:  // past the last word: the general path fetches
    sync(base + offsetOf(e));
    return left != startLeft;

general: {
    // Everything else, once, by the general decoder; then back to run().
    const uint32_t at = base + offsetOf(e);
    const int op = e->op;
    sync(at + 2);
    cyclesUsed += execute(e->word()) + extraCycles_;
    extraCycles_ = 0;
    // Only the register-only ones cannot have reached the host, which may write local RAM.
    if (!(op == 51 || op == 55 || op == 63 || (isDSP && (op == 32 || op == 42 || op == 48)))) checkDecoded_ = true;
    if (at >= pc && shortcut) onBackwardJump(loop, at, budget);
    return true;
}

slotGeneral: {
    const uint32_t at = base + offsetOf(e);
    if (next) target = base + offsetOf(next);
    sync(target);
    inDelaySlot_ = true;
    execute(s->word());
    pc = target;
    inDelaySlot_ = false;
    cyclesUsed += extraCycles_;
    extraCycles_ = 0;
    checkDecoded_ = true;
    if (at >= pc && shortcut) onBackwardJump(loop, at, budget);
    return true;
}

}

}  // namespace vantile::jaguar
