#pragma once
// A disk as the drive sees it: one buffer of flux-change positions per track and side,
// built from a JVC sector image (the .dsk/.jvc/.os9 files of the Color Computer) laid out
// as standard double-density tracks with the WD177x's gaps, marks and CRCs.
//
// A track buffer holds u32 entries sorted by position: bits 27-0 a position in
// 1/200,000,000 of a revolution, bits 31-28 the kind (0 flux change, 1 neutral zone
// start, 2 damaged zone start, 3 zone end). An empty buffer is an unformatted track.

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace vantile::coco {

class FloppyImage {
public:
    static constexpr uint32_t positionMask = 0x0FFFFFFF;
    static constexpr uint32_t revolution = 200'000'000;

    struct Sector {
        int track = 0, head = 0, sector = 0, size = 0;  // the ID field
        int actualSize = 0;
        std::vector<uint8_t> data;
        bool deleted = false, badDataCRC = false, badAddrCRC = false;
        bool hasData = true;
    };

    struct JVCGeometry {
        int headerSize = 0, tracks = 0, heads = 0, sectorsPerTrack = 0, sectorSize = 0, firstSector = 0;
    };

    FloppyImage(int tracks, int heads);

    // None for a file that is not a usable JVC image.
    static std::optional<FloppyImage> loadJVC(const std::vector<uint8_t>& data, int driveTracks, int driveHeads);
    // The same into `image`, whose tracks' storage is reused (a disk is megabytes of
    // them); false, with `image` untouched, for a file that is not a usable JVC image.
    static bool loadJVC(const std::vector<uint8_t>& data, int driveTracks, int driveHeads, FloppyImage& image);
    static std::optional<JVCGeometry> jvcGeometry(size_t length, const std::vector<uint8_t>& bytes);

    const std::vector<uint32_t>& buffer(int track, int head) const;
    void setBuffer(int track, int head, std::vector<uint32_t> entries);
    // False, the track left as it was, where the sectors do not fit in `cellCount` cells
    // or the track is outside the drive.
    bool buildWDTrackMFM(int track, int head, int cellCount, const std::vector<Sector>& sectors, int gap3, int gap1,
                         int gap2);
    // Back to the tracks as loaded, nothing written.
    void resetToLoaded();
    void finishLoading();

    int tracks = 0, heads = 0;
    std::vector<std::vector<uint32_t>> buffers, asLoaded;
    std::set<int> writtenTracks;
    bool loaded = false;
};

}  // namespace vantile::coco
