#pragma once
// SAA5050 teletext character generator: one 7-bit code per character clock in, the
// 12 half-pixels of the current half-line out, with the row's control codes (colours,
// graphics, hold, flash, double height, conceal, backgrounds) applied along the row
// and the chip's diagonal rounding of the 5 x 10 letters.

#include "emukit/StateSerializer.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace vantile::bbc {

class SAA5050 {
public:
    enum class CharType : uint8_t { alphanumeric = 0, contiguous = 1, separated = 2 };

    // rom: 96 characters (codes 32-127) of 10 lines, 5 pixels in bits 4 (left) to 0;
    // missing bytes count as 0.
    explicit SAA5050(const std::vector<uint8_t>& rom);

    void resetLine();
    void characterData(int code);
    static uint16_t gfxData(int code, int line, bool separated);
    uint16_t pattern(int code, int halfLine) const { return rounded[static_cast<size_t>(code * 20 + halfLine)]; }

    void save(StateWriter& w) const;
    // ra >= 20 or a held character >= 128 fail the reader.
    void load(StateReader& r);

    std::array<uint16_t, 128 * 20> rounded{};
    int code = 0;
    int heldChar = 0x20;
    uint16_t charData = 0;
    int bit = 11;
    int ra = 0;
    int bg = 0, fg = 7, prevCol = 7;
    bool graphics = false, separated = false, flash = false, dblHeight = false;
    bool dblHeightBottomRow = false, dblHeightPrevRow = false, holdChar = false;
    int frameCount = 0;
    CharType nextCharType = CharType::alphanumeric;
    CharType currCharType = CharType::alphanumeric;
    CharType heldCharType = CharType::alphanumeric;

private:
    void controlCharacter(int c);
};

}  // namespace vantile::bbc
