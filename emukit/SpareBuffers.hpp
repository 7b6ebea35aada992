#pragma once
// Large buffers of machines gone (memories, pictures), kept for the next machines built
// with the same sizes: a fresh buffer this large is a new mapping of the allocator whose
// every page faults in as it is filled, which under the sanitizers was most of building a
// machine (a fuzz program builds one per input). A buffer is handed out, with its old
// contents and size, only where its storage has exactly the size asked for, so the
// sanitizers still see its end; a few of each element type are kept (enough for a board
// of a dozen memories), small ones not at all.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace vantile {

namespace spare {

// Every kept set of the process, so that one call can empty them all: a program that
// runs one machine after another for a person (the app) gives the storage back when a
// machine is gone rather than holding each kind's share for a next machine that may
// never come.
class Registry {
public:
    static Registry& shared() {
        static auto* registry = new Registry;
        return *registry;
    }
    void add(void* owner, void (*empty)(void*)) {
        std::lock_guard lock(mutex_);
        sets_.push_back({owner, empty});
    }
    void remove(void* owner) {
        std::lock_guard lock(mutex_);
        sets_.erase(std::remove_if(sets_.begin(), sets_.end(), [&](const Set& s) { return s.owner == owner; }), sets_.end());
    }
    void emptyAll() {
        std::lock_guard lock(mutex_);
        for (const auto& s : sets_) s.empty(s.owner);
    }

private:
    struct Set {
        void* owner;
        void (*empty)(void*);
    };
    std::mutex mutex_;
    std::vector<Set> sets_;
};

// Frees every kept buffer and block of the process; later machines allocate anew.
inline void releaseAll() { Registry::shared().emptyAll(); }

// What is kept of one kind of storage: at most 16 items and 64 MiB, the oldest dropped
// first (a player going from machine to machine keeps at most that, not every machine's
// memories); items under 64 KiB are not worth keeping. BytesOf gives an item's size.
template <class Item, class BytesOf>
class Kept {
public:
    static constexpr size_t most = 16;
    static constexpr size_t mostBytes = size_t(64) << 20;
    static constexpr size_t least = size_t(64) << 10;

    Kept() { Registry::shared().add(this, [](void* self) { static_cast<Kept*>(self)->clear(); }); }
    ~Kept() { Registry::shared().remove(this); }
    Kept(const Kept&) = delete;
    Kept& operator=(const Kept&) = delete;

    // Frees every item kept.
    void clear() {
        std::vector<Item> gone;
        {
            std::lock_guard lock(mutex_);
            gone.swap(items_);
            held_ = 0;
        }
    }

    // The first kept item of exactly `bytes`, moved into `out`; false when there is none.
    bool take(size_t bytes, Item& out) {
        std::lock_guard lock(mutex_);
        for (auto it = items_.begin(); it != items_.end(); ++it)
            if (BytesOf{}(*it) == bytes) {
                out = std::move(*it);
                items_.erase(it);
                held_ -= bytes;
                return true;
            }
        return false;
    }

    // Kept, or dropped when too small or too large.
    void give(Item&& item) {
        const size_t bytes = BytesOf{}(item);
        if (bytes < least || bytes > mostBytes) return;
        std::lock_guard lock(mutex_);
        while (items_.size() == most || (!items_.empty() && held_ + bytes > mostBytes)) {
            held_ -= BytesOf{}(items_.front());
            items_.erase(items_.begin());
        }
        held_ += bytes;
        items_.push_back(std::move(item));
    }

private:
    std::mutex mutex_;
    size_t held_ = 0;  // bytes of the items kept
    std::vector<Item> items_;
};

template <class T>
struct VectorBytes {
    size_t operator()(const std::vector<T>& v) const { return v.capacity() * sizeof(T); }
};

}  // namespace spare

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
        std::vector<T> v;
        kept_.take(size * sizeof(T), v);
        return v;
    }

    void give(std::vector<T>&& v) { kept_.give(std::move(v)); }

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
    spare::Kept<std::vector<T>, spare::VectorBytes<T>> kept_;
};

// Zeroed raw storage for memories a machine leaves mostly untouched: a new block comes
// from calloc, whose fresh pages stay unmapped until written (a vector writes every byte
// of its zeros), and a kept block of a machine gone, of exactly the size asked, is cleared
// by zeroBytes, which gives its pages back. Kept as SpareBuffers keeps buffers.
class SpareBlocks {
public:
    static SpareBlocks& shared() {
        static auto* spare = new SpareBlocks;
        return *spare;
    }

    // `bytes` of zeroes (at least one); null when there is no memory.
    void* take(size_t bytes) {
        bytes = std::max<size_t>(bytes, 1);
        Block b;
        if (kept_.take(bytes, b)) {
            SpareBuffers<uint8_t>::zeroBytes(b.p, bytes);
            return std::exchange(b.p, nullptr);
        }
        return std::calloc(bytes, 1);
    }
    // Storage from take, of the same size: kept or freed.
    void give(void* p, size_t bytes) {
        if (p) kept_.give(Block{p, std::max<size_t>(bytes, 1)});
    }

    // The deleter of `count` elements from take: given back.
    template <class T>
    struct GiveBack {
        size_t count = 0;
        void operator()(T* p) const { shared().give(p, count * sizeof(T)); }
    };
    template <class T>
    using Array = std::unique_ptr<T[], GiveBack<T>>;

    // `count` zeroed elements of a trivial type, from shared storage.
    template <class T>
    static Array<T> zeroedArray(size_t count) {
        static_assert(std::is_trivially_copyable_v<T>);
        Array<T> a(static_cast<T*>(shared().take(count * sizeof(T))), GiveBack<T>{count});
        if (!a) throw std::bad_alloc();
        return a;
    }

private:
    struct Block {
        void* p = nullptr;
        size_t bytes = 0;
        Block() = default;
        Block(void* p_, size_t b) : p(p_), bytes(b) {}
        Block(Block&& o) noexcept : p(std::exchange(o.p, nullptr)), bytes(o.bytes) {}
        Block& operator=(Block&& o) noexcept {
            if (this != &o) {
                std::free(p);
                p = std::exchange(o.p, nullptr);
                bytes = o.bytes;
            }
            return *this;
        }
        ~Block() { std::free(p); }
    };
    struct BlockBytes {
        size_t operator()(const Block& b) const { return b.bytes; }
    };
    spare::Kept<Block, BlockBytes> kept_;
};

}  // namespace vantile
