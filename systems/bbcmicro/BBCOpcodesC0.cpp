// The BBC Micro's opcode functions 0xC0 to 0xFF (see CPU6502Opcodes.hpp).
#include "cpu/mos6502/CPU6502Opcodes.hpp"
#include "systems/bbcmicro/BBCMicro.hpp"

VANTILE_6502_OPCODES(vantile::bbc::BBCMicro, 0xC0, 64)
