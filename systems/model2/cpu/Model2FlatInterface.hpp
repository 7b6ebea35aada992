#pragma once
// The flat functions through which the Model 2 board reaches its processors. Every
// create function returns an opaque handle that the board owns, passes first to every
// other call and releases with the matching destroy function. No exception crosses
// these functions: a device's fatal error is kept in its handle (read it with the
// error function after the frame) and the device stays stopped until it is reset.
// Callbacks take the board's context first; they run on the caller's thread, inside
// the run call that made them.
#include <cstdint>

namespace vantile::model2 {

// Board callbacks. A read gets (context, address ORed with the space's tag, size 1, 2
// or 4) and returns the data in bits 0-31; bit 32 is the burst flag of multi-word i960
// loads: set, the next word comes from the next address; clear, from the same address
// again (a port or FIFO). A write returns the burst flag in bit 0 in the same sense.
// Only the i960 looks at the flags.
using m2_read_fn = uint64_t (*)(void* context, uint32_t address, uint32_t size);
using m2_write_fn = uint64_t (*)(void* context, uint32_t address, uint32_t data, uint32_t size);

// ---- i960 (main processor; units are i960 cycles, 25 MHz) --------------------------
struct vantile_i960;

vantile_i960* m2_i960_create(void* context, m2_read_fn read, m2_write_fn write);
// A direct region of host memory: addresses start..end (inclusive) use host +
// ((address - start) AND mask); the host buffer must hold min(mask, end - start) + 1
// bytes. Writes are dropped when writable is 0; burst nonzero sets the burst flag of
// multi-word accesses served here. Regions are searched in the order they were added.
void m2_i960_map(vantile_i960* cpu, uint32_t start, uint32_t end, void* host, uint32_t mask, int writable,
                 int burst);
// A device port between the regions: single whole-word loads and stores at aligned
// addresses first..last call these instead of the bus callbacks (with the address as
// it is, no tag and no burst flag); byte, short, unaligned and multi-word accesses
// still take the callbacks. One port per processor (a later call replaces it; a null
// read removes it); a region added over it turns it off.
using m2_port_read_fn = uint32_t (*)(void* context, uint32_t address);
using m2_port_write_fn = void (*)(void* context, uint32_t address, uint32_t data);
void m2_i960_port(vantile_i960* cpu, uint32_t first, uint32_t last, m2_port_read_fn read, m2_port_write_fn write,
                  void* context);
// A status port whose reads change nothing and give the same value until the run ends
// (the board changes it between runs only): a byte load of first..last that a bit test
// branches back to spins, so a run counts those iterations at once. One per processor;
// last < first removes it.
void m2_i960_steady_port(vantile_i960* cpu, uint32_t first, uint32_t last);
// Memory whose reads change nothing and that changes between runs only (another board's
// shared RAM): a word load of first..last, an and and a compare branching back to the
// load spin on a mailbox, so a run counts those iterations at once. One per processor;
// last < first removes it.
void m2_i960_steady_words(vantile_i960* cpu, uint32_t first, uint32_t last);
void m2_i960_reset(vantile_i960* cpu);
// Cycles used (may exceed the budget by the last instruction's length; at least 1
// after m2_i960_end_run); 0 once a fatal error is kept.
uint32_t m2_i960_run(vantile_i960* cpu, uint32_t cycles);
// Only from inside a callback of the same processor:
uint32_t m2_i960_elapsed(vantile_i960* cpu);
void m2_i960_stall(vantile_i960* cpu);
void m2_i960_end_run(vantile_i960* cpu);
void m2_i960_set_irq(vantile_i960* cpu, int line, int state);
void m2_i960_trace(vantile_i960* cpu, uint32_t count);
uint32_t m2_i960_pc(vantile_i960* cpu);
// r0-r15, then g0-g15; n is taken AND 31.
uint32_t m2_i960_register(vantile_i960* cpu, int n);
const char* m2_i960_error(vantile_i960* cpu);
void m2_i960_destroy(vantile_i960* cpu);

// ---- SHARC (ADSP-21062 geometry DSP, 32 MHz) ---------------------------------------
struct vantile_sharc;

// The callbacks serve the DSP's external bus (size is always 4).
vantile_sharc* m2_sharc_create(void* context, m2_read_fn read, m2_write_fn write);
void m2_sharc_reset(vantile_sharc* dsp);
uint32_t m2_sharc_run(vantile_sharc* dsp, uint32_t cycles);
void m2_sharc_set_flag(vantile_sharc* dsp, int flag, int state);
void m2_sharc_dma_write(vantile_sharc* dsp, uint32_t address, uint64_t data);
void m2_sharc_iop_write(vantile_sharc* dsp, uint32_t address, uint32_t data);
uint32_t m2_sharc_pc(vantile_sharc* dsp);
void m2_sharc_trace(vantile_sharc* dsp, uint32_t count);
const char* m2_sharc_error(vantile_sharc* dsp);
void m2_sharc_destroy(vantile_sharc* dsp);

// ---- TGP, TGPx4 and 315-5881 ---------------------------------------------------

class vantile_tgp;
class vantile_tgpx4;
class Crypt3155881;

vantile_tgp* m2_tgp_create(void* context, m2_read_fn read, m2_write_fn write);
// space 0 program, 1 data, 2 I/O, 3 the register file (tag 0x30000000).
void m2_tgp_map(vantile_tgp* tgp, int space, uint32_t start, uint32_t end, void* host, uint32_t mask, int writable);
void m2_tgp_reset(vantile_tgp* tgp);
uint32_t m2_tgp_run(vantile_tgp* tgp, uint32_t cycles);
void m2_tgp_stall(vantile_tgp* tgp);
void m2_tgp_gpio0(vantile_tgp* tgp, int state);
uint32_t m2_tgp_pc(vantile_tgp* tgp);
void m2_tgp_trace(vantile_tgp* tgp, uint32_t count);
const char* m2_tgp_error(vantile_tgp* tgp);
void m2_tgp_destroy(vantile_tgp* tgp);

// The board's FIFO callbacks for the TGPx4 (the handle keeps a copy).
struct m2_tgpx4_fifo_ops {
    void* context;
    uint64_t (*pop)(void* context, uint32_t* stalled);
    uint32_t (*push)(void* context, uint64_t value);
    bool (*in_full)(void* context);
    bool (*in_empty)(void* context);
    bool (*out_full)(void* context);
    bool (*out_empty)(void* context);
    void (*clear_in)(void* context);
    void (*clear_out)(void* context);
};

// `program` is 32 KiB of host memory (4,096 64-bit words), mapped writable.
vantile_tgpx4* m2_tgpx4_create(void* context, m2_read_fn read, m2_write_fn write, void* program,
                               const m2_tgpx4_fifo_ops* fifo);
void m2_tgpx4_reset(vantile_tgpx4* tgpx4);
uint32_t m2_tgpx4_run(vantile_tgpx4* tgpx4, uint32_t cycles);
uint32_t m2_tgpx4_pc(vantile_tgpx4* tgpx4);
void m2_tgpx4_trace(vantile_tgpx4* tgpx4, uint32_t count);
const char* m2_tgpx4_error(vantile_tgpx4* tgpx4);
void m2_tgpx4_destroy(vantile_tgpx4* tgpx4);

// The device's FIFO records point here; the context is the TGPx4 handle.
uint64_t tgpx4_pop(void* handle, uint32_t* stalled);
uint32_t tgpx4_push(void* handle, uint64_t value);
bool tgpx4_in_full(void* handle);
bool tgpx4_in_empty(void* handle);
bool tgpx4_out_full(void* handle);
bool tgpx4_out_empty(void* handle);
void tgpx4_clear_in(void* handle);
void tgpx4_clear_out(void* handle);

using m2_5881_read_fn = uint16_t (*)(void* context, uint32_t word_address);
Crypt3155881* m2_5881_create(void* context, m2_5881_read_fn read, uint32_t key);
void m2_5881_reset(Crypt3155881* chip);
void m2_5881_addrlo_w(Crypt3155881* chip, uint16_t value);
void m2_5881_addrhi_w(Crypt3155881* chip, uint16_t value);
void m2_5881_subkey_w(Crypt3155881* chip, uint16_t value);
uint16_t m2_5881_decrypt_r(Crypt3155881* chip);
void m2_5881_destroy(Crypt3155881* chip);

}  // namespace vantile::model2
