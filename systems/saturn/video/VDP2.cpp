/*
 * Holds the registers and draws the picture one row at a time. beginFrame fixes the picture size
 * from TVMD and flips the field, so it comes before the rows of a frame; drawPictureLine then
 * reads the registers as they stand at each row. The layers meet in shared row arrays of colour,
 * priority and calculation byte, where priority 0 stands for no dot: windows and the hide switch
 * remove dots by zeroing it, and compose runs last over what remains.
 */
#include "systems/saturn/video/VDP2.hpp"

#include "systems/saturn/video/RotationBG.hpp"
#include "systems/saturn/video/VDP1.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

namespace vantile::saturn {

// Presence alone turns on each switch but SAT_HIDE, so SAT_NOWINDOWS=0 still disables the windows.
// SAT_HIDE is a decimal mask: 33 (32 + 1) hides the sprites and NBG0.
const VDP2Switches& VDP2Switches::get() {
    static const VDP2Switches s = [] {
        VDP2Switches v;
        if (const char* h = std::getenv("SAT_HIDE")) v.hide = int(std::strtol(h, nullptr, 10)) & 0x3F;
        v.noWindows = std::getenv("SAT_NOWINDOWS") != nullptr;
        v.noShadow = std::getenv("SAT_NOSHADOW") != nullptr;
        v.noColourFX = std::getenv("SAT_NOCOLOURFX") != nullptr;
        v.noRBG1 = std::getenv("SAT_NORBG1") != nullptr;
        v.noFBRotation = std::getenv("SAT_NOFBROT") != nullptr;
        v.featureLog = std::getenv("SAT_FEATLOG") != nullptr;
        v.rbgLog = std::getenv("SAT_RBGLOG") != nullptr;
        return v;
    }();
    return s;
}

VDP2::VDP2() { reset(); }

// VRAM, colour RAM and the field flag survive a reset, and the picture size follows the cleared
// TVMD only at the next beginFrame.
void VDP2::reset() {
    regs.fill(0);
    hcnt_ = vcnt_ = 0;
}

// The status word and the counters come from members, not from regs, so a value written to those
// offsets is stored but never read back here. Offsets from 0x120 up (144 registers of two bytes)
// read 0.
uint16_t VDP2::readRegister(uint32_t offset) const {
    offset &= 0x1FE;
    switch (offset) {
    case TVSTAT:
        return uint16_t((vblank_ ? 8 : 0) | (hblank_ ? 4 : 0) | (odd_ ? 2 : 0) | (pal_ ? 1 : 0));
    case EXTEN: return regs[EXTEN / 2] & ~0x200;  // the external latch bit reads 0
    case 0x006: return 0;
    case HCNT: return hcnt_;
    case VCNT: return vcnt_;
    default: return offset / 2 < registerCount ? regs[offset / 2] : 0;
    }
}

// Only the bits set in mask change, so a byte write keeps the other half: 0x1234 with value 0xAB00
// and mask 0xFF00 becomes 0xAB34.
void VDP2::writeRegister(uint32_t offset, uint16_t value, uint16_t mask) {
    offset &= 0x1FE;
    if (offset / 2 >= registerCount) return;
    uint16_t& r = regs[offset / 2];
    r = uint16_t((r & ~mask) | (value & mask));
}

void VDP2::latchCounters(int h, int v) {
    hcnt_ = uint16_t((h & 0x1FF) << 1);
    const uint16_t tvmd = reg(TVMD);
    if (tvmd & 4) {
        vcnt_ = uint16_t(v & 0x3FF);  // exclusive monitor modes count whole lines
    } else {
        // Bit 0 tells the fields of a double-density interlace apart.
        vcnt_ = uint16_t((v & 0x1FF) << 1);
        if ((tvmd & 0xC0) == 0xC0 && !odd_) vcnt_ |= 1;
    }
}

// The return value counts the lines of one field, while height_ counts output rows: 224 lines in
// double density return 224 but set height_ to 448, and drawPictureLine takes rows up to height_.
// Without PAL, 256 lines are cut to 240.
int VDP2::beginFrame() {
    static constexpr int widths[8] = {320, 352, 640, 704, 320, 352, 640, 704};
    static constexpr int lineCounts[4] = {224, 240, 256, 256};
    const uint16_t tvmd = reg(TVMD);
    width_ = widths[tvmd & 7];
    int lines = lineCounts[(tvmd >> 4) & 3];
    if (!pal_ && lines == 256) lines = 240;
    height_ = (tvmd & 0xC0) == 0xC0 ? lines * 2 : lines;
    // The field flag (TVSTAT bit 1) flips at each frame's start: clear when the chip is
    // made, so the first frame is an odd one.
    odd_ = !odd_;
    return lines;
}

// The address counts words, so adding y steps one colour per line. The mask keeps 18 bits, which
// drops the select bit (bit 31 by now) and wraps the table within VRAM.
uint32_t VDP2::backColour(int y) const {
    // BKTA is a word address; bit 15 of its upper half selects one colour per line.
    uint32_t a = uint32_t(reg(BKTAU)) << 16 | reg(BKTAL);
    if (reg(BKTAU) & 0x8000) a += uint32_t(y);
    return rgb555(v16((a & 0x3FFFF) << 1));
}

uint32_t VDP2::lineColourIndex(int y) const {
    const uint32_t a = (uint32_t(reg(0x0A8)) << 17 | uint32_t(reg(0x0AA)) << 1) + ((reg(0x0A8) & 0x8000) ? 2 * uint32_t(y) : 0);
    return v16(a & 0x7FFFE) & (((reg(0x00E) >> 12) & 3) == 1 ? 0x7FF : 0x3FF);
}

// Each mode wraps the index to its own table size, so no index leaves colour RAM: 0x400 is entry 0
// in mode 0 but entry 1024 in mode 1.
uint32_t VDP2::cramColour(uint32_t index) const {
    switch ((reg(0x00E) >> 12) & 3) {
    case 0: {
        const uint32_t a = (index & 0x3FF) << 1;
        return rgb555(uint32_t(cram[a]) << 8 | cram[a + 1]);
    }
    case 1: {
        const uint32_t a = (index & 0x7FF) << 1;
        return rgb555(uint32_t(cram[a]) << 8 | cram[a + 1]);
    }
    default: {
        const uint32_t a = (index & 0x3FF) << 2;  // flag, blue, green, red
        return uint32_t(cram[a + 3]) << 16 | uint32_t(cram[a + 2]) << 8 | cram[a + 1];
    }
    }
}

bool VDP2::cramFlag(uint32_t index) const {
    switch ((reg(0x00E) >> 12) & 3) {
    case 0: return cram[(index << 1) & 0x7FE] & 0x80;
    case 1: return cram[(index << 1) & 0xFFE] & 0x80;
    default: return cram[(index << 2) & 0xFFC] & 0x80;
    }
}

// A bitmap needs no pattern names, so names starts out true for it. NBG1 as a character layer
// needs both code 1 and code 5, at whatever place in the eight registers.
bool VDP2::hasVRAMAccess(int n, bool bitmap) const {
    // The cycle pattern registers hold 32 access codes: n is a pattern name read of NBGn,
    // n + 4 a character (or bitmap) read.
    bool character = false, names = bitmap;
    for (uint32_t r = 0x010; r <= 0x01E; r += 2) {
        const uint16_t v = reg(r);
        for (int s = 12; s >= 0; s -= 4) {
            const int code = (v >> s) & 15;
            character |= code == n + 4;
            names |= code == n;
        }
    }
    return character && names;
}

// Must run before drawSprites, since it clears the row's whole mask and the sprite window's bit is
// added later. With no window enabled the mask keeps old values, so anyWindow_ has to be checked
// before using it.
void VDP2::prepareWindows(int y) {
    anyWindow_ = false;
    if (switches.noWindows) return;
    for (uint32_t r = 0x0D0; r <= 0x0D6; r += 2) anyWindow_ |= (reg(r) & 0x2A2A) != 0;
    if (!anyWindow_) return;
    std::fill_n(windowDots_.begin(), width_, uint8_t(0));
    const uint16_t tvmd = reg(TVMD);
    for (int w = 0; w < 2; ++w) {
        const uint32_t r = 0x0C0 + 8 * uint32_t(w);
        if (y < (reg(r + 2) & 0x1FF) || y > (reg(r + 6) & 0x1FF)) continue;
        uint32_t start = reg(r), end = reg(r + 4);
        const uint32_t table = 0x0D8 + 4 * uint32_t(w);
        if (reg(table) & 0x8000) {
            // Line window: a start and end x per line.
            const int row = (tvmd & 0xC0) == 0xC0 ? y / 2 : y;
            const uint32_t a = ((uint32_t(reg(table)) << 17 | uint32_t(reg(table + 2)) << 1) + 4 * uint32_t(row)) & 0x7FFFC;
            start = v16(a);
            end = v16(a + 2);
        }
        switch (tvmd & 7) {  // the registers count in 640-dot units in the 320/352-dot modes
        case 0: case 1: start = (start >> 1) & 0x1FF, end = (end >> 1) & 0x1FF; break;
        case 2: case 3: start &= 0x3FF, end &= 0x3FF; break;
        case 4: case 5: start &= 0x1FF, end &= 0x1FF; break;
        // These modes move the edges in pairs of dots: start loses bit 0 and end gains it, so 101
        // to 200 becomes 100 to 201.
        default: start &= 0x3FE, end = (end & 0x3FE) | 1; break;
        }
        // An end before the start makes an empty window, not one that wraps around the row.
        if (end < start || start >= uint32_t(width_)) continue;
        const uint32_t last = std::min(end, uint32_t(width_ - 1));
        for (uint32_t x = start; x <= last; ++x) windowDots_[x] |= uint8_t(1 << w);
    }
}

// Each bit of the result answers for one of the eight combinations of window bits and is set where
// the dot stays, so the callers need one shift per dot. Control 0x02 cuts inside window 0 and
// gives 0x55; 0x0A also cuts inside window 1 and gives 0x11; 0x8A cuts only where both overlap and
// gives 0x77.
uint8_t VDP2::windowTable(uint8_t control) {
    // Bits 1, 3, 5 enable window 0, window 1, the sprite window; bits 0, 2, 4 choose
    // outside (1) or inside (0) as the area cut; bit 7 cuts only where all of them hit.
    if (!(control & 0x2A)) return 0xFF;
    uint8_t table = 0;
    for (int dots = 0; dots < 8; ++dots) {
        bool any = false, all = true;
        for (int w = 0; w < 3; ++w) {
            if (!((control >> (2 * w + 1)) & 1)) continue;
            const bool hit = ((dots >> w) & 1) != ((control >> (2 * w)) & 1);
            any |= hit;
            all &= hit;
        }
        const bool cut = (control & 0x80) ? all : any;
        if (!cut) table |= uint8_t(1 << dots);
    }
    return table;
}

void VDP2::applyWindows() {
    for (int slot = 0; slot < slotCount; ++slot) {
        const uint8_t control = uint8_t(reg(0x0D0 + 2 * uint32_t(slot / 2)) >> (slot & 1 ? 8 : 0));
        const uint8_t table = windowTable(control);
        if (table == 0xFF) continue;
        uint8_t* p = linePriority[slot].data();
        for (int x = 0; x < width_; ++x)
            if (!((table >> windowDots_[x]) & 1)) p[x] = 0;
        // Where the sprite layer is cut, so are its shadows.
        if (slot == Sprite && anyShadow_)
            for (int x = 0; x < width_; ++x)
                if (!((table >> windowDots_[x]) & 1)) shadowDots_[x] = 0;
    }
    // This window takes no dot away: it clears bit 7 of the calculation byte in all six layers and
    // leaves the priorities alone.
    const uint8_t ccTable = windowTable(uint8_t(reg(0x0D6) >> 8));
    if (ccTable != 0xFF)
        for (int x = 0; x < width_; ++x)
            if (!((ccTable >> windowDots_[x]) & 1))
                for (auto& cc : lineCC) cc[x] &= 0x7F;
}

// The text itself is the key of the set, so a feature prints once per chip, but a layer seen with
// another mix of windows prints again.
void VDP2::noteFeatures() {
    auto note = [&](std::string name) {
        if (featuresSeen_.insert(name).second) std::printf("FEATURE %s\n", name.c_str());
    };
    auto hex = [](uint32_t v) {
        char b[8];
        std::snprintf(b, sizeof b, "%X", v);
        return std::string(b);
    };
    static const char* const layerNames[6] = {"NBG0", "NBG1", "NBG2", "NBG3", "RBG0", "SPRITE"};
    for (int slot = 0; slot < slotCount; ++slot) {
        const uint8_t c = uint8_t(reg(0x0D0 + 2 * uint32_t(slot / 2)) >> (slot & 1 ? 8 : 0));
        if (!(c & 0x2A)) continue;
        note(std::string("window ") + layerNames[slot] + (c & 0x20 ? " spritewindow" : "") + (c & 0x08 ? " w1" : "") +
             (c & 0x02 ? " w0" : ""));
    }
    if (reg(0x0D6) & 0x2A) note("window rotation parameter");
    if (reg(0x0D6) & 0x2A00) note("window colour calculation");
    if ((reg(0x0D8) | reg(0x0DC)) & 0x8000) note("line window");
    const uint16_t bgon = reg(0x020);
    if ((bgon & 0x10) && (reg(0x0B0) & 3) == 3) note("RPMD 3");
    if ((bgon & 0x30) == 0x30) note("RBG1");
    if (reg(0x022) & 0x1F) note("mosaic");
    if (reg(0x0E8) & 0x3F) note("line colour screen");
    if (reg(0x0E2) & 0x3F) note("shadow enabled");
    if (reg(0x0E0) & 0x10) note("sprite window on");
    if (reg(0x0EC) & 0x8000) note("gradation");
    if (reg(0x0EC) & 0x400) note("extended colour calculation");
    if (reg(0x0EA)) note("special priority " + hex(reg(0x0EA)));
    if (reg(0x0EE)) note("special colour calculation " + hex(reg(0x0EE)));
    if ((bgon & 0x10) && (reg(0x0B4) & 0x1010)) note("coefficient line colour");
    if (vdp1_) {
        const uint16_t tvmr = vdp1_->regs[VDP1::TVMR / 2];
        if (tvmr & 2) note("VDP1 frame buffer rotation");
        if (tvmr & 4) note("VDP1 HDTV mode");
    }
}

// Rows are packed at width_ pixels, not at the 704 of the full buffer: row 10 of a 320-dot picture
// starts at pixel 3200.
void VDP2::drawPictureLine(int line) {
    if (line < 0 || line >= height_) return;
    uint32_t* row = out.data() + ptrdiff_t(line) * width_;
    const uint16_t tvmd = reg(TVMD);
    if (!(tvmd & 0x8000)) {
        std::fill_n(row, width_, 0xFF000000u | ((tvmd & 0x100) ? backColour(line) : 0));
        return;
    }
    if (switches.featureLog) noteFeatures();
    // Clearing the priorities removes the previous row from layers that are not drawn this time;
    // their old colours may stay, as priority 0 hides them.
    for (auto& p : linePriority) std::fill_n(p.begin(), width_, uint8_t(0));
    dotLineColourOn = false;
    prepareWindows(line);
    drawSprites(line, width_, width_ >= 640);
    const uint16_t bgon = reg(0x020), mosaic = reg(0x022);
    const int mosaicH = ((mosaic >> 8) & 15) + 1;
    int mosaicV = ((mosaic >> 12) & 15) + 1;
    // Rows count both fields in double density, so the block height doubles with them: a size of 4
    // becomes 8 and holds row 21 at row 16.
    if ((tvmd & 0xC0) == 0xC0) mosaicV *= 2;
    auto horizontalMosaic = [&](int slot) {
        if (mosaicH == 1) return;
        for (int x = 0; x < width_; ++x) {
            // The source is the block's first dot, which keeps its own value, so copying in place
            // is sound: with size 4, dot 7 takes dot 4.
            const int from = x - x % mosaicH;
            lineColour[slot][x] = lineColour[slot][from];
            linePriority[slot][x] = linePriority[slot][from];
            lineCC[slot][x] = lineCC[slot][from];
        }
    };
    bool nbg0Replaced = false;
    // The rotation layers come first because RBG1 decides whether the normal backgrounds run at
    // all. RBG1 is considered only while RBG0 is on.
    if (bgon & 0x10) {
        RotationBG::draw(*this, line, width_, lineColour[RBG0].data(), linePriority[RBG0].data(), lineCC[RBG0].data(),
                         false);
        if (mosaic & 0x10) horizontalMosaic(RBG0);
        if ((bgon & 0x20) && !switches.noRBG1) {
            // RBG1 takes NBG0's slot, and the normal backgrounds are not drawn.
            RotationBG::draw(*this, line, width_, lineColour[NBG0].data(), linePriority[NBG0].data(),
                             lineCC[NBG0].data(), true);
            if (mosaic & 1) horizontalMosaic(NBG0);
            nbg0Replaced = true;
        }
    }
    for (int n = 0; n < 4 && !nbg0Replaced; ++n) {
        if (!(bgon & (1 << n))) continue;
        if (mosaic & (1 << n)) {
            drawNBG(n, line / mosaicV * mosaicV, width_);
            horizontalMosaic(n);
        } else {
            drawNBG(n, line, width_);
        }
    }
    // Windows cut after the mosaic, so their edges stay exact to the dot instead of following the
    // blocks.
    if (anyWindow_) applyWindows();
    for (int k = 0; k < slotCount; ++k)
        if ((switches.hide >> k) & 1) std::fill_n(linePriority[k].begin(), width_, uint8_t(0));
    compose(line, row, width_);
}

bool VDP2::validPictureSize(int64_t width, int64_t height) {
    const bool w = width == 320 || width == 352 || width == 640 || width == 704;
    const bool h = height == 224 || height == 240 || height == 256 || height == 448 || height == 480 || height == 512;
    return w && h;
}

// The order of the fields is the record format, and readState must match it. The blanking and PAL
// flags are not stored, so a load leaves them as the chip had them.
void VDP2::saveState(StateWriter& w, bool memories) const {
    if (memories) {
        w.raw(vram.data(), vram.size());
        w.raw(cram.data(), cram.size());
    }
    w.array(std::span<const uint16_t>(regs));
    w.i64(width_);
    w.i64(height_);
    w.u16(hcnt_);
    w.u16(vcnt_);
    w.boolean(odd_);
}

bool VDP2::readState(StateReader& r, StateMemories* memories) {
    // The memories are noted where they lie in the record (alive while it is read) and
    // copied once all has read well, so a refused record leaves them as they were.
    if (memories) {
        memories->note(r, vram);
        memories->note(r, cram);
    }
    const std::vector<uint16_t> newRegs = r.array<uint16_t>();
    const int64_t w = r.i64(), h = r.i64();
    const uint16_t hcnt = r.u16(), vcnt = r.u16();
    const bool odd = r.boolean();
    // The picture is read as width x height pixels of the 704 x 512 output: any other
    // size would reach past it.
    if (newRegs.size() != regs.size() || !validPictureSize(w, h)) r.fail();
    if (!r.ok()) return false;
    std::copy(newRegs.begin(), newRegs.end(), regs.begin());
    width_ = int(w);
    height_ = int(h);
    hcnt_ = hcnt & 0x3FF;
    vcnt_ = vcnt & 0x3FF;
    odd_ = odd;
    return true;
}

}  // namespace vantile::saturn
