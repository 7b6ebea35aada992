#ifndef VANTILE_CHIPS_FM_COPFM_H
#define VANTILE_CHIPS_FM_COPFM_H
/* Plain functions through which machine cores drive the three Yamaha FM chips: the
 * YM2151 (copfm_opm_), the YM2610 (copfm_opnb_) and the YM2612 with the YM3438 output
 * stage (copfm_opn2_). Each create returns a handle that the caller owns until the
 * matching destroy (a null handle is ignored there). One generate call is one sample:
 * 64 input clocks for the YM2151, 144 for the YM2610 and YM2612; timer cycles are
 * counted in the same input clocks. */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct copfm_opm copfm_opm;
typedef struct copfm_opnb copfm_opnb;
typedef struct copfm_opn2 copfm_opn2;

/* YM2151. It keeps no timers (its hosts model them) and never raises an IRQ. */
copfm_opm* copfm_opm_create(void);
void copfm_opm_destroy(copfm_opm* chip);
void copfm_opm_reset(copfm_opm* chip);
void copfm_opm_write(copfm_opm* chip, uint8_t address, uint8_t data);
void copfm_opm_generate(copfm_opm* chip, int32_t* out0, int32_t* out1);
/* Returns the state size (648); copies the state only when buffer is given and
 * capacity is at least that size. */
size_t copfm_opm_save(copfm_opm* chip, uint8_t* buffer, size_t capacity);
/* 1 on success; 0, with the chip unchanged, for a blob of the wrong size or with a
 * field out of range. */
int copfm_opm_load(copfm_opm* chip, const uint8_t* data, size_t size);

/* YM2610. */
copfm_opnb* copfm_opnb_create(void);
void copfm_opnb_destroy(copfm_opnb* chip);
void copfm_opnb_reset(copfm_opnb* chip);
/* Region 0 is ADPCM-A sample memory, region 1 ADPCM-B; other numbers are ignored. The
 * bytes are not copied: the host owns them and must keep them alive and unchanged in
 * place until copfm_opnb_destroy, or until the next copfm_opnb_set_rom of that region.
 * A null data pointer or a size of 0 clears the region (reads then give 0). */
void copfm_opnb_set_rom(copfm_opnb* chip, uint32_t region, const uint8_t* data, size_t size);
void copfm_opnb_write(copfm_opnb* chip, uint32_t port, uint8_t data);
uint8_t copfm_opnb_read(copfm_opnb* chip, uint32_t port);
/* out0/out1: FM and ADPCM, clamped to 16 bits; ssg: the mixed SSG. */
void copfm_opnb_generate(copfm_opnb* chip, int32_t* out0, int32_t* out1, int32_t* ssg);
void copfm_opnb_clock_timers(copfm_opnb* chip, uint32_t cycles);
/* Input clocks until the earlier running timer expires; 0x7FFFFFFF when none runs. */
uint32_t copfm_opnb_next_timer(copfm_opnb* chip);
uint8_t copfm_opnb_irq(copfm_opnb* chip);
/* The state (1142 bytes): the chip, both timer counters and the IRQ byte. */
size_t copfm_opnb_save(copfm_opnb* chip, uint8_t* buffer, size_t capacity);
int copfm_opnb_load(copfm_opnb* chip, const uint8_t* data, size_t size);

/* YM2612 through the YM3438 output stage. It has no save or load. */
copfm_opn2* copfm_opn2_create(void);
void copfm_opn2_destroy(copfm_opn2* chip);
void copfm_opn2_reset(copfm_opn2* chip);
void copfm_opn2_write(copfm_opn2* chip, uint32_t port, uint8_t data);
uint8_t copfm_opn2_read(copfm_opn2* chip, uint32_t port);
void copfm_opn2_generate(copfm_opn2* chip, int32_t* out0, int32_t* out1);
void copfm_opn2_clock_timers(copfm_opn2* chip, uint32_t cycles);

#ifdef __cplusplus
}
#endif

#endif
