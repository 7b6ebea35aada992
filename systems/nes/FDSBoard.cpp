/*
 * Runs the Disk System's adapter and drive as a mapper. Register writes set up the timer, the
 * transfer mode and the sound; cpuCycle then advances the timer, a pending side insertion, the
 * drive head and the audio by one CPU cycle. The head moves a byte at a time through the inserted
 * side's stream, raising flags that the CPU reads and acknowledges at $4030 and $4031. Sides
 * change by the player's choice, by the BIOS header check or by a game's idle polling, all through
 * the same three optional side numbers. Written sides leave through batteryRAM as a record that
 * setBatteryRAM can take back.
 */
#include "systems/nes/FDSBoard.hpp"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vantile::nes {

namespace {

// An unset variable, text that isn't a number and a negative value all give 0, which turns the
// feature off.
int64_t envCount(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::max<int64_t>(0, std::atoll(v)) : 0;
}

int64_t logLimit() {
    static const int64_t limit = envCount("NES_FDSLOG");
    return limit;
}

int64_t pollEvery() {
    static const int64_t every = envCount("NES_FDSPOLL");
    return every;
}

// Length of the well-formed write-back record at the start of `data` (tag, side count,
// sides that fit), or 0.
size_t recordLength(std::span<const uint8_t> data) {
    if (data.size() < 10 || std::memcmp(data.data(), "VTFDS1", 6) != 0) return 0;
    auto u32 = [&](size_t at) {
        return static_cast<uint64_t>(data[at]) | static_cast<uint64_t>(data[at + 1]) << 8 |
               static_cast<uint64_t>(data[at + 2]) << 16 | static_cast<uint64_t>(data[at + 3]) << 24;
    };
    const uint64_t sides = u32(6);
    size_t pos = 10;
    for (uint64_t i = 0; i < sides; ++i) {
        // Comparing with what remains, rather than adding to pos, means a huge stored length can't
        // overflow. Two sides of 100 bytes give 10 + 104 + 104 = 218.
        if (data.size() - pos < 4) return 0;
        const uint64_t length = u32(pos);
        pos += 4;
        if (data.size() - pos < length) return 0;
        pos += static_cast<size_t>(length);
    }
    return pos;
}

// Thresholds for pollDriveStatus in CPU cycles: roughly 1.2, 1.5 and 0.75 seconds, on the scale
// where kInsertDelay is about one second.
constexpr int64_t kRestartGap = 2150001;
constexpr int64_t kEjectAfter = 2685001;
constexpr int64_t kInsertAfter = 1342001;

}  // namespace

Cartridge makeDiskCartridge(std::span<const uint8_t> bios, const std::string& name) {
    NESHeader header;
    header.mapper = 20;
    header.prgROMSize = 8192;
    header.prgRAMSize = 32768;
    header.chrRAMSize = 8192;
    header.mirroring = Mirroring::horizontal;
    header.region = NESRegion::ntsc;
    // Sixteen zero bytes fill the place of the file header ahead of the BIOS. A BIOS over 8 KB is
    // cut, and a shorter one is copied without padding here.
    std::vector<uint8_t> data(16, 0);
    data.insert(data.end(), bios.begin(), bios.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(bios.size(), 8192)));
    return Cartridge(header, data, name, 32768, 0, 8192);
}

FDSBoard::FDSBoard(Cartridge& cart, CPUMap& cpuMap, PPUMap& ppuMap, FDSDisk disk)
    : Mapper(cart, cpuMap, ppuMap), disk(std::move(disk)) {
    wantsCPUCycle = true;
    watchesReads = true;
}

void FDSBoard::log(const char* format, ...) const {
    // The count is shared by all boards in the process, so the limit covers their lines together.
    // With NES_FDSLOG unset the limit is 0 and nothing is printed.
    static int64_t logged = 0;
    if (logged >= logLimit()) return;
    ++logged;
    std::fprintf(stderr, "FDS %10lld head %6lld  ", static_cast<long long>(cycleCount()), static_cast<long long>(head));
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
}

void FDSBoard::powerOn() {
    // Program RAM covers $6000 to $DFFF and can be written; the BIOS above it, $E000 to $FFFF,
    // can't.
    mapCPU(0x6000, 32768, cart.prgRAM.data(), true);
    mapCPU(0xE000, 8192, cart.prg.data(), false);
    setCHR(0, 8192, 0, true);
    setMirroring(Mirroring::horizontal);

    ioEnable = 0;
    timerReload = timerCounter = 0;
    timerEnabled = timerRepeat = timerIRQ = false;
    control = 0x2E;
    writeData = readData = 0;
    transferFlag = diskIRQ = false;
    head = 0;
    byteCycles = kByteCycles;
    endOfHead = gapEnded = false;
    crc = 0;
    crcBytesWritten = 0;
    // A side still waiting goes in at once at power-on. With none waiting, the drive keeps
    // whatever it held, and the disk's contents are never reset here.
    if (pendingSide) {
        insertedSide = pendingSide;
        pendingSide.reset();
    }
    insertDelay = 0;
    audio.reset();
    updateIRQ();
}

// The drive is empty from this call until cpuCycle has counted insertDelay down, so the game can
// notice the change. An index out of range is ignored, while choosing the current side again still
// takes it out and puts it back.
void FDSBoard::selectSide(int index) {
    if (index < 0 || index >= sideCount()) return;
    insertedSide.reset();
    ejectedSide.reset();
    pendingSide = index;
    insertDelay = kInsertDelay;
    head = 0;
    endOfHead = false;
    idlePollStart = -1;
}

int FDSBoard::currentSide() const {
    if (insertedSide) return *insertedSide;
    if (pendingSide) return *pendingSide;
    if (ejectedSide) return *ejectedSide;
    return 0;
}

void FDSBoard::cpuWrite(int address, uint8_t v) {
    if (address >= 0x6000) {
        Mapper::cpuWrite(address, v);
        return;
    }
    const bool diskIO = ioEnable & 1;
    switch (address) {
        // The reload value can be set even with disk I/O disabled; it reaches the counter when
        // $4022 starts the timer or when the timer expires.
        case 0x4020: timerReload = (timerReload & 0xFF00) | v; return;
        case 0x4021: timerReload = (timerReload & 0x00FF) | v << 8; return;
        case 0x4022:
            if (!diskIO) return;
            log("W 4022 %02X reload %04X", v, static_cast<unsigned>(timerReload));
            timerRepeat = v & 1;
            if (v & 2) {
                timerCounter = timerReload;
                timerEnabled = true;
            } else {
                timerEnabled = false;
                timerIRQ = false;
            }
            updateIRQ();
            return;
        case 0x4023:
            log("W 4023 %02X", v);
            ioEnable = v;
            // Turning disk I/O off stops the timer and drops both interrupt sources, so no request
            // is left that the game could no longer acknowledge.
            if (!(v & 1)) {
                timerEnabled = false;
                timerIRQ = diskIRQ = false;
                irqLine = false;
            }
            return;
        case 0x4024:
            if (!diskIO) return;
            writeData = v;
            transferFlag = diskIRQ = false;
            // Only the disk's request is acknowledged; the line stays up if the timer's is still
            // pending.
            irqLine = timerIRQ;
            return;
        case 0x4025:
            if (!diskIO) return;
            log("W 4025 %02X", v);
            writeControl(v);
            return;
        default: break;
    }
    if (address >= 0x4040 && address <= 0x408A) audio.write(address, v, ioEnable & 2);
}

void FDSBoard::writeControl(uint8_t v) {
    const uint8_t old = control;
    control = v;
    setMirroring((v & 8) ? Mirroring::horizontal : Mirroring::vertical);
    diskIRQ = false;
    // Clearing this bit ends a block: the next read has to find a new start mark, and the CRC
    // begins afresh.
    if (!(v & 0x40)) {
        gapEnded = false;
        crc = 0;
        crcBytesWritten = 0;
    }
    // The old value counts too, so the write that releases the reset also starts from head 0 with
    // a full byte time.
    if ((v & 2) || (old & 2)) {
        endOfHead = false;
        head = 0;
        byteCycles = kByteCycles;
    }
    if ((v & 1) && !(old & 1)) byteCycles = kByteCycles;
    irqLine = timerIRQ;
}

uint8_t FDSBoard::cpuReadLow(int address, uint8_t b) {
    if (address >= 0x4040 && address <= 0x4097) return audio.read(address, b);
    if (address < 0x4030 || address > 0x4033 || !(ioEnable & 1)) return b;
    switch (address) {
        case 0x4030: {
            // The value is built before the flags are cleared, because reading this register
            // acknowledges both interrupts. Bits 0x24 come from the bus.
            const uint8_t value = static_cast<uint8_t>((b & 0x24) | (timerIRQ ? 1 : 0) | (control & 8) |
                                                       (endOfHead ? 0x40 : 0) | (transferFlag ? 0x80 : 0));
            log("R 4030 transfer %d timer %d", transferFlag ? 1 : 0, timerIRQ ? 1 : 0);
            transferFlag = diskIRQ = timerIRQ = false;
            irqLine = false;
            return value;
        }
        case 0x4031:
            log("R 4031 %02X", readData);
            transferFlag = diskIRQ = false;
            irqLine = timerIRQ;
            return readData;
        case 0x4032: {
            // Polling comes first because it may eject or insert a side, and the status below has
            // to show the result.
            pollDriveStatus();
            uint8_t status = 7;
            if (insertedSide) status = ((control & 2) || endOfHead) ? 2 : 0;
            const int64_t summary = (insertedSide ? 1 : 0) | (control & 1) << 1 | (endOfHead ? 4 : 0);
            // Games read this register in tight loops, so only a change of state is logged.
            if (summary != lastLogged4032) {
                lastLogged4032 = summary;
                log("R 4032 inserted %s motor %d end %d", insertedSide ? "true" : "false", control & 1,
                    endOfHead ? 1 : 0);
            }
            return static_cast<uint8_t>((b & 0xF8) | status);
        }
        default: return 0x80;  // $4033: battery good
    }
}

// Counts $4032 reads made while the transfer is held in reset. Once they've gone on long enough,
// the side is ejected; after a further wait the next one goes in. The times are checked only on a
// poll, so a game that stops polling sees no change.
void FDSBoard::pollDriveStatus() {
    ++pollCount;
    const int64_t now = cycleCount();
    if (pollEvery() > 0 && pollCount % pollEvery() == 0)
        std::fprintf(stderr, "POLL4032 %lld cycle %lld frame %lld motor %d\n", static_cast<long long>(pollCount),
                     static_cast<long long>(now), static_cast<long long>(now / 29781), control & 1);
    // A game waiting for the player to turn the disk over keeps the head parked at the
    // start (transfer reset) and polls the drive: eject, then insert the next side.
    if (!(control & 2) || pendingSide) {
        // A running transfer or a side already on its way in means the game isn't waiting, so the
        // measurement starts over.
        idlePollStart = -1;
        return;
    }
    // A long pause between polls also starts a new wait; otherwise scattered checks during play
    // could add up to an ejection.
    if (idlePollStart < 0 || now - lastPollCycle >= kRestartGap) {
        idlePollStart = now;
        idlePolls = 1;
    } else {
        ++idlePolls;
    }
    lastPollCycle = now;
    if (insertedSide) {
        // With a first poll at cycle 0 and regular ones after it, the side leaves at the first
        // poll from cycle 2,685,001 on. The clock then restarts, and the next side needs another
        // 1,342,001 cycles and two more polls.
        if (now - idlePollStart >= kEjectAfter && idlePolls >= 3) {
            ejectedSide = insertedSide;
            insertedSide.reset();
            idlePollStart = now;
            idlePolls = 0;
        }
    } else if (now - idlePollStart >= kInsertAfter && idlePolls >= 2 && sideCount() > 0) {
        // Sides follow in order and wrap: after side 3 of 4 comes (3 + 1) % 4 = 0. If nothing was
        // ejected, side 0 goes in.
        insertedSide = ejectedSide ? (*ejectedSide + 1) % sideCount() : 0;
        ejectedSide.reset();
        idlePollStart = -1;
        head = 0;
        endOfHead = false;
    }
}

// The read only serves as a signal that the BIOS has reached its header check; the value passes
// through unchanged.
uint8_t FDSBoard::cpuReadHook(int address, uint8_t value) {
    if (address == kDiskHeaderCheck) chooseRequestedSide();
    return value;
}

void FDSBoard::chooseRequestedSide() {
    if (!peek) return;
    // The BIOS compares the disk's header with the game's 10-byte identifier, pointed
    // to from $0000; +6 is the side and +7 the disk it wants ($FF: any).
    const uint16_t pointer = static_cast<uint16_t>(peek(0) | peek(1) << 8);
    const uint8_t wantSide = peek(static_cast<uint16_t>(pointer + 6));
    const uint8_t wantDisk = peek(static_cast<uint16_t>(pointer + 7));
    auto matches = [&](int index) {
        const auto [diskNumber, sideNumber] = disk.sideIDs[static_cast<size_t>(index)];
        return (wantSide == 0xFF || wantSide == sideNumber) && (wantDisk == 0xFF || wantDisk == diskNumber);
    };
    // A fitting side stays in, so when several sides share the same numbers the drive doesn't jump
    // back to the first of them.
    if (insertedSide && matches(*insertedSide)) return;
    for (int i = 0; i < sideCount(); ++i) {
        if (!matches(i)) continue;
        // The match goes in without delay, since the BIOS is about to read it, and overrides a
        // side the player had pending. If no side matches, the drive is left as it was.
        insertedSide = i;
        pendingSide.reset();
        ejectedSide.reset();
        insertDelay = 0;
        head = 0;
        endOfHead = false;
        return;
    }
}

void FDSBoard::cpuCycle() {
    if (timerEnabled) {
        // Zero is tested before counting down, so a reload of 3 fires on the fourth cycle and,
        // when repeating, every fourth cycle after that.
        if (timerCounter <= 0) {
            timerIRQ = true;
            irqLine = true;
            timerCounter = timerReload;
            if (!timerRepeat) timerEnabled = false;
        } else {
            --timerCounter;
        }
    }
    if (insertDelay >= 1 && --insertDelay == 0 && pendingSide) {
        insertedSide = pendingSide;
        pendingSide.reset();
    }
    // The order of the tests matters: byteCycles falls only while a side is in, the reset is
    // released and the end isn't reached. One byte passes every 149 cycles.
    if (insertedSide && !(control & 2) && !endOfHead && --byteCycles < 1) {
        byteCycles = kByteCycles;
        transferByte();
    }
    audio.step();
}

// Moves the head over one byte, writing or reading it. insertedSide must hold a value, which
// cpuCycle checks before calling.
void FDSBoard::transferByte() {
    auto& stream = disk.sides[static_cast<size_t>(*insertedSide)];
    const auto length = static_cast<int64_t>(stream.size());
    if (head >= length) {
        endOfHead = true;
        return;
    }
    uint8_t& at = stream[static_cast<size_t>(head)];
    bool delivered = false;
    if (!(control & 4)) {
        uint8_t out;
        if (control & 0x10) {
            // The CRC goes out low byte first: 0x1234 is written as 0x34, then 0x12. The counter
            // returns to 0 only when control bit 0x40 is cleared.
            out = crcBytesWritten++ == 0 ? static_cast<uint8_t>(crc) : static_cast<uint8_t>(crc >> 8);
        } else {
            out = writeData;
            if (control & 0x40) crc = FDSDisk::crc16Step(crc, out);
        }
        at = out;
        // From here on batteryRAM returns data; before the first write it reports nothing to save.
        diskWritten = true;
        delivered = true;
    } else if (control & 0x40) {
        // Bytes ahead of the 0x80 mark pass under the head without setting any flag. The mark
        // itself isn't delivered either, so the CPU first sees the byte after it.
        if (gapEnded) {
            readData = at;
            crc = FDSDisk::crc16Step(crc, at);
            delivered = true;
        } else if (at == 0x80) {
            gapEnded = true;
            crc = 0x8408;  // the CRC of the mark itself
        }
    }
    if (delivered) {
        transferFlag = true;
        if (control & 0x80) diskIRQ = true;
        if (!(control & 4) || gapEnded)
            log("  byte %02X%s", (control & 4) ? readData : at, diskIRQ ? " IRQ" : "");
    }
    // The head advances even when nothing was delivered. The last byte sets the end flag together
    // with its own transfer flag.
    if (++head >= length) endOfHead = true;
    updateIRQ();
}

std::optional<std::vector<uint8_t>> FDSBoard::batteryRAM() const {
    if (!diskWritten) return std::nullopt;
    auto data = FDSDisk::encodeSave(disk.sides);
    data.insert(data.end(), otherRecords.begin(), otherRecords.end());
    return data;
}

void FDSBoard::setBatteryRAM(const std::optional<std::vector<uint8_t>>& data) {
    if (!data) return;
    // The save file may hold records of several images (a replaced dump, another
    // revision): take the one that fits this disk, keep the others byte for byte.
    std::span<const uint8_t> rest(*data);
    std::optional<std::vector<std::vector<uint8_t>>> mine;
    std::vector<uint8_t> others;
    while (!rest.empty()) {
        const size_t length = recordLength(rest);
        if (length == 0) {
            // Without a valid length there is no telling where the next record starts, so the
            // whole remainder is kept as it is.
            others.insert(others.end(), rest.begin(), rest.end());
            break;
        }
        const auto record = rest.first(length);
        std::optional<std::vector<std::vector<uint8_t>>> decoded;
        // The first record that decodes wins; later ones, even if they would fit too, stay among
        // the others.
        if (!mine) decoded = FDSDisk::decodeSave(record, disk.sides);
        if (decoded) mine = std::move(decoded);
        else others.insert(others.end(), record.begin(), record.end());
        rest = rest.subspan(length);
    }
    otherRecords = std::move(others);
    if (!mine) return;
    disk.sides = std::move(*mine);
    // Restored progress counts as written. Otherwise batteryRAM would return nothing until the
    // game wrote to the disk again.
    diskWritten = true;
}

// Fields are written in the order loadBoard reads them, with -1 for an absent side. Whole streams
// are included, as the game may have changed them.
void FDSBoard::saveBoard(StateWriter& w) const {
    w.u8(ioEnable);
    w.integer(timerReload);
    w.integer(timerCounter);
    w.boolean(timerEnabled);
    w.boolean(timerRepeat);
    w.boolean(timerIRQ);
    w.u8(control);
    w.u8(writeData);
    w.u8(readData);
    w.boolean(transferFlag);
    w.boolean(diskIRQ);
    w.integer(insertedSide.value_or(-1));
    w.integer(pendingSide.value_or(-1));
    w.integer(insertDelay);
    w.integer(head);
    w.integer(byteCycles);
    w.boolean(endOfHead);
    w.boolean(gapEnded);
    w.u16(crc);
    w.integer(crcBytesWritten);
    w.boolean(diskWritten);
    w.integer(idlePollStart);
    w.integer(lastPollCycle);
    w.integer(idlePolls);
    w.integer(ejectedSide.value_or(-1));
    w.integer(static_cast<int64_t>(disk.sides.size()));
    for (const auto& side : disk.sides) w.bytes(side);
    audio.save(w);
}

// Reads into locals first, checks them, and only then touches the board, so a rejected state
// leaves the running one intact.
void FDSBoard::loadBoard(StateReader& r) {
    const uint8_t io = r.u8();
    const int64_t reload = r.integer(), counter = r.integer();
    const bool enabled = r.boolean(), repeat = r.boolean(), tIRQ = r.boolean();
    const uint8_t ctrl = r.u8(), wData = r.u8(), rData = r.u8();
    const bool transfer = r.boolean(), dIRQ = r.boolean();
    const int64_t inserted = r.integer(), pending = r.integer();
    const int64_t delay = r.integer(), headAt = r.integer(), cycles = r.integer();
    const bool end = r.boolean(), gap = r.boolean();
    const uint16_t crcValue = r.u16();
    const int64_t crcWritten = r.integer();
    const bool written = r.boolean();
    const int64_t pollStart = r.integer(), pollCycle = r.integer(), polls = r.integer();
    const int64_t ejected = r.integer();
    const int64_t count = r.integer();
    // The side count has to match this disk before the loop below uses it to index disk.sides.
    if (r.failed() || count != sideCount()) {
        r.fail();
        return;
    }
    std::vector<std::vector<uint8_t>> streams;
    for (int64_t i = 0; i < count; ++i) {
        streams.push_back(r.bytes());
        if (r.failed() || streams.back().size() != disk.sides[static_cast<size_t>(i)].size()) {
            r.fail();
            return;
        }
    }
    auto sideIndex = [&](int64_t v) { return v < count; };  // negative reads as none
    // The head indexes the stream: it may sit at its end but never before its start.
    const int64_t streamLength = inserted >= 0 && inserted < count
                                     ? static_cast<int64_t>(disk.sides[static_cast<size_t>(inserted)].size())
                                     : FDSDisk::kSideSize + FDSDisk::kLeadIn;
    const bool valid = sideIndex(inserted) && sideIndex(pending) && sideIndex(ejected) && reload >= 0 &&
                       reload <= 0xFFFF && counter >= 0 && counter <= 0xFFFF && delay >= 0 &&
                       delay <= kInsertDelay && headAt >= 0 && headAt <= streamLength && cycles >= 0 &&
                       cycles <= kByteCycles && crcWritten >= 0 && polls >= 0 && pollStart >= -1;
    if (!valid) {
        r.fail();
        return;
    }
    // The audio replaces its own state on success, so it is loaded only after the board's values
    // have passed. Nothing after this point can reject the state.
    audio.load(r);
    if (r.failed()) return;
    ioEnable = io;
    timerReload = reload;
    timerCounter = counter;
    timerEnabled = enabled;
    timerRepeat = repeat;
    timerIRQ = tIRQ;
    control = ctrl;
    writeData = wData;
    readData = rData;
    transferFlag = transfer;
    diskIRQ = dIRQ;
    auto side = [](int64_t v) { return v < 0 ? std::nullopt : std::optional<int>(static_cast<int>(v)); };
    insertedSide = side(inserted);
    pendingSide = side(pending);
    ejectedSide = side(ejected);
    insertDelay = delay;
    head = headAt;
    byteCycles = cycles;
    endOfHead = end;
    gapEnded = gap;
    crc = crcValue;
    crcBytesWritten = crcWritten;
    diskWritten = written;
    idlePollStart = pollStart;
    lastPollCycle = pollCycle;
    idlePolls = polls;
    disk.sides = std::move(streams);
    // The interrupt line isn't among the fields saved above; it is worked out again from the two
    // restored flags.
    updateIRQ();
}

}  // namespace vantile::nes
