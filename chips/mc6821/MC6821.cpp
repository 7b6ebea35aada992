#include "chips/mc6821/MC6821.hpp"

namespace vantile::chips {

void MC6821::reset() {
    ctlA = ctlB = 0;
    irqA1 = irqA2 = irqB1 = irqB2 = false;
    irqAState = irqBState = false;
    outA = outB = 0;
    outCA2 = outCB2 = lastOutCB2Z = false;
    ddrA = ddrB = 0;
    if (irqA) irqA(false);
    if (irqB) irqB(false);
    sendA(0xFF);
    sendCA2(true);
    if (threeStateB) sendB(*threeStateB);
}

uint8_t MC6821::inAValue() const {
    uint8_t input = readA ? readA() : (inAPushed ? inA : 0xFF);
    return static_cast<uint8_t>((outA & ddrA) | (input & ~ddrA));
}

uint8_t MC6821::inBValue() const {
    if (ddrB == 0xFF) return outB;
    uint8_t input = readB ? readB() : (inBPushed ? inB : 0);
    return static_cast<uint8_t>((ddrB & outB) | (input & ~ddrB));
}

uint8_t MC6821::portBPins() const {
    uint8_t pins = ddrB & outB;
    if (ddrB != 0xFF && threeStateB) pins |= *threeStateB & ~ddrB;
    return pins;
}

void MC6821::setCB2(bool level, bool z) {
    if (outCB2 == level && lastOutCB2Z == z) return;
    outCB2 = level;
    lastOutCB2Z = z;
    sendCB2(level);
}

uint8_t MC6821::read(int reg) {
    switch (reg & 3) {
    case 0: {
        if (!(ctlA & 0x04)) return ddrA;
        uint8_t value = inAValue();
        irqA1 = irqA2 = false;
        updateInterrupts();
        if ((ctlA & 0x30) == 0x20) {  // read strobe: handshake or pulse
            if (outCA2) {
                outCA2 = false;
                sendCA2(false);
            }
            if (ctlA & 0x08) {
                outCA2 = true;
                sendCA2(true);
            }
        }
        return value;
    }
    case 1: return static_cast<uint8_t>(ctlA | (irqA1 ? 0x80 : 0) | (irqA2 && !(ctlA & 0x20) ? 0x40 : 0));
    case 2: {
        if (!(ctlB & 0x04)) return ddrB;
        uint8_t value = inBValue();
        // Handshake: the CB1 acknowledge seen by this read lets CB2 go high again.
        if (irqB1 && (ctlB & 0x18) == 0) setCB2(true, !(ctlB & 0x20));
        irqB1 = irqB2 = false;
        updateInterrupts();
        return value;
    }
    default: return static_cast<uint8_t>(ctlB | (irqB1 ? 0x80 : 0) | (irqB2 && !(ctlB & 0x20) ? 0x40 : 0));
    }
}

void MC6821::write(int reg, uint8_t value) {
    switch (reg & 3) {
    case 0:
        if (ctlA & 0x04) {
            outA = value;
            sendA(ddrA == 0xFF ? value : static_cast<uint8_t>((inAValue() & ~ddrA) | (ddrA & value)));
        } else if (value != ddrA) {
            ddrA = value;
            sendA(value == 0xFF ? outA : static_cast<uint8_t>((inAValue() & ~ddrA) | (outA & ddrA)));
        }
        break;
    case 1: {
        bool wasOutput = (ctlA & 0x20) != 0;
        ctlA = value & 0x3F;
        if (!(ctlA & 0x20)) {
            if (wasOutput) sendCA2(true);  // the line floats high
        } else if (ctlA & 0x10) {
            bool level = (ctlA & 0x08) != 0;
            if (!(wasOutput && level == outCA2)) {
                outCA2 = level;
                sendCA2(level);
            }
        } else if (!(wasOutput && outCA2)) {
            outCA2 = true;
            sendCA2(true);
        }
        updateInterrupts();
        break;
    }
    case 2:
        if (ctlB & 0x04) {
            outB = value;
            sendB(portBPins());
            if (!(ctlB & 0x10)) {  // write strobe
                bool z = !(ctlB & 0x20);
                setCB2(false, z);
                if (ctlB & 0x08) setCB2(true, z);
            }
        } else if (value != ddrB) {
            ddrB = value;
            sendB(portBPins());
        }
        break;
    default:
        ctlB = value & 0x3F;
        setCB2((value & 0x18) != 0x10, !(value & 0x20));
        updateInterrupts();
        break;
    }
}

void MC6821::ca1(bool level) {
    if (level != inCA1 && level == ((ctlA & 0x02) != 0)) {
        irqA1 = true;
        updateInterrupts();
        if ((ctlA & 0x38) == 0x20 && !outCA2) {
            outCA2 = true;
            sendCA2(true);
        }
    }
    inCA1 = level;
}

void MC6821::cb1(bool level) {
    if (level != inCB1 && level == ((ctlB & 0x02) != 0)) {
        irqB1 = true;
        updateInterrupts();
    }
    inCB1 = level;
}

void MC6821::updateInterrupts() {
    bool a = (irqA1 && (ctlA & 0x01)) || (irqA2 && (ctlA & 0x08));
    if (a != irqAState) {
        irqAState = a;
        if (irqA) irqA(a);
    }
    bool b = (irqB1 && (ctlB & 0x01)) || (irqB2 && (ctlB & 0x08));
    if (b != irqBState) {
        irqBState = b;
        if (irqB) irqB(b);
    }
}

void MC6821::save(StateWriter& w) const {
    for (uint8_t v : {inA, inB, outA, outB, ddrA, ddrB, ctlA, ctlB}) w.u8(v);
    for (bool v : {inCA1, inCA2, inCB1, inCB2, outCA2, outCB2, lastOutCB2Z, irqA1, irqA2, irqB1, irqB2, irqAState,
                   irqBState, inAPushed, inBPushed})
        w.boolean(v);
}

// A state is refused rather than read leniently where its bytes are ones `save` never
// writes: a flag byte other than 0 or 1, or a control register with bits 6-7 set (those
// bits are the two interrupt flags, kept in irqA1/irqA2 and irqB1/irqB2 and put together
// on read). Such a state is damaged or made to attack the loader; taking any non-zero
// byte as true would load it as something no running machine was in.
void MC6821::load(StateReader& r) {
    const uint8_t* bytes = r.view(8);  // null when the state ends early
    bool flags[15];
    for (auto& f : flags) {
        uint8_t v = r.u8();
        if (v > 1) r.fail();
        f = v != 0;
    }
    if (!r.ok() || !bytes) return;
    if ((bytes[6] | bytes[7]) & 0xC0) {  // control registers hold six bits
        r.fail();
        return;
    }
    inA = bytes[0], inB = bytes[1], outA = bytes[2], outB = bytes[3], ddrA = bytes[4], ddrB = bytes[5];
    ctlA = bytes[6], ctlB = bytes[7];
    inCA1 = flags[0], inCA2 = flags[1], inCB1 = flags[2], inCB2 = flags[3], outCA2 = flags[4], outCB2 = flags[5];
    lastOutCB2Z = flags[6], irqA1 = flags[7], irqA2 = flags[8], irqB1 = flags[9], irqB2 = flags[10];
    irqAState = flags[11], irqBState = flags[12], inAPushed = flags[13], inBPushed = flags[14];
}

}  // namespace vantile::chips
