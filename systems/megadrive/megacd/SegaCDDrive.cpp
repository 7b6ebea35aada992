/*
 * Models the CD drive and its data controller as two linked state machines. Each tick runs a
 * pending command, moves the drive on by one step and, while hock is set, prepares a status report
 * and raises the drive interrupt. A playing drive reads one sector per tick and passes it to
 * decode, which places it in a ring buffer and raises the controller's interrupt. The host then
 * programs a transfer through the controller's registers, and transferStep hands the buffer out a
 * word at a time until the byte count runs below zero. Both halves are saved and loaded together,
 * with loaded values checked or masked.
 */
#include "systems/megadrive/megacd/SegaCDDrive.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vantile::md {

namespace {

const char* statusName(SegaCDDrive::Status s) {
    switch (s) {
    case SegaCDDrive::Status::stopped: return "stopped";
    case SegaCDDrive::Status::playing: return "playing";
    case SegaCDDrive::Status::seeking: return "seeking";
    case SegaCDDrive::Status::scanning: return "scanning";
    case SegaCDDrive::Status::paused: return "paused";
    case SegaCDDrive::Status::trayOpen: return "trayOpen";
    case SegaCDDrive::Status::noDisc: return "noDisc";
    case SegaCDDrive::Status::end: return "end";
    }
    return "?";
}

// Six time-code nibbles (minutes, seconds, frames, tens first) from a frame count.
void msf(int64_t v, uint8_t* n) {
    // A negative time counts as zero. Minutes wrap at 100, since each digit is reduced to one
    // decimal place. For 4650 frames the digits are 0 1, 0 2, 0 0: one minute and two seconds at
    // 75 frames a second.
    if (v < 0) v = 0;
    n[0] = static_cast<uint8_t>((v / 45000) % 10);
    n[1] = static_cast<uint8_t>((v / 4500) % 10);
    int64_t s = (v / 75) % 60, f = v % 75;
    n[2] = static_cast<uint8_t>(s / 10);
    n[3] = static_cast<uint8_t>(s % 10);
    n[4] = static_cast<uint8_t>(f / 10);
    n[5] = static_cast<uint8_t>(f % 10);
}

}  // namespace

// Accepts only the codes that name a Status, so a saved byte can't turn into an enum value the
// switches don't know. The load code picks a fallback for the others.
std::optional<SegaCDDrive::Status> SegaCDDrive::statusFrom(uint8_t raw) {
    switch (raw) {
    case 0x0: case 0x1: case 0x2: case 0x3: case 0x4: case 0x5: case 0xB: case 0xC:
        return static_cast<Status>(raw);
    default: return std::nullopt;
    }
}

SegaCDDrive::SegaCDDrive(std::shared_ptr<cdimage::CDImage> d)
    : disc(std::move(d)), sector(2352, 0), buffer(bufferBytes, 0), previous(2352, 0) {
    // The resets run after the buffers have their sizes, because resetCDC clears the ring buffer
    // in place.
    resetCDD();
    resetCDC();
}

bool SegaCDDrive::logging() {
    // The environment is read once, at the first call; later changes to the variable have no
    // effect.
    static const bool on = std::getenv("SCD_LOG") != nullptr;
    return on;
}

void SegaCDDrive::writeLog(const std::string& message) const {
    std::string t = debugTime ? debugTime() : std::string();
    std::fprintf(stderr, "[scd %s] %s\n", t.c_str(), message.c_str());
}

std::string SegaCDDrive::nibbles(const std::array<uint8_t, 10>& n) const {
    std::string s;
    for (uint8_t v : n) s += "0123456789ABCDEF"[v & 15];
    return s;
}

// The low nibble of the sum of the first nine nibbles, inverted. Command 3 with target 00:02:00
// sums to 3 + 2 = 5 and so needs 0xA in the tenth place. The same rule checks commands and seals
// reports.
uint8_t SegaCDDrive::checksum(const uint8_t* n) {
    int sum = 0;
    for (int i = 0; i < 9; ++i) sum += n[i];
    return static_cast<uint8_t>(0xF - (sum & 0xF));
}

// ---- drive

void SegaCDDrive::resetCDD() {
    hock = false;
    tx.fill(0);
    rx.fill(0);
    // The checksum of nine zero nibbles, so the cleared report is already a valid one.
    rx[9] = 0xF;
    commandPending = false;
    status = Status::stopped;
    spunUp = false;
    reportType = 0;
    lba = 0;
    seekTicks = 0;
    reportTrack = 1;
    afterSeek = Status::paused;
    scanStep = 0;
    dataMode = true;
    audioPlaying = false;
    // One past the last sample: a 2352-byte sector holds 588 four-byte stereo samples, so none of
    // the current sector counts as left to play.
    audioIndex = 588;
}

void SegaCDDrive::tick() {
    // The flag is cleared first, so a command runs once at most, and one with a wrong checksum is
    // dropped rather than tried again.
    if (commandPending) {
        commandPending = false;
        if (checksum(tx.data()) == tx[9]) {
            execute();
        } else {
            log([&] { return "command checksum wrong: " + nibbles(tx); });
        }
    }
    // Runs after the command and before the report, so the report already shows the state that the
    // command led to.
    advance();
    if (hock) {
        report();
        // Raised only once rx holds the new report, so a handler that reads it at once doesn't see
        // the old one.
        if (raiseCDD) raiseCDD();
    }
}

void SegaCDDrive::execute() {
    log([&] { return "command " + nibbles(tx); });
    uint8_t cmd = tx[0];
    // The first command other than 0 spins the disc up and takes a stopped drive to paused. A stop
    // command still ends as stopped, because its case below sets the status again.
    if (!spunUp && cmd != 0) {
        spunUp = true;
        if (status == Status::stopped) status = Status::paused;
    }
    auto target = [&] {
        // Turns the time digits into a sector number. Times on a disc start 150 sectors before
        // sector 0, so 00:02:00 gives 2 * 75 - 150 = 0.
        return ((int64_t(tx[2]) * 10 + tx[3]) * 60 + (int64_t(tx[4]) * 10 + tx[5])) * 75 + (int64_t(tx[6]) * 10 + tx[7]) -
               150;
    };
    switch (cmd) {
    case 0x1:
        status = Status::stopped;
        reportType = 0;
        audioPlaying = false;
        break;
    case 0x2:
        reportType = tx[3];
        if (tx[3] == 5) reportTrack = int64_t(tx[4]) * 10 + tx[5];
        break;
    case 0x3: seek(target(), Status::playing); break;
    case 0x4: seek(target(), Status::paused); break;
    case 0x6:
        if (status != Status::trayOpen && status != Status::noDisc) status = Status::paused;
        audioPlaying = false;
        break;
    case 0x7:
        if (status == Status::scanning || status == Status::paused) status = Status::playing;
        break;
    case 0x8:
        status = Status::scanning;
        // Sectors to move on each tick of advance; load refuses states with a larger step in
        // either direction.
        scanStep = 30;
        break;
    case 0x9:
        status = Status::scanning;
        scanStep = -30;
        break;
    case 0xA:
        if (status == Status::stopped) status = Status::paused;
        break;
    case 0xC: status = Status::paused; break;
    case 0xD:
        status = Status::trayOpen;
        audioPlaying = false;
        break;
    default: break;
    }
}

void SegaCDDrive::modeAt(int64_t position) {
    // A position outside the tracks leaves the mode as it was.
    if (auto i = disc->trackIndex(position)) dataMode = !disc->tracks()[*i].isAudio();
}

void SegaCDDrive::seek(int64_t target, Status then) {
    // Kept between the start of the two-second lead and the last sector, so lba stays in the range
    // that load accepts.
    int64_t t = std::max<int64_t>(std::min(target, disc->leadOut() - 1), -150);
    int64_t distance = t > lba ? t - lba : lba - t;
    // Grows with distance: 27000 sectors take 27000 * 120 / 270000 + 2 = 14 ticks. The 2 matters
    // because advance already takes one off in the tick that runs the command, so even a seek to
    // the current place shows as seeking in one report.
    seekTicks = distance * 120 / 270000 + 2;
    lba = t;
    afterSeek = then;
    status = Status::seeking;
    audioPlaying = false;
    modeAt(std::max<int64_t>(t, 0));
    log([&] {
        return "seek to " + std::to_string(t) + " (" + std::to_string(distance) + " away, " +
               std::to_string(seekTicks) + " ticks), then " + statusName(then);
    });
}

void SegaCDDrive::advance() {
    switch (status) {
    case Status::playing: readSector(); break;
    case Status::seeking:
        if (--seekTicks <= 0) {
            status = afterSeek;
            // Reads in the same tick in which the seek ends, so playing starts without an idle
            // tick.
            if (status == Status::playing) readSector();
        }
        break;
    case Status::scanning:
        // Moves the position without reading sectors, and stops at either end of the disc. The
        // inner max keeps the upper bound from falling below 0, which clamp requires.
        lba = std::clamp<int64_t>(lba + scanStep, 0, std::max<int64_t>(disc->leadOut() - 1, 0));
        modeAt(lba);
        break;
    default: audioPlaying = false; break;
    }
}

void SegaCDDrive::readSector() {
    if (lba >= disc->leadOut()) {
        status = Status::end;
        audioPlaying = false;
        return;
    }
    if (lba < 0) {
        // The two seconds before the first track: empty mode 1 sectors with their times.
        std::fill(sector.begin(), sector.end(), 0);
        std::fill(sector.begin() + 1, sector.begin() + 11, 0xFF);
        // Ranges from 0 to 149, so the seconds are 0 or 1. At lba -10 it is 140: second 1, frame
        // 65, stored as the BCD byte 0x65.
        int64_t a = lba + 150;
        sector[12] = 0;
        sector[13] = a >= 75 ? 1 : 0;
        int64_t f = a % 75;
        sector[14] = static_cast<uint8_t>((f / 10) << 4 | (f % 10));
        sector[15] = 1;
        dataMode = true;
        audioPlaying = false;
    } else {
        disc->readSector(lba, sector.data());
        bool audio;
        if (auto i = disc->trackIndex(lba)) {
            audio = disc->tracks()[*i].isAudio();
            dataMode = !audio;
        } else {
            // Between tracks the mode of the last known track goes on.
            audio = !dataMode;
        }
        audioPlaying = audio;
        if (audio) audioIndex = 0;
    }
    // Audio sectors pass through the controller as well. The position moves on only afterwards, so
    // between ticks lba names the next sector to read.
    decode();
    ++lba;
}

void SegaCDDrive::report() {
    std::array<uint8_t, 10> n{};
    n[0] = static_cast<uint8_t>(status);
    n[1] = reportType;
    int64_t p = std::max<int64_t>(std::min(lba, disc->leadOut()), -150);
    // In these states the position and track reports keep their time digits at zero.
    bool idle = status == Status::stopped || status == Status::trayOpen || status == Status::noDisc;
    auto trackAt = [&]() -> const cdimage::CDImage::Track* {
        const auto& tracks = disc->tracks();
        if (tracks.empty()) return nullptr;
        if (auto i = disc->trackIndex(std::max<int64_t>(p, 0))) return &tracks[*i];
        // Serves a position that no track claims; null is left for a disc without tracks.
        return &tracks.front();
    };
    switch (reportType) {
    case 0:
        if (!idle) msf(p + 150, &n[2]);
        break;
    case 1:
        if (!idle) {
            const auto* t = trackAt();
            int64_t d = p - (t ? t->start : 0);
            // The distance is taken without its sign, so before a track's start the time counts
            // down: 75 sectors ahead of it reads as 00:01:00.
            msf(d < 0 ? -d : d, &n[2]);
        }
        break;
    case 2:
        if (!idle) {
            const auto* t = trackAt();
            int number = t ? t->number : 1;
            n[2] = static_cast<uint8_t>((number / 10) % 10);
            n[3] = static_cast<uint8_t>(number % 10);
        }
        break;
    case 3: msf(disc->leadOut() + 150, &n[2]); break;
    case 4: {
        int first = disc->firstTrack(), last = disc->lastTrack();
        n[2] = static_cast<uint8_t>((first / 10) % 10);
        n[3] = static_cast<uint8_t>(first % 10);
        n[4] = static_cast<uint8_t>((last / 10) % 10);
        n[5] = static_cast<uint8_t>(last % 10);
        break;
    }
    case 5: {
        // Limits the request to tracks the disc has. The inner max keeps the upper bound at or
        // above the lower one, as clamp requires.
        int64_t number = std::clamp<int64_t>(reportTrack, disc->firstTrack(), std::max(disc->firstTrack(), disc->lastTrack()));
        if (auto t = disc->track(static_cast<int>(number))) {
            msf(t->start + 150, &n[2]);
            // Marks a data track. The tens digit of the frames is at most 7, so bit 3 of that
            // nibble is free for it.
            if (!t->isAudio()) n[6] |= 8;
        }
        n[8] = static_cast<uint8_t>(number % 10);
        break;
    }
    default: break;
    }
    // Must come last, since it covers the nine nibbles before it.
    n[9] = checksum(n.data());
    rx = n;
}

// ---- data controller

void SegaCDDrive::resetCDC() {
    std::fill(buffer.begin(), buffer.end(), 0);
    ifctrl = ctrl0 = ctrl1 = ctrl2 = sbout = 0;
    registerAddress = 0;
    // The status bits are active low: a 1 means nothing is pending. Decoding clears 0x20 and a
    // finished transfer clears 0x40.
    ifstat = 0xFF;
    dbc = 0;
    dac = 0;
    wa = 0x1260;
    pt = 0;
    head = {0x01, 0x00, 0x00, 0x00};
    stat = {0x00, 0x00, 0x00, 0x80};
    dsr = edt = transferring = false;
    havePrevious = false;
}

void SegaCDDrive::writeRegister(uint8_t v) {
    int a = registerAddress;
    log([&] {
        char s[40];
        std::snprintf(s, sizeof s, "CDC register %X = %02X", a, v);
        return std::string(s);
    });
    // The address steps on after a write except at registers 6, 7, 14 and 15, so a run of
    // parameters can be written without selecting each one.
    if (a != 6 && a != 7 && a != 14 && a != 15) registerAddress = (a + 1) & 15;
    switch (a) {
    case 0: sbout = v; break;
    case 1:
        ifctrl = v;
        // Turning the output off drops a running transfer without marking it as ended or raising
        // an interrupt.
        if (!(v & 2)) {
            dbc = 0;
            transferring = false;
            dsr = false;
            ifstat |= 0x08;
        }
        break;
    case 2: dbc = (dbc & 0xF00) | v; break;
    // The count has 12 bits and holds the number of bytes less one, so 0x7FF asks for 2048.
    case 3: dbc = int64_t(v & 0xF) << 8 | (dbc & 0xFF); break;
    case 4: dac = (dac & 0xFF00) | v; break;
    case 5: dac = int64_t(v) << 8 | (dac & 0xFF); break;
    case 6:
        // Starts a transfer only while output is enabled; the value written doesn't matter. For
        // destinations 2 and 3 the data-ready flag goes up at once.
        if (ifctrl & 2) {
            ifstat &= ~0x08;
            edt = false;
            transferring = true;
            dsr = destination == 2 || destination == 3;
            log([&] {
                char s[64];
                std::snprintf(s, sizeof s, "transfer of %d bytes from %04X to %d", int((dbc & 0xFFF) + 1), unsigned(dac),
                              destination);
                return std::string(s);
            });
        }
        break;
    // Acknowledges the end of a transfer by setting the active-low bit back to 1.
    case 7: ifstat |= 0x40; break;
    case 8: wa = (wa & 0xFF00) | v; break;
    case 9: wa = int64_t(v) << 8 | (wa & 0xFF); break;
    case 10: ctrl0 = v; break;
    case 11: ctrl1 = v; break;
    case 12: pt = (pt & 0xFF00) | v; break;
    case 13: pt = int64_t(v) << 8 | (pt & 0xFF); break;
    case 14: ctrl2 = v; break;
    // Also returns the register address to 0. The destination isn't part of this reset.
    case 15: resetCDC(); break;
    }
}

uint8_t SegaCDDrive::readRegisterValue() {
    int a = registerAddress;
    registerAddress = (a + 1) & 15;
    switch (a) {
    case 0: return 0;
    case 1: return ifstat;
    case 2: return static_cast<uint8_t>(dbc);
    // A finished transfer leaves the count negative, and the upper nibble then reads as F: a count
    // of -1 gives 0xFF here.
    case 3: return static_cast<uint8_t>(((dbc >> 8) & 0xF) | (dbc < 0 ? 0xF0 : 0));
    case 4: case 5: case 6: case 7: return head[a - 4];
    case 8: return static_cast<uint8_t>(pt);
    case 9: return static_cast<uint8_t>(pt >> 8);
    case 10: return static_cast<uint8_t>(wa);
    case 11: return static_cast<uint8_t>(wa >> 8);
    case 12: case 13: case 14: return stat[a - 12];
    default: {
        // Reading the last status byte acknowledges the decoder interrupt and sets the byte to
        // 0x80 until the next decoded sector clears it.
        uint8_t v = stat[3];
        ifstat |= 0x20;
        stat[3] = 0x80;
        return v;
    }
    }
}

uint8_t SegaCDDrive::readRegister() {
    uint8_t v = readRegisterValue();
    log([&] {
        char s[40];
        // The read has already moved the address on, hence the step back.
        std::snprintf(s, sizeof s, "CDC register %X read %02X", (registerAddress - 1) & 15, v);
        return std::string(s);
    });
    return v;
}

void SegaCDDrive::decode() {
    // Switching the decoder off forgets the held sector, so with correction on the first sector
    // after a restart is only stored.
    if (!(ctrl0 & 0x80)) {
        havePrevious = false;
        return;
    }
    const uint8_t* source = sector.data();
    if (ctrl0 & 3) {
        // Error correction works on the sector before the one just read.
        if (!havePrevious) {
            std::copy(sector.begin(), sector.end(), previous.begin());
            havePrevious = true;
            return;
        }
        // Output runs one sector behind the drive in this mode.
        source = previous.data();
    }
    std::array<uint8_t, 2340> out;
    // Leaves out the 12 sync bytes, so the block starts with the sector's header. Copying it here
    // also lets previous be overwritten further down while the older sector is still needed.
    std::memcpy(out.data(), source + 12, out.size());
    if (ctrl0 & 4) {
        // Points at the header of the block just stored, which is where the host finds it. The
        // write address then moves by a full 2352 bytes although 2340 are stored: from 0x1260 to
        // 0x1B90. Both wrap within the 16 KB ring.
        pt = wa & 0x3FFF;
        for (int i = 0; i < 2340; ++i) buffer[(wa + i) & 0x3FFF] = out[i];
        wa = (wa + 2352) & 0xFFFF;
    }
    // Chooses between the sector's header and the four subheader bytes that follow it.
    const uint8_t* h = out.data() + ((ctrl1 & 1) ? 4 : 0);
    head = {h[0], h[1], h[2], h[3]};
    std::copy(sector.begin(), sector.end(), previous.begin());
    havePrevious = true;
    stat = {0x80, 0x00, static_cast<uint8_t>(ctrl1 & ((ctrl0 & 0x10) ? 0x08 : 0x0C)), 0x00};
    // The status is updated before the interrupt, and the bit is cleared even when the interrupt
    // is masked, so a polling host sees it too.
    ifstat &= ~0x20;
    if ((ifctrl & 0x20) && raiseCDC) raiseCDC();
}

uint16_t SegaCDDrive::transferStep() {
    uint16_t w = static_cast<uint16_t>(buffer[dac & 0x3FFF] << 8 | buffer[(dac + 1) & 0x3FFF]);
    // Two bytes go per step. From 0x7FF the count falls below zero at the 1024th word, and that
    // step still returns its data. The lowest value is -2, reached from a count of 0.
    dbc -= 2;
    dac = (dac + 2) & 0xFFFF;
    if (dbc < 0) endTransfer();
    return w;
}

void SegaCDDrive::endTransfer() {
    transferring = false;
    dsr = false;
    // The flags are settled before the callback, so a handler sees the transfer as over and may
    // start another.
    edt = true;
    ifstat &= ~0x40;
    ifstat |= 0x08;
    if ((ifctrl & 0x40) && raiseCDC) raiseCDC();
}

// ---- state

void SegaCDDrive::save(StateWriter& w) const {
    // The format has no field names, so load must read exactly this order and these sizes; a new
    // field needs a change in both.
    w.boolean(hock);
    w.array(std::span<const uint8_t>(tx));
    w.array(std::span<const uint8_t>(rx));
    w.boolean(commandPending);
    w.u8(static_cast<uint8_t>(status));
    w.u8(reportType);
    w.integer(reportTrack);
    w.integer(lba);
    w.integer(seekTicks);
    w.u8(static_cast<uint8_t>(afterSeek));
    w.integer(scanStep);
    w.boolean(dataMode);
    w.boolean(spunUp);
    w.raw(sector.data(), sector.size());
    w.boolean(audioPlaying);
    w.integer(audioIndex);
    w.raw(buffer.data(), buffer.size());
    w.integer(registerAddress);
    for (uint8_t v : {ifctrl, ctrl0, ctrl1, ctrl2, sbout, ifstat}) w.u8(v);
    for (int64_t v : {dbc, dac, wa, pt}) w.integer(v);
    w.array(std::span<const uint8_t>(head));
    w.array(std::span<const uint8_t>(stat));
    w.integer(destination);
    w.boolean(dsr);
    w.boolean(edt);
    w.boolean(transferring);
    w.raw(previous.data(), previous.size());
    w.boolean(havePrevious);
}

void SegaCDDrive::load(StateReader& r) {
    hock = r.boolean();
    auto t = r.array<uint8_t>();
    auto x = r.array<uint8_t>();
    if (t.size() == 10 && x.size() == 10) {
        for (int i = 0; i < 10; ++i) {
            // Commands and reports are made of nibbles, so the upper bits of loaded bytes are
            // dropped.
            tx[i] = t[i] & 0xF;
            rx[i] = x[i] & 0xF;
        }
    } else {
        r.fail();
    }
    commandPending = r.boolean();
    status = statusFrom(r.u8()).value_or(Status::stopped);
    reportType = r.u8() & 0xF;
    // Two nibbles of 15 make 15 * 10 + 15 = 165, the largest value the check below lets through.
    reportTrack = r.integer();
    lba = r.integer();
    seekTicks = r.integer();
    afterSeek = statusFrom(r.u8()).value_or(Status::paused);
    scanStep = r.integer();
    // Positions off the disc or scan steps beyond the drive's would make seek
    // distances and positions overflow.
    // report track numbers come from two nibbles; a seek lasts at most the whole disc.
    if (lba < -150 || lba > disc->leadOut() || scanStep < -30 || scanStep > 30 || seekTicks < 0 ||
        seekTicks > (disc->leadOut() + 150) * 120 / 270000 + 2 || reportTrack < 0 || reportTrack > 165)
        r.fail();
    dataMode = r.boolean();
    spunUp = r.boolean();
    r.raw(sector.data(), 2352);
    audioPlaying = r.boolean();
    // Clamped rather than refused; 588 is the valid value for a sector whose samples are used up.
    audioIndex = std::clamp<int64_t>(r.integer(), 0, 588);
    r.raw(buffer.data(), bufferBytes);
    registerAddress = static_cast<int>(r.integer() & 15);
    ifctrl = r.u8();
    ctrl0 = r.u8();
    ctrl1 = r.u8();
    ctrl2 = r.u8();
    sbout = r.u8();
    ifstat = r.u8();
    dbc = r.integer();
    // The range that register writes and transferStep can produce: 12 bits upwards, and -2 after a
    // last step from 0.
    if (dbc < -2 || dbc > 0xFFF) r.fail();
    // The three addresses are cut to 16 bits, as the register writes and address steps do.
    dac = r.integer() & 0xFFFF;
    wa = r.integer() & 0xFFFF;
    pt = r.integer() & 0xFFFF;
    auto h = r.array<uint8_t>();
    auto s = r.array<uint8_t>();
    if (h.size() == 4 && s.size() == 4) {
        std::copy(h.begin(), h.end(), head.begin());
        std::copy(s.begin(), s.end(), stat.begin());
    } else {
        r.fail();
    }
    destination = static_cast<int>(r.integer() & 7);
    dsr = r.boolean();
    edt = r.boolean();
    transferring = r.boolean();
    r.raw(previous.data(), 2352);
    havePrevious = r.boolean();
}

}  // namespace vantile::md
