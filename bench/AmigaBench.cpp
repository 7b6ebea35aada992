// Whole-machine speed of the Amiga on the test Kickstart's bench scene: four low-
// resolution bitplanes, three sprites, a copper gradient, a blit started every frame
// and four audio channels, on the A500 (68000, OCS) and the A1200 (68020, AGA); the
// same scene on the CD32 while Akiko reads data sectors by DMA at double speed and
// plays CD audio at once; and the demo disk through the core, loading its tracks by
// disk DMA and running from chip memory.
// Frames per second and the multiple of real time; VANTILE_BENCH_FRAMES fixes the
// frame count (for instruction counts under callgrind).
#include "bench/BenchSupport.hpp"
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "systems/amiga/cd/Akiko.hpp"
#include "systems/amiga/core/AmigaCore.hpp"
#include "systems/amiga/machine/AmigaMachine.hpp"

#include <cmath>
#include <unistd.h>

using namespace vantile;

namespace {

using vantile::bench::readFile;

const bool contextAdded = vantile::bench::addCpuModelContext();

void runScene(benchmark::State& state, amiga::AmigaModel model, const char* romName) {
    auto rom = readFile(std::string(VANTILE_SOURCE_DIR "/build/release/systems/amiga/kickstart/") + romName);
    if (rom.size() != 262144) {
        state.SkipWithError("build the release tree's test Kickstart first");
        return;
    }
    rom[0x13] = 1;  // the bench scene
    auto m = std::make_unique<amiga::AmigaMachine>(rom, 512, 512, 0, false, model);
    m->ecs = model != amiga::AmigaModel::a500;
    for (int f = 0; f < 60; ++f) m->runFrame();
    for (auto _ : state) {
        m->runFrame();
        m->audioSamples.clear();
        benchmark::DoNotOptimize(m->frame.data());
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["xRealTime"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / 50.0, benchmark::Counter::kIsRate);
}

// A disc of 3,000 data sectors and a 4,500-sector tone, written once per run.
std::string benchDisc() {
    char pattern[] = "/tmp/vantile-cd32bench-XXXXXX";
    std::string folder = mkdtemp(pattern);
    static std::string removeAtExit = folder;
    std::atexit([] { std::filesystem::remove_all(removeAtExit); });
    std::vector<char> data(3000 * 2048);
    for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 31 >> 3);
    std::ofstream(folder + "/d.iso", std::ios::binary).write(data.data(), std::streamsize(data.size()));
    std::vector<char> audio(size_t(4500) * 2352);
    for (size_t f = 0; f < audio.size() / 4; ++f) {
        auto v = static_cast<int16_t>(8000 * std::sin(double(f) * 0.1));
        for (int c = 0; c < 2; ++c) audio[4 * f + 2 * size_t(c)] = char(v), audio[4 * f + 2 * size_t(c) + 1] = char(v >> 8);
    }
    std::ofstream(folder + "/a.bin", std::ios::binary).write(audio.data(), std::streamsize(audio.size()));
    std::ofstream(folder + "/disc.cue") << "FILE \"d.iso\" BINARY\n TRACK 01 MODE1/2048\n  INDEX 01 00:00:00\n"
                                           "FILE \"a.bin\" BINARY\n TRACK 02 AUDIO\n  INDEX 01 00:00:00\n";
    return folder + "/disc.cue";
}

// Akiko's rings at 0x100000, slots at 0x110000; commands go in as the firmware puts them.
void akikoCommand(amiga::AmigaMachine& m, std::initializer_list<uint8_t> bytes) {
    amiga::Akiko& a = *m.akiko;
    a.write(1, a.status0 & ~0x10000000u, 0xFFFFFFFF);
    for (uint8_t b : bytes) m.chip[0x100200 + size_t(a.cmdEnd)] = b, a.cmdEnd = (a.cmdEnd + 1) & 255;
    m.write32(0xB8001C, uint32_t(a.cmdEnd) << 16);
}

void readFrom(amiga::AmigaMachine& m, int lba) {
    auto s = amiga::Akiko::msf(lba + 150), e = amiga::Akiko::msf(lba + 150 + 2000);
    akikoCommand(m, {0x04, s[0], s[1], s[2], e[0], e[1], e[2], 0x80, 0x40, 0, 0, 0, 0});
    m.write32(0xB80020, 0xFFFF0000);
    m.write32(0xB80024, 0);
    m.write32(0xB80024, 0x04000000);
}

void BM_AmigaCD32DataAndAudio(benchmark::State& state) {
    auto rom = readFile(VANTILE_SOURCE_DIR "/build/release/systems/amiga/kickstart/testkick020.rom");
    if (rom.size() != 262144) {
        state.SkipWithError("build the release tree's test Kickstart first");
        return;
    }
    rom[0x13] = 1;
    auto m = std::make_unique<amiga::AmigaMachine>(rom, 2048, 0, 0, false, amiga::AmigaModel::cd32);
    m->ecs = true;
    static const std::string disc = benchDisc();
    m->attachCD32(std::vector<uint8_t>(524288, 0xFF), CDImage::open(disc));
    m->powerOn();
    for (int f = 0; f < 60; ++f) m->runFrame();
    m->write32(0xB80014, 0x100000);
    m->write32(0xB80010, 0x110000);
    akikoCommand(*m, {0x04, 0x00, 0x42, 0x00, 0x01, 0x02, 0x00, 0, 0, 0, 0x04, 0, 0});  // play from 00:42:00
    readFrom(*m, 0);
    for (auto _ : state) {
        m->runFrame();
        amiga::Akiko& a = *m->akiko;
        if (a.status0 & 0x04000000) {
            // all sixteen slots filled: take them and ask again, starting over near the end
            a.status0 &= ~0x04000000u;
            if (a.lbaCur > 2800) readFrom(*m, 0);
            else m->write32(0xB80020, 0xFFFF0000);
        }
        m->audioSamples.clear();
        benchmark::DoNotOptimize(m->frame.data());
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["sectors"] = static_cast<double>(m->akiko->lbaCur);}

void runDemo(benchmark::State& state, BuiltInSystem system, const char* romName) {
    const std::string build = VANTILE_SOURCE_DIR "/build/release/";
    auto rom = readFile(build + "systems/amiga/kickstart/" + romName);
    auto disk = readFile(build + "games/vantile-demo.adf");
    if (rom.size() != 262144 || disk.size() != 901120) {
        state.SkipWithError("build the release tree's test Kickstart and demo disk first");
        return;
    }
    CoreContext context;
    context.system = system;
    context.loadBIOS = [rom](const std::vector<std::string>&) -> std::optional<std::vector<uint8_t>> { return rom; };
    amiga::AmigaCore core(disk, "vantile-demo.adf", context);
    std::vector<int16_t> audio(2 * 4096);
    // Frames 30 on: the boot block's track loader is still reading the program.
    for (int f = 0; f < 30; ++f) {
        core.runFrame();
        while (core.readAudio(audio.data(), 4096)) {}
    }
    for (auto _ : state) {
        core.runFrame();
        while (core.readAudio(audio.data(), 4096)) {}
        benchmark::DoNotOptimize(core.machine().frame.data());
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_AmigaA500Scene(benchmark::State& state) { runScene(state, amiga::AmigaModel::a500, "testkick.rom"); }
void BM_AmigaA1200Scene(benchmark::State& state) { runScene(state, amiga::AmigaModel::a1200, "testkick020.rom"); }
void BM_AmigaA500Demo(benchmark::State& state) { runDemo(state, BuiltInSystem::amiga, "testkick.rom"); }
void BM_AmigaA1200Demo(benchmark::State& state) { runDemo(state, BuiltInSystem::amiga1200, "testkick020.rom"); }

void frames(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond);
    if (const char* n = std::getenv("VANTILE_BENCH_FRAMES")) b->Iterations(std::atoi(n));
}

}  // namespace

BENCHMARK(BM_AmigaA500Scene)->Apply(frames);
BENCHMARK(BM_AmigaA1200Scene)->Apply(frames);
BENCHMARK(BM_AmigaCD32DataAndAudio)->Apply(frames);
BENCHMARK(BM_AmigaA500Demo)->Apply(frames);
BENCHMARK(BM_AmigaA1200Demo)->Apply(frames);
