#include "systems/jaguar/Blitter.hpp"

#include <algorithm>
#include <cstdio>

namespace vantile::jaguar {

// The status register reads busy once to graphics-processor code after a blit that code
// started; reads made elsewhere neither see it nor use it up.
uint32_t Blitter::readStatus() {
    if (gpuSeesBusy_ && gpuRunning()) {
        gpuSeesBusy_ = false;
        return status_ & ~1u;
    }
    return status_;
}

uint32_t Blitter::readLong(uint32_t offset) {
    const uint32_t o = offset & 0xFF;
    if ((o & 3) == 0 && o <= 0x3C) return o == B_CMD ? readStatus() & 0xFFFF : regs_[o >> 2];
    uint32_t v = 0;
    for (uint32_t i = 0; i < 4; ++i) v = v << 8 | readByte(o + i);
    return v;
}

void Blitter::writeLong(uint32_t offset, uint32_t value) {
    const uint32_t o = offset & 0xFF;
    if ((o & 3) == 0 && o <= 0x98) {
        regs_[o >> 2] = value;
        if (o == B_CMD) runBlit();
        return;
    }
    for (uint32_t i = 0; i < 4; ++i) writeByte(o + i, static_cast<uint8_t>(value >> (24 - 8 * i)));
}

uint8_t Blitter::readByte(uint32_t offset) {
    const uint32_t o = offset & 0xFF;
    if (o >= 0x9C) return 0xFF;
    if (o == 0x38 || o == 0x39) return 0;
    if (o == 0x3A) return static_cast<uint8_t>(status_ >> 8);
    if (o == 0x3B) return static_cast<uint8_t>(readStatus());
    if (o == 0x78) return 0;
    if (o >= 0x79 && o <= 0x7B) return 0xFF;
    // Every other register, the 64-bit ones included, is big-endian within its long.
    return static_cast<uint8_t>(regs_[o >> 2] >> (8 * (3 - (o & 3))));
}

void Blitter::writeByte(uint32_t offset, uint8_t value) {
    const uint32_t o = offset & 0xFF;
    if (o >= 0x9C) return;
    const uint32_t shift = 8 * (3 - (o & 3));
    uint32_t& r = regs_[o >> 2];
    r = (r & ~(0xFFu << shift)) | uint32_t{value} << shift;
    if (o == 0x3B) runBlit();
}

void Blitter::complete(uint32_t cycles) {
    status_ = 1;
    gpuSeesBusy_ = gpuRunning();
    if (finished) finished(cycles);
}

// What a blit costs on the console, in system clocks: a few to load its address
// generators; then for every line a step per pixel (per phrase where the destination
// goes a phrase at a time), each step one memory cycle for the write and one for each
// read the command enables (source, destination, their Z), two clocks a cycle in the
// DRAM's page mode, and the DRAM page opened anew at the start of each line.
uint32_t Blitter::cycles(uint64_t inner, uint64_t outer) const {
    constexpr uint64_t startClocks = 4, clocksPerAccess = 2, pageOpenClocks = 3;
    const uint32_t cmd = command();
    const bool a2IsDest = (cmd >> 11) & 1;
    const uint32_t dstFlags = reg(a2IsDest ? A2_FLAGS : A1_FLAGS);
    const uint64_t perPhrase = uint64_t(64) >> std::min<uint32_t>((dstFlags >> 3) & 7, 5);
    const uint64_t steps = ((dstFlags >> 16) & 3) == 0 ? (inner + perPhrase - 1) / perPhrase : inner;
    uint64_t accesses = 1;
    for (int enable : {0, 1, 3, 4, 5}) accesses += (cmd >> enable) & 1;  // SRCEN, SRCENZ, DSTEN, DSTENZ, DSTWRZ
    const uint64_t total = startClocks + outer * (pageOpenClocks + steps * accesses * clocksPerAccess);
    return uint32_t(std::min<uint64_t>(total, 0xFFFFFFFFu));
}

void Blitter::saveState(StateWriter& w) const {
    for (Register r : {A1_BASE, A1_FLAGS, A1_CLIP, A1_PIXEL, A1_STEP, A1_FSTEP, A1_FPIXEL, A1_INC, A1_FINC, A2_BASE,
                       A2_FLAGS, A2_MASK, A2_PIXEL, A2_STEP, B_CMD, B_COUNT})
        w.u32(reg(r));
    for (Register r : {B_IINC, B_ZINC, B_STOP, B_I3, B_I2, B_I1, B_I0, B_Z3, B_Z2, B_Z1, B_Z0}) w.u32(reg(r));
    w.u32(status_);
    for (Register r : {B_SRCD, B_DSTD, B_DSTZ, B_SRCZ1, B_SRCZ2, B_PATD}) w.u64(reg64(r));
    w.u16(gpuSeesBusy_ ? 1 : 0);
    w.u16(uint16_t(interruptDueIn >> 16));
    w.u16(uint16_t(interruptDueIn));
    w.u16(0);
}

bool Blitter::loadState(StateReader& r) {
    auto regs = regs_;
    auto put = [&](Register reg, uint32_t v) { regs[reg >> 2] = v; };
    for (Register reg : {A1_BASE, A1_FLAGS, A1_CLIP, A1_PIXEL, A1_STEP, A1_FSTEP, A1_FPIXEL, A1_INC, A1_FINC, A2_BASE,
                         A2_FLAGS, A2_MASK, A2_PIXEL, A2_STEP, B_CMD, B_COUNT})
        put(reg, r.u32());
    for (Register reg : {B_IINC, B_ZINC, B_STOP, B_I3, B_I2, B_I1, B_I0, B_Z3, B_Z2, B_Z1, B_Z0}) put(reg, r.u32());
    const uint32_t status = r.u32();
    for (Register reg : {B_SRCD, B_DSTD, B_DSTZ, B_SRCZ1, B_SRCZ2, B_PATD}) {
        const uint64_t v = r.u64();
        put(reg, static_cast<uint32_t>(v));
        regs[(reg >> 2) + 1] = static_cast<uint32_t>(v >> 32);
    }
    // Older states wrote zeros after the busy word: no interrupt due.
    const bool busy = r.u16() != 0;
    const uint32_t dueHigh = r.u16(), dueLow = r.u16();
    r.u16();
    if (r.failed()) return false;
    interruptDueIn = dueHigh << 16 | dueLow;
    regs_ = regs;
    status_ = status;
    gpuSeesBusy_ = busy;
    return true;
}

}  // namespace vantile::jaguar
