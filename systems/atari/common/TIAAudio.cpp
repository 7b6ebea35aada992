/*
 * Fills the volume mixing table, hands finished sound frames from the band-limited buffer to the
 * sink, and saves and restores the sound state. tick() calls endFrame() whenever frameClocks
 * reaches framePeriod, and an owner may close a frame sooner. A load is checked in locals before
 * any channel or counter changes.
 */
#include "systems/atari/common/TIAAudio.hpp"

#include <cmath>
#include <cstdlib>

namespace vantile::atari {

TIAAudio::TIAAudio(double clockRate, int64_t maxFrameClocks)
    : blip(clockRate, 48000, maxFrameClocks, 4.0, 0.94) {
    for (int n = 0; n <= 30; ++n) {
        float x = static_cast<float>(n) / 30.0f;
        // n is the sum of two 4-bit volumes: one full channel, n = 15, gives 1 / 1.5 = 0.667, and
        // two give 1.
        mix[n] = 2.0f * x / (x + 1.0f);
    }
    if (const char* path = std::getenv("ATARI2600_AUDIODUMP")) rawDump = std::fopen(path, "wb");
}

TIAAudio::~TIAAudio() {
    if (rawDump) std::fclose(rawDump);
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
    float lv = r.f32Within(0.0f, 1.0f);
    auto inRange = [](const Channel& c) {
        return c.control < 16 && c.frequency < 32 && c.volume < 16 && c.divider < 32 && c.clockEnabled < 2 &&
               c.noise < 32 && c.pulse < 16 && c.noiseFeedback < 2 && c.noiseBit < 2 && c.pulseHold < 2;
    };
    // cnt indexes the 228 entries of phaseDistance. fc must stay below framePeriod because tick()
    // tests for equality, so a larger one would miss the frame's end.
    if (!inRange(c0) || !inRange(c1) || cnt < 0 || cnt >= 228 || fc < 0 || fc >= framePeriod)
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
