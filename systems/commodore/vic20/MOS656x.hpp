#pragma once
// The VIC-20's video chip, NTSC 6560 or PAL 6561: fetches the character matrix and
// patterns through its own 14-bit address space, draws four pixels per processor cycle
// and makes the three square-wave voices and the noise voice. The machine calls tick()
// once per processor cycle and stores register writes directly.

#include "emukit/HotInline.hpp"
#include <array>
#include <cstdint>
#include <vector>

#include "emukit/BlipBuffer.hpp"
#include "emukit/StateSerializer.hpp"

namespace vantile::vic20 {

class MOS656x {
public:
    enum class Model : uint8_t { ntsc6560 = 0, pal6561 = 1 };

    // The machine's memory as the chip sees it: the fetch, and the colour nibble beside it.
    using Fetch = uint8_t (*)(void* owner, uint16_t address);

    explicit MOS656x(Model model);

    void reset();
    uint8_t read(uint16_t address) const {
        int r = address & 15;
        switch (r) {
            case 3: return static_cast<uint8_t>((registers[3] & 0x7F) | ((line & 1) << 7));
            case 4: return static_cast<uint8_t>((line >> 1) & 0xFF);
            case 8: return potX;
            case 9: return potY;
            default: return registers[static_cast<size_t>(r)];
        }
    }
    // One processor cycle: the fetch, four pixels, the voices, the beam.
    VANTILE_HOT void tick() {
        if (verticalDisplay && !fetching && column == 0 && cycle == (registers[0] & 0x7F) && (registers[2] & 0x7F)) {
            fetching = true;
            columnsThisLine = registers[2] & 0x7F;
            if (columnsThisLine > 64) columnsThisLine = 64;
            halfCycle = 0;
        }
        if (fetching) {
            // The matrix byte and its colour nibble, then the character's pattern line.
            if (halfCycle == 0) {
                const auto address = static_cast<uint16_t>(
                    (rowStart + (registers[5] & 0xF0) * 64 + column + (registers[2] & 0x80) * 4) & 0x3FFF);
                matrixByte = fetchByte(address);
                colourNibble = (mapped ? colourMemory[address & 0x3FF] : fetchColour(owner, address)) & 15;
                lastFetch = matrixByte;
                halfCycle = 1;
            } else {
                const int64_t a = charLine + (static_cast<int64_t>(registers[5]) << 10) +
                                  ((registers[3] & 1) ? matrixByte << 4 : matrixByte << 3);
                const uint8_t byte = fetchByte(static_cast<uint16_t>(a & 0x3FFF));
                lastFetch = byte;
                halfCycle = 0;
                if (++column >= columnsThisLine) fetching = false;
                pendingShift = byte;
                pendingColour = colourNibble;
                patternFetched = true;
            }
        }
        if (rowPixels) {
            const int64_t x0 = cycle * 4 - firstVisiblePixel;
            if (x0 >= 0 && x0 + 4 <= visibleWidth) {
                uint32_t* out = rowPixels + x0;
                if (shiftPixels == 0) {
                    const uint32_t border = palette[registers[15] & 7];
                    out[0] = out[1] = out[2] = out[3] = border;
                } else if (shiftPixels >= 4) {
                    // Four of the character's dots, worked out once per character and colours.
                    const uint32_t key = dotsKeyNow();
                    if (key != dotsKey) buildDots(key);
                    const uint32_t* dots = charDots + (8 - shiftPixels);
                    out[0] = dots[0];
                    out[1] = dots[1];
                    out[2] = dots[2];
                    out[3] = dots[3];
                    shiftPixels -= 4;
                } else {
                    drawCycle();
                }
            } else if (x0 <= -4 || x0 >= visibleWidth) {
                shiftPixels = shiftPixels > 4 ? shiftPixels - 4 : 0;
            } else {
                drawCycle();
            }
        } else {
            shiftPixels = shiftPixels > 4 ? shiftPixels - 4 : 0;
        }
        if (patternFetched) {
            // A character shows over the two cycles after its pattern fetch.
            patternFetched = false;
            shift = pendingShift;
            shiftColour = pendingColour;
            shiftPixels = 8;
        }
        // The four prescalers count together from reset (dividers 16, 8, 4 and 32), so
        // one 5-bit phase stands for all of them; nothing steps on three cycles of four.
        soundPhase = (soundPhase + 1) & 31;
        if ((soundPhase & 3) == 0) {
            // Voice 2 steps every fourth cycle, voice 1 every eighth, 0 every 16th, noise every 32nd.
            unsigned wrapped = ++voiceCounter[2] >= 128 ? 4u : 0u;
            if ((soundPhase & 7) == 0) {
                if (++voiceCounter[1] >= 128) wrapped |= 2;
                if ((soundPhase & 15) == 0) {
                    if (++voiceCounter[0] >= 128) wrapped |= 1;
                    if (soundPhase == 0 && ++voiceCounter[3] >= 128) wrapped |= 8;
                }
            }
            if (wrapped) stepVoices(wrapped);
        }
        if ((registers[14] & 15) != volumeSent) sendLevel();
        ++audioClock;
        if (++cycle == cyclesPerLine) {
            cycle = 0;
            endOfLine();
        }
    }

    // Points the drawing at the current line's row (after `pixels` changed buffers).
    // No row while drawing is off.
    void findRow() {
        int64_t row = line - firstVisibleLine;
        rowPixels = drawing && row >= 0 && row < visibleHeight ? pixels.data() + row * visibleWidth : nullptr;
    }
    // Skips drawing (while a tape loads fast); the beam and fetches still run.
    void setDrawing(bool on) {
        drawing = on;
        findRow();
    }
    bool isDrawing() const { return drawing; }

    void save(StateWriter& w) const;
    // Fails the reader on a field out of range and then keeps the previous state.
    void load(StateReader& r);

    Model model;
    int cyclesPerLine, linesPerFrame;
    double clock;
    int visibleWidth, visibleHeight, firstVisibleLine = 28, firstVisiblePixel;
    std::vector<uint32_t> pixels;

    Fetch fetch = [](void*, uint16_t) -> uint8_t { return 0xFF; };
    Fetch fetchColour = [](void*, uint16_t) -> uint8_t { return 0; };
    void* owner = nullptr;
    // When set, the fetches read these instead: sixteen 1 KiB pages of the chip's address
    // space (null ones give the last fetch) and the colour nibbles.
    bool mapped = false;
    std::array<const uint8_t*, 16> pages{};
    const uint8_t* colourMemory = nullptr;

    uint8_t potX = 0xFF, potY = 0xFF;
    std::array<uint8_t, 16> registers{};
    uint8_t lastFetch = 0xFF;
    int64_t line = 0, cycle = 0;
    bool frameDone = false, verticalDisplay = false;
    int64_t rowsDone = 0, charLine = 0, rowStart = 0;
    bool fetching = false;
    int64_t column = 0, columnsThisLine = 0, halfCycle = 0;
    uint8_t matrixByte = 0, colourNibble = 0, shift = 0, shiftColour = 0;
    int64_t shiftPixels = 0;
    uint8_t pendingShift = 0, pendingColour = 0;
    std::array<int32_t, 4> voiceCounter{};
    // The voices' prescalers as one phase: prescaler v is soundPhase modulo its divider.
    int32_t soundPhase = 0;
    std::array<uint8_t, 3> voiceShift{};
    uint32_t noiseLFSR = 0x7FFFF8;
    bool noiseOut = false;
    int64_t level = 0;
    float levelSent = 0;
    BlipBuffer audio;
    int64_t audioClock = 0;
    std::array<uint32_t, 16> palette{};

private:
    bool drawing = true;
    void endOfLine();
    // The voices in the mask whose counters passed 127 this cycle.
    void stepVoices(unsigned wrapped);
    void sendLevel();
    bool patternFetched = false;
    uint32_t* rowPixels = nullptr;
    uint8_t volumeSent = 0xFF;
    void drawCycle();
    VANTILE_HOT uint8_t fetchByte(uint16_t address) {
        if (!mapped) return fetch(owner, address);
        const uint8_t* page = pages[address >> 10];
        return page ? page[address & 0x3FF] : lastFetch;
    }
    // The shown character's pattern and colour with the colour registers that paint it.
    uint32_t dotsKeyNow() const {
        return shift | static_cast<uint32_t>(shiftColour) << 8 | static_cast<uint32_t>(registers[15]) << 12 |
               static_cast<uint32_t>(registers[14] & 0xF0) << 16;
    }
    void buildDots(uint32_t key);
    // The dots for dotsKey (all ones: none yet).
    uint32_t charDots[8] = {};
    uint32_t dotsKey = 0xFFFFFFFF;
};

}  // namespace vantile::vic20
