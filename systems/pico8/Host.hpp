#pragma once
// The flat interface through which the core class drives the machine: one handle, one
// machine frame per tick, the frame's picture and samples, cartdata changes and
// authenticated save states.

#include "systems/pico8/Pico8.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct pico8host;

namespace vantile::p8 {
// Builds what runs the cartridge program for a new machine (the interpreter); without
// one the machine runs no program and its main loop ends at the first tick.
using script_factory = std::function<std::unique_ptr<pico8::script>(pico8::vm&)>;
void pico8host_set_script_factory(script_factory factory);
// The per-install key that authenticates save states (HMAC-SHA-256). Without a key no
// state is written or accepted.
void pico8host_set_state_key(const uint8_t* key, size_t size);
// The reason the last pico8host_load_state refused its bytes (a sentence).
const std::string& pico8host_last_error();
// Diagnostic switches, read from the environment once; tests set them directly.
// (PICO8_DUMP_CODE, a path the program text is written to, is read at every open.)
struct host_switches {
    long ram_frame = 0;        // PICO8_RAM: "frame:path", memory written after that tick
    std::string ram_path;
    long calls_frame = 0;      // PICO8_CALLS: trace the built-in calls of that tick
    long trace_frame = 0;      // PICO8_TRACE: traceback of the main coroutine after that tick
    static host_switches& get();
};
pico8::vm* pico8host_machine(pico8host* h);  // for tests and tools
inline constexpr size_t state_tag_size = 32;
}  // namespace vantile::p8

pico8host* pico8host_open(const uint8_t* bytes, size_t size, uint32_t seed);
void pico8host_close(pico8host* h);
void pico8host_set_battery(pico8host* h, const uint8_t* bytes, size_t size);
void pico8host_buttons(pico8host* h, uint32_t player, uint32_t mask);
void pico8host_mouse(pico8host* h, int32_t x, int32_t y, int32_t buttons);
int pico8host_tick(pico8host* h);
void pico8host_render(pico8host* h, uint32_t* pixels);
size_t pico8host_audio(pico8host* h, int16_t* samples, size_t capacity);
size_t pico8host_battery_changed(pico8host* h, uint8_t* bytes, size_t capacity);
size_t pico8host_save_state(pico8host* h, uint8_t** out);
int pico8host_load_state(pico8host* h, const uint8_t* bytes, size_t size);
void pico8host_free(void* p);
