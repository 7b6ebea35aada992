#pragma once
// The disc sound path to the 48 kHz output: the disc interface hands over blocks at
// 18,900, 37,800 or 44,100 Hz; they wait in a ring and are released on the emulated
// clock (15,000,000 clocks a second, exact: rate × clocks accumulate and each sample
// spends 15,000,000), through one resampler per source rate.

#include <array>
#include <cstdint>
#include <map>
#include <memory>

#include "emukit/AudioAccumulator.hpp"
#include "emukit/PCMResampler.hpp"
#include "emukit/StateSerializer.hpp"

namespace vantile::cdi {

class CDiSound {
public:
    static constexpr int64_t clock = 15'000'000;
    static constexpr int64_t slots = 32768;
    // How far a loaded time may lie behind the machine's: 16 s of clocks.
    static constexpr int64_t maxLag = 16 * clock;

    PCMResampler& resampler(int64_t rate);
    void advance(int64_t time);
    // A block from the disc interface at `time`. On a rate change the old rate's
    // resampler is drained into `drainTo` (the output, or the mix ring when a cartridge
    // mixes its sound in, so the old samples do not jump ahead of it).
    void play(const int16_t* left, const int16_t* right, int count, int64_t rate, int64_t time, AudioAccumulator& drainTo);
    void setVolume(bool on, int64_t time);
    // End of frame without a cartridge: release up to `time` and resample into `into`.
    void endFrame(int64_t time, AudioAccumulator& into);
    void clear();
    int64_t queued() const { return (writeIndex - readIndex + slots) % slots; }

    void save(StateWriter& w) const;
    // Refuses a rate the disc interface never plays, an accumulator of a whole sample or
    // more, or a time ahead of `now` or more than 16 s behind it; a refused input
    // changes nothing.
    bool load(StateReader& r, int64_t now);

    // The cartridge and disc rings added with saturation, as many frames as both hold.
    static void mix(AudioAccumulator& cd, AudioAccumulator& cartridge, AudioAccumulator& out);

    std::array<int16_t, slots> left{}, right{};
    int64_t readIndex = 0, writeIndex = 0;
    int64_t rate = 44100;
    bool volumeOn = true;
    int64_t lastTime = 0;
    int64_t owed = 0;

private:
    std::map<int64_t, std::unique_ptr<PCMResampler>> resamplers_;
};

}  // namespace vantile::cdi
