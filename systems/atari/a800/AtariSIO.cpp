/*
 * Plays the part of the disk drives on the serial bus. Bytes gathered while COMMAND is asserted
 * form a command frame, decoded when the line is released; a write command then waits in the data
 * phase for its sector. Answers aren't sent at once but queued with machine-cycle times, all laid
 * out along one running cursor, and fire hands them over when due. now, byteCycles and deliver
 * have to be connected to the machine for the timing to be real.
 */
#include "systems/atari/a800/AtariSIO.hpp"

#include <cstdio>
#include <cstdlib>

namespace vantile::atari800 {

namespace {
constexpr uint8_t ack = 0x41, nak = 0x4E, complete = 0x43, error = 0x45;
const bool sioLog = std::getenv("ATARI_SIOLOG") != nullptr;
}  // namespace

uint8_t AtariSIO::checksum(const uint8_t* bytes, size_t count) {
    unsigned s = 0;
    for (size_t i = 0; i < count; ++i) {
        s += bytes[i];
        // Adds the carry back in: 0xFF + 0x02 = 0x101 becomes 0x02. The sum thus fits a byte after
        // each step.
        s = (s >> 8) + (s & 0xFF);
    }
    return static_cast<uint8_t>(s & 0xFF);
}

void AtariSIO::reset() {
    commandLow = false;
    frame.clear();
    phase = Phase::idle;
    expected = 0;
    pending.reset();
    queue.clear();
    queueHead = 0;
    cursor = 0;
    lastBusy = std::numeric_limits<int64_t>::min();
    track.fill(0);
}

// Asserting the line abandons any reply still queued and any write still waiting for data.
// Releasing it runs the frame, but only if exactly five bytes came: device, command, two aux bytes
// and checksum.
void AtariSIO::commandLine(bool asserted) {
    if (asserted) {
        commandLow = true;
        phase = Phase::command;
        frame.clear();
        queue.clear();
        queueHead = 0;
        pending.reset();
        return;
    }
    commandLow = false;
    if (phase == Phase::command) {
        // Must come before commandFrame, which may itself move on to the data phase.
        phase = Phase::idle;
        if (frame.size() == 5) commandFrame(frame);
    }
    frame.clear();
}

void AtariSIO::byteSent(uint8_t byte) {
    if (phase == Phase::command) {
        // The cap stops endless growth and still leaves an overlong frame at a length that is
        // refused.
        if (frame.size() < 16) frame.push_back(byte);
    } else if (phase == Phase::data) {
        frame.push_back(byte);
        if (static_cast<int64_t>(frame.size()) >= expected) {
            phase = Phase::idle;
            // The frame is taken out and the phase is idle before the data is handled, so later
            // bytes can't join it.
            const auto f = std::move(frame);
            frame.clear();
            dataFrame(f);
        }
    }
}

void AtariSIO::fire(int64_t time) {
    while (queueHead < queue.size() && queue[queueHead].time <= time) deliver(queue[queueHead++].byte);
    // Delivered entries are only stepped over by queueHead; storage is released once all are gone.
    if (queueHead >= queue.size()) {
        queue.clear();
        queueHead = 0;
    }
}

// A reply starts now, or after the last queued byte if others are still waiting, so replies don't
// overlap.
void AtariSIO::startReply(int64_t after) {
    const int64_t t = now();
    cursor = queueHead < queue.size() ? std::max(cursor, t) : std::max<int64_t>(t, 0);
    cursor += after;
}

void AtariSIO::send(const std::vector<uint8_t>& bytes, int64_t gap) {
    for (size_t i = 0; i < bytes.size(); ++i) {
        // The gap precedes the first byte only. With the cursor at 0, a gap of 1,000 and 940
        // cycles a byte, three bytes fall due at 1,000, 1,940 and 2,880.
        cursor += i == 0 ? gap : byteCycles();
        queue.push_back({cursor, bytes[i]});
    }
    lastBusy = std::max(lastBusy, cursor);
}

void AtariSIO::sendData(std::vector<uint8_t> data, int64_t gap) {
    data.push_back(checksum(data.data(), data.size()));
    send(data, gap);
}

// Returns the delay and also moves the head, so call it once per access. From track 0, sector 360
// at 18 per track lies on track 359 / 18 = 19 and costs 5,080 + 19 * 2,000 = 43,080 cycles.
int64_t AtariSIO::positioning(int unit, const AtariDisk& disk, int sector) {
    const int spt = (disk.sectorSize != 256 && disk.sectorCount > 720) ? 26 : 18;
    const int64_t next = (sector - 1) / spt;
    const int64_t delay = 5080 + 2000 * std::llabs(next - track[static_cast<size_t>(unit)]);
    track[static_cast<size_t>(unit)] = next;
    return delay;
}

void AtariSIO::commandFrame(const std::vector<uint8_t>& f) {
    const int unit = f[0] - 0x31;
    const bool present = unit >= 0 && unit < 4 && drives[static_cast<size_t>(unit)];
    if (sioLog)
        std::printf("sio t=%lld device %02X command %02X (%c) aux %02X%02X sum %02X %s\n",
                    static_cast<long long>(now()), f[0], f[1], (f[1] >= 0x20 && f[1] < 0x7F) ? f[1] : '.', f[3], f[2],
                    f[4], present ? "answered" : "nobody there");
    // An absent drive stays silent; the computer gets no byte at all, not even a refusal.
    if (!present) return;
    AtariDisk& disk = *drives[static_cast<size_t>(unit)];
    lastBusy = now();
    startReply(0);
    if (checksum(f.data(), 4) != f[4]) {
        send({nak}, 1000);
        return;
    }
    // Low byte first: aux bytes 0x68 and 0x01 mean sector 360.
    const int sector = f[2] | f[3] << 8;
    const bool onDisk = sector >= 1 && sector <= disk.sectorCount;
    switch (f[1]) {
        case 0x52:  // read sector
            send({ack}, 1000);
            if (onDisk) {
                send({complete}, positioning(unit, disk, sector));
                sendData(disk.sectors[static_cast<size_t>(sector - 1)], 800);
            } else {
                // Even after an error a full-length record of zeros and its checksum follow.
                send({error}, 10740);
                sendData(std::vector<uint8_t>(static_cast<size_t>(sector <= 3 ? 128 : disk.sectorSize), 0), 800);
            }
            break;
        case 0x53: {  // status
            send({ack}, 1000);
            send({complete}, 1500);
            // A write-protected disk of 1,040 sectors of 128 bytes gives 0x08 | 0x80 = 0x88.
            uint8_t status = 0;
            if (disk.writeProtected) status |= 0x08;
            if (disk.sectorSize == 256) status |= 0x20;
            if (disk.sectorSize == 128 && disk.sectorCount > 720) status |= 0x80;
            sendData({status, 0xFF, 0xE0, 0x00}, 800);
            break;
        }
        case 0x57:  // write with verify
        case 0x50:  // put
            send({ack}, 1000);
            if (!onDisk) {
                send({error}, 3000);
                break;
            }
            // f refers to frame itself when commandLine calls, so f[1] has to be read before frame
            // is cleared below.
            pending = Pending{Pending::Kind::write, unit, sector, f[1] == 0x57};
            // One more than the sector, for the checksum: 129 or 257 bytes.
            expected = disk.sizeOf(sector) + 1;
            frame.clear();
            phase = Phase::data;
            break;
        case 0x4F:  // write configuration
            send({ack}, 1000);
            pending = Pending{Pending::Kind::percom, unit, 0, false};
            expected = 13;
            frame.clear();
            phase = Phase::data;
            break;
        case 0x4E: {  // read configuration
            send({ack}, 1000);
            send({complete}, 1500);
            const auto p = disk.percom();
            sendData(std::vector<uint8_t>(p.begin(), p.end()), 800);
            break;
        }
        case 0x21:  // format
        case 0x22:  // format medium density
            send({ack}, 1000);
            // The only protection check on this path, as format() makes none.
            if (disk.writeProtected) {
                send({error}, 3000);
                break;
            }
            disk.format();
            track[static_cast<size_t>(unit)] = 0;
            send({complete}, 71600);
            sendData(std::vector<uint8_t>(static_cast<size_t>(disk.sectorSize), 0xFF), 800);
            break;
        default:
            send({nak}, 1000);
            break;
    }
}

void AtariSIO::dataFrame(const std::vector<uint8_t>& f) {
    if (!pending) return;
    // Copied and cleared first, so one command accepts one data frame, even a bad one.
    const Pending p = *pending;
    pending.reset();
    lastBusy = now();
    startReply(0);
    if (f.empty() || checksum(f.data(), f.size() - 1) != f.back()) {
        send({nak}, 1000);
        return;
    }
    send({ack}, 1000);
    if (p.kind == Pending::Kind::percom) {
        send({complete}, 1500);
        return;
    }
    auto& drive = drives[static_cast<size_t>(p.unit & 3)];
    // The disk may have been removed since the command; then the acknowledgement is all that is
    // sent.
    if (!drive) return;
    const int64_t d = positioning(p.unit & 3, *drive, p.sector);
    // The last byte is the checksum and isn't stored. A write-protected disk refuses here, which
    // turns the answer into an error.
    const bool ok = drive->write(p.sector, std::vector<uint8_t>(f.begin(), f.end() - 1));
    send({ok ? complete : error}, d + 3580);
}

void AtariSIO::save(StateWriter& w) const {
    w.boolean(commandLow);
    w.bytes(frame);
    w.integer(static_cast<int64_t>(phase));
    w.integer(expected);
    if (!pending) {
        w.integer(0);
    } else if (pending->kind == Pending::Kind::write) {
        w.integer(1);
        w.integer(pending->unit);
        w.integer(pending->sector);
        w.boolean(pending->verify);
    } else {
        w.integer(2);
        w.integer(pending->unit);
    }
    // Only undelivered replies are saved, which is why load starts again with queueHead at 0.
    w.integer(static_cast<int64_t>(queue.size() - queueHead));
    for (size_t i = queueHead; i < queue.size(); ++i) {
        w.integer(queue[i].time);
        w.u8(queue[i].byte);
    }
    w.integer(cursor);
    w.integer(lastBusy);
    for (int64_t t : track) w.integer(t);
}

void AtariSIO::load(StateReader& r) {
    // Everything is read into a scratch object and copied over only if all checks pass. The fields
    // are copied one by one because assigning the whole object would replace the drives and
    // callbacks with its empty defaults.
    AtariSIO n;
    n.commandLow = r.boolean();
    n.frame = r.bytes();
    const int64_t ph = r.integer();
    n.phase = ph == 1 ? Phase::command : ph == 2 ? Phase::data : Phase::idle;
    // A data frame never holds more than a 256-byte sector and its checksum.
    n.expected = r.integer();
    if (n.expected < 0 || n.expected > 257 || n.frame.size() > 257) r.fail();
    const int64_t kind = r.integer();
    if (kind == 1) {
        const int64_t unit = r.integer(), sector = r.integer();
        const bool verify = r.boolean();
        if (sector < 0 || sector > 65535) r.fail();
        n.pending = Pending{Pending::Kind::write, static_cast<int>(unit & 3), static_cast<int>(sector), verify};
    } else if (kind == 2) {
        n.pending = Pending{Pending::Kind::percom, static_cast<int>(r.integer() & 3), 0, false};
    }
    const int64_t count = r.integer();
    if (count >= 1 && count <= 4095) {
        // Stops as soon as the reader fails.
        for (int64_t i = 0; i < count && r.ok(); ++i) {
            const int64_t t = r.integer();
            n.queue.push_back({t, r.u8()});
        }
    }
    n.cursor = r.integer();
    n.lastBusy = r.integer();
    for (auto& t : n.track) t = r.integer();
    // Times far from any machine's cycle count would overflow the reply arithmetic.
    constexpr int64_t far = int64_t{1} << 60;
    // lastBusy has no lower check because reset leaves it at the smallest value there is.
    if (n.cursor < -far || n.cursor > far || n.lastBusy > far) r.fail();
    for (const Reply& q : n.queue)
        if (q.time > far) r.fail();
    // The highest sector number, 65,535, at 18 per track gives track 3,640, well inside this
    // limit.
    for (int64_t t : n.track)
        if (t < 0 || t > 4096) r.fail();
    if (r.failed()) return;
    commandLow = n.commandLow;
    frame = std::move(n.frame);
    phase = n.phase;
    expected = n.expected;
    pending = n.pending;
    queue = std::move(n.queue);
    queueHead = 0;
    cursor = n.cursor;
    lastBusy = n.lastBusy;
    track = n.track;
}

}  // namespace vantile::atari800
