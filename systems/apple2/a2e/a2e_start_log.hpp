#pragma once
// APPLE2_START_LOG: a machine's start says what it does (its card drivers, the disks it
// loads, its sound's rate) on standard output; without it a start prints nothing. Read
// at each use: machines are built and disks loaded rarely, and tests switch it.

#include <cstdlib>

namespace vantile::apple2 {

inline bool a2e_start_log() { return std::getenv("APPLE2_START_LOG") != nullptr; }

}  // namespace vantile::apple2
