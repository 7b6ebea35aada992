// Registers, the command handshake, the status word and its periodic report, and the
// drive: seek, play and pause, stepped once per sector time.
#include "systems/saturn/cd/CDBlock.hpp"

#include <cstdio>
#include <cstdlib>

namespace vantile::saturn {

// Returns a reference, so the setting can be changed while running; the environment only supplies
// its first value.
bool& CDBlock::waitStatus() {
    static bool on = std::getenv("SAT_CDWAITSTATUS") != nullptr;
    return on;
}

// Unset gives 0, exactly "2" gives 2, and anything else gives 1, even "0" or an empty value. Level
// 1 leaves out the polling commands; level 2 logs these too, with their caller and the answer.
int& CDBlock::logLevel() {
    static int level = [] {
        const char* v = std::getenv("SAT_CDLOG");
        if (!v) return 0;
        return (v[0] == '2' && v[1] == 0) ? 2 : 1;
    }();
    return level;
}

// The vectors get their sizes here once; powerOn only refills them.
CDBlock::CDBlock(CDBlockHost& host, std::shared_ptr<const CDImage> disc) : host_(host) {
    s_.partitions.resize(partitionCount);
    s_.blocks.resize(blockCount);
    powerOn(std::move(disc));
}

void CDBlock::powerOn(std::shared_ptr<const CDImage> disc) {
    disc_ = std::move(disc);
    // The two vectors are moved aside so that the fresh State doesn't throw away their sizes and
    // storage. They return with each element back at its default.
    std::vector<Partition> partitions = std::move(s_.partitions);
    std::vector<Block> blocks = std::move(s_.blocks);
    s_ = State{};
    std::fill(partitions.begin(), partitions.end(), Partition{});
    std::fill(blocks.begin(), blocks.end(), Block{});
    s_.partitions = std::move(partitions);
    s_.blocks = std::move(blocks);
    s_.tocbuf.fill(0xFF);
    s_.subrwbuf.fill(0xFF);
    std::fill(sectorBuffer_.begin(), sectorBuffer_.end(), uint8_t(0));
    holdsCommands_ = false;
    if (disc_) {
        // Two discs want commands held back while the drive changes state.
        for (const auto& t : disc_->tracks()) {
            // Only the first data track is looked at, because the loop ends after it.
            if (t.isAudio()) continue;
            std::array<uint8_t, rawBytes> raw{};
            disc_->readSector(t.start, raw.data());
            // User data starts at byte 24 of a raw mode 2 sector and at byte 16 otherwise. The
            // product number lies 32 bytes further on, so at 56 or 48.
            const size_t at = (raw[15] == 2 ? 24 : 16) + 32;
            const std::string text(reinterpret_cast<const char*>(raw.data() + at), 8);
            holdsCommands_ = text == "T-07013H" || text == "MK-81002";
            break;
        }
    }
    // Comes last because reset reads the directory and lead-out of the disc set above.
    reset();
}

// Returns the registers and drive to their starting state but keeps the disc and holdsCommands_.
// The first status, pause with a disc or 0x0700 without one, goes through changeStatus, so it
// shows only after the next drive step.
void CDBlock::reset() {
    State& s = s_;
    s.hirqmask = 0;
    s.hirqreg = 0x0001;
    s.cr1 = 0x0043, s.cr2 = 0x4442, s.cr3 = 0x4C4F, s.cr4 = 0x434B;  // "CDBLOCK"
    s.cdSeekStat = 0;
    s.curTrack = 255;
    s.calcsize = 0;
    s.playtype = 0;
    s.buffullTempPause = s.statusChangeInProgress = s.buffull = s.sectorstore = false;
    s.curdir.clear();
    s.xfertype = Transfer::none;
    s.xfertype32 = Transfer32::none;
    s.xfercount = s.xferoffs = 0;
    s.freeblocks = blockCount;
    s.sectlenin = s.sectlenout = 2048;
    s.lastbuf = 0xFF;
    resetBuffers(false);
    s.cddevice = -1;
    s.cddevicenum = 255;
    if (disc_) {
        readNewDir(0xFFFFFF);
        s.cdCurFAD = 150;
        s.playFirst = 150;
        s.playLast = leadOutFAD() - 1;
        s.cddaMaxRepeat = 0;
        s.fadsToPlay = 0xFFFFFFFF;
        changeStatus(0x0100);
    } else {
        changeStatus(0x0700);
    }
    s.cdSpeed = 2;
    s.cddaRepeatCount = 0;
    s.commandDue = none;
    // A due time of zero makes the first service call step the drive at once.
    s.sectorDue = 0;
    s.audioFAD.reset();
}

// Lines times cycles per line times frames: 263 * 1708 * 60 is 26952240, and 313 * 1708 * 50 is
// 26730200.
int64_t CDBlock::cyclesPerSecond() const {
    const bool pal = host_.pal();
    return int64_t(pal ? 313 : 263) * (host_.fastClock() ? 1820 : 1708) * (pal ? 50 : 60);
}

// Multiplies by a fraction over 2 to the 40th, about 60 microseconds, in integers alone: 26952240
// cycles per second give a delay of 1617. The product stays far below the 64-bit limit.
int64_t CDBlock::commandDelay() const { return (cyclesPerSecond() * 65969379LL) >> 40; }

// Audio plays at 75 sectors a second whatever the drive speed, or it would sound too fast. At
// 26952240 cycles per second that is 359363 cycles a sector, against 179681 for other steps at
// double speed.
int64_t CDBlock::sectorPeriod() const {
    if (disc_ && ((s_.cdStat >> 8) & 0xF) == 0x3 && isAudioFAD(s_.cdCurFAD)) return cyclesPerSecond() / 75;
    return cyclesPerSecond() / (75 * s_.cdSpeed);
}

// Frame addresses run 150 ahead of the image's sector numbers, so 150 is sector 0. Lower addresses
// count as the first track. The result is empty without a disc or tracks.
std::optional<size_t> CDBlock::trackOf(uint32_t fad) const {
    if (!disc_ || disc_->tracks().empty()) return std::nullopt;
    if (fad < 150) return size_t(0);
    return disc_->trackIndex(int64_t(fad) - 150);
}

bool CDBlock::isAudioFAD(uint32_t fad) const {
    const auto t = trackOf(fad);
    return t && disc_->tracks()[*t].isAudio();
}

uint32_t CDBlock::leadOutFAD() const { return disc_ ? uint32_t(disc_->leadOut() + 150) : 150; }

// Bits 0x0008 and 0x0004 are rebuilt from buffull and sectorstore on each read, so a program that
// clears them sees them again while the condition lasts. Bit 0x0020 is dropped. The result is
// stored back, because service tests hirqreg directly.
uint16_t CDBlock::readHIRQ() {
    uint16_t v = s_.hirqreg & ~0x0028;
    if (s_.buffull) v |= 0x0008;
    v = s_.sectorstore ? (v | 0x0004) : (v & ~0x0004);
    s_.hirqreg = v;
    return v;
}

uint16_t CDBlock::read16(uint32_t address) {
    switch (address & 0xFFFFF) {
    case 0x18000: case 0x18002: case 0x80000: case 0x80002: case 0x98000: case 0x98002: return dataWordRead();
    case 0x80008: case 0x90008: return readHIRQ();
    case 0x8000C: case 0x9000C: return s_.hirqmask;
    case 0x80018: case 0x90018: return s_.cr1;
    case 0x8001C: case 0x9001C: return s_.cr2;
    case 0x80020: case 0x90020: return s_.cr3;
    case 0x80024: case 0x90024:
        // Reading CR4 ends the exchange: the registers show the periodic report again.
        s_.cmdPending = 0;
        s_.cdStat |= 0x2000;
        return s_.cr4;
    default: return 0;
    }
}

void CDBlock::write16(uint32_t address, uint16_t value) {
    switch (address & 0xFFFFF) {
    // A zero bit clears its flag and a one leaves it: writing 0xFFFE over 0x0401 leaves 0x0400. No
    // flag can be raised this way.
    case 0x80008: case 0x90008: s_.hirqreg &= value; break;
    case 0x8000C: case 0x9000C: s_.hirqmask = value; break;
    case 0x80018: case 0x90018:
        s_.cr1 = value;
        // Ends the periodic report, which would otherwise overwrite the registers while a command
        // is being written. A command still waiting to run is cancelled as well.
        s_.cdStat &= ~0x2000;
        s_.cmdPending |= 1;
        s_.commandDue = none;
        break;
    case 0x8001C: case 0x9001C: s_.cr2 = value; s_.cmdPending |= 2; break;
    case 0x80020: case 0x90020: s_.cr3 = value; s_.cmdPending |= 4; break;
    case 0x80024: case 0x90024:
        s_.cr4 = value;
        s_.cmdPending |= 8;
        // Writing CR4 is what starts the delay, so it has to be the last of the four; service also
        // checks that the other three were written.
        s_.commandDue = host_.masterCycles() + commandDelay();
        break;
    default: break;
    }
}

// Handles whichever of the two deadlines has passed, the command first, so a drive step due at the
// same time already sees its effect.
void CDBlock::service(int64_t now) {
    if (now >= s_.commandDue) {
        s_.commandDue = none;
        if (s_.statusChangeInProgress && (holdsCommands_ || waitStatus())) {
            // A held command tries again after another delay, until the drive has finished
            // changing state.
            s_.commandDue = now + commandDelay();
        } else if (s_.cmdPending == 0x0F && !(s_.hirqreg & 1)) {
            if (s_.statusChangeInProgress) {
                // The pending status is put in place early, so the command works from the real
                // drive state and not the busy value 0.
                s_.cdStat = s_.cdNextStat;
                s_.statusChangeInProgress = false;
            }
            execCommand();
        }
    }
    if (now >= s_.sectorDue) {
        s_.sectorDue = now + sectorPeriod();
        playData();
        s_.hirqreg = s_.buffull ? (s_.hirqreg & ~0x0400) : (s_.hirqreg | 0x0400);
        // Follows playData so that the report shows the state and position after this step.
        if (s_.cdStat & 0x2000) standardReturn(s_.cdStat);
    }
}

// The new status waits in cdNextStat while the drive shows 0, busy. The next drive step installs
// it, or service does just before a command. Clearing cdStat also drops the report flag 0x2000,
// which a read of CR4 sets again.
void CDBlock::changeStatus(uint16_t st) {
    if (logLevel())
        std::printf("CD status %04X -> %04X (fad %08X seek %08X) frame %d\n", s_.cdStat, st, s_.cdCurFAD, s_.cdFADSeek,
                    int(host_.frameCount()));
    s_.cdNextStat = st;
    s_.statusChangeInProgress = true;
    s_.cdStat = 0x0000;
}

void CDBlock::answer(uint16_t c1, uint16_t c2, uint16_t c3, uint16_t c4) {
    s_.cr1 = c1, s_.cr2 = c2, s_.cr3 = c3, s_.cr4 = c4;
}

// Fills the four registers with status, track and position. During a seek they describe the
// target, otherwise the current place. Without a disc only the high byte of CR1 changes.
void CDBlock::standardReturn(uint16_t st) {
    if (!disc_) {
        s_.cr1 = (s_.cr1 & 0x00FF) | s_.cdStat;
        return;
    }
    const bool seeking = ((s_.cdStat >> 8) & 0xF) == 0x4;
    const uint32_t pos = seeking ? s_.cdFADSeek : s_.cdCurFAD;
    const auto held = trackOf(pos);
    s_.cr1 = st | uint16_t(s_.playtype << 7) | uint16_t(s_.cddaRepeatCount & 0x0F);
    const auto& tracks = disc_->tracks();
    // Track 255 stands for no track, and a target outside the tracks has none either; both report
    // 0xFFFF.
    if ((!seeking && s_.curTrack == 255) || (seeking && !held)) {
        s_.cr2 = 0xFFFF;
    } else {
        const size_t index = seeking ? *held : size_t(s_.curTrack);
        // 0x01 marks an audio track and 0x41 a data track; an index beyond the table counts as
        // data.
        const uint8_t control = index < tracks.size() && tracks[index].isAudio() ? 0x01 : 0x41;
        const uint8_t number = held ? uint8_t(*held + 1) : 0;
        s_.cr2 = uint16_t(control << 8 | number);
    }
    // The position is split across two registers: 0x012345 puts 0x01 in the low byte of CR3 and
    // 0x2345 in CR4.
    s_.cr3 = uint16_t(trackIndexNumber(pos) << 8 | ((pos >> 16) & 0xFF));
    s_.cr4 = uint16_t(pos);
}

// Advances the drive by one sector time, according to the status nibble. A requested status takes
// one step to install, so its own work begins on the step after.
void CDBlock::playData() {
    State& s = s_;
    switch ((s.cdStat >> 8) & 0xF) {
    case 0x0:
        s.cdStat = s.cdNextStat;
        s.statusChangeInProgress = false;
        break;
    case 0x1:
        if (!disc_) break;
        s.audioFAD.reset();
        // Resumes only a pause caused by a full buffer, once there is room and sectors remain. A
        // pause the program asked for stays.
        if (s.buffullTempPause && !s.buffull && s.fadsToPlay != 0) {
            s.buffullTempPause = false;
            changeStatus(0x0300);
        }
        break;
    case 0x4: {
        if (!disc_) break;
        // Double speed covers 1500 sectors a step. From 150 to 10000 the distance is 9850: six
        // steps reach 9150, and the seventh lands on the target.
        const int32_t step = s.cdSpeed * 750;
        // The signed difference lets one subtraction serve seeks in both directions.
        const int32_t d = int32_t(s.cdFADSeek - s.cdCurFAD);
        if (step < d) {
            s.cdCurFAD += step;
        } else if (d < -step) {
            s.cdCurFAD -= step;
        } else {
            const auto t = trackOf(s.cdFADSeek);
            s.curTrack = t ? int(*t) : 255;
            s.cdCurFAD = s.cdFADSeek;
            changeStatus(s.cdSeekStat);
        }
        break;
    }
    case 0x3: {
        if (!disc_ || s.fadsToPlay == 0) break;
        // Audio goes straight to the host and passes no filter or buffer, so a full buffer can't
        // stop it.
        if (isAudioFAD(s.cdCurFAD)) {
            s.audioFAD = s.cdCurFAD;
            disc_->readSector(int64_t(s.cdCurFAD) - 150, sectorBuffer_.data());
            host_.pushCDAudio(sectorBuffer_.data());
        } else {
            const bool stored = readFilteredSector(s.cdCurFAD);
            s.audioFAD.reset();
            // Leaves before the position advances, so the same sector is tried again and none is
            // skipped. A full buffer also pauses the drive until case 0x1 finds room.
            if (!stored) {
                if (s.buffull) {
                    s.buffullTempPause = true;
                    changeStatus(0x0100);
                }
                break;
            }
        }
        s.cdCurFAD += 1;
        s.hirqreg |= 0x0004;
        s.sectorstore = true;
        s.fadsToPlay -= 1;
        if (s.fadsToPlay == 0) {
            if (s.cddaRepeatCount < s.cddaMaxRepeat) {
                // The count stops at 14, so a limit of 15 is never reached and repeats for ever. A
                // limit of 2 plays the range three times.
                if (s.cddaRepeatCount < 14) s.cddaRepeatCount += 1;
                s.cdFADSeek = s.playFirst;
                s.fadsToPlay = s.playLast - s.playFirst + 1;
                changeStatus(0x0400);
                s.cdSeekStat = 0x0300;
            } else {
                changeStatus(0x0100);
                // Bit 0x0010 reports the end of play; playtype 1 raises 0x0200 as well.
                s.hirqreg |= s.playtype == 1 ? 0x0210 : 0x0010;
                s.audioFAD.reset();
            }
        }
        break;
    }
    default: break;
    }
}

// Dispatches on the high byte of CR1. Handlers read their parameters from the same registers that
// they answer in, so each must take its inputs before answering.
void CDBlock::execCommand() {
    State& s = s_;
    const uint8_t code = s.cr1 >> 8;
    const bool poll = code == 0x00 || code == 0x51 || code == 0x52 || code == 0x53;
    if (logLevel() && (!poll || logLevel() == 2))
        std::printf("CD cmd %04X %04X %04X %04X frame %d free %d\n", s.cr1, s.cr2, s.cr3, s.cr4,
                    int(host_.frameCount()), s.freeblocks);
    if (logLevel() == 2) {
        const CDBlockHost::Caller by = host_.traceCaller();
        std::printf("  by pr %08X sp %08X sr %03X line %d\n", by.pr, by.sp, by.sr, by.line);
    }
    switch (code) {
    case 0x00: case 0x12: standardReturn(s.cdStat); s.hirqreg |= 0x0001; break;
    case 0x01: answer(s.cdStat, 0x0201, 0x0000, 0x0400); s.hirqreg |= 0x0001; break;
    case 0x02:
        readTOC();
        s.cdStat |= 0x4000;
        // The size is given in 16-bit words: 204 words are 102 table entries of four bytes.
        answer(s.cdStat, 204, 0, 0);
        s.xferdnum = 0;
        s.hirqreg |= 0x0003;
        break;
    case 0x03: getSessionInfo(); s.hirqreg |= 0x0001; break;
    case 0x04: initCDSystem(); break;
    case 0x10: playDisc(); break;
    case 0x11: seekDisc(); break;
    case 0x20: getSubcode(); s.hirqreg |= 0x0003; break;
    case 0x06: case 0x30: case 0x31: case 0x32: case 0x40: case 0x41: case 0x42: case 0x43: case 0x44: case 0x45:
    case 0x46: case 0x48: case 0x50: case 0x51: case 0x52: case 0x53: case 0x54: case 0x60: case 0x61: case 0x62:
    case 0x63: case 0x64: case 0x65: case 0x66: case 0x67:
        selectorCommand(code);
        break;
    case 0x70: case 0x71: case 0x72: case 0x73: case 0x74: case 0x75: fileSystemCommand(code); break;
    case 0x90: case 0x92: case 0x94: answer(s.cdStat | 0x0001, 0x0000, 0x0010, 0x1000); s.hirqreg |= 0x0001; break;
    case 0x91: answer(s.cdStat, 0x0005, 0, 0); s.hirqreg |= 0x0001; break;
    case 0x93: {
        // Read before answer overwrites CR2 with zero.
        const bool one = s.cr2 == 1;
        answer(s.cdStat, 0, 0, 0);
        s.hirqreg |= one ? 0x1801 : 0x0801;
        break;
    }
    default:
        // Codes without an effect here, the authentication pair among them, only answer.
        s.hirqreg |= 0x0001;
        break;
    }
    if (logLevel() == 2)
        std::printf("  -> %04X %04X %04X %04X hirq %04X frame %d line %d\n", s.cr1, s.cr2, s.cr3, s.cr4, s.hirqreg,
                    int(host_.frameCount()), host_.traceCaller().line);
}

void CDBlock::initCDSystem() {
    State& s = s_;
    const uint8_t flags = s.cr1 & 0xFF;
    // Bit 0 asks for a full reset of buffers and play range; without it the range and repeat
    // settings survive.
    if (flags & 1) {
        resetBuffers(true);
        s.sectorstore = false;
        s.playFirst = 150;
        s.playLast = leadOutFAD() - 1;
        s.cddaMaxRepeat = 0;
        s.cddaRepeatCount = 0;
    }
    const int state = (s.cdStat >> 8) & 0xF;
    // States 6 and 7 have no seek to make and are left alone. In others the drive seeks, then
    // pauses through cdSeekStat. With no sectors left to play, it can't resume by itself.
    if (state != 0x6 && state != 0x7) {
        // A position of 0xFFFFFFFF, left by stopping the drive, is replaced by 150.
        s.cdFADSeek = (flags & 1) ? 150 : (s.cdCurFAD == 0xFFFFFFFF ? 150 : s.cdCurFAD);
        changeStatus(0x0400);
        s.cdSeekStat = 0x0100;
        s.fadsToPlay = 0;
    }
    s.buffull = false;
    s.buffullTempPause = false;
    s.cdSpeed = (flags & 0x10) ? 1 : 2;
    s.hirqreg = (s.hirqreg & ~0x001A) | 0x03C1;
    standardReturn(s.cdStat);
}

// Works out first sector S, last sector E and repeat limit R, then the place P to play from. In
// both parameters 0xFFFFFF keeps the earlier setting, and bit 23 marks a sector value; otherwise
// bits 8 and up hold a track number.
void CDBlock::playDisc() {
    State& s = s_;
    const uint32_t start = uint32_t(s.cr1 & 0xFF) << 16 | s.cr2;
    const uint32_t end = uint32_t(s.cr3 & 0xFF) << 16 | s.cr4;
    const uint8_t mode = s.cr3 >> 8;
    const uint32_t L = leadOutFAD();
    auto trackStart = [&](int number) -> std::optional<uint32_t> {
        if (!disc_) return std::nullopt;
        const auto& tracks = disc_->tracks();
        if (number < 1 || size_t(number) > tracks.size()) return std::nullopt;
        return uint32_t(tracks[number - 1].start + 150);
    };

    uint32_t S = s.playFirst;
    if (start != 0xFFFFFF) {
        if (start & 0x800000) {
            const uint32_t f = start & 0x7FFFFF;
            S = std::min(L, f <= 150 ? 150u : f);
        } else {
            // Track 0 is taken as 1, and the low byte is ignored: 0x000201 starts at the beginning
            // of track 2. A track past the last one gives the lead-out.
            const int t = std::max(1, int(start >> 8));
            S = disc_ ? trackStart(t).value_or(L) : 150;
        }
    }
    uint32_t E = s.playLast;
    if (end != 0xFFFFFF) {
        if (end & 0x800000) {
            // Here the end is a length counted from S: from 150, 0x800010 means 16 sectors, so E
            // is 165. It is capped at the last sector before the lead-out.
            E = std::min<uint32_t>(L - 1, S + (end & 0x7FFFFF) - 1);
        } else if (end >= 0x100) {
            const int T = int(end >> 8);
            // The end track is played whole, up to the sector before the next track, or before the
            // lead-out for the last one.
            E = disc_ ? trackStart(T + 1).value_or(uint32_t(disc_->leadOut() + 150)) - 1 : 149;
        } else {
            E = L - 1;
        }
    }
    const int R = (mode & 0x7F) == 0x7F ? s.cddaMaxRepeat : (mode & 0x0F);
    // Repeats already played count only towards the same request; a changed range or limit starts
    // again from zero.
    if (S != s.playFirst || E != s.playLast || R != s.cddaMaxRepeat) s.cddaRepeatCount = 0;
    s.playFirst = S, s.playLast = E, s.cddaMaxRepeat = R;
    s.playtype = 0;
    // Mode bit 7 leaves the pickup where it is, so play goes on from the current position,
    // provided that lies between S and E.
    const uint32_t P = (mode & 0x80) ? (s.cdCurFAD == 0xFFFFFFFF ? 150 : s.cdCurFAD) : S;
    if ((!(mode & 0x80) || P >= S) && E >= P) {
        s.fadsToPlay = E - P + 1;
        // Already playing at P needs no seek, so the sound or data stream runs on without a gap.
        if (!(((s.cdStat >> 8) & 0xF) == 0x3 && P == s.cdCurFAD)) {
            s.cdFADSeek = P;
            changeStatus(0x0400);
            s.cdSeekStat = 0x0300;
        }
    } else {
        // An empty or unreachable range still moves the drive to P, then pauses and reports the
        // end of play at once.
        s.cdFADSeek = P;
        s.fadsToPlay = 0;
        changeStatus(0x0400);
        s.cdSeekStat = 0x0100;
        s.hirqreg |= 0x0010;
    }
    standardReturn(s.cdStat);
    s.hirqreg |= 0x0001;
}

void CDBlock::seekDisc() {
    State& s = s_;
    const uint32_t position = uint32_t(s.cr1 & 0xFF) << 16 | s.cr2;
    s.fadsToPlay = 0;
    s.playtype = 0;
    uint32_t target;
    // This bit is bit 23 of the position and marks a sector address. All ones means stay here,
    // which turns the command into a pause.
    if (s.cr1 & 0x80) {
        target = position == 0xFFFFFF ? s.cdCurFAD : (position & 0x7FFFFF);
    } else {
        // Track 0 stops the drive. The position becomes 0xFFFFFFFF, which playDisc and
        // initCDSystem later read as 150.
        if (s.cr2 < 0x100) {
            changeStatus(0x0200);
            s.cdCurFAD = 0xFFFFFFFF;
            s.curTrack = 255;
            s.audioFAD.reset();
            s.hirqreg |= 0x0001;
            standardReturn(s.cdStat);
            return;
        }
        const int T = s.cr2 >> 8;
        // Set before arrival; playData sets it again from the target once the seek lands.
        s.curTrack = T - 1;
        if (!disc_) {
            target = 150;
        } else {
            const auto& tracks = disc_->tracks();
            // A track number beyond the last one seeks to the lead-out.
            target = size_t(T) <= tracks.size() ? uint32_t(tracks[T - 1].start + 150) : leadOutFAD();
        }
    }
    s.cdFADSeek = target;
    changeStatus(0x0400);
    s.cdSeekStat = 0x0100;
    s.audioFAD.reset();
    s.hirqreg |= 0x0001;
    standardReturn(s.cdStat);
}

}  // namespace vantile::saturn
