/*
 * Turns register reads and writes into floppy controller commands, in a command, execution and
 * result cycle. status, readData and writeData first bring the state up to the caller's time,
 * through update or, for the timed model, advance, and only then look at the phase. commandByte
 * gathers bytes until lengthOf's count is reached and passes them to execute. Transfers then move
 * through buffer one byte at a time, paced by dueTime, and nextResult hands the result bytes back.
 * Seeks run beside this cycle and leave their outcome in interrupts until SENSE INTERRUPT collects
 * it.
 */
#include "chips/upd765/UPD765.hpp"
#include "emukit/Text.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace vantile::chips {

namespace {

// CPC_TRACE_FDC: one line per command and per result on standard output.
bool tracing() {
    // The environment is read once, at the first call; changing the variable later in the run has
    // no effect.
    static const bool on = std::getenv("CPC_TRACE_FDC") != nullptr;
    return on;
}

}  // namespace

// model keeps its default, upd765. loadCatchUp also builds its scratch controller here, so
// anything set later and not saved has to be copied over there.
UPD765::UPD765(int64_t cellTime, int64_t revolution) : cellTime(cellTime), revolution(revolution) {
    drives[0].connected = true;
}

UPD765::UPD765(Model model)
    : model(model), cellTime(model == Model::upd72065 ? 160 : 128),
      revolution(model == Model::upd72065 ? upd72065Revolution : 800000) {
    if (model == Model::upd765) drives[0].connected = true;
}

// ------------------------------------------------------------------ shared by both models

int UPD765::lengthOf(uint8_t first) const {
    // The uPD72065 refuses SPECIFY, SENSE DRIVE STATUS, RECALIBRATE, SENSE INTERRUPT and
    // SEEK with any of the top bits set; the uPD765 model looks at the low five only.
    if (timed() && first > 0x1F) {
        // Any value above 0x1F has a top bit set: 0x48 has low bits 8 and is refused with length
        // 0, while plain 0x08 is accepted with length 1.
        switch (first & 0x1F) {
        case 3: case 4: case 7: case 8: case 15: return 0;
        default: break;
        }
    }
    // Lengths include the first byte. Codes 17, 25 and 29 gather nine bytes in both models, but
    // the uPD765 model's execute has no case for them and answers 0x80 once the ninth has arrived.
    switch (first & 0x1F) {
    case 2: case 5: case 6: case 9: case 12: case 17: case 25: case 29: return 9;
    case 13: return 6;
    case 3: case 15: return 3;
    case 4: case 7: case 10: return 2;
    case 8: return 1;
    // An invalid command: the uPD765 model answers it from its execute step.
    default: return timed() ? 0 : 1;
    }
}

// The first byte written in the idle phase fixes the length of the whole command. Length 0 has to
// be tested before the count, because a count of 1 already passes "count >= 0" and would execute a
// refused command.
void UPD765::commandByte(uint8_t value, int64_t at) {
    if (phase == Phase::idle) {
        commandCount = 0;
        commandLength = lengthOf(value);
        phase = Phase::command;
    }
    command[static_cast<size_t>(commandCount++)] = value;
    if (commandLength == 0) {
        startResult({0x80});
    } else if (commandCount >= commandLength) {
        if (timed()) timedExecute(at);
        else execute(at);
    }
}

// Fills the result list without touching the phase, so result can show it at once and finish can
// hold it back. Clearing first keeps bytes of a longer earlier result out of the unused places.
// The list must fit the 16 places.
void UPD765::putResults(std::initializer_list<uint8_t> bytes) {
    results.fill(0);
    std::copy(bytes.begin(), bytes.end(), results.begin());
    resultCount = static_cast<int>(bytes.size());
    resultIndex = 0;
}

// The uPD72065 drops its drive-busy bits with the last-but-one byte; the uPD765 model
// never sets them.
uint8_t UPD765::nextResult() {
    // The mask keeps the index inside the 16-byte array. Reading the last byte is what frees the
    // controller for the next command; a one-byte result goes straight to idle and never reaches
    // the driveBusy branch.
    lastData = results[static_cast<size_t>(resultIndex++ & 15)];
    if (resultIndex >= resultCount) {
        phase = Phase::idle;
        operation = Operation::none;
    } else if (resultCount - resultIndex == 1) {
        driveBusy = 0;
    }
    return lastData;
}

void UPD765::reset(int64_t at) {
    if (timed()) resetTimed(at);
    else resetCatchUp();
}

// The low four bits show seeking units, the high bits the phase. In the uPD765 model a unit's bit
// outlasts the head movement: it stays set until SENSE INTERRUPT takes that seek's entry or a
// reset clears it.
uint8_t UPD765::status(int64_t at) {
    uint8_t busy = driveBusy;
    if (timed()) {
        advance(at);
        for (int u = 0; u < 4; ++u)
            if (units[static_cast<size_t>(u)].seek != 0) busy |= static_cast<uint8_t>(1 << u);
    } else {
        lastAccess = at;
        update(at);
        for (int u = 0; u < 4; ++u)
            if (units[static_cast<size_t>(u)].busy) busy |= static_cast<uint8_t>(1 << u);
    }
    switch (phase) {
    case Phase::idle: return busy | 0x80;
    case Phase::command: return busy | 0x90;
    case Phase::result: return busy | 0xD0;
    case Phase::execution: return busy | (timed() ? timedExecutionStatus() : executionStatus(at));
    }
    return busy;
}

// Catching up comes first because it can change the phase: a read just after a delayed result
// falls due already returns its first byte. Outside execution and result the uPD765 model repeats
// the last byte, the timed one gives 0xFF.
uint8_t UPD765::readData(int64_t at) {
    if (timed()) {
        advance(at);
        setIRQ(false);
    } else {
        lastAccess = at;
        update(at);
    }
    if (phase == Phase::result) return nextResult();
    if (timed()) return phase == Phase::execution ? timedExecutionRead() : 0xFF;
    return phase == Phase::execution ? executionRead(at) : lastData;
}

void UPD765::writeData(uint8_t value, int64_t at) {
    if (timed()) {
        advance(at);
        setIRQ(false);
        // From here the timed model works from its own clock, which advance has just moved, not
        // from the caller's time.
        at = now;
    } else {
        lastAccess = at;
        update(at);
    }
    // A byte written during the result phase matches neither branch and is dropped; the results
    // must be read out before a new command can start.
    if (phase == Phase::idle || phase == Phase::command) {
        commandByte(value, at);
    } else if (phase == Phase::execution) {
        if (timed()) timedExecutionWrite(value);
        else executionWrite(value, at);
    }
}

void UPD765::save(StateWriter& w) const {
    if (timed()) saveTimed(w);
    else saveCatchUp(w);
}

void UPD765::load(StateReader& r) {
    if (!timed()) {
        loadCatchUp(r);
        return;
    }
    UPD765 loaded = *this;
    if (!loaded.readTimed(r) || !r.ok()) {
        r.fail();
        return;
    }
    // The state is read into a copy, so a failure leaves this object untouched. The copy is
    // pointed at the discs now in the drives before it replaces the controller.
    for (size_t i = 0; i < drives.size(); ++i) loaded.drives[i].disc = drives[i].disc;
    *this = std::move(loaded);
}

// ------------------------------------------------------------------ uPD765 model

void UPD765::resetCatchUp() {
    // The drives' cylinders are left alone while pcn goes to 0, so the two can disagree until a
    // recalibrate. With the head on 40, a seek to 5 after a reset ends on 45, since startSeek
    // moves by the difference from pcn.
    phase = Phase::idle;
    operation = Operation::none;
    commandCount = 0;
    resultCount = resultIndex = 0;
    buffer.clear();
    interrupts.clear();
    bufferIndex = 0;
    for (Unit& u : units) {
        u.pcn = 0;
        u.busy = u.pending = false;
    }
    stepTime = 48000;
    motorOn = false;
    lastData = 0xFF;
    // A reset starts the clock again: an access before it says nothing about now.
    lastAccess = noAccess;
}

// Units 2 and 3 are never ready. Commands that touch a disc check this before using driveOf, which
// folds the unit number to one bit and would otherwise give unit 2 the disc of drive 0.
bool UPD765::ready(int u) const {
    if (u > 1) return false;
    const Drive& d = drives[static_cast<size_t>(u)];
    return d.connected && d.disc && motorOn;
}

// A one-sided disc is read on side 0 whichever side the drive selects: min(1 - 1, 1) is 0. The
// drive must hold a disc.
int UPD765::discSide(const Drive& d) const { return std::min(d.disc->sides() - 1, d.side); }

// An empty drive gives -1 like a missing track, so callers cover no disc, no track and a track
// without sectors with one "<= 0" test.
int UPD765::trackSectors() {
    Drive* d = driveOf(unit);
    if (!d->disc) return -1;
    return d->disc->sectorCount(static_cast<int>(d->cylinder), discSide(*d));
}

// Lists when each sector's ID will next have passed, soonest first. At 128 units a cell and 800000
// a turn, time 128000 is cell 1000: an ID at cell 1500 gives 192000 + 1280 = 193280, while one at
// cell 500 has gone by and gives 65280 + 800000 = 865280. The ten extra cells are part of every
// time and startSector's sum counts on them.
std::vector<UPD765::Passing> UPD765::sectorsPassing(int64_t time) {
    Drive* d = driveOf(unit);
    std::vector<Passing> list;
    const int n = trackSectors();
    const int64_t pos = (time / cellTime) % cells();
    const int cyl = static_cast<int>(d->cylinder);
    for (int i = 0; i < n; ++i) {
        const int64_t id = d->disc->idPosition(cyl, discSide(*d), i);
        int64_t t = time - pos * cellTime + id * cellTime + 10 * cellTime;
        if (id < pos) t += revolution;
        list.push_back({i, t});
    }
    std::stable_sort(list.begin(), list.end(), [](const Passing& a, const Passing& b) { return a.time < b.time; });
    return list;
}

// 0xF0 offers a byte to the host and 0xB0 asks for one; 0x30 means still busy with nothing to
// move, which is also what a delayed result shows while it waits.
uint8_t UPD765::executionStatus(int64_t at) const {
    if ((operation == Operation::readData || operation == Operation::readTrack) && at >= dueTime) return 0xF0;
    if ((operation == Operation::writeData || operation == Operation::format) && at >= dueTime) return 0xB0;
    return 0x30;
}

// A read before dueTime changes nothing and returns the previous byte. The byte that completes the
// sector hands over to the sector logic, which either sets up another sector or ends the command.
uint8_t UPD765::executionRead(int64_t at) {
    if ((operation == Operation::readData || operation == Operation::readTrack) && at >= dueTime &&
        bufferIndex < static_cast<int64_t>(buffer.size())) {
        lastData = buffer[static_cast<size_t>(bufferIndex++)];
        if (bufferIndex >= transferLength) {
            if (operation == Operation::readTrack) trackSectorRead(at);
            else sectorRead(at);
        } else {
            // Pacing follows the disc until the host falls behind. With a byte due at 1000 and 128
            // units a cell, a read at 1050 makes the next one due at 1128, but a read at 1200
            // makes it due at once, at 1200.
            dueTime = std::max(at, dueTime + cellTime);
        }
    }
    return lastData;
}

// Bytes sent before dueTime are dropped. Format collects four ID bytes per sector, so nine sectors
// need 36, and spaces them from the moment of the write instead of from the previous due time.
void UPD765::executionWrite(uint8_t value, int64_t at) {
    if (at < dueTime) return;
    if (operation == Operation::writeData) {
        buffer.push_back(value);
        dueTime = std::max(dueTime + cellTime, at);
        if (static_cast<int64_t>(buffer.size()) >= transferLength) sectorWritten(at);
    } else if (operation == Operation::format) {
        formatBytes.push_back(value);
        dueTime = at + cellTime;
        if (static_cast<int64_t>(formatBytes.size()) >= 4 * formatSectors) formatDone(at);
    }
}

// Applies whatever fell due since the last access. Seeks come before the phase test because they
// go on while the controller is idle or taking another command.
void UPD765::update(int64_t time) {
    for (size_t u = 0; u < 4; ++u) {
        Unit& s = units[u];
        if (s.pending && time >= s.seekEnd) {
            s.pending = false;
            // The head changes cylinder only here, in one move at the end of the seek; until then
            // commands see the old track. Units 2 and 3 still queue their interrupt but have no
            // head to move.
            if (u < 2) drives[u].cylinder = std::clamp<int64_t>(s.seekTarget, 0, 85);
            interrupts.emplace_back(s.st0, static_cast<uint8_t>(s.pcn));
        }
    }
    if (phase != Phase::execution) return;
    // A read byte left waiting more than 64 cells (8192 units at 128 a cell) ends the command as
    // an overrun, and the rest of the sector is lost. Writes have no such limit.
    if ((operation == Operation::readData || operation == Operation::readTrack) && time > dueTime + 64 * cellTime) {
        st0 = unitHead() | 0x40;
        st1 |= 0x10;
        resultNow();
    } else if (operation == Operation::waitResult && time >= dueTime) {
        phase = Phase::result;
    }
}

void UPD765::result(std::initializer_list<uint8_t> bytes) {
    putResults(bytes);
    if (tracing()) std::printf("fdc result %s\n", text::hexBytes(results.data(), resultCount).c_str());
    phase = Phase::result;
    operation = Operation::none;
}

// Unlike result, this stores the bytes now but keeps the execution phase until the given time;
// update then opens the result phase. The status bytes must be final before the call, since they
// are copied here.
void UPD765::finish(uint8_t c, uint8_t h, uint8_t r, uint8_t n, int64_t time) {
    putResults({st0, st1, st2, c, h, r, n});
    if (tracing())
        std::printf("fdc result (at %lld us) %s\n", static_cast<long long>(time / unitsPerMicrosecond),
                    text::hexBytes(results.data(), resultCount).c_str());
    operation = Operation::waitResult;
    dueTime = time;
}

void UPD765::execute(int64_t time) {
    if (tracing())
        std::printf("fdc command %s at %lld us, head on %d\n", text::hexBytes(command.data(), commandCount).c_str(),
                    static_cast<long long>(time / unitsPerMicrosecond), static_cast<int>(drives[0].cylinder));
    const uint8_t first = command[0];
    const int code = first & 0x1F;
    multiTrack = first & 0x80;
    skipDeleted = first & 0x20;
    // A one-byte command carries no unit, so unit and head keep their last values.
    if (commandCount >= 2) {
        unit = command[1] & 3;
        head = (command[1] >> 2) & 1;
    }
    // Commands start in the execution phase, so each case has to arm an operation, produce a
    // result or set the phase back to idle.
    phase = Phase::execution;
    operation = Operation::none;
    resultCount = resultIndex = 0;
    st0 = st1 = st2 = 0;
    switch (code) {
    case 2: case 5: case 6: case 9: case 12:
        idC = command[2];
        idH = command[3];
        idR = command[4];
        idN = command[5];
        eot = command[6];
        dtl = command[8];
        deletedCommand = code == 9 || code == 12;
        // Head 1 is refused like a drive that is not ready: the result comes at once, with no
        // search time.
        if (!ready(unit) || head != 0) {
            st0 = unitHead() | 0x48;
            resultNow();
        } else if (code == 2) {
            operation = Operation::readTrack;
            count = 0;
            startReadTrack(time);
        } else {
            operation = (code == 5 || code == 9) ? Operation::writeData : Operation::readData;
            findSector(time);
        }
        return;
    case 13:
        formatN = command[2];
        formatSectors = command[3];
        formatGap = command[4];
        formatFiller = command[5];
        if (!ready(unit) || head != 0) {
            st0 = unitHead() | 0x48;
            result({st0, st1, st2, 0, 0, 0, formatN});
            return;
        }
        operation = Operation::format;
        formatBytes.clear();
        // Formatting starts at the next turn: time 1000000 with 800000 a turn gives 1600000. With
        // zero sectors no ID byte will ever arrive to complete the command, so it is finished
        // right here.
        dueTime = (time / revolution + 1) * revolution;
        if (formatSectors == 0) formatDone(time);
        return;
    case 10:
        readID(time);
        return;
    case 15:
        // The controller is idle again at once while the head still moves, so the host can start a
        // seek on another unit or poll with SENSE INTERRUPT.
        startSeek(command[2], false, time);
        phase = Phase::idle;
        return;
    case 7:
        startSeek(0, true, time);
        phase = Phase::idle;
        return;
    case 8:
        if (interrupts.empty()) {
            result({0x80});
        } else {
            // The pair is copied out before the erase, which would invalidate a reference to it.
            // Entries leave oldest first, and the low two bits of the first byte name the unit
            // whose busy bit is dropped.
            auto [s, p] = interrupts.front();
            interrupts.erase(interrupts.begin());
            units[s & 3].busy = false;
            result({s, p});
        }
        return;
    case 4: {
        uint8_t st3 = unitHead();
        if (ready(unit)) st3 |= 0x20;
        // The track 0 bit needs only a connected drive on cylinder 0; motor and disc matter for
        // the ready bit alone.
        if (unit < 2 && drives[static_cast<size_t>(unit)].connected && drives[static_cast<size_t>(unit)].cylinder == 0)
            st3 |= 0x10;
        result({st3});
        return;
    }
    case 3:
        // A larger high nibble steps faster: 0xD gives (16 - 13) * 8000 = 24000 units a cylinder.
        // The range is 8000 to 128000, the upper end being the limit loadCatchUp accepts.
        stepTime = (16 - (command[1] >> 4)) * 8000;
        phase = Phase::idle;
        return;
    default:
        result({0x80});
        return;
    }
}

// Works out the outcome of a seek in advance; update applies it at seekEnd. A seek of 10 cylinders
// at 48000 a step takes 480000 units, and one of zero steps completes at the next register access.
void UPD765::startSeek(int ncn, bool recalibrate, int64_t time) {
    const size_t u = static_cast<size_t>(unit);
    Unit& s = units[u];
    s.busy = s.pending = true;
    const bool connected = unit < 2 && drives[u].connected;
    const int64_t cyl = connected ? drives[u].cylinder : 0;
    int64_t steps;
    if (recalibrate) {
        // Recalibrate gives up after 77 steps: from cylinder 80 the head stops on 3 and the status
        // is 0x70, though pcn still becomes 0. From 77 or below it reaches 0. A missing drive
        // takes the full 77 steps.
        steps = connected ? std::min<int64_t>(cyl, 77) : 77;
        s.seekTarget = connected ? cyl - std::min<int64_t>(cyl, 77) : 0;
        s.pcn = 0;
        s.st0 = static_cast<uint8_t>(unitHead() | ((connected && cyl < 78) ? 0x20 : 0x70));
    } else {
        steps = std::llabs(ncn - s.pcn);
        // The move is relative to pcn, not to the real cylinder, so an offset between the two
        // survives a seek.
        s.seekTarget = std::max<int64_t>(0, cyl + ncn - s.pcn);
        s.pcn = ncn;
        s.st0 = unitHead() | 0x20;
    }
    if (!connected || !drives[u].disc) s.st0 |= 0x48;
    s.seekEnd = time + stepTime * steps;
}

// Looks for the sector whose four ID bytes all match, in the order they reach the head. Each turn
// of the outer loop is a fresh search, needed when a skipped sector raises idR. A failed search
// takes two revolutions before its result shows.
void UPD765::findSector(int64_t time) {
    for (;;) {
        const int n = trackSectors();
        if (n <= 0) {
            st0 = unitHead() | 0x40;
            st1 |= 0x05;
            finish(idC, idH, idR, idN, time + 2 * revolution);
            return;
        }
        Drive* d = driveOf(unit);
        const int side = discSide(*d);
        const int cyl = static_cast<int>(d->cylinder);
        bool found = false;
        for (const Passing& p : sectorsPassing(time)) {
            const auto id = d->disc->sectorID(cyl, side, p.index);
            if (id.c != idC || id.h != idH || id.r != idR || id.n != idN) continue;
            // Set before the skip test so that leaving the inner loop by break leads to another
            // search and not to the not-found result below.
            found = true;
            const bool deleted = id.st2 & 0x40;
            if (operation == Operation::readData && skipDeleted && deleted != deletedCommand) {
                st2 |= 0x40;
                // The search resumes just past the skipped data: p.time lies ten cells after the
                // ID position, so taking off eight leaves two cells beyond the end of the sector.
                const int64_t next = p.time +
                                     (d->disc->dataPosition(cyl, side, p.index) - d->disc->idPosition(cyl, side, p.index) +
                                      sectorLength()) * cellTime -
                                     8 * cellTime;
                if (idR == eot) {
                    st0 = unitHead() | 0x40;
                    st1 |= 0x80;
                    finish(static_cast<uint8_t>(idC + 1), idH, 1, idN, next);
                    return;
                }
                ++idR;
                time = next;
                break;
            }
            startSector(p.index, p.time);
            return;
        }
        if (found) continue;
        st0 = unitHead() | 0x40;
        st1 |= 0x04;
        // With no match, sectors bearing the wanted R but another C are reported in st2: 0x10, or
        // 0x12 when that C is 0xFF.
        for (int i = 0; i < n; ++i) {
            const auto id = d->disc->sectorID(cyl, side, i);
            if (id.r == idR && id.c != idC) st2 |= id.c == 0xFF ? 0x12 : 0x10;
        }
        finish(idC, idH, idR, idN, time + 2 * revolution);
        return;
    }
}

void UPD765::startSector(int index, int64_t idTime) {
    Drive* d = driveOf(unit);
    const int side = discSide(*d);
    const int cyl = static_cast<int>(d->cylinder);
    sectorIndex = index;
    transferLength = sectorLength();
    stopAfterSector = false;
    const auto id = d->disc->sectorID(cyl, side, index);
    // A sector stored without a data field fails for reads and writes alike, after two
    // revolutions.
    if (id.st2 & 0x01) {
        st0 = unitHead() | 0x40;
        st1 |= 0x01;
        st2 |= 0x01;
        finish(idC, idH, idR, idN, idTime + 2 * revolution);
        return;
    }
    // idTime already includes ten cells after the ID, so subtracting nine makes the first byte due
    // one cell after the data position.
    dueTime = idTime + (d->disc->dataPosition(cyl, side, index) - d->disc->idPosition(cyl, side, index)) * cellTime -
              9 * cellTime;
    if (operation == Operation::writeData) {
        buffer.clear();
        buffer.reserve(static_cast<size_t>(transferLength));
        bufferIndex = 0;
        return;
    }
    // A sector whose deleted mark differs from the command's kind is still transferred whole; the
    // flag makes sectorRead end the command after it.
    if (((id.st2 & 0x40) != 0) != deletedCommand) {
        st2 |= 0x40;
        stopAfterSector = true;
    }
    buffer = d->disc->readSector(cyl, side, index);
    // The length asked for rules, not the stored one: longer data is cut and shorter data padded.
    // Without the padding executionRead would run out of bytes before transferLength and the
    // command could only end as an overrun.
    buffer.resize(static_cast<size_t>(transferLength), 0x4E);
    bufferIndex = 0;
}

void UPD765::sectorRead(int64_t time) {
    ++sectorsRead;
    Drive* d = driveOf(unit);
    const int n = trackSectors();
    // The track may have changed under the transfer through a finished seek or another disc. Then
    // the index no longer names a sector, and the command ends with 0x40 below.
    if (sectorIndex < n) {
        // A data error is reported even on the sector that ends the command (a deleted
        // one read without SK).
        const auto id = d->disc->sectorID(static_cast<int>(d->cylinder), discSide(*d), static_cast<int>(sectorIndex));
        if ((id.st1 | id.st2) & 0x20) {
            st0 = unitHead() | 0x40;
            st1 |= 0x20;
            if (id.st2 & 0x20) st2 |= 0x20;
            resultNow();
            return;
        }
        if (!stopAfterSector) {
            nextSector(time);
            return;
        }
    }
    st0 = unitHead() | 0x40;
    resultNow();
}

void UPD765::sectorWritten(int64_t time) {
    Drive* d = driveOf(unit);
    if (!d->disc) return;
    // The track or sector may have gone since the sector started (another disc, a
    // finished seek): the bytes have no place, so the command ends with a data error.
    if (sectorIndex >= trackSectors() ||
        !d->disc->writeSector(static_cast<int>(d->cylinder), discSide(*d), static_cast<int>(sectorIndex), buffer,
                              deletedCommand)) {
        st0 = unitHead() | 0x40;
        st1 |= 0x20;
        resultNow();
        return;
    }
    nextSector(time);
}

// Running past eot is how a complete transfer ends here, as this model takes no terminal count:
// after the last sector of C 12 the host sees 0x40, 0x80 and the next address, C 13 and R 1. With
// multi-track the change to head 1 reports not ready instead.
void UPD765::nextSector(int64_t time) {
    if (idR < eot) {
        ++idR;
        findSector(time);
    } else if (multiTrack && !(idH & 1) && head == 0) {
        st0 = static_cast<uint8_t>(unit | 0x48);
        resultNow();
    } else {
        st0 = unitHead() | 0x40;
        st1 |= 0x80;
        result({st0, st1, st2, static_cast<uint8_t>(idC + 1), idH, 1, idN});
    }
}

void UPD765::readID(int64_t time) {
    if (!ready(unit) || head != 0) {
        st0 = unitHead() | 0x48;
        result({st0, st1, st2, 0, 0, 0, 0});
        return;
    }
    if (trackSectors() <= 0) {
        st0 = unitHead() | 0x40;
        st1 = 0x01;
        finish(0, 0, 0, 0, time + 2 * revolution);
        return;
    }
    // The list cannot be empty after the check above. Repeated calls walk round the track, since
    // each takes the first ID to pass after its own time.
    const Passing first = sectorsPassing(time).front();
    Drive* d = driveOf(unit);
    const auto id = d->disc->sectorID(static_cast<int>(d->cylinder), discSide(*d), first.index);
    st0 = unitHead();
    finish(id.c, id.h, id.r, id.n, first.time);
}

void UPD765::startReadTrack(int64_t time) {
    if (trackSectors() <= 0) {
        st0 = unitHead() | 0x40;
        st1 |= 0x01;
        finish(idC, idH, idR, idN, time + 2 * revolution);
        return;
    }
    Drive* d = driveOf(unit);
    const int64_t id0 = d->disc->idPosition(static_cast<int>(d->cylinder), discSide(*d), 0);
    // Reading starts with sector 0 after the next start of the track, wherever the head is now.
    startTrackSector(0, (time / revolution + 1) * revolution + 10 * cellTime + id0 * cellTime);
}

void UPD765::startTrackSector(int index, int64_t idTime) {
    Drive* d = driveOf(unit);
    const int side = discSide(*d);
    const int cyl = static_cast<int>(d->cylinder);
    sectorIndex = index;
    const auto id = d->disc->sectorID(cyl, side, index);
    // A differing ID is only noted in st1 and the data is read anyway; the sector is chosen by its
    // place on the track. The flag stays for the rest of the command.
    if (id.c != idC || id.h != idH || id.r != idR || id.n != idN) st1 |= 0x04;
    transferLength = sectorLength();
    buffer = d->disc->readSector(cyl, side, index);
    buffer.resize(static_cast<size_t>(transferLength), 0x4E);
    bufferIndex = 0;
    dueTime = idTime + (d->disc->dataPosition(cyl, side, index) - d->disc->idPosition(cyl, side, index)) * cellTime -
              9 * cellTime;
}

// Here eot is a number of sectors to read, not a last sector number. idR still goes up so that
// each following ID is compared with the expected one.
void UPD765::trackSectorRead(int64_t time) {
    ++sectorsRead;
    ++count;
    const int n = trackSectors();
    if (count >= eot || sectorIndex + 1 >= n) {
        st0 = unitHead() | 0x40;
        st1 |= 0x80;
        resultNow();
        return;
    }
    ++idR;
    Drive* d = driveOf(unit);
    const int next = static_cast<int>(sectorIndex + 1);
    const int64_t id = d->disc->idPosition(static_cast<int>(d->cylinder), discSide(*d), next);
    // A host that read slowly may already be past the next ID; the later of the two times keeps
    // the sector from starting in the past.
    startTrackSector(next, std::max(time, (time / revolution) * revolution + id * cellTime + 10 * cellTime));
}

// The track is written as soon as the last ID byte arrives; only the result waits for the end of
// the turn. It returns the last sector's ID, or just formatN when no sector was given.
void UPD765::formatDone(int64_t time) {
    std::vector<std::array<uint8_t, 4>> ids;
    for (size_t i = 0; i + 4 <= formatBytes.size(); i += 4)
        ids.push_back({formatBytes[i], formatBytes[i + 1], formatBytes[i + 2], formatBytes[i + 3]});
    Drive* d = driveOf(unit);
    st0 = unitHead();
    if (d->disc && d->cylinder <= 85 &&
        !d->disc->formatTrack(static_cast<int>(d->cylinder), discSide(*d), ids, formatFiller, static_cast<int>(formatGap))) {
        // The disc cannot take the track (it would pass the image's size budget).
        st0 |= 0x40;
        st1 |= 0x02;
    }
    const int64_t at = (time / revolution + 1) * revolution;
    if (ids.empty()) finish(0, 0, 0, formatN, at);
    else finish(ids.back()[0], ids.back()[1], ids.back()[2], ids.back()[3], at);
}

// The order of these writes is the saved layout, and loadCatchUp must read in the same order. Only
// the used parts of command and results are written, so the list sizes double as their counts.
void UPD765::saveCatchUp(StateWriter& w) const {
    w.boolean(motorOn);
    w.integer(static_cast<int64_t>(phase));
    w.integer(static_cast<int64_t>(operation));
    w.bytes(std::vector<uint8_t>(command.begin(), command.begin() + commandCount));
    w.integer(commandLength);
    w.bytes(std::vector<uint8_t>(results.begin(), results.begin() + resultCount));
    w.integer(resultIndex);
    w.integer(unit);
    w.integer(head);
    for (uint8_t v : {idC, idH, idR, idN, eot, dtl}) w.u8(v);
    for (bool v : {multiTrack, skipDeleted, deletedCommand}) w.boolean(v);
    for (uint8_t v : {st0, st1, st2}) w.u8(v);
    w.bytes(buffer);
    for (int64_t v : {bufferIndex, transferLength, dueTime, sectorIndex, count}) w.integer(v);
    w.bytes(formatBytes);
    w.u8(formatFiller);
    w.integer(formatGap);
    w.integer(formatSectors);
    w.u8(formatN);
    w.boolean(stopAfterSector);
    w.u8(lastData);
    for (const Unit& u : units) {
        w.integer(u.pcn);
        w.boolean(u.busy);
        w.boolean(u.pending);
        w.integer(u.seekEnd);
        w.integer(u.seekTarget);
        w.u8(u.st0);
    }
    w.integer(static_cast<int64_t>(interrupts.size()));
    for (auto [s, p] : interrupts) {
        w.u8(s);
        w.u8(p);
    }
    w.integer(stepTime);
    for (size_t i = 0; i < 2; ++i) {
        w.integer(drives[i].cylinder);
        w.integer(drives[i].side);
    }
}

bool UPD765::fitsDiscs() {
    if (timed() || phase != Phase::execution) return true;
    if (operation != Operation::readData && operation != Operation::writeData && operation != Operation::readTrack)
        return true;
    // A missing disc or track gives -1, which no index is below, so such a transfer is reported as
    // not fitting.
    return sectorIndex < trackSectors();
}

// Everything is read into a scratch controller and checked before the last line replaces this one;
// an early return leaves the running state as it was.
void UPD765::loadCatchUp(StateReader& r) {
    UPD765 f(cellTime, revolution);
    f.unitsPerMicrosecond = unitsPerMicrosecond;
    f.motorOn = r.boolean();
    const int64_t ph = r.integer(), op = r.integer();
    // An unknown phase or operation number falls back to idle or none and does not fail the load.
    f.phase = ph >= 0 && ph <= 3 ? static_cast<Phase>(ph) : Phase::idle;
    f.operation = op >= 0 && op <= 5 ? static_cast<Operation>(op) : Operation::none;
    const auto cmd = r.bytes();
    const int64_t length = r.integer();
    const auto res = r.bytes();
    const int64_t ri = r.integer(), un = r.integer(), hd = r.integer();
    for (uint8_t* v : {&f.idC, &f.idH, &f.idR, &f.idN, &f.eot, &f.dtl}) *v = r.u8();
    for (bool* v : {&f.multiTrack, &f.skipDeleted, &f.deletedCommand}) *v = r.boolean();
    for (uint8_t* v : {&f.st0, &f.st1, &f.st2}) *v = r.u8();
    f.buffer = r.bytes();
    for (int64_t* v : {&f.bufferIndex, &f.transferLength, &f.dueTime, &f.sectorIndex, &f.count}) *v = r.integer();
    f.formatBytes = r.bytes();
    f.formatFiller = r.u8();
    f.formatGap = r.integer();
    f.formatSectors = r.integer();
    f.formatN = r.u8();
    f.stopAfterSector = r.boolean();
    f.lastData = r.u8();
    for (Unit& u : f.units) {
        u.pcn = r.integer();
        u.busy = r.boolean();
        u.pending = r.boolean();
        u.seekEnd = r.integer();
        u.seekTarget = r.integer();
        u.st0 = r.u8();
    }
    const int64_t queued = r.integer();
    // The count is checked before the loop so that a damaged value cannot drive it or grow the
    // queue without limit.
    if (r.failed() || queued < 0 || queued > 16) {
        r.fail();
        return;
    }
    for (int64_t i = 0; i < queued; ++i) {
        // Read in its own statement because the order in which call arguments are evaluated is not
        // fixed, and the two bytes could swap.
        const uint8_t s = r.u8();
        f.interrupts.emplace_back(s, r.u8());
    }
    f.stepTime = r.integer();
    std::array<int64_t, 4> drivePlaces{};
    for (auto& v : drivePlaces) v = r.integer();
    const int64_t resultSize = static_cast<int64_t>(res.size());
    const bool reading = f.phase == Phase::execution &&
                         (f.operation == Operation::readData || f.operation == Operation::readTrack);
    // These limits protect later indexing: unit picks from four units, a result phase needs an
    // unread byte, a read in progress needs a byte in buffer. A command phase must still lack
    // bytes, or the next write could land beyond the command array.
    if (r.failed() || cmd.size() > f.command.size() || res.size() > f.results.size() || un < 0 || un > 3 || hd < 0 ||
        hd > 1 || ri < 0 || ri > resultSize || length < 0 || length > 9 || f.bufferIndex < 0 ||
        (f.bufferIndex > f.transferLength && f.bufferIndex > static_cast<int64_t>(f.buffer.size())) ||
        (f.phase == Phase::result && ri >= resultSize) ||
        (reading && f.bufferIndex >= static_cast<int64_t>(f.buffer.size())) || f.transferLength < 0 ||
        f.transferLength > 65536 || f.formatSectors < 0 || f.formatSectors > 255 || f.sectorIndex < 0 ||
        f.sectorIndex > 255 || f.stepTime < 0 || f.stepTime > 16 * 8000 ||
        (f.phase == Phase::command && static_cast<int64_t>(cmd.size()) >= length)) {
        r.fail();
        return;
    }
    // The same 0 to 85 range update clamps to, so a loaded head stands only where a seek could
    // have put it.
    for (size_t i = 0; i < 2; ++i) {
        if (drivePlaces[2 * i] < 0 || drivePlaces[2 * i] > 85 || drivePlaces[2 * i + 1] < 0 || drivePlaces[2 * i + 1] > 1) {
            r.fail();
            return;
        }
    }
    std::copy(cmd.begin(), cmd.end(), f.command.begin());
    f.commandCount = static_cast<int>(cmd.size());
    std::copy(res.begin(), res.end(), f.results.begin());
    f.resultCount = static_cast<int>(res.size());
    f.commandLength = static_cast<int>(length);
    f.resultIndex = static_cast<int>(ri);
    f.unit = static_cast<int>(un);
    f.head = static_cast<int>(hd);
    for (Unit& u : f.units) u.pcn &= 0xFF;
    // The discs stay; their places come from the state.
    f.drives = drives;
    for (size_t i = 0; i < 2; ++i) {
        f.drives[i].cylinder = drivePlaces[2 * i];
        f.drives[i].side = static_cast<int>(drivePlaces[2 * i + 1]);
    }
    // Not part of the saved layout, so they carry over from the running controller.
    f.sectorsRead = sectorsRead;
    f.lastAccess = lastAccess;
    *this = std::move(f);
}

}  // namespace vantile::chips
