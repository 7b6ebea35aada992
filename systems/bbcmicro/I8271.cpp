/*
 * Runs floppy commands as a state machine driven by a countdown. write() gathers a command byte
 * and its parameters, then start() either answers at once or sets op and a first wait. From then
 * on cycle() calls step() each time the countdown runs out: the head moves, the sector is found,
 * and transferByte() exchanges bytes with the CPU through dataByte and drq. Commands that set op
 * finish in end(), which stores a result code and raises irq. After irq or drq changes,
 * updateInterrupt() has to run so that the output line follows.
 */
#include "systems/bbcmicro/I8271.hpp"

#include <algorithm>
#include <cstdlib>

namespace vantile::bbc {

// The callback fires only when the level changes, so a data request raised while irq is already up
// gives no second edge.
void I8271::updateInterrupt() {
    bool out = irq || (drq && (mode & 1));
    if (out != interrupt) {
        interrupt = out;
        interruptChanged(out);
    }
}

// Head positions, bad tracks, step timings and the disc clock survive. Clearing op is what stops
// cycle() from calling step(), so a running transfer is dropped without a result.
void I8271::reset() {
    phase = Phase::idle;
    commandPos = 0;
    result = 0;
    irq = false;
    op = Op::none;
    mode = 0xC0;
    outputPort = 0;
    drq = false;
    updateInterrupt();
}

uint8_t I8271::driveStatus(int drive) const {
    uint8_t s = 0;
    if (drives[1]) s |= 0x40;
    // The index mark is seen for the first 512 cycles, four byte times, of each turn.
    if (time % revolution < 512) s |= 0x10;
    if (writeProtected) s |= 0x08;
    if (drives[0]) s |= 0x04;
    if (pcn[static_cast<size_t>(drive & 1)] == 0) s |= 0x02;
    return s;
}

uint8_t I8271::read(int reg) {
    switch (reg & 7) {
    case 0: {
        uint8_t s = irq ? 0x08 : 0;
        if (phase == Phase::command) s |= 0x40;
        // The request shows here under the same mode bit that lets it reach the interrupt line.
        if (phase == Phase::exec) s |= static_cast<uint8_t>(0x80 | ((drq && (mode & 1)) ? 0x04 : 0));
        if (phase == Phase::result) s |= 0x10;
        return s;
    }
    case 1:
        // Reading the result acknowledges the command: the phase returns to idle, so write()
        // accepts a new one. Commands that answered at once are idle already.
        if (phase == Phase::result) phase = Phase::idle;
        irq = false;
        updateInterrupt();
        return result;
    case 2:
    case 3: return 0xFF;
    default:
        // Taking the byte clears the request; transferByte() treats one still standing at the next
        // byte as an overrun.
        drq = false;
        updateInterrupt();
        return dataByte;
    }
}

// The code comes without its two top bits. -1 makes write() ignore the byte and stay idle. With at
// most five parameters, a command fills no more than six of the eight bytes held.
int I8271::parameterCount(int code) const {
    switch (code) {
    case 0x00: case 0x04: case 0x23: return 5;
    case 0x0A: case 0x0E: case 0x12: case 0x16: case 0x1E: case 0x3A: return 2;
    case 0x0B: case 0x0F: case 0x13: case 0x17: case 0x1B: case 0x1F: return 3;
    case 0x29: case 0x3D: return 1;
    case 0x2C: return 0;
    case 0x35: return 4;
    default: return -1;
    }
}

void I8271::write(int reg, uint8_t value) {
    switch (reg & 7) {
    case 0:
        if (phase != Phase::idle) return;
        command[0] = value;
        commandPos = 1;
        {
            int n = parameterCount(value & 63);
            if (n == 0) start();
            else if (n > 0) phase = Phase::command;
        }
        return;
    case 1:
        if (phase != Phase::command) return;
        if (commandPos < 8) command[static_cast<size_t>(commandPos)] = value;
        ++commandPos;
        // The command byte sits at index 0, hence the extra one: 0x12 takes two parameters and
        // starts when commandPos reaches 3.
        if (commandPos == parameterCount(command[0] & 63) + 1) start();
        return;
    case 2:
        if (value & 1) reset();
        return;
    case 3: return;
    default:
        // A byte that was not asked for is dropped.
        if (!drq) return;
        drq = false;
        dataByte = value;
        updateInterrupt();
        return;
    }
}

BBCDisc* I8271::disc(int d) const {
    BBCDisc* disc = drives[static_cast<size_t>(d & 1)];
    // Null stands both for an empty drive and for a disc without the side chosen by the output
    // port.
    return disc && side() < disc->sides ? disc : nullptr;
}

bool I8271::sectorExists(int track, int sector) const {
    BBCDisc* d = disc(opDrive);
    return d && track >= 0 && track < d->tracks && sector >= 0 && sector <= 9;
}

// Clearing op stops the countdown, and the open request is withdrawn so that irq alone holds the
// line up.
void I8271::end(uint8_t code) {
    op = Op::none;
    result = code;
    drq = false;
    phase = Phase::result;
    irq = true;
    updateInterrupt();
}

void I8271::overrun() { end(0x0A); }

// Records the new head position at once, so the caller must work out the distance first. With step
// rate 12 and settle 10, ten tracks take (10 + 12 * 10) * 4000 = 520000 cycles. No distance means
// a wait of one cycle.
void I8271::position(int distance) {
    pcn[static_cast<size_t>(opDrive)] = opTrack;
    stage = Stage::stepping;
    countdown = distance >= 1
                    ? (std::max(settle, 0) + static_cast<int64_t>(std::max(stepRate, 1)) * distance) * unitCycles
                    : 1;
}

// Waits until byte position p of the track next passes the head; a turn holds 400000 / 128 = 3125
// bytes. At position 100 with p = 35 the difference is -65, so a turn is added: 400000 - 8320 =
// 391680 cycles. A difference of zero also waits a full turn, which keeps the countdown positive.
void I8271::delayTo(int64_t p) {
    int64_t t = time / byteCycles;
    int64_t d = p - t % 3125;
    countdown = byteCycles * d + (d < 1 ? revolution : 0);
}

// Register accesses and drive status finish here, with the phase back at idle and no interrupt.
// The others leave op and a countdown for step(). Bit 7 of the command byte picks the drive.
void I8271::start() {
    commandPos = 0;
    phase = Phase::exec;
    const int code = command[0] & 63;
    const int d = command[0] >> 7;
    const uint8_t p1 = command[1], p2 = command[2], p3 = command[3], p4 = command[4];
    auto dataCommand = [&](Op kind) {
        op = kind;
        opDrive = d;
        opTrack = p1;
        opSector = p2;
        // Odd codes carry a sector count in the low five bits of the third parameter, even codes
        // move one sector. For 0x13 with 0x2A the count is 10.
        opCount = (code & 1) ? countOf(p3) : 1;
    };
    switch (code) {
    case 0x0A: case 0x0B: case 0x0E: case 0x0F:
        if (writeProtected) return end(0x12);
        if (!drives[static_cast<size_t>(d)]) return end(0x10);
        dataCommand(Op::write);
        break;
    case 0x12: case 0x13: case 0x16: case 0x17: dataCommand(Op::read); break;
    case 0x1E: case 0x1F: dataCommand(Op::verify); break;
    case 0x1B:
        op = Op::readID;
        opDrive = d;
        opTrack = p1;
        opSector = 0;
        opCount = p3 ? p3 : 1;
        break;
    case 0x23:
        op = Op::format;
        opDrive = d;
        opTrack = p1;
        opSector = 0;
        opCount = countOf(p3);
        break;
    case 0x29: {
        op = Op::seek;
        opDrive = d;
        opTrack = p1;
        opSector = opCount = byteIndex = 0;
        int here = pcn[static_cast<size_t>(d)];
        // A seek to track 0 takes at least one step, even when the head is already recorded there.
        position(p1 == 0 ? std::max(here, 1) : std::abs(here - p1));
        return;
    }
    case 0x2C:
        result = driveStatus(d);
        phase = Phase::idle;
        return;
    case 0x35:
        if (p1 == 0x0D) {
            stepRate = p2;
            settle = p3;
            indexCount = p4 >> 4;
            headLoad = p4 & 15;
        } else if (p1 == 0x10 || p1 == 0x18) {
            size_t drive = p1 == 0x18 ? 1 : 0;
            badTracks[drive] = {p2, p3};
            pcn[drive] = p4;
        }
        phase = Phase::idle;
        return;
    case 0x3A:
        switch (p1) {
        case 0x10: case 0x11: badTracks[0][p1 & 1] = p2; break;
        case 0x12: pcn[0] = p2; break;
        // The top two mode bits stay set whatever is written.
        case 0x17: mode = p2 | 0xC0; break;
        case 0x18: case 0x19: badTracks[1][p1 & 1] = p2; break;
        case 0x1A: pcn[1] = p2; break;
        case 0x23: outputPort = p2 & 0x3F; break;
        default: break;
        }
        phase = Phase::idle;
        return;
    case 0x3D:
        switch (p1 & 63) {
        case 0x10: case 0x11: result = badTracks[0][p1 & 1]; break;
        case 0x18: case 0x19: result = badTracks[1][p1 & 1]; break;
        case 0x12: result = static_cast<uint8_t>(pcn[0]); break;
        case 0x1A: result = static_cast<uint8_t>(pcn[1]); break;
        case 0x17: result = mode; break;
        case 0x22: result = driveStatus(d); break;
        case 0x23: result = static_cast<uint8_t>((command[0] & 0xC0) | outputPort); break;
        default: result = 0; break;
        }
        phase = Phase::idle;
        return;
    default: return end(0x04);
    }
    byteIndex = 0;
    idBytes.clear();
    // Read ID and format finish on the result held; start it clear, not a stale one.
    result = 0;
    if (!disc(opDrive)) return end(0x10);
    position(std::abs(pcn[static_cast<size_t>(opDrive)] - opTrack));
}

// Takes the command one stage further. The disc is looked up afresh, since it may have been
// removed while the head moved.
void I8271::step() {
    switch (stage) {
    case Stage::stepping:
        if (op == Op::seek) return end(0);
        stage = Stage::findSector;
        [[fallthrough]];
    case Stage::findSector: {
        BBCDisc* d = disc(opDrive);
        if (!d) return end(0x10);
        if (op == Op::readID || op == Op::format) {
            stage = Stage::transfer;
            byteIndex = 0;
            // An ID is met 16 bytes into its sector's stretch of 312, so sector 2 is waited for at
            // 640. The remainder lets an ID read of more than ten go round the track again.
            delayTo((opSector % 10) * 312 + 16);
            if (op == Op::format) {
                drq = true;
                updateInterrupt();
            }
            return;
        }
        const auto& bad = badTracks[static_cast<size_t>(opDrive)];
        // A track listed as bad for this drive is treated like a missing sector: 0x18 after two
        // turns.
        if (sectorExists(opTrack, opSector) && opTrack != bad[0] && opTrack != bad[1]) {
            stage = Stage::transfer;
            byteIndex = 0;
            // Data begins at byte 35 of the stretch, 347 for sector 1. A write raises its request
            // before this wait runs, so the CPU has that time to supply the first byte.
            delayTo(opSector * 312 + 35);
            if (op == Op::write) {
                drq = true;
                updateInterrupt();
            }
        } else {
            result = 0x18;
            stage = Stage::finishing;
            countdown = 2 * revolution;
        }
        return;
    }
    case Stage::transfer: return transferByte();
    case Stage::finishing: return end(result);
    }
}

// Handles the byte now under the head. When data passes to or from the CPU, a request still
// standing means the CPU was late, and the command ends with 0x0A.
void I8271::transferByte() {
    BBCDisc* d = disc(opDrive);
    if (!d) return end(0x10);
    uint8_t* sec = sectorExists(opTrack, opSector) ? d->sector(side(), opTrack, opSector) : nullptr;
    switch (op) {
    case Op::read:
        if (drq) return overrun();
        dataByte = sec ? sec[byteIndex] : 0;
        drq = true;
        updateInterrupt();
        return advance();
    case Op::write:
        if (drq) return overrun();
        if (sec) {
            sec[byteIndex] = dataByte;
            d->written = true;
        }
        // No request follows the sector's last byte here; advance() raises one if another sector
        // is to be written.
        if (byteIndex + 1 < 256) {
            drq = true;
            updateInterrupt();
        }
        return advance();
    case Op::verify: return advance();
    case Op::readID:
        // An ID is four bytes, used up from the front, so an empty list marks the boundary between
        // two IDs.
        if (idBytes.empty())
            idBytes = {static_cast<uint8_t>(opTrack), 0, static_cast<uint8_t>(opSector % 10), 1};
        if (drq) return overrun();
        dataByte = idBytes.front();
        idBytes.erase(idBytes.begin());
        drq = true;
        updateInterrupt();
        if (idBytes.empty()) {
            ++opSector;
            --opCount;
            if (opCount > 0) {
                delayTo((opSector % 10) * 312 + 16);
            } else {
                stage = Stage::finishing;
                countdown = byteCycles;
            }
        } else {
            countdown = byteCycles;
        }
        return;
    case Op::format: {
        if (drq) return overrun();
        // Each sector takes four bytes from the CPU, whose values are not looked at. The fourth
        // byte completes sector 0, the eighth sector 1, and so on.
        ++byteIndex;
        if (byteIndex % 4 == 0) {
            int k = byteIndex / 4;
            if (k >= 1 && k <= 10) {
                if (uint8_t* target = d->sector(side(), opTrack, k - 1)) {
                    std::fill(target, target + 256, 0xE5);
                    d->written = true;
                }
            }
            if (opCount <= k) {
                stage = Stage::finishing;
                countdown = 100000;
                return;
            }
        }
        drq = true;
        updateInterrupt();
        // Four bytes are spread over a sector's 312 byte times: 78 * 128 = 9984 cycles.
        countdown = 9984;
        return;
    }
    default: return;
    }
}

// Counts the byte just handled and sets the next wait. After byte 255 it moves to the next sector
// of the same track; running past sector 9 ends with 0x18, not on the next track.
void I8271::advance() {
    if (++byteIndex <= 255) {
        countdown = byteCycles;
        return;
    }
    --opCount;
    ++opSector;
    byteIndex = 0;
    if (opCount < 1) {
        stage = Stage::finishing;
        result = 0;
        countdown = 384;
    } else if (sectorExists(opTrack, opSector)) {
        delayTo(opSector * 312 + 35);
        if (op == Op::write) {
            drq = true;
            updateInterrupt();
        }
    } else {
        result = 0x18;
        stage = Stage::finishing;
        countdown = 2 * revolution;
    }
}

// load() reads the values in exactly this order, so the two must change together. The drives,
// write protection and callback are not saved.
void I8271::save(StateWriter& w) const {
    w.integer(static_cast<int>(phase));
    w.array(std::span<const uint8_t>(command));
    w.integer(commandPos);
    for (uint8_t v : {result, static_cast<uint8_t>(irq), static_cast<uint8_t>(drq), dataByte,
                      static_cast<uint8_t>(interrupt), mode, outputPort})
        w.u8(v);
    for (const auto& bad : badTracks) w.array(std::span<const uint8_t>(bad));
    for (int v : {pcn[0], pcn[1], stepRate, settle, indexCount, headLoad}) w.integer(v);
    w.integer(static_cast<int>(op));
    for (int v : {opDrive, opTrack, opSector, opCount, byteIndex}) w.integer(v);
    w.integer(countdown);
    w.integer(time);
    w.integer(static_cast<int>(stage));
    w.array(idBytes);
}

// Everything is read into locals first, so a refused state leaves the controller as it was. The
// interrupt level is restored without calling interruptChanged.
void I8271::load(StateReader& r) {
    int64_t ph = r.integer();
    auto cmd = r.array<uint8_t>();
    int64_t pos = r.integer();
    uint8_t bytes[7];
    for (auto& b : bytes) b = r.u8();
    auto bad0 = r.array<uint8_t>();
    auto bad1 = r.array<uint8_t>();
    int64_t ints[6];
    for (auto& v : ints) v = r.integer();
    int64_t o = r.integer();
    int64_t opInts[5];
    for (auto& v : opInts) v = r.integer();
    int64_t cd = r.integer(), t = r.integer(), st = r.integer();
    auto ids = r.array<uint8_t>();
    // Positions and counts are checked so that no value indexes or loops out of range;
    // a countdown beyond the longest wait (settle and 255 steps of 255 units) is refused.
    constexpr int64_t longest = (255 + 255 * 255) * unitCycles + 2 * revolution;
    bool bad = r.failed() || cmd.size() != 8 || bad0.size() != 2 || bad1.size() != 2 || pos < 0 || pos > 8 ||
               opInts[4] < 0 || opInts[4] > 255 || opInts[2] < 0 || opInts[2] > 511 || opInts[3] < -1 ||
               opInts[3] > 255 || opInts[1] < 0 || opInts[1] > 255 || cd < -1 || cd > longest || t < 0 ||
               ids.size() > 4;
    for (int i = 0; i < 6; ++i) bad = bad || ints[i] < 0 || ints[i] > 255;
    if (bad) {
        r.fail();
        return;
    }
    // An unknown phase, operation or stage falls back to a default and does not fail the load.
    phase = ph >= 0 && ph < 4 ? static_cast<Phase>(ph) : Phase::idle;
    std::copy(cmd.begin(), cmd.end(), command.begin());
    commandPos = static_cast<int>(pos);
    result = bytes[0];
    irq = bytes[1] != 0;
    drq = bytes[2] != 0;
    dataByte = bytes[3];
    interrupt = bytes[4] != 0;
    mode = bytes[5];
    outputPort = bytes[6];
    badTracks[0] = {bad0[0], bad0[1]};
    badTracks[1] = {bad1[0], bad1[1]};
    pcn = {static_cast<int>(ints[0]), static_cast<int>(ints[1])};
    stepRate = static_cast<int>(ints[2]);
    settle = static_cast<int>(ints[3]);
    indexCount = static_cast<int>(ints[4]);
    headLoad = static_cast<int>(ints[5]);
    op = o >= 0 && o < 7 ? static_cast<Op>(o) : Op::none;
    opDrive = static_cast<int>(opInts[0] & 1);
    opTrack = static_cast<int>(opInts[1]);
    opSector = static_cast<int>(opInts[2]);
    opCount = static_cast<int>(opInts[3]);
    byteIndex = static_cast<int>(opInts[4]);
    countdown = cd;
    time = t;
    stage = st >= 0 && st < 4 ? static_cast<Stage>(st) : Stage::stepping;
    idBytes = std::move(ids);
}

}  // namespace vantile::bbc
