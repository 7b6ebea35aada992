#pragma once
// The stored form of a save state, used in memory by the rewind buffer and inside
// checkpoint files: one flag byte, then the state.
//   flag 0: the state bytes unchanged
//   flag 1: one zstd frame of the whole state (with its size and a checksum)
// The state is compressed only when that makes it strictly shorter.
// zstd stands where the platform's LZFSE would: this platform has no LZFSE library, and
// the checkpoint files it writes are read only by builds of this same format. A frame's
// declared size and checksum also let `unpack` refuse a damaged or hostile payload
// before it allocates.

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
