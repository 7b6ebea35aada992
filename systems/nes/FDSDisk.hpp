#pragma once
// Famicom Disk System disk images: the sides of a `.fds` file turned into the byte
// streams the drive head passes over, and the write-back data that carries written
// sides from one run to the next.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace vantile::nes {

class FDSDisk {
public:
    static constexpr int64_t kSideSize = 65500;
    static constexpr int64_t kLeadIn = 3537;
    static constexpr int64_t kBlockGap = 122;

    // One drive stream per side, changed in place by disk writes.
    std::vector<std::vector<uint8_t>> sides;
    // (disk number, side number) from each side's disk-information block; ($FF, $FF) when
    // the side does not start with one.
    std::vector<std::pair<uint8_t, uint8_t>> sideIDs;

    static bool isImage(std::span<const uint8_t> data);
    // Throws EmulatorError::corrupt when the image holds no complete side.
    static FDSDisk load(std::span<const uint8_t> data);
    // The drive stream of one 65,500-byte side (shorter input is read as zero-padded).
    static std::vector<uint8_t> raw(std::span<const uint8_t> side);
    // Reflected CCITT CRC as the drive computes it, register starting at 0.
    static uint16_t crc16(std::span<const uint8_t> bytes);
    static uint16_t crc16Step(uint16_t crc, uint8_t byte) {
        crc ^= byte;
        for (int i = 0; i < 8; ++i) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : crc >> 1;
        return crc;
    }

    // The write-back data ("VTFDS1", side count, then each stream with its length).
    static std::vector<uint8_t> encodeSave(const std::vector<std::vector<uint8_t>>& sides);
    // The streams carried by write-back data, or nothing unless the data has exactly the
    // side count and stream lengths of `like`.
    static std::optional<std::vector<std::vector<uint8_t>>> decodeSave(std::span<const uint8_t> data,
                                                                       const std::vector<std::vector<uint8_t>>& like);
};

}  // namespace vantile::nes
