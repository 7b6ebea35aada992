// The laserdisc core's speed: the emulation thread's frame (the board, the picture copy,
// the scoreboard and the sound mix) playing the synthetic Dragon's Lair folder, and GOP
// decoding of the 720 x 480 test disc on one worker, as a multiple of real time.
// VANTILE_BENCH_FRAMES fixes the frame count; under callgrind use --separate-threads=yes
// and take the main thread's count, since the decoder runs on its own thread.
#include "bench/BenchSupport.hpp"
#include <benchmark/benchmark.h>

#include "emukit/tests/ZipBuilder.hpp"
#include "systems/laserdisc/LaserdiscCore.hpp"
#include "systems/laserdisc/LaserdiscVideo.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace vantile;
using namespace vantile::laserdisc;
namespace fs = std::filesystem;

namespace {

fs::path buildFolder() {
    std::error_code error;
    const auto exe = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : exe.parent_path().parent_path();
}

fs::path media() { return fs::path(VANTILE_SOURCE_DIR) / "systems" / "laserdisc" / "tests" / "media"; }

// <tmp>/roms/lair.zip with the project's board program and <tmp>/lair.laserdisc.
struct Game {
    fs::path root = fs::temp_directory_path() / ("vantile-ld-bench-" + std::to_string(::getpid()));
    fs::path folder = root / "lair.laserdisc";
    bool ok = false;
    Game() {
        const auto program = bench::readFile((buildFolder() / "systems" / "laserdisc" / "programs" / "board.bin").string());
        if (program.empty()) return;
        fs::create_directories(folder / "video");
        fs::create_directories(root / "roms");
        std::vector<testing::ZipMember> members;
        for (int i = 1; i <= 4; ++i)
            members.push_back({"dl_f_u" + std::to_string(i) + ".bin", i == 1 ? program : std::vector<uint8_t>(16, 0), false});
        const auto zip = testing::buildZip(members).bytes;
        std::ofstream(root / "roms" / "lair.zip", std::ios::binary)
            .write(reinterpret_cast<const char*>(zip.data()), static_cast<std::streamsize>(zip.size()));
        fs::copy_file(media() / "lair.m2v", folder / "video" / "lair.m2v", fs::copy_options::overwrite_existing);
        fs::copy_file(media() / "lair.ogg", folder / "video" / "lair.ogg", fs::copy_options::overwrite_existing);
        std::ofstream(folder / "lair.txt") << "video\n0 lair.m2v\n";
        ok = true;
    }
    ~Game() {
        std::error_code e;
        fs::remove_all(root, e);
    }
};

void fixIterations(benchmark::internal::Benchmark* b) {
    if (const char* n = std::getenv("VANTILE_BENCH_FRAMES")) b->Iterations(std::atoi(n));
}

void BM_LaserdiscFrame(benchmark::State& state) {
    std::printf("CPU model: %s\n", bench::cpuModel().c_str());
    Game game;
    if (!game.ok) {
        state.SkipWithError("board.bin not built");
        return;
    }
    LaserdiscCore core(game.folder.string(), std::nullopt);
    for (int i = 0; i < 30; ++i) core.runFrame();
    std::vector<int16_t> audio(2 * 4096);
    for (auto _ : state) {
        // The test disc is 150 frames long: go round it again, as a game would jump.
        if (core.board().player.track > 140) core.board().player.track = 1;
        core.runFrame();
        while (core.readAudio(audio.data(), 4096) > 0) {
        }
    }
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LaserdiscFrame)->Unit(benchmark::kMillisecond)->Apply(fixIterations);

void BM_LaserdiscGOPDecode720x480(benchmark::State& state) {
    auto video = LaserdiscVideo::open((media() / "lair.m2v").string(), "/nonexistent.dat", std::nullopt);
    if (!video) {
        state.SkipWithError("lair.m2v missing");
        return;
    }
    const auto& first = video->index().gopFirstFrame;
    const int64_t before = video->decodes();
    for (auto _ : state) {
        // Eleven GOPs through a cache of four: each step decodes one.
        for (int64_t f : first) {
            video->frame(f);
            video->waitIdle();
        }
    }
    const double pictures = static_cast<double>(video->decodes() - before) * static_cast<double>(video->frameCount()) /
                            static_cast<double>(first.size());
    state.counters["pictures/s"] = benchmark::Counter(pictures, benchmark::Counter::kIsRate);
    state.counters["realTime"] = benchmark::Counter(pictures / 29.97, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LaserdiscGOPDecode720x480)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
