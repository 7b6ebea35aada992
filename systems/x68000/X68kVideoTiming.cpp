/*
 * Runs the video clock of one X68000 machine and holds its CRTC, video controller and memory write
 * paths. Each scan line passes through three phases in event(), which moves the sync, raster and
 * display signals, has visible lines composed into the drawing buffer and leaves the time of the
 * next event in nextFP. Register writes take effect at once for memory access, but geometry
 * changes are flagged and worked out by computeTiming() when the raster wraps, so a frame keeps
 * one shape. Times are clock counts with 16 fraction bits, and reset() must set them up before
 * events run.
 */
#include "systems/x68000/X68kVideo.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace vantile::x68k {

namespace {
// Start values for R0 to R8. With R20 at 0x0016, as reset() sets it, they give 1104 dots by 568
// rasters with a 768x512 picture.
constexpr uint16_t defaultCRTC[9] = {0x0089, 0x000E, 0x001C, 0x007C, 0x0237, 0x0005, 0x0028, 0x0228, 0x001B};
// Replaces just the bits set in mask, so byte writes keep the other half: old 0x1234, value 0xABCD
// and mask 0xFF00 give 0xAB34.
uint16_t merge(uint16_t old, uint16_t value, uint16_t mask) {
    return static_cast<uint16_t>((old & ~mask) | (value & mask));
}
}  // namespace

// Logging depends on the variable being present, whatever its value, and the environment is looked
// at once per object.
X68kVideo::X68kVideo() { vdLog = std::getenv("X68K_VDLOG") != nullptr; }

uint16_t X68kVideo::readCRTC(int index) const {
    if (index == 576) return operation;
    if (index < 0 || index > 23) return 0xFFFF;
    // R9 reads as zero although the stored compare value stays in use. R10 to R19 below likewise
    // keep all 16 bits in store and lose the upper ones on reading.
    if (index == 9) return 0;
    if (index >= 10 && index <= 13) return crtc[static_cast<size_t>(index)] & 0x3FF;
    if (index >= 14 && index <= 19) return crtc[static_cast<size_t>(index)] & 0x1FF;
    return crtc[static_cast<size_t>(index)];
}

void X68kVideo::setRaster(bool level) {
    // Callbacks fire on changes alone, so event() can set a level on each line without repeating
    // notifications. The new level is stored before the callback runs. setHSync() and setVDisp()
    // work the same way.
    if (level == rasterLine) return;
    rasterLine = level;
    if (onRaster) onRaster(level);
}

void X68kVideo::setHSync(bool level) {
    if (level == hsyncLine) return;
    hsyncLine = level;
    if (onHSync) onHSync(level);
}

void X68kVideo::setVDisp(bool level) {
    if (level == vdisp) return;
    vdisp = level;
    if (vdLog)
        std::fprintf(stderr, "VDISP %d raster %lld vtotal %lld %lld..<%lld t %lld\n", level ? 1 : 0,
                     static_cast<long long>(raster), static_cast<long long>(timing.vtotal),
                     static_cast<long long>(timing.vbegin), static_cast<long long>(timing.vend),
                     static_cast<long long>(lineStartFP >> 16));
    if (onVDisp) onVDisp(level);
}

void X68kVideo::writeCRTC(int index, uint16_t value, uint16_t mask) {
    if (index >= 0 && index <= 23) {
        crtc[static_cast<size_t>(index)] = merge(crtc[static_cast<size_t>(index)], value, mask);
        // The registers that computeTiming() reads. The new geometry waits for the raster to wrap,
        // while the GVRAM mode bits in R20 apply from the next access.
        if (index <= 8 || index == 20) timingDirty = true;
        if (index == 9) {
            // A new compare value is tested against the current raster straight away, so the
            // signal can drop or rise in the middle of a line. It is low just during phase 1 of
            // the matching raster. Interlace doubles raster numbers, so R9 = 100 matches raster
            // 200.
            const int64_t compare = int64_t{crtc[9]} << (timing.interlace ? 1 : 0);
            setRaster(!(compare == raster && linePhase == 1));
        }
    } else if (index == 576) {
        const uint16_t v = merge(operation, value, mask);
        // Bit 1 acts as a busy flag: it is stripped from the written value and put back while a
        // clear is pending, so software can't cancel a clear by writing zero.
        operation = static_cast<uint16_t>(v & ~2);
        if (value & mask & 2) {
            // The low four bits of R21 must not all be zero for memory to be cleared. The busy
            // sequence runs either way.
            if (crtc[21] & 0x0F) fastClear();
            operation |= 2;
            // State 1 waits for the next display start, state 2 for the end of that display. A
            // request made mid-frame thus stays busy through the whole following display period,
            // and a repeated request starts the wait again.
            clearState = 1;
        } else if (clearState) {
            operation |= 2;
        }
    }
}

uint16_t X68kVideo::readVC(int index) const {
    if (index == 0) return vc[0];
    if (index == 128) return vc[1];
    if (index == 256) return vc[2];
    return 0x00FF;
}

void X68kVideo::writeVC(int index, uint16_t value, uint16_t mask) {
    if (index < 0 || index >= 384) return;
    // Writes reach a register through any index in its block of 128, whereas readVC() answers at
    // the first index of each block.
    const int r = index / 128;
    vc[static_cast<size_t>(r)] = merge(vc[static_cast<size_t>(r)], value, mask);
    if (r != 1) return;
    const uint16_t v = vc[1];
    // The priorities are unpacked here once per write, and just for the byte that was written. Two
    // bits per page: 0xE4 gives pages 0 to 3 the values 0, 1, 2, 3.
    if (mask & 0x00FF)
        for (int k = 0; k < 4; ++k) gfxPagePriority[static_cast<size_t>(k)] = (v >> (2 * k)) & 3;
    if (mask & 0xFF00) {
        // Two bits can hold 3, but the layer order has three places, so 3 counts as 2.
        gfxPriority = std::min((v >> 8) & 3, 2);
        textPriority = std::min((v >> 10) & 3, 2);
        spritePriority = std::min((v >> 12) & 3, 2);
    }
}

uint16_t X68kVideo::readGVRAM(uint32_t index) const {
    // Bit 11 of R20 overrides the two mode bits and selects whole-word access.
    const int mode = (crtc[20] & 0x800) ? 3 : (crtc[20] >> 8) & 3;
    switch (mode) {
    case 0:
        if (index >= 0x100000) return 0;
        // Four 4-bit pages share each word, and index bits 18 and 19 choose the nibble. Index
        // 0xC0005 gives shift 12 and word 5, so the top nibble of that word.
        return (gvram[index & 0x3FFFF] >> ((index >> 16) & 12)) & 15;
    case 1:
        // Two 8-bit pages: the first is the low byte of each word, the second the high byte of the
        // same words.
        if (index < 0x40000) return gvram[index] & 0xFF;
        if (index < 0x80000) return gvram[index - 0x40000] >> 8;
        return 0xFFFF;
    case 2: return 0xFFFF;
    default: return index < 0x40000 ? gvram[index] : 0xFFFF;
    }
}

void X68kVideo::writeGVRAM(uint32_t index, uint16_t value, uint16_t mask) {
    const int mode = (crtc[20] & 0x800) ? 3 : (crtc[20] >> 8) & 3;
    if (mode == 3) {
        if (index < 0x40000) gvram[index] = merge(gvram[index], value, mask);
        return;
    }
    // Outside whole-word mode a pixel sits in the low byte of the bus word, so a write to the
    // upper byte alone changes nothing. Mode 2 falls through both branches below and stores
    // nothing.
    if (!(mask & 0x00FF)) return;
    if (mode == 0) {
        if (index >= 0x100000) return;
        const int shift = (index >> 16) & 12;
        auto& w = gvram[index & 0x3FFFF];
        w = static_cast<uint16_t>((w & ~(15 << shift)) | ((value & 15) << shift));
    } else if (mode == 1) {
        if (index < 0x40000) gvram[index] = static_cast<uint16_t>((gvram[index] & 0xFF00) | (value & 0xFF));
        else if (index < 0x80000) {
            auto& w = gvram[index - 0x40000];
            w = static_cast<uint16_t>((w & 0x00FF) | ((value & 0xFF) << 8));
        }
    }
}

void X68kVideo::writeTVRAM(uint32_t index, uint16_t value, uint16_t mask) {
    const uint16_t r21 = crtc[21];
    // Bits set in R23 are protected: taking them out of the mask makes merge() keep their old
    // contents.
    if (r21 & 0x200) mask &= static_cast<uint16_t>(~crtc[23]);
    if (!(r21 & 0x100)) {
        auto& w = tvram[index & 0x3FFFF];
        w = merge(w, value, mask);
        return;
    }
    // One write goes to each plane selected by bits 4 to 7 of R21. The plane part of the index is
    // dropped, and with no plane selected nothing is stored.
    for (int p = 0; p < 4; ++p)
        if (r21 & (0x10 << p)) {
            auto& w = tvram[(static_cast<uint32_t>(p) << 16) | (index & 0xFFFF)];
            w = merge(w, value, mask);
        }
}

void X68kVideo::writeSpriteReg(uint32_t index, uint16_t value, uint16_t mask) {
    // The register block repeats every 0x4000 words.
    index &= 0x3FFF;
    const uint16_t v = spriteReg[index] = merge(spriteReg[index], value, mask);
    // Decoded copies of the background registers. They must follow each write, and the offset of
    // -31 is also the lower limit that loadState() accepts.
    if (index == 0x406) bgHStart = int64_t{v} * 8 - 31;
    else if (index == 0x407) bgVStart = v;
    else if (index == 0x408) bgHVRes = v & 31;
}

// Derives the frame geometry and the event times from the registers. It builds a local Timing and
// assigns it at the end. The caller clears timingDirty.
void X68kVideo::computeTiming() {
    const uint16_t r20 = crtc[20];
    const int hd = r20 & 3, vd = (r20 >> 2) & 3, hf = (r20 >> 4) & 1;
    static constexpr int dividers[2][4] = {{8, 4, 4, 4}, {6, 3, 2, 2}};
    // R20 = 0x0016 means hf 1 and hd 2, so the divider is 2 and the dot clock about 34.78 MHz. At
    // 10 MHz that is about 0.2876 clocks per dot.
    const double dotClock = (hf ? 69551990.0 : 38863630.0) / dividers[hf][hd];
    const double cpd = 10000000.0 / dotClock;
    Timing t;
    t.interlace = vd >= 2 || (hf == 0 && vd == 1);
    t.doubleScan = vd == 0 && hf == 1;
    // Interlace doubles the raster counts, so every vertical value is shifted before it is
    // compared with another.
    const int s = t.interlace ? 1 : 0;
    const int64_t r07 = int64_t{crtc[7]} << s;
    // At least two rasters, even when R4 is zero.
    t.vtotal = std::max<int64_t>((int64_t{crtc[4]} + 1) << s, 2);
    t.vbegin = (int64_t{crtc[6]} + 1) << s;
    // The end is exclusive. The reset values give 41 to 553, which is 512 rasters.
    t.vend = r07 + 1;
    // A start beyond the frame moves the display to raster 0, and the end is then cut to the frame
    // if R7 lies outside it.
    if (t.vbegin >= t.vtotal) {
        t.vbegin = 0;
        if (t.vtotal <= r07) t.vend = t.vtotal;
    } else if (!(t.vbegin <= r07 && r07 < t.vtotal)) {
        // An end before the start, or past the last raster, lets the display run to the bottom of
        // the frame.
        t.vend = t.vtotal;
    }
    t.dotsPerLine = crtc[0] ? int64_t{crtc[0]} * 8 + 8 : 16;
    int64_t hb = int64_t{crtc[2]} * 8 + 1;
    const int64_t r03 = int64_t{crtc[3]} * 8;
    int64_t he = t.dotsPerLine;
    // The end register counts if it lies after the start, or if the start is off the line and
    // about to become 0. Otherwise the display runs to the line's end.
    if (r03 > hb || (hb >= t.dotsPerLine && crtc[3] != 0)) he = std::min(t.dotsPerLine, r03);
    if (hb >= t.dotsPerLine) hb = 0;
    // A line lasts at least one clock (65536), so time moves forward with every line.
    t.lineFP = std::max<int64_t>(std::llround(cpd * static_cast<double>(t.dotsPerLine) * 65536.0), 65536);
    t.hbeginFP = std::llround(cpd * static_cast<double>(hb) * 65536.0);
    // The end stays at least one unit after the beginning, which loadState() also demands.
    t.hendFP = std::max(t.hbeginFP + 1, static_cast<int64_t>(std::llround(cpd * static_cast<double>(he) * 65536.0)));
    // The width stays within 1 to 1024. With the reset values: 992 - 225 = 767, plus 1 gives 768.
    t.width = std::min<int64_t>(std::max<int64_t>(he - hb, 0), 1023) + 1;
    // With double scan two rasters share a row, and an odd last raster gets a row of its own.
    t.height = std::clamp<int64_t>(t.doubleScan ? (t.vend - t.vbegin + 1) / 2 : t.vend - t.vbegin, 1, 1024);
    timing = t;
}

// Restarts the line and frame at the given clock. Video memory, palettes and contrast keep their
// contents, and the signal levels are assigned directly, so no callbacks fire.
void X68kVideo::reset(int64_t clock) {
    crtc.fill(0);
    std::copy(std::begin(defaultCRTC), std::end(defaultCRTC), crtc.begin());
    crtc[20] = 0x0016;
    operation = 0;
    clearState = 0;
    vc.fill(0);
    gfxPagePriority.fill(0);
    gfxPriority = textPriority = spritePriority = 0;
    computeTiming();
    timingDirty = false;
    raster = 0;
    lineStartFP = clock << 16;
    linePhase = 0;
    forgetDrawnLines();
    nextFP = lineStartFP + timing.hbeginFP;
    vdisp = false;
    hsyncLine = rasterLine = true;
}

void X68kVideo::endFrame() {
    // Finishes a clear that has seen a full display period. One requested during this display is
    // still in state 1 and stays busy.
    if (clearState == 2) {
        clearState = 0;
        operation &= static_cast<uint16_t>(~2);
    }
    setVDisp(false);
    outputWidth = timing.width;
    outputHeight = timing.height;
    const size_t w = static_cast<size_t>(outputWidth);
    // Rows are maxSize pixels apart in the drawing buffer but packed without gaps in the output.
    for (size_t y = 0; y < static_cast<size_t>(outputHeight); ++y)
        std::copy_n(drawing.data() + y * maxSize, w, output.data() + y * w);
    ++frames;
}

// Handles one step of a line: 0 begins the horizontal display, 1 ends it, and the default case
// moves to the next raster. The next phase and time are set before any callback, so a callback
// that writes R9 is judged against the new phase.
void X68kVideo::event() {
    switch (linePhase) {
    case 0:
        nextFP = lineStartFP + timing.hendFP;
        linePhase = 1;
        setHSync(false);
        if (operation & 8) rasterCopy();
        if (raster == (int64_t{crtc[9]} << (timing.interlace ? 1 : 0))) setRaster(false);
        break;
    case 1:
        nextFP = lineStartFP + timing.lineFP;
        linePhase = 2;
        // With contrast at zero nothing is composed, as the frame was filled with black when the
        // display began.
        if (raster >= timing.vbegin && raster < timing.vend && contrast != 0) {
            const int64_t line = raster - timing.vbegin;
            if (!timing.doubleScan) {
                if (line < timing.height) composeLine(static_cast<int>(line), raster);
            } else if (!(line & 1) && line / 2 < timing.height) {
                composeLine(static_cast<int>(line / 2), raster);
            }
        }
        setHSync(true);
        setRaster(true);
        if (operation & 8) rasterCopy();
        break;
    default:
        ++raster;
        // The finished line is added at its own length, before a wrap can bring in new timing.
        lineStartFP += timing.lineFP;
        if (raster >= timing.vtotal) {
            raster = 0;
            // Covers a display that reaches the last raster, where vend equals vtotal and the
            // raster never gets there. It has to come before computeTiming(), because the copy
            // uses the old width and height.
            if (vdisp) endFrame();
            if (timingDirty) {
                computeTiming();
                timingDirty = false;
            }
        }
        // Tested after the wrap, so a display starting at raster 0 can fall and rise again within
        // a single event.
        if (raster == timing.vbegin) {
            if (clearState == 1) clearState = 2;
            setVDisp(true);
            if (contrast == 0) {
                for (int64_t y = 0; y < timing.height; ++y)
                    std::fill_n(drawing.data() + y * maxSize, timing.width, 0xFF000000u);
                forgetDrawnLines();
            }
        }
        if (raster == timing.vend) endFrame();
        nextFP = lineStartFP + timing.hbeginFP;
        linePhase = 0;
        break;
    }
}

// Shows the stored registers without the read masks, so R09 appears with its real value, unlike in
// readCRTC().
std::string X68kVideo::debugDescription() const {
    std::string s = "CRTC";
    char buf[128];
    for (int i = 0; i < 24; ++i) {
        std::snprintf(buf, sizeof buf, " R%02d=%04X", i, crtc[static_cast<size_t>(i)]);
        s += buf;
    }
    std::snprintf(buf, sizeof buf, "\nVC R0=%04X R1=%04X R2=%04X  operation %04X contrast %d", vc[0], vc[1], vc[2],
                  operation, contrast);
    s += buf;
    s += "\nBG";
    for (int i = 0x400; i <= 0x408; ++i) {
        std::snprintf(buf, sizeof buf, " %04X", spriteReg[static_cast<size_t>(i)]);
        s += buf;
    }
    s += "\ntiming: " + std::to_string(timing.dotsPerLine) + " dots, vtotal " + std::to_string(timing.vtotal) +
         ", display " + std::to_string(timing.vbegin) + "..<" + std::to_string(timing.vend) + ", " +
         std::to_string(timing.width) + "x" + std::to_string(timing.height) + ", double scan " +
         (timing.doubleScan ? "true" : "false") + ", interlace " + (timing.interlace ? "true" : "false") +
         ", raster " + std::to_string(raster) + "\n";
    return s;
}

// The order and widths here are the format. A new field must be added at the same place in both
// passes of loadState().
void X68kVideo::saveState(StateWriter& w) const {
    w.raw(tvram.data(), tvram.size() * 2);
    w.raw(gvram.data(), gvram.size() * 2);
    w.raw(spriteReg.data(), spriteReg.size() * 2);
    w.raw(pcg.data(), pcg.size() * 2);
    w.raw(gfxPalette.data(), 512);
    w.raw(textPalette.data(), 512);
    w.array(std::span<const uint16_t>(crtc));
    w.u16(operation);
    w.integer(clearState);
    w.array(std::span<const uint16_t>(vc));
    for (auto p : gfxPagePriority) w.integer(p);
    w.integer(gfxPriority), w.integer(textPriority), w.integer(spritePriority);
    w.integer(bgHStart), w.integer(bgVStart), w.integer(bgHVRes);
    w.u8(contrast);
    const Timing& t = timing;
    w.integer(t.lineFP), w.integer(t.hbeginFP), w.integer(t.hendFP), w.integer(t.vtotal), w.integer(t.vbegin),
        w.integer(t.vend);
    w.boolean(t.doubleScan), w.boolean(t.interlace);
    w.integer(t.width), w.integer(t.height), w.integer(t.dotsPerLine);
    w.boolean(timingDirty);
    w.integer(raster), w.integer(lineStartFP), w.integer(linePhase), w.integer(nextFP);
    w.boolean(vdisp), w.boolean(hsyncLine), w.boolean(rasterLine);
    w.integer(outputWidth), w.integer(outputHeight), w.integer(frames);
    w.raw(output.data(), static_cast<size_t>(outputWidth * outputHeight) * 4);
    // Just the visible part of the drawing buffer is kept, so a frame saved half drawn can be
    // continued.
    for (int64_t y = 0; y < t.height; ++y) w.raw(drawing.data() + y * maxSize, static_cast<size_t>(t.width) * 4);
}

void X68kVideo::loadState(StateReader& r, int64_t around) {
    // The memories are large: check the small fields on a scratch copy of the reader
    // first, then read for real, so a refused block leaves the video untouched.
    const size_t memBytes = (tvram.size() + gvram.size() + spriteReg.size() + pcg.size()) * 2 + 1024;
    StateReader peek = r;
    if (peek.remaining() < static_cast<int64_t>(memBytes)) {
        r.fail();
        return;
    }
    peek.skip(static_cast<int64_t>(memBytes));
    auto c = peek.array<uint16_t>();
    peek.u16();
    const int64_t cs = peek.integer();
    auto v = peek.array<uint16_t>();
    for (int i = 0; i < 4 + 3; ++i) peek.integer();
    const int64_t hStart = peek.integer(), vStart = peek.integer();
    peek.integer();
    peek.u8();
    Timing t;
    t.lineFP = peek.integer(), t.hbeginFP = peek.integer(), t.hendFP = peek.integer();
    t.vtotal = peek.integer(), t.vbegin = peek.integer(), t.vend = peek.integer();
    t.doubleScan = peek.boolean(), t.interlace = peek.boolean();
    t.width = peek.integer(), t.height = peek.integer(), t.dotsPerLine = peek.integer();
    peek.boolean();
    const int64_t ras = peek.integer(), ls = peek.integer(), ph = peek.integer(), nf = peek.integer();
    peek.boolean(), peek.boolean(), peek.boolean();
    peek.integer(), peek.integer();
    const int64_t frameCount = peek.integer();
    // The array sizes must match exactly, because both arrays are later copied whole into
    // fixed-size storage.
    bool bad = c.size() != 24 || v.size() != 3 || cs < 0 || cs > 2;
    // The longest line the registers can ask for: 65,536 x 8 dots at the slowest dot clock.
    constexpr int64_t maxLineFP = int64_t{1} << 47;
    bad |= t.lineFP < 65536 || t.lineFP > maxLineFP || t.hbeginFP < 0 || t.hbeginFP > t.lineFP ||
           t.hendFP <= t.hbeginFP || t.hendFP > t.lineFP;
    bad |= t.vtotal < 2 || t.vtotal > 0x20002 || t.vbegin < 0 || t.vbegin > t.vtotal || t.vend < 0 ||
           t.vend > t.vtotal + 1 || t.dotsPerLine < 16 || t.dotsPerLine > 0x80008;
    bad |= ras < 0 || ras >= t.vtotal || ph < 0 || ph > 2;
    // Frames counted since power-on: at most two end in a line (at the display's end and
    // at the wrap) and a line lasts at least a clock.
    bad |= frameCount < 0 || frameCount > 2 * std::max<int64_t>(around, 0) + 2;
    // The background's start as its registers set it (a value a 16-bit register gives):
    // it takes part in the sprite layer's offsets.
    bad |= hStart < -31 || hStart > 0xFFFF * 8 - 31 || vStart < 0 || vStart > 0xFFFF;
    // The fields are hostile: each is put in range before it takes part in a sum. The
    // line under way started at most one line before now (the devices catch up at slice
    // ends) and not after it; the next event is the one its phase names (the horizontal
    // blank's start, its end, the line's end), as every event sets it: any other would
    // put the next event before the one just loaded.
    if (!bad) {
        const int64_t lineClocks = (t.lineFP >> 16) + 2;
        const int64_t phaseFP = ph == 0 ? t.hbeginFP : ph == 1 ? t.hendFP : t.lineFP;
        // A line start before clock 0 is allowed, so the gap is taken without a sign.
        bad = (ls >> 16) > around + 1 || (ls >> 16) < around - 2 * lineClocks || nf < ls ||
              static_cast<uint64_t>(nf) - static_cast<uint64_t>(ls) != static_cast<uint64_t>(phaseFP);
    }
    if (bad || peek.failed()) {
        r.fail();
        return;
    }
    r.raw(tvram.data(), static_cast<int64_t>(tvram.size() * 2));
    r.raw(gvram.data(), static_cast<int64_t>(gvram.size() * 2));
    r.raw(spriteReg.data(), static_cast<int64_t>(spriteReg.size() * 2));
    r.raw(pcg.data(), static_cast<int64_t>(pcg.size() * 2));
    r.raw(gfxPalette.data(), 512);
    r.raw(textPalette.data(), 512);
    c = r.array<uint16_t>();
    std::copy(c.begin(), c.end(), crtc.begin());
    operation = r.u16();
    clearState = r.integer();
    v = r.array<uint16_t>();
    std::copy(v.begin(), v.end(), vc.begin());
    // Small values such as priorities are forced into range here instead of causing a refusal.
    for (auto& p : gfxPagePriority) p = r.integer() & 3;
    gfxPriority = std::clamp<int64_t>(r.integer(), 0, 2);
    textPriority = std::clamp<int64_t>(r.integer(), 0, 2);
    spritePriority = std::clamp<int64_t>(r.integer(), 0, 2);
    bgHStart = r.integer(), bgVStart = r.integer(), bgHVRes = r.integer() & 31;
    contrast = r.u8() & 15;
    // These fields are read just to move past them, as the checked values in t are used.
    for (int i = 0; i < 6; ++i) r.integer();
    r.boolean(), r.boolean();
    for (int i = 0; i < 3; ++i) r.integer();
    timing = t;
    timing.width = std::clamp<int64_t>(t.width, 1, 1024);
    timing.height = std::clamp<int64_t>(t.height, 1, 1024);
    timingDirty = r.boolean();
    raster = r.integer(), lineStartFP = r.integer(), linePhase = r.integer(), nextFP = r.integer();
    // Signal levels are restored without callbacks, so listeners are not told of a change.
    vdisp = r.boolean(), hsyncLine = r.boolean(), rasterLine = r.boolean();
    outputWidth = std::clamp<int64_t>(r.integer(), 1, 1024);
    outputHeight = std::clamp<int64_t>(r.integer(), 1, 1024);
    frames = r.integer();
    r.raw(output.data(), outputWidth * outputHeight * 4);
    for (int64_t y = 0; y < timing.height; ++y) r.raw(drawing.data() + y * maxSize, timing.width * 4);
    forgetDrawnLines();
}

}  // namespace vantile::x68k
