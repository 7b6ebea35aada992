/*
 * Instantiates the interpreter once for M68020Bus, matching the header's extern declaration.
 */
#include "cpu/m68020/M68020.hpp"

#include "cpu/m68020/M68020Execute.hpp"

namespace vantile::m68020 {

template class BasicM68020<M68020Bus>;

}  // namespace vantile::m68020
