/*
 * Emits the shared instantiation of the processor over the virtual bus.
 */
#include "systems/wonderswan/v30mz/V30MZExecute.hpp"

namespace vantile::ws {
template class BasicV30MZ<V30MZBus>;
}
