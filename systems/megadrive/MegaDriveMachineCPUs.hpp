#pragma once
// The two processors of the Mega Drive machine, over the machine as their final bus.
// Kept apart from Machine.hpp because the processors' bus concept needs the machine
// class complete.

#include "cpu/m68000/M68000.hpp"
#include "cpu/z80/Z80.hpp"
#include "systems/megadrive/MegaDriveMachine.hpp"

namespace vantile::md {

using MainCPU = m68000::BasicM68000<MegaDriveMachine>;
using SoundCPU = z80::BasicZ80<MegaDriveMachine>;

struct MegaDriveMachine::CPUs {
    explicit CPUs(MegaDriveMachine& m) : cpu(m), z80(m) {}
    MainCPU cpu;
    SoundCPU z80;
};

}  // namespace vantile::md

extern template class vantile::m68000::BasicM68000<vantile::md::MegaDriveMachine>;
extern template class vantile::z80::BasicZ80<vantile::md::MegaDriveMachine>;
