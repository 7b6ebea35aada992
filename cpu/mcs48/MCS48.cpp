/*
 * Emits the single instantiation that the header's extern template declaration refers to.
 */
#include "cpu/mcs48/MCS48.hpp"

namespace vantile::mcs48 {

template class BasicMCS48<MCS48Bus>;

}  // namespace vantile::mcs48
