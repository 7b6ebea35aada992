// The uPD72065 model of UPD765: timed events run by `advance`, four drives behind the
// machine's drive-select register, DMA requests, terminal count, SCAN and multi-track.
#include "chips/upd765/UPD765.hpp"

#include <algorithm>

namespace vantile::chips {

namespace {
// C++ gives % the sign of the dividend, so a negative remainder is lifted by m: floorMod(-3, 10)
// is 7. The result lies in 0..m-1 for positive m, which keeps angles valid for times before
// spinStart.
int64_t floorMod(int64_t a, int64_t m) {
    const int64_t r = a % m;
    return r < 0 ? r + m : r;
}
// Size code to bytes: 0 gives 128, 2 gives 512, and anything from 7 up is held at 16384, so a wild
// N byte cannot cause an oversized shift or buffer.
int64_t sectorBytes(int n) { return int64_t{128} << std::min(n, 7); }
}  // namespace

// Readiness is that of the drive in the select register, not of the unit named in a command.
// readyHeld overrides disc, motor and spin-up time alike.
bool UPD765::isReady(int64_t at) const {
    if (readyHeld) return true;
    const Drive& d = drives[static_cast<size_t>(selected)];
    return d.disc && motorOn && at >= d.readyAt;
}

// Clocks since the last index pulse, 0..revolution-1. Adding revolution - rotation(at) to a time
// gives the next index, a full turn away when the head is exactly on it.
int64_t UPD765::rotation(int64_t at) const { return floorMod(at - spinStart, revolution); }

// Two levels are kept: irq is the latched request, line is what the machine sees. Outside DMA mode
// a byte waiting for the CPU also drives the line, so code that changes dataPending, wantByte or
// gotByte calls setIRQ(irq) to recompute the line with the latch unchanged. The callback runs on
// changes of level only.
void UPD765::setIRQ(bool x) {
    irq = x;
    bool out = irq;
    if (phase == Phase::execution && !dmaMode()) out = out || dataPending || (wantByte && !gotByte);
    if (out != line) {
        line = out;
        if (onInterrupt) onInterrupt(out);
    }
}

void UPD765::raise() {
    irq = true;
    if (!line) {
        line = true;
        if (onInterrupt) onInterrupt(true);
    }
}

void UPD765::startResult(std::initializer_list<uint8_t> bytes) {
    phase = Phase::result;
    putResults(bytes);
}

// Earliest of the running stage, the seeks in progress and the ready poll. The poll counts only in
// the idle phase, so a command or an unread result holds it off.
int64_t UPD765::nextEvent() const {
    int64_t t = stageTime;
    for (const Unit& u : units)
        if (u.seek != 0) t = std::min(t, u.nextStep);
    if (phase == Phase::idle) t = std::min(t, nextPoll);
    return t;
}

// Runs every event due up to and including `to` in time order, setting now to each event's own
// time so that handlers see exact clocks. On a tie the stage goes first, then the lowest seeking
// unit, then the poll. Every handler must move its own event time on, or this loop would not end.
void UPD765::advance(int64_t to) {
    for (;;) {
        const int64_t t = nextEvent();
        if (t > to) {
            // A caller passing an earlier time does not turn the clock back.
            now = std::max(now, to);
            // nextPoll goes stale while the phase is not idle. Left in the past, it would run on
            // the return to idle and pull now backwards.
            if (nextPoll < now) nextPoll = now + 10240;
            return;
        }
        now = t;
        if (t == stageTime) {
            runStage(t);
            continue;
        }
        int n = -1;
        for (int i = 0; i < 4 && n < 0; ++i)
            if (units[static_cast<size_t>(i)].seek != 0 && units[static_cast<size_t>(i)].nextStep == t) n = i;
        if (n >= 0)
            step(n, t);
        else
            poll(t);
    }
}

// Main status while executing: 0x80 byte wanted or ready, 0x40 direction towards the CPU, 0x20
// non-DMA execution, 0x10 busy. A read byte waiting gives 0xF0, a write byte wanted 0xB0, and
// between bytes it is 0x30.
uint8_t UPD765::timedExecutionStatus() const {
    if (dmaMode()) return 0x10;
    return dataPending ? 0xF0 : (wantByte && !gotByte) ? 0xB0 : 0x30;
}

uint8_t UPD765::timedExecutionRead() {
    if (dmaMode() || !dataPending) return 0xFF;
    dataPending = false;
    setIRQ(irq);
    return dataByte;
}

// A byte that was not asked for, or a second one before the stage has taken the first, is ignored.
void UPD765::timedExecutionWrite(uint8_t value) {
    if (dmaMode() || !wantByte || gotByte) return;
    dataByte = value;
    gotByte = true;
    setIRQ(irq);
}

void UPD765::driveSelect(uint8_t value, int64_t at) {
    // Events due before the write must run with the old drive and data rate, so time is brought up
    // to date before anything changes.
    advance(at);
    selected = value & 3;
    if (value & 0x10)
        byteClocks = 266, rate = 300000;
    else
        byteClocks = 160, rate = 500000;
    const bool on = (value & 0x80) != 0;
    // Only a change of the motor bit restarts the rotation and the spin-up. Rewriting the register
    // with the motor still on leaves readiness alone.
    if (on != motorOn) {
        motorOn = on;
        if (on) spinStart = now;
        for (Drive& d : drives) d.readyAt = on && d.disc ? now + revolution : never;
    }
}

void UPD765::insert(FloppyDisc* disc, int drive, int64_t at) {
    Drive& d = drives[static_cast<size_t>(drive & 3)];
    d.disc = disc;
    // Ready one clock after the second index pulse to come, so between one and two revolutions
    // after insertion. With the motor off it stays never until driveSelect starts the motor.
    d.readyAt = disc && motorOn ? at - floorMod(at - spinStart - 1, revolution) + 2 * revolution : never;
}

// Full reset: softReset plus the state that softReset keeps, namely the step and head timings,
// drive selection, motor, data rate, head positions and each unit's cylinder count.
void UPD765::resetTimed(int64_t at) {
    spec = 0;
    selected = 0;
    motorOn = readyHeld = false;
    byteClocks = 160;
    rate = 500000;
    for (Drive& d : drives) d.cylinder = 0, d.readyAt = never;
    for (Unit& u : units) u.pcn = 0;
    spinStart = at;
    softReset(at);
}

void UPD765::softReset(int64_t time) {
    phase = Phase::idle;
    commandCount = resultIndex = resultCount = 0;
    stageTime = never;
    dataPending = wantByte = tcDone = false;
    driveBusy = 0;
    stage = Stage::idle;
    for (int n = 0; n < 4; ++n) {
        Unit& u = units[static_cast<size_t>(n)];
        u.seek = 0;
        u.arriving = false;
        u.nextStep = never;
        u.st0 = static_cast<uint8_t>(n);
        u.st0Filled = false;
        // With ready cleared, the poll 1000 clocks later sees a change on all four units if the
        // selected drive is ready, and reports it.
        u.ready = false;
    }
    // Comes after the phase and byte flags are cleared, since setIRQ derives the line from them.
    setIRQ(false);
    nextPoll = time + 1000;
}

bool UPD765::dmaRead(uint8_t& byte) {
    if (!dataPending) return false;
    dataPending = false;
    byte = dataByte;
    return true;
}

void UPD765::dmaWrite(uint8_t byte) {
    if (wantByte && !gotByte) {
        dataByte = byte;
        gotByte = true;
    }
}

// Only sets a flag. The stages go on through the rest of the sector at their usual pace without
// transferring more, and sectorEnd or formatSector then ends the command.
void UPD765::terminalCount() {
    if (phase == Phase::execution) tcDone = true;
}

// Specify, sense and seek commands are settled here and return. Other commands enter the execution
// phase and continue through runStage.
void UPD765::timedExecute(int64_t at) {
    unit = command[1] & 3;
    Unit& u = units[static_cast<size_t>(unit)];
    const bool ready = isReady(at);
    switch (command[0]) {
    case 0x03:
        // High byte: step rate in the top four bits, head unload time in the low four. Low byte:
        // head load time in bits 7-1.
        spec = static_cast<uint16_t>(command[1] << 8 | command[2]);
        phase = Phase::idle;
        return;
    case 0x04: {
        u.ready = ready;
        const Drive& d = drives[static_cast<size_t>(selected)];
        startResult({static_cast<uint8_t>((command[1] & 7) | 0x08 | (ready ? 0x20 : 0) | (d.cylinder == 0 ? 0x10 : 0))});
        return;
    }
    case 0x07:
    case 0x0F:
        // The controller is idle again at once. The head moves through step events that advance
        // runs whatever the phase, so several units can seek together.
        phase = Phase::idle;
        u.st0 = static_cast<uint8_t>(unit);
        u.ready = ready;
        if (ready) {
            u.seek = command[0] == 0x07 ? 2 : 1;
            u.target = command[0] == 0x07 ? 0 : command[2];
            u.stepsLeft = 255;
            u.nextStep = at;
        } else {
            u.st0 |= 0x68;
            endSeek(static_cast<int>(unit));
        }
        return;
    case 0x08:
        // Hands out one pending seek or poll status per call, lowest unit first. 0x80 answers a
        // call with nothing pending.
        for (int n = 0; n < 4; ++n) {
            Unit& v = units[static_cast<size_t>(n)];
            if (v.st0Filled) {
                v.st0Filled = false;
                startResult({v.st0, static_cast<uint8_t>(v.pcn)});
                return;
            }
        }
        startResult({0x80});
        return;
    default: break;
    }
    // Drops the multi-track, MFM and skip bits, so 0xE6 and 0x46 both give kind 0x06. Multi-track
    // is read from command[0] later.
    kind = command[0] & 0x1F;
    phase = Phase::execution;
    tcDone = false;
    st1 = st2 = 0;
    u.st0 = command[1] & 7;
    dataPending = wantByte = gotByte = false;
    if (ready) {
        u.ready = true;
        scanMet = false;
        stage = Stage::headLoad;
        // Head load time in clocks, skipped while the head is still down from the last command.
        // 5000000000 / rate is 10000 clocks at 500 kbit/s, so a low byte of 0x10 waits 160000. The
        // product is formed in 64 bits before the division.
        stageTime = at + (at < headLoadedUntil ? 0 : (spec & 0xFE) * int64_t{5000000000} / rate);
    } else {
        // Abnormal end, drive not ready. The stage is still idle here, so timedFinish leaves the
        // head unload time as it was.
        u.st0 |= 0x48;
        timedFinish(at);
    }
}

void UPD765::endSeek(int n) {
    Unit& u = units[static_cast<size_t>(n)];
    u.seek = 0;
    u.arriving = false;
    u.nextStep = never;
    u.st0Filled = true;
    driveBusy |= static_cast<uint8_t>(1 << n);
    raise();
}

// Common end of the execution commands, good or bad. The result takes C, H, R and N straight from
// command[2..5], so the stages must have updated those bytes before calling.
void UPD765::timedFinish(int64_t at) {
    if (stage != Stage::idle) {
        const int hut = spec >> 8 & 15;
        // An unload time of 0 counts as 16. At 500 kbit/s one unit is 160000 clocks, so 0 keeps
        // the head down for 2560000.
        headLoadedUntil = at + (hut ? hut : 16) * int64_t{80000000000} / rate;
    }
    stage = Stage::idle;
    stageTime = never;
    dataPending = wantByte = false;
    startResult({units[static_cast<size_t>(unit)].st0, st1, st2, command[2], command[3], command[4], command[5]});
    raise();
}

// One step event for unit n. The cylinder count belongs to the unit, but the head that moves is
// that of the selected drive. Reaching the goal sets arriving and books one more short wait, after
// which the seek end is reported.
void UPD765::step(int n, int64_t at) {
    Unit& u = units[static_cast<size_t>(n)];
    Drive& d = drives[static_cast<size_t>(selected)];
    if (u.arriving) {
        u.st0 |= static_cast<uint8_t>(n | 0x20);
        endSeek(n);
        return;
    }
    // A higher step rate value means faster steps: 13 at 500 kbit/s gives 3 * 10000 + 25 = 30025
    // clocks.
    const int64_t stepClocks = (16 - (spec >> 12)) * int64_t{5000000000} / rate + 25;
    if (u.seek == 2) {
        u.stepsLeft -= 1;
        if (d.cylinder == 0) {
            u.pcn = 0;
            u.arriving = true;
            u.nextStep = at + 200;
        } else if (u.stepsLeft < 1) {
            u.st0 |= static_cast<uint8_t>(n | 0x70);
            endSeek(n);
        } else {
            d.cylinder -= 1;
            u.nextStep = at + stepClocks;
        }
        return;
    }
    if (u.pcn == u.target) {
        u.arriving = true;
        u.nextStep = at + 100;
        return;
    }
    const int dir = u.target > u.pcn ? 1 : -1;
    u.pcn += dir;
    // The head stops at the mechanical limits while pcn goes on counting: from cylinder 0, a seek
    // to 90 ends with pcn 90 and the head on 84. Searches use the real position.
    d.cylinder = std::clamp<int64_t>(d.cylinder + dir, 0, 84);
    u.nextStep = at + stepClocks;
}

// All four units are compared with the same selected drive. After a reset with a ready drive they
// take statuses C0, C1, C2 and C3 under a single interrupt, and the host fetches them one by one.
// A status not yet fetched is not overwritten.
void UPD765::poll(int64_t at) {
    nextPoll = at + 10240;
    const bool ready = isReady(at);
    const uint8_t code = ready ? 0xC0 : 0xC8;
    bool any = false;
    for (int n = 0; n < 4; ++n) {
        Unit& u = units[static_cast<size_t>(n)];
        if (u.ready == ready) continue;
        u.ready = ready;
        if (!u.st0Filled) {
            u.st0 = static_cast<uint8_t>(code | n);
            u.st0Filled = true;
            any = true;
        }
    }
    if (any) raise();
}

// Picks the ID that next passes the head after `at`. If none arrives by searchEnds, it books
// sectorEnd with sectorIndex -1, which ends the command as failed at the time the search would
// have run out.
void UPD765::searchNextID(int64_t at) {
    const Drive& d = drives[static_cast<size_t>(selected)];
    const int cyl = static_cast<int>(d.cylinder), side = commandHead();
    const int count = d.disc ? d.disc->sectorCount(cyl, side) : -1;
    const int64_t p = rotation(at);
    int best = -1;
    int64_t bestTime = 0;
    for (int i = 0; i < count; ++i) {
        int64_t dt = floorMod((d.disc->idPosition(cyl, side, i) + 6) * byteClocks, revolution) - p;
        // An ID exactly under the head counts as a full turn away. Otherwise findID would find the
        // ID it has just rejected again at the same instant, for ever.
        if (dt < 1) dt += revolution;
        if (best < 0 || at + dt < bestTime) best = i, bestTime = at + dt;
    }
    if (best >= 0 && bestTime <= searchEnds) {
        sectorIndex = best;
        stage = kind == 0x0A ? Stage::readIDFound : Stage::findID;
        stageTime = bestTime;
    } else {
        stage = Stage::sectorEnd;
        stageTime = std::max(at, searchEnds);
        sectorIndex = -1;
        // A track without IDs, or a drive without a disc (count -1), also reports a missing
        // address mark.
        if (count <= 0) st1 |= 0x01;
    }
}

// dataPending is set before the DMA callback, so the callback can already collect the byte with
// dmaRead.
void UPD765::offer(uint8_t byte) {
    dataByte = byte;
    dataPending = true;
    if (dmaMode()) {
        if (onDRQ) onDRQ();
    } else {
        setIRQ(irq);
    }
}

// Asks the host for the next byte. After terminal count nobody is asked and the byte counts as
// delivered: 0 for writes and formats, the old value for scans, which no longer compare it.
void UPD765::request(bool zeroOnTC) {
    wantByte = true;
    gotByte = false;
    if (tcDone) {
        gotByte = true;
        if (zeroOnTC) dataByte = 0;
        return;
    }
    if (dmaMode()) {
        if (onDRQ) onDRQ();
    } else {
        setIRQ(irq);
    }
}

// False means the host was too late: the command has already ended with an overrun and the result
// phase has begun, so the caller must return without touching the stage.
bool UPD765::takeByte() {
    if (gotByte) return true;
    if (tcDone) {
        dataByte = 0;
        return true;
    }
    units[static_cast<size_t>(unit)].st0 |= 0x40;
    st1 |= 0x10;
    wantByte = false;
    timedFinish(now);
    return false;
}

// Runs the stage that is due at `at`. Each path has to set a later stageTime or end the command,
// because advance calls again as long as the time is due.
void UPD765::runStage(int64_t at) {
    const Drive& d = drives[static_cast<size_t>(selected)];
    const int cyl = static_cast<int>(d.cylinder), side = commandHead();
    switch (stage) {
    case Stage::idle: stageTime = never; return;
    case Stage::headLoad:
        if (kind == 0x0D) {
            stage = Stage::formatWait;
            stageTime = at + revolution - rotation(at);
            return;
        }
        // The search lasts until the second index pulse from here: a quarter turn into the track,
        // that leaves 1.75 turns.
        searchEnds = at - rotation(at) + 2 * revolution;
        // No data is assumed from the start and cleared when an ID matches, so a search that runs
        // out reports it without further work.
        st1 |= 0x04;
        searchNextID(at);
        return;
    case Stage::findID: {
        if (!d.disc) {  // taken out while its sector was on the way
            searchNextID(at);
            return;
        }
        const auto id = d.disc->sectorID(cyl, side, static_cast<int>(sectorIndex));
        // Command 0x02 takes whichever ID comes next. The others need all four ID bytes to match;
        // a differing cylinder is noted in ST2, with the bad cylinder bit added when the ID holds
        // 0xFF.
        if (kind != 0x02 && (id.c != command[2] || id.h != command[3] || id.r != command[4] || id.n != command[5])) {
            if (id.c != command[2]) st2 |= id.c == 0xFF ? 0x12 : 0x10;
            searchNextID(at);
            return;
        }
        st1 &= ~0x04;
        st2 &= ~0x10;
        bytePos = 0;
        // With N 0 the length is the command's DTL byte; otherwise it follows from N.
        byteCount = command[5] == 0 ? command[8] : sectorBytes(command[5]);
        int64_t ds = floorMod(d.disc->dataPosition(cyl, side, static_cast<int>(sectorIndex)) * byteClocks, revolution) -
                     rotation(at);
        if (ds < 1) ds += revolution;
        const int64_t s = at + ds;
        const bool scan = kind == 0x11 || kind == 0x19 || kind == 0x1D;
        const bool write = kind == 0x05 || kind == 0x09;
        if (scan || !write) {
            buffer = d.disc->readSector(cyl, side, static_cast<int>(sectorIndex));
            // Fits the sector to the requested length: a shorter one is padded with zeros, a
            // longer one cut.
            buffer.resize(static_cast<size_t>(byteCount), 0);
        } else {
            buffer.assign(static_cast<size_t>(byteCount), 0);
        }
        if (scan) {
            scanFailed = false;
            scanEqual = true;
            wantByte = false;
            stage = Stage::scanData;
            // Scans and writes start one byte time before the data field, so that the first byte
            // can be requested and is there when the field begins. Reads start one byte time after
            // it, once the first byte has passed.
            stageTime = s - byteClocks;
        } else if (write) {
            wantByte = false;
            stage = Stage::writeData;
            stageTime = s - byteClocks;
        } else {
            stage = Stage::readData;
            stageTime = s + byteClocks;
        }
        if (kind == 0x0C) st2 |= 0x40;
        return;
    }
    case Stage::readData:
        // The previous byte was not collected within one byte time: overrun.
        if (dataPending && !tcDone) {
            dataPending = false;
            units[static_cast<size_t>(unit)].st0 |= 0x40;
            st1 |= 0x10;
            timedFinish(at);
            return;
        }
        if (!tcDone && bytePos < static_cast<int64_t>(buffer.size())) offer(buffer[static_cast<size_t>(bytePos)]);
        ++bytePos;
        if (bytePos < byteCount) {
            stageTime = at + byteClocks;
        } else {
            stage = Stage::sectorEnd;
            stageTime = at + 2 * byteClocks;
        }
        return;
    case Stage::writeData:
    case Stage::scanData: {
        const bool scan = stage == Stage::scanData;
        // First visit for this sector: only request a byte. Later visits take the byte asked for
        // before and request the next one.
        if (!wantByte && bytePos == 0) {
            request(!scan);
            stageTime = at + byteClocks;
            return;
        }
        if (!takeByte()) return;
        const uint8_t h = dataByte;
        // DTL 0 with N 0 asks for no bytes: the one requested goes nowhere.
        uint8_t spare = h;
        auto& b = bytePos < static_cast<int64_t>(buffer.size()) ? buffer[static_cast<size_t>(bytePos)] : spare;
        if (!scan) {
            // 0xFF on either side matches anything. With host byte 0x20 and disc byte 0x30, kinds
            // 0x11 (equal) and 0x19 (low or equal) fail, while 0x1D (high or equal) still holds
            // but is no longer an equal hit.
            b = h;
        } else if (!tcDone && h != 0xFF && b != 0xFF && b != h) {
            scanEqual = false;
            if (kind == 0x11 || (kind == 0x19 && b > h) || (kind == 0x1D && b < h)) scanFailed = true;
        }
        ++bytePos;
        if (bytePos < byteCount) {
            request(!scan);
            stageTime = at + byteClocks;
            return;
        }
        wantByte = false;
        if (!scan) {
            // The disc is changed only here, after the last byte, so an overrun in mid-sector
            // leaves the old contents in place.
            if (d.disc) d.disc->writeSector(cyl, side, static_cast<int>(sectorIndex), buffer, kind == 0x09);
        } else if (scanFailed) {
            st2 = static_cast<uint8_t>((st2 & ~0x08) | 0x04);
        } else {
            st2 = static_cast<uint8_t>((st2 & ~0x04) | (scanEqual ? 0x08 : 0));
            scanMet = true;
        }
        stage = Stage::sectorEnd;
        stageTime = at + 2 * byteClocks;
        return;
    }
    case Stage::sectorEnd: sectorEnd(at); return;
    case Stage::readIDFound: {
        st1 = 0;
        const auto id = d.disc ? d.disc->sectorID(cyl, side, static_cast<int>(sectorIndex)) : FloppyDisc::SectorID{};
        command[2] = id.c, command[3] = id.h, command[4] = id.r, command[5] = id.n;
        timedFinish(at);
        return;
    }
    case Stage::formatWait:
        formatIDs.clear();
        formatPart = 0;
        bytePos = 0;
        buffer.assign(4, 0);
        stage = Stage::formatSector;
        stageTime = at + 146 * byteClocks;
        request(true);
        return;
    case Stage::formatSector: formatSector(at); return;
    case Stage::formatEnd:
        if (!formatIDs.empty()) std::copy_n(formatIDs.back().begin(), 4, command.begin() + 2);
        timedFinish(at);
        return;
    }
}

// Decides between the next sector and the end of the command, and advances C, H and R to the
// values the result reports. A negative sectorIndex is the mark of a failed search.
void UPD765::sectorEnd(int64_t at) {
    dataPending = false;
    Unit& u = units[static_cast<size_t>(unit)];
    if (sectorIndex < 0) {
        u.st0 |= 0x40;
        timedFinish(at);
        return;
    }
    const bool done = tcDone || scanMet;
    const bool mt = (command[0] & 0x80) != 0;
    // R has reached the last sector. Multi-track with H 0 goes on with sector 1 of side 1. From
    // side 1, or without multi-track, the command ends: as end of cylinder if the host never
    // stopped it, otherwise with C one higher and R 1.
    if (command[4] == command[6]) {
        if (mt) {
            const uint8_t oldH = command[3];
            command[3] ^= 1;
            command[4] = 1;
            if (oldH == 0 && !done) u.st0 |= 0x04;
        }
        if (!(mt && command[3] == 1)) {
            if (!done) {
                u.st0 |= 0x40;
                st1 |= 0x80;
            } else {
                command[2] += 1;
                command[4] = 1;
            }
            timedFinish(at);
            return;
        }
    } else {
        command[4] += 1;
    }
    if (done) {
        timedFinish(at);
        return;
    }
    // The head select bit follows H, so that the next search runs on the side just switched to.
    if (mt) command[1] = static_cast<uint8_t>((command[1] & ~4) | (command[3] & 1) << 2);
    searchEnds = at - rotation(at) + 2 * revolution;
    st1 |= 0x04;
    searchNextID(at);
}

// Takes one ID byte per visit, four for each sector, and formats the track in one go when the
// sector count is reached or terminal count arrives. A partly received ID is not used.
void UPD765::formatSector(int64_t at) {
    if (!takeByte()) return;
    buffer.resize(4);
    buffer[static_cast<size_t>(formatPart)] = dataByte;
    if (++formatPart == 4) {
        formatIDs.push_back({buffer[0], buffer[1], buffer[2], buffer[3]});
        formatPart = 0;
    }
    const int sc = command[3];
    if (static_cast<int>(formatIDs.size()) < sc && !tcDone) {
        request(true);
        // Within an ID the bytes follow at byte rate. After its fourth byte the whole sector
        // passes first: N 2 and gap 84 give 512 + 84 + 59 = 655 byte times.
        stageTime = formatPart ? at + byteClocks : at + (sectorBytes(command[2]) + command[4] + 59) * byteClocks;
        return;
    }
    wantByte = false;
    const Drive& d = drives[static_cast<size_t>(selected)];
    if (d.disc && d.cylinder * 2 + commandHead() <= 199)
        d.disc->formatTrack(static_cast<int>(d.cylinder), commandHead(), formatIDs, command[5], command[4]);
    stage = Stage::formatEnd;
    // The command lasts until the next index. Only then are command[2..5] replaced by the last ID,
    // as the format parameters in them are needed until here.
    stageTime = at + revolution - rotation(at);
}

// The order and width of the fields are the format; readTimed must read them in exactly the same
// sequence.
void UPD765::saveTimed(StateWriter& w) const {
    for (const Drive& d : drives) w.integer(d.cylinder), w.integer(d.readyAt);
    w.integer(selected);
    w.boolean(motorOn);
    w.boolean(readyHeld);
    w.integer(byteClocks);
    w.integer(rate);
    w.integer(spinStart);
    for (const Unit& u : units) {
        w.integer(u.pcn);
        w.u8(u.st0);
        w.boolean(u.st0Filled);
        w.boolean(u.ready);
        w.integer(u.seek);
        w.integer(u.target);
        w.integer(u.stepsLeft);
        w.integer(u.nextStep);
        w.boolean(u.arriving);
    }
    w.u8(driveBusy);
    // This model's layout keeps three phases: waiting for a command is the command
    // phase with no byte taken.
    w.integer(phase == Phase::idle ? 0 : static_cast<int64_t>(phase) - 1);
    w.bytes(std::vector<uint8_t>(command.begin(), command.end()));
    w.integer(phase == Phase::command ? commandCount : 0);
    w.bytes(std::vector<uint8_t>(results.begin(), results.end()));
    w.integer(resultIndex);
    w.integer(resultCount);
    w.u16(spec);
    w.boolean(irq);
    w.boolean(line);
    w.integer(nextPoll);
    w.integer(headLoadedUntil);
    w.integer(static_cast<int64_t>(stage));
    w.integer(stageTime);
    w.integer(kind);
    w.u8(st1);
    w.u8(st2);
    for (int64_t v : {int64_t{unit}, searchEnds, sectorIndex, bytePos, byteCount}) w.integer(v);
    w.bytes(buffer);
    w.boolean(dataPending);
    w.u8(dataByte);
    w.boolean(wantByte);
    w.boolean(gotByte);
    w.boolean(tcDone);
    w.integer(static_cast<int64_t>(formatIDs.size()));
    for (const auto& id : formatIDs)
        for (uint8_t b : id) w.u8(b);
    w.integer(formatPart);
    w.integer(now);
    w.boolean(scanFailed);
    w.boolean(scanEqual);
    w.boolean(scanMet);
}

// Reads every field and gathers the checks in `good`. On false the members already hold the loaded
// values, in range or not, so the controller must not be run in that state.
bool UPD765::readTimed(StateReader& r) {
    // Event times further than this from `now` cannot come from a running controller
    // (the longest wait, a head load at 300 kbit/s, is under half a second); one far
    // ahead or behind would stall the machine's run loop.
    const int64_t window = 64 * revolution;
    constexpr int64_t span = int64_t{1} << 60;  // times a run can reach, with room to subtract
    // The span checks come before the subtraction, which could otherwise overflow. The lambda sees
    // now by reference, so it is meaningful only after now has been loaded near the end.
    auto near = [&](int64_t t) { return t >= -span && t <= span && now >= -span && now <= span && t - now >= -window && t - now <= window; };
    auto time = [&](int64_t t) { return t == never || near(t); };
    auto range = [](int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; };
    bool good = true;
    for (Drive& d : drives) {
        d.cylinder = r.integer();
        d.readyAt = r.integer();
        good = good && range(d.cylinder, 0, 84);
    }
    selected = r.integer();
    motorOn = r.boolean();
    readyHeld = r.boolean();
    byteClocks = r.integer();
    rate = r.integer();
    spinStart = r.integer();
    good = good && range(selected, 0, 3) &&
           ((byteClocks == 160 && rate == 500000) || (byteClocks == 266 && rate == 300000));
    for (Unit& u : units) {
        u.pcn = r.integer();
        u.st0 = r.u8();
        u.st0Filled = r.boolean();
        u.ready = r.boolean();
        u.seek = r.integer();
        u.target = r.integer();
        u.stepsLeft = r.integer();
        u.nextStep = r.integer();
        u.arriving = r.boolean();
        good = good && range(u.pcn, -255, 255) && range(u.seek, 0, 2) && range(u.target, 0, 255) &&
               range(u.stepsLeft, 0, 255);
    }
    driveBusy = r.u8();
    const int64_t ph = r.integer();
    const auto cmd = r.bytes();
    const int64_t taken = r.integer();
    const auto res = r.bytes();
    const int64_t index = r.integer(), length = r.integer();
    good = good && range(ph, 0, 2) && cmd.size() == 16 && res.size() == 16 && range(taken, 0, 8) &&
           range(length, 0, 7) && range(index, 0, length);
    if (cmd.size() == 16) std::copy(cmd.begin(), cmd.end(), command.begin());
    if (res.size() == 16) std::copy(res.begin(), res.end(), results.begin());
    // Undoes the mapping in saveTimed: 0 is idle or, with bytes taken, command; 1 is execution and
    // 2 is result.
    phase = !range(ph, 0, 2) ? Phase::idle : ph == 0 ? (taken > 0 ? Phase::command : Phase::idle) : static_cast<Phase>(ph + 1);
    commandCount = static_cast<int>(range(taken, 0, 8) ? taken : 0);
    // Not saved, but worked out again from the command byte.
    commandLength = lengthOf(command[0]);
    resultIndex = static_cast<int>(range(index, 0, length) ? index : 0);
    resultCount = static_cast<int>(range(length, 0, 7) ? length : 0);
    spec = r.u16();
    irq = r.boolean();
    line = r.boolean();
    nextPoll = r.integer();
    headLoadedUntil = r.integer();
    const int64_t st = r.integer();
    good = good && range(st, 0, 10);
    // An unknown number becomes idle, so runStage never switches on a value outside the
    // enumeration.
    stage = static_cast<Stage>(range(st, 0, 10) ? st : 0);
    stageTime = r.integer();
    kind = r.integer();
    st1 = r.u8();
    st2 = r.u8();
    const int64_t loadedUnit = r.integer();
    unit = static_cast<int>(loadedUnit & 3);
    searchEnds = r.integer();
    sectorIndex = r.integer();
    bytePos = r.integer();
    byteCount = r.integer();
    buffer = r.bytes();
    good = good && range(kind, 0, 31) && range(loadedUnit, 0, 3) && range(sectorIndex, -1, 255) &&
           range(byteCount, 0, 128 << 7) && range(bytePos, 0, byteCount) &&
           buffer.size() <= static_cast<size_t>(128 << 7);
    // Reads and writes index the buffer up to the transfer's length; a format collects
    // four ID bytes into it.
    if (stage == Stage::readData || stage == Stage::writeData || stage == Stage::scanData)
        good = good && buffer.size() >= static_cast<size_t>(byteCount);
    if (stage == Stage::formatSector) good = good && buffer.size() == 4;
    dataPending = r.boolean();
    dataByte = r.u8();
    wantByte = r.boolean();
    gotByte = r.boolean();
    tcDone = r.boolean();
    const int64_t ids = r.integer();
    // The count is checked before the loop, so a bad one cannot make the list grow without bound.
    good = good && range(ids, 0, maxFormatIDs);
    formatIDs.clear();
    if (range(ids, 0, maxFormatIDs))
        for (int64_t i = 0; i < ids; ++i) {
            std::array<uint8_t, 4> id{};
            for (uint8_t& b : id) b = r.u8();
            formatIDs.push_back(id);
        }
    formatPart = r.integer();
    now = r.integer();
    scanFailed = r.boolean();
    scanEqual = r.boolean();
    scanMet = r.boolean();
    good = good && range(formatPart, 0, 3) && time(stageTime) && time(nextPoll) &&
           near(searchEnds) && range(spinStart, -span, span);
    for (const Unit& u : units) good = good && time(u.nextStep);
    return good;
}

}  // namespace vantile::chips
