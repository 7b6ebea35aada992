#pragma once
// The blitter inside Tom: fills and copies rectangles of pixels, and slanted runs through
// A1's fractional increments. A blit runs to completion inside the register write that
// starts it (Blitter.cpp: registers and state; BlitterWalk.cpp: the walk over both address
// generators with its phrase caches, and the pixel data path).

#include "emukit/StateSerializer.hpp"
#include "systems/jaguar/JaguarBus.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace vantile::jaguar {

class Blitter final : public BlitterPort {
public:
    // Long offsets in the register window.
    enum Register : uint32_t {
        A1_BASE = 0x00, A1_FLAGS = 0x04, A1_CLIP = 0x08, A1_PIXEL = 0x0C, A1_STEP = 0x10, A1_FSTEP = 0x14,
        A1_FPIXEL = 0x18, A1_INC = 0x1C, A1_FINC = 0x20, A2_BASE = 0x24, A2_FLAGS = 0x28, A2_MASK = 0x2C,
        A2_PIXEL = 0x30, A2_STEP = 0x34, B_CMD = 0x38, B_COUNT = 0x3C, B_SRCD = 0x40, B_DSTD = 0x48,
        B_DSTZ = 0x50, B_SRCZ1 = 0x58, B_SRCZ2 = 0x60, B_PATD = 0x68, B_IINC = 0x70, B_ZINC = 0x74,
        B_STOP = 0x78, B_I3 = 0x7C, B_I2 = 0x80, B_I1 = 0x84, B_I0 = 0x88, B_Z3 = 0x8C, B_Z2 = 0x90,
        B_Z1 = 0x94, B_Z0 = 0x98,
    };
    static constexpr uint64_t maxPixels = uint64_t(1) << 24;

    // BlitterPort: the bus's long accesses in the window.
    uint32_t readLong(uint32_t offset) override;
    void writeLong(uint32_t offset, uint32_t value) override;
    // Other widths, through Tom's register handler.
    uint8_t readByte(uint32_t offset);
    void writeByte(uint32_t offset, uint8_t value);

    uint32_t reg(Register r) const { return regs_[r >> 2]; }
    void setReg(Register r, uint32_t v) { regs_[r >> 2] = v; }
    uint64_t reg64(Register r) const { return uint64_t(regs_[(r >> 2) + 1]) << 32 | regs_[r >> 2]; }
    uint32_t command() const { return regs_[B_CMD >> 2]; }
    uint32_t status() const { return status_; }
    bool gpuSeesBusy() const { return gpuSeesBusy_; }

    // Not owned. `inGPUSlice` is Tom's flag telling that the graphics processor is running.
    JaguarBus* bus = nullptr;
    const bool* inGPUSlice = nullptr;
    // When set, every blit first passes it one line describing its registers. A member,
    // not process-wide, like the other chips' diagnostic hooks: two consoles running on
    // two threads must not share one.
    std::function<void(const std::string&)> log;
    // Called as each blit ends, with the processor cycles the blit takes on the console
    // (the walk itself runs at once): Tom latches the graphics processor's blitter
    // interrupt that many cycles on.
    std::function<void(uint32_t cycles)> finished;
    // The graphics processor cycles left before the interrupt of the last blit it started
    // is latched (0: none due). Kept here so a saved state holds it.
    uint32_t interruptDueIn = 0;

    void runBlit();

    void saveState(StateWriter& w) const;
    // Every value is legal; only a short record is refused (and changes nothing).
    bool loadState(StateReader& r);

private:
    bool gpuRunning() const { return inGPUSlice && *inGPUSlice; }
    uint32_t readStatus();
    void complete(uint32_t cycles = 1);
    uint32_t cycles(uint64_t inner, uint64_t outer) const;

    std::array<uint32_t, 0x9C / 4> regs_{};
    uint32_t status_ = 1;
    bool gpuSeesBusy_ = false;
    bool running_ = false;
};

}  // namespace vantile::jaguar
