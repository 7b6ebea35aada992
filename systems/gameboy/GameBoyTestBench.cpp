/*
 * Wraps a core built from a ROM, with serial recording and raw colours switched on, and reads
 * results straight from the machine's state.
 */
#include "systems/gameboy/GameBoyTestBench.hpp"

#include "emukit/UTF8.hpp"

namespace vantile::gb {

GameBoyTestBench::GameBoyTestBench(const std::vector<uint8_t>& rom, const std::string& name, bool cgb)
    : core(rom, name, cgb ? BuiltInSystem::gameboycolor : BuiltInSystem::gameboy,
           cgb ? GameBoyModel::cgb : GameBoyModel::dmg) {
    core.machine().recordSerial = true;
    core.setRawColours(true);
}

std::string GameBoyTestBench::serialText() const {
    const auto& bytes = core.machine().serialOutput;
    return UTF8::repaired(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::vector<uint8_t> GameBoyTestBench::registersBCDEHL() const {
    const auto& c = core.machine().cpu;
    return {c.b, c.c, c.d, c.e, c.h, c.l};
}

// Covers high RAM and work RAM below 0xD000; any other address, such as 0xD000 or 0xFFFF, gives 0,
// indistinguishable from a stored zero.
uint8_t GameBoyTestBench::peek(uint16_t address) const {
    const GBMachine& m = core.machine();
    if (address >= 0xFF80 && address <= 0xFFFE) return m.hram[address - 0xFF80];
    if (address >= 0xC000 && address <= 0xCFFF) return m.wram[address - 0xC000];
    return 0;
}

void GameBoyTestBench::watch(uint16_t address) {
    // Outside the I/O range this stores -1, which no 16-bit address can equal.
    core.machine().watchAddress = address >= 0xFF00 && address <= 0xFF7F ? address : -1;
    core.machine().watchLog.clear();
}

}  // namespace vantile::gb
