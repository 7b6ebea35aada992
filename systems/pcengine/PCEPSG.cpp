/*
 * Turns register writes and the passing of time into level steps for the left and right
 * band-limited buffers. A write first runs the generator up to its own clock, so the old settings
 * hold until then, and afterwards recomputes the levels it may have changed. Between writes the
 * clock jumps from one counter expiry to the next, since no sample can change in between.
 * Positions in the buffers count sixths of a master clock from the frame origin, which moves on
 * when a frame is closed.
 */
#include "systems/pcengine/PCEPSG.hpp"

#include <algorithm>

namespace vantile::pce {

namespace {
// Turns a four-bit master or channel balance into attenuation steps, on the same 0 to 31 scale as
// the channel volume, so that the three can be added up.
constexpr int attenuationScale[16] = {0, 3, 5, 7, 9, 11, 13, 15, 16, 19, 21, 23, 25, 27, 29, 31};
}

PCEPSG::PCEPSG(int64_t maxFrameClocks)
    : left(clockRate, 48000, maxFrameClocks, 4.0, 0.94),
      right(clockRate, 48000, maxFrameClocks, 4.0, 0.94),
      maxFrameClocks_(maxFrameClocks) {
    // The loudest step is 1/96, so a sample of 31 reaches 31/96, about 0.32. The 1/3 that load()
    // accepts for a stored level rests on this value.
    double v = 1.0 / 96.0;
    for (int i = 0; i < 31; ++i) {
        volumeScalar[size_t(i)] = float(v);
        v /= 1.1885022274370185;
    }
    // The last step is exactly zero instead of one more division, so a channel attenuated to the
    // end is silent.
    volumeScalar[31] = 0;
}

// The channels' remembered levels and the buffers are cleared together: the buffers hold
// differences, so a level kept on one side alone would leave a constant offset in the sound.
void PCEPSG::power(int64_t masterClock) {
    channels = {};
    waveforms.fill(0);
    selected = masterLeft = masterRight = lfoFrequency = lfoControl = 0;
    lfoEnable = false;
    noiseState = 1;
    time = 0;
    frameOriginMaster = masterClock;
    left.clear();
    right.clear();
}

// Adds the difference from the last level at the current generator time and remembers the new
// level, so the steps add up to what is heard. An unchanged level adds nothing. Noise takes the
// place of the wave sample on channels 4 and 5, and a disabled channel counts as sample 0.
void PCEPSG::recomputeLevels(int c) {
    Channel& ch = channels[size_t(c)];
    int64_t sample = (c >= 4 && ch.noiseEnable) ? ch.noiseSample : ch.waveSample;
    if (!ch.enable) sample = 0;
    auto level = [&](int64_t master, int64_t balance) {
        // 93 is three times 31. Volume 31 with both balances at 15 gives 93 - 31 - 31 - 31 = 0,
        // the loudest; any one of the three at zero leaves at least 31, which is silence. Volume
        // 20, master 15 and balance 8 give 93 - 20 - 31 - 16 = 26.
        int64_t att = 93 - ch.volume - attenuationScale[master & 15] - attenuationScale[balance & 15];
        if (att > 31) att = 31;
        if (att < 0) att = 0;
        return float(sample) * volumeScalar[size_t(att)];
    };
    float l = level(masterLeft, ch.balanceLeft), r = level(masterRight, ch.balanceRight);
    if (l != ch.levelLeft) {
        left.addDelta(time, l - ch.levelLeft);
        ch.levelLeft = l;
    }
    if (r != ch.levelRight) {
        right.addDelta(time, r - ch.levelRight);
        ch.levelRight = r;
    }
}

void PCEPSG::write(int address, uint8_t value, int64_t masterClock) {
    run(masterClock);
    const int reg = address & 15;
    // Selections 6 and 7 name no channel. Leaving here for the channel registers is what allows
    // the cases below to use `ch` without testing it for null.
    if (reg >= 2 && reg <= 7 && selected >= 6) return;
    Channel* ch = selected < 6 ? &channels[size_t(selected)] : nullptr;
    const int c = int(selected);
    auto table = [&](int64_t offset) -> uint8_t& { return waveforms[size_t(32 * c + (offset & 31))]; };
    switch (reg) {
        case 0: selected = value & 7; break;
        case 1:
            masterLeft = value >> 4;
            masterRight = value & 15;
            for (int i = 0; i < 6; ++i) recomputeLevels(i);
            break;
        case 2:
            ch->waveFrequency = (ch->waveFrequency & 0xF00) | value;
            ch->wavePeriod = ch->waveFrequency;
            break;
        case 3:
            ch->waveFrequency = (ch->waveFrequency & 0xFF) | int64_t(value & 15) << 8;
            ch->wavePeriod = ch->waveFrequency;
            break;
        case 4:
            // Both tests compare the new value with the old flags, so they must come before the
            // flags are stored. Leaving direct mode goes back to entry 0; switching the channel on
            // in wave mode then steps one entry, so a write that does both starts at entry 1.
            if (ch->direct && !(value & 0x40)) {
                ch->waveOffset = 0;
                ch->waveSample = table(0);
            }
            if (!ch->enable && (value & 0x80) && !(value & 0x40)) {
                ch->waveOffset = (ch->waveOffset + 1) & 31;
                ch->waveSample = table(ch->waveOffset);
            }
            ch->volume = value & 31;
            ch->direct = value & 0x40;
            ch->enable = value & 0x80;
            recomputeLevels(c);
            break;
        case 5:
            ch->balanceLeft = value >> 4;
            ch->balanceRight = value & 15;
            recomputeLevels(c);
            break;
        case 6:
            // While the channel is off each write moves to the next entry, so 32 writes fill the
            // table and end where they began. While it is on in wave mode the offset stays put and
            // the entry being played is replaced. In direct mode the table is left alone and the
            // value becomes the output.
            if (!ch->direct) {
                table(ch->waveOffset) = value & 31;
                if (!ch->enable) ch->waveOffset = (ch->waveOffset + 1) & 31;
            }
            if (ch->enable) ch->waveSample = value & 31;
            recomputeLevels(c);
            break;
        case 7:
            if (c != 4 && c != 5) break;
            if (!ch->noiseEnable && (value & 0x80)) {
                ch->noisePeriod = noisePeriodOf(value & 31);
                ch->noiseSample = 0;
            }
            ch->noiseFrequency = value & 31;
            ch->noiseEnable = value & 0x80;
            recomputeLevels(c);
            break;
        case 8: lfoFrequency = value; break;
        case 9:
            lfoControl = value & 3;
            lfoEnable = value & 0x80;
            if (lfoEnable) {
                channels[1].waveOffset = 0;
                channels[1].waveSample = waveforms[32];
            }
            recomputeLevels(1);
            break;
        default: break;
    }
}

void PCEPSG::run(int64_t masterClock) {
    // A frame that runs longer than the buffers hold (vertical timing changed in mid
    // frame, a long block move at low speed) closes its sound early, so the steps keep
    // their places instead of piling up at the buffer's end.
    const int64_t limit = maxFrameClocks_ - 4096;
    while ((masterClock - frameOriginMaster) / 6 > limit) endFrame(frameOriginMaster + 6 * limit);
    runTo((masterClock - frameOriginMaster) / 6);
}

// Steps by the smallest time left on any running counter, so several counters may expire at once
// but none is passed over. `time` moves before the levels are recomputed, which puts each change
// at its expiry.
void PCEPSG::runTo(int64_t target) {
    while (time < target) {
        int64_t step = target - time;
        for (int c = 0; c < 6; ++c) {
            const Channel& ch = channels[size_t(c)];
            if (!ch.enable) continue;
            if (!ch.direct) step = std::min(step, ch.wavePeriod ? ch.wavePeriod : 4096);
            if (c >= 4 && ch.noiseEnable) step = std::min(step, ch.noisePeriod ? ch.noisePeriod : 4096);
        }
        time += step;
        for (int c = 0; c < 6; ++c) {
            Channel& ch = channels[size_t(c)];
            if (!ch.enable) continue;
            bool changed = false;
            if (!ch.direct) {
                // A stored period of 0 stands for 4096: the step is capped at 4096 above, and the
                // mask turns 0 - 4096 back into 0, an expiry. A step of 100 from 0 leaves 3996.
                ch.wavePeriod = (ch.wavePeriod - step) & 0xFFF;
                if (ch.wavePeriod == 0) {
                    ch.wavePeriod = ch.waveFrequency;
                    ch.waveOffset = (ch.waveOffset + 1) & 31;
                    ch.waveSample = waveforms[size_t(32 * c + ch.waveOffset)];
                    changed = true;
                }
            }
            if (c >= 4 && ch.noiseEnable) {
                ch.noisePeriod = (ch.noisePeriod - step) & 0xFFF;
                if (ch.noisePeriod == 0) {
                    ch.noisePeriod = noisePeriodOf(ch.noiseFrequency);
                    // Bits 16 and 13 feed the bottom of a 17-bit shift register, which channels 4
                    // and 5 share. All zeros would feed back zero for ever, hence the start value
                    // of 1 and the check in load().
                    uint32_t b = ((noiseState >> 16) ^ (noiseState >> 13)) & 1;
                    noiseState = ((noiseState & 0xFFFF) << 1) | b;
                    ch.noiseSample = b ? 31 : 0;
                    changed = true;
                }
            }
            if (changed) recomputeLevels(c);
        }
    }
}

void PCEPSG::endFrame(int64_t masterClock) {
    runTo((masterClock - frameOriginMaster) / 6);
    const int64_t n = (masterClock - frameOriginMaster) / 6;
    if (n <= 0) return;
    left.endFrame(n);
    right.endFrame(n);
    // Only whole generator clocks are handed over: 100 master clocks make 16, the origin moves by
    // 96 and the other 4 count towards the next frame.
    time -= n;
    frameOriginMaster += 6 * n;
}

void PCEPSG::save(StateWriter& w) const {
    for (const Channel& ch : channels) {
        w.integer(ch.waveFrequency); w.integer(ch.volume); w.boolean(ch.direct); w.boolean(ch.enable);
        w.integer(ch.balanceLeft); w.integer(ch.balanceRight); w.integer(ch.noiseFrequency);
        w.boolean(ch.noiseEnable); w.integer(ch.wavePeriod); w.integer(ch.waveSample); w.integer(ch.waveOffset);
        w.integer(ch.noisePeriod); w.integer(ch.noiseSample); w.f32(ch.levelLeft); w.f32(ch.levelRight);
    }
    w.raw(waveforms.data(), waveforms.size());
    for (int64_t v : {selected, masterLeft, masterRight, lfoFrequency, lfoControl}) w.integer(v);
    w.boolean(lfoEnable);
    w.u32(noiseState);
    w.integer(time);
    w.integer(frameOriginMaster);
    left.save(w);
    right.save(w);
}

void PCEPSG::load(StateReader& r) {
    for (Channel& ch : channels) {
        ch.waveFrequency = r.integer() & 0xFFF; ch.volume = r.integer() & 31;
        ch.direct = r.boolean(); ch.enable = r.boolean();
        ch.balanceLeft = r.integer() & 15; ch.balanceRight = r.integer() & 15;
        ch.noiseFrequency = r.integer() & 31; ch.noiseEnable = r.boolean();
        ch.wavePeriod = r.integer() & 0xFFF; ch.waveSample = r.integer() & 31; ch.waveOffset = r.integer() & 31;
        ch.noisePeriod = r.integer() & 0xFFF; ch.noiseSample = r.integer() & 31;
        // A sample of 0-31 at the loudest of 1/96.
        ch.levelLeft = r.f32Within(0.0f, 1.0f / 3); ch.levelRight = r.f32Within(0.0f, 1.0f / 3);
    }
    r.raw(waveforms.data(), int64_t(waveforms.size()));
    for (auto& v : waveforms) v &= 31;
    selected = r.integer() & 7;
    masterLeft = r.integer() & 15;
    masterRight = r.integer() & 15;
    lfoFrequency = r.integer() & 0xFF;
    lfoControl = r.integer() & 3;
    lfoEnable = r.boolean();
    noiseState = r.u32() & 0x1FFFF;
    if ((noiseState & 0x1FFFE) == 0) noiseState = 1;
    time = r.integer();
    frameOriginMaster = r.integer();
    left.load(r);
    right.load(r);
}

}  // namespace vantile::pce
