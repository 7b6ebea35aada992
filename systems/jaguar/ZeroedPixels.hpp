#pragma once
// A picture's pixels in zeroed storage (SpareBlocks): a new one is zero without being
// written, so its pages stay untouched until drawn on; storage of a machine gone is taken
// again where it fits.

#include "emukit/SpareBuffers.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

namespace vantile::jaguar {

class ZeroedPixels {
public:
    ZeroedPixels() = default;
    ZeroedPixels(const ZeroedPixels& other) { *this = other; }
    ZeroedPixels(ZeroedPixels&&) noexcept = default;
    ZeroedPixels& operator=(const ZeroedPixels& other) {
        if (this == &other) return *this;
        if (size_ != other.size_) zeroed(other.size_);
        if (size_) std::memcpy(pixels_.get(), other.pixels_.get(), size_ * sizeof(uint32_t));
        return *this;
    }
    ZeroedPixels& operator=(ZeroedPixels&&) noexcept = default;

    // `count` pixels, all zero, in new storage (none for zero).
    void zeroed(size_t count) {
        pixels_.reset();
        size_ = 0;
        if (!count) return;
        pixels_ = SpareBlocks::zeroedArray<uint32_t>(count);
        size_ = count;
    }
    // `count` pixels whose values the caller writes next: the storage is kept when the size
    // is the same.
    void resizeForOverwrite(size_t count) {
        if (count != size_) zeroed(count);
    }
    void clear() { zeroed(0); }

    uint32_t* data() { return pixels_.get(); }
    const uint32_t* data() const { return pixels_.get(); }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    uint32_t& operator[](size_t i) { return pixels_[i]; }
    uint32_t operator[](size_t i) const { return pixels_[i]; }
    const uint32_t* begin() const { return pixels_.get(); }
    const uint32_t* end() const { return pixels_.get() + size_; }
    void swap(ZeroedPixels& other) noexcept {
        std::swap(pixels_, other.pixels_);
        std::swap(size_, other.size_);
    }
    friend bool operator==(const ZeroedPixels& a, const ZeroedPixels& b) {
        return a.size_ == b.size_ && (a.size_ == 0 || std::memcmp(a.data(), b.data(), a.size_ * sizeof(uint32_t)) == 0);
    }

private:
    SpareBlocks::Array<uint32_t> pixels_;
    size_t size_ = 0;
};

}  // namespace vantile::jaguar
