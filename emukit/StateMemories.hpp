#pragma once
// The large memories a load finds in its record (video RAM, sound RAM, buffers of
// megabytes), noted where they lie there and copied only once the whole record has read
// well: a refused record never reaches them, so the snapshot a machine goes back to
// after a refused load need not hold their megabytes. The record stays alive until take.

#include "emukit/StateSerializer.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

namespace vantile {

class StateMemories {
public:
    // `inRecord` false: a record written without its memories (a machine's own snapshot
    // before a load), read with none.
    explicit StateMemories(bool inRecord = true) : inRecord_(inRecord) {}
    bool inRecord() const { return inRecord_; }

    // The next into.size() bytes of the record, for `into` (nothing once the reader has
    // failed: the load is refused then).
    void note(StateReader& r, std::span<uint8_t> into) {
        if (!inRecord_ || into.empty()) return;
        if (const uint8_t* from = r.view(int64_t(into.size()))) noted_.push_back({into.data(), from, into.size()});
    }
    // The same for `size` bytes at `into`.
    void read(StateReader& r, void* into, size_t size) { note(r, std::span(static_cast<uint8_t*>(into), size)); }
    void forget() { noted_.clear(); }
    // Copies every memory noted since the last take or forget. A stretch that already
    // holds the record's bytes is left as it is: a load back to a state the machine has
    // just left (a rewind, a fuzz program's real state after a run) then only reads most
    // of its megabytes, which a copy reads and writes.
    void take() {
        constexpr size_t stretch = 4096;
        for (const Noted& n : noted_)
            for (size_t at = 0; at < n.size; at += stretch) {
                const size_t count = std::min(stretch, n.size - at);
                if (std::memcmp(n.into + at, n.from + at, count) != 0) std::memcpy(n.into + at, n.from + at, count);
            }
        noted_.clear();
    }
    // Fuzz-only: take for a machine whose memories already hold the record's bytes but at
    // the record offsets `changed` (a fuzz program's edits of a state it loaded or the
    // state it loads back after them): only those bytes are copied, with the same result
    // as take when that holds.
    void takeChanged(const uint8_t* record, std::span<const size_t> changed) {
        // The memories were noted in the record's order: each offset's is found by a
        // binary search (a few hundred of them, the CD block's sectors).
        for (size_t at : changed) {
            auto after = std::upper_bound(noted_.begin(), noted_.end(), at,
                                          [&](size_t a, const Noted& n) { return a < size_t(n.from - record); });
            if (after == noted_.begin()) continue;
            const Noted& n = *(after - 1);
            const size_t within = at - size_t(n.from - record);
            if (within < n.size) n.into[within] = n.from[within];
        }
        noted_.clear();
    }

    // Fuzz-only: take for a machine whose memories already hold the record's bytes but in
    // its bytes [from, to) (a fuzz program's edit of a state it loaded, or the state it
    // loads back after it): only those bytes are copied, with the same result as take
    // when that holds.
    void takeWithin(const uint8_t* record, size_t from, size_t to) {
        for (const Noted& n : noted_) {
            const size_t at = size_t(n.from - record);
            const size_t lo = std::clamp(from, at, at + n.size), hi = std::clamp(to, lo, at + n.size);
            if (hi > lo) std::memcpy(n.into + (lo - at), n.from + (lo - at), hi - lo);
        }
        noted_.clear();
    }

    // Where the memories noted since the last take lie in `record`: an offset and a size
    // each, in the record's order (a fuzz-only load compares it with the places of the
    // record the memories hold, which takeChanged needs to be the same).
    using Place = std::pair<size_t, size_t>;
    void placesIn(const uint8_t* record, std::vector<Place>& out) const {
        out.clear();
        for (const Noted& n : noted_) out.emplace_back(size_t(n.from - record), n.size);
    }

private:
    struct Noted {
        uint8_t* into;
        const uint8_t* from;
        size_t size;
    };
    std::vector<Noted> noted_;
    bool inRecord_;
};

}  // namespace vantile
