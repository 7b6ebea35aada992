#pragma once
// Writers of small disc images for the tests and the benchmark: CHD version 5 with
// plain, deflate, LZMA and FLAC hunks, PBP containers (raw, user-data and ECM
// streams), and the sector contents those images carry.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "emukit/cdimage/CDImage.hpp"

namespace vantile::cdimage::testing {

using Bytes = std::vector<uint8_t>;

// A unique empty folder under the system's temporary folder.
std::string makeTempFolder();
void writeFile(const std::string& path, const Bytes& bytes);
Bytes readFile(const std::string& path);

// A complete raw sector as a disc would hold it at `lba`: for data modes sync, header,
// pseudo-random user data (keyed by `seed` and the LBA), EDC and ECC (Mode 2 Form 1
// sectors get subheader, EDC and ECC); for audio pseudo-random samples.
Bytes rawSector(int64_t lba, CDImage::Mode mode, uint32_t seed);
// The 2,048 user-data bytes of the Mode 1 sector rawSector(lba, mode1, seed).
Bytes userData(int64_t lba, uint32_t seed);

// ---- CHD ----

struct CHDTrack {
    std::string type;  // "MODE1_RAW", "AUDIO", "MODE1", "MODE2_FORM1", ...
    int64_t frames = 0;
    int64_t pregap = 0;
    std::string pregapType;  // "V..." when the pregap's frames are stored
    int64_t postgap = 0;
    Bytes data;  // frames x stored size, as the CHD frame's first bytes (audio big-endian)
};

struct CHDHunk {
    int type = 0;         // 0-3 compressor slot, 4 stored, 5 copy of `target`, 6 parent
    uint64_t target = 0;  // hunk (type 5) or unit (type 6)
};

struct CHDOptions {
    int framesPerHunk = 8;
    std::array<uint32_t, 4> compressors = {0x63646C7A, 0x63647A6C, 0x6364666C, 0};  // cdlz cdzl cdfl
    bool compressedMap = true;
    bool useRepeatCodes = true;   // RLE symbols 7 and 8 in the map
    bool stripSyncAndECC = false; // drop and flag sync and ECC of Mode 1 frames (cdlz/cdzl)
    // Chooses each hunk's map entry; by default slot 2 (FLAC) for hunks holding only
    // audio frames, slot 0 otherwise.
    std::function<CHDHunk(int64_t hunk, bool allAudio)> plan;
    // Changes a compressed map entry before the map (and its CRC) is written.
    std::function<void(int64_t hunk, uint64_t& length, uint64_t& offset)> tamper;
};

struct CHDImage {
    Bytes bytes;
    uint64_t mapOffset = 0;
    uint64_t metaOffset = 0;
    std::vector<uint64_t> hunkOffsets;  // file offset of each hunk's stored data (0 for copies)
    int64_t hunkCount = 0;
};

CHDImage writeCHD(const std::vector<CHDTrack>& tracks, const CHDOptions& options = {});

// The byte layout a CHD frame keeps for the sector `raw` (2,352 bytes) of a track type.
Bytes chdFrameData(const Bytes& raw, const std::string& type);

// ---- PBP ----

struct PBPTrack {
    int number = 1;
    bool audio = false;
    int64_t pregap = 0;
    int64_t start = 0;
};

struct PBPDisc {
    std::string discID = "SLUS00000";
    Bytes stream;                 // the disc stream, laid end to end before blocking
    std::vector<PBPTrack> tracks; // table of contents; empty writes none
    int64_t leadOut = 0;
    Bytes rawTOC;                 // written instead of `tracks` when not empty
    bool compress = true;         // raw deflate blocks, else stored plain
};

Bytes writePBP(const std::vector<PBPDisc>& discs);
// The ten-byte table-of-contents entries for these tracks and lead-out.
Bytes tableOfContents(const std::vector<PBPTrack>& tracks, int64_t leadOut);
// An ECM stream ("ECM\0" ...) holding these raw sectors: Mode 1 sectors as type 1
// units, Mode 2 sectors as 16 literal bytes and a type 2 (Form 1) or type 3 unit.
Bytes ecmStream(const std::vector<Bytes>& sectors);

// Raw deflate (no zlib or gzip wrapper).
Bytes deflateRaw(const Bytes& data);

}  // namespace vantile::cdimage::testing
