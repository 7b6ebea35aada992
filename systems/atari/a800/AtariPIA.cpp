/*
 * Holds two ports, each with a direction and an output register behind one address; bit 2 of the
 * port's control register picks between them. Writes tell the machine through callbacks, which run
 * only when the resulting level changes.
 */
#include "systems/atari/a800/AtariPIA.hpp"

namespace vantile::atari800 {

namespace {
// True when C2 is an output held low: 0x34 asserts it, 0x3C releases it.
bool asserted(uint8_t control) { return (control & 0x38) == 0x30; }
}  // namespace

uint8_t AtariPIA::read(int reg) {
    switch (reg & 3) {
        case 0:
            if (!(pactl & 4)) return ddra;
            // Reading the port's data clears its two interrupt flags; reading the direction
            // register doesn't.
            pactl &= 0x3F;
            return static_cast<uint8_t>((inputA & ~ddra) | (ora & ddra));
        case 1:
            if (!(pbctl & 4)) return ddrb;
            pbctl &= 0x3F;
            return static_cast<uint8_t>((inputB & ~ddrb) | (orb & ddrb));
        case 2: return pactl;
        default: return pbctl;
    }
}

void AtariPIA::write(int reg, uint8_t value) {
    switch (reg & 3) {
        case 0:
            (pactl & 4 ? ora : ddra) = value;
            break;
        case 1: {
            // Both registers shape the level, so a write to either is judged by portB() before and
            // after.
            const uint8_t before = portB();
            (pbctl & 4 ? orb : ddrb) = value;
            if (portB() != before && onPortB) onPortB();
            break;
        }
        case 2: {
            const bool was = asserted(pactl);
            // The top two bits are interrupt flags, which a write can't change.
            pactl = static_cast<uint8_t>((pactl & 0xC0) | (value & 0x3F));
            if (asserted(pactl) != was && onMotor) onMotor(asserted(pactl));
            break;
        }
        default: {
            const bool was = asserted(pbctl);
            pbctl = static_cast<uint8_t>((pbctl & 0xC0) | (value & 0x3F));
            if (asserted(pbctl) != was && onCommand) onCommand(asserted(pbctl));
            break;
        }
    }
}

bool AtariPIA::irqLine() const {
    // Flag 7 counts when bit 0 enables it, flag 6 when bit 3 does and bit 5 is clear, making C2 an
    // input.
    auto line = [](uint8_t c) { return (c & 0x81) == 0x81 || (c & 0x68) == 0x48; };
    return line(pactl) || line(pbctl);
}

void AtariPIA::reset() {
    inputA = inputB = 0xFF;
    ora = orb = ddra = ddrb = pactl = pbctl = 0;
    ca1 = cb1 = true;
}

void AtariPIA::save(StateWriter& w) const {
    for (uint8_t v : {ora, orb, ddra, ddrb, pactl, pbctl}) w.u8(v);
    w.boolean(ca1);
    w.boolean(cb1);
    w.u8(inputA);
    w.u8(inputB);
}

// Runs no callbacks, so whatever depends on port B or the control lines must be refreshed by the
// caller.
void AtariPIA::load(StateReader& r) {
    for (uint8_t* v : {&ora, &orb, &ddra, &ddrb, &pactl, &pbctl}) *v = r.u8();
    ca1 = r.boolean();
    cb1 = r.boolean();
    inputA = r.u8();
    inputB = r.u8();
}

}  // namespace vantile::atari800
