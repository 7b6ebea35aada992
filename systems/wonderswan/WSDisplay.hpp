#pragma once
// The WonderSwan's line renderer: two tile screens and up to 128 sprites (32 per line),
// drawn from the machine's port bytes and RAM one line at a time into a 224 x 144
// picture. Monochrome draws eight grey shades through palette ports; colour mode reads
// 12-bit palettes from RAM and allows 4-bit tiles.

#include <array>
#include <cstdint>
#include <vector>

namespace vantile::ws {

class WSMachine;

class WSDisplay {
public:
    static constexpr int width = 224;
    static constexpr int height = 144;

    explicit WSDisplay(WSMachine& machine);
    ~WSDisplay();
    WSDisplay(const WSDisplay&) = delete;
    WSDisplay& operator=(const WSDisplay&) = delete;

    // A white picture made once, for pictures to start as copies of: a fill pixel by
    // pixel is much of building a machine under the sanitizers.
    static const std::vector<uint32_t>& white() {
        static const std::vector<uint32_t> picture(width * height, 0xFFFFFFFFu);
        return picture;
    }

    WSMachine& machine;
    std::vector<uint32_t> picture;  // width x height, white when built
    std::array<uint8_t, 512> sprites{};  // the latched sprite table
    int spriteCount = 0;

    // Copies the sprite table for the coming frame (after line 142).
    void latchSprites();
    void renderLine(int line);
    // Line 0 is drawn as the frame before ends, as the line counter reaches it; it is held
    // apart until the new frame starts, so the picture of the frame ending stays whole.
    std::array<uint32_t, width> firstLine{};
    void renderFirstLine();
    void showFirstLine();

private:
    struct Source;
    void draw(int line, uint32_t* row);
    void render(int line, const Source& source, uint32_t* row);
    void spritePass(int line, const Source& source);

    std::array<uint32_t, width> lineColour{};
    std::array<uint32_t, width> spriteColour{};
    std::array<uint8_t, width> spriteLayer{};  // 0 none, 1 behind screen 2, 2 in front
};

}  // namespace vantile::ws
