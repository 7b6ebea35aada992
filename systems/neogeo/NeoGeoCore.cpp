/*
 * Turns down a Neo Geo set with an exception; its parameters stay unnamed because none of them is
 * read.
 */
#include "systems/neogeo/NeoGeoCore.hpp"

#include "emukit/BuiltInSystem.hpp"
#include "emukit/EmulatorError.hpp"

namespace vantile::neogeo {

std::unique_ptr<EmulatorCore> makeNeoGeoCore(const std::vector<uint8_t>&, const std::string&, const CoreContext&) {
    throw EmulatorError::unsupportedROM(notInVantileText(BuiltInSystem::neogeo));
}

}  // namespace vantile::neogeo
