#pragma once
// MOS 6522 versatile interface adapter: two 8-bit ports with direction registers and
// input latching, the CA1/CA2/CB1/CB2 control lines, two 16-bit timers, an 8-bit
// shift register and the interrupt flag and enable pair. The host calls tick() once
// per processor clock and reaches the outside world through the closures below, which
// the chip calls synchronously and only when an output changes.

#include "emukit/StateSerializer.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>

namespace vantile::chips {

class MOS6522 {
public:
    static constexpr uint8_t intCA2 = 0x01;
    static constexpr uint8_t intCA1 = 0x02;
    static constexpr uint8_t intSR = 0x04;
    static constexpr uint8_t intCB2 = 0x08;
    static constexpr uint8_t intCB1 = 0x10;
    static constexpr uint8_t intT2 = 0x20;
    static constexpr uint8_t intT1 = 0x40;

    // Pin levels of a port, given its output and direction registers; by default every
    // input pin reads high.
    std::function<uint8_t(uint8_t, uint8_t)> readPortA = [](uint8_t out, uint8_t dir) -> uint8_t {
        return static_cast<uint8_t>(out | ~dir);
    };
    std::function<uint8_t(uint8_t, uint8_t)> readPortB = [](uint8_t out, uint8_t dir) -> uint8_t {
        return static_cast<uint8_t>(out | ~dir);
    };
    std::function<void(uint8_t)> portAChanged = [](uint8_t) {};
    std::function<void(uint8_t)> portBChanged = [](uint8_t) {};
    std::function<void(bool)> ca2Changed = [](bool) {};
    std::function<void(bool)> cb2Changed = [](bool) {};
    std::function<void(bool)> irqChanged = [](bool) {};

    MOS6522() = default;

    void reset();
    void powerOn();

    // One phi2 clock. The common case is two counters counting down; everything rarer
    // (a timer reload, a pulse output, PB6 counting, a phi2-clocked shift) takes the
    // full path, flagged by `slowTick_`.
    void tick() {
        if (slowTick_) {
            tickFull();
            return;
        }
        if (t1Counter_-- == 0) timer1Expired();
        uint16_t old = t2Counter_--;
        if ((old & 0xFF) == 0) timer2LowWrapped(old);
    }

    // Ticks from now that only count the two timers down (no timer expires, timer 2's
    // low byte does not wrap, nothing else runs); a host may run them at once with
    // `skipQuietTicks` and tick one by one again at the next.
    int quietTicks() const { return slowTick_ ? 0 : std::min<int>(t1Counter_, t2Counter_ & 0xFF); }
    void skipQuietTicks(int n) {
        t1Counter_ = static_cast<uint16_t>(t1Counter_ - n);
        t2Counter_ = static_cast<uint16_t>(t2Counter_ - n);
    }

    uint8_t read(int reg);
    void write(int reg, uint8_t value);

    void setCA1(bool level);
    void setCB1(bool level);
    void setCA2(bool level);
    void setCB2(bool level);
    void setPB6(bool level);

    uint8_t portBOutput() const {
        uint8_t v = static_cast<uint8_t>(orb_ | ~ddrb_);
        if (acr_ & 0x80) v = static_cast<uint8_t>((v & 0x7F) | (t1PB7_ ? 0x80 : 0));
        return v;
    }

    uint8_t ora() const { return ora_; }
    uint8_t orb() const { return orb_; }
    uint8_t ddra() const { return ddra_; }
    uint8_t ddrb() const { return ddrb_; }
    uint8_t acr() const { return acr_; }
    uint8_t pcr() const { return pcr_; }
    uint8_t ifr() const { return ifr_; }
    uint8_t ier() const { return ier_; }
    uint8_t sr() const { return sr_; }
    uint16_t t1Counter() const { return t1Counter_; }
    uint16_t t2Counter() const { return t2Counter_; }
    bool ca1() const { return ca1_; }
    bool cb1() const { return cb1_; }
    bool ca2In() const { return ca2In_; }
    bool cb2In() const { return cb2In_; }
    bool ca2Out() const { return ca2Out_; }
    bool cb2Out() const { return cb2Out_; }
    bool cb1Out() const { return cb1Out_; }
    bool irq() const { return irq_; }

    void save(StateWriter& writer) const;
    // A state that fails the checks marks the reader failed and changes nothing.
    void load(StateReader& reader);

private:
    void tickFull();
    void updateSlowTick() {
        slowTick_ = t1Reload_ || t2Load_ || (acr_ & 0x20) || ca2PulseCycles_ || cb2PulseCycles_ ||
                    (shiftCount_ >= 1 && ((acr_ >> 2) & 3) == 2);
    }
    void timer1Expired();
    void timer2LowWrapped(uint16_t old);
    // Kept out of line so that the shift clock path needs no stack frame.
    [[gnu::noinline, gnu::cold]] void timer2Expired();
    // One edge of the shift clock; a bit moves on every second edge.
    void shiftEdge() {
        if (shiftCount_ < 1 && !shiftFreeRun_) return;
        bool old = shiftPhase_;
        cb1Out_ = old;
        shiftPhase_ = !old;
        if (!old) shiftBit();
    }
    void shiftBit();
    void pulses();
    void updateIrq();
    void setFlags(uint8_t bits) {
        ifr_ |= bits;
        updateIrq();
    }
    void clearFlags(uint8_t bits) {
        if (ifr_ & bits) {
            ifr_ &= static_cast<uint8_t>(~bits);
            updateIrq();
        }
    }
    void clearPortAFlags() { clearFlags((pcr_ & 0x0A) == 0x02 ? intCA1 : intCA1 | intCA2); }
    void clearPortBFlags() { clearFlags((pcr_ & 0xA0) == 0x20 ? intCB1 : intCB1 | intCB2); }
    void ca2Handshake();
    void driveCA2(bool level);
    void driveCB2(bool level);
    uint8_t portAOutput() const { return static_cast<uint8_t>(ora_ | ~ddra_); }
    int shiftMode() const { return (acr_ >> 2) & 7; }

    uint8_t ora_ = 0, orb_ = 0, ddra_ = 0, ddrb_ = 0;
    uint8_t t1LatchLow_ = 0xFF, t1LatchHigh_ = 0xFF;
    uint16_t t1Counter_ = 0xFFFF;
    uint8_t t2LatchLow_ = 0xFF;
    uint16_t t2Counter_ = 0xFFFF;
    uint8_t sr_ = 0, acr_ = 0, pcr_ = 0, ifr_ = 0, ier_ = 0, ira_ = 0, irb_ = 0;
    bool t1Reload_ = false, t1Armed_ = false, t1PB7_ = true;
    bool t2Load_ = false, t2Armed_ = false;
    bool pb6_ = true;
    int64_t shiftCount_ = 0;
    bool shiftPhase_ = false, cb1Out_ = true, shiftFreeRun_ = false;
    bool ca1_ = true, cb1_ = true, ca2In_ = true, cb2In_ = true, ca2Out_ = true, cb2Out_ = true;
    int64_t ca2PulseCycles_ = 0, cb2PulseCycles_ = 0;
    bool irq_ = false;
    bool slowTick_ = false;
};

}  // namespace vantile::chips
