// The 6522 clocked with both timers free-running and the shift register shifting out
// continuously (mode 4, at the timer 2 rate: a bit every 18 or every 34 ticks), one thread: ticks per second and the
// multiple of a 1 MHz machine. For instruction counts run under callgrind with
// --toggle-collect='*tickMillion*' and divide by "ticks".
#include "bench/BenchSupport.hpp"
#include "chips/mos6522/MOS6522.hpp"

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

namespace {

using vantile::chips::MOS6522;

using vantile::bench::cpuModel;

// Printed in the header of the run.
const bool cpuModelAdded = (benchmark::AddCustomContext("cpu_model", cpuModel()), true);

__attribute__((noinline)) void tickMillion(MOS6522& via) {
    for (int i = 0; i < 1000000; ++i) via.tick();
}

void MOS6522TimersAndShift(benchmark::State& state) {
    MOS6522 via;
    int irqs = 0;
    via.irqChanged = [&](bool level) { irqs += level; };
    via.write(11, 0xD0);  // T1 free-running on PB7, shift out free-running
    via.write(14, 0xFF);
    via.write(4, 0x40);
    via.write(5, 0x00);   // T1 every 66 ticks
    via.write(8, static_cast<uint8_t>(state.range(0)));  // a shift clock edge every latch + 2 ticks
    via.write(9, 0x00);
    via.write(10, 0x5A);
    int64_t ticks = 0;
    for (auto _ : state) {
        tickMillion(via);
        via.read(4);  // acknowledge
        ticks += 1000000;
    }
    benchmark::DoNotOptimize(irqs);
    state.counters["ticks"] = static_cast<double>(ticks);
    state.counters["ticks_per_s"] = benchmark::Counter(static_cast<double>(ticks), benchmark::Counter::kIsRate);
    state.counters["x_1MHz"] = benchmark::Counter(static_cast<double>(ticks) / 1e6, benchmark::Counter::kIsRate);
}

BENCHMARK(MOS6522TimersAndShift)->Arg(7)->Arg(15);

}  // namespace
