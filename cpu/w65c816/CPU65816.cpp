/*
 * Compiles the interpreter for the virtual CPU65816Bus, which its header declares extern.
 */
#include "cpu/w65c816/CPU65816.hpp"

#include "cpu/w65c816/CPU65816Execute.hpp"

namespace vantile::w65c816 {

template class BasicCPU65816<CPU65816Bus>;

}  // namespace vantile::w65c816
