// The NES picture and audio units on their own: one NTSC frame of dots with a full
// background and eight sprites on many lines, and one frame of audio-unit cycles with
// pulse, triangle and noise sounding.
#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "emukit/AudioAccumulator.hpp"
#include "systems/nes/APU.hpp"
#include "systems/nes/Mapper.hpp"
#include "systems/nes/NESPalette.hpp"
#include "systems/nes/PPU.hpp"

using namespace vantile;
using namespace vantile::nes;

namespace {

// An NTSC frame is 262 lines of 341 dots, 89,342 in all.
constexpr int64_t frameDots = 341 * 262;
// Three dots pass per CPU cycle, so 89,342 / 3 = 29,780.67, rounded up.
constexpr int64_t frameCycles = 29781;

}  // namespace

static void BM_PPUFrame(benchmark::State& state) {
    PPUMap map;
    std::vector<uint8_t> chr(8192);
    // The product alone repeats every 256 bytes; the shifted term adds 8 per repeat (byte 0 is 0,
    // byte 256 is 8), so tiles differ.
    for (size_t i = 0; i < chr.size(); ++i) chr[i] = static_cast<uint8_t>(i * 37 + (i >> 5));
    for (int i = 0; i < 8; ++i) map.chr[i] = &chr[i * 1024];
    // Two 1 KB pages serve four nametables, paired as in horizontal mirroring.
    map.nt[0] = map.nt[1] = &map.ciram[0];
    map.nt[2] = map.nt[3] = &map.ciram[1024];
    for (int i = 0; i < 2048; ++i) map.ciram[i] = static_cast<uint8_t>(i * 7);
    PPU ppu(NESRegion::ntsc, map, nullptr, NESPalette::ntsc());
    for (int i = 0; i < 64; ++i) {
        // Eight sprites share each of the heights 16, 40, ... 184, the most the hardware draws on
        // a line. Sprite 9 gets Y 40 and X 261 - 256 = 5.
        ppu.oam[i * 4] = static_cast<uint8_t>(16 + (i % 8) * 24);
        ppu.oam[i * 4 + 1] = static_cast<uint8_t>(i);
        // Keeps the palette bits and the priority bit, so sprites 32 to 63 lie behind the
        // background.
        ppu.oam[i * 4 + 2] = static_cast<uint8_t>(i & 0x63);
        ppu.oam[i * 4 + 3] = static_cast<uint8_t>(i * 29);
    }
    // Past the first pre-render line, then background and sprites on.
    ppu.catchUp(ppu.nextDotTime + frameDots * ppu.dotLength);
    ppu.writeRegister(0x2001, 0x1E, ppu.nextDotTime);
    for (auto _ : state) {
        // The target counts from nextDotTime, so each iteration carries on where the last one
        // stopped.
        ppu.catchUp(ppu.nextDotTime + frameDots * ppu.dotLength - 1);
        benchmark::DoNotOptimize(ppu.framebuffer.data());
    }
    state.counters["dots/s"] = benchmark::Counter(double(frameDots) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PPUFrame)->Unit(benchmark::kMicrosecond);

static void BM_APUFrame(benchmark::State& state) {
    APU apu(NESRegion::ntsc, 21477272.727272727 / 12);
    AudioAccumulator out(32768);
    std::vector<float> scratch(4096);
    std::vector<int16_t> drain(2 * 4096);
    int64_t cycle = 0;
    // 0x4015 comes first because a channel's length counter loads only while the channel is
    // enabled. Pulse 1 has period 0x0FD: 1,789,773 / (16 * 254) is about 440 Hz.
    const std::pair<int, uint8_t> setup[] = {{0x4015, 0x0F}, {0x4000, 0xBF}, {0x4002, 0xFD}, {0x4003, 0x08},
                                             {0x4004, 0x86}, {0x4006, 0x40}, {0x4007, 0x09}, {0x4008, 0xFF},
                                             {0x400A, 0x80}, {0x400B, 0x08}, {0x400C, 0x3F}, {0x400E, 0x04},
                                             {0x400F, 0x08}};
    for (auto [address, value] : setup) apu.write(address, value, cycle);
    for (auto _ : state) {
        // Cycle numbers run on across iterations, starting at 1 after the setup writes at 0.
        for (int64_t i = 0; i < frameCycles; ++i) apu.step(++cycle);
        apu.endFrame(out, scratch.data(), 4096);
        while (out.read(drain.data(), 4096) > 0) {
        }
    }
    state.counters["cycles/s"] =
        benchmark::Counter(double(frameCycles) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_APUFrame)->Unit(benchmark::kMicrosecond);
