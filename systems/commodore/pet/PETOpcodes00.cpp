// The PET's opcode functions 0x00 to 0x7F (see CPU6502Opcodes.hpp).
#include "cpu/mos6502/CPU6502Opcodes.hpp"
#include "systems/commodore/pet/PET.hpp"

VANTILE_6502_OPCODES(vantile::pet::PET, 0x00, 128)
