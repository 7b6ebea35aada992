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
    // The decoder's state as a byte array, written in place (a buffer of its own would be
    // a fresh mapping of megabytes on each save under AddressSanitizer).
    const size_t decoderBytes = cmpeg_video_state_bytes(video_);
    w.u32(static_cast<uint32_t>(decoderBytes));
    const size_t at = w.data.size();
    w.data.resize(at + decoderBytes);
    cmpeg_video_save(video_, w.data.data() + at);
}

bool MCD251::load(StateReader& r) {
    // Read straight into the chip, then put the snapshot back if anything was refused.
    loadBackup_.data.clear();
    save(loadBackup_);
    auto refuse = [&] {
        StateReader back(loadBackup_.data);
        readFields(back);
        return false;
    };
    if (!readFields(r)) return refuse();
    return true;
}

bool MCD251::readFields(StateReader& r) {
    r.raw(dram.data(), int64_t(dram.size()));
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
    // The queue's pictures keep their storage too.
    pictureFIFO.resize(size_t(std::max<int64_t>(pictures, 0)));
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
    videoES = r.array<uint8_t>();
    if (videoES.size() > maxVideoES) return false;
    videoNeedsData = r.boolean();
    for (int64_t* s : {&storeNewest, &storeOlder, &storeDecoding, &storeForward, &storeBackward}) *s = readStore(r);
    for (bool* b : {&referenceHeld, &pendingSequence, &pendingGroup, &irqState}) *b = r.boolean();
    for (int i = 0; i < 3; ++i) {
        storeInfo[i] = readInfo(r);
        r.raw(stores[i].data(), int64_t(stores[i].size()));
    }
    r.array(loadDecoder_);
    if (!r.ok()) return false;
    // A decoder state of another size belongs to another decoder build: it is skipped
    // and the decoder keeps its own. One of the right size must be sound.
    if (loadDecoder_.size() == cmpeg_video_state_bytes(video_) &&
        !cmpeg_video_load(video_, loadDecoder_.data(), loadDecoder_.size()))
        return false;
    return true;
}

}  // namespace vantile::cdi
