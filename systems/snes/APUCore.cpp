/*
 * Runs the sound processor of the SNES, an SPC700, together with its timers, I/O registers and
 * boot ROM, and keeps the DSP in step with it. run turns master clocks into a target on the
 * processor's own clock, and loop executes whole instructions through step until that target is
 * reached. The slow bus paths advance clock and DSP one cycle at a time before the access takes
 * effect. Timers are not clocked along the way: updateTimers catches them up from the clock, so it
 * has to run before anything reads a timer or changes its settings.
 */
#include "systems/snes/APUCore.hpp"

#include <algorithm>

namespace vantile::snes {

// Written for this emulator from the boot protocol alone:
//   FFC0 clear $01-$EF, stack at $01EF; say $AA/$BB; wait for $CC in port 0
//   FFD4 block: address from ports 2-3, command in port 1, echo the kick on port 0;
//        command 0 jumps to the address, otherwise bytes follow, count in port 0
//   FFE2 wait while port 0 still holds the last count; the next count stores port 1
//        through [$00]+Y and is echoed; any other value starts a new block
const std::array<uint8_t, 64> SPCBootROM::bytes = {
    0xCD, 0xEF,              // FFC0 MOV X,#$EF
    0xBD,                    // FFC2 MOV SP,X
    0xE8, 0x00,              // FFC3 MOV A,#0
    0xC6,                    // FFC5 MOV (X),A
    0x1D,                    // FFC6 DEC X
    0xD0, 0xFC,              // FFC7 BNE FFC5
    0x8F, 0xAA, 0xF4,        // FFC9 MOV $F4,#$AA
    0x8F, 0xBB, 0xF5,        // FFCC MOV $F5,#$BB
    0x78, 0xCC, 0xF4,        // FFCF CMP $F4,#$CC
    0xD0, 0xFB,              // FFD2 BNE FFCF
    0xBA, 0xF6,              // FFD4 MOVW YA,$F6
    0xDA, 0x00,              // FFD6 MOVW $00,YA
    0xF8, 0xF4,              // FFD8 MOV X,$F4
    0xEB, 0xF5,              // FFDA MOV Y,$F5
    0xD8, 0xF4,              // FFDC MOV $F4,X
    0xF0, 0x19,              // FFDE BEQ FFF9
    0x8D, 0x00,              // FFE0 MOV Y,#0
    0x3E, 0xF4,              // FFE2 CMP X,$F4
    0xF0, 0xFC,              // FFE4 BEQ FFE2
    0x7E, 0xF4,              // FFE6 CMP Y,$F4
    0xD0, 0xEA,              // FFE8 BNE FFD4
    0xE4, 0xF5,              // FFEA MOV A,$F5
    0xD7, 0x00,              // FFEC MOV [$00]+Y,A
    0xF8, 0xF4,              // FFEE MOV X,$F4
    0xCB, 0xF4,              // FFF0 MOV $F4,Y
    0xFC,                    // FFF2 INC Y
    0xD0, 0xED,              // FFF3 BNE FFE2
    0xAB, 0x01,              // FFF5 INC $01
    0x2F, 0xE9,              // FFF7 BRA FFE2
    0xCD, 0x00,              // FFF9 MOV X,#0
    0x1F, 0x00, 0x00,        // FFFB JMP [$0000+X]
    0xC0, 0xFF,              // FFFE reset vector
};

// The 16 bytes past 64 KiB are padding that powerOn keeps at zero. The DSP is given a pointer into
// ram, so the vector must not be resized afterwards. The two ratios turn the PAL and NTSC master
// clocks into 1.024 MHz.
APUCore::APUCore(VideoStandard video) : ram(65552, 0), dsp(ram.data()) {
    ipl = SPCBootROM::bytes;
    if (video == VideoStandard::pal) {
        cyclesNumerator = 102400;
        cyclesDenominator = 2128137;
    } else {
        cyclesNumerator = 5632;
        cyclesDenominator = 118125;
    }
    // Set before powerOn, because writeTest reads both flags and picks slowBus from testMode.
    timerGate = true;
    testMode = false;
    powerOn();
}

void APUCore::powerOn() {
    // Alternates 32 bytes of 0x00 with 32 bytes of 0xFF.
    for (int i = 0; i < 65536; ++i) ram[i] = (i & 0x20) ? 0xFF : 0x00;
    std::fill(ram.begin() + 65536, ram.end(), 0);
    // Taken straight from the last two boot ROM bytes, 0xFFC0, without a bus access that would
    // cost cycles.
    pc = static_cast<uint16_t>(ipl[62] | ipl[63] << 8);
    a = x = y = 0;
    sp = 0xEF;
    setPSW(0x02);
    halted = false;
    clock = target = fraction = 0;
    // Forced, because clock has just gone back to 0 while timerTime still holds its old value; the
    // call must neither catch the timers up nor clock them. 0x0A means RAM writable, timers on and
    // no extra wait states.
    writeTest(0x0A, true);
    iplEnabled = true;
    timerLag = 0;
    dspAddress = 0;
    portIn.fill(0);
    portOut.fill(0);
    aux4 = aux5 = 0;
    timerEnable.fill(false);
    timerTarget.fill(0);
    timerStage2.fill(0);
    timerStage3.fill(0);
    timerTime = 0;
    dsp.regs.fill(0);
    dsp.regs[0x6C] = 0xE0;
    dsp.regs[0x7C] = 0xFF;
    dsp.resetInternals();
}

// Without a sink the samples are dropped, and the count returns to 0 either way.
void APUCore::flushOutput() {
    if (dsp.outputCount >= 1) {
        if (dsp.sink) dsp.sink(dsp.output.data(), dsp.outputCount);
        dsp.outputCount = 0;
    }
}

// The last instruction may carry clock past target. As target only grows by what is requested, the
// excess is taken off the next run. Flushing at 4096 keeps the output from piling up during a long
// run.
void APUCore::loop() {
    while (clock < target) {
        step();
        if (dsp.outputCount >= 4096) flushOutput();
    }
    flushOutput();
}

void APUCore::run(int64_t masterClocks) {
    if (masterClocks < 1) return;
    // The remainder is carried over so that rounding never accumulates. On NTSC 1364 master clocks
    // give 7682048 / 118125, which is 65 cycles with 3923 left for the next call.
    int64_t v = fraction + cyclesNumerator * masterClocks;
    target += v / cyclesDenominator;
    fraction = v % cyclesDenominator;
    loop();
}

// Adds processor cycles directly and leaves the carried fraction alone.
void APUCore::runCycles(int64_t cycles) {
    target += cycles;
    loop();
}

// Slow path: wait states, RAM protection and the test bench's flat logged memory.
uint8_t APUCore::readSlow(uint16_t address) {
    // In test mode an access is only logged, as kind 0 for a read, 1 for a write and 2 for an idle
    // cycle. It returns before the clock, the DSP or the timer lag move, and registers and boot
    // ROM are plain memory.
    if (testMode) {
        uint8_t v = ram[address];
        cycleLog.push_back({address, v, 0});
        return v;
    }
    bool reg = (address & 0xFFF0) == 0x00F0;
    bool rom = address >= 0xFFC0 && iplEnabled;
    // Registers and the mapped boot ROM share one wait setting, ordinary RAM has the other.
    int64_t units = (reg || rom) ? ioWaitUnits : ramWaitUnits;
    for (int64_t i = 0; i < units; ++i) {
        ++clock;
        dsp.stepOnce();
    }
    // The timers see fewer cycles than the processor on long waits: 4 out of 5, or 8 out of 10.
    // The difference collects in timerLag, which is subtracted wherever timer time is computed.
    timerLag += units == 5 ? 1 : units == 10 ? 2 : 0;
    // Read after the waits, so a timer output includes the cycles of this very access.
    if (reg) return readIO(address);
    if (rom) return ipl[address & 63];
    return ramDisabled ? 0x5A : ram[address];
}

void APUCore::writeSlow(uint16_t address, uint8_t value) {
    if (testMode) {
        ram[address] = value;
        cycleLog.push_back({address, value, 1});
        return;
    }
    bool reg = (address & 0xFFF0) == 0x00F0;
    bool rom = address >= 0xFFC0 && iplEnabled;
    int64_t units = (reg || rom) ? ioWaitUnits : ramWaitUnits;
    for (int64_t i = 0; i < units; ++i) {
        ++clock;
        dsp.stepOnce();
    }
    timerLag += units == 5 ? 1 : units == 10 ? 2 : 0;
    // RAM is written even under the registers and the boot ROM, and becomes readable there once
    // the ROM is switched off. This comes before writeIO, so a write to the test register is
    // itself governed by the old protection bits.
    if (ramWritable && !ramDisabled) ram[address] = value;
    if (reg) writeIO(address, value);
}

void APUCore::idleSlow() {
    if (testMode) {
        cycleLog.push_back({-1, -1, 2});
        return;
    }
    // Idle cycles are charged at the I/O rate, not the RAM rate.
    for (int64_t i = 0; i < ioWaitUnits; ++i) {
        ++clock;
        dsp.stepOnce();
    }
    timerLag += ioWaitUnits == 5 ? 1 : ioWaitUnits == 10 ? 2 : 0;
}

uint8_t APUCore::readIO(uint16_t address) {
    switch (address & 15) {
    case 0x2: return dspAddress;
    // Reads ignore bit 7 of the DSP address, so 0x80-0xFF mirror the lower half; writes to that
    // half are dropped in writeIO.
    case 0x3: return dsp.regs[dspAddress & 0x7F];
    case 0x4: case 0x5: case 0x6: case 0x7: return portIn[address & 3];
    case 0x8: return aux4;
    case 0x9: return aux5;
    case 0xD: case 0xE: case 0xF: {
        // The output is brought up to date first and then cleared by the read, so each read
        // returns the ticks since the previous one, modulo 16.
        updateTimers();
        int n = (address & 15) - 0xD;
        uint8_t v = timerStage3[n];
        timerStage3[n] = 0;
        return v;
    }
    default: return 0;
    }
}

void APUCore::writeIO(uint16_t address, uint8_t value) {
    switch (address & 15) {
    case 0x0:
        // The test register only accepts writes while the direct page flag is clear.
        if (!fP) writeTest(value, false);
        break;
    case 0x1:
        // Time up to now must be counted under the old enable bits.
        updateTimers();
        for (int n = 0; n < 3; ++n) {
            bool on = value & (1 << n);
            // Only a change from off to on resets the counters; writing 1 to a running timer
            // leaves its count alone.
            if (on && !timerEnable[n]) timerStage2[n] = timerStage3[n] = 0;
            timerEnable[n] = on;
        }
        if (value & 0x10) portIn[0] = portIn[1] = 0;
        if (value & 0x20) portIn[2] = portIn[3] = 0;
        iplEnabled = value & 0x80;
        break;
    case 0x2: dspAddress = value; break;
    case 0x3:
        if (dspAddress < 0x80) {
            dsp.regs[dspAddress] = value;
            int low = dspAddress & 15;
            // The buffered copies follow the register for each voice, for example 0x18 and 0x19
            // for voice 1.
            if (low == 8) dsp.envxBuffer = value;
            else if (low == 9) dsp.outxBuffer = value;
            // Any write to this register clears it, whatever the value, so the byte stored just
            // above is overwritten with 0.
            if (dspAddress == 0x7C) {
                dsp.endxBuffer = 0;
                dsp.regs[0x7C] = 0;
            } else if (dspAddress == 0x4C) {
                dsp.newKon = value;
            }
        }
        break;
    case 0x4: case 0x5: case 0x6: case 0x7: portOut[address & 3] = value; break;
    case 0x8: aux4 = value; break;
    case 0x9: aux5 = value; break;
    case 0xA: case 0xB: case 0xC:
        // Ticks that have already passed must be compared with the old target.
        updateTimers();
        timerTarget[(address & 15) - 0xA] = value;
        break;
    default: break;
    }
}

// Bits 4-5 pick the RAM wait and bits 6-7 the I/O wait. force is for power-on, where no time may
// be credited to the timers.
void APUCore::writeTest(uint8_t value, bool force) {
    if (!force) updateTimers();
    testRegister = value;
    bool oldGate = timerGate;
    static constexpr int64_t wait[4] = {1, 2, 5, 10};
    timersDisable = value & 1;
    ramWritable = value & 2;
    ramDisabled = value & 4;
    timersEnable = value & 8;
    ramWaitUnits = wait[(value >> 4) & 3];
    ioWaitUnits = wait[(value >> 6) & 3];
    timerGate = (value & 8) && !(value & 1);
    dsp.ramWritable = (value & 2) && !(value & 4);
    // The mask leaves out bits 0 and 3, which concern only the timers. The fast path thus stays in
    // use for 0x0A, but any wait state or changed RAM bit selects the slow one.
    slowBus = testMode || (value & 0xF6) != 0x02;
    // Closing the gate while a divider's output is high makes a falling edge, which counts as one
    // more tick. With t - 1 = 70 (0x46) bit 6 is set and timers 0 and 1 tick, while bit 3 is clear
    // and timer 2 does not.
    if (!force && oldGate && !timerGate) {
        int64_t t = clock - timerLag;
        if ((t - 1) & 0x40) {
            clockStage2(0, 1);
            clockStage2(1, 1);
        }
        if ((t - 1) & 0x08) clockStage2(2, 1);
    }
}

namespace {
// Rounds down for negative values too. At time 0 the dividend is -1 and the result -1, so the
// first tick falls at time 1; plain division would give 0 and lose it.
int64_t floorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
}  // namespace

void APUCore::updateTimers() {
    int64_t t = clock - timerLag, old = timerTime;
    if (old >= t) return;
    // Moved on before the gate is checked, so time spent with the gate closed is skipped and not
    // credited when it opens again.
    timerTime = t;
    if (!timerGate) return;
    // Counts the divider boundaries passed since the last update. From 100 to 300 it is 2 - 0 = 2
    // ticks for timers 0 and 1, and 18 - 6 = 12 for timer 2, whose divider is 16.
    int64_t k01 = floorDiv(t - 1, 128) - floorDiv(old - 1, 128);
    if (k01 >= 1) {
        clockStage2(0, k01);
        clockStage2(1, k01);
    }
    int64_t k2 = floorDiv(t - 1, 16) - floorDiv(old - 1, 16);
    if (k2 >= 1) clockStage2(2, k2);
}

// Applies k ticks at once. The 8-bit counter returns to 0 on reaching the target, and each time
// the 4-bit output goes up by one. With target 3, count 1 and k = 6, r is 1 and q is 1: the count
// ends at 1 and the output rises by 2.
void APUCore::clockStage2(int n, int64_t k) {
    if (!timerEnable[n]) return;
    int64_t T = timerTarget[n], s2 = timerStage2[n], s3 = timerStage3[n];
    // Ticks that pass before the matching one. If the target was lowered below the count, the
    // counter must first wrap: target 3 and count 10 give 248. The second modulo keeps the value
    // from being negative.
    int64_t r = ((T - 1 - s2) % 256 + 256) % 256;
    if (k <= r) {
        s2 = (s2 + k) % 256;
    } else {
        // A target of 0 stands for a full 256 ticks.
        int64_t P = T == 0 ? 256 : T;
        int64_t q = (k - r - 1) / P;
        s2 = k - r - 1 - q * P;
        s3 = (s3 + q + 1) % 16;
    }
    timerStage2[n] = static_cast<uint8_t>(s2);
    timerStage3[n] = static_cast<uint8_t>(s3);
}

uint8_t APUCore::adc(uint8_t l, uint8_t r) {
    int carry = fC ? 1 : 0;
    int res = l + r + carry;
    fC = res > 255;
    // Overflow means that both operands have the same sign and the result another: 0x7F + 0x01 =
    // 0x80 sets both V and H.
    fV = (~(l ^ r) & (l ^ res)) & 0x80;
    fH = (l & 15) + (r & 15) + carry > 15;
    uint8_t v = static_cast<uint8_t>(res);
    nz(v);
    return v;
}

uint8_t APUCore::alu(int op, uint8_t l, uint8_t r) {
    switch (op) {
    case 0: l |= r; nz(l); return l;
    case 1: l &= r; nz(l); return l;
    case 2: l ^= r; nz(l); return l;
    // A compare hands back the left operand, so callers can store the result without a special
    // case. The default passes the right operand through, which makes it a move.
    case 3: cmp(l, r); return l;
    case 4: return adc(l, r);
    case 5: return sbc(l, r);
    default: nz(r); return r;
    }
}

// The operation is the top three opcode bits. Decrement and increment leave the carry as it was.
uint8_t APUCore::shift(int op, uint8_t v) {
    switch (op) {
    case 0: fC = v & 0x80; v = static_cast<uint8_t>(v << 1); break;                 // ASL
    case 1: { bool c = fC; fC = v & 0x80; v = static_cast<uint8_t>(v << 1 | c); break; }  // ROL
    case 2: fC = v & 1; v = static_cast<uint8_t>(v >> 1); break;                    // LSR
    case 3: { bool c = fC; fC = v & 1; v = static_cast<uint8_t>(v >> 1 | c << 7); break; }  // ROR
    case 4: --v; break;                                                             // DEC
    default: ++v; break;                                                            // INC
    }
    nz(v);
    return v;
}

void APUCore::branch(bool taken) {
    // The offset is fetched even if the branch is not taken, and it counts from the byte after it.
    // The 0xFC at FFC8 in the boot ROM is -4 from FFC9, which is FFC5. A taken branch costs two
    // more cycles.
    int8_t r = static_cast<int8_t>(fetch());
    if (taken) {
        io();
        io();
        pc = static_cast<uint16_t>(pc + r);
    }
}

// Address of a reading instruction's operand by the low five bits of its opcode,
// all cycles but the final read done.
uint16_t APUCore::eaRead(int mode) {
    switch (mode) {
    case 0x04: return dp(fetch());
    case 0x14: { uint8_t d = fetch(); io(); return dp(d + x); }
    case 0x05: return fetchWord();
    case 0x15: { uint16_t w = fetchWord(); io(); return static_cast<uint16_t>(w + x); }
    case 0x16: { uint16_t w = fetchWord(); io(); return static_cast<uint16_t>(w + y); }
    case 0x06: dummy(); return dp(x);
    // Here X is added before the pointer is read, in the mode below Y is added to the pointer
    // itself.
    case 0x07: {
        uint8_t d = fetch();
        io();
        uint8_t lo = rd(dp(d + x));
        uint8_t hi = rd(dp(d + x + 1));
        return static_cast<uint16_t>(lo | hi << 8);
    }
    default: {  // 0x17
        uint8_t d = fetch();
        io();
        uint8_t lo = rd(dp(d));
        uint8_t hi = rd(dp(d + 1));
        return static_cast<uint16_t>((lo | hi << 8) + y);
    }
    }
}

void APUCore::step() {
    // A stopped processor still uses up bus cycles, otherwise loop would never reach its target
    // and the DSP would stand still.
    if (halted) {
        rd(pc);
        io();
        return;
    }
    const uint8_t op = fetch();
    const int low = op & 0x1F;
    const int group = op >> 5;

    // Reading ALU instructions on A: OR AND EOR CMP ADC SBC and MOV A.
    if (group != 6 && (low == 0x04 || low == 0x14 || low == 0x05 || low == 0x15 || low == 0x16 || low == 0x06 ||
                       low == 0x07 || low == 0x17 || low == 0x08)) {
        // Group 7 is the load, which alu handles in its default case. Group 6 has stores in these
        // modes and is decoded further down.
        int aluOp = group == 7 ? 6 : group;
        uint8_t v = low == 0x08 ? fetch() : rd(eaRead(low));
        a = alu(aluOp, a, v);
        return;
    }
    // Memory-destination ALU instructions.
    if (group <= 5 && (low == 0x09 || low == 0x18 || low == 0x19)) {
        uint16_t dst;
        uint8_t src;
        // The source comes before the destination in the instruction bytes, and both are read
        // before the write.
        if (low == 0x09) {
            uint8_t s = fetch();
            src = rd(dp(s));
            dst = dp(fetch());
        } else if (low == 0x18) {
            src = fetch();
            dst = dp(fetch());
        } else {
            dummy();
            src = rd(dp(y));
            dst = dp(x);
        }
        uint8_t d = rd(dst);
        uint8_t r = alu(group, d, src);
        // A compare writes nothing and spends an idle cycle instead, so the timing stays equal.
        if (group == 3) io();
        else wr(dst, r);
        return;
    }

    switch (op) {
    // Shifts, increments, decrements.
    case 0x1C: case 0x3C: case 0x5C: case 0x7C: case 0x9C: case 0xBC:
        dummy();
        a = shift(op >> 5, a);
        return;
    case 0x0B: case 0x2B: case 0x4B: case 0x6B: case 0x8B: case 0xAB: {
        uint16_t ea = dp(fetch());
        wr(ea, shift(op >> 5, rd(ea)));
        return;
    }
    case 0x1B: case 0x3B: case 0x5B: case 0x7B: case 0x9B: case 0xBB: {
        uint8_t d = fetch();
        io();
        uint16_t ea = dp(d + x);
        wr(ea, shift(op >> 5, rd(ea)));
        return;
    }
    case 0x0C: case 0x2C: case 0x4C: case 0x6C: case 0x8C: case 0xAC: {
        uint16_t ea = fetchWord();
        wr(ea, shift(op >> 5, rd(ea)));
        return;
    }
    case 0x1D: dummy(); nz(--x); return;
    case 0x3D: dummy(); nz(++x); return;
    case 0xDC: dummy(); nz(--y); return;
    case 0xFC: dummy(); nz(++y); return;

    // X and Y loads and compares.
    case 0xCD: x = fetch(); nz(x); return;
    case 0xF8: x = rd(dp(fetch())); nz(x); return;
    case 0xF9: { uint8_t d = fetch(); io(); x = rd(dp(d + y)); nz(x); return; }
    case 0xE9: x = rd(fetchWord()); nz(x); return;
    case 0x8D: y = fetch(); nz(y); return;
    case 0xEB: y = rd(dp(fetch())); nz(y); return;
    case 0xFB: { uint8_t d = fetch(); io(); y = rd(dp(d + x)); nz(y); return; }
    case 0xEC: y = rd(fetchWord()); nz(y); return;
    case 0xC8: cmp(x, fetch()); return;
    case 0x3E: cmp(x, rd(dp(fetch()))); return;
    case 0x1E: cmp(x, rd(fetchWord())); return;
    case 0xAD: cmp(y, fetch()); return;
    case 0x7E: cmp(y, rd(dp(fetch()))); return;
    case 0x5E: cmp(y, rd(fetchWord())); return;
    case 0xBF: dummy(); a = rd(dp(x)); io(); ++x; nz(a); return;

    // Stores.
    case 0xC4: case 0xD4: case 0xC5: case 0xD5: case 0xD6: case 0xC6: case 0xC7: {
        uint16_t ea = eaRead(low);
        // These stores read their target first. The cycle is needed for timing, and the read has
        // its usual effects, such as clearing a timer output at 00FD-00FF.
        rd(ea);
        wr(ea, a);
        return;
    }
    // Not done through eaRead because the idle cycle comes after the pointer reads here, not
    // before them.
    case 0xD7: {
        uint8_t d = fetch();
        uint8_t lo = rd(dp(d));
        uint8_t hi = rd(dp(d + 1));
        io();
        uint16_t ea = static_cast<uint16_t>((lo | hi << 8) + y);
        rd(ea);
        wr(ea, a);
        return;
    }
    case 0xD8: { uint16_t ea = dp(fetch()); rd(ea); wr(ea, x); return; }
    case 0xCB: { uint16_t ea = dp(fetch()); rd(ea); wr(ea, y); return; }
    case 0xD9: { uint8_t d = fetch(); io(); uint16_t ea = dp(d + y); rd(ea); wr(ea, x); return; }
    case 0xDB: { uint8_t d = fetch(); io(); uint16_t ea = dp(d + x); rd(ea); wr(ea, y); return; }
    case 0xC9: { uint16_t ea = fetchWord(); rd(ea); wr(ea, x); return; }
    case 0xCC: { uint16_t ea = fetchWord(); rd(ea); wr(ea, y); return; }
    // Unlike 0xC6, this form has an idle cycle in place of the read of the target.
    case 0xAF: dummy(); io(); wr(dp(x), a); ++x; return;
    case 0x8F: { uint8_t v = fetch(); uint16_t ea = dp(fetch()); rd(ea); wr(ea, v); return; }
    case 0xFA: { uint8_t s = fetch(); uint8_t v = rd(dp(s)); uint16_t ea = dp(fetch()); wr(ea, v); return; }

    // Register moves.
    case 0x7D: dummy(); a = x; nz(a); return;
    case 0xDD: dummy(); a = y; nz(a); return;
    case 0x5D: dummy(); x = a; nz(x); return;
    case 0xFD: dummy(); y = a; nz(y); return;
    case 0x9D: dummy(); x = sp; nz(x); return;
    // The one register move here that leaves the flags alone.
    case 0xBD: dummy(); sp = x; return;

    // Word instructions.
    case 0x1A: case 0x3A: {
        uint8_t d = fetch();
        int delta = op == 0x3A ? 1 : -1;
        uint8_t lo = rd(dp(d));
        // word may be 256 or -1, and the addition below carries that into the high byte.
        // Decrementing 0x0100 writes 0xFF, then 256 - 1 = 0x00FF gives a high byte of 0. The low
        // byte is written before the high one is read.
        int word = lo + delta;
        wr(dp(d), static_cast<uint8_t>(word));
        uint8_t hi = rd(dp(d + 1));
        int full = ((hi << 8) + word) & 0xFFFF;
        wr(dp(d + 1), static_cast<uint8_t>(full >> 8));
        fN = full & 0x8000;
        fZ = full == 0;
        return;
    }
    case 0x5A: case 0x7A: case 0x9A: case 0xBA: {
        uint8_t d = fetch();
        uint8_t lo = rd(dp(d));
        // The compare is one cycle shorter than the other three.
        if (op != 0x5A) io();
        uint8_t hi = rd(dp(d + 1));
        int w = lo | hi << 8, ya = y << 8 | a, r;
        if (op == 0x5A) {
            fC = ya >= w;
            r = (ya - w) & 0xFFFF;
            fN = r & 0x8000;
            fZ = r == 0;
            return;
        }
        if (op == 0x7A) {
            r = ya + w;
            fC = r > 0xFFFF;
            fV = (~(ya ^ w) & (ya ^ r)) & 0x8000;
            // For words the half carry is the one out of bit 11.
            fH = (ya & 0xFFF) + (w & 0xFFF) > 0xFFF;
        } else if (op == 0x9A) {
            r = ya - w;
            fC = r >= 0;
            fV = ((ya ^ w) & (ya ^ r)) & 0x8000;
            fH = (ya & 0xFFF) >= (w & 0xFFF);
        } else {
            r = w;
        }
        r &= 0xFFFF;
        a = static_cast<uint8_t>(r);
        y = static_cast<uint8_t>(r >> 8);
        fN = r & 0x8000;
        fZ = r == 0;
        return;
    }
    case 0xDA: {
        uint8_t d = fetch();
        // Only the low byte is read before the two writes.
        rd(dp(d));
        wr(dp(d), a);
        wr(dp(d + 1), y);
        return;
    }

    // Multiply, divide, decimal adjust, nibble swap.
    case 0xCF: {
        dummy();
        for (int i = 0; i < 7; ++i) io();
        int r = y * a;
        a = static_cast<uint8_t>(r);
        y = static_cast<uint8_t>(r >> 8);
        // Only the high byte sets the flags: 0x10 * 0x0F = 0x00F0 gives Z although the product is
        // not zero.
        nz(y);
        return;
    }
    case 0x9E: {
        dummy();
        for (int i = 0; i < 10; ++i) io();
        int ya = y << 8 | a;
        // Both flags need the old Y, so they are set before the quotient and remainder replace it.
        fH = (y & 15) >= (x & 15);
        fV = y >= x;
        // Exact while the quotient fits nine bits: 0x0300 / 2 = 0x180 leaves 0x80 in A, with V as
        // the ninth bit. Larger quotients use the other formula. X = 0 always ends up there and
        // divides by 256, so no division by zero can occur.
        if (y < 2 * x) {
            a = static_cast<uint8_t>(ya / x);
            y = static_cast<uint8_t>(ya % x);
        } else {
            int q = (ya - 512 * x) / (256 - x), m = (ya - 512 * x) % (256 - x);
            a = static_cast<uint8_t>(255 - q);
            y = static_cast<uint8_t>(x + m);
        }
        nz(a);
        return;
    }
    case 0xDF:
        dummy();
        io();
        // Corrects a binary sum to decimal: 0x15 + 0x27 = 0x3C becomes 0x42. 0x9A needs both steps
        // and ends as 0x00 with the carry set.
        if (fC || a > 0x99) {
            a = static_cast<uint8_t>(a + 0x60);
            fC = true;
        }
        if (fH || (a & 15) > 9) a = static_cast<uint8_t>(a + 6);
        nz(a);
        return;
    case 0xBE:
        dummy();
        io();
        // A clear carry or half carry means a borrow, hence the inverted tests: 0x42 - 0x27 = 0x1B
        // becomes 0x15.
        if (!fC || a > 0x99) {
            a = static_cast<uint8_t>(a - 0x60);
            fC = false;
        }
        if (!fH || (a & 15) > 9) a = static_cast<uint8_t>(a - 6);
        nz(a);
        return;
    case 0x9F:
        dummy();
        io();
        io();
        io();
        a = static_cast<uint8_t>(a >> 4 | a << 4);
        nz(a);
        return;

    // Branches.
    case 0x10: branch(!fN); return;
    case 0x30: branch(fN); return;
    case 0x50: branch(!fV); return;
    case 0x70: branch(fV); return;
    case 0x90: branch(!fC); return;
    case 0xB0: branch(fC); return;
    case 0xD0: branch(!fZ); return;
    case 0xF0: branch(fZ); return;
    case 0x2F: branch(true); return;
    case 0x03: case 0x23: case 0x43: case 0x63: case 0x83: case 0xA3: case 0xC3: case 0xE3:
    case 0x13: case 0x33: case 0x53: case 0x73: case 0x93: case 0xB3: case 0xD3: case 0xF3: {
        uint8_t v = rd(dp(fetch()));
        io();
        // The top three opcode bits select the bit, and 0x10 reverses the test: 0x13 branches if
        // bit 0 is clear, 0xE3 if bit 7 is set.
        bool set = v & (1 << (op >> 5));
        branch((op & 0x10) ? !set : set);
        return;
    }
    // This and the decrement-and-branch forms below leave the flags alone.
    case 0x2E: { uint8_t v = rd(dp(fetch())); io(); branch(v != a); return; }
    case 0xDE: { uint8_t d = fetch(); io(); uint8_t v = rd(dp(d + x)); io(); branch(v != a); return; }
    case 0x6E: {
        uint16_t ea = dp(fetch());
        uint8_t v = static_cast<uint8_t>(rd(ea) - 1);
        wr(ea, v);
        branch(v != 0);
        return;
    }
    case 0xFE: dummy(); io(); --y; branch(y != 0); return;

    // Jumps, calls, returns.
    case 0x5F: pc = fetchWord(); return;
    case 0x1F: {
        uint16_t w = fetchWord();
        io();
        uint16_t ea = static_cast<uint16_t>(w + x);
        uint8_t lo = rd(ea);
        uint8_t hi = rd(static_cast<uint16_t>(ea + 1));
        pc = static_cast<uint16_t>(lo | hi << 8);
        return;
    }
    case 0x3F: {
        uint16_t w = fetchWord();
        io();
        // The return address is that of the next instruction, pushed high byte first; 0x6F pops it
        // low byte first and uses it unchanged.
        push(static_cast<uint8_t>(pc >> 8));
        push(static_cast<uint8_t>(pc));
        io();
        io();
        pc = w;
        return;
    }
    case 0x4F: {
        uint8_t u = fetch();
        io();
        push(static_cast<uint8_t>(pc >> 8));
        push(static_cast<uint8_t>(pc));
        io();
        pc = static_cast<uint16_t>(0xFF00 | u);
        return;
    }
    case 0x01: case 0x11: case 0x21: case 0x31: case 0x41: case 0x51: case 0x61: case 0x71:
    case 0x81: case 0x91: case 0xA1: case 0xB1: case 0xC1: case 0xD1: case 0xE1: case 0xF1: {
        dummy();
        io();
        push(static_cast<uint8_t>(pc >> 8));
        push(static_cast<uint8_t>(pc));
        io();
        // Opcode 0x01 uses FFDE and 0xF1 uses FFC0. The whole table lies in the boot ROM's range,
        // so the vectors come from RAM only when the ROM is switched off.
        uint16_t vector = static_cast<uint16_t>(0xFFDE - 2 * (op >> 4));
        uint8_t lo = rd(vector);
        uint8_t hi = rd(static_cast<uint16_t>(vector + 1));
        pc = static_cast<uint16_t>(lo | hi << 8);
        return;
    }
    case 0x0F: {
        dummy();
        push(static_cast<uint8_t>(pc >> 8));
        push(static_cast<uint8_t>(pc));
        push(psw());
        io();
        uint8_t lo = rd(0xFFDE);
        uint8_t hi = rd(0xFFDF);
        pc = static_cast<uint16_t>(lo | hi << 8);
        fB = true;
        fI = false;
        return;
    }
    case 0x6F: {
        dummy();
        io();
        uint8_t lo = pop();
        uint8_t hi = pop();
        pc = static_cast<uint16_t>(lo | hi << 8);
        return;
    }
    case 0x7F: {
        dummy();
        io();
        setPSW(pop());
        uint8_t lo = pop();
        uint8_t hi = pop();
        pc = static_cast<uint16_t>(lo | hi << 8);
        return;
    }

    // Stack.
    case 0x2D: dummy(); push(a); io(); return;
    case 0x4D: dummy(); push(x); io(); return;
    case 0x6D: dummy(); push(y); io(); return;
    case 0x0D: dummy(); push(psw()); io(); return;
    // Pops do not set N and Z, unlike the register moves.
    case 0xAE: dummy(); io(); a = pop(); return;
    case 0xCE: dummy(); io(); x = pop(); return;
    case 0xEE: dummy(); io(); y = pop(); return;
    case 0x8E: dummy(); io(); setPSW(pop()); return;

    // Bits.
    case 0x02: case 0x22: case 0x42: case 0x62: case 0x82: case 0xA2: case 0xC2: case 0xE2:
    case 0x12: case 0x32: case 0x52: case 0x72: case 0x92: case 0xB2: case 0xD2: case 0xF2: {
        uint16_t ea = dp(fetch());
        uint8_t v = rd(ea);
        uint8_t bit = static_cast<uint8_t>(1 << (op >> 5));
        wr(ea, (op & 0x10) ? static_cast<uint8_t>(v & ~bit) : static_cast<uint8_t>(v | bit));
        return;
    }
    case 0x0E: case 0x4E: {
        uint16_t ea = fetchWord();
        uint8_t m = rd(ea);
        rd(ea);
        // The flags come from comparing A with the old memory value, not from the value written.
        nz(static_cast<uint8_t>(a - m));
        wr(ea, op == 0x0E ? static_cast<uint8_t>(m | a) : static_cast<uint8_t>(m & ~a));
        return;
    }
    case 0x0A: case 0x2A: case 0x4A: case 0x6A: case 0x8A: case 0xAA: case 0xCA: case 0xEA: {
        uint16_t w = fetchWord();
        // The operand packs a 13-bit address and a bit number: 0x6123 is bit 3 of 0x0123.
        uint16_t ea = w & 0x1FFF;
        int n = w >> 13;
        uint8_t v = rd(ea);
        bool bit = v & (1 << n);
        switch (op) {
        case 0x0A: io(); fC = fC || bit; break;
        case 0x2A: io(); fC = fC || !bit; break;
        case 0x4A: fC = fC && bit; break;
        case 0x6A: fC = fC && !bit; break;
        case 0x8A: io(); fC = fC != bit; break;
        case 0xAA: fC = bit; break;
        case 0xCA:
            io();
            wr(ea, fC ? static_cast<uint8_t>(v | (1 << n)) : static_cast<uint8_t>(v & ~(1 << n)));
            break;
        default: wr(ea, static_cast<uint8_t>(v ^ (1 << n))); break;
        }
        return;
    }

    // Flags and control.
    case 0x60: dummy(); fC = false; return;
    case 0x80: dummy(); fC = true; return;
    case 0x20: dummy(); fP = false; return;
    case 0x40: dummy(); fP = true; return;
    case 0xE0: dummy(); fV = fH = false; return;
    case 0x00: dummy(); return;
    case 0xED: dummy(); io(); fC = !fC; return;
    case 0xA0: dummy(); io(); fI = true; return;
    case 0xC0: dummy(); io(); fI = false; return;
    // Nothing in step clears halted again; powerOn does.
    case 0xEF: case 0xFF: dummy(); io(); halted = true; return;
    default: return;
    }
}

}  // namespace vantile::snes
