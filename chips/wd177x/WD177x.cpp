// The WD1770/1772/1773 floppy controller: its registers, the command sequencer (type I
// seeks, type II and III sector and track transfers, type IV interrupts) and the data
// separator that turns flux transitions into bits and back. One file because every
// command step runs the separator's live read and write state directly.
#include "chips/wd177x/WD177x.hpp"

#include "emukit/Coverage.hpp"

#include <algorithm>
#include <array>

namespace vantile::chips {

namespace {

// Step rates 6, 12, 20 and 30 ms in units of 0.5 us.
constexpr int64_t kStepTimes[4] = {12000, 24000, 40000, 60000};

// Data separator corrections, by the phase (counter >> 8) at which a transition came.
constexpr uint8_t kPha[8] = {15, 7, 3, 1, 0, 0, 0, 0};
// Like kPha, each entry is a mask over the slots of the next cell, not an amount: 15 corrects
// slots 0 to 3, 1 corrects slot 0 alone, and 0 corrects nothing.
constexpr uint8_t kPhs[8] = {0, 0, 0, 0, 1, 3, 7, 15};
// The row is the low two bits of the separator's history, the sides on which the last two
// transitions fell. Row 0, two early ones, speeds up by up to four steps; row 3, two late ones,
// slows down by as much; the mixed rows 1 and 2 correct less. Each set bit moves the increment by
// one.
constexpr uint8_t kFreqa[4][8] = {{15, 7, 3, 1, 0, 0, 0, 0}, {7, 3, 1, 0, 0, 0, 0, 0}, {7, 3, 1, 0, 0, 0, 0, 0},
                                  {0, 0, 0, 0, 0, 0, 0, 0}};
constexpr uint8_t kFreqs[4][8] = {{0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 1, 3, 7}, {0, 0, 0, 0, 0, 1, 3, 7},
                                  {0, 0, 0, 0, 1, 3, 7, 15}};

// These numbers are written into saved states and load() accepts 0 to 8, so a renumbering changes
// what an older state means.
enum Main : int64_t { idle = 0, restore = 1, seek = 2, stepCmd = 3, readSector = 4, readTrack = 5, readID = 6,
                      writeTrack = 7, writeSector = 8 };
// Sub-step 0 means none. The genTimer handler doGeneric() turns a Wait into its Done, except
// indexWait, which indexCallback() moves on. load() accepts 11 to 31.
enum Sub : int64_t { spinUpDone = 11, settleWait = 12, settleDone = 13, protectWait = 14, protectDone = 15,
                     loadWait = 16, loadDone = 17, stepMove = 18, stepWait = 19, stepDone = 20, verifyWait = 21,
                     verifyDone = 22, seekDone = 23, indexWait = 24, indexDone = 25, idScan = 26, idScanFailed = 27,
                     sectorRead = 28, sectorWrite = 29, trackDone = 30, initialRestore = 31 };
// The order matters: interruptStart() tests the range trackWriteByte to byteWritten to learn
// whether a byte is being written, and liveStateKnown() accepts 33 to 49.
enum Live : int64_t { markSearch = 33, headerMarkCheck = 34, dataMarkCheck = 35, idToBuffer = 36, idToHost = 37,
                      idByteToHost = 38, dataMarkSearch = 39, dataMarkMissing = 40, sectorData = 41,
                      sectorDataByte = 42, trackData = 43, trackDataByte = 44, trackWriteByte = 45, byteWrite = 46,
                      byteWritten = 47, sectorGap = 48, sectorGapByte = 49 };

// The polynomial goes in when the outgoing top bit differs from the incoming bit. Once the two
// stored checksum bytes have passed through as well, a good field leaves 0, which is why the
// sequencer treats any nonzero crc as an error.
VANTILE_NO_COVERAGE inline void crcShift(uint16_t& crc, int bit) {
    if (((crc >> 15) & 1) == bit) crc = static_cast<uint16_t>(crc << 1);
    else crc = static_cast<uint16_t>((crc << 1) ^ 0x1021);
}

// The checksum after a byte's eight bits shifted in, by the top byte of the checksum
// before, XORed with the byte: what crcShift makes of them one at a time.
constexpr std::array<uint16_t, 256> kCrcByte = [] {
    std::array<uint16_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
        // The byte starts in the top half of the register. For i = 1, 0x0100 becomes 0x8000 after
        // seven shifts, and the eighth pushes the bit out and leaves 0x1021.
        uint16_t crc = static_cast<uint16_t>(i << 8);
        for (int b = 0; b < 8; ++b) crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
        t[static_cast<size_t>(i)] = crc;
    }
    return t;
}();

}  // namespace

// A checksum over whole sectors, a byte at a time: its compares out of the fuzz build's
// coverage.
VANTILE_NO_COVERAGE uint16_t WD177x::crc16(const uint8_t* bytes, size_t count, uint16_t crc) {
    // The crc argument is the running value, so a checksum can be carried on over several buffers;
    // a count of 0 returns it unchanged.
    for (size_t i = 0; i < count; ++i)
        crc = static_cast<uint16_t>(crc << 8 ^ kCrcByte[static_cast<size_t>((crc >> 8 ^ bytes[i]) & 0xFF)]);
    return crc;
}

// DiskClock is abstract, so the controller refers to the caller's object, which has to outlive it.
WD177x::WD177x(DiskClock& clock) : clock_(clock) {}

// ---- Registers ----

uint8_t WD177x::statusR() {
    // Reading the status acknowledges the interrupt, except while condition bit 3 of a forced
    // interrupt (0xD8) is set. That one stays up until a command write drops it.
    if (intrq && !(intrqCond & 8)) {
        intrq = false;
        if (intrqChanged) intrqChanged(false);
    }
    if (!statusType1) {
        status = static_cast<uint8_t>((status & ~drqBit) | (drq ? drqBit : 0));
    } else if (floppy) {
        status &= 0xB9;
        if (floppy->indexLine()) status |= indexBit;
        if (floppy->atTrackZero()) status |= trackZeroBit;
        if (floppy->writeProtected()) status |= protectBit;
    } else {
        status &= static_cast<uint8_t>(~(protectBit | trackZeroBit | indexBit));
    }
    // Without a drive the controller reports not ready, unless forceReady overrides it.
    if (!forceReady && (!floppy || floppy->notReady())) status |= notReadyBit;
    else status &= static_cast<uint8_t>(~notReadyBit);
    return status;
}

// A command is only latched here; doCmdW() carries it out when cmdTimer fires. While one is
// waiting, a further write is ignored unless it is a forced interrupt (0xD0 to 0xDF), which
// replaces the waiting command and restarts the delay.
void WD177x::cmdW(uint8_t value) {
    if (!mr) return;
    if (intrq) {
        intrq = false;
        if (intrqChanged) intrqChanged(false);
    }
    if (cmdBuffer != -1 && (value & 0xF0) != 0xD0) return;
    cmdBuffer = value;
    // A forced interrupt leaves the busy bit as it is, because interruptStart() uses it to tell an
    // idle controller from one with a command to break off.
    if ((value & 0xF0) == 0xD0) {
        arm(cmdTimer, cellDelay(8));
        return;
    }
    intrqCond = 0;
    // Busy has to be set before dropDRQ(): with busy clear, dropping a leftover DRQ would raise
    // INTRQ.
    status |= busyBit;
    dropDRQ();
    arm(cmdTimer, cellDelay(24));
}

// A second write within the delay is dropped and the first value wins, unlike sectorW(), where the
// last value wins and the delay keeps running from the first write.
void WD177x::trackW(uint8_t value) {
    if (!mr || trackBuffer != -1) return;
    trackBuffer = value;
    arm(trackTimer, cellDelay(8));
}

void WD177x::sectorW(uint8_t value) {
    if (!mr) return;
    sectorBuffer = value;
    if (!clock_.diskArmed(sectorTimer)) arm(sectorTimer, cellDelay(8));
}

// Storing a byte answers the pending request. takeByte() later picks it up and relies on DRQ being
// down to know that the host has delivered.
void WD177x::dataW(uint8_t value) {
    if (!mr) return;
    data = value;
    dropDRQ();
}

// When a command has ended with its last byte still unread, this read is what releases the held
// back INTRQ, through dropDRQ().
uint8_t WD177x::dataR() {
    dropDRQ();
    return data;
}

// ---- Control ----

void WD177x::masterReset(bool level) {
    if (!level && mr) {
        // The restore after release runs with this command byte: its low two bits pick the slowest
        // step rate, 30 ms, and bit 2 is clear, so there is no verify.
        command = 0x03;
        curLive.state = 0;
        mainState = subState = 0;
        sector = 1;
        status = 0;
        cmdBuffer = trackBuffer = sectorBuffer = -1;
        statusType1 = true;
        intrq = false;
        lastDir = 1;
        counter = 0;
        mr = false;
        if (intrqChanged) intrqChanged(false);
        drq = false;
        if (drqChanged) drqChanged(false);
        intrqCond = 0;
        liveAbort();
    } else if (level && !mr) {
        status |= busyBit;
        subState = initialRestore;
        // With a zero delay the restore still begins in timerFired(), not inside the caller;
        // doGeneric() recognises it by the initialRestore sub-step.
        arm(genTimer, DiskTime::zero());
        mr = true;
    }
}

// The old drive's callbacks are cleared first, so it can't go on driving this controller. The new
// ones capture this, so the controller must not move or die while a drive holds them. Null
// detaches.
void WD177x::installCallbacks(FluxDrive* drive) {
    if (floppy) {
        floppy->indexPulse = nullptr;
        floppy->readyChanged = nullptr;
    }
    floppy = drive;
    if (drive) {
        drive->indexPulse = [this](int state) { indexCallback(state); };
        drive->readyChanged = [this](bool state) { readyCallback(state); };
    }
}

// An absent drive counts as not ready, so plugging in a ready drive is a change that can trigger a
// ready interrupt, while swapping two ready drives reports nothing.
void WD177x::setFloppy(FluxDrive* drive) {
    if (drive == floppy) return;
    const bool before = floppy ? floppy->notReady() : true;
    installCallbacks(drive);
    const bool after = drive ? drive->notReady() : true;
    if (before != after) readyCallback(after);
}

// Attaches without reporting a ready change, so intrq and the interrupt conditions stay as they
// are.
void WD177x::restoreFloppy(FluxDrive* drive) { installCallbacks(drive); }

// ---- DRQ and INTRQ ----

void WD177x::raiseINTRQ() {
    intrq = true;
    if (intrqChanged) intrqChanged(true);
}

// A request that finds DRQ still up means the host missed a byte, and lost data is recorded. From
// then on no new request is raised for as long as that bit stays set, even after the host has
// dropped the old one.
void WD177x::setDRQ() {
    if (drq) {
        status |= lostDataBit;
    } else if (!(status & lostDataBit)) {
        drq = true;
        if (drqChanged) drqChanged(true);
    }
}

// Not busy with DRQ still up means commandEnd() held its interrupt back for the last byte, so it
// is raised now. The busy test keeps ordinary transfers from raising INTRQ on every byte.
void WD177x::dropDRQ() {
    if (!drq) return;
    if (!(status & busyBit) && !intrq) raiseINTRQ();
    drq = false;
    if (drqChanged) drqChanged(false);
}

void WD177x::commandEnd() {
    motorTimeout = 0;
    mainState = subState = 0;
    if (!(status & busyBit)) return;
    // A command written in the meantime is waiting on cmdTimer and has already claimed the busy
    // bit, so it must stay set.
    if (!clock_.diskArmed(cmdTimer)) status &= static_cast<uint8_t>(~busyBit);
    if (drq) {
        // With a byte still waiting for the host, INTRQ is left to dropDRQ(). After lost data the
        // request is withdrawn here instead and the interrupt follows at once.
        if (!(status & lostDataBit)) return;
        drq = false;
        if (drqChanged) drqChanged(false);
        // The callback can reenter the controller, so DRQ is tested again before the interrupt
        // goes out.
        if (drq) return;
    }
    raiseINTRQ();
}

// ---- Sequencer ----

void WD177x::timerFired(int timer) {
    liveSync();
    switch (timer) {
    case genTimer: doGeneric(); break;
    case cmdTimer: doCmdW(); break;
    case trackTimer:
        // A reset empties the buffer to -1 without touching the timer, so the timer may fire with
        // nothing to copy.
        if (trackBuffer >= 0) track = static_cast<uint8_t>(trackBuffer);
        trackBuffer = -1;
        break;
    case sectorTimer:
        if (sectorBuffer >= 0) sector = static_cast<uint8_t>(sectorBuffer);
        sectorBuffer = -1;
        break;
    default: return;
    }
    afterEvent();
}

// The engine goes first. The sequencer moves on only when the engine has stopped (state 0), and
// then finds the results in curLive.idbuf, curLive.crc and status.
void WD177x::afterEvent() {
    if (curLive.state != 0) {
        liveRun(DiskTime::never());
        if (curLive.state != 0) return;
    }
    generalContinue();
}

// Calling this after any event does no harm: a sub-step that is still waiting falls into the
// default case of its handler and returns.
void WD177x::generalContinue() {
    switch (mainState) {
    case restore:
    case seek:
    case stepCmd: seekContinue(); break;
    case readSector: readSectorContinue(); break;
    case readTrack: readTrackContinue(); break;
    case readID: readIDContinue(); break;
    case writeTrack: writeTrackContinue(); break;
    case writeSector: writeSectorContinue(); break;
    default: break;
    }
}

// Only a waiting sub-step changes. When the timer was armed by liveDelay() or liveRun(), subState
// names no wait and is left alone.
void WD177x::doGeneric() {
    switch (subState) {
    case settleWait: subState = settleDone; break;
    case protectWait: subState = protectDone; break;
    case loadWait: subState = loadDone; break;
    case stepWait: subState = stepDone; break;
    case verifyWait: subState = verifyDone; break;
    case initialRestore:
        lastDir = 1;
        status &= 0xC7;
        mainState = restore;
        subState = spinUpDone;
        statusType1 = true;
        seekContinue();
        break;
    default: break;
    }
}

void WD177x::doCmdW() {
    if (cmdBuffer < 0) return;
    command = static_cast<uint8_t>(cmdBuffer);
    cmdBuffer = -1;
    const int kind = command >> 4;
    auto typeI = [&](int64_t state) {
        // 0xC7 clears bits 3, 4 and 5, so error flags of an earlier command don't carry over into
        // this one.
        status &= 0xC7;
        mainState = state;
        subState = spinUpDone;
        statusType1 = true;
        seekContinue();
    };
    auto typeII = [&](int64_t state, uint8_t keep) {
        // A type II or III command on a drive that is not ready ends at once; mainState, the
        // status type and the old error bits are not set up for it.
        if (!ready()) {
            commandEnd();
            return;
        }
        // The mask says which bits survive: 0x83 keeps 7, 1 and 0, and 0x8B keeps bit 3 as well.
        status &= keep;
        mainState = state;
        subState = spinUpDone;
        statusType1 = false;
        if (state == writeTrack) formatLastByte = 0, formatLastByteCount = 0;
        generalContinue();
    };
    switch (kind) {
    case 0x0: lastDir = 1; typeI(restore); break;
    // lastDir 1 means towards track 0. With track 10 and data 3 it is 1 and the track counts down;
    // with equal values seekContinue() doesn't step at all.
    case 0x1: lastDir = track >= data ? 1 : 0; typeI(seek); break;
    case 0x2:
    // A plain step leaves lastDir alone and so repeats the direction of the previous seek or step.
    case 0x3: typeI(stepCmd); break;
    case 0x4:
    case 0x5: lastDir = 0; typeI(stepCmd); break;
    case 0x6:
    case 0x7: lastDir = 1; typeI(stepCmd); break;
    case 0x8:
    case 0x9: typeII(readSector, 0x83); break;
    case 0xA:
    case 0xB: typeII(writeSector, 0x83); break;
    case 0xC: typeII(readID, 0x8B); break;
    case 0xD: interruptStart(); break;
    case 0xE: typeII(readTrack, 0xEB); break;
    default: typeII(writeTrack, 0x8B); break;
    }
}

// Command bit 2 asks for a verify. The head then gets 15 ms to settle before an ID is read;
// otherwise the command goes straight to its end.
void WD177x::verifyTest() {
    if (command & 0x04) {
        subState = verifyWait;
        arm(genTimer, microseconds(15000));
    } else {
        subState = seekDone;
    }
}

// Runs from one wait to the next: it returns after arming genTimer or starting the engine, and is
// called again through generalContinue() when that has finished.
void WD177x::seekContinue() {
    // The low command bits pick the rate. For 0, 12000 cycles at 2 MHz are 12000 x 500 ns = 6 ms.
    const DiskTime stepDelay = DiskTime::fromCycles(kStepTimes[command & 3], 2'000'000);
    for (;;) {
        switch (subState) {
        case spinUpDone:
            // A restore already at track zero sends no step pulse but still waits one step time;
            // stepDone then sees the track zero line and sets the track register to 0.
            if (mainState == restore && floppy && floppy->atTrackZero()) {
                subState = stepWait;
                arm(genTimer, stepDelay);
                return;
            }
            if (mainState == seek && track == data) {
                verifyTest();
                continue;
            }
            counter = 0;
            subState = stepMove;
            continue;
        case stepMove:
            if (floppy) floppy->stepPulse(lastDir != 0);
            // A step command updates the track register only with bit 4 set. A seek does so in
            // stepDone, after the delay. The register wraps as a byte.
            if (mainState == stepCmd && (command & 0x10)) track = static_cast<uint8_t>(track + (lastDir ? -1 : 1));
            ++counter;
            subState = stepWait;
            arm(genTimer, stepDelay);
            return;
        case stepDone: {
            bool done = false;
            if (mainState == restore) {
                done = floppy && floppy->atTrackZero();
            } else if (mainState == seek) {
                track = static_cast<uint8_t>(track + (lastDir ? -1 : 1));
                done = track == data;
            } else {
                done = true;
            }
            // Stops a restore that never sees track zero, for example with no drive, after 255
            // steps. At 30 ms a step that takes 7.65 s, after which it goes on as if it had
            // arrived.
            if (!done && counter != 255) {
                subState = stepMove;
                continue;
            }
            if (mainState == restore) track = 0;
            verifyTest();
            continue;
        }
        case verifyDone: subState = seekDone; continue;
        case seekDone:
            if (!(command & 0x04)) {
                commandEnd();
                return;
            }
            if (ready()) {
                // From here counter no longer counts steps but index pulses; indexCallback() fails
                // the scan at the fifth.
                counter = 0;
                subState = idScan;
                liveStart(markSearch);
            } else {
                status |= seekErrorBit;
                commandEnd();
            }
            return;
        case idScan:
            // The verify compares the track byte alone, not side or sector. A wrong ID or a bad
            // checksum starts another search without resetting counter, so the index pulse limit
            // still holds.
            if (curLive.idbuf[0] != track) {
                liveStart(markSearch);
                return;
            }
            if (curLive.crc) {
                status |= crcBit;
                liveStart(markSearch);
                return;
            }
            commandEnd();
            return;
        case idScanFailed:
            status |= seekErrorBit;
            commandEnd();
            return;
        default: return;  // a wait is running
        }
    }
}

// idbuf holds track, side, sector and size code, then the checksum. The side counts only with
// command bit 1 set, and bit 3 is then the wanted side: 0x8A accepts side 1 only. The checksum is
// left to the caller.
bool WD177x::sectorMatches() const {
    if (curLive.idbuf[0] != track || curLive.idbuf[2] != sector) return false;
    if (!(command & 0x02)) return true;
    return (curLive.idbuf[1] & 1) == ((command >> 3) & 1);
}

// Types II and III with E set wait 30 ms for the head to settle before looking at
// the track; answers whether the command now waits for that timer.
bool WD177x::settleHead() {
    if (command & 0x04) {
        subState = settleWait;
        arm(genTimer, microseconds(30000));
        return true;
    }
    subState = settleDone;
    return false;
}

// Finds the matching ID, reads the data field behind it and, with command bit 4 set, goes on with
// the next sector number.
void WD177x::readSectorContinue() {
    for (;;) {
        switch (subState) {
        case spinUpDone:
            if (settleHead()) return;
            continue;
        case settleDone:
            subState = idScan;
            counter = 0;
            liveStart(markSearch);
            return;
        case idScan:
            if (sectorMatches()) {
                if (!curLive.crc) {
                    // Size code 2 gives 512 bytes. The mask keeps the result between 128 and 1024,
                    // whatever the disk says.
                    sectorSize = 128 << (curLive.idbuf[3] & 3);
                    subState = sectorRead;
                    // The engine starts again at the present moment, the end of the ID field, so
                    // dataMarkSearch counts its window of cells from there.
                    liveStart(dataMarkSearch);
                } else {
                    status |= crcBit;
                    liveStart(markSearch);
                }
            } else {
                liveStart(markSearch);
            }
            return;
        case idScanFailed:
            status |= notFoundBit;
            commandEnd();
            return;
        case sectorRead:
            if (curLive.crc) status |= crcBit;
            // A multiple read carries on until the next number isn't found within five index
            // pulses, or a data mark is missing. Both set notFoundBit, which here stops the loop.
            if ((command & 0x10) && !(status & notFoundBit)) {
                ++sector;
                subState = settleDone;
                continue;
            }
            commandEnd();
            return;
        default: return;
        }
    }
}

// Write protection is tested before the search, so a protected disk ends the command without
// looking for the sector. Its status bit appears 72.5 us later.
void WD177x::writeSectorContinue() {
    for (;;) {
        switch (subState) {
        case spinUpDone:
            if (settleHead()) return;
            continue;
        case settleDone:
            if (floppy && floppy->writeProtected()) {
                subState = protectWait;
                arm(genTimer, nanoseconds(72500));
                return;
            }
            subState = idScan;
            counter = 0;
            liveStart(markSearch);
            return;
        case protectDone:
            status |= protectBit;
            commandEnd();
            return;
        case idScan:
            if (sectorMatches()) {
                if (!curLive.crc) {
                    sectorSize = 128 << (curLive.idbuf[3] & 3);
                    subState = sectorWrite;
                    // The gap after the ID is read, not written: sectorGap counts its bytes,
                    // requests the first data byte and only then switches to writing.
                    liveStart(sectorGap);
                } else {
                    status |= crcBit;
                    liveStart(markSearch);
                }
            } else {
                liveStart(markSearch);
            }
            return;
        case idScanFailed:
            status |= notFoundBit;
            commandEnd();
            return;
        case sectorWrite:
            if (command & 0x10) {
                ++sector;
                // The next sector starts from spinUpDone, so the settling delay and the protection
                // test are repeated for it.
                subState = spinUpDone;
                continue;
            }
            commandEnd();
            return;
        default: return;
        }
    }
}

void WD177x::readIDContinue() {
    for (;;) {
        switch (subState) {
        case spinUpDone:
            if (settleHead()) return;
            continue;
        case settleDone:
            subState = idScan;
            counter = 0;
            liveStart(markSearch);
            return;
        // Nothing is compared: the first ID found is the answer. The engine has already passed its
        // six bytes to the host and set the checksum error bit if needed.
        case idScan: commandEnd(); return;
        case idScanFailed:
            status |= notFoundBit;
            commandEnd();
            return;
        default: return;
        }
    }
}

void WD177x::readTrackContinue() {
    for (;;) {
        switch (subState) {
        case spinUpDone:
            if (settleHead()) return;
            continue;
        case settleDone: subState = indexWait; return;
        case indexDone:
            // subState becomes trackDone before the engine starts, because the next index pulse
            // looks for it to stop the transfer. Reading therefore lasts from one index pulse to
            // the next.
            subState = trackDone;
            liveStart(trackData);
            return;
        case trackDone: commandEnd(); return;
        default: return;
        }
    }
}

void WD177x::writeTrackContinue() {
    for (;;) {
        switch (subState) {
        case spinUpDone:
            if (settleHead()) return;
            continue;
        case settleDone:
            if (floppy && floppy->writeProtected()) {
                subState = protectWait;
                arm(genTimer, nanoseconds(72500));
                return;
            }
            // The first byte is requested before the index pulse arrives, and the host has 96 us
            // to supply it. If DRQ is still up then, the command ends with lost data and nothing
            // is written.
            setDRQ();
            subState = loadWait;
            arm(genTimer, microseconds(96));
            return;
        case protectDone:
            status |= protectBit;
            commandEnd();
            return;
        case loadDone:
            if (drq) {
                status |= lostDataBit;
                dropDRQ();
                commandEnd();
                return;
            }
            subState = indexWait;
            return;
        case indexDone:
            subState = trackDone;
            liveStart(trackWriteByte);
            curPLL.writeStartTime = now();
            curPLL.writePosition = 0;
            return;
        case trackDone:
            dropDRQ();
            commandEnd();
            return;
        default: return;
        }
    }
}

void WD177x::interruptStart() {
    // A sector being written is finished first, checksum included; writeSectorByte() calls here
    // again at its end if delayInt is set.
    if (mainState == writeSector && subState == sectorWrite && curLive.state >= trackWriteByte &&
        curLive.state <= byteWritten) {
        delayInt = true;
        return;
    }
    delayInt = false;
    if (!(status & busyBit)) {
        statusType1 = true;
        dropDRQ();
    } else {
        curLive.tm = DiskTime::never();
        curLive.state = 0;
        curLive.nextState = -1;
        mainState = subState = 0;
        status &= static_cast<uint8_t>(~busyBit);
        motorTimeout = 0;
    }
    // The low four bits are conditions: 1 for becoming ready, 2 for becoming not ready, 4 for the
    // index pulse, 8 for at once. So 0xD0 ends a command silently, 0xD4 waits for the index and
    // 0xD8 interrupts here.
    intrqCond = command & 0x0F;
    if (!intrq && (intrqCond & 8)) raiseINTRQ();
}

void WD177x::indexCallback(int state) {
    liveSync();
    // The falling edge only synchronises the engine; the pulse counts once, on its rising edge.
    if (!state) return;
    switch (subState) {
    case 0:
        if (!intrq && (intrqCond & 4)) raiseINTRQ();
        break;
    case indexWait: subState = indexDone; break;
    case idScan:
        // The scan began with counter at 0 somewhere on the track, so the fifth pulse comes after
        // between four and five full turns.
        if (++counter == 5) {
            subState = idScanFailed;
            liveAbort();
        }
        break;
    case trackDone: liveAbort(); break;
    default: break;
    }
    afterEvent();
}

// The argument is true when the drive becomes not ready.
void WD177x::readyCallback(bool state) {
    if (!floppy) return;
    liveSync();
    if (!intrq && (((intrqCond & 1) && !state) || ((intrqCond & 2) && state))) raiseINTRQ();
}

// ---- Data separator ----

void WD177x::pllReset(bool fm, DiskTime time) {
    auto& p = curPLL;
    p.counter = 0;
    p.increment = 128;
    p.transitionTime = 0xFFFF;
    p.history = 0x80;
    p.slot = 0;
    p.phaseAdd = p.phaseSub = p.freqAdd = p.freqSub = 0;
    p.ctime = time;
    p.writeStartTime = DiskTime::never();
    p.writePosition = 0;
    const DiskTime period = nanoseconds(fm ? 250 : 125);
    // Slot end times are measured from the start of the cell, not added up slot by slot, so a cell
    // can be resumed from its slot number alone.
    for (size_t k = 0; k < delays.size(); ++k) delays[k] = period.times(static_cast<int64_t>(k + 1));
}

// Produces one cell: 1 if a transition fell into it, else 0. At the limit it returns -1 with slot
// and counter kept, so the next call goes on within the same cell.
int WD177x::pllGetNextBit(DiskTime& tm, DiskTime limit) {
    auto& p = curPLL;
    const DiskTime when = floppy ? floppy->nextTransition(p.ctime) : DiskTime::never();
    for (;;) {
        const DiskTime etime = p.ctime + delays[static_cast<size_t>(std::min<int64_t>(p.slot, 41))];
        if (etime > limit) return -1;
        // Records the counter at the first transition of the cell, as its phase. Any further one
        // in the same cell is ignored.
        if (p.transitionTime == 0xFFFF && !when.isNever() && etime >= when) p.transitionTime = p.counter;
        if (p.slot < 8) {
            const uint8_t mask = static_cast<uint8_t>(1u << p.slot);
            // A phase correction moves the counter by 98 more or less than the nominal 128 for one
            // slot, pulling the cell boundary towards the transitions without changing the lasting
            // rate.
            if (p.phaseAdd & mask) p.counter = static_cast<uint16_t>(p.counter + 226);
            else if (p.phaseSub & mask) p.counter = static_cast<uint16_t>(p.counter + 30);
            else p.counter = static_cast<uint16_t>(p.counter + p.increment);
            // A frequency correction does last. The increment stays within 117 to 140, and
            // pllInRange() holds loaded states to the same bounds.
            if ((p.freqAdd & mask) && p.increment < 140) ++p.increment;
            else if ((p.freqSub & mask) && p.increment > 117) --p.increment;
        } else {
            p.counter = static_cast<uint16_t>(p.counter + p.increment);
        }
        ++p.slot;
        tm = etime;
        if ((p.counter & 0x800) || p.slot >= 42) break;
    }
    int bit = 0;
    if (p.transitionTime == 0xFFFF) {
        p.phaseAdd = p.phaseSub = p.freqAdd = p.freqSub = 0;
    } else {
        bit = 1;
        // The ideal transition lies in mid cell, at 0x400. One at 0x380 has phase 3 and gets
        // kPha[3] = 1, a single fast slot in the next cell; one at 0x400 or above counts as late.
        const int c = (p.transitionTime >> 8) & 7;
        p.phaseAdd = kPha[c];
        p.phaseSub = kPhs[c];
        const bool late = p.transitionTime & 0x400;
        // The first transition after a reset picks a row that is 0 on its own side, so the rate
        // stays put. The second changes it only if it falls on the same side: two late ones use
        // row 2, late then early uses row 3, which has no entries for early phases.
        if (p.history & 0x80) p.history = late ? 0x80 : 0x83;
        else if (p.history & 0x40) p.history = static_cast<uint8_t>((p.history & 2) + (late ? 0 : 1));
        p.freqAdd = kFreqa[p.history & 3][c];
        p.freqSub = kFreqs[p.history & 3][c];
        p.history = static_cast<uint8_t>((p.history >> 1) | (late ? 2 : 0));
    }
    // The excess is carried into the next cell: 0x830 leaves 0x030. Clearing the counter would
    // lose phase.
    p.counter &= 0x7FF;
    p.ctime = tm;
    p.transitionTime = 0xFFFF;
    p.slot = 0;
    return bit;
}

// The writing counterpart of pllGetNextBit(). It returns true when the limit stops it inside a
// cell, false when the cell is complete, and makes no corrections.
bool WD177x::pllWriteNextBit(bool bit, DiskTime& tm, DiskTime limit) {
    auto& p = curPLL;
    if (p.writeStartTime.isNever()) {
        p.writeStartTime = p.ctime;
        p.writePosition = 0;
    }
    for (;;) {
        const DiskTime etime = p.ctime + delays[static_cast<size_t>(std::min<int64_t>(p.slot, 41))];
        if (etime > limit) return true;
        const uint16_t old = p.counter;
        p.counter = static_cast<uint16_t>(p.counter + p.increment);
        // The transition goes where the counter crosses mid cell. From 0 at increment 128 that is
        // the eighth slot, 1 us into a 2 us MFM cell. The bound keeps the index inside the 32
        // entries.
        if (bit && !(old & 0x400) && (p.counter & 0x400) && p.writePosition < 32) {
            if (p.writeBuffer.size() < 32) p.writeBuffer.assign(32, DiskTime::zero());
            p.writeBuffer[static_cast<size_t>(p.writePosition++)] = etime;
        }
        ++p.slot;
        tm = etime;
        if ((p.counter & 0x800) || p.slot >= 42) break;
    }
    p.counter &= 0x7FF;
    p.ctime = tm;
    p.slot = 0;
    return false;
}

// Hands the drive the window from writeStartTime to tm and opens the next one at tm. A window
// without transitions is passed on too; when no write is running, or the window is empty, nothing
// happens.
void WD177x::pllCommit(DiskTime tm) {
    auto& p = curPLL;
    if (p.writeStartTime.isNever() || p.writeStartTime == tm) return;
    if (floppy) floppy->writeFlux(p.writeStartTime, tm, p.writeBuffer, static_cast<size_t>(p.writePosition));
    p.writeStartTime = tm;
    p.writePosition = 0;
}

// Data bits sit at the even positions and clock bits at the odd ones. 0x4489 yields 0xA1, the sync
// mark whose missing clock makes it unlike ordinary data.
uint8_t WD177x::shiftRegData() const {
    uint8_t v = 0;
    for (int i = 7; i >= 0; --i) v = static_cast<uint8_t>((v << 1) | ((curLive.shiftReg >> (2 * i)) & 1));
    return v;
}

// Cells alternate between clock and data, starting with a clock cell after a reset or a mark. Only
// data cells enter dataReg and the checksum, and 16 counts of bitCounter make a byte. True means
// the limit was reached.
bool WD177x::readOneBit(DiskTime limit) {
    const int bit = pllGetNextBit(curLive.tm, limit);
    if (bit < 0) return true;
    curLive.shiftReg = (curLive.shiftReg << 1) | static_cast<uint32_t>(bit);
    ++curLive.bitCounter;
    if (curLive.dataSeparatorPhase) {
        curLive.dataReg = static_cast<uint8_t>((curLive.dataReg << 1) | bit);
        crcShift(curLive.crc, bit);
    }
    curLive.dataSeparatorPhase = !curLive.dataSeparatorPhase;
    return false;
}

bool WD177x::writeOneBit(DiskTime limit) {
    const bool bit = (curLive.shiftReg >> 15) & 1;
    if (pllWriteNextBit(bit, curLive.tm, limit)) return true;
    // bitCounter falls from 16, so it is odd on the data cells. Everything written feeds the
    // checksum as it goes out, not when it is loaded.
    if (curLive.bitCounter & 1) {
        if ((curLive.crc ^ curLive.shiftReg) & 0x8000) curLive.crc = static_cast<uint16_t>((curLive.crc << 1) ^ 0x1021);
        else curLive.crc = static_cast<uint16_t>(curLive.crc << 1);
    }
    curLive.shiftReg <<= 1;
    --curLive.bitCounter;
    return false;
}

void WD177x::liveWriteRaw(uint16_t raw, bool context) {
    curLive.shiftReg = raw;
    curLive.dataBitContext = context;
}

// A clock bit is written only between two 0 data bits, so the last bit of the previous byte
// matters. After a 0, the byte 0x4E becomes 0x9254.
void WD177x::liveWriteMFM(uint8_t byte) {
    bool prev = curLive.dataBitContext;
    uint16_t raw = 0;
    for (int i = 7; i >= 0; --i) {
        const bool d = (byte >> i) & 1;
        if (d) raw |= static_cast<uint16_t>(1u << (2 * i));
        else if (!prev) raw |= static_cast<uint16_t>(1u << (2 * i + 1));
        prev = d;
    }
    liveWriteRaw(raw, byte & 1);
}

// FM sets the clock bit in every cell pair: 0x00 becomes 0xAAAA and 0xFF becomes 0xFFFF.
void WD177x::liveWriteFM(uint8_t byte) {
    curLive.dataReg = byte;
    uint16_t raw = 0xAAAA;
    for (int i = 0; i < 8; ++i)
        if ((byte >> i) & 1) raw |= static_cast<uint16_t>(1u << (2 * i));
    liveWriteRaw(raw, byte & 1);
}

void WD177x::checkpoint() {
    // Flux is committed before the copy is taken. Otherwise a rollback would bring back a window
    // already handed to the drive and write it twice.
    pllCommit(curLive.tm);
    checkpointLive = curLive;
    checkpointPLL = curPLL;
}

// Takes back the engine's state alone, not data, status or DRQ. Bytes for the host are therefore
// delivered in states entered through liveDelay(), once the clock has really got there.
void WD177x::rollback() {
    curLive = checkpointLive;
    curPLL = checkpointPLL;
}

// Starts the engine at the present with a fresh separator, whose cell length follows dden at this
// moment. The checkpoint gives the first rollback a place to return to.
void WD177x::liveStart(int64_t state) {
    curLive.tm = now();
    curLive.state = state;
    curLive.nextState = -1;
    curLive.shiftReg = 0;
    curLive.crc = 0xFFFF;
    curLive.bitCounter = curLive.byteCounter = curLive.previousType = 0;
    curLive.dataSeparatorPhase = curLive.dataBitContext = false;
    curLive.dataReg = 0;
    pllReset(dden, curLive.tm);
    checkpoint();
    liveRun(DiskTime::never());
}

// The engine has reached curLive.tm, which lies ahead of the clock. It parks there, since
// liveRun() refuses to run with nextState set, and liveSync() enters the state when the timer
// fires.
void WD177x::liveDelay(int64_t state) {
    curLive.nextState = state;
    arm(genTimer, curLive.tm - now());
}

void WD177x::liveSync() {
    if (curLive.tm.isNever()) return;
    if (now() < curLive.tm) {
        // An event came before the time the engine had run ahead to. What it did beyond the
        // present is discarded and replayed from the checkpoint up to now.
        rollback();
        liveRun(now());
        pllCommit(curLive.tm);
    } else {
        pllCommit(curLive.tm);
        if (curLive.nextState != -1) curLive.state = curLive.nextState;
        if (curLive.state == 0) {
            pllCommit(curLive.tm);
            curLive.tm = DiskTime::never();
        }
    }
    // A delay that was not yet due is forgotten here; the next liveRun() comes to the same point
    // and arms it again.
    curLive.nextState = -1;
    pllCommit(curLive.tm);
    checkpoint();
}

// Stops the engine at the present: flux written up to now is kept and anything computed beyond it
// is dropped. idbuf and crc remain readable.
void WD177x::liveAbort() {
    if (!curLive.tm.isNever() && now() < curLive.tm) {
        rollback();
        liveRun(now());
    }
    pllCommit(curLive.tm);
    curPLL.writeStartTime = DiskTime::never();
    curLive.tm = DiskTime::never();
    curLive.state = 0;
    curLive.nextState = -1;
}

void WD177x::deliver() {
    data = curLive.dataReg;
    setDRQ();
}

uint8_t WD177x::takeByte() {
    // DRQ still up means the host supplied nothing in time. A zero is written in place of the byte
    // and the data register is cleared as well.
    if (drq) {
        status |= lostDataBit;
        data = 0;
        return 0;
    }
    return data;
}

// Runs ahead of the clock until a state needs the clock to catch up, the engine stops or the limit
// is reached. A state that hits the limit returns without moving on, so the next call resumes it.
void WD177x::liveRun(DiskTime limit) {
    auto& l = curLive;
    if (l.state == 0 || l.nextState != -1) return;
    if (limit.isNever()) {
        // The next index pulse can change what the command does, so the engine doesn't run past
        // it, and indexCallback() sets it going again. Without a coming pulse nothing else would
        // wake it, hence the 1 ms timer.
        if (floppy && !floppy->timeNextIndex().isNever()) {
            limit = floppy->timeNextIndex();
        } else {
            limit = now() + microseconds(1000);
            arm(genTimer, microseconds(1000));
        }
    }
    const bool mfm = !dden;
    for (;;) {
        switch (l.state) {
        case markSearch:
            if (readOneBit(limit)) return;
            if (mfm && (l.shiftReg & 0xFFFF) == 0x4489) {
                // The checksum after one 0xA1 from 0xFFFF, since the mark was recognised only
                // after its bits had gone by.
                l.crc = 0x443B;
                l.dataSeparatorPhase = false;
                l.bitCounter = 0;
                l.dataReg = shiftRegData();
                l.state = headerMarkCheck;
            } else if (!mfm && (l.shiftReg & 0x7FFFFF) == 0x2AF57E) {
                // The checksum after 0xFE from 0xFFFF: the table index is 0x01, and 0xFF00 ^
                // 0x1021 gives 0xEF21.
                l.crc = 0xEF21;
                l.dataSeparatorPhase = false;
                l.bitCounter = 0;
                l.dataReg = shiftRegData();
                l.state = mainState == readID ? idToHost : idToBuffer;
            }
            break;
        case headerMarkCheck:
            if (readOneBit(limit)) return;
            if (l.bitCounter & 15) break;
            // The first sync mark was matched in markSearch, so cells 16 and 32 must bring the
            // other two, and cell 48 the mark byte, which has to be 0xFE or 0xFF.
            if (l.bitCounter > 32) {
                if (l.dataReg < 0xFE) {
                    l.state = markSearch;
                } else {
                    l.bitCounter = 0;
                    l.state = mainState == readID ? idToHost : idToBuffer;
                }
            } else if ((l.shiftReg & 0xFFFF) != 0x4489) {
                l.state = markSearch;
            }
            break;
        case dataMarkCheck:
            if (readOneBit(limit)) return;
            if (l.bitCounter & 15) break;
            if (l.bitCounter > 32) {
                if ((l.dataReg & 0xFE) == 0xF8 || (l.dataReg & 0xFE) == 0xFA) {
                    l.bitCounter = 0;
                    if ((l.dataReg & 0xFE) == 0xF8) status |= deletedBit;
                    liveDelay(sectorData);
                } else {
                    liveDelay(dataMarkMissing);
                }
                return;
            }
            if ((l.shiftReg & 0xFFFF) != 0x4489) {
                liveDelay(dataMarkMissing);
                return;
            }
            break;
        case idToBuffer:
            if (readOneBit(limit)) return;
            if (l.bitCounter & 15) break;
            l.idbuf[static_cast<size_t>(l.bitCounter / 16 - 1)] = l.dataReg;
            // Six bytes make 96 cells: four of ID and two of checksum. The delay to state 0 stops
            // the engine when the clock arrives, and the sequencer then looks at idbuf.
            if (l.bitCounter == 96) {
                liveDelay(0);
                return;
            }
            break;
        case idToHost:
            if (readOneBit(limit)) return;
            if (l.bitCounter & 15) break;
            liveDelay(idByteToHost);
            return;
        case idByteToHost:
            deliver();
            // A read of an ID also leaves its first byte, the track, in the sector register.
            if (l.bitCounter == 16) sector = l.dataReg;
            if (l.bitCounter == 96) {
                l.state = 0;
                if (l.crc) status |= crcBit;
                return;
            }
            l.state = idToHost;
            checkpoint();
            break;
        case dataMarkSearch:
            if (readOneBit(limit)) return;
            if (mfm) {
                // The MFM data mark must lie between 448 and 688 cells after the ID, that is from
                // 28 bytes to just under 43. Earlier marks are ignored; at 689 the search gives
                // up.
                if (l.bitCounter >= 689) {
                    liveDelay(dataMarkMissing);
                    return;
                }
                if (l.bitCounter >= 448 && (l.shiftReg & 0xFFFF) == 0x4489) {
                    l.crc = 0x443B;
                    l.dataSeparatorPhase = false;
                    l.bitCounter = 0;
                    l.dataReg = shiftRegData();
                    l.state = dataMarkCheck;
                }
            } else {
                if (l.bitCounter >= 369) {
                    liveDelay(dataMarkMissing);
                    return;
                }
                static constexpr uint16_t marks[4] = {0xF56A, 0xF56B, 0xF56E, 0xF56F};
                // Each value is the checksum from 0xFFFF over the mark at the same index. The
                // first two marks, 0xF8 and 0xF9, are the deleted ones.
                static constexpr uint16_t crcs[4] = {0x8FE7, 0x9FC6, 0xAFA5, 0xBF84};
                if (l.bitCounter >= 176)
                    for (int i = 0; i < 4; ++i)
                        if ((l.shiftReg & 0xFFFF) == marks[i]) {
                            l.crc = crcs[i];
                            l.dataSeparatorPhase = false;
                            l.bitCounter = 0;
                            l.dataReg = shiftRegData();
                            if (i < 2) status |= deletedBit;
                            l.state = sectorData;
                            break;
                        }
            }
            break;
        case dataMarkMissing:
            status |= notFoundBit;
            l.state = 0;
            return;
        case sectorData: {
            if (readOneBit(limit)) return;
            if (l.bitCounter & 15) break;
            const int64_t n = l.bitCounter / 16;
            // Data bytes go to the host, while the two checksum bytes only pass through the
            // register. With 512 bytes, byte 513 is skipped and byte 514 ends the read.
            if (n <= sectorSize) {
                liveDelay(sectorDataByte);
                return;
            }
            if (n == sectorSize + 2) {
                liveDelay(0);
                return;
            }
            break;
        }
        case sectorDataByte:
            deliver();
            l.state = sectorData;
            // Taken after the delivery, so a replay can't hand the same byte to the host again.
            checkpoint();
            break;
        case trackData: {
            if (readOneBit(limit)) return;
            if (mfm) {
                const uint32_t raw = l.shiftReg & 0xFFFF;
                // A sync mark restarts the byte boundary at any point. If fewer than 9 cells had
                // come in since the last one, the fragment is dropped; with 9 or more a byte is
                // delivered.
                if (l.bitCounter != 16 && raw != 0x5224 && raw != 0x4489) break;
                const int64_t bits = l.bitCounter;
                l.dataSeparatorPhase = false;
                l.bitCounter = 0;
                l.dataReg = shiftRegData();
                if (bits >= 9) {
                    liveDelay(trackDataByte);
                    return;
                }
            } else {
                if ((l.shiftReg & 0x1FFFF) == 0xABD5) {
                    l.dataSeparatorPhase = false;
                    l.bitCounter = 10;
                    l.dataReg = 0xFF;
                } else if (l.bitCounter == 16) {
                    l.dataSeparatorPhase = false;
                    l.bitCounter = 0;
                    liveDelay(trackDataByte);
                    return;
                }
            }
            break;
        }
        case trackDataByte:
            deliver();
            l.state = trackData;
            checkpoint();
            break;
        case trackWriteByte:
            // One byte is taken and the next requested at once, so the host has the 16 cells of
            // this byte to answer, nominally 32 us in MFM.
            writeTrackByte();
            setDRQ();
            l.state = byteWrite;
            l.bitCounter = 16;
            checkpoint();
            break;
        case byteWrite:
            if (writeOneBit(limit)) return;
            if (l.bitCounter == 0) {
                liveDelay(byteWritten);
                return;
            }
            break;
        case byteWritten:
            if (subState == trackDone) {
                // One 0xF7 from the host writes two checksum bytes, and this is the second.
                // Sending the first shifted the register by eight: 0x1234 writes 0x12, becomes
                // 0x3400, and 0x34 goes out now.
                if (l.previousType == 1) {
                    l.previousType = 2;
                    if (mfm) liveWriteMFM(static_cast<uint8_t>(l.crc >> 8));
                    else liveWriteFM(static_cast<uint8_t>(l.crc >> 8));
                    l.state = byteWrite;
                    l.bitCounter = 16;
                    checkpoint();
                } else {
                    l.state = trackWriteByte;
                }
            } else if (subState == sectorWrite) {
                writeSectorByte();
                if (l.state == 0) return;
            } else {
                liveAbort();
                return;
            }
            break;
        case sectorGap:
            if (readOneBit(limit)) return;
            if (l.bitCounter == 16) {
                liveDelay(sectorGapByte);
                return;
            }
            break;
        case sectorGapByte: {
            l.state = sectorGap;
            l.bitCounter = 0;
            const int64_t n = l.byteCounter++;
            // n counts from 0, so DRQ rises after the second gap byte. If it is still up after the
            // tenth, the command stops before anything is written; writing starts after the 11th
            // byte in FM and the 22nd in MFM.
            if (n == 1) {
                setDRQ();
                checkpoint();
            } else if (n == 9 && drq) {
                status |= lostDataBit;
                l.state = 0;
                return;
            } else if ((!mfm && n == 10) || (mfm && n == 21)) {
                l.state = byteWrite;
                l.bitCounter = 16;
                l.byteCounter = 0;
                curPLL.writeStartTime = l.tm;
                curPLL.writePosition = 0;
                if (mfm) {
                    // This first zero byte leaves out its leading clock if the last data bit read
                    // was 1, as MFM requires.
                    liveWriteRaw((l.dataReg & 1) ? 0x2AAA : 0xAAAA, false);
                } else {
                    liveWriteRaw(0xAAAA, false);
                    l.dataReg = 0;
                }
            }
            break;
        }
        default: return;  // idle
        }
    }
}

// Turns one host byte into the cells to write. In a track write some values stand for marks or the
// checksum, and which ones do depends on the density.
void WD177x::writeTrackByte() {
    auto& l = curLive;
    const uint8_t byte = takeByte();
    if (byte == formatLastByte) {
        ++formatLastByteCount;
    } else {
        formatLastByte = byte;
        formatLastByteCount = 1;
    }
    const bool mfm = !dden;
    const int64_t previous = l.previousType;
    // Cleared for every byte, so only an 0xF7 marks the following one as the second half of a
    // checksum.
    l.previousType = 0;
    auto ordinary = [&](uint8_t b) {
        if (mfm) liveWriteMFM(b);
        else liveWriteFM(b);
    };
    switch (byte) {
    case 0xF5:
        if (mfm) {
            liveWriteRaw(0x4489, true);
            // The mark's own bits still pass through the checksum as it is written: 0x968B
            // followed by 0xA1 gives 0xCDB4, the value after three 0xA1 from 0xFFFF. Setting it on
            // every mark makes the result independent of how many are written.
            l.crc = 0x968B;
        } else {
            ordinary(byte);
        }
        break;
    case 0xF6:
        if (mfm) liveWriteRaw(0x5224, false);
        else ordinary(byte);
        break;
    case 0xF7:
        if (previous != 2) {
            l.previousType = 1;
            ordinary(static_cast<uint8_t>(l.crc >> 8));
        } else if (mfm) {
            liveWriteRaw(0x5515, true);
        } else {
            liveWriteRaw(0xFFBF, true);
        }
        break;
    case 0xF8:
    case 0xF9:
    case 0xFA:
    case 0xFB:
        if (mfm) {
            ordinary(byte);
        } else {
            static constexpr uint16_t raws[4] = {0xF56A, 0xF56B, 0xF56E, 0xF56F};
            liveWriteRaw(raws[byte - 0xF8], byte & 1);
            // Set before the mark goes out, so the checksum covers the mark byte too.
            l.crc = 0xFFFF;
        }
        break;
    case 0xFC:
        if (mfm) ordinary(byte);
        else liveWriteRaw(0xF77A, false);
        break;
    case 0xFE:
        if (mfm) {
            ordinary(byte);
        } else {
            liveWriteRaw(0xF57E, false);
            l.crc = 0xFFFF;
        }
        break;
    default: ordinary(byte); break;
    }
}

void WD177x::writeSectorByte() {
    auto& l = curLive;
    const bool mfm = !dden;
    // Byte 0 was written by sectorGapByte, so n starts at 1 here. In MFM with 512 bytes, 1 to 11
    // are zeros, 12 to 14 sync marks, 15 the data mark, 16 to 527 data, 528 and 529 the checksum,
    // and 530 a closing byte.
    const int64_t n = ++l.byteCounter, s = sectorSize;
    auto next = [&] {
        l.state = byteWrite;
        l.bitCounter = 16;
        checkpoint();
    };
    // The request for the following byte goes out as this one is loaded. The last data byte passes
    // false, because there is nothing more to ask for.
    auto dataByte = [&](bool request) {
        const uint8_t b = takeByte();
        if (mfm) liveWriteMFM(b);
        else liveWriteFM(b);
        if (request) setDRQ();
    };
    if (mfm) {
        if (n <= 11) liveWriteRaw(l.dataBitContext ? 0x2AAA : 0xAAAA, false);
        else if (n <= 14) liveWriteRaw(0x4489, true);
        else if (n == 15) {
            l.crc = 0xCDB4;
            liveWriteMFM((command & 1) ? 0xF8 : 0xFB);
        } else if (n <= s + 14) dataByte(true);
        else if (n == s + 15) dataByte(false);
        else if (n <= s + 17) liveWriteMFM(static_cast<uint8_t>(l.crc >> 8));
        else if (n == s + 18) liveWriteRaw(0x5555, true);
        else {
            // The remaining flux is committed and the write window closed before the engine stops.
            // A forced interrupt that waited for the sector is carried out here.
            pllCommit(l.tm);
            curPLL.writeStartTime = DiskTime::never();
            l.state = 0;
            if (delayInt) interruptStart();
            return;
        }
    } else {
        // FM is shorter: with 128 bytes, 1 to 5 are zeros, 6 the data mark, 7 to 134 data, 135 and
        // 136 the checksum, and 137 a closing byte.
        if (n <= 5) {
            liveWriteRaw(0xAAAA, false);
            l.dataReg = 0;
        } else if (n == 6) {
            l.crc = 0xFFFF;
            liveWriteRaw((command & 1) ? 0xF56A : 0xF56F, !(command & 1));
        } else if (n <= s + 5) dataByte(true);
        else if (n == s + 6) dataByte(false);
        else if (n <= s + 8) liveWriteFM(static_cast<uint8_t>(l.crc >> 8));
        else if (n == s + 9) {
            liveWriteRaw(0xFFFF, true);
            l.dataReg = 0xFF;
        } else {
            pllCommit(l.tm);
            curPLL.writeStartTime = DiskTime::never();
            l.state = 0;
            if (delayInt) interruptStart();
            return;
        }
    }
    // The checkpoint in next() comes after the byte has been taken, so a replay rewrites its cells
    // without asking takeByte() again.
    next();
}

// ---- State ----

namespace {

void saveTime(StateWriter& w, DiskTime t) {
    w.integer(t.seconds);
    w.integer(t.attoseconds);
}

DiskTime loadTime(StateReader& r) {
    DiskTime t;
    t.seconds = r.integer();
    t.attoseconds = r.integer();
    return t;
}

}  // namespace

// The order of fields is the format: loadLive() reads them back in the same sequence.
void WD177x::saveLive(StateWriter& w, const LiveInfo& l) {
    saveTime(w, l.tm);
    w.integer(l.state);
    w.integer(l.nextState);
    w.u32(l.shiftReg);
    w.u16(l.crc);
    w.integer(l.bitCounter);
    w.integer(l.byteCounter);
    w.integer(l.previousType);
    w.boolean(l.dataSeparatorPhase);
    w.boolean(l.dataBitContext);
    w.u8(l.dataReg);
    for (uint8_t b : l.idbuf) w.u8(b);
}

void WD177x::savePLL(StateWriter& w, const DigitalPLL& p) {
    w.u16(p.counter);
    w.u16(p.increment);
    w.u16(p.transitionTime);
    w.u8(p.history);
    w.integer(p.slot);
    w.u8(p.phaseAdd);
    w.u8(p.phaseSub);
    w.u8(p.freqAdd);
    w.u8(p.freqSub);
    saveTime(w, p.ctime);
    saveTime(w, p.writeStartTime);
    w.integer(p.writePosition);
    // Only the entries in use are saved, with writePosition before them as their count.
    for (int64_t i = 0; i < p.writePosition; ++i) saveTime(w, p.writeBuffer[static_cast<size_t>(i)]);
}

WD177x::LiveInfo WD177x::loadLive(StateReader& r) {
    LiveInfo l;
    l.tm = loadTime(r);
    l.state = r.integer();
    l.nextState = r.integer();
    l.shiftReg = r.u32();
    l.crc = r.u16();
    l.bitCounter = r.integer();
    l.byteCounter = r.integer();
    l.previousType = r.integer();
    const uint8_t phase = r.u8(), context = r.u8();
    // Flags are read as plain bytes, so a value other than 0 or 1 can be refused instead of turned
    // into true.
    if (phase > 1 || context > 1) r.fail();
    l.dataSeparatorPhase = phase;
    l.dataBitContext = context;
    l.dataReg = r.u8();
    for (auto& b : l.idbuf) b = r.u8();
    return l;
}

WD177x::DigitalPLL WD177x::loadPLL(StateReader& r) {
    DigitalPLL p;
    p.counter = r.u16();
    p.increment = r.u16();
    p.transitionTime = r.u16();
    p.history = r.u8();
    p.slot = r.integer();
    p.phaseAdd = r.u8();
    p.phaseSub = r.u8();
    p.freqAdd = r.u8();
    p.freqSub = r.u8();
    p.ctime = loadTime(r);
    p.writeStartTime = loadTime(r);
    const int64_t count = r.integer();
    // A save never buffers more than the 32 transitions of one byte's window.
    if (count < 0 || count > 32) {
        r.fail();
        return p;
    }
    p.writePosition = count;
    // The full 32 entries are set up even for a smaller count, as pllWriteNextBit() has them when
    // it goes on filling the buffer.
    if (count > 0) p.writeBuffer.assign(32, DiskTime::zero());
    for (int64_t i = 0; i < count && r.ok(); ++i) p.writeBuffer[static_cast<size_t>(i)] = loadTime(r);
    return p;
}

namespace {

// A time a running engine may hold: never, or within half a second of the present. It
// never runs more than a revolution (0.2 s) ahead, and a rollback replays bit by bit
// from its checkpoint, so a time far away would take that long to tick through.
bool near(DiskTime t, DiskTime present, bool allowNever = true) {
    if (!t.valid()) return false;
    if (t.isNever()) return allowNever;
    const DiskTime span{0, 500'000'000'000'000'000};
    // The span is added on both sides in turn, never subtracted, so a present near zero doesn't
    // give a negative time.
    return t + span >= present && t <= present + span;
}

bool liveStateKnown(int64_t s) { return s == 0 || (s >= 33 && s <= 49); }

}  // namespace

// The bounds leave room above real use: a 1024-byte sector with its checksum is 16416 cells
// against 17472 allowed, and byteCounter ends at 1043 against 1100.
bool WD177x::liveInRange(const LiveInfo& l, DiskTime present, bool active) const {
    return (active ? near(l.tm, present) : l.tm.valid()) && liveStateKnown(l.state) &&
           (l.nextState == -1 || liveStateKnown(l.nextState)) &&
           l.bitCounter >= 0 && l.bitCounter <= 17 * 1024 + 64 && l.byteCounter >= 0 && l.byteCounter <= 1100 &&
           l.previousType >= 0 && l.previousType <= 2;
}

bool WD177x::pllInRange(const DigitalPLL& p, DiskTime present, bool active) const {
    // An idle engine's times are old and unused: the next start sets them all afresh.
    auto time = [&](DiskTime t, bool allowNever) { return active ? near(t, present, allowNever) : t.valid(); };
    // These are the limits the separator keeps between calls: the counter is masked to 0x7FF, the
    // increment stays in its band and slot 42 always ends the cell. A slot or position outside
    // them would index past the tables.
    bool ok = p.counter < 0x800 && p.increment >= 117 && p.increment <= 140 &&
              (p.transitionTime == 0xFFFF || p.transitionTime < 0x800) && p.slot >= 0 && p.slot < 42 &&
              time(p.ctime, false) && time(p.writeStartTime, true);
    for (int64_t i = 0; i < p.writePosition && ok; ++i) ok = time(p.writeBuffer[static_cast<size_t>(i)], false);
    return ok;
}

void WD177x::save(StateWriter& w) const {
    w.boolean(dden);
    w.boolean(statusType1);
    w.boolean(intrq);
    w.boolean(drq);
    w.boolean(mr);
    w.integer(mainState);
    w.integer(subState);
    w.u8(command);
    w.u8(track);
    w.u8(sector);
    w.u8(data);
    w.u8(status);
    w.u8(intrqCond);
    w.integer(lastDir);
    w.integer(counter);
    w.integer(motorTimeout);
    w.integer(sectorSize);
    w.integer(cmdBuffer);
    w.integer(trackBuffer);
    w.integer(sectorBuffer);
    saveLive(w, curLive);
    saveLive(w, checkpointLive);
    w.u8(formatLastByte);
    w.integer(formatLastByteCount);
    w.boolean(delayInt);
    savePLL(w, curPLL);
    savePLL(w, checkpointPLL);
    // One period is enough, since the other delays are multiples of the first.
    saveTime(w, delays[0]);
}

// Reads everything into locals, checks it, and only then assigns, so a refused state leaves the
// controller as it was. The order of reads must match save().
void WD177x::load(StateReader& r) {
    const std::array<uint8_t, 5> flags{r.u8(), r.u8(), r.u8(), r.u8(), r.u8()};
    const int64_t main = r.integer(), sub = r.integer();
    std::array<uint8_t, 6> regs{};
    for (auto& v : regs) v = r.u8();
    std::array<int64_t, 7> ints{};
    for (auto& v : ints) v = r.integer();
    const LiveInfo live = loadLive(r), liveCheckpoint = loadLive(r);
    const uint8_t lastByte = r.u8();
    const int64_t lastCount = r.integer();
    const uint8_t delayed = r.u8();
    if (!r.ok()) return;
    const DigitalPLL pll = loadPLL(r);
    if (!r.ok()) return;
    const DigitalPLL pllCheckpoint = loadPLL(r);
    const DiskTime period = loadTime(r);
    if (!r.ok()) return;
    // Saved times are judged against the present, so the clock has to show the restored time
    // before this is called.
    const DiskTime present = now();
    const auto [dir, count, timeout, size, cmdBuf, trackBuf, sectorBuf] = ints;
    bool bad = delayed > 1 || main < 0 || main > 8 || !(sub == 0 || (sub >= 11 && sub <= 31)) || dir < 0 || dir > 1 ||
               count < 0 || count > 255 || timeout < 0 || timeout > 1'000'000 ||
               !(size == 0 || size == 128 || size == 256 || size == 512 || size == 1024) || cmdBuf < -1 ||
               cmdBuf > 255 || trackBuf < -1 || trackBuf > 255 || sectorBuf < -1 || sectorBuf > 255 ||
               lastCount < 0 || lastCount > 1'000'000 || !liveInRange(live, present, true) ||
               !liveInRange(liveCheckpoint, present, !live.tm.isNever()) ||
               !pllInRange(pll, present, !live.tm.isNever()) ||
               !pllInRange(pllCheckpoint, present, !live.tm.isNever()) ||
               // No period yet only before the engine first ran.
               (period.isZero() ? !live.tm.isNever() : period != nanoseconds(125) && period != nanoseconds(250)) ||
               (live.tm.isNever() && (live.state != 0 || live.nextState != -1));
    for (uint8_t f : flags) bad = bad || f > 1;
    if (bad) {
        r.fail();
        return;
    }
    // The lines are set directly, without calling intrqChanged or drqChanged, so whoever loads the
    // state has to restore the other ends of those lines.
    dden = flags[0];
    statusType1 = flags[1];
    intrq = flags[2];
    drq = flags[3];
    mr = flags[4];
    mainState = main;
    subState = sub;
    command = regs[0];
    track = regs[1];
    sector = regs[2];
    data = regs[3];
    status = regs[4];
    intrqCond = regs[5];
    lastDir = dir;
    counter = count;
    motorTimeout = timeout;
    sectorSize = size;
    cmdBuffer = cmdBuf;
    trackBuffer = trackBuf;
    sectorBuffer = sectorBuf;
    curLive = live;
    checkpointLive = liveCheckpoint;
    formatLastByte = lastByte;
    formatLastByteCount = lastCount;
    delayInt = delayed;
    curPLL = pll;
    checkpointPLL = pllCheckpoint;
    // Rebuilds the table as pllReset() does. A zero period, from an engine that has never run,
    // gives zeros until the next start fills it.
    for (size_t k = 0; k < delays.size(); ++k) delays[k] = period.times(static_cast<int64_t>(k + 1));
}

}  // namespace vantile::chips
