#include "systems/saturn/video/VDP2.hpp"

#include <algorithm>

namespace vantile::saturn {

namespace {
uint32_t rgb555(uint16_t c) {
    const uint32_t r = (c & 0x1F) << 3, g = ((c >> 5) & 0x1F) << 3, b = ((c >> 10) & 0x1F) << 3;
    return 0xFF000000u | r << 16 | g << 8 | b;
}
}  // namespace

VDP2::VDP2() { reset(); }

void VDP2::reset() {
    regs.fill(0);
    hcnt_ = vcnt_ = 0;
}

uint16_t VDP2::readRegister(uint32_t offset) const {
    offset &= 0x1FE;
    switch (offset) {
    case TVSTAT:
        return uint16_t((vblank_ ? 8 : 0) | (hblank_ ? 4 : 0) | (odd_ ? 2 : 0) | (pal_ ? 1 : 0));
    case HCNT: return hcnt_;
    case VCNT: return vcnt_;
    case 0x00E: return 0x0004;  // VRSIZE: version 4, 4 Mbit of VRAM
    default: return offset / 2 < registerCount ? regs[offset / 2] : 0;
    }
}

void VDP2::writeRegister(uint32_t offset, uint16_t value, uint16_t mask) {
    offset &= 0x1FE;
    if (offset / 2 >= registerCount) return;
    uint16_t& r = regs[offset / 2];
    r = uint16_t((r & ~mask) | (value & mask));
}

void VDP2::latchCounters(int h, int v) {
    hcnt_ = uint16_t((h << 1) & 0x3FF);
    vcnt_ = uint16_t(v & 0x3FF);
}

int VDP2::beginFrame() {
    width_ = 320;
    height_ = 224;
    return 224;
}

uint32_t VDP2::backColour() const {
    // The back screen's first colour (BKTA points into VRAM, word address times two).
    const uint32_t a = ((uint32_t(reg(BKTAU) & 7) << 16 | reg(BKTAL)) << 1) & (vramSize - 2);
    return rgb555(uint16_t(vram[a] << 8 | vram[a + 1]));
}

void VDP2::drawPictureLine(int line) {
    if (line < 0 || line >= height_) return;
    const uint32_t colour = (reg(TVMD) & 0x8000) ? backColour() : 0xFF000000u;
    std::fill_n(out.begin() + ptrdiff_t(line) * width_, width_, colour);
}

void VDP2::saveState(StateWriter& w) const {
    w.raw(vram.data(), vram.size());
    w.raw(cram.data(), cram.size());
    for (uint16_t v : regs) w.u16(v);
    w.u16(hcnt_);
    w.u16(vcnt_);
}

bool VDP2::loadState(StateReader& r) {
    r.raw(vram.data(), vram.size());
    r.raw(cram.data(), cram.size());
    for (uint16_t& v : regs) v = r.u16();
    hcnt_ = r.u16() & 0x3FF;
    vcnt_ = r.u16() & 0x3FF;
    return r.ok();
}

}  // namespace vantile::saturn
