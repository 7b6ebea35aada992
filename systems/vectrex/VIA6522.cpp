/*
 * Works out what each register access and each timed event does to the ports, timers, shift
 * register and interrupt line. No counter is ticked: starting a timer stores the time at which it
 * falls due, and a count is derived from that time or from the moment the timer ran out. An access
 * first sets the shared clock, and the timed events rely on it having been set for them. Changes
 * to the flags or their enable bits end in outputIRQ, which reports the interrupt line only when
 * it changes.
 */
#include "systems/vectrex/VIA6522.hpp"

namespace vantile::vectrex {

namespace {
// The longest timer period in half-cycles: a latch of 0xFFFF plus the load delay.
constexpr int64_t longestPeriod = 2 * 0xFFFF + 6;
}  // namespace

uint8_t VIA6522::portBDrive() const {
    // Pins set as inputs read as 1: outB 0x05 with ddrB 0x0F drives 0xF5. With ACR bit 7 set,
    // timer 1 takes over PB7.
    uint8_t v = static_cast<uint8_t>(outB | ~ddrB);
    if (acr & 0x80) v = static_cast<uint8_t>((v & 0x7F) | (t1PB7 << 7));
    return v;
}

uint16_t VIA6522::timer1Count() const {
    if (t1Active) {
        if (t1At <= time) return 0xFFFD;
        // The 16-bit wrap takes the load delay out again. Straight after a start with latch N, 2N
        // + 6 half-cycles remain, and 0xFFFD + N + 3 wraps to N.
        return static_cast<uint16_t>(0xFFFD + (t1At - time) / 2);
    }
    // After a one-shot has run out, the count goes on down from 0xFFFF, one per two half-cycles.
    return static_cast<uint16_t>(0xFFFF - (time - time1) / 2);
}

uint16_t VIA6522::timer2Count() const {
    if (t2Active && t2At != none) return t2At > time ? static_cast<uint16_t>((t2At - time) / 2) : 0;
    if (acr & 0x20) return static_cast<uint16_t>(t2lh * 256 + t2ll);
    return static_cast<uint16_t>(0xFFFF - (time - time2) / 2);
}

void VIA6522::outputIRQ() {
    // Bit 7 of IFR mirrors the interrupt line, so comparing it with the enabled flags tells
    // whether the line has to move.
    const bool active = (ifr & ier & 0x7F) != 0;
    if (active && !(ifr & 0x80)) {
        ifr |= 0x80;
        irqChanged(true);
    } else if (!active && (ifr & 0x80)) {
        ifr &= 0x7F;
        irqChanged(false);
    }
}

void VIA6522::clearFlags(uint8_t mask) {
    if (ifr & mask) {
        ifr &= static_cast<uint8_t>(~mask);
        outputIRQ();
    }
}

void VIA6522::setFlag(uint8_t mask) {
    if (ifr & mask) return;
    ifr |= mask;
    outputIRQ();
}

void VIA6522::restartShifter() {
    // Modes 3 and 7 take their clock from outside, so no shift is timed for them. For the others
    // the counter numbers the CB1 edges still to come, 15 down to 0, which makes two edges for
    // each of eight bits.
    if ((acr & 0x0C) != 0x0C) {
        outCB1 = true;
        shiftCounter = 15;
    } else {
        shiftCounter = 16;
    }
    clearFlags(0x04);
}

uint8_t VIA6522::read(int reg, int64_t at) {
    time = at;
    switch (reg & 15) {
    case 0: {
        uint8_t v = ddrB == 0xFF ? outB : static_cast<uint8_t>((outB & ddrB) | (readPortB() & ~ddrB));
        if (acr & 0x80) v = static_cast<uint8_t>((v & 0x7F) | (t1PB7 << 7));
        // An access to port B clears the CB1 flag and, unless PCR makes CB2 an independent
        // interrupt input, the CB2 flag too.
        clearFlags((pcr & 0xA0) == 0x20 ? 0x10 : 0x18);
        return v;
    }
    case 1:
    case 15: {
        const uint8_t pins = readPortA();
        const uint8_t v = static_cast<uint8_t>((outA & ddrA) | (pins & ~ddrA));
        // Register 15 reads the same port without touching the CA1 and CA2 flags.
        if ((reg & 15) == 1) clearFlags((pcr & 0x0A) == 0x02 ? 0x02 : 0x03);
        return v;
    }
    case 2: return ddrB;
    case 3: return ddrA;
    case 4: clearFlags(0x40); return static_cast<uint8_t>(timer1Count());
    case 5: return static_cast<uint8_t>(timer1Count() >> 8);
    case 6: return t1ll;
    case 7: return t1lh;
    case 8: clearFlags(0x20); return static_cast<uint8_t>(timer2Count());
    case 9: return static_cast<uint8_t>(timer2Count() >> 8);
    case 10: {
        // The value is taken before the shifter restarts, and the read itself sets off a new
        // transfer in the internally clocked modes.
        const uint8_t v = sr;
        restartShifter();
        switch (shiftMode()) {
        case 1: case 5: shiftAt = time + t2ll + 2; break;
        case 2: case 6: shiftAt = time + 7; break;
        case 4: break;
        default: shiftAt = none; break;
        }
        return v;
    }
    case 11: return acr;
    case 12: return pcr;
    case 13: return ifr;
    default: return static_cast<uint8_t>(ier | 0x80);
    }
}

void VIA6522::write(int reg, uint8_t value, int64_t at) {
    time = at;
    switch (reg & 15) {
    case 0:
        outB = value;
        if (ddrB != 0) portBChanged(portBDrive());
        clearFlags((pcr & 0xA0) == 0x20 ? 0x10 : 0x18);
        break;
    case 1:
        outA = value;
        if (ddrA != 0) portAChanged(portADrive());
        clearFlags((pcr & 0x0A) == 0x02 ? 0x02 : 0x03);
        break;
    case 2:
        if (value == ddrB) break;
        ddrB = value;
        portBChanged(portBDrive());
        break;
    case 3:
        if (value == ddrA) break;
        ddrA = value;
        portAChanged(portADrive());
        break;
    // Only the latch changes; a running timer 1 picks it up at its next reload.
    case 4: case 6: t1ll = value; break;
    case 5:
        t1lh = value;
        clearFlags(0x40);
        t1PB7 = 0;
        if (acr & 0x80) portBChanged(static_cast<uint8_t>((outB | ~ddrB) & 0x7F));
        // A latch of 0x0100 gives 2 × 256 + 6 = 518 half-cycles, or 259 processor cycles.
        t1At = time + period1();
        t1Active = true;
        break;
    case 7: t1lh = value; clearFlags(0x40); break;
    case 8: t2ll = value; break;
    case 9:
        t2lh = value;
        clearFlags(0x20);
        if (acr & 0x20) time2 = time;
        else t2At = time + 2 * (t2lh * 256 + t2ll) + 6;
        t2Active = true;
        break;
    case 10:
        sr = value;
        restartShifter();
        switch (shiftMode()) {
        case 1: case 4: case 5: shiftAt = time + t2ll + 2; break;
        case 2: case 6: shiftAt = time + 6; break;
        default: shiftAt = none; break;
        }
        break;
    case 11: {
        // Taken before t1At changes, so that free running goes on from the present count. Timer 1
        // started with 1,000 reads 990 ten cycles later, and 2 × 990 + 6 = 1,986 half-cycles is
        // exactly what it had left.
        const int64_t c = timer1Count();
        acr = value;
        portBChanged(portBDrive());
        const int m = shiftMode();
        if (m == 0 || m == 3 || m == 7) shiftAt = none;
        if (acr & 0x40) {
            t1At = time + 2 * c + 6;
            t1Active = true;
        }
        // The shift-in modes do not drive CB2, so the line goes back to high.
        if (m >= 1 && m <= 3) {
            outCB2 = true;
            cb2Changed(true);
        }
        break;
    }
    case 12:
        pcr = value;
        // Only the two manual output modes of CA2 move the line, with bit 1 as its level; CB2
        // below works likewise with bit 5.
        if ((pcr & 0x0C) == 0x0C) {
            const bool level = (pcr & 0x02) != 0;
            if (level != outCA2) {
                outCA2 = level;
                ca2Changed(level);
            }
        }
        if ((pcr & 0xC0) == 0xC0) {
            const bool level = (pcr & 0x20) != 0;
            if (level != outCB2) {
                outCB2 = level;
                cb2Changed(level);
            }
        }
        break;
    case 13:
        if (ifr & value & 0x7F) {
            ifr &= static_cast<uint8_t>(~(value & 0x7F));
            outputIRQ();
        }
        break;
    case 14:
        // Bit 7 of the value chooses between setting and clearing the named bits: 0xC0 enables the
        // timer 1 interrupt and 0x40 disables it.
        if (value & 0x80) ier |= value & 0x7F;
        else ier &= static_cast<uint8_t>(~value);
        ier &= 0x7F;
        outputIRQ();
        break;
    default:
        outA = value;
        if (ddrA != 0) portAChanged(portADrive());
        break;
    }
}

void VIA6522::timer1Timeout() {
    const int64_t e = t1At;
    t1At = none;
    if (acr & 0x40) {
        t1PB7 ^= 1;
        // Counted from the due time rather than the current time, so the square wave on PB7 does
        // not drift.
        t1At = e + period1();
        if (acr & 0x80) portBChanged(static_cast<uint8_t>((t1PB7 << 7) | ((outB | ~ddrB) & 0x7F)));
    } else {
        t1Active = false;
        t1PB7 = 1;
        time1 = e;
        if (acr & 0x80) portBChanged(static_cast<uint8_t>(((outB | ~ddrB) & 0x7F) | 0x80));
    }
    setFlag(0x40);
}

void VIA6522::timer2Timeout() {
    time2 = t2At;
    t2At = none;
    t2Active = false;
    setFlag(0x20);
}

void VIA6522::shiftInterrupt() {
    shiftIRQAt = none;
    setFlag(0x04);
}

void VIA6522::shiftClock() {
    shiftAt = none;
    outCB1 = !outCB1;
    const int m = shiftMode();
    int64_t c = shiftCounter;
    if (m == 1 || m == 2) {
        if (c % 2 == 0) {
            sr = static_cast<uint8_t>(sr << 1);
            if (c == 0) shiftIRQAt = time + 2;
        }
        c = (c - 1) & 15;
        shiftCounter = c;
    } else if (m >= 4 && m <= 6) {
        // The last edge of a transfer raises the shift flag and schedules nothing more. Mode 4
        // skips this and goes round without end, never raising the flag.
        if (c == 0 && m != 4) {
            setFlag(0x04);
            shiftCounter = 15;
            return;
        }
        if (c % 2 == 1) {
            const bool b = (sr & 0x80) != 0;
            outCB2 = b;
            // The bit sent out comes back in at the bottom: 0xB1 sends a 1 and becomes 0x63, and
            // after eight bits the register holds its first value again.
            sr = static_cast<uint8_t>((sr << 1) | (b ? 1 : 0));
            cb2Changed(b);
        }
        c = (c - 1) & 15;
        shiftCounter = c;
        if (m == 4) {
            shiftAt = time + t2ll + 2;
            return;
        }
    }
    // The counter has wrapped from 0 to 15, which ends the transfer. In mode 6 the first edge
    // falls 6 half-cycles after the write and the sixteenth 30 later, 18 processor cycles in all.
    if (c >= 15) return;
    if (m == 2 || m == 6) shiftAt = time + 2;
    else if (m == 1 || m == 5) shiftAt = time + t2ll + 2;
}

void VIA6522::reset() {
    outCA2 = outCB1 = outCB2 = true;
    outA = outB = ddrA = ddrB = acr = pcr = ier = ifr = 0;
    t1Active = t2Active = false;
    t1PB7 = 1;
    shiftCounter = 0;
    t1At = t2At = shiftAt = shiftIRQAt = none;
    // Reported without comparing, and after the fields are set, so that every listener starts from
    // the reset levels.
    irqChanged(false);
    portAChanged(portADrive());
    portBChanged(portBDrive());
    ca2Changed(true);
    cb2Changed(true);
}

void VIA6522::save(StateWriter& w) const {
    w.i64(time);
    for (uint8_t b : {outA, outB, ddrA, ddrB, t1ll, t1lh, t2ll, t2lh, sr, acr, pcr, ier, ifr})
        w.u8(b);
    w.boolean(t1Active);
    w.u8(t1PB7);
    w.boolean(t2Active);
    w.i64(time1);
    w.i64(time2);
    w.i64(shiftCounter);
    w.boolean(outCA2);
    w.boolean(outCB1);
    w.boolean(outCB2);
    w.i64(t1At);
    w.i64(t2At);
    w.i64(shiftAt);
    w.i64(shiftIRQAt);
}

void VIA6522::load(StateReader& r) {
    VIA6522 n;
    n.time = r.i64();
    uint8_t* bytes[] = {&n.outA, &n.outB, &n.ddrA, &n.ddrB, &n.t1ll, &n.t1lh, &n.t2ll,
                        &n.t2lh, &n.sr,   &n.acr,  &n.pcr,  &n.ier,  &n.ifr};
    for (uint8_t* b : bytes) *b = r.u8();
    n.t1Active = r.boolean();
    n.t1PB7 = r.u8() & 1;
    n.t2Active = r.boolean();
    n.time1 = r.i64();
    n.time2 = r.i64();
    n.shiftCounter = r.i64();
    n.outCA2 = r.boolean();
    n.outCB1 = r.boolean();
    n.outCB2 = r.boolean();
    n.t1At = r.i64();
    n.t2At = r.i64();
    n.shiftAt = r.i64();
    n.shiftIRQAt = r.i64();
    if (!r.ok()) return;
    // A due time far from `time` would make the machine's event loop run a timer for
    // hours to catch up, or skip it for ever.
    auto near = [&](int64_t at) {
        return at == none || (at > n.time - longestPeriod && at - n.time <= longestPeriod);
    };
    // The sign of the time is tested first: near subtracts from it, and with a negative time that
    // could overflow.
    if (n.time < 0 || n.shiftCounter < 0 || n.shiftCounter > 16 || n.time1 < 0 || n.time1 > n.time || n.time2 < 0 ||
        n.time2 > n.time || !near(n.t1At) || !near(n.t2At) || !near(n.shiftAt) || !near(n.shiftIRQAt)) {
        r.fail();
        return;
    }
    // Copied field by field, because assigning the whole object would replace the connected
    // callbacks with the empty defaults of n. None of the callbacks runs here.
    time = n.time;
    outA = n.outA; outB = n.outB; ddrA = n.ddrA; ddrB = n.ddrB;
    t1ll = n.t1ll; t1lh = n.t1lh; t2ll = n.t2ll; t2lh = n.t2lh;
    sr = n.sr; acr = n.acr; pcr = n.pcr; ier = n.ier & 0x7F; ifr = n.ifr;
    t1Active = n.t1Active; t1PB7 = n.t1PB7; t2Active = n.t2Active;
    time1 = n.time1; time2 = n.time2; shiftCounter = n.shiftCounter;
    outCA2 = n.outCA2; outCB1 = n.outCB1; outCB2 = n.outCB2;
    t1At = n.t1At; t2At = n.t2At; shiftAt = n.shiftAt; shiftIRQAt = n.shiftIRQAt;
}

}  // namespace vantile::vectrex
