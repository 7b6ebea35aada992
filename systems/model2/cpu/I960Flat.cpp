// The i960's flat functions: a handle is the processor plus what the boundary keeps
// (the failure, the slice length and the end-run result).
#include "systems/model2/cpu/I960CPU.hpp"
#include "systems/model2/cpu/Model2FlatInterface.hpp"
#include "systems/model2/cpu/Model2Guard.hpp"

#include <algorithm>
#include <climits>
#include <new>

namespace vantile::model2 {

struct vantile_i960 : I80960KB {
    vantile_i960() : I80960KB(Model2MachineConfig{}, "maincpu", nullptr, 25000000) {}
    ~vantile_i960() override = default;

    m2_failure failure;
    uint32_t slice = 0;
    int32_t end_run_result = -1;
};

namespace {
// The cycle counter is signed: a budget beyond its range runs the largest one.
int32_t budget(uint32_t cycles) { return int32_t(std::min<uint32_t>(cycles, INT32_MAX)); }
}  // namespace

vantile_i960* m2_i960_create(void* context, m2_read_fn read, m2_write_fn write)
{
    vantile_i960* cpu = new (std::nothrow) vantile_i960;
    if (!cpu) return nullptr;
    cpu->space(0).set_callbacks(context, read, write, 0);
    m2_guard(cpu->failure, [&] { cpu->deviceStart(); });
    return cpu;
}

void m2_i960_map(vantile_i960* cpu, uint32_t start, uint32_t end, void* host, uint32_t mask, int writable, int burst)
{
    if (!cpu || end < start) return;
    // The board's buffer holds every offset the mask can reach inside the range.
    uint64_t size = uint64_t(std::min(mask, end - start)) + 1;
    m2_guard(cpu->failure, [&] {
        cpu->space(0).add_region(start, end, static_cast<uint8_t*>(host), uint32_t(std::min<uint64_t>(size, UINT32_MAX)),
                                 mask, writable != 0, burst ? 1 : 0);
    });
}

void m2_i960_port(vantile_i960* cpu, uint32_t first, uint32_t last, m2_port_read_fn read, m2_port_write_fn write,
                  void* context)
{
    if (!cpu) return;
    if (!read || !write || last < first) cpu->set_port(0, 0, nullptr, nullptr, nullptr);
    else cpu->set_port(first, uint64_t(last - first) + 1, read, write, context);
}

void m2_i960_steady_port(vantile_i960* cpu, uint32_t first, uint32_t last)
{
    if (!cpu) return;
    cpu->set_steady_port(first, last < first ? 0 : uint64_t(last - first) + 1);
}

void m2_i960_steady_words(vantile_i960* cpu, uint32_t first, uint32_t last)
{
    if (!cpu) return;
    cpu->set_steady_words(first, last < first ? 0 : uint64_t(last - first) + 1);
}

void m2_i960_reset(vantile_i960* cpu)
{
    if (!cpu) return;
    cpu->failure.clear();
    m2_guard(cpu->failure, [&] { cpu->deviceReset(); });
}

uint32_t m2_i960_run(vantile_i960* cpu, uint32_t cycles)
{
    if (!cpu || cpu->failure.failed) return 0;
    int32_t n = budget(cycles);
    cpu->set_cycles_left(n);
    cpu->slice = uint32_t(n);
    cpu->end_run_result = -1;
    if (!m2_guard(cpu->failure, [&] { cpu->execute_run(); })) return 0;
    if (cpu->end_run_result < 0) return cpu->slice - uint32_t(cpu->cycles_left());
    return uint32_t(std::max(cpu->end_run_result, 1));
}

uint32_t m2_i960_elapsed(vantile_i960* cpu)
{
    return cpu ? cpu->slice - uint32_t(cpu->cycles_left()) : 0;
}

void m2_i960_set_irq(vantile_i960* cpu, int line, int state)
{
    if (!cpu) return;
    m2_guard(cpu->failure, [&] { cpu->execute_set_input(line, state); });
}

void m2_i960_stall(vantile_i960* cpu)
{
    if (cpu) cpu->stall();
}

void m2_i960_end_run(vantile_i960* cpu)
{
    if (!cpu) return;
    cpu->end_run_result = int32_t(cpu->slice - uint32_t(cpu->cycles_left()));
    cpu->set_cycles_left(0);
}

void m2_i960_trace(vantile_i960* cpu, uint32_t count)
{
    if (cpu) cpu->set_trace(budget(count), "i960");
}

uint32_t m2_i960_pc(vantile_i960* cpu) { return cpu ? cpu->state_value(36) : 0; }

uint32_t m2_i960_register(vantile_i960* cpu, int n) { return cpu ? cpu->state_value(n & 31) : 0; }

const char* m2_i960_error(vantile_i960* cpu) { return cpu ? cpu->failure.text() : nullptr; }

void m2_i960_destroy(vantile_i960* cpu) { delete cpu; }

}  // namespace vantile::model2
