#pragma once
// The CRC-32 values under which a game's bytes may be listed in a name table: of the
// whole file and, for some systems, of the file without a copier or iNES header.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vantile::library::Fingerprints {

// CRC-32 of data[from, to) (to the end without `to`); 0 for an empty or out-of-range span.
uint32_t crc(std::span<const uint8_t> data, int64_t from, std::optional<int64_t> to = std::nullopt);

// The CRCs to look a game up by, best first.
std::vector<uint32_t> candidates(const std::string& system, std::span<const uint8_t> data);

}  // namespace vantile::library::Fingerprints
