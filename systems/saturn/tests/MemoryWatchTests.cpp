// The state fuzz programs' watch on the large memories (MemoryWatch.hpp): a check after
// it compares only what was written since the last match, so it must still see every
// change, wherever in a block it lies and however often a page is written.
#include "emukit/testing/MemoryWatch.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using vantile::StateWriter;
using vantile::testing::MemoryWatch;

namespace {

// A stand-in for a core: a field, a block of several pages (starting off a page, so it
// has ends outside its whole pages) and one smaller than a page, as a core's save lays
// out its registers and memories.
struct WatchedMachine {
    static constexpr size_t bigSize = 6 * 4096 + 300, sectorSize = 2352;
    std::vector<uint8_t> bigStorage = std::vector<uint8_t>(bigSize + 1), sector = std::vector<uint8_t>(sectorSize);
    uint32_t field = 0x12345678;
    uint8_t* big() { return bigStorage.data() + 1; }
    const uint8_t* big() const { return bigStorage.data() + 1; }

    void write(StateWriter& w) const {
        w.u32(field);
        w.raw(big(), bigSize);
        w.raw(sector.data(), sector.size());
    }
    bool stateEquals(const std::vector<uint8_t>& real, StateWriter::BlockCheck* check) const {
        StateWriter w = StateWriter::comparingWith(real, check);
        write(w);
        return w.matches();
    }
};

}  // namespace

TEST(MemoryWatch, SeesEveryChangeSinceTheLastMatchAndPutsTheRealStateBack) {
    // Alive as long as the watch: it keeps watching the blocks it learnt.
    static WatchedMachine m;
    for (size_t i = 0; i < m.bigStorage.size(); ++i) m.bigStorage[i] = uint8_t(i * 31 + i / 4096);
    for (size_t i = 0; i < m.sector.size(); ++i) m.sector[i] = uint8_t(i * 17);
    static std::vector<uint8_t> real;
    StateWriter w;
    m.write(w);
    real = w.data;
    const std::vector<uint8_t> bigBefore = m.bigStorage, sectorBefore = m.sector;

    MemoryWatch& watch = MemoryWatch::instance();
    ASSERT_TRUE(watch.stateEquals(m, real));  // the first check compares all and learns the blocks

    struct Change {
        const char* name;
        bool inSector;
        size_t at;
        bool byCopy;  // through memcpy rather than a store
    };
    const Change changes[] = {
        {"inside a whole page", false, 2 * 4096 + 100, false},
        {"the same page once it matched again", false, 2 * 4096 + 200, false},
        {"the block's first byte, before its whole pages", false, 0, false},
        {"its last byte, after them", false, WatchedMachine::bigSize - 1, false},
        {"the last whole page, by a copy", false, 5 * 4096, true},
        {"a block smaller than a page", true, 1000, false},
    };
    for (const Change& c : changes) {
        uint8_t* p = (c.inSector ? m.sector.data() : m.big()) + c.at;
        const uint8_t changed = uint8_t(*p ^ 0x5A);
        if (c.byCopy)
            std::memcpy(p, &changed, 1);
        else
            *p = changed;
        EXPECT_FALSE(watch.stateEquals(m, real)) << c.name;
        // Put back by the watch, the machine is the real state again.
        ASSERT_TRUE(watch.restore()) << c.name;
        EXPECT_TRUE(watch.stateEquals(m, real)) << c.name;
        EXPECT_EQ(m.bigStorage, bigBefore) << c.name;
        EXPECT_EQ(m.sector, sectorBefore) << c.name;
    }

    // A page written with the bytes it held is no change; nor are pages written and put
    // back by hand.
    m.big()[3 * 4096 + 5] = m.big()[3 * 4096 + 5];
    m.big()[4 * 4096] ^= 1;
    m.big()[4 * 4096] ^= 1;
    EXPECT_TRUE(watch.stateEquals(m, real));
    // The fields are still compared as ever.
    m.field ^= 1;
    EXPECT_FALSE(watch.stateEquals(m, real));
    m.field ^= 1;
    EXPECT_TRUE(watch.stateEquals(m, real));

    // What a check may take as unchanged without reading it: a whole page unwritten
    // since the last match, and nothing else.
    auto page = [&](size_t k) {
        return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(m.big()) + 4095) / 4096 * 4096 + k * 4096);
    };
    EXPECT_FALSE(watch.mayDiffer(page(1), 4096));
    EXPECT_FALSE(watch.mayDiffer(page(1) + 100, 2 * 4096));
    EXPECT_TRUE(watch.mayDiffer(m.big(), 1));          // before the whole pages
    EXPECT_TRUE(watch.mayDiffer(m.sector.data(), 8));  // a block smaller than a page
    *static_cast<volatile uint8_t*>(page(2) + 7) = page(2)[7];  // written, if with its own byte
    EXPECT_TRUE(watch.mayDiffer(page(2) + 100, 8));
    EXPECT_TRUE(watch.mayDiffer(page(1), 2 * 4096));
    EXPECT_FALSE(watch.mayDiffer(page(3), 4096));
    EXPECT_TRUE(watch.stateEquals(m, real));
    EXPECT_FALSE(watch.mayDiffer(page(2), 4096));  // matched again
    // Ahead of a write of everything: all pages taken as written, compared by the next
    // check and put back by the watch.
    watch.writingAll();
    EXPECT_TRUE(watch.mayDiffer(page(3), 4096));
    page(3)[9] ^= 0x5A;
    EXPECT_FALSE(watch.stateEquals(m, real));
    ASSERT_TRUE(watch.restore());
    EXPECT_TRUE(watch.stateEquals(m, real));
    EXPECT_EQ(m.bigStorage, bigBefore);
    EXPECT_FALSE(watch.mayDiffer(page(3), 4096));
    // The same for one block, named by its start (an address inside it names none).
    watch.writingAll(m.big() + 4096);
    EXPECT_FALSE(watch.mayDiffer(page(3), 4096));
    watch.writingAll(m.big());
    EXPECT_TRUE(watch.mayDiffer(page(3), 4096));
    page(4)[1] ^= 0x5A;
    EXPECT_FALSE(watch.stateEquals(m, real));
    ASSERT_TRUE(watch.restore());
    EXPECT_TRUE(watch.stateEquals(m, real));
    EXPECT_EQ(m.bigStorage, bigBefore);
    EXPECT_FALSE(watch.mayDiffer(page(3), 4096));
}
