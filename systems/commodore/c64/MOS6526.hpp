#pragma once
// The 6526 Complex Interface Adapter: two ports, two interval timers, a BCD time-of-day
// clock with alarm, a serial shift register and the interrupt control register. The
// owner ticks it once per system clock; the chip's internal delays are kept as explicit
// pipeline stages so timer start, reload, underflow and interrupt land on the right cycle.

#include <algorithm>
#include <cstdint>
#include <functional>

#include "emukit/StateSerializer.hpp"

namespace vantile::c64 {

class MOS6526 {
public:
    MOS6526() = default;

    // Wiring (the defaults read 0xFF and ignore changes).
    std::function<uint8_t()> readPortA = [] { return uint8_t{0xFF}; };
    std::function<uint8_t()> readPortB = [] { return uint8_t{0xFF}; };
    std::function<void(uint8_t)> portAChanged = [](uint8_t) {};
    std::function<void(uint8_t)> portBChanged = [](uint8_t) {};
    std::function<void(bool)> irqChanged = [](bool) {};
    std::function<void(bool)> spChanged = [](bool) {};
    std::function<void(bool)> cntChanged = [](bool) {};

    void reset();
    void tick() {
        pc = true;
        if (pace == Pace::idle) return;
        // Timers counting down far from underflow: a full pass would only decrement them.
        if (pace == Pace::countingA && ta > 1) {
            --ta;
            return;
        }
        if (pace == Pace::countingAB && ta > 1 && tb > 1) {
            --ta;
            --tb;
            return;
        }
        tickBusy();
    }
    // Ticks from now on that only count down (or do nothing): none unless the chip is idle
    // or counting far from underflow. The owner may take them later, at once, with skipQuiet.
    int64_t quietTicks() const {
        switch (pace) {
            case Pace::idle: return int64_t{1} << 40;
            case Pace::countingA: return ta > 1 ? ta - 1 : 0;
            case Pace::countingAB: return ta > 1 && tb > 1 ? std::min(ta, tb) - 1 : 0;
            default: return 0;
        }
    }
    // n ticks, no more than quietTicks() said.
    void skipQuiet(int64_t n) {
        if (n <= 0) return;
        pc = true;
        if (pace == Pace::countingA) {
            ta = static_cast<uint16_t>(ta - n);
        } else if (pace == Pace::countingAB) {
            ta = static_cast<uint16_t>(ta - n);
            tb = static_cast<uint16_t>(tb - n);
        }
    }
    // Sets interrupt sources from outside (the FLAG pin).
    void raiseICR(uint8_t bits) {
        icr |= bits;
        pace = Pace::full;
    }
    // One period of the 50/60 Hz time-of-day input.
    void todClock();
    uint8_t read(int index);
    void write(int index, uint8_t value);

    void save(StateWriter& w) const;
    // Fails the reader on a bad field and then keeps the previous state.
    void load(StateReader& r);

    // Ports and interrupt.
    uint8_t pra = 0, prb = 0, ddra = 0, ddrb = 0;
    uint8_t pa = 0xFF, pb = 0xFF, paIn = 0, pbIn = 0;
    bool irq = false, ir0 = false, ir1 = false;
    uint8_t icr = 0, imr = 0;
    bool pc = true, flag = true, sp = true, cnt = true;
    // Serial port.
    uint8_t sdr = 0, shift = 0;
    bool sdrEmpty = true;
    int64_t bits = 0;
    // Timers and their pipelines.
    uint16_t ta = 0xFFFF, tb = 0xFFFF, taLatch = 0xFFFF, tbLatch = 0xFFFF;
    uint8_t cra = 0, crb = 0;
    bool taOut = false, tbOut = false, taOutWas = false, tbOutWas = false;
    bool taPB6 = false, tbPB7 = false;
    bool countA0 = false, countA1 = false, countA2 = false, countA3 = false;
    bool loadA0 = false, loadA1 = false, loadA2 = false, oneshotA0 = false;
    bool countB0 = false, countB1 = false, countB2 = false, countB3 = false;
    bool loadB0 = false, loadB1 = false, loadB2 = false, oneshotB0 = false;
    // Time of day: tenths, seconds, minutes, hours (bit 7 PM) from low to high byte.
    uint32_t tod = 0x01000000, todLatch = 0, alarm = 0;
    int64_t todCount = 0;
    bool todStopped = true, todLatched = false;

private:
    // What the next tick has to do; anything touching the chip from outside resets it to full.
    enum class Pace : uint8_t { full, idle, countingA, countingAB };
    Pace pace = Pace::full;
    Pace nextPace() const;
    bool idle() const {
        bool anyStage = countA0 | countA1 | countA2 | countA3 | loadA0 | loadA1 | loadA2 | countB0 | countB1 |
                        countB2 | countB3 | loadB0 | loadB1 | loadB2 | taOut | tbOut | taOutWas | tbOutWas | ir0 |
                        (oneshotA0 != ((cra & 0x08) != 0)) | (oneshotB0 != ((crb & 0x08) != 0));
        bool running = (cra & 0x01) || (crb & 0x01) || ((cra | crb) & 0x10);
        bool pending = !(irq || !ir1) || (icr & imr) != 0;
        return !anyStage && !running && !pending;
    }
    void tickBusy();
    void serialStep();
    void setCRA(uint8_t value);
    void updatePB();
    uint8_t portAValue() const { return static_cast<uint8_t>((paIn & ~ddra) | pra); }
};

}  // namespace vantile::c64
