/*
 * Compiles the processor's members once, here, for the virtual bus.
 */
#include "cpu/arm7tdmi/ARM7TDMI.hpp"

#include "cpu/arm7tdmi/ARM7TDMIExecute.hpp"

namespace vantile::arm7tdmi {

template class BasicARM7TDMI<ARM7TDMIBus>;

}  // namespace vantile::arm7tdmi
