// The vt_tlcs900_ functions over the TMP95C061 device.
#include "cpu/tlcs900/tlcs900.h"

#include "cpu/tlcs900/TMP95C061.hpp"

#include <new>

namespace vantile::tlcs900 {

class vt_cpu final : public TMP95C061 {
public:
    vt_cpu() : TMP95C061(6144000) {}
    const char* name = "maincpu";
};

}  // namespace vantile::tlcs900

using vantile::tlcs900::vt_cpu;

// Owns the device by value, so deleting the handle ends both. The context kept here serves the
// port and trap callbacks; the memory callbacks get the same pointer through cpu.program.context.
struct vt_tlcs900 {
    vt_cpu cpu;
    void* context = nullptr;
    vt_tlcs900_port_write_fn port_write = nullptr;
    vt_tlcs900_trap_fn trap = nullptr;
};

namespace {

// Receives the handle as its context, not the machine's, so a callback installed or cleared after
// creation takes effect at once. The literal 7 is right because vt_tlcs900_create hooks this
// adapter to PORT_A alone.
void portAdapter(void* context, int, uint8_t value) {
    auto* h = static_cast<vt_tlcs900*>(context);
    if (h->port_write) h->port_write(h->context, 7, value);
}
void trapAdapter(void* context, uint8_t code) {
    auto* h = static_cast<vt_tlcs900*>(context);
    if (h->trap) h->trap(h->context, code);
}

// The index must be 16 to 31; callers check that first. Index 22 gives 6 after subtracting 16:
// bank 6 >> 2 = 1 and register 6 & 3 = 2, so &c.xde[1].
uint32_t* bankRegister(vt_cpu& c, int32_t index) {
    const int bank = (index - 16) >> 2;
    switch ((index - 16) & 3) {
    case 0: return &c.xwa[bank];
    case 1: return &c.xbc[bank];
    case 2: return &c.xde[bank];
    default: return &c.xhl[bank];
    }
}

// Finds where a field lies in the state block by adding up the sizes of the items before it, in
// the order vt_tlcs900_save writes them. The field must belong to save_items, because
// vt_tlcs900_load uses the result directly as a buffer offset.
size_t offsetOf(const vt_cpu& c, const void* field) {
    size_t offset = 0;
    for (const auto& item : c.save_items) {
        const auto* base = static_cast<const uint8_t*>(item.address);
        const auto* f = static_cast<const uint8_t*>(field);
        if (f >= base && f < base + item.size) return offset + static_cast<size_t>(f - base);
        offset += item.size;
    }
    return SIZE_MAX;
}

}  // namespace

extern "C" {

vt_tlcs900* vt_tlcs900_create(void* context, vt_tlcs900_read_fn read, vt_tlcs900_write_fn write) {
    auto* h = new (std::nothrow) vt_tlcs900();
    // Allocation failure reaches the caller as null rather than an exception, which must not cross
    // the C interface.
    if (!h) return nullptr;
    vt_cpu& c = h->cpu;
    c.device_resolve_objects();
    c.deviceStart();
    h->context = context;
    c.program.context = context;
    c.program.read = read;
    c.program.write = write;
    c.ports[vantile::tlcs900::PORT_A].write = portAdapter;
    c.ports[vantile::tlcs900::PORT_A].context = h;
    return h;
}

void vt_tlcs900_destroy(vt_tlcs900* h) { delete h; }

void vt_tlcs900_set_port_write(vt_tlcs900* h, vt_tlcs900_port_write_fn fn) { h->port_write = fn; }

void vt_tlcs900_set_trap(vt_tlcs900* h, vt_tlcs900_trap_fn fn) {
    h->trap = fn;
    h->cpu.trap_hook = fn ? trapAdapter : nullptr;
    h->cpu.trap_context = h;
}

void vt_tlcs900_set_pages(vt_tlcs900* h, uint8_t* const* read_pages, uint8_t* const* write_pages) {
    h->cpu.program.read_pages = read_pages;
    h->cpu.program.write_pages = read_pages ? write_pages : nullptr;  // used only with a read table
    // Selects the refill routine once here, so it depends on whether a read table was given, not
    // on its entries. Entries may change later, but going between a table and no table needs
    // another call.
    h->cpu.refill = read_pages ? &vt_cpu::refill_queue_from_pages : &vt_cpu::refill_queue;
}

void vt_tlcs900_set_analog(vt_tlcs900* h, uint32_t channel, uint16_t value) {
    auto& a = h->cpu.analog_input[channel & 3];
    a.read = nullptr;
    a.value = value;
}

void vt_tlcs900_reset(vt_tlcs900* h) { h->cpu.deviceReset(); }

int32_t vt_tlcs900_run(vt_tlcs900* h, int32_t cycles) {
    h->cpu.icount = cycles;
    h->cpu.execute_run();
    // What is left in icount is negative when the last step overran: a budget of 100 ending at -4
    // returns 104. The 64-bit subtraction keeps a budget near the 32-bit limit from overflowing
    // midway.
    return static_cast<int32_t>(static_cast<int64_t>(cycles) - h->cpu.icount);
}

void vt_tlcs900_set_input(vt_tlcs900* h, int32_t line, int32_t state) { h->cpu.execute_set_input(line, state != 0); }

uint32_t vt_tlcs900_reg(vt_tlcs900* h, int32_t index) {
    vt_cpu& c = h->cpu;
    switch (index) {
    case 0: return c.pc;
    case 1: return c.sr;
    case 2: return c.xix;
    case 3: return c.xiy;
    case 4: return c.xiz;
    case 5: return c.xsp;
    default: return index >= 16 && index < 32 ? *bankRegister(c, index) : 0;
    }
}

void vt_tlcs900_set_reg(vt_tlcs900* h, int32_t index, uint32_t value) {
    vt_cpu& c = h->cpu;
    c.step_checks_due = true;  // a new interrupt mask, from a callback in the middle of a run too
    switch (index) {
    // The refill mark makes the processor drop bytes queued from the old address; without it they
    // would still be executed after the jump.
    case 0: c.pc = value & 0xFFFFFF; c.prefetch_refill = 1; break;
    case 1: c.sr = value; break;
    case 2: c.xix = value; break;
    case 3: c.xiy = value; break;
    case 4: c.xiz = value; break;
    case 5: c.xsp = value; break;
    default:
        if (index >= 16 && index < 32) *bankRegister(c, index) = value;
        break;
    }
}

uint32_t vt_tlcs900_halted(vt_tlcs900* h) { return h->cpu.halted; }

uint8_t vt_tlcs900_read8(vt_tlcs900* h, uint32_t address) { return h->cpu.RDMEM(address); }

void vt_tlcs900_write8(vt_tlcs900* h, uint32_t address, uint8_t value) { h->cpu.write_byte(address, value); }

size_t vt_tlcs900_state_size(vt_tlcs900* h) {
    size_t size = 0;
    for (const auto& item : h->cpu.save_items) size += item.size;
    return size;
}

void vt_tlcs900_save(vt_tlcs900* h, uint8_t* buffer) {
    h->cpu.sync_timers();  // from a callback in the middle of a run, too
    for (const auto& item : h->cpu.save_items) {
        std::memcpy(buffer, item.address, item.size);
        buffer += item.size;
    }
}

int vt_tlcs900_load(vt_tlcs900* h, const uint8_t* buffer, size_t size) {
    // The size has to match before the lambdas below run, since they index the buffer with no
    // bounds check of their own.
    if (!h || !buffer || size != vt_tlcs900_state_size(h)) return 0;
    const vt_cpu& c = h->cpu;
    auto u8 = [&](const void* field) { return buffer[offsetOf(c, field)]; };
    auto u32 = [&](const void* field) {
        uint32_t v;
        // Items are packed end to end in the block, so a 32-bit value may be unaligned and is
        // copied out rather than read through a cast pointer.
        std::memcpy(&v, buffer + offsetOf(c, field), 4);
        return v;
    };
    auto i32 = [&](const void* field) { return static_cast<int32_t>(u32(field)); };
    auto flag8 = [&](const void* field) { return u8(field) <= 1; };
    auto flag32 = [&](const void* field) { return u32(field) <= 1; };

    // Every check reads the buffer, not the device, so a rejected block has changed nothing.
    if (u32(&c.regbank) > 3 || u8(&c.prefetch_pos) > 3) return 0;
    if (!flag8(&c.prefetch_refill) || !flag8(&c.irq_check_defer) || !flag8(&c.tff1) || !flag8(&c.tff3)) return 0;
    if (!flag32(&c.halted) || !flag32(&c.irq_check_pending) || !flag32(&c.nmi_pending)) return 0;
    for (const auto& level : c.input_level)
        if (!flag32(&level)) return 0;
    // Between steps only TI0 edges leave ticks behind, and only on timer 0; the bound
    // keeps a damaged block from running a counting loop for billions of rounds.
    for (int i = 0; i < 8; ++i) {
        const int32_t t = i32(&c.timer_ticks[i]);
        if (t < 0 || t > (i < 4 ? 0x10000 : 0)) return 0;
    }
    if (u32(&c.timer_prescaler) > 0xFFFFFF) return 0;
    const int32_t ad = i32(&c.ad_cycles_left);
    if (ad > 320 || ad < -4096) return 0;
    for (int i = 0; i < 4; ++i)
        if (u32(&c.dmac[i]) > 0xFFFF || u32(&c.dmam[i]) > 0xFF) return 0;

    // Nothing can fail from here on, so the items may be overwritten one after another.
    for (const auto& item : h->cpu.save_items) {
        std::memcpy(item.address, buffer, item.size);
        buffer += item.size;
    }
    // The raw copy may have changed regbank behind the core's back, so whatever depends on the
    // current bank must be brought up to date.
    h->cpu.bank_changed();
    h->cpu.drop_owed_timer_cycles();  // the block's prescaler stands as saved
    return 1;
}

}  // extern "C"
