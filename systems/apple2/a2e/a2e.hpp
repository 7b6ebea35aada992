#pragma once
// The Apple IIe machine: one record holding the 65C02, 64 KiB main and 64 KiB
// auxiliary memory with the language card, the soft switches, the video unit, the
// speaker, the paddles and the Disk II card of slot 6. Plain functions over it.
#include <bit>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "systems/apple2/a2e/a2e_cpu.hpp"
#include "systems/apple2/a2e/a2e_registry.hpp"
#include "systems/apple2/disk/a2e_floppy.hpp"

namespace vantile::apple2 {

constexpr double A2E_CLOCK_HZ = 1020484.449747807;
constexpr int A2E_FRAME_CYCLES = 17030;
constexpr int A2E_LINE_CYCLES = 65;
constexpr int A2E_VISIBLE_LINES = 192;
constexpr int A2E_WIDTH = 560;
constexpr int A2E_HEIGHT = 192;
constexpr size_t A2E_ROM_SIZE = 16384;
constexpr size_t A2E_VIDEO_ROM_SIZE = 4096;      // the machine's own character ROM
constexpr size_t A2E_VIDEO_ROM_MAX = 8192;       // a character ROM with a second character set
constexpr int A2E_VIDEO_LOOKS = 5;               // a2e_video_set_mode's looks
constexpr int A2E_CLUT_SIZE = 62;
constexpr int A2E_VIDEO_ROMS = 8;                // character ROM images a machine can be given
constexpr size_t A2E_P5_SIZE = 256;
constexpr int A2E_MAX_CLICKS = 8192;

// Switch word bits.
enum : uint32_t {
    SW_80STORE = 1u << 0, SW_ALTCHARSET = 1u << 1, SW_80COL = 1u << 2, SW_TEXT = 1u << 3,
    SW_MIXED = 1u << 4, SW_PAGE2 = 1u << 5, SW_HIRES = 1u << 6, SW_RAMRD = 1u << 7,
    SW_RAMWRT = 1u << 8, SW_INTCXROM = 1u << 9, SW_ALTZP = 1u << 10, SW_SLOTC3ROM = 1u << 11,
    SW_BSRWRITE = 1u << 12, SW_BSRREAD = 1u << 13, SW_BSRPAGE2 = 1u << 14, SW_BSRPREWRITE = 1u << 15,
    SW_DHIRES = 1u << 16, SW_INTC8ROM = 1u << 17,
};

// A Disk II card: two drives and the logic state sequencer. Each installed card
// owns one, as its slot's card state.
struct a2e_disk2_t {
    uint8_t slot = 6;               // 1-7
    a2e_floppy_t floppy[2];
    a2e_format format[2] = {a2e_format::none, a2e_format::none};
    std::vector<uint8_t> image[2];  // each drive's image as last written back
    std::string path[2];            // the image's file, written back when the motor stops
    uint8_t selected = 0;
    uint8_t lss_state = 0;
    uint8_t q6 = 0, q7 = 0;
    uint8_t head = 0;               // the last four bits under the head
    uint8_t clock = 0;              // bit-cell clock in eighths of a microsecond
    uint8_t data_register = 0;
    uint8_t write_register = 0;
    uint8_t iwm_mode = 0;
    uint64_t lss_cycle = 0;         // machine cycle the sequencer has run up to
    uint8_t timer_off_id = 255;     // the motor-off timer: the motor stops when it fires
    uint8_t timer_lss_id = 255;     // the sequencer's timer: catches it up while a motor turns
    char timer_off_name[32] = {}, timer_lss_name[32] = {};
    uint8_t last_cmd = 0, last_pulse = 0;  // the sequencer's last tick, for its trace
};
struct a2e_disk2_trace_t;

// A cycle timer. The callback returns the cycles until its next call, counted from
// when it was due, so periodic timers do not drift; 0 or less leaves it idle. A timer
// without a callback is a countdown that others read.
using a2e_timer_fn = int64_t (*)(a2e_t*, void* parameter);
struct a2e_timer_t {
    a2e_timer_fn callback = nullptr;
    void* parameter = nullptr;
    uint64_t due = 0;  // machine cycle it runs out at; 0: idle
    const char* name = nullptr;
};
// A card's handler for its pages of $C100-$CFFF: `byte` holds what a read finds there
// (the ROM's byte) or the value written; a handler answering the access sets it and
// returns true.
using a2e_page_fn = bool (*)(a2e_t*, void* parameter, uint16_t addr, uint8_t* byte, bool is_write);
struct a2e_page_hook_t {
    a2e_page_fn fn = nullptr;
    void* parameter = nullptr;
};

// The audio sink's rate: every source hands out its samples at it.
constexpr int A2E_AUDIO_RATE = 44100;

// A sound source of the audio sink (a card): `pull` hands out up to `count` mono
// samples (about -1 to 1) at A2E_AUDIO_RATE and returns how many it had.
struct a2e_audio_source_t {
    a2e_audio_source_t* next = nullptr;
    int (*pull)(void* parameter, float* out, int count) = nullptr;
    void* parameter = nullptr;
};

// An output driver a host may give the sink: started when the machine is prepared,
// disposed with it. The Apple IIe core installs none; it takes the sink's mix itself.
struct a2e_audio_driver_t {
    void (*start)(a2e_t*, void* parameter) = nullptr;
    void (*dispose)(a2e_t*, void* parameter) = nullptr;
    void* parameter = nullptr;
};

// The machine's audio sink: its sources, the optional driver, and the cycles per sample
// at the machine's speed (worked out again, and printed, when the speed changes). It
// lives in the machine record and is reached through the machine, since a loaded
// snapshot brings a new record.
struct a2e_audio_sink_t {
    const a2e_audio_driver_t* driver = nullptr;
    a2e_audio_source_t* sources = nullptr;
    float speed = 0;  // the speed `cycles_per_sample` is for; 0: not worked out yet
    float cycles_per_sample = 0;
};

// The mouse as a front end moves it; the mouse card reads and clamps it.
struct a2e_mouse_t {
    uint8_t enabled = 0;
    uint16_t min_x = 0, max_x = 1023, min_y = 0, max_y = 1023;
    int16_t x = 0, y = 0;
    uint8_t button = 0;
};

// The No-Slot-Clock under the machine's ROM.
struct a2e_nsc_t {
    uint8_t installed = 0;
    uint8_t state = 0;  // 0 idle, 1 first access, 2 further accesses
    uint8_t index = 0;
    uint8_t mode = 0;   // 1: reading
    uint64_t shift = 0;
};
// The clock's time source: fills the local time; tests fix it.
using a2e_clock_fn = void (*)(std::tm*);

// Gain of an audio volume (0-10): about 10^(volume / 10) / 10 - 0.09, through a fast
// power of ten that builds the double's upper word (0.01 at 0, 0.91 at 10).
constexpr float a2e_audio_gain_of(double volume) {
    const double x = volume / 10;
    const uint64_t upper = uint64_t(int64_t(x * 3468673 + 1072632447));
    return float(std::bit_cast<double>(upper << 32) / 10 - 0.09);
}
constexpr float A2E_AUDIO_DEFAULT_GAIN = a2e_audio_gain_of(5.0);

constexpr uint8_t A2E_NO_TIMER = 255;
constexpr int A2E_TIMERS = 64;
constexpr int A2E_BREAKPOINTS = 16;

// Breakpoint word: bits 0-7 flags, 8-23 first address, 24-31 length, bit 32 armed by
// stepping over a subroutine.
enum : uint64_t {
    A2E_BP_WRITE = 1u << 1, A2E_BP_READ = 1u << 2, A2E_BP_HIT = 1u << 3, A2E_BP_STICKY = 1u << 7,
    A2E_BP_NEXT = 1ull << 32,
};
inline uint64_t a2e_bp_make(uint16_t first, uint8_t length, uint64_t flags) {
    return flags | uint64_t(first) << 8 | uint64_t(length) << 24;
}

struct a2e_t {
    a2e_cpu_t cpu;
    // Processor clock in MHz; the video's and the paddles' timers scale with it.
    float speed = 1.022727131843567f;
    uint32_t line_cycles = A2E_LINE_CYCLES;
    uint32_t blank_cycles = A2E_FRAME_CYCLES - A2E_VISIBLE_LINES * A2E_LINE_CYCLES;
    uint32_t cpu_state = 0;
    uint32_t sw_state = 0;
    uint8_t keydown = 0;
    uint8_t state = 0;  // 0 off, 1 running, 2 stopped, 3 stepping
    uint8_t sw[256] = {};  // the soft-switch page: latches and status bytes
    uint8_t main[65536] = {};  // $D000 bank 2 of the language card lives at $C000-$CFFF
    uint8_t aux[65536] = {};
    uint8_t rom[A2E_ROM_SIZE] = {};       // $C000-$FFFF
    uint8_t video_rom[A2E_VIDEO_ROM_MAX] = {};  // the character ROM drawn with
    uint8_t card_rom[0x1000] = {};        // slot ROMs, $C000-$CFFF (page 0 unused)
    uint8_t* rmap[256] = {};
    uint8_t* wmap[256] = {};              // null: writes are dropped
    bool map_dirty = true;
    // Cycle timers: allocation map and the earliest cycle a callback is due.
    uint64_t timer_map = 0;
    uint64_t timer_callbacks = 0;  // the registered timers that have a callback
    uint64_t timer_next = UINT64_MAX;
    a2e_timer_t timer[A2E_TIMERS];
    // Paddles: value and countdown timer, registered on the first $C070 read.
    uint8_t paddle[4] = {128, 128, 128, 128};
    uint8_t paddle_timer[4] = {A2E_NO_TIMER, A2E_NO_TIMER, A2E_NO_TIMER, A2E_NO_TIMER};
    uint8_t paddles_enabled = 0;
    // Video.
    uint64_t frame_start = 0;  // cycle of line 0 of the current frame
    uint64_t next_line = 0;    // cycle the next line event is due (the line timer's due)
    uint8_t line_timer = A2E_NO_TIMER;
    uint64_t attention = 0;    // the bus looks at timers, interrupt sources and breakpoints from this cycle; 0: now
    uint16_t line = 0;         // next line to draw, 192 = vertical blank
    uint32_t frame_count = 0;
    uint8_t an3_mode = 0;
    uint64_t lines_dirty[3] = {~0ull, ~0ull, ~0ull};  // line n is bit n % 64 of word n / 64: to be drawn again
    uint32_t lines_drawn = 0;  // grows with every line drawn
    uint32_t pixels[A2E_HEIGHT * A2E_WIDTH] = {};  // 0xAARRGGBB
    // Each drawn line again, darker (every pixel ANDed with 0xFFC0C0C0): the second row
    // of a picture shown with scan lines.
    uint32_t pixels_dark[A2E_HEIGHT * A2E_WIDTH] = {};
    // The look (a2e_video_set_mode) and its colours, 0xAARRGGBB: `clut` as drawn,
    // `clut_low` the softer colour at colour changes.
    uint8_t color_mode = 0;
    uint8_t monochrome = 0;  // the look is a tint of one colour
    uint32_t clut[A2E_CLUT_SIZE] = {}, clut_low[A2E_CLUT_SIZE] = {};
    // The character ROM: its firmware-list name and length, and the 4 KiB half in use
    // (1: the second character set of an 8 KiB ROM). The images the machine was given,
    // by their place among the list's "video" ROMs, for `video rom`.
    const char* video_rom_name = "iiee_video";
    uint32_t video_rom_len = A2E_VIDEO_ROM_SIZE;
    uint8_t rom_bank = 0;
    std::shared_ptr<const std::vector<uint8_t>> video_roms[A2E_VIDEO_ROMS];
    // Speaker.
    float level = -0.5f;
    uint32_t click_count = 0, click_dropped = 0;
    uint64_t clicks[A2E_MAX_CLICKS] = {};
    // Slots 1-7, and the first Disk II card installed (the one the front end and the
    // debug shell's "d2" use; its state is the slot's).
    a2e_slot_t slot[7];
    a2e_disk2_t* disk2 = nullptr;
    std::shared_ptr<a2e_disk2_trace_t> d2trace;  // the Disk II's signals and trace, once asked for
    // Card hooks on $C100-$CFFF (index: page - $C0), for the card's ROM pages and for
    // the machine's ROM there; $C0xx overrides (the accelerator's $C086).
    uint16_t card_hook_map = 0, rom_hook_map = 0;
    a2e_page_hook_t card_hook[16], rom_hook[16];
    uint8_t sw_override_any = 0;
    a2e_page_hook_t sw_override[256];
    a2e_audio_sink_t audio;
    // The output volume (0-10, 5 as made) and its gain, and muting; the core scales the
    // speaker and the cards' sound by a2e_audio_scale.
    float audio_volume = 5.0f;
    float audio_gain = A2E_AUDIO_DEFAULT_GAIN;
    uint8_t audio_muted = 0;
    a2e_mouse_t mouse;
    a2e_nsc_t nsc;
    a2e_clock_fn clock = nullptr;  // null: the host's clock
    uint8_t titan = 0;             // the accelerator: 0 absent, else its $C086 status byte
    // Card firmware the user supplied, by registry name ("smartport", "ssc", "epromcard").
    std::shared_ptr<const std::vector<uint8_t>> card_firmware[3];
    // Interrupt sources and traps.
    uint16_t irq_map = 0, irq_raised = 0;
    struct {
        const char* name;
        uint8_t count;
    } irq[16] = {};
    uint16_t trap_map = 0;
    void (*trap[16])(a2e_t*, uint8_t number) = {};
    // Diagnostics: the last 16 fetched program counters (kept while a breakpoint is
    // armed or the machine steps), breakpoints and stepping.
    uint16_t pc_history[16] = {};
    uint8_t pc_index = 0;
    uint32_t step_count = 0;
    uint32_t trace_cpu = 0;  // 2 or more: one instruction a batch
    uint16_t bp_map = 0;
    uint64_t bp[A2E_BREAKPOINTS] = {};
};

// Timer id 0-63, or 255 (with a printed line) when all are taken.
uint8_t a2e_timer_register(a2e_t* a2e, a2e_timer_fn callback, void* parameter, int64_t when, const char* name);
void a2e_timer_unregister(a2e_t* a2e, uint8_t id);
int64_t a2e_timer_get(const a2e_t* a2e, uint8_t id);  // cycles left; 0 idle or unknown id
int a2e_timer_set(a2e_t* a2e, uint8_t id, int64_t when);  // 0, or -1 for an unknown id
void a2e_timer_refresh(a2e_t* a2e);  // after due cycles were changed directly (a snapshot)

uint8_t a2e_irq_register(a2e_t* a2e, const char* name);  // id 0-15, 255 when all are taken
void a2e_irq_unregister(a2e_t* a2e, uint8_t id);
void a2e_irq_raise(a2e_t* a2e, uint8_t id);
void a2e_irq_clear(a2e_t* a2e, uint8_t id);
// Trap number 0-15 for the $EB $FB n sequence, 255 when all are taken.
uint8_t a2e_register_trap(a2e_t* a2e, void (*handler)(a2e_t*, uint8_t number));

// Card firmware by its registry name: 0, or -1 for a name or length the registry
// doesn't know. The card installed afterwards takes its copy.
int a2e_card_firmware_set(a2e_t* a2e, const char* name, std::vector<uint8_t> bytes);
const std::vector<uint8_t>* a2e_card_firmware(const a2e_t* a2e, const char* name);
void a2e_set_speed(a2e_t* a2e, float mhz);  // keeps the video's frame in step
void a2e_sw_override(a2e_t* a2e, uint8_t low, a2e_page_fn fn, void* parameter);
// The audio sink. `init` empties it (no driver, no sources); `run` works out the cycles
// per sample when the machine's speed changed since it last did, printing them, then
// mixes up to `count` samples of every source into `out` and returns how many it wrote,
// the most any source gave (0 without sources, or with no room given); `start` starts
// the driver, if any; `dispose` disposes the driver, if any, and lets every source go.
void a2e_audio_init(a2e_t* a2e);
int a2e_audio_run(a2e_t* a2e, float* out = nullptr, int count = 0);
void a2e_audio_start(a2e_t* a2e);
void a2e_audio_dispose(a2e_t* a2e);
void a2e_audio_add_source(a2e_t* a2e, a2e_audio_source_t* source);  // at the head of the list
void a2e_audio_remove_source(a2e_t* a2e, a2e_audio_source_t* source);
uint8_t a2e_video_get_vapor(a2e_t* a2e);  // the floating bus now
// Every card's state freed and every host thread stopped; the machine record itself
// is then plain memory.
void a2e_dispose(a2e_t* a2e);

// Firmware: iiee.rom (16 KiB, $C000-$FFFF), iiee_video.rom (4 KiB), disk2_p5.rom (256 bytes).
// The Disk II goes into slot 6 unless `disk2` is false (the caller installs it then).
void a2e_init(a2e_t* a2e, const uint8_t* rom, const uint8_t* video_rom, const uint8_t* p5, bool disk2 = true);
void a2e_reset(a2e_t* a2e, bool cold);
void a2e_run(a2e_t* a2e);  // one batch: up to the start of the next frame
uint64_t a2e_cycles(const a2e_t* a2e);
void a2e_keypress(a2e_t* a2e, uint8_t key);
uint8_t a2e_read_one(a2e_t* a2e, uint16_t addr);  // no soft switches
void a2e_write_one(a2e_t* a2e, uint16_t addr, uint8_t value);
void a2e_video_render_all(a2e_t* a2e);
// Draws line 0-191 from memory as the switches show it, and its darker row.
void a2e_video_draw_line(a2e_t* a2e, int line);
// The look: 0 "Color NTSC" (as made), 1 "NTSC 2", 2 "Color Mega2", 3 "Green", 4
// "Amber"; above 4 counts as 0. Rebuilds the colours and draws everything again.
void a2e_video_set_mode(a2e_t* a2e, int mode);
const char* a2e_video_look_name(int mode);  // null past the table
// Marks every line to be drawn again; a machine that isn't running draws them now.
void a2e_video_full_refresh(a2e_t* a2e);
// Colour `index` (0-61) of the look in use, 0xAABBGGRR (red in the low byte); 0 past
// the table. `low`: the softer colour.
uint32_t a2e_video_clut(const a2e_t* a2e, int index, bool low = false);
// Character ROMs: `add` gives the machine a "video" image of the firmware list (of its
// length) to switch to; `select` draws with one it has. 0, or -1 (with a printed line)
// for an unknown name, a wrong length or an image it wasn't given.
int a2e_video_rom_add(a2e_t* a2e, const char* name, std::vector<uint8_t> bytes);
int a2e_video_rom_select(a2e_t* a2e, const char* name);
bool a2e_video_rom_has(const a2e_t* a2e, const char* name);
// The second character set of an 8 KiB ROM: 0, or -1 when the ROM in use has none.
int a2e_video_rom_bank(a2e_t* a2e, uint8_t bank);
// Audio volume 0-10 (clamped) and muting; the scale is 1 as made, 0 while muted.
void a2e_audio_volume(a2e_t* a2e, double volume);
void a2e_audio_mute(a2e_t* a2e, bool muted);
inline float a2e_audio_scale(const a2e_t* a2e) {
    return a2e->audio_muted ? 0.0f : a2e->audio_gain / A2E_AUDIO_DEFAULT_GAIN;
}
// Where the floating bus reads from at cycle `now` (no later than the next line event).
uint16_t a2e_video_vapor_address(const a2e_t* a2e, uint64_t now);
void a2e_page_table_update(a2e_t* a2e);
// The first byte of a displayed line: text and low resolution, and high resolution.
inline uint16_t a2e_video_text_address(uint32_t sw, int line) {
    const uint16_t base = (sw & SW_PAGE2) && !(sw & SW_80STORE) ? 0x0800 : 0x0400;
    const int row = line >> 3;
    return uint16_t(base + (row & 7) * 128 + (row >> 3) * 40);
}
inline uint16_t a2e_video_hires_address(uint32_t sw, int line) {
    const uint16_t base = (sw & SW_PAGE2) && !(sw & SW_80STORE) ? 0x4000 : 0x2000;
    return uint16_t(base + (line & 7) * 1024 + ((line >> 3) & 7) * 128 + (line >> 6) * 40);
}
inline void a2e_video_mark_all(a2e_t* m) { m->lines_dirty[0] = m->lines_dirty[1] = m->lines_dirty[2] = ~0ull; }
uint16_t a2e_read_word(a2e_t* a2e, uint16_t addr);  // low byte first, no soft switches

// Debugging: step `count` instructions (1 when 0) or over a subroutine call; both only
// while stopped. Breakpoints stop the machine at the access they watch.
void a2e_cpu_step(a2e_t* a2e, uint32_t count);
void a2e_cpu_next(a2e_t* a2e);
int a2e_bp_set(a2e_t* a2e, int index, uint64_t breakpoint);  // 0, or -1 for a bad index or length
void a2e_bp_clear(a2e_t* a2e, int index);
void a2e_dump_trace_state(a2e_t* a2e);  // one line: registers, bus and the instruction at PC
void a2e_dump_run_trace(a2e_t* a2e);    // the last 16 fetched instructions, oldest first

// Disk II: these act on the first card installed (`disk2`); -1 without one.
int a2e_disk2_load(a2e_t* a2e, int drive, const std::string& path);  // 0 or -1; an empty path ejects
int a2e_disk2_flush(a2e_t* a2e, int drive, bool force);
// The same for a given card: its drive's changed tracks (all of them with `force`)
// back into the image file; 0, or -1 for a bad drive, no file or a refused write.
int a2e_disk2_card_flush(a2e_disk2_t* card, int drive, bool force);
uint8_t a2e_disk2_access(a2e_t* a2e, uint16_t addr, uint8_t byte, bool is_write);
void a2e_disk2_catch_up(a2e_t* a2e);  // every card's sequencer up to now
// After a snapshot put the card's registers and floppies back: the timers from the
// motor state, the sector maps from the bits (`motor_left`: cycles to the motor stop).
void a2e_disk2_restored(a2e_t* a2e, a2e_disk2_t* card, uint32_t motor_left);
// A card's block in its slot's part of the snapshot (empty for the first card).
void a2e_disk2_state_save(const a2e_t* a2e, const a2e_disk2_t& card, vantile::StateWriter& w);
bool a2e_disk2_state_load(a2e_t* a2e, a2e_disk2_t& card, vantile::StateReader& r, bool apply, std::string* why);

// "A2ES" snapshot: save always works; load checks every field and leaves the machine
// unchanged when it refuses.
std::vector<uint8_t> a2e_state_save(const a2e_t* a2e);
// The same written over `into`, whose storage is kept: a snapshot saved again and again
// allocates nothing.
void a2e_state_save_into(const a2e_t* a2e, std::vector<uint8_t>& into);
bool a2e_state_load(a2e_t* a2e, const uint8_t* data, size_t size, std::string* error = nullptr);

}  // namespace vantile::apple2
