#pragma once
// The Apple IIe machine: one record holding the 65C02, 64 KiB main and 64 KiB
// auxiliary memory with the language card, the soft switches, the video unit, the
// speaker, the paddles and the Disk II card of slot 6. Plain functions over it.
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
constexpr size_t A2E_VIDEO_ROM_SIZE = 4096;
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

// A sound source the core mixes in: `pull` hands out up to `count` mono samples
// (about -1 to 1) at `rate` Hz and returns how many it had.
struct a2e_audio_source_t {
    a2e_audio_source_t* next = nullptr;
    int (*pull)(void* parameter, float* out, int count) = nullptr;
    void* parameter = nullptr;
    int rate = 44100;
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
    uint8_t video_rom[A2E_VIDEO_ROM_SIZE] = {};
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
    a2e_audio_source_t* audio = nullptr;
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
void a2e_audio_add_source(a2e_t* a2e, a2e_audio_source_t* source);
void a2e_audio_remove_source(a2e_t* a2e, a2e_audio_source_t* source);
uint8_t a2e_video_get_vapor(a2e_t* a2e);  // the floating bus now
// Every card's state freed and every host thread stopped; the machine record itself
// is then plain memory.
void a2e_dispose(a2e_t* a2e);

// Firmware: iiee.rom (16 KiB, $C000-$FFFF), iiee_video.rom (4 KiB), disk2_p5.rom (256 bytes).
void a2e_init(a2e_t* a2e, const uint8_t* rom, const uint8_t* video_rom, const uint8_t* p5);
void a2e_reset(a2e_t* a2e, bool cold);
void a2e_run(a2e_t* a2e);  // one batch: up to the start of the next frame
uint64_t a2e_cycles(const a2e_t* a2e);
void a2e_keypress(a2e_t* a2e, uint8_t key);
uint8_t a2e_read_one(a2e_t* a2e, uint16_t addr);  // no soft switches
void a2e_write_one(a2e_t* a2e, uint16_t addr, uint8_t value);
void a2e_video_render_all(a2e_t* a2e);
// Picture colour `index` (0-61) of the colour look, 0xAABBGGRR; 0 past the table.
uint32_t a2e_video_clut(int index);
// Where the floating bus reads from at cycle `now` (no later than the next line event).
uint16_t a2e_video_vapor_address(const a2e_t* a2e, uint64_t now);
void a2e_page_table_update(a2e_t* a2e);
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
bool a2e_state_load(a2e_t* a2e, const uint8_t* data, size_t size, std::string* error = nullptr);

}  // namespace vantile::apple2
