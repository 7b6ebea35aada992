// Saturn frames per second, headless, one core: the stand-in BIOS boots the test disc,
// whose program, once its checks are done, keeps both SH-2s counting, restarts its DSP
// program every frame and plays the audio track through the CD block into the SCSP.
// BM_SaturnShow runs the show (show.s) on its own disc: 352 x 224, NBG0-NBG3 scrolling,
// the RBG0 floor turning and a 52-command VDP1 list moved and drawn every frame; its
// video part alone is VDP1::frameChange (erase, swap, the list drawn) and
// VDP2::drawPictureLine (layers and composition), read as inclusive costs from
// callgrind_annotate --inclusive=yes. BM_SaturnShowVideo draws only that part, the
// machine held at frame 100 of the show, for its frames per second.
// A further bench runs the synthetic ST-V set (its game copied from the cartridge by the
// stand-in ST-V BIOS, then reading the I/O board in a loop while the slave counts).
// BM_STVShow runs the same show on the ST-V: show.s assembled for it, copied from the
// cartridge by the stand-in ST-V BIOS, player 1 read from the I/O board; the same scene
// and tune, so its instructions per frame sit beside BM_SaturnShow's.
// Prints the host CPU model and the multiple of real time. Per-frame callgrind counts:
// set VANTILE_BENCH_FRAMES to 20 and then 60 (a fixed number of measured frames) and
// divide the difference by 40.

#include "bench/BenchSupport.hpp"

#include <filesystem>
#include <string>

namespace {
// The assembled programs sit in the build tree beside the bench folder.
const std::string& saturnPrograms() {
    static const std::string dir =
        (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "systems/saturn/programs").string();
    return dir;
}
const std::string& stvPrograms() {
    static const std::string dir =
        (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "systems/saturn/stv/programs").string();
    return dir;
}
}  // namespace

#define VANTILE_SATURN_PROGRAMS saturnPrograms()
#define VANTILE_STV_PROGRAMS stvPrograms()
#include "systems/saturn/tests/SaturnFixture.hpp"
#include "systems/saturn/stv/tests/STVFixture.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace {

using namespace vantile;

// Ten frames to settle, then the measured ones, sound drained each frame as the app does.
template <class Core>
void runFrames(benchmark::State& state, Core& core, std::vector<int16_t>& audio) {
    for (int i = 0; i < 10; ++i) {
        core.runFrame();
        core.readAudio(audio.data(), 4096);
    }
    int64_t frames = 0;
    for (auto _ : state) {
        core.runFrame();
        core.readAudio(audio.data(), 4096);
        ++frames;
    }
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["x realtime"] = benchmark::Counter(double(frames) / core.frameRate(), benchmark::Counter::kIsRate);
}

void BM_SaturnTestDiscBusy(benchmark::State& state) {
    if (saturn::testing::discProgram().empty()) {
        state.SkipWithError("build vantile_saturn_programs first");
        return;
    }
    auto core = saturn::testing::bootCore();
    std::vector<int16_t> audio(2 * 4096);
    for (int i = 0; i < 120 && saturn::testing::results(core->machine()).word == 0; ++i) core->runFrame();
    runFrames(state, *core, audio);
}

void BM_SaturnShow(benchmark::State& state) {
    if (saturn::testing::showProgram().empty()) {
        state.SkipWithError("build vantile_saturn_programs first");
        return;
    }
    auto core = saturn::testing::bootShow();
    std::vector<int16_t> audio(2 * 4096);
    for (int i = 0; i < 120 && saturn::testing::be32At(core->machine().workHigh, 0xF04) < 100; ++i) core->runFrame();
    runFrames(state, *core, audio);
}

void BM_SaturnShowVideo(benchmark::State& state) {
    if (saturn::testing::showProgram().empty()) {
        state.SkipWithError("build vantile_saturn_programs first");
        return;
    }
    auto core = saturn::testing::bootShow();
    for (int i = 0; i < 200 && saturn::testing::be32At(core->machine().workHigh, 0xF04) < 100; ++i) core->runFrame();
    saturn::Saturn& m = core->machine();
    m.vdp1->switches.instant = true;  // no end budget to wait for: the list only draws
    int64_t frames = 0;
    for (auto _ : state) {
        m.vdp1->frameChange();
        const int lines = m.vdp2->beginFrame();
        for (int y = 0; y < lines; ++y) m.vdp2->drawPictureLine(y);
        ++frames;
    }
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}

void BM_STVSyntheticSet(benchmark::State& state) {
    if (saturn::testing::gameROM().empty()) {
        state.SkipWithError("build vantile_stv_programs first");
        return;
    }
    auto core = saturn::testing::makeTestCore();
    std::vector<int16_t> audio(2 * 4096);
    saturn::testing::runUntilDone(*core);
    runFrames(state, *core, audio);
}

void BM_STVShow(benchmark::State& state) {
    if (saturn::testing::showROM().empty()) {
        state.SkipWithError("build vantile_stv_programs first");
        return;
    }
    auto core = saturn::testing::makeShowCore();
    std::vector<int16_t> audio(2 * 4096);
    for (int i = 0; i < 120 && saturn::testing::word32(core->machine(), 0xF04) < 100; ++i) core->runFrame();
    runFrames(state, *core, audio);
}

const bool registered = [] {
    benchmark::AddCustomContext("cpu_model", vantile::bench::cpuModel());
    const char* frames = std::getenv("VANTILE_BENCH_FRAMES");
    auto* b = benchmark::RegisterBenchmark("BM_SaturnTestDiscBusy", BM_SaturnTestDiscBusy);
    b->Unit(benchmark::kMillisecond);
    if (frames && std::atoi(frames) > 0) b->Iterations(std::atoi(frames));
    using Bench = void (*)(benchmark::State&);
    for (auto [name, fn] : {std::pair<const char*, Bench>{"BM_SaturnShow", BM_SaturnShow},
                            std::pair<const char*, Bench>{"BM_SaturnShowVideo", BM_SaturnShowVideo}}) {
        auto* show = benchmark::RegisterBenchmark(name, fn);
        show->Unit(benchmark::kMillisecond);
        if (frames && std::atoi(frames) > 0) show->Iterations(std::atoi(frames));
    }
    for (auto [name, fn] : {std::pair<const char*, Bench>{"BM_STVSyntheticSet", BM_STVSyntheticSet},
                            std::pair<const char*, Bench>{"BM_STVShow", BM_STVShow}}) {
        auto* stv = benchmark::RegisterBenchmark(name, fn);
        stv->Unit(benchmark::kMillisecond);
        if (frames && std::atoi(frames) > 0) stv->Iterations(std::atoi(frames));
    }
    return true;
}();

}  // namespace
