// The display: line timing (modes 2, 3, 0 and vertical blank), the STAT and vertical
// blank interrupts, and the picture, drawn dot by dot in mode 3 by the tile fetcher and
// the background and object pixel queues.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "systems/gameboy/GBMachine.hpp"
#include "systems/gameboy/GBSuperGameBoy.hpp"

namespace vantile::gb {

namespace {

constexpr uint8_t colourCurve[32] = {0x00, 0x06, 0x0C, 0x14, 0x1C, 0x24, 0x2D, 0x38, 0x42, 0x4C, 0x58,
                                     0x64, 0x71, 0x7D, 0x89, 0x95, 0xA1, 0xAC, 0xB6, 0xC0, 0xCA, 0xD2,
                                     0xDA, 0xE1, 0xE8, 0xEE, 0xF3, 0xF7, 0xFA, 0xFC, 0xFE, 0xFF};

constexpr uint32_t dmgShades[4] = {0xFFFFFFFF, 0xFFAAAAAA, 0xFF555555, 0xFF000000};

// A tile data byte spread over 8 bytes, leftmost pixel (bit 7) first, and mirrored.
constexpr std::array<uint64_t, 256> spreadTable(bool mirrored) {
    std::array<uint64_t, 256> t{};
    for (int v = 0; v < 256; ++v)
        for (int i = 0; i < 8; ++i)
            if ((v >> (mirrored ? i : 7 - i)) & 1) t[static_cast<size_t>(v)] |= uint64_t{1} << (8 * i);
    return t;
}
constexpr auto spread = spreadTable(false);
constexpr auto spreadMirrored = spreadTable(true);

}  // namespace

uint32_t GBMachine::colour(uint16_t c) const {
    int r = c & 31, g = (c >> 5) & 31, b = (c >> 10) & 31;
    if (colorCorrection == GBColorCorrection::raw) {
        auto x = [](int v) { return static_cast<uint32_t>(v << 3 | v >> 2); };
        return 0xFF000000u | x(r) << 16 | x(g) << 8 | x(b);
    }
    uint32_t R = colourCurve[r], G = colourCurve[g], B = colourCurve[b];
    if (G != B) {
        double gg = std::pow(G / 255.0, 2.2), bb = std::pow(B / 255.0, 2.2);
        G = static_cast<uint32_t>(std::lround(std::pow((3 * gg + bb) / 4, 0.45454545454545453) * 255));
    }
    return 0xFF000000u | R << 16 | G << 8 | B;
}

// The picture of a frame with the display off: white (shade 0 for the Super Game Boy).
void GBMachine::blankScreen() {
    screen.fill(isCGB ? colour(0x7FFF) : sgb ? 0xFF000000u : 0xFFFFFFFFu);
}

// What the start-up program leaves in video RAM. The monochrome ones draw the
// cartridge's logo: each bit of its 48 header bytes doubled across and down (a byte
// gives four rows of low-plane data) into tiles 1-24, a registered mark in tile 25, and
// both in the map's rows 8 and 9. The Color leaves the mark in tile 25 as well (the
// mealybug programs use it as their object tile on both).
void GBMachine::startUpVideoRAM() {
    static constexpr uint8_t mark[8] = {0x3C, 0x42, 0xB9, 0xA5, 0xB9, 0xA5, 0x42, 0x3C};
    for (int r = 0; r < 8; ++r) vram[static_cast<size_t>(0x190 + 2 * r)] = mark[r];
    if (isCGB || cart.rom.size() < 0x134) return;
    for (int i = 0; i < 48; ++i) {
        const uint8_t byte = cart.rom[static_cast<size_t>(0x104 + i)];
        for (int half = 0; half < 2; ++half) {
            uint8_t doubled = 0;
            for (int b = 0; b < 4; ++b)
                if ((byte >> (7 - 4 * half - b)) & 1) doubled |= static_cast<uint8_t>(0xC0 >> (2 * b));
            const size_t row = static_cast<size_t>(0x10 + 8 * i + 4 * half);
            vram[row] = vram[row + 2] = doubled;
        }
    }
    for (int i = 0; i < 12; ++i) {
        vram[static_cast<size_t>(0x1904 + i)] = static_cast<uint8_t>(1 + i);
        vram[static_cast<size_t>(0x1924 + i)] = static_cast<uint8_t>(13 + i);
    }
    vram[0x1910] = 25;
}

void GBMachine::setPaletteColour(bool object, int index) {
    const auto& data = object ? objPaletteData : bgPaletteData;
    uint16_t c = static_cast<uint16_t>(data[static_cast<size_t>(2 * index)] | data[static_cast<size_t>(2 * index + 1)] << 8);
    (object ? objColours : bgColours)[static_cast<size_t>(index)] = colour(c);
}

void GBMachine::recomputePalettes() {
    if (isCGB) {
        for (int i = 0; i < 32; ++i) {
            setPaletteColour(false, i);
            setPaletteColour(true, i);
        }
        return;
    }
    // Monochrome: entries are the shades the palette registers pick (the Super Game Boy
    // gets shade numbers, which its own palettes colour).
    for (int i = 0; i < 4; ++i) {
        auto shade = [&](uint8_t reg) {
            int s = (reg >> (2 * i)) & 3;
            return sgb ? 0xFF000000u | static_cast<uint32_t>(s) : dmgShades[s];
        };
        bgColours[static_cast<size_t>(i)] = shade(io[0x47]);
        objColours[static_cast<size_t>(i)] = shade(io[0x48]);
        objColours[static_cast<size_t>(4 + i)] = shade(io[0x49]);
    }
}

void GBMachine::updateStat() {
    uint8_t stat = io[0x41];
    if (!(io[0x40] & 0x80)) {
        // With the display off the LY = LYC comparison stands still: its flag, and the
        // interrupt line it drives, keep their state until the display is back on.
        io[0x41] = stat & 0xFC;
        statLine = (stat & 0x40) && (stat & 0x04);
        return;
    }
    // Before the Color's comparison of the line the flag keeps its last result.
    bool coincidence = lyCompareLate ? (stat & 0x04) != 0 : io[0x44] == io[0x45] && !(lyAhead && lyAheadDots());
    if (line == 153 && phase >= 4 && phase != 5) {
        if (phase == 7) coincidence = isCGB && (stat & 0x04);
        else coincidence = io[0x45] == 153;
    }
    stat = static_cast<uint8_t>((stat & 0xF8) | (coincidence ? 4 : 0) | mode);
    io[0x41] = stat;
    updateStatLine();
}

// The STAT interrupt line: the four sources STAT enables, ORed; a request only where the
// line rises, so a source holding it blocks another's. In a line's first dot the object
// scan has started while STAT still shows mode 0 and LY is not compared yet, so the
// scan's source alone drives it; on the Color LY is not compared for 8 dots more
// (`lyCompareLate`). Line 144 starts a scan of its own for a moment (`scanStarts`), on
// the Color already in line 143's last dots; on the monochrome models line 0's scan
// request is such a moment too.
void GBMachine::updateStatLine(bool scanStarts) {
    const uint8_t stat = io[0x41];
    const bool firstDot = phase == 0;
    // Only a line's horizontal blank drives the blank source: not the mode 0 of a line's
    // first dot, of line 0 after switching on or of line 153's last dots.
    // On the monochrome models it leaves the line as the next line's scan request comes.
    const bool blank = mode == 0 && (phase == 2 || phase == 3) && !blankSourceLate && !scanRequested();
    // The Color's scan source holds the line through the scan; the monochrome models' is
    // a pulse from the request (a dot after LY turns, see scanRequestAhead; line 0's
    // first dot) to the line's dot 1.
    const bool scan = (isCGB && mode == 2) || firstDot || scanStarts || (isCGB && lyAhead && line == 143);
    const bool match = (stat & 0x04) && !(firstDot && isCGB) && !lyCompareLate;
    const bool lineNow = ((stat & 0x08) && blank) || ((stat & 0x10) && mode == 1) || ((stat & 0x20) && scan) ||
                         ((stat & 0x40) && match);
    if (lineNow && !statLine) requestInterrupt(1);
    statLine = lineNow;
}

void GBMachine::setMode(int m) {
    mode = m;
    updateStat();
}

void GBMachine::writeLCDC(uint8_t value) {
    uint8_t old = io[0x40];
    if (old & 0x80) catchUpDrawing();
    // Clearing the object enable during an object fetch cuts the fetch short.
    if (!isCGB && (old & 0x02) && !(value & 0x02) && phase == 2 && duringObjectFetch) objectFetchAborted = true;
    io[0x40] = value;
    if ((old & 0x80) && !(value & 0x80)) {
        // Switched off outside horizontal blank, an armed HBlank transfer copies a block.
        if (hdmaHBlank && hdmaStepsLeft > 0 && mode != 0) hdmaDue |= hdmaBlockDue;
        offDots = dotsSinceHandOff();
        line = 0;
        lineDot = 0;
        io[0x44] = 0;
        lyAhead = blankSourceLate = lyCompareLate = false;
        mode = 0;
        displayUnits = 0;
        wyTriggered = false;
        if (phase == 2) phase = 3;
        updateStat();
    } else if (!(old & 0x80) && (value & 0x80)) {
        // Switched on more than a few lines' time after the last frame was handed off, the
        // blank one shown meanwhile is handed off now: the next comes only at the new
        // frame's vertical blank, over a frame later.
        // (The off display's count is caught up lazily: add the dots not yet counted.)
        offDots += static_cast<int>(displayUnits >> 1);
        if (offDots >= blankFrameOnSwitchDots) {
            frameReady = true;
            if (sgb) sgb->frameEnded(screen.data(), true);
            blankScreen();
            offDots = 0;
        }
        // The first line after switching on starts at once, without an object scan (STAT
        // shows mode 0 until drawing starts at dot 79, 78 on the Color model); LY turns 1
        // 452 dots (451) after the switch.
        line = 0;
        lineDot = lineDots - lyAheadDots() - firstLineDots();
        io[0x44] = 0;
        windowY = 255;
        wyTriggered = false;
        wxTriggered = false;
        displayUnits = 0;
        mode = 0;
        dotsLeft = firstLineDrawingDot();
        phase = 1;
        dmaScanFrom = dmaScanTo = -1;
        dmaScanHalted = 0;
        firstFrameAfterOn = true;
        updateStat();
    }
    if (value & 0x80) wyCheck();
    updateDisplayDue();
}

// Dots since the last frame hand-off, with the display on: from the start of the last
// vertical blank, or, before the first one after switching on, those before the switch
// plus those since. The blank frames of a display switched off keep that rhythm.
int GBMachine::dotsSinceHandOff() const {
    const int dots = lineDot + static_cast<int>(displayUnits >> 1);
    if (firstFrameAfterOn) return std::clamp(offDots + line * lineDots + dots, 0, 70223);
    return std::clamp((line >= 144 ? line - 144 : line + 10) * lineDots + dots, 0, 70223);
}

// The window's vertical trigger: LY equal to WY with the window enabled, once a frame.
void GBMachine::wyCheck() {
    if ((io[0x40] & 0xA0) == 0xA0 && line < 144 && io[0x4A] == line) wyTriggered = true;
}

// Line 0 to 153, dot 0.
void GBMachine::startLine() {
    lineDot = 0;
    lyAhead = blankSourceLate = false;
    // The Color compares LY with LYC 8 dots later into each line than the monochrome
    // models (lines 0 and 153 have steps of their own).
    lyCompareLate = isCGB && line != 0 && line != 153;
    // What an OAM DMA did to a scan cut short (display switched off) is not this line's.
    dmaScanFrom = dmaScanTo = -1;
    dmaScanHalted = 0;
    if (line < 144) {
        io[0x44] = static_cast<uint8_t>(line);
        wyCheck();
        if (line == 0) {
            // Line 0's scan interrupt comes later into the line than the others' (whose
            // request follows LY turning early): drawing starts sooner after it.
            phase = 1;
            dotsLeft = oamScanDots - line0ScanShortening();
            setMode(2);
            if (!isCGB) updateStatLine(true);  // the scan's request (see updateStatLine)
            return;
        }
        // For a dot the object-scan source alone drives the interrupt line (LY is not
        // compared with LYC yet), before STAT shows mode 2.
        phase = 0;
        dotsLeft = 1;
        if (io[0x40] & 0x80) {
            if (isCGB) updateStatLine();
            else updateStat();
        }
    } else {
        io[0x44] = static_cast<uint8_t>(line);
        if (line == 144) {
            windowY = 255;
            frameReady = true;
            requestInterrupt(0);
            updateStatLine(true);
            setMode(1);
            if (sgb) sgb->frameEnded(screen.data(), firstFrameAfterOn || cpu.stopped);
            // Nothing of the first frame after switching on is shown, except that the Color
            // model switched on within about a frame of a vertical blank keeps its picture.
            if (firstFrameAfterOn && !(isCGB && frameRepeatUnits > 0)) blankScreen();
            firstFrameAfterOn = false;
        } else if (line != 153) {
            updateStat();
        }
        if (line != 153) frameRepeatUnits = 134968;
        phase = 5;
        dotsLeft = lyCompareLate ? cgbCompareLagDots : lineDots - lyAheadDots();
        if (line == 153) startLine153();
    }
}

// Line 153 shows LY 153 for a few dots (4 on the monochrome models, which showed it from
// 4 dots before the line, 6 on the Color), then 0, and compares LYC in steps of its own:
// - monochrome: LY 0 at once, compared as 153 for 2 dots, then with nothing for 4 (no
//   match), then as 0 to the end of the line;
// - Color: LY 153 compared with nothing for 2 dots (the match flag kept), as 153 for 4,
//   LY 0 still compared as 153 for 4 more, then as 0.
// So an LYC of 153 matches for 2 dots (8 on the Color), one of 0 from dot 6 (10).
void GBMachine::startLine153() {
    if (isCGB) {
        phase = 7;
        dotsLeft = 2;
    } else {
        io[0x44] = 0;
        phase = 8;
        dotsLeft = 2;
    }
    updateStat();
}

// The monochrome LY turns to the next line a few dots before the line ends, the LYC
// comparison off meanwhile. The Color instead raises the object-scan source of line 144
// an M-cycle before vertical blank starts. Returns whether the line's last dots start now.
bool GBMachine::showNextLine() {
    if (lyAhead || !lineEndDots()) {
        lyAhead = false;
        return false;
    }
    lyAhead = true;
    dotsLeft = lineEndDots();
    if (isCGB) {
        updateStatLine();  // line 144's object-scan source (see updateStatLine)
        return true;
    }
    io[0x44] = static_cast<uint8_t>(line + 1);
    updateStat();
    if (line < 144) dotsLeft = scanRequestDelay;  // the next line's scan request comes first
    return true;
}

// The monochrome models' object-scan request for the next line (line 144's included)
// comes a dot after LY turns, 3 dots before the line starts; line 0's, which follows no
// LY turn, at its first dot.
bool GBMachine::scanRequestAhead() {
    if (isCGB || lineDot != lineDots - lyAheadDots() + scanRequestDelay || line >= 144) return false;
    dotsLeft = lyAheadDots() - scanRequestDelay;
    updateStatLine(true);
    return true;
}

void GBMachine::displayEvent() {
    switch (phase) {
    case 0:  // a dot into a line: the object scan
        phase = 1;
        dotsLeft = lyCompareLate ? cgbCompareLagDots : oamScanDots - 3;
        setMode(2);
        break;
    case 1:  // object scan done: drawing
        if (lyCompareLate) {  // the Color compares LY with LYC
            lyCompareLate = false;
            dotsLeft = oamScanDots - 3 - cgbCompareLagDots;
            updateStat();
            break;
        }
        startDrawing();
        phase = 2;
        setMode(3);
        break;
    case 3:  // end of a visible line
        if (blankSourceLate) {
            blankSourceLate = false;
            updateStat();
            dotsLeft = std::max(1, lineDots - lineEndDots() - lineDot);
            break;
        }
        if (scanRequestAhead()) break;
        if (showNextLine()) break;
        ++line;
        startLine();
        break;
    case 4:  // line 153 on the Color, LY turns to 0
        io[0x44] = 0;
        phase = 8;
        dotsLeft = 4;
        updateStat();
        break;
    case 7:  // line 153, LY compared with nothing
        phase = isCGB ? 4 : 5;
        dotsLeft = isCGB ? 4 : lineDots - 7 - lyAheadDots();
        updateStat();
        break;
    case 8:  // line 153, LY 0 compared as 153
        phase = isCGB ? 5 : 7;
        dotsLeft = isCGB ? lineDots - 10 : 5;
        updateStat();
        break;
    default:  // end of a vertical blank line
        if (lyCompareLate) {  // the Color compares LY with LYC
            lyCompareLate = false;
            dotsLeft = lineDots - cgbCompareLagDots;
            updateStat();
            break;
        }
        // The monochrome models end vertical blank as LY would turn: line 153's last dots
        // show mode 0, without the blank source.
        if (line == 153 && mode == 1 && lyAheadDots()) {
            dotsLeft = lyAheadDots();
            setMode(0);
            break;
        }
        if (scanRequestAhead()) break;
        if (line != 153 && showNextLine()) break;
        if (line == 153) {
            line = 0;
            windowY = 255;
            wyTriggered = false;
        } else {
            ++line;
        }
        startLine();
        break;
    }
}

void GBMachine::refreshDisplayState() {
    displayUnits = 0;
    offDots = 0;
    statLine = false;
    if (io[0x40] & 0x80) startLine();
    else mode = 0;
    updateStat();
    updateDisplayDue();
}

void GBMachine::updateDisplayDue() {
    int64_t dots;
    if (!(io[0x40] & 0x80)) {
        dots = 70224 - offDots;
    } else if (phase == 2) {
        // Drawing ends no sooner than one dot per pixel still to draw.
        // (STAT shows mode 0 a few dots before the last pixel.)
        int pixels = positionInLine < 160 ? 160 - positionInLine : 160;
        dots = mode == 3 ? std::max(1, pixels + (pipeState == pipeLead ? pipeWait : 0) - pixelLag()) : 1;
    } else {
        dots = dotsLeft;
    }
    displayDue = 2 * dots;
}

void GBMachine::runDisplay() {
    int64_t dots = displayUnits >> 1;
    displayUnits &= 1;
    frameRepeatUnits = std::max<int64_t>(0, frameRepeatUnits - 2 * dots);
    if (!(io[0x40] & 0x80)) {
        offDots += static_cast<int>(dots);
        while (offDots >= 70224) {
            offDots -= 70224;
            frameReady = true;
            if (sgb) sgb->frameEnded(screen.data(), true);
            blankScreen();
        }
        updateDisplayDue();
        return;
    }
    for (;;) {
        if (phase == 2) {
            while (dots > 0 && phase == 2) {
                if (dots >= 8 && drawWholeTiles) {
                    int64_t used = startDrawingAtOnce(dots);
                    dots -= used;
                    lineDot += static_cast<int>(used);
                    used = drawTilesAtOnce(dots);
                    dots -= used;
                    lineDot += static_cast<int>(used);
                    if (positionInLine == 160) {
                        endDrawing();
                        break;
                    }
                    if (!dots) break;
                }
                --dots;
                ++lineDot;
                if (pipelineDot()) endDrawing();
                else if (lineDot >= lineDots) overrunLine();
                else if ((positionInLine >= 152 && positionInLine < 160) || mode != 3) drawingTail();
            }
            if (phase == 2) break;
            continue;
        }
        if (dots < dotsLeft) break;
        dots -= dotsLeft;
        lineDot += dotsLeft;
        dotsLeft = 0;
        displayEvent();
    }
    if (phase != 2) {
        dotsLeft -= static_cast<int>(dots);
        lineDot += static_cast<int>(dots);
    }
    updateDisplayDue();
}

// ---- drawing (mode 3) ----

void GBMachine::startDrawing() {
    // The line's objects, at most ten, ordered by X from right to left (later entries
    // first among equal X), so the list's end is fetched first.
    // Object i is scanned at dot 2i + 1; while an OAM DMA holds object memory the scan
    // keeps the bytes it saw last. Drawing shows 2 dots before the scan's last object is
    // in, which a running DMA holds as well (as runPeripherals notes the earlier ones).
    if (dmaIndex < 160 && dmaDelay == 0 && !oamPPUBlocked) {
        if (cpu.halted) {
            noteHeldScan(oamScanDots + 4);
        } else {
            if (dmaScanFrom < 0) dmaScanFrom = lineDot;
            dmaScanTo = oamScanDots + 4;
        }
    }
    const int height = (io[0x40] & 0x04) ? 16 : 8;
    nVisibleObjs = 0;
    auto add = [&](int i, uint8_t y, uint8_t x) {
        const int top = y - 16;
        if (line < top || line >= top + height) return;
        int at = 0;
        while (at < nVisibleObjs && objectsX[static_cast<size_t>(at)] > x) ++at;
        for (int k = nVisibleObjs; k > at; --k) {
            visibleObjs[static_cast<size_t>(k)] = visibleObjs[static_cast<size_t>(k - 1)];
            objectsX[static_cast<size_t>(k)] = objectsX[static_cast<size_t>(k - 1)];
            objectsY[static_cast<size_t>(k)] = objectsY[static_cast<size_t>(k - 1)];
        }
        visibleObjs[static_cast<size_t>(at)] = static_cast<uint8_t>(i);
        objectsX[static_cast<size_t>(at)] = x;
        objectsY[static_cast<size_t>(at)] = y;
        ++nVisibleObjs;
    };
    if (oamPPUBlocked) {
        mode2YBus = mode2XBus = 0xFF;
    } else if (dmaScanFrom < 0 && !dmaScanHalted) {
        for (int i = 0; i < 40 && nVisibleObjs < 10; ++i)
            add(i, oam[static_cast<size_t>(4 * i)], oam[static_cast<size_t>(4 * i + 1)]);
        mode2YBus = oam[156], mode2XBus = oam[157];
    } else {
        for (int i = 0; i < 40; ++i) {
            const int dot = 2 * i + 1;
            if (dmaScanHalted >> i & 1) {
                // The monochrome models add nothing while halted under a DMA.
                mode2YBus = dmaScanHaltedBytes[static_cast<size_t>(2 * i)];
                mode2XBus = dmaScanHaltedBytes[static_cast<size_t>(2 * i + 1)];
                if (!isCGB) continue;
            } else if (dot < dmaScanFrom || dot >= dmaScanTo) {
                mode2YBus = oam[static_cast<size_t>(4 * i)];
                mode2XBus = oam[static_cast<size_t>(4 * i + 1)];
            }
            if (nVisibleObjs < 10) add(i, mode2YBus, mode2XBus);
        }
    }
    origNVisibleObjs = nVisibleObjs;
    dmaScanFrom = dmaScanTo = -1;
    dmaScanHalted = 0;
    // The background queue starts with 8 pixels that the first tile's discard eats.
    bgFIFO.fill(0);
    bgFIFORead = 0;
    bgFIFOSize = 8;
    objFIFORead = objFIFOSize = 0;
    fetcherState = 0;
    positionInLine = 240;
    lcdX = 0;
    insertBGPixel = false;
    windowIsBeingFetched = false;
    disableWindowPixelInsertionGlitch = false;
    lineHasFractionalScrolling = false;
    duringObjectFetch = objectFetchAborted = false;
    pipeState = pipeLead;
    pipeWait = drawingLead();
}

// STAT shows mode 0; the blank source reaches the interrupt line `blankSourceDelay`
// dots later, and an HBlank HDMA block starts.
void GBMachine::showBlankMode() {
    hblankStartDot = lineDot;
    blankSourceLate = true;
    setMode(0);
    hblankHDMA();
}

// The last dots of drawing: STAT shows mode 0 `pixelLag()` before the last pixel, as
// soon as nothing can delay that pixel any more.
void GBMachine::drawingTail() {
    if (mode == 3) {
        if (dotsToLastPixel() <= pixelLag()) showBlankMode();
    } else if (blankSourceLate && lineDot - hblankStartDot >= blankSourceDelay()) {
        blankSourceLate = false;
        updateStat();
    }
}

// Dots until the line's last pixel goes out, stepped as pipelineDot runs them through
// object fetches and a window start; a large number when a quirk could hold the
// pipeline in a way not stepped here.
int GBMachine::dotsToLastPixel() const {
    constexpr int unknown = 1000;
    int p = positionInLine;
    if (p >= 160 || objectFetchAborted) return unknown;
    const uint8_t lcdc = io[0x40];
    const int wx = io[0x4B];
    bool window = false;  // the window can still start on this line
    if (wyTriggered) {
        if (!isCGB && !(lcdc & 0x20)) return unknown;  // the lone pixel of a window switched off
        window = !wxTriggered && (lcdc & 0x20) && wx >= p + 6 && wx <= (isCGB ? 166 : 165);
    }
    int k = nVisibleObjs;
    const bool fetched = isCGB || (lcdc & 0x02);
    bool objects = false;
    if (fetched)
        for (int i = 0; i < k; ++i) objects = objects || objectsX[static_cast<size_t>(i)] >= p + 8;
    int n = bgFIFOSize, fs = fetcherState;
    // A window met again at its WX adds a pixel (see pipelineDot).
    const bool insertion = wxTriggered && (lcdc & 0x20) && wx >= p + 7 && wx <= 167;
    if (!objects && !window && !insertion && !insertBGPixel && pipeState == pipeMain) {
        // Plain pixels: the fetcher pushes its tile in the dot the queue runs empty.
        const int left = 160 - p;
        if (n >= left || (n >= 1 && n >= 6 - fs)) return left;
    }
    int ps = pipeState, pw = pipeWait;
    if (ps == pipeLead || ps == pipeWindowDelay) return unknown;
    bool justChanged = wxJustChanged, started = wxTriggered, fetching = windowIsBeingFetched, insert = insertBGPixel;
    auto fetcherStep = [&] {
        if (fs < 6) ++fs;
        if (fs == 6 && n == 0) n = 8, fs = 0;
    };
    for (int dots = 1; dots < 256; ++dots) {
        switch (ps) {
        case pipeObjStart:
            fetcherStep();
            pw = 4;
            ps = pipeObjFetch;
            continue;
        case pipeObjFetch:
            if (pw > 0) {
                --pw;
                continue;
            }
            --k;
            break;
        case pipeObjWait:
            break;
        default:
            if (window && (wx == p + 7 || (!isCGB && wx == p + 6 && !justChanged))) {
                window = false;
                started = fetching = true;
                n = fs = 0;
            }
            justChanged = false;
            if (started && (lcdc & 0x20) && !fetching && fs == 0 && n == 8 && wx == p + 7) insert = true;
            while (k && objectsX[static_cast<size_t>(k - 1)] < p + 8) --k;
            break;
        }
        if (ps != pipeObjWait) {
            if (k && fetched && objectsX[static_cast<size_t>(k - 1)] == p + 8) {
                ps = pipeObjWait;
            } else {
                ps = pipeMain;
                if (n) {
                    if (insert) insert = false;
                    else --n;
                    ++p;
                    fetching = false;
                }
                fetcherStep();
                if (p == 160) return dots;
                continue;
            }
        }
        fetcherStep();
        if (fs >= 6 && n) ps = pipeObjStart;
    }
    return unknown;
}

void GBMachine::endDrawing() {
    if (lcdX < 160 && line < 144) {
        // Columns the pipeline skipped repeat their left neighbour.
        uint32_t* row = &screen[static_cast<size_t>(line * 160)];
        uint32_t fill = lcdX ? row[lcdX - 1] : bgColours[0];
        for (int x = lcdX; x < 160; ++x) row[x] = fill;
    }
    const bool keepWindow = !isCGB && wxTriggered && (io[0x40] & 0x20) && io[0x4B] == 166;
    wxTriggered = keepWindow;
    if (keepWindow) {
        // A monochrome window at WX 166 carries into the next line.
        windowTileX = 1;
        windowY = static_cast<uint8_t>(windowY + 1);
    }
    positionInLine = 240;
    duringObjectFetch = objectFetchAborted = false;
    phase = 3;
    // STAT shows mode 0 here only when the end could not be foreseen (see drawingTail).
    if (mode == 3) showBlankMode();
    dotsLeft = blankSourceLate ? std::max(1, blankSourceDelay() - (lineDot - hblankStartDot))
                               : std::max(1, lineDots - lineEndDots() - lineDot);
}

// The fetcher's steps 0-5 for map column `column` (or the window's next tile) and the
// push into the emptied background queue, in one go.
void GBMachine::fetchAndPushTile(int column) {
    const uint8_t lcdc = io[0x40];
    if (!(lcdc & 0x20)) wxTriggered = false;
    uint16_t address;
    int y;
    if (wxTriggered) {
        address = static_cast<uint16_t>(((lcdc & 0x40) ? 0x1C00 : 0x1800) + windowTileX + (windowY & 0xF8) * 4);
        y = windowY;
        windowTileX = static_cast<uint8_t>((windowTileX + 1) & 31);
    } else {
        y = static_cast<uint8_t>(io[0x42] + line);
        address = static_cast<uint16_t>(((lcdc & 0x08) ? 0x1C00 : 0x1800) + column + (y & 0xF8) * 4);
    }
    fetcherY = static_cast<uint8_t>(y);
    lastTileIndexAddress = address;
    currentTile = vram[address];
    const uint8_t a = currentTileAttributes = cgbMode ? vram[0x2000u + address] : 0;
    if (a & 0x40) y ^= 7;
    const int base = (lcdc & 0x10) ? currentTile * 16 : 0x1000 + static_cast<int8_t>(currentTile) * 16;
    const uint16_t low = static_cast<uint16_t>(base + ((a & 0x08) ? 0x2000 : 0) + (y & 7) * 2);
    lastTileDataAddress = static_cast<uint16_t>(low + 1);
    const uint8_t lo = currentTileData0 = vram[low];
    const uint8_t hi = currentTileData1 = vram[low + 1u];
    // What the step-by-step fetcher leaves behind (its callers rule out the WX glitch).
    lastTileset = lcdc & 0x10;
    vramHalfLatch[1] = currentTile;
    if (cgbMode) vramHalfLatch[3] = a;
    vramHalfLatch[(low >> 12) & 3] = hi;
    cgbWXGlitch = false;
    const uint64_t extra = static_cast<uint64_t>((a & 7) << 2 | ((a & 0x80) ? 0x20 : 0)) * 0x0101010101010101ull;
    const auto& table = (a & 0x20) ? spreadMirrored : spread;
    const uint64_t pixels = table[lo] | table[hi] << 1 | extra;
    static_assert(std::endian::native == std::endian::little, "byte i of the word is pixel i");
    std::memcpy(bgFIFO.data(), &pixels, 8);
    bgFIFORead = 0;
    bgFIFOSize = 8;
    fetcherState = 0;
}

// A line's first dots when nothing can interrupt them: the rest of the lead-in, then the
// 8 queued pixels thrown away (as many of them fine-scroll discard as SCX mod 8 says)
// while the fetcher gets the first tile, pushed as the queue empties. Answers the dots
// used (0 when it does not apply).
int64_t GBMachine::startDrawingAtOnce(int64_t dots) {
    const uint8_t lcdc = io[0x40];
    if (pipeState != pipeLead || dots < pipeWait + 8 || bgFIFOSize != 8 || fetcherState != 0 || objFIFOSize ||
        insertBGPixel || wxJustChanged || wxTriggered || positionInLine != 240 || fetchQuirks())
        return 0;
    if (nVisibleObjs && (objectsX[0] >= 248 || objectsX[static_cast<size_t>(nVisibleObjs - 1)] < 8)) return 0;
    if (wyTriggered) {
        const int wx = io[0x4B];
        if ((lcdc & 0x20) && (wx < 7 || wx > 246)) return 0;
        if (!isCGB && !(lcdc & 0x20)) return 0;
    }
    const int64_t used = pipeWait + 8;
    const int scroll = io[0x43] & 7;
    pipeState = pipeMain;
    pipeWait = 0;
    windowIsBeingFetched = false;
    duringObjectFetch = objectFetchAborted = false;
    if (scroll) lineHasFractionalScrolling = true;
    fetchAndPushTile(io[0x43] >> 3);
    positionInLine = (256 - scroll) & 0xFF;
    return used;
}

// Whole tiles in the common case: a full background queue, no object or window due and
// the fetcher at the start of its next tile. Each 8 dots draw the queue's pixels while
// the fetcher gets the next tile, exactly as dot by dot (nothing changes the registers
// inside one catch-up). Answers the dots used.
int64_t GBMachine::drawTilesAtOnce(int64_t dots) {
    const uint8_t lcdc = io[0x40];
    if (pipeState != pipeMain || objFIFOSize || insertBGPixel || wxJustChanged || line >= 144 || fetchQuirks())
        return 0;
    if (!isCGB && wyTriggered && !(lcdc & 0x20)) return 0;
    const int wx = io[0x4B];
    // On the Color model WX near the position matters even once the window runs (WX glitch).
    const bool windowMayStart = wyTriggered && (lcdc & 0x20) && (!wxTriggered || isCGB);
    const bool objectsFetched = isCGB || (lcdc & 0x02);
    int64_t used = 0;
    while (dots - used >= 8) {
        const int p = positionInLine;
        if (p > 152 || bgFIFOSize != 8 || fetcherState != 0 || lcdX > 152) break;
        if (windowMayStart && wx >= p + 6 && wx <= p + (isCGB ? 17 : 14)) break;
        if (wxTriggered && wx == p + 7) break;
        while (nVisibleObjs && objectsX[static_cast<size_t>(nVisibleObjs - 1)] < p + 8) --nVisibleObjs;
        if (nVisibleObjs && objectsFetched && objectsX[static_cast<size_t>(nVisibleObjs - 1)] <= p + 15) break;

        // The queue's pixels through one palette: a push gives all 8 the same attributes.
        uint32_t lut[4];
        const uint8_t head = bgFIFO[static_cast<size_t>(bgFIFORead)];
        if (cgbMode) {
            std::memcpy(lut, &bgColours[static_cast<size_t>((head >> 2 & 7) * 4)], sizeof lut);
        } else if (!(lcdc & 1)) {
            lut[0] = lut[1] = lut[2] = lut[3] = backgroundColour(0);
        } else if (isCGB) {
            for (int c = 0; c < 4; ++c) lut[c] = bgColours[static_cast<size_t>((io[0x47] >> (2 * c)) & 3)];
        } else {
            std::memcpy(lut, bgColours.data(), sizeof lut);
        }
        uint32_t* out = &screen[static_cast<size_t>(line * 160 + lcdX)];
        for (int k = 0; k < 8; ++k) out[k] = lut[bgFIFO[static_cast<size_t>((bgFIFORead + k) & 7)] & 3];

        windowIsBeingFetched = false;
        duringObjectFetch = objectFetchAborted = false;
        fetchAndPushTile(((p + 1 + io[0x43] + 8 - (isCGB ? 1 : 0)) >> 3) & 31);
        positionInLine = p + 8;
        lcdX += 8;
        used += 8;
        if (positionInLine >= 160 - pixelLag() && mode == 3) {
            // STAT showed mode 0 as the queue reached the line's last pixels (one a dot).
            const int since = positionInLine - (160 - pixelLag());
            const int now = lineDot;
            lineDot = now + static_cast<int>(used) - since;
            showBlankMode();
            lineDot = now;
            if (since >= blankSourceDelay()) {
                blankSourceLate = false;
                updateStat();
            }
        }
        if (positionInLine == 160) break;  // the line's last pixel
    }
    return used;
}

// One dot of mode 3; true when the line's last pixel went out in it.
bool GBMachine::pipelineDot() {
    switch (pipeState) {
    case pipeLead:
        if (--pipeWait <= 0) pipeState = pipeMain;
        return false;
    case pipeWindowDelay:
        startWindow();
        pipeState = pipeMain;
        goto afterWindowCheck;
    case pipeObjWait:
        if (objectFetchAborted) goto render;
        goto objectWait;
    case pipeObjStart:
        if (objectFetchAborted) goto render;
        advanceFetcher();
        pipeWait = 4;
        pipeState = pipeObjFetch;
        return false;
    case pipeObjFetch:
        if (objectFetchAborted) goto render;
        if (pipeWait > 0) {
            // The row's two bytes are read 3 dots apart, each with the object size LCDC
            // has then (a dot sooner in the fetch on the Color).
            if (pipeWait == (isCGB ? 4 : 3)) objectDataLow = fetchVRAM(objectRowAddress());
            if (isCGB && pipeWait == 1) objectDataHigh = fetchVRAM(objectRowAddress() + 1);
            --pipeWait;
            return false;
        }
        if (!isCGB) objectDataHigh = fetchVRAM(objectRowAddress() + 1);
        fetchObject();
        pipeState = pipeMain;
        goto objectCheck;
    default:
        break;
    }
    if (wx166InterruptGlitch) raiseBlankSourceEarly();
    if (windowTriggerCheck()) {
        if (io[0x4B] == 0 && (io[0x43] & 7)) {
            pipeState = pipeWindowDelay;
            return false;
        }
        startWindow();
    }
afterWindowCheck:
    // A running window met again at its WX, just after the fetcher pushed a tile, adds a
    // pixel of colour 0 (both models).
    if (wxTriggered && !windowIsBeingFetched && fetcherState == 0 && bgFIFOSize == 8 &&
        io[0x4B] == ((positionInLine + 7) & 0xFF))
        insertBGPixel = true;
    // Objects the position has passed are dropped.
    while (nVisibleObjs && positionInLine + 8 < 241 && objectsX[static_cast<size_t>(nVisibleObjs - 1)] < positionInLine + 8)
        --nVisibleObjs;
    duringObjectFetch = true;
objectCheck:
    if (nVisibleObjs && (isCGB || (io[0x40] & 0x02))) {
        const uint8_t x = objectsX[static_cast<size_t>(nVisibleObjs - 1)];
        if (x == ((positionInLine + 8) & 0xFF) || (x == 0 && positionInLine + 8 >= 241)) {
            duringObjectFetch = true;
            pipeState = pipeObjWait;
            goto objectWait;
        }
    }
render:
    pipeState = pipeMain;
    duringObjectFetch = objectFetchAborted = false;
    renderPixel();
    advanceFetcher();
    return positionInLine == 160;
objectWait:
    // The object waits for the background fetcher to have its tile.
    advanceFetcher();
    if (fetcherState >= 6 && bgFIFOSize) pipeState = pipeObjStart;
    return false;
}

bool GBMachine::windowTriggerCheck() {
    const bool justChanged = wxJustChanged;
    wxJustChanged = false;
    wx166InterruptGlitch = false;
    // In a monochrome LCDC write's in-between dot the window starts only if both the old
    // and the new value enable it.
    const uint8_t enable = lcdcAhead < 0 ? io[0x40] : static_cast<uint8_t>(io[0x40] & lcdcAhead);
    if (wxTriggered || !wyTriggered || !(enable & 0x20)) return false;
    const int wx = io[0x4B];
    const int p = positionInLine;
    if (wx != 0) {
        if (isCGB ? wx > 166 : wx >= 166) {
            if (!isCGB && wx == 166 && p == 159) windowY = static_cast<uint8_t>(windowY + 1);
            return false;
        }
        // Positions wrap: WX 1-6 start the window in the first tile's discard. A
        // monochrome window can start a dot late (WX one less, not just written), from
        // the column it is at: no pixel already out is lost.
        if (wx != ((p + 7) & 0xFF) && (isCGB || wx != ((p + 6) & 0xFF) || justChanged)) return false;
    } else if (!(p == 249 || (p == 240 && (io[0x43] & 7)) || (p >= 241 && p <= 248))) {
        return false;
    }
    windowY = static_cast<uint8_t>(windowY + 1);
    windowTileX = 0;
    bgFIFOSize = 0;
    bgFIFORead = 0;
    // A window started at the last column leaves the pixel unsent this dot, and the next
    // dot raises the blank source as if mode 0 had come (Color model only reaches WX 166).
    if (wx == 166) wx166InterruptGlitch = true;
    return true;
}

void GBMachine::startWindow() {
    wxTriggered = true;
    fetcherState = 0;
    windowIsBeingFetched = true;
}

void GBMachine::advanceFetcher() {
    // In a monochrome LCDC write's in-between dot the fetcher has the new map, tile data
    // and window bits already.
    const uint8_t lcdc = lcdcAhead < 0 ? io[0x40] : static_cast<uint8_t>((io[0x40] & ~0x78) | (lcdcAhead & 0x78));
    switch (fetcherState) {
    case 0: {
        if (isCGB) updateWXGlitch();
        if (!(lcdc & 0x20)) wxTriggered = false;
        uint16_t address;
        if (wxTriggered) {
            address = static_cast<uint16_t>(((lcdc & 0x40) ? 0x1C00 : 0x1800) + windowTileX + (windowY & 0xF8) * 4);
            fetcherY = static_cast<uint8_t>(windowY);
        } else {
            const uint8_t y = static_cast<uint8_t>(io[0x42] + line);
            const int p = positionInLine;
            const int d = (isCGB && !duringObjectFetch) ? 1 : 0;
            const int column = (p >= 240 && p <= 247) ? io[0x43] >> 3 : ((p + io[0x43] + 8 - d) >> 3) & 31;
            address = static_cast<uint16_t>(((lcdc & 0x08) ? 0x1C00 : 0x1800) + column + (y & 0xF8) * 4);
            fetcherY = y;
        }
        lastTileIndexAddress = address;
        fetcherState = 1;
        return;
    }
    case 1:
        // With the WX glitch the tile number is not read: the last one stays.
        if (!cgbWXGlitch) {
            currentTile = fetchVRAM(lastTileIndexAddress);
            currentTileAttributes = cgbMode ? fetchVRAM(0x2000u + lastTileIndexAddress) : 0;
        }
        fetcherState = 2;
        return;
    case 2:
    case 4: {
        if (isCGB) updateWXGlitch();
        lastTileset = lcdc & 0x10;
        int y = wxTriggered ? windowY : static_cast<uint8_t>(io[0x42] + line);
        if (currentTileAttributes & 0x40) y ^= 7;
        const int base = (lcdc & 0x10) ? currentTile * 16 : 0x1000 + static_cast<int8_t>(currentTile) * 16;
        lastTileDataAddress = static_cast<uint16_t>(base + ((currentTileAttributes & 0x08) ? 0x2000 : 0) + (y & 7) * 2 +
                                                    (fetcherState == 4 ? 1 : 0));
        ++fetcherState;
        return;
    }
    case 3:
        fetcherDataByte(false);
        fetcherState = 4;
        return;
    case 5:
        fetcherDataByte(true);
        if (wxTriggered) windowTileX = static_cast<uint8_t>((windowTileX + 1) & 31);
        fetcherState = 6;
        [[fallthrough]];
    default:
        if (bgFIFOSize) return;
        if (!isCGB && wyTriggered && !(lcdc & 0x20) && !disableWindowPixelInsertionGlitch) {
            // A window switched off mid-line: a lone transparent pixel where it would start.
            int at = positionInLine + 7;
            if (io[0x4B] == (at >= 168 ? 0 : at)) {
                bgFIFO[7] = 0;
                bgFIFORead = 7;
                bgFIFOSize = 1;
                return;
            }
        }
        const uint8_t a = currentTileAttributes;
        const uint8_t extra = static_cast<uint8_t>((a & 7) << 2 | ((a & 0x80) ? 0x20 : 0));
        const uint8_t lo = currentTileData0, hi = currentTileData1;
        for (int i = 0; i < 8; ++i) {
            const int b = (a & 0x20) ? i : 7 - i;
            bgFIFO[static_cast<size_t>(i)] = static_cast<uint8_t>(((lo >> b) & 1) | ((hi >> b) & 1) << 1 | extra);
        }
        bgFIFORead = 0;
        bgFIFOSize = 8;
        fetcherState = 0;
        return;
    }
}

// Steps 3 and 5: a tile data byte. The Color model's quirks change what is read: the WX
// glitch copies the other byte; a tile-data-select change landing now, for a tile below
// 0x80 (whose data half, address bit 12, the select decides), moves the read into the
// other half of video RAM: the address taken before is read (its half's latch keeps
// the byte), and the fetcher gets the byte the other half last gave the display: from
// 0x9000 to 0x8000 the last object or 0x8000-area tile byte, from 0x8000 to 0x9000 the
// tile number (or, with a bank 1 tile, its attribute byte).
void GBMachine::fetcherDataByte(bool high) {
    uint8_t& out = high ? currentTileData1 : currentTileData0;
    if (cgbWXGlitch) {
        out = high ? currentTileData0 : currentTileData1;
        return;
    }
    if (tileSelGlitch && currentTile < 0x80 && lastTileset != ((io[0x40] & 0x10) != 0)) {
        const unsigned other = ((lastTileDataAddress >> 12) & 2) | (lastTileset ? 1 : 0);
        fetchVRAM(lastTileDataAddress);
        out = vramHalfLatch[other];
        return;
    }
    out = fetchVRAM(lastTileDataAddress);
}

void GBMachine::updateWXGlitch() {
    cgbWXGlitch = false;
    if (!(io[0x40] & 0x20) || !wyTriggered) return;
    const int p = positionInLine, wx = io[0x4B];
    if (wx) cgbWXGlitch = wx == ((p + (windowIsBeingFetched ? 1 : 0) + 7) & 0xFF);
    else cgbWXGlitch = ((p + 16) & 0xFF) < 9 || (p == 249 && lineHasFractionalScrolling);
}

// The fetcher's video RAM read when something else holds the bus: STOP blocks it, an
// HDMA byte takes it (the fetcher gets 0 and its address mixes into the HDMA's), and an
// OAM DMA from video RAM mixes its own address in and copies the byte into OAM. Only
// while STAT shows mode 3: in the dots the pixels lag behind mode 0 the fetcher makes
// reads the hardware made before it, so the blank's HDMA block meets none of them.
uint8_t GBMachine::fetchVRAMConflict(unsigned offset) {
    if (vramPPUBlocked) return 0xFF;
    if (hdmaInProgress && mode == 3) {
        addrForHdmaConflict = static_cast<uint16_t>(offset);
        return 0;
    }
    if (dmaIndex < 160 && dmaDelay == 0 && (dmaSource & 0xE000) == 0x8000) {
        const int k = (cpu.halted || cpu.stopped) ? 0 : 1;
        const unsigned s = static_cast<uint16_t>(dmaSource + dmaIndex - k) & 0x1FFF;
        if (!isCGB) {
            offset |= s;
        } else if (dmaPPUVramConflict) {
            offset = (offset & 0x2000) | (dmaPPUVramConflictAddr & 0x1FFF);
        } else if (dmaCycles == 0 || k == 0) {
            offset = (offset & 0x2000) | (offset & s);
            dmaPPUVramConflictAddr = static_cast<uint16_t>(offset);
            dmaPPUVramConflict = k == 1;
        } else {
            offset = (offset & 0x2000) | s;
        }
        const int dest = dmaIndex - k;
        if (dest >= 0 && dest < 160)
            oam[static_cast<size_t>(dest)] = vram[static_cast<size_t>(vramBank * 0x2000) + (offset & 0x1FFF)];
    }
    return vram[offset & 0x3FFF];
}

void GBMachine::raiseBlankSourceEarly() {
    wx166InterruptGlitch = false;
    const uint8_t stat = io[0x41];
    const bool lineNow = (stat & 0x08) || ((stat & 0x40) && (stat & 0x04));
    if (lineNow && !statLine) requestInterrupt(1);
    statLine = lineNow;
}

// Drawing ran past the line's last dot: the rest of the line stays white, and the next
// line starts straight in mode 3 with the objects of this one, without an object scan.
void GBMachine::overrunLine() {
    if (line < 144) {
        const uint32_t white = isCGB ? colour(0x7FFF) : sgb ? 0xFF000000u : 0xFFFFFFFFu;
        uint32_t* row = &screen[static_cast<size_t>(line * 160)];
        for (int x = lcdX; x < 160; ++x) row[x] = white;
    }
    nVisibleObjs = origNVisibleObjs;
    delayedGlitchHblankInterrupt = positionInLine >= 156 && positionInLine <= 239;
    ++line;
    lineHasFractionalScrolling = false;
    if (line == 144) {
        positionInLine = 240;
        duringObjectFetch = objectFetchAborted = false;
        if (delayedGlitchHblankInterrupt) raiseBlankSourceEarly();
        delayedGlitchHblankInterrupt = false;
        startLine();
        return;
    }
    io[0x44] = static_cast<uint8_t>(line);
    wyCheck();
    updateStat();
    // The blank interrupt the line owed comes as the next one starts.
    if (delayedGlitchHblankInterrupt) raiseBlankSourceEarly();
    delayedGlitchHblankInterrupt = false;
    lineDot = 0;
    bgFIFO.fill(0);
    bgFIFORead = 0;
    bgFIFOSize = 8;
    objFIFORead = objFIFOSize = 0;
    fetcherState = 0;
    positionInLine = 241;
    lcdX = 0;
    insertBGPixel = false;
    windowIsBeingFetched = false;
    disableWindowPixelInsertionGlitch = false;
    duringObjectFetch = objectFetchAborted = false;
    pipeState = pipeLead;
    pipeWait = 2 + pixelLag();
}

void GBMachine::stopDisplayBlocks(bool stopping) {
    if (!stopping || !isCGB) {
        oamPPUBlocked = vramPPUBlocked = cgbPalettesPPUBlocked = false;
        // The monochrome display stands still; its blank frames keep the rhythm of the
        // last vertical blank (with the display off, the count already runs).
        if (stopping && (io[0x40] & 0x80)) offDots = dotsSinceHandOff();
        return;
    }
    // The display reads 0xFF where the processor was allowed in when STOP came.
    const bool on = io[0x40] & 0x80;
    oamPPUBlocked = !(on && (mode == 2 || mode == 3));
    vramPPUBlocked = !(on && mode == 3);
    cgbPalettesPPUBlocked = !(on && mode == 3);
}

// A slice of STOP mode for the display: the Color display runs on with its blocks; the
// monochrome one stands still and hands off a blank frame every 70,224 dots.
void GBMachine::stoppedDisplay(int units) {
    if (isCGB) {
        // The paused OAM DMA still holds object memory for the scan.
        if (dmaIndex < 160 && dmaDelay == 0 && !oamPPUBlocked && (io[0x40] & 0x80)) {
            if (displayUnits >= 2) runDisplay();
            if (phase == 1 && mode == 2) noteHeldScan(std::min(84, lineDot + units / 2));
        }
        displayUnits += units;
        if (displayUnits >= displayDue) runDisplay();
        return;
    }
    offDots += units / 2;
    if (offDots < 70224) return;
    offDots -= 70224;
    frameReady = true;
    if (sgb) sgb->frameEnded(screen.data(), true);
    blankScreen();
}

// The list's last object's attributes; during an OAM DMA the fetch gets the pair of
// bytes the DMA is writing.
uint8_t GBMachine::objectFlags() const {
    const bool dma = dmaIndex < 160 && dmaDelay == 0;
    const size_t at = dma ? static_cast<size_t>(dmaIndex & 0xFE) : static_cast<size_t>(4 * visibleObjs[static_cast<size_t>(nVisibleObjs - 1)] + 2);
    return oamPPUBlocked ? 0xFF : oam[at + 1];
}

// The video RAM offset of the list's last object's row, its low byte: the object size
// counts as LCDC has it at the fetch step that reads.
unsigned GBMachine::objectRowAddress() const {
    const size_t n = static_cast<size_t>(nVisibleObjs - 1);
    const int height = (io[0x40] & 0x04) ? 16 : 8;
    const bool dma = dmaIndex < 160 && dmaDelay == 0;
    const size_t at = dma ? static_cast<size_t>(dmaIndex & 0xFE) : static_cast<size_t>(4 * visibleObjs[n] + 2);
    uint8_t tile = oamPPUBlocked ? 0xFF : oam[at];
    const uint8_t flags = oamPPUBlocked ? 0xFF : oam[at + 1];
    if (height == 16) tile &= 0xFE;
    int row = line + 16 - objectsY[n];
    if (flags & 0x40) row = ~row;
    unsigned address = static_cast<unsigned>(tile * 16 + (row & (height - 1)) * 2);
    if (cgbMode && (flags & 0x08)) address += 0x2000;
    return address;
}

// The list's last object joins the object queue.
void GBMachine::fetchObject() {
    const size_t n = static_cast<size_t>(nVisibleObjs - 1);
    const int index = visibleObjs[n];
    const uint8_t flags = objectFlags();
    const uint8_t lo = objectDataLow;
    const uint8_t hi = objectDataHigh;
    const uint8_t palette = cgbMode ? (flags & 7) : ((flags >> 4) & 1);
    const uint8_t priority = (!cgbMode || (io[0x6C] & 1)) ? 0 : static_cast<uint8_t>(index);
    while (objFIFOSize < 8) {
        objFIFO[static_cast<size_t>((objFIFORead + objFIFOSize) & 7)] = 0;
        ++objFIFOSize;
    }
    const uint8_t extra = static_cast<uint8_t>(palette << 2 | ((flags & 0x80) ? 0x20 : 0));
    for (int i = 0; i < 8; ++i) {
        const uint8_t c = static_cast<uint8_t>(((lo >> i) & 1) | ((hi >> i) & 1) << 1);
        if (!c) continue;
        const size_t slot = static_cast<size_t>(((flags & 0x20) ? i : 7 - i) + objFIFORead) & 7;
        if ((objFIFO[slot] & 3) && priority >= objFIFOPriority[slot]) continue;
        objFIFO[slot] = c | extra;
        objFIFOPriority[slot] = priority;
    }
    --nVisibleObjs;
}

void GBMachine::renderPixel() {
    const uint8_t lcdc = io[0x40];
    if (nVisibleObjs && objectsX[static_cast<size_t>(nVisibleObjs - 1)] == 0 && ((lcdc & 0x02) || isCGB)) return;
    if (!bgFIFOSize) return;
    uint8_t bg = 0;
    if (insertBGPixel) {
        insertBGPixel = false;
    } else {
        bg = bgFIFO[static_cast<size_t>(bgFIFORead)];
        bgFIFORead = (bgFIFORead + 1) & 7;
        --bgFIFOSize;
    }
    uint8_t obj = 0;
    if (objFIFOSize) {
        obj = objFIFO[static_cast<size_t>(objFIFORead)];
        objFIFORead = (objFIFORead + 1) & 7;
        --objFIFOSize;
        if (!(lcdc & 0x02)) obj = 0;
    }
    int p = positionInLine;
    if (p >= 240 && p <= 247) {
        const int scx = io[0x43] & 7;
        if ((p & 7) != scx) {
            const bool fetchingWindow = windowIsBeingFetched;
            windowIsBeingFetched = false;
            lineHasFractionalScrolling = true;
            if (p == 247) p = 240;
            else if (scx == 7 && (p & 7) == 6 && fetchingWindow) p = 249;
            else ++p;
        } else {
            p = 249;
        }
        positionInLine = p;
        return;
    }
    windowIsBeingFetched = false;
    if (p >= 248) {
        positionInLine = (p + 1) & 0xFF;
        return;
    }
    ++positionInLine;
    if (lcdX >= 160 || line >= 144) return;
    uint32_t colour = backgroundColour(bg);
    if (obj & 3) {
        const uint8_t bi = (cgbMode || (lcdc & 1)) ? (bg & 3) : 0;
        if (cgbMode) {
            if (!((lcdc & 1) && bi && ((bg & 0x20) || (obj & 0x20))))
                colour = objColours[static_cast<size_t>(obj >> 2 & 7) * 4 + (obj & 3)];
        } else if (!(bi && (obj & 0x20))) {
            const uint8_t pal = obj >> 2 & 1;
            if (isCGB) {
                const uint8_t reg = pal ? io[0x49] : io[0x48];
                colour = objColours[static_cast<size_t>(pal * 4 + ((reg >> (2 * (obj & 3))) & 3))];
            } else {
                colour = objColours[static_cast<size_t>(pal * 4 + (obj & 3))];
            }
        }
    }
    if (cgbPalettesPPUBlocked) colour = 0xFF000000u;
    screen[static_cast<size_t>(line * 160 + lcdX)] = colour;
    ++lcdX;
}

}  // namespace vantile::gb
