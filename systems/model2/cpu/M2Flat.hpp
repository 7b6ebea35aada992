#pragma once
// The flat functions through which the Model 2 board reaches its processors: every
// create function returns an opaque handle that the other calls take first; no
// exception crosses these functions (see M2Guard.hpp).
#include "systems/model2/cpu/M2CPU.hpp"

#include <cstdint>

namespace vantile::model2 {

// TGP, TGPx4 and 315-5881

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
