#pragma once
// The flat interface the core drives the machine through: an opaque handle and plain
// integers, byte pointers and strings. Slots are 1-7 (only slot 6 holds a card, the
// Disk II), drives 0 and 1.
#include <cstddef>
#include <cstdint>

namespace vantile::apple2 {

struct a2e_t;

// A machine on the given firmware (16 KiB main ROM, 4 KiB character ROM, 256-byte
// Disk II ROM); null when memory is short.
a2e_t* a2e_shim_create(const uint8_t* rom, const uint8_t* video_rom, const uint8_t* p5);
void a2e_shim_destroy(a2e_t* h);
int a2e_shim_load_disk(a2e_t* h, int slot, int drive, const char* path);
void a2e_shim_reset(a2e_t* h, int cold);
void a2e_shim_keypress(a2e_t* h, uint8_t key);
void a2e_shim_set_key_down(a2e_t* h, int down);
void a2e_shim_set_analog(a2e_t* h, int paddle, uint8_t value);
void a2e_shim_set_button(a2e_t* h, int button, int pressed);
uint32_t a2e_shim_run_frame(a2e_t* h);
uint64_t a2e_shim_cycles(a2e_t* h);
uint32_t a2e_shim_speaker_clicks(a2e_t* h, const uint64_t** clicks);
void a2e_shim_speaker_clear(a2e_t* h);
int a2e_shim_speaker_side(a2e_t* h);
void a2e_shim_video_frame(a2e_t* h, uint32_t* dest);  // 560 x 192, 0xAARRGGBB
uint8_t* a2e_shim_state_save(a2e_t* h, uint64_t* size);
int a2e_shim_state_load(a2e_t* h, const uint8_t* data, uint64_t size);
void a2e_shim_state_free(uint8_t* buffer);
int a2e_shim_disk_flush(a2e_t* h, int slot, int drive, int force);
int a2e_shim_disk_dirty(a2e_t* h, int slot, int drive);
uint32_t a2e_shim_disk_seed(a2e_t* h, int slot, int drive);
uint16_t a2e_shim_pc(a2e_t* h);
uint8_t a2e_shim_peek(a2e_t* h, uint16_t address);  // no soft switch: $C000-$C0FF read 0

}  // namespace vantile::apple2
