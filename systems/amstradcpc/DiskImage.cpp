/*
 * Parses a .dsk file into cylinders, sides and sectors, and serves that model to the floppy
 * controller for reading, writing and formatting. The constructor and the state loader both build
 * the same track structure and finish each track that holds sectors by calculating where its
 * fields lie around the revolution. Those positions are derived data, so they are left out of
 * saved states and must be recalculated whenever a track's sector list changes. One byte budget
 * limits the sector data in parsing, loading, writing and formatting alike.
 */
#include "systems/amstradcpc/DiskImage.hpp"

#include <algorithm>
#include <cstring>

namespace vantile::cpc {

namespace {

bool startsWith(const std::vector<uint8_t>& data, size_t at, const char* text) {
    const size_t n = std::strlen(text);
    return data.size() >= at + n && std::memcmp(data.data() + at, text, n) == 0;
}

// The caller guarantees 256 readable bytes at this offset, enough for the track header. A block
// without the Track-Info mark gives a track with no sectors, not an error.
DiskTrack parseTrack(const std::vector<uint8_t>& bytes, size_t at, size_t length, bool extended, int64_t& budget) {
    DiskTrack t;
    if (!startsWith(bytes, at, "Track-Info")) return t;
    // A block of 256 bytes or less has a header but no data, so its sectors consist of filler
    // alone.
    const size_t end = std::min(bytes.size(), length < 257 ? at + 256 : at + length);
    // The sector entries start at 18 hex and take 8 bytes each, so 29 of them end exactly at the
    // header's 256th byte.
    const int count = std::min<int>(bytes[at + 0x15], 29);
    t.gap3 = bytes[at + 0x16];
    t.filler = bytes[at + 0x17];
    const int standardCode = bytes[at + 0x14] & 7;
    // Size code 2 means 128 << 2 = 512 bytes. Code 6 is the exception, stored as 6,144 bytes
    // instead of 8,192.
    const int64_t standardLength = standardCode == 6 ? 6144 : int64_t(128) << standardCode;
    size_t position = at + 256;
    for (int i = 0; i < count; ++i) {
        const uint8_t* e = &bytes[at + 0x18 + 8 * static_cast<size_t>(i)];
        DiskSector s;
        s.c = e[0];
        s.h = e[1];
        s.r = e[2];
        s.n = e[3];
        s.st1 = e[4];
        s.st2 = e[5];
        const int64_t nominal = int64_t(128) << (s.n & 7);
        int64_t stored = standardLength;
        // Extended images give each sector its own stored length, low byte first; zero falls back
        // to the length implied by its size code.
        if (extended) stored = (e[6] | e[7] << 8) ? (e[6] | e[7] << 8) : nominal;
        // Charged before the data is allocated, so a header claiming huge sectors is refused
        // without using the memory. The budget is shared by all tracks of the image.
        budget -= stored;
        if (budget < 0) throw DiskError(DiskImage::notADiskText);
        // Both ends are clamped to the block and the file. What is missing is made up with filler,
        // so a cut-off image still has sectors of their full stored length.
        const size_t from = std::min(position, end);
        const size_t to = std::min(position + static_cast<size_t>(stored), end);
        s.data.assign(bytes.begin() + static_cast<int64_t>(from), bytes.begin() + static_cast<int64_t>(to));
        s.data.resize(static_cast<size_t>(stored), t.filler);
        // A stored length that is a larger multiple of the nominal one means several copies: 1,536
        // bytes with size code 2 are three copies of 512. Any other length counts as one copy.
        s.size = extended && stored > nominal && stored % nominal == 0 ? nominal : stored;
        position += static_cast<size_t>(stored);
        t.sectors.push_back(std::move(s));
    }
    t.layOut();
    return t;
}

}  // namespace

void DiskTrack::layOut() {
    idPositions.clear();
    dataPositions.clear();
    // Nine 512-byte sectors with a gap of 78 advance 652 cells each: IDs at 146, 798 and so on,
    // data 60 cells later, ending at 6,014. The advance uses the size code, not the stored length,
    // so extra copies take no room on the track.
    int64_t pos = 146;
    for (const DiskSector& s : sectors) {
        idPositions.push_back(static_cast<int>(pos));
        dataPositions.push_back(static_cast<int>(pos + 60));
        pos += std::max(gap3, 1) + 62 + (int64_t(128) << (s.n & 7));
    }
    if (pos >= DiskImage::cellsPerTrack + 1) {
        // An overfull track is squeezed in proportion, keeping its order and fitting one
        // revolution. Ten such sectors reach 6,666, so the last ID moves from 6,014 to 5,580.
        const double scale = 6186.0 / static_cast<double>(pos);
        for (int& p : idPositions) p = static_cast<int>(p * scale);
        for (int& p : dataPositions) p = static_cast<int>(p * scale);
    }
}

bool DiskImage::isDiskImage(const std::vector<uint8_t>& data) {
    return data.size() >= 256 && (startsWith(data, 0, "MV - CPC") || startsWith(data, 0, "EXTENDED"));
}

DiskImage::DiskImage(const std::vector<uint8_t>& data) {
    if (data.size() < 256) throw DiskError(tooShortText);
    const bool extended = startsWith(data, 0, "EXTENDED");
    if (!extended && !startsWith(data, 0, "MV - CPC")) throw DiskError(notADiskText);
    const int cylinders = std::min<int>(data[0x30], maxCylinders);
    // A side count of 0 is read as one side, and anything above 2 as two.
    sideCount = data[0x31] < 2 ? 1 : 2;
    int64_t budget = byteBudget;
    size_t offset = 256;
    for (int c = 0; c < cylinders; ++c) {
        std::vector<DiskTrack> cylinder;
        for (int s = 0; s < sideCount; ++s) {
            const size_t entry = 0x34 + static_cast<size_t>(c * sideCount + s);
            // The extended header has one byte per track, in units of 256: 13 hex is 4,864 bytes.
            // The standard header has a single 16-bit length for all tracks.
            const size_t block = extended ? (entry < 256 ? data[entry] * size_t(256) : 0)
                                          : static_cast<size_t>(data[0x32] | data[0x33] << 8);
            // An absent track, or one whose header lies past the end of the file, becomes an empty
            // track, so every cylinder keeps sideCount entries. An absent track has length 0 and
            // does not move the offset.
            if (block == 0 || offset + 256 > data.size()) cylinder.emplace_back();
            else cylinder.push_back(parseTrack(data, offset, block, extended, budget));
            offset += block;
        }
        tracks.push_back(std::move(cylinder));
    }
}

// Gives null outside the image. The const overload calls this one through a cast, so it must not
// modify anything.
DiskTrack* DiskImage::track(int cylinder, int side) {
    if (cylinder < 0 || cylinder >= static_cast<int>(tracks.size())) return nullptr;
    auto& c = tracks[static_cast<size_t>(cylinder)];
    if (side < 0 || side >= static_cast<int>(c.size())) return nullptr;
    return &c[static_cast<size_t>(side)];
}

std::vector<uint8_t> DiskImage::readSectorAt(int cylinder, int side, int index) {
    DiskTrack* t = track(cylinder, side);
    if (!t || index < 0 || index >= static_cast<int>(t->sectors.size())) return {};
    DiskSector& s = t->sectors[static_cast<size_t>(index)];
    // A size of 0 can arise from an empty write or a loaded state, and is tested to avoid dividing
    // by it.
    const int64_t copies = s.size >= 1 ? static_cast<int64_t>(s.data.size()) / s.size : 0;
    if (copies >= 2) {
        // Successive reads of a three-copy sector return copies 0, 1, 2 and 0 again, which
        // imitates unstable data. Reading therefore changes the disc's state, and nextCopy is
        // saved with it. The remainder also brings a large loaded value into range.
        const int64_t copy = s.nextCopy % copies;
        s.nextCopy = (copy + 1) % copies;
        return {s.data.begin() + copy * s.size, s.data.begin() + (copy + 1) * s.size};
    }
    return s.data;
}

int64_t DiskImage::storedBytes() const {
    int64_t n = 0;
    for (const auto& c : tracks)
        for (const auto& t : c)
            for (const auto& s : t.sectors) n += static_cast<int64_t>(s.data.size());
    return n;
}

// The order and widths here must match load exactly.
void DiskImage::save(StateWriter& w) const {
    w.integer(static_cast<int64_t>(tracks.size()));
    w.integer(sideCount);
    for (const auto& c : tracks)
        for (const auto& t : c) {
            w.integer(t.gap3);
            w.u8(t.filler);
            w.integer(static_cast<int64_t>(t.sectors.size()));
            for (const auto& s : t.sectors) {
                for (uint8_t v : {s.c, s.h, s.r, s.n, s.st1, s.st2}) w.u8(v);
                w.integer(s.size);
                w.integer(s.nextCopy);
                w.bytes(s.data);
            }
        }
    w.boolean(modified);
}

std::optional<DiskImage> DiskImage::load(StateReader& r) {
    DiskImage d;
    const int64_t cylinders = r.integer();
    const int64_t sides = r.integer();
    if (r.failed() || cylinders < 0 || cylinders > maxCylinders || (sides != 1 && sides != 2)) {
        r.fail();
        return std::nullopt;
    }
    d.sideCount = static_cast<int>(sides);
    int64_t budget = byteBudget;
    for (int64_t c = 0; c < cylinders; ++c) {
        std::vector<DiskTrack> cylinder;
        for (int64_t s = 0; s < sides; ++s) {
            DiskTrack t;
            const int64_t gap = r.integer();
            t.filler = r.u8();
            const int64_t count = r.integer();
            // The counts are checked before they drive a loop. The failure is recorded in the
            // reader as well as in the empty result, so the caller can see it either way.
            if (r.failed() || gap < 0 || gap > 255 || count < 0 || count > maxSectorsPerTrack) {
                r.fail();
                return std::nullopt;
            }
            t.gap3 = static_cast<int>(gap);
            for (int64_t i = 0; i < count; ++i) {
                DiskSector sector;
                sector.c = r.u8();
                sector.h = r.u8();
                sector.r = r.u8();
                sector.n = r.u8();
                sector.st1 = r.u8();
                sector.st2 = r.u8();
                sector.size = r.integer();
                sector.nextCopy = r.integer();
                sector.data = r.bytes();
                budget -= static_cast<int64_t>(sector.data.size());
                // The running budget stops a state from building up more data than a parsed image
                // may hold. The limit of 262,144 bytes per sector is well above the 65,535 that
                // parsing can produce.
                if (r.failed() || sector.size < 0 || sector.nextCopy < 0 || sector.data.size() > 262144 || budget < 0) {
                    r.fail();
                    return std::nullopt;
                }
                t.sectors.push_back(std::move(sector));
            }
            t.layOut();
            cylinder.push_back(std::move(t));
        }
        d.tracks.push_back(std::move(cylinder));
    }
    d.modified = r.boolean();
    if (r.failed()) return std::nullopt;
    return d;
}

// -1 means there is no such track, while 0 means a track without sectors.
int DiskImage::sectorCount(int cylinder, int side) const {
    const DiskTrack* t = track(cylinder, side);
    return t ? static_cast<int>(t->sectors.size()) : -1;
}

// Does no range check, like the two position lookups below: the track must exist and index must be
// below sectorCount.
chips::FloppyDisc::SectorID DiskImage::sectorID(int cylinder, int side, int index) const {
    const DiskSector& s = track(cylinder, side)->sectors[static_cast<size_t>(index)];
    return {s.c, s.h, s.r, s.n, s.st1, s.st2};
}

int DiskImage::idPosition(int cylinder, int side, int index) const {
    return track(cylinder, side)->idPositions[static_cast<size_t>(index)];
}

int DiskImage::dataPosition(int cylinder, int side, int index) const {
    return track(cylinder, side)->dataPositions[static_cast<size_t>(index)];
}

bool DiskImage::writeSector(int cylinder, int side, int index, const std::vector<uint8_t>& data, bool deleted) {
    DiskTrack* t = track(cylinder, side);
    if (!t || index < 0 || index >= static_cast<int>(t->sectors.size())) return false;
    DiskSector& s = t->sectors[static_cast<size_t>(index)];
    // The old data is subtracted first, so replacing a sector with one of equal length passes even
    // when the budget is used up.
    if (storedBytes() - static_cast<int64_t>(s.data.size()) + static_cast<int64_t>(data.size()) > byteBudget) return false;
    // Clears the 765's data error bits in ST1 and ST2, as the new data is good. In ST2, 40 hex is
    // the control mark, set just for deleted data: a stored 60 becomes 00 after a normal write and
    // 40 after a deleted one.
    s.st1 &= static_cast<uint8_t>(~0x20);
    s.st2 = static_cast<uint8_t>((s.st2 & ~0x60) | (deleted ? 0x40 : 0));
    // Replaces all copies at once, so a multi-copy sector reads the same each time from now on.
    // The ID and gap stay as they were, so the track needs no new layout.
    s.data = data;
    s.size = static_cast<int64_t>(data.size());
    s.nextCopy = 0;
    modified = true;
    return true;
}

bool DiskImage::formatTrack(int cylinder, int side, const std::vector<std::array<uint8_t, 4>>& ids, uint8_t filler,
                            int gap) {
    // Every refusal comes before the first change, so a failed format leaves the disc as it was.
    if (cylinder < 0 || cylinder > 85 || side < 0 || side >= sideCount ||
        static_cast<int64_t>(ids.size()) > maxSectorsPerTrack)
        return false;
    int64_t adding = 0;
    // The fourth ID byte is the size code: nine sectors with code 2 add 4,608 bytes.
    for (const auto& id : ids) adding += int64_t(128) << (id[3] & 7);
    const DiskTrack* old = track(cylinder, side);
    int64_t dropping = 0;
    if (old)
        for (const auto& s : old->sectors) dropping += static_cast<int64_t>(s.data.size());
    // Once accepted, a cylinder past the end also creates those before it as empty tracks:
    // formatting 41 on a disc with cylinders 0 to 39 adds both 40 and 41.
    if (storedBytes() - dropping + adding > byteBudget) return false;
    while (static_cast<int>(tracks.size()) <= cylinder) tracks.emplace_back(static_cast<size_t>(sideCount));
    DiskTrack t;
    t.gap3 = gap;
    t.filler = filler;
    for (const auto& id : ids) {
        DiskSector s;
        s.c = id[0];
        s.h = id[1];
        s.r = id[2];
        s.n = id[3];
        s.data.assign(size_t(128) << (id[3] & 7), filler);
        s.size = static_cast<int64_t>(s.data.size());
        t.sectors.push_back(std::move(s));
    }
    t.layOut();
    // The new track replaces the old one whole, so no earlier sector survives, and an empty ID
    // list leaves a track without sectors.
    tracks[static_cast<size_t>(cylinder)][static_cast<size_t>(side)] = std::move(t);
    modified = true;
    return true;
}

}  // namespace vantile::cpc
