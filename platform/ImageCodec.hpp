#pragma once
// Pictures as RGBA bytes: JPEG decoding and encoding (libjpeg-turbo) and an area-filter
// downscale. Decoding checks the size in the header before any pixel is read.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vantile::platform {

struct RGBAImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;  // width * height * 4, rows top first
    // Bytes of the decoded pixels: the cost of the picture in the memory caches.
    int64_t memoryCost() const { return int64_t(width) * height * 4; }
};

inline constexpr int64_t maxPicturePixels = int64_t(1) << 24;
inline constexpr int maxPictureDimension = 16384;

std::optional<RGBAImage> decodeJPEG(std::span<const uint8_t> bytes, int64_t maxPixels = maxPicturePixels);
// Empty when the picture is empty or cannot be encoded.
std::vector<uint8_t> encodeJPEG(const RGBAImage& image, int quality = 85);
// The picture scaled to `width` (height in proportion, halves rounded away from zero)
// when it is wider than that; unchanged otherwise. Each output pixel averages the
// source area it covers.
RGBAImage shrunk(const RGBAImage& image, int width);

}  // namespace vantile::platform
