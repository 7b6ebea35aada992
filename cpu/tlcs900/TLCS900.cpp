// TLCS-900/H core: condition codes, the queue refill, reset and the core's state items.
#include "cpu/tlcs900/TLCS900.hpp"

#include <cstdlib>
#include <cstring>

namespace vantile::tlcs900 {

const tlcs900_timing TLCS900H::timing_h = {1, 1, 1, 2, 3, 1, 3, 3, 1, -1, 3, 8, 2, 1, 2};

TLCS900::TLCS900() { bank_changed(); }

// The low three bits pick a test and bit 3 inverts it: 6 is zero, 14 is not zero, and 8 inverts
// "never" into "always". Case 1 is signed less-than, as sign and overflow differ.
bool TLCS900::condition_true(uint8_t cc) const {
    const uint8_t f = F();
    const bool s = f & FLAG_S, z = f & FLAG_Z, v = f & FLAG_V, c = f & FLAG_C;
    bool r;
    switch (cc & 7) {
    case 0: r = false; break;
    case 1: r = s != v; break;
    case 2: r = (s != v) || z; break;
    case 3: r = c || z; break;
    case 4: r = v; break;
    case 5: r = s; break;
    case 6: r = z; break;
    default: r = c; break;
    }
    return (cc & 8) ? !r : r;
}

// Loads the four bytes at pc and marks the queue fresh. Addresses below 0x80, or so near the top
// that four bytes would pass 0xFFFFFF, go through RDMEM one by one.
void TLCS900::refill_queue(TLCS900& c) {
    const uint32_t a = c.pc & 0xFFFFFF;
    if (a >= 0x80 && a <= 0xFFFFFC) {  // all four bytes behind the callback, no wrap
        // The callback and its context are read for each byte: cheaper than keeping
        // them in saved registers, as a call per byte needs the reload either way.
        c.prefetch_queue[0] = c.program.read(c.program.context, a);
        c.prefetch_queue[1] = c.program.read(c.program.context, a + 1);
        c.prefetch_queue[2] = c.program.read(c.program.context, a + 2);
        c.prefetch_queue[3] = c.program.read(c.program.context, a + 3);
    } else {
        for (uint32_t i = 0; i < 4; ++i) c.prefetch_queue[i] = c.RDMEM(c.pc + i);
    }
    c.prefetch_pos = 0;
    c.prefetch_refill = 0;
}

// Copies straight from a 4 KB page when one is mapped. Offset 0xFFC still fits, ending at 0xFFF;
// 0xFFD would cross into the next page, so it takes the callback path, as do unmapped pages.
void TLCS900::refill_queue_from_pages(TLCS900& c) {
    const uint32_t a = c.pc & 0xFFFFFF;
    const uint8_t* page = c.program.read_pages[a >> 12];
    if (!page || a < 0x80 || (a & 0xFFF) > 0xFFC) return refill_queue(c);  // not all four in one page
    std::memcpy(c.prefetch_queue, page + (a & 0xFFF), 4);
    c.prefetch_pos = 0;
    c.prefetch_refill = 0;
}

// ---- Lifecycle ----
void TLCS900::register_core_items() {
    save_item(xwa);
    save_item(xbc);
    save_item(xde);
    save_item(xhl);
    save_item(xix);
    save_item(xiy);
    save_item(xiz);
    save_item(xsp);
    save_item(reserved);
    save_item(pc);
    save_item(sr);
    save_item(f2);
    save_item(dmas);
    save_item(dmad);
    save_item(dmac);
    save_item(dmam);
    save_item(timer_prescaler);
    save_item(timer_count);
    save_item(timer_ticks);
    save_item(input_level);
    save_item(irq_check_pending);
    save_item(ad_cycles_left);
    save_item(nmi_pending);
    save_item(prefetch_refill);
    save_item(irq_check_defer);
    save_item(prefetch_pos);
    save_item(prefetch_queue);
    save_item(halted);
    save_item(regbank);
}

void TLCS900::deviceStart() {
    // The program space keeps a pointer to the live pc, so this object must stay at its address
    // while that pointer is in use.
    program.pc = &pc;
    for (int i = 0; i < 4; ++i) xwa[i] = xbc[i] = xde[i] = xhl[i] = dmas[i] = dmad[i] = dmac[i] = dmam[i] = 0;
    xix = xiy = xiz = xsp = reserved = pc = 0;
    register_core_items();
}

void TLCS900H::deviceReset() {
    // The start address is 24 bits, low byte first: bytes 00, 10, 20 in hex give 0x201000.
    pc = static_cast<uint32_t>(RDMEM(0xFFFF00)) | static_cast<uint32_t>(RDMEM(0xFFFF01)) << 8 |
         static_cast<uint32_t>(RDMEM(0xFFFF02)) << 16;
    sr = 0xF800;
    regbank = 0;
    // Must come after regbank is set, so that the change is made for bank 0.
    bank_changed();
    xsp = 0x100;
    halted = 0;
    irq_check_pending = 0;
    irq_check_defer = 0;
    // The queued bytes belong to the old pc, so they are marked stale; the refill functions clear
    // this mark.
    prefetch_refill = 1;
}

}  // namespace vantile::tlcs900
