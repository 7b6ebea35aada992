#pragma once
// Motorola MC6847 video display generator (and the MC6847T1). No clock of its own:
// the machine calls hsync(true) at every line start and ends the sync itself. Each
// body line's display bytes are fetched through `input` when the line ends (or in
// pieces when the mode changes mid-line) and kept with their mode bytes; draw()
// composes the whole picture once per host frame from those samples.

#include "emukit/StateSerializer.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace vantile::coco {

class MC6847 {
public:
    static constexpr int width = 372;
    static constexpr int generatorSize = 96 * 12;
    // Mode pins.
    static constexpr uint8_t INV = 0x01, INT_EXT = 0x02, AS = 0x04, CSS = 0x08, GM0 = 0x10, GM1 = 0x20, GM2 = 0x40,
                             AG = 0x80;
    enum class Zone : int { topBorder = 0, body = 1, bottomBorder = 2, retrace = 3, vblank = 4 };

    MC6847(bool pal, bool t1);

    // The project's own glyph table laid out as the chip's character generator.
    static std::array<uint8_t, generatorSize> characterGenerator(bool t1);
    static const std::array<uint32_t, 16>& palette();

    const int height, linesTop, linesUntilVBlank, linesUntilRetrace, fieldSyncFallingEdgeLine;
    const bool pal, t1;
    static constexpr int paddingBottomStart = 266;

    std::function<uint8_t(uint32_t)> input;
    // The machine's own fetch, called in place of `input` where set: a plain call where
    // `input` is a std::function's dispatch for every display byte.
    uint8_t (*fetch)(void* context, uint32_t address) = nullptr;
    void* fetchContext = nullptr;
    std::function<void(bool)> hsyncOut, fsyncOut;
    std::function<void(int, bool)> armFieldSync;
    std::function<int()> clocksSinceHsync;

    int artifacting = 1;  // 0 off; the low bit picks the artifact phase
    int physicalScanline = 0, logicalScanline = 0;
    Zone zone = Zone::topBorder;
    bool horizontalSync = false, fieldSync = false;
    int partialScanlineClocks = 0;
    bool recordingScanline = false;
    int topBorderScanlines = 0, bodyScanlines = 0;
    uint16_t videoAddress = 0;
    uint8_t mode = 0;
    std::array<uint8_t, 192> sampleCount{};
    std::array<uint8_t, 192 * 32> lineModes{}, lineData{};

    void powerOn();
    void hsync(bool level);
    void setMode(uint8_t mask, bool on);
    void setGeometry(int top, int body);
    // `height` rows of 372 pixels.
    void draw(uint32_t* out);
    // The PAL sync gaps: lines on which the horizontal sync output does not move.
    bool syncSuppressed() const {
        return pal && (physicalScanline < 25 || (physicalScanline >= paddingBottomStart && physicalScanline <= 290));
    }

    void save(StateWriter& writer) const;
    // Refuses a zone, count or geometry the drawing could not use.
    void load(StateReader& reader);

private:
    struct Entry {
        int font = 0;
        uint8_t mask = 63, shift1 = 0, colorMask1 = 0;
        int base0 = 12, base1 = 13;
    };
    void nextScanline();
    void fieldSyncCheck();
    void recordBody(uint8_t m, int line, int c0, int c1);
    void recordPartial(int line, int c0, int c1);
    int emit(uint8_t m, int start, int count, uint32_t* out, int line) const;
    void artifacts(uint32_t* row, uint8_t m);
    void updateColors(uint32_t c0, uint32_t c1);
    uint32_t borderColor(uint8_t m) const;

    static const std::array<std::vector<uint8_t>, 7>& fontsFor(bool t1);
    const std::array<std::vector<uint8_t>, 7>* fonts_ = nullptr;
    std::array<Entry, 128> entries_;
    int savedArtifacting_ = -1;
    uint32_t savedC0_ = 0, savedC1_ = 0;
    std::array<uint32_t, 128> expandedColors_{};
    // What the last draw put into `drawnInto_`, so that unchanged pairs of lines are
    // not drawn again (a pair, because the PAL blend joins the two lines of one).
    const uint32_t* drawnInto_ = nullptr;
    int drawnArtifacting_ = -1;
    std::array<uint8_t, 192> drawnCount_{};
    std::array<uint8_t, 192 * 32> drawnModes_{}, drawnData_{};
    bool lineUnchanged(int line) const;
};

}  // namespace vantile::coco
