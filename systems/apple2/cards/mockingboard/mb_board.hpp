#pragma once
// The Mockingboard's board: two 6522 adapters, each driving one AY-3-8910 through
// its ports (port A the data bus, port B bits 0-2 BC1, BDIR and /RESET). The board
// steps every 14 processor cycles; the generators are synthesised in floating point
// from the register changes they saw, at render time.
#include <cstdint>

#include "emukit/StateSerializer.hpp"

namespace vantile::apple2 {

// Board time: 200 units a processor cycle; one step is 2,800 units (14 cycles).
constexpr uint32_t MB_UNITS_PER_CYCLE = 200;
constexpr uint32_t MB_STEP_UNITS = 2800;
constexpr int MB_EVENTS = 64;

struct mb_via_t {
    uint8_t ddrb = 0, ddra = 0, orb = 0, ora = 0, inb = 0, ina = 0;
    uint16_t t1_latch = 0, t1_counter = 0, t2_latch = 0, t2_counter = 0;
    uint8_t ier = 0, ifr = 0, acr = 0;
    uint8_t t1_state = 0, t2_state = 0;  // 0 idle, 1 counting (no interrupt), 2 reload, 3 armed
    uint8_t t1_expired = 0;
};

struct mb_ay3_event_t {
    uint8_t reg = 0, value = 0;
    uint64_t time = 0;  // board units since the last render
};

struct mb_ay3_t {
    uint16_t tone[3] = {};
    uint16_t env_period = 0;
    uint8_t ampl[3] = {}, noise_period = 0, mixer = 0, env_shape = 0;
    uint8_t last_portb = 0, latched = 0;
    uint8_t event_count = 0;
    mb_ay3_event_t events[MB_EVENTS];
    double clock = 0;  // the generator's input clock in Hz
    double ch_half[3] = {}, ch_phase[3] = {};
    uint32_t ch_state[3] = {};  // bit 31 square wave, 30 tone on, 29 noise on
    double noise_half = 0, noise_phase = 0;
    uint8_t noise_out = 0, noise_state = 1;
    double env_period_s = 0, env_phase = 0;
    uint8_t env_state = 0;  // bits 0-3 shape, 4 past the first cycle, 5 frozen
};

struct mb_board_t {
    mb_via_t via[2];
    mb_ay3_t ay[2];
    uint8_t pins[4] = {};  // port A and B of adapter 0, then of adapter 1
    uint64_t accumulator = 0;
    uint64_t units_since_render = 0;
    uint64_t last_time = 0;
    uint32_t step = MB_STEP_UNITS;
};

// APPLE2_MB_LOG: every render says what it made on standard output (about 86 renders a
// second of play), read at each render.
bool mb_render_log();

void mb_io_reset(mb_board_t* board, uint64_t time, double cpu_hz);
// Steps the board up to `time`; 0x80000000 when an adapter's enabled flag is set.
uint32_t mb_io_sync(mb_board_t* board, uint64_t time);
uint32_t mb_io_irq(const mb_board_t* board);
void mb_io_read(mb_board_t* board, uint8_t* byte, uint8_t reg);  // reg bit 7: adapter 1
void mb_io_write(mb_board_t* board, uint8_t value, uint8_t reg);
// Renders the time since the last render into `out` (interleaved, `channels` of
// which 0 and 1 take the generators); returns the frames written.
int mb_ay3_render(mb_board_t* board, float* out, int frames, int channels, int rate, double cpu_hz);

void mb_board_save(const mb_board_t* board, StateWriter& w);
// Reads into `board`; false with `why` when a value is out of range.
bool mb_board_load(mb_board_t* board, StateReader& r, const char** why);

}  // namespace vantile::apple2
