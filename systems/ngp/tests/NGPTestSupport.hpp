#pragma once
// Cartridges for the tests: a header with the start address and colour flag, and a
// program assembled with the TLCS-900/H test encoder.
#include "cpu/tlcs900/tests/TLCS900TestSupport.hpp"
#include "systems/ngp/NGPMachine.hpp"

#include <cstring>
#include <memory>
#include <vector>

namespace vantile::ngp::testing {

using namespace vantile::tlcs900::testing;

constexpr uint32_t programStart = 0x200100;

inline std::vector<uint8_t> cartridge(const Asm& program, bool colour = true, size_t size = 0x80000) {
    std::vector<uint8_t> rom(size, 0xFF);
    const char text[] = "VANTILE TEST CARTRIDGE      ";
    std::memcpy(rom.data(), text, 28);
    for (int i = 0; i < 4; ++i) rom[0x1C + static_cast<size_t>(i)] = static_cast<uint8_t>(program.org >> (8 * i));
    rom[0x20] = 0;
    rom[0x21] = 0;
    rom[0x22] = 0;
    rom[0x23] = colour ? 0x10 : 0x00;
    for (size_t i = 0; i < program.bytes.size(); ++i) rom[program.org - 0x200000 + i] = program.bytes[i];
    return rom;
}

// A program that only spins, for tests that drive the machine from outside.
inline Asm spin() {
    Asm a(programStart);
    a.jr(T, a.here());
    return a;
}

// Runs `snippet` (assembled at 0x5000 in RAM) with the given bank-3 registers until it
// reaches its final self-jump; interrupts stay masked.
struct Call {
    uint32_t xwa = 0, xbc = 0, xde = 0, xhl = 0;
};
inline void runSnippet(NGPMachine& m, const Asm& snippet, Call regs, int32_t cycles = 20000) {
    for (size_t i = 0; i < snippet.bytes.size(); ++i) m.memWrite(snippet.org + static_cast<uint32_t>(i), snippet.bytes[i]);
    vt_tlcs900_set_reg(m.cpu, 28, regs.xwa);
    vt_tlcs900_set_reg(m.cpu, 29, regs.xbc);
    vt_tlcs900_set_reg(m.cpu, 30, regs.xde);
    vt_tlcs900_set_reg(m.cpu, 31, regs.xhl);
    vt_tlcs900_set_reg(m.cpu, 0, snippet.org);
    int32_t left = cycles;
    while (left > 0) left -= std::max(vt_tlcs900_run(m.cpu, left), 1);
}

inline uint32_t ramWord(NGPMachine& m, uint32_t a) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < 4; ++i) v |= uint32_t(m.memRead(a + i)) << (8 * i);
    return v;
}

}  // namespace vantile::ngp::testing
