// The display: line timing (modes 2, 3, 0 and vertical blank), the STAT and vertical
// blank interrupts, and the picture, drawn a line at a time when mode 3 starts.
#include <algorithm>
#include <cmath>

#include "systems/gameboy/GBMachine.hpp"
#include "systems/gameboy/GBSuperGameBoy.hpp"

namespace vantile::gb {

namespace {

constexpr int lineDots = 456;
constexpr int oamScanDots = 80;

constexpr uint8_t colourCurve[32] = {0x00, 0x06, 0x0C, 0x14, 0x1C, 0x24, 0x2D, 0x38, 0x42, 0x4C, 0x58,
                                     0x64, 0x71, 0x7D, 0x89, 0x95, 0xA1, 0xAC, 0xB6, 0xC0, 0xCA, 0xD2,
                                     0xDA, 0xE1, 0xE8, 0xEE, 0xF3, 0xF7, 0xFA, 0xFC, 0xFE, 0xFF};

constexpr uint32_t dmgShades[4] = {0xFFFFFFFF, 0xFFAAAAAA, 0xFF555555, 0xFF000000};

}  // namespace

uint32_t GBMachine::colour(uint16_t c) const {
    int r = c & 31, g = (c >> 5) & 31, b = (c >> 10) & 31;
    if (colorCorrection == GameBoyColorCorrection::raw) {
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
    bool coincidence = io[0x44] == io[0x45];
    stat = static_cast<uint8_t>((stat & 0xF8) | (coincidence ? 4 : 0) | ((io[0x40] & 0x80) ? mode : 0));
    io[0x41] = stat;
    if (!(io[0x40] & 0x80)) {
        statLine = false;
        return;
    }
    bool lineNow = ((stat & 0x40) && coincidence) || ((stat & 0x08) && mode == 0) || ((stat & 0x10) && mode == 1) ||
                   ((stat & 0x20) && mode == 2);
    if (lineNow && !statLine) requestInterrupt(1);
    statLine = lineNow;
}

void GBMachine::setMode(int m) {
    mode = m;
    updateStat();
}

void GBMachine::writeLCDC(uint8_t value) {
    uint8_t old = io[0x40];
    io[0x40] = value;
    if ((old & 0x80) && !(value & 0x80)) {
        line = 0;
        lineDot = 0;
        io[0x44] = 0;
        mode = 0;
        offDots = 0;
        displayUnits = 0;
        updateStat();
    } else if (!(old & 0x80) && (value & 0x80)) {
        // The first line after switching on starts without an object scan.
        line = 0;
        lineDot = 0;
        io[0x44] = 0;
        windowLine = 0;
        windowTriggered = false;
        displayUnits = 0;
        mode = 0;
        dotsLeft = oamScanDots;
        phase = 1;
        firstFrameAfterOn = true;
        updateStat();
    }
    updateDisplayDue();
}

// Line 0 to 153, dot 0.
void GBMachine::startLine() {
    lineDot = 0;
    if (line < 144) {
        io[0x44] = static_cast<uint8_t>(line);
        if (line == io[0x4A]) windowTriggered = true;
        phase = 1;
        dotsLeft = oamScanDots;
        setMode(2);
    } else {
        io[0x44] = static_cast<uint8_t>(line);
        if (line == 144) {
            frameReady = true;
            requestInterrupt(0);
            // The object-scan STAT source also fires as vertical blank starts.
            if ((io[0x41] & 0x20) && !statLine) requestInterrupt(1);
            setMode(1);
            if (sgb) sgb->frameEnded(screen.data(), firstFrameAfterOn || cpu.stopped);
            firstFrameAfterOn = false;
        } else {
            updateStat();
        }
        // On line 153 LY shows 0 after a few dots.
        phase = line == 153 ? 4 : 5;
        dotsLeft = line == 153 ? 4 : lineDots;
    }
}

void GBMachine::displayEvent() {
    switch (phase) {
    case 1:  // object scan done: drawing
        renderLine();
        phase = 2;
        dotsLeft = mode3Length;
        setMode(3);
        break;
    case 2:  // drawing done: horizontal blank
        phase = 3;
        dotsLeft = lineDots - oamScanDots - mode3Length;
        setMode(0);
        hblankHDMA();
        break;
    case 3:  // end of a visible line
        ++line;
        startLine();
        break;
    case 4:  // line 153, LY turns to 0
        io[0x44] = 0;
        updateStat();
        phase = 5;
        dotsLeft = lineDots - 4;
        break;
    default:  // end of a vertical blank line
        if (line == 153) {
            line = 0;
            windowLine = 0;
            windowTriggered = false;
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
    displayDue = 2 * static_cast<int64_t>((io[0x40] & 0x80) ? dotsLeft : 70224 - offDots);
}

void GBMachine::runDisplay() {
    int64_t dots = displayUnits >> 1;
    displayUnits &= 1;
    if (!(io[0x40] & 0x80)) {
        offDots += static_cast<int>(dots);
        while (offDots >= 70224) {
            offDots -= 70224;
            frameReady = true;
            if (sgb) sgb->frameEnded(screen.data(), true);
        }
        updateDisplayDue();
        return;
    }
    while (dots >= dotsLeft) {
        dots -= dotsLeft;
        lineDot += dotsLeft;
        dotsLeft = 0;
        displayEvent();
    }
    dotsLeft -= static_cast<int>(dots);
    lineDot += static_cast<int>(dots);
    updateDisplayDue();
}

void GBMachine::renderLine() {
    const uint8_t lcdc = io[0x40];
    const int ly = line;
    const uint8_t scy = io[0x42], scx = io[0x43];
    const int wx = io[0x4B] - 7;
    const bool windowOn = (lcdc & 0x20) && windowTriggered && io[0x4B] <= 166;
    const bool colour = cgbMode;
    const bool bgEnabled = colour || (lcdc & 1);

    // Background and window: colour index, palette and priority per pixel.
    std::array<uint8_t, 160> bgIndex;
    std::array<uint8_t, 160> bgPalette;
    std::array<bool, 160> bgPriority;
    int windowStart = windowOn ? std::max(wx, 0) : 160;
    auto drawTiles = [&](int from, int to, uint16_t mapBase, int y, int xStart) {
        for (int x = from; x < to;) {
            int px = x - from + xStart;
            int tileX = (px >> 3) & 31;
            uint16_t mapAddress = static_cast<uint16_t>(mapBase + ((y >> 3) & 31) * 32 + tileX);
            uint8_t tile = vram[mapAddress & 0x1FFF];
            uint8_t attr = colour ? vram[0x2000 + (mapAddress & 0x1FFF)] : 0;
            int row = y & 7;
            if (attr & 0x40) row = 7 - row;
            uint16_t dataAddress = (lcdc & 0x10) ? static_cast<uint16_t>(tile * 16)
                                                 : static_cast<uint16_t>(0x1000 + static_cast<int8_t>(tile) * 16);
            size_t bank = (attr & 0x08) ? 0x2000 : 0;
            uint8_t lo = vram[bank + dataAddress + static_cast<size_t>(row * 2)];
            uint8_t hi = vram[bank + dataAddress + static_cast<size_t>(row * 2 + 1)];
            for (int bit = px & 7; bit < 8 && x < to; ++bit, ++x) {
                int shift = (attr & 0x20) ? bit : 7 - bit;
                bgIndex[static_cast<size_t>(x)] = static_cast<uint8_t>(((lo >> shift) & 1) | ((hi >> shift) & 1) << 1);
                bgPalette[static_cast<size_t>(x)] = attr & 7;
                bgPriority[static_cast<size_t>(x)] = attr & 0x80;
            }
        }
    };
    if (!bgEnabled) {
        bgIndex.fill(0);
        bgPalette.fill(0);
        bgPriority.fill(false);
    } else {
        drawTiles(0, windowStart, (lcdc & 0x08) ? 0x1C00 : 0x1800, (ly + scy) & 255, scx);
        if (windowStart < 160) {
            drawTiles(windowStart, 160, (lcdc & 0x40) ? 0x1C00 : 0x1800, windowLine, windowStart - wx);
        }
    }
    if (windowOn && wx < 160) ++windowLine;

    // Objects: up to ten on the line, in OAM order.
    int height = (lcdc & 0x04) ? 16 : 8;
    int count = 0;
    std::array<int, 10> objects{};
    for (int i = 0; i < 40 && count < 10; ++i) {
        int y = oam[static_cast<size_t>(4 * i)] - 16;
        if (ly >= y && ly < y + height) objects[static_cast<size_t>(count++)] = i;
    }
    int penalty = scx & 7;
    if (windowStart < 160) penalty += 6;
    for (int n = 0; n < count; ++n) {
        int x = oam[static_cast<size_t>(4 * objects[static_cast<size_t>(n)] + 1)];
        penalty += 11 - std::min(5, (x + scx) & 7);
    }
    mode3Length = std::min(172 + penalty, 289);

    std::array<uint8_t, 160> objIndex;
    std::array<uint8_t, 160> objPal;
    std::array<bool, 160> objBehind;
    std::array<uint8_t, 160> objOwnerX;
    const bool anyObjects = (lcdc & 0x02) && count > 0;
    if (anyObjects) {
        objIndex.fill(0);
        for (int n = 0; n < count; ++n) {
            int i = objects[static_cast<size_t>(n)];
            int y = oam[static_cast<size_t>(4 * i)] - 16;
            int x = oam[static_cast<size_t>(4 * i + 1)] - 8;
            uint8_t tile = oam[static_cast<size_t>(4 * i + 2)];
            uint8_t attr = oam[static_cast<size_t>(4 * i + 3)];
            int row = ly - y;
            if (attr & 0x40) row = height - 1 - row;
            if (height == 16) tile &= 0xFE;
            size_t bank = (colour && (attr & 0x08)) ? 0x2000 : 0;
            size_t address = bank + static_cast<size_t>(tile * 16 + row * 2);
            uint8_t lo = vram[address], hi = vram[address + 1];
            for (int bit = 0; bit < 8; ++bit) {
                int sx = x + bit;
                if (sx < 0 || sx >= 160) continue;
                int shift = (attr & 0x20) ? bit : 7 - bit;
                uint8_t index = static_cast<uint8_t>(((lo >> shift) & 1) | ((hi >> shift) & 1) << 1);
                if (!index) continue;
                size_t s = static_cast<size_t>(sx);
                if (objIndex[s]) {
                    // Monochrome: the smaller X wins, then OAM order; colour: OAM order.
                    if (colour || objOwnerX[s] <= oam[static_cast<size_t>(4 * i + 1)]) continue;
                }
                objIndex[s] = index;
                objPal[s] = colour ? (attr & 7) : ((attr >> 4) & 1);
                objBehind[s] = attr & 0x80;
                objOwnerX[s] = oam[static_cast<size_t>(4 * i + 1)];
            }
        }
    }

    uint32_t* out = &screen[static_cast<size_t>(ly * 160)];
    if (!anyObjects) {
        if (colour) {
            for (size_t x = 0; x < 160; ++x) out[x] = bgColours[static_cast<size_t>(bgPalette[x] * 4 + bgIndex[x])];
        } else if (isCGB) {
            for (size_t x = 0; x < 160; ++x) out[x] = bgColours[static_cast<size_t>((io[0x47] >> (2 * bgIndex[x])) & 3)];
        } else {
            for (size_t x = 0; x < 160; ++x) out[x] = bgColours[bgIndex[x]];
        }
    } else if (colour) {
        for (size_t x = 0; x < 160; ++x) {
            uint8_t bi = bgIndex[x];
            uint32_t c = bgColours[static_cast<size_t>(bgPalette[x] * 4 + bi)];
            if (objIndex[x]) {
                bool bgWins = (lcdc & 1) && bi && (bgPriority[x] || objBehind[x]);
                if (!bgWins) c = objColours[static_cast<size_t>(objPal[x] * 4 + objIndex[x])];
            }
            out[x] = c;
        }
    } else if (isCGB) {
        // Compatibility mode: palette registers pick entries of colour palettes 0 and 0/1.
        for (size_t x = 0; x < 160; ++x) {
            uint8_t bi = bgIndex[x];
            uint32_t c = bgColours[static_cast<size_t>((io[0x47] >> (2 * bi)) & 3)];
            if (objIndex[x] && !(objBehind[x] && bi)) {
                uint8_t reg = objPal[x] ? io[0x49] : io[0x48];
                c = objColours[static_cast<size_t>(objPal[x] * 4 + ((reg >> (2 * objIndex[x])) & 3))];
            }
            out[x] = c;
        }
    } else {
        for (size_t x = 0; x < 160; ++x) {
            uint8_t bi = bgIndex[x];
            uint32_t c = bgColours[bi];
            if (objIndex[x] && !(objBehind[x] && bi)) c = objColours[static_cast<size_t>(objPal[x] * 4 + objIndex[x])];
            out[x] = c;
        }
    }
}

}  // namespace vantile::gb
