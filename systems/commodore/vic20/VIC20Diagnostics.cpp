// The VIC-20's instruction trace (the line is common to the Commodore machines). Kept
// apart from VIC20.cpp, which builds the processor's executor.
#include "systems/commodore/vic20/VIC20.hpp"

namespace vantile::vic20 {

void VIC20::traceInstruction() {
    ++traced;
    // Tracing never touches a chip: bytes in $9000-$9FFF read as 0.
    auto at = [this](int a) -> uint8_t {
        const auto address = static_cast<uint16_t>(a);
        return (address >> 12) == 0x9 ? 0 : peek(address);
    };
    cbm::printTrace(cpu.pc, {at(cpu.pc), at(cpu.pc + 1), at(cpu.pc + 2)}, cpu.a, cpu.x, cpu.y, cpu.s, cpu.p,
                    {static_cast<int>(vic.line), "cyc", 2, static_cast<int>(vic.cycle)});
}

}  // namespace vantile::vic20
