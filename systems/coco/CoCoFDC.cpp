/*
 * Connects the processor's register accesses to the disk controller and turns the controller's two
 * request signals into delayed NMI and HALT levels. A latch write or a controller callback leads
 * to updateLines(), which works out both levels and arms a timer for each. The clock's owner must
 * hand the expired timers to lineTimerFired(), where a level takes effect and its listener is
 * told. The latch byte is shared state: an interrupt request also clears its top bit.
 */
#include "systems/coco/CoCoFDC.hpp"

namespace vantile::coco {

CoCoFDC::CoCoFDC(std::vector<uint8_t> image, DiskClock& c, int64_t hz)
    : rom(std::move(image)), wd(c), clock(c), slotHz(hz) {
    drives.push_back(std::make_unique<FloppyDrive>(0, c, index0));
    drives.push_back(std::make_unique<FloppyDrive>(1, c, index1));
    // The callbacks capture this, so the object must stay at one address for as long as the
    // controller can call them.
    wd.intrqChanged = [this](bool v) {
        intrq = v;
        updateLines();
    };
    wd.drqChanged = [this](bool v) {
        drq = v;
        updateLines();
    };
}

int CoCoFDC::selectedDrive() const {
    for (size_t i = 0; i < drives.size(); ++i)
        if (wd.floppy == drives[i].get()) return static_cast<int>(i);
    return -1;
}

void CoCoFDC::reset() {
    dskreg = 0;
    intrq = false;
    drq = true;
    if (wd.mr) {
        wd.masterReset(false);
        wd.masterReset(true);
    }
    for (auto& d : drives) {
        d->cartridgeReset();
        d->cacheStartTime = d->cacheEndTime = d->cacheWeakStart = DiskTime::zero();
    }
}

uint8_t CoCoFDC::scsRead(int offset) {
    // Only the low five bits count, so offset 40 reads the status like offset 8. Status and data
    // go through methods because reading them also acknowledges the controller's requests.
    switch (offset & 31) {
    case 8: return wd.statusR();
    case 9: return wd.track;
    case 10: return wd.sector;
    case 11: return wd.dataR();
    default: return 0;
    }
}

void CoCoFDC::scsWrite(int offset, uint8_t value) {
    const int o = offset & 31;
    if (o < 8) dskregW(value);
    else if (o == 8) wd.cmdW(value);
    else if (o == 9) wd.trackW(value);
    else if (o == 10) wd.sectorW(value);
    else if (o == 11) wd.dataW(value);
}

void CoCoFDC::dskregW(uint8_t value) {
    const int motor = (value & 0x08) ? 0 : 1;
    for (auto& d : drives)
        if (d->mon != motor) d->setMotor(motor);
    // The lowest-numbered drive bit sets no priority: 0x04 is tested first. 0x40 picks drive 3
    // only when the other three are clear, else it is just the side: 0x41 is drive 0, side 1,
    // while 0x40 alone detaches the floppy, as there are two drives. No bit at all means drive 0.
    const int number = (value & 0x04) ? 2 : (value & 0x02) ? 1 : (value & 0x01) ? 0 : (value & 0x40) ? 3 : 0;
    dskreg = value;
    updateLines();
    if (number < static_cast<int>(drives.size())) {
        auto& d = *drives[static_cast<size_t>(number)];
        wd.setFloppy(&d);
        d.ss = d.actualSS = (value & 0x40) ? 1 : 0;
    } else {
        wd.setFloppy(nullptr);
    }
    const bool single = !(value & 0x20);
    if (wd.dden != single) wd.dden = single;
}

void CoCoFDC::updateLines() {
    bool nmiLevel = false;
    if (intrq) {
        nmiLevel = dskreg & 0x20;
        // Clearing bit 7 must precede the HALT calculation below, so that a finished command
        // releases the processor. With 0xA9 latched, INTRQ raises NMI, leaves 0x29 and drops HALT
        // even without DRQ.
        dskreg &= 0x7F;
    }
    setLineValue(true, nmiLevel);
    setLineValue(false, (dskreg & 0x80) && !drq);
}

void CoCoFDC::setLineValue(bool isNMI, bool level) {
    Line& line = isNMI ? nmi : halt;
    const DiskTime delay = DiskTime::fromCycles(isNMI ? 12 : 6, slotHz);
    // Successive changes alternate between two timers, so each has its own slot. A timer is armed
    // even for an unchanged level; lineTimerFired() filters that out.
    const int timer = (isNMI ? nmi0 : halt0) + static_cast<int>(line.timerIndex);
    clock.diskAdjust(timer, delay, level ? 1 : 0);
    line.timerIndex ^= 1;
}

void CoCoFDC::lineTimerFired(DiskTimer timer, int64_t param) {
    const bool level = param != 0;
    if (timer == halt0 || timer == halt1) {
        if (level != halt.value) {
            halt.value = level;
            if (haltChanged) haltChanged(level);
        }
    } else if (timer == nmi0 || timer == nmi1) {
        if (level != nmi.value) {
            nmi.value = level;
            if (nmiChanged) nmiChanged(level);
        }
    }
}

void CoCoFDC::save(StateWriter& w) const {
    w.u8(dskreg);
    w.boolean(intrq);
    w.boolean(drq);
    w.boolean(nmi.value);
    w.integer(nmi.timerIndex);
    w.boolean(halt.value);
    w.integer(halt.timerIndex);
    wd.save(w);
    w.integer(selectedDrive());
    for (const auto& d : drives) d->save(w);
}

void CoCoFDC::load(StateReader& r) {
    const uint8_t latch = r.u8(), irq = r.u8(), request = r.u8(), nmiValue = r.u8();
    const int64_t nmiIndex = r.integer();
    const uint8_t haltValue = r.u8();
    const int64_t haltIndex = r.integer();
    // The timer indexes must be 0 or 1, since setLineValue() adds them to a timer number.
    if (!r.ok() || irq > 1 || request > 1 || nmiValue > 1 || haltValue > 1 || nmiIndex < 0 || nmiIndex > 1 ||
        haltIndex < 0 || haltIndex > 1) {
        r.fail();
        return;
    }
    wd.load(r);
    const int64_t selected = r.integer();
    if (!r.ok() || selected < -1 || selected > 3) {
        r.fail();
        return;
    }
    for (auto& d : drives) {
        d->load(r);
        if (!r.ok()) return;
    }
    dskreg = latch;
    intrq = irq;
    drq = request;
    nmi = {nmiValue != 0, nmiIndex};
    halt = {haltValue != 0, haltIndex};
    // A saved -1 means no drive was selected, and a number without a drive here also attaches
    // none.
    wd.restoreFloppy(selected >= 0 && selected < static_cast<int64_t>(drives.size())
                         ? drives[static_cast<size_t>(selected)].get()
                         : nullptr);
}

}  // namespace vantile::coco
