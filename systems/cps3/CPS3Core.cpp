/*
 * Refuses every CPS-3 set by throwing unsupportedROM, whatever the archive or name holds.
 */
#include "systems/cps3/CPS3Core.hpp"

#include "emukit/BuiltInSystem.hpp"
#include "emukit/EmulatorError.hpp"

namespace vantile::cps3 {

std::unique_ptr<EmulatorCore> makeCPS3Core(const std::vector<uint8_t>&, const std::string&) {
    throw EmulatorError::unsupportedROM(notInVantileText(BuiltInSystem::cps3));
}

}  // namespace vantile::cps3
