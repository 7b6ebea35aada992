// The three FM chips through the copfm_ functions at their native sample rates, all
// channels keyed with the LFO on (the YM2610 with ADPCM-A/-B and SSG playing). The
// "xRealTime" counter is emulated seconds per second on one core.
#include "bench/BenchSupport.hpp"
#include "chips/fm/copfm.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using vantile::bench::cpuModel;
const bool contextAdded = vantile::bench::addCpuModelContext();

constexpr double opmRate = 3579545.0 / 64.0;  // 55,930 Hz
constexpr double opnRate = 8000000.0 / 144.0;  // 55,556 Hz
constexpr int chunk = 5593;                    // about a tenth of a second

// Holds only if each iteration generates exactly chunk samples. Ten iterations make 55,930
// samples, about one emulated second at opmRate.
void report(benchmark::State& state, double rate) {
    double samples = static_cast<double>(state.iterations()) * chunk;
    state.counters["samples/s"] = benchmark::Counter(samples, benchmark::Counter::kIsRate);
    state.counters["xRealTime"] = benchmark::Counter(samples / rate, benchmark::Counter::kIsRate);
}

void BM_YM2151(benchmark::State& state) {
    copfm_opm* h = copfm_opm_create();
    copfm_opm_write(h, 0x18, 0xC0);
    copfm_opm_write(h, 0x19, 0x30);
    // Register 0x19 holds two depths, chosen by bit 7: 0x30 sets amplitude depth 0x30, and 0xA0
    // sets phase depth 0x20. Both writes are needed.
    copfm_opm_write(h, 0x19, 0xA0);
    copfm_opm_write(h, 0x1B, 0x02);
    for (int c = 0; c < 8; ++c) {
        // Both outputs on, feedback 3, and the channel number as the connection, so the eight
        // channels cover all eight algorithms.
        copfm_opm_write(h, static_cast<uint8_t>(0x20 + c), static_cast<uint8_t>(0xC0 | (c & 7) | 0x18));
        copfm_opm_write(h, static_cast<uint8_t>(0x28 + c), static_cast<uint8_t>(0x30 + 6 * c));
        copfm_opm_write(h, static_cast<uint8_t>(0x38 + c), 0x53);
        for (int o = 0; o < 4; ++o) {
            // A channel's operators lie 8 registers apart. Channel 7, operator 3 gives 31, so 0x40
            // + 31 = 0x5F stays below the next group at 0x60.
            uint8_t off = static_cast<uint8_t>(c + 8 * o);
            copfm_opm_write(h, static_cast<uint8_t>(0x40 + off), static_cast<uint8_t>(o + 1));
            copfm_opm_write(h, static_cast<uint8_t>(0x60 + off), 0x10);
            copfm_opm_write(h, static_cast<uint8_t>(0x80 + off), 0x1F);
            // Bit 7 lets the LFO modulate this operator's amplitude; the zero decay rate below it
            // keeps the note from fading.
            copfm_opm_write(h, static_cast<uint8_t>(0xA0 + off), 0x80);
            copfm_opm_write(h, static_cast<uint8_t>(0xE0 + off), 0x0F);
        }
        // Bits 3 to 6 key all four operators, after the channel's settings are in place.
        copfm_opm_write(h, 0x08, static_cast<uint8_t>(0x78 | c));
    }
    int32_t l = 0, r = 0;
    for (auto _ : state) {
        for (int i = 0; i < chunk; ++i) copfm_opm_generate(h, &l, &r);
        benchmark::DoNotOptimize(l);
    }
    report(state, opmRate);
    copfm_opm_destroy(h);
}
BENCHMARK(BM_YM2151)->Unit(benchmark::kMillisecond);

// Shared by the YM2612 and YM2610. Bit 8 of the register number stands for the second bank, which
// the caller's write turns into a port: channel 4 becomes bank 0x100, c = 1.
template <class Write>
void opnChannels(Write write, int channels) {
    write(0x22, 0x0B);
    for (int ch = 0; ch < channels; ++ch) {
        int bank = ch < 3 ? 0 : 0x100, c = ch % 3;
        // 0x1C already has bit 2 set, so the OR gives algorithms 4, 5, 6, 7, 4, 5 for channels 0
        // to 5, all with feedback 3.
        write(bank + 0xB0 + c, 0x1C | (ch & 7));
        write(bank + 0xB4 + c, 0xF3);
        for (int o : {0, 4, 8, 12}) {
            write(bank + 0x30 + c + o, 0x01 + (o >> 2));
            write(bank + 0x40 + c + o, 0x10);
            write(bank + 0x50 + c + o, 0x1F);
            write(bank + 0x60 + c + o, 0x80);
            write(bank + 0x80 + c + o, 0x0F);
        }
        // The high byte goes first: the chip latches it and applies the pitch when the low byte is
        // written.
        write(bank + 0xA4 + c, 0x22);
        write(bank + 0xA0 + c, 0x40 + 20 * ch);
        // Key-on always goes through the first bank and numbers channels 0-2 and 4-6, so channel 4
        // is written as 0xF5.
        write(0x28, 0xF0 | c | (ch < 3 ? 0 : 4));
    }
}

void BM_YM2612(benchmark::State& state) {
    copfm_opn2* h = copfm_opn2_create();
    opnChannels(
        [h](int reg, int data) {
            // The cast drops bit 8, which survives only in the port choice: 0x130 selects register
            // 0x30 through port 2, and its data goes to port 3.
            copfm_opn2_write(h, reg >= 0x100 ? 2 : 0, static_cast<uint8_t>(reg));
            copfm_opn2_write(h, reg >= 0x100 ? 3 : 1, static_cast<uint8_t>(data));
        },
        6);
    int32_t l = 0, r = 0;
    for (auto _ : state) {
        for (int i = 0; i < chunk; ++i) copfm_opn2_generate(h, &l, &r);
        benchmark::DoNotOptimize(l);
    }
    report(state, opnRate);
    copfm_opn2_destroy(h);
}
BENCHMARK(BM_YM2612)->Unit(benchmark::kMillisecond);

void BM_YM2610(benchmark::State& state) {
    std::vector<uint8_t> rom(1 << 20);
    uint32_t seed = 1;
    // The fixed seed gives the same sample bytes in every run; the unsigned arithmetic wraps by
    // definition.
    for (auto& b : rom) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
    copfm_opnb* h = copfm_opnb_create();
    copfm_opnb_set_rom(h, 0, rom.data(), rom.size());
    copfm_opnb_set_rom(h, 1, rom.data(), rom.size());
    auto write = [h](int reg, int data) {
        copfm_opnb_write(h, reg >= 0x100 ? 2 : 0, static_cast<uint8_t>(reg));
        copfm_opnb_write(h, reg >= 0x100 ? 3 : 1, static_cast<uint8_t>(data));
    };
    opnChannels(write, 6);
    // ADPCM-A: six channels on long samples; ADPCM-B repeating; SSG tones and envelope
    write(0x101, 0x3F);
    // Start and end are 16-bit values in low and high halves, giving adjoining ranges: channel 2
    // plays 0x4000 to 0x5FFF.
    for (int c = 0; c < 6; ++c) {
        write(0x110 + c, 0x00);
        write(0x118 + c, static_cast<uint8_t>(c * 0x20));
        write(0x120 + c, 0xFF);
        write(0x128 + c, static_cast<uint8_t>(c * 0x20 + 0x1F));
    }
    // With bit 7 clear, the low six bits start the channels, so the addresses must be written
    // before this.
    write(0x100, 0x3F);
    write(0x11, 0xC0);
    // The end address 0x0FFF counts 256-byte units, so playback runs up to byte 0xFFFFF, the last
    // of the 1 MiB ROM.
    write(0x14, 0xFF);
    write(0x15, 0x0F);
    write(0x19, 0x00);
    // The step is 0x6000 of 0x10000, or 0.375 ADPCM samples per output sample.
    write(0x1A, 0x60);
    write(0x1B, 0xC0);
    write(0x10, 0x90);
    for (int c = 0; c < 3; ++c) {
        write(2 * c, 0x40 + 50 * c);
        // Bit 4 hands the third tone's volume to the envelope; the other two stay at level 12.
        write(8 + c, c == 2 ? 0x10 : 0x0C);
    }
    // Mixer bits are active low: 0x30 leaves all three tones on and noise on the first channel
    // only.
    write(0x07, 0x30);
    write(0x06, 0x07);
    write(0x0B, 0x40);
    write(0x0D, 0x0E);
    int32_t l = 0, r = 0, s = 0;
    for (auto _ : state) {
        // With 5593 samples per chunk, the key-on below is repeated at i = 0 and i = 4096, and its
        // cost is timed.
        for (int i = 0; i < chunk; ++i) {
            copfm_opnb_generate(h, &l, &r, &s);
            // keep the ADPCM-A channels busy
            if ((i & 4095) == 0) write(0x100, 0x3F);
        }
        benchmark::DoNotOptimize(l);
    }
    report(state, opnRate);
    copfm_opnb_destroy(h);
}
BENCHMARK(BM_YM2610)->Unit(benchmark::kMillisecond);

}  // namespace
