// What the block answers about the disc: the table of contents, subcode Q, the ISO 9660
// directories as a numbered file list, file information records and file reads.
#include "systems/saturn/cd/CDBlock.hpp"

#include <algorithm>
#include <cstring>

namespace vantile::saturn {

namespace {

// Reads byte by byte, so neither host endianness nor alignment matters. ISO 9660 stores these
// fields in both byte orders, little-endian half first, and that half is the one used here.
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
// Holds for 0 to 99: 59 becomes 0x59.
uint8_t bcd(int v) { return uint8_t((v / 10) << 4 | (v % 10)); }

}  // namespace

// Index 0 means the pregap, an audio track's sectors before its start. Tracks count from LBA 0,
// which is FAD 150, hence the subtraction.
uint16_t CDBlock::trackIndexNumber(uint32_t fad) const {
    const auto t = trackOf(fad);
    if (!t) return 1;
    const auto& track = disc_->tracks()[*t];
    if (!track.isAudio()) return 1;
    return int64_t(fad) - 150 < track.start ? 0 : 1;
}

// `into` must have room for 2048 bytes. Each call overwrites sectorBuffer_; without a disc,
// neither buffer is touched.
bool CDBlock::readUserData(uint32_t fad, uint8_t* into) {
    if (!disc_) return false;
    const bool ok = disc_->readSector(int64_t(fad) - 150, sectorBuffer_.data());
    // Byte 15 of a raw sector, after 12 sync and 3 address bytes, is its mode. Mode 2 puts an
    // 8-byte subheader before the data, so the data starts at 24 instead of 16.
    const size_t from = sectorBuffer_[15] == 2 ? 24 : 16;
    std::memcpy(into, sectorBuffer_.data() + from, 2048);
    return ok;
}

void CDBlock::readTOC() {
    State& s = s_;
    s.xfertype = Transfer::toc;
    s.xfercount = 0;
    auto& t = s.tocbuf;
    // The table is 408 bytes: 99 four-byte track entries, then three summary entries from byte
    // 396. Entries for absent tracks keep 0xFF.
    std::fill(t.begin(), t.end(), 0xFF);
    if (!disc_) {
        const uint8_t tail[12] = {0xFF, 0x01, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0x96};
        std::memcpy(&t[396], tail, 12);
        return;
    }
    const auto& tracks = disc_->tracks();
    const size_t n = std::min<size_t>(tracks.size(), 99);
    for (size_t i = 0; i < n; ++i) {
        const uint32_t fad = uint32_t(tracks[i].start + 150);
        // The high nibble is the control field, where 4 marks data. The address follows high byte
        // first, so a track at LBA 0 reads 41 00 00 96.
        t[i * 4] = tracks[i].isAudio() ? 0x01 : 0x41;
        t[i * 4 + 1] = uint8_t(fad >> 16), t[i * 4 + 2] = uint8_t(fad >> 8), t[i * 4 + 3] = uint8_t(fad);
    }
    const uint8_t first = n ? t[0] : 0x41;
    const uint8_t last = n ? t[(n - 1) * 4] : first;
    const uint32_t lead = leadOutFAD();
    // First track, last track and lead-out, in that order. getSessionInfo() takes the lead-out
    // back from bytes 405 to 407.
    const uint8_t tail[12] = {first, 0x01, 0, 0, last, uint8_t(n), 0, 0,
                              first, uint8_t(lead >> 16), uint8_t(lead >> 8), uint8_t(lead)};
    std::memcpy(&t[396], tail, 12);
}

void CDBlock::readNewDir(uint32_t n) {
    State& s = s_;
    if (!disc_) return;
    // 0xFFFFFF asks for the root. Other numbers index the current directory, and one past its end
    // leaves that directory in place.
    if (n != 0xFFFFFF) {
        if (n < s.curdir.size()) {
            const DirEntry e = s.curdir[n];
            makeDirCurrent(e.firstfad, e.length);
        }
        return;
    }
    std::array<uint8_t, 2048> d{};
    // Volume descriptors start at LBA 16, which is FAD 166. Type 1 is the primary one and type 255
    // ends the set.
    for (uint32_t fad = 166; fad <= 199; ++fad) {
        readUserData(fad, d.data());
        if (std::memcmp(d.data() + 1, "CD001", 5) != 0) continue;
        if (d[0] == 255) return;
        if (d[0] != 1) continue;
        s.curroot = DirEntry{};
        // The root's directory record sits at byte 156 of the descriptor, so 158, 166 and 181 are
        // its extent, length and flags.
        s.curroot.firstfad = le32(&d[158]) + 150;
        s.curroot.length = le32(&d[166]);
        s.curroot.flags = d[181];
        makeDirCurrent(s.curroot.firstfad, s.curroot.length);
        return;
    }
}

void CDBlock::makeDirCurrent(uint32_t firstfad, uint32_t length) {
    State& s = s_;
    const uint32_t size = std::min<uint32_t>(length, dirBufferBytes);
    const uint32_t sectors = size / 2048;
    const uint32_t used = sectors * 2048;
    // Only the whole sectors read are walked: a buffer of the largest directory is a
    // quarter megabyte to clear on every change of directory.
    std::vector<uint8_t> buf(used, 0);
    for (uint32_t i = 0; i < sectors; ++i) readUserData(firstfad + i, buf.data() + i * 2048);
    std::vector<DirEntry> out;
    uint32_t pos = 0;
    // Each pass moves on by at least 28 bytes or to the next sector, so damaged records can't
    // stall the walk.
    while (pos < used) {
        const uint8_t L = buf[pos];
        const uint32_t sectorEnd = (pos / 2048 + 1) * 2048;
        // A record must hold its fixed fields and end inside its sector; anything else
        // ends the sector's records.
        if (L == 0 || L < 28 || pos + L > sectorEnd) {
            // Records don't cross sectors and zeros pad the tail, so a zero length means "next
            // sector", not "end of directory". With records filling bytes 0 to 151, the walk jumps
            // from 152 to 2048.
            pos = sectorEnd;
            continue;
        }
        DirEntry e;
        e.firstfad = le32(&buf[pos + 2]) + 150;
        e.length = le32(&buf[pos + 10]);
        e.flags = buf[pos + 25];
        e.fileUnitSize = buf[pos + 26];
        e.interleaveGapSize = buf[pos + 27];
        out.push_back(e);
        pos += L;
    }
    s.curdir = std::move(out);
    s.numfiles = int(s.curdir.size());
    // Stays 0 if every entry is a directory. With "." and ".." followed by a file, it becomes 2.
    s.firstfile = 0;
    for (size_t i = 0; i < s.curdir.size(); ++i)
        if (!(s.curdir[i].flags & 0x02)) {
            s.firstfile = int(i);
            break;
        }
}

// Writes one 12-byte record, high bytes first. An unknown number leaves zeros except in byte 10.
void CDBlock::fillFileInfo(uint32_t n) {
    auto& f = s_.finfbuf;
    std::fill(f.begin(), f.begin() + 12, 0);
    if (n < s_.curdir.size()) {
        const DirEntry& e = s_.curdir[n];
        f[0] = uint8_t(e.firstfad >> 24), f[1] = uint8_t(e.firstfad >> 16), f[2] = uint8_t(e.firstfad >> 8);
        f[3] = uint8_t(e.firstfad);
        f[4] = uint8_t(e.length >> 24), f[5] = uint8_t(e.length >> 16), f[6] = uint8_t(e.length >> 8);
        f[7] = uint8_t(e.length);
        f[8] = e.interleaveGapSize;
        f[9] = e.fileUnitSize;
        f[11] = e.flags;
    }
    // Only the low 8 bits fit: file 258 is reported as 2.
    f[10] = uint8_t(n);
}

void CDBlock::getSessionInfo() {
    State& s = s_;
    readTOC();
    switch (s.cr1 & 0xFF) {
    case 0:
        // The status must change first, because the answer carries cdStat.
        changeStatus(0x0100);
        // The lead-out is split over two words: FAD 0x012345 gives 0x0101 and 0x2345.
        answer(s.cdStat, 0, uint16_t(0x0100 | s.tocbuf[405]), uint16_t(s.tocbuf[406] << 8 | s.tocbuf[407]));
        break;
    case 1:
        changeStatus(0x0100);
        answer(s.cdStat, 0, 0x0100, 0);
        break;
    default: answer(s.cdStat, 0, 0, 0); break;
    }
}

void CDBlock::getSubcode() {
    State& s = s_;
    s.cdStat = (s.cdStat & 0xFF00) | 0x4000;
    switch (s.cr1 & 0xFF) {
    case 0: {
        // Five words cover the ten bytes q[0] to q[9] filled below.
        answer(s.cdStat, 5, 0, 0);
        const uint32_t P = s.cdCurFAD;
        const auto t = trackOf(P);
        auto& q = s.subqbuf;
        q.fill(0);
        q[0] = t && disc_->tracks()[*t].isAudio() ? 0x01 : 0x41;
        q[1] = t ? bcd(int(*t + 1) % 100) : 0;
        q[2] = uint8_t(trackIndexNumber(P));
        // Outside every track, relative time counts from the lead-out.
        const int64_t start = !disc_ ? 150 : t ? disc_->tracks()[*t].start + 150 : disc_->leadOut() + 150;
        auto put = [&](int at, int64_t count) {
            // In a pregap the position is before the track's start, so the negative count is
            // clamped to zero.
            const auto m = CDImage::msf(std::max<int64_t>(0, count));
            q[at] = bcd(m.minute % 100), q[at + 1] = bcd(m.second), q[at + 2] = bcd(m.frame);
        };
        put(3, int64_t(P) - start);
        put(7, int64_t(P) - 150);
        s.xfertype = Transfer::subq;
        s.xfercount = 0;
        break;
    }
    case 1:
        answer(s.cdStat, 12, 0, 0);
        s.subrwbuf.fill(0xFF);
        s.xfertype = Transfer::subrw;
        s.xfercount = 0;
        break;
    default: break;
    }
}

void CDBlock::getTargetFileInfo() {
    State& s = s_;
    s.cdStat = (s.cdStat & 0xFF00) | 0x4000;
    s.playtype = 0;
    s.cddaRepeatCount = 0;
    s.hirqreg |= 0x0003;
    // The 24-bit file number spans the low byte of CR3 and all of CR4.
    const uint32_t id = uint32_t(s.cr3 & 0xFF) << 16 | s.cr4;
    if (id == 0xFFFFFF) {
        // 254 records of 6 words make 1524. finfbuf isn't filled on this path.
        answer(s.cdStat, 1524, 0, 0);
        s.xfertype = Transfer::fileInfo254;
    } else {
        answer(s.cdStat, 6, 0, 0);
        fillFileInfo(id);
        s.xfertype = Transfer::fileInfo1;
    }
    s.xfercount = 0;
}

void CDBlock::readFile() {
    State& s = s_;
    const int filter = s.cr3 >> 8;
    const uint32_t id = uint32_t(s.cr3 & 0xFF) << 16 | s.cr4;
    const uint32_t offset = uint32_t(s.cr1 & 0xFF) << 16 | s.cr2;
    // Refused before any play state changes.
    if (filter >= filterCount || id >= s.curdir.size()) {
        reportError(0xFF00);
        s.hirqreg |= 0x0001;
        return;
    }
    const DirEntry& e = s.curdir[id];
    const uint32_t unit = uint32_t(std::max(1, s.sectlenin));
    // Rounds up, so 3000 bytes in 2048-byte units take 2 sectors. The 64-bit sum can't wrap for
    // lengths near 4 GB, and the minimum unit of 1 avoids dividing by zero.
    s.fadsToPlay = uint32_t((uint64_t(e.length) + unit - 1) / unit) - offset;
    s.cdCurFAD = (e.firstfad + offset) & 0xFFFFFF;
    s.playFirst = 150;
    s.playLast = leadOutFAD() - 1;
    s.cddaMaxRepeat = 0;
    s.cddevice = filter;
    changeStatus(0x0380);
    standardReturn(s.cdStat);
    s.playtype = 1;
    s.hirqreg |= 0x0081;
}

void CDBlock::fileSystemCommand(uint8_t code) {
    State& s = s_;
    switch (code) {
    case 0x70:
        s.hirqreg |= 0x0201;
        readNewDir(uint32_t(s.cr3 & 0xFF) << 16 | s.cr4);
        standardReturn(s.cdStat);
        break;
    case 0x71:
        // A filter number out of range disconnects the device, stored as -1.
        s.cddevice = (s.cr3 >> 8) < filterCount ? (s.cr3 >> 8) : -1;
        standardReturn(s.cdStat);
        s.hirqreg |= 0x0201;
        break;
    case 0x72:
        answer(s.cdStat, uint16_t(s.numfiles), 0x0100, uint16_t(s.firstfile));
        s.hirqreg |= 0x0201;
        break;
    case 0x73: getTargetFileInfo(); break;
    case 0x74: readFile(); break;
    case 0x75: {
        s.hirqreg |= 0x0201;
        s.sectorstore = false;
        s.xfertype32 = Transfer32::none;
        s.xferdnum = 0;
        const int state = (s.cdStat >> 8) & 0xF;
        // States 6 and 7 survive an abort; others go to 0x0100.
        if (state != 0x6 && state != 0x7) changeStatus(0x0100);
        standardReturn(s.cdStat);
        break;
    }
    default: s.hirqreg |= 0x0001; break;
    }
}

}  // namespace vantile::saturn
