#pragma once
// Intel 8244, the Odyssey 2's video and sound chip: background, grid, twelve characters
// and four quads from the character ROM, four 8x8 minor objects, collisions, beam
// position, interrupts and one-bit sound from a 24-bit shift register. The picture is
// 243 lines of 360 palette indices, drawn lazily up to the beam whenever something
// visible is about to change.

#include "emukit/StateSerializer.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace vantile::odyssey2 {

class I8244 {
public:
    static constexpr int width = 360;
    static constexpr int height = 243;
    // Beam positions, in lines and in dots from a line's start (NOTES.md has the reasons).
    static constexpr int lastVisibleLine = height - 1;  // vertical blank follows it
    static constexpr int lineEventDot = 366;            // horizontal blank starts
    static constexpr int vblankIRQDot = 365;            // on the last visible line: vertical blank starts
    static constexpr int hstatusStartDot = 225;         // the horizontal status bit of $A1 rises

    I8244(bool pal, const std::vector<uint8_t>& charset);

    void reset();
    uint8_t read(int address);
    void write(int address, uint8_t value);

    bool vblank() const;
    bool hblank() const;
    // The line event at dot 366: the sound shifter.
    void hblankBegins();

    // Draws everything not yet drawn up to (vpos, hpos).
    void updatePartial(int vpos, int hpos);
    // Draws every line up to and including `line`.
    void updatePartial(int line);

    void save(StateWriter& w) const;
    // A bad block marks the reader failed and leaves the chip as it was.
    void load(StateReader& r);

    // The beam position (line, dot) now, and the luminance bit ORed into drawn pixels.
    std::function<std::pair<int, int>()> beam = [] { return std::pair<int, int>(0, 0); };
    std::function<void(bool)> irqChanged;
    std::function<uint8_t()> lum = [] { return uint8_t(0); };
    std::function<void(float)> soundChanged;

    const bool pal;
    const int htotal;
    const int vtotal;
    const int vblankEnd;
    const int hblankEnd;
    const int bgateStart;

    std::array<uint8_t, 256> reg{};
    std::array<uint16_t, 512> collisionMap{};
    std::array<uint8_t, 512> priorityMap{};
    uint8_t xBeamPos = 0, yBeamPos = 0;
    uint8_t controlStatus = 0;
    uint8_t collisionStatus = 0;
    bool shWritten = false, shPending = false;
    uint8_t shPrescaler = 0, shCount = 0;
    int shOutput = 0;
    std::array<uint8_t, 512> charset{};
    std::vector<uint8_t> bitmap;  // 360 x 243
    int lastPartialScan = 0;
    int partialScanHpos = 0;
    bool irqLine = false;

private:
    bool drewSomething_ = false;  // the line being drawn has entries in its maps

    static int fold(int address);
    int registerLine(int line, int dot) const;
    void updateToBeam();
    void reportSound();
    void setIRQ(bool level);
    void screenUpdate(int minX, int maxX, int minY, int maxY);
    void drawGrid(int y, int minX, int maxX);
    void drawMajor(int y, int minX, int maxX);
    void drawMinor(int y, int minX, int maxX);
    void drawCharacter(int y, int minX, int maxX, int yPos, int x, int pointer, int attribute, int priority);
};

}  // namespace vantile::odyssey2
