#pragma once
// The tone and noise generators' stepping, shared by the SN76489 and the T6W28: instead of
// ticking every counter one tick at a time, jump to the nearest expiry (or the end of the
// run), reload what expired and report level changes at the clock of that tick.

#include <algorithm>
#include <array>
#include <cstdint>

namespace vantile::chips {

// Runs `ticks` ticks from `nextTick`. tonePeriod(i) gives tone channel i's reload value,
// noiseReload() the noise counter's; noiseShift() shifts the noise register and returns
// whether the noise output changed; levelsChanged(clock) writes the new levels. A tone
// whose period is at most `ultrasonicPeriod` sounds as its average, so its flips are
// silent.
template <typename TonePeriod, typename NoiseReload, typename NoiseShift, typename LevelsChanged>
inline void stepGenerators(int64_t ticks, int64_t clocksPerTick, int64_t& nextTick, std::array<int64_t, 3>& toneCounter,
                           std::array<int64_t, 3>& toneOutput, int64_t& noiseCounter, int64_t& noiseFlip,
                           int64_t ultrasonicPeriod, TonePeriod tonePeriod, NoiseReload noiseReload,
                           NoiseShift noiseShift, LevelsChanged levelsChanged) {
    while (ticks > 0) {
        int64_t step = std::min({toneCounter[0], toneCounter[1], toneCounter[2], noiseCounter, ticks});
        for (auto& c : toneCounter) c -= step;
        noiseCounter -= step;
        int64_t t = nextTick + (step - 1) * clocksPerTick;
        nextTick += step * clocksPerTick;
        bool audible = false;
        for (size_t i = 0; i < 3; ++i) {
            if (toneCounter[i] != 0) continue;
            int64_t p = tonePeriod(i);
            toneCounter[i] = p;
            toneOutput[i] ^= 1;
            if (ultrasonicPeriod < p) audible = true;
        }
        if (noiseCounter == 0) {
            noiseCounter = noiseReload();
            noiseFlip ^= 1;
            // The register shifts at every second expiry.
            if (noiseFlip == 1 && noiseShift()) audible = true;
        }
        if (audible) levelsChanged(t);
        ticks -= step;
    }
}

}  // namespace vantile::chips
