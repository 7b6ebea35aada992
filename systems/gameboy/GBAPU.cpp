#include "systems/gameboy/GBAPU.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vantile::gb {

namespace {

// Bits that always read back as 1, per register 0x10-0x2F.
constexpr std::array<uint8_t, 32> readMask{
    0x80, 0x3F, 0x00, 0xFF, 0xBF,  // NR10-NR14
    0xFF, 0x3F, 0x00, 0xFF, 0xBF,  // -, NR21-NR24
    0x7F, 0xFF, 0x9F, 0xFF, 0xBF,  // NR30-NR34
    0xFF, 0xFF, 0x00, 0x00, 0xBF,  // -, NR41-NR44
    0x00, 0x00, 0x70,              // NR50-NR52
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

constexpr std::array<uint8_t, 4> dutyTable{0x01, 0x81, 0x87, 0x7E};

double cutoffFromEnvironment() {
    const char* v = std::getenv("GB_CUTOFF");
    if (!v || !*v) return 0.65;
    char* end = nullptr;
    double d = std::strtod(v, &end);
    if (end == v || !(d > 0) || d > 1) return 0.65;
    return d;
}

int muteFromEnvironment() {
    const char* v = std::getenv("GB_MUTE");
    return v ? std::atoi(v) : 0;
}

}  // namespace

GBAPU::GBAPU(bool cgb) : isCGB(cgb) {
    double cutoff = cutoffFromEnvironment();
    left = std::make_unique<BlipBuffer>(8388608.0, 48000, maxFrameUnits, 0.0, cutoff);
    right = std::make_unique<BlipBuffer>(8388608.0, 48000, maxFrameUnits, 0.0, cutoff);
    scratchLeft.resize(static_cast<size_t>(left->bufferSize()));
    scratchRight.resize(static_cast<size_t>(right->bufferSize()));
    mutedChannels = muteFromEnvironment();
}

void GBAPU::powerOn(bool cgbWave) {
    regs.fill(0);
    active.fill(false);
    square = {};
    sweep = {};
    wave = {};
    noise = {};
    sequencerStep = 0;
    levels.fill(0);
    power = true;
    static constexpr uint8_t start[] = {0x80, 0xBF, 0xF3, 0xFF, 0xBF, 0xFF, 0x3F, 0x00, 0xFF, 0xBF,
                                        0x7F, 0xFF, 0x9F, 0xFF, 0xBF, 0xFF, 0xFF, 0x00, 0x00, 0xBF,
                                        0x77, 0xF3, 0xF1};
    for (size_t i = 0; i < sizeof start; ++i) regs[i] = start[i];
    regs[0x00] = 0x00;
    regs[0x01] = 0x80;
    regs[0x02] = 0xF3;
    regs[0x03] = 0xC1;
    regs[0x04] = 0x87;
    for (int i = 0; i < 16; ++i) regs[static_cast<size_t>(0x20 + i)] = cgbWave ? ((i & 1) ? 0xFF : 0x00) : 0x00;
    // The start-up sound has just played on square 1.
    active[0] = true;
    square[0].volume = 0;
    updateOutput();
}

bool GBAPU::dacOn(int ch) const {
    switch (ch) {
    case 0: return regs[0x02] & 0xF8;
    case 1: return regs[0x07] & 0xF8;
    case 2: return regs[0x0A] & 0x80;
    default: return regs[0x11] & 0xF8;
    }
}

int GBAPU::frequency(int ch) const {
    int base = ch == 0 ? 0x03 : ch == 1 ? 0x08 : 0x0D;
    return regs[static_cast<size_t>(base)] | (regs[static_cast<size_t>(base + 1)] & 7) << 8;
}

int32_t& GBAPU::lengthOf(int ch) {
    switch (ch) {
    case 0: return square[0].length;
    case 1: return square[1].length;
    case 2: return wave.length;
    default: return noise.length;
    }
}

int32_t GBAPU::noisePeriod() const {
    int r = regs[0x12] & 7;
    int s = regs[0x12] >> 4;
    return (r ? r * 8 : 4) << s;
}

void GBAPU::run(int64_t now) {
    if (now <= time) return;
    int64_t units = now - time + leftover;
    time = now;
    int64_t cycles = units >> 2;
    leftover = units & 3;
    if (!power) {
        wave.sinceRead = static_cast<int32_t>(std::min<int64_t>(wave.sinceRead + cycles, 1000));
        return;
    }
    while (cycles > 0) {
        int32_t chunk = static_cast<int32_t>(std::min<int64_t>(cycles, 1 << 20));
        advance(chunk);
        cycles -= chunk;
    }
}

// Runs the channel timers for `cycles` sound cycles, emitting level changes at their
// exact times. `time` already points past the span; event times are counted back.
void GBAPU::advance(int32_t cycles) {
    int32_t done = 0;
    auto stepTime = [&](int32_t at) { return time - leftover - 4 * static_cast<int64_t>(cycles - at); };
    while (done < cycles) {
        int32_t left = cycles - done;
        int32_t next = left;
        if (active[0]) next = std::min(next, square[0].timer);
        if (active[1]) next = std::min(next, square[1].timer);
        if (active[2]) next = std::min(next, wave.timer);
        bool noiseClocked = active[3] && (regs[0x12] >> 4) < 14;
        if (noiseClocked) next = std::min(next, noise.timer);
        if (next < 1) next = 1;
        for (int i = 0; i < 2; ++i)
            if (active[static_cast<size_t>(i)]) square[static_cast<size_t>(i)].timer -= next;
        if (active[2]) wave.timer -= next;
        wave.sinceRead = std::min(wave.sinceRead + next, 1000);
        if (noiseClocked) noise.timer -= next;
        done += next;
        bool changed = false;
        for (int i = 0; i < 2; ++i) {
            Square& s = square[static_cast<size_t>(i)];
            if (active[static_cast<size_t>(i)] && s.timer <= 0) {
                s.timer += (2048 - frequency(i)) * 2;
                s.dutyPos = (s.dutyPos + 1) & 7;
                changed = true;
            }
        }
        if (active[2] && wave.timer <= 0) {
            wave.timer += 2048 - frequency(2);
            wave.position = (wave.position + 1) & 31;
            wave.sample = regs[static_cast<size_t>(0x20 + (wave.position >> 1))];
            wave.sinceRead = 0;
            changed = true;
        }
        if (noiseClocked && noise.timer <= 0) {
            noise.timer += noisePeriod();
            uint16_t x = (noise.lfsr ^ (noise.lfsr >> 1)) & 1;
            noise.lfsr = static_cast<uint16_t>((noise.lfsr >> 1) | (x << 14));
            if (regs[0x12] & 8) noise.lfsr = static_cast<uint16_t>((noise.lfsr & ~0x40) | (x << 6));
            changed = true;
        }
        if (changed) {
            int64_t saved = time;
            time = stepTime(done);
            updateOutput();
            time = saved;
        }
    }
}

void GBAPU::updateOutput() {
    std::array<int, 4> digital{};
    for (int ch = 0; ch < 4; ++ch) {
        int v = 0;
        if (active[static_cast<size_t>(ch)]) {
            switch (ch) {
            case 0:
            case 1: {
                const Square& s = square[static_cast<size_t>(ch)];
                int duty = regs[static_cast<size_t>(ch == 0 ? 0x01 : 0x06)] >> 6;
                v = (dutyTable[static_cast<size_t>(duty)] >> s.dutyPos) & 1 ? s.volume : 0;
                break;
            }
            case 2: {
                int code = (regs[0x0C] >> 5) & 3;
                int nibble = (wave.position & 1) ? (wave.sample & 15) : (wave.sample >> 4);
                v = code ? nibble >> (code - 1) : 0;
                break;
            }
            default: v = (noise.lfsr & 1) ? 0 : noise.volume; break;
            }
        }
        digital[static_cast<size_t>(ch)] = v;
    }
    int l = 0, r = 0;
    int nr50 = regs[0x14], nr51 = regs[0x15];
    for (int ch = 0; ch < 4; ++ch) {
        if (!power || !dacOn(ch) || (mutedChannels >> ch) & 1) continue;
        int level = 15 - 2 * digital[static_cast<size_t>(ch)];
        if (nr51 & (0x10 << ch)) l += level;
        if (nr51 & (1 << ch)) r += level;
    }
    l *= ((nr50 >> 4) & 7) + 1;
    r *= (nr50 & 7) + 1;
    int64_t t = std::max<int64_t>(0, time);
    if (l != outLeft) left->addDelta(t, static_cast<float>(l - outLeft) / 480.0f);
    if (r != outRight) right->addDelta(t, static_cast<float>(r - outRight) / 480.0f);
    outLeft = l;
    outRight = r;
}

uint16_t GBAPU::sweepCalc(bool update) {
    int shift = regs[0x00] & 7;
    int delta = sweep.shadow >> shift;
    int next;
    if (regs[0x00] & 8) {
        next = sweep.shadow - delta;
        sweep.lastSum = static_cast<int16_t>(sweep.shadow + (delta ^ 0x7FF));
    } else {
        next = sweep.shadow + delta;
        sweep.lastSum = static_cast<int16_t>(next);
    }
    if (next > 2047) active[0] = false;
    (void)update;
    return static_cast<uint16_t>(next);
}

void GBAPU::trigger(int ch) {
    int32_t& length = lengthOf(ch);
    if (length == 0) {
        length = lengthMax(ch);
        // A trigger in the half of the sequencer period that clocks no length loses one.
        bool lengthOn = regs[static_cast<size_t>(ch == 0 ? 0x04 : ch == 1 ? 0x09 : ch == 2 ? 0x0E : 0x13)] & 0x40;
        if (lengthOn && (sequencerStep & 1)) --length;
    }
    active[static_cast<size_t>(ch)] = dacOn(ch);
    switch (ch) {
    case 0:
    case 1: {
        Square& s = square[static_cast<size_t>(ch)];
        uint8_t nrx2 = regs[static_cast<size_t>(ch == 0 ? 0x02 : 0x07)];
        // The first duty step comes a little later than a full period.
        s.timer = (2048 - frequency(ch)) * 2 + 2;
        s.volume = nrx2 >> 4;
        s.envTimer = nrx2 & 7;
        s.envRunning = true;
        if (ch == 0) {
            sweep.shadow = static_cast<uint16_t>(frequency(0));
            int period = (regs[0x00] >> 4) & 7;
            sweep.timer = static_cast<uint8_t>(period ? period : 8);
            sweep.enabled = period || (regs[0x00] & 7);
            sweep.lastSum = -1;
            if (regs[0x00] & 7) sweepCalc(false);
        }
        break;
    }
    case 2:
        // Re-triggering while the channel reads corrupts the first bytes of wave RAM.
        if (!isCGB && active[2] && wave.sinceRead == 0) {
            int index = wave.position >> 1;
            if (index < 4) {
                regs[0x20] = regs[static_cast<size_t>(0x20 + index)];
            } else {
                for (int i = 0; i < 4; ++i)
                    regs[static_cast<size_t>(0x20 + i)] = regs[static_cast<size_t>(0x20 + (index & ~3) + i)];
            }
        }
        wave.position = 0;
        wave.timer = 2048 - frequency(2) + 2;
        active[2] = dacOn(2);
        break;
    default: {
        uint8_t nr42 = regs[0x11];
        noise.volume = nr42 >> 4;
        noise.envTimer = nr42 & 7;
        noise.envRunning = true;
        noise.lfsr = 0x7FFF;
        noise.timer = noisePeriod() + 4;
        break;
    }
    }
}

void GBAPU::clockLength() {
    static constexpr int nrx4[4] = {0x04, 0x09, 0x0E, 0x13};
    for (int ch = 0; ch < 4; ++ch) {
        if (!(regs[static_cast<size_t>(nrx4[ch])] & 0x40)) continue;
        int32_t& length = lengthOf(ch);
        if (length > 0 && --length == 0) active[static_cast<size_t>(ch)] = false;
    }
}

void GBAPU::clockSweep() {
    // A timer at 0 (never loaded since power-on) reloads at once.
    if (sweep.timer > 0) --sweep.timer;
    if (sweep.timer != 0) return;
    int period = (regs[0x00] >> 4) & 7;
    sweep.timer = static_cast<uint8_t>(period ? period : 8);
    if (!sweep.enabled || !period || !active[0]) return;
    uint16_t next = sweepCalc(true);
    if (next <= 2047 && (regs[0x00] & 7)) {
        sweep.shadow = next;
        regs[0x03] = static_cast<uint8_t>(next);
        regs[0x04] = static_cast<uint8_t>((regs[0x04] & 0xF8) | (next >> 8));
        sweepCalc(false);
    }
}

void GBAPU::clockEnvelopes() {
    auto step = [](uint8_t nrx2, uint8_t& volume, uint8_t& timer, bool& running) {
        int period = nrx2 & 7;
        if (!period || !running) return;
        if (timer) --timer;
        if (timer) return;
        timer = static_cast<uint8_t>(period);
        if ((nrx2 & 8) && volume < 15) ++volume;
        else if (!(nrx2 & 8) && volume > 0) --volume;
        else running = false;
    };
    step(regs[0x02], square[0].volume, square[0].envTimer, square[0].envRunning);
    step(regs[0x07], square[1].volume, square[1].envTimer, square[1].envRunning);
    step(regs[0x11], noise.volume, noise.envTimer, noise.envRunning);
}

// Writing a volume register while the channel plays nudges its volume ("zombie" mode):
// a step where the old period was 0, a mirror when the direction flips. The monochrome
// model passes through 0xFF on the way to the new value.
void GBAPU::envelopeWriteGlitch(uint8_t& volume, bool running, uint8_t value, uint8_t old) {
    auto rule = [&](uint8_t v, uint8_t o) {
        const bool locked = !running;
        bool tick = ((v & 7) && !(o & 7) && !locked) || ((v & 15) == 8 && (o & 15) == 8 && !locked);
        if ((v ^ o) & 8) {
            if (v & 8) volume = static_cast<uint8_t>((!(o & 7) && !locked) ? volume ^ 15 : (14 - volume) & 15);
            else volume = static_cast<uint8_t>((16 - volume) & 15);
            if (v & 8) tick = false;
        }
        if (tick) volume = static_cast<uint8_t>((v & 8) ? (volume + 1) & 15 : (volume - 1) & 15);
    };
    if (isCGB) {
        rule(value, old);
    } else {
        rule(0xFF, old);
        rule(value, 0xFF);
    }
}

void GBAPU::divEvent(int64_t now) {
    run(now);
    if (!power) return;
    switch (sequencerStep) {
    case 0: case 4: clockLength(); break;
    case 2: case 6: clockLength(); clockSweep(); break;
    case 7: clockEnvelopes(); break;
    default: break;
    }
    sequencerStep = (sequencerStep + 1) & 7;
    updateOutput();
}

void GBAPU::writeLengthEnable(int ch, uint8_t value) {
    int reg = ch == 0 ? 0x04 : ch == 1 ? 0x09 : ch == 2 ? 0x0E : 0x13;
    bool was = regs[static_cast<size_t>(reg)] & 0x40;
    // Turning the counter on in the half period that clocks no length clocks it once.
    if (!was && (value & 0x40) && (sequencerStep & 1)) {
        int32_t& length = lengthOf(ch);
        if (length > 0 && --length == 0 && !(value & 0x80)) active[static_cast<size_t>(ch)] = false;
    }
}

uint8_t GBAPU::read(int reg, int64_t now) {
    run(now);
    int i = reg - 0x10;
    if (reg >= 0x30) {
        // While the wave channel plays, the monochrome model answers only in the cycle
        // after the channel fetched its byte (the processor's read comes a cycle later).
        if (active[2]) {
            if (isCGB || wave.sinceRead == 1) return regs[static_cast<size_t>(0x20 + (wave.position >> 1))];
            return 0xFF;
        }
        return regs[static_cast<size_t>(i)];
    }
    if (reg == 0x26) {
        uint8_t v = power ? 0xF0 : 0x70;
        for (int ch = 0; ch < 4; ++ch)
            if (active[static_cast<size_t>(ch)]) v |= static_cast<uint8_t>(1 << ch);
        return v;
    }
    return regs[static_cast<size_t>(i)] | readMask[static_cast<size_t>(i)];
}

uint8_t GBAPU::pcm(int which, int64_t now) {
    run(now);
    auto level = [&](int ch) -> int {
        if (!active[static_cast<size_t>(ch)]) return 0;
        switch (ch) {
        case 0:
        case 1: {
            const Square& s = square[static_cast<size_t>(ch)];
            int duty = regs[static_cast<size_t>(ch == 0 ? 0x01 : 0x06)] >> 6;
            return (dutyTable[static_cast<size_t>(duty)] >> s.dutyPos) & 1 ? s.volume : 0;
        }
        case 2: {
            int code = (regs[0x0C] >> 5) & 3;
            int nibble = (wave.position & 1) ? (wave.sample & 15) : (wave.sample >> 4);
            return code ? nibble >> (code - 1) : 0;
        }
        default: return (noise.lfsr & 1) ? 0 : noise.volume;
        }
    };
    int lo = which == 0 ? 0 : 2;
    return static_cast<uint8_t>(level(lo) | level(lo + 1) << 4);
}

void GBAPU::write(int reg, uint8_t value, int64_t now) {
    run(now);
    int i = reg - 0x10;
    if (reg >= 0x30) {
        // Writes reach the fetched byte for two cycles after the fetch.
        if (active[2]) {
            if (isCGB || (wave.sinceRead >= 1 && wave.sinceRead <= 2)) regs[static_cast<size_t>(0x20 + (wave.position >> 1))] = value;
            return;
        }
        regs[static_cast<size_t>(i)] = value;
        return;
    }
    if (reg == 0x26) {
        bool on = value & 0x80;
        if (power && !on) {
            // Power off clears every register; the monochrome model keeps its length counters.
            for (int r = 0; r < 0x16; ++r) regs[static_cast<size_t>(r)] = 0;
            std::array<int32_t, 4> lengths{square[0].length, square[1].length, wave.length, noise.length};
            active.fill(false);
            square = {};
            sweep = {};
            int32_t waveLength = wave.length;
            wave = {};
            noise = {};
            if (!isCGB) {
                square[0].length = lengths[0];
                square[1].length = lengths[1];
                wave.length = waveLength;
                noise.length = lengths[3];
            }
            power = false;
        } else if (!power && on) {
            power = true;
            sequencerStep = 0;
            for (auto& s : square) s.dutyPos = 0;
            wave.sample = 0;
        }
        updateOutput();
        return;
    }
    if (!power) {
        // Only the length counters of the monochrome model take writes while off.
        if (!isCGB) {
            if (reg == 0x11) square[0].length = 64 - (value & 63);
            else if (reg == 0x16) square[1].length = 64 - (value & 63);
            else if (reg == 0x1B) wave.length = 256 - value;
            else if (reg == 0x20) noise.length = 64 - (value & 63);
        }
        return;
    }
    switch (reg) {
    case 0x10:
        // The last calculation is checked again for overflow with the new direction: a
        // negated one always overflows once negation is off, and the monochrome adder
        // also counts the carry-in, so an increase that reached 0x7FF overflows too.
        if (sweep.lastSum >= 0 && !(value & 8)) {
            const bool carryIn = !isCGB || (regs[0x00] & 8);
            if (carryIn ? sweep.lastSum + 1 >= 2048 : sweep.lastSum > 2047) active[0] = false;
        }
        regs[static_cast<size_t>(i)] = value;
        break;
    case 0x11: square[0].length = 64 - (value & 63); regs[static_cast<size_t>(i)] = value; break;
    case 0x16: square[1].length = 64 - (value & 63); regs[static_cast<size_t>(i)] = value; break;
    case 0x1B: wave.length = 256 - value; regs[static_cast<size_t>(i)] = value; break;
    case 0x20: noise.length = 64 - (value & 63); regs[static_cast<size_t>(i)] = value; break;
    case 0x12: case 0x17: case 0x21: {
        const int ch = reg == 0x12 ? 0 : reg == 0x17 ? 1 : 3;
        if (value >= 8 && active[static_cast<size_t>(ch)]) {
            if (ch == 3) envelopeWriteGlitch(noise.volume, noise.envRunning, value, regs[static_cast<size_t>(i)]);
            else envelopeWriteGlitch(square[static_cast<size_t>(ch)].volume, square[static_cast<size_t>(ch)].envRunning, value,
                                     regs[static_cast<size_t>(i)]);
        }
        regs[static_cast<size_t>(i)] = value;
        if (!(value & 0xF8)) active[static_cast<size_t>(ch)] = false;
        break;
    }
    case 0x1A:
        regs[static_cast<size_t>(i)] = value;
        if (!(value & 0x80)) active[2] = false;
        break;
    case 0x14: case 0x19: case 0x1E: case 0x23: {
        int ch = reg == 0x14 ? 0 : reg == 0x19 ? 1 : reg == 0x1E ? 2 : 3;
        writeLengthEnable(ch, value);
        regs[static_cast<size_t>(i)] = value;
        if (value & 0x80) trigger(ch);
        break;
    }
    default:
        regs[static_cast<size_t>(i)] = value;
        break;
    }
    updateOutput();
}

void GBAPU::endFrame(int64_t units, AudioAccumulator& out) {
    run(units);
    left->endFrame(units);
    right->endFrame(units);
    time = 0;
    int64_t n = left->read(scratchLeft.data(), static_cast<int64_t>(scratchLeft.size()));
    int64_t m = right->read(scratchRight.data(), static_cast<int64_t>(scratchRight.size()));
    n = std::min(n, m);
    // A gentle high-pass takes away the DAC's constant offset.
    constexpr float k = 0.0026f;
    for (int64_t s = 0; s < n; ++s) {
        float l = scratchLeft[static_cast<size_t>(s)];
        float r = scratchRight[static_cast<size_t>(s)];
        highPassLeft += (l - highPassLeft) * k;
        highPassRight += (r - highPassRight) * k;
        out.push(AudioAccumulator::pcm((l - highPassLeft) * 0.5f), AudioAccumulator::pcm((r - highPassRight) * 0.5f));
    }
}

void GBAPU::clearBuffers() {
    left->clear();
    right->clear();
    // The buffers restart from silence: the levels they integrate restart too.
    outLeft = outRight = 0;
    highPassLeft = highPassRight = 0;
    updateOutput();
}

void GBAPU::save(StateWriter& w) const {
    w.boolean(power);
    w.raw(regs.data(), regs.size());
    for (bool a : active) w.boolean(a);
    for (const Square& s : square) {
        w.i32(s.timer);
        w.u8(s.dutyPos);
        w.u8(s.volume);
        w.u8(s.envTimer);
        w.boolean(s.envRunning);
        w.i32(s.length);
    }
    w.u16(sweep.shadow);
    w.u8(sweep.timer);
    w.boolean(sweep.enabled);
    w.u16(static_cast<uint16_t>(sweep.lastSum));
    w.i32(wave.timer);
    w.u8(wave.position);
    w.u8(wave.sample);
    w.i32(wave.length);
    w.i32(wave.sinceRead);
    w.i32(noise.timer);
    w.u16(noise.lfsr);
    w.u8(noise.volume);
    w.u8(noise.envTimer);
    w.boolean(noise.envRunning);
    w.i32(noise.length);
    w.u8(sequencerStep);
    w.integer(time);
    w.integer(leftover);
    w.i32(outLeft);
    w.i32(outRight);
    w.f32(highPassLeft);
    w.f32(highPassRight);
    left->save(w);
    right->save(w);
}

void GBAPU::load(StateReader& r) {
    power = r.boolean();
    r.raw(regs.data(), static_cast<int64_t>(regs.size()));
    for (auto& a : active) a = r.boolean();
    bool bad = false;
    // Countdowns and counters are refused outside what the hardware can hold, so a
    // corrupt state cannot make the catch-up loop run for hours.
    auto check = [&](int64_t v, int64_t lo, int64_t hi) {
        if (v < lo || v > hi) bad = true;
    };
    for (Square& s : square) {
        s.timer = r.i32();
        s.dutyPos = r.u8();
        s.volume = r.u8();
        s.envTimer = r.u8();
        s.envRunning = r.boolean();
        s.length = r.i32();
        check(s.timer, -4096, 4200);
        check(s.dutyPos, 0, 7);
        check(s.volume, 0, 15);
        check(s.envTimer, 0, 7);
        check(s.length, 0, 64);
    }
    sweep.shadow = r.u16();
    sweep.timer = r.u8();
    sweep.enabled = r.boolean();
    sweep.lastSum = static_cast<int16_t>(r.u16());
    check(sweep.timer, 0, 8);
    check(sweep.shadow, 0, 2047);
    check(sweep.lastSum, -1, 0xFFE);
    wave.timer = r.i32();
    wave.position = r.u8();
    wave.sample = r.u8();
    wave.length = r.i32();
    wave.sinceRead = r.i32();
    check(wave.timer, -2048, 2060);
    check(wave.position, 0, 31);
    check(wave.length, 0, 256);
    check(wave.sinceRead, 0, 1000);
    noise.timer = r.i32();
    noise.lfsr = r.u16();
    noise.volume = r.u8();
    noise.envTimer = r.u8();
    noise.envRunning = r.boolean();
    noise.length = r.i32();
    check(noise.timer, -(7 * 8 << 15), (7 * 8 << 15) + 8);
    check(noise.volume, 0, 15);
    check(noise.envTimer, 0, 7);
    check(noise.length, 0, 64);
    sequencerStep = r.u8();
    check(sequencerStep, 0, 7);
    time = r.integer();
    leftover = r.integer();
    check(time, 0, maxFrameUnits);
    check(leftover, 0, 3);
    outLeft = r.i32();
    outRight = r.i32();
    check(outLeft, -4 * 15 * 8, 4 * 15 * 8);
    check(outRight, -4 * 15 * 8, 4 * 15 * 8);
    highPassLeft = r.f32();
    highPassRight = r.f32();
    if (!std::isfinite(highPassLeft) || !std::isfinite(highPassRight)) bad = true;
    left->load(r);
    right->load(r);
    if (bad) r.fail();
}

}  // namespace vantile::gb
