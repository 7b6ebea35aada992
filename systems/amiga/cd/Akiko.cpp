/*
 * Emulates the CD32's Akiko chip: its registers, the CD controller's command and response rings,
 * sector transfers, CD audio, the NVRAM lines and the chunky-to-planar converter. Register writes
 * either act at once or set one of four deadlines (dmaAt, frameAt, tocAt, endAt). schedule()
 * passes the earliest to the bus, and event() runs those that are due, so code that changes a
 * deadline outside event() must call schedule() afterwards. Commands are taken from the ring by
 * updateCommands() and answered through setupResponse(), which raises the response bit. Disc
 * positions are block numbers inside and BCD minutes, seconds and frames towards the program.
 */
#include "systems/amiga/cd/Akiko.hpp"
#include "emukit/Text.hpp"

#include "systems/amiga/cd/CDAudioPlayer.hpp"
#include "systems/amiga/cd/CDSwitches.hpp"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace vantile::amiga {

namespace {

// The first three are bits of status0 and status1; dmaEnable is a bit of dmaControl and merely has
// the same value as dmaDoneBit.
constexpr uint32_t frameBit = 0x80000000, responseBit = 0x10000000, dmaDoneBit = 0x04000000;
constexpr uint32_t dmaEnable = 0x04000000;

// Adds 6 for each full ten, so 47 becomes 47 + 24 = 0x47. Holds for 0 to 99.
uint8_t bcd(int n) { return static_cast<uint8_t>(n + (n / 10) * 6); }

}  // namespace

// There are 75 blocks to a second and 4500 to a minute: 5000 gives 01 06 50. Negative positions
// come out as 00 00 00. The caller adds the time offset.
std::array<uint8_t, 3> Akiko::msf(int64_t v) {
    if (v < 0) v = 0;
    return {bcd(int(v / 4500)), bcd(int((v / 75) % 60)), bcd(int(v % 75))};
}

// The reverse of msf(): the BCD bytes 01 06 50 give 4500 + 450 + 50 = 5000. The caller takes the
// time offset off.
int Akiko::lbaFrom(const uint8_t* b) {
    auto dec = [](uint8_t x) { return (x >> 4) * 10 + (x & 15); };
    return dec(b[0]) * 4500 + dec(b[1]) * 75 + dec(b[2]);
}

Akiko::Akiko(CDBus& b, std::shared_ptr<const CDImage> image) : bus(b), disc(std::move(image)) { buildTOC(); }

bool Akiko::isData(size_t t) const { return disc && t < disc->tracks().size() && !disc->tracks()[t].isAudio(); }

// Each entry is 13 bytes, with the track type in byte 1, the track number or pointer in byte 3 and
// a time from byte 8 on. Three entries come before the tracks: A0 for the first track, A1 for the
// last and A2 for the lead-out. trackCount therefore counts entries, not tracks: two tracks make 5
// entries or 65 bytes. It is at least 3 even without a disc, which keeps the modulo operations on
// it valid.
void Akiko::buildTOC() {
    const int tracks = disc ? int(disc->tracks().size()) : 0;
    const int off = CDSwitches::get().timeOffset;
    trackCount = tracks + 3;
    toc.assign(size_t(trackCount) * 13, 0);
    auto entry = [this](int i) { return toc.data() + 13 * i; };
    entry(0)[1] = isData(0) ? 0x41 : 0x01;
    entry(0)[3] = 0xA0;
    entry(0)[8] = 0x01;
    entry(1)[1] = 0x01;
    entry(1)[3] = 0xA1;
    entry(1)[8] = bcd(tracks);
    entry(2)[1] = 0x01;
    entry(2)[3] = 0xA2;
    auto lead = msf((disc ? disc->leadOut() : 0) + off);
    std::copy(lead.begin(), lead.end(), entry(2) + 8);
    for (int i = 0; i < tracks; ++i) {
        uint8_t* e = entry(3 + i);
        e[1] = isData(size_t(i)) ? 0x41 : 0x01;
        e[3] = bcd(i + 1);
        auto t = msf(disc->tracks()[size_t(i)].start + off);
        std::copy(t.begin(), t.end(), e + 8);
    }
}

// INT64_MAX stands for no event at all.
void Akiko::schedule() {
    int64_t t = INT64_MAX;
    for (const auto& d : {dmaAt, frameAt, tocAt, endAt})
        if (d) t = std::min(t, *d);
    bus.setNextEvent(t);
}

// The table of contents is kept, as it depends on the disc and the switches and is built only by
// the constructor.
void Akiko::reset() {
    headLBA = 0;
    status0 = status1 = address0 = address1 = 0;
    trackIndex = 0;
    lbaStart = lbaEnd = lbaCur = 0;
    readMask = readRequestMask = 0;
    dmaControl = 0;
    speed = 0;
    cmdStart = cmdEnd = cmdResp = 0;
    audioActive = audioPaused = audioEnded = false;
    dmaAt.reset();
    frameAt.reset();
    tocAt.reset();
    endAt.reset();
    c2pInIndex = c2pOutIndex = 0;
    bus.setNextEvent(INT64_MAX);
}

// The bit is recorded in any case, but the interrupt is raised only when status1 enables a pending
// bit.
void Akiko::raise(uint32_t bit) {
    status0 |= bit;
    if (status0 & status1) bus.raisePorts();
}

// ---------------------------------------------------------------------------
// Register file

uint32_t Akiko::read(int reg) {
    uint32_t v = 0;
    switch (reg & 15) {
    case 0: v = 0x0000CAFE; break;
    case 1: v = status0; break;
    case 2: v = status1; break;
    case 4: v = address0; break;
    case 5: v = address1; break;
    case 6:
        // Clearing the response bit does not itself run commands that waited for it. The next
        // access to register 6 or 7 does, so a program that polls these indices keeps the ring
        // moving.
        updateCommands();
        v = uint32_t(cmdStart) << 16 | uint32_t(cmdResp) << 8;
        break;
    case 7:
        updateCommands();
        v = uint32_t(cmdEnd) << 16;
        break;
    case 8: v = uint32_t(CDSwitches::get().reqRead ? readRequestMask : readMask) << 16; break;
    case 9: v = dmaControl; break;
    case 12: v = nvramRead(); break;
    // Returns directly, so the converter's traffic stays out of the register trace, as in write().
    case 14: return c2pRead();
    default: break;
    }
    if (CDSwitches::get().akikoTrace)
        std::printf("AKIKO f%lld read  %02X -> %08X  pc %06X\n", static_cast<long long>(bus.frameCounter()), reg * 4, v,
                    bus.pc());
    return v;
}

void Akiko::write(int reg, uint32_t value, uint32_t mask) {
    reg &= 15;
    if (reg == 14) {
        c2pWrite(value);
        return;
    }
    if (CDSwitches::get().akikoTrace)
        std::printf("AKIKO f%lld write %02X <- %08X (mask %08X)  pc %06X\n", static_cast<long long>(bus.frameCounter()),
                    reg * 4, value, mask, bus.pc());
    switch (reg) {
    case 1: status0 = value; break;
    case 2:
        // Requests the new enable value does not contain are dropped.
        status0 &= value;
        status1 = value;
        break;
    case 4: address0 = value; break;
    case 5: address1 = value; break;
    case 6:
        // The mask tells which bytes the processor really wrote. Without these tests a byte write
        // to one index would also overwrite the other.
        if (mask & 0x00FF0000) cmdStart = int(value >> 16) & 0xFF;
        if (mask & 0x0000FF00) cmdResp = int(value >> 8) & 0xFF;
        updateCommands();
        break;
    case 7:
        if (mask & 0x00FF0000) cmdEnd = int(value >> 16) & 0xFF;
        updateCommands();
        break;
    case 8:
        if (mask & 0xFFFF0000) requestWrite(static_cast<uint16_t>(value >> 16));
        break;
    case 9: {
        // Only the change from off to on starts a transfer from lbaStart; writing the register
        // again with the bit still set leaves a running one alone.
        bool rises = !(dmaControl & dmaEnable) && (value & dmaEnable);
        dmaControl = value;
        if (rises) startDMA();
        break;
    }
    case 12: nvramWrite(value); break;
    default: break;
    }
}

// ---------------------------------------------------------------------------
// Command and response rings

void Akiko::setupResponse(int n, const uint8_t* bytes) {
    uint8_t sum = 0;
    for (int i = 0; i < n; ++i) {
        bus.dmaWrite8((address1 + uint32_t((cmdResp + i) & 0xFF)) & 0xFFFFFF, bytes[i]);
        sum = static_cast<uint8_t>(sum + bytes[i]);
    }
    bus.dmaWrite8((address1 + uint32_t((cmdResp + n) & 0xFF)) & 0xFFFFFF, static_cast<uint8_t>(0xFF - sum));
    cmdResp = (cmdResp + n + 1) & 0xFF;
    raise(responseBit);
}

void Akiko::updateCommands() {
    // Nothing new is taken while a response is unacknowledged or a TOC reply is due. The test is
    // made once per call, so several short commands already in the ring are answered in one pass,
    // their replies one behind the other.
    if ((status0 & responseBit) || tocAt || cmdStart == cmdEnd) return;
    const auto& sw = CDSwitches::get();
    while (cmdStart != cmdEnd) {
        const uint8_t cmd = ringByte(cmdStart);
        // The controller takes a command only once the processor has written all of it:
        // one that would run past the ring's end is left there until the end moves. So
        // each step consumes bytes written since, and the walk ends within one pass.
        static constexpr int lengths[16] = {0, 3, 2, 2, 13, 3, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0};
        // The mask handles the wrap: from start 0xFE to end 0x01 there are 3 bytes.
        const int written = (cmdEnd - cmdStart) & 0xFF;
        if (lengths[cmd & 15] > written) return;
        if (sw.akikoTrace)
            std::printf("AKIKO command %02X (+%02X %02X) at ring %02X..%02X (ring at %08X)\n", cmd, ringByte(cmdStart + 1),
                        ringByte(cmdStart + 2), cmdStart, cmdEnd, address1);
        uint8_t reply[32] = {cmd};
        int length = 0, replyLength = 2;
        bool playMessage = false;
        switch (cmd & 15) {
        case 1: length = 3; break;
        case 2:
            length = 2;
            if (audioActive && !audioPaused) {
                reply[1] = 0x08;
                audioPaused = true;
                frameAt.reset();
                schedule();
            }
            break;
        case 3: {
            length = 2;
            // Taken before the pause is lifted, since the switch below may ask for the state as it
            // was before the command.
            const bool wasRunning = audioActive && !audioPaused;
            if (audioActive && audioPaused) {
                audioPaused = false;
                frameAt = now() + bus.cckHz() / 75;
                schedule();
            }
            reply[1] = sw.unpauseBefore ? (wasRunning ? 0x08 : 0) : (audioActive ? 0x08 : 0);
            break;
        }
        case 4:
            length = 13;
            seekReadPlay(reply, replyLength, playMessage);
            break;
        case 5:
            // The TOC reply comes about a millisecond later, from delayedCommand(). The command is
            // removed from the ring here because the return skips the common step below; the
            // pending tocAt holds back the commands behind it.
            tocCommand = cmd;
            tocAt = now() + bus.cckHz() / 1000;
            cmdStart = (cmdStart + 3) & 0xFF;
            schedule();
            return;
        case 6:
            length = 2;
            replyLength = 15;
            subcodeQ(reply);
            break;
        case 7:
            length = 2;
            replyLength = 20;
            reply[1] = 0x01;
            break;
        default: return;  // not a command: left in the ring
        }
        cmdStart = (cmdStart + length) & 0xFF;
        setupResponse(replyLength, reply);
        // The start of play is reported as a message of its own, after the reply to the command.
        if (playMessage) {
            const uint8_t started[2] = {0x04, 0x0B};
            setupResponse(2, started);
        }
        // Ends the pass even if more commands are waiting; they are taken up on a later access,
        // once the response bit is clear.
        if ((cmd & 15) == 7) return;
    }
}

// One 13-byte command covers three actions: byte 7 equal to 0x80 prepares a data read, bit 2 of
// byte 10 plays audio, and anything else is a seek. Bytes 1 to 3 and 4 to 6 are the start and end
// times. Audio in progress is stopped in all three cases.
void Akiko::seekReadPlay(uint8_t* reply, int& replyLength, bool& playMessage) {
    const auto& sw = CDSwitches::get();
    uint8_t p[13];
    for (int i = 0; i < 13; ++i) p[i] = ringByte(cmdStart + i);
    const int start = lbaFrom(p + 1) - sw.timeOffset, end = lbaFrom(p + 4) - sw.timeOffset;
    if (sw.akikoTrace) std::printf("AKIKO seek/read: %s start %d end %d\n", text::hexBytes(p, 13).c_str(), start, end);
    audioStop();
    reply[1] = 0;
    replyLength = 2;
    if (p[7] == 0x80) {
        speed = (p[8] & 0x40) ? 2 : 1;
        lbaStart = start;
        lbaEnd = end;
        reply[1] = 0x02;  // the transfer starts through registers 0x24 or 0x20
        return;
    }
    if (p[10] & 0x04) {
        // A time smaller than the offset gives a negative start, which is looked up as block 0.
        auto t = disc ? disc->trackIndex(std::max(start, 0)) : std::nullopt;
        // With dataPlay 0 a data track is played like any other. Otherwise nothing is played: 3
        // reports an immediate end, 2 an error code, and other values a plain reply.
        if (t && isData(*t) && sw.dataPlay != 0) {
            if (sw.dataPlay == 3) {
                audioEnded = true;
                reply[1] = 0x08;
                return;
            }
            reply[1] = sw.dataPlay == 2 ? 0x80 : 0;
            if (sw.cd32Seek) {
                headLBA = std::max(start, 0);
                // The next seekClocks() call adds this 0.4 second delay once and then clears it.
                settleClocks = bus.cckHz() * 400 / 1000;
            }
            return;
        }
        // The end is exclusive: start 100 and end 400 play 300 blocks.
        audioPlay(start, end - start);
        reply[1] = 0x08;
        if (sw.async) {
            reply[1] = 0x42;
            playMessage = true;
        }
        return;
    }
    // A seek only positions the TOC reporting.
    trackIndex = 0;
    if (disc) {
        const auto& tracks = disc->tracks();
        for (size_t k = 0; k < tracks.size(); ++k)
            if (tracks[k].start >= start) {
                // Track k has entry k + 3, so this points to the entry just before it: for k = 1
                // that is entry 3. If no track begins at or after the start, the index stays 0.
                trackIndex = int((k + 2) % size_t(trackCount));
                break;
            }
    }
}

void Akiko::subcodeQ(uint8_t* reply) {
    // Without a position to report the reply carries only the code 0x80. A paused disc still
    // counts as active and reports where it stands.
    if (!audioActive || audioLBA < 1 || !disc || disc->tracks().empty()) {
        reply[1] = 0x80;
        return;
    }
    const int off = CDSwitches::get().timeOffset;
    size_t t = disc->trackIndex(audioLBA).value_or(0);
    const auto& track = disc->tracks()[t];
    reply[3] = track.isAudio() ? 0x01 : 0x41;
    reply[4] = bcd(track.number);
    // The time within the track is counted from its start, while the time on the disc includes the
    // offset, just as in the table of contents.
    auto rel = msf(audioLBA - track.start), abs = msf(audioLBA + off);
    std::copy(rel.begin(), rel.end(), reply + 6);
    std::copy(abs.begin(), abs.end(), reply + 10);
}

void Akiko::delayedCommand(uint8_t cmd) {
    const auto& sw = CDSwitches::get();
    if (sw.akikoTrace) {
        int code = audioActive ? (audioPaused ? 0x12 : 0x11) : audioEnded ? 0x13 : 0x15;
        std::printf("AKIKO delayed command %02X: status %08X audio %02X trackIndex %d of %d\n", cmd, status0, code,
                    trackIndex, trackCount);
    }
    if (status0 & responseBit) {
        // event() has already cleared tocAt, so setting it again retries in 256 clocks, and
        // event() passes it on to the bus when it finishes.
        tocAt = now() + 256;  // the last response is not acknowledged yet
        return;
    }
    // While audio plays, the request is dropped without a reply unless the switch allows it.
    if (audioActive && !sw.tocPlay) return;
    if ((cmd & 15) == 5) {
        uint8_t reply[15] = {0x06, 0};
        // One command yields one entry. trackIndex then moves on and wraps after the last, so
        // repeated commands go round the whole table.
        std::copy_n(toc.begin() + 13 * trackIndex, 13, reply + 2);
        trackIndex = (trackIndex + 1) % trackCount;
        setupResponse(15, reply);
    }
}

// ---------------------------------------------------------------------------
// Data reads

int64_t Akiko::cdSectorClocks() {
    // A negative value means not worked out yet. The result is kept, so later changes to the
    // switch or the clock rate have no effect. A factor of 1 or more divides the time of a block;
    // a smaller one selects a fixed 64 clocks.
    if (sectorClocks < 0) {
        const auto& n = CDSwitches::get().cd32Speed;
        if (!n)
            sectorClocks = std::max<int64_t>(bus.cckHz() / 75, 1);
        else if (*n >= 1)
            sectorClocks = std::max<int64_t>(bus.cckHz() / (*n * 75), 1);
        else
            sectorClocks = 64;
    }
    return sectorClocks;
}

// Estimates the head's travel time from its present position. From block 0, target 10000 costs
// nothing, 30000 costs 200 ms and 60000 costs 400 ms. The first seek adds the spin-up, and a
// pending settling time is used up. Because of these side effects it should be called once for
// each real seek.
int64_t Akiko::seekClocks(int target) {
    if (!CDSwitches::get().cd32Seek) return 0;
    const int current = audioActive ? audioLBA : headLBA;
    const int64_t d = std::abs(int64_t(target) - current);
    const bool near = (target < current && d < 20000) || (target >= current && d < 19000);
    int64_t ms = near ? 0 : (d > 52499 || (target < 28000 && d > 44999)) ? 400 : 200;
    if (!discSpinning) {
        ms += 460;  // spin-up
        discSpinning = true;
    }
    int64_t clocks = bus.cckHz() * ms / 1000 + settleClocks;
    settleClocks = 0;
    return clocks;
}

void Akiko::startDMA() {
    // A transfer needs requested slots, a valid range and a speed; the last two come from an
    // earlier read command.
    if (readRequestMask == 0 || lbaEnd < lbaStart || speed == 0) return;
    lbaCur = lbaStart;
    // seekClocks() measures from headLBA, so it must run before headLBA is moved to the target.
    dmaAt = now() + seekClocks(lbaStart) + cdSectorClocks() / speed;
    headLBA = lbaStart;
    schedule();
}

void Akiko::requestWrite(uint16_t m) {
    const std::string& mode = CDSwitches::get().reqMode;
    if (mode == "or") {
        readRequestMask |= m;
        readMask = 0;
    } else if (mode == "ack") {
        readRequestMask |= m;
        readMask = static_cast<uint16_t>(readMask & ~m);
    } else {
        // Any other mode replaces the request, but only the one called "replace" also leaves out
        // the restart below.
        readRequestMask = m;
        readMask = 0;
    }
    if (mode == "replace") return;
    // A pending step is left as it is, so writing new requests does not put it off.
    if (readRequestMask && (dmaControl & dmaEnable) && !dmaAt && lbaEnd >= lbaStart && speed != 0) {
        dmaAt = now() + cdSectorClocks() / speed;  // resumes where it stopped, no seek
        schedule();
    }
}

void Akiko::dmaStep() {
    if (!(dmaControl & dmaEnable) || readRequestMask == 0) return;
    const int offset = lbaCur - lbaStart;
    // The buffer at address0 has 16 slots of 4096 bytes, used in turn. With lbaStart 100, block
    // 117 has offset 17 and goes to slot 1, at address0 + 0x1000.
    const int slot = ((offset % 16) + 16) % 16;
    // If the slot for the next block is not requested, nothing is read and lbaCur stays; the step
    // is simply tried again one block time later.
    if (readRequestMask & (1 << slot)) {
        std::array<uint8_t, CDImage::sectorBytes> raw{};
        if (lbaCur >= 0 && (!disc || !disc->readSector(lbaCur, raw.data())))
            return;  // stalls until the host re-arms the transfer
        const auto& sw = CDSwitches::get();
        std::array<uint8_t, CDImage::sectorBytes> image{};
        // The first 16 bytes are made up here, not taken from the disc: the low byte of the
        // block's offset in the transfer, eight bytes of 0xFF, the time and mode 1. What follows
        // the 2048 data bytes stays zero.
        image[3] = static_cast<uint8_t>(offset & 0xFF);
        std::fill(image.begin() + 4, image.begin() + 12, 0xFF);
        auto t = msf(int64_t(lbaCur) + sw.timeOffset);
        std::copy(t.begin(), t.end(), image.begin() + 12);
        image[15] = 0x01;
        // In a mode 2 sector an 8-byte subheader lies between the 16-byte header and the data.
        const int userAt = raw[15] == 2 ? 24 : 16;
        std::copy_n(raw.begin() + userAt, 2048, image.begin() + 16);
        const uint32_t at = address0 + uint32_t(slot) * 0x1000;
        if (sw.akikoTrace)
            std::printf("AKIKO sector %d -> slot %d at %08X: %02X %02X %02X %02X ...\n", lbaCur, slot, at, image[16],
                        image[17], image[18], image[19]);
        if (lbaCur == sw.dumpSector)
            std::printf("AKIKO sector %d data: %s\n", lbaCur, text::hexBytes(image.data() + 16, sw.dumpLength).c_str());
        for (int i = 0; i < CDImage::sectorBytes; ++i) bus.dmaWrite8((at + uint32_t(i)) & 0xFFFFFF, image[size_t(i)]);
        // The slot's bit moves from requested to filled, so the slot is not written again until
        // the program asks for it.
        readMask |= uint16_t(1 << slot);
        readRequestMask = static_cast<uint16_t>(readRequestMask & ~(1 << slot));
        ++lbaCur;
        headLBA = lbaCur;
        // With the last requested slot filled, the transfer stops without a new deadline. lbaCur
        // is kept, so requestWrite() can go on from there.
        if (readRequestMask == 0) {
            raise(dmaDoneBit);
            return;
        }
    }
    dmaAt = now() + cdSectorClocks() / std::max(speed, 1);
}

// ---------------------------------------------------------------------------
// CD audio

void Akiko::audioPlay(int start, int blocks) {
    audioActive = true;
    audioPaused = audioEnded = false;
    audioLBA = start;
    audioEnd = start + blocks;
    endAt.reset();
    // Makes the first audioSample() call load its sector even when that sector was the last one
    // played.
    audioBufferLBA = -1;
    audioPhase = 0;
    frameAt = now() + bus.cckHz() / 75;
    schedule();
}

void Akiko::audioStop() {
    audioActive = audioPaused = audioEnded = false;
    frameAt.reset();
    endAt.reset();
    schedule();
}

// Each call yields one stereo sample and moves the position on. audioBufferLBA tells which sector
// is in the buffer, so the disc is read once per sector, and an unreadable sector plays as
// silence. Muting only withholds the sound: the position still advances and the end is still
// reached.
std::optional<std::pair<int, int>> Akiko::audioSample(int outputRate) {
    if (!audioActive || audioPaused) return std::nullopt;
    std::pair<int, int> out{0, 0};
    if (!muted) {
        if (audioBufferLBA != audioLBA) {
            if (!disc || !disc->readSector(audioLBA, audioBuffer.data())) audioBuffer.fill(0);
            audioBufferLBA = audioLBA;
        }
        out = CDAudioPlayer::frameAt(audioBuffer.data(), audioPhase);
    }
    if (CDAudioPlayer::advance(audioPhase, outputRate)) {
        ++audioLBA;
        if (audioLBA >= audioEnd || !disc || audioLBA >= disc->leadOut()) {
            audioActive = false;
            audioEnded = true;
            frameAt.reset();
            // The message about the end is left to event(), one clock later. The sample already
            // fetched is still returned.
            endAt = now() + 1;
            schedule();
        }
    }
    if (muted) return std::nullopt;
    return out;
}

void Akiko::frameTick() {
    if (audioActive && !audioPaused) {
        raise(frameBit);
        frameAt = now() + bus.cckHz() / 75;
    }
}

// Each deadline is cleared before its handler runs, because dmaStep(), frameTick() and
// delayedCommand() may set it again; clearing it afterwards would lose the next event. The
// handlers leave it to the schedule() at the end to tell the bus.
void Akiko::event() {
    const int64_t t = now();
    if (dmaAt && *dmaAt <= t) {
        dmaAt.reset();
        dmaStep();
    }
    if (frameAt && *frameAt <= t) {
        frameAt.reset();
        frameTick();
    }
    if (tocAt && *tocAt <= t) {
        tocAt.reset();
        delayedCommand(tocCommand);
    }
    if (endAt && *endAt <= t) {
        endAt.reset();
        if (CDSwitches::get().async) {
            const uint8_t ended[2] = {0x04, 0x01};
            setupResponse(2, ended);
        }
    }
    schedule();
}

// ---------------------------------------------------------------------------
// NVRAM port and chunky to planar

uint32_t Akiko::nvramRead() const {
    uint32_t v = 0;
    if (sclDir && sclOut) v |= 0x80000000;
    // As an output the data line reads back what the port drives. As an input it is high only when
    // neither the port's side nor the EEPROM pulls it low.
    bool sda = sdaDir ? sdaOut : (eeprom.masterSDA && !eeprom.pullsDown);
    if (sda) v |= 0x40000000;
    if (sclDir) v |= 0x8000;
    if (sdaDir) v |= 0x4000;
    return v;
}

void Akiko::nvramWrite(uint32_t value) {
    sclOut = value & 0x80000000;
    sdaOut = value & 0x40000000;
    sclDir = value & 0x8000;
    sdaDir = value & 0x4000;
    // Open drain: a line is low only while the port drives a 0 onto it.
    eeprom.set(!(sclDir && !sclOut), !(sdaDir && !sdaOut));
}

void Akiko::c2pCount(bool isWrite) {
    // The counts of a frame are printed at the first converter access in a later frame.
    if (!CDSwitches::get().c2pStats) return;
    const int64_t f = bus.frameCounter();
    if (f != c2pCountFrame) {
        if (c2pWrites + c2pReads >= 1)
            std::printf("C2P f%lld: %d writes %d reads\n", static_cast<long long>(c2pCountFrame), c2pWrites, c2pReads);
        c2pWrites = c2pReads = 0;
        c2pCountFrame = f;
    }
    ++(isWrite ? c2pWrites : c2pReads);
}

// Eight long words hold 32 pixels of one byte each. Writing sets the read index back to 0, so that
// the next read converts the new data.
void Akiko::c2pWrite(uint32_t value) {
    c2pCount(true);
    c2pIn[size_t(c2pInIndex)] = value;
    c2pInIndex = (c2pInIndex + 1) & 7;
    c2pOutIndex = 0;
}

uint32_t Akiko::c2pRead() {
    c2pCount(false);
    // The first read converts all 32 pixels and returns plane 0; the next seven return the other
    // planes from the stored result.
    if (c2pOutIndex == 0) {
        // Pixel p's bit k goes to bit 31 - p of plane k.
        c2pOut.fill(0);
        for (int p = 0; p < 32; ++p) {
            // Four pixels share a long word, the leftmost in the top byte. Pixel 5 is in word 1,
            // shifted down by 16; with value 3 it sets bit 26 in planes 0 and 1.
            const uint32_t pixel = (c2pIn[size_t(p >> 2)] >> (24 - 8 * (p & 3))) & 0xFF;
            for (int k = 0; k < 8; ++k)
                if (pixel & (1u << k)) c2pOut[size_t(k)] |= 1u << (31 - p);
        }
    }
    // After a read the next write starts again at the first long word.
    c2pInIndex = 0;
    uint32_t v = c2pOut[size_t(c2pOutIndex)];
    c2pOutIndex = (c2pOutIndex + 1) & 7;
    return v;
}

}  // namespace vantile::amiga
