/*
 * Answers the master's byte accesses to the SMPC's registers, runs the commands written there and
 * presents the pads. A command write records only the code and a due cycle; `service` later calls
 * `complete`, which acts on the host and then ends, repeats or hands over to INTBACK. INTBACK
 * fills the output registers and may leave a second stage, which a later write to IREG0 continues
 * or breaks. All of this state sits in one `Registers` value, so reset and state loading build a
 * new one and assign it whole. Nothing finishes unless the scheduler calls `service` when
 * `nextEvent()` falls due.
 */
#include "systems/saturn/scu/SMPC.hpp"

#include <algorithm>
#include <cstdlib>
#include <span>
#include <vector>

namespace vantile::saturn {

namespace {
// Wraps any integer into 0-99 before packing its digits, negative ones included: 95 gives 0x95,
// 119 gives 0x19 and -1 gives 0x99.
uint8_t bcd(int v) {
    v = ((v % 100) + 100) % 100;
    return static_cast<uint8_t>((v / 10) << 4 | (v % 10));
}

// Microseconds each command takes; the clock change and INTBACK are timed apart.
int64_t commandMicroseconds(uint8_t code) {
    switch (code) {
    case 0x04: case 0x05: return 10;
    case 0x08: case 0x09: return 40;
    case 0x0D: return 100000;
    case 0x16: return 70;
    case 0x17: return 40;
    // Covers the slave and sound switches when they change state, the NMI commands and the codes
    // `complete` doesn't know.
    default: return 30;
    }
}
}  // namespace

// std::tm counts years from 1900 and months and weekdays from 0, so each gets its offset here.
HostDate HostDate::from(const std::tm& t) {
    HostDate d;
    d.year = t.tm_year + 1900;
    d.month = t.tm_mon + 1;
    d.day = t.tm_mday;
    d.weekday = t.tm_wday + 1;
    d.hour = t.tm_hour;
    d.minute = t.tm_min;
    d.second = t.tm_sec;
    return d;
}

HostDate HostDate::now() {
    const std::time_t t = std::time(nullptr);
    std::tm parts{};
    if (t == static_cast<std::time_t>(-1) || !localtime_r(&t, &parts)) return HostDate{};
    return from(parts);
}

bool SMPC::ckchgLongFromEnvironment() {
    // The static is set on the first call, so later changes to the environment have no effect;
    // each SMPC copies the result to its own `ckchgLong`.
    static const bool on = std::getenv("SAT_CKCHGLONG") != nullptr;
    return on;
}

SMPC::SMPC(SMPCHost& host) : host_(host) {
    ckchgLong = ckchgLongFromEnvironment();
    setClock(HostDate::now());
}

void SMPC::reset() {
    // SMEM, the clock, the area code, IOSEL, the port modes and the pads stay.
    Registers fresh;
    fresh.iosel = r_.iosel;
    fresh.intbackBuffer = r_.intbackBuffer;
    fresh.pmode = r_.pmode;
    fresh.smem = r_.smem;
    fresh.rtc = r_.rtc;
    fresh.region = r_.region;
    fresh.commandStep = r_.commandStep;
    // A pending command or continue is dropped here, as both due times return to `none` and the
    // busy flag to false. `padState` lives outside `Registers` and so survives.
    r_ = fresh;
}

void SMPC::setClock(const HostDate& d) {
    // The third byte holds the weekday counted from 0 in its high nibble and the month in binary
    // in its low one: a Sunday in December gives 0x0C.
    r_.rtc = {bcd(d.year / 100), bcd(d.year % 100), static_cast<uint8_t>(((d.weekday - 1) & 0xF) << 4 | (d.month & 0xF)),
              bcd(d.day), bcd(d.hour), bcd(d.minute), bcd(d.second)};
}

int64_t SMPC::cyclesFor(int64_t microseconds) const {
    // Cycles a line times lines times frames: 1708 * 263 * 60 is 26952240 a second, so 30
    // microseconds give 808 cycles. Multiplying before dividing keeps the fraction until the end.
    const int64_t perLine = host_.fastClock() ? 1820 : 1708;
    const int64_t rate = host_.pal() ? perLine * 313 * 50 : perLine * 263 * 60;
    return microseconds * rate / 1000000;
}

uint8_t SMPC::read(uint32_t address) {
    address &= 0x7F;
    // The 32 output registers sit on odd addresses: 0x21 is OREG0 and 0x5F is OREG31.
    if (address >= 0x21 && address <= 0x5F && (address & 1)) return r_.oreg[(address - 0x21) / 2];
    switch (address) {
    case 0x61: return r_.sr;
    case 0x63: return static_cast<uint8_t>((r_.sf ? 1 : 0) | (r_.cdSF ? 8 : 0));
    case 0x75: return portRead(0);
    case 0x77: return portRead(1);
    default: return (address & 1) ? 0 : 0xFF;
    }
}

void SMPC::write(uint32_t address, uint8_t value) {
    address &= 0x7F;
    if (address >= 0x01 && address <= 0x0D && (address & 1)) {
        // Must come before the store, because it compares the new bit 7 with the value still held
        // in `ireg[0]`.
        if (address == 0x01) ireg0Write(value);
        r_.ireg[(address - 1) / 2] = value;
        return;
    }
    switch (address) {
    case 0x1F: commandWrite(value); break;
    case 0x63:
        // The program raises SF itself before a command; `commandWrite` leaves it alone and
        // completion clears it.
        r_.sf = value & 1;
        r_.cdSF = false;
        break;
    case 0x75: portWrite(0, value); break;
    case 0x77: portWrite(1, value); break;
    // Dropping bit 7 keeps the direction within 0x7F, the range `loadState` insists on.
    case 0x79: r_.ddr[0] = value & 0x7F; break;
    case 0x7B: r_.ddr[1] = value & 0x7F; break;
    case 0x7D:
        r_.iosel[0] = value & 1;
        r_.iosel[1] = value & 2;
        break;
    default: break;
    }
}

void SMPC::ireg0Write(uint8_t value) {
    // Outside an INTBACK second stage IREG0 is a plain parameter.
    if (r_.intbackStage == 0) return;
    if (value & 0x40) {  // BREAK
        r_.sr &= 0x0F;
        r_.intbackStage = 0;
    } else if (!r_.sf && ((value ^ r_.ireg[0]) & 0x80)) {  // CONTINUE toggled
        // Pad data follow 700 microseconds later through `service`. While SF stays set, further
        // toggles do nothing.
        r_.continueDue = host_.masterCycles() + cyclesFor(700);
        r_.oreg[31] = 0x10;
        r_.sf = true;
    }
}

void SMPC::commandWrite(uint8_t value) {
    // A command written while another runs is dropped, and `comreg` keeps the running one.
    if (r_.commandInProgress) return;
    r_.comreg = value & 0x1F;
    r_.commandInProgress = true;
    r_.commandStep = 1;
    const uint8_t code = r_.comreg;
    if (code == 0x0E || code == 0x0F) {
        // Applied and finished at ends of the visible area, not after a fixed time.
        r_.ckchgTick = host_.stv() && !ckchgLong ? 1 : 5;
        // The count set above is 1 on an ST-V unless `ckchgLong` is on, otherwise 5;
        // `clockChangeStep` uses up one at each due time.
        r_.commandDue = host_.nextVisibleEnd();
        // The halt lasts until `clockChangeStep` switches the clock.
        if (host_.stv()) host_.setSoundHalted(true);
        return;
    }
    int64_t us;
    if (code == 0x10) {
        // Copied now, since the program may rewrite IREG before `resolveIntback` reads the
        // parameters.
        r_.intbackBuffer = {r_.ireg[0], r_.ireg[1], r_.ireg[2]};
        // Status with pad data takes 16 + 700 = 716 microseconds, pad data alone 708.
        us = (r_.ireg[0] ? 16 : 8) + ((r_.ireg[1] & 0x08) ? 700 : 0);
    } else if ((code == 0x02 || code == 0x03) && (r_.prevSlaveOff & 1) == (code & 1)) {
        // After a reset `prevSlaveOff` is 0xFF, whose bit 0 counts as off, so 0x03 takes this path
        // and 0x02 takes the full 30.
        us = 1;  // already in the state asked for
    } else if ((code == 0x06 || code == 0x07) && (r_.prevSoundOff & 1) == (code & 1)) {
        us = 1;
    } else {
        us = commandMicroseconds(code);
    }
    r_.commandDue = host_.masterCycles() + cyclesFor(us);
}

void SMPC::service(int64_t now) {
    if (now >= r_.continueDue) {
        r_.continueDue = none;
        intbackContinue();
    }
    if (now >= r_.commandDue) {
        // Cleared before `complete`, because `clockChangeStep` may set a new due time that
        // clearing afterwards would lose.
        r_.commandDue = none;
        r_.commandStep = 0;
        complete();
    }
}

void SMPC::finish() {
    r_.commandInProgress = false;
    r_.oreg[31] = r_.comreg;
    r_.sf = false;
    r_.cdSF = false;
}

// Cases that break end in `finish`; those that return either end the command themselves or leave
// it running. In the slave, sound and CD pairs the odd code means off.
void SMPC::complete() {
    const uint8_t code = r_.comreg;
    const bool off = code & 1;
    switch (code) {
    case 0x00: case 0x0A: case 0x0B: break;
    case 0x02: case 0x03:
        r_.prevSlaveOff = off;
        host_.slaveReset(off);
        break;
    case 0x06: case 0x07:
        r_.prevSoundOff = off;
        host_.soundReset(off);
        break;
    case 0x08: case 0x09:
        r_.prevCDOff = off;
        // Ends as `finish` does, except that `cdSF` is raised, so 0x63 reads 8 until a write there
        // or a later command clears it.
        r_.commandInProgress = false;
        r_.oreg[31] = code;
        r_.sf = false;
        r_.cdSF = true;
        return;
    case 0x0D: host_.systemReset(); break;
    case 0x0E: case 0x0F:
        clockChangeStep();
        // Steps remain: the next due time is already set and the command stays in progress.
        if (r_.commandInProgress && r_.ckchgTick >= 1) return;
        break;
    case 0x10: resolveIntback(); return;
    case 0x16: std::copy(r_.ireg.begin(), r_.ireg.end(), r_.rtc.begin()); break;
    case 0x17:
        std::copy(r_.ireg.begin(), r_.ireg.begin() + 4, r_.smem.begin());
        // The fifth byte isn't taken from IREG; its bit 7 is what INTBACK returns in bit 7 of
        // OREG0.
        r_.smem[4] = 0xFF;
        break;
    case 0x18: host_.masterNMI(); break;
    // Here the odd code turns the flag on: 0x19 sets it, 0x1A clears it, and bit 6 of OREG0
    // reports the inverse.
    case 0x19: case 0x1A: r_.nmiReset = off; break;
    default: return;  // an unknown command leaves the SMPC busy until reset
    }
    finish();
}

// Counts down first. From 5 the clock switches at the first visible end, when the tick reaches 4,
// and the NMI comes at the fifth; from 1 both happen in a single call, the switch first.
void SMPC::clockChangeStep() {
    --r_.ckchgTick;
    const bool stv = host_.stv();
    const bool fast = r_.comreg == 0x0E;
    if (r_.ckchgTick == (stv && !ckchgLong ? 0 : 4)) {
        host_.setFastClock(fast);
        // Recorded as off, so INTBACK reports the slave stopped and a later 0x02 counts as a
        // change.
        r_.prevSlaveOff = 1;
        host_.stopSlave();
        if (stv) {
            host_.setSoundHalted(false);
        } else {
            r_.prevSoundOff = 1;
            host_.soundReset(true);
        }
        r_.dotSelect = fast;
    }
    if (r_.ckchgTick >= 1) {
        r_.commandDue = host_.nextVisibleEnd();
        r_.commandStep = 1;
        return;
    }
    host_.masterNMI();
}

// With status wanted, pad data wait in stage 1 for CONTINUE; without it, `intbackContinue`
// delivers them at once.
void SMPC::resolveIntback() {
    r_.commandInProgress = false;
    const bool status = r_.intbackBuffer[0] != 0, pen = r_.intbackBuffer[1] & 0x08;
    const uint8_t modes = r_.intbackBuffer[1] >> 4;
    if (status) {
        auto& o = r_.oreg;
        o[0] = static_cast<uint8_t>((r_.nmiReset ? 0 : 0x40) | (r_.smem[4] & 0x80));
        std::copy(r_.rtc.begin(), r_.rtc.end(), o.begin() + 1);
        o[8] = 0;
        o[9] = r_.region;
        // The XOR makes bits 4 and 0 read 1 while the slave and sound are on: the fast clock with
        // both on gives 0x75, with both off 0x64.
        o[10] = static_cast<uint8_t>(((r_.dotSelect ? 0x60 : 0x20) | (r_.prevSlaveOff & 1) << 4 | (r_.prevSoundOff & 1)) ^ 0x15);
        o[11] = static_cast<uint8_t>(((r_.prevCDOff & 1) * 0x40) ^ 0x42);
        std::copy(r_.smem.begin(), r_.smem.begin() + 4, o.begin() + 12);
        for (int i = 16; i <= 30; ++i) o[i] = 0xFF;
        r_.intbackStage = pen ? 1 : 0;
        // Bit 5 tells the program that pad data are still to come.
        r_.sr = pen ? 0x60 : 0x40;
        r_.pmode = modes;
        host_.raiseSystemManager();
    } else if (pen) {
        r_.intbackStage = 1;
        r_.sr = 0x40;
        r_.pmode = modes;
        r_.oreg[31] = 0x10;
        intbackContinue();
        return;
    }
    r_.oreg[31] = 0x10;
    r_.sf = false;
    r_.cdSF = false;
}

uint16_t SMPC::padBits(int port) const {
    const uint16_t p = padState[port];
    // Each pressed button reads 0 in the pad's data word; bits 2-0 always read 1.
    static constexpr struct { uint16_t button; int bit; } order[] = {
        {Right, 15}, {Left, 14}, {Down, 13}, {Up, 12}, {Start, 11}, {A, 10}, {C, 9},
        {B, 8}, {R, 7}, {X, 6}, {Y, 5}, {Z, 4}, {L, 3},
    };
    // A alone gives 0xFBFF; Start with L gives 0xF7F7.
    uint16_t w = 0xFFFF;
    for (const auto& o : order)
        if (p & o.button) w = static_cast<uint16_t>(w & ~(1u << o.bit));
    return w;
}

void SMPC::intbackContinue() {
    auto& o = r_.oreg;
    for (int port = 0; port < 2; ++port) {
        const uint16_t w = padBits(port);
        // Four bytes a pad: pad 1 fills OREG0-3 and pad 2 OREG4-7.
        o[4 * port + 0] = 0xF1;  // directly connected, one peripheral
        o[4 * port + 1] = 0x02;  // standard pad, two data bytes
        o[4 * port + 2] = static_cast<uint8_t>(w >> 8);
        o[4 * port + 3] = static_cast<uint8_t>(w);
    }
    for (int i = 8; i <= 30; ++i) o[i] = 0xFF;
    r_.sr = static_cast<uint8_t>(0xC0 | r_.pmode);
    r_.intbackStage = 0;
    host_.raiseSystemManager();
    o[31] = 0x10;
    r_.sf = false;
    r_.cdSF = false;
}

uint8_t SMPC::portRead(int port) {
    const uint8_t d = r_.ddr[port], p = r_.pdrReadback[port];
    if (host_.stv()) {
        if (port == 0) return static_cast<uint8_t>(p | ~d);
        // Masking with 0xFE keeps bit 0 out of the inputs that read 1, leaving it to carry the
        // EEPROM's data line.
        return static_cast<uint8_t>((~d & 0xFE) | (d & p) | (host_.eepromDataOut() ? 1 : 0));
    }
    // The pad's TH and TR lines select which four buttons it puts on bits 3-0.
    const uint8_t out = d & p;
    const uint16_t w = padBits(port);
    uint8_t n;
    switch ((out >> 5) & 3) {
    case 0: n = (w >> 4) & 0xF; break;
    case 1: n = (w >> 8) & 0xF; break;
    case 2: n = (w >> 12) & 0xF; break;
    default: n = static_cast<uint8_t>((w & 8) | 4); break;
    }
    // Buttons show only on lines set as inputs. With direction 0x60, 0x40 written and Up pressed,
    // the nibble is 0xE and the result 0x5E.
    return static_cast<uint8_t>(out | (n & ~d) | 0x10);
}

void SMPC::portWrite(int port, uint8_t value) {
    // Masked by the direction at the time of the write; a later direction change doesn't bring
    // dropped bits back.
    r_.pdrReadback[port] = static_cast<uint8_t>((value & 0x80) | (value & r_.ddr[port] & 0x7F));
    if (!host_.stv()) return;
    // These lines take the byte as written, whatever the directions.
    if (port == 0) host_.eepromWrite(value & 4, value & 8, value & 16);
    else host_.soundReset(value & 16);
}

// The order of fields is the record's format, so `loadState` has to change along with it.
// `padState` and `ckchgLong` are not saved.
void SMPC::saveState(StateWriter& w) const {
    w.array(std::span<const uint8_t>(r_.ireg));
    w.array(std::span<const uint8_t>(r_.oreg));
    w.u8(r_.sr);
    w.boolean(r_.sf);
    w.boolean(r_.cdSF);
    w.array(std::span<const uint8_t>(r_.ddr));
    w.array(std::span<const uint8_t>(r_.pdrReadback));
    w.boolean(r_.iosel[0]);
    w.boolean(r_.iosel[1]);
    w.u8(r_.comreg);
    w.boolean(r_.commandInProgress);
    w.boolean(r_.nmiReset);
    w.boolean(r_.dotSelect);
    w.u8(r_.prevSlaveOff);
    w.u8(r_.prevSoundOff);
    w.u8(r_.prevCDOff);
    w.array(std::span<const uint8_t>(r_.intbackBuffer));
    w.integer(r_.intbackStage);
    w.u8(r_.pmode);
    w.array(std::span<const uint8_t>(r_.smem));
    w.array(std::span<const uint8_t>(r_.rtc));
    w.u8(r_.region);
    w.i64(r_.commandDue);
    w.integer(r_.commandStep);
    w.i64(r_.continueDue);
    w.integer(r_.ckchgTick);
}

namespace {
// Reads an array that must have exactly N entries; another length fails the reader.
template <size_t N>
void readArray(StateReader& r, std::array<uint8_t, N>& into) {
    const std::vector<uint8_t> v = r.array<uint8_t>();
    if (v.size() != N) {
        r.fail();
        return;
    }
    std::copy(v.begin(), v.end(), into.begin());
}
}  // namespace

// Reads into a local copy that replaces the registers only after every check, so a refused record
// changes nothing.
bool SMPC::loadState(StateReader& r) {
    Registers x;
    readArray(r, x.ireg);
    readArray(r, x.oreg);
    x.sr = r.u8();
    x.sf = r.boolean();
    x.cdSF = r.boolean();
    readArray(r, x.ddr);
    readArray(r, x.pdrReadback);
    x.iosel[0] = r.boolean();
    x.iosel[1] = r.boolean();
    x.comreg = r.u8();
    x.commandInProgress = r.boolean();
    x.nmiReset = r.boolean();
    x.dotSelect = r.boolean();
    x.prevSlaveOff = r.u8();
    x.prevSoundOff = r.u8();
    x.prevCDOff = r.u8();
    readArray(r, x.intbackBuffer);
    x.intbackStage = r.integer();
    x.pmode = r.u8();
    readArray(r, x.smem);
    readArray(r, x.rtc);
    x.region = r.u8();
    x.commandDue = r.i64();
    x.commandStep = r.integer();
    x.continueDue = r.i64();
    x.ckchgTick = r.integer();
    // These are the ranges the running code keeps; 0xFF is `comreg` before the first command.
    if (x.ddr[0] > 0x7F || x.ddr[1] > 0x7F || (x.comreg > 0x1F && x.comreg != 0xFF) || x.intbackStage < 0 ||
        x.intbackStage > 1 || x.pmode > 0xF || x.commandStep < 0 || x.commandStep > 1 || x.ckchgTick < 0 || x.ckchgTick > 5)
        r.fail();
    if (!r.ok()) return false;
    r_ = x;
    return true;
}

}  // namespace vantile::saturn
