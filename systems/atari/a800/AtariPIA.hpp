#pragma once
// The 6520 PIA of the 400/800/XL/XE: port A carries joysticks 0-1, port B joysticks
// 2-3 on the 800 and the memory control on XL/XE; CB2 is the serial COMMAND line.

#include <cstdint>
#include <functional>

#include "emukit/StateSerializer.hpp"

namespace vantile::atari800 {

class AtariPIA {
public:
    uint8_t read(int reg);
    void write(int reg, uint8_t value);
    bool irqLine() const;
    // The value port B drives: output bits as written, inputs as 1.
    uint8_t portB() const { return static_cast<uint8_t>(orb | ~ddrb); }
    void reset();
    void save(StateWriter& w) const;
    void load(StateReader& r);

    uint8_t inputA = 0xFF, inputB = 0xFF;
    uint8_t ora = 0, orb = 0, ddra = 0, ddrb = 0, pactl = 0, pbctl = 0;
    bool ca1 = true, cb1 = true;
    std::function<void(bool)> onCommand, onMotor;
    std::function<void()> onPortB;
};

}  // namespace vantile::atari800
