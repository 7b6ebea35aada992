// The Plus/4's opcode functions 0x80 to 0xFF (see CPU6502Opcodes.hpp).
#include "cpu/mos6502/CPU6502Opcodes.hpp"
#include "systems/commodore/plus4/Plus4.hpp"

VANTILE_6502_OPCODES(vantile::plus4::Plus4, 0x80, 128)
