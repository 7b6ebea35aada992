/*
 * Emulates two timer-and-port adapters and the sound generator wired to each. Time arrives as
 * absolute board units; a sync turns the difference into whole steps, and in each step an adapter
 * moves its timers and pins before its generator looks at those pins. Register writes to a
 * generator are not applied at once but queued with their time, and rendering replays the queue
 * while it makes samples. Callers must sync before a register access, or timers and time stamps
 * lag behind. Periods and phases are kept in seconds and derived from the registers, so loading
 * computes the periods again.
 */
#include "systems/apple2/cards/mockingboard/mb_board.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vantile::apple2 {

namespace {

// Indexed by a 4-bit volume or envelope level. The rise is uneven: level 8 gives 0.132, not half
// of full output.
constexpr double kAmplitude[16] = {0.0,   0.01,  0.015, 0.022, 0.031, 0.046, 0.064, 0.106,
                                   0.132, 0.216, 0.297, 0.391, 0.513, 0.637, 0.819, 1.0};
constexpr double kGeneratorClock = 1022727.0;  // the slot's 1 MHz clock
constexpr uint32_t kSquare = 1u << 31, kToneOn = 1u << 30, kNoiseOn = 1u << 29;
constexpr uint8_t kEnvPast = 0x10, kEnvFrozen = 0x20;

// A set direction bit makes a pin an output driven from the output register; a clear one leaves
// the pin to the other side and samples it. With ddra 0x0F, pins 0xA5 and ora 0x3C, port A becomes
// 0xAC.
void viaPorts(mb_via_t& v, uint8_t& pa, uint8_t& pb) {
    v.ina = uint8_t((pa & ~v.ddra) | (v.ina & v.ddra));
    pa = uint8_t((pa & ~v.ddra) | (v.ora & v.ddra));
    v.inb = uint8_t((pb & ~v.ddrb) | (v.inb & v.ddrb));
    pb = uint8_t((pb & ~v.ddrb) | (v.orb & v.ddrb));
}

// One step of an adapter: the ports follow their direction registers, the timers count
// down the step's cycles.
void viaUpdate(mb_via_t& v, uint8_t& pa, uint8_t& pb, uint32_t cycles) {
    viaPorts(v, pa, pb);
    switch (v.t1_state) {
    case 2:
        v.t1_counter = v.t1_latch;
        // A first load always arms the timer. After an expiry, only free-running mode (ACR bit 6)
        // arms it again; a one-shot timer counts on in state 1 without raising its flag.
        v.t1_state = (v.t1_expired && !(v.acr & 0x40)) ? 1 : 3;
        v.t1_expired = 0;
        break;
    case 1: case 3:
        // Tested before subtracting, as the counter is unsigned. A latch of 100 with 14-cycle
        // steps falls to 86, 72 and so on to 2; the next step finds 2 < 14, raises the flag and
        // asks for a reload.
        if (v.t1_counter < cycles) {
            v.t1_expired = 1;
            if (v.t1_state == 3) v.ifr |= 0x40;
            v.t1_state = 2;
        }
        v.t1_counter = uint16_t(v.t1_counter - cycles);
        break;
    default: break;
    }
    switch (v.t2_state) {
    case 2: v.t2_counter = v.t2_latch, v.t2_state = 3; break;
    case 1: case 3:
        if (v.t2_counter < cycles) {
            if (v.t2_state == 3) v.ifr |= 0x20;
            // Timer 2 does not reload: its counter wraps through 65,535 and runs on silently until
            // register 9 is written again.
            v.t2_state = 1;
        }
        v.t2_counter = uint16_t(v.t2_counter - cycles);
        break;
    default: break;
    }
}

uint8_t ay3Register(const mb_ay3_t& g, uint8_t reg) {
    switch (reg) {
    case 0: case 2: case 4: return uint8_t(g.tone[reg >> 1]);
    case 1: case 3: case 5: return uint8_t(g.tone[reg >> 1] >> 8 & 15);
    case 6: return g.noise_period;
    case 7: return g.mixer;
    case 8: case 9: case 10: return g.ampl[reg - 8];
    case 11: return uint8_t(g.env_period);
    case 12: return uint8_t(g.env_period >> 8);
    case 13: return g.env_shape;
    default: return 0;
    }
}

void ay3Apply(mb_ay3_t& g, uint8_t reg, uint8_t value) {
    switch (reg) {
    case 0: case 1: case 2: case 3: case 4: case 5: {
        const int ch = reg >> 1;
        g.tone[ch] = (reg & 1) ? uint16_t((g.tone[ch] & 0xFF) | (value & 15) << 8) : uint16_t((g.tone[ch] & 0xF00) | value);
        // Seconds between flips of the square wave. Period 254 gives 8 * 254 / 1,022,727 = 1.99
        // ms, a tone of about 252 Hz. Period 0 counts as 1, since a zero half-period would keep
        // the flip loop in renderOne from ending.
        g.ch_half[ch] = 8.0 * std::max(1, g.tone[ch] & 0xFFF) / g.clock;
        g.ch_phase[ch] = std::min(g.ch_phase[ch], g.ch_half[ch]);
        break;
    }
    case 6:
        g.noise_period = value;
        g.noise_half = 8.0 * value / g.clock;
        g.noise_phase = std::min(g.noise_phase, g.noise_half);
        break;
    case 7:
        g.mixer = value;
        for (int ch = 0; ch < 3; ++ch) {
            // Mixer bits enable when clear: 0x3E leaves tone on for channel 0 alone and noise off
            // everywhere. The square's own bit is kept, so a mixer change does not restart the
            // wave.
            uint32_t s = g.ch_state[ch] & ~(kToneOn | kNoiseOn);
            if (!(value >> ch & 1)) s |= kToneOn;
            if (!(value >> (ch + 3) & 1)) s |= kNoiseOn;
            g.ch_state[ch] = s;
        }
        break;
    case 8: case 9: case 10: g.ampl[reg - 8] = value & 31; break;
    case 11: case 12:
        g.env_period = (reg == 11) ? uint16_t((g.env_period & 0xFF00) | value) : uint16_t((g.env_period & 0xFF) | value << 8);
        g.env_period_s = 256.0 * std::max<int>(1, g.env_period) / g.clock;
        g.env_phase = std::min(g.env_phase, g.env_period_s);
        break;
    case 13:
        g.env_shape = value & 15;
        g.env_state = value & 15;  // a new shape starts its first cycle again
        g.env_phase = 0;
        break;
    default: break;
    }
}

// The clock must be set beforehand, as writing the registers divides by it. Those zero writes also
// fill in the derived periods; queued changes are lost.
void ay3Clear(mb_ay3_t& g) {
    const double clock = g.clock;
    const uint8_t portb = g.last_portb;
    g = mb_ay3_t{};
    g.clock = clock;
    g.last_portb = portb;
    for (uint8_t r = 0; r < 14; ++r) ay3Apply(g, r, 0);
}

// The generator's bus, seen through its adapter's port pins.
void ay3Update(mb_ay3_t& g, uint8_t& pa, uint8_t pb, uint64_t time) {
    // Acts on a change of port B only, so a bus state held over many steps counts once. To set
    // register 7: put 7 on port A, take port B to 7 (latch) and back to 4, put the value on port
    // A, then take port B to 6 (write).
    if (pb == g.last_portb) return;
    g.last_portb = pb;
    if (!(pb & 4)) {
        ay3Clear(g);
        return;
    }
    switch (pb & 3) {
    case 1: pa = ay3Register(g, g.latched); break;
    case 2:
        if (g.latched > 13) break;
        if (g.event_count >= MB_EVENTS) {
            std::printf("WARN: ay3_update: lost synth event (%08x)\n", unsigned(g.latched) << 8 | pa);
            break;
        }
        g.events[g.event_count++] = mb_ay3_event_t{g.latched, pa, time};
        break;
    case 3: g.latched = pa & 15; break;
    default: break;
    }
}

// The envelope's level now, 0-15.
int envelopeLevel(const mb_ay3_t& g) {
    const int shape = g.env_state & 15;
    const bool cont = shape & 8, attack = shape & 4, alternate = shape & 2, hold = shape & 1;
    // A frozen envelope has its phase equal to the period, which would give 16; the clamp holds it
    // at 15.
    const int level = std::clamp(int(g.env_phase * 16 / g.env_period_s), 0, 15);
    if (!(g.env_state & kEnvPast)) return attack ? level : 15 - level;
    if (!cont) return 0;
    // Shape 13 (attack, hold) stays at 15 after its rise; shape 15 adds alternate and drops to 0.
    if (hold || (g.env_state & kEnvFrozen)) return (attack != alternate) ? 15 : 0;
    return (attack != alternate) ? level : 15 - level;
}

void renderOne(mb_ay3_t& g, float* out, int frames, int channels, double dt, double unitsPerSample) {
    double clock = 0;
    int next = 0;
    for (int i = 0; i < frames; ++i) {
        clock += unitsPerSample;
        // A change takes effect in the first sample whose end reaches its time. At 4,250 units a
        // sample, one stamped 5,000 waits for the second sample, which ends at 8,500. The queue
        // must be in time order.
        while (next < g.event_count && double(g.events[next].time) <= clock) {
            ay3Apply(g, g.events[next].reg, g.events[next].value);
            ++next;
        }
        // Noise period 0 gives a half-period of 0, which the loop below could never subtract away;
        // the noise bit then keeps its last value.
        if (g.noise_half >= 1.0 / 8388608.0) {
            g.noise_phase += dt;
            while (g.noise_phase >= g.noise_half) {
                g.noise_phase -= g.noise_half;
                g.noise_out = g.noise_state & 1;
                // From 1 the state runs 0, 4, 2, 3, 6 and back to 1, so the output bit repeats
                // every six flips.
                g.noise_state = uint8_t((g.noise_state * 3 + 4) % 7);
            }
        }
        const bool envUsed = (g.ampl[0] | g.ampl[1] | g.ampl[2]) & 16;
        if (envUsed && !(g.env_state & kEnvFrozen)) {
            g.env_phase += dt;
            while (g.env_phase >= g.env_period_s) {
                const int shape = g.env_state & 15;
                if ((shape & 8) && !(shape & 1)) {
                    // Toggled, not set: in repeating shapes the bit tells odd cycles from even
                    // ones, which lets shape 10 fall, rise and fall again.
                    g.env_state ^= kEnvPast;
                    g.env_phase -= g.env_period_s;
                } else {
                    g.env_state |= kEnvPast | kEnvFrozen;
                    g.env_phase = g.env_period_s;
                    break;
                }
            }
        }
        const int env = envUsed ? envelopeLevel(g) : 0;
        double sum = 0;
        for (int ch = 0; ch < 3; ++ch) {
            uint32_t& s = g.ch_state[ch];
            int o = 0;
            // With tone on, the output is 1 while the square is high and, if noise is mixed in,
            // the noise bit is set; otherwise it is -1.
            if (s & kToneOn) o = ((s & kSquare) && (!(s & kNoiseOn) || g.noise_out)) ? 1 : -1;
            g.ch_phase[ch] += dt;
            while (g.ch_phase[ch] >= g.ch_half[ch]) g.ch_phase[ch] -= g.ch_half[ch], s ^= kSquare;
            const int amp = (g.ampl[ch] & 16) ? env : (g.ampl[ch] & 15);
            sum += o * kAmplitude[amp];
        }
        float& v = out[i * channels];
        // One sixth a channel: three at full volume give 0.5.
        v = std::clamp(float(v + sum * 0.166667), -0.75f, 0.75f);
    }
    // Changes later than the last sample are applied now, so no queued time stamp has to be
    // shifted when the render clock is reduced.
    for (; next < g.event_count; ++next) ay3Apply(g, g.events[next].reg, g.events[next].value);
    g.event_count = 0;
}

}  // namespace

void mb_io_reset(mb_board_t* b, uint64_t time, double) {
    *b = mb_board_t{};
    b->last_time = time;
    for (auto& g : b->ay) {
        g.clock = kGeneratorClock;
        ay3Clear(g);
    }
}

uint32_t mb_io_irq(const mb_board_t* b) {
    for (const auto& v : b->via)
        if (v.ifr & v.ier & 0x7F) return 0x80000000u;
    return 0;
}

uint32_t mb_io_sync(mb_board_t* b, uint64_t time) {
    if (time > b->last_time) b->accumulator += time - b->last_time;
    b->last_time = time;
    const uint32_t cycles = b->step / MB_UNITS_PER_CYCLE;
    // Strictly greater, so up to one full step may stay in the accumulator; boardTimer's extra
    // cycle and the limit in mb_board_load rest on this.
    while (b->accumulator > b->step) {
        viaUpdate(b->via[0], b->pins[0], b->pins[1], cycles);
        ay3Update(b->ay[0], b->pins[0], b->pins[1], b->units_since_render);
        viaUpdate(b->via[1], b->pins[2], b->pins[3], cycles);
        ay3Update(b->ay[1], b->pins[2], b->pins[3], b->units_since_render);
        b->accumulator -= b->step;
        b->units_since_render += b->step;
    }
    return mb_io_irq(b);
}

void mb_io_read(mb_board_t* b, uint8_t* byte, uint8_t reg) {
    const int k = reg >> 7 & 1;
    mb_via_t& v = b->via[k];
    // Samples the pins first, so a value the generator has just put on port A is seen by this
    // read.
    viaPorts(v, b->pins[2 * k], b->pins[2 * k + 1]);
    switch (reg & 15) {
    case 0: *byte = uint8_t((v.inb & ~v.ddrb) | (v.orb & v.ddrb)); break;
    case 1: case 15: *byte = v.ina; break;
    case 2: *byte = v.ddrb; break;
    case 3: *byte = v.ddra; break;
    case 4: *byte = uint8_t(v.t1_counter), v.ifr &= ~0x40; break;
    case 5: *byte = uint8_t(v.t1_counter >> 8); break;
    case 6: *byte = uint8_t(v.t1_latch); break;
    case 7: *byte = uint8_t(v.t1_latch >> 8); break;
    case 8: *byte = uint8_t(v.t2_counter), v.ifr &= ~0x20; break;
    case 9: *byte = uint8_t(v.t2_counter >> 8); break;
    case 10: std::printf("UNIMPLEMENTED: 6522 VIA SR read (%x)\n", reg); break;
    case 11: *byte = v.acr; break;
    case 12: std::printf("WARN: 6522 VIA PCR read (%x)\n", reg); break;
    // Bit 7 is worked out, not stored: flags 0x60 with only 0x40 enabled read as 0xE0.
    case 13: *byte = uint8_t((v.ifr & 0x7F) | ((v.ifr & v.ier & 0x7F) ? 0x80 : 0)); break;
    case 14: *byte = uint8_t(v.ier | 0x80); break;
    }
}

void mb_io_write(mb_board_t* b, uint8_t value, uint8_t reg) {
    const int k = reg >> 7 & 1;
    mb_via_t& v = b->via[k];
    // The ports drive the generator at once: programs hold a bus state only a few
    // cycles, shorter than a board step.
    struct PortsNow {
        mb_board_t* b;
        int k;
        bool on;
        // Runs as the function returns, after the switch has stored the new value; only writes to
        // the port and direction registers set `on`.
        ~PortsNow() {
            if (!on) return;
            viaPorts(b->via[k], b->pins[2 * k], b->pins[2 * k + 1]);
            // The accumulator is time not yet stepped; adding it stamps the change with its exact
            // moment, not the last step's.
            ay3Update(b->ay[k], b->pins[2 * k], b->pins[2 * k + 1], b->units_since_render + b->accumulator);
        }
    } now{b, k, (reg & 15) <= 3 || (reg & 15) == 15};
    switch (reg & 15) {
    case 0: v.orb = value; break;
    case 1: case 15: v.ora = value; break;
    case 2: v.ddrb = value; break;
    case 3: v.ddra = value; break;
    case 4: case 6: v.t1_latch = uint16_t((v.t1_latch & 0xFF00) | value); break;
    case 5:
        v.t1_latch = uint16_t((v.t1_latch & 0xFF) | value << 8);
        v.ifr &= ~0x40;
        // Starts the timer: the next step loads the whole latch, so the low byte should already be
        // there. Register 7 changes the latch alone and leaves the running count until its next
        // reload.
        v.t1_state = 2;
        v.t1_expired = 0;
        break;
    case 7: v.t1_latch = uint16_t((v.t1_latch & 0xFF) | value << 8), v.ifr &= ~0x40; break;
    case 8: v.t2_latch = uint16_t((v.t2_latch & 0xFF00) | value); break;
    case 9:
        v.t2_latch = uint16_t((v.t2_latch & 0xFF) | value << 8);
        v.ifr &= ~0x20;
        v.t2_state = 2;
        break;
    case 10: std::printf("WARN: 6522 VIA SR write (%x)\n", reg); break;
    case 11: v.acr = value; break;
    case 12: std::printf("WARN: 6522 VIA PCR write (%x)\n", reg); break;
    case 13: v.ifr &= uint8_t(~(value & 0x7F)); break;
    case 14:
        // Bit 7 chooses set or clear for the bits named: 0xC0 enables timer 1, 0x40 disables it.
        if (value & 0x80) v.ier |= value & 0x7F;
        else v.ier &= uint8_t(~value);
        break;
    }
}

bool mb_render_log() { return std::getenv("APPLE2_MB_LOG") != nullptr; }

int mb_ay3_render(mb_board_t* b, float* out, int frames, int channels, int rate, double cpu_hz) {
    const double unitsPerSample = MB_UNITS_PER_CYCLE * cpu_hz / rate;
    const int64_t due = int64_t(double(b->units_since_render) / unitsPerSample);
    const int n = int(std::min<int64_t>(frames, due));
    for (int i = 0; i < n * channels; ++i) out[i] = 0;
    const bool log = mb_render_log();
    for (int k = 0; k < 2 && k < channels; ++k) {
        if (log) {
            std::printf("ay3_render: duration=%lld, channel=%d, out_limit=%d, samples_per_frame=%d, samples_per_second=%d\n",
                        static_cast<long long>(b->units_since_render), k, frames, channels, rate);
            std::printf("render_window_secs=%f, sample_dt=%f, render_dt=%d\n", double(n) / rate, 1.0 / rate,
                        int(unitsPerSample));
        }
        renderOne(b->ay[k], out + k, n, channels, 1.0 / rate, unitsPerSample);
    }
    // What is left of the time (less than a sample, or more than the buffer took) runs on.
    const uint64_t used = uint64_t(n * unitsPerSample);
    b->units_since_render = b->units_since_render > used ? b->units_since_render - used : 0;
    // A full buffer means more may be pending than fits, so the remainder is cut to one sample. At
    // 4,250 units a sample, 1,024 frames use 4,352,000 units; of 5,000,000 pending, 648,000 remain
    // and 4,250 are kept.
    if (n == frames) b->units_since_render = std::min<uint64_t>(b->units_since_render, uint64_t(unitsPerSample));
    return n;
}

void mb_board_save(const mb_board_t* b, StateWriter& w) {
    for (const auto& v : b->via) {
        // Takes ddrb to ina as six consecutive bytes, so the order of those members is part of the
        // saved format, here and in the load.
        w.raw(&v.ddrb, 6);
        w.u16(v.t1_latch), w.u16(v.t1_counter), w.u16(v.t2_latch), w.u16(v.t2_counter);
        w.u8(v.ier), w.u8(v.ifr), w.u8(v.acr), w.u8(v.t1_state), w.u8(v.t2_state), w.u8(v.t1_expired);
    }
    for (const auto& g : b->ay) {
        for (uint16_t t : g.tone) w.u16(t);
        w.u16(g.env_period);
        w.raw(g.ampl, 3);
        w.u8(g.noise_period), w.u8(g.mixer), w.u8(g.env_shape), w.u8(g.last_portb), w.u8(g.latched);
        w.u8(g.event_count);
        for (int i = 0; i < g.event_count; ++i) w.u8(g.events[i].reg), w.u8(g.events[i].value), w.u64(g.events[i].time);
        for (int ch = 0; ch < 3; ++ch) w.f64(g.ch_phase[ch]), w.u32(g.ch_state[ch]);
        w.f64(g.noise_phase), w.u8(g.noise_out), w.u8(g.noise_state);
        w.f64(g.env_phase), w.u8(g.env_state);
    }
    w.raw(b->pins, 4);
    w.u64(b->accumulator), w.u64(b->units_since_render), w.u64(b->last_time);
}

// Works on a copy that replaces the board only at the end. The copy also supplies the step and the
// generator clocks, which are not saved, so the board must have been reset before. *why must be
// null on entry, since any reason in it means refusal.
bool mb_board_load(mb_board_t* b, StateReader& r, const char** why) {
    mb_board_t n = *b;
    for (auto& v : n.via) {
        r.raw(&v.ddrb, 6);
        v.t1_latch = r.u16(), v.t1_counter = r.u16(), v.t2_latch = r.u16(), v.t2_counter = r.u16();
        v.ier = r.u8(), v.ifr = r.u8(), v.acr = r.u8(), v.t1_state = r.u8(), v.t2_state = r.u8(), v.t1_expired = r.u8();
        if (v.t1_state > 3 || v.t2_state > 3 || v.t1_expired > 1 || (v.ier & 0x80) || (v.ifr & 0x80))
            *why = "an adapter's state is out of range";
    }
    for (auto& g : n.ay) {
        for (auto& t : g.tone) t = r.u16();
        g.env_period = r.u16();
        r.raw(g.ampl, 3);
        g.noise_period = r.u8(), g.mixer = r.u8(), g.env_shape = r.u8(), g.last_portb = r.u8(), g.latched = r.u8();
        g.event_count = r.u8();
        // Returns at once, because the count bounds the writes into events below; other faults are
        // noted and reading goes on.
        if (g.event_count > MB_EVENTS) {
            *why = "a sound generator has more queued changes than it holds";
            return false;
        }
        for (int i = 0; i < g.event_count; ++i) {
            g.events[i].reg = r.u8(), g.events[i].value = r.u8(), g.events[i].time = r.u64();
            if (g.events[i].reg > 13) *why = "a queued change names a register that does not exist";
        }
        for (int ch = 0; ch < 3; ++ch) g.ch_phase[ch] = r.f64(), g.ch_state[ch] = r.u32();
        g.noise_phase = r.f64(), g.noise_out = r.u8(), g.noise_state = r.u8();
        g.env_phase = r.f64(), g.env_state = r.u8();
        bool bad = g.noise_out > 1 || g.noise_state > 6 || g.env_state > 0x3F || g.latched > 15 || g.env_shape > 15;
        for (int ch = 0; ch < 3; ++ch) bad |= (g.tone[ch] >> 12) != 0 || g.ampl[ch] > 31 || (g.ch_state[ch] & 0x1FFFFFFF);
        // Periods follow from the registers; phases must lie inside them.
        const uint16_t tone[3] = {g.tone[0], g.tone[1], g.tone[2]};
        const uint16_t env = g.env_period;
        const uint8_t noise = g.noise_period;
        // The same formulas as in ay3Apply; a change there must be made here too.
        for (int ch = 0; ch < 3; ++ch) g.ch_half[ch] = 8.0 * std::max(1, tone[ch] & 0xFFF) / g.clock;
        g.noise_half = 8.0 * noise / g.clock;
        g.env_period_s = 256.0 * std::max<int>(1, env) / g.clock;
        // Rejects NaN and infinity as well: an infinite phase would never fall below its period in
        // renderOne's loops.
        auto inside = [](double phase, double period) { return std::isfinite(phase) && phase >= 0 && phase <= period; };
        for (int ch = 0; ch < 3; ++ch) bad |= !inside(g.ch_phase[ch], g.ch_half[ch]);
        bad |= !inside(g.noise_phase, std::max(g.noise_half, 1.0)) || !inside(g.env_phase, g.env_period_s);
        if (bad) *why = "a sound generator's state is out of range";
    }
    r.raw(n.pins, 4);
    n.accumulator = r.u64(), n.units_since_render = r.u64(), n.last_time = r.u64();
    if (n.accumulator > n.step) *why = "the board's clock is out of range";
    if (n.units_since_render > uint64_t(1) << 40) *why = "the board's clock is out of range";
    // If the reader itself failed, this returns false with *why still null, and the caller
    // supplies its own message.
    if (*why || !r.ok()) return false;
    *b = n;
    return true;
}

}  // namespace vantile::apple2
