#pragma once
// One CPC 3-inch disc in memory, parsed from a .dsk file in the standard
// ("MV - CPC") or extended ("EXTENDED") layout: per cylinder and side the sectors with
// their ID fields, stored status bytes and data, and where each sector lies around the
// track. The floppy controller reads, writes and formats through it; changes live in
// memory and in saved states only.

#include "chips/upd765/UPD765.hpp"
#include "emukit/StateSerializer.hpp"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vantile::cpc {

// The one way a .dsk can be refused; what() is the sentence for the user.
struct DiskError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct DiskSector {
    uint8_t c = 0, h = 0, r = 0, n = 0, st1 = 0, st2 = 0;
    std::vector<uint8_t> data;  // several copies back to back for a weak sector
    int64_t size = 0;           // length of one copy
    int64_t nextCopy = 0;
};

struct DiskTrack {
    std::vector<DiskSector> sectors;
    int gap3 = 78;
    uint8_t filler = 0xE5;
    std::vector<int> idPositions, dataPositions;  // byte cells around the track

    // Places the ID and data fields of the sectors in a 6,250-cell revolution.
    void layOut();
};

class DiskImage final : public chips::FloppyDisc {
public:
    static constexpr int maxCylinders = 86;
    static constexpr int cellsPerTrack = 6250;
    // Sector data of a whole image, far above any real disc: a file whose headers
    // claim more is no disc, and neither formatting nor a state may grow past it.
    static constexpr int64_t byteBudget = 16 << 20;
    // Sectors a track may hold: as many as a format command can write.
    static constexpr int64_t maxSectorsPerTrack = 255;
    static constexpr const char* tooShortText = "The file is too short to be a disc image.";
    static constexpr const char* notADiskText = "The file is not an Amstrad CPC disc image (.dsk).";

    static bool isDiskImage(const std::vector<uint8_t>& data);
    // Throws DiskError.
    explicit DiskImage(const std::vector<uint8_t>& data);

    DiskTrack* track(int cylinder, int side);
    const DiskTrack* track(int cylinder, int side) const { return const_cast<DiskImage*>(this)->track(cylinder, side); }
    // The next copy of a multi-copy sector, else the whole data.
    std::vector<uint8_t> readSectorAt(int cylinder, int side, int index);
    // Bytes of sector data held now.
    int64_t storedBytes() const;

    // What the floppy controller sees.
    int sides() const override { return sideCount; }
    int sectorCount(int cylinder, int side) const override;
    SectorID sectorID(int cylinder, int side, int index) const override;
    int idPosition(int cylinder, int side, int index) const override;
    int dataPosition(int cylinder, int side, int index) const override;
    std::vector<uint8_t> readSector(int cylinder, int side, int index) override {
        return DiskImage::readSectorAt(cylinder, side, index);
    }
    bool writeSector(int cylinder, int side, int index, const std::vector<uint8_t>& data, bool deleted) override;
    // Refused (false) past cylinder 85 or the byte budget.
    bool formatTrack(int cylinder, int side, const std::vector<std::array<uint8_t, 4>>& ids, uint8_t filler,
                     int gap) override;

    void save(StateWriter& w) const;
    // None (and the reader failed) for a state that breaks the limits above.
    static std::optional<DiskImage> load(StateReader& r);

    std::vector<std::vector<DiskTrack>> tracks;
    int sideCount = 1;
    bool modified = false;

private:
    DiskImage() = default;
};

}  // namespace vantile::cpc
