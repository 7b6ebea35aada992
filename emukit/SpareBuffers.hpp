#pragma once
// Large buffers of machines gone (memories, pictures), kept for the next machines built
// with the same sizes: a fresh buffer this large is a new mapping of the allocator whose
// every page faults in as it is filled, which under the sanitizers was most of building a
// machine (a fuzz program builds one per input). A buffer is handed out, with its old
// contents and size, only where its storage has exactly the size asked for, so the
// sanitizers still see its end; a few of each element type are kept, small ones not at all.

#include <cstddef>
#include <cstring>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

namespace vantile {

template <class T>
class SpareBuffers {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    // The process's one set, never destroyed: machines held in statics may go after it.
    static SpareBuffers& shared() {
        static auto* spare = new SpareBuffers;
        return *spare;
    }

    // A kept buffer whose storage holds exactly size elements, or an empty one.
    std::vector<T> take(size_t size) {
        std::lock_guard lock(mutex_);
        for (auto it = spare_.begin(); it != spare_.end(); ++it)
            if (it->capacity() == size) {
                std::vector<T> v = std::move(*it);
                spare_.erase(it);
                return v;
            }
        return {};
    }

    void give(std::vector<T>&& v) {
        if (v.capacity() * sizeof(T) < (64u << 10)) return;
        std::lock_guard lock(mutex_);
        if (spare_.size() == kept) spare_.erase(spare_.begin());
        spare_.push_back(std::move(v));
    }

    // v as size copies of value, in spare storage of that size where there is one.
    static void fill(std::vector<T>& v, size_t size, const T& value) {
        if (v.capacity() != size) v = shared().take(size);
        v.assign(size, value);
    }

    // v as a copy of from, in v's storage or spare storage of that size where there is
    // one: copied with memcpy, which the sanitizers serve at full speed where they take a
    // vector's copy byte by byte.
    static void copy(std::vector<T>& v, const std::vector<T>& from) {
        if (v.capacity() != from.size()) v = shared().take(from.size());
        v.resize(from.size());  // a fresh one at exactly that size
        if (!from.empty()) std::memcpy(v.data(), from.data(), from.size() * sizeof(T));
    }

private:
    static constexpr size_t kept = 4;
    std::mutex mutex_;
    std::vector<std::vector<T>> spare_;
};

}  // namespace vantile
