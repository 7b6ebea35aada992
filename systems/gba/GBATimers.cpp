// The GBA's four timers: counted lazily from the cycle of their last update, cascading
// and raising their interrupts at overflow.
#include "systems/gba/GBAMachine.hpp"

#include <algorithm>

namespace vantile::gba {

uint16_t GBAMachine::readTimer16(uint32_t o) {
    int t = static_cast<int>((o - 0x100) >> 2);
    advanceTimer(t, bus.cycles);
    if (timers[t].enabled) recomputeTimerEvent();
    return (o & 2) ? timers[t].control : timers[t].counter;
}

void GBAMachine::writeTimer16(uint32_t o, uint16_t v) {
    int t = static_cast<int>((o - 0x100) >> 2);
    Timer& tm = timers[t];
    // A timer being stopped still counts the cycle after the write.
    const bool stopping = (o & 2) && tm.enabled && !(v & 0x80);
    advanceTimer(t, stopping ? bus.cycles + 1 : bus.cycles);
    if (o & 2) {
        bool was = tm.enabled;
        tm.control = v & (t == 0 ? 0xC3 : 0xC7);  // timer 0 has no count-up bit (it reads 0)
        tm.prescaleShift = Timer::prescaleShifts[v & 3];
        tm.cascade = t >= 1 && (v & 4);
        tm.irq = v & 0x40;
        tm.enabled = v & 0x80;
        if (!was && tm.enabled) {
            // The count starts two cycles after the write, from the reload; the cycle
            // between still steps the old count, which overflows from 0xFFFF.
            if (tm.counter == 0xFFFF && !tm.cascade) overflow(t, bus.cycles + 1);
            tm.reloadPending = !tm.cascade;  // reads show the old count until then
            if (tm.cascade) tm.counter = tm.reload;
            tm.lastUpdate = bus.cycles + 2;
        }
    } else {
        tm.reload = v;
    }
    recomputeTimerEvent();
}

void GBAMachine::advanceTimer(int t, int64_t now) {
    Timer& tm = timers[t];
    if (!tm.enabled || tm.cascade) {
        tm.lastUpdate = now;
        return;
    }
    if (now < tm.lastUpdate) return;
    if (tm.reloadPending) {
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

void GBAMachine::overflow(int t, int64_t at) {
    for (;;) {
        if (timers[t].irq) raise(3 + t, at);
        if (t < 2) apu.timerOverflow(t, at);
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

// A timer's request shows in IF from the cycle after it overflows.
void GBAMachine::seeRequests() {
    for (int t = 0; t < 4; ++t) advanceTimer(t, bus.cycles - 1);
    recomputeTimerEvent();
}

void GBAMachine::updateTimers() {
    for (int t = 0; t < 4; ++t) advanceTimer(t, bus.cycles);
    recomputeTimerEvent();
}

void GBAMachine::recomputeTimerEvent() {
    int64_t best = never;
    for (const Timer& t : timers) {
        if (!t.enabled || t.cascade) continue;
        const int count = t.reloadPending ? t.reload : t.counter;
        int64_t at = ((((t.lastUpdate + prescalerPhase) >> t.prescaleShift) + 0x10000 - count) << t.prescaleShift) - prescalerPhase;
        best = std::min(best, at);
    }
    nextTimerEvent = best;
    nextEvent = std::min({nextTimerEvent, lineStart + (hblankDone ? cyclesPerLine : hblankCycle), sioCompleteAt});
    updateDMACheck();
}

}  // namespace vantile::gba
