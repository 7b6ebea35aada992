/*
 * Models a CD interface chip that reads disc sectors into buffer RAM, raises interrupts and feeds
 * audio. A write to register 511 with bit 15 set runs the command, which sets the mode, position
 * and spin-up count. After that sectorTick takes one sector a call through processSector, which
 * checks and filters it, and processSectorData, which stores it in one of two alternating buffers
 * and flags it in xBuffer. Reading register 507 clears that flag. Audio keeps its own countdown in
 * audioTick, shared by disc audio and the audio map, so starting either one changes the other's
 * state.
 */
#include "systems/cdi/CDIC.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace vantile::cdi {

namespace {

// Values wrap at 100, so 59 gives 0x59 and 100 gives 0.
uint8_t bcd(uint32_t v) {
    v %= 100;
    return static_cast<uint8_t>((v / 10) << 4 | (v % 10));
}

// Digits aren't checked: 0x59 gives 59, but 0x1F gives 25.
uint32_t fromBCD(uint32_t v) { return ((v >> 4) & 15) * 10 + (v & 15); }

// The scrambler covers a 2352-byte sector without its 12 sync bytes, hence 2340. Its first two
// bytes come out as 0x01 and 0x80.
struct Tables {
    std::array<uint8_t, 2340> scrambler{};
    std::array<uint16_t, 256> crc{};
    Tables() {
        // The 15-bit register x^15 + x + 1 preset to 1, least significant bit first.
        uint16_t reg = 1;
        for (auto& byte : scrambler) {
            uint8_t b = 0;
            for (int bit = 0; bit < 8; ++bit) {
                b |= static_cast<uint8_t>((reg & 1) << bit);
                const uint16_t feedback = (reg ^ (reg >> 1)) & 1;
                reg = static_cast<uint16_t>((reg >> 1) | (feedback << 14));
            }
            byte = b;
        }
        for (uint32_t i = 0; i < 256; ++i) {
            uint16_t c = static_cast<uint16_t>(i << 8);
            // Shifts out eight bits, applying the polynomial 0x1021 for each one that leaves the
            // top. Entry 1 becomes 0x1021.
            for (int k = 0; k < 8; ++k) c = static_cast<uint16_t>((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
            crc[i] = c;
        }
    }
};

const Tables& tables() {
    static const Tables t;  // built once, thread-safe
    return t;
}

}  // namespace

const std::array<uint8_t, 2340>& CDIC::scrambler() { return tables().scrambler; }

// Starts from zero and inverts the result, as the Q subcode wants it, so an empty input gives
// 0xFFFF.
uint16_t CDIC::crc16(const uint8_t* bytes, size_t count) {
    const auto& t = tables().crc;
    uint16_t c = 0;
    for (size_t i = 0; i < count; ++i) c = static_cast<uint16_t>((c << 8) ^ t[((c >> 8) ^ bytes[i]) & 0xFF]);
    return static_cast<uint16_t>(~c);
}

CDIC::CDIC(std::shared_ptr<CDImage> image) : disc(std::move(image)) {
    if (disc) {
        for (const auto& track : disc->tracks()) {
            if (track.isAudio()) continue;
            std::array<uint8_t, 2352> raw{};
            disc->readSector(track.start, raw.data());
            // A data sector's sync pattern begins 00 FF. Finding FF 00 means the image holds its
            // 16-bit words swapped. Audio tracks have no sync, so the first data track decides.
            discSwapped = raw[0] == 0xFF && raw[1] == 0x00;
            break;
        }
    }
    reset();
}

// Puts the registers and drive back to idle but leaves the buffer RAM as it is. The constructor
// must find discSwapped first, because byteswap is copied from it here.
void CDIC::reset() {
    command = 0;
    time = 0;
    file = 0;
    channel = 0xFFFFFFFF;
    audioChannel = 0xFFFF;
    audioBuffer = xBuffer = dmaControl = zBuffer = 0;
    interruptVector = 0x000F;
    dataBuffer = 0;
    byteswap = discSwapped;
    discCommand = discMode = spinup = 0;
    currentLBA = 0;
    audioSectorCounter = audioFormatSectors = 0;
    decodingAudioMap = false;
    decodeAddress = 0;
    atten.fill(0);
    xaLast.fill(0);
    interrupt(false);
}

// The time register holds BCD minutes, seconds and frames from the top byte down, and its lowest
// byte is ignored. Bit 15 forces the frame to 0. For 0x00021600, 0:02:16 is frame 166, and taking
// off the two-second lead of 150 gives block 16. Times below 150 are returned unchanged.
uint32_t CDIC::lbaFromTime() const {
    const uint32_t m = fromBCD(time >> 24);
    const uint32_t s = fromBCD((time >> 16) & 0xFF);
    const uint32_t f = (time & 0x8000) ? 0 : ((time >> 12) & 7) * 10 + ((time >> 8) & 15);
    const uint32_t v = (m * 60 + s) * 75 + f;
    return v >= 150 ? v - 150 : v;
}

uint16_t CDIC::readRegister(uint32_t index) {
    switch (index) {
    case 0: return command;
    case 1: return static_cast<uint16_t>(time >> 16);
    case 2: return static_cast<uint16_t>(time);
    case 3: return file;
    case 4: return static_cast<uint16_t>(channel >> 16);
    case 5: return static_cast<uint16_t>(channel);
    case 6: return audioChannel;
    case 506: {
        const uint16_t v = audioBuffer;
        audioBuffer &= 0x7FFF;
        // Reading acknowledges this flag, but the interrupt stays up while the other buffer's flag
        // is still set. Register 507 does the same the other way round.
        interrupt((xBuffer & 0x8000) != 0);
        return v;
    }
    case 507: {
        const uint16_t v = xBuffer;
        xBuffer &= 0x7FFF;
        interrupt((audioBuffer & 0x8000) != 0);
        return v;
    }
    case 509:
        // Bit 0 flips on each read while no audio map is playing, so two reads in a row differ.
        if (!decodingAudioMap) zBuffer ^= 1;
        return zBuffer;
    case 511: return dataBuffer;
    default: return 0;
    }
}

// The mask picks the bits the bus write really drives, and the others keep their value. Writing
// 0x1234 to register 1 with mask 0xFF00 changes just the top byte of time, to 0x12.
void CDIC::writeRegister(uint32_t index, uint16_t value, uint16_t mask) {
    auto merge16 = [&](uint16_t& r) { r = static_cast<uint16_t>((r & ~mask) | (value & mask)); };
    auto mergeHalf = [&](uint32_t& r, int shift) {
        const uint32_t m = uint32_t(mask) << shift;
        r = (r & ~m) | ((uint32_t(value) << shift) & m);
    };
    switch (index) {
    case 0: merge16(command); break;
    case 1: mergeHalf(time, 16); break;
    case 2: mergeHalf(time, 0); break;
    case 3: merge16(file); break;
    case 4: mergeHalf(channel, 16); break;
    case 5: mergeHalf(channel, 0); break;
    case 6: merge16(audioChannel); break;
    case 506: merge16(audioBuffer); break;
    case 507: merge16(xBuffer); break;
    case 508: {
        const DMAChannel dma = dmaChannel();
        // The written value is the byte offset in buffer RAM where the transfer starts. An empty
        // transfer still goes through dmaAdvance.
        if (dma.count == 0) {
            dmaAdvance(0);
            break;
        }
        const uint32_t base = dma.address & ~1u;
        for (uint32_t i = 0; i < dma.count; ++i) {
            const uint32_t a = base + 2 * i;
            // Halving turns the byte offset into a word index, and the mask wraps it at the end of
            // the RAM, which needs ramWords to be a power of two.
            const uint32_t w = (value / 2u + i) & (ramWords - 1);
            // Bit 7 of the operation selects RAM to memory; clear means memory to RAM.
            if (dma.operation & 0x80) writeMemory(a, ram[w]);
            else ram[w] = readMemory(a);
        }
        dmaAdvance(uint32_t(dma.count) * 2);
        break;
    }
    case 509:
        merge16(zBuffer);
        // Setting bit 13 starts the audio map, unless it is already running, in which case the
        // position and decoder history are kept.
        if (zBuffer & 0x2000) {
            if (!decodingAudioMap) {
                decodeAddress = zBuffer & 0x3A00;
                // With a count of 1, the next audioTick reaches 0 and decodes at once.
                audioSectorCounter = 1;
                audioFormatSectors = 0;
                decodingAudioMap = true;
                xaLast.fill(0);
            }
        } else {
            // 0xFFFF stands for no buffer. decodingAudioMap is left as it is.
            decodeAddress = 0xFFFF;
        }
        break;
    case 510: merge16(interruptVector); break;
    case 511:
        merge16(dataBuffer);
        // The command runs before bit 14 is tested, so a start needs both bits, as in 0xC000. With
        // 0x8000 alone the drive would start and be stopped again in the same write.
        if (dataBuffer & 0x8000) handleCommand();
        if (!(dataBuffer & 0x4000)) stopDrive();
        break;
    default: break;
    }
}

// A zero discCommand is what sectorTick takes as idle. Audio already under way isn't touched.
void CDIC::stopDrive() {
    discCommand = discMode = spinup = 0;
    currentLBA = 0;
}

void CDIC::handleCommand() {
    auto start = [&](uint8_t mode) {
        discCommand = static_cast<uint8_t>(command);
        discMode = mode;
        currentLBA = lbaFromTime();
        // Six calls of sectorTick pass before the seventh reads a sector.
        spinup = 6;
    };
    switch (command) {
    case 0x23:
    case 0x24:
        // These two are ignored while the drive is busy, whereas the other read commands restart
        // it at the new time.
        if (discCommand == 0) start(1);
        break;
    case 0x27: start(4); break;
    case 0x28: start(3); break;
    case 0x29:
    case 0x2C: start(1); break;
    case 0x2A: start(2); break;
    case 0x2B: stopDrive(); break;
    default: break;
    }
    // Clears the start bit for unknown commands too, so a program can see that the command was
    // taken.
    dataBuffer &= 0x7FFF;
}

// Accepts a sector whose header shows the expected BCD time and mode 1 or 2, and whose two
// four-byte subheader copies agree. processSector uses this to tell plain sectors from scrambled
// ones.
bool CDIC::valid(const uint8_t* s, uint32_t minute, uint32_t second, uint32_t frame) const {
    return s[12] == bcd(minute) && s[13] == bcd(second) && s[14] == bcd(frame) && (s[15] == 1 || s[15] == 2) &&
           std::memcmp(s + 16, s + 20, 4) == 0;
}

bool CDIC::isPlayableAudio() const {
    const uint8_t submode = sector[22];
    const uint32_t ch = sector[21] & 31u;
    // Needs the audio and form 2 bits together, and a channel from 0 to 15 enabled in the mask:
    // channel 3 needs bit 3, 0x0008.
    return (submode & 0x24) == 0x24 && ch <= 15 && (audioChannel >> ch & 1);
}

void CDIC::sectorTick() {
    if (discCommand == 0) return;
    if (spinup > 0) {
        --spinup;
        return;
    }
    // Undoes the subtraction in lbaFromTime: block 16 becomes 166, or 0:02:16, the time written in
    // the sector header.
    const uint32_t p = currentLBA + 150;
    processSector(p / 4500, (p / 75) % 60, p % 75);
    // processSector may have ended the read, either at the end of a file or after a single-sector
    // command. Testing afterwards keeps the position at 0 then.
    if (discCommand == 0) stopDrive();
    else currentLBA += 1;
}

// Builds five-byte entries of control, point and time, each repeated three times. The A0, A1 and
// A2 points are added even without a disc, so the list is never empty and processSector can divide
// by its length.
std::vector<uint8_t> CDIC::tableOfContents() const {
    std::vector<uint8_t> list;
    int64_t lead = 0;
    std::vector<int64_t> audioStarts;
    if (disc && !disc->tracks().empty()) {
        const auto& tracks = disc->tracks();
        lead = tracks.front().start - tracks.front().pregap;
        for (const auto& t : tracks) {
            // Rounds a data track's length up to a multiple of four: 10 blocks count as 12.
            if (t.isAudio()) audioStarts.push_back(t.start);
            else lead += (t.end - t.start + 3) & ~int64_t(3);
        }
    }
    auto msf = [](int64_t blocks) {
        const uint64_t b = blocks < 0 ? 0 : uint64_t(blocks);
        return std::array<uint8_t, 3>{bcd(uint32_t(b / 4500 % 100)), bcd(uint32_t(b / 75 % 60)), bcd(uint32_t(b % 75))};
    };
    auto add3 = [&](uint8_t control, uint8_t point, std::array<uint8_t, 3> time) {
        for (int i = 0; i < 3; ++i) list.insert(list.end(), {control, point, time[0], time[1], time[2]});
    };
    for (size_t n = 0; n < audioStarts.size(); ++n) add3(0x01, bcd(uint32_t(n + 1)), msf(audioStarts[n]));
    add3(0x01, 0xA0, {0x01, 0x00, 0x00});
    const bool audio = !audioStarts.empty();
    add3(audio ? 0x01 : 0x41, 0xA1, {audio ? bcd(uint32_t(audioStarts.size() - 1)) : uint8_t(0), 0, 0});
    add3(audio ? 0x01 : 0x41, 0xA2, msf(lead));
    return list;
}

// Reads one sector, normalises it, then lets the mode decide whether it reaches the buffers. An
// early return means no buffer switch and no interrupt, though sectorTick still moves on.
void CDIC::processSector(uint32_t minute, uint32_t second, uint32_t frame) {
    sector.fill(0);
    if (disc) disc->readSector(currentLBA, sector.data());
    if (byteswap)
        for (size_t i = 0; i + 1 < sector.size(); i += 2) std::swap(sector[i], sector[i + 1]);
    if (!valid(sector.data(), minute, second, frame)) {
        // Descrambles a copy and keeps it if it then passes the check. Otherwise the bytes stay as
        // read, as CD audio needs.
        std::array<uint8_t, 2560> copy = sector;
        const auto& s = scrambler();
        for (size_t i = 0; i < s.size(); ++i) copy[12 + i] ^= s[i];
        if (valid(copy.data(), minute, second, frame)) sector = copy;
    }

    std::array<uint8_t, 12> q{};
    if (discMode == 2 && sector[15] == 2) {
        // The file number sits in the register's high byte: 0x0100 selects file 1.
        if (file != uint32_t(sector[20]) * 256) return;
        const uint8_t submode = sector[22];
        // This comes before the filter, but bit 7 is also in 0x91 below, so the last sector is
        // still delivered.
        if (submode & 0x80) discCommand = 0;
        bool selected;
        // End of record, trigger and end of file pass whatever the channel. Sectors with no video,
        // audio or data bit are dropped, and the rest need their channel's bit.
        if (submode & 0x91) selected = true;
        else if (!(submode & 0x0E)) selected = false;
        else selected = (channel >> (sector[21] & 31u)) & 1;
        if (!selected) return;
        if (isPlayableAudio()) {
            audioSectorCounter = sectorCount(sector[23]);
            // Disc audio takes over from a running audio map.
            decodingAudioMap = false;
            playAudioSector(sector[23], sector.data() + 24);
        }
    } else if (discMode == 3) {
        audioSectorCounter = 2;
        decodingAudioMap = false;
        playCDDA(sector.data());
        // Every sector is played, but only frame 0 goes on to the buffers, giving one interrupt
        // for 75 sectors.
        if (frame != 0) return;
    } else if (discMode == 4) {
        const auto toc = tableOfContents();
        std::copy_n(toc.begin(), std::min(toc.size(), sector.size()), sector.begin());
        const auto count = toc.size() / 5;
        // Successive blocks step through the list: with nine entries, block 20 picks entry 2.
        const auto* e = toc.data() + (currentLBA % count) * 5;
        q = {e[0], 0, e[1], 0xA0, bcd(second), bcd(frame), 0, e[2], e[3], e[4], 0, 0};
    }
    if (discMode != 4) {
        const uint8_t m = bcd(minute), s = bcd(second), f = bcd(frame);
        q = {uint8_t(discMode == 3 ? 0x01 : 0x41), 1, 1, m, s, f, 0, m, s, f, 0, 0};
    }
    // The checksum covers the first ten bytes and is stored high byte first.
    const uint16_t crc = crc16(q.data(), 10);
    q[10] = static_cast<uint8_t>(crc >> 8);
    q[11] = static_cast<uint8_t>(crc);
    processSectorData(q);
}

void CDIC::processSectorData(const std::array<uint8_t, 12>& q) {
    // Flips bit 0 to fill the buffer not used last time, and clears bit 2 until the sector proves
    // to be audio. From 0 it becomes 1, and the base is word 0x500.
    dataBuffer = static_cast<uint16_t>((dataBuffer ^ 1) & ~4);
    const uint32_t base = (dataBuffer & 1) ? 0x500 : 0;
    for (uint32_t i = 0; i < 4; ++i) ram[base + i] = static_cast<uint16_t>(sector[12 + 2 * i] << 8 | sector[13 + 2 * i]);
    uint32_t start = base + 4;
    if (command == 0x2A && isPlayableAudio()) {
        dataBuffer |= 4;
        // Playable audio goes 0x1400 words higher, while its four header words stay at the base.
        start += 0x1400;
    }
    for (uint32_t i = 0; i < 1166; ++i)
        ram[(start + i) & (ramWords - 1)] = static_cast<uint16_t>(sector[20 + 2 * i] << 8 | sector[21 + 2 * i]);
    // Each Q byte takes a whole word after the data. Header, data and Q make 4 + 1166 + 12 = 1182
    // words, within the 0x500 between buffers.
    for (uint32_t i = 0; i < 12; ++i) ram[(start + 1166 + i) & (ramWords - 1)] = q[i];
    xBuffer |= 0x8000;
    dataBuffer |= 0x4000;
    interrupt(true);
    // The single-sector commands end here, so the program must issue a new one for the next
    // sector.
    if (command == 0x23 || command == 0x24) stopDrive();
}

// A count of 2 skips one call and acts on the second. At 0 the map is processed on each call while
// it is active.
void CDIC::audioTick() {
    if (audioSectorCounter != 0) {
        --audioSectorCounter;
        if (audioSectorCounter != 0) return;
    }
    if (decodingAudioMap) processAudioMap();
}

void CDIC::save(StateWriter& w) const {
    // The RAM as one block: a little-endian host's words are already in the stream's
    // order, and a write per word is most of a save under the sanitizers.
    if constexpr (std::endian::native == std::endian::little)
        w.raw(ram.data(), sizeof ram);
    else
        for (uint16_t v : ram) w.u16(v);
    w.u16(command);
    w.u32(time);
    w.u16(file);
    w.u32(channel);
    // load reads these seven back by position, so the order must match its indices. discSwapped
    // isn't saved, as it comes from the disc.
    for (uint16_t v : {audioChannel, audioBuffer, xBuffer, dmaControl, zBuffer, interruptVector, dataBuffer}) w.u16(v);
    w.boolean(byteswap);
    w.u8(discCommand);
    w.u8(discMode);
    w.u8(spinup);
    w.u32(currentLBA);
    w.u8(audioSectorCounter);
    w.u8(audioFormatSectors);
    w.boolean(decodingAudioMap);
    w.u16(decodeAddress);
    w.raw(atten.data(), 4);
    for (int16_t v : xaLast) w.i16(v);
}

bool CDIC::load(StateReader& r) {
    // Everything is read into locals first, so a short or refused state leaves the chip unchanged.
    std::array<uint16_t, ramWords> newRAM;
    if constexpr (std::endian::native == std::endian::little)
        r.raw(newRAM.data(), sizeof newRAM);
    else
        for (auto& v : newRAM) v = r.u16();
    const uint16_t newCommand = r.u16();
    const uint32_t newTime = r.u32();
    const uint16_t newFile = r.u16();
    const uint32_t newChannel = r.u32();
    uint16_t regs[7];
    for (auto& v : regs) v = r.u16();
    const bool newSwap = r.boolean();
    const uint8_t newDiscCommand = r.u8(), newDiscMode = r.u8(), newSpinup = r.u8();
    const uint32_t newLBA = r.u32();
    const uint8_t newCounter = r.u8(), newFormat = r.u8();
    const bool newDecoding = r.boolean();
    const uint16_t newDecodeAddress = r.u16();
    std::array<uint8_t, 4> newAtten{};
    r.raw(newAtten.data(), 4);
    std::array<int16_t, 4> newLast{};
    for (auto& v : newLast) v = r.i16();
    if (!r.ok()) return false;
    // The audio map reads its buffer from the decode address: only the two map buffers
    // (or none) are places it can be.
    if (newDiscMode > 4 || newSpinup > 6 || (newDecodeAddress != 0xFFFF && (newDecodeAddress & ~0x3A00) != 0)) {
        // Modes run from 0 to 4, and spin-up starts at 6 and counts down. A decode address of
        // 0x2800 passes, while 0x2801 is refused.
        r.fail();
        return false;
    }
    ram = newRAM;
    command = newCommand;
    time = newTime;
    file = newFile;
    channel = newChannel;
    audioChannel = regs[0];
    audioBuffer = regs[1];
    xBuffer = regs[2];
    dmaControl = regs[3];
    zBuffer = regs[4];
    interruptVector = regs[5];
    dataBuffer = regs[6];
    byteswap = newSwap;
    discCommand = newDiscCommand;
    discMode = newDiscMode;
    spinup = newSpinup;
    currentLBA = newLBA;
    audioSectorCounter = newCounter;
    audioFormatSectors = newFormat;
    decodingAudioMap = newDecoding;
    decodeAddress = newDecodeAddress;
    atten = newAtten;
    xaLast = newLast;
    return true;
}

}  // namespace vantile::cdi
