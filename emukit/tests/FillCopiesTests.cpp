#include "emukit/FillCopies.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

using namespace vantile;

// Every length, around the hand-filled start and the doublings, gives std::fill's result
// and writes nothing past the end.
TEST(FillByCopies, GivesFillsResultAndStopsAtTheEnd) {
    for (size_t count : {size_t(0), size_t(1), size_t(63), size_t(64), size_t(65), size_t(128), size_t(129),
                         size_t(1000), size_t(256 * 240), size_t(496 * 384 + 7)}) {
        SCOPED_TRACE(count);
        std::vector<uint32_t> got(count + 3, 0x12345678u);
        fillByCopies(got.data(), count, 0xFF0000FFu);
        std::vector<uint32_t> want(count + 3, 0x12345678u);
        std::fill(want.begin(), want.begin() + std::ptrdiff_t(count), 0xFF0000FFu);
        EXPECT_EQ(got, want);
    }
}
