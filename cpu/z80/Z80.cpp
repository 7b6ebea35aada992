/*
 * Instantiates once the virtual-bus Z80 that Z80.hpp declares extern.
 */
#include "cpu/z80/Z80.hpp"

#include "cpu/z80/Z80Execute.hpp"

namespace vantile::z80 {

template class BasicZ80<Z80Bus>;

}  // namespace vantile::z80
