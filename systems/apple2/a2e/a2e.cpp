/*
 * Emulates an Apple IIe around its processor: a2e_run executes a batch of instructions, and the
 * processor calls bus with one access per cycle. The bus sends page $C0 to io, whose soft switches
 * change sw_state and mark the page tables dirty, and serves other pages through rmap and wmap.
 * Timers, raised interrupts, breakpoints and stepping share one cached cycle, `attention`, which
 * has to be refreshed or zeroed when one of them starts to need service. `state` is 0 after
 * disposal, 1 running, 2 stopped and 3 stepping. The line lengths must already be set when
 * a2e_init runs, because it schedules the first video line from them.
 */
#include "systems/apple2/a2e/a2e.hpp"
#include "systems/apple2/a2e/a2e_start_log.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace vantile::apple2 {

namespace {

void markAll(a2e_t* m) { a2e_video_mark_all(m); }

// The lines a write into display memory shows on, in either layout: text and low
// resolution rows of eight lines at $0400-$0BFF, single high-resolution lines above.
inline void markWrite(a2e_t* m, uint16_t a) {
    if (a < 0x0C00) {
        const unsigned off = a & 0x3FF, col = off & 0x7F;
        if (col >= 120) return;  // screen holes
        const unsigned row = (off >> 7) + 8 * (col / 40);
        m->lines_dirty[row >> 3] |= 0xFFull << ((row & 7) * 8);
    } else {
        const unsigned off = a & 0x1FFF, col = off & 0x7F;
        if (col >= 120) return;
        const unsigned line = ((off >> 10) & 7) + 8 * ((off >> 7) & 7) + 64 * (col / 40);
        m->lines_dirty[line >> 6] |= 1ull << (line & 63);
    }
}

// The line timer: a line is drawn as its 65 cycles end; the vertical blank ends a batch.
// Returns the cycles to the next line event.
int64_t videoLine(a2e_t* m, void*) {
    // Kept so that the return value is the distance between two events; runTimers adds it to the
    // old due time, and the timer and next_line move together.
    const uint64_t was = m->next_line;
    if (m->line < A2E_VISIBLE_LINES) {
        uint64_t& word = m->lines_dirty[m->line >> 6];
        const uint64_t bit = 1ull << (m->line & 63);
        // Only a line written since it was last drawn is drawn again, and its bit is cleared at
        // once, so a write later in the frame marks it for the next one.
        if (word & bit) a2e_video_draw_line(m, m->line), ++m->lines_drawn, word &= ~bit;
        if (++m->line == A2E_VISIBLE_LINES) {
            m->sw[0x19] = 0;
            ++m->frame_count;
            // Counted from the start of the frame rather than from this event. The whole blank is
            // a single event, so the timer is quiet until the next frame starts.
            m->next_line = m->frame_start + A2E_VISIBLE_LINES * m->line_cycles + m->blank_cycles;
        } else {
            m->next_line += m->line_cycles;
        }
    } else {
        m->line = 0;
        // The phase changes every 16 frames. Without the mark, flashing characters would stay as
        // drawn, because nothing wrote to their memory. The alternate set and full graphics are
        // left out.
        if ((m->frame_count & 15) == 0 && !(m->sw_state & SW_ALTCHARSET) && (m->sw_state & (SW_TEXT | SW_MIXED)))
            markAll(m);  // flashing characters change phase
        m->frame_start = m->next_line;
        m->next_line = m->frame_start + m->line_cycles;
        m->sw[0x19] = 0x80;
        // Ends the processor's batch at the frame boundary, so a2e_run returns to its caller once
        // a frame even when much of its budget is left.
        m->cpu.budget = 0;
    }
    return int64_t(m->next_line - was);
}

// The byte the video is fetching now (what undriven reads see): the scanned line's
// first byte plus the cycles into the line, less the 25 of horizontal blank, wrapping
// over all of main memory. In the vertical blank the count runs on from the page's base.
uint16_t vaporAddress(const a2e_t* m, uint64_t now) {
    const bool blank = m->line >= A2E_VISIBLE_LINES;
    const int line = blank ? A2E_VISIBLE_LINES - 1 : m->line;
    uint32_t sw = m->sw_state;
    if (line >= 160 && (sw & SW_MIXED)) sw |= SW_TEXT;
    const bool hires = (sw & SW_HIRES) && !(sw & SW_TEXT);
    uint16_t at = hires ? a2e_video_hires_address(sw, line) : a2e_video_text_address(sw, line);
    if (blank) at = hires ? a2e_video_hires_address(sw, 0) : a2e_video_text_address(sw, 0);
    const uint64_t period = blank ? m->blank_cycles : m->line_cycles;
    // next_line is when the current period ends, so next_line - period is when it began. With
    // 65-cycle lines and next_line at 1000, a read at cycle 945 is 10 cycles in and fetches from
    // 15 below the line's first byte.
    uint64_t elapsed = now + period >= m->next_line ? now + period - m->next_line : 0;
    if (m->line_cycles != A2E_LINE_CYCLES) elapsed = elapsed * A2E_LINE_CYCLES / m->line_cycles;  // a faster processor
    return uint16_t(at + elapsed - 25);
}

uint8_t vapor(a2e_t* m, uint64_t now) { return m->main[vaporAddress(m, now)]; }

// Flips the speaker and records the cycle it happened on. When the buffer is full the level still
// flips, so later clicks keep the right polarity, and the lost edge is only counted.
void click(a2e_t* m, uint64_t now) {
    m->level = -m->level;
    if (m->click_count < A2E_MAX_CLICKS) m->clicks[m->click_count++] = now;
    else ++m->click_dropped;
}

// Changes one switch bit. The memory map and the screen are invalidated only on a real change, so
// a program that keeps hitting the same switch costs no remapping or redrawing.
void setSwitch(a2e_t* m, uint32_t bit, bool on) {
    const uint32_t old = m->sw_state;
    m->sw_state = on ? old | bit : old & ~bit;
    if (m->sw_state != old) m->map_dirty = true, markAll(m);
}

// Display memory: the text and high-resolution pages, main or auxiliary.
inline bool displayPage(uint8_t page) { return (page >= 0x04 && page < 0x0C) || (page >= 0x20 && page < 0x60); }

// Decodes $C080-$C08F. Bit 3 picks the $D000 bank, and bits 0 and 1 together pick RAM or ROM for
// reading: $C080 and $C083 read RAM, $C081 and $C082 read ROM.
void languageCard(a2e_t* m, uint16_t a, bool write) {
    uint32_t sw = m->sw_state;
    if (!(a & 1)) {
        sw &= ~(SW_BSRWRITE | SW_BSRPREWRITE);
        sw = (a & 2) ? sw & ~SW_BSRREAD : sw | SW_BSRREAD;
    } else {
        sw = (a & 2) ? sw | SW_BSRREAD : sw & ~SW_BSRREAD;
        if (!write) {
            // Write enable takes two reads of odd addresses in a row: the first read of $C08B sets
            // SW_BSRPREWRITE, the second finds it set and adds SW_BSRWRITE. A write to an odd
            // address drops the first half but leaves writing enabled if it already was.
            if (sw & SW_BSRPREWRITE) sw |= SW_BSRWRITE;
            sw |= SW_BSRPREWRITE;
        } else {
            sw &= ~SW_BSRPREWRITE;
        }
    }
    sw = (a & 8) ? sw & ~SW_BSRPAGE2 : sw | SW_BSRPAGE2;
    if (sw != m->sw_state) m->map_dirty = true;
    m->sw_state = sw;
}

// Works out the first cycle on which the bus must take its slow path. Zero means every cycle,
// which raised interrupts, breakpoints and stepping need; otherwise the earliest timer decides.
void refreshAttention(a2e_t* m) {
    m->attention = (m->irq_raised || m->bp_map || m->state == 3) ? 0 : m->timer_next;
}

// Caches the earliest due time among timers that have callbacks. A due of 0 means idle, and with
// none pending the result is UINT64_MAX, which the cycle counter does not reach. `map &= map - 1`
// drops the lowest set bit.
void findNextTimer(a2e_t* m) {
    uint64_t next = UINT64_MAX;
    for (uint64_t map = m->timer_callbacks; map; map &= map - 1) {
        const a2e_timer_t& t = m->timer[__builtin_ctzll(map)];
        if (t.due && t.due < next) next = t.due;
    }
    m->timer_next = next;
}

// Calls every timer that is due, lowest id first, as often as it is due.
void runTimers(a2e_t* m, uint64_t now) {
    for (uint64_t map = m->timer_callbacks; map; map &= map - 1) {
        a2e_timer_t& t = m->timer[__builtin_ctzll(map)];
        while (t.due && t.due <= now) {
            const int64_t period = t.callback(m, t.parameter);
            // The period is added to the old due time, not to `now`, so a late call causes no
            // drift: due 100 with period 65, served at 103, is next due at 165. A period of 0 or
            // less stops the timer.
            t.due = period > 0 ? t.due + uint64_t(period) : 0;
        }
    }
    findNextTimer(m);
}

// $C070: the four paddle countdowns start, each value x 11 microseconds long.
void startPaddles(a2e_t* m, uint64_t now) {
    // The timers are claimed on the first use of the paddles. They have no callback, so they never
    // wake the slow path; they only hold an end time that reads of $C064-$C067 compare with the
    // current cycle.
    if (!m->paddles_enabled) {
        m->paddles_enabled = 1;
        for (auto& id : m->paddle_timer) id = a2e_timer_register(m, nullptr, nullptr, 0, "a2e_analog_access");
    }
    for (int i = 0; i < 4; ++i) {
        const uint8_t id = m->paddle_timer[i];
        // Megahertz times microseconds gives cycles: at 1.0 MHz a paddle at 100 runs 1100 cycles.
        // A paddle at 0 leaves due at 0, which reads as already finished.
        const uint64_t length = uint64_t(double(m->speed) * (m->paddle[i] * 11));
        if (id < A2E_TIMERS) m->timer[id].due = length ? now + length : 0;
    }
}

// A breakpoint stops the machine after the instruction making the access it watches.
void checkBreakpoints(a2e_t* m, uint32_t w) {
    const uint16_t a = uint16_t(w);
    const bool write = w & A2E_BUS_WRITE;
    for (uint16_t map = m->bp_map; map; map &= uint16_t(map - 1)) {
        const int i = __builtin_ctz(map);
        uint64_t& bp = m->bp[i];
        const uint16_t first = uint16_t(bp >> 8);
        const unsigned length = unsigned(bp >> 24) & 0xFF;
        // The subtraction wraps at 16 bits, so one comparison rejects both sides of the range.
        // With first $0300 and length 2, $0301 gives 1 and matches, while $02FF gives $FFFF and
        // does not.
        if (uint16_t(a - first) >= length) continue;
        if (!(bp & (write ? A2E_BP_WRITE : A2E_BP_READ))) continue;
        std::printf("BREAKPOINT %d at %04x PC:%04x\n", i, a, m->cpu.pc);
        a2e_dump_run_trace(m);
        a2e_dump_trace_state(m);
        m->cpu.budget = 0;
        m->state = 2;
        // The hit is recorded in the breakpoint itself. One that is not sticky also leaves bp_map,
        // so it fires once; the loop walks a copy of the map and can finish the other entries.
        bp |= A2E_BP_HIT;
        if (!(bp & A2E_BP_STICKY)) m->bp_map = uint16_t(m->bp_map & ~(1u << i));
    }
}

// The bus's slow path, reached only once `attention` is due: timers, interrupt
// sources, breakpoints and the fetch history while watching.
[[gnu::cold, gnu::noinline]] uint32_t attend(a2e_t* m, uint32_t w, uint64_t now) {
    // Timers run first because a callback may raise an interrupt source, which the next line then
    // passes to the processor in this same cycle.
    if (now >= m->timer_next) runTimers(m, now);
    if (m->irq_raised) w |= A2E_BUS_IRQ;  // held for as long as a source stays raised
    if (m->bp_map || m->state == 3) {
        if (w & A2E_BUS_FETCH) m->pc_history[m->pc_index++ & 15] = uint16_t(w);
        if (m->bp_map) {
            // Stored before the check so that the state dump shows the access that hit the
            // breakpoint, not the one the batch started with.
            m->cpu_state = w;
            checkBreakpoints(m, w);
        }
    }
    // Has to come last: the timers have moved timer_next and a breakpoint may have just gone. This
    // is also where `attention` comes back from 0 after an interrupt is cleared.
    refreshAttention(m);
    return w;
}

// $C000-$C0FF.
uint8_t io(a2e_t* m, uint16_t a, uint8_t data, bool write, uint64_t now) {
    const uint8_t lo = uint8_t(a);
    // An override sees the access first and can answer it outright, in which case the built-in
    // switch does not change. If it declines, `data` keeps its old value and the normal decoding
    // goes on.
    if (m->sw_override_any && m->sw_override[lo].fn) {
        uint8_t byte = data;
        if (m->sw_override[lo].fn(m, m->sw_override[lo].parameter, a, &byte, write)) return byte;
    }
    // Reads below $C020 carry the last key's seven bits under the status bit. After key $41, a
    // status read with its switch on gives $C1, and with it off $41.
    if (!write && lo < 0x20) data = m->sw[0x00];
    if (lo >= 0x61 && lo <= 0x63) return write ? data : m->sw[lo];
    if (lo == 0x10) {
        // Bit 7 says whether a key is down now. The access, read or write, then clears the strobe
        // in sw[0x10], so $C000 reads $41 instead of $C1 until the next keypress.
        if (!write) data = uint8_t((m->keydown ? 0x80 : 0) | (m->sw[0x10] & 0x7F));
        m->sw[0x10] &= 0x7F;
        return data;
    }
    if (lo == 0x00 && !write) return m->sw[0x10];
    switch (lo) {
    case 0x0C: case 0x0D:
        if (write) {
            setSwitch(m, SW_80COL, lo & 1);
            m->sw[0x1F] = uint8_t((lo & 1) << 7);
            return data;
        }
        break;
    case 0x0E: case 0x0F:
        if (write) {
            setSwitch(m, SW_ALTCHARSET, lo & 1);
            m->sw[0x1E] = uint8_t((lo & 1) << 7);
            return data;
        }
        break;
    case 0x19: case 0x1A: case 0x1B: case 0x1C: case 0x1D: case 0x1E: case 0x1F: case 0x7F:
        return write ? data : uint8_t(data | m->sw[lo]);
    case 0x50: case 0x51: case 0x52: case 0x53: {
        const uint32_t bit = lo < 0x52 ? SW_TEXT : SW_MIXED;
        // These switches react to reads as well as writes, and the low address bit is the new
        // value: $C050 turns text off, $C051 turns it on. The status byte for $C01A or $C01B is
        // kept alongside.
        setSwitch(m, bit, lo & 1);
        m->sw[lo < 0x52 ? 0x1A : 0x1B] = uint8_t((lo & 1) << 7);
        return write ? data : vapor(m, now);
    }
    case 0x54: case 0x55:
        setSwitch(m, SW_PAGE2, lo & 1);
        m->sw[0x1C] = uint8_t((lo & 1) << 7);
        return write ? data : m->sw[0x1C];
    case 0x56: case 0x57:
        setSwitch(m, SW_HIRES, lo & 1);
        m->sw[0x1D] = uint8_t((lo & 1) << 7);
        return write ? data : vapor(m, now);
    case 0x5E: case 0x5F:
        // Acts as a two-bit shift register clocked by going from $C05E to $C05F: the old low bit
        // moves up and the 80-column switch comes in below. From 1 with 80 columns on it becomes
        // 3. The test needs the previous sw[0x5E], so it must stay ahead of the line that stores
        // the new one.
        if (lo == 0x5F && m->sw[0x5E] == 0)
            m->an3_mode = m->sw[0x5F] = uint8_t(((m->sw[0x5F] & 1) << 1) | ((m->sw_state & SW_80COL) ? 1 : 0));
        m->sw[0x5E] = uint8_t((lo & 1) << 7);
        setSwitch(m, SW_DHIRES, lo == 0x5E);
        markAll(m);
        m->sw[0x7F] = lo == 0x5E ? 0x80 : 0;
        return write ? data : vapor(m, now);
    case 0x30: click(m, now); return write ? data : vapor(m, now);
    case 0x70:
        if (!write) startPaddles(m, now);
        return write ? data : vapor(m, now);
    case 0x64: case 0x65: case 0x66: case 0x67: {
        const uint8_t id = m->paddle_timer[lo - 0x64];
        const bool running = id < A2E_TIMERS && m->timer[id].due > now;
        return write ? data : uint8_t(running ? 0x80 : 0);
    }
    default: break;
    }
    if (lo >= 0x80 && lo <= 0x8F) {
        languageCard(m, a, write);
        return write ? data : vapor(m, now);
    }
    if (lo >= 0x90) {
        // Address bits 4-6 hold the slot number and the array starts at slot 1, so $C0E0 gives 6
        // and uses slot[5]. The $C080 range was handled above, so the index cannot fall below 0.
        a2e_slot_t* s = &m->slot[((lo >> 4) & 7) - 1];
        if (s->driver && s->driver->access) return s->driver->access(m, s, a, data, write);
        return write ? data : vapor(m, now);
    }
    if (write) {
        static const uint32_t pairs[6] = {SW_80STORE, SW_RAMRD, SW_RAMWRT, SW_INTCXROM, SW_ALTZP, SW_SLOTC3ROM};
        static const uint8_t status[6] = {0x18, 0x13, 0x14, 0x15, 0x16, 0x17};
        if (lo < 0x0C) {
            // Address pairs $C000-$C00B: the pair selects the switch and the low bit its value.
            // Writing $C003 turns SW_RAMRD on and stores $80 in sw[0x13], which $C013 reads back.
            // The two tables must stay in the same order.
            setSwitch(m, pairs[lo >> 1], lo & 1);
            m->sw[status[lo >> 1]] = uint8_t((lo & 1) << 7);
        } else if (lo == 0x71 || lo == 0x73 || lo == 0x75 || lo == 0x77) {
            m->sw[0x73] = data;  // one auxiliary block only
        }
        return data;
    }
    if (lo == 0x11) return uint8_t(((m->sw_state & SW_BSRPAGE2) ? 0x80 : 0) | (data & 0x7F));
    if (lo == 0x12) return uint8_t(((m->sw_state & SW_BSRREAD) ? 0x80 : 0) | (data & 0x7F));
    if (lo >= 0x13 && lo <= 0x18) return uint8_t(data | m->sw[lo]);
    if (lo >= 0x20 && lo <= 0x2F) return data;
    return vapor(m, now);
}

// Serves one processor cycle. The word holds the address in bits 0-15 and the data byte in bits
// 16-23 along with flag bits; a read returns the same word with its data byte replaced.
uint32_t bus(a2e_cpu_t* cpu, uint32_t w) {
    a2e_t* m = static_cast<a2e_t*>(cpu->param);
    const uint64_t now = cpu->total + cpu->cycle;
    // One comparison a cycle: timers, raised interrupt sources and breakpoints share it.
    if (now >= m->attention) w = attend(m, w, now);
    const uint16_t a = uint16_t(w);
    const uint8_t page = uint8_t(a >> 8);
    const bool write = w & A2E_BUS_WRITE;
    if (page >= 0xC0 && page <= 0xCF) {
        if (page == 0xC0) {
            const uint8_t v = io(m, a, uint8_t(w >> 16), write, now);
            // Switches only mark the map as dirty. It is rebuilt here, once for the access, so
            // that the very next cycle sees the new memory layout.
            if (m->map_dirty) a2e_page_table_update(m);
            return (w & 0xFF00FFFFu) | uint32_t(v) << 16;
        }
        if ((m->card_hook_map | m->rom_hook_map) >> (page & 15) & 1) {
            // A card watching its page: the ROM's byte unless it answers.
            const bool internal = m->rmap[page] >= m->rom && m->rmap[page] < m->rom + A2E_ROM_SIZE;
            // Cards and the built-in ROM can both have a hook on the same page, and the one whose
            // bytes are mapped now gets the call. The hook receives the mapped byte already filled
            // in and may change it.
            const a2e_page_hook_t& h = internal ? m->rom_hook[page & 15] : m->card_hook[page & 15];
            uint8_t byte = write ? uint8_t(w >> 16) : m->rmap[page][a & 0xFF];
            if (h.fn && h.fn(m, h.parameter, a, &byte, write)) {
                if (m->map_dirty) a2e_page_table_update(m);
                return write ? w : (w & 0xFF00FFFFu) | uint32_t(byte) << 16;
            }
            if (m->map_dirty) a2e_page_table_update(m);
        }
        // Touching $CFFF gives up the built-in ROM at $C800-$CFFF. The table is rebuilt before the
        // read below, so this access already returns the newly mapped byte.
        if (a == 0xCFFF && (m->sw_state & SW_INTC8ROM)) {
            m->sw_state &= ~SW_INTC8ROM;
            a2e_page_table_update(m);
        }
        // Reading page $C3 while the built-in ROM is mapped there also brings in its $C800-$CFFF
        // part, which stays until $CFFF is touched.
        if (page == 0xC3 && !write && m->rmap[0xC3] == &m->rom[0x300] && !(m->sw_state & (SW_INTC8ROM | SW_SLOTC3ROM))) {
            m->sw_state |= SW_INTC8ROM;
            a2e_page_table_update(m);
        }
    }
    if (write) {
        // A null entry in wmap means ROM or write-protected memory, and the write is dropped.
        // Writes to display pages mark the lines they touch, whether they land in main or
        // auxiliary memory.
        if (uint8_t* p = m->wmap[page]) {
            p[a & 0xFF] = uint8_t(w >> 16);
            if (displayPage(page)) markWrite(m, a);
        }
        return w;
    }
    return (w & 0xFF00FFFFu) | uint32_t(m->rmap[page][a & 0xFF]) << 16;
}

}  // namespace

namespace {

[[gnu::cold, gnu::noinline]] void printMapUpdate(const a2e_t* m, uint32_t sw) {
    auto on = [sw](uint32_t bit) { return (sw & bit) ? 1 : 0; };
    std::printf("%04x: MEM update altzp:%d page2:%d store80:%d hires:%d ramrd:%d ramwrt:%d intcxrom:%d slotc3rom:%d\n",
                m->cpu.pc, on(SW_ALTZP), on(SW_PAGE2), on(SW_80STORE), on(SW_HIRES), on(SW_RAMRD), on(SW_RAMWRT),
                on(SW_INTCXROM), on(SW_SLOTC3ROM));
}

}  // namespace

// Rebuilds both page tables from sw_state alone. Later steps override earlier ones, so their order
// carries the priority of the switches. Code that changes a mapping switch must call this or set
// map_dirty.
void a2e_page_table_update(a2e_t* m) {
    m->map_dirty = false;
    const uint32_t sw = m->sw_state;
    if (m->trace_cpu) printMapUpdate(m, sw);
    for (int p = 0; p < 2; ++p) m->rmap[p] = m->wmap[p] = ((sw & SW_ALTZP) ? m->aux : m->main) + p * 256;
    for (int p = 2; p < 0xC0; ++p) {
        m->rmap[p] = ((sw & SW_RAMRD) ? m->aux : m->main) + p * 256;
        m->wmap[p] = ((sw & SW_RAMWRT) ? m->aux : m->main) + p * 256;
    }
    // With 80STORE on, PAGE2 selects the bank for the text page, and for the first high-resolution
    // page if HIRES is on too. This must follow the loop above, since it wins over RAMRD and
    // RAMWRT for those pages.
    if (sw & SW_80STORE) {
        uint8_t* display = (sw & SW_PAGE2) ? m->aux : m->main;
        for (int p = 4; p < 8; ++p) m->rmap[p] = m->wmap[p] = display + p * 256;
        if (sw & SW_HIRES)
            for (int p = 0x20; p < 0x40; ++p) m->rmap[p] = m->wmap[p] = display + p * 256;
    }
    m->rmap[0xC0] = m->sw;
    m->wmap[0xC0] = nullptr;
    for (int p = 0xC1; p < 0xD0; ++p) {
        m->wmap[p] = nullptr;
        const bool internal = (sw & SW_INTCXROM) || (p == 0xC3 && !(sw & SW_SLOTC3ROM)) ||
                              (p >= 0xC8 && (sw & SW_INTC8ROM));
        m->rmap[p] = internal ? &m->rom[(p - 0xC0) * 256] : &m->card_rom[(p - 0xC0) * 256];
    }
    uint8_t* bank = (sw & SW_ALTZP) ? m->aux : m->main;
    for (int p = 0xD0; p < 0x100; ++p) {
        // The second $D000 bank is kept in the RAM behind $C000-$CFFF, which no other mapping here
        // reaches: page $D0 then points to offset $C000 instead of $D000. Pages $E0-$FF have one
        // bank only.
        uint8_t* ram = bank + ((p < 0xE0 && (sw & SW_BSRPAGE2)) ? p - 0x10 : p) * 256;
        m->rmap[p] = (sw & SW_BSRREAD) ? ram : &m->rom[(p - 0xC0) * 256];
        m->wmap[p] = (sw & SW_BSRWRITE) ? ram : nullptr;
    }
}

void a2e_init(a2e_t* m, const uint8_t* rom, const uint8_t* video_rom, const uint8_t* p5, bool disk2) {
    std::memcpy(m->rom, rom, A2E_ROM_SIZE);
    std::memcpy(m->video_rom, video_rom, A2E_VIDEO_ROM_SIZE);
    // The machine's own character ROM stays among those it can switch back to.
    m->video_rom_name = "iiee_video";
    m->video_rom_len = A2E_VIDEO_ROM_SIZE;
    m->rom_bank = 0;
    a2e_video_rom_add(m, "iiee_video", std::vector<uint8_t>(video_rom, video_rom + A2E_VIDEO_ROM_SIZE));
    a2e_video_set_mode(m, 0);
    std::memcpy(&m->card_rom[0x600], p5, A2E_P5_SIZE);
    // The one auxiliary 64 KiB, said as the bank register's first selection says it.
    if (a2e_start_log()) std::printf("%s: RAMWORKS alloc bank %2d (%dKB / %dKB)\n", "a2e_bank_update_ramworks", 0, 64, 0);
    // The processor is cleared before the line timer is registered, because timers count from its
    // current cycle.
    m->cpu = a2e_cpu_t{};
    m->cpu.trap_pair = 0xEBFB;
    m->cpu.param = m;
    m->cpu_state = a2e_cpu_init(&m->cpu);
    m->line = 0;
    m->frame_start = 0;
    // Set by hand because line_timer has no id yet while a2e_timer_register runs, so a2e_timer_set
    // cannot recognise this timer and do it.
    m->next_line = m->line_cycles;
    m->line_timer = a2e_timer_register(m, videoLine, nullptr, m->line_cycles, "a2e_video_init");
    // The sink starts empty; its first run works out (and prints) the cycles per sample.
    a2e_audio_init(m);
    a2e_audio_run(m);
    m->sw[0x5F] = 1;
    // The slots must be empty before a driver registers, and the drivers must be in place before
    // a2e_reset, which calls their reset hooks.
    for (int i = 0; i < 7; ++i) m->slot[i] = a2e_slot_t{uint8_t(i), nullptr, nullptr};
    if (disk2) a2e_slot_drv_register(m, 6, "disk2");
    a2e_reset(m, true);
    // The internal $C800 ROM follows reads of page $C3 of the ROM (checked on the bus).
    if (a2e_start_log()) std::printf("%s %s install access cb page %02x:%02x\n", "a2e_bank_install_access_cb", "ROM", 3, 3);
}

// Restarts the machine from any state, including a breakpoint stop. Reads of $D000-$FFFF go to ROM
// again while writes reach the RAM beneath. RAM is kept, except for two bytes on a cold start.
void a2e_reset(a2e_t* m, bool cold) {
    m->state = 1;
    m->cpu_state |= A2E_BUS_RESET;
    m->sw_state = SW_BSRWRITE | SW_BSRPAGE2;
    for (uint8_t s : {0x13, 0x14, 0x16, 0x17, 0x18, 0x1F, 0x73}) m->sw[s] = 0;
    if (cold) {
        m->sw[0x15] = 0;
        // These two bytes are the firmware's warm start vector. It counts as valid only if $03F4
        // equals $03F3 XOR $A5, here $F0, so overwriting it makes the firmware start cold instead
        // of jumping through an old vector.
        m->main[0x3F2] = m->main[0x3F3] = 0x55;
    }
    a2e_page_table_update(m);
    for (auto& s : m->slot)
        if (s.driver && s.driver->reset) s.driver->reset(m, &s);
}

uint64_t a2e_cycles(const a2e_t* m) { return a2e_cpu_cycles(&m->cpu); }

namespace {
constexpr const char* kCardFirmware[3] = {"smartport", "ssc", "epromcard"};
int cardFirmwareIndex(const char* name) {
    for (int i = 0; i < 3; ++i)
        if (name && std::strcmp(name, kCardFirmware[i]) == 0) return i;
    return -1;
}
}  // namespace

// Replaces one card's firmware. The name must be one of the three known and the size must match
// its ROM entry exactly; otherwise it returns -1 and the firmware set before stays in place.
int a2e_card_firmware_set(a2e_t* m, const char* name, std::vector<uint8_t> bytes) {
    const int i = cardFirmwareIndex(name);
    const a2e_rom_t* r = i < 0 ? nullptr : a2e_rom_get(a2e_roms(), name);
    if (!r || bytes.size() != r->len) {
        std::printf("%s: %s is not %s firmware of %u bytes\n", "a2e_card_firmware_set", name ? name : "(none)",
                    r ? r->description : "known", r ? r->len : 0);
        return -1;
    }
    m->card_firmware[i] = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    return 0;
}

// Returns null for an unknown name and when no firmware has been set. The machine gives up its
// hold on the vector when the same name is set again, so don't keep the pointer across that.
const std::vector<uint8_t>* a2e_card_firmware(const a2e_t* m, const char* name) {
    const int i = cardFirmwareIndex(name);
    return i < 0 ? nullptr : m->card_firmware[i].get();
}

// Scales the video timing so that a frame lasts the same real time at any processor speed: twice
// the standard clock makes a 65-cycle line last 130. The new lengths count from the next line
// event.
void a2e_set_speed(a2e_t* m, float mhz) {
    m->speed = mhz;
    const double f = double(mhz) / 1.022727131843567;
    m->line_cycles = uint32_t(std::lround(A2E_LINE_CYCLES * f));
    m->blank_cycles = uint32_t(std::lround((A2E_FRAME_CYCLES - A2E_VISIBLE_LINES * A2E_LINE_CYCLES) * f));
    // A zero length would make videoLine return 0, and runTimers takes that as a request to stop
    // the timer, so the video would halt.
    if (m->line_cycles < 1) m->line_cycles = 1;
    if (m->blank_cycles < 1) m->blank_cycles = 1;
}

void a2e_sw_override(a2e_t* m, uint8_t low, a2e_page_fn fn, void* parameter) {
    m->sw_override[low] = a2e_page_hook_t{fn, parameter};
    m->sw_override_any = 0;
    for (const auto& o : m->sw_override)
        if (o.fn) m->sw_override_any = 1;
}

void a2e_audio_init(a2e_t* m) { m->audio = a2e_audio_sink_t{}; }

// Mixes all sources into `out` and returns the length of the longest. With null `out` or no count
// it only refreshes the sample rate. Samples past the returned length are left untouched.
int a2e_audio_run(a2e_t* m, float* out, int count) {
    a2e_audio_sink_t& sink = m->audio;
    if (m->speed != sink.speed) {
        sink.cycles_per_sample = float(double(m->speed) * 1000000.0 / A2E_AUDIO_RATE + 0.5);
        sink.speed = m->speed;
        if (a2e_start_log()) std::printf("%s: %.2f cycles per sample\n", "a2e_audio_run", double(sink.cycles_per_sample));
    }
    if (!out || count <= 0) return 0;
    int most = 0;  // out[0, most) holds the mix so far; the sources add to it in list order
    float chunk[1024];
    for (a2e_audio_source_t* src = sink.sources; src; src = src->next) {
        for (int at = 0, got; at < count; at += got) {
            got = src->pull(src->parameter, chunk, std::min(count - at, 1024));
            if (got <= 0) break;
            // Adds where an earlier source has already written and stores where none has, so `out`
            // needs no clearing. If the first source gives 100 samples and the second 300, samples
            // 0-99 are sums and 100-299 come from the second alone.
            for (int i = 0; i < got; ++i) out[at + i] = (at + i < most ? out[at + i] : 0.0f) + chunk[i];
            most = std::max(most, at + got);
        }
    }
    return most;
}

void a2e_audio_start(a2e_t* m) {
    if (const a2e_audio_driver_t* d = m->audio.driver; d && d->start) d->start(m, d->parameter);
}

// The driver is disposed while the sources are still linked. The sources themselves are unlinked,
// not freed: they belong to whoever added them.
void a2e_audio_dispose(a2e_t* m) {
    if (const a2e_audio_driver_t* d = m->audio.driver; d && d->dispose) d->dispose(m, d->parameter);
    for (a2e_audio_source_t* src = m->audio.sources; src;) {
        a2e_audio_source_t* next = src->next;
        src->next = nullptr;
        src = next;
    }
    m->audio.sources = nullptr;
    m->audio.driver = nullptr;
}

// Puts the source at the front of the list without copying it, so it must outlive its stay there.
// It must not be in the list already: adding the first one again would link it to itself and the
// mix would never end.
void a2e_audio_add_source(a2e_t* m, a2e_audio_source_t* source) {
    source->next = m->audio.sources;
    m->audio.sources = source;
}

void a2e_audio_volume(a2e_t* m, double volume) {
    volume = std::isfinite(volume) ? std::fmin(10.0, std::fmax(0.0, volume)) : 5.0;
    m->audio_volume = float(volume);
    m->audio_gain = a2e_audio_gain_of(volume);
}

void a2e_audio_mute(a2e_t* m, bool muted) { m->audio_muted = muted ? 1 : 0; }

void a2e_audio_remove_source(a2e_t* m, a2e_audio_source_t* source) {
    // Walks the links rather than the nodes, so removing the first source needs no special case. A
    // source that is not in the list changes nothing.
    for (a2e_audio_source_t** at = &m->audio.sources; *at; at = &(*at)->next)
        if (*at == source) {
            *at = source->next;
            return;
        }
}

uint8_t a2e_video_get_vapor(a2e_t* m) { return vapor(m, a2e_cycles(m)); }

void a2e_dispose(a2e_t* m) {
    // Cards go before the audio, so a driver's dispose hook still finds the source list in place.
    // Each hook runs before its card data is released.
    for (auto& s : m->slot) {
        if (s.driver && s.driver->dispose) s.driver->dispose(m, &s);
        s.card.reset();
        s.driver = nullptr;
    }
    m->disk2 = nullptr;
    a2e_audio_dispose(m);
    m->card_hook_map = m->rom_hook_map = 0;
    m->state = 0;
}

void a2e_run(a2e_t* m) {
    if (m->state != 1 && m->state != 3) return;  // stopped: only stepping or a reset moves it on
    // A budget of 0 gives one instruction per call, which stepping and the detailed trace rely on.
    // Otherwise the batch lasts until the budget is used up or something sets it to 0, such as a
    // new frame or a breakpoint.
    m->cpu.budget = m->state == 1 && m->trace_cpu < 2 ? 100000 : 0;
    refreshAttention(m);
    m->cpu_state = a2e_cpu_run<bus>(&m->cpu, m->cpu_state);
    // Each call in state 3 counts as one step: a count of 3 goes to 2, then to 1, and the third
    // call stops the machine. A breakpoint hit has already set state 2, so it skips this.
    if (m->state == 3 && (m->step_count <= 1 || --m->step_count == 0)) {
        m->step_count = 0;
        m->state = 2;
        a2e_dump_trace_state(m);
    }
    if (m->cpu_state & A2E_BUS_TRAP) {
        m->cpu_state = (m->cpu_state & ~A2E_BUS_TRAP) | A2E_BUS_FETCH;
        // The byte after the trap opcode is the trap number. The program counter moves past it
        // before the handler runs, so execution goes on behind it; an unregistered number stops
        // the machine.
        const uint8_t number = a2e_read_one(m, m->cpu.pc);
        m->cpu.pc++;
        if (number < 16 && (m->trap_map >> number & 1)) {
            if (m->trap[number]) m->trap[number](m, number);
        } else {
            std::printf("%s TRAP %02x not handled\n", "_a2e_handle_trap", number);
            m->state = 2;
        }
    }
    a2e_disk2_catch_up(m);
}

uint8_t a2e_timer_register(a2e_t* m, a2e_timer_fn callback, void* parameter, int64_t when, const char* name) {
    // Checked first because counting the trailing zeros of 0 is undefined, and ~timer_map is 0
    // when all 64 are taken. Otherwise the lowest free id is used: a map of binary 1011 gives 2.
    if (m->timer_map == ~0ull) {
        std::printf("%s no more timers!!\n", "a2e_timer_register");
        return A2E_NO_TIMER;
    }
    const uint8_t id = uint8_t(__builtin_ctzll(~m->timer_map));
    // The bit must be set before a2e_timer_set, which rejects unregistered ids. Without a callback
    // the timer is just a deadline to poll with a2e_timer_get.
    m->timer_map |= 1ull << id;
    if (callback) m->timer_callbacks |= 1ull << id;
    m->timer[id] = a2e_timer_t{callback, parameter, 0, name};
    a2e_timer_set(m, id, when);
    return id;
}

void a2e_timer_unregister(a2e_t* m, uint8_t id) {
    if (id >= A2E_TIMERS) return;
    m->timer_map &= ~(1ull << id);
    m->timer_callbacks &= ~(1ull << id);
    m->timer[id] = a2e_timer_t{};
    findNextTimer(m);
    refreshAttention(m);
}

// For code that changes a timer's due time directly: without this the bus would go on waiting for
// the old cached one.
void a2e_timer_refresh(a2e_t* m) {
    findNextTimer(m);
    refreshAttention(m);
}

// Cycles left until the timer is due. Idle, expired and unregistered timers all give 0.
int64_t a2e_timer_get(const a2e_t* m, uint8_t id) {
    if (id >= A2E_TIMERS || !(m->timer_map >> id & 1)) return 0;
    const uint64_t now = a2e_cycles(m), due = m->timer[id].due;
    return due > now ? int64_t(due - now) : 0;
}

int a2e_timer_set(a2e_t* m, uint8_t id, int64_t when) {
    if (id >= A2E_TIMERS || !(m->timer_map >> id & 1)) return -1;
    m->timer[id].due = when > 0 ? a2e_cycles(m) + uint64_t(when) : 0;
    // videoLine and vaporAddress count from next_line, so moving the line timer must move it too,
    // or the lines would drift away from their events.
    if (id == m->line_timer && m->timer[id].due) m->next_line = m->timer[id].due;
    findNextTimer(m);
    refreshAttention(m);
    return 0;
}

uint8_t a2e_irq_register(a2e_t* m, const char* name) {
    for (uint8_t id = 0; id < 16; ++id)
        if (!(m->irq_map >> id & 1)) {
            m->irq_map = uint16_t(m->irq_map | 1u << id);
            m->irq[id].name = name;
            return id;
        }
    std::printf("%s no more IRQs!!\n", "a2e_irq_register");
    return 255;
}

void a2e_irq_unregister(a2e_t* m, uint8_t id) {
    if (id < 16) m->irq_map = uint16_t(m->irq_map & ~(1u << id));
}

void a2e_irq_raise(a2e_t* m, uint8_t id) {
    if (id >= 16) return;
    // Counts only the change from clear to raised, so raising a source that is already up does not
    // inflate the count.
    if (!(m->irq_raised >> id & 1)) ++m->irq[id].count;
    m->irq_raised = uint16_t(m->irq_raised | 1u << id);
    m->attention = 0;
}

void a2e_irq_clear(a2e_t* m, uint8_t id) {
    // `attention` may stay at 0 here. That costs one more pass through the slow path, which then
    // works out the right value.
    if (id < 16) m->irq_raised = uint16_t(m->irq_raised & ~(1u << id));
}

// Hands out the lowest free number, which the program must place after its trap opcode to reach
// this handler. Returns 255 when all 16 are taken.
uint8_t a2e_register_trap(a2e_t* m, void (*handler)(a2e_t*, uint8_t)) {
    for (uint8_t n = 0; n < 16; ++n)
        if (!(m->trap_map >> n & 1)) {
            m->trap_map = uint16_t(m->trap_map | 1u << n);
            m->trap[n] = handler;
            return n;
        }
    std::printf("%s no more traps!!\n", "a2e_register_trap");
    return 255;
}

// Sets the strobe in sw[0x10], which $C000 reads return, and keeps the plain code in sw[0x00] for
// the low bits of the status reads.
void a2e_keypress(a2e_t* m, uint8_t key) {
    m->sw[0x10] = uint8_t(key | 0x80);
    m->sw[0x00] = uint8_t(key & 0x7F);
}

uint8_t a2e_read_one(a2e_t* m, uint16_t addr) {
    // Page $C0 is refused because reading it through io would flip switches. Other pages come
    // straight from the map, without calling card hooks or spending cycles.
    if ((addr >> 8) == 0xC0) return 0;
    if (m->map_dirty) a2e_page_table_update(m);
    return m->rmap[addr >> 8][addr & 0xFF];
}

void a2e_write_one(a2e_t* m, uint16_t addr, uint8_t value) {
    if ((addr >> 8) == 0xC0) return;
    if (m->map_dirty) a2e_page_table_update(m);
    if (uint8_t* p = m->wmap[addr >> 8]) p[addr & 0xFF] = value;
    // This path does not go through the bus and its line marking, so the whole screen is marked
    // instead.
    markAll(m);
}

uint16_t a2e_video_vapor_address(const a2e_t* a2e, uint64_t now) { return vaporAddress(a2e, now); }

uint16_t a2e_read_word(a2e_t* m, uint16_t addr) {
    return uint16_t(a2e_read_one(m, addr) | a2e_read_one(m, uint16_t(addr + 1)) << 8);
}

void a2e_cpu_step(a2e_t* m, uint32_t count) {
    if (m->state != 2) {
        std::puts("a2e: can't step/next, not stopped");
        return;
    }
    // The count is stored before the state changes, so a run loop on another thread that sees
    // state 3 also finds its count. A count of 0 means one step.
    m->step_count = count ? count : 1;
    std::atomic_thread_fence(std::memory_order_seq_cst);  // a debugger may call from its own thread
    m->state = 3;
    refreshAttention(m);
}

void a2e_cpu_next(a2e_t* m) {
    if (m->state != 2) {
        std::puts("a2e: can't step/next, not stopped");
        return;
    }
    const uint16_t pc = m->cpu.pc;
    const uint8_t op = a2e_read_one(m, pc);
    std::printf("NEXT opcode %04x:%02x\n", pc, op);
    if (op != 0x20) {
        a2e_cpu_step(m, 1);
        return;
    }
    // Over a JSR: run until the instruction after it is fetched.
    for (int i = 0; i < A2E_BREAKPOINTS; ++i)
        if (!(m->bp_map >> i & 1)) {
            // A JSR is three bytes long, so one at $0800 gets a breakpoint on $0803. It is not
            // made sticky, so it removes itself when hit. If no breakpoint is free the machine
            // stays stopped.
            a2e_bp_set(m, i, a2e_bp_make(uint16_t(pc + 3), 1, A2E_BP_READ | A2E_BP_NEXT));
            std::atomic_thread_fence(std::memory_order_seq_cst);
            m->state = 1;
            return;
        }
    std::printf("%s no more breakpoints available\n", "a2e_cpu_next");
}

// Packs flags in the low byte, the first address in bits 8-23 and the length in bits 24-31. Length
// 0 is refused since it could never match, and an old hit mark is cleared. An entry already at
// this index is replaced.
int a2e_bp_set(a2e_t* m, int index, uint64_t breakpoint) {
    if (index < 0 || index >= A2E_BREAKPOINTS || ((breakpoint >> 24) & 0xFF) == 0) return -1;
    m->bp[index] = breakpoint & ~uint64_t(A2E_BP_HIT);
    m->bp_map = uint16_t(m->bp_map | 1u << index);
    refreshAttention(m);
    return 0;
}

void a2e_bp_clear(a2e_t* m, int index) {
    if (index >= 0 && index < A2E_BREAKPOINTS) m->bp_map = uint16_t(m->bp_map & ~(1u << index));
}

namespace {

int disassembleAt(a2e_t* m, uint16_t pc, char* out, size_t size, unsigned flags) {
    uint8_t bytes[4];
    // Four bytes are read whatever the instruction's length, wrapping from $FFFF to $0000.
    for (int i = 0; i < 4; ++i) bytes[i] = a2e_read_one(m, uint16_t(pc + i));
    return a2e_cpu_disasm_one(bytes, pc, out, size, flags);
}

// Whether the conditional branch (or bit branch) at PC would be taken now.
bool branchTaken(a2e_t* m, uint16_t pc) {
    const uint8_t op = a2e_read_one(m, pc);
    const uint32_t desc = a2e_cpu_op[op].desc;
    // $80 is the unconditional branch, so it is left out along with everything that is not a
    // branch.
    if (!(desc & A2E_OP_BRANCH) || op == 0x80) return false;
    const int bit = (desc >> 16) & 7;
    const int wanted = (desc >> 19) & 1;
    // Bit branches, whose opcodes end in $F, test a zero page byte named by their operand; the
    // others test the processor flags. BEQ, for example, looks at the zero flag, bit 1, and is
    // taken when it is 1.
    const uint8_t source = (op & 0x0F) == 0x0F ? a2e_read_one(m, a2e_read_one(m, uint16_t(pc + 1))) : m->cpu.p;
    return ((source >> bit) & 1) == wanted;
}

}  // namespace

void a2e_dump_trace_state(a2e_t* m) {
    const a2e_cpu_t& c = m->cpu;
    const uint32_t w = m->cpu_state;
    char line[160];
    int n = std::snprintf(line, sizeof line, "PC:%04X A:%02X X:%02X Y:%02X S:%02x #%d %c AD:%04X D:%02x %c ", c.pc, c.a,
                          c.x, c.y, c.s, c.cycle, (w & A2E_BUS_FETCH) ? 'I' : ' ', unsigned(w & 0xFFFF),
                          unsigned(w >> 16 & 0xFF), (w & A2E_BUS_WRITE) ? 'W' : 'R');
    static const char kFlags[] = "CZIDBRVN";
    // One letter per flag from bit 0 up, upper case when set and lower case when clear.
    for (int b = 0; b < 8 && n < int(sizeof line) - 1; ++b)
        line[n++] = (c.p >> b & 1) ? kFlags[b] : char(kFlags[b] - 'A' + 'a');
    line[n] = 0;
    char dis[64];
    disassembleAt(m, c.pc, dis, sizeof dis, 0);
    std::printf("%s : %s%s\n", line, dis, branchTaken(m, c.pc) ? " ; taken" : "");
}

void a2e_dump_run_trace(a2e_t* m) {
    for (int i = 0; i < 16; ++i) {
        char dis[64];
        // pc_index is where the next entry would go, which is also the oldest one, so starting
        // there prints the 16 fetches from oldest to newest. They are recorded only while
        // breakpoints are set or the machine is stepping.
        disassembleAt(m, m->pc_history[(m->pc_index + i) & 15], dis, sizeof dis, 3);
        std::printf("%s\n", dis);
    }
}

}  // namespace vantile::apple2
