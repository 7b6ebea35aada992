#pragma once
// The Neo Geo Pocket Color's video chip: 160 × 152 pixels from two scrolling tile planes
// and 64 sprites of 8 × 8, a window, a background colour and either 4,096-colour palettes
// or the monochrome console's shade palettes. Rows are built as pens (small integers) and
// turned into pixels through two tables that change only on palette writes.

#include "emukit/StateMemories.hpp"
#include "emukit/StateSerializer.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace vantile::ngp {

class K2GE {
public:
    static constexpr int width = 160;
    static constexpr int height = 152;
    static constexpr int penBackground = 216;
    static constexpr int penOutside = 217;

    K2GE();
    ~K2GE();  // the picture kept for the next machine (emukit/SpareBuffers.hpp)
    // A black picture made once, for screens to start as copies of: a fill pixel by pixel
    // is much of building a machine under the sanitizers.
    static const std::vector<uint32_t>& blackScreen();
    // A copy of it in a kept buffer where there is one: a fresh picture's pages each fault
    // in under the sanitizers.
    static std::vector<uint32_t> newBlackScreen();
    void reset();
    // Register writes (offsets 0x000-0xFFF); the rest of the memory is written directly.
    void write(uint32_t offset, uint8_t value);
    void lineStart(int line);

    // `picture` false leaves the picture out (a load's snapshot to go back to).
    void save(StateWriter& writer, bool picture = true) const;
    // Window fields outside 0-255 fail the reader; nothing is changed then. Given `later`,
    // the picture is only noted where it lies in the record, for the caller to copy once
    // the whole record has read well (nothing is read for it where the record has none).
    void load(StateReader& reader, StateMemories* later = nullptr);

    std::array<uint8_t, 0x4000> vram{};
    std::vector<uint32_t> screen;
    bool compat = false;
    int64_t windowLeft = 0, windowTop = 0, windowWidth = 0, windowHeight = 0;
    std::function<void(bool)> vblankPin = [](bool) {};
    std::function<void(bool)> hblankPin = [](bool) {};

    uint32_t colour(int index) const { return colours_[static_cast<size_t>(index & 0xFF)]; }
    int penColour(int pen) const { return penColour_[static_cast<size_t>(pen)]; }

private:
    struct Sprite {
        int data, x, y, index;
    };
    void rebuildColour(int entry);
    void setBackgroundPen();
    void drawRow(int y);
    void drawPlane(int base, int y, int scrollX, int scrollY, int palBase);
    void drawSprites(int priority, int y);

    std::array<int, 218> penColour_{};
    std::array<uint32_t, 256> colours_{};
    std::array<uint16_t, width> line_{};
    std::array<Sprite, 64> chosen_{};
};

}  // namespace vantile::ngp
