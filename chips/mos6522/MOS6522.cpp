/*
 * Emulates a 6522 interface adapter: two ports, two timers, a shift register, handshake lines and
 * an interrupt output. Register accesses and the pin setters change the state at once, while
 * tickFull advances timers, shifting and pulses by one cycle. Both routes meet in the flag
 * register, from which updateIrq derives the interrupt level. The CA2, CB2 and interrupt hooks
 * hear only real level changes, whereas the port hooks may be told an unchanged value.
 */
#include "chips/mos6522/MOS6522.hpp"

namespace vantile::chips {

// Leaves the timer counters and latches, the shift register and the input levels alone; powerOn
// sets those. The flags are cleared before updateIrq, so a pending interrupt drops here.
void MOS6522::reset() {
    ora_ = orb_ = ddra_ = ddrb_ = acr_ = pcr_ = ifr_ = ier_ = 0;
    t1Reload_ = t1Armed_ = t2Load_ = t2Armed_ = false;
    t1PB7_ = true;
    shiftCount_ = 0;
    shiftPhase_ = false;
    cb1Out_ = true;
    shiftFreeRun_ = false;
    ca2PulseCycles_ = cb2PulseCycles_ = 0;
    driveCA2(true);
    driveCB2(true);
    updateIrq();
    portAChanged(portAOutput());
    portBChanged(portBOutput());
    updateSlowTick();
}

// Fills in what reset keeps, then lets reset announce the outputs.
void MOS6522::powerOn() {
    t2Counter_ = 0xFFFF;
    t1LatchLow_ = t1LatchHigh_ = 0xFF;
    t1Counter_ = 0xFFFF;
    t2LatchLow_ = 0xFF;
    sr_ = ira_ = irb_ = 0;
    ca1_ = cb1_ = ca2In_ = cb2In_ = true;
    reset();
}

void MOS6522::tickFull() {
    // The reload takes a whole cycle in place of a count. With a latch of 3 the counter shows 3,
    // 2, 1, 0, 0xFFFF and then 3 again, a period of latch + 2 cycles.
    if (t1Reload_) {
        t1Counter_ = static_cast<uint16_t>(t1LatchHigh_ << 8 | t1LatchLow_);
        t1Reload_ = false;
    } else if (t1Counter_-- == 0) {
        timer1Expired();
    }
    // With ACR bit 5 set, timer 2 counts falling edges in setPB6 instead.
    if (!(acr_ & 0x20)) {
        // The write to register 9 has already filled the counter, so this cycle only skips one
        // count.
        if (t2Load_) {
            t2Load_ = false;
        } else {
            // A low byte of 0 borrows on this count. The old value is passed on because only a
            // full 0 is an expiry, while any borrow can clock the shift register.
            uint16_t old = t2Counter_--;
            if ((old & 0xFF) == 0) timer2LowWrapped(old);
        }
    }
    if (shiftCount_ >= 1 && ((acr_ >> 2) & 3) == 2) shiftEdge();  // modes 2 and 6
    if (ca2PulseCycles_ | cb2PulseCycles_) pulses();
    updateSlowTick();
}

void MOS6522::updateIrq() {
    // A flag counts only if enabled. Bit 7 is left out because it is derived from irq_ when
    // register 13 is read.
    bool level = (ifr_ & ier_ & 0x7F) != 0;
    if (level != irq_) {
        irq_ = level;
        irqChanged(level);
    }
}

void MOS6522::driveCA2(bool level) {
    if (ca2Out_ != level) {
        ca2Out_ = level;
        ca2Changed(level);
    }
}

void MOS6522::driveCB2(bool level) {
    if (cb2Out_ != level) {
        cb2Out_ = level;
        cb2Changed(level);
    }
}

// Called when the counter has counted down through 0 (its old value was 0).
void MOS6522::timer1Expired() {
    // An unarmed timer still counts and reloads, but sets no flag and leaves PB7 alone.
    if (t1Armed_) {
        setFlags(intT1);
        if (acr_ & 0x40) {
            // Free-running mode stays armed and makes a square wave on PB7. One-shot mode ends the
            // low pulse begun by the write to register 5.
            t1PB7_ = !t1PB7_;
        } else {
            t1Armed_ = false;
            t1PB7_ = true;
        }
        if (acr_ & 0x80) portBChanged(portBOutput());
    }
    // Happens in one-shot mode too; the next tickFull performs the reload.
    t1Reload_ = true;
    slowTick_ = true;
}

void MOS6522::timer2Expired() {
    // One interrupt per write to register 9, though the counter runs on through 0xFFFF.
    t2Armed_ = false;
    setFlags(intT2);
}

void MOS6522::timer2LowWrapped(uint16_t old) {
    if (old == 0 && t2Armed_) timer2Expired();
    // Shift modes 1, 4 and 5 clock the shift register from timer 2's low byte.
    const int mode = shiftMode();
    if (mode == 4 || ((mode & 3) == 1 && shiftCount_ >= 1)) {
        // Only the low byte is reloaded, and the high byte keeps its borrow: 0x0100 with a latch
        // of 5 becomes 0x0005.
        t2Counter_ = static_cast<uint16_t>((t2Counter_ & 0xFF00) | t2LatchLow_);
        shiftEdge();
    }
}


// Moves one bit: out of bit 7 onto CB2 in the output modes, in from CB2 otherwise.
void MOS6522::shiftBit() {
    if (acr_ & 0x10) {
        bool bit = sr_ & 0x80;
        // The outgoing bit re-enters at bit 0, so 0x81 becomes 0x03 and eight shifts restore the
        // byte.
        sr_ = static_cast<uint8_t>(sr_ << 1 | (bit ? 1 : 0));
        if (bit != cb2Out_) driveCB2(bit);
    } else {
        sr_ = static_cast<uint8_t>(sr_ << 1 | (cb2In_ ? 1 : 0));
    }
    // Only the end of a shift changes what the tick has to look at.
    if (!shiftFreeRun_ && --shiftCount_ == 0) {
        // Free-running mode never gets here, since its test stops before the decrement and
        // shiftCount_ keeps its value.
        setFlags(intSR);
        updateSlowTick();
    }
}

// A count of 1 holds the line low until the next tickFull.
void MOS6522::pulses() {
    if (ca2PulseCycles_ >= 1 && --ca2PulseCycles_ == 0) driveCA2(true);
    if (cb2PulseCycles_ >= 1 && --cb2PulseCycles_ == 0) driveCB2(true);
}

// Acts only when PCR bits 3-2 are 10. Bit 1 picks a one-cycle pulse; otherwise CA2 stays low until
// the active CA1 edge in setCA1.
void MOS6522::ca2Handshake() {
    if ((pcr_ & 0x0C) != 0x08) return;
    driveCA2(false);
    if (pcr_ & 0x02) ca2PulseCycles_ = 1;
    updateSlowTick();
}

// Reading has side effects: the ports, the low counter bytes and the shift register clear flags,
// and some reads start a handshake or a shift.
uint8_t MOS6522::read(int reg) {
    switch (reg & 15) {
    case 0: {
        clearPortBFlags();
        uint8_t input = (acr_ & 0x02) ? irb_ : readPortB(orb_, ddrb_);
        // Output bits come from the register and input bits from the pins: ddrb_ 0x0F, orb_ 0x05
        // and input 0xA0 give 0xA5.
        uint8_t v = static_cast<uint8_t>((ddrb_ & orb_) | (input & ~ddrb_));
        if (acr_ & 0x80) v = static_cast<uint8_t>((v & 0x7F) | (t1PB7_ ? 0x80 : 0));
        return v;
    }
    case 1:
        clearPortAFlags();
        ca2Handshake();
        // Port A reads its pins on every line, output lines too, as the chip does (port B
        // shows its output register there), so a reader gives the levels of all eight.
        return (acr_ & 0x01) ? ira_ : readPortA(ora_, ddra_);
    case 2: return ddrb_;
    case 3: return ddra_;
    case 4: clearFlags(intT1); return static_cast<uint8_t>(t1Counter_);
    case 5: return static_cast<uint8_t>(t1Counter_ >> 8);
    case 6: return t1LatchLow_;
    case 7: return t1LatchHigh_;
    case 8: clearFlags(intT2); return static_cast<uint8_t>(t2Counter_);
    case 9: return static_cast<uint8_t>(t2Counter_ >> 8);
    case 10:
        clearFlags(intSR);
        // Reading starts another eight shifts, just as writing does.
        if (shiftMode() != 0) {
            shiftCount_ = 8;
            shiftPhase_ = false;
            updateSlowTick();
        }
        return sr_;
    case 11: return acr_;
    case 12: return pcr_;
    case 13: return static_cast<uint8_t>(ifr_ | (irq_ ? 0x80 : 0));
    case 14: return static_cast<uint8_t>(ier_ | 0x80);
    // Register 15 is port A without clearing flags or starting a handshake.
    default: return (acr_ & 0x01) ? ira_ : readPortA(ora_, ddra_);
    }
}

void MOS6522::write(int reg, uint8_t value) {
    switch (reg & 15) {
    case 0:
        orb_ = value;
        clearPortBFlags();
        portBChanged(portBOutput());
        // CB2 handshakes on writes only, after the new port value has been announced.
        if ((pcr_ & 0xC0) == 0x80) {
            driveCB2(false);
            if (pcr_ & 0x20) cb2PulseCycles_ = 1;
        }
        break;
    case 1:
        ora_ = value;
        clearPortAFlags();
        portAChanged(portAOutput());
        ca2Handshake();
        break;
    case 2: ddrb_ = value; portBChanged(portBOutput()); break;
    case 3: ddra_ = value; portAChanged(portAOutput()); break;
    case 4:
    // The running count is untouched; the latch is used at the next reload.
    case 6: t1LatchLow_ = value; break;
    case 5:
        t1LatchHigh_ = value;
        clearFlags(intT1);
        // The counter itself is loaded by the next tickFull.
        t1Reload_ = t1Armed_ = true;
        if (acr_ & 0x80) {
            t1PB7_ = false;
            portBChanged(portBOutput());
        }
        break;
    case 7: t1LatchHigh_ = value; clearFlags(intT1); break;
    case 8: t2LatchLow_ = value; break;
    case 9:
        t2Counter_ = static_cast<uint16_t>(t2LatchLow_ | value << 8);
        clearFlags(intT2);
        t2Load_ = t2Armed_ = true;
        break;
    case 10:
        sr_ = value;
        clearFlags(intSR);
        if (shiftMode() != 0) {
            shiftCount_ = 8;
            shiftPhase_ = false;
        }
        break;
    case 11: {
        bool pb7Changed = (acr_ ^ value) & 0x80;
        acr_ = value;
        // Mode 4 alone shifts without end.
        shiftFreeRun_ = (value & 0x1C) == 0x10;
        if (pb7Changed) portBChanged(portBOutput());
        break;
    }
    case 12:
        pcr_ = value;
        // PCR bits 3-2 of 11 put bit 1 straight on CA2; 10 idles high until a handshake.
        if ((value & 0x0C) == 0x0C) driveCA2(value & 0x02);
        else if ((value & 0x0C) == 0x08) driveCA2(true);
        // The idle level is not driven while ACR bit 4 is set, as CB2 then carries shifted data.
        if ((value & 0xC0) == 0xC0) driveCB2(value & 0x20);
        else if ((value & 0xC0) == 0x80 && !(acr_ & 0x10)) driveCB2(true);
        break;
    case 13:
        // Ones clear flags: 0x42 written with 0x02 leaves 0x40.
        ifr_ &= static_cast<uint8_t>(~value & 0x7F);
        updateIrq();
        break;
    case 14:
        // Bit 7 chooses the direction: 0xC0 enables bit 6, 0x40 disables it, and other bits stay.
        if (value & 0x80) ier_ |= value & 0x7F;
        else ier_ &= static_cast<uint8_t>(~value);
        updateIrq();
        break;
    default:
        ora_ = value;
        portAChanged(portAOutput());
        break;
    }
    updateSlowTick();
}

void MOS6522::setCA1(bool level) {
    if (level == ca1_) return;
    ca1_ = level;
    // PCR bit 0 selects the active edge, rising when set.
    if (level != static_cast<bool>(pcr_ & 0x01)) return;
    // Latches the pins before the flag is raised.
    if (acr_ & 0x01) ira_ = readPortA(ora_, ddra_);
    setFlags(intCA1);
    // Ends a handshake only; a pulse is ended by pulses().
    if ((pcr_ & 0x0E) == 0x08) driveCA2(true);
}

void MOS6522::setCB1(bool level) {
    if (level == cb1_) return;
    cb1_ = level;
    int mode = shiftMode();
    // Comes before the PCR edge test because an external shift clock uses fixed edges: rising for
    // input, falling for output.
    if (shiftCount_ >= 1 && ((mode == 3 && level) || (mode == 7 && !level))) shiftBit();
    if (level != static_cast<bool>(pcr_ & 0x10)) return;
    if (acr_ & 0x02) irb_ = readPortB(orb_, ddrb_);
    setFlags(intCB1);
    if ((pcr_ & 0xE0) == 0x80) driveCB2(true);
}

void MOS6522::setCA2(bool level) {
    if (level == ca2In_) return;
    ca2In_ = level;
    // Flags only while CA2 is an input; PCR bit 2 selects the edge.
    if (!(pcr_ & 0x08) && level == static_cast<bool>(pcr_ & 0x04)) setFlags(intCA2);
}

void MOS6522::setCB2(bool level) {
    if (level == cb2In_) return;
    cb2In_ = level;
    if (!(pcr_ & 0x80) && level == static_cast<bool>(pcr_ & 0x40)) setFlags(intCB2);
}

void MOS6522::setPB6(bool level) {
    if (level == pb6_) return;
    pb6_ = level;
    if (!(acr_ & 0x20) || level) return;
    if (t2Counter_-- == 0 && t2Armed_) {
        t2Armed_ = false;
        setFlags(intT2);
    }
}

// The order of fields is the format, and load must read them in the same order.
void MOS6522::save(StateWriter& w) const {
    for (uint8_t b : {ora_, orb_, ddra_, ddrb_, t1LatchLow_, t1LatchHigh_}) w.u8(b);
    w.integer(t1Counter_);
    w.u8(t2LatchLow_);
    w.integer(t2Counter_);
    for (uint8_t b : {sr_, acr_, pcr_, ifr_, ier_, ira_, irb_}) w.u8(b);
    for (bool b : {t1Reload_, t1Armed_, t1PB7_, t2Load_, t2Armed_, pb6_}) w.boolean(b);
    w.integer(shiftCount_);
    for (bool b : {shiftPhase_, cb1Out_, shiftFreeRun_, ca1_, cb1_, ca2In_, cb2In_, ca2Out_, cb2Out_}) w.boolean(b);
    w.integer(ca2PulseCycles_);
    w.integer(cb2PulseCycles_);
    w.boolean(irq_);
}

void MOS6522::load(StateReader& r) {
    MOS6522 s;  // scratch: committed only when every field fits
    s.ora_ = r.u8();
    s.orb_ = r.u8();
    s.ddra_ = r.u8();
    s.ddrb_ = r.u8();
    s.t1LatchLow_ = r.u8();
    s.t1LatchHigh_ = r.u8();
    s.t1Counter_ = static_cast<uint16_t>(r.integer());
    s.t2LatchLow_ = r.u8();
    s.t2Counter_ = static_cast<uint16_t>(r.integer());
    s.sr_ = r.u8();
    s.acr_ = r.u8();
    s.pcr_ = r.u8();
    s.ifr_ = r.u8() & 0x7F;
    s.ier_ = r.u8() & 0x7F;
    s.ira_ = r.u8();
    s.irb_ = r.u8();
    for (bool* b : {&s.t1Reload_, &s.t1Armed_, &s.t1PB7_, &s.t2Load_, &s.t2Armed_, &s.pb6_}) *b = r.boolean();
    s.shiftCount_ = r.integer();
    for (bool* b : {&s.shiftPhase_, &s.cb1Out_, &s.shiftFreeRun_, &s.ca1_, &s.cb1_, &s.ca2In_, &s.cb2In_, &s.ca2Out_,
                    &s.cb2Out_})
        *b = r.boolean();
    s.ca2PulseCycles_ = r.integer();
    s.cb2PulseCycles_ = r.integer();
    s.irq_ = r.boolean();
    // shiftBit counts down to exactly 0, so a negative count would not end properly.
    if (s.shiftCount_ < 0 || s.shiftCount_ > 8) r.fail();
    if (s.ca2PulseCycles_ < 0 || s.ca2PulseCycles_ > 1 || s.cb2PulseCycles_ < 0 || s.cb2PulseCycles_ > 1) r.fail();
    // A refused state leaves the chip as it was.
    if (!r.ok()) return;
    ora_ = s.ora_;
    orb_ = s.orb_;
    ddra_ = s.ddra_;
    ddrb_ = s.ddrb_;
    t1LatchLow_ = s.t1LatchLow_;
    t1LatchHigh_ = s.t1LatchHigh_;
    t1Counter_ = s.t1Counter_;
    t2LatchLow_ = s.t2LatchLow_;
    t2Counter_ = s.t2Counter_;
    sr_ = s.sr_;
    acr_ = s.acr_;
    pcr_ = s.pcr_;
    ifr_ = s.ifr_;
    ier_ = s.ier_;
    ira_ = s.ira_;
    irb_ = s.irb_;
    t1Reload_ = s.t1Reload_;
    t1Armed_ = s.t1Armed_;
    t1PB7_ = s.t1PB7_;
    t2Load_ = s.t2Load_;
    t2Armed_ = s.t2Armed_;
    pb6_ = s.pb6_;
    shiftCount_ = s.shiftCount_;
    shiftPhase_ = s.shiftPhase_;
    cb1Out_ = s.cb1Out_;
    shiftFreeRun_ = s.shiftFreeRun_;
    ca1_ = s.ca1_;
    cb1_ = s.cb1_;
    ca2In_ = s.ca2In_;
    cb2In_ = s.cb2In_;
    ca2Out_ = s.ca2Out_;
    cb2Out_ = s.cb2Out_;
    ca2PulseCycles_ = s.ca2PulseCycles_;
    cb2PulseCycles_ = s.cb2PulseCycles_;
    // Levels are restored without calling the hooks.
    irq_ = s.irq_;
    // The slow-tick state is not saved, so it is worked out again from the restored fields.
    updateSlowTick();
}

}  // namespace vantile::chips
