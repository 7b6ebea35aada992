#pragma once
// The flat interface the core drives the machine through: an opaque handle and plain
// integers, byte pointers and strings. Slots are 1-7, drives 0 and 1; the disk
// functions act on the Disk II card in the slot they name.
#include <cstddef>
#include <cstdint>

namespace vantile::apple2 {

struct a2e_t;

// A machine on the given firmware (16 KiB main ROM, 4 KiB character ROM, 256-byte
// Disk II ROM), with no card in any slot and its reset pending; null when memory is short.
a2e_t* a2e_shim_create(const uint8_t* rom, const uint8_t* video_rom, const uint8_t* p5);
void a2e_shim_destroy(a2e_t* h);  // disposes the machine's cards and sink; null does nothing
// Installs the named slot driver: 0, or -1 (with the registry's printed line) when the
// slot, the name or the card refuses.
int a2e_shim_slot_register(a2e_t* h, int slot, const char* driver);
// Lets every registered driver probe the machine with `flags`, then starts its audio sink.
void a2e_shim_prepare(a2e_t* h, int flags);
// The slot's load command for the drive (32 + drive): 0, or the card's refusal (-1).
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
// Grows with every line the machine draws: the picture changed when it moved.
uint32_t a2e_shim_video_lines(a2e_t* h);
// The machine's volume against the volume it is made with (1 as made, 0 while muted).
float a2e_shim_audio_scale(a2e_t* h);
// Up to `count` samples of the cards' sound, mixed by the audio sink at 44,100 Hz: how
// many there were (0 without a card that sounds).
int a2e_shim_audio_run(a2e_t* h, float* out, int count);
uint8_t* a2e_shim_state_save(a2e_t* h, uint64_t* size);
int a2e_shim_state_load(a2e_t* h, const uint8_t* data, uint64_t size);
void a2e_shim_state_free(uint8_t* buffer);
int a2e_shim_disk_flush(a2e_t* h, int slot, int drive, int force);
int a2e_shim_disk_dirty(a2e_t* h, int slot, int drive);
uint32_t a2e_shim_disk_seed(a2e_t* h, int slot, int drive);
uint16_t a2e_shim_pc(a2e_t* h);
uint8_t a2e_shim_peek(a2e_t* h, uint16_t address);  // no soft switch: $C000-$C0FF read 0

}  // namespace vantile::apple2
