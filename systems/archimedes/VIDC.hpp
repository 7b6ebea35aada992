#pragma once
// The video and sound controller's write-only registers, and the 768 x 576 picture it
// draws from each line of video DMA (two picture rows per video line, sampled at a
// fixed 16 MHz). Also the log-to-linear sound table and the stereo panning tables.

#include "emukit/StateMemories.hpp"
#include "emukit/StateSerializer.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace vantile::arc {

class VIDC {
public:
    static constexpr int width = 768, height = 576;

    VIDC();
    void reset();
    void write(uint32_t value);
    int bytesPerLine() const;
    // pixels / cursor may be null: no data for this line.
    void drawLine(int line, const uint8_t* pixels, const uint8_t* cursor, int field);
    std::vector<int64_t> modeKey() const;
    std::pair<int, int> cursorPosition() const;
    std::array<int, 4> displayRect() const;
    int rate() const { return rates[control & 3]; }
    int bitsPerPixel() const { return 1 << (control >> 2 & 3); }
    int offset() const { return offsets[control >> 2 & 3]; }
    // `memories` false leaves the picture out; a load given StateMemories notes it there
    // (copied once the whole state has read well), else copies it.
    void save(StateWriter& w, bool memories = true) const;
    void load(StateReader& r, StateMemories* memories = nullptr);  // refuses stereo images beyond 7 and out-of-range registers

    static const std::array<float, 256>& soundLevels();
    static constexpr std::array<float, 8> panLeft{0.5f, 1.0f, 0.83f, 0.67f, 0.5f, 0.33f, 0.17f, 0.0f};
    static constexpr std::array<float, 8> panRight{0.5f, 0.0f, 0.17f, 0.33f, 0.5f, 0.67f, 0.83f, 1.0f};
    static constexpr std::array<int, 4> rates{8, 12, 16, 24};
    static constexpr std::array<int, 4> offsets{19, 11, 7, 5};
    static uint32_t convert(uint16_t c) {
        return 0xFF000000u | uint32_t(c & 15) * 17 << 16 | uint32_t(c >> 4 & 15) * 17 << 8 | uint32_t(c >> 8 & 15) * 17;
    }

    std::array<uint16_t, 16> palette{};
    uint16_t border = 0;
    std::array<uint16_t, 4> cursorColours{};
    std::array<int64_t, 8> stereo{};
    std::array<int64_t, 16> timing{};
    int64_t cursorStartFine = 0, soundFrequency = 0;
    uint32_t control = 0;
    std::array<uint32_t, 16> rgb{};
    uint32_t borderRGB = 0xFF000000;
    std::array<uint32_t, 4> cursorRGB{};
    std::vector<uint32_t> frame;

private:
    void convertAll();
    // Colours of `count` pixels from pixel p of the line's data.
    void decode(const uint8_t* pixels, int64_t p, int count, uint32_t* out);
    std::array<uint32_t, 2048> decoded{};  // one line's pixels for the other pixel rates
    void buildByteColours(int bits);
    bool unchanged(int line, const uint8_t* pixels, const uint8_t* cursor, bool copy);
    // What each of the 288 rows was last drawn from; `version` counts register writes.
    struct LineKey {
        uint64_t version = 0;
        bool hasPixels = false, hasCursor = false, copied = false;
        std::vector<uint8_t> bytes;
        std::array<uint8_t, 8> cursor{};
    };
    std::vector<LineKey> lineKeys = std::vector<LineKey>(288);
    uint64_t version = 1;
    // Each byte's pixel colours at byteColoursBits per pixel (0: rebuild, the palette changed).
    std::array<uint32_t, 256 * 8> byteColours{};
    int byteColoursBits = 0;
};

}  // namespace vantile::arc
