#pragma once
// Entry of the Neo Geo. No board is emulated yet: the entry refuses with the system's
// sentence, so that the factory's row stays as it will be once the board exists.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "emukit/CoreTypes.hpp"
#include "emukit/EmulatorCore.hpp"

namespace vantile::neogeo {

// archive: the set's whole zip as the launcher passes it. Throws
// EmulatorError::unsupportedROM "Neo Geo is not in Vantile yet." without reading the
// archive, asking for firmware or touching GameLocation.
std::unique_ptr<EmulatorCore> makeNeoGeoCore(const std::vector<uint8_t>& archive, const std::string& name,
                                             const CoreContext& context);

}  // namespace vantile::neogeo
