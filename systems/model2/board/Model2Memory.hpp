#pragma once
// One memory of the Model 2 board: a fixed-size, zero-filled byte buffer read and
// written as little-endian words (the i960's byte order). Offsets wrap at the size
// when it is a power of two and read 0 past the end otherwise. The storage of a memory
// gone is kept for the next one of its size (emukit/SpareBuffers.hpp): a board has
// ten megabytes of them, mostly untouched, and a fuzz program builds one per input.
#include "emukit/SpareBuffers.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace vantile::model2 {

struct Model2Memory {
    std::vector<uint8_t> bytes;

    Model2Memory() = default;
    explicit Model2Memory(size_t size) { SpareBuffers<uint8_t>::zeroed(bytes, size); }
    // `size` bytes starting with `image` (at most `size`), zeros after it. The image is
    // copied over the spare storage as it is, not cleared first: clearing gives whole
    // pages back to the system, each to fault in again under the copy.
    Model2Memory(size_t size, std::span<const uint8_t> image)
    {
        bytes = SpareBuffers<uint8_t>::shared().take(size);
        if (bytes.size() != size) bytes.assign(size, 0);
        const size_t n = std::min(size, image.size());
        if (n) std::memcpy(bytes.data(), image.data(), n);
        SpareBuffers<uint8_t>::zeroBytes(bytes.data() + n, size - n);
    }
    ~Model2Memory() { SpareBuffers<uint8_t>::shared().give(std::move(bytes)); }
    Model2Memory(const Model2Memory&) = default;
    Model2Memory(Model2Memory&&) noexcept = default;
    Model2Memory& operator=(const Model2Memory&) = default;
    Model2Memory& operator=(Model2Memory&& other) noexcept
    {
        if (this != &other) {
            SpareBuffers<uint8_t>::shared().give(std::move(bytes));
            bytes = std::move(other.bytes);
        }
        return *this;
    }

    size_t size() const { return bytes.size(); }
    uint8_t* data() { return bytes.data(); }
    const uint8_t* data() const { return bytes.data(); }
    // The i960's mask for a direct region: size - 1 for a power of two, else all ones.
    uint32_t mask() const
    {
        const size_t n = bytes.size();
        return n && (n & (n - 1)) == 0 ? uint32_t(n - 1) : 0xFFFFFFFFu;
    }
    uint32_t read32(size_t offset) const
    {
        if (offset + 4 > bytes.size()) return 0;
        uint32_t v;
        std::memcpy(&v, &bytes[offset], 4);
        return v;
    }
    void write32(size_t offset, uint32_t value)
    {
        if (offset + 4 > bytes.size()) return;
        std::memcpy(&bytes[offset], &value, 4);
    }
    // Every whole word the value: the first word, then what is filled copied on.
    void fill32(uint32_t value)
    {
        const size_t n = bytes.size() & ~size_t(3);
        if (n == 0) return;
        std::memcpy(bytes.data(), &value, 4);
        for (size_t done = 4; done < n;) {
            const size_t k = done < n - done ? done : n - done;
            std::memcpy(bytes.data() + done, bytes.data(), k);
            done += k;
        }
    }
    // new = (old AND NOT mask) OR (value AND mask)
    void merge32(size_t offset, uint32_t value, uint32_t mask) { write32(offset, (read32(offset) & ~mask) | (value & mask)); }
};

// A region's bytes as little-endian 32-bit words; a trailing partial word is dropped.
inline std::vector<uint32_t> model2Words(const std::vector<uint8_t>& bytes)
{
    std::vector<uint32_t> words(bytes.size() / 4);
    if (!words.empty()) std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

}  // namespace vantile::model2
