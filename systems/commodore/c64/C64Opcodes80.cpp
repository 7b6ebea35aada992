// The C64's opcode functions 0x80 to 0xBF (see CPU6502Opcodes.hpp).
#include "cpu/mos6502/CPU6502Opcodes.hpp"
#include "systems/commodore/c64/C64.hpp"

VANTILE_6502_OPCODES(vantile::c64::C64, 0x80, 64)
