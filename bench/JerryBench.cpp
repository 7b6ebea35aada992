// Jerry and its DSP for one NTSC field per iteration: 524 half-line slices of 845 system
// clocks with the I2S clock at about 20.8 kHz, the DSP answering each I2S interrupt with
// the next sample of a sine and idling in between. VANTILE_BENCH_FRAMES fixes the
// iteration count (for instruction counts per field under callgrind).
#include <benchmark/benchmark.h>

#include "systems/jaguar/Jerry.hpp"
#include "systems/jaguar/tools/JRiscAssembler.hpp"

#include <cmath>
#include <cstdlib>
#include <string>

using namespace vantile::jaguar;
using EventID = EventScheduler::EventID;

namespace {

std::string sineProgram() {
    std::string table;
    for (int i = 0; i < 32; ++i) {
        const int v = static_cast<int>(std::lround(std::sin(2 * 3.141592653589793 * i / 32) * 12000)) & 0xFFFF;
        table += "        .long " + std::to_string(v) + "\n";
    }
    return R"(
        .dsp
        .org $F1B000
        movei #start, r0
        jump t, (r0)
        nop
        .org $F1B010
        movei #$F1A100, r30
        load (r30), r29
        load (r20), r21
        movei #$F1A148, r22
        store r21, (r22)
        addqt #4, r22
        store r21, (r22)
        addqt #4, r20
        cmp r20, r23
        jr ne, back
        nop
        move r24, r20
back:   bclr #3, r29
        load (r31), r28
        addqt #2, r28
        addqt #4, r31
        jump t, (r28)
        store r29, (r30)
start:  movei #$F1C000, r31
        movei #table, r20
        move r20, r24
        movei #tableEnd, r23
        movei #$F1A100, r1
        movei #$20, r2
        store r2, (r1)
        nop
idle:   jr t, idle
        nop
table:
)" + table + "tableEnd:\n";
}

void BM_JerryField(benchmark::State& state) {
    EventScheduler scheduler;
    JaguarBus bus;
    Jerry jerry(scheduler, VideoRegion::ntsc);
    jerry.attachBus(&bus);
    const auto program = assembleJRisc(sineProgram(), true);
    if (!program.ok) {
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
