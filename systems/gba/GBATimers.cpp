// The GBA's four timers: counted lazily from the cycle of their last update, cascading
// and raising their interrupts at overflow.
#include "systems/gba/GBATimers.hpp"

#include "systems/gba/GBAMachine.hpp"

#include <algorithm>

namespace vantile::gba {

void GBATimers::power() {
    timers = {};
    timers[0].counter = 0x8B;  // the count the BIOS start-up leaves in timer 0
    nextOverflow = never;
}

uint16_t GBATimers::read16(uint32_t o) {
    int t = static_cast<int>((o - 0x100) >> 2);
    advance(t, bus.cycles);
    if (timers[t].enabled) recompute();
    return (o & 2) ? timers[t].control : timers[t].counter;
}

void GBATimers::write16(uint32_t o, uint16_t v) {
    int t = static_cast<int>((o - 0x100) >> 2);
    Timer& tm = timers[t];
    // A timer being stopped still counts the cycle after the write, and an overflow in
    // that cycle still reloads the old value (hw-test's reload: a reload written in the
    // cycle before an overflow is not the one it takes).
    const bool stopping = (o & 2) && tm.enabled && !(v & 0x80);
    advance(t, stopping || !(o & 2) ? bus.cycles + 1 : bus.cycles);
    if (o & 2) {
        bool was = tm.enabled;
        tm.control = v & (t == 0 ? 0xC3 : 0xC7);  // timer 0 has no count-up bit (it reads 0)
        tm.prescaleShift = Timer::prescaleShifts[v & 3];
        tm.cascade = t >= 1 && (v & 4);
        tm.irq = v & 0x40;
        tm.enabled = v & 0x80;
        if (!was && tm.enabled) {
            // The count starts two cycles after the write, from the reload. A count left
            // at 0xFFFF steps once more then and overflows into the reload, with its
            // request in that cycle (`advance`).
            tm.reloadPending = !tm.cascade;  // reads show the old count until then
            if (tm.cascade) tm.counter = tm.reload;
            tm.lastUpdate = bus.cycles + 2;
        }
    } else {
        tm.reload = v;
    }
    recompute();
}

void GBATimers::advance(int t, int64_t now) {
    Timer& tm = timers[t];
    if (!tm.enabled || tm.cascade) {
        tm.lastUpdate = now;
        return;
    }
    if (now < tm.lastUpdate) return;
    if (tm.reloadPending) {
        // hw-test's cancel-irq-ie: its handler stops timer 0 at a phase its next start
        // finds, and a line started with this request a cycle sooner took it early.
        if (tm.counter == 0xFFFF) overflow(t, tm.lastUpdate);
        tm.counter = tm.reload;
        tm.reloadPending = false;
    }
    if (now == tm.lastUpdate) return;
    int sh = tm.prescaleShift;
    int64_t base = (tm.lastUpdate + prescalerPhase) >> sh;
    int64_t ticks = ((now + prescalerPhase) >> sh) - base;
    tm.lastUpdate = now;
    if (ticks < 1) return;
    int64_t c = tm.counter, done = 0;
    while (ticks >= 0x10000 - c) {
        done += 0x10000 - c;
        ticks -= 0x10000 - c;
        c = tm.reload;
        overflow(t, ((base + done) << sh) - prescalerPhase);
        if (ticks == 0) {
            tm.counter = tm.reload;
            return;
        }
    }
    tm.counter = static_cast<uint16_t>(c + ticks);
}

void GBATimers::overflow(int t, int64_t at) {
    for (;;) {
        if (timers[t].irq) m.raise(3 + t, at);
        if (t < 2) m.apu.timerOverflow(t, at);
        if (t == 3) return;
        Timer& n = timers[t + 1];
        if (!n.enabled || !n.cascade) return;
        if (n.counter < 0xFFFF) {
            ++n.counter;
            return;
        }
        n.counter = n.reload;
        ++t;
    }
}

void GBATimers::seeRequests() {
    for (int t = 0; t < 4; ++t) advance(t, bus.cycles - 1);
    recompute();
}

void GBATimers::update() {
    for (int t = 0; t < 4; ++t) advance(t, bus.cycles);
    recompute();
}

void GBATimers::recompute() {
    int64_t best = never;
    for (const Timer& t : timers) {
        if (!t.enabled || t.cascade) continue;
        best = std::min(best, overflowAt(t));
    }
    nextOverflow = best;
    m.rescheduleEvents();
}

}  // namespace vantile::gba
