#pragma once
// The BBC Micro's video ULA: turns each screen byte into dots through its control
// register and 16-entry palette, or hands it to the SAA5050 in teletext mode, and owns
// the 768 x 544 picture. Dots are placed by counting 16 MHz dots from the last
// horizontal sync and scan lines from the last vertical sync, so the picture follows
// whatever timing a program gives the CRTC.

#include "emukit/StateSerializer.hpp"
#include "systems/bbcmicro/SAA5050.hpp"

#include <array>
#include <cstring>
#include <cstdint>
#include <vector>

namespace vantile::bbc {

class VideoULA {
public:
    static constexpr int width = 768, height = 544;
    static constexpr std::array<uint32_t, 8> colours{0xFF000000, 0xFFFF0000, 0xFF00FF00, 0xFFFFFF00,
                                                     0xFF0000FF, 0xFFFF00FF, 0xFF00FFFF, 0xFFFFFFFF};

    explicit VideoULA(SAA5050& saa);

    void reset();
    void write(int reg, uint8_t value);
    // One character's dots. Inline: the common character, between syncs with no cursor
    // and wholly inside or outside the picture, takes the short path here. Its short
    // path leaves the kept packed picture as it is: a caller drawing through it marks
    // the picture first (pictureMayChange), as BBCMicro's video runs do.
    void character(uint8_t byte, bool de, bool cursor, int ra, bool hsync, bool vsync, bool interlaced,
                   int crtcField);
    // A run of characters with no sync edge or cursor and the same enable and row line:
    // the same dots as `character` on each, with the checks made once.
    void plainRun(const uint8_t* bytes, int count, bool de, int ra, bool vsync, bool interlaced, int crtcField);
    void characterSlow(uint8_t byte, bool de, bool cursor, int ra, bool hsync, bool vsync, bool interlaced,
                       int crtcField);

    void save(StateWriter& w) const;
    // A palette or picture of another size, or counters out of range, fail the reader.
    void load(StateReader& r);
    // The picture may be drawn on from here: the packed copy a save keeps is stale.
    void pictureMayChange() { packedValid = false; }

    uint8_t control = 0;
    std::array<uint8_t, 16> palette{};
    std::array<int, 16> lookup{};
    int pixelsPerByte = 8;
    int pixelWidth = 1;
    int cursorWidth = 0;
    int cursorLeft = 0;
    SAA5050& saa;
    std::vector<uint32_t> frame;
    int dotsSinceHsync = 0;
    int lineSinceVsync = 1000;  // nothing is drawn before the first vertical sync
    bool hsyncWas = false, vsyncWas = false;
    int field = 0;
    bool interlacedNow = false;
    bool teletextLineStarted = false;
    uint8_t teletextPending = 0x20;
    // The frame row the current scan line draws on, or null outside the picture; set
    // whenever the line or field changes.
    uint32_t* lineRow = nullptr;
    void updateLineRow() {
        const int y = lineSinceVsync - topLines;
        lineRow = y >= 0 && y < pictureLines
                      ? frame.data() + static_cast<size_t>((2 * y + (interlacedNow ? field : 0)) * width)
                      : nullptr;
    }

    // The picture window: dots from the horizontal sync and lines from the vertical one.
    static constexpr int leftDots = 176, topLines = 30, pictureLines = 272;
    // Dot i of a teletext character shows half-pixel floor(3i / 4) of the 12 (16 dots;
    // 8 dots show the first 6).
    static constexpr uint8_t halfPixel[16] = {11, 11, 10, 9, 8, 8, 7, 6, 5, 5, 4, 3, 2, 2, 1, 0};

    // Sixteen dots of the border colour.
    static constexpr std::array<uint32_t, 16> blankDots = [] {
        std::array<uint32_t, 16> dots{};
        dots.fill(colours[0]);
        return dots;
    }();
    // Which of a teletext character's 16 dots are lit, by its 12 half-pixels (bit i: dot i).
    static constexpr std::array<uint16_t, 4096> teletextDots = [] {
        std::array<uint16_t, 4096> lit{};
        for (unsigned pattern = 0; pattern < 4096; ++pattern)
            for (unsigned i = 0; i < 16; ++i)
                if ((pattern >> halfPixel[i]) & 1) lit[pattern] = static_cast<uint16_t>(lit[pattern] | 1u << i);
        return lit;
    }();
    // Eight dots' masks (all ones where lit) by their lit bits.
    static constexpr std::array<std::array<uint32_t, 8>, 256> dotMasks = [] {
        std::array<std::array<uint32_t, 8>, 256> masks{};
        for (unsigned bits = 0; bits < 256; ++bits)
            for (unsigned i = 0; i < 8; ++i) masks[bits][i] = ((bits >> i) & 1) ? 0xFFFFFFFFu : 0u;
        return masks;
    }();

private:
    // The picture as saves hold it (each pixel's lit primaries), while packedValid: a
    // save then copies it, and a load redraws only the rows that differ from it (loads
    // and saves come in runs with no drawing between, a state's picture mostly the same).
    mutable std::vector<uint8_t> packed;
    mutable bool packedValid = false;
    void loadPicture(const std::vector<uint8_t>& from);
    void writeControl(uint8_t value);
    int dotsPerByte() const { return (control & 0x10) ? 8 : 16; }
    // Each byte's dots for the current control and palette (rebuilt after a write).
    void buildDotCache();
    std::array<std::array<uint32_t, 16>, 256> dotCache{};
    bool dotCacheValid = false;
    void updateLookup(int i) {
        uint8_t p = palette[static_cast<size_t>(i)];
        lookup[static_cast<size_t>(i)] = ((p & 8) && (control & 1)) ? (p & 7) : (~p & 7);
    }
};

[[gnu::always_inline]] inline void VideoULA::character(uint8_t byte, bool de, bool cursor, int ra, bool hsync, bool vsync, bool interlaced,
                                int crtcField) {
    if (vsync != vsyncWas || hsync != hsyncWas || cursor || cursorLeft != 0 ||
        ((control & 2) ? !teletextLineStarted && de : (ra & 8) != 0))
        return characterSlow(byte, de, cursor, ra, hsync, vsync, interlaced, crtcField);
    const int dots = (control & 0x10) ? 8 : 16;
    const int x = dotsSinceHsync - leftDots;
    const bool inWindow = lineRow && x + dots > 0 && x < width;
    if (inWindow && (x < 0 || x + dots > width))
        return characterSlow(byte, de, cursor, ra, hsync, vsync, interlaced, crtcField);
    if (dotsSinceHsync < 1 << 20) dotsSinceHsync += dots;
    const bool teletext = (control & 2) != 0;
    uint8_t pending = teletextPending;
    if (teletext) teletextPending = byte;
    if (teletext && de) {
        saa.code = pending & 0x7F;
        saa.characterData(saa.code);
    }
    if (!inWindow) return;
    uint32_t* row0 = lineRow + x;
    uint32_t* row1 = interlacedNow ? nullptr : row0 + width;
    // Whole characters of 8 or 16 dots go down as fixed-size copies.
    auto put = [&](const uint32_t* line) {
        if (dots == 8) {
            std::memcpy(row0, line, 8 * sizeof(uint32_t));
            if (row1) std::memcpy(row1, line, 8 * sizeof(uint32_t));
        } else {
            std::memcpy(row0, line, 16 * sizeof(uint32_t));
            if (row1) std::memcpy(row1, line, 16 * sizeof(uint32_t));
        }
    };
    if (!de) return put(blankDots.data());
    if (!teletext) {
        if (pixelWidth == 0) return;
        if (!dotCacheValid) buildDotCache();
        return put(dotCache[byte].data());
    }
    const uint32_t back = colours[static_cast<size_t>(saa.bg)];
    const uint32_t differ = back ^ colours[static_cast<size_t>(saa.prevCol)];
    const unsigned pattern = saa.charData;
    uint32_t line[16];
    if (pattern == 0 || differ == 0) {
        for (int i = 0; i < 16; ++i) line[i] = back;
    } else {
        const unsigned lit = teletextDots[pattern & 0xFFF];
        const uint32_t* low = dotMasks[lit & 0xFF].data();
        const uint32_t* high = dotMasks[lit >> 8].data();
        for (int i = 0; i < 8; ++i) line[i] = back ^ (differ & low[i]);
        for (int i = 0; i < 8; ++i) line[8 + i] = back ^ (differ & high[i]);
    }
    put(line);
}

}  // namespace vantile::bbc
