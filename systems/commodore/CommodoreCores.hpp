#pragma once
// The Commodore machines' factories: each takes the game's bytes, its file name and the
// core context and returns the machine's core, or throws EmulatorError.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "emukit/CoreTypes.hpp"
#include "emukit/EmulatorCore.hpp"

namespace vantile {

namespace c64 {
std::unique_ptr<EmulatorCore> makeC64Core(const std::vector<uint8_t>& rom, const std::string& name,
                                          const CoreContext& context);
}
namespace pet {
std::unique_ptr<EmulatorCore> makePETCore(const std::vector<uint8_t>& rom, const std::string& name,
                                          const CoreContext& context);
}
namespace plus4 {
std::unique_ptr<EmulatorCore> makePlus4Core(const std::vector<uint8_t>& rom, const std::string& name,
                                            const CoreContext& context);
}
namespace vic20 {
std::unique_ptr<EmulatorCore> makeVIC20Core(const std::vector<uint8_t>& rom, const std::string& name,
                                            const CoreContext& context);
}

}  // namespace vantile
