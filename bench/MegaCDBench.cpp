// Mega-CD frames per second, headless, one core: the stand-in firmware on a synthetic
// disc, with the sub CPU running its loop of transfers and graphics operations while CD
// audio and a PCM tone play. Prints the host CPU model and the multiple of real time.

#include "bench/BenchSupport.hpp"
#include "systems/megadrive/MegaDriveCore.hpp"
#include "systems/megadrive/megacd/SegaCDCore.hpp"
#include "systems/megadrive/megacd/tests/DiscFixture.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace vantile;

using vantile::bench::cpuModel;

// The firmware is assembled into the build tree beside the bench folder.
std::vector<uint8_t> firmware() {
    auto build = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
    std::ifstream in(build / "systems/megadrive/megacd/programs/bios.bin", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void BM_MegaCDStandInFirmware(benchmark::State& state) {
    auto bios = firmware();
    if (bios.size() < 512) {
        state.SkipWithError("build vantile_megacd_programs first");
        return;
    }
    auto disc = md::makeDiscCore(md::testing::openDisc(), bios, "bench.cue", md::MegaDriveCore::Region::usa, false);
    md::MegaDriveCore& core = *disc;
    std::vector<int16_t> audio(2 * 4096);
    // Past the self-checks: CD audio, the PCM tone and the transfer loop are running.
    for (int i = 0; i < 60; ++i) {
        core.runFrame();
        while (core.readAudio(audio.data(), 4096) > 0) {
        }
    }
    if (core.machine().ram[0] != 0x60 || core.machine().ram[1] != 0x0D) {
        state.SkipWithError("the stand-in firmware did not pass its checks");
        return;
    }
    int64_t frames = 0;
    for (auto _ : state) {
        core.runFrame();
        while (core.readAudio(audio.data(), 4096) > 0) {
        }
        ++frames;
    }
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["x realtime"] = benchmark::Counter(double(frames) / core.frameRate(), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_MegaCDStandInFirmware)->Unit(benchmark::kMillisecond);

const bool contextAdded = vantile::bench::addCpuModelContext();

}  // namespace
