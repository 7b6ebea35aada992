#pragma once
// The Intellivision's Standard Television Interface Chip: 64 registers, 512 bytes of
// graphics RAM, the 2 KB graphics ROM, the machine's copy of the background table, and
// once per frame the whole picture as colour indices with the eight moving objects and
// their collision bits. A picture byte holds the colour in bits 3-0; bit 4 marks a
// foreground pixel of the background cards (MOB priority and background collisions).

#include "emukit/StateSerializer.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace vantile::intv {

class STIC {
public:
    static constexpr int width = 189;
    static constexpr int height = 240;
    static constexpr uint8_t foreground = 0x10;
    static const std::array<uint32_t, 16> palette;

    struct MOB {
        int x = 0, y = 0;
        bool visible = false, interacts = false, wide = false, flipX = false, flipY = false, tall = false;
        bool doubleHeight = false, quadHeight = false, behind = false, fromGRAM = false;
        int card = 0;
        uint8_t colour = 0;
    };

    explicit STIC(const std::vector<uint8_t>& grom);

    void write(int reg, uint16_t value);
    uint16_t peek(int reg) const;
    void render();
    void clear();  // power-on: everything but the graphics ROM
    MOB mob(int i) const;

    void save(StateWriter& w) const;
    // Marks the reader failed and changes nothing when a size does not fit.
    void load(StateReader& r);

    std::array<uint8_t, 2048> grom{};
    std::array<uint8_t, 512> gram{};
    std::array<uint16_t, 64> registers{};
    bool colorStackMode = false;
    bool displayEnabled = false;
    std::array<uint16_t, 240> backtab{};
    std::vector<uint8_t> pixels = std::vector<uint8_t>(width * height, 0);

private:
    int hd() const { return registers[0x30] & 7; }
    int vd() const { return registers[0x31] & 7; }
    void renderColorStack();
    void renderForegroundBackground();
    void renderMOBs();
    void drawBorders();
    void buildShape(int i, const MOB& m);
    void plotCard(int row, int column, const uint8_t* card, uint8_t fg, uint8_t bg);

    std::array<std::array<bool, 2048>, 8> shapes_{};
};

}  // namespace vantile::intv
