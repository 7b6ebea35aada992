#pragma once
// Shared helpers of the V9938 tests: register writes through the control port, a
// reproducible VRAM fill and running to a given line.

#include "chips/v9938/V9938.hpp"
#include "emukit/Checksums.hpp"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

namespace v9938test {

using vantile::chips::V9938;

inline void setReg(V9938& vdp, int reg, int value) {
    vdp.writeControl(static_cast<uint8_t>(value));
    vdp.writeControl(static_cast<uint8_t>(0x80 | reg));
}

inline void setRegs(V9938& vdp, std::initializer_list<std::pair<int, int>> regs) {
    for (auto [r, v] : regs) setReg(vdp, r, v);
}

inline uint32_t nextRandom(uint32_t& seed) {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
}

// Main memory (and expansion memory) filled with a fixed pseudo-random pattern.
inline void fillVram(V9938& vdp, uint32_t seed, size_t size = 0x30000) {
    for (size_t i = 0; i < size; ++i) vdp.vram()[i] = static_cast<uint8_t>(nextRandom(seed));
}

// Runs whole lines until the current line is `line`, at cycle 0.
inline void runToLine(V9938& vdp, int64_t line) {
    if (vdp.lineCycle() != 0) vdp.run(V9938::cyclesPerLine - vdp.lineCycle());
    while (vdp.scanline() != line) vdp.run(V9938::cyclesPerLine);
}

inline void runFrames(V9938& vdp, int frames) {
    for (int f = 0; f < frames; ++f) {
        runToLine(vdp, 1);
        runToLine(vdp, 0);
    }
}

inline uint32_t screenHash(const V9938& vdp) {
    const auto& s = vdp.screen();
    std::vector<uint8_t> bytes(static_cast<size_t>(V9938::width * vdp.frameHeight()) * 4);
    std::memcpy(bytes.data(), s.data(), bytes.size());
    return vantile::Checksums::crc32(bytes);
}

// The pixel of screen row `row` at `x` (0 to 543).
inline uint32_t at(const V9938& vdp, int64_t row, int64_t x) {
    return vdp.screen()[static_cast<size_t>(row * V9938::width + x)];
}

}  // namespace v9938test
