#pragma once
// MOS 6525 tri-port interface: three 8-bit ports with direction registers and, in
// interrupt mode (control bit 0), five edge-triggered interrupt inputs on port C with
// a mask, a latch (the active interrupt register) and one interrupt output. It knows
// nothing of the machine around it: the owner drives the inputs and gets callbacks.

#include <array>
#include <cstdint>
#include <functional>

namespace vantile::amiga {

class TPI6525 {
public:
    uint8_t read(int reg);
    void write(int reg, uint8_t value);
    // The owner drives interrupt input `pin` (0-4) to `level`.
    void input(int pin, bool level);
    void reset();

    uint8_t portA = 0, ddrA = 0, inA = 0xFF;
    uint8_t portB = 0, ddrB = 0, inB = 0xFF;
    uint8_t portC = 0, ddrC = 0, inC = 0xFF;  // ddrC is the interrupt mask in mode 1
    uint8_t cr = 0;
    uint8_t air = 0;
    std::array<bool, 5> irqLevel{};
    bool caLevel = false, cbLevel = false;
    bool interrupt = false;
    std::function<void(bool)> onIRQ;
    std::function<void(uint8_t)> onPortB;

private:
    bool interruptMode() const { return cr & 1; }
    // Inputs 3 and 4 can be switched to rising edges; 0-2 always trigger on falling ones.
    bool risingEdge(int pin) const { return (pin == 3 && (cr & 4)) || (pin == 4 && (cr & 8)); }
};

}  // namespace vantile::amiga
