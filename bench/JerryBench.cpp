// Jerry and its DSP for one NTSC field per iteration: 524 half-line slices of 845 system
// clocks with the I2S clock at about 20.8 kHz, the DSP answering each I2S interrupt with
// the next sample of a sine and idling in between. VANTILE_BENCH_FRAMES fixes the
// iteration count (for instruction counts per field under callgrind).
#include <benchmark/benchmark.h>

#include "systems/jaguar/Jerry.hpp"
#include "systems/jaguar/tools/JRiscAssembler.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

using namespace vantile::jaguar;
using EventID = EventScheduler::EventID;

namespace {

// The DSP program of the I2S test (a 32-entry sine sent from the I2S interrupt).
std::string sineProgram() {
    std::ifstream in(std::string(VANTILE_SOURCE_DIR) + "/systems/jaguar/tests/programs/i2ssine.s");
    return {std::istreambuf_iterator<char>(in), {}};
}

void BM_JerryField(benchmark::State& state) {
    EventScheduler scheduler;
    JaguarBus bus;
    Jerry jerry(scheduler, VideoRegion::ntsc);
    jerry.attachBus(&bus);
    const auto program = assembleJRisc(sineProgram(), true);
    if (!program.ok || program.bytes.empty()) {
        state.SkipWithError(program.error.c_str());
        return;
    }
    std::copy(program.bytes.begin(), program.bytes.end(), jerry.dspRam().begin());
    jerry.dsp().pc = 0xF1B000;
    bus.writeWord(0xF1A150, 19);
    bus.writeWord(0xF1A154, 1);
    bus.writeLong(0xF1A114, 1);
    const double period = JaguarClock::halflinePeriodUs(VideoRegion::ntsc);
    scheduler.schedule(EventID::halfline, 0);
    size_t samples = 0;
    for (auto _ : state) {
        for (int halflines = 0; halflines < JaguarClock::halflinesPerField(VideoRegion::ntsc);) {
            const auto id = *scheduler.dispatchNext();
            if (id == EventID::halfline) {
                scheduler.schedule(EventID::halfline, scheduler.nowUs() + period);
                jerry.startDSPHalfline(Jerry::halflineBudget, period);
                ++halflines;
            } else if (id == EventID::i2s) {
                jerry.runDSPToNow();
                jerry.i2sFired();
                jerry.runDSPToNextEvent();
            }
        }
        samples += jerry.takeAudio().size() / 2;
    }
    state.counters["fields/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["I2S pairs/field"] = double(samples) / double(state.iterations());
}

void frames(benchmark::internal::Benchmark* b) {
    if (const char* n = std::getenv("VANTILE_BENCH_FRAMES")) b->Iterations(std::atoi(n));
}

}  // namespace

BENCHMARK(BM_JerryField)->Apply(frames);
