/*
 * Builds a core for the tests and reads results straight from the machine's fields, so looking at
 * them takes no emulated time. The caller steps the machine between reads. Measuring a start-up
 * program is the exception: it overwrites the state construction left, does its own stepping and
 * returns the end state as text.
 */
#include "systems/gameboy/tests/GBTestBench.hpp"

#include <cstdio>

#include "emukit/UTF8.hpp"

namespace vantile::gb {

GBTestBench::GBTestBench(const std::vector<uint8_t>& rom, const std::string& name, bool cgb)
    : GBTestBench(rom, name, cgb ? GBModel::cgb : GBModel::dmg) {}

GBTestBench::GBTestBench(const std::vector<uint8_t>& rom, const std::string& name, GBModel model)
    : core(rom, name, model == GBModel::cgb ? BuiltInSystem::gameboycolor : BuiltInSystem::gameboy, model) {
    core.machine().recordSerial = true;
    // The picture tests compare pixels for exact equality, so this has to be set before a frame is
    // drawn.
    core.setRawColours(true);
}

std::string GBTestBench::serialText() const {
    const auto& bytes = core.machine().serialOutput;
    return UTF8::repaired(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::vector<uint8_t> GBTestBench::registersBCDEHL() const {
    const auto& c = core.machine().cpu;
    return {c.b, c.c, c.d, c.e, c.h, c.l};
}

uint8_t GBTestBench::peek(uint16_t address) const {
    const GBMachine& m = core.machine();
    if (address >= 0xFF80 && address <= 0xFFFE) return m.hram[address - 0xFF80];
    if (address >= 0xC000 && address <= 0xCFFF) return m.wram[address - 0xC000];
    return 0;
}

void GBTestBench::watch(uint16_t address) {
    // An address outside the I/O registers, such as 0xFF80, turns watching off. Either way the old
    // log is dropped.
    core.machine().watchAddress = address >= 0xFF00 && address <= 0xFF7F ? address : -1;
    core.machine().watchLog.clear();
}

std::string GBTestBench::measureBootROM(const std::vector<uint8_t>& image) {
    GBMachine& m = core.machine();
    // A short image is padded with 0xFF, so the copy below always fits.
    m.bootROM.assign(std::max<size_t>(image.size(), 2304), 0xFF);
    std::copy(image.begin(), image.end(), m.bootROM.begin());
    m.bootROMMapped = true;
    auto& c = m.cpu;
    c.a = c.f = c.b = c.c = c.d = c.e = c.h = c.l = 0;
    c.sp = 0;
    c.pc = 0;
    std::fill(m.io.begin() + 1, m.io.end(), 0);
    m.io[0x00] = 0xCF;
    m.io[0x02] = 0x7E;
    m.vram.fill(0);
    m.divCounter = 8;
    m.line = 0;
    m.lineDot = 0;
    m.totalUnits = 0;
    if (m.isCGB) m.cgbMode = true;
    m.apu.write(0x26, 0x00, m.frameUnits);  // sound off
    // The writes above go straight to the fields, so this follows them to bring the display state
    // into line.
    m.refreshDisplayState();
    // A program that never unmaps itself ends at the step limit, and the report then describes
    // that moment.
    for (int64_t n = 0; n < 50000000 && m.bootROMMapped; ++n) m.step();

    auto hex = [](const char* format, auto... v) {
        char buffer[512];
        std::snprintf(buffer, sizeof buffer, format, v...);
        return std::string(buffer);
    };
    // totalUnits counts half T-cycles from the reset above, hence the division by 2.
    std::string out = hex("PC=%04X after %lld T: A=%02X F=%02X B=%02X C=%02X D=%02X E=%02X H=%02X L=%02X SP=%04X "
                          "DIV=%04X LY=%d STAT=%02X IF=%02X line=%d state=%d lineDot=%d NR52=%02X",
                          c.pc, static_cast<long long>(m.totalUnits / 2), c.a, c.f, c.b, c.c, c.d, c.e, c.h, c.l, c.sp,
                          m.divCounter, m.io[0x44], m.io[0x41], m.io[0x0F], m.line, m.phase, m.lineDot,
                          m.apu.registerByte(0x26) | 0x70);
    out += hex(" JOYP=%02X BGPI=%02X OBPI=%02X VBK=%d SVBK=%02X KEY0=%02X OPRI=%02X BGP=%02X OBP0=%02X OBP1=%02X "
               "DMA=%02X SC=%02X",
               m.io[0x00], m.io[0x68], m.io[0x6A], m.vramBank, m.io[0x70], m.io[0x4C], m.io[0x6C], m.io[0x47],
               m.io[0x48], m.io[0x49], m.io[0x46], m.io[0x02]);
    // Offsets count from 0x8000: tiles end at 0x1800 (0x9800), and 0x1904 below is map address
    // 0x9904.
    int all = 0, tiles = 0, maps = 0;
    for (int a = 0; a < 0x2000; ++a) {
        if (!m.vram[static_cast<size_t>(a)]) continue;
        ++all;
        (a < 0x1800 ? tiles : maps) += 1;
    }
    out += hex(" VRAM nonzero bytes %d (tiles %d, maps %d), map $9904..:", all, tiles, maps);
    for (int i = 0; i < 12; ++i) out += hex(" %02X", m.vram[static_cast<size_t>(0x1904 + i)]);
    return out;
}

}  // namespace vantile::gb
