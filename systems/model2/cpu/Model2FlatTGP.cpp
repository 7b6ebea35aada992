// Flat functions of the TGP, the TGPx4 and the 315-5881.
#include "systems/model2/cpu/Crypt3155881.hpp"
#include "systems/model2/cpu/Model2FlatHandles.hpp"
#include "systems/model2/cpu/Model2Guard.hpp"

#include <string>

namespace vantile::model2 {

namespace {

// Bytes of host memory a region can reach: offsets are (address - start) & mask.
uint32_t reach(uint32_t start, uint32_t end, uint32_t mask)
{
    uint32_t span = end >= start ? end - start : 0;
    return (span < mask ? span : mask) + 1;
}

}  // namespace

// --- TGP ----------------------------------------------------------------------------------

vantile_tgp* m2_tgp_create(void* context, m2_read_fn read, m2_write_fn write)
{
    auto* h = new vantile_tgp;
    static constexpr uint32_t tags[4] = {0x00000000, 0x10000000, 0x20000000, 0x30000000};
    static constexpr int spaces[4] = {MB86233::SPACE_PROGRAM, MB86233::SPACE_DATA, MB86233::SPACE_IO,
                                      MB86233::SPACE_REGFILE};
    for (int k = 0; k < 4; ++k) h->space(spaces[k]).set_callbacks(context, read, write, tags[k]);
    m2_guard(h->failure, [h] { h->deviceStart(); });
    return h;
}

void m2_tgp_map(vantile_tgp* h, int space, uint32_t start, uint32_t end, void* host, uint32_t mask, int writable)
{
    if (space < 0 || space > 3) return;
    int index = space == 3 ? MB86233::SPACE_REGFILE : space;
    h->space(index).add_region(start, end, static_cast<uint8_t*>(host), reach(start, end, mask), mask, writable != 0);
}

void m2_tgp_reset(vantile_tgp* h)
{
    h->failure.clear();
    m2_guard(h->failure, [h] { h->deviceReset(); });
}

uint32_t m2_tgp_run(vantile_tgp* h, uint32_t cycles)
{
    if (h->failure.failed) return 0;
    h->icount() = int32_t(cycles);
    if (!m2_guard(h->failure, [h] { h->execute_run(); })) return 0;
    return uint32_t(int64_t(cycles) - h->icount());
}

void m2_tgp_stall(vantile_tgp* h) { h->stall(); }
void m2_tgp_gpio0(vantile_tgp* h, int state) { h->gpio0_w(state); }
uint32_t m2_tgp_pc(vantile_tgp* h) { return h->state_value(-1); }
void m2_tgp_trace(vantile_tgp* h, uint32_t count) { h->set_trace_words(count); }
const char* m2_tgp_error(vantile_tgp* h) { return h->failure.text(); }
void m2_tgp_destroy(vantile_tgp* h) { delete h; }

// --- TGPx4 --------------------------------------------------------------------------------

vantile_tgpx4* m2_tgpx4_create(void* context, m2_read_fn read, m2_write_fn write, void* program,
                               const m2_tgpx4_fifo_ops* fifo)
{
    auto* h = new vantile_tgpx4;
    if (fifo) h->ops = *fifo;
    h->space(MB86235::SPACE_PROGRAM).add_region(0, 0x7FFF, static_cast<uint8_t*>(program), program ? 0x8000 : 0,
                                                0x7FFF, true);
    h->space(MB86235::SPACE_DATA).set_callbacks(context, read, write, 0);
    // The device calls the board's FIFO functions itself (it ends the slice on an empty
    // input or a refused output word, as tgpx4_pop and tgpx4_push do).
    const m2_tgpx4_fifo_ops& o = h->ops;
    h->in = {o.context, o.pop, nullptr, o.in_full, o.in_empty, o.clear_in, h};
    h->out = {o.context, nullptr, o.push, o.out_full, o.out_empty, o.clear_out, h};
    h->set_fifos(&h->in, &h->out);
    m2_guard(h->failure, [h] { h->deviceStart(); });
    return h;
}

void m2_tgpx4_reset(vantile_tgpx4* h)
{
    h->failure.clear();
    m2_guard(h->failure, [h] { h->deviceReset(); });
}

uint32_t m2_tgpx4_run(vantile_tgpx4* h, uint32_t cycles)
{
    if (h->failure.failed) return 0;
    int used = 0;
    if (!m2_guard(h->failure, [h, cycles, &used] { used = h->run(int(cycles)); })) return 0;
    return uint32_t(used);
}

uint32_t m2_tgpx4_pc(vantile_tgpx4* h) { return h->pc(); }
void m2_tgpx4_trace(vantile_tgpx4* h, uint32_t count) { h->set_trace(int32_t(count), "tgpx4"); }
const char* m2_tgpx4_error(vantile_tgpx4* h) { return h->failure.text(); }
void m2_tgpx4_destroy(vantile_tgpx4* h) { delete h; }

uint64_t tgpx4_pop(void* handle, uint32_t* stalled)
{
    auto* h = static_cast<vantile_tgpx4*>(handle);
    uint32_t flag = 0;
    uint64_t v = h->ops.pop ? h->ops.pop(h->ops.context, &flag) : 0;
    if (stalled) *stalled = flag;
    if (flag) h->core().icount = 0;
    return v;
}

uint32_t tgpx4_push(void* handle, uint64_t value)
{
    auto* h = static_cast<vantile_tgpx4*>(handle);
    uint32_t accepted = h->ops.push ? h->ops.push(h->ops.context, value) : 1;
    if (!accepted) h->core().icount = 0;
    return accepted;
}

#define VANTILE_TGPX4_FORWARD(name, field)                             \
    bool name(void* handle)                                            \
    {                                                                  \
        auto* h = static_cast<vantile_tgpx4*>(handle);                 \
        return h->ops.field ? h->ops.field(h->ops.context) : false;    \
    }
VANTILE_TGPX4_FORWARD(tgpx4_in_full, in_full)
VANTILE_TGPX4_FORWARD(tgpx4_in_empty, in_empty)
VANTILE_TGPX4_FORWARD(tgpx4_out_full, out_full)
VANTILE_TGPX4_FORWARD(tgpx4_out_empty, out_empty)
#undef VANTILE_TGPX4_FORWARD

void tgpx4_clear_in(void* handle)
{
    auto* h = static_cast<vantile_tgpx4*>(handle);
    if (h->ops.clear_in) h->ops.clear_in(h->ops.context);
}

void tgpx4_clear_out(void* handle)
{
    auto* h = static_cast<vantile_tgpx4*>(handle);
    if (h->ops.clear_out) h->ops.clear_out(h->ops.context);
}

// --- 315-5881 -----------------------------------------------------------------------------

Crypt3155881* m2_5881_create(void* context, m2_5881_read_fn read, uint32_t key)
{
    return new Crypt3155881(sega_m2_read_delegate{read, context}, key);
}

void m2_5881_reset(Crypt3155881* c) { c->deviceReset(); }
void m2_5881_addrlo_w(Crypt3155881* c, uint16_t v) { c->addrlo_w(v); }
void m2_5881_addrhi_w(Crypt3155881* c, uint16_t v) { c->addrhi_w(0, v, 0xFFFF); }
void m2_5881_subkey_w(Crypt3155881* c, uint16_t v) { c->subkey_le_w(0, v, 0xFFFF); }
uint16_t m2_5881_decrypt_r(Crypt3155881* c) { return c->decrypt_le_r(); }
void m2_5881_destroy(Crypt3155881* c) { delete c; }

}  // namespace vantile::model2
