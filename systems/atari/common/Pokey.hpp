#pragma once
// POKEY: four audio dividers with noise polynomials (also the interval timers), the
// keyboard scanner, eight pot counters, the serial port and RANDOM, with the chip's
// interrupt and status registers. The host steps it once per processor cycle, reads
// the four volume nibbles in outRaw when step() reports a change, and sets its IRQ
// line from irqst AND irqen.

#include <array>
#include <cstdint>
#include <functional>

#include "emukit/StateSerializer.hpp"

namespace vantile::atari {

class Pokey {
public:
    struct Channel {
        uint8_t audf = 0, audc = 0xB0;
        int64_t borrowCount = 0, counter = 0;
        uint8_t output = 0, filterSample = 0;
    };

    Pokey();
    void reset();
    uint8_t read(int reg);
    void write(int reg, uint8_t value);
    // One processor cycle; true when outRaw changed. Runs of cycles in which only the
    // polynomials, the base clocks and counters short of their wrap move are counted
    // and applied in one go before anything reads or changes the chip.
    bool step() {
        if (quiet > 0) {
            --quiet;
            ++owed;
            return false;
        }
        return stepCycle();
    }
    int64_t serialByteCycles() const;

    void save(StateWriter& w) const;
    void load(StateReader& r);
    void saveControllers(StateWriter& w) const;
    void loadControllers(StateReader& r);
    void saveSerial(StateWriter& w) const;
    void loadSerial(StateReader& r);

    std::array<Channel, 4> channels{};
    uint8_t audctl = 0, skctl = 0;
    std::array<int64_t, 3> clockCount{};
    int64_t p4 = 0, p5 = 0, p9 = 0, p17 = 0;
    bool rawChanged = true;
    uint32_t outRaw = 0;
    uint8_t serout = 0, serin = 0;
    int64_t serinShift = 1, seroutShift = 1;
    bool seroutFull = false, serOclk = false, serIclk = true;
    uint8_t seroutByte = 0;
    std::function<void(uint8_t)> onSerialByte;
    uint8_t irqen = 0, irqst = 0x08, skstat = 0, kbcode = 0x09;
    int64_t kbdCount = 0;
    uint8_t kbdLatch = 0;
    int64_t kbdState = 0;
    std::array<int64_t, 8> potValues{228, 228, 228, 228, 228, 228, 228, 228};
    int64_t potCounter = 0;
    uint8_t allpot = 0;
    std::function<uint8_t(int)> keyboard;
    std::function<int(int)> pots;
    bool hasControllers = false;

private:
    bool stepCycle();
    bool stepOnce();
    // Applies the owed quiet cycles.
    void settle();
    // Cycles from now on in which nothing but counting happens.
    int64_t quietCycles() const;
    int64_t quiet = 0, owed = 0;
    bool held() const { return (skctl & 3) == 0; }
    void reload(int c) { channels[c].counter = 255 - channels[c].audf; }
    // Counts a channel; true when a borrow starts.
    bool count(int c, int delay) {
        Channel& ch = channels[c];
        int64_t old = ch.counter;
        ch.counter = (old + 1) & 0xFF;
        if (old == 255 && ch.borrowCount == 0) {
            ch.borrowCount = delay;
            return true;
        }
        return false;
    }
    void process(int c);
    void potGo();
    void stepPot();
    void stepKeyboard();
    void processSerout();
    void processSerin();
    void serinReady();
    void channel4Wrap(bool& inEvent, bool& outEvent);
};

}  // namespace vantile::atari
