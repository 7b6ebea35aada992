/*
 * Interrupts, timers and the serial line meet here in four 16-bit masks: ier lets an event in, ipr
 * holds it, imr lets it reach the interrupt line, isr marks it as being served. Events come from
 * input edges, timer time outs and the serial code; they set a pending bit and then call evaluate,
 * which works out the line again. The CPU side takes the winning channel through acknowledge. Time
 * moves in advance, which works in bulk over any number of clocks, and clocksToNextEvent tells how
 * far that may go before something visible happens. Timer B also clocks the transmitter, so it
 * gets special handling in both.
 */
#include "systems/x68000/MC68901.hpp"

#include <algorithm>
#include <bit>

namespace vantile::x68k {

namespace {
// Index is the input bit, value its interrupt channel; a higher channel wins. Inputs 0-3 map
// straight, but input 4 is channel 6 and input 7 is channel 15.
constexpr int gpioChannel[8] = {0, 1, 2, 3, 6, 7, 14, 15};
constexpr int timerChannel[4] = {13, 8, 5, 4};
// Clocks per count, indexed by the low three mode bits, so modes 9-15 share the divisors of modes
// 1-7. Entry 0 is no divisor: modes 0 and 8 must be ruled out before dividing.
constexpr int64_t prescaler[8] = {0, 4, 10, 16, 50, 64, 100, 200};

// The number of the top set bit, or -1 for none: 0x2000 has two leading zeros, so 15 - 2 = 13.
int highest(uint16_t v) { return v ? 15 - std::countl_zero(v) : -1; }
}  // namespace

// Timers 0 and 1 have a control register each with a four-bit mode; timers 2 and 3 share tcdcr
// with three bits each, so they can't reach the modes from 8 up.
int MC68901::mode(int n) const {
    switch (n) {
    case 0: return tacr & 0x0F;
    case 1: return tbcr & 0x0F;
    case 2: return (tcdcr >> 4) & 7;
    default: return tcdcr & 7;
    }
}

// Whether clocks count the timer down now. Mode 8 counts input edges instead and gives false;
// modes 9-15 run while the timer's input is at the level chosen by its aer bit.
bool MC68901::running(int n) const {
    const int m = mode(n);
    if (m >= 1 && m <= 7) return true;
    if (n < 2 && m >= 9) {
        const bool activeHigh = aer & (n == 0 ? 0x10 : 0x08);
        return timerIn[static_cast<size_t>(n)] == activeHigh;
    }
    return false;
}

// With vr bit 3 set, a pending channel must be above the highest one in service to raise the line:
// with channel 8 in service, 13 interrupts and 5 waits. The callback runs on a change of level, so
// calling this too often is harmless, while a change to ipr, imr, isr or vr without it leaves the
// line stale.
void MC68901::evaluate() {
    const uint16_t p = ipr & imr;
    bool line;
    if (!p) line = false;
    else if ((vr & 8) && isr) line = highest(p) > highest(isr);
    else line = true;
    if (line != irqLine) {
        irqLine = line;
        if (onIRQ) onIRQ(line);
    }
}

// An event on a disabled channel is lost, not kept: setting its ier bit later does not bring it
// back.
void MC68901::pend(int channel) {
    if (!(ier & (1u << channel))) return;
    ipr = static_cast<uint16_t>(ipr | (1u << channel));
    evaluate();
}

uint8_t MC68901::read(int index) {
    switch (index & 31) {
    // Bits set in ddr are outputs and read back the written latch; the others show the outside
    // level.
    case 0: return static_cast<uint8_t>((gpip & ddr) | (gpioInput & ~ddr));
    case 1: return aer;
    case 2: return ddr;
    case 3: return static_cast<uint8_t>(ier >> 8);
    case 4: return static_cast<uint8_t>(ier);
    case 5: return static_cast<uint8_t>(ipr >> 8);
    case 6: return static_cast<uint8_t>(ipr);
    case 7: return static_cast<uint8_t>(isr >> 8);
    case 8: return static_cast<uint8_t>(isr);
    case 9: return static_cast<uint8_t>(imr >> 8);
    case 10: return static_cast<uint8_t>(imr);
    case 11: return vr;
    case 12: return tacr;
    case 13: return tbcr;
    case 14: return tcdcr;
    case 15: case 16: case 17: case 18: return tmc[static_cast<size_t>((index & 31) - 15)];
    case 19: return scr;
    case 20: return ucr;
    // Reading has a side effect: bit 6, the mark of a lost byte, is returned once and then
    // cleared.
    case 21: {
        const uint8_t v = rsr;
        rsr &= static_cast<uint8_t>(~0x40);
        return v;
    }
    case 22: return tsr;
    // Taking the byte clears the full flag; until then advance drops what arrives.
    case 23: rsr &= 0x7F; return receiveBuffer;
    default: return 0;
    }
}

void MC68901::write(int index, uint8_t value) {
    auto setByte = [&](uint16_t& reg, bool high) {
        reg = high ? static_cast<uint16_t>((reg & 0x00FF) | (value << 8)) : static_cast<uint16_t>((reg & 0xFF00) | value);
    };
    auto andByte = [&](uint16_t& reg, bool high) {
        reg &= high ? static_cast<uint16_t>((value << 8) | 0xFF) : static_cast<uint16_t>(0xFF00 | value);
    };
    switch (index & 31) {
    case 0: gpip = value; break;
    case 1: aer = value; break;
    case 2: ddr = value; break;
    // Disabling a channel also discards its pending event, so the line may fall.
    case 3: case 4: setByte(ier, (index & 31) == 3); ipr &= ier; evaluate(); break;
    // Zeros clear and ones leave alone, so software can't set a pending bit here: 0xDF to register
    // 5 clears channel 13 only. The in-service registers work the same way.
    case 5: case 6: andByte(ipr, (index & 31) == 5); evaluate(); break;
    case 7: case 8: andByte(isr, (index & 31) == 7); evaluate(); break;
    case 9: case 10: setByte(imr, (index & 31) == 9); isr &= imr; evaluate(); break;
    case 11:
        vr = value & 0xF8;
        // Without bit 3 no channel is tracked as in service, so old marks are dropped rather than
        // left to block later ones.
        if (!(vr & 8)) isr = 0;
        evaluate();
        break;
    case 12:
        tacr = value & 0x1F;
        // Zero means no count in progress; advance then starts a full divisor period.
        prescale[0] = 0;
        if (value & 0x10) timerOut[0] = false;
        break;
    case 13:
        tbcr = value & 0x1F;
        prescale[1] = 0;
        if (value & 0x10) {
            timerOut[1] = false;
            if (onTimerBOutput) onTimerBOutput(false);
        }
        break;
    case 14: {
        const uint8_t old = tcdcr;
        tcdcr = value & 0x77;
        // Two timers share this register, so a prescaler restarts only if its own mode bits
        // changed. Writing one timer's mode must not disturb the other's phase.
        if ((old ^ tcdcr) & 0x70) prescale[2] = 0;
        if ((old ^ tcdcr) & 0x07) prescale[3] = 0;
        break;
    }
    case 15: case 16: case 17: case 18: {
        const int n = (index & 31) - 15;
        tdr[static_cast<size_t>(n)] = value;
        // A running timer keeps its current count and takes the new value at its next reload; a
        // stopped one takes it at once.
        if (!running(n)) tmc[static_cast<size_t>(n)] = value;
        break;
    }
    case 19: scr = value; break;
    case 20: ucr = value; break;
    case 21: rsr = static_cast<uint8_t>((rsr & 0xC0) | (value & 0x3F)); break;
    case 22: tsr = static_cast<uint8_t>((tsr & 0xC0) | (value & 0x3F)); break;
    // Clearing bit 7 marks the buffer as full. The byte waits there until transmitClock can move
    // it to the shifter.
    case 23: txBuffer = value; tsr &= 0x7F; break;
    default: break;
    }
}

// An interrupt needs a change of level, towards the level held in the input's aer bit: 1 picks the
// rising edge, 0 the falling one.
void MC68901::setInput(int bit, bool level) {
    const uint8_t m = static_cast<uint8_t>(1u << (bit & 7));
    if (bool(gpioInput & m) == level) return;
    if (bool(aer & m) == level) pend(gpioChannel[bit & 7]);
    gpioInput = level ? (gpioInput | m) : (gpioInput & ~m);
}

void MC68901::timerInput(int t, bool level) {
    t &= 1;
    const bool active = aer & (t == 0 ? 0x10 : 0x08);
    // Event counting takes the step into the active level, not the level itself. The old level is
    // needed for that, so timerIn is stored afterwards.
    if (mode(t) == 8 && timerIn[static_cast<size_t>(t)] != active && level == active) countOnce(t);
    timerIn[static_cast<size_t>(t)] = level;
}

void MC68901::countOnce(int t) {
    auto& c = tmc[static_cast<size_t>(t)];
    // A count of 0 wraps to 255 and so stands for 256. With tdr = 3 the counter goes 3, 2, 1 and
    // back to 3, one time out per three events.
    if (c != 1) {
        --c;
        return;
    }
    c = tdr[static_cast<size_t>(t)];
    timeOut(t);
}

void MC68901::timeOut(int n) {
    timerOut[static_cast<size_t>(n)] = !timerOut[static_cast<size_t>(n)];
    if (n == 1) {
        if (onTimerBOutput) onTimerBOutput(timerOut[1]);
        // The transmitter steps when timer B's output falls, thus on every second time out.
        if (!timerOut[1]) transmitClock();
    }
    pend(timerChannel[n]);
}

// Gives the vector and moves the channel from pending to, with vr bit 3 set, in service. The low
// four bits of the vector are the channel: vr = 0x48 and channel 13 give 0x4D. Nothing is
// returned, and nothing changes, if no unmasked channel is pending or one of equal or higher rank
// is in service.
std::optional<uint8_t> MC68901::acknowledge() {
    const uint16_t p = imr & ipr;
    if (!p) return std::nullopt;
    const int n = highest(p);
    if (vr & 8) {
        if (isr && highest(isr) >= n) return std::nullopt;
        isr = static_cast<uint16_t>(isr | (1u << n));
    }
    ipr = static_cast<uint16_t>(ipr & ~(1u << n));
    evaluate();
    return static_cast<uint8_t>((vr & 0xF0) | n);
}

void MC68901::transmitClock() {
    if (txEdgesLeft >= 1) {
        // The byte counts as sent when its last edge has passed. The code then falls through, so a
        // waiting byte starts on this same clock without a gap.
        if (--txEdgesLeft == 0) transmitted.push_back(txShifting);
        if (txEdgesLeft > 0) return;
    }
    if ((tsr & 1) && !(tsr & 0x80)) {
        // The buffer is free again as soon as its byte moves to the shifter, so software can
        // supply the next one during this frame.
        tsr |= 0x80;
        if (ier & 0x0400) {
            ipr |= 0x0400;
            evaluate();
        }
        txShifting = txBuffer;
        static constexpr int stopBits[4] = {0, 2, 3, 4};
        const int s = stopBits[(ucr >> 3) & 3];
        const int pe = (ucr >> 2) & 1;
        const int wl = (ucr >> 5) & 3;
        // Lengths are in half bits so that one and a half stop bits stay whole: 18 is the start
        // bit and eight data bits. For ucr = 0x88 this is (2 + 18) * 16 = 320 half bits, or 160
        // clocks.
        const int h = (s + 18 + 2 * pe - 2 * wl) * ((ucr & 0x80) ? 16 : 1);
        txEdgesLeft = std::max(1, h / 2);
    }
}

void MC68901::advance(int64_t clocks) {
    if (clocks <= 0) return;
    for (int n = 0; n < 4; ++n) {
        const int m = mode(n);
        if (m == 0 || m == 8) continue;
        if (m >= 9 && !running(n)) continue;
        const int64_t divisor = prescaler[m & 7];
        auto& pre = prescale[static_cast<size_t>(n)];
        if (pre <= 0) pre = divisor;
        if (clocks < pre) {
            pre -= clocks;
            continue;
        }
        // The first count falls after pre clocks, the rest one divisor apart. With divisor 10, pre
        // 3 and 25 clocks, counts fall at 3, 13 and 23: r = 22, counts = 3, and 8 clocks remain to
        // the next.
        const int64_t r = clocks - pre;
        const int64_t counts = r / divisor + 1;
        pre = divisor - (r % divisor);
        auto& counter = tmc[static_cast<size_t>(n)];
        const int64_t c = counter ? counter : 256;
        if (counts < c) {
            counter = static_cast<uint8_t>(c - counts);
            continue;
        }
        const int64_t d = tdr[static_cast<size_t>(n)] ? tdr[static_cast<size_t>(n)] : 256;
        // The first time out uses up c counts, each further one d. For c = 2, d = 5 and three
        // counts there is one time out and the counter ends at 4. A result of 256 is stored as 0,
        // which means the same.
        const int64_t times = 1 + (counts - c) / d;
        counter = static_cast<uint8_t>(d - ((counts - c) % d));
        if (n != 1) {
            // An even number of toggles cancels out, and one pending bit can't hold more than one
            // event, so no loop is needed.
            if (times & 1) timerOut[static_cast<size_t>(n)] = !timerOut[static_cast<size_t>(n)];
            pend(timerChannel[n]);
            continue;
        }
        const bool waiting = (tsr & 1) && !(tsr & 0x80);
        // With its interrupt off and the serial line idle, timer B can be handled in bulk too.
        // Otherwise each time out is played singly, since each falling output may move the
        // transmitter.
        if (!(ier & 0x0100) && txEdgesLeft < 1 && !waiting) {
            if (times & 1) {
                timerOut[1] = !timerOut[1];
                if (onTimerBOutput) onTimerBOutput(timerOut[1]);
            }
            continue;
        }
        for (int64_t i = 0; i < times; ++i) {
            timerOut[1] = !timerOut[1];
            if (onTimerBOutput) onTimerBOutput(timerOut[1]);
            if (!timerOut[1]) transmitClock();
            pend(8);
        }
    }
    if (!receiveQueue.empty() && (rsr & 1)) {
        // Byte time passes only while the receiver is on and a byte is queued. One call delivers
        // at most one byte.
        receiveDelay -= clocks;
        if (receiveDelay <= 0) {
            const uint8_t byte = receiveQueue.front();
            receiveQueue.erase(receiveQueue.begin());
            bool set = false;
            // The last byte was not read yet: it stays in the buffer, the new one is dropped and
            // channel 11 reports it. A normal arrival uses channel 12.
            if (rsr & 0x80) {
                rsr |= 0x40;
                if (ier & 0x0800) ipr |= 0x0800, set = true;
            } else {
                receiveBuffer = byte;
                rsr |= 0x80;
                if (ier & 0x1000) ipr |= 0x1000, set = true;
            }
            if (set) evaluate();
            receiveDelay = receiveClocks;
        }
    }
}

void MC68901::queueByte(uint8_t byte) {
    // Only the first byte starts the countdown; later ones must not stretch the wait already
    // running.
    if (receiveQueue.empty()) receiveDelay = receiveClocks;
    receiveQueue.push_back(byte);
}

int64_t MC68901::timerCandidate(int n) const {
    const int64_t divisor = prescaler[mode(n) & 7];
    const int64_t p = prescale[static_cast<size_t>(n)] > 0 ? prescale[static_cast<size_t>(n)] : divisor;
    const int64_t c = tmc[static_cast<size_t>(n)] ? tmc[static_cast<size_t>(n)] : 256;
    // The counts before the last take a full period each: p = 3, c = 2 and divisor 10 give 13
    // clocks.
    return p + (c - 1) * divisor;
}

// Clocks until a timer interrupt, transmitter step or byte arrival, or never. Timers with their
// channel disabled are left out, as advance can catch up on them later.
int64_t MC68901::clocksToNextEvent() const {
    int64_t best = never;
    if (running(0) && (ier & 0x2000)) best = std::min(best, timerCandidate(0));
    const bool waiting = (tsr & 1) && !(tsr & 0x80);
    if (running(1) && ((ier & 0x0100) || txEdgesLeft >= 1 || waiting)) {
        int64_t t = timerCandidate(1);
        // From a low output the first time out only raises it; the transmitter moves on the next,
        // a whole timer period later.
        if (!(ier & 0x0100) && !timerOut[1]) t += (tdr[1] ? tdr[1] : 256) * prescaler[mode(1) & 7];
        best = std::min(best, t);
    }
    if (mode(2) && (ier & 0x0020)) best = std::min(best, timerCandidate(2));
    if (mode(3) && (ier & 0x0010)) best = std::min(best, timerCandidate(3));
    if (!receiveQueue.empty() && (rsr & 1)) best = std::min(best, std::max<int64_t>(receiveDelay, 1));
    return best;
}

// gpioInput is kept, because those levels are driven from outside and a reset here doesn't change
// them.
void MC68901::reset() {
    gpip = aer = ddr = 0;
    ier = ipr = isr = imr = 0;
    vr = tacr = tbcr = tcdcr = 0;
    tdr.fill(0);
    tmc.fill(0);
    prescale.fill(0);
    timerOut.fill(false);
    timerIn.fill(false);
    scr = ucr = rsr = 0;
    tsr = 0x80;
    receiveBuffer = 0;
    receiveQueue.clear();
    transmitted.clear();
    receiveDelay = txEdgesLeft = 0;
    txBuffer = txShifting = 0;
    if (irqLine) {
        irqLine = false;
        if (onIRQ) onIRQ(false);
    }
}

// The order and widths here are the format: loadState must read the same fields in the same order.
void MC68901::saveState(StateWriter& w) const {
    w.u8(gpip), w.u8(aer), w.u8(ddr);
    w.u16(ier), w.u16(ipr), w.u16(isr), w.u16(imr);
    w.u8(vr), w.u8(tacr), w.u8(tbcr), w.u8(tcdcr);
    w.array(std::span<const uint8_t>(tdr));
    w.array(std::span<const uint8_t>(tmc));
    for (auto p : prescale) w.integer(p);
    for (bool b : timerOut) w.boolean(b);
    for (bool b : timerIn) w.boolean(b);
    w.u8(scr), w.u8(ucr), w.u8(rsr), w.u8(tsr), w.u8(receiveBuffer), w.u8(gpioInput);
    w.array(receiveQueue);
    w.integer(receiveDelay);
    w.array(transmitted);
    w.boolean(irqLine);
    w.u8(txBuffer), w.u8(txShifting);
    w.integer(txEdgesLeft);
}

void MC68901::loadState(StateReader& r) {
    // Read into a copy; only a fully checked block is applied.
    MC68901 s;
    s.gpip = r.u8(), s.aer = r.u8(), s.ddr = r.u8();
    s.ier = r.u16(), s.ipr = r.u16(), s.isr = r.u16(), s.imr = r.u16();
    s.vr = r.u8(), s.tacr = r.u8(), s.tbcr = r.u8(), s.tcdcr = r.u8();
    auto a = r.array<uint8_t>();
    auto b = r.array<uint8_t>();
    if (a.size() != 4 || b.size() != 4) r.fail();
    else std::copy(a.begin(), a.end(), s.tdr.begin()), std::copy(b.begin(), b.end(), s.tmc.begin());
    for (auto& p : s.prescale) p = r.integer();
    for (auto& x : s.timerOut) x = r.boolean();
    for (auto& x : s.timerIn) x = r.boolean();
    s.scr = r.u8(), s.ucr = r.u8(), s.rsr = r.u8(), s.tsr = r.u8(), s.receiveBuffer = r.u8(), s.gpioInput = r.u8();
    s.receiveQueue = r.array<uint8_t>();
    s.receiveDelay = r.integer();
    s.transmitted = r.array<uint8_t>();
    s.irqLine = r.boolean();
    s.txBuffer = r.u8(), s.txShifting = r.u8();
    s.txEdgesLeft = r.integer();
    // A prescaler holds at most one period (200 clocks); a receive delay at most one
    // byte time; a frame at most (4 + 18 + 2) * 16 / 2 edges; the queues a few bytes.
    bool bad = false;
    for (auto p : s.prescale) bad |= p < -200 || p > 200;
    bad |= s.receiveDelay < -receiveClocks || s.receiveDelay > receiveClocks;
    bad |= s.txEdgesLeft < 0 || s.txEdgesLeft > 192;
    bad |= s.receiveQueue.size() > 4096 || s.transmitted.size() > 4096;
    // These are the bits write masks off, so no register can hold them.
    bad |= (s.vr & 7) || (s.tacr & ~0x1F) || (s.tbcr & ~0x1F) || (s.tcdcr & ~0x77);
    if (bad) r.fail();
    if (r.failed()) return;
    // The callbacks belong to the owner and are not in the state; without this the assignment
    // would replace them with empty ones. They move only once nothing can fail any more.
    s.onIRQ = std::move(onIRQ);
    s.onTimerBOutput = std::move(onTimerBOutput);
    *this = std::move(s);
}

}  // namespace vantile::x68k
