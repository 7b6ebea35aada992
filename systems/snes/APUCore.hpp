/*
 * Models the sound processor as a cycle-driven core. The one-byte bus helpers rd, wr and io are
 * the base: each advances clock by one and steps the DSP before touching memory, so timing follows
 * from how many of them an instruction performs. fetch, push, pop and the word helpers are built
 * on these, and the flag helpers keep the status bits as separate bools that psw and setPSW pack
 * and unpack. When slowBus is set, the helpers hand over to the out-of-line slow versions, so new
 * code should go through them and not index ram directly.
 */
#pragma once
// The sound unit's SPC700 with its 64 KB audio RAM, boot ROM, the sixteen I/O
// registers at $F0-$FF, three timers and the S-DSP it steps once per cycle.

#include <array>
#include <cstdint>
#include <vector>

#include "emukit/CoreTypes.hpp"
#include "systems/snes/SDSP.hpp"

namespace vantile::snes {

// The boot program: clears the direct page, says $AA/$BB on ports 0-1, then receives
// blocks from the main CPU and finally jumps to the address it is given.
struct SPCBootROM {
    static const std::array<uint8_t, 64> bytes;
};

struct SPCCycle {
    int64_t address;
    int64_t value;
    uint8_t kind;  // 0 read, 1 write, 2 internal
};

class APUCore {
public:
    explicit APUCore(VideoStandard video);
    APUCore(const APUCore&) = delete;
    APUCore& operator=(const APUCore&) = delete;

    std::vector<uint8_t> ram;  // 65,536 bytes + 16 spare
    std::array<uint8_t, 64> ipl{};
    SDSP dsp;

    uint16_t pc = 0;
    uint8_t a = 0, x = 0, y = 0, sp = 0;
    bool fN = false, fV = false, fP = false, fB = false, fH = false, fI = false, fZ = false, fC = false;
    bool halted = false;
    int64_t clock = 0;
    int64_t target = 0;
    int64_t fraction = 0;
    int64_t cyclesNumerator = 0, cyclesDenominator = 1;
    uint8_t testRegister = 0;
    bool slowBus = false, ramWritable = true, ramDisabled = false, timersDisable = false, timersEnable = true;
    int64_t ramWaitUnits = 1, ioWaitUnits = 1;
    int64_t timerLag = 0;
    bool iplEnabled = true;
    uint8_t dspAddress = 0;
    std::array<uint8_t, 4> portIn{}, portOut{};
    uint8_t aux4 = 0, aux5 = 0;
    std::array<bool, 3> timerEnable{};
    std::array<uint8_t, 3> timerTarget{}, timerStage2{}, timerStage3{};
    int64_t timerTime = 0;
    bool timerGate = true;
    bool testMode = false;
    std::vector<SPCCycle> cycleLog;

    void powerOn();
    void run(int64_t masterClocks);
    void runCycles(int64_t cycles);
    void step();

    uint8_t readSlow(uint16_t address);
    void writeSlow(uint16_t address, uint8_t value);
    void idleSlow();
    uint8_t readIO(uint16_t address);
    void writeIO(uint16_t address, uint8_t value);
    void writeTest(uint8_t value, bool force);
    void updateTimers();
    void clockStage2(int timer, int64_t ticks);

    // Packs the flags with N in bit 7 down to C in bit 0: fN and fC alone give 0x81.
    uint8_t psw() const {
        return static_cast<uint8_t>(fN << 7 | fV << 6 | fP << 5 | fB << 4 | fH << 3 | fI << 2 | fZ << 1 | int(fC));
    }
    // Replaces all eight flags at once, including fP, so the next dp() address may move to the
    // other page.
    void setPSW(uint8_t v) {
        fN = v & 0x80; fV = v & 0x40; fP = v & 0x20; fB = v & 0x10;
        fH = v & 0x08; fI = v & 0x04; fZ = v & 0x02; fC = v & 0x01;
    }

private:
    void loop();
    void flushOutput();

    // One bus cycle each.
    uint8_t rd(uint16_t address) {
        if (slowBus) [[unlikely]]
            return readSlow(address);
        // Time moves before the access, so a register read sees the DSP already stepped for this
        // cycle.
        ++clock;
        dsp.stepOnce();
        if ((address & 0xFFF0) == 0x00F0) [[unlikely]]
            return readIO(address);
        // The boot program overlays reads only; & 63 maps 0xFFC0 to entry 0 and 0xFFFF to entry
        // 63.
        if (address >= 0xFFC0 && iplEnabled) [[unlikely]]
            return ipl[address & 63];
        return ram[address];
    }
    void wr(uint16_t address, uint8_t value) {
        if (slowBus) [[unlikely]] {
            writeSlow(address, value);
            return;
        }
        ++clock;
        dsp.stepOnce();
        // RAM is stored for every address, including those under the boot program and the I/O
        // registers.
        ram[address] = value;
        if ((address & 0xFFF0) == 0x00F0) [[unlikely]]
            writeIO(address, value);
    }
    void io() {
        if (slowBus) [[unlikely]] {
            idleSlow();
            return;
        }
        ++clock;
        dsp.stepOnce();
    }
    uint8_t fetch() { return rd(pc++); }
    // Spends a read cycle at pc without advancing it; any register side effect of that address
    // still happens.
    void dummy() { rd(pc); }
    // Wraps inside the page: dp(0x105) is 0x005 with fP clear and 0x105 with it set.
    uint16_t dp(int d) const { return static_cast<uint16_t>((fP ? 0x100 : 0) | (d & 0xFF)); }
    uint16_t fetchWord() {
        // The low byte has its own statement because operand order within one expression is not
        // fixed.
        uint8_t lo = fetch();
        return static_cast<uint16_t>(lo | fetch() << 8);
    }
    void push(uint8_t v) {
        // The stack stays in page 1: with sp at 0 this writes 0x100, then sp wraps to 0xFF.
        wr(static_cast<uint16_t>(0x100 | sp), v);
        --sp;
    }
    uint8_t pop() {
        ++sp;
        return rd(static_cast<uint16_t>(0x100 | sp));
    }
    void nz(uint8_t v) {
        fN = v & 0x80;
        fZ = v == 0;
    }
    uint8_t adc(uint8_t l, uint8_t r);
    uint8_t sbc(uint8_t l, uint8_t r) { return adc(l, static_cast<uint8_t>(~r)); }
    void cmp(uint8_t l, uint8_t r) {
        // Carry means no borrow: comparing 0x10 with 0x20 clears fC and leaves 0xF0, which sets
        // fN.
        fC = l >= r;
        nz(static_cast<uint8_t>(l - r));
    }
    uint8_t alu(int op, uint8_t l, uint8_t r);
    uint8_t shift(int op, uint8_t v);
    void branch(bool taken);
    uint16_t eaRead(int mode);
};

}  // namespace vantile::snes
