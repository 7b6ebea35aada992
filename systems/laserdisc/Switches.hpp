#pragma once
// The laserdisc core's diagnostic switches, read from the environment once at first
// use; tests may set the fields directly.

namespace vantile::laserdisc {

struct Switches {
    bool waitForPictures;  // LASERDISC_WAIT: block on the decoder until a picture is ready
    bool pcLog;            // LASERDISC_PC: the board's PC every 30 fields
    bool ledLog;           // LASERDISC_LEDS: every scoreboard write
    bool playerLog;        // LASERDISC_LOG: every byte the player processes
};

Switches& switches();

}  // namespace vantile::laserdisc
