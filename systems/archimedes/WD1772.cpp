/*
 * Turns register writes into timed floppy commands and moves disc bytes through one data register.
 * A command write either starts a spin-up or calls begin(), which picks a phase and loads
 * countdown. run() turns the disc, takes cycles off countdown and calls event() while it is used
 * up; each handler then adds its next wait, changes phase or calls finish(). Handlers add to
 * countdown rather than set it where timing must stay exact, so cycles overshot in one step
 * shorten the next. The host has to answer DRQ through register 3 before the next byte is due, and
 * INTRQ marks the end of a command.
 */
#include "systems/archimedes/WD1772.hpp"

#include <algorithm>

namespace vantile::arc {

// The data is sized to a full disc whatever the image holds: a longer image is cut off and a
// shorter one is followed by zeros, so offset() stays in bounds for valid geometry.
ADFSDisc::ADFSDisc(const std::vector<uint8_t>& image) : data(size, 0) {
    std::copy_n(image.begin(), std::min(image.size(), size), data.begin());
}

// Raising one line drops the other, and the callback runs only if something changed. A DRQ left
// unanswered at the end of a command is therefore withdrawn here.
void WD1772::raiseINTRQ() {
    if (intrq && !drq) return;
    intrq = true;
    drq = false;
    if (linesChanged) linesChanged(true, false);
}

void WD1772::raiseDRQ() {
    if (drq && !intrq) return;
    intrq = false;
    drq = true;
    if (linesChanged) linesChanged(false, true);
}

void WD1772::finish(uint8_t code) {
    phase = Phase::idle;
    // Only the busy bit is cleared, so a lost-data bit set during the transfer survives to the
    // end; code adds 0x10 for a failure or nothing.
    status = static_cast<uint8_t>((status & ~1) | code);
    raiseINTRQ();
}

uint8_t WD1772::read(int reg) {
    switch (reg & 3) {
    case 0: {
        // Reading the status acknowledges INTRQ.
        if (intrq) {
            intrq = false;
            if (linesChanged) linesChanged(false, drq);
        }
        uint8_t s = static_cast<uint8_t>((status & 0x3F) | (motorOn ? 0x80 : 0));
        // Commands from 0x80 up report the stored bits. For the lower ones, bits 1 and 2 are
        // replaced below by the index pulse and the track 0 signal.
        if (command & 0x80) return s;
        if (selected() && head[static_cast<size_t>(drive)] != 0)
            s &= static_cast<uint8_t>(~0x44);
        else
            s |= 4;
        s &= static_cast<uint8_t>(~2);
        // The index pulse lasts the first 16,000 of a revolution's 1,600,000 cycles, and needs a
        // disc in the selected drive and a running motor.
        if (selected() && motorOn && disc() && angle <= 15999) s |= 2;
        return s;
    }
    case 1: return track;
    case 2: return sector;
    default:
        if (drq) {
            drq = false;
            if (linesChanged) linesChanged(intrq, false);
        }
        status &= static_cast<uint8_t>(~2);
        return dataRegister;
    }
}

void WD1772::write(int reg, uint8_t value) {
    switch (reg & 3) {
    case 0:
        // This command is accepted in any phase and drops the work in hand. Bit 3 decides whether
        // INTRQ is raised at once, and the motor is left as it was.
        if ((value & 0xF0) == 0xD0) {
            phase = Phase::idle;
            status &= static_cast<uint8_t>(~1);
            command = value;
            const bool newIntrq = (value & 8) != 0;
            if (newIntrq != intrq || drq) {
                intrq = newIntrq;
                drq = false;
                if (linesChanged) linesChanged(intrq, false);
            }
            return;
        }
        if (phase != Phase::idle) return;
        command = value;
        status = 0x01;
        if (intrq || drq) {
            intrq = drq = false;
            if (linesChanged) linesChanged(false, false);
        }
        idleRevolutions = 0;
        // With bit 3 clear and the motor stopped, the command waits 9,600,000 cycles, six
        // revolutions. Otherwise it begins at once with the spun-up bit already set.
        if (!(value & 8) && !motorOn) {
            motorOn = true;
            phase = Phase::spinUp;
            countdown = 9600000;
        } else {
            motorOn = true;
            status |= 0x20;
            begin();
        }
        return;
    case 1:
        if (phase == Phase::idle) track = value;
        return;
    case 2:
        if (phase == Phase::idle) sector = value;
        return;
    default:
        dataRegister = value;
        if (drq) {
            drq = false;
            if (linesChanged) linesChanged(intrq, false);
        }
        status &= static_cast<uint8_t>(~2);
        return;
    }
}

void WD1772::begin() {
    const int type = command >> 4;
    if (type == 0) {
        // The head's distance from track 0 is not known to the controller, so it allows 255 steps
        // down; event() ends them when the head reaches 0.
        track = 255;
        stepsLeft = 255;
        stepDirection = -1;
        restoring = true;
        phase = Phase::stepping;
        countdown = stepCycles();
    } else if (type == 1) {
        const int target = dataRegister;
        // A seek trusts the track register, not the real head position: from 10 to 7 it makes
        // three steps down. With no distance, countdown is 0 and the next run() completes it.
        stepsLeft = std::abs(target - track);
        stepDirection = target < track ? -1 : 1;
        restoring = false;
        phase = Phase::stepping;
        countdown = target == track ? 0 : stepCycles();
    } else if (type <= 7) {
        stepsLeft = 1;
        // Types 2 and 3 step again in the last direction, 4 and 5 step up, 6 and 7 down.
        if (type >= 4) stepDirection = type >= 6 ? -1 : 1;
        restoring = false;
        phase = Phase::stepping;
        countdown = stepCycles();
    } else if (type <= 11) {
        writing = command & 0x20;
        multiple = command & 0x10;
        phase = Phase::settle;
        countdown = (command & 4) ? 120000 : 0;
    } else if (type == 12) {
        phase = Phase::readAddress;
        byteIndex = -1;
        countdown = slot - angle % slot;
    } else {
        phase = Phase::revolution;
        countdown = revolution;
    }
}

void WD1772::lookForSector() {
    ADFSDisc* d = disc();
    if (d && head[static_cast<size_t>(drive)] < 80 && head[static_cast<size_t>(drive)] == track && side >= 0 &&
        side <= 1 && sector < 5) {
        // The wait runs to the start of the sector's slot, then 15,360 cycles to its first byte.
        // At angle 400,000, sector 2 is 240,000 away; sector 0 has passed, so -400,000 becomes
        // 1,200,000.
        int64_t wait = sector * slot - angle;
        if (wait < 0) wait += revolution;
        phase = Phase::transfer;
        byteIndex = 0;
        countdown += wait + 15360;
        // The first byte must be in the data register before the transfer starts, so a write asks
        // for it now.
        if (writing) {
            status |= 2;
            raiseDRQ();
        }
    } else if (byteIndex < 26) {
        // Here byteIndex counts failed searches. The 27th gives up, after 26 slots or just over
        // five revolutions.
        ++byteIndex;
        countdown += slot;
    } else {
        finish(0x10);
    }
}

void WD1772::moveByte() {
    ADFSDisc* d = disc();
    if (!d) return finish(0x10);
    const int64_t h = head[static_cast<size_t>(drive)];
    // The drive and side are public and can change during a transfer, so the position is checked
    // for each byte; out of range, writes are dropped and reads give 0.
    const bool inRange = h >= 0 && h < 80 && side >= 0 && side <= 1 && sector < 5;
    const size_t at = inRange ? ADFSDisc::offset(static_cast<int>(h), static_cast<int>(side), sector) +
                                    static_cast<size_t>(byteIndex)
                              : 0;
    if (writing) {
        // A DRQ still up means the host missed its turn. The transfer goes on regardless, writing
        // the old register value again.
        if (drq) status |= 4;
        if (inRange) {
            d->data[at] = dataRegister;
            d->written = true;
        }
    } else {
        if (drq) status |= 4;
        dataRegister = inRange ? d->data[at] : 0;
    }
    ++byteIndex;
    if (byteIndex < 1024) {
        status |= 2;
        raiseDRQ();
        countdown += byteTime;
        return;
    }
    // The last byte read still has to be fetched, while a write needs no further data.
    if (!writing) {
        status |= 2;
        raiseDRQ();
    }
    if (multiple) {
        // The next sector is caught in the same revolution: 15,360 + 1,023 * 256 + 1,024 = 278,272
        // cycles into a slot of 320,000. Past sector 4 the search fails, which is how a multiple
        // transfer ends.
        ++sector;
        phase = Phase::findSector;
        byteIndex = 0;
        countdown += 1024;
    } else {
        // The revolution phase is reused as a short delay, leaving two byte times to take the last
        // byte before finish() drops DRQ.
        phase = Phase::revolution;
        countdown += 512;
    }
}

void WD1772::addressByte() {
    // An index of -1 marks the first call, which fixes all six bytes so that later changes of head
    // or side cannot mix into them.
    if (byteIndex < 0) {
        if (!disc()) return finish(0x10);
        addressBytes = {static_cast<uint8_t>(head[static_cast<size_t>(drive)]), static_cast<uint8_t>(side),
                        static_cast<uint8_t>((angle / slot + 1) % 5), 3, 0, 0};
        byteIndex = 0;
    }
    if (byteIndex < 6) {
        dataRegister = addressBytes[static_cast<size_t>(byteIndex)];
        status |= 2;
        raiseDRQ();
        ++byteIndex;
        countdown += byteTime;
        return;
    }
    // The call after the sixth byte leaves the track byte in the sector register.
    sector = addressBytes[0];
    finish(0);
}

void WD1772::event() {
    switch (phase) {
    case Phase::spinUp:
        status |= 0x20;
        begin();
        return;
    case Phase::stepping: {
        if (stepsLeft != 0) {
            // With no drive selected, index 0 only keeps the array access in bounds; no head is
            // moved.
            const size_t h = selected() ? static_cast<size_t>(drive) : 0;
            if (restoring && head[h] == 0) {
                track = 0;
            } else {
                if (selected()) head[h] = std::clamp<int64_t>(head[h] + stepDirection, 0, 83);
                // A seek's command has bit 4 set, so it updates the track register as a restore
                // does; single steps do so only if that bit is set.
                if ((command & 0x10) || restoring) track = static_cast<uint8_t>(track + stepDirection);
                --stepsLeft;
                // The wait is added after the last step too, so the command ends one step time
                // after the head stops.
                countdown += stepCycles();
                return;
            }
        } else if (restoring) {
            track = 0;
        }
        if (command & 4) {
            phase = Phase::verify;
            countdown += slot - angle % slot;
        } else {
            finish(0);
        }
        return;
    }
    case Phase::verify:
        finish(disc() && head[static_cast<size_t>(drive)] == track ? 0 : 0x10);
        return;
    case Phase::settle:
        phase = Phase::findSector;
        byteIndex = 0;
        lookForSector();
        return;
    case Phase::findSector: lookForSector(); return;
    case Phase::transfer: moveByte(); return;
    case Phase::readAddress: addressByte(); return;
    case Phase::revolution: finish(0); return;
    case Phase::idle: return;
    }
}

void WD1772::run(int64_t n) {
    if (motorOn) {
        angle += n;
        while (angle >= revolution) {
            angle -= revolution;
            // Only revolutions completed while idle count, and the ninth stops the motor; a new
            // command starts the count again.
            if (phase == Phase::idle && ++idleRevolutions >= 9) motorOn = false;
        }
    }
    if (phase != Phase::idle) {
        countdown -= n;
        while (countdown < 1 && phase != Phase::idle) event();
    }
}

void WD1772::reset() {
    // The heads, the disc angle and the drive and side selection are kept.
    status = command = track = 0;
    sector = 1;
    dataRegister = 0;
    phase = Phase::idle;
    countdown = 0;
    motorOn = false;
    idleRevolutions = 0;
    if (intrq || drq) {
        intrq = drq = false;
        if (linesChanged) linesChanged(false, false);
    }
}

void WD1772::save(StateWriter& w) const {
    // The order here must match load() exactly. The discs and the callback are not part of the
    // state.
    w.integer(drive);
    w.integer(side);
    for (uint8_t v : {status, command, track, sector, dataRegister}) w.u8(v);
    w.boolean(intrq);
    w.boolean(drq);
    for (int64_t h : head) w.integer(h);
    w.boolean(motorOn);
    w.integer(angle);
    w.integer(idleRevolutions);
    w.u8(static_cast<uint8_t>(phase));
    for (int64_t v : {countdown, stepsLeft, stepDirection, byteIndex}) w.integer(v);
    w.array(std::span<const uint8_t>(addressBytes));
    w.boolean(writing);
    w.boolean(multiple);
    w.boolean(restoring);
}

void WD1772::load(StateReader& r) {
    drive = r.integer();
    side = r.integer();
    status = r.u8(), command = r.u8(), track = r.u8(), sector = r.u8(), dataRegister = r.u8();
    intrq = r.boolean();
    drq = r.boolean();
    bool bad = drive < -1 || drive > 3 || side < 0 || side > 1;
    for (auto& h : head) {
        h = r.integer();
        bad = bad || h < 0 || h > 83;
    }
    motorOn = r.boolean();
    angle = r.integer();
    idleRevolutions = r.integer();
    uint8_t p = r.u8();
    // An unknown phase number becomes idle instead of failing the load; 8 is the last phase.
    phase = p > 8 ? Phase::idle : static_cast<Phase>(p);
    countdown = r.integer(), stepsLeft = r.integer(), stepDirection = r.integer(), byteIndex = r.integer();
    auto a = r.array<uint8_t>();
    writing = r.boolean(), multiple = r.boolean(), restoring = r.boolean();
    // byteIndex indexes the 1,024-byte sector (and counts up to 27 searches); the other
    // counters bound loops in run().
    bad = bad || a.size() != 6 || angle < 0 || angle >= revolution || idleRevolutions < 0 || byteIndex < -1 ||
          byteIndex > 1024 || stepsLeft < 0 || stepsLeft > 255 || (stepDirection != 1 && stepDirection != -1) ||
          countdown > 20000000 || countdown < -revolution || (phase == Phase::transfer && byteIndex > 1023);
    if (bad) return r.fail();
    std::copy(a.begin(), a.end(), addressBytes.begin());
}

}  // namespace vantile::arc
