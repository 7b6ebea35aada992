#pragma once
// The Spectrum models and their clock and frame figures.

#include <cstdint>

namespace vantile::zx {

enum class SpectrumModel : uint8_t { k48 = 0, k128 = 1 };

struct SpectrumTiming {
    double cpuClock = 3500000;   // Hz
    int64_t lineLength = 224;    // T-states per line
    int64_t lines = 312;         // lines per frame
    int64_t paperStartT = 14336;       // first paper pixel
    int64_t contentionStartT = 14335;  // first contended cycle
    int64_t interruptLength = 32;      // T-states the interrupt line stays active

    int64_t frameLength() const { return lines * lineLength; }

    // The same on both models (NOTES.md has the reasons).
    static constexpr int paperLines = 192;   // lines with paper
    static constexpr int paperLineT = 128;   // T-states of a line that fetch the paper
    static constexpr int borderLines = 48;   // border lines drawn above the paper
    static constexpr int leftBorderT = 24;   // T-states of border drawn left of the paper

    static constexpr SpectrumTiming of(SpectrumModel model) {
        if (model == SpectrumModel::k128) return SpectrumTiming{3546900, 228, 311, 14362, 14361, 36};
        return SpectrumTiming{3500000, 224, 312, 14336, 14335, 32};
    }
};

}  // namespace vantile::zx
