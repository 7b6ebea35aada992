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
    while (true) {
        if (!(ctrl & 1) || cyclesUsed >= budget) return false;
        if (latches != 0 && !(flagsUpper_ & flagIMask) && (interruptEnables() & latches) != 0) return true;
        step();
    }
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
