// The GPU inside Tom: its local memory, control registers in Tom's window, interrupt
// entry and the budget it runs in. Each halfline gives it 845 system clocks; a 68000
// access to GPU state or main memory first lets it catch up to the 68000's place in the
// halfline, and the frame loop hands over the rest at the halfline's end.
#include "systems/jaguar/Jerry.hpp"
#include "systems/jaguar/Tom.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

namespace vantile::jaguar {

int Tom::parseGPULoad(const char* text) {
    constexpr int fallback = 2;
    if (!text || !*text) return fallback;
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it, so a stale ERANGE would otherwise reject
    // a good number.
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    // The whole text must be a number in range: "8" gives 8, while "8x", "-1" and "abc" give the
    // fallback.
    if (end == text || *end != '\0' || errno == ERANGE || v < 0 || v > RiscCore::maxExternalLoadCycles) return fallback;
    return int(v);
}

int& Tom::gpuExternalLoadCycles() {
    // The environment is read on the first call only. Later callers share this variable, and
    // assigning through the returned reference replaces its value.
    static int cycles = parseGPULoad(std::getenv("JAG_GPU_LOAD"));
    return cycles;
}

void Tom::configureGPU() {
    gpu_.setExternalLoadCycles(gpuExternalLoadCycles());
    // The end address is exclusive: 0xF04000 - 0xF03000 equals gpuRamSize, the length RiscCore
    // checks its offsets against.
    gpu_.setLocalRam(0xF03000, 0xF04000, gpuRam_.data());
    gpu_.flagsRegisterAddress = 0xF02100;
    // The GPU's own flags writes clear the latches bits 9-13 name; those bits are not kept.
    gpu_.flagsWriteHook = [this](uint32_t value) {
        // Writing a 1 in bit 9 + n acknowledges latch n: 0x0600 clears latches 0 and 1.
        gpu_.latches &= ~((value >> 9) & 0x1F);
        return value & ~(0x1Fu << 9);
    };
    gpu_.localRamRead = [this](int i) { return gpuRam_[size_t(i) & (gpuRamSize - 1)]; };
    gpu_.localRamWrite = [this](int i, uint8_t v) { gpuRam_[size_t(i) & (gpuRamSize - 1)] = v; };
    gpu_.cpuInterrupt = [this] {
        raiseInterrupt(irqGPU);
        // jerry is tested at each interrupt, not at setup, so it may be set after this method has
        // run.
        if (jerry) jerry->raiseDSPInterrupt(4);
    };
}

// ---- control registers in Tom's window ----

uint8_t Tom::readGPURegister(uint32_t o) {
    // The window is big-endian: offset 0x2111 has o & 3 = 1, a shift of 16, which picks bits
    // 16-23.
    auto byteOf32 = [](uint32_t v, uint32_t o) { return uint8_t(v >> (8 * (3 - (o & 3)))); };
    switch (o) {
    case 0x2100: case 0x2101: case 0x2102: case 0x2103:
        // Running the GPU up to the 68000's place first makes the byte show what the GPU would
        // hold at this moment, not at its last slice.
        syncGPUTo68K(1);
        return byteOf32(gpu_.flags(), o);
    case 0x2104: case 0x2105:
        syncGPUTo68K(1);
        return (o & 1) ? uint8_t(gpu_.mtxc) : uint8_t(gpu_.mtxc >> 8);
    case 0x2108: case 0x2109:
        syncGPUTo68K(1);
        return (o & 1) ? uint8_t(gpu_.mtxa) : uint8_t(gpu_.mtxa >> 8);
    case 0x210C: return uint8_t(gEnd >> 8);
    case 0x210D: return uint8_t(gEnd);
    case 0x2110: case 0x2111: case 0x2112: case 0x2113:
        syncGPUTo68K(1);
        return byteOf32(gpu_.pc, o);
    case 0x2114: case 0x2115: case 0x2116: case 0x2117: {
        syncGPUTo68K(1);
        // The latches show in bits 6-10; the top nibble reads as the chip's version, 2.
        const uint32_t word = ((gpu_.ctrl | (gpu_.latches & 0x1F) << 6) & 0x0FFF) | 0x2000;
        // Both halves of the long return the same word. With ctrl = 1 and latch 3 set, it is 0x001
        // | 0x200 | 0x2000 = 0x2201.
        return (o & 1) ? uint8_t(word) : uint8_t(word >> 8);
    }
    case 0x2118: case 0x2119: case 0x211A: case 0x211B: return byteOf32(gpu_.hidata, o);
    case 0x211C: case 0x211D: case 0x211E: case 0x211F: return byteOf32(gpu_.remain, o);
    default: return ram_[o];
    }
}

void Tom::writeGPURegister(uint32_t o, uint8_t v) {
    auto setByte32 = [](uint32_t& r, uint32_t o, uint8_t v) {
        const uint32_t shift = 8 * (3 - (o & 3));
        r = (r & ~(0xFFu << shift)) | uint32_t(v) << shift;
    };
    // Only bit 0 of the offset counts, so both halves of a long land in the same 16-bit register
    // and the later one stays. Writing 0x0000000F in ascending order leaves 0x000F.
    auto setByte16 = [](uint16_t& r, uint32_t o, uint8_t v) {
        r = (o & 1) ? uint16_t((r & 0xFF00) | v) : uint16_t((r & 0x00FF) | v << 8);
    };
    switch (o) {
    case 0x2100: case 0x2101: case 0x2102: case 0x2103: {
        // Instructions due before this write must run under the old flags, hence the catch-up
        // first. The pc and control writes below do the same.
        syncGPUTo68K(1);
        uint32_t f = gpu_.flags();
        setByte32(f, o, v);
        // Mirrors flagsWriteHook for writes from outside the GPU. Bits 9-13 all lie in the byte at
        // 0x2102; they clear latches and are masked off before the flags are set.
        gpu_.latches &= ~((f >> 9) & 0x1F);
        gpu_.setFlags(f & ~(0x1Fu << 9));
        return;
    }
    case 0x2104: case 0x2105: case 0x2106: case 0x2107: return setByte16(gpu_.mtxc, o, v);
    case 0x2108: case 0x2109: case 0x210A: case 0x210B: return setByte16(gpu_.mtxa, o, v);
    case 0x210C: case 0x210D: return setByte16(gEnd, o, v);
    case 0x2110: case 0x2111: case 0x2112: case 0x2113:
        syncGPUTo68K(1);
        return setByte32(gpu_.pc, o, v);
    case 0x2114: case 0x2116:
        syncGPUTo68K(1);
        gpu_.ctrl = (gpu_.ctrl & 0xFF) | uint32_t(v) << 8;
        return;
    case 0x2115: case 0x2117:
        syncGPUTo68K(1);
        gpu_.ctrl = (gpu_.ctrl & 0xFF00) | v;
        // Only the last byte of the long clears the latches when bit 0 is 0. A 0 written to 0x2115
        // on the way to setting bit 0 through 0x2117 therefore loses no latched interrupt.
        if (o == 0x2117 && !(v & 1)) gpu_.latches = 0;
        if (v & 2) raiseInterrupt(irqGPU);
        // Tested after ctrl took the new value, so writing 5 starts the GPU and latches interrupt
        // 0 in one go, while writing 4 latches nothing.
        if ((v & 4) && (gpu_.ctrl & 1)) gpu_.latches |= 1;
        return;
    case 0x2118: case 0x2119: case 0x211A: case 0x211B: return setByte32(gpu_.hidata, o, v);
    // This address has two registers behind it: writes set divctrl, reads return remain.
    case 0x211C: case 0x211D: case 0x211E: case 0x211F: return setByte32(gpu_.divctrl, o, v);
    default: ram_[o] = v; return;
    }
}

// ---- running ----

void Tom::raiseGPUInterrupt(int n) {
    // An interrupt raised while the GPU is stopped is lost, not kept for its next start. The range
    // check keeps the shift defined.
    if ((gpu_.ctrl & 1) && n >= 0 && n < 32) gpu_.latches |= 1u << n;
}

void Tom::runGPUObject() {
    // Latched before the slice so the GPU can take it there. These clocks are not taken from
    // gpuBudgetLeft. If a slice is already running, the nested call returns at once and only the
    // latch remains.
    raiseGPUInterrupt(3);
    runGPUSlice(4000);
}

void Tom::enterGPUInterrupt() {
    const uint32_t due = gpu_.interruptEnables() & gpu_.latches & 0x1F;
    if (due == 0) return;
    // The lowest-numbered interrupt wins, and the zero check above is needed because __builtin_ctz
    // is undefined for 0. With due = 0x18, n is 3, the handler starts at 0xF03030 and latch 4
    // waits its turn.
    const int n = __builtin_ctz(due);
    gpu_.latches &= ~(1u << n);
    gpu_.enterInterrupt(0xF03000 + 16 * uint32_t(n));
}

void Tom::blitFinished(uint32_t cycles) {
    // A blit the 68000 or the DSP started: its end is not timed against the GPU.
    if (!inGPUSlice_) return raiseGPUInterrupt(4);
    // At least 1, because 0 in interruptDueIn means that no blit end is pending. stopAt is the
    // same moment on the slice's own count: 50 clocks from cyclesUsed = 100 gives 150.
    blitter_.interruptDueIn = std::max<uint32_t>(cycles, 1);
    gpu_.stopAt = gpu_.cyclesUsed + blitter_.interruptDueIn;
}

bool Tom::latchDueBlitterInterrupt() {
    if (!blitter_.interruptDueIn || gpu_.cyclesUsed < gpu_.stopAt) return false;
    blitter_.interruptDueIn = 0;
    // Cleared together with interruptDueIn; a stale stopAt would otherwise remain as a stopping
    // point already passed.
    gpu_.stopAt = std::numeric_limits<int64_t>::max();
    raiseGPUInterrupt(4);
    return true;
}

void Tom::runGPUSlice(int64_t budget) {
    if (inGPUSlice_) return;  // a slice never nests
    inGPUSlice_ = true;
    // Each slice counts from zero. syncGPUTo68K reads the total afterwards to charge the budget,
    // so it must not be reset again inside the loop.
    gpu_.cyclesUsed = 0;
    // Picks up a blit still pending from an earlier slice, with its remaining time now measured
    // from this slice's zero.
    gpu_.stopAt = blitter_.interruptDueIn ? int64_t(blitter_.interruptDueIn) : std::numeric_limits<int64_t>::max();
    if (gpuTraceRemaining <= 0 && gpuBreakPC == 0xFFFFFFFF && !gpuEscapeHook) {
        while (true) {
            const bool due = gpu_.run(budget);
            // A blit end is latched before interrupts are examined, then the GPU runs again, so it
            // can notice the new latch itself.
            if (latchDueBlitterInterrupt()) continue;
            if (!due || (gpu_.interruptEnables() & gpu_.latches & 0x1F) == 0) break;
            // Entry clears the latch it serves, so every pass through here uses up one pending
            // interrupt.
            enterGPUInterrupt();
        }
    } else {
        runGPUDebug(budget);
    }
    // What is left of a blit's time runs on in the next slice.
    if (blitter_.interruptDueIn) blitter_.interruptDueIn = uint32_t(std::max<int64_t>(gpu_.stopAt - gpu_.cyclesUsed, 1));
    // stopAt means something only within a slice. Between slices interruptDueIn carries the rest:
    // a stop at 900 after 845 clocks leaves 55.
    gpu_.stopAt = std::numeric_limits<int64_t>::max();
    inGPUSlice_ = false;
}

void Tom::syncGPUTo68K(int64_t minimumLag) {
    if (inGPUSlice_ || !(gpu_.ctrl & 1) || gpuBudgetLeft < 1) return;
    // The 68000's place in the halfline minus the clocks the GPU has spent; a 68000 cycle counts
    // as two system clocks. With 645 left (200 spent), cyclesIntoHalfline = 300 and 40 cycles in
    // the batch, the lag is 645 + 300 + 80 - 845 = 180. It is negative when the GPU is ahead, and
    // nothing runs.
    const int64_t lag =
        gpuBudgetLeft + int64_t(cyclesIntoHalfline) + 2 * int64_t(m68kCyclesInBatch) - gpuHalflineBudget;
    const int64_t n = std::min(gpuBudgetLeft, lag);
    if (n < minimumLag) return;
    runGPUSlice(n);
    // Charges what was really used, which may exceed n and take the budget below zero. Charging at
    // least 1 makes every catch-up count.
    gpuBudgetLeft -= std::max<int64_t>(gpu_.cyclesUsed, 1);
}

void Tom::finishGPUHalfline() {
    // An overdrawn budget becomes an empty slice; the debt is not taken from the next halfline.
    runGPUSlice(std::max<int64_t>(gpuBudgetLeft, 0));
    gpuBudgetLeft = gpuHalflineBudget;
}

// One instruction at a time, for the trace, the break address and the escape hook.
void Tom::runGPUDebug(int64_t budget) {
    while ((gpu_.ctrl & 1) && gpu_.cyclesUsed < budget) {
        if (gpuTraceRemaining > 0) {
            --gpuTraceRemaining;
            traceGPU();
        }
        // The hook is called before the instruction at that address executes.
        if (gpu_.pc == gpuBreakPC && gpuBreakHook) gpuBreakHook();
        if (gpuEscapeHook) {
            const uint32_t pc = gpu_.pc;
            // The program counter must be even and in GPU RAM; with escapeMeansDRAM set, addresses
            // from 0x200000 up are accepted too.
            const bool expected =
                (pc & 1) == 0 && ((pc >= 0xF03000 && pc <= 0xF03FFF) || (escapeMeansDRAM && pc >= 0x200000));
            if (expected) {
                gpuRecentPCs_[size_t(gpuRecentIndex_)] = pc;
                gpuRecentIndex_ = (gpuRecentIndex_ + 1) % int(gpuRecentPCs_.size());
            } else {
                // The hook fires once: it is taken out of the member before the call, which also
                // lets it install a new one while it runs.
                auto hook = std::move(gpuEscapeHook);
                gpuEscapeHook = nullptr;
                std::vector<uint32_t> recent;
                // gpuRecentIndex_ is the next slot to overwrite, hence the oldest entry, so the
                // list runs from oldest to newest. Slots not yet filled appear as 0.
                for (size_t i = 0; i < gpuRecentPCs_.size(); ++i)
                    recent.push_back(gpuRecentPCs_[(size_t(gpuRecentIndex_) + i) % gpuRecentPCs_.size()]);
                hook(recent);
            }
        }
        latchDueBlitterInterrupt();
        // Unlike enterGPUInterrupt, this path must test the mask flag itself. After entry the loop
        // starts over, so the handler's first instruction passes the trace and break checks too.
        if (!(gpu_.flags() & RiscCore::flagIMask) && (gpu_.interruptEnables() & gpu_.latches & 0x1F) != 0) {
            enterGPUInterrupt();
            continue;
        }
        gpu_.step();
    }
}

void Tom::traceGPU() {
    uint16_t word = 0;
    // Without a bus the opcode is printed as 0000.
    if (bus_) word = bus_->chipRead16(gpu_.pc & 0xFFFFFE);
    char buf[64];
    std::snprintf(buf, sizeof buf, "GPU %x: %04X", gpu_.pc, word);
    std::string line = buf;
    for (int r : {0, 1, 2, 3, 6, 19, 20, 23, 26, 7, 15, 10, 27, 28, 31}) {
        std::snprintf(buf, sizeof buf, " r%d=%x", r, gpu_.readRegister(r));
        line += buf;
    }
    std::snprintf(buf, sizeof buf, " fl=%x latches=%x", gpu_.flags(), gpu_.latches);
    line += buf;
    if (gpuTrace) gpuTrace(line);
    else std::printf("%s\n", line.c_str());
}

}  // namespace vantile::jaguar
