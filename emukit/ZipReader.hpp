#pragma once
// The zip subset game archives use: the central directory, and stored or deflated
// members checked against their CRC-32. Method, sizes and CRC come from the central
// directory, so members with trailing data descriptors need nothing special. Zip64
// records are not read; a member that would need them is over the size ceiling anyway.
//
// Every failure throws EmulatorError::corrupt with one sentence. Nothing here touches
// the file system: names are only used to pick and label members.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vantile {

struct ZipEntry {
    std::string name;  // full stored name, "/"-separated, invalid UTF-8 repaired
    uint16_t method = 0;
    uint16_t flags = 0;  // general-purpose flags; bit 0 marks an encrypted member
    uint32_t crc = 0;
    int64_t compressedSize = 0;
    int64_t size = 0;
    int64_t headerOffset = 0;
};

namespace ZipReader {

// Ceilings against hostile archives. Deflate can't expand more than 1,032 to 1, so a
// member claiming more is damaged; no game member comes near 1 GiB.
inline constexpr int64_t maxMemberSize = int64_t(1) << 30;
inline constexpr int64_t maxDeflateRatio = 1032;

// The central directory in directory order. Refuses archives whose directory runs
// outside the file, names a member twice, or holds a name that climbs out of the
// archive ("..", absolute paths).
std::vector<ZipEntry> entries(std::span<const uint8_t> zip);

// Whether the bytes end with a zip archive's end record at all (entries() may still
// find the directory damaged).
bool isZip(std::span<const uint8_t> zip);

// One member's bytes, CRC-checked. Checks the ceilings before allocating anything.
std::vector<uint8_t> extract(const ZipEntry& entry, std::span<const uint8_t> zip);

// The first `count` bytes of a member (all of it, CRC-checked, when it holds no more),
// unpacked no further: a file whose header says how long it is need not be unpacked
// past that. Checks as extract() does before unpacking.
std::vector<uint8_t> extractFirst(const ZipEntry& entry, std::span<const uint8_t> zip, int64_t count);

// The part of a stored name after its last "/".
std::string fileName(const std::string& storedName);

}  // namespace ZipReader
}  // namespace vantile
