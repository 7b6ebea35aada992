/*
 * A switch is on whenever its variable exists in the environment, so an empty value or "0" counts
 * too.
 */
#include "systems/laserdisc/Switches.hpp"

#include <cstdlib>

namespace vantile::laserdisc {

Switches& switches() {
    static Switches s{std::getenv("LASERDISC_WAIT") != nullptr, std::getenv("LASERDISC_PC") != nullptr,
                      std::getenv("LASERDISC_LEDS") != nullptr, std::getenv("LASERDISC_LOG") != nullptr};
    return s;
}

}  // namespace vantile::laserdisc
