// The PET's opcode functions 0x80 to 0xFF (see CPU6502Opcodes.hpp).
#include "cpu/mos6502/CPU6502Opcodes.hpp"
#include "systems/commodore/pet/PET.hpp"

VANTILE_6502_OPCODES(vantile::pet::PET, 0x80, 128)
