#pragma once
// Small helpers for the FM tests: a pitch measured from rising zero crossings, a
// hash of a sample stream, and rigs that drive a chip's engine directly.

#include "chips/fm/OPM.hpp"
#include "chips/fm/OPN.hpp"

#include <cmath>
#include <cstdint>
#include <vector>

namespace vantile::opfm::test {

// Cycles per sample of a signal, from the first to the last rising zero crossing
// (linearly interpolated), after the DC level is removed.
inline double cyclesPerSample(const std::vector<double>& x) {
    double mean = 0;
    for (double v : x) mean += v;
    mean /= static_cast<double>(x.size());
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = 1; i < x.size(); ++i) {
        double a = x[i - 1] - mean, b = x[i] - mean;
        if (a < 0 && b >= 0) {
            double t = static_cast<double>(i - 1) + (-a) / (b - a);
            if (first < 0) first = t;
            last = t;
            ++crossings;
        }
    }
    if (crossings < 2) return 0;
    return (crossings - 1) / (last - first);
}

inline uint64_t fnv(uint64_t h, int32_t v) {
    for (int i = 0; i < 4; ++i) {
        h ^= static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
        h *= 1099511628211ull;
    }
    return h;
}

// An OPN engine with nothing around it: clock, then output without the chip's scaling.
struct OPNRig {
    FMInterface intf;
    YM3438 chip{intf};
    OPNRig() { chip.reset(); }
    void write(uint32_t reg, uint8_t data) {
        chip.write(reg >= 0x100 ? 2 : 0, static_cast<uint8_t>(reg));
        chip.write(reg >= 0x100 ? 3 : 1, data);
    }
    std::array<int32_t, 2> sample() {
        std::array<int32_t, 2> out{};
        chip.generate(&out, 1);
        return out;
    }
    FMOperator<OPNARegisters>& op(uint32_t index) { return chip.engine().debugOperator(index); }
};

struct OPMRig {
    FMInterface intf;
    YM2151 chip{intf};
    OPMRig() { chip.reset(); }
    void write(uint8_t reg, uint8_t data) {
        chip.writeAddress(reg);
        chip.writeData(data);
    }
    // The engine's sum without the DAC step, so it stays linear.
    std::array<int32_t, 2> rawSample() {
        std::array<int32_t, 2> out{};
        chip.engine().clock(0xFF);
        chip.engine().output(out, 0, 32767, 0xFF);
        return out;
    }
    FMOperator<OPMRegisters>& op(uint32_t index) { return chip.engine().debugOperator(index); }
};

}  // namespace vantile::opfm::test
