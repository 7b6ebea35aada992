// The SHARC's flat functions over ADSP21062: every device operation runs under the
// guard, so nothing it throws reaches the board.
#include "systems/model2/cpu/Model2FlatInterface.hpp"
#include "systems/model2/cpu/Model2Guard.hpp"
#include "systems/model2/sharc/ADSP21062.hpp"

#include <algorithm>
#include <climits>
#include <new>

namespace vantile::model2 {

// Wraps one DSP in a handle that plain functions drive, with a failure record kept beside the
// device. Create comes first and destroy last; a null handle is accepted throughout. Once a
// failure is recorded, run does no work and returns 0 until a reset clears it, while flag, DMA and
// IOP writes still go through.
struct vantile_sharc : ADSP21062 {
    vantile_sharc() : ADSP21062(Model2MachineConfig{}, "copro_adsp", nullptr, 32000000) {}
    ~vantile_sharc() override = default;

    m2_failure failure;
};

vantile_sharc* m2_sharc_create(void* context, m2_read_fn read, m2_write_fn write)
{
    vantile_sharc* dsp = nullptr;
    try {
        // If the constructor throws, new releases the memory itself, so there is nothing to
        // delete.
        dsp = new vantile_sharc;
    } catch (...) {
        return nullptr;
    }
    dsp->setExternal(context, read, write);
    dsp->setBootMode(1);
    // A throw here still yields a non-null handle, so callers learn of a failed start from
    // m2_sharc_error.
    m2_guard(dsp->failure, [&] { dsp->deviceStart(); });
    return dsp;
}

void m2_sharc_reset(vantile_sharc* dsp)
{
    if (!dsp) return;
    // Cleared first, so that a throw from deviceReset is what remains recorded.
    dsp->failure.clear();
    m2_guard(dsp->failure, [&] { dsp->deviceReset(); });
}

uint32_t m2_sharc_run(vantile_sharc* dsp, uint32_t cycles)
{
    if (!dsp || dsp->failure.failed) return 0;
    uint32_t used = 0;
    // Counts above INT_MAX would turn negative as int: 0xFFFFFFFF becomes 2147483647, not -1.
    int n = int(std::min<uint32_t>(cycles, INT_MAX));
    if (!m2_guard(dsp->failure, [&] { used = dsp->run(n); })) return 0;
    return used;
}

void m2_sharc_set_flag(vantile_sharc* dsp, int flag, int state)
{
    if (dsp) m2_guard(dsp->failure, [&] { dsp->setFlagInput(flag, state); });
}

// The board uploads 16- and 32-bit pieces: the DMA logic takes the low 32 bits.
void m2_sharc_dma_write(vantile_sharc* dsp, uint32_t address, uint64_t data)
{
    if (dsp) m2_guard(dsp->failure, [&] { dsp->externalDmaWrite(address, uint32_t(data)); });
}

void m2_sharc_iop_write(vantile_sharc* dsp, uint32_t address, uint32_t data)
{
    if (dsp) m2_guard(dsp->failure, [&] { dsp->externalIopWrite(address, data); });
}

uint32_t m2_sharc_pc(vantile_sharc* dsp) { return dsp ? dsp->pc() : 0; }

void m2_sharc_trace(vantile_sharc* dsp, uint32_t count)
{
    if (dsp) dsp->set_trace(int32_t(std::min<uint32_t>(count, INT32_MAX)), "sharc");
}

const char* m2_sharc_error(vantile_sharc* dsp) { return dsp ? dsp->failure.text() : nullptr; }

void m2_sharc_destroy(vantile_sharc* dsp) { delete dsp; }

}  // namespace vantile::model2
