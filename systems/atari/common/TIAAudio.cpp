#include "systems/atari/common/TIAAudio.hpp"

#include <cmath>
#include <cstdlib>

namespace vantile::atari {

TIAAudio::TIAAudio(double clockRate, int64_t maxFrameClocks)
    : blip(clockRate, 48000, maxFrameClocks, 4.0, 0.94) {
    for (int n = 0; n <= 30; ++n) {
        float x = static_cast<float>(n) / 30.0f;
        mix[n] = 2.0f * x / (x + 1.0f);
    }
    if (const char* path = std::getenv("ATARI2600_AUDIODUMP")) rawDump = std::fopen(path, "wb");
}

TIAAudio::~TIAAudio() {
    if (rawDump) std::fclose(rawDump);
}

void TIAAudio::phase0(Channel& c) {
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

void TIAAudio::phase1(Channel& c) {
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

void TIAAudio::endFrame() {
    blip.endFrame(frameClocks);
    frameClocks = 0;
    while (blip.samplesAvailable() > 0) {
        int n = static_cast<int>(blip.read(scratch.data(), 4096));
        if (n <= 0) break;
        if (sink) sink(scratch.data(), n);
    }
}

void TIAAudio::reset() {
    channel0 = {};
    channel1 = {};
    counter = 0;
    frameClocks = 0;
    level = 0;
    blip.clear();
}

void TIAAudio::saveState(StateWriter& w) const {
    w.integer(sizeof(Channel));
    w.raw(&channel0, sizeof(Channel));
    w.raw(&channel1, sizeof(Channel));
    w.integer(counter);
    w.integer(frameClocks);
    w.f32(level);
    blip.save(w);
}

void TIAAudio::loadState(StateReader& r) {
    if (r.integer() != static_cast<int64_t>(sizeof(Channel))) {
        r.fail();
        return;
    }
    Channel c0, c1;
    r.raw(&c0, sizeof c0);
    r.raw(&c1, sizeof c1);
    int64_t cnt = r.integer();
    int64_t fc = r.integer();
    float lv = r.f32();
    auto inRange = [](const Channel& c) {
        return c.control < 16 && c.frequency < 32 && c.volume < 16 && c.divider < 32 && c.clockEnabled < 2 &&
               c.noise < 32 && c.pulse < 16 && c.noiseFeedback < 2 && c.noiseBit < 2 && c.pulseHold < 2;
    };
    if (!inRange(c0) || !inRange(c1) || cnt < 0 || cnt >= 228 || fc < 0 || fc >= framePeriod || !(lv >= 0.0f && lv <= 1.0f))
        r.fail();
    if (r.failed()) return;
    blip.load(r);
    if (r.failed()) return;
    channel0 = c0;
    channel1 = c1;
    counter = cnt;
    frameClocks = fc;
    level = lv;
}

}  // namespace vantile::atari
