// Speed of the Super NES core with a cartridge coprocessor busy all frame, next to the
// plain console: frames per second and the multiple of real time, headless, one thread.
#include "bench/BenchSupport.hpp"
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "systems/snes/SNESCore.hpp"
#include "systems/snes/coprocessors/Cx4.hpp"
#include "systems/snes/coprocessors/SA1.hpp"
#include "systems/snes/coprocessors/SuperFX.hpp"

using namespace vantile;
using namespace vantile::snes;

namespace {

using vantile::bench::cpuModel;

// A LoROM image whose header names the chip; the reset code jumps to an idle loop in WRAM
// so the S-CPU never needs the ROM the coprocessor holds.
std::vector<uint8_t> cartridge(uint8_t chipset, uint8_t subtype, uint8_t ramCode, uint8_t mapByte = 0x20) {
    std::vector<uint8_t> image(0x20000, 0);
    const size_t h = 0x7FC0;
    for (size_t i = 0; i < 21; ++i) image[h + i] = ' ';
    image[h - 1] = subtype;
    image[h + 0x15] = mapByte;
    image[h + 0x16] = chipset;
    image[h + 0x17] = 0x08;
    image[h + 0x18] = ramCode;
    image[h + 0x19] = 0x01;
    image[h + 0x1C] = 0xCB;
    image[h + 0x1D] = 0xED;
    image[h + 0x1E] = 0x34;
    image[h + 0x1F] = 0x12;
    image[h + 0x3C] = 0x00;
    image[h + 0x3D] = 0x80;
    const uint8_t jumpToWRAM[] = {0x5C, 0x00, 0x01, 0x7E};
    std::copy(std::begin(jumpToWRAM), std::end(jumpToWRAM), image.begin());
    return image;
}

void runFrames(benchmark::State& state, SNESCore& core) {
    static bool printed = false;
    if (!printed) {
        std::printf("CPU: %s\n", cpuModel().c_str());
        printed = true;
    }
    std::vector<int16_t> audio(2 * 4096);
    for (auto _ : state) {
        core.runFrame();
        while (core.readAudio(audio.data(), 4096) > 0) {
        }
        benchmark::DoNotOptimize(core.framebuffer());
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["xRealTime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / core.frameRate(), benchmark::Counter::kIsRate);
}

void idleInWRAM(SNESCore& core) {
    core.console().wram[0x100] = 0x80;  // BRA *
    core.console().wram[0x101] = 0xFE;
    core.runFrame();
}

}  // namespace

// The plain console idling: the reference figure.
static void BM_SNESPlainIdle(benchmark::State& state) {
    SNESCore core(cartridge(0x00, 0, 0), "plain");
    idleInWRAM(core);
    runFrames(state, core);
}
BENCHMARK(BM_SNESPlainIdle)->Unit(benchmark::kMicrosecond);

// The Super FX plotting in a loop for the whole frame, both buses granted.
static void BM_SNESSuperFXBusy(benchmark::State& state) {
    auto image = cartridge(0x15, 0, 5);
    const uint8_t program[] = {0xA0, 0x0F, 0x4E, 0x4C, 0x05, 0xFD, 0x01};  // COLOR 15; PLOT; BRA
    std::copy(std::begin(program), std::end(program), image.begin() + 0x100);
    SNESCore core(image, "gsu");
    idleInWRAM(core);
    auto& m = core.console();
    m.cpuWrite(0x00303A, 0x19, 0);
    m.cpuWrite(0x00301E, 0x00, 0);
    m.cpuWrite(0x00301F, 0x81, 0);
    runFrames(state, core);
}
BENCHMARK(BM_SNESSuperFXBusy)->Unit(benchmark::kMicrosecond);

// The Cx4 jumping in a loop for the whole frame, the ROM routed through it.
static void BM_SNESCx4Busy(benchmark::State& state) {
    auto image = cartridge(0xF3, 0x10, 0);
    image[0x10000] = 0x00;  // 0x0800: jump to 0
    image[0x10001] = 0x08;
    SNESCore core(image, "cx4");
    idleInWRAM(core);
    auto& m = core.console();
    m.cpuWrite(0x007F49, 0x00, 0);
    m.cpuWrite(0x007F4A, 0x80, 0);
    m.cpuWrite(0x007F4B, 0x02, 0);
    m.cpuWrite(0x007F48, 0x00, 0);
    m.cpuWrite(0x007F4F, 0x00, 0);
    runFrames(state, core);
}
BENCHMARK(BM_SNESCx4Busy)->Unit(benchmark::kMicrosecond);

// The SA-1 counting in I-RAM and BW-RAM and multiplying for the whole frame while the
// S-CPU idles in WRAM.
static void BM_SNESSA1Busy(benchmark::State& state) {
    auto image = cartridge(0x35, 0, 3, 0x23);
    const uint8_t sa1Loop[] = {
        0xA9, 0xFF, 0x8D, 0x2A, 0x22,  // I-RAM writable
        0x8D, 0x27, 0x22,              // BW-RAM writable
        0xEE, 0x00, 0x30,              // INC $3000
        0xAD, 0x00, 0x30,              // LDA $3000
        0x8D, 0x51, 0x22, 0x8D, 0x53, 0x22, 0x9C, 0x54, 0x22,  // multiply it by itself
        0xEE, 0x00, 0x60,              // INC $6000 (BW-RAM)
        0x80, 0xEC,                    // BRA to the INC $3000
    };
    std::copy(std::begin(sa1Loop), std::end(sa1Loop), image.begin() + 0x40);
    SNESCore core(image, "sa1");
    idleInWRAM(core);
    auto& m = core.console();
    m.cpuWrite(0x002203, 0x40, 0);  // the SA-1 starts at $8040
    m.cpuWrite(0x002204, 0x80, 0);
    m.cpuWrite(0x002200, 0x00, 0);
    runFrames(state, core);
}
BENCHMARK(BM_SNESSA1Busy)->Unit(benchmark::kMicrosecond);
