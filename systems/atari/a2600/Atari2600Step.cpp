// The single step the tests and the traced run use, whether or not the run loop inlines
// the interpreter (see Atari2600Machine.cpp).
#include "cpu/mos6502/CPU6502Execute.hpp"
#include "systems/atari/a2600/Atari2600Machine.hpp"

template void vantile::mos6502::BasicCPU6502<vantile::atari2600::Atari2600Machine>::step();
