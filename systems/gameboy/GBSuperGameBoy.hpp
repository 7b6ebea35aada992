#pragma once
// The Super Game Boy adapter on a monochrome machine: command packets sent through the
// joypad select lines, the four game palettes and their attribute map, multiplayer
// pads, screen masking, data transfers through the picture, and the 256 x 224 output
// with the border around the game.

#include <array>
#include <cstdint>
#include <vector>

#include "emukit/StateSerializer.hpp"

namespace vantile::gb {

class GBSuperGameBoy {
public:
    enum class Transfer : uint8_t { lowTiles, highTiles, border, palettes, attributes };
    static constexpr int width = 256;
    static constexpr int height = 224;

    GBSuperGameBoy();
    void reset();
    // Every processor write of JOYP, before the machine's own handling.
    void joypWritten(uint8_t value);
    // End of a frame: transfers, shade capture, the output picture.
    void frameEnded(const uint32_t* screen, bool incomplete);
    void render();
    // GB_SGB_LOG=joyp: one line on standard error per JOYP access in the frame range.
    void noteJoyp(bool write, uint8_t value, uint16_t pc) const;
    const bool logJoyp;
    const int64_t logFrom, logTo;
    void save(StateWriter& w) const;
    // False (reader failed, unit unchanged) for a block that does not fit.
    bool load(StateReader& r);

    std::vector<uint32_t> output;
    std::array<uint8_t, 112> command{};
    int64_t writeIndex = 0;
    bool readyForWrite = false;
    bool readyForStop = false;
    uint8_t lastSelect = 0x30;
    bool commandsDisabled = false;
    int64_t playerCount = 1;
    int64_t currentPlayer = 0;
    std::array<uint8_t, 3> otherKeys{};
    std::array<uint16_t, 16> palettes{};
    std::vector<uint16_t> systemPalettes = std::vector<uint16_t>(2048);
    std::array<uint8_t, 360> attributeMap{};
    std::vector<uint8_t> attributeFiles = std::vector<uint8_t>(4064);
    uint8_t mask = 0;
    int64_t transferCountdown = 0;
    Transfer transfer = Transfer::lowTiles;
    std::vector<uint8_t> pendingTiles = std::vector<uint8_t>(8192);
    std::vector<uint16_t> pendingMap = std::vector<uint16_t>(1024);
    std::vector<uint16_t> pendingPalettes = std::vector<uint16_t>(64);
    std::vector<uint8_t> tiles = std::vector<uint8_t>(8192);
    std::vector<uint16_t> map = std::vector<uint16_t>(1024);
    std::vector<uint16_t> borderPalettes = std::vector<uint16_t>(64);
    int64_t borderAnimation = 0;
    bool hasBorder = false;
    std::vector<uint8_t> shades = std::vector<uint8_t>(23040);
    int64_t frame = 0;

    // The border drawn with its fade (alpha 0 where transparent), redrawn only when the
    // fade step, the border data or the background colour change.
    std::vector<uint32_t> borderLayer = std::vector<uint32_t>(width * height, 0);
    bool borderDirty = true;
    int lastFade = -1;
    uint16_t lastBackground = 0;
    bool lastHasBorder = false;

private:
    void drawBorder(int fade);
    void execute();
    void setPalettes(int a, int b);
    void attributeBlocks();
    void attributeLines();
    void attributeDivide();
    void attributeCharacters();
    void applyAttributeFile(int n);
    void receiveTransfer(const uint32_t* screen);
    uint16_t word(int at) const { return static_cast<uint16_t>(command[static_cast<size_t>(at)] | command[static_cast<size_t>(at + 1)] << 8); }
};

}  // namespace vantile::gb
