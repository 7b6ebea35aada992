#pragma once
// Pictures the library screens show: decoding of downloaded bytes (PNG or JPEG, with
// size limits) and a memory cache that drops the least recently used pictures once
// their total cost passes a limit.

#include "platform/ImageCodec.hpp"

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>

namespace vantile::library {

using Picture = platform::RGBAImage;
using PicturePtr = std::shared_ptr<const Picture>;

inline constexpr uint64_t maxPictureBytes = 16ull << 20;

// PNG or JPEG bytes to a picture; none for anything else, for more than
// maxPictureBytes bytes and for more than 2^24 pixels.
std::optional<Picture> decodePicture(std::span<const uint8_t> bytes);

class PictureCache {
public:
    explicit PictureCache(int64_t costLimit) : limit_(costLimit) {}
    PicturePtr get(const std::string& key);
    void put(const std::string& key, PicturePtr picture);
    int64_t totalCost() const;
    size_t count() const;

private:
    struct Entry {
        PicturePtr picture;
        int64_t cost;
        std::list<std::string>::iterator order;
    };
    mutable std::mutex lock_;
    int64_t limit_;
    int64_t total_ = 0;
    std::list<std::string> order_;  // most recent first
    std::unordered_map<std::string, Entry> entries_;
};

}  // namespace vantile::library
