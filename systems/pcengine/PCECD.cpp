/*
 * Emulates a CD unit: drive, command bus, ADPCM memory and decoder, CD audio, fader and the
 * registers in front of them. Time is counted in ticks of cdRate; catchUp() advances it and tick()
 * runs whatever falls due. Command bytes gather in `request`, runCommand() starts a seek or fills
 * `response`, and scsiUpdate() hands the bytes over by a request and acknowledge handshake, to the
 * register reader or to the ADPCM DMA. Both sound sources meet in emitAudio(). Register accesses
 * act at the current `now` and do not advance time themselves.
 */
#include "systems/pcengine/PCECD.hpp"

#include "systems/pcengine/PCEDiagnostics.hpp"

#include <algorithm>
#include <cmath>

namespace vantile::pce {

namespace {

// Sample differences for 49 step sizes and 16 nibbles, computed once so that msmClock() needs just
// a lookup. Bits 0 to 2 add a quarter, a half and the whole of the step to a fixed eighth; bit 3
// is the sign. At step 0 the size is 16, so nibble 7 gives 2 + 4 + 8 + 16 = 30 and nibble 15 gives
// -30.
struct MSMTables {
    std::array<int, 784> lookup{};
    MSMTables() {
        for (int s = 0; s < 49; ++s) {
            const int ss = int(std::floor(16.0 * std::pow(1.1, s)));
            for (int n = 0; n < 16; ++n) {
                int v = ss / 8;
                if (n & 1) v += ss / 4;
                if (n & 2) v += ss / 2;
                if (n & 4) v += ss;
                lookup[size_t(s * 16 + n)] = (n & 8) ? -v : v;
            }
        }
    }
};
// Built on the first call and shared by later ones.
const MSMTables& msmTables() {
    static const MSMTables tables;
    return tables;
}
// Change of step index by the low three bits of a nibble: small differences shrink the step
// slowly, large ones grow it fast.
constexpr int msmShift[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

// Expects a value that is not negative and keeps its last two decimal digits: 42 and 142 both give
// $42.
uint8_t bcd(int64_t v) { return uint8_t((v / 10 % 10) << 4 | v % 10); }
// Digits above 9 are not rejected: $FF gives 15 * 10 + 15 = 165.
int64_t fromBCD(uint8_t b) { return (b >> 4) * 10 + (b & 15); }

}  // namespace

PCECD::PCECD(std::shared_ptr<cdimage::CDImage> image) : disc(std::move(image)) { power(0); }

void PCECD::power(int64_t masterClock) {
    now = 0;
    // Tick 0 lies at this master clock; ticksOf() and masterOf() measure from here.
    origin = nextEventMaster = masterClock;
    driveClock = cddaClock = adpcmClock = faderClock = 0;
    std::fill(wram.begin(), wram.end(), 0);
    std::fill(adpcmRAM.begin(), adpcmRAM.end(), 0);
    driveMode = seekTo = DriveMode::inactive;
    latency = lba = start = end = track = sectorLBA = acknowledging = 0;
    requestWrites = responseReads = responseWrites = 0;
    busData = 0;
    pinReset = pinAck = pinSelect = pinInput = pinControl = pinMessage = pinRequest = pinBusy = false;
    busSelect = dataTransferCompleted = messageAfterStatus = messageSent = statusSent = false;
    readyEnable = readyLine = completedEnable = completedLine = statusHeld = false;
    playMode = PlayMode::loop;
    sampleLeft = sampleRight = 0;
    sampleOffset = 0;
    halfEnable = halfLine = endEnable = endLine = false;
    writeOffset = writeLatch = readLatch = readOffset = lengthLatch = false;
    playing = noRepeat = adpcmReset = nibbleSecond = false;
    readAddress = writeAddress = 0;
    readData = writeData = nibbleData = dmaActive = 0;
    readPending = writePending = 0;
    latch = length = 0;
    msmSample = msmStep = 0;
    adpcmLevel = lastLeft = lastRight = 0;
    divider = 1;
    period = 0;
    faderMode = FaderMode::idle;
    faderStep = 0.0;
    faderVolume = 1.0;
    mdr.fill(0);
    cddaSampleSelect = false;
}

// ---------------------------------------------------------------------------------
// Time

// Whole seconds first, so the products stay in 64 bits for any run length.
int64_t PCECD::ticksOf(int64_t masterClock) const {
    const int64_t d = masterClock - origin;
    // A clock before the origin counts as tick 0, so catchUp() has nothing to run for it.
    if (d <= 0) return 0;
    return d / masterRate * cdRate + d % masterRate * cdRate / masterRate;
}

int64_t PCECD::masterOf(int64_t ticks) const {
    const int64_t whole = ticks / cdRate * masterRate;
    const int64_t rest = ticks % cdRate * masterRate;
    // Rounds up where ticksOf() rounds down, giving the first master clock at which the tick has
    // been reached. With a cdRate of 3 and a masterRate of 7, tick 1 lies at clock 3: ticksOf(3)
    // is 9 / 7 = 1, while ticksOf(2) is still 0.
    return origin + whole + (rest + cdRate - 1) / cdRate;
}

// Ticks until tick() has more to do than count. A new timed action must be included here, or
// catchUp() would jump over its moment.
int64_t PCECD::nextEventDistance() const {
    // The DMA has no countdown of its own: adpcmTick() takes an offered byte on the very next
    // tick.
    if (dmaActive != 0 && writePending == 0 && byteOffered()) return 1;
    int64_t d = std::min({sectorTicks - driveClock, cddaTicks - cddaClock, adpcmTicks - adpcmClock,
                          faderTicks - faderClock});
    // Zero means that a countdown is idle, not that it is due.
    for (int64_t c : {acknowledging, writePending, readPending})
        if (c > 0) d = std::min(d, c);
    // At least one tick, so that the loop in catchUp() moves on.
    return std::max<int64_t>(d, 1);
}

// Jumps over the ticks in which nothing happens and runs the last one of each step through tick(),
// so events fire there and nowhere else. A target at or before `now` runs nothing.
void PCECD::catchUp(int64_t masterClock) {
    const int64_t target = ticksOf(masterClock);
    while (now < target) {
        const int64_t step = std::min(target - now, nextEventDistance());
        if (step >= 2) {
            // One tick short of the event. With 10 ticks to go, 9 are skipped and a countdown of
            // 10 becomes 1, which tick() then brings to zero.
            const int64_t skip = step - 1;
            now += skip;
            driveClock += skip;
            cddaClock += skip;
            adpcmClock += skip;
            faderClock += skip;
            for (int64_t* c : {&acknowledging, &writePending, &readPending})
                if (*c >= 1) *c -= skip;
        }
        tick();
    }
    updateNextEvent();
}

// The order matters: a new sector is loaded before the audio sample due on the same tick is taken
// from it, and adpcmTick() comes last so that the DMA can take a byte offered earlier in this
// tick.
void PCECD::tick() {
    ++now;
    if (++driveClock >= sectorTicks) {
        driveClock = 0;
        scsiClockSector();
        cddaClockSector();
    }
    if (++cddaClock >= cddaTicks) {
        cddaClock = 0;
        cddaClockSample();
    }
    if (++adpcmClock >= adpcmTicks) {
        adpcmClock = 0;
        adpcmClockSample();
    }
    if (++faderClock >= faderTicks) {
        faderClock = 0;
        // The volume falls in a straight line and stops at zero; a step of 0.0004 gets there in
        // about 2500 fader periods, 1/6000 in about 6000.
        if (faderMode != FaderMode::idle) faderVolume = std::max(0.0, faderVolume - faderStep);
    }
    // Ends the acknowledge that scsiReadData() raised. Lowering it lets scsiUpdate() offer the
    // next byte or move on to the status phase; a raised control line then means that the data is
    // over, so the DMA is switched off.
    if (acknowledging >= 1 && --acknowledging == 0) {
        pinAck = false;
        scsiUpdate();
        if (pinControl) dmaActive = 0;
    }
    adpcmTick();
}

// ---------------------------------------------------------------------------------
// Diagnostics

void PCECD::log(const std::string& text) const {
    diagnosticLine(diagnosticFormat("[cd %9.3f s] ", double(now) / double(cdRate)) + text + "\n");
}

// Folds runs of equal lines: the first is logged, the rest are counted, and the count is written
// when a different line arrives. Five equal lines give one line and then "4 more times". The
// location is part of the comparison.
void PCECD::trace(const std::string& access) {
    const std::string line = debugLocation ? access + "  " + debugLocation() : access;
    if (line == lastTraced) {
        ++tracedRepeats;
        return;
    }
    if (tracedRepeats > 0) log(diagnosticFormat("(last line %lld more times)", (long long)tracedRepeats));
    tracedRepeats = 0;
    lastTraced = line;
    log(line);
}

// ---------------------------------------------------------------------------------
// Drive

namespace {
// Sector periods of a seek over `sectors`.
int64_t latencyOver(int64_t sectors) { return int64_t(std::pow(std::sqrt(double(sectors)), 0.99) * 0.3) + 17; }
// The positions a state may hold (a command can name any LBA up to $FFFFFF, an MSF of
// bad BCD digits a little over 750,000, and positions before the disc's start).
constexpr int64_t lowestLBA = -1000000, highestLBA = 100000000;
}  // namespace

// Distance counts the same in both directions. Staying in place still costs 17 sector periods;
// 10,000 sectors cost 28 + 17 = 45.
int64_t PCECD::seekLatency(int64_t target) const { return latencyOver(std::llabs(lba - target)); }

// Only starts the seek: `lba` keeps the old position until driveRead() has counted the latency
// down. It then continues from `start`, not from `target`, so callers must have set `start` to the
// same position.
void PCECD::seek(int64_t target, DriveMode mode) {
    latency = seekLatency(target);
    if (logging) {
        seekStartTick = now;
        log(diagnosticFormat("seek from %lld to %lld: %lld sector periods (%lld ticks)", (long long)lba,
                             (long long)target, (long long)latency, (long long)(latency * sectorTicks)));
    }
    driveMode = DriveMode::seeking;
    seekTo = mode;
}

// Runs the drive for one sector period and returns true when `sector` holds new data. The mode may
// be inactive on a true return, which tells the caller that this sector was the last.
bool PCECD::driveRead() {
    if (driveMode == DriveMode::seeking) {
        if (latency >= 1) {
            // The period that takes the latency from 1 to 0 also reads the first sector: a latency
            // of 17 gives 16 periods without data and a sector on the 17th.
            const int64_t was = latency--;
            if (was != 1) return false;
        }
        driveMode = seekTo;
        lba = start;
        if (logging)
            log(diagnosticFormat("seek ended at %lld after %lld ticks", (long long)lba, (long long)(now - seekStartTick)));
    }
    disc->readSector(lba, sector.data());
    sectorLBA = lba;
    // Reading goes on only if the next position lies in a track and is not `end`, which is
    // exclusive. With start 100 and end 102, sectors 100 and 101 are read, and the drive turns
    // inactive along with 101.
    if (auto index = disc->trackIndex(lba + 1)) {
        track = int64_t(*index);
        ++lba;
        if (lba != end) return true;
    }
    driveMode = DriveMode::inactive;
    return true;
}

void PCECD::scsiClockSector() {
    if (!(driveMode == DriveMode::reading || (driveMode == DriveMode::seeking && seekTo == DriveMode::reading)))
        return;
    // Undelivered bytes hold the drive back, so a slow reader delays the next sector and does not
    // lose the current one.
    if (responseReads < responseWrites) return;
    if (!driveRead()) return;
    responseReads = responseWrites = 0;
    // Passes on the 2048 data bytes and leaves out the 16 bytes of sync and header before them.
    for (int i = 0; i < 2048; ++i) response[size_t(i)] = sector[size_t(16 + i)];
    responseWrites = 2048;
    pinInput = true;
    pinControl = false;
    // Inactive after a read means the last sector, which lets dataInput() close the transfer with
    // a status once the buffer is empty.
    dataTransferCompleted = driveMode == DriveMode::inactive;
    scsiUpdate();
}

void PCECD::cddaClockSector() {
    // A seek towards play or pause has to be included, since driveRead() is what counts its
    // latency down. Once paused, no further sectors are read.
    const bool active = driveMode == DriveMode::playing ||
                        (driveMode == DriveMode::seeking &&
                         (seekTo == DriveMode::playing || seekTo == DriveMode::paused));
    if (!active || !driveRead()) return;
    sampleOffset = 0;
    // Still active means that the end of the range has not been reached; the rest handles the end
    // of play.
    if (driveMode != DriveMode::inactive) return;
    switch (playMode) {
        // Looping is a fresh seek, so the seek latency is heard as a gap before each repeat.
        case PlayMode::loop: seek(start, DriveMode::playing); break;
        case PlayMode::irq:
            driveMode = DriveMode::stopped;
            completedLine = true;
            // Command $D9 in this mode has kept its status back until now; sending it completes
            // the command.
            if (statusHeld) {
                statusHeld = false;
                statusPhase(0);
            }
            break;
        case PlayMode::once: driveMode = DriveMode::stopped; break;
    }
}

// ---------------------------------------------------------------------------------
// Bus

void PCECD::statusPhase(uint8_t status) {
    // Input and control raised with message low mark the status phase. The request goes up
    // together with the byte, and messageAfterStatus makes dataInput() follow it with a message
    // byte of 0. Clearing the two sent flags keeps an earlier handshake from counting for this
    // one.
    pinInput = pinControl = pinRequest = true;
    pinMessage = false;
    busData = status;
    messageAfterStatus = true;
    messageSent = statusSent = false;
}

// For replies that lie complete in `response`: the caller sets the read and write positions first.
// The request line is raised by dataInput(), which scsiUpdate() reaches from here and which puts
// out the first byte.
void PCECD::dataInPhase() {
    pinInput = true;
    pinControl = false;
    dataTransferCompleted = true;
    scsiUpdate();
}

// Moves the bus on after a change of its lines. The phase follows from the message, input and
// control lines, and the progress within a byte from request and acknowledge, so code that changes
// a line calls this afterwards.
void PCECD::scsiUpdate() {
    // As long as reset is held, each call ends here and no selection gets through.
    if (pinReset) {
        driveMode = DriveMode::inactive;
        readyLine = completedLine = statusHeld = false;
        pinSelect = pinInput = pinControl = pinMessage = pinRequest = pinBusy = busSelect = false;
        return;
    }
    const bool busyOnEntry = pinBusy;
    // Clears up after a connection whose busy line has dropped. busSelect remembers that there was
    // one, so this happens once per connection; it also withdraws completedLine.
    if (!pinBusy && !pinSelect && busSelect) {
        busSelect = completedLine = pinInput = pinControl = pinMessage = pinRequest = false;
    }
    // A new selection opens the command phase: control high, input low, first byte requested.
    // busSelect keeps a second selection from restarting a connection that is still open.
    if (!busSelect && pinSelect) {
        pinBusy = busSelect = true;
        pinControl = true;
        pinInput = pinMessage = false;
        pinRequest = true;
        dataOutput();
        return;
    }
    // Without a connection, changes of acknowledge have no effect.
    if (!busyOnEntry) return;
    if (!pinMessage) {
        if (pinInput) dataInput();
        else dataOutput();
    } else if (pinInput) {
        // The message byte ends the connection in two steps: acknowledge takes the request down,
        // and its release drops busy. The remaining lines are cleared by the next call.
        if (!pinRequest && !pinAck && messageSent) {
            pinBusy = messageSent = false;
        } else if (pinRequest && pinAck) {
            pinRequest = false;
            messageSent = true;
        }
    } else if (pinRequest && pinAck) {
        pinRequest = false;
    }
}

// Collects a command byte by byte. A raised acknowledge stores the byte and drops the request; its
// release decides whether to ask for more, run the command or refuse it.
void PCECD::dataOutput() {
    if (pinRequest) {
        if (!pinAck) return;
        pinRequest = false;
        request[size_t(requestWrites % 4096)] = busData;
        requestWrites = (requestWrites + 1) % 4096;
    }
    if (pinAck || requestWrites == 0) return;
    int needed;
    // The first byte fixes the length, 6 or 10. An unknown command is refused with status 1 right
    // after that byte, without waiting for the rest.
    switch (request[0]) {
        case 0x00:
        case 0x08: needed = 6; break;
        case 0xD8:
        case 0xD9:
        case 0xDA:
        case 0xDD:
        case 0xDE: needed = 10; break;
        default:
            requestWrites = 0;
            statusPhase(1);
            return;
    }
    if (requestWrites < needed) {
        pinRequest = true;
        return;
    }
    // Reset before the command runs, so that the next one starts at index 0; the bytes themselves
    // stay in `request` for runCommand().
    requestWrites = 0;
    runCommand();
}

void PCECD::dataInput() {
    // Status phase: acknowledge takes the status, and its release brings the message byte.
    // statusSent joins the two steps, so that a low acknowledge alone is not taken for a release.
    if (pinControl) {
        if (pinRequest && pinAck) {
            pinRequest = false;
            statusSent = true;
        } else if (!pinRequest && !pinAck && statusSent) {
            statusSent = false;
            if (messageAfterStatus) {
                messageAfterStatus = false;
                pinMessage = pinRequest = true;
                busData = 0;
            }
        }
        return;
    }
    if (pinRequest && pinAck) {
        pinRequest = false;
    } else if (!pinRequest && !pinAck) {
        // With both lines low the next byte goes out. An empty buffer either waits for
        // scsiClockSector() to refill it or, after the last byte, reports completion and goes to
        // status.
        if (responseReads < responseWrites) {
            busData = response[size_t(responseReads % 4096)];
            ++responseReads;
            pinRequest = true;
        } else {
            readyLine = false;
            if (dataTransferCompleted) {
                completedLine = true;
                dataTransferCompleted = false;
                statusPhase(0);
            }
        }
    }
}

// Reads the bus and acknowledges on the reader's behalf, for the data port and the ADPCM DMA
// alike. Acknowledge stays up for 20 ticks until tick() lowers it. With no byte offered, the value
// on the bus is returned and the handshake is left alone.
uint8_t PCECD::scsiReadData() {
    const uint8_t value = busData;
    if (byteOffered()) {
        pinAck = true;
        scsiUpdate();
        acknowledging = 20;
        ++freshReads;
    } else {
        ++staleReads;
        // Logs the 1st, 257th, 513th and so on, to keep a polling loop from flooding the log.
        if (logging && staleReads % 256 == 1)
            log(diagnosticFormat("read of $1808 with no byte waiting (%lld such reads)", (long long)staleReads));
    }
    return value;
}

// The top two bits of byte 9 choose the form: a 24-bit sector number, minute, second and frame, or
// a track number. No value makes the command fail with status 1.
std::optional<int64_t> PCECD::audioPosition() const {
    const auto& r = request;
    switch (r[9] >> 6) {
        case 0: return int64_t(r[3]) << 16 | int64_t(r[4]) << 8 | r[5];
        // 75 frames make a second and sector 0 lies two seconds in, so 00:02:00 gives 2 * 75 - 150
        // = 0.
        case 1: return (fromBCD(r[2]) * 60 + fromBCD(r[3])) * 75 + fromBCD(r[4]) - 150;
        case 2: {
            if (disc->tracks().empty()) return std::nullopt;
            const int number = int(fromBCD(r[2]));
            if (auto t = disc->track(number)) return t->start;
            // A number past the last track means the end of the disc; another unknown number, such
            // as 0, means the first track.
            if (number > disc->lastTrack()) return disc->leadOut();
            return disc->tracks().front().start;
        }
        default: return std::nullopt;
    }
}

// Called by dataOutput() once the whole command is there. Most branches finish in a status or data
// phase; a sector read and the play mode that holds its status leave the bus waiting for the
// drive.
void PCECD::runCommand() {
    const auto& r = request;
    if (logging) {
        std::string bytes = "command";
        const int count = (r[0] >= 0xD8 && r[0] <= 0xDE) ? 10 : 6;
        for (int i = 0; i < count; ++i) bytes += diagnosticFormat(" %02x", r[size_t(i)]);
        log(bytes);
    }
    switch (r[0]) {
        case 0x00: statusPhase(0); break;
        case 0x08: {
            const int64_t count = r[4];
            // A count of zero succeeds at once without a seek.
            if (count == 0) {
                statusPhase(0);
                break;
            }
            // A 21-bit sector number. No status is sent here: it follows the last data byte.
            start = int64_t(r[1] & 0x1F) << 16 | int64_t(r[2]) << 8 | r[3];
            end = start + count;
            seek(start, DriveMode::reading);
            readyLine = true;
            break;
        }
        // Sets where play begins and provisionally lets it run to the end of the disc; $D9 can
        // then set a nearer end. Bit 0 chooses between playing and waiting at the position.
        case 0xD8: {
            auto p = audioPosition();
            if (!p) {
                statusPhase(1);
                break;
            }
            start = *p;
            end = disc->leadOut();
            seek(*p, (r[1] & 1) ? DriveMode::playing : DriveMode::paused);
            completedLine = true;
            statusPhase(0);
            break;
        }
        // Sets the end of play and, with a mode other than 0, starts again from the `start` that
        // $D8 left.
        case 0xD9: {
            auto p = audioPosition();
            if (!p) {
                statusPhase(1);
                break;
            }
            end = *p;
            switch (r[1] & 3) {
                case 0: driveMode = DriveMode::stopped; break;
                case 1: seek(start, DriveMode::playing); playMode = PlayMode::loop; break;
                case 2:
                    seek(start, DriveMode::playing);
                    playMode = PlayMode::irq;
                    // The status waits until play reaches `end` or register 0 is written. With the
                    // lines low and requestWrites already 0, scsiUpdate() finds nothing to do in
                    // the meantime.
                    statusHeld = true;
                    pinInput = pinControl = pinMessage = pinRequest = false;
                    return;
                default: seek(start, DriveMode::playing); playMode = PlayMode::once; break;
            }
            completedLine = true;
            statusPhase(0);
            break;
        }
        case 0xDA: {
            // Pausing needs audio play, or a seek towards it; a data read or an inactive drive
            // answers with status 1.
            const bool can = driveMode == DriveMode::playing || driveMode == DriveMode::paused ||
                             driveMode == DriveMode::stopped ||
                             (driveMode == DriveMode::seeking &&
                              (seekTo == DriveMode::playing || seekTo == DriveMode::paused));
            if (can) driveMode = DriveMode::paused;
            statusPhase(can ? 0 : 1);
            break;
        }
        case 0xDD: {
            responseReads = responseWrites = 0;
            // Describes the sector last read into the buffer, not the one the drive will read
            // next.
            const auto q = disc->subchannelQ(sectorLBA);
            // 1 covers the remaining modes, seeking among them.
            uint8_t state = 1;
            if (driveMode == DriveMode::playing) state = 0;
            else if (driveMode == DriveMode::paused) state = 2;
            else if (driveMode == DriveMode::stopped) state = 3;
            response[0] = state;
            for (int i = 0; i < 6; ++i) response[size_t(1 + i)] = q[size_t(i)];
            // Byte 6 of the Q data is skipped, so the absolute time follows the relative time
            // directly: 1 + 6 + 3 = 10 bytes.
            for (int i = 0; i < 3; ++i) response[size_t(7 + i)] = q[size_t(7 + i)];
            responseWrites = 10;
            dataInPhase();
            break;
        }
        case 0xDE: {
            responseReads = responseWrites = 0;
            // 4500 frames make a minute. Callers add the 150 frames that precede sector 0, so
            // position 0 is 150 frames and gives 00 02 00.
            auto msf = [&](int64_t v) {
                v = std::max<int64_t>(v, 0);
                response[0] = bcd(v / 4500 % 100);
                response[1] = bcd((v / 75) % 60);
                response[2] = bcd(v % 75);
            };
            auto trackInfo = [&](int64_t& position, uint8_t& type) {
                if (auto t = disc->track(int(fromBCD(r[2])))) {
                    position = t->start;
                    type = t->isAudio() ? 0 : 4;
                } else {
                    // A number without a track answers with the end of the disc.
                    position = disc->leadOut();
                    type = 1;
                }
            };
            switch (r[1] & 3) {
                case 0: {
                    const bool none = disc->tracks().empty();
                    response[0] = bcd(none ? 1 : disc->firstTrack());
                    response[1] = bcd(none ? 1 : disc->lastTrack());
                    response[2] = response[3] = 0;
                    break;
                }
                case 1:
                    msf(disc->leadOut() + 150);
                    response[3] = 0;
                    break;
                case 2: {
                    int64_t position;
                    uint8_t type;
                    trackInfo(position, type);
                    msf(position + 150);
                    response[3] = type;
                    break;
                }
                default: {
                    int64_t position;
                    uint8_t type;
                    trackInfo(position, type);
                    // Unlike the case above, this is the plain sector number, high byte first,
                    // without the 150 frames.
                    response[0] = uint8_t(position >> 16);
                    response[1] = uint8_t(position >> 8);
                    response[2] = uint8_t(position);
                    response[3] = type;
                    break;
                }
            }
            responseWrites = 4;
            dataInPhase();
            break;
        }
        default: statusPhase(1); break;
    }
}

// ---------------------------------------------------------------------------------
// Registers

uint8_t PCECD::readRegister(int address, bool& bramEnable) {
    // Reads have side effects: register 3 switches the sample side, 8 acknowledges a byte and $A
    // starts a memory fetch. Bits without a field of their own come from `mdr`, the last value
    // written.
    const int reg = address & 15;
    scsiUpdate();
    uint8_t v = 0;
    switch (reg) {
        case 0x0:
            v = uint8_t(pinBusy << 7 | pinRequest << 6 | pinMessage << 5 | pinControl << 4 | pinInput << 3 |
                        (mdr[0] & 7));
            break;
        case 0x1: v = busData; break;
        case 0x2:
            v = uint8_t(pinAck << 7 | readyEnable << 6 | completedEnable << 5 | endEnable << 3 | halfEnable << 2 |
                        (mdr[2] & 3));
            break;
        case 0x3:
            v = uint8_t(readyLine << 6 | completedLine << 5 | endLine << 3 | halfLine << 2 | cddaSampleSelect << 1 |
                        (mdr[3] & 1));
            // The value still carries the side before the switch, while registers 5 and 6 read
            // afterwards deliver the new one: a 0 in bit 1 is followed by the right sample.
            bramEnable = false;
            cddaSampleSelect = !cddaSampleSelect;
            break;
        case 0x4: v = uint8_t((mdr[4] & ~2) | pinReset << 1); break;
        case 0x5: v = uint8_t(cddaSampleSelect ? sampleRight : sampleLeft); break;
        case 0x6: v = uint8_t(uint16_t(cddaSampleSelect ? sampleRight : sampleLeft) >> 8); break;
        case 0x7: v = uint8_t(bramEnable << 7 | (mdr[7] & 0x7F)); break;
        case 0x8: v = scsiReadData(); break;
        case 0xA:
            // Returns the byte fetched earlier and starts the next fetch, so the first read after
            // a change of address still gives the old byte. A fetch in progress is finished at
            // once, which keeps fast reads from skipping an address.
            if (readPending > 0) {
                readPending = 0;
                finishRead();
            }
            v = readData;
            readPending = 20;
            break;
        case 0xB: v = uint8_t((mdr[11] & 0xFC) | (dmaActive & 3)); break;
        case 0xC:
            v = uint8_t(endLine | (writePending > 0) << 2 | playing << 3 | (readPending > 0) << 7 | (mdr[12] & 0x72));
            break;
        case 0xD:
            v = uint8_t(writeOffset | writeLatch << 1 | readOffset << 2 | readLatch << 3 | lengthLatch << 4 |
                        playing << 5 | noRepeat << 6 | adpcmReset << 7);
            break;
        default: v = mdr[size_t(reg)]; break;
    }
    // The access may have started or ended a countdown, which moves the next event.
    updateNextEvent();
    return v;
}

void PCECD::write(int address, uint8_t value, bool& bramEnable) {
    const int reg = address & 15;
    switch (reg) {
        case 0x0:
            // A new selection during held play first releases the waiting status. The play mode
            // becomes `once`, so the end of play no longer raises completedLine.
            if (statusHeld) {
                statusHeld = false;
                playMode = PlayMode::once;
                statusPhase(0);
            }
            // Selection is a pulse: scsiUpdate() sees the line high, which can open a connection,
            // and then low again, as its clearing step requires.
            pinSelect = true;
            scsiUpdate();
            pinSelect = false;
            scsiUpdate();
            break;
        case 0x1:
            busData = value;
            scsiUpdate();
            break;
        case 0x2:
            // Bit 7 is the acknowledge line itself, so a byte is passed by writing it high and
            // then low.
            pinAck = value & 0x80;
            readyEnable = value & 0x40;
            completedEnable = value & 0x20;
            endEnable = value & 0x08;
            halfEnable = value & 0x04;
            scsiUpdate();
            break;
        case 0x4:
            pinReset = value & 2;
            scsiUpdate();
            break;
        case 0x7:
            // A clear bit 7 leaves the enable as it is; reading register 3 switches it off.
            if (value & 0x80) bramEnable = true;
            break;
        case 0x8:
            latch = uint16_t((latch & 0xFF00) | value);
            // While the length latch is held, the length follows each byte written to the latch.
            if (lengthLatch) length = latch;
            break;
        case 0x9:
            latch = uint16_t((latch & 0x00FF) | value << 8);
            if (lengthLatch) length = latch;
            break;
        case 0xA:
            // A byte still waiting is stored at once, or the new one would overwrite it.
            if (writePending > 0) {
                writePending = 0;
                finishWrite();
            }
            writeData = value;
            writePending = 20;
            break;
        case 0xB: dmaActive = value & 3; break;
        case 0xD: adpcmControl(value); break;
        case 0xE:
            // Value 14 gives 2, a nibble on every second ADPCM clock; the range is 1 to 16.
            divider = 16 - (value & 15);
            period = 0;
            break;
        case 0xF:
            // Writing the same value again leaves a running fade alone. A change between two fades
            // keeps the volume reached; clearing bit 3 restores full volume.
            if (value != mdr[15]) {
                faderMode = (value & 2) ? FaderMode::adpcm : FaderMode::cdda;
                faderStep = (value & 4) ? 0.0004 : 1.0 / 6000.0;
                if (!(value & 8)) {
                    faderMode = FaderMode::idle;
                    faderVolume = 1.0;
                }
            }
            break;
        default: break;
    }
    // Stored after the switch, since the fader compares the new value with the old one.
    mdr[size_t(reg)] = value;
    updateNextEvent();
}

// ---------------------------------------------------------------------------------
// ADPCM, CD-DA, fader, mixer

void PCECD::adpcmControl(uint8_t v) {
    writeOffset = v & 1;
    // The address is loaded when the bit rises, not while it stays set. Without the offset bit it
    // starts one lower, and a latch of 0 then wraps to $FFFF.
    if (!writeLatch && (v & 2)) writeAddress = (v & 1) ? latch : uint16_t(latch - 1);
    writeLatch = v & 2;
    readOffset = v & 4;
    if (!readLatch && (v & 8)) readAddress = (v & 4) ? latch : uint16_t(latch - 1);
    readLatch = v & 8;
    lengthLatch = v & 0x10;
    if (lengthLatch) {
        endLine = false;
        length = latch;
    }
    // Starting clears the nibble position; writing the play bit again during play does not restart
    // the sound.
    if (playing) {
        if (!(v & 0x20)) playing = false;
    } else if (v & 0x20) {
        halfLine = false;
        playing = true;
        nibbleData = 0;
        nibbleSecond = false;
    }
    noRepeat = v & 0x40;
    if (endLine && noRepeat) playing = false;
    // Handled last, so a reset overrides the other bits of the same write.
    if (v & 0x80) {
        halfLine = endLine = false;
        writeOffset = writeLatch = readOffset = readLatch = lengthLatch = false;
        playing = noRepeat = adpcmReset = false;
        readAddress = writeAddress = 0;
        readData = writeData = nibbleData = 0;
        readPending = writePending = 0;
        nibbleSecond = false;
        latch = length = 0;
    }
    if (logging)
        log(diagnosticFormat("ADPCM control %02x: read %04x write %04x length %04x latch %04x%s", v, readAddress,
                             writeAddress, length, latch, playing ? " playing" : ""));
}

void PCECD::finishWrite() {
    // Judged by the length before this byte is counted. The length then grows with the bytes
    // stored, up to $FFFF, unless the latch holds it.
    halfLine = length < 0x8000;
    if (!lengthLatch && length < 0xFFFF) ++length;
    adpcmRAM[writeAddress] = writeData;
    ++writeAddress;
}

void PCECD::finishRead() {
    readData = adpcmRAM[readAddress];
    ++readAddress;
    halfLine = length < 0x8000;
    if (lengthLatch) return;
    // The end is reported by the read that finds the length already 0: with length 1, the first
    // read brings it to 0 and the second sets endLine.
    if (length > 0) {
        --length;
    } else {
        halfLine = false;
        endLine = true;
        if (noRepeat) playing = false;
    }
}

// A finished write frees the buffer before the DMA looks at the bus, so the next byte can be taken
// on the same tick. The DMA goes through scsiReadData() and so shares the handshake of the data
// port.
void PCECD::adpcmTick() {
    if (writePending >= 1 && --writePending == 0) finishWrite();
    if (dmaActive != 0 && writePending == 0 && byteOffered()) {
        writeData = scsiReadData();
        writePending = 20;
        if (logging) log(diagnosticFormat("ADPCM DMA write %02x at %04x", writeData, writeAddress));
    }
    if (readPending >= 1 && --readPending == 0) finishRead();
}

// Uses the current step for the difference and changes the step afterwards: from sample 0 and step
// 0, nibble 7 gives sample 30 and step 8. The step limits keep the table index in range.
void PCECD::msmClock(int nibble) {
    msmSample = std::clamp<int64_t>(msmSample + msmTables().lookup[size_t(msmStep * 16 + nibble)], -2048, 2047);
    msmStep = std::clamp<int64_t>(msmStep + msmShift[nibble & 7], 0, 48);
}

void PCECD::adpcmClockSample() {
    if (!playing) {
        adpcmLevel = 0;
    } else {
        // The fader acts on one source at a time; the other plays at full volume.
        const float g = faderMode == FaderMode::adpcm ? float(faderVolume) : 1.0f;
        adpcmLevel = g * float(msmSample) * (1.0f / 2048.0f);
    }
    emitAudio();
    // The level is output on every ADPCM clock, but a nibble is decoded on one clock in `divider`,
    // so what is heard here was decoded earlier.
    if (++period < divider) return;
    period = 0;
    if (!playing) return;
    uint8_t byte;
    if (!nibbleSecond) {
        byte = adpcmRAM[readAddress];
        ++readAddress;
        nibbleData = byte;
        if (!lengthLatch && length > 0) --length;
    } else {
        byte = nibbleData;
    }
    nibbleSecond = !nibbleSecond;
    msmClock(byte >> 4);
    // Moves the low nibble up for the next turn: $A5 plays $A first, leaves $50, and then plays 5.
    nibbleData = uint8_t(nibbleData << 4);
    halfLine = length < 0x8000;
    // The end takes the place of the half mark, which the zero length would otherwise raise as
    // well.
    if (!lengthLatch && length == 0) {
        halfLine = false;
        endLine = true;
        if (noRepeat) playing = false;
    }
}

void PCECD::cddaClockSample() {
    int16_t left = 0, right = 0;
    const auto& tracks = disc->tracks();
    // Data tracks, a drive that is not playing and a sector already used up give silence. A sector
    // holds 2352 / 4 = 588 stereo samples, stored low byte first.
    if (driveMode == DriveMode::playing && track >= 0 && size_t(track) < tracks.size() &&
        tracks[size_t(track)].isAudio() && sampleOffset + 4 <= 2352) {
        const size_t o = size_t(sampleOffset);
        left = int16_t(sector[o] | sector[o + 1] << 8);
        right = int16_t(sector[o + 2] | sector[o + 3] << 8);
        sampleOffset += 4;
    }
    // Registers 5 and 6 deliver the samples before the fader; the fade applies to the output
    // levels alone.
    sampleLeft = left;
    sampleRight = right;
    const float g = faderMode == FaderMode::cdda ? float(faderVolume) : 1.0f;
    cddaLevelLeft = g * float(left) / 32768.0f;
    cddaLevelRight = g * float(right) / 32768.0f;
    emitAudio();
}

// Sends changes of level, not levels, stamped with the master clock. A step from 0.25 to 0.5 sends
// 0.25 and an unchanged mix sends nothing. Half weight for each source keeps the sum between -1
// and 1.
void PCECD::emitAudio() {
    const float left = 0.5f * adpcmLevel + 0.5f * cddaLevelLeft;
    const float right = 0.5f * adpcmLevel + 0.5f * cddaLevelRight;
    if (left == lastLeft && right == lastRight) return;
    if (audioOut) audioOut(masterOf(now), left - lastLeft, right - lastRight);
    lastLeft = left;
    lastRight = right;
}

// ---------------------------------------------------------------------------------
// State

void PCECD::save(StateWriter& w, bool memories) const {
    // load() reads these values back in exactly this order, so a change in one needs the same
    // change in the other.
    for (int64_t v : {now, origin, driveClock, cddaClock, adpcmClock, faderClock}) w.integer(v);
    if (memories) {
        w.raw(wram.data(), wram.size());
        w.raw(adpcmRAM.data(), adpcmRAM.size());
    }
    w.integer(int64_t(driveMode));
    w.integer(int64_t(seekTo));
    for (int64_t v : {latency, lba, start, end, track, sectorLBA}) w.integer(v);
    if (memories) w.raw(sector.data(), sector.size());
    for (bool b : {pinReset, pinAck, pinSelect, pinInput, pinControl, pinMessage, pinRequest, pinBusy, busSelect,
                   dataTransferCompleted, messageAfterStatus, messageSent, statusSent, readyEnable, readyLine,
                   completedEnable, completedLine})
        w.boolean(b);
    w.u8(busData);
    w.integer(acknowledging);
    w.bytes(request);
    w.integer(requestWrites);
    w.bytes(response);
    w.integer(responseReads);
    w.integer(responseWrites);
    w.integer(int64_t(playMode));
    w.integer(sampleLeft);
    w.integer(sampleRight);
    w.integer(sampleOffset);
    for (bool b : {halfEnable, halfLine, endEnable, endLine, writeOffset, writeLatch, readLatch, readOffset,
                   lengthLatch, playing, noRepeat, adpcmReset, nibbleSecond})
        w.boolean(b);
    w.integer(readAddress); w.u8(readData); w.integer(readPending);
    w.integer(writeAddress); w.u8(writeData); w.integer(writePending);
    w.u8(nibbleData); w.u8(dmaActive);
    for (int64_t v : {divider, period, int64_t(latch), int64_t(length), msmSample, msmStep, int64_t(faderMode)})
        w.integer(v);
    w.f64(faderStep);
    w.f64(faderVolume);
    w.bytes(std::span<const uint8_t>(mdr.data(), mdr.size()));
    w.boolean(cddaSampleSelect);
    // The last output levels belong to the state because emitAudio() sends differences from them.
    for (float f : {cddaLevelLeft, cddaLevelRight, adpcmLevel, lastLeft, lastRight}) w.f32(f);
    w.boolean(statusHeld);
}

void PCECD::load(StateReader& r, StateMemories& memories) {
    now = r.integer(); origin = r.integer();
    driveClock = r.integer(); cddaClock = r.integer(); adpcmClock = r.integer(); faderClock = r.integer();
    memories.read(r, wram.data(), wram.size());
    memories.read(r, adpcmRAM.data(), adpcmRAM.size());
    // An unknown number becomes inactive, so the enum holds a known mode.
    auto mode = [](int64_t v) { return v >= 0 && v <= 5 ? DriveMode(v) : DriveMode::inactive; };
    driveMode = mode(r.integer());
    seekTo = mode(r.integer());
    latency = r.integer(); lba = r.integer(); start = r.integer(); end = r.integer(); track = r.integer();
    sectorLBA = r.integer();
    memories.read(r, sector.data(), sector.size());
    for (bool* b : {&pinReset, &pinAck, &pinSelect, &pinInput, &pinControl, &pinMessage, &pinRequest, &pinBusy,
                    &busSelect, &dataTransferCompleted, &messageAfterStatus, &messageSent, &statusSent,
                    &readyEnable, &readyLine, &completedEnable, &completedLine})
        *b = r.boolean();
    busData = r.u8();
    acknowledging = r.integer();
    // The bus code indexes these buffers modulo 4096, so another size fails the load and the
    // buffer stays as it was.
    auto fixed = [&](std::vector<uint8_t>& into, size_t size) {
        auto bytes = r.bytes();
        if (bytes.size() != size) r.fail();
        else into = std::move(bytes);
    };
    fixed(request, 4096);
    requestWrites = r.integer();
    fixed(response, 4096);
    responseReads = r.integer();
    responseWrites = r.integer();
    const int64_t play = r.integer();
    playMode = play == 1 ? PlayMode::irq : play == 2 ? PlayMode::once : PlayMode::loop;
    sampleLeft = int16_t(r.integer());
    sampleRight = int16_t(r.integer());
    sampleOffset = r.integer();
    for (bool* b : {&halfEnable, &halfLine, &endEnable, &endLine, &writeOffset, &writeLatch, &readLatch,
                    &readOffset, &lengthLatch, &playing, &noRepeat, &adpcmReset, &nibbleSecond})
        *b = r.boolean();
    readAddress = uint16_t(r.integer()); readData = r.u8(); readPending = r.integer();
    writeAddress = uint16_t(r.integer()); writeData = r.u8(); writePending = r.integer();
    nibbleData = r.u8(); dmaActive = r.u8() & 3;
    divider = r.integer(); period = r.integer();
    latch = uint16_t(r.integer()); length = uint16_t(r.integer());
    msmSample = r.integer();
    // Multiplied by 16 to index the sample table, hence the clamp to its 49 steps.
    msmStep = std::clamp<int64_t>(r.integer(), 0, 48);
    const int64_t fader = r.integer();
    faderMode = fader == 1 ? FaderMode::cdda : fader == 2 ? FaderMode::adpcm : FaderMode::idle;
    faderStep = r.f64Within(0.0, 0.0004);  // the faster of the fader's two steps
    faderVolume = r.f64Within(0.0, 1.0);
    {
        auto bytes = r.bytes();
        if (bytes.size() != mdr.size()) r.fail();
        else std::copy(bytes.begin(), bytes.end(), mdr.begin());
    }
    cddaSampleSelect = r.boolean();
    for (float* level : {&cddaLevelLeft, &cddaLevelRight, &adpcmLevel, &lastLeft, &lastRight}) *level = r.f32Within(-1.0f, 1.0f);
    statusHeld = r.boolean();
    // The next event time is not part of the state; catchUp(), readRegister() and write() work it
    // out again.
    nextEventMaster = 0;

    // Values that would make the unit tick one by one for ages or index outside its
    // buffers are refused.
    auto in = [](int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; };
    // The limits follow from the running code: the dividers stay below their period, sampleOffset
    // reaches 2352 after a sector's last sample, and the countdowns start at 20. The longest
    // latency covers 101,000,000 sectors and comes to 2766 periods.
    const bool valid = now >= 0 && origin >= 0 && in(driveClock, 0, sectorTicks - 1) &&
                       in(cddaClock, 0, cddaTicks - 1) && in(adpcmClock, 0, adpcmTicks - 1) &&
                       in(faderClock, 0, faderTicks - 1) && in(sampleOffset, 0, 2352) && in(acknowledging, 0, 20) &&
                       in(readPending, 0, 20) && in(writePending, 0, 20) && in(divider, 1, 16) &&
                       in(period, 0, 16) && in(msmSample, -2048, 2047) &&
                       // A seek between any two positions the state may hold.
                       in(latency, 0, latencyOver(highestLBA - lowestLBA)) &&
                       in(requestWrites, 0, 4095) && in(responseReads, 0, 4096) && in(responseWrites, 0, 4096) &&
                       in(lba, lowestLBA, highestLBA);
    if (!valid) r.fail();
}

}  // namespace vantile::pce
