// Save-state records of the picture unit and the clock: their layout and the values a
// loader must refuse.

#include "systems/gba/GBAPPU.hpp"
#include "systems/gba/GBARTC.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace vantile::gba::testing {
namespace {

void put(std::vector<uint8_t>& s, size_t at, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST(GBAPictureState, LayoutRoundTripAndReferencePoints) {
    GBAPPU ppu;
    ppu.power();
    ppu.writeRegister16(0x10, 0x1FF);   // BG0HOFS
    ppu.writeRegister16(0x22, 0xFF80);  // BG2 PB, negative
    ppu.writeRegister16(0x38, 0x1234);  // BG3 reference X low
    ppu.writeRegister16(0x3A, 0x0F00);  // ... high: negative after sign extension
    ppu.writeRegister16(0x54, 0x0010);  // BLDY
    ppu.advanceAffine();
    ppu.screen[5] = 0xFF123456;
    ppu.windowOpen = 2;  // WIN1's vertical flag up
    StateWriter w;
    ppu.save(w);
    constexpr size_t memories = 0x18000 + 1024 + 1024;
    constexpr size_t affineAt = memories + 2 * 2 + 12 * 2;
    // ... the enable latches, the points written, the line's events done and the windows'
    // vertical flags in a byte, the unit's
    // line, its pixels drawn and its start, GREENSWAP, the picture
    ASSERT_EQ(w.data.size(), affineAt + 2 * 8 * 4 + 10 * 2 + 3 * 2 + 1 + 1 + 1 + 8 + 1 + 240 * 160 * 4);
    EXPECT_EQ(w.data[memories + 4 + 2], 0xFF);  // BG0HOFS follows BG0CNT
    EXPECT_EQ(w.data[affineAt + 4 + 3], 0xFF);  // PB as a sign-extended 32-bit value
    EXPECT_EQ(w.data[affineAt + 32 + 16 + 3], 0xFF);  // BG3 refX

    GBAPPU copy;
    StateReader r(w.data);
    copy.load(r, 0);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.remaining(), 0);
    StateWriter again;
    copy.save(again);
    EXPECT_EQ(again.data, w.data);
    // The raw reference registers are rebuilt, so a write of one half keeps the other.
    copy.writeRegister16(0x38, 0x0000);
    EXPECT_EQ(copy.refX[1], static_cast<int32_t>(0xFF000000u));

    constexpr size_t placeAt = affineAt + 2 * 8 * 4 + 10 * 2 + 3 * 2 + 1;  // the unit's line
    for (auto [name, at, value, bytes] :
         {std::tuple{"BG2 refX past 28 bits", affineAt + 16, uint64_t(1) << 28, 4},
          std::tuple{"BG3 curY far off", affineAt + 32 + 28, uint64_t(0x7FFFFFFF), 4},
          std::tuple{"the unit's line past 227", placeAt, uint64_t(228), 1},
          std::tuple{"more than 240 pixels drawn", placeAt + 1, uint64_t(241), 1},
          std::tuple{"the unit's line starting after the machine's cycle", placeAt + 2, uint64_t(1), 8},
          std::tuple{"the unit more than a frame behind", placeAt + 2, uint64_t(-280897), 8}}) {
        SCOPED_TRACE(name);
        auto bad = w.data;
        put(bad, at, value, bytes);
        GBAPPU target;
        StateReader rb(bad);
        target.load(rb, 0);
        EXPECT_FALSE(rb.ok());
    }
}

TEST(GBAClockState, LayoutAndRefusals) {
    GBARTC rtc;
    rtc.alarm = {1, 2, 3, 4, 5, 6};
    StateWriter w;
    rtc.save(w);
    // Bytes, bitCount, two flags, three counts, empty reply, outputBit, sioLevel,
    // alarm and pending bytes counted, base seconds.
    ASSERT_EQ(w.data.size(), 8u + 8 + 2 + 24 + 4 + 8 + 1 + 10 + 4 + 8);
    EXPECT_EQ(w.data[55], 6);  // the alarm's count
    EXPECT_EQ(w.data[59], 1);

    using Edit = std::function<void(std::vector<uint8_t>&)>;
    struct Row {
        const char* name;
        Edit edit;
    };
    for (const Row& row : {Row{"output bit 8", [](auto& s) { put(s, 46, 8, 8); }},
                           Row{"bytes done 9", [](auto& s) { put(s, 34, 9, 8); }},
                           Row{"five alarm bytes",
                               [](auto& s) {
                                   put(s, 55, 5, 4);
                                   s.erase(s.begin() + 64);
                               }},
                           Row{"eight pending bytes",
                               [](auto& s) {
                                   put(s, 65, 8, 4);
                                   s.insert(s.begin() + 69, 8, 0);
                               }}}) {
        SCOPED_TRACE(row.name);
        auto bad = w.data;
        row.edit(bad);
        GBARTC target;
        StateReader r(bad);
        target.load(r);
        EXPECT_FALSE(r.ok());
    }
    // An absurd base is clamped to the years the calendar keeps.
    auto far = w.data;
    put(far, 69, uint64_t(INT64_MAX), 8);
    GBARTC target;
    StateReader r(far);
    target.load(r);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(target.baseSeconds, GBARTC::maxSeconds);
    EXPECT_EQ(target.alarm, rtc.alarm);
}

}  // namespace
}  // namespace vantile::gba::testing
