#pragma once
// CD images in the CHD container, version 5: hunks of 2,448-byte frames (2,352 sector
// bytes and 96 subchannel bytes) stored plain or compressed with the CD codecs
// "cdlz" (LZMA), "cdzl" (deflate) and "cdfl" (FLAC).

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "emukit/cdimage/CDImage.hpp"

namespace vantile::cdimage {

class CHDFile {
public:
    static constexpr uint32_t cdlz = 0x63646C7A;
    static constexpr uint32_t cdzl = 0x63647A6C;
    static constexpr uint32_t cdfl = 0x6364666C;
    static constexpr int frameBytes = 2448;
    // Larger hunks or images are refused: no CD needs them and they bound allocations.
    static constexpr uint32_t maxHunkBytes = 1 << 20;
    static constexpr int64_t maxLogicalBytes = int64_t(1) << 31;

    struct TrackEntry {
        int64_t number = 0;
        int64_t frames = 0;
        int64_t pregap = 0;
        int64_t postgap = 0;
        std::string type;
        std::string pregapType;
    };

    static std::shared_ptr<CDImage> openDisc(const std::string& path);

    explicit CHDFile(const std::string& path);

    // Copies the 2,352 sector bytes of `frame`; true when its hunk was read and decoded.
    bool readFrame(int64_t frame, uint8_t* into);

    std::vector<TrackEntry> trackMetadata() const;
    // A track TYPE to its mode and stored sector size; throws naming the file.
    static std::pair<CDImage::Mode, int> format(const std::string& type, const std::string& name);
    static std::string fourCC(uint32_t tag);
    static uint16_t crc16(const uint8_t* bytes, size_t count);

    int64_t hunkCount() const { return hunkCount_; }
    int framesPerHunk() const { return framesPerHunk_; }
    uint32_t hunkBytes() const { return hunkBytes_; }
    bool compressed() const { return compressed_; }
    const std::vector<uint8_t>& map() const { return map_; }

private:
    void decodeMap(uint64_t offset, const std::string& name);
    bool decodeHunk(int64_t hunk, int depth);
    bool readRaw(uint64_t offset, std::optional<uint16_t> crc);
    bool decode(const uint8_t* data, size_t size, uint32_t codec, int frames);

    std::shared_ptr<SectorFile> file_;
    uint32_t hunkBytes_ = 0;
    uint32_t unitBytes_ = frameBytes;
    int64_t hunkCount_ = 0;
    int framesPerHunk_ = 0;
    std::array<uint32_t, 4> compressors_{};
    std::vector<uint8_t> map_;
    bool compressed_ = false;
    int64_t cachedHunk_ = -1;
    std::vector<uint8_t> cache_;
    std::vector<uint8_t> scratch_;
    std::vector<int16_t> samples_;
    uint64_t metaOffset_ = 0;
};

}  // namespace vantile::cdimage
