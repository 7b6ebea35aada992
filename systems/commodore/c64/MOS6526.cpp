/*
 * Models the chip's two timers, serial output, time-of-day clock, ports and interrupt line, one
 * tick at a time. Register writes raise flags that move through short pipelines, which gives the
 * delays between a write and its effect. A full tick counts, settles the interrupt line, shifts
 * the pipelines and then picks the pace, which says whether the coming ticks are plain counting.
 * Register accesses and clock pulses set the pace back to full, since they can upset that
 * forecast. Changes of port, serial and interrupt levels go out through the Changed calls.
 */
#include "systems/commodore/c64/MOS6526.hpp"

namespace vantile::c64 {

void MOS6526::reset() {
    pace = Pace::full;
    pra = prb = ddra = ddrb = 0;
    pa = pb = 0xFF;
    paIn = pbIn = 0;
    irq = ir0 = ir1 = false;
    icr = imr = 0;
    pc = flag = sp = cnt = true;
    sdr = shift = 0;
    sdrEmpty = true;
    bits = 0;
    taOut = tbOut = taOutWas = tbOutWas = taPB6 = tbPB7 = false;
    countA0 = countA1 = countA2 = countA3 = loadA0 = loadA1 = loadA2 = oneshotA0 = false;
    countB0 = countB1 = countB2 = countB3 = loadB0 = loadB1 = loadB2 = oneshotB0 = false;
    ta = tb = taLatch = tbLatch = 0xFFFF;
    cra = crb = 0;
    todCount = 0;
    // One o'clock, with hours, minutes, seconds and tenths as BCD bytes from the top down. It
    // stands still until the tenths are written.
    tod = 0x01000000;
    todLatch = alarm = 0;
    todStopped = true;
    todLatched = false;
    // The levels are announced last, when the fields are all set, and even if they did not change.
    irqChanged(false);
    spChanged(sp);
    cntChanged(cnt);
    portAChanged(0xFF);
    portBChanged(0xFF);
}

// countA3 follows countA2 by a tick, so a started timer is first decremented in the third tick
// after the write: one tick raises countA2, the next countA3. Zero is tested after the decrement,
// within the same tick.
void MOS6526::tickBusy() {
    // Timer A.
    if (countA3) --ta;
    bool underA = false;
    if (countA2) {
        taOut = ta == 0;
        if (taOut) {
            underA = true;
            taPB6 = !taPB6;
            // The one-shot bit counts as it is now or as it was a tick ago. Clearing the start bit
            // keeps countA2 from being raised again below.
            if ((cra & 0x08) || oneshotA0) {
                cra &= static_cast<uint8_t>(~0x01);
                countA0 = countA1 = false;
            }
            loadA1 = true;
            // Dropping countA2 makes the next tick skip its decrement, so the period is the latch
            // plus one. A latch of 3 runs 3, 2, 1, then reaches 0 and shows 3 again at once, four
            // ticks in all.
            countA2 = false;
            ta = taLatch;
            if (cra & 0x40) serialStep();
        }
    } else {
        taOut = false;
    }
    if (!underA && loadA1) {
        countA2 = false;
        ta = taLatch;
    }
    // Timer B.
    if (countB3) --tb;
    bool underB = false;
    if (countB2) {
        tbOut = tb == 0;
        if (tbOut) {
            underB = true;
            tbPB7 = !tbPB7;
            if ((crb & 0x08) || oneshotB0) {
                crb &= static_cast<uint8_t>(~0x01);
                countB0 = countB1 = countB2 = false;
            }
            loadB1 = true;
        }
    } else {
        tbOut = false;
    }
    // Serves both an underflow, which has just set loadB1, and a load asked for by a register
    // write.
    if (loadB1) {
        countB2 = false;
        tb = tbLatch;
    }
    (void)underB;
    if ((cra | crb) & 0x02) updatePB();

    // Other sources take the long way: a flag set by the serial port in tick N raises ir0 in N,
    // ir1 in N+1 and the line in N+2.
    if (!irq && ir1) {
        irq = true;
        irqChanged(true);
    }
    // A timer's flag appears the tick after its underflow, and if enabled it raises the line in
    // that same tick without waiting for ir0 and ir1.
    if (taOutWas) icr |= 0x01;
    if (tbOutWas) icr |= 0x02;
    if ((taOutWas || tbOutWas) && !irq && (icr & imr)) {
        irq = true;
        irqChanged(true);
    }

    // Advance the pipelines.
    taOutWas = taOut;
    tbOutWas = tbOut;
    bool wasA2 = countA2;
    // Each stage takes its neighbour's value before that one is replaced, so the order of these
    // assignments matters.
    countA3 = countA2;
    switch ((cra >> 5) & 1) {
        case 0: countA2 = cra & 0x01; break;
        default: countA2 = (cra & 0x01) && wasA2; break;
    }
    countA1 = countA0;
    countA0 = false;
    // A load strobe written to the control register reaches the counter in the second tick after
    // it. loadA2 then stays up until the next tick, and a latch byte written meanwhile goes into
    // the counter too.
    loadA2 = loadA1;
    loadA1 = loadA0;
    loadA0 = cra & 0x10;
    cra &= static_cast<uint8_t>(~0x10);
    oneshotA0 = cra & 0x08;

    bool wasB2 = countB2;
    countB3 = countB2;
    bool startB = crb & 0x01;
    switch ((crb >> 5) & 3) {
        case 0: countB2 = startB; break;
        case 1: countB2 = startB && wasB2; break;
        // B counts A's underflows: it tests for zero one tick after each and decrements the tick
        // after that. With a latch of 2 it runs out once in three underflows of A.
        case 2: countB2 = startB && taOut; break;
        default: countB2 = startB && taOut && cnt; break;
    }
    countB1 = countB0;
    countB0 = false;
    loadB2 = loadB1;
    loadB1 = loadB0;
    loadB0 = crb & 0x10;
    crb &= static_cast<uint8_t>(~0x10);
    oneshotB0 = crb & 0x08;

    if (ir0) ir1 = true;
    ir0 = (icr & imr) != 0;
    pace = nextPace();
}

MOS6526::Pace MOS6526::nextPace() const {
    if (idle()) return Pace::idle;
    // Timer A counting phi2 continuously with nothing else in flight.
    bool aCounting = countA2 && countA3 && !countA0 && !countA1 && !loadA0 && !loadA1 && !loadA2 && !taOut &&
                     !taOutWas && (cra & 0x33) == 0x01 && oneshotA0 == ((cra & 0x08) != 0);
    // A stopped timer may have any input mode, so only the start, PB7 output and load bits matter.
    // A counting one must also be in mode 0, hence the wider mask 0x73 below.
    bool bStopped = !countB0 && !countB1 && !countB2 && !countB3 && !loadB0 && !loadB1 && !loadB2 && !tbOut &&
                    !tbOutWas && (crb & 0x13) == 0 && oneshotB0 == ((crb & 0x08) != 0);
    bool bCounting = countB2 && countB3 && !countB0 && !countB1 && !loadB0 && !loadB1 && !loadB2 && !tbOut &&
                     !tbOutWas && (crb & 0x73) == 0x01 && oneshotB0 == ((crb & 0x08) != 0);
    // True when another tick would leave irq, ir0 and ir1 as they are.
    bool quiet = (irq || !ir1) && (!ir0 || ir1) && ir0 == ((icr & imr) != 0);
    if (!aCounting || !quiet) return Pace::full;
    if (bStopped) return Pace::countingA;
    if (bCounting) return Pace::countingAB;
    return Pace::full;
}

// Called at each underflow of timer A in output mode. One call puts out a bit and drops CNT, the
// next raises it, so a byte takes sixteen underflows. The highest bit goes first, and the
// interrupt flag is set with the eighth bit, at the fifteenth.
void MOS6526::serialStep() {
    // Nothing is waiting and no byte is under way, so CNT rests.
    if (sdrEmpty && bits == 0) return;
    if (cnt) {
        if (bits == 0) {
            shift = sdr;
            sdrEmpty = true;
        }
        sp = (shift & 0x80) != 0;
        spChanged(sp);
        shift = static_cast<uint8_t>(shift << 1);
        ++bits;
        if (bits == 8) icr |= 0x08;
    } else if (bits == 8) {
        bits = 0;
    }
    cnt = !cnt;
    cntChanged(cnt);
}

void MOS6526::updatePB() {
    uint8_t value = static_cast<uint8_t>((pbIn & ~ddrb) | prb);
    // A timer output takes over its pin whatever the data direction says. Bit 0x04 picks the level
    // that flips at each underflow, otherwise the pin is high only for the tick of the underflow.
    if (cra & 0x02) {
        bool b = (cra & 0x04) ? taPB6 : taOut;
        value = static_cast<uint8_t>((value & ~0x40) | (b ? 0x40 : 0));
    }
    if (crb & 0x02) {
        bool b = (crb & 0x04) ? tbPB7 : tbOut;
        value = static_cast<uint8_t>((value & ~0x80) | (b ? 0x80 : 0));
    }
    if (value != pb) {
        pb = value;
        portBChanged(value);
    }
}

namespace {

// One BCD byte counted up; a digit above 9 carries like 9.
uint8_t bcdNext(uint8_t v, bool& wrapped, uint8_t limit) {
    int lo = v & 0x0F, hi = v >> 4;
    if (lo >= 9) {
        lo = 0;
        ++hi;
    } else {
        ++lo;
    }
    uint8_t out = static_cast<uint8_t>(((hi & 0x0F) << 4) | lo);
    // 0x59 counts to six tens and no units, which meets a limit of 60 and gives 0 with a carry;
    // 0x29 gives 0x30 without one.
    wrapped = (hi * 10 + lo) >= limit || hi > 9;
    if (wrapped) out = 0;
    return out;
}

}  // namespace

void MOS6526::todClock() {
    pace = Pace::full;
    if (todStopped) return;
    ++todCount;
    // Five or six mains pulses make a tenth of a second, for 50 or 60 Hz.
    if (todCount >= ((cra & 0x80) ? 5 : 6)) {
        todCount = 0;
        uint8_t t = tod & 0xFF, s = (tod >> 8) & 0xFF, m = (tod >> 16) & 0xFF, h = (tod >> 24) & 0xFF;
        bool carry = false;
        t = bcdNext(t, carry, 10);
        if (carry) {
            s = bcdNext(s, carry, 60);
            if (carry) {
                m = bcdNext(m, carry, 60);
                if (carry) {
                    // The hours run from 1 to 12 with PM in bit 7. 0x11 becomes 0x92, as PM flips
                    // on reaching twelve, and 0x92 becomes 0x81, which keeps it.
                    uint8_t hours = h & 0x1F, pm = h & 0x80;
                    if (hours == 0x12) {
                        hours = 0x01;
                    } else {
                        bool unused = false;
                        hours = bcdNext(hours, unused, 100);
                        if (hours == 0x12) pm ^= 0x80;
                    }
                    h = static_cast<uint8_t>(hours | pm);
                }
            }
        }
        tod = static_cast<uint32_t>(t) | (static_cast<uint32_t>(s) << 8) | (static_cast<uint32_t>(m) << 16) |
              (static_cast<uint32_t>(h) << 24);
    }
    if (tod == alarm) icr |= 0x04;
}

uint8_t MOS6526::read(int index) {
    pace = Pace::full;
    switch (index & 15) {
        case 0: {
            uint8_t p = readPortA();
            // Output bits come from the register and input bits from the pins: pra 0xF0, ddra 0x0F
            // and pins 0x3C read as 0x30. With all bits outputs, a pin held low from outside still
            // reads 0.
            uint8_t v = ddra == 0xFF ? static_cast<uint8_t>(pra & p) : static_cast<uint8_t>((pra & ddra) | (p & ~ddra));
            paIn = v;
            return v;
        }
        case 1: {
            uint8_t p = readPortB();
            uint8_t v = ddrb == 0xFF ? static_cast<uint8_t>(prb & p) : static_cast<uint8_t>((prb & ddrb) | (p & ~ddrb));
            pbIn = v;
            if (cra & 0x02) {
                bool b = (cra & 0x04) ? taPB6 : taOut;
                v = static_cast<uint8_t>((v & ~0x40) | (b ? 0x40 : 0));
            }
            if (crb & 0x02) {
                bool b = (crb & 0x04) ? tbPB7 : tbOut;
                v = static_cast<uint8_t>((v & ~0x80) | (b ? 0x80 : 0));
            }
            pc = false;
            return v;
        }
        case 2: return ddra;
        case 3: return ddrb;
        case 4: return ta & 0xFF;
        case 5: return ta >> 8;
        case 6: return tb & 0xFF;
        case 7: return tb >> 8;
        // Reading the hours freezes the copy the other bytes are read from, and reading the tenths
        // lets it go. The clock itself runs on, so a reader that takes the hours first and the
        // tenths last gets one consistent time.
        case 8: {
            uint8_t v = (todLatched ? todLatch : tod) & 0xFF;
            todLatched = false;
            return v;
        }
        case 9: return ((todLatched ? todLatch : tod) >> 8) & 0xFF;
        case 10: return ((todLatched ? todLatch : tod) >> 16) & 0xFF;
        case 11:
            if (!todLatched) {
                todLatch = tod;
                todLatched = true;
            }
            return static_cast<uint8_t>(todLatch >> 24);
        case 12: return sdr;
        case 13: {
            // The value is put together before the flags are cleared. Reading is what acknowledges
            // an interrupt: it drops the line and whatever is still on its way through ir0 and
            // ir1.
            uint8_t v = static_cast<uint8_t>(icr | ((ir1 || irq) ? 0x80 : 0));
            if (icr != 0) {
                ir0 = ir1 = false;
                icr = 0;
                if (irq) {
                    irq = false;
                    irqChanged(false);
                }
            }
            return v;
        }
        case 14: return cra;
        default: return crb;
    }
}

namespace {

void setByte(uint32_t& word, int byte, uint8_t value) {
    word = (word & ~(0xFFu << (byte * 8))) | (static_cast<uint32_t>(value) << (byte * 8));
}

}  // namespace

void MOS6526::write(int index, uint8_t value) {
    pace = Pace::full;
    switch (index & 15) {
        case 0:
        case 2: {
            if ((index & 15) == 0) pra = value; else ddra = value;
            uint8_t v = portAValue();
            if (v != pa) {
                pa = v;
                portAChanged(v);
            }
            break;
        }
        case 1:
            prb = value;
            updatePB();
            pc = false;
            break;
        case 3:
            ddrb = value;
            updatePB();
            break;
        case 4:
            taLatch = static_cast<uint16_t>((taLatch & 0xFF00) | value);
            // The counter is taking the latch at this moment, so it gets the new byte as well.
            if (loadA2) ta = static_cast<uint16_t>((ta & 0xFF00) | value);
            break;
        case 5:
            taLatch = static_cast<uint16_t>((taLatch & 0x00FF) | (value << 8));
            // On a stopped timer the high byte also loads the counter, so the low byte should be
            // written before it.
            if (!(cra & 0x01)) loadA0 = true;
            if (loadA2) ta = static_cast<uint16_t>((ta & 0x00FF) | (value << 8));
            break;
        case 6:
            tbLatch = static_cast<uint16_t>((tbLatch & 0xFF00) | value);
            if (loadB2) tb = static_cast<uint16_t>((tb & 0xFF00) | value);
            break;
        case 7:
            tbLatch = static_cast<uint16_t>((tbLatch & 0x00FF) | (value << 8));
            if (!(crb & 0x01)) loadB0 = true;
            if (loadB2) tb = static_cast<uint16_t>((tb & 0x00FF) | (value << 8));
            break;
        case 8:
        case 9:
        case 10: {
            // Bit 7 of crb sends the bytes to the alarm instead of the clock. Writing the hours
            // stops the clock and writing the tenths starts it, so a time is set from the hours
            // down.
            int byte = (index & 15) - 8;
            setByte((crb & 0x80) ? alarm : tod, byte, value);
            if (byte == 0) todStopped = false;
            break;
        }
        case 11: {
            todStopped = true;
            uint8_t v = value;
            // Twelve written to the clock has its PM bit flipped, 0x12 being kept as 0x92. The
            // alarm is kept as written.
            if (!(crb & 0x80) && (v & 0x1F) == 0x12) v ^= 0x80;
            setByte((crb & 0x80) ? alarm : tod, 3, v);
            break;
        }
        case 12:
            sdr = value;
            sdrEmpty = false;
            break;
        case 13:
            // Bit 7 tells whether the named bits are enabled or disabled: 0x81 enables timer A's
            // interrupt, 0x01 disables it, and the others keep their setting.
            if (value & 0x80) imr |= value & 0x1F;
            else imr &= static_cast<uint8_t>(~(value & 0x1F));
            // A flag that was already set can interrupt as soon as it is enabled.
            if (!irq && (icr & imr)) ir0 = true;
            break;
        case 14: setCRA(value); break;
        default: {
            uint8_t v = value;
            // The load bit is a strobe and is not stored; load refuses a state that has it set.
            if (v & 0x10) {
                loadB0 = true;
                v &= static_cast<uint8_t>(~0x10);
            }
            // The toggling output starts high each time the timer goes from stopped to running.
            if (!(crb & 0x01) && (v & 0x01)) tbPB7 = true;
            crb = v;
            updatePB();
            break;
        }
    }
}

void MOS6526::setCRA(uint8_t value) {
    uint8_t v = value;
    if (v & 0x10) {
        loadA0 = true;
        v &= static_cast<uint8_t>(~0x10);
    }
    if (!(cra & 0x01) && (v & 0x01)) taPB6 = true;
    // Changing the serial direction drops a byte that is partly sent.
    if ((cra ^ v) & 0x40) {
        bits = 0;
        sp = (v & 0x40) != 0;
        spChanged(sp);
    }
    cra = v;
    updatePB();
}

void MOS6526::save(StateWriter& w) const {
    for (uint8_t v : {pra, prb, ddra, ddrb, pa, pb, paIn, pbIn}) w.u8(v);
    for (bool b : {irq, ir0, ir1}) w.boolean(b);
    w.u8(icr);
    w.u8(imr);
    for (bool b : {pc, flag, sp, cnt}) w.boolean(b);
    w.u8(sdr);
    w.u8(shift);
    w.boolean(sdrEmpty);
    w.integer(bits);
    // These flags are matched by position alone, so their order and their number, 24, must agree
    // with the list in load.
    w.array(std::vector<bool>{taOut, tbOut, taPB6, tbPB7, countA0, countA1, countA2, countA3, loadA0, loadA1, loadA2,
                              oneshotA0, countB0, countB1, countB2, countB3, loadB0, loadB1, loadB2, oneshotB0,
                              todStopped, todLatched, taOutWas, tbOutWas});
    for (uint16_t v : {ta, tb, taLatch, tbLatch}) w.u16(v);
    w.u8(cra);
    w.u8(crb);
    w.integer(todCount);
    for (uint32_t v : {tod, todLatch, alarm}) w.u32(v);
}

void MOS6526::load(StateReader& r) {
    // Fields are read into a copy, so a damaged state leaves the chip as it was.
    MOS6526 n = *this;
    for (uint8_t* v : {&n.pra, &n.prb, &n.ddra, &n.ddrb, &n.pa, &n.pb, &n.paIn, &n.pbIn}) *v = r.u8();
    for (bool* b : {&n.irq, &n.ir0, &n.ir1}) *b = r.boolean();
    n.icr = r.u8();
    n.imr = r.u8();
    for (bool* b : {&n.pc, &n.flag, &n.sp, &n.cnt}) *b = r.boolean();
    n.sdr = r.u8();
    n.shift = r.u8();
    n.sdrEmpty = r.boolean();
    n.bits = r.integer();
    std::vector<bool> f = r.boolArray();
    if (f.size() != 24) {
        r.fail();
        return;
    }
    bool* flags[] = {&n.taOut, &n.tbOut, &n.taPB6, &n.tbPB7, &n.countA0, &n.countA1, &n.countA2, &n.countA3,
                     &n.loadA0, &n.loadA1, &n.loadA2, &n.oneshotA0, &n.countB0, &n.countB1, &n.countB2, &n.countB3,
                     &n.loadB0, &n.loadB1, &n.loadB2, &n.oneshotB0, &n.todStopped, &n.todLatched, &n.taOutWas,
                     &n.tbOutWas};
    for (size_t i = 0; i < 24; ++i) *flags[i] = f[i];
    for (uint16_t* v : {&n.ta, &n.tb, &n.taLatch, &n.tbLatch}) *v = r.u16();
    n.cra = r.u8();
    n.crb = r.u8();
    n.todCount = r.integer();
    for (uint32_t* v : {&n.tod, &n.todLatch, &n.alarm}) *v = r.u32();
    // Counters outside what the chip can hold mean a damaged state.
    if (n.icr > 0x1F || n.imr > 0x1F || n.bits < 0 || n.bits > 8 || n.todCount < 0 || n.todCount > 5 ||
        (n.cra & 0x10) || (n.crb & 0x10))
        r.fail();
    if (r.failed()) return;
    // The pace is not part of a state; the next tick runs in full and picks it anew. No Changed
    // call is made here, so what the owner derives from the levels has to be restored by the
    // owner.
    n.pace = Pace::full;
    *this = n;
}

}  // namespace vantile::c64
