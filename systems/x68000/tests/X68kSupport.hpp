#pragma once
// Shared helpers of the X68000 tests: the stand-in firmware, a core or machine on it,
// and a blank XDF image.

#include "emukit/CoreTypes.hpp"
#include "systems/x68000/X68kCore.hpp"

#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace vantile::x68k::testing {

inline std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
inline std::vector<uint8_t> standInIPL() { return readFile(std::string(VANTILE_X68K_FIRMWARE) + "/iplrom.dat"); }
inline std::vector<uint8_t> standInCGROM() { return readFile(std::string(VANTILE_X68K_FIRMWARE) + "/cgrom.dat"); }

inline CoreContext firmwareContext() {
    CoreContext c;
    c.system = BuiltInSystem::x68000;
    c.loadBIOS = [](const std::vector<std::string>& names) -> std::optional<std::vector<uint8_t>> {
        if (names.empty()) return std::nullopt;
        if (names[0] == "iplrom.dat") return standInIPL();
        if (names[0] == "cgrom.dat") return standInCGROM();
        return std::nullopt;
    };
    return c;
}

inline std::vector<uint8_t> blankXDF() { return std::vector<uint8_t>(1261568, 0); }

// A machine on the stand-in IPL running program `selector` (SRAM word the IPL reads).
inline std::unique_ptr<X68kMachine> machineRunning(int selector, int mode = 0) {
    auto m = std::make_unique<X68kMachine>(standInIPL(), standInCGROM());
    m->sram[0x3FF0] = static_cast<uint8_t>(selector >> 8);
    m->sram[0x3FF1] = static_cast<uint8_t>(selector);
    m->sram[0x3FF2] = static_cast<uint8_t>(mode >> 8);
    m->sram[0x3FF3] = static_cast<uint8_t>(mode);
    m->rtc.setTime({2024, 3, 9, 6, 12, 34, 56});
    m->reset();
    return m;
}

// A core on the stand-in IPL whose SRAM selects `selector` after a reset.
inline std::unique_ptr<X68kCore> coreRunning(int selector, int mode = 0, int64_t time = 1700000000) {
    X68kSettings::fixedTime = time;
    auto core = std::make_unique<X68kCore>(blankXDF(), "game.xdf", firmwareContext());
    auto& m = core->machine();
    m.sram[0x3FF0] = static_cast<uint8_t>(selector >> 8);
    m.sram[0x3FF1] = static_cast<uint8_t>(selector);
    m.sram[0x3FF2] = static_cast<uint8_t>(mode >> 8);
    m.sram[0x3FF3] = static_cast<uint8_t>(mode);
    core->reset();
    return core;
}

inline uint32_t ramLong(const X68kMachine& m, uint32_t a) {
    return static_cast<uint32_t>(m.ram[a] << 24 | m.ram[a + 1] << 16 | m.ram[a + 2] << 8 | m.ram[a + 3]);
}
inline uint16_t ramWord(const X68kMachine& m, uint32_t a) { return static_cast<uint16_t>(m.ram[a] << 8 | m.ram[a + 1]); }

}  // namespace vantile::x68k::testing

namespace vantile::x68k::testing {

// Strength of `frequency` in the samples (Goertzel), relative to the signal's power:
// near 1 for a pure tone at that frequency.
inline double toneShare(const std::vector<int16_t>& s, double rate, double frequency) {
    if (s.empty()) return 0;
    const double w = 2 * 3.14159265358979323846 * frequency / rate, coefficient = 2 * std::cos(w);
    double q1 = 0, q2 = 0, power = 0;
    for (int16_t v : s) {
        const double q0 = coefficient * q1 - q2 + v;
        q2 = q1;
        q1 = q0;
        power += double(v) * v;
    }
    const double magnitude = q1 * q1 + q2 * q2 - coefficient * q1 * q2;
    return power > 0 ? 2 * magnitude / (double(s.size()) * power) : 0;
}

}  // namespace vantile::x68k::testing
