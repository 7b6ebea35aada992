#pragma once
// Small PNG encoder and decoder over libpng, for save-state thumbnails and pictures
// written by the tools.
//
// Pixel formats:
// - encode() takes framebuffer words 0xAARRGGBB (rows top first, no gap) and writes an
//   8-bit RGB PNG: the alpha byte is dropped, since cores do not all fill it.
// - encodeRGBA() takes bytes R, G, B, A per pixel (rows top first, no gap) and writes
//   an 8-bit RGBA PNG with that alpha.
// - decode() returns bytes R, G, B, A per pixel whatever the file's colour type (grey,
//   palette, 16-bit and interlaced images are converted; alpha is 255 where the file
//   has none).
// Encoding fails (empty result) for a width or height below 1 or above maxDimension.
// Decoding never crashes on damaged input: it returns absent for anything it cannot
// read, for a size above maxDimension and for more than maxPixels pixels.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vantile::PNG {

inline constexpr int maxDimension = 16384;
inline constexpr int64_t defaultMaxPixels = int64_t(1) << 24;

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;  // width * height * 4 bytes

    // The pixels as 0xAARRGGBB words, the framebuffer format.
    std::vector<uint32_t> argb() const;
};

std::vector<uint8_t> encode(const uint32_t* argb, int width, int height);
std::vector<uint8_t> encodeRGBA(const uint8_t* rgba, int width, int height);

std::optional<Image> decode(std::span<const uint8_t> png, int64_t maxPixels = defaultMaxPixels);
inline std::optional<Image> decode(const std::vector<uint8_t>& png, int64_t maxPixels = defaultMaxPixels) {
    return decode(std::span<const uint8_t>(png), maxPixels);
}

}  // namespace vantile::PNG
