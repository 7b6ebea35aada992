#ifndef VANTILE_CPU_TLCS900_TLCS900_H
#define VANTILE_CPU_TLCS900_TLCS900_H
/* Plain functions through which a machine drives the TLCS-900/H processor with its
 * TMP95C061 peripherals. The handle is opaque; every callback gets the context given to
 * vt_tlcs900_create. Memory at 0x80-0xFFFFFF goes through the read and write callbacks a
 * byte at a time; 0x00-0x7F are the on-chip registers. Clock: 6,144,000 Hz. */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vt_tlcs900 vt_tlcs900;
typedef uint8_t (*vt_tlcs900_read_fn)(void* context, uint32_t address);
typedef void (*vt_tlcs900_write_fn)(void* context, uint32_t address, uint8_t value);
/* Port 7 (port A) is sent whenever the processor drives its output. */
typedef void (*vt_tlcs900_port_write_fn)(void* context, int32_t port, uint8_t value);
/* An opcode with no instruction; PC already points past it. */
typedef void (*vt_tlcs900_trap_fn)(void* context, uint8_t code);

/* Builds the processor (not reset: call vt_tlcs900_reset at power-on). */
vt_tlcs900* vt_tlcs900_create(void* context, vt_tlcs900_read_fn read, vt_tlcs900_write_fn write);
void vt_tlcs900_destroy(vt_tlcs900* cpu); /* null is ignored */
void vt_tlcs900_set_port_write(vt_tlcs900* cpu, vt_tlcs900_port_write_fn fn);
void vt_tlcs900_set_trap(vt_tlcs900* cpu, vt_tlcs900_trap_fn fn);
/* Optional: tables of 4,096 entries, one per 4 KiB page of the 24-bit space, each null or
 * the page's bytes where reading (writing) them is plain memory, exactly as the callback
 * would do it. The fetches that refill the queue and the repeats of a block move read and
 * write such pages directly. The processor looks an entry up at every access, so the
 * machine may change the tables at any time; they must outlive the processor. A null read
 * table: callbacks only; a null write table: writes through the callback. */
void vt_tlcs900_set_pages(vt_tlcs900* cpu, uint8_t* const* read_pages, uint8_t* const* write_pages);
void vt_tlcs900_set_analog(vt_tlcs900* cpu, uint32_t channel, uint16_t value); /* channel modulo 4 */
void vt_tlcs900_reset(vt_tlcs900* cpu);
/* Runs whole steps (at least one) until the budget is used; returns the cycles run. */
int32_t vt_tlcs900_run(vt_tlcs900* cpu, int32_t cycles);
/* Lines: 0/127 NMI, 2 INT0, 7 INT4, 8 INT5, 15 TI0. */
void vt_tlcs900_set_input(vt_tlcs900* cpu, int32_t line, int32_t state);

/* Register indices: 0 PC, 1 SR, 2-5 XIX XIY XIZ XSP, 16 + 4 * bank + r with r = 0 XWA,
 * 1 XBC, 2 XDE, 3 XHL. Other indices read 0 and ignore writes. */
enum {
    VT_TLCS900_PC = 0, VT_TLCS900_SR = 1, VT_TLCS900_XIX = 2, VT_TLCS900_XIY = 3, VT_TLCS900_XIZ = 4,
    VT_TLCS900_XSP = 5, VT_TLCS900_BANKS = 16
};
uint32_t vt_tlcs900_reg(vt_tlcs900* cpu, int32_t index);
void vt_tlcs900_set_reg(vt_tlcs900* cpu, int32_t index, uint32_t value);
uint32_t vt_tlcs900_halted(vt_tlcs900* cpu);
/* A data read as the processor sees it, without cycles or side effects on the core. */
uint8_t vt_tlcs900_read8(vt_tlcs900* cpu, uint32_t address);
void vt_tlcs900_write8(vt_tlcs900* cpu, uint32_t address, uint8_t value);

/* The state block (403 bytes). */
size_t vt_tlcs900_state_size(vt_tlcs900* cpu);
void vt_tlcs900_save(vt_tlcs900* cpu, uint8_t* buffer);
/* 1 on success; 0, with the processor unchanged, for a block of the wrong size or with
 * a value no running processor holds (register bank, queue position, flags, counts). */
int vt_tlcs900_load(vt_tlcs900* cpu, const uint8_t* buffer, size_t size);

#ifdef __cplusplus
}
#endif

#endif
