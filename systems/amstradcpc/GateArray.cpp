#include "systems/amstradcpc/GateArray.hpp"

#include "emukit/Coverage.hpp"
#include "emukit/SpareBuffers.hpp"
#include "systems/amstradcpc/ASIC.hpp"

#include <algorithm>
#include <cstring>

namespace vantile::cpc {

namespace {

constexpr uint32_t black = 0xFF000000u;

// Pen of each picture pixel by mode, byte and pixel (8 per byte).
struct PenTable {
    std::array<uint8_t, 4 * 256 * 8> pens{};
    constexpr PenTable() {
        for (int v = 0; v < 256; ++v) {
            auto bit = [v](int n) { return (v >> n) & 1; };
            const int m0[2] = {bit(7) | bit(3) << 1 | bit(5) << 2 | bit(1) << 3,
                               bit(6) | bit(2) << 1 | bit(4) << 2 | bit(0) << 3};
            for (int k = 0; k < 8; ++k) {
                pens[static_cast<size_t>(0 * 2048 + v * 8 + k)] = static_cast<uint8_t>(m0[k / 4]);
                pens[static_cast<size_t>(1 * 2048 + v * 8 + k)] = static_cast<uint8_t>(bit(7 - k / 2) | bit(3 - k / 2) << 1);
                pens[static_cast<size_t>(2 * 2048 + v * 8 + k)] = static_cast<uint8_t>(bit(7 - k));
                pens[static_cast<size_t>(3 * 2048 + v * 8 + k)] = static_cast<uint8_t>(m0[k / 4] & 3);
            }
        }
    }
};
constexpr PenTable penTable;

constexpr uint32_t rgb(uint32_t v) { return 0xFF000000u | v; }

}  // namespace

const std::array<uint32_t, 32> GateArray::palette{
    rgb(0x7F7F7F), rgb(0x7F7F7F), rgb(0x00FF7F), rgb(0xFFFF7F), rgb(0x00007F), rgb(0xFF007F), rgb(0x007F7F), rgb(0xFF7F7F),
    rgb(0xFF007F), rgb(0xFFFF7F), rgb(0xFFFF00), rgb(0xFFFFFF), rgb(0xFF0000), rgb(0xFF00FF), rgb(0xFF7F00), rgb(0xFF7FFF),
    rgb(0x00007F), rgb(0x00FF7F), rgb(0x00FF00), rgb(0x00FFFF), rgb(0x000000), rgb(0x0000FF), rgb(0x007F00), rgb(0x007FFF),
    rgb(0x7F007F), rgb(0x7FFF7F), rgb(0x7FFF00), rgb(0x7FFFFF), rgb(0x7F0000), rgb(0x7F00FF), rgb(0x7F7F00), rgb(0x7F7FFF)};

namespace {
// One black picture, which both pictures are copied from when a core is built or reset:
// a single memcpy each, where a loop over the pixels (or a picture sized and cleared
// element by element) was most of building a core in the fuzz build.
const std::vector<uint32_t>& blackPicture() {
    static const std::vector<uint32_t> picture(static_cast<size_t>(GateArray::width * GateArray::height), black);
    return picture;
}
}  // namespace

GateArray::GateArray(chips::MC6845& crtc, ASIC* asic) : crtc(crtc), asic(asic), plus(asic != nullptr) {
    if (asic) {
        colourVersion_ = &asic->penColoursChanged;
        borderInk_ = &asic->palettePixels[16];
    }
    reset();
}

// The pictures are kept for the next Gate Array built (emukit/SpareBuffers.hpp).
GateArray::~GateArray() {
    for (auto& b : buffers) SpareBuffers<uint32_t>::shared().give(std::move(b));
}

void GateArray::reset(bool keepPictures) {
    pen = 0;
    inks.fill(20);
    penPixels.fill(palette[20]);
    ++inkWrites_;
    mode = nextMode = 1;
    lowerROMEnabled = upperROMEnabled = true;
    counter = 0;
    interruptRequest = false;
    vsyncHsyncs = 0;
    frameDone = hsyncWas = vsyncWas = hsyncRose = false;
    monitorSyncEnded = true;
    sinceHsync = linesSinceVsync = 0;
    beamX = 767;
    beamLine = 271;
    previousBytes_ = {0, 0};
    previousMode_ = 0;
    if (!keepPictures)
        for (auto& b : buffers) SpareBuffers<uint32_t>::copy(b, blackPicture());
    nextRow_ = 0;
    aimRow();
}

void GateArray::write(uint8_t value) {
    switch (value >> 6) {
    case 0: pen = (value & 0x10) ? 16 : value & 15; break;
    case 1:
        inks[static_cast<size_t>(pen)] = value & 31;
        penPixels[static_cast<size_t>(pen)] = palette[value & 31];
        ++inkWrites_;
        if (asic) asic->setInk(pen, value & 31);
        break;
    case 2:
        if (asic && (value & 0x20) && asic->unlocked) {
            asic->rmr2 = value & 31;
            break;
        }
        nextMode = value & 3;
        lowerROMEnabled = !(value & 4);
        upperROMEnabled = !(value & 8);
        if (value & 0x10) {
            counter = 0;
            interruptRequest = false;
        }
        break;
    default: break;
    }
}

void GateArray::rebuildByteColours(uint64_t version) {
    const uint8_t* pens = &penTable.pens[static_cast<size_t>(mode * 2048)];
    const uint32_t* colours = plus ? asic->palettePixels.data() : penPixels.data();
    for (size_t v = 0; v < 256; ++v)
        for (size_t k = 0; k < 8; ++k) byteColours_[v][k] = colours[pens[v * 8 + k]];
    cachedMode_ = mode;
    cachedColours_ = version;
}

bool GateArray::counterInterrupts() const { return !asic || asic->pri == 0; }

void GateArray::rasterCheck() {
    if (!asic || asic->pri == 0 || crtc.adjusting) return;
    if ((crtc.vcc % 64) * 8 + (crtc.vlc % 8) == asic->pri) {
        interruptRequest = true;
        counter &= 31;
    }
}

void GateArray::drawCharacter(const uint8_t* ram, uint32_t* out) {
    if (!plus) {
        const int address = (crtc.ma & 0x3000) << 2 | (crtc.vlc & 7) << 11 | (crtc.ma & 0x3FF) << 1;
        const auto* colours = byteColours();
        std::memcpy(out, colours[ram[address]].data(), 32);
        std::memcpy(out + 8, colours[ram[address + 1]].data(), 32);
    } else {
        const uint8_t s = asic->softScroll;
        const int line = (crtc.vlc + ((s >> 4) & 7)) & 7;
        const int address = (crtc.ma & 0x3000) << 2 | line << 11 | (crtc.ma & 0x3FF) << 1;
        const uint8_t first = ram[address], second = ram[address + 1];
        const auto& colours = asic->palettePixels;
        if ((s & 0x80) && crtc.hcc == 0) {
            std::fill_n(out, 16, colours[16]);
        } else {
            if ((s & 15) == 0) {
                const auto* cached = byteColours();
                std::memcpy(out, cached[first].data(), 32);
                std::memcpy(out + 8, cached[second].data(), 32);
            } else {
                // The pens of the character before and this one, seen shifted right.
                uint8_t pens[32];
                const uint8_t* before = &penTable.pens[static_cast<size_t>(previousMode_ * 2048)];
                const uint8_t* now = &penTable.pens[static_cast<size_t>(mode * 2048)];
                std::memcpy(pens, before + previousBytes_[0] * 8, 8);
                std::memcpy(pens + 8, before + previousBytes_[1] * 8, 8);
                std::memcpy(pens + 16, now + first * 8, 8);
                std::memcpy(pens + 24, now + second * 8, 8);
                const uint8_t* from = &pens[16 - (s & 15)];
                for (int k = 0; k < 16; ++k) out[k] = colours[from[k]];
            }
            const int spriteRow = (crtc.vcc & 63) * 8 + (crtc.vlc & 7);
            if (spriteRow != asic->spriteLineNumber || asic->spritesChanged) asic->makeSpriteLine(spriteRow);
            if (asic->spriteLineUsed) {
                const uint8_t* sprites = &asic->spriteLine[static_cast<size_t>((crtc.hcc & 63) * 16)];
                for (int k = 0; k < 16; ++k)
                    if (sprites[k]) out[k] = colours[16u + sprites[k]];
            }
        }
        previousBytes_ = {first, second};
        previousMode_ = mode;
    }
    lightPen(out);
}

// `count` characters from the 6845's present address on, sync, enables and mode unchanged
// (the light pen is not on this row, so the characters leave it alone).
void GateArray::drawRun(const uint8_t* ram, uint32_t* out, int count) {
    if (crtc.hsync) {
        std::fill_n(out, count * 16, black);
    } else if (!(crtc.hDisplay && crtc.vDisplay)) {
        std::fill_n(out, count * 16, *borderInk_);
    } else if (!plus) {
        const auto* colours = byteColours();
        const int line = (crtc.vlc & 7) << 11;
        // Within 1024 characters of the address the two bytes of each lie side by side.
        for (int ma = crtc.ma, k = 0; k < count;) {
            const int n = std::min(count - k, 0x400 - (ma & 0x3FF));
            const uint8_t* bytes = ram + ((ma & 0x3000) << 2 | line | (ma & 0x3FF) << 1);
            for (int j = 0; j < n; ++j, bytes += 2, out += 16) {
                std::memcpy(out, colours[bytes[0]].data(), 32);
                std::memcpy(out + 8, colours[bytes[1]].data(), 32);
            }
            k += n;
            ma = (ma + n) & 0x3FFF;
        }
    } else if ((asic->softScroll & 15) == 0) {
        // The Plus without a horizontal soft scroll: the cached byte pixels, the border
        // at the first character when the scroll masks it, then the sprites' line.
        const uint8_t s = asic->softScroll;
        const auto* cached = byteColours();
        const auto& colours = asic->palettePixels;
        const int line = ((crtc.vlc + ((s >> 4) & 7)) & 7) << 11;
        const int spriteRow = (crtc.vcc & 63) * 8 + (crtc.vlc & 7);
        int ma = crtc.ma, hcc = crtc.hcc;
        uint8_t first = 0, second = 0;
        bool spritesLooked = false;
        const uint8_t* bytes = ram + ((ma & 0x3000) << 2 | line | (ma & 0x3FF) << 1);
        for (int k = 0; k < count; ++k, out += 16, bytes += 2) {
            if ((ma & 0x3FF) == 0) bytes = ram + ((ma & 0x3000) << 2 | line);  // a new block of 1024
            first = bytes[0];
            second = bytes[1];
            if ((s & 0x80) && hcc == 0) {
                std::fill_n(out, 16, colours[16]);
            } else {
                std::memcpy(out, cached[first].data(), 32);
                std::memcpy(out + 8, cached[second].data(), 32);
                if (!spritesLooked) {
                    // Nothing changes the sprites within the run: one look serves it.
                    spritesLooked = true;
                    if (spriteRow != asic->spriteLineNumber || asic->spritesChanged) asic->makeSpriteLine(spriteRow);
                }
                if (asic->spriteLineUsed) {
                    const uint8_t* sprites = &asic->spriteLine[static_cast<size_t>((hcc & 63) * 16)];
                    for (int j = 0; j < 16; ++j)
                        if (sprites[j]) out[j] = colours[16u + sprites[j]];
                }
            }
            ma = (ma + 1) & 0x3FFF;
            ++hcc;
        }
        previousBytes_ = {first, second};
        previousMode_ = mode;
    } else {
        // The ASIC's soft scroll and sprites look at the count: step it along and back.
        const int hcc = crtc.hcc, ma = crtc.ma;
        for (int k = 0; k < count; ++k, out += 16) {
            drawCharacter(ram, out);
            ++crtc.hcc;
            crtc.ma = (crtc.ma + 1) & 0x3FFF;
        }
        crtc.hcc = hcc;
        crtc.ma = ma;
    }
}

void GateArray::lightPen(const uint32_t* out) {
    // The light pen sees a bright pixel at its position; none is in use while it is -1
    // (the beam is on a picture row here, so a matching row is never -1).
    if (beamLine == lightPenY && lightPenX >= 0 && beamX == lightPenX / 16) {
        const uint32_t c = out[lightPenX % 16];
        const uint32_t weight = 3 * ((c >> 16) & 0xFF) + 6 * ((c >> 8) & 0xFF) + (c & 0xFF);
        if (weight >= 640) {
            crtc.registers[16] = static_cast<uint8_t>((crtc.ma >> 8) & 0x3F);
            crtc.registers[17] = static_cast<uint8_t>(crtc.ma);
        }
    }
}

void GateArray::finishRow() {
    if (beamLine >= 0 && beamLine < height && beamX < 48) {
        uint32_t* row = buffers[static_cast<size_t>(drawing)].data() + beamLine * width;
        std::fill(row + beamX * 16, row + width, black);
    }
}

void GateArray::blackRows(int from, int to) {
    if (from >= to) return;
    uint32_t* rows = buffers[static_cast<size_t>(drawing)].data();
    std::fill(rows + from * width, rows + to * width, black);
}

void GateArray::endFrame() {
    finishRow();
    blackRows(nextRow_, height);
    drawing ^= 1;
    nextRow_ = 0;
    frameDone = true;
    linesSinceVsync = 0;
    beamLine = -31;
    aimRow();
}

void GateArray::save(StateWriter& w) const {
    w.integer(pen);
    w.array(std::span<const uint8_t>(inks));
    w.integer(mode);
    w.integer(nextMode);
    w.boolean(lowerROMEnabled);
    w.boolean(upperROMEnabled);
    w.integer(counter);
    w.boolean(interruptRequest);
    w.integer(vsyncHsyncs);
    w.boolean(hsyncWas);
    w.boolean(vsyncWas);
    for (int v : {sinceHsync, linesSinceVsync, beamX, beamLine}) w.integer(v);
    const auto& done = buffers[static_cast<size_t>(drawing ^ 1)];
    w.raw(done.data(), done.size() * 4);
    if (plus) w.boolean(monitorSyncEnded);
}

// Whole pictures made opaque or black after a load: the same steps for every pixel, out
// of the fuzz build's coverage (plain loops: at -O1 the standard algorithms stay calls
// with coverage of their own).
// Two pixels a step: the unoptimised build checks every access, so half the accesses
// are half the time.
VANTILE_NO_COVERAGE void GateArray::makeOpaque(std::vector<uint32_t>& picture) {
    uint8_t* p = reinterpret_cast<uint8_t*>(picture.data());
    const uint64_t both = uint64_t(black) << 32 | black;
    size_t i = 0;
    for (const size_t n = picture.size() / 2 * 8; i < n; i += 8) {
        uint64_t two;
        std::memcpy(&two, p + i, 8);
        two |= both;
        std::memcpy(p + i, &two, 8);
    }
    if (picture.size() % 2) picture.back() |= black;
}

// One row painted, then copied over the rest in doubling blocks.
VANTILE_NO_COVERAGE void GateArray::makeBlack(std::vector<uint32_t>& picture) {
    uint32_t* p = picture.data();
    const size_t n = picture.size(), first = std::min<size_t>(n, width);
    for (size_t i = 0; i < first; ++i) p[i] = black;
    for (size_t done = first; done < n;) {
        const size_t copy = std::min(done, n - done);
        std::memcpy(p + done, p, copy * 4);
        done += copy;
    }
}

void GateArray::load(StateReader& r) {
    const int64_t p = r.integer();
    auto in = r.array<uint8_t>();
    const int64_t m = r.integer(), nm = r.integer();
    const bool lower = r.boolean(), upper = r.boolean();
    const int64_t cnt = r.integer();
    const bool irq = r.boolean();
    const int64_t vh = r.integer();
    const bool hw = r.boolean(), vw = r.boolean();
    const int64_t sh = r.integer(), lines = r.integer(), bx = r.integer(), bl = r.integer();
    // Read into a buffer kept from load to load: a fresh picture is a new mapping whose
    // pages all fault in, which is most of a load's cost.
    std::vector<uint32_t>& picture = loading_;
    picture.resize(width * height);
    r.raw(picture.data(), static_cast<int64_t>(picture.size() * 4));
    const bool ended = plus ? r.boolean() : true;
    if (r.failed() || in.size() != 17 || p < 0 || p > 16 || cnt < 0 || cnt > 63 || bx < 0 || bx > 768 || bl < -32 ||
        bl > 1000 || lines < 0 || lines > 1000 || sh < 0 || sh > 1000 || vh < 0 || vh > 2) {
        r.fail();
        return;
    }
    pen = static_cast<int>(p);
    for (size_t i = 0; i < 17; ++i) {
        inks[i] = in[i] & 31;
        penPixels[i] = palette[inks[i]];
    }
    ++inkWrites_;
    mode = static_cast<int>(m & 3);
    nextMode = static_cast<int>(nm & 3);
    lowerROMEnabled = lower;
    upperROMEnabled = upper;
    counter = static_cast<int>(cnt);
    interruptRequest = irq;
    vsyncHsyncs = static_cast<int>(vh);
    hsyncWas = hw;
    vsyncWas = vw;
    sinceHsync = static_cast<int>(sh);
    linesSinceVsync = static_cast<int>(lines);
    beamX = static_cast<int>(bx);
    beamLine = static_cast<int>(bl);
    makeOpaque(picture);
    std::swap(buffers[static_cast<size_t>(drawing ^ 1)], picture);
    makeBlack(buffers[static_cast<size_t>(drawing)]);
    nextRow_ = std::clamp(beamLine + 1, 0, height);
    aimRow();
    hsyncRose = false;
    monitorSyncEnded = ended;
}

}  // namespace vantile::cpc
