// Jerry's DSP: its configuration on Jerry's local RAM and the slices it runs in. The
// machine opens a slice of 845 system clocks at every half-line; between half-lines the
// DSP is brought up to each Jerry event (timers, I2S) so that it never runs past one that
// changes its latches or its audio, and the rest of the slice is paid at the next start.
#include "systems/jaguar/Jerry.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace vantile::jaguar {

int& Jerry::traceRemaining() {
    static int remaining = [] {
        const char* text = std::getenv("JAG_DSPTRACE");
        if (!text) return 0;
        char* end = nullptr;
        const long v = std::strtol(text, &end, 10);
        if (end == text || *end != '\0') return 0;
        return static_cast<int>(std::clamp<long>(v, -1'000'000'000, 1'000'000'000));
    }();
    return remaining;
}

void Jerry::configureDSP() {
    dsp_.isDSP = true;
    dsp_.setLocalRam(0xF1B000, 0xF1D000, dspRam_.data());  // fetch limit 0x1FFF
    dsp_.flagsRegisterAddress = 0xF1A100;
    // The DSP's own flags writes clear the latches their bits 9-13 and 17 name; those
    // bits are never stored.
    dsp_.flagsWriteHook = [this](uint32_t w) {
        dsp_.latches &= ~(((w >> 9) & 0x1F) | ((w >> 12) & 0x20));
        return w & ~0x23E00u;
    };
    dsp_.localRamRead = [this](int offset) { return dspRam_[static_cast<size_t>(offset) & (dspRamSize - 1)]; };
    dsp_.localRamWrite = [this](int offset, uint8_t v) { dspRam_[static_cast<size_t>(offset) & (dspRamSize - 1)] = v; };
    // Without a bus the DSP's other accesses read 0 and store nothing (the core's default
    // with no hooks); with one they go through it and its faults are swallowed.
    dsp_.cpuInterrupt = [this] { pending_ |= srcDSP; };
}

int64_t Jerry::sliceBudgetAt(double timeUs) const {
    const double share = (timeUs - sliceStartUs_) / slicePeriodUs_ * double(sliceBudget_);
    if (!(share > 0)) return 0;  // also NaN
    if (share >= double(sliceBudget_)) return sliceBudget_;
    return static_cast<int64_t>(share);
}

void Jerry::startDSPHalfline(int64_t budget, double periodUs) {
    if (sliceBudget_ >= 1) runDSPSlice(sliceBudget_, true);
    sliceStartUs_ = scheduler_.nowUs();
    slicePeriodUs_ = periodUs;
    sliceBudget_ = budget;
    dsp_.cyclesUsed = 0;
    runDSPToNextEvent();
}

void Jerry::runDSPToNow() { runDSPSlice(sliceBudgetAt(scheduler_.nowUs()), true); }

void Jerry::runDSPToNextEvent() {
    double t = sliceStartUs_ + slicePeriodUs_;
    for (auto id : {EventScheduler::EventID::jerryPIT1, EventScheduler::EventID::jerryPIT2, EventScheduler::EventID::i2s})
        if (auto at = scheduler_.scheduledTime(id)) t = std::min(t, *at);
    runDSPSlice(sliceBudgetAt(t), true);
}

void Jerry::runDSPSlice(int64_t budget, bool continuing) {
    if (!continuing) dsp_.cyclesUsed = 0;
    if (!dspEscapeHook && traceRemaining() < 1) {
        while (dsp_.run(budget)) {
            const uint32_t due = dsp_.interruptEnables() & dsp_.latches;
            if (due == 0) continue;
            const int n = __builtin_ctz(due);
            dsp_.latches &= ~(1u << n);
            dsp_.enterInterrupt(dsp_.localRamBase() + 16 * static_cast<uint32_t>(n));
        }
        return;
    }
    runDiagnostic(budget);
}

// One instruction at a time, for the trace and the escape hook.
void Jerry::runDiagnostic(int64_t budget) {
    if (!(dsp_.ctrl & 1)) return;
    while (dsp_.cyclesUsed < budget) {
        const uint32_t pc = dsp_.pc;
        if (dspEscapeHook) {
            const uint32_t a = pc & 0xFFFFFF;
            const bool escaped = escapeMeansDRAM ? a <= 0x1FFFFF : (a < 0xF1B000 || a > 0xF1CFFF);
            if (escaped) {
                auto hook = std::move(dspEscapeHook);
                dspEscapeHook = nullptr;
                std::vector<uint32_t> ring;
                for (int i = 0; i < 24; ++i) ring.push_back(dspRecentPCs_[static_cast<size_t>((dspRecentIndex_ + i) % 24)]);
                hook(ring);
            } else {
                dspRecentPCs_[static_cast<size_t>(dspRecentIndex_)] = pc;
                dspRecentIndex_ = (dspRecentIndex_ + 1) % 24;
            }
        }
        if (traceRemaining() >= 1) {
            --traceRemaining();
            uint16_t word = 0;
            if (bus_ && !bus_->tryRead16(pc & 0xFFFFFE, word)) word = 0;
            std::printf("DSP %06X: %04X flags=%05X latches=%02X r31=%08X\n", pc & 0xFFFFFF, word, dsp_.flags(), dsp_.latches,
                        dsp_.readRegister(31));
        }
        const uint32_t due = dsp_.interruptEnables() & dsp_.latches;
        if (!(dsp_.flags() & RiscCore::flagIMask) && due != 0) {
            const int n = __builtin_ctz(due);
            dsp_.latches &= ~(1u << n);
            dsp_.enterInterrupt(dsp_.localRamBase() + 16 * static_cast<uint32_t>(n));
            if (!(dsp_.ctrl & 1)) return;
            continue;
        }
        dsp_.step();  // commits a delayed flags write, fetches, executes, counts
        if (!(dsp_.ctrl & 1)) return;
    }
}

// A DSP started part-way through a half-line gets only what is left of the slice.
void Jerry::alignStartedDSP() {
    if (!bus_ || !halflinePosition) return;
    const uint64_t position = halflinePosition();
    if (position >= static_cast<uint64_t>(std::max<int64_t>(sliceBudget_, 0))) return;
    dsp_.cyclesUsed = std::max<int64_t>(dsp_.cyclesUsed, static_cast<int64_t>(position));
    runDSPToNextEvent();
}

}  // namespace vantile::jaguar
