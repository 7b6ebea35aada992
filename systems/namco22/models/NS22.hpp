#pragma once
// The flat interface to the System 22 chip models: the machine (geometry DSPs,
// point-data processor, renderer) and the sound and I/O board, behind one opaque handle.
// The board and the core reach the models only through these functions. A fatal
// condition inside the machine during the guarded calls (DSP runs, rendering) is kept as
// a message (`ns22_error`) instead of leaving the call.

#include "systems/namco22/models/Namco22GPUFrame.hpp"

#include <cstddef>
#include <cstdint>

namespace vantile {
class StateWriter;
}

namespace vantile::namco22 {

struct NS22;

// The layout of the device block that saves write (see ns22_state_load_layout).
inline constexpr int ns22_state_layout = 2;

extern "C" {

// Creation, start and teardown. Regions: 0 "pointrom", 1 "textilemap", 2 "textile",
// 3 "sprite", 4 "gamma_proms" (others ignored); they must be set before ns22_start.
NS22* ns22_create(int32_t gametype, bool super);
void ns22_set_region(NS22* h, int index, const uint8_t* bytes, size_t length);
void ns22_start(NS22* h, const uint8_t* dsp_rom);
void ns22_mcu_start(NS22* h, uint16_t* shared, const uint8_t* internal_rom, const uint8_t* program,
                    size_t program_length, const uint8_t* samples, size_t samples_length, const float* speakers);
void ns22_reset(NS22* h);
void ns22_destroy(NS22* h);

// The sound and I/O board (no effect, 0 or null before ns22_mcu_start).
void ns22_mcu_enable(NS22* h, int flag);
int ns22_mcu_run(NS22* h, int cycles);
void ns22_mcu_scanline(NS22* h, int line);
void ns22_mcu_inputs(NS22* h, uint16_t word);
void ns22_mcu_adc(NS22* h, int channel, uint16_t value);
void ns22_mcu_opt(NS22* h, int index, uint16_t value);
const float* ns22_audio(NS22* h, int* frames);
uint32_t ns22_mcu_pc(NS22* h);
uint16_t ns22_mcu_read16(NS22* h, uint32_t address);

// DSPs, screen and rendering.
void ns22_dsp_control(NS22* h, uint8_t value);
void ns22_run_dsps(NS22* h, int cycles);  // guarded
void ns22_vblank_irq(NS22* h);
void ns22_serial_pulse(NS22* h);
void ns22_set_beam(NS22* h, int line, uint64_t frame);
const uint32_t* ns22_render(NS22* h);                   // guarded; every pixel opaque
// For the fuzz programs: ns22_render draws only rows [first, end), each as it draws
// them all (0 and 480: all, as from the start); the others keep what they held.
void ns22_picture_rows(NS22* h, int first, int end);
void ns22_render_gpu(NS22* h, Namco22GPUFrame* frame);     // guarded
// For the GPU renderer: the unpacked tile map (1,048,576 16-bit tile numbers, host
// order), the tile attributes (1,048,576 bytes), the tile and sprite pixels with sizes.
void ns22_gpu_textures(NS22* h, const uint8_t** textilemap, const uint8_t** tile_attr, const uint8_t** textile,
                       size_t* textile_size, const uint8_t** sprite, size_t* sprite_size);
const uint32_t* ns22_native_picture(NS22* h);
// 0 DSP RAM, 1 palette, 2 character and text RAM, 3 mixer, 4 czram, 5 sprite RAM,
// 6 VICS data, 7 VICS control; null above 7.
uint32_t* ns22_memory(NS22* h, int index);

// The 68020 map's registers.
uint32_t ns22_dspram_r(NS22* h, uint32_t index);
void ns22_dspram_w(NS22* h, uint32_t index, uint32_t value, uint32_t mask);
uint16_t ns22_tilemapattr_r(NS22* h, int index);
void ns22_tilemapattr_w(NS22* h, int index, uint16_t value, uint16_t mask);
uint16_t ns22_tilemapattr_raw(NS22* h, int index);
// Super System 22 only (0 or no effect on a System 22 handle).
uint16_t ns22_czattr_r(NS22* h, int index);
void ns22_czattr_w(NS22* h, int index, uint16_t value, uint16_t mask);
uint32_t ns22_czram_r(NS22* h, uint32_t index);
void ns22_czram_w(NS22* h, uint32_t index, uint32_t value, uint32_t mask);
uint32_t ns22_vics_control_r(NS22* h, uint32_t index);
void ns22_vics_control_w(NS22* h, uint32_t index, uint32_t value, uint32_t mask);
uint16_t ns22_spotram_r(NS22* h, int index);
void ns22_spotram_w(NS22* h, int index, uint16_t value, uint16_t mask);
void ns22_chipselect_w(NS22* h, uint32_t value, uint32_t mask);

// Diagnostics.
uint16_t ns22_master_pc(NS22* h);
uint16_t ns22_slave_pc(NS22* h);
bool ns22_master_running(NS22* h);
bool ns22_slave_running(NS22* h);
const char* ns22_error(NS22* h);  // null when there is none

// The device block: the machine's items, then the sound board's. Saves are of the
// current layout; the loads below take the current one.
size_t ns22_state_size(NS22* h);
void ns22_state_save(NS22* h, uint8_t* buffer);
// Checks the whole block (size, machine part, sound board part) before copying any of
// it; a refused block changes nothing and returns false.
bool ns22_state_load(NS22* h, const uint8_t* buffer, size_t size);
// The same for a block of an older layout (1: without the geometry registers, which a
// load of it leaves as they are); 0 and a refusal for a layout that is not known.
size_t ns22_state_size_of_layout(NS22* h, int layout);
bool ns22_state_load_layout(NS22* h, const uint8_t* buffer, size_t size, int layout);
// Why the last ns22_state_load refused its block (empty after an accepted one).
const char* ns22_state_error(NS22* h);

}  // extern "C"

// ns22_state_save's bytes given to a writer item by item: a comparing writer checks them
// where they lie, with no copy of the block.
void ns22_state_write(NS22* h, StateWriter& w);
// ns22_state_load_layout for a caller that knows the handle holds `buffer` but for its
// bytes [from, to): the whole block is checked as ever, and of the machine's items of
// ns22_state_over_whole_below bytes or more only those bytes copied (the smaller ones,
// and the sound board's part, a few kilobytes, are loaded whole). Ends where the whole
// load would. It is enough that the handle holds the buffer's bytes in its large items.
inline constexpr size_t ns22_state_over_whole_below = 2048;
bool ns22_state_load_over(NS22* h, const uint8_t* buffer, size_t size, int layout, size_t from, size_t to);
// ns22_state_save into a buffer for a caller that knows which bytes of the machine's large
// items may differ from those the buffer holds: each item of ns22_state_over_whole_below
// bytes or more is given to `copy` (where it goes, its bytes, their count), which copies
// what it must; the smaller items and the sound board's part are copied whole.
using ns22_item_copy = void (*)(void* context, uint8_t* into, const uint8_t* from, size_t count);
void ns22_state_save_over(NS22* h, uint8_t* buffer, ns22_item_copy copy, void* context);

}  // namespace vantile::namco22
