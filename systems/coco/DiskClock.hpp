#pragma once
// The disk system's time: the controller's time type and clock protocol, and the ten
// timers of the Color Computer's disk cartridge. The machine is the one clock; each
// timer is one entry of its event table (event = timer + 5).

#include "chips/wd177x/DiskTime.hpp"

namespace vantile::coco {

using DiskTime = chips::DiskTime;
using DiskClock = chips::DiskClock;

enum DiskTimer : int { wdGen = 0, wdCmd = 1, wdTrack = 2, wdSector = 3, index0 = 4, index1 = 5, nmi0 = 6, nmi1 = 7,
                       halt0 = 8, halt1 = 9, diskTimerCount = 10 };

}  // namespace vantile::coco
