#pragma once
// A hardware FIFO between the i960 and a geometry DSP: `depth` live words, and an
// overflow list standing for a bus that waits, so no word is lost and the order holds.
// The live words sit in a ring, as every busy frame pushes and pops them tens of
// thousands of times.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace vantile::model2 {

template <size_t depth>
struct Model2FIFO {
    static_assert(depth > 0 && (depth & (depth - 1)) == 0, "the ring wraps by mask");

    std::array<uint32_t, depth> ring{};
    uint32_t first = 0, count = 0;
    std::vector<uint32_t> extra;

    size_t live() const { return count; }
    bool empty() const { return count == 0; }
    bool full() const { return count > depth - 1; }
    // False when the word had to wait in the overflow list.
    bool push(uint32_t w)
    {
        if (count < depth && extra.empty()) [[likely]] {
            ring[(first + count++) & (depth - 1)] = w;
            return true;
        }
        wait(w);
        return false;
    }
    [[gnu::noinline]] void wait(uint32_t w) { extra.push_back(w); }
    std::optional<uint32_t> pop()
    {
        if (count == 0) return std::nullopt;
        const uint32_t w = ring[first];
        first = (first + 1) & (depth - 1);
        --count;
        if (!extra.empty()) [[unlikely]]
            settle();
        return w;
    }
    // After a pop: a waiting word moves in.
    [[gnu::noinline]] void settle()
    {
        ring[(first + count++) & (depth - 1)] = extra.front();
        extra.erase(extra.begin());
    }
    void clear()
    {
        first = count = 0;
        extra.clear();
    }
};

}  // namespace vantile::model2
