/*
 * Turns the machine's screen memory and border colour into 32-bit pixels as frame time passes. The
 * constructor fixes the palette and the start time of the display lines; renderTo then goes from
 * the stored line and unit up to the time asked for and hands the pieces to draw, which reads the
 * machine as it is at that moment. A change to screen memory or border therefore has to come after
 * renderTo, or it shows too early. save and load carry the position, the fetched bytes and the
 * pixels, so that a frame can go on from its middle.
 */
#include "systems/zxspectrum/SpectrumVideo.hpp"

#include "systems/zxspectrum/SpectrumMachine.hpp"

#include <algorithm>

namespace vantile::zx {

SpectrumVideo::SpectrumVideo(SpectrumMachine& owner)
    : machine(owner), pixels(static_cast<size_t>(width) * height), timing(owner.timing) {
    for (int i = 0; i < 16; ++i) {
        // Bit 1 is red, bit 2 green and bit 0 blue: colour 2 gives 0xFFC00000 and its bright form
        // 10 gives 0xFFFF0000. Colours 0 and 8 are the same black.
        uint32_t on = i >= 8 ? 0xFF : 0xC0;
        uint32_t r = (i & 2) ? on : 0, g = (i & 4) ? on : 0, b = (i & 1) ? on : 0;
        palette[static_cast<size_t>(i)] = 0xFF000000u | r << 16 | g << 8 | b;
    }
    for (int n = 0; n < height; ++n)
        lineStart[static_cast<size_t>(n)] =
            timing.paperStartT - SpectrumTiming::borderLines * timing.lineLength - SpectrumTiming::leftBorderT +
            static_cast<int64_t>(n) * timing.lineLength;
    clear();
}

void SpectrumVideo::clear() {
    std::fill(pixels.begin(), pixels.end(), palette[7]);
    line = height;
    unit = 0;
    flashInverted = false;
}

void SpectrumVideo::renderTo(int64_t t) {
    if (!drawing) return;
    const int64_t target = std::min(t, timing.frameLength());
    while (line < height) {
        int64_t d = target - lineStart[static_cast<size_t>(line)];
        if (d <= 0) return;
        // The rest of the line's T-states, past the 176 drawn, show nothing and are skipped.
        if (d > lineUnits) d = lineUnits;
        if (unit < d) {
            draw(static_cast<int>(line), unit, d);
            unit = d;
        }
        if (unit < lineUnits) return;
        line += 1;
        unit = 0;
    }
}

void SpectrumVideo::draw(int displayLine, int64_t from, int64_t to) {
    uint32_t* row = pixels.data() + static_cast<size_t>(displayLine) * width;
    const uint32_t border = palette[static_cast<size_t>(machine.borderColour & 7)];
    if (displayLine < SpectrumTiming::borderLines ||
        displayLine >= SpectrumTiming::borderLines + SpectrumTiming::paperLines) {
        std::fill(row + 2 * from, row + 2 * to, border);
        return;
    }
    int64_t u = from;
    if (u < SpectrumTiming::leftBorderT) {
        int64_t end = std::min<int64_t>(to, SpectrumTiming::leftBorderT);
        std::fill(row + 2 * u, row + 2 * end, border);
        u = end;
    }
    const int64_t paperEnd = std::min<int64_t>(to, SpectrumTiming::leftBorderT + SpectrumTiming::paperLineT);
    if (u < paperEnd) {
        const int y = displayLine - SpectrumTiming::borderLines;
        const uint8_t* screen = machine.screenMemory;
        // The bitmap's rows are interleaved: y = 100 gives 2048 + 1024 + 128 = 3200, while its
        // attributes lie at 6144 + 12 * 32 = 6528.
        const int bitmap = ((y & 0xC0) << 5) | ((y & 7) << 8) | ((y & 0x38) << 2);
        const int attributes = 0x1800 + (y / 8) * 32;
        while (u < paperEnd) {
            const int64_t p = u - SpectrumTiming::leftBorderT;
            // Two columns are fetched together at the start of eight T-states and kept in members,
            // because a call may end between them. A later write to the second column comes too
            // late to show.
            if ((p & 7) == 0) {
                const int col = static_cast<int>(p >> 2);
                pixels0 = screen[bitmap + col];
                attr0 = screen[attributes + col];
                pixels1 = screen[bitmap + col + 1];
                attr1 = screen[attributes + col + 1];
            }
            // The rest of this column's four T-states (eight pixels) at once.
            const bool second = (p & 7) >= 4;
            const int64_t end = std::min<int64_t>(paperEnd, u + (4 - (p & 3)));
            const uint8_t byte = second ? pixels1 : pixels0;
            const uint8_t attr = second ? attr1 : attr0;
            const int bright = (attr & 0x40) ? 8 : 0;
            uint32_t ink = palette[static_cast<size_t>((attr & 7) + bright)];
            uint32_t paper = palette[static_cast<size_t>(((attr >> 3) & 7) + bright)];
            if ((attr & 0x80) && flashInverted) std::swap(ink, paper);
            const uint32_t difference = ink ^ paper;
            uint32_t* out = row + 2 * u;
            // Two pixels go by per T-state: starting at p & 3 = 1 leaves bits 5 to 0, six pixels.
            for (int bit = 7 - 2 * static_cast<int>(p & 3), n = static_cast<int>(2 * (end - u)); n > 0; --n, --bit)
                *out++ = paper ^ (difference & (0u - ((byte >> bit) & 1u)));
            u = end;
        }
    }
    if (u < to) std::fill(row + 2 * u, row + 2 * to, border);
}

void SpectrumVideo::save(StateWriter& w) const {
    w.integer(line);
    w.integer(unit);
    w.u8(pixels0);
    w.u8(attr0);
    w.u8(pixels1);
    w.u8(attr1);
    w.boolean(flashInverted);
    w.raw(pixels.data(), pixels.size() * 4);
}

void SpectrumVideo::load(StateReader& r) {
    int64_t newLine = r.integer();
    int64_t newUnit = r.integer();
    uint8_t p0 = r.u8(), a0 = r.u8(), p1 = r.u8(), a1 = r.u8();
    bool flash = r.boolean();
    // Checked before the pixels or the position are touched. A line equal to height is valid and
    // means the frame is finished.
    if (r.failed() || newLine < 0 || newLine > height || newUnit < 0 || newUnit > lineUnits) {
        r.fail();
        return;
    }
    r.raw(pixels.data(), static_cast<int64_t>(pixels.size() * 4));
    line = newLine;
    unit = newUnit;
    pixels0 = p0;
    attr0 = a0;
    pixels1 = p1;
    attr1 = a1;
    flashInverted = flash;
}

}  // namespace vantile::zx
