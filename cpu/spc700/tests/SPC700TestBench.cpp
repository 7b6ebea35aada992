/*
 * Puts one core into a given register state and runs a single instruction on the logged bus, so a
 * caller must set registers and RAM before execute and read the results after it.
 */
#include "SPC700TestBench.hpp"

namespace vantile::spc700 {

void SPC700TestBench::setRegisters(int pc, int a, int x, int y, int sp, int psw) {
    cpu.pc = static_cast<uint16_t>(pc);
    cpu.a = static_cast<uint8_t>(a);
    cpu.x = static_cast<uint8_t>(x);
    cpu.y = static_cast<uint8_t>(y);
    cpu.sp = static_cast<uint8_t>(sp);
    cpu.setPSW(static_cast<uint8_t>(psw));
    cpu.halted = false;
}

const std::vector<SPCCycle>& SPC700TestBench::execute(int minimumCycles) {
    bus.log.clear();
    // The log was emptied first, so it covers this call alone; a core that halts is stepped on
    // until minimumCycles entries are logged.
    cpu.step();
    while (cpu.halted && static_cast<int>(bus.log.size()) < minimumCycles) cpu.step();
    return bus.log;
}

}  // namespace vantile::spc700
