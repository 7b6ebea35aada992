#pragma once
// The Plus/4's TED (MOS 7360/8360): text, bitmap, extended-colour and multicolour
// pictures in 121 colours with cursor and flashing, two square-wave voices and noise,
// three 16-bit timers, one interrupt line, the keyboard latch and the ROM mapping flag.
// One tick is one double-clock cycle, four dots of a 456-dot line; every second tick
// is a single-clock cycle on which the timers and the sound step.

#include "emukit/HotInline.hpp"
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "emukit/BlipBuffer.hpp"
#include "emukit/StateSerializer.hpp"

namespace vantile::plus4 {

class MOS7360 {
public:
    enum class Model : uint8_t { pal = 0, ntsc = 1 };
    using Callback = void (*)(void* owner, bool level);
    using Keyboard = uint8_t (*)(void* owner, uint8_t value);

    static constexpr int dotsPerLine = 456;
    static constexpr int ticksPerLine = 114;
    static constexpr int pictureWidth = 384;
    static const std::array<uint32_t, 128> defaultPalette;

    explicit MOS7360(Model model);
    MOS7360(const MOS7360&) = delete;
    MOS7360& operator=(const MOS7360&) = delete;

    void reset();
    // One double-clock tick: fetches, the line's events, four dots, then on every
    // second tick the timers and the sound.
    VANTILE_HOT void tick() {
        if (displayLine && (dot <= 288 || dot >= 424)) fetch();
        if (dot >= 336 && dot <= 388) lineEvent();
        singleTick = !singleTick;
        // Timers and voices are stepped in runs up to their next event.
        if (singleTick) {
            if (--singlesToEvent == 0) singleEvent();
            else ++audioClock;
        }
        dot += 4;
        if (dot == dotsPerLine) dot = 0;
    }
    uint8_t read(int address) const;
    // Points the drawing at the current line's row (after `pixels` changed buffers).
    void findRow();
    // Draws the dots the beam has passed on this line and not yet drawn: the picture is
    // drawn behind the beam, in runs, before anything it shows changes.
    void flushRow() { drawTo(xBefore(dot)); }
    void write(int address, uint8_t value);

    void save(StateWriter& w) const;
    // Fails the reader on a field out of range; the caller restores its copy then.
    void load(StateReader& r);

    // The byte the character-code and attribute fetches see.
    uint8_t mem(uint32_t a) const {
        if (romMapped && a >= 0x8000) return a >= 0xC000 ? romHigh[a & 0x3FFF] : romLow[a & 0x3FFF];
        return ram[a & 0xFFFF];
    }
    bool irqLevel() const { return (irqStatus & irqMask & 0x5E) != 0; }
    // Timer 1, 2 or 3 as it stands now (the fields lag inside a run of single ticks).
    int timerValue(int n) const;

    Model model;
    int linesPerFrame;
    double clock;
    int visibleWidth, visibleHeight, firstVisibleLine, frameDoneLine;
    std::vector<uint32_t> pixels;
    std::array<uint32_t, 128> palette = defaultPalette;
    const uint8_t* ram = nullptr;
    const uint8_t* romLow = nullptr;
    const uint8_t* romHigh = nullptr;
    void* owner = nullptr;
    Callback irqChanged = [](void*, bool) {};
    Keyboard readKeyboard = [](void*, uint8_t) -> uint8_t { return 0xFF; };

    std::array<uint8_t, 32> regs{};
    bool romMapped = true;
    int dot = 0, line = 0;
    bool frameDone = false;
    int vertsub = 0, blink = 0;
    bool flashOn = false;
    int charPos = 0, rowStart = 0, nextRowStart = 0, dmaPos = 0;
    bool attributeLine = false, pointerLine = false, displayLine = false, screenOnThisFrame = true,
         verticalWindow = false, rowShown = false;
    std::array<uint8_t, 40> attributes{}, nextAttributes{}, pointers{}, lineData{}, lineAttr{}, linePtr{}, lineFlags{};
    int timer1 = 0, timer1Reload = 0, timer2 = 0, timer3 = 0;
    bool timer1Running = false, timer2Running = false, timer3Running = false;
    uint8_t irqStatus = 0, irqMask = 0;
    bool irqLine = false;
    int rasterIRQDoneLine = -1;
    uint8_t keyboardLatch = 0xFF;
    BlipBuffer audio;
    int64_t audioClock = 0;
    int soundPrescale = 0, voice1Counter = 0, voice2Counter = 0;
    bool voice1Out = false, voice2Out = false;
    uint8_t noise = 0xFF;
    float levelSent = 0;
    bool singleTick = false;
    int cycleStartDot = 0;
    bool drawing = true;

private:
    void updateLine();
    void checkRasterCompare();
    void startLine();
    void fetch();
    void lineEvent();
    void fillColumn(int col, uint32_t* into);
    void drawSpan(int x0, int x1);
    void drawPicture(int x0, int x1);
    // A row's 384 pixels are dots 419-455 and 0-346 of its line. The pixels drawn by the
    // ticks before dot d of the current line (which starts at dot 376).
    static int xBefore(int d) { return d < 376 ? std::min(d + 37, pictureWidth) : std::max(d - 419, 0); }
    void drawTo(int x) {
        if (x <= drawnX) return;
        if (drawing && rowPixels) drawSpan(drawnX, x);
        drawnX = x;
    }
    // The picture row of the current line (none outside the picture) and how far it is
    // drawn. A code fetch for a column comes before any of its pixels is due, so fetches
    // need no drawing first.
    uint32_t* rowPixels = nullptr;
    int drawnX = 0;
    bool soundChanged = true;
    // The run of single ticks last scheduled and the ticks left of it: none of the
    // timers underflows and no voice reloads (so the sound level cannot move) before
    // its last tick.
    int singlesInRun = 1, singlesToEvent = 1;
    void singleEvent();
    void advance(int n);
    void sync();
    void writeRegister(int address, uint8_t value);
};

}  // namespace vantile::plus4
