#pragma once
// The eight-bit look of artwork: a picture cut down to `longSide` pixels on its long
// side, each channel reduced to four levels with a 4 × 4 ordered dither, transparent
// below half alpha. Made once per picture and kept while the picture lives.

#include "app/library/Pictures.hpp"

namespace vantile::shell {

namespace Pixelate {

extern const float bayer[16];

// The pixelated picture, or the picture itself when it cannot be pixelated (empty).
library::PicturePtr cut(const library::PicturePtr& image, double longSide = 112);

// The pixelation alone, on premultiplied RGBA already at its final size.
void quantise(std::vector<uint8_t>& rgba, int width, int height);

// Entries kept in the cache (tests).
size_t cachedCount();

}  // namespace Pixelate

}  // namespace vantile::shell
