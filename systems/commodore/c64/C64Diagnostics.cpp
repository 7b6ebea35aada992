// The C64's share of the developer switches (the lines themselves are common to the
// Commodore machines). Kept apart from C64.cpp, which builds the processor's executor.
#include "systems/commodore/c64/C64.hpp"

namespace vantile::c64 {

// The trace names the cycle "cyc", the I/O log "cycle".
cbm::BeamPosition C64::beam(const char* unit) const { return {vic.line, unit, 2, vic.cycle}; }

void C64::traceInstruction() {
    ++traced_;
    // Tracing never touches a chip: bytes in an I/O page read as 0.
    auto at = [this](int a) -> uint8_t {
        const auto address = static_cast<uint16_t>(a);
        return pageMap[address >> 12] == pageIO ? 0 : peek(address);
    };
    cbm::printTrace(cpu.pc, {at(cpu.pc), at(cpu.pc + 1), at(cpu.pc + 2)}, cpu.a, cpu.x, cpu.y, cpu.s, cpu.p, beam("cyc"));
}

void C64::logIO(uint16_t address, uint8_t value) const {
    if (diagnostics.logsFrame(frames)) cbm::printIOWrite(frames, beam("cycle"), cpu.pc, address, value);
}

void C64::afterFrame() {
    const auto* t = tapeIndex < tapes.size() ? tapes[tapeIndex].get() : nullptr;
    cbm::afterFrame(diagnostics, watched_, ram, frames, t ? t->position : 0, false);
}

}  // namespace vantile::c64
