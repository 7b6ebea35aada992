#pragma once
// The sprite and polygon processor as far as the machine needs it before its drawing
// is written: 512 KiB of command and texture VRAM, two 256 KiB frame buffers (one shown,
// one drawn into), the register file, and the end of a drawing reported to the SCU.
// Drawing a command list takes no picture yet: a start (PTMR) ends at once, as an empty
// list would, so programs waiting for the sprite-end interrupt go on.

#include "emukit/StateSerializer.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace vantile::saturn {

class VDP1 {
public:
    static constexpr uint32_t vramSize = 0x80000, frameBufferSize = 0x40000;

    // Register offsets (bytes within the block).
    enum : uint32_t { TVMR = 0x00, FBCR = 0x02, PTMR = 0x04, EWDR = 0x06, EWLR = 0x08, EWRR = 0x0A, ENDR = 0x0C,
                      EDSR = 0x10, LOPR = 0x12, COPR = 0x14, MODR = 0x16 };

    VDP1();
    void reset();

    uint16_t readRegister(uint32_t offset) const;
    // Returns true when the write started a drawing (the machine then times its end).
    bool writeRegister(uint32_t offset, uint16_t value);
    // Line 0 of a frame: the buffers swap, unless the program holds them (FBCR manual mode).
    void frameChange();
    // The drawing that the last start began has ended.
    void drawingEnded();

    uint8_t* frameBuffer() { return frameBuffers[drawBuffer].data(); }

    void saveState(StateWriter& w) const;
    bool loadState(StateReader& r);

    std::vector<uint8_t> vram = std::vector<uint8_t>(vramSize);
    std::array<std::vector<uint8_t>, 2> frameBuffers{std::vector<uint8_t>(frameBufferSize),
                                                     std::vector<uint8_t>(frameBufferSize)};
    std::array<uint16_t, 16> regs{};
    uint16_t edsr = 0, lopr = 0, copr = 0;
    int drawBuffer = 0;  // the buffer the CPUs and the drawing reach; the other is shown
    bool swapPending = false;
};

}  // namespace vantile::saturn
