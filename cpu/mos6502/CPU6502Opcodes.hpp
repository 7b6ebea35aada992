#pragma once
// For a machine whose bus inlines its chips' clocks at every access, one file holding all
// 256 opcode functions takes the compiler over a minute; it can spread them over several:
//
//   // Machine.cpp, which compiles the interpreter:
//   #include "cpu/mos6502/CPU6502Opcodes.hpp"
//   VANTILE_6502_OPCODES_ELSEWHERE(machine::Machine)
//   template class vantile::mos6502::BasicCPU6502<machine::Machine>;
//
//   // MachineOpcodes40.cpp, one of four files, for 0x40 to 0x7F:
//   #include "cpu/mos6502/CPU6502Opcodes.hpp"
//   VANTILE_6502_OPCODES(machine::Machine, 0x40, 64)
//
// The code is the same as in one file; only where it is compiled changes.

#include "cpu/mos6502/CPU6502Execute.hpp"

// Keeps the file that instantiates the interpreter from compiling any opcode function.
// (Opcodes that share one function declare it twice, which the language allows.)
#define VANTILE_6502_OPCODE_ELSEWHERE(BUS, n)                                    \
    extern template void vantile::mos6502::BasicCPU6502<BUS>::opcodeFunction<    \
        vantile::mos6502::BasicCPU6502<BUS>::sharedOpcode(n)>(vantile::mos6502::BasicCPU6502<BUS>&);
#define VANTILE_6502_OPCODES4_ELSEWHERE(BUS, n)                                  \
    VANTILE_6502_OPCODE_ELSEWHERE(BUS, n) VANTILE_6502_OPCODE_ELSEWHERE(BUS, n + 1) \
    VANTILE_6502_OPCODE_ELSEWHERE(BUS, n + 2) VANTILE_6502_OPCODE_ELSEWHERE(BUS, n + 3)
#define VANTILE_6502_OPCODES16_ELSEWHERE(BUS, n)                                 \
    VANTILE_6502_OPCODES4_ELSEWHERE(BUS, n) VANTILE_6502_OPCODES4_ELSEWHERE(BUS, n + 4) \
    VANTILE_6502_OPCODES4_ELSEWHERE(BUS, n + 8) VANTILE_6502_OPCODES4_ELSEWHERE(BUS, n + 12)
#define VANTILE_6502_OPCODES64_ELSEWHERE(BUS, n)                                 \
    VANTILE_6502_OPCODES16_ELSEWHERE(BUS, n) VANTILE_6502_OPCODES16_ELSEWHERE(BUS, n + 16) \
    VANTILE_6502_OPCODES16_ELSEWHERE(BUS, n + 32) VANTILE_6502_OPCODES16_ELSEWHERE(BUS, n + 48)
#define VANTILE_6502_OPCODES_ELSEWHERE(BUS)                                      \
    VANTILE_6502_OPCODES64_ELSEWHERE(BUS, 0x00) VANTILE_6502_OPCODES64_ELSEWHERE(BUS, 0x40) \
    VANTILE_6502_OPCODES64_ELSEWHERE(BUS, 0x80) VANTILE_6502_OPCODES64_ELSEWHERE(BUS, 0xC0)

// Compiles the opcode functions FIRST to FIRST + COUNT - 1 in this file.
#define VANTILE_6502_OPCODES(BUS, FIRST, COUNT) \
    template const void* vantile::mos6502::BasicCPU6502<BUS>::compileOpcodes<FIRST, COUNT>();
