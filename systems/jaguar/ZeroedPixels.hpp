#pragma once
// A picture's pixels in storage from calloc: a new one is zero without being written, so
// its pages stay untouched until drawn on (a fresh mapping's pages are zero already, and
// under the sanitizers each large allocation is such a mapping). A machine built per
// cartridge otherwise faults in and clears its whole pictures before it runs.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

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
        pixels_.reset(count ? static_cast<uint32_t*>(std::calloc(count, sizeof(uint32_t))) : nullptr);
        if (count && !pixels_) {
            size_ = 0;
            throw std::bad_alloc();
        }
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
    struct Free {
        void operator()(uint32_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint32_t[], Free> pixels_;
    size_t size_ = 0;
};

}  // namespace vantile::jaguar
