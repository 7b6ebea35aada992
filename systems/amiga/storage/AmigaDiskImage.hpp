#pragma once
// An Amiga floppy: the 901,120 bytes of an ADF image (or an .adz packing one), shown
// to the drive as AmigaDOS MFM track words built on demand, with the tracks the
// machine writes decoded back into sectors and kept as save data.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace vantile::amiga {

class AmigaDiskImage {
public:
    static constexpr size_t imageSize = 901120;
    static constexpr size_t trackBytes = 5632;
    static constexpr int trackWords = 6334;
    static constexpr int tracks = 160;

    struct LoadError : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    AmigaDiskImage() = default;
    AmigaDiskImage(const AmigaDiskImage&) = default;
    AmigaDiskImage(AmigaDiskImage&&) = default;
    AmigaDiskImage& operator=(const AmigaDiskImage&) = default;
    AmigaDiskImage& operator=(AmigaDiskImage&&) = default;
    // The image's bytes are kept for the next image loaded (emukit/SpareBuffers.hpp).
    ~AmigaDiskImage();

    // Throws LoadError with the user-facing sentence.
    static AmigaDiskImage load(const std::vector<uint8_t>& data, const std::string& name);

    std::string name;
    std::vector<uint8_t> bytes;
    bool writeProtected = false;
    std::set<int> changed;

    const std::vector<uint16_t>& trackWordsOf(int track);
    void writeTrack(int track, const std::vector<uint16_t>& words);
    std::optional<std::vector<uint8_t>> saveData() const;
    // Records read whole are applied; a record cut short stops the reading there.
    void apply(const std::vector<uint8_t>& saveData);
    std::vector<uint16_t> encodeTrack(int track) const;

private:
    std::map<int, std::vector<uint16_t>> cache_;
};

// A floppy drive as the CIA lines and disk DMA see it.
struct AmigaDrive {
    std::shared_ptr<AmigaDiskImage> image;
    bool present = true;
    int cylinder = 0;
    bool motorOn = false;
    bool changed = true;
    int64_t spinStart = 0;
    bool spinning = false;
    bool idShifting = false;
    int idBit = 0;
    int64_t clocksPerRevolution = 709379;

    uint16_t word(int index, int side) {
        if (!image) return 0;
        int t = side + std::min(cylinder, 79) * 2;
        const auto& w = image->trackWordsOf(t);
        return w[static_cast<size_t>(index) % w.size()];
    }
    int position(int64_t clock) const {
        if (clock < spinStart || clocksPerRevolution == 0) return 0;
        return static_cast<int>(((clock - spinStart) % clocksPerRevolution) * AmigaDiskImage::trackWords /
                                clocksPerRevolution);
    }
};

}  // namespace vantile::amiga
