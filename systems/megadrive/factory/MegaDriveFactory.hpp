#pragma once
// The factory of the Mega Drive, Mega-CD and 32X rows: a disc goes to the Mega-CD, a 32X
// cartridge to the 32X, any other cartridge to the console alone.

#include "emukit/EmulatorCore.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vantile::md {

std::unique_ptr<EmulatorCore> makeMegaDriveCore(const std::vector<uint8_t>& rom, const std::string& name,
                                                const CoreContext& context);

}  // namespace vantile::md
