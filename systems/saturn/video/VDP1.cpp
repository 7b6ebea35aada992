#include "systems/saturn/video/VDP1.hpp"

#include <algorithm>

namespace vantile::saturn {

VDP1::VDP1() { reset(); }

void VDP1::reset() {
    regs.fill(0);
    edsr = lopr = copr = 0;
    drawBuffer = 0;
    swapPending = false;
}

uint16_t VDP1::readRegister(uint32_t offset) const {
    switch (offset & 0x1E) {
    case EDSR: return edsr;
    case LOPR: return lopr;
    case COPR: return copr;
    case MODR: return uint16_t(0x1000 | (regs[TVMR >> 1] & 0x0F) | (regs[FBCR >> 1] & 0x1F) << 4);
    default: return 0;
    }
}

bool VDP1::writeRegister(uint32_t offset, uint16_t value) {
    offset &= 0x1E;
    if (offset >= EDSR) return false;  // the status registers are read-only
    regs[offset >> 1] = value;
    if (offset == FBCR && (value & 3) == 3) swapPending = true;  // manual change at the next frame
    if (offset == PTMR && (value & 3) == 1) {
        edsr &= ~2u;  // CEF clear: a drawing is under way
        return true;
    }
    return false;
}

void VDP1::drawingEnded() {
    edsr |= 2;  // CEF: the drawing has ended
}

void VDP1::frameChange() {
    const uint16_t fbcr = regs[FBCR >> 1];
    // Automatic change (FCM clear), or a manual change the program asked for.
    if (!(fbcr & 2) || swapPending) {
        drawBuffer ^= 1;
        swapPending = false;
        edsr = uint16_t((edsr & 2) >> 1);  // the last drawing's end moves to BEF
    }
    // Plot on frame change: the next drawing starts with the frame.
    if ((regs[PTMR >> 1] & 3) == 2) drawingEnded();
}

void VDP1::saveState(StateWriter& w) const {
    w.raw(vram.data(), vram.size());
    for (const auto& fb : frameBuffers) w.raw(fb.data(), fb.size());
    for (uint16_t v : regs) w.u16(v);
    w.u16(edsr);
    w.u16(lopr);
    w.u16(copr);
    w.u8(uint8_t(drawBuffer));
    w.boolean(swapPending);
}

bool VDP1::loadState(StateReader& r) {
    r.raw(vram.data(), vram.size());
    for (auto& fb : frameBuffers) r.raw(fb.data(), fb.size());
    for (uint16_t& v : regs) v = r.u16();
    edsr = r.u16();
    lopr = r.u16();
    copr = r.u16();
    const uint8_t buffer = r.u8();
    swapPending = r.boolean();
    if (buffer > 1) r.fail();
    drawBuffer = buffer & 1;
    return r.ok();
}

}  // namespace vantile::saturn
