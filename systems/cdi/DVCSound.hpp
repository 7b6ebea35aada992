#pragma once
// The cartridge's sound path: the MPEG audio chip is asked for frames at 44,100 Hz on
// the emulated clock (44,100 x clocks accumulate, 15,000,000 spent per frame) and they
// go through a resampler to 48 kHz. The core builds this path exactly when it fits the
// cartridge.

#include <cstdint>
#include <functional>
#include <vector>

#include "emukit/AudioAccumulator.hpp"
#include "emukit/PCMResampler.hpp"
#include "emukit/StateSerializer.hpp"

namespace vantile::cdi {

class DVCSound {
public:
    static constexpr int64_t clock = 15'000'000;
    static constexpr int64_t rate = 44'100;
    static constexpr int64_t maxLag = 16 * clock;
    // Appends n frames as left, right float pairs.
    using Render = std::function<void(int64_t n, std::vector<float>& into)>;

    explicit DVCSound(Render render) : render_(std::move(render)) {}

    void advance(int64_t time);
    // Back to clock 0 (the machine's power-on).
    void clear();
    void drain(AudioAccumulator& into) { resampler.drain(into); }

    void save(StateWriter& w) const;
    // Refuses an owed count of a whole frame or more and a time ahead of `now` or more
    // than 16 s behind it; a refused input changes nothing.
    bool load(StateReader& r, int64_t now);

    int64_t lastTime = 0;
    int64_t owed = 0;
    PCMResampler resampler{double(rate), 48000.0, 4096};

private:
    Render render_;
    std::vector<float> scratch_;
};

}  // namespace vantile::cdi
