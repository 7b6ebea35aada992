#pragma once
// GX4000 cartridges: the RIFF form "AMS!" (.cpr) with one "cbNN" chunk per 16 KiB
// page, or a raw image of whole 16 KiB pages.

#include <cstdint>
#include <optional>
#include <vector>

namespace vantile::cpc {

struct Cartridge {
    static constexpr size_t pageSize = 16384;
    // The pages, or none for a file that is neither form.
    static std::optional<std::vector<std::vector<uint8_t>>> pages(const std::vector<uint8_t>& file);
};

}  // namespace vantile::cpc
