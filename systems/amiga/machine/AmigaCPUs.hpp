#pragma once
// The processor types over the machine; kept apart from AmigaMachine.hpp because the
// bus concepts need the machine class complete.

#include "cpu/m68000/M68000.hpp"
#include "cpu/m68020/M68020.hpp"
#include "systems/amiga/machine/AmigaMachine.hpp"

#include <memory>

namespace vantile::amiga {

using Amiga68000 = m68000::BasicM68000<AmigaMachine>;
using Amiga68020 = m68020::BasicM68020<AmigaMachine>;

std::unique_ptr<AmigaCPU> makeAmigaCPU(AmigaMachine& machine, bool mc68020);

}  // namespace vantile::amiga

extern template class vantile::m68000::BasicM68000<vantile::amiga::AmigaMachine>;
extern template class vantile::m68020::BasicM68020<vantile::amiga::AmigaMachine>;
