#pragma once
// The CPC's Gate Array and the picture it makes: 17 inks, the screen mode, the ROM
// enables and the 52-line interrupt counter. Clocked once per microsecond, it draws
// one CRTC character (16 pixels) into a 768 x 272 picture, follows HSYNC and VSYNC
// the way a monitor does, and on the Plus draws with the ASIC's palette, soft scroll
// and sprites.

#include "chips/mc6845/MC6845.hpp"
#include "emukit/StateSerializer.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace vantile::cpc {

class ASIC;

class GateArray {
public:
    static constexpr int width = 768;
    static constexpr int height = 272;
    static const std::array<uint32_t, 32> palette;

    GateArray(chips::MC6845& crtc, ASIC* asic);
    ~GateArray();
    GateArray(const GateArray&) = delete;
    GateArray& operator=(const GateArray&) = delete;

    // keepPictures: the pictures are left as they are, for a reset right after the
    // Gate Array is built (its pictures are black then already).
    void reset(bool keepPictures = false);
    void write(uint8_t value);
    // One microsecond; true when HSYNC started in it (the Plus runs its DMA then).
    bool clock(const uint8_t* ram);
    void acknowledge() {
        counter &= 31;
        interruptRequest = false;
    }
    const uint32_t* finished() const { return buffers[static_cast<size_t>(drawing ^ 1)].data(); }
    // Steps from now that certainly raise no interrupt, start no HSYNC, line or picture
    // and change no sync: the processor sees nothing of them until it touches the bus.
    int64_t quietSteps() const {
        // Outside HSYNC only three things happen: the count passing R0 (a new CRTC line,
        // where VSYNC may change), reaching R2 (HSYNC starts) and a new monitor line.
        // Inside it, the end of HSYNC (the interrupt counter) and on the Plus the raster
        // check 6 us in join them.
        const bool h = crtc.hsync;
        if (h != hsyncWas) return 0;
        const int hcc = crtc.hcc, r0 = crtc.registers[0];
        if (!plus && r0 >= hcc && !crtc.vsync && !vsyncWas && linesSinceVsync < 340) return quietStepsToHsyncEnd();
        int steps = r0 - hcc;
        if (!h) {
            if (const int r2 = crtc.registers[2]; r2 > hcc) steps = std::min(steps, r2 - hcc - 1);
        } else {
            steps = std::min(steps, (crtc.hsyncWidth() - crtc.hsyncCount - 1) & 15);
            if (plus && sinceHsync < 6) steps = std::min(steps, 5 - sinceHsync);
        }
        steps = std::min(steps, sinceHsync < 14 ? 13 - sinceHsync : 85 - sinceHsync);
        return std::max(steps, 0);
    }

    // Steps from now in which the 6845 and the Gate Array only count: no line end, no
    // display enable, sync or mode change, no monitor line, no light pen on this row.
    // `runPlain` does that many at once, a run of characters drawn alike.
    int plainSteps() const {
        const bool h = crtc.hsync;
        if (h != hsyncWas || crtc.vsync != vsyncWas || (beamLine == lightPenY && beamX <= 47)) return 0;
        const int hcc = crtc.hcc, r0 = crtc.registers[0], r1 = crtc.registers[1];
        // The step at R0 ends the line; past R0 the count wraps to 0 after 255.
        int steps = r0 >= hcc ? r0 - hcc : 255 - hcc;
        if (r1 > hcc) steps = std::min(steps, r1 - hcc - 1);
        if (h) {
            steps = std::min(steps, (crtc.hsyncWidth() - crtc.hsyncCount - 1) & 15);
            if (sinceHsync < 6) steps = std::min(steps, 5 - sinceHsync);
        } else if (const int r2 = crtc.registers[2]; r2 > hcc) {
            steps = std::min(steps, r2 - hcc - 1);
        }
        steps = std::min(steps, sinceHsync < 14 ? 13 - sinceHsync : 85 - sinceHsync);
        return std::max(steps, 0);
    }
    void runPlain(const uint8_t* ram, int steps) {
        if (beamX <= 47) {
            const int n = std::min(steps, 48 - beamX);
            if (rowOut_) drawRun(ram, rowOut_ + beamX * 16, n);
            beamX += n;
        }
        // No step of the run ends the line, so the count does not wrap.
        crtc.hcc += steps;
        crtc.ma = (crtc.ma + steps) & 0x3FFF;
        if (crtc.hsync) crtc.hsyncCount = (crtc.hsyncCount + steps) & 15;
        sinceHsync += steps;
    }
    // The 6128 away from VSYNC and a picture's end: the processor sees nothing but the
    // interrupt counter at HSYNC's end, so the stretch runs up to that step, across a
    // line end that only counts the row line (the one after is left alone).
    int64_t quietStepsToHsyncEnd() const {
        const int hcc = crtc.hcc, r0 = crtc.registers[0], r2 = crtc.registers[2], width = crtc.hsyncWidth();
        const int toLineEnd = r0 - hcc;  // the step the count passes R0 on
        int end;                         // the step HSYNC ends on
        if (crtc.hsync) end = (width - crtc.hsyncCount - 1) & 15;
        else if (width == 0 || r2 > r0) end = 1 << 20;  // no HSYNC at all
        else end = (r2 > hcc ? r2 - hcc - 1 : toLineEnd + r2) + width;
        const bool rowLineOnly = !crtc.adjusting && crtc.vlc != crtc.registers[9];
        return std::max(std::min(end, rowLineOnly ? toLineEnd + r0 + 1 : toLineEnd), 0);
    }

    void save(StateWriter& w) const;
    void load(StateReader& r);

    chips::MC6845& crtc;
    ASIC* asic;
    bool plus;
    int pen = 0;
    std::array<uint8_t, 17> inks{};
    std::array<uint32_t, 17> penPixels{};
    int mode = 1, nextMode = 1;
    bool lowerROMEnabled = true, upperROMEnabled = true;
    int counter = 0;
    bool interruptRequest = false;
    int vsyncHsyncs = 0;
    std::array<std::vector<uint32_t>, 2> buffers;
    int drawing = 0;
    bool frameDone = false;
    bool hsyncWas = false, vsyncWas = false;
    int sinceHsync = 0, linesSinceVsync = 0;
    int beamX = 767, beamLine = 271;
    bool hsyncRose = false;
    bool monitorSyncEnded = true;
    int lightPenX = -1, lightPenY = -1;

private:
    // One character of the picture; the border and HSYNC inline, the screen out of line.
    void drawCharacter(const uint8_t* ram) {
        uint32_t* out = rowOut_ + beamX * 16;
        if (crtc.hsync) {
            std::fill_n(out, 16, 0xFF000000u);
        } else if (!(crtc.hDisplay && crtc.vDisplay)) {
            std::fill_n(out, 16, *borderInk_);
        } else {
            drawCharacter(ram, out);
            return;
        }
        if (beamLine == lightPenY) lightPen(out);
    }
    void drawCharacter(const uint8_t* ram, uint32_t* out);
    void drawRun(const uint8_t* ram, uint32_t* out, int count);
    void lightPen(const uint32_t* out);
    const uint32_t* borderInk_ = &penPixels[16];  // the ASIC's palette entry on the Plus
    // The start of the picture row the beam draws, or null while it is outside the picture.
    void aimRow() {
        rowOut_ = beamLine >= 0 && beamLine < height
                      ? buffers[static_cast<size_t>(drawing)].data() + static_cast<ptrdiff_t>(beamLine) * width
                      : nullptr;
    }
    uint32_t* rowOut_ = nullptr;
    // The Plus's soft scroll shows pixels of the character before: its bytes and mode.
    std::array<uint8_t, 2> previousBytes_{};
    int previousMode_ = 0;
    // The 8 picture pixels of each byte value in the current mode and pen colours,
    // rebuilt when either changes.
    const std::array<uint32_t, 8>* byteColours() {
        const uint64_t version = *colourVersion_;
        if (mode != cachedMode_ || version != cachedColours_) rebuildByteColours(version);
        return byteColours_.data();
    }
    const uint64_t* colourVersion_ = &inkWrites_;  // the ASIC's palette count on the Plus
    void rebuildByteColours(uint64_t version);
    std::array<std::array<uint32_t, 8>, 256> byteColours_{};
    int cachedMode_ = -1;
    uint64_t cachedColours_ = ~uint64_t(0);
    uint64_t inkWrites_ = 0;
    void rasterCheck();
    void endFrame();
    // Rows are drawn whole or made black, so buffers need no clearing between frames.
    void finishRow();
    void blackRows(int from, int to);
    int nextRow_ = 0;
    bool counterInterrupts() const;
    // A state's picture is read here, then swapped in once the state is accepted.
    std::vector<uint32_t> loading_;
    static void makeOpaque(std::vector<uint32_t>& picture);
    static void makeBlack(std::vector<uint32_t>& picture);
};

// Always inline: it runs every microsecond inside the machine's catch-up loop.
[[gnu::always_inline]] inline bool GateArray::clock(const uint8_t* ram) {
    if (beamX <= 47) {
        if (rowOut_) drawCharacter(ram);
        ++beamX;
    }
    crtc.clock();
    const bool h = crtc.hsync;
    bool rose = false;
    if (h == hsyncWas) {
        ++sinceHsync;
        if (h && sinceHsync == 6) {
            mode = nextMode;
            if (plus && !monitorSyncEnded) {
                monitorSyncEnded = true;
                rasterCheck();
            }
        }
    } else if (h) {
        rose = true;
        hsyncWas = true;
        sinceHsync = 0;
        if (plus) {
            hsyncRose = true;
            monitorSyncEnded = false;
        }
    } else {
        hsyncWas = false;
        ++sinceHsync;
        if (plus && !monitorSyncEnded) {
            monitorSyncEnded = true;
            rasterCheck();
        }
        mode = nextMode;
        ++counter;
        const bool enabled = counterInterrupts();
        if (counter == 52) {
            counter = 0;
            if (enabled) interruptRequest = true;
        }
        if (vsyncHsyncs >= 1 && --vsyncHsyncs == 0) {
            if (counter >= 32 && enabled) interruptRequest = true;
            counter = 0;
        }
    }
    if (!rose) {
        // A monitor line starts 14 us after HSYNC began, or every 72 us without one.
        bool newLine = false;
        if (sinceHsync == 14) {
            newLine = true;
        } else if (sinceHsync >= 86) {
            sinceHsync = 14;
            newLine = true;
        }
        if (newLine) {
            finishRow();
            beamX = 0;
            beamLine = linesSinceVsync - 30;
            aimRow();
            if (beamLine >= 0 && beamLine < height) {
                if (beamLine > nextRow_) blackRows(nextRow_, beamLine);
                nextRow_ = beamLine + 1;
            }
            if (++linesSinceVsync == 350) endFrame();
        }
    }
    if (crtc.vsync != vsyncWas) {
        vsyncWas = crtc.vsync;
        if (vsyncWas) {
            vsyncHsyncs = 2;
            if (linesSinceVsync >= 200) endFrame();
        }
    }
    return rose;
}

}  // namespace vantile::cpc
