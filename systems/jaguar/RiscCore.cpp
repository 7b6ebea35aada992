#include "systems/jaguar/RiscCore.hpp"

#include <algorithm>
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
    localRamPtr_ = ptr;
    localRamBase_ = base;
    setLocalRamEnd(end);
}

void RiscCore::setLocalRamBase(uint32_t base) {
    localRamBase_ = base;
    localRamFetchLimit_ = localRamBase_ < localRamEnd_ ? localRamEnd_ - localRamBase_ - 1 : 0;
}

void RiscCore::setLocalRamEnd(uint32_t end) {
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
    // Loop detector, alive for this call only.
    uint32_t head = 0xFFFFFFFF;
    int64_t effectsAtHead = 0;
    int countdown = 0;
    bool snapshotValid = false;
    int64_t snapshotCycles = 0;
    while (true) {
        if (!(ctrl & 1) || cyclesUsed >= budget) return false;
        if (latches != 0 && !(flagsUpper_ & flagIMask) && (interruptEnables() & latches) != 0) return true;
        const uint32_t at = pc;
        step();
        if (at < pc || !loopShortcut) continue;

        // A backward jump (or one to itself) was taken: `pc` is the loop's head.
        const uint32_t h = pc;
        if (h != head || sideEffects != effectsAtHead) {
            head = h;
            effectsAtHead = sideEffects;
            snapshotValid = false;
        } else if (countdown > 0) {
            --countdown;
        } else if (!snapshotValid) {
            snapshotLoop();
            snapshotCycles = cyclesUsed;
            snapshotValid = true;
            countdown = 0;
        } else {
            // One whole iteration since the snapshot, with nothing seen outside the core.
            const int64_t period = cyclesUsed - snapshotCycles;
            const int64_t n = budget > cyclesUsed && period > 0 ? (budget - cyclesUsed) / period : 0;
            if (!pendingFlagsWrite_ && loopStateUnchanged()) {
                cyclesUsed += n * period;  // spinning: spend the budget in whole iterations
                loopIterationsSkipped += n;
                countdown = 0;
            } else if (countedLoopSteps(h, at)) {
                for (int i = 0; i < 64; ++i)
                    if ((stepMask_ >> i) & 1) regs_[i] += stepScratch_[i] * uint32_t(n);
                cyclesUsed += n * period;
                loopIterationsSkipped += n;
                countdown = 0;
                snapshotValid = true;
            } else {
                countdown = 64;  // let it run a while before trying again
                snapshotValid = false;
            }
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
    for (int i = 0; i < 64; ++i)
        if ((stepTouched_ >> i) & 1) stepScratch_[i] = 0;
    stepMask_ = stepTouched_ = 0;

    if (pendingFlagsWrite_) return false;
    const uint32_t more[9] = {znc_, flagsUpper_, remain, hidata, accumulatorHigh, uint32_t(accumulator),
                              uint32_t(uint64_t(accumulator) >> 32), latches, ctrl};
    if (!std::equal(std::begin(more), std::end(more), loopState_.begin() + 64)) return false;
    uint64_t changed = 0;
    int changes = 0;
    for (int i = 0; i < 64; ++i)
        if (regs_[i] != loopState_[i]) {
            changed |= uint64_t(1) << i;
            ++changes;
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
    for (int i = 0; i < 64; ++i)
        if (((stepTouched_ >> i) & 1) && stepScratch_[i] != 0) stepped |= bit(i);
    if (stepped != changed || ((readSet | writeSet) & changed) != 0) return false;
    for (int i = 0; i < 64; ++i)
        if (((changed >> i) & 1) && regs_[i] - loopState_[i] != stepScratch_[i]) return false;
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
    const std::vector<uint32_t> words = r.array<uint32_t>();
    if (words.size() != 64) r.fail();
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
