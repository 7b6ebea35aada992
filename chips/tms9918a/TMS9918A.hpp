#pragma once
// Texas Instruments TMS9918A video display processor: 16 KB of video memory, eight
// write-only registers and a status register, drawn into a 256 × 192 picture. The
// host advances it by processor cycles on every bus access (228 per line, 262 lines,
// 313 for PAL); each picture line is drawn whole at the start of its line period.
// After every run() the host tests irqChanged, clears it and re-reads interruptLine().

#include "emukit/StateSerializer.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace vantile::chips {

class TMS9918A {
public:
    static constexpr bool isImplemented = true;
    static constexpr int64_t cyclesPerLine = 228;
    static constexpr int64_t width = 256;
    static constexpr int64_t height = 192;
    static constexpr size_t vramSize = 16384;
    // 0xAARRGGBB; colour 0 (transparent) shows as black.
    static const std::array<uint32_t, 16> palette;

    explicit TMS9918A(bool pal = false);

    void reset();
    bool interruptLine() const { return (status_ & 0x80) && (regs_[1] & 0x20); }
    uint8_t readStatus();
    uint8_t readData();
    void writeData(uint8_t value);
    void writeControl(uint8_t value);

    void run(int64_t cycles) {
        if (cycles < 1) return;
        // Common case: the cycles stay inside the line and cannot meet the frame flag.
        if (lineCycle_ + cycles < cyclesPerLine && line_ != 192) {
            lineCycle_ += cycles;
            return;
        }
        runLines(cycles);
    }

    void save(StateWriter& writer) const;
    // A damaged state marks the reader failed and leaves the chip as it was.
    void load(StateReader& reader);

    const std::vector<uint32_t>& screen() const { return screen_; }
    std::array<uint8_t, vramSize>& vram() { return vram_; }
    const std::array<uint8_t, vramSize>& vram() const { return vram_; }
    std::array<uint8_t, 8>& regs() { return regs_; }
    const std::array<uint8_t, 8>& regs() const { return regs_; }
    uint8_t status() const { return status_; }
    int64_t line() const { return line_; }
    int64_t lineCycle() const { return lineCycle_; }
    int64_t address() const { return address_; }
    int64_t totalLines() const { return totalLines_; }
    bool pal() const { return pal_; }

    // Set when line 192 begins (the picture is complete); the host clears it.
    bool pictureDone = false;
    // Set whenever interruptLine() may have changed; the host clears it.
    bool irqChanged = false;

private:
    void runLines(int64_t cycles);
    void drawLine(int64_t y);
    void drawSprites(int64_t y, uint32_t* out);

    bool pal_;
    int64_t totalLines_;
    std::array<uint8_t, vramSize> vram_{};
    std::array<uint8_t, 8> regs_{};
    int64_t address_ = 0;
    int64_t code_ = 0;
    bool latch_ = false;
    uint8_t firstByte_ = 0;
    uint8_t readBuffer_ = 0;
    uint8_t status_ = 0;
    int64_t line_ = 0;
    int64_t lineCycle_ = 0;
    std::vector<uint32_t> screen_;
    std::vector<uint8_t> loadScratch_;  // a state's VRAM and picture, checked before they replace these
    // Work line: a sprite pixel already occupies the position.
    std::array<bool, 256> spriteTaken_{};
};

}  // namespace vantile::chips
