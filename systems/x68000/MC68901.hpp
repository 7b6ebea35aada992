#pragma once
// The MC68901 multi-function peripheral: eight edge-triggered inputs, sixteen
// interrupt channels with a vectored acknowledge, four timers and the serial line of
// the keyboard. It counts its own clock (2/5 of the machine clock); the machine brings
// it up to date before every access and input change.

#include "emukit/StateSerializer.hpp"

#include <array>
#include <climits>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace vantile::x68k {

class MC68901 {
public:
    static constexpr int64_t never = INT64_MAX;
    static constexpr int64_t receiveClocks = 16666;

    uint8_t gpip = 0, aer = 0, ddr = 0;
    uint16_t ier = 0, ipr = 0, isr = 0, imr = 0;
    uint8_t vr = 0, tacr = 0, tbcr = 0, tcdcr = 0;
    std::array<uint8_t, 4> tdr{}, tmc{};
    std::array<int64_t, 4> prescale{};
    std::array<bool, 4> timerOut{};
    std::array<bool, 2> timerIn{};
    uint8_t scr = 0, ucr = 0, rsr = 0, tsr = 0x80;
    uint8_t receiveBuffer = 0;
    uint8_t gpioInput = 0;
    std::vector<uint8_t> receiveQueue;
    int64_t receiveDelay = 0;
    std::vector<uint8_t> transmitted;
    uint8_t txBuffer = 0, txShifting = 0;
    int64_t txEdgesLeft = 0;
    std::function<void(bool)> onIRQ, onTimerBOutput;
    bool irqLine = false;

    uint8_t read(int index);
    void write(int index, uint8_t value);
    void setInput(int bit, bool level);
    void timerInput(int timer, bool level);
    std::optional<uint8_t> acknowledge();
    void advance(int64_t clocks);
    int64_t clocksToNextEvent() const;
    // A keyboard byte on its way to the receiver.
    void queueByte(uint8_t byte);
    void reset();

    void saveState(StateWriter& w) const;
    // Refuses (reader failed) prescaler counts, delays and queues no running chip holds.
    void loadState(StateReader& r);

private:
    int mode(int n) const;
    bool running(int n) const;
    void evaluate();
    void pend(int channel);
    void countOnce(int t);
    void timeOut(int n);
    void transmitClock();
    int64_t timerCandidate(int n) const;
};

}  // namespace vantile::x68k
