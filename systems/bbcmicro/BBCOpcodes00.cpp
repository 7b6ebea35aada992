// The BBC Micro's opcode functions 0x00 to 0x3F (see CPU6502Opcodes.hpp).
#include "cpu/mos6502/CPU6502Opcodes.hpp"
#include "systems/bbcmicro/BBCMicro.hpp"

VANTILE_6502_OPCODES(vantile::bbc::BBCMicro, 0x00, 64)
