/*
 * Serves the 68000's byte-wide register accesses for Jerry and turns them into timer events, I2S
 * samples, DSP control, EEPROM clocking and joystick reads. Register writes store one half of a
 * 16-bit value at a time, and certain low bytes also arm an event on the shared scheduler. When
 * such an event comes due, the machine's loop calls pitFired or i2sFired, which set interrupt bits
 * and arm the next one. Interrupts go two ways: pending_ holds those meant for the 68000,
 * dsp_.latches those meant for the DSP, and events latch the latter only while the DSP runs. A
 * state load checks the whole record before it changes Jerry's own fields.
 */
#include "systems/jaguar/Jerry.hpp"

#include "systems/jaguar/WaveTable.hpp"

#include <cmath>
#include <cstring>

namespace vantile::jaguar {

namespace {

// Byte o of a 32-bit register starting at s, most significant byte first.
uint8_t byteOf(uint32_t value, uint32_t o, uint32_t s) { return static_cast<uint8_t>(value >> (8 * (3 - (o - s)))); }
// Replaces one byte of a big-endian register and leaves the other three. With s = 0xA110 and o =
// 0xA112 the shift is 8 * (3 - 2) = 8, so bits 8-15 change. o must lie within s to s + 3, or the
// shift is out of range.
uint32_t withByte(uint32_t value, uint32_t o, uint32_t s, uint8_t b) {
    const uint32_t shift = 8 * (3 - (o - s));
    return (value & ~(0xFFu << shift)) | uint32_t{b} << shift;
}
uint8_t high(uint16_t v) { return static_cast<uint8_t>(v >> 8); }
uint8_t low(uint16_t v) { return static_cast<uint8_t>(v); }
void setHigh(uint16_t& v, uint8_t b) { v = static_cast<uint16_t>((v & 0x00FF) | b << 8); }
void setLow(uint16_t& v, uint8_t b) { v = static_cast<uint16_t>((v & 0xFF00) | b); }

}  // namespace

Jerry::Jerry(EventScheduler& scheduler, VideoRegion region) : scheduler_(scheduler), region_(region) { configureDSP(); }

// Links both ways: the DSP core gets the bus for its own accesses, and the bus gets this object's
// address. Jerry must therefore stay where it is in memory for as long as the bus is in use.
void Jerry::attachBus(JaguarBus* bus) {
    bus_ = bus;
    dsp_.bus = bus;
    if (bus) bus->jerry = this;
}

// ---- register map ----

uint8_t Jerry::readByte(uint32_t offset) {
    // The register is read exactly once and the value kept for the log, because EEPROM reads
    // change the chip's state and a second read would clock it again.
    const uint8_t v = readRegister(offset);
    const uint16_t o = static_cast<uint16_t>(offset);
    if (ioLog && o >= 0x4000 && o <= 0x7FFF) ioLog(o, v, false);
    return v;
}

uint8_t Jerry::readRegister(uint32_t offset) {
    // Only the low 16 bits select a register, so the bus address 0xF1A10C arrives here as 0xA10C.
    uint16_t o = static_cast<uint16_t>(offset);
    if (o >= 0x0036 && o <= 0x003D) o = static_cast<uint16_t>(o - 0x36);  // timer read-back
    switch (o) {
    case 0x0000: return high(timer1Prescaler_);
    case 0x0001: return low(timer1Prescaler_);
    case 0x0002: return high(timer1Divider_);
    case 0x0003: return low(timer1Divider_);
    case 0x0004: return high(timer2Prescaler_);
    case 0x0005: return low(timer2Prescaler_);
    case 0x0006: return high(timer2Divider_);
    case 0x0007: return low(timer2Divider_);
    case 0x0010: return high(clk1_);
    case 0x0011: return low(clk1_);
    case 0x0012: return high(clk2_);
    case 0x0013: return low(clk2_);
    case 0x0014: return high(clk3_);
    case 0x0015: return low(clk3_);
    case 0x0020: return 0;
    // Reads give the pending sources, while a write to the same address sets the enables. The
    // enable mask cannot be read back here.
    case 0x0021: return pending_ & 0x3F;
    case 0x0030:
    case 0x0031: return 0;
    case 0x0032: return static_cast<uint8_t>(0x21 | (high(asiCtrl_) & 0x40));
    case 0x0033: return low(asiCtrl_) & 0x1F;
    case 0x0034: return high(asiClk_);
    case 0x0035: return low(asiClk_);
    case 0x4000: return high(joystickWords().first);
    case 0x4001: return low(joystickWords().first);
    case 0x4002: return high(joystickWords().second);
    case 0x4003: return low(joystickWords().second);
    case 0xA10C: return high(dEnd_);
    case 0xA10D: return low(dEnd_);
    case 0xA120:
    case 0xA121:
    case 0xA122: return 0;
    case 0xA123: return static_cast<uint8_t>(dsp_.accumulatorHigh);
    default: break;
    }
    // The read itself is the signal: it clocks the EEPROM and returns 0xFF. The data bit is picked
    // up separately, as bit 0 of the first joystick word.
    if ((o & 1) && o >= 0x4801 && o <= 0x4FFF) {
        eeprom_.clockOut();
        return 0xFF;
    }
    if ((o & 1) && o >= 0x5001 && o <= 0x5FFF) {
        eeprom_.select();
        return 0xFF;
    }
    if (o >= 0xA100 && o <= 0xA103) return byteOf(dsp_.flags(), o, 0xA100);
    // The 16-bit value shows in both halves of the long, as only the lowest address bit picks the
    // byte.
    if (o >= 0xA104 && o <= 0xA107) return (o & 1) ? low(dsp_.mtxc) : high(dsp_.mtxc);
    if (o >= 0xA108 && o <= 0xA10B) return (o & 1) ? low(dsp_.mtxa) : high(dsp_.mtxa);
    if (o >= 0xA110 && o <= 0xA113) return byteOf(dsp_.pc, o, 0xA110);
    if (o >= 0xA114 && o <= 0xA117) {
        // Interrupt latches appear from bit 6 up, above the control bits. A running DSP (ctrl = 1)
        // with the I2S latch set (latches = 2) reads as 0x2000 | 1 | 0x80 = 0x2081.
        const auto v = static_cast<uint16_t>(0x2000 | ((dsp_.ctrl | dsp_.latches * 64) & 0x0FFF));
        return (o & 1) ? low(v) : high(v);
    }
    if (o >= 0xA118 && o <= 0xA11B) return byteOf(dsp_.modulo, o, 0xA118);
    // This address has two registers behind it: reads return the divider's remainder, writes go to
    // divctrl.
    if (o >= 0xA11C && o <= 0xA11F) return byteOf(dsp_.remain, o, 0xA11C);
    if (o >= 0xA150 && o <= 0xA153) return (o & 1) ? low(sclk_) : high(sclk_);
    if (o >= 0xA154 && o <= 0xA157) return (o & 1) ? low(smode_) : high(smode_);
    if (o >= 0xB000 && o <= 0xCFFF) return dspRam_[o - 0xB000u];
    if (o >= 0xD000 && o <= 0xDFFF) return WaveTable::byte(o - 0xD000u);
    if (unhandledAccess) unhandledAccess(o, false);
    return 0xFF;
}

void Jerry::writeByte(uint32_t offset, uint8_t value) {
    const uint16_t o = static_cast<uint16_t>(offset);
    if (ioLog && o >= 0x4000 && o <= 0x7FFF) ioLog(o, value, true);
    switch (o) {
    // The high prescaler byte only stores; the low byte arms. A word written high byte first thus
    // starts the timer with the complete prescaler, not with half of the old one.
    case 0x0000: setHigh(timer1Prescaler_, value); return;
    case 0x0001: setLow(timer1Prescaler_, value); armTimer1(); return;
    case 0x0002: setHigh(timer1Divider_, value); armTimer1(); return;
    case 0x0003: setLow(timer1Divider_, value); armTimer1(); return;
    case 0x0004: setHigh(timer2Prescaler_, value); return;
    case 0x0005: setLow(timer2Prescaler_, value); armTimer2(); return;
    case 0x0006: setHigh(timer2Divider_, value); armTimer2(); return;
    case 0x0007: setLow(timer2Divider_, value); armTimer2(); return;
    case 0x0010: setHigh(clk1_, value); return;
    case 0x0011: setLow(clk1_, value); return;
    case 0x0012: setHigh(clk2_, value); return;
    case 0x0013: setLow(clk2_, value); return;
    case 0x0014: setHigh(clk3_, value); return;
    case 0x0015: setLow(clk3_, value); return;
    // Each 1 bit clears that pending source and 0 bits leave theirs alone. Writing 0x04 drops bit
    // 2 only.
    case 0x0020: pending_ &= static_cast<uint8_t>(~(value & 0x3F)); return;  // acknowledge
    case 0x0021: enables_ = value & 0x3F; return;
    case 0x0030:
    case 0x0031:
    case 0x4002:
    case 0x4003: return;
    case 0x0032: setHigh(asiCtrl_, value); return;
    case 0x0033: setLow(asiCtrl_, value); return;
    case 0x0034: setHigh(asiClk_, value); return;
    case 0x0035: setLow(asiClk_, value); return;
    case 0x4000: setHigh(joyOut_, value); return;
    case 0x4001: setLow(joyOut_, value); return;
    case 0xA10C: setHigh(dEnd_, value); return;
    case 0xA10D: setLow(dEnd_, value); return;
    case 0xA114:
    case 0xA116: dsp_.ctrl = (dsp_.ctrl & 0xFF) | uint32_t{value} << 8; return;
    case 0xA115: writeDSPControlLow(false, value); return;
    case 0xA117: writeDSPControlLow(true, value); return;
    case 0xA150:
    case 0xA152: setHigh(sclk_, value); return;
    // If a sample event is already queued, armI2S leaves it alone, so the new rate takes effect
    // from the sample after it.
    case 0xA151: setLow(sclk_, value); armI2S(); return;
    case 0xA153:
        setLow(sclk_, value);
        // Unlike 0xA151, this byte drops the queued sample so that the new rate counts from now.
        // The flag must be cleared as well, or armI2S would return without scheduling anything.
        if (i2sScheduled_) {
            scheduler_.cancel(EventScheduler::EventID::i2s);
            i2sScheduled_ = false;
        }
        armI2S();
        return;
    case 0xA154:
    case 0xA156: setHigh(smode_, value); return;
    case 0xA155:
    // Clearing bit 0 does not cancel a queued sample. It still fires once, and armI2S then
    // declines to queue another.
    case 0xA157: setLow(smode_, value); armI2S(); return;
    default: break;
    }
    if (o >= 0x0036 && o <= 0x003D) return;
    if ((o & 1) && o >= 0x4801 && o <= 0x4FFF) {
        eeprom_.clockIn(value & 1);
        return;
    }
    if ((o & 1) && o >= 0x5001 && o <= 0x5FFF) {
        eeprom_.select();
        return;
    }
    if (o >= 0xA100 && o <= 0xA103) return writeDSPFlagsByte(o - 0xA100, value);
    if (o >= 0xA104 && o <= 0xA107) return (o & 1) ? setLow(dsp_.mtxc, value) : setHigh(dsp_.mtxc, value);
    if (o >= 0xA108 && o <= 0xA10B) return (o & 1) ? setLow(dsp_.mtxa, value) : setHigh(dsp_.mtxa, value);
    if (o >= 0xA110 && o <= 0xA113) {
        dsp_.pc = withByte(dsp_.pc, o, 0xA110, value);
        return;
    }
    if (o >= 0xA118 && o <= 0xA11B) {
        dsp_.modulo = withByte(dsp_.modulo, o, 0xA118, value);
        return;
    }
    if (o >= 0xA11C && o <= 0xA11F) {
        dsp_.divctrl = withByte(dsp_.divctrl, o, 0xA11C, value);
        return;
    }
    if (o >= 0xA148 && o <= 0xA14B) {
        ltxd_ = withByte(ltxd_, o, 0xA148, value);
        return;
    }
    if (o >= 0xA14C && o <= 0xA14F) {
        rtxd_ = withByte(rtxd_, o, 0xA14C, value);
        return;
    }
    if (o >= 0xB000 && o <= 0xCFFF) {
        dspRam_[o - 0xB000u] = value;
        return;
    }
    if (unhandledAccess) unhandledAccess(o, true);
}

// A write from the 68000's side takes effect at once; the DSP's own flags writes go
// through the core, one instruction late.
void Jerry::writeDSPFlagsByte(int byteIndex, uint8_t value) {
    // Bits 9-13 and bit 17 of the word are clear requests for latches 0-4 and latch 5, and are
    // masked off before the flags are stored. Writing 0x04 to byte 2 sets bit 10, which shifts
    // down to 0x02 and clears the I2S latch.
    const uint32_t word = withByte(dsp_.flags(), static_cast<uint32_t>(byteIndex), 0, value);
    dsp_.latches &= ~(((word >> 9) & 0x1F) | ((word >> 12) & 0x20));
    dsp_.setFlags(word & 0xFFFDC1FF);
}

// Stores the low control byte and acts on its bits. With startStop, a change of bit 0 from 0 to 1
// aligns the DSP's start, and a 0 there discards its latched interrupts. Bit 1 raises the DSP
// source towards the 68000, and bit 2 latches DSP interrupt 0. That last test uses the new ctrl,
// so writing 5 with startStop both starts the DSP and interrupts it.
void Jerry::writeDSPControlLow(bool startStop, uint8_t value) {
    const uint32_t old = dsp_.ctrl;
    dsp_.ctrl = (old & 0xFF00) | value;
    if (startStop) {
        if (!(old & 1) && (value & 1)) alignStartedDSP();
        if (!(value & 1)) dsp_.latches = 0;
    }
    if (value & 2) pending_ |= srcDSP;
    if ((value & 4) && (dsp_.ctrl & 1)) dsp_.latches |= 1;
}

// Builds both words from all ones and clears a bit for each held button in a selected column, so 0
// means pressed. If several columns are selected, their buttons merge into the same bits.
std::pair<uint16_t, uint16_t> Jerry::joystickWords() const {
    uint16_t joy = eeprom_.dataOut() ? 0xFFFF : 0xFFFE;
    uint16_t buttons = region_ == VideoRegion::pal ? 0xFFEF : 0xFFFF;
    // Rows 0-3 of each column (pad bits) and its fire button.
    static constexpr int rows[4][4] = {{0, 1, 2, 3}, {9, 12, 15, 19}, {10, 13, 16, 18}, {11, 14, 17, 20}};
    static constexpr int fire[4] = {4, 5, 6, 7};
    // Columns are selected by 0 bits. A low nibble of 0xD selects column 1; if pad 1 then holds
    // bit 19 (row 3), bit 8 + 4 + 3 = 15 of the first word goes low.
    const int columns = ~joyOut_ & 0x0F;
    for (int k = 0; k < 4; ++k) {
        if (!(columns & (1 << k))) continue;
        for (int pad = 0; pad < 2; ++pad) {
            const uint32_t held = pads[static_cast<size_t>(pad)];
            for (int row = 0; row < 4; ++row)
                if (held & (1u << rows[k][row])) joy &= static_cast<uint16_t>(~(1u << (8 + 4 * pad + row)));
            if (held & (1u << fire[k])) buttons &= static_cast<uint16_t>(~(1u << (1 + 2 * pad)));
            // Pad bit 8 is visible in column 0 only, at bit 0 for the first pad and bit 2 for the
            // second.
            if (k == 0 && (held & (1u << 8))) buttons &= static_cast<uint16_t>(~(1u << (2 * pad)));
        }
    }
    return {joy, buttons};
}

void Jerry::raiseDSPInterrupt(int n) {
    // A stopped DSP loses the interrupt rather than finding it latched at its next start. The
    // range test keeps the shift defined for a 32-bit value.
    if ((dsp_.ctrl & 1) && n >= 0 && n < 32) dsp_.latches |= 1u << n;
}

// ---- timers ----

void Jerry::armTimer(int timer) {
    const uint16_t prescaler = timerPrescaler(timer);
    if (prescaler == 0) return;  // an event already queued stays queued
    // Both registers count from zero, hence the added ones: prescaler 99 and divider 9 give 100 *
    // 10 = 1,000 system clocks. The sums are done in double, so two large values cannot overflow.
    const double clocks = (double(prescaler) + 1) * (double(timerDivider(timer)) + 1);
    scheduler_.schedule(timer == 1 ? EventScheduler::EventID::jerryPIT1 : EventScheduler::EventID::jerryPIT2,
                        scheduler_.nowUs() + clocks / systemHz() * 1'000'000.0);
}

void Jerry::armTimer1() { armTimer(1); }
void Jerry::armTimer2() { armTimer(2); }

// Re-arms the timer from the registers as they stand now, which makes it periodic. Once the
// prescaler is 0, armTimer returns early and the timer ends with this event. The pending bit is
// set whatever the enables say.
void Jerry::pitFired(int timer) {
    const int t = timer == 1 ? 1 : 2;
    pending_ |= t == 1 ? srcTimer1 : srcTimer2;
    if (dsp_.ctrl & 1) dsp_.latches |= t == 1 ? 4u : 8u;
    armTimer(t);
}

// ---- I2S ----

double Jerry::i2sRate() const { return systemHz() / (64.0 * (double(sclk_) + 1)); }

// i2sScheduled_ keeps at most one sample event queued, so repeated register writes cannot push the
// next sample back. With sclk_ = 19 the gap is 64 * 20 = 1,280 system clocks.
void Jerry::armI2S() {
    if (!(smode_ & 1) || i2sScheduled_) return;
    i2sScheduled_ = true;
    scheduler_.schedule(EventScheduler::EventID::i2s,
                        scheduler_.nowUs() + 64.0 * (double(sclk_) + 1) / systemHz() * 1'000'000.0);
}

void Jerry::i2sFired() {
    // Must come before armI2S below, which does nothing while the flag is set.
    i2sScheduled_ = false;
    // When the buffer is full the pair is dropped, but the interrupt and the next event still
    // follow, so the DSP's timing does not depend on whether anyone collects the audio. Testing
    // once for both values keeps the pairs whole.
    if (audioPairs.size() < maxAudioValues) {
        audioPairs.push_back(static_cast<int16_t>(ltxd_ & 0xFFFF));
        audioPairs.push_back(static_cast<int16_t>(rtxd_ & 0xFFFF));
    }
    if (dsp_.ctrl & 1) dsp_.latches |= 2;
    armI2S();
}

std::vector<int16_t> Jerry::takeAudio() {
    std::vector<int16_t> out(audioPairs.begin(), audioPairs.end());
    audioPairs.clear();
    return out;
}

// ---- state ----

void Jerry::saveState(StateWriter& w) const {
    // The order and widths here are the format: loadState reads the same sequence and indexes
    // these fourteen words by position. A change on one side needs the same change on the other.
    for (uint16_t v : {timer1Prescaler_, timer1Divider_, timer2Prescaler_, timer2Divider_, clk1_, clk2_, clk3_, dEnd_,
                       dCtrl_, sclk_, smode_, joyOut_, asiCtrl_, asiClk_})
        w.u16(v);
    w.u8(enables_);
    w.u8(pending_);
    w.u32(dsp_.latches);
    w.u32(ltxd_);
    w.u32(rtxd_);
    w.boolean(i2sScheduled_);
    w.bytes(std::span<const uint8_t>(dspRam_));
    dsp_.saveState(w);
    eeprom_.saveState(w);
    w.f64(sliceStartUs_);
    w.f64(slicePeriodUs_);
    w.u32(static_cast<uint32_t>(sliceBudget_));
    w.u32(static_cast<uint32_t>(dsp_.cyclesUsed));
}

bool Jerry::loadState(StateReader& r, std::optional<double> clockUs) {
    std::array<uint16_t, 14> words{};
    for (auto& v : words) v = r.u16();
    const uint8_t enables = r.u8(), pending = r.u8();
    const uint32_t latches = r.u32(), ltxd = r.u32(), rtxd = r.u32();
    const bool i2sScheduled = r.boolean();
    // A byte block (u32 length, the bytes), viewed where it lies.
    const uint8_t* ram = r.u32() == dspRamSize ? r.view(int64_t(dspRamSize)) : nullptr;
    // Nothing has been altered yet, so this refusal needs no restore. The mask and latch limits
    // are six bits each, and a RAM block of the wrong length leaves ram null.
    if (r.failed() || !ram || enables > 0x3F || pending > 0x3F || latches > 0x3F) {
        r.fail();
        return false;
    }
    // The DSP and the EEPROM read their own records; keep what they hold now (in storage
    // kept from load to load) so a record refused later leaves them as they were.
    dspBefore_.data.clear();
    eepromBefore_.data.clear();
    dsp_.saveState(dspBefore_);
    eeprom_.saveState(eepromBefore_);
    auto restore = [&] {
        StateReader d(dspBefore_.data), e(eepromBefore_.data);
        dsp_.loadState(d);
        eeprom_.loadState(e);
        r.fail();
        return false;
    };
    if (!dsp_.loadState(r) || !eeprom_.loadState(r)) return restore();
    // The slice's start is an absolute time, so it is judged against the clock that the record
    // belongs to. A caller that restores the scheduler after Jerry has to pass that time in.
    const double now = clockUs.value_or(scheduler_.nowUs());
    const double halfline = JaguarClock::halflinePeriodUs(region_);
    // A slice lasts a half-line (1 µs before the first).
    const double start = r.f64Within(now - halfline, now + halfline), period = r.f64Within(1.0, halfline);
    const int64_t budget = r.u32(), used = r.u32();
    // B(t) divides by the period, and the slice runs from its start: both must be sane,
    // and no slice may promise the DSP more than a half-line of cycles.
    if (r.failed() || budget > halflineBudget || used > RiscCore::maxCyclesUsed)
        return restore();

    // From here on nothing can fail. Fields are assigned only now so that a refused record leaves
    // them untouched.
    timer1Prescaler_ = words[0], timer1Divider_ = words[1], timer2Prescaler_ = words[2], timer2Divider_ = words[3];
    clk1_ = words[4], clk2_ = words[5], clk3_ = words[6], dEnd_ = words[7], dCtrl_ = words[8];
    sclk_ = words[9], smode_ = words[10], joyOut_ = words[11], asiCtrl_ = words[12], asiClk_ = words[13];
    enables_ = enables;
    pending_ = pending;
    dsp_.latches = latches;
    ltxd_ = ltxd;
    rtxd_ = rtxd;
    i2sScheduled_ = i2sScheduled;
    std::memcpy(dspRam_.data(), ram, dspRamSize);
    sliceStartUs_ = start;
    slicePeriodUs_ = period;
    sliceBudget_ = budget;
    dsp_.cyclesUsed = used;
    // Uncollected samples belong to the time before the load and are not part of the saved state.
    audioPairs.clear();
    return true;
}

}  // namespace vantile::jaguar
