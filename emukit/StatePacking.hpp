#pragma once
// The stored form of a save state, used in memory by the rewind buffer and inside
// checkpoint files: one flag byte, then the state.
//   flag 0: the state bytes unchanged
//   flag 1: one zstd frame of the whole state (with its size and a checksum)
// The state is compressed only when that makes it strictly shorter.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vantile::StatePacking {

// Largest state `unpack` will produce; a frame declaring more is refused, so a hostile
// checkpoint cannot make us allocate without bound.
inline constexpr uint64_t maxStateSize = 512ull << 20;

std::vector<uint8_t> pack(std::span<const uint8_t> state);
inline std::vector<uint8_t> pack(const std::vector<uint8_t>& state) { return pack(std::span<const uint8_t>(state)); }

// The state, or nothing for an empty buffer, an unknown flag or a damaged frame.
std::optional<std::vector<uint8_t>> unpack(std::span<const uint8_t> packed);
inline std::optional<std::vector<uint8_t>> unpack(const std::vector<uint8_t>& packed) {
    return unpack(std::span<const uint8_t>(packed));
}

}  // namespace vantile::StatePacking
