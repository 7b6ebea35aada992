/*
 * Turns downloaded bytes into pictures and keeps recent ones in memory up to a total cost. The
 * cache pairs a map for lookup with a list for order of use, and both change together under one
 * mutex.
 */
#include "app/library/Pictures.hpp"

#include "emukit/PNG.hpp"

namespace vantile::library {

std::optional<Picture> decodePicture(std::span<const uint8_t> bytes) {
    if (bytes.empty() || bytes.size() > maxPictureBytes) return std::nullopt;
    // The size test comes first so that the signature bytes can be indexed.
    if (bytes.size() >= 8 && bytes[0] == 0x89 && bytes[1] == 'P' && bytes[2] == 'N' && bytes[3] == 'G') {
        auto png = PNG::decode(bytes, platform::maxPicturePixels);
        if (!png) return std::nullopt;
        return Picture{png->width, png->height, std::move(png->rgba)};
    }
    return platform::decodeJPEG(bytes);
}

PicturePtr PictureCache::get(const std::string& key) {
    std::lock_guard guard(lock_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return nullptr;
    // Splicing moves the node without invalidating iterators, so the one stored in the entry still
    // points to it.
    order_.splice(order_.begin(), order_, it->second.order);
    return it->second.picture;
}

void PictureCache::put(const std::string& key, PicturePtr picture) {
    if (!picture) return;
    std::lock_guard guard(lock_);
    // An old picture under this key leaves first, otherwise its cost would count twice and its key
    // would stand twice in the list.
    if (auto it = entries_.find(key); it != entries_.end()) {
        total_ -= it->second.cost;
        order_.erase(it->second.order);
        entries_.erase(it);
    }
    int64_t cost = picture->memoryCost();
    order_.push_front(key);
    entries_[key] = Entry{std::move(picture), cost, order_.begin()};
    total_ += cost;
    // With a limit of 100, adding 50 to an older 60 and a newer 30 drops the 60 and leaves 80. The
    // newest picture stays even when it alone exceeds the limit.
    while (total_ > limit_ && order_.size() > 1) {
        auto& victim = order_.back();
        auto it = entries_.find(victim);
        total_ -= it->second.cost;
        // The map entry goes before the list node, because `victim` refers to the key inside that
        // node.
        entries_.erase(it);
        order_.pop_back();
    }
}

int64_t PictureCache::totalCost() const {
    std::lock_guard guard(lock_);
    return total_;
}

size_t PictureCache::count() const {
    std::lock_guard guard(lock_);
    return entries_.size();
}

}  // namespace vantile::library
