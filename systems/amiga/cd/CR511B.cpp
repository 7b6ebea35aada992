/*
 * Turns bytes written by the host into drive commands, and due times into pulses on the TPI's
 * interrupt lines. write() collects a command, its handler fills outputFifo or changes status, and
 * event() later announces the result. Sector data goes another way: frameStep() loads one sector
 * into transferBuffer, read() drains it, and dataReady holds back the next sector until that is
 * done. Both paths share frameAt, which also times the beat during audio play. Code that sets a
 * due time follows it with hw.schedule().
 */
#include "systems/amiga/cd/CR511B.hpp"
#include "emukit/Text.hpp"

#include "systems/amiga/cd/CDSwitches.hpp"
#include "systems/amiga/cd/CDTVHardware.hpp"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>

namespace vantile::amiga {

// The image parameter is moved from here, so the body works with the member disc. reset() drives
// hw.tpi, so the owner must have constructed its tpi before the drive.
CR511B::CR511B(CDTVHardware& owner, std::shared_ptr<const CDImage> image) : hw(owner), disc(std::move(image)) {
    if (disc) {
        audio = std::make_unique<CDAudioPlayer>(disc);
        // The end of play clears bit 0x04 through statusChange(), so the host gets the usual
        // strobe. The callback captures this, so the drive must keep its address while audio
        // exists.
        audio->onEnd = [this] { statusChange(static_cast<uint8_t>(status & ~0x04)); };
    }
    reset();
}

int64_t CR511B::now() const { return hw.bus.ccks(); }

int64_t CR511B::nextDue() const {
    int64_t t = INT64_MAX;
    for (const auto& d : {frameAt, stchAt, stenAt})
        if (d) t = std::min(t, *d);
    return t;
}

void CR511B::reset() {
    frameAt.reset();
    stchAt.reset();
    stenAt.reset();
    inputPos = outputPos = outputLength = 0;
    statusReady = dataReady = false;
    status = disc ? 0x41 : 0x01;
    // Both strobe lines rest high, which makes the first half of pulse(pin, false) a falling edge.
    hw.tpi.input(3, true);
    hw.tpi.input(2, true);
}

// Goes to one level and back within the call, so the line ends at !firstLevel. pulse(2, false)
// falls and then rises, while pulse(1, true) rises first and gives its falling edge on the second
// step.
void CR511B::pulse(int pin, bool firstLevel) {
    hw.tpi.input(pin, firstLevel);
    hw.tpi.input(pin, !firstLevel);
}

// Writing the same value again gives no strobe. Handlers that must change status silently assign
// the field directly.
void CR511B::statusChange(uint8_t s) {
    if (s == status) return;
    status = s;
    // Bit 0x20 keeps the frame beat alive, and a beat already running keeps its phase. stchAt is
    // simply overwritten, so two changes within 192 µs give one strobe, timed from the later one.
    // At 3,546,895 clocks a second the delay is 681 clocks.
    const int64_t t = now();
    if (!(status & 0x20))
        frameAt.reset();
    else if (!frameAt)
        frameAt = t + hw.frameClocks;
    // The status-change strobe follows 192 µs later.
    stchAt = t + static_cast<int64_t>(double(hw.bus.cckHz()) / 1000000.0 * 192);
    hw.schedule();
}

// The caller fills outputFifo first. Resetting inputPos makes the next written byte the start of a
// new command, and statusReady is raised in event() when stenAt falls due.
void CR511B::statusEnable(int n) {
    inputPos = outputPos = 0;
    outputLength = n;
    if (n >= 1) {
        // The reply is announced 256 µs later.
        stenAt = now() + static_cast<int64_t>(double(hw.bus.cckHz()) / 1000000.0 * 256);
        if (CDSwitches::get().cdtvTrace) std::printf("CDTV drive -> %s\n", text::hexBytes(outputFifo.data(), n).c_str());
    }
    hw.schedule();
}

void CR511B::event(int64_t t) {
    if (stchAt && *stchAt <= t) {
        stchAt.reset();
        pulse(2, false);
    }
    if (stenAt && *stenAt <= t) {
        stenAt.reset();
        statusReady = true;
        pulse(3, false);
    }
    if (frameAt && *frameAt <= t) {
        // Cleared before the step, because frameStep() decides whether to set it again.
        frameAt.reset();
        frameStep(t);
    }
}

void CR511B::frameStep(int64_t t) {
    // With no sectors owed the timer is only a beat. Bit 0x04 makes it pulse pin 1 each time, bit
    // 0x20 alone keeps it running silently, and with neither it stays off.
    if (transferSectors < 1) {
        if (status & 0x04) {
            pulse(1, true);
            frameAt = t + hw.frameClocks;
        } else if (status & 0x20) {
            frameAt = t + hw.frameClocks;
        }
    } else if (dataReady) {
        frameAt = t + hw.sectorClocks;  // the host has not drained the last sector yet
    } else {
        // Clearing first means that the host reads zeros when there is no disc, and also beyond
        // the copied data.
        transferBuffer.fill(0);
        if (disc) {
            std::array<uint8_t, CDImage::sectorBytes> raw{};
            disc->readSector(transferLBA, raw.data());
            // A raw sector starts with 12 sync and 4 header bytes, so the data begins at 16. With
            // a sectorSize of 2336 the host gets 2048 data bytes and then 288 zeros.
            std::copy_n(raw.begin() + 16, std::min(sectorSize, 2048), transferBuffer.begin());
        }
        if (CDSwitches::get().cdtvTrace) std::printf("CDTV drive sector %d\n", transferLBA);
        ++transferLBA;
        --transferSectors;
        transferPos = 0;
        // Must be set before pump() is called, since read() hands out 0xFF instead of sector bytes
        // while it is false.
        dataReady = true;
        hw.tpi.input(4, true);
        if (hw.dmaRunning) hw.pump();
        if (transferSectors < 1 && !(status & 0x20))
            frameAt.reset();
        else
            frameAt = t + (transferSectors < 1 ? hw.frameClocks : hw.sectorClocks);
    }
    hw.schedule();
}

uint8_t CR511B::read() {
    if (!enabled) return 0xFF;
    if (command) {
        if (!statusReady) return 0xFF;
        uint8_t v = outputFifo[size_t(outputPos) & 15];
        // Reply bytes are wiped as they are taken.
        outputFifo[size_t(outputPos) & 15] = 0;
        ++outputPos;
        // Each byte except the last announces its successor. A 5-byte reply therefore gives five
        // pulses on pin 3, one from event() and four from here.
        if (outputPos >= outputLength)
            statusReady = false;
        else
            pulse(3, false);
        return v;
    }
    if (!dataReady) return 0xFF;
    uint8_t v = transferBuffer[size_t(std::clamp(transferPos, 0, CDImage::sectorBytes - 1))];
    ++transferPos;
    // Lowering pin 4 prepares the next rising edge. After the last sector bit 0x08 is set, and if
    // sectors are still owed with no timer running, the timer is restarted or the transfer would
    // stall.
    if (transferPos >= sectorSize) {
        dataReady = false;
        hw.tpi.input(4, false);
        if (transferSectors < 1) {
            statusChange(static_cast<uint8_t>(status | 0x08));
        } else if (!frameAt) {
            frameAt = now() + hw.sectorClocks;
            hw.schedule();
        }
    }
    return v;
}

void CR511B::write(uint8_t value) {
    if (!enabled || !command) return;
    inputFifo[size_t(inputPos) & 7] = value;
    ++inputPos;
    const uint8_t first = inputFifo[0];
    if (CDSwitches::get().cdtvTrace && (inputPos == 7 || (inputPos == 1 && first == 0x81)))
        std::printf("CDTV drive command %s  f%lld pc %06X\n", text::hexBytes(inputFifo.data(), inputPos).c_str(),
                    static_cast<long long>(hw.bus.frameCounter()), hw.bus.pc());
    // The first byte alone decides how many are awaited. Every seven-byte handler ends in
    // clearFifos() or statusEnable(), which puts inputPos back to 0.
    switch (first) {
    case 0x01: case 0x02: case 0x04: case 0x05: case 0x09: case 0xA3: case 0x0A: case 0x0B:
    case 0x82: case 0x84: case 0x87: case 0x89: case 0x8A: case 0x8B:
        if (inputPos >= 7) runCommand();
        break;
    case 0x81:
        // Answered after a single byte. Bit 0x08 is dropped without a strobe, so a status of 0x49
        // is reported as 0x41.
        status = static_cast<uint8_t>(status & ~0x08);
        outputFifo[0] = status;
        statusEnable(1);
        break;
    default: clearFifos(); break;  // not a command: dropped at once
    }
}

void CR511B::runCommand() {
    // A reference stays usable after clearFifos(), which resets positions but not the bytes.
    const auto& in = inputFifo;
    switch (in[0]) {
    case 0x01:
    case 0x04:
        statusChange(static_cast<uint8_t>(status | 0x20));
        clearFifos();
        break;
    case 0x02:
        // Big-endian fields: 02 00 01 00 00 03 00 asks for 3 sectors from LBA 256.
        transferLBA = in[1] << 16 | in[2] << 8 | in[3];
        transferSectors = in[4] << 8 | in[5];
        if (audio) audio->stop();
        dataReady = false;
        hw.tpi.input(4, false);
        statusChange(static_cast<uint8_t>((status & ~0x04) | 0x20));
        // Set after statusChange(), which may have started or kept a frame beat. The first sector
        // must come one sector time from now instead.
        frameAt = now() + hw.sectorClocks;
        clearFifos();
        hw.schedule();
        break;
    case 0x05:
        statusChange(static_cast<uint8_t>(status & ~0x20));
        clearFifos();
        break;
    case 0x09:
    case 0xA3: clearFifos(); break;
    case 0x0A: playByTime(); break;
    case 0x0B: playByTracks(); break;
    case 0x82:
        status = static_cast<uint8_t>((status & ~0x10) | 0x09);
        outputFifo.fill(0);
        outputFifo[2] = status & 0x10;
        statusEnable(6);
        break;
    case 0x84: {
        int size = in[2] << 8 | in[3];
        // A size of 0 or one larger than a raw sector falls back to 2048, which keeps read()
        // inside transferBuffer.
        sectorSize = size >= 1 && size <= CDImage::sectorBytes ? size : 2048;
        status |= 0x08;
        clearFifos();
        break;
    }
    case 0x87: subchannelQ(); break;
    case 0x89: discInfo(); break;
    case 0x8A: tocEntry(); break;
    case 0x8B:
        // A zero argument pauses and anything else resumes. Without active play the command has no
        // effect on audio.
        if (audio && audio->active) audio->paused = in[1] == 0;
        clearFifos();
        break;
    default: clearFifos(); break;
    }
}

void CR511B::playByTime() {
    const auto& in = inputFifo;
    // Disc time runs 150 frames ahead of the LBA, so 0:02:00 becomes 150 - 150 = 0.
    auto time = [](uint8_t m, uint8_t s, uint8_t f) { return int(m) * 4500 + int(s) * 75 + int(f) - 150; };
    int end = (in[4] == 0xFF && in[5] == 0xFF && in[6] == 0xFF) ? (disc ? int(disc->leadOut()) - 1 : -1)
                                                                 : time(in[4], in[5], in[6]);
    // Six zero arguments mean stop. This is tested before the range check, where start and end
    // would both be -150 and be refused with bit 0x10.
    bool allZero = !(in[1] | in[2] | in[3] | in[4] | in[5] | in[6]);
    if (allZero) {
        if (audio) {
            if (audio->active) status |= 0x08;
            audio->stop();
        }
        statusChange(static_cast<uint8_t>(status & 0xDB));
    } else {
        int start = time(in[1], in[2], in[3]);
        if (start < end && audio) {
            audio->play(start, end);
            statusChange(static_cast<uint8_t>(status | 0x24));
        } else {
            statusChange(static_cast<uint8_t>(status | 0x10));
        }
    }
    clearFifos();
}

void CR511B::playByTracks() {
    const auto& in = inputFifo;
    if (disc && audio) {
        const auto& tracks = disc->tracks();
        const int n = int(tracks.size());
        if (in[1] >= 1 && in[1] <= n) {
            int start = int(tracks[size_t(in[1] - 1)].start);
            // The end track itself is not played. With tracks starting at 0, 10000 and 25000,
            // arguments 2 and 3 play 10000 to 24999, and an end track of 0 plays up to the
            // lead-out.
            int end = in[3] >= 1 && in[3] <= n ? int(tracks[size_t(in[3] - 1)].start) - 1 : int(disc->leadOut()) - 1;
            if (start < end) audio->play(start, end);
        }
        statusChange(static_cast<uint8_t>(status | 0x24));
    }
    clearFifos();
}

// Four bytes at `at`: 0, minutes, seconds, frames of lba + 150, or the LBA big-endian.
void CR511B::putPosition(int at, int64_t lba, bool msfForm) {
    auto* p = outputFifo.data() + at;
    if (msfForm) {
        // LBA 16 gives v = 166, stored as 0, 0, 2, 16.
        int64_t v = lba + 150;
        p[0] = 0;
        p[1] = static_cast<uint8_t>(v / 4500);
        p[2] = static_cast<uint8_t>((v / 75) % 60);
        p[3] = static_cast<uint8_t>(v % 75);
    } else {
        uint32_t v = static_cast<uint32_t>(lba);
        p[0] = uint8_t(v >> 24);
        p[1] = uint8_t(v >> 16);
        p[2] = uint8_t(v >> 8);
        p[3] = uint8_t(v);
    }
}

void CR511B::subchannelQ() {
    const bool msfForm = inputFifo[1] & 2;
    outputFifo.fill(0);
    if (disc && audio && audio->active && !disc->tracks().empty()) {
        const int64_t p = audio->lba;
        size_t t = disc->trackIndex(p).value_or(0);
        const auto& track = disc->tracks()[t];
        outputFifo[0] = audio->paused ? 0x12 : 0x11;
        outputFifo[1] = track.isAudio() ? 0x10 : 0x14;
        outputFifo[2] = static_cast<uint8_t>(t + 1);
        outputFifo[3] = 1;
        putPosition(4, p, msfForm);
        // The 150 taken off cancels the 150 that putPosition() adds, so time within the track
        // starts at 0:00:00. 75 sectors in reads 0, 0, 1, 0.
        putPosition(8, msfForm ? p - track.start - 150 : p - track.start, msfForm);
    } else {
        outputFifo[0] = audio && audio->ended ? 0x13 : 0x15;
    }
    statusEnable(13);
}

void CR511B::discInfo() {
    outputFifo.fill(0);
    outputFifo[0] = 0x01;
    outputFifo[1] = static_cast<uint8_t>(trackCount());
    putPosition(1, disc ? disc->leadOut() : 0, true);  // bytes 2-4: minutes, seconds, frames
    // putPosition() has just written its leading zero over byte 1, so the count is stored again.
    outputFifo[1] = static_cast<uint8_t>(trackCount());
    statusChange(static_cast<uint8_t>(status | 0x28));
    statusEnable(5);
}

void CR511B::tocEntry() {
    const bool msfForm = inputFifo[1] & 2;
    const int n = inputFifo[2];
    outputFifo.fill(0);
    // Entry 0 describes the whole disc: first track, last track and lead-out. An n of 1 or more
    // that passes this test implies a disc, as trackCount() is 0 without one.
    if (n <= trackCount()) {
        if (n >= 1) {
            const auto& track = disc->tracks()[size_t(n - 1)];
            outputFifo[1] = track.isAudio() ? 0x10 : 0x14;
            outputFifo[2] = static_cast<uint8_t>(n);
            putPosition(4, track.start, msfForm);
        } else {
            outputFifo[1] = 0x01;
            outputFifo[2] = 0x01;
            outputFifo[3] = static_cast<uint8_t>(trackCount());
            putPosition(4, disc ? disc->leadOut() : 0, msfForm);
        }
        statusEnable(8);
        statusChange(static_cast<uint8_t>(status | 0x20));
    } else {
        // A track beyond the last gets no reply bytes, only a status change with bit 0x10 set.
        clearFifos();
        statusChange(static_cast<uint8_t>(status | 0x30));
    }
}

}  // namespace vantile::amiga
