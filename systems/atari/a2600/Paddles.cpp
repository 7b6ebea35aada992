/*
 * Saves and restores paddle state, and supplies a fixed set of 32-bit keys built on first use. The
 * two state methods must keep the same field order, and clocksForFullScale is not part of the
 * record.
 */
#include "systems/atari/a2600/Paddles.hpp"

#include <cmath>

namespace vantile::atari2600 {

void Paddles::saveState(StateWriter& w) const {
    w.boolean(connected);
    for (double p : position) w.f64(p);
    w.u64(released);
    w.boolean(dumped);
}

void Paddles::loadState(StateReader& r) {
    bool c = r.boolean();
    std::array<double, 4> p{};
    for (double& v : p) {
        v = r.f64Within(0.0, 1.0);
    }
    uint64_t rel = r.u64();
    bool d = r.boolean();
    // Nothing is assigned until the whole record has been read, so a failed load leaves the
    // paddles as they were.
    if (r.failed()) return;
    connected = c;
    position = p;
    released = rel;
    dumped = d;
}

const std::unordered_set<uint32_t>& ControllerDetect::paddleGames() {
    static const std::unordered_set<uint32_t> games{
        0x3037638C, 0x47592880, 0x1DE25331, 0xE521497F, 0x813F00F6, 0xCF174B57, 0xE4BC89C4,
        0xB0F20D31, 0x600D8A96, 0xD2A330A3, 0xE914B8CA, 0xC78EC927, 0x9B97C3DA, 0x5F6C32C3,
        0x420B8248, 0x4B0EE010, 0xBD133D59, 0xE78FE552, 0x1D507A61, 0xA970B3E3, 0x121738F5,
        0x1202427C, 0x2A6E0A08, 0xA2A42BEC, 0x9E36D347, 0x6BCBCD37};
    return games;
}

}  // namespace vantile::atari2600
