#include "emukit/StateSerializer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vantile;

TEST(StateSerializer, RoundTripsEveryKind) {
    StateWriter w(64);
    w.header("TEST", 2);
    w.u8(0xAB);
    w.i8(-5);
    w.boolean(true);
    w.u16(0xBEEF);
    w.i16(-1234);
    w.u32(0xDEADBEEF);
    w.i32(-70000);
    w.u64(0x0123456789ABCDEFull);
    w.i64(-1);
    w.integer(42);
    w.f32(-0.0f);
    w.f64(std::numeric_limits<double>::quiet_NaN());
    w.bytes(std::vector<uint8_t>{1, 2, 3});
    w.bytes(std::vector<uint8_t>{});
    uint8_t raw[2] = {9, 8};
    w.raw(raw, 2);
    w.array(std::vector<uint16_t>{1, 0xFFFF});
    w.array(std::vector<int32_t>{-2, 3});
    w.array(std::vector<bool>{true, false, true});

    StateReader r(w.data);
    EXPECT_TRUE(r.header("TEST", 2));
    EXPECT_EQ(r.u8(), 0xAB);
    EXPECT_EQ(r.i8(), -5);
    EXPECT_TRUE(r.boolean());
    EXPECT_EQ(r.u16(), 0xBEEF);
    EXPECT_EQ(r.i16(), -1234);
    EXPECT_EQ(r.u32(), 0xDEADBEEFu);
    EXPECT_EQ(r.i32(), -70000);
    EXPECT_EQ(r.u64(), 0x0123456789ABCDEFull);
    EXPECT_EQ(r.i64(), -1);
    EXPECT_EQ(r.integer(), 42);
    float z = r.f32();
    EXPECT_EQ(std::bit_cast<uint32_t>(z), 0x80000000u);
    double nan = r.f64();
    EXPECT_EQ(std::bit_cast<uint64_t>(nan), std::bit_cast<uint64_t>(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_EQ(r.bytes(), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_TRUE(r.bytes().empty());
    uint8_t back[2] = {};
    r.raw(back, 2);
    EXPECT_EQ(back[0], 9);
    EXPECT_EQ(back[1], 8);
    EXPECT_EQ(r.array<uint16_t>(), (std::vector<uint16_t>{1, 0xFFFF}));
    EXPECT_EQ(r.array<int32_t>(), (std::vector<int32_t>{-2, 3}));
    EXPECT_EQ(r.boolArray(), (std::vector<bool>{true, false, true}));
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.remaining(), 0);
}

TEST(StateSerializer, HeaderLayoutIsLengthTagVersion) {
    StateWriter w;
    w.header("ABCD", 2);
    EXPECT_EQ(w.data, (std::vector<uint8_t>{4, 0, 0, 0, 'A', 'B', 'C', 'D', 2, 0, 0, 0}));
}

TEST(StateSerializer, ArrayLayoutIsCountThenLittleEndianValues) {
    StateWriter w;
    w.u8(7);  // arrays need not start aligned
    w.array(std::vector<uint16_t>{0x1234, 0xABCD});
    w.array(std::vector<int32_t>{-2});
    EXPECT_EQ(w.data, (std::vector<uint8_t>{7, 2, 0, 0, 0, 0x34, 0x12, 0xCD, 0xAB, 1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF}));
    StateReader r(w.data);
    EXPECT_EQ(r.u8(), 7);
    EXPECT_EQ(r.array<uint16_t>(), (std::vector<uint16_t>{0x1234, 0xABCD}));
    EXPECT_EQ(r.array<int32_t>(), (std::vector<int32_t>{-2}));
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.remaining(), 0);
}

TEST(StateSerializer, HeaderMismatchesFail) {
    struct Case {
        const char* tag;
        int64_t version;
    };
    StateWriter w;
    w.header("NESS", 3);
    for (Case c : {Case{"NESS", 4}, Case{"NES", 3}, Case{"NESSS", 3}, Case{"NESS", 3 + (1ll << 32)}}) {
        StateReader r(w.data);
        EXPECT_FALSE(r.header(c.tag, c.version)) << c.tag << " " << c.version;
        EXPECT_TRUE(r.failed());
        EXPECT_EQ(r.u8(), 0);
    }
    std::vector<uint8_t> empty;
    StateReader r(empty);
    EXPECT_FALSE(r.header("NESS", 3));
    // A tag cut short, or longer than what is left: refused with nothing read past it.
    for (const auto& cut : {std::vector<uint8_t>{4, 0, 0, 0, 'N', 'E'}, std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 'N'}}) {
        StateReader short_(cut);
        EXPECT_FALSE(short_.header("NESS", 3));
        EXPECT_TRUE(short_.failed());
    }
    // An empty tag is a tag.
    StateWriter none;
    none.header("", 1);
    StateReader untagged(none.data);
    EXPECT_TRUE(untagged.header("", 1));
    EXPECT_EQ(untagged.remaining(), 0);
}

TEST(StateSerializer, ShortReadsFailWithoutMoving) {
    std::vector<uint8_t> b{1, 2, 3};
    StateReader r(b);
    EXPECT_EQ(r.u32(), 0u);
    EXPECT_TRUE(r.failed());
    EXPECT_EQ(r.remaining(), 3);
    EXPECT_EQ(r.u8(), 0);  // sticky even though a byte is left

    std::vector<uint8_t> block{10, 0, 0, 0, 1, 2};
    StateReader rb(block);
    EXPECT_TRUE(rb.bytes().empty());
    EXPECT_TRUE(rb.failed());
    EXPECT_EQ(rb.remaining(), 2);  // stays after the length field

    std::vector<uint8_t> arr{3, 0, 0, 0, 1, 0, 2, 0};  // three u16 claimed, two present
    StateReader ra(arr);
    EXPECT_TRUE(ra.array<uint16_t>().empty());
    EXPECT_TRUE(ra.failed());
    EXPECT_EQ(ra.remaining(), 4);

    std::vector<uint8_t> huge{0xFF, 0xFF, 0xFF, 0xFF};
    StateReader rh(huge);
    EXPECT_TRUE(rh.boolArray().empty());
    EXPECT_TRUE(rh.failed());

    std::vector<uint8_t> two{1, 2};
    StateReader rr(two);
    uint8_t dest[4] = {7, 7, 7, 7};
    rr.raw(dest, 4);
    EXPECT_TRUE(rr.failed());
    EXPECT_EQ(dest[0], 7);
    StateReader rn(two);
    rn.raw(dest, -1);
    EXPECT_TRUE(rn.failed());
}

// Reading into a vector kept from read to read: exactly the stream's values whatever it
// held (longer, shorter or the same length), and empty when the read fails.
TEST(StateSerializer, ArrayIntoKeptStorageHoldsOnlyTheStream) {
    StateWriter w;
    w.array(std::vector<uint16_t>{5, 6});
    w.array(std::vector<uint16_t>{1, 2, 3, 4});
    w.array(std::vector<uint16_t>{9, 8, 7, 6});
    w.array(std::vector<uint16_t>{});
    w.u32(3);  // three claimed, one present
    w.u16(1);
    StateReader r(w.data);
    std::vector<uint16_t> kept{0xAAAA, 0xBBBB, 0xCCCC, 0xDDDD, 0xEEEE};
    const std::vector<std::vector<uint16_t>> expected = {{5, 6}, {1, 2, 3, 4}, {9, 8, 7, 6}, {}};
    for (const auto& e : expected) {
        r.array(kept);
        EXPECT_TRUE(r.ok());
        EXPECT_EQ(kept, e);
    }
    kept = {1, 2};
    r.array(kept);
    EXPECT_TRUE(r.failed());
    EXPECT_TRUE(kept.empty());
    std::vector<uint8_t> huge{0xFF, 0xFF, 0xFF, 0xFF};
    StateReader rh(huge);
    std::vector<uint32_t> big{1, 2, 3};
    rh.array(big);
    EXPECT_TRUE(rh.failed());
    EXPECT_TRUE(big.empty());
}

TEST(StateSerializer, FailIsStickyAndBoolReadsNonZero) {
    std::vector<uint8_t> b{2, 0, 0, 0, 0};
    StateReader r(b);
    EXPECT_TRUE(r.boolean());
    EXPECT_FALSE(r.boolean());
    r.fail();
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.remaining(), 3);
    EXPECT_EQ(r.u16(), 0);
    EXPECT_EQ(r.remaining(), 3);
}

TEST(StateSerializer, GarbageNeverReadsPastTheEnd) {
    // Every prefix of a valid stream, and bytes of noise, are read without a crash.
    StateWriter w;
    w.header("T", 1);
    w.bytes(std::vector<uint8_t>(100, 5));
    w.array(std::vector<uint64_t>{1, 2, 3});
    for (size_t n = 0; n <= w.data.size(); ++n) {
        std::vector<uint8_t> prefix(w.data.begin(), w.data.begin() + static_cast<long>(n));
        StateReader r(prefix);
        r.header("T", 1);
        r.bytes();
        r.array<uint64_t>();
        EXPECT_EQ(r.ok() && r.remaining() == 0, n == w.data.size());
    }
}

// A check's reader passes over bytes as a load's would, leaving raw blocks' destinations
// as they were, and fails the same way when the bytes run out.
TEST(StateSerializer, SkippingMovesAsReadingDoes) {
    StateWriter w;
    const uint8_t block[6] = {1, 2, 3, 4, 5, 6};
    w.raw(block, sizeof block);
    w.u32(0xCAFEF00D);
    w.raw(block, 4);
    w.u16(0x1234);
    {
        StateReader r(w.data);
        r.skipRawBlocks();
        uint8_t into[6] = {9, 9, 9, 9, 9, 9};
        r.raw(into, sizeof into);
        EXPECT_EQ(r.u32(), 0xCAFEF00Du);
        r.skip(4);
        EXPECT_EQ(r.u16(), 0x1234u);
        EXPECT_TRUE(r.ok());
        EXPECT_EQ(r.remaining(), 0);
        for (uint8_t v : into) EXPECT_EQ(v, 9);
        r.raw(into, 1);
        EXPECT_TRUE(r.failed());
    }
    {
        StateReader r(w.data);
        r.skip(static_cast<int64_t>(w.data.size()) + 1);
        EXPECT_TRUE(r.failed());
        EXPECT_EQ(r.u8(), 0);
    }
    {
        StateReader r(w.data);  // a load's reader still fills its blocks
        uint8_t into[6] = {};
        r.raw(into, sizeof into);
        EXPECT_EQ(into[5], 6);
    }
}

// A comparing writer matches exactly when writing the same calls would give the expected
// bytes: any one byte changed, one missing or one more is a difference, wherever it lies
// (a field, a block, an array, bytes placed in the stream or the last byte).
TEST(StateSerializer, ComparingWriterMatchesOnlyTheSameBytes) {
    std::vector<uint8_t> block(300), large(5000);
    for (size_t i = 0; i < block.size(); ++i) block[i] = uint8_t(i * 7);
    for (size_t i = 0; i < large.size(); ++i) large[i] = uint8_t(i * 13 + i / 256);
    auto writeAll = [&](StateWriter& w) {
        w.header("CMP", 3);
        w.u8(0x12);
        w.boolean(true);
        w.u16(0x3456);
        w.i32(-9);
        w.f64(1.5);
        w.bytes(block);
        w.raw(block.data(), 20);
        w.array(std::vector<uint32_t>{1, 2, 0xFFFFFFFF});
        w.array(std::vector<bool>{true, false});
        w.place(5, [](uint8_t* p) {
            for (uint8_t i = 0; i < 5; ++i) p[i] = uint8_t(0xA0 + i);
        });
        w.bytes(large);
        w.u64(0x0102030405060708ull);
    };
    StateWriter plain;
    writeAll(plain);
    const std::vector<uint8_t> expected = plain.data;
    {
        // What a plain writer wrote reads back: the placed bytes where they were put, the
        // large block whole.
        StateReader r(expected);
        ASSERT_TRUE(r.header("CMP", 3));
        r.u8(), r.boolean(), r.u16(), r.i32(), r.f64(), (void)r.bytes();
        uint8_t skip[20];
        r.raw(skip, sizeof skip);
        std::vector<uint32_t> a;
        std::vector<bool> b;
        r.array(a);
        b = r.boolArray();
        uint8_t placed[5];
        r.raw(placed, sizeof placed);
        EXPECT_EQ(placed[0], 0xA0);
        EXPECT_EQ(placed[4], 0xA4);
        EXPECT_EQ(r.bytes(), large);
        EXPECT_EQ(r.u64(), 0x0102030405060708ull);
        EXPECT_TRUE(r.ok());
    }
    {
        StateWriter same = StateWriter::comparingWith(expected);
        writeAll(same);
        EXPECT_TRUE(same.matches());
        EXPECT_TRUE(same.data.empty());
    }
    for (size_t at = 0; at < expected.size(); ++at) {
        std::vector<uint8_t> changed = expected;
        changed[at] ^= 0x01;
        StateWriter w = StateWriter::comparingWith(changed);
        writeAll(w);
        EXPECT_FALSE(w.matches()) << "byte " << at;
    }
    std::vector<uint8_t> shorter(expected.begin(), expected.end() - 1), longer = expected;
    longer.push_back(0);
    for (const auto* other : {&shorter, &longer}) {
        StateWriter w = StateWriter::comparingWith(*other);
        writeAll(w);
        EXPECT_FALSE(w.matches());
    }
    EXPECT_FALSE(StateWriter().matches());  // a writer that keeps its bytes compares nothing
}

// Held ranges of memory (the fuzz programs' write-protected memories): a raw block's bytes
// inside them count as matching unread, the rest of the block and the stream are compared,
// and the length still counts them. Ranges that start before a block, end past it, lie
// wholly inside it, two in one block.
TEST(StateSerializer, ComparingWriterTakesHeldBytesAsMatching) {
    // Both blocks in one stretch of memory, the second 20 bytes after the first.
    std::vector<uint8_t> memory(184);
    for (size_t i = 0; i < memory.size(); ++i) memory[i] = uint8_t(i * 7 + 1);
    const uint8_t* first = memory.data();
    const uint8_t* second = memory.data() + 120;
    auto writeAll = [&](StateWriter& w) {
        w.u32(0xA1B2C3D4);
        w.raw(first, 100);
        w.u16(0x5566);
        w.raw(second, 64);
        w.u8(0x77);
    };
    StateWriter plain;
    writeAll(plain);
    const std::vector<uint8_t> expected = plain.data;
    // Where each block starts in the stream, and the held parts of each block.
    const size_t firstAt = 4, secondAt = 4 + 100 + 2;
    auto heldAt = [&](size_t at) {
        if (at >= firstAt + 10 && at < firstAt + 30) return true;   // inside the first
        if (at >= firstAt + 50 && at < firstAt + 100) return true;  // to its end
        if (at >= secondAt && at < secondAt + 40) return true;      // from before the second
        if (at >= secondAt + 60 && at < secondAt + 64) return true; // on past its end
        return false;
    };
    auto withHeld = [&](const std::vector<uint8_t>& against) {
        const std::pair<const void*, size_t> held[] = {
            {first + 10, 20}, {first + 50, 50}, {second - 8, 48}, {second + 60, 20}};
        StateWriter::HeldBytes heldBytes(held);
        StateWriter w = StateWriter::comparingWith(against, &heldBytes);
        writeAll(w);
        return w.matches();
    };
    EXPECT_TRUE(withHeld(expected));
    for (size_t at = 0; at < expected.size(); ++at) {
        std::vector<uint8_t> changed = expected;
        changed[at] ^= 0x10;
        EXPECT_EQ(withHeld(changed), heldAt(at)) << "byte " << at;
    }
    std::vector<uint8_t> shorter(expected.begin(), expected.end() - 1), longer = expected;
    longer.push_back(0);
    EXPECT_FALSE(withHeld(shorter));
    EXPECT_FALSE(withHeld(longer));
    // Cut inside a held part: the held bytes past the end do not make it match.
    EXPECT_FALSE(withHeld(std::vector<uint8_t>(expected.begin(), expected.begin() + long(firstAt + 60))));
}

// A comparing writer given a block check asks it about every block of at least its
// minimum, with the block's own bytes and the expected ones at the same place in the
// stream, and takes its answer; smaller blocks and fields it still compares itself.
TEST(StateSerializer, ComparingWriterLeavesLargeBlocksToItsCheck) {
    struct Check final : StateWriter::BlockCheck {
        bool answer = true;
        std::vector<std::pair<const uint8_t*, size_t>> asked;
        std::vector<size_t> at;  // where in the expected bytes each asked block lay
        const uint8_t* base = nullptr;
        bool same(const uint8_t* p, const uint8_t* expected, size_t count) override {
            asked.push_back({p, count});
            at.push_back(size_t(expected - base));
            return answer;
        }
    };
    std::vector<uint8_t> small(100, 7), large(3000, 9);
    auto writeAll = [&](StateWriter& w) {
        w.u32(5);
        w.raw(large.data(), large.size());
        w.raw(small.data(), small.size());
        w.u8(1);
    };
    StateWriter plain;
    writeAll(plain);
    std::vector<uint8_t> largeChanged = plain.data, smallChanged = plain.data;
    largeChanged[4 + 1500] ^= 1;
    smallChanged[4 + 3000 + 50] ^= 1;

    struct Case {
        const char* name;
        const std::vector<uint8_t>* expected;
        bool answer, matches;
    };
    const Case cases[] = {
        {"the same bytes, the check agreeing", &plain.data, true, true},
        {"the same bytes, the check finding a change", &plain.data, false, false},
        {"a large block changed, the check vouching for it", &largeChanged, true, true},
        {"a small block changed", &smallChanged, true, false},
    };
    for (const Case& c : cases) {
        Check check;
        check.answer = c.answer;
        check.base = c.expected->data();
        StateWriter w = StateWriter::comparingWith(*c.expected, &check);
        writeAll(w);
        EXPECT_EQ(w.matches(), c.matches) << c.name;
        ASSERT_EQ(check.asked.size(), 1u) << c.name;
        EXPECT_EQ(check.asked[0].first, large.data()) << c.name;
        EXPECT_EQ(check.asked[0].second, large.size()) << c.name;
        EXPECT_EQ(check.at[0], 4u) << c.name;
    }
}

// A floating-point field is taken only within its range: NaN, infinities and finite
// values past either end fail the read, and a refused value comes back as the low end.
TEST(StateSerializer, FloatsWithinTheirRange) {
    constexpr double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double value;
        bool taken;
    } cases[] = {{0.0, true},  {1.0, true},   {-1.0, true},      {0.5, true},  {1.001, false},
                 {-1.5, false}, {1.2e142, false}, {-1e300, false}, {inf, false}, {-inf, false},
                 {nan, false}};
    for (const auto& c : cases) {
        StateWriter w;
        w.f64(c.value);
        w.f32(static_cast<float>(c.value));
        StateReader r(w.data);
        const double d = r.f64Within(-1.0, 1.0);
        EXPECT_EQ(r.ok(), c.taken) << c.value;
        EXPECT_EQ(d, c.taken ? c.value : -1.0) << c.value;
        StateReader f(w.data.data() + 8, 4);
        const float g = f.f32Within(-1.0f, 1.0f);
        EXPECT_EQ(f.ok(), c.taken) << c.value;
        EXPECT_EQ(g, c.taken ? static_cast<float>(c.value) : -1.0f) << c.value;
    }
}
