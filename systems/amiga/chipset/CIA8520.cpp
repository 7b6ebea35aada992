/*
 * Steps two 16-bit down counters and answers sixteen byte registers, turning timer, event counter
 * and serial events into one interrupt line. tick() advances the timers by one clock, and their
 * underflows go through raise(), which records the source bits and reports a rising line through
 * irqChanged; todPulse() and receiveSerial() take the same path. Reading register 13 empties the
 * recorded sources and drops the line, after which raise() can signal again. A register write that
 * starts a timer sets a pending flag, and the next tick() spends itself clearing that flag instead
 * of counting.
 */
#include "systems/amiga/chipset/CIA8520.hpp"

#include <cstdio>

namespace vantile::amiga {

void CIA8520::reset() {
    pra = prb = ddra = ddrb = 0;
    ta = tb = 0xFFFF;
    taLatch = tbLatch = 0xFFFF;
    cra = crb = 0;
    icrData = icrMask = 0;
    sdr = 0;
    cnt = true;
    pb6Toggle = pb7Toggle = false;
    taStartPending = tbStartPending = false;
    tod = todAlarm = todLatch = 0;
    todLatched = todStopped = false;
    // The callback runs only when the line was high, so the constructor's reset makes no call.
    if (irq) {
        irq = false;
        if (irqChanged) irqChanged(false);
    }
}

void CIA8520::raise(uint8_t bits) {
    icrData |= bits;
    // Sources are recorded even while masked, and bit 7 joins them once an enabled one is present.
    // With mask 0x02, raise(0x01) leaves 0x01 and no interrupt.
    if (icrData & icrMask & 0x1F) {
        icrData |= 0x80;
        if (!irq) {
            irq = true;
            if (irqChanged) irqChanged(true);
        }
    }
}

void CIA8520::underflowA() {
    ta = taLatch;
    // One-shot mode clears the start bit before raise(), so a callback reading the control
    // register already finds the timer stopped.
    if (cra & 0x08) cra &= ~0x01;
    if (cra & 0x04)
        pb6Toggle = !pb6Toggle;
    else
        pb6Toggle = true;
    raise(0x01);
    if (!(cra & 0x04)) pb6Toggle = false;
}

void CIA8520::underflowB() {
    tb = tbLatch;
    if (crb & 0x08) crb &= ~0x01;
    if (crb & 0x04)
        pb7Toggle = !pb7Toggle;
    else
        pb7Toggle = true;
    raise(0x02);
    if (!(crb & 0x04)) pb7Toggle = false;
}

void CIA8520::tick() {
    bool aUnder = false;
    if ((cra & 0x01) && !(cra & 0x20) && !taStartPending) {
        // A counter at 0 is not decremented, so latch 0 underflows on each counted tick. Latch 3
        // counts 2, 1, 0 and reloads on the third tick.
        if (ta > 0) --ta;
        if (ta == 0) {
            underflowA();
            aUnder = true;
        }
    }
    taStartPending = false;
    if (crb & 0x01) {
        // Timer A has already been stepped, so its underflow counts here in the same tick. Mode 1
        // has no count source in this function.
        int mode = (crb >> 5) & 3;
        bool count = mode == 0 || (mode == 2 && aUnder) || (mode == 3 && aUnder && cnt);
        if (count && !tbStartPending) {
            if (tb > 0) --tb;
            if (tb == 0) underflowB();
        }
    }
    tbStartPending = false;
}

uint8_t CIA8520::portB() {
    uint8_t v = static_cast<uint8_t>((pinsB() & ~ddrb) | (prb & ddrb));
    // An enabled timer output replaces its port bit whatever ddrb says.
    if (cra & 0x02) v = static_cast<uint8_t>((v & ~0x40) | (pb6Toggle ? 0x40 : 0));
    if (crb & 0x02) v = static_cast<uint8_t>((v & ~0x80) | (pb7Toggle ? 0x80 : 0));
    return v;
}

uint8_t CIA8520::read(int reg) {
    switch (reg & 15) {
    case 0: return static_cast<uint8_t>((pinsA() & ~ddra) | (pra & ddra));
    case 1: return portB();
    case 2: return ddra;
    case 3: return ddrb;
    case 4: return static_cast<uint8_t>(ta);
    case 5: return static_cast<uint8_t>(ta >> 8);
    case 6: return static_cast<uint8_t>(tb);
    case 7: return static_cast<uint8_t>(tb >> 8);
    case 8: {
        uint32_t v = todLatched ? todLatch : tod;
        todLatched = false;
        return static_cast<uint8_t>(v);
    }
    case 9: return static_cast<uint8_t>((todLatched ? todLatch : tod) >> 8);
    case 10:
        // Reading the high byte freezes a copy and reading the low byte releases it, so the order
        // 10, 9, 8 gives one consistent value even if a pulse arrives in between.
        if (!todLatched) {
            todLatch = tod;
            todLatched = true;
        }
        return static_cast<uint8_t>(todLatch >> 16);
    case 11: return 0;
    case 12: return sdr;
    case 13: {
        uint8_t v = icrData;
        icrData = 0;
        if (irq) {
            irq = false;
            if (irqChanged) irqChanged(false);
        }
        return v;
    }
    case 14: return cra & ~0x10;
    default: return crb & ~0x10;
    }
}

void CIA8520::writeHighLatch(bool timerA) {
    uint8_t& cr = timerA ? cra : crb;
    int& counter = timerA ? ta : tb;
    uint16_t latch = timerA ? taLatch : tbLatch;
    bool& pending = timerA ? taStartPending : tbStartPending;
    // A stopped timer loads at once, and in one-shot mode also starts. A running continuous timer
    // takes the new latch at its next underflow.
    if (!(cr & 0x01)) {
        counter = latch;
        if (cr & 0x08) {
            cr |= 0x01;
            pending = true;
        }
    } else if (cr & 0x08) {
        counter = latch;
    }
}

void CIA8520::write(int reg, uint8_t value) {
    switch (reg & 15) {
    case 0:
        pra = value;
        if (portAWritten) portAWritten(pra);
        break;
    case 1:
        prb = value;
        if (portBWritten) portBWritten(prb);
        break;
    case 2:
        ddra = value;
        if (portAWritten) portAWritten(pra);
        break;
    case 3:
        ddrb = value;
        if (portBWritten) portBWritten(prb);
        break;
    case 4: taLatch = static_cast<uint16_t>((taLatch & 0xFF00) | value); break;
    case 5:
        taLatch = static_cast<uint16_t>((taLatch & 0x00FF) | value << 8);
        writeHighLatch(true);
        break;
    case 6: tbLatch = static_cast<uint16_t>((tbLatch & 0xFF00) | value); break;
    case 7:
        tbLatch = static_cast<uint16_t>((tbLatch & 0x00FF) | value << 8);
        writeHighLatch(false);
        break;
    case 8:
        if (crb & 0x80) {
            todAlarm = (todAlarm & 0xFFFF00) | value;
        } else {
            tod = (tod & 0xFFFF00) | value;
            todStopped = false;
        }
        break;
    case 9:
        if (crb & 0x80)
            todAlarm = (todAlarm & 0xFF00FF) | uint32_t(value) << 8;
        else
            tod = (tod & 0xFF00FF) | uint32_t(value) << 8;
        break;
    case 10:
        if (crb & 0x80) {
            todAlarm = (todAlarm & 0x00FFFF) | uint32_t(value) << 16;
        } else {
            tod = (tod & 0x00FFFF) | uint32_t(value) << 16;
            // Writing the high byte halts counting until the low byte is written, so a
            // half-written time does not advance.
            todStopped = true;
        }
        break;
    case 11: break;
    case 12:
        sdr = value;
        if ((cra & 0x40) && serialOut) serialOut(value);
        break;
    case 13:
        if (value & 0x80)
            icrMask |= value & 0x1F;
        else
            icrMask &= ~(value & 0x1F);
        // Enabling a source that is already recorded interrupts at once; raise(0) adds no new
        // source.
        if (icrMask & icrData & 0x1F) raise(0);
        break;
    case 14: {
        // Bit 4 is a load strobe: it acts here and is not stored.
        if (value & 0x10) ta = taLatch;
        bool wasRunning = cra & 0x01;
        cra = value & ~0x10;
        // Rewriting the register of a running timer costs no tick, because only a
        // stopped-to-running change sets the flag.
        if (!wasRunning && (cra & 0x01)) taStartPending = true;
        break;
    }
    default: {
        if (value & 0x10) tb = tbLatch;
        bool wasRunning = crb & 0x01;
        crb = value & ~0x10;
        if (!wasRunning && (crb & 0x01)) tbStartPending = true;
        break;
    }
    }
}

std::string CIA8520::debugState() const {
    char buf[200];
    std::snprintf(buf, sizeof buf,
                  "pra %02X ddra %02X prb %02X ddrb %02X cra %02X crb %02X ta %04X(latch %04X) tb %04X(latch %04X) "
                  "icr data %02X mask %02X irq %d tod %06X alarm %06X",
                  pra, ddra, prb, ddrb, cra, crb, ta & 0xFFFF, taLatch, tb & 0xFFFF, tbLatch, icrData, icrMask,
                  int(irq), tod, todAlarm);
    return buf;
}

}  // namespace vantile::amiga
