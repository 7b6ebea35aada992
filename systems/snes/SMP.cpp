#include "systems/snes/SMP.hpp"

#include <algorithm>
#include <cstring>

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

SMP::SMP(VideoStandard video) : ram(65552, 0), dsp(ram.data()) {
    ipl = SPCBootROM::bytes;
    if (video == VideoStandard::pal) {
        cyclesNumerator = 102400;
        cyclesDenominator = 2128137;
    } else {
        cyclesNumerator = 5632;
        cyclesDenominator = 118125;
    }
    timerGate = true;
    powerOn();
}

void SMP::powerOn() {
    // Runs of 32 bytes, zero then $FF: as one memset each, not checked byte by byte in
    // the sanitizer build.
    for (size_t i = 0; i < 65536; i += 64) {
        std::memset(ram.data() + i, 0x00, 32);
        std::memset(ram.data() + i + 32, 0xFF, 32);
    }
    std::fill(ram.begin() + 65536, ram.end(), 0);
    cpu.pc = static_cast<uint16_t>(ipl[62] | ipl[63] << 8);
    cpu.a = cpu.x = cpu.y = 0;
    cpu.sp = 0xEF;
    cpu.setPSW(0x02);
    cpu.halted = false;
    clock = target = fraction = 0;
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

void SMP::flushOutput() {
    if (dsp.outputCount >= 1) {
        if (dsp.sink) dsp.sink(dsp.output.data(), dsp.outputCount);
        dsp.outputCount = 0;
    }
}

void SMP::loop() {
    while (clock < target) {
        cpu.step();
        if (dsp.outputCount >= 4096) flushOutput();
    }
    flushOutput();
}

void SMP::run(int64_t masterClocks) {
    if (masterClocks < 1) return;
    int64_t v = fraction + cyclesNumerator * masterClocks;
    target += v / cyclesDenominator;
    fraction = v % cyclesDenominator;
    loop();
}

void SMP::runCycles(int64_t cycles) {
    target += cycles;
    loop();
}

// Slow path: wait states and RAM protection.
uint8_t SMP::readSlow(uint16_t address) {
    bool reg = (address & 0xFFF0) == 0x00F0;
    bool rom = address >= 0xFFC0 && iplEnabled;
    int64_t units = (reg || rom) ? ioWaitUnits : ramWaitUnits;
    for (int64_t i = 0; i < units; ++i) {
        ++clock;
        dsp.stepOnce();
    }
    timerLag += units == 5 ? 1 : units == 10 ? 2 : 0;
    if (reg) return readIO(address);
    if (rom) return ipl[address & 63];
    return ramDisabled ? 0x5A : ram[address];
}

void SMP::writeSlow(uint16_t address, uint8_t value) {
    bool reg = (address & 0xFFF0) == 0x00F0;
    bool rom = address >= 0xFFC0 && iplEnabled;
    int64_t units = (reg || rom) ? ioWaitUnits : ramWaitUnits;
    for (int64_t i = 0; i < units; ++i) {
        ++clock;
        dsp.stepOnce();
    }
    timerLag += units == 5 ? 1 : units == 10 ? 2 : 0;
    if (ramWritable && !ramDisabled) ram[address] = value;
    if (reg) writeIO(address, value);
}

void SMP::idleSlow() {
    for (int64_t i = 0; i < ioWaitUnits; ++i) {
        ++clock;
        dsp.stepOnce();
    }
    timerLag += ioWaitUnits == 5 ? 1 : ioWaitUnits == 10 ? 2 : 0;
}

uint8_t SMP::readIO(uint16_t address) {
    switch (address & 15) {
    case 0x2: return dspAddress;
    case 0x3: return dsp.regs[dspAddress & 0x7F];
    case 0x4: case 0x5: case 0x6: case 0x7: return portIn[address & 3];
    case 0x8: return aux4;
    case 0x9: return aux5;
    case 0xD: case 0xE: case 0xF: {
        updateTimers();
        int n = (address & 15) - 0xD;
        uint8_t v = timerStage3[n];
        timerStage3[n] = 0;
        return v;
    }
    default: return 0;
    }
}

void SMP::writeIO(uint16_t address, uint8_t value) {
    switch (address & 15) {
    case 0x0:
        if (!cpu.fP) writeTest(value, false);
        break;
    case 0x1:
        updateTimers();
        for (int n = 0; n < 3; ++n) {
            bool on = value & (1 << n);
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
            if (low == 8) dsp.envxBuffer = value;
            else if (low == 9) dsp.outxBuffer = value;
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
        updateTimers();
        timerTarget[(address & 15) - 0xA] = value;
        break;
    default: break;
    }
}

void SMP::writeTest(uint8_t value, bool force) {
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
    slowBus = (value & 0xF6) != 0x02;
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
int64_t floorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
}  // namespace

void SMP::updateTimers() {
    int64_t t = clock - timerLag, old = timerTime;
    if (old >= t) return;
    timerTime = t;
    if (!timerGate) return;
    int64_t k01 = floorDiv(t - 1, 128) - floorDiv(old - 1, 128);
    if (k01 >= 1) {
        clockStage2(0, k01);
        clockStage2(1, k01);
    }
    int64_t k2 = floorDiv(t - 1, 16) - floorDiv(old - 1, 16);
    if (k2 >= 1) clockStage2(2, k2);
}

void SMP::clockStage2(int n, int64_t k) {
    if (!timerEnable[n]) return;
    int64_t T = timerTarget[n], s2 = timerStage2[n], s3 = timerStage3[n];
    int64_t r = ((T - 1 - s2) % 256 + 256) % 256;
    if (k <= r) {
        s2 = (s2 + k) % 256;
    } else {
        int64_t P = T == 0 ? 256 : T;
        int64_t q = (k - r - 1) / P;
        s2 = k - r - 1 - q * P;
        s3 = (s3 + q + 1) % 16;
    }
    timerStage2[n] = static_cast<uint8_t>(s2);
    timerStage3[n] = static_cast<uint8_t>(s3);
}

}  // namespace vantile::snes
