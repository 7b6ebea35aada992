#pragma once
// PlayStation discs packed in the PSP EBOOT.PBP container: one to five disc images,
// each a run of 16-sector blocks (raw deflate or plain) with an index, a table of
// contents and the disc's identifier. Sectors are raw, user data only, or an ECM stream.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emukit/cdimage/CDImage.hpp"

namespace vantile::cdimage {

class PBPFile {
public:
    static constexpr int blockBytes = 16 * 2352;
    static constexpr int maxStoredBlock = 38656;
    // More ECM records than any disc needs mark a damaged stream.
    static constexpr size_t maxECMRecords = 1 << 20;

    enum class Layout { raw, userData, ecm };

    struct TOCTrack {
        int number = 0;
        bool audio = false;
        int64_t pregap = 0;
        int64_t start = 0;
    };
    struct TableOfContents {
        std::vector<TOCTrack> tracks;
        int64_t leadOut = 0;
    };

    static std::optional<uint64_t> psarOffset(const SectorFile& file);
    static std::vector<uint64_t> discImages(const SectorFile& file);

    PBPFile(std::shared_ptr<SectorFile> file, uint64_t base);

    TableOfContents tableOfContents();
    int64_t sectorCount();
    bool readSector(int64_t sector, uint8_t* into);

    const std::string& discID() const { return discID_; }
    Layout layout() const { return layout_; }
    size_t blockCount() const { return blocks_.size(); }

private:
    struct Block {
        uint64_t offset;
        int length;
    };
    struct ECMRecord {
        int64_t decoded;
        int64_t encoded;
        int type;
        int64_t count;
    };

    bool load(int64_t block);
    std::optional<uint8_t> byte(int64_t position);
    bool read(int64_t position, int64_t count, uint8_t* into);
    bool indexECM();
    bool readECM(int64_t position, int64_t count, uint8_t* into);

    std::shared_ptr<SectorFile> file_;
    uint64_t base_ = 0;
    std::string discID_;
    std::vector<Block> blocks_;
    int64_t cachedBlock_ = -1;
    std::vector<uint8_t> cache_;
    std::vector<uint8_t> compressed_;
    int64_t lastBlockLength_ = blockBytes;
    Layout layout_ = Layout::raw;
    std::optional<int64_t> sectorCount_;
    std::vector<ECMRecord> ecmRecords_;
    int64_t ecmLength_ = 0;
    std::array<uint8_t, 2352> ecmSector_{};
};

}  // namespace vantile::cdimage
