#pragma once
// Yamaha V9938 video display processor (MSX2): 128 KB of video memory plus 64 KB of
// expansion memory, 47 control registers, 10 status registers, a 16-entry palette and
// a drawing command engine. Every chip line becomes two 544-pixel rows of `screen`
// (one when interlaced), the 512-pixel picture between borders. The host reaches it
// through four ports, advances it by processor cycles on every bus access, and after
// each run() tests irqChanged, clears it and re-reads interruptLine().
//
// Ports, registers, timing and state are in V9938.cpp, the line drawing in
// V9938Draw.cpp and the command engine in V9938Commands.cpp.

#include "emukit/StateMemories.hpp"
#include "emukit/StateSerializer.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace vantile::chips {

class V9938 {
public:
    enum class Engine : uint8_t { none = 0, srch, line, lmmv, lmmm, lmcm, lmmc, hmmv, hmmm, ymmm, hmmc };

    static constexpr bool isImplemented = true;
    static constexpr int64_t cyclesPerLine = 228;
    static constexpr int64_t width = 544;
    static constexpr int64_t maxHeight = 588;
    static constexpr size_t vramSize = 0x40000;
    static constexpr std::array<int64_t, 4> dotsPerLine = {256, 512, 512, 256};
    static constexpr std::array<int64_t, 4> dotsPerByte = {2, 4, 2, 1};
    // Work units the line timing adds per line.
    static constexpr int64_t opsPerLine = 13662;
    // Sprite colours of Graphic 7, 0xAARRGGBB.
    static const std::array<uint32_t, 16> graphic7SpriteColours;

    V9938();

    void reset();
    void powerOn();

    uint8_t readData();
    void writeData(uint8_t value);
    void writeControl(uint8_t value);
    uint8_t readStatus();
    void writePalette(uint8_t value);
    void writeIndirect(uint8_t value);

    void run(int64_t cycles) {
        if (cycles < 1) return;
        if (lineCycle_ + cycles < cyclesPerLine) {
            lineCycle_ += cycles;
            return;
        }
        runLines(cycles);
    }

    bool interruptLine() const { return intState_; }
    // Set whenever the interrupt output was re-evaluated; the host clears it.
    bool irqChanged = false;
    // Set when the last drawn line of a frame is on the screen; the host clears it.
    bool pictureDone = false;

    const std::vector<uint32_t>& screen() const { return screen_; }
    int64_t frameHeight() const { return palMode_ ? 588 : 486; }
    bool palMode() const { return palMode_; }
    int64_t scanline() const { return scanline_; }
    int64_t lineCycle() const { return lineCycle_; }
    // Video memory: 0x00000-0x1FFFF main, 0x20000-0x2FFFF expansion.
    std::vector<uint8_t>& vram() { return vram_; }
    const std::vector<uint8_t>& vram() const { return vram_; }
    const std::array<uint8_t, 48>& regs() const { return regs_; }
    const std::array<uint8_t, 10>& status() const { return status_; }
    int64_t mode() const { return mode_; }
    int64_t offsetX() const { return offsetX_; }
    Engine engine() const { return engine_; }
    int64_t opsCount() const { return opsCount_; }
    uint32_t pen(int index) const { return pen16_[static_cast<size_t>(index & 15)]; }
    uint32_t pen256(int index) const { return pen256_[static_cast<size_t>(index & 255)]; }
    bool blink() const { return blink_; }

    // A register write as the control and indirect ports make it.
    void writeRegister(int reg, uint8_t value);

    // `memories` false leaves the VRAM and the picture out (a machine's own snapshot
    // before a load, StateMemories).
    void save(StateWriter& writer, bool memories = true) const;
    // A damaged state marks the reader failed and leaves the chip as it was. With
    // `memories`, the VRAM and the picture are noted there and copied only when it takes
    // them, once the whole record has read well.
    void load(StateReader& reader, StateMemories* memories = nullptr);

    // Drawing of one chip line into the line buffer (V9938Draw.cpp).
    void drawLine(int64_t d);
    void setGraphic7Colours();

private:
    // Ports, timing (V9938.cpp).
    void runLines(int64_t cycles);
    void endOfLine();
    void updateMode();
    void evaluateInterrupt();
    void rebuildPen(int index);
    size_t cpuAddress() const;

    // Drawing (V9938Draw.cpp).
    void drawGraphic23(int64_t line, uint32_t* out);
    void spriteMode1(int64_t d);
    void spriteMode2(int64_t d);

    // Command engine (V9938Commands.cpp).
    void writeCommand(uint8_t value);
    void writeColour(uint8_t value);
    void runEngine();
    void runSearch();
    void runLine();
    void fillEngine(bool logical);
    void copyEngine(bool logical);
    void runYMMM();
    void runLMCM();
    void runLMMC();
    void runHMMC();
    bool stepTransfer(bool source);
    bool nextBlockDot(bool copy);
    void finishBlock(bool copy);
    void endCommand();
    void setRegisterPair(int reg, int64_t value);
    int64_t costIndex() const;
    size_t pixelAddress(int64_t x, int64_t y, bool expansion, int& shift, uint8_t& keep) const;
    uint8_t readPixel(int64_t x, int64_t y, bool expansion) const;
    void writePixel(int64_t x, int64_t y, bool expansion, uint8_t colour, uint8_t op);
    size_t byteAddress(int64_t x, int64_t y, bool expansion) const;
    uint8_t colourMask() const;

    std::vector<uint8_t> vram_;
    std::array<uint8_t, 48> regs_{};
    std::array<uint8_t, 10> status_{};
    std::array<uint8_t, 32> paletteRegs_{};
    std::array<uint32_t, 16> pen16_{};
    std::array<uint32_t, 256> pen256_{};
    int64_t mode_ = 2;
    int64_t offsetX_ = 8;
    int64_t offsetY_ = 0;
    int64_t visibleY_ = 192;
    bool paletteLatched_ = false;
    uint8_t paletteFirst_ = 0;
    bool commandLatched_ = false;
    uint8_t commandFirst_ = 0;
    uint8_t readAhead_ = 0;
    int64_t addressLatch_ = 0;
    bool intState_ = false;
    int64_t scanline_ = 0;
    int64_t lineCycle_ = 0;
    bool palMode_ = false;
    int64_t height_ = 262;
    int64_t vblankStart_ = 246;
    int64_t scanlineStart_ = 26;
    int64_t scanlineMax_ = 244;
    bool blink_ = false;
    int64_t blinkCount_ = 0;
    std::vector<uint32_t> screen_;
    std::vector<uint8_t> loadScratch_;  // a state's VRAM and picture, checked before they replace these
    std::array<uint32_t, 544> lineBuffer_{};
    std::array<uint8_t, 258> spriteLine_{};

    Engine engine_ = Engine::none;
    int64_t opsCount_ = 1;
    int64_t cSX_ = 0, cSY_ = 0, cDX_ = 0, cDY_ = 0, cTX_ = 0, cTY_ = 0, cNX_ = 0, cNY_ = 0, cMX_ = 0;
    int64_t cASX_ = 0, cADX_ = 0, cANX_ = 0, cMXS_ = 0, cMXD_ = 0;
    uint8_t cCL_ = 0, cLO_ = 0, cCM_ = 0;
};

}  // namespace vantile::chips
