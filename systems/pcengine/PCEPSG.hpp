#pragma once
// The HuC6280's sound generator: six wavetable channels of 32 five-bit samples, a
// direct (DDA) mode, noise on channels 4 and 5, per-channel volume and balance and a
// master balance. It runs at a sixth of the master clock, jumping from one counter
// expiry to the next, and emits level changes as steps into two band-limited buffers.

#include "emukit/BlipBuffer.hpp"
#include "emukit/StateSerializer.hpp"

#include <array>
#include <cstdint>

namespace vantile::pce {

class PCEPSG {
public:
    static constexpr double clockRate = 3579545.45;

    struct Channel {
        int64_t waveFrequency = 0, volume = 0;
        bool direct = false, enable = false;
        int64_t balanceLeft = 0, balanceRight = 0, noiseFrequency = 0;
        bool noiseEnable = false;
        int64_t wavePeriod = 0, waveSample = 0, waveOffset = 0, noisePeriod = 0, noiseSample = 0;
        float levelLeft = 0, levelRight = 0;
    };

    explicit PCEPSG(int64_t maxFrameClocks);

    BlipBuffer left, right;
    std::array<Channel, 6> channels{};
    std::array<uint8_t, 192> waveforms{};
    int64_t selected = 0, masterLeft = 0, masterRight = 0, lfoFrequency = 0, lfoControl = 0;
    bool lfoEnable = false;
    uint32_t noiseState = 1;
    int64_t time = 0, frameOriginMaster = 0;
    std::array<float, 32> volumeScalar{};

    void power(int64_t masterClock);
    void write(int address, uint8_t value, int64_t masterClock);
    void run(int64_t masterClock);
    // Hands the generator clocks whole up to `masterClock` to both buffers as one frame
    // and moves the frame origin there.
    void endFrame(int64_t masterClock);
    // The generator clock of a master clock within the current frame (0 before it).
    int64_t clockOf(int64_t masterClock) const {
        int64_t d = masterClock - frameOriginMaster;
        return d < 0 ? 0 : d / 6;
    }

    void save(StateWriter& w) const;
    void load(StateReader& r);

    static int64_t noisePeriodOf(int64_t f) { return f == 31 ? 32 : (31 - f) * 64; }

private:
    int64_t maxFrameClocks_;
    void runTo(int64_t target);
    void recomputeLevels(int c);
};

}  // namespace vantile::pce
