#pragma once
// Entry of the Capcom CPS-3 board. No board is emulated yet: the entry refuses with the
// system's sentence, so that the factory's row stays as it will be once the board exists.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "emukit/EmulatorCore.hpp"

namespace vantile::cps3 {

// archive: the set's whole zip as the launcher passes it. Throws
// EmulatorError::unsupportedROM "Capcom CPS-3 is not in Vantile yet." without reading it.
std::unique_ptr<EmulatorCore> makeCPS3Core(const std::vector<uint8_t>& archive, const std::string& name);

}  // namespace vantile::cps3
