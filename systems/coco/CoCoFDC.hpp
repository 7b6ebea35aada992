#pragma once
// The floppy disk cartridge: its Disk BASIC ROM, a WD1773, two drives, the drive
// control latch at 0xFF40, and the glue that turns the controller's INTRQ into NMI and
// its DRQ into HALT. Both lines change a few processor cycles after their cause,
// through the machine's event table.

#include "chips/wd177x/WD177x.hpp"
#include "emukit/StateSerializer.hpp"
#include "systems/coco/DiskClock.hpp"
#include "systems/coco/FloppyDrive.hpp"

#include <functional>
#include <memory>
#include <vector>

namespace vantile::coco {

class CoCoFDC {
public:
    struct Line {
        bool value = false;
        int64_t timerIndex = 0;
    };

    CoCoFDC(std::vector<uint8_t> rom, DiskClock& clock, int64_t slotHz);

    void reset();
    uint8_t scsRead(int offset);
    void scsWrite(int offset, uint8_t value);
    void lineTimerFired(DiskTimer timer, int64_t param);
    void save(StateWriter& w) const;
    void load(StateReader& r);
    int selectedDrive() const;

    std::vector<uint8_t> rom;
    chips::WD177x wd;
    std::vector<std::unique_ptr<FloppyDrive>> drives;
    DiskClock& clock;
    uint8_t dskreg = 0;
    bool intrq = false, drq = true;
    Line nmi, halt;
    const int64_t slotHz;
    std::function<void(bool)> nmiChanged, haltChanged;

private:
    void dskregW(uint8_t value);
    void updateLines();
    void setLineValue(bool isNMI, bool level);
};

}  // namespace vantile::coco
