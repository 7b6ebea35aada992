#pragma once
// Chooses the board of a headerless 2600 image: known images by checksum, then the
// size, then, where a size fits several boards, the bank-switching instruction
// patterns found in the image.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "systems/atari/a2600/Cartridge.hpp"

namespace vantile::atari2600 {

struct CartRefusal {
    std::string message;
};

struct CartDetect {
    struct Scan {
        explicit Scan(const std::vector<uint8_t>& bytes);
        bool hasF8Hotspot = false, hasE0Pattern = false, hasE7Pattern = false, has3FWrites = false,
             has3EWrites = false, hasUASignature = false, has0840Signature = false, isCVImage = false,
             hasEFHotspots = false, hasF0Hotspot = false;
        int64_t f0HotspotCount = 0, efHotspotCount = 0, f8HotspotCount = 0;
        bool hasSuperchipRAM = false, isMulti32 = false;
    };
    // Refusals name the file as `name`.
    static std::variant<CartType, CartRefusal> detect(const std::vector<uint8_t>& image,
                                                      const std::string& name = "The file");
    // The smallest image taken: the tiniest demos fill 128 bytes, vectors included.
    static constexpr int64_t minimumSize = 128;
    // The largest boards, 3E and 3F, bank through 512 KiB.
    static constexpr int64_t maximumSize = 524288;
};

}  // namespace vantile::atari2600
