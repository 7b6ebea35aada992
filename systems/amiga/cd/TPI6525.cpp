/*
 * Models a register chip whose reads can have effects. input() turns level changes into latched
 * bits in air and raises the interrupt output; reading register 7 takes bits out again and lowers
 * the output once none remain. Callbacks tell the owner about output and port B changes.
 */
#include "systems/amiga/cd/TPI6525.hpp"

namespace vantile::amiga {

uint8_t TPI6525::read(int reg) {
    switch (reg & 7) {
    // Output bits come from the latch and input bits from the pins: ddrA 0xF0, portA 0xA5 and inA
    // 0xFF read as 0xAF.
    case 0: return static_cast<uint8_t>((portA & ddrA) | (inA & ~ddrA));
    case 1: return static_cast<uint8_t>((portB & ddrB) | (inB & ~ddrB));
    case 2:
        if (!interruptMode()) return static_cast<uint8_t>((portC & ddrC) | (inC & ~ddrC));
        {
            uint8_t v = 0;
            for (int i = 0; i < 5; ++i)
                if (irqLevel[size_t(i)]) v |= uint8_t(1 << i);
            if (!interrupt) v |= 0x20;  // the output is active low
            if (caLevel) v |= 0x40;
            if (cbLevel) v |= 0x80;
            return v;
        }
    case 3: return ddrA;
    case 4: return ddrB;
    case 5: return ddrC;
    case 6: return cr;
    default: {
        uint8_t v = 0;
        // In priority mode only the highest latched bit is returned and cleared. With air at 0x0A
        // the first read gives 0x08, leaves 0x02 and keeps the interrupt raised; without priority
        // one read gives 0x0A and empties the latch.
        if (cr & 2) {
            for (int i = 4; i >= 0; --i)
                if (air & (1 << i)) {
                    v = uint8_t(1 << i);
                    break;
                }
            air = static_cast<uint8_t>(air & ~v);
        } else {
            v = air;
            air = 0;
        }
        if (interrupt && air == 0) {
            interrupt = false;
            if (onIRQ) onIRQ(false);
        }
        return v;
    }
    }
}

void TPI6525::write(int reg, uint8_t value) {
    switch (reg & 7) {
    case 0: portA = value; break;
    case 1:
        portB = value;
        // Bits set as inputs are reported as 1, so a direction change can alter the result and
        // must call back too.
        if (onPortB) onPortB(static_cast<uint8_t>(portB | ~ddrB));
        break;
    case 2:
        portC = value;
        if (interruptMode()) {
            // A 0 written to an input's bit puts its remembered level back to idle.
            for (int i = 0; i < 5; ++i)
                if (!(value & (1 << i))) irqLevel[size_t(i)] = !risingEdge(i);
        }
        break;
    case 3: ddrA = value; break;
    case 4:
        ddrB = value;
        if (onPortB) onPortB(static_cast<uint8_t>(portB | ~value));
        break;
    case 5: ddrC = value; break;
    case 6:
        cr = value;
        if (interruptMode()) {
            if (cr & 0x20) caLevel = cr & 0x10;
            if (cr & 0x80) cbLevel = cr & 0x40;
        }
        break;
    default: break;
    }
}

void TPI6525::input(int pin, bool level) {
    if (!interruptMode() || pin < 0 || pin > 4) return;
    bool& last = irqLevel[size_t(pin)];
    if (last == level) return;
    // Remembered even when the edge is masked, so that the next edge is judged against the true
    // level.
    last = level;
    if (level != risingEdge(pin)) return;
    const uint8_t bit = uint8_t(1 << pin);
    if ((air & bit) || !(ddrC & bit)) return;  // already latched, or masked and lost
    air |= bit;
    // onIRQ reports only the change from idle; further latched bits join the same interrupt.
    if (!interrupt) {
        interrupt = true;
        if (onIRQ) onIRQ(true);
    }
}

void TPI6525::reset() {
    portA = ddrA = portB = ddrB = portC = ddrC = 0;
    cr = air = 0;
    irqLevel.fill(false);
    caLevel = cbLevel = interrupt = false;
}

}  // namespace vantile::amiga
