/*
 * Builds the CD hardware switches from environment variables. get() parses them on its first call
 * and returns the same object from then on; reload() parses again into that object, so references
 * already held see the new values.
 */
#include "systems/amiga/cd/CDSwitches.hpp"
#include "systems/amiga/machine/EnvNumber.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vantile::amiga {

namespace {

// Any value counts as set, even "0" or an empty one.
bool present(const char* name) { return std::getenv(name) != nullptr; }
// Only the exact text "0" switches off; unset or "00" stays on.
bool onUnlessZero(const char* name) {
    const char* v = std::getenv(name);
    return !(v && std::strcmp(v, "0") == 0);
}

CDSwitches readCDSwitches() {
    CDSwitches s;
    s.akikoTrace = present("AMIGA_AKIKO");
    s.reqRead = onUnlessZero("AMIGA_AKIKO_REQREAD");
    if (const char* v = std::getenv("AMIGA_AKIKO_REQ")) s.reqMode = v;
    s.dataPlay = int(envNumber("AMIGA_AKIKO_DATAPLAY").value_or(2));
    s.async = onUnlessZero("AMIGA_AKIKO_ASYNC");
    s.tocPlay = onUnlessZero("AMIGA_AKIKO_TOCPLAY");
    s.unpauseBefore = present("AMIGA_AKIKO_UNPAUSE_BEFORE");
    if (const char* v = std::getenv("AMIGA_AKIKO_ABS"); v && std::strcmp(v, "0") == 0) s.timeOffset = 0;
    s.dumpSector = int(envNumber("AMIGA_AKIKO_SECTOR").value_or(-1));
    s.dumpLength = int(std::clamp(envNumber("AMIGA_AKIKO_LENGTH").value_or(160), 0L, 2048L));
    s.cd32Speed = envNumber("AMIGA_CD32_SPEED");
    s.cd32Seek = onUnlessZero("AMIGA_CD32_SEEK");
    s.c2pStats = present("AMIGA_C2P");
    s.cdtvTrace = present("AMIGA_CDTV");
    // The lower bound of 1 keeps the sector clock division in CDTVHardware away from zero.
    s.cdtvSpeed = int(std::clamp(envNumber("AMIGA_CDTV_SPEED").value_or(1), 1L, 1000L));
    return s;
}

}  // namespace

CDSwitches& CDSwitches::get() {
    static CDSwitches s = readCDSwitches();
    return s;
}

void CDSwitches::reload() { get() = readCDSwitches(); }

}  // namespace vantile::amiga
