/*
 * Reads PlayStation discs packed in an EBOOT.PBP, whose data is a run of indexed blocks, either
 * plain or deflated. `discImages` finds where each disc begins; the constructor loads that disc's
 * block index and looks into the first block to tell whether the blocks hold raw sectors,
 * 2,048-byte user data or an ECM stream. Reads go through `load`, which keeps a single expanded
 * block in a cache that the methods share without a lock, so one read can replace the block
 * another relied on. `openPBP` joins the disc's own table of contents to these sectors as a
 * `CDImage`.
 */
#include "emukit/cdimage/PBPFile.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace vantile::cdimage {

namespace {

// These offsets count from the start of a disc image, not of the file. The index fills the room up
// to the data: 0x4000 + 0xFC000 = 0x100000, enough for 32,256 entries of 32 bytes.
constexpr uint64_t discIDOffset = 0x400;
constexpr uint64_t tocOffset = 0x800;
constexpr uint64_t indexOffset = 0x4000;
constexpr uint64_t indexBytes = 0xFC000;
constexpr uint64_t dataOffset = 0x100000;
constexpr int tocEntries = 102;

uint32_t le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// Both digits must be decimal, so 0x99 passes and 0xA0 fails; `tableOfContents` relies on that to
// keep the special points A0 to A2 out of the tracks.
bool validBCD(uint8_t b) { return b <= 0x9F && (b & 0x0F) <= 9; }
int fromBCD(uint8_t b) { return (b >> 4) * 10 + (b & 0x0F); }

// Disc times run two seconds ahead of sector numbers, hence the 150: 00:02:00 is sector 0 and
// 00:00:00 is -150.
std::optional<int64_t> timeAt(const uint8_t* p) {
    if (!validBCD(p[0]) || !validBCD(p[1]) || !validBCD(p[2])) return std::nullopt;
    int m = fromBCD(p[0]), s = fromBCD(p[1]), f = fromBCD(p[2]);
    if (s > 59 || f > 74) return std::nullopt;
    return (static_cast<int64_t>(m) * 60 + s) * 75 + f - 150;
}

// Stored and expanded bytes per unit of each ECM record type.
constexpr int ecmStored[4] = {1, 2051, 2052, 2328};
// Type 1 stores 3 address and 2,048 data bytes; types 2 and 3 store 4 subheader bytes and 2,048 or
// 2,324 data bytes. Types 2 and 3 expand to 2,336 because their 16 bytes of sync and header aren't
// part of the unit.
constexpr int ecmExpanded[4] = {1, 2352, 2336, 2336};

}  // namespace

// The header's last field, at byte 36, holds the little-endian offset of the section with the
// discs; a file without the PBP signature gives nothing.
std::optional<uint64_t> PBPFile::psarOffset(const SectorFile& file) {
    uint8_t header[40];
    file.read(0, sizeof header, header);
    if (header[0] != 0x00 || header[1] != 'P' || header[2] != 'B' || header[3] != 'P') return std::nullopt;
    return le32(header + 36);
}

// A single-disc section is itself the disc image. A multi-disc one lists up to five offsets,
// counted from the section, in the last 20 of the 532 bytes read. Zero slots are skipped, so disc
// numbers follow the order of the used slots. The result is never empty, since finding no disc
// throws.
std::vector<uint64_t> PBPFile::discImages(const SectorFile& file) {
    const std::string name = fileName(file.path());
    auto psar = psarOffset(file);
    if (!psar) throw CDImageError::unreadable(name + " is not a PSP EBOOT.PBP.");
    uint8_t section[532];
    file.read(*psar, sizeof section, section);
    if (std::memcmp(section, "PSISOIMG0000", 12) == 0) return {*psar};
    std::vector<uint64_t> discs;
    if (std::memcmp(section, "PSTITLEIMG000000", 16) == 0) {
        for (int i = 0; i < 5; ++i) {
            uint32_t offset = le32(section + 0x200 + 4 * i);
            if (offset != 0) discs.push_back(*psar + offset);
        }
    }
    if (discs.empty())
        throw CDImageError::unsupported(
            name + " holds no PlayStation disc Vantile can read (an encrypted PSN release, or a PSP game).");
    return discs;
}

PBPFile::PBPFile(std::shared_ptr<SectorFile> file, uint64_t base) : file_(std::move(file)), base_(base) {
    const std::string name = fileName(file_->path());
    cache_.assign(blockBytes, 0);
    compressed_.assign(maxStoredBlock, 0);
    cachedBlock_ = -1;
    layout_ = Layout::raw;
    // `load` changes this only when it inflates the last block, so a last block stored plain keeps
    // the full length.
    lastBlockLength_ = blockBytes;

    uint8_t id[16];
    file_->read(base_ + discIDOffset, sizeof id, id);
    size_t idLength = static_cast<size_t>(std::find(id, id + 16, 0) - id);
    discID_ = decodeUTF8Replacing(std::vector<uint8_t>(id, id + idLength));

    // The index is read a piece at a time: most discs use a small part of its room.
    std::vector<uint8_t> index(32 * 1024);
    bool ended = false;
    for (uint64_t piece = 0; piece < indexBytes && !ended; piece += index.size()) {
        file_->read(base_ + indexOffset + piece, static_cast<int64_t>(index.size()), index.data());
        for (size_t at = 0; at + 32 <= index.size(); at += 32) {
            // An entry begins with a 32-bit offset and a 16-bit length, both little-endian. The
            // first zero length ends the index, and the rest of the room isn't read as blocks.
            int length = index[at + 4] | index[at + 5] << 8;
            if (length == 0) {
                ended = true;
                break;
            }
            blocks_.push_back(Block{le32(&index[at]), length});
        }
    }
    if (blocks_.empty()) throw CDImageError::unreadable(name + " has an empty disc image.");

    // The layout is judged from expanded data, so the buffers and the block list must be ready by
    // now. In an image of 2,048-byte sectors the ISO 9660 volume descriptor is sector 16, with
    // "CD001" one byte in: 16 * 2,048 + 1 = 32,769. If the block doesn't load or neither mark is
    // found, the layout stays raw.
    if (load(0)) {
        if (std::memcmp(cache_.data(), "ECM\0", 4) == 0) {
            layout_ = Layout::ecm;
            if (!indexECM()) throw CDImageError::unreadable(name + " holds an ECM file that could not be read.");
        } else if (std::memcmp(&cache_[32769], "CD001", 5) == 0) {
            layout_ = Layout::userData;
        }
    }
}

// Expands one block into the cache. The caller must have checked that `block` is within the list.
bool PBPFile::load(int64_t block) {
    // The cache is disowned before it is overwritten, so a failure partway can't leave mixed bytes
    // that pass for the old block.
    cachedBlock_ = -1;
    const Block& b = blocks_[static_cast<size_t>(block)];
    uint64_t at = base_ + dataOffset + b.offset;
    // A stored length equal to the full block size means the block was kept uncompressed.
    if (b.length == blockBytes) {
        if (!file_->read(at, blockBytes, cache_.data())) return false;
    } else {
        // The length is checked before the read because `compressed_` has room for only
        // `maxStoredBlock` bytes.
        if (b.length > maxStoredBlock || !file_->read(at, b.length, compressed_.data())) return false;
        z_stream z{};
        // Negative window bits tell zlib to expect bare deflate data, with no header or checksum.
        if (inflateInit2(&z, -15) != Z_OK) return false;
        z.next_in = compressed_.data();
        z.avail_in = static_cast<uInt>(b.length);
        z.next_out = cache_.data();
        z.avail_out = blockBytes;
        int result = inflate(&z, Z_FINISH);
        size_t produced = z.total_out;
        inflateEnd(&z);
        // A stream that stops short or fills the block without reaching its end mark is still
        // accepted, provided it produced something.
        bool damaged = result == Z_DATA_ERROR || result == Z_MEM_ERROR || result == Z_NEED_DICT;
        if (damaged || produced == 0) return false;
        if (block == static_cast<int64_t>(blocks_.size()) - 1) lastBlockLength_ = static_cast<int64_t>(produced);
        // Without this, the tail would show bytes of the previously cached block, and
        // `sectorCount` would take them for used sectors.
        std::fill(cache_.begin() + static_cast<std::ptrdiff_t>(produced), cache_.end(), 0);
    }
    cachedBlock_ = block;
    return true;
}

std::optional<uint8_t> PBPFile::byte(int64_t position) {
    // Division rounds toward zero, so a small negative position would land in block 0 if the sign
    // weren't tested first.
    if (position < 0) return std::nullopt;
    int64_t block = position / blockBytes;
    if (block >= static_cast<int64_t>(blocks_.size())) return std::nullopt;
    if (block != cachedBlock_ && !load(block)) return std::nullopt;
    return cache_[static_cast<size_t>(position % blockBytes)];
}

// Copies across block borders, loading as it goes. On failure the bytes not yet copied are zeroed
// and the result is false, while those already copied stay.
bool PBPFile::read(int64_t position, int64_t count, uint8_t* into) {
    int64_t done = 0;
    while (done < count) {
        int64_t p = position + done;
        int64_t block = p / blockBytes;
        if (p < 0 || block >= static_cast<int64_t>(blocks_.size()) || (block != cachedBlock_ && !load(block))) {
            std::memset(into + done, 0, static_cast<size_t>(count - done));
            return false;
        }
        int64_t inBlock = p % blockBytes;
        int64_t n = std::min(count - done, blockBytes - inBlock);
        std::memcpy(into + done, &cache_[static_cast<size_t>(inBlock)], static_cast<size_t>(n));
        done += n;
    }
    return true;
}

// Walks only the record headers and steps over their payloads, noting where each record starts in
// the stored and the expanded stream. It succeeds only when it meets the end mark after at least
// one record.
bool PBPFile::indexECM() {
    int64_t position = 4;
    int64_t expanded = 0;
    for (;;) {
        auto first = byte(position++);
        if (!first) return false;
        // The first byte holds the type in bits 0 and 1 and the count's low five bits above them;
        // bit 7 says another byte follows with seven more. The bytes 0x85 0x02 mean type 1 and n =
        // 1 + (2 << 5) = 65, so 66 units: 135,366 bytes stored and 155,232 expanded.
        int type = *first & 3;
        uint64_t n = (*first >> 2) & 31;
        uint8_t last = *first;
        int shift = 5;
        int extra = 0;
        while (last & 0x80) {
            if (++extra > 4) return false;
            auto next = byte(position++);
            if (!next) return false;
            n |= static_cast<uint64_t>(*next & 0x7F) << shift;
            shift += 7;
            last = *next;
        }
        n &= 0xFFFFFFFF;
        // All ones marks the end. Any other count is stored less one, so 0 stands for a single
        // unit.
        if (n == 0xFFFFFFFF) {
            ecmLength_ = expanded;
            return !ecmRecords_.empty();
        }
        if (ecmRecords_.size() >= maxECMRecords) return false;
        int64_t count = static_cast<int64_t>(n) + 1;
        ecmRecords_.push_back(ECMRecord{expanded, position, type, count});
        position += ecmStored[type] * count;
        expanded += ecmExpanded[type] * count;
    }
}

bool PBPFile::readECM(int64_t position, int64_t count, uint8_t* into) {
    // The search finds the first record that starts after the position; the one before it is the
    // record that can hold it. The records are in order because `indexECM` adds them with growing
    // offsets.
    auto it = std::upper_bound(ecmRecords_.begin(), ecmRecords_.end(), position,
                               [](int64_t p, const ECMRecord& r) { return p < r.decoded; });
    size_t r = it == ecmRecords_.begin() ? 0 : static_cast<size_t>(it - ecmRecords_.begin()) - 1;
    int64_t done = 0;
    while (done < count) {
        int64_t p = position + done;
        // One request can cross records, such as 16 plain bytes followed by a 2,336-byte unit, so
        // the walk moves on when a record is used up.
        while (r < ecmRecords_.size() &&
               p >= ecmRecords_[r].decoded + ecmExpanded[ecmRecords_[r].type] * ecmRecords_[r].count)
            ++r;
        if (r >= ecmRecords_.size() || p < ecmRecords_[r].decoded) {
            std::memset(into + done, 0, static_cast<size_t>(count - done));
            return false;
        }
        const ECMRecord& rec = ecmRecords_[r];
        int64_t within = p - rec.decoded;
        if (rec.type == 0) {
            int64_t n = std::min(count - done, rec.count - within);
            if (!read(rec.encoded + within, n, into + done)) return false;
            done += n;
            continue;
        }
        int64_t unitSize = ecmExpanded[rec.type];
        int64_t k = within / unitSize;
        int64_t stored = rec.encoded + ecmStored[rec.type] * k;
        uint8_t* s = ecmSector_.data();
        std::memset(s, 0, ecmSector_.size());
        // The zeroed buffer already has the sync pattern's first and last byte, so only the ten
        // 0xFF bytes between are set. EDC must come before ECC, because the parity covers the EDC
        // bytes too.
        if (rec.type == 1) {
            std::memset(s + 1, 0xFF, 10);
            if (!read(stored, 3, s + 12)) return false;
            s[15] = 1;
            if (!read(stored + 3, 2048, s + 16)) return false;
            CDImage::generateEDC(s);
            CDImage::generateECC(s);
        } else {
            int dataSize = rec.type == 2 ? 2048 : 2324;
            s[15] = 2;
            if (!read(stored, 4, s + 20)) return false;
            // The subheader is stored once but appears twice in a sector, at 16 and at 20. The EDC
            // covers both copies and the data, and lands at byte 2,072 for type 2 or 2,348 for
            // type 3.
            std::memcpy(s + 16, s + 20, 4);
            if (!read(stored + 4, dataSize, s + 24)) return false;
            uint32_t e = CDImage::edc(s + 16, dataSize + 8);
            for (int i = 0; i < 4; ++i) s[24 + dataSize + i] = static_cast<uint8_t>(e >> (8 * i));
            if (rec.type == 2) CDImage::generateECC(s);
        }
        // A read may begin or end inside a unit: the unit is rebuilt whole, and only the wanted
        // part is copied out.
        int64_t from = within - k * unitSize;
        const uint8_t* unit = rec.type == 1 ? s : s + 16;
        int64_t n = std::min(count - done, unitSize - from);
        std::memcpy(into + done, unit + from, static_cast<size_t>(n));
        done += n;
    }
    return true;
}

// The result is worked out once and kept, since finding it can mean expanding the last block.
int64_t PBPFile::sectorCount() {
    if (sectorCount_) return *sectorCount_;
    int64_t blocks = static_cast<int64_t>(blocks_.size());
    int64_t count = 0;
    switch (layout_) {
    case Layout::raw:
        if (!load(blocks - 1)) {
            count = blocks * 16;
        } else {
            // A raw block holds 16 sectors and the last may be padded, so sectors of nothing but
            // zeros at its end aren't counted. With 100 blocks and 5 sectors used in the last, the
            // count is 99 * 16 + 5 = 1,589; if that block can't be loaded, all 1,600 count. At
            // least one sector of the last block counts.
            int used = 1;
            for (int s = 16; s >= 1; --s) {
                const uint8_t* sector = &cache_[static_cast<size_t>(s - 1) * 2352];
                if (std::any_of(sector, sector + 2352, [](uint8_t b) { return b != 0; })) {
                    used = s;
                    break;
                }
            }
            count = (blocks - 1) * 16 + used;
        }
        cachedBlock_ = -1;
        break;
    case Layout::userData: {
        // Loading the last block is what sets `lastBlockLength_`; if it fails, the length already
        // held is used.
        load(blocks - 1);
        int64_t total = (blocks - 1) * blockBytes + lastBlockLength_;
        count = total < 2048 ? 1 : total / 2048;
        break;
    }
    case Layout::ecm:
        count = ecmLength_ < 2352 ? 1 : ecmLength_ / 2352;
        break;
    }
    sectorCount_ = count;
    return count;
}

bool PBPFile::readSector(int64_t sector, uint8_t* into) {
    switch (layout_) {
    case Layout::raw: {
        // Sector 35 is in block 2, the fourth of its 16 sectors, at byte 3 * 2,352 = 7,056.
        int64_t block = sector / 16;
        if (sector < 0 || block >= static_cast<int64_t>(blocks_.size()) || (block != cachedBlock_ && !load(block))) {
            std::memset(into, 0, 2352);
            return false;
        }
        std::memcpy(into, &cache_[static_cast<size_t>(sector % 16) * 2352], 2352);
        return true;
    }
    case Layout::userData:
        std::memset(into, 0, 2352);
        if (sector < 0 || !read(sector * 2048, 2048, into + 16)) return false;
        // User data has no sector framing, so it is rebuilt here. The header must be in place
        // before the EDC, which covers it, and the EDC before the ECC.
        CDImage::makeHeader(sector, CDImage::Mode::mode1, into);
        CDImage::generateEDC(into);
        CDImage::generateECC(into);
        return true;
    case Layout::ecm:
        if (sector < 0) {
            std::memset(into, 0, 2352);
            return false;
        }
        return readECM(sector * 2352, 2352, into);
    }
    return false;
}

PBPFile::TableOfContents PBPFile::tableOfContents() {
    const std::string name = fileName(file_->path());
    TableOfContents toc;
    // User-data images are given a single data track from sector 0 to the end, without reading the
    // table.
    if (layout_ == Layout::userData) {
        toc.tracks.push_back(TOCTrack{1, false, 0, 0});
        toc.leadOut = sectorCount();
        return toc;
    }
    uint8_t table[tocEntries * 10];
    file_->read(base_ + tocOffset, sizeof table, table);
    int entries = 0;
    while (entries < tocEntries &&
           std::any_of(table + entries * 10, table + entries * 10 + 10, [](uint8_t b) { return b != 0; }))
        ++entries;

    int firstTrack = 1, lastTrack = 99;
    std::optional<int64_t> leadOut;
    // This pass must finish first, because the next uses the first and last track numbers to
    // choose entries. Without A0 and A1 the range is 1 to 99.
    for (int i = 0; i < entries; ++i) {
        const uint8_t* e = table + i * 10;
        if (e[2] == 0xA0 && validBCD(e[7])) firstTrack = fromBCD(e[7]);
        if (e[2] == 0xA1 && validBCD(e[7])) lastTrack = fromBCD(e[7]);
        if (e[2] == 0xA2) leadOut = timeAt(e + 7);
    }
    std::vector<bool> seen(100, false);
    for (int i = 0; i < entries; ++i) {
        const uint8_t* e = table + i * 10;
        if (!validBCD(e[2])) continue;
        int number = fromBCD(e[2]);
        // The first usable entry for a number wins. Valid BCD gives at most 99, so 100 flags are
        // enough.
        if (number < firstTrack || number > lastTrack || seen[number]) continue;
        auto start = timeAt(e + 7);
        if (!start) continue;
        seen[number] = true;
        TOCTrack t;
        t.number = number;
        t.audio = (e[0] & 0x40) == 0;
        t.start = *start;
        t.pregap = *start;
        if (number > 1) {
            auto gap = timeAt(e + 3);
            // The gap time is believed only if it lies before the start by at most 750 sectors, or
            // ten seconds: 14,850 for a start of 15,000 is taken. Otherwise the pregap stays
            // empty.
            if (gap && *gap < *start && *start - *gap <= 750) t.pregap = *gap;
        }
        toc.tracks.push_back(t);
    }
    if (toc.tracks.empty()) throw CDImageError::unreadable(name + " has no table of contents.");
    std::stable_sort(toc.tracks.begin(), toc.tracks.end(),
                     [](const TOCTrack& a, const TOCTrack& b) { return a.number < b.number; });

    int64_t count = sectorCount();
    int64_t end = leadOut.value_or(count);
    // Padding in a 16-sector block can put the count up to 15 sectors off, so a lead-out that
    // close is kept. With 1,589 sectors counted, a lead-out of 1,595 stands and 1,700 gives way to
    // the count, as does one at or before the last track's start.
    if (std::llabs(end - count) > 15 || toc.tracks.back().start >= end) end = count;
    std::vector<TOCTrack> kept;
    for (const TOCTrack& t : toc.tracks) {
        if (t.start >= end) continue;
        // `openPBP` ends each track at the next one's pregap, so a pregap before the previous
        // start would give that track a negative length.
        if (!kept.empty() && t.pregap < kept.back().start) continue;
        kept.push_back(t);
    }
    if (kept.empty()) throw CDImageError::unreadable(name + " has no table of contents.");
    toc.tracks = std::move(kept);
    toc.leadOut = end;
    return toc;
}

// ---- CDImage entry points for PBP files ----

std::shared_ptr<CDImage> CDImage::openPBP(const std::string& path, int disc) {
    auto file = std::make_shared<SectorFile>(path);
    std::vector<uint64_t> discs = PBPFile::discImages(*file);
    // Discs count from 0. A number out of range picks the nearest disc: -1 opens the first and 9
    // opens the last.
    int chosen = std::clamp(disc, 0, static_cast<int>(discs.size()) - 1);
    auto pbp = std::make_shared<PBPFile>(file, discs[static_cast<size_t>(chosen)]);
    PBPFile::TableOfContents toc = pbp->tableOfContents();
    int64_t sectors = pbp->sectorCount();

    std::vector<Track> tracks;
    for (size_t i = 0; i < toc.tracks.size(); ++i) {
        const auto& entry = toc.tracks[i];
        Track t;
        t.number = entry.number;
        // Data tracks are mode 1 only in the user-data layout, matching the headers `readSector`
        // builds there.
        t.mode = entry.audio ? Mode::audio : (pbp->layout() == PBPFile::Layout::userData ? Mode::mode1 : Mode::mode2);
        t.pregap = entry.pregap;
        t.start = entry.start;
        t.end = i + 1 < toc.tracks.size() ? toc.tracks[i + 1].pregap : toc.leadOut;
        t.source = PBPSource{pbp, entry.pregap};
        t.storedFrom = entry.pregap;
        // A track can't claim sectors past those the file holds: a pregap at 14,850 and an end at
        // 20,000 with 19,990 sectors give 5,140, and a track wholly beyond them gives 0.
        t.storedCount = std::max<int64_t>(std::min(sectors, t.end) - t.pregap, 0);
        tracks.push_back(t);
    }
    return std::make_shared<CDImage>(std::move(tracks), toc.leadOut, path, pbp->discID());
}

int CDImage::discCount(const std::string& path) {
    std::string name = fileName(path);
    size_t dot = name.find_last_of('.');
    // Other file types hold one disc and aren't opened. A PBP that can't be read also counts as
    // one, leaving the error to be raised when it is opened.
    if (dot == std::string::npos || lowercased(name.substr(dot + 1)) != "pbp") return 1;
    try {
        SectorFile file(path);
        return static_cast<int>(PBPFile::discImages(file).size());
    } catch (const CDImageError&) {
        return 1;
    }
}

}  // namespace vantile::cdimage
