#pragma once
// The 32X's core: a Mega Drive core with the 32X on its cartridge slot.

#include "emukit/EmulatorCore.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vantile::md {

// The factory of the 32X's cartridges: needs the user's three boot images.
std::unique_ptr<EmulatorCore> make32XCore(const std::vector<uint8_t>& rom, const std::string& name,
                                          const CoreContext& context);

}  // namespace vantile::md
