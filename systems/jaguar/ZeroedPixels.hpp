#pragma once
// A picture's pixels in zeroed storage: a new one from calloc is zero without being
// written, so its pages stay untouched until drawn on (a fresh mapping's pages are zero
// already); storage of a machine gone is taken again where it fits (ZeroedBlocks).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace vantile::jaguar {

// Zeroed storage of machines gone, kept for the next ones built with the same sizes: under
// the sanitizers every large block is a fresh mapping whose shadow is written when it is
// freed and again when it is unmapped, which was most of building a machine per
// cartridge (the factory's fuzz program). A kept block is cleared with one memset.
class ZeroedBlocks {
public:
    // `bytes` of zeroes (at least one), from a kept block of exactly that size or calloc;
    // null when there is no memory.
    static void* take(size_t bytes) {
        bytes = std::max<size_t>(bytes, 1);
        {
            Kept& k = kept();
            std::lock_guard lock(k.mutex);
            for (auto it = k.blocks.begin(); it != k.blocks.end(); ++it)
                if (it->second == bytes) {
                    void* p = it->first;
                    k.blocks.erase(it);
                    std::memset(p, 0, bytes);
                    return p;
                }
        }
        return std::calloc(bytes, 1);
    }
    // Kept (the last few of 64 KiB and more) or freed.
    static void give(void* p, size_t bytes) {
        if (!p) return;
        bytes = std::max<size_t>(bytes, 1);
        if (bytes < (64u << 10)) {
            std::free(p);
            return;
        }
        Kept& k = kept();
        std::lock_guard lock(k.mutex);
        if (k.blocks.size() == keep) {
            std::free(k.blocks.front().first);
            k.blocks.erase(k.blocks.begin());
        }
        k.blocks.emplace_back(p, bytes);
    }

private:
    static constexpr size_t keep = 8;  // a machine's memory and pictures, twice
    struct Kept {
        std::mutex mutex;
        std::vector<std::pair<void*, size_t>> blocks;
    };
    // The process's one set, never destroyed: machines held in statics may go after it.
    static Kept& kept() {
        static auto* k = new Kept;
        return *k;
    }
};

// Storage from ZeroedBlocks::take, `count` elements: given back.
template <class T>
struct GiveZeroed {
    size_t count = 0;
    void operator()(T* p) const { ZeroedBlocks::give(p, count * sizeof(T)); }
};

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
        pixels_ = Pixels(static_cast<uint32_t*>(ZeroedBlocks::take(count * sizeof(uint32_t))), GiveZeroed<uint32_t>{count});
        if (!pixels_) throw std::bad_alloc();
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
    using Pixels = std::unique_ptr<uint32_t[], GiveZeroed<uint32_t>>;
    Pixels pixels_;
    size_t size_ = 0;
};

}  // namespace vantile::jaguar
