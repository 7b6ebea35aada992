#pragma once
// Large buffers of machines gone (memories, pictures), kept for the next machines built
// with the same sizes: a fresh buffer this large is a new mapping of the allocator whose
// every page faults in as it is filled, which under the sanitizers was most of building a
// machine (a fuzz program builds one per input). A buffer is handed out, with its old
// contents and size, only where its storage has exactly the size asked for, so the
// sanitizers still see its end; a few of each element type are kept (enough for a board
// of a dozen memories), small ones not at all.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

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
                held_ -= v.capacity() * sizeof(T);
                return v;
            }
        return {};
    }

    void give(std::vector<T>&& v) {
        const size_t bytes = v.capacity() * sizeof(T);
        if (bytes < (64u << 10) || bytes > keptBytes) return;
        std::lock_guard lock(mutex_);
        // The oldest go first: a player going from machine to machine keeps at most
        // keptBytes of each element type, not every machine's memories.
        while (spare_.size() == kept || (!spare_.empty() && held_ + bytes > keptBytes)) {
            held_ -= spare_.front().capacity() * sizeof(T);
            spare_.erase(spare_.begin());
        }
        held_ += bytes;
        spare_.push_back(std::move(v));
    }

    // v as size copies of value, in spare storage of that size where there is one.
    static void fill(std::vector<T>& v, size_t size, const T& value) {
        if (v.capacity() != size) v = shared().take(size);
        v.assign(size, value);
    }

    // v as size zeros, in spare storage of that size where there is one. Kept storage
    // is cleared by zeroBytes: a large memory the last machine hardly used costs only
    // the pages it used.
    static void zeroed(std::vector<T>& v, size_t size) {
        if (v.capacity() != size) v = shared().take(size);
        if (v.size() == size) zeroBytes(v.data(), size * sizeof(T));
        else v.assign(size, T{});
    }

    // v as a copy of from, in v's storage or spare storage of that size where there is
    // one: copied with memcpy, which the sanitizers serve at full speed where they take a
    // vector's copy byte by byte.
    static void copy(std::vector<T>& v, const std::vector<T>& from) {
        if (v.capacity() != from.size()) v = shared().take(from.size());
        v.resize(from.size());  // a fresh one at exactly that size
        if (!from.empty()) std::memcpy(v.data(), from.data(), from.size() * sizeof(T));
    }

    // Clears n bytes at p. On Linux the whole pages inside go back to the system, to
    // come back as zero pages when next touched (private memory, as every heap block's
    // is, reads as zeros after MADV_DONTNEED): the ones never touched cost nothing at all.
    static void zeroBytes(void* p, size_t n) {
#ifdef __linux__
        static const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
        const uintptr_t begin = uintptr_t(p), end = begin + n;
        const uintptr_t first = (begin + page - 1) & ~(page - 1), last = end & ~(page - 1);
        if (last > first && last - first >= (256u << 10) &&
            madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED) == 0) {
            std::memset(p, 0, first - begin);
            std::memset(reinterpret_cast<void*>(last), 0, end - last);
            return;
        }
#endif
        std::memset(p, 0, n);
    }

private:
    static constexpr size_t kept = 16;
    static constexpr size_t keptBytes = size_t(64) << 20;
    std::mutex mutex_;
    size_t held_ = 0;  // bytes of the buffers in spare_
    std::vector<std::vector<T>> spare_;
};

}  // namespace vantile
