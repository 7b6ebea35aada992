#include "systems/commodore/c64/MOS6581.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

namespace vantile::c64 {

MOS6581::MOS6581(double clockHz, int64_t maxFrameClocks)
    : audio(clockHz, 48000, maxFrameClocks, 4.0, 0.94), clock(clockHz) {
    reset();
}

void MOS6581::reset() {
    regs.fill(0);
    voices.fill(Voice{});
    lowPass = bandPass = highPass = 0;
    routing = modeVolume = 0;
    recomputeFilter();
}

void MOS6581::recomputeFilter() {
    int fc = (regs[21] & 0x07) | (regs[22] << 3);
    // The cutoff runs exponentially from 200 Hz to 15,200 Hz (4.0943446 is ln 60).
    float hz = (std::exp(static_cast<float>(fc) / 2047.0f * 4.0943446f) - 1.0f) * 15000.0f / 59.0f + 200.0f;
    w0 = std::min(hz * 6.283185f / static_cast<float>(clock), 0.9f);
    damping = (static_cast<float>(regs[23] >> 4) / -15.0f) * 1.1f + 1.4f;
}

uint8_t MOS6581::read(int address, int64_t at) {
    runTo(at);
    switch (address & 31) {
        case 25:
        case 26: return 0xFF;
        case 27: return static_cast<uint8_t>(voices[2].waveOut >> 4);
        case 28: return static_cast<uint8_t>(voices[2].envCounter);
        default: return lastWrite;
    }
}

void MOS6581::write(int address, uint8_t d, int64_t at) {
    runTo(at);
    int r = address & 31;
    lastWrite = d;
    if (r >= 25) return;
    regs[static_cast<size_t>(r)] = d;
    if (r >= 21) {
        routing = regs[23];
        modeVolume = regs[24];
        recomputeFilter();
        return;
    }
    Voice& v = voices[static_cast<size_t>(r / 7)];
    int base = (r / 7) * 7;
    switch (r - base) {
        case 0:
        case 1: v.freq = regs[base] | (regs[base + 1] << 8); break;
        case 2:
        case 3: v.pulseWidth = ((regs[base + 3] & 0x0F) << 8) | regs[base + 2]; break;
        case 4: {
            bool wasGate = v.control & 0x01, gate = d & 0x01;
            if (wasGate && !gate) {
                v.envState = 2;
                v.ratePeriod = rates[v.sustainRelease & 0x0F];
            } else if (!wasGate && gate) {
                v.envState = 0;
                v.ratePeriod = rates[v.attackDecay >> 4];
                v.holdZero = false;
            }
            if (d & 0x08) {
                v.acc = 0;
                v.lfsr = 0x7FFFF8;
            }
            v.control = d;
            break;
        }
        case 5:
            v.attackDecay = d;
            if (v.envState == 0) v.ratePeriod = rates[d >> 4];
            else if (v.envState == 1) v.ratePeriod = rates[d & 0x0F];
            break;
        default:
            v.sustainRelease = d;
            if (v.envState == 2) v.ratePeriod = rates[d & 0x0F];
            break;
    }
}

void MOS6581::stepEnvelope(Voice& v) {
    int32_t next = v.rateCounter + 1;
    if (next & 0x8000) next = (v.rateCounter + 2) & 0x7FFF;
    if (next != v.ratePeriod) {
        v.rateCounter = next;
        return;
    }
    v.rateCounter = 0;
    if (v.envState == 0) {
        v.expCounter = 0;
        if (v.envCounter == 254) {
            v.envCounter = 255;
            v.envState = 1;
            v.ratePeriod = rates[v.attackDecay & 0x0F];
            v.expPeriod = 1;
            return;
        }
        v.envCounter = (v.envCounter + 1) & 0xFF;
    } else {
        if (++v.expCounter < v.expPeriod) return;
        v.expCounter = 0;
        if (v.holdZero) return;
        if (v.envState == 1) {
            if (v.envCounter != (v.sustainRelease >> 4) * 17) --v.envCounter;
        } else {
            v.envCounter = (v.envCounter - 1) & 0xFF;
        }
    }
    switch (v.envCounter) {
        case 255: v.expPeriod = 1; break;
        case 93: v.expPeriod = 2; break;
        case 54: v.expPeriod = 4; break;
        case 26: v.expPeriod = 8; break;
        case 14: v.expPeriod = 16; break;
        case 6: v.expPeriod = 30; break;
        case 0:
            v.expPeriod = 1;
            v.holdZero = true;
            break;
        default: break;
    }
}

namespace {

// Calls of the envelope step up to and including the one on which the rate counter meets its
// period; a counter above the period first runs round through 0x7FFF (skipping 0).
int64_t clocksToRateHit(const MOS6581::Voice& v) {
    if (v.rateCounter < v.ratePeriod) return v.ratePeriod - v.rateCounter;
    return 0x7FFF - v.rateCounter + v.ratePeriod;
}

// The rate counter after n envelope steps that do not meet the period.
void advanceRate(MOS6581::Voice& v, int64_t n) {
    int64_t rc = v.rateCounter + n;
    if (v.rateCounter >= v.ratePeriod && rc > 0x7FFF) rc -= 0x7FFF;
    v.rateCounter = static_cast<int32_t>(rc);
}

inline uint32_t noiseBits(uint32_t l) {
    return (((l >> 20) & 1) << 11) | (((l >> 18) & 1) << 10) | (((l >> 14) & 1) << 9) | (((l >> 11) & 1) << 8) |
           (((l >> 9) & 1) << 7) | (((l >> 5) & 1) << 6) | (((l >> 2) & 1) << 5) | ((l & 1) << 4);
}

// The 12-bit waveform of a voice whose waveform bits are set; s is the voice that ring-modulates it.
inline uint32_t waveform(const MOS6581::Voice& v, const MOS6581::Voice& s) {
    uint32_t out = 0xFFF;
    if (v.control & 0x10) {
        bool m = ((v.acc >> 23) ^ ((v.control & 0x04) ? (s.acc >> 23) : 0)) & 1;
        out &= ((m ? ~v.acc : v.acc) >> 11) & 0xFFF;
    }
    if (v.control & 0x20) out &= v.acc >> 12;
    if (v.control & 0x40) out &= ((v.control & 0x08) || v.pulseWidth <= (v.acc >> 12)) ? 0xFFF : 0;
    if (v.control & 0x80) out &= noiseBits(v.lfsr);
    return out;
}

// The waveform cases a run can take without looking at every control bit each clock.
enum WaveKind { waveHeld, waveTriangle, waveSaw, wavePulse, waveMixed };

inline int waveKind(const MOS6581::Voice& v) {
    switch (v.control & 0xFC) {
        case 0x00: return waveHeld;
        case 0x10: return waveTriangle;
        case 0x20: return waveSaw;
        case 0x40: return wavePulse;
        default: return (v.control & 0xF0) ? waveMixed : waveHeld;
    }
}

inline void runWave(int kind, MOS6581::Voice& v, const MOS6581::Voice& s) {
    switch (kind) {
        case waveHeld: break;
        case waveTriangle: v.waveOut = static_cast<int32_t>((((v.acc & 0x800000) ? ~v.acc : v.acc) >> 11) & 0xFFF); break;
        case waveSaw: v.waveOut = static_cast<int32_t>(v.acc >> 12); break;
        case wavePulse: v.waveOut = v.pulseWidth <= (v.acc >> 12) ? 0xFFF : 0; break;
        default: v.waveOut = static_cast<int32_t>(waveform(v, s)); break;
    }
}

// One clock of a running oscillator: the new accumulator, the noise register shifted when bit 19 rises.
inline uint32_t advanceOscillator(uint32_t acc, uint32_t freq, uint32_t& lfsr) {
    uint32_t next = (acc + freq) & 0xFFFFFF;
    if ((~acc & next) & 0x080000) lfsr = ((lfsr & 0x3FFFFF) << 1) | (((lfsr >> 22) ^ (lfsr >> 17)) & 1);
    return next;
}

// The noise register after the bit-19 rises of an accumulator advanced n clocks from acc: with
// a frequency below 2^19 each clock passes at most one point m * 2^20 + 2^19, so the rises are
// the points passed.
inline uint32_t noiseAfter(uint32_t lfsr, uint32_t acc, uint32_t freq, int64_t n) {
    const int64_t from = static_cast<int64_t>(acc), to = from + n * static_cast<int64_t>(freq);
    for (int64_t k = ((to + 0x80000) >> 20) - ((from + 0x80000) >> 20); k > 0; --k)
        lfsr = ((lfsr & 0x3FFFFF) << 1) | (((lfsr >> 22) ^ (lfsr >> 17)) & 1);
    return lfsr;
}

inline void clockOscillator(MOS6581::Voice& v, bool& msbRise) {
    msbRise = false;
    if (v.control & 0x08) {
        v.acc = 0;
        return;
    }
    uint32_t old = v.acc;
    v.acc = (v.acc + v.freq) & 0xFFFFFF;
    msbRise = (~old & v.acc) & 0x800000;
    if ((~old & v.acc) & 0x080000) {
        uint32_t bit = ((v.lfsr >> 22) ^ (v.lfsr >> 17)) & 1;
        v.lfsr = ((v.lfsr & 0x3FFFFF) << 1) | bit;
    }
}

}  // namespace

void MOS6581::runTo(int64_t target) {
    if (ranTo >= target) return;
    bool filterIdle = (routing & 0x07) == 0 && std::fabs(lowPass) + std::fabs(bandPass) < 0.000001f;
    const bool anySync = ((voices[0].control | voices[1].control | voices[2].control) & 0x02) != 0;
    // Without sync and with nothing in the filter, the clocks between envelope steps go in runs.
    const bool plain = !anySync && filterIdle;
    while (ranTo < target) {
        if (plain) {
            int64_t n = target - ranTo;
            for (const Voice& v : voices) n = std::min(n, clocksToRateHit(v) - 1);
            if (n > 0) {
                runPlain(n);
                continue;
            }
        }
        stepClock(filterIdle, anySync);
    }
}

// The waveform of a voice of a simple kind (held, triangle, sawtooth or pulse).
template <int Kind>
inline uint32_t simpleWave(uint32_t acc, uint32_t pulseWidth, uint32_t held) {
    if constexpr (Kind == waveTriangle) return (((acc & 0x800000) ? ~acc : acc) >> 11) & 0xFFF;
    else if constexpr (Kind == waveSaw) return acc >> 12;
    else if constexpr (Kind == wavePulse) return pulseWidth <= (acc >> 12) ? 0xFFF : 0;
    else return held;
}

// A voice's contribution to the mix: its waveform about the 6581's zero level, times its envelope.
inline float voiceLevel(uint32_t wave, float envelope) {
    return static_cast<float>(static_cast<int32_t>(wave) - 896) * envelope * 0.0000019148285f;
}

// The levels a pulse voice (full or zero) or a held voice (its last output) takes in a run.
struct PulseLevels {
    float high = 0, low = 0;
    PulseLevels(int kind, uint32_t held, float envelope) {
        if (kind == wavePulse) {
            high = voiceLevel(0xFFF, envelope);
            low = voiceLevel(0, envelope);
        } else if (kind == waveHeld) {
            high = low = voiceLevel(held, envelope);
        }
    }
};

template <int Kind>
inline float simpleLevel(uint32_t wave, float envelope, const PulseLevels& levels) {
    if constexpr (Kind == wavePulse) return wave ? levels.high : levels.low;
    else if constexpr (Kind == waveHeld) return levels.high;
    else return voiceLevel(wave, envelope);
}

// Four clocks side by side, for the mix of a run.
using Four4 = uint32_t __attribute__((vector_size(16)));
using Signed4 = int32_t __attribute__((vector_size(16)));
using Float4 = float __attribute__((vector_size(16)));

inline Four4 splat(uint32_t v) { return Four4{v, v, v, v}; }
inline Float4 splatFloat(float v) { return Float4{v, v, v, v}; }

// One voice of a simple kind over four clocks: its levels in the mix from its accumulators,
// each lane as simpleLevel works out one clock.
struct Voice4 {
    Signed4 pulseWidth;
    Float4 envelope, high, low;
    Voice4(uint32_t width, float env, const PulseLevels& levels)
        : pulseWidth(Signed4{0, 0, 0, 0} + static_cast<int32_t>(width)),
          envelope(splatFloat(env)),
          high(splatFloat(levels.high)),
          low(splatFloat(levels.low)) {}
    Float4 fromWave(Signed4 wave) const {
        return __builtin_convertvector(wave - 896, Float4) * envelope * splatFloat(0.0000019148285f);
    }
    template <int Kind>
    Float4 level(Four4 acc) const {
        if constexpr (Kind == waveTriangle) {
            const Four4 folded = acc ^ (Four4)((Signed4)(acc << 8) >> 31);
            return fromWave((Signed4)((folded >> 11) & 0xFFF));
        } else if constexpr (Kind == waveSaw) {
            return fromWave((Signed4)(acc >> 12));
        } else if constexpr (Kind == wavePulse) {
            // Pulse width above the accumulator's top 12 bits: the low level.
            return (pulseWidth > (Signed4)(acc >> 12)) ? low : high;
        } else {
            return high;
        }
    }
};

// A run of voices of simple kinds with no TEST bit: the same arithmetic as the general run,
// with each voice's waveform fixed at compile time. A silent voice (envelope 0, or voice 3
// switched off) adds a zero, which leaves the sum as it was.
template <int K0, int K1, int K2>
void MOS6581::runSimple(int64_t n) {
    Voice v0 = voices[0], v1 = voices[1], v2 = voices[2];
    const float e0 = static_cast<float>(v0.envCounter), e1 = static_cast<float>(v1.envCounter),
                e2 = (modeVolume & 0x80) ? 0.0f : static_cast<float>(v2.envCounter);
    const float volume = static_cast<float>(modeVolume & 15);
    uint32_t a0 = v0.acc, a1 = v1.acc, a2 = v2.acc;
    uint32_t w0 = static_cast<uint32_t>(v0.waveOut), w1 = static_cast<uint32_t>(v1.waveOut),
             w2 = static_cast<uint32_t>(v2.waveOut);
    float level = outputLevel;
    // The buffer's time of each clock, one step a clock (the run fits the buffer unclamped).
    uint64_t t = audio.timeOf(audioClock), lastStep = 0;
    const uint64_t timeStep = audio.timeStep();
    bool stepped = false;
    // No noise is heard in the run, so the noise registers are stepped once at its end.
    v0.lfsr = noiseAfter(v0.lfsr, a0, v0.freq, n);
    v1.lfsr = noiseAfter(v1.lfsr, a1, v1.freq, n);
    v2.lfsr = noiseAfter(v2.lfsr, a2, v2.freq, n);
    const uint32_t f0 = v0.freq, f1 = v1.freq, f2 = v2.freq;
    // A pulse or held voice has one or two levels in the whole run, worked out once.
    const PulseLevels pulse0(K0, w0, e0), pulse1(K1, w1, e1), pulse2(K2, w2, e2);
    // The mix of four clocks at a time, one clock a lane: every lane does the operations of
    // the clock alone, so each level is the same to the bit. The steps then go in order.
    const Four4 step0 = splat(f0) * Four4{1, 2, 3, 4}, step1 = splat(f1) * Four4{1, 2, 3, 4},
                step2 = splat(f2) * Four4{1, 2, 3, 4};
    Four4 acc0 = splat(a0), acc1 = splat(a1), acc2 = splat(a2);
    const Voice4 lanes0(v0.pulseWidth, e0, pulse0), lanes1(v1.pulseWidth, e1, pulse1), lanes2(v2.pulseWidth, e2, pulse2);
    const Float4 bias = splatFloat(0.3f), gain = splatFloat(volume), scale = splatFloat(0.009333333f);
    // A chunk's levels first, then its steps, so neither loop runs short of registers.
    constexpr int64_t chunk = 64;
    alignas(16) float outs[chunk];
    for (int64_t i = 0; i < n; i += chunk) {
        const int64_t m = std::min(chunk, n - i);
        for (int64_t j = 0; j < m; j += 4) {
            const Float4 direct = lanes0.level<K0>((acc0 + step0) & 0xFFFFFF) +
                                  lanes1.level<K1>((acc1 + step1) & 0xFFFFFF) + lanes2.level<K2>((acc2 + step2) & 0xFFFFFF);
            const Float4 out4 = (direct + bias) * gain * scale;
            std::memcpy(outs + j, &out4, sizeof out4);
            acc0 = (acc0 + step0[3]) & 0xFFFFFF;
            acc1 = (acc1 + step1[3]) & 0xFFFFFF;
            acc2 = (acc2 + step2[3]) & 0xFFFFFF;
        }
        for (int64_t j = 0; j < m; ++j, t += timeStep) {
            const float out = outs[j];
            if (std::fabs(out - level) > 0.0002f) {
                audio.addDeltaAt(t, out - level);
                lastStep = t;
                stepped = true;
                level = out;
            }
        }
    }
    a0 = static_cast<uint32_t>((a0 + static_cast<uint64_t>(f0) * static_cast<uint64_t>(n)) & 0xFFFFFF);
    a1 = static_cast<uint32_t>((a1 + static_cast<uint64_t>(f1) * static_cast<uint64_t>(n)) & 0xFFFFFF);
    a2 = static_cast<uint32_t>((a2 + static_cast<uint64_t>(f2) * static_cast<uint64_t>(n)) & 0xFFFFFF);
    w0 = simpleWave<K0>(a0, v0.pulseWidth, w0);
    w1 = simpleWave<K1>(a1, v1.pulseWidth, w1);
    w2 = simpleWave<K2>(a2, v2.pulseWidth, w2);
    if (stepped) audio.noteDeltaAt(lastStep);
    v0.acc = a0, v1.acc = a1, v2.acc = a2;
    v0.waveOut = static_cast<int32_t>(w0), v1.waveOut = static_cast<int32_t>(w1), v2.waveOut = static_cast<int32_t>(w2);
    voices = {v0, v1, v2};
    outputLevel = level;
    audioClock += n;
    ranTo += n;
}

namespace {

using SimpleRun = void (MOS6581::*)(int64_t);

template <size_t... I>
constexpr std::array<SimpleRun, 64> simpleRuns(std::index_sequence<I...>) {
    return {&MOS6581::runSimple<static_cast<int>(I / 16), static_cast<int>(I / 4 % 4), static_cast<int>(I % 4)>...};
}

constexpr std::array<SimpleRun, 64> simpleRunTable = simpleRuns(std::make_index_sequence<64>());

}  // namespace

void MOS6581::runPlain(int64_t n) {
    for (Voice& v : voices) advanceRate(v, n);
    {
        const int k0 = waveKind(voices[0]), k1 = waveKind(voices[1]), k2 = waveKind(voices[2]);
        const bool anyTest = ((voices[0].control | voices[1].control | voices[2].control) & 0x08) != 0;
        if (!anyTest && k0 < waveMixed && k1 < waveMixed && k2 < waveMixed && audio.fitsUnclamped(audioClock, n)) {
            (this->*simpleRunTable[static_cast<size_t>(k0 * 16 + k1 * 4 + k2)])(n);
            return;
        }
    }
    // Local copies, so the clock loop keeps them in registers while it writes the sound buffer.
    Voice v0 = voices[0], v1 = voices[1], v2 = voices[2];
    // Envelopes stand still for the whole run.
    const bool on0 = v0.envCounter != 0, on1 = v1.envCounter != 0, on2 = v2.envCounter != 0 && !(modeVolume & 0x80);
    const float e0 = static_cast<float>(v0.envCounter), e1 = static_cast<float>(v1.envCounter),
                e2 = static_cast<float>(v2.envCounter);
    const float volume = static_cast<float>(modeVolume & 15);
    // A voice held by its TEST bit keeps its accumulator at 0.
    const bool test0 = v0.control & 0x08, test1 = v1.control & 0x08, test2 = v2.control & 0x08;
    if (test0) v0.acc = 0;
    if (test1) v1.acc = 0;
    if (test2) v2.acc = 0;
    const int kind0 = waveKind(v0), kind1 = waveKind(v1), kind2 = waveKind(v2);
    const float filterOut = 0;
    float level = outputLevel;
    int64_t clock = audioClock;
    for (int64_t i = 0; i < n; ++i, ++clock) {
        if (!test0) v0.acc = advanceOscillator(v0.acc, v0.freq, v0.lfsr);
        if (!test1) v1.acc = advanceOscillator(v1.acc, v1.freq, v1.lfsr);
        if (!test2) v2.acc = advanceOscillator(v2.acc, v2.freq, v2.lfsr);
        runWave(kind0, v0, v2);
        runWave(kind1, v1, v0);
        runWave(kind2, v2, v1);
        float direct = 0;
        if (on0) direct += static_cast<float>(v0.waveOut - 896) * e0 * 0.0000019148285f;
        if (on1) direct += static_cast<float>(v1.waveOut - 896) * e1 * 0.0000019148285f;
        if (on2) direct += static_cast<float>(v2.waveOut - 896) * e2 * 0.0000019148285f;
        float out = (direct + filterOut + 0.3f) * volume * 0.009333333f;
        if (std::fabs(out - level) > 0.0002f) {
            audio.addDelta(clock, out - level);
            level = out;
        }
    }
    voices = {v0, v1, v2};
    outputLevel = level;
    audioClock = clock;
    ranTo += n;
}

void MOS6581::stepClock(bool filterIdle, bool anySync) {
    bool msbRise[3];
    for (int i = 0; i < 3; ++i) clockOscillator(voices[static_cast<size_t>(i)], msbRise[i]);
    // Voice i is synced by voice (i + 2) % 3.
    if (anySync)
        for (int i = 0; i < 3; ++i) {
            Voice& v = voices[static_cast<size_t>(i)];
            if ((v.control & 0x02) && msbRise[(i + 2) % 3]) v.acc = 0;
        }
    float direct = 0, filterIn = 0;
    for (int i = 0; i < 3; ++i) {
        Voice& v = voices[static_cast<size_t>(i)];
        stepEnvelope(v);
        if (v.control & 0xF0) v.waveOut = static_cast<int32_t>(waveform(v, voices[static_cast<size_t>((i + 2) % 3)]));
        if (v.envCounter != 0) {
            float level = static_cast<float>(v.waveOut - 896) * static_cast<float>(v.envCounter) * 0.0000019148285f;
            if (routing & (1 << i)) filterIn += level;
            else if (!(i == 2 && (modeVolume & 0x80))) direct += level;
        }
    }
    float filterOut = 0;
    if (!(filterIn == 0.0f && filterIdle)) {
        float hp = filterIn - lowPass - damping * bandPass;
        bandPass += w0 * hp;
        lowPass += w0 * bandPass;
        highPass = hp;
        if (modeVolume & 0x10) filterOut += lowPass;
        if (modeVolume & 0x20) filterOut += bandPass;
        if (modeVolume & 0x40) filterOut += hp;
    }
    float out = (direct + filterOut + 0.3f) * static_cast<float>(modeVolume & 15) * 0.009333333f;
    if (std::fabs(out - outputLevel) > 0.0002f) {
        audio.addDelta(audioClock, out - outputLevel);
        outputLevel = out;
    }
    ++audioClock;
    ++ranTo;
}

void MOS6581::endFrame(int64_t clocks) {
    runTo(clocks);
    audio.endFrame(clocks);
    audioClock = ranTo = 0;
}

void MOS6581::save(StateWriter& w) const {
    w.array(std::span<const uint8_t>(regs));
    w.u8(lastWrite);
    for (const Voice& v : voices) {
        w.u32(v.acc);
        w.u32(v.lfsr);
        w.i32(v.waveOut);
        w.u32(v.freq);
        w.u32(v.pulseWidth);
        for (uint8_t b : {v.control, v.attackDecay, v.sustainRelease, v.envState}) w.u8(b);
        for (int32_t i : {v.envCounter, v.rateCounter, v.ratePeriod, v.expCounter, v.expPeriod}) w.i32(i);
        w.boolean(v.holdZero);
    }
    for (float f : {lowPass, bandPass, highPass, outputLevel}) w.f32(f);
    // The band-limited steps still settling, so sound after a load continues exactly.
    audio.save(w);
}

void MOS6581::load(StateReader& r) {
    std::vector<uint8_t> newRegs = r.array<uint8_t>();
    if (r.failed() || newRegs.size() != 32) {
        r.fail();
        return;
    }
    uint8_t newLast = r.u8();
    std::array<Voice, 3> nv{};
    bool bad = false;
    for (Voice& v : nv) {
        v.acc = r.u32();
        v.lfsr = r.u32();
        v.waveOut = r.i32();
        v.freq = r.u32();
        v.pulseWidth = r.u32();
        v.control = r.u8();
        v.attackDecay = r.u8();
        v.sustainRelease = r.u8();
        v.envState = r.u8();
        v.envCounter = r.i32();
        v.rateCounter = r.i32();
        v.ratePeriod = r.i32();
        v.expCounter = r.i32();
        v.expPeriod = r.i32();
        v.holdZero = r.boolean();
        bool periodKnown = false;
        for (int32_t p : rates) periodKnown |= p == v.ratePeriod;
        bool expKnown = false;
        for (int32_t p : {1, 2, 4, 8, 16, 30}) expKnown |= p == v.expPeriod;
        bad |= v.acc > 0xFFFFFF || v.lfsr > 0x7FFFFF || v.waveOut < 0 || v.waveOut > 0xFFF || v.freq > 0xFFFF ||
               v.pulseWidth > 0xFFF || v.envState > 2 || v.envCounter < 0 || v.envCounter > 255 ||
               v.rateCounter < 0 || v.rateCounter > 0x7FFF || !periodKnown || !expKnown || v.expCounter < 0 ||
               v.expCounter >= v.expPeriod;
    }
    // The levels stay far below 1,000; much larger ones would overflow the filter to
    // infinities and the sound to NaN.
    float f[4];
    for (float& x : f) x = r.f32Within(-1000.0f, 1000.0f);
    if (bad) r.fail();
    if (r.failed()) return;
    // Refuses a record that does not fit, leaving the buffer as it was.
    audio.load(r);
    if (r.failed()) return;
    std::copy(newRegs.begin(), newRegs.end(), regs.begin());
    lastWrite = newLast;
    voices = nv;
    lowPass = f[0];
    bandPass = f[1];
    highPass = f[2];
    outputLevel = f[3];
    routing = regs[23];
    modeVolume = regs[24];
    recomputeFilter();
    audioClock = ranTo = 0;
}

}  // namespace vantile::c64
