#pragma once
// The picture unit: its registers, video RAM, palette and object memory, and a line
// renderer (text, affine and bitmap backgrounds, objects, windows and colour effects) that
// draws each visible line's pixels at their cycles of the line: it keeps its own place on
// the machine's timeline and catches up to the present before anything it reads changes.

#include "emukit/StateSerializer.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vantile::gba {

class GBAPPU {
public:
    static constexpr int width = 240, height = 160;

    GBAPPU();
    // In the blocks of an earlier unit's video memory and picture, sized as built and not
    // yet cleared: the machine's powerOn clears them (power()), as it follows every build.
    GBAPPU(std::vector<uint8_t>&& vramStorage, std::vector<uint32_t>&& screenStorage);

    std::vector<uint8_t> vram = std::vector<uint8_t>(0x18000);
    std::array<uint16_t, 512> palette{};
    std::array<uint16_t, 512> oam{};
    std::array<uint16_t, 0x2C> regs{};  // 0x000-0x057 as written
    std::array<int32_t, 2> refX{}, refY{}, curX{}, curY{};  // BG2, BG3 reference points
    std::vector<uint32_t> screen = std::vector<uint32_t>(width * height);  // opaque black from power()
    int layerMask = 31;                  // developer switch: BG0-BG3 (bits 0-3), objects (bit 4)
    int traceLine = -1;                  // developer switch: line whose registers are printed

    uint16_t dispcnt() const { return regs[0]; }
    uint16_t dispstat() const { return regs[2]; }
    void setDispcnt(uint16_t v) { regs[0] = v; }

    void power();
    void writeRegister16(uint32_t offset, uint16_t value);
    // The bits a 16-bit write keeps at that offset (0: the offset keeps nothing).
    static uint16_t storedBits(uint32_t offset);
    uint16_t storedRegister(uint32_t offset) const { return offset <= 0x54 ? regs[offset >> 1] : 0; }
    uint8_t readPalette8(uint32_t offset) const { return static_cast<uint8_t>(palette[(offset >> 1) & 0x1FF] >> (8 * (offset & 1))); }
    uint8_t readOAM8(uint32_t offset) const { return static_cast<uint8_t>(oam[(offset >> 1) & 0x1FF] >> (8 * (offset & 1))); }
    // Draws line LINE whole with everything as it stands (a picture unit the machine does
    // not drive).
    void hblankStart(int line);

    // Driven by the machine (`latching`), the unit keeps its own place in the display's
    // lines and works through each line's events as the cycles pass: the line's start (the
    // enable latches), the reference points taken `referenceTakeCycle` cycles in, pixel x
    // at `pixelCycle(x)`, the line's end (the affine points step on). Anything that changes
    // what it reads (video RAM, palette, object memory, its registers) first calls `runTo`
    // with the cycle the write ends, so the events before it see the old contents: a
    // fetch in cycle c sees the writes of cycles before c. Without such writes a line is
    // drawn whole as its end passes.
    static constexpr int firstPixelCycle = 41, cyclesPerPixel = 4, referenceTakeCycle = 2;
    static constexpr int lineCycles = 1232;
    static constexpr int64_t pixelCycle(int x) { return firstPixelCycle + int64_t(cyclesPerPixel) * x; }
    int atLine = 0;             // the line whose events come next
    int64_t atLineStart = 0;    // its first cycle
    int drawnX = 0;             // its pixels drawn
    uint8_t lineEvents = 0;     // bit 0: its start is done, bit 1: its reference points taken
    int64_t nextEventAt = 0;    // nothing is due before this cycle
    // The backgrounds' own reads of video RAM hold up the processor's and the transfers'
    // accesses to their part of it (below 0x10000, 0x14000 in the bitmap modes) while
    // lines 0-159 are drawn: an affine background reads twice for each pixel (its map
    // entry, then the pixel), BG2 in cycles 40 + 4x and 41 + 4x, BG3 in 42 + 4x and
    // 43 + 4x; a bitmap once, in 41 + 4x. Each halfword access waits for a cycle they leave
    // free (hw-test's mode2). Text backgrounds' reads are not placed (no program here shows
    // them), nor the object unit's.
    static constexpr int firstReadCycle = firstPixelCycle - 1;
    bool mayHoldVideoRAM(uint32_t offset) const {
        const uint16_t dc = regs[0];
        return (dc & 7) - 1u < 5u && (dc & 0x0C00) && offset < ((dc & 7) >= 3 ? 0x14000u : 0x10000u);
    }
    // The cycles ACCESSES halfword accesses there take from cycle AT.
    int videoRAMAccessCycles(int64_t at, int accesses);
    // Puts the unit at LINE, begun at LINESTART, with its start done (power-on).
    void place(int line, int64_t lineStart);
    // Works through the events of the cycles before T.
    void runTo(int64_t t) {
        if (t > nextEventAt) [[unlikely]]
            advance(t);
    }
    // The same before a write, in the cycle before T, to video RAM at OFFSET (below
    // 0x18000) or to object memory, where the write cannot change what the events before T
    // read: the backgrounds read only their part of video RAM (in the bitmap modes only the
    // bitmap shown), and the objects theirs and object memory only as a line's object line
    // is worked out (a software renderer drawing its hidden page costs nothing here).
    void runToVideoRAMWrite(uint32_t offset, int64_t t) {
        if (t > nextEventAt && videoRAMRead(offset, t)) [[unlikely]]
            advance(t);
    }
    void runToObjectMemoryWrite(int64_t t) {
        if (t > nextEventAt && !objectLineDone(t)) [[unlikely]]
            advance(t);
    }
    // DISPCNT's background and object enables (bits 8-12) and the display itself (forced
    // blank, bit 7, lifted) switch on two lines late and off at once: a line draws a layer
    // that DISPCNT enables now and has enabled since the line two before it began, and is
    // blank if DISPCNT blanks it now or blanked it since the line two before began (a
    // write switching a layer off clears it from the latches). The mode and the
    // window enables act at once (hw-test's dispcnt-latch and its picture: BG0 on for line 8
    // shows from line 10, forced blank lifted for line 24 leaves lines 24 and 25 blank).
    // `lineStarted` moves the latches on; a picture unit the machine does not drive
    // (`latching` off) draws with DISPCNT as it stands.
    uint16_t latchedDISPCNT() const {
        if (!latching) return regs[0];
        return static_cast<uint16_t>((regs[0] & (0xE0FF | enableLatch[2])) | (enableLatch[2] & 0x80));
    }
    bool latching = false;
    std::array<uint16_t, 3> enableLatch{};
    // GREENSWAP (0x04000002, bit 0): each pair of pixels swaps its green components. It
    // acts as each pair's first pixel is drawn (`pixelCycle`), so the writes of the line
    // being drawn are kept with their cycles and applied as the line is done (hw-test's
    // greenswap: a transfer holds it at 1 from each H-blank into the next line's drawing).
    uint8_t greenSwap = 0, greenSwapAtStart = 0;
    int greenSwapLine = -1;
    std::vector<std::pair<int, uint8_t>> greenSwapChanges;
    void writeGreenSwap(int line, int into, uint8_t value) {
        if (line != greenSwapLine) {
            greenSwapAtStart = greenSwap;
            greenSwapLine = line;
            greenSwapChanges.clear();
        }
        if (greenSwapChanges.size() < 2048) greenSwapChanges.emplace_back(into, value);
        greenSwap = value;
    }
    void applyGreenSwap(int line, uint32_t* dst);
    // The reference points written since they were last taken (bits: BG2 X, BG2 Y, BG3
    // X, BG3 Y): the running points take them `referenceTakeCycle` cycles into the next
    // line, so a write during a line's drawing leaves that line alone (hw-test's bgx).
    uint8_t referenceWritten = 0;
    void takeReferencePoints() {
        for (int bg = 0; bg < 2; ++bg) {
            if (referenceWritten >> (2 * bg) & 1) curX[bg] = refX[bg];
            if (referenceWritten >> (2 * bg) & 2) curY[bg] = refY[bg];
        }
        referenceWritten = 0;
    }
    // Each window's vertical range is a flag, not a comparison: it rises as the line its
    // WINnV top names begins and falls as the line its bottom names begins (falling wins
    // when both are the line), every line of the frame counted, the blank's too. A bottom
    // past 227 is never reached, so the window stays open into the next frame's lines above
    // its top; a top below the bottom opens it from the top on, through the blank, down to
    // the bottom of the next frame (bits: WIN0, WIN1).
    uint8_t windowOpen = 0;
    void lineStarted() {
        enableLatch[2] = enableLatch[1];
        enableLatch[1] = enableLatch[0];
        enableLatch[0] = regs[0];
        for (int w = 0; w < 2; ++w) {
            const uint16_t v = regs[(0x44 >> 1) + w];
            if (atLine == v >> 8) windowOpen = static_cast<uint8_t>(windowOpen | 1u << w);
            if (atLine == (v & 0xFF)) windowOpen = static_cast<uint8_t>(windowOpen & ~(1u << w));
        }
    }
    // At each line end of lines 0-159, and at the frame's wrap.
    void advanceAffine();
    void reloadAffine();
    std::string describe() const;

    void save(StateWriter& w) const;
    // NOW is the machine's cycle: the unit's place must lie at or before it, within a frame.
    void load(StateReader& r, int64_t now);

private:
    void advance(int64_t t);
    // Pixels X0 to X1 of LINE with everything as it stands, its GREENSWAP with its last.
    void drawSpan(int line, int x0, int x1);
    void lineDone(int line);
    // The object unit works a line ahead: as line L begins (the machine driving the
    // lines, `latching`) it works out line L + 1's object line from object memory, the
    // object tiles and the registers as they stand then (line 0's as line 227 begins),
    // within the line's object cycles; the drawing of L + 1 looks up the palette. So a
    // write to object memory during line L, its blank too, first shows on line L + 2.
    // Without the machine a line's objects are worked out with its first pixels.
    struct ObjectLine {
        std::array<uint16_t, width> colour{};  // a palette entry (256 + n) or `transparent`
        std::array<uint8_t, width> priority{}, semi{}, window{};
        // Pixels from a mosaic sprite, and the gaps (transparent pixels) of one where no
        // sprite drew, with that sprite's priority.
        std::array<uint8_t, width> mosaicPixel{};
        int line = -1;  // the line it holds, -1 none
    };
    std::array<ObjectLine, 2> objectLines{};
    int shownObjects = 0;  // the line being drawn's; the other is the next line's
    void startObjectLine();
    void workOutObjects(int line, ObjectLine& o);
    void mosaicObjects(ObjectLine& o, int x0, int x1) const;
    // The events before T read no more object memory or object tiles.
    bool objectLineDone(int64_t t) const { return (lineEvents & 1) && t <= atLineStart + lineCycles; }
    bool videoRAMRead(uint32_t offset, int64_t t) const {
        const int mode = regs[0] & 7;
        if (offset >= (mode >= 3 ? 0x14000u : 0x10000u)) return !objectLineDone(t);
        if (mode < 3) return true;
        if (mode > 5) return false;  // no background
        const uint32_t start = mode == 3 || !(regs[0] & 0x10) ? 0 : 0xA000;
        return offset - start < (mode == 3 ? 0x12C00u : mode == 4 ? 0x9600u : 0xA000u);
    }
    void renderText(int bg, int line, int x0, int x1, uint16_t* out);
    void renderAffine(int bg, int line, int x0, int x1, uint16_t* out);
    void renderBitmap(int mode, int line, int x0, int x1, uint16_t* out);
    void renderObjects(int line, ObjectLine& o);
    uint16_t vram16(uint32_t o) const { return static_cast<uint16_t>(vram[o] | vram[o + 1] << 8); }

    static constexpr uint16_t transparent = 0x8000;
    std::array<std::array<uint16_t, width>, 4> bgLine{};
    static void keepMosaicGap(ObjectLine& o, int x, int priority) {
        if (o.colour[x] != transparent) return;
        o.mosaicPixel[x] = 1;
        if (priority < o.priority[x]) o.priority[x] = static_cast<uint8_t>(priority);
    }
};

}  // namespace vantile::gba
