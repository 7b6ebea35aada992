// Speed of the Disk System: whole-machine frames with the drive streaming bytes and the
// wavetable voice playing, and the disk image reader.
#include <benchmark/benchmark.h>

#include "systems/nes/FDSDisk.hpp"
#include "systems/nes/NESCore.hpp"
#include "systems/nes/tests/FDSFixture.hpp"

using namespace vantile;
using namespace vantile::nes;

namespace {

// A firmware stand-in that starts a ramp on the wavetable voice and then reads the disk
// over and over ($4030/$4031 polling, rewinding at the end of the side).
std::vector<uint8_t> streamingBIOS() {
    std::vector<uint8_t> bios(8192, 0xEA);
    const uint8_t code[] = {
        0xA9, 0x83, 0x8D, 0x23, 0x40,  // lda #$83 / sta $4023: disk and sound I/O
        0xA9, 0x2E, 0x8D, 0x25, 0x40,  // head parked
        0xA9, 0x6D, 0x8D, 0x25, 0x40,  // motor on, read, transfer on
        0xA9, 0x80, 0x8D, 0x89, 0x40,  // wave RAM writable
        0xA2, 0x00,                    // ldx #0
        0x8A, 0x9D, 0x40, 0x40,        // txa / sta $4040,x
        0xE8, 0xE0, 0x40, 0xD0, 0xF7,  // inx / cpx #64 / bne
        0xA9, 0x00, 0x8D, 0x89, 0x40,  // wave RAM locked
        0xA9, 0xA0, 0x8D, 0x80, 0x40,  // gain 32
        0xA9, 0x00, 0x8D, 0x82, 0x40,  // pitch low
        0xA9, 0x04, 0x8D, 0x83, 0x40,  // pitch $400, running
        0xAD, 0x30, 0x40,              // $E033: lda $4030
        0x30, 0x0E,                    // bmi got
        0x29, 0x40, 0xF0, 0xF7,        // and #$40 / beq $E033
        0xA9, 0x2E, 0x8D, 0x25, 0x40,  // end of side: rewind
        0xA9, 0x6D, 0x8D, 0x25, 0x40,
        0xAD, 0x31, 0x40,              // got: lda $4031
        0x4C, 0x33, 0xE0,              // jmp $E033
        0x40,                          // $E04C: rti
    };
    std::copy(std::begin(code), std::end(code), bios.begin());
    const uint8_t vectors[] = {0x4C, 0xE0, 0x00, 0xE0, 0x4C, 0xE0};
    std::copy(std::begin(vectors), std::end(vectors), bios.end() - 6);
    return bios;
}

std::vector<uint8_t> benchImage() {
    std::vector<uint8_t> file(30000);
    for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i * 7);
    return testing::makeImage({testing::makeSide(0, 0, {{1, 0x6000, 0, file}}), testing::makeSide(0, 1, {})});
}

}  // namespace

static void BM_FDSFrameStreaming(benchmark::State& state) {
    NESCore core(benchImage(), "bench.fds", BuiltInSystem::nes, streamingBIOS());
    std::vector<int16_t> audio(2 * 4096);
    for (int i = 0; i < 30; ++i) core.runFrame();
    const auto& drive = dynamic_cast<const FDSBoard&>(core.machine().board());
    if (drive.head < 4000 || drive.audio.pitch != 0x400) {
        state.SkipWithError("the drive is not streaming");
        return;
    }
    for (auto _ : state) {
        core.runFrame();
        while (core.readAudio(audio.data(), 4096) > 0) {
        }
        benchmark::DoNotOptimize(core.framebuffer());
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FDSFrameStreaming)->Unit(benchmark::kMicrosecond);

static void BM_FDSDiskLoad(benchmark::State& state) {
    const auto image = benchImage();
    for (auto _ : state) benchmark::DoNotOptimize(FDSDisk::load(image));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * image.size()));
}
BENCHMARK(BM_FDSDiskLoad)->Unit(benchmark::kMicrosecond);
