/*
 * Register accesses, elapsed machine cycles and outside levels all feed the request and mask
 * bytes, from which update derives the two interrupt lines. Time comes in through advance, which
 * calls tick once four cycles have gathered, and timer 3 also paces the byte that write puts on
 * the keyboard link. Code that changes a request, mask, level or link flag has to call update
 * afterwards, or irq and firq go stale. save and load must walk the fields in the same order.
 */
#include "systems/archimedes/IOC.hpp"

namespace vantile::arc {

void IOC::reset() {
    controlOut = 0xFF;
    requestA = 0x90;
    maskA = requestB = maskB = maskF = 0;
    requestF = 0x80;
    counter.fill(0xFFFF);
    reload.fill(0xFFFF);
    latched.fill(0);
    subTick = 0;
    rxFull = txBusy = false;
    txCountdown = 0;
    update();
}

// Both lines are stored before the callback runs, so it sees the new values, and it runs only on a
// change. An idle link counts as a request: statusB sets 0x40 while txBusy is false.
void IOC::update() {
    bool i = (requestA & maskA) != 0 || (statusB() & maskB) != 0;
    bool f = (statusF() & maskF) != 0;
    if (i != irq || f != firq) {
        irq = i;
        firq = f;
        if (linesChanged) linesChanged();
    }
}

uint8_t IOC::read(int index) {
    switch (index) {
    case 0:
        // Bit 0 reads high only if controlOut and i2cSDAIn both leave the data line high. With
        // controlOut 0xFF, i2cSDAIn true and the other flags false the result is 0x7F.
        return static_cast<uint8_t>(((controlOut & 1) && i2cSDAIn ? 1 : 0) | (controlOut & 2) | (floppyReadyLow ? 0 : 4) |
                                    (controlOut & 0x78) | (flyback ? 0x80 : 0));
    case 1:
        rxFull = false;
        update();
        return rxData;
    case 4: return static_cast<uint8_t>(requestA | 0x80);
    case 5: return static_cast<uint8_t>(requestA & maskA);
    case 6: return maskA;
    case 8: return statusB();
    case 9: return static_cast<uint8_t>(statusB() & maskB);
    case 10: return maskB;
    case 12: return statusF();
    case 13: return static_cast<uint8_t>(statusF() & maskF);
    case 14: return maskF;
    default:
        if (index >= 16 && index < 32) {
            size_t n = static_cast<size_t>((index - 16) / 4);
            switch ((index - 16) % 4) {
            // The latched copy is read, not the running counter, so both bytes belong to one
            // moment. Index 21 gives timer 1's high byte.
            case 0: return static_cast<uint8_t>(latched[n]);
            case 1: return static_cast<uint8_t>(latched[n] >> 8);
            default: return 0xFF;
            }
        }
        return 0xFF;
    }
}

void IOC::write(int index, uint8_t value) {
    switch (index) {
    case 0: {
        uint8_t old = controlOut;
        controlOut = static_cast<uint8_t>(value | 0x80);
        if (((old ^ controlOut) & 3) && i2cChanged) i2cChanged((value & 2) != 0, (value & 1) != 0);
        return;
    }
    case 1:
        txByte = value;
        txBusy = true;
        // Counted in underflows of timer 3: with its counter and reload both 1, the byte takes 320
        // x 2 ticks, or 2560 cycles.
        txCountdown = 320;
        update();
        return;
    case 5:
        // Only bits 2 to 6 can be cleared here: writing 0xFF turns 0x90 into 0x80.
        requestA = static_cast<uint8_t>(requestA & ~(value & 0x7C));
        update();
        return;
    case 6: maskA = value, update(); return;
    case 10: maskB = value, update(); return;
    case 14: maskF = value, update(); return;
    default:
        if (index >= 16 && index < 32) {
            size_t n = static_cast<size_t>((index - 16) / 4);
            switch ((index - 16) % 4) {
            // A new reload reaches the counter at the next underflow, or at once through the third
            // register.
            case 0: reload[n] = (reload[n] & 0xFF00) | value; break;
            case 1: reload[n] = (reload[n] & 0x00FF) | value << 8; break;
            case 2: counter[n] = reload[n]; break;
            default: latched[n] = counter[n]; break;
            }
        }
        return;
    }
}

void IOC::tick() {
    const int64_t ticks = subTick >> 2;  // subTick is never negative
    subTick &= 3;
    for (auto& c : counter) c -= ticks;
    // Mostly no timer runs out: one test for all four.
    if ((counter[0] | counter[1] | counter[2] | counter[3]) >= 0) return;
    for (size_t n = 0; n < 4; ++n) {
        if (counter[n] >= 0) continue;
        // The reload is 0..0xFFFF, so one division brings the counter back.
        const int64_t period = reload[n] + 1;
        // Underflows passed, rounded up. With a reload of 9 the period is 10: a counter of -25
        // gives 3 underflows and ends at 5, and -1 gives 1 and ends at 9.
        const int64_t under = (-counter[n] + period - 1) / period;
        counter[n] += under * period;
        switch (n) {
        case 0: requestA |= 0x20, update(); break;
        case 1: requestA |= 0x40, update(); break;
        case 3:
            if (txBusy) {
                txCountdown -= under;
                if (txCountdown <= 0) {
                    // The link goes idle before the byte is handed over; otherwise a callback that
                    // writes the next byte would have its txBusy wiped.
                    txBusy = false;
                    update();
                    if (sendToKeyboard) sendToKeyboard(txByte);
                }
            }
            break;
        default: break;
        }
    }
}

void IOC::save(StateWriter& w) const {
    w.u8(controlOut);
    w.boolean(flyback);
    w.boolean(floppyReadyLow);
    w.boolean(i2cSDAIn);
    for (uint8_t v : {requestA, maskA, requestB, maskB, requestF, maskF, levelB, levelF}) w.u8(v);
    for (size_t n = 0; n < 4; ++n) {
        w.integer(counter[n]);
        w.integer(reload[n]);
        w.integer(latched[n]);
    }
    w.integer(subTick);
    w.u8(rxData);
    w.boolean(rxFull);
    w.boolean(txBusy);
    w.u8(txByte);
    w.integer(txCountdown);
}

void IOC::load(StateReader& r) {
    controlOut = r.u8();
    flyback = r.boolean();
    floppyReadyLow = r.boolean();
    i2cSDAIn = r.boolean();
    requestA = r.u8(), maskA = r.u8(), requestB = r.u8(), maskB = r.u8(), requestF = r.u8(), maskF = r.u8();
    levelB = r.u8();
    update();
    levelF = r.u8();
    update();
    for (size_t n = 0; n < 4; ++n) {
        counter[n] = r.integer();
        reload[n] = r.integer();
        latched[n] = r.integer();
        // tick divides by reload + 1, so a reload of -1 would be a zero divisor.
        for (int64_t v : {counter[n], reload[n], latched[n]})
            if (v < 0 || v > 0xFFFF) r.fail();
    }
    subTick = r.integer();
    rxData = r.u8();
    rxFull = r.boolean();
    txBusy = r.boolean();
    txByte = r.u8();
    txCountdown = r.integer();
    if (subTick < 0 || subTick > 3 || txCountdown < 0 || txCountdown > 320) r.fail();
    irq = firq = false;
    update();
}

}  // namespace vantile::arc
