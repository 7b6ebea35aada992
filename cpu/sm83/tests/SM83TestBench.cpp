#include "cpu/sm83/tests/SM83TestBench.hpp"

namespace vantile::gb {

// STOP on a flat bus: nothing is held and no speed switch is armed, so the processor
// stops and the second byte is consumed.
void FlatBus::stopInstruction() {
    cpu->stopped = true;
    cpu->pc = static_cast<uint16_t>(cpu->pc + 1);
    cycleRead(static_cast<uint16_t>(cpu->pc - 1));
}

void FlatBus::stoppedSlice() {
    idleCycle();
    if (stopHeld) cpu->stopped = false;
}

SM83TestBench::SM83TestBench() {
    bus.cpu = &cpu;
    bus.log.reserve(16);
}

SM83TestBench::Registers SM83TestBench::registers() const {
    return {cpu.a, cpu.f, cpu.b, cpu.c, cpu.d, cpu.e, cpu.h, cpu.l, cpu.sp, cpu.pc, cpu.ime, cpu.imeToggle};
}

void SM83TestBench::setRegisters(const Registers& r) {
    cpu.a = r.a, cpu.f = r.f, cpu.b = r.b, cpu.c = r.c, cpu.d = r.d, cpu.e = r.e, cpu.h = r.h, cpu.l = r.l;
    cpu.sp = r.sp, cpu.pc = r.pc;
    cpu.ime = r.ime;
    cpu.imeToggle = r.eiPending;
    cpu.halted = cpu.justHalted = cpu.haltBug = cpu.stopped = cpu.locked = false;
}

const std::vector<BusCycle>& SM83TestBench::step() {
    bus.log.clear();
    cpu.step();
    return bus.log;
}

}  // namespace vantile::gb
