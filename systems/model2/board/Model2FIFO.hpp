#pragma once
// A hardware FIFO between the i960 and a geometry DSP: `depth` live words, and an
// overflow list standing for a bus that waits, so no word is lost and the order holds.
#include <cstdint>
#include <optional>
#include <vector>

namespace vantile::model2 {

template <size_t depth>
struct Model2FIFO {
    std::vector<uint32_t> values;
    size_t head = 0;
    std::vector<uint32_t> extra;

    size_t live() const { return values.size() - head; }
    bool empty() const { return live() == 0; }
    bool full() const { return live() > depth - 1; }
    // False when the word had to wait in the overflow list.
    bool push(uint32_t w)
    {
        if (extra.empty() && live() < depth) {
            values.push_back(w);
            return true;
        }
        extra.push_back(w);
        return false;
    }
    std::optional<uint32_t> pop()
    {
        if (head >= values.size()) return std::nullopt;
        const uint32_t w = values[head++];
        if (head > 64 || !extra.empty()) [[unlikely]]
            settle();
        return w;
    }
    // After a pop: the words taken so far are dropped now and then, and a waiting word
    // moves in.
    [[gnu::noinline]] void settle()
    {
        if (head > 64) {
            values.erase(values.begin(), values.begin() + ptrdiff_t(head));
            head = 0;
        }
        if (!extra.empty()) {
            values.push_back(extra.front());
            extra.erase(extra.begin());
        }
    }
    void clear()
    {
        values.clear();
        extra.clear();
        head = 0;
    }
};

}  // namespace vantile::model2
