/*
 * Instantiates the interpreter for the virtual bus, matching the header's extern template.
 */
#include "cpu/m68000/M68000.hpp"

#include "cpu/m68000/M68000Execute.hpp"

namespace vantile::m68000 {

template class BasicM68000<M68000Bus>;

}  // namespace vantile::m68000
