// TMP95C061 on-chip peripherals and the execution loop that steps them after every
// instruction.
#include "cpu/tlcs900/TMP95C061.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vantile::tlcs900 {

namespace {

// One interrupt request line. `reg` less 0x70 indexes `inte`, and each `inte` byte serves two
// sources: bit 0x80 goes with the level in bits 4-6, bit 0x08 with the level in bits 0-2.
struct irq_source {
    uint8_t reg;  // 0x70-0x7A
    uint8_t bit;  // 0x80 or 0x08
    // Low byte of the vector's address: 0x40 means the handler's address is read from 0xFFFF40.
    uint8_t vector;
};
// Scanned from the highest vector down, so among equal levels the lowest vector wins.
constexpr irq_source tmp95c061_irq_vector_map[22] = {
    {0x7A, 0x80, 0x80}, {0x7A, 0x08, 0x7C}, {0x79, 0x80, 0x78}, {0x79, 0x08, 0x74}, {0x70, 0x80, 0x70},
    {0x78, 0x80, 0x6C}, {0x78, 0x08, 0x68}, {0x77, 0x80, 0x64}, {0x77, 0x08, 0x60}, {0x76, 0x80, 0x5C},
    {0x76, 0x08, 0x58}, {0x75, 0x80, 0x54}, {0x75, 0x08, 0x50}, {0x74, 0x80, 0x4C}, {0x74, 0x08, 0x48},
    {0x73, 0x80, 0x44}, {0x73, 0x08, 0x40}, {0x72, 0x80, 0x38}, {0x72, 0x08, 0x34}, {0x71, 0x80, 0x30},
    {0x71, 0x08, 0x2C}, {0x70, 0x08, 0x28}};

// The source of each vector (by vector / 4, as micro-DMA names them), null where none.
constexpr std::array<const irq_source*, 64> sources_by_vector = [] {
    // The vectors run from 0x28 to 0x80, so entries 10 to 32 can be filled; the others stay null,
    // as does 15 (0x3C), which has no source.
    std::array<const irq_source*, 64> table{};
    for (const auto& s : tmp95c061_irq_vector_map) table[s.vector / 4] = &s;
    return table;
}();

// Null for a vector that is not a multiple of four, lies past the table or has no source, so
// callers must test the result. 0x70 gives entry 28, bit 0x80 of `inte[0]`.
const irq_source* source_of_vector(unsigned vector) {
    return vector % 4 == 0 && vector / 4 < sources_by_vector.size() ? sources_by_vector[vector / 4] : nullptr;
}

}  // namespace

TMP95C061::TMP95C061(uint32_t clock_hz) { clock = clock_hz; }

// Forgets the recorded line levels, so a line that is high at its next `execute_set_input` counts
// as a rising edge again.
void TMP95C061::device_resolve_objects() {
    nmi_pending = 0;
    for (auto& level : input_level) level = 0;
}

// `timer_tick_limit` needs no saving, since `execute_run` works it out afresh from `trun` and the
// prescaler when it starts.
void TMP95C061::deviceStart() {
    TLCS900::deviceStart();
    save_item(port_latch);
    save_item(port_cr);
    save_item(port_fc);
    save_item(trun);
    save_item(treg);
    save_item(t01mod);
    save_item(t23mod);
    save_item(tffcr);
    save_item(trdc);
    save_item(tff1);
    save_item(tff3);
    save_item(treg16);
    save_item(cap);
    save_item(t4mod);
    save_item(t5mod);
    save_item(t4ffcr);
    save_item(t5ffcr);
    save_item(t45cr);
    save_item(pg0reg);
    save_item(pg1reg);
    save_item(pg01cr);
    save_item(wdmod);
    save_item(sc0cr);
    save_item(sc1cr);
    save_item(sc0mod);
    save_item(sc1mod);
    save_item(br0cr);
    save_item(br1cr);
    save_item(ode);
    save_item(adreg);
    save_item(admod);
    save_item(inte);
    save_item(iimc);
    save_item(dmav);
    save_item(bcs);
    save_item(bexcs);
    save_item(msar);
    save_item(mamr);
    save_item(drefcr);
    save_item(dmemcr);
}

// The base class resets first, then the peripherals get their start values. `treg`, `treg16`,
// `cap` and `adreg` are not touched, so their contents survive a reset.
void TMP95C061::deviceReset() {
    TLCS900H::deviceReset();
    ad_cycles_left = 0;
    timer_prescaler = 0;
    drop_owed_timer_cycles();
    for (int i = 0; i < 4; ++i) timer_ticks[i] = 0;
    // In the order of the port enum. Port 9 is given its own latch back and so keeps it. The
    // latches are set directly, without the write callbacks, so the handlers hear nothing of a
    // reset.
    const uint8_t latches[PORT_COUNT] = {0x00, 0xFF, 0x3D, 0x3B, 0xFF, 0x3F, port_latch[PORT_9], 0x0F, 0xFF};
    for (int i = 0; i < PORT_COUNT; ++i) {
        port_latch[i] = latches[i];
        port_cr[i] = port_fc[i] = 0;
    }
    // Bits 2 and 3 start as outputs driven by the timer flip-flops; with both flip-flops at 0,
    // `port_a_value` gives 0.
    port_cr[PORT_A] = port_fc[PORT_A] = 0x0C;
    trun = t01mod = t23mod = trdc = tff1 = tff3 = 0;
    // Bits 2-3 and 6-7 read as ones, the same pattern a write to 0x25 leaves. Bits 1 and 5 are
    // clear, so timer matches do not toggle the flip-flops yet.
    tffcr = 0xCC;
    t4mod = t5mod = 0x20;
    t4ffcr = t5ffcr = t45cr = pg01cr = 0;
    // Only the upper half is cleared; the lower four bits carry over.
    pg0reg &= 0x0F;
    pg1reg &= 0x0F;
    wdmod = 0x80;
    // Here and in the next three registers bit 7 alone survives the reset.
    sc0cr &= 0x80;
    sc1cr &= 0x80;
    sc0mod &= 0x80;
    sc1mod &= 0x80;
    br0cr = br1cr = ode = admod = iimc = bexcs = 0;
    for (auto& r : inte) r = 0;
    for (auto& r : dmav) r = 0;
    bcs[0] = bcs[1] = bcs[3] = 0;
    bcs[2] = 0x10;
    for (int i = 0; i < 4; ++i) msar[i] = mamr[i] = 0xFF;
    drefcr = 0x00;
    dmemcr = 0x80;
}

// ---- Execution loop ----
// Per step: the interrupt check, the instruction (or a HALT wait), the A/D converter, the
// timers and micro-DMA. While none of them has anything to do (step_checks_due clear) a
// step is the instruction alone; whatever can give them work sets the flag, and a step
// that sets it still runs the checks after its instruction. The timers count the steps'
// cycles as owed and catch up on the step that crosses the next 128-clock tick (the only
// moment anything of theirs can change), or before an on-chip write, or at the end of the run.
void TMP95C061::execute_run() {
    step_checks_due = true;  // inputs, loads and register writes between runs
    timer_tick_limit = next_timer_tick();
    do {
        if (step_checks_due) {
            cycles = 0;
            // A set `irq_check_defer` holds the check back for one step: the other branch clears
            // it and leaves `irq_check_pending` set, so the check happens on the step after.
            if (irq_check_pending && !irq_check_defer) {
                tlcs900_check_irqs();
                irq_check_pending = 0;
            } else {
                irq_check_defer = 0;
            }
            // A halted step still costs 8 cycles, so that time passes for the timers and the A/D
            // converter and one of them can produce a request.
            if (!halted) execute_one();
            else cycles += 8;
            // Must come before `after_instruction`, which spends the owed cycles. What micro-DMA
            // adds to `cycles` afterwards comes off `icount` but is not owed to the timers.
            timer_cycles_owed += cycles;
            after_instruction();
            icount -= cycles;
            if (halted && icount > 0) skip_idle_halted_steps();
        } else {
            // Quiet steps until the budget ends, a timer tick is due or a step asks for
            // the checks; step cycles are never negative.
            const int64_t span = std::min<int64_t>(icount, timer_tick_limit - timer_cycles_owed);
            int64_t spent = 0;  // in a register across the steps
            quiet_span = span;
            do {
                quiet_spent = spent;  // for the timers, should the step write on-chip
                cycles = 0;
                execute_one();
                spent += cycles;
            } while (spent < span && !step_checks_due);
            // Cleared before the batch is added to the owed cycles. If it kept its value, a
            // `sync_timers` call during `after_instruction` would count the batch a second time
            // and run the prescaler ahead.
            quiet_spent = 0;
            quiet_span = 0;
            timer_cycles_owed += spent;
            icount -= static_cast<int32_t>(spent);
            if (step_checks_due || timer_cycles_owed >= timer_tick_limit)
                icount -= after_instruction();  // micro-DMA's share of the last step
        }
    } while (icount > 0);
    // Leaves nothing owed between runs, so the prescaler alone tells how far the timers have come.
    sync_timers();
}

// A halted step with nothing to check only counts its 8 cycles: the steps that follow,
// up to the end of the run or the one that reaches the prescaler's next tick, are
// counted at once, leaving the processor as if each had run on its own.
void TMP95C061::skip_idle_halted_steps() {
    uint32_t vectors;
    std::memcpy(&vectors, dmav, sizeof vectors);
    // Any of these could give a step something to do before the next tick, so the steps must then
    // run one by one.
    if (irq_check_pending || irq_check_defer || ad_cycles_left > 0 || vectors || timer_ticks_waiting() ||
        timer_cycles_owed < 0)
        return;
    // Rounded up, because the last step may overrun the budget. With `icount` at 20 this gives 3
    // steps and leaves -4, just as 20, 12, 4, -4 would one at a time.
    int64_t steps = (static_cast<int64_t>(icount) + 7) / 8;  // a step starts while the budget lasts
    // With a limit of 128 and 8 cycles owed, (128 - 8 - 1) / 8 = 14 steps bring the total to 120;
    // the step that reaches 128 is left to the main loop, which advances the timers.
    if (trun) steps = std::min(steps, (timer_tick_limit - timer_cycles_owed - 1) / 8);  // each ends short of the tick
    if (steps <= 0) return;
    timer_cycles_owed += 8 * steps;
    icount -= static_cast<int32_t>(8 * steps);
    // The value a single halted step would have left behind.
    cycles = 8;
}

// Expects `cycles` to hold the last step's count. The converter and the timers go first because
// they set request bits in `inte`, which the micro-DMA check can then serve in the same step. The
// result is only what micro-DMA added, as the caller may have charged the instruction already.
int32_t TMP95C061::after_instruction() {
    const int32_t instruction = cycles;
    // The converter counts down by the last step alone. That suffices after a quiet batch too,
    // since a conversion can only have been started by the step that ended it.
    if (ad_cycles_left > 0) tlcs900_handle_ad();
    if (trun && (timer_cycles_owed >= timer_tick_limit || timer_ticks_waiting())) advance_timers();
    uint32_t vectors;  // the four channels checked at once
    std::memcpy(&vectors, dmav, sizeof vectors);
    // A check that finds no transfer finds none again until a request, a vector or the
    // interrupt mask changes, and each of those asks for the checks; after a transfer
    // another may follow.
    const bool transferred = vectors && tlcs900_check_hdma();
    // Assigned, not merged, so this is where the flag drops and quiet steps become possible again.
    // A halted processor keeps it set, since quiet steps call `execute_one` without looking at
    // `halted`.
    step_checks_due = irq_check_pending || irq_check_defer || halted || transferred || ad_cycles_left > 0 ||
                      timer_ticks_waiting();
    return cycles - instruction;
}

// Enters at most one interrupt. It stacks `pc` and then `sr`, loads `pc` from the vector, charges
// 18 cycles and ends a HALT; `prefetch_refill` is set because execution moves elsewhere.
void TMP95C061::tlcs900_check_irqs() {
    // Taken before the mask in `sr` is looked at, so no level can hold it off.
    if (nmi_pending) {
        push32(pc);
        push16(static_cast<uint16_t>(sr));
        pc = read_dword_unaligned(0xFFFF20);
        cycles += 18;
        prefetch_refill = 1;
        halted = 0;
        nmi_pending = 0;
        return;
    }
    // One slot per level, overwritten as the scan goes on, so the last match in map order stays.
    const irq_source* by_level[8] = {};
    for (const auto& s : tmp95c061_irq_vector_map) {
        const uint8_t r = inte[s.reg - 0x70];
        if (!(r & s.bit)) continue;
        const unsigned level = s.bit == 0x08 ? (r & 7) : ((r >> 4) & 7);
        by_level[level] = &s;
    }
    const unsigned iff = (sr >> 12) & 7;
    if (iff == 7) return;
    // The highest requested level at or above the mask wins. Levels 0 and 7 are never taken: the
    // search starts at 1 even when the mask is 0, and ends at 6.
    int taken = -1;
    for (unsigned level = iff < 1 ? 1 : iff; level <= 6; ++level)
        if (by_level[level]) taken = static_cast<int>(level);
    if (taken < 0) return;
    const irq_source& s = *by_level[taken];
    push32(pc);
    push16(static_cast<uint16_t>(sr));
    // The mask becomes one above the level taken: a level 4 interrupt sets it to 5, so only levels
    // 5 and 6 can interrupt the handler. The old mask is in the stacked `sr`.
    sr = (sr & ~0x7000u) | (static_cast<uint32_t>(taken + 1) << 12);
    pc = read_dword_unaligned(0xFFFF00 | s.vector);
    cycles += 18;
    prefetch_refill = 1;
    halted = 0;
    // Taking the interrupt uses up its request; otherwise the next check at a low enough mask
    // would enter it again.
    inte[s.reg - 0x70] = static_cast<uint8_t>(inte[s.reg - 0x70] & ~s.bit);
}

// ---- A/D converter ----
void TMP95C061::tlcs900_handle_ad() {
    if (ad_cycles_left < 1) return;
    // Decided before the subtraction, while both numbers are still as the step left them: with 6
    // cycles left and a step of 8, the conversion ends now.
    const bool ends = ad_cycles_left <= cycles;
    ad_cycles_left -= cycles;
    if (!ends) return;
    auto convert = [&](int ch) {
        const analog_channel& a = analog_input[ch];
        // A read callback takes precedence over the fixed `value`; either way only the low 10 bits
        // are kept.
        adreg[ch] = static_cast<uint16_t>((a.read ? a.read(a.context) : a.value) & 0x3FF);
    };
    // With bit 4 set, the channels from the selected one down to 0 are all converted now, at the
    // end of the period: a selection of 2 fills results 2, 1 and 0.
    if (admod & 0x10) {
        for (int ch = admod & 3; ch >= 0; --ch) convert(ch);
    } else {
        convert(admod & 3);
    }
    // Bit 6, set when a conversion is started, drops and bit 7 marks the result as ready until a
    // result register is read.
    admod = static_cast<uint8_t>((admod & 0x3F) | 0x80);
    inte[0] |= 0x80;
    irq_check_pending = 1;
    // Bit 5 repeats the conversion. The new period starts whole; cycles by which the last step
    // overran are not carried into it.
    if (admod & 0x20) ad_cycles_left = (admod & 0x08) ? 320 : 160;
}

// ---- 8-bit timers ----
int64_t TMP95C061::next_timer_tick() const {
    // With the prescaler stopped only TI0 edges count, and those ask for the checks.
    return (trun & 0x80) ? 128 - (timer_prescaler & 127) : INT64_MAX;
}

bool TMP95C061::timer_ticks_waiting() const {
    return trun && (timer_ticks[0] | timer_ticks[1] | timer_ticks[2] | timer_ticks[3]);
}

// In the middle of a quiet run of steps the cycles of its earlier steps are owed as well;
// the run adds all its steps when it ends, hence the negative remainder.
void TMP95C061::sync_timers() {
    // No tick lies within the owed cycles, so they only move the prescaler on.
    if (trun & 0x80) timer_prescaler += static_cast<uint32_t>(timer_cycles_owed + quiet_spent);
    // Say earlier steps of a batch took 40 cycles and the current one writes on-chip: the 40 go
    // onto the prescaler now and -40 is owed. If the batch ends at 46, adding that leaves 6, the
    // cycles of the writing step itself.
    timer_cycles_owed = -quiet_spent;
    timer_tick_limit = next_timer_tick();
}

void TMP95C061::drop_owed_timer_cycles() {
    timer_cycles_owed = -quiet_spent;
    timer_tick_limit = next_timer_tick();
}

void TMP95C061::tlcs900_handle_timers() {
    if (cycles > 0) timer_cycles_owed += cycles;
    advance_timers();
}

// Moves the prescaler by the owed cycles, turns the boundaries it crossed into ticks, and counts
// each running timer through its ticks one at a time so that every match on the way is seen.
void TMP95C061::advance_timers() {
    const uint32_t old = timer_prescaler;
    if (trun & 0x80) timer_prescaler += static_cast<uint32_t>(timer_cycles_owed);
    timer_cycles_owed = 0;
    const uint32_t now = timer_prescaler;
    // Counts the multiples of 2^shift passed: from 120 to 260 a shift of 7 gives 2 ticks and a
    // shift of 9 none. Fractions stay in the prescaler, so no remainder needs keeping.
    auto ticks = [&](int shift) { return static_cast<int32_t>((now >> shift) - (old >> shift)); };

    // Timers work in pairs, 0 with 1 and 2 with 3. The lower must go first, because its matches
    // become ticks that the upper consumes in the same pass.
    for (int t = 0; t < 4; t += 2) {
        const uint8_t mod = t == 0 ? t01mod : t23mod;
        const bool sixteen = (mod & 0xC0) == 0x40;
        // Lower timer of the pair.
        if (trun & (1u << t)) {
            switch (mod & 3) {
            case 0: if (t == 2) timer_ticks[t] += ticks(7); break;  // timer 0: TI0 input only
            case 1: timer_ticks[t] += ticks(7); break;
            case 2: timer_ticks[t] += ticks(9); break;
            default: timer_ticks[t] += ticks(11); break;
            }
            for (int32_t i = 0; i < timer_ticks[t]; ++i) {
                ++timer_count[t];
                if (timer_count[t] == treg[t]) {
                    // The upper timer's clock select is 0 and it is running, so this match is one
                    // of its ticks.
                    if ((mod & 0x0C) == 0 && (trun & (2u << t))) ++timer_ticks[t + 1];
                    // In 16-bit mode the lower timer neither restarts nor requests anything at its
                    // own match; the upper timer's match restarts both.
                    if (!sixteen) {
                        inte[t == 0 ? 3 : 4] |= 0x08;
                        timer_count[t] = 0;
                    }
                }
            }
            timer_ticks[t] = 0;
        }
        // Upper timer.
        const int u = t + 1;
        if (trun & (1u << u)) {
            switch ((mod >> 2) & 3) {
            case 0: break;  // matches of the lower timer
            case 1: timer_ticks[u] += ticks(7); break;
            case 2: timer_ticks[u] += ticks(11); break;
            default: timer_ticks[u] += ticks(15); break;
            }
            for (int32_t i = 0; i < timer_ticks[u]; ++i) {
                ++timer_count[u];
                if (timer_count[u] == treg[u]) {
                    timer_count[u] = 0;
                    inte[t == 0 ? 3 : 4] |= 0x80;
                    // Bit 1 lets matches of timer 1 toggle `tff1`, bit 5 those of timer 3 `tff3`.
                    // Port A is sent at each toggle, so its handler sees every edge even when
                    // several ticks are handled in one pass.
                    if (tffcr & (t == 0 ? 0x02 : 0x20)) {
                        if (t == 0) tff1 ^= 1;
                        else tff3 ^= 1;
                        send_port_a();
                    }
                    if (sixteen) timer_count[t] = 0;
                }
            }
            timer_ticks[u] = 0;
        }
    }
    // Cut only after the ticks are counted, so a pass over the top still counts right. 2^24 is a
    // multiple of the slowest period, 2^15, so no divider loses its phase.
    timer_prescaler &= 0xFFFFFF;
    timer_tick_limit = next_timer_tick();
}

// ---- Micro-DMA ----
bool TMP95C061::tlcs900_check_hdma() {
    // At mask 7 micro-DMA stands still as interrupts do; the requests stay in `inte`.
    if (((sr >> 12) & 7) == 7) return false;
    // At most one transfer per call, with the lowest channel first. The true result brings the
    // checks back on the next step, where a further channel gets its turn.
    for (int ch = 0; ch < 4; ++ch) {
        const unsigned code = dmav[ch] & 0x1F;
        // Start codes are vectors divided by 4: 0x10 is vector 0x40, bit 0x08 of `inte[3]`. The
        // upper bound of 0x1C (vector 0x70) keeps the channels' own completion requests, 0x74 to
        // 0x80, from starting a transfer.
        if (code < 0x0A || code > 0x1C || code == 0x0F) continue;
        const irq_source* s = source_of_vector(code * 4);
        if (!s || !(inte[s->reg - 0x70] & s->bit)) continue;
        tlcs900_process_hdma(ch);
        return true;
    }
    return false;
}

void TMP95C061::tlcs900_process_hdma(int ch) {
    // Looked up first, because `dmav` may be zeroed below before the request is cleared.
    const irq_source* s = source_of_vector((dmav[ch] & 0x1F) * 4u);
    // Bits 0-1 give the size (1, 2 or 4 bytes), the bits above say which address moves. Mode 0x09
    // copies 2 bytes and adds 2 to the source; 0x10 to 0x12 leave both addresses fixed.
    const unsigned mode = dmam[ch] & 0x1F;
    auto move = [&](unsigned size) {
        if (size == 1) WRMEM(dmad[ch], RDMEM(dmas[ch]));
        else if (size == 2) WRMEMW(dmad[ch], RDMEMW(dmas[ch]));
        else WRMEML(dmad[ch], read_dword_unaligned(dmas[ch]));
        cycles += size == 4 ? 12 : 8;
    };
    if (mode <= 0x12 && (mode & 3) != 3) {
        const unsigned size = 1u << (mode & 3);
        move(size);
        switch (mode >> 2) {
        case 0: dmad[ch] += size; break;
        case 1: dmad[ch] -= size; break;
        case 2: dmas[ch] += size; break;
        case 3: dmas[ch] -= size; break;
        default: break;
        }
    } else if (mode == 0x14) {
        dmas[ch] += 1;
        cycles += 5;
    }
    // Every mode counts down, even one that moved nothing. The 16-bit wrap makes a starting count
    // of 0 last for 65536 requests.
    const uint16_t count = static_cast<uint16_t>(dmac[ch] - 1);
    dmac[ch] = count;
    if (count == 0) {
        // The finished channel disarms itself until a new vector is written, and raises its
        // completion request: channel 0 vector 0x74, up to channel 3 with 0x80.
        dmav[ch] = 0;
        inte[9 + (ch >> 1)] |= (ch & 1) ? 0x80 : 0x08;
    }
    // The transfer uses up the request, so it does not also lead to an interrupt.
    if (s) inte[s->reg - 0x70] = static_cast<uint8_t>(inte[s->reg - 0x70] & ~s->bit);
}

// ---- Input lines ----
void TMP95C061::execute_set_input(int line, int state) {
    // Only a state of exactly 1 counts as high; any other value is low.
    const int level = state == 1 ? 1 : 0;
    const bool rising = [&] {
        const int index = line == 127 ? 0 : line;
        return index >= 0 && index < 16 && level == 1 && input_level[index] == 0;
    }();
    switch (line) {
    case 0:
    case 127:
        if (rising) nmi_pending = 1;
        input_level[0] = level;
        break;
    case 2:
        // Bit 2 of `iimc` enables this input and bit 1 picks the mode. Without bit 1 the request
        // follows the line up and down; with it, a rising edge sets the request and ends a HALT
        // directly, whatever the mask.
        if (iimc & 0x04) {
            if (!(iimc & 0x02)) {
                inte[0] = static_cast<uint8_t>(level ? (inte[0] | 0x08) : (inte[0] & ~0x08));
            } else if (rising) {
                inte[0] |= 0x08;
                halted = 0;
            }
        }
        input_level[2] = level;
        break;
    case 7:
        if (!(port_cr[PORT_B] & 0x01) && rising) inte[1] |= 0x08;
        input_level[7] = level;
        break;
    case 8:
        if (!(port_cr[PORT_B] & 0x02) && rising) inte[1] |= 0x80;
        input_level[8] = level;
        break;
    case 15:
        // One tick per rising edge, only while timer 0 runs with clock select 0. The tick waits in
        // `timer_ticks` until `advance_timers` consumes it.
        if ((trun & 0x01) && (t01mod & 3) == 0 && rising) ++timer_ticks[0];
        input_level[15] = level;
        break;
    default:
        break;
    }
    irq_check_pending = 1;
    step_checks_due = true;
}

// ---- Ports ----
uint8_t TMP95C061::port_read(int port) {
    // What was written is not read back from the latch: without a callback the port reads as its
    // `default_value`.
    const port_callbacks& p = ports[port];
    return p.read ? p.read(p.context, 0) : p.default_value;
}
void TMP95C061::port_write(int port, uint8_t value) {
    port_latch[port] = value;
    const port_callbacks& p = ports[port];
    if (p.write) p.write(p.context, 0, value);
}
// Where `port_fc` is set the pin shows a flip-flop (`tff1` on bit 2, `tff3` on bit 3), elsewhere
// the latch; pins not set as outputs give 0. With function 0x0C, direction 0x0F, latch 0x03 and
// `tff1` at 1 the result is 0x07.
uint8_t TMP95C061::port_a_value() const {
    const uint8_t fc = port_fc[PORT_A];
    const uint8_t pins = static_cast<uint8_t>((((tff3 << 3) | (tff1 << 2)) & fc) | (port_latch[PORT_A] & ~fc));
    return static_cast<uint8_t>(pins & port_cr[PORT_A]);
}
void TMP95C061::send_port_a() {
    const port_callbacks& p = ports[PORT_A];
    if (p.write) p.write(p.context, 0, port_a_value());
}

// ---- On-chip register window ----
uint8_t TMP95C061::onchip_read(uint32_t a) {
    switch (a) {
    case 0x01: return port_read(PORT_1);
    case 0x06: return port_read(PORT_2);
    case 0x0D: return port_read(PORT_5);
    case 0x12: return port_read(PORT_6);
    case 0x13: return port_read(PORT_7);
    case 0x18: return port_read(PORT_8);
    case 0x19: return port_read(PORT_9);
    case 0x1E: return port_read(PORT_A);
    case 0x1F: return port_read(PORT_B);
    case 0x20: return trun;
    case 0x24: return t01mod;
    case 0x25: return tffcr;
    case 0x28: return t23mod;
    case 0x29: return trdc;
    case 0x34: case 0x35: case 0x36: case 0x37: {
        // Low byte at the even address: 0x35 is the high byte of `cap[0]`.
        const unsigned o = a - 0x34;
        return static_cast<uint8_t>(cap[o >> 1] >> (8 * (o & 1)));
    }
    case 0x38: return t4mod;
    case 0x39: return t4ffcr;
    case 0x3A: return t45cr;
    case 0x3C: return msar[0];
    case 0x3D: return mamr[0];
    case 0x3E: return msar[1];
    case 0x3F: return mamr[1];
    case 0x44: case 0x45: case 0x46: case 0x47: {
        const unsigned o = a - 0x44;
        return static_cast<uint8_t>(cap[2 + (o >> 1)] >> (8 * (o & 1)));
    }
    case 0x48: return t5mod;
    case 0x49: return t5ffcr;
    case 0x4C: return pg0reg;
    case 0x4D: return pg1reg;
    case 0x4E: return pg01cr;
    case 0x50: return 0;
    // Returns the old value and clears bits 2-4, so those flags are seen once.
    case 0x51: { const uint8_t v = sc0cr; sc0cr &= static_cast<uint8_t>(~0x1C); return v; }
    case 0x52: return sc0mod;
    case 0x53: return br0cr;
    case 0x54: return 0;
    case 0x55: { const uint8_t v = sc1cr; sc1cr &= static_cast<uint8_t>(~0x1C); return v; }
    case 0x56: return sc1mod;
    case 0x57: return br1cr;
    case 0x58: return ode;
    case 0x5A: return drefcr;
    case 0x5B: return dmemcr;
    case 0x5C: return msar[2];
    case 0x5D: return mamr[2];
    case 0x5E: return msar[3];
    case 0x5F: return mamr[3];
    case 0x60: case 0x61: case 0x62: case 0x63: case 0x64: case 0x65: case 0x66: case 0x67: {
        // A result of 0x2A5 reads as 0x7F at the even address (its two low bits on top, ones
        // below) and 0xA9 at the odd one. Either read clears the ready bit in `admod`; only the
        // even one withdraws the interrupt request.
        const unsigned o = a - 0x60;
        const uint16_t v = adreg[o >> 1];
        admod &= 0x7F;
        if (!(o & 1)) {
            inte[0] &= 0x7F;
            return static_cast<uint8_t>(((v & 3) << 6) | 0x3F);
        }
        return static_cast<uint8_t>(v >> 2);
    }
    case 0x6D: return admod;
    case 0x6E: return wdmod;
    // Registers without a case, such as the timer compare values at 0x22 and 0x23, read as 0.
    default:
        if (a >= 0x70 && a <= 0x7A) return inte[a - 0x70];
        return 0;
    }
}

// Raising the flag for every write ends a quiet batch at this step, so no single register has to
// ask for the checks itself.
void TMP95C061::onchip_write(uint32_t a, uint8_t v) {
    step_checks_due = true;
    sync_timers();  // the owed cycles ran under the timer settings before this write
    write_register(a, v);
    // Worked out again because the write may have started or stopped the prescaler through `trun`.
    timer_tick_limit = next_timer_tick();
}

void TMP95C061::write_register(uint32_t a, uint8_t v) {
    // The environment is read at the first write only; setting the variable later has no effect.
    if (!io_log_checked) {
        io_log_checked = true;
        io_log = std::getenv("TLCS900_IOLOG") != nullptr;
    }
    if (io_log) std::fprintf(stderr, "[io] %02X <- %02X  pc %06X\n", a, v, program.pc ? *program.pc : 0u);
    switch (a) {
    case 0x01: port_write(PORT_1, v); return;
    case 0x04: port_cr[PORT_1] = v; return;
    case 0x06: port_write(PORT_2, v); return;
    case 0x09: port_fc[PORT_2] = v; return;
    case 0x0D: port_write(PORT_5, v); return;
    case 0x10: port_cr[PORT_5] = v; return;
    case 0x11: port_fc[PORT_5] = v; return;
    case 0x12: port_write(PORT_6, v); return;
    case 0x13: port_write(PORT_7, v); return;
    case 0x15: port_fc[PORT_6] = v; return;
    case 0x16: port_cr[PORT_7] = v; return;
    case 0x17: port_fc[PORT_7] = v; return;
    case 0x18: port_write(PORT_8, v); return;
    case 0x1A: port_cr[PORT_8] = v; return;
    case 0x1B: port_fc[PORT_8] = v; return;
    // Does not go through `port_write`, as the handler must get the pins that `port_a_value`
    // mixes, not the bare latch.
    case 0x1E: port_latch[PORT_A] = v; send_port_a(); return;
    case 0x1F: port_write(PORT_B, v); return;
    case 0x20:
        // A stopped timer loses its count and any waiting ticks, so it starts from zero next time.
        // Writing 0x81 leaves the prescaler and timer 0 running and clears the others; the
        // prescaler itself keeps its phase.
        for (int t = 0; t < 4; ++t)
            if (!(v & (1u << t))) timer_count[t] = 0, timer_ticks[t] = 0;
        if (!(v & 0x10)) timer_count[4] = 0;
        if (!(v & 0x20)) timer_count[5] = 0;
        trun = v;
        return;
    case 0x22: treg[0] = v; return;
    case 0x23: treg[1] = v; return;
    case 0x24: t01mod = v; return;
    case 0x25: {
        // Two-bit commands: 0 toggles, 1 sets, 2 clears, 3 leaves the flip-flop alone and sends
        // nothing.
        auto act = [&](uint8_t& ff, unsigned bits) {
            switch (bits) {
            case 0: ff ^= 1; break;
            case 1: ff = 1; break;
            case 2: ff = 0; break;
            default: return;
            }
            send_port_a();
        };
        act(tff1, (v >> 2) & 3);
        act(tff3, (v >> 6) & 3);
        // Both command fields are stored as 3, so software that reads the register, changes
        // another bit and writes it back does not disturb the flip-flops.
        tffcr = static_cast<uint8_t>(v | 0xCC);
        return;
    }
    case 0x26: treg[2] = v; return;
    case 0x27: treg[3] = v; return;
    case 0x28: t23mod = v; return;
    case 0x29: trdc = v; return;
    case 0x2C: port_cr[PORT_A] = v; send_port_a(); return;
    case 0x2D: port_fc[PORT_A] = v; send_port_a(); return;
    case 0x2E: port_cr[PORT_B] = v; return;
    case 0x2F: port_fc[PORT_B] = v; return;
    case 0x30: case 0x31: case 0x32: case 0x33: {
        // Replaces one half of a 16-bit value and keeps the other: 0x31 is the high byte of
        // `treg16[0]`.
        const unsigned o = a - 0x30, shift = 8 * (o & 1);
        uint16_t& r = treg16[o >> 1];
        r = static_cast<uint16_t>((r & ~(0xFFu << shift)) | (static_cast<unsigned>(v) << shift));
        return;
    }
    case 0x38: t4mod = static_cast<uint8_t>(v | 0x20); return;
    case 0x39: t4ffcr = static_cast<uint8_t>(v | 0xC3); return;
    case 0x3A: t45cr = v; return;
    case 0x3C: msar[0] = v; return;
    case 0x3D: mamr[0] = v; return;
    case 0x3E: msar[1] = v; return;
    case 0x3F: mamr[1] = v; return;
    case 0x40: case 0x41: case 0x42: case 0x43: {
        const unsigned o = a - 0x40, shift = 8 * (o & 1);
        uint16_t& r = treg16[2 + (o >> 1)];
        r = static_cast<uint16_t>((r & ~(0xFFu << shift)) | (static_cast<unsigned>(v) << shift));
        return;
    }
    case 0x48: t5mod = static_cast<uint8_t>(v | 0x20); return;
    case 0x49: t5ffcr = static_cast<uint8_t>(v | 0xC3); return;
    case 0x4C: pg0reg = v; return;
    case 0x4D: pg1reg = v; return;
    case 0x4E: pg01cr = v; return;
    // The request is raised at once, as if sending took no time, so code that waits for it can go
    // on.
    case 0x50: inte[7] |= 0x80; irq_check_pending = 1; return;  // the byte itself goes nowhere
    case 0x51: sc0cr = v; return;
    case 0x52: sc0mod = v; return;
    case 0x53: br0cr = v; return;
    case 0x54: inte[8] |= 0x80; irq_check_pending = 1; return;
    case 0x55: sc1cr = v; return;
    case 0x56: sc1mod = v; return;
    case 0x57: br1cr = v; return;
    case 0x58: ode = v; return;
    case 0x5A: drefcr = v; return;
    case 0x5B: dmemcr = v; return;
    case 0x5C: msar[2] = v; return;
    case 0x5D: mamr[2] = v; return;
    case 0x5E: msar[3] = v; return;
    case 0x5F: mamr[3] = v; return;
    case 0x68: case 0x69: case 0x6A: case 0x6B: bcs[a - 0x68] = v; return;
    case 0x6C: bexcs = v; return;
    case 0x6D:
        // Bits 6 and 7 are status and cannot be written. Without the start bit a running
        // conversion goes on.
        admod = static_cast<uint8_t>((admod & 0xC0) | (v & 0x3F));
        if (v & 0x04) {
            // The start bit is not kept; bit 6 shows the conversion instead. Writing 0x0C over 0
            // leaves 0x48 and takes 320 cycles.
            admod = static_cast<uint8_t>((admod & ~0x04) | 0x40);
            ad_cycles_left = (v & 0x08) ? 320 : 160;
        }
        return;
    case 0x6E: wdmod = v; return;
    case 0x7B: iimc = v; irq_check_pending = 1; return;
    case 0x7C: case 0x7D: case 0x7E: case 0x7F: dmav[a - 0x7C] = v; return;
    default:
        if (a >= 0x70 && a <= 0x7A) {
            // Request bits written as 1 keep their state; written as 0 they clear.
            uint8_t& r = inte[a - 0x70];
            // Levels are replaced outright. From 0x88, writing 0x35 gives 0x35 and drops both
            // requests, while 0xBD keeps them. Writing 0xFF over 0 gives 0x77, so software cannot
            // raise a request here.
            r = static_cast<uint8_t>((v & 0x77) | (r & v & 0x88));
            irq_check_pending = 1;
        }
        return;
    }
}

}  // namespace vantile::tlcs900
