#include "systems/bbcmicro/BBCDisc.hpp"

#include "emukit/SpareBuffers.hpp"

#include <algorithm>
#include <cstring>

namespace vantile::bbc {

BBCDisc::~BBCDisc() {
    for (auto& side : data) SpareBuffers<uint8_t>::shared().give(std::move(side));
}

// Each side is built at its final size and filled with memcpy: growing it track by
// track and copying it by iterator cost most of a load under the sanitizers.
std::optional<BBCDisc> BBCDisc::make(const std::vector<uint8_t>& image, bool doubleSided) {
    if (image.size() < 512) return std::nullopt;
    BBCDisc disc;
    disc.sides = doubleSided ? 2 : 1;
    // Double-sided, the image's tracks alternate between the sides, a short last one
    // padded with zeros.
    const size_t chunks = (image.size() + trackBytes - 1) / trackBytes;
    auto sideSize = [&](size_t s) { return doubleSided ? (chunks + 1 - s) / 2 * trackBytes : image.size(); };
    auto imageAt = [&](size_t s, size_t at) { return doubleSided ? (at / trackBytes * 2 + s) * trackBytes + at % trackBytes : at; };
    auto byteAt = [&](size_t s, size_t at) -> unsigned {
        size_t i = imageAt(s, at);
        return i < image.size() ? image[i] : 0u;
    };
    size_t largest = 0;
    for (size_t s = 0; s < static_cast<size_t>(disc.sides); ++s) {
        const size_t size = sideSize(s);
        size_t count = (size + 255) / 256;
        // The catalogue's own disc size, where a second catalogue sector is present.
        if (size >= 264) count = std::max<size_t>(count, byteAt(s, 0x107) + 256u * (byteAt(s, 0x106) & 3u));
        largest = std::max(largest, count);
    }
    disc.tracks = largest > 400 ? 80 : 40;
    const size_t size = static_cast<size_t>(disc.tracks * trackBytes);
    for (size_t s = 0; s < static_cast<size_t>(disc.sides); ++s) {
        auto& side = disc.data[s];
        SpareBuffers<uint8_t>::fill(side, size, 0);
        for (size_t at = 0; at < size; at += trackBytes) {
            const size_t from = imageAt(s, at);
            if (from >= image.size()) break;
            std::memcpy(side.data() + at, image.data() + from, std::min<size_t>(trackBytes, image.size() - from));
        }
    }
    return disc;
}

std::vector<uint8_t> BBCDisc::image() const {
    if (sides == 1) {
        std::vector<uint8_t> out;
        SpareBuffers<uint8_t>::copy(out, data[0]);
        return out;
    }
    std::vector<uint8_t> out = SpareBuffers<uint8_t>::shared().take(static_cast<size_t>(2 * tracks * trackBytes));
    out.resize(static_cast<size_t>(2 * tracks * trackBytes));
    for (size_t t = 0; t < static_cast<size_t>(tracks); ++t)
        for (size_t s = 0; s < 2; ++s)
            std::memcpy(out.data() + (t * 2 + s) * trackBytes,
                        data[s].data() + t * trackBytes, trackBytes);
    return out;
}

bool BBCDisc::restore(const std::vector<uint8_t>& bytes) {
    auto other = make(bytes, sides == 2);
    if (!other || other->sides != sides || other->tracks != tracks) return false;
    std::swap(data, other->data);  // the old sides go with other, kept for the next disc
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
        auto& bytes = loaded_[static_cast<size_t>(s)];
        r.array(bytes);
        if (r.failed() || bytes.size() != data[static_cast<size_t>(s)].size()) {
            r.fail();
            return;
        }
        std::swap(data[static_cast<size_t>(s)], bytes);
    }
    written = wasWritten;
}

}  // namespace vantile::bbc
