#pragma once
// The S-SMP: the sound module's SPC700 and its bus, the 64 KB audio RAM, the boot ROM,
// the sixteen I/O registers at $F0-$FF, three timers and the S-DSP it steps once per
// cycle.

#include <array>
#include <cstdint>
#include <vector>

#include "cpu/spc700/SPC700.hpp"
#include "emukit/CoreTypes.hpp"
#include "systems/snes/SDSP.hpp"

namespace vantile::snes {

// The boot program: clears the direct page, says $AA/$BB on ports 0-1, then receives
// blocks from the main CPU and finally jumps to the address it is given.
struct SPCBootROM {
    static const std::array<uint8_t, 64> bytes;
};

class SMP final {
public:
    explicit SMP(VideoStandard video);
    SMP(const SMP&) = delete;
    SMP& operator=(const SMP&) = delete;

    std::vector<uint8_t> ram;  // 65,536 bytes + 16 spare
    std::array<uint8_t, 64> ipl{};
    SDSP dsp;
    spc700::SPC700<SMP> cpu{*this};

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

    void powerOn();
    void run(int64_t masterClocks);
    void runCycles(int64_t cycles);

    // Wait states and RAM protection, when the test register asks for them.
    uint8_t readSlow(uint16_t address);
    void writeSlow(uint16_t address, uint8_t value);
    void idleSlow();
    uint8_t readIO(uint16_t address);
    void writeIO(uint16_t address, uint8_t value);
    void writeTest(uint8_t value, bool force);
    void updateTimers();
    void clockStage2(int timer, int64_t ticks);

    // The SPC700's bus: one cycle each.
    uint8_t read(uint16_t address) {
        if (slowBus) [[unlikely]]
            return readSlow(address);
        ++clock;
        dsp.stepOnce();
        if ((address & 0xFFF0) == 0x00F0) [[unlikely]]
            return readIO(address);
        if (address >= 0xFFC0 && iplEnabled) [[unlikely]]
            return ipl[address & 63];
        return ram[address];
    }
    void write(uint16_t address, uint8_t value) {
        if (slowBus) [[unlikely]] {
            writeSlow(address, value);
            return;
        }
        ++clock;
        dsp.stepOnce();
        ram[address] = value;
        if ((address & 0xFFF0) == 0x00F0) [[unlikely]]
            writeIO(address, value);
    }
    void idle() {
        if (slowBus) [[unlikely]] {
            idleSlow();
            return;
        }
        ++clock;
        dsp.stepOnce();
    }

private:
    void loop();
    void flushOutput();
};

}  // namespace vantile::snes
