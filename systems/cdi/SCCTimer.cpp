/*
 * Turns the timer's start value into one scheduled overflow instead of stepping a counter. arm()
 * computes that time from timer0, read() works the current count back from it, and overflow()
 * copies reload into timer0 and arms again, so the timer repeats by itself. timer1 and timer2 are
 * only stored and read back.
 */
#include "systems/cdi/SCCTimer.hpp"

namespace vantile::cdi {

uint16_t SCCTimer::read(uint32_t index) const {
    switch (index) {
    case 0: return static_cast<uint16_t>(status << 8 | control);
    case 1: return reload;
    case 2: {
        const AttoTime due = scheduler_->due[static_cast<size_t>(Timer::sccTimer0)];
        // Stopped (after the RESET instruction): the count stands at its start value.
        if (due.isNever()) return timer0;
        const AttoTime current = scheduler_->now();
        if (due < current) return 0;
        const AttoTime r = due - current;
        const int64_t halfCycles = r.seconds * 30'000'000 + r.attoseconds / 33'333'333'333;
        // A tick is 192 half cycles: 384 left give 0x10000 - 2 = 0xFFFE, and none left wraps
        // 0x10000 to 0.
        const int64_t count = (0x10000 - (halfCycles + 1) / 192) % 0x10000;
        return static_cast<uint16_t>(count < 0 ? count + 0x10000 : count);
    }
    case 3: return timer1;
    case 4: return timer2;
    default: return 0;
    }
}

void SCCTimer::write(uint32_t index, uint16_t value, uint16_t mask) {
    auto merge = [&](uint16_t& r) { r = static_cast<uint16_t>((r & ~mask) | (value & mask)); };
    switch (index) {
    case 0:
        if (mask & 0x00FF) control = static_cast<uint8_t>(value);
        // A written one clears its flag: value 0x8000 drops status bit 7 and keeps the rest.
        if (mask & 0xFF00) status = static_cast<uint8_t>(status & ~(value >> 8));
        break;
    case 1: merge(reload); arm(); break;
    case 2: merge(timer0); arm(); break;
    case 3: merge(timer1); break;
    case 4: merge(timer2); break;
    default: break;
    }
}

void SCCTimer::arm() {
    const AttoTime current = scheduler_->now();
    AttoTime due = AttoTime::never();
    // From one tick for 0xFFFF to 65,536 ticks (about 0.42 s) for 0.
    if (!current.isNever()) due = current + AttoTime::fromAttoseconds(static_cast<__int128>(0x10000 - timer0) * tick.attoseconds);
    scheduler_->arm(Timer::sccTimer0, due);
}

void SCCTimer::overflow() {
    // Must come before arm(), which counts from timer0.
    timer0 = reload;
    status |= 0x80;
    if (!interrupts_->timerInt) {
        interrupts_->timerInt = true;
        interrupts_->updateIPL();
    }
    arm();
}

void SCCTimer::save(StateWriter& w) const {
    w.u8(status);
    w.u8(control);
    for (uint16_t v : {reload, timer0, timer1, timer2}) w.u16(v);
}

// Assigns nothing until all ten bytes are read, and doesn't arm the overflow event.
bool SCCTimer::load(StateReader& r) {
    const uint8_t s = r.u8(), c = r.u8();
    uint16_t v[4];
    for (auto& x : v) x = r.u16();
    if (!r.ok()) return false;
    status = s;
    control = c;
    reload = v[0];
    timer0 = v[1];
    timer1 = v[2];
    timer2 = v[3];
    return true;
}

}  // namespace vantile::cdi
