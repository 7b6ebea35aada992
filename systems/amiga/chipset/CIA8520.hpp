#pragma once
// The 8520 complex interface adapter: two ports, two interval timers on the E clock,
// a 24-bit binary event counter with alarm, a serial register and the interrupt
// control register. It knows nothing of the machine: pins and outputs are closures.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>

namespace vantile::amiga {

class CIA8520 {
public:
    CIA8520() { reset(); }

    std::function<uint8_t()> pinsA = [] { return uint8_t{0xFF}; };
    std::function<uint8_t()> pinsB = [] { return uint8_t{0xFF}; };
    std::function<void(uint8_t)> portAWritten;
    std::function<void(uint8_t)> portBWritten;
    std::function<void(bool)> irqChanged;
    std::function<void(uint8_t)> serialOut;

    uint8_t pra = 0, prb = 0, ddra = 0, ddrb = 0;
    int ta = 0xFFFF, tb = 0xFFFF;
    uint16_t taLatch = 0xFFFF, tbLatch = 0xFFFF;
    uint8_t cra = 0, crb = 0;
    uint8_t icrData = 0, icrMask = 0;
    bool irq = false;
    uint8_t sdr = 0;
    bool cnt = true;
    bool pb6Toggle = false, pb7Toggle = false;
    bool taStartPending = false, tbStartPending = false;
    uint32_t tod = 0, todAlarm = 0, todLatch = 0;
    bool todLatched = false, todStopped = false;

    uint8_t read(int reg);
    void write(int reg, uint8_t value);
    void tick();
    void receiveSerial(uint8_t byte) {
        sdr = byte;
        raise(0x08);
    }
    void todPulse() {
        if (todStopped) return;
        tod = (tod + 1) & 0xFFFFFF;
        if (tod == todAlarm) raise(0x04);
    }
    // Ticks from now that only count the timers down (no underflow, no start pending),
    // and skipping that many at once.
    int64_t quietTicks() const {
        if (taStartPending || tbStartPending) return 0;
        int64_t q = INT64_MAX;
        if ((cra & 0x01) && !(cra & 0x20)) q = ta >= 1 ? ta - 1 : 0;
        if ((crb & 0x01) && !(crb & 0x60)) q = std::min<int64_t>(q, tb >= 1 ? tb - 1 : 0);
        return q;
    }
    void skipTicks(int64_t n) {
        if ((cra & 0x01) && !(cra & 0x20)) ta -= static_cast<int>(n);
        if ((crb & 0x01) && !(crb & 0x60)) tb -= static_cast<int>(n);
    }
    uint8_t portB();
    void reset();
    std::string debugState() const;

private:
    void raise(uint8_t bits);
    void underflowA();
    void underflowB();
    void writeHighLatch(bool timerA);
};

}  // namespace vantile::amiga
