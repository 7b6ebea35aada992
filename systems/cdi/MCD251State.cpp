// The video chip's state block: registers, window, display clock, demultiplexer, the
// queues, the stores and the decoder, in that order.

#include "systems/cdi/MCD251.hpp"

#include <algorithm>
#include <bit>

namespace vantile::cdi {

namespace {

void writeInfo(StateWriter& w, const MCD251::PictureInfo& i) {
    w.u16(i.width);
    w.u16(i.height);
    w.u8(i.videoStatus);
    w.u32(i.timecode);
    w.u8(i.framePeriodRawHeader);
    w.boolean(i.firstIntraOfGOP);
    w.boolean(i.firstIntraOfSequence);
}

MCD251::PictureInfo readInfo(StateReader& r) {
    MCD251::PictureInfo i;
    i.width = r.u16();
    i.height = r.u16();
    i.videoStatus = r.u8();
    i.timecode = r.u32();
    i.framePeriodRawHeader = r.u8();
    i.firstIntraOfGOP = r.boolean();
    i.firstIntraOfSequence = r.boolean();
    if (i.width > MCD251::maxWidth || i.height > MCD251::maxHeight) r.fail();
    return i;
}

void writePicture(StateWriter& w, const MCD251::Picture& p) {
    writeInfo(w, p.info);
    w.array(p.rgb);
}

// A picture's pixel count must be its width × height. The pixels are read over `p`'s own
// storage: a fresh one of megabytes is a new mapping on each load under the sanitizers,
// and one emptied first is cleared again before the copy.
void readPicture(StateReader& r, MCD251::Picture& p) {
    p.info = readInfo(r);
    const uint32_t n = r.u32();
    if (!r.ok() || n != size_t(p.info.width) * p.info.height || int64_t(n) * 4 > r.remaining()) {
        r.fail();
        p.rgb.clear();
        return;
    }
    p.rgb.resize(n);
    r.raw(p.rgb.data(), int64_t(n) * 4);
    if constexpr (std::endian::native == std::endian::big)
        for (uint32_t& v : p.rgb) v = v >> 24 | (v >> 8 & 0xFF00) | (v << 8 & 0xFF0000) | v << 24;
}

int64_t readStore(StateReader& r) {
    const int64_t v = r.i64();
    if (v < -1 || v > 2) r.fail();
    return v;
}

}  // namespace

void MCD251::save(StateWriter& w) const {
    w.raw(dram.data(), dram.size());
    for (uint16_t v : {isr, ier, ivec, syscmd, vidcmd, sysscr, decCmd, vdiCmd, frameRate, tcnt}) w.u16(v);
    w.u8(stream);
    w.boolean(dspEnable);
    w.boolean(playbackActive);
    w.boolean(decoderActive);
    w.u8(slowMotion);
    for (uint16_t v : {imageWidth, imageHeight, imageRT, yOffset, xOffset, yActive, xActive, yDisplay, xDisplay,
                       windowWidth, windowHeight, decoderOffsetY, decoderOffsetX, latchedDisplayOffsetX,
                       latchedDisplayOffsetY, latchedWindowOffsetX, latchedWindowOffsetY, latchedWindowWidth,
                       latchedWindowHeight})
        w.u16(v);
    w.boolean(registerUpdateLatch);
    w.boolean(registerUpdateScroll);
    w.boolean(showVideo);
    w.boolean(syscrWritten);
    w.i64(dclkOrigin.seconds);
    w.i64(dclkOrigin.attoseconds);
    w.i32(dclkOffset);
    demux.save(w);
    w.i64(nextPictureDTS);
    w.u32(uint32_t(dtsFIFO.size()));
    for (int64_t d : dtsFIFO) w.i64(d);
    w.i64(int64_t(pictureFIFO.size()));
    for (const Picture& p : pictureFIFO) writePicture(w, p);
    writePicture(w, display);
    w.boolean(displayValid);
    writeInfo(w, displayInfo);
    w.u16(decoderWidth);
    w.u16(decoderHeight);
    w.u32(decoderTimecode);
    w.u16(decoderFramePeriod90kHz);
    w.u8(decoderFramePeriodRawHeader);
    w.u32(framePeriod30MHz);
    w.i32(displayDTSDesync);
    for (bool b : {desyncSatisfied, latchUntilVsync, latchUntilVblank, singleStepLatch, displayStarved}) w.boolean(b);
    w.u32(picturesInInputFIFO);
    w.u32(startCodeShift);
    w.array(videoES);
    w.boolean(videoNeedsData);
    for (int64_t s : {storeNewest, storeOlder, storeDecoding, storeForward, storeBackward}) w.i64(s);
    for (bool b : {referenceHeld, pendingSequence, pendingGroup, irqState}) w.boolean(b);
    for (int i = 0; i < 3; ++i) {
        writeInfo(w, storeInfo[i]);
        w.raw(stores[i].data(), stores[i].size());
    }
    // The decoder's state as a byte array: its fields written in place, then its planes
    // straight from the decoder (a buffer of their own would be a fresh mapping of
    // megabytes on each save under AddressSanitizer, and a comparing writer sees them
    // where they lie).
    const size_t decoderBytes = cmpeg_video_state_bytes(video_);
    w.u32(static_cast<uint32_t>(decoderBytes));
    w.place(cmpeg_video_field_bytes(video_), [this](uint8_t* into) { cmpeg_video_save_fields(video_, into); });
    for (int i = 0; i < cmpeg_video_planes; ++i) {
        size_t bytes = 0;
        const uint8_t* plane = cmpeg_video_plane(video_, i, &bytes);
        w.raw(plane, bytes);
    }
}

bool MCD251::load(StateReader& r, bool heldMemories) {
    // The check refuses every state readFields refuses, writing nothing, so a state it
    // passes is read straight into the chip: no snapshot of megabytes to put back.
    StateReader peek = r;
    if (!check(peek)) return false;
    return readFields(r, heldMemories);
}

// The walk of readFields, with every value it refuses refused here too, the bulk blocks
// skipped and nothing written.
bool MCD251::check(StateReader& r) const {
    r.view(int64_t(dram.size()));
    for (int i = 0; i < 10; ++i) r.u16();
    const uint8_t streamNumber = r.u8();
    for (int i = 0; i < 3; ++i) r.boolean();
    const uint8_t slow = r.u8();
    if (streamNumber > 15 || slow > 7) r.fail();
    for (int i = 0; i < 19; ++i) r.u16();
    for (int i = 0; i < 4; ++i) r.boolean();
    AttoTime origin;
    origin.seconds = r.i64();
    origin.attoseconds = r.i64();
    if (!origin.isValid()) r.fail();
    r.i32();
    MPEGDemux scratch;
    if (!r.ok() || !scratch.load(r)) return false;
    r.i64();
    const uint32_t stamps = r.u32();
    if (stamps > maxStamps) return false;
    for (uint32_t i = 0; i < stamps && r.ok(); ++i) r.i64();
    const int64_t pictures = r.i64();
    if (pictures > int64_t(maxQueuedPictures)) return false;
    auto picture = [&r] {
        const PictureInfo info = readInfo(r);
        const uint32_t n = r.u32();
        if (!r.ok() || n != size_t(info.width) * info.height || int64_t(n) * 4 > r.remaining()) {
            r.fail();
            return;
        }
        r.view(int64_t(n) * 4);
    };
    for (int64_t i = 0; i < pictures; ++i) picture();
    picture();
    r.boolean();
    readInfo(r);
    r.u16();
    r.u16();
    r.u32();
    r.u16();
    r.u8();
    r.u32();
    r.i32();
    for (int i = 0; i < 5; ++i) r.boolean();
    r.u32();
    r.u32();
    const uint32_t es = r.u32();
    if (es > r.remaining()) return false;  // as the array's read fails
    r.view(es);
    if (es > maxVideoES) return false;
    r.boolean();
    for (int i = 0; i < 5; ++i) readStore(r);
    for (int i = 0; i < 4; ++i) r.boolean();
    for (int i = 0; i < 3; ++i) {
        readInfo(r);
        r.view(int64_t(stores[i].size()));
    }
    const uint32_t decoderBytes = r.u32();
    const uint8_t* decoder = r.view(decoderBytes);
    if (!r.ok()) return false;
    return decoderBytes != cmpeg_video_state_bytes(video_) || cmpeg_video_check(video_, decoder, decoderBytes);
}

// Each value refused here is refused by check too.
bool MCD251::readFields(StateReader& r, bool heldMemories) {
    auto memory = [&](std::vector<uint8_t>& m) {
        if (heldMemories) r.skip(int64_t(m.size()));
        else r.raw(m.data(), int64_t(m.size()));
    };
    memory(dram);
    for (uint16_t* v : {&isr, &ier, &ivec, &syscmd, &vidcmd, &sysscr, &decCmd, &vdiCmd, &frameRate, &tcnt}) *v = r.u16();
    stream = r.u8();
    dspEnable = r.boolean();
    playbackActive = r.boolean();
    decoderActive = r.boolean();
    slowMotion = r.u8();
    if (stream > 15 || slowMotion > 7) r.fail();
    for (uint16_t* v : {&imageWidth, &imageHeight, &imageRT, &yOffset, &xOffset, &yActive, &xActive, &yDisplay,
                        &xDisplay, &windowWidth, &windowHeight, &decoderOffsetY, &decoderOffsetX,
                        &latchedDisplayOffsetX, &latchedDisplayOffsetY, &latchedWindowOffsetX, &latchedWindowOffsetY,
                        &latchedWindowWidth, &latchedWindowHeight})
        *v = r.u16();
    registerUpdateLatch = r.boolean();
    registerUpdateScroll = r.boolean();
    showVideo = r.boolean();
    syscrWritten = r.boolean();
    dclkOrigin.seconds = r.i64();
    dclkOrigin.attoseconds = r.i64();
    if (!dclkOrigin.isValid()) r.fail();
    dclkOffset = r.i32();
    if (!r.ok() || !demux.load(r)) return false;
    nextPictureDTS = r.i64();
    const uint32_t stamps = r.u32();
    if (stamps > maxStamps) return false;
    dtsFIFO.clear();
    for (uint32_t i = 0; i < stamps && r.ok(); ++i) dtsFIFO.push_back(r.i64());
    const int64_t pictures = r.i64();
    if (pictures > int64_t(maxQueuedPictures)) return false;
    // The queue's pictures keep their storage too, and pictures dropped from it leave
    // theirs for a later load's: a fresh one is megabytes to map and clear.
    const size_t queued = size_t(std::max<int64_t>(pictures, 0));
    while (pictureFIFO.size() > queued) {
        if (spareRGB_.size() < maxQueuedPictures) spareRGB_.push_back(std::move(pictureFIFO.back().rgb));
        pictureFIFO.pop_back();
    }
    while (pictureFIFO.size() < queued) {
        pictureFIFO.emplace_back();
        if (!spareRGB_.empty()) {
            pictureFIFO.back().rgb = std::move(spareRGB_.back());
            spareRGB_.pop_back();
        }
    }
    for (Picture& p : pictureFIFO) readPicture(r, p);
    readPicture(r, display);
    displayValid = r.boolean();
    displayInfo = readInfo(r);
    decoderWidth = r.u16();
    decoderHeight = r.u16();
    decoderTimecode = r.u32();
    decoderFramePeriod90kHz = r.u16();
    decoderFramePeriodRawHeader = r.u8();
    framePeriod30MHz = r.u32();
    displayDTSDesync = r.i32();
    for (bool* b : {&desyncSatisfied, &latchUntilVsync, &latchUntilVblank, &singleStepLatch, &displayStarved})
        *b = r.boolean();
    picturesInInputFIFO = r.u32();
    startCodeShift = r.u32();
    r.array(videoES);
    if (videoES.size() > maxVideoES) return false;
    videoNeedsData = r.boolean();
    for (int64_t* s : {&storeNewest, &storeOlder, &storeDecoding, &storeForward, &storeBackward}) *s = readStore(r);
    for (bool* b : {&referenceHeld, &pendingSequence, &pendingGroup, &irqState}) *b = r.boolean();
    for (int i = 0; i < 3; ++i) {
        storeInfo[i] = readInfo(r);
        memory(stores[i]);
    }
    // Read in place: a copy would be megabytes more to write.
    const uint32_t decoderBytes = r.u32();
    const uint8_t* decoder = r.view(decoderBytes);
    if (!r.ok()) return false;
    // A decoder state of another size belongs to another decoder build: it is skipped
    // and the decoder keeps its own. One of the right size must be sound.
    if (decoderBytes == cmpeg_video_state_bytes(video_) &&
        !cmpeg_video_load(video_, decoder, decoderBytes, nullptr, /*planes*/ !heldMemories))
        return false;
    return true;
}

}  // namespace vantile::cdi
