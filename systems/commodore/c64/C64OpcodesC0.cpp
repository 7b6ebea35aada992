// The C64's opcode functions 0xC0 to 0xFF (see CPU6502Opcodes.hpp).
#include "cpu/mos6502/CPU6502Opcodes.hpp"
#include "systems/commodore/c64/C64.hpp"

VANTILE_6502_OPCODES(vantile::c64::C64, 0xC0, 64)
