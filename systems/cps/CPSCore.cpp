/*
 * Both entries throw unsupportedROM with the text notInVantileText() builds for their system. The
 * arguments are unnamed and unread, so neither call returns a core.
 */
#include "systems/cps/CPSCore.hpp"

#include "emukit/BuiltInSystem.hpp"
#include "emukit/EmulatorError.hpp"

namespace vantile::cps {

std::unique_ptr<EmulatorCore> makeCPS1Core(const std::vector<uint8_t>&, const std::string&) {
    throw EmulatorError::unsupportedROM(notInVantileText(BuiltInSystem::cps1));
}

std::unique_ptr<EmulatorCore> makeCPS2Core(const std::vector<uint8_t>&, const std::string&) {
    throw EmulatorError::unsupportedROM(notInVantileText(BuiltInSystem::cps2));
}

}  // namespace vantile::cps
