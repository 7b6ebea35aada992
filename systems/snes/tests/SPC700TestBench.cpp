/*
 * Sets up a bare SPC700 core in test mode, loads its registers and steps it, handing back the
 * cycles it logged.
 */
#include "SPC700TestBench.hpp"

namespace vantile::snes {

SPC700TestBench::SPC700TestBench() {
    core.testMode = true;
    core.slowBus = true;
}

void SPC700TestBench::setRegisters(int pc, int a, int x, int y, int sp, int psw) {
    core.pc = static_cast<uint16_t>(pc);
    core.a = static_cast<uint8_t>(a);
    core.x = static_cast<uint8_t>(x);
    core.y = static_cast<uint8_t>(y);
    core.sp = static_cast<uint8_t>(sp);
    core.setPSW(static_cast<uint8_t>(psw));
    core.halted = false;
}

const std::vector<SPCCycle>& SPC700TestBench::execute(int minimumCycles) {
    // Without this the log would still hold earlier cycles; the caller's reference shows the next
    // run's.
    core.cycleLog.clear();
    core.step();
    while (core.halted && static_cast<int>(core.cycleLog.size()) < minimumCycles) core.step();
    return core.cycleLog;
}

}  // namespace vantile::snes
