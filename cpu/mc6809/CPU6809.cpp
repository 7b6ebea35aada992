/*
 * Instantiates the interpreter once for the virtual bus, matching the extern template declaration
 * in the header.
 */
#include "cpu/mc6809/CPU6809Execute.hpp"

namespace vantile::mc6809 {

template class BasicCPU6809<CPU6809Bus>;

}  // namespace vantile::mc6809
