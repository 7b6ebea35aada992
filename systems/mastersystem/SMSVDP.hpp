#pragma once
// The Master System / Game Gear video chip, clocked in Z80 cycles. Each line is drawn
// into palette indices when the beam enters it and turned into ARGB lazily, only as far
// as the beam has got, so mid-line colour changes land at the right spot. Work happens
// at a handful of fixed cycle positions within the 228-cycle line.

#include "emukit/Coverage.hpp"
#include "emukit/StateSerializer.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace vantile::sms {

class SMSVDP {
public:
    enum class Kind : uint8_t { sms2, gameGear };

    static constexpr int cyclesPerLine = 228;
    static constexpr int screenWidth = 256;
    static constexpr int screenHeight = 240;

    SMSVDP(Kind kind, bool ggMode, bool pal);

    // Clears whole memories and the picture (of the picture only the rows drawn or loaded
    // since it was last cleared): no coverage hooks per pixel in the fuzz build.
    VANTILE_NO_COVERAGE void reset();
    // The chip as built for another console or region, in this one's memory blocks.
    void rebuild(Kind kind, bool ggMode, bool pal);
    // Opaque black over all of `pixels` (fillByCopies).
    static void fillBlack(std::span<uint32_t> pixels);

    // The beam moves on by `cycles` Z80 cycles.
    void advance(int cycles) {
        if (lineCycle + cycles < nextEvent_) {
            lineCycle += cycles;
            return;
        }
        advanceSlow(cycles);
    }

    uint8_t readData() {
        latch = false;
        uint8_t v = readBuffer;
        readBuffer = vram[static_cast<size_t>(address)];
        address = (address + 1) & 0x3FFF;
        return v;
    }
    void writeData(uint8_t value);
    void writeControl(uint8_t value);
    uint8_t readStatus();
    uint8_t vCounter(int forLine) const;

    bool interruptLine() const {
        return (frameIntPending && (regs[1] & 0x20)) || (lineIntPending && (regs[0] & 0x10));
    }
    int activeLines() const;
    // Brings the picture of the current line up to the beam.
    void flushOutput();

    void save(StateWriter& w) const;
    // Marks the reader failed on a state that does not fit; the caller restores.
    void load(StateReader& r);

    Kind kind;
    bool ggMode;
    bool pal;
    int totalLines;

    std::vector<uint8_t> vram = std::vector<uint8_t>(16384);
    std::array<uint8_t, 64> cram{};
    std::array<uint32_t, 32> colours{};
    std::array<uint8_t, 16> regs{};
    int address = 0;
    int code = 0;
    bool latch = false;
    uint8_t readBuffer = 0;
    uint8_t cramLatch = 0;
    bool frameIntPending = false;
    bool lineIntPending = false;
    bool spriteOverflow = false;
    bool spriteCollision = false;
    int line = 0;
    int lineCycle = 0;
    int lineCounter = 255;
    bool pictureDone = false;
    uint8_t latchedXScroll = 0;
    uint8_t latchedVScroll = 0;
    uint8_t hCounterLatch = 0;
    std::vector<uint32_t> screen;  // written by the chip alone (reset clears the rows it wrote)
    std::array<uint8_t, 256> lineIndices{};
    bool lineReady = false;
    int outputX = 0;
    int collisionPixel = -1;
    int nextSpriteCount = 0;
    std::array<int, 8> nextSpriteX{}, nextSpriteRow{};
    int spriteCount = 0;
    std::array<int, 8> spriteX{}, spriteRow{};
    bool irqChanged = false;
    bool hasLegacyPixels = false;
    std::array<uint32_t, 256> legacyPixels{};

    static uint32_t tmsColour(int n);

private:
    void advanceSlow(int cycles);
    int nextEventAfter(int cycle) const {
        if (lineReady && cycle < 171) return 171;
        if (cycle < 210) return 210;
        if (cycle < 211) return 211;
        if (cycle < 213) return 213;
        return 228;
    }
    void event(int position);
    void beginLine();
    void renderLine();
    void renderLegacyLine(uint8_t backdrop);
    void evaluateSprites(int forLine);
    void flushOutput(int upTo);
    void updateColour(int index);
    void refreshAllColours();

    int nextEvent_ = 171;
    // The rows of `screen` drawn or loaded since it was last cleared lie in [0, drawnRows_):
    // after a clear the beam starts at line 0 and a frame's lines count up, and a load
    // marks them all.
    int drawnRows_ = screenHeight;
    std::array<uint8_t, 256> priorityFlags_{};  // 0 or 1
    std::array<bool, 256> takenFlags_{};
};

}  // namespace vantile::sms
