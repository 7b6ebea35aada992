// The BBC Micro's opcode functions 0x80 to 0xBF (see CPU6502Opcodes.hpp).
#include "cpu/mos6502/CPU6502Opcodes.hpp"
#include "systems/bbcmicro/BBCMicro.hpp"

VANTILE_6502_OPCODES(vantile::bbc::BBCMicro, 0x80, 64)
