// The Plus/4's opcode functions 0x00 to 0x7F (see CPU6502Opcodes.hpp).
#include "cpu/mos6502/CPU6502Opcodes.hpp"
#include "systems/commodore/plus4/Plus4.hpp"

VANTILE_6502_OPCODES(vantile::plus4::Plus4, 0x00, 128)
