#pragma once
// Entries of the Capcom CPS-1 and CPS-2 boards. No board is emulated yet: each entry
// refuses with the system's sentence, so that the factory's rows stay as they will be
// once the boards exist and only these entries change.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "emukit/EmulatorCore.hpp"

namespace vantile::cps {

// archive: the set's whole zip as the launcher passes it. Throws
// EmulatorError::unsupportedROM "Capcom CPS-1 is not in Vantile yet." without reading it.
std::unique_ptr<EmulatorCore> makeCPS1Core(const std::vector<uint8_t>& archive, const std::string& name);
// Likewise with "Capcom CPS-2 is not in Vantile yet.".
std::unique_ptr<EmulatorCore> makeCPS2Core(const std::vector<uint8_t>& archive, const std::string& name);

}  // namespace vantile::cps
