#pragma once
// The Virtual Boy's video processor: 256 KiB of video memory (two frame buffer pairs,
// characters, background maps, worlds and objects), its register window, the timing of a
// 20 ms frame (drawing in 28 blocks of 8 rows, then showing the left and the right eye),
// the display interrupts and the brightness levels. Times are processor cycles.

#include "emukit/StateMemories.hpp"
#include "emukit/StateSerializer.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

// For a picture loop: the fuzz build's compiler (clang at -O1) called the small helpers
// and std::array's operator[] it uses, for every few pixels; with this they are inlined
// into it, as other builds inline them already.
#if defined(__clang__)
#define VANTILE_VB_FLATTEN __attribute__((flatten))
#else
#define VANTILE_VB_FLATTEN
#endif

namespace vantile::vb {

// The zero halfwords the bytes at p start with, at most `most` (for the processor's
// counted runs of blank memory).
uint32_t zeroHalfwords(const uint8_t* p, uint32_t most);

class VIP {
public:
    static constexpr int64_t frameCycles = 400000;
    static constexpr int64_t none = std::numeric_limits<int64_t>::max();
    static constexpr int width = 384, height = 224;

    VIP();
    ~VIP();
    VIP(const VIP&) = delete;
    VIP& operator=(const VIP&) = delete;
    void reset();
    // Advances the frame timing to `now`; true when a new frame started.
    bool handleEvents(int64_t now);
    // The earliest cycle at which handleEvents has something to do.
    int64_t nextEvent() const;

    uint16_t readRegister(uint32_t offset) const;
    void writeRegister(uint32_t offset, uint16_t value);
    uint16_t read16(uint32_t offset) const;
    // How many halfwords from window offset `offset` on (at most `most`) read16 reads as 0,
    // up to the registers or the window's end at the latest.
    uint32_t zeroRun(uint32_t offset, uint32_t most) const;
    void write16(uint32_t offset, uint16_t value);
    void write8(uint32_t offset, uint8_t value);

    // `memories` false leaves out the video memory and the shown pictures (a load's
    // snapshot to go back to: a refused state never reaches them).
    void save(StateWriter& w, bool memories = true) const;
    // Refuses arrays of the wrong length and indices and times out of range; `now` is the
    // processor's clock, which every time here must lie within a frame of. The video
    // memory and the shown pictures are only noted where they lie in the record (`later`,
    // and takeShown for the pictures), to be copied once the whole record has read well.
    void load(StateReader& r, int64_t now, StateMemories& later);
    // The shown pictures the last load noted, copied in (their pixels kept to two bits).
    void takeShown();
    // Fuzz-only: takeShown for pictures that already hold the record's pixels but in its
    // bytes [from, to) (`record` the one the last load read): only those are copied.
    void takeShownWithin(const uint8_t* record, size_t from, size_t to);

    // Display level for a brightness sum 0-765.
    static int shade(int sum);
    std::array<int, 4> brightness() const;

    std::vector<uint16_t> vram;  // 0x20000 words
    uint16_t intpnd = 0, intenb = 0, displayControl = 0;
    uint16_t brta = 0, brtb = 0, brtc = 0, rest = 0, frmcyc = 0;
    bool xpen = false;
    int64_t sbcmp = 0;
    std::array<uint16_t, 4> spt{}, gplt{}, jplt{};
    uint16_t bkcol = 0, bkcolDrawn = 0;
    int64_t frameStart = 0, eventIndex = 0;
    bool fclk = false;
    uint16_t displayBusy = 0;
    int64_t frameCounter = 0, drawBuffer = 1;
    bool drawing = false;
    int64_t drawBlock = 0, nextBlock = 0;
    bool sbout = false;
    int64_t sboutEnd = none;
    bool overtime = false;
    std::array<std::vector<uint8_t>, 2> shown;  // width x height each, zero when built
    std::array<std::array<int, 4>, 2> shownBrightness{};
    std::array<bool, 2> shownOn{};
    std::function<void(bool)> irqChanged;
    std::vector<uint8_t> lineBuffer = std::vector<uint8_t>(2 * 8 * width, 0);  // 8 rows per eye

private:
    std::array<const uint8_t*, 2> shownFrom_{};  // in the record the last load read
    // Four pixels of a character row (one byte of it) in one palette: their shades and
    // which of them are opaque, one byte per pixel in screen order.
    struct PixelQuad {
        uint32_t shades = 0, opaque = 0;
    };
    // Per palette (GPLT0-3, then JPLT0-3), the quads of every character-row byte, rebuilt
    // when the palette register has changed since the last drawn block.
    std::array<std::array<PixelQuad, 256>, 8> quads_{};
    std::array<int, 8> quadPalette_{-1, -1, -1, -1, -1, -1, -1, -1};
    void updateQuads();
    // Per row of the block being drawn (eye * 8 + row), the 8-pixel groups still holding
    // an open pixel, bit g for pixels 8g..8g+7.
    std::array<uint64_t, 16> openGroups_{};

    void updateOutput();
    void showEye(int eye);
    void drawOneBlock();
    void drawBlockContents(int block);
    void drawBackground(uint32_t world, int y0);  // world: word index of its entry
    void drawObjects(int group, int y0);
    void startFrame();
};

}  // namespace vantile::vb
