/*
 * Shrinks or enlarges a picture to a small size, reduces its colours and remembers the result for
 * as long as the source picture exists. cut looks in the cache first, then runs resample and
 * quantise in that order, because the dither pattern has to fall on the final pixels. The mutex
 * covers only the cache, not the pixel work, so two threads may both make the same picture and the
 * later one's entry stays.
 */
#include "app/shell/Pixelate.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

namespace vantile::shell::Pixelate {

// Holds 0 to 15 once each, so the shifts made from it cancel out over a 4 × 4 block.
const float bayer[16] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};

namespace {

std::mutex lock;
// Keyed by the picture object; an entry whose source is gone is stale.
std::map<const library::Picture*, std::pair<std::weak_ptr<const library::Picture>, library::PicturePtr>> made;

// Box filter over each target pixel's footprint, in premultiplied alpha.
std::vector<uint8_t> resample(const library::Picture& src, int W, int H) {
    std::vector<uint8_t> out(static_cast<size_t>(W) * H * 4, 0);
    double sx = static_cast<double>(src.width) / W, sy = static_cast<double>(src.height) / H;
    for (int y = 0; y < H; ++y) {
        // The edges are fractional: 300 pixels cut to 112 make each target pixel about 2.68 wide,
        // so the first takes columns 0 and 1 whole and 0.68 of column 2.
        double y0 = y * sy, y1 = (y + 1) * sy;
        int ya = static_cast<int>(std::floor(y0)), yb = std::min(static_cast<int>(std::ceil(y1)), src.height);
        for (int x = 0; x < W; ++x) {
            double x0 = x * sx, x1 = (x + 1) * sx;
            int xa = static_cast<int>(std::floor(x0)), xb = std::min(static_cast<int>(std::ceil(x1)), src.width);
            double acc[4] = {0, 0, 0, 0}, total = 0;
            for (int v = ya; v < yb; ++v) {
                double wy = std::min<double>(v + 1, y1) - std::max<double>(v, y0);
                for (int u = xa; u < xb; ++u) {
                    double w = wy * (std::min<double>(u + 1, x1) - std::max<double>(u, x0));
                    if (w <= 0) continue;
                    const uint8_t* p = &src.rgba[(static_cast<size_t>(v) * src.width + u) * 4];
                    // Weighting colour by alpha keeps the hidden colour of clear pixels from
                    // bleeding into the edges.
                    double a = p[3] / 255.0;
                    acc[0] += w * p[0] * a;
                    acc[1] += w * p[1] * a;
                    acc[2] += w * p[2] * a;
                    acc[3] += w * p[3];
                    total += w;
                }
            }
            uint8_t* q = &out[(static_cast<size_t>(y) * W + x) * 4];
            for (int c = 0; c < 4; ++c)
                q[c] = total > 0 ? static_cast<uint8_t>(std::clamp(std::lround(acc[c] / total), 0L, 255L)) : 0;
        }
    }
    return out;
}

}  // namespace

void quantise(std::vector<uint8_t>& rgba, int W, int H) {
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            uint8_t* p = &rgba[(static_cast<size_t>(y) * W + x) * 4];
            if (p[3] >= 128) {
                // Shifts the level by at most 0.33 either way. A channel of 100 is level 1.18:
                // only the cell holding 15 lifts it past 1.5 to 170, the other fifteen give 85.
                // Pure black and pure white stay as they are.
                float d = (bayer[(y % 4) * 4 + (x % 4)] - 7.5f) * 0.0625f * 0.7f;
                for (int c = 0; c < 3; ++c) {
                    float level = std::round(p[c] / 255.0f * 3.0f + d);
                    p[c] = static_cast<uint8_t>(85 * std::clamp(level, 0.0f, 3.0f));
                }
                p[3] = 255;
            } else {
                p[0] = p[1] = p[2] = p[3] = 0;
            }
        }
}

library::PicturePtr cut(const library::PicturePtr& image, double longSide) {
    if (!image || image->width <= 0 || image->height <= 0 ||
        image->rgba.size() < static_cast<size_t>(image->width) * image->height * 4)
        return image;
    {
        std::lock_guard<std::mutex> guard(lock);
        auto it = made.find(image.get());
        // A new picture can get the address of a freed one; comparing the live source stops it
        // from receiving the old one's result.
        if (it != made.end() && it->second.first.lock() == image) return it->second.second;
    }
    double s = longSide / std::max(image->width, image->height);
    int W = std::max(1, static_cast<int>(std::round(s * image->width)));
    // 300 × 200 at 112 gives 112 × 75; the floor of 1 keeps a very thin picture from losing a
    // side.
    int H = std::max(1, static_cast<int>(std::round(s * image->height)));
    auto result = std::make_shared<library::Picture>();
    result->width = W;
    result->height = H;
    result->rgba = resample(*image, W, H);
    quantise(result->rgba, W, H);
    std::lock_guard<std::mutex> guard(lock);
    // The map holds its sources weakly but its results strongly, so results of vanished pictures
    // are released here, when the next one is stored.
    for (auto it = made.begin(); it != made.end();) it = it->second.first.expired() ? made.erase(it) : std::next(it);
    made[image.get()] = {image, result};
    return result;
}

size_t cachedCount() {
    std::lock_guard<std::mutex> guard(lock);
    size_t n = 0;
    for (const auto& [key, entry] : made) n += entry.first.expired() ? 0 : 1;
    return n;
}

}  // namespace vantile::shell::Pixelate
