#pragma once
// One BBC Micro floppy as a plain array of sectors (.ssd / .img single-sided, .dsd with
// tracks interleaved by side): 10 sectors of 256 bytes per track, 40 or 80 tracks.

#include "emukit/StateSerializer.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace vantile::bbc {

class BBCDisc {
public:
    static constexpr int trackBytes = 2560;

    BBCDisc() = default;
    BBCDisc(const BBCDisc&) = default;
    BBCDisc(BBCDisc&&) = default;
    BBCDisc& operator=(const BBCDisc&) = default;
    BBCDisc& operator=(BBCDisc&&) = default;
    // The sides are kept for the next disc made (emukit/SpareBuffers.hpp).
    ~BBCDisc();

    // Nothing for an image under 512 bytes.
    static std::optional<BBCDisc> make(const std::vector<uint8_t>& image, bool doubleSided);

    std::vector<uint8_t> image() const;
    // Takes a file-layout image of the same sides and tracks only; marks the disc written.
    bool restore(const std::vector<uint8_t>& bytes);

    uint8_t* sector(int side, int track, int sector) {
        if (side < 0 || side >= sides || track < 0 || track >= tracks || sector < 0 || sector > 9) return nullptr;
        return data[static_cast<size_t>(side)].data() + track * trackBytes + sector * 256;
    }

    void save(StateWriter& w) const;
    // Another side count or side size fails the reader.
    void load(StateReader& r);

    int sides = 1;
    int tracks = 40;
    std::array<std::vector<uint8_t>, 2> data;
    bool written = false;

private:
    // The sides a load reads, swapped with data: kept from load to load, as a fresh side
    // of a hundred kilobytes per load is a new mapping whose pages all fault in under
    // the sanitizers.
    std::array<std::vector<uint8_t>, 2> loaded_;
};

}  // namespace vantile::bbc
