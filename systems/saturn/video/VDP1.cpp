#include "systems/saturn/video/VDP1.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

namespace vantile::saturn {

const VDP1Switches& VDP1Switches::get() {
    static const VDP1Switches s = [] {
        VDP1Switches v;
        v.log = std::getenv("SAT_VDP1LOG") != nullptr;
        v.instant = std::getenv("SAT_VDP1INSTANT") != nullptr;
        v.noUserClip = std::getenv("SAT_NOUSERCLIP") != nullptr;
        return v;
    }();
    return s;
}

namespace {

int iabs(int v) { return v < 0 ? -v : v; }

// num × t ÷ den truncated toward zero, for t counting up from a start, with one addition
// per step in place of a division (den > 0).
class Stepper {
public:
    // Inlined too, so that a loop's steppers live in registers rather than in memory its
    // dots' stores might reach (and the sanitizers check at every step).
    [[gnu::always_inline]] Stepper(int64_t num, int64_t den, int64_t start) : den_(uint64_t(den)) {
        const int64_t a = num < 0 ? -num : num, sign = num < 0 ? -1 : 1;
        step_ = sign * (a / den);
        stepRest_ = uint64_t(a % den);
        carry_ = sign;
        q_ = sign * (a * start / den);
        rest_ = uint64_t(a * start % den);
    }
    int value() const { return int(q_); }
    // Inlined in every build, the sanitized one too: a call for each of three lines, made
    // for each dot, is most of a shape's time there.
    [[gnu::always_inline]] void next() {
        q_ += step_;
        rest_ += stepRest_;
        if (rest_ >= den_) rest_ -= den_, q_ += carry_;
    }

private:
    // The remainder lies in [0, den): unsigned.
    uint64_t den_, stepRest_ = 0, rest_ = 0;
    int64_t step_ = 0, carry_ = 1, q_ = 0;
};

// First and last step t in [0, len] whose coordinate from + (delta × t ÷ len, truncated
// toward zero; from alone when len is 0) lies inside [lo, hi]; false when none does.
// The coordinate moves one way, so each end is where its distance from `from` first
// reaches a bound: found by one division rather than a search (|delta| <= len).
bool stepsInside(int from, int delta, int len, int lo, int hi, int& first, int& last) {
    const int64_t a = len ? (delta < 0 ? -int64_t(delta) : delta) : 0;
    // Smallest t with a × t ÷ len (rounded down) >= k; len + 1 when there is none.
    auto reach = [&](int64_t k) -> int {
        if (k <= 0) return 0;
        if (a == 0) return len + 1;
        const int64_t t = (k * len + a - 1) / a;
        return t > len ? len + 1 : int(t);
    };
    if (delta >= 0) {
        first = reach(int64_t(lo) - from);
        last = reach(int64_t(hi) + 1 - from) - 1;
    } else {
        first = reach(int64_t(from) - hi);
        last = reach(int64_t(from) - lo + 1) - 1;
    }
    return first <= last;
}

// Calls f with the colour mode `cm` (0-7) as a compile-time constant.
template <class F>
void withColourMode(int cm, F&& f) {
    switch (cm) {
    case 0: f(std::integral_constant<int, 0>{}); break;
    case 1: f(std::integral_constant<int, 1>{}); break;
    case 2: f(std::integral_constant<int, 2>{}); break;
    case 3: f(std::integral_constant<int, 3>{}); break;
    case 4: f(std::integral_constant<int, 4>{}); break;
    default: f(std::integral_constant<int, 5>{}); break;
    }
}

}  // namespace

VDP1::VDP1(VDP1Host* host) : host_(host) { reset(); }

void VDP1::reset() {
    vblankErasePending = false;
    regs.fill(0);
    edsr = lopr = copr = modr = 0;
    manualSwapPending = manualErasePending = false;
    localX = localY = sysClipX = sysClipY = 0;
}

void VDP1::trace(const char* what) const {
    if (!switches.log) return;
    std::printf("  VDP1 %s frame %lld line %lld\n", what, host_ ? (long long)host_->vdp1TraceFrame() : 0LL,
                host_ ? (long long)host_->vdp1TraceLine() : 0LL);
}

uint16_t VDP1::readRegister(uint32_t offset) const {
    switch (offset & 0x1E) {
    case EDSR:
        if (switches.log) {
            char what[32];
            std::snprintf(what, sizeof what, "EDSR read %X", edsr);
            trace(what);
        }
        return edsr;
    case LOPR: return lopr;
    case COPR: return copr;
    case MODR: return uint16_t(modr + 0x1000);  // version 1 in bits 15-12
    default: return 0;
    }
}

void VDP1::rebuildModr() {
    modr = uint16_t((ptmr() & 2) << 7 | (fbcr() & 0x1E) << 3 | (tvmr() & 0x0F));
}

void VDP1::writeRegister(uint32_t offset, uint16_t value) {
    offset &= 0x1E;
    if (switches.log && (offset == TVMR || offset == FBCR || offset == PTMR)) {
        static const char* names[] = {"TVMR", "FBCR", "PTMR"};
        char what[48];
        std::snprintf(what, sizeof what, "%s <- %04X", names[offset >> 1], value);
        trace(what);
    }
    switch (offset) {
    case TVMR:
    case EWDR:
    case EWLR:
    case EWRR: regs[offset >> 1] = value; break;
    case FBCR:
        regs[offset >> 1] = value;
        if (value & 2) (value & 1 ? manualSwapPending : manualErasePending) = true;
        break;
    case PTMR:
        regs[offset >> 1] = value & 3;
        if ((value & 3) == 1) drawList(true);
        break;
    default: break;  // the end register and the read-only ones
    }
    rebuildModr();
}

void VDP1::drawingEnded() {
    edsr |= 2;  // CEF: the drawing has ended
    trace("drawing ended");
}

void VDP1::finishNow() {
    drawingEnded();
    ++signallingEnd_;
    if (host_) host_->vdp1EndedNow();
    --signallingEnd_;
}

void VDP1::drawList(bool started) {
    // An earlier list still waiting for its end is ended first, so its end is signalled.
    if (host_ && host_->vdp1EndPending()) finishNow();
    ++listsThisFrame;
    edsr = uint16_t((edsr >> 1) & 1);  // the last end moves to BEF; CEF clear while drawing
    trace("drawing starts");
    uint32_t address = 0, ret = 0;
    bool haveReturn = false;
    int count = 0;
    listWork = 0;
    while (count < maxCommands) {
        ++count;
        copr = uint16_t(address >> 3);
        const uint16_t control = word(address);
        if (control & 0x8000) break;
        ++commandCounts[control & 15];
        if (!(control & 0x4000)) execute(address, control);
        lopr = uint16_t(address >> 3);
        const uint32_t link = uint32_t(word(address + 2)) * 8;
        uint32_t next = address + 32;
        switch ((control >> 12) & 3) {
        case 1: next = link; break;
        case 2:
            if (!haveReturn) ret = address + 32, haveReturn = true;  // a nested call keeps the first
            next = link;
            break;
        case 3:
            if (haveReturn) next = ret;
            haveReturn = false;
            break;
        default: break;
        }
        address = next & 0x7FFFF;
    }
    lastListCommands = count;
    if (host_) host_->vdp1SetEnd(host_->vdp1Now() + 64 + 24 * int64_t(count));
    // A list that the end signal itself started (an SCU DMA on the sprite-end factor writing
    // PTMR) waits for its time even with the instant switch, so such a chain cannot recurse
    // without bound.
    if (!started || !host_ || (switches.instant && signallingEnd_ == 0)) finishNow();
}

VDP1::Mode VDP1::mode(uint32_t address) const {
    Mode m;
    m.control = word(address);
    m.pmod = word(address + 4);
    m.colr = word(address + 6);
    m.charAddr = uint32_t(word(address + 8)) * 8;
    const uint16_t size = word(address + 10);
    m.charW = ((size >> 8) & 0x3F) * 8;
    m.charH = size & 0xFF;
    m.shaded = m.pmod & 4;
    if (m.shaded) {
        const uint32_t table = uint32_t(word(address + 28)) * 8;
        for (uint32_t k = 0; k < 4; ++k) {
            const uint16_t g = word(table + 2 * k);
            m.gouraud[k] = {g & 0x1F, (g >> 5) & 0x1F, (g >> 10) & 0x1F};
        }
    }
    return m;
}

void VDP1::execute(uint32_t address, uint16_t control) {
    if ((control & 15) <= 7 && listWork >= listWorkLimit) return;  // out of drawing time
    switch (control & 15) {
    case 0: {
        const Mode m = mode(address);
        drawTexturedRect(m, signed13(word(address + 12)) + localX, signed13(word(address + 14)) + localY, m.charW,
                         m.charH);
        break;
    }
    case 1: drawScaledSprite(address, mode(address)); break;
    case 2:
    case 3: drawDistorted(address, mode(address), true); break;
    case 4: drawDistorted(address, mode(address), false); break;
    case 5:
    case 7: drawPolyline(address, mode(address)); break;
    case 6: {
        const Mode m = mode(address);
        line(m, signed13(word(address + 12)) + localX, signed13(word(address + 14)) + localY,
             signed13(word(address + 16)) + localX, signed13(word(address + 18)) + localY,
             m.shaded ? &m.gouraud[0] : nullptr, m.shaded ? &m.gouraud[1] : nullptr);
        break;
    }
    case 8:
    case 11:
        userX1 = word(address + 12) & 0x3FF;
        userY1 = word(address + 14) & 0x1FF;
        userX2 = word(address + 20) & 0x3FF;
        userY2 = word(address + 22) & 0x1FF;
        break;
    case 9:
        sysClipX = word(address + 20) & 0x3FF;
        sysClipY = word(address + 22) & 0x1FF;
        break;
    case 10:
        localX = signed13(word(address + 12));
        localY = signed13(word(address + 14));
        break;
    default: break;
    }
}

VDP1::Box VDP1::visibleBox() const {
    // What the frame buffer can hold: 512 x 256 words, or bytes in rows of 1024 (256 rows)
    // or 512 (512 rows); double interlace halves y first.
    int xMax = 511, yMax = 255;
    if (tvmr() & 1) {
        xMax = 1023;
        yMax = (tvmr() & 2) ? 511 : 255;
    }
    if (fbcr() & 8) yMax = yMax * 2 + 1;
    return {std::min(sysClipX, xMax), std::min(sysClipY, yMax)};
}

VDP1::Target VDP1::target(uint16_t pmod) {
    Target t;
    t.buffer = frameBuffers[drawBuffer].data();
    t.pmod = pmod;
    t.clipX = unsigned(sysClipX), t.clipY = unsigned(sysClipY);
    t.userClip = (pmod & 0x400) && !switches.noUserClip;
    t.outside = pmod & 0x200;
    t.ux1 = userX1, t.uy1 = userY1, t.ux2 = userX2, t.uy2 = userY2;
    t.interlace = fbcr() & 8;
    t.field = (fbcr() >> 2) & 1;
    t.eightBit = (tvmr() & 1) ? ((tvmr() & 2) ? 2 : 1) : 0;
    return t;
}

// Replace mode with no user clipping, mesh, double interlace or 8-bit dots: a dot inside the
// system clip is simply written.
bool VDP1::plainTarget(const Target& t) { return !t.userClip && !t.interlace && !t.eightBit && !(t.pmod & 0x8103); }

template <bool Shaded>
[[gnu::always_inline]] inline void VDP1::plot(Target t, int x, int y, uint16_t c, Shade shade) {
    if (unsigned(x) > t.clipX || unsigned(y) > t.clipY) return;  // negatives wrap high
    const uint16_t pmod = t.pmod;
    if (t.userClip) {
        const bool inside = t.ux1 <= x && x <= t.ux2 && t.uy1 <= y && y <= t.uy2;
        if (inside == t.outside) return;
    }
    if (t.interlace) {  // double interlace: this field's rows only, at half height
        if ((y & 1) != t.field) return;
        y >>= 1;
    }
    if ((pmod & 0x100) && ((x + y) & 1)) return;
    if (t.eightBit) {
        const uint32_t at = t.eightBit == 2 ? uint32_t(y) * 512 + uint32_t(x) : uint32_t(y) * 1024 + uint32_t(x);
        if (at < frameBufferSize) t.buffer[at] = uint8_t(c);
        return;
    }
    if (x > 511 || y > 255) return;
    uint8_t* p = t.buffer + y * 1024 + x * 2;
    const uint16_t old = uint16_t(p[0] << 8 | p[1]);
    uint16_t out = c;
    if (pmod & 0x8000) {  // MSB on: only bit 15 of what is there changes
        out = old | 0x8000;
    } else {
        if (Shaded && (c & 0x8000)) {
            // Component + shade - 16 runs from -16 to 46; the table clamps it to 0-31.
            static constexpr auto clamp5 = [] {
                std::array<uint8_t, 64> t{};
                for (int i = 0; i < 64; ++i) t[i] = uint8_t(std::clamp(i - 16, 0, 31));
                return t;
            }();
            const int r = clamp5[(c & 0x1F) + (shade.r & 0x1F)];
            const int g = clamp5[((c >> 5) & 0x1F) + (shade.g & 0x1F)];
            const int b = clamp5[((c >> 10) & 0x1F) + (shade.b & 0x1F)];
            c = uint16_t(0x8000 | b << 10 | g << 5 | r);
        }
        switch (pmod & 3) {
        case 0: out = c; break;
        case 1:  // shadow: darkens RGB dots only
            if (!(old & 0x8000)) return;
            out = ((old >> 1) & 0x3DEF) | 0x8000;
            break;
        case 2: out = (c & 0x8000) ? uint16_t(((c >> 1) & 0x3DEF) | 0x8000) : c; break;
        default:
            out = ((old & 0x8000) && (c & 0x8000)) ? uint16_t((((c & 0x7BDE) + (old & 0x7BDE)) >> 1) | 0x8000) : c;
            break;
        }
    }
    p[0] = uint8_t(out >> 8);
    p[1] = uint8_t(out);
}

template <bool Plain, bool Shaded>
[[gnu::always_inline]] inline void VDP1::put(Target t, int x, int y, uint16_t c, Shade shade) {
    if constexpr (Plain) {
        if (unsigned(x) > t.clipX || unsigned(y) > t.clipY || x > 511 || y > 255) return;
        uint8_t* d = t.buffer + y * 1024 + x * 2;
        d[0] = uint8_t(c >> 8);
        d[1] = uint8_t(c);
    } else {
        plot<Shaded>(t, x, y, c, shade);
    }
}

uint32_t VDP1::endCode(const Mode& m) const {
    const int cm = (m.pmod >> 3) & 7;
    return cm <= 1 ? 0xF : cm <= 4 ? 0xFF : 0x7FFF;
}

[[gnu::always_inline]] inline VDP1::Texel VDP1::texelAt(Texels x, int cm, uint32_t index) {
    auto word = [&](uint32_t address) {
        address &= 0x7FFFE;
        return uint16_t(x.vram[address] << 8 | x.vram[address + 1]);
    };
    switch (cm) {
    case 0:
    case 1: {
        const uint8_t b = x.vram[(x.charAddr + index / 2) & 0x7FFFF];
        const uint32_t t = (index & 1) ? (b & 0xF) : (b >> 4);
        return {t, cm == 0 ? uint16_t((x.colr & 0xFFF0) | t) : word(uint32_t(x.colr) * 8 + t * 2)};
    }
    case 2:
    case 3:
    case 4: {
        const uint32_t t = x.vram[(x.charAddr + index) & 0x7FFFF];
        return {t, cm == 2   ? uint16_t((x.colr & 0xFFC0) | (t & 0x3F))
                   : cm == 3 ? uint16_t((x.colr & 0xFF80) | (t & 0x7F))
                             : uint16_t((x.colr & 0xFF00) | t)};
    }
    default: {
        const uint16_t colour = word(x.charAddr + index * 2);
        return {colour, colour};
    }
    }
}

int VDP1::endCodesBefore(const Mode& m, uint32_t rowBase, int divisor, int steps, bool mirror) const {
    const uint32_t code = endCode(m);
    int found = 0;
    for (int k = 0; k < steps;) {
        const int col = int(int64_t(k) * m.charW / divisor);
        // First step that reads the next column.
        const int64_t nextK = (int64_t(col + 1) * divisor + m.charW - 1) / m.charW;
        const int n = int(std::min<int64_t>(nextK, steps) - k);
        if (texel(m, rowBase + uint32_t(mirror ? m.charW - 1 - col : col)) == code) {
            found += n;
            if (found >= 2) return 2;
        }
        k += n;
    }
    return found;
}

void VDP1::drawScaledSprite(uint32_t address, const Mode& m) {
    const int ax = signed13(word(address + 12)) + localX, ay = signed13(word(address + 14)) + localY;
    if (m.control & 0x0F00) {
        const int w = signed13(word(address + 16)), h = signed13(word(address + 18));
        const int hz = (m.control >> 8) & 3, vz = (m.control >> 10) & 3;
        const int x = hz == 3 ? ax - w : hz == 2 ? ax - w / 2 : ax;
        const int y = vz == 3 ? ay - h : vz == 2 ? ay - h / 2 : ay;
        drawTexturedRect(m, x, y, w + 1, h + 1);
        return;
    }
    const int cx = signed13(word(address + 20)) + localX, cy = signed13(word(address + 22)) + localY;
    drawTexturedRect(m, std::min(ax, cx), std::min(ay, cy), iabs(cx - ax) + 1, iabs(cy - ay) + 1);
}

template <bool Shaded, int Cm, bool Plain>
void VDP1::drawRow(const Row& row) {
    // Read once into values of its own (see plot).
    const Target target = row.target;
    const Texels texels = row.texels;
    const int x = row.x, sy = row.sy, i1 = row.i1, charW = row.charW, h = row.h, j = row.j;
    const int shrinkBit = row.shrinkBit;
    const uint32_t rowBase = row.rowBase, code = row.code;
    const bool flipH = row.flipH, shrink = row.shrink, endCodes = row.endCodes, drawZero = row.drawZero;
    int ends = row.ends;
    Stepper column(charW, row.w, row.i0);
    for (int i = row.i0; i <= i1; ++i, column.next()) {
        int col = column.value();
        if (flipH) col = charW - 1 - col;
        if (shrink) col = shrinkColumn(col, charW, shrinkBit);
        const Texel texel = texelAt(texels, Cm, rowBase + uint32_t(col));
        if (texel.raw == 0 && !drawZero) continue;
        if (endCodes && texel.raw == code) {
            if (++ends == 2) break;
            continue;
        }
        if constexpr (Shaded) {
            const Shade t = row.top[i], b = row.bottom[i];
            auto lerp = [=](int a, int c) { return h > 1 ? a + (c - a) * j / (h - 1) : a; };
            plot<true>(target, x + i, sy, texel.colour, {lerp(t.r, b.r), lerp(t.g, b.g), lerp(t.b, b.b)});
        } else {
            put<Plain, false>(target, x + i, sy, texel.colour, {});
        }
    }
}

void VDP1::drawTexturedRect(const Mode& m, int x, int y, int w, int h) {
    if (m.charW < 1 || m.charH < 1 || w < 1 || h < 1 || w > 2047 || h > 2047) return;
    const bool shrink = (m.pmod & 0x1000) && w < m.charW;
    const bool endCodes = !(m.pmod & 0x80) && !shrink;
    const bool drawZero = m.pmod & 0x40;
    const bool flipH = m.control & 0x10, flipV = m.control & 0x20;
    const uint32_t code = endCode(m);
    const Target tg = target(m.pmod);
    // Columns that can land in the frame buffer; those left of it still count end codes.
    const Box box = visibleBox();
    const int i0 = std::max(0, -x), i1 = std::min(w - 1, box.x1 - x);
    // No column or no row lands in it: nothing to draw, and the end codes left of it
    // (thousands of steps a row for a sprite far off) need not be counted.
    if (i1 < i0 || y > box.y1 || y + h <= 0) return;
    if (m.shaded) {
        const auto& g = m.gouraud;
        for (int i = 0; i < w; ++i) {
            auto lerp = [&](int a, int b) { return w > 1 ? a + (b - a) * i / (w - 1) : a; };
            topShade_[i] = {lerp(g[0].r, g[1].r), lerp(g[0].g, g[1].g), lerp(g[0].b, g[1].b)};
            bottomShade_[i] = {lerp(g[3].r, g[2].r), lerp(g[3].g, g[2].g), lerp(g[3].b, g[2].b)};
        }
    }
    // The row loop is built once for each colour mode and shading choice.
    auto rows = [&](auto shadedC, auto cmC, auto plainC) {
        constexpr bool Shaded = decltype(shadedC)::value;
        constexpr int Cm = decltype(cmC)::value;
        constexpr bool Plain = decltype(plainC)::value && !Shaded;
        // A magnified sprite draws each character row on several lines in a row: the end
        // codes left of the frame buffer are counted once for it.
        uint32_t countedRow = UINT32_MAX;
        int countedEnds = 0;
        for (int j = 0; j < h; ++j) {
            const int sy = y + j;
            if (sy < 0) continue;
            if (sy > box.y1) break;
            int row = j * m.charH / h;
            if (flipV) row = m.charH - 1 - row;
            const uint32_t rowBase = uint32_t(row * m.charW);
            int ends = 0;
            if (endCodes && i0 > 0) {
                if (rowBase != countedRow) {
                    countedEnds = endCodesBefore(m, rowBase, w, i0, flipH);
                    countedRow = rowBase;
                }
                if ((ends = countedEnds) >= 2) continue;
            }
            listWork += std::max(0, i1 - i0 + 1);
            drawRow<Shaded, Cm, Plain>({tg, texels(m), x, sy, i0, i1, m.charW, w, h, j, (fbcr() >> 4) & 1, ends,
                                        rowBase, code, flipH, shrink, endCodes, drawZero, topShade_.data(),
                                        bottomShade_.data()});
        }
    };
    withColourMode((m.pmod >> 3) & 7, [&](auto cmC) {
        if (m.shaded) rows(std::true_type{}, cmC, std::false_type{});
        else if (plainTarget(tg)) rows(std::false_type{}, cmC, std::true_type{});
        else rows(std::false_type{}, cmC, std::false_type{});
    });
}

// Each step's point, texture column and shade, kept one step ahead for the gap fill.
template <bool Textured, bool Shaded, int Cm, bool Plain>
void VDP1::drawSpan(const Span& line) {
    // Read once into values of its own (see plot).
    const Target target = line.target;
    const Texels texels = line.texels;
    const int lx = line.lx, ly = line.ly, len = line.len, t1 = line.t1, charW = line.charW;
    const int shrinkBit = line.shrinkBit;
    const uint32_t rowBase = line.rowBase, code = line.code;
    const bool flipH = line.flipH, shrink = line.shrink, endCodes = line.endCodes, drawZero = line.drawZero;
    const Shade left = line.left, right = line.right;
    const int span = len > 1 ? len : 1;
    Stepper sx(line.ddx, span, line.t0), sy(line.ddy, span, line.t0), column(Textured ? charW : 0, len + 1, line.t0);
    Stepper sr(Shaded ? right.r - left.r : 0, span, line.t0), sg(Shaded ? right.g - left.g : 0, span, line.t0),
        sb(Shaded ? right.b - left.b : 0, span, line.t0);
    int x = lx + sx.value(), y = ly + sy.value();
    int ends = line.ends;
    for (int t = line.t0; t <= t1; ++t) {
        uint16_t colour = texels.colr;
        bool drawn = true;
        if constexpr (Textured) {
            int col = column.value();
            if (flipH) col = charW - 1 - col;
            if (shrink) col = shrinkColumn(col, charW, shrinkBit);
            const Texel texel = texelAt(texels, Cm, rowBase + uint32_t(col));
            colour = texel.colour;
            if (texel.raw == 0 && !drawZero) {
                drawn = false;
            } else if (endCodes && texel.raw == code) {
                if (++ends == 2) break;
                drawn = false;
            }
            column.next();
        }
        Shade shade;
        if constexpr (Shaded) {
            shade = {left.r + sr.value(), left.g + sg.value(), left.b + sb.value()};
            sr.next(), sg.next(), sb.next();
        }
        sx.next(), sy.next();
        const int nx = lx + sx.value(), ny = ly + sy.value();
        if (drawn) {
            put<Plain, Shaded>(target, x, y, colour, shade);
            // A diagonal step gets a second dot so the span leaves no holes.
            if (t < len && nx != x && ny != y) put<Plain, Shaded>(target, nx, y, colour, shade);
        }
        x = nx, y = ny;
    }
}

void VDP1::drawDistorted(uint32_t address, const Mode& m, bool textured) {
    if (textured && (m.charW == 0 || m.charH == 0)) return;
    int vx[4], vy[4];
    for (uint32_t k = 0; k < 4; ++k) {
        vx[k] = signed13(word(address + 12 + 4 * k)) + localX;
        vy[k] = signed13(word(address + 14 + 4 * k)) + localY;
    }
    const int ax = vx[0], ay = vy[0], bx = vx[1], by = vy[1], cx = vx[2], cy = vy[2], dx = vx[3], dy = vy[3];
    int n = std::max({iabs(dx - ax), iabs(dy - ay), iabs(cx - bx), iabs(cy - by)});
    if (n <= 1) n = 1;
    if (n > 2047) return;
    const Box box = visibleBox();
    // Every step lies between the corners: a shape wholly off the frame buffer draws
    // nothing (its lines, up to 2048 of them, would each find that out).
    if (std::max({ax, bx, cx, dx}) < -1 || std::min({ax, bx, cx, dx}) > box.x1 + 1 ||
        std::max({ay, by, cy, dy}) < 0 || std::min({ay, by, cy, dy}) > box.y1)
        return;
    const bool flipH = m.control & 0x10, flipV = m.control & 0x20;
    const bool drawZero = m.pmod & 0x40;
    const uint32_t code = endCode(m);
    const Target tg = target(m.pmod);
    const bool plain = plainTarget(tg);
    const auto& g = m.gouraud;
    // Lines that draw the same texture row as long and as far off the picture meet the
    // same end codes there: counted once for a run of them.
    struct Counted {
        uint32_t rowBase;
        int divisor, steps, ends;
    } counted{UINT32_MAX, 0, 0, 0};
    // 16.16 edge steps: the products reach 2^43, so they are taken in 64 bits.
    auto edge = [n](int from, int to, int s) {
        return int((int64_t(from) * 65536 + 32768 + int64_t(to - from) * 65536 * s / n) >> 16);
    };
    for (int s = 0; s <= n; ++s) {
        const int lx = edge(ax, dx, s), ly = edge(ay, dy, s);
        const int rx = edge(bx, cx, s), ry = edge(by, cy, s);
        const int len = std::max(iabs(rx - lx), iabs(ry - ly));
        const int ddx = rx - lx, ddy = ry - ly;
        // Steps whose point or gap fill can land in the frame buffer: none when both ends
        // lie past one side (the ranges below are for a line that crosses).
        auto beyond = [](int a, int b, int lo, int hi) { return (a < lo && b < lo) || (a > hi && b > hi); };
        if (beyond(lx, rx, -1, box.x1 + 1) || beyond(ly, ry, 0, box.y1)) continue;
        int t0, t1, u0, u1;
        if (!stepsInside(lx, ddx, len, -1, box.x1 + 1, t0, t1) || !stepsInside(ly, ddy, len, 0, box.y1, u0, u1))
            continue;
        t0 = std::max(t0, u0);
        t1 = std::min(t1, u1);
        if (t0 > t1) continue;
        listWork += t1 - t0 + 1;
        uint32_t rowBase = 0;
        bool shrink = false, endCodes = false;
        int ends = 0;
        if (textured) {
            int row = int(int64_t(m.charH) * s / (n + 1));
            if (flipV) row = m.charH - 1 - row;
            rowBase = uint32_t(row * m.charW);
            shrink = (m.pmod & 0x1000) && len + 1 < m.charW;
            endCodes = !(m.pmod & 0x80) && !shrink;
            if (endCodes && t0 > 0) {
                if (rowBase != counted.rowBase || len + 1 != counted.divisor || t0 != counted.steps)
                    counted = {rowBase, len + 1, t0, endCodesBefore(m, rowBase, len + 1, t0, flipH)};
                if ((ends = counted.ends) >= 2) continue;
            }
        }
        Shade left, right;
        if (m.shaded) {
            auto lerp = [&](int a, int b) { return a + (b - a) * s / n; };
            left = {lerp(g[0].r, g[3].r), lerp(g[0].g, g[3].g), lerp(g[0].b, g[3].b)};
            right = {lerp(g[1].r, g[2].r), lerp(g[1].g, g[2].g), lerp(g[1].b, g[2].b)};
        }
        const Span line{tg, texels(m), lx, ly, ddx, ddy, len, t0, t1, rowBase, code, m.charW, (fbcr() >> 4) & 1,
                        ends, flipH, shrink, endCodes, drawZero, left, right};
        // The step loop is built once for each texture/shading choice so neither is tested per dot.
        if (textured) {
            withColourMode((m.pmod >> 3) & 7, [&](auto cmC) {
                constexpr int Cm = decltype(cmC)::value;
                if (m.shaded) drawSpan<true, true, Cm, false>(line);
                else if (plain) drawSpan<true, false, Cm, true>(line);
                else drawSpan<true, false, Cm, false>(line);
            });
        } else {
            if (m.shaded) drawSpan<false, true, 0, false>(line);
            else if (plain) drawSpan<false, false, 0, true>(line);
            else drawSpan<false, false, 0, false>(line);
        }
    }
}

void VDP1::line(const Mode& m, int x0, int y0, int x1, int y1, const Shade* e0, const Shade* e1) {
    const int ddx = x1 - x0, ddy = y1 - y0;
    const int len = std::max(iabs(ddx), iabs(ddy));
    if (len > 4095) return;
    const int span = std::max(len, 1);
    const Target tg = target(m.pmod);
    listWork += len + 1;
    // Each step's point (and shade) is its share of the way, t / len, stepped by addition.
    Stepper sx(ddx, span, 0), sy(ddy, span, 0);
    const uint16_t colour = m.colr;
    if (e0) {
        const Shade a = *e0, b = *e1;
        Stepper sr(b.r - a.r, span, 0), sg(b.g - a.g, span, 0), sb(b.b - a.b, span, 0);
        for (int t = 0; t <= len; ++t, sx.next(), sy.next(), sr.next(), sg.next(), sb.next()) {
            const Shade shade{a.r + sr.value(), a.g + sg.value(), a.b + sb.value()};
            plot<true>(tg, x0 + sx.value(), y0 + sy.value(), colour, shade);
        }
    } else {
        for (int t = 0; t <= len; ++t, sx.next(), sy.next())
            plot<false>(tg, x0 + sx.value(), y0 + sy.value(), colour, {});
    }
}

void VDP1::drawPolyline(uint32_t address, const Mode& m) {
    int vx[4], vy[4];
    for (uint32_t k = 0; k < 4; ++k) {
        vx[k] = signed13(word(address + 12 + 4 * k)) + localX;
        vy[k] = signed13(word(address + 14 + 4 * k)) + localY;
    }
    for (int k = 0; k < 4; ++k) {
        const int e = (k + 1) & 3;
        line(m, vx[k], vy[k], vx[e], vy[e], m.shaded ? &m.gouraud[k] : nullptr, m.shaded ? &m.gouraud[e] : nullptr);
    }
}

void VDP1::eraseBuffer(int index) {
    const uint16_t ewlr = regs[EWLR >> 1], ewrr = regs[EWRR >> 1], value = regs[EWDR >> 1];
    const int x1 = ((ewlr >> 9) & 0x3F) * 8, y1 = ewlr & 0x1FF;
    const int x3 = ((ewrr >> 9) & 0x7F) * 8, y3 = ewrr & 0x1FF;
    // Words of the 1024-byte rows: 16-bit dots, or two 8-bit dots each over the same span.
    const int from = 2 * x1, to = std::min(2 * x3, 1024);
    uint8_t* buffer = frameBuffers[index & 1].data();
    const int last = std::min(y3, 255);
    if (from >= to || y1 > last) return;
    // Every row's span is the same bytes: the first is filled, the rest copied from it.
    uint8_t* first = buffer + y1 * 1024;
    for (int b = from; b < to; b += 2) {
        first[b] = uint8_t(value >> 8);
        first[b + 1] = uint8_t(value);
    }
    for (int y = y1 + 1; y <= last; ++y) std::memcpy(buffer + y * 1024 + from, first + from, size_t(to - from));
}

void VDP1::frameChange() {
    if (switches.log) {
        char counts[16 * 12] = "";
        size_t used = 0;
        for (int k = 0; k < 16; ++k)
            used += size_t(std::snprintf(counts + used, sizeof counts - used, k ? ",%d" : "%d", commandCounts[k]));
        std::printf("VDP1 frame %lld: TVMR %04X FBCR %04X PTMR %d lists %d commands %s EWDR %04X EWLR %04X EWRR %04X "
                    "draw %d\n",
                    host_ ? (long long)host_->vdp1TraceFrame() : 0LL, tvmr(), fbcr(), ptmr(), listsThisFrame,
                    counts, regs[EWDR >> 1], regs[EWLR >> 1], regs[EWRR >> 1], drawBuffer);
        listsThisFrame = 0;
        commandCounts.fill(0);
    }
    if (displayErasePending) {
        eraseBuffer(drawBuffer ^ 1);
        displayErasePending = false;
    }
    if (fbcr() & 2) {  // manual: only what the program asked for since the last change
        if (manualErasePending) displayErasePending = true;
        if (tvmr() & 8) vblankErasePending = true;
        const bool swap = manualSwapPending;
        manualSwapPending = manualErasePending = false;
        if (!swap) {
            commandsThisFrame = 0;
            return;
        }
    } else {
        eraseBuffer(drawBuffer ^ 1);
    }
    drawBuffer ^= 1;
    if (vblankErasePending) {
        eraseBuffer(drawBuffer);
        vblankErasePending = false;
    }
    if (ptmr() == 2) drawList(false);
    commandsThisFrame = 0;
}

void VDP1::saveState(StateWriter& w, bool memories) const {
    if (memories) {
        w.raw(vram.data(), vram.size());
        for (const auto& fb : frameBuffers) w.raw(fb.data(), fb.size());
    }
    w.integer(drawBuffer);
    for (uint32_t r : {TVMR, FBCR, PTMR, EWDR, EWLR, EWRR}) w.u16(regs[r >> 1]);
    w.u16(edsr);
    w.u16(lopr);
    w.u16(copr);
    w.u16(modr);
    w.boolean(manualSwapPending);
    w.boolean(manualErasePending);
    w.boolean(displayErasePending);
    w.boolean(vblankErasePending);
    for (int v : {localX, localY, sysClipX, sysClipY, userX1, userY1, userX2, userY2, commandsThisFrame})
        w.integer(v);
}

bool VDP1::readState(StateReader& r, StateMemories* memories) {
    if (memories) {
        memories->note(r, vram);
        for (auto& fb : frameBuffers) memories->note(r, fb);
    }
    const int64_t buffer = r.integer();
    std::array<uint16_t, 6> reg{};
    for (uint16_t& v : reg) v = r.u16();
    const uint16_t status = r.u16(), last = r.u16(), current = r.u16();
    r.u16();  // MODR follows from TVMR, FBCR and PTMR
    const bool swap = r.boolean(), erase = r.boolean(), displayErase = r.boolean(), vblankErase = r.boolean();
    std::array<int64_t, 9> ints{};
    for (int64_t& v : ints) v = r.integer();
    // Each value must be one the chip can hold: the clip corners are 10 and 9 bits, the
    // local offsets 13-bit signed.
    auto within = [](int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; };
    const bool ok = within(buffer, 0, 1) && reg[2] <= 3 && status <= 3 && within(ints[0], -4096, 4095) &&
                    within(ints[1], -4096, 4095) && within(ints[2], 0, 0x3FF) && within(ints[3], 0, 0x1FF) &&
                    within(ints[4], 0, 0x3FF) && within(ints[5], 0, 0x1FF) && within(ints[6], 0, 0x3FF) &&
                    within(ints[7], 0, 0x1FF) && within(ints[8], 0, std::numeric_limits<int32_t>::max());
    if (!ok) r.fail();
    if (!r.ok()) return false;
    drawBuffer = int(buffer);
    regs.fill(0);
    const uint32_t offsets[] = {TVMR, FBCR, PTMR, EWDR, EWLR, EWRR};
    for (size_t i = 0; i < reg.size(); ++i) regs[offsets[i] >> 1] = reg[i];
    edsr = status;
    lopr = last;
    copr = current;
    rebuildModr();
    manualSwapPending = swap;
    manualErasePending = erase;
    displayErasePending = displayErase;
    vblankErasePending = vblankErase;
    localX = int(ints[0]);
    localY = int(ints[1]);
    sysClipX = int(ints[2]);
    sysClipY = int(ints[3]);
    userX1 = int(ints[4]);
    userY1 = int(ints[5]);
    userX2 = int(ints[6]);
    userY2 = int(ints[7]);
    commandsThisFrame = int(ints[8]);
    return true;
}

}  // namespace vantile::saturn
