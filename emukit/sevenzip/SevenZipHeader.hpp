#pragma once
// Our own reading of a 7z archive's header database, done before the decoder sees the
// archive: it checks the ceilings a hostile header could break (coder memory, header
// size, file count) and picks up the stored CRC-32 of every file, which the decoding
// library checks but doesn't report.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vantile::sevenzip {

struct Limits {
    uint64_t maxMemberSize = uint64_t(1) << 30;   // unpacked size of one member
    uint64_t maxDictionary = uint64_t(1) << 30;   // LZMA/LZMA2 dictionary, PPMd memory
    uint64_t maxHeaderSize = uint64_t(64) << 20;  // the header database, unpacked
    uint64_t maxFiles = 65536;
};
// The ceilings in force; tests and the fuzzer lower them.
Limits& limits();

struct HeaderInfo {
    // One per file of the archive, directories included: the stored CRC, if any.
    std::vector<std::optional<uint32_t>> crcs;
    // One per file, in the same order, as UTF-8 (empty when the header has none): what
    // stands in when the decoder cannot convert a name.
    std::vector<std::string> names;
};

// Reads `size` bytes at `offset` of the archive into `out`; false past the end.
using ArchiveRead = std::function<bool(uint64_t offset, size_t size, uint8_t* out)>;

// The header database of the archive of `archiveSize` bytes; absent when it is damaged,
// over a ceiling, or packed with a coder headers never use.
std::optional<HeaderInfo> readHeader(const ArchiveRead& read, uint64_t archiveSize);

}  // namespace vantile::sevenzip
