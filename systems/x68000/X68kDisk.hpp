#pragma once
// One X68000 floppy in memory: tracks of sectors with their ID fields, read from DIM
// images and from headerless sector dumps. The image file is never written; written
// and formatted tracks are remembered in `changed` for the battery save. The floppy
// controller reaches it through the uPD765 family's disc interface.

#include "chips/upd765/UPD765.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vantile::x68k {

struct Sector {
    uint8_t c = 0, h = 0, r = 0, n = 0;
    std::vector<uint8_t> data;
    bool operator==(const Sector&) const = default;
};

// The one load error; what() is the sentence shown to the user.
struct ImageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class X68kDisk final : public chips::FloppyDisc {
public:
    // The most tracks a disk can grow to by formatting (cylinders 0-99, two sides).
    static constexpr int maxTracks = 200;
    // The most sectors FORMAT TRACK can give a track (its count is a byte); saved
    // tracks are held to the same limit.
    static constexpr int maxSectors = 255;
    static constexpr int maxSectorBytes = 16384;

    std::vector<std::vector<Sector>> tracks;  // track = cylinder * 2 + side
    int cylinders = 0;
    std::string name;
    std::vector<int> gap3;
    std::set<int> changed;
    uint32_t imageCRC = 0;  // CRC-32 of the image file, to tell same-named disks apart
    std::vector<int> originalGap3;

    static std::shared_ptr<X68kDisk> load(std::span<const uint8_t> data, const std::string& name);
    static std::shared_ptr<X68kDisk> loadDIM(std::span<const uint8_t> data, const std::string& name);
    static std::shared_ptr<X68kDisk> raw(std::span<const uint8_t> data, int sectorsPerTrack, int sizeCode, int gap,
                                         const std::string& name);

    // Byte positions from the index hole of each sector's ID field and data field.
    std::vector<std::pair<int, int>> layout(int cylinder, int side) const;
    // Back to the image as loaded. Every change of a track goes through putTrack, write
    // or formatTrack, which note it in `changed` and keep what it overwrites of the image
    // the first time: only that is put back (a whole disk is a thousand sectors or more,
    // copied on every load otherwise).
    void restoreOriginal();
    // Stores track t (0 to maxTracks - 1), growing the disk with empty tracks.
    void putTrack(int t, int gap, std::vector<Sector> sectors);
    // False when that sector does not exist (nothing is written).
    bool write(int cylinder, int side, int index, std::span<const uint8_t> data);

    // The controller's view.
    int sides() const override { return 2; }
    int sectorCount(int cylinder, int side) const override;
    SectorID sectorID(int cylinder, int side, int index) const override;
    int idPosition(int cylinder, int side, int index) const override;
    int dataPosition(int cylinder, int side, int index) const override;
    std::vector<uint8_t> readSector(int cylinder, int side, int index) override;
    bool writeSector(int cylinder, int side, int index, const std::vector<uint8_t>& data, bool deleted) override;
    // Grows the disk with empty tracks (gap 116) up to the formatted one.
    bool formatTrack(int cylinder, int side, const std::vector<std::array<uint8_t, 4>>& ids, uint8_t filler,
                     int gap) override;

private:
    const Sector* sector(int cylinder, int side, int index) const;
    int position(int cylinder, int side, int index) const;
    void keepOriginal();
    // Before track t is replaced, or sector `index` of it written in place.
    void keepTrack(int t);
    void keepSector(int t, int index);

    size_t originalCount_ = 0;  // tracks as loaded; formatting may add more
    // The image's tracks replaced since the load, and the image's data of sectors
    // written in place in the others.
    std::map<int, std::vector<Sector>> savedTracks_;
    std::map<std::pair<int, int>, std::vector<uint8_t>> savedSectors_;
};

}  // namespace vantile::x68k
