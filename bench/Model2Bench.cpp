// The Model 2B board on its synthetic set, one core, no picture: the i960 feeding the
// SHARC's geometry loop without pause and the SCSP playing its tone; the 2A set's
// end-to-end scene with its software picture drawn after each frame; and the first board
// on its synthetic set with each I/O board kind, no picture: the i960 keeping the TGP
// busy, the Z80 running its stand-in firmware, all 56 MultiPCM slots and the FM chip
// playing.
// VANTILE_BENCH_FRAMES fixes the number of frames, so that callgrind's instructions
// divide by it. VANTILE_BENCH_HASH=N prints hashes instead of measuring, so a speed change
// can be checked to leave the runs as they were: the 2B set's work RAM, backup RAM, sound
// and clock every 50 of N frames, and the first board's busy set after 300 frames with
// each I/O board kind (work RAM, dual-port RAM, sound).
#include "bench/BenchSupport.hpp"
#include "emukit/Checksums.hpp"
#include "systems/model2/core/Model2Core.hpp"
#include "systems/model2/core/tests/Model2PictureScene.hpp"
#include "systems/model2/core/tests/Model2SyntheticSets.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <span>

namespace {

using namespace vantile;
using namespace vantile::model2;

[[maybe_unused]] const bool kCpuModel = vantile::bench::addCpuModelContext();

uint32_t fnv(const std::vector<uint8_t>& bytes)
{
    uint32_t h = 2166136261u;
    for (uint8_t b : bytes) h = (h ^ b) * 16777619u;
    return h;
}

// The fingerprint run of VANTILE_BENCH_HASH.
void printHashes(const model2_test::SyntheticSet& set, int frames)
{
    auto core = makeModel2Core(set.zip(), "synth2b.zip", CoreContext{}, model2_test::tableOf({&set}));
    std::vector<int16_t> audio(8192);
    uint32_t sound = 2166136261u;
    for (int f = 1; f <= frames; ++f) {
        core->runFrame();
        for (int n; (n = core->readAudio(audio.data(), 4096)) > 0;)
            for (int i = 0; i < 2 * n; ++i) sound = (sound ^ uint16_t(audio[size_t(i)])) * 16777619u;
        if (f % 50 == 0 || f == frames)
            std::printf("frame %d work %08X backup %08X sound %08X clock %lld\n", f, fnv(core->board().workRAM.bytes),
                        fnv(core->board().backupRAM.bytes), sound, static_cast<long long>(core->board().now));
    }
    std::fflush(stdout);
}

void BM_Model2BSharcBusy(benchmark::State& state)
{
    const model2_test::SyntheticSet set = model2_test::set2B(true);
    const bool noVideo = Model2Core::diagnostics().noVideo;
    Model2Core::diagnostics().noVideo = true;
    if (const char* n = std::getenv("VANTILE_BENCH_HASH")) {
        printHashes(set, std::atoi(n));
        Model2Core::diagnostics().noVideo = noVideo;
        for (auto _ : state) {
        }
        return;
    }
    auto core = makeModel2Core(set.zip(), "synth2b.zip", CoreContext{}, model2_test::tableOf({&set}));
    std::vector<int16_t> audio(8192);
    core->runFrame();  // past the upload and boot
    const uint32_t before = core->board().workRAM.read32(0x424);
    for (auto _ : state) {
        core->runFrame();
        while (core->readAudio(audio.data(), 4096) > 0) {
        }
    }
    Model2Core::diagnostics().noVideo = noVideo;
    if (core->hasFinished()) state.SkipWithError(core->failureMessage()->c_str());
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    // Commands the SHARC answered, per frame (the busy loop's count).
    state.counters["commands/frame"] =
        double(core->board().workRAM.read32(0x424) - before) / double(std::max<int64_t>(1, state.iterations() - 1));
}
BENCHMARK(BM_Model2BSharcBusy)->Unit(benchmark::kMillisecond)->Apply([](benchmark::internal::Benchmark* b) {
    if (std::getenv("VANTILE_BENCH_HASH"))
        b->Iterations(1);
    else if (const char* n = std::getenv("VANTILE_BENCH_FRAMES"))
        b->Iterations(std::atoi(n));
});

// The whole frame of the 2A set whose i960 writes the picture tests' scene: board, list
// walk and the software picture (four polygons over the tilemap layers).
void BM_Model2PictureFrame(benchmark::State& state)
{
    model2_test::Rig rig;
    model2_test::pictureScene(rig);
    const model2_test::SyntheticSet set = model2_test::set2APicture(model2_test::pictureBlocks(rig));
    auto core = makeModel2Core(set.zip(), "synth2a.zip", CoreContext{}, model2_test::tableOf({&set}));
    std::vector<int16_t> audio(8192);
    for (int f = 0; f < 30 && core->board().workRAM.read32(model2_test::pictureDone - 0x500000) != 1; ++f) core->runFrame();
    for (auto _ : state) {
        core->runFrame();
        while (core->readAudio(audio.data(), 4096) > 0) {
        }
    }
    if (core->hasFinished()) state.SkipWithError(core->failureMessage()->c_str());
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Model2PictureFrame)->Unit(benchmark::kMillisecond)->Apply([](benchmark::internal::Benchmark* b) {
    if (const char* n = std::getenv("VANTILE_BENCH_FRAMES")) b->Iterations(std::atoi(n));
});

}  // namespace

namespace {

#ifdef VANTILE_MODEL2_IO_PROGRAMS
// Argument 0: the plain I/O board (model1io), 1: the gun board (model1io2).
void BM_Model2FirstBoardBusy(benchmark::State& state)
{
    const bool gunBoard = state.range(0) != 0;
    // Sample 0 in every slot of both chips, then the FM note.
    const std::vector<uint8_t> commands = {0x05, 0x00, 0x03, 5 << 3 | 1000 >> 8, 1000 & 0xFF};
    const model2_test::SyntheticSet set = model2_test::setFirst(gunBoard, true, commands);
    const bool noVideo = Model2Core::diagnostics().noVideo;
    Model2Core::diagnostics().noVideo = true;
    auto core = makeModel2Core(set.zip(), set.set.name + ".zip", model2_test::firmwareContext(model2_test::ioFirmwareZip(gunBoard)),
                               model2_test::tableOf({&set}));
    std::vector<int16_t> audio(8192);
    for (int f = 0; f < 3; ++f) core->runFrame();  // past the upload, the mailbox and the sound commands
    for (int chip = 0; chip < 2; ++chip)
        for (int slot = 0; slot < 28; ++slot)
            if (!core->board().m1Sound->pcm(chip).slot(slot).playing) state.SkipWithError("a MultiPCM slot is silent");
    const uint32_t before = core->board().workRAM.read32(0x424);
    for (auto _ : state) {
        core->runFrame();
        while (core->readAudio(audio.data(), 4096) > 0) {
        }
    }
    Model2Core::diagnostics().noVideo = noVideo;
    if (core->hasFinished()) state.SkipWithError(core->failureMessage()->c_str());
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["commands/frame"] =
        double(core->board().workRAM.read32(0x424) - before) / double(std::max<int64_t>(1, state.iterations() - 1));
}
void printFirstBoardHashes()
{
    const std::vector<uint8_t> commands = {0x05, 0x00, 0x03, 5 << 3 | 1000 >> 8, 1000 & 0xFF};
    Model2Core::diagnostics().noVideo = true;
    for (const bool gunBoard : {false, true}) {
        const model2_test::SyntheticSet set = model2_test::setFirst(gunBoard, true, commands);
        auto core = makeModel2Core(set.zip(), set.set.name + ".zip", model2_test::firmwareContext(model2_test::ioFirmwareZip(gunBoard)),
                                   model2_test::tableOf({&set}));
        std::vector<int16_t> audio(8192);
        uint32_t sound = 0;
        for (int f = 0; f < 300; ++f) {
            core->setInput(0, (f / 7) & 1 ? 1u << 10 : 0);
            core->runFrame();
            while (const int n = core->readAudio(audio.data(), 4096))
                sound = Checksums::crc32Update(sound, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(audio.data()), size_t(n) * 4));
        }
        const auto& b = core->board();
        const uint32_t ram = Checksums::crc32(std::span<const uint8_t>(b.workRAM.bytes.data(), b.workRAM.bytes.size()));
        const uint32_t dpram = Checksums::crc32(std::span<const uint8_t>(b.ioBoard->dpram().data(), b.ioBoard->dpram().size()));
        std::printf("%s: work RAM %08X, dual-port RAM %08X, sound %08X, commands %u, now %lld\n", gunBoard ? "model1io2" : "model1io", ram,
                    dpram, sound, unsigned(b.workRAM.read32(0x424)), static_cast<long long>(b.now));
    }
}

const bool hashMode = [] {
    if (const char* hash = std::getenv("VANTILE_BENCH_HASH"); hash && *hash && *hash != '0') {
        printFirstBoardHashes();
        Model2Core::diagnostics().noVideo = true;
        printHashes(model2_test::set2B(true), std::atoi(hash));
        std::exit(0);
    }
    return false;
}();

BENCHMARK(BM_Model2FirstBoardBusy)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Apply([](benchmark::internal::Benchmark* b) {
    if (const char* n = std::getenv("VANTILE_BENCH_FRAMES")) b->Iterations(std::atoi(n));
});
#endif

}  // namespace
