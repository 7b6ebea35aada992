#pragma once
// The VIC-II video chip (PAL 6569 or NTSC 6567R8), stepped once per system clock cycle
// before the processor's access: the cycle's memory accesses (sprite pointers and data,
// character pointers on bad lines, graphics), the bus request BA, the interrupt output
// and the cycle's eight pixels into a 384-pixel-wide frame buffer.

#include "emukit/HotInline.hpp"
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "emukit/StateSerializer.hpp"

namespace vantile::c64 {

class MOS6569 {
public:
    enum class Model { pal6569, ntsc6567R8 };

    explicit MOS6569(Model model = Model::pal6569);
    ~MOS6569();  // its picture storage kept for the next chip (SpareBuffers)
    // Declared, as the destructor would leave moves to copies: a state load moves a chip
    // it read into this one.
    MOS6569(const MOS6569&) = default;
    MOS6569& operator=(const MOS6569&) = default;
    MOS6569(MOS6569&&) = default;
    MOS6569& operator=(MOS6569&&) = default;

    void reset();
    // One cycle. Most cycles of a line only fetch graphics and character pointers and set
    // BA; the rest (line events, sprite accesses, the line end) take the full path.
    VANTILE_HOT void tick() {
        const int c = cycle;
        if (!(cycleBits[static_cast<size_t>(c)] & plainCycle)) [[unlikely]] {
            // A sprite access cycle of a sprite without DMA only fetches the pointer (if any).
            if ((cycleBits[static_cast<size_t>(c)] & spriteCycle) && !(dmaMask & cycleSprite[static_cast<size_t>(c)])) {
                if (int n = pAccessSprite[static_cast<size_t>(c)]; n >= 0)
                    spritePointer[static_cast<size_t>(n)] = fetch((regs[0x18] >> 4) * 0x400 + 0x3F8 + n);
                ba = (dmaMask & baSprites[static_cast<size_t>(c)]) == 0;
                if (irqEnable & 0x06) drawUpTo(c + 1);
                ++cycle;
                return;
            }
            tickFull();
            return;
        }
        if (cycleBits[static_cast<size_t>(c)] & graphicsCycle) graphicsAccess(c - 16);
        if (badLine && c >= 15 && c <= 54 && vmli < 40)
            matrixLine[static_cast<size_t>(vmli)] =
                static_cast<uint16_t>(fetch((regs[0x18] >> 4) * 0x400 + vc) | ((colourRAM[vc & 0x3FF] & 0x0F) << 8));
        ba = (badLine && c >= 12 && c <= 54) ? false : (dmaMask & baSprites[static_cast<size_t>(c)]) == 0;
        if (irqEnable & 0x06) drawUpTo(c + 1);
        ++cycle;
    }
    // Draws the cycles of this line already run: pixels are drawn in runs, caught up before
    // anything they depend on changes (register writes, sprite data, line end).
    void drawUpTo(int end);
    void catchUp() { drawUpTo(cycle); }
    uint8_t read(int address);
    void write(int address, uint8_t value);

    void save(StateWriter& w) const;
    // Fails the reader on a bad field and then keeps the previous state.
    void load(StateReader& r);

    // Timing of the model.
    Model model;
    int cyclesPerLine, linesPerFrame, maxX;
    double clock;
    static constexpr int visibleWidth = 384;
    int visibleHeight, firstVisibleLine;
    static constexpr int firstVisibleX = 496;
    // Per-cycle tables, indexed by cycle number 1 .. cyclesPerLine.
    std::array<int, 66> cycleX{}, pAccessSprite{}, sAccessSprite{};
    std::array<uint8_t, 66> baSprites{};
    enum : uint8_t { graphicsCycle = 1, plainCycle = 2, spriteCycle = 4 };
    std::array<uint8_t, 66> cycleBits{};
    // The sprite whose pointer or data a cycle fetches, as a bit (0 for none).
    std::array<uint8_t, 66> cycleSprite{};
    // Per cycle: the picture column of its first pixel, whether all eight lie right of the
    // picture, and where the right and left border edges fall in them (8 for nowhere), by CSEL.
    std::array<int, 66> cycleColumn{};
    std::array<bool, 66> cycleHidden{};
    std::array<std::array<uint8_t, 66>, 2> edgeRight{}, edgeLeft{};
    // By CSEL: the eight pixels lie wholly in the row, with no border edge among them.
    std::array<std::array<bool, 66>, 2> cycleOpen{};

    std::vector<uint32_t> pixels;
    // The machine's memories, read directly.
    const uint8_t* ram = zeros.data();
    const uint8_t* characterROM = zeros.data();
    const uint8_t* colourRAM = zeros.data();
    int bank = 0;
    std::function<void(bool)> irqChanged = [](bool) {};

    std::array<uint8_t, 64> regs{};
    std::array<int, 8> spriteX{};
    int line = 0, cycle = 1;
    bool frameDone = false, ba = true;
    uint8_t lastFetch = 0xFF;
    int vc = 0, vcBase = 0, rc = 0, vmli = 0;
    bool displayState = false, badLine = false, denSeenOnLine30 = false;
    int rasterCompare = 0, rasterIRQDoneLine = -1;
    uint8_t irqLatch = 0, irqEnable = 0;
    bool irqLine = false;
    uint8_t collisionSS = 0, collisionSB = 0;
    std::array<uint16_t, 40> matrixLine{};
    std::array<uint8_t, 40> graphicsLine{};
    std::array<bool, 40> displayColumn{};
    bool mainBorder = true, verticalBorder = true;
    uint8_t dmaMask = 0, displayMask = 0, expandFFMask = 0xFF, shiftingMask = 0;
    uint8_t spriteMCFlipMask = 0, spriteXFlipMask = 0;
    std::array<int, 8> mc{}, mcBase{}, spritePointer{};
    std::array<uint32_t, 8> spriteData{}, spriteShift{}, spriteCurrentPair{};
    std::array<int, 8> spritePixelsShown{};
    static constexpr std::array<uint32_t, 16> palette = {
        0xFF000000, 0xFFFFFFFF, 0xFF814738, 0xFF84BDCC, 0xFF924E98, 0xFF67AB62, 0xFF4436A9, 0xFFD0DE6B,
        0xFF8C662B, 0xFF5B4E00, 0xFFB87F70, 0xFF575757, 0xFF868686, 0xFFA6E9A0, 0xFF8274E8, 0xFFAEAEAE};
    bool drawing = true;
    // The first cycle of this line not yet drawn.
    int drawnTo = 1;

private:
    static const std::array<uint8_t, 65536> zeros;
    VANTILE_HOT uint8_t fetch(int address) const {
        address &= 0x3FFF;
        if ((bank & 1) == 0 && (address & 0x3000) == 0x1000) return characterROM[address & 0x0FFF];
        return ram[(bank & 3) * 0x4000 + address];
    }
    void tickFull();
    // The graphics access of cell x (cycles 16 to 55).
    VANTILE_HOT void graphicsAccess(int x) {
        const bool ecm = regs[0x11] & 0x40;
        uint8_t byte;
        if (!displayState) {
            byte = fetch(ecm ? 0x39FF : 0x3FFF);
            displayColumn[static_cast<size_t>(x)] = false;
        } else {
            int address;
            if (regs[0x11] & 0x20) {
                address = ((regs[0x18] >> 3) & 1) * 0x2000 + vc * 8 + rc;
            } else {
                int code = vmli < 40 ? (matrixLine[static_cast<size_t>(vmli)] & 0xFF) : 0;
                if (ecm) code &= 0x3F;
                address = code * 8 + ((regs[0x18] >> 1) & 7) * 0x800 + rc;
            }
            if (ecm) address &= 0x39FF;
            byte = fetch(address);
            displayColumn[static_cast<size_t>(x)] = true;
            vc = (vc + 1) & 0x3FF;
            vmli = (vmli + 1) & 63;
        }
        graphicsLine[static_cast<size_t>(x)] = byte;
        lastFetch = byte;
    }
    void updateIRQ();
    void rasterCompareCheck();
    void evaluateBadLine();
    void dmaCheck();
    void leftEdge(int top, int bottom);
    // (colour, foreground) of the graphics at sprite coordinate x.
    void graphicsPixel(int x, int& colour, bool& foreground) const;
    // The eight colours of graphics cell k, for pixels no sprite touches.
    void decodeCell(int mode, int k, int b0, uint32_t* out) const;
    // The eight pixels of a cycle no sprite touches.
    void drawPlain(int cyc, int x0, int y, bool visible, int left, int right, int top, int bottom);
    // The eight pixels of a cycle in which sprites are shifting out or start.
    void drawWithSprites(int x0, int y, bool visible, int left, int right, int top, int bottom);
};

}  // namespace vantile::c64
