/*
 * Turns a system stream into sound: writeData passes bytes through the demultiplexer into the
 * buffer es, decodePending cuts frames from it and queues their samples, and render plays the
 * queue through four gains. A time stamp in the stream sets when playback begins, measured on the
 * 45 kHz clock from dclk, and audioTick starts and stops it. Events set bits in isr, and the
 * interrupt line follows isr & ier.
 */
#include "systems/cdi/GSC38GG307.hpp"

#include <cmath>

namespace vantile::cdi {

namespace {

// Kilobits per second, indexed by the header's four-bit field. A 0 marks an index that
// decodePending refuses.
constexpr int bitratesL1[16] = {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0};
constexpr int bitratesL2[16] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0};
// The last index is reserved; its 0 makes decodePending refuse the header before it divides by the
// rate.
constexpr int sampleRates[4] = {44'100, 48'000, 32'000, 0};

constexpr AttoTime tenMilliseconds{0, 10'000'000'000'000'000};

}  // namespace

// The decoder is given the address of es here and later calls pass bit positions alone, so es must
// not be reallocated or swapped.
GSC38GG307::GSC38GG307() : es(esBytes, 0) { audio_ = cmpeg_audio_create(es.data(), 3, false, 0); }

GSC38GG307::~GSC38GG307() { cmpeg_audio_destroy(audio_); }

void GSC38GG307::updateInterrupt() {
    const bool level = (isr & ier) != 0;
    if (level != irqState) {
        irqState = level;
        interrupt(level);
    }
}

void GSC38GG307::raiseStatus(uint16_t bits) {
    isr |= bits;
    updateInterrupt();
}

uint32_t GSC38GG307::dclk() const {
    const AttoTime t = now() - dclkOrigin;  // the fraction is kept in [0, 10^18)
    // Needs 128 bits: a fraction near 10^18 times 45,000 is about 4.5 × 10^22. For 2.5 s the sum
    // is 90,000 + 22,500 = 112,500 ticks. The result wraps at 32 bits, after about 26.5 hours.
    const __int128 ticks = static_cast<__int128>(t.seconds) * 45'000 + static_cast<__int128>(t.attoseconds) * 45'000 / AttoTime::perSecond;
    return static_cast<uint32_t>(static_cast<unsigned __int128>(ticks));
}

void GSC38GG307::clearSamples() {
    samplesL.clear();
    samplesR.clear();
    head = 0;
}

// Drops stream data and playback state but leaves the command, interrupt, stream and attenuation
// registers alone, so software can restart decoding without setting them up again.
void GSC38GG307::decoderReset() {
    dspEnable = false;
    status = 0;
    demux.reset();
    scrStartValid = false;
    esHead = esTail = 0;
    cmpeg_audio_clear(audio_);
    clearSamples();
}

void GSC38GG307::reset() {
    cmd = 0;
    isr = ier = ivec = 0;
    stream = dspA = dspCVR = 0;
    // An index of 4 means closed: dspWrite ignores levels until a new sequence is opened.
    attenIndex = 4;
    // Plain stereo: the two straight paths at full level, the two cross paths muted by bit 7.
    atten = {0x00, 0x80, 0x80, 0x00};
    dclkLowLatch = 0;
    audioHeader = 0;
    pendingStreamChange = false;
    dclkOrigin = now();
    scrStartTime = 0;
    headerShift = 0;
    decoderReset();
    irqState = false;
    interrupt(false);
    schedule(Timer::dvcAudio, tenMilliseconds, tenMilliseconds);
}

uint16_t GSC38GG307::readRegister(int i) {
    switch (i) {
    case 0: return cmd;
    case 1: {
        // Brings playback up to date first, so the queue length tested below is current. Bit 0x10
        // is then masked from the returned value alone; status keeps it.
        soundUpdate();
        uint16_t v = uint16_t(status + 0x200);
        if (queued() <= 2304 && buffered() < 1024) v &= ~0x10;
        return v;
    }
    case 2: return 7;
    case 3: return 0x900;
    case 4:
    case 5: return stream;
    case 6: return ivec;
    case 7: return 0x42;
    case 8: {
        const uint32_t c = dclk();
        // Reading the high half latches the low half for register 9. At 0x0001FFFF a separate low
        // read one tick later would give 0x0000, and the pair would read as 0x00010000.
        dclkLowLatch = uint16_t(c);
        return uint16_t(c >> 16);
    }
    case 9: return dclkLowLatch;
    case 10: return uint16_t(audioHeader >> 16);
    case 11: return uint16_t(audioHeader);
    case 12: return dspEnable ? 1 : 0;
    case 13: {
        const uint16_t v = isr;
        // Reading acknowledges all pending bits, enabled or not. They are cleared before the
        // callback because the cartridge recomputes its line from isr.
        isr = 0;
        if (irqState) {
            irqState = false;
            interrupt(false);
        }
        return v;
    }
    case 14: return ier;
    case 18: return 4;
    default: return 0;
    }
}

void GSC38GG307::writeRegister(int i, uint16_t v) {
    switch (i) {
    case 0:
        // Stored before the request, since the burst clears bit 15 of cmd. If bit 0 is set as
        // well, the burst runs first and the reset then discards the data it brought.
        cmd = v;
        if (v & 0x8000) {
            status &= ~0x08;
            transferRequest();
        }
        if (v & 1) decoderReset();
        break;
    case 4:
        stream = v & 0x0F;
        // Set even when the number is unchanged; the next decoded frame reports it as interrupt
        // bit 0x002.
        pendingStreamChange = true;
        break;
    case 6: ivec = v; break;
    case 14:
        ier = v;
        // A bit already pending raises the line as soon as it is enabled.
        updateInterrupt();
        break;
    case 17: dspA = uint8_t(v); break;
    case 18: dspWrite(uint8_t(v)); break;
    default: break;
    }
}

// Writing 0x93 at address 1 opens a sequence, and the next four bytes at address 7 fill atten[0]
// to atten[3]. Further bytes are ignored until 0x93 is written again.
void GSC38GG307::dspWrite(uint8_t b) {
    if (dspA == 1) {
        dspCVR = b;
        if (b == 0x93) attenIndex = 0;
    } else if (dspA == 7 && dspCVR == 0x93 && attenIndex < 4) {
        soundUpdate();  // what has played so far used the old level
        atten[attenIndex++] = b;
    }
}

void GSC38GG307::esWrite(uint8_t b) {
    // Unread bytes lie between esHead and esTail. They move to the front when the tail reaches the
    // end, not after each frame, which keeps the copying rare.
    if (esTail + 1 > esBytes) {
        std::copy(es.begin() + esHead, es.begin() + esTail, es.begin());
        esTail -= esHead;
        esHead = 0;
        if (esTail + 1 > esBytes) return;  // full: dropped
    }
    es[size_t(esTail++)] = b;
}

void GSC38GG307::writeData(uint8_t b) {
    // Read before the demultiplexer takes the byte, which may change the flag: the byte is judged
    // by the state it arrived in.
    const bool body = demux.packetBody;
    demux.byte(b, uint8_t(0xC0 + stream));
    if (body) {
        esWrite(b);
        // Holds the last four payload bytes. After FF FD 84 04, register 10 reads 0xFFFD and
        // register 11 reads 0x8404.
        headerShift = (headerShift << 8) + b;
        if ((headerShift >> 20) == 0xFFF) audioHeader = headerShift;
    }
    // While a start is armed, later stamps do not move it.
    if (demux.ptsUpdated && !scrStartValid) {
        scrStartValid = true;
        // The distance from the clock reference to the stamp, 33-bit two's complement,
        // from 90 kHz to 45 kHz rounding down.
        int64_t d = (demux.pts - demux.scr) & ((int64_t(1) << 33) - 1);
        if (d & (int64_t(1) << 32)) d -= int64_t(1) << 33;
        // A stamp 9,000 ticks past the reference starts playback 4,500 clock ticks from now, 0.1
        // s. A negative distance gives a time already past, so the next audioTick starts at once.
        scrStartTime = int64_t(dclk()) + (d >> 1);
    }
    if (demux.programEnd) {
        isr |= 0x001;
        status |= 0x01;
        updateInterrupt();
    }
}

// Decodes until aheadSamples are queued or no whole frame is left. An incomplete frame stays in es
// for a later call.
void GSC38GG307::decodePending() {
    int16_t work[2304] = {};
    while (queued() < size_t(aheadSamples)) {
        // Find a frame start the decoder can take.
        bool found = false;
        while (buffered() >= 4) {
            const uint8_t* h = &es[size_t(esHead)];
            const bool layer1 = (h[1] & 2) != 0;
            const int bitrate = (layer1 ? bitratesL1 : bitratesL2)[h[2] >> 4];
            const int rate = sampleRates[(h[2] >> 2) & 3];
            // A second byte of 0xFC or more means MPEG-1, Layer II or Layer I; bit 1 tells the two
            // apart.
            bool ok = h[0] == 0xFF && h[1] >= 0xFC && bitrate != 0 && rate != 0;
            if (ok && !layer1) {
                // Layer II ties bitrates to the channel mode: mono stops at 192, and the other
                // modes exclude 32, 48, 56 and 80. This also weeds out payload bytes that merely
                // look like a header.
                if (h[3] >= 0xC0) ok = bitrate <= 192;
                else ok = bitrate != 32 && bitrate != 48 && bitrate != 56 && bitrate != 80;
            }
            if (ok) {
                found = true;
                break;
            }
            ++esHead;
        }
        if (!found) return;
        const uint8_t* h = &es[size_t(esHead)];
        const bool layer1 = (h[1] & 2) != 0;
        const int bitrate = (layer1 ? bitratesL1 : bitratesL2)[h[2] >> 4];
        const int rate = sampleRates[(h[2] >> 2) & 3];
        const int padding = (h[2] >> 1) & 1;
        const int length = layer1 ? (bitrate * 12'000 / rate + padding) * 4 : bitrate * 144'000 / rate + padding;
        if (buffered() < length) return;
        int position = esHead * 8, samples = 0, frameRate = 0, channels = 0;
        const bool decoded = cmpeg_audio_decode_buffer(audio_, &position, (esHead + length) * 8, work, &samples,
                                                       &frameRate, &channels, 0);
        // Moves on even if the decoder refused the frame, so a bad one cannot hold up the loop.
        esHead += length;
        if (decoded && channels >= 1) {
            sampleRate = frameRate;
            for (int i = 0; i < samples && i < 1152; ++i) {
                // For mono both indexes are i, so the one channel goes to both sides.
                samplesL.push_back(work[i * channels]);
                samplesR.push_back(work[i * channels + channels - 1]);
            }
            isr |= 0x004;
            // Tested before status changes, so bit 0x010 is raised for the first frame after a
            // reset or an underrun and not for those that follow.
            if (!(status & 0x10)) isr |= 0x010;
            status |= 0x14;
            if (pendingStreamChange) {
                isr |= 0x002;
                pendingStreamChange = false;
            }
            updateInterrupt();
        }
    }
}

void GSC38GG307::audioTick() {
    if (scrStartValid && scrStartTime <= int64_t(dclk())) {
        scrStartValid = false;
        dspEnable = true;
    }
    decodePending();
    // Checked after decoding, so data that has just become samples does not count as an underrun.
    // Playback then waits for a new time stamp.
    if (dspEnable && head == samplesL.size() && buffered() <= 1023) {
        isr |= 0x008;
        status = uint8_t((status & ~0x10) + 0x08);
        dspEnable = false;
        scrStartValid = false;
        updateInterrupt();
    }
}

void GSC38GG307::render(int64_t frames, std::vector<float>& into) {
    float gain[4];
    // Levels are decibels of attenuation: 0 gives 1.0, 20 gives 0.1, and bit 7 mutes.
    for (int i = 0; i < 4; ++i) gain[i] = (atten[i] & 0x80) ? 0.0f : float(std::pow(10.0, -double(atten[i]) / 20.0));
    for (int64_t f = 0; f < frames; ++f) {
        float l = 0, r = 0;
        // While playback is off or the queue is empty, silence goes out and head stays put, so no
        // sample is lost.
        if (dspEnable && head < samplesL.size()) {
            l = samplesL[head];
            r = samplesR[head];
            ++head;
        }
        into.push_back((gain[3] * l + gain[2] * r) / 32768.0f);
        into.push_back((gain[1] * l + gain[0] * r) / 32768.0f);
    }
    // Played samples are erased in large blocks, because each erase moves the rest of the queue.
    if (head >= 44'100) {
        samplesL.erase(samplesL.begin(), samplesL.begin() + static_cast<ptrdiff_t>(head));
        samplesR.erase(samplesR.begin(), samplesR.begin() + static_cast<ptrdiff_t>(head));
        head = 0;
    }
}

void GSC38GG307::save(StateWriter& w) const {
    for (uint16_t v : {cmd, isr, ier, ivec}) w.u16(v);
    for (uint8_t v : {status, stream, dspA, dspCVR, attenIndex}) w.u8(v);
    for (uint8_t v : atten) w.u8(v);
    w.boolean(dspEnable);
    w.u16(dclkLowLatch);
    w.u32(audioHeader);
    w.boolean(pendingStreamChange);
    w.i64(dclkOrigin.seconds);
    w.i64(dclkOrigin.attoseconds);
    w.boolean(scrStartValid);
    w.i64(scrStartTime);
    demux.save(w);
    w.u32(headerShift);
    // Saves the unplayed samples and, below, the unread bytes alone, which is why load sets both
    // heads to 0.
    w.array(std::span<const int16_t>(samplesL.data() + head, samplesL.size() - head));
    w.array(std::span<const int16_t>(samplesR.data() + head, samplesR.size() - head));
    w.integer(sampleRate);
    w.array(std::span<const uint8_t>(es.data() + esHead, size_t(esTail - esHead)));
    // Written in place, as a byte array.
    const size_t decoderBytes = size_t(cmpeg_audio_state_bytes(audio_));
    w.u32(uint32_t(decoderBytes));
    w.place(decoderBytes, [this](uint8_t* into) { cmpeg_audio_save(audio_, into); });
    w.boolean(irqState);
}

bool GSC38GG307::load(StateReader& r) {
    // Everything is read into locals and checked before the chip takes any of it.
    const uint16_t u16s[4] = {r.u16(), r.u16(), r.u16(), r.u16()};
    // Braced lists read left to right.
    const uint8_t u8s[5] = {r.u8(), r.u8(), r.u8(), r.u8(), r.u8()};
    const std::array<uint8_t, 4> newAtten{r.u8(), r.u8(), r.u8(), r.u8()};
    const bool newEnable = r.boolean();
    const uint16_t newLatch = r.u16();
    const uint32_t newHeader = r.u32();
    const bool newPending = r.boolean();
    AttoTime origin;
    origin.seconds = r.i64();
    origin.attoseconds = r.i64();
    const bool newStartValid = r.boolean();
    const int64_t newStartTime = r.i64();
    MPEGDemux newDemux;
    if (!r.ok() || !newDemux.load(r)) return false;
    const uint32_t newShift = r.u32();
    // Members serve as scratch space, so their memory is reused from load to load.
    std::vector<int16_t>& left = loadLeft_;
    std::vector<int16_t>& right = loadRight_;
    r.array(left);
    r.array(right);
    const int64_t newRate = r.integer();
    std::vector<uint8_t>& bytes = loadBytes_;
    const std::vector<uint8_t>& decoder = loadDecoder_;
    r.array(bytes);
    r.array(loadDecoder_);
    const bool newIrq = r.boolean();
    // The stream number must fit its four bits, and attenIndex may be 4 (closed) but no more, as
    // it indexes atten.
    if (!r.ok() || !origin.isValid() || u8s[1] > 15 || u8s[4] > 4 || left.size() > maxQueuedSamples ||
        right.size() > maxQueuedSamples || bytes.size() > size_t(esBytes))
        return false;
    if (newRate != 32'000 && newRate != 44'100 && newRate != 48'000) return false;
    // Queues of unequal length are emptied, not refused, since render uses one head for both.
    if (left.size() != right.size()) {
        left.clear();
        right.clear();
    }
    // A decoder state of another length is skipped; one of the right length must be sound.
    if (decoder.size() == size_t(cmpeg_audio_state_bytes(audio_)) &&
        !cmpeg_audio_load(audio_, decoder.data(), decoder.size()))
        return false;
    // Nothing from here on can refuse. The decoder's load comes after the other checks because it
    // writes to the live decoder.
    cmd = u16s[0];
    isr = u16s[1];
    ier = u16s[2];
    ivec = u16s[3];
    status = u8s[0];
    stream = u8s[1];
    dspA = u8s[2];
    dspCVR = u8s[3];
    attenIndex = u8s[4];
    atten = newAtten;
    dspEnable = newEnable;
    dclkLowLatch = newLatch;
    audioHeader = newHeader;
    pendingStreamChange = newPending;
    dclkOrigin = origin;
    scrStartValid = newStartValid;
    scrStartTime = newStartTime;
    demux = newDemux;
    headerShift = newShift;
    // Swapping leaves the old queues' memory in the scratch vectors for the next load.
    samplesL.swap(left);
    samplesR.swap(right);
    head = 0;
    sampleRate = int(newRate);
    // Copied, not swapped, because the decoder was given the address of es.
    std::copy(bytes.begin(), bytes.end(), es.begin());
    esHead = 0;
    esTail = int(bytes.size());
    irqState = newIrq;
    return true;
}

}  // namespace vantile::cdi
