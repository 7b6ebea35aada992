/*
 * Bytes from writeData pass through the demultiplexer into videoES, and decodePending turns them
 * into pictures held in three frame stores. Finished pictures are converted to RGB in display
 * order and wait in pictureFIFO, with their time stamps alongside in dtsFIFO. framePeriodTick
 * decides when the next picture is due, vblank moves it to the display, and externalPixel reads it
 * out. Register writes and systemCommand steer playback, and events collect as bits in isr. Code
 * that changes isr or ier must then call updateInterrupt, or the interrupt line goes stale.
 */
#include "systems/cdi/MCD251.hpp"

#include <algorithm>

namespace vantile::cdi {

namespace {

// Both tables are indexed by the same picture rate code. Entry 0 equals the fallback used for
// codes above 8: 3600 / 90,000 and 1,200,000 / 30,000,000 are both 40 ms.
constexpr uint16_t ticks90kHz[9] = {3600, 3754, 3750, 3600, 3003, 3000, 1800, 1502, 1500};
constexpr uint32_t ticks30MHz[9] = {1'200'000, 1'251'251, 1'250'000, 1'200'000, 1'001'001,
                                    1'000'000, 600'000,   500'500,   500'000};

// n / d seconds as a time value.
AttoTime fraction(int64_t n, int64_t d) {
    // The product needs 128 bits: at 10^18 attoseconds per second, a 64-bit value already
    // overflows for n = 10.
    return AttoTime::fromAttoseconds(static_cast<__int128>(n) * AttoTime::perSecond / d);
}

// Rounds up to a multiple of 16, because the stores hold whole macroblocks: 352 stays 352, 353
// becomes 368.
uint32_t stride(int width) { return (static_cast<uint32_t>(width) + 15) & ~15u; }

}  // namespace

uint16_t MCD251::periodTicks90kHz(unsigned code) { return code < 9 ? ticks90kHz[code] : 3600; }
uint32_t MCD251::periodTicks30MHz(unsigned code) { return code < 9 ? ticks30MHz[code] : 1'200'000; }

// The stores get their full size once here and are only overwritten later, so a change of picture
// size needs no new allocation.
MCD251::MCD251() : dram(dramBytes, 0), video_(cmpeg_video_create(maxWidth, maxHeight)) {
    for (auto& s : stores) s.assign(storeBytes, 0);
}

MCD251::~MCD251() { cmpeg_video_destroy(video_); }

// Reports level changes only. irqState remembers the last level sent, so a further flag on an
// already raised line causes no second call.
void MCD251::updateInterrupt() {
    const bool level = (isr & ier) != 0;
    if (level != irqState) {
        irqState = level;
        interrupt(level);
    }
}

// Counts 45 kHz ticks since dclkOrigin. Whole seconds and the fraction are scaled separately in
// 128 bits, and the result wraps at 32 bits.
uint32_t MCD251::rawDCLK() const {
    const AttoTime t = now() - dclkOrigin;
    const __int128 ticks = static_cast<__int128>(t.seconds) * 45'000 + static_cast<__int128>(t.attoseconds) * 45'000 / AttoTime::perSecond;
    return static_cast<uint32_t>(static_cast<unsigned __int128>(ticks));
}

// Gives the clock in units of 64 ticks, about 1.42 ms, kept to 15 bits, so it wraps after roughly
// 46.6 s. The unsigned sum lets a negative dclkOffset work modulo 2^32.
uint16_t MCD251::displayClock() const {
    return static_cast<uint16_t>(((static_cast<uint32_t>(dclkOffset) + rawDCLK()) >> 6) & 0x7FFF);
}

void MCD251::armTick() {
    // The register counts in steps of 8 ticks at 45 kHz: the reset value 55 gives 56 * 8 = 448
    // ticks, about 9.96 ms. Widening before the + 1 keeps 65,535 from being a special case.
    const AttoTime period = fraction((int64_t(tcnt) + 1) * 8, 45'000);
    schedule(Timer::dvcTim, period, period);
}

void MCD251::reset() {
    isr = ier = ivec = syscmd = vidcmd = sysscr = decCmd = vdiCmd = frameRate = 0;
    tcnt = 55;
    stream = 0;
    dspEnable = playbackActive = decoderActive = false;
    slowMotion = 0;
    imageWidth = imageHeight = imageRT = 0;
    yOffset = xOffset = yActive = xActive = yDisplay = xDisplay = 0;
    windowWidth = windowHeight = decoderOffsetY = decoderOffsetX = 0;
    latchedDisplayOffsetX = latchedDisplayOffsetY = latchedWindowOffsetX = latchedWindowOffsetY = 0;
    latchedWindowWidth = latchedWindowHeight = 0;
    registerUpdateLatch = registerUpdateScroll = showVideo = false;
    dclkOrigin = now();
    dclkOffset = 0;
    syscrWritten = false;
    demux.reset();
    startCodeShift = 0;
    clearVideoFIFO();
    cmpeg_video_clear(video_);
    // The line is lowered directly rather than through updateInterrupt, which would stay silent if
    // irqState were already false.
    irqState = false;
    interrupt(false);
    // Depends on tcnt, so it must follow the assignment of 55 above.
    armTick();
}

uint16_t MCD251::readRegister(int i) {
    switch (i) {
    case 0x01: return imageWidth;
    case 0x02: return imageHeight;
    case 0x03: return imageRT;
    case 0x04: return uint16_t(decoderTimecode >> 16);
    case 0x05: return uint16_t(decoderTimecode);
    case 0x29: return displayInfo.width;
    case 0x2A: return displayInfo.height;
    case 0x2B: return displayInfo.framePeriodRawHeader;
    case 0x2C: return uint16_t(displayInfo.timecode >> 16);
    case 0x2D: return uint16_t(displayInfo.timecode);
    case 0x2E: return displayInfo.videoStatus;
    // The flag asks for more data: it is set while less than 64 KiB is buffered or the last
    // decoding run ran dry.
    case 0x2F: return (videoES.size() < 65'536 || videoNeedsData) ? 0x2000 : 0;
    case 0x30: return ier;
    // Reading has a side effect: it clears all flags and drops the line. The reader must handle
    // each bit in the returned value, since a second read will not show them again.
    case 0x31: {
        const uint16_t v = isr;
        isr = 0;
        if (irqState) {
            irqState = false;
            interrupt(false);
        }
        return v;
    }
    case 0x32: return tcnt;
    case 0x36: return yOffset;
    case 0x37: return xOffset;
    case 0x38: return yActive;
    case 0x39: return xActive;
    case 0x3A: return yDisplay;
    case 0x3B: return xDisplay;
    case 0x3C: return windowHeight;
    case 0x3D: return windowWidth;
    case 0x3E: return decoderOffsetY;
    case 0x3F: return decoderOffsetX;
    case 0x44: return decCmd;
    case 0x46: return vdiCmd;
    case 0x4C: return displayClock();
    case 0x4F: return 1;
    // A 90 kHz stamp shifted by 7 has the same unit as displayClock, which shifts 45 kHz ticks by
    // 6. One second is 703 in both.
    case 0x50: return uint16_t((demux.dts >> 7) & 0x7FFF);
    // While stopped this counts queued stamps; during playback it counts decoded pictures plus
    // those still in the input.
    case 0x52:
        if (!playbackActive) return uint16_t(dtsFIFO.size());
        return uint16_t(pictureFIFO.size() + picturesInInputFIFO);
    case 0x54: return decoderFramePeriod90kHz;
    case 0x55: return pal ? 1800 : 1500;
    case 0x56: return frameRate;
    case 0x60: return syscmd;
    case 0x61: return vidcmd;
    case 0x62: return stream;
    case 0x6E: return ivec;
    default: return 0;
    }
}

void MCD251::writeRegister(int i, uint16_t v) {
    switch (i) {
    case 0x01: imageWidth = v; break;
    case 0x02: imageHeight = v; break;
    case 0x03: imageRT = v; break;
    case 0x30:
        ier = v;
        updateInterrupt();
        break;
    case 0x32:
        tcnt = v;
        armTick();
        break;
    case 0x36: yOffset = v; break;
    case 0x37: xOffset = v; break;
    case 0x38: yActive = v; break;
    case 0x39: xActive = v; break;
    case 0x3A: yDisplay = v; break;
    case 0x3B: xDisplay = v; break;
    case 0x3C: windowHeight = v; break;
    case 0x3D: windowWidth = v; break;
    case 0x3E: decoderOffsetY = v; break;
    case 0x3F: decoderOffsetX = v; break;
    case 0x44:
        decCmd = v;
        // The step is only noted here; vblank carries it out once a picture is available.
        if ((v & 0xFF00) == 0x2200 && !(syscmd & 0x10)) singleStepLatch = true;
        break;
    case 0x46: vdiCmd = v; break;
    case 0x4C:
        // Chooses the offset so that displayClock reads back v at once, while the six bits below
        // its unit keep running. With rawDCLK at 1000 and v = 100: 6400 - 960 = 5440, and (5440 +
        // 1000) >> 6 = 100.
        dclkOffset = static_cast<int32_t>(uint32_t(v & 0x7FFF) * 64 - (rawDCLK() & 0x1FFFC0));
        syscrWritten = true;
        break;
    case 0x56: frameRate = v; break;
    // The written value is ignored; any write restarts the tick with the current tcnt.
    case 0x57: armTick(); break;
    case 0x60: systemCommand(v); break;
    case 0x61:
        vidcmd = v;
        // Window registers take effect only when latched by vblank: with the next due picture, or
        // at the next blanking start if bit 0x0004 is set too.
        if (v & 0x0008) {
            registerUpdateLatch = true;
            registerUpdateScroll = (v & 0x0004) != 0;
        }
        // The show bits are tested after the hide bit, so they win when both are set.
        if (v & 0x0100) showVideo = false;
        if (v & 0x0200) showVideo = true;
        if (v & 0x0400) showVideo = true;
        break;
    case 0x62: stream = v & 15; break;
    case 0x63: sysscr = v; break;
    case 0x6E: ivec = v; break;
    default: break;
    }
}

// Several command bits may be set in one write. They are handled from low to high, so a later
// block overrides an earlier one: 0x0108 schedules a start and then cancels it.
void MCD251::systemCommand(uint16_t v) {
    syscmd = v;
    const AttoTime startDelay = fraction(1000, 45'000);
    if (v & 0x0008) {
        schedule(Timer::dvcStartVideo, startDelay, AttoTime::zero());
        // Publishes the size and rate of the last decoded picture, which pictureDecoded copies to
        // these registers only during playback.
        imageWidth = decoderWidth;
        imageHeight = decoderHeight;
        imageRT = decoderFramePeriodRawHeader;
        decCmd |= 0x42;
        slowMotion = v & 7;
        decoderActive = true;
    }
    // Pausing stops the pending start and the frame timer but leaves the queues alone, so bit
    // 0x0020 can resume with the next picture.
    if (v & 0x0010) {
        playbackActive = false;
        schedule(Timer::dvcStartVideo, std::nullopt, AttoTime::zero());
        schedule(Timer::dvcFrame, std::nullopt, AttoTime::zero());
        schedule(Timer::dvcPauseVideo, fraction(100, 45'000), AttoTime::zero());
    }
    if (v & 0x0020) {
        schedule(Timer::dvcStartVideo, startDelay, AttoTime::zero());
        slowMotion = v & 7;
    }
    if (v & 0x0040) {
        singleStepLatch = true;
        schedule(Timer::dvcStartVideo, std::nullopt, AttoTime::zero());
    }
    if (v & 0x0080) {
        playbackActive = decoderActive = false;
        schedule(Timer::dvcStartVideo, std::nullopt, AttoTime::zero());
        schedule(Timer::dvcFrame, std::nullopt, AttoTime::zero());
    }
    // Discards buffered input and pictures and restarts the demultiplexer, while the display keeps
    // its last picture because displayValid is untouched.
    if (v & 0x0100) {
        playbackActive = false;
        schedule(Timer::dvcStartVideo, std::nullopt, AttoTime::zero());
        schedule(Timer::dvcFrame, std::nullopt, AttoTime::zero());
        clearVideoFIFO();
        demux.reset();
        dspEnable = true;
    }
    if (v & 0x1000) dspEnable = true;
    if (v & 0x2000) {
        dspEnable = playbackActive = decoderActive = false;
        schedule(Timer::dvcStartVideo, std::nullopt, AttoTime::zero());
        schedule(Timer::dvcFrame, std::nullopt, AttoTime::zero());
        imageWidth = imageHeight = imageRT = 0;
        displayInfo.videoStatus = 0;
        displayInfo.timecode = 0;
        decoderTimecode = 0;
        decoderFramePeriod90kHz = 0;
        decoderFramePeriodRawHeader = 0;
        // Makes externalPixel return nothing until another picture is latched.
        displayValid = false;
        clearVideoFIFO();
    }
    if (v & 0x8000) transferRequest();
}

void MCD251::startVideo() {
    // Must be set first: restartFrameTimer cancels the timer when playback is inactive.
    playbackActive = true;
    restartFrameTimer();
}

void MCD251::pauseTookEffect() {
    isr |= 0x1000;
    updateInterrupt();
}

void MCD251::timTick() {
    isr |= 0x100;
    timerTick();
    updateInterrupt();
}

void MCD251::restartFrameTimer() {
    if (!playbackActive) {
        schedule(Timer::dvcFrame, std::nullopt, AttoTime::zero());
        return;
    }
    // Shortens the wait when the clock is ahead of the stamp and lengthens it when behind. One
    // unit of desync is about 42,667 ticks at 30 MHz but shifts the wait by only 2048, so an error
    // is worked off over some 21 frames. A desync of 10 turns 1,200,000 into 1,179,519 ticks,
    // about 39.3 ms.
    int64_t t = (int64_t(framePeriod30MHz) - 1 - int64_t(displayDTSDesync) * 2048) & 0xFFFFFF;
    if (slowMotion > 1) t *= slowMotion;
    // Waits below 1200 ticks (40 µs) are replaced by a full frame period, so the timer cannot fire
    // in a tight burst.
    if (t < 1200) t = framePeriod30MHz;
    schedule(Timer::dvcFrame, fraction(t, 30'000'000), AttoTime::zero());
}

void MCD251::framePeriodTick() {
    if (!playbackActive) return;
    if (!dtsFIFO.empty()) {
        const int64_t d0 = dtsFIFO.front();
        int32_t diff = int32_t(displayClock()) - int32_t((d0 >> 7) & 0x7FFF);
        // Both values are 15-bit counters, so the difference is folded into the signed half range.
        // Clock 5 against stamp 32,760 gives -32,755, which becomes 13: slightly late, not far
        // early.
        if (diff > 16'383) diff -= 32'768;
        if (diff < -16'384) diff += 32'768;
        // With sysscr bit 4 set, the first picture is held back until it is at most 29 units
        // (about 41 ms) early. Once satisfied, the flag stays set until clearVideoFIFO.
        if (!(sysscr & 4) || diff >= -29) desyncSatisfied = true;
        // A stamp of 0 means the picture arrived without one, so no correction is made.
        displayDTSDesync = (syscrWritten && (sysscr & 4) && d0 != 0) ? diff : 0;
    } else {
        desyncSatisfied = true;
        displayDTSDesync = 0;
    }
    // Only marks a picture as due; the swap waits for vblank, so a picture never changes in
    // mid-frame.
    if (!((sysscr & 4) && !desyncSatisfied)) latchUntilVsync = true;
    restartFrameTimer();
}

void MCD251::latchWindow() {
    latchedDisplayOffsetX = xDisplay;
    latchedDisplayOffsetY = yDisplay;
    latchedWindowOffsetX = decoderOffsetX;
    latchedWindowOffsetY = decoderOffsetY;
    latchedWindowWidth = windowWidth;
    latchedWindowHeight = windowHeight;
    registerUpdateLatch = false;
}

// Callers check that pictureFIFO is not empty. One stamp is dropped per picture shown, which keeps
// dtsFIFO in step.
void MCD251::latchDisplayFrame() {
    if (!pictureFIFO.empty()) {
        display = std::move(pictureFIFO.front());
        pictureFIFO.pop_front();
    }
    displayValid = true;
    if (!dtsFIFO.empty()) dtsFIFO.pop_front();
    displayInfo = display.info;
}

// The start of blanking swaps pictures and windows. Its end reports the picture latched at the
// start and then decodes ahead for coming frames.
void MCD251::vblank(bool start) {
    if (!start) {
        if (latchUntilVblank) {
            latchUntilVblank = false;
            isr |= 4;
            if (displayInfo.firstIntraOfGOP) isr |= 2;
            if (displayInfo.firstIntraOfSequence) isr |= 1;
            if (pictureFIFO.empty() && picturesInInputFIFO == 0) isr |= 8;
            updateInterrupt();
        }
        decodePending();
        return;
    }
    if (latchUntilVsync) {
        latchUntilVsync = false;
        if (registerUpdateLatch && !registerUpdateScroll) {
            isr |= 0x2080;
            latchWindow();
        }
        // With nothing queued and no picture being decoded, the held reference is the only one
        // left to show, so it is released without waiting for the next reference.
        if (playbackActive && pictureFIFO.empty() && picturesInInputFIFO != 0 && dspEnable && storeDecoding < 0 &&
            referenceHeld) {
            referenceHeld = false;
            queuePicture(storeNewest);
        }
        if (!pictureFIFO.empty()) {
            displayStarved = false;
            latchDisplayFrame();
            latchUntilVblank = true;
        } else if (playbackActive && picturesInInputFIFO == 0 && !displayStarved) {
            displayStarved = true;
            isr |= 0x20;
        }
    }
    // A step works without playback. If no picture is ready, the latch stays set and is tried
    // again at the next blanking.
    if (singleStepLatch && !pictureFIFO.empty()) {
        singleStepLatch = false;
        latchDisplayFrame();
        latchUntilVblank = true;
    }
    isr |= 0x800;
    if (registerUpdateLatch && registerUpdateScroll) {
        isr |= 0x2880;
        latchWindow();
    }
    updateInterrupt();
}

std::optional<uint32_t> MCD251::externalPixel(int column, int line) const {
    if (!showVideo || !displayValid) return std::nullopt;
    // Two columns cover one picture pixel. With a display offset of 10 and a window offset of 8,
    // column 100 reads picture column 50 - 10 + 8 = 48.
    int x = column / 2 - latchedDisplayOffsetX;
    int y = line - latchedDisplayOffsetY;
    if (x < 0 || y < 0) return std::nullopt;
    // A window size of 0 means no limit; the picture edge is still checked below.
    if (latchedWindowWidth && x >= latchedWindowWidth) return std::nullopt;
    if (latchedWindowHeight && y >= latchedWindowHeight) return std::nullopt;
    x += latchedWindowOffsetX;
    y += latchedWindowOffsetY;
    if (x >= display.info.width || y >= display.info.height) return std::nullopt;
    return display.rgb[size_t(y) * display.info.width + size_t(x)];
}

// ---- Stream input and decoding ----

void MCD251::writeData(uint8_t b) {
    // Sampled before the demultiplexer sees the byte, which may change its state: the byte that
    // completes a packet header must not count as video data.
    const bool body = demux.packetBody;
    demux.byte(b, uint8_t(0xE0 | stream));
    if (body) {
        if (videoES.size() < maxVideoES) videoES.push_back(b);
        startCodeShift = (startCodeShift << 8) | b;
        // Detects the picture start code 00 00 01 00. Only video bytes enter the shift register,
        // so a code split across two packets is still found. Each picture gets one entry in
        // dtsFIFO, 0 if it has no stamp, so that the queues stay paired.
        if (startCodeShift == 0x00000100) {
            ++picturesInInputFIFO;
            if (dtsFIFO.size() < maxStamps) dtsFIFO.push_back(nextPictureDTS);
            nextPictureDTS = 0;
        }
    }
    if (demux.dtsUpdated) {
        // Kept for the next picture start code, since the stamp arrives in the packet header ahead
        // of the picture.
        nextPictureDTS = demux.dts;
        vdiCmd |= 0x4000;
    }
    if (demux.programEnd) {
        decodePending();
        // No later reference will push the held one out, so it is queued here.
        if (storeDecoding < 0 && referenceHeld) {
            referenceHeld = false;
            queuePicture(storeNewest);
        }
        isr |= 0x400;
        updateInterrupt();
    }
}

void MCD251::flushHeld() {
    if (referenceHeld) {
        referenceHeld = false;
        queuePicture(storeNewest);
    }
    isr |= 0x200;
    updateInterrupt();
}

void MCD251::decodePending() {
    if (!dspEnable) return;
    videoNeedsData = false;
    // Leaving input unread while eight pictures wait bounds the memory used by RGB frames; vblank
    // calls again after making room.
    if (pictureFIFO.size() >= 8) return;
    size_t pos = 0;
    auto area = [&](int64_t s) {
        return s < 0 ? cmpeg_video_area{} : cmpeg_video_area{stores[s].data(), storeBytes};
    };
    // Once all input is consumed, only a held reference can still be outstanding. Setting the
    // count here corrects for start codes that never became a picture.
    auto inputDrained = [&] {
        if (pos == videoES.size()) picturesInInputFIFO = referenceHeld ? 1 : 0;
    };
    while (!videoNeedsData && pictureFIFO.size() < 8) {
        // Rebuilt on each pass because pictureHeader picks the stores between the header and the
        // picture data.
        const cmpeg_video_areas areas{area(storeDecoding), area(storeForward), area(storeBackward)};
        cmpeg_video_picture_info info;
        size_t consumed = 0;
        int status = cmpeg_video_decode(video_, videoES.data() + pos, videoES.size() - pos, &consumed, areas, &info);
        pos += consumed;
        if (status == cmpeg_video_need_data) {
            if (storeDecoding < 0) {
                videoNeedsData = true;
                inputDrained();
                continue;
            }
            // The input ended inside a picture: the decoder finishes it as it stands.
            status = cmpeg_video_complete_picture(video_, areas, &info);
        }
        if (status == cmpeg_video_picture_header) {
            pictureHeader(info.width, info.height);
        } else if (status == cmpeg_video_picture_done) {
            pictureDecoded();
            if (cmpeg_video_picture_ends_sequence(video_)) flushHeld();
        } else if (status == cmpeg_video_sequence_end) {
            flushHeld();
        } else if (status == cmpeg_video_stream_error) {
            // Abandons the damaged picture; the loop goes on with the remaining input.
            storeDecoding = -1;
        } else {
            videoNeedsData = true;
            if (storeDecoding >= 0) break;
            inputDrained();
        }
    }
    // Consumed bytes are removed once at the end, as erasing from the front on each pass would
    // move the rest every time.
    if (pos <= videoES.size()) videoES.erase(videoES.begin(), videoES.begin() + static_cast<ptrdiff_t>(pos));
}

void MCD251::pictureHeader(int w, int h) {
    const uint32_t t = cmpeg_video_coding_type(video_);
    const int64_t n = storeNewest;
    // References of another size have a different plane layout and cannot be used for prediction.
    // The held one is queued first, while its storeInfo is still valid.
    if (n >= 0 && (w != storeInfo[n].width || h != storeInfo[n].height)) {
        if (referenceHeld) {
            referenceHeld = false;
            queuePicture(n);
        }
        storeNewest = storeOlder = -1;
        if (t == 3) {
            storeDecoding = storeForward = storeBackward = 2;
        } else {
            storeDecoding = 0;
            storeBackward = -1;
            storeForward = t == 1 ? -1 : 0;
        }
    } else if (t == 3) {
        storeDecoding = 2;
        // If references are missing, as after a reset, the nearest available store stands in, so
        // the decoder still gets a real area.
        storeForward = storeOlder >= 0 ? storeOlder : (n >= 0 ? n : 2);
        storeBackward = n >= 0 ? n : 2;
    } else {
        storeDecoding = n == 0 ? 1 : 0;
        storeForward = n;
        storeBackward = -1;
        if (t == 2 && n < 0) storeForward = storeDecoding;
    }
    const bool followsSequence = cmpeg_video_picture_follows_sequence_header(video_);
    pendingSequence = pendingSequence || followsSequence;
    pendingGroup = (pendingGroup || followsSequence) ? true : cmpeg_video_picture_follows_group(video_);
    PictureInfo& info = storeInfo[storeDecoding];
    info.firstIntraOfGOP = info.firstIntraOfSequence = false;
    if (t == 1) {
        info.firstIntraOfGOP = pendingGroup;
        info.firstIntraOfSequence = pendingSequence;
        pendingGroup = pendingSequence = false;
    }
    const uint32_t tc = cmpeg_video_time_code(video_);
    info.width = uint16_t(w);
    info.height = uint16_t(h);
    // The low six bits hold the temporal reference and the top two the type: type 1 with reference
    // 5 gives 0x45.
    info.videoStatus = uint8_t((cmpeg_video_temporal_reference(video_) & 63) | (t << 6));
    // The low 12 bits move to the upper half and bits 13 to 23 to the lower half; bit 12 is
    // dropped. The registers return the halves separately.
    info.timecode = ((tc & 0xFFF) << 16) | ((tc >> 13) & 0x7FF);
    info.framePeriodRawHeader = uint8_t(cmpeg_video_picture_rate_code(video_) & 15);
}

// Restores display order. B pictures are queued at once, while a reference is held until the next
// one is complete. Decoding I0 P3 B1 B2 P6 queues I0 when P3 is done, then B1 and B2, then P3 when
// P6 is done.
void MCD251::pictureDecoded() {
    const int64_t d = storeDecoding;
    storeDecoding = -1;
    if (d < 0) return;
    const PictureInfo& info = storeInfo[d];
    decoderWidth = info.width;
    decoderHeight = info.height;
    decoderTimecode = info.timecode;
    decoderFramePeriodRawHeader = info.framePeriodRawHeader;
    decoderFramePeriod90kHz = periodTicks90kHz(info.framePeriodRawHeader);
    framePeriod30MHz = periodTicks30MHz(info.framePeriodRawHeader);
    if (playbackActive) {
        imageWidth = info.width;
        imageHeight = info.height;
        imageRT = info.framePeriodRawHeader;
    }
    if (d == 2) {
        queuePicture(2);
        return;
    }
    // Must run before storeNewest changes, as that still names the held picture.
    if (referenceHeld) {
        referenceHeld = false;
        queuePicture(storeNewest);
    }
    storeOlder = storeNewest;
    storeNewest = d;
    referenceHeld = true;
}

// Black shows the offset: 1,220,944 is 16 * 76,309, so Y = 16 with neutral chroma gives
// 0xFF000000. The clamps catch colours outside the RGB range.
uint32_t MCD251::convertPixel(int Y, int cb, int cr) {
    cb -= 128;
    cr -= 128;
    // Studio-range BT.601 in 16.16 fixed point; >> on negatives rounds toward minus infinity.
    // The luma term is rounded: truncated, 1.164 × 219 falls just short of 255 and studio
    // white (235) would come out as 254.
    const int y = (Y * 76'309 - 1'220'944 + 0x8000) >> 16;
    const int r = std::clamp(y + ((cr * 104'597) >> 16), 0, 255);
    const int g = std::clamp(y - ((cr * 53'278 + cb * 25'674) >> 16), 0, 255);
    const int b = std::clamp(y + ((cb * 132'201) >> 16), 0, 255);
    return 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

// Converts the store into an RGB copy, so the decoder may reuse the store straight away.
void MCD251::queuePicture(int64_t s) {
    if (s < 0 || s > 2) return;
    Picture p;
    p.info = storeInfo[s];
    const int w = p.info.width, h = p.info.height;
    if (w > 0 && h > 0 && w <= maxWidth && h <= maxHeight) {
        // Planes lie back to back at padded size, with chroma halved both ways. For 352 x 240, cb
        // starts at 84,480 and cr at 84,480 + 120 * 176 = 105,600.
        const uint32_t S = stride(w), P = stride(h);
        const uint8_t* luma = stores[s].data();
        const uint8_t* cb = luma + size_t(P) * S;
        const uint8_t* cr = cb + size_t(P / 2) * (S / 2);
        p.rgb.resize(size_t(w) * h);
        for (int r = 0; r < h; ++r) {
            const size_t c = size_t(r >> 1) * (S / 2);
            for (int x = 0; x < w; ++x)
                p.rgb[size_t(r) * w + x] = convertPixel(luma[size_t(r) * S + x], cb[c + (x >> 1)], cr[c + (x >> 1)]);
        }
    } else {
        // A picture of unusable size is still queued, but empty, so counts and stamps stay paired;
        // externalPixel then shows nothing.
        p.info.width = p.info.height = 0;
    }
    pictureFIFO.push_back(std::move(p));
    // A picture counts as input until it is queued, held references included. The test keeps the
    // count from dropping below zero.
    if (picturesInInputFIFO > 0) --picturesInInputFIFO;
}

// Drops data in transit together with the stamps and latches that refer to it; a leftover stamp
// would be paired with the wrong picture. The picture on display stays.
void MCD251::clearVideoFIFO() {
    resetDecoder();
    videoNeedsData = false;
    videoES.clear();
    pictureFIFO.clear();
    dtsFIFO.clear();
    nextPictureDTS = 0;
    displayDTSDesync = 0;
    desyncSatisfied = latchUntilVsync = latchUntilVblank = singleStepLatch = false;
    picturesInInputFIFO = 0;
    displayStarved = false;
}

void MCD251::resetDecoder() {
    cmpeg_video_reset_input(video_);
    videoES.clear();
    // -1 means no store. The pixels remain in memory, but no later picture is predicted from them
    // through these indexes.
    storeNewest = storeOlder = storeDecoding = storeForward = storeBackward = -1;
    referenceHeld = pendingSequence = pendingGroup = false;
}

}  // namespace vantile::cdi
