// Shared sound chips playing a busy tune with register writes every frame: SN76489
// (Texas Instruments at 3,579,545 Hz ÷ 16; Sega at 53,693,175 Hz ÷ 240) and AY-3-8910
// (3,579,545 Hz, step 16), 48 kHz output, one thread. Counters: output samples per
// second and the multiple of real time. For instruction counts run under callgrind
// with --toggle-collect='*playFrame*' and divide by the "frames" counter.
#include "bench/BenchSupport.hpp"
#include "chips/ay38910/AY38910.hpp"
#include "chips/sn76489/SN76489.hpp"

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using vantile::BlipBuffer;
using vantile::chips::AY38910;
using vantile::chips::SN76489;

constexpr int64_t sampleRate = 48000;

using vantile::bench::cpuModel;

// Printed in the header of the run.
const bool cpuModelAdded = (benchmark::AddCustomContext("cpu_model", cpuModel()), true);

void report(benchmark::State& state, int64_t samples) {
    state.counters["frames"] = static_cast<double>(state.iterations());
    state.counters["samples_per_s"] =
        benchmark::Counter(static_cast<double>(samples), benchmark::Counter::kIsRate);
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / 60.0, benchmark::Counter::kIsRate);
}

// One frame of a busy tune: three moving tones, noise on rate 3 following tone 2, and
// changing volumes.
__attribute__((noinline)) int64_t playFrameSN(SN76489& chip, int64_t frameClocks, int frame, std::vector<float>& out) {
    for (int k = 0; k < 8; ++k) {
        int64_t clock = frameClocks * k / 8;
        int ch = k % 3;
        int period = 40 + ((frame * 7 + k * 53) % 700);
        chip.write(static_cast<uint8_t>(0x80 | ch << 5 | (period & 15)), clock);
        chip.write(static_cast<uint8_t>(period >> 4), clock);
        chip.write(static_cast<uint8_t>(0x90 | ch << 5 | ((frame + k) % 6)), clock + 10);
    }
    chip.write(0xE7, frameClocks / 3);
    chip.write(static_cast<uint8_t>(0xF0 | (frame % 4)), frameClocks / 2);
    chip.endFrame(frameClocks);
    return chip.read(out.data(), static_cast<int64_t>(out.size()));
}

void soundSN(benchmark::State& state, SN76489::Variant variant, double clock, int64_t perTick) {
    const int64_t frameClocks = static_cast<int64_t>(clock / 60);
    SN76489 chip(variant, clock, perTick, false, frameClocks + 100, sampleRate);
    std::vector<float> out(4096);
    int64_t samples = 0;
    int frame = 0;
    for (auto _ : state) samples += playFrameSN(chip, frameClocks, frame++, out);
    report(state, samples);
}

__attribute__((noinline)) int64_t playFrameAY(AY38910& chip, BlipBuffer& audio, int64_t frameClocks, int frame,
                                            std::vector<float>& out) {
    auto write = [&](int reg, int value, int64_t at) {
        chip.selectRegister(static_cast<uint8_t>(reg));
        chip.writeSelected(static_cast<uint8_t>(value), at);
    };
    for (int k = 0; k < 6; ++k) {
        int64_t at = frameClocks * k / 6;
        int ch = k % 3;
        int period = 60 + ((frame * 11 + k * 97) % 900);
        write(2 * ch, period & 0xFF, at);
        write(2 * ch + 1, period >> 8, at);
        write(8 + ch, (frame + k) % 3 == 0 ? 0x10 : 8 + (frame + k) % 8, at + 20);
    }
    write(6, frame % 32, frameClocks / 4);
    write(7, 0x30, frameClocks / 4);
    write(11, 40, frameClocks / 4);
    if (frame % 8 == 0) write(13, 10, frameClocks / 2);
    chip.endFrame(frameClocks);
    audio.endFrame(frameClocks);
    return audio.read(out.data(), static_cast<int64_t>(out.size()));
}

void soundAY(benchmark::State& state) {
    const double clock = 3579545;
    const int64_t frameClocks = static_cast<int64_t>(clock / 60);
    BlipBuffer audio(clock, sampleRate, frameClocks + 100, 4, 0.94);
    AY38910 chip(16, audio);
    std::vector<float> out(4096);
    int64_t samples = 0;
    int frame = 0;
    for (auto _ : state) samples += playFrameAY(chip, audio, frameClocks, frame++, out);
    report(state, samples);
}

void SN76489TexasInstruments(benchmark::State& state) {
    soundSN(state, SN76489::Variant::texasInstruments, 3579545, 16);
}
void SN76489Sega(benchmark::State& state) { soundSN(state, SN76489::Variant::sega, 53693175, 240); }
void AY38910Tune(benchmark::State& state) { soundAY(state); }

BENCHMARK(SN76489TexasInstruments);
BENCHMARK(SN76489Sega);
BENCHMARK(AY38910Tune);

}  // namespace
