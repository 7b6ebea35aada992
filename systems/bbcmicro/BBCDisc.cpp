#include "systems/bbcmicro/BBCDisc.hpp"

#include <algorithm>

namespace vantile::bbc {

std::optional<BBCDisc> BBCDisc::make(const std::vector<uint8_t>& image, bool doubleSided) {
    if (image.size() < 512) return std::nullopt;
    BBCDisc disc;
    disc.sides = doubleSided ? 2 : 1;
    if (!doubleSided) {
        disc.data[0] = image;
    } else {
        for (size_t at = 0, k = 0; at < image.size(); at += trackBytes, ++k) {
            auto& side = disc.data[k % 2];
            size_t n = std::min<size_t>(trackBytes, image.size() - at);
            side.insert(side.end(), image.begin() + static_cast<std::ptrdiff_t>(at),
                        image.begin() + static_cast<std::ptrdiff_t>(at + n));
            side.resize(side.size() + (trackBytes - n), 0);
        }
    }
    size_t largest = 0;
    for (int s = 0; s < disc.sides; ++s) {
        const auto& side = disc.data[static_cast<size_t>(s)];
        size_t count = (side.size() + 255) / 256;
        // The catalogue's own disc size, where a second catalogue sector is present.
        if (side.size() >= 264) count = std::max<size_t>(count, side[0x107] + 256u * (side[0x106] & 3u));
        largest = std::max(largest, count);
    }
    disc.tracks = largest > 400 ? 80 : 40;
    for (int s = 0; s < disc.sides; ++s) disc.data[static_cast<size_t>(s)].resize(static_cast<size_t>(disc.tracks * trackBytes), 0);
    return disc;
}

std::vector<uint8_t> BBCDisc::image() const {
    if (sides == 1) return data[0];
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(2 * tracks * trackBytes));
    for (int t = 0; t < tracks; ++t)
        for (int s = 0; s < 2; ++s) {
            auto from = data[static_cast<size_t>(s)].begin() + t * trackBytes;
            out.insert(out.end(), from, from + trackBytes);
        }
    return out;
}

bool BBCDisc::restore(const std::vector<uint8_t>& bytes) {
    auto other = make(bytes, sides == 2);
    if (!other || other->sides != sides || other->tracks != tracks) return false;
    data = std::move(other->data);
    written = true;
    return true;
}

void BBCDisc::save(StateWriter& w) const {
    w.boolean(written);
    w.integer(sides);
    for (int s = 0; s < sides; ++s) w.array(data[static_cast<size_t>(s)]);
}

void BBCDisc::load(StateReader& r) {
    bool wasWritten = r.boolean();
    int64_t n = r.integer();
    if (r.failed() || n != sides) {
        r.fail();
        return;
    }
    for (int s = 0; s < sides; ++s) {
        auto bytes = r.array<uint8_t>();
        if (r.failed() || bytes.size() != data[static_cast<size_t>(s)].size()) {
            r.fail();
            return;
        }
        data[static_cast<size_t>(s)] = std::move(bytes);
    }
    written = wasWritten;
}

}  // namespace vantile::bbc
