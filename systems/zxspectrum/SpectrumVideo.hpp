#pragma once
// The ULA picture of one Spectrum: 352 × 288 pixels, a 48-pixel border
// left and right, 48 border lines above and below and the 256 × 192 paper between.
// Drawn lazily and exactly in time: the machine asks it to catch up to a T-state
// before anything visible changes and at the end of each frame, and it draws every
// display position whose time has passed, two pixels per T-state.

#include "emukit/StateSerializer.hpp"
#include "systems/zxspectrum/SpectrumTiming.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace vantile::zx {

class SpectrumMachine;

class SpectrumVideo {
public:
    static constexpr int width = 352, height = 288;
    static constexpr int lineUnits = 176;  // T-states drawn per display line

    explicit SpectrumVideo(SpectrumMachine& machine);

    // Draws everything due before T-state t of the frame.
    void renderTo(int64_t t);
    // T-states [from, to) of display line `line`.
    void draw(int line, int64_t from, int64_t to);
    // Every pixel palette entry 7, the frame finished, flash not inverted.
    void clear();

    void save(StateWriter& w) const;
    void load(StateReader& r);

    SpectrumMachine& machine;
    std::vector<uint32_t> pixels;
    int64_t line = height;
    int64_t unit = 0;
    uint8_t pixels0 = 0, attr0 = 0, pixels1 = 0, attr1 = 0;
    bool flashInverted = false;
    bool drawing = true;
    std::array<uint32_t, 16> palette{};
    std::array<int64_t, height> lineStart{};
    SpectrumTiming timing;
};

}  // namespace vantile::zx
