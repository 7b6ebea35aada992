// The 200 sector buffers, the 24 partitions holding them, the 24 selectors that route
// data sectors from the drive, and the data port that moves sectors and tables out.
#include "systems/saturn/cd/CDBlock.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace vantile::saturn {

namespace {

// Partition sizes are counters that transfers lower by the bytes moved; kept in range.
int32_t adjusted(int32_t size, int64_t delta) {
    // The sum is formed in 64 bits before it is clamped, so INT32_MAX plus 2048 stays at INT32_MAX
    // where a 32-bit sum would overflow. A result below zero is kept: 2048 less 2352 gives -304.
    return int32_t(std::clamp<int64_t>(int64_t(size) + delta, INT32_MIN, INT32_MAX));
}

}  // namespace

// Puts partitions, buffers and selectors back to their defaults together, so no list is left
// pointing at a freed buffer and freeblocks agrees with the sizes. With `connectFilters` selector
// i feeds partition i; without it the Filter default of 0 sends each selector's output to
// partition 0. The flag buffull, the drive's connection and the transfer fields are not touched
// here.
void CDBlock::resetBuffers(bool connectFilters) {
    for (auto& p : s_.partitions) p = Partition{};
    for (auto& b : s_.blocks) b = Block{};
    for (int i = 0; i < filterCount; ++i) {
        s_.filters[i] = Filter{};
        if (connectFilters) s_.filters[i].condtrue = uint8_t(i);
    }
    s_.freeblocks = blockCount;
}

// Only the buffer is released: the caller must also clear the partition slot that names it, since
// validState refuses a list entry whose buffer has size -1. Must be called once per held buffer,
// because a second call would raise freeblocks above the true number. One free buffer is enough to
// end the full condition, so buffull and its HIRQ bit drop at once.
void CDBlock::freeBlock(int index) {
    s_.blocks[index].size = -1;
    s_.freeblocks += 1;
    s_.buffull = false;
    s_.hirqreg &= ~0x0008;
}

// Takes the lowest-numbered free buffer. Its size stops being -1 here, which is what marks it as
// taken; filterData later replaces that size with the sector's real one.
std::optional<int> CDBlock::allocBlock() {
    for (int i = 0; i < blockCount; ++i) {
        if (s_.blocks[i].size != -1) continue;
        s_.blocks[i].size = s_.sectlenin;
        // Taking the last buffer succeeds and sets buffull in the same step, so the next
        // readFilteredSector is refused before it reads the disc.
        if (--s_.freeblocks < 1) s_.buffull = true;
        return i;
    }
    s_.buffull = true;
    return std::nullopt;
}

// Closes the gaps in a partition's list while keeping the sectors in order: buffers 5, -1, 7
// become 5, 7, -1. It works in place because `to` never passes `i`. Later stores write at index
// numblks, so the held slots must be contiguous from 0. The counters size and numblks are left to
// the caller.
void CDBlock::defragBlocks(int p) {
    Partition& part = s_.partitions[p];
    int to = 0;
    for (int i = 0; i < blockCount; ++i) {
        if (part.blocks[i] < 0) continue;
        part.blocks[to] = part.blocks[i];
        part.bnum[to] = part.bnum[i];
        ++to;
    }
    // The slots behind the packed part still hold the old entries; left there, one buffer would be
    // listed twice and could be freed twice.
    for (; to < blockCount; ++to) part.blocks[to] = -1, part.bnum[to] = 0xFF;
}

// Walks all 200 slots rather than the first numblks, so a buffer in a later slot is released too.
// The size returns to -1, the mark of a partition not filled since its reset, which commands 0x51
// and 0x52 test.
void CDBlock::emptyPartition(int p) {
    Partition& part = s_.partitions[p];
    for (int i = 0; i < blockCount; ++i) {
        if (part.blocks[i] >= 0) freeBlock(part.blocks[i]);
        part.blocks[i] = -1;
        part.bnum[i] = 0xFF;
    }
    part.size = -1;
    part.numblks = 0;
}

// Reads one raw sector into curblock and sends it through the selector chain. True means that it
// now lies in a partition; false covers a disconnected drive, full buffers, and a sector that the
// selectors or a full partition turned away.
bool CDBlock::readFilteredSector(uint32_t fad) {
    if (s_.cddevice < 0 || s_.buffull) {
        if (logLevel())
            std::printf("CD read %06X refused: device %d buffull %d frame %d\n", fad, s_.cddevice, s_.buffull ? 1 : 0,
                        int(host_.frameCount()));
        return false;
    }
    bool audio = false;
    if (disc_) {
        // Frame addresses count from the start of the two-second lead-in, 150 sectors before the
        // first one of the image: FAD 150 is sector 0, FAD 166 is sector 16.
        disc_->readSector(int64_t(fad) - 150, sectorBuffer_.data());
        audio = isAudioFAD(fad);
    } else {
        std::fill(sectorBuffer_.begin(), sectorBuffer_.end(), 0);
    }
    Block& c = s_.curblock;
    std::copy(sectorBuffer_.begin(), sectorBuffer_.end(), c.data.begin());
    c.size = s_.sectlenin;
    c.fad = int32_t(fad);
    // Byte 15 of a raw data sector, after 12 sync bytes and 3 address bytes, is its mode. An audio
    // sector has no header and that byte is just a sample, hence the check of the track first.
    if (!audio && c.data[15] == 2) {
        c.fnum = c.data[16], c.chan = c.data[17], c.subm = c.data[18], c.cinf = c.data[19];
        // Bit 0x20 of the submode marks a Form 2 sector, which carries 2,324 user bytes. This
        // overrides the sector length the host selected.
        if (c.subm & 0x20) c.size = 2324;
    }
    const bool stored = filterData(s_.cddevice, audio);
    if (!stored && !s_.buffull && logLevel()) {
        const Filter& f = s_.filters[s_.cddevice];
        std::printf("CD sector %06X not stored: device %d mode %02X fid %02X chan %02X range %X+%X true %d false %d; "
                    "sector mode %d fn %02X ch %02X sm %02X frame %d\n",
                    s_.cdCurFAD, s_.cddevice, f.mode, f.fid, f.chan, f.fad, f.range, f.condtrue, f.condfalse,
                    c.data[15], c.data[16], c.data[17], c.data[18], int(host_.frameCount()));
    }
    return stored;
}

// Starts at selector `start` and follows the false links until one selector accepts the sector,
// then appends it to the partition that selector's true link names. A link of 0xFF ends the walk
// and the sector is dropped.
bool CDBlock::filterData(int start, bool trackIsAudio) {
    Block& c = s_.curblock;
    int i = start % filterCount;
    // Counts down from 23 to 0, so at most 24 selectors are tried. False links can form a loop,
    // for instance 0 to 1 and back to 0, and the walk would otherwise not end.
    for (int hops = 23;; --hops) {
        const Filter& f = s_.filters[i];
        bool accepted = true;
        // The upper end is exclusive: a start of 150 and a range of 100 accept 150 to 249. The
        // position compared is the drive's cdCurFAD, not the address stored in curblock.
        if (f.mode & 0x40) accepted = f.fad <= s_.cdCurFAD && s_.cdCurFAD < uint32_t(f.fad + f.range);
        // Subheader tests apply to mode 2 data sectors alone. Mode 1 and audio sectors have no
        // subheader and are judged by the range only.
        if (!trackIsAudio && c.data[15] == 2) {
            bool match = true;
            if (f.mode & 0x01) match = match && c.fnum == f.fid;
            if (f.mode & 0x02) match = match && c.chan == f.chan;
            if (f.mode & 0x04) match = match && (c.subm & f.smmask) == f.smval;
            if (f.mode & 0x08) match = match && (c.cinf & f.cimask) == f.cival;
            // Inverts the combined result of the four subheader tests but not the range test. With
            // none of the four enabled the match is true, so this bit alone refuses every mode 2
            // sector that reaches the selector.
            if (f.mode & 0x10) match = !match;
            accepted = accepted && match;
        }
        if (!accepted) {
            if (f.condfalse == 0xFF || hops == 0) return false;
            i = f.condfalse % filterCount;
            continue;
        }
        // Recorded before the link is checked, so command 0x32 also reports 0xFF for a sector that
        // was accepted by an unconnected selector.
        s_.lastbuf = f.condtrue;
        if (f.condtrue == 0xFF) return false;
        const int p = f.condtrue % partitionCount;
        Partition& part = s_.partitions[p];
        // Tested before a buffer is taken; a buffer allocated for a full partition would have no
        // slot to hold it and could not be freed through the list.
        if (part.numblks > 199) return false;
        const auto b = allocBlock();
        if (!b) return false;
        part.blocks[part.numblks] = int16_t(*b);
        part.bnum[part.numblks] = uint8_t(*b);
        Block& dst = s_.blocks[*b];
        const bool mode2 = c.data[15] == 2;
        // Finds where the wanted bytes begin in the raw sector: 12 bytes of sync, 4 of header,
        // then 8 of subheader in mode 2. So 2048 starts at 16 in mode 1 and 24 in mode 2, 2336
        // skips sync and header, 2340 skips only the sync, and 2352 takes everything.
        size_t from = 0;
        switch (c.size) {
        case 2048: from = mode2 ? 24 : 16; break;
        case 2324: from = 24; break;
        case 2336: from = 16; break;
        case 2340: from = 12; break;
        default: from = 0; break;
        }
        dst.data.fill(0);
        // Copies to the end of the raw sector, not just c.size bytes; readers must stop at
        // dst.size. The fill before it clears the tail that a shifted copy does not reach.
        std::copy(c.data.begin() + from, c.data.end(), dst.data.begin());
        dst.size = c.size;
        dst.fad = c.fad;
        dst.chan = c.chan, dst.fnum = c.fnum, dst.subm = c.subm, dst.cinf = c.cinf;
        // The -1 is a mark, not a byte count: adding the first 2048 to it would give 2047.
        if (part.size == -1) part.size = 0;
        part.size = adjusted(part.size, dst.size);
        part.numblks += 1;
        return true;
    }
}

// Serves the tables two bytes at a time, high byte first. Each table has a source buffer, that
// buffer's size as the read limit, and a total that decides when the transfer closes.
uint16_t CDBlock::dataWordRead() {
    State& s = s_;
    if (s.xfertype == Transfer::none) {
        if (s.xfertype32 == Transfer32::none) return 0;
        return uint16_t(dataLongRead() >> 16);
    }
    const uint8_t* src = nullptr;
    int srcSize = 0, total = 0;
    switch (s.xfertype) {
    case Transfer::toc: src = s.tocbuf.data(), srcSize = 408, total = 408; break;
    case Transfer::fileInfo1: src = s.finfbuf.data(), srcSize = 256, total = 12; break;
    case Transfer::fileInfo254: src = s.finfbuf.data(), srcSize = 256, total = 3048; break;
    case Transfer::subq: src = s.subqbuf.data(), srcSize = 12, total = 10; break;
    case Transfer::subrw: src = s.subrwbuf.data(), srcSize = 24, total = 24; break;
    case Transfer::none: break;
    }
    int at = s.xfercount;
    if (s.xfertype == Transfer::fileInfo254) {
        // The 254-entry list is not held whole: finfbuf is refilled at each 12-byte boundary.
        // Count 0 asks for file 2, count 12 for file 3, and count 3036 for file 255, the last of
        // the 3,048 bytes.
        if (s.xfercount % 12 == 0) fillFileInfo(uint32_t(s.xfercount / 12 + 2));
        at = s.xfercount % 12;
    }
    const uint16_t word = at + 1 < srcSize ? uint16_t(src[at] << 8 | src[at + 1]) : 0xFFFF;
    s.xfercount += 2;
    s.xferdnum += 2;
    // The transfer stays open after its last word and closes on the read after it. For the table
    // of contents, 204 reads bring the count to 408; the next returns 0xFFFF, takes it to 410 and
    // closes.
    if (s.xfercount > total) {
        s.xfercount = 0;
        s.xfertype = Transfer::none;
    }
    return word;
}

// Serves the sectors of a get command, four bytes per read, high byte first, stepping through the
// slots from xfersectpos. A read with no data to give returns all ones.
uint32_t CDBlock::dataLongRead() {
    State& s = s_;
    if (s.xfertype32 == Transfer32::none || s.xfertype32 == Transfer32::putSector) return 0xFFFFFFFF;
    Partition& part = s.partitions[s.transpart];
    if (s.xfersect >= s.xfersectnum) {
        // Sectors of a get-and-delete are released only on a read past the last one, or by
        // endDataTransfer. Freeing and packing earlier would shift the slots that xfersectpos and
        // xfersect still count over. Setting the type to none keeps endDataTransfer from deleting
        // again.
        if (s.xfertype32 == Transfer32::getDeleteSector) {
            for (int i = 0; i < s.xfersectnum; ++i) {
                const int slot = s.xfersectpos + i;
                if (slot >= blockCount) break;
                if (part.blocks[slot] >= 0) freeBlock(part.blocks[slot]);
                part.blocks[slot] = -1, part.bnum[slot] = 0xFF;
            }
            defragBlocks(s.transpart);
            part.size = adjusted(part.size, -int64_t(s.xferdnum));
            part.numblks = std::max(0, part.numblks - s.xfersectnum);
            s.xfertype32 = Transfer32::none;
        }
        return 0xFFFFFFFF;
    }
    const int slot = s.xfersectpos + s.xfersect;
    if (slot >= blockCount || part.blocks[slot] < 0) {
        // An empty slot costs one read and adds nothing to xferdnum, so the amount reported at the
        // end covers real data only.
        s.xfersect += 1;
        return 0xFFFFFFFF;
    }
    const Block& b = s.blocks[part.blocks[slot]];
    const uint32_t v = s.xferoffs + 3 < int(b.data.size())
                           ? uint32_t(b.data[s.xferoffs]) << 24 | uint32_t(b.data[s.xferoffs + 1]) << 16 |
                                 uint32_t(b.data[s.xferoffs + 2]) << 8 | b.data[s.xferoffs + 3]
                           : 0xFFFFFFFF;
    s.xferdnum += 4;
    s.xferoffs += 4;
    // Moves on at the sector's own size: 512 reads for 2,048 bytes, 581 for a Form 2 sector of
    // 2,324. Every sector length in use is a multiple of 4, so no read straddles two sectors.
    if (s.xferoffs >= b.size) s.xferoffs = 0, s.xfersect += 1;
    return v;
}

// The counterpart of dataLongRead for putSector, writing into buffers that putSectorData has
// already placed in the slots. A slot without a buffer swallows the write and xfersect does not
// advance.
void CDBlock::dataLongWrite(uint32_t v) {
    State& s = s_;
    if (s.xfertype32 != Transfer32::putSector || s.xfersect >= s.xfersectnum) return;
    const int slot = s.xfersectpos + s.xfersect;
    if (slot >= blockCount) return;
    Partition& part = s.partitions[s.transpart];
    if (part.blocks[slot] < 0) return;
    Block& b = s.blocks[part.blocks[slot]];
    if (s.xferoffs + 3 < rawBytes) {
        b.data[s.xferoffs] = uint8_t(v >> 24), b.data[s.xferoffs + 1] = uint8_t(v >> 16);
        b.data[s.xferoffs + 2] = uint8_t(v >> 8), b.data[s.xferoffs + 3] = uint8_t(v);
    }
    s.xferdnum += 4;
    s.xferoffs += 4;
    if (s.xferoffs >= b.size) s.xferoffs = 0, s.xfersect += 1;
}

void CDBlock::selectorCommand(uint8_t code) {
    State& s = s_;
    // The high byte of CR3 names a selector or a partition depending on the command. The selector
    // is taken modulo 24 so that this reference is valid for any byte; `p` is not reduced, and
    // each case that uses it must check it against partitionCount.
    Filter& f = s.filters[(s.cr3 >> 8) % filterCount];
    const int p = s.cr3 >> 8;
    switch (code) {
    case 0x06: endDataTransfer(); return;
    case 0x30: {
        const int k = s.cr3 >> 8;
        s.cddevicenum = k;
        // 0xFF disconnects the drive, after which readFilteredSector refuses. Values from 24 to
        // 254 are remembered for command 0x31 but leave the connection as it was.
        if (k == 0xFF) s.cddevice = -1;
        else if (k < filterCount) s.cddevice = k;
        standardReturn(s.cdStat);
        s.hirqreg |= 0x0041;
        return;
    }
    case 0x31: answer(s.cdStat, 0, uint16_t((s.cddevicenum & 0xFF) << 8), 0); s.hirqreg |= 0x0001; return;
    case 0x32: answer(s.cdStat, 0, uint16_t(s.lastbuf << 8), 0); s.hirqreg |= 0x0001; return;
    case 0x40:
        // Addresses and ranges are 24 bits wide, split over two registers: a low byte of 0x01 in
        // CR1 and 0x0000 in CR2 give 0x010000.
        f.fad = uint32_t(s.cr1 & 0xFF) << 16 | s.cr2;
        f.range = uint32_t(s.cr3 & 0xFF) << 16 | s.cr4;
        standardReturn(s.cdStat);
        s.hirqreg |= 0x0041;
        return;
    case 0x41:
        answer(uint16_t(s.cdStat | ((f.fad >> 16) & 0xFF)), uint16_t(f.fad), uint16_t((f.range >> 16) & 0xFF),
               uint16_t(f.range));
        s.hirqreg |= 0x0001;
        return;
    case 0x42:
        f.chan = s.cr1 & 0xFF;
        f.smmask = s.cr2 >> 8, f.cimask = s.cr2 & 0xFF;
        f.fid = s.cr3 & 0xFF;
        f.smval = s.cr4 >> 8, f.cival = s.cr4 & 0xFF;
        standardReturn(s.cdStat);
        s.hirqreg |= 0x0041;
        return;
    case 0x43:
        answer(uint16_t(s.cdStat | f.chan), uint16_t(f.smmask << 8 | f.cimask), f.fid, uint16_t(f.smval << 8 | f.cival));
        s.hirqreg |= 0x0041;
        return;
    case 0x44: {
        const uint8_t m = s.cr1 & 0xFF;
        if (m & 0x80) {
            f = Filter{};
            f.condfalse = 0, f.range = 0;
        } else {
            f.mode = m;
        }
        standardReturn(s.cdStat);
        s.hirqreg |= 0x0041;
        return;
    }
    case 0x45: answer(uint16_t(s.cdStat | f.mode), 0, 0, 0); s.hirqreg |= 0x0041; return;
    case 0x46:
        // Links are kept as written (the last destination reads them back so) and taken
        // modulo 24 where the chain follows them.
        if (s.cr1 & 1) f.condtrue = uint8_t(s.cr2 >> 8);
        if (s.cr1 & 2) f.condfalse = uint8_t(s.cr2 & 0xFF);
        standardReturn(s.cdStat);
        s.hirqreg |= 0x0041;
        return;
    case 0x48: resetSelector(); standardReturn(s.cdStat); s.hirqreg |= 0x0041; return;
    case 0x50:
        // 0x1800 carries the 24 partitions in its high byte, and the last value is the total
        // number of buffers.
        answer(s.cdStat, uint16_t(std::min(s.freeblocks, 200)), 0x1800, 200);
        s.hirqreg |= 0x0001;
        return;
    case 0x51: {
        const int n = p < partitionCount && s.partitions[p].size != -1 ? s.partitions[p].numblks : 0;
        answer(s.cdStat, 0, 0, uint16_t(n));
        s.hirqreg |= 0x0001;
        return;
    }
    case 0x52: {
        s.calcsize = 0;
        const int pos = s.cr2, n = s.cr4;
        if (p < partitionCount && s.partitions[p].size != -1 && n != 0) {
            const Partition& part = s.partitions[p];
            // The sum is in 16-bit words, so two sectors of 2,048 bytes give 2,048. A range may
            // run past the list's end; it stops at slot 199 and skips empty slots. Command 0x53
            // hands out the result.
            for (int i = pos; i < pos + n && i < blockCount; ++i)
                if (part.blocks[i] >= 0) s.calcsize += uint32_t(s.blocks[part.blocks[i]].size / 2);
        }
        standardReturn(s.cdStat);
        s.hirqreg |= 0x0041;
        return;
    }
    case 0x53: answer(uint16_t(s.cdStat | ((s.calcsize >> 16) & 0xFF)), uint16_t(s.calcsize), 0, 0); s.hirqreg |= 0x0001; return;
    case 0x54: {
        const int pos = s.cr2;
        if (p < partitionCount && pos < blockCount && s.partitions[p].blocks[pos] >= 0) {
            const Block& b = s.blocks[s.partitions[p].blocks[pos]];
            answer(uint16_t(s.cdStat | ((uint32_t(b.fad) >> 16) & 0xFF)), uint16_t(b.fad), uint16_t(b.fnum << 8 | b.chan),
                   uint16_t(b.subm << 8 | b.cinf));
            s.hirqreg |= 0x0041;
        } else {
            reportError(0xFF00);
            s.hirqreg |= 0x0001;
        }
        return;
    }
    case 0x60: {
        static constexpr int32_t lengths[4] = {2048, 2336, 2340, 2352};
        // An index above 3 leaves that length as it was, so the host can change one of the two
        // alone, for example with 0xFF for the other.
        if ((s.cr1 & 0xFF) < 4) s.sectlenin = lengths[s.cr1 & 0xFF];
        if ((s.cr2 >> 8) < 4) s.sectlenout = lengths[s.cr2 >> 8];
        standardReturn(s.cdStat);
        s.hirqreg |= 0x0041;
        return;
    }
    case 0x61: getSectorData(false); return;
    case 0x63: getSectorData(true); return;
    case 0x62: deleteSectorData(); return;
    case 0x64: putSectorData(); return;
    case 0x65: s.hirqreg |= 0x0001; return;
    case 0x66: moveSectorData(); return;
    case 0x67: answer(s.cdStat, 0, 0, 0); s.hirqreg |= 0x0001; return;
    default: s.hirqreg |= 0x0001; return;
    }
}

// Only sets up the transfer; the bytes move through dataLongRead. A start of 0xFFFF means the last
// sector, and a count of 0xFFFF means everything from the start on: with 5 sectors held, start 2
// gives 3.
void CDBlock::getSectorData(bool del) {
    State& s = s_;
    const int p = s.cr3 >> 8, pos = s.cr2, n = s.cr4;
    if (p >= partitionCount) {
        reportError(0xFF00);
        s.hirqreg |= 0x0001;
        return;
    }
    const int k = s.partitions[p].numblks;
    int count, first;
    if (pos == 0xFFFF) {
        count = n == 0xFFFF ? 1 : n;
        first = k > 0 ? k - 1 : 0;
    } else {
        count = n == 0xFFFF ? k - pos : n;
        first = pos;
    }
    // The count turns negative when an open-ended range starts past the end: 3 held and start 5
    // give -2. The 0x8000 goes into the answer only, while cdStat and any earlier transfer stay
    // unchanged.
    if (k < count || count < 0) {
        standardReturn(s.cdStat | 0x8000);
        s.hirqreg |= 0x0001;
        return;
    }
    // A range past the last slot is cut at slot 199.
    if (first >= blockCount) count = 0;
    else count = std::min(count, blockCount - first);
    s.xfertype32 = del ? Transfer32::getDeleteSector : Transfer32::getSector;
    s.xferdnum = 0, s.xferoffs = 0, s.xfersect = 0;
    s.xfersectpos = first;
    s.xfersectnum = count;
    s.transpart = p;
    s.cdStat |= 0x4000;
    standardReturn(s.cdStat);
    s.hirqreg |= 0x0083;
}

void CDBlock::deleteSectorData() {
    State& s = s_;
    const int p = s.cr3 >> 8, pos = s.cr2, n = s.cr4;
    if (p >= partitionCount) {
        reportError(0xFF00);
        s.hirqreg |= 0x0001;
        return;
    }
    Partition& part = s.partitions[p];
    const int k = part.numblks;
    if (k == 0) {
        standardReturn(s.cdStat | 0x8000);
        s.hirqreg |= 0x0001;
        return;
    }
    int count, first;
    if (pos == 0xFFFF) {
        count = n == 0xFFFF ? 1 : n;
        first = k - 1;
    } else {
        count = n == 0xFFFF ? k - pos : n;
        first = pos;
    }
    if (count < 0) count = 0;  // a start past the last sector deletes nothing
    const int end = std::min(first + count, blockCount);
    if (count != 0 && first < blockCount) {
        for (int i = first; i < end && part.size >= 1; ++i) {
            if (part.blocks[i] >= 0) {
                // The size must be read before freeBlock, which overwrites it with -1.
                part.size = adjusted(part.size, -s.blocks[part.blocks[i]].size);
                freeBlock(part.blocks[i]);
            }
            part.blocks[i] = -1, part.bnum[i] = 0xFF;
        }
    }
    defragBlocks(p);
    part.numblks = std::max(0, part.numblks - count);
    // With all buffers free again, no stored sector is left for the flag to stand for.
    if (s.freeblocks == blockCount) s.sectorstore = false;
    s.cdStat &= ~0x4000;
    standardReturn(s.cdStat);
    s.hirqreg |= 0x0081;
}

void CDBlock::putSectorData() {
    State& s = s_;
    const int p = (s.cr3 >> 8) % partitionCount;
    Partition& part = s.partitions[p];
    int pos = s.cr2;
    const int n = s.cr4 & 0xFF;
    if (pos == 0xFFFF) pos = part.numblks > 0 ? part.numblks - 1 : 0;
    s.xfertype32 = Transfer32::putSector;
    s.cdStat |= 0x4000;
    s.xferdnum = 0, s.xferoffs = 0, s.xfersect = 0;
    // Position and count are clamped together so the transfer cannot pass slot 199: start 198 with
    // 5 sectors gives 2, and a start of 200 or more gives none.
    s.xfersectpos = std::min(pos, blockCount);
    s.xfersectnum = std::max(0, std::min(n, blockCount - s.xfersectpos));
    s.transpart = p;
    const int end = std::min(pos + n, blockCount);
    // Buffers are claimed now, before any data arrives, because dataLongWrite needs one in each
    // slot. If they run out, those already claimed stay in the partition.
    for (int i = pos; i < end; ++i) {
        // A slot that holds a buffer already is written over in place: taking a new
        // buffer for it would lose the old one until the next reset.
        if (part.blocks[i] >= 0) continue;
        const auto b = allocBlock();
        if (!b) break;
        s.blocks[*b].size = s.sectlenin;
        part.numblks += 1;
        part.blocks[i] = int16_t(*b);
        part.bnum[i] = uint8_t(*b);
        if (part.size == -1) part.size = 0;
        part.size = adjusted(part.size, s.sectlenin);
    }
    standardReturn(s.cdStat);
    s.hirqreg |= 0x0003;
}

// Moves sectors by handing over buffer numbers; no sector bytes are copied and freeblocks does not
// change. They are appended to the destination in their source order.
void CDBlock::moveSectorData() {
    State& s = s_;
    const int p = s.cr3 >> 8, d = s.cr1 & 0xFF, pos = s.cr2, n = s.cr4;
    if (p >= partitionCount || d >= partitionCount) {
        reportError(0xFF00);
        s.hirqreg |= 0x0001;
        return;
    }
    Partition& src = s.partitions[p];
    Partition& dst = s.partitions[d];
    const int k = src.numblks;
    int first, count;
    if (pos == 0xFFFF) {
        first = k >= 1 ? k - 1 : 0;
        count = n == 0xFFFF ? 1 : std::min(n, 200);
    } else {
        first = pos;
        count = n == 0xFFFF ? k - pos : n;
    }
    if (count < 0) count = 0;
    const int end = std::min(first + count, blockCount);
    // A move into the same partition is left undone: its sectors would be appended to
    // that partition while the range is still walked, so a range reaching past the last
    // sector would meet a moved buffer again and empty its slot, losing the buffer.
    if (p != d) {
        for (int i = first; i < end; ++i) {
            const int b = src.blocks[i];
            if (b < 0) continue;
            // A full destination ends the move early, and the sectors not yet reached stay in the
            // source with its counters still right.
            if (dst.numblks >= blockCount) break;
            dst.blocks[dst.numblks] = int16_t(b);
            dst.bnum[dst.numblks] = src.bnum[i];
            if (dst.size == -1) dst.size = 0;
            dst.size = adjusted(dst.size, s.blocks[b].size);
            dst.numblks += 1;
            src.size = adjusted(src.size, -s.blocks[b].size);
            src.blocks[i] = -1, src.bnum[i] = 0xFF;
            src.numblks -= 1;
        }
    }
    defragBlocks(p);
    standardReturn(s.cdStat);
    s.hirqreg |= 0x0101;
}

// Flags of 0 empty the single partition named in CR3. Otherwise each bit resets one aspect of all
// partitions or selectors, and several may be combined.
void CDBlock::resetSelector() {
    State& s = s_;
    const uint8_t flags = s.cr1 & 0xFF;
    const int p = s.cr3 >> 8;
    if (flags == 0) {
        if (p < partitionCount) emptyPartition(p);
        if (s.freeblocks == blockCount) s.sectorstore = false;
        return;
    }
    if (flags & 0x04) {
        for (int i = 0; i < partitionCount; ++i) emptyPartition(i);
        s.buffull = s.sectorstore = s.buffullTempPause = false;
    }
    for (int i = 0; i < filterCount; ++i) {
        Filter& f = s.filters[i];
        // Clears the conditions but keeps both links, which bits 0x20, 0x40 and 0x80 handle.
        if (flags & 0x10) {
            f.mode = f.chan = f.smmask = f.cimask = f.fid = f.smval = f.cival = 0;
            f.fad = 0, f.range = 0xFFFFFFFF;
        }
        if (flags & 0x20) {
            if (i == s.cddevicenum) s.cddevice = -1;
            if (f.condfalse < filterCount) f.condfalse = 0xFF;
        }
        if (flags & 0x40) f.condtrue = uint8_t(i);
        if (flags & 0x80) f.condfalse = 0xFF;
    }
}

// Reports the amount moved in 16-bit words, so one sector of 2,048 bytes answers 0x0400; a
// transfer that moved nothing answers 0xFFFFFF. The answer must be built before xferdnum is
// cleared below.
void CDBlock::endDataTransfer() {
    State& s = s_;
    const uint32_t w = s.xferdnum / 2;
    s.cdStat &= ~0x4000;
    if (s.xferdnum == 0) answer(s.cdStat | 0xFF, 0xFFFF, 0, 0);
    else answer(uint16_t(s.cdStat | ((w >> 16) & 0xFF)), uint16_t(w), 0, 0);
    switch (s.xfertype32) {
    case Transfer32::none:
        s.xferdnum = 0;
        s.hirqreg |= 0x0001;
        return;
    case Transfer32::getDeleteSector: {
        Partition& part = s.partitions[s.transpart];
        if (part.size < 1) {
            s.xferdnum = 0;
            s.hirqreg |= 0x0001;
            return;
        }
        s.xfertype32 = Transfer32::none;
        // The whole requested range is deleted, however many of its sectors the host has read.
        for (int i = 0; i < s.xfersectnum; ++i) {
            const int slot = s.xfersectpos + i;
            if (slot >= blockCount) break;
            if (part.blocks[slot] >= 0) freeBlock(part.blocks[slot]);
            part.blocks[slot] = -1, part.bnum[slot] = 0xFF;
        }
        defragBlocks(s.transpart);
        part.size = adjusted(part.size, -int64_t(s.xferdnum));
        part.numblks = std::max(0, part.numblks - s.xfersectnum);
        if (s.freeblocks == blockCount) s.sectorstore = false;
        [[fallthrough]];
    }
    default:
        s.hirqreg |= 0x0081;
        s.xferdnum = 0;
        return;
    }
}

}  // namespace vantile::saturn
