#pragma once
// The one byte format of every save state: a little-endian stream whose layout is
// defined only by the order of the calls. The reader never throws and never reads
// past the end; a read that does not fit marks it failed and returns zero, so a
// loader can read everything and check `ok()` and `remaining() == 0` once at the end.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "emukit/Coverage.hpp"
#include "emukit/HotInline.hpp"

namespace vantile {

class StateWriter {
public:
    StateWriter() = default;
    explicit StateWriter(int64_t reserve) {
        if (reserve >= 1) data.reserve(static_cast<size_t>(reserve));
    }
    // Writes into a buffer given back from an earlier save, emptied first: its storage is
    // kept, so a save of the same size allocates nothing.
    explicit StateWriter(std::vector<uint8_t>&& reuse) : data(std::move(reuse)) { data.clear(); }

    // A writer that compares what it is given with `expected` in place of keeping it
    // (`data` stays empty), for a check that a machine's save is byte for byte one taken
    // before with no save written for it: a fresh save of megabytes is a zero fill and a
    // copy, then the comparison, where this is the comparison alone. The bytes stay
    // alive while it writes.
    static StateWriter comparingWith(std::span<const uint8_t> expected) {
        StateWriter w;
        w.expected_ = expected.data();
        w.expectedSize_ = expected.size();
        w.comparing_ = true;
        return w;
    }
    // For a comparing writer: everything written so far equals `expected` and it is all of it.
    bool matches() const { return comparing_ && !differs_ && compared_ == expectedSize_; }
    // The bytes written so far (compared, for a comparing writer).
    size_t size() const { return comparing_ ? compared_ : data.size(); }

    // Fuzz-only: how a comparing writer compares blocks of at least `minimum` bytes, for
    // a fuzz program that knows which parts of a machine's large memories were written
    // since they last matched (megabytes otherwise compared for each check).
    struct BlockCheck {
        virtual bool same(const uint8_t* at, const uint8_t* expected, size_t count) = 0;
        size_t minimum = 2048;

    protected:
        ~BlockCheck() = default;
    };
    static StateWriter comparingWith(std::span<const uint8_t> expected, BlockCheck* blocks) {
        StateWriter w = comparingWith(expected);
        w.blocks_ = blocks;
        return w;
    }
    // Fuzz-only, a BlockCheck: the bytes of a block whose source lies in the `held` ranges
    // are taken as matching, not read (a fuzz program whose machine held them
    // write-protected while it loaded the state compared with, so nothing changed them);
    // the rest of the block is compared.
    class HeldBytes final : public BlockCheck {
    public:
        explicit HeldBytes(std::span<const std::pair<const void*, size_t>> held) : held_(held) { minimum = 9; }
        bool same(const uint8_t* b, const uint8_t* expected, size_t count) override {
            while (count) {
                size_t before = count, inside = 0;  // bytes up to the first held part, and its length
                for (const auto& [from, size] : held_) {
                    const auto lo = reinterpret_cast<uintptr_t>(from), hi = lo + size;
                    const auto at = reinterpret_cast<uintptr_t>(b), end = at + count;
                    if (hi <= at || lo >= end) continue;
                    const size_t start = lo > at ? lo - at : 0;
                    if (start < before) {
                        before = start;
                        inside = std::min<uintptr_t>(hi, end) - (at + start);
                    }
                }
                if (before && std::memcmp(b, expected, before) != 0) return false;
                b += before + inside;
                expected += before + inside;
                count -= before + inside;
            }
            return true;
        }

    private:
        std::span<const std::pair<const void*, size_t>> held_;
    };

    void u8(uint8_t v) {
        if (comparing_) [[unlikely]] {
            compare(&v, 1);
            return;
        }
        data.push_back(v);
    }
    void i8(int8_t v) { u8(static_cast<uint8_t>(v)); }
    void boolean(bool v) { u8(v ? 1 : 0); }
    void u16(uint16_t v) { put(v); }
    void i16(int16_t v) { put(static_cast<uint16_t>(v)); }
    void u32(uint32_t v) { put(v); }
    void i32(int32_t v) { put(static_cast<uint32_t>(v)); }
    void u64(uint64_t v) { put(v); }
    void i64(int64_t v) { put(static_cast<uint64_t>(v)); }
    // The platform integer is always 8 bytes in the stream.
    void integer(int64_t v) { put(static_cast<uint64_t>(v)); }
    void f32(float v) { put(std::bit_cast<uint32_t>(v)); }
    void f64(double v) { put(std::bit_cast<uint64_t>(v)); }

    // A byte block: u32 length, then the bytes.
    void bytes(std::span<const uint8_t> b) {
        u32(static_cast<uint32_t>(b.size()));
        append(b.data(), b.size());
    }
    void bytes(const std::vector<uint8_t>& b) { bytes(std::span<const uint8_t>(b)); }

    // Raw bytes with no length before them.
    void raw(const void* p, size_t count) { append(p, count); }

    // `count` bytes that fill(uint8_t*) writes where they lie in the stream (a part's own
    // save of a block of megabytes, with no buffer of its own); a comparing writer gives
    // fill a scratch block and compares it.
    template <class Fill>
    void place(size_t count, Fill&& fill) {
        if (comparing_) [[unlikely]] {
            // Kept: a fresh block of megabytes for each comparison is a new mapping under
            // the sanitizers.
            thread_local std::vector<uint8_t> scratch;
            if (scratch.size() < count) scratch.resize(count);
            fill(scratch.data());
            compare(scratch.data(), count);
            return;
        }
        const size_t at = data.size();
        data.resize(at + count);
        fill(data.data() + at);
    }

    // A count-prefixed array of fixed-width integers, each little-endian.
    template <typename T>
        requires std::is_integral_v<T> && (!std::is_same_v<T, bool>)
    void array(std::span<const T> values) {
        u32(static_cast<uint32_t>(values.size()));
        if (comparing_) [[unlikely]] {
            if constexpr (std::endian::native == std::endian::little) {
                compare(values.data(), values.size() * sizeof(T));
            } else {
                for (T v : values) put(static_cast<std::make_unsigned_t<T>>(v));
            }
            return;
        }
        if constexpr (std::endian::native == std::endian::little) {
            // The host's memory already has the stream's byte order.
            append(values.data(), values.size() * sizeof(T));
        } else {
            // One resize for the whole array: per value it is most of the cost under the
            // sanitizers.
            const size_t at = data.size();
            data.resize(at + values.size() * sizeof(T));
            uint8_t* p = data.data() + at;
            for (T v : values) {
                const auto u = static_cast<std::make_unsigned_t<T>>(v);
                for (size_t i = 0; i < sizeof(T); ++i) *p++ = static_cast<uint8_t>(u >> (8 * i));
            }
        }
    }
    template <typename T>
        requires std::is_integral_v<T> && (!std::is_same_v<T, bool>)
    void array(const std::vector<T>& values) { array(std::span<const T>(values)); }
    void array(const std::vector<bool>& values) {
        u32(static_cast<uint32_t>(values.size()));
        for (bool v : values) u8(v ? 1 : 0);
    }

    // The tag's UTF-8 bytes as a byte block, then the version's low 32 bits.
    void header(std::string_view tag, int64_t version) {
        bytes(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(tag.data()), tag.size()));
        u32(static_cast<uint32_t>(version));
    }

    std::vector<uint8_t> data;

private:
#ifdef VANTILE_SANITIZED_BUILD
    static constexpr bool sanitized = true;
#else
    static constexpr bool sanitized = false;
#endif

    // Grown first, then one memcpy, for a small block. A large one is inserted: it is
    // written once, where growing first clears it before the copy (megabytes written
    // twice for a save of picture-sized blocks). Not in the sanitized build: there the
    // insert's memmove runs byte by byte, many times the clearing and the memcpy.
    void append(const void* p, size_t count) {
        if (count == 0) return;
        if (comparing_) [[unlikely]] {
            compare(p, count);
            return;
        }
        if (!sanitized && count >= 4096) {
            const auto* bytes = static_cast<const uint8_t*>(p);
            data.insert(data.end(), bytes, bytes + count);
            return;
        }
        const size_t at = data.size();
        data.resize(at + count);
        std::memcpy(data.data() + at, p, count);
    }

    // Grows in place and stores the bytes: a range insert per value is most of the cost
    // of saving a machine that writes its picture value by value.
    // A little-endian host stores the value as it is; the byte loop's compares would be
    // traced per byte in the fuzz build, the same for every input.
    template <typename U>
    VANTILE_NO_COVERAGE void put(U v) {
        if (comparing_) [[unlikely]] {
            if constexpr (std::endian::native == std::endian::little) {
                compare(&v, sizeof(U));
            } else {
                uint8_t b[sizeof(U)];
                for (size_t i = 0; i < sizeof(U); ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
                compare(b, sizeof(U));
            }
            return;
        }
        const size_t at = data.size();
        data.resize(at + sizeof(U));
        uint8_t* p = data.data() + at;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(p, &v, sizeof(U));
        } else {
            for (size_t i = 0; i < sizeof(U); ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
        }
    }

    // The next `count` bytes of the stream against the expected ones at the same place;
    // past the first difference or the end of them it only counts. A field's few bytes
    // are compared here: a memcmp for each, which the sanitizers check first, would be
    // most of the time.
    VANTILE_NO_COVERAGE void compare(const void* p, size_t count) {
        if (!differs_) {
            if (count > expectedSize_ - compared_) {
                differs_ = true;
            } else if (count <= 8) {
                const auto* b = static_cast<const uint8_t*>(p);
                for (size_t i = 0; i < count; ++i) differs_ |= b[i] != expected_[compared_ + i];
            } else if (blocks_ && count >= blocks_->minimum) {
                differs_ = !blocks_->same(static_cast<const uint8_t*>(p), expected_ + compared_, count);
            } else {
                differs_ = std::memcmp(expected_ + compared_, p, count) != 0;
            }
        }
        compared_ += count;
    }

    const uint8_t* expected_ = nullptr;
    size_t expectedSize_ = 0, compared_ = 0;
    bool comparing_ = false, differs_ = false;
    BlockCheck* blocks_ = nullptr;
};

class StateReader {
public:
    // The reader views the bytes; the caller keeps them alive while it reads.
    StateReader(const uint8_t* bytes, size_t size) : base_(bytes), size_(size) {}
    explicit StateReader(std::span<const uint8_t> b) : base_(b.data()), size_(b.size()) {}
    explicit StateReader(const std::vector<uint8_t>& b) : base_(b.data()), size_(b.size()) {}
    StateReader(std::vector<uint8_t>&&) = delete;

    uint8_t u8() { return get<uint8_t>(); }
    int8_t i8() { return static_cast<int8_t>(u8()); }
    bool boolean() { return u8() != 0; }
    uint16_t u16() { return get<uint16_t>(); }
    int16_t i16() { return static_cast<int16_t>(u16()); }
    uint32_t u32() { return get<uint32_t>(); }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    uint64_t u64() { return get<uint64_t>(); }
    int64_t i64() { return static_cast<int64_t>(u64()); }
    int64_t integer() { return i64(); }
    float f32() { return std::bit_cast<float>(u32()); }
    double f64() { return std::bit_cast<double>(u64()); }
    // A floating-point field of a machine, which a running machine keeps within [lo, hi]:
    // outside it (NaN, infinities, or merely huge) the read fails, since being finite is
    // not enough (a level of 1e142 overflows the conversion to an integer that follows).
    // A refused value comes back as `lo`, so a loader that uses it before its check of
    // the reader stays in range.
    float f32Within(float lo, float hi) { return within(f32(), lo, hi); }
    double f64Within(double lo, double hi) { return within(f64(), lo, hi); }

    std::vector<uint8_t> bytes();
    void raw(void* into, int64_t count);
    // The next `count` bytes where they lie in the state, claimed without a copy (null,
    // the reader failed, when they are not all there): a block checked or read in place.
    const uint8_t* view(int64_t count) { return take(count); }
    // Past `count` bytes unread, as `raw` would move (a check of a state before loading it).
    void skip(int64_t count) { take(count); }
    // From now on `raw` moves past its bytes as `skip` does, its destination left as it
    // is: for a check of a state read into a stand-in of the machine, where the memories
    // are megabytes and only the fields after them decide.
    void skipRawBlocks() { skipRaw_ = true; }

    template <typename T>
        requires std::is_integral_v<T> && (!std::is_same_v<T, bool>)
    std::vector<T> array() {
        std::vector<T> out;
        array(out);
        return out;
    }
    // The same into `out`, whose storage is reused (empty when the read fails).
    template <typename T>
        requires std::is_integral_v<T> && (!std::is_same_v<T, bool>)
    void array(std::vector<T>& out) {
        uint32_t n = u32();
        if (static_cast<uint64_t>(n) > static_cast<uint64_t>(remaining()) / sizeof(T)) {
            failed_ = true;
            out.clear();
            return;
        }
        const uint8_t* p = take(static_cast<int64_t>(n) * static_cast<int64_t>(sizeof(T)));
        if (!p) {
            out.clear();
            return;
        }
        // Resized as it is, not cleared first: every value is written below, so only
        // the growth is zero-filled (a device block of megabytes, on every load).
        out.resize(n);
        if constexpr (std::endian::native == std::endian::little) {
            if (n) std::memcpy(out.data(), p, static_cast<size_t>(n) * sizeof(T));
        } else {
            for (uint32_t i = 0; i < n; ++i) {
                std::make_unsigned_t<T> v = 0;
                for (size_t b = 0; b < sizeof(T); ++b)
                    v |= static_cast<std::make_unsigned_t<T>>(static_cast<std::make_unsigned_t<T>>(p[i * sizeof(T) + b]) << (8 * b));
                out[i] = static_cast<T>(v);
            }
        }
    }
    std::vector<bool> boolArray();

    bool header(std::string_view tag, int64_t version);

    bool ok() const { return !failed_; }
    bool failed() const { return failed_; }
    void fail() { failed_ = true; }
    int64_t remaining() const { return static_cast<int64_t>(size_ - position_); }
    int64_t position() const { return static_cast<int64_t>(position_); }

private:
    template <typename F>
    F within(F v, F lo, F hi) {
        if (v >= lo && v <= hi) return v;  // false for NaN
        failed_ = true;
        return lo;
    }
    template <typename U>
    U get() {
        if (failed_) return 0;
        if (size_ - position_ < sizeof(U)) {
            failed_ = true;
            return 0;
        }
        U v = 0;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(&v, base_ + position_, sizeof(U));
        } else {
            for (size_t i = 0; i < sizeof(U); ++i) v |= static_cast<U>(static_cast<U>(base_[position_ + i]) << (8 * i));
        }
        position_ += sizeof(U);
        return v;
    }
    // Claims the next n bytes, or marks the reader failed and returns null.
    const uint8_t* take(int64_t n);

    const uint8_t* base_;
    size_t size_;
    size_t position_ = 0;
    bool failed_ = false;
    bool skipRaw_ = false;
};

}  // namespace vantile
