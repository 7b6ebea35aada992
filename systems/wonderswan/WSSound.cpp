/*
 * Advances the channels by counting clock cycles and turns their wave positions into samples. run
 * steps the enabled channels using the port bytes as they stand at the call, finishes the sweep,
 * then calls mix once for each full 128 cycles, so those samples see the positions reached at the
 * end of the call. sweepTo can run part of the sweep earlier; sweepDone records how much, so run
 * does not count it twice.
 */
#include "systems/wonderswan/WSSound.hpp"

#include "systems/wonderswan/WSMachine.hpp"

#include <algorithm>
#include <cmath>

namespace vantile::ws {

namespace {
// Eleven bits: the low byte, then three bits of the next port. Bytes 0x00 and 0x07 give 1792, a
// step every 2048 - 1792 = 256 cycles and a 32-step wave at 375 Hz.
int frequency(const uint8_t* io, int channel) { return io[0x80 + 2 * channel] | (io[0x81 + 2 * channel] & 7) << 8; }
constexpr int noiseTaps[8] = {14, 10, 13, 4, 8, 6, 9, 11};
// In cycles of the 3.072 MHz clock (NOTES.md has the reasons).
constexpr int periodBase = 2048;  // a channel steps every 2048 - frequency cycles
constexpr int sweepStep = 8192;   // the sweep's unit: 375 Hz
constexpr int mixPeriod = 128;    // one output sample: 24 kHz
}  // namespace

void WSSound::reset() {
    counter.fill(0);
    index.fill(0);
    lfsr = 0;
    sweepCycles = 0;
    sweepDone = 0;
    sampleCycles = 0;
    samples.clear();
}

int WSSound::waveSample(const uint8_t* io, int channel) const {
    // Each channel's wave takes 16 bytes, the low nibble first: position 5 is the high nibble of
    // byte 2. The highest address is 255 * 64 + 48 + 15 = 0x3FFF.
    const uint16_t base = static_cast<uint16_t>(io[0x8F] * 64 + 16 * channel);
    const int i = static_cast<int>(index[static_cast<size_t>(channel)]);
    const uint8_t b = machine.ram[static_cast<uint16_t>(base + (i >> 1))];
    return (i & 1) ? b >> 4 : b & 0x0F;
}

void WSSound::noiseStep(const uint8_t* io) {
    const int tap = noiseTaps[io[0x8E] & 7];
    // Equal taps give 1, so the register leaves the zero that reset puts in it; a plain exclusive
    // or would hold it there.
    const int bit = ((lfsr >> tap) & 1) == ((lfsr >> 7) & 1) ? 1 : 0;
    noiseBit = bit;
    lfsr = static_cast<uint16_t>(((lfsr & 0x3FFF) << 1) | bit);
}

void WSSound::run(int cycles) {
    uint8_t* io = machine.io.data();
    const uint8_t control = io[0x90];
    for (int c = 0; c < 4; ++c) {
        if (!(control & (1 << c))) continue;
        auto& count = counter[static_cast<size_t>(c)];
        count += cycles;
        // The frequency is at most 2047, so the period is at least 1 and the loop below ends.
        const int period = periodBase - frequency(io, c);
        // With bit 4 of port 0x8E clear the noise register stands still, and mix goes on using the
        // last noiseBit.
        const bool noise = c == 3 && (control & 0x80) && (io[0x8E] & 0x10);
        while (count >= period) {
            count -= period;
            index[static_cast<size_t>(c)] = (index[static_cast<size_t>(c)] + 1) & 31;
            if (noise) noiseStep(io);
        }
    }
    // This comes after the channel loop, so a frequency changed here counts from the next call.
    if (cycles > sweepDone) sweep(io, cycles - sweepDone);
    sweepDone = 0;
    sampleCycles += cycles;
    while (sampleCycles >= mixPeriod) {
        sampleCycles -= mixPeriod;
        mix(io, control);
    }
}

void WSSound::sweepTo(int cycle) {
    if (cycle <= sweepDone) return;
    sweep(machine.io.data(), cycle - sweepDone);
    sweepDone = cycle;
}

void WSSound::sweep(uint8_t* io, int cycles) {
    if ((io[0x90] & 0x44) != 0x44) return;
    sweepCycles += cycles;
    // Bit 1 of the sound test register runs the sweep timer on the processor clock
    // itself, without its 8192-cycle prescaler: a step every n + 1 cycles.
    const int period = ((io[0x8D] & 31) + 1) * ((io[0x95] & 0x02) ? 1 : sweepStep);
    if (sweepCycles < period) return;
    const int64_t steps = sweepCycles / period;
    sweepCycles -= steps * period;
    // Adding all steps at once and masking equals adding them one by one: from 0x7FF, one step of
    // +1 wraps to 0. The step is signed, so 0xFF lowers the frequency by 1.
    const int f = static_cast<int>((frequency(io, 2) + steps * static_cast<int8_t>(io[0x8C])) & 0x7FF);
    io[0x84] = static_cast<uint8_t>(f);
    io[0x85] = static_cast<uint8_t>(f >> 8);
}

void WSSound::mix(const uint8_t* io, uint8_t control) {
    int left = 0, right = 0;
    auto wave = [&](int channel, int sample) {
        const uint8_t volume = io[0x88 + channel];
        left += sample * (volume >> 4);
        right += sample * (volume & 15);
    };
    if (control & 0x01) wave(0, waveSample(io, 0));
    if ((control & 0x02) && !(control & 0x20)) wave(1, waveSample(io, 1));
    // The voice takes channel 1's place: its volume byte is the sample itself, added whole or
    // halved on each side.
    if (control & 0x20) {
        const int v = io[0x89];
        const uint8_t voice = io[0x94];
        if (voice & 0x08) left += v;
        else if (voice & 0x04) left += v >> 1;
        if (voice & 0x02) right += v;
        else if (voice & 0x01) right += v >> 1;
    }
    if (control & 0x04) wave(2, waveSample(io, 2));
    if (control & 0x08) {
        int s;
        if (control & 0x80) s = noiseBit ? 15 : 0;
        else s = waveSample(io, 3);
        wave(3, s);
    }
    const double x = left / 1024.0, y = right / 1024.0;
    // A constant input adds nothing here, and what is left of it shrinks by 0.4% a sample.
    outLeft = x - lastLeft + 0.996 * outLeft;
    lastLeft = x;
    outRight = y - lastRight + 0.996 * outRight;
    lastRight = y;
    const float a = static_cast<float>(std::clamp(2 * outLeft, -1.0, 1.0));
    const float b = static_cast<float>(std::clamp(2 * outRight, -1.0, 1.0));
    samples.push_back(a);
    samples.push_back(b);
    samples.push_back(a);
    samples.push_back(b);
}

void WSSound::save(StateWriter& w) const {
    std::array<int32_t, 4> c{}, i{};
    for (size_t k = 0; k < 4; ++k) {
        c[k] = static_cast<int32_t>(counter[k]);
        i[k] = static_cast<int32_t>(index[k]);
    }
    // sweepDone is not stored and load sets it to 0, so a state has to be taken between lines.
    w.array(std::span<const int32_t>(c));
    w.array(std::span<const int32_t>(i));
    w.u16(lfsr);
    w.integer(sweepCycles);
    w.integer(sampleCycles);
    w.integer(noiseBit);
    w.f64(lastLeft);
    w.f64(lastRight);
    w.f64(outLeft);
    w.f64(outRight);
}

void WSSound::load(StateReader& r) {
    const auto c = r.array<int32_t>();
    const auto i = r.array<int32_t>();
    if (c.size() != 4 || i.size() != 4) {
        r.fail();
        reset();
        return;
    }
    for (size_t k = 0; k < 4; ++k) {
        // A counter is always below its period (at most 2048) once a step is done.
        if (i[k] < 0 || i[k] > 31 || c[k] < 0 || c[k] >= periodBase) r.fail();
        counter[k] = c[k];
        index[k] = i[k] & 31;
    }
    lfsr = r.u16();
    sweepCycles = r.integer();
    sweepDone = 0;
    sampleCycles = r.integer();
    noiseBit = r.integer();
    // Four voices over 1,024 reach about 1, the high-pass after them twice that either way.
    lastLeft = r.f64Within(0.0, 2.0);
    lastRight = r.f64Within(0.0, 2.0);
    outLeft = r.f64Within(-4.0, 4.0);
    outRight = r.f64Within(-4.0, 4.0);
    // The longest sweep period is 32 * 8192 cycles, and sweep leaves less than one period behind.
    if (sweepCycles < 0 || sweepCycles >= 32 * sweepStep || sampleCycles < 0 || sampleCycles >= mixPeriod || noiseBit < 0 ||
        noiseBit > 1)
        r.fail();
}

}  // namespace vantile::ws
