/*
 * Compiles the virtual-bus interpreter once for all users.
 */
#include "cpu/mos6502/CPU6502Execute.hpp"

namespace vantile::mos6502 {

// The header's `extern template` relies on this definition to link.
template class BasicCPU6502<CPU6502Bus>;

}  // namespace vantile::mos6502
