#pragma once
// The I/O controller: the control port (I2C lines to the CMOS clock), the IRQ A, IRQ B
// and FIQ groups, four 16-bit timers at 2 MHz and the serial link to the keyboard.

#include "emukit/StateSerializer.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>

namespace vantile::arc {

class IOC {
public:
    void reset();
    uint8_t read(int index);
    void write(int index, uint8_t value);
    void update();
    // Machine cycles just run; timers tick once per 4.
    void advance(int64_t cycles) {
        subTick += cycles;
        if (subTick >= 4) tick();
    }
    // Machine cycles until a timer's underflow matters: timer 0 or 1 raising its
    // request, or timer 3 finishing the byte on the keyboard link.
    int64_t cyclesToEvent() const {
        int64_t ticks = std::min(counter[0], counter[1]) + 1;
        if (txBusy) ticks = std::min(ticks, counter[3] + 1 + (txCountdown - 1) * (reload[3] + 1));
        return ticks * 4 - subTick;
    }
    uint8_t statusB() const {
        return static_cast<uint8_t>((rxFull ? 0x80 : 0) | (txBusy ? 0 : 0x40) | ((levelB | requestB) & 0x3F));
    }
    uint8_t statusF() const { return static_cast<uint8_t>(requestF | levelF | 0x80); }
    void save(StateWriter& w) const;
    void load(StateReader& r);  // refuses timer values outside 16 bits and bad counters

    uint8_t controlOut = 0xFF;
    bool flyback = false, floppyReadyLow = false, i2cSDAIn = true;
    std::function<void(bool clock, bool data)> i2cChanged;
    uint8_t requestA = 0x80, maskA = 0, requestB = 0, maskB = 0, requestF = 0x80, maskF = 0;
    uint8_t levelB = 0, levelF = 0;
    bool irq = false, firq = false;
    std::function<void()> linesChanged;
    std::array<int64_t, 4> counter{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    std::array<int64_t, 4> reload{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    std::array<int64_t, 4> latched{};
    int64_t subTick = 0;
    uint8_t rxData = 0;
    bool rxFull = false, txBusy = false;
    uint8_t txByte = 0;
    int64_t txCountdown = 0;
    std::function<void(uint8_t)> sendToKeyboard;

private:
    void tick();
};

}  // namespace vantile::arc
