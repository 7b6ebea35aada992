/*
 * Runs the M37710 core: it dispatches opcodes, takes interrupts, counts timers and A/D
 * conversions, serves the on-chip registers and saves or restores the state. The run loop cuts the
 * requested cycles into slices that end at the nearest deadline, then charges the slice to the
 * deadlines. Expiries raise requests in irq_pending and in bit 3 of the line's control register,
 * and the next slice looks at them before its first instruction. Register writes that start a
 * timer or conversion cut the current slice short. The handler table depends on the M and X flags,
 * so code that changes them must select it again.
 */
#include "systems/namco22/m37710/M37710.hpp"

#include "emukit/StateSerializer.hpp"

#include <bit>
#include <cstring>

namespace vantile::namco22 {

static_assert(std::endian::native == std::endian::little, "the saved record is the fields' raw little-endian bytes");

namespace {

// Special function register 0x70 + k controls this interrupt line.
constexpr int kIntControlLines[16] = {4, 7, 8, 5, 6, 16, 15, 14, 13, 12, 11, 10, 9, 19, 18, 17};
// Oscillator ticks per count of a timer, by the count source bits 6-7 of its mode.
constexpr int64_t kTimerScales[4] = {2, 16, 64, 512};
// The slowest source with a full 16-bit count: 512 * (65535 + 1) ticks. check_record uses it as
// the upper bound for timer values.
constexpr int64_t kMaxTimerPeriod = 512 * 65536;
// The oscillator ticks twice per CPU cycle: timers and the A/D converter count ticks.
constexpr int64_t kTicksPerCycle = 2;

uint32_t vector_of(int line) { return 0xFFCE + 2 * static_cast<uint32_t>(line); }

// A port's direction register lies two addresses above its data register: 0x02 is port 0 data and
// 0x04 its direction. On -1 the direction argument is left untouched.
int port_of(uint32_t addr, bool& direction) {
    static constexpr uint8_t data[9] = {0x02, 0x03, 0x06, 0x07, 0x0A, 0x0B, 0x0E, 0x0F, 0x12};
    for (int p = 0; p < 9; ++p) {
        if (addr == data[p]) {
            direction = false;
            return p;
        }
        if (addr == static_cast<uint32_t>(data[p] + 2u)) {
            direction = true;
            return p;
        }
    }
    return -1;
}

}  // namespace

M37710CPU::M37710CPU(uint32_t clock, ns22_mcu_bus& bus, bool ext)
    : Namco22Processor(clock), external_bus(ext), bus_(bus) {
    handlers = m37710_handler_set(0);
}

void M37710CPU::deviceStart() {
    A = AH = B = BH = X = Y = XH = YH = S = PC = PPC = PB = DB = D = 0;
    reserved0 = 0;
    flag_m = flag_x = flag_n = flag_v = flag_d = flag_i = flag_z = flag_c = 0;
    irq_pending = IPL = IR = im = im2 = 0;
    std::memset(reserved1, 0, sizeof reserved1);
    stopped = 0;
    icount = 0;
    std::memset(port_latch, 0, sizeof port_latch);
    std::memset(port_dir, 0, sizeof port_dir);
    ad_control = ad_sweep = 0;
    std::memset(ad_result, 0, sizeof ad_result);
    std::memset(uart_mode, 0, 2);
    std::memset(uart_baud, 0, 2);
    std::memset(uart_ctrl0, 0, 2);
    std::memset(uart_ctrl1, 0, 2);
    count_start = one_shot_start = up_down = 0;
    std::memset(timer_reg, 0, sizeof timer_reg);
    std::memset(timer_mode, 0, sizeof timer_mode);
    std::memset(updown_pin, 0, sizeof updown_pin);
    proc_mode = wdt_freq = 0;
    std::memset(int_control, 0, sizeof int_control);
    for (int t = 0; t < 8; ++t) {
        timer_reload[t] = 0;
        // -1 marks a timer that is not running; from 0 up, the value is the ticks left.
        timer_deadline[t] = -1;
    }
    ad_deadline = -1;
    icount_ptr_ = &icount;
    if (!saved_items().empty()) return;  // a second start keeps the one record layout

    // Registration order is the record's format. check_record reads these 32 words by position, so
    // a field added or moved here must be moved there too.
    for (uint32_t* r : {&A, &AH, &B, &BH, &X, &Y, &XH, &YH, &S, &PC, &PPC, &PB, &DB, &D, &reserved0, &flag_m, &flag_x,
                        &flag_n, &flag_v, &flag_d, &flag_i, &flag_z, &flag_c, &irq_pending, &IPL, &IR, &im, &im2,
                        &reserved1[0], &reserved1[1], &reserved1[2], &stopped})
        save_item(r, 4);
    save_item(port_latch, 11);
    save_item(port_dir, 11);
    save_item(&ad_control, 1);
    save_item(&ad_sweep, 1);
    save_item(ad_result, 16);
    save_item(uart_mode, 2);
    save_item(uart_baud, 2);
    save_item(uart_ctrl0, 2);
    save_item(uart_ctrl1, 2);
    save_item(&count_start, 1);
    save_item(&one_shot_start, 1);
    save_item(&up_down, 1);
    save_item(timer_reg, 16);
    save_item(timer_mode, 8);
    for (auto& r : timer_reload) save_item(&r, 8);
    save_item(updown_pin, 32);
    save_item(&proc_mode, 1);
    save_item(&wdt_freq, 1);
    save_item(int_control, 20);
}

// These 88 bytes are the tail of the record. check_record reads them last, so they must be
// registered after the items of deviceStart.
void M37710CPU::save_extra() {
    save_item(timer_deadline, 64);
    save_item(&ad_deadline, 8);
    save_item(&ad_overshoot, 8);
    save_item(&total_cycles, 8);
}

// A reset is partial: timer counts, port latches and conversion results survive, and several
// control registers lose only some of their bits.
void M37710CPU::deviceReset() {
    for (int t = 0; t < 8; ++t) {
        timer_reload[t] = 0;
        timer_deadline[t] = -1;
    }
    stopped = 0;
    std::memset(port_dir, 0, sizeof port_dir);
    // Keeps the channel number and drops the running bit 0x40 along with the deadline. If that bit
    // stayed set, ad_control_w would take the next start for a conversion already under way and
    // schedule nothing.
    ad_control &= 0x07;
    ad_sweep = static_cast<uint8_t>((ad_sweep & 0x20) | 3);
    ad_deadline = -1;
    for (int u = 0; u < 2; ++u) {
        uart_mode[u] = 0;
        uart_ctrl0[u] = static_cast<uint8_t>((uart_ctrl0[u] & 0xE0) | 8);
        uart_ctrl1[u] = 2;
    }
    count_start = 0;
    one_shot_start &= 0xE0;
    up_down = 0;
    std::memset(timer_mode, 0, sizeof timer_mode);
    proc_mode = 0;
    wdt_freq &= 0xFE;
    // Clears the priority level in bits 0-2 and the request in bit 3, which must agree with
    // irq_pending being emptied below.
    for (int l = 0; l <= 16; ++l) int_control[l] &= 0xF0;
    for (int l = 17; l <= 19; ++l) int_control[l] &= 0xC0;
    flag_m = flag_x = 0;
    IPL = 0;
    flag_d = 0;
    flag_i = 4;
    irq_pending = 0;
    PB = DB = D = 0;
    // The stack pointer moves to page 1 and keeps its low byte: 0x0ABC becomes 0x01BC.
    S = 0x100 | (S & 0xFF);
    AH = A & 0xFF00;
    A &= 0xFF;
    BH = B & 0xFF00;
    B &= 0xFF;
    XH = X & 0xFF00;
    X &= 0xFF;
    YH = Y & 0xFF00;
    Y &= 0xFF;
    m37710i_set_execution_mode(0);
    PC = rd16(0xFFFE);
}

void M37710CPU::m37710i_set_execution_mode(unsigned mode) { handlers = m37710_handler_set(mode & 3); }

void M37710CPU::set_ps(uint32_t p) {
    flag_n = p & 0xFF;
    flag_v = (p << 1) & 0x1FE;
    flag_d = p & 8;
    flag_z = (p & 2) ? 0 : 1;
    flag_c = (p << 8) & 0x100;
    // Registers are split only when M changes. With A = 0x1234, setting M leaves 0x34 in A and
    // 0x1200 in AH, and clearing it joins them again. Splitting a second time would overwrite AH
    // with 0 and lose the high byte.
    if ((p & 0x20) && !flag_m) {
        AH = A & 0xFF00;
        A &= 0xFF;
        BH = B & 0xFF00;
        B &= 0xFF;
        flag_m = 0x20;
    } else if (!(p & 0x20) && flag_m) {
        A |= AH;
        B |= BH;
        AH = BH = 0;
        flag_m = 0;
    }
    if ((p & 0x10) && !flag_x) {
        XH = X & 0xFF00;
        X &= 0xFF;
        YH = Y & 0xFF00;
        Y &= 0xFF;
        flag_x = 0x10;
    } else if (!(p & 0x10) && flag_x) {
        X |= XH;
        Y |= YH;
        XH = YH = 0;
        flag_x = 0;
    }
    // Must follow the flag changes above, since the handlers are chosen by the register widths.
    m37710i_set_execution_mode(mode());
    flag_i = p & 4;
}

// --- Interrupts ---------------------------------------------------------------------

void M37710CPU::m37710_set_irq_line(int line, int state) {
    if (line < 0 || line > 19) return;
    if (state == 1 || state == 2) {
        irq_pending |= 1u << line;
        // Bit 3 mirrors irq_pending so that the program can read the request from the control
        // register. Nothing is entered here; the request waits for the next m37710i_update_irqs.
        int_control[line] |= 8;
    } else if (state == 0) {
        irq_pending &= ~(1u << line);
        int_control[line] &= static_cast<uint8_t>(~8);
    }
}

void M37710CPU::m37710i_update_irqs() {
    // An entry's own pushes may land on the interrupt control registers when the stack
    // sits there; the requests they change are looked at after the entry, not inside it.
    if (!irq_pending || entering || flag_i) return;
    int chosen = -1;
    unsigned best = 0;
    for (int line = 19; line >= 0; --line) {
        if (!(irq_pending & (1u << line))) continue;
        const unsigned level = int_control[line] & 7;
        if (level > best && level > IPL) {
            chosen = line;
            best = level;
        }
    }
    if (chosen >= 0) enter_line(chosen, best);
}

// The 13-cycle entry both interrupt kinds share: the bank, PC, IPL and status stacked,
// then I set.
void M37710CPU::stack_entry() {
    icount -= 13;
    auto push = [this](uint32_t v) {
        wr8(S, static_cast<uint8_t>(v));
        S = (S - 1) & 0xFFFF;
    };
    entering = true;
    // PB holds the bank in bits 16-23, hence the shift. IPL is stacked with its old value, so
    // callers must change it only after this method.
    push(PB >> 16);
    push(PC >> 8);
    push(PC);
    push(IPL);
    push(get_ps());
    entering = false;
    flag_i = 4;
}

void M37710CPU::enter_line(int line, unsigned level) {
    // Ends the halt state kept in bit 0; bit 1 stays as it was.
    stopped &= ~1u;
    irq_pending &= ~(1u << line);
    int_control[line] &= static_cast<uint8_t>(~8);
    stack_entry();
    // From here on only a line with a higher level can interrupt, once the handler clears I.
    IPL = level;
    PB = 0;
    PC = rd16(vector_of(line));
}

// The argument is the address of the pointer, not of the routine. Unlike enter_line, this leaves
// IPL, the halt state and the requests alone.
void M37710CPU::m37710i_interrupt_software(uint32_t vector) {
    stack_entry();
    PB = 0;
    PC = rd16(vector & 0xFFFFFF);
}

void M37710CPU::execute_set_input(int line, int state) {
    if (line == 4 || (line >= 17 && line <= 19)) {
        m37710_set_irq_line(line, state);
    } else if (line >= 25 && line <= 32) {
        const int t = line - 25;
        // An external pulse counts only for a started timer whose mode bits 0-1 are 1, and only
        // when the line is raised.
        if (state == 0 || !(count_start & (1 << t)) || (timer_mode[t] & 3) != 1) return;
        bool up = false;
        // Timers 0-4 can count up, by their pin or by the up_down register as mode bit 4 selects.
        // Timers 5-7 count down. Adding 0xFFFF and cutting to 16 bits subtracts one, so 0 wraps to
        // 0xFFFF.
        if (t < 5) up = (timer_mode[t] & 0x10) ? updown_pin[t] != 0 : (up_down & (1 << t)) != 0;
        timer_reg[t] = static_cast<uint16_t>(timer_reg[t] + (up ? 1 : 0xFFFF));
    } else if (line >= 33 && line <= 40) {
        updown_pin[line - 33] = state != 0 ? 1 : 0;
    }
}

// --- Run loop -----------------------------------------------------------------------

void M37710CPU::execute_run() {
    m37710i_update_irqs();
    // Read after the interrupt check, so an entry's 13 cycles are already taken off. A slice of
    // 100 then leaves a budget of 87, and if 90 are used icount ends at -3 and run counts 103.
    const int budget = icount;
    const int used = execute(budget);
    icount = budget - used;
}

int M37710CPU::execute(int cycles) {
    // A halted core uses up the whole budget, so deadlines keep advancing and a timer request can
    // still wake it.
    if (stopped) return cycles;
    icount = cycles;
    // At least one instruction runs even if an interrupt entry has already driven the budget below
    // zero. The last instruction may overrun, so the result can exceed the request.
    do {
        PPC = PC;
        const uint8_t op = rd8(PB | PC);
        PC = (PC + 1) & 0xFFFF;
        IR = op;
        // The table is looked up again for each opcode, because the previous one may have changed
        // the register widths.
        handlers.main[op](*this);
    } while (icount > 0);
    return cycles - icount;
}

// Returns the cycles really executed, which can exceed the request by the tail of the last
// instruction; a request below 1 runs nothing.
int M37710CPU::run(int cycles) {
    if (cycles < 1) return 0;
    int64_t done = 0;
    for (;;) {
        int64_t nearest = -1;
        if (ad_deadline >= 0) nearest = ad_deadline;
        for (int64_t d : timer_deadline)
            if (d >= 0 && (nearest < 0 || d < nearest)) nearest = d;
        int64_t slice = cycles - done;
        // Rounds the ticks up to whole cycles so that the deadline is reached within the slice: 5
        // ticks need 3 cycles. A deadline of 0 still gets one cycle.
        if (nearest >= 0) slice = std::min<int64_t>(slice, nearest == 0 ? 1 : (nearest + 1) >> 1);
        icount = slice_cycles = static_cast<int32_t>(slice);
        execute_run();
        const int64_t executed = static_cast<int64_t>(slice_cycles) - icount;
        // With both at zero, a register write between slices counts no executed cycles and starts
        // its full period from there.
        slice_cycles = icount = 0;
        total_cycles += executed;
        const int64_t ticks = kTicksPerCycle * executed;
        for (int t = 0; t < 8; ++t) {
            if (timer_deadline[t] < 0) continue;
            timer_deadline[t] -= ticks;
            if (timer_deadline[t] > 0) continue;
            const int line = 16 - t;
            // Reload must not be zero, as it is the divisor below. With a reload of 100 and a
            // deadline of -250, three periods are added and 50 ticks remain, so lateness does not
            // shift the timer's phase.
            const int64_t reload = timer_reload[t];
            // Several expiries within one slice make one request.
            timer_deadline[t] += ((-timer_deadline[t]) / reload + 1) * reload;
            int_control[line] |= 8;
            irq_pending |= 1u << line;
        }
        if (ad_deadline >= 0) {
            ad_deadline -= ticks;
            // A slice longer than a conversion (a long RLA) completes every conversion
            // that fell due, as if the slice had been cut at each.
            while (ad_deadline <= 0 && ad_complete(ad_deadline)) {
            }
        }
        done += executed;
        if (done >= cycles) return static_cast<int>(done);
    }
}

// Completes the running conversion, r ticks late (r <= 0). True when the next one of a
// repeat or sweep was scheduled.
bool M37710CPU::ad_complete(int64_t r) {
    ad_deadline = -1;
    ad_overshoot = r;
    const int ch = ad_control & 7;
    // The input is sampled when the conversion completes, not when it starts. A channel without a
    // source gives 0.
    ad_result[ch] = analog_in[ch] ? analog_in[ch]() : 0;
    uint8_t c = ad_control;
    if (c & 0x10) c = static_cast<uint8_t>((c & 0xF8) | ((ch + 1) & 7));
    ad_control = c;
    const int64_t period = (c & 0x80) ? kADTicks / 2 : kADTicks;
    // Bit 3 repeats without end. Otherwise bit 4 sweeps until the channel just converted is the
    // last one, 2 * n + 1 for the low sweep bits n: 0 stops after channel 1, 3 after channel 7.
    bool next = false;
    if (c & 0x08)
        next = true;
    else if (c & 0x10)
        next = ch != 2 * (ad_sweep & 3) + 1;
    if (next) {
        // The overshoot is zero or negative, so a late completion shortens the next conversion. If
        // the result is still not positive, the loop in run completes that one as well.
        ad_deadline = ad_overshoot + period;
        if (ad_deadline <= 0) ad_overshoot = ad_deadline;  // keeps the overshoot within one conversion
        return true;
    }
    // Whatever lies more than a conversion behind is of no further use.
    if (ad_overshoot <= -period) ad_overshoot = ad_overshoot % period;
    // The request comes only when the sequence ends; repeating conversions raise none. Bit 6 is
    // then cleared, so that a later write with it set counts as a new start.
    irq_pending |= 1u << 4;
    int_control[4] |= 8;
    ad_control = static_cast<uint8_t>(c & 0xB7);
    return false;
}

// --- Special function registers -----------------------------------------------------

uint8_t M37710CPU::internal_r(uint32_t addr) {
    addr &= 0x7F;
    bool dir = false;
    const int p = port_of(addr, dir);
    if (p >= 0) {
        // With an external bus, ports 0-3 read as 0 in both their registers, and internal_w
        // ignores writes to them.
        if (external_bus && p < 4) return 0;
        if (dir) return port_dir[p];
        if (port_dir[p] == 0xFF) return port_latch[p];
        const uint8_t pins = port_in[p] ? port_in[p]() : 0xFF;
        // Output bits come from the latch and input bits from the pins. With direction 0x0F, latch
        // 0x35 and pins 0xA2, the result is 0xA5.
        return static_cast<uint8_t>((port_latch[p] & port_dir[p]) | (pins & ~port_dir[p]));
    }
    if (addr >= 0x20 && addr <= 0x2F) {
        const uint16_t v = ad_result[(addr - 0x20) / 2];
        return static_cast<uint8_t>((addr & 1) ? v >> 8 : v);
    }
    if (addr >= 0x46 && addr <= 0x55) {
        const uint16_t v = timer_reg[(addr - 0x46) / 2];
        return static_cast<uint8_t>((addr & 1) ? v >> 8 : v);
    }
    if (addr >= 0x56 && addr <= 0x5D) return timer_mode[addr - 0x56];
    if (addr >= 0x70) return int_control[kIntControlLines[addr - 0x70]];
    // Registers without a case read as 0, including some that internal_w stores, such as the baud
    // values and the one-shot register.
    switch (addr) {
    case 0x1E: return ad_control;
    case 0x1F: return ad_sweep;
    case 0x30: return uart_mode[0];
    case 0x38: return uart_mode[1];
    case 0x34: return uart_ctrl0[0];
    case 0x3C: return uart_ctrl0[1];
    case 0x35: return uart_ctrl1[0];
    case 0x3D: return uart_ctrl1[1];
    case 0x40: return count_start;
    case 0x44: return up_down & 0x1F;
    case 0x5E: return proc_mode & 0xF7;
    case 0x61: return wdt_freq;
    default: return 0;
    }
}

void M37710CPU::internal_w(uint32_t addr, uint8_t v) {
    addr &= 0x7F;
    bool dir = false;
    const int p = port_of(addr, dir);
    if (p >= 0) {
        if (external_bus && p < 4) return;
        if (dir) {
            port_dir[p] = v;
        } else {
            // The callback receives output bits only, and is not called while the port is all
            // input.
            if (port_dir[p] && port_out[p]) port_out[p](v & port_dir[p]);
            port_latch[p] = v;
        }
        return;
    }
    if (addr >= 0x46 && addr <= 0x55) {
        // A running timer keeps the period count_start_w gave it; a value written here takes
        // effect at the next start.
        uint16_t& r = timer_reg[(addr - 0x46) / 2];
        r = (addr & 1) ? static_cast<uint16_t>((r & 0x00FF) | (v << 8)) : static_cast<uint16_t>((r & 0xFF00) | v);
        return;
    }
    if (addr >= 0x56 && addr <= 0x5D) {
        timer_mode[addr - 0x56] = v;
        return;
    }
    if (addr >= 0x70) {
        int_control[kIntControlLines[addr - 0x70]] = v;
        // Raising the level of a waiting line can enter its interrupt right here, in the middle of
        // the storing instruction.
        m37710i_update_irqs();
        return;
    }
    switch (addr) {
    case 0x1E: ad_control_w(v); break;
    case 0x1F: ad_sweep = v; break;
    case 0x30: uart_mode[0] = v; break;
    case 0x38: uart_mode[1] = v; break;
    case 0x31: uart_baud[0] = v; break;
    case 0x39: uart_baud[1] = v; break;
    case 0x34:
    case 0x3C: {
        uint8_t& r = uart_ctrl0[addr == 0x3C];
        // Bit 3 cannot be written by the program; it keeps the value set at reset.
        r = static_cast<uint8_t>((r & 0x08) | (v & ~0x08));
        break;
    }
    case 0x35:
    case 0x3D: {
        uint8_t& r = uart_ctrl1[addr == 0x3D];
        // With bit 2 clear, the upper four bits are dropped too: 0xF2 written with 0x00 becomes
        // 0x02, while 0x04 gives 0xF6.
        const uint8_t mask = (v & 4) ? 0xFA : 0x0A;
        r = static_cast<uint8_t>((r & mask) | (v & 0x05));
        break;
    }
    case 0x40: count_start_w(v); break;
    case 0x42: one_shot_start = v; break;
    case 0x44: up_down = v; break;
    case 0x5E: proc_mode = v; break;
    case 0x61: wdt_freq = v; break;
    default: break;
    }
}

// Clearing bit 6 cancels a conversion and a change from 0 to 1 starts one. Writing it as 1 during
// a conversion changes the control bits but leaves the deadline running.
void M37710CPU::ad_control_w(uint8_t v) {
    if (!(v & 0x40)) {
        ad_deadline = -1;
    } else if (!(ad_control & 0x40)) {
        const int32_t executed = slice_cycles - icount;
        // run will subtract the ticks of the whole slice, including those before this write, so
        // they are added in advance: 60 ticks if 30 cycles have passed. Shrinking the slice to the
        // executed part and zeroing icount ends it after this instruction without altering the
        // cycle count.
        ad_deadline = ((v & 0x80) ? kADTicks / 2 : kADTicks) + kTicksPerCycle * static_cast<int64_t>(executed);
        slice_cycles = executed;
        icount = 0;
        // A sweep starts from channel 0 whatever channel was written.
        if (v & 0x10) v &= 0xF8;
    }
    ad_control = v;
}

void M37710CPU::count_start_w(uint8_t v) {
    const uint8_t old = count_start;
    count_start = v;
    for (int t = 0; t < 8; ++t) {
        if (!(v & (1 << t)) || (old & (1 << t))) continue;
        // Only mode 0 timers run on the clock. A zero count on the fastest source is not scheduled
        // either.
        if ((timer_reg[t] == 0 && (timer_mode[t] >> 6) == 0) || (timer_mode[t] & 3) != 0) continue;
        // A count of 99 on source 1 gives 16 * 100 = 1600 ticks, or 800 cycles.
        const int64_t period = kTimerScales[timer_mode[t] >> 6] * (static_cast<int64_t>(timer_reg[t]) + 1);
        // Stays correct when one write starts several timers: after the first, slice_cycles equals
        // the executed cycles and icount is 0, so the difference is unchanged.
        const int32_t executed = slice_cycles - icount;
        timer_deadline[t] = period + kTicksPerCycle * static_cast<int64_t>(executed);
        slice_cycles = executed;
        icount = 0;
        timer_reload[t] = period;
    }
}

// --- Saved record -------------------------------------------------------------------

std::vector<uint8_t> M37710CPU::save_record() const {
    // The record is the items' bytes in registration order, with no header or lengths, so only its
    // size and field ranges can be checked.
    StateWriter w;
    for (const auto& item : saved_items()) w.raw(item.data, item.size);
    return w.data;
}

// Returns an empty string for a usable record and the reason otherwise. It reads only the given
// bytes, so a rejected record leaves the core unchanged.
std::string M37710CPU::check_record(std::span<const uint8_t> rec) {
    if (rec.size() != kRecordSize)
        return "M37710 record is " + std::to_string(rec.size()) + " bytes, expected " + std::to_string(kRecordSize);
    StateReader r(rec);
    uint32_t w[32];
    for (auto& v : w) v = r.u32();
    // Names the words by position, in the same order as the register list in deviceStart.
    enum { iA, iAH, iB, iBH, iX, iY, iXH, iYH, iS, iPC, iPPC, iPB, iDB, iD, iRes0, iM, iXf, iN, iV, iDf, iI, iZ, iC,
           iPend, iIPL, iIR, iIm, iIm2, iRes1, iRes2, iRes3, iStopped };
    const uint32_t m = w[iM], x = w[iXf];
    if (m != 0 && m != 0x20) return "M37710 record: M flag field is not 0 or 0x20";
    if (x != 0 && x != 0x10) return "M37710 record: X flag field is not 0 or 0x10";
    if (w[iDf] != 0 && w[iDf] != 8) return "M37710 record: D flag field is not 0 or 8";
    if (w[iI] != 0 && w[iI] != 4) return "M37710 record: I flag field is not 0 or 4";
    for (int i : {iA, iB, iS, iPC, iPPC, iD})
        if (w[i] > 0xFFFF) return "M37710 record: a 16-bit register holds more than 16 bits";
    for (int i : {iAH, iBH, iXH, iYH})
        if (w[i] & ~0xFF00u) return "M37710 record: a held high byte has bits outside 8-15";
    if (w[iX] > (x ? 0xFFu : 0xFFFFu) || w[iY] > (x ? 0xFFu : 0xFFFFu))
        return "M37710 record: an index register is wider than its mode";
    if ((w[iPB] & ~0xFF0000u) || (w[iDB] & ~0xFF0000u)) return "M37710 record: a bank register is not a bank";
    if (w[iPend] >> 20) return "M37710 record: pending lines above line 19";
    if (w[iIPL] > 7) return "M37710 record: interrupt priority level above 7";
    if (w[iIR] > 0xFF) return "M37710 record: opcode above 0xFF";
    if (w[iRes0] || w[iRes1] || w[iRes2] || w[iRes3]) return "M37710 record: reserved words are not 0";
    if (w[iStopped] > 3) return "M37710 record: halt state above 3";
    // These fields may hold any byte value, so they are only stepped over; the sizes must match
    // the items registered from port_latch to timer_mode.
    std::vector<uint8_t> skip(11 + 11 + 1 + 1 + 16 + 8 + 3 + 16 + 8);
    r.raw(skip.data(), static_cast<int64_t>(skip.size()));
    int64_t reload[8];
    for (auto& v : reload) v = r.i64();
    for (int i = 0; i < 8; ++i)
        if (r.u32() > 1) return "M37710 record: an up-down pin is not 0 or 1";
    r.raw(skip.data(), 2 + 20);
    int64_t deadline[8];
    for (auto& v : deadline) v = r.i64();
    const int64_t ad_dl = r.i64(), ad_over = r.i64(), total = r.i64();
    if (!r.ok() || r.remaining() != 0) return "M37710 record: truncated";
    for (int t = 0; t < 8; ++t) {
        if (reload[t] < 0 || reload[t] > kMaxTimerPeriod) return "M37710 record: timer reload out of range";
        if (deadline[t] < -1 || deadline[t] > kMaxTimerPeriod) return "M37710 record: timer deadline out of range";
        // run divides by the reload when a deadline expires, so a running timer with a zero reload
        // must be refused here.
        if (deadline[t] >= 0 && reload[t] < 2) return "M37710 record: running timer without a period";
    }
    if (ad_dl < -1 || ad_dl > kADTicks) return "M37710 record: A/D deadline out of range";
    if (ad_over > 0 || ad_over <= -kADTicks) return "M37710 record: A/D overshoot out of range";
    if (total < 0) return "M37710 record: negative cycle count";
    return {};
}

bool M37710CPU::restore_record(std::span<const uint8_t> rec, std::string* error) {
    std::string why = check_record(rec);
    // check_record compares with a constant, while this compares with the items really registered.
    // It keeps the copy loop within the record and makes sure each item is filled.
    if (why.empty() && saved_size() != rec.size()) why = "M37710 record: the core's items do not make a full record";
    if (!why.empty()) {
        if (error) *error = why;
        return false;
    }
    size_t at = 0;
    for (const auto& item : saved_items()) {
        std::memcpy(item.data, rec.data() + at, item.size);
        at += item.size;
    }
    // The handler table is not part of the record, so it has to be chosen again from the restored
    // flags.
    m37710_restore_state();
    return true;
}

void M37710CPU::m37710_restore_state() { m37710i_set_execution_mode(mode()); }

uint32_t M37710CPU::get_reg(int reg) const {
    switch (reg) {
    case -2: return PPC;
    case 1: return PC;
    case 2: return S;
    case 3: return get_ps();
    // Joins the low byte with the high byte held aside, so the full 16 bits show in either width.
    case 4: return A | AH;
    case 5: return B | BH;
    case 6: return X;
    case 7: return Y;
    case 8: return PB >> 16;
    case 9: return DB >> 16;
    case 10: return D;
    case 13: return irq_pending;
    default: return 0;
    }
}

// Not a full mirror of get_reg: PPC, the bank registers and D are ignored here.
void M37710CPU::set_reg(int reg, uint32_t value) {
    switch (reg) {
    case 1: PC = value & 0xFFFF; break;
    case 2: S = value & 0xFFFF; break;
    case 3: set_ps(value); break;
    // Written as the width holds the register: with M set A and B keep their low byte
    // and the high byte goes aside; with X set X and Y take the low byte only.
    case 4:
    case 5: {
        uint32_t& r = reg == 4 ? A : B;
        uint32_t& high = reg == 4 ? AH : BH;
        if (flag_m) {
            r = value & 0xFF;
            high = value & 0xFF00;
        } else {
            r = value & 0xFFFF;
        }
        break;
    }
    case 6: X = value & (flag_x ? 0xFFu : 0xFFFFu); break;
    case 7: Y = value & (flag_x ? 0xFFu : 0xFFFFu); break;
    case 13: m37710_set_irq_line(19, value != 0); break;
    default: break;
    }
}

}  // namespace vantile::namco22
