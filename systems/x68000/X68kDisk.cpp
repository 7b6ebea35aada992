/*
 * Turns a floppy image into tracks of sectors in memory and answers the controller's reads, writes
 * and formats on them. load picks a reader from the image's signature or size, and both readers
 * finish with keepOriginal, which sets the state restoreOriginal returns to. Later changes first
 * move or copy the image's own data aside through keepTrack or keepSector, then alter the track
 * and note it in `changed`. Cylinder and side become one track index, cylinder * 2 + side, and are
 * checked against the disk before it is used.
 */
#include "systems/x68000/X68kDisk.hpp"

#include "emukit/BuiltInSystem.hpp"
#include "emukit/Checksums.hpp"

#include <algorithm>
#include <cstring>

namespace vantile::x68k {

namespace {
constexpr size_t xdfBytes = 1261568;

std::string notAnImage(const std::string& name) {
    return name + " is not a " + displayName(BuiltInSystem::x68000) + " disk image Vantile can read (.dim, .xdf, .hdm).";
}
}  // namespace

std::shared_ptr<X68kDisk> X68kDisk::load(std::span<const uint8_t> data, const std::string& name) {
    const size_t count = data.size();
    std::shared_ptr<X68kDisk> disk;
    // The signature's 11 bytes end at offset 182, so the size test keeps the comparison inside the
    // data and leaves at least one byte after the 256-byte header.
    if (count >= 257 && std::memcmp(data.data() + 171, "DIFC HEADER", 11) == 0) disk = loadDIM(data, name);
    // 1,474,560 is also a multiple of 16 K: its own size goes first, or an 18-sector
    // image would be cut into 1,024-byte sectors.
    else if (count == 1474560) disk = raw(data, 18, 2, 84, name);
    else if (count == xdfBytes || (count > xdfBytes && count % 16384 == 0)) disk = raw(data, 8, 3, 116, name);
    else if (count == 1228800) disk = raw(data, 15, 2, 84, name);
    else throw ImageError(notAnImage(name));
    disk->imageCRC = Checksums::crc32(data);
    return disk;
}

void X68kDisk::putTrack(int t, int gap, std::vector<Sector> sectors) {
    if (t < 0 || t >= maxTracks) return;
    if (static_cast<int>(tracks.size()) <= t) {
        tracks.resize(static_cast<size_t>(t + 1));
        gap3.resize(static_cast<size_t>(t + 1), 116);
    }
    if (static_cast<int>(gap3.size()) <= t) gap3.resize(static_cast<size_t>(t + 1), 116);
    // After the growth, because it indexes tracks, and before the assignment, which would destroy
    // the image's sectors.
    keepTrack(t);
    tracks[static_cast<size_t>(t)] = std::move(sectors);
    gap3[static_cast<size_t>(t)] = gap;
    changed.insert(t);
}

void X68kDisk::keepOriginal() {
    // Rounded up, so a lone last side still counts: 154 tracks give 77 cylinders, 155 give 78.
    cylinders = static_cast<int>((tracks.size() + 1) / 2);
    changed.clear();
    originalCount_ = tracks.size();
    savedTracks_.clear();
    savedSectors_.clear();
    originalGap3 = gap3;
}

// Tracks added since the load have no original, and a track already saved must not be saved again,
// or its changed contents would replace the image's.
void X68kDisk::keepTrack(int t) {
    if (static_cast<size_t>(t) >= originalCount_ || savedTracks_.count(t)) return;
    // The track is replaced whole: moved, with the image's data of any sector written.
    auto& saved = savedTracks_[t] = std::move(tracks[static_cast<size_t>(t)]);
    tracks[static_cast<size_t>(t)].clear();
    // Keys sort by track, then index, so this range is the track's written sectors. Their image
    // bytes go back into the saved track and leave savedSectors_, so an original lives in one map
    // only.
    for (auto it = savedSectors_.lower_bound({t, 0}); it != savedSectors_.end() && it->first.first == t;
         it = savedSectors_.erase(it))
        saved[static_cast<size_t>(it->first.second)].data = std::move(it->second);
}

void X68kDisk::keepSector(int t, int index) {
    if (static_cast<size_t>(t) >= originalCount_ || savedTracks_.count(t)) return;
    // try_emplace leaves an existing entry alone: a second write to the sector must not store the
    // first write's bytes as the image's.
    savedSectors_.try_emplace({t, index}, tracks[static_cast<size_t>(t)][static_cast<size_t>(index)].data);
}

void X68kDisk::restoreOriginal() {
    tracks.resize(originalCount_);  // first: every saved track lies below it
    for (auto& [t, track] : savedTracks_) tracks[static_cast<size_t>(t)] = std::move(track);
    for (auto& [at, data] : savedSectors_)
        tracks[static_cast<size_t>(at.first)][static_cast<size_t>(at.second)].data = std::move(data);
    // The entries are moved from by now; left in place, they would make the next keepTrack or
    // keepSector skip its save.
    savedTracks_.clear();
    savedSectors_.clear();
    gap3 = originalGap3;
    changed.clear();
}

std::shared_ptr<X68kDisk> X68kDisk::raw(std::span<const uint8_t> data, int sectorsPerTrack, int sizeCode, int gap,
                                        const std::string& name) {
    auto disk = std::make_shared<X68kDisk>();
    disk->name = name;
    const size_t size = size_t{128} << sizeCode;
    const size_t trackBytes = size * static_cast<size_t>(sectorsPerTrack);
    const size_t count = trackBytes ? data.size() / trackBytes : 0;
    disk->tracks.resize(count);
    size_t at = 0;
    for (size_t t = 0; t < count; ++t) {
        auto& track = disk->tracks[t];
        track.reserve(static_cast<size_t>(sectorsPerTrack));
        for (int s = 0; s < sectorsPerTrack; ++s, at += size)
            track.push_back({static_cast<uint8_t>(t / 2), static_cast<uint8_t>(t % 2), static_cast<uint8_t>(s + 1),
                             static_cast<uint8_t>(sizeCode),
                             std::vector<uint8_t>(data.begin() + static_cast<ptrdiff_t>(at),
                                                  data.begin() + static_cast<ptrdiff_t>(at + size))});
    }
    disk->gap3.assign(count, gap);
    disk->keepOriginal();
    return disk;
}

// Can be called without load, so it makes sure itself that the 256-byte header is there. Byte 0
// gives the format and bytes 1 to 170 flag the tracks present.
std::shared_ptr<X68kDisk> X68kDisk::loadDIM(std::span<const uint8_t> data, const std::string& name) {
    if (data.size() < 256) throw ImageError(notAnImage(name));
    int spt = 8, sizeCode = 3, gap = 116;
    switch (data[0]) {
    case 1: spt = 9, sizeCode = 3, gap = 57; break;
    case 2: spt = 15, sizeCode = 2, gap = 84; break;
    case 3: spt = 9, sizeCode = 3, gap = 57; break;
    case 9: spt = 18, sizeCode = 2, gap = 84; break;
    case 0x11: spt = 26, sizeCode = 1, gap = 51; break;
    default: break;
    }
    const int type = data[0];
    const size_t size = size_t{128} << sizeCode;
    const size_t trackBytes = size * static_cast<size_t>(spt);
    auto disk = std::make_shared<X68kDisk>();
    disk->name = name;
    disk->tracks.resize(170);
    size_t at = 256;
    int last = -1;
    for (int t = 0; t < 170; ++t) {
        // A flagged-off track takes no bytes, so `at` stays put: with flags 1, 0, 1 and 8,192-byte
        // tracks, track 2 starts at 256 + 8,192 = 8,448. `at` moves only over tracks that fit, so
        // the subtraction cannot wrap.
        if (!data[1 + static_cast<size_t>(t)] || data.size() - at < trackBytes) continue;
        auto& track = disk->tracks[static_cast<size_t>(t)];
        for (int s = 0; s < spt; ++s, at += size) {
            int r = s + 1;
            // Type 1 numbers sectors from 10 to 18, except that the first sector of tracks 0 and 1
            // is 1: track 0 runs 1, 11, 12 up to 18.
            if (type == 1) r = (s == 0 && t < 2) ? 1 : s + 10;
            track.push_back({static_cast<uint8_t>(t / 2), static_cast<uint8_t>(t % 2), static_cast<uint8_t>(r),
                             static_cast<uint8_t>(sizeCode),
                             std::vector<uint8_t>(data.begin() + static_cast<ptrdiff_t>(at),
                                                  data.begin() + static_cast<ptrdiff_t>(at + size))});
        }
        last = t;
    }
    if (last < 0) throw ImageError(name + " holds no tracks, so it is no " + displayName(BuiltInSystem::x68000) + " disk.");
    // At least 154 tracks remain, absent ones without sectors: a last track of 100 gives 154, one
    // of 160 gives 161.
    disk->tracks.resize(static_cast<size_t>(std::max(last, 153) + 1));
    disk->gap3.assign(disk->tracks.size(), gap);
    disk->keepOriginal();
    return disk;
}

std::vector<std::pair<int, int>> X68kDisk::layout(int cylinder, int side) const {
    std::vector<std::pair<int, int>> out;
    const int t = cylinder * 2 + side;
    if (cylinder < 0 || side < 0 || side > 1 || t >= static_cast<int>(tracks.size())) return out;
    const auto& track = tracks[static_cast<size_t>(t)];
    const int gap = gap3[static_cast<size_t>(t)];
    int p = 146;
    out.reserve(track.size());
    for (const auto& s : track) {
        out.emplace_back(p + 16, p + 60);
        // With 1,024-byte sectors and gap 116 the step is 1,202, so the first two pairs are (162,
        // 206) and (1364, 1408).
        p += static_cast<int>(s.data.size()) + gap + 62;
    }
    return out;
}

bool X68kDisk::write(int cylinder, int side, int index, std::span<const uint8_t> data) {
    const int t = cylinder * 2 + side;
    if (cylinder < 0 || side < 0 || side > 1 || t >= static_cast<int>(tracks.size())) return false;
    auto& track = tracks[static_cast<size_t>(t)];
    if (index < 0 || index >= static_cast<int>(track.size())) return false;
    keepSector(t, index);
    auto& sector = track[static_cast<size_t>(index)].data;
    // The sector keeps its size: longer data is cut and shorter data padded with zeros, so 100
    // bytes into a 1,024-byte sector clear the other 924.
    const size_t n = std::min(sector.size(), data.size());
    std::copy_n(data.begin(), n, sector.begin());
    std::fill(sector.begin() + static_cast<ptrdiff_t>(n), sector.end(), uint8_t{0});
    changed.insert(t);
    return true;
}

// The pointer leads into `tracks` and holds only until the track is replaced or the disk grows.
const Sector* X68kDisk::sector(int cylinder, int side, int index) const {
    const int t = cylinder * 2 + side;
    if (cylinder < 0 || side < 0 || side > 1 || t >= static_cast<int>(tracks.size())) return nullptr;
    const auto& track = tracks[static_cast<size_t>(t)];
    if (index < 0 || index >= static_cast<int>(track.size())) return nullptr;
    return &track[static_cast<size_t>(index)];
}

int X68kDisk::sectorCount(int cylinder, int side) const {
    const int t = cylinder * 2 + side;
    if (cylinder < 0 || side < 0 || side > 1 || t >= static_cast<int>(tracks.size())) return -1;
    return static_cast<int>(tracks[static_cast<size_t>(t)].size());
}

chips::FloppyDisc::SectorID X68kDisk::sectorID(int cylinder, int side, int index) const {
    const Sector* s = sector(cylinder, side, index);
    return s ? SectorID{s->c, s->h, s->r, s->n, 0, 0} : SectorID{};
}

// Start of a sector's field from the index, as `layout` counts it.
int X68kDisk::position(int cylinder, int side, int index) const {
    if (!sector(cylinder, side, index)) return 0;
    const auto& track = tracks[static_cast<size_t>(cylinder * 2 + side)];
    const int gap = gap3[static_cast<size_t>(cylinder * 2 + side)];
    int p = 146;
    for (int i = 0; i < index; ++i) p += static_cast<int>(track[static_cast<size_t>(i)].data.size()) + gap + 62;
    return p;
}

int X68kDisk::idPosition(int cylinder, int side, int index) const { return position(cylinder, side, index) + 16; }
int X68kDisk::dataPosition(int cylinder, int side, int index) const { return position(cylinder, side, index) + 60; }

std::vector<uint8_t> X68kDisk::readSector(int cylinder, int side, int index) {
    const Sector* s = sector(cylinder, side, index);
    return s ? s->data : std::vector<uint8_t>{};
}

bool X68kDisk::writeSector(int cylinder, int side, int index, const std::vector<uint8_t>& data, bool) {
    return write(cylinder, side, index, data);
}

bool X68kDisk::formatTrack(int cylinder, int side, const std::vector<std::array<uint8_t, 4>>& ids, uint8_t filler,
                           int gap) {
    const int t = cylinder * 2 + side;
    if (cylinder < 0 || side < 0 || side > 1 || t >= maxTracks) return false;
    if (static_cast<int>(tracks.size()) <= t) {
        tracks.resize(static_cast<size_t>(t + 1));
        gap3.resize(static_cast<size_t>(t + 1), 116);
    }
    keepTrack(t);
    auto& track = tracks[static_cast<size_t>(t)];
    // keepTrack leaves the sectors of an already saved or added track in place, so they are
    // removed here.
    track.clear();
    track.reserve(ids.size());
    // The ID keeps the size code as given, but the data stops at code 7, 128 << 7 = 16,384 bytes:
    // the limit readTrack accepts on loading a state.
    for (const auto& id : ids)
        track.push_back({id[0], id[1], id[2], id[3], std::vector<uint8_t>(size_t{128} << std::min<int>(id[3], 7), filler)});
    gap3[static_cast<size_t>(t)] = gap;
    changed.insert(t);
    return true;
}

}  // namespace vantile::x68k
