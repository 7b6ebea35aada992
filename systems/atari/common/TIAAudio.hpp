#pragma once
// The TIA's sound half: two channels, each a frequency divider feeding a 5-bit noise
// counter and a 4-bit pulse counter combined as the channel's control value selects,
// mixed through the chip's non-linear table into a band-limited buffer. Clocked once
// per colour clock; two audio clocks per 228-clock line.

#include "emukit/HotInline.hpp"
#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

#include "emukit/BlipBuffer.hpp"
#include "emukit/StateSerializer.hpp"

namespace vantile::atari {

class TIAAudio {
public:
    struct Channel {
        uint8_t control = 0, frequency = 0, volume = 0, divider = 0, clockEnabled = 0;
        uint8_t noise = 0, pulse = 0, noiseFeedback = 0, noiseBit = 0, pulseHold = 0;
        uint8_t output() const { return (pulse & 1) ? volume : 0; }
    };
    static_assert(sizeof(Channel) == 10);
    static constexpr int framePeriod = 228 * 262;

    TIAAudio(double clockRate, int64_t maxFrameClocks);
    ~TIAAudio();
    TIAAudio(const TIAAudio&) = delete;
    TIAAudio& operator=(const TIAAudio&) = delete;

    VANTILE_HOT void tick() {
        if (counter == 9 || counter == 81) {
            phase0(channel0);
            phase0(channel1);
        } else if (counter == 37 || counter == 149) {
            phase1(channel0);
            phase1(channel1);
            if (rawDump) {
                uint8_t b[2] = {channel0.output(), channel1.output()};
                std::fwrite(b, 1, 2, rawDump);
            }
            mixStep();
        }
        if (++counter == 228) counter = 0;
        if (++frameClocks == framePeriod) endFrame();
    }
    // n colour clocks: the stretches between the four phase clocks of a line and the
    // frame's end are skipped whole.
    void advance(int64_t n) {
        while (n > 0) {
            int64_t d = phaseDistance[counter];
            const int64_t f = framePeriod - 1 - frameClocks;
            if (f < d) d = f;
            if (n <= d) {
                skip(n);
                return;
            }
            skip(d);
            n -= d + 1;
            tick();
        }
    }
    void setVolume(int channel, uint8_t value) {
        (channel ? channel1 : channel0).volume = value & 15;
        mixStep();
    }
    // Extra amplitude from another chip sharing the buffer (the 7800's POKEY).
    void addExternalDelta(float delta) { blip.addDelta(frameClocks, delta); }
    void endFrame();
    void reset();
    void saveState(StateWriter& w) const;
    void loadState(StateReader& r);

    Channel channel0, channel1;
    int64_t counter = 0;
    int64_t frameClocks = 0;
    float level = 0;
    BlipBuffer blip;
    std::array<float, 31> mix{};
    std::function<void(const float*, int)> sink;

private:
    static void phase0(Channel& c) {
        if (c.clockEnabled) {
            c.noiseBit = c.noise & 1;
            switch (c.control & 3) {
            case 0:
            case 1: c.pulseHold = 0; break;
            case 2: c.pulseHold = (c.noise & 0x1E) != 2; break;
            default: c.pulseHold = c.noiseBit == 0; break;
            }
            if ((c.control & 3) == 0) {
                c.noiseFeedback = ((c.pulse & 1) != (c.noise & 1)) || (c.noise == 0 && c.pulse == 10) ||
                                  (c.control & 0x0C) == 0;
            } else {
                c.noiseFeedback = (((c.noise >> 2) ^ c.noise) & 1) || c.noise == 0;
            }
        }
        c.clockEnabled = c.divider == c.frequency;
        c.divider = (c.divider == c.frequency || c.divider == 31) ? 0 : static_cast<uint8_t>(c.divider + 1);
    }
    static void phase1(Channel& c) {
        if (!c.clockEnabled) return;
        bool f;
        switch ((c.control >> 2) & 3) {
        case 0: f = (((c.pulse >> 1) ^ c.pulse) & 1) && c.pulse != 10 && (c.control & 3) != 0; break;
        case 1: f = (c.pulse & 8) == 0; break;
        case 2: f = c.noiseBit == 0; break;
        default: f = (c.pulse & 2) == 0 && (c.pulse & 0x0E) != 0; break;
        }
        c.noise = static_cast<uint8_t>((c.noise >> 1) | (c.noiseFeedback ? 0x10 : 0));
        if (!c.pulseHold) c.pulse = static_cast<uint8_t>(((~(c.pulse >> 1)) & 7) | (f ? 8 : 0));
    }
    // Clocks before the next phase clock (0 on one), for each line position.
    static constexpr std::array<uint8_t, 228> phaseDistance = [] {
        std::array<uint8_t, 228> t{};
        for (int c = 0; c < 228; ++c)
            t[c] = static_cast<uint8_t>(c <= 9 ? 9 - c : c <= 37 ? 37 - c : c <= 81 ? 81 - c : c <= 149 ? 149 - c : 237 - c);
        return t;
    }();
    void skip(int64_t d) {
        counter += d;
        if (counter >= 228) counter -= 228;
        frameClocks += d;
    }
    void mixStep() {
        float m = mix[channel0.output() + channel1.output()];
        if (m != level) {
            blip.addDelta(frameClocks, m - level);
            level = m;
        }
    }

    std::FILE* rawDump = nullptr;
    std::vector<float> scratch = std::vector<float>(4096);
};

}  // namespace vantile::atari
