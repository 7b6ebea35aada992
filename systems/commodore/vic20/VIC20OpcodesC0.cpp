// The VIC-20's opcode functions 0xC0 to 0xFF (see CPU6502Opcodes.hpp).
#include "cpu/mos6502/CPU6502Opcodes.hpp"
#include "systems/commodore/vic20/VIC20.hpp"

VANTILE_6502_OPCODES(vantile::vic20::VIC20, 0xC0, 64)
